// The preparation of a presolved MIP: its passes over the reduced problem.
#include "mip/search/presolve_preparation.h"

#include <cstring>

#include "mip/branch/symmetry_fixing.h"
#include "mip/cuts/clique_detection.h"
#include "mip/cuts/row_pairs.h"
#include "mip/data/mip_data.h"
#include "mip/data/symmetry_patterns.h"
#include "mip/data/working_copies.h"
#include "mip/heur/heuristic_table.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/reduced_incumbent_carry.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/pool/solution_pool.h"
#include "mip/presolve/independent_components.h"
#include "mip/presolve/mip_presolve.h"
#include "mip/presolve/mip_represolve.h"
#include "mip/prop/indicator_implications.h"
#include "mip/prop/aggregation_forest.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/clique_equivalences.h"
#include "mip/prop/clique_merge.h"
#include "mip/prop/cover_probing.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/implied_integers.h"
#include "mip/prop/probing.h"
#include "mip/run/condition_statistics.h"
#include "mip/run/control_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/row_copy.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/search/node_log.h"
#include "mip/search/stop_tests.h"
#include "mip/symmetry/symmetry_detection.h"
#include "model/extrarows.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/callbacks.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

// A reduced problem with more columns than this many per row (plus the
// offset) is not probed when the probing level is left to the preparation.
constexpr double kWideColumnsPerRow = 5.0;
constexpr double kWideColumnsOffset = 1000.0;

// The probing level of a pass on J for the caller's level p.
int32_t pass_probing_level(Problem *j, int32_t p, TickCounter *ticks) {
  if (p != 0) return p;
  if (lp_has_indicators(j) || lp_has_genconstr_or_semicont(j, ticks) || lp_has_binary_sos1(j, ticks)) return 1;
  const double cols = static_cast<double>(j->data->ncols), rows = static_cast<double>(j->data->nrows);
  if (cols > kWideColumnsPerRow * rows + kWideColumnsOffset) return -1;
  return p;
}

// Whether a service's status ends the passes as a failure (an error code),
// rather than as an outcome the search reaches again on its own.
bool is_failure(int st) { return err_is_error_code(st) != 0; }

bool binary_set(const SosStore *s, int32_t k, const char *ctype) {
  if (s->types[k] != '1' || !ctype) return false;
  for (int64_t p = s->begins[k]; p < s->begins[k + 1]; ++p)
    if (ctype[s->members[p]] != 'B') return false;
  return true;
}

// Every type-1 set of J whose members are all binary becomes the row "sum
// of the members <= 1"; P's set map follows (a converted set maps to -1,
// the others to their new positions) and the sets leave J.
int binary_sets_to_rows(Environment *env, Problem *p, Problem *j) {
  const SosStore *s = j->data->sos;
  const int32_t count = s ? s->count : 0;
  if (count == 0) return 0;
  MemArray<int32_t> marked(count), position(count);
  MemArray<double> rhs(count);
  MemArray<char> sense(count);
  MemArray<int64_t> begins(count + 1);
  MemArray<double> ones(s->begins[count]);
  if (!marked.data || !position.data || !rhs.data || !sense.data || !begins.data || !ones.data)
    return ZRVERR_NO_MEMORY;
  int32_t rows = 0, kept = 0;
  int64_t nz = 0;
  for (int32_t k = 0; k < count; ++k) {
    marked.data[k] = binary_set(s, k, j->data->ctype) ? 1 : 0;
    position.data[k] = marked.data[k] ? -1 : kept++;
    if (!marked.data[k]) continue;
    rhs.data[rows] = 1.0;
    sense.data[rows] = 'L';
    begins.data[rows++] = nz;
    nz += s->begins[k + 1] - s->begins[k];
  }
  if (rows == 0) return 0;
  begins.data[rows] = nz;
  MemArray<int32_t> members(nz);
  if (!members.data) return ZRVERR_NO_MEMORY;
  int64_t w = 0;
  for (int32_t k = 0; k < count; ++k)
    for (int64_t q = s->begins[k]; marked.data[k] && q < s->begins[k + 1]; ++q) members.data[w++] = s->members[q];
  for (int64_t q = 0; q < nz; ++q) ones.data[q] = 1.0;
  if (int st = chg_add_rows(env, j, 0, rows, nz, rhs.data, sense.data, begins.data, members.data, ones.data,
                            nullptr, nullptr))
    return st;
  PresolveData *pd = p->presolve;
  for (int32_t k = 0; pd->sos_status && k < pd->sos_count; ++k) {
    const int32_t v = pd->sos_status[k];
    if (v >= 0 && v < count) pd->sos_status[k] = position.data[v];
  }
  if (int st = mipdata_del_sos_set(env, j, marked.data)) return st;
  return lp_flush_pending(env, j);
}

