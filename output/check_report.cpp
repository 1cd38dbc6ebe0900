/*
 * Turns the finished figures of a universe check into plain text and measures nothing itself. The
 * text grows top down in one string: the line naming what was checked, the figures when they are
 * valid, the verdict or the faults, and last the choke points. Figures and choke points share one
 * two-column layout, so a change to it moves both.
 */
#include "output/check_report.h"

#include <algorithm>
#include <cstdio>

#include "gamefile/game_file_names.h"

namespace quorvex {
namespace {

// The value starts after 38 characters, indent included: "two-way warps" takes 15 with its indent
// and gets 23 blanks. A label that reaches the column still gets one blank, so label and value
// never run together.
std::string figureLine(const std::string& label, const std::string& value) {
  std::string line = "  " + label;
  line.resize(std::max<std::size_t>(line.size() + 1, 38), ' ');
  return line + value + "\n";
}

// The choke points come after the verdict, so that the lines above it read
// as they always have.
std::string chokeLines(const UniverseCheck& check) {
  if (!check.figuresValid || !check.chokePointsFound) return "";
  std::string text = "Choke points, cutting sectors off from sector 1:\n";
  text += figureLine("sectors", std::to_string(check.chokeSectors));
  text += figureLine("warps", std::to_string(check.chokeWarps));
  // A largest cut of 0 means that nothing is cut off, so largestCutBy is left unread then.
  text += figureLine("largest cut", check.largestCut == 0
                                        ? std::string("none")
                                        : std::to_string(check.largestCut) + " sectors, by " + check.largestCutBy);
  return text;
}

}  // namespace

std::string formatCheckReport(const UniverseCheck& check) {
  std::string text = std::string("Checked ") + kDataFileName +
                     (check.mapChecked ? std::string(" and ") + kMapFileName : std::string()) + "\n";
  if (check.figuresValid) {
    const auto number = [](int n) { return std::to_string(n); };
    text += figureLine("two-way warps", number(check.twoWayWarps));
    text += figureLine("one-way warps", number(check.oneWayWarps));
    text += figureLine("warps not joining grid neighbours",
                       check.mapChecked ? number(check.nonNeighbourWarps) : "not checked (no UNIVERSE.MAP)");
    text += figureLine("sectors without a warp", number(check.sectorsWithoutWarp));
    text += figureLine("sectors unreachable from sector 1", number(check.unreachableSectors));
    text += figureLine("dead ends", number(check.deadEnds));
    text += figureLine("farthest sector from sector 1",
                       number(check.farthestSector) + ", " + number(check.farthestDistance) + " warps away");
    char mean[32];
    std::snprintf(mean, sizeof mean, "%.2f warps", check.meanDistance);
    text += figureLine("mean distance from sector 1", mean);
    text += figureLine("named sectors", number(check.namedSectors));
    text += figureLine("distinct nebula names", number(check.distinctNebulaNames));
  }
  if (check.sound()) return text + "The universe is sound.\n" + chokeLines(check);
  text += "Faults found:\n";
  for (const CheckFault& fault : check.faults) {
    text += "  " + std::to_string(fault.count) + " " + fault.kind + ":";
    for (std::size_t i = 0; i < fault.examples.size(); ++i) text += (i == 0 ? " " : ", ") + fault.examples[i];
    // The count can exceed the examples kept: a count of 5 with three examples ends in ", ...".
    if (static_cast<std::size_t>(fault.count) > fault.examples.size()) text += ", ...";
    text += "\n";
  }
  return text + chokeLines(check);
}

}  // namespace quorvex
