// The bit-flip local search: the model of 0/1 values it searches, its
// modes and targets, the restarts and the hand-over (see bitflip_search.h).
#include "mip/heur/bitflip_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/start_jobs.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/best_bound.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"

namespace {

// Stands for "no objective" in the results and, negated, for a missing best bound.
constexpr double kNone = 1e75;
constexpr double kTiny = 1e-13;
constexpr int32_t kDefaultPasses = 8;
// Also the stop for huge upper bounds: with U = 1e20 no power up to 2^62 reaches U, so the loop in
// bits_for ends at 62 and the build then cuts the count down to its own limit.
constexpr int32_t kMaxBits = 62;

// At least one element is requested, so an empty array still gets a non-null pointer and null can
// be read as out of memory.
template <class T> bool alloc(T **p, int64_t count) {
  *p = static_cast<T *>(mem_calloc(static_cast<uint64_t>(count > 1 ? count : 1), sizeof(T)));
  return *p != nullptr;
}

// The bits a column of rounded range [L, U] needs (2^H >= U), at most
// kMaxBits.
int32_t bits_for(double U) {
  // U = 5 gives h = 3 (4 < 5 <= 8). The weights 2, 4, 8 plus the column's own 1 then reach 15,
  // beyond U, which is why each expanded column also gets an upper-bound row.
  int32_t h = 0;
  while (h < kMaxBits && std::ldexp(1.0, h) < U) ++h;
  return h;
}

// The weight of bit k of an expanded column.
double bit_weight(int32_t k) { return std::ldexp(1.0, k + 1); }

}  // namespace

// Zero means the default of 8 and a negative count divides it: -2 gives 4 and -3 gives 2. From -9
// down the integer division gives 0, and the search then returns without building anything.
int64_t bitflip_pass_count(int64_t passes) {
  if (passes == 0) return kDefaultPasses;
  return passes < 0 ? kDefaultPasses / (-passes) : passes;
}

double bitflip_target_candidate(double a, double z, double b) {
  if (a < 0) return z - std::fabs(a) * (z - b);
  return std::fabs(z) < kTiny ? -a : z - a * std::fabs(z);
}

