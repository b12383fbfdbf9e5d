// Loading, copying, growing and releasing the quadratic objective, and the
// record through which the problem object tells its owner of every edit.
#include "qp/qpload.h"

#include <cmath>
#include <cstring>

#include "barrier/augmented/augmented_factor.h"
#include "barrier/interior/barrier_records.h"
#include "model/attached.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/problem.h"
#include "qp/qpfactor.h"
#include "qp/qpkkt.h"
#include "qp/qpqrychg.h"
#include "qp/qpscale.h"
#include "runtime/channel.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/sort.h"

namespace {

constexpr int kEventModelCopied = 17;
constexpr int kEventQReplaced = 25;
// The number of the message. check_install returns it negated, as -5012, and looks up the text
// with the positive number.
constexpr int kStatusNotSymmetric = 5012;
constexpr int kStatusNoEntryRoom = 9021;

// A count of zero or less is treated as one element, so an empty problem still gets real arrays
// and a null result can be read as a failed allocation.
uint64_t bytes_of(int64_t n, uint64_t size) { return static_cast<uint64_t>(n > 0 ? n : 1) * size; }

template <class T> T *alloc_array(int64_t n) { return static_cast<T *>(mem_alloc(bytes_of(n, sizeof(T)))); }
template <class T> T *calloc_array(int64_t n) {
  return static_cast<T *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(T)));
}
template <class T> bool resize_array(T **a, int64_t n) {
  // *a is replaced only on success; after a failure the owner still holds its old pointer and can
  // go on using and releasing it.
  void *p = mem_realloc(*a, bytes_of(n, sizeof(T)));
  if (!p) return false;
  *a = static_cast<T *>(p);
  return true;
}

// The column capacity the per-column arrays of Q need on this problem.
int32_t wanted_capacity(const Problem *lp) {
  const LpData *d = lp->data;
  // The largest of the problem's own capacity, all its columns including range columns, and its
  // structural columns. With 10, 14 and 12 the result is 14. It is never below 1.
  int32_t c = d->colcap;
  if (c < d->ncols_total) c = d->ncols_total;
  if (c < d->ncols) c = d->ncols;
  return c > 0 ? c : 1;
}

void free_matrix(QMatrix **pq) {
  QMatrix *q = *pq;
  if (!q) return;
  mem_free(&q->qpos_col);
  mem_free(&q->col_qpos);
  mem_free(&q->diag);
  mem_free(&q->qbeg);
  mem_free(&q->qcnt);
  mem_free(&q->qind);
  mem_free(&q->qval);
  mem_free(pq);
}

// The arrays a load hands over to the owner (all null once taken).
struct QArrays {
  // A load fills either beg, cnt, ind and val or only diag, and a non-null diag is what marks the
  // data as separable. There is no destructor, so whoever declares one must call release on the
  // way out.
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr;
  int32_t *ind = nullptr;
  double *val = nullptr;
  double *diag = nullptr;
  void release() {
    mem_free(&beg);
    mem_free(&cnt);
    mem_free(&ind);
    mem_free(&val);
    mem_free(&diag);
  }
};

// ---------------------------------------------------------------------------
// The owner's record.
void record_release(Environment *env, Problem *lp, AttachedRecord *rec, TickCounter *ticks) {
  if (lp->qp) {
    qp_release_factors(lp, ticks);
    if (lp->qp->kkt) lp_free(env, &lp->qp->kkt);
    free_matrix(&lp->qp->qmat);
    mem_free(&lp->qp);
  }
  auto *owner = static_cast<QpOwner *>(rec->data);
  mem_free(&owner);
  rec->data = nullptr;
}

// Answers each kind of edit with the least loss: factors, KKT problem and the KKT bounds' flag are
// tested separately, as one event may belong to more than one of these sets. Q itself survives
// every event but the copying in of a new model.
void record_changed(Environment *env, Problem *lp, AttachedRecord *, int event, TickCounter *ticks) {
  if (!lp->qp) return;
  // A whole new model is copied in (also into a node problem, which keeps
  // its type): Q belonged to the model that goes.
  if (event == kEventModelCopied) {
    // This drops the very record whose hook is running, so nothing may be read from the record or
    // from lp->qp afterwards.
    qp_data_free(env, lp);
    return;
  }
  if (record_event_in(QP_EVENTS_FREE_FACTORS, event)) qp_release_factors(lp, ticks);
  if (record_event_in(QP_EVENTS_FREE_AUX_PROBLEM, event) && lp->qp->kkt) lp_free(env, &lp->qp->kkt);
  // A bound change keeps the KKT problem but not its bounds: the next run
  // synchronises them before it reads them.
  if (record_event_in(QP_EVENTS_CLEAR_AUX_FLAG, event) && lp->qp->kkt) {
    if (KktLayout *layout = qp_kkt_layout(lp->qp->kkt)) layout->bounds_synced = 0;
  }
}

