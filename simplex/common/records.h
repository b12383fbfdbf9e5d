// Records of the primal and dual simplex methods and the constants of their
// column space. Every module of simplex/ includes this header; the problem
// object (model/problem.h) holds pointers to the work records and the
// SimplexState itself.
//
// Column space of a simplex run: columns 0..n-1 are the matrix columns (user
// columns, then one range column per 'R' row), n..N-1 the slack columns of
// the 'L' (+1) and 'G' (-1) rows in row order, and from N up to the current
// column end the unit columns appended during a solve (coefficient 1.0,
// bounds 0 and 0, cost 0). In LpData terms n = ncols_total, N = ncols_slack
// and the current column end is ref_cols.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/minselect.h"
#include "runtime/workvec.h"
#include "simplex/simplex_state.h"

// ---------------------------------------------------------------------------
// Constants of the column space.

// Status of a column in the solution record.
enum : int32_t {
  SPLX_AT_LOWER = 0,
  SPLX_BASIC = 1,
  SPLX_AT_UPPER = 2,
  SPLX_FREE_OR_SUPERBASIC = 3,
};

// Column marks of the SimplexState, one per column.
enum : int32_t {
  SPLX_MARK_ELIGIBLE = 0,
  SPLX_MARK_PARTIAL = 1,    // member of the primal partial-pricing candidates
  SPLX_MARK_FIXED = 2,      // never priced, never made basic by a start builder
  SPLX_MARK_SINGULAR = 32,  // dropped because of a singular basis
  SPLX_MARK_REJECTED = 33,  // rejected until the next refactorization
};

// Row marks of the DualSimplexWork, one per basis position.
enum : int32_t {
  SPLX_ROW_FIXED = 32,     // dual fixed by the singularity repair
  SPLX_ROW_REJECTED = 33,  // rejected after a failed pivot
};

// Row statuses of a start record.
enum : int32_t {
  SPLX_START_ROW_NONBASIC = 0,
  SPLX_START_ROW_BASIC = 1,     // the row's internal column is basic
  SPLX_START_ROW_AT_UPPER = 2,  // the row's range column is at its upper bound
};

constexpr double SPLX_INF = 1e20;          // a bound at or beyond this is infinite
constexpr double SPLX_NOT_PRICED = 1e37;   // signed cost of a basic or excluded column
constexpr double SPLX_UNBOUNDED = 1e75;    // an unbounded step, range or value
constexpr double SPLX_TINY = 1e-75;        // sentinel for a product entry that cancelled to zero
constexpr double SPLX_FIXED_GAP = 1e-10;   // fixed when upper - lower is below this
constexpr double SPLX_PHASE1_TOL = 1e-7;   // starting phase-1 tolerance
constexpr double SPLX_PIVOT_TOL = 1e-8;    // ratio-test pivot tolerance
constexpr int32_t SPLX_REFRESH = 2100000000;  // "recompute from scratch" marker
constexpr int64_t SPLX_NO_LIMIT = 9223372036800000000LL;

// Direction of a leaving or entering variable.
constexpr char SPLX_DIR_INCREASE = 'I';
constexpr char SPLX_DIR_DECREASE = 'D';

// Internal results that never reach the user.
enum : int {
  SPLX_NO_START = 9001,       // no starting basis could be built; try the next way
  SPLX_REPAIRED = 9002,       // a singular basis was repaired
  SPLX_REFUSED = 9003,        // a pivot was refused; choose again
  // contradictory bounds (status 3): ZRVERR_CONTRADICTORY_BOUNDS
};
// Answer of an entry whose implementation is not part of this build.
constexpr int SPLX_NOT_BUILT = ZRVERR_UNSUPPORTED;

// Solution statuses: ZRV_STAT_* of the generated status header.

// Method codes of the solution record.
enum : int32_t {
  SPLX_METHOD_PRIMAL = 1,
  SPLX_METHOD_DUAL = 2,
  SPLX_METHOD_NO_BASIS = 4,
};

// Pricing objects of the two methods (defined by the pricing modules).
struct DualFullPricing;
struct DualSteepPricing;
struct PrimalPartialPricing;
struct PrimalFullPricing;
struct PrimalDevexPricing;
struct PrimalSteepPricing;

// ---------------------------------------------------------------------------
// Pricing bias weights: one weight per candidate (rows for the dual record,
// all columns for the primal one) multiplied into the minimum selector's key.
// The three arrays lie in one block owned by the work record.
struct PricingBias {
  uint32_t mode;  // 0..7: 1, 2, 6, 7 weighted; 0, 3, 4 unit; 5 troubled
  int32_t count;  // number of weights
  double h;       // offset added to entry counts; -1 after initialisation
  double cap;     // upper limit of a reach estimate (0.2 x rows)
  double *weights;
  double *reach;    // per basis position: capped estimate of positions touched
  double *entries;  // per basis position: entries of the column basic there
};

