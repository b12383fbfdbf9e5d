// The container of a problem's quadratic constraints and the record through
// which the problem object tells its owner of clones, column deletions and
// model changes.
#include "qp/qcstore.h"

#include <cstring>

#include "model/attached.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "barrier/interior/barrier_records.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/nameset.h"
#include "runtime/sort.h"

namespace {

constexpr int kEventModelCopied = 17;
constexpr int kEventQcChanged = 63;
constexpr double kGrowth = 1.2;
constexpr int32_t kGrowthSlots = 10;
constexpr int32_t kNameBytes = 17;
constexpr int kNameLetter = 'q';
constexpr int kShift = 32;
constexpr int32_t kMarked = -1;

// Requests at least one element, so a zero count still yields a real pointer and a null result can
// be read as lack of memory.
template <class T> T *alloc_n(int64_t n) {
  return static_cast<T *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(T)));
}

// Puts high above low in one 64-bit value, so a single ascending sort orders by high, then by low.
// The casts through uint32_t stop a negative low from spreading its sign bits over high. For
// example, (2, 5) gives 2 * 2^32 + 5 = 8589934597.
uint64_t pair_key(int32_t high, int32_t low) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << kShift) | static_cast<uint32_t>(low);
}

// Steps of the normal form on a record whose arrays hold the caller's data.
// Lower triangle, one sort by (column, row), the symmetry walk, the merge of
// equal pairs; then the linear part keeps the first position of each column
// with the sum of its values.
int normalize_one(QuadConstr *c, int check_symmetric, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  const int64_t nq = c->quad_count;
  const int64_t nl = c->lin_count;
  // One set of work arrays serves both the quadratic and the linear part, so it is sized for the
  // longer of the two.
  const int64_t work_len = nq > nl ? nq : nl;
  int64_t *perm = alloc_n<int64_t>(work_len);
  int64_t *key = alloc_n<int64_t>(work_len);
  int32_t *tmp_i = alloc_n<int32_t>(work_len);
  double *tmp_v = alloc_n<double>(work_len);
  int st = 0;
  // From here failures travel in st instead of returning at once, so that each path reaches the
  // four frees at the end.
  if (!perm || !key || !tmp_i || !tmp_v) st = ZRVERR_NO_MEMORY;
  if (!st && nq > 0) {
    int32_t *r = c->quad_row, *q = c->quad_col;
    double *v = c->quad_val;
    for (int64_t k = 0; k < nq; ++k) {
      // A triplet above the diagonal is mirrored below it: (row 1, column 3) becomes (row 3,
      // column 1). Both halves of a symmetric pair then share one key and end up next to each
      // other after the sort.
      if (r[k] < q[k]) std::swap(r[k], q[k]);
      perm[k] = k;
      key[k] = static_cast<int64_t>(pair_key(q[k], r[k]));
    }
    sort_perm64_by_long_asc(nq, key, perm, ticks);
    // The sorted order is gathered into a work array and copied back, because writing in place
    // would overwrite entries that later positions still have to read.
    for (int64_t k = 0; k < nq; ++k) tmp_i[k] = r[perm[k]];
    memcpy(r, tmp_i, sizeof(int32_t) * static_cast<size_t>(nq));
    for (int64_t k = 0; k < nq; ++k) tmp_i[k] = q[perm[k]];
    memcpy(q, tmp_i, sizeof(int32_t) * static_cast<size_t>(nq));
    for (int64_t k = 0; k < nq; ++k) tmp_v[k] = v[perm[k]];
    memcpy(v, tmp_v, sizeof(double) * static_cast<size_t>(nq));
    // Must run before the merge, while both halves of each pair are still separate entries. A
    // diagonal entry may appear once. An off-diagonal position must appear as two neighbours with
    // exactly equal values, so a lone entry, a third copy or a NaN value gives 5012.
    if (check_symmetric) {
      for (int64_t k = 0; k < nq && !st;) {
        const bool same_next = k + 1 < nq && r[k + 1] == r[k] && q[k + 1] == q[k];
        if (r[k] == q[k]) {
          if (same_next) st = QC_STATUS_NOT_SYMMETRIC;
          k += 1;
        } else {
          if (!same_next || !(v[k] == v[k + 1])) st = QC_STATUS_NOT_SYMMETRIC;
          k += 2;
        }
      }
    }
    if (!st) {
      // kept is the entry that collects the current run of equal pairs. Off-diagonal halves are
      // added, not averaged: (3,1) with 2.0 and (1,3) with 2.0 leave one triplet (3,1) with 4.0. A
      // sum of zero stays stored as a triplet.
      int64_t kept = 0;
      for (int64_t k = 1; k < nq; ++k) {
        if (r[k] == r[kept] && q[k] == q[kept]) {
          v[kept] += v[k];
          // Column indices are non-negative, so -1 is free to mark an entry already added into an
          // earlier one. The compaction below skips these marks.
          r[k] = q[k] = kMarked;
        } else {
          kept = k;
        }
      }
      int64_t w = 0;
      for (int64_t k = 0; k < nq; ++k)
        if (r[k] != kMarked) {
          r[w] = r[k];
          q[w] = q[k];
          v[w++] = v[k];
        }
      // Only the count shrinks. The arrays keep their allocated length, and the slots past the
      // count hold leftovers.
      c->quad_count = w;
    }
    tick_add(ticks, static_cast<uint64_t>(nq) * 6);
  }
  if (!st && nl > 1) {
    // Duplicates found through one sort by (column, position): each later
    // occurrence adds into the first one and is removed.
    int32_t *ind = c->lin_ind;
    double *val = c->lin_val;
    for (int64_t k = 0; k < nl; ++k) {
      perm[k] = k;
      // Taking the position as the low half makes the keys distinct and puts the earliest
      // occurrence of a column first in its run. With column 7 at positions 0 and 3, the run
      // starts with perm[k] = 0, and the value at position 3 is added into position 0.
      key[k] = static_cast<int64_t>(pair_key(ind[k], static_cast<int32_t>(k)));
    }
    sort_perm64_by_long_asc(nl, key, perm, ticks);
    bool dup = false;
    for (int64_t k = 0; k < nl;) {
      const int64_t first = perm[k];
      // tmp_i now holds flags by original position: 0 for an entry to keep, 1 for one summed into
      // an earlier entry. The runs cover all positions, so each flag is set before the compaction
      // reads it.
      tmp_i[first] = 0;
      int64_t j = k + 1;
      for (; j < nl && ind[perm[j]] == ind[first]; ++j) {
        val[first] += val[perm[j]];
        tmp_i[perm[j]] = 1;
        dup = true;
      }
      k = j;
    }
    // The compaction walks the original positions, not the sorted ones, so the linear part keeps
    // the caller's order. Unlike the triplets, it is not left sorted by column.
    if (dup) {
      int64_t w = 0;
      for (int64_t k = 0; k < nl; ++k)
        if (!tmp_i[k]) {
          ind[w] = ind[k];
          val[w++] = val[k];
        }
      c->lin_count = static_cast<int32_t>(w);
    }
    tick_add(ticks, static_cast<uint64_t>(nl) * 4);
  }
  mem_free(&perm);
  mem_free(&key);
  mem_free(&tmp_i);
  mem_free(&tmp_v);
  return st;
}

