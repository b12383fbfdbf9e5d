// The randomised rounding dive: rounds the node LP solution in rounds (by
// fractionality, at random, or to the nearest integer), re-solves the
// working LP after each round and offers an integral optimum below the
// cutoff. The node is packed first and restored on every path.
#include "mip/heur/rounding_dive.h"

#include <cmath>

#include "mip/heur/heuristic_services.h"
#include "mip/heur/heuristic_stats.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "mip/run/working_lp_bounds.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/ticks.h"
#include "simplex/host/basis_header.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kNone = 1e75;
constexpr double kRangeGap = 1e-10;
// Columns at or beyond this magnitude are left alone: none of the variants rounds or freezes them.
constexpr double kHugeValue = 2.1e9;
constexpr double kFloorNudge = 1e-10;
constexpr double kRandomDownShare = 0.2;  // non-general columns go down at 0.2 (1 - f)

bool is_integer(char t) { return t != 'C'; }

// Rounds down, except that a value within eps below an integer counts as that integer: with eps
// 1e-5, 2.999995 gives 3 and its fraction is 5e-6, not 0.999995.
double rounded(double x, double eps) { return std::floor(x + eps); }
double fraction(double x, double eps) { return std::fabs(x - rounded(x, eps)); }
double down_value(double x) { return std::floor(x + kFloorNudge); }
// Always one above down_value, so an integral 3 would give 4. Callers therefore pass only values
// they have found to be fractional.
double up_value(double x) { return std::floor(x + kFloorNudge) + 1.0; }

bool has_range(const RoundingRoundInput *in, int32_t j) { return std::fabs(in->ub[j] - in->lb[j]) > kRangeGap; }

// Fixed columns fail the range test, so a column drops out of later rounds once a round has fixed
// it.
bool candidate(const RoundingRoundInput *in, int32_t j) {
  const double x = in->x[j];
  return is_integer(in->types[j]) && has_range(in, j) && fraction(x, in->eps) > in->eps &&
         std::fabs(x) < kHugeValue;
}

// With integral working bounds, a value strictly between them has both its neighbours inside as
// well, so either rounding stays within the bounds.
bool strictly_inside_work(const RoundingRoundInput *in, int32_t j) {
  return in->work_lb[j] < in->x[j] && in->x[j] < in->work_ub[j];
}

// The basic structural column of row i, or -1.
int32_t basic_column(const RoundingRoundInput *in, int32_t i) {
  // Entries outside 0 to ncols - 1 do not name a structural column and must not be used as an
  // index into the column arrays.
  const int32_t c = in->head[i];
  return c >= 0 && c < in->ncols ? c : -1;
}

// Appends without a capacity check. This holds because a round lists a column at most once:
// rounding takes fractions above eps, freezing takes distances below it. An array of ncols entries
// is thus enough.
struct FixList {
  RoundingFix *fixes;
  int32_t count = 0;
  void add(int32_t j, double v) { fixes[count++] = {j, v}; }
};

int32_t round_by_fractionality(const RoundingRoundInput *in, FixList *out) {
  const int32_t n = in->ncols;
  // Without any candidate these starting values give a spread of -1, which leads to the branches
  // below; they find nothing either.
  double fmax = 0.0, fmin = 1.0;
  for (int32_t j = 0; j < n; ++j) {
    if (!candidate(in, j)) continue;
    const double f = fraction(in->x[j], in->eps);
    fmax = std::max(fmax, f);
    fmin = std::min(fmin, f);
  }
  int32_t made = 0;
  // Only the extremes move: of the fractions 0.2, 0.5 and 0.9 the first goes down, the last up,
  // and 0.5 waits for the next LP solution. Ties with an extreme move together.
  if (fmax - fmin >= in->eps) {
    for (int32_t j = 0; j < n; ++j) {
      if (!candidate(in, j) || !strictly_inside_work(in, j)) continue;
      const double f = fraction(in->x[j], in->eps);
      if (f <= fmin) out->add(j, down_value(in->x[j])), ++made;
      else if (f >= fmax) out->add(j, up_value(in->x[j])), ++made;
    }
  } else if (!in->head) {
    // With all fractions practically equal there is no extreme to pick, and rounding every
    // candidate at once would be too coarse, so a single column goes up.
    for (int32_t j = 0; j < n; ++j)
      if (candidate(in, j) && strictly_inside_work(in, j)) {
        out->add(j, up_value(in->x[j]));
        ++made;
        break;
      }
  } else if (in->nrows > 0) {
    // One turn over the rows from the middle on: the basic candidate of
    // smallest range goes up.
    int32_t kept = -1;
    double best = kNone;
    const int32_t m = in->nrows;
    // For 5 rows the order is 2, 3, 4, 0, 1. The strict comparison below keeps the first of equal
    // ranges.
    for (int32_t step = 0; step < m; ++step) {
      const int32_t c = basic_column(in, (m / 2 + step) % m);
      if (c < 0 || !candidate(in, c) || !strictly_inside_work(in, c)) continue;
      const double range = std::fabs(in->ub[c] - in->lb[c]);
      if (range != 0.0 && range < best) best = range, kept = c;
    }
    if (kept >= 0) {
      out->add(kept, std::ceil(in->x[kept]));
      ++made;
    }
  }
  // Integral nonzero values are frozen (not counted as roundings).
  for (int32_t j = 0; j < n; ++j) {
    const double x = in->x[j];
    if (!is_integer(in->types[j]) || !has_range(in, j)) continue;
    const double r = rounded(x, in->eps);
    // Values at zero are left free. Since frozen columns do not add to the result, a round that
    // only freezes reports 0 and ends the dive.
    if (std::fabs(x - r) < in->eps && std::fabs(x) > in->eps && std::fabs(x) < kHugeValue) out->add(j, r);
  }
  return made;
}

