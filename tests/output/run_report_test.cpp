// The JSON report of a run: its exact text for fixed figures, and the same
// report read back by a real JSON parser (python3's json module), so that a
// report a script cannot read, a seed a reader would round or a mean distance
// cut short fails here.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "analysis/universe_check.h"
#include "output/run_report.h"
#include "output/universe_map.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// Seed 2^64-1: a reader that takes it for a number gets 18446744073709552000.
RunFigures largestSeedRun() {
  RunFigures run;
  // Doubles hold integers exactly only up to 2^53, so this seed survives a JSON reader only as a
  // string. Printed as digits it is 18446744073709551615, the text both seed checks expect.
  run.seed = std::numeric_limits<std::uint64_t>::max();
  // Asked and achieved differ, so a report that swaps the two fails both the exact text and the
  // parsed check.
  run.factorAsked = 1800;
  run.factorAchieved = 1795;
  run.continuityWalks = 3;
  run.warpsReopened = 5;
  return run;
}

// A damaged universe checked without its map.
UniverseCheck faultyCheck() {
  UniverseCheck check;
  check.figuresValid = true;
  check.mapChecked = false;
  check.twoWayWarps = 1076;
  check.oneWayWarps = 1;
  // The count is 0 but the expected report shows null, because mapChecked is false. A reader can
  // thus tell "not checked" from "checked, none found".
  check.nonNeighbourWarps = 0;
  check.sectorsWithoutWarp = 1;
  check.unreachableSectors = 2;
  check.deadEnds = 4;
  check.farthestSector = 617;
  check.farthestDistance = 31;
  // The fourth decimal makes rounding visible: 14.2468 must come out as 14.247, while cutting it
  // off would give 14.246.
  check.meanDistance = 14.2468;
  check.namedSectors = 430;
  check.distinctNebulaNames = 58;
  // Each entry is kind, count, examples. The order matters, since the exact text and the indexed
  // paths in expectFigures both expect the report to keep it.
  check.faults = {{"one-way warps", 1, {"12 -> 345"}}, {"sectors unreachable from sector 1", 2, {"17", "900"}}};
  return check;
}

// The counterpart of faultyCheck: with mapChecked set, expectFigures wants nonNeighbourWarps as an
// int, not null, and the untouched fault list must become an empty array. Fields not set here keep
// the defaults of UniverseCheck.
UniverseCheck soundCheck() {
  UniverseCheck check;
  check.figuresValid = true;
  check.mapChecked = true;
  check.twoWayWarps = 2621;
  check.deadEnds = 1;
  check.farthestSector = 500;
  check.farthestDistance = 24;
  check.meanDistance = 12.6634;
  check.namedSectors = 418;
  check.distinctNebulaNames = 58;
  return check;
}

// Compares the whole text, so key order, indentation, spacing and the final newline are all fixed
// here. The parser tests below would not notice a change in any of these.
TEST(RunReport, ExactTextOfAFaultyCheckWithTheLargestSeed) {
  // The first piece is wrapped in std::string so that the + signs join text; two bare literals
  // cannot be added.
  const std::string expected = std::string(
                                   "{\n"
                                   "  \"schemaVersion\": 1,\n"
                                   "  \"program\": \"quorvex\",\n"
                                   "  \"version\": \"") +
                               QUORVEX_VERSION +
                               "\",\n"
                               "  \"seed\": \"18446744073709551615\",\n"
                               "  \"complexityFactor\": {\"asked\": 1800, \"achieved\": 1795},\n"
                               "  \"continuityWalks\": 3,\n"
                               "  \"warpsReopened\": 5,\n"
                               "  \"check\": {\n"
                               "    \"sound\": false,\n"
                               "    \"twoWayWarps\": 1076,\n"
                               "    \"oneWayWarps\": 1,\n"
                               "    \"nonNeighbourWarps\": null,\n"
                               "    \"sectorsWithoutWarp\": 1,\n"
                               "    \"unreachableSectors\": 2,\n"
                               "    \"deadEnds\": 4,\n"
                               "    \"farthestSector\": {\"sector\": 617, \"distance\": 31},\n"
                               "    \"meanDistance\": 14.247,\n"
                               "    \"namedSectors\": 430,\n"
                               "    \"distinctNebulaNames\": 58,\n"
                               "    \"faults\": [\n"
                               "      {\"kind\": \"one-way warps\", \"count\": 1, \"examples\": [\"12 -> 345\"]},\n"
                               "      {\"kind\": \"sectors unreachable from sector 1\", \"count\": 2, "
                               "\"examples\": [\"17\", \"900\"]}\n"
                               "    ]\n"
                               "  }\n"
                               "}\n";
  EXPECT_EQ(renderRunReport(largestSeedRun(), faultyCheck()), expected);
}

