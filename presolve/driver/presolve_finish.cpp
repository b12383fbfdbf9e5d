// The end of a presolve run: summaries, the decision whether a reduced
// problem is worth building, and the build of the reduced problem from the
// working arrays (compacted in place and handed over to the new problem).
#include "presolve/driver/presolve_finish.h"

#include "presolve/driver/presolve_modules.h"

#include <cstring>

#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "runtime/callbacks.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {

constexpr int32_t kKeepSos = 0xe00;
constexpr int32_t kKeepProtected = 0x40007;

bool show(Environment *env) { return env && kParamPresolveDisplay.get(env) == 1; }

bool has_q(const PresolveData *pd) { return pd->q_diag || pd->q_beg; }

// "LP", "QP", "QCP", "MIP", "MIQP" or "MIQCP".
const char *kind_word(const Problem *lp, const PresolveData *pd) {
  const bool qc = lp_has_qconstrs(lp);
  if (pd->is_mip) return has_q(pd) ? "MIQP" : qc ? "MIQCP" : "MIP";
  return has_q(pd) ? "QP" : qc ? "QCP" : "LP";
}

bool sos_present(const PresolveData *pd) { return pd->sos_data && pd->sos_count > 0; }

// Reductions worth a reduced problem.
bool reductions_made(const Problem *lp, const PresolveData *pd) {
  if (pd->rows_removed >= 1 || pd->rows_added >= 1 || pd->cols_removed >= 1 || pd->cols_added >= 1 ||
      pd->coefs_changed >= 1 || pd->other_count_1 >= 1 || pd->other_count_2 >= 1 || pd->cone_reductions >= 1 ||
      pd->other_count_3 >= 1 || pd->substitutions >= 1)
    return true;
  if (pd->is_mip && pd->bound_changes != 0) return true;
  if (pd->dual_mode == 1 && !pd->is_mip && !has_q(pd)) return true;
  if (lp_has_qconstrs(lp)) return true;
  return pd->q_factor_reform || pd->q_kkt_reform || pd->q_linearize;
}

// Bounds that strengthening made finite, over the original columns: too few
// of them (a tenth of the columns) do not justify a reduced problem.
void drop_weak_bound_marks(Problem *, PresolveData *pd) {
  if (!pd->col_bound_mark || pd->bound_strength == 1) return;
  const int32_t own = pd->orig_col_count - pd->qp_tail_count;  // columns with original bounds
  const int32_t n = own < pd->col_count ? own : pd->col_count;
  int64_t count = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (pd->orig_lb[j] <= -1e20 && pd->col_lb[j] > -1e20) ++count;
    if (pd->orig_ub[j] >= 1e20 && pd->col_ub[j] < 1e20) ++count;
  }
  if (10 * count < n) mem_free(&pd->col_bound_mark);
}

void print_summary(Environment *env, const PresolveData *pd, const char *word) {
  Channel *ch = env->chan_results;
  const long long rr = pd->rows_removed, cr = pd->cols_removed, ra = pd->rows_added, ca = pd->cols_added;
  if (pd->presolve_on) {
    if (rr || cr) msg_printf(ch, "%s Presolve eliminated %lld rows and %lld columns.\n", word, rr, cr);
    if (ra || ca) msg_printf(ch, "%s Presolve added %lld rows and %lld columns.\n", word, ra, ca);
    if (pd->is_mip && pd->coefs_changed)
      msg_printf(ch, "%s Presolve modified %lld coefficients.\n", word, static_cast<long long>(pd->coefs_changed));
  } else {
    if (rr || cr) msg_printf(ch, "Reduced presolve eliminated %lld rows and %lld columns.\n", rr, cr);
    if (ra || ca) msg_printf(ch, "Reduced presolve added %lld rows and %lld columns.\n", ra, ca);
  }
  if (pd->aggregator && pd->substitutions)
    msg_printf(ch, "Aggregator did %lld substitutions.\n", static_cast<long long>(pd->substitutions));
}

void print_reduced(Environment *env, const Problem *red, const char *word, bool mip) {
  const LpData *d = red->data;
  long long nz = 0;
  for (int32_t j = 0; j < d->ncols; ++j) nz += d->matcnt[j];
  msg_printf(env->chan_results, "Reduced %s has %lld rows, %lld columns, and %lld nonzeros.\n", word,
             static_cast<long long>(d->nrows), static_cast<long long>(d->ncols), nz);
  if (!mip) return;
  long long binaries = 0, generals = 0;
  for (int32_t j = 0; d->ctype && j < d->ncols; ++j) {
    binaries += d->ctype[j] == 'B';
    generals += d->ctype[j] == 'I';
  }
  const IndicatorData *t = lp_indicator_data(red);
  msg_printf(env->chan_results, "Reduced %s has %lld binaries, %lld generals, %lld SOSs, and %lld indicators.\n",
             word, binaries, generals, static_cast<long long>(d->sos ? d->sos->count : 0),
             static_cast<long long>(t ? t->count : 0));
}

