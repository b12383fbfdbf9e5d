// Building the symmetry graph's adjacency lists from plain arrays.
#include "mip/symmetry/symmetry_graph.h"

#include <cmath>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/sort.h"

namespace {

// Builds compressed adjacency lists from edge arrays in two passes, counting degrees first and
// then placing each edge at both ends. Edges with values are first rewritten as plain edges
// through an extra coloured vertex each and then go through the same builder. The graph owns its
// three arrays until symm_graph_free releases them. Clearing only zeroes the struct, so a graph
// still holding arrays must be freed before it is built again.
void graph_clear(SymmGraph *g) { std::memset(g, 0, sizeof(*g)); }

}  // namespace

void symm_graph_free(SymmGraph *g) {
  if (!g) return;
  mem_free(&g->start);
  mem_free(&g->adj);
  mem_free(&g->colour);
  g->n = 0;
}

int symm_graph_from_edges(SymmGraph *g, int64_t n, const int64_t *colour, int64_t edge_count, const int64_t *edges,
                          TickCounter *ticks) {
  if (!g) return ZRVERR_BAD_ARGUMENT;
  graph_clear(g);
  if (n < 1 || !colour || edge_count < 0 || (edge_count > 0 && !edges)) return ZRVERR_BAD_ARGUMENT;
  for (int64_t v = 0; v < n; ++v)
    if (colour[v] < 0) return ZRVERR_BAD_ARGUMENT;
  for (int64_t k = 0; k < 2 * edge_count; ++k)
    if (edges[k] < 0 || edges[k] >= n) return ZRVERR_BAD_ARGUMENT;
  TickCounter *tc = ticks ? ticks : tick_default_counter();
  g->start = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(n + 1), sizeof(int64_t)));
  g->colour = static_cast<int64_t *>(mem_alloc(static_cast<uint64_t>(n) * sizeof(int64_t)));
  if (!g->start || !g->colour) {
    symm_graph_free(g);
    return ZRVERR_NO_MEMORY;
  }
  std::memcpy(g->colour, colour, static_cast<size_t>(n) * sizeof(int64_t));
  // Degrees are counted one slot ahead, so that the running sum turns them into starts. Edges 0-1
  // and 1-2 on three vertices count to 0 1 2 1 and sum to 0 1 3 4.
  for (int64_t k = 0; k < edge_count; ++k) {
    const int64_t u = edges[2 * k], v = edges[2 * k + 1];
    if (u == v) continue;
    ++g->start[u + 1];
    ++g->start[v + 1];
  }
  for (int64_t v = 0; v < n; ++v) g->start[v + 1] += g->start[v];
  g->adj = static_cast<int64_t *>(mem_alloc(static_cast<uint64_t>(g->start[n] > 0 ? g->start[n] : 1) * sizeof(int64_t)));
  MemArray<int64_t> fill(n);
  if (!g->adj || !fill.data) {
    symm_graph_free(g);
    return ZRVERR_NO_MEMORY;
  }
  // The cursors are a copy because start must survive the filling. This pass has to skip the same
  // loops as the count, or the lists would overrun their slots.
  std::memcpy(fill.data, g->start, static_cast<size_t>(n) * sizeof(int64_t));
  for (int64_t k = 0; k < edge_count; ++k) {
    const int64_t u = edges[2 * k], v = edges[2 * k + 1];
    if (u == v) continue;
    g->adj[fill.data[u]++] = v;
    g->adj[fill.data[v]++] = u;
  }
  g->n = n;
  tick_add(tc, static_cast<uint64_t>(n + 2 * edge_count + 1));
  return 0;
}

int symm_graph_from_valued_edges(SymmGraph *g, int64_t n, const int64_t *colour, int64_t edge_count,
                                 const int64_t *edges, const double *value, TickCounter *ticks) {
  if (!g) return ZRVERR_BAD_ARGUMENT;
  graph_clear(g);
  if (n < 1 || !colour || edge_count < 0 || (edge_count > 0 && (!edges || !value))) return ZRVERR_BAD_ARGUMENT;
  for (int64_t v = 0; v < n; ++v)
    if (colour[v] < 0) return ZRVERR_BAD_ARGUMENT;
  // Finite values are required by the grouping below: a NaN would fail its distance test and slip
  // into the preceding run.
  for (int64_t k = 0; k < edge_count; ++k)
    if (!std::isfinite(value[k]) || edges[2 * k] < 0 || edges[2 * k] >= n || edges[2 * k + 1] < 0 ||
        edges[2 * k + 1] >= n)
      return ZRVERR_BAD_ARGUMENT;
  const int64_t total = n + edge_count;
  MemArray<int64_t> col(total), split(4 * edge_count), order(edge_count);
  if (!col.data || !split.data || !order.data) return ZRVERR_NO_MEMORY;
  int64_t top = 0;
  for (int64_t v = 0; v < n; ++v) {
    col.data[v] = colour[v];
    if (colour[v] > top) top = colour[v];
  }
  TickCounter *tc = ticks ? ticks : tick_default_counter();
  for (int64_t k = 0; k < edge_count; ++k) order.data[k] = k;
  sort_perm64_by_dbl_asc(edge_count, value, order.data, tc);
  int64_t next = top;
  double run_first = 0.0;
  for (int64_t i = 0; i < edge_count; ++i) {
    const double w = value[order.data[i]];
    // Distance is measured from the run's first value, not from the neighbour, so small steps
    // cannot add up: 0, 0.8e-10 and 1.6e-10 make two runs. With largest vertex colour 1, the
    // values 2, 5, 2 receive colours 2, 3, 2.
    if (i == 0 || std::fabs(w - run_first) > 1e-10) {
      ++next;
      run_first = w;
    }
    col.data[n + order.data[i]] = next;
  }
  // Edge k from u to v becomes u to n + k and n + k to v. With n = 3, edge 1 runs through vertex
  // 4.
  for (int64_t k = 0; k < edge_count; ++k) {
    split.data[4 * k] = edges[2 * k];
    split.data[4 * k + 1] = n + k;
    split.data[4 * k + 2] = n + k;
    split.data[4 * k + 3] = edges[2 * k + 1];
  }
  return symm_graph_from_edges(g, total, col.data, 2 * edge_count, split.data, ticks);
}
