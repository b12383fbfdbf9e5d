// Initial primal steepest-edge norms: gamma_j = 1 + ||B^-1 a_j||^2 for every
// nonbasic variable when steepest-edge pricing starts or restarts. The first
// way that applies: the reference framework (kind 3: 1 for the nonbasic
// variables), the norms stored with the start, the matrix alone when the
// basis holds only unit columns, rows of the basis inverse when there are
// more than twice as many variables as rows, else one forward solve per
// nonbasic variable.
#include <algorithm>
#include <cmath>
#include <vector>

#include "model/glue.h"
#include "model/workvec_lp.h"
#include "runtime/channel.h"
#include "runtime/limits.h"
#include "simplex/update/factor_view.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/pricing/row_copy_access.h"
#include "simplex/pricing/primal_pricing_common.h"

namespace {

// Upper bound put on each weight at the end of price_steep_init_norms, whichever way produced it,
// stored norms included.
constexpr double kNormCap = 1e8;

using price_access::column;

// What one initialization shares between the ways of computing the norms. The pointers are
// borrowed. A null abort means that no termination check is made at all.
struct NormRun {
  Environment *env;
  Problem *lp;
  PrimalSteepPricing *o;
  int *abort;
  TickCounter *ticks;
  bool display;

  bool stopped() {
    if (!abort || !limit_check_termination(env)) return false;
    *abort = 1;
    return true;
  }
  void say(const char *text) {
    if (!display) return;
    msg_printf(env->chan_results, "%s", text);
    msg_flush_channel(env->chan_results);
  }
  // True for variables that need no solve: basic ones and, when there are marks, fixed ones.
  // Callers give them weight 1.
  bool skipped(int32_t j) const {
    const int32_t *marks = price_access::marks(lp);
    return lp->solution->status_all[j] == SPLX_BASIC || (marks && marks[j] == SPLX_MARK_FIXED);
  }
  // The exact weight of variable j from the forward solve of its column.
  double exact(int32_t j) {
    // The steepest-edge object's own work vector serves as scratch, so whatever it held is lost
    // with each call.
    DenseWorkVector *v = &o->column;
    util_svec_clear(v, ticks);
    PackedSparseVector a;
    lp_get_col_with_slacks(lp, j, &a);
    ftran_sparse(splx_factor_of(lp), v, &a, ticks);
    // A negative count means the solve left no usable pattern, and the loop below walks the
    // pattern.
    if (v->count < 0) util_svec_rebuild_pattern(v, ticks);
    // The variable's own share of the norm. With solved entries 3 and 4 and no framework the
    // result is 1 + 9 + 16 = 26; with a framework, only positions whose basic variable belongs to
    // it add their square.
    double g = o->ref_var ? o->ref_var[j] : 1.0;
    for (int32_t k = 0; k < v->count; ++k) {
      const int32_t i = v->pattern[k];
      if (!o->ref_var || o->ref_pos[i]) g += v->values[i] * v->values[i];
    }
    return g;
  }
};

void framework_norms(NormRun &run) {
  PrimalSteepPricing *o = run.o;
  const int32_t *status = run.lp->solution->status_all;
  for (int32_t j = 0; j < o->c.n; ++j) {
    const bool basic = status[j] == SPLX_BASIC;
    o->gamma[j] = basic ? 0.0 : 1.0;
    o->ref_var[j] = !basic;
  }
  // The framework is the current nonbasic set, so no basis position belongs to it. That is why the
  // sum over positions is empty and 1 is exact for a nonbasic variable.
  std::fill(o->ref_pos, o->ref_pos + run.lp->data->nrows, 0);
}

void stored_norms(NormRun &run) {
  const Problem *lp = run.lp;
  const LpData *d = lp->data;
  const StartRecord *s = lp->start;
  PrimalSteepPricing *o = run.o;
  run.say("Reinitializing primal norms . . .\n");
  const int32_t users = d->ncols, n = d->ncols_total, N = d->ncols_slack;
  // Norms stored for more columns than the problem has now are not read
  // beyond its columns.
  const int32_t k = std::max(0, std::min(s->pnorm_count, users));
  // With 10 stored norms and 7 columns, 7 are copied; with 5 stored, the loop further down handles
  // the last 2.
  std::copy(s->pnorm_col, s->pnorm_col + k, o->gamma);
  for (int32_t j = users; j < N; ++j) {
    const int32_t *rows;
    const double *vals;
    column(lp, j, &rows, &vals);
    // Columns from users on take the norm stored for the row of their first entry.
    o->gamma[j] = s->pnorm_row[rows[0]];
  }
  (void)n;
  int64_t computed = 0;
  for (int32_t j = k; j < users; ++j) {
    const int32_t *marks = price_access::marks(lp);
    if (marks && marks[j] == SPLX_MARK_FIXED) {
      o->gamma[j] = 1.0;
      continue;
    }
    o->gamma[j] = run.exact(j);
    ++computed;
  }
  if (computed > 0 && run.display) {
    msg_printf(run.env->chan_results, "Computed %lld new norms.\n", static_cast<long long>(computed));
    msg_flush_channel(run.env->chan_results);
  }
}

bool all_unit_basis(const Problem *lp) {
  for (int32_t i = 0; i < lp->data->nrows; ++i)
    if (lp->solution->head[i] < lp->data->ncols_total) return false;
  return true;
}

// Unit columns in the basis can only permute or change the sign of a column's entries, so the
// squares come straight from the matrix and no factor is needed. Entries 2 and -3 give 1 + 4 + 9 =
// 14.
void unit_basis_norms(NormRun &run) {
  const Problem *lp = run.lp;
  PrimalSteepPricing *o = run.o;
  const int32_t n = lp->data->ncols_total, N = lp->data->ncols_slack;
  uint64_t work = 1;
  for (int32_t j = 0; j < N; ++j) {
    if (j >= n) {
      // A nonbasic slack has a single unit entry, hence 1 + 1 = 2.
      o->gamma[j] = lp->solution->status_all[j] == SPLX_BASIC ? 1.0 : 2.0;
      continue;
    }
    if (run.skipped(j)) {
      o->gamma[j] = 1.0;
      continue;
    }
    const int32_t *rows;
    const double *vals;
    const int32_t len = column(lp, j, &rows, &vals);
    double g = 1.0;
    for (int32_t e = 0; e < len; ++e) g += vals[e] * vals[e];
    o->gamma[j] = g;
    work += static_cast<uint64_t>(len);
  }
  tick_add(run.ticks, 3 * work);
}

void columnwise_norms(NormRun &run) {
  PrimalSteepPricing *o = run.o;
  run.say("Initializing primal norms . . .\n");
  for (int32_t j = 0; j < o->c.n; ++j) {
    if (run.skipped(j)) {
      o->gamma[j] = 1.0;
      continue;
    }
    o->gamma[j] = run.exact(j);
    // After a stop the remaining variables keep the weights they had before.
    if (run.stopped()) break;
  }
}

}  // namespace

