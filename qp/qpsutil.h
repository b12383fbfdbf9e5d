// Kernels of the quadratic simplex on its KKT problem (qp/qpkkt.h): the
// candidates of the ratio test and the choice among them, and the sparse
// factorization of its basis (QpBasisFactor, at the end).
//
// alpha is the transformed entering column, packed by basis position; x the
// basic values and lower/upper the bounds every basis position must respect
// in the current kind of iteration (infinite: -1e20, 1e20). A basic value
// changes by -alpha_p t when the entering column moves by t in direction +1.
#pragma once
#include <cstdint>
#include <vector>

#include "factor/lu_factor.h"
#include "runtime/core.h"
#include "runtime/workvec.h"
#include "simplex/common/records.h"

struct LpData;
struct Problem;
struct QpSimplexWork;

// The ratio-test record: the candidates of the last test and its outcome.
struct RatioWork {
  const int32_t *col_nnz;  // non-zero count of each KKT column
  double pivot_tol;        // smallest acceptable pivot magnitude (1e-8 at allocation)
  double harris_tol;       // Harris tolerance of the next selection
  int32_t len;             // number of candidates
  int32_t *cand_pos;       // basis position of each candidate
  double *cand_step;       // step at which each candidate reaches its bound
  double *cand_alpha;      // |alpha| of each candidate
  int32_t leaving_pos;     // chosen leaving position, -1 when the entering column only moves to a bound
  double step;             // the step chosen
  double harris_bound;     // the Harris bound of the last selection
  double obj_change;       // objective change of the step
  double max_alpha;        // largest |alpha| seen
  int32_t leaving_status;  // new status of the leaving column
};

// The basis a ratio test works against.
struct QpBasisView {
  const double *x;      // basic value at each position
  const double *lower;  // lower bound of each position
  const double *upper;  // upper bound of each position
  const int32_t *head;  // KKT column at each position
};

constexpr double kQpPivotTol = 1e-8;
constexpr double kQpAlphaZero = 1e-13;  // an alpha of this magnitude or less gives no candidate

// What the ratio test and the single-position shifts read and move: the
// basis (per position), the statuses and classes of the KKT columns, the
// working bounds and right-hand side, the KKT problem's own data, and the
// state of the iteration.
struct QpTableau {
  double *x;          // basic value at each position
  double *lower;      // bounds of each position
  double *upper;
  const int32_t *head;       // KKT column at each position
  const int32_t *basis_pos;  // position of each KKT column, -1 nonbasic
  const int32_t *status;     // status of each KKT column (0 lower, 1 basic, 2 upper, 3 free)
  int32_t *col_class;        // class of each KKT column (2 fixed), may be null
  double *lb;                // working bounds of each KKT column
  double *ub;
  double *by_row;            // working right-hand side of each KKT row
  const double *kkt_lb;      // the KKT problem's own bounds and right-hand side
  const double *kkt_ub;
  const double *kkt_rhs;
  double *obj_constant;      // objective constant the cost shifts move
  int32_t rows;              // basis positions (KKT rows)
  int32_t orig_rows;         // m: row m + j is the stationarity row of primal column j
  int32_t pair_count;        // primal columns 0 .. pair_count-1
  int32_t dual_offset;       // dual column of primal j: dual_offset + j
  int primal_type;           // 1 in a primal-type iteration
  int phase;                 // 1 or 2: the mode of the shifts (phase 1 quiet, phase 2 counted)
  int from_pending;          // the entering column came from a pending list
  int32_t force_pair;        // primal column of the broken pair, -1 when none
  int32_t entering_pos;      // position of the entering column's complement
  int lu_updates;            // updates of the factor since its last factorization
  double feas_tol;           // feasibility tolerance in use
  double tol_c;              // shift tolerance
  double eprhs;              // the feasibility tolerance of the settings
  double scale_a;            // factor of objective changes
  PerturbationRecord *perturb;
  Environment *env;          // its random generator draws the quiet shifts' sizes
  // The largest counted shift; 0 for the default of 1000. A caller whose
  // basic values can be far off their bounds for reasons other than its
  // steps (values recomputed on fresh factors of a poorly conditioned
  // basis) passes a bound of the order of its tolerances.
  double shift_max;
};

// Statuses of the ratio test.
constexpr int kQpRatioOk = 0;
constexpr int kQpRatioUnbounded = 2;     // no reliable pivot element
constexpr int kQpRatioRefactor = 9003;   // refactor and retry the iteration
constexpr double kQpNoStep = 1e75;       // the step and change when nothing limits
constexpr int kQpShiftQuiet = 1;         // a shift of any size, not counted
constexpr int kQpShiftCounted = 2;       // at most 1000 (or the tableau's shift_max), counted

