// Continuity assurance a walk at a time (continuity_run.h), as the search
// uses it: two phases whose walks are made side by side must each end
// exactly as the phase made alone, and the distances the phase hands the
// search must be the check's.

#include "universe/continuity_run.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "analysis/universe_check.h"
#include "errors/run_failure.h"
#include "support/test_support.h"
#include "universe/lay_out_universe.h"

namespace quorvex::testing {
namespace {

// The model of a run as continuity assurance receives it.
std::unique_ptr<UniverseModel> mazeBeforeContinuity(std::uint64_t seed, int factor) {
  auto model = std::make_unique<UniverseModel>();
  model->random.seed = seed;
  model->state.header = {500, 600, 700, 800};
  model->state.complexityBudget = complexityBudgetOf(factor);
  MemoryConsole console;
  layOutUpToContinuity(*model, console.progress);
  return model;
}

// One phase a walk at a time: its model, console and how it ended.
struct SteppedPhase {
  std::unique_ptr<UniverseModel> model;
  MemoryConsole console;
  std::unique_ptr<ContinuityRun> run = std::make_unique<ContinuityRun>();
  int walks = 0;
  bool walking = false;
  bool threw = false;

  void carryOn() {
    try {
      walking = continueContinuity(*run);
    } catch (const RunAbandoned&) {
      walking = false;
      threw = true;
    }
  }
};

::testing::AssertionResult sameAsAlone(const SteppedPhase& stepped, std::uint64_t seed, int factor) {
  auto alone = mazeBeforeContinuity(seed, factor);
  MemoryConsole console;
  int walks = 0;
  bool threw = false;
  try {
    assureContinuity(*alone, console.progress, &walks);
  } catch (const RunAbandoned&) {
    threw = true;
  }
  const auto failure = [&]() {
    return ::testing::AssertionFailure() << "seed " << seed << " factor " << factor << ": ";
  };
  if (stepped.threw != threw) return failure() << (stepped.threw ? "gave up" : "did not give up");
  if (stepped.console.output() != console.output()) {
    return failure() << "console\n" << stepped.console.output() << "\nalone\n" << console.output();
  }
  if (stepped.walks != walks) return failure() << stepped.walks << " walks, alone " << walks;
  for (std::size_t i = 0; i < kCellCount; ++i) {
    if (stepped.model->grid.cells[i].warp != alone->grid.cells[i].warp) return failure() << "warps of cell " << i;
  }
  if (stepped.model->visits.count != alone->visits.count) return failure() << "visit counts";
  if (stepped.model->state.complexityBudget != alone->state.complexityBudget) return failure() << "budget";
  if (!(stepped.model->random.engine == alone->random.engine)) return failure() << "random source";
  return ::testing::AssertionSuccess();
}

// Pairs of mazes whose phases need several walks, and some that give up:
// while both wait for a walk, the walks are made side by side; then the
// other goes on alone, as the search does.
TEST(WalkSideBySide, EachPhaseEndsAsItDoesAlone) {
  int sideBySide = 0;
  int gaveUp = 0;
  for (const int factor : {900, 1800}) {
    for (std::uint64_t seed = 0; seed < 200; seed += 2) {
      std::array<SteppedPhase, 2> phases;
      for (std::size_t p = 0; p < 2; ++p) {
        SteppedPhase& phase = phases[p];
        phase.model = mazeBeforeContinuity(seed + p, factor);
        phase.console.clearOutput();
        beginContinuity(*phase.run, *phase.model, phase.console.progress, &phase.walks);
        phase.carryOn();
      }
      for (;;) {
        if (phases[0].walking && phases[1].walking) {
          ContinuityRun& ended = walkSideBySide(*phases[0].run, *phases[1].run);
          ++sideBySide;
          phases[&ended == phases[0].run.get() ? 0 : 1].carryOn();
        } else if (phases[0].walking || phases[1].walking) {
          SteppedPhase& alone = phases[phases[0].walking ? 0 : 1];
          finishWalk(*alone.run);
          alone.carryOn();
        } else {
          break;
        }
      }
      for (std::size_t p = 0; p < 2; ++p) {
        gaveUp += phases[p].threw ? 1 : 0;
        ASSERT_TRUE(sameAsAlone(phases[p], seed + p, factor));
      }
    }
  }
  EXPECT_GT(sideBySide, 200);  // most walks were made side by side
  EXPECT_GT(gaveUp, 0);        // and the error ends a phase here as alone
}

// The distances from sector 1 the phase hands over, whether from its first
// search (no warp opened since) or from its warp table after walks, against
// the whole check's mean and farthest.
TEST(DistancesFromSectorOne, AreTheChecksForMazesWithAndWithoutWalks) {
  int fromFirstSearch = 0;
  int afterWalks = 0;
  for (const int factor : {5, 250, 900, 1800}) {
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
      auto model = mazeBeforeContinuity(seed, factor);
      QuietProgress quiet;
      auto run = std::make_unique<ContinuityRun>();
      beginContinuity(*run, *model, quiet, nullptr);
      try {
        while (continueContinuity(*run)) finishWalk(*run);
      } catch (const RunAbandoned&) {
        continue;
      }
      (run->distances ? fromFirstSearch : afterWalks) += 1;
      const SectorOneDistances distances = distancesFromSectorOne(*run);
      const UniverseCheck check = checkWarps(warpTableOf(*model), true);
      EXPECT_EQ(distances.reached, kSectorCount) << "seed " << seed << " factor " << factor;
      EXPECT_EQ(distances.farthest, check.farthestDistance) << "seed " << seed << " factor " << factor;
      EXPECT_EQ(static_cast<double>(distances.total) / (distances.reached - 1), check.meanDistance)
          << "seed " << seed << " factor " << factor;
    }
  }
  EXPECT_GT(fromFirstSearch, 40);
  EXPECT_GT(afterWalks, 40);
}

}  // namespace
}  // namespace quorvex::testing
