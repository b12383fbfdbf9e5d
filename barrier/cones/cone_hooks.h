// What the barrier asks of the cone code: the union patterns of the columns
// of a cone, the graph, column patterns, order and factor record of its
// explicitly stored matrix, the columns it adds to the factored matrix, the
// cone records of a barrier run, the complementarity of a cone iterate and
// the conic barrier itself. The cone code installs its entries in
// barrier_cone_hooks when it starts. While an entry is unset the barrier
// answers as for a problem without cones (nothing to add, set up or free; the
// pairs' sum as complementarity) and refuses with 1811 what only the cone
// code can do.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BarrierLp;
struct BarrierWork;
struct CholeskyFactor;
struct FactorContext;
struct Problem;
struct SocpExplicitMatrix;
struct ExplicitPatternSource;

struct BarrierConeHooks {
  // For every cone of the matrix: the sorted union of the row indices of its
  // columns becomes the pattern (lengths[j], patterns[j]) of its first column
  // and is shared by the others unless flags (per column, may be null) marks
  // the first column. 0 or 1001.
  int (*union_patterns)(Environment *env, BarrierLp *lp, const int32_t *flags, int32_t *lengths, int32_t **patterns);
  // Frees the unions made by union_patterns and clears the shared pointers.
  void (*free_union_patterns)(Environment *env, BarrierLp *lp, int32_t **patterns);
  // The adjacency graph of the explicit matrix: degrees, one list per node and
  // the sum of the degrees. 0 or 1001.
  int (*order_graph)(Environment *env, const ExplicitPatternSource *source, double *sum, int32_t *degrees,
                     int32_t **lists);
  // Appends to list (and marks) every position p >= i of factor column i of
  // the explicit matrix that is not marked yet; *len is the list length.
  void (*explicit_column_pattern)(const ExplicitPatternSource *source, int32_t i, int32_t *list, int32_t *marks,
                                  int32_t *len, TickCounter *tc);
  // The order and the factor record of an explicit matrix.
  int32_t (*explicit_order)(const SocpExplicitMatrix *matrix);
  CholeskyFactor *(*explicit_factor)(SocpExplicitMatrix *matrix);
  // Adds column c of the cone barrier's system matrix (rows at or after c in
  // the factor's order) into x.
  void (*normal_column)(BarrierWork *work, int32_t c, double *x, TickCounter *ticks);
  // Writes column c of the explicit matrix (rows at or after c) into x.
  void (*explicit_column)(FactorContext *ctx, int32_t c, double *x, TickCounter *ticks);
  // Fills cone_count, cone_beg and cone_cols of the BarrierLp from the
  // problem's quadratic constraints. 0 or 1001.
  int (*setup)(Problem *lp, BarrierLp *blp, TickCounter *ticks);
  // Frees cone_beg and cone_cols.
  void (*free_cones)(BarrierLp *blp);
  // Frees the cone-only vectors and arrays of the BarrierState.
  void (*free_state)(BarrierWork *work, TickCounter *ticks);
  // Complementarity of a second-order-cone iterate (BarrierLp kind 2).
  double (*complementarity)(const BarrierWork *work, TickCounter *ticks);
  // The conic barrier on a problem with quadratic constraints.
  int (*barrier_entry)(Environment *env, Problem *lp);
};

// All entries null until the cone code installs them.
extern BarrierConeHooks barrier_cone_hooks;

// The barrier's calls, each through its entry or with the answer for a
// problem without cones.
int cone_union_patterns(Environment *env, BarrierLp *lp, const int32_t *flags, int32_t *lengths, int32_t **patterns);
void cone_free_union_patterns(Environment *env, BarrierLp *lp, int32_t **patterns);
int cone_order_graph(Environment *env, const ExplicitPatternSource *source, double *sum, int32_t *degrees,
                     int32_t **lists);
void cone_explicit_column_pattern(const ExplicitPatternSource *source, int32_t i, int32_t *list, int32_t *marks,
                                  int32_t *len, TickCounter *tc);
int32_t cone_explicit_order(const SocpExplicitMatrix *matrix);
CholeskyFactor *cone_explicit_factor(SocpExplicitMatrix *matrix);
void cone_normal_column(BarrierWork *work, int32_t c, double *x, TickCounter *ticks);
void cone_explicit_column(FactorContext *ctx, int32_t c, double *x, TickCounter *ticks);
// Without the cone code a problem with quadratic constraints is refused (1811).
int cone_setup(Problem *lp, BarrierLp *blp, TickCounter *ticks);
void cone_free(BarrierLp *blp);
void cone_free_state(BarrierWork *work, TickCounter *ticks);
int cone_barrier_entry(Environment *env, Problem *lp);
