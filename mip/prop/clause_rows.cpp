// Clause rows, the restricted column matrix and the row ranges.
#include "mip/prop/clause_rows.h"

#include <cmath>

#include "mip/run/control_record.h"
#include "mip/prop/row_classes.h"
#include "mip/data/row_activity.h"
#include "mip/run/row_copy.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/params.h"

namespace {

constexpr double kLinkRange = 1e76;
constexpr int32_t kClassCount = 16;
// Which classes stay ordinary rows whatever their length (9 and above), and
// which are clause classes (0, 1, 3, 4, 6, 7).
constexpr bool kAlwaysRow[kClassCount] = {false, false, false, false, false, false, false, false,
                                          false, true,  true,  true,  true,  true,  true,  true};

void charge(TickCounter *ticks, int64_t units) {
  if (ticks) tick_add(ticks, static_cast<uint64_t>(units));
}

// The shift needs cls in 0..31, and both callers rule out values outside 0..15 first. For class 2,
// 0xdb >> 2 is 0x36, whose low bit is 0, so it is not a clause class.
bool is_clause_class(int32_t cls) { return (PROP_CLAUSE_CLASS_MASK >> cls) & 1u; }

void set_slot(MipSolveRecord *rec, MipSlotId id, void *content, int64_t bytes) {
  mipdata_slot_set(nullptr, &rec->slots->slot[id], id, content, bytes);
}

// The columns' entries in the rows that stay ordinary rows. Only set-packing
// rows leave without a clause pool: clause rows stay rows then.
int build_restricted_matrix(const LpData *d, const int32_t *classes, MipSolveRecord *rec, TickCounter *ticks) {
  const int32_t n = d->ncols, m = d->nrows;
  // The range test comes first because it guards both the table index and the shift. Of the
  // classes 0..15, just 2, 5 and 8 fail all the tests and leave; a row with an unknown class
  // stays.
  auto keeps = [&](int32_t i) {
    const int32_t c = classes[i];
    return c < 0 || c >= kClassCount || kAlwaysRow[c] || is_clause_class(c);
  };
  bool any_leaves = false;
  for (int32_t i = 0; i < m && !any_leaves; ++i) any_leaves = !keeps(i);
  charge(ticks, m);
  // With nothing to leave out, no copy is made and the three matrix slots stay empty.
  if (!any_leaves) return 0;
  // A counting pass sizes the arrays exactly, so the fill below needs no bounds check. Both passes
  // must use the same test.
  int64_t kept = 0;
  for (int32_t j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) kept += keeps(d->matind[k]);
  auto *begin = static_cast<int64_t *>(mem_alloc(sizeof(int64_t) * (static_cast<uint64_t>(n) + 1)));
  // At least one element is requested, so a matrix with no kept entry is not taken for a failed
  // allocation.
  auto *rows = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(kept > 0 ? kept : 1)));
  auto *vals = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(kept > 0 ? kept : 1)));
  if (!begin || !rows || !vals) {
    mem_free(&begin), mem_free(&rows), mem_free(&vals);
    return ZRVERR_NO_MEMORY;
  }
  int64_t p = 0;
  for (int32_t j = 0; j < n; ++j) {
    // If a column has entries in rows of classes 0, 2 and 9, the middle one is skipped and the
    // next column begins 2 further on.
    begin[j] = p;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      if (!keeps(d->matind[k])) continue;
      rows[p] = d->matind[k];
      vals[p++] = d->matval[k];
    }
  }
  // The closing entry lets the last column's end be read as begin[j + 1], like the others.
  begin[n] = p;
  charge(ticks, 2 * p + n);
  // From here the record's slots hold the arrays, so they must not be freed here.
  set_slot(rec, MIP_SLOT_NOGOOD_BEGINS, begin, 8 * (int64_t{n} + 1));
  set_slot(rec, MIP_SLOT_NOGOOD_INDICES, rows, 4 * kept);
  set_slot(rec, MIP_SLOT_NOGOOD_VALUES, vals, 8 * kept);
  return 0;
}

}  // namespace

