#include "analysis/choke_points.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvex {
namespace {

// The warp graph with every link made a node of its own between its two
// sectors: a sector or a link whose loss cuts a sector off from sector 1 is
// then exactly one that dominates it (lies on every path to it), and one
// dominator tree answers for both. Arcs are kept in flat arrays (the search
// scores thousands of candidates with this).
struct SplitGraph {
  int nodes = 0;               // 0..kSectorCount-1 are sectors 1..1000, links follow
  std::vector<int> firstNext;  // the arcs out of node n: next[firstNext[n] .. firstNext[n + 1])
  std::vector<int> next;
  std::vector<int> firstPrevious;  // likewise the arcs into node n
  std::vector<int> previous;
  std::vector<std::pair<int, int>> links;  // link node - kSectorCount -> (low, high), in that order
};

struct Warp {
  int low;
  int high;
  int from;  // the sector the warp leaves, low or high
};

// Arcs as (from, to) into flat per-node arrays.
void gather(int nodes, const std::vector<std::pair<int, int>>& arcs, bool reversed, std::vector<int>& first,
            std::vector<int>& out) {
  first.assign(static_cast<std::size_t>(nodes) + 1, 0);
  for (const auto& [a, b] : arcs) ++first[static_cast<std::size_t>(reversed ? b : a) + 1];
  for (std::size_t n = 0; n < static_cast<std::size_t>(nodes); ++n) first[n + 1] += first[n];
  out.resize(arcs.size());
  std::vector<int> fill(first.begin(), first.end() - 1);
  for (const auto& [a, b] : arcs)
    out[static_cast<std::size_t>(fill[static_cast<std::size_t>(reversed ? b : a)]++)] = reversed ? a : b;
}

SplitGraph splitLinks(const SectorWarpTable& warps) {
  std::vector<Warp> all;
  all.reserve(std::size_t{6} * kSectorCount);
  for (int s = 1; s <= kSectorCount; ++s) {
    for (Direction d = 1; d <= 6; ++d) {
      const int t = warps[static_cast<std::size_t>(s)][d];
      if (isSectorNumber(t) && t != s) all.push_back({std::min(s, t), std::max(s, t), s});
    }
  }
  std::sort(all.begin(), all.end(),
            [](const Warp& a, const Warp& b) { return std::pair(a.low, a.high) < std::pair(b.low, b.high); });
  SplitGraph graph;
  std::vector<std::pair<int, int>> arcs;  // sector node -> link node, link node -> sector node
  arcs.reserve(2 * all.size());
  for (const Warp& w : all) {
    if (graph.links.empty() || graph.links.back() != std::pair(w.low, w.high)) graph.links.emplace_back(w.low, w.high);
    const int link = kSectorCount + static_cast<int>(graph.links.size()) - 1;
    arcs.emplace_back(w.from - 1, link);
    arcs.emplace_back(link, (w.from == w.low ? w.high : w.low) - 1);
  }
  graph.nodes = kSectorCount + static_cast<int>(graph.links.size());
  gather(graph.nodes, arcs, false, graph.firstNext, graph.next);
  gather(graph.nodes, arcs, true, graph.firstPrevious, graph.previous);
  return graph;
}

// The nodes reachable from `root` in reverse postorder of a depth-first walk.
std::vector<int> reversePostorder(const SplitGraph& graph, int root) {
  std::vector<int> order;
  order.reserve(static_cast<std::size_t>(graph.nodes));
  std::vector<char> seen(static_cast<std::size_t>(graph.nodes), 0);
  std::vector<std::pair<int, int>> stack{{root, graph.firstNext[static_cast<std::size_t>(root)]}};
  seen[static_cast<std::size_t>(root)] = 1;
  while (!stack.empty()) {
    auto& [node, arc] = stack.back();
    if (arc < graph.firstNext[static_cast<std::size_t>(node) + 1]) {
      const int t = graph.next[static_cast<std::size_t>(arc++)];
      if (seen[static_cast<std::size_t>(t)] == 0) {
        seen[static_cast<std::size_t>(t)] = 1;
        stack.emplace_back(t, graph.firstNext[static_cast<std::size_t>(t)]);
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
      const auto node = static_cast<std::size_t>(order[i]);
      int found = -1;
      for (int arc = graph.firstPrevious[node]; arc < graph.firstPrevious[node + 1]; ++arc) {
        const int p = graph.previous[static_cast<std::size_t>(arc)];
        if (idom[static_cast<std::size_t>(p)] < 0) continue;
        found = found < 0 ? p : meet(p, found);
      }
      if (found != idom[node]) {
        idom[node] = found;
        changed = true;
      }
    }
  }
  return idom;
}

// True when every warp has its way back, as in every universe the program
// lays out: the graph is then undirected.
bool everyWarpTwoWay(const SectorWarpTable& warps) {
  for (int s = 1; s <= kSectorCount; ++s) {
    for (Direction d = 1; d <= 6; ++d) {
      const int t = warps[static_cast<std::size_t>(s)][d];
      if (!isSectorNumber(t) || t == s) continue;
      const WarpBlock& back = warps[static_cast<std::size_t>(t)];
      if (std::find(back.begin() + 1, back.end(), s) == back.end()) return false;
    }
  }
  return true;
}

void finish(ChokePoints& points) {
  for (const ChokeSector& c : points.sectors) points.largestCut = std::max(points.largestCut, c.cut);
  for (const ChokeWarp& c : points.warps) points.largestCut = std::max(points.largestCut, c.cut);
}

// The choke points of an undirected warp graph in one depth-first walk from
// sector 1 (Hopcroft and Tarjan): below a tree link u - v, the subtree of v
// is cut off by losing u when nothing in it reaches above u, and by losing
// the link when nothing in it reaches u or above.
ChokePoints undirectedChokePoints(const SectorWarpTable& warps) {
  std::array<int, kSectorCount + 1> order{};  // 0: not visited yet
  std::array<int, kSectorCount + 1> low{};
  std::array<int, kSectorCount + 1> size{};
  std::array<int, kSectorCount + 1> parent{};
  std::array<int, kSectorCount + 1> cut{};
  std::vector<ChokeWarp> bridges;
  struct Frame {
    int sector;
    Direction next;
  };
  std::vector<Frame> stack{{1, 1}};
  int visited = 1;
  order[1] = low[1] = 1;
  size[1] = 1;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const auto u = static_cast<std::size_t>(top.sector);
    if (top.next <= 6) {
      const int v = warps[u][top.next++];
      if (!isSectorNumber(v) || v == top.sector || v == parent[u]) continue;
      const auto w = static_cast<std::size_t>(v);
      if (order[w] == 0) {
        order[w] = low[w] = ++visited;
        size[w] = 1;
        parent[w] = top.sector;
        stack.push_back({v, 1});
      } else {
        low[u] = std::min(low[u], order[w]);
      }
      continue;
    }
    stack.pop_back();  // `top` is gone; u stays
    if (stack.empty()) break;
    const auto p = static_cast<std::size_t>(parent[u]);
    low[p] = std::min(low[p], low[u]);
    size[p] += size[u];
    if (low[u] >= order[p] && p != 1) cut[p] += size[u];
    if (low[u] > order[p]) {
      const int child = static_cast<int>(u);
      bridges.push_back({std::min(child, parent[u]), std::max(child, parent[u]), size[u]});
    }
  }
  ChokePoints points;
  for (int s = 2; s <= kSectorCount; ++s) {
    if (cut[static_cast<std::size_t>(s)] > 0) points.sectors.push_back({s, cut[static_cast<std::size_t>(s)]});
  }
  std::sort(bridges.begin(), bridges.end(),
            [](const ChokeWarp& a, const ChokeWarp& b) { return std::pair(a.low, a.high) < std::pair(b.low, b.high); });
  points.warps = std::move(bridges);
  finish(points);
  return points;
}

// The choke points of any warp graph, one-way warps included: the sectors
// and links that dominate others in the graph with links made nodes.
ChokePoints directedChokePoints(const SectorWarpTable& warps) {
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
  finish(points);
  return points;
}

}  // namespace

ChokePoints findChokePoints(const SectorWarpTable& warps) {
  return everyWarpTwoWay(warps) ? undirectedChokePoints(warps) : directedChokePoints(warps);
}

}  // namespace quorvex
