// UNIVERSE.MAP: the grid turned on its side, one label line per column, the
// walls between columns in the separator lines, code page 437 bytes and CR LF.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gamefile/game_data_file.h"
#include "output/universe_map.h"
#include "support/maze_checks.h"
#include "support/test_support.h"
#include "universe/build_warps.h"

namespace quorvex::testing {
namespace {

// UTF-8 text in code page 437, by the C library's own converter: the map's
// lines are drawn below in box-drawing characters, and their bytes come
// from the code page's table, not from the renderer's constants. Throws
// when the text has no code page 437 form or there is no converter.
std::string cp437(std::string_view utf8) {
  const iconv_t converter = iconv_open("CP437", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("the C library has no CP437 converter");
  std::string in(utf8);
  std::string out(in.size(), '\0');
  char* inPointer = in.data();
  char* outPointer = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  const std::size_t converted = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
  iconv_close(converter);
  if (converted == static_cast<std::size_t>(-1)) throw std::runtime_error("no code page 437 form: " + in);
  out.resize(out.size() - outLeft);
  return out;
}

// One box-drawing character as its code page 437 byte.
char boxByte(std::string_view utf8) {
  const std::string byte = cp437(utf8);
  if (byte.size() != 1) throw std::runtime_error("not one character: " + std::string(utf8));
  return byte[0];
}

const char kVertical = boxByte("│");
const char kHorizontal = boxByte("─");
const char kDownRight = boxByte("┌");
const char kDownLeft = boxByte("┐");
const char kUpRight = boxByte("└");
const char kUpLeft = boxByte("┘");
const char kDownJunction = boxByte("┬");
const char kUpJunction = boxByte("┴");

// The map's lines without their CR LF; fails the test when text follows the
// last CR LF or a line holds a stray CR or LF.
std::vector<std::string> mapLines(std::string_view map) {
  std::vector<std::string> lines = splitLines(map);
  if (!lines.back().empty()) ADD_FAILURE() << "text after the last CR LF: " << lines.back().size() << " bytes";
  lines.pop_back();
  for (const std::string& line : lines) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line end";
  return lines;
}

// 1-based line numbers of the map.
int labelLineOf(int x) { return 2 * x + 1; }
// The separator below odd column x (towards x + 1) and above it (towards x - 1).
int separatorBelowOdd(int x) { return 2 * x + 2; }
int separatorAboveOdd(int x) { return 2 * x; }
// Position of the wall left of cell (x, y) in its label line.
std::size_t wallPosition(int x, int y) { return static_cast<std::size_t>(x % 2 == 1 ? 4 * y - 2 : 4 * y); }
std::size_t labelPosition(int x, int y) { return wallPosition(x, y) + 1; }

// A model whose cells hold the sectors 1..1000 in column order, with every
// sector's position recorded, and no warps yet.
std::unique_ptr<UniverseModel> numberedModel() {
  auto model = std::make_unique<UniverseModel>();
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const int s = (x - 1) * kRows + y;
      model->grid.at(x, y).sector = static_cast<std::int16_t>(s);
      model->position[s] = CellPosition{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    }
  }
  return model;
}

void swapSectors(UniverseModel& model, int x1, int y1, int x2, int y2) {
  auto& a = model.grid.at(x1, y1).sector;
  auto& b = model.grid.at(x2, y2).sector;
  std::swap(a, b);
  model.position[a] = CellPosition{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1)};
  model.position[b] = CellPosition{static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)};
}

// Puts sector s into (x, y), the sector there into s's old cell.
void placeSector(UniverseModel& model, int s, int x, int y) {
  const CellPosition from = model.position[s];
  swapSectors(model, from.x, from.y, x, y);
}

void openAllWarps(UniverseModel& model) {
  MemoryConsole console;
  buildAllWarps(model, console.progress);
}

// Closes the link from (x, y) in direction d at both ends.
void closeLink(UniverseModel& model, int x, int y, Direction d) {
  const auto next = neighbourOf(x, y, d);
  ASSERT_TRUE(next.has_value());
  model.grid.at(x, y).warp[d] = 0;
  model.grid.at(next->x, next->y).warp[oppositeDirection(d)] = 0;
}

