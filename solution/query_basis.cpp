// Basis, norm and count queries: the statuses and steepest-edge norms kept
// in the problem's start record, the counters of its solution record, the
// superbasic counts, the diverging variable of an unbounded run and the basis
// header with a column of the tableau.
#include <cstring>

#include "model/edit.h"
#include "runtime/errors.h"
#include "simplex/host/basis_header.h"
#include "solution/query.h"
#include "solution/soln.h"
#include "solution/solnutil.h"

namespace {

// Needs an existing start record, so both callers test lp_has_basis first. Either array may be
// null to skip it.
int copy_statuses(const Problem *lp, int32_t *cstat, int32_t *rstat) {
  const LpData *d = lp->data;
  const StartRecord *s = lp->start;
  if (cstat) std::memcpy(cstat, s->cstat, sizeof(int32_t) * size_t(d->ncols));
  if (rstat) std::memcpy(rstat, s->rstat, sizeof(int32_t) * size_t(d->nrows));
  return 0;
}

// The precondition of a counter: the kinds of solution it is kept for.
bool counter_ready(const Problem *lp, QueryCounter which) {
  // Phase 1 counts are refused for a barrier solution, the crossover counts (default) for a QP
  // simplex one; the sifting counts need no more than a solution record.
  switch (which) {
    case QueryCounter::Iterations:
    case QueryCounter::BarrierIterations:
      return lp_has_basic_solution(lp) || lp_has_qp_simplex_solution(lp) || lp_has_barrier_solution(lp);
    case QueryCounter::Phase1Iterations:
      return lp_has_basic_solution(lp) || lp_has_qp_simplex_solution(lp);
    case QueryCounter::SiftIterations:
    case QueryCounter::SiftPhase1Iterations:
      return lp_has_solution_record(lp);
    default:
      return lp_has_basic_solution(lp) || lp_has_barrier_solution(lp);
  }
}

int64_t counter_value(const SolutionRecord *s, QueryCounter which) {
  switch (which) {
    case QueryCounter::Iterations: return s->itcnt;
    case QueryCounter::BarrierIterations: return s->bar_itcnt;
    case QueryCounter::Phase1Iterations: return s->phase1_cnt;
    case QueryCounter::SiftIterations: return s->sift_itcnt;
    case QueryCounter::SiftPhase1Iterations: return s->sift_phase1_cnt;
    case QueryCounter::CrossPrimalPushes: return s->cross_ppush;
    case QueryCounter::CrossPrimalExchanges: return s->cross_pexch;
    case QueryCounter::CrossDualPushes: return s->cross_dpush;
    case QueryCounter::CrossDualExchanges: return s->cross_dexch;
  }
  // Reached only for a value that is none of the enumerators.
  return 0;
}

// A counter read for internal callers: every failure, 1804 included, is
// printed and answered with 0.
int64_t counter_for_internal(Environment *env, Problem *lp, QueryCounter which) {
  int st = env_check(env, lp);
  Problem *use = lp;
  if (!st && !lp_resolve_fixed_for_query(lp, &use)) st = ZRVERR_NO_PROBLEM;
  // The counter is read only if the checks passed, since query_get_counter resets the status to 0
  // on entry and would erase an earlier failure.
  int64_t v = st ? 0 : query_get_counter(env, use, which, &st);
  if (st && env) err_report_env(env, st);
  return st ? 0 : v;
}

// A missing solution record and an empty superbasic list are answered alike, with count 0 and
// 1255.
int superbasic_count(Environment *env, Problem *lp, int *status, bool primal) {
  if ((*status = lp_flush_pending(env, lp))) return 0;
  const SolutionRecord *s = lp->solution;
  const int32_t n = s ? (primal ? s->superbasic_primal.count : s->superbasic_dual.count) : 0;
  if (n == 0) *status = ZRVERR_SUPERBASIS;
  return n;
}

}  // namespace

int64_t query_get_counter(Environment *env, Problem *lp, QueryCounter which, int *status) {
  *status = 0;
  const bool flush = which != QueryCounter::SiftIterations && which != QueryCounter::SiftPhase1Iterations;
  if (flush && (*status = lp_flush_pending(env, lp))) return 0;
  // Tested after the flush, which may alter what the problem holds; passing it is also what allows
  // lp->solution to be read below.
  if (!counter_ready(lp, which)) {
    *status = ZRVERR_NO_SOLUTION;
    return 0;
  }
  return counter_value(lp->solution, which);
}

int64_t query_get_itcnt(Environment *env, Problem *lp) {
  return counter_for_internal(env, lp, QueryCounter::Iterations);
}
int64_t query_get_baritcnt(Environment *env, Problem *lp) {
  return counter_for_internal(env, lp, QueryCounter::BarrierIterations);
}

int query_get_psbcnt(Environment *env, Problem *lp, int *status) { return superbasic_count(env, lp, status, true); }
int query_get_dsbcnt(Environment *env, Problem *lp, int *status) { return superbasic_count(env, lp, status, false); }

// Applies no pending changes, so the answer describes the start as it is held now.
int query_can_get_base(Environment *env, Problem *lp, int *status) {
  *status = env_check(env, lp);
  return *status == 0 && lp_has_basis(lp) ? 1 : 0;
}

int query_get_base(Environment *env, Problem *lp, int32_t *cstat, int32_t *rstat) {
  if (int st = lp_flush_pending(env, lp)) return st;
  if (!lp_has_basis(lp)) return ZRVERR_NO_BASIS;
  return copy_statuses(lp, cstat, rstat);
}

