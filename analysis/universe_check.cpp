/*
 * Turns the warp slots of an image or a model into a table of targets, and works out every figure
 * and fault from that table. Bad slots are noted as faults while an image is read and stay 0 in
 * the table, so the later passes can use any nonzero entry as an index. The passes write into one
 * UniverseCheck and report through a FaultList bound to a vector of faults, so the order of the
 * calls is also the order of the fault kinds. The map comes last, since its walls are compared
 * with a drawing made from the same table.
 */
#include "analysis/universe_check.h"

#include <algorithm>
#include <array>
#include <set>

#include "analysis/choke_points.h"
#include "gamefile/game_data_file.h"
#include "gamefile/game_file_names.h"
#include "gamefile/map_cells.h"
#include "gamefile/name_record.h"

namespace quorvex {
namespace {

// Holds only a reference, so the vector must outlive it; what is added shows up at once in the
// caller's list.
class FaultList {
 public:
  explicit FaultList(std::vector<CheckFault>& faults) : faults_(faults) {}

  void add(const std::string& kind, const std::string& example) { addFault(faults_, kind, example); }

 private:
  std::vector<CheckFault>& faults_;
};

std::string arrow(int from, int to) { return std::to_string(from) + " -> " + std::to_string(to); }

// The warps of every sector, faults of the slots themselves noted: values
// that are no sector, warps to the sector itself, two warps to one sector.
SectorWarpTable readWarps(std::string_view image, FaultList& faults) {
  // Starts all zero: a slot skipped below reads as no warp.
  SectorWarpTable warps{};
  for (int s = 1; s <= kSectorCount; ++s) {
    for (Direction d = 1; d <= 6; ++d) {
      const int target = readField(image, warpFieldOffset(s, d));
      if (target == 0) continue;
      if (!isSectorNumber(target)) {
        faults.add("warps to no sector 1..1000", arrow(s, target) + " (direction " + std::to_string(d) + ")");
      } else if (target == s) {
        faults.add("warps from a sector to itself", std::to_string(s));
      } else if (std::find(warps[s].begin(), warps[s].end(), target) != warps[s].end()) {
        // The lowest direction naming a target keeps it. With 12 -> 13 in directions 2 and 5, slot
        // 2 holds 13 and slot 5 stays 0, so one link is not counted twice among a sector's warps.
        faults.add("sectors with two warps to one sector", arrow(s, target));
      } else {
        warps[s][d] = target;
      }
    }
  }
  return warps;
}

bool hasWarpTo(const WarpBlock& block, int target) {
  return std::find(block.begin() + 1, block.end(), target) != block.end();
}

// Slots must hold 0 or a sector number, because each target indexes the table unchecked.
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
        // A pair joined both ways is met from both ends and counted at the lower one: 12 and 13
        // count at s = 12 and are passed over at s = 13. One-way warps are met only once, at the
        // sector they leave.
        ++check.twoWayWarps;
      }
    }
    if (count == 0) {
      ++check.sectorsWithoutWarp;
      faults.add("sectors without a warp", std::to_string(s));
    }
    if (count == 1) ++check.deadEnds;
  }
}

// Distances in warps from sector 1, following each warp the way it leads.
void measureDistances(const SectorWarpTable& warps, UniverseCheck& check, FaultList& faults) {
  std::array<int, kSectorCount + 1> distance{};
  distance.fill(-1);
  std::vector<int> queue;
  queue.reserve(kSectorCount);
  queue.push_back(1);
  distance[1] = 0;
  // A breadth-first search whose queue grows while it is walked, hence the index. A sector gets
  // its distance when queued, so it enters once and with its shortest distance.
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
    // Strictly greater, with sectors taken in ascending order, so the lowest number wins a tie.
    if (distance[s] > check.farthestDistance) {
      check.farthestDistance = distance[s];
      check.farthestSector = s;
    }
  }
  // Still 0 only when no sector but 1 was reached; sector 1 is then its own farthest, at distance
  // 0.
  if (check.farthestSector == 0) check.farthestSector = 1;
  // The queue holds every sector reached, sector 1 among them, which adds 0 to the total.
  // Distances 0, 1, 1 and 2 give 4 / 3, not 4 / 4.
  const auto others = static_cast<long>(queue.size()) - 1;
  check.meanDistance = others > 0 ? static_cast<double>(total) / static_cast<double>(others) : 0.0;
}

void countNames(std::string_view image, UniverseCheck& check, FaultList& faults) {
  std::set<std::string> nebulae;
  for (int s = 1; s <= kSectorCount; ++s) {
    const NebulaName record = readNameRecord(image, s);
    // record[0] is the name's length. A record that claims too much is skipped before it is
    // counted or decoded.
    if (record[0] > kNameRecordSize - 1) {
      faults.add("name records longer than 41 characters", std::to_string(s) + " (" + std::to_string(record[0]) + ")");
      continue;
    }
    if (record[0] == 0) continue;
    ++check.namedSectors;
    const std::string name = nebulaNameOf(record);
    // Empire names still count as named sectors; they are only kept out of the distinct names.
    if (!name.empty() && !isEmpireName(name)) nebulae.insert(name);
  }
  check.distinctNebulaNames = static_cast<int>(nebulae.size());
}

