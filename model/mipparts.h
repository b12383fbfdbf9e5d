// The MIP parts of a problem's model data: the column types and the special
// ordered sets kept in its LpData (the user cuts and lazy constraints have
// their own header, model/extrarows.h), and what the model asks of the MIP's
// records on the problem (the search's record, Problem::mip, MipData, which
// the MIP layer owns and attaches; general constraints and indicators, whose
// owners attach their own records).
#pragma once
#include <cstdint>

#include "model/problem.h"

// Special ordered sets of a problem. Set i owns members begins[i] ..
// begins[i+1]-1; within a set the members are sorted by increasing weight.
struct SosStore {
  int32_t count;
  char *types;       // '1' or '2' per set
  int64_t *begins;   // count + 1
  int32_t *members;  // total + 1
  double *weights;   // total + 1
  NameSet *names;    // null: default names "s1", "s2", ...
};

// The compact indicator table of a problem: entry k says binary_col[k] at
// its activating value (1 for state 1, 0 for state -1) implies
// target_col[k] (sense[k]) rhs[k], with coefficient 1. Presolve keeps a
// working copy of its own; the problem's table hangs in the record of the
// indicator constraints' owner (kAskIndicatorData).
constexpr int32_t IND_STATE_ACTIVE_ON_ONE = 1;
constexpr int32_t IND_STATE_ACTIVE_ON_ZERO = -1;
constexpr int32_t IND_STATE_ALWAYS_ACTIVE = 4;
constexpr int32_t IND_STATE_DROPPED = 5;
struct IndicatorData {
  int32_t count;
  int32_t capacity;
  char *sense;           // 'L', 'G' or 'E'
  double *rhs;
  int32_t *binary_col;   // negative: the entry has none
  int32_t *target_col;
  int32_t *bigm_row;     // -1: no big-M row
  int32_t *state;        // IND_STATE_*
  NameSet *names;        // null while no entry is named; default letter 'i'
  int32_t from_model;    // 1 made from the model, 0 handed to a presolved problem
  int32_t *retired;      // count, or null
  int32_t *by_binary_begin;  // columns + 2, or null
  int32_t *by_binary_list;   // count, or null
  int32_t *by_target_begin;  // columns + 2, or null
  int32_t *by_target_list;   // count, or null
  double *bigm;              // count, or null
};

// ---------------------------------------------------------------------------
// The search's record. The MIP layer makes it through this hook, which it
// installs when the library loads, and attaches it to the problem
// (model/attached.h): the problem object frees, edits and asks it through the
// record's operations. While the hook is unset no problem gains the record.
extern int (*mip_record_create_hook)(Environment *env, Problem *lp);
// Gives the problem the record when it has none (0 without the MIP layer).
int lp_mip_record_ensure(Environment *env, Problem *lp);

// ---------------------------------------------------------------------------
// Questions asked of the MIP's records; without an answering record: no
// incumbent, no MIP results, no general constraints, no indicators.
//
// The questions themselves (model/attached.h): a MIP run left results (its
// solve state is kept); the MIP holds an incumbent (answer, may be null:
// RecordIncumbent); the incumbent's values (answer: RecordIncumbentValues);
// the general constraints of the kinds asked (answer: RecordKindCount); the
// number of indicator constraints (answer: int32_t); one indicator
// constraint (answer: RecordIndicator).
extern const RecordQuestion kAskMipResults;
extern const RecordQuestion kAskIncumbent;
extern const RecordQuestion kAskIncumbentValues;
extern const RecordQuestion kAskGeneralConstraints;
extern const RecordQuestion kAskIndicators;
extern const RecordQuestion kAskIndicator;
struct RecordIncumbent {
  int32_t has_values;     // the incumbent holds its primal values
  int32_t valid;          // the run's status is no feasibility-relaxation status
  int32_t dual_feasible;
};
// The incumbent's objective (times the objective sense), its values over
// cbegin..cend and the slacks computed from them over rbegin..rend; each
// output may be null. The record sets status (0 or a failure).
struct RecordIncumbentValues {
  double *obj, *x, *slack;
  int32_t rbegin, rend, cbegin, cend;
  int status;
};
// Kinds first_kind..last_kind asked; the record sets count.
struct RecordKindCount {
  int32_t first_kind, last_kind;
  int64_t count;
};
// Constraint which with the surplus convention on its linear part; each
// output may be null. The record sets status (0 or a failure). type: 1 "->",
// 2 "<-", 3 "<->" (as stored, masked to four bits).
struct RecordIndicator {
  int32_t which;
  int32_t *indicator_column, *complemented, *nzcnt;
  double *rhs;
  char *sense;
  int32_t *ind;
  double *val;
  int32_t space;
  int32_t *surplus;
  int32_t *type;
  int status;
};
// The names of the indicator constraints (kAskIndicatorNames): the record
// sets named to 1 when they carry names and name to the stored name of
// constraint which (null when which is out of range or nothing is named).
struct RecordIndicatorNames {
  int32_t which;
  int32_t named;
  const char *name;
};
extern const RecordQuestion kAskIndicatorNames;
// The problem's single-column indicator table (answer: const IndicatorData *).
extern const RecordQuestion kAskIndicatorData;
// Columns an elimination took out of the problem (each fixed at 0 where it
// stood) get their values again from the rules it left: the record holding
// such rules answers with status 0 after computing them in x (one entry per
// structural column); with x null it only tells that it holds some.
struct RecordRecoverColumns {
  Environment *env;
  double *x;
  int status;
};
extern const RecordQuestion kAskRecoverColumns;