// Fills w with the 0/1 model. A return of 0 with *built false means that the model does not suit
// the search and that w owns nothing; once *built is true the caller must free w. On an error
// everything allocated here has already been freed.
int heur_bitflip_build(const HeurContext *ctx, int32_t deterministic, BitflipWork *w, bool *built) {
  *built = false;
  const LpData *d = ctx->mip_problem->data;
  MipControl *control = heur_control(ctx);
  const int32_t n = d->ncols, m = d->nrows;
  for (int32_t i = 0; i < m; ++i)
    if (d->sense[i] != 'L' && d->sense[i] != 'G' && d->sense[i] != 'E') return 0;
  const double *wlb = heur_work_lb(ctx), *wub = heur_work_ub(ctx);
  const int32_t int_bits = control->heur.bitflip_integer_bits;
  const int32_t cont_bits = control->heur.bitflip_continuous_bits;

  // The expansions, in column order.
  BitflipExpansion *exp = nullptr;
  double *exp_lower = nullptr, *exp_upper = nullptr;
  if (!alloc(&exp, n) || !alloc(&exp_lower, n) || !alloc(&exp_upper, n)) {
    mem_free(&exp), mem_free(&exp_lower), mem_free(&exp_upper);
    return ZRVERR_NO_MEMORY;
  }
  int32_t nexp = 0, nbits = 0, nextra = 0;
  for (int32_t j = 0; j < n; ++j) {
    const char t = d->ctype ? d->ctype[j] : 'C';
    // The sign of p selects the policy. A positive limit is strict: a column needing too many bits
    // ends the whole build. A negative one shortens the expansion to fit. Types other than 'I' and
    // 'C' get 0 and stay plain 0/1 columns.
    const int32_t p = t == 'I' ? int_bits : t == 'C' ? cont_bits : 0;
    if (p == 0) continue;
    const double lb = wlb[j], ub = wub[j];
    if (p > 0 && (std::fabs(lb) > kHeurIntClamp || std::fabs(ub) > kHeurIntClamp)) continue;
    // Rounds to the nearest integers, with halves widening the range: bounds 0.5 and 2.5 become 0
    // and 3.
    const double L = std::ceil(lb - 0.5), U = std::floor(ub + 0.5);
    // The column's own value and its bits all have positive weights, so negative values cannot be
    // represented; under a positive limit such a column is left unexpanded.
    if (U < L || (L < 0 && p > 0)) continue;
    if (U <= 1) continue;
    int32_t h = bits_for(U);
    const int32_t mag = std::abs(p);
    if (h >= mag) {
      if (p > 0) {
        mem_free(&exp), mem_free(&exp_lower), mem_free(&exp_upper);
        return 0;
      }
      // The own value counts as one of the mag binary digits. With p = -3 two bits remain, of
      // weights 2 and 4, and the column can reach 1 + 2 + 4 = 7 even if its upper bound is larger.
      h = mag - 1;
    }
    if (h <= 0) continue;
    exp[nexp] = BitflipExpansion{j, n + nbits, h, L != 0 ? 1 : 0};
    exp_lower[nexp] = L, exp_upper[nexp] = U;
    ++nexp;
    nbits += h;
    // One row holds the upper bound; a second is needed for a nonzero lower bound, since a sum of
    // 0/1 values is at least 0 by itself.
    nextra += L != 0 ? 2 : 1;
  }

  w->env = ctx->env;
  w->problem = ctx->mip_problem;
  w->node_lp = ctx->lp;
  w->solve = ctx->solve;
  w->mip = ctx->mip;
  w->ctx = ctx;
  w->gen = &control->heur_block;
  w->nrows = m, w->nextra = nextra, w->rows = m + nextra;
  w->ncols = n, w->nbits = nbits, w->cols = n + nbits;
  // From here w owns exp, so the failure path below frees it through w, while exp_lower and
  // exp_upper stay local and are freed separately.
  w->exp = exp, w->nexp = nexp;
  w->obj_constant = d->objoffset;
  w->obj_sense = d->objsense < 0 ? -1.0 : 1.0;
  w->deterministic = deterministic ? 1 : 0;
  w->tol = kParamEprhs.get(ctx->env);
  const int32_t R = w->rows, N = w->cols;

  // Entry counts of the owned blocks.
  int64_t bits_mip = 0;
  // Each bit repeats all of its column's matrix entries, scaled by the bit's weight.
  for (int32_t e = 0; e < nexp; ++e) bits_mip += int64_t{exp[e].bits} * d->matcnt[exp[e].col];
  int64_t extra_entries = 0;
  // In each extra row the column has one entry for itself and one per bit: 3 bits with a lower row
  // take 4 * 2 = 8 entries.
  for (int32_t e = 0; e < nexp; ++e) extra_entries += int64_t{exp[e].bits + 1} * (exp[e].lower_row ? 2 : 1);
  // One allocation holds seven index arrays: the ends of the MIP columns, then begin and end
  // arrays for the bits in the MIP's rows, the columns in the extra rows and the bits in the extra
  // rows. The sum must match the pointer layout below.
  const int64_t own_count = int64_t{n} + 2 * int64_t{nbits} + 2 * int64_t{n} + 2 * int64_t{nbits};
  bool ok = alloc(&w->rhs, R) && alloc(&w->sense, R) && alloc(&w->obj, N) && alloc(&w->own, own_count) &&
            alloc(&w->own_ind, bits_mip + extra_entries) && alloc(&w->own_val, bits_mip + extra_entries);
  if (ok) {
    std::memcpy(w->rhs, d->rhs, sizeof(double) * static_cast<size_t>(m));
    std::memcpy(w->sense, d->sense, static_cast<size_t>(m));
    std::memcpy(w->obj, d->obj, sizeof(double) * static_cast<size_t>(n));
    int64_t *mip_end = w->own;
    int64_t *bm_beg = mip_end + n, *bm_end = bm_beg + nbits;
    int64_t *me_beg = bm_end + nbits, *me_end = me_beg + n;
    int64_t *be_beg = me_end + n, *be_end = be_beg + nbits;
    for (int32_t j = 0; j < n; ++j) mip_end[j] = d->matbeg[j] + d->matcnt[j];
    w->mip_in_mip = BitflipEntries{d->matbeg[n > 0 ? n - 1 : 0] + (n > 0 ? d->matcnt[n - 1] : 0), d->matbeg,
                                   mip_end, d->matind, d->matval};
    // The bits in the MIP's rows and in the objective.
    int64_t p = 0;
    // p runs on through all three owned blocks, which share own_ind and own_val. The begin and end
    // values are therefore absolute positions, and base and base2 serve just to count a block's
    // entries.
    for (int32_t e = 0; e < nexp; ++e) {
      const int32_t j = exp[e].col;
      for (int32_t k = 0; k < exp[e].bits; ++k) {
        const int32_t b = exp[e].first_bit - n + k;
        const double wt = bit_weight(k);
        bm_beg[b] = p;
        for (int64_t q = d->matbeg[j]; q < mip_end[j]; ++q) w->own_ind[p] = d->matind[q], w->own_val[p++] = d->matval[q] * wt;
        bm_end[b] = p;
        w->obj[n + b - 0] = d->obj[j] * wt;
      }
    }
    w->bits_in_mip = BitflipEntries{p, bm_beg, bm_end, w->own_ind, w->own_val};
    // The extra rows: the column's own value in them, then its bits.
    const int64_t base = p;
    int32_t row = m;
    // A single walk over the columns works because exp is in ascending column order. Unexpanded
    // columns get an empty range. The upper-bound row comes first and the lower one, if present,
    // right after it; the loop over the bits below has to number the rows the same way.
    for (int32_t j = 0, e = 0; j < n; ++j) {
      me_beg[j] = p;
      if (e < nexp && exp[e].col == j) {
        w->own_ind[p] = row, w->own_val[p++] = 1.0;
        if (exp[e].lower_row) w->own_ind[p] = row + 1, w->own_val[p++] = 1.0;
        w->rhs[row] = exp_upper[e], w->sense[row] = 'L';
        if (exp[e].lower_row) w->rhs[row + 1] = exp_lower[e], w->sense[row + 1] = 'G';
        row += exp[e].lower_row ? 2 : 1;
        ++e;
      }
      me_end[j] = p;
    }
    w->mip_in_extra = BitflipEntries{p - base, me_beg, me_end, w->own_ind, w->own_val};
    const int64_t base2 = p;
    row = m;
    for (int32_t e = 0; e < nexp; ++e) {
      for (int32_t k = 0; k < exp[e].bits; ++k) {
        const int32_t b = exp[e].first_bit - n + k;
        be_beg[b] = p;
        w->own_ind[p] = row, w->own_val[p++] = bit_weight(k);
        if (exp[e].lower_row) w->own_ind[p] = row + 1, w->own_val[p++] = bit_weight(k);
        be_end[b] = p;
      }
      row += exp[e].lower_row ? 2 : 1;
    }
    w->bits_in_extra = BitflipEntries{p - base2, be_beg, be_end, w->own_ind, w->own_val};
    int32_t nobj = 0;
    for (int32_t j = 0; j < N; ++j) nobj += w->obj[j] != 0.0;
    ok = alloc(&w->objcols, nobj);
    if (ok) {
      for (int32_t j = 0; j < N; ++j)
        if (w->obj[j] != 0.0) w->objcols[w->nobjcols++] = j;
    }
  }
  mem_free(&exp_lower), mem_free(&exp_upper);
  // Room for logging an eighth of the columns, with at least 4 slots: 32 columns give 4 and 80
  // give 10.
  w->flip_cap = N <= 32 ? 4 : N / 8;
  ok = ok && alloc(&w->x, N) && alloc(&w->best_x, N) && alloc(&w->flips, w->flip_cap) && alloc(&w->act, R) &&
       alloc(&w->score, R) && alloc(&w->lower_sum, R) && alloc(&w->raise_sum, R) && alloc(&w->vlist, R + 1) &&
       alloc(&w->lower_count, R) && alloc(&w->raise_count, R) && alloc(&w->lower_len, R) &&
       alloc(&w->raise_len, R) && alloc(&w->lower_list, R) && alloc(&w->raise_list, R) && alloc(&w->tabu, N) &&
       alloc(&w->row_mark, R) && alloc(&w->col_mark, N) && alloc(&w->rand_buf, kBitflipRandomBuffer);
  // A failed allocation above skips all later ones, so w may be partly filled here, with the
  // remaining pointers still null.
  if (!ok) {
    bitflip_work_free(w);
    return ZRVERR_NO_MEMORY;
  }
  w->fresh = 1;
  tick_add(env_counter(ctx->env), static_cast<uint64_t>(N) + static_cast<uint64_t>(R) +
                                      static_cast<uint64_t>(bits_mip + extra_entries));
  *built = true;
  return 0;
}

