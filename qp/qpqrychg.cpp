// Queries and coefficient changes of the quadratic objective, the pending
// entries of the change cache put into Q, and Q following column edits.
#include "qp/qpqrychg.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "qp/qcstore.h"
#include "qp/qpload.h"
#include "runtime/checks.h"
#include "runtime/param_access.h"
#include "runtime/sort.h"
#include "solution/quadqueries.h"

namespace {

constexpr int kEventQChanged = 27;
constexpr int kEventQuadraticObjective = 28;
// Up to this many pending entries go into Q one by one, in place.
constexpr int64_t kInPlaceEntries = 5;
// Geometric growth of the entry capacity: 1.2 (R + 200).
constexpr double kGrowthFactor = 1.2;
constexpr int64_t kGrowthSlack = 200;
// A double cannot hold INT64_MAX exactly, so growth is compared with 2^63, the first value that no
// longer fits an int64_t.
constexpr double kTwoTo63 = 9223372036854775808.0;
// Start value of the search for the smallest magnitude, and also what is reported when Q holds no
// nonzero entry.
constexpr double kNoSmallest = 1e75;

// The column factors a stored value of Q is divided by, null when Q holds
// user values.
const double *factors(const Problem *lp) {
  // A loaded Q has its own scaled flag and its own copy of the factors; the problem's scaling
  // state decides only for a Q without an owner.
  if (const QpOwner *o = qp_owner(lp)) return o->scaled ? lp->data->colscale_store : nullptr;
  return lp_is_scaled(lp) ? lp->data->colscale : nullptr;
}
// Stored values are user values divided by both column factors. With s[i] = 2 and s[j] = 4, a user
// value of 16 is stored as 2 and read back as 2 * 8 = 16.
double to_user(const double *s, int32_t i, int32_t j, double v) { return s ? v * (s[i] * s[j]) : v; }
double to_stored(const double *s, int32_t i, int32_t j, double v) { return s ? v / (s[i] * s[j]) : v; }

// The slot of row r in column t, -1 when absent.
int64_t find_entry(const QMatrix *q, int32_t t, int32_t r) {
  // A plain scan that does not rely on row order, so it also works while insert_one has left a
  // column unsorted.
  for (int64_t p = q->qbeg[t]; p < q->qbeg[t] + q->qcnt[t]; ++p)
    if (q->qind[p] == r) return p;
  return -1;
}

// Removes the entry in slot p of column t and keeps the derived fields.
void remove_entry(QMatrix *q, int32_t t, int64_t p, TickCounter *ticks) {
  // The row is read before the shift below overwrites slot p; it decides whether the diagonal or
  // the off-diagonal count changes.
  const int32_t r = q->qind[p];
  const int64_t end = q->qbeg[t] + q->qcnt[t];
  // Only entries of column t move, so slots and starts of other columns stay valid and the freed
  // slot becomes a gap behind this column.
  for (int64_t k = p + 1; k < end; ++k) {
    q->qind[k - 1] = q->qind[k];
    q->qval[k - 1] = q->qval[k];
  }
  tick_add(ticks, static_cast<uint64_t>(end - p));
  --q->qcnt[t];
  --q->nnz;
  if (r == t) q->diag[t] = 0.0;
  else --q->offdiag_nnz;
  // The list of quadratic columns holds just columns with entries, so a column leaves it with its
  // last one.
  if (q->qcnt[t] == 0) qcols_remove(q, t, ticks);
}

// The entry capacity after growth to hold `required` entries.
int64_t grown_capacity(Environment *env, int64_t required) {
  const int64_t extra = kParamQReserve.get(env);
  int64_t cap;
  // A nonnegative parameter is an exact number of spare slots; a negative one selects geometric
  // growth.
  if (extra >= 0) {
    cap = extra > INT64_MAX - required ? INT64_MAX : extra + required;
  } else {
    // For required = 100 this gives 1.2 * (100 + 200) = 360 slots.
    const double c = kGrowthFactor * (static_cast<double>(required) + kGrowthSlack);
    cap = c >= kTwoTo63 ? INT64_MAX : static_cast<int64_t>(c);
  }
  return cap < required ? required : cap;
}

int grow(Environment *env, Problem *lp, int64_t required) {
  const QpOwner *o = qp_owner(lp);
  // The column capacity is passed unchanged, so only room for entries is asked for.
  return qp_reserve(lp, o->colcap, grown_capacity(env, required));
}

// Moves all entries together from slot 0 in column order.
void compact(QMatrix *q, int32_t n, TickCounter *ticks) {
  // Works only while column starts ascend: each block then moves left or stays, and never lands on
  // a column not yet moved. Afterwards all free slots lie behind the last column.
  int64_t at = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t b = q->qbeg[j], c = q->qcnt[j];
    if (b != at) {
      memmove(q->qind + at, q->qind + b, sizeof(int32_t) * static_cast<size_t>(c));
      memmove(q->qval + at, q->qval + b, sizeof(double) * static_cast<size_t>(c));
    }
    q->qbeg[j] = at;
    at += c;
  }
  tick_add(ticks, static_cast<uint64_t>(at + n));
}

