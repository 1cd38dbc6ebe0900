#include "output/universe_map.h"

#include "gamefile/name_record.h"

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

// The top or bottom border: a corner, then a junction between every two
// columns' cells, then the other corner.
void appendBorder(std::string& map, const char* indent, char first, char junction, char last) {
  map += indent;
  map += first;
  map.append(3, kHorizontal);
  for (int y = 2; y <= kRows; ++y) {
    map += junction;
    map.append(3, kHorizontal);
  }
  map += last;
  map += kLineEnd;
}

// A separator between an odd and an even column: `across` and `along`
// alternate as junctions, and each cell shows its walls in the directions
// `back` and `on` (the first cell only `on`).
void appendSeparator(std::string& map, const UniverseGrid& grid, int x, char first, char across, char along, char last,
                     Direction back, Direction on) {
  map += "  ";
  map += first;
  map += kHorizontal;
  map += across;
  map += mapWallChar(grid, x, 1, on);
  for (int y = 2; y <= kRows; ++y) {
    map += along;
    map += mapWallChar(grid, x, y, back);
    map += across;
    map += mapWallChar(grid, x, y, on);
  }
  map += along;
  map += kHorizontal;
  map += last;
  map += kLineEnd;
}

// The separator with odd column x below and even column x - 1 above.
void appendSeparatorAboveOdd(std::string& map, const UniverseGrid& grid, int x) {
  appendSeparator(map, grid, x, kDownRight, kUpJunction, kDownJunction, kUpLeft, 5, 6);
}

// The separator with odd column x above and even column x + 1 below.
void appendSeparatorBelowOdd(std::string& map, const UniverseGrid& grid, int x) {
  appendSeparator(map, grid, x, kUpRight, kDownJunction, kUpJunction, kDownLeft, 3, 2);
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
      appendBorder(map, "  ", kDownRight, kDownJunction, kDownLeft);
    } else {
      appendSeparatorAboveOdd(map, grid, odd);
    }
    appendLabelLine(map, grid, odd);
    progress.addDots(1);
    appendSeparatorBelowOdd(map, grid, odd);
    appendLabelLine(map, grid, odd + 1);
    progress.addDots(1);
  }
  appendBorder(map, "    ", kUpRight, kUpJunction, kUpLeft);
  appendRowLetterLine(map);
  return map;
}

}  // namespace quorvex