// Sets the start assignment and resets all that depends on it. *stuck 1 with a return of 0 means
// there is nothing to search from, either for want of an incumbent point or because some violated
// row or the objective has no repairing column; callers stop without an error.
int heur_bitflip_restart(BitflipWork *w, int32_t start_type, double target, int32_t *stuck) {
  *stuck = 0;
  const int32_t n = w->ncols, N = w->cols;
  switch (start_type) {
    case 1: std::memset(w->x, 0, static_cast<size_t>(N)); break;
    case 2: std::memset(w->x, 1, static_cast<size_t>(N)); break;
    case 3: {
      IncumbentState *inc = w->solve ? w->solve->incumbent : nullptr;
      if (!inc || !incumbent_has_x(inc)) {
        *stuck = 1;
        return 0;
      }
      MemArray<double> v(n);
      if (!v.data) return ZRVERR_NO_MEMORY;
      if (incumbent_copy_x(w->env, inc, v.data)) {
        *stuck = 1;
        return 0;
      }
      const char *ctype = w->problem->data->ctype;
      for (int32_t j = 0; j < n; ++j) {
        const bool continuous = !ctype || ctype[j] == 'C';
        // Without expansions a continuous column starts at 0 whatever its incumbent value. The
        // values set here for expanded columns are overwritten by the loop below.
        w->x[j] = w->nexp == 0 && continuous ? 0 : v.data[j] > 0.5;
      }
      for (int32_t e = 0; e < w->nexp; ++e) {
        const BitflipExpansion &x = w->exp[e];
        double r = v.data[x.col];
        // Splits the value greedily from the largest weight down: 5 with two bits takes 4, skips 2
        // and leaves 1 for the column's own value. A value beyond the reach sets every bit.
        for (int32_t k = x.bits - 1; k >= 0; --k) {
          const double wt = std::ldexp(1.0, k + 1);
          // The tolerance absorbs rounding noise: without it 1.9999999999 would miss the bit of
          // weight 2 and end up as 1.
          const bool on = r >= wt - 1e-9;
          if (on) r -= wt;
          w->x[x.first_bit + k] = on;
        }
        w->x[x.col] = r > 0.5;
      }
      break;
    }
    case 4: {
      const double *lb = heur_work_lb(w->ctx);
      // An expanded column also starts at 0 or 1 here, so a lower bound of 5 gives 1 with all bits
      // off, and its lower row starts violated.
      for (int32_t j = 0; j < n; ++j) w->x[j] = lb[j] > 0.5;
      std::memset(w->x + n, 0, static_cast<size_t>(N - n));
      break;
    }
    // Any other type keeps the current assignment, for example the one the previous pass ended
    // with.
    default: break;
  }
  // The flip log records changes since best_x was saved, so copying x and emptying the log belong
  // together. The tabu entries likewise refer to the step clock and are cleared along with it.
  std::memcpy(w->best_x, w->x, static_cast<size_t>(N));
  std::fill(w->tabu, w->tabu + N, int64_t{0});
  w->step = 0;
  w->flip_count = 0;
  w->flip_overflow = 0;
  w->target = target < kBitflipNoTarget ? target * w->obj_sense : w->obj_sense * kBitflipNoTarget;
  int32_t row = -1;
  // Must come last: the activities, scores and repairing lists are derived from the assignment and
  // the target set above.
  return heur_bitflip_init_rows(w, stuck, &row);
}

