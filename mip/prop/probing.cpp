// Probing at the root: the driver (see probing.h).
#include "mip/prop/probing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "lp/optimizer_entries.h"
#include "mip/incumbent/incumbent.h"
#include "mip/prop/aggregation_forest.h"
#include "mip/prop/bound_propagation.h"
#include "mip/prop/clique_pass_pacing.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/gub_links.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/probe_tasks.h"
#include "mip/prop/probe_work.h"
#include "mip/run/control_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/propagation_view.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/childenv.h"
#include "runtime/errors.h"
#include "runtime/mt/locks.h"
#include "runtime/mt/team.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/sort.h"

namespace {

// Codes of the profiling callback around a probing run.
constexpr int kProfileProbingBegins = 8;
constexpr int kProfileProbingEnds = 9;
// A basic binary is a mode-1 candidate strictly between these.
constexpr double kFractionalLow = 1e-5;
constexpr double kFractionalHigh = 0.99999;

// The seeded stream of the candidate scores.
struct ScoreStream {
  // The state advances modulo 2^64 by unsigned overflow, so a given seed yields the same draws on
  // every run.
  uint64_t state;
  // Each draw is the upper half of the new state without its top bit, a value from 0 to 2^31 - 1.
  // That range is what probe_order_candidates' tie-break factor is scaled for.
  uint32_t next() {
    state = state * UINT64_C(6364136223846793005) + UINT64_C(1442695040888963407);
    return static_cast<uint32_t>(state >> 32) & 0x7fffffffu;
  }
};

// Weighs one literal (column j at value plain) by the cliques holding it. A packing or knapsack
// clique adds 10. An equality clique adds more the smaller it is: with 4 literals it gives 10 x (1
// + 100 / 2), about 510, with 100 literals 10 x (1 + 10), about 110. Without a table or incidence
// lists the weight is 0.
double literal_clique_weight(const CliqueTable *table, int32_t j, int32_t plain) {
  const CliqueTable *t = table ? clique_table_storage(table) : nullptr;
  if (!t || !t->incidence_lists[plain] || !t->incidence_counts[plain]) return 0.0;
  const int32_t *list = t->incidence_lists[plain][j];
  double count = 0.0;
  for (int32_t k = 0; list && k < t->incidence_counts[plain][j]; ++k) {
    const int32_t q = list[k];
    const int32_t kind = t->clique_kinds[q];
    if (kind != CLIQUE_KIND_PACKING && kind != CLIQUE_KIND_EQUALITY && kind != CLIQUE_KIND_KNAPSACK) continue;
    count += 1.0;
    // The 1e-10 keeps the divisor positive even for a clique of size 0.
    if (kind == CLIQUE_KIND_EQUALITY) count += 100.0 / (std::sqrt(static_cast<double>(t->clique_sizes[q])) + 1e-10);
  }
  return 10.0 * count;
}

// Counts cliques of every kind, unlike literal_clique_weight, which passes over the kinds it does
// not score. It asks only whether the literal appears in a clique at all.
bool literal_has_clique(const CliqueTable *table, int32_t j, int32_t plain) {
  const CliqueTable *t = table ? clique_table_storage(table) : nullptr;
  return t && t->incidence_counts[plain] && t->incidence_counts[plain][j] > 0;
}

// Everything the driver owns for one call, released in every case.
struct DriverOwn {
  // The environment that owns the clones and trails. It is borrowed from the caller and is not
  // released here.
  Environment *env;
  int32_t *cand = nullptr;
  double *score = nullptr;
  double *act_min = nullptr, *act_max = nullptr;
  int32_t *inf_min = nullptr, *inf_max = nullptr;
  int32_t *link_free = nullptr;
  RevArray rev_lower{}, rev_upper{};
  TurnRing ring{};
  // Set only once the ring was initialised, as monitor_made is for the mutex and condition
  // variable, so the destructor takes down only what was really set up.
  bool ring_made = false;
  ProbeShared shared{};
  bool monitor_made = false;
  ProbeTask *tasks = nullptr;
  int32_t task_count = 0;
  // The clones' run scopes (one thread each), ended before the clones go.
  ParamRunScope **scopes = nullptr;

