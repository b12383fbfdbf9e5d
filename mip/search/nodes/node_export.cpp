// Export of open nodes out of a stopped MIP search.
//
// A node is described without being changed: a packed node is unpacked from
// a copy of its words into a private bound-change list (the node problem's
// basis is set aside meanwhile), so a node put back after a failed call is
// exactly the node that was taken. The node the search was working on when
// it stopped (set aside by the solve record) is not packed; its changes are
// the control record's current list.
//
// A search on a presolved problem runs on the presolve record's reduced
// problem, which holds the tree. Its nodes are described in the columns of
// the problem the caller loaded: a bound on a kept column names its original
// column, a bound on any other column and every local cut go through the
// presolve maps as linear forms (a bound whose form has one column becomes a
// bound on it, else a row). What cannot be expressed in the loaded columns is
// left out: the node then describes a larger sub-problem that still holds
// every solution of the presolved one, so no solution is lost by it.
#include "mip/search/nodes/node_export.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "mip/ext/mipquad.h"
#include "mip/data/bound_change_list.h"
#include "mip/data/column_classes.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/node_local_lists.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/data/column_class_fill.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/node_packing.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "mip/run/solve_record.h"
#include "mip/data/working_copies.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "runtime/status_codes.h"

namespace {

constexpr int kNodeDoneKind = 4;  // counted as done by the statistics

MipSolveRecord *search_of(Problem *lp) {
  MipSolveRecord *rec = lp && lp->mip ? lp->mip->solve : nullptr;
  return rec && rec->tree ? rec : nullptr;
}

// Whether the problem's MIP search runs on its presolve record's reduced
// problem, which then holds the tree.
bool search_on_reduced_problem(const Problem *lp) {
  const Problem *reduced = lp->presolve ? lp->presolve->reduced : nullptr;
  return reduced && reduced != lp && reduced->mip && reduced->mip->solve && reduced->mip->solve->tree;
}

// The node set aside by the solve record can be described when it is packed
// or when the control record whose current list describes it exists (a
// record made for the export would know nothing of it).
bool aside_describable(const Problem *lp, const MipSolveRecord *rec) {
  return rec->root_node && (rec->root_node->packed == 'T' || lp->mip->control);
}

// Where the caller's arrays are written: an entry goes out while its
// position is below the space; the counts keep growing so that the
// surpluses tell what is missing.
struct Output {
  double *node_bounds;
  int64_t *bound_begins, *cut_begins;
  int32_t *bound_indices;
  double *bound_values;
  char *bound_types;
  int64_t bound_space;
  double *rhs;
  char *senses;
  int64_t cut_space;
  int64_t *ends;
  int32_t *nz_indices;
  double *nz_values;
  int64_t nz_space;
  int64_t nodes = 0, bounds = 0, cuts = 0, nzs = 0;

  void node(double bound) {
    if (node_bounds) node_bounds[nodes] = bound;
    if (bound_begins) bound_begins[nodes] = bounds;
    if (cut_begins) cut_begins[nodes] = cuts;
    ++nodes;
  }
  void bound(int32_t j, double v, char letter) {
    if (bounds < bound_space) {
      bound_indices[bounds] = j;
      bound_values[bounds] = v;
      bound_types[bounds] = letter;
    }
    ++bounds;
  }
  void row(int32_t k, const int32_t *ind, const double *val, double right, char sense) {
    if (nzs + k <= nz_space && k > 0) {
      std::memcpy(nz_indices + nzs, ind, sizeof(int32_t) * size_t(k));
      std::memcpy(nz_values + nzs, val, sizeof(double) * size_t(k));
    }
    nzs += k;
    if (cuts < cut_space) {
      if (rhs) rhs[cuts] = right;
      if (senses) senses[cuts] = sense;
      if (ends) ends[cuts] = nzs;
    }
    ++cuts;
  }
  bool short_of_space() const { return bounds > bound_space || cuts > cut_space || nzs > nz_space; }
};

// Carries bounds and rows of the problem the search runs on to the problem
// the caller loaded. Without presolve everything passes unchanged.
struct ColumnMap {
  Environment *env = nullptr;
  Problem *loaded = nullptr;        // the caller's problem; null: no mapping
  const int32_t *original = nullptr;  // reduced column -> original column
  const int32_t *kept = nullptr;      // original column -> reduced column
  int32_t reduced_cols = 0, loaded_cols = 0;
  std::vector<int32_t> ind;
  std::vector<double> val;