// The first slot after column t that column t may not use.
int64_t column_limit(const QMatrix *q, int32_t n, int32_t t) { return t + 1 < n ? q->qbeg[t + 1] : q->nz_capacity; }

// Inserts the absent entry (r, t) of stored value u at the end of column t,
// shifting entries only up to the nearest free slot.
int insert_one(Environment *env, Problem *lp, int32_t r, int32_t t, double u, int64_t required, TickCounter *ticks) {
  // The new entry goes behind the column's last one without regard to row order; the caller sorts
  // the column when all its insertions are done.
  QMatrix *q = lp->qp->qmat;
  const int32_t n = qp_owner(lp)->ncols;
  // An off-diagonal entry asks for two free slots, a diagonal one for one. With capacity 10 and 9
  // entries, a diagonal entry still fits but an off-diagonal one makes the arrays grow.
  if (q->nnz >= q->nz_capacity - (r != t ? 1 : 0)) {
    if (int st = grow(env, lp, required)) return st;
  }
  int64_t end = q->qbeg[t] + q->qcnt[t];
  if (end >= column_limit(q, n, t)) {
    // With the last column ending at the capacity there is no free slot at the tail. Compaction
    // brings the scattered gaps there, which guarantees that the search below finds a column with
    // room behind it.
    if (q->qbeg[n - 1] + q->qcnt[n - 1] >= q->nz_capacity) {
      compact(q, n, ticks);
      end = q->qbeg[t] + q->qcnt[t];
    }
    // Tested again because compaction may have given column t itself room, as it does when t is
    // the last column.
    if (end >= column_limit(q, n, t)) {
      // Finds the nearest column c at or after t + 1 with a free slot behind it; the last column
      // serves as the end of the search.
      int32_t c = t + 1;
      while (c < n - 1 && q->qbeg[c] + q->qcnt[c] >= column_limit(q, n, c)) ++c;
      const int64_t cend = q->qbeg[c] + q->qcnt[c];
      // Moves the entries of columns t + 1 to c one slot right. If column t ends at slot 2 and the
      // next column fills slots 2 to 4 with slot 5 free, those three entries move to 3 to 5 and
      // slot 2 is free for the new one.
      memmove(q->qind + end + 1, q->qind + end, sizeof(int32_t) * static_cast<size_t>(cend - end));
      memmove(q->qval + end + 1, q->qval + end, sizeof(double) * static_cast<size_t>(cend - end));
      for (int32_t k = t + 1; k <= c; ++k) ++q->qbeg[k];
      tick_add(ticks, static_cast<uint64_t>(cend - end + c - t));
    }
  }
  q->qind[end] = r;
  q->qval[end] = u;
  ++q->qcnt[t];
  ++q->nnz;
  if (r != t) ++q->offdiag_nnz;
  else q->diag[t] = u;
  // A count of 1 means the column was empty before, so it enters the list of quadratic columns
  // now.
  if (q->qcnt[t] == 1) qcols_insert(q, t, ticks);
  return 0;
}

void sort_column(QMatrix *q, int32_t t, TickCounter *ticks) {
  if (q->qcnt[t] > 1) sort_int_dbl_asc(q->qcnt[t], q->qind + q->qbeg[t], q->qval + q->qbeg[t], ticks);
}

