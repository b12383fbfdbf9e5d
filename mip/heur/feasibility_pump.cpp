// The feasibility pump: the driver (heur_feasibility_pump), one phase
// (mip_feasibility_pump), the distance sub-MIP and the steps of a round.
#include "mip/heur/feasibility_pump.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lp/optimizer_entries.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/heur/submip_watch.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "mip/run/submip_params.h"
#include "mip/run/working_lp_bounds.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/childenv.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/sort.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"
#include "simplex/pricing/row_copy.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

// Searches for an integer-feasible point by alternating two points: an LP solution x and an
// integer rounding r of it. Each round rounds x, breaks repeats by flips or random shifts, and
// re-solves the working LP with an objective that pulls x towards r. The driver saves and packs
// the node state and runs phase 1 on binaries, then phase 2 on all integer columns if general
// integers exist. A best point y that became integral is fixed and solved; otherwise a sub-MIP
// looks for an integer point near y. The rounds overwrite the node's point, the LP objective and
// its basis, so the order of undoing matters.
constexpr double kNone = 1e75;
// As large as the longer round limit. A round adds at most one entry and each phase starts an
// empty history, so the store cannot fill up within a phase.
constexpr int32_t kHistorySize = 10000;
constexpr int32_t kPhase1Rounds = 10000;
constexpr int32_t kPhase2Rounds = 2000;
// Rounds allowed since the last clear progress. With progress last seen in round 5, phase 1 gives
// up at round 76 if that round brings no new best.
constexpr int32_t kPhase1Stall = 70;
constexpr int32_t kPhase2Stall = 600;
// Applied at the start of each round, before its objective is built, so a start of 1 gives 0.9,
// 0.81, 0.729 and so on. A start of 0 stays 0: a pure distance objective.
constexpr double kAlphaDecay = 0.9;
constexpr double kBigValue = 2.1e9;     // an integer column beyond this ends the phase
constexpr double kHashTol = 1e-13;
// Two visits to the same rounded point count as a cycle only when their objective weights are
// closer than this. The decay from 0.5 to 0.45 is a real change of objective, the one from 0.04 to
// 0.036 is not.
constexpr double kAlphaTol = 0.005;
constexpr double kPerturbShift = 0.03;
constexpr double kZero = 1e-10;
constexpr double kProgressGain = 0.9;   // an infeasibility below 0.9 times the best is progress
constexpr double kQuietObjective = 1e-10;
constexpr int32_t kTag = 1;             // the pump's incumbents carry tag 1

// Column statuses of a basis.
constexpr int32_t kAtLower = 0;
constexpr int32_t kBasic = 1;
constexpr int32_t kAtUpper = 2;

// A round also accepts an optimum flagged with infeasibilities, as its point is only a guide for
// the next rounding. The first node solve in pump_body is stricter and takes only the plain
// optimal status.
bool lp_optimal_status(int s) { return s == ZRV_STAT_OPTIMAL || s == ZRV_STAT_OPTIMAL_INFEAS; }
bool lp_limit_status(int s) {
  return s == ZRV_STAT_ITERATION_LIMIT || s == ZRV_STAT_TIME_LIMIT || s == ZRV_STAT_ABORTED ||
         s == ZRV_STAT_DETTIME_LIMIT;
}
// The solution limit counts as success because the distance sub-MIP is told to stop at its first
// solution.
bool mip_found_status(int s) {
  return s == ZRV_MIP_OPTIMAL || s == ZRV_MIP_OPTIMAL_TOLERANCE || s == ZRV_MIP_SOLUTION_LIMIT;
}

// The search may carry its own column types, and these take precedence over the problem's. Both
// phases and the sub-MIP choose their columns by them.
const char *search_types(const HeurContext *ctx) {
  return ctx->search_ctype ? ctx->search_ctype : ctx->mip_problem->data->ctype;
}

bool same_value(double a, double b) { return std::fabs(a - b) < kZero; }

// The row copy's tag: the link's count of excluded columns (-1 none).
int32_t row_copy_tag(const Problem *lp) { return lp->heur_record ? lp->heur_record->index : -1; }

// Arrays of one phase, from the scratch pool where their lengths match it.
struct PhaseArrays {
  ScratchArray<int32_t> cols, order;
  ScratchArray<double> distance, r;
  // The integer lists come from two different pool slots because cols must survive while order is
  // filled and sorted. The caller has to test ok() before using any of the four.
  PhaseArrays(MipControl *c, int32_t n)
      : cols(c, n, mip_scratch_get_int, mip_scratch_put_int),
        order(c, n, mip_scratch_get_int2, mip_scratch_put_int2),
        distance(c, n, mip_scratch_get_dbl, mip_scratch_put_dbl),
        r(c, n, mip_scratch_get_dbl, mip_scratch_put_dbl) {}
  bool ok() const { return cols.data && order.data && distance.data && r.data; }
};

// Arrays the phase owns: the saved objective, the MIP objective, the
// history, the edit lists of the distance columns and the extended basis.
struct OwnArrays {
  double *saved_obj = nullptr, *mip_obj = nullptr, *obj = nullptr;
  int32_t *all = nullptr;
  double *hash = nullptr, *alpha = nullptr;
  // Phase 2: per distance column two rows of two entries.
  double *rhs = nullptr, *val = nullptr;
  char *sense = nullptr;
  int64_t *beg = nullptr;
  int32_t *ind = nullptr, *var = nullptr;
  int32_t *cstat = nullptr, *rstat = nullptr;
  ~OwnArrays() {
    mem_free(&saved_obj), mem_free(&mip_obj), mem_free(&obj), mem_free(&all), mem_free(&hash), mem_free(&alpha);
    mem_free(&rhs), mem_free(&val), mem_free(&sense), mem_free(&beg), mem_free(&ind), mem_free(&var);
    mem_free(&cstat), mem_free(&rstat);
  }
};

