// Screening of cone nodes by an LP of their linear rows and cone tangents
// (see cone_node_screen.h).
#include "mip/search/cone_node_screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "lp/optimizer_entries.h"
#include "mip/cuts/sep_cone.h"
#include "mip/ext/cone_data.h"
#include "mip/lp/qcp_screen.h"
#include "mip/search/cone_incumbent.h"
#include "model/edit.h"
#include "model/problem.h"
#include "model/vectors.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr int64_t kScreenCutsPerCone = 50;
constexpr int64_t kScreenCutsMax = 100 * kScreenCutsPerCone;  // as many as 100 cones get
// Rounds of a screening with a cutoff: the LP's point is cut by the tangents
// of the cones it breaks and the LP solved again, so that its bound comes
// near the cone relaxation's before the barrier is called.
constexpr int32_t kScreenRounds = 3;
// Tangent rows slack (by more than kIdleSlack) at the last kPurgeIdle
// optimal screenings go, checked every kPurgeEvery screenings: the pool
// follows the part of the tree being searched.
constexpr int64_t kPurgeEvery = 100;
constexpr int32_t kPurgeIdle = 100;
constexpr double kIdleSlack = 1e-6;

// The screening LP of one node problem and the tangent rows it has learnt.
struct Screen {
  Environment *owner = nullptr;  // the environment the LP was made in
  Problem *lp = nullptr;         // the LP; null until built
  int32_t ncols = 0;
  int32_t base_rows = 0;         // the node problem's rows it holds
  uint64_t fingerprint = 0;      // of those rows
  // What the LP holds now, to change only what the node problem changed.
  std::vector<double> lb, ub, obj;
  int32_t objsense = 1;
  double offset = 0.0;
  // The tangent rows (all 'L'), each distinct row once.
  std::vector<int64_t> tangent_begin{0};
  std::vector<int32_t> tangent_ind;
  std::vector<double> tangent_val, tangent_rhs;
  std::vector<std::string> tangent_key;
  std::vector<int32_t> idle;  // optimal screenings in a row at which the row was slack
  std::unordered_set<std::string> keys;
  int64_t screenings = 0;
  const MipConeData *cones = nullptr;  // the cones the tangents belong to
};

uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

