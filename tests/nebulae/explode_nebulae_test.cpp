// Nebula growth on a hand-built grid with a scripted random source: the fixed
// records, the start draws, the sizes and the attempt rules of the walk.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nebulae/explode_nebulae.h"
#include "nebulae/nebula_names.h"
#include "support/test_support.h"
#include "universe/universe_grid.h"

namespace quorvex::testing {
namespace {

using namespace std::string_literals;

// The float the size draw multiplies by, and the double it must not be.
constexpr double kSizeFactorFloat = 14.482799530029296875;
constexpr double kSizeFactorDouble = 14.4828;

// In the hand-built grid sector s stands in column (s - 1) / 25 + 1, row
// (s - 1) % 25 + 1, and every sector has a warp to each of its neighbours.
int sectorAt(int x, int y) { return (x - 1) * kRows + y; }

std::unique_ptr<UniverseModel> openGrid() {
  auto model = std::make_unique<UniverseModel>();
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const int s = sectorAt(x, y);
      model->grid.at(x, y).sector = static_cast<std::int16_t>(s);
      model->position[s] = CellPosition{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
      for (Direction d = 1; d <= 6; ++d) {
        if (const auto next = neighbourOf(x, y, d)) {
          model->grid.at(x, y).warp[d] = static_cast<std::int16_t>(sectorAt(next->x, next->y));
        }
      }
    }
  }
  return model;
}

std::string cellText(int x, int y) {
  return "("s + static_cast<char>('A' + y - 1) + (x < 10 ? "0" : "") + std::to_string(x) + ")";
}

std::string withLength(const std::string& text, std::size_t length) {
  return std::string(1, static_cast<char>(length)) + text;
}

// A record as 42 bytes: the text (length byte first), then blanks.
std::string padded(const std::string& text) { return text + std::string(kNameRecordSize - text.size(), ' '); }

std::string recordBytes(const NebulaName& record) { return std::string(record.begin(), record.end()); }

std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    }
  }
  return out;
}

const std::string kFederationText = "\x0eThe Federation";
const std::string kFerrengiText41 = "\x13The Ferrengi Empire";

