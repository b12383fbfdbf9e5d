// Separator "gomory": Gomory fractional cuts at the root (see
// sep_gomory.h).
//
// When it runs: in the root loop's Gomory rounds (the root asks for the
// family a number of passes set by FRACCUTS and FRACPASS; the round's cut
// budget is the smaller of its own and FRACCAND).
//
// Parameters: FRACPASS, EPINT and MIPDISPLAY, read once per run into the
// entry's state; the FRACCUTS level is the run's copy in the solve record.
//
// Steps of a call:
// 1. The node LP must be linear, optimal and basic, with a factored basis.
// 2. The basis statuses; set rows (classes 1 and 2: binaries with
//    coefficient 1 summing to 1) with a column at its upper bound give that
//    column to the row, whose other columns are then read at their lower
//    bounds, and the row is added to each tableau row to remove it.
// 3. Penalties against the gap to the cutoff: a branch that reaches it
//    moves the column's bound; the rest are scored.
// 4. The candidates best first: tableau row, rank limit, the generator.
#include "mip/cuts/sep_gomory.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "mip/cuts/cut_cleanup.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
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
#include "mip/run/work_progress.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"
#include "simplex/host/basis_interface.h"
#include "simplex/host/explicit_pivot.h"
#include "solution/query.h"
#include "solution/soln.h"
#include "runtime/mt/locks.h"

namespace {

constexpr double kNotEligible = -1e75;
constexpr double kMultiplier = 1e-10;    // multipliers and coefficients below this are zero
constexpr double kFracLow = 0.001, kFracHigh = 0.999;
constexpr double kSetColumnValue = 0.9999999999;
constexpr double kGeneratorScale = 0.9999;
constexpr int32_t kRankCap = 2100000000;
constexpr int64_t kModelNonzeroFactor = 5;
constexpr int64_t kEmptyModelNonzeros = 10;
constexpr double kExtendedEfficacyPerEntry = 1e-5;
constexpr int32_t kCutType = cut_type_code(CutType::Gomory);
constexpr int32_t kGeneratorCode = 4;  // the kernel's Gomory mixed-integer generator
constexpr int32_t kSetRowClassEqual = 1, kSetRowClassLess = 2;
constexpr int32_t kAbortWithoutSolution = 114, kAbortWithSolution = 113;
// Basis statuses (those of the basis query).
constexpr int32_t kAtLower = 0, kBasic = 1, kAtUpper = 2;

// Two cut rows of the kernel, freed on every way out.
struct RowPair {
  CutRow *base = nullptr, *copy = nullptr;
  RowPair() = default;
  RowPair(const RowPair &) = delete;
  RowPair &operator=(const RowPair &) = delete;
  ~RowPair() {
    cut_row_free(&base);
    cut_row_free(&copy);
  }
};

struct Separation {
  const GomoryCall *call;
  Environment *env;
  CutKernelWork *k;
  TickCounter *ticks;
  int32_t n, m;        // structural columns, rows of the node LP
  int32_t rank_limit;
  int32_t *status;     // n + m basis statuses (set-row columns changed)
  int32_t *taken;      // n: the set row that took the column, or -1
  double *y;           // m: multipliers of the tableau row
  bool any_taken = false;
  uint64_t mark = 0;   // progress reports
  Stopwatch watch{};

  int report(double fraction, bool force) {
    MipWorkProgress p{call->work, call->solve, call->lp, call->thread, fraction, MIP_PROGRESS_GOMORY, 0, &mark, force};
    return mip_report_work_progress(env, &p);
  }

  // The periodic progress line.
  void line(int64_t done, int64_t planned) {
    if (call->settings->display <= 0 || call->solve->summary.restart_count != 0) return;
    if (!timer_ticks_since_mark(env, &watch, -1)) return;
    msg_printf(env->chan_results, "Elapsed time = %.2f sec. (%.2f ticks) for %lld of %lld candidates for Gomory cuts\n",
               timer_elapsed_seconds(env, &watch), timer_elapsed_ticks(env, &watch), static_cast<long long>(done),
               static_cast<long long>(planned));
  }

