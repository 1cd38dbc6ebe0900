/*
 * Draws the finished universe as one SVG string. renderSvg first collects the nebula colours and
 * lays out the legend, because the legend's lower end helps set the picture's height, and then
 * appends the layers in paint order: cells, marks, walls, axes, legend. One list of swatches
 * colours both cells and legend, and one list of special sectors gives both the marks and their
 * legend entries. Cell geometry starts from cellCentre and hexCorner, with the axes swapped: a
 * grid column x counts down the picture and a row y across it.
 */
#include "output/universe_svg.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "analysis/universe_check.h"
#include "gamefile/name_record.h"
#include "gamefile/text_encoding.h"

namespace quorvex {
namespace {

constexpr double kRadius = kHexRadius;
const double kHeight = std::sqrt(3.0) * kRadius;  // flat side to flat side
constexpr double kLeft = kMapLeft;
constexpr double kTop = kMapTop;
constexpr double kLegendGap = 30.0;
constexpr double kLegendLine = 13.0;

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Corner k = 0..5 of a hexagon, from the bottom one counter-clockwise (y
// grows down): corner k lies at angle k * 60 degrees from the cell's row
// direction, so that sideCorners() below bounds the side facing each way.
MapPoint cornerOf(MapPoint centre, int k, double radius) {
  const HexCorner corner = hexCorner(k);
  return {centre.x + radius * corner.across, centre.y + radius * corner.down};
}

// The two corners that bound the side of a cell facing direction d.
std::array<int, 2> sideCorners(Direction d) {
  // Entry 0 is a filler, since directions count from 1. Direction 1 is the right-hand side, 2 the
  // lower right, 3 the lower left; 4 to 6 are the sides opposite these, which lets wallElements
  // draw an inner link from one of its two cells.
  constexpr std::array<std::array<int, 2>, 7> kSides{{{0, 0}, {1, 2}, {0, 1}, {5, 0}, {4, 5}, {3, 4}, {2, 3}}};
  return kSides[static_cast<std::size_t>(d)];
}

std::string hexagonPoints(MapPoint centre, double radius) {
  std::string points;
  for (int k = 0; k < 6; ++k) {
    const MapPoint p = cornerOf(centre, k, radius);
    points += (k == 0 ? "" : " ") + number(p.x) + "," + number(p.y);
  }
  return points;
}

std::string sideLine(const char* cssClass, int x, int y, Direction d) {
  const auto [a, b] = sideCorners(d);
  const MapPoint p = cornerOf(cellCentre(x, y), a, kRadius);
  const MapPoint q = cornerOf(cellCentre(x, y), b, kRadius);
  return std::string("<line class=\"") + cssClass + "\" x1=\"" + number(p.x) + "\" y1=\"" + number(p.y) + "\" x2=\"" +
         number(q.x) + "\" y2=\"" + number(q.y) + "\"/>\n";
}

// A light colour for nebula i, hues spread by the golden angle.
std::string paletteColour(std::size_t i) {
  // The hue is counted in sixths of the circle, from 0 up to 6. For i = 3 the angle is 412.524 -
  // 360 = 52.524 degrees, which gives 0.875.
  const double hue = std::fmod(static_cast<double>(i) * 137.508, 360.0) / 60.0;
  const double lightness = i % 2 == 0 ? 0.72 : 0.84;
  // From here on it is the usual HSL to RGB conversion with saturation 0.75. For i = 0 chroma is
  // 0.42, second 0 and base 0.51, so the channels are 0.93, 0.51 and 0.51, written as #ed8282.
  const double chroma = (1 - std::fabs(2 * lightness - 1)) * 0.75;
  const double second = chroma * (1 - std::fabs(std::fmod(hue, 2.0) - 1));
  const double base = lightness - chroma / 2;
  const std::array<std::array<double, 3>, 6> sectors{{{chroma, second, 0},
                                                      {second, chroma, 0},
                                                      {0, chroma, second},
                                                      {0, second, chroma},
                                                      {second, 0, chroma},
                                                      {chroma, 0, second}}};
  const auto& rgb = sectors[static_cast<std::size_t>(hue) % 6];
  // Room for '#', six digits and the closing zero. The channels peak at 0.96 (lightness 0.84 plus
  // half a chroma of 0.24), which is 245, so two digits each are enough.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(std::lround((rgb[0] + base) * 255)),
                static_cast<unsigned>(std::lround((rgb[1] + base) * 255)),
                static_cast<unsigned>(std::lround((rgb[2] + base) * 255)));
  return text;
}

}  // namespace

HexCorner hexCorner(int k) {
  // sin and cos of k * 60 degrees, from the square root alone: a C library's
  // sin and cos differ in their last digits between systems, the correctly
  // rounded square root does not, nor do 0, 1/2 and 1.
  const double half = std::sqrt(3.0) / 2;
  // Across is the sine as a multiple of sqrt(3)/2, down is the cosine itself: corner 1 is (0.866,
  // 0.5), to the lower right.
  constexpr std::array<double, 6> kAcross = {0, 1, 1, 0, -1, -1};
  constexpr std::array<double, 6> kDown = {1, 0.5, -0.5, -1, -0.5, 0.5};
  const auto i = static_cast<std::size_t>(k);
  return {kAcross[i] * half, kDown[i]};
}

std::vector<NebulaSwatch> nebulaSwatches(const UniverseModel& model) {
  std::vector<NebulaSwatch> nebulae;
  for (int s = 1; s <= kSectorCount; ++s) {
    if (model.names[s][0] == 0) continue;
    const std::string name = nebulaNameOf(model.names[s]);
    if (isEmpireName(name)) continue;
    bool known = false;
    for (const NebulaSwatch& n : nebulae) known = known || n.name == name;
    // The colour follows from the place in the list: the first new name gets colour 0, the next
    // colour 1. The empires were skipped above and use up no colour; walking the sectors in
    // another order would recolour the picture.
    if (!known) nebulae.push_back({name, paletteColour(nebulae.size())});
  }
  return nebulae;
}

// The empires are tested before the list because nebulaSwatches leaves them out. A name found
// nowhere gets the fill of no nebula.
std::string sectorFill(const NebulaName& record, const std::vector<NebulaSwatch>& nebulae) {
  if (record[0] == 0) return kEmptyFill;
  const std::string name = nebulaNameOf(record);
  if (name == kFederationName) return kFederationFill;
  if (name == kFerrengiName) return kFerrengiFill;
  for (const NebulaSwatch& n : nebulae) {
    if (n.name == name) return n.colour;
  }
  return kEmptyFill;
}

MapPoint cellCentre(int x, int y) {
  const double shift = x % 2 == 0 ? kHeight / 2 : 0.0;
  // Columns lie 1.5 radii (27 units) apart, less than a cell's full 36, so that neighbouring
  // columns interlock. Cell (1, 1) is centred on (55.6, 84), cell (2, 1) on (71.2, 111).
  return {kLeft + kHeight / 2 + (y - 1) * kHeight + shift, kTop + kRadius + (x - 1) * 1.5 * kRadius};
}

namespace {

struct Mark {
  int sector;
  const char* cssClass;
  std::string legend;
};

// The order counts twice: later marks are painted over earlier ones, and legendElements relies on
// the Federation space marks, which share one text, standing in a row.
std::vector<Mark> specialMarks(const SpecialSectorHeader& header) {
  std::vector<Mark> marks;
  const std::string federationSpace = "Federation space, sectors 1 to " + std::to_string(kFederationSpaceSize);
  for (int s = 1; s <= kFederationSpaceSize; ++s) marks.push_back({s, "fedspace", federationSpace});
  marks.push_back(
      {header.ferrengiSector, "ferrengi", "Ferrengi corner, sector " + std::to_string(header.ferrengiSector)});
  marks.push_back(
      {header.federationSector, "federation", "Federation sector " + std::to_string(header.federationSector)});
  marks.push_back({header.southwestSector, "southwest", "South-west sector " + std::to_string(header.southwestSector)});
  marks.push_back({header.northeastSector, "northeast", "North-east sector " + std::to_string(header.northeastSector)});
  return marks;
}

std::string cellElements(const UniverseModel& model, const std::vector<NebulaSwatch>& nebulae) {
  std::string out = "<g id=\"cells\">\n";
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      const int s = model.grid.at(x, y).sector;
      const NebulaName& record = model.names[s];
      const MapPoint c = cellCentre(x, y);
      std::string title = "Sector " + std::to_string(s) + " " + coordinateText(model, s);
      if (record[0] != 0) title += ": " + cp437ToUtf8(nebulaNameOf(record));
      // The title stands in the same group as the polygon and the number, so a viewer shows it as
      // a tooltip over both. The baseline 3 units below the centre roughly centres the 9 px
      // digits.
      out += "<g><title>" + escapeXml(title) + "</title><polygon class=\"hex\" fill=\"" + sectorFill(record, nebulae) +
             "\" points=\"" + hexagonPoints(c, kRadius) + "\"/><text class=\"label\" x=\"" + number(c.x) + "\" y=\"" +
             number(c.y + 3) + "\">" + std::to_string(s) + "</text></g>\n";
    }
  }
  return out + "</g>\n";
}

