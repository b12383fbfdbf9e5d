// Records other subsystems attach to a problem. A subsystem that keeps data on
// a problem (a factor, simplex work, a presolved problem, a saved interior
// point...) attaches a record carrying a pointer to its own operations table;
// the problem object walks its records on every change, deletion, clone and
// destruction and never names who owns them. A subsystem that is not built
// never attaches, and every walk below then finds nothing to do.
//
// The owner defines its table in its own folder, attaches when it first
// leaves data on a problem and finds its record again by the table's address.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "model/problem.h"

struct AttachedRecord;

// Edits the problem object announces to its records (AttachedRecordOps::edit).
// Only the fields named with a kind are set.
enum RecordEditKind : int {
  REC_EDIT_ADD_ROWS = 1,     // rows appended: rcnt rows over ccnt new columns, nzcnt entries (beg/ind/val by row)
  REC_EDIT_ADD_COLS,         // columns appended: ccnt columns, nzcnt entries (beg/ind/val by column)
  REC_EDIT_BOUNDS,           // bounds changed: cnt (indices, kinds, values)
  REC_EDIT_RHS,              // right-hand sides changed: cnt (indices, values)
  REC_EDIT_OBJ,              // objective coefficients changed: cnt (indices, values)
  REC_EDIT_OBJSEN,           // objective sense changed: sense
  REC_EDIT_START,            // a start of values x and duals pi given
  REC_EDIT_OBJ_OFFSET,       // objective constant moved by value
  REC_EDIT_COL_BOUNDS_BEFORE,  // the bounds of column col are about to change
  REC_EDIT_COL_BOUNDS_AFTER,   // the bounds of column col have changed
  REC_EDIT_COEF_REMOVED,     // an entry of column col left the matrix
  REC_EDIT_ROW_COPY_BUILT,   // the built flag of a row copy is set to sense (bounds of basic columns tightened)
  REC_EDIT_SCALING,          // the problem's data was scaled (sense 1) or put back in user units (sense 0);
                             // records scale their own data over the columns with it (Q among them)
  REC_EDIT_COLS_APPENDED,    // ccnt columns from col on now exist (user columns added, or range columns
                             // built); ccnt 0 after a failed append: internal columns may have moved
  REC_EDIT_QUAD_ENTRIES,     // cnt cached quadratic objective entries (indices: rows, ind: columns, values)
  REC_EDIT_OBJ_CLEARED,      // the objective was cleared: its quadratic part goes too
  REC_EDIT_NAMES_DELETED,    // every name of the problem was deleted
  REC_EDIT_CLEANUP,          // coefficients of magnitude below value are set to zero
  REC_EDIT_SCALE_COMPUTE,    // compute the problem's scale factors (asked of the record answering REC_ASK_COMPUTES_SCALING)
  REC_EDIT_MIP_PARTS_REMOVED,  // the problem's MIP parts went (it is no longer a MIP): the MIP's records go
  REC_EDIT_SOLUTIONS_STALE,  // stored solutions must be checked again: sense 1 a general change, 2 the
                             // objective changed, 3 columns were added
};

struct RecordEdit {
  int kind = 0;  // RecordEditKind
  int32_t ccnt = 0, rcnt = 0, col = 0, sense = 0;
  int64_t cnt = 0, nzcnt = 0;
  const int32_t *indices = nullptr;
  const char *kinds = nullptr;     // bound kinds, or the senses of added rows
  const double *values = nullptr;  // new values; for added rows the right-hand sides, for columns the objective
  const int64_t *beg = nullptr;
  const int32_t *ind = nullptr;
  const double *val = nullptr;
  const double *lb = nullptr, *ub = nullptr;
  const char *const *names = nullptr;
  const double *x = nullptr, *pi = nullptr;
  double value = 0;
  TickCounter *ticks = nullptr;  // for the work of the edit (may be null)
};

