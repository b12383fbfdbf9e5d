// The record of what a relaxation run changes, and the restore (see
// relax.h). The restore goes through the editor, so counts, names and
// caches stay consistent: the added constraints, rows and columns are
// deleted, then the objective, type, senses and bounds are set back.
#include <cstring>

#include "analysis/relax.h"
#include "model/edit.h"
#include "modeling/gc_store.h"
#include "presolve/driver/presolve.h"
#include "qp/qpload.h"
#include "qp/qpqrychg.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "solution/quadqueries.h"
#include "solution/query.h"

namespace {

// The entry arrays of an empty quadratic objective.
const int32_t kNoIndex = 0;
const double kNoValue = 0.0;

constexpr int kFirstCountedType = CONFLICT_QC;  // quadratic constraints, then SOS and general constraints
constexpr int kReduceBoth = 3;

// The types that may hold a quadratic objective; a quadratically constrained problem need not have
// one.
bool quad_type(int32_t t) {
  return t == PROBTYPE_QP || t == PROBTYPE_MIQP || t == PROBTYPE_QCP || t == PROBTYPE_MIQCP;
}

}  // namespace

void problem_snapshot_free(ProblemSnapshot *snap) {
  mem_free(&snap->lb);
  mem_free(&snap->ub);
  mem_free(&snap->obj);
  mem_free(&snap->sense);
  mem_free(&snap->idx);
  mem_free(&snap->code);
  mem_free(&snap->qbeg);
  mem_free(&snap->qcnt);
  mem_free(&snap->qind);
  mem_free(&snap->qval);
}

int problem_snapshot_take(Environment *env, Problem *lp, ProblemSnapshot *snap) {
  // Clearing the record first lets problem_snapshot_free run on a partly filled one.
  std::memset(snap, 0, sizeof *snap);
  snap->n = query_get_numcols(lp);
  snap->m = query_get_numrows(lp);
  snap->type = lp->probtype;
  snap->objsense = lp->data->objsense;
  snap->offset = lp->data->objoffset;
  // -1 records that there is no quadratic objective to bring back; it is replaced by the entry
  // count once one has been read.
  snap->qnz = -1;
  const int32_t n = snap->n;
  snap->lb = static_cast<double *>(mem_alloc((uint64_t(n) + 1) * sizeof(double)));
  snap->ub = static_cast<double *>(mem_alloc((uint64_t(n) + 1) * sizeof(double)));
  snap->obj = static_cast<double *>(mem_alloc((uint64_t(n) + 1) * sizeof(double)));
  snap->sense = static_cast<char *>(mem_alloc(uint64_t(snap->m) + 1));
  // idx is used both with the rows for the senses and with the columns for bounds and objective,
  // so it must cover the larger of the two.
  const int32_t width = n > snap->m ? n : snap->m;
  snap->idx = static_cast<int32_t *>(mem_alloc((uint64_t(width) + 1) * sizeof(int32_t)));
  snap->code = static_cast<char *>(mem_alloc(uint64_t(width) + 1));
  if (!snap->lb || !snap->ub || !snap->obj || !snap->sense || !snap->idx || !snap->code) {
    problem_snapshot_free(snap);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t k = 0; k < width; ++k) snap->idx[k] = k;
  GcStore *store = gc_store_of(lp);
  // Only counts are kept, which suffices because the restore deletes from the end: constraints
  // beyond the count are taken to be the added ones.
  for (int t = kFirstCountedType; t <= CONFLICT_LAST_TYPE; ++t) snap->counts[t] = gc_count_of_type(env, lp, store, t);
  int st = 0;
  // The queries take an inclusive range, which would end at -1 for a problem without columns.
  if (n > 0) {
    st = query_get_lb(env, lp, snap->lb, 0, n - 1);
    if (!st) st = query_get_ub(env, lp, snap->ub, 0, n - 1);
    if (!st) st = query_get_obj(env, lp, snap->obj, 0, n - 1);
  }
  if (!st && snap->m > 0) st = query_get_sense(env, lp, snap->sense, 0, snap->m - 1);
  if (!st && lp_has_qobj(lp) && n > 0) {
    const int64_t nz = qp_get_numqpnz(env, lp, &st);
    if (!st) {
      snap->qbeg = static_cast<int64_t *>(mem_alloc((uint64_t(n) + 1) * sizeof(int64_t)));
      snap->qcnt = static_cast<int32_t *>(mem_alloc((uint64_t(n) + 1) * sizeof(int32_t)));
      snap->qind = static_cast<int32_t *>(mem_alloc((uint64_t(nz) + 1) * sizeof(int32_t)));
      snap->qval = static_cast<double *>(mem_alloc((uint64_t(nz) + 1) * sizeof(double)));
      if (!snap->qbeg || !snap->qcnt || !snap->qind || !snap->qval) st = ZRVERR_NO_MEMORY;
    }
    int64_t got = 0, surplus = 0;
    if (!st) st = qp_get_quad(env, lp, &got, snap->qbeg, snap->qind, snap->qval, nz, &surplus, 0, n - 1);
    if (!st) {
      snap->qnz = got;
      // The counts come from the starts, the last column ending at the total: starts {0, 2, 2}
      // with 3 entries give counts 2, 0 and 1.
      for (int32_t j = 0; j < n; ++j) snap->qcnt[j] = int32_t((j + 1 < n ? snap->qbeg[j + 1] : got) - snap->qbeg[j]);
    }
  }
  if (st) problem_snapshot_free(snap);
  return st;
}

