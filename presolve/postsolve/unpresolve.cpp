// Unpresolve of solutions and bases: the reduced problem's basis and solution
// mapped into the original space, the record walk run on them, ranged rows
// finished, and the result installed as the start or the solution of the
// original problem.
//
// Vectors of the walk have the working problem's sizes (its columns begin
// with the original structural and range columns, its rows with the original
// rows; columns and rows presolve added follow).
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "model/edit.h"
#include "model/qcdata.h"
#include "presolve/driver/presolve_modules.h"
#include "presolve/working/derived_vectors.h"
#include "presolve/driver/higher_layer_services.h"
#include "presolve/postsolve/unpresolve.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/higher_layer_services.h"
#include "runtime/params.h"


namespace {


// Owned scratch arrays, freed on every return.
template <class T> struct Buf {
  T *p = nullptr;
  Buf() = default;
  Buf(const Buf &) = delete;
  Buf &operator=(const Buf &) = delete;
  ~Buf() { mem_free(&p); }
  bool alloc(int64_t n) {
    p = static_cast<T *>(mem_calloc(static_cast<uint64_t>(n < 1 ? 1 : n), sizeof(T)));
    return p != nullptr;
  }
  void fill(int64_t n, T v) {
    for (int64_t k = 0; k < n; ++k) p[k] = v;
  }
};

// Sizes of the walk's vectors: the working problem, at least the original.
struct Sizes {
  int32_t n, m;  // original columns (with range columns) and rows
  int32_t nw, mw;
  int32_t nr, mr;  // reduced problem
};
Sizes sizes_of(const Problem *lp) {
  const PresolveData *pd = lp->presolve;
  Sizes s{};
  s.n = lp->data->ncols_total;
  s.m = lp->data->nrows;
  s.nw = pd->col_count > s.n ? pd->col_count : s.n;
  s.mw = pd->row_count > s.m ? pd->row_count : s.m;
  if (pd->reduced) {
    s.nr = pd->reduced->data->ncols_total;
    s.mr = pd->reduced->data->nrows;
  }
  return s;
}

int32_t map_at(const int32_t *map, int32_t count, int32_t k) { return map && k < count ? map[k] : -1; }

// Status of a removed column from its fate: at lower (-1), at upper (-2),
// not known otherwise.
int32_t removed_status(int32_t code) { return code == -1 ? 0 : code == -2 ? 2 : -1; }

// The bound columns of the dual formed by presolve: for each kept original
// column, in column order, up to two columns of the reduced problem after
// the row columns, whose single entry lies in the column's reduced row.
struct BoundColumns {
  const LpData *d;
  int32_t pos;
  // The next bound columns of reduced row r: *lower and *upper (-1 none).
  void take(int32_t r, double sigma, int32_t *lower, int32_t *upper) {
    *lower = *upper = -1;
    for (int t = 0; t < 2 && pos < d->ncols; ++t) {
      if (d->matcnt[pos] < 1 || d->matind[d->matbeg[pos]] != r) break;
      if (d->matval[d->matbeg[pos]] * -sigma < 0) *upper = pos;
      else *lower = pos;
      ++pos;
    }
  }
};

int32_t kept_rows(const PresolveData *pd) {
  int32_t k = 0;
  for (int32_t i = 0; i < pd->row_count; ++i) k += pd->row_status[i] >= 0;
  return k;
}

// The reduced basis in the original space.
void map_basis(const Problem *lp, const Sizes &z, const int32_t *rc, const int32_t *rr, int32_t *cstat,
               int32_t *rstat) {
  const PresolveData *pd = lp->presolve;
  const Problem *red = pd->reduced;
  const bool dual = red && pd->dual_mode == 1;
  for (int32_t j = 0; j < z.nw; ++j) {
    const int32_t c = map_at(pd->col_status, pd->col_count, j);
    cstat[j] = c < 0 ? removed_status(c) : red && !dual ? rc[c] : -1;
  }
  for (int32_t i = 0; i < z.mw; ++i) {
    const int32_t r = map_at(pd->row_status, pd->row_count, i);
    if (!dual) rstat[i] = r < 0 || !red ? 1 : rr[r];
    else rstat[i] = r < 0 || rc[r] != 1 ? 1 : 0;
  }
  if (!dual) return;
  const double sigma = red->data->objsense < 0 ? -1.0 : 1.0;
  BoundColumns bc{red->data, kept_rows(pd)};
  for (int32_t j = 0; j < z.nw; ++j) {
    const int32_t r = map_at(pd->col_status, pd->col_count, j);
    if (r < 0) continue;
    int32_t lo, up;
    bc.take(r, sigma, &lo, &up);
    if (lo >= 0 && rc[lo] == 1) {
      cstat[j] = 0;
    } else if (up >= 0 && rc[up] == 1) {
      cstat[j] = 2;
    } else {
      char s = red->data->sense[r];
      if (sigma > 0 && (s == 'L' || s == 'G')) s = s == 'L' ? 'G' : 'L';
      const int32_t rs = rr[r];
      cstat[j] = s == 'E' ? (rs != 0 ? 3 : 1) : s == 'L' ? (rs == 1 ? 0 : 1) : s == 'G' ? (rs == 1 ? 2 : 1) : 0;
    }
  }
}

// Range columns: the ranged row takes its range column's status unless it is
// basic (basis only); a range column presolve removed takes its row's slack.
// Range column j has its single entry in its row.
void finish_range_columns(int solution_mode, const LpData *d, int32_t *rstat, const int32_t *cstat, double *x,
                          double *slack, const int32_t *col_map, int32_t map_count, TickCounter *ticks) {
  for (int32_t j = d->ncols; j < d->ncols_total; ++j) {
    const int32_t row = d->matind[d->matbeg[j]];
    if (!solution_mode && rstat && cstat && rstat[row] != 1) rstat[row] = cstat[j];
    if (x && slack && map_at(col_map, map_count, j) < 0) {
      x[j] += slack[row] / d->matval[d->matbeg[j]];
      slack[row] = 0.0;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(d->ncols_total - d->ncols) + 1);
}

// Columns sitting on a bound that presolve tightened make the start
// superbasic where values lie off their bounds. Returns the number of marks.
int32_t mark_superbasic(Environment *env, Problem *lp, int32_t *cstat, int32_t *rstat, const double *x,
                        const double *slack) {
  const PresolveData *pd = lp->presolve;
  const LpData *d = lp->data;
  const char *mark = pd->col_bound_mark;
  if (kParamBndstrenind.get(env) != 1 || !mark) {
    int32_t count = 0;
    if (pd->dual_mode == 1)
      for (int32_t j = 0; j < d->ncols; ++j) count += cstat[j] == 3;
    return count;
  }
  auto on_tightened = [&](int32_t status, int32_t j) {
    return (status == 0 && (mark[j] & 2)) || (status == 2 && (mark[j] & 1));
  };
  bool trigger = false;
  for (int32_t j = 0; j < d->ncols && !trigger; ++j) trigger = on_tightened(cstat[j], j);
  for (int32_t j = d->ncols; j < d->ncols_total && !trigger; ++j)
    trigger = on_tightened(rstat[d->matind[d->matbeg[j]]], j);
  if (!trigger) return 0;
  const double tol = kParamEprhs.get(env);
  auto off = [&](int32_t status, int32_t j) {
    return (status == 0 && std::fabs(x[j] - d->lb[j]) > tol) || (status == 2 && std::fabs(x[j] - d->ub[j]) > tol);
  };
  int32_t count = 0;
  for (int32_t j = 0; j < d->ncols; ++j)
    if (off(cstat[j], j)) cstat[j] = 3, ++count;
  for (int32_t j = d->ncols; j < d->ncols_total; ++j) {
    const int32_t row = d->matind[d->matbeg[j]];
    if (off(rstat[row], j)) rstat[row] = 3, ++count;
  }
  for (int32_t i = 0; i < d->nrows; ++i)
    if (rstat[i] == 0 && std::fabs(slack[i]) > tol) rstat[i] = 3, ++count;
  return count;
}

// The walk's results into the original problem's solution record: duals and
// reduced costs stay in the minimisation form the record keeps, a 'G' row's
// slack is kept negated.
void store_solution(Environment *env, Problem *lp, const double *x, const double *slack, const double *pi,
                    const double *dj) {
  SolutionRecord *s = lp->solution;
  if (!s) return;
  const PresolveData *pd = lp->presolve;
  const LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  s->objective = presolve_objval_from_x(lp, x, ticks);
  if (s->x) std::memcpy(s->x, x, sizeof(double) * static_cast<size_t>(d->ncols_total));
  if (s->dj) std::memcpy(s->dj, dj, sizeof(double) * static_cast<size_t>(d->ncols_total));
  if (s->pi) std::memcpy(s->pi, pi, sizeof(double) * static_cast<size_t>(d->nrows));
  if (s->slack)
    for (int32_t i = 0; i < d->nrows; ++i) s->slack[i] = d->sense[i] == 'G' ? -slack[i] : slack[i];
  const Problem *red = pd->reduced;
  if (!red) {
    s->primal_feasible = s->dual_feasible = 1;
  } else if (!red->solution) {
    s->primal_feasible = s->dual_feasible = 0;
  } else if (pd->dual_mode == -1 || pd->dual_mode == 0) {
    s->primal_feasible = red->solution->primal_feasible;
    s->dual_feasible = red->solution->dual_feasible;
  } else {
    s->primal_feasible = red->solution->dual_feasible;
    s->dual_feasible = red->solution->primal_feasible;
  }
  tick_add(ticks, 2 * (static_cast<uint64_t>(d->nrows) + static_cast<uint64_t>(d->ncols_total)));
}

}  // namespace

void unpresolve_scatter_solution(const int32_t *col_map, const int32_t *row_map, int32_t n, int32_t m, double *x,
                                 double *pi, double s, double *slack, double *dj, const double *x_in,
                                 const double *pi_in, const double *slack_in, const double *dj_in,
                                 TickCounter *ticks) {
  for (int32_t i = 0; i < m; ++i) {
    const int32_t r = row_map[i];
    if (pi && pi_in) pi[i] = r >= 0 ? s * pi_in[r] : 0.0;
    if (slack && slack_in) slack[i] = r >= 0 ? slack_in[r] : 0.0;
  }
  for (int32_t j = 0; j < n; ++j) {
    const int32_t c = col_map[j];
    if (x) x[j] = c >= 0 && x_in ? x_in[c] : 0.0;
    if (dj && dj_in) dj[j] = c >= 0 ? s * dj_in[c] : 0.0;
  }
  if (ticks) tick_add(ticks, static_cast<uint64_t>(n) + static_cast<uint64_t>(m));
}

void unpresolve_finish_range_columns(int solution_mode, Problem *lp, int32_t *rstat, int32_t *cstat, double *x,
                                     double *slack, const int32_t *col_map, int32_t m, TickCounter *ticks) {
  (void)m;
  const PresolveData *pd = lp->presolve;
  finish_range_columns(solution_mode, lp->data, rstat, cstat, x, slack, col_map, pd ? pd->col_count : 0, ticks);
}

namespace {

int undo_records(Environment *env, Problem *lp, int32_t *rstat, int32_t *cstat, double *x, double *slack, double *pi,
                 double *dj, int solution_mode, int fill_fixed, int dual_feasible, PostsolveConeWalk *cone,
                 double *combined, int64_t col_room = 0, int64_t row_room = 0) {
  PresolveData *pd = lp->presolve;
  if (!pd || !x) return ZRVERR_NULL_POINTER;
  const Sizes z = sizes_of(lp);
  const LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  const double *cs = lp_is_scaled(lp) ? d->colscale : nullptr;
  // The original bounds in the caller's units, open for columns presolve added.
  Buf<double> lb, ub;
  if (!lb.alloc(z.nw) || !ub.alloc(z.nw)) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < z.nw; ++j) {
    lb.p[j] = j < z.n ? (cs ? d->lb[j] / cs[j] : d->lb[j]) : -1e20;
    ub.p[j] = j < z.n ? (cs ? d->ub[j] / cs[j] : d->ub[j]) : 1e20;
  }
  const int32_t *map = pd->col_status;
  // Columns fixed at an original bound without a record take that bound
  // before the walk: older records may read them as terms.
  for (int32_t j = 0; j < z.n && j < pd->col_count; ++j) {
    if (map[j] == -1) x[j] = lb.p[j];
    else if (map[j] == -2) x[j] = ub.p[j];
  }
  PostsolveWalk w{};
  w.x = x;
  w.slack = slack;
  w.pi = pi;
  w.dj = dj;
  w.cstat = cstat;
  w.rstat = rstat;
  w.solution_mode = solution_mode;
  w.dual_feasible = dual_feasible;
  w.sense = pd->obj_sense < 0 ? -1.0 : 1.0;
  w.epopt = kParamEpopt.get(env);
  w.restricted = pd->sync_state != 0;
  w.col_map = map;
  w.orig_lb = lb.p;
  w.orig_ub = ub.p;
  w.col_room = col_room > z.nw ? col_room : z.nw;
  w.row_room = row_room > z.mw ? row_room : z.mw;
  // The cone mode carries the reduced cost in two arrays. With a reduced
  // problem in cone form the mapped reduced costs (in dj) are the cone part
  // and the work array starts at zero; otherwise dj is the work array and
  // the cone part starts at zero.
  Buf<double> spare;
  double *caller_dj = dj;
  // Both arrays cover every column the walk may name (the working ones, or
  // the room the caller told).
  const int32_t cone_cols = static_cast<int32_t>(w.col_room);
  if (cone && dj) {
    if (!spare.alloc(cone_cols)) return ZRVERR_NO_MEMORY;
    const QuadConstrData *rq = pd->reduced ? lp_qc_data(pd->reduced) : nullptr;
    const bool cone_form = !pd->reduced || (rq && rq->count > 0);
    cone->second = cone_form ? dj : spare.p;
    w.dj = cone_form ? spare.p : dj;
    cone->columns = cone_cols;
    w.cone = cone;
  }
  postsolve_walk(pd->postsolve_stack, &w);
  tick_add(ticks, w.work);
  if (w.inexact_duals) pd->qcp_duals_off = 1;
  if (w.cone) {
    const int st = cone->status;
    if (!st) postsolve_cone_finish(&w, combined, caller_dj, cone_cols);
    postsolve_cone_release(cone);
    cone->second = nullptr;
    if (st) return st;
  }
  if (!fill_fixed) return 0;
  const bool duals = pi || cstat;
  const double *rs = lp_is_scaled(lp) ? d->rowscale : nullptr;
  for (int32_t j = 0; j < z.n && j < pd->col_count; ++j) {
    if (map[j] != -1 && map[j] != -2) continue;
    x[j] = map[j] == -1 ? lb.p[j] : ub.p[j];
    if (!duals || !dj) continue;
    double v = w.sense * d->obj[j];
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      const int32_t i = d->matind[k];
      v -= (pi ? pi[i] : 0.0) * (rs ? rs[i] : 1.0) * d->matval[k];
    }
    dj[j] = cs ? v * cs[j] : v;
  }
  if (slack) return presolve_slack_from_x(env, lp, x, slack, 1, ticks);
  return 0;
}

}  // namespace

