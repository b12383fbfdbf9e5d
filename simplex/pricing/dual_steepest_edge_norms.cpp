// Dual steepest-edge norms: initial norms (stored, unit, from rows with a
// single basic entry, or by backward solves), the entering-column solve that
// yields tau next to alpha, and the exact, approximate and full-space
// updates after a basis change (see simplex/pricing/dual_pricing.h).
#include <algorithm>
#include <cmath>

#include "factor/lu_factor.h"
#include "model/glue.h"
#include "model/workvec_lp.h"
#include "runtime/channel.h"
#include "runtime/limits.h"
#include "simplex/pricing/dual_pricing.h"
#include "simplex/update/factor_view.h"
#include "simplex/pricing/row_copy.h"

namespace {

// Keeps the quotient s_i / w_i finite.
constexpr double kNormFloor = 1e-13;    // a computed norm of exactly 0
constexpr double kStoredMin = 1e-10;    // stored norms below it are recomputed
constexpr double kExactFloor = 1e-4;    // lowest exact row norm
constexpr double kPivotFloor = 1e-10;   // smallest pivot of the full-space update

int simplex_display(Environment *env) { return env ? kParamSimdisplay.get(env) : 0; }

void announce(Environment *env, const char *text) {
  if (!simplex_display(env)) return;
  msg_printf(env->chan_results, "%s", text);
  // Flushed at once so that the text shows before a long run of solves.
  msg_flush_channel(env->chan_results);
}

// The problem's column j of [A | slack and unit columns].
PackedSparseVector column(const Problem *lp, int32_t j) {
  PackedSparseVector a{};
  lp_get_col_with_slacks(lp, j, &a);
  return a;
}

// Squared norm of row `row` of the pricing row copy (0 without a usual copy).
double row_copy_norm2(const Problem *lp, int32_t row) {
  // Callers add 1 or 2 to the result, so the 0 returned without a usable copy still leaves them a
  // positive norm.
  const PricingRowCopy *c = lp->row_copy;
  if (!c || !c->built || c->block_count != 0 || row < 0 || row >= c->rows) return 0.0;
  double s = 0.0;
  for (int64_t k = c->row_start[row]; k < c->row_end[row]; ++k) s += c->values[k] * c->values[k];
  return s;
}

// ||rho_i||^2, and for the full space also ||rho_i' A_N||^2 + 1; 0 becomes
// 1e-13.
double solved_norm(Problem *lp, int32_t i, bool full_space, TickCounter *ticks) {
  // Uses the work record's rho and pivot_row as scratch, so neither may hold live data when this
  // is called. Without a built row copy the full-space norm lacks its A_N term: ||rho||^2 = 0.25
  // then gives 1.25.
  DualSimplexWork *dw = lp->dual_work;
  btran_unit(splx_factor_of(lp), &dw->rho, i, ticks);
  double w = util_spvec_norm2_squared(&dw->rho, ticks);
  if (full_space) {
    w += 1.0;
    if (lp->row_copy && lp->row_copy->built) {
      util_svec_clear(&dw->pivot_row, ticks);
      price_row_times_matrix(&dw->pivot_row, &dw->rho, lp->row_copy, lp->solution->status_all, nullptr, ticks);
      w += util_svec_norm2_squared(&dw->pivot_row, ticks);
      util_svec_clear(&dw->pivot_row, ticks);
    }
  }
  dw->rho.count = 0;
  return w == 0.0 ? kNormFloor : w;
}

// Polls the termination check between solves when an abort flag is given;
// true when the computation must stop.
bool stop_requested(Environment *env, int *abort) {
  // With a null flag the termination check is not even polled, so the computation runs to its end.
  if (!abort || !env || limit_check_termination(env) == 0) return false;
  *abort = 1;
  return true;
}

// Rows of the basis with a single basic entry: owner position and entry.
struct SingleEntryRows {
  // If row s of the basis has its single entry v at position i, then e_s' B = v e_i', so row i of
  // the inverse is e_s' / v and its squared norm is 1 / v^2. An entry of 2 gives 0.25 without a
  // solve.
  int32_t *count = nullptr;
  int32_t *owner = nullptr;
  double *value = nullptr;
  bool ok = false;
  SingleEntryRows(const Problem *lp, TickCounter *ticks) {
    const int32_t m = lp->data->nrows;
    count = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(m) + 1, 4));
    owner = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(m) + 1, 4));
    value = static_cast<double *>(mem_calloc(static_cast<uint64_t>(m) + 1, 8));
    // Running out of memory is no error: callers test ok and otherwise obtain each norm by a
    // solve.
    ok = count && owner && value;
    if (!ok) return;
    uint64_t work = 0;
    for (int32_t i = 0; i < m; ++i) {
      const PackedSparseVector a = column(lp, lp->solution->head[i]);
      for (int32_t k = 0; k < a.count; ++k) {
        const int32_t s = a.indices[k];
        if (s < 0 || s >= m) continue;
        count[s] += 1;
        // Later entries of the same row overwrite owner and value, so the two mean something only
        // where count is 1.
        owner[s] = i;
        value[s] = a.values[k];
      }
      work += static_cast<uint64_t>(a.count) + 1;
    }
    tick_add(ticks, 2 * work + static_cast<uint64_t>(m));
  }
  ~SingleEntryRows() {
    mem_free(&count);
    mem_free(&owner);
    mem_free(&value);
  }
};

