#include "universe/assure_continuity.h"

#include <array>
#include <memory>
#include <string>

#include "app/console.h"
#include "platform/run_failure.h"
#include "universe/close_warps.h"

namespace quorvex {
namespace {

constexpr int kIdleLimit = 2640;
constexpr int kLastPass = 47;  // the pass number after the 46th walk
constexpr int kOpenTries = 49;

enum class WalkResult { kCoveredAll, kGaveUp };

// The six warp slots of every sector, indexed by sector: the walk reads them
// on every arrival, so it keeps them in one flat table.
using WarpTable = std::array<std::array<std::int16_t, 6>, kSectorCount + 1>;

void fillWarpTable(const UniverseModel& model, WarpTable& table) {
  for (int s = 1; s <= kSectorCount; ++s) {
    const GridCell& cell = model.cellOf(s);
    for (Direction d = 1; d <= 6; ++d)
      table[static_cast<std::size_t>(s)][static_cast<std::size_t>(d - 1)] = cell.warp[d];
  }
}

// The slot's sector with the fewest visits, the earliest slot on a tie; 0
// when every slot is closed. Pairs are compared as a tournament, the earlier
// winning ties, which picks the same slot as a scan in slot order but with
// half the dependent steps; the walk spends most of its time here.
// REQUIRES: the count of "sector" 0 is higher than any real count.
int leastVisitedSlot(const VisitCountTable& visits, const std::array<std::int16_t, 6>& slots) {
  const auto lower = [&visits](int earlier, int later) { return visits[later] < visits[earlier] ? later : earlier; };
  return lower(lower(lower(slots[0], slots[1]), lower(slots[2], slots[3])), lower(slots[4], slots[5]));
}

// One least-visited walk from sector 1; `reached` counts the sectors it found.
// Moves exactly as leastVisitedDirection would choose.
WalkResult walkFromSectorOne(UniverseModel& model, ConsoleDevice& console, const WarpTable& warps, int& reached) {
  int current = 1;
  int idle = 0;
  for (;;) {
    const int visits = ++model.visits[current];
    if (visits == 1) {
      ++reached;
      if (reached % 25 == 0) printLine(console, ".;");
      if (reached == kSectorCount) return WalkResult::kCoveredAll;
      idle = 0;
    } else if (++idle == kIdleLimit) {
      return WalkResult::kGaveUp;
    }
    // Slot 0 of the counts stands for "no warp" and holds the highest count,
    // so a closed slot never wins and no test is needed for it.
    const auto& slots = warps[static_cast<std::size_t>(current)];
    const int next = leastVisitedSlot(model.visits, slots);
    if (next == 0) return WalkResult::kGaveUp;
    current = next;
  }
}

// Runs one walk with the "no warp" count in place, and takes it out again.
WalkResult walk(UniverseModel& model, ConsoleDevice& console, const WarpTable& warps, int& reached) {
  model.visits[0] = 32767;
  const WalkResult result = walkFromSectorOne(model, console, warps, reached);
  model.visits[0] = 0;
  return result;
}

void repairUnreached(UniverseModel& model, int reached) {
  const int unreached = kSectorCount - reached;
  const int stride = unreached / 36 + 1;
  int index = 0;
  for (int s = 1; s <= kSectorCount; ++s) {
    if (model.visits[s] != 0) continue;
    if (index % stride == 0) openWarpFrom(model, s);
    ++index;
  }
}

}  // namespace

Direction leastVisitedDirection(const UniverseModel& model, int s) {
  const GridCell& cell = model.cellOf(s);
  int best = 32767;
  Direction result = 0;
  for (Direction d = 1; d <= 6; ++d) {
    const int target = cell.warp[d];
    if (target != 0 && model.visits[target] < best) {
      result = d;
      best = model.visits[target];
    }
  }
  return result;
}

void openWarpFrom(UniverseModel& model, int s) {
  const CellPosition at = model.position[s];
  if (openWarpCount(model.grid, at.x, at.y) == 6) return;
  GridCell& cell = model.grid.at(at.x, at.y);
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    const Direction d = drawInt(model.random, 6, 1);
    if (cell.warp[d] != 0) continue;
    const auto next = neighbourOf(at.x, at.y, d);
    if (!next) continue;
    if (isCornerExclusion(model.state.orientation, at.x, at.y, d)) continue;
    GridCell& neighbour = model.grid.at(next->x, next->y);
    cell.warp[d] = neighbour.sector;
    neighbour.warp[oppositeDirection(d)] = static_cast<std::int16_t>(s);
    --model.state.complexityBudget;
    return;
  }
}

bool everySectorReachable(const UniverseModel& model) {
  std::array<bool, kSectorCount + 1> seen{};
  std::array<std::int16_t, kSectorCount> queue{};
  std::size_t head = 0;
  std::size_t tail = 0;
  seen[1] = true;
  queue[tail++] = 1;
  while (head < tail) {
    const GridCell& cell = model.cellOf(queue[head++]);
    for (Direction d = 1; d <= 6; ++d) {
      const int target = cell.warp[d];
      if (target == 0 || seen[static_cast<std::size_t>(target)]) continue;
      seen[static_cast<std::size_t>(target)] = true;
      queue[tail++] = static_cast<std::int16_t>(target);
    }
  }
  return tail == static_cast<std::size_t>(kSectorCount);
}

void assureContinuity(UniverseModel& model, ConsoleDevice& console, int* walks) {
  printLine(console, "");
  printLine(console, "Assuring universal continuity;");
  auto warps = std::make_unique<WarpTable>();
  for (int passNumber = 2;; ++passNumber) {
    if (walks != nullptr) *walks = passNumber - 1;
    int reached = 0;
    fillWarpTable(model, *warps);
    if (walk(model, console, *warps, reached) == WalkResult::kCoveredAll) return;

    // The walk gives up after a run of idle arrivals even on a connected
    // maze; believe it only when a plain search agrees.
    if (everySectorReachable(model)) {
      const int missingDots = 40 - reached / 25;
      if (missingDots > 0) printLine(console, std::string(static_cast<std::size_t>(missingDots), '.') + ";");
      return;
    }

    repairUnreached(model, reached);
    if (passNumber == kLastPass) {
      const std::string message = "Error encountered in map.  Please re-run Quorvex program.";
      printLine(console, message);
      throw RunAbandoned(message);
    }
    printLine(console, "");
    const std::string number = " " + std::to_string(passNumber);
    printLine(console, std::string(25 - number.size(), ' ') + ";");
    printLine(console, "Pass" + number + ";");
    model.visits = VisitCountTable{};
  }
}

}  // namespace quorvex