  int init(Environment *e, Problem *lp, Problem *reduced) {
    env = e;
    loaded = lp;
    loaded_cols = lp->data->ncols;
    reduced_cols = reduced->data->ncols;
    int32_t *rev = nullptr;
    if (int st = crush_get_maps(lp, nullptr, &rev, lp_ticks(env))) return st;
    original = rev;
    kept = lp->presolve->col_status;
    try {
      const size_t room = size_t(lp->presolve->orig_col_count > loaded_cols ? lp->presolve->orig_col_count
                                                                              : loaded_cols) + 1;
      ind.resize(room);
      val.resize(room);
    } catch (...) {
      return ZRVERR_NO_MEMORY;
    }
    return 0;
  }

  // The loaded column that reduced column j is, or -1.
  int32_t same_column(int32_t j) const {
    if (j < 0 || j >= reduced_cols) return -1;
    const int32_t o = original[j];
    return o >= 0 && o < loaded_cols && kept[o] == j ? o : -1;
  }

  // The form over loaded columns of the given form over reduced columns, in
  // ind/val (count *k) with the constant *c to add to a right-hand side;
  // false when it has no such form.
  bool form(int32_t n, const int32_t *in_ind, const double *in_val, int32_t *k, double *c) {
    *k = 0;
    *c = 0.0;
    if (n > 0 && ind.size() < size_t(n) + 1) return false;
    if (uncrush_form(env, loaded, n, in_ind, in_val, k, c, ind.data(), val.data())) return false;
    for (int32_t e = 0; e < *k; ++e)
      if (ind[size_t(e)] < 0 || ind[size_t(e)] >= loaded_cols) return false;
    return std::isfinite(*c);
  }

  // Bound v ('L' or 'U') on column j of the search's problem, appended to out.
  void bound(Output *out, int32_t j, double v, char letter) {
    if (!loaded) return out->bound(j, v, letter);
    if (const int32_t o = same_column(j); o >= 0) return out->bound(o, v, letter);
    const double one = 1.0;
    int32_t k = 0;
    double c = 0.0;
    if (!form(1, &j, &one, &k, &c)) return;
    if (k == 1) {
      const double a = val[0];
      // a * x + c <= v (or >=): dividing by a negative a turns the side.
      const char side = a > 0 ? letter : (letter == 'L' ? 'U' : 'L');
      return out->bound(ind[0], (v + c) / a, side);
    }
    if (k > 0) out->row(k, ind.data(), val.data(), v + c, letter == 'U' ? 'L' : 'G');
  }

  // Bounds every node of the presolved problem has and the loaded problem
  // does not: the presolved root bounds of kept columns where tighter than
  // the loaded ones, and the values presolve fixed removed columns at. Each
  // node carries them, so that a node describes its sub-problem as closely
  // as the loaded columns allow. reduced is the presolved column (-1 for a
  // removed one), col the loaded column.
  struct RootBound {
    int32_t reduced, col;
    double value;
    char letter;
  };
  std::vector<RootBound> root;

  int collect_root_bounds(Problem *reduced) {
    const PresolveData *pd = loaded->presolve;
    const LpData *r = reduced->data;
    std::vector<double> fixed;
    try {
      const int32_t cap = (pd->col_capacity > pd->col_count ? pd->col_capacity : pd->col_count) + 1;
      fixed.assign(size_t(cap), CRUSH_NOT_FIXED);
    } catch (...) {
      return ZRVERR_NO_MEMORY;
    }
    if (int st = crush_fixed_column_values(loaded, fixed.data(), lp_ticks(env))) return st;
    try {
      for (int32_t o = 0; o < loaded_cols; ++o) {
        const double lb = crush_user_bound(loaded, o, true), ub = crush_user_bound(loaded, o, false);
        const int32_t j = kept[o];
        double lo = -1e75, up = 1e75;
        if (j >= 0) {
          if (same_column(j) != o) continue;
          lo = r->lb[j];
          up = r->ub[j];
        } else if (o < pd->col_count && fixed[size_t(o)] < CRUSH_NOT_FIXED) {
          lo = up = fixed[size_t(o)];
        }
        if (lo > lb) root.push_back({j >= 0 ? j : -1, o, lo, 'L'});
        if (up < ub) root.push_back({j >= 0 ? j : -1, o, up, 'U'});
      }
    } catch (...) {
      return ZRVERR_NO_MEMORY;
    }
    tick_add(lp_ticks(env), 2 * uint64_t(loaded_cols) + 1);
    return 0;
  }