// Questions the problem object asks of its records (AttachedRecordOps::ask).
// A record answers 1 (answer filled where the question has one; null is
// passed for a question without one) or 0.
enum RecordQuestion : int {
  REC_ASK_FACTORED = 1,      // a factored basis is present
  REC_ASK_FACTOR_SECOND,     // the factor's second state word is set
  REC_ASK_WORK_CURRENT,      // a simplex work record holds a current state
  REC_ASK_RUN_ACTIVE,        // a presolve run is in progress on the problem
  REC_ASK_SETTINGS,          // answer: RecordSettings, the settings remembered by the run that made the record
  REC_ASK_SAVED_POINT,       // a saved point that can start the next run is kept
  REC_ASK_ROW_COPY_BUILT,    // a row-wise copy of the matrix is present; answer: int32_t, its built flag
  // The quadratic parts of a model are kept by their owner in its record; the
  // problem object asks it what it holds. Without such a record the model has
  // none of them.
  REC_ASK_QUAD_OBJECTIVE,    // the record keeps the quadratic objective (Problem::qp)
  REC_ASK_QUAD_CONSTRAINTS,  // quadratic constraints are kept; answer: int32_t, their count (may be 0)
  REC_ASK_CONES,             // answer: int32_t, the count of second-order cones among them
  REC_ASK_QUAD_EQUALITY,     // some quadratic constraint is an equality
  REC_ASK_QUAD_EPIGRAPH,     // answer: QuadEpigraph; the single quadratic constraint is an epigraph of its column
  REC_ASK_MIP_QUAD_TERMS,    // answer: int32_t, the count of quadratic terms the MIP keeps for the problem
  REC_ASK_NODE_QCP,          // a node sub-problem of the quadratic constraints is kept
  REC_ASK_QP_WORKING,        // answer: Problem *, the working problem of the quadratic optimizer
  REC_ASK_COMPUTES_SCALING,  // the record computes the problem's scale factors itself (REC_EDIT_SCALE_COMPUTE)
  REC_ASK_MIP_RESULTS,       // a MIP run left results (its solve state is kept)
  REC_ASK_INCUMBENT,         // the MIP holds an incumbent; answer (may be null): RecordIncumbent
  REC_ASK_INCUMBENT_VALUES,  // answer: RecordIncumbentValues, filled from the incumbent
  REC_ASK_KAPPA,             // the MIP counted the condition of its bases; answer: RecordKappa
  REC_ASK_GENERAL_CONSTRAINTS,  // answer: RecordKindCount, the general constraints of the kinds asked
  REC_ASK_INDICATORS,        // answer: int32_t, the number of indicator constraints
  REC_ASK_INDICATOR,         // answer: RecordIndicator, one indicator constraint
};
// In: the column that alone carries the objective and its coefficient (in
// the minimizing sense); out: ok, 1 when the single quadratic constraint
// bounds that column as an epigraph.
struct QuadEpigraph {
  int32_t col;
  double objcoef;
  int ok;
};
struct RecordSettings {
  const int64_t *values;  // 13 settings
  int32_t key;
};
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
// Largest sampled condition number, fractions of stable, suspicious,
// unstable and ill-posed bases, attention level.
struct RecordKappa {
  double values[6];
};
// Kinds first_kind..last_kind asked; the record sets count.
struct RecordKindCount {
  int32_t first_kind, last_kind;
  int64_t count;
};
// Constraint which with the surplus convention on its linear part; each
// output may be null. The record sets status (0 or a failure).
struct RecordIndicator {
  int32_t which;
  int32_t *indicator_column, *complemented, *nzcnt;
  double *rhs;
  char *sense;
  int32_t *ind;
  double *val;
  int32_t space;
  int32_t *surplus;
  int status;
};

