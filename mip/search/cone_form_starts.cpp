// The MIP starts of a MIQCP carried to its cone form (see cone_form_starts.h).
#include "mip/search/cone_form_starts.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "mip/data/mip_starts.h"
#include "mip/search/cone_form_repair.h"
#include "mip/search/mip_optimize.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/ticks.h"
#include "solution/soln.h"

namespace {

bool is_int(const char *ctype, int32_t j) { return ctype && (ctype[j] == 'B' || ctype[j] == 'I'); }

// The statuses by which the barrier solve reports a limit of the run.
bool is_limit(int st) {
  return st == ZRV_MIP_TIME_LIMIT_NO_SOLUTION || st == ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION ||
         st == ZRV_MIP_ABORTED_NO_SOLUTION;
}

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

// The level a start is processed at: the first start's automatic level is
// the repair level, any other's the check.
int32_t effective_level(const MipStartSet *set, int32_t i) {
  const int32_t level = set->effort_levels ? set->effort_levels[i] : MIPSTART_LEVEL_UNSET;
  if (level == MIPSTART_LEVEL_UNSET || level == MIPSTART_LEVEL_AUTO)
    return i == 0 ? MIPSTART_LEVEL_REPAIR : MIPSTART_LEVEL_CHECKFEAS;
  return level;
}

struct OwnedCopy {
  Environment *env;
  Problem *p = nullptr;
  ~OwnedCopy() {
    if (p) lp_free(env, &p);
  }
};

// A start that leaves integers out, completed as a sub-MIP completes one:
// the model itself searched with the integers the start gives fixed, within
// the sub-MIP node limit, no start and no display. *found with x (the
// model's columns) its incumbent. A limit of the run ends the search where
// it is; 0 or an error status.
int complete_partial(Environment *env, Problem *lp, const MipStartSet *set, int32_t i, const Stopwatch *total,
                     std::vector<double> *x, bool *found) {
  *found = false;
  const int32_t n = lp->data->ncols;
  const char *ctype = lp->data->ctype;
  int st = 0;
  OwnedCopy copy{env};
  copy.p = lp_clone(env, lp, &st);
  if (!copy.p) return st ? st : ZRVERR_NO_MEMORY;
  std::vector<int32_t> idx;
  std::vector<char> kinds;
  std::vector<double> vals;
  for (int32_t k = 0; k < set->start_nz[i]; ++k) {
    const int32_t j = set->start_indices[i][k];
    const double v = set->start_values[i][k];
    if (j < 0 || j >= n || !std::isfinite(v) || !is_int(ctype, j)) continue;
    for (char kind : {'L', 'U'}) idx.push_back(j), kinds.push_back(kind), vals.push_back(std::nearbyint(v));
  }
  if (!idx.empty() && (st = chg_bds(env, copy.p, int64_t(idx.size()), idx.data(), kinds.data(), vals.data())))
    return st;
  {
    ParamRunScope sub(env);
    const int64_t nodes = std::min(kParamNodelim.get(env), kParamSubmipnodelim.get(env));
    if ((st = sub.set(kParamNodelim, nodes)) || (st = sub.set(kParamAdvind, 0)) ||
        (st = sub.set(kParamMipdisplay, 0)))
      return st;
    Stopwatch spent{};
    if (total) spent = *total;
    st = mip_optimize_entry(env, copy.p, total ? &spent : nullptr, nullptr);
  }
  if (st == ZRVERR_NO_MEMORY) return st;
  if (st || !mipdata_has_incumbent(copy.p) || !mipdata_incumbent_has_values(copy.p)) return 0;
  x->assign(size_t(n), 0.0);
  if (soln_get_x(env, copy.p, x->data(), 0, n - 1)) return 0;
  *found = true;
  return 0;
}

int carry(Environment *env, Problem *lp, ConeFormCompletion *completion, Problem *search, const Stopwatch *total) {
  const MipStartSet *set = mipstart_set_of(lp);
  const int32_t count = mipstart_count_of(set);
  if (kParamAdvind.get(env) == 0 || count <= 0 || !completion) return 0;
  const int32_t n = lp->data->ncols, ns = search->data->ncols;
  const char *ctype = lp->data->ctype;
  std::vector<int32_t> ind(static_cast<size_t>(ns));
  for (int32_t j = 0; j < ns; ++j) ind[static_cast<size_t>(j)] = j;
  for (int32_t i = 0; i < count; ++i) {
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    if (!integers_given(set, i, ctype, n, &x)) {
      const int32_t level = effective_level(set, i);
      if (level != MIPSTART_LEVEL_SUBMIP && level != MIPSTART_LEVEL_REPAIR) continue;
      bool found = false;
      if (int st = complete_partial(env, lp, set, i, total, &x, &found)) return st;
      if (!found) continue;
    }
    std::vector<double> values;
    bool done = false;
    const int st = cone_form_complete(env, completion, x.data(), &values, &done);
    if (is_limit(st)) return 0;
    if (st) return st;
    if (!done) continue;
    const int64_t begin = 0;
    const int32_t effort = MIPSTART_LEVEL_CHECKFEAS;
    const std::string name = mipstart_get_name_or_default(env, set, i);
    const char *names[1] = {name.c_str()};
    if (int st2 = mipstart_add(env, search, 1, ns, &begin, ind.data(), values.data(), &effort, names)) return st2;
  }
  return 0;
}

}  // namespace

int cone_form_carry_starts(Environment *env, Problem *lp, ConeFormCompletion *completion, Problem *search,
                           const Stopwatch *total) {
  try {
    return carry(env, lp, completion, search, total);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}
