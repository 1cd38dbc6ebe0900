#include "output/universe_map.h"

#include "universe/name_record.h"

namespace quorvex {
namespace {

constexpr char kVertical = '\xb3';
constexpr char kHorizontal = '\xc4';
constexpr char kDownRight = '\xda';
constexpr char kDownLeft = '\xbf';
constexpr char kUpRight = '\xc0';
constexpr char kUpLeft = '\xd9';
constexpr char kDownJunction = '\xc2';
constexpr char kUpJunction = '\xc1';
constexpr const char* kLineEnd = "\r\n";

std::string rowLetterLine() {
  std::string line = "  ";
  for (int y = 1; y <= kRows; ++y) {
    line += "   ";
    line += rowLetter(y);
  }
  return line + kLineEnd;
}

std::string topBorder() {
  std::string line = "  ";
  line += kDownRight;
  line.append(3, kHorizontal);
  for (int y = 2; y <= kRows; ++y) {
    line += kDownJunction;
    line.append(3, kHorizontal);
  }
  line += kDownLeft;
  return line + kLineEnd;
}

std::string bottomBorder() {
  std::string line = "    ";
  line += kUpRight;
  line.append(3, kHorizontal);
  for (int y = 2; y <= kRows; ++y) {
    line += kUpJunction;
    line.append(3, kHorizontal);
  }
  line += kUpLeft;
  return line + kLineEnd;
}

// The separator with odd column x below and even column x - 1 above.
std::string separatorAboveOdd(const UniverseGrid& grid, int x) {
  std::string line = "  ";
  line += kDownRight;
  line += kHorizontal;
  line += kUpJunction;
  line += mapWallChar(grid, x, 1, 6);
  for (int y = 2; y <= kRows; ++y) {
    line += kDownJunction;
    line += mapWallChar(grid, x, y, 5);
    line += kUpJunction;
    line += mapWallChar(grid, x, y, 6);
  }
  line += kDownJunction;
  line += kHorizontal;
  line += kUpLeft;
  return line + kLineEnd;
}

// The separator with odd column x above and even column x + 1 below.
std::string separatorBelowOdd(const UniverseGrid& grid, int x) {
  std::string line = "  ";
  line += kUpRight;
  line += kHorizontal;
  line += kDownJunction;
  line += mapWallChar(grid, x, 1, 2);
  for (int y = 2; y <= kRows; ++y) {
    line += kUpJunction;
    line += mapWallChar(grid, x, y, 3);
    line += kDownJunction;
    line += mapWallChar(grid, x, y, 2);
  }
  line += kUpJunction;
  line += kHorizontal;
  line += kDownLeft;
  return line + kLineEnd;
}

std::string labelLine(const UniverseGrid& grid, int x) {
  std::string line = sectorLabel(x, 2);
  if (x % 2 == 0) line += "  ";
  for (int y = 1; y <= kRows; ++y) {
    line += mapWallChar(grid, x, y, 4);
    line += sectorLabel(grid.at(x, y).sector, 3);
  }
  line += kVertical;
  return line + kLineEnd;
}

}  // namespace

char mapWallChar(const UniverseGrid& grid, int x, int y, Direction d) {
  if (grid.at(x, y).warp[d] > 0) return ' ';
  return d == 1 || d == 4 ? kVertical : kHorizontal;
}

std::string sectorLabel(int n, int w) {
  std::string digits = std::to_string(n % 1000);
  if (n >= 1000) digits = "000";
  if (digits.size() < static_cast<std::size_t>(w)) digits.insert(0, static_cast<std::size_t>(w) - digits.size(), ' ');
  return digits;
}

std::string renderUniverseMap(const UniverseGrid& grid, Progress& progress) {
  progress.endLine();
  progress.startLine("Creating map file");
  std::string map = rowLetterLine();
  for (int odd = 1; odd < kColumns; odd += 2) {
    map += odd == 1 ? topBorder() : separatorAboveOdd(grid, odd);
    map += labelLine(grid, odd);
    progress.addDots(1);
    map += separatorBelowOdd(grid, odd);
    map += labelLine(grid, odd + 1);
    progress.addDots(1);
  }
  map += bottomBorder();
  map += rowLetterLine();
  return map;
}

}  // namespace quorvex
