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

void appendRowLetterLine(std::string& map) {
  map += "  ";
  for (int y = 1; y <= kRows; ++y) {
    map += "   ";
    map += rowLetter(y);
  }
  map += kLineEnd;
}

void appendTopBorder(std::string& map) {
  map += "  ";
  map += kDownRight;
  map.append(3, kHorizontal);
  for (int y = 2; y <= kRows; ++y) {
    map += kDownJunction;
    map.append(3, kHorizontal);
  }
  map += kDownLeft;
  map += kLineEnd;
}

void appendBottomBorder(std::string& map) {
  map += "    ";
  map += kUpRight;
  map.append(3, kHorizontal);
  for (int y = 2; y <= kRows; ++y) {
    map += kUpJunction;
    map.append(3, kHorizontal);
  }
  map += kUpLeft;
  map += kLineEnd;
}

// The separator with odd column x below and even column x - 1 above.
void appendSeparatorAboveOdd(std::string& map, const UniverseGrid& grid, int x) {
  map += "  ";
  map += kDownRight;
  map += kHorizontal;
  map += kUpJunction;
  map += mapWallChar(grid, x, 1, 6);
  for (int y = 2; y <= kRows; ++y) {
    map += kDownJunction;
    map += mapWallChar(grid, x, y, 5);
    map += kUpJunction;
    map += mapWallChar(grid, x, y, 6);
  }
  map += kDownJunction;
  map += kHorizontal;
  map += kUpLeft;
  map += kLineEnd;
}

// The separator with odd column x above and even column x + 1 below.
void appendSeparatorBelowOdd(std::string& map, const UniverseGrid& grid, int x) {
  map += "  ";
  map += kUpRight;
  map += kHorizontal;
  map += kDownJunction;
  map += mapWallChar(grid, x, 1, 2);
  for (int y = 2; y <= kRows; ++y) {
    map += kUpJunction;
    map += mapWallChar(grid, x, y, 3);
    map += kDownJunction;
    map += mapWallChar(grid, x, y, 2);
  }
  map += kUpJunction;
  map += kHorizontal;
  map += kDownLeft;
  map += kLineEnd;
}

// Appends sectorLabel(n, w) without making a string of its own: the map
// has a thousand labels.
void appendLabel(std::string& map, int n, int w) {
  if (n < 0) {  // no sector has such a number; shown as the library writes it
    std::string digits = std::to_string(n % 1000);
    if (digits.size() < static_cast<std::size_t>(w)) map.append(static_cast<std::size_t>(w) - digits.size(), ' ');
    map += digits;
    return;
  }
  char digits[3] = {'0', '0', '0'};
  int length = 3;
  if (n < 1000) {
    length = 0;
    for (int rest = n; length == 0 || rest > 0; rest /= 10) digits[2 - length++] = static_cast<char>('0' + rest % 10);
  }
  if (length < w) map.append(static_cast<std::size_t>(w - length), ' ');
  map.append(digits + 3 - length, static_cast<std::size_t>(length));
}

void appendLabelLine(std::string& map, const UniverseGrid& grid, int x) {
  appendLabel(map, x, 2);
  if (x % 2 == 0) map += "  ";
  for (int y = 1; y <= kRows; ++y) {
    map += mapWallChar(grid, x, y, 4);
    appendLabel(map, grid.at(x, y).sector, 3);
  }
  map += kVertical;
  map += kLineEnd;
}

}  // namespace

char mapWallChar(const UniverseGrid& grid, int x, int y, Direction d) {
  if (grid.at(x, y).warp[d] > 0) return ' ';
  return d == 1 || d == 4 ? kVertical : kHorizontal;
}

std::string sectorLabel(int n, int w) {
  std::string label;
  appendLabel(label, n, w);
  return label;
}

std::string renderUniverseMap(const UniverseGrid& grid, Progress& progress) {
  progress.endLine();
  progress.startLine("Creating map file");
  std::string map;
  map.reserve(std::size_t{9} * 1024);  // 8833 bytes
  appendRowLetterLine(map);
  for (int odd = 1; odd < kColumns; odd += 2) {
    if (odd == 1) {
      appendTopBorder(map);
    } else {
      appendSeparatorAboveOdd(map, grid, odd);
    }
    appendLabelLine(map, grid, odd);
    progress.addDots(1);
    appendSeparatorBelowOdd(map, grid, odd);
    appendLabelLine(map, grid, odd + 1);
    progress.addDots(1);
  }
  appendBottomBorder(map);
  appendRowLetterLine(map);
  return map;
}

}  // namespace quorvex