// Asks for at least one element, so that a count of 0 is not mistaken for a failed allocation. The
// contents are not set, and an earlier pointer in *p would be lost.
template <class T> bool take(T **p, int64_t count) {
  *p = static_cast<T *>(mem_alloc(sizeof(T) * static_cast<uint64_t>(std::max<int64_t>(count, 1))));
  return *p != nullptr;
}

// What a phase changes on the working LP and puts back at its end on every
// path: the columns and rows beyond the sizes at the start, the objective,
// the pricing record.
struct PhaseRestore {
  Environment *env;
  Problem *lp;
  int32_t m0, n0;
  const double *saved_obj = nullptr;
  const int32_t *all = nullptr;
  HeurRecord *detached = nullptr;
  // Kept apart from the pointer because the record taken off may itself be null. Without the flag,
  // the end of the phase could not tell a detached null record from one that was never detached.
  bool detached_set = false;
  int first = 0;
  // Keeps the first failure while the remaining steps of the undoing still run.
  void note(int st) {
    if (st && !first) first = st;
  }
  // Rows and columns go before the objective, which is then written for exactly the n0 columns
  // that were saved. A second call after a successful one finds nothing left to undo, so the
  // explicit call at the end of the phase and the destructor can both run.
  int finish() {
    const LpData *d = lp->data;
    if (d->nrows > m0) note(chg_del_rows(env, lp, m0, d->nrows - 1));
    if (lp->data->ncols > n0) note(chg_del_cols(env, lp, n0, lp->data->ncols - 1));
    if (saved_obj && all) note(chg_obj(env, lp, n0, all, saved_obj));
    saved_obj = nullptr;
    if (detached_set) {
      // The row copy was made without the link meanwhile: it is made again.
      price_free_row_copy(lp, env_counter(env));
      lp->heur_record = detached;
      detached_set = false;
    }
    return first;
  }
  // Covers the early returns, where a status of the undoing is dropped in favour of the error
  // already being returned. The phase declares this object after the arrays it points to, so it is
  // destroyed while they still exist.
  ~PhaseRestore() { finish(); }
};

}  // namespace

// Maps a uniform u to a rounding threshold that clusters around 0.5: u = 0.1 gives 0.18, 0.5 gives
// 0.5 and 0.9 gives 0.82. Since the caller takes floor(threshold + x), a value of 3.9 is nearly
// sure to become 4, while 3.5 goes either way.
double pump_threshold(double u) {
  const double t = 2.0 * u * (1.0 - u);
  return u <= 0.5 ? t : 1.0 - t;
}

// Sums the distances to the nearest integer: 0.3, 2.8 and 4 give 0.3 + 0.2 + 0 = 0.5. Parts within
// eps of an integer count as zero.
double pump_infeasibility(const double *x, const int32_t *cols, int32_t count, double eps) {
  double sum = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    const double v = x[cols[k]];
    // Adding eps inside the floor lets a value just below an integer belong to that integer:
    // 2.9999999 gives a tiny negative f, which the next test drops, instead of a part near 1.
    const double f = v - std::floor(v + eps);
    if (f > eps && f < 1.0 - eps) sum += f < 0.5 ? f : 1.0 - f;
  }
  return sum;
}

// Condenses the nearest rounding of x, not the random rounding r, into one number, so that no
// points need storing. For values 0.2 and 1 in columns 0 and 1 the sum is 0.5 / 1 + 1.5 / 2 =
// 1.25. Different points can share a sum: (1, 0) and (0, 2) both give 1.75.
double pump_cycle_hash(const double *x, const int32_t *cols, int32_t count) {
  double h = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = cols[k];
    h += (std::floor(x[j] + 0.5) + 0.5) / static_cast<double>(j + 1);
  }
  return h;
}

// Returns 1 when the point was seen with nearly the same weight. The first entry with a matching
// hash decides: if its weight differs enough, it takes the new weight and the visit counts as
// fresh. A new point is appended while there is room; beyond the capacity it is simply not
// remembered.
int pump_history_cycle(PumpHistory *h, double hash, double alpha) {
  for (int32_t k = 0; k < h->count; ++k) {
    if (std::fabs(hash - h->hash[k]) >= kHashTol) continue;
    if (std::fabs(h->alpha[k] - alpha) >= kAlphaTol) {
      h->alpha[k] = alpha;
      return 0;
    }
    return 1;
  }
  if (h->count < h->capacity) {
    h->hash[h->count] = hash;
    h->alpha[h->count] = alpha;
    ++h->count;
  }
  return 0;
}

// Up to 20 candidates give a count from 1 to all of them; from 21 on it is 10 to 30, capped by the
// list. With 25 listed and a remainder of 18, 28 is cut to 25. An empty list returns before the
// draw and leaves the generator untouched.
int32_t pump_flip_count(int32_t listed, HeurStatBlock *generator) {
  if (listed <= 0) return 0;
  const uint32_t draw = heur_random_draw(generator);
  if (listed < 21) return 1 + static_cast<int32_t>(draw % static_cast<uint32_t>(listed));
  return std::min<int32_t>(listed, 10 + static_cast<int32_t>(draw % 21u));
}

