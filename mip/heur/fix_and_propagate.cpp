// LP-guided fix-and-propagate (method ids 3 to 6, variants 0 to 3): from
// the solved node LP, each round fixes integer columns one after another to
// values the LP solution suggests, carries every fixing through the problem
// with the fix-and-propagate engine (a fixing that fails is undone and tried
// the other way), then re-solves the LP over the fixed columns; an integral
// LP solution is offered as an incumbent. The variants differ in the order
// of the columns and in how many may move away from their LP value per
// round:
//   0  the integral LP values first, then the rest, each in random order;
//   1  as 0, at most max(5, F/20) moved columns per round;
//   2  reduced-cost fixing, then the least and most fractional columns
//      rounded down and up, then the integral ones by reduced cost;
//   3  reduced-cost fixing, then the basic columns by distance to
//      integrality, then all by reduced cost, then the rest in random
//      order, at most max(10, F/10) moved columns per round.
// F is the number of fractional integer columns of the node LP; after F or
// 20 rounds every variant fixes without limit, as variant 0.
#include <algorithm>
#include <cmath>

#include "mip/heur/fix_and_propagate.h"

#include "mip/branch/set_measures.h"
#include "mip/heur/fix_propagate_engine.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/reduced_cost_fixing.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/sort.h"
#include "runtime/ticks.h"
#include "solution/query.h"

