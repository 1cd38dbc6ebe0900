// All five layout phases in turn over many seeds and factors, with the
// model's invariants and each phase's progress line checked after every phase.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "errors/run_failure.h"
#include "support/lattice.h"
#include "support/model_checks.h"
#include "support/test_support.h"
#include "universe/assure_continuity.h"
#include "universe/build_warps.h"
#include "universe/close_warps.h"
#include "universe/number_sectors.h"
#include "universe/place_special_sectors.h"

namespace quorvex::testing {
namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// Gives the sectors whose warps the closing phase must leave alone: 1 to 10 plus three header
// fields. The Ferrengi sector is deliberately not in the list. A field that is no sector number is
// dropped, because the caller uses the entries as indexes into `position`. A field from 1 to 10
// appears twice, which merely repeats a check.
std::vector<int> protectedSectors(const SpecialSectorHeader& header) {
  std::vector<int> result;
  for (int s = 1; s <= 10; ++s) result.push_back(s);
  for (int s : {header.federationSector, header.southwestSector, header.northeastSector}) {
    if (isSectorNumber(s)) result.push_back(s);
  }
  return result;
}

// A header for a seed: mostly four distinct sectors above 10, sometimes one
// from 1..10, two equal fields, or values that are no sector at all.
SpecialSectorHeader headerForSeed(unsigned seed) {
  // A generator of its own keeps the header a function of the seed alone and leaves the model's
  // random numbers untouched.
  std::mt19937 pick(seed);
  auto sector = [&](int low, int high) {
    // Both ends are included: for 11 and 1000 the remainder is taken by 990, giving 0 to 989, so
    // the result runs from 11 to 1000.
    return static_cast<std::int16_t>(low + static_cast<int>(pick() % static_cast<unsigned>(high - low + 1)));
  };
  // Braced initializers are evaluated left to right, so the four draws reach the fields in a fixed
  // order and a failing seed can be repeated.
  SpecialSectorHeader h{sector(11, 1000), sector(11, 1000), sector(11, 1000), sector(11, 1000)};
  switch (seed % 10) {
    case 3:
      h.federationSector = sector(1, 10);
      break;
    case 5:
      h.ferrengiSector = sector(1, 10);
      break;
    case 6:
      h.northeastSector = h.federationSector;
      break;
    case 8:
      h.ferrengiSector = h.southwestSector;
      break;
    case 9:
      // 0 and 1001 lie just outside the sector range 1 to 1000, so the phases must cope with a
      // special sector that cannot be placed.
      h.southwestSector = 0;
      h.ferrengiSector = 1001;
      break;
    default:
      break;
  }
  return h;
}

// The progress line of a phase: `label` right-aligned to column 29, then 40 dots.
AssertionResult isProgressLine(const std::string& shown, const std::string& label, bool endsPreviousLine) {
  // The subtraction is unsigned, so a label may have at most 29 characters. "Numbering sectors"
  // has 17 and gets 12 spaces in front.
  const std::string expected =
      (endsPreviousLine ? "\r\n" : "") + std::string(29 - label.size(), ' ') + label + dots(40);
  if (shown == expected) return AssertionSuccess();
  return AssertionFailure() << "shown \"" << shown << "\"";
}

// What continuity assurance shows: its label, one pass line per further walk,
// each walk's dots; 40 dots on the last line, or the error after the 46th walk.
AssertionResult isContinuityOutput(const std::string& shown, bool abandoned) {
  const std::string label = "\r\nAssuring universal continuity";
  if (shown.rfind(label, 0) != 0) return AssertionFailure() << "no label: \"" << shown << "\"";
  std::string rest = shown.substr(label.size());
  const std::string error = "Error encountered in map.  Please re-run Quorvex program.\r\n";
  if (abandoned) {
    if (rest.size() < error.size() || rest.substr(rest.size() - error.size()) != error) {
      return AssertionFailure() << "no error message at the end: \"" << shown << "\"";
    }
    // The error text follows the last walk's dots directly and ends in a line break itself. Left
    // in place, that break would be read below as the start of another pass line.
    rest.resize(rest.size() - error.size());
  }
  // Split into the dots of each walk.
  std::vector<std::string> walks;
  int pass = 2;
  for (;;) {
    const std::size_t next = rest.find("\r\n");
    // Without a further line break `next` is npos, and substr then takes all that remains: the
    // dots of the last walk.
    walks.push_back(rest.substr(0, next));
    if (next == std::string::npos) break;
    rest = rest.substr(next + 2);
    // The first walk has no number, so counting starts at 2. The padding shrinks as the number
    // grows, 23 spaces before "Pass 2" and 22 before "Pass 10", which keeps the end of the label
    // at column 29.
    const std::string number = " " + std::to_string(pass++);
    const std::string passLabel = std::string(25 - number.size(), ' ') + "Pass" + number;
    if (rest.rfind(passLabel, 0) != 0) {
      return AssertionFailure() << "expected \"" << passLabel << "\" in \"" << shown << "\"";
    }
    rest = rest.substr(passLabel.size());
  }
  for (std::size_t i = 0; i < walks.size(); ++i) {
    if (walks[i].find_first_not_of('.') != std::string::npos) {
      return AssertionFailure() << "walk line \"" << walks[i] << "\"";
    }
    const bool last = i + 1 == walks.size();
    // A dot stands for 25 sectors reached, so a walk that misses even one sector shows at most 999
    // / 25 = 39. The full 40 belong to a walk that ends the phase successfully.
    if (!last || abandoned) {
      if (walks[i].size() > 39) return AssertionFailure() << "a failed walk shows " << walks[i].size() << " dots";
    } else if (walks[i].size() != 40) {
      return AssertionFailure() << "the last walk shows " << walks[i].size() << " dots";
    }
  }
  // Tested in both directions: an abandoned run must show exactly 46 walks, and a completed run
  // must show some other number.
  if (abandoned != (walks.size() == 46)) return AssertionFailure() << walks.size() << " walks shown";
  return AssertionSuccess();
}

// Totals over all seeds of one factor; layOutAndCheck adds to them and never resets them.
struct RunRecord {
  int abandoned = 0;
  int reopened = 0;
};

// One universe through all five phases, every invariant checked on the way.
AssertionResult layOutAndCheck(unsigned seed, int factor, RunRecord& record) {
  auto model = std::make_unique<UniverseModel>();
  UniverseModel& m = *model;
  m.random.seed = seed;
  m.state.header = headerForSeed(seed);
  // The factor counts all closed warps, including the five that seal the corner, so the budget is
  // what remains for the others. Factor 5 gives 0: the corner closures and nothing else.
  const auto budget = static_cast<std::int16_t>(factor - 5);
  m.state.complexityBudget = budget;
  MemoryConsole console;

  numberSectors(m, console.progress);
  if (auto r = isPermutationWithInverse(m); !r) return r << " after numbering";
  if (auto r = isProgressLine(console.output(), "Numbering sectors", false); !r) return r;
  // The console accumulates, so it is emptied after each check to let the next one see its own
  // phase alone.
  console.clearOutput();

  placeSpecialSectors(m, console.progress);
  if (auto r = isPermutationWithInverse(m); !r) return r << " after placement";
  if (m.state.orientation != 0 && m.state.orientation != 1) {
    return AssertionFailure() << "orientation " << m.state.orientation;
  }
  if (auto r = isProgressLine(console.output(), "Placing special sectors", true); !r) return r;
  console.clearOutput();
  const auto placed = m.grid;

  buildAllWarps(m, console.progress);
  if (auto r = warpsJoinNeighboursBothWays(m); !r) return r << " after building";
  // The 40 by 25 lattice has 40 * 24 = 960 warps within columns and 39 * 49 = 1911 between
  // neighbouring columns. That makes 2871 warps, each stored as a slot in both of its cells, hence
  // 5742.
  if (totalOpenSlots(m.grid) != 5742) return AssertionFailure() << totalOpenSlots(m.grid) << " slots after building";
  if (auto r = isProgressLine(console.output(), "Building warps", true); !r) return r;
  console.clearOutput();
  // What a protected cell must look like after closing: the full lattice minus the corner warps,
  // since a protected sector may itself lie beside the corner.
  auto afterCorner = m.grid;
  applyCornerClosures(afterCorner, m.state.orientation);

  closeWarps(m, console.progress, budget);
  for (std::size_t i = 0; i < m.grid.cells.size(); ++i) {
    if (m.grid.cells[i].sector != placed.cells[i].sector) return AssertionFailure() << "closing moved a sector";
  }
  if (auto r = warpsJoinNeighboursBothWays(m); !r) return r << " after closing";
  if (auto r = everyCellHasAWarp(m.grid); !r) return r << " after closing";
  // Exactly `factor` warps must be gone, neither more nor fewer. Factor 1000 leaves 1871 warps, or
  // 3742 open slots.
  if (totalOpenSlots(m.grid) != 2 * (2871 - factor)) {
    return AssertionFailure() << totalOpenSlots(m.grid) / 2 << " warps after closing";
  }
  // Closing receives the budget as an argument and must not use up the field, because continuity
  // assurance counts down from it for each warp it reopens.
  if (m.state.complexityBudget != budget) return AssertionFailure() << "closing changed complexityBudget";
  for (int s : protectedSectors(m.state.header)) {
    const CellPosition at = m.position[s];
    if (m.grid.at(at.x, at.y).warp != afterCorner.at(at.x, at.y).warp) {
      return AssertionFailure() << "protected sector " << s << " at " << cellName(at.x, at.y) << " lost a warp";
    }
  }
  if (auto r = isProgressLine(console.output(), "Closing warps", true); !r) return r;
  console.clearOutput();
  const auto closed = m.grid;

  bool abandoned = false;
  try {
    // Abandoning is a legitimate outcome here, so it is recorded and the checks go on: repairs
    // made before the failure must keep the invariants too. The earlier phases are outside the try
    // block, so an exception from them would escape.
    assureContinuity(m, console.progress);
  } catch (const RunAbandoned&) {
    abandoned = true;
    ++record.abandoned;
  }
  if (auto r = isContinuityOutput(console.output(), abandoned); !r) return r;
  if (auto r = warpsJoinNeighboursBothWays(m); !r) return r << " after continuity";
  for (std::size_t i = 0; i < m.grid.cells.size(); ++i) {
    for (Direction d = 1; d <= 6; ++d) {
      // The comparison is one-sided: a closed slot may have been opened, but a slot that was open
      // must still lead to the same sector.
      if (closed.cells[i].warp[d] != 0 && m.grid.cells[i].warp[d] != closed.cells[i].warp[d]) {
        return AssertionFailure() << "continuity closed a warp";
      }
    }
  }
  // Closing leaves 2871 - 5 - budget warps; each reopened warp adds one and
  // lowers complexityBudget by one, so the warps left are always
  // 2871 - (complexityBudget + 5), the achieved factor.
  const int warps = totalOpenSlots(m.grid) / 2;
  // With factor 1000 the budget starts at 995 and 1871 warps are left. After three repairs it is
  // 992, and 2871 - 997 = 1874.
  if (warps != 2871 - (m.state.complexityBudget + 5)) {
    return AssertionFailure() << warps << " warps, complexityBudget " << m.state.complexityBudget;
  }
  record.reopened += budget - m.state.complexityBudget;
  // An abandoned run is exempt, as its maze may still be in pieces.
  if (!abandoned && reachableFromSectorOne(m) != kSectorCount) {
    return AssertionFailure() << "only " << reachableFromSectorOne(m) << " sectors reachable from sector 1";
  }

  // The corner stays a sealed corridor: its five warps stay closed and the
  // corner cell keeps its one warp into the corridor.
  for (const UniverseGrid* grid : {&closed, static_cast<const UniverseGrid*>(&m.grid)}) {
    for (const CornerWarp& w : kCornerWarps[m.state.orientation]) {
      // A warp is closed only when the slots at both of its ends are 0, so both are looked at.
      for (const SlotRef& end : {w.end, w.other}) {
        if (grid->at(end.x, end.y).warp[end.d] != 0) {
          return AssertionFailure() << "corner slot " << cellName(end.x, end.y) << " d" << end.d << " is open";
        }
      }
    }
    // Orientation 1 has the corner at the opposite end of the grid, so the direction into the
    // corridor is reversed as well: d2 leads from (1,1) to (2,1), d5 from (40,25) to (39,25).
    const GridCell& corner = m.state.orientation == 0 ? grid->at(1, 1) : grid->at(40, 25);
    const Direction intoCorridor = m.state.orientation == 0 ? 2 : 5;
    if (openSlots(corner) != 1 || corner.warp[intoCorridor] == 0) {
      return AssertionFailure() << "the corner cell lost its corridor warp";
    }
  }
  return AssertionSuccess();
}

// Runs every factor with the same seeds, so the headers repeat and just the number of closed warps
// differs. The first broken invariant stops the test and names the factor and seed that reproduce
// it.
TEST(LayoutPhases, InvariantsHoldAfterEveryPhaseOverManySeeds) {
  const unsigned seeds = underSanitizer() ? 40 : 400;
  for (int factor : {5, 6, 250, 1000, 1800}) {
    RunRecord record;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
      ASSERT_TRUE(layOutAndCheck(seed, factor, record)) << "factor " << factor << ", seed " << seed;
    }
    // Low factors leave the maze almost whole; the largest cuts it up so that
    // repairs are needed.
    if (factor <= 6) {
      EXPECT_EQ(record.abandoned, 0) << "factor " << factor;
    }
    // The total over all seeds is tested, since a single maze may happen to stay connected and
    // need no repair.
    if (factor == 1800) {
      EXPECT_GT(record.reopened, 0);
    }
  }
}

}  // namespace
}  // namespace quorvex::testing
