// The heuristic runner's context reads (see heuristic_runner.h).
#include "mip/heur/heuristic_runner.h"

#include "mip/data/mip_data.h"
#include "mip/run/solve_record.h"

MipControl *heur_control(const HeurContext *ctx) { return ctx && ctx->mip ? ctx->mip->control : nullptr; }

const double *heur_work_lb(const HeurContext *ctx) {
  if (!ctx) return nullptr;
  if (ctx->work_lb) return ctx->work_lb;
  return ctx->solve ? ctx->solve->glob_lb : nullptr;
}

const double *heur_work_ub(const HeurContext *ctx) {
  if (!ctx) return nullptr;
  if (ctx->work_ub) return ctx->work_ub;
  return ctx->solve ? ctx->solve->glob_ub : nullptr;
}