  // Set rows give each one column at its upper bound (step 2).
  void take_set_columns() {
    for (int32_t j = 0; j < n; ++j) taken[j] = -1;
    const MipSolveRecord *rec = call->solve;
    const int32_t *classes = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROWCLASS_A);
    if (!classes) return;
    const int64_t classified = rec->slots->slot[MIP_SLOT_ROWCLASS_A].bytes / static_cast<int64_t>(sizeof(int32_t));
    const int32_t rows = static_cast<int32_t>(std::min<int64_t>({classified, k->model_rows, k->nrows}));
    for (int32_t i = 0; i < rows; ++i) {
      if (classes[i] != kSetRowClassEqual && classes[i] != kSetRowClassLess) continue;
      const int64_t b = k->row_begin[i], e = k->row_end[i];
      tick_add(ticks, static_cast<uint64_t>(e - b) + 1);
      int32_t pick = -1;
      for (int64_t p = b; p < e && pick < 0; ++p) {
        const int32_t j = k->col_index[p];
        if (j < n && status[j] == kAtUpper && taken[j] < 0 && k->x[j] > kSetColumnValue) pick = j;
      }
      if (pick < 0) continue;
      taken[pick] = i;
      any_taken = true;
      for (int64_t p = b; p < e; ++p) {
        const int32_t j = k->col_index[p];
        if (j < n && j != pick && taken[j] < 0) status[j] = kAtLower;
      }
    }
  }

  // The tableau row of basis position p in base (1 when it may give a
  // cut), its rank in *rank. 0 or the negated BTRAN status.
  int tableau_row(int32_t p, int32_t column, CutRow *base, CutRow *copy, bool *usable, int32_t *rank) {
    *usable = false;
    for (int32_t i = 0; i < m; ++i) y[i] = 0.0;
    y[p] = 1.0;
    if (int st = splx_btran(env, call->lp, y)) return -st;
    int32_t largest = -1;
    bool cut_rows = false;
    for (int32_t i = k->model_rows; i < m; ++i) {
      if (!(std::fabs(y[i]) > kMultiplier)) continue;
      cut_rows = true;
      if (i < k->nrows) largest = std::max(largest, k->row_tag[i]);
    }
    tick_add(ticks, static_cast<uint64_t>(m) + 1);
    // A kernel of the model rows cannot state a row that uses cut rows.
    if (cut_rows && (!k->own_rows || k->nrows < m)) return 0;
    *rank = cut_rows ? (largest >= kRankCap - 1 ? kRankCap : largest + 1) : 1;
    if (*rank >= kRankCap || *rank > rank_limit) return 0;
    cut_row_clear(base, ticks);
    for (int32_t i = 0; i < k->nrows; ++i)
      if (std::fabs(y[i]) > kMultiplier) cut_row_add_kernel_row(base, k, i, ticks, y[i]);
    if (!(std::fabs(cut_row_get_coef(base, column, ticks) - 1.0) <= kMultiplier)) return 0;
    if (any_taken) {
      cut_row_copy(copy, base, ticks);
      for (int32_t e = 0; e < copy->nnz; ++e) {
        const int32_t j = copy->index[e];
        if (j < n && taken[j] >= 0) cut_row_add_kernel_row(base, k, taken[j], ticks, -copy->value[e]);
      }
    }
    *usable = true;
    return 0;
  }
};

// The automatic non-zero limit: five times the model's size less what the
// node LP holds already (the MIP has no indicator record in this build).
int64_t automatic_nonzero_limit(Environment *env, Problem *work, Problem *lp) {
  int st = 0;
  int64_t model = query_get_numnz(env, work, &st);
  if (st || model <= 0) model = kEmptyModelNonzeros;
  const int32_t indicators = 0;
  int st2 = 0;
  const int64_t node = query_get_numnz(env, lp, &st2);
  return kModelNonzeroFactor * (model + indicators) - (st2 ? 0 : node);
}

}  // namespace

void gomory_settings_read(Environment *env, GomorySettings *out) {
  out->passes = kParamFracpass.get(env);
  out->epint = kParamEpint.get(env);
  out->display = kParamMipdisplay.get(env);
}

int32_t gomory_rank_limit(int32_t level, int64_t passes) {
  if (level == 0) return passes > 0 ? INT32_MAX : 2;
  if (level == 2) return 5;
  if (level > 2) return INT32_MAX;
  return 2;
}

