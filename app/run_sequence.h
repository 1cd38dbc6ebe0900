#pragma once
// One run of the program from the title to the final report.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "analysis/search_metric.h"
#include "app/output_kinds.h"
#include "gamefile/game_file_names.h"
#include "platform/console_device.h"
#include "platform/file_system.h"

namespace quorvex {

struct RunOptions {
  // Seeds the random source instead of the clock, to reproduce a universe.
  std::optional<std::uint64_t> seed;
  // Answers to the two questions. The prompt is still shown, followed by the
  // answer's keys as if the operator had typed them; a missing one is asked.
  std::optional<int> complexity;            // 5..1800
  std::optional<std::int16_t> coordinates;  // a coordinate mode of universe_grid.h
  // The FILE of each extra output (kOutputKinds), written with the other
  // outputs of a complete run; empty for one not asked for.
  std::array<std::string, kOutputKindCount> outputPaths;
  // Does the whole run but leaves obdata.dat, UNIVERSE.MAP and nebulae.txt
  // as they are; only the extra outputs are written.
  bool dryRun = false;
  // When above 0, lays out this many candidates from seeds derived from the
  // seed (or the clock) and goes on with the best by `prefer`.
  int tries = 0;
  SearchMetric prefer = SearchMetric::kMeanDistance;
  int jobs = 0;  // worker threads for the search; 0 for one per processor
  // When set, also given the message of a failure that ends the run, after
  // it is shown on the console (main copies it to standard error).
  std::function<void(const std::string&)> copyFailure;
};

// The FILE of an extra output that means standard output: the output is
// written there once the files are committed.
inline constexpr const char* kStandardOutputName = "-";

// True when `path` names a file to write: not empty and not "-".
inline bool writesFile(const std::string& path) { return !path.empty() && path != kStandardOutputName; }

// Runs the dialogue and every phase on the files of the current directory,
// holding its lock from before the dialogue to the end. Returns the exit
// status: 0 for a complete run, every output written (a warning line after
// the final report for what failed after the commit point, such as syncing
// a directory); 1 for a run that failed, the failure shown on the console
// and no file changed.
int runQuorvex(ConsoleDevice& console, FileSystem& fs, const RunOptions& options);

}  // namespace quorvex
