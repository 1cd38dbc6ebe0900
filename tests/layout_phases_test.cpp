// The layout phases: sector numbering, special placement, warp building and
// warp closing, each on its own with scripted draws, and all of them together
// over many seeds with the model's invariants checked after every phase.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/run_failure.h"
#include "support/test_support.h"
#include "universe/assure_continuity.h"
#include "universe/build_warps.h"
#include "universe/close_warps.h"
#include "universe/number_sectors.h"
#include "universe/place_special_sectors.h"

namespace quorvex::testing {
namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// Runs the layout phases on fresh models and compares grid, draws used and console text with
// expectations worked out here. The single-phase tests skip the earlier phases: they put down a
// known grid with placeInOrder and fillLattice and often feed model->random.script, so that a draw
// too many, too few or out of order shows. layOutAndCheck instead takes one seeded model through
// numbering, placement, building, closing and continuity in that order, since each phase works on
// the grid the one before it left. The checkers return an AssertionResult naming the first fault
// they meet, so the seeded run can add the phase and pass it on.
std::string dots(int n) { return std::string(static_cast<std::size_t>(n), '.'); }
std::vector<std::string> dotChunks(int count, int width) { return std::vector<std::string>(count, dots(width)); }
std::string cellName(int x, int y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

// Uniforms that make drawInt(n, k) give `value`.
double uniformFor(int value, int n, int k) { return (value - k + 0.5) / n; }

// One warp slot: a cell and a direction from 1 to 6. A two-way warp takes two slots, one in each
// cell it joins.
struct SlotRef {
  int x, y;
  Direction d;
};
// The five corner warps of each orientation, both ends.
struct CornerWarp {
  SlotRef end, other;
};
// The first index is the orientation. The second set is the first one turned about the middle of
// the grid: (x,y) becomes (41-x, 26-y) and each direction becomes its opposite, so {1,1,1} turns
// into {40,25,4}. With these warps closed, the cells (1,1), (2,1) and (3,1) form a corridor whose
// one way out is through (4,1).
constexpr CornerWarp kCornerWarps[2][5] = {
    {{{1, 1, 1}, {1, 2, 4}},
     {{2, 1, 6}, {1, 2, 3}},
     {{2, 1, 1}, {2, 2, 4}},
     {{2, 1, 2}, {3, 2, 5}},
     {{3, 1, 1}, {3, 2, 4}}},
    {{{40, 25, 4}, {40, 24, 1}},
     {{39, 25, 3}, {40, 24, 6}},
     {{39, 25, 4}, {39, 24, 1}},
     {{39, 25, 5}, {38, 24, 2}},
     {{38, 25, 4}, {38, 24, 1}}},
};

std::unique_ptr<UniverseModel> newModel() { return std::make_unique<UniverseModel>(); }

// A placed grid without running numbering: cell number i (column by column)
// holds sector (i + 500) mod 1000 + 1, so (1,1) holds 501 and sectors 1..10
// stand at (20,25) and (21,1)..(21,9).
void placeInOrder(UniverseModel& model) {
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const int i = (x - 1) * kRows + (y - 1);
      const auto s = static_cast<std::int16_t>((i + 500) % kSectorCount + 1);
      // The cell and the sector's position are written together because they must stay inverses of
      // each other; isPermutationWithInverse fails as soon as one is changed without the other.
      model.grid.at(x, y).sector = s;
      model.position[s] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    }
  }
}

// Every warp of the full lattice, built here from the direction table.
void fillLattice(UniverseModel& model) {
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      for (Direction d = 1; d <= 6; ++d) {
        if (const auto n = neighbourOf(x, y, d)) model.grid.at(x, y).warp[d] = model.grid.at(n->x, n->y).sector;
      }
    }
  }
}

// Zeroes both ends of each warp, as one end alone would leave a one-way warp. Tests apply it to a
// copy of the full lattice to get the grid expected before any drawn closure.
void applyCornerClosures(UniverseGrid& grid, int orientation) {
  for (const CornerWarp& w : kCornerWarps[orientation]) {
    grid.at(w.end.x, w.end.y).warp[w.end.d] = 0;
    grid.at(w.other.x, w.other.y).warp[w.other.d] = 0;
  }
}

// Direction indices start at 1; element 0 of the array is no direction and is not counted.
int openSlots(const GridCell& cell) {
  int open = 0;
  for (Direction d = 1; d <= 6; ++d) open += cell.warp[d] != 0 ? 1 : 0;
  return open;
}

// Counts each two-way warp twice, once at either end, so closing one warp lowers the total by 2.
int totalOpenSlots(const UniverseGrid& grid) {
  int open = 0;
  for (const GridCell& cell : grid.cells) open += openSlots(cell);
  return open;
}

// Compares the cells only. The position table is not looked at, so tests that move sectors also
// call isPermutationWithInverse.
AssertionResult sameGrid(const UniverseGrid& got, const UniverseGrid& expected) {
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const GridCell& a = got.at(x, y);
      const GridCell& b = expected.at(x, y);
      if (a.sector != b.sector) {
        return AssertionFailure() << cellName(x, y) << " holds " << a.sector << ", not " << b.sector;
      }
      for (Direction d = 1; d <= 6; ++d) {
        if (a.warp[d] != b.warp[d]) {
          return AssertionFailure() << cellName(x, y) << " d" << d << " is " << a.warp[d] << ", not " << b.warp[d];
        }
      }
    }
  }
  return AssertionSuccess();
}

