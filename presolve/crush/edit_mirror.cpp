// Carrying edits of a problem over to the reduced problem presolve left, so
// that the reduced problem keeps following the problem (sync state 1) and the
// next optimization can start from it instead of presolving again.
//
// Each entry decides whether the edit can be carried over under the
// reductions presolve made, translates it into the reduced problem's terms
// and applies it there with the ordinary editing operation. The answers:
// PRESOLVE_MIRROR_REFUSED when the edit cannot be carried over (the caller
// drops the reduced problem with its warning), 0 once the reduced problem
// received the edit (the sync state is then 2, which keeps the caller's own
// change event from releasing the presolve data), or a failure status.
#include <cmath>
#include <vector>

#include "model/cache.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "presolve/working/working_problem_utilities.h"

namespace {

// The reduction setting recorded when presolve ran: 0 or 1 allow only
// primal reductions, 2 only dual reductions, 3 both.
int32_t reduce_setting(const PresolveData *pd) { return pd->reduce; }

// The reduced problem, when the problem has a record that follows edits.
Problem *following(Problem *lp) {
  PresolveData *pd = lp ? lp->presolve : nullptr;
  if (!pd || pd->sync_state == 0 || !pd->reduced || !lp_is_valid(pd->reduced) || !pd->col_status || !pd->row_status)
    return nullptr;
  return pd->reduced;
}

double user_obj(const Problem *lp, int32_t j) {
  const LpData *d = lp->data;
  return lp_is_scaled(lp) && d->colscale ? d->obj[j] * d->colscale[j] : d->obj[j];
}

// Row and column numbering of the two problems agree: presolve removed and
// added no row and kept every row in place.
bool rows_identical(const Problem *lp, const PresolveData *pd, const Problem *red) {
  const int32_t m = lp->data->nrows;
  if (red->data->nrows != m || pd->row_count != m || pd->rows_added != 0) return false;
  for (int32_t i = 0; i < m; ++i)
    if (pd->row_status[i] != i) return false;
  return true;
}

// Drops the crush caches that depend on the column maps; the next crush
// rebuilds them at the new size.
void drop_crush_caches(PresolveData *pd) {
  mem_free(&pd->crush_map);
  mem_free(&pd->reverse_col_map);
}

}  // namespace

int presolve_mirror_add_rows(Environment *env, Problem *lp, int32_t ccnt, int32_t rcnt, int64_t nzcnt,
                             const double *rhs, const char *sense, const int64_t *rmatbeg, const int32_t *rmatind,
                             const double *rmatval, const char *const *rowname) {
  Problem *red = following(lp);
  PresolveData *pd = lp->presolve;
  // Rows presolve added sit behind the original rows in its row map, so new
  // original rows could not be numbered behind them.
  if (!red || reduce_setting(pd) > 1 || ccnt != 0 || pd->rows_added != 0 || pd->dual_mode == 1 ||
      pd->row_count != lp_num_rows(lp))
    return PRESOLVE_MIRROR_REFUSED;
  for (int32_t i = 0; i < rcnt; ++i)
    if (sense && sense[i] == 'R') return PRESOLVE_MIRROR_REFUSED;
  TickCounter *ticks = env_counter(env);
  int32_t *code = nullptr;
  if (nzcnt > 0) {
    if (int st = crush_get_maps(lp, &code, nullptr, ticks)) return st;
    for (int64_t p = 0; p < nzcnt; ++p) {
      const int32_t j = rmatind[p];
      if (j < 0 || j >= pd->col_count || code[j] < CRUSH_AT_UPPER) return PRESOLVE_MIRROR_REFUSED;
    }
  }
  pd->sync_state = 2;
  // Every row rewritten over the reduced columns; the fixed part moves into
  // the right-hand side.
  std::vector<int64_t> beg(static_cast<size_t>(rcnt));
  std::vector<int32_t> ind(static_cast<size_t>(nzcnt > 0 ? nzcnt : 1));
  std::vector<double> val(static_cast<size_t>(nzcnt > 0 ? nzcnt : 1));
  std::vector<double> rhs2(static_cast<size_t>(rcnt));
  int64_t out = 0;
  for (int32_t i = 0; i < rcnt; ++i) {
    beg[i] = out;
    rhs2[i] = rhs ? rhs[i] : 0.0;
    if (nzcnt <= 0) continue;
    const int64_t b = rmatbeg[i], e = i + 1 < rcnt ? rmatbeg[i + 1] : nzcnt;
    if (e <= b) continue;
    int32_t count = 0;
    double offset = 0.0;
    int st = crush_form(env, lp, static_cast<int32_t>(e - b), rmatind + b, rmatval + b, &count, &offset,
                        ind.data() + out, val.data() + out, 1);
    if (st) return st;
    out += count;
    rhs2[i] -= offset;
  }
  const int32_t reduced_rows = lp_num_rows(red);
  if (int st = chg_add_rows(env, red, 0, rcnt, out, rhs2.data(), sense, beg.data(), ind.data(), val.data(), nullptr,
                            rowname))
    return st;
  // Original row (old count + k) is reduced row (old reduced count + k).
  if (rcnt > 2147483647 - pd->row_count) return 1012;
  if (int st = presolve_grow_rows(pd, static_cast<int64_t>(pd->row_count) + rcnt)) return st;
  char *pool_end = pd->row_name ? pre_names_end(pd->row_name, pd->row_count, pd->row_name_pool) : nullptr;
  for (int32_t k = 0; k < rcnt; ++k) {
    const int32_t i = pd->row_count + k;
    pd->row_status[i] = reduced_rows + k;
    if (pd->row_sense) pd->row_sense[i] = sense ? sense[k] : 'E';
    if (pd->row_rhs) pd->row_rhs[i] = rhs ? rhs[k] : 0.0;
    if (pool_end)
      pool_end = pre_append_name(pd->row_name_pool, pd->row_name_pool_size, &pd->row_name[i], pool_end, "c", i + 1LL);
  }
  pd->row_count += rcnt;
  return 0;
}

