// Installing an open node's sub-problem on a thread's node LP.
#include "mip/search/tree/node_install.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/data/bound_change_list.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/node_local_lists.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/run/scratch_pool.h"
#include "mip/search/nodes/cut_row_ids.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/node_packing.h"
#include "mip/run/solve_record.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/problem.h"

namespace {

// Fills the current extra rows of rows (indexed by LP row) from saved (the
// old extra rows, saved_count of them): other extra rows in order into the
// rows the map marks -1, cuts and implications through their old rows. Every
// index is checked against the arrays it reads or writes.
template <class T>
void fill_extra_rows(const ExtraRowMatch &m, const T *saved, int32_t saved_count, T *rows) {
  const int32_t base = m.base_rows;
  auto old_slot = [&](int32_t row) { return row - base >= 0 && row - base < saved_count ? row - base : -1; };
  auto new_slot = [&](int32_t row) { return row - base >= 0 && row - base < m.extra ? row - base : -1; };
  int32_t next_cut = 0, next_impl = 0, dest = 0, other = 0;
  for (int32_t o = 0; o < std::min(m.old_extra, saved_count); ++o) {
    const int32_t row = base + o;
    if (next_cut < m.node_cut_count && m.node_cut_rows[next_cut] == row) {
      ++next_cut;
      continue;
    }
    if (next_impl < m.node_impl_count && m.node_impl_rows[next_impl] == row) {
      ++next_impl;
      continue;
    }
    if (m.other_rows) {
      // The row that holds the same shared cut now, unless that is a local
      // row of the node (or no row).
      const int32_t to = other < m.other_count ? new_slot(m.other_rows[other]) : -1;
      ++other;
      if (to >= 0 && (!m.row_map || m.row_map[to] == -1)) rows[base + to] = saved[o];
      continue;
    }
    while (dest < m.extra && m.row_map && m.row_map[dest] != -1) ++dest;
    if (dest >= m.extra) break;
    rows[base + dest++] = saved[o];
  }
  for (int32_t k = 0; k < std::min(m.cut_count, m.node_cut_count); ++k) {
    if (m.node_cut_rows[k] < 0) break;
    const int32_t from = old_slot(m.node_cut_rows[k]), to = new_slot(m.cut_rows[k]);
    if (from >= 0 && to >= 0) rows[base + to] = saved[from];
  }
  for (int32_t k = 0; k < m.impl_count; ++k) {
    const int32_t p = m.impl_position ? m.impl_position[k] : k;
    if (p < 0 || p >= m.node_impl_count) continue;
    const int32_t from = old_slot(m.node_impl_rows[p]), to = new_slot(m.impl_rows[k]);
    if (from >= 0 && to >= 0) rows[base + to] = saved[from];
  }
}

// Gives the columns of the list their root bounds back in the node LP: 'L'
// entries the lower, 'U' the upper, 'B' both; the list is left empty.
int restore_root_bounds(Environment *env, Problem *lp, BoundChangeList *list, const double *root_lb,
                        const double *root_ub) {
  if (!list) return 0;
  const int32_t n = lp->data->ncols;
  for (int32_t k = 0; k < list->count; ++k) {
    const int32_t j = list->indices[k];
    const char t = list->types[k];
    if (j < 0 || j >= n) continue;
    int32_t cols[2] = {j, j};
    char letters[2] = {'L', 'U'};
    double values[2] = {root_lb[j], root_ub[j]};
    const int32_t first = t == 'U' ? 1 : 0, count = t == 'B' ? 2 : 1;
    if (t != 'L' && t != 'U' && t != 'B') continue;
    if (int st = mipdata_chg_bounds_warn(env, lp, count, cols + first, letters + first, values + first, nullptr))
      return st;
  }
  list->count = 0;
  return 0;
}

// Drops the entries that would loosen a root bound; a fixing above both
// root bounds becomes a lower bound, one below both an upper bound.
void never_loosen(BoundChangeList *list, int32_t ncols, const double *root_lb, const double *root_ub) {
  int32_t kept = 0;
  for (int32_t k = 0; k < list->count; ++k) {
    const int32_t j = list->indices[k];
    char t = list->types[k];
    const double v = list->values[k];
    if (j < 0 || j >= ncols) continue;
    if ((t == 'L' && v < root_lb[j]) || (t == 'U' && v > root_ub[j])) continue;
    if (t == 'B' && v > root_lb[j] && v > root_ub[j]) t = 'L';
    else if (t == 'B' && v < root_lb[j] && v < root_ub[j]) t = 'U';
    list->indices[kept] = j;
    list->types[kept] = t;
    list->values[kept++] = v;
  }
  list->count = kept;
}

}  // namespace

