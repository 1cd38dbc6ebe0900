/*
 * Checks a universe held in a data file and an optional map, and gathers figures and faults in one
 * UniverseCheck. The data file's image is decoded to a warp table, from which links and distances
 * are counted; names are read from the image itself. The map is then parsed to a grid, given the
 * same warps and drawn again for comparison with the original text. checkWarps runs just the link
 * and distance steps on a table already in memory. Faults are grouped by a FaultList that writes
 * straight into the check, and formatCheckReport turns the result into text.
 */
#include "output/universe_check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "output/game_data_file.h"
#include "output/game_file_names.h"
#include "output/universe_map.h"
#include "platform/current_directory.h"
#include "platform/file_location.h"

namespace quorvex {
namespace {

constexpr std::string_view kFederationName = "The Federation";
constexpr std::string_view kFerrengiName = "The Ferrengi Empire";
// The row letters, two lines for each of the 40 columns, the closing border and the letters again:
// 1 + 80 + 2.
constexpr std::size_t kMapLines = 83;

// Groups faults by kind, in the order the kinds first appear. The count takes in each fault added,
// while examples stop at kFaultExamples, so a badly damaged file cannot flood the report. It holds
// a reference to the caller's vector, which must outlive it.
class FaultList {
 public:
  explicit FaultList(std::vector<CheckFault>& faults) : faults_(faults) {}

  void add(const std::string& kind, const std::string& example) {
    auto it = std::find_if(faults_.begin(), faults_.end(), [&](const CheckFault& f) { return f.kind == kind; });
    if (it == faults_.end()) it = faults_.insert(faults_.end(), CheckFault{kind, 0, {}});
    ++it->count;
    if (it->examples.size() < kFaultExamples) it->examples.push_back(example);
  }

