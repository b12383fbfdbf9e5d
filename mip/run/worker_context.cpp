// The worker context: filled once from the worker's records.
#include "mip/run/worker_context.h"

#include "model/problem.h"

void mip_worker_init(MipWorker *w, Environment *search_env, Environment *env, Problem *user_lp, Problem *mip_problem,
                     MipSolveRecord *solve, Problem *node_lp, MipData *mip, MipControl *control, int32_t thread,
                     int32_t index, int32_t slot_count) {
  if (!w) return;
  *w = MipWorker{};
  w->env = env ? env : search_env;
  w->search_env = search_env ? search_env : env;
  w->user_lp = user_lp;
  w->mip_problem = mip_problem;
  w->solve = solve;
  w->lp = node_lp;
  w->mip = mip;
  w->control = control;
  char *ctype = mip_problem && mip_problem->data ? mip_problem->data->ctype : nullptr;
  w->ctype = ctype;
  w->thread = thread;
  w->index = index;
  w->slot_count = slot_count > 0 ? slot_count : 1;
  // The callbacks see the user's problem, or the MIP problem when the user
  // solves that one.
  mipdata_lpctx_init(&w->lp_ctx, user_lp ? user_lp : mip_problem, mip_problem, solve, w->env, node_lp, mip, ctype,
                     nullptr, thread, 0);
}

void mip_worker_release(MipWorker *w) {
  if (w) mipdata_lpctx_free_buffer(&w->lp_ctx);
}
