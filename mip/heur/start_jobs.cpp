// The start-heuristic job table, its dispatcher and the preparation every
// job needs (see start_jobs.h).
#include "mip/heur/start_jobs.h"

#include <atomic>

#include "mip/ext/mipquad.h"
#include "mip/data/column_class_fill.h"
#include "mip/data/column_classes.h"
#include "mip/data/mip_data.h"
#include "mip/data/working_copies.h"
#include "mip/incumbent/incumbent.h"
#include "mip/prop/clause_rows.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "mip/run/working_lp_bounds.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"

namespace {

// Written while the library loads (registrations) or by tests between
// runs; read by every dispatch.
std::atomic<const StartJobEntry *> job_table[kStartJobCount];

// Without a solve record or an incumbent store the answer is 1e75, so a first solution with any
// lower objective counts as an improvement in start_heur_run_job.
double incumbent_objective(const MipSolveRecord *solve) {
  return solve && solve->incumbent ? incumbent_get_objective(solve->incumbent) : 1e75;
}

}  // namespace

// The table keeps the pointer and copies nothing, so an entry must live as long as it can be
// dispatched. The first entry for an id wins: a second one is refused with ZRVERR_BAD_ARGUMENT and
// the slot stays as it was.
int start_job_register(const StartJobEntry *entry) {
  if (!entry || !entry->name || !entry->run || entry->id < 0 || entry->id >= kStartJobCount)
    return ZRVERR_BAD_ARGUMENT;
  // The exchange needs a variable for the expected null, because on failure it writes the slot's
  // present entry there.
  const StartJobEntry *none = nullptr;
  return job_table[entry->id].compare_exchange_strong(none, entry) ? 0 : ZRVERR_BAD_ARGUMENT;
}

const StartJobEntry *start_job_entry(int32_t id) {
  return id >= 0 && id < kStartJobCount ? job_table[id].load(std::memory_order_acquire) : nullptr;
}

// Returns the entry that was in the slot, so a caller can put it back later. A null entry empties
// the slot, and start_heur_run_job then answers 0 for that id without running anything.
const StartJobEntry *start_job_replace(int32_t id, const StartJobEntry *entry) {
  if (id < 0 || id >= kStartJobCount) return nullptr;
  return job_table[id].exchange(entry);
}

int heur_reset_node_bounds(Environment *env, Problem *lp, Problem *node_lp, MipSolveRecord *solve) {
  if (!lp || !lp->data || !node_lp) return ZRVERR_NULL_POINTER;
  // The fixed indicator binaries would tighten the working bounds first;
  // the preparation refuses problems with indicators in this build.
  if (lp_has_indicators(lp)) return ZRVERR_UNSUPPORTED;
  // The global bounds are used only when both arrays exist; otherwise both sides come from the LP
  // itself, never one from each.
  if (solve && solve->glob_lb && solve->glob_ub)
    return mipdata_set_lp_bounds(env, node_lp, lp->data->nrows, solve->glob_lb, solve->glob_ub, nullptr);
  return mipdata_set_lp_bounds(env, node_lp, 0, lp->data->lb, lp->data->ub, nullptr);
}

// Each part is made only when it is missing, so every job may call this again. The MIP data must
// come first, since the control record and the column classes hang from it. A node problem that
// already exists keeps its current bounds here; putting them back is left to start_job_reset.
int start_heur_prepare(Environment *env, Problem *lp, MipSolveRecord *solve) {
  if (!env || !lp || !lp->data) return ZRVERR_NULL_POINTER;
  if (lp_has_indicators(lp)) return ZRVERR_UNSUPPORTED;
  if (!lp->mip) {
    if (int st = mipdata_create(env, lp)) return st;
    if (!lp->mip) return ZRVERR_NO_MEMORY;
    lp->mip->solve = solve;
  }
  if (!lp->node) {
    if (int st = mipquad_create_node_problem(env, lp)) return st;
    if (int st = heur_reset_node_bounds(env, lp, lp->node, solve ? solve : lp->mip->solve)) return st;
  }
  if (!lp->mip->control)
    if (int st = mip_control_create(env, lp)) return st;
  if (!lp->mip->col_classes) {
    if (int st = mipdata_colclass_create(lp)) return st;
    if (int st = mip_colclass_fill(env, lp, lp->mip->col_classes)) return st;
  }
  return 0;
}

