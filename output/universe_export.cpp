/*
 * Writes a universe as one JSON document, or draws it as SVG, from a model in memory or from the
 * game's files. For files, universeOfFiles first rebuilds a model from the data file image and, if
 * it can be read, the map; it also fills the warp table and the facts that the renderer needs
 * beside the model. The facts decide what the JSON shows as null, and without known cells no
 * picture is drawn.
 */
#include "output/universe_export.h"

#include <algorithm>
#include <memory>

#include "gamefile/game_data_file.h"
#include "gamefile/map_cells.h"
#include "gamefile/name_record.h"
#include "gamefile/text_encoding.h"
#include "output/json_text.h"
#include "output/nebula_index.h"
#include "output/universe_svg.h"

namespace quorvex {
namespace {

// Gives a bare JSON number or the literal null, neither of them quoted.
template <typename T>
std::string orNull(const std::optional<T>& value) {
  return value ? std::to_string(*value) : "null";
}

std::string sectorObject(const UniverseModel& model, const SectorWarpTable& warps, const ExportFacts& facts,
                         const std::array<int, kSectorCount + 1>& nebulae, int s) {
  std::string out = "    {\"sector\": " + std::to_string(s) + ", \"cell\": ";
  const CellPosition at = model.position[s];
  if (facts.cellsKnown) {
    out += "{\"column\": " + std::to_string(at.x) + ", \"row\": " + std::to_string(at.y) +
           ", \"text\": " + jsonString(coordinateText(model, s)) + "}";
  } else {
    out += "null";
  }
  out += ", \"warps\": [";
  // The place in the array is the direction, so all six entries are written, with 0 where there is
  // no warp.
  for (Direction d = 1; d <= 6; ++d) {
    out += (d == 1 ? "" : ", ") + std::to_string(warps[static_cast<std::size_t>(s)][d]);
  }
  // Decoding comes before quoting, since JSON text is UTF-8 and the record holds code page 437
  // bytes.
  out += "], \"name\": " + jsonString(cp437ToUtf8(recordText(model.names[s])));
  return out + ", \"nebula\": " + std::to_string(nebulae[static_cast<std::size_t>(s)]) + "}";
}

}  // namespace

std::string renderUniverseExport(const UniverseModel& model, const SectorWarpTable& warps, const ExportFacts& facts) {
  const SpecialSectorHeader& header = model.state.header;
  const auto nebulae = nebulaNumbers(model.names);
  std::string out = "{\n";
  out += "  \"schemaVersion\": " + std::to_string(kExportSchemaVersion) + ",\n";
  out += "  \"program\": \"quorvex\",\n";
  out += "  \"version\": " + jsonString(QUORVEX_VERSION) + ",\n";
  // Quoted, because readers that keep numbers as doubles lose digits above 2^53.
  out += "  \"seed\": " + (facts.seed ? jsonString(std::to_string(*facts.seed)) : std::string("null")) + ",\n";
  out += "  \"complexityFactor\": {\"asked\": " + orNull(facts.factorAsked) +
         ", \"achieved\": " + orNull(facts.factorAchieved) + "},\n";
  out += "  \"orientation\": " + orNull(facts.orientation) + ",\n";
  out += "  \"header\": {\"ferrengi\": " + std::to_string(header.ferrengiSector) +
         ", \"federation\": " + std::to_string(header.federationSector) +
         ", \"southwest\": " + std::to_string(header.southwestSector) +
         ", \"northeast\": " + std::to_string(header.northeastSector) + "},\n";
  out += "  \"nebulaCount\": " + std::to_string(nebulae[0]) + ",\n";
  out += "  \"sectors\": [\n";
  for (int s = 1; s <= kSectorCount; ++s) {
    // JSON allows no comma after the last element.
    out += sectorObject(model, warps, facts, nebulae, s) + (s < kSectorCount ? ",\n" : "\n");
  }
  return out + "  ]\n}\n";
}

std::unique_ptr<UniverseModel> universeOfFiles(std::string_view dataFile, const std::string* mapFile,
                                               SectorWarpTable& warps, ExportFacts& facts) {
  auto model = std::make_unique<UniverseModel>();
  model->state.header = readSpecialSectorHeader(dataFile);
  // The warps as --check and --route take them: a damaged slot never
  // reaches a table indexed by sector.
  warps = readWarpTable(dataFile).warps;
  readNameRecords(dataFile, model->names);
  // Clears what the caller passed in; the seed and factors stay unset here and are exported as
  // null.
  facts = ExportFacts{};
  // readMapCells returns a problem, so an empty result means success. After a failure the grid may
  // be half filled, and the positions below are not derived from it.
  facts.cellsKnown = mapFile != nullptr && !readMapCells(*mapFile, model->grid);
  if (facts.cellsKnown) {
    for (int x = 1; x <= kColumns; ++x) {
      for (int y = 1; y <= kRows; ++y) {
        GridCell& cell = model->grid.at(x, y);
        // The inverse of the grid, from sector to cell; the successful read of the map ensures
        // that each sector gets one.
        model->position[cell.sector] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
        for (Direction d = 1; d <= 6; ++d) {
          cell.warp[d] = static_cast<std::int16_t>(warps[static_cast<std::size_t>(cell.sector)][d]);
        }
      }
    }
    const int ferrengi = model->state.header.ferrengiSector;
    // The header value comes straight from the file, so it is tested before it serves as an index.
    if (isSectorNumber(ferrengi)) {
      const CellPosition at = model->position[ferrengi];
      for (const std::int16_t orientation : {kFerrengiNearCorner, kFerrengiFarCorner}) {
        const CellPosition corner = ferrengiCorner(orientation);
        // A Ferrengi sector on neither corner leaves the orientation unset.
        if (at.x == corner.x && at.y == corner.y) facts.orientation = orientation;
      }
    }
  }
  return model;
}

std::string exportUniverseFiles(std::string_view dataFile, const std::string* mapFile) {
  SectorWarpTable warps;
  ExportFacts facts;
  const auto model = universeOfFiles(dataFile, mapFile, warps, facts);
  return renderUniverseExport(*model, warps, facts);
}

std::optional<std::string> drawUniverseFiles(std::string_view dataFile, const std::string& mapFile) {
  SectorWarpTable warps{};
  ExportFacts facts;
  const std::unique_ptr<UniverseModel> model = universeOfFiles(dataFile, &mapFile, warps, facts);
  if (!facts.cellsKnown) return std::nullopt;
  return renderFoundUniverseSvg(*model);
}

}  // namespace quorvex
