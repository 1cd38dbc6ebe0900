#include "output/search_metric.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace quorvex {

std::optional<SearchMetric> parseSearchMetric(std::string_view name) {
  if (name == "mean-distance") return SearchMetric::kMeanDistance;
  if (name == "farthest") return SearchMetric::kFarthest;
  if (name == "dead-ends") return SearchMetric::kDeadEnds;
  if (name == "achieved") return SearchMetric::kAchieved;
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
    case SearchMetric::kAchieved:
      break;
  }
  return achievedFactor;
}

bool betterScore(SearchMetric metric, double score, double other, int askedFactor) {
  switch (metric) {
    case SearchMetric::kMeanDistance:
    case SearchMetric::kFarthest:
      return score > other;
    case SearchMetric::kDeadEnds:
      return score < other;
    case SearchMetric::kAchieved:
      break;
  }
  return std::fabs(score - askedFactor) < std::fabs(other - askedFactor);
}

std::string formatScore(SearchMetric metric, double score) {
  char text[32];
  std::snprintf(text, sizeof text, metric == SearchMetric::kMeanDistance ? "%.2f" : "%.0f", score);
  return text;
}

}  // namespace quorvex