// J's MIP data: solve record, search structures, implied types, column
// counts, row slacks, control record, row nogoods, implications and
// cliques, each made only when J has none yet.
int build_mip_data(Environment *env, Problem *p, Problem *j, int32_t restarts, const Stopwatch *control_timer) {
  if (!j->mip) {
    if (int st = mipdata_create(env, j)) {
      j->solstat = 0;
      return st;
    }
  }
  const MipSolveRecord *parent = p->mip ? p->mip->solve : nullptr;
  if (!j->mip->solve) {
    if (int st = mipdata_solve_state_setup(env, j, 0, 1, parent)) return st;
    if (!j->mip->solve) return ZRVERR_NULL_POINTER;
    j->mip->solve->summary.restart_count = restarts;
    // The bases J's LPs count continue the run's account on P.
    mip_kappa_copy_from(env, j, p);
  }
  MipSolveRecord *rec = j->mip->solve;
  if (!rec->glob_lb || !rec->glob_ub)
    if (int st = mipdata_search_setup(env, j, rec)) return st;
  if (!j->mip->control) {
    if (int st = implied_int_root_pass(env, j, rec, nullptr)) return st;
    mipdata_count_int_bin(env, j, rec);
    mip_slack_classify(j, rec, lp_ticks(env));
    if (int st = mip_control_create(env, j)) return st;
    if (control_timer) j->mip->control->timer = *control_timer;
  }
  MipControl *control = j->mip->control;
  if (int st = prop_build_row_nogoods(env, j, rec, control)) return st;
  if (!impl_table_of(rec) || !rec->implications_read) {
    const int32_t cols = j->data->ncols_total > j->data->ncols ? j->data->ncols_total : j->data->ncols;
    if (!impl_table_of(rec))
      if (int st = impl_table_create_shared(env, rec, j->data->nrows, cols)) return st;
    if (int st = impl_derive_from_rows(env, j, rec)) return st;
    if (int st = ind_add_implications(env, j, rec, lp_indicator_data(j))) return st;
    rec->implications_read = 1;
  }
  // The clique table reads the row pairs, made first as the root makes them
  // (the root reads no rows again when the record's table holds them).
  if (!rec->cliques || !rec->cliques_read) {
    if (!aggpairs_wanted(env, rec)) aggpairs_clear(rec);
    else if (int st = aggpairs_build(env, j, rec)) return st;
    if (int st = clique_table_build(env, j, rec, control)) return st;
    rec->cliques_read = 1;
  }
  return 0;
}

// Probing and cover probing at level L, paced by the probing timer, which
// runs while they do.
int probe_pass(Environment *env, Problem *j, int32_t level, Stopwatch *probe_timer) {
  MipSolveRecord *rec = j->mip->solve;
  MipControl *control = j->mip->control;
  const bool was_running = probe_timer && timer_is_running(probe_timer);
  if (probe_timer && !was_running) timer_resume(env, probe_timer);
  int st = probe_run(env, j, rec, control, nullptr, level, 0, probe_timer, nullptr, nullptr);
  if (!st) st = cprobe_run(env, j, rec, control, level, probe_timer);
  if (probe_timer && !was_running) timer_stop(env, probe_timer);
  return st;
}

