// The greedy set partition (see set_partition.h) and its start jobs: the
// point found goes through the LP acceptance on the node sub-problem,
// ordered by objective per covered row (13), by objective (14) and by size
// (15).
#include "mip/heur/set_partition.h"

#include <cmath>
#include <new>
#include <vector>

#include "mip/data/mip_data.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/start_jobs.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/sort.h"

namespace {

constexpr double kNone = 1e75;
// Work between two termination checks of the greedy pass.

// The rows' state as columns are added: activity minus right-hand side,
// the rows met exactly and those over-covered.
struct Cover {
  std::vector<double> r;
  int32_t met = 0;
  int32_t over = 0;
  double eps = 0;

  void count(double v, int32_t sign) {
    if (v > eps) over += sign;
    else if (v >= -eps) met += sign;
  }
  void add(int32_t i, double a) {
    count(r[i], -1);
    r[i] += a;
    count(r[i], 1);
  }
};

// Whether the model can be a partition at all: every column binary and
// every row an equality, by the record's counts when it has them, else by
// the senses (work charged per row scanned).
bool all_equalities(const LpData *d, const MipSolveRecord *solve, uint64_t *work) {
  if (!solve || solve->nbin < 0 || solve->neq < 0) {
    for (int32_t i = 0; i < d->nrows; ++i) {
      ++*work;
      if (d->sense[i] != 'E') return false;
    }
    return true;
  }
  return solve->nbin >= d->ncols && solve->neq >= d->nrows;
}

int partition(const HeurContext *ctx, int32_t direct, int32_t ordering, const Stopwatch *watch, int32_t *found,
              double *objective, uint64_t *work) {
  Environment *env = ctx->env;
  Problem *lp = ctx->mip_problem;
  const LpData *d = lp->data;
  TickCounter *ticks = env_counter(env);
  if (mipdata_sos_count(env, lp) > 0 || lp_has_indicators(lp) || qc_count(lp) > 0) return 0;
  if (!d->ctype || !all_equalities(d, ctx->solve, work)) return 0;
  const int32_t m = d->nrows, n = d->ncols;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;

  Cover cover;
  cover.eps = kParamEprhs.get(env);
  cover.r.resize(static_cast<size_t>(m));
  for (int32_t i = 0; i < m; ++i) {
    cover.r[i] = -d->rhs[i];
    cover.count(cover.r[i], 1);
  }
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  std::vector<int32_t> cand;
  cand.reserve(static_cast<size_t>(n));
  double z = 0.0;

  // The columns at 1 are in every cover; the free ones are the candidates.
  int32_t j = 0;
  for (; j < n && d->ctype[j] == 'B'; ++j) {
    *work += 7;
    if (d->lb[j] > 0.5) {
      x[j] = 1.0;
      z += d->obj[j];
      const int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
      for (int64_t k = beg; k < end; ++k) cover.add(d->matind[k], d->matval[k]);
      *work += 1 + 4 * static_cast<uint64_t>(d->matcnt[j]);
    } else if (d->ub[j] >= 0.5) {
      cand.push_back(j);
    }
  }
  if (cover.over > 0 || j < n) return 0;
  tick_add(ticks, *work);
  *work = 0;
  if (int st = limit_check_termination(env)) return limit_status_to_mip_nosol(st);

  const int32_t count = static_cast<int32_t>(cand.size());
  if (cover.met < m && ordering != SET_PARTITION_INDEX) {
    std::vector<double> key(static_cast<size_t>(count));
    std::vector<double> tie;
    if (ordering == SET_PARTITION_SIZE) tie.resize(static_cast<size_t>(count));
    for (int32_t q = 0; q < count; ++q) {
      const int32_t c = cand[q];
      const int32_t len = d->matcnt[c];
      const double cost = d->obj[c] * sense;
      switch (ordering) {
        case SET_PARTITION_COST: key[q] = len > 0 ? cost : kNone; break;
        case SET_PARTITION_COST_PER_ROW: key[q] = len > 0 ? cost / len : kNone; break;
        default:
          key[q] = len > 0 ? 1.0 / len : kNone;
          tie[q] = cost;
          break;
      }
    }
    if (ordering == SET_PARTITION_SIZE) sort_dbl_key_tie_asc(count, key.data(), tie.data(), cand.data(), ticks);
    else sort_dbl_int_asc(count, key.data(), cand.data(), ticks);
    tick_add(ticks, 3 * static_cast<uint64_t>(count));
    if (int st = limit_check_termination(env)) return limit_status_to_mip_nosol(st);
  }

  // Each candidate is taken when it over-covers no row.
  uint64_t since_check = 0;
  for (int32_t q = 0; q < count && cover.met < m; ++q) {
    const int32_t c = cand[q];
    const int64_t beg = d->matbeg[c], end = beg + d->matcnt[c];
    bool fits = true;
    for (int64_t k = beg; k < end && fits; ++k) {
      since_check += 5;
      const double a = d->matval[k];
      fits = a >= 0.0 && cover.r[d->matind[k]] + a <= cover.eps;
    }
    if (fits) {
      x[c] = 1.0;
      z += d->obj[c];
      for (int64_t k = beg; k < end; ++k) cover.add(d->matind[k], d->matval[k]);
      since_check += 3 * static_cast<uint64_t>(end - beg);
    }
    if (int st = heur_charge_batch(env, ticks, &since_check)) return st;
  }
  *work += since_check;
  if (cover.met < m) return 0;

  // The record's cutoff is in the minimisation form, as the objective's
  // sum of the chosen columns is compared in it.
  const double cutoff = ctx->solve && ctx->solve->incumbent ? incumbent_get_cutoff(env, ctx->solve->incumbent) : kNone;
  if (!(cutoff > sense * z)) return 0;
  if (direct) return heur_offer_direct(ctx, x.data(), watch, found, objective);
  int st = heur_fix_and_solve(ctx, x.data(), 0, 0, nullptr, 0, nullptr, nullptr, nullptr, found, nullptr, objective);
  const int reset = heur_reset_node_bounds(env, lp, ctx->lp, ctx->solve);
  return st ? st : reset;
}

template <int32_t kOrdering>
int partition_job(StartJob *job) {
  int32_t found = 0;
  double objective = kNone;
  return heur_greedy_set_partition(&job->ctx, 0, kOrdering, job->watch, &found, &objective);
}

constexpr StartJobEntry kJobs[] = {
    {13, "greedy set partition by cost per row", true, partition_job<SET_PARTITION_COST_PER_ROW>},
    {14, "greedy set partition by cost", true, partition_job<SET_PARTITION_COST>},
    {15, "greedy set partition by size", true, partition_job<SET_PARTITION_SIZE>},
};
const StartJobRegistration registration{&kJobs[0], &kJobs[1], &kJobs[2]};

}  // namespace

int heur_greedy_set_partition(const HeurContext *ctx, int32_t direct, int32_t ordering, const Stopwatch *watch,
                              int32_t *found, double *objective) {
  int32_t taken = 0;
  double value = kNone;
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (!ctx || !ctx->env || !ctx->mip_problem || !ctx->mip_problem->data) return ZRVERR_NULL_POINTER;
  if (!direct && (!ctx->lp || !ctx->solve)) return ZRVERR_NULL_POINTER;
  if (ordering < SET_PARTITION_INDEX || ordering > SET_PARTITION_SIZE) return ZRVERR_BAD_ARGUMENT;
  MipControl *control = ctx->mip ? ctx->mip->control : nullptr;
  if (control) ++control->heur_nesting;
  uint64_t work = 0;
  int st = 0;
  try {
    st = partition(ctx, direct, ordering, watch, &taken, &value, &work);
  } catch (const std::bad_alloc &) {
    st = ZRVERR_NO_MEMORY;
  }
  tick_add(env_counter(ctx->env), work);
  if (control) --control->heur_nesting;
  if (found) *found = taken;
  if (objective) *objective = taken ? value : kNone;
  return st;
}
