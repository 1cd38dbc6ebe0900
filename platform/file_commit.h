#pragma once
// Writing every output of a run as one commit: whatever fails (a full disk,
// an I/O error, a refused rename), every file is afterwards as it was, or
// every file is new. Only a crash or SIGKILL during the renames themselves,
// a few system calls long, can leave some files old and some new.

#include <string>
#include <vector>

#include "platform/file_location.h"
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
  bool remove = false;  // delete the existing file instead of writing it
};

// Commits `outputs`, renamed in their order:
// 1. each new content goes to a temporary file beside its target (unnamed
//    where the file system allows, else ".NAME.new-XXXXXX"), written without
//    its all-zero blocks, given the target's permission bits and owner, and
//    synced; a file with several hard links, or in a directory that refuses
//    new files, is instead checked for free space and later written in place;
// 2. with the signals that can be caught held back: the in-place files are
//    written, each existing target gets a second name ".NAME.old-XXXXXX",
//    the temporaries their names, and then all are renamed over their
//    targets one right after the other (where no second name may be made,
//    the temporary and the target swap names instead; a file to delete is
//    renamed to its old name);
// 3. the old names are removed and each directory involved is synced once.
// Throws RunFailure (with the failing file's "writing LABEL" or "deleting
// LABEL") on any failure before the last rename, after putting back all
// that was done. Failures after it change nothing on disk: each comes back
// as a warning line naming the directory or file and the error.
std::vector<std::string> commitOutputs(FileSystem& fs, std::vector<OutputFile>& outputs);

// Removes the temporaries and old names that killed runs left beside the
// files `names` of `directory` (only names of the commit's own pattern).
// True when it removed any.
// REQUIRES: the caller holds the directory's lock.
bool removeStaleTemporaries(FileSystem& fs, const OpenDirectory& directory, const std::vector<std::string>& names);

}  // namespace quorvex
