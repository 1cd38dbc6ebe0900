/*
 * Reduces a finished universe check to one number per candidate and decides which of two such
 * numbers is better. A name is parsed to a metric, metricScore picks or combines the check's
 * figures, betterScore compares in the metric's own direction, and formatScore prints the result.
 * A score has meaning only beside the metric that made it, so the same metric must go to each of
 * these calls.
 */
#include "output/search_metric.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace quorvex {

// The match is exact, case included, and the spellings must stay those of searchMetricName.
std::optional<SearchMetric> parseSearchMetric(std::string_view name) {
  if (name == "mean-distance") return SearchMetric::kMeanDistance;
  if (name == "farthest") return SearchMetric::kFarthest;
  if (name == "dead-ends") return SearchMetric::kDeadEnds;
  if (name == "achieved") return SearchMetric::kAchieved;
  if (name == "choke-points") return SearchMetric::kChokePoints;
  return std::nullopt;
}

const char* searchMetricName(SearchMetric metric) {
  switch (metric) {
    case SearchMetric::kMeanDistance:
      return "mean-distance";
    case SearchMetric::kFarthest:
      return "farthest";
    case SearchMetric::kDeadEnds:
      return "dead-ends";
    case SearchMetric::kChokePoints:
      return "choke-points";
    case SearchMetric::kAchieved:
      break;
  }
  return "achieved";
}

double metricScore(SearchMetric metric, const UniverseCheck& check, int achievedFactor) {
  switch (metric) {
    case SearchMetric::kMeanDistance:
      return check.meanDistance;
    case SearchMetric::kFarthest:
      return check.farthestDistance;
    case SearchMetric::kDeadEnds:
      return check.deadEnds;
    case SearchMetric::kChokePoints:
      // A cut is at most 999 sectors, so the count decides first.
      return (check.chokeSectors + check.chokeWarps) * kChokeCountWeight + check.largestCut;
    case SearchMetric::kAchieved:
      break;
  }
  return achievedFactor;
}

// The comparison is strict, so a tie is not better. For kAchieved the nearer to the factor asked
// wins: with 10 asked, 12 beats 7, since 2 < 3.
bool betterScore(SearchMetric metric, double score, double other, int askedFactor) {
  switch (metric) {
    case SearchMetric::kMeanDistance:
    case SearchMetric::kFarthest:
      return score > other;
    case SearchMetric::kDeadEnds:
    case SearchMetric::kChokePoints:
      return score < other;
    case SearchMetric::kAchieved:
      break;
  }
  return std::fabs(score - askedFactor) < std::fabs(other - askedFactor);
}

std::string formatScore(SearchMetric metric, double score) {
  char text[64];
  if (metric == SearchMetric::kChokePoints) {
    // Undoes the packing of metricScore; this works while the largest cut is below the weight.
    const double count = std::floor(score / kChokeCountWeight);
    std::snprintf(text, sizeof text, "%.0f (largest cut %g)", count, score - count * kChokeCountWeight);
    return text;
  }
  std::snprintf(text, sizeof text, metric == SearchMetric::kMeanDistance ? "%.2f" : "%.0f", score);
  return text;
}

}  // namespace quorvex
