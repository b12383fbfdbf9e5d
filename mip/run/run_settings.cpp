/*
 * Fills a MipSettings from the parameter values env's readers see and lets callers fetch the two
 * optimality gaps from it. The record is a snapshot: a parameter changed later reaches it only
 * through another mip_settings_read, while the gap getters called without a record ask env each
 * time.
 */
#include "mip/run/run_settings.h"

#include "runtime/mt/team.h"
#include "runtime/params.h"

void mip_settings_read(Environment *env, MipSettings *s) {
  s->prune_with_incumbent = kParamPruneWithIncumbent.get(env);
  s->pool_gap_search = kParamPoolGapSearch.get(env);
  s->ignore_gap = kParamIgnoreGap.get(env);
  s->rel_gap = kParamEpgap.get(env);
  s->abs_gap = kParamEpagap.get(env);
  s->polish_after_rel_gap = kParamPolishafterepgap.get(env);
  s->polish_after_abs_gap = kParamPolishafterepagap.get(env);
  s->pool_rel_gap = kParamSolnpoolgap.get(env);
  s->pool_abs_gap = kParamSolnpoolagap.get(env);
  s->populate_limit = kParamPopulatelim.get(env);
  s->polish_after_solutions = kParamPolishafterintsol.get(env);
  s->polish_after_nodes = kParamPolishafternode.get(env);
  s->polish_after_time = kParamPolishaftertime.get(env);
  s->polish_after_dettime = kParamPolishafterdettime.get(env);
  // Set first because without env nothing else fills it; the run then counts one thread.
  s->parallel_mode = 0;
  s->threads = env ? team_thread_count(env, TEAM_KIND_MIP, &s->parallel_mode) : 1;
}

double mip_settings_rel_gap(Environment *env, const MipSettings *s) { return s ? s->rel_gap : kParamEpgap.get(env); }

double mip_settings_abs_gap(Environment *env, const MipSettings *s) { return s ? s->abs_gap : kParamEpagap.get(env); }
