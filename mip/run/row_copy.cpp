// The MIP's row copy of the matrix and the objective, and the typed row
// slacks.
#include "mip/run/row_copy.h"

#include <cmath>
#include <cstring>

#include "mip/data/row_activity.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/sort.h"

namespace {

// Builds the row-wise matrix, the objective list and the column-to-set lists from the problem's
// column storage, and hands them to the record's shared slots, from which other records can share
// or copy them. The build counts entries per row, fills and orders them, and installs the arrays
// at the end, when no allocation can fail any more. The slots listed here form one copy: releasing
// and copying walk this list, and the counts on the record must change along with them. Slack
// classification runs after a build, because it reads the rows through the view.
constexpr MipSlotId kCopySlots[] = {MIP_SLOT_ROW_BEGINS, MIP_SLOT_ROW_ENDS,  MIP_SLOT_ROW_FULL_ENDS,
                                    MIP_SLOT_ROW_INDICES, MIP_SLOT_ROW_VALUES, MIP_SLOT_ROW_NORMS,
                                    MIP_SLOT_ROWWISE_A,  MIP_SLOT_ROWWISE_B, MIP_SLOT_ROWWISE_C,
                                    MIP_SLOT_ROWWISE_D};

void charge(TickCounter *ticks, int64_t units) {
  if (ticks) tick_add(ticks, static_cast<uint64_t>(units));
}

// A count of zero still requests one element, so a null result can be read as a shortage even for
// an empty row set or objective.
template <class T> T *alloc_array(int64_t count) {
  return static_cast<T *>(mem_alloc(static_cast<uint64_t>(count > 0 ? count : 1) * sizeof(T)));
}

void clear_counts(MipSolveRecord *rec) {
  rec->rw_cols = rec->rw_rows = -1;
  rec->rw_nnz = rec->rw_entries = -1;
  rec->rw_obj_nnz = 0;
}

// Moves every entry whose column has type t to the front of [from, count);
// returns the end of the moved block.
int64_t move_type_to_front(int64_t from, int64_t count, int32_t *cols, double *values, const char *types, char t) {
  // Swapping keeps the entries of type t in their order but may shuffle the others. Types C B I B
  // become B B I C with t 'B' and the result 2; a second pass from 2 with 'I' then returns 3.
  int64_t front = from;
  for (int64_t k = from; k < count; ++k) {
    if (types[cols[k]] != t) continue;
    if (k != front) {
      const int32_t c = cols[k];
      const double v = values[k];
      cols[k] = cols[front];
      values[k] = values[front];
      cols[front] = c;
      values[front] = v;
    }
    ++front;
  }
  return front;
}

// Sorts a block by decreasing |value|: an ascending sort on -|value| with
// the sign kept in the column (a negative value's column is stored
// complemented while sorting).
void sort_block_by_magnitude(int64_t count, int32_t *cols, double *values, TickCounter *ticks) {
  if (count < 2) return;
  for (int64_t k = 0; k < count; ++k) {
    // Complementing marks the sign even for column 0, which negation could not. Entries (3, 2.0)
    // and (5, -4.0) become (3, -2.0) and (-6, -4.0), sort to -4.0, -2.0, and are restored as (5,
    // -4.0) and (3, 2.0).
    if (values[k] < 0) cols[k] = ~cols[k];
    values[k] = -std::fabs(values[k]);
  }
  sort_dbl_int_asc(count, values, cols, ticks);
  for (int64_t k = 0; k < count; ++k) {
    // For a negative original the sorted key already is the value, so restoring the column is
    // enough; the others need their sign flipped back.
    if (cols[k] < 0) cols[k] = ~cols[k];
    else values[k] = -values[k];
  }
}

// The arrays of a copy while it is built; owned until installed.
struct Build {
  int64_t *row_begin = nullptr, *row_end = nullptr, *row_end_slack = nullptr;
  int32_t *row_cols = nullptr;
  double *row_values = nullptr, *row_norm = nullptr;
  int32_t *obj_cols = nullptr;
  double *obj_values = nullptr;
  int64_t *col_sos_begin = nullptr;
  int32_t *col_sos_list = nullptr;
  int32_t *row_count = nullptr;  // scratch
  int64_t *col_end = nullptr;    // scratch when the problem keeps no column ends