// A thousand cells holding numbers in range with no repeat must hold each sector once, so no
// separate search for missing sectors is needed. The range test comes first because the number is
// then used as an index into both seen and position.
AssertionResult isPermutationWithInverse(const UniverseModel& model) {
  std::array<bool, kSectorCount + 1> seen{};
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const int s = model.grid.at(x, y).sector;
      if (!isSectorNumber(s)) return AssertionFailure() << "cell " << cellName(x, y) << " holds " << s;
      if (seen[static_cast<std::size_t>(s)]) return AssertionFailure() << "sector " << s << " stands twice";
      seen[static_cast<std::size_t>(s)] = true;
      if (model.position[s].x != x || model.position[s].y != y) {
        return AssertionFailure() << "SectorPosition(" << s << ") is "
                                  << cellName(model.position[s].x, model.position[s].y) << " but the sector stands in "
                                  << cellName(x, y);
      }
    }
  }
  return AssertionSuccess();
}

// Checks three things for each open slot, in an order where each allows the next: the direction
// stays on the grid, the slot names the sector standing there, and that cell's opposite slot names
// this sector. A warp closed at one end only fails the third.
AssertionResult warpsJoinNeighboursBothWays(const UniverseModel& model) {
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const GridCell& cell = model.grid.at(x, y);
      for (Direction d = 1; d <= 6; ++d) {
        if (cell.warp[d] == 0) continue;
        const auto n = neighbourOf(x, y, d);
        if (!n) return AssertionFailure() << cellName(x, y) << " d" << d << " leads off the grid";
        const GridCell& far = model.grid.at(n->x, n->y);
        if (cell.warp[d] != far.sector) {
          return AssertionFailure() << cellName(x, y) << " d" << d << " names " << cell.warp[d] << ", neighbour holds "
                                    << far.sector;
        }
        if (far.warp[oppositeDirection(d)] != cell.sector) {
          return AssertionFailure() << "warp " << cellName(x, y) << " d" << d << " has no way back";
        }
      }
    }
  }
  return AssertionSuccess();
}

AssertionResult everyCellHasAWarp(const UniverseGrid& grid) {
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      if (openSlots(grid.at(x, y)) == 0) return AssertionFailure() << cellName(x, y) << " has no warp";
    }
  }
  return AssertionSuccess();
}

// Breadth-first walk along the open slots. A sector is marked when it joins the queue, so it joins
// once, and entries are not taken off, so the final length is the number of sectors reached. The
// caller compares that with kSectorCount.
int reachableFromSectorOne(const UniverseModel& model) {
  std::array<bool, kSectorCount + 1> seen{};
  std::vector<int> queue{1};
  seen[1] = true;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const CellPosition at = model.position[queue[head]];
    for (Direction d = 1; d <= 6; ++d) {
      const int t = model.grid.at(at.x, at.y).warp[d];
      if (t != 0 && !seen[static_cast<std::size_t>(t)]) {
        seen[static_cast<std::size_t>(t)] = true;
        queue.push_back(t);
      }
    }
  }
  return static_cast<int>(queue.size());
}

