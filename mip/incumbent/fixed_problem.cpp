// The fixed problem at a MIP solution and the fixing rule it shares with the
// heuristics.
#include "mip/incumbent/fixed_problem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/incumbent_exchange.h"
#include "mip/data/mip_data.h"
#include "mip/run/solve_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/data/working_copies.h"
#include "model/api_cores.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "modeling/gc_store.h"
#include "qp/qpqrychg.h"
#include "runtime/param_access.h"

namespace {

// Working arrays of the build, freed on every return.
struct FixSource {
  double *x = nullptr;  // values of the problem's columns
  int32_t n = 0;
  double t = 0;  // integrality tolerance
  int32_t *cstat = nullptr;
  int32_t *rstat = nullptr;
  double *slack = nullptr;
  ~FixSource() {
    mem_free(&x);
    mem_free(&cstat);
    mem_free(&rstat);
    mem_free(&slack);
  }
};

// Lazy constraints the solution binds or violates become rows of the fixed
// problem (equalities always), named as the lazy constraint or "l<k>".
int add_lazy_rows(Environment *env, Problem *lp, Problem *fixed, const double *x) {
  int32_t count = 0;
  int64_t nnz = 0;
  double *rhs = nullptr, *values = nullptr;
  char *sense = nullptr;
  int64_t *starts = nullptr;
  int32_t *cols = nullptr;
  if (lazy_count(lp) <= 0) return 0;
  if (int st = lazy_get_arrays(lp, &count, &nnz, &rhs, &sense, &starts, &cols, &values)) return st;
  const double eprhs = kParamEprhs.get(env);
  char name[256];
  for (int32_t i = 0; i < count; ++i) {
    const double v = extrarows_row_violation(lp->data->lazy_cons, i, x);
    const double d = std::max(std::fabs(rhs[i]), 100.0) * eprhs;
    const char s = sense[i];
    if (!(s == 'E' || (s == 'G' && v < d) || (s == 'L' && -v < d))) continue;
    int64_t surplus = 0;
    const int nst = lazy_get_name(env, lp, name, 255, &surplus, i);
    if (nst == ZRVERR_NO_NAMES) std::snprintf(name, sizeof name, "l%lld", static_cast<long long>(i) + 1);
    else if (nst) name[0] = '\0';
    const char *names[1] = {name};
    const int64_t beg[1] = {0};
    const int64_t len = starts[i + 1] - starts[i];
    if (int st = chg_add_rows(env, fixed, 0, 1, len, &rhs[i], &s, beg, cols + starts[i], values + starts[i], nullptr,
                              names))
      return st;
  }
  return lp_flush_pending(env, fixed);
}

// Indicator constraints at x become rows of the fixed problem, so that its
// LP holds them without a constraint store. A constraint whose indicator is
// at its active value adds its condition; one of type "<-" or "<->" whose
// indicator is off adds the failure of its condition by the feasibility
// tolerance (for 'E' on the side x lies on, above at equality: the rule of
// gcind_rows_for_point, which this layer cannot call); any other adds
// nothing. An indicator column of type 'C' is fixed at its value as well.
// The rows are named as the constraints.
int add_indicator_rows(Environment *env, Problem *lp, Problem *fixed, const double *x) {
  const int32_t count = ind_get_count(env, lp);
  if (count <= 0) return 0;
  const int32_t n = lp->data->ncols;
  const uint64_t room = uint64_t(n > 0 ? n : 1);
  auto *ind = static_cast<int32_t *>(mem_alloc(4 * room));
  auto *val = static_cast<double *>(mem_alloc(8 * room));
  int st = ind && val ? 0 : ZRVERR_NO_MEMORY;
  const double eps = kParamEprhs.get(env);
  const char *ctype = lp->data->ctype;
  for (int32_t i = 0; i < count && !st; ++i) {
    int32_t column = -1, complemented = 0, nz = 0, surplus = 0, type = 1;
    double rhs = 0.0;
    char sense = 'L';
    st = ind_get_indicator(env, lp, &column, &complemented, &nz, &rhs, &sense, ind, val, int32_t(room), &surplus, &type,
                           i);
    if (st) break;
    const double z = column >= 0 ? x[column] : 0.0;
    const bool on = complemented ? z < 0.5 : z > 0.5;
    if (column >= 0 && (!ctype || ctype[column] == 'C')) {
      const char letter = 'B';
      if ((st = chg_bds(env, fixed, 1, &column, &letter, &z))) break;
    }
    char row_sense = sense;
    double row_rhs = rhs;
    if (!on) {
      if (type != 2 && type != 3) continue;
      double activity = 0.0;
      for (int32_t k = 0; k < nz; ++k) activity += val[k] * x[ind[k]];
      const bool above = !(sense == 'G' || (sense == 'E' && activity < rhs));
      row_sense = above ? 'G' : 'L';
      row_rhs = above ? rhs + eps : rhs - eps;
    } else if (type != 1 && type != 3) {
      continue;
    }
    const char *names[1] = {ind_get_name(env, lp, i)};
    const int64_t beg[1] = {0};
    st = chg_add_rows(env, fixed, 0, 1, nz, &row_rhs, &row_sense, beg, ind, val, nullptr, names);
  }
  mem_free(&ind);
  mem_free(&val);
  return st ? st : lp_flush_pending(env, fixed);
}

// The incumbent's values and tolerance: 1217 without an incumbent or a
// solution status, 3023 without values.
int take_incumbent(Environment *env, Problem *lp, IncumbentState *state, FixSource *src) {
  if (!state || !incumbent_exists(state) || lp->solstat == 0) return ZRVERR_NO_SOLUTION;
  if (!incumbent_has_x(state)) return ZRVERR_NO_INCUMBENT_VALUES;
  src->n = incumbent_get_column_count(state);
  src->t = incumbent_get_int_tolerance(state);
  src->x = static_cast<double *>(mem_alloc(8 * (uint64_t(src->n) + 1)));
  if (!src->x) return ZRVERR_NO_MEMORY;
  return incumbent_copy_x(env, state, src->x);
}

// The basis stored with the incumbent, when the fixed problem has the
// problem's shape.
int take_basis(Environment *env, IncumbentState *state, FixSource *src) {
  int32_t cols = 0, rows = 0;
  int st = incumbent_copy_out(env, state, nullptr, nullptr, &cols, nullptr, &rows, nullptr);
  if (st && st != ZRVERR_ARRAY_TOO_SHORT) return st;
  cols = cols < 0 ? -cols : cols;
  rows = rows < 0 ? -rows : rows;
  if (cols == 0) return 0;
  src->cstat = static_cast<int32_t *>(mem_alloc(4 * uint64_t(cols)));
  src->rstat = static_cast<int32_t *>(mem_alloc(4 * (uint64_t(rows) + 1)));
  if (!src->cstat || !src->rstat) return ZRVERR_NO_MEMORY;
  if ((st = incumbent_copy_out(env, state, nullptr, nullptr, &cols, src->cstat, &rows, src->rstat))) return st;
  return 0;
}

// Loads the start (the incumbent's statuses, or the slacks of x) into the
// fixed problem; a refused start ends the build with the negated status.
int load_start(Environment *env, Problem *lp, Problem *fixed, IncumbentState *state, FixSource *src) {
  const bool same = fixed->data->ncols == lp->data->ncols && fixed->data->nrows == lp->data->nrows &&
                    src->n == fixed->data->ncols;
  if (!same) return 0;
  if (state)
    if (int st = take_basis(env, state, src)) return st;
  if (!src->cstat)
    if (int st = mipdata_row_activity(fixed, src->x, &src->slack, lp_ticks(env))) return st;
  const int st = lp_copystart_entry(env, fixed, src->cstat, src->rstat, src->x, src->cstat ? nullptr : src->slack,
                                    nullptr, nullptr);
  return st ? -st : 0;
}

// The build from the checks to the lazy rows; *created once the old fixed
// problem has been replaced.
int build(Environment *env, Problem *lp, IncumbentState *state, const double *given, bool *created) {
  FixSource src;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (given) {
    src.n = lp->data->ncols;
    src.t = kParamEpint.get(env);
    src.x = static_cast<double *>(mem_alloc(8 * (uint64_t(src.n) + 1)));
    if (!src.x) return ZRVERR_NO_MEMORY;
    std::memcpy(src.x, given, 8 * uint64_t(src.n));
  } else if (int st = take_incumbent(env, lp, state, &src)) {
    return st;
  }
  // Values of another shape than the problem's columns belong to another
  // model.
  if (src.n != lp->data->ncols) return ZRVERR_NO_INCUMBENT_VALUES;
  *created = true;
  if (int st = mipdata_create_fixed_problem(env, lp)) return st;
  Problem *fixed = lp->fixed;
  // The sub-problem is continuous before its start is loaded: the change of
  // type drops a start. A quadratic objective stays: the sub-problem is a QP;
  // quadratic constraints stay too: it is a QCP.
  if (lp_has_qc_data(fixed)) {
    if (fixed->probtype != PROBTYPE_QCP || fixed->data->ctype)
      if (int st = qp_change_problem_type(env, fixed, PROBTYPE_QCP)) return st;
  } else if (fixed->qp) {
    if (fixed->probtype != PROBTYPE_QP || fixed->data->ctype)
      if (int st = qp_change_problem_type(env, fixed, PROBTYPE_QP)) return st;
  } else if (fixed->probtype != PROBTYPE_LP || fixed->data->ctype) {
    if (int st = mipdata_change_problem_type(env, fixed, PROBTYPE_LP, nullptr)) return st;
  }
  // Indicator constraints become rows; other general constraints have no
  // form in an LP yet.
  const int64_t indicators = lp_general_constraint_count(lp, GC_KIND_INDICATOR, GC_KIND_INDICATOR);
  if (lp_general_constraint_count(lp, 0, INT32_MAX) > indicators) return ZRVERR_UNSUPPORTED;
  if (int st = load_start(env, lp, fixed, given ? nullptr : state, &src)) return st;
  // The pricing norms of the LP that found the incumbent.
  if (!given)
    if (int st = incumbent_restore_norms(env, state, fixed)) return st;
  const LpData *d = lp->data;
  if (int st = mipdata_fix_columns_at(env, fixed, src.x, d->ctype, d->sos, src.t, nullptr)) return st;
  if (int st = add_lazy_rows(env, lp, fixed, src.x)) return st;
  return add_indicator_rows(env, lp, fixed, src.x);
}

}  // namespace

