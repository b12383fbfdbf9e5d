// The quadratic simplex run (qp/qpsloop.h).
#include "qp/qpsloop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "lp/optimizer_entries.h"
#include "model/edit.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "qp/qpcross.h"
#include "qp/qpfactor.h"
#include "qp/qpkkt.h"
#include "qp/qpslog.h"
#include "qp/qpsplx.h"
#include "qp/qpsutil.h"
#include "runtime/channel.h"
#include "runtime/checks.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "simplex/common/column_space.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kAlphaNoise = 1e-9;  // |alpha| at or below this is zero in the ratio test
constexpr double kMinObjectiveScale = 16.0;  // a smaller objective-to-matrix ratio leaves the objective as given
constexpr int kMaxObjectiveScaleExp = 60;
constexpr double kLossTolerance = 1e-6;  // objective a step may lose before its pivot is doubted
constexpr int64_t kMaxLossRefactorGap = 64;  // largest number of updates a step losing objective is taken on
constexpr double kHarrisShare = 0.1;     // the ratio test's Harris tolerance over the feasibility tolerance
// Pivots between recomputations of the basic values from the right-hand side.
constexpr int64_t kRecomputeInterval = 100;
constexpr int kFinalRefinements = 3;     // refinement steps of the final basic values
constexpr int kMaxFinalPasses = 5;       // re-checks of an optimal basis after factoring it afresh
constexpr int32_t kMaxShiftRemovals = 100;  // removals of shifts after which the ratio test shifts no more
// The ratio test shifts a bound or cost only by up to this many feasibility
// tolerances: its steps leave values past their bounds by the Harris
// tolerance at most, and larger violations come from values recomputed on
// the fresh factors of a poorly conditioned basis. Shifting those would
// solve another problem (liswet7's dual method met reduced costs 57 past
// zero after one refactorization, shifted them, and its objective wandered
// until its stall watch handed over); a step of length zero that pivots the
// value out of the basis repairs them instead.
constexpr double kShiftCap = 100.0;
constexpr int kMaxMends = 2;             // mending runs after a final check that failed
constexpr int kMaxRestarts = 50;         // restarts from kept bases before a singular basis is an error
// Pivots between checkpoints: at least this many, and one per this many KKT
// rows, so that the factorizations of a large basis stay a small part of
// the run.
constexpr int64_t kCheckpointInterval = 100;
constexpr int64_t kRowsPerCheckpointPivot = 100;
// The dual method's objective is looked at every kDualStallCheck
// iterations; without a move of kDualStallGap (relative) in kDualStallLimit
// iterations it has stalled.
constexpr int64_t kDualStallCheck = 100;
constexpr int64_t kDualStallLimit = 1000;
constexpr double kDualStallGap = 1e-9;
constexpr int64_t kPrimalStallLimit = 1000;
// The size of the dual method's cost perturbation against the largest cost.
constexpr double kCostPerturbation = 1e-4;
constexpr int kMaxOpenPairRetries = 3;   // a fresh factorization, then restarts
constexpr int kDualRestarts = 5;         // restarts of the dual method before it hands over
constexpr int64_t kCarefulSteps = 200;   // checkpoints after every step once a restart was needed
constexpr uint64_t kCarefulMinTicks = 1000000000;  // the careful checkpoints' budget of factorization ticks, at least
constexpr double kNoObjectiveLimit = 1e75;  // an objective limit this large is none
constexpr int kFirstNonFactorCode = 9100;  // the factorization's internal codes lie below, from 9000
constexpr int kQpCallbackContext = 9;    // where-from code of the LP callback in this run
constexpr int kNetworkPrimal = 'p';      // the network optimizer's method code for the primal simplex
constexpr uint8_t kClassDropped = 32;
constexpr int32_t kClassRejected = 33;    // a candidate a trial round set aside
constexpr double kTrialGoodPivot = 1e-8;  // absolute and relative pivot of a good candidate
// Pricing scans the basis instead of keeping keys once the transformed
// columns average this share of the basis positions.
constexpr double kScanShare = 0.15;    // a column a singular factorization dropped: not priced until the next kept basis

// Column statuses of the KKT solution (as in every basis of the library).
constexpr int32_t kAtLower = 0;
constexpr int32_t kBasic = 1;
constexpr int32_t kAtUpper = 2;
constexpr int32_t kFreeZero = 3;

// The state of one run on a KKT problem.
struct Run {
  const LpData *d = nullptr;
  int32_t rows = 0, cols = 0;
  int32_t n = 0, m = 0, pairs = 0, dual_off = 0;
  std::vector<int32_t> head, pos, status;
  std::vector<int32_t> all_pos;  // 0 .. rows-1: the pattern of a dense transformed column
  std::vector<uint8_t> col_class;  // kClassDropped or 0, by KKT column
  QpBasisFactor bf;
  std::vector<double> xb;   // basic values by position
  std::vector<double> rhs;  // work: right-hand side of the basic values
  std::vector<double> res, dx;  // work: its residual and the correction
  std::vector<double> res_trial;  // work: the residual of the corrected values
  // Bounds each basis position respects in the ratio test: a primal
  // variable's bounds, none for a reduced cost or row dual, except the
  // reduced cost of a broken pair, which may only move toward zero.
  std::vector<double> pos_lo, pos_hi;
  std::vector<int32_t> alpha_idx;  // the transformed entering column packed for the ratio test
  std::vector<double> alpha_val;
  RatioWork *rw = nullptr;
  // The magnitude of a cost perturbation, and the count of the shifts the
  // ratio test made (bounds in primal-type steps, costs in dual-type ones)
  // since they were last taken off.
  PerturbationRecord perturb{};
  int32_t shift_removals = 0;
  // The right-hand side the basic values solve: the KKT problem's, or while
  // the costs are perturbed or shifted a copy with moved stationarity rows.
  // costs_own: the copy still equals the KKT problem's (made for the
  // ratio test of a dual-type step, which may shift a cost in it).
  std::vector<double> cost_rhs;
  bool costs_own = false;
  const double *row_rhs() const { return cost_rhs.empty() ? d->rhs : cost_rhs.data(); }
  bool costs_moved() const { return !cost_rhs.empty() && !costs_own; }
  double feas_tol = 1e-6, opt_tol = 1e-6, eprhs = 1e-6;
  double omega = 1.0;  // the run's objective is the QP's divided by omega
  bool balanced = false;  // the factors are those of the geometrically balanced matrix
  // The dual method: its first phase keeps the primal variables basic
  // outside their bounds free on the violated side (relax) while primal-type
  // steps make the reduced costs' signs right; its second phase takes
  // dual-type steps that keep those signs while the basic primal variables
  // reach their bounds.
  bool relax = false;
  bool dual_type = false;
  int broken_side = 0;  // dual-type, pair broken: +1 the broken primal variable rises to its lower bound, -1 falls to its upper
  int64_t pivots_since_factor = 0;
  int64_t pivots_since_values = 0;
  // Pricing: the keys and their selector live in the KKT problem's work
  // record; they follow every step and are recomputed whenever the basic
  // values are (keys_stale). key_class is what pricing passes over: 2 for
  // a fixed primal variable, kClassDropped as col_class.
  QpSimplexWork *w = nullptr;
  std::vector<int32_t> key_class;
  // A trial round: candidates whose step rested on a doubtful pivot on
  // fresh factors are set aside (class kClassRejected) while others are
  // tried; when all are doubtful, the best of them is taken all the same.
  struct Trial {
    std::vector<int32_t> rejected;  // columns set aside in this round
    int32_t best = -1;              // the best candidate seen, -1 none
    bool best_good = false;         // its pivot is large enough
    double best_rel = -1.0;         // its pivot relative to the largest |alpha|
    double best_change = 0.0;       // the objective its step loses
    bool take_best = false;         // pricing hands out `best` next
    bool accept = false;            // the candidate in hand is taken whatever its pivot
  } trial;
  bool keys_stale = true;
  bool keys_primal = true;  // the kind of iteration the keys were computed for

  ~Run() {
    qp_basis_factor_free(&bf);
    qp_ratio_work_free(&rw);
  }
  // Working bounds: the KKT problem's own, but while the bounds of basic
  // primal variables are perturbed.
  std::vector<double> wlb, wub;
  bool bounds_perturbed = false;
  void own_bounds() {
    wlb.assign(d->lb, d->lb + cols);
    wub.assign(d->ub, d->ub + cols);
    bounds_perturbed = false;
  }
  double lb(int32_t j) const { return wlb[j]; }
  double ub(int32_t j) const { return wub[j]; }
  bool is_primal(int32_t j) const { return j < pairs; }
  bool is_dual(int32_t j) const { return j >= dual_off; }
  // The other member of j's complementary pair (-1 for a row dual).
  int32_t complement(int32_t j) const { return j < pairs ? dual_off + j : j >= dual_off ? j - dual_off : -1; }
  double nonbasic_value(int32_t j) const {
    if (status[j] == kAtLower) return lb(j);
    if (status[j] == kAtUpper) return ub(j);
    return 0.0;
  }
  double value(int32_t j) const { return pos[j] >= 0 ? xb[pos[j]] : nonbasic_value(j); }
  // The transformed entering column: its entry at position p, and the
  // positions where it may be nonzero.
  double alpha(int32_t p) const { return bf.alpha.values[p]; }
  int32_t alpha_count() const { return bf.alpha.count < 0 ? rows : bf.alpha.count; }
  const int32_t *alpha_pattern() const { return bf.alpha.count < 0 ? all_pos.data() : bf.alpha.pattern; }
};

