// Through the real binary: --html beside a run and beside --check, its place
// among the run's files, --route's answers and exit statuses, and the choke
// points that --check adds after its verdict.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/choke_points.h"
#include "analysis/universe_check.h"
#include "analysis/warp_route.h"
#include "gamefile/game_data_layout.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// Names that would end a script or a string early if written as they are.
std::string hostileNameFile() {
  // Written as a quoted record, with a doubled quote standing for one quote inside the name. These
  // two records and the sixty plain ones below make 62.
  std::string file = "\"</script><b>bold</b>\"\r\n\"Quote \"\" and \\ slash\"\r\n";
  for (int i = 0; i < 60; ++i) file += "Plain Nebula " + std::to_string(i) + "\r\n";
  return file;
}

// The fixed seed makes two runs on the same input comparable byte for byte. The page test below
// also looks for this seed 8 in the page's text, so the two must change together.
std::vector<std::string> runArguments(std::vector<std::string> extra) {
  std::vector<std::string> arguments{"-c", "600", "--coordinates=after", "--seed=8"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

// The search resumes one character after each match, so overlapping matches count separately: "aa"
// is found twice in "aaa". The strings counted here cannot overlap themselves.
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Two directories get identical input and arguments, except that one run is also asked for a page.
// Any difference in the console output, the data file or the map must then come from --html.
TEST(PageRun, ChangesNothingElseOfTheRunAndLoadsNothing) {
  ScratchDirectory plain;
  ScratchDirectory paged;
  for (const ScratchDirectory* dir : {&plain, &paged}) {
    writeFileBytes(dir->file("obdata.dat"), sampleUniverse());
    writeFileBytes(dir->file("nebulae.txt"), hostileNameFile());
  }
  const ProcessResult without = runQuorvexBinary(plain.path(), "", runArguments({}));
  const ProcessResult with = runQuorvexBinary(paged.path(), "", runArguments({"--html=page.html"}));
  ASSERT_EQ(with.exitStatus, 0) << with.output;
  EXPECT_EQ(with.output, without.output);
  EXPECT_EQ(readFileBytes(paged.file("obdata.dat")), readFileBytes(plain.file("obdata.dat")));
  EXPECT_EQ(readFileBytes(paged.file("UNIVERSE.MAP")), readFileBytes(plain.file("UNIVERSE.MAP")));

  const std::string page = readFileBytes(paged.file("page.html"));
  // The limit is 307200 bytes.
  EXPECT_LT(page.size(), 300u * 1024);
  // The names stay inside the data: the only script ends are the page's own.
  EXPECT_EQ(occurrences(page, "</script>"), 2u);
  // The raw tag must be absent and, in the next check, its escaped form present. The first check
  // alone would also pass if the name had been dropped from the page. In the escaped form each "<"
  // is a backslash followed by u003c, while ">" stays as it is.
  EXPECT_EQ(page.find("<b>bold"), std::string::npos);
  EXPECT_NE(page.find("\\u003c/script>\\u003cb>bold"), std::string::npos);
  // Nothing to fetch: the one address is the SVG namespace's name.
  EXPECT_EQ(occurrences(page, "://"), occurrences(page, "http://www.w3.org/2000/svg"));
  // Ways in which markup, style sheets and scripts name something to load. The loop reports the
  // one that was found.
  for (const char* fetch : {"src=", "href=", "url(", "@import", "fetch(", "XMLHttpRequest"}) {
    EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
  }
}

TEST(PageRun, CheckWritesThePageOfTheFilesAsTheRunDrewIt) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  writeFileBytes(dir.file("nebulae.txt"), hostileNameFile());
  ASSERT_EQ(runQuorvexBinary(dir.path(), "", runArguments({"--html=run.html"})).exitStatus, 0);
  // Both files are read after the run and before --check, so the comparisons below show that
  // checking with a page leaves them alone.
  const std::string data = readFileBytes(dir.file("obdata.dat"));
  const std::string map = readFileBytes(dir.file("UNIVERSE.MAP"));
  const ProcessResult check = runQuorvexBinary(dir.path(), "", {"--check", "--html=check.html"});
  ASSERT_EQ(check.exitStatus, 0) << check.output;
  EXPECT_EQ(readFileBytes(dir.file("obdata.dat")), data);
  EXPECT_EQ(readFileBytes(dir.file("UNIVERSE.MAP")), map);
  // Read back from the files, the universe is the one the run drew; only
  // the seed is not known there.
  std::string fromRun = readFileBytes(dir.file("run.html"));
  // The page shows the seed in its heading text and in its data, so the run's page is rewritten in
  // both places before the two pages are compared whole.
  for (const auto& [seeded, unseeded] :
       {std::pair<std::string, std::string>{"Orblane universe, seed 8", "Orblane universe"},
        {"\"seed\":\"8\"", "\"seed\":null"}}) {
    // A text that is not there would make the replacement do nothing, so its presence is asserted
    // first. The loop below ends because neither replacement contains the text it replaces.
    ASSERT_NE(fromRun.find(seeded), std::string::npos) << seeded;
    while (fromRun.find(seeded) != std::string::npos) fromRun.replace(fromRun.find(seeded), seeded.size(), unseeded);
  }
  EXPECT_EQ(readFileBytes(dir.file("check.html")), fromRun);

  // Without the map there are no cells to draw: said, and nothing written.
  ASSERT_EQ(::unlink(dir.file("UNIVERSE.MAP").c_str()), 0);
  // A name not used before is needed here: check.html already exists from the successful check, so
  // its presence would prove nothing.
  const ProcessResult noMap = runQuorvexBinary(dir.path(), "", {"--check", "--html=again.html"});
  EXPECT_EQ(noMap.exitStatus, 1);
  EXPECT_NE(noMap.output.find("nothing written to again.html"), std::string::npos) << noMap.output;
  EXPECT_FALSE(fileExists(dir.file("again.html")));
}

// Each clash is spelled so that comparing the names as typed would miss it: a second hard link, a
// leading "./", and a path through the directory to a file that does not exist yet.
TEST(PageRun, MayNotBeAnotherFileOfTheRun) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  writeFileBytes(dir.file("picture.svg"), "old picture");
  ASSERT_EQ(::link(dir.file("obdata.dat").c_str(), dir.file("alias.html").c_str()), 0);
  const std::string before = readFileBytes(dir.file("obdata.dat"));
  const struct {
    std::vector<std::string> extra;
    std::string said;
  } cases[] = {
      {{"--html=alias.html"}, "--html=alias.html is the same file as obdata.dat"},
      {{"--svg=picture.svg", "--html=./picture.svg"}, "the same file as the --svg file"},
      {{"--export=u.json", "--html=" + dir.file("u.json")}, "the same file as the --export file"},
  };
  // The cases share one directory. That works because a refused run must leave the data file and
  // the picture as they were and create no export, which is checked after each case.
  for (const auto& c : cases) {
    const ProcessResult run = runQuorvexBinary(dir.path(), "", runArguments(c.extra));
    EXPECT_EQ(run.exitStatus, 2) << c.said;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(readFileBytes(dir.file("obdata.dat")), before);
    EXPECT_EQ(readFileBytes(dir.file("picture.svg")), "old picture");
    EXPECT_FALSE(fileExists(dir.file("u.json")));
  }
  // The read-only commands refuse it the same way, with the same status.
  ASSERT_EQ(runQuorvexBinary(dir.path(), "", runArguments({})).exitStatus, 0);
  // Read again because the run just made has rewritten the data file. The link alias.html must
  // still lead to the same file after that run, or the refusals below would not occur.
  const std::string built = readFileBytes(dir.file("obdata.dat"));
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--check", "--html=alias.html"},
                                                    std::vector<std::string>{"--check", "--export=alias.html"},
                                                    std::vector<std::string>{"--route=1,500", "--export=alias.html"}}) {
    const ProcessResult run = runQuorvexBinary(dir.path(), "", arguments);
    EXPECT_EQ(run.exitStatus, 2) << arguments[0] << " " << arguments[1] << "\n" << run.output;
    EXPECT_NE(run.output.find("is the same file as obdata.dat"), std::string::npos) << run.output;
    EXPECT_EQ(readFileBytes(dir.file("obdata.dat")), built);
  }
}