int presolve_mirror_add_cols(Environment *env, Problem *lp, int32_t ccnt, int64_t nzcnt, const double *obj,
                             const int64_t *cmatbeg, const int32_t *cmatind, const double *cmatval, const double *lb,
                             const double *ub, const char *const *colname) {
  Problem *red = following(lp);
  PresolveData *pd = lp->presolve;
  const LpData *d = lp->data;
  // New columns are appended to both problems with the same rows, which
  // needs the two row numberings to agree; presolve's own added columns
  // would sit where the new original columns go.
  if (!red || reduce_setting(pd) != 2 || d->ncols != d->ncols_total || !lp_is_valid(red) ||
      !rows_identical(lp, pd, red) || pd->cols_added != 0 || pd->col_count != lp_num_cols(lp))
    return PRESOLVE_MIRROR_REFUSED;
  const int32_t I = pd->col_count, J = lp_num_cols(red);
  if (ccnt > 2147483647 - I) return 1012;
  if (int st = chg_add_cols(env, red, ccnt, nzcnt, obj, cmatbeg, cmatind, cmatval, lb, ub, colname)) return st;
  TickCounter *ticks = env_counter(env);
  if (int st = presolve_grow_columns(pd, ccnt, ticks)) return st;
  for (int32_t k = 0; k < ccnt; ++k) {
    const int32_t j = I + k;
    pd->col_status[j] = J + k;
    if (pd->col_bound_mark) pd->col_bound_mark[j] = 0;
    if (pd->fixed_values) pd->fixed_values[j] = CRUSH_NOT_FIXED;
  }
  pd->col_count += ccnt;
  pd->orig_col_count += ccnt;
  pd->orig_struct_cols += ccnt;
  drop_crush_caches(pd);
  pd->sync_state = 2;
  return 0;
}

int presolve_mirror_bounds(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const char *kinds,
                           const double *values) {
  Problem *red = following(lp);
  if (!red) return PRESOLVE_MIRROR_REFUSED;
  PresolveData *pd = lp->presolve;
  const int32_t setting = reduce_setting(pd);
  if (setting > 2 || pd->dual_mode == 1) return PRESOLVE_MIRROR_REFUSED;
  const int32_t n = lp->data->ncols;
  int32_t *code = nullptr;
  if (setting == 2 && crush_get_maps(lp, &code, nullptr, env_counter(env))) return PRESOLVE_MIRROR_REFUSED;
  // Primal reductions stay valid when bounds tighten, dual reductions when
  // they loosen; the other direction cannot be carried over.
  for (int64_t k = 0; k < cnt; ++k) {
    const int32_t j = indices[k];
    if (j < 0 || j >= n || j >= pd->col_count || pd->col_status[j] < 0) return PRESOLVE_MIRROR_REFUSED;
    if (setting == 2 && code[j] < 0) return PRESOLVE_MIRROR_REFUSED;
    const double lo = crush_user_bound(lp, j, true), up = crush_user_bound(lp, j, false), v = values[k];
    const bool tighten = setting < 2;
    switch (kinds[k]) {
      case 'L':
        if (tighten ? v < lo : v > lo) return PRESOLVE_MIRROR_REFUSED;
        break;
      case 'U':
        if (tighten ? v > up : v < up) return PRESOLVE_MIRROR_REFUSED;
        break;
      case 'B':
        if (tighten ? (v < lo || v > up) : (v < up || v > lo)) return PRESOLVE_MIRROR_REFUSED;
        break;
      default:
        return PRESOLVE_MIRROR_REFUSED;
    }
  }
  // Only changes the reduced problem's own bounds do not already imply.
  std::vector<int32_t> ind;
  std::vector<char> kind;
  std::vector<double> val;
  for (int64_t k = 0; k < cnt; ++k) {
    const int32_t p = pd->col_status[indices[k]];
    const double plb = crush_user_bound(red, p, true), pub = crush_user_bound(red, p, false), v = values[k];
    char out = 0;
    if (setting < 2) {
      if (kinds[k] == 'L') out = v > plb ? 'L' : 0;
      else if (kinds[k] == 'U') out = v < pub ? 'U' : 0;
      else if (plb < v && v < pub) out = 'B';
      else if (v > plb && v >= pub) out = 'L';
      else if (v <= plb && v < pub) out = 'U';
    } else {
      if (kinds[k] == 'L') out = v < plb ? 'L' : 0;
      else if (kinds[k] == 'U') out = v > pub ? 'U' : 0;
      else if (pub < v && v < plb) out = 'B';
      else if (v < plb && v <= pub) out = 'L';
      else if (v >= plb && v > pub) out = 'U';
    }
    if (!out) continue;
    ind.push_back(p);
    kind.push_back(out);
    val.push_back(v);
  }
  pd->sync_state = 2;
  if (ind.empty()) return 0;
  return chg_bds(env, red, static_cast<int64_t>(ind.size()), ind.data(), kind.data(), val.data());
}