// Variant 1 visits the candidates in column order, or the structural basic
// columns in row order when the basis header is known.
template <class Visit> void visit_sequence(const RoundingRoundInput *in, Visit &&visit) {
  // The visitor returns false to stop early. With a header, nonbasic columns are not visited at
  // all.
  if (in->head) {
    for (int32_t i = 0; i < in->nrows; ++i)
      if (int32_t c = basic_column(in, i); c >= 0 && !visit(c)) return;
  } else {
    for (int32_t j = 0; j < in->ncols; ++j)
      if (!visit(j)) return;
  }
}

int32_t round_at_random(const RoundingRoundInput *in, HeurStatBlock *gen, FixList *out) {
  int32_t made = 0;
  // Every visited candidate gets its own draw, so one round may move many columns or none.
  visit_sequence(in, [&](int32_t j) {
    if (!candidate(in, j)) return true;
    const int32_t q = rounding_dive_random_choice(gen, fraction(in->x[j], in->eps), in->types[j]);
    if (q > 0) out->add(j, up_value(in->x[j])), ++made;
    else if (q < 0) out->add(j, down_value(in->x[j])), ++made;
    return true;
  });
  if (made > 0) return made;
  // Nothing rounded: the first binary the draws let go down.
  visit_sequence(in, [&](int32_t j) {
    // The fallback takes binaries only and stops at the first one drawn: a fraction of 0.3 goes
    // down with chance 0.7. It may still round nothing, which ends the dive.
    if (in->types[j] != 'B' || !has_range(in, j)) return true;
    const double f = fraction(in->x[j], in->eps);
    if (!(f > in->eps)) return true;
    const double u = heur_random_uniform(gen);
    if (u < 1.0 - f && std::fabs(in->x[j]) < kHugeValue) {
      out->add(j, down_value(in->x[j]));
      ++made;
      return false;
    }
    return true;
  });
  return made;
}

// Settles every integer column that has a range, integral ones and zeros included, and counts them
// all: 2.4 goes to 2 and 2.5 to 3. It needs neither draws nor working bounds.
int32_t round_to_nearest(const RoundingRoundInput *in, FixList *out) {
  int32_t made = 0;
  for (int32_t j = 0; j < in->ncols; ++j) {
    const double x = in->x[j];
    if (!is_integer(in->types[j]) || !has_range(in, j) || !(std::fabs(x) < kHugeValue)) continue;
    const double r = rounded(x, in->eps), d = std::fabs(x - r);
    if (d <= in->eps) out->add(j, r);
    else if (d < 0.5) out->add(j, down_value(x));
    else out->add(j, up_value(x));
    ++made;
  }
  return made;
}

// The dive's working arrays, taken once per call.
struct DiveArrays {
  ScratchArray<double> lb, ub, values;
  ScratchArray<int32_t> index;
  MemArray<char> letters;
  MemArray<int32_t> head;
  MemArray<RoundingFix> fixes;
  DiveArrays(MipControl *c, int32_t n, int32_t m)
      : lb(c, n, mip_scratch_get_dbl, mip_scratch_put_dbl),
        ub(c, n, mip_scratch_get_dbl, mip_scratch_put_dbl),
        values(c, n, mip_scratch_get_dbl, mip_scratch_put_dbl),
        index(c, n, mip_scratch_get_int, mip_scratch_put_int),
        letters(n),
        head(m),
        fixes(n) {}
  // One test after construction covers all arrays, so the rounds can use them unchecked.
  bool ok() const {
    return lb.data && ub.data && values.data && index.data && letters.data && head.data && fixes.data;
  }
};

