// Node-LP method choice by measured cost (see mip/lp/node_lp_method.h).
#include "mip/lp/node_lp_method.h"

#include <cmath>
#include <cstring>

#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/checks.h"
#include "runtime/core.h"
#include "runtime/params.h"
#include "solution/query.h"

namespace {
constexpr double kNone = MIP_NO_VALUE;
// A primal trial may use 1.2 times the best dual choice's average cost,
// turned from counter units into ticks (2^20 units per tick).
constexpr double kTrialBudgetPerUnit = 1.2 / 1048576.0;
constexpr double kTrialAverageIterations = 200.0;  // dual average from which primal trials start
constexpr double kSteepGiveWay = 20.0;             // iterations average below which steepest edge gives way

struct ChoiceRow {
  int32_t method;   // 1 primal, 2 dual
  int32_t pricing;  // the value written into the method's pricing parameter
};
constexpr ChoiceRow kChoices[NODE_LP_CHOICES] = {{2, 5}, {2, 6}, {2, 4}, {2, 2}, {1, 1},
                                                 {1, -1}, {1, 4}, {1, 3}, {1, 2}};

bool valid_choice(int32_t c) { return c >= 0 && c < NODE_LP_CHOICES; }
bool is_steep(int32_t c) { return c == NODE_LP_DUAL_SE || c == NODE_LP_PRIMAL_SE; }

// The value the optimizers read for an integer parameter, and a write of it
// straight into that place, past the setter's range check (dual pricing 6
// lies above the public range).
int32_t read_int(Environment *env, int num) { return param_int(env, num); }
void write_raw(Environment *env, int num, const void *value, size_t size) {
  const ParameterDef *d = param_lookup(num);
  if (d) std::memcpy(env->param_read[d->block] + d->position, value, size);
}
void write_int(Environment *env, int num, int32_t v) { write_raw(env, num, &v, sizeof v); }

// The deterministic time limit as it was when the call began, put back on
// every way out of the call.
class DetTimeLimitKept {
 public:
  explicit DetTimeLimitKept(Environment *env) : env_(env), kept_(param_dbl(env, ZRV_PARAM_DETTILIM)) {}
  ~DetTimeLimitKept() { restore(); }
  DetTimeLimitKept(const DetTimeLimitKept &) = delete;
  DetTimeLimitKept &operator=(const DetTimeLimitKept &) = delete;
  double kept() const { return kept_; }
  void set(double v) { write_raw(env_, ZRV_PARAM_DETTILIM, &v, sizeof v); }
  void restore() { set(kept_); }