// Also works while the relaxation columns are still in the problem: columns beyond the recorded
// ones then get zero cost and no quadratic entries.
int snapshot_restore_objective(Environment *env, Problem *lp, const ProblemSnapshot *snap) {
  if (kParamReduce.get(env) != kReduceBoth) presolve_free(env, lp);
  int st = chg_objsen(env, lp, snap->objsense);
  const int32_t nc = query_get_numcols(lp);
  // The stored arrays can be passed directly as long as they cover the present columns; otherwise
  // longer copies are built, padded with 0.
  if (!st && nc > 0 && nc <= snap->n) {
    st = chg_obj(env, lp, nc, snap->idx, snap->obj);
  } else if (!st && nc > 0) {
    MemArray<int32_t> idx(nc);
    MemArray<double> val(nc);
    if (!idx.data || !val.data) return ZRVERR_NO_MEMORY;
    for (int32_t j = 0; j < nc; ++j) idx.data[j] = j, val.data[j] = j < snap->n ? snap->obj[j] : 0.0;
    st = chg_obj(env, lp, nc, idx.data, val.data);
  }
  if (st) return st;
  // The quadratic objective: the relaxation's goes, the problem's own comes
  // back with its type.
  const int32_t t = lp->probtype;
  if (quad_type(t) && lp_has_qobj(lp)) {
    MemArray<int64_t> qb(nc);
    MemArray<int32_t> qc(nc);
    if (!qb.data || !qc.data) return ZRVERR_NO_MEMORY;
    std::memset(qb.data, 0, sizeof(int64_t) * uint64_t(nc));
    std::memset(qc.data, 0, sizeof(int32_t) * uint64_t(nc));
    if ((st = qp_copy_quad(env, lp, qb.data, qc.data, &kNoIndex, &kNoValue))) return st;
  }
  // Steps back to the linear type on the matching integer side. A recorded MIQP reached from QP
  // goes through MILP here and becomes MIQP again below, if it had a quadratic objective.
  if (t == PROBTYPE_QP && snap->type != PROBTYPE_QP) st = qp_change_problem_type(env, lp, snap->type == PROBTYPE_MILP || snap->type == PROBTYPE_MIQP ? PROBTYPE_MILP : PROBTYPE_LP);
  else if (t == PROBTYPE_MIQP && snap->type != PROBTYPE_MIQP && snap->type != PROBTYPE_QP)
    st = qp_change_problem_type(env, lp, PROBTYPE_MILP);
  if (st) return st;
  if (snap->qnz >= 0) {
    const int32_t now = lp->probtype;
    if (now == PROBTYPE_LP) st = qp_change_problem_type(env, lp, PROBTYPE_QP);
    else if (now == PROBTYPE_MILP) st = qp_change_problem_type(env, lp, PROBTYPE_MIQP);
    MemArray<int64_t> qb(nc);
    MemArray<int32_t> qc(nc);
    if (!st && (!qb.data || !qc.data)) st = ZRVERR_NO_MEMORY;
    if (!st) {
      for (int32_t j = 0; j < nc; ++j) {
        // Surplus columns start at the end of the entries with count 0, so the starts never point
        // past the data.
        qb.data[j] = j < snap->n ? snap->qbeg[j] : snap->qnz;
        qc.data[j] = j < snap->n ? snap->qcnt[j] : 0;
      }
      st = qp_copy_quad(env, lp, qb.data, qc.data, snap->qind, snap->qval);
    }
    if (st) return st;
  }
  return chg_set_objoffset(env, lp, snap->offset);
}

