// Warp closing on a full lattice: the sealed corner, the dots printed for
// small and awkward budgets, and draws that are rejected and drawn again.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/lattice.h"
#include "support/model_checks.h"
#include "support/test_support.h"
#include "universe/close_warps.h"
#include "universe/random_source.h"

namespace quorvex::testing {
namespace {

// The number of dots the closing loop prints by itself for `budget`.
int loopDots(int budget) {
  const double step = 40.0 / budget;
  double accumulator = 0.0;
  int printed = 0;
  for (int i = 0; i < budget; ++i) {
    accumulator += step;
    const int n = static_cast<int>(std::floor(accumulator));
    printed += n;
    accumulator -= n;
  }
  return printed;
}

TEST(CloseWarps, BudgetZeroSealsTheCornerAndPrintsFortyDotsAtOnce) {
  for (int orientation : {0, 1}) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    auto model = latticeModel(orientation);
    auto expected = model->grid;
    applyCornerClosures(expected, orientation);
    scriptDraws(model->random, {0.5});  // must stay unused
    model->state.complexityBudget = 0;
    RecordingConsole console;
    closeWarps(*model, console.progress, 0);
    EXPECT_EQ(model->random.scriptPosition, 0u);
    EXPECT_TRUE(sameGrid(model->grid, expected));
    EXPECT_EQ(totalOpenSlots(model->grid), 5742 - 10);
    EXPECT_EQ(console.chunks, (std::vector<std::string>{"\r\n", "                Closing warps", dots(40)}));
    EXPECT_EQ(model->state.complexityBudget, 0);
  }
}

TEST(CloseWarps, BudgetOnePrintsAllFortyDotsWithTheOneClosure) {
  auto model = latticeModel(1);
  model->random.seed = 3;
  seedEngine(model->random);
  RecordingConsole console;
  closeWarps(*model, console.progress, 1);
  EXPECT_EQ(console.chunks, (std::vector<std::string>{"\r\n", "                Closing warps", dots(40)}));
  EXPECT_EQ(totalOpenSlots(model->grid), 5742 - 12);
}

TEST(CloseWarps, ABudgetWhoseSumsReachOnly39DotsGetsOneClosingDot) {
  int budget = 0;
  for (int b = 2; b <= 1795 && budget == 0; ++b) {
    if (loopDots(b) == 39) budget = b;
  }
  ASSERT_NE(budget, 0) << "no budget found whose double sums stop at 39 dots";
  ASSERT_EQ(loopDots(budget), 39);

  auto model = latticeModel(0);
  model->random.seed = 11;
  seedEngine(model->random);
  RecordingConsole console;
  closeWarps(*model, console.progress, static_cast<std::int16_t>(budget));
  const std::string shown = console.output();
  const std::string label = "\r\n                Closing warps";
  ASSERT_EQ(shown.substr(0, label.size()), label);
  EXPECT_EQ(shown.substr(label.size()), dots(40)) << "budget " << budget;
  EXPECT_EQ(console.chunks.back(), ".");
  EXPECT_EQ(totalOpenSlots(model->grid), 5742 - 10 - 2 * budget);
}

TEST(CloseWarps, ARejectedDrawRestartsAtTheCellDraw) {
  auto model = latticeModel(0);
  std::vector<double> script;
  auto cell = [&](int x, int y) {
    script.push_back(uniformFor(x, 40, 1));
    script.push_back(uniformFor(y, 25, 1));
  };
  auto direction = [&](Direction d) { script.push_back(uniformFor(d, 6, 1)); };

  const CellPosition protectedCell = model->position[5];
  const CellPosition federation = model->position[600];
  ASSERT_EQ(federation.y, 25);
  const CellPosition besideFederation = {federation.x, 24};  // its d1 leads to 600
  ASSERT_FALSE(isProtectedSector(model->state.header, model->grid.at(besideFederation.x, 24).sector));

  cell(1, 1);                                  // the corner keeps one warp only
  cell(protectedCell.x, protectedCell.y);      // a protected sector's cell
  cell(1, 5), direction(5);                    // d5 of column 1 leads off the grid
  cell(besideFederation.x, 24), direction(1);  // towards a protected sector
  cell(2, 1), direction(5);                    // towards the corner, which has one warp
  cell(10, 10), direction(1);                  // closed: (10,10)-(10,11)
  cell(10, 11), direction(4);                  // that warp is closed already
  cell(10, 10), direction(2);                  // closed: (10,10)-(11,11)

  auto expected = model->grid;
  applyCornerClosures(expected, 0);
  expected.at(10, 10).warp[1] = 0;
  expected.at(10, 11).warp[4] = 0;
  expected.at(10, 10).warp[2] = 0;
  expected.at(11, 11).warp[5] = 0;

  MemoryConsole console;
  scriptDraws(model->random, script);
  closeWarps(*model, console.progress, 2);
  EXPECT_EQ(model->random.scriptPosition, script.size());
  EXPECT_TRUE(sameGrid(model->grid, expected));
}

}  // namespace
}  // namespace quorvex::testing
