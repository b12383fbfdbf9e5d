// Disjunctive cut from the two branch bases (see disjcut.h).
//
// Steps of a derivation:
// 1. The lists D (nonbasic in the down basis, status differs) and U
//    (nonbasic in the up basis, status differs), p last in both; no cut
//    with more than 200 columns in D.
// 2. The up basis header links the columns of D basic there to their rows.
// 3. The difference of the two vertices on D must not vanish.
// 4. y = the multipliers of D's up-basic columns through a BTRAN of the up
//    basis: the inequality's coefficients in the up nonbasic space are
//    mu_j - y A_j.
// 5. Sign and agreement checks.
// 6. Coefficients and right-hand side, integer marks, slack substitution,
//    strengthening by the split, normalisation, violation, the pool.
#include "mip/cuts/disjcut.h"

#include <algorithm>
#include <cmath>

#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/cut_types.h"
#include "model/problem.h"
#include "runtime/ticks.h"
#include "simplex/host/basis_header.h"
#include "simplex/host/basis_interface.h"

namespace {

constexpr double kZero = 1e-10;          // multipliers, coefficients and differences below this are 0
constexpr double kSignTolerance = 1e-6;  // largest sign violation of the multipliers
constexpr double kAgreement = 1e-6;      // largest disagreement of the two representations
constexpr double kStrengthen = 1e-5;     // |mu_p - nu_p| needed for the strengthening
constexpr double kSmallestClean = 1e-8;  // smallest relative coefficient without cut-row slacks
constexpr double kSmallestCutRows = 1e-4;
constexpr double kSmallestScale = 1e-5;  // largest coefficient needed
constexpr double kMinViolation = 1e-5;
constexpr double kNoStep = 1e75;
constexpr double kMaxStep = 100;        // steps of the depth search stay below this
constexpr double kZeroLength = 1e-20;   // a multiplier vector this short ends the call
constexpr int32_t kCutType = cut_type_code(CutType::Disjunctive);

// Value of column j at a vertex with status s: its bound, 0 when basic or
// free (basic values are read separately).
double bound_value(const DisjStandardForm *sf, int32_t j, int32_t s) {
  return s == kDisjAtLower ? sf->lb[j] : s == kDisjAtUpper ? sf->ub[j] : 0.0;
}

// y times column j of the standard form.
double column_times(const DisjStandardForm *sf, const double *y, int32_t j) {
  double a = 0.0;
  for (int64_t q = sf->col_begin[j]; q < sf->col_begin[j + 1]; ++q) a += y[sf->col_row[q]] * sf->col_value[q];
  return a;
}

// Sign violation of a multiplier v at status s.
double sign_violation(double v, int32_t s) {
  if (s == kDisjAtLower) return -v;
  if (s == kDisjAtUpper) return v;
  return std::fabs(v);
}

// Disagreement of the up multiplier nu with the coefficient c the down
// multipliers give in the up space.
double disagreement(double nu, double c) { return std::fabs(c) < 1.0 ? std::fabs(nu - c) : std::fabs(nu / c - 1.0); }

// Puts p's down status back on every way out.
struct DownStatusOfP {
  int32_t *status;
  int32_t p;
  DownStatusOfP(int32_t *s, int32_t col) : status(s), p(col) { status[p] = kDisjAtLower; }
  DownStatusOfP(const DownStatusOfP &) = delete;
  DownStatusOfP &operator=(const DownStatusOfP &) = delete;
  ~DownStatusOfP() { status[p] = kDisjAtUpper; }
};


// The depth search: the multipliers on D move along directions that keep
// the inequality the same in both bases (the up multipliers move with
// them) and its value 0 at both vertices, while it gets farther from the
// node point. The constraints on a direction are rows over the positions of
// D (p never moves): the first is the vertex difference, then one per stage,
// the column that blocked (its multiplier stays where it is). They are kept
// reduced: each row has a pivot position, 1 there and 0 in every other
// row's pivot position, so a direction is read off them directly.
struct DepthSearch {
  const DisjCutInput *in;
  const DisjStandardForm *sf;
  DisjCutScratch *w;
  const int32_t *sd, *su;
  TickCounter *ticks;
  int32_t k = 0, nu_count = 0, rows = 0;
  MemSlab slab;
  int32_t *dcol, *ucol, *pivot_of, *is_pivot;
  double *matrix, *dir, *udir, *delta, *x_minus_b, *ft, *mu_d, *nu_u;

