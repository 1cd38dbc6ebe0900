#pragma once
// The universe as JSON for other tools (route planners, web maps): every
// sector with its cell, warps, name and nebula, the header sectors, the
// orientation, the seed and the factors. The layout is versioned by
// "schemaVersion" and described in the manual page.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/universe_check.h"
#include "universe/universe_grid.h"

namespace quorvex {

inline constexpr int kExportSchemaVersion = 1;

// What is known of the universe besides its sectors; null in the JSON when
// not known (an export of the files in the directory).
struct ExportFacts {
  std::optional<std::uint64_t> seed;
  std::optional<int> factorAsked;
  std::optional<int> factorAchieved;
  std::optional<int> orientation;
  bool cellsKnown = true;  // model.position holds every sector's cell
};

// The JSON document, two-space indented, ending in a line end. `warps` are
// the warps of each sector; names are decoded from code page 437 to UTF-8.
std::string renderUniverseExport(const UniverseModel& model, const SectorWarpTable& warps, const ExportFacts& facts);

// The universe in the files, for the export and the page: the header,
// names and warps from the data file image (`warps`, as readWarpTable takes
// them: a damaged slot is left out, see CheckedWarps::damage), the cells and their
// warps from the map when it is given and can be read (facts.cellsKnown),
// the orientation from the Ferrengi sector's corner.
// REQUIRES: dataFile holds the sectors (at least 145122 bytes).
std::unique_ptr<UniverseModel> universeOfFiles(std::string_view dataFile, const std::string* mapFile,
                                               SectorWarpTable& warps, ExportFacts& facts);

// Renders the export of the universe in the files: the header, names and
// warps from the data file image, the cells from the map when it is given
// and can be read, the orientation from the Ferrengi sector's corner.
// REQUIRES: dataFile holds the sectors (at least 145122 bytes).
std::string exportUniverseFiles(std::string_view dataFile, const std::string* mapFile);

// The SVG picture of the universe in the files: the cells from the map, the
// warps, names and special sectors from the data file. Nothing when the map's
// cells cannot be read.
// REQUIRES: dataFile holds the sectors (at least 145122 bytes).
std::optional<std::string> drawUniverseFiles(std::string_view dataFile, const std::string& mapFile);

}  // namespace quorvex
