// Postsolve records: the undo trail every presolve reduction leaves so that
// unpresolve can carry a solution, duals, reduced costs and a basis of the
// reduced problem back to the problem the user gave.
//
// Two stacks hang off the presolve record (PresolveData, presolve/driver/presolve.h):
// the main stack of full records (postsolve_stack), walked newest first by the
// record walk of presolve/postsolve/unpresolve.h, and the light stack (light_stack) of
// primal-only records that the MIP presolve and plain column fixings use.
// Every record and its index and value arrays are carved from one pool of
// blocks that never move: a block is allocated when the current one is full,
// entered on the record's block list, and released only with the whole
// presolve record. Record pointers therefore stay valid until then.
//
// Callers: every reduction of presolve/ (through the push functions below),
// the set-up (presolve_pool_create), the release (presolve_pool_release).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PresolveData;

// Bounds stored in records: an infinite bound (|b| >= 1e20) is kept as +-1e75.
constexpr double PSR_INFINITY = 1e75;

// Kinds of full records. The comment gives the reduction that pushes it and
// what the record's index names.
enum PostsolveKind : int32_t {
  PSR_DOMINATED_AT_MIN = 1,        // dominated column at min(upper, row-implied bounds); column
  PSR_DOMINATED_AT_MAX = 2,        // same with max(lower, row-implied bounds); column
  PSR_COL_FIXED = 3,               // fixed or empty column at value2; column
  PSR_COL_AT_LOWER = 4,            // column removed at its lower bound value2; column
  PSR_COL_AT_UPPER = 5,            // column removed at its upper bound value3; column
  PSR_SINGLETON_ROW_LOWER = 6,     // singleton row that gave its column a lower bound; row
  PSR_SINGLETON_ROW_UPPER = 7,     // same for an upper bound; row
  PSR_SINGLETON_ROW_FIXED = 8,     // equality singleton row that fixed its column; row
  PSR_FORCING_ROW_MIN = 9,         // forcing row at its least activity; row
  PSR_FORCING_ROW_MAX = 10,        // forcing row at its greatest activity; row
  PSR_FREE_SINGLETON = 11,         // implied-free column singleton substituted out; row
  PSR_FREE_COLUMN = 12,            // empty free column removed at 0; column
  PSR_SLACK_SINGLETON = 13,        // slack column singleton of an equality row; row
  PSR_SLACK_SINGLETON_REV = 14,    // same with the opposite orientation; row
  PSR_AGG_EQUALITY = 15,           // aggregator substitution through an equality row; column
  PSR_DOUBLETON_LOWER = 16,        // doubleton equation, kept column's lower bound implied; row
  PSR_DOUBLETON_UPPER = 17,        // same, upper bound implied; row
  PSR_DOUBLETON_BOTH = 18,         // same, both bounds implied; row
  PSR_DUPLICATE_SHIFTED = 19,      // duplicate columns merged with a shift; column
  PSR_ZERO_BOUND_SINGLETON = 20,   // singleton column with a zero bound (driver); column
  PSR_DUPLICATE_MERGED = 21,       // duplicate columns merged; column
  PSR_PARALLEL_ROW = 22,           // parallel row removed, dual moved to the kept row; row
  PSR_FIXED_Q_COLUMN = 23,         // column of a separable quadratic objective fixed; column
  PSR_Q_COMPANION = 24,            // quadratic terms of a removed column; column
  PSR_SLACK_COLUMN_LINK = 25,      // range column of a merged row pair linked to its row; column
  PSR_CONE_SHIFT = 26,             // cone conversion shift (column or complement)
  PSR_AGG_INEQUALITY = 27,         // aggregator substitution through an inequality row; column
  PSR_EXTRA_DJ = 28,               // reduced cost from an extra vector; column
  PSR_CONE_DUAL_VECTOR = 29,       // sparse dual vector of the cone conversion
  PSR_CONE_FIXED_NORM = 30,        // norm of the fixed members of a cone
  PSR_FORCING_ROW_COLUMNS = 31,    // active columns of a forcing row (quadratic-constraint duals)
  PSR_CONE_BOUND_LOWER = 32,       // cone presolve, lower bound
  PSR_CONE_BOUND_UPPER = 33,       // cone presolve, upper bound
  PSR_CONE_PART_POSITIVE = 34,     // cone presolve, positive dual part moved
  PSR_CONE_PART_NEGATIVE = 35,     // cone presolve, negative dual part moved
  PSR_CONE_PART_WHOLE = 36,        // cone presolve, whole dual moved
  PSR_CONE_ROW_DUAL_A = 37,        // cone conversion, accumulation of a row dual
  PSR_CONE_ROW_DUAL_B = 38,        // same, second form
  PSR_CONE_SPARSE_A = 39,          // cone conversion, sparse dual vectors and scalings
  PSR_CONE_SPARSE_B = 40,
  PSR_CONE_SPARSE_C = 41,
  PSR_CONE_SPARSE_D = 42,
  PSR_ROW_COMBINATION = 43,        // multiple of an equality row added to other rows; pivot row
  PSR_KIND_LAST = 43,              // kinds outside 1..PSR_KIND_LAST are unknown to the walk
};

// A full record (main stack).
struct PostsolveRecord {
  int32_t kind;           // PostsolveKind
  int32_t index;          // a column, a row, -1 or a complemented index, by kind
  int32_t count;          // (index, value) pairs, by kind
  double value1;
  double value2;
  double value3;
  PostsolveRecord *next;  // next older record
  int32_t *ind;           // pair indices
  double *val;            // pair values
};

