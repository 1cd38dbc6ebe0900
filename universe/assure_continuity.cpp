#include "universe/assure_continuity.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/run_failure.h"
#include "universe/close_warps.h"

namespace quorvex {
namespace {

constexpr int kIdleLimit = 2640;
constexpr int kLastPass = kMaxContinuityWalks + 1;  // the pass number after the last walk
constexpr int kOpenTries = 49;

// The six warp slots of every sector, indexed by sector: the walk reads them
// on every arrival, so it keeps them in one flat table, a row to 16 bytes.
struct alignas(16) WarpRow {
  WarpSlots slots;
};
struct WarpTable {
  std::array<WarpRow, kSectorCount + 1> row;
  WarpSlots& operator[](std::size_t sector) { return row[sector].slots; }
  const WarpSlots& operator[](std::size_t sector) const { return row[sector].slots; }
};

// A sector as an index of the walk's tables.
std::size_t at(int sector) { return static_cast<std::size_t>(sector); }

void fillWarpTable(const UniverseModel& model, WarpTable& table) {
  for (int s = 1; s <= kSectorCount; ++s) {
    const GridCell& cell = model.cellOf(s);
    for (Direction d = 1; d <= 6; ++d) table[at(s)][static_cast<std::size_t>(d - 1)] = cell.warp[d];
  }
}

// The sectors joined to sector 1 by open warps. Warps only open during the
// phase, so the set only grows and is extended rather than searched anew.
struct Reach {
  std::array<bool, kSectorCount + 1> seen{};
  int count = 0;
};

// Adds `from` and every sector joined to it that is not yet in `reach`.
void extendReach(const WarpTable& warps, Reach& reach, int from) {
  std::array<std::int16_t, kSectorCount> queue{};
  std::size_t head = 0;
  std::size_t tail = 0;
  reach.seen[0] = true;  // "no warp" is never queued
  reach.seen[at(from)] = true;
  queue[tail++] = static_cast<std::int16_t>(from);
  while (head < tail) {
    for (const std::int16_t target : warps[at(queue[head++])]) {
      if (reach.seen[at(target)]) continue;
      reach.seen[at(target)] = true;
      queue[tail++] = target;
    }
  }
  reach.count += static_cast<int>(tail);
}

// One least-visited walk from sector 1 on a maze where only `reachable`
// sectors can be reached; returns the number of sectors it reached and
// leaves its counts in the model. The walk gives up after kIdleLimit
// arrivals in a row without a new sector, or as soon as it has reached all
// it can: its idle tail could find nothing new, and as the walk draws no
// random numbers, leaving the tail out changes nothing but the counts of
// sectors already reached.
// REQUIRES: reachable < 1000; all counts 0.
int walkFromSectorOne(UniverseModel& model, Progress& progress, const WarpTable& warps, int reachable) {
  WalkKeys keys = walkKeysOf(model.visits);
  constexpr std::uint32_t kOneVisit = std::uint32_t{1} << kWalkCountShift;
  constexpr std::uint32_t kFirstVisit = walkKey(1, 0) >> kWalkCountShift;
  std::size_t current = 1;
  int reached = 0;
  int idle = 0;
  // The next reached count at which something is due: a dot or the end.
  int checkpoint = 1;
  for (;;) {
    std::uint32_t& key = keys[current];
    key = (key + kOneVisit) & kWalkKeyMask;  // the count wraps as a 16-bit count does
    // Counted without branches: whether an arrival is new cannot be guessed.
    const int isNew = (key >> kWalkCountShift) == kFirstVisit ? 1 : 0;
    reached += isNew;
    idle = (idle + 1) & (isNew - 1);
    if (reached == checkpoint || idle == kIdleLimit) {
      if (idle == kIdleLimit) break;
      if (reached % 25 == 0) progress.addDots(1);
      if (reached == reachable) break;
      checkpoint = std::min(reached / 25 * 25 + 25, reachable);
    }
    // A sector the walk can reach is still new, so the current one has a
    // warp and the choice is never 0.
    current = static_cast<std::size_t>(leastVisitedSlot(keys, warps[current]));
  }
  for (int s = 1; s <= kSectorCount; ++s) model.visits[s] = walkCount(keys[at(s)]);
  return reached;
}

// Reopens warps at a spread of the sectors the last walk missed, keeping the
// warp table and the reach up to date. Returns false when no new warp ends
// at a sector the walk reached: the next walk then makes the same moves and
// reaches the same sectors.
bool repairUnreached(UniverseModel& model, WarpTable& warps, Reach& reach, int reached) {
  const int unreached = kSectorCount - reached;
  const int stride = unreached / 36 + 1;
  int index = 0;
  bool walkChanged = false;
  for (int s = 1; s <= kSectorCount; ++s) {
    if (model.visits[s] != 0) continue;
    if (index++ % stride != 0) continue;
    const Direction d = openWarpFrom(model, s);
    if (d == 0) continue;
    const int target = model.cellOf(s).warp[d];
    warps[at(s)][static_cast<std::size_t>(d - 1)] = static_cast<std::int16_t>(target);
    warps[at(target)][static_cast<std::size_t>(oppositeDirection(d) - 1)] = static_cast<std::int16_t>(s);
    walkChanged = walkChanged || model.visits[target] != 0;
    if (reach.seen[at(s)] != reach.seen[at(target)]) extendReach(warps, reach, reach.seen[at(s)] ? target : s);
  }
  return walkChanged;
}

}  // namespace

WalkKeys walkKeysOf(const VisitCountTable& visits) {
  WalkKeys keys{};
  keys[0] = walkKey(32767, 0);
  for (int s = 1; s <= kSectorCount; ++s) keys[at(s)] = walkKey(visits.count[at(s)], s);
  return keys;
}

Direction openWarpFrom(UniverseModel& model, int s) {
  const CellPosition here = model.position[s];
  if (openWarpCount(model.grid, here.x, here.y) == 6) return 0;
  GridCell& cell = model.grid.at(here.x, here.y);
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    const Direction d = drawInt(model.random, 6, 1);
    if (cell.warp[d] != 0) continue;
    const auto next = neighbourOf(here.x, here.y, d);
    if (!next) continue;
    if (isCornerExclusion(model.state.orientation, here.x, here.y, d)) continue;
    GridCell& neighbour = model.grid.at(next->x, next->y);
    cell.warp[d] = neighbour.sector;
    neighbour.warp[oppositeDirection(d)] = static_cast<std::int16_t>(s);
    --model.state.complexityBudget;
    return d;
  }
  return 0;
}

