// The private copy presolve works on when a problem holds general
// constraints (linearised on the copy) or quadratic equalities or the
// epigraph form of a MIP (aggregated on the copy), and the rules that carry
// points between the problem's columns and the copy's. Registered in the presolve
// module table when the library starts (presolve includes no header of
// this layer).
#include "mip/search/mip_optimize.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "modeling/gc_aggregate.h"
#include "modeling/gc_aux_rules.h"
#include "modeling/gc_linearize.h"
#include "presolve/driver/presolve_modules.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

static_assert(PRESOLVE_COPY_MARK_FILLED == GC_AUX_FILLED, "presolve gathers the columns the rules mark");

namespace {

// The copy holds quadratic equalities, or is a MIP whose objective is one
// free column bounded by its only quadratic constraint: the aggregator
// removes the equalities (and moves that constraint into the objective).
int aggregation_case(Environment *env, Problem *copy, int *epigraph) {
  *epigraph = lp_is_mip(copy) && lp_is_qc_epigraph(copy, lp_ticks(env)) ? 1 : 0;
  return *epigraph || gcagg_presolve_needed(env, copy);
}

int make_copy(Environment *env, Problem *lp, int32_t mode, Problem **copy) {
  int st = 0;
  *copy = gc_clone_for_write(env, lp, &st);
  if (st) return st;
  if (!*copy) return ZRVERR_NO_MEMORY;
  int epigraph = 0;
  if (aggregation_case(env, *copy, &epigraph)) {
    // A problem that also holds general constraints is not taken this way:
    // the linearisation would drop the aggregation's rules.
    if (lp_has_general_constraints(*copy)) return ZRVERR_UNSUPPORTED;
    if ((st = gcagg_presolve(env, *copy, epigraph))) return st;
    return lp_flush_pending(env, *copy);
  }
  {
    // Presolve without reductions (mode 2) keeps the constraints as they
    // are: the linearisation does not presolve them either.
    ParamRunScope scope(env);
    if (mode == 2 && (st = scope.set(kParamPreind, 0)) != 0) return st;
    st = gc_linearize_all(env, *copy, nullptr, 0);
  }
  if (st) return st;
  st = mip_warn_bound_infeasibility(env, *copy, kParamEpint.get(env));
  if (st == ZRVERR_CONTRADICTORY_BOUNDS) {
    (*copy)->solstat = ZRV_MIP_INFEASIBLE;
    return ZRVERR_PRESOLVE_INFEASIBLE;
  }
  if (st) return st;
  return lp_flush_pending(env, *copy);
}

void free_copy(Environment *env, Problem *orig, Problem **copy) {
  if (*copy && *copy != orig) lp_free(env, copy);
  *copy = nullptr;
}

int take_rules(Problem *copy, void **rules) {
  GcAuxRuleList *list = nullptr;
  const int st = gc_aux_rules_take(copy, &list);
  *rules = list;
  return st;
}

int fill(Environment *env, const void *rules, double *x, int32_t *marks) {
  return gc_aux_list_apply(env, static_cast<const GcAuxRuleList *>(rules), x, marks);
}

int adjust(Environment *env, const void *rules, double *x) {
  return gc_aux_list_adjust(env, static_cast<const GcAuxRuleList *>(rules), x);
}

void release(void **rules, TickCounter *ticks) {
  auto *list = static_cast<GcAuxRuleList *>(*rules);
  gc_aux_list_free(&list, ticks);
  *rules = nullptr;
}

const PresolveCopyOps kCopyOps = {
    .make = make_copy,
    .free_copy = free_copy,
    .take_rules = take_rules,
    .fill = fill,
    .adjust = adjust,
    .release = release,
};

const PresolveModule kLinearizedCopy = {
    .name = "general constraints",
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
    .linearized_copy = &kCopyOps,
};

struct RegisterLinearizedCopy {
  RegisterLinearizedCopy() { presolve_module_register(&kLinearizedCopy); }
} register_linearized_copy;

}  // namespace