// Reads a JSON file strictly (no key twice, no NaN) and prints one line per
// value: its path, its type and its value (the size of an object or array).
constexpr const char* kFlattenScript = R"(import json, sys

def unique(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise ValueError('key %r twice' % key)
        seen[key] = value
    return seen

def refuse(name):
    raise ValueError('%s is not JSON' % name)

def walk(path, value):
    if isinstance(value, dict):
        print('%s\tobject\t%d' % (path, len(value)))
        for key, item in value.items():
            walk(path + '/' + key, item)
    elif isinstance(value, list):
        print('%s\tarray\t%d' % (path, len(value)))
        for index, item in enumerate(value):
            walk(path + '/' + str(index), item)
    elif isinstance(value, str):
        print('%s\tstring\t%s' % (path, value))
    else:
        kind = {bool: 'bool', int: 'int', float: 'float', type(None): 'null'}[type(value)]
        print('%s\t%s\t%s' % (path, kind, json.dumps(value)))

with open(sys.argv[1], encoding='utf-8') as report:
    walk('', json.load(report, object_pairs_hook=unique, parse_constant=refuse))
)";

// One flattened line of the script's output, without its path. The path is the key in ParsedJson:
// "/check/faults/0/kind" is the kind of the first fault, and the empty path is the root object.
struct JsonValue {
  std::string type;  // object, array, string, int, float, bool or null
  std::string text;  // the value as python prints it; a size for objects and arrays
};
using ParsedJson = std::map<std::string, JsonValue>;

// Parses `json` with python3; fails the test with python's message when it
// is no JSON.
ParsedJson parseWithPython(const std::string& json) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("flatten.py"), kFlattenScript);
  writeFileBytes(dir.file("report.json"), json);
  // The quotes keep a path with spaces in one argument. Sending stderr into the pipe puts python's
  // traceback into `output`, where the failure message below can show it.
  const std::string command = "python3 '" + dir.file("flatten.py") + "' '" + dir.file("report.json") + "' 2>&1";
  // popen starts a shell, so a null pipe means that the shell could not be started. A missing
  // python3 shows up later, as a nonzero exit status of the shell.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start python3";
    return {};
  }
  std::string output;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // The pipe is read to its end before this call; closing it earlier could cut python off while it
  // still prints. pclose waits for the process, so the files in `dir` are no longer needed once it
  // returns.
  const int status = ::pclose(pipe);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first. The script's
  // ValueError for a doubled key or a NaN also ends up here, as a nonzero exit.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "python3 cannot read the report (status " << status << "):\n" << output << "\n" << json;
    return {};
  }
  ParsedJson parsed;
  for (const std::string& line : splitLines(output, "\n")) {
    // The newline after the last printed line leaves an empty piece at the end, which is no value.
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    // If there is no first tab, tab + 1 wraps round to 0 and this search finds nothing either, so
    // the test below catches both cases.
    const std::size_t second = line.find('\t', tab + 1);
    if (tab == std::string::npos || second == std::string::npos) {
      ADD_FAILURE() << "unexpected line from python3: " << line;
      continue;
    }
    // For "/check/faults/0/count\tint\t1" the tabs are at 21 and 25, giving the type "int" and the
    // text "1". The text is the whole rest of the line, so a string value may itself hold tabs,
    // but a newline in it would split the line.
    parsed[line.substr(0, tab)] = {line.substr(tab + 1, second - tab - 1), line.substr(second + 1)};
  }
  return parsed;
}

