// Branching on the binary columns of the indicator table.
#include "mip/branch/indicator_branching.h"

#include <algorithm>
#include <cmath>

#include "mip/branch/candidate_scores.h"
#include "mip/branch/child_records.h"
#include "mip/lp/tableau_penalties.h"
#include "mip/run/control_record.h"
#include "model/problem.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "runtime/limits.h"
#include "simplex/common/records.h"

namespace {
// Absolute slack for calling a column fixed and for calling a condition implied by the target's
// bounds.
constexpr double kGap = 1e-10;

// A table without the retired array has no retired entries.
bool retired(const IndicatorData *t, int32_t k) { return t->retired && t->retired[k]; }

// Tells whether entry k is in force when its binary column is at one (or at zero). An always
// active entry ignores the binary; a state outside these three, such as a dropped entry, is never
// in force.
bool on_at(const IndicatorData *t, int32_t k, bool one) {
  const int32_t s = t->state[k];
  return s == IND_STATE_ALWAYS_ACTIVE || (s == IND_STATE_ACTIVE_ON_ONE && one) ||
         (s == IND_STATE_ACTIVE_ON_ZERO && !one);
}

// Violation of entry k at x and tolerance tol; *too_large when x lies
// above the right-hand side.
double violation(const IndicatorData *t, int32_t k, const double *x, double tol, bool *too_large = nullptr) {
  const double d = x[t->target_col[k]] - t->rhs[k];
  const char s = t->sense[k];
  double v = 0.0;
  // The tolerance decides whether there is a violation but is not subtracted from it. With x = 12,
  // right-hand side 10 and sense 'L' the result is the full 2; with x = 7 and sense 'G' it is 3.
  if ((s == 'L' || s == 'E') && d > tol) v = d;
  if ((s == 'G' || s == 'E') && d < -tol) v = -d;
  if (too_large) *too_large = v > 0.0 && d > 0.0;
  return v;
}

// Both index arrays must be present before by_binary_begin is read; the callers of each_of_binary
// test this first.
bool has_list(const IndicatorData *t) { return t && t->count > 0 && t->by_binary_begin && t->by_binary_list; }

// The entries of binary z lie in by_binary_list from by_binary_begin[z] up to, but not including,
// by_binary_begin[z + 1]. An empty range makes no call. fn cannot stop the walk, so a caller that
// wants to stop has to skip the remaining entries itself.
template <class Fn> void each_of_binary(const IndicatorData *t, int32_t z, Fn fn) {
  for (int32_t p = t->by_binary_begin[z]; p < t->by_binary_begin[z + 1]; ++p) fn(t->by_binary_list[p]);
}

// Per-unit costs (up, down) of moving column c, from its objective and the
// prices of its rows.
void unit_costs(const Problem *lp, int32_t c, const double *down_price, const double *up_price, double *up,
                double *down) {
  const LpData *d = lp->data;
  // The sign turns a maximization into a minimization, so a positive obj makes moving up cost and
  // a negative one makes moving down cost.
  const double obj = d->obj[c] * (d->objsense < 0 ? -1.0 : 1.0);
  double u = std::max(obj, 0.0), w = std::max(-obj, 0.0);
  // Without both price arrays the estimate rests on the objective alone.
  if (down_price && up_price) {
    for (int64_t p = d->matbeg[c]; p < d->matbeg[c] + d->matcnt[c]; ++p) {
      const int32_t r = d->matind[p];
      const double a = d->matval[p];
      // Raising the column raises a row with a positive coefficient and lowers one with a negative
      // coefficient, so the two prices swap. With a = -2, down_price 3 and up_price 0, moving up
      // costs 6 more and moving down nothing.
      if (a > 0) u += a * up_price[r], w += a * down_price[r];
      else u += -a * down_price[r], w += -a * up_price[r];
    }
  }
  *up = u, *down = w;
}

bool column_fixed(const LpData *d, int32_t j) { return d->ub[j] - d->lb[j] <= kGap; }

// Whether the target bounds already imply entry k's condition.
bool bounds_imply(const Problem *lp, const IndicatorData *t, int32_t k) {
  const LpData *d = lp->data;
  const int32_t s = t->target_col[k];
  const double sc = lp_is_scaled(lp) && d->colscale ? d->colscale[s] : 1.0;
  // The bounds are brought to unscaled units before they are compared with the entry's right-hand
  // side.
  const double lo = d->lb[s] / sc, hi = d->ub[s] / sc, r = t->rhs[k];
  // An upper bound of 5 implies x <= 5, since equality within 1e-10 is enough. An equation needs
  // both bounds at the right-hand side.
  const bool g = lo + kGap > r, l = hi - kGap < r;
  switch (t->sense[k]) {
    case 'G': return g;
    case 'L': return l;
    default: return g && l;
  }
}

// The hook forms the branching rules call.
double avg_violation_entry(const IndicatorData *t, const double *x, int32_t j, double tol) {
  return ind_relative_violation(t, x, j, nullptr, tol);
}

void branch_estimate_entry(Environment *, Problem *lp, const IndicatorData *t, const MipControl *ctl, int32_t j,
                           const double *x, double *down, double *up) {
  // The dual parts count only while the control record marks them valid; otherwise both prices are
  // passed as null.
  const bool prices = ctl && ctl->dual_valid && ctl->dual_neg && ctl->dual_pos;
  ind_branch_estimates(lp, t, j, x, prices ? ctl->dual_neg : nullptr, prices ? ctl->dual_pos : nullptr, down, up,
                       lp_ticks(nullptr));
}

struct InstallIndicatorBranching {
  InstallIndicatorBranching() {
    branch_ext_hooks.ind_branch_penalties = ind_branch_penalties;
    branch_ext_hooks.ind_avg_violation = avg_violation_entry;
    branch_ext_hooks.ind_controls = ind_controls;
    branch_ext_hooks.ind_branch_estimate = branch_estimate_entry;
  }
} install_indicator_branching;
}  // namespace

