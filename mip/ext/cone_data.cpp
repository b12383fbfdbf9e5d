// Building, copying and freeing the MIP's cone record.
#include "mip/ext/cone_data.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/problem.h"
#include "model/qcdata.h"
#include "runtime/errors.h"

namespace {

// A column whose only matrix entry lies in a row x_c + a_t/a_c x_t = 0 of
// two entries stands for the other column of that row: (x_c)^2 equals
// (a_t/a_c)^2 (x_t)^2. *to gets t and *ratio_sq the factor, or *to = c.
struct RowCopy {
  std::vector<int64_t> beg;
  std::vector<int32_t> col;
  std::vector<double> val;
};

RowCopy row_copy(const LpData *d) {
  RowCopy r;
  r.beg.assign(size_t(d->nrows) + 1, 0);
  for (int32_t j = 0; j < d->ncols; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) ++r.beg[d->matind[k] + 1];
  for (int32_t i = 0; i < d->nrows; ++i) r.beg[i + 1] += r.beg[i];
  r.col.resize(r.beg[d->nrows]);
  r.val.resize(r.beg[d->nrows]);
  std::vector<int64_t> at(r.beg.begin(), r.beg.end() - 1);
  for (int32_t j = 0; j < d->ncols; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
      const int64_t p = at[d->matind[k]]++;
      r.col[p] = j;
      r.val[p] = d->matval[k];
    }
  return r;
}

void substitute(const LpData *d, const RowCopy &rows, int32_t c, int32_t *to, double *ratio_sq) {
  *to = c;
  *ratio_sq = 1.0;
  if (c < 0 || c >= d->ncols || d->matcnt[c] != 1) return;
  const int64_t k = d->matbeg[c];
  const int32_t r = d->matind[k];
  // Only an equality ties the two: a row x_c <= x_t bounds x_c and no more.
  if (rows.beg[r + 1] - rows.beg[r] != 2 || d->sense[r] != 'E' || !(std::fabs(d->rhs[r]) < 1e-10)) return;
  const double a_c = d->matval[k];
  for (int64_t p = rows.beg[r]; p < rows.beg[r + 1]; ++p) {
    const int32_t t = rows.col[p];
    if (t == c) continue;
    const double a_t = rows.val[p];
    if ((t < c || d->matcnt[t] > 1) && std::fabs(a_t) > 1e-10 && a_c != 0.0) {
      *to = t;
      *ratio_sq = (a_t / a_c) * (a_t / a_c);
    }
  }
}

}  // namespace

int64_t cone_head_term(const QuadConstr *c) {
  if (!c) return -1;
  const double s = c->sense == 'L' ? 1.0 : -1.0;
  for (int64_t t = 0; t < c->quad_count; ++t)
    if (c->quad_val[t] * s == -1.0) return t;
  return -1;
}

