#pragma once
// Replacing a file's whole content so that, whatever happens meanwhile (a full
// disk, an I/O error, the process killed, the power lost), the file is
// afterwards either the old one, byte for byte, or the complete new one.

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quorvex {

// Writes `contents` to a new file beside the target of `path` (symbolic links
// followed), syncs it, gives it the old file's permission bits and owner,
// renames it over the target and syncs the directory. A file with several hard
// links, or in a directory that refuses new files, is written in place instead
// (extended to full length first), so that every link sees the new content.
// Throws RunFailure naming `place` on any failure; a temporary file is then
// removed and the original is untouched (except when only the final directory
// sync failed, or an in-place write failed midway).
void replaceFileContents(FileSystem& fs, const std::string& path, std::string_view contents, const std::string& place);

}  // namespace quorvex
