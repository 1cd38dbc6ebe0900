// The search's lean scores: for every metric, the figure a candidate gets
// from candidateScore is the one the whole check gives, over hundreds of
// laid-out universes of every factor range (ties and all: the chosen seed
// depends on the exact double).

#include "analysis/search_metric.h"

#include <gtest/gtest.h>

#include <memory>

#include "analysis/universe_check.h"
#include "app/universe_search.h"

namespace quorvex::testing {
namespace {

TEST(CandidateScore, EqualsTheWholeChecksFigureForEveryMetric) {
  const SearchMetric metrics[] = {SearchMetric::kMeanDistance, SearchMetric::kFarthest, SearchMetric::kDeadEnds,
                                  SearchMetric::kAchieved, SearchMetric::kChokePoints};
  const int factors[] = {5, 17, 250, 900, 1234, 1800};
  auto model = std::make_unique<UniverseModel>();
  int laidOut = 0;
  for (int i = 0; i < 360; ++i) {
    SearchSettings settings;
    settings.factor = factors[i % 6];
    settings.header = i % 2 == 0 ? SpecialSectorHeader{500, 600, 700, 800} : SpecialSectorHeader{1, 1000, 250, 750};
    settings.metric = SearchMetric::kAchieved;
    if (!scoreCandidate(*model, settings, candidateSeed(99, i))) continue;  // continuity gave up
    ++laidOut;
    const int achieved = achievedFactorOf(model->state.complexityBudget);
    const UniverseCheck check = checkWarps(warpTableOf(*model), true);
    for (const SearchMetric metric : metrics) {
      EXPECT_EQ(candidateScore(metric, *model, achieved), metricScore(metric, check, achieved))
          << searchMetricName(metric) << ", candidate " << i << ", factor " << settings.factor;
    }
  }
  EXPECT_GT(laidOut, 250);
}

}  // namespace
}  // namespace quorvex::testing