int query_get_basednorms(Environment *env, Problem *lp, int32_t *cstat, int32_t *rstat, double *dnorms) {
  if (int st = lp_flush_pending(env, lp)) return st;
  if (!lp_has_basis(lp)) return ZRVERR_NO_BASIS;
  const LpData *d = lp->data;
  const StartRecord *s = lp->start;
  const int32_t n = d->ncols, m = d->nrows;
  // A basis has one basic variable per row, so exactly m norms are required. This is tested before
  // any status is copied.
  if (dnorms && (s->dnorm_count != m || !s->dnorm || !s->dnorm_head)) return ZRVERR_NO_NORMS;
  copy_statuses(lp, cstat, rstat);
  if (!dnorms) return 0;
  // Position of each column (then each row) among the stored norms, -1 for
  // none.
  SolnScratch<int32_t> at(int64_t(n) + m);
  if (!at.p) return ZRVERR_NO_MEMORY;
  for (int64_t k = 0; k < int64_t(n) + m; ++k) at.p[k] = -1;
  for (int32_t k = 0; k < s->dnorm_count; ++k) {
    const int32_t h = s->dnorm_head[k];
    // The header stores column j as j and row i as -1 - i. With n = 4, h = 2 goes to slot 2, and h
    // = -3 means row 2 and goes to slot 6. The sum is formed in 64 bits because n + m may exceed
    // 32.
    const int64_t slot = h >= 0 ? int64_t(h) : int64_t(n) + (-1 - int64_t(h));
    if (slot >= 0 && slot < int64_t(n) + m) at.p[slot] = k;
  }
  int32_t filled = 0;
  // Walking the slots upwards meets the columns before the rows, which gives the promised output
  // order whatever order the norms are stored in.
  for (int64_t slot = 0; slot < int64_t(n) + m; ++slot) {
    const int32_t st = slot < n ? s->cstat[slot] : s->rstat[slot - n];
    if (st != 1) continue;
    // A basic variable without a stored norm, or more than m basic variables, means statuses and
    // norms do not belong together. The status arrays, and perhaps part of dnorms, are already
    // written by then.
    if (at.p[slot] < 0 || filled >= m) return ZRVERR_NO_BASIS;
    dnorms[filled++] = s->dnorm[at.p[slot]];
  }
  tick_add(lp_ticks(env), 2 * (uint64_t(n) + uint64_t(m)) + 1);
  // Fewer than m basic variables is a mismatch too.
  return filled == m ? 0 : ZRVERR_NO_BASIS;
}

// Returns the norms in stored order, with head naming the variable of each one;
// query_get_basednorms reorders them instead. With both arrays null only the count is delivered.
int query_get_dnorms(Environment *env, Problem *lp, double *norms, int32_t *head, int *count) {
  if (int st = lp_flush_pending(env, lp)) return st;
  if (!lp_has_dual_norms(lp)) return ZRVERR_NO_NORMS;
  const StartRecord *s = lp->start;
  const int32_t k = s->dnorm_count;
  if (count) *count = k;
  if (norms && k) std::memcpy(norms, s->dnorm, sizeof(double) * size_t(k));
  if (head && k) std::memcpy(head, s->dnorm_head, sizeof(int32_t) * size_t(k));
  return 0;
}

int query_get_pnorms(Environment *env, Problem *lp, double *cnorms, double *rnorms, int *count) {
  // Cleared before anything can fail, so the count is 0 after every error.
  if (count) *count = 0;
  if (int st = lp_flush_pending(env, lp)) return st;
  const StartRecord *s = lp->start;
  if (!s || !s->pnorm_col || !s->pnorm_row) return ZRVERR_NO_NORMS;
  if (count) *count = s->pnorm_count;
  if (cnorms && s->pnorm_count) std::memcpy(cnorms, s->pnorm_col, sizeof(double) * size_t(s->pnorm_count));
  // Row norms are kept for every row, whereas the number of column norms is the stored
  // pnorm_count.
  if (rnorms) std::memcpy(rnorms, s->pnorm_row, sizeof(double) * size_t(lp->data->nrows));
  return 0;
}

int query_get_grad(Environment *env, Problem *lp, int32_t j, int32_t *head, double *y) {
  if (int st = lp_flush_pending(env, lp)) return st;
  // The tableau column is computed before the header is fetched, so y may already be filled when
  // the header request fails.
  if (y)
    if (int st = splx_binvacol(env, lp, j, y, "ZRVgetgrad")) return st;
  if (head) return splx_get_bhead(env, lp, head, nullptr);
  return 0;
}

int query_get_ijdiv(Environment *env, Problem *lp, int *row, int *col) {
  // Both outputs start at -1, and a successful call sets just one of them. The caller recognizes a
  // row or a column by which one is no longer -1.
  if (row) *row = -1;
  if (col) *col = -1;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (!lp_has_basic_solution(lp) || lp->solstat == 0) return ZRVERR_NO_SOLUTION;
  const SolutionRecord *s = lp->solution;
  // Each method accepts one status: method 1 needs solstat 2, method 2 needs solstat 3. Other
  // methods pass on and depend on the index test below.
  if (s->method == 1 && lp->solstat != 2) return ZRVERR_NEED_UNBOUNDED;
  if (s->method == 2 && lp->solstat != 3) return ZRVERR_NEED_DUAL_UNBOUNDED;
  if (!row || !col) return ZRVERR_NULL_POINTER;
  const int32_t v = s->diverging_index;
  if (v < 0) return ZRVERR_NO_SOLUTION;
  const LpData *d = lp->data;
  // Indices below ncols are columns, the others belong to rows. With 5 columns, v = 3 sets *col to
  // 3 and leaves *row at -1.
  if (v < d->ncols) *col = v;
  else *row = soln_variable_row(d, v);
  return 0;
}
