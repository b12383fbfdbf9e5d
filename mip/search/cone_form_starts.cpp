// The MIP starts of a MIQCP carried to its cone form (see cone_form_starts.h).
#include "mip/search/cone_form_starts.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "mip/data/mip_starts.h"
#include "mip/ext/cone_data.h"
#include "mip/search/cone_form_presolve.h"
#include "mip/search/cone_incumbent.h"
#include "mip/search/miqcp_search.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "runtime/errors.h"
#include "runtime/params.h"

namespace {

constexpr double kNoBound = -1e75;

bool is_int(const char *ctype, int32_t j) { return ctype && (ctype[j] == 'B' || ctype[j] == 'I'); }

// The statuses by which the barrier solve reports a limit of the run.
bool is_limit(int st) {
  return st == ZRV_MIP_TIME_LIMIT_NO_SOLUTION || st == ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION ||
         st == ZRV_MIP_ABORTED_NO_SOLUTION;
}

// A conversion stopped by a limit.
bool is_limit_stop(int st) { return st == ZRV_STAT_TIME_LIMIT || st == ZRV_STAT_DETTIME_LIMIT; }

// Start i of set on the model's columns: false when it leaves an integer
// column out (or holds a value that is not a number).
bool integers_given(const MipStartSet *set, int32_t i, const char *ctype, int32_t n, std::vector<double> *x) {
  std::vector<char> given(static_cast<size_t>(n), 0);
  for (int32_t k = 0; k < set->start_nz[i]; ++k) {
    const int32_t j = set->start_indices[i][k];
    const double v = set->start_values[i][k];
    if (j < 0 || j >= n || !std::isfinite(v)) continue;
    (*x)[static_cast<size_t>(j)] = v;
    given[static_cast<size_t>(j)] = 1;
  }
  for (int32_t j = 0; j < n; ++j)
    if (is_int(ctype, j) && !given[static_cast<size_t>(j)]) return false;
  return true;
}

struct OwnedCopy {
  Environment *env;
  Problem *p = nullptr;
  ~OwnedCopy() {
    if (p) lp_free(env, &p);
  }
};

// The disaggregation columns of dis at x (the searched problem's columns).
void lift(const ConeDisaggregation *dis, std::vector<double> *x) {
  if (!dis) return;
  for (size_t k = 0; k + 1 < dis->begin.size(); ++k) {
    const double h = (*x)[static_cast<size_t>(dis->head[k])];
    for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) {
      const double u = (*x)[static_cast<size_t>(dis->member[p])];
      (*x)[static_cast<size_t>(dis->column[p])] = h > 0 ? dis->coef[p] * u * u / h : 0.0;
    }
  }
}

int carry(Environment *env, Problem *lp, Problem *form, int32_t nf, ConeFormPresolve *pre,
          const ConeDisaggregation *dis, Problem *search) {
  const MipStartSet *set = mipstart_set_of(lp);
  const int32_t count = mipstart_count_of(set);
  if (kParamAdvind.get(env) == 0 || count <= 0) return 0;
  const LpData *d = lp->data;
  const int32_t n = d->ncols, ns = search->data->ncols;
  const char *ctype = d->ctype;
  OwnedCopy companion{env};
  int st = 0;
  // The continuous cone form (the conversion made again, without the
  // types), on the same columns as the form.
  if ((st = miqcp_build_cone_form(env, lp, &companion.p))) return is_limit_stop(st) ? 0 : st;
  if (companion.p->data->ncols != nf) return 0;
  const std::vector<double> lb(form->data->lb, form->data->lb + n), ub(form->data->ub, form->data->ub + n);
  std::vector<int32_t> ind(static_cast<size_t>(ns));
  for (int32_t j = 0; j < ns; ++j) ind[static_cast<size_t>(j)] = j;
  for (int32_t i = 0; i < count; ++i) {
    std::vector<double> x(static_cast<size_t>(nf), 0.0);
    if (!integers_given(set, i, ctype, n, &x)) continue;
    if ((st = cone_fix_integers(env, companion.p, ctype, n, x.data(), lb.data(), ub.data(), kParamEpint.get(env))))
      return st;
    std::vector<double> point;
    ConeResolve solved;
    st = cone_qcp_resolve(env, companion.p, kNoBound, point, &solved);
    if (is_limit(st)) return 0;
    if (st) return st;
    if (!solved.accepted || point.size() < static_cast<size_t>(nf)) continue;
    std::vector<double> values(static_cast<size_t>(ns), 0.0);
    if (pre) {
      if ((st = crush_x(env, pre->linear, point.data(), values.data()))) continue;
    } else {
      std::copy(point.begin(), point.begin() + nf, values.begin());
    }
    lift(dis, &values);
    const int64_t begin = 0;
    const int32_t effort = MIPSTART_LEVEL_CHECKFEAS;
    const std::string name = mipstart_get_name_or_default(env, set, i);
    const char *names[1] = {name.c_str()};
    if ((st = mipstart_add(env, search, 1, ns, &begin, ind.data(), values.data(), &effort, names))) return st;
  }
  return 0;
}

}  // namespace

int cone_form_carry_starts(Environment *env, Problem *lp, Problem *form, int32_t form_cols, ConeFormPresolve *pre,
                           const ConeDisaggregation *dis, Problem *search) {
  try {
    return carry(env, lp, form, form_cols, pre, dis, search);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}