  // For the failure returns of the build, before anything is installed. Once the slots hold the
  // arrays, calling this would free memory the record uses.
  void free_all() {
    mem_free(&row_begin), mem_free(&row_end), mem_free(&row_end_slack), mem_free(&row_cols);
    mem_free(&row_values), mem_free(&row_norm), mem_free(&obj_cols), mem_free(&obj_values);
    mem_free(&col_sos_begin), mem_free(&col_sos_list), mem_free(&row_count), mem_free(&col_end);
  }
};

// The byte size must match the content: mip_rowcopy_copy derives its charge from it.
void install(MipSolveRecord *rec, MipSlotId id, void *content, int64_t bytes) {
  mipdata_slot_set(nullptr, &rec->slots->slot[id], id, content, bytes);
}

}  // namespace

void mip_rowcopy_view(const MipSolveRecord *rec, MipRowCopy *v) {
  *v = MipRowCopy{};
  // With -1 a missing copy cannot be mistaken for the copy of a problem without rows or columns.
  v->ncols = v->nrows = -1;
  v->nnz = v->nnz_slack = -1;
  if (!rec) return;
  v->row_begin = mipdata_slot_view<const int64_t>(rec, MIP_SLOT_ROW_BEGINS);
  v->row_end = mipdata_slot_view<const int64_t>(rec, MIP_SLOT_ROW_ENDS);
  v->row_end_slack = mipdata_slot_view<const int64_t>(rec, MIP_SLOT_ROW_FULL_ENDS);
  v->row_cols = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROW_INDICES);
  v->row_values = mipdata_slot_view<const double>(rec, MIP_SLOT_ROW_VALUES);
  v->row_norm = mipdata_slot_view<const double>(rec, MIP_SLOT_ROW_NORMS);
  v->obj_cols = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROWWISE_A);
  v->obj_values = mipdata_slot_view<const double>(rec, MIP_SLOT_ROWWISE_B);
  v->col_sos_begin = mipdata_slot_view<const int64_t>(rec, MIP_SLOT_ROWWISE_C);
  v->col_sos_list = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROWWISE_D);
  v->ncols = rec->rw_cols;
  v->nrows = rec->rw_rows;
  v->nnz = rec->rw_nnz;
  v->nnz_slack = rec->rw_entries;
  v->obj_nnz = rec->rw_obj_nnz;
  v->obj_offset = rec->obj_offset;
}

void mip_rowcopy_order_entries(int64_t count, int32_t *cols, double *values, const char *types, TickCounter *ticks) {
  // Without column types the entries keep the order they came in.
  if (!types || count < 2) return;
  const int64_t binaries = move_type_to_front(0, count, cols, values, types, 'B');
  // Starting behind the binaries leaves their block untouched. What remains after this second
  // block is not sorted.
  const int64_t integers = move_type_to_front(binaries, count, cols, values, types, 'I');
  charge(ticks, 2 * count);
  sort_block_by_magnitude(binaries, cols, values, ticks);
  sort_block_by_magnitude(integers - binaries, cols + binaries, values + binaries, ticks);
}

void mip_rowcopy_release(Environment *env, MipSolveRecord *rec) {
  if (!rec) return;
  // The slots are released rather than their arrays freed directly, since another record may share
  // the content. A record without slots still gets its counts cleared.
  if (rec->slots)
    for (MipSlotId id : kCopySlots) mipdata_slot_release(env, &rec->slots->slot[id], id);
  clear_counts(rec);
}

int mip_rowcopy_count_rows(const LpData *d, int32_t **count, int64_t **own_end, const int64_t **col_end,
                           int64_t *structural, int64_t *with_slacks, TickCounter *ticks) {
  const int32_t n = d->ncols, m = d->nrows;
  *own_end = nullptr;
  *count = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(m > 0 ? m : 1), sizeof(int32_t)));
  // The ends are computed here when the problem stores just starts and counts per column.
  if (!d->matend) *own_end = alloc_array<int64_t>(n);
  if (!*count || (!d->matend && !*own_end)) {
    mem_free(count);
    mem_free(own_end);
    return ZRVERR_NO_MEMORY;
  }
  *col_end = d->matend;
  if (!*col_end) {
    for (int32_t j = 0; j < n; ++j) (*own_end)[j] = d->matbeg[j] + d->matcnt[j];
    *col_end = *own_end;
  }
  int64_t nnz = 0, slacks = 0;
  for (int32_t j = 0; j < n; ++j) {
    // Walking from each start to its end, rather than over matind as a whole, skips any gap
    // between columns.
    for (int64_t k = d->matbeg[j]; k < (*col_end)[j]; ++k) ++(*count)[d->matind[k]];
    nnz += (*col_end)[j] - d->matbeg[j];
  }
  for (int32_t i = 0; i < m; ++i)
    if (d->sense[i] != 'E') {
      // Reserves the slack's place in the row. An 'L' row of 3 entries and an 'E' row of 2 give
      // counts 4 and 2, 5 structural entries and 6 with slacks.
      ++(*count)[i];
      ++slacks;
    }
  *structural = nnz;
  *with_slacks = nnz + slacks;
  charge(ticks, nnz + m + n);
  return 0;
}

