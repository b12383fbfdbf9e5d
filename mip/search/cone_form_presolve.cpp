// The MIP presolve of a cone form (see cone_form_presolve.h).
#include "mip/search/cone_form_presolve.h"

#include <cmath>
#include <new>
#include <vector>

#include "mip/presolve/mip_presolve.h"
#include "model/edit.h"
#include "model/problem.h"
#include "model/qcdata.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "qp/qcstore.h"
#include "runtime/errors.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

// Whether column j appears in a quadratic constraint of the form.
std::vector<char> cone_columns(const Problem *form) {
  std::vector<char> in(size_t(form->data->ncols), 0);
  const QuadConstrData *qd = lp_qc_data(form);
  for (int32_t i = 0; qd && i < qd->count; ++i) {
    const QuadConstr *c = qd->constraints[i];
    for (int32_t k = 0; k < c->lin_count; ++k) in[size_t(c->lin_ind[k])] = 1;
    for (int64_t k = 0; k < c->quad_count; ++k) in[size_t(c->quad_row[k])] = in[size_t(c->quad_col[k])] = 1;
  }
  return in;
}

// The reduced column of every cone column, or false when one of them is not
// a column of the reduced problem as it was: the way back must give each the
// reduced column's value unchanged (no shift, scale or substitution), which
// is tried on a point with distinct values.
bool cone_columns_kept(Environment *env, Problem *linear, const std::vector<char> &in, std::vector<int32_t> *map) {
  int32_t *crush = nullptr;
  if (crush_get_maps(linear, &crush, nullptr, lp_ticks(env)) || !crush) return false;
  const Problem *red = presolve_reduced(linear);
  const int32_t n = linear->data->ncols, nr = red->data->ncols;
  map->assign(size_t(n), -1);
  for (int32_t j = 0; j < n; ++j) {
    if (!in[size_t(j)]) continue;
    if (crush[j] < 0 || crush[j] >= nr) return false;
    (*map)[size_t(j)] = crush[j];
  }
  std::vector<double> rx(static_cast<size_t>(nr)), x(static_cast<size_t>(n));
  for (int32_t r = 0; r < nr; ++r) rx[size_t(r)] = 0.375 + 0.0625 * (r % 97) + 1e-3 * r;
  if (uncrush_x(env, linear, x.data(), rx.data(), n)) return false;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t r = (*map)[size_t(j)];
    if (r >= 0 && std::fabs(x[size_t(j)] - rx[size_t(r)]) > 1e-12 * (1.0 + std::fabs(rx[size_t(r)]))) return false;
  }
  return true;
}

// The form's quadratic constraints onto the reduced columns of copy.
int map_cones(Environment *env, const Problem *form, const std::vector<int32_t> &map, Problem *copy) {
  const QuadConstrData *qd = lp_qc_data(form);
  std::vector<int32_t> li, qr, qc;
  for (int32_t i = 0; qd && i < qd->count; ++i) {
    const QuadConstr *c = qd->constraints[i];
    li.resize(size_t(c->lin_count));
    qr.resize(size_t(c->quad_count));
    qc.resize(size_t(c->quad_count));
    for (int32_t k = 0; k < c->lin_count; ++k) li[size_t(k)] = map[size_t(c->lin_ind[k])];
    for (int64_t k = 0; k < c->quad_count; ++k) {
      qr[size_t(k)] = map[size_t(c->quad_row[k])];
      qc[size_t(k)] = map[size_t(c->quad_col[k])];
    }
    if (int st = qc_add(env, copy, c->lin_count, c->quad_count, c->sense, li.data(), c->rhs, c->lin_val, qr.data(),
                        qc.data(), c->quad_val, nullptr))
      return st;
  }
  return lp_flush_pending(env, copy);
}

int presolve(Environment *env, Problem *form, ConeFormPresolve *out, bool *infeasible) {
  if (kParamPreind.get(env) == 0 || !lp_is_mip(form)) return 0;
  const std::vector<char> in = cone_columns(form);
  std::vector<int32_t> protect;
  for (int32_t j = 0; j < form->data->ncols; ++j)
    if (in[size_t(j)]) protect.push_back(j);
  int st = 0;
  out->form_cols = form->data->ncols;
  out->linear = lp_clone(env, form, &st);
  if (!out->linear) return st ? st : ZRVERR_NO_MEMORY;
  Problem *linear = out->linear;
  linear->copy_kind &= ~LP_COPY_CONE_FORM;
  if (const QuadConstrData *qd = lp_qc_data(linear); qd && qd->count > 0)
    if ((st = qc_delete_range(env, linear, 0, qd->count - 1, 0))) return st;
  if ((st = presolve_copy_protected(env, linear, int32_t(protect.size()), protect.data()))) return st;
  if ((st = lp_flush_pending(env, linear))) return st;
  {
    ParamRunScope primal(env);
    primal.set(kParamReduce, kParamReduce.get(env) & 1);
    primal.set(kParamPrelinear, 0);
    st = mip_presolve(env, linear, 0);
  }
  // With the primal reductions only, a proof is one of infeasibility; any
  // other stop of presolve leaves the form to be searched as it is.
  if (st == ZRVERR_PRESOLVE_INFEASIBLE) {
    *infeasible = true;
    return 0;
  }
  if (st == ZRVERR_NO_MEMORY) return st;
  Problem *red = st ? nullptr : presolve_reduced(linear);
  std::vector<int32_t> map;
  if (!red || red->data->ncols <= 0 || !cone_columns_kept(env, linear, in, &map)) return 0;
  Problem *copy = lp_clone(env, red, &st);
  if (!copy) return st ? st : ZRVERR_NO_MEMORY;
  copy->origin = nullptr;
  lp_free_protected(copy);
  // Presolve may leave an integer column a bound a little off its integer;
  // the search would round it with a warning about the user's bounds.
  {
    LpData *d = copy->data;
    std::vector<double> lb(d->lb, d->lb + d->ncols), ub(d->ub, d->ub + d->ncols);
    for (int32_t j = 0; d->ctype && j < d->ncols; ++j)
      if (d->ctype[j] == 'B' || d->ctype[j] == 'I') {
        if (lb[size_t(j)] > -1e20) lb[size_t(j)] = std::ceil(lb[size_t(j)] - 1e-6);
        if (ub[size_t(j)] < 1e20) ub[size_t(j)] = std::floor(ub[size_t(j)] + 1e-6);
      }
    lp_set_bounds_dense(copy, d->ncols, lb.data(), ub.data(), lp_ticks(env));
  }
  if ((st = map_cones(env, form, map, copy))) {
    lp_free(env, &copy);
    return st;
  }
  copy->copy_kind |= LP_COPY_CONE_FORM;
  out->reduced = copy;
  return 0;
}

}  // namespace

int cone_form_presolve(Environment *env, Problem *form, ConeFormPresolve *out, bool *infeasible) {
  *infeasible = false;
  try {
    int st = presolve(env, form, out, infeasible);
    // Nothing to search but the form: the copy and its record go.
    if (!st && !out->reduced) cone_form_presolve_free(env, out);
    return st;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

int cone_form_uncrush(Environment *env, ConeFormPresolve *pre, const double *reduced_x, double *form_x) {
  return uncrush_x(env, pre->linear, form_x, reduced_x, pre->form_cols);
}

void cone_form_presolve_free(Environment *env, ConeFormPresolve *pre) {
  if (pre->reduced) lp_free(env, &pre->reduced);
  if (pre->linear) lp_free(env, &pre->linear);
}
