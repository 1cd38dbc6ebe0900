#pragma once
// The short form of a carried record (commit/commit_record.h).
//
// An attribute small enough for the room an inode keeps for attributes
// (ext4's 256-byte inodes keep up to 56 bytes of value beside the name
// "user.quorvex.commit") costs no block of its own to set, sync and free.
// The usual commit of the game's files alone fits: the map's step and the
// data file's, each replaced, every side name with one suffix. Its record
// is one line:
//   q1 STAGE (f or u), for each step " KIND NEWINODE.OLDINODE" (KIND R or
//   X, numbers in lowercase hexadecimal, OLDINODE 0 where there was no old
//   file), " SUFFIX" (the six letters or digits of every side name), and
//   " CHECK", 8 hexadecimal digits of the record's checksum.
// The steps are the map's and the data file's, or the data file's alone;
// the data file's temporary is kRecordCarrierTemporary; an old file that a
// step replaces keeps the backup ".NAME.old-SUFFIX". What the line leaves
// out is where it is found: the directory of the file that carries it,
// the old files on that directory's file system.

#include <optional>
#include <string>

#include "commit/commit_record.h"
#include "platform/file_system.h"

namespace quorvex {

// The name of the step the short form may keep before the data file's.
inline constexpr const char* kCarriedCompanionName = "UNIVERSE.MAP";

// The bytes of a carried record: the short form where `record` (written in
// the directory whose status the steps hold) fits it exactly, else the
// full encodeCommitRecord.
std::string encodeCarriedRecord(const CommitRecord& record);

// A carried record in either form found on a file of the directory
// `directory`; nothing, with `damage` set when given, as decodeCommitRecord.
std::optional<CommitRecord> decodeCarriedRecord(const std::string& bytes, const FileStatus& directory,
                                                std::string* damage = nullptr);

}  // namespace quorvex