// Entry i of B^-1 a_j is row i of the inverse times a_j, so one backward solve per basis position
// adds one square to every column's weight: m solves instead of one for each nonbasic variable.
int price_steep_init_norms_rowwise(Environment *env, Problem *lp, double *gamma, int *abort) {
  PrimalSteepPricing *o = lp->primal_work ? lp->primal_work->steep : nullptr;
  const PricingRowCopy *copy = lp->row_copy;
  // These tests come before gamma is touched; the nonzero return sends price_steep_init_norms to
  // the columnwise way.
  if (!o || !lp->factor || !copy || !copy->built || copy->block_count != 0) return ZRVERR_NO_MEMORY;
  TickCounter *ticks = lp_ticks(env);
  NormRun run{env, lp, o, abort, ticks, kParamSimdisplay.get(env) != 0};
  run.say("Initializing primal norms rowwise . . .\n");
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols_total, N = o->c.n;
  std::vector<int32_t> count(static_cast<size_t>(m), 0), single(static_cast<size_t>(m), -1);
  std::vector<double> scale(static_cast<size_t>(m), 0.0);
  const int32_t *head = lp->solution->head;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t *rows;
    const double *vals;
    const int32_t len = column(lp, head[i], &rows, &vals);
    for (int32_t e = 0; e < len; ++e) count[rows[e]] += 1;
  }
  // If a matrix row r meets the basis only in the column at position i, with value v, row i of the
  // inverse is e_r / v and needs no solve. With v = 2, a row entry 3 adds 0.25 * 9 = 2.25.
  for (int32_t i = 0; i < m; ++i) {
    const int32_t *rows;
    const double *vals;
    const int32_t len = column(lp, head[i], &rows, &vals);
    for (int32_t e = 0; e < len; ++e)
      if (count[rows[e]] == 1 && vals[e] != 0.0) {
        single[i] = rows[e];
        scale[i] = head[i] < n ? 1.0 / (vals[e] * vals[e]) : 1.0;
        break;
      }
  }
  std::fill(gamma, gamma + N, 1.0);
  DenseWorkVector *row = &o->c.pivot_row;
  uint64_t work = 2 * static_cast<uint64_t>(m) + 1;
  for (int32_t i = 0; i < m; ++i) {
    if (single[i] >= 0) {
      const int32_t r = single[i];
      // The copy may hold negated values for variables at their upper bound; squaring makes the
      // sign irrelevant.
      for (int64_t p = copy->row_start[r]; p < copy->row_end[r]; ++p) {
        const int32_t c = copy->col_index[p];
        if (c >= 0 && c < N) gamma[c] += scale[i] * copy->values[p] * copy->values[p];
      }
      work += 3 * static_cast<uint64_t>(copy->row_end[r] - copy->row_start[r]);
      continue;
    }
    btran_unit(splx_factor_of(lp), &o->c.rho, i, ticks);
    price_row_times_matrix_colwise(N, row->values, nullptr, &o->c.rho, copy->row_start, copy->row_end,
                                   copy->col_index, copy->values, ticks);
    // A stop leaves partial sums in gamma and still returns 0, so the columnwise way is not
    // started afterwards; the caller learns of it through abort.
    if (run.stopped()) break;
    for (int32_t j = 0; j < N; ++j)
      if (row->values[j] != 0.0) gamma[j] += row->values[j] * row->values[j];
    work += static_cast<uint64_t>(N);
  }
  // price_steep_update_weights reuses a rho with a positive count, so the last row solved here
  // must not look like one.
  o->c.rho.count = 0;
  // The product was used as a dense array; the negative count tells the clear that the pattern
  // cannot be relied on.
  row->count = -1;
  util_svec_clear(row, ticks);
  tick_add(ticks, work);
  return 0;
}

