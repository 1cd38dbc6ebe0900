// --check: a freshly written universe is sound and its figures add up; each
// kind of damage to a copy is reported, with exit status 1, and nothing is
// changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "analysis/universe_check.h"
#include "app/run_sequence.h"
#include "app/universe_search.h"
#include "gamefile/game_data_file.h"
#include "gamefile/name_record.h"
#include "output/check_report.h"
#include "output/universe_map.h"
#include "platform/console_device.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

struct Universe {
  std::string data;
  std::string map;
  int achieved = 0;
};

// A complete run on the sample file; the achieved factor from the console.
Universe writeUniverse(std::uint64_t seed, int factor, std::int16_t coordinates) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  MemoryConsole console;
  PosixFileSystem fs;
  RunOptions options;
  options.seed = seed;
  options.complexity = factor;
  options.coordinates = coordinates;
  EXPECT_EQ(runQuorvex(console, fs, options), 0) << console.output();
  const std::string& shown = console.output();
  const std::size_t at = shown.find("Achieved complexity factor: ");
  return {readFileBytes(dir.file("obdata.dat")), readFileBytes(dir.file("UNIVERSE.MAP")),
          at == std::string::npos ? -1 : std::stoi(shown.substr(at + 28))};
}

const Universe& freshUniverse() {
  static const Universe universe = writeUniverse(2024, 900, kCoordinatesBefore);
  return universe;
}

std::size_t warpAt(int s, int d) {
  return kWarpOffset + kSectorStride * static_cast<std::size_t>(s - 1) + 2 * static_cast<std::size_t>(d - 1);
}
int warpOf(const std::string& data, int s, int d) {
  const auto low = static_cast<unsigned char>(data[warpAt(s, d)]);
  const auto high = static_cast<unsigned char>(data[warpAt(s, d) + 1]);
  return static_cast<std::int16_t>(low | (high << 8));
}
void setWarp(std::string& data, int s, int d, int value) {
  data[warpAt(s, d)] = static_cast<char>(value & 0xff);
  data[warpAt(s, d) + 1] = static_cast<char>((value >> 8) & 0xff);
}
// The first direction in which sector s has a warp.
int firstWarp(const std::string& data, int s) {
  for (int d = 1; d <= 6; ++d) {
    if (warpOf(data, s, d) != 0) return d;
  }
  return 0;
}

const CheckFault* findFault(const UniverseCheck& check, const std::string& kind) {
  for (const CheckFault& fault : check.faults) {
    if (fault.kind == kind) return &fault;
  }
  return nullptr;
}

TEST(UniverseCheck, FreshUniverseIsSoundAndItsFiguresAddUp) {
  const Universe& universe = freshUniverse();
  const UniverseCheck check = checkUniverse(universe.data, &universe.map, renderUniverseMap);
  ASSERT_TRUE(check.sound()) << formatCheckReport(check);
  EXPECT_TRUE(check.figuresValid);
  EXPECT_TRUE(check.mapChecked);
  // Every warp closed is one of the five corner warps or counted in the
  // achieved factor (factor - 5 random closures, less the reopened ones).
  EXPECT_EQ(check.twoWayWarps, 2871 - universe.achieved);
  EXPECT_EQ(check.oneWayWarps + check.nonNeighbourWarps + check.sectorsWithoutWarp + check.unreachableSectors, 0);
  // The Ferrengi corner is a corridor ending in a dead end.
  EXPECT_GE(check.deadEnds, 1);
  EXPECT_GE(check.farthestDistance, 4);
  EXPECT_GT(check.meanDistance, 1.0);
  EXPECT_LT(check.meanDistance, check.farthestDistance);
  EXPECT_GE(check.namedSectors, 11 + 58);
  EXPECT_GT(check.distinctNebulaNames, 50);
  EXPECT_LE(check.distinctNebulaNames, 58);
  EXPECT_NE(formatCheckReport(check).find("The universe is sound."), std::string::npos);

  // Without the map the same figures, the geometry left unchecked.
  const UniverseCheck dataOnly = checkUniverse(universe.data, nullptr, renderUniverseMap);
  EXPECT_TRUE(dataOnly.sound());
  EXPECT_FALSE(dataOnly.mapChecked);
  EXPECT_EQ(dataOnly.twoWayWarps, check.twoWayWarps);
  EXPECT_EQ(dataOnly.farthestSector, check.farthestSector);
  EXPECT_NE(formatCheckReport(dataOnly).find("not checked"), std::string::npos);
}

