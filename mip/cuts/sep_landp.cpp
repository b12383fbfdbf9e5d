// Separator "lift-and-project" (see sep_landp.h).
//
// Steps of a call:
// 1. Nothing to do without a candidate from the Gomory list, without cut
//    or non-zero budget, without rows, when disabled, or for a quadratic
//    objective (the call still counts).
// 2. The node LP into the kernel.
// 3. Candidates: the Gomory list as given, or the separator's own: tableau
//    penalties against the gap to the cutoff move the bounds of columns
//    whose branch cannot hold a better solution; the others with a
//    fractional part in [0.1, 0.9] are ranked by 100 min + max of their
//    penalties.
// 4. The node LP reduced at its point and the cut-generating LP built in a
//    child environment.
// 5. Each candidate, while the budgets and the candidate limit allow: its
//    LP solved, the aggregation of the duals handed to the kernel's Gomory
//    generator.
// 6. The state counts the call and applies the switching-off rule.
#include "mip/cuts/sep_landp.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/cuts/landp_cglp.h"
#include "mip/cuts/penalty_bound_fixing.h"
#include "mip/cuts/separator_call.h"
#include "mip/data/mip_data.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/lp/tableau_penalties.h"
#include "mip/run/control_record.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/childenv.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/mt/locks.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/sort.h"
#include "runtime/ticks.h"
#include "solution/soln.h"