// The ferrengi sector is left out on purpose of the comparison: it is protected only if it is also
// one of 1..10 or named by another field. Fields that are no sector numbers are skipped, since
// callers index position with the result. Equal fields give repeats, which do no harm there.
std::vector<int> protectedSectors(const SpecialSectorHeader& header) {
  std::vector<int> result;
  for (int s = 1; s <= 10; ++s) result.push_back(s);
  for (int s : {header.federationSector, header.southwestSector, header.northeastSector}) {
    if (isSectorNumber(s)) result.push_back(s);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Sector numbering

TEST(NumberSectors, FillsCellsInColumnOrderAndTheLastColumnsFromTheAscendingPool) {
  // The 150 sectors left for the pool: those that end in 0, 7 or 13 modulo 20.
  auto inPool = [](int s) { return s % 20 == 0 || s % 20 == 7 || s % 20 == 13; };
  std::vector<int> pool;
  std::vector<int> randomStage;
  for (int s = kSectorCount; s >= 1; --s) (inPool(s) ? pool : randomStage).push_back(s);
  std::reverse(pool.begin(), pool.end());  // ascending
  ASSERT_EQ(pool.size(), 150u);

  auto model = newModel();
  std::vector<double>& script = model->random.script;
  // Random stage: the other sectors in descending order; the second cell
  // first draws the sector already placed in the first one.
  for (std::size_t i = 0; i < randomStage.size(); ++i) {
    // The first cell has taken 999, so the second is offered 999 again and must draw once more
    // before it gets 998. Without the retry a sector would stand twice.
    if (i == 1) script.push_back(uniformFor(randomStage[0], 1000, 1));
    script.push_back(uniformFor(randomStage[i], 1000, 1));
  }
  // Pool stage: indices 150 down to 1; the last cell first draws two indices
  // whose sectors are already placed.
  for (int index = 150; index >= 1; --index) {
    // By now index 150 (sector 1000) and index 2 (sector 13) are used up, so both draws are
    // refused and index 1, sector 7, is the one that fits.
    if (index == 1) {
      script.push_back(uniformFor(150, 150, 1));
      script.push_back(uniformFor(2, 150, 1));
    }
    script.push_back(uniformFor(index, 150, 1));
  }

  RecordingConsole console;
  numberSectors(*model, console);
  // The whole script must be consumed: a refused draw that was accepted, or an extra draw, would
  // leave the position somewhere else.
  EXPECT_EQ(model->random.scriptPosition, script.size());
  ASSERT_TRUE(isPermutationWithInverse(*model));

  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const std::size_t i = static_cast<std::size_t>((x - 1) * kRows + (y - 1));
      // Cell number 850 is (35,1), the first of the pool stage. It takes pool[149], and cell 999
      // takes pool[0], because the scripted indices run downwards.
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
  auto first = newModel();
  auto second = newModel();
  first->random.fixedSeed = 77;
  second->random.fixedSeed = 77;
  MemoryConsole console;
  numberSectors(*first, console);
  numberSectors(*second, console);
  // The phase seeds the generator itself, so setting fixedSeed before the call is enough. Tests
  // that start at a later phase have to seed by hand.
  EXPECT_EQ(first->random.seedUsed, 77u);
  ASSERT_TRUE(isPermutationWithInverse(*first));
  bool same = true;
  int unmoved = 0;
  for (std::size_t i = 0; i < first->grid.cells.size(); ++i) {
    same = same && first->grid.cells[i].sector == second->grid.cells[i].sector;
    // Counts cells that hold their own running number. A random order of 1000 sectors has one such
    // cell on average, so the limit of 20 leaves ample room for chance yet still catches an
    // unshuffled grid.
    unmoved += first->grid.cells[i].sector == static_cast<int>(i) + 1 ? 1 : 0;
  }
  EXPECT_TRUE(same);
  EXPECT_LT(unmoved, 20);  // a shuffled order, not the identity
}

// ---------------------------------------------------------------------------
// Special sector placement

constexpr CellPosition kFixedBlock[10] = {{21, 13}, {21, 14}, {22, 13}, {22, 12}, {21, 12},
                                          {20, 12}, {20, 13}, {20, 14}, {21, 15}, {22, 14}};

TEST(MoveSectorTo, SwapsWithTheSectorInTheTarget) {
  auto model = newModel();
  placeInOrder(*model);
  // Sector 42 starts at (22,17) and cell (30,7) holds 232, so the call must leave 232 at (22,17)
  // and both positions updated.
  const CellPosition from = model->position[42];
  const int displaced = model->grid.at(30, 7).sector;
  moveSectorTo(*model, 42, 30, 7);
  EXPECT_EQ(model->grid.at(30, 7).sector, 42);
  EXPECT_EQ(model->grid.at(from.x, from.y).sector, displaced);
  EXPECT_TRUE(isPermutationWithInverse(*model));

  // Moving a sector into its own cell changes nothing.
  const auto before = model->grid;
  moveSectorTo(*model, 42, 30, 7);
  EXPECT_TRUE(sameGrid(model->grid, before));
  EXPECT_TRUE(isPermutationWithInverse(*model));
}

// One set of inputs with the orientation and three cells they must lead to. The corner is not
// listed because it follows from the orientation.
struct PlacementCase {
  const char* name;
  SpecialSectorHeader header;
  std::array<double, 7> draws;  // orientation, federation x, y, southwest x, y, northeast x, y
  int orientation;
  CellPosition federation, southwest, northeast;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PlaceSpecialSectorsTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlaceSpecialSectorsTest, MovesTheFourteenSectorsWithSevenDrawsInOrder) {
  const PlacementCase& c = GetParam();
  auto model = newModel();
  placeInOrder(*model);
  const auto before = model->grid;
  model->state.header = c.header;
  model->random.script.assign(c.draws.begin(), c.draws.end());
  RecordingConsole console;
  placeSpecialSectors(*model, console);

  // Seven draws are used in every case, even when a header field is no sector number, so bad
  // fields do not shift the draws that follow.
  EXPECT_EQ(model->random.scriptPosition, 7u);
  EXPECT_EQ(model->state.orientation, c.orientation);
  ASSERT_TRUE(isPermutationWithInverse(*model));
  // Placement happens before building, so it must move sectors without opening any warp.
  for (const GridCell& cell : model->grid.cells) ASSERT_EQ(openSlots(cell), 0);

  const SpecialSectorHeader& h = c.header;
  const CellPosition corner = c.orientation == 0 ? CellPosition{1, 1} : CellPosition{40, 25};
  auto at = [&](CellPosition p) { return model->grid.at(p.x, p.y).sector; };
  // Each header sector stands in its target, unless a later field names it too.
  const std::array<std::pair<int, CellPosition>, 4> targets{{{h.ferrengiSector, corner},
                                                             {h.federationSector, c.federation},
                                                             {h.southwestSector, c.southwest},
                                                             {h.northeastSector, c.northeast}}};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const int s = targets[i].first;
    if (!isSectorNumber(s)) continue;
    bool namedLater = false;
    for (std::size_t j = i + 1; j < targets.size(); ++j) namedLater = namedLater || targets[j].first == s;
    if (!namedLater) {
      EXPECT_EQ(at(targets[i].second), s) << "header field " << i;
    }
  }

  // Sectors 1..10 stand in the fixed block, except those the header moved on.
  std::set<int> moved;
  for (const auto& [s, cell] : targets) {
    if (isSectorNumber(s)) moved.insert(s);
  }
  for (int s = 1; s <= 10; ++s) {
    // The test must come before the insert below, which adds 1..10 to moved. After this loop the
    // set holds all the sectors that were placed on purpose, up to fourteen.
    if (moved.count(s) == 0) {
      EXPECT_EQ(at(kFixedBlock[s - 1]), s) << "sector " << s;
    }
    moved.insert(s);
  }

  // Every other sector stands where it stood, or in a cell that a moved
  // sector left: its first cell or a target it was moved on from.
  std::set<std::pair<int, int>> leftCells;
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      if (moved.count(before.at(x, y).sector) != 0) leftCells.insert({x, y});
    }
  }
  for (const CellPosition& p : kFixedBlock) leftCells.insert({p.x, p.y});
  for (const auto& [s, cell] : targets) leftCells.insert({cell.x, cell.y});
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const int s = model->grid.at(x, y).sector;
      // Skips the sectors placed on purpose and those that never moved. What remains was displaced
      // by a swap, and may only stand in a cell collected above.
      if (moved.count(s) != 0 || before.at(x, y).sector == s) continue;
      EXPECT_TRUE(leftCells.count({x, y}) != 0) << "sector " << s << " moved to " << cellName(x, y);
    }
  }

  std::vector<std::string> expected{"\r\n", "      Placing special sectors"};
  for (const auto& chunk : dotChunks(10, 2)) expected.push_back(chunk);
  // The ten block moves print 2 dots each and the four header moves 6, 6, 4 and 4, which adds up
  // to the 40 of a full progress line. The same chunks are expected when a header field moves
  // nothing.
  for (const auto& chunk : {dots(6), dots(6), dots(4), dots(4)}) expected.push_back(chunk);
  EXPECT_EQ(console.chunks, expected);
}