// A few pending entries, one by one.
int apply_few(Environment *env, Problem *lp, int64_t count, const int32_t *rows, const int32_t *cols,
              const double *vals, TickCounter *ticks) {
  QMatrix *q = lp->qp->qmat;
  const double *s = factors(lp);
  int st = 0;
  // One place per pending entry is enough because qp_apply_pending comes here with at most
  // kInPlaceEntries entries. A column may be noted twice, which costs only a second sort.
  int32_t touched[kInPlaceEntries];
  int ntouched = 0;
  for (int64_t k = 0; k < count && !st; ++k) {
    bool later = false;
    // The quadratic search for a later duplicate is cheap for so few entries and needs no work
    // arrays.
    for (int64_t m = k + 1; m < count && !later; ++m) later = rows[m] == rows[k] && cols[m] == cols[k];
    if (later) continue;  // a later assignment to the same position counts
    const int32_t r = rows[k], t = cols[k];
    const double u = to_stored(s, r, t, vals[k]);
    const int64_t p = find_entry(q, t, r);
    if (p >= 0) {
      if (u == 0.0) {
        // Zeros are not kept as entries: an assignment of 0 takes the entry out together with its
        // counts.
        remove_entry(q, t, p, ticks);
      } else {
        q->qval[p] = u;
        if (r == t) q->diag[t] = u;
      }
      continue;
    }
    if (u == 0.0) continue;
    // The capacity asked for covers the entries held now plus two for each pending one, so one
    // growth normally serves the whole batch.
    st = insert_one(env, lp, r, t, u, q->nnz + 2 * count, ticks);
    if (!st) touched[ntouched++] = t;
  }
  // Runs after a failed insertion too, so that the entries already appended end up in ascending
  // row order.
  for (int k = 0; k < ntouched; ++k) sort_column(q, touched[k], ticks);
  return st;
}

// Many pending entries: one counting sort by column, at most one compaction
// and one spreading pass, then the derived fields anew.
int apply_many(Environment *env, Problem *lp, int64_t count, const int32_t *rows, const int32_t *cols,
               const double *vals, TickCounter *ticks) {
  QMatrix *q = lp->qp->qmat;
  const int32_t n = qp_owner(lp)->ncols;
  const double *s = factors(lp);
  std::vector<int64_t> start(static_cast<size_t>(n) + 1, 0), order(static_cast<size_t>(count));
  // Counts go one place to the right so that the running sum turns them into starts. With n = 3
  // and columns 2, 0, 2, start becomes 0, 1, 1, 3 and order becomes 1, 0, 2.
  for (int64_t k = 0; k < count; ++k) ++start[cols[k] + 1];
  for (int32_t j = 0; j < n; ++j) start[j + 1] += start[j];
  {
    std::vector<int64_t> fill(start.begin(), start.end() - 1);
    // Entries of one column keep their order of arrival, which the choice of the last assignment
    // below depends on.
    for (int64_t k = 0; k < count; ++k) order[fill[cols[k]]++] = k;
  }
  // Per column: the last assignment of each row counts; positions Q holds
  // take their value in place, the others are new entries.
  std::vector<int64_t> last(static_cast<size_t>(n), -1), slot(static_cast<size_t>(n), -1);
  std::vector<int32_t> need(static_cast<size_t>(n), 0), new_row;
  std::vector<double> new_val;
  std::vector<int64_t> new_start(static_cast<size_t>(n) + 1, 0);
  std::vector<char> zeroed(static_cast<size_t>(n), 0);
  new_row.reserve(static_cast<size_t>(count));
  new_val.reserve(static_cast<size_t>(count));
  bool lacking = false;
  uint64_t work = static_cast<uint64_t>(n) + static_cast<uint64_t>(count);
  for (int32_t t = 0; t < n; ++t) {
    new_start[t] = static_cast<int64_t>(new_row.size());
    if (start[t] == start[t + 1]) continue;
    // slot maps a row to its place in column t and last maps it to its latest pending entry. Both
    // serve every column in turn and must be all -1 between columns.
    for (int64_t p = q->qbeg[t]; p < q->qbeg[t] + q->qcnt[t]; ++p) slot[q->qind[p]] = p;
    for (int64_t k = start[t]; k < start[t + 1]; ++k) last[rows[order[k]]] = k;
    for (int64_t k = start[t]; k < start[t + 1]; ++k) {
      const int64_t e = order[k];
      const int32_t r = rows[e];
      // Earlier assignments to the same row are passed over, so a row yields at most one new
      // entry.
      if (last[r] != k) continue;
      const double u = to_stored(s, r, t, vals[e]);
      if (slot[r] >= 0) {
        q->qval[slot[r]] = u;
        // The zero stays in its slot for now and the column is only marked; removing it here would
        // make the slots noted for later rows wrong.
        if (u == 0.0) zeroed[t] = 1;
      } else if (u != 0.0) {
        new_row.push_back(r);
        new_val.push_back(u);
        ++need[t];
      }
    }
    // Clears just the rows this column touched, which keeps the cost in line with the entries
    // rather than with n for each column.
    for (int64_t k = start[t]; k < start[t + 1]; ++k) last[rows[order[k]]] = -1;
    for (int64_t p = q->qbeg[t]; p < q->qbeg[t] + q->qcnt[t]; ++p) slot[q->qind[p]] = -1;
    // One column with too small a gap is enough to have the whole matrix laid out anew; otherwise
    // all new entries fit into the gaps present.
    if (need[t] > column_limit(q, n, t) - (q->qbeg[t] + q->qcnt[t])) lacking = true;
    work += static_cast<uint64_t>(q->qcnt[t]) * 2;
  }
  new_start[n] = static_cast<int64_t>(new_row.size());
  const int64_t added = new_start[n];
  int st = 0;
  if (lacking) {
    if (q->nnz > INT64_MAX - added) return ZRVERR_NO_MEMORY;
    // Marked zeros still occupy slots and are still counted in nnz, so this is the full room
    // needed before they are squeezed out.
    const int64_t required = q->nnz + added;
    if (q->nz_capacity < required && (st = grow(env, lp, required))) return st;
    // Spreading to the right needs the blocks packed first, since then no target start lies before
    // its source.
    compact(q, n, ticks);
    // Spread from the last column to the first: each column is followed by
    // as many free slots as it takes new entries.
    int64_t total = 0;
    for (int32_t t = 0; t < n; ++t) total += q->qcnt[t] + need[t];
    // Going from the last column down keeps a moved block from covering one still to be moved.
    // With counts 2 and 1 and needs 1 and 2, the total is 6: column 1 moves to slot 3 and column 0
    // stays at 0, leaving slots 2, 4 and 5 free.
    for (int32_t t = n - 1; t >= 0; --t) {
      total -= q->qcnt[t] + need[t];
      const int64_t b = q->qbeg[t], c = q->qcnt[t];
      if (b != total) {
        memmove(q->qind + total, q->qind + b, sizeof(int32_t) * static_cast<size_t>(c));
        memmove(q->qval + total, q->qval + b, sizeof(double) * static_cast<size_t>(c));
      }
      q->qbeg[t] = total;
    }
    work += static_cast<uint64_t>(q->nnz);
  }
  for (int32_t t = 0; t < n; ++t) {
    if (need[t] == 0 && !zeroed[t]) continue;
    // new_start delimits this column's share of the new entries, and the gap behind the column has
    // been made at least that large.
    int64_t at = q->qbeg[t] + q->qcnt[t];
    for (int64_t k = new_start[t]; k < new_start[t + 1]; ++k, ++at) {
      q->qind[at] = new_row[k];
      q->qval[at] = new_val[k];
    }
    q->qcnt[t] += need[t];
    if (zeroed[t]) {
      // Squeezes the marked zeros out in place; the write position never passes the read position.
      int64_t w = q->qbeg[t];
      for (int64_t p = q->qbeg[t]; p < q->qbeg[t] + q->qcnt[t]; ++p)
        if (q->qval[p] != 0.0) {
          q->qind[w] = q->qind[p];
          q->qval[w++] = q->qval[p];
        }
      q->qcnt[t] = static_cast<int32_t>(w - q->qbeg[t]);
    }
    sort_column(q, t, ticks);
  }
  tick_add(ticks, work);
  // Unlike the in-place way, nothing above has kept the totals, the diagonal or the list of
  // quadratic columns up to date; they are stale until this call.
  qmatrix_rebuild_index(q, n, qp_owner(lp)->colcap, true, ticks);
  return 0;
}