int record_edit(Environment *env, Problem *lp, AttachedRecord *rec, const RecordEdit *e) {
  auto *owner = static_cast<QpOwner *>(rec->data);
  if (!lp->qp || !lp->qp->qmat || !owner) return 0;
  switch (e->kind) {
    case REC_EDIT_QUAD_ENTRIES:
      return qp_apply_pending(env, lp, e->cnt, e->indices, e->ind, e->values);
    case REC_EDIT_COLS_APPENDED: {
      // Room comes first: the arrays must reach the new column count before qp_columns_added is
      // given it. The second call fits them again to the state it leaves.
      if (int st = qp_fit_columns(lp)) return st;
      if (lp->data->ncols > owner->ncols) qp_columns_added(lp, lp->data->ncols, e->ticks);
      return qp_fit_columns(lp);
    }
    case REC_EDIT_SCALING: {
      // Without stored column factors there is nothing to apply or undo, and the scaled mark stays
      // as it is.
      const double *s = lp->data->colscale_store;
      if (!s) return 0;
      // The mark makes repeated requests harmless. Q's values are changed in place, so applying
      // the factors twice, or undoing them when they were never applied, would corrupt them.
      if (e->sense == 1 && !owner->scaled) {
        qp_scale_apply(lp, s, e->ticks);
        owner->scaled = 1;
      } else if (e->sense == 0 && owner->scaled) {
        qp_scale_undo(lp, s, e->ticks);
        owner->scaled = 0;
      }
      return 0;
    }
    case REC_EDIT_OBJ_CLEARED:
      // Frees the owner and its record, so only lp is used after it. The type is settled
      // afterwards because it depends on whether Q is still there.
      qp_data_free(env, lp);
      qp_update_problem_type(lp);
      return 0;
    case REC_EDIT_CLEANUP:
      qp_cleanup(lp, e->value, e->ticks);
      return 0;
    default: return 0;
  }
}

void record_deleted(Environment *, Problem *lp, AttachedRecord *, char kind, const int32_t *map, int32_t old_count,
                    TickCounter *ticks) {
  // Q is indexed by columns alone, so the deletion of anything else leaves it as it is.
  if (kind != 'c' || !lp->qp || !lp->qp->qmat) return;
  qp_columns_deleted_flagged(lp, map, old_count, ticks);
}

int record_clone(Environment *env, Problem *target, const Problem *source, const AttachedRecord *) {
  return qp_data_copy(env, target, source);
}

int record_ask(const Problem *lp, const AttachedRecord *, const RecordQuestion *question, void *) {
  // Questions are told apart by address, not by content. A Q that is present but has no entries
  // also answers 1.
  return question == &kAskQuadObjective && lp->qp && lp->qp->qmat ? 1 : 0;
}

const AttachedRecordOps kQpOwnerOps = {
    .release = record_release,
    .changed = record_changed,
    .edit = record_edit,
    .deleted = record_deleted,
    .clone = record_clone,
    .ask = record_ask,
    .derived = nullptr,
    .follow_state = nullptr,
    .set_follow_state = nullptr,
    .crush_form = nullptr,
};

// ---------------------------------------------------------------------------
// Installing.

