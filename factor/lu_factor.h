// Basis LU factorization and the triangular solves with it: the interface
// used by the simplex methods and everything else outside factor/.
//
// The factor object exists in four builds: double or x87 80-bit extended
// values, 64-bit or 32-bit entry offsets. An object carries its build in its
// first two words (LuFactorBase); every function here reads them and calls
// the routine of that build (one template instantiated four times).
#pragma once
#include <cstdint>

#include "model/ivlist.h"
#include "runtime/core.h"
#include "runtime/workvec.h"

// Statuses of the factorization.
enum : int {
  LU_DENSE_NO_MEMORY = 9000, // the dense kernel could not get its block
  LU_REPAIRED = 9002,        // singular basis repaired, or candidate basis singular
  LU_UNSTABLE = 9003,        // the exchange failed the stability test
  LU_NUMERICS = 9009,        // raise the Markowitz threshold and factor again
  LU_OFFSETS = 9023,         // the sizes do not fit 32-bit offsets
};

// The first two words of every factor object.
struct LuFactorBase {
  int32_t extended;  // 1: values are 80-bit extended
  int32_t offsets32; // 1: entry offsets are 32-bit
};

// Column access to [A | I | unit columns]: variables 0..n-1 are the
// structural columns of the matrix; a variable v >= n is a slack or a unit
// column with one entry, in row extra_row[v-n] with coefficient extra_coef[v-n].
struct LuColumns {
  int32_t m = 0;                   // rows
  int32_t n = 0;                   // structural columns
  int32_t n_user = -1;             // model columns among them (range columns follow); -1: all
  const int64_t *beg = nullptr;    // column starts
  const int32_t *cnt = nullptr;    // column counts
  const int32_t *idx = nullptr;    // row indices
  const double *val = nullptr;     // values
  int32_t n_extra = 0;             // variables n..n+n_extra-1
  int32_t n_slack = 0;             // the first n_slack of them are slacks; unit columns follow
  int32_t *extra_row = nullptr;    // row per extra variable (room for n_slack + m)
  double *extra_coef = nullptr;    // coefficient per extra variable
  int32_t extra_cap = 0;           // room of extra_row/extra_coef (repair unit columns)
};

// What the singularity repair reads and writes of a running simplex method.
// Every record is optional: a null pointer means the method has none.
//
// The candidate list of a pricing object: variables, room for `capacity`.
struct LuCandidateList {
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t *items = nullptr;
};
// The primal simplex's work record.
struct LuPrimalWork {
  const double *work_lower = nullptr;     // working bounds by variable
  const double *work_upper = nullptr;
  // Candidate lists of the second, third and fourth pricing objects.
  LuCandidateList *candidates2 = nullptr;
  LuCandidateList *candidates3 = nullptr;
  LuCandidateList *candidates4 = nullptr;
  double *weights3 = nullptr;  // weights of the third pricing object by variable
  double *weights4 = nullptr;  // weights of the fourth pricing object by variable
  int32_t *pos_flags4 = nullptr; // flags of the fourth pricing object by basis position
};
// The dual simplex's work record.
struct LuDualWork {
  int32_t *marks = nullptr;    // by basis position; 32: a dual fixed by a repair
  int32_t pricing_kind = 0;    // 3: new weights from the pricing row copy
  double *weights = nullptr;   // by basis position; used when the first is positive
  // The positions that carry a mark, in list order; room for one entry per
  // basis position.
  int32_t *marked = nullptr;
  int32_t marked_count = 0;
  // Second array of the weight object, by basis position, and its flag:
  // 1 says the array is all zero.
  double *weights2 = nullptr;
  int32_t weights2_zero = 0;
};
// The row-wise copy of the matrix kept for pricing.
struct LuRowCopy {
  const int64_t *beg = nullptr;
  const int64_t *end = nullptr;
  const double *val = nullptr;
};

struct LuProblem;

// The pricing of a running simplex method as the factorization reaches it:
// hooks the simplex installs with its problem as handle. Each may be null.
struct LuPricingHooks {
  void *handle = nullptr;
  // Before a factorization: candidates rejected until now become eligible.
  void (*refresh_marked)(void *handle) = nullptr;
  // After a successful factorization (lp holds the new factor object): the
  // bias weights are computed anew.
  void (*refactored)(LuProblem *lp, void *handle) = nullptr;
  // The factorization raised the Markowitz threshold.
  void (*markowitz_raised)(void *handle) = nullptr;
  // After a column replacement: the bias weights follow the basis change.
  void (*replaced)(LuProblem *lp, void *handle) = nullptr;
  // The singularity repair made variable var nonbasic (left) or basic
  // (entered): the pricing row copy follows.
  void (*column_left)(void *handle, int var) = nullptr;
  void (*column_entered)(void *handle, int var) = nullptr;
  // Switch to extended precision: the pricing row copy gets its extended
  // accumulator; 1001 when that allocation fails.
  int (*widen)(void *handle) = nullptr;
};