// The largest double below 1, so it picks the last value of a range where 0.0 picks the first. In
// orientation 0 the federation row runs from 14 to 24: 0.5 gives 14 + 5 = 19 and kTop gives 24.
const double kTop = std::nextafter(1.0, 0.0);

INSTANTIATE_TEST_SUITE_P(
    Headers, PlaceSpecialSectorsTest,
    ::testing::Values(
        // Each draw picks a different place in its range, so a draw taken out
        // of order lands somewhere else.
        PlacementCase{"Orientation0",
                      {500, 600, 700, 800},
                      {0.1, 0.0, kTop, 0.5, 0.25, 0.75, 0.9},
                      0,
                      {25, 24},
                      {9, 19},
                      {36, 10}},
        PlacementCase{
            "Orientation1", {500, 600, 700, 800}, {0.5, kTop, 0.0, 0.0, kTop, kTop, 0.0}, 1, {16, 2}, {2, 25}, {39, 2}},
        // A header sector from 1..10 leaves the fixed block for its target.
        PlacementCase{"HeaderSectorFromTheFixedBlock",
                      {3, 7, 700, 10},
                      {0.0, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3},
                      0,
                      {27, 17},
                      {6, 19},
                      {30, 4}},
        // The later of two equal fields wins.
        PlacementCase{"DuplicateHeaderSectors",
                      {600, 600, 600, 800},
                      {kTop, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6},
                      1,
                      {13, 8},
                      {11, 22},
                      {34, 7}},
        // Header fields that are no sector numbers move nothing.
        PlacementCase{"ValuesOutsideTheSectorRange",
                      {0, -1, 1001, 800},
                      {0.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
                      0,
                      {29, 19},
                      {9, 21},
                      {33, 6}}),
    [](const ::testing::TestParamInfo<PlacementCase>& param) { return std::string(param.param.name); });

TEST(PlaceSpecialSectors, DuplicateFieldsMoveTheDisplacedSectorIntoTheEarlierTarget) {
  // federation == southwest: 600 goes to its federation cell, then on to the
  // southwest cell; the sector that stood there takes the federation cell.
  auto model = newModel();
  placeInOrder(*model);
  model->state.header = {500, 600, 600, 800};
  model->random.script = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  // Read before the call, since the placement moves this sector away. It is 542; sector 600 starts
  // at (4,25), goes to (25,14), and its second move to (2,17) sends 542 back to (25,14).
  const int inSouthwestCell = model->grid.at(2, 17).sector;
  MemoryConsole console;
  placeSpecialSectors(*model, console);
  EXPECT_EQ(model->grid.at(2, 17).sector, 600);
  EXPECT_EQ(model->grid.at(25, 14).sector, inSouthwestCell);
}

TEST(PlaceSpecialSectors, ASectorAlreadyInItsTargetStaysAndNothingElseMoves) {
  auto model = newModel();
  placeInOrder(*model);
  // Federation draws of 0.5 lead to (29,19), so the header names the sector already there. The
  // block moves below touch neither that cell nor its sector, so the number read here stays right.
  // The other three fields are no sector numbers.
  model->state.header = {-5, model->grid.at(29, 19).sector, 0, 0};
  model->random.script = {0.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  // Sectors 1..10 first, so that only the federation move is left to look at.
  for (int s = 1; s <= 10; ++s) moveSectorTo(*model, s, kFixedBlock[s - 1].x, kFixedBlock[s - 1].y);
  const auto before = model->grid;
  MemoryConsole console;
  placeSpecialSectors(*model, console);
  EXPECT_TRUE(sameGrid(model->grid, before));
}

// ---------------------------------------------------------------------------
// Warp building

TEST(BuildAllWarps, LinksEveryNeighbourBothWays) {
  auto model = newModel();
  model->random.fixedSeed = 5;
  model->state.header = {500, 600, 700, 800};
  RecordingConsole console;
  numberSectors(*model, console);
  placeSpecialSectors(*model, console);
  // Drops the output of the two phases before, so that the chunks compared below come from
  // building alone.
  console.chunks.clear();
  buildAllWarps(*model, console);

  // There are 40 * 24 = 960 warps within columns and 39 * 49 = 1911 between neighbouring columns,
  // 2871 in all, each with two slots.
  EXPECT_EQ(totalOpenSlots(model->grid), 5742);  // 2871 two-way warps
  EXPECT_TRUE(warpsJoinNeighboursBothWays(*model));
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      for (Direction d = 1; d <= 6; ++d) {
        // Works in both directions: a missing warp fails as well as one that leads off the grid.
        ASSERT_EQ(model->grid.at(x, y).warp[d] != 0, neighbourOf(x, y, d).has_value()) << cellName(x, y) << " d" << d;
      }
    }
  }
  // Slot d holds the sector to the d side, with element 0 unused. From (21,13) the six directions
  // lead to the block cells of 2 to 7; from (21,14) they lead to 9, 10, 3, 1, 7 and 8.
  const std::array<std::int16_t, 7> sectorOne{0, 2, 3, 4, 5, 6, 7};
  const std::array<std::int16_t, 7> sectorTwo{0, 9, 10, 3, 1, 7, 8};
  EXPECT_EQ(model->cellOf(1).warp, sectorOne);
  EXPECT_EQ(model->cellOf(2).warp, sectorTwo);

  std::vector<std::string> expected{"\r\n", "               Building warps"};
  for (const auto& dot : dotChunks(40, 1)) expected.push_back(dot);
  EXPECT_EQ(console.chunks, expected);
}

