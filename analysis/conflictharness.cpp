// Conflict harness and feasibility test (see conflictharness.h).
#include "analysis/conflictharness.h"

#include <cstring>

#include "lp/optimizer_entries.h"
#include "mip/data/mip_data.h"
#include "mip/data/mip_starts.h"
#include "mip/search/progress_queries.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "modeling/gc_store.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "qp/qpload.h"
#include "qp/qpqrychg.h"
#include "qp/qcstore.h"
#include "runtime/nameset.h"
#include "solution/quadqueries.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "solution/query.h"

namespace {

constexpr double kInf = 1e20;
constexpr int kReduceBoth = 3;
constexpr int32_t kPresolveAllMethods = 2100000000;
constexpr int kPresolveQpMethod = 1;
// Answers of an optimizer that decide the test without its status.
constexpr int kErrTimeLimitAtStart = 1123, kErrDetTimeLimitAtStart = 1124;
// Optimizer return codes that refine_test takes as proof of infeasibility, without looking at the
// solution status.
constexpr int kErrInfeasibleA = 1101, kErrInfeasibleB = 1117, kErrInfeasibleC = 1118;
constexpr int kStatTimeLim = 11, kStatDetTimeLim = 25;
constexpr int kStatNodeLimFeasible = 105, kStatNodeLimInfeasible = 106, kStatNotProved = 127;
constexpr int kInfeasibleStatuses[] = {3, 4, 22, 103, 106, 108, 112, 119, 132, 204};

bool is_infeasible_status(int s) {
  for (int v : kInfeasibleStatuses)
    if (s == v) return true;
  return false;
}

// Stored presolve data is thrown away before the bounds change, unless the reduction parameter has
// the value kReduceBoth.
void drop_presolve(Environment *env, Problem *lp) {
  if (kParamReduce.get(env) != kReduceBoth) presolve_free_data(env, lp);
}

// The problem's first MIP start, copied for the tests of algorithm 7.
int take_start(Environment *env, Problem *lp, ConflictHarness *h) {
  int st = 0;
  // A problem without a start is no error: has_start stays false, and the tests then run with an
  // empty set of starts.
  if (!lp->mip || mipstart_count(env, lp, &st) < 1) return st;
  const int32_t nz = mipstart_entry_count(mipstart_set_of(lp), 0);
  h->start_ind = static_cast<int32_t *>(mem_alloc(uint64_t(nz + 1) * sizeof(int32_t)));
  h->start_val = static_cast<double *>(mem_alloc(uint64_t(nz + 1) * sizeof(double)));
  if (!h->start_ind || !h->start_val) return ZRVERR_NO_MEMORY;
  int64_t beg = 0, surplus = 0;
  int32_t level = 0;
  if ((st = mipstart_get(env, lp, &h->start_nz, &beg, h->start_ind, h->start_val, &level, nz, &surplus, 0, 0)))
    return st;
  h->start_level = mipstart_effort_level(mipstart_set_of(lp), 0);
  // Set last, so install_start does not use a half-read copy. The arrays belong to the harness
  // from their allocation on and are freed by refine_harness_restore, after a failure too.
  h->has_start = true;
  return 0;
}

// Algorithm 7: the kept start becomes the problem's only start, evaluated
// in refine mode (the start processing answers 103 when it gives no
// solution).
int install_start(Environment *env, Problem *lp, ConflictHarness *h) {
  int st = 0;
  const int32_t k = mipstart_count(env, lp, &st);
  // The function runs before each algorithm 7 test, so whatever starts are present go first.
  // Afterwards the problem holds exactly the kept start, or none if there was none to keep.
  if (!st && k > 0) st = mipstart_delete_range(env, lp, 0, k - 1);
  const int64_t zero = 0;
  if (!st && h->has_start)
    st = mipstart_add(env, lp, 1, h->start_nz, &zero, h->start_ind, h->start_val, &h->start_level, nullptr);
  return st;
}

// Saves Q by columns and drops it with a change to the type without a
// quadratic objective.
int drop_quadratic_objective(Environment *env, Problem *lp, ConflictHarness *h) {
  // Without a quadratic objective q_saved stays false, and the restore leaves the problem type
  // alone.
  if (!lp_has_qobj(lp)) return 0;
  int st = 0;
  const int64_t nz = qp_get_numqpnz(env, lp, &st);
  if (st) return st;
  const int32_t n = h->n;
  h->qbeg = static_cast<int64_t *>(mem_alloc(uint64_t(n + 1) * sizeof(int64_t)));
  h->qcnt = static_cast<int32_t *>(mem_alloc(uint64_t(n + 1) * sizeof(int32_t)));
  h->qind = static_cast<int32_t *>(mem_alloc(uint64_t(nz + 1) * sizeof(int32_t)));
  h->qval = static_cast<double *>(mem_alloc(uint64_t(nz + 1) * sizeof(double)));
  if (!h->qbeg || !h->qcnt || !h->qind || !h->qval) return ZRVERR_NO_MEMORY;
  int64_t got = 0, surplus = 0;
  if (n > 0 && (st = qp_get_quad(env, lp, &got, h->qbeg, h->qind, h->qval, nz, &surplus, 0, n - 1))) return st;
  h->qbeg[n] = got;
  // Column counts come from neighbouring starts, with got closing the last one: starts {0, 2, 2}
  // and 5 entries in all give counts 2, 0, 3.
  for (int32_t j = 0; j < n; ++j) h->qcnt[j] = int32_t(h->qbeg[j + 1] - h->qbeg[j]);
  h->saved_type = lp->probtype;
  st = qp_change_problem_type(env, lp, lp->probtype == PROBTYPE_MIQP ? PROBTYPE_MILP : PROBTYPE_LP);
  // Marked only once the type change went through; the restore uses this mark to decide whether
  // type and Q must be put back.
  if (!st) h->q_saved = true;
  return st;
}


constexpr int kEventConstraintsChanged = 11;
constexpr int kEventQcChanged = 63;
// Kinds from here on are deleted and added again through a ConflictKindSlot. Quadratic
// constraints, one type lower, stay in place and are suspended instead.
constexpr int32_t kFirstSlotKind = CONFLICT_SOS;

TickCounter *harness_ticks(ConflictHarness *h) { return env_counter(h->env); }

// Returns null both for null text and when memory runs out; save_kinds treats either as a shortage
// of memory.
char *copy_text(const char *text) {
  if (!text) return nullptr;
  const size_t len = std::strlen(text);
  auto *out = static_cast<char *>(mem_alloc(len + 1));
  if (out) std::memcpy(out, text, len + 1);
  return out;
}

void free_names(char ***names, int32_t count) {
  if (!*names) return;
  // The pointer arrays are made zeroed, so after a failure halfway through the copying the
  // remaining entries are null.
  for (int32_t i = 0; i < count; ++i) mem_free(&(*names)[i]);
  mem_free(names);
}

// Saves the counts and right-hand sides of the quadratic constraints.
int save_qcs(ConflictHarness *h) {
  const QuadConstrData *d = qc_data_of(h->lp);
  h->qcs = d ? d->count : 0;
  if (h->qcs == 0) return 0;
  h->qc_lin = static_cast<int32_t *>(mem_alloc(uint64_t(h->qcs) * sizeof(int32_t)));
  h->qc_quad = static_cast<int64_t *>(mem_alloc(uint64_t(h->qcs) * sizeof(int64_t)));
  h->qc_rhs = static_cast<double *>(mem_alloc(uint64_t(h->qcs) * sizeof(double)));
  if (!h->qc_lin || !h->qc_quad || !h->qc_rhs) {
    // The count goes back to 0 so that later loops over the saved constraints do not read arrays
    // that were not allocated.
    h->qcs = 0;
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t i = 0; i < h->qcs; ++i) {
    const QuadConstr *c = d->constraints[i];
    h->qc_lin[i] = c->lin_count;
    h->qc_quad[i] = c->quad_count;
    h->qc_rhs[i] = c->rhs;
  }
  return 0;
}

// A copy of every set and of every constraint of the store's kinds, with
// their names when the kind has names.
int save_kinds(ConflictHarness *h) {
  Environment *env = h->env;
  Problem *lp = h->lp;
  int32_t widest = 0;
  const SosStore *sos = lp->data->sos;
  if (sos && sos->count > 0) {
    ConflictKindSlot *k = &h->kinds[CONFLICT_SOS];
    if (int st = sos_data_copy(sos, &k->sets, harness_ticks(h))) return st;
    // saved stays fixed for the harness's life, while current follows the deletions and additions
    // made by the tests.
    k->saved = k->current = sos->count;
    if (mipdata_has_sos_names(lp)) {
      k->names = static_cast<char **>(mem_calloc(uint64_t(sos->count), sizeof(char *)));
      if (!k->names) return ZRVERR_NO_MEMORY;
      for (int32_t i = 0; i < sos->count; ++i)
        if (!(k->names[i] = copy_text(mipdata_get_sos_name(env, lp, i)))) return ZRVERR_NO_MEMORY;
    }
  }
  const GcStore *store = gc_store_of(lp);
  for (int32_t kind = CONFLICT_IND; kind <= CONFLICT_LAST_TYPE; ++kind) {
    const int32_t count = gc_kind_count(store, kind);
    if (count <= 0) continue;
    ConflictKindSlot *k = &h->kinds[kind];
    k->records = static_cast<void **>(mem_calloc(uint64_t(count), sizeof(void *)));
    if (!k->records) return ZRVERR_NO_MEMORY;
    // The count is set before the records are fetched, so that a failure in the fetch still lets
    // restore_kind visit each entry and free those that arrived.
    k->saved = k->current = count;
    if (int st = gc_get_constrs(env, lp, kind, k->records, 0, count - 1)) return st;
    if (gc_kind_names(store, kind)) {
      k->names = static_cast<char **>(mem_calloc(uint64_t(count), sizeof(char *)));
      if (!k->names) return ZRVERR_NO_MEMORY;
      for (int32_t i = 0; i < count; ++i)
        if (!(k->names[i] = copy_text(gc_get_name(env, lp, kind, i)))) return ZRVERR_NO_MEMORY;
    }
  }
  for (int32_t kind = kFirstSlotKind; kind <= CONFLICT_LAST_TYPE; ++kind) {
    ConflictKindSlot *k = &h->kinds[kind];
    if (k->saved == 0) continue;
    // Made only after all copies exist. restore_kind takes a missing position map as a sign that
    // this kind needs no putting back and just frees the copies.
    k->pos = static_cast<int32_t *>(mem_alloc(uint64_t(k->saved) * sizeof(int32_t)));
    if (!k->pos) return ZRVERR_NO_MEMORY;
    // pos[i] is where saved constraint i now stands within its kind, or -1 while it is deleted.
    for (int32_t i = 0; i < k->saved; ++i) k->pos[i] = i;
    if (k->saved > widest) widest = k->saved;
  }
  // One mask serves every kind, so it has the size of the largest; the extra entry avoids an empty
  // request when there are none.
  h->mask = static_cast<int32_t *>(mem_calloc(uint64_t(widest) + 1, sizeof(int32_t)));
  return h->mask ? 0 : ZRVERR_NO_MEMORY;
}

// Adds saved constraint i of a kind back at the end of its kind (a copy;
// the saved record stays with the slot).
int readd(ConflictHarness *h, int32_t kind, int32_t i) {
  Environment *env = h->env;
  Problem *lp = h->lp;
  ConflictKindSlot *k = &h->kinds[kind];
  const char *name = k->names ? k->names[i] : nullptr;
  if (kind == CONFLICT_SOS) {
    const SosStore *c = k->sets;
    // The internal add announces nothing: the solver's copies of the sets
    // are dropped here.
    lp_invalidate_for_change(env, lp, kEventConstraintsChanged);
    // The shared arrays are passed whole with just this set's start. With begins {0, 3, 5} and i =
    // 1, the total is 5 and the start 3, so the set takes members 3 and 4.
    return mipdata_add_sos_internal(env, lp, 1, c->begins[i + 1], &c->types[i], &c->begins[i], c->members,
                                    c->weights, name ? &name : nullptr);
  }
  const GcHandlerTable *t = gc_handler_table(kind);
  if (!t || !t->copy) return ZRVERR_UNSUPPORTED;
  void *copy = nullptr;
  // A fresh copy goes into the problem each time, because the same constraint may be removed and
  // added back in many tests. The copy is freed here only when it or the add fails.
  if (int st = t->copy(env, nullptr, k->records[i], &copy)) {
    if (copy && t->free) t->free(&copy, harness_ticks(h));
    return st;
  }
  lp_invalidate_for_change(env, lp, kEventConstraintsChanged);
  const int st = gc_add(env, lp, copy, kind, name);
  if (st && t->free) t->free(&copy, harness_ticks(h));
  return st;
}

// Deletes the present constraints of a kind whose saved indices are listed.
int delete_saved(ConflictHarness *h, int32_t kind, const int32_t *saved, int64_t count) {
  ConflictKindSlot *k = &h->kinds[kind];
  for (int32_t p = 0; p < k->current; ++p) h->mask[p] = 0;
  int32_t gone = 0;
  for (int64_t q = 0; q < count; ++q) {
    const int32_t i = saved[q];
    // Skips constraints already deleted, which also makes a repeated index in the list harmless to
    // the count in gone.
    if (k->pos[i] < 0) continue;
    h->mask[k->pos[i]] = 1;
    // Written before the delete runs. If the delete fails, the map no longer matches the original
    // order, and restore_kind rebuilds the kind.
    k->pos[i] = -1;
    ++gone;
  }
  if (gone == 0) return 0;
  const int st = kind == CONFLICT_SOS ? mipdata_del_sos_set(h->env, h->lp, h->mask)
                                      : gc_delete_set(h->env, h->lp, kind, h->mask);
  if (st) return st;
  for (int32_t i = 0; i < k->saved; ++i)
    if (k->pos[i] >= 0) k->pos[i] = h->mask[k->pos[i]];
  k->current -= gone;
  return 0;
}

// Adds back the listed constraints that are missing, each at the end, so the order may change.
// Deleting saved item 1 of four and adding it again leaves pos {0, 3, 1, 2}; restore_kind brings
// back the first order.
int add_saved(ConflictHarness *h, int32_t kind, const int32_t *saved, int64_t count) {
  ConflictKindSlot *k = &h->kinds[kind];
  for (int64_t q = 0; q < count; ++q) {
    const int32_t i = saved[q];
    if (k->pos[i] >= 0) continue;
    if (int st = readd(h, kind, i)) return st;
    k->pos[i] = k->current++;
  }
  return 0;
}

// Relaxes (on = false) or enforces the members of types 4 and above.
int switch_others(ConflictHarness *h, const HarnessMembers *mb, bool on) {
  if (mb->no <= 0) return 0;
  QuadConstrData *d = qc_data_of(h->lp);
  bool qc_touched = false;
  for (int64_t q = 0; q < mb->no; ++q) {
    if (mb->otype[q] != CONFLICT_QC) continue;
    const int32_t i = mb->oind[q];
    // The index must fit both the saved arrays and the constraints the problem holds now.
    if (!d || i < 0 || i >= h->qcs || i >= d->count) return ZRVERR_INDEX_RANGE;
    if (on) {
      qc_resume(d, i, h->qc_lin[i], h->qc_quad[i], h->qc_rhs[i]);
    } else {
      int32_t lin = 0;
      int64_t quad = 0;
      double rhs = 0.0;
      // The values handed back are ignored, because resuming works from what save_qcs stored at
      // the start.
      qc_suspend(d, i, &lin, &quad, &rhs);
    }
    qc_touched = true;
  }
  // One announcement covers all the quadratic constraints switched in this call.
  if (qc_touched) lp_invalidate_for_change(h->env, h->lp, kEventQcChanged);
  // Members are gathered by kind so that each kind needs a single delete, with one renumbering of
  // its positions. The list is built in h->work, which overwrites what the caller had there.
  for (int32_t kind = kFirstSlotKind; kind <= CONFLICT_LAST_TYPE; ++kind) {
    ConflictKindSlot *k = &h->kinds[kind];
    int64_t c = 0;
    for (int64_t q = 0; q < mb->no; ++q) {
      if (mb->otype[q] != kind) continue;
      if (mb->oind[q] < 0 || mb->oind[q] >= k->saved) return ZRVERR_INDEX_RANGE;
      h->work[c++] = mb->oind[q];
    }
    if (c == 0) continue;
    const int st = on ? add_saved(h, kind, h->work, c) : delete_saved(h, kind, h->work, c);
    if (st) return st;
  }
  return 0;
}

// Runs a restoring step, and once more when it fails (a passing shortage
// of memory must not leave the problem half restored); true when the
// second run failed too.
template <class Step> bool twice(Step step) { return step() != 0 && step() != 0; }

// The constraints of a kind the problem holds now.
int32_t present_count(ConflictHarness *h, int32_t kind) {
  // Reads the count from the problem itself and not from the slot, which may be out of step after
  // a failed edit.
  if (kind == CONFLICT_SOS) return h->lp->data->sos ? h->lp->data->sos->count : 0;
  return gc_kind_count(gc_store_of(h->lp), kind);
}

int delete_positions(ConflictHarness *h, int32_t kind, int32_t first, int32_t last) {
  // An empty kind gives last = -1 and must not reach the delete calls.
  if (last < first) return 0;
  return kind == CONFLICT_SOS ? mipdata_del_sos_range(h->env, h->lp, first, last)
                              : gc_delete_range(h->env, h->lp, kind, first, last);
}

// Puts a kind back as it was: when any constraint moved or is missing, the
// saved ones are added in their order with their names behind the present
// ones, which go only once every copy is in. When a step fails, the kind is
// made again from the copies alone. The slot is freed either way.
bool restore_kind(ConflictHarness *h, int32_t kind) {
  ConflictKindSlot *k = &h->kinds[kind];
  bool failed = false;
  if (k->saved > 0 && k->pos) {
    // A failed edit may have left the kind other than the map says (a
    // failed change of the sets drops them all): the count is read anew.
    const int32_t old = present_count(h, kind);
    // The kind counts as unchanged only if nothing is missing and each constraint stands in its
    // original place; then no edit is made at all.
    bool identity = k->current == k->saved && old == k->saved;
    for (int32_t i = 0; identity && i < k->saved; ++i) identity = k->pos[i] == i;
    if (!identity) {
      int st = 0;
      for (int32_t i = 0; i < k->saved && !st; ++i) st = readd(h, kind, i);
      // With 3 saved and 2 present, adding gives 5, and deleting positions 0 to 1 leaves the 3
      // copies in saved order. Because old was read before the adds, the new copies lie outside
      // the deleted range.
      if (!st) st = delete_positions(h, kind, 0, old - 1);
      // A failed step may have left anything (a failed add of a set drops
      // every set): the kind is made again from the copies alone.
      failed |= st != 0 && twice([&] {
        // Each run first empties the kind, so a second run after a partial one cannot leave
        // duplicates.
        int s2 = delete_positions(h, kind, 0, present_count(h, kind) - 1);
        for (int32_t i = 0; i < k->saved && !s2; ++i) s2 = readd(h, kind, i);
        return s2;
      });
    }
  }
  if (k->records) {
    const GcHandlerTable *t = gc_handler_table(kind);
    lp_invalidate_for_change(h->env, h->lp, kEventConstraintsChanged);
    for (int32_t i = 0; i < k->saved; ++i) {
      if (!k->records[i]) continue;
      if (t && t->free) t->free(&k->records[i], harness_ticks(h));
      else mem_free(&k->records[i]);
    }
    mem_free(&k->records);
  }
  if (k->sets) mipdata_sos_record_free(&k->sets);
  // The names need the saved count, so they are freed before it is reset.
  free_names(&k->names, k->saved);
  mem_free(&k->pos);
  k->saved = k->current = 0;
  return failed;
}

}  // namespace