int gomory_separate(const GomoryCall *call, int32_t *cuts, int64_t *nonzeros, int32_t *failed_count) {
  if (!call || !cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  *cuts = 0;
  *nonzeros = 0;
  if (failed_count) *failed_count = 0;
  Environment *env = call->env;
  Problem *lp = call->lp;
  CutKernelWork *kernel = call->kernel;
  MipSolveRecord *solve = call->solve;
  MipControl *control = call->control;
  if (call->cut_budget < 1 || call->nonzero_budget < 1) return 0;
  if (!env || !lp_is_valid(lp) || !call->work || !solve || !control || !kernel || !call->settings) return 0;
  CutPool *pool = call->set ? cutpool_set_get_pool(call->set, call->thread) : nullptr;
  if (!pool) return 0;
  // Quadratic constraints, and a quadratic objective, whose tableau rows
  // this build cannot read: nothing to do.
  if (lp_is_qcp(lp) || lp_has_qobj(lp)) return 0;
  if (!lp_solution_is_optimal(lp) || !lp_has_basic_solution_status(lp)) return 0;
  const GomorySettings &S = *call->settings;
  TickCounter *ticks = env_counter(env);

  if (int st = cut_kernel_load(env, kernel, call->work, lp, solve, control)) return st;
  const int32_t n = lp->data->ncols, m = lp->data->nrows;
  if (kernel->ncols != n || kernel->nrows > m || !kernel->x || m < 1) return 0;

  int64_t nonzero_budget = call->nonzero_budget;
  const int32_t level = solve->cut.gomory;
  if (level == 0 && S.passes < 1) {
    const int64_t z = automatic_nonzero_limit(env, call->work, lp);
    if (z < 1) return 0;
    nonzero_budget = std::min(nonzero_budget, z);
  }

  const int32_t C = std::min(control->frac_count, control->cand_capacity);
  Separation W{};
  W.call = call;
  W.env = env;
  W.k = kernel;
  W.ticks = ticks;
  W.n = n;
  W.m = m;
  W.rank_limit = gomory_rank_limit(level, S.passes);
  double *score = nullptr, *down = nullptr, *up = nullptr, *frac = nullptr;
  int32_t *column = nullptr;
  MemSlab slab;
  slab.add(&W.status, static_cast<uint64_t>(n) + m);
  slab.add(&W.taken, static_cast<uint64_t>(n));
  slab.add(&W.y, static_cast<uint64_t>(m));
  slab.add(&score, static_cast<uint64_t>(std::max(C, 1)));
  slab.add(&down, static_cast<uint64_t>(std::max(C, 1)));
  slab.add(&up, static_cast<uint64_t>(std::max(C, 1)));
  slab.add(&column, static_cast<uint64_t>(std::max(C, 1)));
  slab.add(&frac, static_cast<uint64_t>(std::max(C, 1)));
  RowPair rows;
  if (!slab.allocate() || cut_row_create(&rows.base, kernel, ticks) || cut_row_create(&rows.copy, kernel, ticks))
    return ZRVERR_NO_MEMORY;

  // Penalties against the gap (before the factored basis is held: the
  // estimate takes and gives back its own).
  PenaltyGap gap{};
  if (int st = penalty_gap_read(env, lp, solve, S.epint, &gap)) return st;
  // The candidates' columns and fractional parts at the kernel's point
  // (the penalties scale with them: they are taken from the point the
  // bounds are judged at, not from the list).
  penalty_candidates(env, lp, kernel, control, C, gap.tolerance, column, frac, down, up);

  FactoredBasisHold basis(env, lp);
  if (int st = basis.take()) return st;
  if (int st = query_get_base(env, lp, W.status, W.status + n)) return -st;
  W.take_set_columns();

  // Bounds past a branch the cutoff excludes, scores for the rest.
  // The record's bounds move with the kernel's, under its write lock
  // (without them only the kernel's move).
  if (int st = penalty_fix_bounds(env, kernel, solve, gap, C, column, down, up, cuts)) return st;
  for (int32_t c = 0; c < C; ++c)
    score[c] = column[c] >= 0 ? 100.0 * std::min(up[c], down[c]) + std::max(up[c], down[c]) : kNotEligible;
  tick_add(ticks, 4 * static_cast<uint64_t>(C) + 1);

  timer_start(env, &W.watch);
  int status = W.report(0.0, true);
  const int64_t planned = std::min<int64_t>(C, call->cut_budget);
  const uint32_t mask = 1u << kGeneratorCode;
  for (int64_t done = 0; !status && done < planned; ++done) {
    if (*nonzeros >= nonzero_budget) break;
    if (int t = limit_check_termination(env)) {
      status = limit_status_to_mip_nosol(t);
      break;
    }
    if ((status = W.report(static_cast<double>(done) / static_cast<double>(planned), false))) break;
    W.line(done, planned);
    int32_t best = -1;
    for (int32_t c = 0; c < C; ++c)
      if (score[c] > -1.0 && (best < 0 || score[c] > score[best])) best = c;
    tick_add(ticks, static_cast<uint64_t>(C) + 1);
    if (best < 0) break;
    score[best] = kNotEligible;
    const int32_t j = column[best];
    const double f = kernel->x[j] - std::floor(kernel->x[j]);
    if (f < kFracLow || f > kFracHigh) continue;
    bool usable = false;
    int32_t rank = 0;
    if ((status = W.tableau_row(control->cand_list[best], j, rows.base, rows.copy, &usable, &rank))) break;
    const int32_t before = *cuts;
    if (usable) {
      const double tol = level != 0 || (kernel->root && rank <= 1) ? kCutTolTight : kCutTolDefault;
      int32_t code = -1;
      double divisor = 0, violation = 0;
      if ((status = cut_kernel_separate_row(env, solve, kernel, pool, rows.base, 0, kGeneratorScale, tol, kernel->x,
                                            kernel->incumbent, kernel->lb, kernel->ub, kernel->reduced_cost,
                                            W.status, W.status, mask, kCutType, &code, &divisor, &violation, cuts,
                                            nonzeros, nullptr)))
        break;
    }
    if (*cuts == before && call->failed && failed_count) call->failed[(*failed_count)++] = j;
  }
  if (!status) status = W.report(1.0, true);
  // Extended cuts need the MIP's indicator record, which this build does
  // not keep: no candidates.
  if (status == kAbortWithoutSolution && solve->incumbent && incumbent_exists(solve->incumbent))
    status = kAbortWithSolution;
  return status;
}

int gomory_extended_cut(CutRow *row, const CutKernelWork *kernel, const int32_t *status, int32_t column, double d,
                        int32_t binary, int32_t complement, TickCounter *ticks) {
  cut_row_set_coef(row, column, ticks, 0.0);
  double rhs = 1.0;
  // From the last entry to the first: a removal moves the last entry into
  // the place it leaves.
  for (int32_t e = row->nnz - 1; e >= 0; --e) {
    const int32_t j = row->index[e];
    const double a = row->value[e], q = a / d;
    const int32_t s = status[j];
    if (s == kAtLower) {
      if (q > kMultiplier) {
        row->value[e] = q;
        rhs += q * kernel->lb[j];
      } else {
        cut_row_set_coef(row, j, ticks, 0.0);
      }
    } else if (s == kAtUpper) {
      if (-q > kMultiplier) {
        row->value[e] = q;
        rhs += q * kernel->ub[j];
      } else {
        cut_row_set_coef(row, j, ticks, 0.0);
      }
    } else {
      return 0;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(row->nnz) + 1);
  // The distances reach 1 only while the indicator is active.
  if (complement < 0) {
    cut_row_add_coef(row, binary, ticks, 1.0);
  } else {
    cut_row_add_coef(row, binary, ticks, -1.0);
    rhs -= 1.0;
  }
  // The row reads sum >= rhs; the pool takes at-most rows.
  cut_row_set_rhs(row, rhs);
  cut_row_scale(row, ticks, -1.0);
  return 1;
}

bool gomory_extended_keep(CutRow *row, const CutKernelWork *kernel, const double *x, TickCounter *ticks) {
  cut_row_substitute_slacks(row, kernel, ticks);
  const double v = cut_row_violation(row, x, ticks);
  const double largest = cut_row_max_abs(row, ticks);
  return v / std::max(kMultiplier, largest) >= static_cast<double>(row->nnz) * kExtendedEfficacyPerEntry;
}

namespace {

using State = SeparatorSettingsState<GomorySettings, gomory_settings_read>;

int separate(MipSepRound *round, const void *state, int32_t *cuts, int64_t *nonzeros) {
  GomorySettings read{};
  const GomorySettings *settings = State::of(round->env, state, &read);
  GomoryCall call{};
  separator_call_from_round(round, &call);
  call.settings = settings;
  if (round->has_quad) {
    *cuts = 0;
    *nonzeros = 0;
    return 0;
  }
  // The round's list for the lift-and-project separator after this one.
  if (round->gomory_failed) {
    call.failed = round->gomory_failed;
    return gomory_separate(&call, cuts, nonzeros, &round->gomory_failed_count);
  }
  return gomory_separate(&call, cuts, nonzeros, nullptr);
}

constexpr SeparatorEntry kGomory = {"gomory", CutType::Gomory, kSeparatorPriorityGomory, 1, State::init, separate,
                                    nullptr, State::exit};

struct Register {
  Register() { mip_separator_register(&kGomory); }
} register_entry;

}  // namespace