int (*const kInstallGetQuad)(Environment *, Problem *, int64_t *, int64_t *, int32_t *, double *, int64_t, int64_t *,
                             int32_t, int32_t) = qp_get_quad_columns;
// The column-range query of Q is the owner's; the solution layer reaches it
// through the pointer it keeps for it.
struct InstallGetQuad {
  // The constructor of the file-level object runs during static initialisation, so the hook is set
  // without an explicit call.
  InstallGetQuad() { qp_get_quad_hook = kInstallGetQuad; }
} install_get_quad;

}  // namespace

// ---------------------------------------------------------------------------
int qp_get_coef(Environment *env, Problem *lp, int row, int column, double *value) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Changes still waiting in the cache must reach Q first, or the answer would miss them.
  if (int st = lp_flush_pending(env, lp)) return st;
  const QpOwner *o = qp_owner(lp);
  if (!o) return ZRVERR_NOT_QP;
  const int32_t n = lp->data->ncols;
  if (row < 0 || column < 0 || row >= n || column >= n) return ZRVERR_INDEX_RANGE;
  if (!value) return ZRVERR_NULL_POINTER;
  const QMatrix *q = lp->qp->qmat;
  const double *s = factors(lp);
  double v = 0.0;
  // A separable Q is read from its diagonal array alone, so any off-diagonal position answers 0.
  if (q->separable) {
    if (row == column) v = q->diag[row];
  } else {
    const int64_t p = find_entry(q, column, row);
    if (p >= 0) v = q->qval[p];
  }
  *value = v == 0.0 ? 0.0 : to_user(s, row, column, v);
  return 0;
}