int heur_bitflip_hand_over(BitflipWork *w, int32_t *found, double *objective) {
  *found = 0;
  *objective = kNone;
  if (!w->ctx) return 0;
  MemArray<double> point(w->ncols);
  if (!point.data) return ZRVERR_NO_MEMORY;
  // Reads best_x, not the current x. Expanded columns are then summed up: own value 1 with bits 0
  // and 1 of weights 2 and 4 gives 1 + 4 = 5.
  for (int32_t j = 0; j < w->ncols; ++j) point.data[j] = w->best_x[j];
  for (int32_t e = 0; e < w->nexp; ++e)
    for (int32_t k = 0; k < w->exp[e].bits; ++k)
      point.data[w->exp[e].col] += bit_weight(k) * w->best_x[w->exp[e].first_bit + k];
  // Bound check on; tag 1 asks the root for a neighbourhood search around a
  // point found without the LP's guidance.
  return heur_fix_and_solve(w->ctx, point.data, 0, 1, nullptr, 0, nullptr, nullptr, nullptr, found, nullptr,
                            objective);
}

// Runs up to the requested passes on a freshly built model. Unsuitable models, a zero pass count
// and a stuck start all return 0 with *found 0, so a caller must look at *found, not just at the
// status.
int heur_bitflip_search(const HeurContext *ctx, double a, int64_t passes, int32_t feasibility_only,
                        int32_t deterministic, int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (int st = heur_check_context(ctx)) return st;
  MipControl *control = heur_control(ctx);
  HeurNestingGuard nesting(control);
  const LpData *d = ctx->mip_problem->data;
  const int32_t n = d->ncols;
  if (n <= 0) return 0;
  const HeurRunSettings &s = control->heur;

  // Without expansions every column must be binary.
  if (s.bitflip_integer_bits == 0 && s.bitflip_continuous_bits == 0) {
    int32_t nbin = ctx->solve ? ctx->solve->nbin : -1;
    if (nbin < 0) {
      nbin = 0;
      for (int32_t j = 0; j < n; ++j) nbin += d->ctype && d->ctype[j] == 'B';
    }
    if (nbin < n) return 0;
  }
  const int64_t count = bitflip_pass_count(passes);
  if (count < 1) return 0;

  BitflipWork w;
  bool built = false;
  if (int st = heur_bitflip_build(ctx, deterministic, &w, &built)) return st;
  if (!built) return 0;
  // Declared after the build has succeeded, so every later return, including a failed
  // heur_pack_node, frees the work record.
  struct Release {
    BitflipWork *w;
    ~Release() { bitflip_work_free(w); }
  } release{&w};

  const bool packed = ctx->node != nullptr;
  if (packed)
    if (int st = heur_pack_node(ctx)) return st;

  int status = 0;
  int32_t got = 0;
  double value = kNone;
  // The lambda lets the search stop at many points while control still reaches
  // heur_restore_node_lp below, which must follow a successful heur_pack_node.
  [&]() {
    IncumbentState *inc = ctx->solve ? ctx->solve->incumbent : nullptr;
    int32_t start_type = 1;
    double target = kBitflipNoTarget;
    // With no incumbent, or in a feasibility run, the search starts from all zeros without a
    // target, and neither a nor the start type setting is used.
    if (!feasibility_only && inc && incumbent_exists(inc)) {
      start_type = s.bitflip_start_type;
      if (a == 0.0 || start_type == 0) return;
      const double z = incumbent_get_objective(inc);
      const double b = ctx->solve->bestbound ? mipdata_bestbound_get(ctx->solve->bestbound) : -kNone;
      target = incumbent_cutoff_from_value(ctx->env, inc, INCUMBENT_CUTOFF_INCUMBENT, bitflip_target_candidate(a, z, b));
      // No solution can be better than the best bound, so a target below it could not be met.
      if (b > target) target = b + kTiny;
      // A target equal to the incumbent's value would ask for no improvement.
      if (std::fabs(z - target) < kTiny) return;
    }
    w.noise = 0.04;
    // Marks the random buffer as used up, so the first draw refills it. Restarts leave the
    // position alone, and later passes continue the same stream.
    w.rand_next = kBitflipRandomBuffer;
    tick_add(env_counter(ctx->env), static_cast<uint64_t>(w.rows / 8 + w.cols / 8 + 2));
    int32_t stuck = 0;
    if ((status = heur_bitflip_restart(&w, start_type, target, &stuck)) || stuck) return;
    for (int64_t pass = 0; pass < count; ++pass) {
      double best = 0;
      if ((status = heur_bitflip_pass(&w, &got, &value, &best)) || got) return;
      // Only a pass that came close earns a restart.
      if (pass + 1 >= count || !(best > 1e-9 && best <= 20)) return;
      if ((status = heur_bitflip_restart(&w, start_type, target, &stuck)) || stuck) return;
    }
  }();
  if (packed) status = heur_restore_node_lp(ctx, 0, status);
  if (got) {
    if (found) *found = 1;
    if (objective) *objective = value;
  }
  return status;
}

