// Settings of the sub-MIPs the optimizer runs on child environments.
#include "mip/run/submip_params.h"

#include <cstdint>
#include <cstring>

#include "runtime/core.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

void heur_submip_base_params(Environment *child, ParamRunScope *scope) {
  if (!child || !scope) return;
  // Every value below lies inside its parameter's range: the scope's
  // statuses need no look.
  tick_suspend(child);
  submip_short_search_checkpoint(child, scope);
  if (kParamSubmipCutPasses.get(child) == 0) scope->set(kParamCutpass, int64_t{-1});
  scope->set(kParamMcfcuts, -1);
  scope->set(kParamBigmTest, 0);
  scope->set(kParamCloneSeedMode, 0);
  scope->set(kParamCutsfactor, 4.0);
  scope->set(kParamHeuristicMethod32, 0);
  // Heuristics inside a sub-MIP get a quarter of the constant share of
  // their budget.
  scope->set(kParamEffortMultiplier, 0.25);
  scope->set(kParamVectorGrouping, 0);
  scope->set(kParamDisaggregation, 0);
  scope->set(kParamSymmetry, 0);
  // A caller's 1 survives.
  if (kParamSubmipMode.get(child) != 1) scope->set(kParamSubmipMode, -1);
  scope->set(kParamLatticePresolve, -1);
  scope->set(kParamSymmetricProbing, -1);
  scope->set(kParamRootStartHeuristic, 0);
  // Set only while at its default: a caller's choice stays.
  if (kParamStartHeuristicLevel.get(child) == kParamStartHeuristicLevel.def) scope->set(kParamStartHeuristicLevel, 2);
  // No heuristic threads beside a sub-MIP's root: the workers it would take
  // belong to the search around it, whose tasks come and go.
  if (kParamStartThreadMode.get(child) == kParamStartThreadMode.def) scope->set(kParamStartThreadMode, 3);
  scope->set(kParamIntsolfileprefix, "");
  scope->set(kParamHeuristicMethod33, 0);
  // Kept while its bit of value 8 is set.
  if ((kParamHeuristicMethod34.get(child) & 8) == 0) scope->set(kParamHeuristicMethod34, 0);
  tick_restore(child);
}

int submip_short_search_checkpoint(Environment *env, ParamRunScope *scope) {
  constexpr int64_t kShortSearchNodes = 2000;
  if (kParamNodelim.get(env) > kShortSearchNodes) return 0;
  return scope->set(kParamRestartCheckpoint, int64_t{-1});
}

void submip_no_solution_pool(Environment *child) {
  if (!child) return;
  const int32_t none = -1;
  std::memcpy(child->param_mip + kParamSolnpoolcapacity.position, &none, sizeof none);
  if (child->param_read[PARAM_BLOCK_MIP] != child->param_mip)
    std::memcpy(child->param_read[PARAM_BLOCK_MIP] + kParamSolnpoolcapacity.position, &none, sizeof none);
}

int submip_scope_no_solution_pool(Environment *env, ParamRunScope *scope) {
  if (!env || !scope) return 0;
  // A value of the scope's own: later changes of the user's value are not
  // copied over the -1.
  if (int st = scope->set(kParamSolnpoolcapacity, 0)) return st;
  unsigned char *read = env->param_read[PARAM_BLOCK_MIP];
  if (read == env->param_mip) return 0;  // no scope copy: leave the user's block alone
  const int32_t none = -1;
  std::memcpy(read + kParamSolnpoolcapacity.position, &none, sizeof none);
  return 0;
}
