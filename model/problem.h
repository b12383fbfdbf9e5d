// The problem object: the model data of one optimization problem, the records
// an optimizer leaves behind or starts from, and the predicates every other
// subsystem asks before it works on a problem.
//
// Internal column layout of a model: user columns 0 .. ncols-1, then one range
// column per ranged ('R') row up to ncols_total-1, then one implicit slack per
// 'L' or 'G' row up to ncols_slack-1 (described by ineq_rows / ineq_coef).
//
// Sign convention of stored row values (StartRecord::rowact), used by every
// operation in this folder and by the simplex: 'L' and 'E' rows store
// rhs - activity; 'G' rows store activity - rhs, and so do 'R' rows, whose
// stored value is then the value of their range column.
#pragma once
#include <cstdint>

#include "model/ivlist.h"
#include "runtime/checks.h"
#include "runtime/core.h"
#include "runtime/workvec.h"

struct LuFactor;
struct SimplexState;
struct PrimalSimplexWork;
struct DualSimplexWork;
struct PricingRowCopy;
struct PresolveData;
struct MipData;
struct QpData;
struct ExtraRowSet;
struct ChangeCache;
struct NameSet;
struct SosStore;
struct AttachedRecord;
struct RecordQuestion;
struct BarrierWork;

constexpr double LP_INFBOUND = 1e20;  // a bound at or beyond this is infinite
constexpr double LP_STATUS_INF = 1e17;  // finite for a basis status below this

// Problem types.
enum : int32_t {
  PROBTYPE_LP = 0,
  PROBTYPE_MILP = 1,
  PROBTYPE_FIXEDMILP = 3,
  PROBTYPE_NODELP = 4,
  PROBTYPE_QP = 5,
  PROBTYPE_MIQP = 7,
  PROBTYPE_FIXEDMIQP = 8,
  PROBTYPE_NODEQP = 9,
  PROBTYPE_QCP = 10,
  PROBTYPE_MIQCP = 11,
  PROBTYPE_NODEQCP = 12,
  PROBTYPE_FIXEDMIQCP = 13,
};
constexpr uint32_t PROBTYPE_FIXED_MASK = 0x2108u;  // bits 3, 8 and 13

// Internal statuses without a text in the error table.
enum : int {
  ZRVERR_INTERNAL_NO_START = 9007,
  ZRVERR_INTERNAL_SIZE_DIFFERS = 9008,
  ZRVERR_INTERNAL_ALIAS = 9020,
  ZRVERR_INTERNAL_CAPACITY = 9021,
  ZRVERR_INTERNAL_NO_ROOM = 9023,
};

// ---------------------------------------------------------------------------
// Start and basis record: starting information for the next optimization,
// kept in the problem's internal form (scaled, 'G' row values negated, duals
// negated for maximization).
struct StartRecord {
  int32_t *cstat;
  int32_t *rstat;
  double *x;
  double *rowact;
  double *dj;
  double *pi;
  int32_t aux_flag;
  double *aux1;
  double *aux2;
  double *aux3;
  double *pnorm_col;
  double *pnorm_row;
  int32_t pnorm_count;
  double *dnorm;
  int32_t *dnorm_head;
  int32_t dnorm_count;
};

// A sparse vector of the barrier's per-cone results.
struct ConeVector {
  int32_t count;
  int32_t *index;
  double *value;
};

