#pragma once
// The operator's check of a written universe: the warps and names of an
// obdata.dat image, and, when UNIVERSE.MAP is given, the sectors' cells and
// walls it shows; or the warps of a model alone. Figures and faults only:
// check_files.h reads the files, check_report.h words the result.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/progress.h"
#include "universe/universe_grid.h"

namespace quorvex {

// One kind of integrity fault, with the number found and a few examples.
struct CheckFault {
  std::string kind;  // "one-way warps"
  int count = 0;
  std::vector<std::string> examples;  // "12 -> 345", at most kFaultExamples
};

inline constexpr std::size_t kFaultExamples = 8;

// Counts one more fault of `kind` in `faults`, keeping `example` among the
// first kFaultExamples of that kind; kinds stay in the order first found.
void addFault(std::vector<CheckFault>& faults, const std::string& kind, const std::string& example);

struct UniverseCheck {
  // False when obdata.dat could not be read or is too short to hold the
  // sectors; the figures below are then all zero.
  bool figuresValid = false;
  bool mapChecked = false;    // UNIVERSE.MAP was present and read
  int twoWayWarps = 0;        // pairs of sectors joined both ways
  int oneWayWarps = 0;        // warps whose target has no warp back
  int nonNeighbourWarps = 0;  // only counted when mapChecked
  int sectorsWithoutWarp = 0;
  int unreachableSectors = 0;  // along warps from sector 1
  int deadEnds = 0;            // sectors with exactly one warp
  int farthestSector = 0;      // the lowest-numbered of the farthest
  int farthestDistance = 0;    // in warps
  double meanDistance = 0;     // over the reachable sectors but sector 1
  int namedSectors = 0;
  int distinctNebulaNames = 0;  // Federation and Ferrengi names left out
  // Sectors and links whose loss cuts sectors off from sector 1, and the most
  // one of them cuts off ("sector 312" or "warp 12 - 13" says which).
  bool chokePointsFound = false;  // only looked for when asked
  int chokeSectors = 0;
  int chokeWarps = 0;
  int largestCut = 0;
  std::string largestCutBy;
  std::vector<CheckFault> faults;

  bool sound() const { return faults.empty(); }
};

// The warps of each sector 1..1000 by direction: slots 1..6 hold the target
// sector or 0; slot 0 and entry 0 are unused.
using WarpBlock = std::array<int, 7>;
using SectorWarpTable = std::array<WarpBlock, kSectorCount + 1>;

// The warp table of a model whose sectors all stand in their cells.
SectorWarpTable warpTableOf(const UniverseModel& model);

// The figures of the warps alone (links, dead ends, distances from sector 1,
// the choke points when `withChokePoints`) and their faults, as
// checkUniverse finds them; names and the map are not looked at, so
// mapChecked stays false and the name counts 0.
UniverseCheck checkWarps(const SectorWarpTable& warps, bool withChokePoints = false);

// The universe of a data file image as every reader takes it: the warps,
// leaving out the slots checkUniverse counts as faults (no sector, the
// sector itself, a second warp to one sector), and the first field that
// could not be taken, a header sector first, in the words of that fault
// ("warps to no sector 1..1000: 12 -> 32767 (direction 3)").
struct CheckedWarps {
  SectorWarpTable warps{};
  std::optional<std::string> damage;
};

// REQUIRES: dataFile holds the sectors (at least 145122 bytes).
CheckedWarps readWarpTable(std::string_view dataFile);

// How UNIVERSE.MAP is drawn from a grid whose cells hold their sectors and
// warps: the renderer's (renderUniverseMap), passed in because the
// renderers sit above the analysis.
using MapDrawing = std::string (*)(const UniverseGrid& grid, Progress& progress);

// Checks a data file image and, when `mapFile` is given, the map's bytes,
// its walls against `drawMap`'s drawing of the data file's warps; the choke
// points are always looked for.
UniverseCheck checkUniverse(std::string_view dataFile, const std::string* mapFile, MapDrawing drawMap);

}  // namespace quorvex
