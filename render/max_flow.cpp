#include "render/max_flow.h"

#include <algorithm>
#include <limits>

namespace sw {

MaxFlow::MaxFlow(int nodes) : source_(nodes), sink_(nodes + 1), arcsOf_(nodes + 2), level_(nodes + 2, -1) {}

void MaxFlow::addArc(int a, int b, int64_t ab, int64_t ba) {
  arcsOf_[a].push_back(static_cast<int>(arcs_.size()));
  arcs_.push_back({b, ab});
  arcsOf_[b].push_back(static_cast<int>(arcs_.size()));
  arcs_.push_back({a, ba});
}

void MaxFlow::addEdge(int a, int b, int64_t ab, int64_t ba) { addArc(a, b, ab, ba); }

void MaxFlow::addTerminals(int node, int64_t fromSource, int64_t toSink) {
  // Flow that can go straight from the source through the node to the sink
  // is sent at once: the cut is the same and the graph smaller.
  const int64_t through = std::min(fromSource, toSink);
  if (fromSource - through > 0) addArc(source_, node, fromSource - through, 0);
  if (toSink - through > 0) addArc(node, sink_, toSink - through, 0);
}

bool MaxFlow::buildLevels() {
  std::fill(level_.begin(), level_.end(), -1);
  std::vector<int> queue;
  queue.reserve(level_.size());
  queue.push_back(source_);
  level_[source_] = 0;
  for (size_t head = 0; head < queue.size(); ++head) {
    const int node = queue[head];
    for (const int a : arcsOf_[node]) {
      const Arc& arc = arcs_[a];
      if (arc.residual > 0 && level_[arc.to] < 0) {
        level_[arc.to] = level_[node] + 1;
        queue.push_back(arc.to);
      }
    }
  }
  return level_[sink_] >= 0;
}

int64_t MaxFlow::augment() {
  // Depth-first along the levels with an explicit path (an overlap can
  // make paths far longer than the call stack allows). A node without a
  // way on is dropped from the levels until the next search.
  std::vector<int> path;
  int node = source_;
  int64_t total = 0;
  for (;;) {
    if (node == sink_) {
      int64_t sent = std::numeric_limits<int64_t>::max();
      for (const int a : path) sent = std::min(sent, arcs_[a].residual);
      for (const int a : path) {
        arcs_[a].residual -= sent;
        arcs_[a ^ 1].residual += sent;
      }
      total += sent;
      size_t keep = 0;
      while (arcs_[path[keep]].residual > 0) ++keep;
      path.resize(keep);
      node = path.empty() ? source_ : arcs_[path.back()].to;
      continue;
    }
    bool advanced = false;
    for (size_t& i = next_[node]; i < arcsOf_[node].size(); ++i) {
      const int a = arcsOf_[node][i];
      const Arc& arc = arcs_[a];
      if (arc.residual > 0 && level_[arc.to] == level_[node] + 1) {
        path.push_back(a);
        node = arc.to;
        advanced = true;
        break;
      }
    }
    if (advanced) continue;
    if (node == source_) return total;
    level_[node] = -1;
    path.pop_back();
    node = path.empty() ? source_ : arcs_[path.back()].to;
    ++next_[node];
  }
}

int64_t MaxFlow::solve() {
  int64_t flow = 0;
  while (buildLevels()) {
    next_.assign(level_.size(), 0);
    flow += augment();
  }
  // The last level search ran on the final residual graph: level_ marks
  // the source side.
  return flow;
}

}  // namespace sw