// The last solution with the method that made it.
struct SolutionRecord {
  void *block;
  int32_t duals_current;
  // 1 when pi and dj were put back together with the basis and factor they
  // were computed for, with the same costs (a strong-branching trial): the
  // next dual start takes them instead of pricing every column again. That
  // start clears it.
  int32_t duals_kept;
  int32_t present;
  // With duals_kept: their largest dual infeasibility (dual_largest_violation),
  // so that the start knows its phase without a pass over the columns.
  double kept_dual_max;
  int32_t sol_word;
  int32_t method;
  int32_t primal_feasible;
  int32_t dual_feasible;
  int64_t bar_itcnt;
  int64_t sift_itcnt;
  int64_t sift_phase1_cnt;
  int64_t extra_count;
  int64_t itcnt;
  int64_t phase1_cnt;
  int64_t cross_ppush;
  int64_t cross_pexch;
  int64_t cross_dpush;
  int64_t cross_dexch;
  int32_t diverging_index;  // -1 when none
  // Largest primal and dual infeasibilities of the final basis.
  double max_primal_unscaled;
  double max_primal_scaled;
  double max_dual_unscaled;
  double max_dual_scaled;
  double objective;  // simplex: objective (phase 2) or infeasibility figure (phase 1), scaled
  int32_t *status_all;
  double *x;
  double *slack;
  double *pi;
  double *dj;
  int32_t *head;
  // Per basis position: cost, value, lower and upper bound of the basic
  // variable (simplex family).
  double *basic_cost;
  double *basic_x;
  double *basic_lower;
  double *basic_upper;
  int32_t aux_flag;
  void *aux_block;
  double *aux1;
  double *aux2;
  double *aux3;
  IndexedValueList superbasic_primal;
  IndexedValueList superbasic_dual;
  ConeVector *qc_items;
  int32_t qc_item_count;
};

// Columns presolve must keep.
struct ProtectedCols {
  int32_t count;
  int32_t *cols;
};

// The irreducible infeasible subsystem left on a problem by an infeasibility
// finder: the rows and columns in it, ascending, with one status each.
// Two finders fill it with different status codes (code_space): the
// one-by-one finder writes 0 lower side, 1 both/fixed, 2 upper side (columns
// may also carry their nonbasic status); the priority finder writes 3 both,
// 4 lower, 5 upper.
constexpr int32_t IIS_CODES_FINDER = 0;
constexpr int32_t IIS_CODES_PRIORITY = 1;
struct IisRecord {
  int32_t *row_ind;
  int32_t *col_ind;
  int32_t *row_stat;
  int32_t *col_stat;
  int32_t nrows;
  int32_t ncols;
  int32_t iis_status;  // 1 irreducible, 2 stopped by a limit (still infeasible)
  int32_t method;      // hidden parameter 1018 when the record was made
  int32_t code_space;  // IIS_CODES_FINDER or IIS_CODES_PRIORITY
};

// The stored result of the last conflict refinement of a problem: the
// groups it ran with and one status per group. One allocation: the header,
// then preferences, begins, member indices, member types and statuses.
struct ConflictResult {
  int32_t conflict_status;  // 31, 32, a limit 33..39, or 0 (nothing decided)
  int32_t algorithm;
  int64_t iterations;
  int64_t ngroups;
  int64_t nmembers;
  double *pref;
  int64_t *beg;
  int32_t *ind;
  unsigned char *type;
  int32_t *stat;
};

// Record attached by the MIP heuristics (read by the pricing row copy).
struct HeurRecord {
  int32_t ncols;
  int32_t index;
  void *data;
  void *extra;
};

// ---------------------------------------------------------------------------
// The model of a problem.
struct LpData {
  char *name;
  int32_t nrows;
  int32_t ncols;
  int32_t rowcap;
  int32_t colcap;
  int64_t nzcap;
  int64_t rowname_store_size;
  int64_t colname_store_size;
  int32_t objsense;
  double *obj;
  double *rhs;
  char *sense;
  char *objname;
  char **rowname;
  char **colname;
  char *rowname_store;
  char *colname_store;
  int64_t *matbeg;
  int32_t *matcnt;
  int32_t *matind;
  double *matval;
  double *lb;
  double *ub;
  double *rngval;
  char *ctype;
  ExtraRowSet *user_cuts;
  ExtraRowSet *lazy_cons;
  SosStore *sos;
  int32_t ncols_total;
  int32_t ncols_slack;
  int32_t ref_cols;
  int32_t pending_range_cols;
  int32_t ineq_lists_valid;
  int32_t nint;
  int32_t unit_equality;
  int32_t colname_counter;
  int32_t rowname_counter;
  int64_t *matend;
  double *lb2;
  double *ub2;
  int32_t *ineq_rows;
  double *ineq_coef;
  int32_t scale_mode;
  double *rowscale;
  double *colscale;
  double *rowscale_store;
  double *colscale_store;
  double row_file_mul;
  double col_file_mul;
  double objoffset;
  int64_t update_file_capacity;
  int64_t u_update_allowance;
  int32_t lu_size_flag;
  double work_tol_a;
  double work_tol_b;
  double base_tol_a;
  double base_tol_b;
  int32_t caps_tightening;  // 1: a run may tighten work_tol_a/b for the next; 0 after a singular basis
  ChangeCache *cache;
};