// Reads by_binary_begin at j + 1, so j must be a column the index covers.
int ind_controls(const IndicatorData *t, int32_t j) {
  if (!has_list(t) || j < 0) return 0;
  return t->by_binary_begin[j + 1] > t->by_binary_begin[j] ? 1 : 0;
}

double ind_relative_violation(const IndicatorData *t, const double *x, int32_t z, TickCounter *ticks, double tol) {
  if (!t || t->count <= 0 || !x || !has_list(t) || z < 0) return 0.0;
  // Two results must be told apart: 0 for a column that controls nothing, and -1 at the end for
  // one whose entries are all inactive at this value.
  if (t->by_binary_begin[z + 1] == t->by_binary_begin[z]) return 0.0;
  double sum = 0.0;
  int32_t on = 0;
  // The value in x picks the side to measure, so a caller can compare both sides by setting x[z]
  // to 0 and then to 1.
  const bool one = x[z] >= 0.5;
  each_of_binary(t, z, [&](int32_t k) {
    if (retired(t, k) || !on_at(t, k, one)) return;
    const double v = violation(t, k, x, tol);
    // A violation of 4 with a big-M of 10 counts as 0.4. Together with a satisfied active entry
    // the average is 0.2, because satisfied entries count in the divisor too.
    sum += t->bigm && t->bigm[k] > 0.0 ? v / t->bigm[k] : v;
    ++on;
  });
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(t->by_binary_begin[z + 1] - t->by_binary_begin[z]) + 1);
  return on > 0 ? sum / on : -1.0;
}

