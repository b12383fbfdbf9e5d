// The sifting work LP: creation, columns entering and leaving, and the
// bookkeeping that keeps it equal to the sifted problem restricted to the
// columns it holds (see lp/sift.h for the layout). The right-hand side
// is updated incrementally; the accumulated size of the updates (the drift)
// decides when it is recomputed from scratch instead, so that rounding errors
// of many small updates cannot pile up.
#include <algorithm>
#include <cmath>

#include "model/edit.h"
#include "solution/query.h"
#include "solution/soln.h"
#include "lp/sift.h"

namespace {

// Keeps a smaller LP whose columns are a changing subset of the sifted problem's, and folds the
// columns outside it into its right-hand side and a held objective. Artificials travel in the same
// lists as columns, row i written as -i - 1. The state's maps link work positions and sifted
// columns both ways and must be sized before the LP is created. Entering and leaving share one
// incremental update that reads positions and statuses, so each caller orders its map changes
// around it. The list checks near the end test what those two calls expect of their input.
constexpr double kDriftLimit = 1e6;

// The value at which a held column sits: its (perturbed) lower or upper
// bound, 0 when free.
double held_value(const SiftState *s, int32_t j) {
  // On entry this is read before the status turns to SIFT_IN_WORK, on leaving after the new status
  // is set. A status other than the two bounds gives 0, so a column already marked as in the work
  // LP contributes nothing.
  const LpData *d = s->sifted->data;
  switch (s->colstat[j]) {
    case SIFT_AT_LOWER: return s->pert_lb ? s->pert_lb[j] : d->lb[j];
    case SIFT_AT_UPPER: return s->pert_ub ? s->pert_ub[j] : d->ub[j];
    default: return 0.0;
  }
}

// Adds sign * b * a_j to rhs and subtracts sign * c_j * b from the held
// objective; returns the largest |a_ij * b| of the column.
double column_part(const LpData *d, int32_t j, double b, double sign, double *rhs, double *held_obj) {
  double largest = 0.0;
  const int64_t e = d->matbeg[j] + d->matcnt[j];
  for (int64_t k = d->matbeg[j]; k < e; ++k) {
    // With rhs 10, coefficient 2, held value 3 and cost 5, sign -1 takes the row to 4 and raises
    // the held objective by 15; sign +1 undoes both.
    const double t = d->matval[k] * b;
    rhs[d->matind[k]] += sign * t;
    largest = std::max(largest, std::fabs(t));
  }
  *held_obj -= sign * d->obj[j] * b;
  return largest;
}

int write_rhs(Environment *env, SiftState *s, const double *rhs) {
  const int32_t m = s->sifted->data->nrows;
  SiftScratch<int32_t> idx(m);
  if (!idx.p) return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < m; ++i) idx.p[i] = i;
  return (chg_rhs(env, s->work, m, idx.p, rhs));
}

// The right-hand side after the listed columns changed sides: sign +1 when
// they entered the work LP (their held part leaves the rhs), -1 when they
// left it (their new held part enters). The statuses in the state give the
// held value of each column.
int update_rhs(Environment *env, SiftState *s, const int32_t *list, int32_t count, double sign) {
  // The recomputation starts from the sifted data and skips columns that have a position, so it
  // relies on the caller having changed the positions of the listed columns already.
  if (s->drift > kDriftLimit) return sift_reset_work_rhs(env, s);
  const LpData *d = s->sifted->data;
  const int32_t m = d->nrows;
  SiftScratch<double> rhs(m);
  if (!rhs.p) return ZRVERR_NO_MEMORY;
  if (m > 0) {
    int st = query_get_rhs(env, s->work, rhs.p, 0, m - 1);
    if (st) return st;
  }
  double drift = s->drift, held = s->held_obj;
  bool changed = false;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = list[k];
    if (j < 0) continue;
    const double b = held_value(s, j);
    if (b == 0.0) continue;
    drift += column_part(d, j, b, sign, rhs.p, &held);
    changed = true;
  }
  if (drift > kDriftLimit) return sift_reset_work_rhs(env, s);
  s->drift = drift;
  if (!changed) return 0;
  int st = write_rhs(env, s, rhs.p);
  // The held objective follows only after the rhs was accepted, so the two describe the same set
  // of held columns.
  if (!st) s->held_obj = held;
  return st;
}

}  // namespace