class NebulaGrowth : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }

  // A fresh open grid, built-in names, no coordinates, orientation 0.
  void reset() {
    model = openGrid();
    names = NebulaNameSource{};
    nebulaNames.clear();
    script.clear();
    expected.clear();
    scriptedNebulae = 0;
    console.clearOutput();
    model->state.header.ferrengiSector = kFerrengi;
    model->state.header.federationSector = kFederation;
    model->state.orientation = 0;
    model->state.coordinateMode = 41;
    for (std::string_view name : builtInNebulaNames) nebulaNames.emplace_back(name);
  }

  static constexpr int kFerrengi = 900;    // cell (36, 25), not the corner
  static constexpr int kFederation = 400;  // cell (16, 25)

  int neighbour(int s, Direction d) const {
    const CellPosition at = model->position[s];
    const auto next = neighbourOf(at.x, at.y, d);
    EXPECT_TRUE(next.has_value()) << "sector " << s << " has no neighbour in direction " << d;
    return next ? sectorAt(next->x, next->y) : 0;
  }

  void closeWarp(int s, Direction d) {
    const int t = neighbour(s, d);
    model->cellOf(s).warp[d] = 0;
    model->cellOf(t).warp[oppositeDirection(d)] = 0;
  }

  void setCoordinateMode(int mode) {
    model->state.coordinateMode = static_cast<std::int16_t>(mode);
    names.maxLength = static_cast<std::size_t>(mode < 0 ? -mode : mode);
  }

  void useNameFile(const std::vector<std::string>& fileNames) {
    names.useNameFile = true;
    std::string file;
    for (const std::string& name : fileNames) file += name + "\r\n";
    names.file = std::make_unique<StringByteSource>(file);
    nebulaNames = fileNames;
  }

  // The next nebula: its start draws (the last one is taken) and its size.
  void nebula(std::initializer_list<int> startDraws, int size) {
    ++scriptedNebulae;
    for (int s : startDraws) script.push_back((s - 0.5) / 1000.0);
    script.push_back((size - 0.5) / kSizeFactorFloat);
  }
  // `times` draws of direction d in a walk step.
  void walk(Direction d, int times = 1) {
    script.insert(script.end(), static_cast<std::size_t>(times), (d - 0.5) / 6.0);
  }

  // A parking place for nebula n, away from the sectors the tests walk on:
  // odd rows of columns 21..25, with an unnamed sector below each.
  static int parkingSector(int n) { return sectorAt(21 + (n - 1) / 12, 1 + 2 * ((n - 1) % 12)); }

  // The nebulae not yet scripted each name only a parking sector and then
  // walk down one warp.
  void parkRemainingNebulae() {
    while (scriptedNebulae < kNebulaCount) {
      const int n = scriptedNebulae + 1;
      nebula({parkingSector(n)}, 1);
      walk(1);
      expectNamed(parkingSector(n), n);
    }
  }

  std::string nebulaText(int n, int s) const {
    const std::string& name = nebulaNames[static_cast<std::size_t>(n - 1)];
    const int mode = model->state.coordinateMode;
    if (mode == 41) return withLength(name, name.size());
    const std::string at = cellText(model->position[s].x, model->position[s].y);
    return withLength(mode < 0 ? at + " " + name : name + " " + at, name.size() + 6);
  }
  void expectNamed(int s, int n) { expected[s] = nebulaText(n, s); }

  void run() {
    parkRemainingNebulae();
    scriptDraws(model->random, script);
    explodeNebulae(*model, console.progress, names);
    EXPECT_EQ(model->random.scriptPosition, script.size()) << "the walk drew a different number of uniforms";
  }

  // Every record against `expected`; the fixed records are expected wherever
  // the test set nothing else, all other records are still 42 zero bytes.
  void verifyRecords() {
    const RunState& state = model->state;
    const std::string ferrengi =
        state.coordinateMode == 41 ? kFerrengiText41
        : state.coordinateMode < 0 ? withLength((state.orientation ? "(Y40)"s : "(A01)"s) + " The Ferrengi Empire", 25)
                                   : withLength("The Ferrengi Empire "s + (state.orientation ? "(Y40)" : "(A01)"), 25);
    expected.try_emplace(state.header.federationSector, kFederationText);
    expected.try_emplace(state.header.ferrengiSector, ferrengi);
    for (int s = 1; s <= 10; ++s) expected.try_emplace(s, kFederationText);
    for (int s = 0; s <= kSectorCount; ++s) {
      const auto it = expected.find(s);
      const std::string want = it == expected.end() ? std::string(kNameRecordSize, '\0') : padded(it->second);
      const std::string got = recordBytes(model->names[s]);
      EXPECT_EQ(printable(got), printable(want)) << "record of sector " << s;
    }
  }

  std::unique_ptr<UniverseModel> model;
  MemoryConsole console;
  NebulaNameSource names;
  std::vector<std::string> nebulaNames;
  std::vector<double> script;
  std::map<int, std::string> expected;  // record texts, length byte first
  int scriptedNebulae = 0;
};

TEST_F(NebulaGrowth, FixedRecordsProgressLineAndSizeOneNebulae) {
  // Every nebula has size 1: it names its start sector and walks on without
  // naming the sector it reaches.
  run();
  verifyRecords();
  EXPECT_EQ(printable(recordBytes(model->names[kFederation])), printable(kFederationText + std::string(27, ' ')));
  EXPECT_EQ(console.output(), "\r\n            Exploding nebulae" + std::string(40, '.'));
}

struct HeaderCase {
  const char* label;
  int ferrengi;
  int federation;
  std::map<int, std::string> records;
};

TEST_F(NebulaGrowth, FerrengiRecordComesBeforeTheFederationRecord) {
  const std::vector<HeaderCase> cases = {
      {"both header fields name one sector", 444, 444, {{444, kFederationText}}},
      {"the Ferrengi sector among sectors 1..10", 7, 400, {{7, kFerrengiText41}, {400, kFederationText}}},
      {"the Federation sector among sectors 1..10", 900, 3, {{3, kFederationText}, {900, kFerrengiText41}}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.label);
    reset();
    model->state.header.ferrengiSector = static_cast<std::int16_t>(c.ferrengi);
    model->state.header.federationSector = static_cast<std::int16_t>(c.federation);
    expected = c.records;
    run();
    verifyRecords();
  }
}

struct ModeCase {
  int mode;
  int orientation;
  std::string ferrengi;
  std::string vesta;
};

