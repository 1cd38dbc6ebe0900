#include "output/universe_page.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "analysis/choke_points.h"
#include "gamefile/name_record.h"
#include "gamefile/text_encoding.h"
#include "output/json_text.h"
#include "output/nebula_colours.h"
#include "output/universe_svg.h"

namespace quorvex {
namespace {

std::string number(double value) {
  // One decimal is enough for axis positions and page size; a radius of 12.34 would be written as
  // 12.3. Sector centres and corner offsets go through exact() instead.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// JSON inside a script element must not hold "</script>": every "<" is
// written as an escape, which JSON reads back as the same character.
std::string scriptSafe(const std::string& json) {
  // Replacing across the whole document works because JSON uses "<" only inside strings, where an
  // escape may stand.
  std::string out;
  out.reserve(json.size());
  for (const char c : json) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

// Bit d of the walls: the side facing direction d (1..3, each link drawn
// once) has a neighbour but no warp; of the edges: it has no neighbour.
int wallMask(const UniverseGrid& grid, int x, int y, bool edges) {
  // Bit 0 stays clear. Walls in directions 2 and 3 give 4 + 8 = 12. Only directions 1 to 3 count
  // for walls because the cell across a side meets it as its direction d + 3, but a border side
  // has no such cell, so edges test all six directions.
  int mask = 0;
  for (Direction d = 1; d <= 6; ++d) {
    const bool border = !neighbourOf(x, y, d);
    if (edges ? border : !border && d <= 3 && grid.at(x, y).warp[d] == 0) mask |= 1 << d;
  }
  return mask;
}

// Every distinct nebula name of the sectors, empires included, by lowest
// sector; `index` gives each named sector's entry.
std::vector<std::string> nebulaNames(const UniverseModel& model, std::array<int, kSectorCount + 1>& index) {
  std::vector<std::string> names;
  std::map<std::string, int> known;
  // -1 marks a sector without a name, which the script shows as "no nebula"; entry 0 keeps it too,
  // as no sector has that number.
  index.fill(-1);
  for (int s = 1; s <= kSectorCount; ++s) {
    if (model.names[s][0] == 0) continue;
    const std::string name = nebulaNameOf(model.names[s]);
    // The size offered is the position a new name will take; for a known name the map keeps its
    // first one. Sectors named A, A, B get 0, 0, 1.
    auto [it, added] = known.try_emplace(name, static_cast<int>(names.size()));
    if (added) names.push_back(name);
    index[static_cast<std::size_t>(s)] = it->second;
  }
  return names;
}

// Each sector as [cell, column, row, nebula, warps, walls, edges]; the
// script places the cell from its column and row as the picture does.
std::string sectorsJson(const UniverseModel& model, const SectorWarpTable& warps,
                        const std::array<int, kSectorCount + 1>& nebula) {
  std::string out = "[null";
  for (int s = 1; s <= kSectorCount; ++s) {
    const CellPosition at = model.position[s];
    out += ",\n[" + jsonString(coordinateText(model, s)) + "," + std::to_string(at.x) + "," + std::to_string(at.y) +
           "," + std::to_string(nebula[static_cast<std::size_t>(s)]) + ",[";
    for (Direction d = 1; d <= 6; ++d) {
      out += (d == 1 ? "" : ",") + std::to_string(warps[static_cast<std::size_t>(s)][d]);
    }
    out += "]," + std::to_string(wallMask(model.grid, at.x, at.y, false)) + "," +
           std::to_string(wallMask(model.grid, at.x, at.y, true)) + "]";
  }
  return out + "]";
}

// Each nebula as [name, fill, 1 for an empire's]: the empires keep their
// own fills, the others take colours no touching nebula has.
std::string nebulaeJson(const UniverseModel& model, const std::vector<std::string>& names,
                        const std::array<int, kSectorCount + 1>& nebula) {
  std::vector<bool> empire(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) empire[i] = isEmpireName(names[i]);
  const std::vector<int> colour = colourNebulae(model.grid, nebula, static_cast<int>(names.size()), empire);
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string fill = names[i] == kFederationName ? kFederationFill
                             : names[i] == kFerrengiName ? kFerrengiFill
                                                         : kNebulaPalette[static_cast<std::size_t>(colour[i])];
    out += (i == 0 ? "[" : ",[") + jsonString(cp437ToUtf8(names[i])) + ",\"" + fill + "\"," + (empire[i] ? "1" : "0") +
           "]";
  }
  return out + "]";
}

std::string universeJson(const UniverseModel& model, const SectorWarpTable& warps, std::optional<std::uint64_t> seed) {
  std::array<int, kSectorCount + 1> nebula{};
  const std::vector<std::string> names = nebulaNames(model, nebula);
  const UniverseCheck check = checkWarps(warps);
  const ChokePoints chokes = findChokePoints(warps);
  const SpecialSectorHeader& header = model.state.header;
  const double height = std::sqrt(3.0) * kHexRadius;
  const double gridBottom = kMapTop + 2 * kHexRadius + (kColumns - 1) * 1.5 * kHexRadius;

  std::string out = "{\"seed\":" + (seed ? jsonString(std::to_string(*seed)) : std::string("null"));
  // Whole numbers and halves: the script works out every cell's corners from
  // them as the picture does, the same doubles on every system.
  out += ",\"radius\":" + number(kHexRadius) + ",\"left\":" + number(kMapLeft) + ",\"top\":" + number(kMapTop) +
         ",\"markScale\":0.8";
  out += ",\"axisTop\":" + number(kMapTop - 8) + ",\"axisBottom\":" + number(gridBottom + 14) +
         ",\"axisLeft\":" + number(kMapLeft - 6);
  out += ",\"width\":" + number(kMapLeft + (kRows + 0.5) * height + 10) + ",\"height\":" + number(gridBottom + 24);
  out += ",\"emptyFill\":\"" + std::string(kEmptyFill) + "\"";
  out += ",\"federationSpace\":" + std::to_string(kFederationSpaceSize);
  out += ",\"header\":{\"ferrengi\":" + std::to_string(header.ferrengiSector) +
         ",\"federation\":" + std::to_string(header.federationSector) +
         ",\"southwest\":" + std::to_string(header.southwestSector) +
         ",\"northeast\":" + std::to_string(header.northeastSector) + "}";
  out += ",\"nebulae\":" + nebulaeJson(model, names, nebula);
  char mean[32];
  std::snprintf(mean, sizeof mean, "%.2f", check.meanDistance);
  out += ",\"figures\":{\"deadEnds\":" + std::to_string(check.deadEnds) + ",\"meanDistance\":" + mean +
         ",\"farthestSector\":" + std::to_string(check.farthestSector) +
         ",\"farthestDistance\":" + std::to_string(check.farthestDistance) +
         ",\"unreachable\":" + std::to_string(check.unreachableSectors) + "}";
  out += ",\"chokeSectors\":[";
  for (std::size_t i = 0; i < chokes.sectors.size(); ++i) {
    out += (i == 0 ? "[" : ",[") + std::to_string(chokes.sectors[i].sector) + "," +
           std::to_string(chokes.sectors[i].cut) + "]";
  }
  out += "],\"chokeWarps\":[";
  for (std::size_t i = 0; i < chokes.warps.size(); ++i) {
    out += (i == 0 ? "[" : ",[") + std::to_string(chokes.warps[i].low) + "," + std::to_string(chokes.warps[i].high) +
           "," + std::to_string(chokes.warps[i].cut) + "]";
  }
  out += "],\"largestCut\":" + std::to_string(chokes.largestCut);
  out += ",\"sectors\":" + sectorsJson(model, warps, nebula) + "}";
  return scriptSafe(out);
}

}  // namespace

std::string renderUniversePage(const UniverseModel& model, const SectorWarpTable& warps,
                               std::optional<std::uint64_t> seed) {
  const std::string heading = "Orblane universe" + (seed ? ", seed " + std::to_string(*seed) : std::string());
  const std::string title = heading + " - Quorvex";
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // Nothing may be fetched: no script, style, font or image from elsewhere.
  page +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n";
  page += "<title>" + escapeXml(title) + "</title>\n<style>\n";
  page += universePageStyle();
  page += "</style>\n</head>\n<body>\n<h1>" + escapeXml(heading) + "</h1>\n";
  page += universePageBody();
  // The data element and the panels must precede the script, which runs as soon as it is parsed
  // and looks both up by id.
  page += "<script type=\"application/json\" id=\"universe-data\">" + universeJson(model, warps, seed) +
          "</script>\n<script>\n";
  page += universePageScript();
  return page + "</script>\n</body>\n</html>\n";
}

}  // namespace quorvex