int postsolve_undo_records(Environment *env, Problem *lp, int32_t *rstat, int32_t *cstat, double *x, double *slack,
                           double *pi, double *dj, int solution_mode, int fill_fixed, int dual_feasible) {
  return undo_records(env, lp, rstat, cstat, x, slack, pi, dj, solution_mode, fill_fixed, dual_feasible, nullptr,
                      nullptr);
}

int postsolve_undo_records_sized(Environment *env, Problem *lp, double *x, double *slack, double *pi, double *dj,
                                 int fill_fixed, int dual_feasible, int64_t col_room, int64_t row_room) {
  return undo_records(env, lp, nullptr, nullptr, x, slack, pi, dj, 1, fill_fixed, dual_feasible, nullptr, nullptr,
                      col_room, row_room);
}

int postsolve_undo_records_cone(Environment *env, Problem *lp, double *x, double *slack, double *pi, double *dj,
                                PostsolveConeWalk *cone, double *combined, int fill_fixed, int64_t col_room,
                                int64_t row_room) {
  if (!cone) return ZRVERR_NULL_POINTER;
  return undo_records(env, lp, nullptr, nullptr, x, slack, pi, dj, 1, fill_fixed, 1, cone, combined, col_room,
                      row_room);
}

int unpresolve_lp(Environment *env, Problem *lp, int32_t mode, int32_t *rstat, int32_t *cstat) {
  PresolveData *pd = lp->presolve;
  Problem *red = pd->reduced;
  const Sizes z = sizes_of(lp);
  const bool solution_mode = mode != 0 && mode != -1;
  const bool fill = mode == -1 ? false : mode == 0 ? kParamMemoryemphasis.get(env) != 0 : true;
  TickCounter *ticks = lp_ticks(env);
  Buf<double> pi, slack, dj, x, xr, djr, pir, slr;
  bool ok = pi.alloc(z.mw) && slack.alloc(z.mw) && dj.alloc(z.nw) && x.alloc(z.nw);
  if (ok && red) ok = xr.alloc(z.nr) && djr.alloc(z.nr) && pir.alloc(z.mr) && slr.alloc(z.mr);
  if (!ok) {
    err_report_env(env, ZRVERR_NO_START_MEMORY);
    return ZRVERR_NO_MEMORY;
  }
  const double s = pd->obj_sense < 0 ? -1.0 : 1.0;
  const bool got = red && presolve_soln_all_hook &&
                   presolve_soln_all_hook(env, red, nullptr, nullptr, xr.p, pir.p, slr.p, djr.p) == 0;
  int dual_feasible = 1;
  if (got && pd->dual_mode != 1) {
    unpresolve_scatter_solution(pd->col_status, pd->row_status, pd->col_count, pd->row_count, x.p, pi.p, s,
                                slack.p, dj.p, xr.p, pir.p, slr.p, djr.p, ticks);
    dual_feasible = red->solution ? red->solution->dual_feasible : 1;
  } else if (got) {
    // The reduced problem is the dual: row columns carry the duals, the
    // duals of its rows the primal values.
    for (int32_t i = 0; i < pd->row_count; ++i) {
      const int32_t c = pd->row_status[i];
      pi.p[i] = c >= 0 ? s * xr.p[c] : 0.0;
      slack.p[i] = c >= 0 ? djr.p[c] : 0.0;
    }
    const double sigma = red->data->objsense < 0 ? -1.0 : 1.0;
    BoundColumns bc{red->data, kept_rows(pd)};
    for (int32_t j = 0; j < pd->col_count; ++j) {
      const int32_t r = pd->col_status[j];
      if (r < 0) continue;
      x.p[j] = pir.p[r];
      int32_t lo, up;
      bc.take(r, sigma, &lo, &up);
      double v = slr.p[r];
      for (int32_t b : {lo, up})
        if (b >= 0) v += red->data->matval[red->data->matbeg[b]] > 0 ? xr.p[b] : -xr.p[b];
      dj.p[j] = s * v;
    }
    dual_feasible = red->solution ? red->solution->primal_feasible : 1;
  }
  int st = postsolve_undo_records(env, lp, rstat, cstat, x.p, slack.p, pi.p, dj.p, solution_mode, fill,
                                  dual_feasible);
  if (st) return st;
  if (solution_mode) {
    store_solution(env, lp, x.p, slack.p, pi.p, dj.p);
    return 0;
  }
  const LpData *d = lp->data;
  finish_range_columns(0, d, rstat, cstat, x.p, slack.p, pd->col_status, pd->col_count, ticks);
  const int32_t marks = mark_superbasic(env, lp, cstat, rstat, x.p, slack.p);
  // The start takes the caller's sign convention of duals and reduced costs;
  // it applies the 'G' row convention of its row values itself.
  const bool all = kParamMemoryemphasis.get(env) != 0 && red && red->solstat == 1;
  if (all) {
    for (int32_t i = 0; i < d->nrows; ++i) pi.p[i] *= s;
    for (int32_t j = 0; j < d->ncols_total; ++j) dj.p[j] *= s;
  }
  const bool values = all || marks > 0;
  st = lp_copy_start_arrays(env, lp, cstat, rstat, values ? x.p : nullptr, values ? slack.p : nullptr,
                            all ? dj.p : nullptr, all ? pi.p : nullptr, 1);
  if (st) err_report_env(env, ZRVERR_START_NOT_LOADED);
  return st;
}

