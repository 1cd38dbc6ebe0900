#include "universe/assure_continuity.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/run_failure.h"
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

// The phase's first search: the sectors joined to sector 1, which must be
// a reach still empty. Made a distance at a time, so that it gives the
// distances from sector 1 as well, for a caller that scores the maze.
SectorOneDistances searchFromSectorOne(const WarpTable& warps, Reach& reach) {
  std::array<std::int16_t, kSectorCount + 1> queue{};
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

// Slot i of sector s leads to t (0: closed).
void setWalkSlot(WalkTables& tables, std::size_t s, std::size_t i, std::uint32_t t) {
  tables.neighbours[s * kNeighbourKeys + i] = static_cast<std::uint16_t>(t * 3);
}

void fillWalkSlots(const WarpTable& warps, WalkTables& tables) {
  for (std::size_t s = 0; s <= kSectorCount; ++s) {
    for (std::size_t i = 0; i < kNeighbourKeys; ++i) setWalkSlot(tables, s, i, static_cast<std::uint16_t>(warps[s][i]));
  }
}

// The keys of a walk about to start, every count 0.
void startWalkTables(WalkTables& tables) {
  tables.keys[0] = walkKey(32767, 0);
  for (std::size_t s = 1; s <= kSectorCount; ++s) tables.keys[3 * s] = walkKey(0, static_cast<int>(s));
}

// A walk's state as its loop keeps it: locals the compiler holds in
// registers, written back to the run when the loop ends.
struct Walker {
  const std::uint16_t* neighbours = nullptr;
  std::uint32_t* keys = nullptr;
  Progress* progress = nullptr;
  WalkState state;
};

Walker walkerOf(ContinuityRun& run) {
  return {run.tables->neighbours.data(), run.tables->keys.data(), run.progress, run.walk};
}

// One arrival of a least-visited walk and the choice of its next move;
// false when the walk ends with this arrival. The walk gives up after
// kIdleLimit arrivals in a row without a new sector, or ends as soon as it
// has reached all it can: its idle tail could find nothing new, and as the
// walk draws no random numbers, leaving the tail out changes nothing but the
// counts of sectors already reached. For the same reason it ends when its
// choice is "no warp" (every open slot's count at the highest, 32767, behind
// a closed slot): from there it would only stand still until it gave up.
// The least key found is the next sector's key before its arrival, so an
// arrival loads no key of its own.
// Always inlined: called, the walk's state would go through memory at every move.
[[gnu::always_inline]] inline bool arriveAndMove(Walker& w) {
  constexpr std::uint32_t kOneVisit = std::uint32_t{1} << kWalkCountShift;
  constexpr std::uint32_t kFirstVisit = walkKey(1, 0) >> kWalkCountShift;
  constexpr std::uint32_t kSlotBits = std::uint32_t{7} << kWalkSlotShift;
  WalkState& s = w.state;
  const std::uint32_t key = (s.before + kOneVisit) & kWalkKeyMask;  // the count wraps as a 16-bit count does
  w.keys[s.place] = key;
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
  // Each slot's key with its slot number added (the bits are clear), so
  // that a tie goes to the first slot.
  const std::uint16_t* const next = w.neighbours + 2 * std::size_t{s.place};
  const std::uint32_t row[kNeighbourKeys] = {w.keys[next[0]],
                                             w.keys[next[1]] + (1U << kWalkSlotShift),
                                             w.keys[next[2]] + (2U << kWalkSlotShift),
                                             w.keys[next[3]] + (3U << kWalkSlotShift),
                                             w.keys[next[4]] + (4U << kWalkSlotShift),
                                             w.keys[next[5]] + (5U << kWalkSlotShift)};
  const std::uint32_t least = leastNeighbourKey(row);
  s.place = least & kWalkRowMask;
  s.before = least & ~kSlotBits;
  return s.place != 0;
}

// Leaves an ended walk's counts in the model and its result in the run.
void endWalk(ContinuityRun& run, const WalkState& state) {
  for (int s = 1; s <= kSectorCount; ++s) run.model->visits[s] = walkCount(run.tables->keys[3 * at(s)]);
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
  // missed, in ascending order (the repairs change no count). Picked without
  // branches, as which sectors the walk missed cannot be guessed.
  std::array<std::int16_t, kSectorCount + 1> picked{};
  std::size_t count = 0;
  int skip = 0;  // missed sectors to pass over before the next pick
  for (int s = 1; s <= kSectorCount; ++s) {
    // Arithmetic rather than conditions, which the compiler turns back
    // into branches: a pick restarts the count (0 - 1 + stride), another
    // missed sector lowers it.
    const int missed = static_cast<int>(model.visits[s] == 0);
    const int pick = missed & static_cast<int>(skip == 0);
    picked[count] = static_cast<std::int16_t>(s);
    count += static_cast<std::size_t>(pick);
    skip += pick * stride - missed;
  }
  bool walkChanged = false;
  for (std::size_t i = 0; i < count; ++i) {
    const int s = picked[i];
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
        if (!run.tablesFilled) fillWalkSlots(run.warps, *run.tables);
        run.tablesFilled = true;
        startWalkTables(*run.tables);
        run.walk = WalkState{};
        run.walk.place = run.tables->keys[3] & kWalkRowMask;  // sector 1
        run.walk.before = run.tables->keys[3];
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
  // Every page of the run's tables is written as the phase begins.
  const auto run = makeAheadForOverwrite<ContinuityRun>();
  assureContinuity(*run, model, progress, walks);
}

}  // namespace quorvex