int start_heur_bitflip_job(StartJob *job, double target, int32_t feasibility_only, int32_t deterministic) {
  if (int st = start_heur_prepare_job(job)) return st;
  int32_t found = 0;
  double value = kNone;
  // A deterministic job runs a single pass; otherwise the 0 selects the default of 8.
  const int st = heur_bitflip_search(&job->ctx, target, deterministic ? 1 : 0, feasibility_only, deterministic,
                                     &found, &value);
  // The job is reset after failures too, with the search's status passed through it.
  return start_job_reset(job, st);
}

namespace {

// Entry for the heuristic table: flip_effort becomes the target parameter a and flip_work the pass
// count, in random mode and with the incumbent taken into account.
int run_bitflip(const HeurContext *ctx, const HeurMethodRun *run, int32_t *found, double *objective) {
  if (!run) return ZRVERR_NULL_POINTER;
  return heur_bitflip_search(ctx, run->flip_effort, run->flip_work, 0, 0, found, objective);
}

int run_job_deterministic(StartJob *job) { return start_heur_bitflip_job(job, *job->value, 0, 1); }

// A value below -1 asks for a feasibility run: it becomes -3 minus itself,
// so the search starts at the target the value encodes.
int run_job_random(StartJob *job) {
  double v = *job->value;
  if (v < -1) {
    // For example -5 becomes 2 and -2 becomes -1. The new value is also stored back in the job, so
    // later readers see it instead of the original.
    v = -3 - v;
    *job->value = v;
    return start_heur_bitflip_job(job, v, 1, 0);
  }
  return start_heur_bitflip_job(job, v, 0, 0);
}

const HeurMethodEntry kBitflipMethod{MIP_HEUR_BITFLIP_SEARCH, "bit-flip search", run_bitflip};
// Namespace-scope objects of one file are initialised in order, so the registration stays below
// the entry it points to; the same holds for the two jobs below.
const HeurMethodRegistration registration{&kBitflipMethod};

const StartJobEntry kJobDeterministic{9, "deterministic bit-flip search", false, run_job_deterministic};
const StartJobEntry kJobRandom{10, "bit-flip search", false, run_job_random};
const StartJobRegistration job_registration{&kJobDeterministic, &kJobRandom};

}  // namespace