// The record is overwritten before anything is allocated. It must therefore own no arrays on
// entry, and after a partial failure each array is either valid or null, so qc_free_one can
// release it. A zero count leaves its arrays null, and negative counts are answered with 1001.
int init_one(QuadConstr *c, int32_t lin_count, int64_t quad_count) {
  *c = QuadConstr{.lin_count = lin_count, .quad_count = quad_count, .rhs = 0.0, .sense = 'L', .lin_ind = nullptr,
                  .lin_val = nullptr, .quad_row = nullptr, .quad_col = nullptr, .quad_val = nullptr,
                  .sym_count = 0, .sym_row = nullptr, .sym_col = nullptr, .sym_val = nullptr,
                  .cone_role = nullptr, .factor_col = nullptr, .q_dim = -1, .q_cols = nullptr,
                  .q_factor = nullptr};
  if (lin_count < 0 || quad_count < 0) return ZRVERR_NO_MEMORY;
  if (lin_count > 0) {
    c->lin_ind = alloc_n<int32_t>(lin_count);
    c->lin_val = alloc_n<double>(lin_count);
    if (!c->lin_ind || !c->lin_val) return ZRVERR_NO_MEMORY;
  }
  if (quad_count > 0) {
    c->quad_row = alloc_n<int32_t>(quad_count);
    c->quad_col = alloc_n<int32_t>(quad_count);
    c->quad_val = alloc_n<double>(quad_count);
    if (!c->quad_row || !c->quad_col || !c->quad_val) return ZRVERR_NO_MEMORY;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The owner's record (data: the container).
void record_release(Environment *, Problem *, AttachedRecord *rec, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  auto *data = static_cast<QuadConstrData *>(rec->data);
  qc_data_free(&data, ticks);
  // The record may outlive this call, so it must not keep a pointer to the freed container.
  rec->data = nullptr;
}

void record_changed(Environment *env, Problem *lp, AttachedRecord *, int event, TickCounter *) {
  // A whole new model is copied in: the constraints belonged to the old one.
  if (event == kEventModelCopied) qc_data_drop(env, lp);
}

void record_deleted(Environment *, Problem *, AttachedRecord *rec, char kind, const int32_t *map, int32_t old_count,
                    TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  // Only deleted columns matter here, since the constraints hold column indices and nothing that
  // refers to rows.
  if (kind != 'c') return;
  qc_delete_cols_map(static_cast<QuadConstrData *>(rec->data), map, old_count, ticks);
}

// The columns in a new order (old column j is column order[j]): every
// index renumbered, each constraint brought to normal form again.
int permute_columns(QuadConstrData *d, int32_t n, const int32_t *order, TickCounter *ticks) {
  if (!order) return 0;
  auto moved = [&](int32_t j) { return j >= 0 && j < n ? order[j] : j; };
  for (int32_t i = 0; i < d->count; ++i) {
    QuadConstr *c = d->constraints[i];
    // The derived arrays were computed for the old column numbering and cannot be carried over.
    qc_discard_derived(c);
    for (int32_t k = 0; k < c->lin_count; ++k) c->lin_ind[k] = moved(c->lin_ind[k]);
    for (int64_t k = 0; k < c->quad_count; ++k) {
      c->quad_row[k] = moved(c->quad_row[k]);
      c->quad_col[k] = moved(c->quad_col[k]);
    }
    if (int st = normalize_one(c, 0, ticks)) return st;
  }
  return 0;
}

// Edits the constraints follow: every name of the problem deleted, and a
// type without quadratic constraints. The container goes from the record
// (which then answers no question) rather than the record from the problem,
// as the problem object is walking its records.
int record_edit(Environment *, Problem *, AttachedRecord *rec, const RecordEdit *e) {
  auto *data = static_cast<QuadConstrData *>(rec->data);
  if (!data) return 0;
  if (e->kind == REC_EDIT_NAMES_DELETED) nameset_free(&data->names);
  if (e->kind == REC_EDIT_QC_CLEARED) {
    qc_data_free(&data, e->ticks);
    rec->data = nullptr;
  }
  if (e->kind == REC_EDIT_COLS_PERMUTED) return permute_columns(data, e->ccnt, e->indices, e->ticks);
  return 0;
}

int record_clone(Environment *env, Problem *target, const Problem *source, const AttachedRecord *) {
  return qc_data_copy(env, target, source);
}

// Whether the constraint c is an epigraph of column col: it has
// quadratic terms, none of them in col, col in its linear part, and it
// bounds col from the side that minimising objcoef * col pushes against
// (below for a positive objcoef), so that at an optimum it holds with
// equality.
bool epigraph_bounds(const QuadConstr *c, int32_t col, double objcoef) {
  if (c->quad_count <= 0 || (c->sense != 'L' && c->sense != 'G')) return false;
  for (int64_t t = 0; t < c->quad_count; ++t)
    if (c->quad_row[t] == col || c->quad_col[t] == col) return false;
  double a = 0;
  for (int32_t t = 0; t < c->lin_count; ++t)
    if (c->lin_ind[t] == col) a = c->lin_val[t];
  // a*col <= rhs - rest bounds col below when a < 0 ('L'); 'G' turns it.
  return objcoef * a * (c->sense == 'L' ? -1.0 : 1.0) > 0;
}

// Questions are recognised by the address of the question object, not by its content. A result of
// 0 means no or not answered here, and an emptied record answers 0 to all of them. For the
// container and the count, answer may be null when only the yes or no is wanted.
int record_ask(const Problem *, const AttachedRecord *rec, const RecordQuestion *question, void *answer) {
  const auto *data = static_cast<const QuadConstrData *>(rec->data);
  if (!data) return 0;
  if (question == &kAskQcData) {
    if (answer) *static_cast<const QuadConstrData **>(answer) = data;
    return 1;
  }
  if (question == &kAskQuadConstraints) {
    if (answer) *static_cast<int32_t *>(answer) = data->count;
    return 1;
  }
  if (question == &kAskQuadEquality) {
    // The adds and readers refuse 'E'; a constraint stated below them may
    // still hold it.
    for (int32_t k = 0; k < data->count; ++k)
      if (data->constraints[k]->sense == 'E') return 1;
    return 0;
  }
  if (question == &kAskQuadEpigraph) {
    // The answer object is also the input: col and objcoef are read from it and ok is written
    // back. The question is answered only for exactly one constraint, so the caller has to tell a
    // return of 0 from a return of 1 with ok = 0.
    if (data->count != 1 || !answer) return 0;
    auto *a = static_cast<QuadEpigraph *>(answer);
    a->ok = epigraph_bounds(data->constraints[0], a->col, a->objcoef) ? 1 : 0;
    return 1;
  }
  return 0;
}

const AttachedRecordOps kQcOwnerOps = {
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

// Puts the container on the problem: into its record when one is left
// without a container, else on a new record. False without memory.
bool attach_container(Problem *lp, QuadConstrData *data) {
  // A record without a container is what record_edit leaves behind after REC_EDIT_QC_CLEARED, and
  // it is reused so that the problem does not get a second one. A record that still holds a
  // container is refused, so callers drop the old one first. On false the container still belongs
  // to the caller.
  if (AttachedRecord *r = lp_record_find(lp, &kQcOwnerOps)) {
    if (r->data) return false;
    r->data = data;
    return true;
  }
  return lp_record_attach(lp, &kQcOwnerOps, data) != nullptr;
}

void update_type(Problem *lp) {
  if (lp_is_valid(lp)) lp_update_type(lp);
}

}  // namespace

// ---------------------------------------------------------------------------
QuadConstrData *qc_data_of(const Problem *lp) {
  // Null covers three cases: no valid problem, no record, and a record whose container was
  // cleared.
  const AttachedRecord *r = lp && lp_is_valid(lp) ? lp_record_find(lp, &kQcOwnerOps) : nullptr;
  return r ? static_cast<QuadConstrData *>(r->data) : nullptr;
}

int qc_normalize(QuadConstr *c, TickCounter *ticks) { return normalize_one(c, 0, ticks); }

int qc_init(QuadConstr *c, int32_t lin_count, int64_t quad_count) { return init_one(c, lin_count, quad_count); }

QuadConstrData *qc_data_new() {
  auto *d = static_cast<QuadConstrData *>(mem_calloc(1, sizeof(QuadConstrData)));
  if (d) *d = QuadConstrData{.count = 0, .capacity = 0, .constraints = nullptr, .cone_info = nullptr, .names = nullptr};
  return d;
}

// The triplets, linear part, sense and rhs stay as they are. Resetting q_dim to -1 and sym_count
// to 0 returns the record to the state qc_init gives it, with no factor. Code that changes column
// indices calls this first.
void qc_discard_derived(QuadConstr *c) {
  mem_free(&c->sym_row);
  mem_free(&c->sym_col);
  mem_free(&c->sym_val);
  mem_free(&c->cone_role);
  mem_free(&c->factor_col);
  mem_free(&c->q_cols);
  bar_factor_free(&c->q_factor, tick_default_counter());
  c->sym_count = 0;
  c->q_dim = -1;
}

void qc_free_one(QuadConstr **pc, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  QuadConstr *c = *pc;
  if (!c) return;
  qc_discard_derived(c);
  mem_free(&c->lin_ind);
  mem_free(&c->lin_val);
  mem_free(&c->quad_row);
  mem_free(&c->quad_col);
  mem_free(&c->quad_val);
  mem_free(pc);
  tick_add(ticks, 1);
}

void qc_data_free(QuadConstrData **pd, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  QuadConstrData *d = *pd;
  if (!d) return;
  // Only slots below count own a constraint, and the reserved slots above it are kept null.
  for (int32_t i = 0; i < d->count; ++i) qc_free_one(&d->constraints[i], ticks);
  mem_free(&d->constraints);
  nameset_free(&d->names);
  // The cone record of the MIP code is never built in this build.
  d->cone_info = nullptr;
  mem_free(pd);
}

// A failure frees the half-built set, so the container is left either fully named or without
// names, never with names for only some constraints.
int qc_data_name_all(QuadConstrData *d) {
  if (d->names) return 0;
  int st = 0;
  d->names = nameset_create(d->count + 1, static_cast<int64_t>(d->count + 1) * kNameBytes, kNameLetter, 1, &st);
  if (!st && !d->names) st = ZRVERR_NO_MEMORY;
  if (!st && d->count > 0) st = nameset_add(d->names, d->count, nullptr, nullptr);
  if (st) nameset_free(&d->names);
  return st;
}

void qc_data_truncate(QuadConstrData *d, int32_t count, TickCounter *ticks) {
  if (!d || count < 0 || count >= d->count) return;
  // Names go together with their constraints, because name i must stay the name of constraint i.
  if (d->names && count < nameset_count(d->names)) nameset_truncate(d->names, count);
  for (int32_t i = count; i < d->count; ++i) qc_free_one(&d->constraints[i], ticks);
  d->count = count;
}

// Only names made of the letter and digits to the very end count: "q12" gives 12, "q007" gives 7,
// while "q12a" and "q" are skipped. Without a name set the constraints go by the defaults q1 to
// q<count>, so the count itself is the top.
int32_t qc_default_name_top(const QuadConstrData *d) {
  if (!d) return 0;
  if (!d->names) return d->count;
  int64_t top = 0;
  for (int32_t i = 0; i < nameset_count(d->names); ++i) {
    const char *nm = nameset_get(d->names, i);
    if (!nm || nm[0] != kNameLetter || !(nm[1] >= '0' && nm[1] <= '9')) continue;
    int64_t v = 0;
    const char *q = nm + 1;
    for (; *q >= '0' && *q <= '9'; ++q)
      if (v < INT32_MAX) v = v * 10 + (*q - '0');
    if (*q == '\0' && v > top) top = v;
  }
  return top > INT32_MAX ? INT32_MAX : static_cast<int32_t>(top);
}

int qc_data_reserve(QuadConstrData *d, int32_t n, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  // The comparison is strict, so after success the capacity is above n and at least one null slot
  // remains past it.
  if (n < d->capacity) return 0;
  // The room grows by a factor plus a fixed number of slots, so repeated appends seldom
  // reallocate. For n = 1 this is (1 + 10) * 1.2 = 13.2, hence 13 slots; the append that asks for
  // n = 13 then gets (13 + 10) * 1.2 = 27.6, hence 27. It is computed in double and capped, so
  // large n cannot overflow.
  const double grown = (static_cast<double>(n) + kGrowthSlots) * kGrowth;
  const int64_t want64 = grown > static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int64_t>(grown);
  const int32_t want = static_cast<int32_t>(want64 > n ? want64 : n);
  const uint64_t bytes = static_cast<uint64_t>(want) * sizeof(QuadConstr *);
  void *p = d->constraints ? mem_realloc(d->constraints, bytes) : mem_alloc(bytes);
  if (!p) return ZRVERR_NO_MEMORY;
  d->constraints = static_cast<QuadConstr **>(p);
  // New slots are nulled because neither allocation call clears them.
  for (int32_t i = d->capacity; i < want; ++i) d->constraints[i] = nullptr;
  tick_add(ticks, static_cast<uint64_t>(want - d->capacity));
  d->capacity = want;
  return 0;
}

int qc_build_append(QuadConstrData *d, int check_symmetric, int32_t lin_count, int64_t quad_count, char sense,
                    const int32_t *lin_ind, double rhs, const double *lin_val, const int32_t *quad_row,
                    const int32_t *quad_col, const double *quad_val, const char *name, TickCounter *ticks) {
  // The constraint is built completely outside the container and stored only in the last step. Any
  // failure before that frees the new record and leaves count and the earlier constraints
  // unchanged.
  if (!ticks) ticks = tick_default_counter();
  if (lin_count < 0 || quad_count < 0) return ZRVERR_BAD_ARGUMENT;
  if ((lin_count > 0 && (!lin_ind || !lin_val)) || (quad_count > 0 && (!quad_row || !quad_col || !quad_val)))
    return ZRVERR_NULL_POINTER;
  // Keeps d->count + 1 below from overflowing.
  if (d->count == INT32_MAX) return ZRVERR_NO_MEMORY;
  if (d->count + 1 >= d->capacity)
    if (int st = qc_data_reserve(d, d->count + 1, ticks)) return st;
  auto *c = static_cast<QuadConstr *>(mem_calloc(1, sizeof(QuadConstr)));
  if (!c) return ZRVERR_NO_MEMORY;
  int st = qc_init(c, lin_count, quad_count);
  if (!st) {
    c->rhs = rhs;
    c->sense = sense;
    if (lin_count > 0) {
      memcpy(c->lin_ind, lin_ind, sizeof(int32_t) * static_cast<size_t>(lin_count));
      memcpy(c->lin_val, lin_val, sizeof(double) * static_cast<size_t>(lin_count));
    }
    if (quad_count > 0) {
      memcpy(c->quad_row, quad_row, sizeof(int32_t) * static_cast<size_t>(quad_count));
      memcpy(c->quad_col, quad_col, sizeof(int32_t) * static_cast<size_t>(quad_count));
      memcpy(c->quad_val, quad_val, sizeof(double) * static_cast<size_t>(quad_count));
    }
    tick_add(ticks, static_cast<uint64_t>(lin_count) + static_cast<uint64_t>(quad_count));
    // Negative indices must be caught before the normal form, which uses -1 as its own mark and
    // sorts by keys that assume non-negative columns.
    for (int32_t k = 0; k < lin_count && !st; ++k)
      if (lin_ind[k] < 0) st = ZRVERR_COL_INDEX;
    for (int64_t k = 0; k < quad_count && !st; ++k)
      if (quad_row[k] < 0 || quad_col[k] < 0) st = ZRVERR_COL_INDEX;
  }
  if (!st) st = normalize_one(c, check_symmetric, ticks);
  if (!st) {
    // The first explicit name creates the set. Constraints already stored get default names first,
    // so that the new name lands at the index of the new constraint.
    if (name && !d->names) {
      d->names = nameset_create(d->count + 1, static_cast<int64_t>(d->count + 1) * kNameBytes, kNameLetter, 1, &st);
      if (!st && !d->names) st = ZRVERR_NO_MEMORY;
      if (!st && d->count > 0) st = nameset_add(d->names, d->count, nullptr, ticks);
      if (st) nameset_free(&d->names);
    }
    // Once a set exists, each constraint adds an entry to it, a default one when name is null, so
    // that names and constraints stay in step. This is the last step that can fail before the
    // constraint is stored.
    if (!st && d->names) {
      const char *texts[1] = {name};
      st = nameset_add(d->names, 1, name ? texts : nullptr, ticks);
    }
  }
  if (st) {
    qc_free_one(&c, ticks);
    return st;
  }
  d->constraints[d->count++] = c;
  return 0;
}

int qc_data_clone(QuadConstrData **dst, const QuadConstrData *src, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  // The target is emptied before src is looked at, so *dst must not be the container that src
  // points to.
  qc_data_free(dst, ticks);
  if (!src) return 0;
  QuadConstrData *d = qc_data_new();
  if (!d) return ZRVERR_NO_MEMORY;
  int st = qc_data_reserve(d, src->count, ticks);
  for (int32_t i = 0; i < src->count && !st; ++i) {
    const QuadConstr *c = src->constraints[i];
    const char *name = src->names ? nameset_get(src->names, i) : nullptr;
    // Each constraint is rebuilt from its stored data, so derived factor data is not copied. The
    // symmetry check must be off: the source holds each off-diagonal pair once, which the check
    // would reject with 5012.
    st = qc_build_append(d, 0, c->lin_count, c->quad_count, c->sense, c->lin_ind, c->rhs, c->lin_val, c->quad_row,
                         c->quad_col, c->quad_val, name, ticks);
  }
  if (st) {
    qc_data_free(&d, ticks);
    return st;
  }
  *dst = d;
  return 0;
}

// Stops at the first constraint that does not fit, testing its sense before its indices. A null
// container fits any problem.
int qc_check_columns(const QuadConstrData *d, int32_t n) {
  if (!d) return 0;
  for (int32_t i = 0; i < d->count; ++i) {
    const QuadConstr *c = d->constraints[i];
    if (c->sense != 'L' && c->sense != 'G') return QC_STATUS_BAD_SENSE;
    for (int32_t k = 0; k < c->lin_count; ++k)
      if (c->lin_ind[k] < 0 || c->lin_ind[k] >= n) return ZRVERR_COL_INDEX;
    for (int64_t k = 0; k < c->quad_count; ++k)
      if (c->quad_row[k] < 0 || c->quad_row[k] >= n || c->quad_col[k] < 0 || c->quad_col[k] >= n)
        return ZRVERR_COL_INDEX;
  }
  return 0;
}

// Takes ownership on each path: *data ends up on the problem or is freed, even when the problem is
// not valid.
int qc_data_install(Environment *env, Problem *lp, QuadConstrData **data) {
  if (!lp_is_valid(lp)) {
    qc_data_free(data, lp_ticks(env));
    return ZRVERR_NO_PROBLEM;
  }
  // The old container has to go first, since attach_container refuses a record that still holds
  // one.
  qc_data_drop(env, lp);
  int st = 0;
  if (*data) {
    if (attach_container(lp, *data)) *data = nullptr;
    else {
      qc_data_free(data, lp_ticks(env));
      st = ZRVERR_NO_MEMORY;
    }
  }
  // Raised even when nothing was attached, because the previous constraints are gone by now.
  lp_invalidate_for_change(env, lp, kEventQcChanged);
  update_type(lp);
  return st;
}

void qc_data_drop(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return;
  // Pointers obtained earlier from qc_data_of must not be used after this. The type is recomputed
  // only when there was a record to drop.
  if (AttachedRecord *r = lp_record_find(lp, &kQcOwnerOps)) {
    lp_record_drop(env, lp, r);
    update_type(lp);
  }
}

int qc_data_copy(Environment *env, Problem *dst, const Problem *src) {
  if (!lp_is_valid(dst)) return ZRVERR_NO_PROBLEM;
  // The constraints of dst go before src is read, so the two must be different problems. If the
  // copy then fails, dst is left without quadratic constraints and its type is recomputed to
  // match.
  qc_data_drop(env, dst);
  const QuadConstrData *s = qc_data_of(src);
  if (!s) return 0;
  QuadConstrData *copy = nullptr;
  if (int st = qc_data_clone(&copy, s, lp_ticks(env))) {
    update_type(dst);
    return st;
  }
  if (!attach_container(dst, copy)) {
    qc_data_free(&copy, lp_ticks(env));
    update_type(dst);
    return ZRVERR_NO_MEMORY;
  }
  update_type(dst);
  return 0;
}

// ---------------------------------------------------------------------------
int qc_add(Environment *env, Problem *lp, int32_t lin_count, int64_t quad_count, char sense, const int32_t *lin_ind,
           double rhs, const double *lin_val, const int32_t *quad_row, const int32_t *quad_col,
           const double *quad_val, const char *name) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Comes before the column count and the container are read, so the index checks and the append
  // work on the state after the flush.
  if (int st = lp_flush_pending(env, lp)) return st;
  if (lin_count < 0 || quad_count < 0) return ZRVERR_BAD_ARGUMENT;
  // The quadratic arrays are required even for quad_count 0, while the linear ones may be null
  // when lin_count is 0.
  if (!quad_row || !quad_col || !quad_val) return ZRVERR_NULL_POINTER;
  if (lin_count > 0 && (!lin_ind || !lin_val)) return ZRVERR_NULL_POINTER;
  if (mdl_datacheck(env)) {
    if (int st = util_check_dbl_array(env, quad_count, quad_val)) return st;
    if (int st = util_check_dbl_array(env, lin_count, lin_val)) return st;
  }
  // Indices are always checked: a stored index outside the columns would be
  // read past every column array later.
  const int32_t n = lp->data->ncols;
  if (int st = util_check_index_array(env, 'c', n, quad_count, quad_row)) return st;
  if (int st = util_check_index_array(env, 'c', n, quad_count, quad_col)) return st;
  if (int st = util_check_index_array(env, 'c', n, lin_count, lin_ind)) return st;
  if (sense != 'L' && sense != 'G') return QC_STATUS_BAD_SENSE;
  TickCounter *ticks = lp_ticks(env);
  QuadConstrData *d = qc_data_of(lp);
  // made stays set only while this call owns a new container. It is cleared once the problem has
  // taken the container, so the qc_data_free below releases it after a failed build or attach and
  // otherwise finds null.
  QuadConstrData *made = nullptr;
  if (!d) {
    d = made = qc_data_new();
    if (!d) return ZRVERR_NO_MEMORY;
  }
  int st = qc_build_append(d, 0, lin_count, quad_count, sense, lin_ind, rhs, lin_val, quad_row, quad_col, quad_val,
                           name, ticks);
  if (!st && made) {
    if (!attach_container(lp, made)) st = ZRVERR_NO_MEMORY;
    else made = nullptr;
  }
  qc_data_free(&made, ticks);
  if (!st) lp_invalidate_for_change(env, lp, kEventQcChanged);
  update_type(lp);
  return st;
}

int qc_delete_range(Environment *env, Problem *lp, int32_t begin, int32_t end, int raise_event) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  QuadConstrData *d = qc_data_of(lp);
  const int32_t count = d ? d->count : 0;
  // Without a container count is 0, so any range that passes the first two tests fails the third.
  // d is therefore not null below this line.
  if (begin < 0 || begin > end || end >= count) return ZRVERR_INDEX_RANGE;
  TickCounter *ticks = lp_ticks(env);
  if (d->names) nameset_delete_range(d->names, begin, end);
  for (int32_t i = begin; i <= end; ++i) qc_free_one(&d->constraints[i], ticks);
  const int32_t gone = end - begin + 1;
  // The tail moves down over the gap and the slots it leaves are nulled. Deleting 1..2 of 5 gives
  // gone = 2, so constraint 3 moves to slot 1 and 4 to slot 2.
  for (int32_t i = end + 1; i < count; ++i) {
    d->constraints[i - gone] = d->constraints[i];
    d->constraints[i] = nullptr;
  }
  d->count -= gone;
  tick_add(ticks, static_cast<uint64_t>(count - begin));
  if (raise_event) lp_invalidate_for_change(env, lp, kEventQcChanged);
  // d is gone after this call, so nothing below may read it.
  if (d->count == 0) qc_data_drop(env, lp);
  update_type(lp);
  return 0;
}