TEST(BuildSectorWarps, WritesOnlyTheSectorsOwnCell) {
  auto model = newModel();
  placeInOrder(*model);
  const int s = model->grid.at(2, 25).sector;  // even column, bottom row
  buildSectorWarps(*model, s);
  // In an even column directions 1, 2 and 6 lead down a row, so at row 25 they stay 0. The other
  // three name 575, 549 and 525.
  const std::array<std::int16_t, 7> expected{
      0, 0, 0, model->grid.at(3, 25).sector, model->grid.at(2, 24).sector, model->grid.at(1, 25).sector, 0};
  EXPECT_EQ(model->grid.at(2, 25).warp, expected);
  // Three slots in the whole grid means that the neighbours got no way back. Two-way warps appear
  // only once each sector has been built in turn.
  EXPECT_EQ(totalOpenSlots(model->grid), 3);
}

// ---------------------------------------------------------------------------
// Warp closing

// A full lattice in the fixed order, header sectors 600, 700 and 800 protected.
std::unique_ptr<UniverseModel> latticeModel(int orientation) {
  auto model = newModel();
  placeInOrder(*model);
  fillLattice(*model);
  model->state.header = {500, 600, 700, 800};
  // Set by hand because placement is skipped. For the same reason the header sectors stand where
  // placeInOrder put them, not in their usual targets.
  model->state.orientation = static_cast<std::int16_t>(orientation);
  return model;
}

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
    model->random.script = {0.5};  // must stay unused
    model->state.complexityBudget = 0;
    RecordingConsole console;
    closeWarps(*model, console, 0);
    EXPECT_EQ(model->random.scriptPosition, 0u);
    EXPECT_TRUE(sameGrid(model->grid, expected));
    // The five corner closures are not part of the budget, so a budget of 0 still closes 5 warps,
    // or 10 slots.
    EXPECT_EQ(totalOpenSlots(model->grid), 5742 - 10);
    EXPECT_EQ(console.chunks, (std::vector<std::string>{"\r\n", "                Closing warps", dots(40)}));
    EXPECT_EQ(model->state.complexityBudget, 0);
  }
}

TEST(CloseWarps, BudgetOnePrintsAllFortyDotsWithTheOneClosure) {
  auto model = latticeModel(1);
  model->random.fixedSeed = 3;
  // Numbering is skipped here, so the generator has to be seeded before closeWarps draws from it.
  seedFromClock(model->random);
  RecordingConsole console;
  closeWarps(*model, console, 1);
  EXPECT_EQ(console.chunks, (std::vector<std::string>{"\r\n", "                Closing warps", dots(40)}));
  // Five corner warps and one drawn warp make 6 closures, 12 slots.
  EXPECT_EQ(totalOpenSlots(model->grid), 5742 - 12);
}

