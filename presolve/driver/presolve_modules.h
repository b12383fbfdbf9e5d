// The presolve module table: reductions that a higher layer owns (the MIP's
// above all) register here when the library starts, since presolve may not
// include their headers. The presolve driver runs the registered modules of
// a stage in the table's order; each reduction a module makes pushes its
// undo record as the reductions of presolve/ do (presolve/postsolve/postsolve_records.h), so
// that unpresolve walks it back with the others.
//
// An owner that is not built registers nothing, and every walk then finds
// nothing to do.
#pragma once
#include <cstdint>

struct Environment;
struct TickCounter;
struct Problem;
struct PresolveData;
class ParamRunScope;

// The points of the driver where modules run (bits).
enum PresolveStage : uint32_t {
  // The set-up, once the working problem and its row copy are built and
  // before an LP's columns are rebuilt from the rows: a module that
  // substitutes columns out reports how many, and the rebuild follows.
  PRESOLVE_AT_SETUP = 1u << 0,
  // The finish of a MIP's presolve with all reductions allowed, symmetry
  // setting 1, no indicator constraints and no quadratic parts, once the
  // reduced problem is built: a module works on the reduced problem itself
  // (work) and reports through *substituted whether it changed it.
  PRESOLVE_AT_FINISH = 1u << 1,
};

// Groups of parallel integer columns found by the duplicate-column pass:
// group g holds the pairs (col[k], mult[k]) for k in [start[g], start[g+1]),
// column col[k]'s active coefficients being mult[k] times those of the
// group's reference column (multiplier 1).
struct PresolveColumnGroups {
  int32_t count;
  const int64_t *start;  // count + 1 entries
  const int32_t *col;
  const double *mult;
};

// What the duplicate-column pass needs of the integer layer to group
// parallel integer columns: the divisor of two ratios and the aggregation of
// the groups into new integer columns. Absent (an LP build): no groups.
struct PresolveColumnGroupOps {
  // Greatest common divisor of |a| and |b| within tol, 0 when there is none.
  double (*pair_gcd)(double a, double b, double tol, TickCounter *ticks);
  // Replaces every group of lp's working problem by a new integer column
  // z = sum m_j x_j and its defining row; level 2 and above also rewrite the
  // rows holding a group in terms of z. 0, 1001, 1012 or a status of the
  // column and row appends.
  int (*aggregate)(Environment *env, Problem *lp, int32_t level, const PresolveColumnGroups *groups);
};

// What presolve needs of the owner of the indicator table (IndicatorData,
// held in pd->ind_data as the working copy of the problem's table).
struct PresolveIndicatorOps {
  // Copies the table of work (when it has one with entries) into
  // pd->ind_data with both incidence lists over the column capacity, makes
  // every binary column of a live entry 'B' with bounds in [0, 1] and sets
  // the lock bits of col_keep. 0 or a status (1001).
  int (*load)(Environment *env, Problem *work, PresolveData *pd);
  // The fixing loop over the working bounds at the end of a presolve run:
  // 0, ZRVERR_PRESOLVE_INF_OR_UNBD's infeasible sibling (1117) or a status
  // of a presolve service.
  int (*final_pass)(Environment *env, PresolveData *pd);
  // Hands the surviving entries to red, the reduced problem of lp being
  // built: col_map and row_map give the reduced index of every working
  // column and row (negative: gone). Rows may be added to red. 0 or a status.
  int (*transfer)(Environment *env, Problem *lp, Problem *red, const int32_t *col_map, const int32_t *row_map);
  // The working column old_col is replaced through
  // a*x_old + b*x_new = c: its entries move to new_col.
  void (*substitute)(PresolveData *pd, int32_t old_col, int32_t new_col, double a, double b, double c,
                     TickCounter *ticks);
  // Frees pd->ind_data.
  void (*release)(PresolveData *pd);
};

// What set-up needs of the owner of general constraints to presolve a
// problem that holds them: a private copy with the constraints turned into
// rows and columns, and the rules that extend a point of the problem's
// columns to the columns the copy added (and recover the problem's columns
// from a point of the copy). The copy appends its columns after the
// problem's structural ones; range columns come after all structural ones.
// The mark a rule of the copy gives each column it computes.
constexpr int32_t PRESOLVE_COPY_MARK_FILLED = 2;

