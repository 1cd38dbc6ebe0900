#pragma once
// One run of the program from the title to the final report.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/console_device.h"
#include "platform/file_system.h"

namespace quorvex {

inline constexpr const char* kDataFileName = "obdata.dat";
inline constexpr const char* kNameFileName = "nebulae.txt";
inline constexpr const char* kMapFileName = "UNIVERSE.MAP";

enum class CoordinatePlacement { kBefore, kAfter, kNone };

struct RunOptions {
  // Seeds the random source instead of the clock, to reproduce a universe.
  std::optional<std::uint64_t> seed;
  // Answers to the two questions. The prompt is still shown, followed by the
  // answer's keys as if the operator had typed them; a missing one is asked.
  std::optional<int> complexity;  // 5..1800
  std::optional<CoordinatePlacement> coordinates;
  // When not empty, written with the other outputs of a complete run: the
  // universe as an SVG picture, and a JSON report of the run with the check
  // of the files written.
  std::string svgPath;
  std::string reportPath;
};

// Runs the dialogue and every phase on the files of the current directory,
// holding its lock from before the dialogue to the end. Returns the exit
// status: 0 for a complete run, every output written (a warning line after
// the final report for what failed after the commit point, such as syncing
// a directory); 1 for a run that failed, the failure shown on the console
// and no file changed.
int runQuorvex(ConsoleDevice& console, FileSystem& fs, const RunOptions& options);

}  // namespace quorvex
