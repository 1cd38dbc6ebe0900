// The search over candidate universes: the derived seeds, the choice (best
// score, earliest of a tie, give-ups skipped) the same for any number of
// jobs, and, through the real binary, the chosen seed reproducing its
// universe and the continuity error only when every candidate gave up.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/choke_points.h"
#include "analysis/search_metric.h"
#include "app/universe_search.h"
#include "support/test_support.h"

namespace quorvex::testing {
namespace {

// At factor 1800 with the sample header, continuity gives up on candidates
// 0, 1 and 2 of this base seed and holds on candidate 3.
constexpr std::uint64_t kThreeGiveUpsBase = 236949;

SearchSettings settingsFor(SearchMetric metric, std::uint64_t base, int tries, int factor) {
  SearchSettings settings;
  settings.baseSeed = base;
  settings.tries = tries;
  settings.metric = metric;
  settings.factor = factor;
  settings.header = {500, 600, 700, 800};
  return settings;
}

TEST(CandidateSeed, IsTheStreamOfSplitmix64FromTheBase) {
  // The first outputs of splitmix64 started from state 0, as published.
  EXPECT_EQ(candidateSeed(0, 0), 0xe220a8397b1dcdafull);
  EXPECT_EQ(candidateSeed(0, 1), 0x6e789e6aa1b965f4ull);
  EXPECT_EQ(candidateSeed(0, 2), 0x06c45d188009454full);
  // Started one step on, the stream is the same shifted by one.
  EXPECT_EQ(candidateSeed(0x9e3779b97f4a7c15ull, 0), candidateSeed(0, 1));
  EXPECT_EQ(candidateSeed(0 - 0x9e3779b97f4a7c15ull, 1), candidateSeed(0, 0));  // the state wraps at 2^64
}

// An operator who tries the next base seed wants another universe, not the
// same candidates again.
TEST(CandidateSeed, NearbyBasesShareNoCandidate) {
  constexpr int kTries = 100000;
  std::vector<std::uint64_t> first;
  for (int i = 0; i < kTries; ++i) first.push_back(candidateSeed(1, i));
  std::sort(first.begin(), first.end());
  for (const std::uint64_t other : {std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{42}, UINT64_MAX}) {
    int shared = 0;
    for (int i = 0; i < kTries; ++i) shared += std::binary_search(first.begin(), first.end(), candidateSeed(other, i));
    EXPECT_EQ(shared, 0) << "base " << other;
  }
}

// A candidate only replaces the one held when it is strictly better: an
// equal score keeps the earlier candidate, whatever the metric.
TEST(BetterScore, IsStrictForEveryMetric) {
  const struct {
    SearchMetric metric;
    double better;
    double worse;
  } cases[] = {
      {SearchMetric::kMeanDistance, 9.5, 9.25}, {SearchMetric::kFarthest, 21, 20},   {SearchMetric::kDeadEnds, 3, 4},
      {SearchMetric::kChokePoints, 2003, 2004}, {SearchMetric::kAchieved, 249, 247},
  };
  for (const auto& c : cases) {
    const char* name = searchMetricName(c.metric);
    EXPECT_TRUE(betterScore(c.metric, c.better, c.worse, 250)) << name;
    EXPECT_FALSE(betterScore(c.metric, c.worse, c.better, 250)) << name;
    EXPECT_FALSE(betterScore(c.metric, c.better, c.better, 250)) << name;
    EXPECT_FALSE(betterScore(c.metric, c.worse, c.worse, 250)) << name;
  }
  // Achieved factors as far above as below the asked one tie too.
  EXPECT_FALSE(betterScore(SearchMetric::kAchieved, 252, 248, 250));
  EXPECT_FALSE(betterScore(SearchMetric::kAchieved, 248, 252, 250));
}

struct MetricCase {
  SearchMetric metric;
  int factor;
};

class SearchChoiceTest : public ::testing::TestWithParam<MetricCase> {};

// Every candidate laid out on its own, then the search with 1, 2 and 8 jobs:
// each must choose the earliest candidate with the best figure and report
// the same spread.
TEST_P(SearchChoiceTest, ChoosesTheEarliestBestCandidateForAnyNumberOfJobs) {
  const MetricCase c = GetParam();
  const int tries = 40;
  SearchSettings settings = settingsFor(c.metric, kThreeGiveUpsBase, tries, c.factor);

  auto work = std::make_unique<UniverseModel>();
  std::vector<std::optional<double>> scores(tries);
  for (int i = 0; i < tries; ++i) scores[i] = scoreCandidate(*work, settings, candidateSeed(settings.baseSeed, i));
  // "Better" spelled out per metric, apart from the program's comparison.
  const auto key = [&](double score) {
    switch (c.metric) {
      case SearchMetric::kMeanDistance:
      case SearchMetric::kFarthest:
        return -score;
      case SearchMetric::kDeadEnds:
      case SearchMetric::kChokePoints:
        return score;
      case SearchMetric::kAchieved:
        break;
    }
    return std::fabs(score - c.factor);
  };
  if (c.metric == SearchMetric::kChokePoints) {
    // The score is the count of choke points, then the largest cut.
    for (int i = 0; i < tries; ++i) {
      if (!scores[i]) continue;
      scoreCandidate(*work, settings, candidateSeed(settings.baseSeed, i));
      const ChokePoints points = findChokePoints(warpTableOf(*work));
      EXPECT_EQ(*scores[i], points.count() * 1000.0 + points.largestCut) << "candidate " << i;
    }
  }
  int expected = -1;
  int gaveUp = 0;
  std::vector<double> held;
  for (int i = 0; i < tries; ++i) {
    if (!scores[i]) {
      ++gaveUp;
      continue;
    }
    held.push_back(*scores[i]);
    if (expected < 0 || key(*scores[i]) < key(*scores[expected])) expected = i;
  }
  ASSERT_GE(expected, 0);
  std::sort(held.begin(), held.end());
  const std::size_t n = held.size();
  const double median = n % 2 == 1 ? held[n / 2] : (held[n / 2 - 1] + held[n / 2]) / 2;

  for (const int jobs : {1, 2, 8}) {
    settings.jobs = jobs;
    const SearchOutcome outcome = searchUniverses(settings);
    EXPECT_EQ(outcome.chosenIndex, expected) << jobs << " jobs";
    EXPECT_EQ(outcome.chosenSeed, candidateSeed(kThreeGiveUpsBase, expected));
    ASSERT_TRUE(outcome.score.has_value());
    EXPECT_EQ(*outcome.score, *scores[expected]);
    EXPECT_EQ(outcome.gaveUp, gaveUp);
    EXPECT_EQ(outcome.lowest, held.front());
    EXPECT_EQ(outcome.highest, held.back());
    EXPECT_EQ(outcome.median, median);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Metrics, SearchChoiceTest,
    ::testing::Values(MetricCase{SearchMetric::kMeanDistance, 1800}, MetricCase{SearchMetric::kFarthest, 1800},
                      MetricCase{SearchMetric::kDeadEnds, 1800}, MetricCase{SearchMetric::kDeadEnds, 5},
                      MetricCase{SearchMetric::kAchieved, 1800}, MetricCase{SearchMetric::kChokePoints, 300}),
    [](const ::testing::TestParamInfo<MetricCase>& param) {
      std::string name = searchMetricName(param.param.metric);
      std::erase(name, '-');
      return name + "factor" + std::to_string(param.param.factor);
    });

TEST(SearchUniverses, ReportsProgressEndingWithEveryCandidateDone) {
  SearchSettings settings = settingsFor(SearchMetric::kFarthest, 3, 64, 250);
  settings.jobs = 2;
  std::vector<SearchProgress> seen;
  const SearchOutcome outcome = searchUniverses(settings, [&](const SearchProgress& p) { seen.push_back(p); });
  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].done, seen[i].done);
  EXPECT_EQ(seen.back().done, 64);
  EXPECT_EQ(seen.back().total, 64);
  ASSERT_TRUE(seen.back().best.has_value());
  EXPECT_EQ(*seen.back().best, *outcome.score);
  EXPECT_NE(searchProgressBar(settings, seen.back())
                .find("64/64 candidates, best " + formatScore(settings.metric, *outcome.score)),
            std::string::npos);
}

TEST(SearchProgressLine, FitsTheScreenShortOfItsLastColumn) {
  const SearchSettings settings = settingsFor(SearchMetric::kFarthest, 3, 200, 250);
  const SearchProgress progress{50, 200, 12.5, 75};
  const std::string whole = searchProgressBar(settings, progress);
  ASSERT_GT(whole.size(), 60u);
  const std::string withoutBar = whole.substr(whole.find("] ") + 2);
  struct Case {
    int columns;
    std::string line;
  };
  const std::vector<Case> cases = {
      {0, whole},  // width unknown
      {static_cast<int>(whole.size()) + 1, whole},
      {static_cast<int>(whole.size()), withoutBar},
      {static_cast<int>(withoutBar.size()) + 1, withoutBar},
      {30, withoutBar.substr(0, 29)},
      {20, withoutBar.substr(0, 19)},
      {19, "25%"},
      {3, "25"},
      {1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(searchProgressLine(settings, progress, c.columns), c.line) << c.columns;
}

TEST(SearchUniverses, EveryCandidateGivingUpChoosesNone) {
  SearchSettings settings = settingsFor(SearchMetric::kMeanDistance, kThreeGiveUpsBase, 3, 1800);
  settings.jobs = 3;
  const SearchOutcome outcome = searchUniverses(settings);
  EXPECT_FALSE(outcome.score.has_value());
  EXPECT_EQ(outcome.gaveUp, 3);
  EXPECT_EQ(outcome.chosenIndex, 0);
  EXPECT_NE(searchSummaryLine(settings, outcome).find("continuity gave up on every one"), std::string::npos);
}

// The progress callback allocates, so it may throw; the search must stop
// and join its threads and hand the exception on, not end the program.
TEST(SearchUniverses, ACallbackThatThrowsStopsTheWorkersAndPassesTheErrorOn) {
  SearchSettings settings = settingsFor(SearchMetric::kFarthest, 3, kMaxTries, 1800);
  settings.jobs = 4;
  int calls = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(searchUniverses(settings,
                               [&](const SearchProgress& p) {
                                 ++calls;
                                 if (p.done < p.total) throw std::bad_alloc();
                               }),
               std::bad_alloc);
  EXPECT_EQ(calls, 1);
  // A million candidates take minutes: the workers stopped at their next chunk.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// --- The real binary. ---

std::string reportField(const std::string& report, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(report, match, std::regex("\"" + name + "\": \"?([0-9.]+)"))) return "";
  return match[1];
}

std::vector<std::string> runArguments(std::vector<std::string> extra) {
  std::vector<std::string> arguments = {"--coordinates=after"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

TEST(SearchRun, TheChosenSeedAloneMakesTheSameUniverse) {
  ScratchDirectory searched;
  writeFileBytes(searched.file("obdata.dat"), sampleUniverse());
  const ProcessResult search = runQuorvexBinary(
      searched.path(), "", runArguments({"-c", "600", "--seed=77", "--tries=12", "--jobs=3", "--report=r.json"}));
  ASSERT_EQ(search.exitStatus, 0) << search.output;
  const std::string report = readFileBytes(searched.file("r.json"));
  const std::string chosen = reportField(report, "chosenSeed");
  ASSERT_FALSE(chosen.empty()) << report;
  EXPECT_EQ(reportField(report, "seed"), chosen);
  EXPECT_EQ(reportField(report, "baseSeed"), "77");
  EXPECT_EQ(reportField(report, "tries"), "12");

  ScratchDirectory alone;
  writeFileBytes(alone.file("obdata.dat"), sampleUniverse());
  const ProcessResult single = runQuorvexBinary(alone.path(), "", runArguments({"-c", "600", "--seed=" + chosen}));
  ASSERT_EQ(single.exitStatus, 0) << single.output;
  EXPECT_TRUE(readFileBytes(alone.file("obdata.dat")) == readFileBytes(searched.file("obdata.dat")));
  EXPECT_TRUE(readFileBytes(alone.file("UNIVERSE.MAP")) == readFileBytes(searched.file("UNIVERSE.MAP")));
  // The console is the usual run's, with the search line and a blank line
  // after the dialogue.
  const std::string line = "Searched 12 universes from seed 77 for mean-distance: seed " + chosen + " scores ";
  const std::size_t at = search.output.find(line);
  ASSERT_NE(at, std::string::npos) << search.output;
  const std::size_t end = search.output.find("\r\n\r\n", at);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(search.output.substr(0, at) + search.output.substr(end + 4), single.output);
}

// Two signals back to back while the search's threads run: one handler runs,
// once, on the main thread (a second one on a worker thread would print a
// second message and race for the terminal). The pseudo-terminal case is in
// terminal_test; this one also runs in the ThreadSanitizer build.
TEST(SearchRun, TwoSignalsWhileSearchingEndTheRunOnce) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  const std::pair<int, int> pairs[] = {{SIGINT, SIGTERM}, {SIGTERM, SIGHUP}, {SIGINT, SIGINT}};
  for (const auto& [first, second] : pairs) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("signals " + std::to_string(first) + " and " + std::to_string(second));
      const StartedProcess process =
          startQuorvexBinary(dir.path(), "", runArguments({"-c", "1800", "--tries=1000000", "--jobs=3"}));
      std::string before;
      ASSERT_TRUE(readOutputUntil(process, "Add coordinates to nebula names? ", before, defaultProcessDeadline()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the workers are at it
      ::kill(process.pid, first);
      ::kill(process.pid, second);
      const ProcessResult result = finishProcess(process);
      const std::string output = before + result.output;
      ASSERT_TRUE(result.exitStatus == 128 + first || result.exitStatus == 128 + second) << output;
      int messages = 0;
      for (std::size_t at = 0; (at = output.find(": nothing was written.", at)) != std::string::npos; ++at) ++messages;
      EXPECT_EQ(messages, 1) << output;
      EXPECT_EQ(output.find("ThreadSanitizer"), std::string::npos) << output;
    }
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"obdata.dat"});
}

TEST(SearchRun, SkipsCandidatesWhoseContinuityGivesUp) {
  ScratchDirectory dir;
  writeFileBytes(dir.file("obdata.dat"), sampleUniverse());
  const ProcessResult run =
      runQuorvexBinary(dir.path(), "", runArguments({"-c", "1800", "--seed=236949", "--tries=4", "--report=r.json"}));
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("; 3 gave up)"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Error encountered"), std::string::npos);
  const std::string report = readFileBytes(dir.file("r.json"));
  EXPECT_EQ(reportField(report, "chosenSeed"), std::to_string(candidateSeed(kThreeGiveUpsBase, 3)));
  EXPECT_EQ(reportField(report, "gaveUp"), "3");
}

TEST(SearchRun, EndsWithTheMapErrorOnlyWhenEveryCandidateGaveUp) {
  ScratchDirectory dir;
  const std::string original = sampleUniverse();
  writeFileBytes(dir.file("obdata.dat"), original);
  const ProcessResult run = runQuorvexBinary(
      dir.path(), "", runArguments({"-c", "1800", "--seed=236949", "--tries=3", "--jobs=2", "--report=r.json"}));
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("continuity gave up on every one"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Error encountered in map.  Please re-run Quorvex program."), std::string::npos);
  EXPECT_TRUE(readFileBytes(dir.file("obdata.dat")) == original);
  EXPECT_FALSE(fileExists(dir.file("UNIVERSE.MAP")));
  EXPECT_FALSE(fileExists(dir.file("r.json")));
}

}  // namespace
}  // namespace quorvex::testing