int mip_rowcopy_build(Problem *lp, MipSolveRecord *rec, TickCounter *ticks) {
  if (!lp_is_valid(lp) || !lp->data || !rec) return ZRVERR_NULL_POINTER;
  // The old copy goes before anything is built, so each failure after this leaves the record
  // without a copy instead of with an outdated one.
  mip_rowcopy_release(nullptr, rec);
  if (!rec->slots) return ZRVERR_NULL_POINTER;
  if (!ticks) ticks = tick_default_counter();
  // The GUB links and the link-marked row ranges refer to the old entry
  // order.
  for (MipSlotId id : {MIP_SLOT_GUBLINKS, MIP_SLOT_ROW_DOUBLES}) mipdata_slot_release(nullptr, &rec->slots->slot[id], id);
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  const char *types = d->ctype;
  Build b;

  // Entries per row, with room for the slack entry of every row not 'E'.
  const int64_t *col_end = nullptr;
  int64_t nnz = 0, nnz_slack = 0;
  if (mip_rowcopy_count_rows(d, &b.row_count, &b.col_end, &col_end, &nnz, &nnz_slack, ticks))
    return ZRVERR_NO_MEMORY;

  b.row_begin = alloc_array<int64_t>(int64_t{m} + 1);
  b.row_end = alloc_array<int64_t>(m);
  b.row_end_slack = alloc_array<int64_t>(m);
  b.row_cols = alloc_array<int32_t>(nnz_slack);
  b.row_values = alloc_array<double>(nnz_slack);
  b.row_norm = alloc_array<double>(m);
  if (!b.row_begin || !b.row_end || !b.row_end_slack || !b.row_cols || !b.row_values || !b.row_norm) {
    b.free_all();
    return ZRVERR_NO_MEMORY;
  }
  presolve_build_row_copy(m, n, b.row_count, d->matbeg, col_end, d->matind, -1.0, d->matval, b.row_begin, b.row_end,
                          b.row_cols, b.row_values, ticks);
  // Rows without any entry were skipped by the builder: their ends equal
  // their begins already.
  for (int32_t i = 0; i < m; ++i) {
    b.row_end_slack[i] = b.row_end[i];
    if (d->sense[i] == 'E') continue;
    // The count reserved this position. With n = 10, row 2 of sense 'G' and structural entries at
    // 5 to 7, the slack goes to position 8 as column 12 with value -1, and row_end_slack becomes 9
    // while row_end stays 8.
    const int64_t p = b.row_end_slack[i]++;
    b.row_cols[p] = n + i;
    b.row_values[p] = d->sense[i] == 'L' ? 1.0 : -1.0;
  }

  // The objective in minimisation form, scaled like the columns.
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  const bool scaled = lp_is_scaled(lp) && d->colscale;
  int32_t obj_nnz = 0;
  // This test must select the same entries as the filling loop below, or the arrays would have the
  // wrong size; a NaN counts in both.
  for (int32_t j = 0; j < n; ++j) obj_nnz += d->obj[j] != 0.0;
  b.obj_cols = alloc_array<int32_t>(obj_nnz);
  b.obj_values = alloc_array<double>(obj_nnz);
  if (!b.obj_cols || !b.obj_values) {
    b.free_all();
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0, p = 0; j < n; ++j) {
    if (d->obj[j] == 0.0) continue;  // a NaN is kept
    b.obj_cols[p] = j;
    // A maximised coefficient 3 with column scale 0.5 is stored as -1.5.
    b.obj_values[p++] = d->obj[j] * sense * (scaled ? d->colscale[j] : 1.0);
  }
  charge(ticks, n);

  for (int32_t i = 0; i < m; ++i) {
    const int64_t len = b.row_end[i] - b.row_begin[i];
    // The length stops at row_end, so the slack entry stays last in its row and its column number,
    // which is n or more, is never looked up in types.
    mip_rowcopy_order_entries(len, b.row_cols + b.row_begin[i], b.row_values + b.row_begin[i], types, ticks);
    double sq = 0.0;
    for (int64_t k = b.row_begin[i]; k < b.row_end[i]; ++k) sq += b.row_values[k] * b.row_values[k];
    b.row_norm[i] = std::sqrt(sq);
  }
  mip_rowcopy_order_entries(obj_nnz, b.obj_cols, b.obj_values, types, ticks);
  charge(ticks, nnz + m);

  // Per column, the special ordered sets it belongs to, in set order.
  const SosStore *sos = d->sos;
  const int64_t members = sos && sos->count > 0 ? sos->begins[sos->count] : 0;
  if (members > 0) {
    b.col_sos_begin = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(n) + 1, sizeof(int64_t)));
    b.col_sos_list = alloc_array<int32_t>(members);
    if (!b.col_sos_begin || !b.col_sos_list) {
      b.free_all();
      return ZRVERR_NO_MEMORY;
    }
    // Counts are stored one place further on, so that the running sum turns them into begins. With
    // 3 columns and the sets {1, 2} and {2}, the array goes from 0 0 1 2 to 0 0 1 3, and the list
    // becomes 0 0 1.
    for (int64_t k = 0; k < members; ++k) ++b.col_sos_begin[sos->members[k] + 1];
    for (int32_t j = 0; j < n; ++j) b.col_sos_begin[j + 1] += b.col_sos_begin[j];
    // The filling loop advances these cursors, because col_sos_begin itself must keep the begins.
    int64_t *next = alloc_array<int64_t>(n);
    if (!next) {
      b.free_all();
      return ZRVERR_NO_MEMORY;
    }
    std::memcpy(next, b.col_sos_begin, sizeof(int64_t) * static_cast<size_t>(n));
    for (int32_t s = 0; s < sos->count; ++s)
      for (int64_t k = sos->begins[s]; k < sos->begins[s + 1]; ++k) b.col_sos_list[next[sos->members[k]]++] = s;
    mem_free(&next);
    charge(ticks, 2 * members + n);
  }

  // Nothing below can return an error, so the record receives either all arrays or none. From here
  // the slots own them, and just the two scratch arrays are left to free.
  install(rec, MIP_SLOT_ROW_BEGINS, b.row_begin, 8 * (int64_t{m} + 1));
  install(rec, MIP_SLOT_ROW_ENDS, b.row_end, 8 * int64_t{m});
  install(rec, MIP_SLOT_ROW_FULL_ENDS, b.row_end_slack, 8 * int64_t{m});
  install(rec, MIP_SLOT_ROW_INDICES, b.row_cols, 4 * nnz_slack);
  install(rec, MIP_SLOT_ROW_VALUES, b.row_values, 8 * nnz_slack);
  install(rec, MIP_SLOT_ROW_NORMS, b.row_norm, 8 * int64_t{m});
  install(rec, MIP_SLOT_ROWWISE_A, b.obj_cols, 4 * int64_t{obj_nnz});
  install(rec, MIP_SLOT_ROWWISE_B, b.obj_values, 8 * int64_t{obj_nnz});
  if (b.col_sos_begin) {
    install(rec, MIP_SLOT_ROWWISE_C, b.col_sos_begin, 8 * (int64_t{n} + 1));
    install(rec, MIP_SLOT_ROWWISE_D, b.col_sos_list, 4 * members);
  }
  mem_free(&b.row_count);
  mem_free(&b.col_end);
  rec->rw_cols = n;
  rec->rw_rows = m;
  rec->rw_nnz = nnz;
  rec->rw_entries = nnz_slack;
  rec->rw_obj_nnz = obj_nnz;
  // The offset takes the same sign as the coefficients, so that both describe the minimisation
  // form.
  rec->obj_offset = d->objoffset * sense;
  return 0;
}