// Kinds 0, 2, 5 with a structural basic column: rows of the basis inverse.
// Returns false when the computation was stopped.
bool init_row_norms(Environment *env, Problem *lp, double *w, int *abort) {
  DualSimplexWork *dw = lp->dual_work;
  TickCounter *ticks = lp_ticks(env);
  const int32_t m = lp->data->nrows;
  if (dw->phase1_stop == 0) announce(env, "Initializing dual steep norms . . .\n");
  // No squared norm is negative, so -1 marks positions that still need a solve.
  for (int32_t i = 0; i < m; ++i) w[i] = -1.0;
  {
    // The inner block releases the three arrays before the solves begin.
    SingleEntryRows rows(lp, ticks);
    if (rows.ok)
      for (int32_t s = 0; s < m; ++s)
        if (rows.count[s] == 1 && rows.value[s] != 0.0) w[rows.owner[s]] = 1.0 / (rows.value[s] * rows.value[s]);
  }
  for (int32_t i = 0; i < m; ++i) {
    if (w[i] != -1.0) continue;
    w[i] = solved_norm(lp, i, false, ticks);
    // Positions not reached keep -1; the caller must not declare the norms valid after a false
    // return.
    if (stop_requested(env, abort)) return false;
  }
  return true;
}

// True when a basic variable is a matrix column.
bool structural_basic(const Problem *lp) {
  const int32_t m = lp->data->nrows, n = lp->data->ncols_total;
  for (int32_t i = 0; i < m; ++i)
    if (lp->solution->head[i] < n) return true;
  return false;
}