int presolve_mirror_rhs(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const double *values) {
  Problem *red = following(lp);
  if (!red) return PRESOLVE_MIRROR_REFUSED;
  PresolveData *pd = lp->presolve;
  if (reduce_setting(pd) != 2 || !rows_identical(lp, pd, red)) return PRESOLVE_MIRROR_REFUSED;
  // The reduced right-hand side moves by the change of the original one:
  // columns fixed by dual reductions left their part in it.
  const LpData *d = lp->data;
  const LpData *r = red->data;
  std::vector<double> val(static_cast<size_t>(cnt));
  for (int64_t k = 0; k < cnt; ++k) {
    const int32_t i = indices[k];
    if (i < 0 || i >= d->nrows) return PRESOLVE_MIRROR_REFUSED;
    const double now = lp_is_scaled(lp) && d->rowscale ? d->rhs[i] * d->rowscale[i] : d->rhs[i];
    const double red_now = lp_is_scaled(red) && r->rowscale ? r->rhs[i] * r->rowscale[i] : r->rhs[i];
    val[k] = red_now + (values[k] - now);
  }
  pd->sync_state = 2;
  return chg_rhs(env, red, cnt, indices, val.data());
}

int presolve_mirror_obj(Environment *env, Problem *lp, int64_t cnt, const int32_t *indices, const double *values) {
  Problem *red = following(lp);
  if (!red) return PRESOLVE_MIRROR_REFUSED;
  PresolveData *pd = lp->presolve;
  if (reduce_setting(pd) > 1 || pd->dual_mode == 1) return PRESOLVE_MIRROR_REFUSED;
  const int32_t n = lp->data->ncols;
  for (int64_t k = 0; k < cnt; ++k) {
    const int32_t j = indices[k];
    if (j < 0 || j >= n || j >= pd->col_count || pd->col_status[j] < 0) return PRESOLVE_MIRROR_REFUSED;
  }
  pd->sync_state = 2;
  // Each kept column's reduced coefficient moves by the change of its
  // original coefficient, both read before this change.
  std::vector<int32_t> ind(static_cast<size_t>(cnt));
  std::vector<double> val(static_cast<size_t>(cnt));
  for (int64_t k = 0; k < cnt; ++k) {
    const int32_t j = indices[k], p = pd->col_status[j];
    ind[k] = p;
    val[k] = user_obj(red, p) + values[k] - user_obj(lp, j);
  }
  return chg_obj(env, red, cnt, ind.data(), val.data());
}

int presolve_mirror_objsen(Environment *env, Problem *lp, int32_t sense) {
  Problem *red = following(lp);
  if (!red) return PRESOLVE_MIRROR_REFUSED;
  PresolveData *pd = lp->presolve;
  if (reduce_setting(pd) > 1 || pd->dual_mode == 1) return PRESOLVE_MIRROR_REFUSED;
  pd->sync_state = 2;
  int st = chg_objsen(env, red, sense);
  if (!st) pd->obj_sense = sense < 0 ? -1.0 : 1.0;
  return st;
}

int presolve_mirror_start(Environment *env, Problem *lp, const double *x, const double *pi) {
  Problem *red = following(lp);
  if (!red || (!x && !pi)) return PRESOLVE_MIRROR_REFUSED;
  std::vector<double> xr, pir;
  int st = 0;
  if (x) {
    xr.resize(static_cast<size_t>(red->data->ncols > 0 ? red->data->ncols : 1));
    st = crush_x(env, lp, x, xr.data());
  }
  if (!st && pi) {
    pir.resize(static_cast<size_t>(red->data->nrows > 0 ? red->data->nrows : 1));
    st = crush_pi(env, lp, pi, pir.data());
  }
  if (!st)
    st = lp_copy_start_arrays(env, red, nullptr, nullptr, x ? xr.data() : nullptr, nullptr, nullptr,
                              pi ? pir.data() : nullptr, 0);
  if (st) return st;
  lp->presolve->sync_state = 2;
  return 0;
}

void presolve_shift_obj_offset(Problem *lp, double constant) {
  PresolveData *pd = lp ? lp->presolve : nullptr;
  if (!pd || constant == 0.0) return;
  pd->obj_offset += constant;
  if (pd->reduced && pd->reduced->data) pd->reduced->data->objoffset += constant;
}