uint64_t bits(double v) {
  if (v == 0.0) v = 0.0;  // -0 and +0 alike
  uint64_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// A fingerprint of rows [0, rows) of d: their entries (in any order),
// right-hand sides, senses and ranges.
uint64_t rows_fingerprint(const LpData *d, int32_t rows) {
  uint64_t h = mix(uint64_t(rows) * 0x9e3779b97f4a7c15ULL + uint64_t(d->ncols));
  for (int32_t j = 0; j < d->ncols; ++j) {
    const int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
    for (int64_t k = beg; k < end; ++k) {
      const int32_t i = d->matind[k];
      if (i < rows) h += mix(mix((uint64_t(uint32_t(i)) << 32) | uint32_t(j)) ^ bits(d->matval[k]));
    }
  }
  for (int32_t i = 0; i < rows; ++i) {
    h += mix(mix(uint64_t(uint32_t(i)) | (uint64_t(uint8_t(d->sense[i])) << 40)) ^ bits(d->rhs[i]));
    if (d->rngval && d->sense[i] == 'R') h += mix(mix(~uint64_t(uint32_t(i))) ^ bits(d->rngval[i]));
  }
  return h;
}

// The tangent rows learnt so far, added to s->lp.
int add_tangents(Environment *env, Screen *s, int32_t first) {
  const int32_t count = int32_t(s->tangent_rhs.size()) - first;
  if (count <= 0) return 0;
  std::vector<int64_t> beg(static_cast<size_t>(count));
  const int64_t base = s->tangent_begin[size_t(first)];
  for (int32_t r = 0; r < count; ++r) beg[size_t(r)] = s->tangent_begin[size_t(first + r)] - base;
  const std::vector<char> sense(static_cast<size_t>(count), 'L');
  const int64_t nz = s->tangent_begin.back() - base;
  return chg_add_rows(env, s->lp, 0, count, nz, s->tangent_rhs.data() + first, sense.data(), beg.data(),
                      s->tangent_ind.data() + base, s->tangent_val.data() + base, nullptr, nullptr);
}

// The basis of lp (its column and row statuses) when it has one.
bool lp_basis_of(Environment *env, Problem *lp, std::vector<int32_t> *cstat, std::vector<int32_t> *rstat) {
  if (!lp_has_basis(lp)) return false;
  cstat->resize(size_t(lp->data->ncols));
  rstat->resize(size_t(lp->data->nrows));
  return query_get_base(env, lp, cstat->data(), rstat->data()) == 0;
}

// The screening LP made again from the node problem lp: all its rows as
// they are now, its bounds and objective, and the tangent rows.
int build(Environment *env, Screen *s, Problem *lp) {
  if (s->lp) lp_free(s->owner, &s->lp);
  const LpData *d = lp->data;
  Problem *made = nullptr;
  int st = cone_lp_copy(env, lp, nullptr, "conescreen", &made);
  if (!made) return st;
  s->lp = made;
  s->owner = env;
  if (st) return st;
  if ((st = add_tangents(env, s, 0))) return st;
  if ((st = lp_flush_pending(env, made))) return st;
  s->ncols = d->ncols;
  s->base_rows = d->nrows;
  s->fingerprint = rows_fingerprint(d, d->nrows);
  s->lb.assign(d->lb, d->lb + d->ncols);
  s->ub.assign(d->ub, d->ub + d->ncols);
  s->obj.assign(d->obj, d->obj + d->ncols);
  s->objsense = d->objsense;
  s->offset = d->objoffset;
  return 0;
}

// Bounds, objective, sense and offset of lp onto the screening LP, each
// changed entry only (the LP's basis stays the dual simplex's start).
int sync(Environment *env, Screen *s, const Problem *lp) {
  const LpData *d = lp->data;
  std::vector<int32_t> idx;
  std::vector<char> kind;
  std::vector<double> val;
  for (int32_t j = 0; j < s->ncols; ++j) {
    if (d->lb[j] != s->lb[size_t(j)]) idx.push_back(j), kind.push_back('L'), val.push_back(d->lb[j]);
    if (d->ub[j] != s->ub[size_t(j)]) idx.push_back(j), kind.push_back('U'), val.push_back(d->ub[j]);
  }
  if (!idx.empty()) {
    if (int st = chg_bds(env, s->lp, int64_t(idx.size()), idx.data(), kind.data(), val.data())) return st;
    s->lb.assign(d->lb, d->lb + s->ncols);
    s->ub.assign(d->ub, d->ub + s->ncols);
  }
  idx.clear();
  val.clear();
  for (int32_t j = 0; j < s->ncols; ++j)
    if (d->obj[j] != s->obj[size_t(j)]) idx.push_back(j), val.push_back(d->obj[j]);
  if (!idx.empty()) {
    if (int st = chg_obj(env, s->lp, int64_t(idx.size()), idx.data(), val.data())) return st;
    s->obj.assign(d->obj, d->obj + s->ncols);
  }
  if (d->objsense != s->objsense) {
    if (int st = chg_objsen(env, s->lp, d->objsense)) return st;
    s->objsense = d->objsense;
  }
  if (d->objoffset != s->offset) {
    if (int st = chg_set_objoffset(env, s->lp, d->objoffset)) return st;
    s->offset = d->objoffset;
  }
  return lp_flush_pending(env, s->lp);
}

// The cones of the run when lp is a problem this screens: a node problem
// that keeps its cones, over the cones' own columns, with a linear
// objective in user units. Only the record of a cone form's run holds a
// screening (cone_bc_install gives it one, a worker copy of that record
// its own); the node problems of its workers are copies that do not carry
// the form's copy kind, so that the problem is known by its quadratic
// constraints and the record's cones.
const MipConeData *screened_cones(Environment *env, const MipSolveRecord *solve, const Problem *lp) {
  if (kParamConeNodeScreening.get(env) == 0 || !solve || !lp_is_qcp(lp)) return nullptr;
  if (lp_has_qobj(lp) || lp_is_scaled(lp)) return nullptr;
  const MipConeData *cones = mip_cone_data_of(solve);
  if (!cones || cones->cone_count <= 0 || cones->column_count != lp->data->ncols) return nullptr;
  return cones;
}

// The LP made current for lp: built on first use, for tangents of other
// cones (a record kept for another run), and when the rows it took from lp
// changed (another problem of the run, or rows of lp deleted or changed).
int current_screen(Environment *env, Screen *s, Problem *lp, const MipConeData *cones) {
  if (s->cones != cones) {
    if (s->lp) lp_free(s->owner, &s->lp);
    *s = Screen{};
    s->cones = cones;
  }
  const LpData *d = lp->data;
  const bool same = s->lp && s->ncols == d->ncols && d->nrows >= s->base_rows &&
                    rows_fingerprint(d, s->base_rows) == s->fingerprint;
  int st = same ? sync(env, s, lp) : build(env, s, lp);
  // A screening LP that could not be made is made again next time.
  if (st && s->lp) lp_free(s->owner, &s->lp);
  return st;
}

// Only a lack of memory is the caller's: any other failure leaves the node
// to the barrier.
int kept(int st) { return st == ZRVERR_NO_MEMORY || st == -ZRVERR_NO_MEMORY ? ZRVERR_NO_MEMORY : 0; }

// The tangent sink: rows of the screening LP, each distinct row once.
struct Learn {
  Environment *env;
  Screen *s;
  int64_t limit;
};
int add_tangent(void *context, int32_t count, const int32_t *ind, const double *val, double rhs, int *duplicate) {
  auto *l = static_cast<Learn *>(context);
  Screen *s = l->s;
  *duplicate = 0;
  if (int64_t(s->tangent_rhs.size()) >= l->limit) return 0;
  std::string key(reinterpret_cast<const char *>(ind), sizeof(int32_t) * size_t(count));
  key.append(reinterpret_cast<const char *>(val), sizeof(double) * size_t(count));
  key.append(reinterpret_cast<const char *>(&rhs), sizeof rhs);
  if (!s->keys.insert(key).second) {
    *duplicate = 1;
    return 0;
  }
  s->tangent_key.push_back(std::move(key));
  s->idle.push_back(0);
  s->tangent_ind.insert(s->tangent_ind.end(), ind, ind + count);
  s->tangent_val.insert(s->tangent_val.end(), val, val + count);
  s->tangent_rhs.push_back(rhs);
  s->tangent_begin.push_back(int64_t(s->tangent_ind.size()));
  return 0;
}

// After an optimal screening: a tangent row with slack counts one more idle
// screening, a binding one starts again at 0.
int count_idle(Environment *env, Screen *s) {
  const int32_t rows = int32_t(s->tangent_rhs.size());
  if (rows == 0) return 0;
  std::vector<double> slack(static_cast<size_t>(rows));
  if (int st = soln_get_slack(env, s->lp, slack.data(), s->base_rows, s->base_rows + rows - 1)) return st;
  for (int32_t k = 0; k < rows; ++k) s->idle[size_t(k)] = slack[size_t(k)] > kIdleSlack ? s->idle[size_t(k)] + 1 : 0;
  return 0;
}

// Removes the tangent rows idle for kPurgeIdle screenings. The LP stays a
// relaxation without them; a purged row that is needed again is learnt
// again (its key goes too).
int purge_idle(Environment *env, Screen *s) {
  const int32_t rows = int32_t(s->tangent_rhs.size());
  if (rows == 0 || s->base_rows + rows != s->lp->data->nrows) return 0;
  std::vector<int32_t> delstat(size_t(s->lp->data->nrows), 0);
  int32_t gone = 0;
  for (int32_t k = 0; k < rows; ++k)
    if (s->idle[size_t(k)] >= kPurgeIdle) delstat[size_t(s->base_rows + k)] = 1, ++gone;
  if (gone == 0) return 0;
  if (int st = chg_del_setrows(env, s->lp, delstat.data())) {
    // The LP is made again, with the tangents kept here, at the next
    // screening.
    lp_free(s->owner, &s->lp);
    return st;
  }
  std::vector<int64_t> begin{0};
  std::vector<int32_t> ind;
  std::vector<double> val, rhs;
  std::vector<std::string> key;
  std::vector<int32_t> idle;
  for (int32_t k = 0; k < rows; ++k) {
    if (delstat[size_t(s->base_rows + k)] < 0) {
      s->keys.erase(s->tangent_key[size_t(k)]);
      continue;
    }
    const int64_t b = s->tangent_begin[size_t(k)], e = s->tangent_begin[size_t(k) + 1];
    ind.insert(ind.end(), s->tangent_ind.begin() + b, s->tangent_ind.begin() + e);
    val.insert(val.end(), s->tangent_val.begin() + b, s->tangent_val.begin() + e);
    begin.push_back(int64_t(ind.size()));
    rhs.push_back(s->tangent_rhs[size_t(k)]);
    key.push_back(std::move(s->tangent_key[size_t(k)]));
    idle.push_back(s->idle[size_t(k)]);
  }
  s->tangent_begin.swap(begin);
  s->tangent_ind.swap(ind);
  s->tangent_val.swap(val);
  s->tangent_rhs.swap(rhs);
  s->tangent_key.swap(key);
  s->idle.swap(idle);
  return 0;
}

// Tangent rows of the cones mode chooses at x (lp's columns) into the pool
// and the LP, while the pool has room. *added: rows added.
int learn_at(Environment *env, Screen *s, const MipConeData *cones, const double *x, int mode, int32_t *added) {
  *added = 0;
  const int64_t limit = cone_screen_cut_limit(cones->cone_count);
  const int32_t before = int32_t(s->tangent_rhs.size());
  if (before >= limit) return 0;
  Learn l{env, s, limit};
  const ConeCutSink sink{&l, add_tangent};
  int32_t cuts = 0, stalled = 0;
  int64_t nonzeros = 0;
  if (int st = cone_tangent_cuts(cones, x, mode, kConeMaxDynamism, nullptr, &sink, &cuts, &nonzeros, &stalled))
    return st;
  if (int st = add_tangents(env, s, before)) {
    // The LP is made again, with every tangent, at the next screening.
    lp_free(s->owner, &s->lp);
    return st;
  }
  *added = int32_t(s->tangent_rhs.size()) - before;
  return lp_flush_pending(env, s->lp);
}

// Whether x (lp's columns) meets lp's bounds, rows and quadratic
// constraints, and the run's cones, within the feasibility tolerance, the
// one a barrier answer of lp is judged by. A problem with ranged rows (and
// their range columns) is left to the barrier.
bool meets_node(Environment *env, const MipConeData *cones, const Problem *lp, const double *x) {
  const LpData *d = lp->data;
  if (d->ncols_total != d->ncols) return false;
  const double tol = kParamEprhs.get(env);
  for (int32_t j = 0; j < d->ncols; ++j)
    if (!(x[j] >= d->lb[j] - tol && x[j] <= d->ub[j] + tol)) return false;
  std::vector<double> act(size_t(d->nrows), 0.0);
  for (int32_t j = 0; j < d->ncols; ++j) {
    const int64_t beg = d->matbeg[j], end = beg + d->matcnt[j];
    for (int64_t k = beg; k < end; ++k) act[size_t(d->matind[k])] += d->matval[k] * x[j];
  }
  for (int32_t i = 0; i < d->nrows; ++i) {
    const double a = act[size_t(i)], b = d->rhs[i];
    const double t = tol * std::max(1.0, std::fabs(b));
    const char sense = d->sense[i];
    if ((sense == 'L' || sense == 'E') && !(a <= b + t)) return false;
    if ((sense == 'G' || sense == 'E') && !(a >= b - t)) return false;
    if (sense != 'L' && sense != 'G' && sense != 'E') return false;
  }
  return cone_max_violation(cones, x) <= cones->violation_tol && cone_first_violated(lp, x, tol) < 0;
}

// Puts x, the screening LP's optimum that meets every row and cone of lp,
// on lp as its optimal solution, as the barrier's answer is put there: a
// fresh barrier record with the values, their slacks and the objective,
// primal values only (no duals: what reads duals asks for them first).
int hold_point(Environment *env, Problem *lp, const double *x) {
  TickCounter *ticks = lp_ticks(env);
  if (int st = lp_solution_replace(lp, 4, ticks)) return st;
  SolutionRecord *so = lp->solution;
  const int32_t n = lp->data->ncols;
  std::copy(x, x + n, so->x);
  if (int st = lp_slack_from_x(env, lp, so->x, so->slack, 1, ticks)) {
    lp_solution_clear_present(lp);
    return st;
  }
  so->objective = lp_objval_linear(lp, so->x, ticks);
  so->primal_feasible = so->dual_feasible = 1;
  so->pi = nullptr;
  so->dj = nullptr;
  lp->solstat = ZRV_STAT_OPTIMAL;
  so->present = 1;
  return 0;
}

// A lower bound on the optimum of the LP lp (minimisation form) by weak
// duality from the duals of its last solve: the duals, with the sign each
// row's sense allows (a wrong sign taken as 0), and every reduced cost at
// the column bound it prices; -1e75 where it proves nothing (a ranged row,
// a reduced cost on an infinite bound). It holds whatever the simplex
// left: the screening LP, changed in place from node to node, has ended
// "optimal" at a vertex short of its optimum (a maximisation at 12.28
// whose optimum was 13.68), and that value pruned the node of the optimum.
double proved_bound(Environment *env, Problem *lp) {
  constexpr double kNoProof = -1e75;
  if (lp_is_scaled(lp)) return kNoProof;
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols;
  if (d->ncols_total != n) return kNoProof;
  std::vector<double> pi(size_t(m), 0.0);
  if (m > 0 && soln_get_pi(env, lp, pi.data(), 0, m - 1)) return kNoProof;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  double bound = sense * d->objoffset;
  for (int32_t i = 0; i < m; ++i) {
    double p = sense * pi[size_t(i)];
    if (d->sense[i] == 'L') p = std::min(p, 0.0);
    else if (d->sense[i] == 'G') p = std::max(p, 0.0);
    else if (d->sense[i] != 'E') return kNoProof;
    pi[size_t(i)] = p;
    bound += p * d->rhs[i];
  }
  for (int32_t j = 0; j < n; ++j) {
    const double c = sense * d->obj[j];
    double dj = c;
    for (int64_t k = d->matbeg[j], e = k + d->matcnt[j]; k < e; ++k) dj -= d->matval[k] * pi[size_t(d->matind[k])];
    const double at = dj > 0 ? d->lb[j] : d->ub[j];
    if (std::fabs(at) < 1e20) {
      bound += dj * at;
    } else if (std::fabs(dj) > 1e-9 * (1.0 + std::fabs(c))) {
      // A basic free column's reduced cost is zero up to rounding.
      return kNoProof;
    }
  }
  return bound;
}

// Whether the duals of lp's last solve prove its value optimal (to 1e-9
// relative): only a proved optimum that meets the node is held as the
// node's.
bool proves_optimal(Environment *env, Problem *lp) {
  double value = 0.0;
  if (soln_get_objval(env, lp, &value)) return false;
  if (lp->data->objsense < 0) value = -value;
  return proved_bound(env, lp) >= value - 1e-9 * std::max(1.0, std::fabs(value));
}

int screen_node(Environment *env, Screen *s, MipSolveRecord *solve, Problem *lp, double cutoff, int *verdict) {
  *verdict = 0;
  const MipConeData *cones = screened_cones(env, solve, lp);
  if (!cones) return 0;
  if (int st = current_screen(env, s, lp, cones)) return kept(st);
  if (++s->screenings % kPurgeEvery == 0)
    if (int st = purge_idle(env, s)) return kept(st);
  // The dual simplex from the last node's basis, under the objective limit
  // the caller set for the node (the cutoff), so that it stops as soon as
  // its bound passes the cutoff; unscaled, so that its duals prove its
  // verdicts on the LP's own data (proved_bound).
  ParamRunScope scope(env);
  if (scope.set(kParamLpmethod, 2) || scope.set(kParamAdvind, 1) || scope.set(kParamPreind, 0) ||
      scope.set(kParamScaind, -1))
    return 0;
  const bool cut = cutoff < 1e75;
  std::vector<double> x;
  for (int32_t round = 0;; ++round) {
    if (int st = entry_lp_optimize(env, s->lp, nullptr)) return kept(st);
    const int stat = s->lp->solstat;
    if (stat == ZRV_STAT_INFEASIBLE) {
      *verdict = ZRV_STAT_INFEASIBLE;
      return 0;
    }
    // A stop at the objective limit prunes the node only when the duals it
    // stopped with prove the cutoff: a warm start after tangent rows were
    // added has stopped there with a value (2.63) past the cutoff (4.96) of
    // a maximisation whose optimum was 6.80. Unproved, the barrier decides.
    if (cut && stat == ZRV_STAT_OBJECTIVE_LIMIT) {
      if (proved_bound(env, s->lp) >= cutoff + 1e-9 * std::max(1.0, std::fabs(cutoff)))
        *verdict = ZRV_STAT_OBJECTIVE_LIMIT;
      return 0;
    }
    if (stat != ZRV_STAT_OPTIMAL) return 0;
    if (int st = count_idle(env, s)) return kept(st);
    if (cut) {
      double value = 0.0;
      if (int st = soln_get_objval(env, s->lp, &value)) return kept(st);
      if (lp->data->objsense < 0) value = -value;
      // The LP's value lies below the node's cone relaxation's; a margin of
      // 1e-9 (relative) keeps a node whose value only rounds to the cutoff.
      // The node is pruned by what its duals prove, not by the value the
      // simplex reports.
      const double margin = 1e-9 * std::max(1.0, std::fabs(cutoff));
      if (value >= cutoff + margin && proved_bound(env, s->lp) >= cutoff + margin) {
        *verdict = ZRV_STAT_OBJECTIVE_LIMIT;
        return 0;
      }
    }
    x.assign(size_t(s->ncols), 0.0);
    if (int st = soln_get_x(env, s->lp, x.data(), 0, s->ncols - 1)) return kept(st);
    // The LP relaxes the node's cone relaxation: its optimum, when it meets
    // every row and cone of the node, is that relaxation's optimum too, and
    // the barrier has nothing to add.
    if (kParamConeNodeScreening.get(env) == 1 && meets_node(env, cones, lp, x.data()) &&
        proves_optimal(env, s->lp)) {
      if (int st = hold_point(env, lp, x.data())) return kept(st);
      *verdict = ZRV_STAT_OPTIMAL;
      return 0;
    }
    if (!cut || round >= kScreenRounds) return 0;
    int32_t added = 0;
    if (int st = learn_at(env, s, cones, x.data(), kConeModeRoot, &added)) return kept(st);
    if (added == 0) return 0;
  }
}

int learn_point(Environment *env, Screen *s, MipSolveRecord *solve, Problem *lp) {
  const MipConeData *cones = screened_cones(env, solve, lp);
  // Only a point of the problem the LP was made from teaches it.
  if (!cones || cones != s->cones || !s->lp || lp->solstat != ZRV_STAT_OPTIMAL) return 0;
  if (s->ncols != lp->data->ncols || rows_fingerprint(lp->data, s->base_rows) != s->fingerprint) return 0;
  std::vector<double> x(size_t(lp->data->ncols));
  if (int st = soln_get_x(env, lp, x.data(), 0, lp->data->ncols - 1)) return kept(st);
  int32_t added = 0;
  return kept(learn_at(env, s, cones, x.data(), kConeModeAll, &added));
}

// The screening of one record (the run's, or a worker copy's).
class ConeNodeScreen final : public QcpScreen {
 public:
  int screen(Environment *env, MipSolveRecord *solve, Problem *lp, double cutoff, int *verdict) override {
    try {
      return screen_node(env, &s_, solve, lp, cutoff, verdict);
    } catch (const std::bad_alloc &) {
      *verdict = 0;
      return ZRVERR_NO_MEMORY;
    }
  }
  int learn(Environment *env, MipSolveRecord *solve, Problem *lp) override {
    try {
      return learn_point(env, &s_, solve, lp);
    } catch (const std::bad_alloc &) {
      return ZRVERR_NO_MEMORY;
    }
  }
  // A worker's screening starts from the tangents learnt so far (each holds
  // on the whole cone, so at every node of every worker), its LP made at
  // its first screening: without them a worker's first nodes all go to the
  // barrier until it has learnt its own.
  QcpScreen *fresh() const override {
    auto *copy = new (std::nothrow) ConeNodeScreen;
    if (!copy) return nullptr;
    try {
      copy->s_.cones = s_.cones;
      copy->s_.tangent_begin = s_.tangent_begin;
      copy->s_.tangent_ind = s_.tangent_ind;
      copy->s_.tangent_val = s_.tangent_val;
      copy->s_.tangent_rhs = s_.tangent_rhs;
      copy->s_.tangent_key = s_.tangent_key;
      copy->s_.keys = s_.keys;
      copy->s_.idle.assign(s_.idle.size(), 0);
    } catch (const std::bad_alloc &) {
      delete copy;
      return nullptr;
    }
    return copy;
  }
  void free_held(Environment *env) override {
    if (s_.lp) lp_free(env ? env : s_.owner, &s_.lp);
  }

 private:
  Screen s_;
};

}  // namespace