namespace {

// The steps of the restore, each run whatever the others answer; the first
// failure is returned. Running them again after a failure is harmless.
int restore_steps(Environment *env, Problem *lp, const ProblemSnapshot *snap) {
  int first = 0;
  auto keep = [&first](int st) {
    if (st && !first) first = st;
  };
  // Pending edits are applied first, so that the counts compared below are those of the actual
  // problem.
  keep(lp_flush_pending(env, lp));
  for (int t = kFirstCountedType; t <= CONFLICT_LAST_TYPE; ++t) {
    // A deletion may give the problem another store.
    const int64_t now = gc_count_of_type(env, lp, gc_store_of(lp), t);
    // With 3 constraints recorded and 5 present, this deletes 3 to 4. The added constraints go
    // before the columns, because the added indicators refer to added columns.
    if (now > snap->counts[t]) keep(gc_delete_range(env, lp, t, int32_t(snap->counts[t]), int32_t(now - 1)));
  }
  const int32_t m = query_get_numrows(lp), n = query_get_numcols(lp);
  if (m > snap->m) keep(chg_del_rows(env, lp, snap->m, m - 1));
  if (n > snap->n) keep(chg_del_cols(env, lp, snap->n, n - 1));
  keep(snapshot_restore_objective(env, lp, snap));
  // The objective step may leave an integer or quadratic type behind, for instance MILP after
  // counting on an LP; this settles the recorded type.
  if (lp->probtype != snap->type) keep(qp_change_problem_type(env, lp, snap->type));
  if (snap->m > 0) keep(chg_sense(env, lp, snap->m, snap->idx, snap->sense));
  if (snap->n > 0) {
    // The same code buffer serves both passes, first as lower and then as upper bound codes, so it
    // must be refilled between the calls.
    std::memset(snap->code, 'L', uint64_t(snap->n));
    keep(chg_bds(env, lp, snap->n, snap->idx, snap->code, snap->lb));
    std::memset(snap->code, 'U', uint64_t(snap->n));
    keep(chg_bds(env, lp, snap->n, snap->idx, snap->code, snap->ub));
  }
  keep(lp_flush_pending(env, lp));
  return first;
}

}  // namespace

int problem_snapshot_restore(Environment *env, Problem *lp, ProblemSnapshot *snap) {
  // Without a lower bound array no snapshot is held, and there is nothing to undo.
  if (!snap->lb) return 0;
  // Remembered before the edits, which may reset the status, and put back only if the whole
  // restore succeeded.
  const int32_t solstat = lp->solstat;
  int st = restore_steps(env, lp, snap);
  // A step that failed for want of memory gets one more chance: the model
  // must not stay relaxed.
  if (st) st = restore_steps(env, lp, snap);
  if (!st) lp->solstat = solstat;
  // The snapshot is used up even if both attempts failed, so the caller cannot try a third time
  // with it.
  problem_snapshot_free(snap);
  return st;
}