void assureContinuity(UniverseModel& model, Progress& progress, int* walks) {
  progress.endLine();
  progress.startLine("Assuring universal continuity");
  auto warps = std::make_unique<WarpTable>();
  fillWarpTable(model, *warps);
  auto reach = std::make_unique<Reach>();
  extendReach(*warps, *reach, 1);
  int reached = 0;
  bool walkChanged = true;
  for (int passNumber = 2;; ++passNumber) {
    if (walks != nullptr) *walks = passNumber - 1;
    if (reach->count == kSectorCount) {
      // On a connected maze a walk either reaches every sector or gives up
      // and a search finds the maze whole: the phase ends with 40 dots
      // either way. The walk draws no random numbers, so it need not be made.
      progress.addDots(40);
      return;
    }
    if (walkChanged) {
      reached = walkFromSectorOne(model, progress, *warps, reach->count);
    } else {
      progress.addDots(reached / 25);  // the last walk once more
    }
    walkChanged = repairUnreached(model, *warps, *reach, reached);
    if (passNumber == kLastPass) {
      const std::string message = "Error encountered in map.  Please re-run Quorvex program.";
      progress.showMessage(message);
      throw RunAbandoned(message);
    }
    progress.endLine();
    progress.startLine("Pass " + std::to_string(passNumber));
    if (walkChanged) model.visits = VisitCountTable{};
  }
}

}  // namespace quorvex
