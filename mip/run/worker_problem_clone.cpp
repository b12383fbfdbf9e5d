// Worker copies of a MIP problem: clone logs, node LP and MIP data copies,
// and the copies of bases, solved problems and special ordered sets.
#include "mip/run/worker_problem_clone.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "lp/optimizer_entries.h"
#include "mip/data/bound_change_list.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/nameset.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/tempfile.h"

namespace {

// The counter work is charged to (the process-wide one when none is given).
TickCounter *counter(TickCounter *ticks) { return ticks ? ticks : tick_default_counter(); }

template <class T> T *copy_array(const T *src, int64_t n) {
  auto *a = static_cast<T *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(T)));
  if (a && src && n > 0) std::memcpy(a, src, static_cast<size_t>(n) * sizeof(T));
  return a;
}

// The clone log of worker i, under the ZRV_PARAM_CLONELOG rule. Every way
// it cannot be had (no file name, no memory for it, a file that cannot be
// opened) leaves the clone without a log: the log is no part of the result.
void open_clone_log(Environment *env, const Problem *lp, const MipData *mip, Environment *clone, int32_t i) {
  const int32_t mode = kParamClonelog.get(env);
  FILE *parent_log = nullptr;
  msg_get_log_file(env, &parent_log);
  if (!(mode == 1 || (mode == 0 && parent_log))) return;
  // A clone that has a log of its own already keeps it (a second file would
  // never be closed).
  FILE *own = nullptr;
  msg_get_log_file(clone, &own);
  if (own) return;
  // An empty directory name is the current directory, not the root.
  const char *dir = kParamWorkdir.get(env);
  if (!dir || !*dir) dir = ".";
  // The directory is the user's own text: the name is built with bounds
  // checks and opened as it is, never handed to a shell.
  const size_t need = std::strlen(dir) + 32;
  char *path = static_cast<char *>(mem_alloc(need));
  if (!path) return;
  const int len = std::snprintf(path, need, "%s/clone%d.log", dir, i);
  FILE *f = len > 0 && static_cast<size_t>(len) < need ? std::fopen(path, "a") : nullptr;
  mem_free(&path);
  if (!f) return;
  msg_set_log_file(clone, f);
  // A later run of the same search (after a restart) appends to the file
  // it wrote before, without a second header.
  const int32_t run = mip->solve ? mip->solve->run_number : 0;
  if (run > 0) return;
  char when[64] = "";
  const time_t now = std::time(nullptr);
  util_ctime(&now, when);
  const char *name = lp->data && lp->data->name ? lp->data->name : "";
  msg_printf(clone->chan_log, "\nLog for '%s' Clone_%d (V%s) %s\n", name, i,
             env->version_text ? env->version_text : ENV_VERSION_TEXT, when);
}

}  // namespace

int mip_clone_worker_open(Environment *env, Problem *lp, Environment *clone, Problem **out_lp, MipData **out_mip,
                          int32_t i, int open_log) {
  if (out_lp) *out_lp = nullptr;
  if (out_mip) *out_mip = nullptr;
  if (!out_lp || !out_mip) return ZRVERR_NULL_POINTER;
  if (!env_valid(env) || !env_valid(clone)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp) || !lp->mip || !lp_is_valid(lp->node)) return ZRVERR_NO_PROBLEM;
  Problem *node = lp->node;
  if (open_log) open_clone_log(env, lp, lp->mip, clone, i);

  int st = 0;
  Problem *copy = lp_clone_full(clone, node, &st);
  if (!copy) return st ? st : ZRVERR_NO_MEMORY;
  if (node->heur_record) st = lp_clone_aux_record(copy, node->heur_record, node);
  MipData *mip = nullptr;
  if (!st) st = mipdata_create_clone(clone, &mip);
  if (!st) {
    // The control copy also makes the copy's scratch pool, sized by the
    // node LP's rows and the problem's sets.
    st = mip_control_copy(clone, lp->mip->control, node->data->nrows, mipdata_sos_count(env, lp), &mip->control);
  }
  if (!st) st = mipdata_colclass_copy(lp, mip, lp->mip->col_classes, lp_ticks(clone));
  if (st) {
    mipdata_clone_free(&mip, lp->data->ncols, lp_ticks(clone));
    lp_free(clone, &copy);
    return st;
  }
  *out_lp = copy;
  *out_mip = mip;
  return 0;
}

