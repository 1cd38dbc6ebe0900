#pragma once
// The search over candidate universes: N layouts from seeds derived from one
// base seed, each scored by a figure of the warp check, laid out on several
// threads; the best candidate's seed then makes the universe for real.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "analysis/search_metric.h"
#include "universe/universe_grid.h"

namespace quorvex {

inline constexpr int kMaxTries = 1000000;
inline constexpr int kMaxJobs = 256;

// The seed of candidate `index` (0..N-1): output number `index` (from 0) of
// a splitmix64 stream whose state starts at the base seed. Nearby bases give
// unrelated candidates (the state advances by an odd 64-bit constant, so two
// bases share a candidate only when they differ by a multiple of it). Given
// with --seed, it makes that candidate's universe.
std::uint64_t candidateSeed(std::uint64_t baseSeed, int index);

struct SearchSettings {
  std::uint64_t baseSeed = 0;
  int tries = 1;  // 1..kMaxTries
  SearchMetric metric = SearchMetric::kMeanDistance;
  int jobs = 1;                // worker threads, 1..kMaxJobs; never more than tries
  int factor = 5;              // the complexity factor asked, 5..1800
  SpecialSectorHeader header;  // the header sectors of obdata.dat
};

// Lays out one candidate in `work` (the five layout phases, nothing shown)
// and returns its score, or nothing when continuity gave up on its maze.
// REQUIRES: the header fields are sector numbers.
std::optional<double> scoreCandidate(UniverseModel& work, const SearchSettings& settings, std::uint64_t seed);

struct SearchProgress {
  int done = 0;  // candidates laid out so far
  int total = 0;
  std::optional<double> best;  // the best score so far
  double secondsLeft = 0;      // estimated from the rate so far
};

struct SearchOutcome {
  int gaveUp = 0;       // candidates skipped because continuity gave up
  int chosenIndex = 0;  // the best candidate, the earliest of a tie; 0 when all gave up
  std::uint64_t chosenSeed = 0;
  std::optional<double> score;  // the chosen candidate's; nothing when all gave up
  double lowest = 0;            // the spread over the candidates that held
  double median = 0;            // the mean of the two middle ones for an even count
  double highest = 0;
};

// Runs the search. `progress`, when given, is called on the calling thread
// about ten times a second while the workers run, and once at the end. The
// outcome is the same for any number of jobs. Keeps one score per candidate,
// no model. Rethrows a worker's exception (out of memory) after all stopped.
SearchOutcome searchUniverses(const SearchSettings& settings,
                              const std::function<void(const SearchProgress&)>& progress = {});

// The number of processors online that this process may run on, at least
// 1: the default number of jobs.
int onlineProcessors();

// The progress bar shown on a terminal while the search runs: candidates
// done, the best score so far and the time left.
std::string searchProgressBar(const SearchSettings& settings, const SearchProgress& progress);

// The progress line for a screen `columns` wide (0: of unknown width): it
// stays short of the last column, so that it never wraps. When the whole
// line does not fit, the bar goes, then the line is cut; under 20 columns
// only the share done shows ("42%").
std::string searchProgressLine(const SearchSettings& settings, const SearchProgress& progress, int columns);

// The one line that sums up a finished search.
std::string searchSummaryLine(const SearchSettings& settings, const SearchOutcome& outcome);

}  // namespace quorvex