// The run works on the QP with its objective divided by a power of two
// omega: the quadratic entries and the right-hand side of the stationarity
// rows (rows m .. m+n-1) shrink by omega, and with them every row dual and
// reduced cost, while the primal values stay. A QP whose Q is large beside
// A would else give transformed columns whose primal and dual entries
// differ by many orders, and the pivot and objective-loss tests of the
// ratio test would weigh them on one scale. Dividing and multiplying by a
// power of two is exact: restoring puts the data back bit for bit.
struct ObjectiveScale {
  LpData *d = nullptr;  // the data changed, null while unscaled
  int32_t n = 0, m = 0;
  double omega = 1.0;
  // omega for the KKT data: the power of two nearest the ratio of the
  // largest quadratic or linear objective entry to the largest entry of
  // A, when that ratio is at least kMinObjectiveScale; else 1.
  static double choose(const LpData *d, int32_t n, int32_t m) {
    double big_q = 0.0, big_a = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
        const double v = std::fabs(d->matval[k]);
        if (d->matind[k] >= m) big_q = std::fmax(big_q, v);
        else big_a = std::fmax(big_a, v);
      }
      big_q = std::fmax(big_q, std::fabs(d->rhs[m + j]));
    }
    if (big_a <= 0.0 || !std::isfinite(big_q)) return 1.0;
    const double ratio = big_q / big_a;
    if (!(ratio >= kMinObjectiveScale)) return 1.0;
    return std::ldexp(1.0, std::min(kMaxObjectiveScaleExp, static_cast<int>(std::lround(std::log2(ratio)))));
  }
  void scale_by(double f) {
    for (int32_t j = 0; j < n; ++j) {
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
        if (d->matind[k] >= m) d->matval[k] *= f;
      d->rhs[m + j] *= f;
    }
  }
  void apply(LpData *data, int32_t cols, int32_t rows, double w) {
    if (d || w == 1.0) return;
    d = data, n = cols, m = rows, omega = w;
    scale_by(1.0 / omega);
  }
  void restore() {
    if (!d) return;
    scale_by(omega);
    d = nullptr;
  }
  ~ObjectiveScale() { restore(); }
};

// Factors the basis of the header: 0, 9002 (singular) or an error.
int factor(Run *r) {
  r->bf.lu.header = r->head.data();
  const int st = qp_basis_factor(&r->bf);
  if (st == 0) r->pivots_since_factor = 0;
  return st;
}

// The residual rhs - B x of basic values x into res; its largest magnitude.
double basis_residual(const Run *r, const std::vector<double> &x, std::vector<double> *res) {
  res->assign(r->rhs.begin(), r->rhs.end());
  for (int32_t p = 0; p < r->rows; ++p) {
    const int32_t j = r->head[p];
    const double v = x[p];
    if (v == 0.0) continue;
    for (int64_t k = r->d->matbeg[j]; k < r->d->matbeg[j] + r->d->matcnt[j]; ++k)
      (*res)[r->d->matind[k]] -= r->d->matval[k] * v;
  }
  double worst = 0.0;
  for (const double v : *res) worst = std::fmax(worst, std::fabs(v));
  return worst;
}

// Basic values from the right-hand side and the nonbasic values, with up
// to `refinements` steps of refinement against the rows: the residual of
// B xb = rhs solved again and added, so that the rows hold to the tolerance
// on badly scaled bases too (the final values take a few more). A step is
// kept only when it makes the residual smaller: with factors of an
// ill-conditioned basis it may grow it.
void compute_basic_values(Run *r, int refinements = 1) {
  const int32_t R = r->rows;
  r->rhs.assign(r->row_rhs(), r->row_rhs() + R);
  for (int32_t j = 0; j < r->cols; ++j) {
    if (r->pos[j] >= 0) continue;
    const double v = r->nonbasic_value(j);
    if (v == 0.0) continue;
    for (int64_t k = r->d->matbeg[j]; k < r->d->matbeg[j] + r->d->matcnt[j]; ++k)
      r->rhs[r->d->matind[k]] -= r->d->matval[k] * v;
  }
  r->xb.assign(R, 0.0);
  qp_basis_solve(&r->bf, r->xb.data(), r->rhs.data());
  double worst = basis_residual(r, r->xb, &r->res);
  for (int step = 0; step < refinements && worst > 0.0; ++step) {
    r->dx.assign(R, 0.0);
    qp_basis_solve(&r->bf, r->dx.data(), r->res.data());
    for (int32_t p = 0; p < R; ++p) r->dx[p] += r->xb[p];
    const double trial = basis_residual(r, r->dx, &r->res_trial);
    if (!(trial < worst)) break;
    r->xb.swap(r->dx);
    r->res.swap(r->res_trial);
    worst = trial;
  }
  r->pivots_since_values = 0;
  r->keys_stale = true;
}

// alpha = B^-1 a_j.
void transform_column(Run *r, int32_t j) { qp_basis_transform_column(&r->bf, j); }

void set_position_bounds(Run *r, int32_t p, int32_t broken);

// Replaces the column at position p by the entering column j (transformed
// last) and updates the factorization: 0, 9002 (singular) or an error. The
// leaving column's status is set before, so that the bounds of position p
// follow from it.
int pivot(Run *r, int32_t p, int32_t j, int32_t broken) {
  const int32_t out = r->head[p];
  r->pos[out] = -1;
  r->head[p] = j;
  r->pos[j] = p;
  r->status[j] = kBasic;
  ++r->pivots_since_factor;
  ++r->pivots_since_values;
  set_position_bounds(r, p, broken);
  return qp_basis_update(&r->bf, p, j, out);
}

// The reduced-cost violation of primal variable k (nonbasic, its reduced
// cost basic) and the direction k moves in to reduce it; 0 when none.
double violation(const Run *r, int32_t k, int *dir) {
  *dir = 0;
  if (r->pos[k] >= 0 || r->lb(k) == r->ub(k)) return 0.0;
  const int32_t dk = r->dual_off + k;
  if (r->pos[dk] < 0) return 0.0;
  const double dj = r->xb[r->pos[dk]];
  if (r->status[k] == kAtLower && dj < -r->opt_tol) return *dir = 1, -dj;
  if (r->status[k] == kAtUpper && dj > r->opt_tol) return *dir = -1, dj;
  if (r->status[k] == kFreeZero && std::fabs(dj) > r->opt_tol) return *dir = dj < 0 ? 1 : -1, std::fabs(dj);
  return 0.0;
}

// The bounds of basis position p for the ratio test, with `broken` the
// primal variable of the broken pair (-1 when none).
void set_position_bounds(Run *r, int32_t p, int32_t broken) {
  const int32_t j = r->head[p];
  double lo = -kInf, hi = kInf;
  if (!r->dual_type) {
    // Primal-type steps keep the basic primal variables within their bounds;
    // in the dual method's first phase one already outside a bound is free
    // on that side.
    if (r->is_primal(j)) {
      lo = r->lb(j), hi = r->ub(j);
      if (r->relax) {
        if (r->xb[p] < lo - r->feas_tol) lo = -kInf;
        if (r->xb[p] > hi + r->feas_tol) hi = kInf;
      }
    } else if (broken >= 0 && j == r->dual_off + broken) {
      // The broken pair's reduced cost stops at zero on its way there.
      if (r->xb[p] < 0) hi = 0.0;
      else lo = 0.0;
    }
  } else if (r->is_primal(j)) {
    // Dual-type steps move the basic primal variables freely, but for the
    // broken pair's, which stops at the bound it heads for.
    if (broken >= 0 && j == broken) {
      if (r->broken_side > 0) hi = r->lb(j);
      else lo = r->ub(j);
    }
  } else if (r->is_dual(j)) {
    // A reduced cost keeps the sign its partner's status asks for.
    const int32_t k = j - r->dual_off;
    if (r->lb(k) < r->ub(k) && r->col_class[k] != kClassDropped && r->col_class[j] != kClassDropped) {
      switch (r->status[k]) {
        case kAtLower: lo = 0.0; break;
        case kAtUpper: hi = 0.0; break;
        case kFreeZero: lo = hi = 0.0; break;
        default:  // the broken pair's, moving its partner to a bound
          if (r->broken_side > 0) lo = 0.0;
          else hi = 0.0;
      }
    }
  }
  r->pos_lo[p] = lo;
  r->pos_hi[p] = hi;
}
void set_all_position_bounds(Run *r, int32_t broken) {
  r->pos_lo.resize(r->rows);
  r->pos_hi.resize(r->rows);
  for (int32_t p = 0; p < r->rows; ++p) set_position_bounds(r, p, broken);
}

// The run as the kernels of the ratio test and the final check see it, with
// `broken` the primal variable of the broken pair (-1 when none) and the
// basis position of the entering column's complement.
QpTableau tableau_of(Environment *env, Run *r, int32_t broken, int32_t entering_pos) {
  // The working bounds are the KKT problem's own but while perturbed or
  // shifted, the right-hand side too but for perturbed or shifted costs.
  LpData *d = const_cast<LpData *>(r->d);
  return QpTableau{.x = r->xb.data(),
                   .lower = r->pos_lo.data(),
                   .upper = r->pos_hi.data(),
                   .head = r->head.data(),
                   .basis_pos = r->pos.data(),
                   .status = r->status.data(),
                   .col_class = nullptr,
                   .lb = r->wlb.data(),
                   .ub = r->wub.data(),
                   .by_row = const_cast<double *>(r->row_rhs()),
                   .kkt_lb = d->lb,
                   .kkt_ub = d->ub,
                   .kkt_rhs = d->rhs,
                   .obj_constant = nullptr,
                   .rows = r->rows,
                   .orig_rows = r->m,
                   .pair_count = r->pairs,
                   .dual_offset = r->dual_off,
                   .primal_type = r->dual_type ? 0 : 1,
                   .phase = 2,
                   .from_pending = 0,
                   .force_pair = broken,
                   .entering_pos = entering_pos,
                   .lu_updates = static_cast<int>(std::min<int64_t>(r->pivots_since_factor, 1 << 30)),
                   .feas_tol = r->feas_tol,
                   .tol_c = r->feas_tol,
                   .eprhs = r->eprhs,
                   .scale_a = 1.0,
                   .perturb = &r->perturb,
                   .env = env,
                   .shift_max = kShiftCap * r->feas_tol};
}


