// Building the KKT problem of a quadratic program and keeping its bounds in
// step with the QP's (qp/qpkkt.h).
#include "qp/qpkkt.h"

#include <cstring>
#include <limits>

#include "model/attached.h"
#include "model/edit.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "qp/qpsplx.h"
#include "runtime/env.h"
#include "runtime/dispatch.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"

namespace {

constexpr const char *kKktName = "qpkkt";
// Column statuses of a kept solution.
constexpr int32_t kAtLower = 0;
constexpr int32_t kBasic = 1;
constexpr int32_t kAtUpper = 2;
constexpr int32_t kFreeZero = 3;

// The record attached to a KKT problem: its layout and the quadratic
// simplex's work record. Both go with the problem.
struct KktRecord {
  // Filled once the KKT problem exists; qp_kkt_sync_bounds later rewrites only bounds_synced in
  // it.
  KktLayout layout;
  // Null until a run stores its work through qp_kkt_work_slot, since the record comes from a
  // zeroed allocation. The record owns it, so replacing the KKT problem also ends the work that
  // refers to it.
  QpSimplexWork *work;
};

// Frees the inner work record before the record that points to it, then clears rec->data, which
// qp_kkt_layout and qp_kkt_work_slot test before they use it.
void kkt_record_release(Environment *, Problem *, AttachedRecord *rec, TickCounter *) {
  auto *r = static_cast<KktRecord *>(rec->data);
  if (r) qp_simplex_work_free(&r->work);
  mem_free(&r);
  rec->data = nullptr;
}

// The address of this table is also the key by which a KKT problem is recognised: the two lookups
// below search for a record attached under it and answer null for a problem that carries none.
const AttachedRecordOps kKktRecordOps = {
    .release = kkt_record_release,
    .changed = nullptr,
    .edit = nullptr,
    .deleted = nullptr,
    .clone = nullptr,
    .ask = nullptr,
    .derived = nullptr,
    .follow_state = nullptr,
    .set_follow_state = nullptr,
    .crush_form = nullptr,
};

// The extra element keeps a request for n = 0 from being one for zero bytes, and gives a
// column-start array its closing entry and the name its terminator.
template <class T> T *alloc_plus_one(int64_t n) {
  return static_cast<T *>(mem_alloc(static_cast<uint64_t>(n + 1) * sizeof(T)));
}

// Q by columns over the n structural columns; for a diagonal Q temporary
// arrays hold one entry per column with a non-zero diagonal.
struct QColumns {
  // These four are what the builder reads. They point either into the QMatrix, which stays the
  // owner, or at the own_ arrays below; only the latter are released by the destructor.
  const int64_t *beg = nullptr;
  const int32_t *cnt = nullptr;
  const int32_t *ind = nullptr;
  const double *val = nullptr;
  int64_t *own_beg = nullptr;
  int32_t *own_cnt = nullptr;
  int32_t *own_ind = nullptr;
  double *own_val = nullptr;
  int64_t nnz = 0;

