// Indicator constraint queries: names, slacks, infeasibilities, deletion.
#include "mip/ext/ind_queries.h"

#include <cmath>
#include <vector>

#include "mip/ext/indicators.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "modeling/gc_owner.h"
#include "runtime/nameset.h"
#include "solution/soln.h"

namespace {
// One constraint read into work arrays sized by the column count.
struct Constraint {
  // A column of -1 means there is no indicator column. Only the first nz places of ind and val
  // belong to the constraint; the vectors themselves stay at full column length.
  int32_t column = -1, complemented = 0, type = 1, nz = 0;
  double rhs = 0.0;
  char sense = 'L';
  std::vector<int32_t> ind;
  std::vector<double> val;
};

int read(Environment *env, Problem *lp, int32_t i, Constraint *c) {
  const int32_t n = lp_num_cols(lp);
  // At least one place is kept so that data() can be passed even for a problem without columns.
  // Callers reuse one Constraint over a loop, so the later resizes cost nothing.
  c->ind.resize(static_cast<size_t>(n > 0 ? n : 1));
  c->val.resize(c->ind.size());
  int32_t surplus = 0;
  return gc_get_indicator(env, lp, &c->column, &c->complemented, &c->nz, &c->rhs, &c->sense, c->ind.data(),
                          c->val.data(), static_cast<int32_t>(c->ind.size()), &surplus, &c->type, i);
}

double activity(const Constraint &c, const double *x) {
  double a = 0.0;
  for (int32_t k = 0; k < c.nz; ++k) a += c.val[k] * x[c.ind[k]];
  return a;
}

// At its active value: 1, or 0 when complemented, within the integrality
// tolerance; a constraint without an indicator column reads 0.
bool active(const Constraint &c, const double *x, double epint) {
  // Any value away from the inactive end counts as active: with epint 1e-5, x = 0.3 is active
  // whether or not the constraint is complemented.
  const double v = c.column >= 0 ? x[c.column] : 0.0;
  return c.complemented ? v <= 1.0 - epint : v >= epint;
}
bool inactive_value(const Constraint &c, const double *x, double epint) {
  // The comparisons include the boundary, as those in active do, so a value of exactly epint (1 -
  // epint when complemented) satisfies both tests.
  const double v = c.column >= 0 ? x[c.column] : 0.0;
  return c.complemented ? v >= 1.0 - epint : v <= epint;
}

// Gives the point to measure at: a copy of the caller's x, or the problem's solution when x is
// null. The result points into own, which must outlive its use and not be resized meanwhile.
int point(Environment *env, Problem *lp, const double *x, std::vector<double> *own, const double **out) {
  const int32_t n = lp_num_cols(lp);
  own->resize(static_cast<size_t>(n > 0 ? n : 1));
  if (x) {
    for (int32_t j = 0; j < n; ++j) (*own)[j] = x[j];
  } else if (n > 0) {
    const int st = soln_get_x(env, lp, own->data(), 0, n - 1);
    if (st) return st;
  }
  *out = own->data();
  return 0;
}

int slacks(Environment *env, Problem *lp, const double *x, double *slack, int32_t begin, int32_t end) {
  if (!slack) return ZRVERR_NULL_POINTER;
  // Pending changes are flushed before the count is read, so the range is checked against the
  // constraints that are then read.
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!util_check_begin_end(env, "ZRVgetindconstrslack", begin, end, 0, gcind_count(lp))) return ZRVERR_INDEX_RANGE;
  std::vector<double> own;
  const double *p = nullptr;
  if ((st = point(env, lp, x, &own, &p))) return st;
  const double epint = kParamEpint.get(env);
  Constraint c;
  for (int32_t i = begin; i <= end; ++i) {
    if ((st = read(env, lp, i, &c))) return st;
    // The slack is rhs minus activity whatever the sense, so a satisfied 'G' row has a slack of
    // zero or less: rhs 5 with activity 7 gives -2. A constraint that is not active reports
    // GC_INFINITY.
    slack[i - begin] = active(c, p, epint) ? c.rhs - activity(c, p) : GC_INFINITY;
  }
  return 0;
}
}  // namespace

int ind_get_index(Environment *env, Problem *lp, const char *name, int32_t *index) {
  if (!name || !index) return ZRVERR_NULL_POINTER;
  const GcOwner *o = gc_owner_of(lp);
  // When the owner has a store, its lookup alone answers; the separate name set is searched only
  // without one. There, a missing set and an unknown name give the same error, and index is left
  // untouched.
  if (o && o->store) return gc_find_by_name(env, lp, GC_KIND_INDICATOR, name, index);
  const NameSet *names = gcind_names(lp);
  const int32_t i = names ? nameset_find(names, name) : -1;
  if (i < 0) return ZRVERR_NAME_NOT_FOUND;
  *index = i;
  return 0;
}