int qp_get_quad_columns(Environment *env, Problem *lp, int64_t *nzcnt, int64_t *beg, int32_t *ind, double *val,
                        int64_t space, int64_t *surplus, int32_t begin, int32_t end) {
  // Cleared before the checks, so an early error return leaves defined counts behind.
  if (nzcnt) *nzcnt = 0;
  if (surplus) *surplus = 0;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (!util_check_begin_end(env, "ZRVgetquad", begin, end, 0, lp->data->ncols)) return ZRVERR_INDEX_RANGE;
  if (space < 0) return ZRVERR_BAD_ARGUMENT;
  if (begin > end) {
    // An empty column range is no error: it needs nothing, and the whole space is left over.
    if (surplus) *surplus = space;
    return 0;
  }
  // Any installed matrix is read, also one its owner did not load.
  if (!lp->qp || !lp->qp->qmat) {
    for (int32_t c = begin; beg && c <= end; ++c) beg[c - begin] = 0;
    return 0;
  }
  const QMatrix *q = lp->qp->qmat;
  const double *s = factors(lp);
  // k counts the entries the range needs, also beyond the space given; writes stop at space while
  // counting goes on.
  int64_t k = 0;
  for (int32_t c = begin; c <= end; ++c) {
    if (q->separable) {
      if (beg) beg[c - begin] = k;
      if (q->diag[c] != 0.0) {
        if (k < space) {
          if (ind) ind[k] = c;
          if (val) val[k] = to_user(s, c, c, q->diag[c]);
        }
        ++k;
      }
      continue;
    }
    // Once the arrays are full, further columns are counted by their lengths without walking their
    // entries, and their starts are set to the end of the space.
    if (k >= space) {
      if (beg) beg[c - begin] = space;
      k += q->qcnt[c];
      continue;
    }
    if (beg) beg[c - begin] = k;
    for (int64_t p = q->qbeg[c]; p < q->qbeg[c] + q->qcnt[c]; ++p, ++k)
      if (k < space) {
        if (ind) ind[k] = q->qind[p];
        if (val) val[k] = to_user(s, q->qind[p], c, q->qval[p]);
      }
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(k + end - begin + 1));
  if (nzcnt) *nzcnt = k < space ? k : space;
  // A negative surplus is the shortage. With space 4 and 7 entries, 4 are written, the surplus is
  // -3 and the status is ZRVERR_ARRAY_TOO_SHORT; a call with space 0 thus tells the size needed.
  if (surplus) *surplus = space - k;
  return space - k < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

int qp_chg_coef(Environment *env, Problem *lp, int row, int column, double value) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = 0;
  if (mdl_datacheck(env) && (st = util_check_dbl_array(env, 1, &value))) return st;
  // This count is the limit for the indices, while n below is the count in the problem data; an
  // index between the two is accepted and its entry goes to the cache.
  const int32_t all = lp_num_cols(lp);
  if (row < 0 || column < 0 || row >= all || column >= all) return ZRVERR_INDEX_RANGE;
  if (!qp_owner(lp) && (st = qp_create_empty(env, lp))) return st;
  TickCounter *ticks = lp_ticks(env);
  QMatrix *q = lp->qp->qmat;
  const int32_t n = lp->data->ncols, i = row, j = column;
  const double *s = factors(lp);
  bool pending = false;
  if (q->separable) {
    // An off-diagonal zero is already what a diagonal Q holds, so the costly change to general
    // form is avoided.
    if (i != j && value == 0.0) return 0;
    if (i != j || i >= n) {
      if ((st = qp_make_general(lp, 0, ticks))) return st;
    } else {
      const double u = to_stored(s, i, i, value);
      // On a diagonal Q, nnz and the column list change only when the value passes between zero
      // and nonzero.
      if (q->diag[i] != 0.0) {
        q->diag[i] = u;
        if (u == 0.0) {
          qcols_remove(q, i, ticks);
          --q->nnz;
        }
      } else if (u != 0.0) {
        q->diag[i] = u;
        qcols_insert(q, i, ticks);
        ++q->nnz;
      }
      lp_invalidate_for_change(env, lp, kEventQChanged);
      return 0;
    }
  }
  // Both indices must lie within the columns Q covers before the search may read its column
  // arrays.
  const int64_t p = i < n && j < n ? find_entry(q, i, j) : -1;
  if (p >= 0) {
    const double u = to_stored(s, j, i, value);
    if (u == 0.0) {
      remove_entry(q, i, p, ticks);
      // A general Q stores both (i, j) and (j, i), and the mirror's slot is used without a test,
      // so each off-diagonal entry must have its mirror. Removing the first one does not move
      // anything in column j.
      if (i != j) remove_entry(q, j, find_entry(q, j, i), ticks);
    } else {
      q->qval[p] = u;
      if (i == j) q->diag[i] = u;
      else q->qval[find_entry(q, j, i)] = u;
    }
  } else {
    // A new entry waits in the change cache; a zero for an absent entry is
    // kept only when it may undo an entry still pending there.
    LpData *d = lp->data;
    // The cache exists only once something has to wait in it.
    if (!d->cache && (st = cache_new(&d->cache, d->ncols, d->nrows))) return st;
    pending = value != 0.0 || d->cache->q_count > 0;
    if (pending && (st = cache_new_qnzs(env, lp, 1, &i, &j, &value))) return st;
  }
  lp_invalidate_for_change(env, lp, kEventQChanged);
  return 0;
}