int mipdata_fix_columns_at(Environment *env, Problem *target, const double *x, const char *ctype,
                           const SosStore *sos, double t, const IndicatorData *indicators) {
  if (indicators) return ZRVERR_UNSUPPORTED;
  if (!lp_is_valid(target) || !x) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, target)) return st;
  const LpData *d = target->data;
  const int32_t n = d->ncols;
  const uint64_t room = uint64_t(n) + 1;
  auto *index = static_cast<int32_t *>(mem_alloc(4 * room));
  auto *letter = static_cast<char *>(mem_alloc(room));
  auto *value = static_cast<double *>(mem_alloc(8 * room));
  auto *mark = static_cast<int32_t *>(mem_calloc(room, 4));
  int st = index && letter && value && mark ? 0 : ZRVERR_NO_MEMORY;
  int32_t k = 0;
  auto fix = [&](int32_t j) {
    mark[j] = 1;
    index[k] = j;
    letter[k] = 'B';
    value[k++] = x[j];
  };
  if (!st && ctype) {
    const bool scaled = lp_is_scaled(target);
    for (int32_t j = 0; j < n; ++j) {
      if (ctype[j] == 'C') continue;
      if (ctype[j] == 'S') {
        const double l = scaled && d->lb[j] > -1e20 ? d->lb[j] / d->colscale[j] : d->lb[j];
        if (std::fabs(x[j]) >= (1 - t) * l) continue;
      }
      fix(j);
    }
  }
  if (!st && sos) {
    for (int64_t p = 0; p < sos->begins[sos->count]; ++p) {
      const int32_t j = sos->members[p];
      if (j >= 0 && j < n && !mark[j] && std::fabs(x[j]) < t) fix(j);
    }
  }
  if (!st && k > 0) st = chg_bds(env, target, k, index, letter, value);
  tick_add(lp_ticks(env), 2 * uint64_t(n) + 1);
  mem_free(&index);
  mem_free(&letter);
  mem_free(&value);
  mem_free(&mark);
  return st;
}

