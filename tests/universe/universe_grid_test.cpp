// The grid model: hexagonal neighbours, the random source and the zero-filled tables.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include "universe/random_source.h"
#include "universe/universe_grid.h"

namespace quorvex {
namespace {

// The neighbour table: column and row offsets for odd and for even columns,
// and the opposite direction.
struct DirectionRow {
  Direction d;
  int oddDx, oddDy;
  int evenDx, evenDy;
  Direction opposite;
};
constexpr DirectionRow kDirectionTable[] = {
    {1, 0, +1, 0, +1, 4}, {2, +1, 0, +1, +1, 5}, {3, +1, -1, +1, 0, 6},
    {4, 0, -1, 0, -1, 1}, {5, -1, -1, -1, 0, 2}, {6, -1, 0, -1, +1, 3},
};

bool onGrid(int x, int y) { return x >= 1 && x <= kColumns && y >= 1 && y <= kRows; }

TEST(NeighbourOf, MatchesTheDirectionTableForEveryCell) {
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      for (const DirectionRow& row : kDirectionTable) {
        const bool even = x % 2 == 0;
        const int nx = x + (even ? row.evenDx : row.oddDx);
        const int ny = y + (even ? row.evenDy : row.oddDy);
        const auto got = neighbourOf(x, y, row.d);
        SCOPED_TRACE("cell (" + std::to_string(x) + "," + std::to_string(y) + ") d" + std::to_string(row.d));
        if (!onGrid(nx, ny)) {
          EXPECT_FALSE(got.has_value());
          continue;
        }
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->x, nx);
        EXPECT_EQ(got->y, ny);
        // Going back the opposite way returns to the start.
        const auto back = neighbourOf(got->x, got->y, oppositeDirection(row.d));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->x, x);
        EXPECT_EQ(back->y, y);
      }
    }
  }
}

TEST(NeighbourOf, OppositeDirections) {
  for (const DirectionRow& row : kDirectionTable) {
    EXPECT_EQ(oppositeDirection(row.d), row.opposite) << "d" << row.d;
    EXPECT_EQ(oppositeDirection(oppositeDirection(row.d)), row.d);
  }
}

TEST(NeighbourOf, CornersAndNamedCells) {
  struct Case {
    int x, y;
    std::set<Direction> existing;
  };
  const Case cases[] = {
      {1, 1, {1, 2}},
      {40, 25, {4, 5}},
      {1, 25, {2, 3, 4}},
      {40, 1, {1, 5, 6}},
      // An even column in row 25 lacks 1, 2 and 6; an odd column in row 1 lacks 3, 4 and 5.
      {2, 25, {3, 4, 5}},
      {3, 1, {1, 2, 6}},
  };
  for (const Case& c : cases) {
    std::set<Direction> existing;
    for (Direction d = 1; d <= 6; ++d) {
      if (neighbourOf(c.x, c.y, d)) existing.insert(d);
    }
    EXPECT_EQ(existing, c.existing) << "cell (" << c.x << "," << c.y << ")";
  }

  const auto right = neighbourOf(2, 1, 3);
  ASSERT_TRUE(right.has_value());
  EXPECT_EQ(right->x, 3);
  EXPECT_EQ(right->y, 1);
  EXPECT_FALSE(neighbourOf(1, 1, 3).has_value());  // row 0
}

TEST(NeighbourOf, FullLatticeDegreeCounts) {
  std::map<int, int> cellsByDegree;
  int slots = 0;
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      int degree = 0;
      for (Direction d = 1; d <= 6; ++d) degree += neighbourOf(x, y, d) ? 1 : 0;
      ++cellsByDegree[degree];
      slots += degree;
    }
  }
  EXPECT_EQ(slots, 5742);
  EXPECT_EQ(cellsByDegree, (std::map<int, int>{{2, 2}, {3, 40}, {4, 46}, {5, 38}, {6, 874}}));
}

TEST(RandomSource, DrawIntWithScriptedUniforms) {
  const double justBelowOne = std::nextafter(1.0, 0.0);
  struct Case {
    int n, k;
    double u;
    int expected;
  };
  const Case cases[] = {
      {2, 0, 0.0, 0},
      {2, 0, 0.49, 0},
      {2, 0, 0.5, 1},
      {2, 0, justBelowOne, 1},
      {150, 1, 0.0, 1},
      {150, 1, 0.5, 76},
      {150, 1, justBelowOne, 150},
      {1000, 1, justBelowOne, 1000},
      {1000, 1, 0.0005, 1},
      {1000, 1, 0.001, 2},
      {40, 1, 0.974, 39},
      {40, 1, 0.976, 40},
      {25, 1, justBelowOne, 25},
      {6, 1, 0.0, 1},
      {6, 1, 0.5, 4},
      {6, 1, justBelowOne, 6},
      {9, 25, 0.0, 25},
      {9, 25, justBelowOne, 33},
      {11, 14, justBelowOne, 24},
  };
  RandomSource random;
  std::vector<double> script;
  for (const Case& c : cases) script.push_back(c.u);
  scriptDraws(random, script);
  for (const Case& c : cases) {
    EXPECT_EQ(drawInt(random, c.n, c.k), c.expected) << "drawInt(" << c.n << ", " << c.k << ") with u = " << c.u;
  }
  EXPECT_EQ(random.scriptPosition, std::size(cases));
}

