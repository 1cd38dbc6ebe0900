#pragma once
// Reads back the files a run leaves behind and says what is wrong with them.
// Header-only and free of any test framework, so that the fuzz targets can use
// it as well as the tests. Each check returns an empty text when all is well,
// else a description of the first problem found.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gamefile/game_data_file.h"
#include "universe/universe_grid.h"

namespace quorvex::testing {

// The warp of sector s (1..1000) in direction d (1..6) as stored in `image`.
inline int storedWarp(std::string_view image, int s, int d) {
  const std::size_t offset =
      kWarpOffset + kSectorStride * static_cast<std::size_t>(s - 1) + 2 * static_cast<std::size_t>(d - 1);
  const auto low = static_cast<unsigned char>(image[offset]);
  const auto high = static_cast<unsigned char>(image[offset + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

// True when byte `i` of a universe file belongs to a sector's name record or
// warp block, the only bytes a run may change.
inline bool isSectorFieldByte(std::size_t i) {
  if (i < kNameOffset || i >= kUniverseFileSize) return false;
  const std::size_t within = (i - kNameOffset) % kSectorStride;
  const std::size_t warpStart = kWarpOffset - kNameOffset;
  return within < static_cast<std::size_t>(kNameRecordSize) || (within >= warpStart && within < warpStart + 12);
}

// True when bytes [from, to) of `after` are those of `before`, or zero where
// `before` is shorter.
inline bool keptBytes(std::string_view before, std::string_view after, std::size_t from, std::size_t to) {
  const std::size_t oldEnd = std::min(to, std::max(from, before.size()));
  if (from < before.size() && after.substr(from, oldEnd - from) != before.substr(from, oldEnd - from)) return false;
  return after.substr(oldEnd, to - oldEnd).find_first_not_of('\0') == std::string_view::npos;
}

// Empty when `after` is a complete universe written over the file `before`:
// the right length, every byte outside the sector fields as it was (zero where
// the file grew), well-formed name records, warps that are two-way and lead to
// distinct sectors, and every sector reachable from sector 1.
inline std::string universeProblem(std::string_view before, std::string_view after) {
  const std::size_t expectedSize = before.size() > kUniverseFileSize ? before.size() : kUniverseFileSize;
  if (after.size() != expectedSize) {
    return "size " + std::to_string(after.size()) + ", expected " + std::to_string(expectedSize);
  }
  // The bytes between the fields: before the first sector, between each
  // name record and its warps, after the warps, and past the last sector.
  std::size_t keptFrom = 0;
  for (int s = 1; s <= kSectorCount + 1; ++s) {
    const std::size_t stride = kSectorStride * static_cast<std::size_t>(s - 1);
    const std::size_t keptTo = s <= kSectorCount ? kNameOffset + stride : after.size();
    if (!keptBytes(before, after, keptFrom, keptTo) ||
        (s <= kSectorCount && !keptBytes(before, after, keptTo + kNameRecordSize, kWarpOffset + stride))) {
      return "bytes outside the sector fields changed near sector " + std::to_string(s);
    }
    keptFrom = kWarpOffset + stride + 12;
  }
  for (int s = 1; s <= kSectorCount; ++s) {
    const std::size_t record = kNameOffset + kSectorStride * static_cast<std::size_t>(s - 1);
    const std::string_view name = after.substr(record, kNameRecordSize);
    if (name.find_first_not_of('\0') == std::string_view::npos) continue;  // never written
    const auto length = static_cast<unsigned char>(name[0]);
    if (length >= kNameRecordSize) return "sector " + std::to_string(s) + ": name length " + std::to_string(length);
    if (name.substr(1 + length).find_first_not_of(' ') != std::string_view::npos) {
      return "sector " + std::to_string(s) + ": name record not blank after its text";
    }
  }
  std::vector<std::array<int, 6>> links(kSectorCount + 1);
  std::vector<int> linkCount(kSectorCount + 1, 0);
  for (int s = 1; s <= kSectorCount; ++s) {
    for (Direction d = 1; d <= 6; ++d) {
      const int w = storedWarp(after, s, d);
      if (w == 0) continue;
      const auto problem = [&](const char* what) {
        return "sector " + std::to_string(s) + " direction " + std::to_string(d) + ": " + what + " " +
               std::to_string(w);
      };
      if (!isSectorNumber(w) || w == s) return problem("warp to");
      if (storedWarp(after, w, oppositeDirection(d)) != s) return problem("no warp back from");
      auto& mine = links[static_cast<std::size_t>(s)];
      int& count = linkCount[static_cast<std::size_t>(s)];
      if (std::find(mine.begin(), mine.begin() + count, w) != mine.begin() + count) return problem("second warp to");
      mine[static_cast<std::size_t>(count++)] = w;
    }
  }
  std::vector<char> reached(kSectorCount + 1, 0);
  std::vector<int> pending;
  pending.reserve(kSectorCount);
  pending.push_back(1);
  reached[1] = 1;
  int count = 1;
  while (!pending.empty()) {
    const int s = pending.back();
    pending.pop_back();
    const auto& mine = links[static_cast<std::size_t>(s)];
    for (int i = 0; i < linkCount[static_cast<std::size_t>(s)]; ++i) {
      const int w = mine[static_cast<std::size_t>(i)];
      if (reached[static_cast<std::size_t>(w)]) continue;
      reached[static_cast<std::size_t>(w)] = 1;
      ++count;
      pending.push_back(w);
    }
  }
  if (count != kSectorCount) return std::to_string(kSectorCount - count) + " sectors unreachable from sector 1";
  return {};
}

// Empty when `map` is an UNIVERSE.MAP drawing the universe in `image`: 83
// lines each ended by CR LF, every sector on exactly one cell of the label
// lines, each stored warp leading to the sector of the grid neighbour in its
// direction, and the wall before each label open exactly where direction 4
// has a warp.
inline std::string mapProblem(std::string_view image, std::string_view map) {
  std::vector<std::string_view> lines;
  while (!map.empty()) {
    const std::size_t end = map.find("\r\n");
    if (end == std::string_view::npos) return "map ends without CR LF";
    lines.push_back(map.substr(0, end));
    map.remove_prefix(end + 2);
  }
  if (lines.size() != 83) return "map has " + std::to_string(lines.size()) + " lines";
  std::array<std::array<int, kRows + 1>, kColumns + 1> sectorAt{};
  std::vector<bool> placed(kSectorCount + 1, false);
  for (int x = 1; x <= kColumns; ++x) {
    const std::string_view line = lines[static_cast<std::size_t>(2 * x)];
    const std::size_t start = x % 2 == 0 ? 4 : 2;
    if (line.size() != start + 4 * kRows + 1) return "label line of column " + std::to_string(x) + " has wrong length";
    for (int y = 1; y <= kRows; ++y) {
      const std::size_t at = start + 4 * static_cast<std::size_t>(y - 1);
      int label = 0;
      for (std::size_t i = at + 1; i < at + 4; ++i) {
        if (line[i] == ' ') continue;
        if (line[i] < '0' || line[i] > '9') return "bad label in column " + std::to_string(x);
        label = label * 10 + (line[i] - '0');
      }
      const int sector = label == 0 ? 1000 : label;
      if (placed[static_cast<std::size_t>(sector)]) return "sector " + std::to_string(sector) + " drawn twice";
      placed[static_cast<std::size_t>(sector)] = true;
      sectorAt[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = sector;
      const bool open = storedWarp(image, sector, 4) != 0;
      if ((line[at] == ' ') != open) return "wall before sector " + std::to_string(sector) + " disagrees with its warp";
    }
  }
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const int sector = sectorAt[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
      for (Direction d = 1; d <= 6; ++d) {
        const int w = storedWarp(image, sector, d);
        if (w == 0) continue;
        const auto next = neighbourOf(x, y, d);
        const int expected = next ? sectorAt[static_cast<std::size_t>(next->x)][static_cast<std::size_t>(next->y)] : 0;
        if (w != expected) {
          return "sector " + std::to_string(sector) + " direction " + std::to_string(d) + ": warp to " +
                 std::to_string(w) + ", but the neighbour there is " + std::to_string(expected);
        }
      }
    }
  }
  return {};
}

}  // namespace quorvex::testing