TEST(CloseWarps, ABudgetWhoseSumsReachOnly39DotsGetsOneClosingDot) {
  int budget = 0;
  // The budget is searched for rather than written down, because where rounding falls short is
  // hard to see by hand. 1795 is the largest budget the seeded runs use, at factor 1800.
  for (int b = 2; b <= 1795 && budget == 0; ++b) {
    if (loopDots(b) == 39) budget = b;
  }
  ASSERT_NE(budget, 0) << "no budget found whose double sums stop at 39 dots";
  ASSERT_EQ(loopDots(budget), 39);

  auto model = latticeModel(0);
  model->random.fixedSeed = 11;
  seedFromClock(model->random);
  RecordingConsole console;
  closeWarps(*model, console, static_cast<std::int16_t>(budget));
  const std::string shown = console.output();
  const std::string label = "\r\n                Closing warps";
  ASSERT_EQ(shown.substr(0, label.size()), label);
  EXPECT_EQ(shown.substr(label.size()), dots(40)) << "budget " << budget;
  // With 39 dots from the loop, the last chunk has to be the single dot that fills the line up to
  // 40.
  EXPECT_EQ(console.chunks.back(), ".");
  EXPECT_EQ(totalOpenSlots(model->grid), 5742 - 10 - 2 * budget);
}

TEST(CloseWarps, ARejectedDrawRestartsAtTheCellDraw) {
  auto model = latticeModel(0);
  std::vector<double>& script = model->random.script;
  // Each attempt draws a column and then a row. A direction follows only if the cell is accepted,
  // so the script gives none for the corner or the protected cell. One draw too many would throw
  // all later attempts out of step.
  auto cell = [&](int x, int y) {
    script.push_back(uniformFor(x, 40, 1));
    script.push_back(uniformFor(y, 25, 1));
  };
  auto direction = [&](Direction d) { script.push_back(uniformFor(d, 6, 1)); };

  const CellPosition protectedCell = model->position[5];
  const CellPosition federation = model->position[600];
  ASSERT_EQ(federation.y, 25);
  const CellPosition besideFederation = {federation.x, 24};  // its d1 leads to 600
  // Makes sure the attempt is refused because of the sector at the far end. If this cell were
  // itself protected, no direction would be drawn and the case would test something else.
  ASSERT_FALSE(isProtectedSector(model->state.header, model->grid.at(besideFederation.x, 24).sector));

  cell(1, 1);                                  // the corner keeps one warp only
  cell(protectedCell.x, protectedCell.y);      // a protected sector's cell
  cell(1, 5), direction(5);                    // d5 of column 1 leads off the grid
  cell(besideFederation.x, 24), direction(1);  // towards a protected sector
  cell(2, 1), direction(5);                    // towards the corner, which has one warp
  cell(10, 10), direction(1);                  // closed: (10,10)-(10,11)
  cell(10, 11), direction(4);                  // that warp is closed already
  cell(10, 10), direction(2);                  // closed: (10,10)-(11,11)

  // Only two of the eight attempts close anything. The corner closures come first in the
  // expectation as in the phase: they are what leaves (1,1) with a single warp and gets the first
  // attempt refused.
  auto expected = model->grid;
  applyCornerClosures(expected, 0);
  expected.at(10, 10).warp[1] = 0;
  expected.at(10, 11).warp[4] = 0;
  expected.at(10, 10).warp[2] = 0;
  expected.at(11, 11).warp[5] = 0;

  MemoryConsole console;
  closeWarps(*model, console, 2);
  EXPECT_EQ(model->random.scriptPosition, script.size());
  EXPECT_TRUE(sameGrid(model->grid, expected));
}

// ---------------------------------------------------------------------------
// All phases over many seeds

// A header for a seed: mostly four distinct sectors above 10, sometimes one
// from 1..10, two equal fields, or values that are no sector at all.
SpecialSectorHeader headerForSeed(unsigned seed) {
  // A generator of its own, so that making the header takes no draws from the model. The mt19937
  // sequence is fixed by the C++ standard and is reduced by a plain remainder, so a seed gives the
  // same header with every standard library.
  std::mt19937 pick(seed);
  auto sector = [&](int low, int high) {
    return static_cast<std::int16_t>(low + static_cast<int>(pick() % static_cast<unsigned>(high - low + 1)));
  };
  // The members of a braced list are evaluated from left to right, so the four draws go to the
  // fields in a fixed order.
  SpecialSectorHeader h{sector(11, 1000), sector(11, 1000), sector(11, 1000), sector(11, 1000)};
  switch (seed % 10) {
    case 3:
      h.federationSector = sector(1, 10);
      break;
    case 5:
      h.ferrengiSector = sector(1, 10);
      break;
    case 6:
      h.northeastSector = h.federationSector;
      break;
    case 8:
      h.ferrengiSector = h.southwestSector;
      break;
    case 9:
      h.southwestSector = 0;
      h.ferrengiSector = 1001;
      break;
    default:
      break;
  }
  return h;
}