 private:
  Environment *env_;
  double kept_;
};

// The pricing pair a choice stands for: each pricing the run left to the
// choice takes the table's value, the other keeps its current value.
struct Pricing {
  int32_t primal, dual;
};
Pricing choice_pricing(Environment *env, const MipControl *control, int32_t c) {
  Pricing p{read_int(env, ZRV_PARAM_PPRIIND), read_int(env, ZRV_PARAM_DPRIIND)};
  const ChoiceRow &row = kChoices[c];
  if (row.method == 1 && control->primal_pricing_free) p.primal = row.pricing;
  if (row.method == 2 && control->dual_pricing_free) p.dual = row.pricing;
  return p;
}

// Writes a choice's pricing where the run leaves pricing to the choices.
void write_pricing(Environment *env, const MipControl *control, int32_t c) {
  const Pricing p = choice_pricing(env, control, c);
  if (control->dual_pricing_free) write_int(env, ZRV_PARAM_DPRIIND, p.dual);
  if (control->primal_pricing_free) write_int(env, ZRV_PARAM_PPRIIND, p.primal);
}

bool eligible(Environment *env, const MipControl *control, int32_t c) {
  const ChoiceRow &row = kChoices[c];
  if (!control->node_alg_auto && control->node_alg != row.method) return false;
  if (read_int(env, ZRV_PARAM_MEMORYEMPHASIS) == 0) return true;
  const Pricing p = choice_pricing(env, control, c);
  const bool primal_to_steep = p.primal == 2 && read_int(env, ZRV_PARAM_PPRIIND) != 2;
  const bool dual_to_steep = p.dual == 2 && read_int(env, ZRV_PARAM_DPRIIND) != 2;
  return !primal_to_steep && !dual_to_steep;
}

uint64_t counter_now(Environment *env) { return env_counter(env)->count; }

// Records a solve of a choice, and of its steepest-edge partner when the LP
// held the norms that both use.
void record(MipSolveRecord *solve, int32_t c, uint64_t units, int64_t its, bool primal_norms, bool dual_norms) {
  mipdata_lpalg_stats_add(solve, c, units, its);
  if (primal_norms && (c == NODE_LP_PRIMAL_3 || c == NODE_LP_PRIMAL_SE))
    mipdata_lpalg_stats_add(solve, c == NODE_LP_PRIMAL_3 ? NODE_LP_PRIMAL_SE : NODE_LP_PRIMAL_3, units, its);
  if (dual_norms && (c == NODE_LP_DUAL_4 || c == NODE_LP_DUAL_SE))
    mipdata_lpalg_stats_add(solve, c == NODE_LP_DUAL_4 ? NODE_LP_DUAL_SE : NODE_LP_DUAL_4, units, its);
}

// Saves the LP's basis into the control record's save area (allocated on
// first use, the row part grown with the rows). 0, 1001 or the query's status.
int save_basis(Environment *env, Problem *lp, MipControl *control) {
  const int32_t n = lp->data->ncols, m = lp->data->nrows;
  const int32_t cols = n > control->ncols ? n : control->ncols;
  if (!control->basis_save_cstat || n > control->ncols) {
    void *p = control->basis_save_cstat
                  ? mem_realloc(control->basis_save_cstat, 4 * static_cast<uint64_t>(cols > 0 ? cols : 1))
                  : mem_alloc(4 * static_cast<uint64_t>(cols > 0 ? cols : 1));
    if (!p) return ZRVERR_NO_MEMORY;
    control->basis_save_cstat = static_cast<int32_t *>(p);
  }
  if (!control->basis_save_rstat || control->basis_save_rows < m) {
    const uint64_t bytes = 4 * static_cast<uint64_t>(m > 0 ? m : 1);
    void *p = control->basis_save_rstat ? mem_realloc(control->basis_save_rstat, bytes) : mem_alloc(bytes);
    if (!p) return ZRVERR_NO_MEMORY;
    control->basis_save_rstat = static_cast<int32_t *>(p);
    control->basis_save_rows = m;
  }
  return query_get_base(env, lp, control->basis_save_cstat, control->basis_save_rstat);
}

}  // namespace

int32_t node_lp_choice_method(int32_t choice) { return valid_choice(choice) ? kChoices[choice].method : -1; }
int32_t node_lp_choice_pricing(int32_t choice) { return valid_choice(choice) ? kChoices[choice].pricing : -1; }

int32_t mip_lpalg_select(Environment *env, const MipSolveRecord *solve, const MipControl *control, int32_t first,
                         int32_t last, double *avg_iterations, double pseudo_count, double *best_score) {
  int32_t best = -1, alternative = -1;
  double best_value = kNone, alternative_value = kNone;
  if (env && control) {
    if (first < 0) first = 0;
    if (last >= NODE_LP_CHOICES) last = NODE_LP_CHOICES - 1;
    for (int32_t c = first; c <= last; ++c) {
      if (!eligible(env, control, c)) continue;
      const double score = mipdata_lpalg_avg_first(solve, c, pseudo_count);
      if (score < best_value) best = c, best_value = score;
      if (!is_steep(c) && score < alternative_value) alternative = c, alternative_value = score;
    }
    if (is_steep(best) && alternative >= 0 && mipdata_lpalg_avg_second(solve, alternative) < kSteepGiveWay)
      best = alternative, best_value = alternative_value;
  }
  if (best_score) *best_score = best >= 0 ? best_value : kNone;
  if (avg_iterations) *avg_iterations = best >= 0 ? mipdata_lpalg_avg_second(solve, best) : kNone;
  return best;
}

