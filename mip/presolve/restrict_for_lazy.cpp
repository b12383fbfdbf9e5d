// Dual and non-linear reductions off before a MIP presolve when constraints
// outside the problem's rows exist.
#include "mip/presolve/restrict_for_lazy.h"

#include "model/extrarows.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

// Looks for a lazy callback, a cut callback or lazy rows, any one of which is enough, then writes
// the overrides into params and logs last, judging by the passed reduce and prelinear without
// reading the parameters back.
void mippre_restrict_for_lazy(Environment *env, ParamRunScope *params, Problem *lp, int32_t reduce,
                              int32_t prelinear) {
  void **w = env_mip_callback_words(env);
  if (!w[CB_MIP_LAZY] && !w[CB_MIP_CUT] && lazy_count(lp) <= 0) return;
  const bool dual = reduce == 2 || reduce == 3;
  if (dual) params->set(kParamReduce, reduce == 2 ? 0 : 1);
  params->set(kParamPrelinear, 0);
  // With reduce 1 and prelinear 0, the set above has still run, but no reduction was switched, so
  // nothing is logged.
  if (!dual && prelinear == 0) return;
  msg_printf(env->chan_log, "Lazy constraint(s) or lazy constraint callback is present.\n");
  if (dual) msg_printf(env->chan_log, "    Disabling dual reductions (ZRV_PARAM_REDUCE) in presolve.\n");
  if (prelinear != 0)
    msg_printf(env->chan_log, "    Disabling non-linear reductions (ZRV_PARAM_PRELINEAR) in presolve.\n");
}
