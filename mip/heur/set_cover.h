// The set-cover heuristics: for a MIP whose rows are all covering rows over
// binary columns (each row asks that at least b of its columns be 1), covers
// of low cost without any LP.
//
//   job 7, heur_setcover_greedy: one greedy cover, the row prices derived
//     from the costs;
//   job 8, heur_setcover_lagrangian: subgradient optimisation of the row
//     prices, ten greedy covers per round from randomly perturbed prices,
//     and, while no better cover turns up, columns of the last cover fixed
//     at 1 before the next round.
//
// A cover better than the cutoff goes to heur_fix_and_solve (integer values
// outside the working bounds allowed, tag 0). The costs are the objective
// as stored: the objective sense is not applied.
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"
#include "runtime/core.h"

struct Environment;
struct Problem;
struct MipSolveRecord;

// A covering model over the problem's m rows and n columns: pointers into
// the problem and the solve record, and the work arrays of the greedy and
// of the Lagrangian oracle (one allocation; a row pattern of its own only
// when the record has no row copy).
struct SetCoverModel {
  int32_t m;
  int32_t n;
  double constant;      // the objective constant
  const double *cost;   // the problem's objective, n
  const double *lb;     // the record's working bounds, or copies of them
  const double *ub;
  // Row-wise pattern: the columns of row i are row_cols[row_begin[i] ..
  // row_end[i]).
  const int64_t *row_begin;
  const int64_t *row_end;
  const int32_t *row_cols;
  // Column-wise pattern of the problem.
  const int64_t *col_begin;
  const int32_t *col_count;
  const int32_t *col_rows;
  int32_t *b;              // requirement per row
  int32_t *oracle_excess;  // coverage of the oracle's point minus b, per row
  int32_t *order;          // sort index, per column
  double *reduced;         // reduced costs, per column
  double *oracle_x;        // the oracle's current point, per column
  double *score;           // per column
  int32_t *greedy_excess;  // coverage of the greedy's point minus b, per row
  int32_t *uncovered;      // the greedy's count of uncovered rows, per column
  int64_t *own_row_begin;  // the row pattern made here when the record has none
  int32_t *own_row_cols;
};

// 0, or ZRVERR_NO_MEMORY with *model null.
int setcover_create(SetCoverModel **model, int32_t m, int32_t n, TickCounter *ticks);
void setcover_free(SetCoverModel **model);

// Points the model at the problem and the record (costs, objective
// constant, working bounds, row and column patterns) and sets the
// requirements from the row classes, which are built into the record when
// it has none. *not_applicable 1: the problem is no covering model (two
// column counts that differ, no row classes, a non-binary column with
// entries, an equality row, or a row whose class and coefficients fit no
// covering form). 0 or ZRVERR_NO_MEMORY.
int setcover_recognize(Environment *env, SetCoverModel *model, Problem *lp, MipSolveRecord *solve,
                       int32_t *not_applicable, TickCounter *ticks);

// The start prices: a column's score is its cost over the sum of 1/b over
// its rows that need covering (1e75 without such rows); a row's price the
// least score of its columns (0 for 1e75 or more).
void setcover_start_prices(SetCoverModel *model, double *prices, TickCounter *ticks);

// The oracle of subgradient_solve: the Lagrangian bound of the prices (m
// of them) and the subgradient b minus the coverage of the Lagrangian
// point (redundant columns dropped).
int setcover_lagrangian_oracle(void *model, int32_t m, const double *prices, const char *sign, double *g,
                               double *bound, TickCounter *ticks);

// Drops columns at 1 of point (not fixed at 1, cost above 1e-9) by
// decreasing cost while each of their rows stays covered, that is has an
// excess of at least 1; the excess and *objective (may be null) follow.
void setcover_drop_redundant(SetCoverModel *model, double *point, double *objective, int32_t *excess,
                             const double *costs, TickCounter *ticks);

// Perturbs the price of every row that the columns fixed at 1 leave
// uncovered by a factor in [1 - d, 1 + d) drawn from *state; the other
// prices become 0.
void setcover_perturb_prices(SetCoverModel *model, double *prices, uint64_t *state, TickCounter *ticks,
                             double d);

// A greedy cover under the prices: point (n), its objective, *infeasible 1
// when some row cannot be covered; chosen (may be null) receives the
// columns taken, in order, and *chosen_count their number. 0 or
// ZRVERR_NO_MEMORY.
int setcover_greedy_cover(SetCoverModel *model, const double *prices, double *point, double *objective,
                          int32_t *infeasible, int32_t *chosen, int32_t *chosen_count, TickCounter *ticks);

// The two heuristics on the context's MIP problem and working LP (the node
// packed and restored when the context names a node). *found and
// *objective are heur_fix_and_solve's. 0, ZRVERR_NO_MEMORY, a termination
// status as a MIP no-solution status, or a status of the LP acceptance.
int heur_setcover_greedy(const HeurContext *ctx, int32_t *found, double *objective);
int heur_setcover_lagrangian(const HeurContext *ctx, int32_t *found, double *objective);
