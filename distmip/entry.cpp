#include "distmip/entry.h"

#include <cstring>

#include "distmip/remote_object.h"
#include "distmip/run.h"
#include "distmip/setup.h"
#include "distmip/vm_solvers.h"
#include "mip/data/mip_data.h"
#include "mip/run/solve_record.h"
#include "mip/search/mip_optimize.h"
#include "mip/search/polishing_start.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"

namespace {

// The recorded final status of a distributed run, kept with the problem's
// MIP solve record: it disappears with the record.
int recorded_create(Environment *, Problem *, MipSolveRecord *, void **data) {
  *data = mem_calloc(1, sizeof(int32_t));
  return *data ? 0 : ZRVERR_NO_MEMORY;
}
// Any solve that takes the record up again (a local optimization, a
// populate run, the next distributed run) starts without a recorded status.
int recorded_setup(Environment *, Problem *, MipSolveRecord *, void *data, const MipSolveRecord *) {
  if (data) *static_cast<int32_t *>(data) = 0;
  return 0;
}
void recorded_release(Environment *, MipSolveRecord *, void *data, TickCounter *) { mem_free(&data); }

const MipSolveComponentOps kRecordedStatus = {
    .name = "distributed status",
    .order = 900,
    .create = recorded_create,
    .setup = recorded_setup,
    .search_setup = nullptr,
    .release = recorded_release,
    .clone = nullptr,
    .counts = nullptr,
    .merge_own = nullptr,
    .merge = nullptr,
    .copy_back = nullptr,
};

struct RegisterRecordedStatus {
  RegisterRecordedStatus() { mip_solve_component_register(&kRecordedStatus); }
} register_recorded_status;

int32_t *recorded_slot(const Problem *lp) {
  if (!lp_is_valid(lp) || !lp->mip || !lp->mip->solve) return nullptr;
  return static_cast<int32_t *>(mip_solve_component_data(lp->mip->solve, &kRecordedStatus));
}

const volatile int *user_terminate_flag(Environment *env) {
  if (!env->param_general) return nullptr;
  int *f = nullptr;
  std::memcpy(&f, env->param_general + PARAM_GEN_TERMINATE_FLAG, sizeof f);
  return f;
}

// Statistics of the run on the problem's solve record.
void store_statistics(Environment *env, Problem *lp, const DistMipRun *run, Stopwatch *report, Stopwatch *tree,
                      int32_t duration) {
  MipSolveRecord *rec = lp->mip->solve;
  rec->record_bound = run->best_bound;
  rec->counters.nodes_done = (run->nodes_total > 0 ? run->nodes_total : 0) - rec->node_offset;
  rec->counters.lp_iterations = run->iterations - rec->iter_offset;
  rec->counters.nodes_open = run->nodes_left > 0 ? run->nodes_left : 0;
  if (kParamMipdisplay.get(env) < 2) return;
  const int32_t d = run->set.nsolvers > 1 ? run->set.nsolvers : 1;
  const int32_t saved = rec->thread_count;
  rec->thread_count = d;
  rec->wait_avg = run->wait_seconds / d;
  rec->sync_avg = run->idle_seconds / d;
  if (duration != 0 && duration != 2) mip_time_report(env, lp, report, tree, 1);
  rec->thread_count = saved;
}

}  // namespace

int distmip_recorded_status(const Problem *lp) {
  const int32_t *slot = recorded_slot(lp);
  return slot ? *slot : 0;
}

int distmip_optimize(Environment *env, Problem *lp) {
  int st = limit_push(env);
  if (st) return st;
  Stopwatch total{}, report{}, tree{};
  RemoteObjectLib *lib = nullptr;
  VmSolver *solvers = nullptr;
  int32_t nsolvers = 0;
  VmArray remotes{0, nullptr, nullptr};
  DistMipRun *run = nullptr;
  int local_terminate = 0;
  int32_t duration = 0;
  bool skipped = false;
  const auto *config = static_cast<const VmConfig *>(env->vmc);
  if (!config) st = ZRVERR_NULL_POINTER;
  if (!st) st = lp_flush_pending(env, lp);
  if (!st && !lp_is_mip(lp)) st = ZRVERR_NOT_MIP;
  if (!st) {
    const int32_t target = kParamOptimalitytarget.get(env);
    if (target == 2) st = ZRVERR_NOT_FOR_MIP;
    else if (target == 3) st = ZRVERR_BAD_ARGUMENT;
  }
  // A configuration without machines has no remote root for the run; a
  // machine without a remote transport cannot be served by this build,
  // which is known before any library is loaded.
  if (!st && config->count <= 0) st = ZRVERR_BAD_ARGUMENT;
  for (const VmMachine *m = config ? config->machines : nullptr; !st && m; m = m->next)
    if (m->transport == VM_TRANSPORT_LOCAL || m->transport == VM_TRANSPORT_NONE) st = ZRVERR_UNSUPPORTED;
  if (!st) {
    timer_start(env, &total);
    timer_start(env, &report);
    timer_init(&tree);
    st = remote_object_load(&lib);
  }
  if (!st) st = vm_open_solvers(env, config, lib, &solvers, &nsolvers);
  if (!st) st = vmarray_create(nsolvers, solvers, &remotes);
  if (!st) st = distmip_run_create(env, lp, &remotes, &run);
  if (!st) {
    const volatile int *flag = user_terminate_flag(env);
    run->terminate = flag ? flag : &local_terminate;
    run->config = config;
    run->stopwatch = &total;
    run->miqp = lp_is_qp(lp) || lp_has_qobj(lp) ? 1 : 0;
    if (const int recorded = distmip_recorded_status(lp)) {
      lp->solstat = recorded;
      skipped = true;
    } else {
      st = distmip_run_setup(run, &tree, &duration);
    }
  }
  // The statistics of this run; a skipped run keeps those of the run that
  // recorded the status, and a local solve wrote its own.
  if (!skipped && run && !run->local_solve && (st < 1000 && st > -1000) && lp_is_valid(lp) && lp->mip &&
      lp->mip->solve)
    store_statistics(env, lp, run, &report, &tree, duration);
  if (run) run->stopwatch = nullptr;
  distmip_run_free(&run);
  vmarray_free(&remotes);
  const int cst = vm_close_solvers(env, &solvers, nsolvers);
  if (!st) st = cst;
  remote_object_unload(&lib);
  if (st != 0 && lp_is_valid(lp)) {
    st = presolve_mip_status_from_error(lp, st, env_counter(env));
  } else if (st == 0 && lp_is_valid(lp) && lp->solstat == ZRV_MIP_INF_OR_UNBD) {
    presolve_mip_status_from_error(lp, ZRVERR_PRESOLVE_INF_OR_UNBD, env_counter(env));
  }
  if (int32_t *slot = recorded_slot(lp); slot && mip_stat_is_final(lp->solstat)) *slot = lp->solstat;
  limit_pop(env);
  return st;
}