double prop_row_range(int64_t length, const int32_t *cols, const double *coefs, const double *lb, const double *ub) {
  double range = 0.0;
  for (int64_t k = 0; k < length; ++k) {
    const int32_t j = cols[k];
    // One unbounded column decides the result at once, even if its coefficient is 0.
    if (lb[j] <= -PROP_INFINITE_BOUND || ub[j] >= PROP_INFINITE_BOUND) return PROP_INFINITE_BOUND;
    // Coefficients 3 and -2 over bounds [0, 1] and [0, 5] give 3 and 10, so the range is 10.
    const double r = std::fabs(coefs[k]) * (ub[j] - lb[j]);
    if (r > range) range = r;
  }
  return range < PROP_INFINITE_BOUND ? range : PROP_INFINITE_BOUND;
}

// Unlike the matrix filter, this looks at the length: class 0 stays linear with 9 entries but not
// with 10, while class 2 never does.
int prop_row_stays_linear(int32_t cls, int64_t len) {
  if (cls < 0 || cls >= kClassCount) return 1;
  if (kAlwaysRow[cls]) return 1;
  return is_clause_class(cls) && len < PROP_CLAUSE_MIN_LENGTH ? 1 : 0;
}

void prop_clear_row_nogoods(Environment *env, MipSolveRecord *rec) {
  if (!rec || !rec->slots) return;
  for (MipSlotId id : {MIP_SLOT_NOGOOD_DATA, MIP_SLOT_NOGOOD_POOL, MIP_SLOT_NOGOOD_INDEX, MIP_SLOT_NOGOOD_BEGINS,
                       MIP_SLOT_NOGOOD_INDICES, MIP_SLOT_NOGOOD_VALUES})
    mipdata_slot_release(env, &rec->slots->slot[id], id);
}

int prop_build_row_nogoods(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control) {
  (void)control;  // its clause store belongs to a pool, and no pool is built here
  if (!lp_is_valid(lp) || !lp->data || !rec) return ZRVERR_NULL_POINTER;
  // Emptying comes before any step that can fail, so an early return cannot leave parts computed
  // for older rows or bounds.
  prop_clear_row_nogoods(env, rec);
  if (!rec->slots) return 0;
  TickCounter *ticks = lp_ticks(env);
  const LpData *d = lp->data;
  const int32_t m = d->nrows;

  // The restricted matrix needs the row classes, classified afresh for the
  // rows as they are now.
  if (int st = mipdata_row_class_build(env, lp, rec)) return st;
  const int32_t *classes = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROWCLASS_A);
  // Skipping the matrix, for want of classes or by the memory setting, does not stop the ranges
  // below from being built.
  if (classes && kParamMemoryemphasis.get(env) != 1)
    if (int st = build_restricted_matrix(d, classes, rec, ticks)) return st;

  // Row ranges over the root bounds, from the row copy.
  MipRowCopy rc;
  mip_rowcopy_view(rec, &rc);
  // A row copy with another row count does not match the current rows; the ranges are then left
  // empty, obj_range keeps its value, and the call still succeeds.
  if (!rc.row_begin || rc.nrows != m || !rec->glob_lb || !rec->glob_ub) return 0;
  auto *ranges = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(m > 0 ? m : 1)));
  if (!ranges) return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < m; ++i) {
    const int64_t b = rc.row_begin[i];
    ranges[i] = prop_row_range(rc.row_end[i] - b, rc.row_cols + b, rc.row_values + b, rec->glob_lb, rec->glob_ub);
  }
  charge(ticks, rc.nnz + m);
  // Entries equal to kLinkRange are markers and must survive the refresh; the others take the new
  // range.
  if (double *marked = mipdata_slot_view<double>(rec, MIP_SLOT_ROW_DOUBLES))
    for (int32_t i = 0; i < m; ++i)
      if (marked[i] != kLinkRange) marked[i] = ranges[i];
  set_slot(rec, MIP_SLOT_NOGOOD_DATA, ranges, 8 * int64_t{m});
  rec->obj_range = rc.obj_cols ? prop_row_range(rc.obj_nnz, rc.obj_cols, rc.obj_values, rec->glob_lb, rec->glob_ub)
                               : 0.0;
  charge(ticks, rc.obj_nnz);
  return 0;
}