// Nothing is sorted or merged again, so the normal form survives only if map keeps the remaining
// columns in their old relative order. With map {0, -1, 1}, linear entries on columns 0, 1 and 2
// become entries on 0 and 1. A constraint that loses all its terms stays in the container with its
// rhs and sense.
void qc_delete_cols_map(QuadConstrData *d, const int32_t *map, int32_t old_count, TickCounter *ticks) {
  if (!ticks) ticks = tick_default_counter();
  if (!d || !map) return;
  // An index outside the old columns is treated like a deleted one, so its entry goes as well.
  auto mapped = [&](int32_t j) { return j >= 0 && j < old_count ? map[j] : -1; };
  for (int32_t i = 0; i < d->count; ++i) {
    QuadConstr *c = d->constraints[i];
    qc_discard_derived(c);
    int32_t w = 0;
    for (int32_t k = 0; k < c->lin_count; ++k) {
      const int32_t j = mapped(c->lin_ind[k]);
      if (j < 0) continue;
      c->lin_ind[w] = j;
      c->lin_val[w++] = c->lin_val[k];
    }
    c->lin_count = w;
    int64_t q = 0;
    for (int64_t k = 0; k < c->quad_count; ++k) {
      const int32_t r = mapped(c->quad_row[k]), s = mapped(c->quad_col[k]);
      // A triplet is a product of two columns, so losing either of them removes it.
      if (r < 0 || s < 0) continue;
      c->quad_row[q] = r;
      c->quad_col[q] = s;
      c->quad_val[q++] = c->quad_val[k];
    }
    tick_add(ticks, static_cast<uint64_t>(c->lin_count) + static_cast<uint64_t>(c->quad_count) + 1);
    c->quad_count = q;
  }
}

