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
  REC_EDIT_SCALE_COMPUTE,    // compute the problem's scale factors (asked of the record answering kAskComputesScaling)
  REC_EDIT_MIP_PARTS_REMOVED,  // the problem's MIP parts went (it is no longer a MIP): the MIP's records go
  REC_EDIT_SOLUTIONS_STALE,  // stored solutions must be checked again: sense 1 a general change, 2 the
                             // objective changed, 3 columns were added
  REC_EDIT_QC_CLEARED,       // the problem's type no longer has quadratic constraints: they go
  REC_EDIT_COLS_PERMUTED,    // the ccnt columns were put in a new order: column j is now indices[j]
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

// A question asked of the records (AttachedRecordOps::ask). The object's
// address is the key: whoever asks declares the question in its own header,
// beside the functions that ask it, and defines it once; a record answers by
// comparing the address. A question the problem object asks of owners above
// it (a factor, the MIP's incumbent) is therefore declared by the model
// (model/problem.h, model/qpdata.h, model/mipparts.h), a question the
// solution queries ask by the solution layer (solution/pending.h,
// solution/condition.h), and no list names every owner's question. A record
// answers 1 (answer filled where the question has one; null is passed for a
// question without one) or 0, and 0 to a question it does not know.
struct RecordQuestion {
  const char *name;  // what is asked, for a reader in a debugger
};

// The problem object's own questions about its data, paired with its edits:
// a row-wise copy of the matrix is present (answer: int32_t, its built flag;
// REC_EDIT_ROW_COPY_BUILT sets it), and the record computes the problem's
// scale factors itself (REC_EDIT_SCALE_COMPUTE asks it to).
extern const RecordQuestion kAskRowCopyBuilt;
extern const RecordQuestion kAskComputesScaling;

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
  // A question (RecordQuestion, compared by address).
  int (*ask)(const Problem *lp, const AttachedRecord *rec, const RecordQuestion *question, void *answer);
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
int lp_records_ask(const Problem *lp, const RecordQuestion *question, void *answer);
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