// The handle of one optimization model.
// Bit of Problem::copy_kind: the aggregator removed the quadratic
// equalities of this private copy; presolve does not ask for it again.
constexpr int32_t LP_COPY_AGGREGATED = 2;
// Bit of Problem::copy_kind: the cone form of a MIQCP that the MIP branch
// and cut searches (its quadratic constraints are cones, enforced by cuts).
constexpr int32_t LP_COPY_CONE_FORM = 8;

struct Problem {
  Problem *self;
  Environment *env;
  Problem *origin;
  Problem *self_alias;
  int32_t solstat;
  int32_t probtype;
  // A tighter optimality tolerance that a driver asks of the runs on this
  // problem (0: none); the user's parameter is never changed for it.
  double opt_tol_cap;
  LpData *data;
  StartRecord *start;
  ProtectedCols *protected_cols;
  SolutionRecord *solution;
  // Records of other subsystems kept in typed slots because their owners
  // read them on every iteration; each owner also attaches a record
  // (model/attached.h) through which the problem object frees and
  // invalidates them. The problem object itself never reads them.
  LuFactor *factor;
  SimplexState *simplex;
  PrimalSimplexWork *primal_work;
  IisRecord *iis_result;
  ConflictResult *conflict_result;
  DualSimplexWork *dual_work;
  PricingRowCopy *row_copy;
  PresolveData *presolve;
  int32_t copy_kind;  // private-copy bits (LP_COPY_AGGREGATED and the general constraints' own)
  AttachedRecord *records;  // records other subsystems attach (model/attached.h)
  MipData *mip;
  Problem *fixed;
  Problem *node;
  HeurRecord *heur_record;
  BarrierWork *barrier_work;
  // The quadratic objective (model/qpdata.h). Its owner attaches a record
  // that frees, copies and renumbers it and keeps the other quadratic parts
  // (constraints, cones, sub-problems) in its own data.
  QpData *qp;
};

// ---------------------------------------------------------------------------
// Problem object (construction, destruction, sub-problems).
Problem *lp_create_named(Environment *env, int *status, const char *name);
Problem *lp_new(Environment *env, int *status, char **name, int32_t ncols, int32_t nrows, int32_t objsense,
                double **obj, double **rhs, char **sense, int64_t **matbeg, int32_t **matcnt, int32_t **matind,
                double **matval, double **lb, double **ub, double **rngval, char ***colname, char **colname_store,
                char ***rowname, char **rowname_store, int32_t colcap, int32_t rowcap, int64_t nzcap,
                int64_t colname_store_size, int64_t rowname_store_size, char **ctype);
int lp_free(Environment *env, Problem **lp);
void lp_destroy(Environment *env, Problem **lp, int free_record);
void lp_free_node_lp(Environment *env, Problem *lp);
void lp_free_fixed_lp(Environment *env, Problem *lp);
void lp_get_refactor_interval(Environment *env, int32_t *interval, int32_t *automatic);

// Tick counter of an environment, the process-wide one without.
inline TickCounter *lp_ticks(Environment *env) { return env ? env_counter(env) : tick_default_counter(); }
// Whether lp is a presolved copy: its root problem is another problem and
// holds the presolve record that maps lp back to it.
inline bool lp_origin_holds_presolve(const Problem *lp) {
  return lp && lp->origin && lp->origin != lp && lp->origin->presolve;
}