// The norms of the start record, by the basic variables now in place.
// Entries naming columns or rows outside the current problem are skipped;
// their positions are recomputed with the small ones.
void take_stored_norms(Environment *env, Problem *lp, DualSteepPricing *obj) {
  DualSimplexWork *dw = lp->dual_work;
  const StartRecord *st = lp->start;
  const LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  // Bounded by the work vector's dimension too, since stored column entries are scattered into its
  // values.
  const int32_t m = d->nrows, user = d->ncols, N = std::min(d->ncols_slack, dw->pivot_row.dim);
  if (simplex_display(env) && lp->solution->itcnt == 0)
    msg_printf(env->chan_results, "Reinitializing dual norms . . .\n");
  // Column entries go into the pivot-row work vector's values, row entries
  // into tau; both are all zero before and after.
  if (!obj->tau_clean)
    for (int32_t i = 0; i < m; ++i) obj->tau[i] = 0.0;
  util_svec_clear(&dw->pivot_row, ticks);
  double *colv = dw->pivot_row.values, *rowv = obj->tau;
  for (int32_t k = 0; k < st->dnorm_count; ++k) {
    // Non-negative entries name a column, negative ones a row as -(row + 1): -1 is row 0 and -4 is
    // row 3.
    const int32_t idx = st->dnorm_head[k];
    if (idx >= 0 && idx < N) colv[idx] = st->dnorm[k];
    else if (idx < 0 && -(idx + 1) < m) rowv[-(idx + 1)] = st->dnorm[k];
  }
  for (int32_t i = 0; i < m; ++i) {
    const int32_t v = lp->solution->head[i];
    // A user column finds its norm by its own index, any other basic variable by the row of its
    // single entry. A variable missing from the record reads 0 and is recomputed below.
    if (v >= 0 && v < user) {
      obj->norms[i] = colv[v];
    } else {
      const PackedSparseVector a = column(lp, v);
      obj->norms[i] = a.count == 1 && a.indices[0] >= 0 && a.indices[0] < m ? rowv[a.indices[0]] : 0.0;
    }
  }
  // Zeroing by the same list costs only the stored entries. It has to come before the
  // recomputation, since solved_norm uses pivot_row as scratch.
  for (int32_t k = 0; k < st->dnorm_count; ++k) {
    const int32_t idx = st->dnorm_head[k];
    if (idx >= 0 && idx < N) colv[idx] = 0.0;
    else if (idx < 0 && -(idx + 1) < m) rowv[-(idx + 1)] = 0.0;
  }
  obj->tau_clean = 1;
  dw->pivot_row.count = 0;
  tick_add(ticks, 4 * static_cast<uint64_t>(st->dnorm_count) + 2 * static_cast<uint64_t>(m) + 1);
  int64_t renewed = 0;
  for (int32_t i = 0; i < m; ++i) {
    // Written as a negation so that a NaN is recomputed as well.
    if (!(obj->norms[i] >= kStoredMin)) {
      ++renewed;
      obj->norms[i] = solved_norm(lp, i, obj->kind == 3, ticks);
    }
  }
  if (renewed != 0 && simplex_display(env))
    msg_printf(env->chan_results, "Computed %lld new norms.\n", static_cast<long long>(renewed));
}

// Right-hand side g of the full-space tau, built in tau: rho minus the
// pivot row's combination of the nonbasic columns. Returns true when it was
// built column by column (packed solve), false for the dense row-wise form.
bool full_space_rhs(Problem *lp, DualSteepPricing *obj, const PackedSparseVector *rho, const DenseWorkVector *row,
                    TickCounter *ticks) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols_total, m = obj->m;
  const int32_t *status = lp->solution->status_all;
  double *g = obj->tau;
  const PricingRowCopy *c = lp->row_copy;
  // The row-wise form is taken only when the pivot row's pattern is known and fills at least three
  // quarters of the columns: 750 entries of 1000 qualify, 749 do not.
  const bool row_wise = row->count >= 0 && row->count >= 0.75 * n && c && c->built && c->block_count == 0;
  if (!row_wise) {
    // This branch adds into g, so tau must be all zero on entry; the row-wise branch assigns every
    // entry instead.
    util_spvec_scatter(g, rho, ticks);
    // A negative count means that the pattern is unknown, so every position is visited.
    const int32_t cnt = row->count >= 0 ? row->count : row->dim;
    uint64_t work = 0;
    for (int32_t k = 0; k < cnt; ++k) {
      const int32_t j = row->count >= 0 ? row->pattern[k] : k;
      const double v = row->values[j];
      // Only nonbasic columns belong to A_N.
      if (v == 0.0 || j < 0 || status[j] == SPLX_BASIC) continue;
      const PackedSparseVector a = column(lp, j);
      const double f = j < n && status[j] == SPLX_AT_UPPER ? v : -v;
      for (int32_t e = 0; e < a.count; ++e) g[a.indices[e]] += f * a.values[e];
      work += static_cast<uint64_t>(a.count) + 1;
    }
    tick_add(ticks, 2 * work + 1);
    return true;
  }
  for (int32_t i = 0; i < m; ++i) {
    double s = 0.0;
    for (int64_t k = c->row_start[i]; k < c->row_end[i]; ++k) s += row->values[c->col_index[k]] * c->values[k];
    g[i] = -s;
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(c->row_end[m > 0 ? m - 1 : 0]) + static_cast<uint64_t>(m) + 1);
  // Must follow the loop, which assigns g[i] and would overwrite rho.
  util_spvec_add_into_dense(g, rho, ticks);
  return false;
}

