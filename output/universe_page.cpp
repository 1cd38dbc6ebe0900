/*
 * Builds one HTML document by joining fixed assets with a JSON block computed from the universe
 * model. The model and the warp table are first reduced to indexed lists of sectors, nebula names
 * and fill colours, to which layout measures, distance figures and choke points are added. The
 * sector list refers to names and fills by position, so those lists must be filled before they are
 * written out. The finished JSON is escaped once as a whole and placed ahead of the script that
 * reads it.
 */
#include "output/universe_page.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "output/choke_points.h"
#include "output/json_text.h"
#include "output/text_encoding.h"
#include "output/universe_svg.h"
#include "universe/name_record.h"

namespace quorvex {
namespace {

std::string number(double value) {
  // One decimal is enough for axis positions and page size; a radius of 12.34 would be written as
  // 12.3. Sector centres and corner offsets go through exact() instead.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Every digit, so that the script adds up the same doubles as the picture.
std::string exact(double value) {
  // Seventeen significant digits bring a double back unchanged when the text is parsed.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The offsets of a hexagon's corners from its centre, as the picture
// computes them: corner k at k * 60 degrees from the row direction.
std::string cornerOffsets(double radius) {
  // Corner 0 is (0, radius), the lowest point because SVG's y runs downwards. Corner 1 is about
  // (0.866, 0.5) times the radius, so the numbering goes up the right side first. The script's
  // table of sides depends on this order.
  constexpr double kPi = 3.14159265358979323846;
  std::string out = "[";
  for (int k = 0; k < 6; ++k) {
    out += (k == 0 ? "[" : ",[") + exact(radius * std::sin(k * kPi / 3)) + "," + exact(radius * std::cos(k * kPi / 3)) +
           "]";
  }
  return out + "]";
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

std::string sectorsJson(const UniverseModel& model, const SectorWarpTable& warps,
                        const std::array<int, kSectorCount + 1>& nebula, std::vector<std::string>& fills) {
  const std::vector<NebulaSwatch> swatches = nebulaSwatches(model);
  std::map<std::string, int> fillIndex;
  // The null fills position 0, so that the script can use a sector number directly as an array
  // index.
  std::string out = "[null";
  for (int s = 1; s <= kSectorCount; ++s) {
    const CellPosition at = model.position[s];
    const MapPoint c = cellCentre(at.x, at.y);
    const std::string fill = sectorFill(model.names[s], swatches);
    // Colours are pooled as the names are: sectors with the same fill share one entry in `fills`,
    // and only its index is written.
    auto [it, added] = fillIndex.try_emplace(fill, static_cast<int>(fills.size()));
    if (added) fills.push_back(fill);
    // The script reads these fields by position: 0 cell text, 1 and 2 cell, 3 and 4 centre, 5
    // fill, 6 nebula, 7 warps, 8 walls, 9 edges. A field added anywhere but at the end shifts the
    // script's indexes.
    out += ",\n[" + jsonString(coordinateText(model, s)) + "," + std::to_string(at.x) + "," + std::to_string(at.y) +
           "," + exact(c.x) + "," + exact(c.y) + "," + std::to_string(it->second) + "," +
           std::to_string(nebula[static_cast<std::size_t>(s)]) + ",[";
    // Zero entries are written as well, so that slot d - 1 still means direction d; the script
    // filters them out for display.
    for (Direction d = 1; d <= 6; ++d) {
      out += (d == 1 ? "" : ",") + std::to_string(warps[static_cast<std::size_t>(s)][d]);
    }
    // The walls come from the grid's own warps, whereas the list above comes from `warps`; the two
    // must agree for the drawing to match the routes.
    out += "]," + std::to_string(wallMask(model.grid, at.x, at.y, false)) + "," +
           std::to_string(wallMask(model.grid, at.x, at.y, true)) + "]";
  }
  return out + "]";
}

std::string stringList(const std::vector<std::string>& items, bool decode) {
  // Names need decoding from code page 437; colours are passed on unchanged.
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += (i == 0 ? "" : ",") + jsonString(decode ? cp437ToUtf8(items[i]) : items[i]);
  }
  return out + "]";
}

std::string universeJson(const UniverseModel& model, const SectorWarpTable& warps, std::optional<std::uint64_t> seed) {
  std::array<int, kSectorCount + 1> nebula{};
  const std::vector<std::string> names = nebulaNames(model, nebula);
  std::vector<std::string> fills;
  // Rendered now though appended last, because this call fills `fills`, which is written earlier
  // in the document.
  const std::string sectors = sectorsJson(model, warps, nebula, fills);
  std::vector<std::string> legend;
  std::vector<std::string> legendColours;
  for (const NebulaSwatch& swatch : nebulaSwatches(model)) {
    legend.push_back(swatch.name);
    legendColours.push_back(swatch.colour);
  }
  const UniverseCheck check = checkWarps(warps);
  const ChokePoints chokes = findChokePoints(warps);
  const SpecialSectorHeader& header = model.state.header;
  const MapPoint first = cellCentre(1, 1);
  // The distance between two opposite upright sides, and so between neighbouring centres along a
  // line of cells.
  const double height = std::sqrt(3.0) * kHexRadius;
  const double top = first.y - kHexRadius;
  const double left = first.x - height / 2;
  // Interlocking hexagons add 1.5 radii per further column below the first one's 2, so two columns
  // would take 3.5 radii.
  const double gridBottom = top + 2 * kHexRadius + (kColumns - 1) * 1.5 * kHexRadius;

  // The seed is quoted because a JavaScript number holds integers exactly only up to 2 to the
  // power 53, less than 64 bits can need.
  std::string out = "{\"seed\":" + (seed ? jsonString(std::to_string(*seed)) : std::string("null"));
  // The mark corners use 0.8 of the radius, which sets the special-sector outlines inside their
  // cells.
  out += ",\"corners\":" + cornerOffsets(kHexRadius) + ",\"markCorners\":" + cornerOffsets(kHexRadius * 0.8);
  out += ",\"radius\":" + number(kHexRadius) + ",\"axisTop\":" + number(top - 8) +
         ",\"axisBottom\":" + number(gridBottom + 14) + ",\"axisLeft\":" + number(left - 6);
  // The extra half cell leaves room for the columns that are shifted sideways.
  out += ",\"width\":" + number(left + (kRows + 0.5) * height + 10) + ",\"height\":" + number(gridBottom + 24);
  out += ",\"federationSpace\":" + std::to_string(kFederationSpaceSize);
  out += ",\"header\":{\"ferrengi\":" + std::to_string(header.ferrengiSector) +
         ",\"federation\":" + std::to_string(header.federationSector) +
         ",\"southwest\":" + std::to_string(header.southwestSector) +
         ",\"northeast\":" + std::to_string(header.northeastSector) + "}";
  out += ",\"names\":" + stringList(names, true) + ",\"fills\":" + stringList(fills, false);
  // The script looks a legend name up in "names" by its text, so both lists must be decoded the
  // same way.
  out += ",\"legend\":" + stringList(legend, true) + ",\"legendColours\":" + stringList(legendColours, false);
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
  out += ",\"sectors\":" + sectors + "}";
  // Escaping comes last, so names, colours and cell texts are all covered by one pass.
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