  // The root bounds onto out, but for those of presolved columns whose node
  // bound of the same letter was written (marks[j] bit 1 lower, bit 2 upper).
  void root_bounds(Output *out, const std::vector<char> &marks) const {
    for (const RootBound &b : root)
      if (b.reduced < 0 || !(marks[size_t(b.reduced)] & (b.letter == 'L' ? 1 : 2)))
        out->bound(b.col, b.value, b.letter);
  }

  // A local cut of the search's problem, appended to out as a row.
  void row(Output *out, int32_t n, const int32_t *in_ind, const double *in_val, double rhs, char sense) {
    if (!loaded) return out->row(n, in_ind, in_val, rhs, sense);
    int32_t k = 0;
    double c = 0.0;
    if (form(n, in_ind, in_val, &k, &c) && k > 0) out->row(k, ind.data(), val.data(), rhs + c, sense);
  }
};

// The working state that unpacking a node needs: the node problem, the
// control record and the column classes, each made when missing.
int prepare(Environment *env, Problem *lp) {
  int st = 0;
  if (!lp->mip->control && (st = mip_control_create(env, lp))) return st;
  if (!lp->node && (st = mipquad_create_node_problem(env, lp))) return st;
  if (!lp->mip->col_classes) {
    if ((st = mipdata_colclass_create(lp))) return st;
    if ((st = mip_colclass_fill(env, lp, lp->mip->col_classes))) {
      mipdata_colclass_free(&lp->mip->col_classes);
      return st;
    }
  }
  return lp->node ? 0 : ZRVERR_NULL_POINTER;
}

// The bound changes that make the node's sub-problem out of the root
// problem, into out (emptied first). The node itself is not touched.
int node_changes(Environment *env, Problem *lp, BbNode *node, bool in_process, BoundChangeList *out) {
  TickCounter *ticks = lp_ticks(env);
  out->count = 0;
  MipControl *ctl = lp->mip->control;
  if (node->packed != 'T') {
    if (!in_process || !ctl || !ctl->node_changes) return ZRVERR_INTERNAL_SIZE_DIFFERS;
    return mipdata_bdlist_copy(out, ctl->node_changes, ticks);
  }
  BbNode copy = *node;
  copy.seq = -1;
  copy.ext = nullptr;
  copy.words = nullptr;
  int st = 0;
  if (node->word_count > 0 && node->words) {
    copy.words = static_cast<uint32_t *>(mem_alloc(sizeof(uint32_t) * uint64_t(node->word_count)));
    if (!copy.words) return ZRVERR_NO_MEMORY;
    std::memcpy(copy.words, node->words, sizeof(uint32_t) * size_t(node->word_count));
  }
  if (node->ext && node->ext->changes) {
    if (!(st = node_ext_create(&copy.ext)))
      copy.ext->changes = mipdata_bdlist_clone(node->ext->changes, &st, ticks);
  }
  if (!st) {
    Problem *node_lp = lp->node;
    BoundChangeList *current = ctl->node_changes;
    StartRecord *start = node_lp->start;
    ctl->node_changes = out;
    node_lp->start = nullptr;
    st = mip_unpack_node(env, node_lp, lp->mip, lp->data->ctype, &copy, 0);
    lp_free_start(node_lp);
    node_lp->start = start;
    ctl->node_changes = current;
  }
  mem_free(&copy.words);
  node_ext_free(&copy.ext);
  return st;
}

// Describes one node: its bound, its tightest bound per column where that is
// tighter than the problem's own, and its local cuts as rows.
int describe(Environment *env, Problem *lp, BbNode *node, bool in_process, BoundChangeList *list,
             std::vector<double> &lo, std::vector<double> &up, std::vector<char> &seen, ColumnMap *map,
             Output *out) {
  const LpData *d = lp->data;
  out->node((d->objsense < 0 ? -1.0 : 1.0) * node->bound);
  int st = node_changes(env, lp, node, in_process, list);
  if (st) return st;
  for (int32_t k = 0; k < list->count; ++k) {
    const int32_t j = list->indices[k];
    if (j < 0 || j >= d->ncols) continue;
    const char t = list->types[k];
    const double v = list->values[k];
    if ((t == 'L' || t == 'B') && v > lo[j]) lo[j] = v;
    if ((t == 'U' || t == 'B') && v < up[j]) up[j] = v;
  }
  // seen: bit 4 the column was visited, bits 1 and 2 its lower and upper
  // bound written.
  for (int32_t k = 0; k < list->count; ++k) {
    const int32_t j = list->indices[k];
    if (j < 0 || j >= d->ncols || seen[j]) continue;
    seen[j] = 4;
    if (lo[j] > d->lb[j]) {
      map->bound(out, j, lo[j], 'L');
      seen[j] |= 1;
    }
    if (up[j] < d->ub[j]) {
      map->bound(out, j, up[j], 'U');
      seen[j] |= 2;
    }
  }
  map->root_bounds(out, seen);
  for (int32_t k = 0; k < list->count; ++k) {
    const int32_t j = list->indices[k];
    if (j < 0 || j >= d->ncols) continue;
    lo[j] = -1e75;
    up[j] = 1e75;
    seen[j] = 0;
  }
  tick_add(lp_ticks(env), 3 * uint64_t(list->count) + 1);
  // Local cuts of the node's subtree.
  CutIndexList *cuts = node->ext && node->ext->cuts ? node->ext->cuts->cut_indices : nullptr;
  const int32_t ncuts = cutpool_list_count(cuts);
  std::vector<int32_t> ind;
  std::vector<double> val;
  for (int32_t c = 0; c < ncuts; ++c) {
    int32_t nnz = 0;
    if ((st = cutpool_list_read_cut(env, cuts, c, nullptr, nullptr, &nnz, nullptr, nullptr, nullptr, nullptr)))
      return st;
    ind.resize(size_t(nnz > 0 ? nnz : 1));
    val.resize(ind.size());
    double rhs = 0.0;
    char sense = 'L';
    if ((st = cutpool_list_read_cut(env, cuts, c, nullptr, nullptr, &nnz, &rhs, &sense, ind.data(), val.data())))
      return st;
    if (nnz > 0) map->row(out, nnz, ind.data(), val.data(), rhs, sense);
  }
  return 0;
}

}  // namespace