int mipdata_has_incumbent(const Problem *lp);
// 1 when the incumbent holds its primal values.
int mipdata_incumbent_has_values(const Problem *lp);
// 1 when the incumbent exists and the status is no feasibility-relaxation status.
int mipdata_incumbent_valid(const Problem *lp);
// 1 when the incumbent is valid and proven optimal.
int mipdata_optimality_proven(const Problem *lp);
// 1 when a MIP run left results (a solve record and a status other than 0).
int mipdata_has_mip_results(const Problem *lp);
// The incumbent's objective (times the objective sense), its values and the
// slacks computed from them, over the given ranges; each output optional.
// 1217 without an incumbent.
int mipdata_get_incumbent_solution(Environment *env, Problem *lp, double *obj, double *x, double *slack,
                                   int32_t rbegin, int32_t rend, int32_t cbegin, int32_t cend);
// General constraints of the kinds first_kind..last_kind.
int64_t lp_general_constraint_count(const Problem *lp, int32_t first_kind, int32_t last_kind);
// 1 when the problem holds general constraints (of any kind), or indicator
// constraints.
int lp_has_general_constraints(const Problem *lp);
int lp_has_indicators(const Problem *lp);
// Either of the two: what no optimizer handles yet, so every one refuses
// such a problem (1811) rather than solve it without them.
int lp_holds_general_constraints(const Problem *lp);
// Whether an LP solve of lp would leave out part of the model: general
// constraints of the problem the solve works on (a fixed problem's
// sub-problem, which holds its indicator constraints and lazy rows as rows,
// else lp), or lazy constraints of a continuous problem. The LP optimizers
// refuse such a problem (1811).
int lp_solve_holds_unread_parts(Problem *lp);
// Indicator constraints: their number, and one constraint with the surplus
// convention on its linear part (space 0 asks only for its size: 1207 with
// *surplus = -size); 1811 without indicator constraints.
int32_t ind_get_count(Environment *env, Problem *lp);
int ind_get_indconstr(Environment *env, Problem *lp, int32_t *indicator_column, int32_t *complemented,
                      int32_t *nzcnt, double *rhs, char *sense, int32_t *ind, double *val, int32_t space,
                      int32_t *surplus, int32_t which);
// The same query with the constraint's type (1 "->", 2 "<-", 3 "<->"; may be
// null). Constraints held in the single-column table report one entry with
// coefficient 1 and type 1.
int ind_get_indicator(Environment *env, Problem *lp, int32_t *indicator_column, int32_t *complemented,
                      int32_t *nzcnt, double *rhs, char *sense, int32_t *ind, double *val, int32_t space,
                      int32_t *surplus, int32_t *type, int32_t which);
