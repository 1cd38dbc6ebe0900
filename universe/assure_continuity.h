#pragma once
#include <array>
#include <cstdint>

#include "console/progress.h"
#include "universe/universe_grid.h"

namespace quorvex {

// The six warp slots of a sector in direction order (0: no warp).
using WarpSlots = std::array<std::int16_t, 6>;

// The walk's keys. The walk keeps each sector's visit count in a 32-bit key
// that orders by count and still names the sector, so that its choice of the
// least-visited of six neighbours is six loads and five unsigned minima:
//
//   bit  31      always 0 (kWalkKeyMask clears the carry of a wrapping count)
//   bits 15..30  the visit count plus 32768, as a 16-bit unsigned number, so
//                that unsigned order is the signed 16-bit count's order; it
//                wraps from 32767 to -32768 as the game's 16-bit count does
//   bits 12..14  0 in a stored key; each slot's number (0..5) is added to
//                the key a move compares there (the walk's own table keeps
//                it added in its copies), so that a tie in counts goes to
//                the first slot
//   bits  0..11  three times the sector, 3..3000, or 0 for "no warp": twice
//                it is the place of the sector's row in the walk's table
//                (continuity_run.h), so that the least key leads to the
//                next move's loads without a multiplication
//
// Invariant: every key of WalkKeys is walkKey(count, sector) for its own
// index (the walk's own table, WalkTables, holds copies of sector s's key
// in the rows of its neighbours, with their slot numbers), so comparing two
// keys compares the counts first. keys[0] stands for a closed slot with the
// highest count, so a closed slot is never the least while an open one has
// a lower count. The walk in assure_continuity.cpp keeps the invariant by
// adding kOneVisit and masking with kWalkKeyMask, nothing else, and writes
// each new key into every copy; tests/universe/continuity_test.cpp checks the
// choice against the plain rule (least count, first slot on a tie, high
// counts included), and continuity_equivalence_test the whole phase against
// a plain one on thousands of mazes.
using WalkKeys = std::array<std::uint32_t, kSectorCount + 1>;

// The six keys a move compares: each slot's neighbour's key with the slot
// number in bits 12..14 (a closed slot: keys[0]'s).
inline constexpr std::size_t kNeighbourKeys = 6;
using NeighbourKeys = std::array<std::uint32_t, kNeighbourKeys>;

inline constexpr unsigned kWalkSlotShift = 12;
inline constexpr unsigned kWalkCountShift = 15;
inline constexpr std::uint32_t kWalkRowMask = (std::uint32_t{1} << kWalkSlotShift) - 1;
inline constexpr std::uint32_t kWalkKeyMask = (std::uint32_t{1} << (kWalkCountShift + 16)) - 1;
static_assert(kSectorCount * 3 <= kWalkRowMask, "three times a sector fits in bits 0..11");
static_assert(kWalkCountShift - kWalkSlotShift == 3, "a slot number 0..5 fits in bits 12..14");
static_assert(kWalkCountShift + 16 < 32, "a count fits below bit 32 with room for its carry");

// The key of `sector` with `count` visits.
constexpr std::uint32_t walkKey(std::int16_t count, int sector) {
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(count + 32768)) << kWalkCountShift |
         static_cast<std::uint32_t>(sector * 3);
}

// The count a key holds.
constexpr std::int16_t walkCount(std::uint32_t key) {
  return static_cast<std::int16_t>(static_cast<int>(key >> kWalkCountShift) - 32768);
}

// The sector a key names.
constexpr int walkSector(std::uint32_t key) { return static_cast<int>((key & kWalkRowMask) / 3); }

// The keys of `visits`, with "no warp" (sector 0) above any count a walk reaches.
WalkKeys walkKeysOf(const VisitCountTable& visits);

// The least of the six keys a move compares: the neighbour with the fewest
// visits, the earliest slot on a tie. The walk spends most of its time here, each
// move waiting for the last.
inline std::uint32_t leastNeighbourKey(const std::uint32_t* row) {
  const auto lower = [](std::uint32_t a, std::uint32_t b) { return b < a ? b : a; };
  std::uint32_t first = lower(row[0], row[1]);
  std::uint32_t second = lower(row[2], row[3]);
  std::uint32_t third = lower(row[4], row[5]);
  // Kept as three pairs. Left alone, the compiler folds the six minima into
  // one chain of five dependent steps; as three independent pairs, then two
  // steps, the processor works the pairs side by side and the move is
  // shorter. The empty asm emits no instruction: it tells the compiler that
  // it may have changed the three values, so the pairs must be finished
  // before they are combined and cannot be merged into a chain. The walk's
  // moves and results are the same either way; only its speed differs.
  asm("" : "+r"(first), "+r"(second), "+r"(third));
  return lower(lower(first, second), third);
}

// The six keys a move from a sector with warps `slots` compares.
inline NeighbourKeys neighbourKeysOf(const WalkKeys& keys, const WarpSlots& slots) {
  NeighbourKeys row{};
  for (std::size_t i = 0; i < kNeighbourKeys; ++i) {
    row[i] = keys[static_cast<std::uint16_t>(slots[i])] | static_cast<std::uint32_t>(i) << kWalkSlotShift;
  }
  return row;
}

// The sector of `slots` with the fewest visits, the earliest slot on a tie;
// 0 when every slot is closed. The walk's choice of its next sector.
// REQUIRES: keys[0] is higher than the key of any sector in `slots`.
inline int leastVisitedSlot(const WalkKeys& keys, const WarpSlots& slots) {
  return walkSector(leastNeighbourKey(neighbourKeysOf(keys, slots).data()));
}

// The walks continuity assurance makes before it gives up.
inline constexpr int kMaxContinuityWalks = 46;

// Opens at most one warp at the cell of sector s: up to 49 random directions
// are tried; slots already open, off the grid or sealing the Ferrengi corner
// fail the try. Each opened warp lowers complexityBudget by 1. Returns the
// direction of the warp opened, or 0.
Direction openWarpFrom(UniverseModel& model, int s);

// Walks the maze from sector 1 and reopens warps at a spread of the sectors a
// walk missed, until a walk reaches all 1000 sectors. A walk that gives up on
// a maze that is in fact connected ends the phase as a success. After the
// last failed walk (the 46th) it shows the error and throws RunAbandoned.
// When `walks` is given it receives the number of walks made, the last one
// included.
// Random numbers are drawn only to reopen warps. A walk whose outcome is
// known is not made (on a connected maze, or when the repair changed nothing
// the last walk saw) or cut short (once it has reached every sector it can),
// so the visit counts left behind are not those of a whole walk.
// REQUIRES: every cell has at least one warp.
void assureContinuity(UniverseModel& model, Progress& progress, int* walks = nullptr);

}  // namespace quorvex