std::vector<std::string> renderLines(const UniverseGrid& grid) {
  MemoryConsole console;
  return mapLines(renderUniverseMap(grid, console.progress));
}

std::string hex(char c) {
  static const char* digits = "0123456789ABCDEF";
  const auto b = static_cast<unsigned char>(c);
  return std::string{digits[b >> 4], digits[b & 15]};
}

// ---------------------------------------------------------------------------

TEST(UniverseMapExample, FirstFiveLinesOfTheWorkedExample) {
  auto model = numberedModel();
  placeSector(*model, 1000, 1, 1);
  placeSector(*model, 57, 1, 2);
  placeSector(*model, 815, 1, 3);
  placeSector(*model, 3, 2, 1);
  placeSector(*model, 64, 2, 2);
  openAllWarps(*model);
  closeLink(*model, 1, 2, 1);  // (1, 2) - (1, 3)
  closeLink(*model, 1, 2, 3);  // (1, 2) - (2, 1)
  const auto lines = renderLines(model->grid);
  ASSERT_GE(lines.size(), 5u);

  // The first twelve positions of each line, as the map shows them.
  const std::string expected[5] = {
      cp437("     A   B  "), cp437("  ┌───┬───┬─"), cp437(" 1│000  57│8"), cp437("  └─┬ ┴─┬ ┴ "), cp437(" 2  │  3  64"),
  };
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(expected[i].size(), 12u);
    const std::string got = lines[static_cast<std::size_t>(i)].substr(0, 12);
    for (std::size_t p = 0; p < 12; ++p) {
      EXPECT_EQ(hex(got[p]), hex(expected[i][p])) << "line " << i + 1 << " position " << p;
    }
  }
}

// The bytes every map has, whatever the warps: line count and lengths, the
// row letters, the borders, the fixed junctions of the separators and the
// column labels.
class UniverseMapFrame : public ::testing::TestWithParam<bool> {};