struct PresolveCopyOps {
  // The private linearised copy of lp in *copy (lp itself when lp is a
  // private copy already): made, linearised (with mode 2 without the
  // presolve of the constraints), its column bounds checked (infeasible
  // bounds: the copy's solution status 103 and 1117) and its pending
  // changes applied. A copy holding quadratic equalities, or a MIP in the
  // epigraph form (lp_is_qc_epigraph), is aggregated instead: the
  // equalities eliminated, the epigraph's constraint moved into the
  // objective (-5002 after the message for an equality that cannot go). On failure *copy holds what the caller must still free
  // with free_copy (possibly null).
  int (*make)(Environment *env, Problem *lp, int32_t mode, Problem **copy);
  // Frees a copy make gave (nothing when it is the problem itself, orig).
  void (*free_copy)(Environment *env, Problem *orig, Problem **copy);
  // Takes the rules of the copy into *rules (null when it has none), which
  // the caller owns from then on.
  int (*take_rules)(Problem *copy, void **rules);
  // x over the copy's structural columns, the problem's own set: the
  // columns the copy added are computed. marks (may be null), one entry per
  // structural column of the copy: a rule computes only from columns marked
  // non-zero and marks what it writes with 2 (an entry of -1 stays).
  int (*fill)(Environment *env, const void *rules, double *x, int32_t *marks);
  // x over the copy's structural columns: the problem's columns the
  // linearisation removed or defined are recovered.
  int (*adjust)(Environment *env, const void *rules, double *x);
  void (*release)(void **rules, TickCounter *ticks);
};

// What set-up and the build of the reduced problem need of the owner of the
// quadratic objective (Problem::qp): the treatment of Q chosen for a run, the
// room it takes in the working problem, the working Q, and Q handed to the
// reduced problem.
struct PresolveQuadraticOps {
  // Chooses the treatment of Q for pd (convexity, kept, factor
  // reformulation, diagonal) and adds the rows, columns and entries the
  // working problem needs for it to *rows, *cols and *nnz. 0, 1012 on an
  // overflow, -5002 (printed) for a non-convex objective presolve may not
  // take, 3003, or the mapped failure of the factorization.
  int (*prepare)(Environment *env, Problem *lp, PresolveData *pd, int64_t *rows, int64_t *cols, int64_t *nnz);
  // Room the treatment adds to working column j behind its entries.
  int32_t (*column_room)(const Problem *lp, const PresolveData *pd, int32_t j);
  // Allocates and fills the working Q once the matrix columns are loaded (the
  // rows and columns a reformulation adds are appended and counted). 0 or
  // 1001.
  int (*load)(Environment *env, Problem *lp, PresolveData *pd);
  // Installs the working Q over the kept columns (col_status) on red, the
  // reduced problem being built, and screens it. 0, 1001, 5002 or a mapped
  // failure of the factorization.
  int (*install)(Environment *env, Problem *lp, PresolveData *pd, Problem *red);
  // The presolve of a quadratic program for every method but the primal and
  // the dual simplex: the public presolve status.
  int (*presolve)(Environment *env, Problem *lp);
};

// The room the owner of quadratic constraints asks the set-up to reserve in
// the working problem, and its step that fills it once the problem's own
// rows and columns are loaded. The set-up calls release on every way out.
struct PresolveQcpRoom {
  int64_t rows, cols, nnz;       // rows, columns and entries appended
  const uint64_t *col_extra;     // per column of the problem: entries it receives (null: none)
  int32_t col_extra_count;
  void *owner;                   // handed to load and release
  // Appends into the room (pd's rows and columns then count them). 0 or a
  // status.
  int (*load)(Environment *env, Problem *lp, PresolveData *pd, void *owner);
  void (*release)(void *owner);
};

// What set-up, finish and unpresolve need of the owner of quadratic
// constraints.
struct PresolveQcpOps {
  // Gathers the quadratic constraints of lp (and its quadratic objective) for
  // pd's run, brings them into one form, classifies them and tests each for
  // convexity; for the barrier's presolve of a continuous problem (method -1,
  // mode 0) it then either builds pd->reduced, the problem in cone form, or
  // fills *room (load set) for the cones to be made inside the working
  // problem, which presolve then reduces. 0 with the reduced problem built or
  // the room given, 1811 when neither, -5002 (printed once with the
  // constraint's name or "objective"), 1117 for a constraint left empty that
  // cannot hold, 1001.
  int (*screen)(Environment *env, Problem *lp, PresolveData *pd, PresolveQcpRoom *room);
  // The cones of pd->cone_data over the reduced columns (col_status of the
  // kept working columns) made quadratic constraints of red, the reduced
  // problem just built; red null when presolve removed every column (only
  // the cones' constants are checked then). 0, 1001 or 1117.
  int (*finish)(Environment *env, Problem *lp, PresolveData *pd, Problem *red);
};