void ind_branch_estimates(const Problem *lp, const IndicatorData *t, int32_t z, const double *x,
                          const double *down_price, const double *up_price, double *down, double *up,
                          TickCounter *ticks) {
  if (!lp_is_valid(lp) || !x || !down || !up || z < 0 || z >= lp->data->ncols) return;
  const LpData *d = lp->data;
  const double sc = lp_is_scaled(lp) && d->colscale ? d->colscale[z] : 1.0;
  // Clamping keeps both distances non-negative when x[z] is slightly outside 0 to 1. At 0.3 the
  // down move is 0.3 and the up move 0.7. The results are added to *down and *up, so the caller
  // must have set them.
  const double xz = std::clamp(x[z], 0.0, 1.0);
  double U = 0, D = 0;
  unit_costs(lp, z, down_price, up_price, &U, &D);
  *down += xz * D * sc;
  *up += (1.0 - xz) * U * sc;
  if (!has_list(t)) return;
  const bool one = x[z] >= 0.5;
  each_of_binary(t, z, [&](int32_t k) {
    if (retired(t, k) || !on_at(t, k, one)) return;
    const double v = violation(t, k, x, 0.0);
    if (v == 0.0) return;
    double Us = 0, Ds = 0;
    unit_costs(lp, t->target_col[k], down_price, up_price, &Us, &Ds);
    const char s = t->sense[k];
    // An 'L' entry is repaired by lowering the target and a 'G' entry by raising it, so each takes
    // the cost of that direction; an equation takes the sum of both.
    const double repair = s == 'L' ? Ds : s == 'G' ? Us : Ds + Us;
    const double p = v * repair * sc;
    if (t->state[k] == IND_STATE_ACTIVE_ON_ONE) *up += p;
    else *down += p;
  });
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(d->matcnt[z]) + 1);
}

