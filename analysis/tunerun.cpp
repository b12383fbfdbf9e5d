// The test runner of the parameter tuning.
#include "analysis/tunerun.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "lp/optimizer_entries.h"
#include "mip/data/mip_data.h"
#include "mip/data/mip_starts.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/run_record.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/progress_queries.h"
#include "model/attached.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/core.h"
#include "runtime/dispatch.h"
#include "runtime/encoding.h"
#include "runtime/param_overlay.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/mt/locks.h"
#include "runtime/params.h"
#include "runtime/params_api.h"
#include "runtime/paramset.h"
#include "solution/quality.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

// Runs the candidate settings of a tuning on its models and records one result per pair.
// tune_run_tests goes model by model, applies each candidate, derives a time limit from the best
// total so far, reports progress, asks the tuning callback and starts the test through a table of
// operations. The outcome is normalised by write_result and stored in the result table, from which
// a later call with a higher start takes its best total. The functions for limits, estimates and
// progress work on plain numbers and do not touch the environment. After each model the problem is
// reset so that no solution carries over.
constexpr double kNone = 1e75;
// The hidden switch of the objective-sense messages of the model readers.
// A coefficient change: drops the solution, the fixed and node problems and
// the state of the last MIP run, and leaves the caller's start, solution
// pool and protected columns alone.
constexpr int kEventSolutionOnly = 35;

// The root fields of a MIP run from its run records.
void read_run_records(Problem *lp, TuneOutcome *o) {
  // Stays -1 when no run record is found, which tells write_result and tune_stats that there are
  // no root figures.
  o->root_records = -1;
  // A run on a reduced problem that is kept keeps its records there; a
  // settled run leaves them on the problem itself.
  const RunRecordList *list = nullptr;
  // Walks down the chain of derived problems and stops at the first one that has a record list; lp
  // itself is asked only when none of them has.
  for (Problem *d = lp_derived_problem(lp); !list && d; d = lp_derived_problem(d)) list = runrec_list_of(d);
  if (!list) list = runrec_list_of(lp);
  if (!list || list->count <= 0) return;
  o->root_records = list->count - 1;
  const RunRecord *first = list->records[0];
  // A first bound of 1e75 or more means that no bound was recorded, so the root fields keep the
  // values they came in with.
  if (first && first->first_bound < 1e75) {
    o->root_objective = first->first_bound;
    o->root_seconds = first->root_relax_seconds;
    o->presolved_columns = first->ncols;
    o->presolved_rows = first->nrows;
  }
  // Root passes add up over the records, while the last root objective is overwritten each time,
  // so the latest record with a usable bound decides it.
  for (int32_t i = 0; i < list->count; ++i) {
    const RunRecord *r = list->records[i];
    if (!r || !(r->first_bound < 1e75)) continue;
    o->root_passes += r->root_rounds;
    if (r->open_seen && r->latest_root_bound < 1e75) o->last_root_objective = r->latest_root_bound;
  }
}