::testing::AssertionResult holds(const ParsedJson& parsed, const std::string& path, const std::string& type,
                                 const std::string& text) {
  // Type and text are compared separately, so a figure written as "3" in quotes fails although its
  // text matches. A missing path gets its own message.
  const auto found = parsed.find(path);
  if (found == parsed.end()) return ::testing::AssertionFailure() << path << " is missing";
  if (found->second.type != type || found->second.text != text) {
    return ::testing::AssertionFailure() << path << " is " << found->second.type << " " << found->second.text
                                         << ", expected " << type << " " << text;
  }
  return ::testing::AssertionSuccess();
}

std::string number(int value) { return std::to_string(value); }

// Every figure of `run` and `check` is in the parsed report with its type.
void expectFigures(const ParsedJson& parsed, const RunFigures& run, const UniverseCheck& check) {
  // The size of the root object: an added or dropped top-level key fails here, even one that no
  // line below names. The 12 for "/check" does the same for the check, so a new key in the report
  // needs these counts raised.
  EXPECT_TRUE(holds(parsed, "", "object", "8"));
  EXPECT_TRUE(holds(parsed, "/schemaVersion", "int", "1"));
  EXPECT_TRUE(holds(parsed, "/program", "string", "quorvex"));
  EXPECT_TRUE(holds(parsed, "/version", "string", QUORVEX_VERSION));
  // The seed stays a string of digits, exact even where numbers are doubles.
  EXPECT_TRUE(holds(parsed, "/seed", "string", std::to_string(run.seed)));
  EXPECT_TRUE(holds(parsed, "/complexityFactor/asked", "int", number(run.factorAsked)));
  EXPECT_TRUE(holds(parsed, "/complexityFactor/achieved", "int", number(run.factorAchieved)));
  EXPECT_TRUE(holds(parsed, "/continuityWalks", "int", number(run.continuityWalks)));
  EXPECT_TRUE(holds(parsed, "/warpsReopened", "int", number(run.warpsReopened)));
  EXPECT_TRUE(holds(parsed, "/check", "object", "12"));
  EXPECT_TRUE(holds(parsed, "/check/sound", "bool", check.sound() ? "true" : "false"));
  EXPECT_TRUE(holds(parsed, "/check/twoWayWarps", "int", number(check.twoWayWarps)));
  EXPECT_TRUE(holds(parsed, "/check/oneWayWarps", "int", number(check.oneWayWarps)));
  if (check.mapChecked) {
    EXPECT_TRUE(holds(parsed, "/check/nonNeighbourWarps", "int", number(check.nonNeighbourWarps)));
  } else {
    EXPECT_TRUE(holds(parsed, "/check/nonNeighbourWarps", "null", "null"));
  }
  EXPECT_TRUE(holds(parsed, "/check/sectorsWithoutWarp", "int", number(check.sectorsWithoutWarp)));
  EXPECT_TRUE(holds(parsed, "/check/unreachableSectors", "int", number(check.unreachableSectors)));
  EXPECT_TRUE(holds(parsed, "/check/deadEnds", "int", number(check.deadEnds)));
  EXPECT_TRUE(holds(parsed, "/check/farthestSector/sector", "int", number(check.farthestSector)));
  EXPECT_TRUE(holds(parsed, "/check/farthestSector/distance", "int", number(check.farthestDistance)));
  EXPECT_TRUE(holds(parsed, "/check/namedSectors", "int", number(check.namedSectors)));
  EXPECT_TRUE(holds(parsed, "/check/distinctNebulaNames", "int", number(check.distinctNebulaNames)));

  // The mean distance to at least two decimals: one decimal is too coarse
  // to compare two universes by.
  const auto mean = parsed.find("/check/meanDistance");
  // Guards the dereferences below. A fatal assertion returns from this function, which must
  // therefore stay void, and the faults then go unchecked.
  ASSERT_NE(mean, parsed.end());
  // JSON without a decimal point is read as an int, so a whole mean such as 14 has to be written
  // as 14.0 or longer.
  EXPECT_EQ(mean->second.type, "float");
  // 14.247 is 0.0002 away from 14.2468 and passes; 14.2 is 0.0468 away and fails.
  EXPECT_NEAR(std::stod(mean->second.text), check.meanDistance, 0.005) << mean->second.text;

  // With no faults the report must still hold an empty array, seen here as size 0, and the loop
  // does not run.
  EXPECT_TRUE(holds(parsed, "/check/faults", "array", number(static_cast<int>(check.faults.size()))));
  for (std::size_t i = 0; i < check.faults.size(); ++i) {
    const CheckFault& fault = check.faults[i];
    const std::string at = "/check/faults/" + std::to_string(i);
    EXPECT_TRUE(holds(parsed, at + "/kind", "string", fault.kind));
    EXPECT_TRUE(holds(parsed, at + "/count", "int", number(fault.count)));
    EXPECT_TRUE(holds(parsed, at + "/examples", "array", number(static_cast<int>(fault.examples.size()))));
    for (std::size_t k = 0; k < fault.examples.size(); ++k) {
      EXPECT_TRUE(holds(parsed, at + "/examples/" + std::to_string(k), "string", fault.examples[k]));
    }
  }
}

