// Branch and bound over node QPs for models with a quadratic objective.
#include "mip/search/miqp_search.h"

#include "mip/search/miqp_kkt_search.h"
#include "mip/search/miqp_open_nodes.h"
#include "mip/search/miqp_spatial.h"
#include "mip/search/progress_queries.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <queue>
#include <vector>

#include "lp/optimizer_entries.h"
#include "mip/data/mip_data.h"
#include "mip/data/mip_starts.h"
#include "mip/data/result_queries.h"
#include "mip/ext/mipquad.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/solution_check.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "qp/qpfactor.h"
#include "qp/qpqrychg.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/ticks.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kNoValue = 1e75;

// An open node: the bounds of the integer columns (in the order of the
// search's integer list) and the bound its parent's QP gave.
struct OpenNode {
  double bound;
  int64_t seq;  // creation order: the later node first among equal bounds
  std::vector<double> lb, ub;
};

// Owns the working copy and the open nodes.
struct Search {
  Environment *env = nullptr;
  Problem *lp = nullptr;
  Problem *node_lp = nullptr;
  std::vector<int32_t> ints;  // the integer columns
  MiqpOpenNodes<OpenNode> open;
  int64_t seq = 0;
  ~Search() {
    if (node_lp) lp_free(env, &node_lp);
  }
};

// What a node QP answered.
enum class NodeResult { Solved, Infeasible, Unbounded, Failed, Stopped, StoppedDettime };

// Whether a node QP's status is an answer the search can act on.
bool node_answered(int stat) {
  return stat == ZRV_STAT_OPTIMAL || stat == ZRV_STAT_OPTIMAL_INFEAS || stat == ZRV_STAT_INFEASIBLE ||
         stat == ZRV_STAT_UNBOUNDED || stat == ZRV_STAT_INF_OR_UNBD;
}

// Loads the node's bounds on the integer columns and solves its QP. x gets
// the values and *value the objective in the minimisation form.
int solve_node(Search *s, const OpenNode *node, NodeResult *result, double *value, std::vector<double> &x) {
  const int32_t k = static_cast<int32_t>(s->ints.size());
  std::vector<int32_t> idx(2 * size_t(k));
  std::vector<char> kind(2 * size_t(k));
  std::vector<double> val(2 * size_t(k));
  for (int32_t t = 0; t < k; ++t) {
    idx[2 * t] = idx[2 * t + 1] = s->ints[t];
    kind[2 * t] = 'L';
    kind[2 * t + 1] = 'U';
    val[2 * t] = node->lb[t];
    val[2 * t + 1] = node->ub[t];
  }
  if (k > 0)
    if (int st = chg_bds(s->env, s->node_lp, 2 * k, idx.data(), kind.data(), val.data())) return st;
  if (int st = entry_qp_optimize(s->env, s->node_lp, nullptr)) return st;
  int stat = s->node_lp->solstat;
  if (stat == ZRV_STAT_TIME_LIMIT || stat == ZRV_STAT_DETTIME_LIMIT) {
    *result = stat == ZRV_STAT_TIME_LIMIT ? NodeResult::Stopped : NodeResult::StoppedDettime;
    return 0;
  }
  // A solve that ends without an answer is repeated from a fresh start,
  // then by the primal QP simplex, then by the barrier.
  for (int retry = 0; retry < 3 && !node_answered(stat); ++retry) {
    ParamRunScope again(s->env);
    again.set(kParamAdvind, 0);
    if (retry >= 1) again.set(kParamQpmethod, retry == 1 ? 1 : 4);
    if (int st = entry_qp_optimize(s->env, s->node_lp, nullptr)) return st;
    stat = s->node_lp->solstat;
  }
  if (stat == ZRV_STAT_INFEASIBLE) {
    *result = NodeResult::Infeasible;
    return 0;
  }
  if (stat == ZRV_STAT_UNBOUNDED || stat == ZRV_STAT_INF_OR_UNBD) {
    *result = NodeResult::Unbounded;
    return 0;
  }
  if (stat != ZRV_STAT_OPTIMAL && stat != ZRV_STAT_OPTIMAL_INFEAS) {
    *result = NodeResult::Failed;
    return 0;
  }
  double obj = 0.0;
  if (int st = soln_get_objval(s->env, s->node_lp, &obj)) return st;
  if (int st = soln_get_x(s->env, s->node_lp, x.data(), 0, s->node_lp->data->ncols - 1)) return st;
  *value = s->lp->data->objsense < 0 ? -obj : obj;
  *result = NodeResult::Solved;
  return 0;
}