// Cost perturbation and shifts of one run.
struct PerturbationRecord {
  int32_t active;       // 1 while a perturbation is in effect
  int64_t starts;       // starts since initialisation; 1 = the first
  int32_t shift_enabled;  // whole-array shift passes allowed
  int64_t shifts;       // shifts since the last removal
  int64_t shift_limit;  // passes run while shifts < shift_limit
  double magnitude;     // perturbation constant
  double restore_correction;  // objective correction given back at removal
};

// Stall monitor of one run.
struct ProgressRecord {
  double reference;             // adjusted phase value at the reference
  int64_t reference_iteration;  // iteration of the last recomputation from scratch
  int64_t action_iteration;     // iteration of the last snapshot or remedy
  int32_t reference_phase;      // 1 or 2
  int32_t window;               // iterations without progress before a remedy
  int64_t check_interval;       // iterations between recomputations
  double drift_rate;            // recomputed minus carried value, per iteration
  double phase1_best;           // least dual phase-1 value of the current phase 1
  int64_t phase1_best_iteration;  // iteration it was reached; -1 outside dual phase 1
};

// Control record of the ratio tests (one per work record). The record and its
// arrays form one allocation; marks are all zero between tests.
struct RatioTestRecord {
  int32_t capacity;            // candidate slots
  int32_t flipping_allowed;    // bound flipping in the phase-2 test
  int32_t sanity_check_off;    // skip the final sign test of step and objective change
  int64_t sorted_limit;        // iteration count below which the sorted test runs
  int32_t preference_cols;     // columns below it are weighted by their count; -1 off
  const int32_t *col_counts;   // non-zeros of each structural column
  double pivot_tol;            // 1e-8
  double harris_tol;
  double param_tol;            // the run's tolerance as read at set-up (EPOPT or EPRHS)
  int32_t candidate_count;
  int32_t live_count;          // candidates still in play (phase 2)
  int32_t *candidates;         // columns (dual) or basis positions (primal)
  double *ratios;
  double *pivots;              // absolute pivot entries
  int32_t passed_end;
  int32_t passed_start;        // below: the groups passed before the final one
  int32_t *passed;             // twice the capacity
  int32_t *slots;              // twice the capacity: candidate slot per passed entry
  int32_t *marks;              // capacity; all zero between tests
  int32_t kept_count;          // passed entries kept by the primal phase-1 test
  int32_t entering;            // result; -1 for none
  double step;
  double bound;                // last Harris bound computed
  double objective_change;
  double largest_pivot;
  int32_t leaving_status;      // primal tests; the dual tests set 1
  // Dual phase-2 cycles over many candidates: per block of
  // kRatioBlockSlots candidate slots, the least ratio and the least Harris
  // bound of its candidates above the pivot floor (capacity / block + 1 each).
  double *block_ratio;
  double *block_bound;
};
constexpr int32_t kRatioBlockSlots = 64;

// Row-wise copy of the matrix for the pricing products. Usual layout: the
// nonbasic, non-fixed columns with entries of columns at their upper bound
// negated; blocked layout: all non-fixed columns, split into column blocks.
// Every row keeps room for all of its entries so a column can be inserted
// without moving other rows.
struct PricingRowCopy {
  int32_t built;          // 1 when it matches the problem and the basis
  int64_t capacity;       // entries the index and value arrays hold
  int32_t rows;           // m
  int32_t block_count;    // 0 usual layout; b >= 1 blocked layout
  int64_t *block_starts;  // (b+1) x m, or null
  unsigned char *row_flags;  // blocked layout: 1 when every entry counts as 1.0
  int64_t *row_start;     // [m]
  int64_t *row_end;       // [m]
  int32_t *col_index;     // [capacity]
  double *values;         // [capacity]
  long double *accumulator;  // per variable while the factor is extended; all zero between products
  int32_t accumulator_count;  // entries of the accumulator (N when it was made)
  int64_t reserved;           // end of the last row's room (the rows' room is contiguous)
  // The problem's usual copy also knows where each column's entries sit, so
  // that moving a column in or out of it or flipping its signs touches only
  // those places: entry_slot[entry_start[j] + t] is the place of the t-th
  // entry of column j (j < map_cols), -1 while the column is not in the
  // copy. Null in the other layouts or when the map could not be allocated.
  int64_t *entry_start;  // [map_cols + 1]
  int64_t *entry_slot;   // [entry_start[map_cols]]
  int32_t map_cols;
  // A saved state of this copy that strong branching puts back before each
  // trial (see price_save_row_copy); null until the first save.
  struct PricingRowCopyImage *image;
};