// Bound shift of the primal column at a basis position (its position bound
// and working bound on the violated side, or the upper side when feasible,
// by max(10 tol_c, violation)): 1 when shifted, 0 for another column or a
// counted shift above 1000.
int qp_shift_bound_of_position(QpTableau *t, int32_t pos, int mode);
// Cost shift of the dual column at a basis position through the right-hand
// side of its partner's stationarity row: 1 with *value the new right-hand
// side when shifted, else 0 with *value the hint (10 when the shift is too
// large, 0 for a free partner at zero).
int qp_shift_cost_of_position(QpTableau *t, int32_t pos, int mode, double hint, double *value);

// The objective change F(t) = -M s t (g - L s t / 2) of a step t in
// direction s with curvature terms M and L and gradient g.
double qp_step_objective_change(double m, double l, int s, double t, double g);

// The ratio test of the entering column e moving in direction s (0 lets the
// test choose with a broken pair): gradient g, the distance c the column may
// move on its own. Fills rw; 0, 2 (no reliable pivot) or 9003 (refactor and
// retry).
int qp_ratio_test(RatioWork *rw, QpTableau *t, int direction, const PackedSparseVector *alpha, int32_t e, double g,
                  double c, TickCounter *ticks);

// The violation that makes the entering column e attractive, seen at the
// position u of its complement, and the direction e moves in (+1 up, -1
// down, 0 none) through *direction when asked for.
double qp_entering_violation(const QpTableau *t, int32_t e, int32_t u, int *direction);

// The MIP's estimate of the objective change when the basic primal column
// whose dual column is `dual_col` is forced to `target` in direction s
// (alpha: the column that moves it): 1e75 when nothing blocks, 0 for a
// negative step.
double qp_branch_estimate(RatioWork *rw, QpTableau *t, int direction, const PackedSparseVector *alpha,
                          int32_t dual_col, double target, TickCounter *ticks);

// The objective of the basic solution by the KKT identity (never from
// x'Qx): half the sum of basic values times their working costs,
// right-hand sides or bounds, of the nonbasic primal columns' bounds times
// their costs, of the broken pair's product and of the cost shifts still
// pending, times the sense, plus the objective constant, times scale_a.
double qp_objective_value(const QpSimplexWork *w, const QpTableau *t, int objsen, TickCounter *ticks);

// The bounds basis positions first..last must respect: in a primal-type
// iteration the working bounds (free for a column dropped after a singular
// basis, sign-restricted for the broken pair's dual), in a dual-type one the
// sign its partner's status asks of each dual column, free primal columns
// and row duals, and the far side of its bounds for a broken pair's primal.
void qp_set_basic_bounds_primal(QpTableau *t, int32_t first, int32_t last, TickCounter *ticks);
void qp_set_basic_bounds_dual(QpTableau *t, int32_t first, int32_t last, TickCounter *ticks);
// Whether the basis meets the condition of phase 2 of the method within
// tolerance tol: the duals' signs for the dual method (kQpMethodDual), the
// primal bounds for the primal method.
bool qp_is_phase2_feasible(const QpSimplexWork *w, const QpTableau *t, int method, double tol, TickCounter *ticks);
// Chooses the phase: phase 2 with its position bounds when the basis meets
// its condition (removing the other phase's changes quietly), else phase 1
// with shifts, tightening tol_b when coming back from phase 2 unless
// no_tightening. Sets w->phase and t->phase; answers the objective.
double qp_choose_phase(QpSimplexWork *w, QpTableau *t, int method, int objsen, int no_tightening, double tol,
                       TickCounter *ticks);

// The final check of an optimal basis against the KKT problem's own bounds
// (not the working ones): the largest primal bound violation of a basic
// primal column and the largest sign violation of a basic dual column whose
// partner is not fixed, in the problem's units and, with column scale
// factors (colscale, null when unscaled), also divided by the basic column's
// factor. The status 1 becomes 5 when a measure exceeds eprhs.
struct QpFinalMeasures {
  double primal_scaled, primal_unscaled, dual_scaled, dual_unscaled;
};
QpFinalMeasures qp_final_measures(const QpTableau *t, const double *colscale, TickCounter *ticks);
int qp_check_final_infeasibility(const QpTableau *t, const double *colscale, int solution_status, double eprhs,
                                 TickCounter *ticks);