int qp_apply_pending(Environment *env, Problem *lp, int64_t count, const int32_t *rows, const int32_t *cols,
                     const double *vals) {
  if (!qp_owner(lp)) return ZRVERR_NOT_QP;
  lp_invalidate_for_change(env, lp, kEventQChanged);
  if (count <= 0) return 0;
  if (int st = qp_fit_columns(lp)) return st;
  QpOwner *o = qp_owner(lp);
  // Columns added since Q was last sized get empty entries first, so that pending entries may
  // refer to them.
  if (lp->data->ncols > o->ncols) qp_columns_added(lp, lp->data->ncols, lp_ticks(env));
  const int32_t n = o->ncols;
  // All indices are checked before the first entry is applied; a bad one therefore cannot leave a
  // batch half done.
  for (int64_t k = 0; k < count; ++k)
    if (rows[k] < 0 || rows[k] >= n || cols[k] < 0 || cols[k] >= n) return ZRVERR_INDEX_RANGE;
  if (lp->qp->qmat->separable) {
    // Pending entries are applied to the general form only; the conversion is asked for room for
    // two entries per pending one.
    if (int st = qp_make_general(lp, 2 * count, lp_ticks(env))) return st;
  }
  TickCounter *ticks = lp_ticks(env);
  // Five entries still go one by one, six take the sorted way; the limit also bounds the array of
  // touched columns in apply_few.
  return count <= kInPlaceEntries ? apply_few(env, lp, count, rows, cols, vals, ticks)
                                  : apply_many(env, lp, count, rows, cols, vals, ticks);
}

void qp_columns_added(Problem *lp, int32_t new_count, TickCounter *ticks) {
  QpOwner *o = qp_owner(lp);
  // Does nothing when the new columns exceed the column capacity; qp_apply_pending makes room with
  // qp_fit_columns beforehand.
  if (!o || new_count <= o->ncols || new_count > o->colcap) return;
  QMatrix *q = lp->qp->qmat;
  const int32_t m = o->ncols;
  // New empty columns start where the last old one ends, which keeps the starts ascending as
  // compact and column_limit need.
  const int64_t at = !q->separable && m > 0 ? q->qbeg[m - 1] + q->qcnt[m - 1] : 0;
  for (int32_t j = m; j < new_count; ++j) {
    q->diag[j] = 0.0;
    q->col_qpos[j] = -1;
    if (!q->separable) {
      q->qcnt[j] = 0;
      q->qbeg[j] = at;
    }
  }
  o->ncols = new_count;
  tick_add(ticks, static_cast<uint64_t>(new_count - m));
}

void qp_columns_deleted(Problem *lp, int32_t first, int32_t last, TickCounter *ticks) {
  const QpOwner *o = qp_owner(lp);
  if (!o || first > last) return;
  std::vector<int32_t> map(static_cast<size_t>(o->ncols));
  const int32_t k = last - first + 1;
  // With 6 columns and 2 to 3 deleted, k = 2 and the map is 0, 1, -1, -1, 2, 3.
  for (int32_t j = 0; j < o->ncols; ++j) map[j] = j < first ? j : j <= last ? -1 : j - k;
  qp_columns_deleted_flagged(lp, map.data(), o->ncols, ticks);
}