  // The trails are cleared here because the destructor frees them even when a run with one task
  // never created them.
  explicit DriverOwn(Environment *e) : env(e) {
    prop_rev_clear(&rev_lower);
    prop_rev_clear(&rev_upper);
  }
  // Both loops start at 1 because task 0 runs on the caller's own environment, which must survive.
  // A setup that stopped halfway leaves null scopes and null environments, which are passed over.
  ~DriverOwn() {
    for (int32_t k = 1; scopes && k < task_count; ++k) delete scopes[k];
    mem_free(&scopes);
    for (int32_t k = 1; tasks && k < task_count; ++k)
      if (tasks[k].env) env_free_child(env, &tasks[k].env);
    mem_free(&tasks);
    mem_free(&cand);
    mem_free(&score);
    mem_free(&act_min);
    mem_free(&act_max);
    mem_free(&inf_min);
    mem_free(&inf_max);
    mem_free(&link_free);
    prop_rev_free(env, &rev_lower);
    prop_rev_free(env, &rev_upper);
    if (ring_made) lock_turns_destroy(&ring, env_counter(env));
    if (monitor_made) {
      pthread_cond_destroy(&shared.cond);
      pthread_mutex_destroy(&shared.mutex);
    }
  }
  DriverOwn(const DriverOwn &) = delete;
  DriverOwn &operator=(const DriverOwn &) = delete;
};

// Asks for at least one element, so that an empty count does not become a zero-byte request whose
// null result would read as out of memory. No constructors run, so T must be a plain type.
template <class T> T *take(int64_t count) {
  return static_cast<T *>(mem_alloc(sizeof(T) * static_cast<uint64_t>(count > 0 ? count : 1)));
}

// Mode 1: the binaries (and binary row slacks) the node LP's basis holds at
// a fractional value, not probed at the root before.
int32_t fractional_candidates(const Problem *lp, const ProbeWork *w, const int32_t *marks, int32_t *cand) {
  // Falls back to the problem itself when it has no separate node LP. Without a basic solution
  // there are no candidates, which is not an error.
  const Problem *node = lp->node ? lp->node : lp;
  if (!lp_has_basic_solution(node) || !node->solution || !node->solution->head || !node->solution->basic_x) return 0;
  const LpData *d = node->data;
  const int32_t n = w->view.col_count, m = w->view.row_count;
  // The node LP may be column scaled, while the 0.00001 to 0.99999 window applies to unscaled
  // values. A basic value of 3 in a column with scale 4 is therefore tested as 0.75.
  const double *scale = lp_is_scaled(node) ? d->colscale : nullptr;
  const int32_t *head = node->solution->head;
  const double *x = node->solution->basic_x;
  int32_t count = 0;
  for (int32_t k = 0; k < d->nrows; ++k) {
    const int32_t v = head[k];
    if (v >= 0 && v < n && v < d->ncols) {
      if (w->view.col_types[v] != 'B' || (marks && marks[v])) continue;
      const double value = scale ? x[k] / scale[v] : x[k];
      if (value > kFractionalLow && value < kFractionalHigh) cand[count++] = v;
    } else if (v >= d->ncols_total && v < d->ncols_slack && d->ineq_rows) {
      // Basic indices from ncols_total up to ncols_slack are slack columns, and ineq_rows maps
      // them back to their rows. Indices in neither range are skipped.
      const int32_t i = d->ineq_rows[v - d->ncols_total];
      if (i < 0 || i >= m || w->var_types[n + i] != 'B' || (marks && marks[n + i])) continue;
      // The sign is turned for a 'G' row, so a basic value of -0.4 there is tested as a slack of
      // 0.4.
      const double value = d->sense[i] == 'G' ? -x[k] : x[k];
      if (value > kFractionalLow && value < kFractionalHigh) cand[count++] = n + i;
    }
  }
  return count;
}

// Mode 0: the binary columns with root bounds exactly 0 and 1, in index
// order, then the rows whose slack is binary.
int32_t full_candidates(const MipSolveRecord *rec, const ProbeWork *w, int32_t *cand) {
  const int32_t n = w->view.col_count, m = w->view.row_count;
  int32_t count = 0;
  // The comparison with 0 and 1 is exact: a binary already fixed at the root has equal bounds and
  // drops out. The list can reach n + m entries, which is the room the driver allocates.
  for (int32_t j = 0; j < n; ++j)
    if (w->view.col_types[j] == 'B' && rec->glob_lb[j] == 0.0 && rec->glob_ub[j] == 1.0) cand[count++] = j;
  for (int32_t i = 0; i < m; ++i)
    if (w->var_types[n + i] == 'B') cand[count++] = n + i;
  return count;
}

// The 2n link-free marks: a literal with no clique and no indicator to
// propagate.
void mark_link_free(const ProbeWork *w, int32_t *marks) {
  // Fills two blocks of n marks, value 0 first, then value 1, the layout ProbeWork.link_free
  // expects. Columns that are not binary are marked too, since they have no literal to queue.
  const PropWork &v = w->view;
  const int32_t n = v.col_count;
  for (int32_t value = 0; value < 2; ++value) {
    int32_t *block = marks + static_cast<int64_t>(value) * n;
    for (int32_t j = 0; j < n; ++j) {
      if (v.col_types[j] != 'B') {
        block[j] = 1;
        continue;
      }
      bool free = !literal_has_clique(v.cliques, j, value);
      // An indicator's active value is stored as 1 for the binary at one and as -1 for the binary
      // at zero. An entry of -1 on column j thus clears the mark only in the block for value 0.
      if (free && v.ind_count > 0 && v.ind_binary && v.ind_active) {
        for (int32_t k = 0; k < v.ind_count && free; ++k)
          if (v.ind_binary[k] == j && v.ind_active[k] == (value ? 1 : -1)) free = false;
      }
      block[j] = free ? 1 : 0;
    }
  }
}

int64_t nonzero_count(const PropWork &v) {
  int64_t nz = 0;
  for (int32_t j = 0; j < v.col_count; ++j) nz += v.col_end[j] - v.col_begin[j];
  return nz;
}

// Starts the tasks of a parallel run and waits for them; the merged status.
int run_parallel(Environment *env, DriverOwn *own) {
  ProbeTask *tasks = own->tasks;
  const int32_t T = own->task_count;
  // The calling thread's environment charges the default counter while the tasks run. Its own
  // counter is put back only after every started task has been joined.
  TickCounter *saved = env->ticks ? env->ticks->current : nullptr;
  if (env->ticks) env->ticks->current = tick_default_counter();
  // The latch must hold the full count before the first spawn, because a task may count it down as
  // soon as it starts.
  own->shared.latch = T;
  int spawn_status = 0;
  // Tasks T-1 .. 1 start under the team lock in a fixed order; task 0 runs
  // on the calling thread once the lock is free again.
  team_lock(env);
  for (int32_t k = T - 1; k >= 1; --k) {
    const int st = team_spawn(env, probe_task, tasks[k].env, &tasks[k], 1, 0, 0, &tasks[k].handle);
    // A failed spawn does not end the loop. The first error is kept, the abort flag is raised
    // under the mutex for the tasks already running, and the latch is counted down in place of the
    // task that did not start, so that nobody waits for it forever.
    if (st) {
      if (!spawn_status) spawn_status = st;
      pthread_mutex_lock(&own->shared.mutex);
      own->shared.abort = 1;
      pthread_mutex_unlock(&own->shared.mutex);
      probe_latch_count_down(&own->shared, 1);
      tasks[k].counted_down = 1;
    }
  }
  team_unlock(env);
  const int st0 = team_spawn(env, probe_task, env, &tasks[0], 1, 0, 1, nullptr);
  // The flag tells whether task 0 had already counted the latch down before the error came back.
  // Counting it a second time would release waiters too early, so in that case only the status is
  // kept.
  if (st0 && !tasks[0].counted_down) {
    if (!spawn_status) spawn_status = st0;
    pthread_mutex_lock(&own->shared.mutex);
    own->shared.abort = 1;
    pthread_mutex_unlock(&own->shared.mutex);
    probe_latch_count_down(&own->shared, 1);
    tasks[0].counted_down = 1;
  } else if (st0 && !spawn_status) {
    spawn_status = st0;
  }
  // Joining comes before the statuses are read, since a running task may still write its own. Task
  // 0 has no handle and is skipped.
  for (int32_t k = 0; k < T; ++k) {
    if (tasks[k].handle) {
      team_join(env, tasks[k].handle);
      tasks[k].handle = nullptr;
    }
  }
  if (env->ticks) env->ticks->current = saved;
  int status = spawn_status;
  // Merging in index order, starting from the spawn error, makes the result independent of which
  // task finished first.
  for (int32_t k = 0; k < T; ++k) status = mip_merge_status(status, tasks[k].status);
  return status;
}

// Tasks 1..T-1 run on clones of the environment with one thread each.
int make_clones(Environment *env, DriverOwn *own) {
  // Zeroed memory lets the destructor tell scopes that were made from those that were not; entry 0
  // stays null.
  own->scopes = static_cast<ParamRunScope **>(mem_calloc(static_cast<uint64_t>(own->task_count), sizeof(void *)));
  if (!own->scopes) return ZRVERR_NO_MEMORY;
  for (int32_t k = 1; k < own->task_count; ++k) {
    int st = 0;
    Environment *clone = env_clone_with_params(env, 0, &st);
    if (!clone) return st ? st : ZRVERR_NO_MEMORY;
    // Stored at once, so that DriverOwn frees the clone if a later step of this loop fails.
    own->tasks[k].env = clone;
    own->scopes[k] = new (std::nothrow) ParamRunScope(clone);
    if (!own->scopes[k]) return ZRVERR_NO_MEMORY;
    if ((st = own->scopes[k]->set(kParamThreads, 1))) return st;
  }
  return 0;
}

}  // namespace