int mip_cone_data_build(Environment *env, const Problem *companion, MipConeData **out) {
  (void)env;
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!companion || !companion->data) return ZRVERR_NO_PROBLEM;
  try {
    auto *cd = new MipConeData;
    const LpData *d = companion->data;
    const QuadConstrData *qd = lp_qc_data(companion);
    const int32_t n = qd ? qd->count : 0;
    cd->cone_count = n;
    cd->column_count = d->ncols;
    cd->cone_begin.assign(size_t(n) + 1, 0);
    for (int32_t i = 0; i < n; ++i) {
      const QuadConstr *c = qd->constraints[i];
      cd->cone_begin[i] = cd->member_total;
      const int64_t first = cd->member_total;
      for (int64_t t = 0; t < c->quad_count; ++t) cd->raw_member.push_back(c->quad_row[t]);
      cd->member_total += c->quad_count;
      const int64_t h = cone_head_term(c);
      if (h > 0) std::swap(cd->raw_member[first], cd->raw_member[first + h]);
    }
    cd->cone_begin[n] = cd->member_total;
    cd->quad_begin = cd->cone_begin;
    if (n > 0) {
      const RowCopy rows = row_copy(d);
      cd->member.resize(cd->member_total);
      cd->coef.resize(cd->member_total);
      for (int32_t i = 0; i < n; ++i)
        for (int64_t k = cd->cone_begin[i]; k < cd->cone_begin[i + 1]; ++k) {
          int32_t to = 0;
          double r2 = 1.0;
          substitute(d, rows, cd->raw_member[k], &to, &r2);
          cd->member[k] = to;
          cd->coef[k] = k == cd->cone_begin[i] ? -r2 : r2;
        }
    }
    // Column index: the cones each column occurs in.
    cd->column_begin.assign(size_t(cd->column_count) + 1, 0);
    for (int32_t j : cd->raw_member)
      if (j >= 0 && j < cd->column_count) ++cd->column_begin[j + 1];
    for (int32_t j = 0; j < cd->column_count; ++j) cd->column_begin[j + 1] += cd->column_begin[j];
    cd->column_cones.resize(cd->column_begin[cd->column_count]);
    std::vector<int64_t> at(cd->column_begin.begin(), cd->column_begin.end() - 1);
    for (int32_t i = 0; i < n; ++i)
      for (int64_t k = cd->cone_begin[i]; k < cd->cone_begin[i + 1]; ++k) {
        const int32_t j = cd->raw_member[k];
        if (j >= 0 && j < cd->column_count) cd->column_cones[at[j]++] = i;
      }
    *out = cd;
    return 0;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

int mip_cone_data_clone(const MipConeData *src, MipConeData **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!src) return 0;
  try {
    *out = new MipConeData(*src);
    return 0;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

void mip_cone_data_free(MipConeData **data) {
  if (!data || !*data) return;
  delete *data;
  *data = nullptr;
}

int32_t mip_cone_data_count(const MipConeData *data) { return data ? data->cone_count : 0; }
int32_t mip_cone_data_member_cuts(const MipConeData *data) { return data ? data->member_cuts : 0; }

void cone_disagg_free(ConeDisaggregation **dis) {
  if (!dis || !*dis) return;
  delete *dis;
  *dis = nullptr;
}

void cone_disagg_lift(const ConeDisaggregation *dis, const double *x, int32_t count, std::vector<double> &out) {
  const int32_t total = dis ? dis->first_new_column + dis->new_column_count : count;
  out.assign(size_t(std::max(total, count)), 0.0);
  std::copy(x, x + count, out.begin());
  if (!dis) return;
  if (count < dis->first_new_column) return;  // a point without the cones' columns
  for (size_t k = 0; k + 1 < dis->begin.size(); ++k) {
    double sum = 0.0;
    for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) sum += dis->coef[p] * x[dis->member[p]] * x[dis->member[p]];
    const double r = std::sqrt(sum);
    const bool positive = r > 1e-10;
    for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) {
      const double v = x[dis->member[p]];
      out[dis->column[p]] = positive ? v * v / r : 0.0;
    }
    out[dis->head[k]] = positive ? r : 0.0;
  }
}

double cone_norm(const MipConeData *d, int32_t i, const double *x) {
  double s = 0.0;
  for (int64_t k = d->cone_begin[i] + 1; k < d->cone_begin[i + 1]; ++k) s += x[d->raw_member[k]] * x[d->raw_member[k]];
  return std::sqrt(s);
}

double cone_max_violation(const MipConeData *data, const double *x) {
  double worst = -1e75;
  if (!data || !x) return worst;
  for (int32_t i = 0; i < data->cone_count; ++i) {
    if (data->cone_begin[i + 1] - data->cone_begin[i] < 1) continue;
    worst = std::max(worst, cone_norm(data, i, x) - x[data->raw_member[data->cone_begin[i]]]);
  }
  return worst;
}


namespace {

void destroy_slot(Environment *, void *content) {
  auto *data = static_cast<MipConeData *>(content);
  mip_cone_data_free(&data);
}
int copy_slot(Environment *, const void *src, int64_t, void **out) {
  MipConeData *copy = nullptr;
  const int st = mip_cone_data_clone(static_cast<const MipConeData *>(src), &copy);
  *out = copy;
  return st;
}
// The run's record owns its cone data; workers share it (it is only read
// during the search) and an independent copy gets its own.
struct InstallConeSlot {
  InstallConeSlot() {
    static const SlotOps ops = {destroy_slot, copy_slot};
    mipdata_slot_install_ops(MIP_SLOT_CONE, &ops);
  }
} install_cone_slot;

}  // namespace

int mip_cone_data_install(Environment *env, MipSolveRecord *solve, const Problem *lp, double violation_tol) {
  if (!solve || !lp) return ZRVERR_NULL_POINTER;
  MipConeData *data = nullptr;
  if (int st = mip_cone_data_build(env, lp, &data)) return st;
  data->violation_tol = violation_tol;
  if (int st = mipdata_set_shared_socp(env, solve, data)) {
    mip_cone_data_free(&data);
    return st;
  }
  return 0;
}

const MipConeData *mip_cone_data_of(const MipSolveRecord *solve) {
  return mipdata_slot_view<const MipConeData>(solve, MIP_SLOT_CONE);
}
