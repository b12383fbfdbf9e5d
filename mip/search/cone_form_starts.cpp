// The MIP starts of a MIQCP carried to its cone form (see cone_form_starts.h).
#include "mip/search/cone_form_starts.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "mip/data/mip_starts.h"
#include "mip/search/cone_form_repair.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/params.h"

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

int carry(Environment *env, Problem *lp, ConeFormCompletion *completion, Problem *search) {
  const MipStartSet *set = mipstart_set_of(lp);
  const int32_t count = mipstart_count_of(set);
  if (kParamAdvind.get(env) == 0 || count <= 0 || !completion) return 0;
  const int32_t n = lp->data->ncols, ns = search->data->ncols;
  const char *ctype = lp->data->ctype;
  std::vector<int32_t> ind(static_cast<size_t>(ns));
  for (int32_t j = 0; j < ns; ++j) ind[static_cast<size_t>(j)] = j;
  for (int32_t i = 0; i < count; ++i) {
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    if (!integers_given(set, i, ctype, n, &x)) continue;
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

int cone_form_carry_starts(Environment *env, Problem *lp, ConeFormCompletion *completion, Problem *search) {
  try {
    return carry(env, lp, completion, search);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}
