// Implied-bound cuts: the implications of the run's implication table
// ("when binary z takes value v, column y <= F (or >= F)") turned into linear
// inequalities in z and y that the LP point may violate.
//
// For an implication and the bound G that y has on the same side, the bound
// the implication gives at the LP point is F + (G - F) t, with t = 1 - x_z
// for v = 1 and t = x_z for v = 0. Its cut (sense 'L'):
//
//   sense  v   coefficient of z   coefficient of y   right-hand side
//   'U'    1   G - F               1                 G
//   'U'    0   F - G               1                 F
//   'L'    1   F - G              -1                -G
//   'L'    0   G - F              -1                -F
//
// all three divided by S = max(|G|, |F|) when S exceeds 1. A premise that is
// a row slack (variable n + q) is replaced by its row. Variables are those of
// the table: columns 0 .. n-1, the slack of row r is n + r; the slack of an
// 'L' or 'E' row is rhs - a x, of a 'G' row a x - rhs.
//
// The separator runs in the rounds whose mask holds the global implied-bound
// family (CutType::ImpliedBounds) or the local one (CutType::LocalImplied).
// Global cuts go to the thread's pool of the run's cut-pool set as type 8;
// an implication whose bound the node's tightened bounds make tighter than
// the global one is only valid in the subtree: it becomes a candidate of the
// control record's impl_candidates, which the node cut loop turns into rows.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct ImplicationTable;
struct MipSolveRecord;
struct MipControl;
struct CutKernelWork;
struct Problem;

// The strongest implication on variable y with sense 'L' or 'U' at the LP
// point x: the implication whose bound at the point is the largest ('L') or
// smallest ('U'), starting from the bound itself moved by 1e-6 (G_L + 1e-6,
// G_U - 1e-6; 1e-6 for a row slack, whose lower-bound list is walked). lb
// and ub are the bounds in use (G of each implied column); slacks the row
// slacks at x, null to skip row premises; only entries whose source tag is
// at least least_tag count. *entry -1 and *value the start value for none.
void impl_strongest_bound(const MipSolveRecord *rec, int32_t variable, char sense, const double *lb, const double *ub,
                          const double *x, const double *slacks, int64_t *entry, double *value, uint32_t least_tag,
                          TickCounter *ticks);
// The same over a table given directly (n columns).
void impl_strongest_bound_in(const ImplicationTable *table, int32_t variable, char sense, const double *lb,
                             const double *ub, const double *x, const double *slacks, int64_t *entry, double *value,
                             uint32_t least_tag, TickCounter *ticks);

// The two-term cut of an implication (table above): index[0] the premise,
// index[1] the implied column, coef the two coefficients, *rhs. Returns S
// (1 when no scaling applied).
double impl_bound_cut(int32_t premise, int32_t premise_value, int32_t implied, char sense, int32_t index[2],
                      double coef[2], double g, double f, double *rhs);

// The slack of a row at the point over the record's row copy: rhs - a x for
// 'L' and 'E', a x - rhs for 'G' (rhs given by the caller).
double impl_row_slack(const MipSolveRecord *rec, int32_t row, char sense, const double *x, TickCounter *ticks,
                      double rhs);

// Replaces the premise term h s_q of a cut  h s_q + c y <= rhs  by the row
// (len, cols, vals, sense, row_rhs): each a_j becomes -h' a_j with h' = h for
// an 'L' or 'E' row and -h for a 'G' row (the slack's sign), *rhs drops by h' row_rhs, and y enters with c.
// When the row already holds y, c is added to that entry (no second entry),
// so the result never holds more than len + 1 entries (*out_len).
void impl_row_substitute(int32_t len, const int32_t *cols, const double *vals, char sense, int32_t implied,
                            double h, double c, double row_rhs, int32_t *out_len, int32_t *out_ind,
                            double *out_val, double *rhs, TickCounter *ticks);

// One implied-bound separation at the LP point x, or at the control
// record's node point when x is null (the root loop keeps its own point).
// flags: 0x100 global cuts, 0x40000 local candidates (the node's tightened
// bounds from the kernel; none without a kernel). Cuts and nonzeros stop at
// the budgets. *cuts and *nonzeros count the cuts added to the pool and the
// candidates recorded. 0, 1001, or the status of the kernel, the list or
// the pool; cuts added before a failure stay.
int impl_separate_cuts(Environment *env, Problem *node_problem, Problem *problem, MipSolveRecord *rec,
                       CutKernelWork *kernel, MipControl *control, int64_t cut_budget, int64_t nonzero_budget,
                       uint32_t flags, int32_t thread, int32_t *cuts, int64_t *nonzeros,
                       const double *x = nullptr);

constexpr uint32_t kImplFlagGlobal = 0x100;
constexpr uint32_t kImplFlagLocal = 0x40000;