int library_run_test(void *, Environment *env, Problem *lp, TuneOutcome *o) {
  o->is_mip = lp_is_mip(lp) ? 1 : 0;
  o->is_qp = lp_is_qp(lp) ? 1 : 0;
  // The root statistics read after the run are this run's alone.
  if (o->is_mip) runrec_list_free(lp);
  Stopwatch sw;
  timer_start(env, &sw);
  // The optimizers run with lp as the current problem. The previous one is put back before st is
  // looked at, so a failed run restores it too.
  Problem *previous = env->current_lp;
  env->current_lp = lp;
  int st = o->is_mip ? entry_mip_optimize(env, lp, nullptr)
           : o->is_qp ? entry_qp_optimize(env, lp, nullptr)
                      : entry_lp_optimize(env, lp, nullptr);
  env->current_lp = previous;
  o->seconds = timer_elapsed_seconds(env, &sw);
  o->ticks = timer_elapsed_ticks(env, &sw);
  if (st) return st;
  int method = -1, type = 0, pfeas = 0, dfeas = 0;
  soln_info(env, lp, &method, &type, &pfeas, &dfeas);
  o->method = method;
  o->primal_feasible = pfeas;
  o->dual_feasible = dfeas;
  // A solution status is taken only when lp_flush_pending returns 0; otherwise the outcome gets
  // status 0.
  o->status = lp_flush_pending(env, lp) ? 0 : lp->solstat;
  if (pfeas) soln_get_objval(env, lp, &o->objective);
  if (o->is_mip) {
    // Bound, nodes and root records are read only when the solution comes from the MIP method. The
    // iterations and the incumbent below are read for every MIP run, even one that ended without a
    // solution.
    if (method == 12) {
      mipdata_get_best_objval(env, lp, &o->best_bound);
      o->nodes = mipdata_mip_nodes(env, lp);
      read_run_records(lp, o);
    }
    o->iterations = mipdata_mip_iterations(env, lp);
    IncumbentState *inc = mipdata_problem_incumbent(lp);
    o->incumbent_node = incumbent_exists(inc) ? incumbent_found_at_nodes(inc) : -1;
  } else {
    // A barrier solution without primal feasibility is judged by its dual
    // objective; a primal-feasible one keeps its own objective.
    if (method == 4 && dfeas && !pfeas) quality_get_dblquality(env, lp, &o->objective, QM_DUAL_OBJ, nullptr);
    if (method != -1) o->iterations = query_get_itcnt(env, lp);
    o->simplex_infeasible = lp_simplex_solution_infeasible(lp) ? 1 : 0;
    o->scaled = lp_is_scaled(lp) ? 1 : 0;
  }
  return 0;
}

void library_elapsed(void *, Environment *env, const Stopwatch *sw, double *seconds, double *ticks) {
  *seconds = timer_elapsed_seconds(env, sw);
  *ticks = timer_elapsed_ticks(env, sw);
}

// The default operations. Their context is null, and both functions ignore it; tune_run_tests uses
// this table when the caller supplies none.
constexpr TuneRunOps kLibraryOps = {nullptr, library_run_test, library_elapsed};

// The record of one run from its outcome (objective and bound times the
// sense, so that smaller is better).
void write_result(const TuneOutcome &o, double measured, TuneResult *r) {
  *r = TuneResult{};
  r->valid = 1;
  r->status = o.status;
  r->method = o.method;
  // For a maximisation with objective 90 and bound 100 the sense is -1, so the record holds -90
  // and -100, and rel_gap is (-90 + 100) / 90, about 0.11. The small constant in the divisor keeps
  // an objective of 0 from dividing by zero.
  r->objective = o.objective * o.sense;
  r->best_bound = o.is_mip && o.method == 12 ? o.best_bound * o.sense : -kNone;
  r->rel_gap = o.method == 12 ? (r->objective - r->best_bound) / (std::fabs(r->objective) + 1e-10) : kNone;
  r->time = measured;
  r->iterations = o.iterations;
  r->nodes = o.is_mip && o.method == 12 ? o.nodes : 0;
  r->incumbent_node = o.is_mip ? o.incumbent_node : -1;
  r->root_records = o.is_mip && o.method == 12 ? o.root_records : -1;
  // The record was cleared at the start, so a run without root records leaves these fields at 0.
  if (r->root_records >= 0) {
    r->root_objective = o.root_objective * o.sense;
    r->last_root_objective = o.last_root_objective * o.sense;
    r->root_seconds = o.root_seconds;
    r->root_passes = o.root_passes;
    r->presolved_columns = o.presolved_columns;
    r->presolved_rows = o.presolved_rows;
  }
}

