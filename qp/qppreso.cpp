// Presolve of quadratic programs: the driver, the quadratic decisions and
// steps of set-up, load and build, and the solution carried back.
#include "qp/qppreso.h"

#include <cmath>
#include <cstring>

#include "barrier/augmented/augmented_factor.h"
#include "barrier/cholesky/cholesky.h"
#include "barrier/interior/barrier_records.h"
#include "barrier/interior/quadratic_hooks.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "presolve/driver/higher_layer_services.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_finish.h"
#include "presolve/driver/presolve_modules.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/postsolve/unpresolve.h"
#include "presolve/working/derived_vectors.h"
#include "presolve/working/working_problem_utilities.h"
#include "qp/qpfactor.h"
#include "qp/qpload.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"

namespace {

constexpr double kFixedWidth = 1e-10;      // a column narrower than this is fixed
constexpr double kTinyEntry = 1e-13;       // entries and square roots at or below this are dropped
constexpr double kFreeBound = 1e20;        // infinite bound of an added column
constexpr double kPerturbWarn = -1e-10;    // factor perturbation worth a warning
constexpr int32_t kPassUnlimited = 2100000000;
constexpr int32_t kTargetGlobal = 3;       // optimality target: global optimum
constexpr int32_t kTargetLocal = 2;        // optimality target: local optimum (first-order point)
constexpr int32_t kForcedReduce = 3;       // the QP presolve's reductions setting for its run
constexpr int32_t kForcedLinear = 1;       // and its linear-reductions switch
constexpr int kErrQpSolutionMemory = 1111; // "Not enough memory to compute solution to original QP"
constexpr int32_t kLockUp = 0x12492;       // bits forbidding a move up
constexpr int32_t kLockDown = 0x24924;     // bits forbidding a move down

double sense_of(const Problem *lp) { return lp->data->objsense < 0 ? -1.0 : 1.0; }

const QMatrix *qmat_of(const Problem *lp) { return lp && lp->qp ? lp->qp->qmat : nullptr; }

// Q columns span the structural columns.
int32_t q_span(const Problem *lp) { return lp->data->ncols; }

template <class T> T *alloc_n(int64_t n) {
  return static_cast<T *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(T)));
}

// The extended problem's column count: its own columns with range columns.
int32_t own_cols(const Problem *lp) {
  const LpData *d = lp->data;
  return d->ncols_total > d->ncols ? d->ncols_total : d->ncols;
}

// Prints the refusal of a non-convex objective (and, when wanted, the note
// on the targets that would take it).
void report_nonconvex(Environment *env, bool mip, bool note) {
  if (env->chan_error) msg_printf(env->chan_error, err_get_message(env, ZRVERR_NONCONVEX), "objective");
  if (!note) return;
  Channel *warn = mdl_warning(env);
  if (!warn) return;
  if (mip)
    msg_printf(warn, "MIQP with an indefinite objective can be solved\nto global optimality with optimality target 3\n");
  else
    msg_printf(warn,
               "QP with an indefinite objective can be solved\nto local optimality with optimality target 2,\n"
               "or to global optimality with optimality target 3\n");
}

// ---------------------------------------------------------------------------
// Set-up: the treatment of Q and its room.

// The indefinite L*D*L' factor of sense*Q (1x1 and 2x2 pivots) on the
// problem, built afresh and without the factor statistics on the log.
int build_indefinite_factor(Environment *env, Problem *lp, TickCounter *ticks) {
  QpData *qp = lp->qp;
  augsys_factor_free(&qp->aug_qfactor, ticks);
  int st = augsys_factor_create(&qp->aug_qfactor, qp->qmat->qcols, ticks);
  if (!st) st = augsys_order_q(env, qp);
  if (!st) st = augsys_symbolic(env, lp, nullptr, qp->aug_qfactor, 1, 0, AUG_KIND_Q);
  if (!st) st = augsys_factor_numeric(env, lp, nullptr, qp->aug_qfactor, 1, AUG_KIND_Q);
  if (st) return st;
  // Every position must have been decided: a pivot left open would drop its
  // part of the objective.
  const AugSystemFactor *f = qp->aug_qfactor;
  if (f->solver_kind != 0 || !f->sn_pivot_kind || !f->sn_block || !f->nz_count) return ZRVERR_UNSUPPORTED;
  for (int32_t s = 0; s < f->supernode_count; ++s) {
    const int32_t *kind = f->sn_pivot_kind[s];
    if (!kind || !f->sn_block[s]) return ZRVERR_UNSUPPORTED;
    for (int32_t c = 0; c < f->sn_cols[s]; ++c) {
      const bool pair = kind[c] == AUG_PIVOT_2X2_FIRST && c + 1 < f->sn_cols[s] && kind[c + 1] == AUG_PIVOT_2X2_SECOND;
      if (pair) {
        ++c;
        continue;
      }
      if (kind[c] != AUG_PIVOT_1X1 && kind[c] != AUG_PIVOT_ZERO) return ZRVERR_UNSUPPORTED;
    }
  }
  return 0;
}