void mip_node_remap_row_statuses(const ExtraRowMatch *m, const int32_t *saved, int32_t *statuses) {
  for (int32_t r = 0; r < m->extra; ++r) statuses[m->base_rows + r] = 1;
  fill_extra_rows(*m, saved, m->old_extra, statuses);
}

int mip_node_remap_row_values(const ExtraRowMatch *m, double default_value, const char *senses, const double *rhs,
                              double *values, TickCounter *ticks) {
  const int32_t base = m->base_rows, keep = std::min(m->old_extra, m->extra);
  double *copy = nullptr;
  if (keep > 0) {
    copy = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(keep)));
    if (!copy) return ZRVERR_NO_MEMORY;
    std::memcpy(copy, values + base, sizeof(double) * static_cast<size_t>(keep));
  }
  for (int32_t r = base; r < base + m->extra; ++r) {
    const double v = rhs ? rhs[r] : default_value;
    values[r] = senses && senses[r] == 'G' ? -v : v;
  }
  fill_extra_rows(*m, copy, keep, values);
  mem_free(&copy);
  if (ticks) tick_add(ticks, 2 * static_cast<uint64_t>(m->extra + m->old_extra) + 1);
  return 0;
}

namespace {

// Work arrays of one installation, released on every path.
struct InstallWork {
  MipControl *control = nullptr;
  int32_t ncols = 0;
  int32_t *marks = nullptr;      // row marks, then the deletion map
  int32_t *saved = nullptr;      // statuses of the node's old extra rows
  int32_t *row_map = nullptr;    // per current extra row: its cut or implication
  int32_t *other_rows = nullptr; // per old global row: the row of its cut now
  int32_t *positions = nullptr;  // candidate positions of the added implications
  int32_t *ind = nullptr;        // one cut read from the pool
  double *val = nullptr;
  bool ind_scratch = false, val_scratch = false;

  ~InstallWork() {
    mem_free(&marks);
    mem_free(&saved);
    mem_free(&row_map);
    mem_free(&other_rows);
    mem_free(&positions);
    if (ind_scratch) mip_scratch_put_int(control, &ind, ncols);
    if (val_scratch) mip_scratch_put_dbl(control, &val, ncols);
    mem_free(&ind);
    mem_free(&val);
  }
  // Column-sized arrays for reading cuts: the control record's scratch pool
  // when it has them, else allocated.
  int cut_arrays() {
    if (ind) return 0;
    const int64_t n = std::max<int64_t>(ncols, 1);
    ind_scratch = (ind = mip_scratch_get_int(control, n)) != nullptr;
    val_scratch = (val = mip_scratch_get_dbl(control, n)) != nullptr;
    if (!ind) ind = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(n)));
    if (!val) val = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(n)));
    return ind && val ? 0 : ZRVERR_NO_MEMORY;
  }
};

int32_t cut_id(const LocalCutList *l, int32_t k) { return l->cut_indices->entries[k]; }

// Length of the common prefix of the current local cuts and the node's, and
// whether a common cut sits at another row than it did in the node (or the
// lists differ before either ends): the stored row statuses then move.
int32_t cut_prefix(const LocalCutList *cur, const LocalCutList *want, bool *reorder) {
  const int32_t n = std::min(mipdata_local_cut_count(cur), mipdata_local_cut_count(want));
  for (int32_t k = 0; k < n; ++k) {
    if (cut_id(cur, k) != cut_id(want, k)) {
      *reorder = true;
      return k;
    }
    if (cur->rows[k] != want->rows[k]) *reorder = true;
  }
  return n;
}

// The same for the implication rows: equal entries with values within 1e-10.
int32_t impl_prefix(const LocalImplicationList *cur, const LocalImplicationList *want, bool *reorder) {
  const int32_t n = std::min(mipdata_local_impl_count(cur), mipdata_local_impl_count(want));
  for (int32_t k = 0; k < n; ++k) {
    if (cur->entries[k] != want->entries[k] || std::fabs(cur->values[k] - want->values[k]) > 1e-10) {
      *reorder = true;
      return k;
    }
    if (cur->rows[k] != want->rows[k]) *reorder = true;
  }
  return n;
}

