#pragma once
// Writing every output of a run as one commit: whatever fails (a full disk,
// an I/O error, a refused rename), every file is afterwards as it was, or
// every file is new. Only a crash or SIGKILL during the renames themselves,
// a few system calls long, can leave some files old and some new.

#include <string>
#include <vector>

#include "files/file_location.h"
#include "platform/file_system.h"

namespace quorvex {

// One file a commit writes, or deletes.
struct OutputFile {
  std::string label;  // how messages name it: "obdata.dat", the --svg path as given
  FileLocation target;
  std::string contents;  // the complete new content
  // The file's present content when the caller already holds it; otherwise
  // it is read when the file must be written in place.
  const std::string* oldContents = nullptr;
  // The file at `target` when the caller holds it open for reading.
  FileHandle opened = {};
  bool remove = false;  // delete the existing file instead of writing it
};

// Commits `outputs` under the recovery rule of commit/commit_record.h:
// 1. each new content goes to a temporary file beside its target (unnamed
//    until the commit, else ".NAME.new-XXXXXX"), written without its
//    all-zero blocks and given the target's permission bits and owner; once
//    all are written, each is synced; a file with several hard links, or in a directory that refuses
//    new files, is instead written in place: its new and old content are
//    first written and synced beside it, as ".NAME.new-" and ".NAME.old-";
// 2. with the signals that can be caught held back: each temporary gets its
//    name and each existing target a second name ".NAME.old-XXXXXX"; with
//    `recordDirectory` (the game's directory) the commit record is written
//    and synced there: the commit point; then the temporaries are renamed
//    over their targets in their order and the in-place files written
//    (where no second name may be made, the temporary and the target swap
//    names instead; a file to delete is renamed to its old name);
// 3. the directories are synced, the old names and the record removed.
// Without `recordDirectory` (a dry run's extra files) no record is kept: a
// crash during the renames may then leave some of those files old.
// Throws RunFailure (with the failing file's "writing LABEL" or "deleting
// LABEL") on any failure before the last step, after putting back all that
// was done. Failures after it change nothing on disk: each comes back as a
// warning line naming the directory or file and the error.
// Where the commit record is kept: the game's directory.
struct RecordPlace {
  DirectoryRef directory;
  FileStatus status;
  // The files of the directory whose leftover temporaries and old names
  // every run removes (removeStaleTemporaries): a commit of these alone
  // carries its record on the data file (commit/commit_record.h).
  std::vector<std::string> sweptNames = {};
};

std::vector<std::string> commitOutputs(FileSystem& fs, std::vector<OutputFile>& outputs,
                                       const RecordPlace* recordDirectory);

// Removes the temporaries and old names that killed runs left beside the
// files `names` of `directory` (only names of the commit's own pattern that
// belong to the user running; another user's are left alone).
// True when it removed any. `listedNames`, when given, are the directory's
// names as listed before (a name since gone is passed over).
// REQUIRES: the caller holds the directory's lock.
bool removeStaleTemporaries(FileSystem& fs, const OpenDirectory& directory, const std::vector<std::string>& names,
                            const std::vector<std::string>* listedNames = nullptr);

}  // namespace quorvex
