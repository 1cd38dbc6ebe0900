#pragma once
// The shortest way between two sectors along the warps, and how a route is
// written: "1 > 7 > 12: 2 warps".

#include <optional>
#include <string>
#include <vector>

#include "analysis/universe_check.h"

namespace quorvex {

// The sectors of a route from `from` to `to` with the fewest warps, both
// ends included, each warp taken the way it leads; nothing when there is
// none. Of equal routes, the one a breadth-first walk trying directions 1..6
// in turn finds first.
// REQUIRES: from and to are sector numbers.
std::optional<std::vector<int>> shortestRoute(const SectorWarpTable& warps, int from, int to);

// "1 > 7 > 12: 2 warps" and a line end; "1 warp" for one, "5: 0 warps" for a
// route that stays.
std::string formatRoute(const std::vector<int>& route);

// The route document's "schemaVersion" (docs/schemas/route.schema.json).
inline constexpr int kRouteSchemaVersion = 1;

// The route as a JSON document for --route with --export:
// {"schemaVersion": 1, "from": 1, "to": 12, "route": [1, 7, 12], "warps": 2},
// with null for "route" and "warps" when there is none; two-space indented,
// ending in a line end.
std::string routeJson(int from, int to, const std::optional<std::vector<int>>& route);

}  // namespace quorvex