TEST_F(NebulaGrowth, RecordsInEachCoordinateModeAndOrientation) {
  const std::vector<ModeCase> cases = {
      {-35, 0, "\x19(A01) The Ferrengi Empire", "\x0b(D12) Vesta"},
      {-35, 1, "\x19(Y40) The Ferrengi Empire", "\x0b(D12) Vesta"},
      {35, 0, "\x19The Ferrengi Empire (A01)", "\x0bVesta (D12)"},
      {35, 1, "\x19The Ferrengi Empire (Y40)", "\x0bVesta (D12)"},
      {41, 0, "\x13The Ferrengi Empire", "\x05Vesta"},
      {41, 1, "\x13The Ferrengi Empire", "\x05Vesta"},
  };
  const int vestaSector = sectorAt(12, 4);
  for (const ModeCase& c : cases) {
    SCOPED_TRACE("coordinateMode " + std::to_string(c.mode) + ", orientation " + std::to_string(c.orientation));
    reset();
    setCoordinateMode(c.mode);
    model->state.orientation = static_cast<std::int16_t>(c.orientation);
    for (int n = 1; n < kNebulaCount; ++n) {
      nebula({parkingSector(n)}, 1);
      walk(1);
      expectNamed(parkingSector(n), n);
    }
    nebula({vestaSector}, 1);  // the 58th built-in name is "Vesta"
    walk(1);
    run();
    EXPECT_EQ(printable(recordBytes(model->names[vestaSector])), printable(padded(c.vesta)));
    // The corner text goes by the orientation alone; the Ferrengi sector stands elsewhere.
    EXPECT_EQ(printable(recordBytes(model->names[kFerrengi])), printable(padded(c.ferrengi)));
    expected[vestaSector] = c.vesta;
    verifyRecords();
  }
}

TEST_F(NebulaGrowth, StartIsDrawnAgainUntilTheSectorHasNoName) {
  const int first = sectorAt(6, 6);
  const int second = sectorAt(6, 12);
  nebula({5, kFerrengi, kFederation, first}, 1);
  walk(1);
  nebula({first, 10, second}, 1);
  walk(1);
  run();
  expectNamed(first, 1);
  expectNamed(second, 2);
  verifyRecords();
}

TEST_F(NebulaGrowth, SizeUsesTheSinglePrecisionFactor) {
  // A nebula walking straight down a column from row 1 names one sector per step.
  const double between = (14.0 / kSizeFactorDouble + 14.0 / kSizeFactorFloat) / 2;
  ASSERT_LT(between * kSizeFactorFloat, 14.0);
  ASSERT_GE(between * kSizeFactorDouble, 14.0);
  struct SizeCase {
    double u;
    int size;
  };
  for (const SizeCase& c : {SizeCase{0.0, 1}, SizeCase{1.5 / kSizeFactorFloat, 2}, SizeCase{between, 14},
                            SizeCase{14.001 / kSizeFactorFloat, 15}, SizeCase{0.999999, 15}}) {
    SCOPED_TRACE("u = " + std::to_string(c.u));
    reset();
    scriptedNebulae = 1;
    script.push_back((sectorAt(3, 1) - 0.5) / 1000.0);
    script.push_back(c.u);
    walk(1, c.size);
    for (int y = 1; y <= c.size; ++y) expectNamed(sectorAt(3, y), 1);
    run();
    verifyRecords();
  }
}

TEST_F(NebulaGrowth, FirstTenAttemptsInsistOnAnUnnamedSector) {
  const int centre = sectorAt(8, 10);
  const int named = neighbour(centre, 1);
  closeWarp(centre, 2);
  nebula({named}, 1);  // Actacon names the sector below the centre
  walk(1);
  nebula({centre}, 2);  // Aegyptus
  walk(2, 4);           // attempts 1..4: closed warp
  walk(1, 6);           // attempts 5..10: a named sector is refused
  walk(1);              // attempt 11: taken
  walk(4);              // back to the centre, named by this nebula: refused at attempt 1
  walk(1);              // an unnamed sector
  run();
  expectNamed(centre, 2);
  expectNamed(named, 2);  // Actacon lost its only sector
  verifyRecords();
}

TEST_F(NebulaGrowth, ClosedWarpsAreRefusedAtEveryAttempt) {
  const int centre = sectorAt(8, 10);
  for (Direction d = 1; d <= 6; ++d) {
    if (d != 3) closeWarp(centre, d);
  }
  model->state.header.federationSector = static_cast<std::int16_t>(neighbour(centre, 3));
  nebula({centre}, 1);
  walk(1, 30);  // attempts 1..30: closed
  walk(3, 19);  // attempts 31..49: Federation space
  walk(2, 5);   // attempts 50..54: closed even now
  walk(3);      // attempt 55: Federation space is taken
  run();
  expectNamed(centre, 1);
  verifyRecords();
}