// ---------------------------------------------------------------------------
// Dual simplex work record, one per problem (N = base column count, m rows,
// n matrix columns).
struct DualSimplexWork {
  int32_t phase;            // 0 before the first pricing, 1 or 2
  int32_t phase1_stop;      // the dual clean-up stops at once in phase 1
  // Boxed nonbasic columns stay out of the phase-1 box problem: their
  // reduced costs may take either sign there, and the phase decision moves
  // each wrong-signed one to its other bound. Set by the dual simplex run.
  int32_t boxes_flip;
  int32_t pricing_kind;     // 0..6
  int32_t rejected_count;   // rows marked 33 and listed as candidates
  int32_t refresh_hold;     // postpone the requested refresh of the primal values
  int32_t refresh_request;  // SPLX_REFRESH: recompute basic values first
  int32_t *row_marks;       // [m]: 0, SPLX_ROW_FIXED, SPLX_ROW_REJECTED
  double feas_tol;
  double phase1_tol;
  int32_t residual_flag;    // set by the first residual-based phase-1 tolerance
  double opt_tol;
  double opt_tol_capped[2];  // min(EPOPT, working cap); lowered independently
  double user_opt_tol;       // the run's optimality tolerance, read at set-up; never relaxed
  int32_t costs_valid;      // 1 after the signed costs were computed
  int64_t pricing_refresh_mark;  // refactor count at the last selector invalidation
  int32_t candidate_capacity;
  int32_t *candidates;      // rejected rows; storage of the active pricing object
  RatioTestRecord *ratio;   // owned
  DenseWorkVector pivot_row;   // [N]
  double *work_costs;       // [N]
  double *signed_costs;     // [N]
  double *phase1_values;    // [N]: +1, -1 or 0
  int32_t *dual_feasible;   // [N]
  int32_t *dual_infeasible; // [N]
  int32_t *index_list;      // [max(N, m)]
  PackedSparseVector rho;   // [m]: row of the basis inverse
  int32_t long_step;        // hidden parameter 1051
  PackedSparseVector flips;      // [N]: columns flipped in this iteration
  PerturbationRecord perturb;
  ProgressRecord progress;
  PackedSparseVector flip_effect;  // [m]: change of the basic values by flips
  DenseWorkVector row_work;        // [m]
  int32_t advanced_start;   // 1 when the run starts from a given basis
  // The run continues the factor of the basis it kept (a warm start after
  // bound changes): the factor is refreshed on the update schedule only, and
  // an optimal end is checked on values computed with the updated factor.
  int32_t warm_factor;
  DualFullPricing *full;    // owned
  DualSteepPricing *steep;  // owned
  int64_t stuck_iteration;  // iteration of the last pivot-free retry on fresh factors (-1 none)
  PricingBias bias;         // over the rows; storage follows the record
  MinSelector selector;     // over n; storage follows the record
  // Sizes the arrays were allocated for; a later initialisation reallocates
  // what has grown.
  int32_t alloc_cols;       // N
  int32_t alloc_rows;       // m
  int32_t alloc_matrix_cols;  // n (selector)
  int64_t alloc_bytes;      // bytes of the record block
};

// Primal simplex work record, one per problem.
struct PrimalSimplexWork {
  int32_t phase;              // 0 not decided, 1, 2
  int32_t stop_in_phase1;     // the primal clean-up ends when phase 1 is reached
  int32_t pricing_kind;       // -1..4
  int64_t phase1_returns;     // falls back from phase 2 to phase 1
  int32_t rejected_count;     // entering candidates marked 33
  int32_t hold_flag;
  int32_t refresh_marker;     // SPLX_REFRESH: recompute duals and reduced costs first
  PerturbationRecord perturb;
  double feas_tol;
  double feas_tol_capped;     // min(EPRHS, working cap); lowered on returns to phase 1
  double feas_tol_in_force;   // used by phase-1 costs, ratio test and feasibility tests
  double opt_tol;             // phase 2
  double user_opt_tol;        // the run's optimality tolerance, read at set-up; never relaxed
  double opt_tol_phase1;      // 1e-7 at initialisation
  int32_t phase1_residual_flag;
  ProgressRecord progress;
  double *work_lower;         // [n]
  double *work_upper;         // [n]
  double *work_rhs;           // [m]
  PackedSparseVector row_vec; // capacity m
  PrimalPartialPricing *partial;
  PrimalFullPricing *full;
  PrimalDevexPricing *devex;
  PrimalSteepPricing *steep;
  int32_t candidate_size;
  int32_t *candidates;        // lent by a pricing module
  RatioTestRecord *ratio;     // owned
  PricingBias bias;           // arrays of N doubles follow the record
  int32_t pricing_param;      // PPRIIND at initialisation; non-zero stops sampling
  int64_t row_samples;
  double row_work_sum;
  double row_length_sum;
  int64_t ftran_samples;
  double ftran_work_sum;
  int64_t btran_samples;
  double btran_work_sum;
  double btran_second_sum;
  // Sizes the arrays were allocated for (see DualSimplexWork).
  int32_t alloc_cols;         // N (bias arrays)
  int32_t alloc_rows;         // m
  int32_t alloc_matrix_cols;  // n
};