namespace {

constexpr double kNone = 1e75;
constexpr double kNoLimitValue = 2100000000.0;
constexpr int64_t kNoLimit = 2100000000;
constexpr double kHuge = 2.1e9;     // values and gaps at or beyond this are not used
constexpr double kFirstKey = -1e75;  // the least and most fractional columns go first
constexpr double kFractionTie = 1e-5;
constexpr int32_t kMaxRounds = 21;
constexpr int32_t kLimitedRounds = 20;

struct Round {
  const HeurContext *ctx;
  MipControl *control;
  FixPropState *s;
  int32_t variant;
  int64_t limit;
  double cutoff;
  double gap;
  double tol;
  int32_t *list;   // n candidates
  double *key;     // n keys
  double *rc;      // n reduced costs
  int32_t *cstat;  // column statuses of the node LP
  int32_t *rstat;
};

bool integer_column(const FixPropState *s, int32_t j) { return s->types[j] != 'C'; }
bool free_column(const FixPropState *s, int32_t j) { return s->upper[j] > s->lower[j]; }

// Fisher-Yates from the end with the thread's generator.
void shuffle(MipControl *control, int32_t *list, int64_t count) {
  for (int64_t i = count - 1; i > 0; --i) {
    const int64_t r = static_cast<int64_t>(heur_random_draw(&control->heur_block)) % (i + 1);
    std::swap(list[i], list[r]);
  }
}

int fix(Round *r, const int32_t *list, int64_t count) {
  if (r->s->marker != FIXPROP_FEASIBLE || r->s->fixed >= r->limit) return 0;
  return fixprop_fix_list(r->s, list, count, r->limit, r->control->node_x, r->cutoff, FIXPROP_COUNT_MOVED);
}

double fraction(const Round *r, int32_t j) {
  const double x = r->control->node_x[j];
  return x - std::floor(x + r->tol);
}

// The free integer columns whose LP value is integral (integral 1) or not
// (integral 0), in random order.
int fix_random(Round *r, int integral) {
  const FixPropState *s = r->s;
  int64_t count = 0;
  for (int32_t j = 0; j < s->n; ++j) {
    if (!integer_column(s, j) || !free_column(s, j)) continue;
    if ((fraction(r, j) < r->tol) == (integral != 0)) r->list[count++] = j;
  }
  shuffle(r->control, r->list, count);
  return fix(r, r->list, count);
}

// Every free integer column, in random order.
int fix_rest_random(Round *r) {
  const FixPropState *s = r->s;
  int64_t count = 0;
  for (int32_t j = 0; j < s->n; ++j)
    if (integer_column(s, j) && free_column(s, j)) r->list[count++] = j;
  shuffle(r->control, r->list, count);
  return fix(r, r->list, count);
}

// Reduced costs of the node LP (0 for basic and free columns) and its
// column statuses; with a gap below 2.1e9, every free nonbasic integer
// column whose reduced cost reaches the gap is fixed at its rounded value.
int reduced_cost_fixing(Round *r) {
  FixPropState *s = r->s;
  const HeurContext *ctx = r->ctx;
  for (int32_t j = 0; j < s->n; ++j) r->rc[j] = 0.0;
  if (int st =
          mipdata_rc_tighten(ctx->env, ctx->lp, ctx->solve, r->control, s->types, r->rc, nullptr, nullptr, s->ticks))
    return st;
  if (!(r->gap < kHuge)) return 0;
  bool any = false;
  for (int32_t j = 0; j < s->n; ++j) {
    if (!integer_column(s, j) || !free_column(s, j) || r->cstat[j] == 1) continue;
    if (!(r->rc[j] >= r->gap)) continue;
    const double v = std::floor(r->control->node_x[j] + r->tol);
    if (v < s->lower[j] - r->tol || v > s->upper[j] + r->tol) continue;
    if (std::fabs(s->lower[j] - v) > r->tol) fixprop_set_bound(s, j, 'L', v), any = true;
    if (std::fabs(s->upper[j] - v) > r->tol) fixprop_set_bound(s, j, 'U', v), any = true;
  }
  if (any) fixprop_propagate(s, r->cutoff, r->tol);
  return 0;
}

// Variant 2's candidates after the reduced-cost fixing.
int fix_by_fraction(Round *r) {
  FixPropState *s = r->s;
  const int32_t n = s->n;
  double fmin = kNone, fmax = -kNone;
  for (int32_t j = 0; j < n; ++j) {
    if (!integer_column(s, j) || !free_column(s, j) || !(std::fabs(r->control->node_x[j]) < kHuge)) continue;
    const double f = fraction(r, j);
    if (f > r->tol) fmin = std::min(fmin, f), fmax = std::max(fmax, f);
  }
  int64_t count = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double x = r->control->node_x[j];
    if (!integer_column(s, j) || !free_column(s, j) || !(std::fabs(x) < kHuge)) continue;
    const double f = fraction(r, j);
    if (f > r->tol) {
      if (f <= fmin + kFractionTie) r->list[count] = n * FIXPROP_DOWN + j, r->key[count++] = kFirstKey;
      else if (f >= fmax - kFractionTie) r->list[count] = n * FIXPROP_UP + j, r->key[count++] = kFirstKey;
    } else if (std::floor(x + r->tol) != 0.0) {
      r->list[count] = j, r->key[count++] = -r->rc[j];
    }
  }
  sort_dbl_int_asc(count, r->key, r->list, s->ticks);
  return fix(r, r->list, count);
}

// Variant 3 after the reduced-cost fixing.
int fix_guided(Round *r) {
  FixPropState *s = r->s;
  const HeurContext *ctx = r->ctx;
  int64_t count = fixprop_candidates_by_integrality(s, ctx->lp, r->control->node_x, r->tol, r->list, r->key);
  if (int st = fix(r, r->list, count)) return st;
  count = 0;
  for (int32_t j = 0; j < s->n; ++j)
    if (integer_column(s, j) && free_column(s, j) && std::fabs(r->control->node_x[j]) < kHuge)
      r->list[count] = j, r->key[count++] = -r->rc[j];
  sort_dbl_int_asc(count, r->key, r->list, s->ticks);
  if (int st = fix(r, r->list, count)) return st;
  return fix_rest_random(r);
}

int fix_round(Round *r, int32_t variant) {
  switch (variant) {
    case 0:
    case 1:
      if (int st = fix_random(r, 1)) return st;
      return fix_random(r, 0);
    case 2:
      if (int st = reduced_cost_fixing(r)) return st;
      return fix_by_fraction(r);
    default:
      if (int st = reduced_cost_fixing(r)) return st;
      return fix_guided(r);
  }
}