// The run as pricing sees it: the classes it passes over, and the
// tolerance of the kind of iteration (reduced costs are priced to the
// optimality tolerance, bound violations to the feasibility one).
QpTableau price_view(Environment *env, Run *r, int32_t broken) {
  QpTableau t = tableau_of(env, r, broken, -1);
  t.col_class = r->key_class.data();
  if (!r->dual_type) t.feas_tol = r->opt_tol;
  return t;
}

// key_class from col_class and the fixed primal variables; a trial round
// ends with it.
void sync_key_class(Run *r) {
  r->trial = Run::Trial{};
  r->key_class.resize(r->cols);
  for (int32_t j = 0; j < r->cols; ++j)
    r->key_class[j] = r->col_class[j] ? r->col_class[j] : j < r->pairs && r->lb(j) == r->ub(j) ? 2 : 0;
  r->keys_stale = true;
}

// Every key computed afresh for the present kind of iteration.
void refresh_keys(Environment *env, Run *r, int32_t broken) {
  QpTableau t = price_view(env, r, broken);
  qp_price_init(r->w, &t, env_counter(env));
  r->keys_stale = false;
  r->keys_primal = !r->dual_type;
}

// After a step: the keys of the pairs whose values moved (the positions of
// the transformed column) and of the pairs of the columns that entered and
// left.
void update_keys(Environment *env, Run *r, int32_t broken, int32_t entering, int32_t leaving) {
  if (r->keys_stale || r->keys_primal == r->dual_type) return;
  QpTableau t = price_view(env, r, broken);
  qp_price_update_positions(r->w, &t, r->alpha_count(), r->alpha_pattern(), env_counter(env));
  int32_t cols[4];
  int32_t count = 0;
  for (const int32_t j : {entering, leaving}) {
    if (j < 0) continue;
    const int32_t k = r->is_primal(j) ? j : r->complement(j);
    // Each pair once: the selector's list holds one entry per pair.
    if (k < 0 || (count > 0 && cols[0] == k)) continue;
    cols[count++] = k;
    cols[count++] = r->dual_off + k;
  }
  qp_price_update_columns(r->w, &t, count, cols, env_counter(env));
}

// Largest bound violation of a basic primal variable.
double primal_infeasibility(Environment *env, Run *r) {
  const QpTableau t = tableau_of(env, r, -1, -1);
  return qp_final_measures(&t, nullptr, env_counter(env)).primal_unscaled;
}

// Ties among degenerate dual-type steps are broken by perturbing the costs:
// the cost of every primal variable at a bound whose reduced cost is basic
// moves by a random amount, up to kCostPerturbation of the largest cost, to
// the side its bound asks for, so that its reduced cost leaves zero. Only
// those reduced costs change (each is the unit column of its stationarity
// row), so the basis stays as it was.
void perturb_costs(Environment *env, Run *r) {
  // Costs shifted so far stay shifted under the perturbation.
  if (r->cost_rhs.empty()) r->cost_rhs.assign(r->d->rhs, r->d->rhs + r->rows);
  r->costs_own = false;
  double big = 1.0;
  for (int32_t j = 0; j < r->pairs; ++j) big = std::fmax(big, std::fabs(r->d->rhs[r->m + j]));
  r->perturb.magnitude = kCostPerturbation * big;
  QpTableau t = tableau_of(env, r, -1, -1);
  for (int32_t p = 0; p < r->rows; ++p) qp_perturb_cost_of_position(&t, p);
  r->keys_stale = true;
  if (kParamSimdisplay.get(env) != 0) msg_printf(env->chan_results, "Perturbation started.\n");
}

// Puts the KKT problem's own costs back; the basic values follow.
void remove_cost_perturbation(Run *r) {
  if (r->cost_rhs.empty()) return;
  r->cost_rhs.clear();
  compute_basic_values(r);
}

// The outcome of one ratio test.
struct Step {
  int status = kQpRatioOk;  // kQpRatioOk, kQpRatioUnbounded or kQpRatioRefactor
  int32_t leave_pos = -1;   // -1: no basic variable limits the step
  bool flip = false;        // the entering variable reaches its other bound
  double t = 0.0;
  int32_t leave_status = kAtLower;
  bool doubtful = false;    // with kQpRatioRefactor: a tiny pivot or a step that loses objective
  bool tiny = false;        // doubtful for its pivot (not only for the objective the step loses)
};

// The quadratic ratio test of entering column e moving in direction dir:
// the step stops where the reduced cost of e's pair (of the broken pair
// while one is) reaches zero, a basic primal variable a bound, or e its
// other bound; the curvature of the objective along the step (the entries
// of the transformed column at the pair's positions) rejects steps that
// lose objective or rest on an unreliable pivot (kQpRatioRefactor).
Step ratio_test(Environment *env, Run *r, int32_t e, int dir, int32_t broken) {
  r->alpha_idx.clear();
  r->alpha_val.clear();
  const int32_t count = r->alpha_count();
  const int32_t *pattern = r->alpha_pattern();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t p = pattern[i];
    const double a = r->alpha(p);
    // Entries at the level of the factors' round-off move nothing.
    if (std::fabs(a) <= kAlphaNoise) continue;
    r->alpha_idx.push_back(p);
    r->alpha_val.push_back(a);
  }
  const PackedSparseVector alpha{.count = static_cast<int32_t>(r->alpha_idx.size()),
                                 .indices = r->alpha_idx.data(),
                                 .values = r->alpha_val.data()};
  // A dual-type step may shift the cost of a reduced cost already past its
  // bound: it writes into the run's own copy of the right-hand side.
  if (r->dual_type && r->cost_rhs.empty()) {
    r->cost_rhs.assign(r->d->rhs, r->d->rhs + r->rows);
    r->costs_own = true;
  }
  const int64_t shifts_before = r->perturb.shifts;
  QpTableau t = tableau_of(env, r, broken, broken < 0 ? r->pos[r->complement(e)] : -1);
  // The gradient along the step: the reduced cost that must reach zero (in
  // a dual-type step it starts at zero, but for the broken pair's).
  const int32_t driver = r->dual_off + (broken >= 0 ? broken : e);
  const double g = (broken >= 0 || !r->dual_type) && r->pos[driver] >= 0 ? r->xb[r->pos[driver]] : 0.0;
  // The distance e may move on its own.
  const double c = r->is_primal(e) && r->lb(e) > -kInf && r->ub(e) < kInf ? r->ub(e) - r->lb(e) : kQpNoStep;
  // Steps may overshoot other bounds by the Harris tolerance; without bound
  // shifts to take that back, it is a tenth of the feasibility tolerance,
  // so that many steps leave the basic values within it (at the full
  // tolerance liswet2 ended 8e-6 outside a bound).
  r->rw->harris_tol = kHarrisShare * r->feas_tol;
  r->rw->col_nnz = r->d->matcnt;
  Step s;
  s.status = qp_ratio_test(r->rw, &t, dir, &alpha, e, g, c, env_counter(env));
  if (r->perturb.shifts != shifts_before) {
    // A candidate past its bound had its bound (or cost) moved to where it
    // stands instead: the pricing keys of the moved pairs follow.
    if (r->dual_type) r->costs_own = false;
    r->keys_stale = true;
  }
  if (s.status == kQpRatioUnbounded) return s;
  if (r->rw->leaving_pos < 0) {
    // The entering variable reaches its other bound, or nothing limits it.
    s.flip = c < kQpNoStep;
    s.t = s.flip ? c : 0.0;
    if (!s.flip) s.status = kQpRatioUnbounded;
    return s;
  }
  s.leave_pos = r->rw->leaving_pos;
  s.t = std::fmax(r->rw->step, 0.0);
  s.leave_status = r->rw->leaving_status;
  // A pivot small only beside the curvature entry of the pair's reduced
  // cost (a dual position, on another scale than the primal ones) is no
  // reason to factor afresh; a tiny one or a loss of objective is.
  s.tiny = std::fabs(r->alpha(s.leave_pos)) < r->rw->pivot_tol;
  s.doubtful = s.tiny || r->rw->obj_change > kLossTolerance;
  return s;
}

// The nonbasic status a primal variable takes when it is set aside at value v.
int32_t nearest_status(const Run *r, int32_t j, double v) {
  const double l = r->lb(j), u = r->ub(j);
  if (l <= -kInf && u >= kInf) return kFreeZero;
  if (l <= -kInf) return kAtUpper;
  if (u >= kInf) return kAtLower;
  return std::fabs(v - l) <= std::fabs(u - v) ? kAtLower : kAtUpper;
}

