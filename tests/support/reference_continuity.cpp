/*
 * Walks the maze from sector 1, moving each time to the least visited neighbour, and opens new
 * warps after a walk that fell short, until a walk covers every sector or the maze proves
 * connected. The visit counts in the model steer the walk and also tell the repair which sectors
 * were missed, so they are cleared only after the repair.
 */
#include "support/reference_continuity.h"

#include <string>

#include "console/console.h"
#include "errors/run_failure.h"
#include "support/model_checks.h"
#include "universe/assure_continuity.h"

namespace quorvex::testing {
namespace {

enum class WalkEnd { kCoveredAll, kGaveUp };

WalkEnd walkFromSectorOne(UniverseModel& model, ConsoleDevice& console, int& reached) {
  int current = 1;
  int idle = 0;
  for (;;) {
    // A count that becomes 1 marks a new sector, so the visit table must be all zero when a walk
    // starts.
    if (++model.visits[current] == 1) {
      ++reached;
      if (reached % 25 == 0) printLine(console, ".;");
      if (reached == kSectorCount) return WalkEnd::kCoveredAll;
      idle = 0;
    } else if (++idle == 2640) {
      return WalkEnd::kGaveUp;
    }
    const Direction d = referenceLeastVisitedDirection(model, current);
    if (d == 0) return WalkEnd::kGaveUp;
    current = model.cellOf(current).warp[d];
  }
}

void repairUnreached(UniverseModel& model, int reached) {
  // Spreads the repairs over the missed sectors, 36 at most. With 280 reached, 720 are missed and
  // the stride is 21, so 35 of them get a warp.
  const int stride = (kSectorCount - reached) / 36 + 1;
  int index = 0;
  for (int s = 1; s <= kSectorCount; ++s) {
    if (model.visits[s] != 0) continue;
    if (index % stride == 0) openWarpFrom(model, s);
    ++index;
  }
}

}  // namespace

Direction referenceLeastVisitedDirection(const UniverseModel& model, int s) {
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

void referenceAssureContinuity(UniverseModel& model, ConsoleDevice& console, ReferenceWalkEnds& ends) {
  printLine(console, "");
  printLine(console, "Assuring universal continuity;");
  VisitCountTable previous;
  for (int passNumber = 2;; ++passNumber) {
    int reached = 0;
    const int reachable = reachableFromSectorOne(model);
    if (walkFromSectorOne(model, console, reached) == WalkEnd::kCoveredAll) {
      ++ends.coveredAll;
      return;
    }
    if (passNumber > 2 && model.visits.count == previous.count) ++ends.repeated;
    previous = model.visits;
    if (reachable == kSectorCount) {
      ++ends.gaveUpConnected;
      // Fills the row up to 40 dots: a walk that reached 980 printed 39, so one is missing.
      const int missingDots = 40 - reached / 25;
      if (missingDots > 0) printLine(console, std::string(static_cast<std::size_t>(missingDots), '.') + ";");
      return;
    }
    ++(reached == reachable ? ends.gaveUpCoveredReach : ends.gaveUpShort);

    repairUnreached(model, reached);
    // Counting starts at 2, so 47 is the 46th failed walk.
    if (passNumber == 47) {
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

}  // namespace quorvex::testing
