// Small services shared by the MIP code (see numeric_and_lp_helpers.h).
#include "mip/run/numeric_and_lp_helpers.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "mip/run/control_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "runtime/param_access.h"
#include "lp/optimizer_entries.h"
#include "solution/query.h"
#include "solution/soln.h"

// Supplies the MIP code with tolerant divisors, objective step sizes, status merging, row slacks
// and a node re-solve. The divisor routine carries the numeric part: the row test and the
// objective step collect their terms, pass them to it, and read 0 as no common divisor. The
// re-solve reads basis, bounds and method, pivots fixed basic columns out, and then calls its
// hook. Both hooks start null: without them the node count is returned unchanged and the re-solve
// does nothing and returns 0.
int64_t (*mip_solve_nodes_open_hook)(const MipSolveRecord *solve) = nullptr;

namespace {

// Serves as the slack of integrality tests, as the size below which a coefficient counts as zero,
// and as the width below which bounds count as equal.
constexpr double kIntTol = 1e-10;
constexpr double kIntGuard = 2.1e9;  // multiples beyond this do not fit Euclid on ints
// A divisor found by the real-valued path is rejected at or below this size.
constexpr double kSmallestDivisor = 1e-4;

int64_t int_gcd(int64_t a, int64_t b) {
  // For 12 and 18 the pairs are (18, 12), (12, 6), (6, 0), giving 6. With b = 0 the result is a.
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Divisor of two positive values by repeated subtraction, a remainder up to
// tol counting as zero.
long double real_gcd(long double a, long double b, long double tol) {
  if (a < b) std::swap(a, b);
  while (b > tol) {
    long double q = std::floor(a / b);
    if (q < 1) q = 1;
    const long double rem = a - q * b;
    a = b;
    // Rounding can leave a remainder slightly below zero; clamping it to 0 ends the loop with the
    // current divisor. For 0.75 and 0.5 the remainders are 0.25 and 0, so 0.25 is returned.
    b = rem < 0 ? 0 : rem;
  }
  return a;
}

// Divisor of the magnitudes of a list scaled by g, every scaled value being
// integral; 0 when a scaled value does not fit the integer path.
double scaled_int_gcd(int64_t n, const double *values, double g) {
  if (g * std::fabs(values[0]) >= kIntGuard) return 0;
  // The first value must not round to 0, since a zero here ends the loop and gives 0. Later values
  // that round to 0 are passed over.
  int64_t d = static_cast<int64_t>(std::floor(g * std::fabs(values[0]) + 0.5));
  for (int64_t k = 1; k < n && d != 0; ++k) {
    const double a = g * std::fabs(values[k]);
    if (a >= kIntGuard) return 0;
    const int64_t w = static_cast<int64_t>(std::floor(a + 0.5));
    if (w != 0) d = int_gcd(d, w);
  }
  // Dividing by g returns to the original scale: 1/3 and 0.5 with g = 300 become 100 and 150,
  // whose divisor 50 gives 1/6.
  return static_cast<double>(d) / g;
}

}  // namespace

double mipdata_coef_gcd(int64_t n, const double *values, TickCounter *ticks, double tol) {
  if (n <= 0 || !values) return 0;
  // No allocation: row strengthening calls this on every row it rounds.
  if (ticks) tick_add(ticks, static_cast<uint64_t>(n));
  // Scaling by 300 scales a value's error too, so the tolerance grows with it to 3e-8.
  const double delta = 300 * kIntTol;
  bool integral = true, thirds = true;
  double lo = INFINITY, hi = 0;
  for (int64_t k = 0; k < n; ++k) {
    const double a = std::fabs(values[k]);
    if (a - std::floor(a + kIntTol) > kIntTol) integral = false;
    // Multiples of 1/300 cover both thirds and hundredths: 1/3 becomes 100 and 0.25 becomes 75, so
    // such lists can use exact integer arithmetic.
    if (300 * a - std::floor(300 * a + delta) > delta) thirds = false;
    lo = std::fmin(lo, a);
    hi = std::fmax(hi, a);
  }
  // Equal magnitudes divide themselves whatever they are, so this test comes first and also
  // settles lists that neither integer path could take.
  if (hi - lo < kIntTol && lo > 0) return std::fabs(values[0]);
  if (integral) return scaled_int_gcd(n, values, 1);
  if (thirds) return scaled_int_gcd(n, values, 300);
  const long double e = tol;
  long double r = std::fabs(values[0]);
  // The real-valued path folds the values into a running divisor and stops once it is too small to
  // be accepted.
  for (int64_t k = 1; k < n && r > kSmallestDivisor; ++k) {
    const double a = std::fabs(values[k]);
    if (a <= e) continue;
    r = real_gcd(r, a, e);
  }
  if (r <= kSmallestDivisor) return 0;
  // Remainders gather rounding error, so the candidate must be shown to divide the whole list. For
  // 0.0625 and 0.1875 the candidate 0.0625 gives quotients 1 and 3 and is kept; one quotient that
  // is not integral makes the result 0.
  for (int64_t k = 0; k < n; ++k) {
    const long double q = std::fabs(values[k]) / r;
    if (q > kIntGuard || q - std::floor(q + e) > e) return 0;
  }
  return static_cast<double>(r);
}

double mipdata_gcd2(double a, double b, double tol) {
  const double v[2] = {a, b};
  return mipdata_coef_gcd(2, v, tick_default_counter(), tol);
}

double mipdata_lcm2(double a, double b, double tol) {
  const double g = mipdata_gcd2(a, b, tol);
  // For 4 and 6 the divisor is 2 and the result 24 / 2 = 12. A pair without a common divisor gives
  // 0 instead of a division by zero.
  return g == 0 ? 0 : std::fabs(a * b) / g;
}

double mipdata_fmod_tol(double x, double b) {
  // The floor keeps the remainder non-negative for negative x: -1 with b = 3 gives 2. A remainder
  // within 1e-10 of either end becomes 0, so a value just short of a multiple counts as that
  // multiple. b must be positive.
  const double r = x - std::floor(x / b) * b;
  return (r >= b - kIntTol || r <= kIntTol) ? 0 : r;
}

int mipdata_row_int_gcd(int32_t n, const int32_t *indices, const double *coefs, int32_t m, const int32_t *first,
                        const int32_t *second, const double *qcoefs, const char *ctype, int *is_int, double *divisor,
                        TickCounter *ticks) {
  if (!is_int || !divisor || (n > 0 && (!indices || !coefs)) || (m > 0 && (!first || !second || !qcoefs)))
    return ZRVERR_NULL_POINTER;
  *is_int = 0;
  *divisor = 0;
  auto integer = [&](int32_t j) {
    // Without types, all columns count as continuous.
    const char c = ctype ? ctype[j] : 'C';
    return c == 'B' || c == 'I' || c == 'N';
  };
  double *terms = static_cast<double *>(mem_alloc(8 * static_cast<uint64_t>(n + m > 0 ? n + m : 1)));
  if (!terms) return ZRVERR_NO_MEMORY;
  int64_t k = 0;
  bool all_int = true;
  for (int32_t t = 0; t < n && all_int; ++t) {
    // Negligible coefficients are dropped before the type test, so a continuous column with a zero
    // coefficient does not make the row non-integer.
    if (std::fabs(coefs[t]) <= kIntTol) continue;
    all_int = integer(indices[t]);
    terms[k++] = coefs[t];
  }
  for (int32_t t = 0; t < m && all_int; ++t) {
    if (std::fabs(qcoefs[t]) <= kIntTol) continue;
    all_int = integer(first[t]) && integer(second[t]);
    // A product of a column with itself counts at half its stored coefficient: 6 on x*x gives the
    // term 3, while 6 on x*y stays 6.
    terms[k++] = first[t] == second[t] ? qcoefs[t] / 2 : qcoefs[t];
  }
  if (all_int) {
    *is_int = 1;
    // With no terms left the row is constant: is_int stays 1 and the divisor 0. Otherwise the
    // divisor itself must be integral too; 0.5 is still reported but sets is_int to 0.
    if (k > 0) {
      const double g = mipdata_coef_gcd(k, terms, ticks, kIntTol);
      *divisor = g;
      *is_int = g - std::floor(g + kIntTol) <= kIntTol ? 1 : 0;
    }
  }
  mem_free(&terms);
  return 0;
}

int mipdata_objective_step(Environment *env, Problem *lp, const double *lattice_step, const double *lattice_offset,
                           double *step, double *residue) {
  if (!step || !residue) return ZRVERR_NULL_POINTER;
  *step = 0;
  *residue = 0;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lattice_step || !lattice_offset) return ZRVERR_NULL_POINTER;
  // Pending edits must be applied before the column count, costs and bounds are read.
  if (int st = lp_flush_pending(env, lp)) return st;
  // With quadratic constraints no step is derived: status 0 with step 0.
  if (qc_count(lp) > 0) return 0;
  const int32_t n = lp->data->ncols;
  const size_t room = static_cast<size_t>(n > 0 ? n : 1);
  std::vector<double> obj(room), lb(room), ub(room);
  if (n > 0) {
    if (int st = query_get_obj(env, lp, obj.data(), 0, n - 1)) return st;
    if (int st = query_get_lb(env, lp, lb.data(), 0, n - 1)) return st;
    if (int st = query_get_ub(env, lp, ub.data(), 0, n - 1)) return st;
  }
  const char *ctype = lp->data->ctype;
  std::vector<double> terms;
  double constant = 0;
  const double *s = lattice_step, *o = lattice_offset;
  try {
    for (int32_t j = 0; j < n; ++j) {
      const double c = obj[static_cast<size_t>(j)];
      if (std::fabs(c) <= kIntTol) continue;
      // A column fixed by its bounds takes one value whatever its lattice:
      // its cost is part of the constant (a semi-continuous or semi-integer
      // column with equal bounds may still be 0, so it keeps its lattice).
      const bool semi = ctype && (ctype[j] == 'S' || ctype[j] == 'N');
      const double fixed = lb[static_cast<size_t>(j)];
      // The size limit keeps infinite bounds from entering the constant.
      if (!semi && fixed == ub[static_cast<size_t>(j)] && std::fabs(fixed) < 1e20) {
        constant += c * fixed;
        continue;
      }
      // A step of 0 marks a column without a lattice. If it has a cost, the objective has no
      // common step, so the outputs stay 0.
      if (s[j] == 0) return 0;
      // Column j takes the values o[j] + s[j] * k for integer k. With cost 3, step 2 and offset 1
      // the cost runs 3, 9, 15: the term is 6, the constant 3, and alone they give step 6 and
      // residue 3.
      terms.push_back(c * s[j]);
      constant += c * o[j];
    }
    if (lp->qp && lp->qp->qmat) {
      // The lattices are in user units, so the matrix must be as well. This changes lp itself.
      if (lp_is_scaled(lp)) lp_unscale(env, lp);
      const QMatrix *q = lp->qp->qmat;
      if (q->separable) {
        for (int32_t j = 0; j < n; ++j) {
          const double h = q->diag ? q->diag[j] / 2 : 0;
          if (std::fabs(h) <= kIntTol) continue;
          if (s[j] == 0) return 0;
          // h * (o + s*k)^2 expands to h*s*s*k^2 + 2*h*s*o*k + h*o^2. The first two coefficients
          // are terms, the last joins the constant. With h = 1, s = 2, o = 1 the terms are 4 and 4
          // and the constant 1, matching the squares 1, 9, 25.
          terms.push_back(h * s[j] * s[j]);
          if (std::fabs(o[j]) > kIntTol) terms.push_back(2 * h * s[j] * o[j]);
          constant += h * o[j] * o[j];
        }
      } else if (q->qbeg && q->qcnt && q->qind && q->qval) {
        for (int32_t j = 0; j < n; ++j) {
          for (int64_t k = q->qbeg[j]; k < q->qbeg[j] + q->qcnt[j]; ++k) {
            const int32_t i = q->qind[k];
            const double v = i == j ? q->qval[k] / 2 : q->qval[k];
            if (std::fabs(v) <= kIntTol) continue;
            if (s[i] == 0 || s[j] == 0) return 0;
            // The product of two lattice values expands the same way: one term for both
            // multipliers together, one for each multiplier times the other column's offset, and
            // the product of the offsets as constant.
            terms.push_back(s[j] * s[i] * v);
            if (std::fabs(o[i]) > kIntTol) terms.push_back(s[j] * o[i] * v);
            if (std::fabs(o[j]) > kIntTol) terms.push_back(s[i] * o[j] * v);
            constant += o[j] * o[i] * v;
          }
        }
      }
    }
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  // Nothing varies, so step and residue stay 0; the constant is not reported.
  if (terms.empty()) return 0;
  const double g = mipdata_coef_gcd(static_cast<int64_t>(terms.size()), terms.data(), lp_ticks(env), kIntTol);
  *step = g;
  // The residue is the constant modulo the step and needs a positive step to divide by.
  if (g > 0) *residue = mipdata_fmod_tol(constant, g);
  return 0;
}

double mipdata_rel_gap(int objsense, double z, double b) {
  const double g = objsense * (z - b) / (std::fabs(z) + 1e-10);
  // The absolute test matters near zero: z = 0 and b = -1e-9 would give a ratio of 10, but the gap
  // is 0. Otherwise the sign is kept, so a bound beyond z gives a negative gap. For objsense 1, z
  // = 100 and b = 95 give 0.05.
  return (std::fabs(g) <= 1e-10 || std::fabs(z - b) <= 1e-8) ? 0 : g;
}

// ---------------------------------------------------------------------------

int lp_stat_is_infeasible(const Problem *lp) { return lp_is_valid(lp) && lp->solstat == ZRV_STAT_INFEASIBLE; }
void mip_lpstat_reset(LpStatusRecord *r) { *r = {0, -1}; }
// Storing the magnitude lets the error test compare with 1000 for negative codes too.
void mip_lpstat_set(LpStatusRecord *r, int code, int method) { *r = {std::abs(code), method}; }
void mip_lpstat_copy(LpStatusRecord *to, const LpStatusRecord *from) { *to = *from; }
int mip_lpstat_is_set(const LpStatusRecord *r) { return r->code != 0; }
int mip_lpstat_is_error(const LpStatusRecord *r) { return r->code >= 1000; }
int mip_lpstat_code(const LpStatusRecord *r) { return r->code; }
int mip_lpstat_method(const LpStatusRecord *r) { return r->method; }
char *mip_lpstat_text(Environment *env, const LpStatusRecord *r, char *buf) {
  return query_get_statstring(env, r->code, buf);
}

void mipdata_lpctx_init(MipLpContext *c, Problem *problem, Problem *work_problem, MipSolveRecord *solve,
                        Environment *env, Problem *node_problem, MipData *mip, char *col_types, SosStore *sos,
                        int32_t option_a, int32_t option_b) {
  if (!c) return;
  c->problem = problem;
  c->work_problem = work_problem;
  c->solve = solve;
  c->env = env;
  c->node_problem = node_problem;
  c->mip_data = mip;
  c->col_types = col_types;
  c->sos = sos;
  c->option_a = option_a;
  c->option_b = option_b;
  // The old buffer is not freed here, so a context being reused must go through
  // mipdata_lpctx_free_buffer first.
  c->buffer = nullptr;
  c->counter = -1;
}

void mipdata_lpctx_free_buffer(MipLpContext *c) {
  if (c) mem_free(&c->buffer);
}

// ---------------------------------------------------------------------------

int mip_merge_status(int a, int b) {
  if (b == 0) return a;
  if (a == 0) return b;
  // Precedence after the zero tests: 9012, then codes of magnitude 1000 or more, with a before b,
  // then the rest. Among those 201 gives way, so 201 and 204 merge to 204 in either order.
  if (a == 9012) return a;
  if (b == 9012) return b;
  if (std::abs(a) >= 1000) return a;
  if (std::abs(b) >= 1000) return b;
  return a == 201 ? b : a;
}

// The renumbered status takes precedence over other errors in mip_merge_status.
int mip_map_nomem_status(int status) { return status == ZRVERR_NO_MEMORY ? 9012 : status; }

int mipdata_polish_requested(Environment *env) {
  constexpr int64_t kCountUnset = 210000000;
  constexpr double kTimeUnset = 1e74;
  // One parameter moved off its unset value is enough: non-zero for the gaps, below the limits
  // above for counts and times.
  return kParamPolishafterepagap.get(env) != 0 || kParamPolishafterepgap.get(env) != 0 ||
         kParamPolishafternode.get(env) < kCountUnset || kParamPolishafterintsol.get(env) < kCountUnset ||
         kParamPolishaftertime.get(env) < kTimeUnset || kParamPolishafterdettime.get(env) < kTimeUnset;
}

int64_t mipdata_nodes_left_total(const MipSolveRecord *solve, int64_t n) {
  if (!solve || !mip_solve_nodes_open_hook) return n;
  return n + mip_solve_nodes_open_hook(solve);
}

int mipdata_row_slacks(Problem *lp, const double *x, double **out, TickCounter *ticks) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!x) return ZRVERR_NULL_POINTER;
  const LpData *d = lp->data;
  const bool scaled = lp_is_scaled(lp);
  // The array must start at zero because the column loop adds into it. On success the caller owns
  // it; on failure *out stays null.
  double *a = static_cast<double *>(mem_calloc(static_cast<uint64_t>(d->nrows > 0 ? d->nrows : 1), 8));
  if (!a) return ZRVERR_NO_MEMORY;
  uint64_t work = 0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (x[j] == 0) continue;
    // Stored values are scaled: x_j times its column factor, rows against
    // their row factors.
    const double xj = scaled ? x[j] * d->colscale[j] : x[j];
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) a[d->matind[k]] += d->matval[k] * xj;
    work += static_cast<uint64_t>(d->matcnt[j]);
  }
  for (int32_t i = 0; i < d->nrows; ++i) {
    const char c = d->sense[i];
    double v = a[i];
    // With activity 7, an 'L' row with right-hand side 10 gives 3, a 'G' row with 5 gives -2 and
    // an 'R' row with 5 gives 2. Other senses keep the activity itself.
    if (c == 'E' || c == 'G' || c == 'L') v = d->rhs[i] - a[i];
    else if (c == 'R') v = a[i] - d->rhs[i];
    a[i] = scaled ? v * d->rowscale[i] : v;
  }
  if (ticks) tick_add(ticks, work + static_cast<uint64_t>(d->ncols + d->nrows));
  *out = a;
  return 0;
}