TEST_P(UniverseMapFrame, FixedBytesOfEveryLine) {
  auto model = numberedModel();
  if (GetParam()) openAllWarps(*model);
  MemoryConsole console;
  const std::string map = renderUniverseMap(model->grid, console.progress);
  ASSERT_EQ(map.substr(map.size() - 2), "\r\n");
  const auto lines = mapLines(map);
  ASSERT_EQ(lines.size(), 83u);

  std::string letters = "  ";
  for (char c = 'A'; c <= 'Y'; ++c) letters += std::string("   ") + c;
  EXPECT_EQ(lines[0], letters);
  EXPECT_EQ(lines[82], letters);
  EXPECT_EQ(lines[0].size(), 102u);

  // The borders: 25 cells of three, each wall a junction, the ends corners.
  std::string topDrawn = "  ┌";
  std::string bottomDrawn = "    └";
  for (int y = 1; y < kRows; ++y) {
    topDrawn += "───┬";
    bottomDrawn += "───┴";
  }
  const std::string topWanted = cp437(topDrawn + "───┐");
  const std::string bottomWanted = cp437(bottomDrawn + "───┘");
  const std::string& top = lines[1];
  ASSERT_EQ(top.size(), 103u);
  ASSERT_EQ(topWanted.size(), 103u);
  const std::string& bottom = lines[81];
  ASSERT_EQ(bottom.size(), 105u);
  ASSERT_EQ(bottomWanted.size(), 105u);
  for (std::size_t p = 0; p < 103; ++p) EXPECT_EQ(hex(top[p]), hex(topWanted[p])) << "top border position " << p;
  for (std::size_t p = 0; p < 105; ++p) {
    EXPECT_EQ(hex(bottom[p]), hex(bottomWanted[p])) << "bottom border position " << p;
  }

  for (int x = 1; x <= kColumns; ++x) {
    const std::string& label = lines[static_cast<std::size_t>(labelLineOf(x) - 1)];
    ASSERT_EQ(label.size(), x % 2 == 1 ? 103u : 105u) << "column " << x;
    EXPECT_EQ(label.substr(0, 2), (x < 10 ? " " : "") + std::to_string(x));
    if (x % 2 == 0) {
      EXPECT_EQ(label.substr(2, 2), "  ");
    }
    EXPECT_EQ(hex(label.back()), hex(kVertical));
    EXPECT_EQ(hex(label[wallPosition(x, 1)]), hex(kVertical)) << "first wall of column " << x;
  }

  // Odd column x above even x + 1, and for x >= 3 even x - 1 above odd x.
  for (int x = 1; x < kColumns; x += 2) {
    const std::string& below = lines[static_cast<std::size_t>(separatorBelowOdd(x) - 1)];
    ASSERT_EQ(below.size(), 105u);
    EXPECT_EQ(below.substr(0, 5), cp437("  └─┬"));
    EXPECT_EQ(below.substr(102), cp437("┴─┐"));
    for (std::size_t p = 6; p <= 102; p += 4) EXPECT_EQ(hex(below[p]), hex(kUpJunction)) << x << ":" << p;
    for (std::size_t p = 4; p <= 100; p += 4) EXPECT_EQ(hex(below[p]), hex(kDownJunction)) << x << ":" << p;
    if (x == 1) continue;
    const std::string& above = lines[static_cast<std::size_t>(separatorAboveOdd(x) - 1)];
    ASSERT_EQ(above.size(), 105u);
    EXPECT_EQ(above.substr(0, 5), cp437("  ┌─┴"));
    EXPECT_EQ(above.substr(102), cp437("┬─┘"));
    for (std::size_t p = 6; p <= 102; p += 4) EXPECT_EQ(hex(above[p]), hex(kDownJunction)) << x << ":" << p;
    for (std::size_t p = 4; p <= 100; p += 4) EXPECT_EQ(hex(above[p]), hex(kUpJunction)) << x << ":" << p;
  }
}

INSTANTIATE_TEST_SUITE_P(ClosedAndOpen, UniverseMapFrame, ::testing::Bool());

TEST(UniverseMapLabels, EveryCellShowsItsSectorRightAligned) {
  auto model = numberedModel();
  const auto lines = renderLines(model->grid);
  ASSERT_EQ(lines.size(), 83u);
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const int s = model->grid.at(x, y).sector;
      const std::string want = s == 1000 ? "000" : std::string(s < 10 ? 2 : s < 100 ? 1 : 0, ' ') + std::to_string(s);
      EXPECT_EQ(lines[static_cast<std::size_t>(labelLineOf(x) - 1)].substr(labelPosition(x, y), 3), want)
          << "cell " << x << "," << y;
    }
  }
  EXPECT_EQ(lines[labelLineOf(40) - 1].substr(labelPosition(40, 25), 3), "000");
}

// The wall positions of each line kind.
std::vector<std::size_t> separatorWallPositions() {
  std::vector<std::size_t> positions;
  for (std::size_t p = 3; p <= 101; p += 2) positions.push_back(p);
  return positions;
}

TEST(UniverseMapWalls, FullyOpenGridShowsNoInnerWall) {
  auto model = numberedModel();
  openAllWarps(*model);
  const auto lines = renderLines(model->grid);
  ASSERT_EQ(lines.size(), 83u);
  for (int x = 1; x <= kColumns; ++x) {
    const std::string& label = lines[static_cast<std::size_t>(labelLineOf(x) - 1)];
    for (int y = 2; y <= kRows; ++y) EXPECT_EQ(label[wallPosition(x, y)], ' ') << "cell " << x << "," << y;
  }
  for (int line = 4; line <= 80; line += 2) {
    const std::string& separator = lines[static_cast<std::size_t>(line - 1)];
    // Position 3 is the border run; every other odd position is a link.
    EXPECT_EQ(hex(separator[3]), hex(kHorizontal)) << "line " << line;
    for (const std::size_t p : separatorWallPositions()) {
      if (p == 3) continue;
      EXPECT_EQ(separator[p], ' ') << "line " << line << " position " << p;
    }
  }
}

