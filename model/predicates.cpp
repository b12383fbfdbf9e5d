// Predicates on a problem: validity, type, content, start, solution, solver
// state and presolve.
#include <cmath>
#include <initializer_list>

#include "model/attached.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/problem.h"
#include "model/qpdata.h"

namespace {
// Reads the type without testing lp, so callers check validity first.
bool type_in(const Problem *lp, std::initializer_list<int32_t> types) {
  for (int32_t t : types)
    if (lp->probtype == t) return true;
  return false;
}
bool quad_type(const Problem *lp) { return type_in(lp, {5, 7, 8, 9}); }
// The range test comes before the shift, because shifting a 32-bit value by a negative amount or
// by 32 and more is undefined. Type 3, for example, tests bit 3 of the mask.
bool fixed_type(int32_t t) { return t >= 0 && t < 32 && ((PROBTYPE_FIXED_MASK >> t) & 1u); }
// Accepts a null problem and does not ask for a valid one, so predicates built only on this can
// answer for a problem that fails lp_is_valid.
const SolutionRecord *sol(const Problem *lp) { return lp ? lp->solution : nullptr; }
bool simplex_method(int32_t m) { return m == 1 || m == 2 || m == 8 || m == 9 || m == 10; }
bool present(const Problem *lp) { return sol(lp) && sol(lp)->present != 0; }
// Dereferences lp directly; callers test present or a solution kind first, which rules out null.
bool status_set(const Problem *lp) { return lp->solstat != 0; }
}  // namespace

// The self pointer must hold the object's own address. A byte copy of a problem still carries the
// address of its source and therefore fails here.
int lp_is_valid(const Problem *lp) { return lp && lp->self == lp && lp->data; }

// For a fixed type the answer concerns the problem behind lp->fixed, which may be null and then
// counts as invalid. Only in that case is out written, so a caller should set it to its own
// problem beforehand.
static int resolve_fixed(Problem *lp, Problem **out) {
  if (!lp) return 0;
  if (fixed_type(lp->probtype)) {
    lp = lp->fixed;
    if (out) *out = lp;
  }
  return lp_is_valid(lp);
}
int lp_resolve_fixed_for_solve(Problem *lp, Problem **out) { return resolve_fixed(lp, out); }
int lp_resolve_fixed_for_query(Problem *lp, Problem **out) { return resolve_fixed(lp, out); }

int lp_is_single_problem(const Problem *lp) { return lp_is_valid(lp) && !fixed_type(lp->probtype); }
int lp_is_mip(const Problem *lp) { return lp_is_valid(lp) && type_in(lp, {1, 7, 11}); }
int lp_check_mip(const Problem *lp) { return lp_is_mip(lp) ? 0 : ZRVERR_NOT_MIP; }
int lp_is_milp_or_fixed(const Problem *lp) { return lp_is_valid(lp) && type_in(lp, {1, 3}); }
int lp_is_qp_type5(const Problem *lp) { return lp_is_valid(lp) && lp->probtype == 5; }
int lp_is_miqp_or_fixed(const Problem *lp) { return lp_is_valid(lp) && type_in(lp, {7, 8}); }
int lp_is_miqcp_or_fixed(const Problem *lp) { return lp_is_valid(lp) && type_in(lp, {11, 13}); }
int lp_is_qp(const Problem *lp) { return lp_is_valid(lp) && quad_type(lp); }
int lp_is_qcp(const Problem *lp) { return lp_is_valid(lp) && type_in(lp, {10, 11, 12, 13}); }

int lp_has_qobj(const Problem *lp) { return lp_is_valid(lp) && lp->qp; }
int lp_has_qp_data(const Problem *lp) { return lp_has_qobj(lp); }
// A quadratic record without entries does not count here, while lp_has_qobj accepts it.
int lp_is_qp_with_q(const Problem *lp) { return lp_is_qp(lp) && lp->qp && qp_entry_count(lp) != 0; }
// Both a reply from a record and a positive number of terms are needed; a reply of zero terms
// gives false.
int lp_qp_extra_record(const Problem *lp) {
  int32_t terms = 0;
  return lp_is_qp(lp) && lp_records_ask(lp, &kAskMipQuadTerms, &terms) && terms > 0;
}
int lp_has_node_qcp(const Problem *lp) { return lp_is_valid(lp) && lp_records_ask(lp, &kAskNodeQcp, nullptr); }