  bool allocate(int32_t m) {
    const uint64_t uk = static_cast<uint64_t>(k), uu = static_cast<uint64_t>(nu_count);
    slab.add(&dcol, uk + 1);
    slab.add(&ucol, uu + 1);
    slab.add(&pivot_of, uk + 1);
    slab.add(&is_pivot, uk + 1);
    slab.add(&matrix, uk * uk + 1);
    slab.add(&dir, uk + 1);
    slab.add(&udir, uu + 1);
    slab.add(&delta, uk + 1);
    slab.add(&x_minus_b, uk + 1);
    slab.add(&ft, static_cast<uint64_t>(m) + 1);
    slab.add(&mu_d, uk + 1);
    slab.add(&nu_u, uu + 1);
    return slab.allocate();
  }

  double *row(int32_t r) { return matrix + static_cast<int64_t>(r) * k; }

  // V and Q of mu + t dir.
  void measure(double t, double *V, double *Q) const {
    const int32_t p = in->p;
    double v = w->mu[p] * (in->xbar[p] - in->fl), q = w->mu[p] * w->mu[p];
    for (int32_t i = 0; i < k; ++i) {
      const double mu = w->mu[dcol[i]] + t * dir[i];
      v += mu * x_minus_b[i];
      q += mu * mu;
    }
    *V = v;
    *Q = q;
  }

  // Adds a constraint row (in row(rows)), reduced against the others; a row
  // without an entry above 1e-10 at a free position becomes the unit row of
  // `fallback`. False when fallback is taken already (nothing to add).
  bool add_row(int32_t fallback) {
    double *r = row(rows);
    for (int32_t s = 0; s < rows; ++s) {
      const double f = r[pivot_of[s]];
      if (f == 0.0) continue;
      const double *o = row(s);
      for (int32_t i = 0; i < k; ++i) r[i] -= f * o[i];
    }
    int32_t best = -1;
    for (int32_t i = 0; i < k; ++i)
      if (!is_pivot[i] && std::fabs(r[i]) > kZero && (best < 0 || std::fabs(r[i]) > std::fabs(r[best]))) best = i;
    if (best < 0) {
      if (fallback < 0 || is_pivot[fallback]) return false;
      disj_unit_row(rows, k, fallback, matrix, ticks);
      best = fallback;
      // The unit row clears its position from the others.
      for (int32_t s = 0; s < rows; ++s) row(s)[best] = 0.0;
    } else {
      const double f = r[best];
      for (int32_t i = 0; i < k; ++i) r[i] /= f;
      r[best] = 1.0;
      for (int32_t s = 0; s < rows; ++s) {
        double *o = row(s);
        const double g = o[best];
        if (g == 0.0) continue;
        for (int32_t i = 0; i < k; ++i) o[i] -= g * r[i];
        o[best] = 0.0;
      }
    }
    tick_add(ticks, 2 * static_cast<uint64_t>(rows + 1) * static_cast<uint64_t>(k) + 1);
    pivot_of[rows++] = best;
    is_pivot[best] = 1;
    return true;
  }

  // The constraint that keeps the multiplier of D position i.
  void unit_constraint(int32_t i) { disj_unit_row(rows, k, i, matrix, ticks); }

  // The constraint that keeps the up multiplier of column j: its change is
  // dir at j (when j is in D) less z A_j, z A_j = dir at the up rows of D's
  // basic columns times B^-1 A_j. 0 or the negated FTRAN status.
  int up_constraint(int32_t j) {
    const int32_t m = sf->m;
    for (int32_t i = 0; i < m; ++i) ft[i] = 0.0;
    for (int64_t q = sf->col_begin[j]; q < sf->col_begin[j + 1]; ++q) ft[sf->col_row[q]] = sf->col_value[q];
    if (int st = splx_ftran(in->env, in->lp, ft)) return -st;
    double *r = row(rows);
    for (int32_t i = 0; i < k; ++i) {
      const int32_t c = dcol[i];
      r[i] = (c == j ? 1.0 : 0.0) - (w->up_row[c] >= 0 ? ft[w->up_row[c]] : 0.0);
    }
    tick_add(ticks, static_cast<uint64_t>(m) + static_cast<uint64_t>(k) + 1);
    return 0;
  }

