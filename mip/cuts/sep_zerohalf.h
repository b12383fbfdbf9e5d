// Separator "zero-half": {0, 1/2}-Chvátal-Gomory cuts.
//
// A sum of rows whose coefficients, once continuous columns are relaxed and
// integer columns measured from a bound, are all even while the right-hand
// side is odd gives, halved and rounded down, a valid cut; when the rows'
// total slack at the LP point is below 1 the cut is violated. The separator
// prepares the node LP's rows (relaxed and shifted columns, rows scaled to
// integer coefficients by their greatest common divisor), finds such sums by
// Gaussian elimination over GF(2) ordered by slack (zerohalf_system.h), adds
// each promising set of kernel rows into a base row and lets the cut
// kernel's generators derive the cut from it (complemented MIR alone unless
// the hidden lift-and-project automatic level is 2). The cuts collect in a
// local pool, are thinned by the pool's selection and handed to the
// thread's pool.
//
// When it runs: in every separation round whose mask holds the ZeroHalf
// family (ZRV_PARAM_ZEROHALFCUTS >= 0), at the root and in the tree.
// Parameters read once per run: the hidden lift-and-project automatic level
// and ZRV_PARAM_EPRHS; the ZEROHALFCUTS level is the run's copy in the
// solve record.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutKernelWork;
struct CutPool;
struct CutPoolSet;
struct MipControl;
struct MipSolveRecord;
struct Problem;

struct ZeroHalfSettings {
  int32_t landp_auto;  // hidden lift-and-project automatic level
  double eprhs;        // ZRV_PARAM_EPRHS
};
void zerohalf_settings_read(Environment *env, ZeroHalfSettings *out);

// Column classes.
enum : int8_t {
  ZH_RELAXED = 0,   // continuous, a slack, or more than 1000 entries
  ZH_AT_LOWER = 1,  // substituted by its lower bound
  ZH_AT_UPPER = 2,  // substituted by its upper bound
  ZH_FREE = 3,      // kept unshifted
  ZH_FROM_LOWER = 4,
  ZH_FROM_UPPER = 5,
};

// The rows of the kernel prepared for the system: row k is kernel row
// kernel_row[k] times scale[k] (signed), with integer coefficients coef over
// the system columns (entries begin[k]..begin[k+1]-1), right-hand side rhs
// and slack at the LP point. Columns: class per kernel column (n), the
// system index of each (-1 outside) and, per system column, its kernel
// column, shifted value and shifted upper bound (1e20 infinite).
struct ZeroHalfPrepared {
  int32_t n;
  int8_t *column_class;
  int32_t *system_index;
  int32_t columns;
  int32_t *system_column;
  double *shifted;
  double *shifted_upper;
  uint8_t *free_column;
  int32_t count;
  int32_t *kernel_row;
  double *scale;
  double *rhs;
  double *slack;
  int64_t *kernel_length;
  int64_t *begin;
  int32_t *column;
  double *coef;
  int64_t model_entries;  // structural entries of the model rows
};

// Classifies the kernel's columns and prepares kernel rows 0..rows-1 (rows
// whose tag marks them node-local are left out). duals (rows, may be null)
// are the row duals times the objective sense. 0 or ZRVERR_NO_MEMORY.
int zerohalf_prepare(const CutKernelWork *kernel, int32_t rows, const double *duals, double eprhs,
                     ZeroHalfPrepared *out, TickCounter *ticks);
void zerohalf_prepared_free(ZeroHalfPrepared *prepared);

// The cut-size limits from n structural columns, the model's entries and
// rows: nzmin = min(0.1 n, 10 nnz / m) + 100, nzmax = max(...) + 100, and
// nzmax = nzmin under the automatic level (0) unless landp_auto >= 2.
void zerohalf_limits(int32_t n, int64_t nnz, int32_t m, int32_t level, int32_t landp_auto, int64_t *nzmin,
                     int64_t *nzmax);

// The generator mask: complemented MIR alone below landp_auto 2, else the
// knapsack cover, cMIR, strong CG and flow cover generators, with the GUB
// cover when a clique table exists.
uint32_t zerohalf_generator_mask(int32_t landp_auto, bool cliques);

// What one collection needs: the kernel loaded on the node LP, the rows to
// use, the duals (times the objective sense) or null, the pool the cuts go
// to, the budgets.
struct ZeroHalfCall {
  Environment *env;             // may be null (no termination checks)
  MipSolveRecord *record;       // may be null
  CutKernelWork *kernel;
  int32_t rows;
  const double *duals;
  int32_t level;                // ZRV_PARAM_ZEROHALFCUTS of the run
  const ZeroHalfSettings *settings;
  int64_t cut_budget;
  int64_t nonzero_budget;
  CutPool *pool;
};

// What a collection did, for the caller and the tests.
struct ZeroHalfOutcome {
  int32_t prepared;   // rows in the system
  int32_t tried;      // sets handed to the generators
  int32_t found;      // cuts submitted
  int64_t nzmin, nzmax;  // the limits at the start
  int64_t nzmax_end;     // nzmax after the cuts found
};

// Prepares, builds the system, eliminates and searches, submitting each
// cut to call->pool (type ZeroHalf) until the pool holds twice the cut
// budget. 0, ZRVERR_NO_MEMORY, a generator's or the pool's status, or the
// mapped termination status. A budget below 1 returns 0 at once.
int zerohalf_collect(const ZeroHalfCall *call, ZeroHalfOutcome *outcome);

// One call of the separator on the node LP: kernel loaded, rows chosen
// (model rows only when the node counter is positive), duals read, cuts
// collected into a local pool, selected at the LP point and merged into the
// thread's pool of set. *cuts and *nonzeros count what the thread's pool
// took. 0, ZRVERR_NO_MEMORY or a status as zerohalf_collect.
int zerohalf_separate(Environment *env, Problem *mip_problem, Problem *node_lp, MipSolveRecord *record,
                      CutKernelWork *kernel, MipControl *control, const ZeroHalfSettings *settings,
                      int64_t cut_budget, int64_t nonzero_budget, CutPoolSet *set, int32_t thread, int32_t *cuts,
                      int64_t *nonzeros);
