// Processing of MIP starts before the root, and the starts a run leaves
// behind from its solutions.
#include "mip/search/start_processing.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "mip/ext/cone_data.h"
#include "mip/ext/mipquad.h"
#include "mip/incumbent/incumbent.h"
#include "mip/data/mip_data.h"
#include "mip/data/working_copies.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/neighbourhood_submip.h"
#include "mip/run/control_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/search_setup.h"
#include "mip/incumbent/solution_check.h"
#include "mip/data/mip_starts.h"
#include "mip/run/retained_starts.h"
#include "mip/run/solve_record.h"
#include "mip/search/cone_branch_and_cut.h"
#include "mip/search/stop_tests.h"
#include "model/edit.h"
#include "mip/lp/extra_rows_load.h"
#include "model/extrarows.h"
#include "runtime/param_overlay.h"
#include "model/mipparts.h"
#include "modeling/gc_store.h"
#include "presolve/working/derived_vectors.h"
#include "presolve/propagation/propagation_engine.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/nameset.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"
#include "solution/poolops.h"
#include "solution/quality.h"
#include "solution/query.h"

namespace {

constexpr double kNoSolution = 1e75;
constexpr double kMissing = 1e19;
constexpr double kFixedWidth = 1e-10;

// Model parts whose feasibility this check does not judge: a start of such a
// problem defines no solution rather than one that may break them. Indicator
// constraints are judged (indicators_hold), and so are the cones of a cone
// form whose run's record holds them (the incumbent refuses a point that
// breaks one).
bool unchecked_parts(Problem *lp, Environment *env) {
  const LpData *d = lp->data;
  if (d->sos && d->sos->count > 0) return true;
  if (lp_has_qconstrs(lp) && !(cone_bc_is_cone_form(lp) && lp->mip && mip_cone_data_of(lp->mip->solve))) return true;
  const int64_t general = lp_general_constraint_count(lp, 0, INT32_MAX);
  if (general > lp_general_constraint_count(lp, GC_KIND_INDICATOR, GC_KIND_INDICATOR)) return true;
  if (general == 0) return lp_has_genconstr_or_semicont(lp, lp_ticks(env)) != 0;
  // Only indicator constraints in the store: the semi-continuous columns
  // are what remains to ask about.
  if (!d->ctype) return false;
  tick_add(lp_ticks(env), uint64_t(d->ncols));
  for (int32_t j = 0; j < d->ncols; ++j)
    if (d->ctype[j] == 'S' || d->ctype[j] == 'N') return true;
  return false;
}

// The indicator constraints of the problem at x, each to the feasibility
// tolerance (the measure of the quality getters).
int indicators_hold(Environment *env, Problem *lp, const double *x, bool *hold) {
  *hold = true;
  if (!lp_has_indicators(lp)) return 0;
  const QualitySource src{.env = env, .lp = lp, .reader = &quality_reader_internal};
  QualityFigure worst = quality_figure_empty();
  if (int st = quality_indicator_violation(&src, x, &worst)) return st;
  *hold = !(worst.max > kParamEprhs.get(env));
  return 0;
}

// The start as a dense vector when it covers every column (|value| below
// 1e19), else false.
bool dense_start(int32_t n, const std::vector<int32_t> &idx, const std::vector<double> &val, std::vector<double> *x) {
  if (static_cast<int32_t>(idx.size()) < n) return false;
  x->assign(static_cast<size_t>(n), 0.0);
  std::vector<char> seen(static_cast<size_t>(n), 0);
  int32_t covered = 0;
  for (size_t q = 0; q < idx.size(); ++q) {
    if (std::fabs(val[q]) >= kMissing || seen[idx[q]]) continue;
    seen[idx[q]] = 1;
    (*x)[idx[q]] = val[q];
    ++covered;
  }
  return covered == n;
}

// A partial start completed by propagation: the given columns fixed in
// copies of the bounds, propagated; the start becomes every column the
// propagation fixes. The problem's bounds are back on return.
void complete_by_propagation(Environment *env, Problem *lp, std::vector<int32_t> *idx, std::vector<double> *val) {
  LpData *d = lp->data;
  const int32_t n = d->ncols;
  const int32_t internal = d->ncols_total > n ? d->ncols_total : n;
  std::vector<double> lb(d->lb, d->lb + internal), ub(d->ub, d->ub + internal);
  for (size_t q = 0; q < idx->size(); ++q) {
    const double v = (*val)[q];
    if (std::fabs(v) >= kMissing) continue;
    lb[(*idx)[q]] = ub[(*idx)[q]] = v;
  }
  double *own_lb = d->lb, *own_ub = d->ub;
  d->lb = lb.data();
  d->ub = ub.data();
  std::vector<double> plb(static_cast<size_t>(n)), pub(static_cast<size_t>(n));
  const int st = presolve_basic_bounds(env, lp, plb.data(), pub.data(), nullptr);
  d->lb = own_lb;
  d->ub = own_ub;
  if (st) return;
  idx->clear();
  val->clear();
  // Fixed up to the rounding of the propagation: a column it derives from
  // many others (an objective row, say) comes out a few ulps wide.
  for (int32_t j = 0; j < n; ++j) {
    const double scale = std::fabs(plb[j]) > 1.0 ? std::fabs(plb[j]) : 1.0;
    if (pub[j] - plb[j] > kFixedWidth * scale) continue;
    idx->push_back(j);
    val->push_back(plb[j]);
  }
}

// Fixings of the sub-MIP levels: the integer columns of the start fixed (the
// strict pass takes values within the bounds widened by EPRHS and within
// 1e-10 of an integer; the relaxed pass clips to the bounds and accepts the
// integrality tolerance). Continuous columns are not fixed. Returns the
// number of integer columns fixed; x gets the fixed values.
int32_t fix_integers(Environment *env, const LpData *d, bool relaxed, double tol, const std::vector<int32_t> &idx,
                     const std::vector<double> &val, std::vector<double> *x, std::vector<char> *fixed) {
  const double eprhs = param_dbl(env, ZRV_PARAM_EPRHS);
  int32_t count = 0;
  for (size_t q = 0; q < idx.size(); ++q) {
    const int32_t j = idx[q];
    double v = val[q];
    const char t = d->ctype ? d->ctype[j] : 'C';
    if (std::fabs(v) >= kMissing || (t != 'B' && t != 'I') || (*fixed)[j]) continue;
    if (v < d->lb[j] - eprhs || v > d->ub[j] + eprhs) {
      if (!relaxed) continue;
      v = v < d->lb[j] ? d->lb[j] : d->ub[j];
    }
    const double r = std::floor(v + 1e-10);
    if (v - r < 1e-10) {
      (*x)[j] = r;
    } else {
      if (!relaxed) continue;
      const double r2 = std::floor(v + tol);
      if (!(v - r2 <= tol || v - r2 <= (std::fabs(v) + 1) * 4.440892098500626e-16)) continue;
      (*x)[j] = v;
    }
    (*fixed)[j] = 1;
    ++count;
  }
  return count;
}

// Evaluates a complete vector: a feasible one is offered to the problem's
// incumbent (*objective its minimisation-form value, kNoSolution for an
// infeasible one); one the incumbent does not take enters its history.
int check_vector(Environment *env, Problem *lp, const std::vector<double> &x, double *objective, bool *accepted) {
  *objective = kNoSolution;
  *accepted = false;
  bool hold = true;
  if (int st = indicators_hold(env, lp, x.data(), &hold)) return st;
  if (!hold) return 0;
  int32_t taken = 0;
  int st = mip_offer_checked_point(env, lp, lp->data->ctype, x.data(), nullptr, 0, 0, nullptr, objective, &taken);
  *accepted = taken != 0;
  if (st || taken || *objective >= kNoSolution) return st;
  if (IncumbentState *inc = mipdata_problem_incumbent(lp))
    incumbent_history_insert(inc, x.data(), 0, env_counter(env), *objective);
  return 0;
}

// The limits a run's time or work may reach while starts are evaluated.
int limit_status(Environment *env, Stopwatch *run) {
  if (!run) return 0;
  if (timer_elapsed_seconds(env, run) >= param_dbl(env, ZRV_PARAM_TILIM)) return ZRV_MIP_TIME_LIMIT_NO_SOLUTION;
  if (timer_elapsed_ticks(env, run) >= param_dbl(env, ZRV_PARAM_DETTILIM)) return ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION;
  return 0;
}

void print_objective(Environment *env, Channel *ch, double value) {
  msg_printf(ch, std::fabs(value) >= 1e7 ? "%.4e.\n" : "%.4f.\n", value);
}

struct Outcome {
  double objective = kNoSolution;
  bool accepted = false;
};

// What the sub-MIP of a start needs on the problem: its control record (the
// run's stopwatch and integrality tolerance), the search structures of its
// solve record (the root bounds), its node problem as the working LP, and
// the heuristics' context on it. Made when the first start needs a sub-MIP;
// what was made here goes when the processing ends.
struct StartSubmip {
  Environment *env;
  Problem *lp;
  Stopwatch *run;
  double epint;
  bool continuation;
  bool ready = false;
  bool made_control = false, made_search = false, made_node = false;
  MipLpContext lp_ctx{};
  HeurContext ctx{};