 private:
  std::vector<CheckFault>& faults_;
};

// Little-endian and signed: bytes E8 03 give 1000, FF FF give -1. The casts to unsigned char keep
// a low byte of 0x80 or more from spreading its sign into the high byte. The caller must make sure
// that offset + 1 lies within the image.
int readField(std::string_view image, std::size_t offset) {
  const auto low = static_cast<unsigned char>(image[offset]);
  const auto high = static_cast<unsigned char>(image[offset + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

// A shared lock: checks may run side by side, never beside a run that is
// rebuilding the directory.
int lockShared(FileSystem& fs, int fd) {
  const int error = fs.lockFile(fd, false);
  // Only a lock held by another run throws; other errors go back to the caller, which reports them
  // as an unreadable data file.
  if (error == EWOULDBLOCK) throw DirectoryBusy(lockRefusalText(currentDirectoryForMessages()));
  return error;
}

std::string arrow(int from, int to) { return std::to_string(from) + " -> " + std::to_string(to); }

// Takes exactly "(A00)" to "(Y49)": a row letter and two digits in parentheses.
bool isCoordinateText(std::string_view text) {
  return text.size() == 5 && text[0] == '(' && text[1] >= 'A' && text[1] <= 'Y' && text[2] >= '0' && text[2] <= '4' &&
         text[3] >= '0' && text[3] <= '9' && text[4] == ')';
}

// The warps of every sector, faults of the slots themselves noted: values
// that are no sector, warps to the sector itself, two warps to one sector.
SectorWarpTable readWarps(std::string_view image, FaultList& faults) {
  // The table starts at 0, and a rejected slot stays 0, so later steps can use any nonzero entry
  // as an index without checking it again.
  SectorWarpTable warps{};
  for (int s = 1; s <= kSectorCount; ++s) {
    // Sector records count from 0 and a slot takes two bytes: direction 2 of sector 3 lies at
    // kWarpOffset + 2 * kSectorStride + 2.
    const std::size_t base = kWarpOffset + kSectorStride * static_cast<std::size_t>(s - 1);
    for (Direction d = 1; d <= 6; ++d) {
      const int target = readField(image, base + 2 * static_cast<std::size_t>(d - 1));
      // Zero marks an unused slot and is no fault.
      if (target == 0) continue;
      if (!isSectorNumber(target)) {
        faults.add("warps to no sector 1..1000", arrow(s, target) + " (direction " + std::to_string(d) + ")");
      } else if (target == s) {
        faults.add("warps from a sector to itself", std::to_string(s));
      } else if (std::find(warps[s].begin(), warps[s].end(), target) != warps[s].end()) {
        faults.add("sectors with two warps to one sector", arrow(s, target));
      } else {
        warps[s][d] = target;
      }
    }
  }
  return warps;
}

// Directions count from 1, so the search leaves out element 0 of the block.
bool hasWarpTo(const WarpBlock& block, int target) {
  return std::find(block.begin() + 1, block.end(), target) != block.end();
}

// A one-way warp is counted at the sector it leaves, a two-way pair once, at its lower-numbered
// end: with 5 -> 9 and 9 -> 5, the pair counts when s is 5 and is passed over when s is 9. This
// relies on the table having no two warps from one sector to the same target.
void countLinks(const SectorWarpTable& warps, UniverseCheck& check, FaultList& faults) {
  for (int s = 1; s <= kSectorCount; ++s) {
    int count = 0;
    for (Direction d = 1; d <= 6; ++d) {
      const int t = warps[s][d];
      if (t == 0) continue;
      ++count;
      // The way back of a grid warp lies in the opposite direction; look
      // there first, so that the search scores candidates faster.
      if (warps[t][oppositeDirection(d)] != s && !hasWarpTo(warps[t], s)) {
        ++check.oneWayWarps;
        faults.add("one-way warps", arrow(s, t));
      } else if (s < t) {
        ++check.twoWayWarps;
      }
    }
    if (count == 0) {
      ++check.sectorsWithoutWarp;
      faults.add("sectors without a warp", std::to_string(s));
    }
    // Only warps leading out count here, so a sector with one way out is a dead end however many
    // warps lead in.
    if (count == 1) ++check.deadEnds;
  }
}

// Distances in warps from sector 1, following each warp the way it leads.
void measureDistances(const SectorWarpTable& warps, UniverseCheck& check, FaultList& faults) {
  std::array<int, kSectorCount + 1> distance{};
  // -1 means not reached yet, and so also serves as the visited mark of the search.
  distance.fill(-1);
  std::vector<int> queue;
  queue.reserve(kSectorCount);
  queue.push_back(1);
  distance[1] = 0;
  // Breadth first, so the first distance a sector gets is its shortest. Nothing is taken off the
  // queue; only head moves on, and at the end the queue holds each reached sector once, which
  // gives the count for the mean.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const int s = queue[head];
    for (Direction d = 1; d <= 6; ++d) {
      const int t = warps[s][d];
      if (t == 0 || distance[t] >= 0) continue;
      distance[t] = distance[s] + 1;
      queue.push_back(t);
    }
  }
  long total = 0;
  for (int s = 1; s <= kSectorCount; ++s) {
    if (distance[s] < 0) {
      ++check.unreachableSectors;
      faults.add("sectors unreachable from sector 1", std::to_string(s));
      continue;
    }
    total += distance[s];
    // The strict comparison keeps the lowest-numbered of several equally far sectors.
    if (distance[s] > check.farthestDistance) {
      check.farthestDistance = distance[s];
      check.farthestSector = s;
    }
  }
  // When no warp leads on from sector 1, no distance exceeds 0 and the loop sets nothing; sector 1
  // then stands as its own farthest.
  if (check.farthestSector == 0) check.farthestSector = 1;
  const auto others = static_cast<long>(queue.size()) - 1;
  // Sector 1 and unreachable sectors stay out of the mean: three others at distances 1, 1 and 2
  // give 4 / 3. Without the guard, a sector 1 with no way out would divide by zero.
  check.meanDistance = others > 0 ? static_cast<double>(total) / static_cast<double>(others) : 0.0;
}

void countNames(std::string_view image, UniverseCheck& check, FaultList& faults) {
  std::set<std::string> nebulae;
  for (int s = 1; s <= kSectorCount; ++s) {
    NebulaName record;
    const std::size_t base = kNameOffset + kSectorStride * static_cast<std::size_t>(s - 1);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(base), kNameRecordSize, record.begin());
    // The first byte is the length of the name. A length beyond the record is a fault, and such a
    // sector is not counted as named.
    if (record[0] > kNameRecordSize - 1) {
      faults.add("name records longer than 41 characters", std::to_string(s) + " (" + std::to_string(record[0]) + ")");
      continue;
    }
    if (record[0] == 0) continue;
    ++check.namedSectors;
    const std::string name = nebulaNameOf(record);
    // Coordinates are already stripped, so sectors of one nebula fall together in the set. The
    // Federation and Ferrengi names count as named sectors but not as nebulae.
    if (!name.empty() && name != kFederationName && name != kFerrengiName) nebulae.insert(name);
  }
  check.distinctNebulaNames = static_cast<int>(nebulae.size());
}

}  // namespace

// Returns a description of the first problem, or nothing on success. Only the sector numbers of
// the grid are set, not the warps. After a failure the grid may be partly filled and must not be
// used.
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
  std::array<bool, kSectorCount + 1> seen{};
  for (int x = 1; x <= kColumns; ++x) {
    const std::string_view line = lines[2 * static_cast<std::size_t>(x)];
    for (int y = 1; y <= kRows; ++y) {
      // A cell is four characters wide, a wall and a three-character label, and even columns are
      // shifted right by two. Row A thus has its label at position 3 in column 1 and at 5 in
      // column 2.
      const std::size_t at = 4 * static_cast<std::size_t>(y) + (x % 2 == 1 ? 0 : 2) - 1;
      const std::string where = "line " + std::to_string(2 * x + 1) + ", row " + static_cast<char>('@' + y);
      if (at + 3 > line.size()) return where + ": the line is too short";
      int value = 0;
      bool digits = false;
      // Spaces may come before the digits but not after or between them: "  7" is 7, while "7  "
      // and three spaces are refused.
      for (const char c : line.substr(at, 3)) {
        if (c >= '0' && c <= '9') {
          value = value * 10 + (c - '0');
          digits = true;
        } else if (c != ' ' || digits) {
          return where + ": no sector label";
        }
      }
      if (!digits) return where + ": no sector label";
      if (value == 0) value = kSectorCount;  // "000" is sector 1000
      // A thousand cells without a repeat, each from 1 to 1000, mean that each sector has exactly
      // one cell.
      if (seen[static_cast<std::size_t>(value)]) return "sector " + std::to_string(value) + " is shown twice";
      seen[static_cast<std::size_t>(value)] = true;
      grid.at(x, y).sector = static_cast<std::int16_t>(value);
    }
  }
  return std::nullopt;
}

namespace {

void checkAgainstMap(const std::string& map, const SectorWarpTable& warps, UniverseCheck& check, FaultList& faults) {
  UniverseGrid grid;
  // On an unreadable map mapChecked stays false, and the report then shows the neighbour figure as
  // not checked.
  if (const auto problem = readMapCells(map, grid)) {
    faults.add("UNIVERSE.MAP is not a map of the universe", *problem);
    return;
  }
  check.mapChecked = true;
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      GridCell& cell = grid.at(x, y);
      for (Direction d = 1; d <= 6; ++d) {
        const int t = warps[static_cast<std::size_t>(cell.sector)][d];
        cell.warp[d] = static_cast<std::int16_t>(t);
        if (t == 0) continue;
        const auto next = neighbourOf(x, y, d);
        // A warp fails either by pointing off the edge of the grid or by naming another sector
        // than the one lying that way.
        if (!next || grid.at(next->x, next->y).sector != t) {
          ++check.nonNeighbourWarps;
          faults.add("warps that do not join grid neighbours",
                     arrow(cell.sector, t) + " (direction " + std::to_string(d) + ")");
        }
      }
    }
  }
  // Drawn again from the data file's warps, the map must come out the same.
  QuietProgress quiet;
  const std::string drawn = renderUniverseMap(grid, quiet);
  const auto [mine, theirs] = std::mismatch(drawn.begin(), drawn.end(), map.begin(), map.end());
  // The two texts may differ in length, so they are equal only when both iterators reach their
  // ends.
  if (mine != drawn.end() || theirs != map.end()) {
    const auto offset = static_cast<std::size_t>(mine - drawn.begin());
    const std::size_t newline = offset == 0 ? std::string::npos : drawn.rfind('\n', offset - 1);
    const std::size_t column = newline == std::string::npos ? offset : offset - newline - 1;
    const auto line = std::count(drawn.begin(), mine, '\n') + 1;
    faults.add("UNIVERSE.MAP walls that differ from the warps of obdata.dat",
               "first at line " + std::to_string(line) + ", position " + std::to_string(column));
  }
}