// The node LP with every column the working bounds fix fixed.
int install_fixings(const HeurContext *ctx, const FixPropState *s, int32_t *idx, double *val, char *kinds) {
  int64_t count = 0;
  for (int32_t j = 0; j < s->n; ++j)
    if (s->lower[j] == s->upper[j]) idx[count] = j, val[count] = s->lower[j], kinds[count++] = 'B';
  if (count == 0) return 0;
  return chg_bds(ctx->env, ctx->lp, count, idx, kinds, val);
}

int solve_lp(const HeurContext *ctx, MipControl *control, double *z) {
  const char *types = ctx->mip_problem->data->ctype;
  return mip_solve_lp(ctx->env, ctx->solve, ctx->lp, ctx->mip, ctx->buffer, types, control->node_alg, nullptr,
                      nullptr, nullptr, z, control->node_x);
}

// Integer and set infeasibilities of the node LP's solution.
int count_violations(const HeurContext *ctx, MipControl *control, int32_t *total) {
  int32_t fractional = 0, sets = 0;
  double sum = 0.0;
  mipdata_count_fractional(ctx->env, ctx->lp, ctx->mip_problem->data->ctype, 0, &fractional, &sum, control->epint,
                           nullptr, nullptr);
  const LpData *d = ctx->mip_problem->data;
  if (d->sos && d->sos->count > 0 && ctx->solve->sos_data)
    if (int st = branch_sos_infeasibility(ctx->env, ctx->lp, ctx->solve->sos_data, control->node_x, control->epint,
                                          0, &sets, &sum))
      return st;
  *total = fractional + sets;
  return 0;
}

double heuristic_cutoff(const HeurContext *ctx) {
  return ctx->solve->incumbent ? incumbent_heuristic_cutoff(ctx->solve->incumbent) : kNone;
}

template <class T> struct Block {
  T *p;
  explicit Block(int64_t n) : p(static_cast<T *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(T)))) {}
  ~Block() { mem_free_ptr(reinterpret_cast<void **>(&p)); }
};