int ind_get_name_copy(Environment *, Problem *lp, char *buf, int64_t bufsize, int64_t *surplus, int32_t i) {
  if (surplus) *surplus = 0;
  // The range is tested before the names, so a bad index is reported as such even when the
  // constraints have no names.
  if (i < 0 || i >= gcind_count(lp)) return ZRVERR_INDEX_RANGE;
  const NameSet *names = gcind_names(lp);
  if (!lp_is_valid(lp) || !names) return ZRVERR_NO_NAMES;
  return nameset_copy_name(names, buf, bufsize, surplus, i);
}

int ind_get_names(Environment *env, Problem *lp, char **names, char *store, int64_t storesize, int64_t *surplus,
                  int32_t begin, int32_t end) {
  if (surplus) *surplus = 0;
  const NameSet *set = gcind_names(lp);
  if (!set) return ZRVERR_NO_NAMES;
  if (!util_check_begin_end(env, "ZRVPgetindconstrnames", begin, end, 0, gcind_count(lp))) return ZRVERR_INDEX_RANGE;
  return nameset_get_range(set, names, store, storesize, surplus, begin, end);
}

int ind_get_slack(Environment *env, Problem *lp, const double *x, double *slack, int32_t begin, int32_t end) {
  return slacks(env, lp, x, slack, begin, end);
}

int ind_slack_from_x(Environment *env, Problem *lp, const double *x, double *slack) {
  const int32_t n = gcind_count(lp);
  if (!slack) return ZRVERR_NULL_POINTER;
  // With no constraints there is no valid range to pass on, so the call succeeds without writing;
  // a null slack is refused even then.
  return n > 0 ? slacks(env, lp, x, slack, 0, n - 1) : 0;
}

int ind_get_infeas(Environment *env, Problem *lp, const double *x, double *infeas, int32_t begin, int32_t end) {
  if (!infeas) return ZRVERR_NULL_POINTER;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!util_check_begin_end(env, "ZRVgetindconstrinfeas", begin, end, 0, gcind_count(lp))) return ZRVERR_INDEX_RANGE;
  std::vector<double> own;
  const double *p = nullptr;
  if ((st = point(env, lp, x, &own, &p))) return st;
  const double epint = kParamEpint.get(env), t = kParamIndicatorComplementMargin.get(env);
  Constraint c;
  for (int32_t i = begin; i <= end; ++i) {
    if ((st = read(env, lp, i, &c))) return st;
    const double w = c.rhs - activity(c, p);
    auto constraint_test = [&]() {
      // The comparisons are exact, with no tolerance. A violation keeps its sign, activity minus
      // rhs: an 'L' row with rhs 5 and activity 7 gives 2, a 'G' row with activity 3 gives -2.
      const bool holds = c.sense == 'L' ? w >= 0 : c.sense == 'G' ? w <= 0 : w == 0;
      return holds ? 0.0 : -w;
    };
    auto complement_test = [&]() {
      // The complement of 'L' asks for an activity of at least rhs + t. With rhs 5, t 1 and
      // activity 5.25, w is -0.25 and the result is -0.75, negative because the activity is too
      // low.
      if (c.sense == 'L') return w <= -t ? 0.0 : -(w + t);
      if (c.sense == 'G') return w >= t ? 0.0 : t - w;
      return std::fabs(w) > t ? 0.0 : std::fmin(-(w + t), t - w);
    };
    double v = 0.0;
    // Type 1 tests the condition while active, type 2 tests the complement at the inactive value,
    // and type 3 does one or the other. Any other type reports 0.
    if (c.type == 1) v = active(c, p, epint) ? constraint_test() : 0.0;
    else if (c.type == 2) v = inactive_value(c, p, epint) ? complement_test() : 0.0;
    else if (c.type == 3) v = active(c, p, epint) ? constraint_test() : complement_test();
    infeas[i - begin] = v;
  }
  return 0;
}

int ind_delete_range(Environment *env, Problem *lp, int32_t begin, int32_t end) {
  int st = lp_flush_pending(env, lp);
  if (!st) {
    // Both ends are inclusive, so an empty range cannot be expressed and begin > end is an error.
    // This test alone decides; the result of util_check_begin_end is not used.
    if (begin < 0 || begin > end || end >= gcind_count(lp)) {
      util_check_begin_end(env, "ZRVdelindconstrs", begin, end, 0, gcind_count(lp));
      st = ZRVERR_INDEX_RANGE;
    } else {
      st = gc_delete_range(env, lp, GC_KIND_INDICATOR, begin, end);
      // Runs whatever gc_delete_range returned, so a failed deletion invalidates too; st still
      // carries its error to the caller.
      lp_invalidate_for_change(env, lp, 23);
    }
  }
  // Reached on every path, including a failed flush or a rejected range.
  lp_update_type(lp);
  return st;
}
