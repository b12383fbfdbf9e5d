// The start jobs that run heuristics of the search before the root LP: the
// shift search from the bounds (jobs 2 and 3), binary fix-and-propagate on
// pure binary feasibility problems (job 5), the restarting fixing dives in
// feasibility mode (job 6) and the zero-objective clone (job 12).
#include <cmath>

#include "mip/heur/binary_fix_propagate.h"
#include "mip/heur/fixing_dive.h"
#include "mip/heur/shift_search.h"
#include "mip/heur/start_jobs.h"
#include "mip/heur/zero_objective_clone.h"
#include "model/problem.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"

namespace {

// Jobs 2 and 3: the shift search from the upper or the lower bounds.
int shift_from(StartJob *job, int32_t mode) {
  int st = start_job_row_nogoods(job);
  int32_t found = 0;
  double objective = 1e75;
  if (!st) st = heur_shift_search_start(&job->ctx, mode, -1, &found, &objective);
  return start_job_reset(job, st);
}
int shift_from_upper(StartJob *job) { return shift_from(job, kShiftStartFromUpper); }
int shift_from_lower(StartJob *job) { return shift_from(job, kShiftStartFromLower); }

// Job 5: a pure feasibility problem over binaries without incumbent.
int binary_job(StartJob *job) {
  if (start_job_has_incumbent(job)) return 0;
  const LpData *d = job->ctx.mip_problem->data;
  if (!d->ctype) return 0;
  int32_t j = 0;
  while (j < d->ncols && d->ctype[j] == 'B' && std::fabs(d->obj[j]) <= 1e-10) ++j;
  tick_add(env_counter(job->ctx.env), 2 * static_cast<uint64_t>(j));
  if (j < d->ncols) return 0;
  int st = start_heur_prepare_job(job);
  if (st) return st;
  int32_t found = 0;
  double objective = 1e75;
  st = heur_binary_fix_propagate(&job->ctx, &found, &objective);
  return start_job_reset(job, st);
}

// Job 6: the fixing dives in feasibility mode, variants -1 up to the last
// pass, until one finds a solution, fails or meets an LP it could not
// solve to optimality. The random switch is read as stored.
int fixdive_job(StartJob *job) {
  if (start_job_has_incumbent(job)) return 0;
  int st = start_heur_prepare_job(job);
  if (st) return st;
  const LpData *d = job->ctx.mip_problem->data;
  const int32_t level = kParamStartHeuristicLevel.get(job->ctx.env);
  const int32_t n = d->ncols;
  int32_t discrete = 0;
  for (int32_t j = 0; j < n; ++j) discrete += d->ctype && d->ctype[j] != 'C' ? 1 : 0;
  tick_add(env_counter(job->ctx.env), static_cast<uint64_t>(n));
  const double continuous = n - discrete;
  if (level < 4 && continuous > 0.95 * n) return start_job_reset(job, 0);
  const int32_t last = level >= 4 || continuous <= 0.01 * n ? 2 : 1;
  st = start_job_row_nogoods(job);
  for (int32_t variant = -1; !st && variant <= last; ++variant) {
    FixDiveCall call{variant, 10, 10, 1, 0, level < 4 ? 1 : 0};
    int32_t found = 0, not_optimal = 0;
    double objective = 1e75;
    st = heur_fixdive(&job->ctx, &call, &found, &objective, &not_optimal);
    if (found || not_optimal) break;
  }
  return start_job_reset(job, st);
}

// Job 12: the zero-objective clone, for a problem with an objective that
// has no incumbent yet; no node-log line (no open nodes to count).
int zero_objective_job(StartJob *job) {
  if (start_job_has_incumbent(job)) return 0;
  const LpData *d = job->ctx.mip_problem->data;
  int32_t j = 0;
  while (j < d->ncols && std::fabs(d->obj[j]) <= 1e-10) ++j;
  tick_add(env_counter(job->ctx.env), 2 * static_cast<uint64_t>(j));
  if (j == d->ncols) return 0;
  int st = start_heur_prepare_job(job);
  if (st) return st;
  job->ctx.open_nodes = -1;
  job->ctx.thread = 0;
  int32_t found = 0;
  double objective = 1e75;
  st = heur_zero_objective_clone(&job->ctx, ZERO_OBJECTIVE_START, 1, &found, &objective);
  return start_job_reset(job, st);
}

const StartJobEntry kShiftUpper{2, "shift search from the upper bounds", true, shift_from_upper};
const StartJobEntry kShiftLower{3, "shift search from the lower bounds", true, shift_from_lower};
const StartJobEntry kBinary{5, "binary fix-and-propagate", false, binary_job};
const StartJobEntry kFixDive{6, "fixing dives, feasibility mode", false, fixdive_job};
const StartJobEntry kZeroObjective{12, "zero-objective clone", false, zero_objective_job};
const StartJobRegistration registration{&kShiftUpper, &kShiftLower, &kBinary, &kFixDive, &kZeroObjective};

}  // namespace