double probe_work_limit(int32_t level, int32_t n, double time_limit, double tick_limit) {
  // One finite limit of either kind is enough to switch the work limit off. With neither set,
  // level 0 and 2000 columns give 12000 x 10000 = 1.2e8, and level 1 gives 52000 x 100000 = 5.2e9.
  if (time_limit < 1e75 || tick_limit < 1e75) return 1e75;
  const double nd = static_cast<double>(n);
  switch (level) {
    case 0: return (nd + 10000.0) * 10000.0;
    case 1:
    case 2: return (nd + 50000.0) * 100000.0;
    case 3:
    case 4: return (nd + 50000.0) * 1000000.0;
    default: return 1e75;
  }
}

int32_t probe_task_count(int32_t threads, int32_t cap, int memory_emphasis, int32_t mode, int64_t nonzeros,
                         int32_t candidates) {
  // With 16 threads, no cap, mode 0, 50000 non-zeros and 3 candidates, the count falls to 4 and
  // then to 3. An explicit cap bypasses the memory, mode and size rules. The result is at least 1,
  // even for zero threads or a negative cap.
  int32_t t = std::max<int32_t>(1, threads);
  if (cap == 0) {
    if (memory_emphasis || mode == 1 || nonzeros < 10000) t = 1;
    else if (nonzeros < 100000) t = std::min(t, 4);
  } else {
    t = std::min(t, cap);
  }
  return std::max<int32_t>(1, std::min(t, candidates));
}

