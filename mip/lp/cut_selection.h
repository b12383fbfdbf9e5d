// Choosing which freshly found cuts become rows.
//
// A cut is scored by its violation at the LP point per unit of the norm of
// the coefficients whose columns can still move against it; a cut the second
// point (the incumbent) satisfies by more than 1e-6 scores a tenth, and with
// reduced costs a violation that moves of zero reduced cost cannot remove
// earns a bonus.
#pragma once
#include <cstdint>

#include "mip/run/cut_types.h"
#include "runtime/core.h"

// The measures of one cut beside its score.
struct CutMeasures {
  double violation;         // at x: activity - rhs ('L'), rhs - activity ('G'), |activity - rhs| ('E')
  double second_violation;  // the same at y (0 without y)
  double largest;           // largest coefficient magnitude
  double norm;              // max(0.1, Euclidean norm of all coefficients)
  int32_t counted;          // coefficients whose column can move against the cut
};

// Score of a cut of sense 'L', 'G' or 'E' (any other counts as 'E'). y and r
// may be null; measures may be null.
double cut_score(int32_t nnz, char sense, const int32_t *indices, const double *values, const double *x,
                 const double *y, double rhs, double min_score, const double *l, const double *u, const double *r,
                 CutMeasures *measures, TickCounter *ticks);

// One cut as the selection reads it.
struct CutView {
  int32_t nnz;
  char sense;  // 'L', 'G' or 'E'
  int32_t type;
  double rhs;
  const int32_t *indices;
  const double *values;
};

// Where the selection takes its cuts from: slots 0..slot_count-1, view()
// answering 1 for a live cut (filling the view) and 0 for a deleted or empty
// slot; discard() removes the cut of a slot (moving it to a discard pool
// first where there is one) and answers a status.
struct CutSource {
  void *context;
  int32_t slot_count;
  int (*view)(void *context, int32_t slot, CutView *cut);
  int (*discard)(void *context, int32_t slot);
};

// The filter and budgets of one selection.
struct CutSelectSettings {
  const double *x;  // the LP point
  const double *y;  // a second point (the incumbent) or null
  const double *l, *u;
  const double *r;        // reduced costs or null
  double min_violation;   // relative to the largest coefficient
  double min_score;
  double second_threshold;  // -1e75 or less: no test at y
  double parallelism;       // 0: no test
  int32_t ncols;
  int64_t budget;        // most cuts kept
  int64_t first_budget;  // most cuts kept by the first pass
  int64_t nnz_budget;    // most non-zeros kept
  int64_t support_limit;  // most counted coefficients; 2100000000 or more: no test
};

constexpr int32_t kCutTypeUser = cut_type_code(CutType::User);
constexpr int32_t kCutTypeUserPurge1 = cut_type_code(CutType::UserPurge1);
constexpr int32_t kSelectMaxCandidates = 10000;
constexpr int64_t kSupportUnlimited = 2100000000;

// Filters the source's cuts: discards the cuts that fail the filter, then
// keeps, greedily by score and skipping cuts too parallel to those chosen,
// at most the budgets and discards the rest. User cuts always stay and do not
// use the budgets. A termination request ends the greedy choice with its
// status and leaves the cuts not yet chosen in place; 1001 when the work
// arrays cannot be had; a failing discard ends the call with its status.
int cut_select(Environment *env, const CutSource *source, const CutSelectSettings *settings, TickCounter *ticks);

struct CutPool;
struct CutPoolSet;

// cut_select over a cut pool, under its write lock: the cuts not kept go to
// the discard pool (written without its lock; null: none) and are deleted;
// the pool is then compacted and its index rebuilt. An empty pool: 0.
int cutpool_select_cuts(Environment *env, CutPool *pool, const CutSelectSettings *settings, CutPool *discard,
                        TickCounter *ticks);
// The selection on a thread's new-cut pool of a set, when it holds a live
// cut; 0 otherwise.
int cutpool_set_select_thread(Environment *env, CutPoolSet *set, int32_t thread, const CutSelectSettings *settings,
                              CutPool *discard);