// Pricing. The key of pair j (w->dj[j]; most negative best, 1e37 not
// eligible): in a primal-type iteration the signed value of its basic dual
// column while j sits at a bound (-1e37 for a free column with a large
// one), in a dual-type iteration the signed bound violation of basic
// primal column j. qp_price_init computes every key and empties the
// selector; the updates recompute the pairs at the given basis positions or
// of the given KKT columns and tell the selector.
constexpr double kQpKeyNone = 1e37;
void qp_price_init(QpSimplexWork *w, QpTableau *t, TickCounter *ticks);
void qp_price_update_positions(QpSimplexWork *w, QpTableau *t, int32_t count, const int32_t *positions,
                               TickCounter *ticks);
void qp_price_update_columns(QpSimplexWork *w, QpTableau *t, int32_t count, const int32_t *columns,
                             TickCounter *ticks);
// Chooses the entering column: the complement of the last leaving column
// while a pair is broken, else a pending candidate, else the best key (by
// the selector while w->price_mode < 1, by a scan of the basis otherwise).
// True with *entering and w->entering_pos when one was found;
// *objective_stale is set when the primal-type pending list ran empty (the
// caller recomputes the objective).
bool qp_price(QpSimplexWork *w, QpTableau *t, int32_t *entering, int *objective_stale, TickCounter *ticks);

// The stall monitor (w->stall). The last iteration as it sees it: whether it
// changed the basis, the column that left and the column that entered.
struct QpLastPivot {
  int basis_changed;
  int32_t leaving;
  int32_t entering;
};
// What a check asks of the caller: nothing, or to factor the basis and
// prepare the iteration again (after a perturbation in phase 2), then reset.
constexpr int kQpStallNothing = 0;
constexpr int kQpStallPrepare = 1;
// Sets the reference to the present state: the phase, the iteration count
// and the objective (sense x objective, just below it in a primal-type
// iteration, just above in a dual-type one).
void qp_stall_reset(QpSimplexWork *w, const QpTableau *t, int64_t iterations, double objective, int objsen);
// Watches the objective after an iteration: recomputes it periodically
// (*objective), counts pivots on fixed columns as progress, and after
// stall_limit iterations without progress perturbs (quietly in phase 1,
// counted in phase 2, moving *objective_limit out of the way) or, with a
// perturbation active, tightens tol_c and shifts.
int qp_stall_check(QpSimplexWork *w, QpTableau *t, int method, int objsen, int64_t iterations,
                   const QpLastPivot *last, double *objective, double *objective_limit, TickCounter *ticks);

// Shifting of the whole basis: every basic primal column violating its
// position bounds by more than tol_c gets the violated bound moved (both the
// position's and its working bound); every basic dual column of the wrong
// sign for its partner's status gets its cost moved. Mode 2 runs only while
// shifting is allowed and skips shifts above 1000; mode 1 always runs.
void qp_shift_bounds(QpTableau *t, int mode, TickCounter *ticks);
void qp_shift_costs(QpTableau *t, int mode, TickCounter *ticks);

// Perturbation of the working data by random amounts r x e (r uniform in
// [0, 1) from the environment's generator, drawn in column order). Mode 1
// uses e = 1e-6 quietly; mode 2 counts a start, uses the stored magnitude
// the first time and a tenth of it (at most 1e-6) later, and announces it.
// Bounds: every basic primal column's finite working bounds widen. Costs:
// the stationarity row of every primal column at a bound whose dual column
// is basic moves, and with it that dual's value and the objective constant.
void qp_perturb_bounds(QpSimplexWork *w, QpTableau *t, int mode, TickCounter *ticks);
void qp_perturb_costs(QpSimplexWork *w, QpTableau *t, int mode, TickCounter *ticks);
// The same for one primal column still on its KKT bounds, and for the
// partner of the dual column at one basis position, by the stored magnitude.
void qp_perturb_bounds_of_column(QpTableau *t, int32_t j);
void qp_perturb_cost_of_position(QpTableau *t, int32_t pos);

// Removal of perturbations and shifts at the end of a solve, against the
// KKT problem's own bounds and right-hand side (t->kkt_*): the bound part and
// the cost part. Columns left nonbasic on a moved bound keep it and are
// marked (bounds: w->mark_a, costs: w->mark_b); w->pending then lists the
// basis positions pricing offers first. Mode 2 is the counted removal (it
// ends the perturbation and may tighten tol_b), mode 1 the quiet one.
// t->rows positions are visited; solution_status 2 stops further shifting.
void qp_restore_bounds(QpSimplexWork *w, QpTableau *t, int mode, int solution_status, TickCounter *ticks);
void qp_restore_costs(QpSimplexWork *w, QpTableau *t, int mode, int solution_status, TickCounter *ticks);

