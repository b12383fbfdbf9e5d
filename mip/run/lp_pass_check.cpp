// Checks of the LP passes that make an optimal LP point more integral.
#include "mip/run/lp_pass_check.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "model/problem.h"
#include "runtime/status_codes.h"
#include "solution/soln.h"

namespace {

// Compares an LP with a snapshot taken before a pass and reports a moved objective, changed bounds
// or a lost optimum to standard error. The caller takes the snapshot, runs the pass, then calls
// the check; an invalid snapshot makes the check return 0 and count nothing. Results go into
// atomic totals per pass, shared by the process and printed at its end. The names here are indexed
// by LpPass, so their order must follow the enum.
const char *const kPassName[LP_PASS_COUNT] = {"slack rounding", "face search"};

// The counters are updated one by one, so a concurrent reader may see a run whose violations are
// not added yet.
struct Totals {
  std::atomic<int64_t> runs{0}, before{0}, after{0}, violations{0};
};

// The totals, written to standard error when the process ends (only when a
// pass was checked).
struct AllTotals {
  Totals pass[LP_PASS_COUNT];
  ~AllTotals() {
    for (int k = 0; k < LP_PASS_COUNT; ++k) {
      const Totals &t = pass[k];
      if (t.runs.load() == 0) continue;
      std::fprintf(stderr, "lp pass check, %s: %" PRId64 " LPs, fractional columns %" PRId64 " -> %" PRId64
                           ", %" PRId64 " violations\n",
                   kPassName[k], t.runs.load(), t.before.load(), t.after.load(), t.violations.load());
    }
  }
};

AllTotals &totals() {
  // Built on first use, so the destructor that prints runs only in a process that asked for the
  // totals.
  static AllTotals all;
  return all;
}

int32_t count_fractional(const std::vector<double> &x, const char *ctype, double tol) {
  int32_t count = 0;
  for (size_t j = 0; j < x.size(); ++j) {
    if (!ctype || ctype[j] == 'C') continue;
    const double f = x[j] - std::floor(x[j]);
    // The floor is not shifted here, so both ends are tested: with tol 1e-5, 2.999999 gives f =
    // 0.999999 and counts as integral.
    if (f > tol && f < 1.0 - tol) ++count;
  }
  return count;
}

// The objective and the point of an LP holding an optimal solution.
bool read_optimal(Environment *env, Problem *lp, double *objective, std::vector<double> *x) {
  if (!lp_is_valid(lp) || lp->solstat != ZRV_STAT_OPTIMAL || !lp->data) return false;
  const int32_t n = lp->data->ncols;
  x->assign(size_t(n > 0 ? n : 0), 0.0);
  if (soln_solution(env, lp, nullptr, objective, nullptr, nullptr, nullptr, nullptr) != 0) return false;
  // With no columns the range 0..n-1 would be empty, so the read is skipped.
  return n == 0 || soln_get_x(env, lp, x->data(), 0, n - 1) == 0;
}

}  // namespace

void lp_pass_snapshot(Environment *env, Problem *lp, const char *ctype, double tol, LpPassSnapshot *out) {
  std::vector<double> x;
  out->valid = read_optimal(env, lp, &out->objective, &x);
  if (!out->valid) return;
  const LpData *d = lp->data;
  out->fractional = count_fractional(x, ctype, tol);
  // These are the stored bounds, not converted to user units. The later comparison is exact, so
  // the LP must be in the same scaling state at both times.
  out->lb.assign(d->lb, d->lb + d->ncols);
  out->ub.assign(d->ub, d->ub + d->ncols);
}

int64_t lp_pass_check(Environment *env, Problem *lp, const char *ctype, double tol, const LpPassSnapshot &before,
                      LpPass pass, int status) {
  if (!before.valid || pass < 0 || pass >= LP_PASS_COUNT) return 0;
  Totals &t = totals().pass[pass];
  const char *name = kPassName[pass];
  int64_t found = 0;
  double objective = 0.0;
  std::vector<double> x;
  const bool optimal = read_optimal(env, lp, &objective, &x);
  if (!optimal) {
    if (status == 0) {
      std::fprintf(stderr, "lp pass check, %s: success reported without an optimal LP\n", name);
      ++found;
    }
  } else {
    // An objective of 5e6 may move by 5e-3, while one of 0.2 may move by 1e-9.
    const double allowed = 1e-9 * std::max(1.0, std::fabs(before.objective));
    if (std::fabs(objective - before.objective) > allowed) {
      std::fprintf(stderr, "lp pass check, %s: objective %.17g became %.17g\n", name, before.objective, objective);
      ++found;
    }
    t.runs.fetch_add(1);
    t.before.fetch_add(before.fractional);
    t.after.fetch_add(count_fractional(x, ctype, tol));
  }
  const LpData *d = lp_is_valid(lp) ? lp->data : nullptr;
  // The column count is compared first because the loop below indexes the snapshot's arrays by the
  // LP's columns.
  if (!d || size_t(d->ncols) != before.lb.size()) {
    std::fprintf(stderr, "lp pass check, %s: the LP's columns changed\n", name);
    ++found;
  } else {
    for (int32_t j = 0; j < d->ncols; ++j)
      if (d->lb[j] != before.lb[size_t(j)] || d->ub[j] != before.ub[size_t(j)]) {
        std::fprintf(stderr, "lp pass check, %s: bounds of column %d [%.17g, %.17g] became [%.17g, %.17g]\n", name, j,
                     before.lb[size_t(j)], before.ub[size_t(j)], d->lb[j], d->ub[j]);
        ++found;
        // One violation stands for all changed bounds of this check.
        break;
      }
  }
  t.violations.fetch_add(found);
  return found;
}

LpPassTotals lp_pass_totals(LpPass pass) {
  if (pass < 0 || pass >= LP_PASS_COUNT) return LpPassTotals{0, 0, 0, 0};
  const Totals &t = totals().pass[pass];
  return LpPassTotals{t.runs.load(), t.before.load(), t.after.load(), t.violations.load()};
}
