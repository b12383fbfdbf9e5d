// Separator "objective disjunction" (see sep_objdisj.h).
//
// When it runs: in the root loop's rounds once its second stage has begun
// and the hidden objective-disjunction level is at least 0. Only there: the
// branch values describe the root LP, so its cuts and fixings hold for the
// whole search (the node cut loop has no objective-disjunction family).
//
// Parameters: STRONGCANDLIM, read once per run into the entry's state.
//
// Steps of a call:
// 1. The node LP must be linear, optimal and basic, with a factored basis
//    (its header names the candidates' columns).
// 2. The binaries among the control record's fractional candidates.
// 3. Strong branching on them, both branches of every candidate tried (a
//    branch value the trials only estimate from another trial's solution is
//    an upper bound of the branch, no lower one, and cannot give a cut).
// 4. An infeasible branch fixes the binary in the root bounds; the other
//    values give the degradations D and U above z.
// 5. Scores 1e8 min(D, U) + max(D, U), best first; a cut for each candidate
//    left free by the root bounds whose expected gain D + (U - D) x_j
//    exceeds (|z| + 1) 1e-4, up to the per-call limit.
// 6. The re-solve of the node LP into the control record.
#include "mip/cuts/sep_objdisj.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/cut_kernel.h"
#include "mip/data/mip_data.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/lp_solve.h"
#include "mip/lp/separation_round.h"
#include "mip/lp/tableau_penalties.h"
#include "mip/run/control_record.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/mt/locks.h"
#include "runtime/param_access.h"
#include "runtime/sort.h"
#include "runtime/ticks.h"
#include "simplex/host/explicit_pivot.h"
#include "simplex/host/strong_branching.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr int32_t kCutType = cut_type_code(CutType::ObjectiveDisjunctive);
constexpr double kZeroDegradation = 1e-10;  // relative to |z| + 1
constexpr double kMinGain = 1e-4;           // relative to |z| + 1
constexpr double kInfeasibleBranch = SB_INFEASIBLE_VALUE;
constexpr double kFixedGap = 1e-10;
constexpr double kSmallCoefficient = 1e-10;
constexpr double kScoreWeight = 1e8;
constexpr double kNotUsable = -1.0;  // below every score of a usable candidate

int mapped_with_incumbent(int status, const MipSolveRecord *solve) {
  if (status == ZRV_MIP_ABORTED_NO_SOLUTION && solve->incumbent && incumbent_exists(solve->incumbent))
    return ZRV_MIP_ABORTED;
  return status;
}

}  // namespace

int objdisj_strong_branch_status(int status) {
  switch (std::abs(status)) {
    case ZRVERR_STRONG_ABORTED: return ZRV_MIP_ABORTED_NO_SOLUTION;
    case ZRVERR_STRONG_TIME_LIMIT: return ZRV_MIP_TIME_LIMIT_NO_SOLUTION;
    case ZRVERR_STRONG_DET_TIME_LIMIT: return ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION;
    default: return 0;
  }
}