// Builds Q's records from the arrays (taken: cleared in a; separable when
// a holds a diagonal) with the column capacity colcap and the entry capacity
// cap, and attaches the owner's record over the problem's columns. Any
// failure leaves the problem without Q and the arrays released.
int attach_matrix(Environment *env, Problem *lp, QArrays *a, int64_t cap, int32_t colcap, QpOwner **out) {
  *out = nullptr;
  // The problem must not hold a Q of its own here; the loads below release the old one first,
  // since lp->qp is simply overwritten further down.
  lp_invalidate_for_change(env, lp, kEventQReplaced);
  auto *qp = static_cast<QpData *>(mem_calloc(1, sizeof(QpData)));
  auto *q = static_cast<QMatrix *>(mem_calloc(1, sizeof(QMatrix)));
  auto *owner = static_cast<QpOwner *>(mem_calloc(1, sizeof(QpOwner)));
  // These two arrays have no defined content yet, and the counts in the matrix start at 0. The
  // caller has to run qmatrix_rebuild_index before anything reads the index.
  int32_t *qpos = alloc_array<int32_t>(colcap), *cpos = alloc_array<int32_t>(colcap);
  const bool separable = a->diag != nullptr;
  // Both forms carry a dense diagonal. For separable data it is the caller's array and the only
  // copy of the values; for column data it starts at zero and is filled from the entries when the
  // index is built.
  double *diag = separable ? a->diag : calloc_array<double>(colcap);
  // Ownership has passed to the local pointer, so the failure branch below frees it by name and
  // a->release() no longer sees it.
  if (separable) a->diag = nullptr;
  if (!qp || !q || !owner || !qpos || !cpos || !diag) {
    mem_free(&qp);
    mem_free(&q);
    mem_free(&owner);
    mem_free(&qpos);
    mem_free(&cpos);
    mem_free(&diag);
    a->release();
    return ZRVERR_NO_MEMORY;
  }
  *q = QMatrix{.separable = separable ? 1 : 0, .diag = diag, .qbeg = a->beg, .qcnt = a->cnt, .qind = a->ind,
               .qval = a->val, .qcols = 0, .qpos_col = qpos, .col_qpos = cpos,
               .nz_capacity = separable ? 0 : cap, .nnz = 0, .offdiag_nnz = 0};
  // The matrix owns the arrays from here on. Clearing them in a lets the caller run release() in
  // every case without freeing them twice.
  a->beg = nullptr;
  a->cnt = nullptr;
  a->ind = nullptr;
  a->val = nullptr;
  qp->qmat = q;
  *owner = QpOwner{.colcap = colcap, .ncols = lp->data->ncols, .scaled = 0};
  lp->qp = qp;
  // If the record cannot be attached, nobody would ever release Q, so it is taken off the problem
  // again at once.
  if (!lp_record_attach(lp, &kQpOwnerOps, owner)) {
    free_matrix(&qp->qmat);
    mem_free(&lp->qp);
    mem_free(&owner);
    return ZRVERR_NO_MEMORY;
  }
  *out = owner;
  return 0;
}

// Takes the arrays (cleared in a), attaches the record, applies the
// problem's column factors. Any failure leaves the problem without Q and the
// arrays released.
int install(Environment *env, Problem *lp, QArrays *a, int64_t cap, int32_t colcap) {
  // Has to be noted before attach_matrix, which clears a->diag.
  const bool separable = a->diag != nullptr;
  QpOwner *owner = nullptr;
  if (int st = attach_matrix(env, lp, a, cap, colcap, &owner)) return st;
  QMatrix *q = lp->qp->qmat;
  double *diag = q->diag;
  TickCounter *ticks = lp_ticks(env);
  if (separable) {
    // Separable storage keeps its values; only positions beyond the columns
    // are cleared before the index is derived.
    for (int32_t j = lp->data->ncols; j < colcap; ++j) diag[j] = 0.0;
  }
  // Passing true lets column data that turns out to be purely diagonal fall back to separable
  // storage. Columns with the counts 1, 0, 1, each entry on the diagonal, end up as just a dense
  // vector.
  qmatrix_rebuild_index(q, lp->data->ncols, colcap, true, ticks);
  // Loaded values are in the user's units. On a scaled problem Q must take on the column factors
  // now, and the mark makes a later unscaling remove them again.
  if (lp_is_scaled(lp)) {
    qp_scale_apply(lp, lp->data->colscale, ticks);
    owner->scaled = 1;
  }
  return 0;
}

