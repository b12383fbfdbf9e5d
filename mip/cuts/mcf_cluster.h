// Node clustering of a multi-commodity network for the cut-set separator.
//
// Besides single nodes, the separator cuts across unions of a few clusters
// of nodes. mcf_cluster_nodes forms at most five clusters by contracting
// arcs, heaviest first, so that the arcs whose capacity rows look like part
// of a tight cut (small slack, large dual) end up between clusters:
//   - an arc without capacity row weighs 1e20; one with capacity row r
//     weighs s q - |y| / q with s the slack of r at the LP point (at least
//     0), q = |capacity scale| / largest coefficient magnitude of r and y
//     the dual of r;
//   - parallel arcs (the same unordered pair of end nodes) count once, as
//     their first arc, with the smallest weight among them;
//   - with lo = min(-1, least weight) and hi = max(1, largest weight), an
//     arc touching a node with supply or demand (a flow row whose
//     right-hand side exceeds 1e-10 in magnitude) has a weight of 0 or less
//     lowered by 4 |lo|; any other arc has a weight of 0 or more raised by
//     4 hi, so that arcs between transshipment nodes go first;
//   - arcs are contracted in falling weight (ties: the lower arc index)
//     while more clusters remain than asked for, the root of smaller index
//     becoming the root of a union; clusters still left over are merged
//     into the cluster of node 0, from node 1 upward.
// Clusters are numbered in the order of their first node.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct McfNetwork;

constexpr int32_t kMcfMaxClusters = 5;

// One allocation; the arrays have one entry per network node.
struct McfNodePartition {
  int32_t *parent;   // union-find parent of each node
  int32_t *cluster;  // cluster of each node
  int32_t *order;    // the nodes ordered by cluster, within one by node index
  int32_t start[kMcfMaxClusters + 1];  // first position of each cluster in order, then the end
  int32_t count;     // clusters, 1..5 (0 for a network without nodes)
};

// What the clustering reads of the problem's rows: right-hand sides, row
// duals (zeros without a solution) and slack values at the LP point, one
// entry per row.
struct McfRowValues {
  const double *rhs;
  const double *duals;
  const double *slack;
};

// Clusters the nodes of net into at most min(max_clusters, 5) clusters
// (at least 1). 0, ZRVERR_NO_MEMORY (nothing made) or ZRVERR_NULL_POINTER;
// the partition belongs to the caller.
int mcf_cluster_nodes(const McfRowValues *rows, const McfNetwork *net, McfNodePartition **out,
                      int32_t max_clusters, TickCounter *ticks);
void mcf_node_partition_free(McfNodePartition **partition);
