// The cut kernel: the machinery every cut family shares to turn rows of a
// node LP into cuts. Its record holds a row-wise copy of the node LP in
// which every inequality row carries its own slack column, so that every
// kernel row is an equation
//     a x + s_i = b_i ('L'),   a x - s_i = b_i ('G'),   a x = b_i ('E'),
// with s_i >= 0 the column n + i; the bounds of columns and slacks, the LP
// point and the incumbent extended to the slacks, reduced costs and basis
// statuses. A separator builds a base row (a CutRow) from kernel rows and
// hands it to an entry point here, which runs one generator or a set of
// them on it in one or both orientations, keeps the best cut and submits it
// to a cut pool.
//
// One kernel serves one cut round on one thread: the root cut loop creates
// one with its own row copy for each separating pass, the node cut loop one
// that borrows the solve record's row copy for each family search. Every
// separator loads the node LP into it before use; the first load does the
// work, later loads of the same round refresh the bounds only.
//
// Generator codes, each with the work family whose arrays it uses and the
// cut type it gives its cuts when the caller asks for classification
// (kCutTypeClassify): 0 GUB cover, 1 knapsack cover, 2 second knapsack
// cover, 3 complemented MIR, 4 Gomory mixed-integer, 5 strong
// Chvátal-Gomory, 6 flow cover.
//
// Statuses: 0, ZRVERR_NO_MEMORY (ZRVERR_NO_MEMORY), ZRVERR_NULL_POINTER (ZRVERR_NULL_POINTER) for a
// missing kernel, or a generator's status.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutRow;
struct CutPool;
struct ColumnLattice;
struct Problem;
struct MipSolveRecord;
struct MipControl;

// The cut-type argument that asks the kernel to classify a cut by the
// generator that made it.
constexpr int32_t kCutTypeClassify = 28;
// Tolerance codes: the generators' default and tight tolerances.
constexpr double kCutTolDefault = 1e100;
constexpr double kCutTolTight = 1e101;
constexpr int32_t kCutGeneratorCount = 7;

// Work families: each generator asks for its family's arrays once per
// kernel (cut_kernel_reserve).
enum : int32_t {
  CUT_FAMILY_KNAPSACK = 1,  // codes 1 and 2 and the cover separators
  CUT_FAMILY_GUB = 2,       // code 0
  CUT_FAMILY_FLOW = 4,      // code 6
  CUT_FAMILY_MIR = 8,       // codes 3, 4, 5
  CUT_FAMILY_PATH = 16,     // the flow-path separator
};

// Work slots 1..35 (index 0 unused). Element and length of each, and the
// families that list it:
//   1        int32  n+m   1 2 4 8        16, 17  int32  cap_gub   2
//   2, 3, 4  int32  n+m   2              18-20   int32  cap_path  16
//   5, 6     int32  n+m   1 2 4 8 16     21, 22  int32  n+m       16
//   7        int32  n+m   1 2 4 8        23      char   n+m       8
//   8        int32  n+m   1 2 8          24-27   int64  n+m       1 2 4 8
//   9        int32  n+m   1 8            28      double n+m       1 2 4 8
//   10-13    owned by the generator that uses them (cut_kernel_owned_slot)
//   14       int64  n+m   2              29      double n+m       2 4
//   15       int32  n+m   2              30      double n+m       4
//   31       int64  n+m   4              32      int64 zeroed n+m 1 2
//   33, 34   double max(n+m, cap_path)   16
//   35       double cap_pair = 2n        1
constexpr int32_t kCutKernelSlots = 36;

// The environment's settings the generators and row services of a kernel
// read.
struct CutKernelSettings {
  int32_t read;         // 1 once taken from the environment
  int32_t cover_mode;   // which knapsack cover procedures run
  int32_t mark_size;    // item limit of the small knapsacks (negative: of the exact separation)
  double eprhs;         // feasibility tolerance
  double epint;         // integrality tolerance
};

