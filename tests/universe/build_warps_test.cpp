// Warp building: every neighbour linked both ways after the real numbering
// and placement, and one sector's warps written into its own cell only.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/lattice.h"
#include "support/model_checks.h"
#include "support/test_support.h"
#include "universe/build_warps.h"
#include "universe/number_sectors.h"
#include "universe/place_special_sectors.h"

namespace quorvex::testing {
namespace {

TEST(BuildAllWarps, LinksEveryNeighbourBothWays) {
  auto model = std::make_unique<UniverseModel>();
  model->random.seed = 5;
  model->state.header = {500, 600, 700, 800};
  RecordingConsole console;
  numberSectors(*model, console.progress);
  placeSpecialSectors(*model, console.progress);
  // Drops the writes of numbering and placement, so the comparison at the end sees only those of
  // warp building.
  console.chunks.clear();
  buildAllWarps(*model, console.progress);

  // Each two-way warp fills two slots: 40 columns of 24 vertical links and 39 column pairs of 49
  // links give 960 + 1911 = 2871.
  EXPECT_EQ(totalOpenSlots(model->grid), 5742);  // 2871 two-way warps
  EXPECT_TRUE(warpsJoinNeighboursBothWays(*model));
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      for (Direction d = 1; d <= 6; ++d) {
        ASSERT_EQ(model->grid.at(x, y).warp[d] != 0, neighbourOf(x, y, d).has_value()) << cellName(x, y) << " d" << d;
      }
    }
  }
  // Indexed by direction, with entry 0 unused. Opposite directions differ by 3: sector 1 reaches 2
  // through d1, and sector 2 leads back to 1 through d4.
  const std::array<std::int16_t, 7> sectorOne{0, 2, 3, 4, 5, 6, 7};
  const std::array<std::int16_t, 7> sectorTwo{0, 9, 10, 3, 1, 7, 8};
  EXPECT_EQ(model->cellOf(1).warp, sectorOne);
  EXPECT_EQ(model->cellOf(2).warp, sectorTwo);

  std::vector<std::string> expected{"\r\n", "               Building warps"};
  for (const auto& dot : dotChunks(40, 1)) expected.push_back(dot);
  EXPECT_EQ(console.chunks, expected);
}

TEST(BuildSectorWarps, WritesOnlyTheSectorsOwnCell) {
  auto model = std::make_unique<UniverseModel>();
  placeInOrder(*model);
  const int s = model->grid.at(2, 25).sector;  // even column, bottom row
  buildSectorWarps(*model, s);
  // In an even column d1, d2 and d6 lead to row y + 1, here 26 and off the grid, so only d3, d4
  // and d5 are open.
  const std::array<std::int16_t, 7> expected{
      0, 0, 0, model->grid.at(3, 25).sector, model->grid.at(2, 24).sector, model->grid.at(1, 25).sector, 0};
  EXPECT_EQ(model->grid.at(2, 25).warp, expected);
  // Had the three neighbours received their return warps too, the total would be 6.
  EXPECT_EQ(totalOpenSlots(model->grid), 3);
}

}  // namespace
}  // namespace quorvex::testing