int sift_size_maps(SiftState *s) {
  const LpData *d = s->sifted->data;
  // One slot per row and per column: 3 rows and 5 columns need 8, hence one block of 24 integers
  // with position at offset 8 and colstat at 16. If the allocation fails, the old arrays stay in
  // use.
  const int64_t need = int64_t(d->nrows) + d->ncols;
  if (need <= s->map_capacity) return 0;
  if (need > INT32_MAX / 3) return ZRVERR_NO_MEMORY;
  int32_t *block = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * 3 * static_cast<uint64_t>(need)));
  if (!block) return ZRVERR_NO_MEMORY;
  int32_t *origin = block, *position = block + need, *colstat = block + 2 * need;
  const int32_t old = s->map_capacity;
  for (int64_t k = 0; k < need; ++k) {
    origin[k] = k < old ? s->origin[k] : 0;
    position[k] = k < old ? s->position[k] : -1;
    colstat[k] = k < old ? s->colstat[k] : SIFT_AT_LOWER;
  }
  mem_free(&s->origin);  // the first array is the block
  s->origin = origin;
  s->position = position;
  s->colstat = colstat;
  s->map_capacity = static_cast<int32_t>(need);
  return 0;
}

int sift_create_work_lp(Environment *env, SiftState *s) {
  const LpData *d = s->sifted->data;
  const int32_t m = d->nrows, n = d->ncols;
  for (int32_t j = 0; j < n; ++j) {
    s->position[j] = -1;
    s->colstat[j] = d->lb[j] > -LP_INFBOUND ? SIFT_AT_LOWER : d->ub[j] < LP_INFBOUND ? SIFT_AT_UPPER : SIFT_FREE_ZERO;
  }
  s->work_cols = 0;
  s->drift = 0.0;
  s->held_obj = d->objoffset;
  int st = 0;
  s->work = lp_create_named(env, &st, d->name);
  if (!s->work) return st ? st : ZRVERR_NO_MEMORY;
  SiftScratch<double> rng(m);
  SiftScratch<int32_t> arts(m);
  if (!rng.p || !arts.p) return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < m; ++i) {
    double r = d->rngval ? d->rngval[i] : 0.0;
    if (d->rowscale && r > -LP_INFBOUND && r < LP_INFBOUND) r /= d->rowscale[i];
    rng.p[i] = r;
    // Row 2 becomes -3, which sift_add_columns turns back into row 2 by -j - 1. Row 0 gives -1, so
    // no artificial collides with column 0.
    arts.p[i] = -i - 1;
  }
  if (m > 0 && (st = chg_new_rows(env, s->work, m, d->rhs, d->sense, rng.p, nullptr))) return (st);
  if ((st = sift_add_columns(env, s, arts.p, m))) return st;
  if ((st = chg_objsen(env, s->work, d->objsense))) return (st);
  return sift_reset_work_rhs(env, s);
}

int sift_add_columns(Environment *env, SiftState *s, const int32_t *list, int32_t count) {
  if (count <= 0) return 0;
  const LpData *d = s->sifted->data;
  const int32_t first = s->work_cols;
  for (int32_t k = 0; k < count; ++k) {
    // Positions are set before update_rhs, since a recomputation there skips columns with a
    // position; the statuses change only at the end, since the incremental path needs the old held
    // values.
    s->origin[first + k] = list[k];
    if (list[k] >= 0) s->position[list[k]] = first + k;
  }
  s->work_cols += count;
  int st = update_rhs(env, s, list, count, +1.0);
  if (st) return st;
  if (s->work) {
    int64_t nz = 0;
    for (int32_t k = 0; k < count; ++k) nz += list[k] >= 0 ? d->matcnt[list[k]] : 1;
    SiftScratch<double> obj(count), lb(count), ub(count), val(nz);
    SiftScratch<int64_t> beg(count + 1);
    SiftScratch<int32_t> ind(nz);
    if (!obj.p || !lb.p || !ub.p || !val.p || !beg.p || !ind.p) return ZRVERR_NO_MEMORY;
    siftpert_new_column_bounds(env, s, list, count, lb.p, ub.p);
    int64_t p = 0;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t j = list[k];
      beg.p[k] = p;
      if (j < 0) {
        obj.p[k] = 0.0;
        ind.p[p] = -j - 1;
        val.p[p++] = 1.0;
        continue;
      }
      obj.p[k] = s->phase == 1 ? 0.0 : d->obj[j];
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
        ind.p[p] = d->matind[e];
        val.p[p++] = d->matval[e];
      }
    }
    beg.p[count] = p;
    st = chg_add_cols(env, s->work, count, p, obj.p, beg.p, ind.p, val.p, lb.p, ub.p, nullptr);
    if (st) return (st);
  }
  for (int32_t k = 0; k < count; ++k)
    if (list[k] >= 0) s->colstat[list[k]] = SIFT_IN_WORK;
  return 0;
}

