// Lifting of a cut against one source row by small sub-MIPs (see
// cut_lifting_submip.h).
//
// The sub-MIP maximises the cut's left side over the source row: its
// columns are the cut's columns followed by the source row's columns the cut
// lacks (objective 0), with the caller's bounds and types, and its one row
// is the source row. With z the best bound of a solve:
//   - unfixed: every point has c x <= z, so b may drop to z;
//   - x_j fixed at 1: the points with x_j = 1 have c x <= z, so c_j may
//     rise by s1 = b - z without cutting one off;
//   - x_j fixed at 0: the points with x_j = 0 have c x <= z = b - s0, so
//     c_j and b may both drop by s0 (with c_j as before its rise, the points
//     with x_j = 1 keep the slack they had).
// A cut of integer columns with integer coefficients takes integer values,
// so its z rounds down. The work happens on a copy of the cut, written back
// only when every solve it needed succeeded.
#include "mip/prop/cut_lifting_submip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lp/optimizer_entries.h"
#include "mip/data/result_queries.h"
#include "mip/prop/row_entries.h"
#include "mip/run/submip_params.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/childenv.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/status_codes.h"

namespace {

constexpr double kZero = 1e-10;
constexpr int32_t kMaxBinaries = 100;
constexpr int64_t kNodeLimit = 1000;
constexpr double kIntegralSlack = 1e-5;
// Bounds at or beyond this magnitude are no bound (the searches report
// +-1e75 for none).
constexpr double kNoBound = 1e20;

// A problem of the child freed on every way out.
struct SubProblem {
  Environment *env;
  Problem *lp = nullptr;
  explicit SubProblem(Environment *e) : env(e) {}
  SubProblem(const SubProblem &) = delete;
  SubProblem &operator=(const SubProblem &) = delete;
  ~SubProblem() {
    if (lp) lp_free(env, &lp);
  }
};

bool is_binary_column(const char *ctype, const double *lb, const double *ub, int32_t j) {
  return ctype[j] == 'B' && lb[j] == 0.0 && ub[j] == 1.0;
}

// The source row's preconditions: 1 to 100 binary columns and coefficients
// of more than one magnitude.
bool source_liftable(const char *ctype, int32_t n, const int32_t *ind, const double *val) {
  int32_t binaries = 0;
  double lo = INFINITY, hi = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (ctype[ind[k]] == 'B') ++binaries;
    lo = std::min(lo, std::fabs(val[k]));
    hi = std::max(hi, std::fabs(val[k]));
  }
  return binaries >= 1 && binaries <= kMaxBinaries && hi - lo > kZero;
}

// Statuses of a search that ran and stopped normally: its best bound holds.
bool bound_holds_after(int status) {
  switch (status) {
    case ZRV_MIP_OPTIMAL:
    case ZRV_MIP_OPTIMAL_TOLERANCE:
    case ZRV_MIP_SOLUTION_LIMIT:
    case ZRV_MIP_NODE_LIMIT:
    case ZRV_MIP_NODE_LIMIT_NO_SOLUTION:
    case ZRV_MIP_TIME_LIMIT:
    case ZRV_MIP_TIME_LIMIT_NO_SOLUTION:
    case ZRV_MIP_MEMORY_LIMIT:
    case ZRV_MIP_MEMORY_LIMIT_NO_SOLUTION:
    case ZRV_MIP_ABORTED:
    case ZRV_MIP_ABORTED_NO_SOLUTION:
    case ZRV_MIP_DETTIME_LIMIT:
    case ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION: return true;
    default: return false;
  }
}

bool is_mip_status(int st) { return st >= ZRV_MIP_OPTIMAL && st <= ZRV_MIP_RELAXATION_UNBOUNDED; }

// The lifting's state: the cut's working copy indexed by sub-MIP column.
struct Lifting {
  Environment *child;
  Problem *sub;
  int32_t ncols;     // sub-MIP columns
  const int32_t *col;  // sub-MIP column -> model column
  const char *ctype;
  double *coef;      // sub-MIP column -> current cut coefficient (0 when absent)
  double b;
  double gain;
  int32_t changes = 0;
  int32_t solves = 0;
  int32_t gap_stops = 0;

  // Integer columns with integer coefficients only: the cut's values are
  // integers.
  bool integral() const {
    for (int32_t s = 0; s < ncols; ++s) {
      if (coef[s] == 0.0) continue;
      if (!row_col_is_integer(ctype[col[s]]) || std::fabs(coef[s] - std::nearbyint(coef[s])) > kZero) return false;
    }
    return true;
  }