// Adds the node's cuts from position first on as rows, listing each in the
// control record's current cut list with its row.
int add_node_cuts(Environment *env, Problem *lp, MipControl *control, MipSolveRecord *solve, const LocalCutList *want,
                  int32_t first, InstallWork *w, TickCounter *ticks) {
  const int32_t n = mipdata_local_cut_count(want);
  if (first >= n) return 0;
  if (!control->node_cuts) {
    if (int st = mipdata_local_cut_list_create(2 * n, solve ? solve->cut_pools : nullptr, &control->node_cuts))
      return st;
    control->node_cuts->cut_indices->pool = want->cut_indices->pool;
  }
  if (int st = w->cut_arrays()) return st;
  const int32_t base = lp_num_rows(lp);
  int st = 0;
  for (int32_t k = first; k < n && !st; ++k) {
    int32_t nnz = 0, tag = -1;
    double rhs = 0.0;
    char sense = 'L';
    if ((st = cutpool_list_read_cut(env, want->cut_indices, k, nullptr, &tag, &nnz, nullptr, nullptr, nullptr,
                                    nullptr)))
      break;
    if (nnz < 0 || nnz > w->ncols) {
      st = ZRVERR_INTERNAL_SIZE_DIFFERS;
      break;
    }
    if (nnz > 0 && (st = cutpool_list_read_cut(env, want->cut_indices, k, nullptr, &tag, &nnz, &rhs, &sense, w->ind,
                                               w->val)))
      break;
    // A slot the pool no longer holds reads as no entries: it stays an
    // empty row 0 <= 0 so that the list keeps naming the LP's rows.
    if (nnz == 0) rhs = 0.0, sense = 'L';
    const int64_t beg = 0;
    const int32_t row = base + (k - first);
    if ((st = chg_add_rows(env, lp, 0, 1, nnz, &rhs, &sense, &beg, w->ind, w->val, nullptr, nullptr))) break;
    st = mipdata_local_cut_list_add(control->node_cuts, cut_id(want, k), row);
  }
  const int flushed = lp_flush_pending(env, lp);
  if (ticks) tick_add(ticks, static_cast<uint64_t>(n - first) + 1);
  return st ? st : flushed;
}

// Adds the node's implication rows from position first on.
int add_node_impls(Environment *env, Problem *mip_problem, MipSolveRecord *solve, Problem *lp, MipControl *control,
                   LocalImplicationList *want, int32_t first, InstallWork *w, TickCounter *ticks) {
  const int32_t n = mipdata_local_impl_count(want) - first;
  if (n <= 0) return 0;
  if (!control->node_impls)
    if (int st = mipdata_local_impl_create(&control->node_impls)) return st;
  w->positions = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(n)));
  if (!w->positions) return ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < n; ++k) w->positions[k] = k;
  // The node's entries from first on, seen as candidates.
  ImplCandidateList view{n, n, want->entries + first, want->values + first};
  return mipdata_local_impl_add_rows(env, mip_problem, solve, lp, control, &view, n, w->positions, ticks);
}

// The pricing norms a node brought back follow its old rows; once its extra
// rows moved they no longer fit and are dropped (they are only a warm start).
void drop_norms(StartRecord *s) {
  if (!s) return;
  mem_free(&s->pnorm_col);
  mem_free(&s->pnorm_row);
  mem_free(&s->dnorm);
  mem_free(&s->dnorm_head);
  s->pnorm_count = s->dnorm_count = 0;
}

}  // namespace

void mip_node_keep_row_ids(Environment *env, MipSolveRecord *solve, Problem *node_lp, MipData *mip,
                           const SubproblemLists *lists, BbNode *node) {
  if (!node || node->packed != 'T' || !(node->binary_form || node->integer_form) || !mip || !lists) return;
  MipControl *control = mip->control;
  if (!control || control->threads <= 1 || !control->cut_row_ids || control->cut_row_ids->base < 0) return;
  if (!solve) solve = mip->solve;
  CutRowIds *ids = control->cut_row_ids;
  if (cut_row_ids_refresh(env, node_lp, solve ? solve->cut_pools : nullptr, lists->cuts, lists->impls, ids)) return;
  NodeExtension *e = node_ext_get(node);
  if (!e) return;
  cut_row_ids_release(&e->row_ids);
  e->row_ids = cut_row_ids_share(ids);
}

