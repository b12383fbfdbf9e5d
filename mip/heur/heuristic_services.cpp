// The shared services of the heuristics.
#include "mip/heur/heuristic_services.h"

int heur_search_done_status(const HeurContext *ctx, int64_t solution_limit) {
  if (!ctx || !ctx->search || !ctx->search->search_done_status || !ctx->solve) return 0;
  return ctx->search->search_done_status(ctx->env, ctx->mip_problem, ctx->solve, solution_limit);
}