// A data file whose sectors 1 - 2 - ... - last form a chain, joined both
// ways; the sectors after `last` have no warp at all, and no sector is named.
std::string chainFile(int last) {
  std::string file = sampleUniverse();
  for (int s = 1; s <= kSectorCount; ++s) {
    for (int d = 1; d <= 6; ++d) setWarp(file, s, d, 0);
    file[kNameOffset + kSectorStride * static_cast<std::size_t>(s - 1)] = 0;
    if (s > 1 && s <= last) setWarp(file, s, 1, s - 1);
    if (s < last) setWarp(file, s, 4, s + 1);
  }
  return file;
}

TEST(UniverseCheck, FiguresOfAChainOfSectors) {
  // 1 - 2 - ... - 1000 both ways, and a branch 1 -> 3 without a way back;
  // sector 999 named twice with one nebula, 998 with another.
  std::string file = chainFile(kSectorCount);
  setWarp(file, 1, 2, 3);
  const auto name = [&](int s, const std::string& text) {
    NebulaName record{};
    writeNebulaName(record, std::string(1, static_cast<char>(text.size())) + text);
    std::copy(record.begin(), record.end(),
              file.begin() + static_cast<std::ptrdiff_t>(kNameOffset + kSectorStride * (s - 1)));
  };
  name(999, "(A01) Vesta");
  name(1000, "(B02) Vesta");
  name(998, "Ceres (C03)");
  name(1, "The Federation");

  const UniverseCheck check = checkUniverse(file, nullptr, renderUniverseMap);
  EXPECT_EQ(check.twoWayWarps, 999);
  EXPECT_EQ(check.oneWayWarps, 1);
  EXPECT_EQ(check.deadEnds, 1);  // sector 1000; sector 1 has two warps
  EXPECT_EQ(check.unreachableSectors, 0);
  EXPECT_EQ(check.farthestSector, 1000);
  EXPECT_EQ(check.farthestDistance, 998);  // the branch saves one warp
  // Distances 1, 1 (sector 3), 2, ..., 998: (1 + 1 + 2 + ... + 998) / 999.
  EXPECT_DOUBLE_EQ(check.meanDistance, (1.0 + 998.0 * 999.0 / 2.0) / 999.0);
  EXPECT_EQ(check.namedSectors, 4);
  EXPECT_EQ(check.distinctNebulaNames, 2);
  const CheckFault* oneWay = findFault(check, "one-way warps");
  ASSERT_NE(oneWay, nullptr);
  EXPECT_EQ(oneWay->examples, std::vector<std::string>{"1 -> 3"});
}

// The value of a figure line of the --check report, "" when it is missing.
std::string figureShown(const std::string& report, const std::string& label) {
  const std::size_t at = report.find("\n  " + label + " ");
  if (at == std::string::npos) return {};
  const std::size_t value = report.find_first_not_of(' ', at + 3 + label.size());
  return report.substr(value, report.find('\n', value) - value);
}