// The warps of the data file, as the tests read them.
SectorWarpTable warpsOf(const std::string& data) {
  // Sectors and directions are numbered from 1, so sector 0's entry is never filled and keeps the
  // zero it is given here.
  SectorWarpTable warps{};
  for (int s = 1; s <= kSectorCount; ++s) {
    for (Direction d = 1; d <= 6; ++d) warps[static_cast<std::size_t>(s)][d] = readField(data, warpFieldOffset(s, d));
  }
  return warps;
}

// The data file is first used as the run built it, then with one sector isolated, and at last
// removed. The steps build on each other, so their order matters.
TEST(RouteRun, PrintsTheShortestRouteOrSaysThereIsNone) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  ASSERT_EQ(runQuorvexBinary(dir.path(), "", runArguments({})).exitStatus, 0);
  std::string data = readFileBytes(dir.file("obdata.dat"));
  // This table keeps the warps as they were before the data is patched below, so the loop that
  // clears fields can go on testing against the original values.
  const SectorWarpTable warps = warpsOf(data);

  const SeparateStreams found = runWithSeparateStreams(QUORVEX_BINARY, dir.path(), "--route=1,500");
  EXPECT_EQ(found.status, 0) << found.err;
  // The expected text comes from the library's own search and formatting, so this compares what
  // the binary prints with what those functions give for the same warps.
  EXPECT_EQ(found.out, formatRoute(*shortestRoute(warps, 1, 500)));
  EXPECT_EQ(found.err, "");

  // Sector 777 cut loose: no warp into it, none out.
  for (int s = 1; s <= kSectorCount; ++s) {
    // Both ends are cleared: the six fields of sector 777 itself, and any other sector's field
    // that holds 777. Clearing one side alone would leave a route in one direction.
    for (Direction d = 1; d <= 6; ++d) {
      if (s == 777 || warps[static_cast<std::size_t>(s)][d] == 777) {
        // Both bytes must go: 777 is stored as 9 and 3, and clearing the first alone would leave 3
        // * 256 = 768, another sector's number.
        data[warpFieldOffset(s, d)] = 0;  // a field is two bytes, little-endian
        data[warpFieldOffset(s, d) + 1] = 0;
      }
    }
  }
  writeFileBytes(dir.file("obdata.dat"), data);
  // Status 1 is a valid question with no route, status 2 an argument that cannot be used: 1001 is
  // one past the last sector, and "12" has no second number.
  const struct {
    std::string arguments;
    int status;
    std::string said;
  } cases[] = {
      {"--route=1,777", 1, "quorvex: no route from sector 1 to sector 777: no chain of warps leads there\n"},
      {"--route=777,1", 1, "quorvex: no route from sector 777 to sector 1"},
      {"--route=1,1001", 2, "--route wants two sector numbers from 1 to 1000, FROM,TO, not '1,1001'"},
      {"--route=12", 2, "not '12'"},
  };
  for (const auto& c : cases) {
    const SeparateStreams run = runWithSeparateStreams(QUORVEX_BINARY, dir.path(), c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    // A failure prints nothing to standard output, so a caller reading the route there never takes
    // a message for one.
    EXPECT_EQ(run.out, "") << c.arguments;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  EXPECT_EQ(readFileBytes(dir.file("obdata.dat")), data);
  // A route from a sector to itself needs no warp, so even the isolated sector has one.
  EXPECT_EQ(runWithSeparateStreams(QUORVEX_BINARY, dir.path(), "--route=777,777").out, "777: 0 warps\n");

  // --export carries the route as JSON, and the null of no route.
  const SeparateStreams exported = runWithSeparateStreams(QUORVEX_BINARY, dir.path(), "--route=1,500 --export=r.json");
  EXPECT_EQ(exported.status, 0) << exported.err;
  // Computed again from the patched data, since the earlier route may have passed through sector
  // 777.
  const std::vector<int> route = *shortestRoute(warpsOf(data), 1, 500);  // 777 cut loose
  EXPECT_EQ(exported.out, formatRoute(route));
  std::string sectors;
  // Sectors are joined with ", " as the JSON array has them. The warp count expected below is one
  // less than the number of sectors: four sectors are joined by three warps.
  for (const int s : route) sectors += (sectors.empty() ? "" : ", ") + std::to_string(s);
  EXPECT_EQ(readFileBytes(dir.file("r.json")),
            "{\n  \"schemaVersion\": 1,\n  \"from\": 1,\n  \"to\": 500,\n  \"route\": [" + sectors +
                "],\n  \"warps\": " + std::to_string(route.size() - 1) + "\n}\n");
  // The same file is exported to again: despite status 1 it must be replaced, with null for both
  // the route and the warp count.
  const SeparateStreams none = runWithSeparateStreams(QUORVEX_BINARY, dir.path(), "--route=1,777 --export=r.json");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(readFileBytes(dir.file("r.json")),
            "{\n  \"schemaVersion\": 1,\n  \"from\": 1,\n  \"to\": 777,\n  \"route\": null,\n  \"warps\": null\n}\n");
  EXPECT_EQ(runWithSeparateStreams(QUORVEX_BINARY, dir.path(), "--route=1,500 --export=./UNIVERSE.MAP").status, 2);
  EXPECT_EQ(readFileBytes(dir.file("obdata.dat")), data);

  ASSERT_EQ(::unlink(dir.file("obdata.dat").c_str()), 0);
  const SeparateStreams missing = runWithSeparateStreams(QUORVEX_BINARY, dir.path(), "--route=1,2");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("obdata.dat"), std::string::npos) << missing.err;
}

