// Separator "gomory": Gomory fractional cuts from the optimal basis of the
// root LP, and bound tightening by tableau penalties on the way.
//
// The candidates are the fractional basic integer columns of the control
// record's candidate list. Each gets its two tableau penalties (estimated
// objective rise of rounding down and up): a branch whose penalty reaches
// the gap to the incumbent's cutoff cannot hold a better solution, so the
// column's global bound moves past it, in the kernel and in the solve
// record (each such move counts as a cut). The others are scored by their
// penalties and taken best first: the tableau row of each (the row of the
// basis inverse from a BTRAN, times the kernel rows) goes to the kernel's
// Gomory mixed-integer generator, whose cut enters the thread's pool.
//
// A cut's rank is one more than the largest tag of the cut rows in its
// tableau row; the run's FRACCUTS level limits it. In automatic mode the
// non-zeros added are also limited by the size of the model.
//
// Extended cuts from indicator constraints: gomory_extended_cut forms one
// from the tableau row of an indicator's linear column. The MIP of this
// build keeps no indicator record, so the separator finds no candidates.
//
// Runs at the root only (the node cut loop has no Gomory family).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutKernelWork;
struct CutPoolSet;
struct CutRow;
struct MipControl;
struct MipSolveRecord;
struct Problem;

// What the separator reads of the parameters, once per run.
struct GomorySettings {
  int64_t passes;   // ZRV_PARAM_FRACPASS
  double epint;     // ZRV_PARAM_EPINT
  int32_t display;  // ZRV_PARAM_MIPDISPLAY
};
void gomory_settings_read(Environment *env, GomorySettings *out);

// The largest rank kept at a FRACCUTS level (the run's copy): 0 automatic
// (no limit with passes > 0, else 2), 2 gives 5, above 2 no limit
// (INT32_MAX), any other value 2.
int32_t gomory_rank_limit(int32_t level, int64_t passes);

// One call of the separator.
struct GomoryCall {
  Environment *env;
  Problem *work;         // the presolved problem: its rows lead the node LP
  Problem *lp;           // the node LP, solved to optimality with a basis
  MipSolveRecord *solve;
  MipControl *control;   // its candidate list describes lp's solution
  CutKernelWork *kernel;
  CutPoolSet *set;
  int32_t thread;
  int64_t cut_budget;
  int64_t nonzero_budget;
  const GomorySettings *settings;
  // Optional: the columns of the candidates taken that gave no cut (room
  // for the control record's candidate count), for a later separator.
  int32_t *failed;
};

// Runs the separator: 0 or a status (1001; a failing basis query or BTRAN
// as the negated status; a termination or progress-callback status, 114
// turned into 113 when an incumbent exists). *cuts counts the cuts added
// and the bounds tightened, *nonzeros the cuts' entries, *failed_count the
// columns listed; all three hold what was done also after a failure.
int gomory_separate(const GomoryCall *call, int32_t *cuts, int64_t *nonzeros, int32_t *failed_count);

// The extended cut of an indicator from the tableau row of its linear
// column (coefficient 1 in row, read as an equation). d is the column's
// value minus the indicator's right-hand side (positive for a violated
// at-most indicator, negative for a violated at-least one). Every other
// entry is measured from the bound its status names (0 lower, 2 upper):
// coefficient / d times its distance from it, the entries whose term would
// be negative dropped; the distances weigh at least 1 while the indicator
// is active. The binary (active at 1 when complement > 0, at 0 when
// complement < 0) relaxes that for the inactive side. The row is left as
// the equivalent at-most row, ready for the pool. 1 when formed; 0 when an
// entry is basic or free (the row is then unusable).
int gomory_extended_cut(CutRow *row, const CutKernelWork *kernel, const int32_t *status, int32_t column, double d,
                        int32_t binary, int32_t complement, TickCounter *ticks);
// Restates a formed extended cut over the structural columns and keeps it
// when its violation at x per largest coefficient reaches 1e-5 per entry.
bool gomory_extended_keep(CutRow *row, const CutKernelWork *kernel, const double *x, TickCounter *ticks);