  // One solve: *found tells whether *z (the best bound on the cut's left
  // side) can be used.
  int solve(double *z, bool *found) {
    *found = false;
    int st = entry_mip_optimize(child, sub, nullptr);
    if (st && !is_mip_status(st)) return st;
    const int status = st ? st : sub->solstat;
    ++solves;
    if (status == ZRV_MIP_OPTIMAL_TOLERANCE) ++gap_stops;
    if (!bound_holds_after(status)) return 0;
    double bound = mipdata_best_objval_of(sub);
    if (!std::isfinite(bound) || std::fabs(bound) >= kNoBound) return 0;
    if (integral()) bound = std::floor(bound + kIntegralSlack);
    *z = bound;
    *found = true;
    return 0;
  }

  int set_objective(int32_t s, double value) {
    coef[s] = value;
    return chg_obj(child, sub, 1, &s, &value);
  }

  int set_bound(int32_t s, char kind, double value) { return chg_bds(child, sub, 1, &s, &kind, &value); }

  // Right-hand side from the unfixed sub-MIP.
  int lower_rhs() {
    double z = 0;
    bool found = false;
    if (int st = solve(&z, &found)) return st;
    if (found && b - z > gain * std::max(1.0, b)) {
      b = z;
      ++changes;
    }
    return 0;
  }

  // Up and down lifting of sub-MIP column s.
  int lift_column(int32_t s) {
    const double before = coef[s], threshold = gain * std::max(1.0, std::fabs(before));
    double z = 0;
    bool found = false;
    if (int st = set_bound(s, 'L', 1.0)) return st;
    int st = solve(&z, &found);
    if (int restore = set_bound(s, 'L', 0.0); !st) st = restore;
    if (st) return st;
    if (found && b - z > threshold) {
      if ((st = set_objective(s, before + (b - z)))) return st;
      ++changes;
    }
    if ((st = set_bound(s, 'U', 0.0))) return st;
    st = solve(&z, &found);
    if (int restore = set_bound(s, 'U', 1.0); !st) st = restore;
    if (st) return st;
    if (found && b - z > threshold) {
      const double s0 = b - z;
      if ((st = set_objective(s, before - s0))) return st;
      b -= s0;
      ++changes;
    }
    return 0;
  }
};

// Sub-MIP settings on the child: integrality tolerance 0, 1000 nodes, one
// thread, quiet, no cutoff on either side, none of the tightened-row cuts
// (whose lifting would open sub-MIPs of its own), the common sub-MIP
// settings and no solution pool.
int set_child_params(Environment *child, ParamRunScope *scope, const SubmipLiftRules &rules) {
  int st = 0;
  if (!st && rules.mip_gap >= 0) st = scope->set(kParamEpgap, rules.mip_gap);
  if (!st) st = scope->set(kParamEpint, 0.0);
  if (!st) st = scope->set(kParamNodelim, kNodeLimit);
  if (!st) st = scope->set(kParamThreads, 1);
  if (!st) st = scope->set(kParamMipdisplay, 0);
  if (!st) st = scope->set(kParamCutlo, kParamCutlo.def);
  if (!st) st = scope->set(kParamCutup, kParamCutup.def);
  if (!st) st = scope->set(kParamTightenCuts, -1);
  if (st) return st;
  heur_submip_base_params(child, scope);
  submip_no_solution_pool(child);
  return 0;
}

struct SubMipData {
  int32_t ncols;
  const int32_t *col;
  const double *obj, *lb, *ub;
  const char *ctype;
  int32_t row_n;
  const int32_t *row_ind;
  const double *row_val;
  double row_b;
};

// Builds the sub-MIP and runs the lifting on it.
int run_lifting(Environment *env, const SubmipLiftRules &rules, const SubMipData &d, Lifting *L) {
  int st = 0;
  ClonedEnv child(env, &st);
  if (!child.env) return st ? st : ZRVERR_NO_MEMORY;
  ParamRunScope scope(child.env);
  if ((st = set_child_params(child.env, &scope, rules))) return st;
  SubProblem sub(child.env);
  sub.lp = lp_create_named(child.env, &st, "");
  if (!sub.lp) return st ? st : ZRVERR_NO_MEMORY;
  if ((st = chg_new_cols(child.env, sub.lp, d.ncols, d.obj, d.lb, d.ub, d.ctype, nullptr))) return st;
  const char sense = 'L';
  const int64_t beg = 0;
  if ((st = chg_add_rows(child.env, sub.lp, 0, 1, d.row_n, &d.row_b, &sense, &beg, d.row_ind, d.row_val, nullptr,
                         nullptr)))
    return st;
  if ((st = chg_objsen(child.env, sub.lp, -1))) return st;
  L->child = child.env;
  L->sub = sub.lp;
  if ((st = L->lower_rhs())) return st;
  for (int32_t s = 0; s < d.ncols; ++s) {
    if (!is_binary_column(d.ctype, d.lb, d.ub, s)) continue;
    if ((st = L->lift_column(s))) return st;
  }
  return 0;
}

}  // namespace

