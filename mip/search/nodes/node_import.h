// Open nodes handed into a MIP search whose root was processed: the inverse
// of the node export (mip/search/nodes/node_export.h), with the same arrays.
// Each node becomes a child of the processed root of the receiving search,
// so that the next optimization continues that search from the nodes
// without processing its root again.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;

// Installs node_count nodes described in lp's columns, in the layout the
// node export writes:
//   node_bounds[k]        objective sense times node k's bound
//   node_bound_begins[k]  position of its first bound change (0 for k = 0,
//                         non-decreasing, at most bound_count)
//   bound changes         column, value, 'L', 'U' or 'B'
//   node_cut_begins[k]    index of its first row (same rules, cut_count)
//   rows                  right-hand side, sense 'L', 'G' or 'E', end (the
//                         non-zero count after the row), columns, values
// A bound change tightens the root's bound only (a looser one is ignored);
// a node whose domain is then empty is left out as pruned. The rows become
// the node's local cuts.
// Everything is checked before anything is installed: 1812 for a malformed
// array (a begin, an end, an index, a letter, a NaN), 1004 for a missing
// array that a count needs, 1811 (the tree unchanged) when lp holds no
// search that can take them: no processed root, a search run on a
// presolved problem, or a search without its tree. (A next call that cannot
// go on with the search, under another search method for one, searches the
// whole model afresh.)
// installed (may be null) receives the nodes put into the tree.
int mipdata_install_nodes(Environment *env, Problem *lp, int64_t node_count, const double *node_bounds,
                          const int64_t *node_bound_begins, const int32_t *bound_indices, const double *bound_values,
                          const char *bound_types, int64_t bound_count, const int64_t *node_cut_begins,
                          const double *cut_right_hand, const char *cut_senses, const int64_t *cut_ends,
                          const int32_t *cut_column_indices, const double *cut_coefficients, int64_t cut_count,
                          int64_t *installed);
