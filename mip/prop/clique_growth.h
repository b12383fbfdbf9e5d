// Clique growth: a literal that conflicts with every member of a clique
// (each such pair already lies in some clique of the table) joins it, so the
// stored cliques become maximal or closer to it. An equality clique cannot
// take a member (one of its literals is always true): the literal is fixed
// to false instead. A grown clique removes the cliques it now contains; when
// one of them is an equality clique, the grown clique's other literals are
// fixed and the grown clique is dropped.
//
// Work is measured by the sizes of the cliques scanned (deterministic), not
// by time. Bounds: growth writes its fixings into the arrays it is given
// (ub[j] = 0 fixes a plain literal to false, lb[j] = 1 a complemented one).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CliqueTable;
struct Environment;
struct Problem;
struct MipSolveRecord;
struct Stopwatch;

// The scratch of one growth run: 2n marks (all -1 between uses), a working
// list of 2n literals, a counter and a touched entry per clique (counters 0
// between uses; the extension borrows them as its per-clique scratch).
struct CliqueGrowthScratch {
  int32_t *marks;
  int32_t *list;
  int32_t *counters;
  int32_t *touched;
};

struct CliqueGrowthCounts {
  int64_t grown_count;
  int64_t dominated_count;
  double work;  // the sizes of the cliques whose literals were scanned
};

// One greedy step at position p of the working list of *length literals:
// keeps, in order, the literals after p that share a clique with the one at
// p. marks: 2n ints, -1 on entry and return.
void clique_extend_step(const CliqueTable *table, int32_t p, int32_t *length, int32_t *list, int32_t *marks,
                        double *work, TickCounter *ticks);
// Grows clique c of a table that owns its cliques (2 <= size <= 99, any kind
// the caller lets through); 0, or ZRVERR_NO_MEMORY with the clique partly extended.
int clique_grow_one(CliqueTable *table, double *lb, double *ub, int32_t c, CliqueGrowthScratch *scratch,
                    CliqueGrowthCounts *counts, TickCounter *ticks);
// Growth over a table of the presolved problem; *grown 1 when some clique
// grew. 0, ZRVERR_NO_MEMORY (before any change when the scratch cannot be had) or the
// MIP status of a termination request (108, 132, 114, ...).
int clique_grow_presolve(Environment *env, CliqueTable *table, double *lb, double *ub, int *grown, TickCounter *ticks,
                         double budget);
// Growth of the solve record's table over its root bounds, with progress
// lines and callbacks (progress code of clique growth, phase 0); when some
// clique grew, the table is compacted over the root bounds and a domination
// pass takes the budget left; *counts_out (when given) tells what grew and
// the work growth spent. The stopwatch, when given, accumulates the time of
// the clique phase. Statuses as above, and a callback's stop status.
int clique_grow_root(Environment *env, Problem *lp, MipSolveRecord *rec, Stopwatch *clock, double budget,
                     CliqueGrowthCounts *counts_out);
// The growth budget of the root for a probing level (0..3): the column
// count times 1000, 10000, 100000 or 1000000.
double clique_grow_root_budget(int32_t probing_level, int32_t n);
// The extension of clique-cut separation: the first *length entries of the
// list are a clique; candidates come from the cliques of its first literal
// (with LP values x, a plain literal of column j only when x_j > threshold,
// a complemented one only when x_j < 1 - threshold). With x: when the clique
// and all its candidates together have an LP weight minus 1 below 0.1, or
// fewer than 3 literals, the clique is returned unchanged; else the
// candidates are shuffled by the environment's generator (kept in order
// without an environment). Without x but with priorities, they are taken by
// ascending absolute priority of their column. The greedy extension then
// keeps, in order, each candidate that shares a clique with every literal
// kept before it, at most step_limit of them; *length becomes the extended
// clique's size. The work measure counts the clique entries the steps read
// (for each step, the sizes of the cliques holding the literal it is at).
// clique_marks: one int per clique of the table (its owner), 0 on entry and
// return; with it the same answer and the same work measure are computed
// from the incidence lists alone (a step's cliques are marked, and a later
// candidate is tested by its own few cliques), without reading the cliques
// the plain steps step through. Without it, the plain steps run.
// sort_keys: 2n doubles of scratch (used with priorities); marks as for a
// step.
void clique_extend_for_cut(Environment *env, const CliqueTable *table, const double *lb, const double *ub,
                           int32_t *list, int32_t *length, double threshold, int64_t step_limit, const double *x,
                           const double *priorities, double *sort_keys, int32_t *marks, int32_t *clique_marks,
                           double *work, TickCounter *ticks);
// The LP weight of a literal list minus 1: x_j for a plain literal, 1 - x_j
// for a complemented one.
double clique_lp_excess(int32_t length, const int32_t *literals, const double *x, TickCounter *ticks);