// Sorting and the symmetry check (one pass over columns and entries with
// linked row lists and one dense vector), then the install. The arrays stay
// with the caller when the check fails.
int check_install(Environment *env, Problem *lp, QArrays *a, int64_t cap, int32_t colcap) {
  const int32_t n = lp->data->ncols;
  TickCounter *ticks = lp_ticks(env);
  for (int32_t j = 0; j < n; ++j)
    if (a->cnt[j] > 1) sort_int_dbl_asc(a->cnt[j], a->ind + a->beg[j], a->val + a->beg[j], ticks);
  // The capacity is the larger of the read limit and the end of the entries, so this can only fail
  // when both are below 1.
  if (cap < 1) return kStatusNoEntryRoom;
  int32_t *head = alloc_array<int32_t>(n), *next = alloc_array<int32_t>(n), *pos = alloc_array<int32_t>(n);
  double *v = calloc_array<double>(n);
  int st = 0;
  if (!head || !next || !pos || !v) st = ZRVERR_NO_MEMORY;
  const int64_t *beg = a->beg;
  const int32_t *cnt = a->cnt, *ind = a->ind;
  const double *val = a->val;
  uint64_t work = 0;
  if (!st) {
    for (int32_t j = 0; j < n; ++j) head[j] = -1;
    // Each non-empty column is first filed under the row of its first entry; empty columns never
    // enter a list.
    for (int32_t k = 0; k < n; ++k)
      if (cnt[k] > 0) {
        pos[k] = 0;
        const int32_t r = ind[beg[k]];
        next[k] = head[r];
        head[r] = k;
      }
    for (int32_t j = 0; j < n && !st; ++j) {
      const int64_t b = beg[j], e = b + cnt[j];
      // Column j spread out by row. For the columns (2, 1) and (1, 3), step 0 sets v = {2, 1}; the
      // list of row 0 then yields 1 from column 1 and 2 from column 0, both equal to their places
      // in v.
      for (int64_t p = b; p < e; ++p) v[ind[p]] = val[p];
      while (head[j] != -1) {
        const int32_t k = head[j];
        const double qjk = val[beg[k] + pos[k]];
        // Unequal mirrors fail, and so does a NaN on either side.
        if (!(qjk == v[k])) {
          st = -kStatusNotSymmetric;
          break;
        }
        // A matched place is cleared, so what is left in v after the walk had no partner. It also
        // catches duplicates: the second non-zero entry of the same position meets a 0 and
        // differs.
        v[k] = 0.0;
        head[j] = next[k];
        // Moves column k on to the row of its next entry. It leaves the lists for good once its
        // entries are used up.
        if (++pos[k] < cnt[k]) {
          const int32_t r = ind[beg[k] + pos[k]];
          next[k] = head[r];
          head[r] = k;
        }
      }
      // A value still standing is an entry Q_kj whose mirror Q_jk is not stored, for instance an
      // upper triangle given alone.
      for (int64_t p = b; p < e && !st; ++p)
        if (v[ind[p]] != 0.0) st = -kStatusNotSymmetric;
      // Runs after a failed comparison too and resets only the places this column used, so
      // clearing v over all steps costs no more than the number of entries.
      for (int64_t p = b; p < e; ++p) v[ind[p]] = 0.0;
      work += static_cast<uint64_t>(e - b) * 2 + 1;
    }
  }
  tick_add(ticks, work);
  mem_free(&head);
  mem_free(&next);
  mem_free(&pos);
  mem_free(&v);
  if (st == -kStatusNotSymmetric && env && env->chan_error)
    msg_printf(env->chan_error, err_get_message(env, kStatusNotSymmetric), "objective");
  if (st) return st;
  return install(env, lp, a, cap, colcap);
}

// The checks every load makes whatever the data-check setting says: the
// layout must hold for the copy to stay inside the caller's arrays. Starts
// from 0 on and ascending (-1226), counts within [0, n] (-1227), columns not
// overlapping (-1228), rows within [0, n) (-1201). With the data check on,
// duplicates and the values are checked too.
int check_layout(Environment *env, int32_t n, const int64_t *beg, const int32_t *cnt, const int32_t *ind,
                 const double *val) {
  if (n <= 0) return 0;
  // The full check replaces the short one below; it looks at the layout as well as the values.
  if (mdl_datacheck(env)) return util_check_sparse_matrix_cnt(env, 'c', n, n, beg, cnt, ind, val);
  if (int st = util_check_ascending(env, n, beg)) return st;
  if (beg[0] < 0) return ZRVERR_INDEX_RANGE;
  for (int32_t j = 0; j < n; ++j) {
    if (cnt[j] < 0 || cnt[j] > n) return err_report_entry(env, ZRVERR_BAD_COUNT, j, "column %d", j);
    // A column must end before the next one starts: starts 0 and 3 with a count of 4 in column 0
    // give 3 < 4 and are refused. Gaps between columns are allowed.
    if (j + 1 < n && beg[j + 1] - beg[j] < cnt[j]) return err_report_entry(env, ZRVERR_OVERLAP, j, "column %d", j);
  }
  // The last column has no successor to bound it, so its end could run past the 64-bit range. This
  // must come before the loop below, which forms beg[j] + cnt[j] for every column.
  if (beg[n - 1] > INT64_MAX - cnt[n - 1]) return err_report_entry(env, ZRVERR_OVERLAP, n - 1, "column %d", n - 1);
  for (int32_t j = 0; j < n; ++j)
    for (int64_t p = beg[j]; p < beg[j] + cnt[j]; ++p)
      if (ind[p] < 0 || ind[p] >= n) return util_report_index(env, 'c', p);
  return 0;
}

