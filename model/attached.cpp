// The list of records attached to a problem and the walks over it.
#include "model/attached.h"

// Records are told apart by the address of their operations table, so two tables with equal
// contents still mean two kinds of record.
AttachedRecord *lp_record_find(const Problem *lp, const AttachedRecordOps *ops) {
  if (!lp) return nullptr;
  for (AttachedRecord *r = lp->records; r; r = r->next)
    if (r->ops == ops) return r;
  return nullptr;
}

AttachedRecord *lp_record_attach(Problem *lp, const AttachedRecordOps *ops, void *data) {
  if (!lp || !ops) return nullptr;
  if (AttachedRecord *r = lp_record_find(lp, ops)) {
    // An existing record keeps its place in the list and only its data pointer is replaced. The
    // release operation is not called for the old data, so an owner that still needs it must fetch
    // it first.
    r->data = data;
    return r;
  }
  // next is not assigned here: the end of the list relies on the node coming zeroed.
  auto *r = static_cast<AttachedRecord *>(mem_calloc(1, sizeof(AttachedRecord)));
  if (!r) return nullptr;
  r->ops = ops;
  r->data = data;
  // New records go last, so the walks visit records in the order they came.
  AttachedRecord **tail = &lp->records;
  while (*tail) tail = &(*tail)->next;
  *tail = r;
  return r;
}

namespace {
// Walking the links rather than the nodes lets the head be removed like any other record. A record
// that is not on this problem's list gives false, and the callers then free nothing.
bool unlink(Problem *lp, AttachedRecord *rec) {
  for (AttachedRecord **p = &lp->records; *p; p = &(*p)->next)
    if (*p == rec) {
      *p = rec->next;
      rec->next = nullptr;
      return true;
    }
  return false;
}
}  // namespace

void lp_record_detach(Problem *lp, AttachedRecord *rec) {
  if (lp && rec && unlink(lp, rec)) mem_free(&rec);
}

void lp_record_drop(Environment *env, Problem *lp, AttachedRecord *rec) {
  // Unlinked first: a release that looks for its own record finds none.
  if (!lp || !rec || !unlink(lp, rec)) return;
  // The node is still allocated during the release, so the operation can read its data. Should the
  // operation detach or drop the same record, unlink fails there and the node is freed just once,
  // below.
  if (rec->ops->release) rec->ops->release(env, lp, rec, lp_ticks(env));
  mem_free(&rec);
}

// Every walk reads the next record before it calls an operation, which may
// detach the record it was given.
void lp_records_changed(Environment *env, Problem *lp, int event, TickCounter *ticks) {
  if (!lp) return;
  for (AttachedRecord *r = lp->records, *next; r; r = next) {
    // The operation may remove its own record but not the following one, since next would then
    // point to freed memory.
    next = r->next;
    if (r->ops->changed) r->ops->changed(env, lp, r, event, ticks);
  }
}

int lp_records_edit(Environment *env, Problem *lp, const RecordEdit *edit) {
  if (!lp) return 0;
  int first = 0;
  for (AttachedRecord *r = lp->records, *next; r; r = next) {
    next = r->next;
    if (!r->ops->edit) continue;
    int st = r->ops->edit(env, lp, r, edit);
    // A failure does not end the walk, because the later records must hear of the edit too.
    // Statuses 0, -1 and 5 give -1, with all three records called.
    if (st && !first) first = st;
  }
  return first;
}

void lp_records_deleted(Environment *env, Problem *lp, char kind, const int32_t *map, int32_t old_count,
                        TickCounter *ticks) {
  if (!lp) return;
  for (AttachedRecord *r = lp->records, *next; r; r = next) {
    next = r->next;
    if (r->ops->deleted) r->ops->deleted(env, lp, r, kind, map, old_count, ticks);
  }
}

int lp_records_clone(Environment *env, Problem *target, const Problem *source) {
  if (!target || !source) return 0;
  // This walk stops at the first failure, and copies already attached to target stay there for the
  // caller to deal with.
  for (const AttachedRecord *r = source->records; r; r = r->next)
    if (r->ops->clone)
      if (int st = r->ops->clone(env, target, source, r)) return st;
  return 0;
}

// The declarations in the header give these constants external linkage, so every user compares the
// same address.
const RecordQuestion kAskRowCopyBuilt{"row copy built"};
const RecordQuestion kAskComputesScaling{"computes scaling"};

int lp_records_ask(const Problem *lp, const RecordQuestion *question, void *answer) {
  if (!lp) return 0;
  // The first record to answer yes ends the walk, so later records cannot overwrite the answer.
  for (const AttachedRecord *r = lp->records; r; r = r->next)
    if (r->ops->ask && r->ops->ask(lp, r, question, answer)) return 1;
  return 0;
}

// The head is read anew on each turn, so a release may itself drop other records.
void lp_records_release_all(Environment *env, Problem *lp, TickCounter *) {
  while (lp && lp->records) lp_record_drop(env, lp, lp->records);
}

// ---------------------------------------------------------------------------
// The record holding a derived problem.
AttachedRecord *lp_follower(const Problem *lp) {
  if (!lp) return nullptr;
  // Having a follow_state operation is what marks such a record, so the functions below call it
  // without a null test but do test the other operations.
  for (AttachedRecord *r = lp->records; r; r = r->next)
    if (r->ops->follow_state) return r;
  return nullptr;
}

Problem *lp_derived_problem(const Problem *lp) {
  const AttachedRecord *r = lp_follower(lp);
  return r && r->ops->derived ? r->ops->derived(r) : nullptr;
}

int32_t lp_follow_state(const Problem *lp) {
  const AttachedRecord *r = lp_follower(lp);
  return r ? r->ops->follow_state(r) : 0;
}

void lp_set_follow_state(Problem *lp, int32_t state) {
  AttachedRecord *r = lp_follower(lp);
  if (r && r->ops->set_follow_state) r->ops->set_follow_state(r, state);
}

void lp_drop_follower(Environment *env, Problem *lp) {
  AttachedRecord *r = lp_follower(lp);
  // In state 2 the record is in use by the edit being carried over, so it stays; states 0 and 1
  // let it go.
  if (r && r->ops->follow_state(r) != 2) lp_record_drop(env, lp, r);
}

int lp_crush_form(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *val,
                  int32_t *count_out, double *offset, int32_t *ind_out, double *val_out) {
  const AttachedRecord *r = lp_follower(lp);
  // On this return none of the outputs has been written.
  if (!r || !r->ops->crush_form) return 1103;  // no presolved problem
  return r->ops->crush_form(env, lp, r, count, ind, val, count_out, offset, ind_out, val_out);
}