void probe_order_candidates(const PropWork *view, const CliqueTable *cliques, int32_t seed, int32_t count,
                            int32_t *cand, double *score, TickCounter *ticks) {
  const int32_t n = view->col_count, m = view->row_count;
  ScoreStream stream{static_cast<uint64_t>(static_cast<int64_t>(m) + n + seed)};
  uint64_t work = 0;
  for (int32_t p = 0; p < count; ++p) {
    const int32_t c = cand[p];
    // A row scores minus its length, so short rows come before long ones and non-empty rows come
    // after the columns, whose scores are not negative. Rows take no draw, which leaves the random
    // stream to the columns alone.
    if (c >= n) {
      const int32_t i = c - n;
      score[p] = -static_cast<double>(view->row_end[i] - view->row_begin[i]);
      continue;
    }
    double s = 0.0;
    for (int64_t k = view->col_begin[c]; k < view->col_end[c]; ++k) {
      const int32_t i = view->col_rows[k];
      const int64_t len = view->row_end[i] - view->row_begin[i];
      if (len <= 0) continue;
      const double l = static_cast<double>(len);
      // An equality row of length 2 gives (0.25 + 0.5) x 2 = 1.5, and a long inequality row little
      // more than 0.5. Empty rows were skipped above, so the division is defined.
      double t = 1.0 / (l * l) + 0.5;
      if (view->row_senses && view->row_senses[i] == 'E') t *= 2.0;
      s += t;
    }
    work += static_cast<uint64_t>(view->col_end[c] - view->col_begin[c]);
    s += literal_clique_weight(cliques, c, 1) + literal_clique_weight(cliques, c, 0);
    const uint32_t r = stream.next();
    // The factor lies between 1 and just under 1.001. It separates equal scores and can swap only
    // those within about 0.1 percent of each other; a score of 0 stays 0.
    score[p] = s * (1.0 + static_cast<double>(r) * 4.656612873077393e-13);
  }
  tick_add(ticks, work + static_cast<uint64_t>(count) + 1);
  sort_dbl_int_desc(count, score, cand, ticks);
}