// Whether column j of lp takes only the values 0 and 1.
bool is_binary(const LpData *d, int32_t j) {
  return d->ctype && (d->ctype[j] == 'B' || (d->ctype[j] == 'I' && d->lb[j] >= 0 && d->ub[j] <= 1));
}

// Whether some binary column has an entry of Q.
bool binary_quadratic_column(const Problem *lp, const MiqpQ &q) {
  for (int32_t j = 0; j < lp->data->ncols; ++j)
    if (q.beg[j + 1] > q.beg[j] && is_binary(lp->data, j)) return true;
  return false;
}

// Makes the binary columns' part of the working copy's objective convex in
// the search's sense without changing its value at any binary point: a
// binary x_j has x_j^2 = x_j, so d_j/2 (x_j^2 - x_j) adds nothing there.
// With sense s, d_j is the amount by which the row j of s*Q misses diagonal
// dominance (and a little more). When every column of Q is binary, s*Q + D
// is positive definite; otherwise the rows of the other columns decide, and
// a node QP that finds the objective still not convex ends the search.
int convexify_binary(Environment *env, Problem *node_lp, const Problem *lp, const MiqpQ &q) {
  const LpData *d = node_lp->data;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (q.beg[j + 1] == q.beg[j] || !is_binary(lp->data, j)) continue;
    double diag = 0.0, off = 0.0;
    for (int64_t k = q.beg[j]; k < q.beg[j + 1]; ++k)
      if (q.ind[k] == j) diag = q.val[k];
      else off += std::fabs(q.val[k]);
    if (sense * diag >= off) continue;
    // A margin makes the row strictly dominant: a positive definite Q keeps
    // the node QPs away from the singular case.
    const double shift = off - sense * diag + 1e-3 * std::max(1.0, off);
    const double c = d->obj[j] - 0.5 * sense * shift;
    if (int st = qp_chg_coef(env, node_lp, j, j, diag + sense * shift)) return st;
    if (int st = chg_obj(env, node_lp, 1, &j, &c)) return st;
  }
  return lp_flush_pending(env, node_lp);
}

// lp's MIP starts, with their effort levels, added to copy (unset levels
// as automatic).
int copy_starts(Environment *env, const Problem *lp, Problem *copy) {
  const MipStartSet *set = mipstart_set_of(lp);
  if (!set || set->count <= 0) return 0;
  std::vector<int64_t> begin;
  std::vector<int32_t> ind, effort;
  std::vector<double> val;
  for (int32_t i = 0; i < set->count; ++i) {
    begin.push_back(static_cast<int64_t>(ind.size()));
    ind.insert(ind.end(), set->start_indices[i], set->start_indices[i] + set->start_nz[i]);
    val.insert(val.end(), set->start_values[i], set->start_values[i] + set->start_nz[i]);
    effort.push_back(std::max(set->effort_levels[i], MIPSTART_LEVEL_AUTO));
  }
  return mipstart_add(env, copy, set->count, static_cast<int64_t>(ind.size()), begin.data(), ind.data(), val.data(),
                      effort.data(), nullptr);
}

// Owns a copy of a problem.
struct OwnedProblem {
  Environment *env;
  Problem *p = nullptr;
  ~OwnedProblem() {
    if (p) lp_free(env, &p);
  }
};

