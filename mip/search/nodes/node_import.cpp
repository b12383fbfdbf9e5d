// Import of open nodes into a MIP search whose root was processed.
//
// The arrays are checked in full first, so that a malformed description
// installs nothing. Each node is then built as a packed child of the root:
// its bound changes are folded per column into the tightest bounds within
// the root bounds (an integer column's bounds rounded inwards), its rows go
// into the run's shared cut pool as cuts of the node's subtree only, and
// the node is packed without a basis (its first LP starts from the node
// LP's own) and inserted into the tree under the tree's rule. Since the
// search kept its root, its next call goes on with these nodes.
#include "mip/search/nodes/node_import.h"

#include <cmath>
#include <vector>

#include "mip/data/bound_change_list.h"
#include "mip/data/column_classes.h"
#include "mip/data/mip_data.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/node_local_lists.h"
#include "mip/run/control_record.h"
#include "mip/run/cut_types.h"
#include "mip/run/solve_record.h"
#include "mip/search/nodes/node_packing.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/tree.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/status_codes.h"

namespace {

constexpr double kIntegerTolerance = 1e-6;  // an integer bound within this rounds to it
constexpr double kNoBound = 1e75;

bool is_bound_letter(char c) { return c == 'L' || c == 'U' || c == 'B'; }
bool is_sense(char c) { return c == 'L' || c == 'G' || c == 'E'; }

// Begins of n nodes over total entries: from 0, non-decreasing, at most total.
bool begins_ok(int64_t n, const int64_t *begin, int64_t total) {
  if (n > 0 && begin[0] != 0) return false;
  for (int64_t k = 0; k < n; ++k)
    if (begin[k] < 0 || begin[k] > total || (k > 0 && begin[k] < begin[k - 1])) return false;
  return true;
}

// The whole description checked against ncols columns: 0, 1004 or 1812.
int check_arrays(int32_t ncols, int64_t nodes, const double *node_bounds, const int64_t *bound_begins,
                 const int32_t *bind, const double *bval, const char *btype, int64_t bounds,
                 const int64_t *cut_begins, const double *rhs, const char *sense, const int64_t *ends,
                 const int32_t *cind, const double *cval, int64_t cuts) {
  if (nodes < 0 || bounds < 0 || cuts < 0) return ZRVERR_PROTOCOL;
  if (nodes == 0) return bounds == 0 && cuts == 0 ? 0 : ZRVERR_PROTOCOL;
  if (!node_bounds || !bound_begins || !cut_begins) return ZRVERR_NULL_POINTER;
  if (bounds > 0 && (!bind || !bval || !btype)) return ZRVERR_NULL_POINTER;
  if (cuts > 0 && (!rhs || !sense || !ends)) return ZRVERR_NULL_POINTER;
  if (!begins_ok(nodes, bound_begins, bounds) || !begins_ok(nodes, cut_begins, cuts)) return ZRVERR_PROTOCOL;
  for (int64_t k = 0; k < nodes; ++k)
    if (std::isnan(node_bounds[k])) return ZRVERR_PROTOCOL;
  for (int64_t q = 0; q < bounds; ++q)
    if (bind[q] < 0 || bind[q] >= ncols || !is_bound_letter(btype[q]) || std::isnan(bval[q]))
      return ZRVERR_PROTOCOL;
  int64_t previous = 0;
  for (int64_t r = 0; r < cuts; ++r) {
    if (ends[r] < previous || !is_sense(sense[r]) || !std::isfinite(rhs[r])) return ZRVERR_PROTOCOL;
    previous = ends[r];
  }
  const int64_t nonzeros = previous;
  if (nonzeros > INT32_MAX) return ZRVERR_PROTOCOL;
  if (nonzeros > 0 && (!cind || !cval)) return ZRVERR_NULL_POINTER;
  // Every row's columns distinct and in range, its values finite.
  std::vector<int64_t> last_row;
  try {
    last_row.assign(size_t(ncols), -1);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  for (int64_t r = 0, q = 0; r < cuts; ++r)
    for (; q < ends[r]; ++q) {
      if (cind[q] < 0 || cind[q] >= ncols || !std::isfinite(cval[q])) return ZRVERR_PROTOCOL;
      if (last_row[size_t(cind[q])] == r) return ZRVERR_PROTOCOL;
      last_row[size_t(cind[q])] = r;
    }
  return 0;
}

// A search that can take nodes: a processed root, its control record, tree
// and column classes, run on lp itself. (Whether the next call may go on
// with it, the search method among others, that call decides: a search it
// cannot go on with is searched afresh from its root, the whole model.)
MipSolveRecord *receiving_search(Environment *env, Problem *lp) {
  if (!lp->mip || !lp->mip->control || !lp->node || !lp->data) return nullptr;
  const Problem *reduced = lp->presolve ? lp->presolve->reduced : nullptr;
  if (reduced && reduced != lp && reduced->mip && reduced->mip->solve) return nullptr;
  MipSolveRecord *rec = lp->mip->solve;
  if (!rec || !rec->tree || !rec->glob_lb || !rec->glob_ub || !rec->cut_pools) return nullptr;
  if (rec->root_intinf_count < 0 || rec->counters.nodes_done <= 0) return nullptr;
  const ColumnClasses *c = lp->mip->col_classes;
  if (!c || !c->class_start || !c->column_position) return nullptr;
  if (!lp_is_valid(lp->node) || lp->node->data->ncols != lp->data->ncols) return nullptr;
  return rec;
}

// Per-node work: the tightest bounds of the columns a node names.
struct NodeBounds {
  std::vector<double> lo, up;
  std::vector<int32_t> touched;
  std::vector<char> seen;
};

// Node k's changes folded within the root bounds; false when its domain is
// empty.
bool fold_bounds(const Problem *lp, const MipSolveRecord *rec, int64_t first, int64_t end, const int32_t *bind,
                 const double *bval, const char *btype, NodeBounds *w) {
  const char *ctype = lp->data->ctype;
  for (int32_t j : w->touched) w->seen[size_t(j)] = 0;
  w->touched.clear();
  for (int64_t q = first; q < end; ++q) {
    const int32_t j = bind[q];
    if (!w->seen[size_t(j)]) {
      w->seen[size_t(j)] = 1;
      w->touched.push_back(j);
      w->lo[size_t(j)] = rec->glob_lb[j];
      w->up[size_t(j)] = rec->glob_ub[j];
    }
    double v = bval[q];
    const bool integer = ctype && (ctype[j] == 'B' || ctype[j] == 'I');
    if (btype[q] != 'U') {
      const double lo = integer ? std::ceil(v - kIntegerTolerance) : v;
      if (lo > w->lo[size_t(j)]) w->lo[size_t(j)] = lo;
    }
    if (btype[q] != 'L') {
      const double up = integer ? std::floor(v + kIntegerTolerance) : v;
      if (up < w->up[size_t(j)]) w->up[size_t(j)] = up;
    }
  }
  for (int32_t j : w->touched)
    if (w->lo[size_t(j)] > w->up[size_t(j)]) return false;
  return true;
}

// The packed node of one description, or an error.
int build_node(Environment *env, Problem *lp, MipSolveRecord *rec, double bound, const NodeBounds &w,
               BoundChangeList *changes, LocalCutList *cuts, BbNode **out) {
  TickCounter *ticks = lp_ticks(env);
  const char *ctype = lp->data->ctype;
  mipdata_bdlist_clear(changes);
  for (int32_t j : w.touched) {
    char t = ctype ? ctype[j] : 'C';
    if (t == 'B' && std::fabs(lp->data->ub[j] - lp->data->lb[j]) < 1e-10) t = 'I';
    const double lo = w.lo[size_t(j)], up = w.up[size_t(j)];
    if (lo > rec->glob_lb[j])
      if (int st = mipdata_bdlist_add(changes, j, 'L', t, ticks, lo)) return st;
    if (up < rec->glob_ub[j])
      if (int st = mipdata_bdlist_add(changes, j, 'U', t, ticks, up)) return st;
  }
  BbNode *node = node_create();
  if (!node) return ZRVERR_NO_MEMORY;
  node->bound = bound;
  node->objective = bound;
  node->depth = 1;
  node->parent_number = 0;
  node->infeas_sum = -1.0;
  // Packed without a basis: the node LP's basis belongs to another node.
  Problem *node_lp = lp->node;
  StartRecord *start = node_lp->start;
  node_lp->start = nullptr;
  const SubproblemLists lists{changes, cuts, nullptr, nullptr};
  int st = mip_pack_node(env, node_lp, lp->mip, ctype, node, &lists, 0);
  node_lp->start = start;
  if (st) {
    mip_node_free(env, &node);
    return st;
  }
  *out = node;
  return 0;
}

}  // namespace

int mipdata_install_nodes(Environment *env, Problem *lp, int64_t node_count, const double *node_bounds,
                          const int64_t *node_bound_begins, const int32_t *bound_indices, const double *bound_values,
                          const char *bound_types, int64_t bound_count, const int64_t *node_cut_begins,
                          const double *cut_right_hand, const char *cut_senses, const int64_t *cut_ends,
                          const int32_t *cut_column_indices, const double *cut_coefficients, int64_t cut_count,
                          int64_t *installed) {
  if (installed) *installed = 0;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if ((st = check_arrays(lp->data->ncols, node_count, node_bounds, node_bound_begins, bound_indices, bound_values,
                         bound_types, bound_count, node_cut_begins, cut_right_hand, cut_senses, cut_ends,
                         cut_column_indices, cut_coefficients, cut_count)))
    return st;
  MipSolveRecord *rec = receiving_search(env, lp);
  if (!rec) return ZRVERR_UNSUPPORTED;
  if (node_count == 0) return 0;
  const int32_t ncols = lp->data->ncols;
  const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;

  NodeBounds w;
  std::vector<BbNode *> made;
  std::vector<int32_t> ind;
  std::vector<double> val;
  try {
    w.lo.assign(size_t(ncols), 0.0);
    w.up.assign(size_t(ncols), 0.0);
    w.seen.assign(size_t(ncols), 0);
    made.reserve(size_t(node_count));
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  BoundChangeList *changes = mipdata_bdlist_create(&st);
  if (!changes) return st ? st : ZRVERR_NO_MEMORY;
  LocalCutList *cuts = nullptr;
  if (cut_count > 0) st = mipdata_local_cut_list_create(16, rec->cut_pools, &cuts);
  for (int64_t k = 0; !st && k < node_count; ++k) {
    const int64_t bend = k + 1 < node_count ? node_bound_begins[k + 1] : bound_count;
    const int64_t cend = k + 1 < node_count ? node_cut_begins[k + 1] : cut_count;
    if (!fold_bounds(lp, rec, node_bound_begins[k], bend, bound_indices, bound_values, bound_types, &w)) {
      continue;
    }
    if (cuts) mipdata_local_cut_list_clear(cuts);
    // The node's rows as cuts of its subtree in the shared pool.
    for (int64_t r = node_cut_begins[k]; !st && r < cend; ++r) {
      const int64_t q0 = r > 0 ? cut_ends[r - 1] : 0;
      const int32_t nnz = int32_t(cut_ends[r] - q0);
      try {
        ind.assign(cut_column_indices + q0, cut_column_indices + q0 + nnz);
        val.assign(cut_coefficients + q0, cut_coefficients + q0 + nnz);
      } catch (...) {
        st = ZRVERR_NO_MEMORY;
        break;
      }
      double rhs = cut_right_hand[r];
      int32_t n = nnz;
      cut_normalize(&rhs, &n, ind.data(), val.data(), lp_ticks(env));
      Cut cut{rhs, 0, n, ind.data(), val.data(), 0, uint8_t(cut_type_code(CutType::LocalCut)), cut_senses[r], 1};
      int32_t slot = -1;
      if ((st = cutpool_set_share_local_cut(env, rec->cut_pools, &cut, &slot))) break;
      if (slot >= 0 && !mipdata_local_cut_list_contains(cuts, slot, lp_ticks(env)))
        st = mipdata_local_cut_list_add(cuts, slot, -1);
    }
    if (st) break;
    const double bound = std::max(sense * node_bounds[k], -kNoBound);
    BbNode *node = nullptr;
    if ((st = build_node(env, lp, rec, bound, w, changes, cuts, &node))) break;
    made.push_back(node);
  }
  mipdata_bdlist_free(&changes);
  mipdata_local_cut_list_free(&cuts);
  BbTree *tree = rec->tree;
  if (!st) st = lock_rw_write(env, &tree->lock);
  if (st) {
    for (BbNode *node : made) mip_node_free(env, &node);
    return st == ZRVERR_NO_MEMORY ? ZRVERR_MIP_NO_MEMORY : st;
  }
  // Into the tree; a node the tree cannot take is freed with the rest not
  // yet inserted, the ones inserted stay (each is a sound part of the
  // search).
  int64_t in = 0;
  for (size_t k = 0; k < made.size(); ++k) {
    BbNode *node = made[k];
    if (!st && !(st = tree_insert_node(env, rec, &node, tree_node_key(env, rec, node)))) {
      ++in;
      continue;
    }
    mip_node_free(env, &node);
  }
  tree_refresh_best_bound(tree, lp_ticks(env));
  rec->counters.nodes_open = tree_open_node_count(tree) + (rec->root_node ? 1 : 0);
  lock_rw_unlock(&tree->lock);
  if (installed) *installed = in;
  return st;
}
