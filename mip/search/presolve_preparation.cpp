// The preparation of a presolved MIP: its start.
#include "mip/search/presolve_preparation.h"

#include "mip/presolve/mip_presolve.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"

int presolve_mip_prepare(Environment *env, Problem *lp, int32_t repeat_mode, int32_t probing,
                         Stopwatch *probe_timer, Stopwatch *control_timer, double fraction, double fraction_step) {
  (void)repeat_mode;
  (void)probing;
  (void)probe_timer;
  (void)control_timer;
  (void)fraction;
  (void)fraction_step;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp->presolve) {
    if (int st = mip_presolve(env, lp, 1)) return st;
  }
  // The passes over the reduced problem's MIP data come with the
  // preparation's own work; the search takes the reduced problem as it is.
  return 0;
}
