// Folding of a symmetric LP (mip/symmetry/lp_symmetry_aggregator.h).
//
// Why the quotient is exact: on the column and row orbits of a symmetry
// group, every row of an orbit has the same coefficient sum over each column
// orbit and the same right-hand side. Summing the rows of a class and the
// columns of a class therefore gives a problem whose feasible points, spread
// evenly over the members (x_j = X of j's class), are feasible for the
// original with the same objective, and whose duals, given to every member
// row (pi_i = PI of i's class), are dual feasible with the same bound. The
// averaging of any optimal point over the group shows that nothing better
// is lost.
#include "mip/symmetry/lp_symmetry_aggregator.h"

#include <cstring>

#include "lp/optimizer_entries.h"
#include "mip/symmetry/symmetry_detection.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/driver/higher_layer_services.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "solution/soln.h"

namespace {

constexpr double kInfinity = 1e20;
// Shares of the columns or of the rows that must merge before the quotient
// pays: barrier (or a non-basic solution wanted), the simplex methods.
constexpr double kBarrierShare = 0.05;
constexpr double kSimplexShare = 0.1;
// ZRV_PARAM_SYMMETRY from this value on orders one aggregation (the
// concurrent optimizer adds the offset for its barrier worker).
constexpr int32_t kOneShotFrom = 99;
constexpr int32_t kOneShotOffset = 100;
constexpr int32_t kMethodBarrier = 4;
constexpr int32_t kReduceBoth = 3;
constexpr int32_t kSolutionTypeNonbasic = 2;
constexpr int32_t kNoCrossover = -1;
constexpr int32_t kPredualOff = -1;
// The solution record's mark of a solution the aggregator installed.
constexpr int32_t kPresentFromAggregator = 2;

// Writes the user's ZRV_PARAM_SYMMETRY directly, as the one-shot order
// requires: the value stays consumed after the call, also when it lies
// outside the range the setter accepts.
void store_symmetry(Environment *env, int32_t value) {
  if (const ParameterDef *d = param_lookup(kParamSymmetry.number)) {
    std::memcpy(param_value_ptr(env, d), &value, sizeof value);
    param_overlay_show_user_value(env, d);
  }
}

// Frees a problem made here on every path.
struct ProblemHolder {
  Environment *env;
  Problem *lp = nullptr;
  explicit ProblemHolder(Environment *e) : env(e) {}
  ProblemHolder(const ProblemHolder &) = delete;
  ProblemHolder &operator=(const ProblemHolder &) = delete;
  ~ProblemHolder() {
    if (lp) lp_free(env, &lp);
  }
  Problem *release() {
    Problem *p = lp;
    lp = nullptr;
    return p;
  }
};

struct OrbitHolder {
  OrbitLists *lists = nullptr;
  OrbitHolder() = default;
  OrbitHolder(const OrbitHolder &) = delete;
  OrbitHolder &operator=(const OrbitHolder &) = delete;
  ~OrbitHolder() { orbit_lists_free(&lists); }
};

struct ClassMapHolder {
  SymmetryClassMap *map = nullptr;
  ClassMapHolder() = default;
  ClassMapHolder(const ClassMapHolder &) = delete;
  ClassMapHolder &operator=(const ClassMapHolder &) = delete;
  ~ClassMapHolder() { mem_free(&map); }
};

// Walks the other members of the orbit of representative e (at most n - 1
// steps, so that a broken list cannot loop), calling f on each.
template <class F> void for_other_members(const OrbitLists *o, int32_t e, int32_t n, F f) {
  int32_t steps = 0;
  for (int32_t k = o->next[e]; k >= 0 && k < n && k != e && steps < n; k = o->next[k], ++steps) f(k);
}

// Class numbers of one partition: the members of an orbit other than its
// representative are set aside, the representatives and the elements alone
// are numbered 0, 1, 2, ... by increasing index, and the members then take
// their representative's number. Returns the class count.
int32_t number_classes(const OrbitLists *o, int32_t n, int32_t *cls, TickCounter *ticks) {
  for (int32_t e = 0; e < n; ++e) cls[e] = 0;
  if (o)
    for (int32_t e = 0; e < n; ++e)
      if (o->representative[e]) for_other_members(o, e, n, [&](int32_t k) { cls[k] = -1; });
  int32_t count = 0;
  for (int32_t e = 0; e < n; ++e)
    if (cls[e] != -1) cls[e] = count++;
  if (o)
    for (int32_t e = 0; e < n; ++e)
      if (o->representative[e]) for_other_members(o, e, n, [&](int32_t k) { cls[k] = cls[e]; });
  tick_add(ticks, 3 * static_cast<uint64_t>(n) + 1);
  return count;
}

// The aggregated problem's result as the start of lp (and, for the barrier,
// as its solution): x and pi of every class given to its members, slacks
// and reduced costs computed on lp. lp is unscaled and up to date.
int install_result(Environment *env, Problem *lp, Problem *agg, const SymmetryClassMap *map, int32_t method,
                   int64_t *iterations) {
  if (!lp_has_solution(agg) || !lp_has_dual_values(agg)) return 0;
  const LpData *d = lp->data;
  const int32_t n = d->ncols, nt = d->ncols_total, m = d->nrows;
  TickCounter *ticks = lp_ticks(env);
  double *agg_x = nullptr, *agg_pi = nullptr, *x = nullptr, *pi = nullptr, *slack = nullptr, *dj = nullptr;
  MemSlab slab;
  slab.add(&agg_x, static_cast<uint64_t>(map->col_classes));
  slab.add(&agg_pi, static_cast<uint64_t>(map->row_classes));
  slab.add(&x, static_cast<uint64_t>(nt));
  slab.add(&pi, static_cast<uint64_t>(m));
  slab.add(&slack, static_cast<uint64_t>(m));
  slab.add(&dj, static_cast<uint64_t>(nt));
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  int st = soln_get_x(env, agg, agg_x, 0, map->col_classes - 1);
  if (!st) st = soln_get_pi(env, agg, agg_pi, 0, map->row_classes - 1);
  if (st) return st;
  for (int32_t j = 0; j < n; ++j) x[j] = agg_x[map->col_class[j]];
  for (int32_t i = 0; i < m; ++i) pi[i] = agg_pi[map->row_class[i]];
  tick_add(ticks, static_cast<uint64_t>(n) + static_cast<uint64_t>(m) + 1);
  lp_unscale(env, lp);
  if ((st = lp_dj_from_pi(env, lp, pi, dj, ticks)) || (st = lp_slack_from_x(env, lp, x, slack, 0, ticks)) ||
      (st = lp_copy_start_arrays(env, lp, nullptr, nullptr, x, slack, dj, pi, 0)) ||
      (st = lp_solution_init(lp, method, ticks)))
    return st;

  SolutionRecord *to = lp->solution;
  const SolutionRecord *from = agg->solution;
  to->primal_feasible = from->primal_feasible;
  to->dual_feasible = from->dual_feasible;
  to->bar_itcnt = from->bar_itcnt;
  to->sift_itcnt = from->sift_itcnt;
  to->sift_phase1_cnt = from->sift_phase1_cnt;
  to->extra_count = from->extra_count;
  to->itcnt = from->itcnt;
  to->phase1_cnt = from->phase1_cnt;
  to->cross_ppush = from->cross_ppush;
  to->cross_pexch = from->cross_pexch;
  to->cross_dpush = from->cross_dpush;
  to->cross_dexch = from->cross_dexch;
  // An index into the quotient names no column of lp.
  to->diverging_index = -1;
  to->max_primal_unscaled = from->max_primal_unscaled;
  to->max_primal_scaled = from->max_primal_scaled;
  to->max_dual_unscaled = from->max_dual_unscaled;
  to->max_dual_scaled = from->max_dual_scaled;
  to->objective = from->objective;
  if (iterations) *iterations = from->itcnt;
  if (method != kMethodBarrier) return 0;

  // The barrier's solution in the record's own form: duals and reduced
  // costs negated for a maximization, 'G' slacks negated, and each range
  // column at its row's value (activity minus right-hand side).
  if (!to->x || !to->slack || !to->pi || !to->dj) return ZRVERR_NULL_POINTER;
  const double sign = d->objsense < 0 ? -1.0 : 1.0;
  for (int32_t j = 0; j < n; ++j) {
    to->x[j] = x[j];
    to->dj[j] = sign * dj[j];
  }
  for (int32_t i = 0; i < m; ++i) {
    to->pi[i] = sign * pi[i];
    to->slack[i] = d->sense[i] == 'G' ? -slack[i] : slack[i];
  }
  for (int32_t j = n; j < nt; ++j) {
    const int64_t k = d->matbeg[j];
    const int32_t row = d->matind[k];
    to->x[j] = slack[row];
    to->dj[j] = -to->pi[row] * d->matval[k];
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(nt) + 2 * static_cast<uint64_t>(m) + 1);
  to->present = kPresentFromAggregator;
  lp->solstat = agg->solstat;
  return 0;
}

// Steps after the decision to run, under the run's settings: detection,
// the class map, the quotient, its solve and the carrying back.
int aggregate(Environment *env, Problem *lp, int32_t method, int32_t s, int64_t work_limit, Stopwatch *sw,
              int64_t *iterations) {
  ParamRunScope run(env);
  int st = 0;
  int32_t solve_method = method;
  double share = kSimplexShare;
  if (method == kMethodBarrier || kParamSolutiontype.get(env) == kSolutionTypeNonbasic) {
    // The quotient is solved by the barrier alone; the caller's own run
    // recovers a basis when one is wanted. The solution type is cleared
    // for the quotient, where it would forbid the barrier without
    // crossover.
    share = kBarrierShare;
    solve_method = kMethodBarrier;
    if ((st = run.set(kParamBarcrossalg, kNoCrossover)) || (st = run.set(kParamSolutiontype, 0))) return st;
  }
  if ((st = run.set(kParamLpmethod, solve_method)) || (st = run.set(kParamSymmetry, 0)) ||
      (st = run.set(kParamPredual, kPredualOff)) || (st = run.set(kParamPreind, 0)))
    return st;
  if (s >= 1) share = 0.0;
  const double limit_override = kParamPresolveTicks.get(env);
  if (limit_override > 0) {
    const uint64_t units = tick_from_dettime(limit_override);
    work_limit = units > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(units);
  }

  if ((st = lp_flush_pending(env, lp))) return st;
  lp_unscale(env, lp);
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  TickCounter *ticks = lp_ticks(env);

  ClassMapHolder classes;
  {
    // Bounds for the detection: a bound tighter than the reference bound
    // (one the rows imply) does not tell columns apart.
    double *lower = nullptr, *upper = nullptr;
    MemSlab slab;
    slab.add(&lower, static_cast<uint64_t>(n));
    slab.add(&upper, static_cast<uint64_t>(n));
    if (!slab.allocate()) return ZRVERR_NO_MEMORY;
    const bool reference = d->lb2 && d->ub2;
    for (int32_t j = 0; j < n; ++j) {
      lower[j] = d->lb[j];
      upper[j] = d->ub[j];
      if (reference && lower[j] > d->lb2[j]) lower[j] = -kInfinity;
      if (reference && upper[j] < d->ub2[j]) upper[j] = kInfinity;
    }
    tick_add(ticks, 2 * static_cast<uint64_t>(n) + 1);
    OrbitHolder col_orbits, row_orbits;
    if (!(col_orbits.lists = orbit_lists_create(n, &st))) return st ? st : ZRVERR_NO_MEMORY;
    if (!(row_orbits.lists = orbit_lists_create(m, &st))) return st ? st : ZRVERR_NO_MEMORY;
    int32_t limit_hit = 0;
    if ((st = symm_detect_lp(env, lp, col_orbits.lists, row_orbits.lists, lower, upper, work_limit, &limit_hit)))
      return st;
    const bool worth = col_orbits.lists->links > share * n || row_orbits.lists->links > share * m;
    if (!worth) return 0;
    if (!(classes.map = lpsymm_class_map_build(row_orbits.lists, col_orbits.lists, m, n, ticks, &st))) return st;
  }
  const SymmetryClassMap *map = classes.map;
  if (kParamPresolveDisplay.get(env) != 0)
    msg_printf(env->chan_results, "Symmetry aggregator did %lld additional substitutions.\n",
               static_cast<long long>(m) + n - map->row_classes - map->col_classes);
  if (map->row_classes <= 0 || map->col_classes <= 0) return 0;

  ProblemHolder agg(env);
  if ((st = lpsymm_build_aggregated_lp(env, lp, &agg.lp, map))) return st;
  if ((st = entry_lp_optimize(env, agg.lp, sw))) return st;
  if (!lp_has_basis(agg.lp) && !(lp_has_primal_start(agg.lp) && lp_has_dual_start(agg.lp))) return 0;
  return install_result(env, lp, agg.lp, map, method, iterations);
}

}  // namespace

