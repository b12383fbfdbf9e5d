// What the ordering and the symbolic factorization of the Cholesky engine ask
// of the cone code: union patterns of the columns of a cone, the graph and
// the column patterns of its explicitly stored matrix. The cone code defines
// them; until it exists, barrier/cones/cone_hooks.cpp answers for a problem without
// cones (nothing to do) and refuses (1811) anything that would need them.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BarrierLp;
struct CholeskyFactor;
struct SocpExplicitMatrix;
struct ExplicitPatternSource;

// For every cone of the matrix: the sorted union of the row indices of its
// columns becomes the pattern (lengths[j], patterns[j]) of its first column and
// is shared by the others unless flags (per column, may be null) marks the
// first column. 0 or 1001.
int bar_cone_union(Environment *env, BarrierLp *lp, const int32_t *flags, int32_t *lengths, int32_t **patterns);
// Frees the unions made by bar_cone_union and clears the shared pointers.
void bar_cone_union_free(Environment *env, BarrierLp *lp, int32_t **patterns);
// The adjacency graph of the explicit matrix: degrees, one list per node and
// the sum of the degrees. 0 or 1001.
int socp_order_graph(Environment *env, const ExplicitPatternSource *source, double *sum, int32_t *degrees,
                     int32_t **lists);
// Appends to list (and marks) every position p >= i of factor column i of the
// explicit matrix that is not marked yet; *len is the list length.
void explicit_column_pattern(const ExplicitPatternSource *source, int32_t i, int32_t *list, int32_t *marks,
                             int32_t *len, TickCounter *tc);
// The order and the factor record of an explicit matrix.
int32_t socp_explicit_order(const SocpExplicitMatrix *matrix);
CholeskyFactor *socp_explicit_factor(SocpExplicitMatrix *matrix);