// The problem as the factorization sees it: the matrix, the values that
// outlive every factor object, the parameters the factorization reads, the
// basis and the counters of the simplex state. The simplex methods keep it.
struct Problem;
struct LuProblem {
  Environment *env = nullptr;
  Problem *problem = nullptr;  // the problem viewed (null for a bare view)
  LuColumns cols;
  // Sizes carried from one factor object of the problem to the next.
  double row_file_factor = 3.0;
  double col_file_factor = 3.0;
  int64_t eta_cap_hint = 1;
  int64_t u_col_extra = 1;
  // Parameters.
  int32_t reinv = 0;           // refactorization interval, 0 automatic
  int32_t advind = 1;          // keep a held factorization at set-up
  int32_t build_extended = 0;  // hidden 1093
  int32_t build_offsets = 0;   // hidden 1133
  int32_t header_sort = 0;     // hidden 1120
  int32_t poll_termination = 0;// hidden 1137
  int32_t simdisplay = 1;
  double eprhs = 1e-6;
  // Names, senses, right-hand sides and bounds (may be null).
  const char *const *col_names = nullptr;
  const char *const *row_names = nullptr;
  const char *senses = nullptr;
  const double *rhs = nullptr;
  const double *lb = nullptr; // by variable, structural and extra
  const double *ub = nullptr;
  // The factor object, null while there is none.
  LuFactorBase *factor = nullptr;
  // Basis: the basic variable per position, the status per variable
  // (0 lower, 1 basic, 2 upper, 3 superbasic), the basic values.
  int32_t *header = nullptr;
  int32_t *status = nullptr;
  double *x_basic = nullptr;
  // Cost, lower and upper bound of the basic variable per position (may be null).
  double *cost_basic = nullptr;
  double *lb_basic = nullptr;
  double *ub_basic = nullptr;
  // 0: the dual values are stale.
  int32_t duals_current = 1;
  int64_t iterations = 0;
  // Simplex state counters read and written by the refactorization.
  int32_t singular_repairs = 0;
  int32_t singular_repair_limit = 10;
  int32_t singular_report_from = 0;
  int32_t *column_marks = nullptr; // by variable; 32: fixed because of singularity
  // Records of a running simplex method (all may be null).
  LuPrimalWork *primal = nullptr;
  LuDualWork *dual = nullptr;
  LuRowCopy *row_copy = nullptr;
  IndexedValueList *superbasic_values = nullptr; // keyed by variable
  IndexedValueList *position_list = nullptr;     // keyed by basis position
  const double *reduced_costs = nullptr;    // by variable
  const double *duals = nullptr;            // by row
  int64_t refactor_count = 0;
  uint64_t rand_state = 0x2545F4914F6CDD1Dull;
  // Refactor routine of the running method, used when an update is refused
  // or the cost rule asks for a refactorization; null: lu_factor_basis.
  int (*refactor)(LuProblem *lp, void *handle) = nullptr;
  void *refactor_handle = nullptr;
  // The running method's pricing (null hooks: it keeps none).
  LuPricingHooks pricing;
  double markowitz_tol = 0.01;
  double pivot_tol = 1e-8;
  // Relative cost of a refactorization in the automatic update rule: 10 for
  // a primal run pricing only with its fourth object, 12 for a dual run
  // whose only norm object is the second one with its flag 0, else 20.
  double refactor_weight = 20;
  // After a refactorization without a refactor routine repaired a singular
  // basis: brings duals, values and basic values into line with the repaired
  // basis (the update then reports success). Null: the update answers 9002.
  int (*refresh_after_repair)(LuProblem *lp, void *handle) = nullptr;
  void *refresh_handle = nullptr;
};

// The factorization's view of a problem object (matrix, slacks of the
// inequality rows, the sizes kept in its model data, the parameters of its
// environment, the basis and values of its solution record, the counters of
// its simplex state, its factor object), and the store of the sizes, the
// counters and the factor object back into it. The simplex adds the views of
// its work records and its hooks (simplex/update/factor_view.h).
int lu_problem_view(Problem *lp, LuProblem *view);
// The environment whose settings and random stream the factorization uses,
// with the settings it reads taken from it.
void lu_view_use_env(LuProblem *view, Environment *env);
void lu_problem_view_store(Problem *lp, const LuProblem *view);
// The problem's factor: attaching its record (model/attached.h; done when a
// factor object is made for the problem and by lu_problem_view_store; 0 or
// 1001), and freeing or invalidating the factor whatever its build.
struct LuFactor;
int lu_attach_record(Problem *lp);
void lp_factor_free(Problem *lp);
void lp_factor_invalidate(Problem *lp);
// 1 when the factor object holds a factored basis.
int lu_factor_is_factored(const LuFactor *factor);

