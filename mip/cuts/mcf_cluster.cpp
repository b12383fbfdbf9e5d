// Node clustering of a multi-commodity network (see mcf_cluster.h).
#include "mip/cuts/mcf_cluster.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/mcf_network.h"
#include "runtime/errors.h"
#include "runtime/ticks.h"

namespace {

// Groups the network's nodes into at most a given number of clusters by contracting arcs, heaviest
// weight first. Weights come from the slack and dual of each arc's capacity row, so arcs with
// tight, highly priced capacity tend to stay between clusters. A union-find forest in the result's
// parent array tracks the merging, and clusters that no arc could join are put with node 0. The
// roots are then numbered and the nodes listed cluster by cluster.
constexpr double kNoCapacityWeight = 1e20;
constexpr double kSupplyTol = 1e-10;
constexpr double kShift = 4.0;

int32_t find_root(int32_t *parent, int32_t u) {
  // Each step links the node to its grandparent, which shortens the path for later searches
  // without changing any root.
  while (parent[u] != u) {
    parent[u] = parent[parent[u]];
    u = parent[u];
  }
  return u;
}

// Unites the clusters of roots a and b (different), the smaller index
// becoming the root.
void unite(int32_t *parent, int32_t a, int32_t b) {
  // The smaller index winning makes every root the smallest node of its cluster, so node 0 is
  // always a root. The left-over step relies on this.
  if (a < b) parent[b] = a;
  else parent[a] = b;
}

// Whether node u has a flow row with supply or demand.
bool has_supply(const McfNetwork *net, const double *rhs, int32_t u) {
  if (u < 0) return false;
  for (int32_t k = 0; k < net->commodities; ++k) {
    const int32_t r = net->node_rows[u][k];
    if (r >= 0 && std::fabs(rhs[r]) > kSupplyTol) return true;
  }
  return false;
}

// Slack and dual are rescaled by q = |scale| / largest coefficient, which makes rows of different
// scaling comparable. Slack 6, scale 2, largest coefficient 4 and dual 1 give q = 0.5 and a weight
// of 3 - 2 = 1. An arc without a capacity row gets 1e20 and so ranks among the first to contract.
double arc_weight(const McfRowValues *rows, const McfNetwork *net, int32_t e) {
  const int32_t r = net->arc_capacity_row[e];
  if (r < 0) return kNoCapacityWeight;
  const double s = std::max(0.0, rows->slack[r]);
  const double largest = net->arc_capacity_max_coef[e];
  double q = std::fabs(net->arc_capacity_scale[e]);
  if (largest > 0) q /= largest;
  // The negated test also catches NaN, and it keeps the division by q below defined.
  if (!(q > 0)) q = 1.0;
  const double y = rows->duals ? rows->duals[r] : 0.0;
  return s * q - std::fabs(y) / q;
}

}  // namespace

void mcf_node_partition_free(McfNodePartition **partition) {
  if (partition) mem_free(partition);
}