int start_heur_prepare_job(StartJob *job) {
  HeurContext *c = &job->ctx;
  Problem *lp = c->mip_problem;
  if (int st = start_heur_prepare(c->env, lp, c->solve)) return st;
  // These pointers are read only after the preparation, which may just have created the node
  // problem and the MIP data.
  c->lp = lp->node;
  c->mip = lp->mip;
  mipdata_lpctx_init(&job->lp_ctx, lp, lp, c->solve, c->env, lp->node, lp->mip, lp->data->ctype,
                     lp->data->sos && lp->data->sos->count > 0 ? lp->data->sos : nullptr, 0, 0);
  c->buffer = &job->lp_ctx;
  return 0;
}

// The bounds are put back even when the job failed, and the job's own error takes precedence over
// one from the reset.
int start_job_reset(const StartJob *job, int status) {
  const HeurContext *c = &job->ctx;
  // No node LP in the context means the job was never prepared, so there is nothing to restore.
  if (!c->lp) return status;
  const int st = heur_reset_node_bounds(c->env, c->mip_problem, c->lp, c->solve);
  return status ? status : st;
}

int start_job_row_nogoods(StartJob *job) {
  MipSolveRecord *solve = job->ctx.solve;
  // A filled slot ends the call, so jobs sharing a solve record don't build the nogoods twice.
  if (mipdata_slot_view<double>(solve, MIP_SLOT_NOGOOD_DATA)) return 0;
  return prop_build_row_nogoods(job->ctx.env, job->ctx.mip_problem, solve, job->ctx.mip ? job->ctx.mip->control : nullptr);
}

bool start_job_has_incumbent(const StartJob *job) {
  return job->ctx.solve && job->ctx.solve->incumbent && incumbent_exists(job->ctx.solve->incumbent);
}

int start_heur_run_job(Environment *env, const HeurSearchOps *search, Problem *lp, MipSolveRecord *solve,
                       int32_t id, double *value, const Stopwatch *watch, int32_t *out_flag, int32_t thread) {
  int32_t flag = 0;
  double job_value = value ? *value : 0.0;
  if (out_flag) *out_flag = 0;
  if (!env || !lp || !lp->data || !solve) return ZRVERR_NULL_POINTER;
  const StartJobEntry *entry = start_job_entry(id);
  if (!entry) return 0;

  const bool display = kParamMipdisplay.get(env) > 1;
  const double before = display ? incumbent_objective(solve) : 1e75;

  StartJob job{};
  heur_context_init(&job.ctx, search, env, solve, lp, nullptr, lp->mip, nullptr, nullptr);
  job.ctx.thread = thread;
  job.id = id;
  job.value = &job_value;
  job.out_flag = &flag;
  job.watch = watch;
  // A job registered as not prepared calls start_heur_prepare_job itself, after its cheap checks:
  // job 5 returns before any setup when an incumbent exists.
  int st = entry->prepared ? start_heur_prepare_job(&job) : 0;
  if (!st) st = entry->run(&job);
  // This comes before the status check so that a failed job releases its buffer too.
  if (job.lp_ctx.buffer) mipdata_lpctx_free_buffer(&job.lp_ctx);
  if (value) *value = job_value;
  if (out_flag) *out_flag = flag;
  if (st) return st;

  if (display) {
    const double after = incumbent_objective(solve);
    // Only a strict improvement is reported: going from 1e75 to 42 prints a line, staying at 42
    // prints none.
    if (after < before && search && search->found_line)
      search->found_line(env, solve, watch, lp->data->objsense < 0 ? -1 : 1, after);
  }
  return 0;
}