// Drops the quadratic entries still pending in the change cache: they were
// recorded against the Q being released or replaced.
void drop_pending_entries(Problem *lp) {
  if (lp_is_valid(lp) && lp->data->cache) lp->data->cache->q_count = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
QpOwner *qp_owner(const Problem *lp) {
  const AttachedRecord *r = lp ? lp_record_find(lp, &kQpOwnerOps) : nullptr;
  return r && lp->qp ? static_cast<QpOwner *>(r->data) : nullptr;
}

// Only these four types are derived again from the problem's content; a problem of another type
// keeps it even when Q comes or goes.
void qp_update_problem_type(Problem *lp) {
  if (!lp_is_valid(lp)) return;
  const int t = lp->probtype;
  if (t == PROBTYPE_LP || t == PROBTYPE_MILP || t == PROBTYPE_QP || t == PROBTYPE_MIQP) lp_update_type(lp);
}

// Both factors describe the current values of Q and are built again on demand, so they can go at
// any time. Q and the KKT problem stay.
void qp_release_factors(Problem *lp, TickCounter *ticks) {
  if (!lp || !lp->qp) return;
  qp_factor_free(&lp->qp->qfactor, ticks);
  if (lp->qp->aug_qfactor) augsys_factor_free(&lp->qp->aug_qfactor, ticks);
}

// Clears the pending entries even when the problem has no Q, as they could have been recorded for
// one. The rest is left to the owner's record: dropping it releases Q, the factors and the KKT
// problem together.
void qp_data_free(Environment *env, Problem *lp) {
  if (!lp) return;
  drop_pending_entries(lp);
  if (AttachedRecord *r = lp_record_find(lp, &kQpOwnerOps)) lp_record_drop(env, lp, r);
}

int qp_fit_columns(Problem *lp) {
  QpOwner *owner = qp_owner(lp);
  if (!owner) return 0;
  QMatrix *q = lp->qp->qmat;
  const int32_t want = wanted_capacity(lp);
  // Grows only the per-column arrays; passing the present entry capacity leaves the entries where
  // they are.
  if (want > owner->colcap) {
    if (int st = qp_reserve(lp, want, q->nz_capacity)) return st;
  }
  const LpData *d = lp->data;
  // Range columns sit behind the structural ones and never belong to Q, so their places are kept
  // at "not listed" and zero.
  for (int32_t j = d->ncols; j < d->ncols_total && j < owner->colcap; ++j) {
    q->col_qpos[j] = -1;
    q->diag[j] = 0.0;
  }
  return 0;
}

// Capacities only ever grow, and the call does nothing for a problem without Q. Pointers taken
// earlier into the matrix may be invalid after it, since the arrays can move.
int qp_reserve(Problem *lp, int32_t cols, int64_t nz) {
  QpOwner *owner = qp_owner(lp);
  if (!owner) return 0;
  if (cols < 0 || nz < 0) return ZRVERR_NO_MEMORY;
  QMatrix *q = lp->qp->qmat;
  if (cols > owner->colcap) {
    // If a later array fails, the earlier ones are already larger but colcap still has the old
    // value. The matrix stays usable, because the recorded capacity is then merely smaller than
    // the real one.
    if (!resize_array(&q->qpos_col, cols) || !resize_array(&q->col_qpos, cols) || !resize_array(&q->diag, cols))
      return ZRVERR_NO_MEMORY;
    if (!q->separable && (!resize_array(&q->qbeg, cols) || !resize_array(&q->qcnt, cols))) return ZRVERR_NO_MEMORY;
    // New places get a neutral diagonal and index. qbeg and qcnt receive no values here, so a
    // column needs them set before it is read.
    for (int32_t j = owner->colcap; j < cols; ++j) {
      q->diag[j] = 0.0;
      q->col_qpos[j] = -1;
    }
    owner->colcap = cols;
  }
  // Separable storage has no entry arrays, so nz is ignored for it and nz_capacity stays 0.
  if (!q->separable && q->nz_capacity < nz) {
    if (!resize_array(&q->qind, nz) || !resize_array(&q->qval, nz)) return ZRVERR_NO_MEMORY;
    q->nz_capacity = nz;
  }
  return 0;
}

// Turns separable storage into columns so that off-diagonal entries can be added; already general
// storage is left alone, whatever extra asks for. The diagonal, the list of quadratic columns and
// the entry counts stay valid, because the set of entries is the same.
int qp_make_general(Problem *lp, int64_t extra, TickCounter *ticks) {
  QpOwner *owner = qp_owner(lp);
  if (!owner) return ZRVERR_NOT_QP;
  QMatrix *q = lp->qp->qmat;
  if (!q->separable) return 0;
  const int32_t n = owner->ncols, colcap = owner->colcap;
  // One place for each column plus the requested extra and two spare ones: n = 3 with extra = 4
  // gives 9.
  const int64_t cap = int64_t(n) + (extra > 0 ? extra : 0) + 2;
  int64_t *beg = alloc_array<int64_t>(colcap);
  int32_t *cnt = alloc_array<int32_t>(colcap), *ind = calloc_array<int32_t>(cap);
  double *val = calloc_array<double>(cap);
  // All four arrays must exist before the matrix is touched, so a failure leaves it separable and
  // intact.
  if (!beg || !cnt || !ind || !val) {
    mem_free(&beg);
    mem_free(&cnt);
    mem_free(&ind);
    mem_free(&val);
    return ZRVERR_NO_MEMORY;
  }
  // Column j owns slot j: its diagonal entry there when it has one.
  for (int32_t j = 0; j < n; ++j) {
    beg[j] = j;
    // The index decides, not the value. For the diagonal {2, 0, 5} the counts are 1, 0, 1 and the
    // starts 0, 1, 2, so slot 1 is a gap that belongs to column 1.
    cnt[j] = q->col_qpos[j] >= 0 ? 1 : 0;
    ind[j] = j;
    val[j] = cnt[j] ? q->diag[j] : 0.0;
  }
  for (int32_t j = n; j < colcap; ++j) {
    // Columns past the problem's count start behind the n used slots and are empty, which keeps
    // the starts ascending.
    beg[j] = n;
    cnt[j] = 0;
  }
  q->qbeg = beg;
  q->qcnt = cnt;
  q->qind = ind;
  q->qval = val;
  q->nz_capacity = cap;
  q->separable = 0;
  tick_add(ticks, static_cast<uint64_t>(n));
  return 0;
}

// Keeps qpos_col ascending and col_qpos its inverse by moving larger columns up one place.
// Inserting 5 into 1, 4, 7 moves 7 to place 3 and puts 5 at place 2. The column must not be listed
// yet, as a second copy would be added, and qpos_col must have room for one more.
void qcols_insert(QMatrix *q, int32_t j, TickCounter *ticks) {
  int32_t at = q->qcols;
  while (at > 0 && q->qpos_col[at - 1] > j) {
    q->qpos_col[at] = q->qpos_col[at - 1];
    q->col_qpos[q->qpos_col[at]] = at;
    --at;
  }
  q->qpos_col[at] = j;
  q->col_qpos[j] = at;
  tick_add(ticks, static_cast<uint64_t>(q->qcols - at) + 1);
  ++q->qcols;
}

// The counterpart of qcols_insert: removing 4 from 1, 4, 5, 7 moves 5 to place 1 and 7 to place 2.
// A column that is not listed is ignored, so repeated calls do no harm. The column's stored
// entries are not touched.
void qcols_remove(QMatrix *q, int32_t j, TickCounter *ticks) {
  const int32_t at = q->col_qpos[j];
  if (at < 0) return;
  for (int32_t k = at + 1; k < q->qcols; ++k) {
    q->qpos_col[k - 1] = q->qpos_col[k];
    q->col_qpos[q->qpos_col[k - 1]] = k - 1;
  }
  tick_add(ticks, static_cast<uint64_t>(q->qcols - at));
  q->col_qpos[j] = -1;
  --q->qcols;
}

// Derives the list of quadratic columns, its inverse and the counts afresh from the stored values.
// Which array is the source depends on the form: separable storage reads diag, column storage
// overwrites diag from its entries. The index arrays and diag must hold at least capacity places.
void qmatrix_rebuild_index(QMatrix *q, int32_t n, int32_t capacity, bool may_turn_separable, TickCounter *ticks) {
  int32_t listed = 0;
  int64_t nnz = 0, off = 0;
  uint64_t work = static_cast<uint64_t>(n);
  if (q->separable) {
    for (int32_t j = 0; j < n; ++j) {
      const bool quad = q->diag[j] != 0.0;  // a NaN counts as an entry
      q->col_qpos[j] = quad ? listed : -1;
      if (quad) q->qpos_col[listed++] = j;
    }
    nnz = listed;
  } else {
    // Stays true when all columns are empty, so an empty column matrix also turns separable if
    // that is allowed.
    bool diagonal_only = true;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t c = q->qcnt[j];
      const int64_t b = q->qbeg[j];
      // Reset first, as a column may have no diagonal entry and would otherwise keep an old value.
      q->diag[j] = 0.0;
      q->col_qpos[j] = c > 0 ? listed : -1;
      if (c > 0) q->qpos_col[listed++] = j;
      // A column fits the diagonal form only if it is empty or has exactly one entry, in its own
      // row. For the columns (2, 1) and (1, 3) the first already rules it out, and the counts end
      // at nnz = 4 and off = 2.
      if (c > 0 && !(c == 1 && q->qind[b] == j)) diagonal_only = false;
      for (int64_t p = b; p < b + c; ++p) {
        if (q->qind[p] == j) q->diag[j] = q->qval[p];
        else ++off;
      }
      nnz += c;
      work += static_cast<uint64_t>(c);
    }
    // diag was filled in the loop above, so the column arrays can go without losing a value.
    // qp_data_copy forbids this change because its copy must keep the form of the source.
    if (diagonal_only && may_turn_separable) {
      q->separable = 1;
      mem_free(&q->qbeg);
      mem_free(&q->qcnt);
      mem_free(&q->qind);
      mem_free(&q->qval);
      q->nz_capacity = 0;
      nnz = listed;
    }
  }
  // Unused capacity is made neutral too, so that columns added later start out as not quadratic.
  for (int32_t j = n; j < capacity; ++j) {
    q->col_qpos[j] = -1;
    q->diag[j] = 0.0;
  }
  q->qcols = listed;
  q->nnz = nnz;
  q->offdiag_nnz = off;
  tick_add(ticks, work);
}

