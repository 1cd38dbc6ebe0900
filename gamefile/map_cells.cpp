/*
 * Splits the map into CR LF lines, then reads a three-byte label for each grid cell at the place
 * labelLineOf and labelColumnOf give. The first problem ends the reading, and the cells read
 * before it keep their new sectors.
 */
#include "gamefile/map_cells.h"

#include <array>
#include <string_view>
#include <vector>

#include "gamefile/name_record.h"

namespace quorvex {
namespace {

// Checking this count keeps the line lookups in range: column 40 reads index 80.
constexpr std::size_t kMapLines = 83;

}  // namespace

std::optional<std::string> readMapCells(const std::string& map, UniverseGrid& grid) {
  std::vector<std::string_view> lines;
  std::string_view rest = map;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) return "the last line has no CR LF";
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  if (lines.size() != kMapLines) return std::to_string(lines.size()) + " lines, not 83";
  // With 1000 cells and labels limited to 1..1000, refusing repeats means that success has placed
  // every sector exactly once.
  std::array<bool, kSectorCount + 1> seen{};
  for (int x = 1; x <= kColumns; ++x) {
    const std::string_view line = lines[labelLineOf(x)];
    for (int y = 1; y <= kRows; ++y) {
      const std::size_t at = labelColumnOf(x, y);
      const std::string where = "line " + std::to_string(2 * x + 1) + ", row " + rowLetter(y);
      if (at + kLabelWidth > line.size()) return where + ": the line is too short";
      int value = 0;
      bool digits = false;
      // Blanks may only lead: "  7" is sector 7, while "7  " is refused. Three digits cannot
      // exceed 999.
      for (const char c : line.substr(at, kLabelWidth)) {
        if (c >= '0' && c <= '9') {
          value = value * 10 + (c - '0');
          digits = true;
        } else if (c != ' ' || digits) {
          return where + ": no sector label";
        }
      }
      if (!digits) return where + ": no sector label";
      if (value == 0) value = kSectorCount;  // "000" is sector 1000
      if (seen[static_cast<std::size_t>(value)]) return "sector " + std::to_string(value) + " is shown twice";
      seen[static_cast<std::size_t>(value)] = true;
      grid.at(x, y).sector = static_cast<std::int16_t>(value);
    }
  }
  return std::nullopt;
}

}  // namespace quorvex