  // The two accessors let a QP without a QMatrix pass through the same loops as one with entries:
  // every column then has count 0 and start 0.
  int32_t cnt_of(int64_t j) const { return cnt ? cnt[j] : 0; }
  int64_t beg_of(int64_t j) const { return beg ? beg[j] : 0; }
  ~QColumns() {
    mem_free(&own_beg);
    mem_free(&own_cnt);
    mem_free(&own_ind);
    mem_free(&own_val);
  }
  // 0 or 1001.
  int take(const QMatrix *q, int32_t n) {
    if (!q) return 0;
    // General storage is borrowed without a copy, so the QMatrix must not change while this object
    // is in use. Its columns may have gaps between them, hence the sum of counts for nnz instead
    // of a difference of starts.
    if (!q->separable && q->qbeg && q->qcnt) {
      beg = q->qbeg, cnt = q->qcnt, ind = q->qind, val = q->qval;
      for (int32_t j = 0; j < n; ++j) nnz += cnt[j];
      return 0;
    }
    own_beg = alloc_plus_one<int64_t>(n);
    own_cnt = alloc_plus_one<int32_t>(n);
    own_ind = alloc_plus_one<int32_t>(n);
    own_val = alloc_plus_one<double>(n);
    if (!own_beg || !own_cnt || !own_ind || !own_val) return ZRVERR_NO_MEMORY;
    // Turns the dense diagonal into packed columns. For the diagonal {2, 0, 5} the starts are 0,
    // 1, 1, the counts 1, 0, 1, the row indices 0, 2 and the values 2, 5, with nnz = 2.
    for (int32_t j = 0; j < n; ++j) {
      const double d = q->diag ? q->diag[j] : 0.0;
      own_beg[j] = nnz;
      own_cnt[j] = d != 0.0 ? 1 : 0;
      if (d != 0.0) own_ind[nnz] = j, own_val[nnz++] = d;
    }
    beg = own_beg, cnt = own_cnt, ind = own_ind, val = own_val;
    return 0;
  }
};

// The arrays handed to lp_new (released here unless taken).
struct KktArrays {
  char *name = nullptr;
  double *obj = nullptr, *lb = nullptr, *ub = nullptr, *rhs = nullptr, *val = nullptr;
  char *sense = nullptr;
  int64_t *beg = nullptr;
  int32_t *cnt = nullptr, *ind = nullptr;
  ~KktArrays() {
    mem_free(&name);
    mem_free(&obj);
    mem_free(&lb);
    mem_free(&ub);
    mem_free(&rhs);
    mem_free(&val);
    mem_free(&sense);
    mem_free(&beg);
    mem_free(&cnt);
    mem_free(&ind);
  }
};

// For each row, its range column (-1 when it has none).
int find_range_cols(const LpData *d, int32_t *range_col) {
  for (int32_t i = 0; i < d->nrows; ++i) range_col[i] = -1;
  // Range columns lie behind the structural ones, from ncols to ncols_total - 1, and name their
  // row in their first entry. Empty columns and columns whose row is not of sense 'R' are passed
  // over; if two name the same row, the first one counts.
  for (int32_t j = d->ncols; j < d->ncols_total; ++j)
    if (d->matcnt[j] > 0) {
      const int32_t r = d->matind[d->matbeg[j]];
      if (r >= 0 && r < d->nrows && d->sense[r] == 'R' && range_col[r] < 0) range_col[r] = j;
    }
  return 0;
}

// The slack of row i: its sign g and bounds.
void row_slack(const LpData *d, const int32_t *range_col, int32_t i, double *g, double *lo, double *up) {
  switch (d->sense[i]) {
    case 'G':
      *g = -1.0, *lo = 0.0, *up = LP_INFBOUND;
      return;
    case 'E':
      *g = 1.0, *lo = 0.0, *up = 0.0;
      return;
    case 'R': {
      // An existing range column gives both its bounds and its sign, so the slack moves just as
      // that column does in the QP.
      const int32_t j = range_col[i];
      if (j >= 0) {
        *g = d->matval[d->matbeg[j]] > 0 ? 1.0 : -1.0;
        *lo = d->lb[j], *up = d->ub[j];
        return;
      }
      // Not yet built: the column it will be (coefficient -1 over the range).
      const double r = d->rngval ? d->rngval[i] : 0.0;
      *g = -1.0, *lo = r < 0 ? r : 0.0, *up = r > 0 ? r : 0.0;
      return;
    }
    default:
      *g = 1.0, *lo = 0.0, *up = LP_INFBOUND;
      return;
  }
}

// With hidden parameter 4011 naming a file, the KKT problem is written there
// as the exported writer would (the file type follows the name). 0 or the
// writer's status; the KKT problem stays attached either way.
int write_kkt_problem(Environment *env, Problem *kkt) {
  // No environment, or no file name set, is the normal case and counts as success, so the build's
  // status is then 0.
  if (!env) return 0;
  const char *path = kParamKktWriteFile.get(env);
  if (!path || !*path) return 0;
  if (!api_has_root(env)) return ZRVERR_UNSUPPORTED;
  const auto *slots = static_cast<const ApiFn *>(env->dispatch_root->table[API_GROUP_MAIN]);
  const auto write = slots ? reinterpret_cast<int (*)(Environment *, Problem *, const char *, const char *)>(
                                 slots[API_SLOT_WRITEPROB])
                           : nullptr;
  return write ? write(env, kkt, path, nullptr) : ZRVERR_UNSUPPORTED;
}

}  // namespace