// Needs a non-null lp, since its fields are read before any test. General constraints settle the
// answer without a scan; otherwise the column types are searched for 'S' or 'N'.
int lp_has_genconstr_or_semicont(const Problem *lp, TickCounter *ticks) {
  const LpData *d = lp->data;
  if (lp_has_general_constraints(lp)) return 1;
  if (lp->self != lp || !d || !type_in(lp, {1, 7, 11}) || !d->ctype) return 0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (d->ctype[j] == 'S' || d->ctype[j] == 'N') {
      // The ticks charged follow the columns passed: a hit at column 7 adds 7, and a full search
      // of 100 columns adds 100.
      tick_add(ticks, static_cast<uint64_t>(j));
      return 1;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(d->ncols));
  return 0;
}

// Quadratic constraints are kept by their owner's record; the problem asks
// it. Without such a record the problem has none.
int32_t qc_count(const Problem *lp) {
  int32_t count = 0;
  return lp_records_ask(lp, &kAskQuadConstraints, &count) ? count : 0;
}
// True as soon as a record answers, even with a count of zero; lp_has_qconstrs asks for a count
// other than zero.
int lp_has_qc_data(const Problem *lp) {
  int32_t count = 0;
  return lp_records_ask(lp, &kAskQuadConstraints, &count);
}
int lp_has_qconstrs(const Problem *lp) { return qc_count(lp) != 0; }
int lp_has_qc_equality(const Problem *lp, TickCounter *) { return lp_records_ask(lp, &kAskQuadEquality, nullptr); }