TEST(RunReport, AJsonParserReadsEveryFigureWithItsType) {
  UniverseCheck quoting = faultyCheck();
  // Texts with quotes, backslashes and control characters stay JSON strings.
  quoting.faults.push_back({"name \"records\" \\ odd", 3, {"tab\there", std::string("bell\x07")}});
  RunFigures zeroSeed = largestSeedRun();
  // The other end of the seed's range: zero must be written as the string "0", neither left out
  // nor turned into a number.
  zeroSeed.seed = 0;
  const struct {
    const char* name;
    RunFigures run;
    UniverseCheck check;
  } cases[] = {
      {"faulty check, largest seed", largestSeedRun(), faultyCheck()},
      {"sound check with its map", largestSeedRun(), soundCheck()},
      {"awkward fault texts, seed 0", zeroSeed, quoting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report = renderRunReport(c.run, c.check);
    const ParsedJson parsed = parseWithPython(report);
    // Even an empty JSON object yields a line for its root, so an empty map means that
    // parseWithPython got nothing usable. Stopping here avoids a "missing" failure for each
    // figure, but also skips the remaining cases.
    ASSERT_FALSE(parsed.empty());
    expectFigures(parsed, c.run, c.check);
  }
}

// Covers the way from the command line to the report file, which the tests above bypass by calling
// renderRunReport directly.
TEST(RunReport, TheBinarysReportReadsBackWithTheSeedGiven) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  const ProcessResult run =
      runQuorvexBinary(dir.path(), "Y1\r", {"-c", "250", "-s", "18446744073709551615", "--report=run.json"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const ParsedJson parsed = parseWithPython(readFileBytes(dir.file("run.json")));
  ASSERT_FALSE(parsed.empty());
  EXPECT_TRUE(holds(parsed, "/seed", "string", "18446744073709551615"));
  // Only the asked factor is compared with a fixed number; the achieved one is left open.
  EXPECT_TRUE(holds(parsed, "/complexityFactor/asked", "int", "250"));
  EXPECT_TRUE(holds(parsed, "/check/sound", "bool", "true"));
  EXPECT_TRUE(holds(parsed, "/check/faults", "array", "0"));
  // The mean as the checker computes it from the files written, to at least
  // two decimals.
  const std::string map = readFileBytes(dir.file("UNIVERSE.MAP"));
  // Reads obdata.dat again after the run instead of reusing the sample, since the report describes
  // the universe as the run left it.
  const UniverseCheck check = checkUniverse(readFileBytes(dir.file("obdata.dat")), &map, renderUniverseMap);
  const auto mean = parsed.find("/check/meanDistance");
  ASSERT_NE(mean, parsed.end());
  EXPECT_EQ(mean->second.type, "float");
  EXPECT_NEAR(std::stod(mean->second.text), check.meanDistance, 0.005) << mean->second.text;
}

}  // namespace
}  // namespace quorvex::testing