// Used when a rounding changed nothing, which would otherwise rebuild nearly the same objective.
// The columns whose LP value lies farthest from their rounding move first. Returns how many moved,
// 0 when x and r agree within eps everywhere.
int32_t pump_flip(const double *x, double *r, const int32_t *cols, int32_t count, double eps, int32_t *order,
                  double *distance, HeurStatBlock *generator, TickCounter *ticks) {
  int32_t listed = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = cols[k];
    const double d = std::fabs(x[j] - r[j]);
    if (d > eps) {
      order[listed] = j;
      distance[listed] = d;
      ++listed;
    }
  }
  if (listed > 1) sort_dbl_int_desc(listed, distance, order, ticks);
  const int32_t t = pump_flip_count(listed, generator);
  for (int32_t k = 0; k < t; ++k) {
    const int32_t j = order[k];
    // Steps one unit towards the LP value: x = 0.4 with r = 0 gives 1, and x = 0.6 with r = 1
    // gives 0.
    r[j] += x[j] <= r[j] ? -1.0 : 1.0;
  }
  return t;
}

// Shifts each column at random to leave a cycle, more probably the farther it is from its
// rounding: a distance of 0.2 moves with probability 0.23, and the shift keeps even a distance of
// 0 at 0.03.
void pump_perturb(const double *x, double *r, const int32_t *cols, int32_t count, const double *lb,
                  const double *ub, HeurStatBlock *generator) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = cols[k];
    // Drawn before the test for a fixed column, so the number of draws depends only on count and
    // not on the current bounds.
    const double u = heur_random_uniform(generator);
    if (!(u < std::fabs(x[j] - r[j]) + kPerturbShift) || lb[j] == ub[j]) continue;
    // A value at its lower bound can only go up and one at its upper bound only down; in between
    // it moves towards x, or down when x is not above it. This keeps integral bounds respected.
    const bool up = same_value(r[j], lb[j]) || (!same_value(r[j], ub[j]) && r[j] + kZero < x[j]);
    r[j] += up ? 1.0 : -1.0;
  }
}