int prepare(Environment *env, Problem *lp, PresolveData *pd, int64_t *rows, int64_t *cols, int64_t *nnz) {
  TickCounter *ticks = lp_ticks(env);
  const QMatrix *q = qmat_of(lp);
  // A Q in column form comes with its arrays and its column list.
  if (!q || (q->separable ? !q->diag : !q->qbeg || !q->qcnt || !q->col_qpos || !q->qpos_col))
    return ZRVERR_UNSUPPORTED;
  const bool mip = lp_is_mip(lp) != 0;
  const double sense = sense_of(lp);
  pd->q_factor_reform = pd->q_kkt_reform = pd->q_linearize = 0;
  pd->q_convex = 1;
  bool plain = false;
  if (pd->p1125 == 0 && mip && (pd->opt_target == 0 || pd->opt_target == 1)) {
    plain = true;
  } else {
    if (!q->separable && !lp->qp->qfactor) {
      const int st = qp_factor_q(env, lp->qp, sense < 0 ? -1 : 1);
      if (st) return presolve_limit_error(st);
    }
    pd->q_strict_test = mip || pd->method == 1 || pd->method == 2 ? 1 : 0;
    pd->q_convex = qp_diag_convex_test(lp, pd->q_strict_test, ticks);
    const bool fixed = pre_primal_ok(pd) && qp_quad_cols_fixed(lp, ticks);
    const int32_t level = pd->q_reform_level;
    if (pd->q_convex) {
      if (pd->q_strict_test) {
        plain = level < 2;
        pd->q_factor_reform = level > 1;
      } else {
        plain = level < 1;
        pd->q_factor_reform = level > 0;
        const QpFactor *f = lp->qp->qfactor;
        if (kParamBardisplay.get(env) != 0 && !fixed && !q->separable && f && f->factor &&
            f->factor->min_pivot < kPerturbWarn)
          if (Channel *warn = mdl_warning(env))
            msg_printf(warn, "\nWarning:  diagonal perturbation of %.1e required to create PSD Q.\n\n",
                       -f->factor->min_pivot);
      }
    } else {
      bool accepted = false;
      if (pd->p1125) {
        report_nonconvex(env, mip, false);
        return -ZRVERR_NONCONVEX;
      }
      if (fixed) {
        plain = true;
        accepted = true;
      } else if (pd->opt_target == kTargetGlobal) {
        // A continuous QP has no global optimizer here; the MIQP's
        // linearisation belongs to the MIP presolve.
        if (!mip) return ZRVERR_NOT_MIP;
        return ZRVERR_UNSUPPORTED;
      } else if (pd->opt_target == kTargetLocal && pd->method != 1 && pd->method != 2 && !mip) {
        plain = level < 2;
        pd->q_kkt_reform = level > 1;
        accepted = true;
      } else {
        report_nonconvex(env, mip, !(mip && pd->opt_target == kTargetLocal && pd->method != 1 && pd->method != 2));
        return -ZRVERR_NONCONVEX;
      }
      if (accepted && kParamBardisplay.get(env) > 0 && env->chan_results)
        msg_printf(env->chan_results, "Note: Q in objective is not positive semi-definite.\n");
    }
  }
  if (q->separable) plain = false, pd->q_factor_reform = pd->q_kkt_reform = 0;
  // Full column form for a kept Q, diagonal form otherwise.
  if (plain) {
    pd->q_nnz = qp_entry_count(lp);
  } else {
    pd->q_nnz = 0;
  }
  if (pd->q_factor_reform) {
    const QpFactor *f = lp->qp->qfactor;
    if (!f) return ZRVERR_UNSUPPORTED;
    const int64_t k = f->dim;
    if (f->factor_nnz > INT64_MAX - k - *nnz) return ZRVERR_SIZE_LIMITS;
    *rows += k;
    *cols += k;
    *nnz += k + f->factor_nnz;
  }
  if (pd->q_kkt_reform) {
    const int st = build_indefinite_factor(env, lp, ticks);
    if (st) return presolve_limit_error(st);
    const AugSystemFactor *f = lp->qp->aug_qfactor;
    int32_t pairs = 0, negative = 0;
    augsys_qfactor_count(lp->qp->aug_qfactor, ticks, &pairs, &negative);
    // Each position gives at most one column and row with one entry; a 2x2
    // pivot gives two more (the eigen-directions) and six more entries (the
    // two directions' coefficients on the pair's columns and their own -1).
    const int64_t added = static_cast<int64_t>(f->dim) + 2 * static_cast<int64_t>(pairs);
    const int64_t entries = static_cast<int64_t>(f->dim) + 6 * static_cast<int64_t>(pairs) + f->nz_total;
    if (entries > INT64_MAX - *nnz) return ZRVERR_SIZE_LIMITS;
    *rows += added;
    *cols += added;
    *nnz += entries;
  }
  return 0;
}

int32_t column_room(const Problem *lp, const PresolveData *pd, int32_t j) {
  if (pd->q_kkt_reform) {
    const QMatrix *q = qmat_of(lp);
    const AugSystemFactor *f = lp->qp->aug_qfactor;
    if (j >= q_span(lp) || !q || q->separable || !f || !f->nz_count) return 0;
    const int32_t p = q->col_qpos[j];
    return p >= 0 ? f->nz_count[p] : 0;
  }
  if (!pd->q_factor_reform || j >= q_span(lp)) return 0;
  const QMatrix *q = qmat_of(lp);
  const QpFactor *f = lp->qp->qfactor;
  if (!q || !f || q->separable) return 0;
  const int32_t p = q->col_qpos[j];
  return p >= 0 ? f->col_counts[p] : 0;
}

