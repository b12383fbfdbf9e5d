// Cuts and global bounds from the infeasibility proof of a node LP (see
// mip/conflict/proof_cuts.h).
#include "mip/conflict/proof_cuts.h"

#include <cmath>

#include "mip/conflict/proof_row.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/prop/row_bound_tightening.h"
#include "mip/prop/row_strengthening.h"
#include "mip/run/control_record.h"
#include "mip/run/cut_types.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/mt/locks.h"
#include "solution/query.h"
#include "runtime/mt/shared_word.h"

namespace {

// The single row sum a_j x_j <= beta lives in two scratch arrays plus count and beta, and the
// steps of conflict_proof_cuts edit it in place: build it from the LP, thin it out when no point
// is given, strengthen it, tighten the global bounds with it, then either add it as a cut or hand
// it to separate_cover. The order matters because each step reads the arrays and beta the one
// before left behind. The solve record's global bounds are shared, so they are read under its lock
// or through shared_load and written only under the write lock.
constexpr int32_t kProofCutType = cut_type_code(CutType::Mir);
constexpr int32_t kProofCoverType = cut_type_code(CutType::Covers);
constexpr int32_t kKnapsackCoverCode = 1;  // the cut kernel's knapsack cover generator
constexpr double kCoverRatio = 0.5;
constexpr double kInfinite = 1e20;

// A cut family's setting lets proof cuts through at 0 (automatic) and 2 on.
bool family_allows(int64_t setting) { return setting == 0 || setting >= 2; }

// The columns whose node bound the row relies on equals the global bound
// leave the row, their term moved to the right-hand side at that bound: the
// row stays violated at the node.
int drop_global_bounds(Environment *env, Problem *lp, MipControl *control, const MipSolveRecord *solve, int32_t n,
                       int32_t *count, double *beta, int32_t *index, double *value) {
  ScratchArray<double> lb(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  ScratchArray<double> ub(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  if (!lb.data || !ub.data) return ZRVERR_NO_MEMORY;
  // The queries take an inclusive index range, which an LP without columns cannot give.
  if (n > 0) {
    if (int st = query_get_lb(env, lp, lb.data, 0, n - 1)) return st;
    if (int st = query_get_ub(env, lp, ub.data, 0, n - 1)) return st;
  }
  int32_t kept = 0;
  // The row is compacted in place; kept never runs ahead of k, so no unread entry is overwritten.
  for (int32_t k = 0; k < *count; ++k) {
    const int32_t j = index[k];
    const double a = value[k], L = shared_load(&solve->glob_lb[j]), U = shared_load(&solve->glob_ub[j]);
    // A <= row leans on lower bounds where a > 0 and on upper bounds where a < 0. Take 2x + 3y <=
    // 4 with x >= 1 globally and y >= 2 only at the node: x leaves, beta becomes 2, and 3y <= 2 is
    // still missed by 4 at the node, as before. Infinite bounds are excluded since they would make
    // beta infinite.
    if (a > 0 && L > -kInfinite && lb.data[j] < L + kProofZero) {
      *beta -= a * L;
    } else if (a < 0 && U < kInfinite && ub.data[j] > U - kProofZero) {
      *beta -= a * U;
    } else {
      index[kept] = j;
      value[kept++] = a;
    }
  }
  *count = kept;
  return 0;
}

// Whether the row has a column a knapsack over binaries can keep.
bool has_binary(const char *ctype, const MipSolveRecord *solve, int32_t count, const int32_t *index) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = index[k];
    // Without a type array every column counts as continuous, so the answer is false.
    const char t = ctype ? ctype[j] : 'C';
    if (t == 'B' || ((t == 'I' || t == 'N') && shared_load(&solve->glob_lb[j]) >= 0.0 && shared_load(&solve->glob_ub[j]) <= 1.0)) return true;
  }
  return false;
}

// A knapsack cover of the row for x, separated by the cut kernel of the
// node LP and added to pool with tag rank.
int separate_cover(Environment *env, Problem *problem, Problem *lp, const double *x, MipControl *control,
                   MipSolveRecord *solve, CutPool *pool, int32_t rank, int32_t count, double beta,
                   const int32_t *index, const double *value) {
  // Both start null because the frees at the end run on every path, also after a failed creation.
  // For the same reason errors are carried in st instead of returned early.
  CutKernelWork *kernel = nullptr;
  CutRow *base = nullptr;
  int st = cut_kernel_create(&kernel, problem, lp, solve, 1, 0);
  if (!st) {
    // The load point must be in place before cut_kernel_load; the generator is later given
    // kernel->x.
    kernel->load_point = x;
    st = cut_kernel_load(env, kernel, problem, lp, solve, control);
  }
  TickCounter *ticks = env_counter(env);
  if (!st) st = cut_row_create(&base, kernel, ticks);
  if (!st) {
    for (int32_t k = 0; k < count; ++k) cut_row_add_coef(base, index[k], ticks, value[k]);
    cut_row_set_rhs(base, beta);
    // The generator gives its cut the base row's tag plus one.
    base->tag = rank - 1;
    // With rank 2 the base row carries tag 1 and its cover tag 2. These outputs stay local; the
    // caller gets only the status.
    double divisor = 0.0, violation = 0.0;
    int32_t cuts = 0;
    int64_t nonzeros = 0;
    st = cut_kernel_run_generator(env, solve, kernel, pool, base, kernel->x, kCoverRatio, kCutTolDefault,
                                  kernel->reduced_cost, kernel->basis, nullptr, kKnapsackCoverCode, kProofCoverType,
                                  &divisor, &violation, &cuts, &nonzeros);
  }
  cut_row_free(&base);
  cut_kernel_free(&kernel);
  return st;
}

}  // namespace

