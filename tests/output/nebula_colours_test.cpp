// The nebulae's colours on the page: two nebulae that touch never share one,
// on small maps made to need many colours and on laid-out universes, and
// the palette's colours stand plainly apart.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nebulae/explode_nebulae.h"
#include "output/nebula_colours.h"
#include "output/nebula_index.h"
#include "output/universe_svg.h"
#include "support/test_support.h"
#include "universe/lay_out_universe.h"

namespace quorvex::testing {
namespace {

using NebulaOf = std::array<int, kSectorCount + 1>;

// A grid whose cell (x, y) holds sector (x - 1) * 25 + y.
UniverseGrid numberedGrid() {
  UniverseGrid grid;
  // With 25 rows the numbers run without gaps or repeats: (1, 1) holds 1, (1, 25) holds 25 and (2,
  // 1) holds 26. Each cell thus has its own entry in a NebulaOf table.
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) grid.at(x, y).sector = static_cast<std::int16_t>((x - 1) * kRows + y);
  }
  return grid;
}

// Every pair of touching nebulae that both take a colour has two colours.
void expectTouchingApart(const UniverseGrid& grid, const NebulaOf& nebula, int count, const std::vector<bool>& skip,
                         const std::string& what) {
  const std::vector<int> colour = colourNebulae(grid, nebula, count, skip);
  // The checks below index the result by nebula number, so a wrong size must stop here. ASSERT
  // leaves only this helper; the calling test goes on with its next map or seed.
  ASSERT_EQ(colour.size(), static_cast<std::size_t>(count)) << what;
  int pairs = 0;
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      // Nebula numbers count from 0 here, and a negative one means the sector belongs to none.
      const int a = nebula[static_cast<std::size_t>(grid.at(x, y).sector)];
      // All six directions are walked from each cell, so a border between two cells is met from
      // both sides and counts twice in pairs.
      for (Direction d = 1; d <= 6; ++d) {
        const auto next = neighbourOf(x, y, d);
        if (a < 0 || !next) continue;
        const int b = nebula[static_cast<std::size_t>(grid.at(next->x, next->y).sector)];
        // The sign of b is tested before skip is indexed, since -1 cast to size_t would lie far
        // outside the vector.
        if (b < 0 || b == a || skip[static_cast<std::size_t>(a)] || skip[static_cast<std::size_t>(b)]) continue;
        ++pairs;
        EXPECT_NE(colour[static_cast<std::size_t>(a)], colour[static_cast<std::size_t>(b)])
            << what << ": nebulae " << a << " and " << b << " touch at (" << x << ", " << y << ")";
      }
    }
  }
  // Without a single touching pair the loop above would pass while checking nothing, so such a map
  // fails here.
  EXPECT_GT(pairs, 0) << what;
  for (int n = 0; n < count; ++n) {
    const int c = colour[static_cast<std::size_t>(n)];
    if (skip[static_cast<std::size_t>(n)]) {
      EXPECT_EQ(c, -1) << what << ": nebula " << n << " keeps its own fill";
    } else {
      EXPECT_TRUE(c >= 0 && c < static_cast<int>(kNebulaPalette.size())) << what << ": nebula " << n;
    }
  }
}

// A map given as a rule: nebulaAt takes a cell counted from 1 and returns a nebula number from 0
// to count - 1.
struct MadeMap {
  const char* what;
  int count;
  std::function<int(int x, int y)> nebulaAt;  // -1 for none
};

TEST(NebulaColours, TouchingNebulaeNeverShareAColourOnMadeMaps) {
  // The counts follow from the rules. For the blocks of four, the last cell (40, 25) gives 39 / 2
  // * 13 + 24 / 2 = 259, hence 260 nebulae. The islands reach only 13 * 9 + 8 = 125, so the
  // numbers from 126 to 199 have no cell but still get an entry in the result.
  const std::vector<MadeMap> maps = {
      {"stripes along the rows", 25, [](int, int y) { return y - 1; }},
      {"stripes along the columns", 40, [](int x, int) { return x - 1; }},
      // Every cell a nebula of its own: each touches six others, which touch
      // each other in a ring around it.
      {"one nebula per cell", 1000, [](int x, int y) { return (x - 1) * kRows + y - 1; }},
      {"blocks of four in a checkerboard", 260, [](int x, int y) { return ((x - 1) / 2) * 13 + (y - 1) / 2; }},
      {"islands in empty space", 200, [](int x, int y) { return x % 3 == 0 || y % 3 == 0 ? -1 : (x / 3) * 9 + y / 3; }},
  };
  for (const MadeMap& map : maps) {
    const UniverseGrid grid = numberedGrid();
    NebulaOf nebula{};
    nebula.fill(-1);
    for (int x = 1; x <= kColumns; ++x) {
      for (int y = 1; y <= kRows; ++y) nebula[static_cast<std::size_t>(grid.at(x, y).sector)] = map.nebulaAt(x, y);
    }
    if (std::string(map.what) == "islands in empty space") {
      // Islands touch nothing: no pair to check, but the whole palette shows.
      const std::vector<int> colour = colourNebulae(grid, nebula, map.count, std::vector<bool>(200, false));
      // The set also holds the colours of numbers without a cell. A -1 among them would add a
      // member, just as an unused palette colour would leave one out.
      EXPECT_EQ(std::set<int>(colour.begin(), colour.end()).size(), kNebulaPalette.size());
      continue;
    }
    expectTouchingApart(grid, nebula, map.count, std::vector<bool>(static_cast<std::size_t>(map.count), false),
                        map.what);
    // Nebulae left out (the empires) take no colour and free their neighbours.
    std::vector<bool> skip(static_cast<std::size_t>(map.count), false);
    // Integer division picks the second one: of 25 stripes, 0 and 12 are left out, and the others
    // still touch.
    skip[0] = skip[static_cast<std::size_t>(map.count) / 2] = true;
    expectTouchingApart(grid, nebula, map.count, skip, std::string(map.what) + ", two left out");
  }
}