// Tells callers beforehand which member types the harness can relax. Bounds, rows, quadratic
// constraints and sets qualify; an indicator held in the table does not, and other kinds need a
// copy handler because readd depends on it.
bool refine_harness_can_switch(Environment *env, Problem *lp, unsigned char type) {
  (void)env;
  if (type <= CONFLICT_QC) return true;
  if (type == CONFLICT_SOS) return true;
  if (type == CONFLICT_IND && ind_source(lp) == IND_SOURCE_TABLE) return false;
  const GcHandlerTable *t = gc_handler_table(type);
  return t && t->copy;
}

// Turns the problem into one that asks only for feasibility, and saves what is needed to undo
// that. Each failure path runs refine_harness_restore itself, so a caller restores only after a
// return of 0, once the tests are over.
int refine_harness_new(Environment *env, Problem *lp, ConflictHarness *h, bool with_start) {
  // Zeroing comes first because the restore can run after any later step and relies on null
  // pointers and false marks for what was not reached.
  std::memset(h, 0, sizeof *h);
  h->env = env;
  h->lp = lp;
  h->n = query_get_numcols(lp);
  h->m = query_get_numrows(lp);
  h->solstat = lp->solstat;
  // A negative value means that refine_test has not yet recorded a node count for the limited
  // algorithm.
  h->node_limit = -1;
  const int64_t others = int64_t(qc_count(lp)) + (lp->data->sos ? lp->data->sos->count : 0) + gc_total_count(env, lp);
  // The scratch arrays are wide enough for all columns, all rows and all other constraints
  // together, and each of these must be reachable by a 32-bit index.
  const int64_t width = int64_t(h->n) + h->m + others;
  if (width > INT32_MAX) return ZRVERR_NO_MEMORY;
  h->lb = static_cast<double *>(mem_alloc(uint64_t(h->n + 1) * sizeof(double)));
  h->ub = static_cast<double *>(mem_alloc(uint64_t(h->n + 1) * sizeof(double)));
  h->obj = static_cast<double *>(mem_alloc(uint64_t(h->n + 1) * sizeof(double)));
  h->cols = static_cast<int32_t *>(mem_alloc(uint64_t(width + 1) * sizeof(int32_t)));
  h->work = static_cast<int32_t *>(mem_alloc(uint64_t(width + 1) * sizeof(int32_t)));
  h->vals = static_cast<double *>(mem_alloc(uint64_t(width + 1) * sizeof(double)));
  h->codes = static_cast<char *>(mem_alloc(uint64_t(width + 1)));
  if (!h->lb || !h->ub || !h->obj || !h->cols || !h->work || !h->vals || !h->codes) {
    refine_harness_restore(h);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < h->n; ++j) h->cols[j] = j;
  int st = 0;
  if (h->n > 0) {
    st = query_get_lb(env, lp, h->lb, 0, h->n - 1);
    if (!st) st = query_get_ub(env, lp, h->ub, 0, h->n - 1);
    if (!st) st = query_get_obj(env, lp, h->obj, 0, h->n - 1);
  }
  // The start has to be copied before the step below takes the problem's starts away.
  if (!st && with_start) st = take_start(env, lp, h);
  if (!st && lp->mip) {
    // The start set moves from the problem to the harness. The mark is set before the empty set is
    // installed, so a failure there still gives the original set back.
    h->kept_starts = lp->mip->starts;
    lp->mip->starts = nullptr;
    h->starts_aside = true;
    st = mipstart_install_empty(env, lp);
  }
  if (st) {
    refine_harness_restore(h);
    return st;
  }
  // From here on the problem itself changes; the restore undoes edits to it only when this is set.
  h->active = true;
  st = drop_quadratic_objective(env, lp, h);
  if (st) {
    refine_harness_restore(h);
    return st;
  }
  // With a zero objective each test only asks whether a solution exists.
  for (int32_t j = 0; j < h->n; ++j) h->vals[j] = 0.0;
  if (h->n > 0) st = chg_obj(env, lp, h->n, h->cols, h->vals);
  presolve_free_data(env, lp);
  if (!st && h->m > 0) {
    MemArray<int64_t> beg(h->m);
    MemArray<int32_t> ind(h->m);
    MemArray<double> val(h->m), zero(h->m);
    if (!beg.data || !ind.data || !val.data || !zero.data) st = ZRVERR_NO_MEMORY;
    for (int32_t i = 0; !st && i < h->m; ++i) {
      // Row i gets its own new column n + i, with coefficient 1 and bounds 0 to 0. Fixed at 0, it
      // leaves the row as it was; set free, it can absorb any violation. Rows are thus switched by
      // bounds alone and the matrix stays unchanged during the tests.
      beg.data[i] = i;
      ind.data[i] = i;
      val.data[i] = 1.0;
      zero.data[i] = 0.0;
    }
    if (!st) st = chg_add_cols(env, lp, h->m, h->m, zero.data, beg.data, ind.data, val.data, zero.data, zero.data,
                               nullptr);
  }
  if (!st) st = save_qcs(h);
  if (!st) st = save_kinds(h);
  if (st) {
    refine_harness_restore(h);
    return st;
  }
  return 0;
}

