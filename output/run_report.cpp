/*
 * Writes the report of a run as JSON text, assembled by hand from small helpers. Each helper
 * returns a finished JSON value, which the caller places under a key; the indentation is written
 * into the strings, so moving an object to another depth means changing its helper too. The order
 * of the calls is the order of the keys, and the last member of each object must be the one
 * without a comma.
 */
#include "output/run_report.h"

#include <cstdio>

namespace quorvex {
namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// `value` goes in as it is, so strings must come through quoted(). The four-blank indent fits
// members of an object one level down, such as "check" and "search".
std::string field(const char* name, const std::string& value, bool last = false) {
  return std::string("    ") + quoted(name) + ": " + value + (last ? "\n" : ",\n");
}

std::string faultArray(const UniverseCheck& check) {
  if (check.faults.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t i = 0; i < check.faults.size(); ++i) {
    const CheckFault& fault = check.faults[i];
    out +=
        "      {\"kind\": " + quoted(fault.kind) + ", \"count\": " + std::to_string(fault.count) + ", \"examples\": [";
    for (std::size_t k = 0; k < fault.examples.size(); ++k) out += (k == 0 ? "" : ", ") + quoted(fault.examples[k]);
    out += i + 1 < check.faults.size() ? "]},\n" : "]}\n";
  }
  return out + "    ]";
}

// Up to ten significant digits with no trailing zeros: 2.50 gives 2.5 and 3.0 gives 3.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string searchObject(const SearchSummary& search) {
  std::string out = "{\n";
  // Seeds are written as strings because many JSON readers hold numbers as doubles, which
  // represent every integer exactly only up to 2^53.
  out += field("baseSeed", quoted(std::to_string(search.baseSeed)));
  out += field("tries", std::to_string(search.tries));
  out += field("metric", quoted(search.metric));
  out += field("chosenSeed", quoted(std::to_string(search.chosenSeed)));
  out += field("score", number(search.score));
  out += field("gaveUp", std::to_string(search.gaveUp));
  out += field("spread",
               "{\"min\": " + number(search.lowest) + ", \"median\": " + number(search.median) +
                   ", \"max\": " + number(search.highest) + "}",
               true);
  return out + "  }";
}

}  // namespace

std::string renderRunReport(const RunFigures& run, const UniverseCheck& check) {
  const auto n = [](int value) { return std::to_string(value); };
  char mean[32];
  std::snprintf(mean, sizeof mean, "%.3f", check.meanDistance);
  std::string out = "{\n";
  out += "  \"schemaVersion\": " + n(kReportSchemaVersion) + ",\n";
  out += "  \"program\": \"quorvex\",\n";
  out += "  \"version\": " + quoted(QUORVEX_VERSION) + ",\n";
  out += "  \"seed\": " + quoted(std::to_string(run.seed)) + ",\n";
  out +=
      "  \"complexityFactor\": {\"asked\": " + n(run.factorAsked) + ", \"achieved\": " + n(run.factorAchieved) + "},\n";
  out += "  \"continuityWalks\": " + n(run.continuityWalks) + ",\n";
  out += "  \"warpsReopened\": " + n(run.warpsReopened) + ",\n";
  // This key and "search" appear only when they apply, so a reader must take their absence as
  // "no".
  if (run.dryRun) out += "  \"dryRun\": true,\n";
  if (run.search) out += "  \"search\": " + searchObject(*run.search) + ",\n";
  out += "  \"check\": {\n";
  out += field("sound", check.sound() ? "true" : "false");
  out += field("twoWayWarps", n(check.twoWayWarps));
  out += field("oneWayWarps", n(check.oneWayWarps));
  // Without the map this is null, which a reader can tell from a true count of 0.
  out += field("nonNeighbourWarps", check.mapChecked ? n(check.nonNeighbourWarps) : "null");
  out += field("sectorsWithoutWarp", n(check.sectorsWithoutWarp));
  out += field("unreachableSectors", n(check.unreachableSectors));
  out += field("deadEnds", n(check.deadEnds));
  out += field("farthestSector",
               "{\"sector\": " + n(check.farthestSector) + ", \"distance\": " + n(check.farthestDistance) + "}");
  // Already formatted with three decimals and placed unquoted, so it stays a JSON number: 12.3456
  // gives 12.346.
  out += field("meanDistance", mean);
  out += field("namedSectors", n(check.namedSectors));
  out += field("distinctNebulaNames", n(check.distinctNebulaNames));
  out += field("faults", faultArray(check), true);
  out += "  }\n";
  return out + "}\n";
}

}  // namespace quorvex