// y brings in the starting point and takes out the best point of this phase, and *alpha carries on
// from one phase to the next. The best infeasibility starts afresh in each phase because phase 2
// measures more columns, so its first solved round replaces the y of phase 1. Ending without an
// integral point is not an error.
int mip_feasibility_pump(const HeurContext *ctx, int32_t phase, Stopwatch *sw, double *alpha, double *y,
                         double *best_infeasibility, int32_t *iterations, int32_t *perturbations, int32_t *stop) {
  if (best_infeasibility) *best_infeasibility = kNone;
  if (iterations) *iterations = 0;
  if (perturbations) *perturbations = 0;
  if (stop) *stop = 0;
  MipControl *control = heur_control(ctx);
  if (!ctx || !ctx->env || !ctx->lp || !ctx->lp->data || !ctx->mip_problem || !ctx->mip_problem->data || !control ||
      !control->node_x)
    return ZRVERR_NULL_POINTER;
  if (!alpha || !y || !best_infeasibility || !iterations || !perturbations || !stop || (phase != 1 && phase != 2))
    return ZRVERR_BAD_ARGUMENT;
  Environment *env = ctx->env;
  Problem *lp = ctx->lp;
  TickCounter *ticks = env_counter(env);
  const int32_t n = ctx->mip_problem->data->ncols;
  const int32_t n0 = lp->data->ncols, m0 = lp->data->nrows;
  if (n0 < n) return ZRVERR_BAD_ARGUMENT;
  const double *wlb = heur_work_lb(ctx), *wub = heur_work_ub(ctx);
  if (!wlb || !wub) return ZRVERR_NULL_POINTER;
  const char *types = search_types(ctx);
  const double eps = control->epint;
  // This is the control record's own array, so every round overwrites the node's point; pump_body
  // copies it to y before the first phase.
  double *x = control->node_x;
  HeurStatBlock *generator = &control->heur_block;

  // Open objective limits for the phase's solves, never the user's values.
  ParamRunScope limits(env);
  // Limits meant for the problem's objective would cut off solves that minimise a distance
  // instead.
  if (int st = limits.set(kParamObjllim, -kNone)) return st;
  if (int st = limits.set(kParamObjulim, kNone)) return st;
  double b = kNone;

  PhaseArrays work(control, n);
  OwnArrays own;
  if (!work.ok() || !take(&own.saved_obj, n0) || !take(&own.mip_obj, n) || !take(&own.obj, n0) ||
      !take(&own.all, n0) || !take(&own.hash, kHistorySize) || !take(&own.alpha, kHistorySize))
    return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < n0; ++j) own.all[j] = j;
  if (int st = query_get_obj(env, lp, own.saved_obj, 0, n0 - 1)) return st;
  if (int st = query_get_obj(env, ctx->mip_problem, own.mip_obj, 0, n - 1)) return st;
  PhaseRestore restore{env, lp, m0, n0};
  restore.saved_obj = own.saved_obj;
  restore.all = own.all;
  if (phase == 2) {
    // The pricing record knows the node's columns only: it stays away while
    // distance columns come and go.
    restore.detached = lp->heur_record;
    // Set before the record is taken off the LP, so that an early return from here on also puts it
    // back.
    restore.detached_set = true;
    lp->heur_record = nullptr;
  }

  // The integer columns of the phase.
  int32_t *cols = work.cols.data;
  // Phase 1 works on the columns of type 'B' only; phase 2 on every column that is not 'C',
  // binaries included.
  int32_t count = 0;
  for (int32_t j = 0; j < n; ++j)
    if (phase == 1 ? types[j] == 'B' : types[j] != 'C') cols[count++] = j;

  // Phase 2: the edit lists of the distance columns and, with a basis, the
  // extended basis.
  int32_t wide = 0;
  if (phase == 2) {
    // With integral bounds, only a range of at least 2 has an integer strictly inside, so this
    // counts the columns that can ever need a distance column and sizes the lists once for all
    // rounds.
    for (int32_t j = 0; j < n; ++j)
      if (types[j] == 'I' && wub[j] - wlb[j] > 1.5) ++wide;
    if (wide > 0) {
      if (!take(&own.rhs, 2 * int64_t{wide}) || !take(&own.val, 4 * int64_t{wide}) ||
          !take(&own.sense, 2 * int64_t{wide}) || !take(&own.beg, 2 * int64_t{wide}) ||
          !take(&own.ind, 4 * int64_t{wide}) || !take(&own.var, wide))
        return ZRVERR_NO_MEMORY;
      if (lp_has_basis(lp)) {
        // One more column and two more rows per wide column, widened to 64 bits so that the sum
        // can be tested before it is used as an index.
        const int64_t cols_ext = int64_t{n0} + wide, rows_ext = int64_t{m0} + 2 * int64_t{wide};
        if (cols_ext > INT32_MAX || rows_ext > INT32_MAX) {
          err_int_overflow(env, std::max(cols_ext, rows_ext));
          return ZRVERR_INT_OVERFLOW;
        }
        if (!take(&own.cstat, cols_ext) || !take(&own.rstat, rows_ext)) return ZRVERR_NO_MEMORY;
      }
    }
  }

  // The weight of the problem's objective.
  double q = 0.0;
  // Scales the objective to the length of a distance objective with count entries of size 1. For
  // count = 100 and a squared norm of 4 the factor is 5, and the norm 2 becomes 10, the square
  // root of 100. A practically zero objective gets no weight at all.
  for (int32_t j = 0; j < n; ++j) q += own.mip_obj[j] * own.mip_obj[j];
  double scale = 1.0;
  if (q >= kQuietObjective)
    scale = std::sqrt(static_cast<double>(count) / q);
  else
    *alpha = 0.0;
  const double s = ctx->mip_problem->data->objsense;
  // The round's objective is built in minimising form; this factor turns it into the LP's own
  // sense before it is stored.
  const double lp_sense = lp->data->objsense < 0 ? -1.0 : 1.0;

  for (int32_t j = 0; j < n; ++j) x[j] = y[j];
  double *r = work.r.data;
  // No real value is near 1e75, so the first round rounds every listed column.
  for (int32_t j = 0; j < n; ++j) r[j] = kNone;
  PumpHistory history{own.hash, own.alpha, 0, kHistorySize};
  int32_t k = 0, k_best = -1;
  const int32_t max_rounds = phase == 1 ? kPhase1Rounds : kPhase2Rounds;
  const int32_t stall = phase == 1 ? kPhase1Stall : kPhase2Stall;
  int status = 0;

  for (;;) {
    if (int st = limit_check_termination(env)) {
      status = limit_status_to_mip_nosol(st);
      break;
    }
    if (k >= max_rounds) break;
    bool big = false;
    for (int32_t t = 0; t < count && !big; ++t) big = std::fabs(x[cols[t]]) > kBigValue;
    if (big) break;
    *alpha *= kAlphaDecay;

    // Rounding with random thresholds.
    int32_t changed = 0;
    for (int32_t t = 0; t < count; ++t) {
      const int32_t j = cols[t];
      // A column whose LP value already agrees with its rounding keeps it. Only the others draw a
      // new threshold, and they may still land on the same integer.
      if (!(std::fabs(x[j] - r[j]) > eps)) continue;
      const double v = std::floor(pump_threshold(heur_random_uniform(generator)) + x[j]);
      if (v != r[j]) ++changed;
      r[j] = v;
    }
    int32_t flipped = 0;
    if (changed == 0) flipped = pump_flip(x, r, cols, count, eps, work.order.data, work.distance.data, generator, ticks);
    // The history is asked first, so the point is recorded even in a round that has just flipped.
    // The perturbation is then left out because the flip has already changed r.
    if (pump_history_cycle(&history, pump_cycle_hash(x, cols, count), *alpha) && flipped == 0) {
      pump_perturb(x, r, cols, count, wlb, wub, generator);
      ++*perturbations;
    }

    // Phase 2: a distance column and two rows for each interior rounding.
    int32_t added = 0;
    if (phase == 2 && wide > 0) {
      // The LP is back at its m0 rows and n0 columns here, so the basis read fills the front of
      // the longer arrays and the new entries follow behind.
      if (own.cstat && (status = query_get_base(env, lp, own.cstat, own.rstat))) break;
      for (int32_t j = 0; j < n && added < wide; ++j) {
        // A rounding at a bound needs no extra column, since a plain objective coefficient already
        // measures the distance from a bound.
        if (types[j] != 'I' || !(wlb[j] < r[j] && r[j] < wub[j])) continue;
        const int32_t d = n0 + added;
        const int64_t e = 4 * int64_t{added}, row = 2 * int64_t{added};
        own.var[added] = j;
        // The two rows are x - d <= r and -x - d <= -r, which together force d >= |x - r|. With r
        // = 3 and x = 5 the first demands d >= 2, and minimising d makes it exactly that.
        own.beg[row] = e, own.beg[row + 1] = e + 2;
        own.ind[e] = j, own.val[e] = 1.0, own.ind[e + 1] = d, own.val[e + 1] = -1.0;
        own.ind[e + 2] = j, own.val[e + 2] = -1.0, own.ind[e + 3] = d, own.val[e + 3] = -1.0;
        own.rhs[row] = r[j], own.rhs[row + 1] = -r[j];
        own.sense[row] = own.sense[row + 1] = 'L';
        if (own.cstat) {
          const bool basic = std::fabs(x[j] - r[j]) >= kZero;
          own.cstat[d] = basic ? kBasic : kAtLower;
          // When x and r differ, the distance column is basic and so is the slack of the row that
          // is not tight. For x = 2.4 and r = 3, d is 0.6: the first row reads 1.8 <= 3 and is
          // slack, the second reads -3 <= -3 and is tight.
          const bool first_basic = !basic || x[j] <= r[j];
          own.rstat[m0 + row] = first_basic ? kBasic : kAtLower;
          own.rstat[m0 + row + 1] = first_basic ? kAtLower : kBasic;
        }
        ++added;
      }
      if (added > 0) {
        if (own.cstat) {
          // The columns sitting at a bound are nonbasic there.
          for (int32_t j = 0; j < n; ++j) {
            if (own.cstat[j] == kBasic) continue;
            if (x[j] < wlb[j] + kZero)
              own.cstat[j] = kAtLower;
            else if (x[j] > wub[j] - kZero)
              own.cstat[j] = kAtUpper;
          }
          for (int32_t d = added; d < wide; ++d) own.cstat[n0 + d] = kAtLower;
        }
        if ((status = chg_add_rows(env, lp, added, 2 * added, 4 * int64_t{added}, own.rhs, own.sense, own.beg,
                                   own.ind, own.val, nullptr, nullptr)))
          break;
        // Loaded only after the rows and columns exist, because the arrays describe the enlarged
        // LP.
        if (own.cstat && (status = lp_copybase(env, lp, own.cstat, own.rstat))) break;
      }
    }

    // The distance objective.
    for (int32_t j = 0; j < n0; ++j) own.obj[j] = j < n ? s * scale * *alpha * own.mip_obj[j] : 0.0;
    // A rounding at the lower bound gets a positive cost, one at the upper bound a negative cost,
    // so minimising pulls x to that bound. With alpha = 0.9 the pull is only 0.1; it grows to 1 as
    // alpha fades.
    for (int32_t t = 0; t < count; ++t) {
      const int32_t j = cols[t];
      if (same_value(r[j], wlb[j]))
        own.obj[j] += 1.0 - *alpha;
      else if (same_value(r[j], wub[j]))
        own.obj[j] += *alpha - 1.0;
    }
    for (int32_t j = 0; j < n0; ++j) own.obj[j] *= lp_sense;
    if ((status = chg_obj(env, lp, n0, own.all, own.obj))) break;
    if (added > 0) {
      // The objective and column lists are reused here; both hold enough entries, and the next
      // round fills them anew.
      for (int32_t d = 0; d < added; ++d) own.obj[d] = lp_sense * (1.0 - *alpha), own.var[d] = n0 + d;
      if ((status = chg_obj(env, lp, added, own.var, own.obj))) break;
    }

    // The solve: the first of the phase from scratch by the dual simplex
    // method, the others by the primal one from the last basis.
    if (lp_is_qcp(lp)) {
      status = entry_barrier_crossover(env, lp, nullptr, 0);
    } else if (k == 0) {
      // The two settings hold for this first solve only, as the scope ends with the branch.
      ParamRunScope fresh(env);
      status = fresh.set(kParamAdvind, 0);
      if (!status) status = fresh.set(kParamPreind, 1);
      if (!status) status = entry_dual_simplex(env, lp, nullptr);
    } else {
      // In phase 1 only the objective has changed since the last solve, so the last vertex is
      // still feasible and the primal method can continue from it.
      status = entry_primal_simplex(env, lp, nullptr);
    }
    if (status) break;
    const int lpstat = lp->solstat;
    // Tells the caller to give up the whole pump. Any other non-optimal result ends just this
    // phase, with status 0.
    if (lp_limit_status(lpstat)) *stop = 1;
    if (!lp_optimal_status(lpstat)) break;
    // The point is read before the distance rows and columns are deleted, while the solved LP is
    // still whole.
    if ((status = soln_get_x(env, lp, x, 0, n - 1))) break;
    if (lp->data->nrows > m0 && (status = chg_del_rows(env, lp, m0, lp->data->nrows - 1))) break;
    if (lp->data->ncols > n0 && (status = chg_del_cols(env, lp, n0, lp->data->ncols - 1))) break;

    const double v = pump_infeasibility(x, cols, count, eps);
    // Small gains do not reset the stall count. After a best of 1.0, a value of 0.95 is stored as
    // the new best point below but is not progress; 0.85 is both.
    if (v < kProgressGain * b) k_best = k;
    if (v >= b) {
      if (k - k_best > stall) break;
    } else {
      b = v;
      std::memcpy(y, x, sizeof(double) * static_cast<uint64_t>(n));
    }
    if (ctx->solve && ctx->solve->summary.restart_count == 0 && control->display > 0 && timer_ticks_since_mark(env, sw, -1.0))
      msg_printf(env->chan_results,
                 "Feasibility pump: elapsed %.2f sec., %.2f ticks, phase %d, iter %d, best infeas %.2f\n",
                 timer_elapsed_seconds(env, sw), timer_elapsed_ticks(env, sw), phase, k, b);
    tick_add(ticks, 4 * static_cast<uint64_t>(count) + static_cast<uint64_t>(n0));
    // Leaves before the counter moves, so a phase that succeeds in its very first round reports 0
    // iterations.
    if (v < kZero) break;
    ++k;
  }

  *iterations = k;
  *best_infeasibility = b;
  // Called here and not left to the destructor so that a failed undoing can be returned when the
  // rounds themselves ended well.
  const int undone = restore.finish();
  tick_add(ticks, 2 * static_cast<uint64_t>(n0) + 1);
  return status ? status : undone;
}

