#pragma once
// What a search over candidate universes prefers: one figure of the warp
// check per candidate, and which way that figure is better.

#include <optional>
#include <string>
#include <string_view>

#include "analysis/universe_check.h"
#include "universe/continuity_run.h"

namespace quorvex {

enum class SearchMetric {
  kMeanDistance,  // mean distance from sector 1, larger is better
  kFarthest,      // warps to the farthest sector, larger is better
  kDeadEnds,      // sectors with one warp, fewer is better
  kAchieved,      // achieved complexity factor, closest to the asked one
  kChokePoints,   // choke points from sector 1, fewer, then a smaller largest cut, is better
};

// Each metric's name, as --prefer takes it and the report and summary say it.
struct SearchMetricName {
  const char* name;
  SearchMetric value;
};
inline constexpr SearchMetricName kSearchMetricNames[] = {
    {"mean-distance", SearchMetric::kMeanDistance}, {"farthest", SearchMetric::kFarthest},
    {"dead-ends", SearchMetric::kDeadEnds},         {"achieved", SearchMetric::kAchieved},
    {"choke-points", SearchMetric::kChokePoints},
};

// The choke-points score: the count times this, plus the largest cut.
inline constexpr double kChokeCountWeight = 1000;

// The metric of that name in kSearchMetricNames; nothing otherwise.
std::optional<SearchMetric> parseSearchMetric(std::string_view name);
const char* searchMetricName(SearchMetric metric);

// The candidate's score as it is reported: the metric's figure itself.
double metricScore(SearchMetric metric, const UniverseCheck& check, int achievedFactor);

// The same score of a laid-out candidate, working out only what the metric
// needs (no check of one-way warps, no faults; distances only for the two
// metrics of distance), straight from the model's cells.
// `known`, when given, holds the distances from sector 1 of this very maze
// (as continuity assurance's first search found them), so that the two
// metrics of distance need no search of their own.
// REQUIRES: every sector stands in its cell (after the layout).
double candidateScore(SearchMetric metric, const UniverseModel& model, int achievedFactor,
                      const SectorOneDistances* known = nullptr);

// True when `score` is strictly better than `other`; equal scores are not,
// so that a scan in candidate order keeps the earliest of a tie.
bool betterScore(SearchMetric metric, double score, double other, int askedFactor);

// The score as shown: two decimals for the mean distance, "12 (largest cut
// 40)" for the choke points, whole otherwise.
std::string formatScore(SearchMetric metric, double score);

}  // namespace quorvex