void print_outcome(Environment *env, const TuneOutcome &o) {
  char text[QUERY_STATSTRING_SIZE];
  if (!query_get_statstring(env, o.status, text)) text[QUERY_STATSTRING_SIZE - 1] = '\0';
  // Texts of at least two characters are printed with a capital first letter. The cast is needed
  // because toupper is undefined for negative char values.
  if (std::strlen(text) < 2)
    msg_printf(env->chan_results, "   %s.\n", text);
  else
    msg_printf(env->chan_results, "   %c%s.\n", std::toupper(static_cast<unsigned char>(text[0])), text + 1);
  msg_printf(env->chan_results, "   Time = %.2f sec. (%.2f ticks)", o.seconds, o.ticks);
  if (o.is_mip) {
    if (o.primal_feasible)
      msg_printf(env->chan_results, "  Objective = %g   Best bound = %g \n", o.objective, o.best_bound);
    else
      msg_printf(env->chan_results, "  No integer solution.  Best bound = %g \n", o.best_bound);
  } else if (o.simplex_infeasible) {
    // Here the objective holds a measure of infeasibility rather than an objective value, so the
    // label follows the problem class and the scaling.
    const char *what = o.is_qp ? "Phase I obj" : o.scaled ? "Scaled infeas" : "Infeasibility";
    msg_printf(env->chan_results, "  %s = %g\n", what, o.objective);
  } else {
    msg_printf(env->chan_results, "  Objective = %g\n", o.objective);
  }
}

// Reads model j from its file into a new problem recorded in the set.
int read_model(Environment *env, TuneProblem *p) {
  char *name = nullptr;
  // Only the problem's name uses the UTF-8 copy; the reader further down gets the file name as it
  // was given.
  int st = enc_latin1_to_utf8(p->file_name, &name);
  if (st) return st;
  p->problem = lp_create_named(env, &st, name);
  mem_free(&name);
  // From here on the problem hangs on the set's entry. If reading fails, it is not freed here but
  // by the tune_reset_problem loop at the end of tune_run_tests.
  if (!p->problem) return st ? st : ZRVERR_NO_MEMORY;
  // The reader's sense messages stay quiet for the tuner's own reads, in a
  // run scope: the user's setting is never written.
  ParamRunScope scope(env);
  st = scope.set(kParamReaderSenseMessages, 0);
  if (!st) st = tune_read_file(env, p->problem, p->file_name, p->file_type);
  return st;
}

// Starts from the reset state so that nothing of the previous candidate remains. Each later set
// overrides the earlier ones where they overlap, so the candidate has the last word over base and
// fixed settings. The caller puts the test's time limit in afterwards, because the reset and the
// sets applied here could otherwise replace it.
int apply_candidate(Environment *env, const TuneCandidateList *list, int u) {
  int st = param_reset_for_tuning(env);
  if (!st) st = param_pset_apply(env, list->fixed);
  if (!st) st = param_pset_apply(env, list->base);
  if (!st) st = param_pset_apply(env, list->settings[u]);
  return st;
}

// The tuning callback, under the environment guard; non-zero stops.
int call_tuning_callback(Environment *env, double progress, const TuneRunEnv *re) {
  EnvCallbackFn fn = nullptr;
  void *handle = nullptr;
  env_get_tuning_callback(env, &fn, &handle);
  if (!fn) return 0;
  const Stopwatch *sw = re->stopwatch;
  // The callback receives the progress, then the stopwatch's stored time and ticks with the total
  // limits added, then the same two stored values alone.
  double info[5] = {progress, sw->time + re->total_time, sw->ticks + re->total_ticks, sw->time, sw->ticks};
  EnvGuard guard;
  lock_env_guard_acquire(&guard, env);
  const int stop = fn(env, info, kTuneCallbackWhere, handle);
  lock_env_guard_release(&guard);
  return stop;
}

}  // namespace

const TuneRunOps *tune_library_ops() { return &kLibraryOps; }

int tune_read_file(Environment *env, Problem *lp, const char *file, const char *type) {
  // The reader is reached through the dispatch table of the environment's root, so a root is
  // required, and an empty table or slot is reported as unsupported.
  if (!api_has_root(env)) return ZRVERR_NO_ENVIRONMENT;
  auto slots = static_cast<const ApiFn *>(env->dispatch_root->table[API_WIDTH_PLAIN * API_GROUPS + API_GROUP_MAIN]);
  auto read = slots ? reinterpret_cast<int (*)(Environment *, Problem *, const char *, const char *)>(
                          slots[API_SLOT_READCOPYPROB])
                    : nullptr;
  if (!read) return ZRVERR_UNSUPPORTED;
  const int st = read(env, lp, file, type);
  return st ? -st : 0;
}