int unpresolve_solution(Environment *env, Problem *lp, int32_t mode) {
  if (!lp || !lp->presolve) return 0;
  if (mode == 2) return presolve_modules_unpresolve(env, lp);
  if (mode == 3) return socp_uncrush(env, lp);
  PresolveData *pd = lp->presolve;
  // The LP's records over a private copy's columns have no way back onto
  // the problem's (only a MIP is presolved on a copy).
  if (pd->copy_loaded) return ZRVERR_UNSUPPORTED;
  Problem *red = pd->reduced;
  const Sizes z = sizes_of(lp);
  Buf<int32_t> cstat, rstat;
  if (mode == 0 || mode == -1 || mode == 1) {
    if (!cstat.alloc(z.nw) || !rstat.alloc(z.mw)) {
      err_report_env(env, ZRVERR_NO_BASIS_MEMORY);
      return ZRVERR_NO_MEMORY;
    }
  }
  if (mode == 0 || mode == -1) {
    Buf<int32_t> rc, rr;
    if (red && (!rc.alloc(z.nr) || !rr.alloc(z.mr))) {
      err_report_env(env, ZRVERR_NO_BASIS_MEMORY);
      return ZRVERR_NO_MEMORY;
    }
    if (red) {
      int st = lp_flush_pending(env, red);
      if (!st && !lp_has_basis(red)) st = ZRVERR_NO_BASIS;
      if (st) {
        err_report_env(env, ZRVERR_NO_REDUCED_BASIS);
        return -st;
      }
      std::memcpy(rc.p, red->start->cstat, sizeof(int32_t) * static_cast<size_t>(red->data->ncols));
      std::memcpy(rr.p, red->start->rstat, sizeof(int32_t) * static_cast<size_t>(z.mr));
      for (int32_t j = red->data->ncols; j < z.nr; ++j) rc.p[j] = -1;
    }
    map_basis(lp, z, rc.p, rr.p, cstat.p, rstat.p);
  } else if (mode == 1) {
    cstat.fill(z.nw, -1);
    rstat.fill(z.mw, -1);
  }
  if (lp_has_qobj(lp) && pd->method == 4) return qp_unpresolve(env, lp);
  return unpresolve_lp(env, lp, mode, rstat.p, cstat.p);
}