SymmetryClassMap *lpsymm_class_map_build(const OrbitLists *row_orbits, const OrbitLists *col_orbits, int32_t nrows,
                                         int32_t ncols, TickCounter *ticks, int *status) {
  int dummy = 0;
  if (!status) status = &dummy;
  *status = 0;
  if (nrows < 0 || ncols < 0 || (row_orbits && row_orbits->n != nrows) || (col_orbits && col_orbits->n != ncols)) {
    *status = ZRVERR_BAD_ARGUMENT;
    return nullptr;
  }
  const uint64_t head = (sizeof(SymmetryClassMap) + 15) & ~uint64_t(15);
  const uint64_t size = head + sizeof(int32_t) * (static_cast<uint64_t>(ncols) + static_cast<uint64_t>(nrows));
  auto *block = static_cast<unsigned char *>(mem_alloc(size));
  if (!block) {
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  auto *map = reinterpret_cast<SymmetryClassMap *>(block);
  map->nrows = nrows;
  map->ncols = ncols;
  map->col_class = reinterpret_cast<int32_t *>(block + head);
  map->row_class = map->col_class + ncols;
  if (!ticks) ticks = tick_default_counter();
  map->row_classes = number_classes(row_orbits, nrows, map->row_class, ticks);
  map->col_classes = number_classes(col_orbits, ncols, map->col_class, ticks);
  return map;
}

int lpsymm_build_aggregated_lp(Environment *env, Problem *lp, Problem **out, const SymmetryClassMap *map) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!map) return ZRVERR_NULL_POINTER;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  lp_unscale(env, lp);
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols, rc = map->row_classes, cc = map->col_classes;
  if (map->nrows != m || map->ncols != n || rc < 0 || cc < 0 || rc > m || cc > n) return ZRVERR_BAD_ARGUMENT;
  for (int32_t i = 0; i < m; ++i)
    if (map->row_class[i] < 0 || map->row_class[i] >= rc) return ZRVERR_BAD_ARGUMENT;
  for (int32_t j = 0; j < n; ++j)
    if (map->col_class[j] < 0 || map->col_class[j] >= cc) return ZRVERR_BAD_ARGUMENT;
  TickCounter *ticks = lp_ticks(env);
  int64_t nz = 0;
  for (int32_t j = 0; j < n; ++j) nz += d->matcnt[j];

  // Work arrays: the highest member of each class, the quotient's data, the
  // members of each column class by increasing index, and per row class
  // the column class it was last seen in with its entry's position.
  int32_t *row_top = nullptr, *col_top = nullptr, *member_start = nullptr, *members = nullptr, *seen_in = nullptr;
  int32_t *seen_at = nullptr, *ind = nullptr;
  int64_t *beg = nullptr;
  double *rhs = nullptr, *rng = nullptr, *obj = nullptr, *lb = nullptr, *ub = nullptr, *val = nullptr;
  char *sense = nullptr;
  const char **rowname = nullptr, **colname = nullptr;
  const bool rownames = lp_has_rownames(lp), colnames = lp_has_colnames(lp);
  MemSlab slab;
  slab.add(&row_top, static_cast<uint64_t>(rc));
  slab.add(&col_top, static_cast<uint64_t>(cc));
  slab.add(&member_start, static_cast<uint64_t>(cc) + 1);
  slab.add(&members, static_cast<uint64_t>(n));
  slab.add(&seen_in, static_cast<uint64_t>(rc));
  slab.add(&seen_at, static_cast<uint64_t>(rc));
  slab.add(&ind, static_cast<uint64_t>(nz));
  slab.add(&beg, static_cast<uint64_t>(cc) + 1);
  slab.add(&rhs, static_cast<uint64_t>(rc));
  slab.add(&rng, static_cast<uint64_t>(rc));
  slab.add(&obj, static_cast<uint64_t>(cc));
  slab.add(&lb, static_cast<uint64_t>(cc));
  slab.add(&ub, static_cast<uint64_t>(cc));
  slab.add(&val, static_cast<uint64_t>(nz));
  slab.add(&sense, static_cast<uint64_t>(rc));
  slab.add(&rowname, rownames ? static_cast<uint64_t>(rc) : 0);
  slab.add(&colname, colnames ? static_cast<uint64_t>(cc) : 0);
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;

  // Rows, one per class.
  bool ranged = false;
  for (int32_t r = 0; r < rc; ++r) {
    rhs[r] = rng[r] = 0.0;
    seen_in[r] = -1;
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t r = map->row_class[i];
    row_top[r] = i;
    rhs[r] += d->rhs[i];
    if (d->sense[i] == 'R' && d->rngval) rng[r] += d->rngval[i];
  }
  for (int32_t r = 0; r < rc; ++r) {
    sense[r] = d->sense[row_top[r]];
    if (sense[r] == 'R') ranged = true;
    else rng[r] = 0.0;
    if (rownames) rowname[r] = d->rowname[row_top[r]];
  }

  // Columns, one per class, with their members' entries summed per row
  // class in the order each row class first occurs.
  for (int32_t c = 0; c <= cc; ++c) member_start[c] = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t c = map->col_class[j];
    col_top[c] = j;
    member_start[c + 1]++;
  }
  for (int32_t c = 0; c < cc; ++c) member_start[c + 1] += member_start[c];
  for (int32_t j = 0; j < n; ++j) members[member_start[map->col_class[j]]++] = j;
  for (int32_t c = cc; c > 0; --c) member_start[c] = member_start[c - 1];
  member_start[0] = 0;
  int64_t at = 0;
  for (int32_t c = 0; c < cc; ++c) {
    beg[c] = at;
    const int32_t top = col_top[c];
    obj[c] = 0.0;
    lb[c] = d->lb[top];
    ub[c] = d->ub[top];
    if (colnames) colname[c] = d->colname[top];
    for (int32_t p = member_start[c]; p < member_start[c + 1]; ++p) {
      const int32_t j = members[p];
      obj[c] += d->obj[j];
      for (int64_t k = d->matbeg[j], e = d->matbeg[j] + d->matcnt[j]; k < e; ++k) {
        const int32_t i = d->matind[k];
        const int32_t r = map->row_class[i];
        const double a = d->matval[k];
        if (seen_in[r] != c) {
          seen_in[r] = c;
          seen_at[r] = static_cast<int32_t>(at - beg[c]);
          ind[at] = r;
          val[at++] = a;
        } else {
          val[beg[c] + seen_at[r]] += a;
        }
      }
    }
    // Entries that cancelled out are left out.
    int64_t kept = beg[c];
    for (int64_t k = beg[c]; k < at; ++k)
      if (val[k] != 0.0) {
        ind[kept] = ind[k];
        val[kept++] = val[k];
      }
    at = kept;
  }
  beg[cc] = at;
  tick_add(ticks, 2 * static_cast<uint64_t>(nz) + 4 * static_cast<uint64_t>(m) + 6 * static_cast<uint64_t>(n) + 1);

  ProblemHolder made(env);
  made.lp = lp_create_named(env, &st, d->name ? d->name : "");
  if (!made.lp) return st ? st : ZRVERR_NO_MEMORY;
  if ((st = chg_new_rows(env, made.lp, rc, rhs, sense, ranged ? rng : nullptr, rownames ? rowname : nullptr)) ||
      (st = chg_add_cols(env, made.lp, cc, at, obj, beg, ind, val, lb, ub, colnames ? colname : nullptr)) ||
      (st = lp_flush_pending(env, made.lp)) || (st = chg_objsen(env, made.lp, d->objsense)) ||
      (st = chg_set_objoffset(env, made.lp, d->objoffset)))
    return st;

  // Reference bounds: each class takes its highest member's, the range
  // columns their current bounds. Without memory there are none.
  if (d->lb2 && d->ub2) {
    LpData *a = made.lp->data;
    const int32_t total = a->ncols_total;
    const int32_t cap = a->colcap > total ? a->colcap : total;
    auto *lb2 = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(cap > 0 ? cap : 1)));
    auto *ub2 = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(cap > 0 ? cap : 1)));
    if (lb2 && ub2) {
      for (int32_t c = 0; c < cc; ++c) {
        const int32_t top = col_top[c];
        lb2[c] = d->lb2[top];
        ub2[c] = d->ub2[top];
      }
      for (int32_t j = cc; j < total; ++j) {
        lb2[j] = a->lb[j];
        ub2[j] = a->ub[j];
      }
      mem_free(&a->lb2);
      mem_free(&a->ub2);
      a->lb2 = lb2;
      a->ub2 = ub2;
      tick_add(ticks, static_cast<uint64_t>(total) + 1);
    } else {
      mem_free(&lb2);
      mem_free(&ub2);
    }
  }
  *out = made.release();
  return 0;
}

int lpsymm_aggregate(Environment *env, Problem *lp, int32_t method, int64_t work_limit, Stopwatch *sw,
                     int64_t *iterations) {
  if (iterations) *iterations = 0;
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int32_t s = kParamSymmetry.get(env);
  const bool one_shot = s >= kOneShotFrom;
  if (one_shot) s -= kOneShotOffset;
  else if (s == 0 || kParamPreind.get(env) == 0 || kParamReduce.get(env) != kReduceBoth) return 0;
  // Only a continuous LP is folded: the quotient keeps neither integrality
  // nor quadratic parts.
  int st = 0;
  const bool plain_lp = lp->probtype == PROBTYPE_LP && !lp_is_qp(lp) && !lp_is_qcp(lp);
  if (plain_lp && (method == kMethodBarrier || s > 0)) st = aggregate(env, lp, method, s, work_limit, sw, iterations);
  if (one_shot) store_symmetry(env, s);
  return st;
}

namespace {

// presolve_symmetry_aggregate reaches the aggregation through its hook.
struct InstallLpSymmetryAggregation {
  InstallLpSymmetryAggregation() { presolve_lp_symmetry_hook = lpsymm_aggregate; }
} install_lp_symmetry_aggregation;

}  // namespace