namespace {

// The distance sub-MIP: the working LP over the working bounds with the
// search's column types, an objective that counts the distance of each
// integer column to y, and one distance column with two rows for every
// general integer strictly inside its range. Its first solution is fixed
// and solved on the working LP.
int distance_submip(const HeurContext *ctx, const double *y, int32_t *found, double *objective) {
  Environment *env = ctx->env;
  Problem *lp = ctx->lp;
  MipControl *control = heur_control(ctx);
  const int32_t n = ctx->mip_problem->data->ncols;
  const double *wlb = heur_work_lb(ctx), *wub = heur_work_ub(ctx);
  const char *types = search_types(ctx);

  int st = 0;
  ClonedEnv child(env, &st);
  if (!child.env) return st ? st : ZRVERR_NO_MEMORY;
  heur_submip_watch_attach(child.env);
  ParamRunScope scope(child.env);
  if (!st) st = scope.set(kParamScrind, 0);
  // Any integer point will do, as only its integer values are used afterwards.
  if (!st) st = scope.set(kParamIntsollim, int64_t{1});
  if (!st) st = scope.set(kParamNodelim, control->submip_node_lim);
  if (!st) st = scope.set(kParamThreads, 1);
  if (st) return st;
  msg_set_log_file(child.env, nullptr);
  heur_submip_base_params(child.env, &scope);
  if ((st = scope.set(kParamMipkappastats, -1))) return st;
  submip_no_solution_pool(child.env);

  // The working LP's model as the user sees it, read without unscaling
  // the node LP in place.
  if ((st = lp_flush_pending(env, lp))) return st;
  const int32_t ncols = lp->data->ncols, nrows = lp->data->nrows;
  int32_t g = 0;
  // Counts with the same test as the loop that later builds the distance columns; the two must
  // stay equal, since g sizes the arrays that loop fills.
  for (int32_t j = 0; j < n; ++j)
    if (types[j] == 'I' && wlb[j] + 0.5 < y[j] && y[j] < wub[j] - 0.5) ++g;
  const int64_t cols_all = int64_t{ncols} + g;
  if (cols_all > INT32_MAX || int64_t{nrows} + 2 * int64_t{g} > INT32_MAX) {
    err_int_overflow(env, std::max<int64_t>(cols_all, int64_t{nrows} + 2 * int64_t{g}));
    return ZRVERR_INT_OVERFLOW;
  }
  int64_t nz = 0, surplus = 0;
  if (ncols > 0) {
    // Asked with no room on purpose: the negative surplus tells how many entries are needed. An
    // error that comes without a shortage is a real one.
    st = query_get_cols(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, ncols - 1);
    if (st && surplus >= 0) return st;
    st = 0;
  }
  const int64_t entries = -surplus;

  struct Model {
    double *lb = nullptr, *ub = nullptr, *obj = nullptr, *rhs = nullptr, *rng = nullptr, *val = nullptr;
    double *drhs = nullptr, *dval = nullptr;
    char *sense = nullptr, *dsense = nullptr, *ctype = nullptr;
    int64_t *beg = nullptr, *dbeg = nullptr;
    int32_t *cnt = nullptr, *ind = nullptr, *dind = nullptr, *all = nullptr;
    ~Model() {
      mem_free(&lb), mem_free(&ub), mem_free(&obj), mem_free(&rhs), mem_free(&rng), mem_free(&val);
      mem_free(&drhs), mem_free(&dval), mem_free(&sense), mem_free(&dsense), mem_free(&ctype);
      mem_free(&beg), mem_free(&dbeg), mem_free(&cnt), mem_free(&ind), mem_free(&dind), mem_free(&all);
    }
  } a;
  if (!take(&a.lb, ncols) || !take(&a.ub, ncols) || !take(&a.obj, cols_all) || !take(&a.rhs, nrows) ||
      !take(&a.rng, nrows) || !take(&a.val, entries) || !take(&a.drhs, 2 * int64_t{g}) ||
      !take(&a.dval, 4 * int64_t{g}) || !take(&a.sense, nrows) || !take(&a.dsense, 2 * int64_t{g}) ||
      !take(&a.ctype, cols_all) || !take(&a.beg, int64_t{ncols} + 1) || !take(&a.dbeg, 2 * int64_t{g}) ||
      !take(&a.cnt, ncols) || !take(&a.ind, entries) || !take(&a.dind, 4 * int64_t{g}) || !take(&a.all, cols_all))
    return ZRVERR_NO_MEMORY;
  if (ncols > 0 && (st = query_get_cols(env, lp, &nz, a.beg, a.ind, a.val, entries, &surplus, 0, ncols - 1)))
    return st;
  if (ncols > 0 && ((st = query_get_lb(env, lp, a.lb, 0, ncols - 1)) || (st = query_get_ub(env, lp, a.ub, 0, ncols - 1))))
    return st;
  if (nrows > 0 && ((st = query_get_rhs(env, lp, a.rhs, 0, nrows - 1)) ||
                    (st = query_get_sense(env, lp, a.sense, 0, nrows - 1)) ||
                    (st = query_get_rngval(env, lp, a.rng, 0, nrows - 1))))
    return st;
  // The closing start lets the next loop get every column's length as a difference, the last
  // column's too.
  a.beg[ncols] = nz;
  for (int32_t j = 0; j < ncols; ++j) a.cnt[j] = static_cast<int32_t>(a.beg[j + 1] - a.beg[j]);

  // Bounds, types and the distance objective of the integer columns.
  for (int32_t j = 0; j < ncols; ++j) {
    // The MIP's columns take the node's working bounds; further columns of the LP keep their own
    // and are continuous.
    if (j < n) a.lb[j] = wlb[j], a.ub[j] = wub[j];
    a.ctype[j] = j < n ? types[j] : 'C';
    a.obj[j] = 0.0;
    a.all[j] = j;
    if (j >= n || types[j] == 'C') continue;
    // A value within half a unit of a bound counts as rounded to it: with bounds 0 and 1, 0.3
    // costs +1 and 0.8 costs -1. Continuous columns stay at cost 0.
    if (y[j] <= wlb[j] + 0.5)
      a.obj[j] = 1.0;
    else if (y[j] >= wub[j] - 0.5)
      a.obj[j] = -1.0;
  }
  int32_t added = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (types[j] != 'I' || !(wlb[j] + 0.5 < y[j] && y[j] < wub[j] - 0.5)) continue;
    const double v = std::trunc(y[j] + 0.5);
    const int32_t dc = ncols + added;
    const int64_t e = 4 * int64_t{added}, row = 2 * int64_t{added};
    // The distance column takes over the whole cost, and the same two rows as in phase 2 hold it
    // at or above the distance.
    a.obj[j] = 0.0;
    a.obj[dc] = 1.0;
    a.all[dc] = dc;
    a.ctype[dc] = 'C';
    a.dbeg[row] = e, a.dbeg[row + 1] = e + 2;
    a.dind[e] = j, a.dval[e] = 1.0, a.dind[e + 1] = dc, a.dval[e + 1] = -1.0;
    a.dind[e + 2] = j, a.dval[e + 2] = -1.0, a.dind[e + 3] = dc, a.dval[e + 3] = -1.0;
    a.drhs[row] = v, a.drhs[row + 1] = -v;
    a.dsense[row] = a.dsense[row + 1] = 'L';
    ++added;
  }

