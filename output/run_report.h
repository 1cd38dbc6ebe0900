#pragma once
// The JSON report of a complete run, for operators who script their games:
// the seed, the complexity factor asked and achieved, the continuity work and
// the check of the universe written.

#include <cstdint>
#include <string>

#include "output/universe_check.h"

namespace quorvex {

struct RunFigures {
  std::uint64_t seed = 0;  // the seed actually used, given or from the clock
  int factorAsked = 0;
  int factorAchieved = 0;
  int continuityWalks = 0;  // walks from sector 1, the last successful one included
  int warpsReopened = 0;
};

// A JSON object, two-space indented, ending in a line end. The seed is a
// string of digits, since not every JSON reader keeps 64-bit integers exact.
std::string renderRunReport(const RunFigures& run, const UniverseCheck& check);

}  // namespace quorvex