int mip_node_subproblem(Environment *env, Problem *mip_problem, MipSolveRecord *solve, Problem *node_lp,
                        MipData *mip, const char *ctype, const IndicatorData *ind, const double *root_lb,
                        const double *root_ub, BbNode *node) {
  if (!node || !lp_is_valid(node_lp) || !mip || !mip->control || !root_lb || !root_ub) return ZRVERR_NULL_POINTER;
  MipControl *control = mip->control;
  if (!control->node_changes) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = lp_ticks(env);
  const int32_t ncols = node_lp->data->ncols;
  // Local rows a callback gave the node left behind belong to its subtree:
  // never to the node coming in.
  if (control->pending_cuts) cutpool_clear(env, control->pending_cuts);
  InstallWork w;
  w.control = control;
  w.ncols = ncols;
  // Root bounds back, for the columns the old node changed and those the
  // indicators changed through them.
  int st = restore_root_bounds(env, node_lp, control->node_changes, root_lb, root_ub);
  if (!st) st = restore_root_bounds(env, node_lp, control->ind_changes, root_lb, root_ub);
  if (st) return st;

  // Local rows out: the current cuts and implications past the prefix the
  // node shares with them.
  NodeExtension *e = node->ext;
  LocalCutList *want_cuts = e && mipdata_local_cut_count(e->cuts) > 0 ? e->cuts : nullptr;
  LocalImplicationList *want_impls = e && mipdata_local_impl_count(e->impls) > 0 ? e->impls : nullptr;
  if (want_cuts && !want_cuts->cut_indices->pool) {
    if (control->node_cuts) want_cuts->cut_indices->pool = control->node_cuts->cut_indices->pool;
    else if (solve && solve->cut_pools) mipdata_local_cut_list_attach(want_cuts, solve->cut_pools);
    if (!want_cuts->cut_indices->pool) return ZRVERR_NULL_POINTER;
  }
  bool reorder = false;
  LocalCutList *cur_cuts = control->node_cuts;
  LocalImplicationList *cur_impls = control->node_impls;
  const int32_t cut_keep = cut_prefix(cur_cuts, want_cuts, &reorder);
  const int32_t impl_keep = impl_prefix(cur_impls, want_impls, &reorder);
  const int32_t cut_drop = mipdata_local_cut_count(cur_cuts) - cut_keep;
  const int32_t impl_drop = mipdata_local_impl_count(cur_impls) - impl_keep;
  if (cut_drop > 0 || impl_drop > 0) {
    if ((st = lp_flush_pending(env, node_lp))) return st;
    const int32_t m = lp_num_rows(node_lp);
    w.marks = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(m) + 1, sizeof(int32_t)));
    if (!w.marks) return ZRVERR_NO_MEMORY;
    for (int32_t k = cut_keep; k < cut_keep + cut_drop; ++k)
      if (cur_cuts->rows[k] >= 0 && cur_cuts->rows[k] < m) w.marks[cur_cuts->rows[k]] = 1;
    for (int32_t k = impl_keep; k < impl_keep + impl_drop; ++k)
      if (cur_impls->rows[k] >= 0 && cur_impls->rows[k] < m) w.marks[cur_impls->rows[k]] = 1;
    if (cur_cuts) cur_cuts->cut_indices->count = cut_keep;
    if (cur_impls) cur_impls->count = impl_keep;
    if ((st = mip_node_delete_marked_rows(env, node_lp, control, w.marks, ticks))) return st;
  }

  // With several workers, the worker's record of its global cut rows (made
  // before the node is unpacked, so that a failure leaves it packed).
  const int32_t rows_kept = lp_num_rows(node_lp);
  int32_t base = solve && solve->base_rows >= 0 ? solve->base_rows
                 : mip_problem && lp_is_valid(mip_problem) ? mip_problem->data->nrows
                                                           : rows_kept;
  base = std::clamp(base, 0, rows_kept);
  CutRowIds *ids = nullptr;
  if (control->threads > 1 && !(ids = cut_row_ids_of(control, base))) return ZRVERR_NO_MEMORY;

  // The node's basis and bound changes.
  const bool stored_basis = node->packed == 'T' && (node->binary_form || node->integer_form);
  const int32_t packed_rows = node->packed_rows;
  if ((st = mip_unpack_node(env, node_lp, mip, ctype, node, 0))) return st;
  never_loosen(control->node_changes, ncols, root_lb, root_ub);
  if (control->node_changes->count > 0) {
    ImpliedBoundsArgs implied = {ind, control->ind_work, control->ind_changes};
    const bool with_ind = ind && control->ind_work && control->ind_changes;
    if ((st = mipdata_apply_bdlist(env, node_lp, control->node_changes, with_ind ? &implied : nullptr))) return st;
  }

  // The statuses the node stored for its extra rows, by their old positions,
  // before rows are added.
  const int32_t old_extra = std::max(0, packed_rows - base);
  const bool adds = mipdata_local_cut_count(want_cuts) > cut_keep || mipdata_local_impl_count(want_impls) > impl_keep;
  // A node another worker stored (or this one before its global rows were
  // renumbered) names its global rows by their shared cuts: unless they are
  // the first global rows here in the same order, its row statuses go to
  // the rows of those cuts.
  const CutRowIdSnapshot *row_ids = e ? e->row_ids : nullptr;
  CutPoolSet *set = solve ? solve->cut_pools : mip->solve ? mip->solve->cut_pools : nullptr;
  bool foreign = false;
  if (row_ids && ids && !cut_row_ids_same_lineage(row_ids, ids))
    foreign = cut_row_ids_refresh(env, node_lp, set, control->node_cuts, control->node_impls, ids) != 0 ||
              !cut_row_ids_prefix_of(row_ids, ids);
  const bool moved = reorder || adds || cut_drop > 0 || impl_drop > 0 || foreign;
  const bool remap = stored_basis && lp_has_basis(node_lp) && moved && old_extra > 0;
  if (remap) {
    w.saved = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(old_extra)));
    if (!w.saved) return ZRVERR_NO_MEMORY;
    std::memcpy(w.saved, node_lp->start->rstat + base, sizeof(int32_t) * static_cast<size_t>(old_extra));
  }

  // Local rows in: the node's cuts and implications past the shared prefix.
  if (want_cuts && (st = add_node_cuts(env, node_lp, control, solve, want_cuts, cut_keep, &w, ticks))) return st;
  if (want_impls &&
      (st = add_node_impls(env, mip_problem, solve, node_lp, control, want_impls, impl_keep, &w, ticks)))
    return st;

  // The stored statuses follow the extra rows to their new places.
  if (stored_basis && moved && lp_has_basis(node_lp)) {
    drop_norms(node_lp->start);
    const int32_t extra = lp_num_rows(node_lp) - base;
    if (remap && extra > 0) {
      w.row_map = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(extra)));
      if (!w.row_map) return ZRVERR_NO_MEMORY;
      std::fill(w.row_map, w.row_map + extra, -1);
      const LocalCutList *cc = control->node_cuts;
      const LocalImplicationList *ci = control->node_impls;
      for (int32_t k = 0; k < mipdata_local_cut_count(cc); ++k)
        if (cc->rows[k] >= base && cc->rows[k] < base + extra) w.row_map[cc->rows[k] - base] = k;
      for (int32_t k = 0; k < mipdata_local_impl_count(ci); ++k)
        if (ci->rows[k] >= base && ci->rows[k] < base + extra) w.row_map[ci->rows[k] - base] = k;
      // The global rows by their shared cuts: this worker's record brought
      // up to the LP that now holds the node's local rows. Without it they
      // go in order, as on the worker that stored the node.
      const int32_t *others = nullptr;
      if (foreign) {
        w.other_rows = static_cast<int32_t *>(
            mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(row_ids->count) + 1)));
        if (w.other_rows && !cut_row_ids_refresh(env, node_lp, set, cc, ci, ids) &&
            !cut_row_ids_match(row_ids, ids, w.other_rows))
          others = w.other_rows;
        tick_add(ticks, static_cast<uint64_t>(row_ids->count + ids->count) + 1);
      }
      const ExtraRowMatch m = {base,
                               old_extra,
                               extra,
                               mipdata_local_cut_count(want_cuts),
                               want_cuts ? want_cuts->rows : nullptr,
                               mipdata_local_cut_count(cc),
                               cc ? cc->rows : nullptr,
                               mipdata_local_impl_count(want_impls),
                               want_impls ? want_impls->rows : nullptr,
                               mipdata_local_impl_count(ci),
                               ci ? ci->rows : nullptr,
                               nullptr,
                               w.row_map,
                               others ? row_ids->count : 0,
                               others};
      mip_node_remap_row_statuses(&m, w.saved, node_lp->start->rstat);
    } else {
      for (int32_t r = base; r < lp_num_rows(node_lp); ++r) node_lp->start->rstat[r] = 1;
    }
  }

  // The remaining parts now live in the control record.
  if (e && e->changes2) {
    if (!control->node_changes2 && !(control->node_changes2 = mipdata_bdlist_create(&st))) return ZRVERR_NO_MEMORY;
    if ((st = mipdata_bdlist_copy(control->node_changes2, e->changes2, ticks))) return st;
    mipdata_bdlist_free(&e->changes2);
  } else if (control->node_changes2) {
    control->node_changes2->count = 0;
  }
  if (e && e->cuts) mipdata_local_cut_list_free(&e->cuts);
  if (e && e->impls) mipdata_local_impl_free(&e->impls);
  if (e) cut_row_ids_release(&e->row_ids);
  tick_add(ticks, static_cast<uint64_t>(control->node_changes->count) + 1);
  return 0;
}