int probe_run(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control, const double *lp_x,
              int32_t level, int32_t mode, Stopwatch *watch, int32_t *marks, int64_t *count) {
  if (count) *count = 0;
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  const double seconds = watch ? timer_elapsed_seconds(env, watch) : 0.0;
  const double ticks = watch ? timer_elapsed_ticks(env, watch) : 0.0;
  // Written as negated comparisons so that a time that is not a number also stops probing. Without
  // a stopwatch both times are 0.
  if (!(seconds < kParamProbetime.get(env)) || !(ticks < kParamProbedettime.get(env))) return 0;
  return probe_main(env, lp, rec, control, lp_x, level, mode, watch, marks, count);
}

int probe_main(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control, const double *lp_x,
               int32_t level, int32_t mode, Stopwatch *watch, int32_t *marks, int64_t *count) {
  if (count) *count = 0;
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp) || !lp->data || !rec || !control) return ZRVERR_NULL_POINTER;
  if (mode != 0 && mode != 1) return ZRVERR_BAD_ARGUMENT;
  LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  if (n <= 0 || !rec->glob_lb || !rec->glob_ub || rec->ncols != n || !d->ctype) return 0;
  // The tasks are handed this control record, so its work arrays must exist and the column one
  // must hold 2n entries. Otherwise probing is skipped without an error.
  if (!control->row_work_a || !control->col_work_a || control->col_work_size < 2 * n) return 0;
  TickCounter *ticks = env_counter(env);

  // The caller's stopwatch runs while probing does; probing's own only for
  // the log of a full run.
  Stopwatch own_watch;
  timer_clear(&own_watch);
  // Remembers whether this call set the watch going. Only then is it stopped at the end, so a
  // watch that was already running keeps running for the caller.
  const bool resumed = watch && !timer_is_running(watch);
  if (resumed) timer_resume(env, watch);
  Stopwatch fallback;
  Stopwatch *caller_watch = watch;
  if (!caller_watch) {
    timer_start(env, &fallback);
    caller_watch = &fallback;
  }
  const int display = mode == 0 && !rec->no_log && kParamMipdisplay.get(env) > 0 ? 1 : 0;
  // Probing's own time goes to the record's figures; the log shows it.
  timer_start(env, &own_watch);
  // There is no return between this note and the closing one; failures travel in st, so the two
  // profiling notes stay paired.
  entry_profile_note(env, kProfileProbingBegins);

  DriverOwn own(env);
  ProbeWork w{};
  // The root bound arrays themselves are passed as the working bounds, and the problem's sense
  // array is given to both the view and w.senses.
  mipdata_propagator_init(&w.view, lp, rec, control, rec->glob_lb, rec->glob_ub, d->sense);
  w.senses = d->sense;
  w.var_types = w.view.var_types;
  int st = 0;
  int64_t fixed = 0, tightened = 0, sense_changes = 0, probes = 0;
  // The sizes of the cliques, implications and aggregations are taken before the run, so that the
  // finish can book only the growth.
  const int64_t cliques_before = rec->cliques ? clique_table_count(rec->cliques) : 0;
  ImplicationTable *impls = impl_table_of(rec);
  const int64_t impls_before = impls ? impls->entry_count : 0;
  AggForest *aggs = mip_solve_forest(rec);
  const int64_t aggs_before = prop_agg_count(aggs);
  const bool sense_ok = mode == 0 && lp_origin_holds_presolve(lp);

  if (!w.var_types || !w.view.row_begin || w.view.row_count != m || w.view.col_count != n) {
    st = 0;  // without the row copy and the slack types there is nothing to probe on
  } else if (!(own.cand = take<int32_t>(int64_t{n} + m)) || !(own.score = take<double>(int64_t{n} + m))) {
    st = ZRVERR_NO_MEMORY;
  } else {
    const int32_t cand_count =
        mode == 0 ? full_candidates(rec, &w, own.cand) : fractional_candidates(lp, &w, marks, own.cand);
    if (cand_count > 0) {
      probe_order_candidates(&w.view, rec->cliques, kParamRandomseed.get(env), cand_count, own.cand, own.score,
                             ticks);
      const double time_limit = kParamProbetime.get(env), tick_limit = kParamProbedettime.get(env);
      const double limit = probe_work_limit(level, n, time_limit, tick_limit);
      // Row activities.
      if (!(own.act_min = take<double>(m + 1)) || !(own.act_max = take<double>(m + 1)) ||
          !(own.inf_min = take<int32_t>(m + 1)) || !(own.inf_max = take<int32_t>(m + 1)) ||
          !(own.link_free = take<int32_t>(2 * int64_t{n}))) {
        st = ZRVERR_NO_MEMORY;
      }
      if (!st) {
        w.act_min = own.act_min;
        w.act_max = own.act_max;
        w.inf_min = own.inf_min;
        w.inf_max = own.inf_max;
        w.ticks = ticks;
        // Needs the four activity arrays and the tick counter set just above. The 0 leaves long
        // clause rows untracked, so they do not propagate through activities.
        probe_activities_init(&w, 0);
        w.impls = impls;
        w.new_impls = impls;
        w.new_cliques = rec->cliques;
        w.aggs = aggs;
        w.rc_bounds = rec->rtbound;
        w.cost_test = kParamPruneWithIncumbent.get(env);
        w.gub = gub_link_set_of(rec);
        mark_link_free(&w, own.link_free);
        w.link_free = own.link_free;
        if (w.view.conflict_pool || gub_link_any(rec)) {
          // A link over k binaries reports up to k + 2 fixings.
          w.gub_fix_list = prop_fix_buffer(control, n);
          if (!w.gub_fix_list) st = ZRVERR_NO_MEMORY;
          w.gub_fix_capacity = int64_t{n} + 2;
          w.view.gub_fix_list = w.gub_fix_list;
        }
      }
      int32_t threads = 1;
      if (!st) {
        int32_t mode_out = 0;
        threads = team_thread_count(env, TEAM_KIND_MIP, &mode_out);
      }
      const int32_t T = probe_task_count(threads, kParamProbeTaskLimit.get(env), kParamMemoryemphasis.get(env), mode,
                                         nonzero_count(w.view), cand_count);
      // The driver sets up trails, turn ring and monitor only for a parallel run. With one task
      // w's trail pointers are still null when the task starts.
      if (!st && T >= 2) {
        st = prop_rev_create(env, &own.rev_lower, n + m, w.view.lower);
        if (!st) st = prop_rev_create(env, &own.rev_upper, n + m, w.view.upper);
        if (!st) {
          st = lock_turns_init(env, &own.ring, T);
          own.ring_made = st == 0;
        }
        if (!st) {
          pthread_mutex_init(&own.shared.mutex, nullptr);
          pthread_cond_init(&own.shared.cond, nullptr);
          own.monitor_made = true;
          own.shared.turns = &own.ring;
          w.rev_lower = &own.rev_lower;
          w.rev_upper = &own.rev_upper;
        }
      }
      if (!st) {
        // Zeroed tasks start with no handle, no error status and no latch count taken, which
        // run_parallel relies on. The count stays 0 if the allocation fails, so the destructor's
        // loops do not run.
        own.tasks = static_cast<ProbeTask *>(mem_calloc(static_cast<uint64_t>(T), sizeof(ProbeTask)));
        own.task_count = own.tasks ? T : 0;
        if (!own.tasks) st = ZRVERR_NO_MEMORY;
      }
      if (!st) {
        for (int32_t k = 0; k < T; ++k) {
          ProbeTask &t = own.tasks[k];
          // The other environments stay null until make_clones fills them in. All tasks share the
          // one work record w and the one candidate list.
          t.env = k == 0 ? env : nullptr;
          t.problem = lp;
          t.solve = rec;
          t.control = control;
          t.work = &w;
          t.lp_x = lp_x;
          t.shared = &own.shared;
          t.caller_watch = caller_watch;
          t.probe_watch = display ? &own_watch : nullptr;
          t.level = level;
          t.mode = mode;
          t.sense_ok = sense_ok;
          t.display = k == 0 ? display : 0;
          t.cand_count = cand_count;
          t.cand = own.cand;
          t.marks = mode == 1 ? marks : nullptr;
          t.work_limit = limit;
          t.time_limit = time_limit;
          t.tick_limit = tick_limit;
          t.clique_budget = clique_table_literal_budget(env, rec);
          t.task_count = T;
          t.task_index = k;
        }
        own.shared.active = std::min(T, cand_count);
        // If a clone cannot be made, no task is started and the destructor releases the clones
        // made so far. A single task runs directly on the calling thread, without a spawn.
        if (T >= 2) st = make_clones(env, &own);
        if (!st) st = T >= 2 ? run_parallel(env, &own) : probe_task(env, &own.tasks[0]);
        fixed = own.shared.fixed;
        tightened = own.shared.tightened;
        sense_changes = own.shared.sense_changes;
        probes = own.shared.probes;
      }
    }
  }

  // The finish.
  if (!st && fixed > 0 && rec->cliques) st = clique_table_compact(rec->cliques, rec->glob_lb, rec->glob_ub, ticks);
  if (!st) {
    RootProbeFigures &f = rec->root_probe;
    ++f.runs;
    f.probes += probes;
    f.fixed += fixed;
    f.tightened += tightened;
    f.sense_changes += sense_changes;
    // Compaction can leave fewer cliques than there were at the start. Going from 120 to 90 books
    // 0 rather than -30, so the running totals never fall.
    f.cliques += std::max<int64_t>(0, (rec->cliques ? clique_table_count(rec->cliques) : 0) - cliques_before);
    f.implications += std::max<int64_t>(0, (impls ? impls->entry_count : 0) - impls_before);
    f.aggregations += std::max<int64_t>(0, prop_agg_count(aggs) - aggs_before);
    if (mode == 0 && !rec->no_log && kParamMipdisplay.get(env) != 0) {
      char line[128];
      if (fixed + tightened > 0) {
        std::snprintf(line, sizeof line, "Probing fixed %lld vars, tightened %lld bounds.\n",
                      static_cast<long long>(fixed), static_cast<long long>(tightened));
        msg_puts(env, env->chan_results, line);
      }
      if (sense_ok && sense_changes > 0) {
        std::snprintf(line, sizeof line, "Probing changed sense of %lld constraints.\n",
                      static_cast<long long>(sense_changes));
        msg_puts(env, env->chan_results, line);
      }
      if (display) timer_log_elapsed(env, env->chan_results, "Probing time = ", &own_watch, -1, nullptr);
    }
    // After an error the count stays at the 0 written on entry, even if some bounds were changed
    // before it.
    if (count) *count = fixed + tightened;
  }
  // Time and ticks are booked for failed runs as well, unlike the counts above.
  rec->root_probe.seconds += timer_elapsed_seconds(env, &own_watch);
  rec->root_probe.ticks += timer_elapsed_ticks(env, &own_watch);
  entry_profile_note(env, kProfileProbingEnds);
  if (resumed) timer_stop(env, watch);
  return st;
}
