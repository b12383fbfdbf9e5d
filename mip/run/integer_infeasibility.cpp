// Integer infeasibility of a working problem's LP solution.
#include "mip/run/integer_infeasibility.h"

#include <algorithm>
#include <cmath>

#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "model/problem.h"
#include "solution/soln.h"

// Counts the fractional integer columns of an LP solution and adds the violations that installed
// hooks measure for SOS sets and indicator constraints. One templated walk chooses where the
// values come from, the basis or the primal vector, and hands fractional entries to a lambda that
// counts, sums or lists them. The control-record function fills the record's list before the
// indicator hook reads it, then adds the hooks' counts to the totals. The hook pointers are shared
// by the process and start null: without a hook, SOS or indicator data gives ZRVERR_UNSUPPORTED,
// while the product check is skipped.
SosInfeasibilityFn branch_sos_infeasibility_hook = nullptr;
IndInfeasibilityFn ind_infeasibility_hook = nullptr;
QlinCheckFn mip_qlin_check_hook = nullptr;

namespace {

// Twice the spacing of doubles at 1.0. As the least tolerance, it keeps rounding noise from
// counting as fractional when a caller passes 0.
constexpr double kTwoPowMinus51 = 4.440892098500626e-16;

// The fractional lists hold basis positions (else columns).
bool lists_positions(const Problem *lp) {
  // The walk that writes lists and the functions that decode them share this test, so a list must
  // be decoded while lp still holds the same basis. After a pivot, position k may name another
  // column.
  const SolutionRecord *s = lp->solution;
  return lp_has_basic_solution(lp) && s && s->head && s->basic_x;
}

// Calls fn(entry, f) for every fractional value of lp's solution (entry: a
// basis position or a column, see the header).
template <class Fn>
void each_fractional(Environment *env, const Problem *lp, const char *ctype, bool within, double tolerance, Fn fn) {
  if (!lp_is_valid(lp) || !ctype || !lp->solution) return;
  const LpData *d = lp->data;
  const SolutionRecord *s = lp->solution;
  const int32_t n = d->ncols;
  const double *scale = lp_is_scaled(lp) ? d->colscale : nullptr;
  auto test = [&](int32_t entry, int32_t j, double internal) {
    // Values and bounds are divided by the same factor, so both are compared in user units: an
    // internal 5 with factor 2 is tested as 2.5 and gives f = 0.5.
    const double c = scale ? scale[j] : 1.0;
    const double v = internal / c;
    double f = 0.0;
    if (!mip_value_fractional(v, ctype[j], tolerance, &f)) return;
    if (within && (v < d->lb[j] / c || v > d->ub[j] / c)) return;
    fn(entry, f);
  };
  TickCounter *ticks = lp_ticks(env);
  if (lists_positions(lp)) {
    const int32_t m = d->nrows;
    for (int32_t k = 0; k < m; ++k) {
      // Header entries outside 0..n-1 are not columns of the LP. They must be skipped before
      // test() indexes ctype, scale and bounds with them.
      const int32_t j = s->head[k];
      if (j >= 0 && j < n) test(k, j, s->basic_x[k]);
    }
    tick_add(ticks, 4 * static_cast<uint64_t>(m) + 1);
  } else if (s->present && s->x) {
    for (int32_t j = 0; j < n; ++j) test(j, j, s->x[j]);
    tick_add(ticks, 3 * static_cast<uint64_t>(n) + 1);
  }
}

}  // namespace

int32_t mip_candidate_column(const Problem *lp, int32_t entry) {
  return lists_positions(lp) ? lp->solution->head[entry] : entry;
}

int32_t mip_candidate_column_checked(const Problem *lp, int32_t entry) {
  if (!lp_is_valid(lp)) return -1;
  const int32_t limit = lists_positions(lp) ? lp->data->nrows : lp->data->ncols;
  return entry >= 0 && entry < limit ? mip_candidate_column(lp, entry) : -1;
}

int mip_value_fractional(double v, char ctype, double tolerance, double *frac) {
  if (ctype != 'B' && ctype != 'I') return 0;
  const double t = std::max(tolerance, kTwoPowMinus51);
  // Adding t before the floor handles values just below an integer: 2.9999999 with t = 1e-5 floors
  // to 3, so f is about -1e-7 and counts as integral. A reported f therefore lies between t and 1
  // - t.
  const double f = v - std::floor(v + t);
  if (f <= t) return 0;
  // Large values carry larger rounding errors: at 1e10 the limit is about 4.4e-6, so a fraction of
  // 2e-6 is integral even under a tolerance of 1e-9.
  if (ctype == 'I' && f <= (std::fabs(v) + 1.0) * kTwoPowMinus51) return 0;
  if (frac) *frac = f;
  return 1;
}

void mipdata_count_fractional(Environment *env, const Problem *lp, const char *ctype, int within_bounds,
                              int32_t *count, double *sum, double tolerance, int32_t *list, double *fracs) {
  int32_t found = 0;
  double total = 0.0;
  const bool listed = list && fracs;
  each_fractional(env, lp, ctype, within_bounds != 0, tolerance, [&](int32_t entry, double f) {
    // No capacity is checked here: both arrays need room for one entry per basis position or,
    // without a basic solution, per column.
    if (listed) list[found] = entry, fracs[found] = f;
    ++found;
    total += std::min(f, 1.0 - f);
  });
  if (count) *count = found;
  if (sum) *sum = total;
}