void mipdata_slack_forget(double *lower, double *upper, int32_t ncols, int32_t row) {
  if (!lower || !upper || row < 0) return;
  // Slack entries follow the ncols column entries in both arrays. The range 0 to 1e75 says nothing
  // beyond non-negativity.
  lower[ncols + row] = 0;
  upper[ncols + row] = 1e75;
}

void mipdata_slack_shift(double *lower, double *upper, int32_t ncols, int32_t row, double x) {
  if (!lower || !upper || row < 0) return;
  double &l = lower[ncols + row], &u = upper[ncols + row];
  // The lower end is held at 0 and an infinite upper end stays as it is: shifting [2, 5] by -3
  // gives [0, 2].
  l = std::fmax(0.0, l + x);
  if (u < 1e75) u += x;
}

// ---------------------------------------------------------------------------
// Re-solve after pivoting out fixed basic columns.

int (*mip_resolve_node_lp_hook)(Environment *env, MipSolveRecord *solve, MipData *mip, MipLpContext *ctx,
                                Problem *node_lp, const char *ctype, int method, double *x,
                                double *objective) = nullptr;

int mipdata_resolve_without_fixed_basics(Environment *env, MipSolveRecord *solve, Problem *node_lp, MipData *mip,
                                         MipLpContext *ctx, const char *col_types_solve, const char *col_types_test,
                                         const SosStore *sos, double *objective) {
  if (!lp_is_valid(node_lp) || !lp_has_basic_solution(node_lp) || !lp_solution_is_optimal(node_lp) ||
      lp_is_qp(node_lp) || !mip_resolve_node_lp_hook)
    return 0;
  if (!mip || !mip->control || !col_types_test) return ZRVERR_NULL_POINTER;
  const int32_t n = node_lp->data->ncols, m = node_lp->data->nrows;
  std::vector<int32_t> cstat, rstat, out;
  std::vector<double> lb, ub;
  try {
    // The extra element keeps the arrays non-empty for an LP without rows or columns.
    cstat.resize(static_cast<size_t>(n) + 1);
    rstat.resize(static_cast<size_t>(m) + 1);
    lb.resize(static_cast<size_t>(n) + 1);
    ub.resize(static_cast<size_t>(n) + 1);
    out.reserve(static_cast<size_t>(n) + 1);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  if (n == 0) return 0;
  int st = query_get_base(env, node_lp, cstat.data(), rstat.data());
  if (!st) st = query_get_lb(env, node_lp, lb.data(), 0, n - 1);
  if (!st) st = query_get_ub(env, node_lp, ub.data(), 0, n - 1);
  if (st) return st;
  std::vector<char> set_member(static_cast<size_t>(n), 0);
  if (sos)
    for (int64_t k = 0; k < sos->begins[sos->count]; ++k) {
      const int32_t j = sos->members[k];
      if (j >= 0 && j < n) set_member[static_cast<size_t>(j)] = 1;
    }
  for (int32_t j = 0; j < n; ++j) {
    // Columns that are not basic need no pivot.
    if (cstat[static_cast<size_t>(j)] != 1) continue;
    const bool integer_fixed = col_types_test[j] != 'C' && ub[j] - lb[j] < kIntTol;
    const bool continuous = col_types_test[j] == 'C' || col_types_test[j] == 'c';
    // Continuous members of a set qualify only when both bounds are exactly 0; the integer test
    // accepts any fixed value within the tolerance.
    const bool set_zero = continuous && set_member[static_cast<size_t>(j)] && lb[j] == 0 && ub[j] == 0;
    if (integer_fixed || set_zero) out.push_back(j);
  }
  // The method that solved the LP, before the pivots make themselves its
  // method.
  int method_status = 0;
  const int method = soln_get_method(env, node_lp, &method_status);
  // The list was built from the basis read above, so it must be complete before the pivots change
  // that basis. A failed pivot returns its status without a re-solve.
  if (!out.empty() && (st = entry_pivot_columns_out(env, node_lp, out.data(), static_cast<int32_t>(out.size()))))
    return st;
  return mip_resolve_node_lp_hook(env, solve, mip, ctx, node_lp, col_types_solve, method, mip->control->node_x,
                                  objective);
}