  StartSubmip(Environment *e, Problem *p, Stopwatch *r, double eps, bool cont)
      : env(e), lp(p), run(r), epint(eps), continuation(cont) {}
  ~StartSubmip() {
    if (!lp->mip) return;
    if (ready) mipdata_lpctx_free_buffer(&lp_ctx);
    if (made_node) lp_free_node_lp(env, lp);
    if (made_control) mip_control_free(&lp->mip->control, lp->data->ncols, lp_ticks(env));
    if (made_search && !continuation && lp->mip->solve) mipdata_solve_record_clear(env, lp->mip->solve);
  }
  StartSubmip(const StartSubmip &) = delete;
  StartSubmip &operator=(const StartSubmip &) = delete;

  int make() {
    if (ready) return 0;
    MipData *mip = lp->mip;
    MipSolveRecord *rec = mip ? mip->solve : nullptr;
    if (!rec) return ZRVERR_NULL_POINTER;
    if (!mip->control) {
      if (int st = mip_control_create(env, lp)) return st;
      made_control = true;
      if (run) mip->control->timer = *run;
      if (epint > 0) mip->control->epint = epint;
    }
    made_search = !rec->glob_lb;
    if (int st = mipdata_search_setup(env, lp, rec)) return st;
    if (!lp->node) {
      if (int st = mipquad_create_node_problem(env, lp)) return st;
      made_node = true;
    }
    mipdata_lpctx_init(&lp_ctx, lp, lp, rec, env, lp->node, mip, lp->data->ctype, nullptr, 0, 0);
    // No node to pack or rebuild: the bounds are put back by the caller, and
    // the search-done test runs after the start's evaluation.
    heur_context_init(&ctx, nullptr, env, rec, lp, lp->node, mip, &lp_ctx, nullptr);
    ready = true;
    return 0;
  }
};

// The working problem's column bounds, put back after each sub-MIP.
struct WorkingBounds {
  std::vector<double> lb, ub;
  int save(Environment *env, Problem *node, int32_t n) {
    lb.resize(static_cast<size_t>(n));
    ub.resize(static_cast<size_t>(n));
    if (n == 0) return 0;
    if (int st = query_get_lb(env, node, lb.data(), 0, n - 1)) return st;
    return query_get_ub(env, node, ub.data(), 0, n - 1);
  }
  int restore(Environment *env, Problem *node) const {
    const int32_t n = static_cast<int32_t>(lb.size());
    std::vector<int32_t> idx(2 * static_cast<size_t>(n));
    std::vector<char> kinds(2 * static_cast<size_t>(n));
    std::vector<double> vals(2 * static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) {
      idx[2 * j] = idx[2 * j + 1] = j;
      kinds[2 * j] = 'L', kinds[2 * j + 1] = 'U';
      vals[2 * j] = lb[j], vals[2 * j + 1] = ub[j];
    }
    return n ? chg_bds(env, node, 2 * n, idx.data(), kinds.data(), vals.data()) : 0;
  }
};

// The completion of a start by a sub-MIP over the columns it leaves free:
// its fixings as the bounds of the working problem's other columns. found:
// a solution reached the incumbent; *stop: no further pass (the sub-MIP was
// solved to the end, or the working problem's LP came out optimal). The
// working problem's bounds are back on return.
int complete_by_submip(StartSubmip *sub, const std::vector<char> &fixed, const std::vector<double> &x,
                       double best_checked, Outcome *out, bool *stop) {
  *stop = false;
  if (int st = sub->make()) return st;
  Environment *env = sub->env;
  // The sub-MIP works with the problem's user cuts and holds its lazy
  // constraints: both sets go into fresh pools of the record, quietly.
  if (!sub->continuation) {
    ParamRunScope quiet(env);
    quiet.set(kParamMipdisplay, 0);
    if (int st = extrarows_load_pools(env, sub->lp, sub->lp, 1)) return st;
  }
  Problem *node = sub->lp->node;
  const int32_t n = sub->lp->data->ncols;
  WorkingBounds bounds;
  if (int st = bounds.save(env, node, n)) return st;
  std::vector<double> lo(bounds.lb), up(bounds.ub);
  for (int32_t j = 0; j < n; ++j)
    if (fixed[j]) lo[j] = up[j] = x[j];
  HeurSubmipRequest req{HEUR_SUBMIP_START_COMPLETION, 2100000000, lo.data(), up.data(), nullptr, nullptr};
  int32_t found = 0, submip_status = -1, outcome = HEUR_SUBMIP_NOT_RUN;
  double objective = kNoSolution;
  int st = heur_submip_solve(&sub->ctx, &req, &found, &objective, &submip_status, &outcome);
  if (st) outcome = HEUR_SUBMIP_NOT_RUN;
  const int node_status = node->solstat;
  const int put_back = bounds.restore(env, node);
  if (st) return st;
  if (put_back) return put_back;
  if (outcome != HEUR_SUBMIP_IMPROVED && outcome != HEUR_SUBMIP_COMPLETE) objective = kNoSolution;
  // Solved to the end without reaching the incumbent, though better than a
  // checked start: the checked start's value stands.
  if (outcome == HEUR_SUBMIP_COMPLETE && objective < best_checked - 1e-10 && !found &&
      param_int(env, ZRV_PARAM_SOLNPOOLINTENSITY) < 2) {
    objective = best_checked;
    submip_status = ZRV_MIP_INFEASIBLE;
  }
  if (objective < out->objective) out->objective = objective;
  if (found) out->accepted = true;
  *stop = submip_status == ZRV_MIP_OPTIMAL || submip_status == ZRV_MIP_OPTIMAL_INFEAS ||
          node_status == ZRV_STAT_OPTIMAL || node_status == ZRV_STAT_OPTIMAL_INFEAS;
  return 0;
}

// Sub-MIP levels. The fixings of the start are applied, in a strict pass and
// then a relaxed one. A start that settles every column is its own sub-MIP,
// solved by the check; one that leaves columns free is completed by a
// sub-MIP over them (level 2 only when every integer column is fixed).
int evaluate_fixed(Environment *env, Problem *lp, int32_t level, double tol, const std::vector<int32_t> &idx,
                   const std::vector<double> &val, StartSubmip *sub, double best_checked, Outcome *out) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  int32_t integer_cols = 0;
  for (int32_t j = 0; j < n; ++j) {
    const char t = d->ctype ? d->ctype[j] : 'C';
    if (t == 'B' || t == 'I') ++integer_cols;
  }
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    std::vector<char> fixed(static_cast<size_t>(n), 0);
    const int32_t count = fix_integers(env, d, pass == 1, tol, idx, val, &x, &fixed);
    if (level == 2 && count < integer_cols) continue;
    // Continuous columns: a fixed-width bound fixes them; otherwise only a
    // start that gives them (within bounds) settles them without a solve.
    bool settled = true;
    for (int32_t j = 0; j < n && settled; ++j) {
      if (fixed[j]) continue;
      const char t = d->ctype ? d->ctype[j] : 'C';
      if (t == 'B' || t == 'I') {
        settled = d->ub[j] - d->lb[j] <= kFixedWidth;
        x[j] = d->lb[j];
        continue;
      }
      settled = false;
    }
    std::vector<double> given;
    if (settled || dense_start(n, idx, val, &given)) {
      if (!settled)
        for (int32_t j = 0; j < n; ++j)
          if (!fixed[j]) x[j] = given[j];
      Outcome checked;
      if (int st = check_vector(env, lp, x, &checked.objective, &checked.accepted)) return st;
      if (checked.objective < kNoSolution) {
        *out = checked;
        return 0;
      }
      // A complete vector that breaks a row may still be completed by a
      // sub-MIP over its free columns.
      if (settled) continue;
    }
    // The sub-MIP does not hold the problem's indicator constraints: a start
    // of such a problem is only checked; repairing it is the search's.
    if (lp_has_indicators(lp)) continue;
    bool stop = false;
    if (int st = complete_by_submip(sub, fixed, x, best_checked, out, &stop)) return st;
    if (stop) return 0;
  }
  return 0;
}

}  // namespace

