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
  std::array<std::int16_t, kSectorCount + 1> queue{};
  std::size_t head = 0;
  std::size_t tail = 0;
  reach.seen[0] = true;  // "no warp" is never queued
  reach.seen[at(from)] = true;
  queue[tail++] = static_cast<std::int16_t>(from);
  while (head < tail) {
    // Without branches: whether a sector is new cannot be guessed. It is
    // queued at the tail either way and kept only when new.
    for (const std::int16_t target : warps[at(queue[head++])]) {
      const auto t = static_cast<std::size_t>(static_cast<std::uint16_t>(target));
      const bool isNew = !reach.seen[t];
      queue[tail] = target;
      tail += isNew ? 1 : 0;
      reach.seen[t] = true;
    }
  }
  reach.count += static_cast<int>(tail);
}

// The walk's tables. Each sector's row keeps a copy of each neighbour's key
// (neighbourKeysOf), so that a move reads one row and no further table: the
// least copy is the next sector's key and the place of its row, and the
// chain from one move to the next is six loads side by side and the minima.
// An arrival updates the copies its neighbours keep of its key: stores that
// are done before the next move needs them. Warps are two-way, so the copy
// of a sector in the row of its neighbour in slot i is that neighbour's slot
// opposite i.
struct WalkTables {
  WalkKeys keys;
  // The row of sector s takes entries 6s to 6s + 5: twice the low bits of
  // its key. Row 0 takes the stores of closed slots and is never read.
  std::array<std::uint32_t, (kSectorCount + 1) * kNeighbourKeys> copies;
  // Entry 6s + i: where the neighbour in slot i of sector s keeps its copy.
  std::array<std::uint16_t, (kSectorCount + 1) * kNeighbourKeys> copyAt;
};

constexpr std::uint32_t kOppositeSlot[kNeighbourKeys] = {3, 4, 5, 0, 1, 2};

void fillWalkTables(const UniverseModel& model, const WarpTable& warps, WalkTables& tables) {
  tables.keys = walkKeysOf(model.visits);
  for (std::size_t s = 0; s <= kSectorCount; ++s) {
    const NeighbourKeys row = neighbourKeysOf(tables.keys, warps[s]);
    for (std::size_t i = 0; i < kNeighbourKeys; ++i) {
      tables.copies[s * kNeighbourKeys + i] = row[i];
      const auto neighbour = static_cast<std::size_t>(static_cast<std::uint16_t>(warps[s][i]));
      tables.copyAt[s * kNeighbourKeys + i] = static_cast<std::uint16_t>(neighbour * kNeighbourKeys + kOppositeSlot[i]);
    }
  }
}

// One least-visited walk from sector 1 on a maze where only `reachable`
// sectors can be reached; returns the number of sectors it reached and
// leaves its counts in the model. The walk gives up after kIdleLimit
// arrivals in a row without a new sector, or as soon as it has reached all
// it can: its idle tail could find nothing new, and as the walk draws no
// random numbers, leaving the tail out changes nothing but the counts of
// sectors already reached. For the same reason it stops when its choice is
// "no warp" (every open slot's count at the highest, 32767, behind a closed
// slot): from there it would only stand still until it gave up.
// REQUIRES: reachable < 1000; all counts 0; every warp two-way.
int walkFromSectorOne(UniverseModel& model, Progress& progress, const WarpTable& warps, int reachable) {
  auto tables = std::make_unique<WalkTables>();
  fillWalkTables(model, warps, *tables);
  WalkKeys& keys = tables->keys;
  std::uint32_t* const copies = tables->copies.data();
  const std::uint16_t* const copyAt = tables->copyAt.data();
  constexpr std::uint32_t kOneVisit = std::uint32_t{1} << kWalkCountShift;
  constexpr std::uint32_t kFirstVisit = walkKey(1, 0) >> kWalkCountShift;
  constexpr std::uint32_t kSlotBits = std::uint32_t{7} << kWalkSlotShift;
  std::uint32_t place = keys[1] & kWalkRowMask;  // three times the current sector
  std::uint32_t before = keys[1];                // its key before this arrival
  int reached = 0;
  int idle = 0;
  // The next reached count at which something is due: a dot or the end.
  int checkpoint = 1;
  for (;;) {
    const std::uint32_t key = (before + kOneVisit) & kWalkKeyMask;  // the count wraps as a 16-bit count does
    keys[place / 3] = key;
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
    const std::size_t row = 2 * std::size_t{place};
    // Written out: as a loop, the compiler keeps the count and slot numbers in memory.
    const std::uint16_t* const at = copyAt + row;
    copies[at[0]] = key | kOppositeSlot[0] << kWalkSlotShift;
    copies[at[1]] = key | kOppositeSlot[1] << kWalkSlotShift;
    copies[at[2]] = key | kOppositeSlot[2] << kWalkSlotShift;
    copies[at[3]] = key | kOppositeSlot[3] << kWalkSlotShift;
    copies[at[4]] = key | kOppositeSlot[4] << kWalkSlotShift;
    copies[at[5]] = key | kOppositeSlot[5] << kWalkSlotShift;
    const std::uint32_t least = leastNeighbourKey(copies + row);
    place = least & kWalkRowMask;
    if (place == 0) break;
    before = least & ~kSlotBits;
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