int mcf_cluster_nodes(const McfRowValues *rows, const McfNetwork *net, McfNodePartition **out,
                      int32_t max_clusters, TickCounter *ticks) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!rows || !net || !rows->rhs || !rows->slack) return ZRVERR_NULL_POINTER;
  const int32_t a = net->nodes, b = net->arcs;
  // The upper limit protects the fixed-length arrays size and fill, which are indexed by cluster
  // number.
  const int32_t target = std::clamp(max_clusters, 1, kMcfMaxClusters);
  // The header is rounded up to a multiple of 16 and the three arrays follow it in the same block,
  // so one free releases the whole partition.
  const uint64_t head = (sizeof(McfNodePartition) + 15) & ~uint64_t(15);
  const uint64_t nodes = static_cast<uint64_t>(std::max(a, 1));
  auto *block = static_cast<unsigned char *>(mem_calloc(1, head + 3 * nodes * sizeof(int32_t)));
  if (!block) return ZRVERR_NO_MEMORY;
  auto *P = reinterpret_cast<McfNodePartition *>(block);
  P->parent = reinterpret_cast<int32_t *>(block + head);
  P->cluster = P->parent + nodes;
  P->order = P->cluster + nodes;

  // Representative arcs with their weights, heaviest first.
  MemArray<int32_t> arc(std::max(b, 1));
  MemArray<double> weight(std::max(b, 1));
  if (!arc.data || !weight.data) {
    mem_free(&P);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t u = 0; u < a; ++u) P->parent[u] = u;
  int32_t clusters = a;
  for (int32_t e = 0; e < b; ++e) arc.data[e] = e, weight.data[e] = arc_weight(rows, net, e);
  // Parallel arcs: sorted by their end-node pair, the first of a pair keeps
  // the pair's least weight.
  auto lo_end = [net](int32_t e) { return std::min(net->arc_tail[e], net->arc_head[e]); };
  auto hi_end = [net](int32_t e) { return std::max(net->arc_tail[e], net->arc_head[e]); };
  // The index as last key makes the order total, so the result does not depend on how the sort
  // treats ties.
  std::sort(arc.data, arc.data + b, [&](int32_t x, int32_t y) {
    if (lo_end(x) != lo_end(y)) return lo_end(x) < lo_end(y);
    if (hi_end(x) != hi_end(y)) return hi_end(x) < hi_end(y);
    return x < y;
  });
  int32_t reps = 0;
  // Compaction works in place: reps never exceeds p, so a write cannot hit an entry still to be
  // read. Taking the least weight lets the tightest of the parallel arcs speak for the pair.
  for (int32_t p = 0; p < b;) {
    const int32_t first = arc.data[p];
    double w = weight.data[first];
    int32_t q = p + 1;
    while (q < b && lo_end(arc.data[q]) == lo_end(first) && hi_end(arc.data[q]) == hi_end(first))
      w = std::min(w, weight.data[arc.data[q++]]);
    arc.data[reps] = first;
    weight.data[first] = w;
    ++reps;
    p = q;
  }
  // Starting at -1 and 1 keeps both shifts at 4 or more, even when all weights are 0.
  double lo = -1.0, hi = 1.0;
  for (int32_t p = 0; p < reps; ++p) {
    lo = std::min(lo, weight.data[arc.data[p]]);
    hi = std::max(hi, weight.data[arc.data[p]]);
  }
  for (int32_t p = 0; p < reps; ++p) {
    const int32_t e = arc.data[p];
    double &w = weight.data[e];
    // Arcs touching supply or demand sink if their weight is not positive, and arcs touching none
    // rise if it is not negative. With lo = -3 and hi = 5, a weight of -2 at a supply node becomes
    // -14 and a weight of 1 between nodes without supply becomes 21.
    if (has_supply(net, rows->rhs, net->arc_tail[e]) || has_supply(net, rows->rhs, net->arc_head[e])) {
      if (w <= 0) w -= kShift * std::fabs(lo);
    } else if (w >= 0) {
      w += kShift * hi;
    }
  }
  std::sort(arc.data, arc.data + reps, [&](int32_t x, int32_t y) {
    if (weight.data[x] != weight.data[y]) return weight.data[x] > weight.data[y];
    return x < y;
  });
  for (int32_t p = 0; p < reps && clusters > target; ++p) {
    const int32_t e = arc.data[p], t = net->arc_tail[e], h = net->arc_head[e];
    if (t < 0 || h < 0 || t >= a || h >= a) continue;
    const int32_t rt = find_root(P->parent, t), rh = find_root(P->parent, h);
    if (rt == rh) continue;
    unite(P->parent, rt, rh);
    --clusters;
  }
  // Left-over clusters join node 0's (whose root is node 0).
  for (int32_t u = 1; u < a && clusters > target; ++u) {
    const int32_t r = find_root(P->parent, u);
    if (r == 0) continue;
    P->parent[r] = 0;
    --clusters;
  }
  // Clusters numbered by their first node; the nodes ordered by cluster.
  int32_t *number = P->order;  // scratch: the cluster of each root, -1 unset
  // The array can be borrowed because order gets its final content only after every node has its
  // cluster number.
  std::fill(number, number + a, -1);
  int32_t count = 0;
  int32_t size[kMcfMaxClusters] = {};
  for (int32_t u = 0; u < a; ++u) {
    const int32_t r = find_root(P->parent, u);
    if (number[r] < 0) number[r] = count++;
    P->cluster[u] = number[r];
    ++size[P->cluster[u]];
  }
  P->count = count;
  P->start[0] = 0;
  // Entries past the last used cluster all equal the node count, so those clusters read as empty.
  for (int32_t c = 0; c < kMcfMaxClusters; ++c) P->start[c + 1] = P->start[c] + (c < count ? size[c] : 0);
  int32_t fill[kMcfMaxClusters];
  std::copy(P->start, P->start + kMcfMaxClusters, fill);
  // Nodes are placed in rising order, so they stay sorted within a cluster: cluster numbers 0, 0,
  // 1, 0 give the order 0, 1, 3, 2 with starts 0, 3, 4.
  for (int32_t u = 0; u < a; ++u) P->order[fill[P->cluster[u]]++] = u;
  const uint64_t sorted = static_cast<uint64_t>(b) * static_cast<uint64_t>(std::log2(b + 2.0) + 1);
  if (ticks) tick_add(ticks, 2 * sorted + 4 * static_cast<uint64_t>(a) + static_cast<uint64_t>(b) + 1);
  *out = P;
  return 0;
}