namespace {

constexpr double kUnset = 1e75;
constexpr double kMinTolerance = 1e-6;
constexpr double kFracLow = 0.1, kFracHigh = 0.9;
constexpr double kGeneratorScale = 0.9999;
constexpr int32_t kGeneratorCode = 4;  // the kernel's Gomory mixed-integer generator
constexpr int32_t kCutType = cut_type_code(CutType::LiftProject);
constexpr int32_t kWideLevel = 2;      // levels from here on try more and never switch off by success
constexpr int64_t kCandidatesDefault = 50, kCandidatesWide = 100, kCandidatesAll = 2100000000;
constexpr uint64_t kTimeLimitShare = 50;
constexpr uint64_t kTimeLimitBase = 5000000;

// The settings of one call.
struct Settings {
  double t;       // max(EPRHS, 1e-6)
  double epint;   // EPINT
  int32_t level;  // the run's LANDPCUTS
  int32_t landp_auto;
};

// Own candidates (step 3): the columns in cand (count *count), bound moves
// counted in *moved. 0 or a status.
int select_candidates(const LiftProjectCall *call, const Settings &S, int32_t *cand, int32_t *count, int32_t *moved,
                      TickCounter *ticks) {
  *count = 0;
  Environment *env = call->env;
  Problem *lp = call->lp;
  CutKernelWork *kernel = call->kernel;
  MipSolveRecord *solve = call->solve;
  MipControl *control = call->control;
  if (!lp_solution_is_optimal(lp) || !lp_has_basic_solution_status(lp)) return 0;
  {
    FactoredBasisHold hold(env, lp);
    if (int st = hold.take()) return st;
  }
  const int32_t C = std::max(0, std::min(control->frac_count, control->cand_capacity));
  tick_add(ticks, 7 * static_cast<uint64_t>(C) + 1);
  if (C == 0) return 0;

  PenaltyGap gap{};
  if (int st = penalty_gap_read(env, lp, solve, S.epint, &gap)) return st;

  double *frac = nullptr, *down = nullptr, *up = nullptr, *score = nullptr;
  int32_t *column = nullptr;
  MemSlab slab;
  slab.add(&frac, static_cast<uint64_t>(C));
  slab.add(&down, static_cast<uint64_t>(C));
  slab.add(&up, static_cast<uint64_t>(C));
  slab.add(&score, static_cast<uint64_t>(C));
  slab.add(&column, static_cast<uint64_t>(C));
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  penalty_candidates(env, lp, kernel, control, C, S.epint, column, frac, down, up);
  if (int st = penalty_fix_bounds(env, kernel, solve, gap, C, column, down, up, moved)) return st;
  for (int32_t c = 0; c < C; ++c) {
    const int32_t j = column[c];
    if (j < 0) continue;
    const double f = kernel->x[j] - std::floor(kernel->x[j]);
    if (f >= kFracLow && f <= kFracHigh) {
      cand[*count] = j;
      score[*count] = 100.0 * std::min(up[c], down[c]) + std::max(up[c], down[c]);
      ++*count;
    }
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(C) + 1);
  sort_dbl_int_desc(*count, score, cand, ticks);
  return 0;
}

// Steps 1 to 5; *tried counts the candidates tried.
int separate_call(const LiftProjectCall *call, const Settings &S, int32_t *cuts, int64_t *nonzeros,
                  int64_t *tried) {
  Environment *env = call->env;
  Problem *lp = call->lp;
  CutKernelWork *kernel = call->kernel;
  MipSolveRecord *solve = call->solve;
  LiftProjectState *state = call->state;
  if (call->candidates && call->candidate_count < 1) return 0;
  if (call->cut_budget < 1 || call->nonzero_budget < 1 || state->disabled) return 0;
  if (!env || !lp_is_valid(lp) || !solve || !call->control || !kernel || lp->data->nrows < 1) return 0;
  if (lp_is_qp(lp) || lp_qp_extra_record(lp)) return 0;
  CutPool *pool = call->set ? cutpool_set_get_pool(call->set, call->thread) : nullptr;
  if (!pool) return 0;
  TickCounter *ticks = env_counter(env);

  if (int st = cut_kernel_load(env, kernel, call->work, lp, solve, call->control)) return st;
  const int32_t n = kernel->ncols;
  if (n != lp->data->ncols || !kernel->x) return 0;

  // Candidates.
  const int32_t listed = call->candidates ? call->candidate_count : 0;
  MemArray<int32_t> cand(std::max(n, listed));
  if (!cand.data) return ZRVERR_NO_MEMORY;
  int32_t count = 0;
  if (call->candidates) {
    for (int32_t c = 0; c < listed; ++c)
      if (call->candidates[c] >= 0 && call->candidates[c] < n) cand.data[count++] = call->candidates[c];
    tick_add(ticks, static_cast<uint64_t>(listed) + 1);
  } else if (int st = select_candidates(call, S, cand.data, &count, cuts, ticks)) {
    return st;
  }
  if (count == 0) return 0;

  // The reduced node LP and the cut-generating LP in a child environment.
  CutRow *row = nullptr;
  if (cut_row_create(&row, kernel, ticks)) return ZRVERR_NO_MEMORY;
  struct RowGuard {
    CutRow **row;
    ~RowGuard() { cut_row_free(row); }
  } row_guard{&row};
  if (state->time_limit >= kUnset) state->time_limit = liftproj_time_limit(solve_read(solve->nodelp_ticks));
  int st = 0;
  ClonedEnv child(env, &st);
  if (!child.env) return st ? st : ZRVERR_NO_MEMORY;
  ParamRunScope scope(child.env);
  if ((st = scope.set(kParamThreads, 1))) return st;
  if ((st = scope.set(kParamDettilim, state->time_limit))) return st;
  LandpReduction red;
  if ((st = liftproj_reduce_node_lp(kernel, kernel->x, kernel->lb, kernel->ub, S.t, &red, ticks))) return st;
  if (red.kept_col_count == 0 || red.kept_row_count == 0) return 0;
  LandpCglp cglp;
  if ((st = landp_cglp_build(child.env, kernel, &red, S.t, &cglp, ticks))) return st;

  // The candidates in order.
  const int64_t limit = liftproj_candidate_limit(S.level);
  const double tol = S.landp_auto > 1 || S.level > 1 ? kCutTolTight : kCutTolDefault;
  const uint32_t mask = 1u << kGeneratorCode;
  for (int32_t c = 0; c < count; ++c) {
    tick_add(ticks, 2);
    if (*cuts >= call->cut_budget || *nonzeros >= call->nonzero_budget || *tried >= limit) break;
    if (int t = limit_check_termination(env)) return limit_status_to_mip_nosol(t);
    const int32_t j = cand.data[c];
    const double f = kernel->x[j] - std::floor(kernel->x[j]);
    if (f < kFracLow || f > kFracHigh) continue;
    ++*tried;
    int32_t found = 0;
    if ((st = landp_cglp_try(&cglp, kernel, &red, j, f, row, &found, ticks))) return st;
    if (!found) continue;
    int32_t code = -1;
    double divisor = 0, violation = 0;
    if ((st = cut_kernel_separate_row(env, solve, kernel, pool, row, 0, kGeneratorScale, tol, kernel->x,
                                      kernel->incumbent, kernel->lb, kernel->ub, kernel->reduced_cost, red.basis,
                                      red.choice, mask, kCutType, &code, &divisor, &violation, cuts, nonzeros,
                                      nullptr)))
      return st;
  }
  tick_add(ticks, 1);
  return 0;
}

}  // namespace