std::string markElements(const UniverseModel& model) {
  std::string out = "<g id=\"marks\">\n";
  for (const Mark& mark : specialMarks(model.state.header)) {
    // A number that is no sector has no cell to look up in model.position, so it gets no mark.
    if (!isSectorNumber(mark.sector)) continue;
    const CellPosition at = model.position[mark.sector];
    // A radius of 14.4 instead of 18 keeps the outline inside the cell, clear of the walls drawn
    // on its sides later.
    out += std::string("<polygon class=\"mark ") + mark.cssClass + "\" points=\"" +
           hexagonPoints(cellCentre(at.x, at.y), kRadius * 0.8) + "\"/>\n";
  }
  return out + "</g>\n";
}

// One pass fills both groups. For an inner side only the warp of the cell that draws it is read,
// which takes a link to be open or closed for both cells alike.
std::string wallElements(const UniverseGrid& grid) {
  std::string walls = "<g id=\"walls\">\n";
  std::string edges = "<g id=\"border\">\n";
  for (int x = 1; x <= kColumns; ++x) {
    for (int y = 1; y <= kRows; ++y) {
      for (Direction d = 1; d <= 6; ++d) {
        if (!neighbourOf(x, y, d)) {
          edges += sideLine("edge", x, y, d);
        } else if (d <= 3 && grid.at(x, y).warp[d] == 0) {  // each link once, from one side
          walls += sideLine("wall", x, y, d);
        }
      }
    }
  }
  return walls + "</g>\n" + edges + "</g>\n";
}