TEST(UniverseCheck, ASectorWithNoWarpAtAllIsCutOffButNoDeadEnd) {
  // 1 - ... - 999, and sector 1000 with no warp, nor any warp to it. The two
  // ends of the chain are the only dead ends: a dead end has exactly one warp.
  const std::string file = chainFile(kSectorCount - 1);
  const UniverseCheck check = checkUniverse(file, nullptr, renderUniverseMap);
  EXPECT_EQ(check.twoWayWarps, 998);
  EXPECT_EQ(check.oneWayWarps, 0);
  EXPECT_EQ(check.sectorsWithoutWarp, 1);
  EXPECT_EQ(check.unreachableSectors, 1);
  EXPECT_EQ(check.deadEnds, 2);
  EXPECT_EQ(check.farthestSector, 999);
  EXPECT_EQ(check.farthestDistance, 998);
  for (const char* kind : {"sectors without a warp", "sectors unreachable from sector 1"}) {
    const CheckFault* fault = findFault(check, kind);
    ASSERT_NE(fault, nullptr) << kind << "\n" << formatCheckReport(check);
    EXPECT_EQ(fault->count, 1) << kind;
    EXPECT_EQ(fault->examples, std::vector<std::string>{"1000"}) << kind;
  }
  EXPECT_EQ(findFault(check, "one-way warps"), nullptr);

  // The same through --check.
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), file);
  const ProcessResult run = runQuorvexBinary(dir.path(), "", {"--check"});
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_EQ(figureShown(run.output, "sectors without a warp"), "1") << run.output;
  EXPECT_EQ(figureShown(run.output, "sectors unreachable from sector 1"), "1") << run.output;
  EXPECT_EQ(figureShown(run.output, "dead ends"), "2") << run.output;
  EXPECT_NE(run.output.find("1 sectors without a warp: 1000"), std::string::npos) << run.output;
}

TEST(UniverseCheck, NebulaCountIgnoresWhereTheCoordinatesStand) {
  // The same seed lays out the same universe with the same nebulae whatever
  // the coordinates; only the record texts differ.
  const UniverseCheck before = checkUniverse(freshUniverse().data, nullptr, renderUniverseMap);
  const Universe after = writeUniverse(2024, 900, kCoordinatesAfter);
  const Universe plain = writeUniverse(2024, 900, kNoCoordinates);
  EXPECT_NE(after.data, freshUniverse().data);
  EXPECT_EQ(checkUniverse(after.data, nullptr, renderUniverseMap).distinctNebulaNames, before.distinctNebulaNames);
  EXPECT_EQ(checkUniverse(plain.data, nullptr, renderUniverseMap).distinctNebulaNames, before.distinctNebulaNames);
  EXPECT_EQ(checkUniverse(plain.data, nullptr, renderUniverseMap).namedSectors, before.namedSectors);
}

TEST(UniverseCheck, NebulaNameOfStripsOnlyCoordinates) {
  const struct {
    std::string text;
    std::string nebula;
  } cases[] = {
      {"(B07) Crab Nebula", "Crab Nebula"}, {"Crab Nebula (Y40)", "Crab Nebula"},
      {"Crab Nebula", "Crab Nebula"},       {"(A01) ", ""},
      {"(Z01) Crab", "(Z01) Crab"},         {"Crab(B07)", "Crab(B07)"},
      {"(b07) Crab", "(b07) Crab"},
  };
  for (const auto& c : cases) {
    NebulaName record{};
    writeNebulaName(record, std::string(1, static_cast<char>(c.text.size())) + c.text);
    EXPECT_EQ(nebulaNameOf(record), c.nebula) << c.text;
  }
}

struct Damage {
  const char* name;
  std::function<void(std::string& data, std::string& map)> apply;
  const char* fault;    // the kind that must be reported
  const char* example;  // a text one of its examples holds
};