// Switches off the listed members: bounds go to infinity, rows get a free extra column, and the
// rest is suspended or deleted. refine_harness_enforce is the reverse.
int refine_harness_relax(ConflictHarness *h, const HarnessMembers *mb) {
  const int32_t *lower = mb->lower, *upper = mb->upper, *rows = mb->rows;
  const int64_t nl = mb->nl, nu = mb->nu, nr = mb->nr;
  Environment *env = h->env;
  drop_presolve(env, h->lp);
  int st = 0;
  if (nl > 0) {
    for (int64_t k = 0; k < nl; ++k) {
      const int32_t j = lower[k];
      const char *ct = h->lp->data->ctype;
      // Types S and N go down to 0 and not to minus infinity, the same floor
      // refine_build_conflict_problem uses.
      h->vals[k] = (ct && (ct[j] == 'S' || ct[j] == 'N')) ? 0.0 : -kInf;
      h->codes[k] = 'L';
    }
    st = chg_bds(env, h->lp, nl, lower, h->codes, h->vals);
  }
  if (!st && nu > 0) {
    for (int64_t k = 0; k < nu; ++k) h->vals[k] = kInf, h->codes[k] = 'U';
    st = chg_bds(env, h->lp, nu, upper, h->codes, h->vals);
  }
  if (!st && nr > 0) {
    // In a problem with 10 columns, row 2 is switched by column 12. The column list in h->work
    // serves both bound changes; only values and codes are rewritten between them.
    for (int64_t k = 0; k < nr; ++k) h->work[k] = h->n + rows[k], h->vals[k] = -kInf, h->codes[k] = 'L';
    st = chg_bds(env, h->lp, nr, h->work, h->codes, h->vals);
    for (int64_t k = 0; k < nr; ++k) h->vals[k] = kInf, h->codes[k] = 'U';
    if (!st) st = chg_bds(env, h->lp, nr, h->work, h->codes, h->vals);
  }
  // Runs last because it reuses h->work, which until here holds the rows' extra columns.
  if (!st) st = switch_others(h, mb, false);
  return st;
}

