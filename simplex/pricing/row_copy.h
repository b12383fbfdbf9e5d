// Pricing row copy and pricing products.
//
// Pricing needs row vectors times the column space [A | slack columns]: the
// reduced costs d = c - pi'[A | S] and the pivot row alpha_r = rho'[A | S].
// The PricingRowCopy of a problem keeps the matrix row-wise so that a sparse
// row vector touches only its own rows. The usual copy (mode 0) holds the
// nonbasic, non-fixed columns with the entries of columns at their upper bound
// negated, and follows the basis column by column: every row keeps room for
// all the columns it may hold, basic ones included, so an add or remove never
// moves another row. Very wide problems get the blocked copy (mode 1): all
// non-fixed columns, unsigned, split into column blocks; its products read the
// statuses instead of following the basis. Presolve passes build standalone
// structural copies (mode 2).
//
// Callers: the dual and primal simplex set-up, iterations and pricing
// modules, the norm initialisations, the basis update, the crossover, strong
// branching, the freezer (stale or free), and the factorization through the
// hooks installed by price_install_factor_hooks.
//
// Column space: columns 0..n-1 are the matrix columns, n..N-1 the slack
// columns (one entry each); statuses 0 lower, 1 basic, 2 upper, 3 free or
// superbasic; column marks 2 (fixed) and 33 (rejected until the next
// refactorization). Signed reduced costs are negated at the upper bound and
// 1e37 marks a basic or excluded column.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/workvec.h"
#include "simplex/common/records.h"

struct Problem;
struct TickCounter;
struct LuProblem;

// Fill modes.
enum : int32_t { ROWCOPY_USUAL = 0, ROWCOPY_BLOCKED = 1, ROWCOPY_STANDALONE = 2 };

// The blocked layout is considered only above this many matrix columns.
constexpr int32_t ROWCOPY_BLOCKED_MIN_COLS = 24576;
// A pivot-row entry whose sum cancelled exactly keeps its place in the
// pattern with this value (usual copy).
constexpr double ROWCOPY_CANCELLED = 1e-75;

// Life cycle of the problem's copy.
int price_build_row_copy(Problem *lp, TickCounter *ticks);
void price_free_row_copy(Problem *lp, TickCounter *ticks);
void price_invalidate_row_copy(Problem *lp);
void price_mark_row_copy_stale(Problem *lp);
int price_alloc_row_copy(Problem *lp, int64_t capacity, TickCounter *ticks);
int price_alloc_row_copy_extended(Problem *lp);
// Fills copy from the problem; glb/gub are the MIP's global bounds or null.
int price_fill_row_copy(PricingRowCopy *copy, Problem *lp, const double *glb, const double *gub, int32_t mode,
                        TickCounter *ticks);
// A standalone copy (room for capacity entries) or null with *status 1001.
PricingRowCopy *price_new_row_copy(int32_t rows, int64_t capacity, int *status);
void price_free_standalone_row_copy(PricingRowCopy **copy);

// A saved state of the problem's built usual copy: its room, its entries and
// its entry map. Strong branching saves the copy of the base basis once and
// puts it back before each trial instead of filling the copy again from the
// restored basis. The copy owns its image, so the storage is reused from
// call to call; the changes of the copy note what they touch, so a restore
// copies back those rows and map places alone.
struct PricingRowCopyImage {
  bool valid = false;
  int32_t rows = 0;
  int32_t map_cols = -1;  // -1: no map saved
  int64_t reserved = 0;
  int32_t scale_mode = 0;  // the matrix's scaling when saved
  bool scaled = false;
  std::vector<int64_t> row_start, row_end, entry_slot;
  std::vector<int32_t> col_index;
  std::vector<double> values;
  // What the copy's changes since the save or the last restore touched: the
  // rows and the columns whose entry map places moved (marked once each), or
  // all of it after a fill or a new entry map. A restore puts back only
  // these.
  bool whole = false;
  std::vector<char> row_mark, col_mark;
  std::vector<int32_t> rows_touched, cols_touched;
};
// Saves the problem's copy into its image; false when the copy is missing,
// stale or blocked (or no memory), the image then not valid.
bool price_save_row_copy(Problem *lp, TickCounter *ticks);
// Makes the saved image the problem's built copy again; false, and the copy
// marked stale, when there is no valid image or the copy cannot take it
// (another row count, too little room, an entry map of another shape,
// another scaling of the matrix).
bool price_restore_row_copy(Problem *lp, TickCounter *ticks);
// The image no longer describes a state to go back to.
void price_forget_row_copy_image(Problem *lp);

// Incremental changes of the usual copy (nothing for j >= N, a fixed j, or a
// missing, stale or blocked copy).
void price_row_copy_add_column(Problem *lp, int32_t j, TickCounter *ticks);
void price_row_copy_remove_column(Problem *lp, int32_t j, TickCounter *ticks);
void price_row_copy_flip_column(Problem *lp, int32_t j, TickCounter *ticks);
// Negates the listed structural columns; marks (one int per column) are all
// zero on entry and on return.
void price_flip_columns(Problem *lp, int32_t count, const int32_t *cols, int32_t *marks, TickCounter *ticks);

// Products.
// pi = B^-T c_B, then d over N (cost may be null for the usual copy).
void price_reduced_costs_from_duals(Problem *lp, double *pi, double *d, const double *cost, TickCounter *ticks);
// result = rho'[A | S] over N with its pattern; work (may be null) grows by
// the copy entries touched.
void price_row_times_matrix(DenseWorkVector *result, const PackedSparseVector *rho, const PricingRowCopy *copy,
                            const int32_t *status, int64_t *work, TickCounter *ticks);
// The same in double precision, a dense result listing the structural
// entries (below n) first; *structural is their count, -1 after a sparse
// product.
void price_row_times_matrix_split(int32_t n, DenseWorkVector *result, const PackedSparseVector *rho,
                                  const PricingRowCopy *copy, const int32_t *status, int32_t *structural,
                                  int64_t *work, TickCounter *ticks);
// result[0..k) = initial - sum over the entries (i, v) of x of v times line i
// of a line-wise store (initial may be null: zero).
void price_row_times_matrix_colwise(int32_t k, double *result, const double *initial, const PackedSparseVector *x,
                                    const int64_t *starts, const int64_t *ends, const int32_t *indices,
                                    const double *values, TickCounter *ticks);

// Signed cost arrays.
void price_signed_reduced_costs(Problem *lp, TickCounter *ticks);
void price_set_primal_cost(Problem *lp, int32_t j);
int32_t price_set_primal_costs(Problem *lp, TickCounter *ticks);
// After a refactorization: rejected columns and rows become eligible again.
void price_refresh_marked_columns(Problem *lp, TickCounter *ticks);

// The factorization's hooks into pricing: marks before a factorization,
// bias weights after one and after each update, the row copy through a
// singularity repair and the extended accumulator on the switch to extended
// precision. The view must belong to lp.
void price_install_factor_hooks(Problem *lp, LuProblem *view);
// What the hooks do around a factorization, for a factor made without them in
// place: rejected columns and rows become eligible again, and the bias
// weights are computed anew.
void price_after_unhooked_factor(Problem *lp);

// Frees a pricing object of either method: a candidate list lent from the
// object (candidates pointing into its bytes) is detached first (pointer
// null, length 0), then the object is freed and its slot nulled.
void price_free_object(void **slot, int64_t bytes, int32_t **candidates, int32_t *candidate_len);

// The primal pricing modules' cost arrays and devex weights: see
// simplex/pricing/primal_pricing.h.