TEST(NebulaColours, TouchingNebulaeNeverShareAColourInLaidOutUniverses) {
  for (const std::uint64_t seed : {1ULL, 2026ULL, 77ULL, 123456789ULL, 0xFFFFFFFFFFFFULL}) {
    auto model = std::make_unique<UniverseModel>();
    MemoryConsole console;
    // The seed is set before the layout, which gives each round its own starting point.
    model->random.seed = seed;
    model->state.header = {500, 600, 700, 800};
    model->state.coordinateMode = -35;
    model->state.complexityBudget = 245;
    layOutUniverse(*model, console.progress);
    // No name file is set, so the names come from the built-in list.
    NebulaNameSource names;
    names.maxLength = 35;
    explodeNebulae(*model, console.progress, names);
    const NebulaOf numbers = nebulaNumbers(model->names);
    NebulaOf nebula{};
    // Entry 0 of numbers is the nebula count, not a sector, so the loop starts at 1. Taking 1 away
    // turns numbers counted from 1 into indexes from 0, and the 0 of a sector without a nebula
    // into -1.
    for (int s = 1; s <= kSectorCount; ++s)
      nebula[static_cast<std::size_t>(s)] = numbers[static_cast<std::size_t>(s)] - 1;
    expectTouchingApart(model->grid, nebula, numbers[0], std::vector<bool>(static_cast<std::size_t>(numbers[0]), false),
                        "seed " + std::to_string(seed));
  }
}

// CIE 1976 distance: about 2 is just noticed, over 15 plainly seen.
double colourDifference(const char* a, const char* b) {
  // Turns "#rrggbb" into L*, a*, b*: the gamma is undone, the linear values become XYZ relative to
  // the white point, and those give lightness and two colour axes. White has about 1 in all three
  // of xyz, so L* is 116 - 16 = 100 with a* and b* near 0.
  const auto lab = [](const char* colour) {
    unsigned rgb[3];
    EXPECT_EQ(std::sscanf(colour, "#%02x%02x%02x", &rgb[0], &rgb[1], &rgb[2]), 3) << colour;
    double linear[3];
    for (int i = 0; i < 3; ++i) {
      const double c = rgb[i] / 255.0;
      linear[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    const double xyz[3] = {(0.4124 * linear[0] + 0.3576 * linear[1] + 0.1805 * linear[2]) / 0.95047,
                           0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2],
                           (0.0193 * linear[0] + 0.1192 * linear[1] + 0.9505 * linear[2]) / 1.08883};
    double t[3];
    // Near black the cube root is replaced by a straight line; at 0 it gives 16 / 116, which makes
    // L* exactly 0.
    for (int i = 0; i < 3; ++i) t[i] = xyz[i] > 0.008856 ? std::cbrt(xyz[i]) : 7.787 * xyz[i] + 16.0 / 116;
    return std::array<double, 3>{116 * t[1] - 16, 500 * (t[0] - t[1]), 200 * (t[1] - t[2])};
  };
  const auto p = lab(a);
  const auto q = lab(b);
  return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

TEST(NebulaColours, ThePaletteStandsApartFromItselfAndTheOtherFills) {
  for (std::size_t i = 0; i < kNebulaPalette.size(); ++i) {
    // The distance is the same both ways, so starting at i + 1 tests each pair once and never a
    // colour against itself.
    for (std::size_t j = i + 1; j < kNebulaPalette.size(); ++j) {
      EXPECT_GT(colourDifference(kNebulaPalette[i], kNebulaPalette[j]), 15) << kNebulaPalette[i] << kNebulaPalette[j];
    }
    for (const char* other : {kFederationFill, kFerrengiFill, kEmptyFill}) {
      EXPECT_GT(colourDifference(kNebulaPalette[i], other), 15) << kNebulaPalette[i] << " against " << other;
    }
  }
}

}  // namespace
}  // namespace quorvex::testing