  // Runs the stages; *end is set when the call must end (a multiplier
  // vector of length 0). 0 or a status.
  int run(bool *end) {
    *end = false;
    const int32_t m = sf->m;
    // The first row: the vertex difference (the inequality stays 0 at the
    // up vertex).
    for (int32_t i = 0; i < k; ++i) row(0)[i] = delta[i];
    for (int32_t i = 0; i < k; ++i) is_pivot[i] = 0;
    rows = 0;
    if (!add_row(-1)) return 0;
    int32_t next = 0;
    for (int32_t stage = 1; stage < k && rows < k; ++stage) {
      while (next < k && is_pivot[next]) ++next;
      if (next >= k) break;
      const int32_t q = next;
      // The direction: 1 at q, 0 at the other free positions.
      for (int32_t i = 0; i < k; ++i) dir[i] = 0.0;
      dir[q] = 1.0;
      for (int32_t s = 0; s < rows; ++s) dir[pivot_of[s]] = -row(s)[q];
      // Its image on U.
      for (int32_t i = 0; i < m; ++i) w->y[i] = 0.0;
      for (int32_t i = 0; i < k; ++i)
        if (w->up_row[dcol[i]] >= 0) w->y[w->up_row[dcol[i]]] = dir[i];
      if (int st = splx_btran(in->env, in->lp, w->y)) return -st;
      for (int32_t u = 0; u < nu_count; ++u) {
        const int32_t j = ucol[u];
        const int32_t at = w->in_d[j] - 1;
        udir[u] = (at >= 0 && j != in->p ? dir[at] : 0.0) - column_times(sf, w->y, j);
      }
      tick_add(ticks, static_cast<uint64_t>(sf->col_begin[sf->N]) + static_cast<uint64_t>(m + k) + 1);
      // Ratio tests on both sides.
      for (int32_t i = 0; i < k; ++i) mu_d[i] = w->mu[dcol[i]];
      for (int32_t u = 0; u < nu_count; ++u) nu_u[u] = w->nu[ucol[u]];
      DisjRatio rd{}, ru{};
      disj_ratio_test(k, dir, sd, dcol, mu_d, &rd, ticks);
      disj_ratio_test(nu_count, udir, su, ucol, nu_u, &ru, ticks);
      int32_t pivot_d = -1, pivot_u = -1;
      double step = 0.0;
      if (rd.t_plus < kZero || rd.t_minus > -kZero) {
        pivot_d = rd.t_plus < kZero ? rd.block_plus : rd.block_minus;
      } else if (ru.t_plus < kZero || ru.t_minus > -kZero) {
        pivot_u = ru.t_plus < kZero ? ru.block_plus : ru.block_minus;
      } else {
        const bool plus_d = rd.t_plus <= ru.t_plus, minus_d = rd.t_minus >= ru.t_minus;
        const double tp = std::min(rd.t_plus, ru.t_plus), tm = std::max(rd.t_minus, ru.t_minus);
        double best = 0.0;
        int32_t choice = 0;  // 1 plus, -1 minus
        for (const int32_t side : {1, -1}) {
          const double t = side > 0 ? tp : tm;
          if (!(std::fabs(t) < kMaxStep)) continue;
          double V = 0, Q = 0;
          measure(t, &V, &Q);
          if (!(V < 0)) continue;
          if (std::fabs(Q) <= kZeroLength) {
            *end = true;
            return 0;
          }
          // t- only when strictly better.
          const double crit = V * V / Q;
          if (crit > best) {
            best = crit;
            choice = side;
          }
        }
        if (choice != 0 && best > 0.0) {
          step = choice > 0 ? tp : tm;
          const bool from_d = choice > 0 ? plus_d : minus_d;
          const int32_t block = choice > 0 ? (from_d ? rd.block_plus : ru.block_plus)
                                           : (from_d ? rd.block_minus : ru.block_minus);
          if (from_d) pivot_d = block;
          else pivot_u = block;
        }
      }
      if (step > kZero) {
        for (int32_t i = 0; i < k; ++i) w->mu[dcol[i]] += step * dir[i];
        for (int32_t u = 0; u < nu_count; ++u) w->nu[ucol[u]] += step * udir[u];
      }
      // The next constraint: the blocking column's multiplier stays.
      if (pivot_u >= 0) {
        if (int st = up_constraint(ucol[pivot_u])) return st;
      } else {
        unit_constraint(pivot_d >= 0 ? pivot_d : q);
      }
      if (!add_row(q)) break;
    }
    return 0;
  }

};
}  // namespace

