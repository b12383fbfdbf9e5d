// Perturbed-problem files.
#include "sav/otherrw.h"

#include <cmath>
#include <cstring>

#include "model/edit.h"
#include "model/problem.h"
#include "runtime/params.h"
#include "runtime/util.h"
#include "sav/sav.h"

namespace {

constexpr double kFixedGap = 1e-10;  // a column whose bounds are closer is fixed
constexpr double kInf = 1e20;

// Draws r·eps when the bound is finite, else nothing and 0.
double draw_if(Environment *env, bool finite, double eps) { return finite ? rand_next_double(env) * eps : 0.0; }

enum Kind { PRIMAL, DUAL };

// The common frame: random state saved and reset, pending changes applied,
// scaling brought to the parameter, the values to change saved, the write,
// the values and the random state given back.
int perturbed_write(Environment *env, Problem *lp, const char *filename, IoDevice *device, double eps, Kind kind) {
  int64_t saved_state = 0;
  rand_get_state(env, &saved_state);
  rand_reset(env);
  int st = lp_flush_pending(env, lp);
  if (!st && !lp_has_genconstr_or_semicont(lp, env_counter(env))) lp_set_scaling(env, lp, kParamScaind.get(env));
  LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  double *save_a = nullptr, *save_b = nullptr, *y = nullptr;
  if (!st) {
    // Primal: right-hand sides and upper bounds; dual: objective and a row
    // vector of work.
    save_a = static_cast<double *>(mem_alloc(uint64_t(kind == PRIMAL ? m : n) * sizeof(double) + 8));
    save_b = static_cast<double *>(mem_alloc(uint64_t(kind == PRIMAL ? n : m) * sizeof(double) + 8));
    if (!save_a || !save_b) st = ZRVERR_NO_MEMORY;
  }
  if (!st) {
    if (kind == PRIMAL) {
      memcpy(save_a, d->rhs, size_t(m) * sizeof(double));
      memcpy(save_b, d->ub, size_t(n) * sizeof(double));
      sav_perturb_primal(env, lp, eps);
    } else {
      memcpy(save_a, d->obj, size_t(n) * sizeof(double));
      y = save_b;
      sav_perturb_dual(env, lp, eps, y);
    }
    st = device ? sav_write_device(env, lp, filename, device) : sav_write_file(env, lp, filename);
    if (kind == PRIMAL) {
      memcpy(d->rhs, save_a, size_t(m) * sizeof(double));
      memcpy(d->ub, save_b, size_t(n) * sizeof(double));
    } else {
      memcpy(d->obj, save_a, size_t(n) * sizeof(double));
    }
  }
  mem_free(&save_a);
  mem_free(&save_b);
  rand_set_state(env, uint64_t(saved_state));
  return st;
}

int entry(Environment *env, Problem *lp, const char *filename, IoDevice *device, bool want_device, double eps,
          Kind kind) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (want_device && !device) return ZRVERR_NULL_POINTER;
  return perturbed_write(env, lp, filename, device, eps, kind);
}

}  // namespace

void sav_perturb_primal(Environment *env, Problem *lp, double eps) {
  LpData *d = lp->data;
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (std::fabs(d->ub[j] - d->lb[j]) < kFixedGap) continue;
    double v = draw_if(env, d->lb[j] > -kInf, eps);
    if (d->lb[j] > -kInf)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) d->rhs[d->matind[k]] += d->matval[k] * v;
    if (d->ub[j] < kInf) d->ub[j] += v + rand_next_double(env) * eps;
  }
}

void sav_perturb_dual(Environment *env, Problem *lp, double eps, double *y) {
  LpData *d = lp->data;
  const double s = d->objsense;
  for (int32_t j = 0; j < d->ncols; ++j) {
    double v = draw_if(env, d->lb[j] > -kInf, eps);
    double w = draw_if(env, d->ub[j] < kInf, eps);
    d->obj[j] += (v - w) * s;
  }
  for (int32_t i = 0; i < d->nrows; ++i) y[i] = 0;
  // Columns the matrix holds beyond the structural ones (range columns).
  for (int32_t j = d->ncols; j < d->ncols_total; ++j) {
    double dv = draw_if(env, d->lb[j] > -kInf, eps);
    double ev = draw_if(env, d->ub[j] < kInf, eps);
    if (d->matcnt[j] > 0) {
      int64_t k = d->matbeg[j];
      y[d->matind[k]] = d->matval[k] * s * (dv - ev);
    }
  }
  // Slack columns; a later one of the same row replaces an earlier one.
  for (int32_t k = 0; k < d->ncols_slack - d->ncols_total; ++k) {
    double r = rand_next_double(env);
    y[d->ineq_rows[k]] = r * eps * s * d->ineq_coef[k];
  }
  for (int32_t j = 0; j < d->ncols; ++j) {
    double sum = 0;
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) sum += y[d->matind[k]] * d->matval[k];
    d->obj[j] -= sum;
  }
}

int sav_write_primal_perturbed(Environment *env, Problem *lp, const char *filename, double eps) {
  return perturbed_write(env, lp, filename, nullptr, eps, PRIMAL);
}
int sav_write_dual_perturbed(Environment *env, Problem *lp, const char *filename, double eps) {
  return perturbed_write(env, lp, filename, nullptr, eps, DUAL);
}
int sav_write_primal_perturbed_dev(Environment *env, Problem *lp, const char *filename, IoDevice *device,
                                   double eps) {
  return perturbed_write(env, lp, filename, device, eps, PRIMAL);
}
int sav_write_dual_perturbed_dev(Environment *env, Problem *lp, const char *filename, IoDevice *device, double eps) {
  return perturbed_write(env, lp, filename, device, eps, DUAL);
}

// Entries of the exported writers: a problem to write (1009), and for the
// device forms a device (1004).
int sav_pperwrite(Environment *env, Problem *lp, const char *filename, double eps) {
  return entry(env, lp, filename, nullptr, false, eps, PRIMAL);
}
int sav_dperwrite(Environment *env, Problem *lp, const char *filename, double eps) {
  return entry(env, lp, filename, nullptr, false, eps, DUAL);
}
int sav_pperwrite_dev(Environment *env, Problem *lp, const char *file_name, IoDevice *device, double eps) {
  return entry(env, lp, file_name, device, true, eps, PRIMAL);
}
int sav_dperwrite_dev(Environment *env, Problem *lp, const char *file_name, IoDevice *device, double eps) {
  return entry(env, lp, file_name, device, true, eps, DUAL);
}