// A vertex of the QP's constraints: the LP simplex on the QP without Q and
// with a zero objective (a feasibility problem), without presolve. Fills
// the primal statuses and values of the KKT run. 0 with *lp_status the LP's
// solution status, or the LP's error.
int start_from_lp(Environment *env, Problem *qp, Run *r, int network, int *lp_status,
                  const double *objective = nullptr) {
  const LpData *q = qp->data;
  const int32_t n = q->ncols, m = q->nrows;
  int st = 0;
  Problem *aux = lp_create_named(env, &st, "qstart");
  if (!aux) return st ? st : ZRVERR_NO_MEMORY;
  std::vector<double> zero(size_t(n) + 1, 0.0);
  if (objective) zero.assign(objective, objective + n);
  st = chg_copylp(env, aux, n, m, q->objsense, zero.data(), q->rhs, q->sense, q->matbeg, q->matcnt, q->matind,
                  q->matval, q->lb, q->ub, q->rngval, nullptr, nullptr);
  if (!st) {
    const bool show = kParamSimdisplay.get(env) != 0;
    ParamRunScope scope(env);
    st = scope.set(kParamPreind, 0);
    if (!st) st = scope.set(kParamCraind, 1);
    if (!st && network) {
      // The network optimizer on the network part of the constraints, the
      // primal simplex on the rest.
      if (show) msg_printf(env->chan_results, "\nUsing network simplex to compute a starting basis.\n");
      st = entry_network_extraction(env, aux, nullptr, kNetworkPrimal);
    } else if (!st) {
      if (show) msg_printf(env->chan_results, "\nUsing LP solver to compute a starting basis.\n");
      st = entry_primal_simplex(env, aux, nullptr);
    }
  }
  if (!st) {
    *lp_status = aux->solstat;
    if (aux->solstat == ZRV_STAT_OPTIMAL) {
      std::vector<int32_t> cstat(size_t(n) + 1), rstat(size_t(m) + 1);
      std::vector<double> x(size_t(n) + 1), slack(size_t(m) + 1);
      st = query_get_base(env, aux, cstat.data(), rstat.data());
      if (!st) st = soln_extract(env, aux, nullptr, nullptr, x.data(), nullptr, slack.data(), nullptr, 0, m - 1, 0, n - 1);
      if (!st) {
        for (int32_t j = 0; j < n; ++j) {
          if (cstat[j] == kBasic) {
            r->status[j] = kBasic;
          } else {
            r->status[j] = nearest_status(r, j, x[j]);
          }
        }
        for (int32_t i = 0; i < m; ++i) {
          const int32_t s = n + i;
          // The KKT slack of row i: a 'G' row's slack is activity - rhs.
          const double v = q->sense[i] == 'G' ? -slack[i] : slack[i];
          r->status[s] = rstat[i] == kBasic ? kBasic : nearest_status(r, s, v);
        }
      }
    }
  }
  lp_free(env, &aux);
  return st;
}

// The QP's own basis (its start record) as the primal statuses of the run:
// false when it holds none or names a status a column cannot take.
bool start_from_basis(const Problem *qp, Run *r) {
  if (!lp_has_basis(qp)) return false;
  const StartRecord *st = qp->start;
  for (int32_t k = 0; k < r->pairs; ++k) {
    const int32_t v = k < r->n ? st->cstat[k] : st->rstat[k - r->n];
    if (v < kAtLower || v > kFreeZero) return false;
    int32_t s = v;
    if (s != kBasic) {
      // A nonbasic status names a bound the variable has.
      const bool lo = r->lb(k) > -kInf, up = r->ub(k) < kInf;
      if (!lo && !up) s = kFreeZero;
      else if (!lo) s = kAtUpper;
      else if (!up) s = s == kAtUpper || s == kFreeZero ? kAtLower : s;
      else if (s == kFreeZero) s = kAtLower;
    }
    r->status[k] = s;
  }
  return true;
}

// Builds the complementary basis of the primal statuses: every row dual
// basic, and the reduced cost of each nonbasic primal variable. 0, or 1256
// when the count does not fit or the basis is singular, also after one
// retry on the balanced scaling of the matrix.
int build_basis(Run *r) {
  r->head.assign(r->rows, -1);
  r->pos.assign(r->cols, -1);
  for (int32_t k = 0; k < r->pairs; ++k) r->status[r->dual_off + k] = r->status[k] == kBasic ? kFreeZero : kBasic;
  for (int32_t i = 0; i < r->m; ++i) r->status[r->pairs + i] = kBasic;
  int32_t nb = 0;
  for (int32_t j = 0; j < r->cols; ++j) {
    if (r->status[j] != kBasic) continue;
    if (nb >= r->rows) return ZRVERR_SINGULAR;
    r->head[nb] = j;
    r->pos[j] = nb++;
  }
  if (nb != r->rows) return ZRVERR_SINGULAR;
  int st = factor(r);
  if (st == LU_REPAIRED && !r->balanced) {
    // Once more on a balanced scaling of the matrix; a basis singular on it
    // too leaves the usual scaling in place.
    qp_basis_factor_rescale(&r->bf, r->d, 1);
    r->balanced = true;
    st = factor(r);
    if (st == LU_REPAIRED) {
      qp_basis_factor_rescale(&r->bf, r->d, 0);
      r->balanced = false;
    }
  }
  if (st) return st == LU_REPAIRED ? ZRVERR_SINGULAR : st;
  compute_basic_values(r);
  set_all_position_bounds(r, -1);
  return 0;
}

// The dual method's start without a given basis: each column basic where
// the minimiser of its own quadratic term lies strictly within its bounds
// (free columns without one too), else at the bound nearest it, or for a
// column without curvature at a finite bound; every slack basic. Its basic
// values need not be within their bounds: the dual method makes the
// reduced costs' signs right first.
void separable_start_statuses(Run *r) {
  r->status.assign(r->cols, kFreeZero);
  for (int32_t j = 0; j < r->n; ++j) {
    // Row m+j holds -sigma Q_jj for column j, and sigma c_j on its right:
    // with nothing else moving, the column rests at rhs / coefficient.
    double diag = 0.0;
    for (int64_t k = r->d->matbeg[j]; k < r->d->matbeg[j] + r->d->matcnt[j]; ++k)
      if (r->d->matind[k] == r->m + j) diag = r->d->matval[k];
    const double lo = r->lb(j), hi = r->ub(j);
    int32_t st;
    if (diag < 0.0) {
      const double at = r->d->rhs[r->m + j] / diag;
      st = at > lo && at < hi ? kBasic : at <= lo ? kAtLower : kAtUpper;
    } else {
      st = lo > -kInf ? kAtLower : hi < kInf ? kAtUpper : kBasic;
    }
    if (lo == hi) st = kAtLower;
    r->status[j] = st;
  }
  for (int32_t i = 0; i < r->m; ++i) r->status[r->n + i] = kBasic;
}

// Keeps the final basis as the QP's start: column statuses, and for each
// row the status of its slack. 0 or 1001.
int store_basis(Problem *qp, const Run *r) {
  if (int st = lp_start_new(qp)) return st;
  StartRecord *s = qp->start;
  // A start's arrays hold the problem's capacity: rows appended later (the
  // cut rows of a node QP) write their statuses in place.
  const uint64_t ncap = uint64_t(std::max(r->n, qp->data->colcap)) + 1;
  const uint64_t mcap = uint64_t(std::max(r->m, qp->data->rowcap)) + 1;
  s->cstat = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * ncap));
  s->rstat = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * mcap));
  if (!s->cstat || !s->rstat) {
    lp_free_start(qp);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < r->n; ++j) s->cstat[j] = r->status[j];
  for (int32_t i = 0; i < r->m; ++i) s->rstat[i] = r->status[r->n + i];
  return 0;
}

// The objective of the KKT solution: with z = (x, s), the KKT rows give
// x'Qx = sigma (b'y + d'z) - c'x, so f = c'x/2 + sigma (b'y + d'z)/2 + constant.
double objective_of(const Run *r, const Problem *qp, const std::vector<double> &val) {
  const LpData *q = qp->data;
  const double sigma = q->objsense;
  double cx = 0.0, by = 0.0, dz = 0.0;
  for (int32_t j = 0; j < r->n; ++j) cx += q->obj[j] * val[j];
  for (int32_t i = 0; i < r->m; ++i) by += r->d->rhs[i] * val[r->pairs + i];
  for (int32_t k = 0; k < r->pairs; ++k) dz += val[r->dual_off + k] * val[k];
  return 0.5 * cx + 0.5 * sigma * (by + dz) + r->d->objoffset;
}

// The same objective from the run's current values, with the costs read
// from the stationarity rows (sigma c_j, plus the terms of removed fixed
// variables) and the objective constant of the KKT problem; the run's
// values and costs are those of the objective divided by omega.
double objective_now(const Run *r, const Problem *qp) {
  const LpData *q = qp->data;
  double cx = 0.0, by = 0.0, dz = 0.0;
  const double *rhs = r->row_rhs();
  for (int32_t j = 0; j < r->n; ++j) cx += q->objsense * rhs[r->m + j] * r->value(j);
  for (int32_t i = 0; i < r->m; ++i) by += rhs[i] * r->value(r->pairs + i);
  for (int32_t k = 0; k < r->pairs; ++k) dz += r->value(r->dual_off + k) * r->value(k);
  return r->omega * (0.5 * cx + 0.5 * q->objsense * (by + dz)) + r->d->objoffset;
}

// Writes the KKT solution into the QP's solution record. Without a basis (a
// pair broken at the end) the record holds values only, as a solution
// without a basis does: no statuses or basis header that would make it read
// as basic; it keeps the method that reached it.
int store_solution(Environment *env, Problem *qp, const Run *r, const std::vector<double> &val, int method,
                   int solstat, int64_t iterations, bool basic) {
  if (int st = lp_solution_replace(qp, basic ? method : SPLX_METHOD_NO_BASIS, lp_ticks(env))) return st;
  SolutionRecord *s = qp->solution;
  s->method = method;
  const LpData *q = qp->data;
  const uint64_t c = uint64_t(q->colcap) + 1, mr = uint64_t(q->rowcap) + 1;
  auto *block = static_cast<double *>(mem_calloc(c + mr, sizeof(double)));
  if (!block) return ZRVERR_NO_MEMORY;
  s->aux_block = block;
  s->x = block;
  s->slack = block + c;
  for (int32_t j = 0; j < r->n; ++j) s->x[j] = val[j];
  // Range columns take the slack of their row.
  for (int32_t j = q->ncols; j < q->ncols_total; ++j) s->x[j] = val[r->n + q->matind[q->matbeg[j]]];
  for (int32_t i = 0; i < r->m; ++i) {
    s->slack[i] = val[r->n + i];
    s->pi[i] = val[r->pairs + i];
  }
  for (int32_t j = 0; j < r->n; ++j) {
    const int32_t st = r->status[j];
    if (basic) s->status_all[j] = st;
    s->dj[j] = st == kAtUpper ? -val[r->dual_off + j] : val[r->dual_off + j];
  }
  s->itcnt = iterations;
  s->objective = objective_of(r, qp, val);
  s->primal_feasible = solstat == ZRV_STAT_OPTIMAL ? 1 : 0;
  s->dual_feasible = solstat == ZRV_STAT_OPTIMAL ? 1 : 0;
  s->present = 1;
  qp->solstat = solstat;
  return 0;
}

