// The neighbourhood searches that fix part of the problem by a rule, tighten
// the rest by propagation and solve what is left as a sub-MIP (through
// heur_submip_solve): agreement of the LP solution with the incumbent
// (RINS), a random share fixed at the incumbent, the integral LP values,
// agreement with a stored MIP start (repair), the node's own fixings, and
// the optimal face (reduced costs and duals, no objective). The first three
// kinds of rule keep an adaptive share of columns to fix per method id in
// the control record (heur_weight, moved by heur_step after each attempt),
// and retry at once with the corrected share when the neighbourhood proved
// too small or too large.
#pragma once

#include <cstdint>

struct HeurContext;

// The rules, numbered as the sub-MIP kinds they use.
enum RinsMode : int32_t {
  RINS_MODE_AGREEMENT = 0,
  RINS_MODE_RANDOM_FIXING = 1,
  RINS_MODE_INTEGRAL_LP = 2,
  RINS_MODE_START_REPAIR = 4,
  RINS_MODE_NODE_FIXINGS = 5,
  RINS_MODE_OPTIMAL_FACE = 8,
};

// The neighbourhood of mode for method id around the LP solution x (MIP
// columns): lower and upper (MIP columns) start at the working bounds and
// receive the fixings, then are tightened by propagation; sense (one per
// row of the working LP, mode 8, may be null otherwise) receives the row
// senses of the sub-MIP. *free_count the columns left free, *infeasible 1
// for conflicting fixings or an empty box after propagation, *adapt 1 for
// the adaptive modes (0, 1, 4). start_index names the stored MIP start of
// mode 4. 0, 1001, or a failed solution query's status negated (mode 8).
int heur_neighbourhood_bounds(const HeurContext *ctx, const double *x, int32_t mode, int32_t id, double *lower,
                              double *upper, char *sense, int32_t *free_count, int32_t *infeasible,
                              int32_t start_index, int32_t *adapt);

// One step of the adaptive share after an attempt that ended in state (a
// sub-MIP outcome code): unchanged after an improvement, smaller after a
// completed, infeasible or empty neighbourhood, larger after a limit, by
// twice the step when the neighbourhood was too large; the step shrinks
// after each of these. 1 when the state was one of them, else 0 (nothing
// changed).
int rins_adapt_share(int32_t state, double *share, double *step);

// Whether an attempt ended in state is tried again at once: the share moved
// by more than 0.01, the neighbourhood was completed, infeasible, empty or
// too large, fewer than five attempts were made, the search has processed
// at most 100 nodes and the work deadline is not reached.
bool rins_retry(int32_t state, double share_before, double share_after, int32_t attempts, int64_t nodes,
                uint64_t ticks, uint64_t deadline);

// The search of mode for method id: free_limit bounds the free columns of
// an attempt (more: no sub-MIP), column_limit the sub-MIP's columns,
// tick_budget the work of all attempts (raw tick units; 0 none). The node
// is packed before the first sub-MIP and restored afterwards. *found 1 and
// *objective the incumbent's value when one was installed (else 0 and
// 1e75). 0 or a status.
int mip_rins(const HeurContext *ctx, int32_t mode, int32_t id, int32_t free_limit, int32_t column_limit,
             uint64_t tick_budget, int32_t start_index, int32_t *found, double *objective);