// Ownership: the kernel owns every array it points to, except that with
// own_rows 0 row_begin, row_end, col_index, value and col_type point into
// the solve record's row-wise form and extended column types (never
// written, never freed by the kernel); rhs, sense and row_tag are the
// kernel's own in both cases. private_index and private_value alias
// col_index and value unless cut_kernel_private_rows made copies. All
// arrays come from mem_alloc and go back with mem_free.
struct CutKernelWork {
  const ColumnLattice *lattice;  // the record's column lattice, not owned; may be null
  int32_t own_rows;              // 1: own row copy built from the node LP; 0: the record's borrowed
  int32_t root;                  // 1: made by the root cut loop
  int32_t ncols;                 // n
  int32_t nrows_loaded;          // rows at load; appended rows lie above
  int32_t nrows;                 // m
  int32_t row_capacity;
  int32_t model_rows;            // rows of the presolved problem, leading every node LP
  int64_t model_nnz;             // entries of the model rows, slack entries included
  int32_t ncols_total;           // n + m
  int32_t cap_pair;              // length of slot 35
  int32_t cap_path;              // length of slots 18-20
  int32_t cap_gub;               // length of slots 16-17
  int32_t families;              // bits of the families whose slots exist
  int32_t gub_cache_valid;
  int32_t path_cache_valid;
  int32_t bound_writeback;       // slack bounds found at load go back to the record
  void *slot[kCutKernelSlots];   // work slots 1..35; slot 0 unused
  int64_t slot_bytes[kCutKernelSlots];  // bytes of the generator-owned slots 10-13
  // The knapsack lifting table (least weight per coefficient sum) and its
  // entries; it only grows and is reused between calls.
  double *lift_table;
  int64_t lift_capacity;
  int32_t *prop_scratch;         // n + m: columns changed by cut_row_propagate_bounds
  int64_t *row_begin;            // m: first entry of each row
  int64_t *row_end;              // m: one past its last entry (the slack entry included)
  int32_t *col_index;
  double *value;
  double *rhs;                   // m
  char *sense;                   // m: 'L', 'G' or 'E'
  char *col_type;                // n + m: 'C', 'I' or 'B'
  int32_t *private_index;        // changeable copies of col_index and value
  double *private_value;
  int64_t nnz_loaded;
  int64_t nnz;
  int64_t nnz_capacity;
  int32_t *row_tag;              // m: 0 model rows; pool tag of cut rows; kCutOriginMixed local rows
  double *lb, *ub;               // n + m: global bounds of columns and slacks
  double *node_lb, *node_ub;     // n + m: node bounds, on request
  int32_t *vub_link;             // n + m: binary bounding the column from above, or -1
  double *x;                     // n + m: node LP point with the slacks
  double *incumbent;             // n + m or null
  double *reduced_cost;          // n + m or null
  int32_t *basis;                // n + m or null: column statuses, then row statuses
  CutRow *scratch_row;           // the entry points' two cut buffers
  CutRow *best_row;
  // The point the first load extends to the slacks; null: the control
  // record's node_x. The root cut loop sets it to its own solution array.
  const double *load_point;
  // The settings the generators read, taken from the environment at their
  // first use in this kernel (cut_kernel_settings): a kernel serves one
  // round, so a round reads them once, not once per base row.
  CutKernelSettings settings;
};

// The generators' settings of the kernel, read from env at the first call.
const CutKernelSettings *cut_kernel_settings(Environment *env, CutKernelWork *kernel);

// ---- life, work slots and dispatch ----

// A zeroed kernel for the node LP: counts from the node LP (own_rows 1) or
// the presolved problem (own_rows 0), model rows and entries from the
// record, the lattice from the record's slot, bound write-back on. 0 or
// ZRVERR_NO_MEMORY with *out null; ZRVERR_NULL_POINTER for a missing argument.
int cut_kernel_create(CutKernelWork **out, Problem *presolved, Problem *node_lp, MipSolveRecord *record,
                      int32_t own_rows, int32_t root);
// Frees everything the kernel made (a borrowed row copy only forgotten) and
// clears the handle; a null handle is a no-op.
void cut_kernel_free(CutKernelWork **kernel);
// Makes the work slots of the requested families (bits), raising the pair,
// GUB and path capacities to 2n, gub_length and path_length where those
// families ask. ZRVERR_NULL_POINTER for a null kernel, ZRVERR_NO_MEMORY (slots made so far stay).
int cut_kernel_reserve(CutKernelWork *kernel, int32_t gub_length, int32_t path_length, int32_t families);
// Frees the work slots 1..35, prop_scratch, the lifting table and both cut
// buffers and clears the family bits, capacities and cache flags (when the
// kernel's rows change, the lengths they were made for do).
void cut_kernel_free_work(CutKernelWork *kernel);
// A generator-owned slot (10..13) of at least bytes bytes, kept until the
// kernel is freed or its rows change; null on failure.
void *cut_kernel_owned_slot(CutKernelWork *kernel, int32_t slot, int64_t bytes);
// Typed views of a slot made by cut_kernel_reserve.
template <class T>
inline T *cut_kernel_slot(const CutKernelWork *kernel, int32_t slot) {
  return static_cast<T *>(kernel->slot[slot]);
}

// Runs generator `code` on the base row into cut (emptied first). x and rc
// cover the n + m columns; basis and aux are status arrays (either may be
// null); param is the generator's ratio (0.5; 0.9999 for the Gomory driver)
// and tol a tolerance or kCutTolDefault / kCutTolTight. *divisor (cMIR
// only) and *violation are zeroed first; a cut exists only when *violation
// is positive. A code outside 0..6 answers 0 with no cut.
int cut_kernel_dispatch(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base,
                        const double *x, const double *rc, double param, double tol, const int32_t *basis,
                        const int32_t *aux, int32_t code, CutRow *cut, double *divisor, double *violation);
// One generator into the scratch buffer; a cut of positive violation goes to
// the pool through cut_kernel_submit with the cut type (kCutTypeClassify:
// the generator's).
int cut_kernel_run_generator(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutPool *pool,
                             CutRow *base, const double *x, double param, double tol, const double *rc,
                             const int32_t *basis, const int32_t *aux, int32_t code, int32_t cut_type,
                             double *divisor, double *violation, int32_t *cut_count, int64_t *nonzero_count);
