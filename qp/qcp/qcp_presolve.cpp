// The quadratic constraints' part of the presolve set-up: the items of the
// problem gathered, classified and tested for convexity before the working
// problem is sized.
#include "barrier/cones/cone_internal.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_modules.h"
#include "presolve/driver/higher_layer_services.h"
#include "qp/qcp/qcp_cone_problem.h"
#include "qp/qcp/qcp_set.h"
#include "runtime/errors.h"

namespace {

int screen(Environment *env, Problem *lp, PresolveData *pd) {
  const QuadConstrData *qd = lp_qc_data(lp);
  const int32_t count = qd ? qd->count : 0;
  const int has_obj = lp_has_qobj(lp) != 0;
  if (count <= 0 && !has_obj) return 0;
  const LpData *d = lp->data;
  const int32_t cols = d->ncols_total > d->ncols ? d->ncols_total : d->ncols;
  const int primal = (pd->reduce & 1) != 0;
  QcPresolveSet *set = nullptr;
  int st = qcp_presolve_collect(env, lp, has_obj, count, cols, &set, primal, nullptr, nullptr, pd);
  if (!st) {
    const int repair = d->ctype && primal && pd->qp_make_psd == 1;
    int obj_left = 0;
    st = qcp_presolve_classify(env, lp, nullptr, nullptr, repair, set, pd, &obj_left);
  }
  // The barrier's presolve of a continuous problem: the reduced problem in
  // cone form. Anything else is not presolved.
  if (!st) {
    // A problem in cone form already goes to the conic barrier as it is,
    // which keeps its duals.
    const int form = socp_problem_in_cone_form(lp);
    if (form < 0) {
      st = ZRVERR_NO_MEMORY;
    } else if (pd->method == -1 && pd->mode == 0 && !lp_is_mip(lp) && form == 0) {
      Problem *red = nullptr;
      void *map = nullptr;
      st = qcp_cone_problem_build(env, lp, set, pd->p1100, primal, 1, &red, &map);
      if (st == ZRVERR_PRESOLVE_INFEASIBLE) pd->qcp_duals_off = 1;
      if (!st) {
        pd->reduced = red;
        mem_free(&pd->cone_data);
        pd->cone_data = map;
        red->origin = lp->origin;
        red->opt_tol_cap = lp->opt_tol_cap;
      }
    } else {
      st = ZRVERR_UNSUPPORTED;
    }
  }
  qcp_presolve_set_free(&set);
  return st;
}

int uncrush(Environment *env, Problem *lp) {
  PresolveData *pd = lp->presolve;
  if (!pd) return ZRVERR_UNSUPPORTED;
  // The older way back maps the primal values only.
  const int duals = !oldstyle_uncrush() && pd->qcp_duals != 0 && !pd->qcp_duals_off;
  return qcp_cone_problem_uncrush(env, lp, pd->reduced, pd->cone_data, duals);
}

const PresolveQcpOps kQcpOps = {.screen = screen};

const PresolveModule kQcpModule = {
    .name = "quadratic constraints",
    .priority = 0,
    .stages = 0,
    .reduce = nullptr,
    .unpresolve = nullptr,
    .copy_sos_order = nullptr,
    .presolve_mip = nullptr,
    .solve_mip = nullptr,
    .has_mip_search = nullptr,
    .restrict_for_lazy = nullptr,
    .column_groups = nullptr,
    .implied_aggregation = nullptr,
    .indicators = nullptr,
    .linearized_copy = nullptr,
    .quadratic = nullptr,
    .quadratic_constraints = &kQcpOps,
};

struct RegisterQcpPresolve {
  RegisterQcpPresolve() {
    presolve_module_register(&kQcpModule);
    socp_uncrush_hook = uncrush;
  }
} register_qcp_presolve;

}  // namespace