// Restarts the norms from a unit reference once they have drifted too far. The selector's keys
// were built with the old norms, so they are dropped too.
void all_norms_one(DualSteepPricing *obj) {
  for (int32_t i = 0; i < obj->m; ++i) obj->norms[i] = 1.0;
  heap_minsel_invalidate(&obj->selector);
}

// Positions of alpha's pattern (all m when it is unknown).
template <class F> void over_pattern(const DenseWorkVector *alpha, int32_t m, F &&f) {
  // A negative count stands for an unknown pattern.
  if (alpha->count < 0) {
    for (int32_t i = 0; i < m; ++i) f(i);
  } else {
    for (int32_t k = 0; k < alpha->count; ++k) f(alpha->pattern[k]);
  }
}

// Valid only while tau is zero outside alpha's pattern; any other entry would survive under a flag
// that calls tau clean. A tau from a separate solve needs the full clearing in dual_norms_update.
void clear_tau_on_pattern(DualSteepPricing *obj, const DenseWorkVector *alpha) {
  over_pattern(alpha, obj->m, [&](int32_t i) { obj->tau[i] = 0.0; });
  obj->tau_clean = 1;
}

void full_space_update(DualSteepPricing *obj, int32_t q, const DenseWorkVector *alpha, int32_t r,
                       const PackedSparseVector *rho, const DenseWorkVector *row, Problem *lp, TickCounter *ticks) {
  const int32_t m = obj->m;
  double p = q >= 0 && q < row->dim ? row->values[q] : 0.0;
  // A tiny pivot is moved to the floor with its sign kept: -1e-12 becomes -1e-10, and 0 becomes
  // +1e-10.
  if (std::fabs(p) < kPivotFloor) p = p < 0 ? -kPivotFloor : kPivotFloor;
  const double c = lp->solution->status_all[q] == SPLX_AT_UPPER ? 1.0 / p : -1.0 / p;
  const int32_t leaving = lp->simplex ? lp->simplex->leaving_col : -1;
  const double one = leaving < lp->data->ncols_total + m ? 1.0 : 0.0;
  // The new norm of position r: the old full-space row, measured afresh from its parts rather than
  // taken from w[r], divided by the squared pivot.
  const double f = c * c * (util_svec_norm2_squared(row, ticks) + util_spvec_norm2_squared(rho, ticks) + one);
  double *w = obj->norms;
  const double *a = alpha->values, *tau = obj->tau;
  // Expands the squared length of row i after a multiple of the pivot row is taken from it. With w
  // = 5, a = 2, tau = 0.5, c = -0.5 and f = 1 the result is 5 + (2 + 0.5) * 2 = 10.
  over_pattern(alpha, m, [&](int32_t i) { w[i] += (f * a[i] - 2.0 * c * tau[i]) * a[i]; });
  const bool short_pattern = alpha->count >= 0 && alpha->count < static_cast<int32_t>(0.5 * m);
  if (short_pattern) {
    // A full-space norm contains the term 1, so a value below 1 can only be cancellation error;
    // c^2 a^2 + 1 replaces it. With a short pattern only the positions just changed are checked.
    over_pattern(alpha, m, [&](int32_t i) {
      if (w[i] < 1.0) w[i] = c * c * a[i] * a[i] + 1.0;
    });
    // Set after both passes, because they also run over position r and would spoil its value.
    w[r] = f;
  } else {
    w[r] = f;
    for (int32_t k = 0; k < m; ++k)
      if (w[k] < 1.0) w[k] = c * c * a[k] * a[k] + 1.0;
  }
  tick_add(ticks, 3 * static_cast<uint64_t>(alpha->count >= 0 ? alpha->count : m) + 1);
  // Comes last, since the update above still reads tau.
  clear_tau_on_pattern(obj, alpha);
}

}  // namespace

