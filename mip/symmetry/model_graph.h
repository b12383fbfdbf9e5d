// The coloured graph of a model whose colour-preserving automorphisms,
// restricted to the column and row vertices, are symmetries of the model.
//
// Vertices, in this order: one per column, one per row, one per special
// ordered set (empty sets included), one per indicator entry (skipped
// entries included), then the value vertices of the general construction in
// creation order (coefficient vertices, SOS value vertices, indicator sign
// vertices). When every coefficient is the same and there are no sets and no
// indicators the graph is plain bipartite: one edge (column, row) per
// non-zero. Otherwise each row (or column) gets one coefficient vertex per
// distinct value, joined to the row (column) and to the columns (rows) whose
// entries carry that value, so the graph stays linear in the non-zeros.
//
// Colours: columns by class of (objective, lower, upper) and type; value
// vertices by value; rows by right-hand side and sense, ranged rows by the
// pair (right-hand side, range); sets by type and size; indicators by
// right-hand side and sense. Values within 1e-10 of the first value of
// their run (in ascending order) count as equal. On a scaled problem columns
// and rows also need equal scale factors to share a colour, so that a
// symmetry of the stored data is one of the model itself.
#pragma once
#include <cstdint>

#include "mip/symmetry/symmetry_graph.h"
#include "runtime/core.h"

struct Problem;

// Indicator constraints as the graph reads them: per entry a sense, a
// right-hand side, the indicator column, the column whose value the entry
// bounds, the active value and a skip flag (nonzero: the entry is ignored;
// the array may be null).
struct SymmIndicatorView {
  int32_t count;
  const char *sense;
  const double *rhs;
  const int32_t *indicator_col;
  const int32_t *linked_col;
  const int32_t *active_value;
  const int32_t *skip;
};

// The problem's indicator constraints: the entries of its single-column
// indicator table (empty without one). An entry the graph cannot hold (no
// binary column) makes the graph's build answer ZRVERR_BAD_ARGUMENT; the
// detection looks for no symmetry then.
void symm_model_indicators(const Problem *lp, SymmIndicatorView *out);

struct SymmModelGraph {
  int64_t vertex_count;
  int32_t column_count;
  int32_t row_count;
  int32_t sos_count;
  int32_t indicator_count;
  int64_t value_count;  // value vertices (general construction)
  int64_t edge_count;
  int64_t *edges;       // 2 * edge_count vertex indices; released by symm_model_graph_adjacency
  int64_t *colour;      // vertex_count colours
  int32_t general;      // 1: coefficient vertices
  int32_t per_column;   // with general: coefficient vertices per column
};

// Orders the columns for their colour classes: index becomes the columns
// sorted by objective (all columns with all_columns, else only the
// continuous ones, every other column behind them with key 1e75; no types:
// every column continuous), runs of equal objective by upper bound, runs of
// equal upper bound by lower bound. 0 or ZRVERR_NO_MEMORY.
int symm_sort_columns(int32_t *index, int32_t n, const char *types, const double *obj, const double *lower,
                      const double *upper, int32_t all_columns, TickCounter *ticks);

// Builds the edge list and colours of lp's graph. lower and upper are the
// column bounds (null: the problem's); mip_mode 1 lets every column move
// with its type in the colour, 0 only continuous columns (every other column
// has a colour of its own). indicators may be null (none). 0,
// ZRVERR_NO_PROBLEM, ZRVERR_BAD_ARGUMENT (an index out of range in the
// matrix, the sets or the indicators) or ZRVERR_NO_MEMORY; on an error *out
// holds nothing.
int symm_model_graph_build(Environment *env, const Problem *lp, const double *lower, const double *upper,
                           int32_t mip_mode, const SymmIndicatorView *indicators, SymmModelGraph *out,
                           TickCounter *ticks);

// Turns the edge list into the search's adjacency form (the kernels'
// builder) and releases the edge list; the colours stay with mg. 0 or the
// builder's status (g then holds nothing).
int symm_model_graph_adjacency(SymmModelGraph *mg, SymmGraph *g, TickCounter *ticks);

// Frees the edge list and the colours; null does nothing.
void symm_model_graph_free(SymmModelGraph *mg);