void mipdata_clone_free(MipData **copy, int32_t ncols, TickCounter *ticks) {
  if (!copy || !*copy) return;
  MipData *mip = *copy;
  mip_control_free(&mip->control, ncols, ticks);
  mipdata_colclass_free(&mip->col_classes);
  mipdata_order_free(&mip->order);
  // MIP starts are one block until their owner makes them (as mipdata_free).
  mem_free(&mip->starts);
  mipdata_release_symmetry(mip);
  if (mip->own_mutex == &mip->mutex) pthread_mutex_destroy(&mip->mutex);
  mem_free(copy);
}

int mipdata_colclass_copy(Problem *lp, MipData *copy, const ColumnClasses *source, TickCounter *ticks) {
  ticks = counter(ticks);
  if (!copy) return ZRVERR_NULL_POINTER;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  mipdata_colclass_free(&copy->col_classes);
  if (!source) return 0;
  const int32_t K = source->class_count;
  if (K < 4 || !source->class_start || !source->class_size || !source->class_words) return ZRVERR_NO_MEMORY;
  // Filled classes (their index width is set) describe the columns of the
  // problem they were filled for; empty ones still have the column arrays
  // they were created with, one entry per column of lp.
  const bool filled = source->col_index_bits > 0;
  const int64_t n = filled ? source->class_start[K] : lp->data->ncols;
  if (n < 0) return ZRVERR_NO_MEMORY;
  auto *c = static_cast<ColumnClasses *>(mem_calloc(1, sizeof(ColumnClasses)));
  if (!c) return ZRVERR_NO_MEMORY;
  // Counts and widths come over as they are; the arrays are made anew.
  *c = *source;
  c->class_start = c->class_size = c->class_words = c->column_order = c->column_position = nullptr;
  c->root_lower = c->root_range = c->lower_offsets = c->upper_offsets = nullptr;
  c->list_positions = c->int_work = nullptr;
  c->changes = nullptr;
  int st = 0;
  auto fail = [&](int status) {
    mipdata_colclass_free(&c);
    return status;
  };
  if (!(c->class_start = copy_array(source->class_start, K + 1)) ||
      !(c->class_size = copy_array(source->class_size, K)) || !(c->class_words = copy_array(source->class_words, K)) ||
      !(c->column_order = copy_array(source->column_order, n)) ||
      !(c->column_position = copy_array(source->column_position, n)))
    return fail(ZRVERR_NO_MEMORY);
  // The work arrays of the fill (any of them absent when its size is 0);
  // their sizes follow from the class counts.
  if (filled) {
    const int64_t bounded = int64_t{source->class_start[K - 1]} - source->class_start[2];
    const int64_t lists = 2 * int64_t{source->class_size[K - 1]} + 3 * int64_t{source->class_size[1]};
    if (bounded < 0 || lists < 0) return fail(ZRVERR_NO_MEMORY);
    const struct {
      int32_t *const *from;
      int32_t **to;
      int64_t size;
    } work[] = {{&source->root_lower, &c->root_lower, bounded},
                {&source->root_range, &c->root_range, bounded},
                {&source->lower_offsets, &c->lower_offsets, bounded},
                {&source->upper_offsets, &c->upper_offsets, bounded},
                {&source->list_positions, &c->list_positions, lists}};
    for (const auto &w : work)
      if (*w.from && w.size > 0 && !(*w.to = copy_array(*w.from, w.size))) return fail(ZRVERR_NO_MEMORY);
    tick_add(ticks, 4 * static_cast<uint64_t>(bounded) + static_cast<uint64_t>(lists));
  }
  if (source->int_work && source->int_work_capacity > 0) {
    if (!(c->int_work = copy_array(source->int_work, source->int_work_capacity))) return fail(ZRVERR_NO_MEMORY);
  } else {
    c->int_work_capacity = 0;
  }
  c->changes = source->changes ? mipdata_bdlist_clone(source->changes, &st, ticks) : mipdata_bdlist_create(&st);
  if (!c->changes) return fail(st ? st : ZRVERR_NO_MEMORY);
  tick_add(ticks, 2 * static_cast<uint64_t>(n) + 3 * static_cast<uint64_t>(K));
  copy->col_classes = c;
  return 0;
}