TEST(UniverseCheck, EachDamageIsReported) {
  const std::string& data = freshUniverse().data;
  const int d1 = firstWarp(data, 1);
  const int neighbour = warpOf(data, 1, d1);
  const Damage damages[] = {
      {"one-way warp",
       [&](std::string& file, std::string&) {
         for (int d = 1; d <= 6; ++d) {
           if (warpOf(file, neighbour, d) == 1) setWarp(file, neighbour, d, 0);
         }
       },
       "one-way warps", ""},
      {"sector cut off",
       [&](std::string& file, std::string&) {
         // Sector 500 is the Ferrengi sector at the end of its corridor.
         const int d = firstWarp(file, 500);
         const int other = warpOf(file, 500, d);
         setWarp(file, 500, d, 0);
         for (int e = 1; e <= 6; ++e) {
           if (warpOf(file, other, e) == 500) setWarp(file, other, e, 0);
         }
       },
       "sectors unreachable from sector 1", "500"},
      {"warp to sector 1001", [&](std::string& file, std::string&) { setWarp(file, 1, d1, 1001); },
       "warps to no sector 1..1000", "1 -> 1001"},
      {"negative warp", [&](std::string& file, std::string&) { setWarp(file, 7, firstWarp(file, 7), -3); },
       "warps to no sector 1..1000", "7 -> -3"},
      {"truncated file", [](std::string& file, std::string&) { file.resize(kUniverseFileSize - 1); },
       "truncated data file", "145121"},
      {"header sector 0", [](std::string& file, std::string&) { file[kHeaderOffset] = file[kHeaderOffset + 1] = 0; },
       "header fields that are no sector number", "the Ferrengi sector (offset 88) is 0"},
      {"name record too long",
       [](std::string& file, std::string&) { file[kNameOffset + kSectorStride * 41] = static_cast<char>(42); },
       "name records longer than 41 characters", "42"},
      {"warp to a far sector, both ways",
       [&](std::string& file, std::string&) {
         // Sector 1 (Federation space, the grid's middle) and the Ferrengi
         // sector in the corner: never neighbours.
         setWarp(file, 1, d1, 500);
         for (int d = 1; d <= 6; ++d) {
           if (warpOf(file, 500, d) == 0) {
             setWarp(file, 500, d, 1);
             break;
           }
         }
       },
       "warps that do not join grid neighbours", "1 -> 500"},
      {"map with two labels swapped",
       [](std::string&, std::string& map) {
         // Line 3 holds column 1: the labels of rows A and B.
         const std::size_t line = map.find("\r\n", map.find("\r\n") + 2) + 2;
         for (std::size_t i = 0; i < 3; ++i) std::swap(map[line + 3 + i], map[line + 7 + i]);
       },
       "warps that do not join grid neighbours", ""},
      {"map with a wall opened",
       [](std::string&, std::string& map) {
         const std::size_t line = map.find("\r\n", map.find("\r\n") + 2) + 2;
         map[line + 2] = ' ';  // the always-closed wall left of row A
       },
       "UNIVERSE.MAP walls that differ from the warps of obdata.dat", "line 3, position 2"},
      {"map cut short", [](std::string&, std::string& map) { map.resize(map.size() / 2); },
       "UNIVERSE.MAP is not a map of the universe", ""},
  };
  for (const Damage& damage : damages) {
    std::string file = data;
    std::string map = freshUniverse().map;
    damage.apply(file, map);
    const UniverseCheck check = checkUniverse(file, &map, renderUniverseMap);
    EXPECT_FALSE(check.sound()) << damage.name;
    const CheckFault* fault = findFault(check, damage.fault);
    ASSERT_NE(fault, nullptr) << damage.name << "\n" << formatCheckReport(check);
    EXPECT_GE(fault->count, 1);
    bool shown = false;
    for (const std::string& example : fault->examples)
      shown = shown || example.find(damage.example) != std::string::npos;
    EXPECT_TRUE(shown) << damage.name << "\n" << formatCheckReport(check);
    EXPECT_NE(formatCheckReport(check).find(damage.fault), std::string::npos) << damage.name;
  }
}

// Links both ways between sectors, for hand-made warp tables.
void linkSectors(SectorWarpTable& warps, int a, int b) {
  auto& from = warps[static_cast<std::size_t>(a)];
  *std::find(from.begin() + 1, from.end(), 0) = b;
  auto& to = warps[static_cast<std::size_t>(b)];
  *std::find(to.begin() + 1, to.end(), 0) = a;
}