// Runs the branch and cut on copy (a copy of lp whose objective agrees
// with lp's at every point the copy's search can accept) and carries its
// answer to lp: the incumbent, checked on lp, the node count, the bound and
// the status. linearised: copy's objective is linearised by its quadratic
// record (run without presolve and scaling, whose reductions the record's
// column indices do not follow).
int branch_and_cut_copy(Environment *env, Problem *lp, Problem *copy, bool linearised) {
  int st = 0;
  if (kParamAdvind.get(env) != 0 && !mipstart_set_of(copy) && (st = copy_starts(env, lp, copy))) return st;
  {
    ParamRunScope params(env);
    params.set(kParamOptimalitytarget, 0);
    if (linearised) {
      params.set(kParamPreind, 0);
      params.set(kParamScaind, -1);
    }
    if ((st = entry_mip_optimize_hook(env, copy, nullptr))) return st;
  }
  const MipQuadRecord *record = linearised ? mipquad_record(copy) : nullptr;
  if (record && (record->kkt_empty_nodes > 0 || record->kkt_fixed_columns > 0) && kParamMipdisplay.get(env) > 0)
    msg_printf(env->chan_results, "KKT tightening: %lld nodes proven empty; %lld columns fixed.\n",
               static_cast<long long>(record->kkt_empty_nodes), static_cast<long long>(record->kkt_fixed_columns));
  MipSolveRecord *solve = lp->mip->solve;
  MiqpEnd end;
  if (mipdata_has_incumbent(copy) && mipdata_incumbent_has_values(copy)) {
    std::vector<double> x(size_t(copy->data->ncols) + 1);
    if ((st = soln_get_x(env, copy, x.data(), 0, copy->data->ncols - 1))) return st;
    if ((st = miqp_offer(env, lp, x.data(), &end))) return st;
  }
  int counted = 0;
  const int64_t nodes = mipdata_get_nodecnt(env, copy, &counted);
  if (!counted) __atomic_store_n(&solve->counters.nodes_done, nodes, __ATOMIC_RELAXED);
  const double sense = lp->data->objsense < 0 ? -1.0 : 1.0;
  solve->record_bound = std::max(solve->record_bound, sense * mipdata_best_objval_of(copy));
  lp->solstat = copy->solstat;
  // A point the copy kept that the check on lp refused (it never should:
  // the rows and bounds are the same) leaves no answer behind the status.
  if (mipdata_has_incumbent(copy) && !incumbent_exists(solve->incumbent)) lp->solstat = ZRV_MIP_ERROR_NO_SOLUTION;
  return 0;
}

// The branch and cut over node QPs on a copy of lp whose binary columns'
// part is made convex (convexify_binary), when that makes the whole
// objective convex. Both objectives agree at every point whose binary
// columns are 0 or 1, so the copy's incumbent, checked on lp, is lp's
// optimum and the copy's bound is lp's. *taken tells whether the copy was
// convex and searched; when it was not, nothing of lp changed.
int branch_and_cut_convexified(Environment *env, Problem *lp, const MiqpQ &q, bool *taken) {
  *taken = false;
  if (!entry_mip_optimize_hook) return 0;
  int st = 0;
  OwnedProblem copy{env};
  copy.p = lp_clone_full(env, lp, &st);
  if (!copy.p) return st ? st : ZRVERR_NO_MEMORY;
  if (st || (st = convexify_binary(env, copy.p, lp, q))) return st;
  bool convex = false;
  if ((st = miqp_objective_convex(env, copy.p, &convex)) || !convex) return st;
  *taken = true;
  return branch_and_cut_copy(env, lp, copy.p, false);
}

// Whether lp has integer columns.
bool has_integer_columns(const Problem *lp) {
  const LpData *d = lp->data;
  for (int32_t j = 0; d->ctype && j < d->ncols; ++j)
    if (d->ctype[j] == 'B' || d->ctype[j] == 'I') return true;
  return false;
}

// Whether a continuous model with a nonconvex objective goes to the branch
// and cut over linearised products (ZRV_PARAM_QTOLININD 1) or to the
// searches of its own (0). Automatic: a model with rows is linearised (the
// branch and cut keeps its root cuts for every node and offers the points
// of its node LPs; on the box QPs with a row it closed what the search over
// products did and more); a box QP goes to the search over its first-order
// conditions, which closes every spar instance of up to 40 columns sooner
// than the branch and cut does since it branches columns of concave or
// linear directions by their bounds.
bool linearise_products(Environment *env, const Problem *lp) {
  const int choice = kParamQtolinind.get(env);
  if (choice >= 0) return choice == 1;
  return lp->data->nrows > 0;
}