int refine_harness_enforce(ConflictHarness *h, const HarnessMembers *mb) {
  const int32_t *lower = mb->lower, *upper = mb->upper, *rows = mb->rows;
  const int64_t nl = mb->nl, nu = mb->nu, nr = mb->nr;
  Environment *env = h->env;
  drop_presolve(env, h->lp);
  int st = 0;
  const char L = 'L', U = 'U';
  // Bounds go back one at a time, since the saved values are indexed by column and not by place in
  // the list.
  for (int64_t k = 0; k < nl && !st; ++k) st = chg_bds(env, h->lp, 1, &lower[k], &L, &h->lb[lower[k]]);
  for (int64_t k = 0; k < nu && !st; ++k) st = chg_bds(env, h->lp, 1, &upper[k], &U, &h->ub[upper[k]]);
  if (!st && nr > 0) {
    // Code B sets both bounds at once, so the extra column is fixed at 0 and the row holds again.
    for (int64_t k = 0; k < nr; ++k) h->work[k] = h->n + rows[k], h->vals[k] = 0.0, h->codes[k] = 'B';
    st = chg_bds(env, h->lp, nr, h->work, h->codes, h->vals);
  }
  if (!st) st = switch_others(h, mb, true);
  return st;
}

// Undoes everything the harness did and frees its memory. It also works on a harness that was only
// partly made, and a step that fails twice does not stop the remaining ones.
int refine_harness_restore(ConflictHarness *h) {
  bool failed = false;
  if (h->active) {
    Environment *env = h->env;
    Problem *lp = h->lp;
    drop_presolve(env, lp);
    if (h->n > 0) {
      // All columns get their saved bounds, so it does not matter which were relaxed when the
      // tests stopped.
      for (int32_t j = 0; j < h->n; ++j) h->codes[j] = 'L';
      failed |= twice([&] { return chg_bds(env, lp, h->n, h->cols, h->codes, h->lb); });
      for (int32_t j = 0; j < h->n; ++j) h->codes[j] = 'U';
      failed |= twice([&] { return chg_bds(env, lp, h->n, h->cols, h->codes, h->ub); });
    }
    failed |= twice([&] {
      // The extra columns sit behind the first n. Counting anew makes the step do nothing if they
      // were not added yet or a first run already removed them.
      const int32_t now = query_get_numcols(lp);
      return now > h->n ? chg_del_cols(env, lp, h->n, now - 1) : 0;
    });
    if (h->n > 0) failed |= twice([&] { return chg_obj(env, lp, h->n, h->cols, h->obj); });
    if (h->q_saved) {
      // The type must be back before Q is copied in, because the harness had switched to one
      // without a quadratic objective.
      failed |= twice([&] { return qp_change_problem_type(env, lp, h->saved_type); });
      failed |= twice([&] { return qp_copy_quad(env, lp, h->qbeg, h->qcnt, h->qind, h->qval); });
      h->q_saved = false;
    }
    if (QuadConstrData *d = qc_data_of(lp); d && h->qcs > 0) {
      for (int32_t i = 0; i < h->qcs && i < d->count; ++i) qc_resume(d, i, h->qc_lin[i], h->qc_quad[i], h->qc_rhs[i]);
      lp_invalidate_for_change(env, lp, kEventQcChanged);
    }
    // The tests overwrite the solution status, so the original goes back after the edits above.
    lp->solstat = h->solstat;
    h->active = false;
  }
  // The kinds come back (or their copies go) on every path: a harness that
  // failed while being made holds copies too.
  for (int32_t kind = kFirstSlotKind; kind <= CONFLICT_LAST_TYPE; ++kind) failed |= restore_kind(h, kind);
  mem_free(&h->mask);
  mem_free(&h->qc_lin);
  mem_free(&h->qc_quad);
  mem_free(&h->qc_rhs);
  h->qcs = 0;
  if (h->starts_aside) {
    if (h->lp->mip) {
      // The set used by the tests is freed before the original takes its place, or it would leak.
      // If the problem no longer has MIP data, the original has no owner left and is freed
      // instead.
      mipstart_free_all(&h->lp->mip->starts);
      h->lp->mip->starts = h->kept_starts;
    } else {
      mipstart_free_all(&h->kept_starts);
    }
    h->kept_starts = nullptr;
    h->starts_aside = false;
  }
  mem_free(&h->lb);
  mem_free(&h->ub);
  mem_free(&h->obj);
  mem_free(&h->cols);
  mem_free(&h->work);
  mem_free(&h->vals);
  mem_free(&h->codes);
  mem_free(&h->start_ind);
  mem_free(&h->start_val);
  mem_free(&h->qbeg);
  mem_free(&h->qcnt);
  mem_free(&h->qind);
  mem_free(&h->qval);
  h->has_start = false;
  // Any step that failed twice is reported under this one code, whatever its own error was.
  return failed ? ZRVERR_NO_MEMORY : 0;
}

