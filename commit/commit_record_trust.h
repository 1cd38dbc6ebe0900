#pragma once
// Whether a file found under the commit record's name may be acted on. The
// game's directory may be shared (a group-writable or sticky directory), so
// a record may have been put there by another user, and a record's checksum
// proves nothing about who wrote it: only the file itself does.

#include <string>

#include "platform/file_system.h"

namespace quorvex {

// What keeps the file `name` (status `file`, of the open file where it
// could be opened) from being a record this user wrote in the directory
// `directory`: its type, another owner, write permission for others, a
// second hard link, another file system. Nothing when it is one. Root is
// no exception: a record of another user is never acted on.
std::string recordTrustProblem(const std::string& name, const FileStatus& file, const FileStatus& directory);

}  // namespace quorvex