// Object life cycle and builds.
void lp_variant_flags(const LuProblem *lp, int *extended, int *offsets32);
int lu_alloc(LuProblem *lp);
void lu_free(LuProblem *lp);
void lu_invalidate(LuProblem *lp);
void lu_invalidate_soft(LuProblem *lp);
void lu_keep_factor(LuProblem *lp);
int lu_should_refactor(LuProblem *lp);
// Updates since the last factorization (0 right after one).
int lu_update_count(const LuFactorBase *f);
void lu_set_unit_leaving_row(LuFactorBase *f, int c);
// Drops the spike and the leaving-row vector the object holds for the next
// update, so no later update takes them for another column. Null: nothing.
void lu_clear_held_vectors(LuFactorBase *f);
int lu_switch_to_extended(LuProblem *lp);
int lu_switch_to_wide_offsets(LuProblem *lp);
int lp_has_factor(const LuProblem *lp);
int lp_has_kept_factor(const LuProblem *lp);
int lu_restore_from_copy(LuProblem *lp, const LuFactorBase *saved);

// Factorization.
int lu_factor_basis(LuProblem *lp, double *threshold, int repair_mode, double *ratio_out, double tol);
int lu_factor_given_basis(LuProblem *lp, int n, const int *header, int *col_flags_out, int *row_flags_out,
                          double u, double tol, const int *row_mask);
int lu_find_dependent_rows(LuProblem *lp, int *count, int *row_flags, double *values, double tol);

// Update.
void lu_update_factor(LuProblem *lp, int r, int q, int discard, int *status, double alpha_abs);
int lu_update_or_refactor(LuProblem *lp, int r, int q, int leave_var, double alpha, double active_nnz);

// Solves (the factor must be factored).
void ftran_dense(LuFactorBase *f, double *x, const double *a, TickCounter *ticks);
int ftran_sparse(LuFactorBase *f, DenseWorkVector *result, const PackedSparseVector *a, TickCounter *ticks);
int ftran_spike(LuFactorBase *f, DenseWorkVector *result, const PackedSparseVector *a, TickCounter *ticks);
int ftran_spike_counted(LuFactorBase *f, DenseWorkVector *result, const PackedSparseVector *a, uint64_t *count,
                        TickCounter *ticks);
void ftran_spike_partial(LuFactorBase *f, const PackedSparseVector *a, TickCounter *ticks);
void solve_leaving_row(LuFactorBase *f, int c, TickCounter *ticks);
void btran_dense(LuFactorBase *f, double *y, const double *c, TickCounter *ticks);
void btran_sparse(LuFactorBase *f, PackedSparseVector *out, const PackedSparseVector *a, TickCounter *ticks);
void btran_unit(LuFactorBase *f, PackedSparseVector *out, int r, TickCounter *ticks);
void btran_unit_cached(LuFactorBase *f, PackedSparseVector *out, int r, TickCounter *ticks);
void btran_unit_add_scaled(LuFactorBase *f, double *y, int r, TickCounter *ticks, double d);
void btran_unit_cached_counted(LuFactorBase *f, PackedSparseVector *out, int r, uint64_t *count, TickCounter *ticks);
void ftran_pattern_count(LuFactorBase *f, double *result, const double *rhs, TickCounter *ticks);

// Paired solves for steepest-edge pricing. alpha = B^-1 a_q and tau =
// B^-1 rho in one pass (tau kept where alpha is not zero; the spike of a_q
// kept for the update); tau's array must be zero on entry unless it is the
// first right-hand side itself.
void ftran_pair_sparse(LuFactorBase *f, DenseWorkVector *alpha, const PackedSparseVector *aq, double *tau,
                       const PackedSparseVector *rho, TickCounter *ticks);
void ftran_pair_sparse_counted(LuFactorBase *f, DenseWorkVector *alpha, const PackedSparseVector *aq, double *tau,
                               const PackedSparseVector *rho, uint64_t *shared, uint64_t *extra, TickCounter *ticks);
void ftran_pair_dense(LuFactorBase *f, double *tau, double *b1, DenseWorkVector *alpha, const PackedSparseVector *aq,
                      TickCounter *ticks);
void ftran_pair_packed(LuFactorBase *f, double *tau, double *b1, DenseWorkVector *alpha,
                       const PackedSparseVector *aq, TickCounter *ticks);
// rho = B^-T e_r and w = B^-T alpha_q in one pass (w by row, cleared first).
void btran_unit_and_column(LuFactorBase *f, PackedSparseVector *rho, int r, double *w, const DenseWorkVector *aq,
                           TickCounter *ticks);
void btran_unit_and_column_counted(LuFactorBase *f, PackedSparseVector *rho, int r, double *w,
                                   const DenseWorkVector *aq, uint64_t *first, uint64_t *second, TickCounter *ticks);
int solve_condition_estimate(LuProblem *lp, double *estimate, TickCounter *ticks);
int64_t lu_get_basis_nnz(const LuFactorBase *f);
int64_t lu_get_factor_nnz(const LuFactorBase *f);
