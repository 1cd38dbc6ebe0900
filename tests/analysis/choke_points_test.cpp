// Choke points against the plain definition: take each sector or link away
// in turn and count who can no longer be reached from sector 1. Over laid-out
// universes of every size, random mazes with one-way warps, and mazes drawn
// by hand where the answer is known.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "analysis/choke_points.h"
#include "analysis/universe_check.h"
#include "analysis/warp_route.h"
#include "console/progress.h"
#include "errors/run_failure.h"
#include "support/test_support.h"
#include "universe/lay_out_universe.h"

namespace quorvex::testing {
namespace {

// Sectors reachable from sector 1 without passing `lostSector` or the link
// between `lostLow` and `lostHigh`.
int reachableWithout(const SectorWarpTable& warps, int lostSector, int lostLow = 0, int lostHigh = 0) {
  std::vector<char> seen(kSectorCount + 1, 0);
  std::vector<int> queue{1};
  seen[1] = 1;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const int s = queue[head];
    for (Direction d = 1; d <= 6; ++d) {
      const int t = warps[static_cast<std::size_t>(s)][d];
      if (!isSectorNumber(t) || t == lostSector || seen[static_cast<std::size_t>(t)] != 0) continue;
      if (std::min(s, t) == lostLow && std::max(s, t) == lostHigh) continue;
      seen[static_cast<std::size_t>(t)] = 1;
      queue.push_back(t);
    }
  }
  return static_cast<int>(queue.size());
}

// The choke points found by taking everything away in turn.
ChokePoints bruteForce(const SectorWarpTable& warps) {
  ChokePoints points;
  const int all = reachableWithout(warps, 0);
  for (int s = 2; s <= kSectorCount; ++s) {
    // A sector not reached at all cuts nothing off; one reached loses itself.
    const int without = reachableWithout(warps, s);
    if (without == all) continue;
    const int cut = all - without - 1;
    if (cut > 0) points.sectors.push_back({s, cut});
  }
  std::set<std::pair<int, int>> links;
  for (int s = 1; s <= kSectorCount; ++s) {
    for (Direction d = 1; d <= 6; ++d) {
      const int t = warps[static_cast<std::size_t>(s)][d];
      if (isSectorNumber(t) && t != s) links.insert({std::min(s, t), std::max(s, t)});
    }
  }
  for (const auto& [low, high] : links) {
    const int cut = all - reachableWithout(warps, 0, low, high);
    if (cut > 0) points.warps.push_back({low, high, cut});
  }
  for (const ChokeSector& c : points.sectors) points.largestCut = std::max(points.largestCut, c.cut);
  for (const ChokeWarp& c : points.warps) points.largestCut = std::max(points.largestCut, c.cut);
  return points;
}

void expectSame(const ChokePoints& found, const ChokePoints& expected) {
  ASSERT_EQ(found.sectors.size(), expected.sectors.size());
  for (std::size_t i = 0; i < found.sectors.size(); ++i) {
    EXPECT_EQ(found.sectors[i].sector, expected.sectors[i].sector);
    EXPECT_EQ(found.sectors[i].cut, expected.sectors[i].cut) << "sector " << found.sectors[i].sector;
  }
  ASSERT_EQ(found.warps.size(), expected.warps.size());
  for (std::size_t i = 0; i < found.warps.size(); ++i) {
    EXPECT_EQ(found.warps[i].low, expected.warps[i].low);
    EXPECT_EQ(found.warps[i].high, expected.warps[i].high);
    EXPECT_EQ(found.warps[i].cut, expected.warps[i].cut) << found.warps[i].low << " - " << found.warps[i].high;
  }
  EXPECT_EQ(found.largestCut, expected.largestCut);
}

// The warps of the universe laid out from `seed`, or nothing when its maze
// gave up.
std::optional<SectorWarpTable> layOut(UniverseModel& model, std::uint64_t seed, int factor) {
  model.grid = UniverseGrid{};
  model.position = SectorPosition{};
  model.visits = VisitCountTable{};
  model.state = RunState{};
  model.state.header = {500, 600, 700, 800};
  model.state.complexityBudget = static_cast<std::int16_t>(factor - 5);
  model.random.seed = seed;
  QuietProgress quiet;
  try {
    layOutUniverse(model, quiet);
  } catch (const RunAbandoned&) {
    return std::nullopt;
  }
  return warpTableOf(model);
}

void link(SectorWarpTable& warps, int a, int b) {
  auto& from = warps[static_cast<std::size_t>(a)];
  *std::find(from.begin() + 1, from.end(), 0) = b;
  auto& to = warps[static_cast<std::size_t>(b)];
  *std::find(to.begin() + 1, to.end(), 0) = a;
}

TEST(ChokePoints, MatchTakingEachSectorAndWarpAwayOnLaidOutUniverses) {
  auto model = std::make_unique<UniverseModel>();
  // Few warps closed (a tree-like maze, many choke points) to many.
  const int factors[] = {5, 40, 300, 1000, 1800};
  int checked = 0;
  int withChokes = 0;
  // Taking each away costs two thousand searches a universe: fewer under a
  // sanitizer, which makes each one slow.
  const int universes = underSanitizer() ? 20 : 60;
  for (std::uint64_t seed = 1; checked < universes; ++seed) {
    const auto warps = layOut(*model, seed, factors[seed % 5]);
    if (!warps) continue;
    const ChokePoints found = findChokePoints(*warps);
    expectSame(found, bruteForce(*warps));
    withChokes += found.count() > 0 ? 1 : 0;
    ++checked;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(withChokes, 10);  // the comparison saw real choke points
}

TEST(ChokePoints, MatchTakingEachSectorAndWarpAwayOnRandomMazes) {
  // Small random graphs among the first sectors: every other one with some
  // warps one way only and some slots naming no sector, the others with
  // every warp both ways (the program's own universes are all of that kind,
  // and such graphs are searched another way). Hundreds of shapes, quickly.
  std::mt19937 random(22);
  for (int round = 0; round < 400; ++round) {
    const bool twoWay = round % 2 == 0;
    SectorWarpTable warps{};
    const int size = 2 + static_cast<int>(random() % 40);
    const int links = static_cast<int>(random() % (2 * size));
    for (int i = 0; i < links; ++i) {
      const int a = 1 + static_cast<int>(random() % size);
      const int b = 1 + static_cast<int>(random() % size);
      if (twoWay) {
        if (a != b && std::count(warps[a].begin(), warps[a].end(), 0) > 1 &&
            std::count(warps[b].begin(), warps[b].end(), 0) > 1) {
          link(warps, a, b);  // twice between two sectors is still one link
        }
        continue;
      }
      auto& slots = warps[static_cast<std::size_t>(a)];
      const auto d = static_cast<std::size_t>(1 + random() % 6);
      slots[d] = random() % 17 == 0 ? 2000 : b;  // also warps to itself and out of range
      if (random() % 4 != 0) warps[static_cast<std::size_t>(b)][1 + random() % 6] = a;
    }
    expectSame(findChokePoints(warps), bruteForce(warps));
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "round " << round;
      break;
    }
  }
}

TEST(ChokePoints, HandMadeMazes) {
  // 1 - 2 - 3 - 4 in a line, 4 - 5 and 4 - 6 hanging off: every inner sector
  // and every link is a choke point.
  SectorWarpTable line{};
  link(line, 1, 2);
  link(line, 2, 3);
  link(line, 3, 4);
  link(line, 4, 5);
  link(line, 4, 6);
  ChokePoints found = findChokePoints(line);
  ASSERT_EQ(found.sectors.size(), 3u);
  EXPECT_EQ(found.sectors[0].sector, 2);
  EXPECT_EQ(found.sectors[0].cut, 4);
  EXPECT_EQ(found.sectors[2].sector, 4);
  EXPECT_EQ(found.sectors[2].cut, 2);
  ASSERT_EQ(found.warps.size(), 5u);
  EXPECT_EQ(found.warps[0].cut, 5);  // 1 - 2
  EXPECT_EQ(found.warps[4].cut, 1);  // 4 - 6
  EXPECT_EQ(found.largestCut, 5);

  // A ring 1..6 has none; a seventh sector hung on 4 makes 4 and its link one.
  SectorWarpTable ring{};
  for (int s = 1; s <= 6; ++s) link(ring, s, s % 6 + 1);
  EXPECT_EQ(findChokePoints(ring).count(), 0);
  link(ring, 4, 7);
  found = findChokePoints(ring);
  ASSERT_EQ(found.sectors.size(), 1u);
  EXPECT_EQ(found.sectors[0].sector, 4);
  ASSERT_EQ(found.warps.size(), 1u);
  EXPECT_EQ(found.warps[0].low, 4);
  EXPECT_EQ(found.warps[0].high, 7);

  // One way only: 1 -> 2 -> 3 -> 1 is a ring one can only go round one way,
  // so 2 is on every way to 3, and each link is the only way on.
  SectorWarpTable oneWay{};
  oneWay[1][1] = 2;
  oneWay[2][1] = 3;
  oneWay[3][1] = 1;
  found = findChokePoints(oneWay);
  ASSERT_EQ(found.sectors.size(), 1u);
  EXPECT_EQ(found.sectors[0].sector, 2);
  EXPECT_EQ(found.sectors[0].cut, 1);
  EXPECT_EQ(found.warps.size(), 2u);

  // Sectors that sector 1 cannot reach are cut off by nothing.
  SectorWarpTable apart{};
  link(apart, 1, 2);
  link(apart, 5, 6);
  link(apart, 6, 7);
  found = findChokePoints(apart);
  EXPECT_EQ(found.sectors.size(), 0u);
  ASSERT_EQ(found.warps.size(), 1u);
  EXPECT_EQ(found.warps[0].cut, 1);
}

// A breadth-first search of its own: the distance of every sector from `from`.
std::vector<int> distancesFrom(const SectorWarpTable& warps, int from) {
  std::vector<int> distance(kSectorCount + 1, -1);
  std::vector<int> queue{from};
  distance[static_cast<std::size_t>(from)] = 0;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    for (Direction d = 1; d <= 6; ++d) {
      const int t = warps[static_cast<std::size_t>(queue[head])][d];
      if (t == 0 || distance[static_cast<std::size_t>(t)] >= 0) continue;
      distance[static_cast<std::size_t>(t)] = distance[static_cast<std::size_t>(queue[head])] + 1;
      queue.push_back(t);
    }
  }
  return distance;
}