std::string figureLine(const std::string& label, const std::string& value) {
  std::string line = "  " + label;
  // Values start at position 38, and a longer label still gets one space before its value.
  line.resize(std::max<std::size_t>(line.size() + 1, 38), ' ');
  return line + value + "\n";
}

void measureWarps(const SectorWarpTable& warps, UniverseCheck& check, FaultList& faults) {
  countLinks(warps, check, faults);
  measureDistances(warps, check, faults);
}

}  // namespace

SectorWarpTable warpTableOf(const UniverseModel& model) {
  SectorWarpTable warps{};
  for (int s = 1; s <= kSectorCount; ++s) {
    const GridCell& cell = model.cellOf(s);
    for (Direction d = 1; d <= 6; ++d) warps[static_cast<std::size_t>(s)][d] = cell.warp[d];
  }
  return warps;
}

// Names and the map play no part here, so their figures keep their defaults.
UniverseCheck checkWarps(const SectorWarpTable& warps) {
  UniverseCheck check;
  FaultList faults(check.faults);
  measureWarps(warps, check, faults);
  check.figuresValid = true;
  return check;
}

// Removes one coordinate, at the front or the end, with the space beside it: "(B07) Orion" and
// "Orion (B07)" both give "Orion". A bare "(B07)" has no such space and is returned whole. The
// length is cut to the record's room, so a damaged length byte cannot lead past its end.
std::string nebulaNameOf(const NebulaName& record) {
  const std::size_t length = std::min<std::size_t>(record[0], kNameRecordSize - 1);
  std::string text(record.begin() + 1, record.begin() + 1 + static_cast<std::ptrdiff_t>(length));
  const std::string_view view = text;
  if (view.size() >= 6 && isCoordinateText(view.substr(0, 5)) && view[5] == ' ') return text.substr(6);
  if (view.size() >= 6 && isCoordinateText(view.substr(view.size() - 5)) && view[view.size() - 6] == ' ') {
    return text.substr(0, text.size() - 6);
  }
  return text;
}