int mip_lift_cut_submip_rules(Environment *env, const SubmipLiftRules *rules, const char *ctype, const double *lb,
                              const double *ub, int32_t *cut_n, double *cut_b, int32_t *cut_ind, double *cut_val,
                              int32_t *extra, int32_t src_n, const int32_t *src_ind, const double *src_val,
                              double src_b, SubmipLiftStats *stats) {
  const SubmipLiftRules defaults;
  const SubmipLiftRules &R = rules ? *rules : defaults;
  if (stats) *stats = SubmipLiftStats{0, 0, 0};
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!cut_n) return ZRVERR_NULL_POINTER;
  if (int st = row_entries_check(*cut_n, cut_b, cut_ind, cut_val, ctype, lb, ub)) return st;
  if (int st = row_entries_check(src_n, &src_b, src_ind, src_val, ctype, lb, ub)) return st;
  if (src_n == 0 || (R.shape_test && !source_liftable(ctype, src_n, src_ind, src_val))) return 0;

  const int32_t cn = *cut_n;
  const int64_t cap = int64_t{cn} + src_n;
  MemArray<int32_t> col(cap), src_pos(src_n), sorted(cn), row_ind(src_n);
  MemArray<double> coef(cap), slb(cap), sub_ub(cap), obj(cap);
  MemArray<char> stype(cap);
  if (!col.data || !src_pos.data || !sorted.data || !row_ind.data || !coef.data || !slb.data || !sub_ub.data ||
      !obj.data || !stype.data)
    return ZRVERR_NO_MEMORY;

  // Sub-MIP columns: the cut's, then the source row's the cut lacks.
  for (int32_t k = 0; k < cn; ++k) {
    col.data[k] = cut_ind[k];
    coef.data[k] = cut_val[k];
    sorted.data[k] = k;
  }
  std::sort(sorted.data, sorted.data + cn, [&](int32_t p, int32_t q) { return cut_ind[p] < cut_ind[q]; });
  int32_t ns = cn;
  for (int32_t k = 0; k < src_n; ++k) {
    const int32_t j = src_ind[k];
    const int32_t *at = std::lower_bound(sorted.data, sorted.data + cn, j,
                                         [&](int32_t p, int32_t value) { return cut_ind[p] < value; });
    if (at != sorted.data + cn && cut_ind[*at] == j) {
      row_ind.data[k] = *at;
    } else {
      col.data[ns] = j;
      coef.data[ns] = 0.0;
      row_ind.data[k] = ns++;
    }
  }
  for (int32_t s = 0; s < ns; ++s) {
    const int32_t j = col.data[s];
    slb.data[s] = lb[j];
    sub_ub.data[s] = ub[j];
    stype.data[s] = ctype[j];
    obj.data[s] = coef.data[s];
  }

  Lifting L{nullptr, nullptr, ns, col.data, ctype, coef.data, *cut_b, R.gain};
  const SubMipData d{ns, col.data, obj.data, slb.data, sub_ub.data, stype.data,
                     src_n, row_ind.data, src_val, src_b};
  const int run_st = run_lifting(env, R, d, &L);
  if (stats) *stats = SubmipLiftStats{0, L.solves, L.gap_stops};
  if (run_st) return run_st;
  if (L.changes == 0) return 0;

  // Write the lifted cut back: the cut's entries in their order (near-zero
  // ones dropped), then the columns that joined it.
  int32_t out = 0;
  for (int32_t s = 0; s < ns; ++s) {
    if (std::fabs(coef.data[s]) <= kZero) continue;
    const int32_t x = s < cn ? (extra ? extra[s] : 0) : -1;
    cut_ind[out] = col.data[s];
    cut_val[out] = coef.data[s];
    if (extra) extra[out] = x;
    ++out;
  }
  *cut_n = out;
  *cut_b = L.b;
  if (stats) stats->changes = L.changes;
  return 0;
}

int mip_lift_cut_submip_extra(Environment *env, const char *ctype, const double *lb, const double *ub,
                              int32_t *cut_n, double *cut_b, int32_t *cut_ind, double *cut_val, int32_t *extra,
                              int32_t src_n, const int32_t *src_ind, const double *src_val, double src_b,
                              int32_t *changes) {
  SubmipLiftStats stats{0, 0, 0};
  const int st = mip_lift_cut_submip_rules(env, nullptr, ctype, lb, ub, cut_n, cut_b, cut_ind, cut_val, extra, src_n,
                                           src_ind, src_val, src_b, &stats);
  if (changes) *changes = stats.changes;
  return st;
}

int mip_lift_cut_submip(Environment *env, const char *ctype, const double *lb, const double *ub, int32_t *cut_n,
                        double *cut_b, int32_t *cut_ind, double *cut_val, int32_t src_n, const int32_t *src_ind,
                        const double *src_val, double src_b, int32_t *changes) {
  return mip_lift_cut_submip_extra(env, ctype, lb, ub, cut_n, cut_b, cut_ind, cut_val, nullptr, src_n, src_ind,
                                   src_val, src_b, changes);
}
