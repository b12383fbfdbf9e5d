// Separator "cliques": clique inequalities of the run's clique table that the
// node LP point violates, each strengthened by further conflicting literals.
//
// A clique of P plain and N complemented literals gives
//   sum over P of x_j - sum over N of x_j <= 1 - |N|,
// its violation at x is the sum of the literal values minus 1 (x_j for a
// plain literal, 1 - x_j for a complemented one).
//
// A call runs in three phases:
// 1. Table cliques in table order, while fewer candidates than the cut limit
//    are stored: a clique violated by more than 0.1 is a candidate as it is;
//    one within (-1e-6, 0.1] keeps only its literals of value above 0.05
//    (two at least); the rest are skipped. While the work W stays below the
//    budget B, a candidate is extended twice along the LP point (literal
//    value thresholds 0.05, then 1e-5); one violated by less than 0.1 is
//    dropped, and one equal to a stored candidate (size, violation within
//    1e-10, sorted literals) is stored once.
// 2. Cliques grown from single literals: every literal at least 0.1 away
//    from 0 that some table clique holds, extended the same way (no budget,
//    no cut limit). The environment's random generator, which orders the
//    extensions, runs from the run's seed plus a fixed offset and is put back
//    to its state before the phase on every way out.
// 3. Each stored candidate, while the cut and nonzero limits allow: lifted
//    by the table alone (no LP values) in ascending order of the node LP's
//    absolute reduced costs (table order without dual values), at most P new
//    literals, and handed to the thread's pool of the run's cut-pool set as
//    cut type Cliques, tag 0. Lifting stops once W reaches 10 B.
//
// B grows with the clique-cut level of the run and the column count (see
// clique_cut_work_budget); W counts the clique entries the extensions of
// the first and third phases read.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct MipControl;

// What a run reads once for the separator.
struct CliqueCutSettings {
  int64_t random_seed;  // ZRV_PARAM_RANDOMSEED
};

void clique_cut_settings(Environment *env, CliqueCutSettings *settings);

// The work budget B for a clique-cut level (0 automatic .. 3 very
// aggressive) and n columns: 1000 n + 1e9, 1000 n + 1e10, 10000 n + 1e10,
// 1000000 n + 1e11; 0 for any other level.
double clique_cut_work_budget(int32_t level, int32_t n);
// The most literals lifting may add to one candidate: 20 once the work
// reached the budget, else 1000 up to level 1, 3000 at level 2 and 10000
// above.
int64_t clique_cut_lift_limit(int32_t level, double work, double budget);
// The first-phase candidate of a table clique of size literals at x: the
// whole clique (copied to out) when its violation exceeds 0.1, its literals
// of value above 0.05 when the violation lies in (-1e-6, 0.1]; returns the
// candidate's size, 0 when the clique is skipped (fewer than 2 kept, or
// violation -1e-6 or below).
int32_t clique_cut_table_candidate(const double *x, int32_t size, const int32_t *literals, int32_t *out,
                                   TickCounter *ticks);

// What one call did besides its cuts (for tests and measurements).
struct CliqueCutCounts {
  int32_t candidates;  // stored by the first two phases, duplicates once
  double work;         // W at the end of the call
};

// One call. x is the node LP point (one value per column of mip_problem);
// node_lp gives the reduced costs that order lifting; the record gives the
// clique table, the root bounds, the clique-cut level and the cut-pool set;
// control (may be null) lends column-sized scratch arrays. *cuts and
// *nonzeros count what the pool took (both 0 at entry). 0, ZRVERR_NO_MEMORY when memory
// runs out (cuts handed over before stay and are counted), the pool's
// status, or ZRVERR_NULL_POINTER for missing outputs, point or settings.
// counts (may be null) is zeroed at entry and filled as the call goes.
int clique_cuts_separate(Environment *env, Problem *mip_problem, Problem *node_lp, MipSolveRecord *rec,
                         MipControl *control, const double *x, const CliqueCutSettings *settings, int32_t max_cuts,
                         int64_t max_nonzeros, int32_t thread, int32_t *cuts, int64_t *nonzeros,
                         CliqueCutCounts *counts = nullptr);