int64_t mipdata_grab_nodes_count(Problem *lp, int64_t max_nodes) {
  if (lp_is_valid(lp) && search_on_reduced_problem(lp)) lp = lp->presolve->reduced;
  MipSolveRecord *rec = lp_is_valid(lp) ? search_of(lp) : nullptr;
  if (!rec || max_nodes <= 0) return 0;
  const int64_t open = tree_open_node_count(rec->tree);
  if (open >= max_nodes) return max_nodes;
  return open + (aside_describable(lp, rec) ? 1 : 0);
}

int mipdata_grab_nodes(Environment *env, Problem *lp, int64_t *node_count, double *node_bounds, int64_t *bound_count,
                       int64_t *node_bound_begins, int32_t *bound_indices, double *bound_values, char *bound_types,
                       int64_t bound_space, int64_t *bound_surplus, int64_t *cut_count, int64_t *node_cut_begins,
                       double *cut_right_hand, char *cut_senses, int64_t cut_space, int64_t *cut_surplus,
                       int64_t *non_zero_count, int64_t *cut_ends, int32_t *cut_column_indices,
                       double *cut_coefficients, int64_t non_zero_space, int64_t *non_zero_surplus,
                       int64_t max_nodes) {
  for (int64_t *o : {node_count, bound_count, cut_count, non_zero_count})
    if (o) *o = 0;
  for (auto [o, space] : {std::pair{bound_surplus, bound_space}, std::pair{cut_surplus, cut_space},
                          std::pair{non_zero_surplus, non_zero_space}})
    if (o) *o = space;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (bound_space > 0 && (!bound_indices || !bound_values || !bound_types)) return ZRVERR_NULL_POINTER;
  if (non_zero_space > 0 && (!cut_column_indices || !cut_coefficients)) return ZRVERR_NULL_POINTER;
  // A search on a presolved problem keeps its tree in the reduced problem;
  // its nodes are described in the given problem's columns.
  ColumnMap map;
  Problem *const loaded = lp;
  if (search_on_reduced_problem(lp)) {
    lp = lp->presolve->reduced;
    if ((st = map.init(env, loaded, lp)) || (st = map.collect_root_bounds(lp))) return st;
  }
  MipSolveRecord *rec = search_of(lp);
  if (!rec || max_nodes <= 0) return bound_space < 0 || cut_space < 0 || non_zero_space < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
  const bool aside_known = aside_describable(lp, rec);
  if ((st = prepare(env, lp))) return st;

  BbTree *tree = rec->tree;
  if ((st = lock_rw_write(env, &tree->lock))) return st;
  // Nodes still queued by the search's threads join the tree first.
  for (int32_t t = 0; !st && tree->pool && t < tree->pool->queue_threads; ++t)
    st = tree_flush_thread_queue(env, rec, t);
  const int64_t selections = tree->selections;
  const int64_t open = tree_open_node_count(tree);
  const bool with_aside = aside_known && open < max_nodes;
  const int64_t wanted = open < max_nodes ? open : max_nodes;

  std::vector<BbNode *> taken;
  const int32_t ncols = lp->data->ncols;
  std::vector<double> lo, up;
  std::vector<char> seen;
  BoundChangeList *list = nullptr;
  if (!st) {
    try {
      taken.reserve(size_t(wanted + 1));
      lo.assign(size_t(ncols), -1e75);
      up.assign(size_t(ncols), 1e75);
      seen.assign(size_t(ncols), 0);
    } catch (...) {
      st = ZRVERR_NO_MEMORY;
    }
  }
  if (!st && !(list = mipdata_bdlist_create(&st))) st = st ? st : ZRVERR_NO_MEMORY;

  Output out{node_bounds,    node_bound_begins, node_cut_begins, bound_indices, bound_values,
             bound_types,    bound_space,       cut_right_hand,  cut_senses,    cut_space,
             cut_ends,       cut_column_indices, cut_coefficients, non_zero_space};
  BbNode *aside = nullptr;
  if (!st && with_aside) {
    aside = rec->root_node;
    st = describe(env, lp, aside, true, list, lo, up, seen, &map, &out);
  }
  for (int64_t k = 0; !st && k < wanted; ++k) {
    BbNode *node = nullptr;
    if ((st = tree_select_node(env, rec, &node))) break;
    if (!node) break;
    taken.push_back(node);
    st = describe(env, lp, node, false, list, lo, up, seen, &map, &out);
  }
  mipdata_bdlist_free(&list);
  if (!st && out.short_of_space()) st = ZRVERR_ARRAY_TOO_SHORT;

  if (st) {
    // Every node goes back, the last taken first; the node set aside stays
    // where it is.
    for (size_t k = taken.size(); k-- > 0;) {
      BbNode *node = taken[k];
      if (tree_insert_node(env, rec, &node, tree_node_key(env, rec, node))) {
        if (rec->run_record) mip_stats_node_done(env, rec->run_record, node, kNodeDoneKind);
        mip_node_free(env, &node);
        if (st == ZRVERR_ARRAY_TOO_SHORT) st = ZRVERR_NO_TREE;
      }
    }
    tree->selections = selections;
  } else {
    for (BbNode *node : taken) {
      if (rec->run_record) mip_stats_node_done(env, rec->run_record, node, kNodeDoneKind);
      mip_node_free(env, &node);
    }
    if (aside) {
      if (rec->run_record) mip_stats_node_done(env, rec->run_record, aside, kNodeDoneKind);
      MipControl *ctl = lp->mip->control;
      if (ctl && ctl->current_node == aside) mip_control_set_current_node(ctl, nullptr);
      mip_node_free(env, &rec->root_node);
    }
  }
  tree_refresh_best_bound(tree, lp_ticks(env));
  rec->counters.nodes_open = tree_open_node_count(tree) + (rec->root_node ? 1 : 0);
  // The given problem's record reports the search's figures (copied there
  // when the search stopped): its open-node count follows the tree.
  if (MipSolveRecord *shown = loaded != lp && loaded->mip ? loaded->mip->solve : nullptr; shown && shown != rec)
    shown->counters.nodes_open = rec->counters.nodes_open;
  lock_rw_unlock(&tree->lock);

  if (st && st != ZRVERR_ARRAY_TOO_SHORT && st != ZRVERR_NO_TREE) return st;
  if (node_count) *node_count = out.nodes;
  auto written = [](int64_t need, int64_t space) { return need < space ? need : (space > 0 ? space : 0); };
  if (bound_count) *bound_count = written(out.bounds, bound_space);
  if (cut_count) *cut_count = written(out.cuts, cut_space);
  if (non_zero_count) *non_zero_count = written(out.nzs, non_zero_space);
  if (bound_surplus) *bound_surplus = bound_space - out.bounds;
  if (cut_surplus) *cut_surplus = cut_space - out.cuts;
  if (non_zero_surplus) *non_zero_surplus = non_zero_space - out.nzs;
  return st;
}
