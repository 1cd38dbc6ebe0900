#pragma once
// --check's reading of the game's directory: obdata.dat and UNIVERSE.MAP
// taken under a shared lock, then checked.

#include <stdexcept>

#include "analysis/universe_check.h"
#include "platform/file_system.h"

namespace quorvex {

// A check refused because a run is rebuilding the directory.
struct DirectoryBusy : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads obdata.dat and (when present) UNIVERSE.MAP of the current directory
// through `fs` under a shared lock and checks them; a data file that cannot
// be read is itself a fault. Throws DirectoryBusy while a run holds the lock.
UniverseCheck checkUniverseFiles(FileSystem& fs);

}  // namespace quorvex