// The progress line of a phase: `label` right-aligned to column 29, then 40 dots.
AssertionResult isProgressLine(const std::string& shown, const std::string& label, bool endsPreviousLine) {
  // The label may be at most 29 characters long; a longer one would wrap the unsigned subtraction
  // round to a huge padding.
  const std::string expected =
      (endsPreviousLine ? "\r\n" : "") + std::string(29 - label.size(), ' ') + label + dots(40);
  if (shown == expected) return AssertionSuccess();
  return AssertionFailure() << "shown \"" << shown << "\"";
}

// What continuity assurance shows: its label, one pass line per further walk,
// each walk's dots; 40 dots on the last line, or the error after the 46th walk.
AssertionResult isContinuityOutput(const std::string& shown, bool abandoned) {
  const std::string label = "\r\nAssuring universal continuity";
  if (shown.rfind(label, 0) != 0) return AssertionFailure() << "no label: \"" << shown << "\"";
  std::string rest = shown.substr(label.size());
  const std::string error = "Error encountered in map.  Please re-run Quorvex program.\r\n";
  if (abandoned) {
    // The size is tested first because the unsigned subtraction would wrap round if the text were
    // shorter than the message.
    if (rest.size() < error.size() || rest.substr(rest.size() - error.size()) != error) {
      return AssertionFailure() << "no error message at the end: \"" << shown << "\"";
    }
    // The message must go before the split: it ends in a line break, which would otherwise be
    // taken for the start of another pass line.
    rest.resize(rest.size() - error.size());
  }
  // Split into the dots of each walk.
  std::vector<std::string> walks;
  int pass = 2;
  for (;;) {
    const std::size_t next = rest.find("\r\n");
    walks.push_back(rest.substr(0, next));
    if (next == std::string::npos) break;
    rest = rest.substr(next + 2);
    const std::string number = " " + std::to_string(pass++);
    // Pads so that the number ends in column 29, as the other labels do: 23 spaces before "Pass 2"
    // and 22 before "Pass 10".
    const std::string passLabel = std::string(25 - number.size(), ' ') + "Pass" + number;
    if (rest.rfind(passLabel, 0) != 0) {
      return AssertionFailure() << "expected \"" << passLabel << "\" in \"" << shown << "\"";
    }
    rest = rest.substr(passLabel.size());
  }
  for (std::size_t i = 0; i < walks.size(); ++i) {
    if (walks[i].find_first_not_of('.') != std::string::npos) {
      return AssertionFailure() << "walk line \"" << walks[i] << "\"";
    }
    const bool last = i + 1 == walks.size();
    if (!last || abandoned) {
      // A walk that does not reach everything must stop short of 40 dots; the fortieth is kept for
      // the walk that completes the line.
      if (walks[i].size() > 39) return AssertionFailure() << "a failed walk shows " << walks[i].size() << " dots";
    } else if (walks[i].size() != 40) {
      return AssertionFailure() << "the last walk shows " << walks[i].size() << " dots";
    }
  }
  // Ties the two together: an abandoned run must show exactly 46 walks, and a run that finished
  // must not show 46.
  if (abandoned != (walks.size() == 46)) return AssertionFailure() << walks.size() << " walks shown";
  return AssertionSuccess();
}

// Totals over all seeds of one factor, used afterwards to judge whether repairs took place at all.
struct RunRecord {
  int abandoned = 0;
  int reopened = 0;
};