// The choke point the check names for the largest cut is the first of the
// largest: the lowest sector, else the lowest warp, sectors before warps.
TEST(UniverseCheck, LargestCutNamesTheFirstOfTheLargest) {
  const struct {
    const char* label;
    std::vector<std::pair<int, int>> links;
    int largestCut;
    const char* by;
  } cases[] = {
      // Sectors 2 and 3 each join a triangle to a triangle on sector 1: each
      // cuts two sectors off, and no warp cuts any.
      {"two sectors tie", {{1, 2}, {2, 3}, {3, 1}, {2, 4}, {4, 5}, {5, 2}, {3, 6}, {6, 7}, {7, 3}}, 2, "sector 2"},
      {"two sectors tie, the higher found first",
       {{1, 900}, {900, 40}, {40, 1}, {900, 901}, {901, 902}, {902, 900}, {40, 41}, {41, 42}, {42, 40}},
       2,
       "sector 40"},
      {"three sectors tie",
       {{1, 2},
        {2, 3},
        {3, 1},
        {2, 4},
        {4, 5},
        {5, 2},
        {3, 6},
        {6, 7},
        {7, 3},
        {1, 8},
        {8, 9},
        {9, 1},
        {8, 10},
        {10, 11},
        {11, 8}},
       2,
       "sector 2"},
      // Sector 2 cuts two off; so does the warp 1 - 6 of a chain 1 - 6 - 7.
      {"a sector and a warp tie", {{1, 2}, {2, 3}, {3, 1}, {2, 4}, {4, 5}, {5, 2}, {1, 6}, {6, 7}}, 2, "sector 2"},
      {"two warps tie", {{1, 3}, {1, 2}}, 1, "warp 1 - 2"},
      {"the larger cut wins over the first", {{1, 2}, {1, 3}, {3, 4}}, 2, "warp 1 - 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SectorWarpTable warps{};
    for (const auto& [a, b] : c.links) linkSectors(warps, a, b);
    const UniverseCheck check = checkWarps(warps, true);
    EXPECT_EQ(check.largestCut, c.largestCut);
    EXPECT_EQ(check.largestCutBy, c.by);
    EXPECT_NE(formatCheckReport(check).find("largest cut                         " + std::to_string(c.largestCut) +
                                            " sectors, by " + c.by + "\n"),
              std::string::npos)
        << formatCheckReport(check);
  }
}

// The reader every output of the files takes its warps from: a field the
// check counts as damage is named in the check's own words, the first found,
// and never reaches the table; a sound file is taken as it is.
TEST(WarpReader, NamesTheFirstDamageAsTheCheckDoesAndLeavesItOut) {
  const std::string& data = freshUniverse().data;
  const int d1 = firstWarp(data, 1);
  const int d9 = firstWarp(data, 9);
  const int neighbour = warpOf(data, 1, d1);
  const struct {
    const char* name;
    std::function<void(std::string&)> apply;
    const char* damage;  // nullptr for none
  } cases[] = {
      {"sound", [](std::string&) {}, nullptr},
      {"32767", [&](std::string& f) { setWarp(f, 1, d1, 32767); }, "warps to no sector 1..1000: 1 -> 32767"},
      {"-1", [&](std::string& f) { setWarp(f, 1, d1, -1); }, "warps to no sector 1..1000: 1 -> -1"},
      {"1001", [&](std::string& f) { setWarp(f, 1, d1, 1001); }, "warps to no sector 1..1000: 1 -> 1001"},
      {"-32768", [&](std::string& f) { setWarp(f, 1, d1, -32768); }, "warps to no sector 1..1000: 1 -> -32768"},
      {"itself", [&](std::string& f) { setWarp(f, 9, d9, 9); }, "warps from a sector to itself: 9"},
      {"twice", [&](std::string& f) { setWarp(f, 1, d1 % 6 + 1, neighbour); },
       "sectors with two warps to one sector: 1 -> "},
      {"header first",
       [&](std::string& f) {
         setWarp(f, 1, d1, 1001);
         f[kHeaderOffset] = f[kHeaderOffset + 1] = 0;
       },
       "header fields that are no sector number: the Ferrengi sector (offset 88) is 0"},
      {"first of two",
       [&](std::string& f) {
         setWarp(f, 900, 1, 2000);
         setWarp(f, 9, d9, 1001);
       },
       "warps to no sector 1..1000: 9 -> 1001"},
  };
  for (const auto& c : cases) {
    std::string file = data;
    c.apply(file);
    const CheckedWarps read = readWarpTable(file);
    if (c.damage == nullptr) {
      EXPECT_FALSE(read.damage) << c.name << ": " << *read.damage;
    } else {
      ASSERT_TRUE(read.damage) << c.name;
      EXPECT_EQ(read.damage->rfind(c.damage, 0), 0U) << c.name << ": " << *read.damage;
      // The check lists it under the same words.
      EXPECT_NE(formatCheckReport(checkUniverse(file, nullptr, renderUniverseMap))
                    .find(read.damage->substr(0, read.damage->find(':'))),
                std::string::npos)
          << c.name;
    }
    for (int s = 1; s <= kSectorCount; ++s) {
      for (Direction d = 1; d <= 6; ++d) {
        const int t = read.warps[static_cast<std::size_t>(s)][d];
        ASSERT_TRUE(t == 0 || (isSectorNumber(t) && t != s)) << c.name << ": " << s << " -> " << t;
        if (c.damage == nullptr) {
          ASSERT_EQ(t, warpOf(file, s, d)) << c.name;
        }
      }
    }
  }
}

TEST(UniverseCheck, ManyFaultsOfOneKindKeepTheirCountButFewExamples) {
  std::string file = freshUniverse().data;
  for (int s = 1; s <= kSectorCount; ++s) setWarp(file, s, 1, 2000);
  const UniverseCheck check = checkUniverse(file, nullptr, renderUniverseMap);
  const CheckFault* fault = findFault(check, "warps to no sector 1..1000");
  ASSERT_NE(fault, nullptr);
  EXPECT_EQ(fault->count, 1000);
  EXPECT_EQ(fault->examples.size(), kFaultExamples);
  EXPECT_NE(formatCheckReport(check).find("1000 warps to no sector 1..1000: 1 -> 2000"), std::string::npos);
}

// The report ends a fault's examples with ", ..." only when it has more
// faults than the examples shown: a full list of exactly kFaultExamples
// is not cut short.
TEST(CheckReport, ElidesExamplesOnlyWhenThereAreMoreFaultsThanShown) {
  const struct {
    int count;
    std::size_t shown;
    const char* line;
  } cases[] = {
      {1, 1, "  1 one-way warps: e0\n"},
      {3, 3, "  3 one-way warps: e0, e1, e2\n"},
      {static_cast<int>(kFaultExamples), kFaultExamples, "  8 one-way warps: e0, e1, e2, e3, e4, e5, e6, e7\n"},
      {static_cast<int>(kFaultExamples) + 1, kFaultExamples,
       "  9 one-way warps: e0, e1, e2, e3, e4, e5, e6, e7, ...\n"},
      {1000, kFaultExamples, "  1000 one-way warps: e0, e1, e2, e3, e4, e5, e6, e7, ...\n"},
  };
  for (const auto& c : cases) {
    UniverseCheck check;
    CheckFault fault{"one-way warps", c.count, {}};
    for (std::size_t i = 0; i < c.shown; ++i) fault.examples.push_back("e" + std::to_string(i));
    check.faults.push_back(fault);
    EXPECT_EQ(formatCheckReport(check), std::string("Checked obdata.dat\nFaults found:\n") + c.line) << c.count;
  }
}

std::map<std::string, std::string> snapshot(const ScratchDirectory& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.entries()) files[name] = readFileBytes(dir.file(name));
  return files;
}