// Also serves as the test for being a KKT problem. The pointer leads into the attached record and
// is good only as long as the KKT problem itself.
KktLayout *qp_kkt_layout(const Problem *kkt) {
  AttachedRecord *rec = kkt ? lp_record_find(kkt, &kKktRecordOps) : nullptr;
  return rec && rec->data ? &static_cast<KktRecord *>(rec->data)->layout : nullptr;
}

// Returns the address of the pointer, not the work record, so that a caller can store a new record
// there or clear the old one.
QpSimplexWork **qp_kkt_work_slot(const Problem *kkt) {
  AttachedRecord *rec = kkt ? lp_record_find(kkt, &kKktRecordOps) : nullptr;
  return rec && rec->data ? &static_cast<KktRecord *>(rec->data)->work : nullptr;
}

// Works in three stages: check sizes and bring the QP to its plain, unscaled state; count the
// entries of each KKT column, derive the starts and fill the columns; create the problem and
// attach its layout. qp->kkt is set only at the very end, so a failure before that leaves the QP
// without a KKT problem.
int qp_kkt_build(Environment *env, Problem *lp, const KktOptions *opt) {
  if (!lp_is_valid(lp) || !lp->qp) return ZRVERR_NO_PROBLEM;
  if (!opt || !opt->name || (opt->dual_bounds != KKT_DUALS_FREE && opt->dual_bounds != KKT_DUALS_SIGNED))
    return ZRVERR_BAD_ARGUMENT;
  const bool signed_duals = opt->dual_bounds == KKT_DUALS_SIGNED;
  // Pending edits can change the column, row and entry counts, so n and m are read only after this
  // succeeds.
  if (int st = lp_flush_pending(env, lp)) return st;
  LpData *d = lp->data;
  const int64_t n = d->ncols, m = d->nrows;
  // The same size refusal has a different status in each form; the free form reports it as lack of
  // memory.
  const int too_large = signed_duals ? ZRVERR_SIZE_LIMITS : ZRVERR_NO_MEMORY;
  // A KKT problem of an earlier build describes another model: it goes
  // before anything is checked, so that a refused build leaves none behind.
  QpData *qp = lp->qp;
  if (qp->kkt) lp_free(env, &qp->kkt);
  // n and m are 64-bit here, so 2n + 3m is compared without wrapping. With m at its limit
  // 715827882, 3m is 2147483646, which leaves 1 for 2n: only n = 0 passes.
  if (n >= kKktMaxCols || m > kKktMaxRows || 2 * n > std::numeric_limits<int32_t>::max() - 3 * m)
    return too_large;
  // Bounds, costs, A and Q are all copied below and must be in the same units, so this comes
  // before Q is taken. The QP is not scaled again afterwards.
  if (lp_is_scaled(lp)) lp_unscale(env, lp);

  QColumns q;
  if (int st = q.take(qp->qmat, static_cast<int32_t>(n))) return st;
  int64_t annz = 0;
  for (int64_t j = 0; j < n; ++j) annz += d->matcnt[j];
  constexpr int64_t kMaxCount = std::numeric_limits<int64_t>::max();
  if (annz > (kMaxCount - m) / 2 || q.nnz > kMaxCount - (2 * annz + n + 3 * m)) return too_large;
  // A appears twice, once under x and once transposed under y; Q once; each slack and each dual
  // adds one entry, and the n + m reduced costs one each. With n = 2, m = 1, two entries in A and
  // one in Q this is 4 + 1 + 2 + 3 = 10.
  const int64_t total = 2 * annz + q.nnz + n + 3 * m;
  // For n = 2 and m = 1 there are 7 columns and 4 rows: x in columns 0 and 1, s in 2, y from ycol
  // = 3, and reduced costs from dcol = 4.
  const int64_t ncols = 2 * n + 3 * m, nrows = n + 2 * m;
  const int64_t ycol = n + m, dcol = n + 2 * m;

  KktArrays a;
  a.obj = alloc_plus_one<double>(ncols);
  a.beg = alloc_plus_one<int64_t>(ncols);
  a.cnt = alloc_plus_one<int32_t>(ncols);
  a.lb = alloc_plus_one<double>(ncols);
  a.ub = alloc_plus_one<double>(ncols);
  a.rhs = alloc_plus_one<double>(nrows);
  a.sense = alloc_plus_one<char>(nrows);
  a.ind = alloc_plus_one<int32_t>(total);
  a.val = alloc_plus_one<double>(total);
  a.name = alloc_plus_one<char>(static_cast<int64_t>(std::strlen(opt->name)));
  int32_t *range_col = alloc_plus_one<int32_t>(m);
  double *g = alloc_plus_one<double>(m);
  int64_t *fill = alloc_plus_one<int64_t>(m);
  // The scratch arrays have no owning object, unlike those in a and q, so each exit from here
  // until the columns are filled has to call this.
  auto release_scratch = [&] {
    mem_free(&range_col);
    mem_free(&g);
    mem_free(&fill);
  };
  if (!a.obj || !a.beg || !a.cnt || !a.lb || !a.ub || !a.rhs || !a.sense || !a.ind || !a.val || !a.name ||
      !range_col || !g || !fill) {
    release_scratch();
    return ZRVERR_NO_MEMORY;
  }
  std::memcpy(a.name, opt->name, std::strlen(opt->name) + 1);
  find_range_cols(d, range_col);

  // Senses, right-hand sides, bounds and counts.
  const double sigma = d->objsense < 0 ? -1.0 : 1.0;
  for (int64_t r = 0; r < nrows; ++r) a.sense[r] = 'E';
  // The three row blocks start at 0, m and m + n. With n = 2 and m = 1, rhs[0] is b, rhs[1] and
  // rhs[2] are the costs times sigma, and rhs[3] is 0.
  for (int64_t i = 0; i < m; ++i) a.rhs[i] = d->rhs[i];
  for (int64_t j = 0; j < n; ++j) a.rhs[m + j] = sigma * d->obj[j];
  for (int64_t i = 0; i < m; ++i) a.rhs[m + n + i] = 0.0;
  // Everything starts free with zero cost; the blocks below narrow only the columns that need it,
  // so y and, in the free form, all reduced costs keep these bounds.
  for (int64_t k = 0; k < ncols; ++k) a.obj[k] = 0.0, a.lb[k] = -LP_INFBOUND, a.ub[k] = LP_INFBOUND;
  for (int64_t j = 0; j < n; ++j) {
    a.lb[j] = d->lb[j], a.ub[j] = d->ub[j];
    a.cnt[j] = d->matcnt[j] + q.cnt_of(j);
  }
  for (int64_t i = 0; i < m; ++i) {
    row_slack(d, range_col, static_cast<int32_t>(i), &g[i], &a.lb[n + i], &a.ub[n + i]);
    a.cnt[n + i] = 1;
    a.cnt[ycol + i] = 1;  // its slack-row entry; A's entries are added below
  }
  for (int64_t j = 0; j < n; ++j)
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) ++a.cnt[ycol + d->matind[e]];
  for (int64_t k = 0; k < n + m; ++k) a.cnt[dcol + k] = 1;
  if (signed_duals) {
    // The signs follow from which bounds exist. For x in [0, infinity) the reduced cost gets [0,
    // infinity); for a free x both limits become 0 and it is fixed at zero; with two finite bounds
    // it stays free.
    for (int64_t j = 0; j < n; ++j) {
      a.lb[dcol + j] = d->ub[j] < LP_INFBOUND ? -LP_INFBOUND : 0.0;
      a.ub[dcol + j] = d->lb[j] > -LP_INFBOUND ? LP_INFBOUND : 0.0;
    }
    // 'E' rows match neither branch and stay free. A ranged row is judged by the slack bounds
    // row_slack has already stored, so this must run after that loop; a slack in [0, 5] gives a
    // free multiplier.
    for (int64_t i = 0; i < m; ++i) {
      double *lo = &a.lb[dcol + n + i], *up = &a.ub[dcol + n + i];
      if (d->sense[i] == 'L' || d->sense[i] == 'G') {
        *lo = 0.0;
      } else if (d->sense[i] == 'R') {
        *lo = a.ub[n + i] < LP_INFBOUND ? -LP_INFBOUND : 0.0;
        *up = a.lb[n + i] > -LP_INFBOUND ? LP_INFBOUND : 0.0;
      }
    }
  }
  int64_t pos = 0;
  // Running sums of the counts, so columns are packed without gaps. For x0 + 2 x1 <= 4 and Q with
  // the single entry Q_00, the counts 2, 1, 1, 3, 1, 1, 1 give starts 0, 2, 3, 4, 7, 8, 9 and the
  // end 10.
  for (int64_t k = 0; k < ncols; ++k) a.beg[k] = pos, pos += a.cnt[k];
  a.beg[ncols] = pos;

  // Entries: x columns (A, then -sigma Q), slacks, A scattered by row into
  // the duals, each dual's slack-row entry, the reduced costs.
  for (int64_t j = 0; j < n; ++j) {
    int64_t at = a.beg[j];
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e)
      a.ind[at] = d->matind[e], a.val[at++] = d->matval[e];
    for (int64_t e = q.beg_of(j); e < q.beg_of(j) + q.cnt_of(j); ++e)
      a.ind[at] = static_cast<int32_t>(m + q.ind[e]), a.val[at++] = -sigma * q.val[e];
  }
  for (int64_t i = 0; i < m; ++i) {
    a.ind[a.beg[n + i]] = static_cast<int32_t>(i);
    a.val[a.beg[n + i]] = g[i];
    // fill[i] is the next free place in dual column i; it starts at the column's first entry and
    // moves on as A is scattered.
    fill[i] = a.beg[ycol + i];
  }
  for (int64_t j = 0; j < n; ++j)
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
      // Entry a_ij of the QP becomes an entry of dual column i in stationarity row m + j. As j
      // ascends, the row indices within each dual column ascend too.
      const int32_t i = d->matind[e];
      a.ind[fill[i]] = static_cast<int32_t>(m + j);
      a.val[fill[i]++] = d->matval[e];
    }
  // By now fill[i] has passed the entries of row i and stands on the one place left in its column,
  // so this must follow the scatter.
  for (int64_t i = 0; i < m; ++i) a.ind[fill[i]] = static_cast<int32_t>(m + n + i), a.val[fill[i]] = g[i];
  for (int64_t k = 0; k < n + m; ++k) a.ind[a.beg[dcol + k]] = static_cast<int32_t>(m + k), a.val[a.beg[dcol + k]] = 1.0;
  tick_add(lp_ticks(env), static_cast<uint64_t>(total + ncols + nrows));
  release_scratch();

  int st = 0;
  Problem *kkt = nullptr;
  {
    // The parameter override lasts only for this block, so it covers the creation of the KKT
    // problem and nothing after it.
    ParamRunScope scope(env);
    if (env && (st = scope.set(kParamScaind, -1)) != 0) return st;
    kkt = lp_new(env, &st, &a.name, static_cast<int32_t>(ncols), static_cast<int32_t>(nrows), d->objsense, &a.obj,
                 &a.rhs, &a.sense, &a.beg, &a.cnt, &a.ind, &a.val, &a.lb, &a.ub, nullptr, nullptr, nullptr, nullptr,
                 nullptr, static_cast<int32_t>(ncols + 1), static_cast<int32_t>(nrows + 1), total + 1, 0, 0,
                 nullptr);
  }
  if (!kkt) return st ? st : ZRVERR_NO_MEMORY;
  // The QP's record owns the KKT problem and frees it together with Q, so the environment must not
  // list it as an object of its own.
  if (env) env_unregister_object(env, ENV_OBJ_PROBLEM, kkt);
  kkt->data->objoffset = signed_duals ? 0.0 : d->objoffset;
  kkt->probtype = signed_duals ? 0 : lp->probtype;

  auto *rec = static_cast<KktRecord *>(mem_calloc(1, sizeof(KktRecord)));
  // Without its record the problem could not be recognised or synchronised, so a failed attachment
  // undoes the whole build.
  if (!rec || !lp_record_attach(kkt, &kKktRecordOps, rec)) {
    mem_free(&rec);
    lp_free(env, &kkt);
    return ZRVERR_NO_MEMORY;
  }
  rec->layout = KktLayout{
      .orig_cols = static_cast<int32_t>(n),
      .orig_rows = static_cast<int32_t>(m),
      .pair_count = static_cast<int32_t>(n + m),
      .dual_offset = static_cast<int32_t>(dcol),
      .bounds_synced = 1,
      .quad_pos_map = qp->qmat ? qp->qmat->col_qpos : nullptr,
      .scale_a = 1.0,
      .scale_b = 1.0,
  };
  qp->kkt = kkt;
  return write_kkt_problem(env, kkt);
}