void dual_norms_init(Environment *env, Problem *lp, int *abort, int take_stored) {
  DualSimplexWork *dw = lp ? lp->dual_work : nullptr;
  DualSteepPricing *obj = dw ? dw->steep : nullptr;
  // Valid norms are left alone, so a caller that wants a recomputation has to clear norms_valid
  // first. The norms are also tied to the row count the object was made for.
  if (!obj || obj->norms_valid || !lp->factor || obj->m != lp->data->nrows) return;
  const int32_t m = obj->m, kind = obj->kind;
  const StartRecord *st = lp->start;
  // A stored start takes precedence over every rule by kind, including the unit norms of kind 4.
  if (take_stored && st && st->dnorm && st->dnorm_head && st->dnorm_count > 0) {
    take_stored_norms(env, lp, obj);
    obj->norms_valid = 1;
    heap_minsel_invalidate(&obj->selector);
    return;
  }
  bool done = true;
  // Kind 2 is absent here: it computes its norms even from an advanced start.
  const bool unit = kind == 4 || ((kind == 0 || kind == 5) && dw->advanced_start);
  if (unit) {
    for (int32_t i = 0; i < m; ++i) obj->norms[i] = 1.0;
  } else if (kind == 0 || kind == 2 || kind == 5) {
    if (!structural_basic(lp)) {
      for (int32_t i = 0; i < m; ++i) obj->norms[i] = 1.0;
    } else {
      done = init_row_norms(env, lp, obj->norms, abort);
    }
  } else if (kind == 3) {
    if (!structural_basic(lp)) {
      for (int32_t i = 0; i < m; ++i) {
        const PackedSparseVector a = column(lp, lp->solution->head[i]);
        // For a unit column the inverse row contributes 1 and the full space another 1. If the row
        // of A holds 3 and 4, the norm is 2 + 25 = 27.
        obj->norms[i] = 2.0 + (a.count == 1 ? row_copy_norm2(lp, a.indices[0]) : 0.0);
      }
    } else {
      // The full computation returns nothing, so a local flag carries the stop. A null abort is
      // passed on as null, which turns polling off.
      int stopped = 0;
      dual_norms_init_full(env, lp, obj->norms, abort ? &stopped : nullptr);
      if (stopped) *abort = 1;
      done = !stopped;
    }
  } else {
    return;  // kinds 1 and 6 keep no norms
  }
  // Needed after a stop as well, since part of the norms has already been overwritten.
  heap_minsel_invalidate(&obj->selector);
  if (done) obj->norms_valid = 1;
}