int mipstart_is_stop_status(int s) {
  switch (s) {
    case ZRV_MIP_OPTIMAL:
    case ZRV_MIP_OPTIMAL_TOLERANCE:
    case ZRV_MIP_SOLUTION_LIMIT:
    case ZRV_MIP_TIME_LIMIT:
    case ZRV_MIP_TIME_LIMIT_NO_SOLUTION:
    case ZRV_MIP_MEMORY_LIMIT:
    case ZRV_MIP_MEMORY_LIMIT_NO_SOLUTION:
    case ZRV_MIP_ABORTED:
    case ZRV_MIP_ABORTED_NO_SOLUTION:
    case ZRV_MIP_POPULATE_LIMIT:
    case ZRV_MIP_ENUMERATED:
    case ZRV_MIP_ENUMERATED_POOL_TOLERANCE: case ZRV_MIP_DETTIME_LIMIT: case ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION:
      return 1;
    default:
      return 0;
  }
}

int mip_start_process(Environment *env, Problem *lp, Stopwatch *run, int continuation, int32_t *first_start,
                      int warn, double epint) {
  if (first_start) *first_start = 0;
  MipStartSet *set = mipstart_set_of(lp);
  if (!set || set->count == 0) return 0;
  const int32_t total = set->count;
  if (continuation && set->refine_mode == 0) {
    bool all_unset = true;
    for (int32_t i = 0; i < total && all_unset; ++i) all_unset = set->effort_levels[i] == MIPSTART_LEVEL_UNSET;
    if (all_unset) return 0;
  }
  const int display = param_int(env, ZRV_PARAM_MIPDISPLAY);
  // What the record keeps for the root: the delayed starts, or the starts of
  // the repair level that gave nothing.
  MipSolveRecord *rec = lp->mip ? lp->mip->solve : nullptr;
  const int32_t n = lp->data->ncols;
  if (mip_points_need_search_check(env, lp)) {
    // Processing belongs to the root then: every start waits there, and the
    // root set-up evaluates them after the root relaxation.
    if (display >= 3)
      msg_printf(env->chan_results, "Processing of %d MIP starts delayed due to lazy constraint callback.\n", total);
    return mipstart_retain_vectors(rec, set, n, nullptr, 1);
  }
  if (display >= 3) msg_printf(env->chan_results, "Processing %d MIP starts.\n", total);

  const double tol = epint > 4.440892098500626e-16 ? epint : 4.440892098500626e-16;
  const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
  const bool unchecked = unchecked_parts(lp, env);
  const int64_t solution_limit = kParamIntsollim.get(env);
  StartSubmip submip(env, lp, run, epint, continuation != 0);
  double best_checked = kNoSolution;
  std::vector<int32_t> retain(static_cast<size_t>(total), 0);
  int32_t processed = 0, solutions = 0, best = -1, retained = 0;
  double best_obj = kNoSolution;
  int stop = 0;
  for (int32_t i = 0; i < total && !stop; ++i) {
    int32_t level = set->effort_levels[i];
    if (continuation && level == MIPSTART_LEVEL_UNSET) continue;
    ++processed;
    if (level == MIPSTART_LEVEL_UNSET || level == MIPSTART_LEVEL_AUTO)
      level = i == 0 ? MIPSTART_LEVEL_REPAIR : MIPSTART_LEVEL_CHECKFEAS;
    std::vector<int32_t> idx(set->start_indices[i], set->start_indices[i] + set->start_nz[i]);
    std::vector<double> val(set->start_values[i], set->start_values[i] + set->start_nz[i]);
    if (set->start_nz[i] != n) complete_by_propagation(env, lp, &idx, &val);
    // Problems whose parts the check cannot judge get no solution from a
    // start: never one that may break them.
    Outcome out;
    int st = 0;
    if (!unchecked && level == MIPSTART_LEVEL_CHECKFEAS) {
      std::vector<double> x;
      if (dense_start(n, idx, val, &x)) st = check_vector(env, lp, x, &out.objective, &out.accepted);
      if (out.objective < best_checked) best_checked = out.objective;
    } else if (!unchecked) {
      st = evaluate_fixed(env, lp, level, tol, idx, val, &submip, best_checked, &out);
    }
    // A start the incumbent took may end the search at once (a solution
    // limit, a proven optimum, populate's limit).
    if (!st && out.accepted && rec) st = mip_search_done_status(env, lp, rec, solution_limit);
    if (st && !mipstart_is_stop_status(st)) return st;
    if (out.accepted && first_start && i == 0) *first_start = 1;
    const char *name = mipstart_get_name_or_default(env, set, i);
    if (out.objective < kNoSolution) {
      if (display >= 3) {
        msg_printf(env->chan_results, "MIP start '%s' defined solution with objective ", name);
        print_objective(env, env->chan_results, out.objective * sense);
      }
      if (best < 0 || out.objective < best_obj) {
        best = i;
        best_obj = out.objective;
      }
      ++solutions;
    } else {
      if (display >= 3) msg_printf(env->chan_results, "MIP start '%s' defined no solution.\n", name);
      if (level == MIPSTART_LEVEL_REPAIR) {
        retain[i] = 1;
        ++retained;
      }
    }
    stop = st ? st : limit_status(env, run);
  }
  if (display >= 1) {
    if (solutions == 0) {
      if (processed > 0 && warn)
        msg_printf(env->chan_warning, "Warning:  No solution found from %d MIP starts.\n", total);
    } else {
      msg_printf(env->chan_results, "%d of %d MIP starts provided solutions.\n", solutions, total);
      msg_printf(env->chan_results, "MIP start '%s' defined initial solution with objective ",
                 mipstart_get_name_or_default(env, set, best));
      print_objective(env, env->chan_results, best_obj * sense);
    }
    if (retained == 1) msg_printf(env->chan_results, "Retaining values of one MIP start for possible repair.\n");
    else if (retained > 1)
      msg_printf(env->chan_results, "Retaining values of %d MIP starts for possible repair.\n", retained);
  }
  // The repair heuristics read the kept starts.
  if (int st = mipstart_retain_vectors(rec, set, n, retain.data(), 0)) return st;
  int result = stop;
  if (result) {
    IncumbentState *inc = mipdata_problem_incumbent(lp);
    if (inc && incumbent_exists(inc)) {
      if (result == ZRV_MIP_ABORTED_NO_SOLUTION) result = ZRV_MIP_ABORTED;
      else if (result == ZRV_MIP_TIME_LIMIT_NO_SOLUTION) result = ZRV_MIP_TIME_LIMIT;
      else if (result == ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION) result = ZRV_MIP_DETTIME_LIMIT;
    }
  }
  if (!result && set->refine_mode) result = solutions == 0 ? ZRV_MIP_INFEASIBLE : ZRV_MIP_SOLUTION_LIMIT;
  return result;
}

