#include "analysis/warp_route.h"

#include <algorithm>
#include <array>

namespace quorvex {

std::optional<std::vector<int>> shortestRoute(const SectorWarpTable& warps, int from, int to) {
  std::array<int, kSectorCount + 1> cameFrom{};  // 0: not reached yet
  std::vector<int> queue{from};
  cameFrom[static_cast<std::size_t>(from)] = from;
  for (std::size_t head = 0; head < queue.size() && cameFrom[static_cast<std::size_t>(to)] == 0; ++head) {
    const int s = queue[head];
    for (Direction d = 1; d <= 6; ++d) {
      const int t = warps[static_cast<std::size_t>(s)][d];
      if (!isSectorNumber(t) || cameFrom[static_cast<std::size_t>(t)] != 0) continue;
      cameFrom[static_cast<std::size_t>(t)] = s;
      queue.push_back(t);
    }
  }
  if (cameFrom[static_cast<std::size_t>(to)] == 0) return std::nullopt;
  std::vector<int> route{to};
  while (route.back() != from) route.push_back(cameFrom[static_cast<std::size_t>(route.back())]);
  std::reverse(route.begin(), route.end());
  return route;
}

std::string routeJson(int from, int to, const std::optional<std::vector<int>>& route) {
  std::string json = "{\n  \"schemaVersion\": " + std::to_string(kRouteSchemaVersion) +
                     ",\n  \"from\": " + std::to_string(from) + ",\n  \"to\": " + std::to_string(to) + ",\n";
  if (!route) return json + "  \"route\": null,\n  \"warps\": null\n}\n";
  json += "  \"route\": [";
  for (std::size_t i = 0; i < route->size(); ++i) json += (i == 0 ? "" : ", ") + std::to_string((*route)[i]);
  return json + "],\n  \"warps\": " + std::to_string(route->empty() ? 0 : route->size() - 1) + "\n}\n";
}

std::string formatRoute(const std::vector<int>& route) {
  std::string text;
  for (std::size_t i = 0; i < route.size(); ++i) text += (i == 0 ? "" : " > ") + std::to_string(route[i]);
  const std::size_t hops = route.empty() ? 0 : route.size() - 1;
  return text + ": " + std::to_string(hops) + (hops == 1 ? " warp\n" : " warps\n");
}

}  // namespace quorvex