// Estimates the work left for candidates start to end - 1. With a best total of 10 and accumulated
// values of 4 and 12, measure 1 gives the factor times 6, the room left to the first; any other
// measure gives the factor times 10. A candidate already at or above the best adds nothing, as
// tune_test_limit would skip it.
double tune_remaining_estimate(int measure, int start, int end, const double *accumulated, double best_total) {
  double sum = 0.0;
  for (int k = start; k < end; ++k) {
    const double a = accumulated ? accumulated[k] : 0.0;
    if (measure == 1)
      sum += kTuneLimitFactor * std::fmax(best_total - a, 0.0);
    else if (a < best_total)
      sum += kTuneLimitFactor * best_total;
  }
  return sum;
}

// Looks only at candidates below k that completed every model; one missing or unfinished run rules
// a candidate out. Times of 3 and 5 give 8 under measure 1 and 5, the maximum, otherwise. The
// result is 1e75 when no candidate qualifies.
double tune_best_complete(const TuneResultTable *t, int k, int models, int measure) {
  if (models <= 0) return 0.0;
  if (!t || models > t->models) return kNone;
  double best = kNone;
  for (int c = 0; c < k && c < t->candidates; ++c) {
    double total = 0.0;
    bool all = true;
    for (int j = 0; j < models && all; ++j) {
      const TuneResult &r = t->results[c][j];
      all = r.valid && tune_status_completed(r.status);
      if (all) total = measure == 1 ? total + r.time : std::fmax(total, r.time);
    }
    if (all && total < best) best = total;
  }
  return best;
}

double tune_test_limit(int models, int measure, double best_total, double best_single, double accumulated,
                       double per_test, int *skip) {
  *skip = 0;
  double y = per_test;
  if (models == 1) {
    if (best_single > 0.1) y = std::fmin(kTuneLimitFactor * best_single, per_test);
  } else if (measure == 1) {
    const double room = best_total - accumulated;
    if (room <= 0) *skip = 1;
    else if (room > 0.1) y = std::fmin(kTuneLimitFactor * room, per_test);
  } else {
    if (accumulated >= best_total) *skip = 1;
    else if (best_total > 0.1) y = std::fmin(kTuneLimitFactor * best_total, per_test);
  }
  return y;
}

// Returns elapsed / (elapsed + estimated rest) in percent: 30 elapsed with 90 to go gives 25. The
// rest never exceeds the remaining total limit, and a known best replaces or tightens the estimate
// based on per_test. Mode -3 reports 0, mode -2 adds the cost of three more candidates to what
// mode -1 counts, and other modes take the mode number itself as the count of further candidates.
double tune_progress(const TuneProgressInput *in) {
  if (in->mode == -3) return 0.0;
  const int K = in->candidates, s = in->start, M = in->models, u = in->current;
  const double P = in->per_test, X = in->best_total, b1 = in->best_single;
  // Tests left: K - u in the current pass plus K - s for each of the other M - 1 models. With K =
  // 5, s = 1, M = 3 and u = 2 this is 3 + 8 = 11.
  const double a_u = double(K) + double(K - s) * (M - 1) - u;
  // The small offset keeps the quotient defined when nothing has elapsed and nothing remains.
  const double p0 = in->elapsed + 0.0001;
  if (in->mode == -2 || in->mode == -1) {
    double R = a_u * P;
    if (in->mode == -2) R += 3.0 * P * M;
    R = std::fmin(R, in->remaining);
    if (in->best_known) {
      double E;
      if (M == 1) {
        E = (K - u) * kTuneLimitFactor * b1;
        if (in->mode == -2) E += 3.0 * b1;
      } else {
        E = tune_remaining_estimate(in->measure, s, K, in->accumulated, X);
        if (in->mode == -2) E += in->measure == 1 ? 3.0 * X : 3.0 * M * X;
      }
      R = std::fmin(R, E);
    }
    return 100.0 * p0 / (p0 + R);
  }
  const double m = in->mode;
  double Z;
  if (in->best_known)
    Z = M == 1 ? (m + K - u + 1) * kTuneLimitFactor * b1
               : tune_remaining_estimate(in->measure, s, K, in->accumulated, X) + (m + 1) * X;
  else
    Z = (a_u + M * (m + 30)) * P;
  return 100.0 * p0 / (p0 + std::fmin(Z, in->remaining));
}

