// Settings of the sub-MIPs the optimizer runs on child environments.
#include "mip/run/submip_params.h"

#include <cstdint>
#include <cstring>

#include "runtime/core.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {

// Hidden MIP parameters the sub-MIP settings write, by number.
constexpr int kRestartCheckpoint = 2116;  // -1: no checkpoint of a short search
constexpr int kSubmipCutPasses = 2177;    // 0: a sub-MIP runs no cut passes
constexpr int kBigmTest = 2179;
constexpr int kCloneSeedMode = 2178;
constexpr int kNodeHeuristic32 = 2077;    // the node heuristic of method id 32
constexpr int kEffortMultiplier = 2144;   // scales the constant share of every heuristic's budget
constexpr int kParam2145 = 2145;
constexpr int kDisaggregation = 2180;
constexpr int kParam2136 = 2136;          // 1 chosen by the caller survives
constexpr int kParam2146 = 2146;
constexpr int kParam2156 = 2156;
constexpr int kParam2148 = 2148;
constexpr int kRandomSwitch = 2149;       // set only while at its default
constexpr int kParam2155 = 2155;
constexpr int kParam2182 = 2182;          // kept while its bit of value 8 is set

int32_t int_of(Environment *env, int num) {
  int32_t v = 0;
  param_get_int(env, num, &v);
  return v;
}

}  // namespace

void heur_submip_base_params(Environment *child) {
  if (!child) return;
  // Every value below lies inside its parameter's range: the setters'
  // statuses need no look.
  tick_suspend(child);
  int64_t nodes = 0;
  param_get_long(child, kParamNodelim.number, &nodes);
  if (nodes <= 2000) param_set_long(child, kRestartCheckpoint, -1);
  if (int_of(child, kSubmipCutPasses) == 0) param_set_long(child, kParamCutpass.number, -1);
  param_set_int(child, kParamMcfcuts.number, -1);
  param_set_int(child, kBigmTest, 0);
  param_set_int(child, kCloneSeedMode, 0);
  param_set_dbl(child, kParamCutsfactor.number, 4.0);
  param_set_int(child, kNodeHeuristic32, 0);
  param_set_dbl(child, kEffortMultiplier, 0.25);
  param_set_int(child, kParam2145, 0);
  param_set_int(child, kDisaggregation, 0);
  param_set_int(child, kParamSymmetry.number, 0);
  if (int_of(child, kParam2136) != 1) param_set_int(child, kParam2136, -1);
  param_set_int(child, kParam2146, -1);
  param_set_int(child, kParam2156, -1);
  param_set_int(child, kParam2148, 0);
  param_set_int_if_default(child, kRandomSwitch, nullptr, 2, nullptr);
  param_set_str(child, kParamIntsolfileprefix.number, "");
  param_set_int(child, kParam2155, 0);
  if ((int_of(child, kParam2182) & 8) == 0) param_set_int(child, kParam2182, 0);
  tick_restore(child);
}

void submip_no_solution_pool(Environment *child) {
  if (!child) return;
  const int32_t none = -1;
  std::memcpy(child->param_mip + kParamSolnpoolcapacity.position, &none, sizeof none);
  if (child->param_read[PARAM_BLOCK_MIP] != child->param_mip)
    std::memcpy(child->param_read[PARAM_BLOCK_MIP] + kParamSolnpoolcapacity.position, &none, sizeof none);
}
