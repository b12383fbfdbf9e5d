// The coloured graph the automorphism search works on: vertices with a colour
// each (only equality of colours matters; ascending colours order the first
// cells of the search) and undirected edges stored as adjacency lists, every
// edge entered at both ends. Coefficient values are carried by value vertices
// of their own colour, so the search needs no edge colours.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct SymmGraph {
  int64_t n;        // vertices
  int64_t *start;   // n + 1 adjacency starts
  int64_t *adj;     // start[n] entries: both ends of every edge
  int64_t *colour;  // one colour per vertex, >= 0
};

// Builds the graph from an edge list (pairs u0 v0 u1 v1 ...) and a colour per
// vertex. Loops are dropped; a repeated edge is kept as often as given.
// Returns 0, ZRVERR_NO_MEMORY (allocation; nothing left behind) or ZRVERR_BAD_ARGUMENT (a vertex index
// out of range, a negative colour or n < 1).
int symm_graph_from_edges(SymmGraph *g, int64_t n, const int64_t *colour, int64_t edge_count, const int64_t *edges,
                          TickCounter *ticks);

// The same for edges that carry values: every edge (u, v) with value w gets a
// value vertex between u and v; value vertices whose values lie within 1e-10
// of the first of their run (in ascending order) share a colour, the runs
// taking the colours after the largest vertex colour. Vertex n + k is the
// value vertex of edge k.
int symm_graph_from_valued_edges(SymmGraph *g, int64_t n, const int64_t *colour, int64_t edge_count,
                                 const int64_t *edges, const double *value, TickCounter *ticks);

void symm_graph_free(SymmGraph *g);