int mipstart_from_previous_solutions(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp) || !lp->mip) return ZRVERR_NULL_POINTER;
  mipstart_free_all(&lp->mip->starts);
  const int32_t n = lp->data->ncols;
  IncumbentState *inc = mipdata_problem_incumbent(lp);
  std::vector<double> incumbent;
  if (inc && incumbent_exists(inc)) {
    incumbent.resize(static_cast<size_t>(n > 0 ? n : 1));
    if (incumbent_copy_x(env, inc, incumbent.data()) != 0) incumbent.clear();
  }
  const int pooled = pool_member_count(env, lp);
  if (pooled <= 0 && incumbent.empty()) return 0;
  int st = mipstart_install_empty(env, lp);
  if (st) return st;
  MipStartSet *set = lp->mip->starts;
  // The vectors, in start order: the incumbent first, then every pool
  // member that is not the incumbent itself (the pool's front is usually
  // the final incumbent, but not always).
  std::vector<std::vector<double>> vectors;
  if (!incumbent.empty()) vectors.push_back(incumbent);
  for (int i = 0; i < pooled && !st; ++i) {
    std::vector<double> x(static_cast<size_t>(n > 0 ? n : 1));
    if (n > 0) st = pool_member_x(env, lp, i, x.data(), 0, n - 1);
    if (st) break;
    if (i == 0 && !incumbent.empty() && std::memcmp(x.data(), incumbent.data(), sizeof(double) * n) == 0) continue;
    vectors.push_back(std::move(x));
  }
  const int32_t k = static_cast<int32_t>(vectors.size());
  std::vector<int64_t> begins(static_cast<size_t>(k));
  std::vector<int32_t> idx;
  std::vector<double> val;
  std::vector<int32_t> levels(static_cast<size_t>(k), MIPSTART_LEVEL_UNSET);
  if (!st) {
    idx.reserve(static_cast<size_t>(k) * n);
    val.reserve(static_cast<size_t>(k) * n);
    for (int32_t s = 0; s < k; ++s) {
      begins[s] = static_cast<int64_t>(idx.size());
      for (int32_t j = 0; j < n; ++j) {
        idx.push_back(j);
        val.push_back(vectors[s][j]);
      }
    }
    // Added with names given as defaults ("m1", ...), then marked unset.
    std::vector<const char *> none(static_cast<size_t>(k), nullptr);
    st = mipstart_add(env, lp, k, static_cast<int64_t>(idx.size()), begins.data(), idx.data(), val.data(),
                      nullptr, none.data());
  }
  if (st) {
    mipstart_free_all(&lp->mip->starts);
    return st;
  }
  set = lp->mip->starts;
  for (int32_t s = 0; s < k; ++s) set->effort_levels[s] = MIPSTART_LEVEL_UNSET;
  return 0;
}
