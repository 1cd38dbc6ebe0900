#pragma once
// Continuity assurance taken a walk at a time, so that a caller laying out
// many universes can make the walks of two of them side by side on one
// processor: a walk is one long chain of dependent loads, and two chains
// in one loop overlap. assureContinuity is this, with each walk made alone.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "console/progress.h"
#include "platform/memory_pages.h"
#include "universe/assure_continuity.h"
#include "universe/universe_grid.h"

namespace quorvex {

// The six warp slots of every sector, indexed by sector: the phase reads
// them for every search and every new walk, so it keeps them in one flat
// table, a row to 16 bytes.
struct alignas(16) WarpRow {
  WarpSlots slots;
};
struct WarpTable {
  std::array<WarpRow, kSectorCount + 1> row;
  WarpSlots& operator[](std::size_t sector) { return row[sector].slots; }
  const WarpSlots& operator[](std::size_t sector) const { return row[sector].slots; }
};

// The sectors joined to sector 1 by open warps. Warps only open during the
// phase, so the set only grows and is extended rather than searched anew.
struct Reach {
  std::array<bool, kSectorCount + 1> seen{};
  int count = 0;
};

// A walk's table: each sector's row holds a copy of every neighbour's key,
// so that a move reads one row and nothing else: the least copy is the next
// sector's key and, in its low bits (three times the sector), the place of
// its row.
struct WalkTables {
  // Entries 6s to 6s + 5, twice the low bits of a key: slot i of sector s
  // holds the key of its neighbour there with i in the slot bits, or
  // walkKey(32767, 0) with i for a closed slot; kept up to date as warps
  // open. Row 0 takes the copies sent along closed slots and is never read.
  // Two entries more, unused, make the table a whole number of vectors.
  std::array<std::uint32_t, (kSectorCount + 1) * kNeighbourKeys + 2> rows;
  // For each sector, the entry of one copy of its key (kNoCopy: it has no
  // warp), where an ended walk reads its count.
  std::array<std::uint16_t, kSectorCount + 1> home;
};
inline constexpr std::uint16_t kNoCopy = 0xffff;

// Distances in warps from sector 1: their sum over the sectors reached, the
// largest, and the number of sectors reached, sector 1 included.
struct SectorOneDistances {
  long total = 0;
  int farthest = 0;
  int reached = 0;
};

// Where a walk stands between moves.
struct WalkState {
  std::uint32_t place = 0;   // three times the current sector
  std::uint32_t before = 0;  // its key before the arrival about to be counted
  int reached = 0;
  int idle = 0;
  int checkpoint = 1;  // the next reached count at which a dot or the end is due
  int reachable = 0;   // the walk ends once it has reached this many
  // The slot of the current row that leads back to the last sector, whose
  // new key its neighbours' copies do not hold yet (6: none), and what its
  // arrival added to its key.
  std::uint32_t back = kNeighbourKeys;
  std::uint32_t change = 0;
};

// The phase of one model between its steps.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): the warp table, as said there
struct ContinuityRun {
  UniverseModel* model = nullptr;
  Progress* progress = nullptr;
  int* walks = nullptr;
  // Held in the run itself, so that a caller places them with it. The warp
  // table is left as it is made: beginContinuity fills every row before any
  // is read, and zeroing it with each run measured 10 % slower in the
  // layout benchmark at factor 1800.
  WarpTable warps;
  Reach reach;
  FilledAheadPtr<WalkTables> tables;  // made for the first walk: most mazes need none
  int passNumber = 2;
  int reached = 0;  // by the last walk
  bool walkChanged = true;
  bool walkEnded = false;     // the walk asked for has been made
  bool tablesFilled = false;  // the walk's neighbours hold the warps
  // The distances of the phase's first search from sector 1, while they
  // still hold: no warp has opened since.
  std::optional<SectorOneDistances> distances;
  WalkState walk;
};

// Starts the phase on `model`: its line on `progress`, its tables. `walks`,
// when given, receives the number of walks made, as assureContinuity's.
// REQUIRES: every cell has at least one warp; every warp two-way.
void beginContinuity(ContinuityRun& run, UniverseModel& model, Progress& progress, int* walks);

// assureContinuity with the phase's tables in `run`, which a caller may
// place among its own memory.
void assureContinuity(ContinuityRun& run, UniverseModel& model, Progress& progress, int* walks);

// Takes the phase on to its next walk and returns true (make it with
// finishWalk or walkSideBySide, then call this again), or to its end and
// returns false. Throws RunAbandoned as assureContinuity does.
[[nodiscard]] bool continueContinuity(ContinuityRun& run);

// Makes the walk continueContinuity asked for, to its end.
void finishWalk(ContinuityRun& run);

// Makes the walks two runs asked for side by side, until one of them ends;
// returns that one (the first when both end at the same move). The other
// stands where it was left and goes on with the next call.
// REQUIRES: both runs have a walk due.
ContinuityRun& walkSideBySide(ContinuityRun& first, ContinuityRun& second);

// The distances from sector 1 over the maze as the phase left it: those of
// its first search while they hold, else from a search of the phase's warps.
// REQUIRES: continueContinuity has returned false.
SectorOneDistances distancesFromSectorOne(const ContinuityRun& run);

}  // namespace quorvex