// Fixings from conflicting cliques and equal or complementary binaries,
// on the solve record's global bounds.
int clique_conclusions(Environment *env, Problem *j) {
  MipSolveRecord *rec = j->mip->solve;
  if (!rec->cliques) return 0;
  if (int st = clique_fix_contradictions(env, rec, rec->cliques)) return st;
  AggForest *forest = mip_solve_forest(rec);
  if (!forest) return 0;
  const char *types = j->data->ctype;
  return clique_equivalences(env, rec->cliques, forest, types, rec->glob_lb, rec->glob_ub);
}

// What the heuristics before the root LP use of the search here: its done
// test and the found line (J has no node and no node log yet).
constexpr HeurSearchOps kEarlyHeuristicOps = {nullptr, nullptr, nullptr, mip_search_done_status, nullptr,
                                              mip_log_found_incumbent_at, nullptr};

// The heuristics that run before the root LP, on J for the original P,
// with no root relaxation beside them: only the jobs of the calling thread
// run. What they find lands in J's incumbent, which the pass carries to P.
int early_heuristics(Environment *env, Problem *p, Problem *j, const Stopwatch *control_timer,
                     ParamRunScope *params) {
  HeuristicCall call{HEUR_BEFORE_ROOT_LP, env, p, j, j->mip->solve, j->node ? j->node : j, j->mip,
                     nullptr, 0, j->mip->control, nullptr, 0};
  call.search_ops = &kEarlyHeuristicOps;
  call.run_timer = control_timer;
  int32_t found = 0;
  double value = 1e75;
  const int st = mip_heuristics_run(&call, &found, &value);
  // The search's root later starts on the re-presolved J. When the jobs of
  // the calling thread found nothing here, they do not run there again in
  // this run (the user's value is not changed); a point they found reaches
  // the root through P's incumbent, and the root runs them again only when
  // the re-presolved J cannot take that point.
  if (params && !found && kParamStartHeuristicLevel.get(env) >= 0) params->set(kParamStartHeuristicLevel, 1);
  return st;
}

// The symmetry setting whose patterns fix blocks before the search.
constexpr int32_t kSymmetryFixingLevel = 4;

// Symmetry of J found and used on the solve record's bounds: the blocks of
// its patterns that can be fixed are fixed there, and so reach J's bounds
// before the re-presolve. Only at the fixing setting, with pruning by the
// incumbent on, when J holds no patterns yet and P has no lazy rows.
// *detected: 1 when J's patterns were made here.
int symmetry_pass(Environment *env, Problem *p, Problem *j, int32_t *detected) {
  *detected = 0;
  if (kParamPruneWithIncumbent.get(env) == 0 || kParamSymmetry.get(env) != kSymmetryFixingLevel) return 0;
  if (j->mip->symmetry || lazy_count(p) > 0) return 0;
  MipSolveRecord *rec = j->mip->solve;
  int32_t hit = 0;
  if (int st = symm_detect_mip(env, j, rec, 0, &hit)) return st;
  *detected = j->mip->symmetry ? 1 : 0;
  const SymmPatternSet *set = j->mip->symmetry_view;
  if (!symm_has_symmetry(set)) return 0;
  int64_t fixed = 0;
  return symm_pattern_fixing(env, j, rec, set, nullptr, &fixed);
}

// Whether the passes may settle independent components apart: not when
// they are off (hidden 2092 at -1), with the pool-gap search or lazy slack
// rows, or when dual reductions are not allowed.
bool components_wanted(Environment *env) {
  return kParamComponentsMode.get(env) != MIPCOMP_MODE_OFF && kParamPoolGapSearch.get(env) == 0 &&
         kParamLazySlackRows.get(env) == 0 && presolve_dual_reductions_allowed(env) != 0;
}