// Hands a completed iteration to the log: the objective after it, the
// column that entered (or moved between its bounds, leaving -1) and the one
// that left. The primal method keeps its basis feasible throughout (phase
// 2); the dual method is in phase 1 until the reduced costs have their signs.
void qp_log_moved(Environment *env, const Problem *kkt, QpLogState *log, const Run *r, const Problem *qp,
                  int64_t iteration, int32_t entering, int32_t leaving) {
  const int32_t phase = r->relax ? 1 : 2;
  // The objective is a sum over the whole solution: only for a line.
  if (!qp_log_wants_line(env, log, iteration, phase, r->bf.factorizations)) {
    log->phase = phase;
    return;
  }
  const QpLogIteration it{.iteration = iteration,
                          .objective = objective_now(r, qp),
                          .phase = phase,
                          .entering = entering,
                          .leaving = leaving,
                          .entering_status = r->status[entering],
                          .refactor_count = r->bf.factorizations};
  qp_log_iteration(env, kkt, log, &it);
}
int run_loop(Environment *env, Problem *lp, Problem *kkt, int64_t itcnt, int64_t phase1, int64_t third,
             Stopwatch *sw, double *markowitz, int aborted, int method, int network_start, int extended);

}  // namespace

int qp_simplex_loop(Environment *env, Problem *lp, Problem *kkt, int64_t itcnt, int64_t phase1, int64_t third,
                    Stopwatch *sw, double *markowitz, int aborted, int method, int network_start, int extended) {
  const int st = run_loop(env, lp, kkt, itcnt, phase1, third, sw, markowitz, aborted, method, network_start, extended);
  // The factorization's own codes stay inside: its short memory is the
  // library's, any other of its failures a singular basis.
  if (st == LU_DENSE_NO_MEMORY) return ZRVERR_NO_MEMORY;
  if (st >= LU_DENSE_NO_MEMORY && st < kFirstNonFactorCode) return ZRVERR_SINGULAR;
  return st;
}

