#pragma once
// The JSON report of a complete run, for operators who script their games:
// the seed, the complexity factor asked and achieved, the continuity work and
// the check of the universe written.

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/universe_check.h"

namespace quorvex {

// The report's "schemaVersion": raised by a change that could break a reader
// (docs/schemas/report.schema.json describes this one).
inline constexpr int kReportSchemaVersion = 1;

// The search that chose the seed, when --tries was given.
struct SearchSummary {
  std::uint64_t baseSeed = 0;
  int tries = 0;
  std::string metric;  // "mean-distance", ...
  std::uint64_t chosenSeed = 0;
  double score = 0;
  int gaveUp = 0;  // candidates whose continuity gave up
  double lowest = 0;
  double median = 0;
  double highest = 0;
};

struct RunFigures {
  std::uint64_t seed = 0;  // the seed actually used, given or from the clock
  int factorAsked = 0;
  int factorAchieved = 0;
  int continuityWalks = 0;  // walks from sector 1, the last successful one included
  int warpsReopened = 0;
  std::optional<SearchSummary> search;
  bool dryRun = false;  // nothing was written to the game's files
};

// A JSON object, two-space indented, ending in a line end. Seeds are strings
// of digits, since not every JSON reader keeps 64-bit integers exact. The
// "search" and "dryRun" members appear only for such runs.
std::string renderRunReport(const RunFigures& run, const UniverseCheck& check);

}  // namespace quorvex