namespace {

// The basis position of structural column j, -1 when j is not basic. One
// scan of the header: it is only made for a column a ratio test is run for,
// whose row solve costs more than the scan.
int32_t basis_position(const Problem *lp, int32_t j) {
  const SolutionRecord *sol = lp->solution;
  // The status test spares nonbasic columns the scan of the header.
  if (sol->status_all[j] != SPLX_BASIC) return -1;
  for (int32_t i = 0; i < lp->data->nrows; ++i)
    if (sol->head[i] == j) return i;
  return -1;
}

// Primal values are divided by this factor and reduced costs multiplied by it, so a distance times
// a reduced cost comes out in unscaled units.
double scale_of(const Problem *lp, int32_t j) {
  return lp_is_scaled(lp) && lp->data->colscale ? lp->data->colscale[j] : 1.0;
}

// Column s's value in the basic solution (unscaled); false when the basis
// does not give it (a superbasic or free nonbasic column).
bool basis_value(const Problem *lp, int32_t s, int32_t position, double *value) {
  const SolutionRecord *sol = lp->solution;
  const LpData *d = lp->data;
  double v;
  if (position >= 0) {
    // The value is read from the basis and not from the node solution, so that it matches the
    // steps and reduced costs it is multiplied with.
    if (!sol->basic_x) return false;
    v = sol->basic_x[position];
  } else if (sol->status_all[s] == SPLX_AT_LOWER) {
    v = d->lb[s];
  } else if (sol->status_all[s] == SPLX_AT_UPPER) {
    v = d->ub[s];
  } else {
    return false;
  }
  *value = v / scale_of(lp, s);
  return true;
}

// Penalties of candidate column j at value xj on a held optimal basis.
int candidate_penalties(Environment *env, Problem *lp, const IndicatorData *t, int32_t j, double xj, double tol,
                        double *down, double *up) {
  const SolutionRecord *sol = lp->solution;
  const int32_t ncols = lp->data->ncols;
  const bool listed = has_list(t) && t->by_binary_begin[j + 1] > t->by_binary_begin[j];
  double dn = 0.0, u = 0.0;
  const int32_t pos = basis_position(lp, j);
  if (pos >= 0) {
    double pd = 0.0, pu = 0.0;
    // For a basic column the ratio tests on its tableau row give the objective rise per unit down
    // (pd) and up (pu); the distance to the child's bound then scales them.
    if (int st = branch_tableau_row_steps(env, lp, pos, &pd, &pu)) return st;
    // A listed column is a binary heading for 0 or 1: at 0.3 the distances are 0.3 and 0.7, and a
    // value within tol of a side gives no penalty there. Other columns use the fraction, so 3.7
    // gives 0.7 down and 0.3 up.
    if (listed) {
      if (xj > tol) dn = pd * xj;
      if (xj < 1.0 - tol) u = pu * (1.0 - xj);
    } else {
      const double f = xj - std::floor(xj);
      dn = pd * f, u = pu * (1.0 - f);
    }
  } else if (sol->status_all[j] == SPLX_AT_LOWER || sol->status_all[j] == SPLX_AT_UPPER) {
    // A nonbasic column rests on a bound, so only the move away from it costs: a full unit at the
    // reduced cost, down from the one side and up from the zero side. A wrong sign is cut to 0 at
    // the end.
    const double dj = sol->dj[j] * scale_of(lp, j);
    if (xj >= 0.5) dn = -dj;
    else u = dj;
  }
  if (listed) {
    const bool one = xj >= 0.5;
    int st = 0;
    each_of_binary(t, j, [&](int32_t k) {
      const int32_t s = t->target_col[k];
      // After a failed ratio test st is set, and the remaining entries pass through here without
      // work.
      if (st || retired(t, k) || !on_at(t, k, one) || s < 0 || s >= ncols) return;
      const int32_t ps = basis_position(lp, s);
      double xs = 0.0;
      if (!basis_value(lp, s, ps, &xs)) return;
      const double d = xs - t->rhs[k];
      const char sense = t->sense[k];
      double v = 0.0;
      if ((sense == 'L' || sense == 'E') && d > tol) v = d;
      if ((sense == 'G' || sense == 'E') && d < -tol) v = -d;
      if (v == 0.0) return;
      const bool too_large = d > 0.0;
      double p;
      if (ps >= 0) {
        double sd = 0.0, su = 0.0;
        if ((st = branch_tableau_row_steps(env, lp, ps, &sd, &su)) != 0) return;
        // A target above its right-hand side has to come down, so the down step applies, and the
        // up step otherwise. A violation of 2 with a down step of 1.5 gives 3.
        p = v * (too_large ? sd : su);
      } else {
        const double dj = sol->dj[s] * scale_of(lp, s);
        p = too_large ? -v * dj : v * dj;
      }
      // Each penalty is a bound on the same child's rise by itself, so the largest is kept; a sum
      // of such bounds need not be a bound. An entry active at zero burdens the down child, one
      // active at one the up child.
      if (t->state[k] == IND_STATE_ACTIVE_ON_ZERO) dn = std::max(dn, p);
      else if (t->state[k] == IND_STATE_ACTIVE_ON_ONE) u = std::max(u, p);
    });
    if (st) return st;
  }
  *down = std::max(dn, 0.0), *up = std::max(u, 0.0);
  return 0;
}

}  // namespace

int ind_branch_penalties(Environment *env, Problem *lp, const IndicatorData *t, int32_t n, const int32_t *columns,
                         const double *values, double tol, double *down, double *up) {
  if (n <= 0) return 0;
  if (!lp_is_valid(lp) || !columns || !values || !down || !up) return ZRVERR_NULL_POINTER;
  // Zeroing first means that every later exit leaves usable scores, where 0 stands for no proven
  // rise.
  for (int32_t i = 0; i < n; ++i) down[i] = up[i] = 0.0;
  tick_add(env ? env_counter(env) : tick_default_counter(), static_cast<uint64_t>(n) + 1);
  // The penalties are dual simplex bounds of the children's objective rise:
  // without an optimal basis of a linear problem, factored, none is proven.
  const SolutionRecord *sol = lp->solution;
  // branch_tableau_ready comes last in the chain, so it is asked only when the solution arrays
  // exist. Once it succeeds, control always reaches branch_tableau_done below.
  if (!sol || !sol->status_all || !sol->head || !sol->dj || !branch_tableau_ready(env, lp)) return 0;
  const int32_t ncols = lp->data->ncols;
  int st = 0;
  for (int32_t i = 0; i < n && !st; ++i) {
    const int32_t j = columns[i];
    if (j < 0 || j >= ncols || !std::isfinite(values[i])) continue;
    // Stopping early is not an error: the candidates already handled keep their penalties and the
    // rest stay at 0.
    if (limit_check_termination(env)) break;
    st = candidate_penalties(env, lp, t, j, values[i], tol, &down[i], &up[i]);
  }
  branch_tableau_done(env, lp);
  // A ratio test that failed proves nothing: no penalty for anyone, and the
  // branching goes on without them (as with the tableau penalties).
  if (st)
    for (int32_t i = 0; i < n; ++i) down[i] = up[i] = 0.0;
  return 0;
}