// The row letters A..Y above and below the grid and the column numbers 1..40
// on its left, where UNIVERSE.MAP prints them: a letter stands between the
// cells of its row in an odd and an even column.
std::string axisElements(double gridBottom) {
  std::string out = "<g id=\"axes\">\n";
  for (int y = 1; y <= kRows; ++y) {
    const std::string letter(1, static_cast<char>('A' + y - 1));
    // A quarter of the cell width is midway between the two: row A has its cells at 55.6 and 71.2
    // and its letter at 63.4.
    const double x = cellCentre(1, y).x + kHeight / 4;
    for (const double at : {kTop - 8, gridBottom + 14}) {
      out += "<text class=\"axis row\" x=\"" + number(x) + "\" y=\"" + number(at) + "\">" + letter + "</text>\n";
    }
  }
  for (int x = 1; x <= kColumns; ++x) {
    out += "<text class=\"axis column\" x=\"" + number(kLeft - 6) + "\" y=\"" + number(cellCentre(x, 1).y + 4) + "\">" +
           std::to_string(x) + "</text>\n";
  }
  return out + "</g>\n";
}

std::string legendEntry(double x, double& y, const std::string& swatch, const std::string& text) {
  std::string out = "<g transform=\"translate(" + number(x) + "," + number(y) + ")\">" + swatch +
                    "<text class=\"legend\" x=\"18\" y=\"9\">" + escapeXml(text) + "</text></g>\n";
  y += kLegendLine;
  return out;
}

// Entries run down from the top of the grid, legendEntry moving y on by a line each time. `bottom`
// returns where the next one would stand, for renderSvg to size the picture.
std::string legendElements(const UniverseModel& model, const std::vector<NebulaSwatch>& nebulae, double x,
                           double& bottom) {
  std::string out = "<g id=\"legend\">\n";
  double y = kTop;
  const auto box = [](const std::string& fill, const std::string& cssClass) {
    return "<rect class=\"swatch " + cssClass + "\" width=\"12\" height=\"10\" fill=\"" + fill + "\"/>";
  };
  std::string lastLegend;
  for (const Mark& mark : specialMarks(model.state.header)) {
    // Comparing with the previous text is enough, since marks with equal text are consecutive;
    // Federation space thus gets one entry, not one per sector.
    if (mark.legend == lastLegend) continue;
    lastLegend = mark.legend;
    const char* fill = mark.sector <= kFederationSpaceSize || std::string(mark.cssClass) == "federation"
                           ? kFederationFill
                       : std::string(mark.cssClass) == "ferrengi" ? kFerrengiFill
                                                                  : "none";
    out += legendEntry(x, y, box(fill, std::string("mark ") + mark.cssClass), mark.legend);
  }
  out += legendEntry(x, y, box(kEmptyFill, ""), "No nebula");
  out += legendEntry(x, y, "<line class=\"wall-sample\" x1=\"0\" y1=\"5\" x2=\"12\" y2=\"5\"/>", "Wall: no warp");
  y += kLegendLine / 2;
  out += legendEntry(x, y, "", "Nebulae (" + std::to_string(nebulae.size()) + ")");
  for (const NebulaSwatch& nebula : nebulae) out += legendEntry(x, y, box(nebula.colour, ""), cp437ToUtf8(nebula.name));
  bottom = y;
  return out + "</g>\n";
}

