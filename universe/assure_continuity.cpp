#include "universe/assure_continuity.h"

#include <algorithm>
#include <memory>
#include <string>

#include "errors/run_failure.h"
#include "universe/close_warps.h"
#include "universe/continuity_run.h"

namespace quorvex {
namespace {

constexpr int kIdleLimit = 2640;
constexpr int kLastPass = kMaxContinuityWalks + 1;  // the pass number after the last walk
constexpr int kOpenTries = 49;

// A sector as an index of the phase's tables.
std::size_t at(int sector) { return static_cast<std::size_t>(sector); }

void fillWarpTable(const UniverseModel& model, WarpTable& table) {
  for (int s = 1; s <= kSectorCount; ++s) {
    const GridCell& cell = model.cellOf(s);
    for (Direction d = 1; d <= 6; ++d) table[at(s)][static_cast<std::size_t>(d - 1)] = cell.warp[d];
  }
}

// Adds `from` and every sector joined to it that is not yet in `reach`.
void extendReach(const WarpTable& warps, Reach& reach, int from) {
  // Not zeroed: each entry is written before it is read.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
  std::array<std::int16_t, kSectorCount + 1> queue;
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

// The phase's first search: the sectors joined to sector 1, which must be
// a reach still empty. Made a distance at a time, so that it gives the
// distances from sector 1 as well, for a caller that scores the maze.
SectorOneDistances searchFromSectorOne(const WarpTable& warps, Reach& reach) {
  // Not zeroed: each entry is written before it is read.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
  std::array<std::int16_t, kSectorCount + 1> queue;
  std::size_t head = 0;
  std::size_t tail = 0;
  reach.seen[0] = true;  // "no warp" is never queued
  reach.seen[1] = true;
  queue[tail++] = 1;
  SectorOneDistances distances;
  for (int distance = 1; head < tail; ++distance) {
    const std::size_t levelEnd = tail;
    for (; head < levelEnd; ++head) {
      // Without branches, as in extendReach.
      for (const std::int16_t target : warps[at(queue[head])]) {
        const auto t = static_cast<std::size_t>(static_cast<std::uint16_t>(target));
        const bool isNew = !reach.seen[t];
        queue[tail] = target;
        tail += isNew ? 1 : 0;
        reach.seen[t] = true;
      }
    }
    distances.total += static_cast<long>(tail - levelEnd) * distance;
    if (tail > levelEnd) distances.farthest = distance;
  }
  distances.reached = static_cast<int>(tail);
  reach.count += static_cast<int>(tail);
  return distances;
}

// The count bits of a closed slot and of an open one at a walk's start.
constexpr std::uint32_t kClosedCopy = walkKey(32767, 0);
constexpr std::uint32_t kOpenCopy = walkKey(0, 0);
constexpr std::uint32_t kSlotBits = std::uint32_t{7} << kWalkSlotShift;

// Slot i of sector s leads to t (0: closed): its copy as a walk starts,
// and the home of t's count.
void setWalkSlot(WalkTables& tables, std::size_t s, std::size_t i, std::uint32_t t) {
  // Looked up: a branch on the slot would go wrong every other time.
  constexpr std::uint32_t kCountOf[2] = {kClosedCopy, kOpenCopy};
  tables.rows[s * kNeighbourKeys + i] =
      kCountOf[t != 0 ? 1 : 0] | t * 3 | static_cast<std::uint32_t>(i) << kWalkSlotShift;
  tables.home[t] = static_cast<std::uint16_t>(s * kNeighbourKeys + i);  // entry 0 belongs to no sector
}

void fillWalkRows(const WarpTable& warps, WalkTables& tables) {
  tables.rows[tables.rows.size() - 2] = 0;
  tables.rows[tables.rows.size() - 1] = 0;
  tables.home.fill(kNoCopy);
  for (std::size_t s = 0; s <= kSectorCount; ++s) {
    for (std::size_t i = 0; i < kNeighbourKeys; ++i) {
      setWalkSlot(tables, s, i, static_cast<std::uint16_t>(warps[s][i]));
    }
  }
}

// The rows of a walk about to start, every count 0: each copy keeps its
// place and slot. A closed slot is told by its place, 0, not by its count,
// which an open slot's can equal.
void startWalkRows(WalkTables& tables) {
  constexpr std::uint32_t kPlaceAndSlot = (std::uint32_t{1} << kWalkCountShift) - 1;
  for (std::uint32_t& copy : tables.rows) {
    copy = (copy & kPlaceAndSlot) | ((copy & kWalkRowMask) == 0 ? kClosedCopy : kOpenCopy);
  }
}

// A walk's state as its loop keeps it: locals the compiler holds in
// registers, written back to the run when the loop ends.
struct Walker {
  std::uint32_t* rows = nullptr;
  Progress* progress = nullptr;
  WalkState state;
};

Walker walkerOf(ContinuityRun& run) { return {run.tables->rows.data(), run.progress, run.walk}; }

// Writes `key` into the copies the neighbours of a sector keep, `row` being
// that sector's row as loaded. Warps are two-way between grid neighbours,
// so the neighbour in slot i keeps it in its slot opposite i. Written out:
// as a loop, the compiler keeps the slot numbers in memory.
[[gnu::always_inline]] inline void sendKey(std::uint32_t* rows, const std::uint32_t* row, std::uint32_t key) {
  const auto copy = [rows, key](std::uint32_t neighbour, std::uint32_t slot) {
    rows[2 * std::size_t{neighbour & kWalkRowMask} + slot] = key + (slot << kWalkSlotShift);
  };
  copy(row[0], 3);
  copy(row[1], 4);
  copy(row[2], 5);
  copy(row[3], 0);
  copy(row[4], 1);
  copy(row[5], 2);
}

// One arrival of a least-visited walk and the choice of its next move;
// false when the walk ends with this arrival. The walk gives up after
// kIdleLimit arrivals in a row without a new sector, or ends as soon as it
// has reached all it can: its idle tail could find nothing new, and as the
// walk draws no random numbers, leaving the tail out changes nothing but the
// counts of sectors already reached. For the same reason it ends when its
// choice is "no warp" (every open slot's count at the highest, 32767, behind
// a closed slot): from there it would only stand still until it gave up.
// The least copy found is the next sector's key before its arrival, and its
// low bits place the next row: from one move to the next the walk waits for
// one row of loads and the minima.
// Always inlined: called, the walk's state would go through memory at every move.
[[gnu::always_inline]] inline bool arriveAndMove(Walker& w) {
  constexpr std::uint32_t kOneVisit = std::uint32_t{1} << kWalkCountShift;
  constexpr std::uint32_t kFirstVisit = walkKey(1, 0) >> kWalkCountShift;
  WalkState& s = w.state;
  const std::uint32_t key = (s.before + kOneVisit) & kWalkKeyMask;  // the count wraps as a 16-bit count does
  const std::uint32_t* const row = w.rows + 2 * std::size_t{s.place};
  const std::uint32_t found[kNeighbourKeys] = {row[0], row[1], row[2], row[3], row[4], row[5]};
  // The new key into the neighbours' copies, before the walk may end: the
  // counts the walk leaves are read from them.
  sendKey(w.rows, found, key);
  // Counted without branches: whether an arrival is new cannot be guessed.
  const int isNew = (key >> kWalkCountShift) == kFirstVisit ? 1 : 0;
  s.reached += isNew;
  s.idle = (s.idle + 1) & (isNew - 1);
  if (s.reached == s.checkpoint || s.idle == kIdleLimit) {
    if (s.idle == kIdleLimit) return false;
    if (s.reached % 25 == 0) w.progress->addDots(1);
    if (s.reached == s.reachable) return false;
    s.checkpoint = std::min(s.reached / 25 * 25 + 25, s.reachable);
  }
  const std::uint32_t least = leastNeighbourKey(found);
  s.place = least & kWalkRowMask;
  s.before = least & ~kSlotBits;
  return s.place != 0;
}

// Leaves an ended walk's counts in the model and its result in the run. A
// sector without a warp can only have been the walk's start, sector 1,
// which every walk arrives at once.
void endWalk(ContinuityRun& run, const WalkState& state) {
  const WalkTables& tables = *run.tables;
  for (std::size_t s = 1; s <= kSectorCount; ++s) {
    const std::uint16_t home = tables.home[s];
    run.model->visits.count[s] =
        home != kNoCopy ? walkCount(tables.rows[home]) : static_cast<std::int16_t>(s == 1 ? 1 : 0);
  }
  run.reached = state.reached;
  run.walkEnded = true;
}

// Reopens warps at a spread of the sectors the last walk missed, keeping the
// warp table and the reach up to date. Returns false when no new warp ends
// at a sector the walk reached: the next walk then makes the same moves and
// reaches the same sectors.
bool repairUnreached(UniverseModel& model, WarpTable& warps, Reach& reach, WalkTables* tables, int reached) {
  const int unreached = kSectorCount - reached;
  const int stride = unreached / 36 + 1;
  // The sectors to repair, picked first: every stride-th sector the walk
  // missed, in ascending order (the repairs change no count). The missed
  // sectors are listed without branches, as which sectors the walk missed
  // cannot be guessed, and the picks then read off the list: a running
  // count of sectors to pass over would make each step wait for the last.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): written before it is read
  std::array<std::int16_t, kSectorCount + 1> missed;
  std::size_t missedCount = 0;
  for (int s = 1; s <= kSectorCount; ++s) {
    missed[missedCount] = static_cast<std::int16_t>(s);
    missedCount += model.visits[s] == 0 ? 1 : 0;
  }
  bool walkChanged = false;
  for (std::size_t i = 0; i < missedCount; i += static_cast<std::size_t>(stride)) {
    const int s = missed[i];
    const Direction d = openWarpFrom(model, s);
    if (d == 0) continue;
    const int target = model.cellOf(s).warp[d];
    warps[at(s)][static_cast<std::size_t>(d - 1)] = static_cast<std::int16_t>(target);
    warps[at(target)][static_cast<std::size_t>(oppositeDirection(d) - 1)] = static_cast<std::int16_t>(s);
    if (tables != nullptr) {
      setWalkSlot(*tables, at(s), static_cast<std::size_t>(d - 1), static_cast<std::uint32_t>(target));
      setWalkSlot(*tables, at(target), static_cast<std::size_t>(oppositeDirection(d) - 1),
                  static_cast<std::uint32_t>(s));
    }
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

void beginContinuity(ContinuityRun& run, UniverseModel& model, Progress& progress, int* walks) {
  run.model = &model;
  run.progress = &progress;
  run.walks = walks;
  progress.endLine();
  progress.startLine("Assuring universal continuity");
  run.warps[0] = {};  // "no warp" leads nowhere
  fillWarpTable(model, run.warps);
  run.reach = Reach{};
  run.distances = searchFromSectorOne(run.warps, run.reach);
  run.passNumber = 2;
  run.reached = 0;
  run.walkChanged = true;
  run.walkEnded = false;
  run.tablesFilled = false;
}

bool continueContinuity(ContinuityRun& run) {
  UniverseModel& model = *run.model;
  Progress& progress = *run.progress;
  for (;;) {
    if (run.walkEnded) {
      run.walkEnded = false;
    } else {
      if (run.walks != nullptr) *run.walks = run.passNumber - 1;
      if (run.reach.count == kSectorCount) {
        // On a connected maze a walk either reaches every sector or gives up
        // and a search finds the maze whole: the phase ends with 40 dots
        // either way. The walk draws no random numbers, so it need not be made.
        progress.addDots(40);
        return false;
      }
      if (run.walkChanged) {
        // A walk from sector 1 on a maze where only the reach can be
        // reached. REQUIRES (of the walk): all counts 0.
        if (!run.tables) run.tables = makeAheadForOverwrite<WalkTables>();
        if (run.tablesFilled) {
          startWalkRows(*run.tables);
        } else {
          fillWalkRows(run.warps, *run.tables);
          run.tablesFilled = true;
        }
        run.walk = WalkState{};
        run.walk.place = walkKey(0, 1) & kWalkRowMask;  // sector 1
        run.walk.before = walkKey(0, 1);
        run.walk.reachable = run.reach.count;
        return true;
      }
      progress.addDots(run.reached / 25);  // the last walk once more
    }
    run.distances.reset();  // warps may open
    run.walkChanged =
        repairUnreached(model, run.warps, run.reach, run.tablesFilled ? run.tables.get() : nullptr, run.reached);
    if (run.passNumber == kLastPass) {
      const std::string message = "Error encountered in map.  Please re-run Quorvex program.";
      progress.showMessage(message);
      throw RunAbandoned(message);
    }
    progress.endLine();
    progress.startLine("Pass " + std::to_string(run.passNumber));
    if (run.walkChanged) model.visits = VisitCountTable{};
    ++run.passNumber;
  }
}

void finishWalk(ContinuityRun& run) {
  Walker w = walkerOf(run);
  while (arriveAndMove(w)) {
  }
  endWalk(run, w.state);
}

ContinuityRun& walkSideBySide(ContinuityRun& first, ContinuityRun& second) {
  Walker a = walkerOf(first);
  Walker b = walkerOf(second);
  for (;;) {
    if (!arriveAndMove(a)) {
      endWalk(first, a.state);
      second.walk = b.state;
      return first;
    }
    if (!arriveAndMove(b)) {
      endWalk(second, b.state);
      first.walk = a.state;
      return second;
    }
  }
}

SectorOneDistances distancesFromSectorOne(const ContinuityRun& run) {
  if (run.distances) return *run.distances;
  auto scratch = std::make_unique<Reach>();
  return searchFromSectorOne(run.warps, *scratch);
}

void assureContinuity(ContinuityRun& run, UniverseModel& model, Progress& progress, int* walks) {
  beginContinuity(run, model, progress, walks);
  while (continueContinuity(run)) finishWalk(run);
}

void assureContinuity(UniverseModel& model, Progress& progress, int* walks) {
  // Every page of the run's tables is written as the phase begins; they
  // come on fresh pages more often than not, as the heap hands freed
  // memory back to the system, and one call makes them all.
  const auto run = makeAheadForOverwrite<ContinuityRun>();
  assureContinuity(*run, model, progress, walks);
}

}  // namespace quorvex