// Live entries of the working indicator table.
int64_t live_indicators(const PresolveData *pd) {
  const auto *t = static_cast<const IndicatorData *>(pd->ind_data);
  int64_t n = 0;
  for (int32_t k = 0; t && k < t->count; ++k) n += t->state[k] != IND_STATE_DROPPED;
  return n;
}

// Whether something beyond the matrix still needs a problem when every row
// and column is gone.
bool structures_left(const PresolveData *pd) { return sos_present(pd) || live_indicators(pd) > 0; }

// Shrinks an array to n elements (at least one); false when memory runs out.
template <class T> bool shrink(T **p, int64_t n) {
  if (!*p) return true;
  void *q = mem_realloc(*p, static_cast<uint64_t>(n < 1 ? 1 : n) * sizeof(T));
  if (!q) return false;
  *p = static_cast<T *>(q);
  return true;
}

}  // namespace

int presolve_column_kept(const int32_t *col_active, const int32_t *col_keep, int sos_present, int32_t j) {
  return col_active[j] >= 0 || (sos_present && col_keep && (col_keep[j] & kKeepSos)) ? 1 : 0;
}

void presolve_free_row_work(Problem *lp, int keep_dual) {
  PresolveData *pd = lp ? lp->presolve : nullptr;
  if (!pd) return;
  presolve_lists_free(pd);
  mem_free(&pd->row_int_count);
  mem_free(&pd->row_max_inf);
  mem_free(&pd->row_min_act);
  mem_free(&pd->row_min_inf);
  mem_free(&pd->ref_solution);
  if (keep_dual) return;
  mem_free(&pd->row_beg);
  mem_free(&pd->row_end);
  mem_free(&pd->row_ind);
  mem_free(&pd->row_val);
  mem_free(&pd->row_max_act);
}

void presolve_free_work(Problem *lp) {
  PresolveData *pd = lp ? lp->presolve : nullptr;
  if (!pd) return;
  mem_free(&pd->row_beg);
  mem_free(&pd->row_end);
  mem_free(&pd->row_ind);
  mem_free(&pd->row_val);
  mem_free(&pd->row_max_act);
  mem_free(&pd->col_end);
  mem_free(&pd->row_active);
  mem_free(&pd->col_active);
  mem_free(&pd->row_dual_lb);
  mem_free(&pd->row_dual_ub);
  mem_free(&pd->col_growth);
  mem_free(&pd->col_keep);
}