int load(Environment *env, Problem *lp, PresolveData *pd) {
  TickCounter *ticks = lp_ticks(env);
  const QMatrix *q = qmat_of(lp);
  const int64_t C = pd->col_capacity;
  const int32_t n = pd->col_count, span = q_span(lp);
  if (pd->q_nnz > 0 || (!q->separable && !pd->q_factor_reform && !pd->q_kkt_reform)) {
    // Kept: the full column form, range columns without entries.
    pd->q_beg = alloc_n<int64_t>(C + 1);
    pd->q_len = alloc_n<int32_t>(C);
    pd->q_ind = alloc_n<int32_t>(pd->q_nnz);
    pd->q_val = alloc_n<double>(pd->q_nnz);
    if (!pd->q_beg || !pd->q_len || !pd->q_ind || !pd->q_val) return ZRVERR_NO_MEMORY;
    int64_t pos = 0;
    for (int32_t j = 0; j < n; ++j) {
      pd->q_beg[j] = pos;
      if (j < span && !q->separable)
        for (int64_t k = q->qbeg[j]; k < q->qbeg[j] + q->qcnt[j] && pos < pd->q_nnz; ++k) {
          pd->q_ind[pos] = q->qind[k];
          pd->q_val[pos++] = q->qval[k];
        }
      pd->q_len[j] = static_cast<int32_t>(pos - pd->q_beg[j]);
      if (pd->q_len[j] > 0 && pd->col_keep) pd->col_keep[j] |= QP_PRESOLVE_QUAD_BITS;
    }
    for (int64_t j = n; j <= C; ++j) pd->q_beg[j] = pos;
    tick_add(ticks, static_cast<uint64_t>(n) + static_cast<uint64_t>(pos));
    return 0;
  }
  pd->q_diag = alloc_n<double>(C);
  if (!pd->q_diag) return ZRVERR_NO_MEMORY;
  qp_presolve_transform_q(lp, pd, ticks);
  return 0;
}