  OwnedProblem owned(child.env, lp_create_named(child.env, &st, ""));
  Problem *sub = owned.lp;
  if (!sub) return st ? st : ZRVERR_NO_MEMORY;
  st = chg_copylp(child.env, sub, ncols, nrows, 1, a.obj, a.rhs, a.sense, a.beg, a.cnt, a.ind, a.val, a.lb, a.ub,
                  a.rng, nullptr, nullptr);
  if (!st && added > 0)
    st = chg_add_rows(child.env, sub, added, 2 * added, 4 * int64_t{added}, a.drhs, a.dsense, a.dbeg, a.dind,
                      a.dval, nullptr, nullptr);
  // Written again for all columns because the distance columns were added without costs. The
  // problem was created as a minimisation whatever the sense of the MIP.
  if (!st && added > 0) st = chg_obj(child.env, sub, int64_t{ncols} + added, a.all, a.obj);
  if (!st) st = mipdata_copy_ctype(child.env, sub, a.ctype);
  if (st) return st;
  st = entry_mip_optimize(child.env, sub, nullptr);
  // Codes that are not errors pass, and the solution status decides instead.
  if (st && err_is_error_code(st)) return st;
  if (!mip_found_status(sub->solstat)) return 0;
  // The objective list is no longer needed and has at least n entries, so it takes the point.
  double *point = a.obj;
  if ((st = soln_get_x(child.env, sub, point, 0, n - 1))) return st;
  return heur_fix_and_solve(ctx, point, 0, kTag, nullptr, 0, nullptr, nullptr, nullptr, found, nullptr, objective);
}