TEST(RandomSource, ScriptIsHandedOutInOrderAndRunsOut) {
  RandomSource random;
  scriptDraws(random, {0.25, 0.75, 0.0});
  EXPECT_EQ(nextUniform(random), 0.25);
  EXPECT_EQ(nextUniform(random), 0.75);
  EXPECT_EQ(nextUniform(random), 0.0);
  EXPECT_ANY_THROW(nextUniform(random));
}

TEST(RandomSource, EngineDrawsStayInRange) {
  RandomSource random;
  random.seed = 12345;
  seedEngine(random);
  std::set<int> coin;
  int low = 1000;
  int high = 0;
  for (int i = 0; i < 20000; ++i) {
    const double u = nextUniform(random);
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    coin.insert(drawInt(random, 2, 0));
    const int v = drawInt(random, 150, 1);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  EXPECT_EQ(coin, (std::set<int>{0, 1}));
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 150);
}

// The draws come from blocks made ahead: across block ends, after a new
// seed in mid-block and after a script replaces the engine, each draw must be
// the one a draw straight from the engine would give.
TEST(RandomSource, BlocksMadeAheadGiveTheEnginesSequence) {
  auto uniformOf = [](std::mt19937_64& engine) { return static_cast<double>(engine() >> 11) * 0x1.0p-53; };
  RandomSource random;
  random.seed = 2026;
  seedEngine(random);
  std::mt19937_64 standard(2026);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(nextUniform(random), uniformOf(standard)) << "draw " << i;

  random.seed = 7;  // in mid-block: the numbers made ahead must go
  seedEngine(random);
  standard.seed(7);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(nextUniform(random), uniformOf(standard)) << "draw " << i << " after seeding";

  scriptDraws(random, {0.125});  // in mid-block too
  EXPECT_EQ(nextUniform(random), 0.125);
  EXPECT_ANY_THROW(nextUniform(random));
}

// A cursor keeps the place in the block in locals and hands it back when it
// ends: the draws through it and after it must be those of drawInt alone,
// across block ends and from the middle of a block, and a script that runs
// out under it must leave the source run out.
TEST(RandomSource, CursorDrawsAsDrawIntAndHandsBackItsPlace) {
  struct Case {
    int before;   // draws with drawInt first
    int through;  // then through one cursor
  };
  const Case cases[] = {{0, 0}, {0, 1}, {0, 312}, {0, 313}, {5, 307}, {5, 308}, {311, 2}, {100, 1000}};
  const int sizes[] = {1000, 40, 25, 6, 150, 2};
  for (const Case& c : cases) {
    RandomSource alone;
    RandomSource cursored;
    alone.seed = cursored.seed = 1800;
    seedEngine(alone);
    seedEngine(cursored);
    int i = 0;
    const auto next = [&sizes, &i] { return sizes[static_cast<std::size_t>(i++) % std::size(sizes)]; };
    for (int d = 0; d < c.before; ++d) {
      const int n = next();
      ASSERT_EQ(drawInt(cursored, n, 1), drawInt(alone, n, 1));
    }
    {
      DrawCursor cursor(cursored);
      for (int d = 0; d < c.through; ++d) {
        const int n = next();
        ASSERT_EQ(cursor.draw(n, 1), drawInt(alone, n, 1)) << c.before << " + " << d << " through the cursor";
      }
    }
    for (int d = 0; d < 400; ++d) {
      const int n = next();
      ASSERT_EQ(drawInt(cursored, n, 1), drawInt(alone, n, 1)) << c.before << " + " << c.through << " + " << d;
    }
  }

  RandomSource scripted;
  scriptDraws(scripted, {0.5, 0.25});
  {
    DrawCursor cursor(scripted);
    EXPECT_EQ(cursor.draw(6, 1), 4);
    EXPECT_EQ(cursor.draw(6, 1), 2);
    EXPECT_THROW(cursor.draw(6, 1), std::logic_error);
  }
  EXPECT_THROW(drawInt(scripted, 6, 1), std::logic_error) << "the run-out script stays run out";
}

TEST(RandomSource, FixedSeedReproducesTheSequence) {
  RandomSource first;
  RandomSource second;
  RandomSource other;
  first.seed = 42;
  second.seed = 42;
  other.seed = 43;
  seedEngine(first);
  seedEngine(second);
  seedEngine(other);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    const double u = nextUniform(first);
    EXPECT_EQ(u, nextUniform(second));
    differs = differs || u != nextUniform(other);
  }
  EXPECT_TRUE(differs);
}

TEST(UniverseModel, StartsZeroFilled) {
  const auto model = std::make_unique<UniverseModel>();
  for (const GridCell& cell : model->grid.cells) {
    EXPECT_EQ(cell.sector, 0);
    for (Direction d = 1; d <= 6; ++d) EXPECT_EQ(cell.warp[d], 0);
  }
  for (int s = 0; s <= kSectorCount; ++s) {
    EXPECT_EQ(model->position[s].x, 0);
    EXPECT_EQ(model->visits[s], 0);
    for (std::uint8_t byte : model->names[s]) ASSERT_EQ(byte, 0) << "sector " << s;
  }
  EXPECT_EQ(model->state.complexityBudget, 0);
}

}  // namespace
}  // namespace quorvex