// Entries must be distinct columns that the work LP holds, as sift_check_remove_list tests:
// position is used as an index without a check, and a repeat would find the -1 written for its
// first occurrence. Artificials cannot be listed.
int sift_remove_columns(Environment *env, SiftState *s, const int32_t *list, int32_t count) {
  if (count <= 0) return 0;
  const LpData *d = s->sifted->data;
  const int32_t old = s->work_cols;
  SiftScratch<double> x(old);
  SiftScratch<int32_t> cstat(old), delstat(old);
  if (!x.p || !cstat.p || !delstat.p) return ZRVERR_NO_MEMORY;
  // Values of the leaving columns; without a solution they count as lying
  // on their lower bound.
  bool have_x = soln_get_x(env, s->work, x.p, 0, old - 1) == 0;
  bool have_basis = lp_has_basis(s->work) && query_get_base(env, s->work, cstat.p, nullptr) == 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = list[k], p = s->position[j];
    const double lb = d->lb[j], ub = d->ub[j];
    const double v = have_x ? x.p[p] : (lb > -LP_INFBOUND ? lb : ub < LP_INFBOUND ? ub : 0.0);
    int32_t ns;
    // With two finite bounds the nearer one is taken and a tie goes to the lower: for bounds 0 and
    // 10, a value of 5 gives lower, while 7 gives upper because 3 < 7.
    if (lb <= -LP_INFBOUND && ub >= LP_INFBOUND) ns = SIFT_FREE_ZERO;
    else if (lb <= -LP_INFBOUND) ns = SIFT_AT_UPPER;
    else if (ub >= LP_INFBOUND || ub - v >= v - lb) ns = SIFT_AT_LOWER;
    else ns = SIFT_AT_UPPER;
    // A nonbasic status of the work LP's basis wins when it names a finite
    // bound of the column.
    if (have_basis && cstat.p[p] != 1) {
      const int32_t b = cstat.p[p];
      // The basis code is stored unchanged as a sifting status, so SIFT_AT_LOWER and SIFT_AT_UPPER
      // have to equal 0 and 2.
      if ((b == 0 && lb > -LP_INFBOUND) || (b == 2 && ub < LP_INFBOUND)) ns = b;
    }
    s->colstat[j] = ns;
  }
  for (int32_t p = 0; p < old; ++p) delstat.p[p] = 0;
  for (int32_t k = 0; k < count; ++k) {
    delstat.p[s->position[list[k]]] = 1;
    s->position[list[k]] = -1;
  }
  s->work_cols -= count;
  int st = chg_del_setcols(env, s->work, delstat.p);
  if (st) return (st);
  // delstat now holds each survivor's new position and a negative number for a deleted column.
  // Deleting positions 1 and 3 of five gives 0, 1 and 2 to the old 0, 2 and 4. A survivor never
  // moves up, so the ascending loop overwrites no entry it has yet to read.
  for (int32_t p = 0; p < old; ++p) {
    const int32_t np = delstat.p[p];
    if (np < 0) continue;
    s->origin[np] = s->origin[p];
    if (s->origin[np] >= 0) s->position[s->origin[np]] = np;
  }
  return update_rhs(env, s, list, count, -1.0);
}

int sift_reset_work_bounds(Environment *env, SiftState *s) {
  const LpData *d = s->sifted->data;
  const int32_t w = s->work_cols;
  SiftScratch<int32_t> idx(2 * int64_t(w));
  SiftScratch<char> kind(2 * int64_t(w));
  SiftScratch<double> val(2 * int64_t(w));
  if (!idx.p || !kind.p || !val.p) return ZRVERR_NO_MEMORY;
  int64_t c = 0;
  for (int32_t p = 0; p < w; ++p) {
    const int32_t j = s->origin[p];
    // In phase 1 the artificials keep whatever bounds they have; in any other phase both bounds
    // are set to 0, which fixes them. Structural columns get the sifted problem's own bounds, not
    // the perturbed ones.
    if (j < 0 && s->phase == 1) continue;
    idx.p[c] = p, kind.p[c] = 'L', val.p[c++] = j < 0 ? 0.0 : d->lb[j];
    idx.p[c] = p, kind.p[c] = 'U', val.p[c++] = j < 0 ? 0.0 : d->ub[j];
  }
  return (chg_bds(env, s->work, c, idx.p, kind.p, val.p));
}