// ---------------------------------------------------------------------------
// Loads.
int qp_copy_quad(Environment *env, Problem *lp, const int64_t *qbeg, const int32_t *qcnt, const int32_t *qind,
                 const double *qval) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Must come before the flush: quadratic changes still pending were meant for the old Q and are
  // discarded here instead of being applied.
  qp_data_free(env, lp);
  lp_invalidate_for_change(env, lp, kEventQReplaced);
  int st = lp_flush_pending(env, lp);
  // Read after the flush, which may have added or removed columns.
  const int32_t n = lp->data->ncols;
  if (!st && n > 0 && (!qbeg || !qcnt || !qind || !qval)) st = ZRVERR_NULL_POINTER;
  if (!st) st = check_layout(env, n, qbeg, qcnt, qind, qval);
  QArrays a;
  if (!st) {
    int64_t cap = kParamQpnzreadlim.get(env);
    // Starts ascend and columns do not overlap, so the end of the last column is the highest
    // position in use. A read limit of 100 and an end of 250 give a capacity of 250.
    const int64_t end = n > 0 ? qbeg[n - 1] + qcnt[n - 1] : 0;
    if (end > cap) cap = end;
    const int32_t colcap = wanted_capacity(lp);
    a.beg = alloc_array<int64_t>(colcap);
    a.cnt = alloc_array<int32_t>(colcap);
    a.ind = calloc_array<int32_t>(cap);
    a.val = calloc_array<double>(cap);
    if (!a.beg || !a.cnt || !a.ind || !a.val) st = ZRVERR_NO_MEMORY;
    uint64_t work = static_cast<uint64_t>(n);
    for (int32_t j = 0; !st && j < n; ++j) {
      // The caller's starts are kept; zeros are dropped on the way (a NaN
      // stays and fails the symmetry check).
      int64_t p = qbeg[j];
      // Entries move only towards the start of their own column, so no neighbour is overwritten. A
      // column starting at 4 with the values 1, 0, 3 keeps places 4 and 5 with a count of 2, and
      // place 6 stays an unused gap.
      for (int64_t k = qbeg[j]; k < qbeg[j] + qcnt[j]; ++k)
        if (qval[k] != 0.0) {
          a.ind[p] = qind[k];
          a.val[p++] = qval[k];
        }
      a.beg[j] = qbeg[j];
      a.cnt[j] = static_cast<int32_t>(p - qbeg[j]);
      work += static_cast<uint64_t>(qcnt[j]);
    }
    // Unused columns are empty and start behind the last entry, in line with the ascending starts
    // before them.
    for (int32_t j = n; !st && j < colcap; ++j) {
      a.beg[j] = end;
      a.cnt[j] = 0;
    }
    tick_add(lp_ticks(env), work);
    if (!st) st = check_install(env, lp, &a, cap, colcap);
  }
  // After a successful install the arrays belong to the matrix and are null here; after a refused
  // check this is where they are freed.
  a.release();
  // Runs after failures as well, since the release of the old Q alone can change the type.
  qp_update_problem_type(lp);
  return st;
}

