#pragma once
// --check's reading of the game's directory: obdata.dat and UNIVERSE.MAP
// taken under a shared lock, then checked.

#include "analysis/universe_check.h"
#include "errors/run_failure.h"
#include "platform/file_system.h"

namespace quorvex {

// A check refused because a run is rebuilding the directory: a failure
// like any other (exit status 1), told apart so that the check can say it
// in place of its report.
class DirectoryBusy : public RunFailure {
 public:
  using RunFailure::RunFailure;
};

// Reads obdata.dat and (when present) UNIVERSE.MAP of the current directory
// through `fs` under a shared lock and checks them; a data file that cannot
// be read is itself a fault. Throws DirectoryBusy while a run holds the lock.
UniverseCheck checkUniverseFiles(FileSystem& fs);

}  // namespace quorvex