int mip_rowcopy_copy(Environment *env, MipSolveRecord *target, MipSolveRecord *source, int32_t mode,
                     TickCounter *ticks) {
  if (!target || !source) return ZRVERR_NULL_POINTER;
  // Target and source must be different records, since this would otherwise drop the very copy to
  // be taken.
  mip_rowcopy_release(env, target);
  if (!target->slots || !source->slots) return 0;
  for (MipSlotId id : kCopySlots) {
    SharedSlot *src = &source->slots->slot[id];
    SharedSlot *dst = &target->slots->slot[id];
    // An empty source slot, such as the set lists of a problem without sets, leaves the target's
    // slot empty.
    if (!src->content) continue;
    if (mode & 1) {
      if (int st = mipdata_slot_copy(env, dst, src, id)) {
        // Parts already taken are dropped again, so the target never keeps half a copy.
        mip_rowcopy_release(env, target);
        return st;
      }
      charge(ticks, src->bytes / 8 + 1);
    } else {
      mipdata_slot_share(dst, src);
    }
  }
  target->rw_cols = source->rw_cols;
  target->rw_rows = source->rw_rows;
  target->rw_nnz = source->rw_nnz;
  target->rw_entries = source->rw_entries;
  target->rw_obj_nnz = source->rw_obj_nnz;
  target->obj_offset = source->obj_offset;
  return 0;
}

