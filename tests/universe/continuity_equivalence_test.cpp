// Continuity assurance leaves out walks whose outcome is known and cuts
// walks short once nothing new can be found. This holds it against the
// plain phase (every walk in full) on thousands of mazes at several factors,
// give-ups included: the console bytes, the warps, the achieved budget, the
// number of walks and the state of the random source after the phase must
// all be the same. QUORVEX_EQUIVALENCE_SEEDS sets the seeds per factor.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "errors/run_failure.h"
#include "support/reference_continuity.h"
#include "support/test_support.h"
#include "universe/assure_continuity.h"
#include "universe/build_warps.h"
#include "universe/close_warps.h"
#include "universe/number_sectors.h"
#include "universe/place_special_sectors.h"

namespace quorvex::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultSeeds = 120;  // instrumented code is many times slower
#else
constexpr int kDefaultSeeds = 1000;
#endif

int seedsPerFactor() {
  const char* given = std::getenv("QUORVEX_EQUIVALENCE_SEEDS");
  return given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : kDefaultSeeds;
}

// The model of a run as continuity assurance receives it.
std::unique_ptr<UniverseModel> mazeBeforeContinuity(std::uint64_t seed, int factor) {
  auto model = std::make_unique<UniverseModel>();
  model->random.seed = seed;
  model->state.header = {500, 600, 700, 800};
  model->state.complexityBudget = static_cast<std::int16_t>(factor - 5);
  MemoryConsole console;
  numberSectors(*model, console.progress);
  placeSpecialSectors(*model, console.progress);
  buildAllWarps(*model, console.progress);
  closeWarps(*model, console.progress, model->state.complexityBudget);
  return model;
}

::testing::AssertionResult sameOutcome(std::uint64_t seed, int factor, ReferenceWalkEnds& ends, int& abandoned) {
  auto model = mazeBeforeContinuity(seed, factor);
  auto expected = std::make_unique<UniverseModel>(*model);

  MemoryConsole console;
  int walks = 0;
  bool threw = false;
  try {
    assureContinuity(*model, console.progress, &walks);
  } catch (const RunAbandoned&) {
    threw = true;
  }
  MemoryConsole expectedConsole;
  const int walksBefore = ends.walks();
  bool expectedThrew = false;
  try {
    referenceAssureContinuity(*expected, expectedConsole, ends);
  } catch (const RunAbandoned&) {
    expectedThrew = true;
  }
  abandoned += expectedThrew ? 1 : 0;

  const auto failure = [&]() {
    return ::testing::AssertionFailure() << "seed " << seed << " factor " << factor << ": ";
  };
  if (threw != expectedThrew) return failure() << (threw ? "gave up" : "did not give up");
  if (console.output() != expectedConsole.output()) {
    return failure() << "console\n" << console.output() << "\nexpected\n" << expectedConsole.output();
  }
  if (walks != ends.walks() - walksBefore) return failure() << walks << " walks counted";
  for (std::size_t i = 0; i < kCellCount; ++i) {
    if (model->grid.cells[i].warp != expected->grid.cells[i].warp) return failure() << "warps of cell " << i;
  }
  if (model->state.complexityBudget != expected->state.complexityBudget) return failure() << "budget";
  if (model->random.engine != expected->random.engine) return failure() << "random source";
  if (model->names.entry != expected->names.entry) return failure() << "names";
  return ::testing::AssertionSuccess();
}

TEST(ContinuityEquivalence, SameOutcomeAsEveryWalkInFull) {
  const int seeds = seedsPerFactor();
  ReferenceWalkEnds ends;
  int abandoned = 0;
  for (const int factor : {5, 17, 250, 900, 1800}) {
    for (int seed = 0; seed < seeds; ++seed) {
      ASSERT_TRUE(sameOutcome(static_cast<std::uint64_t>(seed), factor, ends, abandoned));
    }
  }
  // Every way a walk can end was met, so every shortcut was compared.
  EXPECT_GT(ends.coveredAll, 0);
  EXPECT_GT(ends.gaveUpConnected, 0);
  EXPECT_GT(ends.gaveUpCoveredReach, 0);
  EXPECT_GT(ends.gaveUpShort, 0);
  EXPECT_GT(ends.repeated, 0);
  EXPECT_GT(abandoned, 0);
  std::printf(
      "%d mazes: %d walks covered all, %d gave up on a connected maze, %d after reaching all they could, "
      "%d short of it; %d repeated the walk before; %d phases gave up\n",
      5 * seeds, ends.coveredAll, ends.gaveUpConnected, ends.gaveUpCoveredReach, ends.gaveUpShort, ends.repeated,
      abandoned);
}

}  // namespace
}  // namespace quorvex::testing
