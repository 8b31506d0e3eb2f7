// Minimum s-t cut of a graph with integer capacities (Dinic's blocking
// flows), for the seam finder's labellings. Deterministic: nodes and arcs
// are visited in the order they were added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sw {

class MaxFlow {
 public:
  explicit MaxFlow(int nodes);

  // An arc a -> b of capacity ab and b -> a of capacity ba.
  void addEdge(int a, int b, int64_t ab, int64_t ba);
  // Capacities from the source to the node and from the node to the sink.
  void addTerminals(int node, int64_t fromSource, int64_t toSink);

  // The maximum flow, equal to the capacity of a minimum cut.
  int64_t solve();
  // After solve: true for the nodes on the source side of the minimum cut
  // (those the source still reaches).
  bool sourceSide(int node) const { return level_[node] >= 0; }

 private:
  struct Arc {
    int to;
    int64_t residual;
  };
  void addArc(int a, int b, int64_t ab, int64_t ba);
  bool buildLevels();
  // One blocking flow along the current levels; returns the flow sent.
  int64_t augment();

  int source_, sink_;
  std::vector<std::vector<int>> arcsOf_;  // arc indices per node
  std::vector<Arc> arcs_;                 // arc i and its reverse i ^ 1
  std::vector<int> level_;
  std::vector<size_t> next_;
};

}  // namespace sw