// A light record (light stack): primal values only.
struct LightPostsolveRecord {
  int32_t col;                 // the column whose value the record sets
  int32_t count;               // pairs; below 1: a plain fixing (written as -1)
  double value;                // constant
  LightPostsolveRecord *next;  // next older light record
  int32_t *ind;                // pair indices; a negative first index selects a form
  double *val;                 // pair values
};

// First indices of the special light-record forms.
enum : int32_t {
  PSL_CEIL_MAX = -1,       // x = ceil(max(value, group values))
  PSL_FLOOR_MIN = -2,      // x = floor(min(value, group values))
  PSL_SPLIT_MERGED = -3,   // two-column split, rule of kind 21
  PSL_SPLIT_SHIFTED = -4,  // two-column split, rule of kind 19
  PSL_RANGE_COLUMN = -5,   // range column of a merged row pair; no effect on x
  PSL_PRODUCT = -6,        // product column marker; no effect on x
  PSL_DISAGG = -7,         // disaggregation column marker; no effect on x
};

// One node of the list of pool blocks (PresolveData::block_list), newest first.
struct PresolveBlockNode {
  void *block;
  PresolveBlockNode *next;
};

// The record pool (PresolveData::record_pool). Record slots are carved from
// rec_block in bytes: a full record takes sizeof(PostsolveRecord); a light
// record takes sizeof(LightPostsolveRecord) while the presolve record is in
// MIP mode (is_mip) and a full slot otherwise.
struct PostsolvePool {
  int32_t rec_capacity;  // record slots per block (full slots)
  int64_t f64_capacity;  // entries per value arena
  int64_t i32_capacity;  // entries per index arena
  int32_t rec_used;      // bytes handed out from the current record block
  int64_t f64_used;      // entries handed out from the current value arena
  int64_t i32_used;      // entries handed out from the current index arena
  char *rec_block;
  double *f64_arena;
  int32_t *i32_arena;
};

// ---------------------------------------------------------------------------
// Pool life.

// Creates pd->record_pool with rec_capacity = int((rows + cols) * factor) + 1
// and arena sizes int(nnz * factor) + 8 (factor: hidden parameter 1045), and
// allocates the first record block and both arenas onto pd->block_list. When
// any of them cannot be had, every block is released, the pool stays empty and
// 1001 is returned.
int presolve_pool_create(PresolveData *pd, int64_t rows, int64_t cols, int64_t nnz, double factor);
// Frees every block of pd->block_list, the list nodes and the pool header;
// both stacks become empty.
void presolve_pool_release(PresolveData *pd);

// ---------------------------------------------------------------------------
// Pushes. All return 0 or 1001 (out of memory); a slot or arena range taken
// before a failure is simply not used.

// One slot (full, or light-sized in MIP mode when light is 1) with room for n
// pairs; the arrays are stored in the slot's ind and val fields. Not linked.
// Null when memory runs out.
void *presolve_alloc_record(PresolveData *pd, int64_t n, int light);
// A full record with room for n pairs on top of postsolve_stack, with kind,
// index, count and the three values filled; the caller writes the pairs.
int presolve_push_record(PresolveData *pd, int32_t n, PostsolveRecord **out, int32_t kind, int32_t index,
                         int32_t count, double value1, double value2, double value3);
// A full record with room for n pairs on top of postsolve_stack, in a full
// slot also in MIP mode; everything but the arrays is left to the caller.
int presolve_push_record_arrays(PresolveData *pd, int32_t n, PostsolveRecord **out);
// A light record with room for n pairs on top of light_stack; the caller
// fills col, count, value and the pairs.
int presolve_push_light_record(PresolveData *pd, int32_t n, LightPostsolveRecord **out);

// The full record of a removed column (kinds 3, 4, 5, 12, ...) or, for the
// forcing rows (kinds 9, 10), of a removed row: kind, index col, count n,
// values (obj, lower, upper), and as pairs the vector's entries beg[col] ..
// end[col]-1 whose other index has a positive count in active[]. fix_at 0
// (lower) or 1 (upper) sets the column's fate (-6/-7 when the value equals an
// original bound, else -3); fix_at -1 leaves the fate alone. A column of a
// quadratic objective gets its quadratic companion (diagonal: value1 +=
// q_jj * value; full: a kind 24 record).
int presolve_remove_column(PresolveData *pd, int32_t col, int32_t kind, int32_t n, const int32_t *active,
                           const int64_t *beg, double obj, double lower, double upper, const int64_t *end,
                           const int32_t *ind, const double *val, int fix_at, TickCounter *ticks);
// Fixes col at x: at an original bound of a column of the user's problem the
// fate becomes -1 or -2 and the working bound is set to the original one
// exactly, without a record; otherwise the fate becomes -3 (fates -5 and -8
// stay) and a light record {col, -1, x} is pushed.
int presolve_fix_column(PresolveData *pd, int32_t col, double x);
// Kind 23: a column of a separable quadratic objective fixed at x.
int presolve_push_fixed_q_column(PresolveData *pd, int32_t col, double x, double obj);

// Bound as stored in a record: +-1e75 for an infinite one.
inline double psr_bound(double b) {
  if (b >= 1e20) return PSR_INFINITY;
  if (b <= -1e20) return -PSR_INFINITY;
  return b;
}