TEST(ShortestRoute, IsAsShortAsAnyAndFollowsWarps) {
  auto model = std::make_unique<UniverseModel>();
  std::mt19937 random(7);
  int routes = 0;
  int missing = 0;
  for (std::uint64_t seed = 100; routes < 2000; ++seed) {
    const auto warps = layOut(*model, seed, seed % 2 == 0 ? 8 : 900);
    if (!warps) continue;
    for (int i = 0; i < 200; ++i) {
      const int from = 1 + static_cast<int>(random() % kSectorCount);
      const int to = 1 + static_cast<int>(random() % kSectorCount);
      const std::vector<int> distance = distancesFrom(*warps, from);
      const auto route = shortestRoute(*warps, from, to);
      ++routes;
      if (distance[static_cast<std::size_t>(to)] < 0) {
        EXPECT_FALSE(route) << from << " to " << to;
        ++missing;
        continue;
      }
      ASSERT_TRUE(route) << from << " to " << to;
      ASSERT_EQ(static_cast<int>(route->size()) - 1, distance[static_cast<std::size_t>(to)]);
      EXPECT_EQ(route->front(), from);
      EXPECT_EQ(route->back(), to);
      for (std::size_t k = 1; k < route->size(); ++k) {
        const auto& slots = (*warps)[static_cast<std::size_t>((*route)[k - 1])];
        EXPECT_NE(std::find(slots.begin() + 1, slots.end(), (*route)[k]), slots.end());
      }
    }
  }
  // A hand-made maze with a sector nobody reaches.
  SectorWarpTable apart{};
  link(apart, 1, 2);
  link(apart, 2, 3);
  EXPECT_EQ(formatRoute(*shortestRoute(apart, 1, 3)), "1 > 2 > 3: 2 warps\n");
  EXPECT_EQ(formatRoute(*shortestRoute(apart, 2, 3)), "2 > 3: 1 warp\n");
  EXPECT_EQ(formatRoute(*shortestRoute(apart, 9, 9)), "9: 0 warps\n");
  EXPECT_FALSE(shortestRoute(apart, 1, 9));
}

}  // namespace
}  // namespace quorvex::testing