void price_steep_init_norms(Environment *env, Problem *lp, int *abort, int use_stored) {
  PrimalSimplexWork *pw = lp_is_valid(lp) ? lp->primal_work : nullptr;
  PrimalSteepPricing *o = pw ? pw->steep : nullptr;
  if (!o || !lp->solution) return;
  NormRun run{env, lp, o, abort, lp_ticks(env), kParamSimdisplay.get(env) != 0};
  const int32_t N = o->c.n;
  // The framework comes first, even when stored norms exist, because those do not refer to it.
  if (o->ref_var) {
    framework_norms(run);
  } else if (lp_has_primal_norms(lp) && use_stored) {
    stored_norms(run);
  } else if (all_unit_basis(lp)) {
    unit_basis_norms(run);
  } else if (lp->factor) {
    // With 1000 rows, 2000 variables still go columnwise and 2001 go rowwise. The product is taken
    // in 64 bits so that it cannot overflow.
    const bool rowwise = N > 2 * int64_t{lp->data->nrows};
    if (!rowwise || price_steep_init_norms_rowwise(env, lp, o->gamma, abort) != 0) columnwise_norms(run);
  }
  for (int32_t j = 0; j < N; ++j) o->gamma[j] = std::min(o->gamma[j], kNormCap);
  tick_add(run.ticks, static_cast<uint64_t>(N) + 1);
  // From here price_steep_norm_array hands out gamma.
  o->norms_valid = 1;
  // The keys are d |d| / gamma, so those computed with the previous weights no longer hold.
  o->c.keys_stale = 1;
}