int ind_branch_on_violated(Environment *env, Problem *lp, MipControl *ctl, const IndicatorData *t,
                           int prefer_violated, BranchChildRecord **records, int32_t *record_count,
                           int32_t *out_count) {
  if (!out_count) return ZRVERR_NULL_POINTER;
  *out_count = 0;
  if (!t || t->count <= 0 || !lp_is_valid(lp) || !ctl || !records || !record_count) return 0;
  const LpData *d = lp->data;
  const int32_t ncols = d->ncols;
  const double *x = ctl->node_x;
  const double tol = kParamEprhs.get(env);
  // Retired and dropped entries, and entries whose columns lie outside the LP, take part in none
  // of the three passes below.
  auto usable = [&](int32_t k) {
    const int32_t z = t->binary_col[k];
    return !retired(t, k) && t->state[k] != IND_STATE_DROPPED && z >= 0 && z < ncols && t->target_col[k] >= 0 &&
           t->target_col[k] < ncols;
  };
  int32_t chosen = -1;
  if (prefer_violated && x) {
    // Starting from tol means only a violation above it can win. The comparison is strict, so the
    // earlier entry wins a tie.
    double best = tol;
    for (int32_t k = 0; k < t->count; ++k) {
      if (!usable(k) || column_fixed(d, t->binary_col[k])) continue;
      const double v = violation(t, k, x, tol);
      if (v > best) best = v, chosen = t->binary_col[k];
    }
  }
  // Without a violated choice, the first entry whose binary is still free to move is taken.
  for (int32_t k = 0; k < t->count && chosen < 0; ++k)
    if (usable(k) && !column_fixed(d, t->binary_col[k])) chosen = t->binary_col[k];
  for (int32_t k = 0; k < t->count && chosen < 0; ++k) {
    if (!usable(k)) continue;
    const int32_t z = t->binary_col[k];
    // When this pass runs, every usable binary is fixed, so its lower bound tells which side it is
    // on. An entry qualifies if it is in force there and the target's bounds do not already
    // guarantee its condition.
    if (on_at(t, k, d->lb[z] > 0.0) && !bounds_imply(lp, t, k)) chosen = z;
  }
  tick_add(env ? env_counter(env) : tick_default_counter(), static_cast<uint64_t>(t->count) + 1);
  if (chosen < 0) return 0;
  // Growing may move the array, so it has to come before the record addresses are taken below.
  if (*record_count < 2)
    if (int st = branch_worker_array_grow(records, record_count, 2, lp_ticks(env))) return st;
  // The declarators are evaluated from left to right, so t1 is drawn first. It goes to the down
  // child, as in branch_variable_children, although the up child is placed first.
  const int64_t t1 = mip_next_sequence(ctl), t2 = mip_next_sequence(ctl);
  const double z = ctl->node_obj;
  // Splitting at 0.5 sends the up child to a lower bound of 1 and the down child to an upper bound
  // of 0. Both start from the node's objective, with no estimated gain.
  branch_worker_reset(env, &(*records)[0], 'U', chosen, -1, t2, 0.5, z, 0.0);
  branch_worker_reset(env, &(*records)[1], 'D', chosen, -1, t1, 0.5, z, 0.0);
  *out_count = 2;
  return 0;
}
