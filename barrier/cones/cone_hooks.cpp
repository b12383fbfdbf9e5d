// Stand-ins of the cone code for the ordering and the symbolic factorization
// (see cone_hooks.h): they are reached only for a matrix with cones or for an
// explicit cone matrix, which cannot exist until the cone code is built.
#include "barrier/cones/cone_hooks.h"

ZRV_WEAK int bar_cone_union(Environment *, BarrierLp *, const int32_t *, int32_t *, int32_t **) {
  return ZRVERR_UNSUPPORTED;
}

ZRV_WEAK void bar_cone_union_free(Environment *, BarrierLp *, int32_t **) {}

ZRV_WEAK int socp_order_graph(Environment *, const ExplicitPatternSource *, double *, int32_t *, int32_t **) {
  return ZRVERR_UNSUPPORTED;
}

ZRV_WEAK void explicit_column_pattern(const ExplicitPatternSource *, int32_t, int32_t *, int32_t *, int32_t *,
                                      TickCounter *) {}

ZRV_WEAK int32_t socp_explicit_order(const SocpExplicitMatrix *) { return 0; }

ZRV_WEAK CholeskyFactor *socp_explicit_factor(SocpExplicitMatrix *) { return nullptr; }