// ---------------------------------------------------------------------------
// Predicates (1 or 0; a null problem answers 0 unless said otherwise).
int lp_is_valid(const Problem *lp);
int lp_resolve_fixed_for_solve(Problem *lp, Problem **out);
int lp_resolve_fixed_for_query(Problem *lp, Problem **out);
int lp_is_single_problem(const Problem *lp);
int lp_is_mip(const Problem *lp);
int lp_check_mip(const Problem *lp);
int lp_is_milp_or_fixed(const Problem *lp);
int lp_is_qp_type5(const Problem *lp);
int lp_is_miqp_or_fixed(const Problem *lp);
int lp_is_miqcp_or_fixed(const Problem *lp);
int lp_is_qp(const Problem *lp);
int lp_is_qcp(const Problem *lp);
int lp_has_qobj(const Problem *lp);
int lp_has_qp_data(const Problem *lp);
int lp_is_qp_with_q(const Problem *lp);
int lp_qp_extra_record(const Problem *lp);
int lp_has_node_qcp(const Problem *lp);
int lp_has_genconstr_or_semicont(const Problem *lp, TickCounter *ticks);
int lp_has_qconstrs(const Problem *lp);
int lp_has_qc_data(const Problem *lp);
// The count of quadratic constraints (0 without).
int32_t qc_count(const Problem *lp);
int lp_has_qc_equality(const Problem *lp, TickCounter *ticks);
int lp_is_qc_epigraph(const Problem *lp, TickCounter *ticks);
int lp_has_zero_objective(const Problem *lp, TickCounter *ticks);
int lp_is_scaled(const Problem *lp);
int lp_has_stored_scaling(const Problem *lp);
int lp_has_colnames(const Problem *lp);
int lp_has_rownames(const Problem *lp);
int lp_has_start(const Problem *lp);
int lp_has_basis(const Problem *lp);
int lp_has_primal_start(const Problem *lp);
int lp_has_dual_start(const Problem *lp);
int lp_has_primal_norms(const Problem *lp);
int lp_has_dual_norms(const Problem *lp);
int lp_has_solution_record(const Problem *lp);
int lp_solution_is_simplex_kind(const Problem *lp);
int lp_solution_is_qp_simplex_kind(const Problem *lp);
int lp_solution_is_barrier_kind(const Problem *lp);
int lp_solution_is_kind11(const Problem *lp);
int lp_solution_is_kind13(const Problem *lp);
int lp_has_basic_solution(const Problem *lp);
int lp_simplex_solution_infeasible(const Problem *lp);
int lp_has_qp_simplex_solution(const Problem *lp);
int lp_has_basic_solution_status(const Problem *lp);
int lp_has_qp_simplex_solution_status(const Problem *lp);
int lp_has_kind11_solution_status(const Problem *lp);
int lp_has_barrier_solution(const Problem *lp);
int lp_has_kind13_solution(const Problem *lp);
int lp_has_barrier_solution_status(const Problem *lp);
int lp_has_solution(const Problem *lp);
int lp_solution_method_is_primal(const Problem *lp);
int lp_solution_method_is_dual(const Problem *lp);
int lp_solution_is_primal_feasible(const Problem *lp);
int lp_solution_is_dual_feasible(const Problem *lp);
int lp_has_dual_values(const Problem *lp);
int lp_solution_is_optimal(const Problem *lp);
int lp_solution_is_optimal_strict(const Problem *lp);
int lp_has_primal_superbasics(const Problem *lp);
int lp_has_dual_superbasics(const Problem *lp);
int lp_stat_is_unbounded(const Problem *lp);
int lp_stat_is_objlim(const Problem *lp);
int lp_stat_is_aborted(const Problem *lp);
int lp_stat_is_itlim(const Problem *lp);
int lp_stat_is_timelim(const Problem *lp);
int lp_stat_is_dettimelim(const Problem *lp);
int lp_needs_solve(const Problem *lp);
int lp_stat_is_final(const Problem *lp, int accept_stopped);
int lp_has_factor(const Problem *lp);
int lp_factor_second_state(const Problem *lp);
int lp_solver_state_flag(const Problem *lp);
int lp_has_presolve(const Problem *lp);
int lp_presolve_should_run(const Problem *lp);
// What these predicates ask of the records of the solvers that keep state on
// the problem (model/attached.h): a factored basis is present; the factor's
// second state word is set; a simplex work record holds a current state; a
// presolve run is in progress on the problem; the settings remembered by the
// run that made the record (answer: RecordSettings); a saved point that can
// start the next run is kept.
extern const RecordQuestion kAskFactored;
extern const RecordQuestion kAskFactorSecond;
extern const RecordQuestion kAskWorkCurrent;
extern const RecordQuestion kAskRunActive;
extern const RecordQuestion kAskSettings;
extern const RecordQuestion kAskSavedPoint;
struct RecordSettings {
  const int64_t *values;  // kPresolveSettingCount settings
  int32_t key;
};
// The settings a presolve run remembers and lp_presolve_matches_params
// compares, in their order; a double is kept as its bit pattern.
constexpr int kPresolveSettingCount = 13;
void env_presolve_settings(Environment *env, int64_t out[kPresolveSettingCount]);
int lp_presolve_matches_params(Environment *env, const Problem *lp, int32_t key);
int env_opttarget_allows_nonconvex(Environment *env);
int err_is_error_code(int code, int *negative);
void util_set_int_zero(int32_t *address);
void lp_ratio_bound(const IndexedValueList *list, const double *x, const double *lb, const double *ub, char direction,
                    int32_t *count, double tol, double *bound, int32_t *index_out, double *ratio_out,
                    double *alpha_out, TickCounter *ticks);