// Recognises a problem whose objective is one free column tied down by a single quadratic
// constraint, as in minimising t subject to a quadratic bound on t. The cheap tests come first and
// the record that owns the constraint decides last.
int lp_is_qc_epigraph(const Problem *lp, TickCounter *ticks) {
  const LpData *d = lp->data;
  if (lp->qp || qc_count(lp) != 1 || !d) return 0;
  int32_t col = -1;
  for (int32_t j = 0; j < d->ncols; ++j) {
    // Coefficients of up to 1e-13 in size count as zero, and a second larger one ends the search
    // with a negative answer.
    if (std::fabs(d->obj[j]) > 1e-13) {
      if (col >= 0) return 0;
      col = j;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(d->ncols));
  if (col < 0) return 0;
  // The column must have no entries in the linear rows and no finite bound on either side,
  // otherwise something besides the quadratic constraint could limit it.
  if (d->matbeg[col] != d->matend[col] || d->ub[col] < LP_INFBOUND || d->lb[col] > -LP_INFBOUND) return 0;
  // The objective sense is folded into the coefficient, so a coefficient of 2 with objsense -1 is
  // passed on as -2.
  QuadEpigraph q{.col = col, .objcoef = d->objsense * d->obj[col], .ok = 0};
  return lp_records_ask(lp, &kAskQuadEpigraph, &q) && q.ok;
}

// The comparison is exact, unlike the tolerance in lp_is_qc_epigraph. Written as a negated
// equality, it also treats NaN as a non-zero coefficient.
int lp_has_zero_objective(const Problem *lp, TickCounter *ticks) {
  if (!lp_is_valid(lp) || lp->qp) return 0;
  const LpData *d = lp->data;
  for (int32_t j = 0; j < d->ncols; ++j)
    if (!(d->obj[j] == 0.0)) return 0;
  tick_add(ticks, static_cast<uint64_t>(d->ncols));
  return 1;
}

int lp_is_scaled(const Problem *lp) { return lp_is_valid(lp) && lp->data->rowscale && lp->data->colscale; }
int lp_has_stored_scaling(const Problem *lp) {
  return lp_is_valid(lp) && lp->data->rowscale_store && lp->data->colscale_store;
}
// Both the pointer array and the text store must exist; rename builds default names when this is
// false and columns are loaded.
int lp_has_colnames(const Problem *lp) { return lp_is_valid(lp) && lp->data->colname && lp->data->colname_store; }
int lp_has_rownames(const Problem *lp) { return lp_is_valid(lp) && lp->data->rowname && lp->data->rowname_store; }

int lp_has_start(const Problem *lp) { return lp_is_valid(lp) && lp->start; }
// Half a basis counts as none: column and row statuses are needed together, and the other start
// predicates pair their arrays in the same way.
int lp_has_basis(const Problem *lp) { return lp_has_start(lp) && lp->start->cstat && lp->start->rstat; }
int lp_has_primal_start(const Problem *lp) { return lp_has_start(lp) && lp->start->x && lp->start->rowact; }
int lp_has_dual_start(const Problem *lp) { return lp_has_start(lp) && lp->start->dj && lp->start->pi; }
int lp_has_primal_norms(const Problem *lp) {
  return lp_has_start(lp) && lp->start->pnorm_col && lp->start->pnorm_row;
}
int lp_has_dual_norms(const Problem *lp) {
  return lp_has_start(lp) && lp->start->dnorm && lp->start->dnorm_head && lp->start->dnorm_count != 0;
}

int lp_has_solution_record(const Problem *lp) { return sol(lp) != nullptr; }
// Methods 1 and 2 occur for quadratic types too, so those types are excluded here and handled by
// the next predicate. A valid problem of type 5 solved with method 1 is false here and true there.
int lp_solution_is_simplex_kind(const Problem *lp) {
  return sol(lp) && !(lp_is_valid(lp) && quad_type(lp)) && simplex_method(sol(lp)->method);
}
int lp_solution_is_qp_simplex_kind(const Problem *lp) {
  return sol(lp) && lp_is_valid(lp) && quad_type(lp) && (sol(lp)->method == 1 || sol(lp)->method == 2);
}
int lp_solution_is_barrier_kind(const Problem *lp) { return sol(lp) && sol(lp)->method == 4; }
int lp_solution_is_kind11(const Problem *lp) { return sol(lp) && sol(lp)->method == 11; }
int lp_solution_is_kind13(const Problem *lp) { return sol(lp) && sol(lp)->method == 13; }
int lp_has_basic_solution(const Problem *lp) { return lp_solution_is_simplex_kind(lp) && present(lp); }
// Each method is judged by its own side: dual feasibility for method 2, primal for method 1. The
// other simplex methods give 0.
int lp_simplex_solution_infeasible(const Problem *lp) {
  if (!lp_has_basic_solution(lp)) return 0;
  const SolutionRecord *s = sol(lp);
  if (s->method == 2) return s->dual_feasible != 1;
  if (s->method == 1) return s->primal_feasible != 1;
  return 0;
}
int lp_has_qp_simplex_solution(const Problem *lp) { return lp_solution_is_qp_simplex_kind(lp) && present(lp); }
int lp_has_basic_solution_status(const Problem *lp) { return lp_has_basic_solution(lp) && status_set(lp); }
int lp_has_qp_simplex_solution_status(const Problem *lp) {
  return lp_has_qp_simplex_solution(lp) && status_set(lp);
}
int lp_has_kind11_solution_status(const Problem *lp) {
  return lp_solution_is_kind11(lp) && present(lp) && status_set(lp);
}
int lp_has_barrier_solution(const Problem *lp) { return lp_solution_is_barrier_kind(lp) && present(lp); }
int lp_has_kind13_solution(const Problem *lp) { return lp_solution_is_kind13(lp) && present(lp); }
int lp_has_barrier_solution_status(const Problem *lp) { return lp_has_barrier_solution(lp) && status_set(lp); }
// Needs a present solution, a non-zero status and a known method. On a valid problem of a
// quadratic type, methods 8, 9 and 10 do not qualify, since neither simplex predicate accepts them
// there.
int lp_has_solution(const Problem *lp) {
  if (!present(lp) || !status_set(lp)) return 0;
  int32_t m = sol(lp)->method;
  return lp_solution_is_simplex_kind(lp) || lp_solution_is_qp_simplex_kind(lp) || m == 11 || m == 13 || m == 4;
}
int lp_solution_method_is_primal(const Problem *lp) { return sol(lp) && sol(lp)->method == 1; }
int lp_solution_method_is_dual(const Problem *lp) { return sol(lp) && sol(lp)->method == 2; }
int lp_solution_is_primal_feasible(const Problem *lp) { return sol(lp) && sol(lp)->primal_feasible == 1; }
int lp_solution_is_dual_feasible(const Problem *lp) { return sol(lp) && sol(lp)->dual_feasible == 1; }
int lp_has_dual_values(const Problem *lp) { return present(lp) && sol(lp)->dj && sol(lp)->pi; }
// Status 5 counts as optimal here, but not in the strict variant below.
int lp_solution_is_optimal(const Problem *lp) {
  return lp_has_solution(lp) && (lp->solstat == 1 || lp->solstat == 5);
}
int lp_solution_is_optimal_strict(const Problem *lp) { return lp_has_solution(lp) && lp->solstat == 1; }
int lp_has_primal_superbasics(const Problem *lp) { return sol(lp) && sol(lp)->superbasic_primal.count != 0; }
int lp_has_dual_superbasics(const Problem *lp) { return sol(lp) && sol(lp)->superbasic_dual.count != 0; }

namespace {
// Statuses outside 0 to 63 are rejected before the shift, which would be undefined for them.
bool stat_in_mask(const Problem *lp, uint64_t mask) {
  return lp_is_valid(lp) && lp->solstat >= 0 && lp->solstat < 64 && ((mask >> lp->solstat) & 1u);
}
}  // namespace
// The mask 0x200014 has bits 2, 4 and 21 set, so exactly those statuses match.
int lp_stat_is_unbounded(const Problem *lp) { return stat_in_mask(lp, 0x200014); }
int lp_stat_is_objlim(const Problem *lp) { return stat_in_mask(lp, (1u << 12) | (1u << 22)); }
int lp_stat_is_aborted(const Problem *lp) { return lp_is_valid(lp) && lp->solstat == 13; }
int lp_stat_is_itlim(const Problem *lp) { return lp_is_valid(lp) && lp->solstat == 10; }
int lp_stat_is_timelim(const Problem *lp) { return lp_is_valid(lp) && lp->solstat == 11; }
int lp_stat_is_dettimelim(const Problem *lp) { return lp_is_valid(lp) && lp->solstat == 25; }
int lp_needs_solve(const Problem *lp) {
  if (!lp_is_valid(lp)) return 0;
  // A status that cannot index the mask counts as still needing a solve.
  if (lp->solstat < 0 || lp->solstat > 63) return 1;
  // The mask 0x2e has bits 1, 2, 3 and 5 set. Those statuses need no further solve, while 0 and 4
  // do.
  return !((0x2eu >> lp->solstat) & 1u);
}
// The status is read even when the problem is invalid, so lp must not be null. Statuses 1, 5, 6
// and 20 are final either way. With accept_stopped the rest are final too, except 10, 11, 13 and
// 25: status 12 gives 0 without the flag and 1 with it.
int lp_stat_is_final(const Problem *lp, int accept_stopped) {
  int valid = lp_is_valid(lp);
  int32_t s = lp->solstat;
  if (valid && (s == 1 || s == 5 || s == 6 || s == 20)) return 1;
  if (!accept_stopped) return 0;
  if (s == 10 || s == 11 || s == 25 || (valid && s == 13)) return 0;
  return 1;
}

const RecordQuestion kAskFactored{"factored"};
const RecordQuestion kAskFactorSecond{"factor second state"};
const RecordQuestion kAskWorkCurrent{"simplex work current"};
const RecordQuestion kAskRunActive{"presolve run active"};
// This question fills a RecordSettings answer; the others in this group are asked with a null
// answer, and the return value alone is the reply.
const RecordQuestion kAskSettings{"presolve settings"};
const RecordQuestion kAskSavedPoint{"saved point"};

int lp_has_factor(const Problem *lp) { return lp_is_valid(lp) && lp_records_ask(lp, &kAskFactored, nullptr); }
int lp_factor_second_state(const Problem *lp) {
  return lp_is_valid(lp) && lp_records_ask(lp, &kAskFactorSecond, nullptr);
}
int lp_solver_state_flag(const Problem *lp) { return lp_records_ask(lp, &kAskWorkCurrent, nullptr); }

int lp_has_presolve(const Problem *lp) { return lp_is_valid(lp) && lp_follower(lp) != nullptr; }

// The order of the tests matters. An active run wins over everything, then a settled status says
// no, then a problem without a follower says yes. With a follower, the derived problem must offer
// a basis, a primal start or a saved point to continue from.
int lp_presolve_should_run(const Problem *lp) {
  if (!lp_is_valid(lp)) return 0;
  if (lp_records_ask(lp, &kAskRunActive, nullptr)) return 1;
  if (lp->solstat == 1 || lp->solstat == 2 || lp->solstat == 3 || lp->solstat == 5) return 0;
  if (!lp_follower(lp)) return 1;
  const Problem *r = lp_derived_problem(lp);
  if (!r) return 0;
  return lp_is_valid(r) && (lp_has_basis(r) || lp_has_primal_start(r) || lp_records_ask(r, &kAskSavedPoint, nullptr));
}

// Positions in the array carry the meaning, because lp_presolve_matches_params compares entry by
// entry; a stored run must use the same order.
void env_presolve_settings(Environment *env, int64_t out[kPresolveSettingCount]) {
  const double pivot_shift = kParamCholPivotShift.get(env);
  int64_t shift_bits;
  static_assert(sizeof shift_bits == sizeof pivot_shift);
  // The bit pattern of the double is copied rather than its value converted, since a conversion
  // would turn a small shift such as 1e-10 into 0 and hide a change.
  __builtin_memcpy(&shift_bits, &pivot_shift, sizeof pivot_shift);
  const int64_t values[kPresolveSettingCount] = {
      kParamPreind.get(env),      kParamPrepass.get(env),  kParamAggind.get(env),
      kParamDepind.get(env),      kParamAggfill.get(env),  kParamPredual.get(env),
      kParamReduce.get(env),      kParamPrelinear.get(env), shift_bits,
      kParamQReformLevel.get(env), kParamQtolinind.get(env), kParamOptimalitytarget.get(env),
      kParamRefuseNonconvex.get(env)};
  for (int k = 0; k < kPresolveSettingCount; ++k) out[k] = values[k];
}

int lp_presolve_matches_params(Environment *env, const Problem *lp, int32_t key) {
  if (!lp_has_presolve(lp)) return 0;
  RecordSettings run{};
  if (!lp_records_ask(lp, &kAskSettings, &run) || !run.values) return 0;
  int64_t now[kPresolveSettingCount];
  env_presolve_settings(env, now);
  for (int k = 0; k < kPresolveSettingCount; ++k)
    if (now[k] != run.values[k]) return 0;
  // The key 2100000000 matches any run; every other key must equal the one the run was made with.
  return key == 2100000000 || key == run.key;
}

int env_opttarget_allows_nonconvex(Environment *env) {
  int32_t t = kParamOptimalitytarget.get(env);
  return kParamRefuseNonconvex.get(env) == 0 && (t == 2 || t == 3);
}

int err_is_error_code(int code, int *negative) {
  if (negative) *negative = code < 0;
  // Widening before the negation keeps the smallest int from overflowing. Code -1001 sets negative
  // and returns true, while 999 returns false.
  long long a = code < 0 ? -static_cast<long long>(code) : code;
  return a >= 1000;
}

void util_set_int_zero(int32_t *address) { *address = 0; }

// Collects the steps at which listed entries reach a bound, together with the smallest step after
// loosening each by tol. Positive values move an entry down for direction 'I' and up for 'D'. The
// three output arrays need room for list->count entries.
void lp_ratio_bound(const IndexedValueList *list, const double *x, const double *lb, const double *ub, char direction,
                    int32_t *count, double tol, double *bound, int32_t *index_out, double *ratio_out,
                    double *alpha_out, TickCounter *ticks) {
  int32_t n = 0;
  // This value comes back unchanged when no entry limits the step, so a caller can tell that case
  // by a count of zero.
  double b = 1e75;
  for (int32_t s = 0; s < list->count; ++s) {
    int32_t k = list->index[s];
    double a = list->value[s], r;
    bool cand = false;
    if (direction == 'I') {
      // Values within 1e-13 of zero and infinite bounds give no candidate. With x = 5, lower bound
      // 1 and a = 2 the ratio is 2; with a = -2 and upper bound 9 it is again 2, since both signs
      // cancel.
      if (a > 1e-13 && lb[k] > -LP_INFBOUND) r = (x[k] - lb[k]) / a, cand = true;
      else if (a < -1e-13 && ub[k] < LP_INFBOUND) r = (x[k] - ub[k]) / a, cand = true;
    } else if (direction == 'D') {
      if (a > 1e-13 && ub[k] < LP_INFBOUND) r = (ub[k] - x[k]) / a, cand = true;
      else if (a < -1e-13 && lb[k] > -LP_INFBOUND) r = (lb[k] - x[k]) / a, cand = true;
    }
    if (!cand) continue;
    double aa = std::fabs(a);
    index_out[n] = k;
    ratio_out[n] = r;
    alpha_out[n] = aa;
    ++n;
    // The test asks whether r + tol / aa lies below b without dividing first. For r = 2, aa = 2
    // and tol = 1e-6, b drops to 2.0000005. Larger values of aa loosen the step less, as the entry
    // then passes its bound by at most tol.
    if (tol < (b - r) * aa) b = r + tol / aa;
  }
  tick_add(ticks, static_cast<uint64_t>(list->count));
  *count = n;
  *bound = b;
}