void checkAgainstMap(const std::string& map, const SectorWarpTable& warps, MapDrawing drawMap, UniverseCheck& check,
                     FaultList& faults) {
  UniverseGrid grid;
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
        // Stored even when the warp joins no neighbours, since the drawing below needs the warps
        // of the whole grid.
        cell.warp[d] = static_cast<std::int16_t>(t);
        if (t == 0) continue;
        const auto next = neighbourOf(x, y, d);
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
  const std::string drawn = drawMap(grid, quiet);
  // Given both ends, mismatch stops at the shorter text, so a map that is merely cut short or has
  // extra bytes is caught by the test of the two ends.
  const auto [mine, theirs] = std::mismatch(drawn.begin(), drawn.end(), map.begin(), map.end());
  if (mine != drawn.end() || theirs != map.end()) {
    const auto offset = static_cast<std::size_t>(mine - drawn.begin());
    const std::size_t newline = offset == 0 ? std::string::npos : drawn.rfind('\n', offset - 1);
    const std::size_t column = newline == std::string::npos ? offset : offset - newline - 1;
    const auto line = std::count(drawn.begin(), mine, '\n') + 1;
    faults.add("UNIVERSE.MAP walls that differ from the warps of obdata.dat",
               "first at line " + std::to_string(line) + ", position " + std::to_string(column));
  }
}

void measureWarps(const SectorWarpTable& warps, UniverseCheck& check, FaultList& faults) {
  countLinks(warps, check, faults);
  measureDistances(warps, check, faults);
}

void findChokes(const SectorWarpTable& warps, UniverseCheck& check) {
  const ChokePoints points = findChokePoints(warps);
  check.chokePointsFound = true;
  check.chokeSectors = static_cast<int>(points.sectors.size());
  check.chokeWarps = static_cast<int>(points.warps.size());
  check.largestCut = points.largestCut;
  // The first of the largest, sectors before warps.
  for (const ChokeSector& c : points.sectors) {
    // Without choke points both lists are empty and the name stays empty too.
    if (c.cut == points.largestCut && check.largestCutBy.empty())
      check.largestCutBy = "sector " + std::to_string(c.sector);
  }
  for (const ChokeWarp& c : points.warps) {
    if (c.cut == points.largestCut && check.largestCutBy.empty()) {
      check.largestCutBy = "warp " + std::to_string(c.low) + " - " + std::to_string(c.high);
    }
  }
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

void addFault(std::vector<CheckFault>& faults, const std::string& kind, const std::string& example) {
  auto it = std::find_if(faults.begin(), faults.end(), [&](const CheckFault& f) { return f.kind == kind; });
  // insert returns the place of the new entry, valid even if the vector has moved, so new and
  // known kinds share the counting below.
  if (it == faults.end()) it = faults.insert(faults.end(), CheckFault{kind, 0, {}});
  ++it->count;
  // The count runs on after the examples stop: 300 faults of a kind leave a count of 300 and 8
  // examples.
  if (it->examples.size() < kFaultExamples) it->examples.push_back(example);
}

UniverseCheck checkWarps(const SectorWarpTable& warps, bool withChokePoints) {
  UniverseCheck check;
  FaultList faults(check.faults);
  measureWarps(warps, check, faults);
  if (withChokePoints) findChokes(warps, check);
  check.figuresValid = true;
  return check;
}

CheckedWarps readWarpTable(std::string_view dataFile) {
  std::vector<CheckFault> found;
  FaultList faults(found);
  if (const auto problem = describeBadHeaderField(readSpecialSectorHeader(dataFile))) {
    faults.add("header fields that are no sector number", *problem);
  }
  CheckedWarps checked;
  checked.warps = readWarps(dataFile, faults);
  // Kinds keep the order found and each starts with an example, so the front one is the earliest
  // fault, with the header's ahead of any warp's.
  if (!found.empty()) checked.damage = found.front().kind + ": " + found.front().examples.front();
  return checked;
}

UniverseCheck checkUniverse(std::string_view dataFile, const std::string* mapFile, MapDrawing drawMap) {
  UniverseCheck check;
  FaultList faults(check.faults);
  if (const auto problem = describeBadHeaderField(readSpecialSectorHeader(dataFile))) {
    faults.add("header fields that are no sector number", *problem);
  }
  if (dataFile.size() < kUniverseFileSize) {
    faults.add("truncated data file", std::string(kDataFileName) + " has " + std::to_string(dataFile.size()) +
                                          " bytes; the sectors need " + std::to_string(kUniverseFileSize));
    // Leaves before any sector field is read, with figuresValid still false.
    return check;
  }
  const auto warps = readWarps(dataFile, faults);
  measureWarps(warps, check, faults);
  findChokes(warps, check);
  countNames(dataFile, check, faults);
  if (mapFile != nullptr) checkAgainstMap(*mapFile, warps, drawMap, check, faults);
  // Set even when faults were found or the map could not be read; it vouches for the figures, not
  // for a sound universe.
  check.figuresValid = true;
  return check;
}

}  // namespace quorvex
