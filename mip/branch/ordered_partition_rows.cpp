// Ordered partition rows: finding the chains at root set-up and branching
// on chain halves (see ordered_partition_rows.h).
#include "mip/branch/ordered_partition_rows.h"

#include <algorithm>
#include <cmath>

#include "mip/data/bound_change_list.h"
#include "mip/branch/child_records.h"
#include "mip/run/row_copy.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/problem.h"
#include "runtime/errors.h"

namespace {

constexpr double kTol = 1e-10;
constexpr int64_t kMinEntries = 10;  // rows of more than 9 entries

// Work arrays of the search, all released together.
struct ChainWork {
  int32_t *marker = nullptr;   // per row: -1 free, a column, or -2 (two columns seen)
  int32_t *first = nullptr;    // per column: first neighbour, -1 none
  int32_t *second = nullptr;   // per column: second neighbour, -1 none
  int32_t *path = nullptr;     // the chain being walked
  int32_t *row_of = nullptr;   // per column: its ordering row, -1 none
  ~ChainWork() {
    mem_free(&marker), mem_free(&first), mem_free(&second), mem_free(&path), mem_free(&row_of);
  }
};

bool is_partition_candidate(const LpData *d, const char *types, const int32_t *cols, const double *vals,
                            int64_t len, int32_t i) {
  if (d->sense[i] != 'E' || len < kMinEntries || !(std::fabs(d->rhs[i] - 1.0) < kTol)) return false;
  for (int64_t k = 0; k < len; ++k)
    if (types[cols[k]] != 'B' || !(std::fabs(vals[k] - 1.0) <= kTol)) return false;
  return true;
}

// c takes c' as a neighbour: false when c already has two, or c' already.
bool take_neighbour(ChainWork *w, int32_t c, int32_t other) {
  if (w->first[c] < 0) {
    w->first[c] = other;
    return true;
  }
  if (w->second[c] < 0 && w->first[c] != other) {
    w->second[c] = other;
    return true;
  }
  return false;
}

// Links the columns of row i through the other rows they share; false at
// the first column that would get a third neighbour, a repeated neighbour,
// or a row shared by three of them. Every marker set is put back to -1.
bool link_row(const LpData *d, ChainWork *w, int32_t i, const int32_t *cols, int64_t len, uint64_t *work) {
  for (int64_t k = 0; k < len; ++k) w->first[cols[k]] = w->second[cols[k]] = -1;
  bool ok = true;
  int64_t linked = 0;  // columns whose entries have been visited
  for (; linked < len && ok; ++linked) {
    const int32_t c = cols[linked];
    const int64_t b = d->matbeg[c], e = b + d->matcnt[c];
    *work += static_cast<uint64_t>(e - b);
    for (int64_t p = b; p < e && ok; ++p) {
      const int32_t r = d->matind[p];
      if (r == i) continue;
      const int32_t mark = w->marker[r];
      if (mark == -1) {
        w->marker[r] = c;
      } else if (mark == -2) {
        ok = false;
      } else {
        w->marker[r] = -2;
        ok = take_neighbour(w, c, mark) && take_neighbour(w, mark, c);
      }
    }
  }
  for (int64_t k = 0; k < linked; ++k) {
    const int32_t c = cols[k];
    for (int64_t p = d->matbeg[c]; p < d->matbeg[c] + d->matcnt[c]; ++p) w->marker[d->matind[p]] = -1;
  }
  return ok;
}

// Walks the chain from the last column with exactly one neighbour; the
// length of the path written.
int64_t walk_chain(ChainWork *w, const int32_t *cols, int64_t len) {
  int32_t start = -1;
  for (int64_t k = len - 1; k >= 0 && start < 0; --k)
    if (w->first[cols[k]] >= 0 && w->second[cols[k]] < 0) start = cols[k];
  if (start < 0) return 0;
  int64_t n = 0;
  int32_t prev = -1, cur = start;
  while (cur >= 0 && n < len) {
    w->path[n++] = cur;
    const int32_t next = w->first[cur] != prev ? w->first[cur] : w->second[cur];
    prev = cur;
    cur = next;
  }
  return n;
}

}  // namespace

const int32_t *mip_partition_row_of_columns(const MipSolveRecord *rec) {
  return rec ? mipdata_slot_view<const int32_t>(rec, MIP_SLOT_INT_ARRAY) : nullptr;
}