// 1 when the problem's indicator constraints carry names.
int ind_has_names(const Problem *lp);
// The name of constraint i: the stored one, or the default "i" followed by
// i + 1 written into the environment's scratch text (valid until the next
// default name is made).
const char *ind_get_name(Environment *env, const Problem *lp, int32_t i);
// Where the indicator constraints are held: IND_SOURCE_STORE when the
// general-constraint store holds any, else IND_SOURCE_TABLE when the
// problem carries an IndicatorData with entries, else IND_SOURCE_NONE.
constexpr int IND_SOURCE_NONE = 0;
constexpr int IND_SOURCE_STORE = 1;
constexpr int IND_SOURCE_TABLE = 2;
int ind_source(const Problem *lp);
// The problem's single-column indicator table, or null.
const IndicatorData *lp_indicator_data(const Problem *lp);

// Adding indicator constraints (file readers and other lower layers).
// Constraint k has indicator column indicator_columns[k] (-1: none),
// complemented[k] (non-zero: active at 0), types[k] (1..3; masked to four
// bits), sense senses[k], right-hand side rhs[k] and the linear part
// ind/val[beg[k] .. beg[k+1]-1]; names null or one name per constraint (a
// null name takes the default). complemented and types may be null (0 and 1
// for all). The batch is all or nothing: every index (the indicator columns
// included, -1 allowed) is checked against the column count, pending
// columns included (1201); with the data check on, NaN and huge
// coefficients (1225, 1233) and duplicates (1222) too; on any failure the
// problem keeps none of the batch. Zero coefficients are not stored. 1811
// while no owner of indicator constraints is built.
struct IndicatorBatch {
  int32_t count;
  const int32_t *indicator_columns;
  const int32_t *complemented;
  const int32_t *types;
  const double *rhs;
  const char *senses;
  const int64_t *beg;  // count + 1
  const int32_t *ind;
  const double *val;
  const char *const *names;
};
int lp_add_indicators(Environment *env, Problem *lp, const IndicatorBatch *batch);
// The checks of one constraint's columns against ncols columns: every index
// and the indicator column (-1 allowed) always (1201); with the data check
// on, NaN and huge coefficients and duplicate indices too. The adding
// functions and the file readers (before they change the problem) make them.
int ind_check_columns(Environment *env, int32_t ncols, int32_t indicator_column, int64_t count, const int32_t *ind,
                      const double *val);
// One constraint, as the batch of one.
int lp_add_indicator(Environment *env, Problem *lp, int32_t indicator_column, int32_t complemented, int32_t nzcnt,
                     double rhs, char sense, const int32_t *ind, const double *val, int32_t type, const char *name);
// Installed by the owner of indicator constraints when the library loads.
extern int (*lp_add_indicators_hook)(Environment *env, Problem *lp, const IndicatorBatch *batch);

// Columns were appended (or an append failed): records that keep column
// numbers renumber theirs.
void lp_note_cols_appended(Environment *env, Problem *lp);
// Stored solutions (the MIP's pool) must be checked again: degree 1 a general
// change, 2 the objective changed, 3 columns were added.
void lp_solutions_stale(Environment *env, Problem *lp, int degree);

// ---------------------------------------------------------------------------
// Column types and their counts.
int mipdata_install_ctype(Environment *env, Problem *lp, char *ctype);
int mipdata_create_ctype(Environment *env, Problem *lp);
int mipdata_chg_ctype(Environment *env, Problem *lp, int32_t count, const int32_t *indices, const char *types);
int mipdata_copy_ctype(Environment *env, Problem *lp, const char *types);
int mipdata_get_ctype(Environment *env, Problem *lp, char *types, int32_t begin, int32_t end);
int32_t mipdata_num_int(Environment *env, Problem *lp);
int32_t mipdata_num_bin(Environment *env, Problem *lp);
int32_t mipdata_num_semicont(Environment *env, Problem *lp);
int32_t mipdata_num_semiint(Environment *env, Problem *lp);

// Changes the problem type (0 LP, 1 MILP, 3, 8, 13 the fixed types; the
// quadratic types 5, 7, 10 and 11 answer 1811 here: the quadratic objective's
// owner makes the exported change to 5 and 7, qp/qpqrychg.h), dropping or creating the MIP parts the new type does or does not
// have. The same type returns 0 at once, except a fixed type, which is built
// again. 1022 for an unknown type, 1024, 1029, 9019 for a fixed type of
// another kind; a refused change leaves the problem as it was. x: the column
// values a fixed problem is built at (null: the incumbent).
int mipdata_change_problem_type(Environment *env, Problem *lp, int type, const double *x);
// Builds the fixed problem of type 3, 8 or 13 at x (null: the incumbent);
// installed by the MIP layer's owner of the fixed problem. While it is unset
// a fixed type answers 1811.
extern int (*mip_fixed_problem_hook)(Environment *env, Problem *lp, int type, const double *x);