int qp_copy_quad_safe(Environment *env, Problem *lp, const int64_t *qbeg, const int32_t *qcnt, const int32_t *qind,
                      const double *qval) {
  // These tests come before qp_copy_quad releases anything, so a call refused here leaves the old
  // Q in place. Null arrays are refused even for a problem without columns, where qp_copy_quad
  // would accept them.
  if (int st = env_check(env, lp)) return st;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return ZRVERR_NOT_SINGLE_PROBLEM;
  if (!qbeg || !qcnt || !qind || !qval) return ZRVERR_NULL_POINTER;
  return qp_copy_quad(env, lp, qbeg, qcnt, qind, qval);
}

// The separable counterpart of qp_copy_quad. It needs no symmetry check and goes straight to
// install; zeros in diag are kept as values but do not make their column quadratic. Here too the
// old Q is released first and is lost if the load fails.
int qp_copy_qpsep(Environment *env, Problem *lp, const double *diag) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  qp_data_free(env, lp);
  int st = lp_flush_pending(env, lp);
  const int32_t n = lp->data->ncols;
  if (!st && n > 0 && !diag) st = ZRVERR_NULL_POINTER;
  if (!st && mdl_datacheck(env)) st = util_check_dbl_array(env, n, diag);
  QArrays a;
  if (!st) {
    const int32_t colcap = wanted_capacity(lp);
    // Zeroed over the full capacity, since only the first n values come from the caller.
    a.diag = calloc_array<double>(colcap);
    if (!a.diag) st = ZRVERR_NO_MEMORY;
    else if (n > 0) memcpy(a.diag, diag, sizeof(double) * static_cast<size_t>(n));
    if (!st) st = install(env, lp, &a, 0, colcap);
  }
  a.release();
  qp_update_problem_type(lp);
  return st;
}