void disj_ratio_test(int32_t count, const double *w, const int32_t *status, const int32_t *column, const double *v,
                     DisjRatio *out, TickCounter *ticks) {
  double plus = kNoStep, minus = -kNoStep;
  int32_t block_plus = -1, block_minus = -1;
  for (int32_t i = 0; i < count; ++i) {
    if (!(std::fabs(w[i]) >= kZero)) continue;
    const int32_t s = status[column[i]];
    if (s == kDisjFree) {
      plus = 0.0;
      block_plus = i;
      break;
    }
    if (s != kDisjAtLower && s != kDisjAtUpper) continue;
    // At the lower bound the value stays >= 0, at the upper bound <= 0:
    // the step that brings it to 0 bounds the step on one side.
    const double t = -v[i] / w[i];
    const bool limits_plus = s == kDisjAtLower ? w[i] < 0 : w[i] > 0;
    if (limits_plus) {
      if (t < plus) plus = t, block_plus = i;
    } else if (t > minus) {
      minus = t, block_minus = i;
    }
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(count > 0 ? count : 0) + 1);
  out->t_plus = plus < kNoStep ? std::max(0.0, plus) : kNoStep;
  out->block_plus = block_plus;
  out->t_minus = minus > -kNoStep ? std::min(0.0, minus) : -kNoStep;
  out->block_minus = block_minus;
}

void disj_unit_row(int32_t row, int32_t width, int32_t position, double *matrix, TickCounter *ticks) {
  double *r = matrix + static_cast<int64_t>(row) * width;
  for (int32_t k = 0; k < width; ++k) r[k] = 0.0;
  r[position] = 1.0;
  tick_add(ticks, static_cast<uint64_t>(width > 0 ? width : 0) + 1);
}

double disj_split_strengthening(int32_t side, bool at_lower, double v, double mu_p, double nu_p) {
  const double d0 = mu_p - nu_p;
  if (!(std::fabs(d0) > kStrengthen)) return 0.0;
  if (side == 0) {
    const double q = std::floor(v / d0);
    return at_lower ? std::max(-(q + 1) * nu_p, v - q * mu_p) : std::min(-nu_p * q, v - (q + 1) * mu_p);
  }
  const double q = std::floor(v / -d0);
  return at_lower ? std::max(-mu_p * q, v - (q + 1) * nu_p) : std::min(v - nu_p * q, -(q + 1) * mu_p);
}

