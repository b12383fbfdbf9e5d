// Installing an open node's sub-problem on a thread's node LP.
#include "mip/search/install.h"

#include <algorithm>
#include <cstring>

#include "mip/boundlist.h"
#include "mip/mipcontrol.h"
#include "mip/mipdata.h"
#include "mip/nodebounds.h"
#include "mip/search/node.h"
#include "mip/search/nodepack.h"
#include "mip/solverec.h"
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
  int32_t next_cut = 0, next_impl = 0, dest = 0;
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

int mip_node_subproblem(Environment *env, Problem *mip_problem, MipSolveRecord *solve, Problem *node_lp,
                        MipData *mip, const char *ctype, const IndicatorData *ind, const double *root_lb,
                        const double *root_ub, BbNode *node) {
  (void)mip_problem;
  (void)solve;
  if (!node || !lp_is_valid(node_lp) || !mip || !mip->control || !root_lb || !root_ub) return ZRVERR_NULL_POINTER;
  MipControl *control = mip->control;
  if (!control->node_changes) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = lp_ticks(env);
  const int32_t ncols = node_lp->data->ncols;
  // Root bounds back, for the columns the old node changed and those the
  // indicators changed through them.
  int st = restore_root_bounds(env, node_lp, control->node_changes, root_lb, root_ub);
  if (!st) st = restore_root_bounds(env, node_lp, control->ind_changes, root_lb, root_ub);
  if (st) return st;
  // Local cut and implication rows are exchanged here once their lists
  // exist; until then the node LP holds none and the extra rows keep their
  // order, so the unpacked basis matches them by position.
  if ((st = mip_unpack_node(env, node_lp, mip, ctype, node, 0))) return st;
  never_loosen(control->node_changes, ncols, root_lb, root_ub);
  if (control->node_changes->count > 0) {
    ImpliedBoundsArgs implied = {ind, control->ind_work, control->ind_changes};
    const bool with_ind = ind && control->ind_work && control->ind_changes;
    if ((st = mipdata_apply_bdlist(env, node_lp, control->node_changes, with_ind ? &implied : nullptr))) return st;
  }
  // The remaining parts now live in the control record.
  NodeExtension *e = node->ext;
  if (e && e->changes2) {
    if (!control->node_changes2 && !(control->node_changes2 = mipdata_bdlist_create(&st))) return ZRVERR_NO_MEMORY;
    if ((st = mipdata_bdlist_copy(control->node_changes2, e->changes2, ticks))) return st;
    mipdata_bdlist_free(&e->changes2);
  } else if (control->node_changes2) {
    control->node_changes2->count = 0;
  }
  if (e && e->cuts && mip_control_hooks.local_cuts_free) mip_control_hooks.local_cuts_free(&e->cuts);
  if (e && e->impls && mip_control_hooks.local_impls_free) mip_control_hooks.local_impls_free(&e->impls);
  tick_add(ticks, static_cast<uint64_t>(control->node_changes->count) + 1);
  return 0;
}