// Returns 0 when the current members are shown infeasible and 1 otherwise. A return of 1 with *err
// 0 covers both a feasible problem and a stop at a limit; lp->solstat tells them apart.
int refine_test(ConflictHarness *h, int algorithm, int *err) {
  Environment *env = h->env;
  Problem *lp = h->lp;
  *err = 0;
  // No optimizer or presolve of this library decides a problem with
  // quadratic constraints yet: such a test is refused rather than run on
  // part of the problem.
  if (lp_has_qconstrs(lp)) {
    *err = ZRVERR_UNSUPPORTED;
    return 1;
  }
  ParamRunScope scope(env);
  // Read before the scope changes the parameter, so the comparisons below use the caller's own
  // limit.
  const int64_t nodelim = kParamNodelim.get(env);
  int s = 0;
  if (algorithm == CONFLICT_ALG_PRESOLVE) {
    if (kParamPreind.get(env) != 0) {
      s = scope.set(kParamReferenceCheck, 0);
      if (!s) s = presolve_presolve(env, lp, lp_has_qobj(lp) ? kPresolveQpMethod : kPresolveAllMethods);
    }
  } else {
    if (algorithm == CONFLICT_ALG_LIMITED && h->node_limit > 1 && h->node_limit < nodelim)
      s = scope.set(kParamNodelim, h->node_limit);
    if (algorithm == CONFLICT_ALG_MIPSTART) {
      if ((s = install_start(env, lp, h))) {
        *err = s;
        return 1;
      }
      s = scope.set(kParamAdvind, 1);
      MipStartSet *set = mipstart_set_of(lp);
      const int32_t mode = set ? mipstart_swap_refine_mode(set, 1) : 0;
      if (!s) s = entry_mip_optimize(env, lp, nullptr);
      // The set is looked up again because the run may have replaced it; the mode from before the
      // run goes back onto whichever set is there now.
      if (MipStartSet *now = mipstart_set_of(lp)) mipstart_swap_refine_mode(now, mode);
    } else if (!s) {
      s = lp_is_mip(lp) ? entry_mip_optimize(env, lp, nullptr) : entry_lp_optimize(env, lp, nullptr);
    }
  }
  // Limits hit before the run began arrive as errors. They become plain statuses with *err 0, and
  // conflict_limit_status can then map 25 and 11 like any other limit.
  if (s == kErrDetTimeLimitAtStart) {
    lp->solstat = kStatDetTimeLim;
    return 1;
  }
  if (s == kErrTimeLimitAtStart) {
    lp->solstat = kStatTimeLim;
    return 1;
  }
  bool infeasible = false;
  if (s == kErrInfeasibleA || s == kErrInfeasibleB || s == kErrInfeasibleC) {
    infeasible = true;
  } else {
    infeasible = is_infeasible_status(lp->solstat);
    // Any other error outranks the status, which may be left over from an earlier run.
    if (s) {
      *err = s;
      return 1;
    }
  }
  if (algorithm == CONFLICT_ALG_LIMITED && lp_is_mip(lp)) {
    // The first infeasible MIP test sets the budget. If it took 500 nodes, later tests are capped
    // at 500 as long as the caller's limit is higher; a count of 0 leaves the budget unset.
    if (infeasible && h->node_limit < 0) {
      const int64_t used = mipdata_mip_nodes(env, lp);
      h->node_limit = used > 0 ? used : -1;
      return 0;
    }
    if (h->node_limit >= 0 && h->node_limit < nodelim &&
        (lp->solstat == kStatNodeLimFeasible || lp->solstat == kStatNodeLimInfeasible)) {
      // Reaching the harness's own cap is not the caller's node limit, so the status changes to
      // one that conflict_limit_status does not map. Returning 1 here also matters for status 106,
      // which is in the infeasible list and would otherwise give 0.
      lp->solstat = kStatNotProved;
      return 1;
    }
  }
  return infeasible ? 0 : 1;
}
