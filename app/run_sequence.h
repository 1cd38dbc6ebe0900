#pragma once
// One run of the program from the title to the final report.

#include <cstdint>
#include <optional>

#include "platform/console_device.h"
#include "platform/file_system.h"

namespace quorvex {

inline constexpr const char* kDataFileName = "obdata.dat";
inline constexpr const char* kNameFileName = "nebulae.txt";
inline constexpr const char* kMapFileName = "UNIVERSE.MAP";

struct RunOptions {
  // Seeds the random source instead of the clock, to reproduce a universe.
  std::optional<std::uint64_t> seed;
};

// Runs the dialogue and every phase on the files of the current directory.
// Returns the exit status: 0 for a complete run, 1 for a run that failed
// (the failure shown on the console, neither output file changed).
int runQuorvex(ConsoleDevice& console, FileSystem& fs, const RunOptions& options);

}  // namespace quorvex
