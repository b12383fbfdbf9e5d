// Open nodes handed out of a stopped MIP search: each node's bound and the
// bound changes that make its sub-problem out of the root problem (with its
// local cuts as rows), in compressed caller arrays. Exported nodes leave the
// tree; a call that cannot describe them all leaves the tree as it was.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;

// The number of nodes a call asking for at most max_nodes would take: the
// tree's open nodes, plus the node the solve record holds set aside when
// more are asked for than the tree holds. 0 without a search tree.
int64_t mipdata_grab_nodes_count(Problem *lp, int64_t max_nodes);

// Takes up to max_nodes open nodes out of the tree, in the tree's order
// (and the node set aside first, as above), and describes them in the
// columns of lp (a search on lp's presolved problem is described through
// the presolve maps: a bound on a column presolve kept names that column, a
// bound on any other column and every local cut become bounds or rows over
// lp's columns; one that has no form over them is left out, which only
// widens the node):
//   node_bounds[k]        objective sense times node k's bound
//   node_bound_begins[k]  position of its first bound change
//   node_cut_begins[k]    index of its first row
//   bound changes         column, value, 'L' or 'U': each column's tightest
//                         change, only where it is tighter than the
//                         problem's own bound
//   rows                  right-hand side, sense, end (the non-zero count
//                         after the row), with their columns and values
// Entries are written while their position is below the space (a row's
// non-zeros only when all of them fit); counts are the entries written,
// surpluses the space minus the entries needed. Any out value and the node,
// begin, right-hand side, sense and end arrays may be null; the bound-change
// and non-zero arrays must be given with a space above 0 (1004). 1207 when
// any space is short: every node goes back into the tree (3412 when one
// cannot), the counts and surpluses telling the sizes. On success the nodes
// are counted as done and freed. 0 with nothing when the problem has no
// search tree.
int mipdata_grab_nodes(Environment *env, Problem *lp, int64_t *node_count, double *node_bounds, int64_t *bound_count,
                       int64_t *node_bound_begins, int32_t *bound_indices, double *bound_values, char *bound_types,
                       int64_t bound_space, int64_t *bound_surplus, int64_t *cut_count, int64_t *node_cut_begins,
                       double *cut_right_hand, char *cut_senses, int64_t cut_space, int64_t *cut_surplus,
                       int64_t *non_zero_count, int64_t *cut_ends, int32_t *cut_column_indices,
                       double *cut_coefficients, int64_t non_zero_space, int64_t *non_zero_surplus,
                       int64_t max_nodes);