// Every generator of the mask (bit k = code k) on the base row, passes 0:
// as given, 1: also negated. *best is the buffer holding the best cut by the
// cut-pool score at x (ties to the lower code and the first orientation),
// *code its generator (-1 for none), *divisor the first non-zero divisor,
// *violation its violation (0 for none). The base row ends as given, also
// after a failure.
int cut_kernel_try_generators(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base,
                              int32_t passes, const double *x, double param, double tol, const double *incumbent,
                              const double *lb, const double *ub, const double *rc, const int32_t *basis,
                              const int32_t *aux, uint32_t mask, CutRow **best, int32_t *code, double *divisor,
                              double *violation);
// try_generators, then the best cut (positive violation) goes to the pool
// with the cut type. *score (when given) is its cut-pool score, 0 without a
// cut: the efficacy separators rank base rows by.
int cut_kernel_separate_row(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutPool *pool,
                            CutRow *base, int32_t passes, double param, double tol, const double *x,
                            const double *incumbent, const double *lb, const double *ub, const double *rc,
                            const int32_t *basis, const int32_t *aux, uint32_t mask, int32_t cut_type,
                            int32_t *code, double *divisor, double *violation, int32_t *cut_count,
                            int64_t *nonzero_count, double *score);
// try_generators, the best cut copied (entries, rhs, tag, origin) into the
// caller's row instead of submitted; the row stays empty without a cut.
int cut_kernel_best_cut(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base,
                        int32_t passes, const double *x, double param, double tol, const double *incumbent,
                        const double *lb, const double *ub, const double *rc, const int32_t *basis,
                        const int32_t *aux, uint32_t mask, CutRow *out, int32_t *code, double *divisor,
                        double *violation);
// Hands one kernel cut to a pool: strengthened in place (row tightening,
// mode 3), added as an 'L' row with its tag, the row emptied; when the pool
// stored it (status 0, no duplicate) *cut_count grows by 1 and
// *nonzero_count by its entries.
int cut_kernel_submit(Environment *env, CutKernelWork *kernel, CutPool *pool, CutRow *cut, int32_t cut_type,
                      int32_t *cut_count, int64_t *nonzero_count);
// The cut type of a generator code (cuts of an unknown code: -1).
int32_t cut_kernel_generator_type(int32_t code);

// ---- the kernel view of the node LP ----

// Loads the node LP (first call) or refreshes the bounds (later calls):
// row copy (own or borrowed), global bounds with derived slack upper bounds
// written back to the record under its write lock, variable-upper-bound
// links, point and incumbent with slacks, reduced costs and basis where the
// LP has them. env is required. 0 or ZRVERR_NO_MEMORY (the kernel then fit only for
// cut_kernel_free), or the incumbent copy's status.
int cut_kernel_load(Environment *env, CutKernelWork *kernel, Problem *presolved, Problem *node_lp,
                    MipSolveRecord *record, MipControl *control);
// After the node LP was solved again (rows unchanged): the point (from
// point, or as the first load finds it when null), the incumbent, reduced
// costs and basis are read anew, and point becomes the load point. A kernel
// not loaded yet only takes the load point. Statuses as cut_kernel_load.
int cut_kernel_reload_solution(Environment *env, CutKernelWork *kernel, Problem *presolved, Problem *node_lp,
                               MipSolveRecord *record, MipControl *control, const double *point);
// Builds the kernel's own row copy from the node LP (load's first step).
int cut_kernel_build_rows(Environment *env, CutKernelWork *kernel, Problem *node_lp, MipSolveRecord *record,
                          MipControl *control, TickCounter *ticks);
// Fills node_lb and node_ub for the control record's node (slack bounds
// derived from them, nothing written back). 0, ZRVERR_NO_MEMORY or the node-bound
// service's status, both arrays freed on failure.
int cut_kernel_load_node_bounds(Environment *env, CutKernelWork *kernel, MipSolveRecord *record, Problem *problem,
                                MipControl *control);
// Private copies of col_index and value a caller may change without
// touching a borrowed copy. 0 or ZRVERR_NO_MEMORY (both dropped).
int cut_kernel_private_rows(CutKernelWork *kernel, TickCounter *ticks);
// Room for r more rows and e more entries (own row copy only). 0 or ZRVERR_NO_MEMORY.
int cut_kernel_reserve_rows(CutKernelWork *kernel, int32_t r, int64_t e);
// Appends one row with its slack into reserved room; returns rhs.
double cut_kernel_append_row(CutKernelWork *kernel, int32_t count, const int32_t *columns, const double *values,
                             char sense, int32_t tag, double rhs, TickCounter *ticks);
// Removes every row appended since the load.
void cut_kernel_drop_appended_rows(CutKernelWork *kernel);
// lb_j = max(lb_j, value), for j < n also with lower[j], which takes it.
void cut_kernel_raise_lower(CutKernelWork *kernel, double *lower, int32_t j, double value);
// ub_j = min(ub_j, value), also with upper[j], which takes it (any j).
void cut_kernel_lower_upper(CutKernelWork *kernel, double *upper, int32_t j, double value);