TEST(UniverseMapWalls, FullyClosedGridShowsEveryWall) {
  auto model = numberedModel();
  const auto lines = renderLines(model->grid);
  ASSERT_EQ(lines.size(), 83u);
  for (int x = 1; x <= kColumns; ++x) {
    const std::string& label = lines[static_cast<std::size_t>(labelLineOf(x) - 1)];
    for (int y = 1; y <= kRows; ++y) EXPECT_EQ(hex(label[wallPosition(x, y)]), hex(kVertical));
  }
  for (int line = 4; line <= 80; line += 2) {
    const std::string& separator = lines[static_cast<std::size_t>(line - 1)];
    EXPECT_EQ(separator.find(' ', 2), std::string::npos) << "line " << line;
    for (const std::size_t p : separatorWallPositions()) EXPECT_EQ(hex(separator[p]), hex(kHorizontal));
  }
}

// Closing one link of an open grid changes exactly one byte of the map: the
// one wall position that draws that link. Links between columns are drawn
// from the odd column's side, below it from directions 2 and 3, above it from
// 5 and 6.
TEST(UniverseMapWalls, EachLinkIsDrawnOnceAtItsPosition) {
  const struct {
    int x, y;
    Direction d;
    int line;
    std::size_t position;
  } cases[] = {
      {3, 5, 1, labelLineOf(3), 22},        // (3, 6): wall left of y = 6
      {3, 5, 4, labelLineOf(3), 18},        // (3, 4)
      {3, 5, 2, separatorBelowOdd(3), 21},  // (4, 5)
      {3, 5, 3, separatorBelowOdd(3), 19},  // (4, 4)
      {3, 5, 5, separatorAboveOdd(3), 19},  // (2, 4)
      {3, 5, 6, separatorAboveOdd(3), 21},  // (2, 5)
      {4, 5, 1, labelLineOf(4), 24},        // (4, 6)
      {4, 5, 4, labelLineOf(4), 20},        // (4, 4)
      {4, 5, 2, separatorAboveOdd(5), 23},  // (5, 6), seen from (5, 6) direction 5
      {4, 5, 3, separatorAboveOdd(5), 21},  // (5, 5), seen from (5, 5) direction 6
      {4, 5, 5, separatorBelowOdd(3), 21},  // (3, 5), seen from (3, 5) direction 2
      {4, 5, 6, separatorBelowOdd(3), 23},  // (3, 6), seen from (3, 6) direction 3
      {1, 1, 2, separatorBelowOdd(1), 5},   // corner (1, 1) to (2, 1)
      {2, 1, 3, separatorAboveOdd(3), 5},   // (3, 1), seen from (3, 1) direction 6
      {39, 25, 2, separatorBelowOdd(39), 101}, {40, 25, 4, labelLineOf(40), 100},
      {39, 25, 5, separatorAboveOdd(39), 99},
  };
  auto open = numberedModel();
  openAllWarps(*open);
  const auto openLines = renderLines(open->grid);
  ASSERT_EQ(openLines.size(), 83u);
  for (const auto& c : cases) {
    SCOPED_TRACE("cell " + std::to_string(c.x) + "," + std::to_string(c.y) + " direction " + std::to_string(c.d));
    auto model = std::make_unique<UniverseModel>(*open);
    closeLink(*model, c.x, c.y, c.d);
    const auto lines = renderLines(model->grid);
    ASSERT_EQ(lines.size(), 83u);
    int changed = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].size(), openLines[i].size());
      for (std::size_t p = 0; p < lines[i].size(); ++p) {
        if (lines[i][p] == openLines[i][p]) continue;
        ++changed;
        EXPECT_EQ(static_cast<int>(i) + 1, c.line);
        EXPECT_EQ(p, c.position);
        EXPECT_EQ(hex(lines[i][p]), hex(c.d == 1 || c.d == 4 ? kVertical : kHorizontal));
      }
    }
    EXPECT_EQ(changed, 1);
  }
}