// A record for `rows` KKT rows, its arrays in the same allocation, pivot_tol
// 1e-8, the other fields 0; null with *status 1001 without memory.
RatioWork *qp_ratio_work_alloc(int32_t rows, int *status);
void qp_ratio_work_free(RatioWork **rw);

// The basis of a KKT problem's solution record (all null without one).
QpBasisView qp_basis_view(const Problem *kkt);

// Fills the candidates of the entering column moving in direction +1 or -1
// (no candidates for another direction); *max_alpha receives the largest
// candidate |alpha|. Answers the number of candidates.
int32_t qp_ratio_candidates(int direction, const PackedSparseVector *alpha, const QpBasisView *b, RatioWork *rw,
                            double *max_alpha, TickCounter *ticks);

// Chooses among the candidates with the Harris tolerance rw->harris_tol and
// the step limit: the candidate at key_pos when its pivot is large enough
// beside the largest, else the eligible one with the largest |alpha| times
// the non-zero count of its column (the first on ties). *harris_bound
// receives the Harris bound. The index of the chosen candidate, -1 when none
// is eligible.
int32_t qp_ratio_select(const RatioWork *rw, const QpBasisView *b, double *harris_bound, int32_t key_pos,
                        TickCounter *ticks, double step_limit);

// The sparse LU factorization of a KKT basis (factor/lu_factor.h) as the
// quadratic simplex uses it. A singular basis is never repaired with unit
// columns: a factorization that finds one answers 9002 (LU_REPAIRED) with
// the header as it was given, the basis variables the repair would have
// dropped listed in `dropped`, and no factor held; the caller restarts from
// a basis it kept.
struct QpBasisFactor {
  LuProblem lu;
  std::vector<int32_t> extra_row;   // room for the repair's unit columns
  std::vector<double> extra_coef;
  std::vector<int32_t> saved_head;  // the header given to the last factorization
  std::vector<int32_t> dropped;     // variables the last singular factorization dropped
  std::vector<int32_t> unpivoted;   // rows its repair would have given unit columns
  std::vector<int32_t> alpha_pattern;
  std::vector<double> alpha_values;
  DenseWorkVector alpha;            // the last transformed column, by basis position
  std::vector<double> row_scale;   // factor of each KKT row in the factored matrix (a power of two)
  std::vector<double> col_scale;   // factor of each KKT column in the factored matrix (a power of two)
  std::vector<double> scaled_val;  // the KKT matrix's values with its rows and columns scaled
  std::vector<int32_t> lu_alpha_pattern;
  std::vector<double> lu_alpha_values;
  DenseWorkVector lu_alpha;        // the last transformed column of the scaled basis
  std::vector<double> work;        // the scaled right-hand side of a solve
  double active_nnz = 0;            // entries of the KKT matrix and one per row (the update's cost rule)
  int32_t rows = 0;
  int32_t cols = 0;
  int64_t factorizations = 0;       // successful factorizations, those inside updates included
  double base_weight = 0;           // the update's weight of a factorization as the LU gives it
  bool costly = false;              // the last factorization cost far more ticks than its factors' size
  uint64_t last_cost = 0;           // ticks of the last successful factorization
  uint64_t done_at = 0;             // the tick count when it ended
};

// Views the columns of the KKT problem's data (all rows of sense 'E', no
// slacks) with head as the header (rows entries, kept by the caller); the
// settings the factorization reads come from env. 0 or 1001.
int qp_basis_factor_init(QpBasisFactor *f, Environment *env, const LpData *kkt, int32_t *head);
void qp_basis_factor_free(QpBasisFactor *f);
// Scales the factored matrix anew: with `balanced`, geometric balancing of
// its rows and columns before the usual scaling, for a basis that the usual
// scaling alone found singular (tiny coefficients beside unit ones in one
// column); without, the usual scaling of qp_basis_factor_init. The next
// factorization starts afresh.
void qp_basis_factor_rescale(QpBasisFactor *f, const LpData *kkt, int balanced);
// Factors the basis of the header: 0, 9002 (singular, see above), or an
// error of the factorization.
int qp_basis_factor(QpBasisFactor *f);
// alpha = B^-1 a_j into f->alpha (count -1: every position may be nonzero);
// keeps the spike of a_j for the next update.
void qp_basis_transform_column(QpBasisFactor *f, int32_t j);
// x = B^-1 rhs (rows entries each).
void qp_basis_solve(QpBasisFactor *f, double *x, const double *rhs);
// After the caller put column j (transformed last) at position p of the
// header in place of `leaving`: updates the factor or factors afresh. 0,
// 9002 (singular; the header is back as the caller left it and no factor is
// held) or an error.
int qp_basis_update(QpBasisFactor *f, int32_t p, int32_t j, int32_t leaving);