int lp_copy_basic_solution(Problem *source, Problem *target, TickCounter *ticks) {
  ticks = counter(ticks);
  if (!lp_is_valid(source) || !lp_is_valid(target)) return ZRVERR_NO_PROBLEM;
  if (!lp_has_basic_solution(source)) return 0;
  const LpData *d = source->data;
  if (d->nrows != target->data->nrows || d->ncols != target->data->ncols) return ZRVERR_BAD_ARGUMENT;
  const SolutionRecord *s = source->solution;
  if (!s->status_all || !s->head) return 0;
  int st = lp_flush_pending(target->env, target);
  if (st) return st;
  LpData *t = target->data;
  if (t->ncols_total != d->ncols_total || t->ncols_slack != d->ncols_slack) return ZRVERR_BAD_ARGUMENT;
  // Unit columns the source's last run appended belong to its basis: the
  // target takes the same ones (its column space must hold them).
  if (d->ref_cols > t->ref_cols) {
    const int32_t first = t->ncols_slack - t->ncols_total, last = d->ref_cols - d->ncols_total;
    if (last > t->rowcap || !t->ineq_rows || !t->ineq_coef || !d->ineq_rows || !d->ineq_coef)
      return ZRVERR_BAD_ARGUMENT;
    for (int32_t k = first; k < last; ++k) {
      t->ineq_rows[k] = d->ineq_rows[k];
      t->ineq_coef[k] = d->ineq_coef[k];
    }
    t->ref_cols = d->ref_cols;
  }
  if ((st = lp_solution_init(target, s->method, ticks))) return st;
  SolutionRecord *r = target->solution;
  const int32_t m = d->nrows;
  const int32_t cols = d->ref_cols > d->ncols_slack ? d->ref_cols : d->ncols_slack;
  if (cols > 0) std::memcpy(r->status_all, s->status_all, static_cast<size_t>(cols) * sizeof(int32_t));
  if (m > 0) std::memcpy(r->head, s->head, static_cast<size_t>(m) * sizeof(int32_t));
  r->present = 1;
  r->duals_current = 0;
  tick_add(ticks, static_cast<uint64_t>(cols) + static_cast<uint64_t>(m) + 1);
  return 0;
}

int lp_solution_clone(Environment *env, Problem *source, Problem **clone) {
  if (!clone) return ZRVERR_NULL_POINTER;
  // A clone held from an earlier call is replaced by a fresh copy.
  if (*clone) lp_free(env, clone);
  if (!env_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(source)) return ZRVERR_NO_PROBLEM;
  int st = 0;
  // The copy keeps the source's scale factors (its arrays hold scaled
  // values) and is never scaled again; the final check after the solve is
  // not wanted for a working copy.
  ParamRunScope scope(env);
  if ((st = scope.set(kParamScaind, -1)) || (st = scope.set(kParamFinalCheck, 0))) return st;
  Problem *c = lp_clone_full(env, source, &st);
  if (!c) return st ? st : ZRVERR_NO_MEMORY;
  if (!st) st = chg_probname(env, c, "solclone");
  if (!st && lp_has_start(source)) st = lp_copy_start(env, source, c);
  if (!st) st = lp_copy_basic_solution(source, c, lp_ticks(env));
  if (!st) st = entry_dual_simplex(env, c, nullptr);
  if (st) {
    lp_free(env, &c);
    return st;
  }
  *clone = c;
  return 0;
}