// Every column the search takes as integer holds an integral value.
bool integral(const HeurContext *ctx, const double *y, double eps) {
  // These are the problem's own types, not those of search_types. Where the two differ, a column
  // the phases treated as continuous can still make this test fail.
  const char *types = ctx->mip_problem->data->ctype;
  const int32_t n = ctx->mip_problem->data->ncols;
  for (int32_t j = 0; j < n; ++j)
    if (types && types[j] != 'C' && std::fabs(y[j] - std::floor(y[j] + eps)) > eps) return false;
  return true;
}

// A counter and not a flag, so that nested heuristics each undo only their own step, on every
// return path.
struct Nesting {
  MipControl *control;
  explicit Nesting(MipControl *c) : control(c) { ++control->heur_nesting; }
  ~Nesting() { --control->heur_nesting; }
};

// The node LP's basis when the pump starts, put back before the node's
// restore so that its solve starts where the node's own ended (the pump's
// solves leave another vertex, and a degenerate node LP has many optimal
// ones).
struct SavedBasis {
  int32_t *cstat = nullptr, *rstat = nullptr;
  int32_t cols = 0, rows = 0;
  bool held = false;
  ~SavedBasis() { mem_free(&cstat), mem_free(&rstat); }
  int save(Environment *env, Problem *lp) {
    cols = lp->data->ncols, rows = lp->data->nrows;
    // Without a basis nothing is held and put_back does nothing.
    if (!lp_has_basis(lp)) return 0;
    if (!take(&cstat, cols) || !take(&rstat, rows)) return ZRVERR_NO_MEMORY;
    if (int st = query_get_base(env, lp, cstat, rstat)) return st;
    // Set last, so a basis that could not be read completely is never put back.
    held = true;
    return 0;
  }
  // After the node's working bounds are back: a column the pump's fixing
  // left fixed would otherwise take its status at the fixed value.
  int put_back(const HeurContext *ctx) const {
    Problem *lp = ctx->lp;
    // The saved statuses fit only an LP of the same shape.
    if (!held || lp->data->ncols != cols || lp->data->nrows != rows) return 0;
    const int32_t nrows = std::min(lp->data->nrows, ctx->mip_problem->data->nrows);
    if (int st = mipdata_set_lp_bounds(ctx->env, lp, nrows, heur_work_lb(ctx), heur_work_ub(ctx), nullptr))
      return st;
    return lp_copybase(ctx->env, lp, cstat, rstat);
  }
};