int mip_order_partition_rows(Environment *env, Problem *lp, MipSolveRecord *rec) {
  if (!lp_is_valid(lp) || !rec || !rec->slots) return ZRVERR_NULL_POINTER;
  mipdata_slot_release(env, &rec->slots->slot[MIP_SLOT_INT_ARRAY], MIP_SLOT_INT_ARRAY);
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  const int64_t *begin = mipdata_slot_view<const int64_t>(rec, MIP_SLOT_ROW_BEGINS);
  const int64_t *end = mipdata_slot_view<const int64_t>(rec, MIP_SLOT_ROW_ENDS);
  int32_t *cols = mipdata_slot_view<int32_t>(rec, MIP_SLOT_ROW_INDICES);
  const double *vals = mipdata_slot_view<const double>(rec, MIP_SLOT_ROW_VALUES);
  const char *types = d->ctype;
  // Without a row copy of this problem, or without column types, no row
  // can be ordered.
  if (!begin || !end || !cols || !vals || !types || rec->rw_rows != m || rec->rw_cols != n || n <= 0) return 0;

  ChainWork w;
  w.marker = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(m > 0 ? m : 1)));
  w.first = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(n)));
  w.second = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(n)));
  w.path = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(n)));
  w.row_of = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(n)));
  if (!w.marker || !w.first || !w.second || !w.path || !w.row_of) return ZRVERR_NO_MEMORY;
  std::fill(w.marker, w.marker + m, -1);
  std::fill(w.row_of, w.row_of + n, -1);

  uint64_t work = static_cast<uint64_t>(m) + n;
  bool any = false;
  for (int32_t i = 0; i < m; ++i) {
    const int64_t b = begin[i], len = end[i] - begin[i];
    work += 1;
    if (!is_partition_candidate(d, types, cols + b, vals + b, len, i)) continue;
    work += static_cast<uint64_t>(len);
    if (!link_row(d, &w, i, cols + b, len, &work)) continue;
    if (walk_chain(&w, cols + b, len) != len) continue;
    for (int64_t k = 0; k < len; ++k) {
      cols[b + k] = w.path[k];
      w.row_of[w.path[k]] = i;
    }
    any = true;
  }
  tick_add(lp_ticks(env), work);
  if (!any) return 0;
  const int st = mipdata_set_shared_int_array(env, rec, w.row_of, n);
  w.row_of = nullptr;
  return st;
}

int branch_ordered_partition_row(Environment *env, Problem *lp, MipSolveRecord *rec, const double *x,
                                 BranchChildRecord *first, int64_t first_seq, double estimate, double value,
                                 BranchChildRecord *second, int64_t second_seq, int32_t q, int32_t j,
                                 int32_t *branched) {
  if (!branched) return ZRVERR_NULL_POINTER;
  *branched = 0;
  if (!lp_is_valid(lp) || !rec || !first || !second || !x) return ZRVERR_NULL_POINTER;
  const LpData *d = lp->data;
  const int64_t *begin = mipdata_slot_view<const int64_t>(rec, MIP_SLOT_ROW_BEGINS);
  const int64_t *end = mipdata_slot_view<const int64_t>(rec, MIP_SLOT_ROW_ENDS);
  const int32_t *cols = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROW_INDICES);
  const char *types = mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES);
  if (!types) types = d->ctype;
  if (!begin || !end || !cols || !types || q < 0 || q >= rec->rw_rows || rec->rw_cols > d->ncols) return 0;
  const int64_t b = begin[q], e = end[q];
  if (e <= b) return 0;
  TickCounter *ticks = lp_ticks(env);
  const double *scale = lp_is_scaled(lp) ? d->colscale : nullptr;

  const int32_t p = cols[e - 1];
  if (types[p] == 'I') {
    if (!(d->ub[p] - d->lb[p] > kTol)) return 0;
    const double s = scale ? scale[p] : 1.0;
    const double lo = std::ceil(d->lb[p] / s - kTol), hi = std::floor(d->ub[p] / s + kTol);
    if (!(hi - lo > 0.5)) return 0;
    const double t = std::min(std::max(std::floor(x[p] + kTol), lo), hi - 1.0) + 0.5;
    branch_worker_reset(env, first, 'D', p, -1, first_seq, t, estimate, 0.0);
    branch_worker_reset(env, second, 'U', p, -1, second_seq, t, estimate, 0.0);
    *branched = 1;
    return 0;
  }

  // The halves cover every point only while the row still allows one
  // column at 1: an equality with right-hand side 1 over binaries with
  // coefficient 1 that holds j. Any other row is left to the caller.
  const double *vals = mipdata_slot_view<const double>(rec, MIP_SLOT_ROW_VALUES);
  if (!vals || q >= d->nrows || d->sense[q] != 'E') return 0;
  const double rhs = scale && d->rowscale ? d->rhs[q] * d->rowscale[q] : d->rhs[q];
  if (!(std::fabs(rhs - 1.0) < 1e-9)) return 0;
  bool holds_j = false;
  int32_t free_count = 0;
  for (int64_t k = b; k < e; ++k) {
    const int32_t c = cols[k];
    if (c < 0 || c >= d->ncols || types[c] != 'B' || !(std::fabs(vals[k] - 1.0) <= kTol)) return 0;
    holds_j = holds_j || c == j;
    free_count += d->ub[c] - d->lb[c] > kTol;
  }
  if (!holds_j) return 0;
  branch_worker_reset(env, first, 'L', j, -1, first_seq, value, estimate, 0.0);
  branch_worker_reset(env, second, 'R', j, -1, second_seq, value, estimate, 0.0);
  for (BranchChildRecord *r : {first, second}) {
    if (r->changes) continue;
    int st = 0;
    r->changes = mipdata_bdlist_create(&st);
    if (!r->changes) return st ? st : ZRVERR_NO_MEMORY;
  }
  const int32_t earlier = (free_count + 1) / 2;
  int32_t seen = 0;
  for (int64_t k = b; k < e; ++k) {
    const int32_t c = cols[k];
    if (!(d->ub[c] - d->lb[c] > kTol)) continue;
    BoundChangeList *to = seen++ < earlier ? second->changes : first->changes;
    if (int st = mipdata_bdlist_add(to, c, 'U', 'B', ticks, 0.0)) return st;
  }
  tick_add(ticks, static_cast<uint64_t>(e - b));
  *branched = 1;
  return 0;
}