// The rounds on a packed node; *found and *objective as the method's.
int rounds(const HeurContext *ctx, MipControl *control, int32_t variant, double z, int32_t *found,
           double *objective) {
  const int32_t n = ctx->mip_problem->data->ncols;
  Block<int32_t> list(3 * int64_t{n}), cstat(ctx->lp->data->ncols), rstat(int64_t{ctx->lp->data->nrows} + 1);
  Block<double> key(3 * int64_t{n}), rc(ctx->lp->data->ncols);
  Block<char> kinds(n);
  if (!list.p || !cstat.p || !rstat.p || !key.p || !rc.p || !kinds.p) return ZRVERR_NO_MEMORY;
  FixPropOwner guard;
  FixPropState *s = &guard.s;
  if (int st = fixprop_init(s, ctx->env, ctx->solve, control, ctx->mip_problem, ctx->lp, ctx->search_ctype,
                            control->node_x, control->epint, variant))
    return st;
  fixprop_queue_all_rows(s);
  if (fixprop_propagate(s, kNone, control->epint) != FIXPROP_FEASIBLE) return 0;

  const int32_t fractional = control->frac_count;
  Round r{ctx, control, s, variant, kNoLimit, kNone, kNone, control->epint, list.p, key.p, rc.p, cstat.p, rstat.p};
  int status = 0;
  for (int32_t o = 0;;) {
    int32_t v = variant;
    r.limit = kNoLimit;
    if (v == 1) r.limit = std::max<int64_t>(5, fractional / 20);
    if (v == 3) r.limit = std::max<int64_t>(10, fractional / 10);
    if (o >= fractional || o > kLimitedRounds - 1) v = 0, r.limit = kNoLimit;
    r.cutoff = heuristic_cutoff(ctx);
    r.gap = r.cutoff < kNone ? r.cutoff - z : kNone;
    s->fixed = 0;
    const int32_t trail_before = s->trail_len;
    if (lp_solution_is_optimal_strict(ctx->lp) && lp_has_basis(ctx->lp) && lp_has_dual_values(ctx->lp)) {
      if ((status = query_get_base(ctx->env, ctx->lp, cstat.p, rstat.p))) break;
      if ((status = fix_round(&r, v))) break;
      if (s->out_of_memory) {
        status = ZRVERR_NO_MEMORY;
        break;
      }
      if (s->marker == FIXPROP_FEASIBLE && r.cutoff <= fixprop_objective_bound(s)) s->marker = FIXPROP_CUTOFF;
    }
    ++o;
    if (s->marker != FIXPROP_FEASIBLE || s->trail_len == trail_before) break;
    if ((status = install_fixings(ctx, s, list.p, key.p, kinds.p))) break;
    if ((status = solve_lp(ctx, control, &z))) break;
    if (!lp_solution_is_optimal(ctx->lp)) break;  // conflict learning has no owner yet
    if (z >= r.cutoff) break;
    int32_t violations = 0;
    if ((status = count_violations(ctx, control, &violations))) break;
    if (violations == 0) {
      int32_t got = 0;
      double value = kNone;
      status = heur_accept_lp_solution(ctx, 0, 0, &z, &got, nullptr, &value, 1);
      if (got) *found = 1, *objective = value;
      if (status || got || !lp_solution_is_optimal(ctx->lp) || z >= heuristic_cutoff(ctx)) break;
    }
    if (variant == 2 && violations > fractional) break;
    if (!(o <= fractional && o < kMaxRounds)) break;
  }
  return status;
}

int fix_and_propagate(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective) {
  *found = 0;
  *objective = kNone;
  MipControl *control = heur_control(ctx);
  if (!ctx || !ctx->env || !ctx->solve || !control || !control->node_x || !ctx->mip_problem ||
      !ctx->mip_problem->data || !ctx->lp || !ctx->lp->data)
    return ZRVERR_NULL_POINTER;
  if (ctx->lp->data->ncols < ctx->mip_problem->data->ncols || ctx->mip_problem->data->ncols <= 0) return 0;
  HeurNestingGuard nesting(control);
  const int32_t variant = run ? std::clamp(run->variant, 0, 3) : 0;
  double z = control->node_obj;
  if (int st = solve_lp(ctx, control, &z)) return st;
  if (!lp_solution_is_optimal(ctx->lp)) return 0;
  // The node LP as it is now comes back on every path.
  HeurLpSnapshot snap;
  if (int st = heur_lp_snapshot_take(ctx, &snap)) return st;
  const int status = rounds(ctx, control, variant, z, found, objective);
  return heur_lp_snapshot_restore(ctx, &snap, status);
}

}  // namespace

int heur_fix_and_propagate(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective) {
  if (!found || !objective) return ZRVERR_NULL_POINTER;
  return fix_and_propagate(ctx, run, found, objective);
}

const HeurMethodEntry heur_fix_and_propagate_entries[4] = {
    {MIP_HEUR_FIX_ROUND_LP, "fix and propagate", heur_fix_and_propagate},
    {MIP_HEUR_FIX_ROUND_LP + 1, "fix and propagate, limited", heur_fix_and_propagate},
    {MIP_HEUR_FIX_ROUND_LP + 2, "fix and propagate, reduced costs", heur_fix_and_propagate},
    {MIP_HEUR_FIX_ROUND_LP + 3, "fix and propagate, guided", heur_fix_and_propagate},
};

namespace {

const HeurMethodRegistration registration{&heur_fix_and_propagate_entries[0], &heur_fix_and_propagate_entries[1],
                                          &heur_fix_and_propagate_entries[2], &heur_fix_and_propagate_entries[3]};

}  // namespace