int mip_solve_node_lp(Environment *env, MipSolveRecord *solve, Problem *lp, MipData *mip, MipLpContext *ctx,
                      const char *ctype, LpStatusRecord *lpstat, int64_t *iterations, int64_t *ticks, double *obj,
                      double *x) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!solve || !mip || !mip->control || !iterations) return ZRVERR_NULL_POINTER;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  MipControl *control = mip->control;

  // Step 1: what the LP holds, the method, the counters at the start.
  DetTimeLimitKept limit(env);
  const bool primal_norms = lp_has_primal_norms(lp) != 0, dual_norms = lp_has_dual_norms(lp) != 0;
  int32_t method = control->node_alg;
  const uint64_t units0 = counter_now(env);
  const int64_t its0 = *iterations;
  auto solve_with = [&](int32_t alg) {
    return mip_solve_lp(env, solve, lp, mip, ctx, ctype, alg, lpstat, iterations, ticks, obj, x);
  };

  // Steps 2 and 3: the pricing of each method by its own measurements.
  double dual_avg_its = kNone, dual_score = kNone;
  const int32_t dual_choice = mip_lpalg_select(env, solve, control, 0, 3, &dual_avg_its, 0.0, &dual_score);
  if (dual_choice >= 0) write_pricing(env, control, dual_choice);
  const int32_t primal_choice = mip_lpalg_select(env, solve, control, 4, 8, nullptr, 0.0, nullptr);
  if (primal_choice >= 0) write_pricing(env, control, primal_choice);

  // Step 4: the method, with untried choices scoring 0 so that they go first.
  const double nodes = static_cast<double>(solve_read(solve->counters.nodes_done));
  const double pseudo = std::sqrt(nodes / 10.0) + 10.0;
  int32_t choice = -1;
  bool trial_mode = false;
  if (control->node_alg_auto) {
    trial_mode = !lp_is_qcp(lp) && read_int(env, kParamIntegerFixingGate.number) == 0 && dual_avg_its != kNone &&
                 dual_avg_its >= kTrialAverageIterations;
    choice = mip_lpalg_select(env, solve, control, 0, trial_mode ? 8 : 3, nullptr, pseudo, nullptr);
  } else if (control->node_alg == 1) {
    choice = mip_lpalg_select(env, solve, control, 4, 8, nullptr, pseudo, nullptr);
  } else if (control->node_alg == 2) {
    choice = mip_lpalg_select(env, solve, control, 0, 3, nullptr, pseudo, nullptr);
  }
  if (choice >= 0) {
    method = kChoices[choice].method;
    write_pricing(env, control, choice);
  }

  int status = 0;
  if (trial_mode && method == 1 && dual_score < kNone) {
    // Step 5: the primal trial under a tick budget, from a saved basis.
    const bool had_basis = lp_has_basis(lp) != 0;
    limit.set(std::fmin(limit.kept(), dual_score * kTrialBudgetPerUnit));
    if (had_basis)
      if (int r = save_basis(env, lp, control)) return r;
    const uint64_t trial_units0 = counter_now(env);
    const int64_t trial_its0 = *iterations;
    status = solve_with(1);
    limit.restore();
    if (status != 0 || !lp_has_solution(lp)) {
      // The trial failed or overran: charged ten-fold, then the dual simplex
      // from the basis the trial started with. This solve is not recorded.
      mipdata_lpalg_stats_add(solve, choice, 10 * (counter_now(env) - trial_units0), 10 * (*iterations - trial_its0));
      const int32_t fallback = mip_lpalg_select(env, solve, control, 0, 3, nullptr, 0.0, nullptr);
      if (fallback >= 0) {
        write_pricing(env, control, fallback);
        method = 2;
        if (had_basis)
          if (int r = lp_copy_start_arrays(env, lp, control->basis_save_cstat, control->basis_save_rstat, nullptr,
                                           nullptr, nullptr, nullptr, 0))
            return r;
      }
      return solve_with(method);
    }
  } else {
    // Step 6.
    status = solve_with(method);
    if (status != 0) return status;
  }

  // Step 7: the cost of the solve, for the choice and its norm partner.
  if (choice >= 0 && solve_read(solve->counters.nodes_done) >= 1)
    record(solve, choice, counter_now(env) - units0, *iterations - its0, primal_norms, dual_norms);
  return status;
}
