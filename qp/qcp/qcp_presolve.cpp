// The quadratic constraints' part of the presolve set-up: the items of the
// problem gathered, classified and tested for convexity before the working
// problem is sized.
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_modules.h"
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
  qcp_presolve_set_free(&set);
  return st;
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
  RegisterQcpPresolve() { presolve_module_register(&kQcpModule); }
} register_qcp_presolve;

}  // namespace
