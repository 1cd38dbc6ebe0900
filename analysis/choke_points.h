#pragma once
// The choke points of the warp graph seen from sector 1: the sectors and the
// warps whose loss cuts some sectors off from sector 1, each with how many
// it cuts off. A warp here is the link between two sectors, both its
// directions lost together.

#include <vector>

#include "analysis/universe_check.h"

namespace quorvex {

struct ChokeSector {
  int sector = 0;
  int cut = 0;  // sectors reachable from sector 1 only through this one
};

struct ChokeWarp {
  int low = 0;  // the link's two sectors, low < high
  int high = 0;
  int cut = 0;  // sectors reachable from sector 1 only along this link
};

struct ChokePoints {
  std::vector<ChokeSector> sectors;  // by sector number
  std::vector<ChokeWarp> warps;      // by low, then high
  int largestCut = 0;                // the most any one of them cuts off; 0 when none

  int count() const { return static_cast<int>(sectors.size() + warps.size()); }
};

// The choke points of `warps`, following each warp the way it leads. Sector
// 1 itself is none; sectors already unreachable from it are cut off by
// nothing. Slots that name no other sector 1..1000 are left out.
ChokePoints findChokePoints(const SectorWarpTable& warps);

}  // namespace quorvex