void mip_slack_classify(Problem *lp, MipSolveRecord *rec, TickCounter *ticks) {
  if (!lp_is_valid(lp) || !lp->data || !rec || !rec->glob_lb || !rec->glob_ub) return;
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  MipRowCopy rc;
  mip_rowcopy_view(rec, &rc);
  char *types = mipdata_slot_view<char>(rec, MIP_SLOT_CTYPES_EXT);
  // The row copy must fit the problem's present size; otherwise its row ranges and column numbers
  // would not match the bounds and types used below.
  if (!rc.row_begin || rc.nrows != m || rc.ncols != n || !types || rec->ncols != n) return;
  double *lb = rec->glob_lb, *ub = rec->glob_ub;
  for (int32_t i = 0; i < m; ++i) {
    const int64_t s = int64_t{n} + i;
    const char sense = d->sense[i];
    // A slack fixed at 0 needs no activity computation. It is typed continuous whatever the row's
    // coefficients are.
    if (sense == 'E' || ub[s] == 0.0) {
      types[s] = 'C';
      ub[s] = 0.0;
      continue;
    }
    const int64_t b = rc.row_begin[i], len = rc.row_end[i] - b;
    const int32_t *cols = rc.row_cols + b;
    const double *vals = rc.row_values + b;
    double minimum = 0.0;
    int32_t inf = 0;
    // The last flag asks for the minimum of the negated row unless the sense is 'L', which yields
    // the row's maximum with its sign turned. One infinite contribution is enough to leave the
    // slack unbounded.
    prop_row_min_activity(-1, len, cols, vals, lb, ub, sense == 'L' ? 0 : 1, &minimum, &inf, ticks);
    const double rhs = d->rhs[i];
    // Slack of 'L': rhs - activity, at most rhs - min; of the others:
    // activity - rhs, at most max - rhs = -min(-row) - rhs.
    const double h = inf > 0 ? PROP_INFINITE_BOUND : (sense == 'L' ? rhs - minimum : -minimum - rhs);
    ub[s] = h;
    // The slack is integral if the right-hand side and each coefficient are integers and no column
    // is continuous. The added 1e-10 lets a value just below an integer, such as 3 - 5e-11, count
    // as that integer.
    bool integral = rhs - std::floor(rhs + 1e-10) <= 1e-10;
    bool all_binary = true;
    for (int64_t k = 0; integral && k < len; ++k) {
      const char t = types[cols[k]];
      const double a = vals[k];
      if (t == 'C' || a - std::floor(a + 1e-10) > 1e-10) integral = false;
      all_binary = all_binary && t == 'B';
    }
    if (!integral) {
      types[s] = 'C';
      continue;
    }
    // For x + y <= 1 over free binaries the minimum is 0 and h is 1, giving 'B'. For 2x + 3y <= 7
    // with both lower bounds 0, h is 7, giving 'I'.
    types[s] = all_binary && std::fabs(h - 1.0) < 1e-6 ? 'B' : 'I';
    // The 1e-6 keeps a bound of 2.9999999 at 3 instead of dropping it to 2. An infinite bound is
    // left as it is.
    if (h < PROP_INFINITE_BOUND) ub[s] = std::floor(h + 1e-6);
  }
  charge(ticks, m);
}