UniverseCheck checkUniverse(std::string_view dataFile, const std::string* mapFile) {
  UniverseCheck check;
  FaultList faults(check.faults);
  if (const auto problem = describeBadHeaderField(readSpecialSectorHeader(dataFile))) {
    faults.add("header fields that are no sector number", *problem);
  }
  // The later steps read at fixed offsets without bounds checks, so a short image ends the check
  // here, with figuresValid left unset.
  if (dataFile.size() < kUniverseFileSize) {
    faults.add("truncated data file", std::string(kDataFileName) + " has " + std::to_string(dataFile.size()) +
                                          " bytes; the sectors need " + std::to_string(kUniverseFileSize));
    return check;
  }
  const auto warps = readWarps(dataFile, faults);
  measureWarps(warps, check, faults);
  countNames(dataFile, check, faults);
  if (mapFile != nullptr) checkAgainstMap(*mapFile, warps, check, faults);
  check.figuresValid = true;
  return check;
}

// Errors run through one chain, each step taken only if those before it succeeded. A failure on
// the data file ends in a check holding just that fault; one on the map still lets the data file
// be checked.
UniverseCheck checkUniverseFiles(FileSystem& fs) {
  DirectoryRef directory;
  std::string data;
  int dataFd = -1;
  int error = openGameDirectory(fs, ".", directory);
  if (error == 0 && directory->readable()) error = lockShared(fs, directory->fd());
  FileLocation dataFile;
  if (error == 0) error = locateFile(fs, directory, ".", kDataFileName, dataFile);
  if (error == 0 && dataFile.exists) {
    // Neither a FIFO nor a device is read, nor a file no universe comes near.
    std::optional<std::string> problem = describeIrregularFile(kDataFileName, dataFile, false);
    if (!problem && dataFile.status.size > kDataFileLimit) {
      problem = std::string(kDataFileName) + ": " + std::to_string(dataFile.status.size) + " bytes, more than 64 MiB";
    }
    if (problem) {
      UniverseCheck check;
      FaultList(check.faults).add("unreadable data file", *problem);
      return check;
    }
  }
  if (error == 0) error = dataFile.exists ? openLocated(fs, dataFile, O_RDONLY, dataFd) : ENOENT;
  // A directory that cannot be read was not locked above, so the data file carries the lock
  // instead. It must be taken before the read, or a rebuild could change the bytes meanwhile.
  if (error == 0 && !directory->readable()) error = lockShared(fs, dataFd);
  if (error == 0) error = readWhole(fs, dataFd, dataFile.status.size, data);
  if (dataFd >= 0) fs.release(dataFd);
  if (error != 0) {
    UniverseCheck check;
    FaultList(check.faults).add("unreadable data file", std::string(kDataFileName) + ": " + std::strerror(error));
    return check;
  }
  std::string map;
  FileLocation mapFile;
  int mapError = locateFile(fs, directory, ".", kMapFileName, mapFile);
  if (mapError == 0 && !mapFile.exists) mapError = ENOENT;
  if (mapError == 0 && (mapFile.status.type != S_IFREG || mapFile.status.size > kDataFileLimit)) mapError = EINVAL;
  int mapFd = -1;
  if (mapError == 0) mapError = openLocated(fs, mapFile, O_RDONLY, mapFd);
  if (mapError == 0) mapError = readWhole(fs, mapFd, mapFile.status.size, map);
  if (mapFd >= 0) fs.release(mapFd);
  UniverseCheck check = checkUniverse(data, mapError == 0 ? &map : nullptr);
  // A missing map is no fault, as the check works without one; other errors are noted after the
  // rest.
  if (mapError != 0 && mapError != ENOENT) {
    FaultList(check.faults).add("unreadable map file", std::string(kMapFileName) + ": " + std::strerror(mapError));
  }
  return check;
}