// The operations of one kind of record. Any may be null: the walk then skips
// the record for that operation (a null clone means clones go without it).
struct AttachedRecordOps {
  // Releases the record's data when the problem is destroyed or the record is
  // detached. The record node itself belongs to the problem object.
  void (*release)(Environment *env, Problem *lp, AttachedRecord *rec, TickCounter *ticks);
  // A change event of lp_invalidate_for_change (1..64; see model/freezer.cpp
  // for what the problem itself drops per event). The record frees, marks
  // stale or keeps its data; it may detach itself.
  void (*changed)(Environment *env, Problem *lp, AttachedRecord *rec, int event, TickCounter *ticks);
  // An edit the record follows (RecordEdit). 0, REC_EDIT_REFUSED when the
  // record cannot follow it, or a failure status.
  int (*edit)(Environment *env, Problem *lp, AttachedRecord *rec, const RecordEdit *edit);
  // Rows (kind 'r') or columns ('c') deleted: map[old] is the new index, or
  // negative for a deleted one; old_count entries.
  void (*deleted)(Environment *env, Problem *lp, AttachedRecord *rec, char kind, const int32_t *map,
                  int32_t old_count, TickCounter *ticks);
  // Attaches to target a copy of the record of source. 0 or a status.
  int (*clone)(Environment *env, Problem *target, const Problem *source, const AttachedRecord *rec);
  // A question of RecordQuestion.
  int (*ask)(const Problem *lp, const AttachedRecord *rec, int question, void *answer);
  // A record holding a reduced problem derived from this one (null for
  // others), and the rewrite of a linear form over the problem's columns into
  // the reduced problem's columns with the removed columns' part in *offset.
  Problem *(*derived)(const AttachedRecord *rec);
  // Whether the derived problem follows the problem's edits: 0 no, 1 yes, 2
  // an edit is being carried into it.
  int32_t (*follow_state)(const AttachedRecord *rec);
  void (*set_follow_state)(AttachedRecord *rec, int32_t state);
  int (*crush_form)(Environment *env, Problem *lp, const AttachedRecord *rec, int32_t count, const int32_t *ind,
                    const double *val, int32_t *count_out, double *offset, int32_t *ind_out, double *val_out);
};

struct AttachedRecord {
  AttachedRecord *next;
  const AttachedRecordOps *ops;
  void *data;
};

constexpr int REC_EDIT_REFUSED = -1;

// A set of change events 1..64 (bit e-1 for event e), for the owners' tables.
using RecordEventSet = uint64_t;
constexpr RecordEventSet record_events(std::initializer_list<int> events) {
  RecordEventSet s = 0;
  for (int e : events) s |= RecordEventSet(1) << (e - 1);
  return s;
}
constexpr bool record_event_in(RecordEventSet s, int event) {
  return event >= 1 && event <= 64 && ((s >> (event - 1)) & 1u) != 0;
}

// The events that replace or reload the model (a new model, a type change, a
// whole-problem reset...): every record of a solve goes. Event 7 is one of
// them and is what lp_invalidate_all sends.
constexpr RecordEventSet LP_EVENTS_DROP_ALL = record_events({7, 9, 11, 17, 18, 19, 20, 23, 25, 26, 27, 28, 57, 61, 63});
constexpr int LP_EVENT_DROP_ALL = 7;

// ---------------------------------------------------------------------------
// Attaching and finding (owners).
// The record of this table on lp, null when none.
AttachedRecord *lp_record_find(const Problem *lp, const AttachedRecordOps *ops);
// The record of this table on lp, attached with data when
// there is none. Null without memory.
AttachedRecord *lp_record_attach(Problem *lp, const AttachedRecordOps *ops, void *data);
// Unlinks and frees the record node; its data is the caller's.
void lp_record_detach(Problem *lp, AttachedRecord *rec);
// Releases the data of the record (its release op) and detaches it.
void lp_record_drop(Environment *env, Problem *lp, AttachedRecord *rec);

// ---------------------------------------------------------------------------
// Walks (the problem object).
void lp_records_changed(Environment *env, Problem *lp, int event, TickCounter *ticks);
// Tells every record of the edit; the first status other than 0.
int lp_records_edit(Environment *env, Problem *lp, const RecordEdit *edit);
void lp_records_deleted(Environment *env, Problem *lp, char kind, const int32_t *map, int32_t old_count,
                        TickCounter *ticks);
int lp_records_clone(Environment *env, Problem *target, const Problem *source);
// 1 when some record answers yes (the first one fills answer).
int lp_records_ask(const Problem *lp, int question, void *answer);
// Releases every record (destruction of the problem).
void lp_records_release_all(Environment *env, Problem *lp, TickCounter *ticks);

// The record holding a derived problem, its derived problem, and the state
// of following (0 without such a record; setting it does nothing then).
AttachedRecord *lp_follower(const Problem *lp);
Problem *lp_derived_problem(const Problem *lp);
int32_t lp_follow_state(const Problem *lp);
void lp_set_follow_state(Problem *lp, int32_t state);
// A linear form over the problem's columns rewritten over the derived
int lp_crush_form(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *val,
                  int32_t *count_out, double *offset, int32_t *ind_out, double *val_out);
// Drops the record holding a derived problem unless an edit is being
// carried into it (follow state 2).
void lp_drop_follower(Environment *env, Problem *lp);