void qp_columns_deleted_flagged(Problem *lp, const int32_t *map, int32_t old_count, TickCounter *ticks) {
  QpOwner *o = qp_owner(lp);
  if (!o) return;
  QMatrix *q = lp->qp->qmat;
  const int32_t n = old_count < o->ncols ? old_count : o->ncols;
  int32_t kept = 0;
  uint64_t work = static_cast<uint64_t>(n);
  for (int32_t j = 0; j < n; ++j) {
    // The map must keep the order of the kept columns, so that the new index is never above the
    // old one and no column is overwritten before it is read.
    const int32_t nj = map[j];
    if (nj < 0) continue;
    ++kept;
    if (q->separable) {
      q->diag[nj] = q->diag[j];
      continue;
    }
    const int64_t b = q->qbeg[j];
    int64_t w = b;
    bool ascending = true;
    for (int64_t p = b; p < b + q->qcnt[j]; ++p) {
      const int32_t r = q->qind[p];
      // Rows of deleted columns go too, which keeps Q symmetric.
      if (r >= n || map[r] < 0) continue;
      // An order-preserving map leaves the rows ascending; the sort is needed only when this test
      // finds a break.
      if (w > b && q->qind[w - 1] >= map[r]) ascending = false;
      q->qind[w] = map[r];
      q->qval[w++] = q->qval[p];
    }
    work += static_cast<uint64_t>(q->qcnt[j]);
    // Entries stay in their old block, so the slots of deleted columns and rows become gaps that
    // later insertions can use.
    q->qbeg[nj] = b;
    q->qcnt[nj] = static_cast<int32_t>(w - b);
    if (!ascending) sort_column(q, nj, ticks);
  }
  o->ncols = kept;
  if (!q->separable && kept > 0) {
    // The slots after the last kept column stay free up to the capacity.
    for (int32_t j = kept; j < o->colcap; ++j) {
      q->qbeg[j] = q->qbeg[kept - 1] + q->qcnt[kept - 1];
      q->qcnt[j] = 0;
    }
  }
  tick_add(ticks, work);
  qmatrix_rebuild_index(q, kept, o->colcap, false, ticks);
}

void qp_cleanup(Problem *lp, double eps, TickCounter *ticks) {
  QpOwner *o = qp_owner(lp);
  if (!o) return;
  QMatrix *q = lp->qp->qmat;
  const int32_t n = o->ncols;
  for (int32_t j = 0; j < n; ++j) {
    if (q->separable) {
      // The comparison is strict, so a value of exactly eps stays. It is made on the stored value,
      // which for a scaled Q is not the user's.
      if (std::fabs(q->diag[j]) < eps) q->diag[j] = 0.0;
      continue;
    }
    int64_t w = q->qbeg[j];
    for (int64_t p = q->qbeg[j]; p < q->qbeg[j] + q->qcnt[j]; ++p)
      if (!(std::fabs(q->qval[p]) < eps)) {
        q->qind[w] = q->qind[p];
        q->qval[w++] = q->qval[p];
      }
    q->qcnt[j] = static_cast<int32_t>(w - q->qbeg[j]);
  }
  // Dropped entries change the counts, the diagonal and the column list, which are derived again
  // from what is left.
  qmatrix_rebuild_index(q, n, o->colcap, false, ticks);
}

void qp_coef_range(const Problem *lp, double *smallest, int32_t *small_row, int32_t *small_col, double *largest,
                   int32_t *large_row, int32_t *large_col, TickCounter *ticks) {
  // Without an entry the results are 1e75 for the smallest, 0 for the largest and -1 for the
  // positions.
  double lo = kNoSmallest, hi = 0.0;
  int32_t lr = -1, lc = -1, hr = -1, hc = -1;
  if (const QpOwner *o = qp_owner(lp)) {
    const QMatrix *q = lp->qp->qmat;
    const double *s = factors(lp);
    auto take = [&](int32_t r, int32_t c, double v) {
      if (v == 0.0) return;
      // Magnitudes are compared in user values, since scaling can change which entry is the
      // largest.
      const double a = std::fabs(to_user(s, r, c, v));
      // Strict comparisons let the first entry found win a tie.
      if (a > hi) hi = a, hr = r, hc = c;
      if (a < lo) lo = a, lr = r, lc = c;
    };
    for (int32_t j = 0; j < o->ncols; ++j) {
      if (q->separable) {
        take(j, j, q->diag[j]);
        continue;
      }
      for (int64_t p = q->qbeg[j]; p < q->qbeg[j] + q->qcnt[j]; ++p)
        if (q->qind[p] >= j) take(q->qind[p], j, q->qval[p]);
    }
    // Both triangles are scanned, but only entries with row at or below the diagonal are taken, so
    // a symmetric pair is judged once and reported with row >= column.
    tick_add(ticks, static_cast<uint64_t>(o->ncols + q->nnz));
  }
  if (smallest) *smallest = lo;
  if (small_row) *small_row = lr;
  if (small_col) *small_col = lc;
  if (largest) *largest = hi;
  if (large_row) *large_row = hr;
  if (large_col) *large_col = hc;
}