// All MIP parts of the problem's data removed (column types, sets, general
// constraints, indicators, user cuts and lazy constraints), and copied into
// a clone.
void mipdata_free_lp_mip_parts(Environment *env, Problem *lp);
// The MIP parts of the problem go with everything built from them: the
// fixed and node sub-problems, the MIP's records (they hear the removal) and
// the column types; semi-continuous lower bounds are relaxed to 0. Nothing
// without column types.
void mipdata_drop_mip_parts(Environment *env, Problem *lp);
int mipdata_clone_mip_parts(Environment *env, Problem *target, Problem *source);

// ---------------------------------------------------------------------------
// The SOS store. The set-adding operations take 64-bit begins that need not
// start at 0: the members of the sets are those from begins[0] up to the
// member count.
int mipdata_store_sos(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                      const int64_t *begins, const int32_t *members, const double *weights,
                      const char *const *names);
int mipdata_copy_sos(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                     const int64_t *begins, const int32_t *members, const double *weights,
                     const char *const *names);
int mipdata_add_sos(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                    const int64_t *begins, const int32_t *members, const double *weights,
                    const char *const *names);
int mipdata_add_sos_internal(Environment *env, Problem *lp, int32_t nsets, int64_t nmembers, const char *types,
                             const int64_t *begins, const int32_t *members, const double *weights,
                             const char *const *names);
int mipdata_del_sos_range(Environment *env, Problem *lp, int32_t first, int32_t last);
int mipdata_del_sos_set(Environment *env, Problem *lp, int32_t *flags);
int mipdata_chg_sos_name(Environment *env, Problem *lp, int32_t n, const int32_t *indices,
                         const char *const *names);
int mipdata_del_sos_names(Environment *env, Problem *lp);
void mipdata_sos_record_free(SosStore **store);
// A copy of a special-ordered-set record: set count, types, begins, members,
// weights (1, 2, 3, ... by position within each set when the source has
// none) and names, the work charged to ticks (the process-wide counter when
// null). A null or empty source gives *out null. 1001 without memory
// (nothing made).
int sos_data_copy(const SosStore *source, SosStore **out, TickCounter *ticks);
void mipdata_mark_sos_columns(char *ctype_copy, const SosStore *store, TickCounter *ticks);
// Checks sets before they are stored, so that a caller that must not change
// the problem on failure (reading a model file) can refuse them first: bad
// arguments, members outside 0..ncols-1, type letters, equal weights.
int mipdata_check_sos(Environment *env, int32_t ncols, int32_t nsets, int64_t nmembers, const char *types,
                      const int64_t *begins, const int32_t *members, const double *weights);
// Column deletion: members of deleted columns leave their sets, the others
// are renumbered through map (old column -> new index, negative when deleted).
int sos_del_cols(Environment *env, Problem *lp, const int32_t *map, TickCounter *ticks);

// Queries.
int32_t mipdata_sos_count(Environment *env, Problem *lp);
int32_t mipdata_sos_count_checked(Environment *env, Problem *lp);
int mipdata_get_sos(Environment *env, Problem *lp, int64_t *nmembers, char *types, int64_t *begins,
                    int32_t *members, double *weights, int64_t space, int64_t *surplus, int32_t begin,
                    int32_t end);
int mipdata_get_sosinfeas(Environment *env, Problem *lp, const double *x, double *infeas, int32_t begin,
                          int32_t end);
int mipdata_get_sos_names(Environment *env, Problem *lp, char **names, char *store, int64_t storesize,
                          int64_t *surplus, int32_t begin, int32_t end);
int mipdata_get_sosindex(Environment *env, Problem *lp, const char *name, int32_t *index);
int mipdata_has_sos_names(const Problem *lp);
// The name of set i; without a problem, sets or names the default name "s"
// followed by i + 1, written into the environment's scratch text (valid
// until the next default name is made).
const char *mipdata_get_sos_name(Environment *env, const Problem *lp, int32_t i);
int64_t mipdata_sos_name_maxlen(const Problem *lp, int32_t begin, int32_t end);