int sift_reset_work_rhs(Environment *env, SiftState *s) {
  const LpData *d = s->sifted->data;
  const int32_t m = d->nrows, n = d->ncols;
  s->drift = -1.0;
  double held = d->objoffset, drift = -1.0;
  SiftScratch<double> rhs(m);
  if (!rhs.p) return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < m; ++i) rhs.p[i] = d->rhs[i];
  for (int32_t j = 0; j < n; ++j) {
    if (s->position[j] >= 0) continue;
    const double b = held_value(s, j);
    // Sign -1 treats each outside column as if it had just left. The drift counts these held parts
    // too, so it restarts at the sum of their largest entries and not at 0; the -1 it begins with
    // is cancelled at the end.
    if (b != 0.0) drift += column_part(d, j, b, -1.0, rhs.p, &held);
  }
  s->held_obj = held;
  int st = m > 0 ? write_rhs(env, s, rhs.p) : 0;
  s->drift = drift + 1.0;
  return st;
}

int sift_set_work_objective(Environment *env, SiftState *s, double factor) {
  const LpData *d = s->sifted->data;
  const int32_t w = s->work_cols;
  SiftScratch<int32_t> idx(w);
  SiftScratch<double> val(w);
  if (!idx.p || !val.p) return ZRVERR_NO_MEMORY;
  for (int32_t p = 0; p < w; ++p) {
    idx.p[p] = p;
    val.p[p] = s->origin[p] < 0 ? 0.0 : d->obj[s->origin[p]] * factor;
  }
  return (chg_obj(env, s->work, w, idx.p, val.p));
}

int sift_reload_work_lp(Environment *env, SiftState *s) {
  int st = sift_set_work_objective(env, s, s->phase == 1 ? 0.0 : 1.0);
  if (!st) st = (chg_objsen(env, s->work, s->sifted->data->objsense));
  if (!st) st = sift_reset_work_bounds(env, s);
  if (!st) st = sift_reset_work_rhs(env, s);
  return st;
}

// ---------------------------------------------------------------------------
// Host lists.

namespace {

// 1200 when the sorted list repeats an entry.
int check_repeats(const int32_t *list, int32_t count, bool columns_only) {
  // Works on a copy, so the caller's order survives. With columns_only the list -1, 4, -1, 7
  // passes, as negative entries are dropped first; without it the two -1 would clash.
  SiftScratch<int32_t> copy(count);
  if (!copy.p) return ZRVERR_NO_MEMORY;
  int32_t c = 0;
  for (int32_t k = 0; k < count; ++k)
    if (!columns_only || list[k] >= 0) copy.p[c++] = list[k];
  std::sort(copy.p, copy.p + c);
  for (int32_t k = 1; k < c; ++k)
    if (copy.p[k] == copy.p[k - 1]) return ZRVERR_INDEX_RANGE;
  return 0;
}

}  // namespace

int sift_check_add_list(const SiftState *s, const int32_t *list, int32_t count) {
  const int32_t m = s->sifted->data->nrows, n = s->sifted->data->ncols;
  if (int64_t(s->work_cols) + count > s->map_capacity) return ZRVERR_INDEX_RANGE;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = list[k];
    if (j < -m || j >= n) return ZRVERR_INDEX_RANGE;
    if (j >= 0 && s->position[j] >= 0) return ZRVERR_INDEX_RANGE;
  }
  return check_repeats(list, count, true);
}

int sift_check_remove_list(const SiftState *s, const int32_t *list, int32_t count) {
  const int32_t n = s->sifted->data->ncols;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = list[k];
    if (j < 0 || j >= n || s->position[j] < 0) return ZRVERR_INDEX_RANGE;
  }
  return check_repeats(list, count, false);
}

// Keeps the columns whose work position is at or beyond protected_count, in list order. The
// entries index position unchecked, so the list has to be valid already. *out has room for one
// entry even when the list is empty, and the caller owns it; on failure *kept is 0.
int sift_filter_protected(const SiftState *s, const int32_t *list, int32_t count, int32_t **out, int32_t *kept) {
  *kept = 0;
  *out = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(count > 0 ? count : 1)));
  if (!*out) return ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < count; ++k)
    if (s->position[list[k]] >= s->protected_count) (*out)[(*kept)++] = list[k];
  return 0;
}
