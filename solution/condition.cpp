// Condition numbers of the problem's factored basis (solution/condition.h):
// the factorization's estimate and the exact ||B||inf * ||B^-1||inf.
#include "solution/condition.h"

#include <algorithm>
#include <cmath>

#include "factor/lu_factor.h"
#include "simplex/simplex_state.h"
#include "model/attached.h"
#include "model/edit.h"
#include "runtime/limits.h"
#include "solution/pending.h"
#include "solution/soln.h"

const RecordQuestion kAskQpWorking{"QP working problem"};

namespace {

// The problem whose basis is measured: the QP working problem for a QP,
// else the problem itself; null with *st = 1258 when it holds no factor.
Problem *factored_basis_owner(Problem *lp, int *st) {
  Problem *owner = lp;
  if (lp_is_qp(lp)) {
    owner = nullptr;
    lp_records_ask(lp, &kAskQpWorking, &owner);
    if (!owner || !(lp_has_factor(owner) || lp_factor_second_state(owner))) owner = nullptr;
  } else if (!lp_has_factor(lp)) {
    owner = nullptr;
  }
  *st = owner ? 0 : ZRVERR_NO_FACTOR;
  return owner;
}

// Pending changes applied and the factored basis found: 0 with the view of
// its owner, else the failure.
int factored_view(Environment *env, Problem *lp, LuProblem *view) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  int st = 0;
  Problem *owner = factored_basis_owner(lp, &st);
  if (!owner) return st;
  if ((st = splx_problem_view(owner, view)) != 0) return st;
  if (!view->header || !view->factor) return ZRVERR_NO_FACTOR;
  if (env) view->env = env;
  return 0;
}

// ||B||inf over the basis head: a basic matrix column adds |a_ij| to the sum
// of row i, a basic slack or unit column 1 to the sum of its row.
double basis_norm_inf(const LuProblem *view, double *sum) {
  const LuColumns &M = view->cols;
  std::fill(sum, sum + M.m, 0.0);
  for (int32_t p = 0; p < M.m; p++) {
    const int32_t j = view->header[p];
    if (j >= 0 && j < M.n) {
      for (int32_t e = 0; e < M.cnt[j]; e++) sum[M.idx[M.beg[j] + e]] += std::fabs(M.val[M.beg[j] + e]);
    } else if (j >= M.n && j < M.n + M.n_extra) {
      sum[M.extra_row[j - M.n]] += 1.0;
    }
  }
  double norm = 0;
  for (int32_t i = 0; i < M.m; i++) norm = std::max(norm, sum[i]);
  return norm;
}

}  // namespace

int quality_get_kappa(Environment *env, Problem *lp, double *kappa) {
  if (!kappa) return ZRVERR_NULL_POINTER;
  *kappa = -1;
  LuProblem view;
  if (int st = factored_view(env, lp, &view)) return st;
  const int st = solve_condition_estimate(&view, kappa, lp_ticks(env));
  if (st) {
    *kappa = -1;
    return st;
  }
  if (!std::isfinite(*kappa) || *kappa > 1e75) *kappa = 1e75;
  return 0;
}

int quality_exact_kappa(Environment *env, Problem *lp, double *kappa) {
  if (!kappa) return ZRVERR_NULL_POINTER;
  *kappa = -1;
  LuProblem view;
  if (int st = factored_view(env, lp, &view)) return st;
  const int32_t m = view.cols.m;
  TickCounter *ticks = lp_ticks(env);
  const uint64_t room = (uint64_t)std::max(1, m);
  double *sum = static_cast<double *>(mem_calloc(room, sizeof(double)));
  DenseWorkVector y{};
  int st = util_svec_alloc(&y, m);
  if (!sum || st) {
    mem_free(&sum);
    util_svec_free(&y);
    return ZRVERR_NO_MEMORY;
  }
  const double norm_b = basis_norm_inf(&view, sum);
  tick_add(ticks, 2ull * room);
  std::fill(sum, sum + m, 0.0);
  // Column i of B^-1 is the solution of B y = e_i; its entries add into the
  // row sums of B^-1.
  int32_t unit_index = 0;
  double unit_value = 1.0;
  PackedSparseVector e{1, &unit_index, &unit_value};
  for (int32_t i = 0; i < m && st == 0; i++) {
    unit_index = i;
    unit_value = 1.0;
    ftran_sparse(view.factor, &y, &e, ticks);
    util_svec_add_abs_into(sum, &y, ticks);
    if (const int term = env ? limit_check_termination(env) : 0) st = term >= 1000 ? term : ZRVERR_KAPPA_LIMIT;
  }
  if (st == 0) {
    double norm_inv = 0;
    for (int32_t i = 0; i < m; i++) norm_inv = std::max(norm_inv, sum[i]);
    *kappa = norm_b * norm_inv;
  }
  mem_free(&sum);
  util_svec_free(&y);
  return st;
}