namespace {

constexpr int kEventTypeChanged = 61;

// An empty container on a problem that has none. 0 or 1001.
int qc_install_empty(Environment *env, Problem *lp) {
  if (qc_data_of(lp)) return 0;
  QuadConstrData *empty = qc_data_new();
  return empty ? qc_data_install(env, lp, &empty) : ZRVERR_NO_MEMORY;
}

// The quadratic-constraint types: the MIP parts go (QCP) or the type array
// is made (MIQCP), and the problem holds an empty container when it had
// none. A failure leaves the problem as it was.
int qc_change_problem_type(Environment *env, Problem *lp, int type) {
  // Read before anything changes, because lp_update_type may replace probtype.
  const bool quadratic_objective = lp->probtype == PROBTYPE_QP || lp->probtype == PROBTYPE_MIQP ||
                                   lp->probtype == PROBTYPE_FIXEDMIQP;
  int st = 0;
  if (type == PROBTYPE_QCP) {
    // The step that can fail comes before the MIP parts are dropped, so a failure here loses
    // nothing.
    if ((st = qc_install_empty(env, lp))) return st;
    mipdata_drop_mip_parts(env, lp);
    lp_update_type(lp);
    lp_invalidate_for_change(env, lp, kEventTypeChanged);
    lp_invalidate_for_change(env, lp, kEventQuadraticObjective);
    return 0;
  }
  if (lp->probtype == PROBTYPE_FIXEDMIQCP) {
    // Going back from the fixed problem needs only its fixed LP released; no type array or
    // container is made on this way.
    lp_free_fixed_lp(env, lp);
  } else {
    // Remembers whether the type array was made here, so that the undo below frees that one and
    // never an array the problem already had.
    const bool made = !lp->data->ctype;
    if (made && (st = mipdata_create_ctype(env, lp))) return st;
    if ((st = qc_install_empty(env, lp))) {
      if (made) mem_free(&lp->data->ctype);
      lp_update_type(lp);
      return st;
    }
    if (quadratic_objective) lp_invalidate_for_change(env, lp, kEventQuadraticObjective);
    lp_invalidate_for_change(env, lp, kEventTypeChanged);
  }
  // No target type is passed, so the call has to come after the parts that make up the new type
  // are in place.
  lp_update_type(lp);
  return 0;
}

}  // namespace

int qp_change_problem_type(Environment *env, Problem *lp, int type) {
  const bool qc_target = type == PROBTYPE_QCP || type == PROBTYPE_MIQCP;
  // Types without a quadratic part are left entirely to the MIP side, checks included.
  if (type != PROBTYPE_QP && type != PROBTYPE_MIQP && !qc_target)
    return mipdata_change_problem_type(env, lp, type, nullptr);
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (type == lp->probtype) return 0;
  // Waiting changes are put in before parts are dropped or made, so that they act on the problem
  // they were entered for.
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (qc_target) return qc_change_problem_type(env, lp, type);
  const bool quadratic_objective = lp->probtype == PROBTYPE_QP || lp->probtype == PROBTYPE_MIQP ||
                                   lp->probtype == PROBTYPE_FIXEDMIQP;
  if (type == PROBTYPE_QP) {
    // The type array goes with the MIP parts while Q is kept, so a MIQP turned into a QP retains
    // its objective matrix.
    mipdata_drop_mip_parts(env, lp);
    lp_invalidate_for_change(env, lp, kEventQuadraticObjective);
  } else if (lp->probtype == PROBTYPE_FIXEDMIQP) {
    lp_free_fixed_lp(env, lp);
  } else {
    if (quadratic_objective) lp_invalidate_for_change(env, lp, kEventQuadraticObjective);
    const bool made = !lp->data->ctype;
    if (made && (st = mipdata_create_ctype(env, lp))) return st;
  }
  // A quadratic type needs a Q even when no coefficient was ever given, so an empty one is made.
  if (!qp_owner(lp) && (st = qp_create_empty(env, lp))) return st;
  // The quadratic constraints go with a type that has none.
  if (qc_data_of(lp)) {
    qc_data_drop(env, lp);
    lp_invalidate_for_change(env, lp, kEventTypeChanged);
  }
  lp_update_type(lp);
  return 0;
}