// Borrows its pointers; the context and arrays must outlive the dive.
struct Dive {
  const HeurContext *ctx;
  MipControl *control;
  int32_t n;
  DiveArrays *a;
};

// One round on the working LP's current solution: its LP values (no round
// when the LP is not optimal or the values cannot be read), the round's
// fixings applied. Returns 0 or a status; *made the roundings.
int dive_round(Dive *d, int32_t variant, int32_t *made) {
  *made = 0;
  const HeurContext *ctx = d->ctx;
  Environment *env = ctx->env;
  Problem *lp = ctx->lp;
  const int32_t n = d->n;
  // A missing solution or unreadable values end the dive quietly through *made = 0, not as an
  // error.
  if (!lp_solution_is_optimal_strict(lp)) return 0;
  if (soln_get_x(env, lp, d->control->node_x, 0, n - 1)) return 0;
  // These are the LP's current bounds, including the fixings of earlier rounds; the working bounds
  // passed below are separate.
  if (int st = query_get_lb(env, lp, d->a->lb.data, 0, n - 1)) return st;
  if (int st = query_get_ub(env, lp, d->a->ub.data, 0, n - 1)) return st;
  const int32_t m = lp->data->nrows;
  // The header is optional: if it cannot be had, the variants fall back to column order.
  const bool with_head = m > 0 && lp_has_basis(lp) && splx_get_bhead(env, lp, d->a->head.data, nullptr) == 0;
  RoundingRoundInput in{n,
                        ctx->mip_problem->data->ctype,
                        d->control->node_x,
                        d->a->lb.data,
                        d->a->ub.data,
                        heur_work_lb(ctx),
                        heur_work_ub(ctx),
                        with_head ? d->a->head.data : nullptr,
                        m,
                        d->control->epint};
  int32_t count = 0;
  *made = rounding_dive_round(variant, &in, &d->control->heur_block, d->a->fixes.data, &count);
  // Charged also for a round that fixes nothing: 1000 columns and 500 rows cost 4500.
  tick_add(env_counter(env), 4 * static_cast<uint64_t>(n) + static_cast<uint64_t>(m));
  if (count == 0) return 0;
  for (int32_t k = 0; k < count; ++k) {
    d->a->index.data[k] = d->a->fixes.data[k].col;
    // The letter B sets both bounds to the value, so one entry fixes a column.
    d->a->letters.data[k] = 'B';
    d->a->values.data[k] = d->a->fixes.data[k].value;
  }
  return mipdata_apply_bound_changes(env, lp, count, d->a->index.data, d->a->letters.data, d->a->values.data,
                                     nullptr);
}

double heuristic_cutoff(const HeurContext *ctx) {
  // Without an incumbent the cutoff is 1e75, so any ordinary LP value passes.
  return ctx->solve->incumbent ? incumbent_heuristic_cutoff(ctx->solve->incumbent) : kNone;
}

int solve_lp(const HeurContext *ctx, double *z) {
  MipControl *c = ctx->mip->control;
  return mip_solve_lp(ctx->env, ctx->solve, ctx->lp, ctx->mip, ctx->buffer, ctx->mip_problem->data->ctype,
                      c->node_alg, nullptr, nullptr, nullptr, z, c->node_x);
}

int run_rounding_dive(const HeurContext *ctx, const HeurMethodRun *, int32_t *found, double *objective) {
  return heur_rounding_dive(ctx, found, objective);
}

const HeurMethodEntry kRoundingDive{MIP_HEUR_ROUNDING_DIVE, "randomised rounding dive", run_rounding_dive};
const HeurMethodRegistration registration{&kRoundingDive};

}  // namespace

int32_t rounding_dive_random_choice(HeurStatBlock *gen, double f, char type) {
  // For f = 0.3 a general integer goes up with chance 0.3, down with 0.7 * 0.7 = 0.49 and stays
  // with 0.21. Other types go down with only 0.7 * 0.14 = 0.098 and stay with 0.602. The second
  // draw is taken only when the first does not round up.
  if (heur_random_uniform(gen) < f) return 1;
  const double u = heur_random_uniform(gen);
  const double share = type == 'I' ? 1.0 - f : kRandomDownShare * (1.0 - f);
  return u < share ? -1 : 0;
}