int64_t cone_screen_cut_limit(int32_t cone_count) {
  return std::min(kScreenCutsMax, kScreenCutsPerCone * int64_t(std::max(cone_count, 0)));
}

QcpScreen *cone_node_screen_make() { return new (std::nothrow) ConeNodeScreen; }

int cone_lp_copy(Environment *env, Problem *from, Problem *basis, const char *name, Problem **out) {
  *out = nullptr;
  // The copy takes the problem's own data: a scaled one is unscaled first
  // (its next solve scales it again; its basis stays).
  if (lp_is_scaled(from)) lp_unscale(env, from);
  const LpData *d = from->data;
  int st = 0;
  Problem *made = lp_create_named(env, &st, name);
  if (!made) return st ? st : ZRVERR_NO_MEMORY;
  *out = made;
  if ((st = chg_copylp(env, made, d->ncols, d->nrows, d->objsense, d->obj, d->rhs, d->sense, d->matbeg, d->matcnt,
                       d->matind, d->matval, d->lb, d->ub, d->rngval, nullptr, nullptr)))
    return st;
  if ((st = chg_set_objoffset(env, made, d->objoffset))) return st;
  std::vector<int32_t> cstat, rstat;
  if (basis && lp_basis_of(env, basis, &cstat, &rstat) && basis->data->ncols == d->ncols &&
      basis->data->nrows == d->nrows)
    if ((st = lp_copybase(env, made, cstat.data(), rstat.data()))) return st;
  return lp_flush_pending(env, made);
}