TEST(UniverseMapWalls, WallCharByWarpAndDirection) {
  UniverseGrid grid;
  grid.at(5, 5).warp = {0, 17, 0, 1000, 0, -1, 0};
  grid.at(1, 1).warp = {0, 2, 26, 0, 0, 0, 0};
  const struct {
    int x, y;
    Direction d;
    char expected;
  } cases[] = {
      {5, 5, 1, ' '},       {5, 5, 2, kHorizontal}, {5, 5, 3, ' '},
      {5, 5, 4, kVertical}, {5, 5, 5, kHorizontal}, {5, 5, 6, kHorizontal},  // -1 is no sector
      {1, 1, 1, ' '},       {1, 1, 2, ' '},         {1, 1, 3, kHorizontal},  // off the grid
      {1, 1, 4, kVertical}, {1, 1, 5, kHorizontal}, {1, 1, 6, kHorizontal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(mapWallChar(grid, c.x, c.y, c.d)), hex(c.expected)) << c.x << "," << c.y << " d" << c.d;
  }
}

TEST(UniverseMapLabels, SectorLabelWidths) {
  const struct {
    int n, w;
    const char* expected;
  } cases[] = {{7, 3, "  7"}, {42, 3, " 42"}, {999, 3, "999"}, {1000, 3, "000"}, {100, 3, "100"},
               {1, 2, " 1"},  {9, 2, " 9"},   {10, 2, "10"},   {40, 2, "40"}};
  for (const auto& c : cases) EXPECT_EQ(sectorLabel(c.n, c.w), c.expected) << c.n << " in " << c.w;
}

TEST(UniverseMapProgress, TwelveBlanksLabelAndFortyDotsGridUnchanged) {
  auto model = numberedModel();
  openAllWarps(*model);
  closeLink(*model, 7, 7, 2);
  const UniverseGrid before = model->grid;
  MemoryConsole console;
  renderUniverseMap(model->grid, console.progress);
  EXPECT_EQ(console.output(), "\r\n            Creating map file" + std::string(40, '.'));
  EXPECT_EQ(std::memcmp(&before, &model->grid, sizeof before), 0);
}

// The map a real run writes is the drawing of the universe it wrote into
// obdata.dat: rebuilding the grid from the map's labels and the file's warps
// and drawing it again gives the same bytes.
TEST(UniverseMapRun, MatchesTheWrittenUniverse) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  // An old, longer map with other content must go entirely.
  writeFileBytes(dir.file("UNIVERSE.MAP"), std::string(20000, 'x'));
  const ProcessResult result = runQuorvexBinaryUntilTheMazeHolds(dir.path(), "250\rY1\r");
  ASSERT_EQ(result.exitStatus, 0) << result.output;
  const std::string image = readFileBytes(dir.file("obdata.dat"));
  const std::string map = readFileBytes(dir.file("UNIVERSE.MAP"));
  ASSERT_EQ(mapProblem(image, map), "");

  const auto lines = mapLines(map);
  ASSERT_EQ(lines.size(), 83u);
  UniverseGrid grid;
  int closedLinks = 0;
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const std::string label = lines[static_cast<std::size_t>(labelLineOf(x) - 1)].substr(labelPosition(x, y), 3);
      const int n = std::stoi(label);
      GridCell& cell = grid.at(x, y);
      cell.sector = static_cast<std::int16_t>(n == 0 ? 1000 : n);
      for (int d = 1; d <= 6; ++d) {
        cell.warp[d] = static_cast<std::int16_t>(storedWarp(image, cell.sector, d));
        if (cell.warp[d] == 0 && neighbourOf(x, y, d)) ++closedLinks;
      }
    }
  }
  EXPECT_GT(closedLinks, 0);  // a maze, not the open lattice
  MemoryConsole console;
  EXPECT_EQ(renderUniverseMap(grid, console.progress), map);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"UNIVERSE.MAP", "obdata.dat"}));
}

}  // namespace
}  // namespace quorvex::testing