// Leaves a Q whose diagonal is all zero and which lists no column. The problem then counts as
// having a quadratic objective, so single entries can be set afterwards.
int qp_create_empty(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  qp_data_free(env, lp);
  // An empty Q is separable; the entry capacity the column form would take
  // must still be there.
  int st = kParamQpnzreadlim.get(env) < 1 ? kStatusNoEntryRoom : 0;
  QArrays a;
  if (!st) {
    const int32_t colcap = wanted_capacity(lp);
    a.diag = calloc_array<double>(colcap);
    st = a.diag ? install(env, lp, &a, 0, colcap) : ZRVERR_NO_MEMORY;
  }
  a.release();
  qp_update_problem_type(lp);
  return st;
}

// A source without Q answers 0 and leaves the target as it was, including a Q of its own.
// Otherwise the target's Q is released first, and the target must have as many columns as the
// source's record.
int qp_data_copy(Environment *env, Problem *target, const Problem *source) {
  QpOwner *so = qp_owner(source);
  if (!so || !lp_is_valid(target)) return 0;
  const QMatrix *sq = source->qp->qmat;
  qp_data_free(env, target);
  if (target->data->ncols != so->ncols) return ZRVERR_BAD_ARGUMENT;
  // The stored values are copied as they are, with the source's scaled
  // state: the target shares the source's columns and factors.
  const int32_t colcap = so->colcap > wanted_capacity(target) ? so->colcap : wanted_capacity(target);
  const int32_t n = so->ncols;
  QArrays a;
  int st = 0;
  int64_t cap = 0;
  if (sq->separable) {
    a.diag = calloc_array<double>(colcap);
    if (!a.diag) st = ZRVERR_NO_MEMORY;
    else if (n > 0) memcpy(a.diag, sq->diag, sizeof(double) * static_cast<size_t>(n));
  } else {
    // The whole entry capacity is taken over, not just the used part, because the copied starts
    // refer to places in arrays of that size.
    cap = sq->nz_capacity;
    a.beg = alloc_array<int64_t>(colcap);
    a.cnt = alloc_array<int32_t>(colcap);
    a.ind = calloc_array<int32_t>(cap);
    a.val = calloc_array<double>(cap);
    if (!a.beg || !a.cnt || !a.ind || !a.val) st = ZRVERR_NO_MEMORY;
    if (!st) {
      memcpy(a.beg, sq->qbeg, sizeof(int64_t) * static_cast<size_t>(n));
      memcpy(a.cnt, sq->qcnt, sizeof(int32_t) * static_cast<size_t>(n));
      for (int32_t j = n; j < colcap; ++j) {
        a.beg[j] = n > 0 ? sq->qbeg[n - 1] + sq->qcnt[n - 1] : 0;
        a.cnt[j] = 0;
      }
      // Copied column by column: the gaps between columns may hold leftovers, which stay behind,
      // and the copy has zeros there.
      for (int32_t j = 0; j < n; ++j)
        if (sq->qcnt[j] > 0) {
          memcpy(a.ind + sq->qbeg[j], sq->qind + sq->qbeg[j], sizeof(int32_t) * static_cast<size_t>(sq->qcnt[j]));
          memcpy(a.val + sq->qbeg[j], sq->qval + sq->qbeg[j], sizeof(double) * static_cast<size_t>(sq->qcnt[j]));
        }
    }
  }
  if (!st) {
    // Installed unscaled, then marked with the source's state.
    QpOwner *owner = nullptr;
    // attach_matrix is called directly because install would apply the column factors, and the
    // values of a scaled source already contain them.
    st = attach_matrix(env, target, &a, cap, colcap, &owner);
    if (!st) {
      // Without this mark a later unscaling of the target would skip Q and leave it in scaled
      // units.
      owner->scaled = so->scaled;
      qmatrix_rebuild_index(target->qp->qmat, n, colcap, false, lp_ticks(env));
    }
  }
  a.release();
  qp_update_problem_type(target);
  return st;
}