namespace {

int run_loop(Environment *env, Problem *lp, Problem *kkt, int64_t itcnt, int64_t phase1, int64_t third,
             Stopwatch *sw, double *markowitz, int aborted, int method, int network_start, int extended) {
  (void)phase1;
  (void)third;
  (void)sw;
  (void)markowitz;
  (void)extended;
  const KktLayout *lay = qp_kkt_layout(kkt);
  if (!lay || !lp) return ZRVERR_NO_PROBLEM;
  if (aborted) {
    kkt->solstat = lp->solstat = ZRV_STAT_ABORTED;
    return 0;
  }
  Run r;
  r.d = kkt->data;
  r.rows = r.d->nrows;
  r.cols = r.d->ncols;
  r.n = lay->orig_cols;
  r.m = lay->orig_rows;
  r.pairs = lay->pair_count;
  r.dual_off = lay->dual_offset;
  // Fixed primal variables leave the run and come back at its end.
  QpFixedGuard fixed;
  if (int st = qp_remove_fixed(kkt, &fixed.fx)) return st;
  r.own_bounds();
  r.perturb.shift_enabled = 1;
  r.perturb.shift_limit = SPLX_NO_LIMIT;
  ObjectiveScale scaled;
  r.omega = ObjectiveScale::choose(r.d, r.n, r.m);
  scaled.apply(kkt->data, r.n, r.m, r.omega);
  r.head.assign(r.rows, -1);
  r.pos.assign(r.cols, -1);
  r.status.assign(r.cols, kFreeZero);
  r.col_class.assign(r.cols, 0);
  if (int st = qp_simplex_work_init(env, kkt, method)) return st;
  r.w = qp_simplex_work(kkt);
  sync_key_class(&r);
  r.all_pos.resize(r.rows);
  for (int32_t p = 0; p < r.rows; ++p) r.all_pos[p] = p;
  if (int st = qp_basis_factor_init(&r.bf, env, r.d, r.head.data())) return st;
  r.feas_tol = r.eprhs = kParamEprhs.get(env);
  // Reduced costs are priced to the optimality tolerance in the QP's units.
  r.opt_tol = kParamEpopt.get(env) / r.omega;
  {
    int st = 0;
    r.rw = qp_ratio_work_alloc(r.rows, &st);
    if (!r.rw) return st;
  }
  const int64_t itlim = kParamItlim.get(env);
  // The run keeps the basis primal feasible, so once the objective passes
  // the limit on the improving side the optimum lies beyond it too: the
  // lower limit when minimising, the upper one when maximising.
  const double sigma = lp->data->objsense;
  const double objlim = sigma < 0 ? -kParamObjulim.get(env) : kParamObjllim.get(env);
  const bool objlim_on = std::fabs(objlim) < kNoObjectiveLimit;
  // The dual method's dual-type steps raise the objective: its limit is the
  // upper one when minimising, the lower one when maximising.
  const double objlim_dual = sigma < 0 ? -kParamObjllim.get(env) : kParamObjulim.get(env);
  const bool objlim_dual_on = std::fabs(objlim_dual) < kNoObjectiveLimit;
  const double tilim = kParamTilim.get(env);
  const auto t0 = std::chrono::steady_clock::now();

  // Start: the QP's basis when it is given and primal feasible (for the
  // dual method any basis it gives), else a vertex of the constraints, or
  // for the dual method a basis from the separable part of the objective;
  // every row dual basic, and the reduced cost of each nonbasic primal
  // variable.
  bool dual_method = method == kQpMethodDual;
  r.relax = dual_method;
  bool started = false;
  if (kParamAdvind.get(env) != 0 && start_from_basis(lp, &r)) {
    const int st = build_basis(&r);
    if (st == ZRVERR_SINGULAR && kParamSimdisplay.get(env) != 0)
      msg_printf(env->chan_warning, "Advanced basis is singular.\n");
    else if (st && st != ZRVERR_SINGULAR)
      return st;
    started = st == 0 && (dual_method || primal_infeasibility(env, &r) <= r.feas_tol);
  }
  // Crossover from an interior point of the QP (a barrier solution or a
  // given primal and dual start) when no basis is given.
  QpCrossReport crossed{};
  std::vector<double> gradient;  // the LP start's objective when crossover gave no basis
  if (!started && kParamAdvind.get(env) != 0 && !lp_has_basis(lp) && qp_crossover_has_interior(lp)) {
    std::vector<int32_t> statuses(static_cast<size_t>(r.pairs) + 1);
    // Crossover reads the KKT problem as the QP gives it.
    scaled.restore();
    const int cs = qp_crossover_statuses(env, lp, kkt, statuses.data(), &crossed);
    if (cs == ZRVERR_NO_MEMORY) return cs;
    if (cs == 0 && crossed.aborted) {
      kkt->solstat = lp->solstat = crossed.aborted;
      return 0;
    }
    if (cs == 0) {
      scaled.apply(kkt->data, r.n, r.m, r.omega);
      r.status.assign(r.cols, kFreeZero);
      for (int32_t k = 0; k < r.pairs; ++k) r.status[k] = statuses[k];
      const int st = build_basis(&r);
      if (st && st != ZRVERR_SINGULAR) return st;
      started = st == 0 && (dual_method || primal_infeasibility(env, &r) <= r.feas_tol);
    }
    if (!started && cs != kQpCrossSevere) {
      // Without a crossover basis the start is a vertex where the
      // objective's gradient at the interior point is least, on whose face
      // the QP's optimum lies when the point is near it.
      gradient.assign(static_cast<size_t>(r.n) + 1, 0.0);
      if (!qp_interior_gradient(lp, kkt, gradient.data())) gradient.clear();
    }
    scaled.apply(kkt->data, r.n, r.m, r.omega);
  }
  // The vertex start of the primal method: 0 with the basis built or
  // *outcome the final status when the constraints have no vertex to give.
  auto vertex_start = [&](const double *objective, int *outcome) -> int {
    *outcome = 0;
    // From a vertex the run is the primal method's.
    dual_method = false;
    r.relax = false;
    r.dual_type = false;
    r.status.assign(r.cols, kFreeZero);
    int lp_status = 0;
    if (objective) {
      if (int st = start_from_lp(env, lp, &r, network_start, &lp_status, objective)) return st;
      if (lp_status != ZRV_STAT_OPTIMAL) r.status.assign(r.cols, kFreeZero);
    }
    if (!objective || lp_status != ZRV_STAT_OPTIMAL)
      if (int st = start_from_lp(env, lp, &r, network_start, &lp_status)) return st;
    if (lp_status != ZRV_STAT_OPTIMAL) {
      *outcome = lp_status == ZRV_STAT_INFEASIBLE ? ZRV_STAT_INFEASIBLE
                 : (lp_status == ZRV_STAT_ABORTED || lp_status == ZRV_STAT_TIME_LIMIT ||
                    lp_status == ZRV_STAT_ITERATION_LIMIT || lp_status == LIMIT_DETTIME)
                     ? lp_status
                     : ZRV_STAT_NON_OPTIMAL;
      return 0;
    }
    // The vertex's basis is factored on the usual scaling first, whatever
    // an earlier basis needed.
    if (r.balanced) {
      qp_basis_factor_rescale(&r.bf, r.d, 0);
      r.balanced = false;
    }
    return build_basis(&r);
  };
  // Without a vertex the QP is infeasible or its start was stopped: the
  // status alone, no solution.
  auto end_without_vertex = [&](int outcome) {
    lp_free_solution(lp);
    kkt->solstat = lp->solstat = outcome;
  };
  if (!started && dual_method && gradient.empty()) {
    separable_start_statuses(&r);
    const int st = build_basis(&r);
    if (st && st != ZRVERR_SINGULAR) return st;
    started = st == 0;
  }
  if (!started) {
    int outcome = 0;
    if (int st = vertex_start(gradient.empty() ? nullptr : gradient.data(), &outcome)) return st;
    if (outcome) {
      end_without_vertex(outcome);
      return 0;
    }
  }

  int64_t iterations = itcnt;
  int solstat = 0;
  int32_t broken = -1;     // primal variable whose pair has both members basic
  int32_t must_enter = -1; // reduced cost that enters next while a pair is broken
  int final_passes = 0;
  int mends = 0;  // runs of the two phases after a failed final check
  bool dual_step_made = false;  // a dual-type step changed the basis
  // The two phases of the dual method mend a basis that was optimal on
  // perturbed or shifted data, or failed the final check: a vertex start
  // of the primal method would throw that basis away.
  bool mending = false;
  const bool logging = kParamSimdisplay.get(env) > 0;
  QpLogState log{.refactor_count = r.bf.factorizations, .phase = 0};
  // The last basis with every pair whole whose factorization succeeded: a
  // singular basis met later restarts from it. The run then factors after
  // every step that makes the pairs whole again, so that the next singular
  // basis is met right after the step that made it; the column that step
  // priced is the drop candidate and is not priced again (kClassDropped)
  // until nothing else may enter.
  struct Checkpoint {
    std::vector<int32_t> head, status;
    bool relax = false, dual_type = false;  // the dual method's phase and kind of step at the checkpoint
    int64_t factorizations = -1;
    int32_t first_entering = -1;  // the column priced first after the checkpoint
  } cp;
  int restarts = 0;
  const int64_t checkpoint_interval = std::max<int64_t>(kCheckpointInterval, r.rows / kRowsPerCheckpointPivot);
  int open_pair_retries = 0;  // recoveries from a broken pair whose step nothing limits, since the checkpoint
  int64_t careful_steps = 0;  // checkpoints still to take after each step
  // Steps that lose objective are tried again on fresh factors once more
  // than this many updates were made since the last factorization.
  int64_t loss_refactor_gap = 0;
  struct {
    int32_t entering = -1, leave_pos = -1;
  } loss_retry;  // the step a factorization was made for, until it is tried again
  bool doubted = false;  // a doubtful step was tried again on fresh factors in this run
  // Those checkpoints factor after every step: on a large basis that can
  // cost far more than the run did so far (cont-101's dual method spent two
  // thirds of its time there). They last while their factorizations have
  // cost no more ticks than the run had spent up to the restart (or a
  // fixed floor, so that small runs keep all of them).
  const uint64_t run_start_ticks = env_counter(env)->count;
  uint64_t careful_budget = 0;
  auto keep = [&]() {
    cp.head = r.head;
    cp.status = r.status;
    cp.relax = r.relax;
    cp.dual_type = r.dual_type;
    cp.factorizations = r.bf.factorizations;
    cp.first_entering = -1;
    open_pair_retries = 0;
    r.pivots_since_factor = 0;
    if (careful_steps > 0) --careful_steps;
  };
  keep();
  // 0 after restarting from the kept basis, else the error that ends the run
  // (1256 when restarts keep meeting singular bases).
  auto restart = [&]() -> int {
    if (++restarts > kMaxRestarts) return ZRVERR_SINGULAR;
    if (careful_steps > 0 && cp.first_entering >= 0) {
      r.col_class[cp.first_entering] = kClassDropped;
      sync_key_class(&r);
    }
    r.head = cp.head;
    r.status = cp.status;
    // The kept basis is run in the phase it was kept in.
    r.relax = cp.relax;
    r.dual_type = cp.dual_type;
    broken = -1;
    must_enter = -1;
    r.pos.assign(r.cols, -1);
    for (int32_t p = 0; p < r.rows; ++p) r.pos[r.head[p]] = p;
    if (const int st = factor(&r)) return st == LU_REPAIRED ? ZRVERR_SINGULAR : st;
    compute_basic_values(&r);
    set_all_position_bounds(&r, -1);
    cp.factorizations = r.bf.factorizations;
    cp.first_entering = -1;
    careful_steps = kCarefulSteps;
    careful_budget = std::max<uint64_t>(env_counter(env)->count - run_start_ticks, kCarefulMinTicks);
    return 0;
  };
  // A factorization the loop asks for, with the restart after a singular one.
  auto refactor = [&]() -> int {
    int st = factor(&r);
    if (st == LU_REPAIRED) return restart();
    if (st) return st;
    compute_basic_values(&r);
    return 0;
  };
  // The dual method gives way to the primal one from a vertex of the
  // constraints: 0 with the new basis kept, or with *ended when there is
  // none and the run is over.
  // The dual method's watch of its objective.
  struct {
    int64_t checked = 0, progress = 0;
    int phase = 0;
    double objective = 0.0;
    bool perturbed = false;  // the costs were perturbed (once per run)
  } stall;
  stall.checked = stall.progress = iterations;
  // A mending run starts the dual method's watch afresh: its last check may
  // lie in the dual method's run before a hand-over to the primal one, and
  // a stale one handed the mending run over to a vertex start at once (a
  // node QP of the box-QP search then repeated the primal run that had
  // stalled, now without its perturbation, until the iteration limit).
  auto start_mending = [&]() {
    mending = true;
    stall.phase = 0;
    stall.checked = iterations;
  };
  // The primal method's watch of its objective: without a fall of
  // kDualStallGap (relative) in kPrimalStallLimit iterations, the bounds of
  // the basic primal variables are perturbed (once per run), so that
  // degenerate steps become short ones that lower the objective.
  // Neither watch shifts the whole basis (qp_shift_bounds, qp_shift_costs):
  // where they act, every basic value is within its bounds or signs to the
  // feasibility tolerance (the ratio test shifts single candidates as they
  // are met, and recomputed values past a bound are mended by the dual
  // method's two phases), so such a shift would find nothing to move.
  struct {
    int64_t checked = 0, progress = 0;
    double objective = 0.0;
    bool seen = false, perturbed = false;
  } pstall;
  pstall.checked = pstall.progress = iterations;
  // A perturbation limit set by the user replaces both watches' limits
  // before they perturb (the dual method hands over at its own).
  const int64_t perlim = kParamPerlim.get(env);
  const int64_t dual_stall_limit = perlim > 0 ? perlim : kDualStallLimit;
  const int64_t primal_stall_limit = perlim > 0 ? perlim : kPrimalStallLimit;
  auto to_primal_method = [&](bool *ended) -> int {
    r.cost_rhs.clear();
    r.costs_own = false;
    r.own_bounds();
    r.perturb.shifts = 0;
    // A run that took shifts off before it hands over would meet the same
    // shifts from the vertex again: the primal method's run shifts no more.
    if (r.shift_removals > 0) r.perturb.shift_enabled = 0;
    mending = false;
    broken = -1;
    must_enter = -1;
    int outcome = 0;
    if (int st = vertex_start(nullptr, &outcome)) return st;
    if (outcome) {
      end_without_vertex(outcome);
      *ended = true;
      return 0;
    }
    std::fill(r.col_class.begin(), r.col_class.end(), uint8_t{0});
    sync_key_class(&r);
    final_passes = 0;
    keep();
    return 0;
  };
  // The entering column by the pricing keys (their selector, or a scan of
  // the basis once transformed columns are dense): false when none is left.
  auto price_entering = [&](int32_t *entering) -> bool {
    if (r.trial.take_best) {
      *entering = r.trial.best;
      r.trial.take_best = false;
      r.trial.accept = true;
      return true;
    }
    bool fresh = false;
    if (r.keys_stale || r.keys_primal == r.dual_type) {
      // Scans cost no more than key updates once the transformed columns
      // fill a large share of the basis.
      if (r.w->price_mode < 1 && iterations > itcnt &&
          static_cast<double>(r.w->total) > kScanShare * static_cast<double>(iterations - itcnt) * r.rows)
        r.w->price_mode = 1;
      refresh_keys(env, &r, -1);
      fresh = true;
    }
    QpTableau t = price_view(env, &r, -1);
    if (qp_price(r.w, &t, entering, nullptr, env_counter(env))) return true;
    if (!fresh && r.w->price_mode < 1) {
      // No candidate ends a phase: the verdict rests on keys computed afresh.
      refresh_keys(env, &r, -1);
      t = price_view(env, &r, -1);
      if (qp_price(r.w, &t, entering, nullptr, env_counter(env))) return true;
    }
    if (r.trial.best < 0) return false;
    // Every other candidate was tried: the best of the round is taken.
    *entering = r.trial.best;
    r.trial.accept = true;
    return true;
  };
  // Columns a singular basis dropped are priced again once nothing else may
  // enter: true with *entering when one of them may enter now.
  bool told_reinclude = false, told_satisfied = false;
  auto reinclude_dropped = [&](int32_t *entering) -> bool {
    if (std::none_of(r.col_class.begin(), r.col_class.end(), [](uint8_t c) { return c == kClassDropped; }))
      return false;
    std::fill(r.col_class.begin(), r.col_class.end(), uint8_t{0});
    sync_key_class(&r);
    const bool found = price_entering(entering);
    // Each verdict is told once per run, however often bases are dropped.
    bool &told = found ? told_reinclude : told_satisfied;
    if (!told && kParamSimdisplay.get(env) != 0)
      msg_printf(env->chan_results, found ? "Attempting to reinclude dropped variables.\n"
                                          : "Dropped variables satisfy KKT conditions.\n");
    told = true;
    return found;
  };
  while (true) {
    if (splx_call_lp_callback(env, kkt, kQpCallbackContext) != 0) {
      solstat = ZRV_STAT_ABORTED;
      break;
    }
    // The environment's limits: time, deterministic time and a user abort.
    if (const int term = limit_check_termination(env)) {
      if (term != LIMIT_TIME && term != LIMIT_DETTIME && term != LIMIT_ABORTED) return term;
      solstat = term;
      break;
    }
    if (iterations >= itlim) {
      solstat = ZRV_STAT_ITERATION_LIMIT;
      break;
    }
    if (tilim < kInf * kInf &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() >= tilim) {
      solstat = ZRV_STAT_TIME_LIMIT;
      break;
    }
    if ((dual_method || r.relax || r.dual_type) && broken < 0 && iterations >= stall.checked + kDualStallCheck) {
      // Degenerate steps of the dual method may cycle: its objective must
      // move (up in dual-type steps, down in primal-type ones, before and
      // after them) within kDualStallLimit iterations, else the primal
      // method takes over.
      stall.checked = iterations;
      const int phase = r.relax ? 1 : r.dual_type ? 2 : 3;
      const double z = sigma * objective_now(&r, lp);
      const double gap = kDualStallGap * (1.0 + std::fabs(stall.objective));
      if (phase != stall.phase || (phase == 2 ? z > stall.objective + gap : z < stall.objective - gap)) {
        stall.phase = phase;
        stall.objective = z;
        stall.progress = iterations;
      } else if (iterations - stall.progress >= dual_stall_limit && phase == 2 && !stall.perturbed) {
        // Degenerate dual-type steps: the costs are perturbed once, and
        // put back when no basic primal variable is left outside its bounds.
        stall.perturbed = true;
        stall.progress = iterations;
        perturb_costs(env, &r);
        stall.objective = sigma * objective_now(&r, lp);
      } else if (iterations - stall.progress >= kDualStallLimit) {
        bool ended = false;
        if (int st = to_primal_method(&ended)) return st;
        if (ended) return 0;
        continue;
      }
    }
    if (!dual_method && !r.relax && !r.dual_type && broken < 0 && !pstall.perturbed &&
        iterations >= pstall.checked + kDualStallCheck) {
      pstall.checked = iterations;
      const double z = sigma * objective_now(&r, lp);
      if (!pstall.seen || z < pstall.objective - kDualStallGap * (1.0 + std::fabs(pstall.objective))) {
        pstall.seen = true;
        pstall.objective = z;
        pstall.progress = iterations;
      } else if (iterations - pstall.progress >= primal_stall_limit) {
        pstall.perturbed = true;
        QpTableau t = tableau_of(env, &r, -1, -1);
        qp_perturb_bounds(r.w, &t, kQpShiftCounted, env_counter(env));
        r.bounds_perturbed = true;
        set_all_position_bounds(&r, -1);
      }
    }
    // On costly factors (control problems on a grid, whose elimination
    // costs a thousand times the factors' size) a checkpoint also waits
    // until the steps since the last factorization have cost as many ticks
    // as it did: the checkpoints' factorizations then take at most about
    // half of the run, and a restart redoes no more work than one of them.
    // cont-100 spent 48000 of its 81000 ticks in a single one by the primal
    // method, 54000 of 81000 in 28 by the dual one. Once a step of the dual
    // method was doubted and tried again on fresh factors, its checkpoints
    // keep their fixed interval: their fresh factors then steer the
    // doubtful steps, and cont-101 took twice its ticks and more without
    // them.
    const bool checkpoint_due =
        r.pivots_since_factor >= checkpoint_interval &&
        (!r.bf.costly || (method != kQpMethodPrimal && doubted) ||
         env_counter(env)->count - r.bf.done_at >= r.bf.last_cost);
    if (broken < 0 && (r.bf.factorizations != cp.factorizations ||
                       (r.pivots_since_factor > 0 && (careful_steps > 0 || checkpoint_due)))) {
      // Every pair is whole: a new checkpoint on fresh factors.
      if (r.bf.factorizations == cp.factorizations) {
        const uint64_t before = env_counter(env)->count;
        const int st = factor(&r);
        if (careful_steps > 0) {
          const uint64_t spent = env_counter(env)->count - before;
          careful_budget = spent < careful_budget ? careful_budget - spent : 0;
          if (careful_budget == 0) careful_steps = 0;
        }
        if (st == LU_REPAIRED) {
          if (const int rs = restart()) return rs;
          continue;
        }
        if (st) return st;
      }
      compute_basic_values(&r);
      keep();
    } else if (r.pivots_since_values >= kRecomputeInterval) {
      compute_basic_values(&r);
    }
    int32_t e = -1, driver = -1;
    int dir = 0;
    if (broken >= 0) {
      e = must_enter;
      driver = r.dual_off + broken;
      transform_column(&r, e);
      if (r.is_dual(e)) {
        // A reduced cost enters on the side its partner's bound asks for;
        // at a fixed partner, the side that moves the driver towards zero.
        const int32_t partner = e - r.dual_off;
        dir = r.status[partner] == kAtUpper ? -1 : 1;
        if (r.lb(partner) == r.ub(partner)) {
          const double rate = -r.alpha(r.pos[driver]);
          const double dv = r.xb[r.pos[driver]];
          dir = dv * rate < 0 ? 1 : -1;
        }
      } else {
        // A primal variable (dual-type steps) leaves its bound inwards; a
        // free one moves the broken pair's primal variable towards its bound.
        dir = r.status[e] == kAtUpper ? -1 : 1;
        if (r.status[e] == kFreeZero) {
          const int32_t pb = r.pos[broken];
          const double rate = pb >= 0 ? -r.alpha(pb) : 0.0;
          dir = rate * r.broken_side < 0 ? -1 : 1;
        }
      }
    } else if (r.dual_type) {
      // Dual-type pricing: the basic primal variable farthest outside its
      // bounds; its reduced cost enters and moves it there.
      int side = 0;
      if (price_entering(&e) || reinclude_dropped(&e)) {
        const int32_t j = e - r.dual_off;
        side = r.xb[r.pos[j]] < r.lb(j) ? 1 : -1;
      }
      if (e < 0) {
        // Every basic primal variable is within its bounds: primal-type
        // steps from here confirm the reduced costs' signs, and the run ends
        // as the primal method's does.
        r.dual_type = false;
        if (r.costs_moved()) {
          // With the own costs back some reduced costs may have the wrong
          // sign by the size of the perturbation: phase 1 again.
          remove_cost_perturbation(&r);
          r.relax = true;
          final_passes = 0;
        }
        set_all_position_bounds(&r, -1);
        continue;
      }
      driver = e;
      if (cp.first_entering < 0) cp.first_entering = e;
      transform_column(&r, e);
      const double au = r.alpha(r.pos[e - r.dual_off]);
      if (std::fabs(au) <= kAlphaNoise) {
        // The reduced cost does not move its own primal variable (a column
        // without curvature whose value the rows fix, as in the LP). Before
        // any dual-type step, the separable start is a poor one for such a
        // QP: the primal method from a vertex takes over (after fresh
        // factors, should these be the reason). Later the reduced cost
        // enters with the sign its partner's bound asks, the step stops at
        // the first reduced cost reaching zero, whose primal variable then
        // enters and moves the broken pair's to its bound.
        if (!dual_step_made && !mending) {
          if (r.pivots_since_factor > 0) {
            if (int st = refactor()) return st;
            continue;
          }
          bool ended = false;
          if (int st = to_primal_method(&ended)) return st;
          if (ended) return 0;
          continue;
        }
        dir = side;
      } else {
        // x_j changes by -dir alpha_U per unit step.
        dir = (side > 0) == (au < 0) ? 1 : -1;
      }
      r.broken_side = side;
    } else {
      // Primal-type pricing: the nonbasic primal variable whose reduced
      // cost has the wrong sign by most.
      if ((price_entering(&e) || reinclude_dropped(&e)) && violation(&r, e, &dir) <= 0.0) {
        // Its key and its values disagree (they never should): it is passed
        // over until the keys are computed afresh.
        r.w->dj[e] = kQpKeyNone;
        heap_minsel_update(&r.w->heap, r.w->dj, 1, &e, env_counter(env));
        continue;
      }
      if (e < 0) {
        // Optimal within tolerance: confirm on fresh factors.
        if (r.pivots_since_factor > 0 && final_passes < kMaxFinalPasses) {
          ++final_passes;
          if (int st = refactor()) return st;
          continue;
        }
        if (r.bounds_perturbed) {
          // Optimal on the perturbed bounds: the own bounds back. Basic
          // values may then lie a little outside them and reduced costs
          // have a wrong sign (through Q): the dual method's two phases
          // from this basis mend both.
          if (kParamSimdisplay.get(env) != 0) msg_printf(env->chan_results, "Removing perturbation.\n");
          r.own_bounds();
          compute_basic_values(&r);
          r.relax = true;
          start_mending();
          final_passes = 0;
          set_all_position_bounds(&r, -1);
          continue;
        }
        if (r.perturb.shifts > 0 || r.costs_moved()) {
          // Optimal on shifted bounds or costs: the own ones back, exactly
          // (copies of the KKT problem's), and the dual method's two phases
          // mend what that moved. Past many removals the ratio test stops
          // shifting, so that this ends.
          if (kParamSimdisplay.get(env) != 0)
            msg_printf(env->chan_results, "Removing shift (%lld).\n", static_cast<long long>(r.perturb.shifts));
          r.perturb.shifts = 0;
          if (++r.shift_removals > kMaxShiftRemovals) r.perturb.shift_enabled = 0;
          r.own_bounds();
          r.cost_rhs.clear();
          r.costs_own = false;
          compute_basic_values(&r);
          r.relax = true;
          start_mending();
          final_passes = 0;
          set_all_position_bounds(&r, -1);
          continue;
        }
        if (r.relax) {
          // The dual method's first phase is over: the reduced costs have
          // their signs. Basic primal variables outside their bounds are
          // brought in by dual-type steps.
          r.relax = false;
          set_all_position_bounds(&r, -1);
          if (primal_infeasibility(env, &r) > r.feas_tol) {
            r.dual_type = true;
            final_passes = 0;
            set_all_position_bounds(&r, -1);
          }
          continue;
        }
        // The final check: basic primal values within their bounds and
        // basic reduced costs of the sign their partners' statuses ask.
        const QpTableau t = tableau_of(env, &r, -1, -1);
        solstat = qp_check_final_infeasibility(&t, nullptr, ZRV_STAT_OPTIMAL, r.feas_tol, env_counter(env));
        if (solstat != ZRV_STAT_OPTIMAL && mends < kMaxMends) {
          // Values drifted past a bound or a sign on fresh factors: the dual
          // method's two phases from this basis mend them.
          ++mends;
          r.relax = true;
          start_mending();
          final_passes = 0;
          set_all_position_bounds(&r, -1);
          continue;
        }
        break;
      }
      driver = r.dual_off + e;
      if (cp.first_entering < 0) cp.first_entering = e;
      transform_column(&r, e);
    }
    const Step s = ratio_test(env, &r, e, dir, broken);
    if (loss_retry.entering >= 0) {
      // The step tried again on fresh factors after it lost objective: when
      // the same column enters and the same position leaves, the
      // factorization changed nothing; on costly factors the next such steps
      // wait for twice as many updates (a refactorization of a large KKT
      // basis can cost more than a hundred steps: cont-101 spent most of its
      // run there). Cheap ones are made for every such step: liswet10 took
      // half as many steps again without them.
      const bool same = e == loss_retry.entering && s.leave_pos == loss_retry.leave_pos && r.bf.costly;
      loss_refactor_gap = same ? std::min(std::max<int64_t>(1, 2 * loss_refactor_gap), kMaxLossRefactorGap) : 0;
      loss_retry.entering = -1;
    }
    if (s.status == kQpRatioRefactor && r.pivots_since_factor > 0 && s.doubtful &&
        (s.tiny || r.pivots_since_factor > loss_refactor_gap)) {
      // The step rests on a tiny pivot or loses objective along the
      // curvature: try again on fresh factors.
      if (!s.tiny) loss_retry = {e, s.leave_pos};
      doubted = true;
      if (int st = refactor()) return st;
      continue;
    }
    if (s.status == kQpRatioRefactor && s.doubtful && broken < 0 && !r.trial.accept &&
        std::fabs(r.alpha(s.leave_pos)) < r.rw->pivot_tol) {
      // A tiny pivot on fresh factors too: other candidates are tried
      // first, up to the round's size; the best is kept (the good one
      // losing least, else the one with the largest relative pivot). A step
      // doubtful only for the objective it loses is taken.
      Run::Trial &tr = r.trial;
      const double a = std::fabs(r.alpha(s.leave_pos));
      const double rel = r.rw->max_alpha > 0.0 ? a / r.rw->max_alpha : 0.0;
      const bool good = a >= kTrialGoodPivot && rel >= kTrialGoodPivot;
      const double change = r.rw->obj_change;
      if (tr.best < 0 || (good && (!tr.best_good || change < tr.best_change)) || (!good && !tr.best_good && rel > tr.best_rel)) {
        tr.best = e, tr.best_good = good, tr.best_rel = rel, tr.best_change = change;
      }
      if (static_cast<int32_t>(tr.rejected.size()) + 1 < r.w->cand_cap) {
        r.key_class[e] = kClassRejected;
        tr.rejected.push_back(e);
        QpTableau pt = price_view(env, &r, -1);
        qp_price_update_columns(r.w, &pt, 1, &e, env_counter(env));
        continue;
      }
      if (tr.best != e) {
        tr.take_best = true;
        continue;
      }
    }
    if (!r.trial.rejected.empty() || r.trial.best >= 0) {
      // The round is over: the columns set aside are priced again.
      for (const int32_t j : r.trial.rejected) r.key_class[j] = r.col_class[j] ? r.col_class[j] : 0;
      const std::vector<int32_t> back = r.trial.rejected;
      r.trial = Run::Trial{};
      QpTableau pt = price_view(env, &r, -1);
      qp_price_update_columns(r.w, &pt, static_cast<int32_t>(back.size()), back.data(), env_counter(env));
    }
    r.trial.accept = false;
    if (s.leave_pos < 0 && !s.flip) {
      const bool dual_steps = dual_method && (r.relax || r.dual_type);
      if (broken >= 0 && open_pair_retries < kMaxOpenPairRetries && (!dual_steps || restarts < kDualRestarts)) {
        // On a convex QP the broken pair's reduced cost reaches zero along
        // its step; one that does not is a sign of numerical trouble: the
        // run factors afresh once, then restarts from the checkpoint (once
        // restarts factor after every step, the column that opened the pair
        // is then kept out of pricing). The dual method, which has the
        // primal one to fall back on, restarts a few times only.
        ++open_pair_retries;
        const int st = open_pair_retries == 1 ? refactor() : restart();
        if (st) return st;
        continue;
      }
      if (dual_steps) {
        // Nothing limits the step of the dual method: with basic variables
        // outside their bounds that is no proof of an unbounded or
        // infeasible QP; the primal method from a vertex decides.
        bool ended = false;
        if (int st = to_primal_method(&ended)) return st;
        if (ended) return 0;
        continue;
      }
      // Nothing limits the step: the objective falls without bound along it.
      solstat = broken >= 0 ? ZRV_STAT_NON_OPTIMAL : ZRV_STAT_UNBOUNDED;
      break;
    }
    r.w->total += r.alpha_count();
    const double t = s.t;
    const double enter_value = r.value(e) + dir * t;
    {
      const int32_t count = r.alpha_count();
      const int32_t *pattern = r.alpha_pattern();
      for (int32_t i = 0; i < count; ++i) r.xb[pattern[i]] -= dir * t * r.alpha(pattern[i]);
    }
    ++iterations;
    if (s.flip) {
      r.status[e] = r.status[e] == kAtLower ? kAtUpper : kAtLower;
      // With a broken pair the moved variable's reduced cost enters next.
      if (broken >= 0) must_enter = r.complement(e);
      update_keys(env, &r, broken, e, -1);
      if (logging) qp_log_moved(env, kkt, &log, &r, lp, iterations, e, -1);
      continue;
    }
    const int32_t p = s.leave_pos;
    const int32_t out = r.head[p];
    if (r.complement(out) < 0) return ZRVERR_SINGULAR;  // a free row dual cannot limit the step
    r.xb[p] = enter_value;
    r.status[out] = r.is_primal(out) ? s.leave_status : kFreeZero;
    if (broken < 0) {
      const int32_t comp = r.complement(e);
      if (out != comp) {
        // The step breaks e's pair: both its members are basic until a
        // member leaves; the complement of each leaving column enters next.
        broken = r.is_primal(e) ? e : comp;
        must_enter = r.complement(out);
        set_position_bounds(&r, r.pos[comp], broken);
      }
    } else if (out == broken || out == r.dual_off + broken) {
      // Every pair is whole again: the member that stayed basic takes its
      // ordinary bounds.
      const int32_t stay = r.complement(out);
      broken = -1;
      must_enter = -1;
      set_position_bounds(&r, r.pos[stay], -1);
    } else {
      must_enter = r.complement(out);
    }
    if (const int st = pivot(&r, p, e, broken)) {
      if (st != LU_REPAIRED) return st;
      if (const int rs = restart()) return rs;
      continue;
    }
    update_keys(env, &r, broken, e, out);
    if (r.dual_type) dual_step_made = true;
    // Logged once the entering column holds its place in the basis.
    if (logging) qp_log_moved(env, kkt, &log, &r, lp, iterations, e, out);
    if (broken < 0 && !r.relax) {
      // The objective limit: a primal-feasible basis passing it on the
      // improving side, or a dual-type one passing it on the other (on the
      // QP's own costs only: a perturbed objective bounds nothing).
      const bool dual_limit = r.dual_type && objlim_dual_on && !r.costs_moved() && r.perturb.shifts == 0;
      const bool primal_limit = !r.dual_type && objlim_on;
      auto passed = [&]() {
        const double z = sigma * objective_now(&r, lp);
        return dual_limit ? z > objlim_dual : z < objlim;
      };
      if ((dual_limit || primal_limit) && passed()) {
        // Confirm on fresh factors before stopping.
        if (int st = refactor()) return st;
        if (broken < 0 && passed() &&
            (dual_limit || primal_infeasibility(env, &r) <= r.feas_tol)) {
          solstat = ZRV_STAT_OBJECTIVE_LIMIT;
          break;
        }
      }
    }
  }

  // The final values on the QP's own costs and fixed variables, then in the
  // QP's units: the duals times omega.
  r.cost_rhs.clear();
  scaled.restore();
  qp_restore_fixed(&fixed.fx);
  r.own_bounds();
  scaled.apply(kkt->data, r.n, r.m, r.omega);
  compute_basic_values(&r, kFinalRefinements);
  scaled.restore();
  std::vector<double> val(r.cols);
  for (int32_t j = 0; j < r.cols; ++j) val[j] = j >= r.pairs ? r.value(j) * r.omega : r.value(j);
  kkt->solstat = solstat;
  // With a pair broken the statuses are no basis: none is kept, and one
  // given before the run is not what it reached.
  if (broken < 0) {
    if (int st = store_basis(lp, &r)) return st;
  } else {
    lp_free_start(lp);
  }
  if (int st = store_solution(env, lp, &r, val, method, solstat, iterations, broken < 0)) return st;
  lp->solution->cross_ppush = crossed.primal_pushed;
  lp->solution->cross_pexch = crossed.primal_exchanged;
  lp->solution->cross_dpush = crossed.dual_pushed;
  lp->solution->cross_dexch = crossed.dual_exchanged;
  return 0;
}

}  // namespace