// ---------------------------------------------------------------------------
// Release of solver data after a change (change events 1..64).
void lp_invalidate_for_change(Environment *env, Problem *lp, int event);
void lp_invalidate_all(Environment *env, Problem *lp);
void lp_reset_unit_equality(Problem *lp);

// ---------------------------------------------------------------------------
// Start, solution and simplex-state records.
int lp_start_new(Problem *lp);
// +1 when a row of this sense stores rhs - activity as its start row value,
// -1 when it stores activity - rhs.
inline double lp_rowact_orientation(char sense) { return sense == 'G' || sense == 'R' ? -1.0 : 1.0; }
void lp_free_start(Problem *lp);
int lp_solution_init(Problem *lp, int32_t method, TickCounter *ticks);
// A new, empty solution record for the method in place of the current one,
// which stays when there is no memory for the new one. 0 or 1001.
int lp_solution_replace(Problem *lp, int32_t method, TickCounter *ticks);
void lp_free_solution(Problem *lp);
// Copies the header and the arrays of a simplex solution record into another
// one (of the same problem or a copy of it): rows m, columns cols entries of
// the column-indexed arrays. The target keeps its own storage; its superbasic
// lists are emptied.
void lp_solution_copy_simplex(SolutionRecord *to, const SolutionRecord *from, int32_t m, int32_t cols,
                              TickCounter *ticks);
// Capacity of the primal superbasic list of a solution record.
int32_t lp_superbasic_capacity(int32_t colcap, int32_t nrows);
void lp_solution_mark_duals_stale(Problem *lp);
void lp_solution_clear_present(Problem *lp);
void lp_clear_status(Problem *lp);
// Most columns the column space of a solve may reach with appended unit
// columns: the LP data keeps row and coefficient of at most rowcap columns
// beyond the matrix, and the solution record's status array holds
// colcap + 3 x rows. Arrays indexed by column are sized by it.
int32_t lp_column_capacity(const LpData *d);
void lp_free_iis(Problem *lp);
void lp_free_conflict(Problem *lp);
void lp_free_protected(Problem *lp);

// ---------------------------------------------------------------------------
// Range columns, inequality-slack lists and column ends.
int lp_materialise_range_cols(Problem *lp, TickCounter *ticks);
void lp_drop_range_cols(Problem *lp, int32_t extra);
int lp_build_ineq_lists(Problem *lp, TickCounter *ticks);
void lp_mark_ineq_stale(Problem *lp);
// Drops the unit columns a solve appended behind the slack columns.
void lp_drop_unit_columns(Problem *lp);
int lp_rebuild_matend(Problem *lp, TickCounter *ticks);

// ---------------------------------------------------------------------------
// Clean-up, type update and small services.
int lp_cleanup(Environment *env, Problem *lp, double eps);
void lp_update_type(Problem *lp);
void lp_detect_unit_equality(Problem *lp);
void sparse_drop_small(int32_t *count, double *values, int32_t *indices, TickCounter *ticks, double eps);