int presolve_build_reduced(Environment *env, Problem *lp) {
  PresolveData *pd = lp->presolve;
  TickCounter *ticks = lp_ticks(env);
  const bool dual_rows = pd->dual_mode != -1 && pd->row_dual_lb && pd->row_dual_ub;
  // Rows in index order: a kept row takes the next index, removed rows -1
  // unless they carry a fate already.
  int32_t m = 0;
  for (int32_t i = 0; i < pd->row_count; ++i) {
    if (pd->row_active[i] < 0) {
      if (pd->row_status[i] >= 0) pd->row_status[i] = -1;
      continue;
    }
    pd->row_status[i] = m;
    pd->row_rhs[m] = pd->row_rhs[i];
    pd->row_sense[m] = pd->row_sense[i];
    if (pd->row_name) pd->row_name[m] = pd->row_name[i];
    if (dual_rows) {
      pd->row_dual_lb[m] = pd->row_dual_lb[i];
      pd->row_dual_ub[m] = pd->row_dual_ub[i];
    }
    ++m;
  }
  // Columns in index order, their entries in kept rows copied down with the
  // rows renumbered; a column's start and end are read before its slot is
  // overwritten.
  const int sos = sos_present(pd) ? 1 : 0;
  int32_t k = 0;
  int64_t pos = 0;
  uint64_t work = static_cast<uint64_t>(pd->row_count) + static_cast<uint64_t>(pd->col_count);
  for (int32_t j = 0; j < pd->col_count; ++j) {
    if (!presolve_column_kept(pd->col_active, pd->col_keep, sos, j)) continue;
    const int64_t b = pd->col_beg[j], e = pd->col_end[j];
    const bool entries = pd->col_active[j] >= 1;
    pd->col_status[j] = k;
    pd->col_lb[k] = pd->col_lb[j];
    pd->col_ub[k] = pd->col_ub[j];
    pd->col_obj[k] = pd->col_obj[j];
    if (pd->q_diag) pd->q_diag[k] = pd->q_diag[j];
    if (pd->col_type) pd->col_type[k] = pd->col_type[j];
    if (pd->col_name) pd->col_name[k] = pd->col_name[j];
    if (pd->is_mip && pd->col_type && j < pd->orig_col_count && pd->col_type[k] == 'I' && pd->col_lb[k] == 0.0 &&
        pd->col_ub[k] == 1.0)
      pd->col_type[k] = 'B';
    const int64_t start = pos;
    if (entries)
      for (int64_t p = b; p < e; ++p) {
        const int32_t r = pd->col_ind[p];
        if (pd->row_active[r] <= 0) continue;
        pd->col_ind[pos] = pd->row_status[r];
        pd->col_val[pos++] = pd->col_val[p];
      }
    pd->col_beg[k] = start;
    pd->col_len[k] = static_cast<int32_t>(pos - start);
    work += static_cast<uint64_t>(e - b);
    ++k;
  }
  pd->col_beg[k] = pos;
  tick_add(ticks, work);

  // The problem's name, copied.
  const char *oname = lp->data->name ? lp->data->name : "";
  const size_t len = std::strlen(oname);
  char *name = static_cast<char *>(mem_alloc(len + 1));
  if (!name) return ZRVERR_NO_MEMORY;
  std::memcpy(name, oname, len + 1);

  int32_t objsense = pd->obj_sense < 0 ? -1 : 1;
  int64_t nnz = pos;
  int st = 0;
  if (pd->dual_mode == 1) {
    st = presolve_form_dual(lp, &k, &m, &objsense, ticks);
    nnz = pd->col_beg[k];
  } else {
    st = presolve_resize_working(lp, k, m, nnz);
    // The closing column start stays beside the k starts.
    if (!st && !shrink(&pd->col_beg, static_cast<int64_t>(k) + 1)) st = ZRVERR_NO_MEMORY;
  }
  if (st) {
    mem_free(&name);
    return st;
  }
  Problem *red = lp_new(env, &st, &name, k, m, objsense, &pd->col_obj, &pd->row_rhs, &pd->row_sense, &pd->col_beg,
                        &pd->col_len, &pd->col_ind, &pd->col_val, &pd->col_lb, &pd->col_ub, nullptr, &pd->col_name,
                        &pd->col_name_pool, &pd->row_name, &pd->row_name_pool, k > 1 ? k : 1, m > 1 ? m : 1,
                        nnz > 1 ? nnz : 1, pd->col_name ? pd->col_name_pool_size : 0,
                        pd->row_name ? pd->row_name_pool_size : 0, pd->is_mip ? &pd->col_type : nullptr);
  mem_free(&name);
  if (!red) return st ? st : ZRVERR_NO_MEMORY;
  pd->col_name_pool_size = pd->row_name_pool_size = 0;
  pd->reduced = red;
  red->origin = lp->origin;
  red->self_alias = lp->self_alias;
  red->opt_tol_cap = lp->opt_tol_cap;
  red->data->objoffset = pd->obj_offset;
  red->data->unit_equality = pd->dual_mode == 1 ? 0 : lp->data->unit_equality;
  // The working Q over the kept columns.
  if (has_q(pd) && lp_has_qobj(lp)) {
    const PresolveQuadraticOps *qops = presolve_modules_quadratic();
    if (!qops) return ZRVERR_UNSUPPORTED;
    if (int qs = qops->install(env, lp, pd, red)) return qs;
  }
  // The cones of the working problem as quadratic constraints of red.
  if (pd->cone_data) {
    const PresolveQcpOps *qc = presolve_modules_quadratic_constraints();
    if (!qc || !qc->finish) return ZRVERR_UNSUPPORTED;
    if (int cs = qc->finish(env, lp, pd, red)) return cs;
  }
  if (lp->probtype == PROBTYPE_NODELP && red->probtype == PROBTYPE_LP) red->probtype = PROBTYPE_NODELP;
  // A MIP's special ordered sets and priority order follow its columns into
  // the reduced problem.
  if (pd->is_mip && pd->orig_col_count > 0) {
    auto *map = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(pd->orig_col_count)));
    if (!map) return ZRVERR_NO_MEMORY;
    for (int32_t j = 0; j < pd->orig_col_count; ++j)
      map[j] = presolve_column_kept(pd->col_active, pd->col_keep, sos, j) ? pd->col_status[j] : -1;
    st = presolve_modules_copy_sos_order(env, lp, red, map);
    mem_free(&map);
    if (st) return st;
  }
  // The surviving indicator entries, in the reduced numbering (some of them
  // as rows of the reduced problem).
  if (pd->ind_data && pd->dual_mode != 1) {
    const PresolveIndicatorOps *ind = presolve_modules_indicators();
    if (!ind) return ZRVERR_UNSUPPORTED;
    auto *map = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(pd->col_count + 1)));
    if (!map) return ZRVERR_NO_MEMORY;
    for (int32_t j = 0; j < pd->col_count; ++j)
      map[j] = presolve_column_kept(pd->col_active, pd->col_keep, sos, j) ? pd->col_status[j] : -1;
    st = ind->transfer(env, lp, red, map, pd->row_status);
    mem_free(&map);
    if (st) return st;
  }
  // Protected columns keep their protection in the reduced problem.
  if (pd->col_keep) {
    int32_t count = 0;
    for (int32_t j = 0; j < pd->col_count; ++j)
      if (pd->col_status[j] >= 0 && (pd->col_keep[j] & kKeepProtected)) ++count;
    if (count > 0) {
      auto *cols = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(count)));
      if (!cols) return ZRVERR_NO_MEMORY;
      count = 0;
      for (int32_t j = 0; j < pd->col_count; ++j)
        if (pd->col_status[j] >= 0 && (pd->col_keep[j] & kKeepProtected)) cols[count++] = pd->col_status[j];
      st = presolve_copy_protected(env, red, count, cols);
      mem_free(&cols);
      if (st) return st;
    }
  }
  return 0;
}