// The class names must match those written by the functions above, including the ones in
// specialMarks.
constexpr const char* kStyle =
    "<style>\n"
    ".hex{stroke:#b8b8b0;stroke-width:0.6}\n"
    ".label{font-size:9px;text-anchor:middle;fill:#202020}\n"
    ".wall,.wall-sample{stroke:#202020;stroke-width:3;stroke-linecap:round}\n"
    ".edge{stroke:#202020;stroke-width:1.5}\n"
    ".mark{fill:none;stroke-width:2.2}\n"
    ".swatch{stroke:#808080;stroke-width:0.6}\n"
    ".swatch.mark{stroke-width:2}\n"
    ".fedspace{stroke:#1f5fd0}\n"
    ".ferrengi{stroke:#c0202a}\n"
    ".federation{stroke:#d08a00;stroke-dasharray:3 2}\n"
    ".southwest{stroke:#188a3a;stroke-dasharray:3 2}\n"
    ".northeast{stroke:#7a2ea0;stroke-dasharray:3 2}\n"
    ".legend{font-size:11px;fill:#202020}\n"
    ".heading{font-size:16px;font-weight:bold;fill:#202020}\n"
    ".axis{font-size:11px;font-weight:bold;fill:#505050}\n"
    ".axis.row{text-anchor:middle}\n"
    ".axis.column{text-anchor:end}\n"
    "</style>\n";

}  // namespace

namespace {

// The picture, its title and heading saying where the universe comes from
// ("seed 42").
std::string renderSvg(const UniverseModel& model, const std::string& source) {
  const std::vector<NebulaSwatch> nebulae = nebulaSwatches(model);
  // The extra half cell is the shift of the even columns: 40 + 25.5 * 31.18 is about 835.
  const double gridRight = kLeft + (kRows + 0.5) * kHeight;
  // Two radii for the first column and 27 units for each of the other 39: 66 + 36 + 1053 = 1155.
  const double gridBottom = kTop + 2 * kRadius + (kColumns - 1) * 1.5 * kRadius;
  double legendBottom = 0;
  // Built before the svg element is opened, since legendBottom is needed for its height.
  const std::string legend = legendElements(model, nebulae, gridRight + kLegendGap, legendBottom);
  const double width = gridRight + kLegendGap + 300;
  // Whichever reaches lower counts, the row letters under the grid or the legend, with 20 units of
  // margin.
  const double height = std::max(gridBottom + 14, legendBottom) + 20;

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width) + "\" height=\"" + number(height) +
         "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
         "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
  // The source goes in unescaped; both callers pass plain text without markup characters.
  svg += "<title>Orblane universe by Quorvex, " + source + "</title>\n";
  svg += kStyle;
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += "<text class=\"heading\" x=\"" + number(kLeft) + "\" y=\"30\">Orblane universe, " + source + "</text>\n";
  // Later elements cover earlier ones, so the walls must come after the cells, whose fills would
  // otherwise hide them.
  svg += cellElements(model, nebulae);
  svg += markElements(model);
  svg += wallElements(model.grid);
  svg += axisElements(gridBottom);
  svg += legend;
  return svg + "</svg>\n";
}

}  // namespace

std::string renderUniverseSvg(const UniverseModel& model) {
  return renderSvg(model, "seed " + std::to_string(model.random.seed));
}

std::string renderFoundUniverseSvg(const UniverseModel& model) {
  return renderSvg(model, "as found in obdata.dat and UNIVERSE.MAP");
}

}  // namespace quorvex
