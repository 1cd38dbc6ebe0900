/*
 * Renders the map and its colour key as UTF-8 for a terminal. The map is split into lines, its
 * labels are read back into a grid to learn which sector each one shows, and the nebula number of
 * that sector picks the colour. The key uses the same numbers and palette, so both must be given
 * the same nebula table. Positions and widths are counted in code page 437 bytes, one per
 * character, before decoding.
 */
#include "output/map_view.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "gamefile/map_cells.h"
#include "gamefile/name_record.h"
#include "gamefile/text_encoding.h"

namespace quorvex {
namespace {

constexpr std::array<int, 24> kPalette = {196, 46,  33, 226, 201, 51,  208, 118, 99,  220, 45,  203,
                                          154, 171, 39, 214, 84,  135, 227, 69,  209, 121, 177, 186};

// The views point into `map`, which must outlive them. A final line end adds no empty line.
std::vector<std::string_view> splitLines(std::string_view map) {
  std::vector<std::string_view> lines;
  while (!map.empty()) {
    std::size_t end = map.find('\n');
    std::string_view line = map.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without this exit an unterminated last line would loop forever: npos + 1 wraps to 0, and
    // nothing would be removed.
    if (end == std::string_view::npos) break;
    map.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

// Nebula 1 takes the first entry, and nebula 25 takes it again.
int nebulaColour(int nebula) { return kPalette[static_cast<std::size_t>(nebula - 1) % kPalette.size()]; }

std::string renderMapView(const std::string& map, const std::array<int, kSectorCount + 1>* nebulae) {
  const std::vector<std::string_view> lines = splitLines(map);
  UniverseGrid grid;
  // readMapCells returns a problem, so an empty result means success. If the labels cannot be
  // read, the map is still shown, without colour.
  const bool colour = nebulae != nullptr && !readMapCells(map, grid);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const int x = static_cast<int>(i / 2);
    if (!colour || x < 1 || x > kColumns || i != labelLineOf(x)) {
      out += cp437ToUtf8(line);
      out += '\n';
      continue;
    }
    // Bytes of the line already written. An uncoloured label does not move it, so that label goes
    // out with the next plain stretch; labels must therefore be visited from left to right.
    std::size_t done = 0;
    for (int y = 1; y <= kRows; ++y) {
      const std::size_t at = labelColumnOf(x, y);
      const int nebula = (*nebulae)[static_cast<std::size_t>(grid.at(x, y).sector)];
      if (nebula == 0) continue;
      out += cp437ToUtf8(line.substr(done, at - done));
      out += "\x1b[38;5;" + std::to_string(nebulaColour(nebula)) + "m" + cp437ToUtf8(line.substr(at, kLabelWidth)) +
             "\x1b[0m";
      done = at + kLabelWidth;
    }
    out += cp437ToUtf8(line.substr(done));
    out += '\n';
  }
  return out;
}

std::string renderMapKey(const NebulaNameTable& names, const std::array<int, kSectorCount + 1>& nebulae,
                         std::size_t width) {
  // Entry 0 holds the number of nebulae; a negative one would become a huge size without the
  // clamp.
  std::vector<std::string> shown(static_cast<std::size_t>(std::max(nebulae[0], 0)));
  for (int s = 1; s <= kSectorCount; ++s) {
    const int n = nebulae[static_cast<std::size_t>(s)];
    if (n >= 1 && n <= nebulae[0] && shown[static_cast<std::size_t>(n - 1)].empty()) {
      shown[static_cast<std::size_t>(n - 1)] = nebulaNameOf(names[s]);
    }
  }
  if (shown.empty()) return {};
  const std::string start = "Nebulae:";
  std::string out = start;
  std::size_t used = start.size();  // characters on the line so far: one per byte of code page 437
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::size_t length = shown[i].size();
    // The second test lets the first name on a line stand even if it is too long, so no line stays
    // empty. With width 20, a 9-character name brings `used` from 8 to 19; a 5-character one would
    // need 26 and wraps.
    if (used + 2 + length > width && used > start.size()) {
      out += "\n" + std::string(start.size(), ' ');
      used = start.size();
    }
    out += "  \x1b[38;5;" + std::to_string(nebulaColour(static_cast<int>(i) + 1)) + "m" + cp437ToUtf8(shown[i]) +
           "\x1b[0m";
    used += 2 + length;
  }
  return out + "\n";
}

std::size_t mapViewWidth(const std::string& map) {
  std::size_t widest = 0;
  for (const std::string_view line : splitLines(map)) widest = std::max(widest, line.size());
  return widest;
}

}  // namespace quorvex