// The branch and cut on a copy of lp whose nonconvex terms are linearised:
// an auxiliary column per product and per square against the sense (the
// quadratic record), McCormick cuts at the root, the split of the column of
// violated products where the node LP point breaks one, and the node LPs'
// points accepted only where their products hold. The copy keeps lp's full
// Q with objective 0 on the auxiliary columns, so every point the copy's
// search takes is checked with lp's true objective.
int branch_and_cut_linearised(Environment *env, Problem *lp) {
  if (!entry_mip_optimize_hook) return ZRVERR_UNSUPPORTED;
  int st = 0;
  OwnedProblem copy{env};
  copy.p = lp_clone_full(env, lp, &st);
  if (!copy.p) return st ? st : ZRVERR_NO_MEMORY;
  if (st || (st = mipquad_linearize(env, copy.p))) return st;
  if (!lp_qp_extra_record(copy.p)) return ZRVERR_UNSUPPORTED;
  return branch_and_cut_copy(env, lp, copy.p, true);
}

}  // namespace

int miqp_objective_convex(Environment *env, Problem *lp, bool *convex) {
  *convex = false;
  if (int st = lp_flush_pending(env, lp)) return st;
  TickCounter *ticks = lp_ticks(env);
  qp_factor_free(&lp->qp->qfactor, ticks);
  const int st = qp_factor_q(env, lp->qp, lp->data->objsense);
  if (st == ZRVERR_NONCONVEX) return 0;
  if (st) return st;
  *convex = qp_convex_necessary_test(lp, 1, ticks) != 0;
  return 0;
}

bool miqp_search_takes(const Problem *lp) {
  if (!lp_is_valid(lp) || qp_entry_count(lp) <= 0 || lp_is_qcp(lp)) return false;
  return miqp_search_reads_rest(lp);
}

bool miqp_search_reads_rest(const Problem *lp) {
  const LpData *d = lp->data;
  if (d->sos && d->sos->count > 0) return false;
  if (lp_has_general_constraints(lp) || lazy_count(lp) > 0 || usercut_count(lp) > 0) return false;
  if (d->ctype)
    for (int32_t j = 0; j < d->ncols; ++j)
      if (d->ctype[j] != 'C' && d->ctype[j] != 'B' && d->ctype[j] != 'I') return false;
  return true;
}