int qc_append_linear(Environment *env, Problem *lp, int32_t i, int32_t n, const int32_t *ind, const double *val) {
  QuadConstrData *d = qc_data_of(lp);
  if (!d || i < 0 || i >= d->count) return 0;
  // Raised once i is known to be valid, even when n is 0 or an allocation below fails.
  lp_invalidate_for_change(env, lp, kEventQcChanged);
  if (n <= 0) return 0;
  QuadConstr *c = d->constraints[i];
  if (static_cast<int64_t>(c->lin_count) + n > INT32_MAX) return ZRVERR_NO_MEMORY;
  const int32_t total = c->lin_count + n;
  void *pi = c->lin_ind ? mem_realloc(c->lin_ind, sizeof(int32_t) * static_cast<uint64_t>(total))
                        : mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(total));
  if (!pi) return ZRVERR_NO_MEMORY;
  // Stored at once because the old block may have moved. If the second array then cannot grow,
  // lin_ind is merely longer than needed, and with lin_count unchanged the constraint still reads
  // as before.
  c->lin_ind = static_cast<int32_t *>(pi);
  void *pv = c->lin_val ? mem_realloc(c->lin_val, sizeof(double) * static_cast<uint64_t>(total))
                        : mem_alloc(sizeof(double) * static_cast<uint64_t>(total));
  if (!pv) return ZRVERR_NO_MEMORY;
  c->lin_val = static_cast<double *>(pv);
  memcpy(c->lin_ind + c->lin_count, ind, sizeof(int32_t) * static_cast<size_t>(n));
  memcpy(c->lin_val + c->lin_count, val, sizeof(double) * static_cast<size_t>(n));
  c->lin_count = total;
  tick_add(lp_ticks(env), static_cast<uint64_t>(n));
  return 0;
}

// The arrays stay in place and only the counts are hidden, so the caller must keep the three
// values for qc_resume. In between, column deletions and renumberings pass over the hidden terms
// and an append would overwrite them from position 0, so none of these may happen before the
// constraint is resumed.
void qc_suspend(QuadConstrData *d, int32_t i, int32_t *lin_count, int64_t *quad_count, double *rhs) {
  QuadConstr *c = d->constraints[i];
  *lin_count = c->lin_count;
  *quad_count = c->quad_count;
  *rhs = c->rhs;
  c->lin_count = 0;
  c->quad_count = 0;
  c->rhs = 0.0;
}

// Must get the values qc_suspend gave for the same constraint, since the counts are taken
// unchecked as the number of entries the arrays hold.
void qc_resume(QuadConstrData *d, int32_t i, int32_t lin_count, int64_t quad_count, double rhs) {
  QuadConstr *c = d->constraints[i];
  c->lin_count = lin_count;
  c->quad_count = quad_count;
  c->rhs = rhs;
}
