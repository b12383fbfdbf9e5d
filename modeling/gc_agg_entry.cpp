// The aggregator's entries: the exported elimination of a column range, the
// same run for internal callers, and presolve's removal of quadratic
// equalities and of the epigraph form on its private copy.
#include <climits>

#include "model/cache.h"
#include "model/edit.h"
#include "modeling/gc_aggregate.h"
#include "modeling/gc_aux_rules.h"
#include "runtime/checks.h"
#include "runtime/env.h"
#include "runtime/status_codes.h"

namespace {

// Graph, passes and rewrite on a fresh workspace, freed on every path.
int run_on(Environment *env, Problem *lp, int32_t first_col, int32_t end_col, const char *row_excluded,
           int epigraph) {
  GcAggWorkspace ws{};
  int st = gcagg_graph_build(&ws, env, lp);
  if (st == 0 && row_excluded)
    for (int32_t i = 0; i < ws.m; ++i)
      if (row_excluded[i]) ws.cons[1 + i].flag = GCAGG_EXCLUDED;
  if (st == 0 && epigraph) {
    // min t with q(x) + a'x - t <= 0: t goes through the one quadratic
    // constraint, which moves into the objective.
    int32_t i = -1, t = -1;
    for (int32_t c = 1; c < ws.ncons && i < 0; ++c)
      if (ws.cons[c].nquad > 0) i = c;
    if (ws.cons[0].nlin == 1) t = ws.cons[0].lin->col;
    double a_t = 0;
    if (i >= 0 && t >= 0)
      for (const GcAggLinTerm *term = ws.cons[i].lin; term; term = term->next)
        if (term->col == t) a_t = term->coef;
    if (a_t == 0) {
      st = ZRVERR_UNSUPPORTED;
    } else {
      ws.cols[t].status = GCAGG_FREE;
      st = gcagg_eliminate(&ws, env, i, t, lp, nullptr, a_t);
    }
  }
  if (st == 0) st = gcagg_eliminate_passes(&ws, env, lp, first_col, end_col);
  if (st == 0) st = gcagg_rewrite(&ws, env, lp);
  gcagg_workspace_free(&ws);
  return st;
}

}  // namespace

int gcagg_run(Environment *env, Problem *lp, int32_t first_col, int32_t end_col, const char *row_excluded) {
  int st = cache_flush(env, lp, 1);
  if (st) return st;
  if (end_col > lp->data->ncols) end_col = lp->data->ncols;
  if ((st = lp_unscaleprob(env, lp))) return st;
  return run_on(env, lp, first_col, end_col, row_excluded, 0);
}

int gcagg_aggregate_vars(Environment *env, Problem *lp, int32_t first_col, int32_t end_col,
                         const char *row_excluded) {
  if (!env_has_magic(env)) return ZRVERR_NO_ENVIRONMENT;
  int st = env_check(env, lp);
  if (st) return err_report_env(env, st);
  if (first_col < 0) {
    // Reading column record -1 is refused with the range message.
    util_check_begin_end(env, "ZRVEaggregatevars", first_col, 0, 0, 1);
    return err_report_env(env, ZRVERR_INDEX_RANGE);
  }
  st = gcagg_run(env, lp, first_col, end_col, row_excluded);
  // A quadratic product that cannot be expanded is not an answer the
  // caller can act on: it is what is not built.
  if (st == GCAGG_CANNOT_SUBSTITUTE) st = ZRVERR_UNSUPPORTED;
  return st ? err_report_env(env, st) : 0;
}

int gcagg_presolve_needed(Environment *env, Problem *lp) {
  if (lp->copy_kind & LP_COPY_AGGREGATED) return 0;
  if (!lp_is_qp(lp) && !lp_is_qcp(lp)) return 0;
  return lp_has_qc_equality(lp, lp_ticks(env)) ? 1 : 0;
}

int gcagg_presolve(Environment *env, Problem *lp, int epigraph) {
  gc_aux_rules_free(lp, env_counter(env));
  int st = lp_unscaleprob(env, lp);
  if (st) return st;
  const int32_t n = lp->data->ncols;
  st = run_on(env, lp, n, n, nullptr, epigraph);
  if (st == 0) lp->copy_kind |= LP_COPY_AGGREGATED;
  return st;
}