TEST(UniverseCheckBinary, ExitStatusTellsSoundFromDamagedAndNothingChanges) {
  const struct {
    const char* name;
    std::function<void(std::string&)> damage;
    bool withMap;
    int status;
    const char* shown;
  } cases[] = {
      {"fresh", [](std::string&) {}, true, 0, "The universe is sound."},
      {"fresh, no map", [](std::string&) {}, false, 0, "not checked (no UNIVERSE.MAP)"},
      {"one-way", [](std::string& f) { setWarp(f, 1, firstWarp(f, 1), 0); }, true, 1, "1 one-way warps"},
      {"truncated", [](std::string& f) { f.resize(100000); }, true, 1, "truncated data file"},
  };
  for (const auto& c : cases) {
    ScratchDirectory dir;
    std::string data = freshUniverse().data;
    c.damage(data);
    writeFileBytes(dir.file("obdata.dat"), data);
    if (c.withMap) writeFileBytes(dir.file("UNIVERSE.MAP"), freshUniverse().map);
    const auto before = snapshot(dir);
    const ProcessResult run = runQuorvexBinary(dir.path(), "", {"--check"});
    EXPECT_EQ(run.exitStatus, c.status) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find(c.shown), std::string::npos) << c.name << "\n" << run.output;
    EXPECT_EQ(snapshot(dir), before) << c.name;
  }
}

