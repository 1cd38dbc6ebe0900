#include "analysis/search_metric.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quorvex {

std::optional<SearchMetric> parseSearchMetric(std::string_view name) {
  for (const SearchMetricName& entry : kSearchMetricNames) {
    if (name == entry.name) return entry.value;
  }
  return std::nullopt;
}

const char* searchMetricName(SearchMetric metric) {
  for (const SearchMetricName& entry : kSearchMetricNames) {
    if (metric == entry.value) return entry.name;
  }
  return "";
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

namespace {

// Sectors with exactly one warp.
int deadEndsOf(const UniverseModel& model) {
  int deadEnds = 0;
  for (const GridCell& cell : model.grid.cells) {
    int count = 0;
    for (Direction d = 1; d <= 6; ++d) count += cell.warp[d] != 0 ? 1 : 0;
    deadEnds += count == 1 ? 1 : 0;
  }
  return deadEnds;
}

// Distances in warps from sector 1, each warp followed the way it leads.
SectorOneDistances distancesOf(const UniverseModel& model) {
  std::array<std::int16_t, kSectorCount + 1> distance{};
  distance.fill(-1);
  distance[0] = 0;  // "no warp" looks like a sector already reached
  std::array<std::int16_t, kSectorCount + 1> queue{};
  std::size_t tail = 0;
  queue[tail++] = 1;
  distance[1] = 0;
  SectorOneDistances figures;
  for (std::size_t head = 0; head < tail; ++head) {
    const int s = queue[head];
    const auto next = static_cast<std::int16_t>(distance[static_cast<std::size_t>(s)] + 1);
    const GridCell& cell = model.cellOf(s);
    // Without branches: whether a neighbour is new cannot be guessed. A
    // sector is queued at the tail either way and kept only when new.
    for (Direction d = 1; d <= 6; ++d) {
      const auto t = static_cast<std::size_t>(static_cast<std::uint16_t>(cell.warp[d]));
      const bool isNew = distance[t] < 0;
      queue[tail] = static_cast<std::int16_t>(t);
      tail += isNew ? 1 : 0;
      distance[t] = isNew ? next : distance[t];
      figures.total += isNew ? next : 0;
    }
  }
  // The queue holds the sectors in order of distance.
  figures.farthest = distance[static_cast<std::size_t>(queue[tail - 1])];
  figures.reached = static_cast<int>(tail);
  return figures;
}

// The mean distance over the sectors reached other than sector 1, as the
// check computes it.
double meanDistanceOf(const SectorOneDistances& figures) {
  const long others = figures.reached - 1;
  return others > 0 ? static_cast<double>(figures.total) / static_cast<double>(others) : 0.0;
}

}  // namespace

double candidateScore(SearchMetric metric, const UniverseModel& model, int achievedFactor,
                      const SectorOneDistances* known) {
  switch (metric) {
    case SearchMetric::kMeanDistance:
      return meanDistanceOf(known != nullptr ? *known : distancesOf(model));
    case SearchMetric::kFarthest:
      return (known != nullptr ? *known : distancesOf(model)).farthest;
    case SearchMetric::kDeadEnds:
      return deadEndsOf(model);
    case SearchMetric::kChokePoints:
      return metricScore(metric, checkWarps(warpTableOf(model), true), achievedFactor);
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
    const double count = std::floor(score / kChokeCountWeight);
    std::snprintf(text, sizeof text, "%.0f (largest cut %g)", count, score - count * kChokeCountWeight);
    return text;
  }
  std::snprintf(text, sizeof text, metric == SearchMetric::kMeanDistance ? "%.2f" : "%.0f", score);
  return text;
}

}  // namespace quorvex