struct ProtectedCase {
  const char* label;
  // Empty: the protected neighbour is the header's Federation or Ferrengi
  // sector; otherwise it is named by the first nebula with this name.
  std::string firstName;
  bool federationHeader;
  int mode;
};

TEST_F(NebulaGrowth, AttemptsUpToFortyNineAvoidBothProtectedTexts) {
  const std::vector<ProtectedCase> cases = {
      {"Federation space", "", true, 41},
      {"the Ferrengi sector", "", false, -35},
      {"a file name that is the Federation's", "The Federation", false, 35},
      {"the Federation's text after the coordinates", "Near The Federation", false, -35},
      {"the Ferrengi text at the end of a name", "Lost The Ferrengi Empire", false, 41},
  };
  for (const ProtectedCase& c : cases) {
    SCOPED_TRACE(c.label);
    reset();
    setCoordinateMode(c.mode);
    std::vector<std::string> fileNames = {c.firstName.empty() ? "Decoy" : c.firstName, "Plain", "Walker"};
    for (int n = 4; n <= kNebulaCount; ++n) fileNames.push_back("Filler " + std::to_string(n));
    useNameFile(fileNames);

    const int centre = sectorAt(8, 10);
    const int guarded = neighbour(centre, 3);
    const int named = neighbour(centre, 1);
    closeWarp(centre, 2);
    if (c.firstName.empty()) {
      auto& header = model->state.header;
      (c.federationHeader ? header.federationSector : header.ferrengiSector) = static_cast<std::int16_t>(guarded);
      nebula({parkingSector(1)}, 1);
      walk(1);
      expectNamed(parkingSector(1), 1);
    } else {
      nebula({guarded}, 1);
      walk(3);
    }
    nebula({named}, 1);  // "Plain"
    walk(1);
    nebula({centre}, 4);  // "Walker"
    walk(3, 12);          // attempts 1..12: the protected text
    walk(2);              // attempt 13: closed
    walk(1);              // attempt 14: a sector named by "Plain" is taken
    walk(4, 11);          // back to the centre (this nebula's) at attempt 11
    walk(3, 49);          // attempts 1..49: the protected text
    walk(3);              // attempt 50: taken
    walk(3);              // on to an unnamed sector
    run();
    expectNamed(centre, 3);
    expectNamed(named, 3);
    expectNamed(guarded, 3);
    verifyRecords();
  }
}

TEST_F(NebulaGrowth, EmptyNameWithoutCoordinatesLeavesTheSectorFree) {
  std::vector<std::string> fileNames = {"", "", "Third"};
  for (int n = 4; n <= kNebulaCount; ++n) fileNames.push_back("Filler " + std::to_string(n));
  useNameFile(fileNames);
  const int a = sectorAt(10, 5);
  const int b = neighbour(a, 2);
  nebula({a}, 1);
  walk(1);
  nebula({b}, 1);
  walk(1);
  nebula({a}, 2);  // the first start draw is taken: byte 0 of its record is 0
  walk(2);         // into b at attempt 1
  walk(2);
  run();
  expectNamed(a, 3);
  expectNamed(b, 3);
  verifyRecords();
}

TEST_F(NebulaGrowth, EmptyNameRecordsByMode) {
  std::vector<std::string> fileNames = {""};
  for (int n = 2; n <= kNebulaCount; ++n) fileNames.push_back("Filler " + std::to_string(n));
  for (const int mode : {41, -35, 35}) {
    SCOPED_TRACE("coordinateMode " + std::to_string(mode));
    reset();
    setCoordinateMode(mode);
    useNameFile(fileNames);
    const int s = sectorAt(12, 4);
    nebula({s}, 1);
    walk(1);
    run();
    const std::string want = mode == 41 ? "\0"s : mode < 0 ? "\x06(D12) "s : "\x06 (D12)"s;
    EXPECT_EQ(printable(recordBytes(model->names[s])), printable(padded(want)));
    expected[s] = want;
    verifyRecords();
  }
}

}  // namespace
}  // namespace quorvex::testing