TEST(UniverseCheckBinary, MissingDataFileIsAFaultAndIsNotCreated) {
  ScratchDirectory dir;
  const ProcessResult run = runQuorvexBinary(dir.path(), "", {"--check"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find("obdata.dat: No such file or directory"), std::string::npos) << run.output;
  EXPECT_TRUE(dir.entries().empty());
}

// The search scores candidates from the model's warps without a file image;
// its figures must be those --check finds in the file written from the model,
// faults included.
TEST(CheckWarps, GivesTheFiguresOfTheFileWrittenFromTheModel) {
  auto model = std::make_unique<UniverseModel>();
  SearchSettings settings;
  settings.factor = 1200;
  settings.header = {500, 600, 700, 800};
  ASSERT_TRUE(scoreCandidate(*model, settings, 31337).has_value());
  for (const bool damaged : {false, true}) {
    if (damaged) {  // one warp left one-way
      auto& warps = model->cellOf(400).warp;
      *std::find_if(warps.begin() + 1, warps.end(), [](std::int16_t w) { return w != 0; }) = 0;
    }
    std::string image = sampleUniverse();
    QuietProgress quiet;
    patchUniverseImage(image, *model, quiet);
    const UniverseCheck fromFile = checkUniverse(image, nullptr, renderUniverseMap);
    const UniverseCheck fromModel = checkWarps(warpTableOf(*model));
    EXPECT_TRUE(fromModel.figuresValid);
    EXPECT_EQ(fromModel.twoWayWarps, fromFile.twoWayWarps);
    EXPECT_EQ(fromModel.oneWayWarps, fromFile.oneWayWarps);
    EXPECT_EQ(fromModel.deadEnds, fromFile.deadEnds);
    EXPECT_EQ(fromModel.unreachableSectors, fromFile.unreachableSectors);
    EXPECT_EQ(fromModel.farthestSector, fromFile.farthestSector);
    EXPECT_EQ(fromModel.farthestDistance, fromFile.farthestDistance);
    EXPECT_EQ(fromModel.meanDistance, fromFile.meanDistance);
    EXPECT_EQ(fromModel.sound(), fromFile.sound()) << damaged;
    EXPECT_EQ(fromModel.sound(), !damaged);
  }
}

}  // namespace
}  // namespace quorvex::testing