int objdisj_cuts_separate(const ObjDisjCall *call, int32_t *cuts, int64_t *nonzeros, int32_t *resolved) {
  if (cuts) *cuts = 0;
  if (nonzeros) *nonzeros = 0;
  if (resolved) *resolved = 0;
  if (!call || !cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  Environment *env = call->env;
  Problem *lp = call->lp, *work = call->work;
  MipSolveRecord *solve = call->solve;
  MipControl *control = call->mip ? call->mip->control : nullptr;
  if (!env || !lp_is_valid(lp) || !lp_is_valid(work) || !solve || !control || !call->set) return ZRVERR_NULL_POINTER;
  if (call->max_cuts < 1 || call->max_nonzeros < 1) return 0;
  if (lp_is_qcp(lp) || !lp_has_basic_solution_status(lp) || !lp_solution_is_optimal(lp)) return 0;
  const int32_t n = lp->data->ncols;
  const char *ctype = work->data->ctype;
  // The root bounds must describe the node LP's columns.
  if (!ctype || work->data->ncols != n || solve->ncols != n || !solve->glob_lb || !solve->glob_ub) return 0;
  TickCounter *ticks = env_counter(env);

  FactoredBasisHold basis(env, lp);
  if (int st = basis.take()) return st;

  int32_t *column = nullptr, *order = nullptr, *down_status = nullptr, *up_status = nullptr, *index = nullptr;
  double *xbar = nullptr, *c = nullptr, *value = nullptr, *down = nullptr, *up = nullptr, *score = nullptr,
         *entry = nullptr;
  char *hints = nullptr;
  MemSlab slab;
  for (int32_t **a : {&column, &order, &down_status, &up_status, &index}) slab.add(a, static_cast<uint64_t>(n));
  for (double **a : {&xbar, &c, &value, &down, &up, &score, &entry}) slab.add(a, static_cast<uint64_t>(n));
  slab.add(&hints, static_cast<uint64_t>(n));
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  if (int st = soln_get_x(env, lp, xbar, 0, n - 1)) return st < 0 ? st : -st;
  if (int st = query_get_obj(env, work, c, 0, n - 1)) return st < 0 ? st : -st;
  double z = 0.0;
  if (int st = soln_get_objval(env, lp, &z)) return st < 0 ? st : -st;
  const double s = work->data->objsense < 0 ? -1.0 : 1.0;
  z *= lp->data->objsense < 0 ? -1.0 : 1.0;
  const double scale = std::fabs(z) + 1.0;

  // The binary candidates, in the order of the list.
  const int32_t listed = std::clamp(std::min(control->frac_count, control->cand_capacity), 0, lp->data->nrows);
  int32_t K = 0;
  for (int32_t k = 0; k < listed && control->cand_list; ++k) {
    const int32_t j = mip_candidate_column(lp, control->cand_list[k]);
    if (j < 0 || j >= n || ctype[j] != 'B') continue;
    column[K] = j;
    value[K] = xbar[j];
    hints[K] = 'B';  // both branches always
    ++K;
  }
  tick_add(ticks, static_cast<uint64_t>(listed) + 1);
  basis.give_back();

  if (K > 0) {
    int64_t iterations = 0;
    const int st = strong_branch_mip(env, lp, nullptr, nullptr, ctype, column, control->epint, K, down, up,
                                     down_status, up_status, hints, control->strong_it_lim, SB_LOOKAHEAD_NEVER, 0, 1,
                                     &iterations);
    __atomic_fetch_add(&solve->sb_iterations, iterations, __ATOMIC_RELAXED);
    if (st) return mapped_with_incumbent(objdisj_strong_branch_status(st), solve);

    // Fixings and degradations; scores.
    if (int st2 = lock_rw_write(env, &solve->lock)) return st2;
    for (int32_t k = 0; k < K; ++k) {
      const int32_t j = column[k];
      order[k] = k;
      score[k] = kNotUsable;
      if (down_status[k] == SB_STATUS_NOT_EVALUATED || up_status[k] == SB_STATUS_NOT_EVALUATED) {
        down[k] = up[k] = 0.0;
        continue;
      }
      const double dv = s * down[k], uv = s * up[k];
      const bool down_gone = dv >= kInfeasibleBranch, up_gone = uv >= kInfeasibleBranch;
      if (down_gone) solve->glob_lb[j] = std::max(solve->glob_lb[j], 1.0);
      if (up_gone) solve->glob_ub[j] = std::min(solve->glob_ub[j], 0.0);
      double D = down_gone ? 0.0 : dv - z, U = up_gone ? 0.0 : uv - z;
      if (D < scale * kZeroDegradation) D = 0.0;
      if (U < scale * kZeroDegradation) U = 0.0;
      down[k] = D;
      up[k] = U;
      if (!down_gone && !up_gone) score[k] = kScoreWeight * std::min(D, U) + std::max(D, U);
    }
    lock_rw_unlock(&solve->lock);
    tick_add(ticks, 4 * static_cast<uint64_t>(K) + 1);
    sort_dbl_int_desc(K, score, order, ticks);
  }

  // The objective over the node point, linear part in minimisation form.
  double linear = 0.0;
  for (int32_t l = 0; l < n; ++l)
    if (std::fabs(c[l]) > kSmallCoefficient) linear += s * c[l] * xbar[l];
  tick_add(ticks, static_cast<uint64_t>(n) + 1);

  const int32_t limit = std::min(call->candidate_limit, K);
  for (int32_t r = 0; r < K && *cuts < limit && *cuts < call->max_cuts && *nonzeros < call->max_nonzeros; ++r) {
    if (score[r] <= kNotUsable) break;
    const int32_t k = order[r];
    const int32_t j = column[k];
    const double D = down[k], U = up[k];
    if (!(solve->glob_ub[j] - solve->glob_lb[j] > kFixedGap)) continue;
    if (!(D + (U - D) * value[k] > scale * kMinGain)) continue;
    // s c x >= s c xbar + D + (U - D) x_j, as an at-most row over the
    // columns the root bounds leave free; columns the root bounds fix enter
    // the right-hand side at their value.
    double rhs = -(D + linear);
    int32_t nnz = 0;
    for (int32_t l = 0; l < n; ++l) {
      if (l == j || !(std::fabs(c[l]) > kSmallCoefficient)) continue;
      if (solve->glob_ub[l] - solve->glob_lb[l] < kFixedGap) {
        rhs += s * c[l] * solve->glob_lb[l];
      } else {
        index[nnz] = l;
        entry[nnz++] = -s * c[l];
      }
    }
    const double a = -s * c[j] + (U - D);
    if (std::fabs(a) > kSmallCoefficient) {
      index[nnz] = j;
      entry[nnz++] = a;
    }
    tick_add(ticks, static_cast<uint64_t>(n) + 1);
    if (nnz == 0) continue;
    int32_t duplicate = 0, slot = -1;
    if (int st = cutpool_set_add_cut(env, call->set, 0, kCutType, 0, nnz, CutSense::Less, rhs, index, entry,
                                     &duplicate, &slot))
      return st;
    if (!duplicate && slot >= 0) {
      ++*cuts;
      *nonzeros += nnz;
    }
  }

  // Strong branching worked on the node LP: its solution is read again.
  int64_t iterations = 0;
  double *x = control->node_x && control->ncols >= n ? control->node_x : nullptr;
  const int st = mip_solve_lp(env, solve, lp, call->mip, call->ctx, ctype, MIP_LP_ALG_AUTO, nullptr, &iterations,
                              nullptr, &control->node_obj, x);
  solve_add(solve->counters.lp_iterations, static_cast<int64_t>(iterations));
  if (resolved) *resolved = 1;
  return st;
}

namespace {

struct Settings {
  int32_t candidate_limit;
};

void settings_read(Environment *env, Settings *out) { out->candidate_limit = kParamStrongcandlim.get(env); }

using State = SeparatorSettingsState<Settings, settings_read>;

int separate(MipSepRound *round, const void *state, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  if (round->has_quad || !round->solve) return 0;
  Settings own{};
  const Settings *settings = State::of(round->env, state, &own);
  ObjDisjCall call{};
  call.env = round->env;
  call.work = round->mip_problem;
  call.lp = round->lp;
  call.mip = round->mip;
  call.ctx = round->ctx;
  call.solve = round->solve;
  call.set = round->solve->cut_pools;
  call.max_cuts = round->cut_limit;
  call.max_nonzeros = round->nonzero_limit;
  call.candidate_limit = settings->candidate_limit;
  int32_t resolved = 0;
  int status = objdisj_cuts_separate(&call, cuts, nonzeros, &resolved);
  if (resolved) {
    // The later separators of the round read the re-solved LP: the
    // round's point, the candidate list (basis positions of the new basis)
    // and the kernel's point, reduced costs and basis.
    MipControl *control = round->mip->control;
    round->lp_resolved = 1;
    if (!status && lp_solution_is_optimal(round->lp) && round->mip_problem->data)
      status = mipdata_control_infeasibility(round->env, round->lp, control, round->mip_problem->data->ctype, nullptr,
                                             nullptr, 0);
    const double *x = control->node_x && control->ncols >= round->lp->data->ncols ? control->node_x : nullptr;
    if (x) round->x = x;
    if (round->kernel) {
      const int st = cut_kernel_reload_solution(round->env, round->kernel, round->mip_problem, round->lp,
                                                round->solve, control, x);
      if (!status) status = st;
    }
  }
  return status;
}

constexpr SeparatorEntry kObjectiveDisjunction = {"objective disjunction",
                                                  CutType::ObjectiveDisjunctive,
                                                  kSeparatorPriorityObjectiveDisjunction,
                                                  1,
                                                  State::init,
                                                  separate,
                                                  nullptr,
                                                  State::exit};

struct Register {
  Register() { mip_separator_register(&kObjectiveDisjunction); }
} register_entry;

}  // namespace