int presolve_finish(Environment *env, Problem *lp, PresolveData *pd) {
  timer_stop(env, &pd->timer);
  // The indicator entries once more over the final working bounds.
  if (pd->ind_data && pd->mode != 2)
    if (const PresolveIndicatorOps *ind = presolve_modules_indicators())
      if (int st = ind->final_pass(env, pd)) return st;
  const char *word = kind_word(lp, pd);
  const bool qcp = lp_has_qconstrs(lp);
  presolve_free_row_work(lp, pd->dual_mode != -1 || (pd->is_mip && qcp));
  const bool made = reductions_made(lp, pd);
  int64_t finish_changes = 0;  // the modules of the finish changed the reduced problem
  if (!made) drop_weak_bound_marks(lp, pd);
  if (made || pd->col_bound_mark || pd->mode != 0 || pd->symmetry > 0) {
    if (show(env)) print_summary(env, pd, word);
    // Recount from the fates; columns of special ordered sets stay.
    const bool sos = sos_present(pd);
    pd->rows_removed = pd->cols_removed = 0;
    for (int32_t i = 0; i < pd->row_count; ++i) pd->rows_removed += pd->row_active[i] < 0;
    for (int32_t j = 0; j < pd->col_count; ++j)
      pd->cols_removed += pd->col_active[j] < 0 && !(sos && pd->col_keep && (pd->col_keep[j] & kKeepSos));
    tick_add(lp_ticks(env), static_cast<uint64_t>(pd->row_count) + static_cast<uint64_t>(pd->col_count));
    const bool all_gone = pd->rows_removed == pd->row_count && pd->cols_removed == pd->col_count;
    if (all_gone && !structures_left(pd)) {
      if (lazy_count(lp) == 0 && !env_cut_callbacks_set(env)) {
        // Cones left with a constant and no column may have no point.
        if (pd->cone_data) {
          const PresolveQcpOps *qc = presolve_modules_quadratic_constraints();
          if (!qc || !qc->finish) return ZRVERR_UNSUPPORTED;
          if (int cs = qc->finish(env, lp, pd, nullptr)) return cs;
        }
        if (show(env)) msg_printf(env->chan_results, "All rows and columns eliminated.\n");
        presolve_free_work(lp);
        return 0;
      }
    }
    if (int st = presolve_build_reduced(env, lp)) return st;
    pd->reduced->copy_kind = pd->private_copy;
    // With all reductions allowed and symmetry setting 1, the modules of the
    // finish (the MIP's symmetric patterns) may tighten the reduced
    // problem's bounds and order its blocks.
    if (pd->reduce == 3 && pd->symmetry == 1 && !pd->ind_data && !lp_has_qobj(lp) && !lp_has_qconstrs(lp) &&
        !lp_has_node_qcp(lp))
      if (int st = presolve_modules_run(env, pd->reduced, pd, PRESOLVE_AT_FINISH, &finish_changes)) return st;
    if (show(env)) {
      tick_suspend(env);
      print_reduced(env, pd->reduced, word, pd->is_mip != 0);
      tick_restore(env);
    }
    presolve_free_work(lp);
    if (made || pd->col_bound_mark) return 0;
  }
  if (pd->mode == 0 && finish_changes == 0) {
    if (show(env) && (pd->presolve_on || pd->aggregator))
      msg_printf(env->chan_results, "No %s presolve or aggregator reductions.\n", word);
    presolve_free_data(env, lp);
  }
  return 0;
}