int mipdata_build_fixed_problem(Environment *env, Problem *lp, const double *x) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_milp_or_fixed(lp) && !lp_is_miqp_or_fixed(lp) && !lp_is_miqcp_or_fixed(lp)) return ZRVERR_UNSUPPORTED;
  const bool quadratic = lp_is_miqp_or_fixed(lp) != 0;
  const bool constrained = lp_is_miqcp_or_fixed(lp) != 0;
  MipData *mip = lp->mip;
  if (!mip || !mip->solve) return ZRVERR_NO_SOLUTION;
  // Edits of the problem on the way (flush, unscaling) must not release the
  // record that holds the incumbent.
  MipSolveRecord *solve = mip->solve;
  mip->solve = nullptr;
  const bool had_start = lp_has_start(lp);
  bool created = false;
  const int st = build(env, lp, solve->incumbent, x, &created);
  mip->solve = solve;
  // Refused before anything changed: the problem stays as it was.
  if (st && !created) return st;
  if (st) {
    lp_free_fixed_lp(env, lp);
    if (!had_start) lp_free_start(lp);
    // A fixed problem whose sub-problem is gone is a MILP (MIQP) again.
    if (lp->probtype == PROBTYPE_FIXEDMILP) lp->probtype = PROBTYPE_MILP;
    if (lp->probtype == PROBTYPE_FIXEDMIQP) lp->probtype = PROBTYPE_MIQP;
    if (lp->probtype == PROBTYPE_FIXEDMIQCP) lp->probtype = PROBTYPE_MIQCP;
    return st;
  }
  lp->probtype = constrained ? PROBTYPE_FIXEDMIQCP : quadratic ? PROBTYPE_FIXEDMIQP : PROBTYPE_FIXEDMILP;
  return 0;
}

namespace {

// ZRVchgprobtype to a fixed type reaches the build through the model's hook.
int fixed_problem_for_type(Environment *env, Problem *lp, int type, const double *x) {
  if (type != PROBTYPE_FIXEDMILP && type != PROBTYPE_FIXEDMIQP && type != PROBTYPE_FIXEDMIQCP)
    return ZRVERR_UNSUPPORTED;
  return mipdata_build_fixed_problem(env, lp, x);
}

struct InstallFixedProblem {
  InstallFixedProblem() { mip_fixed_problem_hook = fixed_problem_for_type; }
} install_fixed_problem;

}  // namespace