TEST(CheckRun, ReportsTheChokePointsAfterItsVerdict) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  ASSERT_EQ(runQuorvexBinary(dir.path(), "", {"-c", "40", "--coordinates=none", "--seed=3"}).exitStatus, 0);
  const ChokePoints points = findChokePoints(warpsOf(readFileBytes(dir.file("obdata.dat"))));
  // With no choke points there would be no largest cut to name, and the text expected below would
  // not apply.
  ASSERT_GT(points.count(), 0);
  const SeparateStreams check = runWithSeparateStreams(QUORVEX_BINARY, dir.path(), "--check");
  EXPECT_EQ(check.status, 0) << check.err;
  const std::string verdict = "The universe is sound.\n";
  const std::size_t at = check.out.find(verdict);
  ASSERT_NE(at, std::string::npos) << check.out;
  // On a tie the first one listed is named, and sectors come before warps: if a sector and a warp
  // both cut off 5 sectors, the sector is expected. Once the text is set, the empty() tests keep
  // later ones out.
  std::string largest;
  for (const ChokeSector& c : points.sectors) {
    if (c.cut == points.largestCut && largest.empty()) largest = "sector " + std::to_string(c.sector);
  }
  for (const ChokeWarp& c : points.warps) {
    if (c.cut == points.largestCut && largest.empty()) {
      largest = "warp " + std::to_string(c.low) + " - " + std::to_string(c.high);
    }
  }
  // The comparison runs from the end of the verdict to the end of the output, so the spacing
  // counts and nothing may follow the largest cut.
  EXPECT_EQ(check.out.substr(at + verdict.size()),
            "Choke points, cutting sectors off from sector 1:\n"
            "  sectors                             " +
                std::to_string(points.sectors.size()) +
                "\n"
                "  warps                               " +
                std::to_string(points.warps.size()) +
                "\n"
                "  largest cut                         " +
                std::to_string(points.largestCut) + " sectors, by " + largest + "\n");
}

}  // namespace
}  // namespace quorvex::testing