void tune_reset_problem(TuneSet *set, Environment *env, int j) {
  TuneProblem *p = &set->models[j];
  if (!p->problem) return;
  // A model that came from a file is dropped entirely, and the null pointer makes tune_run_tests
  // read it again when it is next needed. A problem given by handle belongs to its owner and is
  // only put back into an unsolved state.
  if (p->file_name) {
    lp_free(env, &p->problem);
    p->problem = nullptr;
    return;
  }
  // The scale factors a test computed go too: the next tuning call, or the
  // caller's next solve, starts on the problem as it was given, and charges
  // the same work for it.
  lp_unscale(env, p->problem);
  lp_scale_data_free(p->problem);
  lp_invalidate_for_change(env, p->problem, kEventSolutionOnly);
  if (p->problem->mip) mipstart_free_all(&p->problem->mip->starts);
}

// Tests candidates start to count - 1 on every model, with the candidates below start serving as
// the reference. Pairs that already have a valid record are not run again, so the same table can
// be passed to several calls while the list grows. tuning_status becomes 1 for an abort, 2 for the
// time limit and 3 for the deterministic time limit; these endings return 0, and other failures
// come back as the return value.
int tune_run_tests(const TuneRunEnv *re, TuneCandidateList *list, int first_pass, int start, int progress_mode,
                   double *progress, TuneResultTable **table, int *tuning_status) {
  Environment *env = re->env;
  TuneSet *set = re->set;
  const TuneRunOps *ops = re->ops ? re->ops : &kLibraryOps;
  *tuning_status = 0;
  const int M = set->count, K = list->count, s = start;
  // The total limit is taken in the unit of the measured times, ticks or seconds, so it can be
  // compared with the elapsed value below.
  const double P = re->per_test, L = re->in_ticks ? re->total_ticks : re->total_time;
  int st = 0;
  if (!*table) {
    *table = tune_table_create(set, list, M, K, &st);
    if (!*table) return st;
  }
  TuneResultTable *T = *table;
  std::vector<double> accumulated;
  if (M > 1) accumulated.assign(K > 0 ? K : 1, 0.0);
  // Fixed for the whole call: candidates tested in this call do not lower it. Only b1 follows new
  // results, and the limit and progress formulas use that one for a single model.
  const double X = s >= 1 ? tune_best_complete(T, s, M, re->measure) : kNone;
  double b1 = X;
  // 1e75 stands for no complete candidate, so any real total lies below this bound.
  bool best_known = X < 1e74;
  const int display = param_int(env, ZRV_PARAM_TUNINGDISPLAY);

  for (int j = 0; j < M && !st && !*tuning_status; ++j) {
    TuneProblem *p = &set->models[j];
    if (p->file_name && !p->problem) {
      st = read_model(env, p);
      if (st) break;
    }
    Problem *lp = p->problem;
    for (int u = s; u < K && !st && !*tuning_status; ++u) {
      // The table may have fewer rows than the list has candidates by now; tune_table_at then
      // returns null and the pair counts as untested.
      const TuneResult *have = tune_table_at(T, u, j);
      if (have && have->valid) continue;
      if ((st = apply_candidate(env, list, u))) break;
      if (display != 0 && u == s) {
        const char *name = lp && lp->data && lp->data->name ? lp->data->name : "(null)";
        if (first_pass)
          msg_printf(env->chan_results, "\nTuning on %sproblem '%.255s'\n", "", name);
        else if (M >= 2)
          msg_printf(env->chan_results, "\nMore tuning on %sproblem '%.255s'\n", "", name);
      }
      int skip = 0;
      const double Y = tune_test_limit(M, re->measure, X, b1, M > 1 ? accumulated[u] : 0.0, P, &skip);
      // A skipped pair gets no valid record. The candidate therefore never counts as complete in
      // tune_best_complete, and its averages cover only the models it ran on.
      if (skip) continue;
      if ((st = param_set_dbl(env, re->in_ticks ? ZRV_PARAM_DETTILIM : ZRV_PARAM_TILIM, Y))) break;
      double e_sec = 0, e_ticks = 0;
      ops->elapsed(ops->ctx, env, re->stopwatch, &e_sec, &e_ticks);
      const double e = re->in_ticks ? e_ticks : e_sec;
      TuneProgressInput pin{.mode = progress_mode,
                            .candidates = K,
                            .start = s,
                            .models = M,
                            .current = u,
                            .measure = re->measure,
                            .per_test = P,
                            .remaining = std::fmax(0.0, L - e),
                            .elapsed = e,
                            .best_known = best_known ? 1 : 0,
                            .best_single = b1,
                            .best_total = X,
                            .accumulated = M > 1 ? accumulated.data() : nullptr};
      const double now = tune_progress(&pin);
      // The estimates can rise again between tests, so the reported progress keeps its maximum and
      // never goes backwards.
      if (now > *progress) *progress = now;
      if (display != 0) {
        if (*progress >= 1.0) msg_printf(env->chan_results, "\nTuning progress: %d%%\n\n", int(*progress));
        msg_printf(env->chan_results, "Test '%s':\n", list->names[u]);
        if (display > 1) {
          param_pset_print(env, list->settings[u]);
          msg_printf(env->chan_results, "\n");
        }
        msg_flush_channel(env->chan_results);
      }
      TuneOutcome o{};
      // The initial objective and bound carry the sense because write_result multiplies by it
      // again: for sense -1 the objective starts at -1e75 and is recorded as 1e75, which means
      // none. A sense of 0 is treated as minimisation, since it would wipe out both values.
      o.sense = lp && lp->data ? double(lp->data->objsense) : 1.0;
      if (o.sense == 0) o.sense = 1.0;
      o.objective = kNone * o.sense;
      o.best_bound = -kNone * o.sense;
      o.method = -1;
      // Asked before the test starts, so a stop here leaves this pair without a record.
      if (call_tuning_callback(env, *progress, re)) {
        *tuning_status = 1;
        break;
      }
      if ((st = ops->run_test(ops->ctx, env, lp, &o))) break;
      // Termination is checked before the outcome is used, so a run during which a total limit or
      // an abort struck is not recorded.
      if ((st = limit_check_termination(env))) break;
      const double measured = re->in_ticks ? o.ticks : o.seconds;
      // Only completed runs may lower the best single time. Once it is 0.1 or less it is left
      // alone, as tune_test_limit no longer shortens limits for such values.
      if (tune_status_completed(o.status) && b1 > 0.1) {
        best_known = true;
        if (measured < b1) b1 = measured;
      }
      if (M > 1)
        accumulated[u] = re->measure == 1 ? accumulated[u] + measured : std::fmax(accumulated[u], measured);
      if (display != 0) print_outcome(env, o);
      // An aborted run ends the tuning and is not stored, although its outcome has been printed.
      if (tune_status_aborted(o.status)) {
        *tuning_status = 1;
        break;
      }
      // Room is made before the record is looked up, because growing the table can move its rows.
      if ((st = tune_table_reserve(T, u, j))) break;
      write_result(o, measured, tune_table_at(T, u, j));
    }
    tune_reset_problem(set, env, j);
  }
  // A failed read leaves the loop above before its own reset, so all models are gone over once
  // more. For a file model that is already released this does nothing.
  for (int j = 0; j < M; ++j) tune_reset_problem(set, env, j);
  // Limit and abort codes are ordinary ways for a tuning to end, so they move from the error value
  // into tuning_status, and the results recorded so far remain usable in the table.
  if (st == LIMIT_TIME) {
    st = 0;
    *tuning_status = 2;
  } else if (st == LIMIT_ABORTED || st == ZRV_MIP_ABORTED || st == ZRV_MIP_ABORTED_NO_SOLUTION) {
    st = 0;
    *tuning_status = 1;
  } else if (st == LIMIT_DETTIME) {
    st = 0;
    *tuning_status = 3;
  }
  return st;
}