// Returns 0 with *found unchanged when the node LP is not optimal, when a limit stopped a phase,
// or when the best point fails the integrality test.
int pump_body(const HeurContext *ctx, double *y, SavedBasis *basis, int32_t *found, double *objective) {
  Environment *env = ctx->env;
  MipControl *control = heur_control(ctx);
  const double eps = control->epint;
  const int32_t n = ctx->mip_problem->data->ncols;
  const int32_t tag = row_copy_tag(ctx->lp);

  double z = 0.0;
  if (int st = mip_solve_lp(env, ctx->solve, ctx->lp, ctx->mip, ctx->buffer, ctx->mip_problem->data->ctype,
                            control->node_alg, nullptr, nullptr, nullptr, &z, control->node_x))
    return st;
  if (ctx->lp->solstat != ZRV_STAT_OPTIMAL) return 0;
  // Must come before the phases, whose solves replace the basis.
  if (int st = basis->save(env, ctx->lp)) return st;
  // Indicator constraints have no owner in this build: no big-M rows.

  Stopwatch sw;
  timer_init(&sw);
  timer_start(env, &sw);
  const char *types = search_types(ctx);
  int32_t general = 0;
  for (int32_t j = 0; j < n; ++j) general += types[j] == 'I';
  // With setting 2 the problem's objective takes part from the start and fades; otherwise the
  // rounds follow distance alone.
  double alpha = control->heur.pump == 2 ? 1.0 : 0.0;
  std::memcpy(y, control->node_x, sizeof(double) * static_cast<uint64_t>(n));

  double b = kNone;
  int32_t iterations = 0, perturbations = 0, stop = 0;
  int st = mip_feasibility_pump(ctx, 1, &sw, &alpha, y, &b, &iterations, &perturbations, &stop);
  // Runs even when phase 1 left fractional binaries, and starts from the best point phase 1 found.
  if (!st && general > 0 && !stop)
    st = mip_feasibility_pump(ctx, 2, &sw, &alpha, y, &b, &iterations, &perturbations, &stop);
  if (st || stop) return st;

  // b covers only the columns of the last phase run, so the whole point is tested once more before
  // it is fixed.
  if (b < eps) {
    if (!integral(ctx, y, eps)) return 0;
    // A row copy made under another tag does not match the LP's current record and is dropped
    // before the next solve.
    if (row_copy_tag(ctx->lp) != tag) price_free_row_copy(ctx->lp, env_counter(env));
    return heur_fix_and_solve(ctx, y, 0, kTag, nullptr, 0, nullptr, nullptr, nullptr, found, nullptr, objective);
  }
  return distance_submip(ctx, y, found, objective);
}

int run(const HeurContext *ctx, const HeurMethodRun *, int32_t *found, double *objective) {
  return heur_feasibility_pump(ctx, found, objective);
}

const HeurMethodEntry kPumpEntry{MIP_HEUR_FEASIBILITY_PUMP, "feasibility pump", run};

const HeurMethodRegistration registration{&kPumpEntry};

}  // namespace

// The results are kept in locals and written only at the end, so found and objective may be null
// and hold 0 and 1e75 after an early return.
int heur_feasibility_pump(const HeurContext *ctx, int32_t *found, double *objective) {
  int32_t got = 0;
  double value = kNone;
  if (found) *found = 0;
  if (objective) *objective = kNone;
  MipControl *control = heur_control(ctx);
  if (!ctx || !ctx->env || !ctx->solve || !ctx->lp || !ctx->lp->data || !ctx->mip_problem ||
      !ctx->mip_problem->data || !control || !control->node_x)
    return ZRVERR_NULL_POINTER;
  if (ctx->lp->data->ncols < ctx->mip_problem->data->ncols) return ZRVERR_BAD_ARGUMENT;
  // No quadratic record reaches the pump: a problem with quadratic
  // constraints is not pumped.
  if (lp_is_qcp(ctx->mip_problem) || lp_is_qcp(ctx->lp)) return 0;
  Environment *env = ctx->env;
  Nesting nesting(control);
  const int32_t n = ctx->mip_problem->data->ncols;
  const int32_t tag = row_copy_tag(ctx->lp);

  ScratchArray<double> y(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  if (!y.data) return ZRVERR_NO_MEMORY;
  // The node is packed so that the restore can rebuild it.
  if (ctx->node) {
    if (!ctx->search || !ctx->search->pack_node) return ZRVERR_UNSUPPORTED;
    // Nothing has been changed yet when packing fails, so this return needs no restore.
    if (int st = ctx->search->pack_node(env, ctx->lp, ctx->mip, ctx->mip_problem->data->ctype, ctx->node)) return st;
  }
  SavedBasis basis;
  int status = pump_body(ctx, y.data, &basis, &got, &value);
  tick_add(env_counter(env), 4 * static_cast<uint64_t>(n) + 1);
  if (row_copy_tag(ctx->lp) != tag) price_free_row_copy(ctx->lp, env_counter(env));
  // Comes before the node's restore and runs after a failed pump as well; its own error counts
  // only when there was none before.
  if (int st = basis.put_back(ctx); st && !status) status = st;
  // Takes the status so far and hands back the final one, so the node is restored on failure too.
  status = heur_restore_node_lp(ctx, 0, status);
  if (found) *found = got;
  if (objective) *objective = got ? value : kNone;
  return status;
}