void dual_norms_init_full(Environment *env, Problem *lp, double *norms, int *abort) {
  TickCounter *ticks = lp_ticks(env);
  const int32_t m = lp->data->nrows;
  DualSimplexWork *dw = lp->dual_work;
  announce(env, "Initializing dual full norms . . .\n");
  // Finished full-space norms are at least 1, so 0 marks the positions still open.
  for (int32_t i = 0; i < m; ++i) norms[i] = 0.0;
  {
    // The shortcut for single-entry rows carries over: both the inverse row and its product with A
    // scale by 1 / v. With v = 2 and a squared row norm of 7 the result is (1 + 7) / 4 + 1 = 3.
    SingleEntryRows rows(lp, ticks);
    if (rows.ok)
      for (int32_t s = 0; s < m; ++s)
        if (rows.count[s] == 1 && rows.value[s] != 0.0)
          norms[rows.owner[s]] = (1.0 + row_copy_norm2(lp, s)) / (rows.value[s] * rows.value[s]) + 1.0;
  }
  for (int32_t i = 0; i < m; ++i) {
    if (norms[i] >= 1.0) continue;
    norms[i] = solved_norm(lp, i, true, ticks);
    // The remaining positions stay 0, so the array is usable only if abort was not set.
    if (stop_requested(env, abort)) break;
  }
  util_svec_clear(&dw->pivot_row, ticks);
}

int dual_ftran_with_tau(DualSteepPricing *obj, DenseWorkVector *alpha, Problem *lp, int32_t q,
                        const PackedSparseVector *rho, const DenseWorkVector *row, TickCounter *ticks) {
  if (!obj || !lp->factor || obj->m != lp->data->nrows) return ZRVERR_NO_FACTOR;
  LuFactorBase *f = splx_factor_of(lp);
  const int32_t m = obj->m;
  const PackedSparseVector a = column(lp, q);
  auto zero_tau = [&] {
    for (int32_t i = 0; i < m; ++i) obj->tau[i] = 0.0;
    tick_add(ticks, static_cast<uint64_t>(m) + 1);
  };
  // Exact updates rely on tau being non-zero only on alpha's pattern, so leftovers must go before
  // the solve. Approximate updates do not read tau and skip the cost.
  if (!obj->tau_clean && !obj->approximate) zero_tau();
  switch (obj->kind) {
    case 0:
      if (dual_sample_iteration(lp)) {
        // Under approximate updates the clearing above was skipped, but this sampled solve does
        // write tau.
        if (obj->approximate) zero_tau();
        uint64_t shared = 0, extra = 0;
        ftran_pair_sparse_counted(f, alpha, &a, obj->tau, rho, &shared, &extra, ticks);
        // Work shared with alpha and the extra work for tau are booked apart;
        // dual_auto_pricing_update weighs one against the other.
        obj->alpha_work += static_cast<int64_t>(shared);
        obj->tau_work += static_cast<int64_t>(extra);
        obj->samples += 1;
        break;
      }
      // An iteration of kind 0 that is not sampled proceeds like kind 5: alpha alone when
      // approximate, both solves when exact.
      [[fallthrough]];
    case 5:
      if (obj->approximate) {
        ftran_spike(f, alpha, &a, ticks);  // answers the entry count
        break;
      }
      ftran_pair_sparse(f, alpha, &a, obj->tau, rho, ticks);
      break;
    case 3:
      if (!row) return ZRVERR_NO_FACTOR;
      // The right-hand side is built in tau and solved in place; the answer of full_space_rhs
      // picks the solver that fits its form.
      if (full_space_rhs(lp, obj, rho, row, ticks)) ftran_pair_packed(f, obj->tau, obj->tau, alpha, &a, ticks);
      else ftran_pair_dense(f, obj->tau, obj->tau, alpha, &a, ticks);
      break;
    default:  // 2 and 4
      ftran_pair_sparse(f, alpha, &a, obj->tau, rho, ticks);
      break;
  }
  // Also dropped after an approximate solve that left tau untouched; this costs at most one
  // needless clearing later.
  obj->tau_clean = 0;
  return 0;
}

