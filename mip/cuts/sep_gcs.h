// Separator "gcs": cover cuts on the fractional binaries of the root LP,
// found by an auxiliary MIP over the rows of the node.
//
// With the binaries near 0 or 1 held at their rounded values, a solution of
// the auxiliary MIP is a set of binary literals (x_j, or 1 - x_j) together
// with non-negative multipliers of the node rows (free for equations) and of
// the column bounds that prove the literals cannot all be false: the
// combination reads  sum C_j x_j + sum D_j (1 - x_j) >= 1  with C_j > 0 only
// on a selected positive literal and D_j > 0 only on a selected negative one.
// Its objective is the sum of the selected literals at the LP point; a set
// worth less than 0.9 there gives a violated inequality. For each set found,
// the auxiliary problem is solved again as an LP with the set fixed, and its
// row multipliers aggregate the node rows into one base row that the cut
// kernel turns into a cut with its cover generators.
//
// Auxiliary columns, in this order (all continuous, [0, inf) unless said):
//   u_r     m   row multipliers (0 for an excluded row, free for an 'E' row)
//   -       1   the objective row's multiplier, fixed at 0
//   A_j     n   lower-bound multipliers        B_j  n  upper-bound multipliers
//   C_j     n   positive-literal coefficients  D_j  n  negative-literal coefficients
//   E_j     n   binary selector of x_j         F_j  n  binary selector of 1 - x_j
//
// Gates: no aggregation beyond a node solution with more than 100
// infeasibilities, and an auxiliary MIP of at most 200 multiplier rows and
// 200 free columns (800 and 400 in the aggressive mode: COVERS 2 or more, or
// the hidden automatic level 2); the aggressive mode retries the estimate
// with the rows of slack at most 1e-6 only.
//
// The auxiliary MIP runs on a child environment with one thread and the
// sub-MIP settings, limited by SUBMIPNODELIM nodes, an iteration limit, one
// solution and the cutoff 0.9, and is continued at most 20 times while it
// stops at its solution limit. The user's parameters never change.
//
// Runs at the root only (the root loop's family bit), and not once the thread
// collected a cover cut since its per-type counts were reset. Statuses: only
// ZRVERR_NO_MEMORY is reported; any other failure of the child's work ends
// the call with 0, keeping the cuts already added.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutKernelWork;
struct MipSolveRecord;
struct MipControl;
struct Problem;

// The environment's settings the separator reads once per run.
struct GcsSettings {
  int32_t landp_auto;    // hidden automatic level: 2 makes the aggressive mode
  int32_t datacheck;     // ZRV_PARAM_DATACHECK: nonzero turns it on in the child
  int64_t submip_nodes;  // ZRV_PARAM_SUBMIPNODELIM
};
void gcs_settings_read(Environment *env, GcsSettings *out);

// One call. The kernel is loaded on lp by the call; its point (columns,
// then row slacks) and global bounds are what the auxiliary MIP reads.
struct GcsCall {
  Environment *env;
  Problem *mip_problem;   // the presolved MIP the kernel was made for
  Problem *lp;            // the node LP
  MipControl *control;    // may be null
  MipSolveRecord *solve;  // its cut-pool set receives the cuts (thread's pool)
  CutKernelWork *kernel;
  int32_t thread;
  int32_t infeasibilities;  // integer, set and indicator infeasibilities of the node solution
  int64_t cut_budget;
  int64_t nonzero_budget;
  int32_t covers_level;     // the run's COVERS level
  const GcsSettings *settings;
};

// The gates of a call, fixed by the mode.
constexpr int32_t kGcsMaxInfeasibilities = 100;
constexpr int32_t kGcsMaxSets = 20;
constexpr double kGcsWholeSlack = 1e75;   // every row counts
constexpr double kGcsTightSlack = 1e-6;   // the aggressive retry: tight rows only

// Finds cuts: 0 or ZRVERR_NO_MEMORY; *cuts and *nonzeros count what the call
// added (written on every return).
int gcs_separate(const GcsCall *call, int32_t *cuts, int64_t *nonzeros);

// The size of the auxiliary MIP at the kernel's point x (n + m values) with
// slack threshold h: *rows the rows of slack at most h that no bound forces
// to their least activity, *cols their columns that are neither near-integral
// binaries nor in a forcing row. 0 or ZRVERR_NO_MEMORY.
int gcs_estimate_size(Environment *env, const CutKernelWork *kernel, const double *x, double slack_threshold,
                      int32_t *rows, int32_t *cols);

// Builds the auxiliary MIP in child (an environment of env) from the
// kernel's rows, bounds and types at the point x with slack threshold h:
// 0 with *out the problem, or with *out null when no binary is fractional;
// otherwise a status, with no problem left.
int gcs_build_aux_mip(Environment *env, Environment *child, const CutKernelWork *kernel, Problem **out,
                      const double *x, double slack_threshold);

// Column blocks of the auxiliary MIP over a node of n columns and m rows.
struct GcsLayout {
  int32_t n, m;
  int32_t u(int32_t r) const { return r; }
  int32_t objective_row() const { return m; }
  int32_t a(int32_t j) const { return m + 1 + j; }
  int32_t b(int32_t j) const { return m + 1 + n + j; }
  int32_t c(int32_t j) const { return m + 1 + 2 * n + j; }
  int32_t d(int32_t j) const { return m + 1 + 3 * n + j; }
  int32_t e(int32_t j) const { return m + 1 + 4 * n + j; }
  int32_t f(int32_t j) const { return m + 1 + 5 * n + j; }
  int32_t columns() const { return m + 1 + 6 * n; }
};