int liftproj_state_create(LiftProjectState **out, int64_t call_limit) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = static_cast<LiftProjectState *>(mem_calloc(1, sizeof(LiftProjectState)));
  if (!*out) return ZRVERR_NO_MEMORY;
  (*out)->time_limit = kUnset;
  (*out)->call_limit = call_limit;
  return 0;
}

void liftproj_state_free(LiftProjectState **state) {
  if (!state || !*state) return;
  cut_row_free(&(*state)->cut_row);
  mem_free(state);
}

void liftproj_state_end_call(LiftProjectState *state, int32_t level, int64_t tried, int64_t cuts) {
  ++state->call_count;
  if (state->call_count >= state->call_limit) {
    state->disabled = 1;
    return;
  }
  if (tried > 0 && level < kWideLevel) {
    const int64_t needed = std::max<int64_t>(1, static_cast<int64_t>(std::floor(0.1 * static_cast<double>(tried) + 0.5)));
    if (cuts < needed) state->disabled = 1;
  }
}

int64_t liftproj_candidate_limit(int32_t level) {
  if (level <= 1) return kCandidatesDefault;
  return level == kWideLevel ? kCandidatesWide : kCandidatesAll;
}

double liftproj_time_limit(uint64_t root_lp_ticks) {
  return tick_to_dettime(root_lp_ticks / kTimeLimitShare + kTimeLimitBase);
}

int liftproj_separate_linear(const LiftProjectCall *call, int32_t *cuts, int64_t *nonzeros) {
  if (!cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  *cuts = 0;
  *nonzeros = 0;
  if (!call || !call->state) return ZRVERR_NULL_POINTER;
  Settings S{};
  S.level = call->solve ? call->solve->cut.lift_project : 0;
  if (call->env) {
    S.t = std::max(kParamEprhs.get(call->env), kMinTolerance);
    S.epint = kParamEpint.get(call->env);
    S.landp_auto = kParamLandpAuto.get(call->env);
  }
  int64_t tried = 0;
  const int status = separate_call(call, S, cuts, nonzeros, &tried);
  liftproj_state_end_call(call->state, S.level, tried, *cuts);
  return status;
}

int liftproj_separate(const LiftProjectCall *call, int32_t *cuts, int64_t *nonzeros) {
  if (!cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  // A node problem with quadratic constraints needs the outer-approximation
  // variant, which this build does not have: the linear variant would cut
  // with the linear rows alone, so such a call finds nothing (and counts).
  if (call && call->lp && lp_is_qcp(call->lp)) {
    *cuts = 0;
    *nonzeros = 0;
    if (!call->state) return ZRVERR_NULL_POINTER;
    liftproj_state_end_call(call->state, call->solve ? call->solve->cut.lift_project : 0, 0, 0);
    return 0;
  }
  return liftproj_separate_linear(call, cuts, nonzeros);
}

namespace {

int separate(MipSepRound *round, const void *, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  // The root loop hands its state to the rounds that ask for the family;
  // without one (the node loop, or a round of its own) nothing runs.
  if (!round->landp) return 0;
  LiftProjectCall call{};
  separator_call_from_round(round, &call);
  call.state = round->landp;
  if (round->gomory_failed && round->gomory_failed_count >= 0) {
    call.candidates = round->gomory_failed;
    call.candidate_count = round->gomory_failed_count;
  }
  return liftproj_separate(&call, cuts, nonzeros);
}

constexpr SeparatorEntry kLiftProject = {"lift-and-project", CutType::LiftProject, kSeparatorPriorityLiftProject,
                                         1, nullptr, separate, nullptr, nullptr};

struct Register {
  Register() { mip_separator_register(&kLiftProject); }
} register_entry;

}  // namespace