int32_t rounding_dive_round(int32_t variant, const RoundingRoundInput *in, HeurStatBlock *gen, RoundingFix *fixes,
                            int32_t *count) {
  *count = 0;
  // Unusable input gives an empty round, not an error. *count is already 0 by then, so it must be
  // a valid pointer.
  if (!in || !fixes || in->ncols <= 0 || !in->types || !in->x || !in->lb || !in->ub) return 0;
  if (variant == 0 && (!in->work_lb || !in->work_ub)) return 0;
  if (variant == 1 && !gen) return 0;
  FixList out{fixes};
  int32_t made = 0;
  if (variant == 0) made = round_by_fractionality(in, &out);
  else if (variant == 1) made = round_at_random(in, gen, &out);
  else made = round_to_nearest(in, &out);
  *count = out.count;
  // The return value counts roundings, while *count also includes frozen columns and may be
  // larger.
  return made;
}

int heur_rounding_dive(const HeurContext *ctx, int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (int st = heur_check_context(ctx)) return st;
  MipControl *control = heur_control(ctx);
  const int32_t n = ctx->mip_problem->data->ncols;
  if (n <= 0 || !ctx->mip_problem->data->ctype) return 0;
  Environment *env = ctx->env;

  // The node's LP; nothing changed yet when it is not optimal.
  double z = kNone;
  // A solve that failed part way has lost the node's solution: the restore
  // solves the node again.
  if (int st = solve_lp(ctx, &z)) return heur_restore_node_lp(ctx, 0, st);
  if (!lp_solution_is_optimal(ctx->lp)) return 0;
  DiveArrays arrays(control, n, ctx->lp->data->nrows);
  // Allocation comes before packing, so this failure can return without a restore.
  if (!arrays.ok()) return ZRVERR_NO_MEMORY;
  if (int st = heur_pack_node(ctx)) return st;

  HeurStatBlock *gen = &control->heur_block;
  const int32_t start = heur_random_uniform(gen) < gen->rounding_variant_prob ? 1 : 0;
  // The starting number of fractional columns is kept as a fixed yardstick for both the violations
  // allowed and the rounds before the variant changes.
  const int32_t f0 = control->frac_count;
  int32_t variant = start, k = 0, got = 0;
  // Cleared on every error exit, so that a broken run does not shift the variant probability.
  // After a success, a probability of 0.5 becomes 0.45 if variant 0 started and 0.55 if variant 1
  // did.
  bool adapt = true;
  int status = 0;
  Dive dive{ctx, control, n, &arrays};
  for (;;) {
    const double cutoff = heuristic_cutoff(ctx);
    int32_t made = 0;
    if ((status = dive_round(&dive, variant, &made))) {
      adapt = false;
      break;
    }
    ++k;
    if (made == 0) break;
    if ((status = solve_lp(ctx, &z))) {
      adapt = false;
      break;
    }
    // Further fixings cannot improve the LP value, so a dive that is infeasible or no better than
    // the cutoff is given up.
    if (!lp_solution_is_optimal(ctx->lp) || !(z < cutoff)) break;
    int32_t violated = 0;
    if ((status = heur_count_violations(ctx, &violated))) {
      adapt = false;
      break;
    }
    if (violated == 0) {
      int32_t accepted = 0;
      double value = kNone;
      if ((status = heur_accept_lp_solution(ctx, 0, 0, &z, &accepted, nullptr, &value, 1))) {
        adapt = false;
        break;
      }
      if (accepted) {
        got = 1;
        if (objective) *objective = value;
        break;
      }
      // The offer may have changed the LP or the incumbent, so both are looked at afresh before
      // another round.
      if (!lp_solution_is_optimal(ctx->lp) || !(z < heuristic_cutoff(ctx))) break;
      continue;
    }
    // More violations than at the start mean the roundings made matters worse.
    if (violated > f0) break;
    // With f0 = 5, round 6 switches to nearest rounding, which settles all remaining integer
    // columns in round 7; if violations are left after that, the dive stops.
    if (k > f0) {
      if (variant == 2) break;
      variant = 2;
    }
  }
  // A success moves the probability toward the starting variant.
  if (adapt && got && f0 > 1 && gen->rounding_variant_prob > 1e-10)
    gen->rounding_variant_prob *= start == 0 ? 0.9 : 1.1;
  if (found) *found = got;
  tick_add(env_counter(env), static_cast<uint64_t>(k) + 1);
  // Every exit from the loop arrives here, success included, so the packed node is restored
  // whatever the status.
  return heur_restore_node_lp(ctx, 0, status);
}