// Independent components of J settled apart on the solve record's bounds
// (the fixings reach J's bounds before the re-presolve). lp is the problem
// the user gave, J its working MIP. work_done: counter units the
// preparation had spent when it first came here. *found: the number of
// components.
int components_pass(Environment *env, Problem *lp, Problem *j, uint64_t work_done, int32_t *found) {
  *found = 0;
  if (env_has_mip_callbacks(env) && !j->node)
    if (int st = mipdata_create_node_problem(env, j)) return st;
  MipData *mip = j->mip;
  Problem *node_lp = j->node ? j->node : j;
  // The node-LP record through which a component's search hands its
  // solutions on and callbacks see J, as at the root.
  MipLpContext ctx;
  mipdata_lpctx_init(&ctx, lp, j, mip->solve, env, node_lp, mip, j->data->ctype, nullptr, 0, 0);
  HeuristicCall heur{.timing = HEUR_NODE,
                     .env = env,
                     .user_problem = lp,
                     .mip_problem = j,
                     .solve = mip->solve,
                     .node_lp = node_lp,
                     .mip = mip,
                     .col_types = j->data->ctype,
                     .thread = 0,
                     .control = mip->control,
                     .node = mip->solve->root_node,
                     .depth = 0,
                     .buffer = &ctx,
                     .at_root = 1};
  int32_t incomplete = 0;
  const int st = mip_components(env, j, mip->solve, mip->control, &heur, nullptr, kParamComponentsMode.get(env),
                                work_done, &incomplete, found);
  mipdata_lpctx_free_buffer(&ctx);
  return st;
}

// J's bounds tightened to the solve record's global bounds of its first n
// columns. Written in place: a bound edit through the model would count as
// a change of the model and free the solve record these bounds come from.
void copy_global_bounds(Problem *j, int32_t n) {
  const MipSolveRecord *rec = j->mip->solve;
  if (!rec->glob_lb || !rec->glob_ub || rec->ncols < n || j->data->ncols < n) return;
  // An emptied domain is the search's to report: the bounds stay as they are.
  for (int32_t c = 0; c < n; ++c)
    if (rec->glob_lb[c] > rec->glob_ub[c]) return;
  LpData *d = j->data;
  for (int32_t c = 0; c < n; ++c) {
    if (rec->glob_lb[c] > d->lb[c]) d->lb[c] = rec->glob_lb[c];
    if (rec->glob_ub[c] < d->ub[c]) d->ub[c] = rec->glob_ub[c];
  }
}

}  // namespace

int lp_has_binary_sos1(const Problem *lp, TickCounter *ticks) {
  if (!lp || !lp->data || !lp->data->sos) return 0;
  const SosStore *s = lp->data->sos;
  uint64_t work = 0;
  int found = 0;
  for (int32_t k = 0; k < s->count && !found; ++k) {
    work += static_cast<uint64_t>(s->begins[k + 1] - s->begins[k]) + 1;
    found = binary_set(s, k, lp->data->ctype) ? 1 : 0;
  }
  if (ticks) tick_add(ticks, work);
  return found;
}

bool prepare_pass_continues(int32_t pass, int32_t columns, int32_t start_columns, double *fraction, double step) {
  if (pass <= 0) return true;
  const double keep = (1.0 - *fraction) * static_cast<double>(start_columns);
  if (static_cast<double>(columns) >= keep || columns >= start_columns) return false;
  *fraction += step;
  return true;
}