struct PresolveModule {
  const char *name;
  int32_t priority;  // higher runs first
  uint32_t stages;
  // Reduces the working problem of pd at the stage; adds the columns it
  // substituted out to *substituted. 0 or a status. Null: the module only
  // maps solutions back.
  int (*reduce)(Environment *env, Problem *work, PresolveData *pd, uint32_t stage, int64_t *substituted);
  // Maps a solution of the reduced problem of a MIP presolve (unpresolve
  // mode 2) back. Null: not this module's.
  int (*unpresolve)(Environment *env, Problem *lp);
  // Carries the special ordered sets of the record's copy (pd->sos_data)
  // and the priority order of the MIP lp into red, its reduced problem,
  // while the build of red runs: col_map gives for every column of lp its
  // column in red, negative when red does not have it. Null: not this
  // module's.
  int (*copy_sos_order)(Environment *env, Problem *lp, Problem *red, const int32_t *col_map);
  // Presolves a MIP with the MIP's own driver in the given mode (0 full
  // presolve dropped again when nothing was reduced, 1 full presolve kept,
  // 2 no reductions): the presolve entry points and presolve-and-write call
  // it for a MIP. Null: not this module's.
  int (*presolve_mip)(Environment *env, Problem *lp, int32_t mode);
  // Solves lp (a copy of the problem being presolved, on a child
  // environment with presolve off) as a MIP, for the reference point of the
  // check mode (parameter 1085 at 3). Null: not this module's.
  int (*solve_mip)(Environment *env, Problem *lp);
  // 1 when lp holds MIP data with a solve record (a MIP search has run or is
  // running on it). Null: not this module's.
  int (*has_mip_search)(const Problem *lp);
  // Switches dual and non-linear reductions off in params when the problem
  // or the environment's callbacks add constraints the presolved problem
  // does not hold (lazy rows, lazy-constraint and cut callbacks); reduce and
  // prelinear are the values read before. Null: not this module's.
  void (*restrict_for_lazy)(Environment *env, ParamRunScope *params, Problem *lp, int32_t reduce,
                            int32_t prelinear);
  // The grouping of parallel integer columns. Null: not this module's.
  const PresolveColumnGroupOps *column_groups;
  // The load's aggregation of a MIP's working problem (pd, the record of
  // work): relations between columns that the problem's MIP data offers
  // (an earlier solve's, symmetric blocks, implications, orbits) recorded
  // and the related columns substituted out; *substituted receives how many.
  // An LP keeps its columns (0). Null: not this module's.
  int (*implied_aggregation)(Environment *env, Problem *work, PresolveData *pd, int64_t *substituted);
  // The indicator table's services. Null: not this module's.
  const PresolveIndicatorOps *indicators;
  // The private linearised copy of a problem with general constraints.
  // Null: not this module's.
  const PresolveCopyOps *linearized_copy;
  // The quadratic objective's services. Null: not this module's.
  const PresolveQuadraticOps *quadratic;
  // The quadratic constraints' services. Null: not this module's.
  const PresolveQcpOps *quadratic_constraints;
};

constexpr int32_t kMaxPresolveModules = 16;

// 0; ZRVERR_BAD_ARGUMENT for a module without a name or without any of its
// functions, or one registered already; ZRVERR_NO_MEMORY when the table is
// full.
int presolve_module_register(const PresolveModule *module);
void presolve_module_unregister(const PresolveModule *module);
int32_t presolve_module_count(void);
const PresolveModule *presolve_module_at(int32_t k);

// Runs the modules of the stage in the table's order: *substituted the sum
// of what they report (0 with none). The first failing module ends the walk
// with its status.
int presolve_modules_run(Environment *env, Problem *work, PresolveData *pd, uint32_t stage, int64_t *substituted);

// Unpresolve mode 2 through the first module that maps it back;
// ZRVERR_UNSUPPORTED when none does.
int presolve_modules_unpresolve(Environment *env, Problem *lp);

// The sets and order of a MIP carried into its reduced problem through the
// first module that carries them; 0 when none does (without the MIP layer a
// problem has neither).
int presolve_modules_copy_sos_order(Environment *env, Problem *lp, Problem *red, const int32_t *col_map);
// The MIP presolve, the reference solve of a MIP and the search-record test
// through the first module that has them; ZRVERR_UNSUPPORTED (0 for the
// test) when none does.
int presolve_modules_presolve_mip(Environment *env, Problem *lp, int32_t mode);
int presolve_modules_solve_mip(Environment *env, Problem *lp);
int presolve_modules_has_mip_search(const Problem *lp);
// The column-grouping services of the first module that has them; null when
// none does (no groups are then formed).
const PresolveColumnGroupOps *presolve_modules_column_groups(void);
// The load's aggregation through the first module that has it; 0 with
// *substituted 0 when none does (an LP needs none).
int presolve_modules_implied_aggregation(Environment *env, Problem *work, PresolveData *pd, int64_t *substituted);
// The indicator services of the first module that has them; null when none
// does (no problem then carries a table presolve could see).
const PresolveIndicatorOps *presolve_modules_indicators(void);
// The copy services of the first module that has them; null when none does
// (a problem with general constraints is then not presolved).
const PresolveCopyOps *presolve_modules_linearized_copy(void);
// The quadratic objective's services of the first module that has them; null
// when none does (a problem with a quadratic objective is then not presolved).
const PresolveQuadraticOps *presolve_modules_quadratic(void);
// The quadratic constraints' services of the first module that has them;
// null when none does (a problem with quadratic constraints is then not
// presolved).
const PresolveQcpOps *presolve_modules_quadratic_constraints(void);
// The MIP presolve of the presolve entry points and presolve-and-write: the
// lazy-constraint restriction (when a module has it) in a run scope of its
// own, then presolve_modules_presolve_mip in mode 0; ZRV_PARAM_REDUCE and
// ZRV_PARAM_PRELINEAR are as before afterwards.
int presolve_modules_presolve_mip_entry(Environment *env, Problem *lp);