int conflict_from_infeasible_lp(Environment *env, Problem *problem, Problem *lp, const double *x, MipControl *control,
                                MipSolveRecord *solve, CutPoolSet *pools, int32_t thread) {
  // This test precedes the pointer checks, so a call without a pool set succeeds whatever the
  // other arguments are.
  if (!pools) return 0;
  if (!problem || !problem->data || !lp || !lp->data || !control || !solve) return ZRVERR_NULL_POINTER;
  if (thread < 0 || thread >= pools->threads) return ZRVERR_INDEX_RANGE;
  return conflict_proof_cuts(env, problem, lp, x, control, solve, solve->user_cut_pool);
}

int conflict_proof_cuts(Environment *env, Problem *problem, Problem *lp, const double *x, MipControl *control,
                        MipSolveRecord *solve, CutPool *pool) {
  if (!problem || !problem->data || !lp || !lp->data || !control || !solve) return ZRVERR_NULL_POINTER;
  if (lp_is_qp(problem) || lp_is_qcp(problem)) return 0;
  const int32_t n = lp->data->ncols;
  ScratchArray<int32_t> index(control, n, mip_scratch_get_int, mip_scratch_put_int);
  ScratchArray<double> value(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  if (!index.data || !value.data) return ZRVERR_NO_MEMORY;
  int32_t rank = 0, count = 0;
  double beta = 0.0;
  if (int st = proof_row_from_lp(env, problem, lp, control, solve, &rank, &count, &beta, index.data, value.data))
    return st;
  // Rank 0 means no proof, and kProofRankLocal lies far above the limit, so a proof that holds
  // only below this node stops here, before it can touch global bounds or a shared pool.
  if (rank < 1 || rank > kProofCutMaxRank || count == 0) return 0;
  if (!x)
    if (int st = drop_global_bounds(env, lp, control, solve, n, &count, &beta, index.data, value.data)) return st;

  const char *ctype = problem->data->ctype;
  int32_t code = ROW_STRENGTHEN_UNCHANGED;
  if (int st = lock_rw_read(env, &solve->lock)) return st;
  int st = mippre_tighten_row(env, ctype, solve->glob_lb, solve->glob_ub, ROW_STRENGTHEN_ROUNDING, &count, &beta,
                              index.data, value.data, nullptr, &code);
  // Unlocking before st is looked at keeps an error from leaving the lock held.
  lock_rw_unlock(&solve->lock);
  if (st || count == 0) return st;

  // Another thread may change the global bounds between the two locks; the tightening works on the
  // shared arrays as they are once the write lock is held.
  if ((st = lock_rw_write(env, &solve->lock))) return st;
  st = mippre_tighten_bounds_from_row(env, solve->glob_lb, solve->glob_ub, ctype, count, index.data, control->epint,
                                      beta, value.data, nullptr, nullptr);
  lock_rw_unlock(&solve->lock);
  if (st) return st;

  // For an unchanged row the violation stays 0, so the plain proof row never becomes a cut itself
  // and can only serve as the base of a cover.
  double violation = 0.0;
  if (code != ROW_STRENGTHEN_UNCHANGED) {
    if (!x) {
      // There is no point to measure at, so a value above kProofCutMinViolation is set to let the
      // row through.
      violation = 1.0;
    } else {
      // Activity minus right-hand side: x + y <= 1 at (0.7, 0.5) gives -1 + 0.7 + 0.5 = 0.2,
      // enough for a cut.
      violation = -beta;
      for (int32_t k = 0; k < count; ++k) violation += value.data[k] * x[index.data[k]];
    }
  }
  // The bounds are already tightened here, so a null pool skips only the cuts.
  if (!pool) return 0;
  if (violation > kProofCutMinViolation && family_allows(solve->cut.mir)) {
    int32_t duplicate = 0, slot = -1;
    return cutpool_add_cut(env, pool, kProofCutType, rank, count, CutSense::Less, beta, index.data, value.data,
                           &duplicate, &slot);
  }
  // Also reached by a sufficiently violated row when the mir setting forbids adding it. Separation
  // needs a point, hence no cover without x.
  if (!x || !family_allows(solve->cut.covers) || !has_binary(ctype, solve, count, index.data)) return 0;
  return separate_cover(env, problem, lp, x, control, solve, pool, rank, count, beta, index.data, value.data);
}