int presolve_mip_prepare(Environment *env, Problem *lp, int32_t repeat_mode, int32_t probing,
                         Stopwatch *probe_timer, Stopwatch *control_timer, double fraction, double fraction_step,
                         ParamRunScope *params) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int32_t pass = 0;
  if (!lp->presolve) {
    if (int st = mip_presolve(env, lp, 1)) return st;
    pass = 1;
  }
  if (!lp->presolve || !lp->presolve->reduced) return 0;
  Problem *j = lp->presolve->reduced;
  if (lp_qp_extra_record(j)) return 0;
  TickCounter *ticks = lp_ticks(env);

  // The passes work on the original's incumbent: it receives what J finds.
  if (!lp->mip)
    if (int st = mipdata_create(env, lp)) return st;
  if (!lp->mip->solve)
    if (int st = mipdata_solve_state_setup(env, lp, 0, 1, nullptr)) return st;

  const uint64_t start_work = ticks ? ticks->count : 0;
  uint64_t components_work = 0;
  bool components_measured = false;
  bool components = components_wanted(env);
  const int32_t restarts = j->mip && j->mip->solve ? j->mip->solve->summary.restart_count : 0;
  int32_t level = pass_probing_level(j, probing, ticks);
  int32_t start_columns = j->data->ncols;
  if (level < 0) pass = 1;
  const int32_t first_pass = pass;
  double phi = fraction;

  for (;;) {
    if (!j->mip || !j->mip->solve) {
      if (lp_has_binary_sos1(j, ticks)) {
        if (!j->mip)
          if (int st = mipdata_create(env, j)) {
            j->solstat = 0;
            return st;
          }
        if (int st = binary_sets_to_rows(env, lp, j)) return st;
      }
    }
    lp_unscale(env, j);
    if (int st = build_mip_data(env, lp, j, restarts, control_timer)) return is_failure(st) ? st : 0;

    if (pass == first_pass)
      if (int st = early_heuristics(env, lp, j, control_timer, params)) return is_failure(st) ? st : 0;
    if (pass > 0 && level >= 0) {
      if (int st = probe_pass(env, j, level, probe_timer)) return is_failure(st) ? st : 0;
    }
    if (int st = clique_conclusions(env, j)) return is_failure(st) ? st : 0;
    int32_t symmetry_here = 0;
    if (int st = symmetry_pass(env, lp, j, &symmetry_here)) {
      // J goes to the search as it is: patterns made on bounds that moved
      // after them are dropped, and the root finds its own.
      if (symmetry_here) mipdata_replace_symmetry(j->mip, nullptr);
      return is_failure(st) ? st : 0;
    }
    lp_unscale(env, lp);
    lp_unscale(env, j);

    if (pass > 0 && components) {
      if (!components_measured) {
        const uint64_t now = ticks ? ticks->count : 0;
        components_work = now > start_work ? now - start_work : 0;
        components_measured = true;
      }
      int32_t found = 0;
      if (int st = components_pass(env, lp, j, components_work, &found)) {
        if (symmetry_here) mipdata_replace_symmetry(j->mip, nullptr);
        return is_failure(st) ? st : 0;
      }
      if (kParamComponentsMode.get(env) < 3 && found > 1) components = false;
    }

    int32_t improved = 0;
    const int64_t node_number = j->mip->solve->incumbent ? incumbent_get_node_number(j->mip->solve->incumbent) : 0;
    if (int st = uncrush_mip_solution(env, lp, j, 0, 0, 0, node_number, 0, &improved)) return st;
    copy_global_bounds(j, start_columns);
    // The bases counted on J go home before J is replaced.
    mip_kappa_copy_from(env, lp, j);
    if (repeat_mode == 1) mip_record_cut_pools_free(env, j->mip->solve);

    // The solutions J's pool holds go to lp's before J is replaced.
    if (int st = solnpool_carry_reduced_run_pool(env, lp)) return st;
    if (int st = mip_represolve(env, lp, nullptr)) return st;
    if (!lp->presolve || !lp->presolve->reduced) return 0;
    j = lp->presolve->reduced;
    if (lp_qp_extra_record(j)) return 0;
    if (!prepare_pass_continues(pass, j->data->ncols, start_columns, &phi, fraction_step)) return 0;
    level = pass_probing_level(j, probing, ticks);
    start_columns = j->data->ncols;
    ++pass;
  }
}