int disj_cut_derive(const DisjCutInput *in, const DisjBranch *down, const DisjBranch *up, DisjOutcome *outcome,
                    int32_t *nnz, double *rhs) {
  *outcome = DisjOutcome::NoCut;
  *nnz = 0;
  *rhs = 0.0;
  const DisjStandardForm *sf = in->sf;
  DisjCutScratch *w = in->scratch;
  TickCounter *ticks = lp_ticks(in->env);
  const int32_t n = sf->n, N = sf->N, m = sf->m, p = in->p;
  int32_t *sd = down->status;
  const int32_t *su = up->status;
  const double zdiff = down->z - up->z;

  // The lists, p excluded while they are built.
  DownStatusOfP restore(sd, p);
  int32_t k = 0;
  for (int32_t j = 0; j < N; ++j) {
    w->gamma[j] = 0.0;
    w->mu[j] = w->nu[j] = 0.0;
    w->in_d[j] = w->in_u[j] = 0;
    w->up_row[j] = -1;
    if (j == p || sd[j] == su[j]) continue;
    if (sd[j] != kDisjBasic) {
      w->in_d[j] = 1;
      w->mu[j] = down->dj[j];
      ++k;
    }
    if (su[j] != kDisjBasic) {
      w->in_u[j] = 1;
      w->nu[j] = up->dj[j];
    }
  }
  tick_add(ticks, 3 * static_cast<uint64_t>(N) + 1);
  w->mu[p] = down->dj[p] + zdiff;
  w->nu[p] = up->dj[p] + zdiff;
  if (k > kDisjMaxDifferences || k == 0) return 0;

  // The up basis: rows of the basic columns and their values.
  if (int st = splx_get_bhead(in->env, in->lp, w->head, w->basic_x)) return st;
  for (int32_t i = 0; i < m; ++i)
    if (w->head[i] >= 0 && w->head[i] < N) w->up_row[w->head[i]] = i;

  // The vertex difference on D must not vanish; the lists by position.
  DepthSearch search{};
  search.in = in;
  search.sf = sf;
  search.w = w;
  search.sd = sd;
  search.su = su;
  search.ticks = ticks;
  search.k = k;
  for (int32_t j = 0; j < N; ++j) search.nu_count += w->in_u[j];
  ++search.nu_count;  // p
  if (!search.allocate(m)) {
    *outcome = DisjOutcome::NoMemory;
    return 0;
  }
  bool differs = false;
  for (int32_t j = 0, i = 0, u = 0; j < N; ++j) {
    if (w->in_u[j]) search.ucol[u++] = j;
    if (!w->in_d[j]) continue;
    const double at_down = bound_value(sf, j, sd[j]);
    const double at_up = su[j] == kDisjBasic ? (w->up_row[j] >= 0 ? w->basic_x[w->up_row[j]] : 0.0)
                                             : bound_value(sf, j, su[j]);
    search.dcol[i] = j;
    search.delta[i] = at_down - at_up;
    search.x_minus_b[i] = in->xbar[j] - at_down;
    w->in_d[j] = ++i;  // its position + 1
    differs = differs || std::fabs(at_down - at_up) > kZero;
  }
  search.ucol[search.nu_count - 1] = p;
  if (!differs) return 0;
  if (k >= 2) {
    bool end = false;
    if (int st = search.run(&end)) return st;
    if (end) {
      *outcome = DisjOutcome::EndCall;
      return 0;
    }
  }
  // The inequality is 0 at the down vertex by its form; at the up vertex
  // it must not be negative.
  {
    double at_up = w->mu[p];
    for (int32_t i = 0; i < k; ++i) at_up -= w->mu[search.dcol[i]] * search.delta[i];
    if (at_up < -kSignTolerance * std::max(1.0, std::fabs(w->mu[p]))) return 0;
  }

  // y from the multipliers of D's columns basic in the up basis.
  for (int32_t i = 0; i < m; ++i) w->y[i] = 0.0;
  for (int32_t j = 0; j < N; ++j)
    if (w->in_d[j] && su[j] == kDisjBasic && w->up_row[j] >= 0) w->y[w->up_row[j]] = w->mu[j];
  if (int st = splx_btran(in->env, in->lp, w->y)) return -st;
  tick_add(ticks, static_cast<uint64_t>(m) + 1);

  // Signs (p at its branch bound in each basis) and agreement.
  double worst = std::max(sign_violation(w->mu[p], kDisjAtUpper), sign_violation(w->nu[p], kDisjAtLower));
  for (int32_t j = 0; j < N; ++j) {
    if (w->in_d[j]) worst = std::max(worst, sign_violation(w->mu[j], sd[j]));
    if (w->in_u[j]) worst = std::max(worst, sign_violation(w->nu[j], su[j]));
  }
  if (worst > kSignTolerance) return 0;
  for (int32_t j = 0; j < N; ++j) {
    if (!w->in_u[j] && j != p) continue;
    const double c = -column_times(sf, w->y, j) + (w->in_d[j] || j == p ? w->mu[j] : 0.0);
    if (disagreement(w->nu[j], c) > kAgreement) return 0;
  }
  tick_add(ticks, static_cast<uint64_t>(sf->col_begin[N]) + static_cast<uint64_t>(N) + 1);

  // Coefficients: the multipliers on D and p; on the columns nonbasic with
  // the same status in both bases, the coefficient that keeps the up side
  // valid.
  for (int32_t i = 0; i < n; ++i) w->mark_side[i] = -1;
  for (int32_t j = 0; j < N; ++j) {
    if (w->in_d[j] || j == p) {
      if (std::fabs(w->mu[j]) > kZero) {
        // A free column cannot carry a coefficient.
        if (sd[j] == kDisjFree) return 0;
        w->gamma[j] = w->mu[j];
      }
      if (j < n && j != p && sf->ctype[j] != 'C') {
        w->mark_side[j] = 0;
        w->mark_value[j] = w->mu[j];
      }
      continue;
    }
    if (w->in_u[j]) {
      if (j < n && sf->ctype[j] != 'C') {
        w->mark_side[j] = 1;
        w->mark_value[j] = w->nu[j];
      }
      continue;
    }
    if (sd[j] == kDisjBasic || sd[j] != su[j]) continue;
    const double a = column_times(sf, w->y, j);
    if (!(std::fabs(a) > kZero)) continue;
    if (sd[j] == kDisjFree) {
      *outcome = DisjOutcome::EndCall;
      return 0;
    }
    const bool at_lower = sd[j] == kDisjAtLower;
    if (at_lower ? a > kZero : a < -kZero) w->gamma[j] = a;
    if (j < n && sf->ctype[j] != 'C') {
      const bool down_side = at_lower ? a > kZero : a < -kZero;
      w->mark_side[j] = down_side ? 0 : 1;
      w->mark_value[j] = down_side ? a : -a;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(sf->col_begin[N]) + static_cast<uint64_t>(N) + 1);

  // The right-hand side at the down vertex (p at fl).
  double beta = in->fl * w->gamma[p];
  for (int32_t j = 0; j < N; ++j)
    if (j != p && w->gamma[j] != 0.0) beta += w->gamma[j] * bound_value(sf, j, sd[j]);

  // Smallest relative coefficient allowed: tighter when no cut row is used.
  bool cut_row_slack = false;
  for (int32_t j = n; j < N && !cut_row_slack; ++j)
    cut_row_slack = w->gamma[j] != 0.0 && sf->slack_row[j - n] >= sf->model_rows;
  const double smallest = cut_row_slack ? kSmallestCutRows : kSmallestClean;

  // Slacks substituted out by their rows.
  for (int32_t j = n; j < N; ++j) {
    const double t = -w->gamma[j] * sf->slack_coef[j - n];
    if (t == 0.0) continue;
    const int32_t i = sf->slack_row[j - n];
    for (int64_t q = sf->row_begin[i]; q < sf->row_begin[i + 1]; ++q) w->gamma[sf->row_col[q]] += t * sf->row_value[q];
    w->gamma[j] = 0.0;
    beta += t * sf->rhs[i];
    tick_add(ticks, static_cast<uint64_t>(sf->row_begin[i + 1] - sf->row_begin[i]) + 1);
  }

  // Strengthening of the integer coefficients by the split.
  const double mu_p = w->mu[p], nu_p = w->nu[p];
  for (int32_t j = 0; j < n; ++j) {
    if (w->mark_side[j] < 0) continue;
    const bool at_lower = (w->mark_side[j] == 0 ? sd[j] : su[j]) == kDisjAtLower;
    const double t = disj_split_strengthening(w->mark_side[j], at_lower, w->mark_value[j], mu_p, nu_p);
    const double bound = at_lower ? sf->lb[j] : sf->ub[j];
    // A column without a finite bound on that side cannot move.
    if (t == 0.0 || !std::isfinite(t) || !(std::fabs(bound) < 1e20)) continue;
    w->gamma[j] -= t;
    beta -= bound * t;
  }
  tick_add(ticks, 4 * static_cast<uint64_t>(n) + 1);

  // Normalised as an at-most row over the node LP's columns.
  double largest = 0.0;
  for (int32_t j = 0; j < n; ++j)
    if (std::fabs(w->gamma[j]) > kZero) largest = std::max(largest, std::fabs(w->gamma[j]));
  if (largest < kSmallestScale) return 0;
  int32_t count = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!(std::fabs(w->gamma[j]) > kZero)) continue;
    const double v = -w->gamma[j] / largest;
    if (!(std::fabs(v) > kZero)) continue;
    if (std::fabs(v) < smallest) return 0;
    w->cut_index[count] = j;
    w->cut_value[count++] = v;
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(n) + 1);
  if (count == 0) return 0;
  const double r = -beta / largest;
  double activity = 0.0;
  for (int32_t e = 0; e < count; ++e) activity += w->cut_value[e] * in->xbar[w->cut_index[e]];
  if (!(activity - r >= kMinViolation)) return 0;
  *nnz = count;
  *rhs = r;
  if (!in->set) {
    *outcome = DisjOutcome::Cut;
    return 0;
  }
  int32_t duplicate = 0, slot = -1;
  if (int st = cutpool_set_add_cut(in->env, in->set, in->thread, kCutType, in->tag, count, CutSense::Less, r,
                                   w->cut_index, w->cut_value, &duplicate, &slot))
    return st;
  if (!duplicate && slot >= 0) *outcome = DisjOutcome::Cut;
  return 0;
}
