#include "output/choke_points.h"

#include <algorithm>
#include <map>
#include <utility>

namespace quorvex {
namespace {

// The warp graph with every link made a node of its own between its two
// sectors: a sector or a link whose loss cuts a sector off from sector 1 is
// then exactly one that dominates it (lies on every path to it), and one
// dominator tree answers for both.
struct SplitGraph {
  int nodes = 0;  // 0..kSectorCount-1 are sectors 1..1000, links follow
  std::vector<std::vector<int>> next;
  std::vector<std::pair<int, int>> links;  // link node - kSectorCount -> (low, high)
};

SplitGraph splitLinks(const SectorWarpTable& warps) {
  SplitGraph graph;
  std::map<std::pair<int, int>, int> linkNode;
  std::vector<std::pair<int, int>> arcs;  // sector node -> link node, link node -> sector node
  for (int s = 1; s <= kSectorCount; ++s) {
    for (Direction d = 1; d <= 6; ++d) {
      const int t = warps[static_cast<std::size_t>(s)][d];
      if (!isSectorNumber(t) || t == s) continue;
      const std::pair<int, int> key{std::min(s, t), std::max(s, t)};
      auto [it, added] = linkNode.try_emplace(key, kSectorCount + static_cast<int>(graph.links.size()));
      if (added) graph.links.push_back(key);
      arcs.emplace_back(s - 1, it->second);
      arcs.emplace_back(it->second, t - 1);
    }
  }
  graph.nodes = kSectorCount + static_cast<int>(graph.links.size());
  graph.next.resize(static_cast<std::size_t>(graph.nodes));
  for (const auto& [from, to] : arcs) graph.next[static_cast<std::size_t>(from)].push_back(to);
  return graph;
}

// The nodes reachable from `root` in reverse postorder of a depth-first walk.
std::vector<int> reversePostorder(const SplitGraph& graph, int root) {
  std::vector<int> order;
  std::vector<char> seen(static_cast<std::size_t>(graph.nodes), 0);
  std::vector<std::pair<int, std::size_t>> stack{{root, 0}};
  seen[static_cast<std::size_t>(root)] = 1;
  while (!stack.empty()) {
    auto& [node, edge] = stack.back();
    const auto& out = graph.next[static_cast<std::size_t>(node)];
    if (edge < out.size()) {
      const int t = out[edge++];
      if (seen[static_cast<std::size_t>(t)] == 0) {
        seen[static_cast<std::size_t>(t)] = 1;
        stack.emplace_back(t, 0);
      }
    } else {
      order.push_back(node);
      stack.pop_back();
    }
  }
  std::reverse(order.begin(), order.end());
  return order;
}

// The immediate dominator of every node reachable from order[0] (-1 for the
// others, the root its own), by the iterative method of Cooper, Harvey and
// Kennedy: fixed-point rounds over the reverse postorder.
std::vector<int> immediateDominators(const SplitGraph& graph, const std::vector<int>& order) {
  const auto n = static_cast<std::size_t>(graph.nodes);
  std::vector<int> rank(n, -1);
  for (std::size_t i = 0; i < order.size(); ++i) rank[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
  std::vector<std::vector<int>> previous(n);
  for (const int node : order) {
    for (const int t : graph.next[static_cast<std::size_t>(node)])
      previous[static_cast<std::size_t>(t)].push_back(node);
  }
  std::vector<int> idom(n, -1);
  idom[static_cast<std::size_t>(order[0])] = order[0];
  const auto meet = [&](int a, int b) {
    while (a != b) {
      while (rank[static_cast<std::size_t>(a)] > rank[static_cast<std::size_t>(b)])
        a = idom[static_cast<std::size_t>(a)];
      while (rank[static_cast<std::size_t>(b)] > rank[static_cast<std::size_t>(a)])
        b = idom[static_cast<std::size_t>(b)];
    }
    return a;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 1; i < order.size(); ++i) {
      const int node = order[i];
      int found = -1;
      for (const int p : previous[static_cast<std::size_t>(node)]) {
        if (idom[static_cast<std::size_t>(p)] < 0) continue;
        found = found < 0 ? p : meet(p, found);
      }
      if (found != idom[static_cast<std::size_t>(node)]) {
        idom[static_cast<std::size_t>(node)] = found;
        changed = true;
      }
    }
  }
  return idom;
}

}  // namespace

ChokePoints findChokePoints(const SectorWarpTable& warps) {
  const SplitGraph graph = splitLinks(warps);
  const std::vector<int> order = reversePostorder(graph, 0);
  const std::vector<int> idom = immediateDominators(graph, order);
  // Sectors under each node of the dominator tree, itself included: a node
  // comes after its dominator in reverse postorder, so one backward pass adds
  // every subtree up.
  std::vector<int> below(static_cast<std::size_t>(graph.nodes), 0);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const auto node = static_cast<std::size_t>(*it);
    if (node < static_cast<std::size_t>(kSectorCount)) ++below[node];
    if (*it != order[0]) below[static_cast<std::size_t>(idom[node])] += below[node];
  }
  ChokePoints points;
  for (int s = 2; s <= kSectorCount; ++s) {
    const int cut = below[static_cast<std::size_t>(s - 1)] - 1;
    if (cut > 0) points.sectors.push_back({s, cut});
  }
  for (std::size_t i = 0; i < graph.links.size(); ++i) {
    const int cut = below[static_cast<std::size_t>(kSectorCount) + i];
    if (cut > 0) points.warps.push_back({graph.links[i].first, graph.links[i].second, cut});
  }
  std::sort(points.warps.begin(), points.warps.end(),
            [](const ChokeWarp& a, const ChokeWarp& b) { return std::pair(a.low, a.high) < std::pair(b.low, b.high); });
  for (const ChokeSector& c : points.sectors) points.largestCut = std::max(points.largestCut, c.cut);
  for (const ChokeWarp& c : points.warps) points.largestCut = std::max(points.largestCut, c.cut);
  return points;
}

}  // namespace quorvex