int mipdata_control_infeasibility(Environment *env, const Problem *lp, MipControl *control, const char *ctype,
                                  const SosBranchData *sos, const IndicatorData *ind, int within_bounds) {
  if (!lp_is_valid(lp) || !control) return ZRVERR_NULL_POINTER;
  int32_t found = 0;
  double total = 0.0;
  const bool listed = control->cand_list && control->cand_frac;
  each_fractional(env, lp, ctype, within_bounds != 0, control->epint, [&](int32_t entry, double f) {
    // Entries beyond the capacity are counted but not stored. With capacity 100 and 130 fractional
    // values, frac_count is 130 and the list holds 100, so readers must clamp.
    if (listed && found < control->cand_capacity) control->cand_list[found] = entry, control->cand_frac[found] = f;
    ++found;
    total += std::min(f, 1.0 - f);
  });
  control->frac_count = control->frac_count2 = control->infeas_total = found;
  control->infeas_sum = total;
  control->sos_infeas = control->ind_infeas = 0;
  int r = 0;
  if (sos) {
    int32_t sets = 0;
    double sum = 0.0;
    const int s = branch_sos_infeasibility_hook ? branch_sos_infeasibility_hook(env, lp, sos, control->node_x,
                                                                               control->epint, within_bounds,
                                                                               &sets, &sum)
                                                : ZRVERR_UNSUPPORTED;
    if (s) r = s;
    else control->sos_infeas = sets, control->infeas_total += sets, control->infeas_sum += sum;
  }
  if (ind) {
    int32_t violated = 0;
    double sum = 0.0;
    const int32_t listed_count = listed ? std::min(found, control->cand_capacity) : 0;
    const int s = ind_infeasibility_hook ? ind_infeasibility_hook(env, lp, ind, control->node_x, listed_count,
                                                                  listed ? control->cand_list : nullptr,
                                                                  listed ? control->cand_frac : nullptr,
                                                                  control->cand_capacity, control->ind_work,
                                                                  &violated, &sum)
                                         : ZRVERR_UNSUPPORTED;
    // The first error is the one returned, yet the indicator measure still runs after an SOS
    // failure. A failed measure adds nothing to the totals.
    if (s) r = r ? r : s;
    else control->ind_infeas = violated, control->infeas_total += violated, control->infeas_sum += sum;
  }
  // The products of a linearised objective are checked on this LP's point,
  // which becomes the node's values (the quadratic branching reads them).
  control->qlin_violated = 0;
  // The extraction writes one value per LP column into node_x, hence the size test on the record.
  if (mip_qlin_check_hook && lp_qp_extra_record(lp) && control->node_x && control->ncols >= lp->data->ncols) {
    int stat = 0;
    Problem *solved = const_cast<Problem *>(lp);
    // A point that cannot be extracted counts as violated, so the node is not taken for feasible
    // unchecked.
    if (soln_extract(env, solved, &stat, nullptr, control->node_x, nullptr, nullptr, nullptr, 0, -1, 0,
                     lp->data->ncols - 1) != 0)
      control->qlin_violated = 1;
    else
      control->qlin_violated = mip_qlin_check_hook(env, lp, control->node_x) ? 1 : 0;
  }
  return r;
}

int mipdata_node_infeasibility(Environment *env, const Problem *lp, const MipData *mip, const char *ctype,
                               const SosBranchData *sos, const IndicatorData *ind, double tolerance,
                               int within_bounds, int32_t *count) {
  const MipControl *control = mip ? mip->control : nullptr;
  if (!lp_solution_is_optimal(lp)) {
    if (count) *count = control ? control->infeas_total : 0;
    return 0;
  }
  int32_t found = 0;
  each_fractional(env, lp, ctype, within_bounds != 0, tolerance, [&](int32_t, double) { ++found; });
  // The fractional count comes from lp's own solution, but the hooks read node_x, so that array
  // must already hold this LP's point. Without a record they get null.
  const double *x = control ? control->node_x : nullptr;
  int r = 0;
  if (sos) {
    int32_t sets = 0;
    double sum = 0.0;
    r = branch_sos_infeasibility_hook
            ? branch_sos_infeasibility_hook(env, lp, sos, x, tolerance, within_bounds, &sets, &sum)
            : ZRVERR_UNSUPPORTED;
    if (!r) found += sets;
  }
  if (found == 0 && ind && !r) {
    int32_t violated = 0;
    double sum = 0.0;
    r = ind_infeasibility_hook ? ind_infeasibility_hook(env, lp, ind, x, 0, nullptr, nullptr, 0,
                                                        control ? control->ind_work : nullptr, &violated, &sum)
                               : ZRVERR_UNSUPPORTED;
    if (!r) found += violated;
  }
  if (count) *count = found;
  return r;
}