// Q over the kept columns onto red, then the convexity screen where the
// target asks for a convex Q.
int install(Environment *env, Problem *lp, PresolveData *pd, Problem *red) {
  TickCounter *ticks = lp_ticks(env);
  const int32_t k = red->data->ncols;
  int st = 0;
  if (pd->q_diag) {
    bool any = false;
    for (int32_t j = 0; j < k; ++j) any = any || pd->q_diag[j] != 0.0;
    if (any) st = qp_copy_qpsep(env, red, pd->q_diag);
  } else if (pd->q_beg && pd->q_len) {
    // The working columns kept, in reduced numbering.
    int32_t *map = alloc_n<int32_t>(pd->col_count);
    int64_t *beg = alloc_n<int64_t>(k + 1);
    int32_t *cnt = alloc_n<int32_t>(k);
    int64_t total = 0;
    for (int32_t j = 0; j < pd->col_count; ++j) total += pd->q_len[j];
    int32_t *ind = alloc_n<int32_t>(total);
    double *val = alloc_n<double>(total);
    if (!map || !beg || !cnt || !ind || !val) st = ZRVERR_NO_MEMORY;
    int64_t pos = 0;
    if (!st) {
      for (int32_t j = 0; j < pd->col_count; ++j)
        map[j] = pd->col_active[j] >= 0 && pd->col_status[j] >= 0 ? pd->col_status[j] : -1;
      for (int32_t j = 0; j < pd->col_count; ++j) {
        const int32_t c = map[j];
        if (c < 0 || c >= k) continue;
        beg[c] = pos;
        for (int64_t p = pd->q_beg[j]; p < pd->q_beg[j] + pd->q_len[j]; ++p) {
          const int32_t r = map[pd->q_ind[p]];
          if (r < 0 || pd->q_val[p] == 0.0) continue;
          ind[pos] = r;
          val[pos++] = pd->q_val[p];
        }
        cnt[c] = static_cast<int32_t>(pos - beg[c]);
      }
      beg[k] = pos;
      tick_add(ticks, static_cast<uint64_t>(pd->col_count) + static_cast<uint64_t>(total));
      if (pos > 0) st = qp_copy_quad(env, red, beg, cnt, ind, val);
    }
    mem_free(&map);
    mem_free(&beg);
    mem_free(&cnt);
    mem_free(&ind);
    mem_free(&val);
  }
  if (st || !lp_has_qobj(red) || !red->qp || !red->qp->qmat) return st;
  // A target that does not take a non-convex Q has it screened on the
  // reduced problem too.
  if (pd->opt_target < kTargetLocal || pd->is_mip) {
    if (!red->qp->qmat->separable && !red->qp->qfactor) {
      st = qp_factor_q(env, red->qp, sense_of(red) < 0 ? -1 : 1);
      if (st && st != ZRVERR_NONCONVEX) return presolve_limit_error(st);
      st = 0;
    }
    if (pd->opt_target < kTargetLocal && !qp_diag_convex_test(red, pd->q_strict_test, ticks))
      return ZRVERR_NONCONVEX;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The driver.

struct SavedReduce {
  PresolveData *pd = nullptr;
  int32_t reduce = 0, linear = 0;
  void put_back() {
    if (!pd) return;
    pd->reduce = reduce;
    pd->linear = linear;
    pd = nullptr;
  }
};

int run_reductions(Environment *env, Problem *lp, PresolveData *pd, Stopwatch *sw, int32_t *agg_runs) {
  TickCounter *ticks = lp_ticks(env);
  const int32_t A = !pd->presolve_on ? 0 : pd->aggregator < 0 ? 1 : pd->aggregator;
  const int32_t P = !pd->presolve_on ? 1 : pd->num_passes < 0 ? kPassUnlimited : pd->num_passes;
  int st = 0;
  if (pd->dependency == 1 || pd->dependency == 3) st = presolve_dependent_rows(env, lp, 1);
  if (st) return st;
  presolve_reset_row_activity(pd, ticks);
  st = qp_presolve_empty_columns(env, lp);
  if (!st) st = presolve_empty_rows(env, lp);
  if (!st) st = presolve_duplicate_columns(env, lp);
  if (st) return st;
  int32_t passes = 0;
  bool implied_changed = true;
  int64_t s0;
  do {
    s0 = pd->substitutions;
    const int32_t rows0 = pd->rows_removed, cols0 = pd->cols_removed;
    bool first = true;
    while (passes < P) {
      const int32_t ra = pd->rows_removed, ca = pd->cols_removed;
      st = presolve_report_progress(env, lp, sw);
      if (!st) st = presolve_duplicate_columns(env, lp);
      if (!st) st = presolve_parallel_rows(env, lp);
      if (st) return st;
      const bool a_changed = pd->rows_removed != ra || pd->cols_removed != ca;
      if (!a_changed && !first && !implied_changed) break;
      int repeats = 0;
      int32_t rb, cb;
      do {
        rb = pd->rows_removed;
        cb = pd->cols_removed;
        ++repeats;
        st = presolve_report_progress(env, lp, sw);
        if (!st) st = presolve_free_column_singletons_pd(env, pd);
        if (!st) st = presolve_row_implied_bounds(env, lp);
        if (!st) st = presolve_slack_singletons(env, pd);
        if (!st) st = presolve_forcing_rows(env, lp);
        if (!st) st = presolve_empty_rows(env, lp);
        if (st) return st;
      } while (pd->rows_removed != rb || pd->cols_removed != cb);
      implied_changed = false;
      if (repeats > 1 || first || a_changed) {
        const int32_t ri = pd->rows_removed, ci = pd->cols_removed;
        st = presolve_implied_bound_rows(env, lp);
        if (st) return st;
        implied_changed = pd->rows_removed != ri || pd->cols_removed != ci;
      }
      ++passes;
      first = false;
      pd->pass_count = passes;
      if (!((repeats > 1 || implied_changed) && passes < P)) break;
    }
    const bool changed = pd->rows_removed != rows0 || pd->cols_removed != cols0;
    if (*agg_runs < A && (*agg_runs == 0 || changed)) {
      st = agg_aggregate(env, lp, sw, 1);
      ++*agg_runs;
      if (st) return st;
      if (pd->substitutions > s0) {
        st = presolve_empty_columns(env, pd);
        if (!st) st = presolve_empty_rows(env, lp);
        if (st) return st;
      }
    }
  } while (pd->substitutions > s0);
  if (Channel *ch = pre_summary_channel(env)) {
    if (*agg_runs == 1) msg_printf(ch, "Tried aggregator 1 time.\n");
    else msg_printf(ch, "Tried aggregator %d times.\n", *agg_runs);
  }
  if (pd->dependency == 2 || pd->dependency == 3) st = presolve_dependent_rows(env, lp, 0);
  if (!st && P != 0 && passes == P) st = presolve_empty_rows(env, lp);
  if (!st) st = qp_presolve_empty_columns(env, lp);
  if (!st) st = presolve_report_progress(env, lp, sw);
  if (st) return st;
  presolve_reset_row_activity(pd, ticks);
  return presolve_finish(env, lp, pd);
}

// Makes column c of the reformulation with its own equality row r: a free
// continuous column with diagonal q whose -1 entry in row r is written at
// *pos, which then moves past it.
void new_reformulation_column(PresolveData *pd, int32_t r, int32_t c, double q, int64_t *pos) {
  pd->row_rhs[r] = 0.0;
  pd->row_sense[r] = 'E';
  pd->row_status[r] = 0;
  pd->row_active[r] = 1;
  pd->col_obj[c] = 0.0;
  pd->col_status[c] = 0;
  if (pd->col_type) pd->col_type[c] = 'C';
  if (pd->col_keep) pd->col_keep[c] = QP_PRESOLVE_QUAD_BITS;
  pd->q_diag[c] = q;
  pd->col_lb[c] = -kFreeBound;
  pd->col_ub[c] = kFreeBound;
  pd->col_beg[c] = *pos;
  pd->col_ind[*pos] = r;
  pd->col_val[(*pos)++] = -1.0;
  pd->col_end[c] = *pos;
}

// Names, counts and sizes of the working problem after a reformulation
// appended k columns (from n) and k rows (from m0), its entries ending at end.
void finish_added(PresolveData *pd, int32_t n, int32_t m0, int32_t k, int64_t end) {
  if (pd->col_name) {
    char *at = pre_names_end(pd->col_name, n, pd->col_name_pool);
    for (int32_t f = 0; f < k; ++f)
      at = pre_append_name(pd->col_name_pool, pd->col_name_pool_size, &pd->col_name[n + f], at, "QY", f);
  }
  if (pd->row_name) {
    char *at = pre_names_end(pd->row_name, m0, pd->row_name_pool);
    for (int32_t f = 0; f < k; ++f)
      at = pre_append_name(pd->row_name_pool, pd->row_name_pool_size, &pd->row_name[m0 + f], at, "QR", f);
  }
  pd->nnz = end;
  pd->col_count = n + k;
  pd->row_count = m0 + k;
  pd->orig_col_count += k;
  pd->setup_col_count += k;
  pd->qp_tail_count = k;
}

// The working problem through the indefinite factor sense*Q = L*D*L': each
// 1x1 pivot d gives y = (L'x)_k with the coefficient sense*d; a 2x2 pivot
// block B = l1*e1*e1' + l2*e2*e2' gives the pair y_k, y_k+1 (coefficient 0)
// and z = e'y for each eigen-direction with the coefficient sense*l. Every
// new column c has -1 in its own row, so each new row states the column's
// definition, and 1/2 x'Qx = 1/2 sense * (sum d y^2 + sum l z^2). The
// entries go into the room set-up reserved from the factor's column counts.
void indefinite_reformulation(const Problem *lp, PresolveData *pd, TickCounter *ticks) {
  const QMatrix *q = qmat_of(lp);
  const AugSystemFactor *f = lp->qp->aug_qfactor;
  const int32_t n = pd->col_count, m0 = pd->row_count;
  const double sense = pd->obj_sense;
  for (int32_t j = 0; j < n; ++j) pd->q_diag[j] = 0.0;
  for (int32_t p = 0; p < f->dim; ++p) pd->col_end[q->qpos_col[p]] -= f->nz_count[p];
  int64_t pos = pd->col_beg[n];
  int32_t added = 0;
  uint64_t work = static_cast<uint64_t>(n) + static_cast<uint64_t>(f->dim);
  // A new column with its coefficient and its own row; its -1 entry first,
  // then `extra` slots for its entries in later rows.
  auto add_column = [&](double coef, int32_t extra) {
    const int32_t r = m0 + added, c = n + added;
    ++added;
    new_reformulation_column(pd, r, c, coef, &pos);
    pos += extra;
    pd->col_len[c] = 1 + extra;
    pd->col_active[c] = 1;
    return c;
  };
  // Entry v of column c in row r (c an original column with room, or a new
  // column with its slots).
  auto put = [pd](int32_t c, int32_t r, double v) {
    if (pd->col_keep) pd->col_keep[c] |= QP_PRESOLVE_QUAD_BITS;  // its term goes through row r
    pd->col_ind[pd->col_end[c]] = r;
    pd->col_val[pd->col_end[c]++] = v;
    pd->col_active[c]++;
    pd->row_active[r]++;
  };
  auto qcol = [q](int32_t position) { return q->qpos_col[position]; };
  for (int32_t s = 0; s < f->supernode_count; ++s) {
    const int32_t R = f->sn_rows[s], P = f->sn_cols[s];
    const int32_t *rows = f->sn_row_index[s];
    const int32_t *kind = f->sn_pivot_kind[s];
    const double *B = f->sn_block[s];
    work += static_cast<uint64_t>(R) * static_cast<uint64_t>(P);
    for (int32_t j = 0; j < P;) {
      const double *col = B + static_cast<int64_t>(j) * R;
      if (kind[j] == AUG_PIVOT_1X1) {
        const double d = col[j];
        if (std::sqrt(std::fabs(d)) > kTinyEntry) {
          const int32_t y = add_column(sense * d, 0);
          const int32_t r = m0 + (y - n);
          put(qcol(rows[j]), r, 1.0);
          for (int32_t e = j + 1; e < R; ++e)
            if (std::fabs(col[e]) > kTinyEntry) put(qcol(rows[e]), r, col[e]);
        }
        ++j;
        continue;
      }
      if (kind[j] != AUG_PIVOT_2X2_FIRST || j + 1 >= P) {
        ++j;  // a zero pivot: nothing of Q is left there
        continue;
      }
      const double *col2 = col + R;
      const double a = col[j], b = col[j + 1], c = col2[j + 1], det = a * c - b * b;
      double l1, l2, p1, q1, p2, q2;
      sym2x2_eigen(&l1, &l2, &p1, &q1, &p2, &q2, a, b, c);
      const bool live1 = std::sqrt(std::fabs(l1)) > kTinyEntry, live2 = std::sqrt(std::fabs(l2)) > kTinyEntry;
      const bool first = (live1 && std::fabs(p1) > kTinyEntry) || (live2 && std::fabs(p2) > kTinyEntry);
      const bool second = (live1 && std::fabs(q1) > kTinyEntry) || (live2 && std::fabs(q2) > kTinyEntry);
      // The pair's columns, each with a slot for each eigen-direction.
      const int32_t y1 = first ? add_column(0.0, 2) : -1;
      if (first) {
        const int32_t r = m0 + (y1 - n);
        put(qcol(rows[j]), r, 1.0);
        for (int32_t e = j + 2; e < R; ++e) {
          const double v = (col[e] * c - col2[e] * b) / det;
          if (std::fabs(v) > kTinyEntry) put(qcol(rows[e]), r, v);
        }
      }
      const int32_t y2 = second ? add_column(0.0, 2) : -1;
      if (second) {
        const int32_t r = m0 + (y2 - n);
        put(qcol(rows[j + 1]), r, 1.0);
        for (int32_t e = j + 2; e < R; ++e) {
          const double v = (col2[e] * a - col[e] * b) / det;
          if (std::fabs(v) > kTinyEntry) put(qcol(rows[e]), r, v);
        }
      }
      const struct {
        bool live;
        double l, u, v;
      } dirs[2] = {{live1, l1, p1, q1}, {live2, l2, p2, q2}};
      for (const auto &dir : dirs) {
        if (!dir.live) continue;
        const int32_t z = add_column(sense * dir.l, 0);
        const int32_t r = m0 + (z - n);
        if (y1 >= 0 && std::fabs(dir.u) > kTinyEntry) put(y1, r, dir.u);
        if (y2 >= 0 && std::fabs(dir.v) > kTinyEntry) put(y2, r, dir.v);
      }
      j += 2;
    }
  }
  pd->col_beg[n + added] = pos;
  finish_added(pd, n, m0, added, pos);
  tick_add(ticks, work + 4 * static_cast<uint64_t>(added));
}

void release_factors(Environment *env, Problem *lp) {
  if (!lp->qp) return;
  TickCounter *ticks = lp_ticks(env);
  qp_factor_free(&lp->qp->qfactor, ticks);
  augsys_factor_free(&lp->qp->aug_qfactor, ticks);
}

const PresolveQuadraticOps kQuadraticOps = {
    .prepare = prepare,
    .column_room = column_room,
    .load = load,
    .install = install,
    .presolve = qp_presolve,
};

const PresolveModule kQuadraticModule = {
    .name = "quadratic objective",
    .priority = 0,
    .stages = 0,
    .reduce = nullptr,
    .unpresolve = nullptr,
    .copy_sos_order = nullptr,
    .presolve_mip = nullptr,
    .solve_mip = nullptr,
    .has_mip_search = nullptr,
    .restrict_for_lazy = nullptr,
    .column_groups = nullptr,
    .implied_aggregation = nullptr,
    .indicators = nullptr,
    .linearized_copy = nullptr,
    .quadratic = &kQuadraticOps,
    .quadratic_constraints = nullptr,
};

struct RegisterQuadraticPresolve {
  RegisterQuadraticPresolve() { presolve_module_register(&kQuadraticModule); }
} register_quadratic_presolve;

}  // namespace

// ---------------------------------------------------------------------------

int qp_presolve(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  Stopwatch sw;
  timer_init(&sw);
  timer_start(env, &sw);
  SavedReduce saved;
  int st = presolve_setup(env, lp, 4, 0);
  if (!st) {
    PresolveData *pd = lp->presolve;
    saved.pd = pd;
    saved.reduce = pd->reduce;
    saved.linear = pd->linear;
    pd->reduce = kForcedReduce;
    pd->linear = kForcedLinear;
    int32_t agg_runs = 0;
    st = run_reductions(env, lp, pd, &sw, &agg_runs);
  }
  // The record may be gone (nothing reduced): its settings go with it.
  if (lp->presolve && saved.pd == lp->presolve) saved.put_back();
  release_factors(env, lp);
  if (st && lp->presolve) {
    lp->presolve->sync_state = 0;
    presolve_free_data(env, lp);
  }
  const bool show = st != ZRVERR_UNSUPPORTED && st != -ZRVERR_NONCONVEX && pre_summary_channel(env) != nullptr;
  if (st == -ZRVERR_NONCONVEX) {
    if (show) timer_log_elapsed(env, env->chan_results, "Presolve time = ", &sw, -1, nullptr);
    return st;
  }
  return presolve_run_exit(env, st, true, true, show, &sw);
}

int qp_presolve_empty_columns(Environment *env, Problem *lp) {
  PresolveData *pd = lp ? lp->presolve : nullptr;
  if (!pd) return 0;
  return qp_presolve_empty_columns_pd(env, pd);
}

int qp_presolve_empty_columns_pd(Environment *env, PresolveData *pd) {
  TickCounter *ticks = lp_ticks(env);
  const bool diag = pd->q_diag != nullptr, full = pd->q_beg && pd->q_len;
  if ((pd->reduce == 2 || pd->reduce == 3) && (diag || full)) {
    const double d = pd->obj_sense;
    for (int32_t i = 0; i < pd->col_count; ++i) {
      const double l = pd->col_lb[i], h = pd->col_ub[i], c = pd->col_obj[i];
      if (h - l < kFixedWidth) continue;
      if (pd->col_active[i] != 0) continue;
      double m = 0.0;
      if (diag) {
        m = pd->q_diag[i];
      } else {
        if (pd->q_len[i] != 1 || pd->q_ind[pd->q_beg[i]] != i) continue;
        m = pd->q_val[pd->q_beg[i]];
      }
      if (m == 0.0) continue;
      const double t = m / 2;
      auto f = [&](double x) { return d * x * (t * x + c); };
      // Infinite bounds are never chosen: their value is +-inf or NaN.
      const double fl = l > -kFreeBound ? f(l) : HUGE_VAL, fh = h < kFreeBound ? f(h) : HUGE_VAL;
      double w = fh >= fl ? l : h;
      double v = fh >= fl ? fl : fh;
      bool stationary = false;
      const double A = -c / m;
      if (l <= A && A <= h) {
        if (pd->col_type && pd->col_type[i] != 'C') {
          const double F = std::floor(A);
          if (v >= f(F)) w = F;
          if (h > F + 1 && f(F + 1) <= std::fmin(v, f(F))) w = F + 1;
        } else if (f(A) <= v) {
          w = A;
          stationary = true;
        }
      }
      // A column whose objective falls without end on an open side is left
      // to the solver (it reports the problem unbounded).
      if (!std::isfinite(w) || w <= -kFreeBound || w >= kFreeBound) continue;
      const int32_t locks = (pd->col_keep ? pd->col_keep[i] : 0) & (kLockUp | kLockDown) & ~QP_PRESOLVE_QUAD_BITS;
      const bool free_to_move =
          locks == 0 || (!(locks & kLockDown) && w <= l) || (!(locks & kLockUp) && w >= h);
      if (!free_to_move) continue;
      pd->col_lb[i] = pd->col_ub[i] = w;
      if (stationary)
        if (int st = presolve_push_fixed_q_column(pd, i, w, 0.0)) return st;
    }
    tick_add(ticks, 4 * static_cast<uint64_t>(pd->col_count) + 1);
  }
  return presolve_empty_columns(env, pd);
}

int qp_quad_cols_fixed(const Problem *lp, TickCounter *ticks) {
  const QMatrix *q = qmat_of(lp);
  if (!q) return 1;
  const LpData *d = lp->data;
  const int32_t n = q_span(lp);
  tick_add(ticks, static_cast<uint64_t>(n) + 1);
  if (q->separable) {
    for (int32_t j = 0; j < n; ++j)
      if (d->ub[j] - d->lb[j] > kFixedWidth && std::fabs(q->diag[j]) > kTinyEntry) return 0;
    return 1;
  }
  for (int32_t p = 0; p < q->qcols; ++p) {
    const int32_t j = q->qpos_col[p];
    if (d->ub[j] - d->lb[j] > kFixedWidth) return 0;
  }
  return 1;
}

void qp_presolve_transform_q(const Problem *lp, PresolveData *pd, TickCounter *ticks) {
  const QMatrix *q = qmat_of(lp);
  const int32_t n = pd->col_count, m0 = pd->row_count, span = q_span(lp);
  const double sense = pd->obj_sense;
  if (pd->q_kkt_reform) {
    indefinite_reformulation(lp, pd, ticks);
    return;
  }
  if (!pd->q_factor_reform) {
    // Diagonal Q: the working diagonal of the original columns.
    for (int32_t j = 0; j < n; ++j) {
      pd->q_diag[j] = j < span && q->separable ? q->diag[j] : 0.0;
      if (pd->q_diag[j] != 0.0 && pd->col_keep) pd->col_keep[j] |= QP_PRESOLVE_QUAD_BITS;
    }
    tick_add(ticks, static_cast<uint64_t>(n) + 1);
    return;
  }
  const QpFactor *f = lp->qp->qfactor;
  CholeskyFactor *fac = f->factor;
  const int32_t k = f->dim;
  for (int32_t j = 0; j < n; ++j) pd->q_diag[j] = 0.0;
  // The quadratic columns' room lies behind their entries: the end goes back
  // to the last real entry, the factor entries fill it again.
  for (int32_t p = 0; p < k; ++p) {
    const int32_t j = q->qpos_col[p];
    pd->col_end[j] -= f->col_counts[p];
  }
  int64_t pos = pd->col_beg[n];
  int32_t *rows = alloc_n<int32_t>(k);
  double *vals = alloc_n<double>(k);
  uint64_t work = 0;
  for (int32_t fp = 0; fp < k; ++fp) {
    const int32_t r = m0 + fp, c = n + fp;
    new_reformulation_column(pd, r, c, sense, &pos);
    pd->col_len[c] = pd->col_active[c] = 1;
    const double piv = fac->diag[fp];
    const double s = piv >= 0.0 ? std::sqrt(piv) : 0.0;
    if (!(s > kTinyEntry) || !rows || !vals) {
      pd->col_lb[c] = pd->col_ub[c] = 0.0;
      continue;
    }
    int32_t cnt = 0;
    chol_get_column(fac->engine, fp, &cnt, rows, vals, ticks);
    work += static_cast<uint64_t>(cnt) + 1;
    for (int32_t e = 0; e < cnt; ++e) {
      const int32_t fr = e == 0 ? fp : rows[e];
      const double v = e == 0 ? s : s * vals[e];
      if (e > 0 && !(std::fabs(v) > kTinyEntry)) continue;
      const int32_t j = q->qpos_col[f->perm[fr]];
      pd->col_ind[pd->col_end[j]] = r;
      pd->col_val[pd->col_end[j]++] = v;
      pd->row_active[r]++;
    }
  }
  mem_free(&rows);
  mem_free(&vals);
  // The quadratic columns carry their term through the added rows: the
  // aggregator leaves them in place, as substituting one would spread its
  // factor entries over the other columns of its row.
  for (int32_t p = 0; p < k; ++p) {
    const int32_t j = q->qpos_col[p];
    pd->col_active[j] = static_cast<int32_t>(pd->col_end[j] - pd->col_beg[j]);
    if (pd->col_keep) pd->col_keep[j] |= QP_PRESOLVE_QUAD_BITS;
  }
  pd->col_beg[n + k] = pos;
  finish_added(pd, n, m0, k, pos);
  tick_add(ticks, work + 4 * static_cast<uint64_t>(k) + static_cast<uint64_t>(n));
}

int qp_unpresolve_solution(Environment *env, Problem *lp) {
  PresolveData *pd = lp->presolve;
  if (!pd) return 0;
  TickCounter *ticks = lp_ticks(env);
  Problem *red = pd->reduced;
  LpData *d = lp->data;
  const int32_t n = own_cols(lp), m = d->nrows;
  const int32_t nw = pd->col_count > n ? pd->col_count : n, mw = pd->row_count > m ? pd->row_count : m;
  const int32_t nr = red ? own_cols(red) : 0, mr = red ? red->data->nrows : 0;
  double *x = alloc_n<double>(nw), *dj = alloc_n<double>(nw), *s = alloc_n<double>(mw), *pi = alloc_n<double>(mw);
  double *xr = nullptr, *djr = nullptr, *sr = nullptr, *pir = nullptr;
  bool ok = x && dj && s && pi;
  if (ok && red) {
    xr = alloc_n<double>(nr);
    djr = alloc_n<double>(nr);
    sr = alloc_n<double>(mr);
    pir = alloc_n<double>(mr);
    ok = xr && djr && sr && pir;
  }
  int st = 0;
  if (!ok) {
    if (env->chan_error) msg_printf(env->chan_error, "%s", err_get_message(env, kErrQpSolutionMemory));
    st = ZRVERR_NO_MEMORY;
  }
  const double sigma = pd->obj_sense < 0 ? -1.0 : 1.0;
  if (!st && red && presolve_soln_all_hook &&
      presolve_soln_all_hook(env, red, nullptr, nullptr, xr, pir, sr, djr) == 0)
    unpresolve_scatter_solution(pd->col_status, pd->row_status, pd->col_count, pd->row_count, x, pi, sigma, s, dj,
                                xr, pir, sr, djr, ticks);
  const int dual_feasible = red && red->solution ? red->solution->dual_feasible : 1;
  if (!st) st = postsolve_undo_records(env, lp, nullptr, nullptr, x, s, pi, dj, 1, 1, dual_feasible);
  if (!st) unpresolve_finish_range_columns(1, lp, nullptr, nullptr, x, s, pd->col_status, m, ticks);
  // Reduced costs of the quadratic columns from the whole gradient.
  const QMatrix *q = qmat_of(lp);
  if (!st && q) {
    const double *cs = lp_is_scaled(lp) ? d->colscale : nullptr;
    const double *rs = lp_is_scaled(lp) ? d->rowscale : nullptr;
    for (int32_t p = 0; p < q->qcols; ++p) {
      const int32_t j = q->qpos_col[p];
      double v = sigma * d->obj[j];
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
        v -= d->matval[e] * pi[d->matind[e]] * (rs ? rs[d->matind[e]] : 1.0);
      double qx = 0.0;
      if (q->separable) {
        qx = q->diag[j] * x[j];
      } else {
        for (int64_t e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e) qx += q->qval[e] * x[q->qind[e]];
      }
      v += sigma * qx;
      dj[j] = cs ? v * cs[j] : v;
    }
    tick_add(ticks, static_cast<uint64_t>(q->nnz) + static_cast<uint64_t>(q->qcols));
  }
  if (!st && lp->solution) {
    SolutionRecord *sol = lp->solution;
    sol->objective = presolve_objval_from_x(lp, x, ticks);
    if (sol->x) std::memcpy(sol->x, x, sizeof(double) * static_cast<size_t>(n));
    if (sol->dj) std::memcpy(sol->dj, dj, sizeof(double) * static_cast<size_t>(n));
    if (sol->pi) std::memcpy(sol->pi, pi, sizeof(double) * static_cast<size_t>(m));
    if (sol->slack)
      for (int32_t i = 0; i < m; ++i) sol->slack[i] = d->sense[i] == 'G' ? -s[i] : s[i];
    if (!red) {
      sol->primal_feasible = sol->dual_feasible = 1;
    } else if (red->solution) {
      sol->primal_feasible = red->solution->primal_feasible;
      sol->dual_feasible = red->solution->dual_feasible;
    } else {
      sol->primal_feasible = sol->dual_feasible = 0;
    }
  }
  mem_free(&x);
  mem_free(&dj);
  mem_free(&s);
  mem_free(&pi);
  mem_free(&xr);
  mem_free(&djr);
  mem_free(&sr);
  mem_free(&pir);
  return st;
}