// One universe through all five phases, every invariant checked on the way.
AssertionResult layOutAndCheck(unsigned seed, int factor, RunRecord& record) {
  auto model = newModel();
  UniverseModel& m = *model;
  m.random.fixedSeed = seed;
  m.state.header = headerForSeed(seed);
  // The factor counts all closures, and 5 of them are the corner's own. Factor 5 therefore leaves
  // a budget of 0 and factor 1800 one of 1795.
  const auto budget = static_cast<std::int16_t>(factor - 5);
  m.state.complexityBudget = budget;
  MemoryConsole console;

  numberSectors(m, console);
  if (auto r = isPermutationWithInverse(m); !r) return r << " after numbering";
  if (auto r = isProgressLine(console.output(), "Numbering sectors", false); !r) return r;
  // Cleared after each phase, because the next check compares the whole output with a single
  // progress line.
  console.clearOutput();

  placeSpecialSectors(m, console);
  if (auto r = isPermutationWithInverse(m); !r) return r << " after placement";
  if (m.state.orientation != 0 && m.state.orientation != 1) {
    return AssertionFailure() << "orientation " << m.state.orientation;
  }
  if (auto r = isProgressLine(console.output(), "Placing special sectors", true); !r) return r;
  console.clearOutput();
  const auto placed = m.grid;

  buildAllWarps(m, console);
  if (auto r = warpsJoinNeighboursBothWays(m); !r) return r << " after building";
  if (totalOpenSlots(m.grid) != 5742) return AssertionFailure() << totalOpenSlots(m.grid) << " slots after building";
  if (auto r = isProgressLine(console.output(), "Building warps", true); !r) return r;
  console.clearOutput();
  // Protected sectors are compared with this grid and not with the full lattice. If the ferrengi
  // field names one of 1..10, that protected sector stands in the corner and rightly loses a warp
  // to the corner closures.
  auto afterCorner = m.grid;
  applyCornerClosures(afterCorner, m.state.orientation);

  closeWarps(m, console, budget);
  for (std::size_t i = 0; i < m.grid.cells.size(); ++i) {
    if (m.grid.cells[i].sector != placed.cells[i].sector) return AssertionFailure() << "closing moved a sector";
  }
  if (auto r = warpsJoinNeighboursBothWays(m); !r) return r << " after closing";
  if (auto r = everyCellHasAWarp(m.grid); !r) return r << " after closing";
  // For factor 1800 this means 1071 warps, or 2142 slots.
  if (totalOpenSlots(m.grid) != 2 * (2871 - factor)) {
    return AssertionFailure() << totalOpenSlots(m.grid) / 2 << " warps after closing";
  }
  if (m.state.complexityBudget != budget) return AssertionFailure() << "closing changed complexityBudget";
  for (int s : protectedSectors(m.state.header)) {
    const CellPosition at = m.position[s];
    if (m.grid.at(at.x, at.y).warp != afterCorner.at(at.x, at.y).warp) {
      return AssertionFailure() << "protected sector " << s << " at " << cellName(at.x, at.y) << " lost a warp";
    }
  }
  if (auto r = isProgressLine(console.output(), "Closing warps", true); !r) return r;
  console.clearOutput();
  const auto closed = m.grid;

  bool abandoned = false;
  // An abandoned run is an accepted outcome here. The model must still be consistent afterwards,
  // so the checks below go on, except for reachability.
  try {
    assureContinuity(m, console);
  } catch (const RunAbandoned&) {
    abandoned = true;
    ++record.abandoned;
  }
  if (auto r = isContinuityOutput(console.output(), abandoned); !r) return r;
  if (auto r = warpsJoinNeighboursBothWays(m); !r) return r << " after continuity";
  for (std::size_t i = 0; i < m.grid.cells.size(); ++i) {
    for (Direction d = 1; d <= 6; ++d) {
      // Continuity may open closed slots but must leave open ones as they are, so only slots that
      // were open after closing are compared.
      if (closed.cells[i].warp[d] != 0 && m.grid.cells[i].warp[d] != closed.cells[i].warp[d]) {
        return AssertionFailure() << "continuity closed a warp";
      }
    }
  }
  // Closing leaves 2871 - 5 - budget warps; each reopened warp adds one and
  // lowers complexityBudget by one, so the warps left are always
  // 2871 - (complexityBudget + 5), the achieved factor.
  const int warps = totalOpenSlots(m.grid) / 2;
  // With factor 1800, three reopened warps take complexityBudget from 1795 to 1792 and the warps
  // from 1071 to 1074, which is 2871 - 1797.
  if (warps != 2871 - (m.state.complexityBudget + 5)) {
    return AssertionFailure() << warps << " warps, complexityBudget " << m.state.complexityBudget;
  }
  record.reopened += budget - m.state.complexityBudget;
  if (!abandoned && reachableFromSectorOne(m) != kSectorCount) {
    return AssertionFailure() << "only " << reachableFromSectorOne(m) << " sectors reachable from sector 1";
  }

  // The corner stays a sealed corridor: its five warps stay closed and the
  // corner cell keeps its one warp into the corridor.
  for (const UniverseGrid* grid : {&closed, static_cast<const UniverseGrid*>(&m.grid)}) {
    for (const CornerWarp& w : kCornerWarps[m.state.orientation]) {
      for (const SlotRef& end : {w.end, w.other}) {
        if (grid->at(end.x, end.y).warp[end.d] != 0) {
          return AssertionFailure() << "corner slot " << cellName(end.x, end.y) << " d" << end.d << " is open";
        }
      }
    }
    const GridCell& corner = m.state.orientation == 0 ? grid->at(1, 1) : grid->at(40, 25);
    // Direction 2 leads from (1,1) to (2,1), and direction 5 from (40,25) to (39,25).
    const Direction intoCorridor = m.state.orientation == 0 ? 2 : 5;
    if (openSlots(corner) != 1 || corner.warp[intoCorridor] == 0) {
      return AssertionFailure() << "the corner cell lost its corridor warp";
    }
  }
  return AssertionSuccess();
}

// GCC announces the address sanitizer with a macro and Clang through __has_feature. The second
// test is nested because a compiler without __has_feature could not parse it in the same
// condition.
bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

TEST(LayoutPhases, InvariantsHoldAfterEveryPhaseOverManySeeds) {
  // Instrumented code runs much slower, so the sanitizer build does 200 universes over the five
  // factors instead of 2000. Even 40 seeds go through each kind of header four times.
  const unsigned seeds = underSanitizer() ? 40 : 400;
  for (int factor : {5, 6, 250, 1000, 1800}) {
    RunRecord record;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
      ASSERT_TRUE(layOutAndCheck(seed, factor, record)) << "factor " << factor << ", seed " << seed;
    }
    // Low factors leave the maze almost whole; the largest cuts it up so that
    // repairs are needed.
    if (factor <= 6) {
      EXPECT_EQ(record.abandoned, 0) << "factor " << factor;
    }
    if (factor == 1800) {
      // With 1071 warps left and at least 999 needed to join 1000 sectors, some mazes are bound to
      // fall apart. Without this check the repair code could go unused and the test would still
      // pass.
      EXPECT_GT(record.reopened, 0);
    }
  }
}

}  // namespace
}  // namespace quorvex::testing