namespace {

int run_search(Environment *env, Problem *lp, const Stopwatch *total) {
  MipSolveRecord *solve = lp->mip ? lp->mip->solve : nullptr;
  if (!solve || !solve->incumbent) return ZRVERR_NO_PROBLEM;
  IncumbentState *inc = solve->incumbent;
  Search s;
  s.env = env;
  s.lp = lp;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  for (int32_t j = 0; j < n; ++j)
    if (d->ctype && (d->ctype[j] == 'B' || d->ctype[j] == 'I')) s.ints.push_back(j);

  // The node QPs run quietly on one working copy of the model, by the dual
  // QP simplex without presolve, so that every node starts from the basis
  // of the one before.
  // The search's limits are read before the node solves are freed of the
  // time limits: the search tests them between nodes, so that no node
  // solve ends at a limit of the whole run.
  const MiqpLimits limits = miqp_read_limits(env);
  // For the global target, an objective whose binary columns' part can be
  // made convex without changing its value at any binary point, and which
  // is then convex, goes to the branch and cut in that form.
  if (kParamOptimalitytarget.get(env) == 3) {
    MiqpQ q;
    if (int st = miqp_read_q(env, lp, &q)) return st;
    bool taken = false;
    if (binary_quadratic_column(lp, q))
      if (int st = branch_and_cut_convexified(env, lp, q, &taken); st || taken) return st;
  }
  ParamRunScope params(env);
  params.set(kParamPreind, 0);
  params.set(kParamQpmethod, 2);
  params.set(kParamSimdisplay, 0);
  params.set(kParamTilim, 1e75);
  params.set(kParamDettilim, 1e75);
  int status = 0;
  s.node_lp = lp_clone(env, lp, &status);
  if (!s.node_lp) return status ? status : ZRVERR_NO_MEMORY;
  if ((status = qp_change_problem_type(env, s.node_lp, PROBTYPE_QP))) return status;
  // For the global target, the binary columns' part of the objective is
  // searched in a convex form, equal to it at every binary point; a box QP
  // without binary columns goes to the search over its first-order
  // conditions; any other objective that stays nonconvex is refused.
  const bool global = kParamOptimalitytarget.get(env) == 3;
  params.set(kParamOptimalitytarget, 0);
  if (global) {
    MiqpQ q;
    if ((status = miqp_read_q(env, lp, &q))) return status;
    if (binary_quadratic_column(lp, q)) {
      if ((status = convexify_binary(env, s.node_lp, lp, q))) return status;
      // Continuous columns in terms the binary columns cannot make convex:
      // the search over linearised products.
      bool convex = false;
      if ((status = miqp_objective_convex(env, s.node_lp, &convex))) return status;
      if (!convex && miqp_spatial_takes(env, lp)) {
        lp_free(env, &s.node_lp);
        params.end();
        if (has_integer_columns(lp)) return branch_and_cut_linearised(env, lp);
        return miqp_spatial_search(env, lp, total);
      }
    } else if (const bool box = miqp_kkt_search_takes(lp); box || miqp_spatial_takes(env, lp)) {
      // Continuous columns in nonconvex terms: with integer columns, or
      // where linearise_products chooses it, the branch and cut over
      // linearised products; otherwise a box QP goes to the search over its
      // first-order conditions and one with rows to the search over
      // linearised products, McCormick rows and branching on the columns of
      // violated products.
      const bool nonconvex = !box || miqp_spatial_takes(env, lp);
      lp_free(env, &s.node_lp);
      params.end();
      if (nonconvex && (has_integer_columns(lp) || linearise_products(env, lp)))
        return branch_and_cut_linearised(env, lp);
      if (box) return miqp_kkt_search(env, lp, q, total);
      return miqp_spatial_search(env, lp, total);
    }
  }

  const double eps = kParamEpint.get(env);
  auto root = std::make_unique<OpenNode>(OpenNode{-kNoValue, s.seq++, {}, {}});
  for (int32_t j : s.ints) {
    // Integer bounds are rounded inward: the relaxation of [0.5, 2.5] is [1, 2].
    root->lb.push_back(d->lb[j] > -1e20 ? std::ceil(d->lb[j] - eps) : d->lb[j]);
    root->ub.push_back(d->ub[j] < 1e20 ? std::floor(d->ub[j] + eps) : d->ub[j]);
  }
  // A MIP start that gives every integer column an integral value is tried
  // as the QP with those columns fixed; its optimum, checked on the model,
  // may become the first incumbent.
  std::vector<double> x(size_t(n) + 1);
  MiqpEnd end;
  if (const MipStartSet *starts = kParamAdvind.get(env) != 0 ? mipstart_set_of(lp) : nullptr) {
    std::vector<int32_t> where(size_t(n) + 1, -1);
    for (size_t t = 0; t < s.ints.size(); ++t) where[s.ints[t]] = static_cast<int32_t>(t);
    for (int32_t i = 0; i < starts->count && !status; ++i) {
      OpenNode fixed{-kNoValue, 0, root->lb, root->ub};
      size_t given = 0;
      bool integral = true;
      for (int32_t k = 0; k < starts->start_nz[i]; ++k) {
        const int32_t j = starts->start_indices[i][k];
        if (j < 0 || j >= n || where[j] < 0) continue;
        const double v = starts->start_values[i][k];
        integral = integral && std::fabs(v - std::round(v)) <= eps;
        fixed.lb[where[j]] = fixed.ub[where[j]] = std::round(v);
        ++given;
      }
      if (!integral || given < s.ints.size()) continue;
      NodeResult result = NodeResult::Failed;
      double value = kNoValue;
      if ((status = solve_node(&s, &fixed, &result, &value, x))) break;
      if (result == NodeResult::Solved)
        status = miqp_offer(env, lp, x.data(), &end);
    }
    if (status) return global && std::abs(status) == ZRVERR_NONCONVEX ? ZRVERR_UNSUPPORTED : status;
  }
  s.open.push(std::move(root));

  while (!s.open.empty()) {
    if (miqp_ends_before_node(env, limits, total, incumbent_get_objective(inc), s.open.best_bound(), &end)) break;
    std::unique_ptr<OpenNode> node = s.open.pop();
    NodeResult result = NodeResult::Failed;
    double value = kNoValue;
    status = solve_node(&s, node.get(), &result, &value, x);
    __atomic_store_n(&solve->counters.nodes_done, ++end.nodes, __ATOMIC_RELAXED);
    if (status) {
      if (global && std::abs(status) == ZRVERR_NONCONVEX) status = ZRVERR_UNSUPPORTED;
      break;
    }
    if (result == NodeResult::Unbounded) {
      end.unbounded = true;
      break;
    }
    if (result == NodeResult::Failed) {
      end.failed = true;
      break;
    }
    if (result == NodeResult::Stopped || result == NodeResult::StoppedDettime) {
      (result == NodeResult::Stopped ? end.stopped_time : end.stopped_dettime) = true;
      // The node stays open: its bound is the search's too.
      end.open_bound = std::min(end.open_bound, node->bound);
      break;
    }
    if (result == NodeResult::Infeasible || value >= incumbent_get_objective(inc)) continue;
    const int32_t t = miqp_most_fractional(s.ints, x, eps);
    if (t < 0) {
      // Integral: the point is offered as the QP gave it; the check on the
      // model decides.
      status = miqp_offer(env, lp, x.data(), &end);
      if (status) break;
      continue;
    }
    const int32_t j = s.ints[t];
    const double v = x[j];
    auto down = std::make_unique<OpenNode>(OpenNode{value, s.seq++, node->lb, node->ub});
    auto up = std::make_unique<OpenNode>(OpenNode{value, s.seq++, node->lb, node->ub});
    down->ub[t] = std::floor(v);
    up->lb[t] = std::ceil(v);
    // The child on the side the value leans to is taken first.
    if (v - std::floor(v) >= 0.5) std::swap(down->seq, up->seq);
    s.open.push(std::move(down));
    s.open.push(std::move(up));
  }
  if (status) return status;
  if (!s.open.empty()) end.open_bound = std::min(end.open_bound, s.open.best_bound());
  miqp_settle(env, lp, end);
  return 0;
}

}  // namespace

