// Queries of the special ordered sets: count, members, names, the index of a
// name and the infeasibility of a point with respect to each set.
#include <cmath>
#include <cstring>

#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "runtime/checks.h"
#include "runtime/nameset.h"

namespace {
const SosStore *store_of(const Problem *lp) { return lp_is_valid(lp) ? lp->data->sos : nullptr; }
int32_t set_count(const Problem *lp) {
  const SosStore *s = store_of(lp);
  return s ? s->count : 0;
}
}  // namespace

int32_t mipdata_sos_count(Environment *, Problem *lp) { return set_count(lp); }

int32_t mipdata_sos_count_checked(Environment *env, Problem *lp) {
  Problem *use = lp;
  int st = env_check_lp_query(env, lp, &use);
  if (st && st != 1804) return 0;
  if (lp_flush_pending(env, use)) return 0;
  return set_count(use);
}

int mipdata_has_sos_names(const Problem *lp) {
  const SosStore *s = store_of(lp);
  return s && s->names ? 1 : 0;
}

int64_t mipdata_sos_name_maxlen(const Problem *lp, int32_t begin, int32_t end) {
  const SosStore *s = store_of(lp);
  return s && s->names ? nameset_max_length(s->names, begin, end) : 0;
}

int mipdata_get_sos(Environment *env, Problem *lp, int64_t *nmembers, char *types, int64_t *begins,
                    int32_t *members, double *weights, int64_t space, int64_t *surplus, int32_t begin,
                    int32_t end) {
  if (nmembers) *nmembers = 0;
  if (surplus) *surplus = 0;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  Problem *use = lp;
  // A failed resolve is the caller's error, never an empty success: callers
  // inside the library reach this body without the exported checks.
  st = env_check_lp_query(env, lp, &use);
  if (st && st != 1804) return st;
  if ((st = lp_flush_pending(env, use))) return st;
  const SosStore *s = store_of(use);
  if (!s || s->count == 0) return 0;
  if (begin < 0 || end >= s->count) return ZRVERR_INDEX_RANGE;
  if (end < begin) return 0;
  const int64_t n = s->begins[end + 1] - s->begins[begin];
  const int64_t left = space - n;
  if (surplus) *surplus = left;
  if (left < 0 || space <= 0) {
    // Only the set types are given back; the begins of the range are 0.
    for (int32_t k = begin; k <= end; ++k) {
      if (begins) begins[k - begin] = 0;
      if (types) types[k - begin] = s->types[k];
    }
    return left < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
  }
  if (!nmembers || !types || !begins || !members || !weights) return ZRVERR_NULL_POINTER;
  *nmembers = n;
  int64_t w = 0;
  for (int32_t k = begin; k <= end; ++k) {
    begins[k - begin] = w;
    for (int64_t q = s->begins[k]; q < s->begins[k + 1]; ++q, ++w) {
      members[w] = s->members[q];
      weights[w] = s->weights[q];
    }
    types[k - begin] = s->types[k];
  }
  return 0;
}

namespace {
// Infeasibility of one set at the point x (no tolerance: a value is nonzero
// when it differs from 0).
double set_infeasibility(const SosStore *s, int32_t k, const double *x) {
  const int64_t b = s->begins[k], e = s->begins[k + 1];
  auto ax = [&](int64_t q) { return std::fabs(x[s->members[q]]); };
  if (s->types[k] == '1') {
    double big = 0.0, second = 0.0;
    int nonzero = 0;
    for (int64_t q = b; q < e; ++q) {
      double v = ax(q);
      if (v == 0.0) continue;
      ++nonzero;
      if (v > big) {
        second = big;
        big = v;
      } else if (v > second) {
        second = v;
      }
    }
    return nonzero >= 2 ? second : 0.0;
  }
  // Type 2: at most two nonzero members, and they must be neighbours.
  int nonzero = 0;
  bool adjacent = true;
  int64_t last_nz = -1;
  for (int64_t q = b; q < e; ++q) {
    if (ax(q) == 0.0) continue;
    if (last_nz >= 0 && q != last_nz + 1) adjacent = false;
    last_nz = q;
    ++nonzero;
  }
  if (nonzero <= 2 && adjacent) return 0.0;
  // The two neighbouring pairs with the largest sums (positions of their
  // first members); a later pair replaces only on a strictly larger sum.
  int64_t v = -1, u = -1;
  double vs = 0.0, us = 0.0;
  for (int64_t q = b; q + 1 < e; ++q) {
    double sum = ax(q) + ax(q + 1);
    if (sum == 0.0) continue;
    if (sum > vs) {
      u = v;
      us = vs;
      v = q;
      vs = sum;
    } else if (sum > us) {
      u = q;
      us = sum;
    }
  }
  if (u < 0 || v < 0) return 0.0;
  if (u == v + 1) return u + 1 < e ? ax(u + 1) : 0.0;
  if (v == u + 1) return ax(u);
  double a = ax(u), c = u + 1 < e ? ax(u + 1) : 0.0;
  return a > c ? a : c;
}
}  // namespace

int mipdata_get_sosinfeas(Environment *env, Problem *lp, const double *x, double *infeas, int32_t begin,
                          int32_t end) {
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!infeas) return ZRVERR_NULL_POINTER;
  Problem *use = lp;
  st = env_check_lp_query(env, lp, &use);
  const int32_t count = (st && st != 1804) ? 0 : set_count(use);
  if (!util_check_begin_end(env, "ZRVgetsosinfeas", begin, end, 0, count)) return ZRVERR_INDEX_RANGE;
  // Without given values the problem's solution would be measured; this
  // build has no MIP solution to read.
  if (!x) return 1217;
  const SosStore *s = store_of(use);
  for (int32_t k = begin; k <= end; ++k) infeas[k - begin] = set_infeasibility(s, k, x);
  return 0;
}

int mipdata_get_sos_names(Environment *env, Problem *lp, char **names, char *store, int64_t storesize,
                          int64_t *surplus, int32_t begin, int32_t end) {
  if (surplus) *surplus = 0;
  Problem *use = lp;
  int st = env_check_lp_query(env, lp, &use);
  if (st) return st;
  if ((st = lp_check_mip(use))) return st;
  if ((st = lp_flush_pending(env, use))) return st;
  if (!util_check_begin_end(env, "ZRVgetsosname", begin, end, 0, set_count(use))) return ZRVERR_INDEX_RANGE;
  if (!mipdata_has_sos_names(use)) return ZRVERR_NO_NAMES;
  return nameset_get_range(use->data->sos->names, names, store, storesize, surplus, begin, end);
}

int mipdata_get_sosindex(Environment *env, Problem *lp, const char *name, int32_t *index) {
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  const SosStore *s = store_of(lp);
  if (!s) return 1210;
  int32_t i = nameset_find(s->names, name);
  if (i < 0) return 1210;
  if (index) *index = i;
  return 0;
}