std::string formatCheckReport(const UniverseCheck& check) {
  std::string text = std::string("Checked ") + kDataFileName +
                     (check.mapChecked ? std::string(" and ") + kMapFileName : std::string()) + "\n";
  if (check.figuresValid) {
    const auto number = [](int n) { return std::to_string(n); };
    text += figureLine("two-way warps", number(check.twoWayWarps));
    text += figureLine("one-way warps", number(check.oneWayWarps));
    text += figureLine("warps not joining grid neighbours",
                       check.mapChecked ? number(check.nonNeighbourWarps) : "not checked (no UNIVERSE.MAP)");
    text += figureLine("sectors without a warp", number(check.sectorsWithoutWarp));
    text += figureLine("sectors unreachable from sector 1", number(check.unreachableSectors));
    text += figureLine("dead ends", number(check.deadEnds));
    text += figureLine("farthest sector from sector 1",
                       number(check.farthestSector) + ", " + number(check.farthestDistance) + " warps away");
    char mean[32];
    std::snprintf(mean, sizeof mean, "%.2f warps", check.meanDistance);
    text += figureLine("mean distance from sector 1", mean);
    text += figureLine("named sectors", number(check.namedSectors));
    text += figureLine("distinct nebula names", number(check.distinctNebulaNames));
  }
  if (check.sound()) return text + "The universe is sound.\n";
  text += "Faults found:\n";
  for (const CheckFault& fault : check.faults) {
    text += "  " + std::to_string(fault.count) + " " + fault.kind + ":";
    for (std::size_t i = 0; i < fault.examples.size(); ++i) text += (i == 0 ? " " : ", ") + fault.examples[i];
    // Shows that more faults of this kind were counted than examples kept.
    if (static_cast<std::size_t>(fault.count) > fault.examples.size()) text += ", ...";
    text += "\n";
  }
  return text;
}

}  // namespace quorvex