MiqpLimits miqp_read_limits(Environment *env) {
  return MiqpLimits{kParamNodelim.get(env), kParamIntsollim.get(env), kParamTilim.get(env), kParamEpagap.get(env),
                    kParamEpgap.get(env), kParamDettilim.get(env)};
}

double miqp_closing_gap(const MiqpLimits &limits, double inc) {
  return std::max(limits.abs_gap, limits.rel_gap * std::fabs(inc));
}

bool miqp_ends_before_node(Environment *env, const MiqpLimits &limits, const Stopwatch *total, double inc,
                           double next_bound, MiqpEnd *end) {
  // Every open node lies within the gap of the incumbent: the search is done.
  if (inc < kNoValue && next_bound >= inc - miqp_closing_gap(limits, inc)) return true;
  if (end->solutions >= limits.solutions) return end->stopped_solutions = true;
  if (end->nodes >= limits.nodes) return end->stopped_nodes = true;
  return miqp_time_is_up(env, limits, total, end);
}

bool miqp_time_is_up(Environment *env, const MiqpLimits &limits, const Stopwatch *total, MiqpEnd *end) {
  if (!total) return false;
  if (timer_elapsed_seconds(env, total) >= limits.seconds) return end->stopped_time = true;
  if (timer_elapsed_ticks(env, total) >= limits.dettime) return end->stopped_dettime = true;
  return false;
}

int miqp_set_bounds(Environment *env, Problem *lp, int32_t count, const double *lb, const double *ub) {
  std::vector<int32_t> idx(2 * size_t(count));
  std::vector<char> kind(2 * size_t(count));
  std::vector<double> bd(2 * size_t(count));
  for (int32_t j = 0; j < count; ++j) {
    idx[2 * j] = idx[2 * j + 1] = j;
    kind[2 * j] = 'L', kind[2 * j + 1] = 'U';
    bd[2 * j] = lb[j], bd[2 * j + 1] = ub[j];
  }
  return chg_bds(env, lp, 2 * int64_t(count), idx.data(), kind.data(), bd.data());
}

