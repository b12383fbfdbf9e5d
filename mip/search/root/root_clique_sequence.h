// What the root learns about the binaries before its first LP: the
// implication table filled from the mixed rows, the clique table read off
// the packing and partitioning rows and the type-1 sets, then grown,
// dominated, merged, searched for equivalent assignments and probed in
// pairs. Fixings land in the solve record's root bounds and relations in
// its aggregation forest; the caller loads the bounds into the node LP.
//
// How much runs depends on the record's probing level L and on whether
// presolve is on (ZRV_PARAM_PREIND as the run reads it):
//  - presolve off and L below 1: only the contradiction repair;
//  - otherwise growth (skipped for L < 0, and for L = 0 when the problem has
//    more than 99 columns or the table more than 99 cliques) with a work
//    budget of the column count times 1000, 10000, 100000 or 1000000 for
//    L = 0, 1, 2, 3 or 4 and unlimited above 4; domination with
//    (columns + 100) x 100, then GUB-link detection and the links' pass
//    over the root bounds (mip/prop/gub_links.h); probing when L >= 0
//    (mip/prop/probing.h) and cover probing unless L = -1
//    (mip/prop/cover_probing.h); merging when L >= 3, or
//    0 <= L <= 2 with fewer than 100 columns and fewer than 100 cliques;
//    then equivalences,
//    contradiction repair and pair probing with 1000 x columns.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipSolveRecord;
struct Stopwatch;
struct MipControl;

struct RootCliqueRequest {
  Problem *work;          // the working problem
  MipSolveRecord *solve;  // its solve record (root bounds, tables, forest)
  int32_t internal_cols;  // columns including the auxiliary columns of ranged rows
  int32_t restart_count;  // 0 on the first pass: the only one that prints the member line
  int32_t display;        // the run's display level
  Stopwatch *clock;       // the clique and probing phase's stopwatch (may be null)
  MipControl *control;    // lends the propagation after cover probing its queue (may be null)
};

// Runs the sequence. 0; 103 when the fixings emptied a column's domain or
// a GUB link or cover probing proved the root infeasible (101 then when an
// incumbent exists);
// 1001; a termination status (108, 132, 114, ...) or a progress callback's
// stop status. The member count goes to solve->clique_members.
int mip_root_clique_sequence(Environment *env, const RootCliqueRequest *req);

// The growth budget for a probing level and column count (levels above 4:
// unlimited, 1e75).
double mip_root_clique_growth_budget(int32_t level, int32_t columns);
