// Sector numbering: the random stage and the ascending pool with scripted
// draws, redraws of sectors already placed, and a fixed seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/model_checks.h"
#include "support/test_support.h"
#include "universe/number_sectors.h"

namespace quorvex::testing {
namespace {

TEST(NumberSectors, FillsCellsInColumnOrderAndTheLastColumnsFromTheAscendingPool) {
  // The 150 sectors left for the pool: those that end in 0, 7 or 13 modulo 20.
  auto inPool = [](int s) { return s % 20 == 0 || s % 20 == 7 || s % 20 == 13; };
  std::vector<int> pool;
  std::vector<int> randomStage;
  for (int s = kSectorCount; s >= 1; --s) (inPool(s) ? pool : randomStage).push_back(s);
  std::reverse(pool.begin(), pool.end());  // ascending
  ASSERT_EQ(pool.size(), 150u);

  auto model = std::make_unique<UniverseModel>();
  std::vector<double> script;
  // Random stage: the other sectors in descending order; the second cell
  // first draws the sector already placed in the first one.
  for (std::size_t i = 0; i < randomStage.size(); ++i) {
    if (i == 1) script.push_back(uniformFor(randomStage[0], 1000, 1));
    script.push_back(uniformFor(randomStage[i], 1000, 1));
  }
  // Pool stage: indices 150 down to 1; the last cell first draws two indices
  // whose sectors are already placed.
  for (int index = 150; index >= 1; --index) {
    if (index == 1) {
      script.push_back(uniformFor(150, 150, 1));
      script.push_back(uniformFor(2, 150, 1));
    }
    script.push_back(uniformFor(index, 150, 1));
  }

  scriptDraws(model->random, script);
  RecordingConsole console;
  numberSectors(*model, console.progress);
  EXPECT_EQ(model->random.scriptPosition, script.size());
  ASSERT_TRUE(isPermutationWithInverse(*model));

  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const std::size_t i = static_cast<std::size_t>((x - 1) * kRows + (y - 1));
      const int expected = x <= 34 ? randomStage[i] : pool[149 - (i - 850)];
      ASSERT_EQ(model->grid.at(x, y).sector, expected) << "cell " << cellName(x, y);
      for (Direction d = 1; d <= 6; ++d) ASSERT_EQ(model->grid.at(x, y).warp[d], 0);
    }
  }
  EXPECT_EQ(model->grid.at(35, 1).sector, 1000);
  EXPECT_EQ(model->grid.at(40, 25).sector, 7);  // the one pool sector left for the last cell

  std::vector<std::string> expectedChunks{"            Numbering sectors"};
  for (const auto& dot : dotChunks(40, 1)) expectedChunks.push_back(dot);
  EXPECT_EQ(console.chunks, expectedChunks);
}

TEST(NumberSectors, FixedSeedGivesAReproduciblePermutation) {
  auto first = std::make_unique<UniverseModel>();
  auto second = std::make_unique<UniverseModel>();
  first->random.seed = 77;
  second->random.seed = 77;
  MemoryConsole console;
  numberSectors(*first, console.progress);
  numberSectors(*second, console.progress);
  ASSERT_TRUE(isPermutationWithInverse(*first));
  bool same = true;
  int unmoved = 0;
  for (std::size_t i = 0; i < first->grid.cells.size(); ++i) {
    same = same && first->grid.cells[i].sector == second->grid.cells[i].sector;
    unmoved += first->grid.cells[i].sector == static_cast<int>(i) + 1 ? 1 : 0;
  }
  EXPECT_TRUE(same);
  EXPECT_LT(unmoved, 20);  // a shuffled order, not the identity
}

}  // namespace
}  // namespace quorvex::testing
