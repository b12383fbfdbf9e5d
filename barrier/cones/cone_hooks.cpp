// The barrier's calls into the cone code (see cone_hooks.h): each goes
// through the installed entry, or answers for a problem without cones.
#include "barrier/cones/cone_hooks.h"

#include "barrier/interior/barrier_records.h"
#include "model/problem.h"

// Lets the barrier call cone code through a table of function pointers, with a fallback in each
// wrapper for an empty entry. The table starts out null, and InstallConeHooks fills part of it
// during start-up. Its initializer must stay constant, since one run later could erase the
// installed entries.
BarrierConeHooks barrier_cone_hooks = {};

int cone_union_patterns(Environment *env, BarrierLp *lp, const int32_t *flags, int32_t *lengths, int32_t **patterns) {
  const BarrierConeHooks &h = barrier_cone_hooks;
  return h.union_patterns ? h.union_patterns(env, lp, flags, lengths, patterns) : ZRVERR_UNSUPPORTED;
}

void cone_free_union_patterns(Environment *env, BarrierLp *lp, int32_t **patterns) {
  if (barrier_cone_hooks.free_union_patterns) barrier_cone_hooks.free_union_patterns(env, lp, patterns);
}

// InstallConeHooks does not set this entry; while it is null the caller gets an error and the
// outputs stay unwritten.
int cone_order_graph(Environment *env, const ExplicitPatternSource *source, double *sum, int32_t *degrees,
                     int32_t **lists) {
  const BarrierConeHooks &h = barrier_cone_hooks;
  return h.order_graph ? h.order_graph(env, source, sum, degrees, lists) : ZRVERR_UNSUPPORTED;
}

// With no entry, list, marks and len keep their values, so the caller must have initialized them.
void cone_explicit_column_pattern(const ExplicitPatternSource *source, int32_t i, int32_t *list, int32_t *marks,
                                  int32_t *len, TickCounter *tc) {
  const auto pattern = barrier_cone_hooks.explicit_column_pattern;
  if (pattern) pattern(source, i, list, marks, len, tc);
}

// Order 0 stands for having no explicit matrix code installed.
int32_t cone_explicit_order(const SocpExplicitMatrix *matrix) {
  return barrier_cone_hooks.explicit_order ? barrier_cone_hooks.explicit_order(matrix) : 0;
}

CholeskyFactor *cone_explicit_factor(SocpExplicitMatrix *matrix) {
  return barrier_cone_hooks.explicit_factor ? barrier_cone_hooks.explicit_factor(matrix) : nullptr;
}

// With no entry x is left untouched, not zeroed.
void cone_normal_column(BarrierWork *work, int32_t c, double *x, TickCounter *ticks) {
  if (barrier_cone_hooks.normal_column) barrier_cone_hooks.normal_column(work, c, x, ticks);
}

void cone_explicit_column(FactorContext *ctx, int32_t c, double *x, TickCounter *ticks) {
  if (barrier_cone_hooks.explicit_column) barrier_cone_hooks.explicit_column(ctx, c, x, ticks);
}

// Without cone code a problem with quadratic constraints is refused rather than solved with its
// cones dropped; one without them needs no set-up and gets 0.
int cone_setup(Problem *lp, BarrierLp *blp, TickCounter *ticks) {
  if (barrier_cone_hooks.setup) return barrier_cone_hooks.setup(lp, blp, ticks);
  return lp_is_qcp(lp) ? ZRVERR_UNSUPPORTED : 0;
}

// An installed entry takes over the whole release. Otherwise the arrays are freed here and the
// count reset, so that loops over the cones do not read freed lists.
void cone_free(BarrierLp *blp) {
  if (barrier_cone_hooks.free_cones) {
    barrier_cone_hooks.free_cones(blp);
    return;
  }
  mem_free(&blp->cone_beg);
  mem_free(&blp->cone_cols);
  blp->cone_count = 0;
}

void cone_free_state(BarrierWork *work, TickCounter *ticks) {
  if (barrier_cone_hooks.free_state) barrier_cone_hooks.free_state(work, ticks);
}

int cone_barrier_entry(Environment *env, Problem *lp) {
  return barrier_cone_hooks.barrier_entry ? barrier_cone_hooks.barrier_entry(env, lp) : ZRVERR_UNSUPPORTED;
}