int miqp_solve_relaxation(Environment *env, Problem *lp, bool qp, MiqpLpResult *result, int64_t *iterations) {
  const auto optimize = [env, lp, qp, iterations] {
    const int st = qp ? entry_qp_optimize(env, lp, nullptr) : entry_lp_optimize(env, lp, nullptr);
    if (iterations) *iterations += std::max<int64_t>(0, query_get_itcnt(env, lp));
    return st;
  };
  const auto stopped = [](int stat) { return stat == ZRV_STAT_TIME_LIMIT || stat == ZRV_STAT_DETTIME_LIMIT; };
  int st = optimize();
  if (!st && lp->solstat != ZRV_STAT_OPTIMAL && lp->solstat != ZRV_STAT_INFEASIBLE && !stopped(lp->solstat)) {
    // Once more from a fresh start.
    ParamRunScope again(env);
    again.set(kParamAdvind, 0);
    st = optimize();
  }
  if (st) return st;
  const int stat = lp->solstat;
  *result = stat == ZRV_STAT_INFEASIBLE ? MiqpLpResult::Infeasible
            : stat == ZRV_STAT_TIME_LIMIT ? MiqpLpResult::Stopped
            : stopped(stat)            ? MiqpLpResult::StoppedDettime
            : stat != ZRV_STAT_OPTIMAL ? MiqpLpResult::Failed
                                       : MiqpLpResult::Solved;
  return 0;
}

bool miqp_relaxation_ends_search(MiqpLpResult result, MiqpEnd *end) {
  if (result == MiqpLpResult::Stopped) end->stopped_time = true;
  if (result == MiqpLpResult::StoppedDettime) end->stopped_dettime = true;
  if (result == MiqpLpResult::Failed) end->failed = true;
  return result == MiqpLpResult::Stopped || result == MiqpLpResult::StoppedDettime ||
         result == MiqpLpResult::Failed;
}

int miqp_offer(Environment *env, Problem *lp, const double *x, MiqpEnd *end) {
  int32_t accepted = 0;
  const int st = mip_offer_checked_point(env, lp, nullptr, x, lp->mip->solve->incumbent, 0, 0, nullptr, nullptr,
                                         &accepted);
  if (accepted) ++end->solutions;
  return st;
}

void miqp_settle(Environment *env, Problem *lp, const MiqpEnd &end) {
  MipSolveRecord *solve = lp->mip->solve;
  IncumbentState *inc = solve->incumbent;
  const double best = incumbent_get_objective(inc);
  const bool have = incumbent_exists(inc) != 0;
  // The bound of the search: the best open node, or the incumbent once none
  // is left below it.
  solve->record_bound = std::max(solve->record_bound, std::min(end.open_bound, best));
  if (end.unbounded) {
    lp->solstat = have ? ZRV_MIP_UNBOUNDED : ZRV_MIP_INF_OR_UNBD;
  } else if (end.failed) {
    lp->solstat = have ? ZRV_MIP_ERROR : ZRV_MIP_ERROR_NO_SOLUTION;
  } else if (end.stopped_solutions) {
    lp->solstat = ZRV_MIP_SOLUTION_LIMIT;
  } else if (end.stopped_nodes) {
    lp->solstat = have ? ZRV_MIP_NODE_LIMIT : ZRV_MIP_NODE_LIMIT_NO_SOLUTION;
  } else if (end.stopped_time) {
    lp->solstat = have ? ZRV_MIP_TIME_LIMIT : ZRV_MIP_TIME_LIMIT_NO_SOLUTION;
  } else if (end.stopped_dettime) {
    lp->solstat = have ? ZRV_MIP_DETTIME_LIMIT : ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION;
  } else if (!have) {
    lp->solstat = ZRV_MIP_INFEASIBLE;
  } else {
    lp->solstat = end.open_bound < kNoValue && best - end.open_bound > 1e-9 * std::max(1.0, std::fabs(best))
                      ? ZRV_MIP_OPTIMAL_TOLERANCE
                      : ZRV_MIP_OPTIMAL;
  }
  if (kParamMipdisplay.get(env) > 0)
    msg_printf(env->chan_results, "MIQP search: %lld nodes.\n", static_cast<long long>(end.nodes));
}

int miqp_search(Environment *env, Problem *lp, const Stopwatch *total) {
  try {
    return run_search(env, lp, total);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}