int qp_kkt_problem(Environment *env, Problem *lp, int flag) {
  if (flag != 0) return ZRVERR_BAD_ARGUMENT;
  const KktOptions opt{.name = kKktName, .dual_bounds = KKT_DUALS_FREE};
  return qp_kkt_build(env, lp, &opt);
}

// Gives no status: a missing KKT problem, one without a layout, or one whose sizes no longer match
// the QP is left as it is. Only the bounds of x and of ranged slacks are rewritten; y and the
// reduced costs are not touched.
void qp_kkt_sync_bounds(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp) || !lp->qp || !lp->qp->kkt) return;
  Problem *kkt = lp->qp->kkt;
  KktLayout *layout = qp_kkt_layout(kkt);
  if (!layout) return;
  if (lp_is_scaled(lp)) lp_unscale(env, lp);
  const LpData *d = lp->data;
  LpData *k = kkt->data;
  if (d->ncols != layout->orig_cols || d->nrows != layout->orig_rows) return;
  // The QP is unscaled at this point but the KKT problem may have its own column factors, which
  // the copied bounds must then carry.
  const double *cs = lp_is_scaled(kkt) ? k->colscale : nullptr;
  auto put = [&](int32_t col, double lo, double up) {
    const double s = cs ? cs[col] : 1.0;
    // Infinite bounds are stored unscaled: 1e20 times a factor of 0.5 would be 5e19 and would pass
    // for a finite bound.
    k->lb[col] = lo <= -LP_INFBOUND ? -LP_INFBOUND : lo * s;
    k->ub[col] = up >= LP_INFBOUND ? LP_INFBOUND : up * s;
  };
  const int32_t n = d->ncols, m = d->nrows;
  for (int32_t j = 0; j < n; ++j) put(j, d->lb[j], d->ub[j]);
  // A ranged row's range sits in its slack; the slacks of other rows keep
  // the bounds their sense gives.
  int32_t *range_col = alloc_plus_one<int32_t>(m);
  // If this small array cannot be had, the structural bounds are already updated but the ranges
  // are not, so the flag stays 0 and records that the bounds are not in step.
  const bool ranges_carried = range_col != nullptr;
  if (range_col) {
    find_range_cols(d, range_col);
    for (int32_t i = 0; i < m; ++i)
      if (d->sense[i] == 'R') {
        double g, lo, up;
        row_slack(d, range_col, i, &g, &lo, &up);
        put(n + i, lo, up);
      }
    mem_free(&range_col);
  }
  layout->bounds_synced = ranges_carried ? 1 : 0;
  // A kept solution's nonbasic primal statuses must name existing bounds.
  if (lp_has_qp_simplex_solution(kkt) && kkt->solution->status_all) {
    int32_t *st = kkt->solution->status_all;
    // Only x and s are visited, the first pair_count columns, because no other bounds have
    // changed. A column at its upper bound that has lost it moves to the lower one, or to free at
    // zero if neither is left; a free one that has gained a lower bound moves there.
    for (int32_t j = 0; j < layout->pair_count; ++j) {
      if (st[j] == kBasic) continue;
      const bool lo = k->lb[j] > -LP_INFBOUND, up = k->ub[j] < LP_INFBOUND;
      if (!lo && !up) st[j] = kFreeZero;
      else if (!lo) st[j] = kAtUpper;
      else if (st[j] == kAtUpper && !up) st[j] = kAtLower;
      else if (st[j] == kFreeZero) st[j] = kAtLower;
    }
  }
}