void dual_norms_update(DualSteepPricing *obj, int32_t q, const DenseWorkVector *alpha, int32_t r,
                       const PackedSparseVector *rho, const DenseWorkVector *row, Problem *lp, TickCounter *ticks) {
  if (!obj || !alpha || !rho || r < 0 || r >= obj->m || q < 0 || obj->kind == 1) return;
  const bool exact = !obj->approximate;
  // dual_ftran_with_tau leaves the flag at 0, so a clean tau here means that it was not computed
  // along with alpha and needs a solve of its own.
  const bool clean_on_entry = obj->tau_clean && exact;
  if (clean_on_entry && obj->kind != 5) {
    if (!lp->factor) return;
    if (obj->kind == 3) {
      if (!row) return;
      full_space_rhs(lp, obj, rho, row, ticks);
    } else {
      util_spvec_scatter(obj->tau, rho, ticks);
    }
    // Solves B tau = rho, or for kind 3 the full-space right-hand side, in place.
    ftran_dense(splx_factor_of(lp), obj->tau, obj->tau, ticks);
    obj->tau_clean = 0;
  }
  if (obj->kind == 3) {
    if (row) full_space_update(obj, q, alpha, r, rho, row, lp, ticks);
  } else {
    dual_norms_update_row(obj, alpha, r, rho, lp, ticks);
  }
  // A tau solved apart from alpha may have entries outside alpha's pattern, so clearing on the
  // pattern is not enough and all m entries are zeroed.
  if (clean_on_entry) {
    for (int32_t i = 0; i < obj->m; ++i) obj->tau[i] = 0.0;
    obj->tau_clean = 1;
    tick_add(ticks, static_cast<uint64_t>(obj->m) + 1);
  }
}

void dual_norms_update_row(DualSteepPricing *obj, const DenseWorkVector *alpha, int32_t r,
                           const PackedSparseVector *rho, Problem *lp, TickCounter *ticks) {
  (void)lp;
  if (!obj || r < 0 || r >= obj->m) return;
  const int32_t m = obj->m;
  double *w = obj->norms;
  const double *a = alpha->values;
  // Row r's norm is measured from rho itself, which gives a check on the stored w[r]; the cap
  // keeps later products from overflowing.
  double b = std::min(1e37, util_spvec_norm2_squared(rho, ticks));
  const double ar = a[r];
  tick_add(ticks, 3 * static_cast<uint64_t>(alpha->count >= 0 ? alpha->count : m) + 1);
  if (obj->approximate) {
    // Approximate updates never lower a norm outside position r, so overestimates build up. Once
    // the stored norm exceeds ten times the measured one, say 25 against 2, all norms restart at
    // 1.
    if (w[r] > 10.0 * b) {
      all_norms_one(obj);
      return;
    }
    b = std::min(1e37, b / (ar * ar));
    // Keeps the larger of the old norm and the pivot row's share, without tau. With b = 4 and ar =
    // 2 the new b is 1, so an entry a_i = 3 raises w[i] to at least 9.
    over_pattern(alpha, m, [&](int32_t i) { w[i] = std::max(w[i], b * a[i] * a[i]); });
    w[r] = b;
    return;
  }
  // Exact norms get a much wider margin than approximate ones before they are given up.
  if (w[r] > 1000.0 * b) {
    all_norms_one(obj);
  } else {
    const double *tau = obj->tau;
    over_pattern(alpha, m, [&](int32_t i) {
      const double mu = a[i] / ar;
      // The squared norm of rho_i - mu rho_r, where tau[i] supplies the inner product of the two
      // rows. With w = 3, b = 4, mu = 0.5 and tau = 1 it stays 3 + 1 - 1 = 3. The floor catches
      // cancellation down to zero or below.
      w[i] = std::max(kExactFloor, w[i] + b * mu * mu - 2.0 * mu * tau[i]);
    });
    // After the loop, which also treats position r as an ordinary row.
    w[r] = std::max(kExactFloor, b / (ar * ar));
  }
  // Runs after a reset to unit norms too: tau was filled for this iteration and must be zero
  // before the next exact solve.
  clear_tau_on_pattern(obj, alpha);
}
