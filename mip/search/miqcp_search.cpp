// Branch and bound for models with convex quadratic constraints: linear
// nodes with tangent cuts of the cones (outer approximation) or cone nodes
// solved by the barrier.
#include "mip/search/miqcp_search.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <queue>
#include <string>
#include <unordered_set>
#include <vector>

#include "lp/optimizer_entries.h"
#include "mip/cuts/sep_cone.h"
#include "mip/search/miqp_open_nodes.h"
#include "mip/search/cone_node_screen.h"
#include "mip/data/mip_data.h"
#include "mip/ext/cone_data.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/solution_check.h"
#include "mip/presolve/cone_disagg.h"
#include "mip/prop/propquad.h"
#include "mip/run/solve_record.h"
#include "mip/search/cone_branch_and_cut.h"
#include "mip/search/cone_incumbent.h"
#include "mip/search/mip_driver.h"
#include "mip/search/miqp_search.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/qcdata.h"
#include "model/qpdata.h"
#include "qp/qcp/qcp_cone_problem.h"
#include "qp/qcp/qcp_set.h"
#include "qp/qcstore.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/core.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/ticks.h"
#include "solution/soln.h"

namespace {

constexpr double kNoValue = 1e75;
constexpr int32_t kNodeRounds = 20;       // cut rounds of a node LP
constexpr int32_t kRootRounds = 7;        // cut passes before the root's barrier step
constexpr int32_t kRepeatsBeforeSplit = 3;
constexpr double kPlungeShare = 0.1;          // share of the gap within which the search plunges
constexpr int32_t kDisaggregationMembers = 4;  // distinct members of a cone that is disaggregated

// The outer-approximation dive: cut rounds of each of its LPs, and the
// nodes between two dives when ZRV_PARAM_HEURFREQ is automatic.
constexpr int32_t kDiveRounds = 3;
constexpr int64_t kDiveEvery = 200;
// The purge of tangent rows from the node LP: every kPurgeEvery nodes,
// once it holds more than kPurgeRowsPerCone of them per cone, the rows
// slack (by more than kIdleSlack) at the last kPurgeIdle optimal solves go.
constexpr int64_t kPurgeEvery = 100;
constexpr int32_t kPurgeRowsPerCone = 50;
constexpr int32_t kPurgeIdle = 200;
constexpr double kIdleSlack = 1e-6;

struct OpenNode {
  double bound;
  int64_t seq;
  std::vector<double> lb, ub;  // per integer column, in the order of the search's list
  int32_t repeats = 0;         // times the node came back after a repair
  // The branching that made the node: the integer column's place in the
  // list (-1 at the root), the way (0 down, 1 up), the distance it moved
  // the column's value, and the parent's value.
  int32_t branch = -1;
  int32_t way = 0;
  double moved = 0.0;
  double parent_value = 0.0;
};

// Pseudocosts: per integer column and way, the mean gain of the node value
// per unit the branching moved the column.
struct Pseudocosts {
  std::vector<double> sum[2];
  std::vector<int32_t> count[2];
  void init(size_t n) {
    for (int w : {0, 1}) sum[w].assign(n, 0.0), count[w].assign(n, 0);
  }
  void record(const OpenNode &node, double value) {
    if (node.branch < 0 || !(node.moved > 0) || !(value < 1e70) || !(node.parent_value > -1e70)) return;
    sum[node.way][node.branch] += std::max(0.0, value - node.parent_value) / node.moved;
    ++count[node.way][node.branch];
  }
  // The mean of way w at t, or the mean over the columns that have one (1
  // when none has).
  double mean(int w, size_t t) const {
    if (count[w][t] > 0) return sum[w][t] / count[w][t];
    double total = 0.0;
    int64_t n = 0;
    for (size_t k = 0; k < sum[w].size(); ++k)
      if (count[w][k] > 0) total += sum[w][k] / count[w][k], ++n;
    return n > 0 ? total / double(n) : 1.0;
  }
};

// The fractional integer column to branch on: the largest product of the
// expected gains of its two children, the most fractional among equals; -1
// when x is integral.
int32_t pseudocost_choice(const Pseudocosts &pc, const std::vector<int32_t> &ints, const std::vector<double> &x,
                          double eps) {
  int32_t best = -1;
  double best_score = -1.0, best_frac = 0.0;
  for (size_t t = 0; t < ints.size(); ++t) {
    const double v = x[size_t(ints[t])];
    const double f = v - std::floor(v);
    const double dist = std::min(f, 1 - f);
    if (!(dist > eps)) continue;
    const double score = std::max(pc.mean(0, t) * f, 1e-6) * std::max(pc.mean(1, t) * (1 - f), 1e-6);
    if (score > best_score * (1 + 1e-9) || (score >= best_score * (1 - 1e-9) && dist > best_frac)) {
      best = static_cast<int32_t>(t);
      best_score = score;
      best_frac = dist;
    }
  }
  return best;
}

enum class NodeResult { Solved, Infeasible, Unbounded, Failed };

struct Search {
  Environment *env = nullptr;
  Problem *lp = nullptr;
  Problem *companion = nullptr;  // the model in cone form
  Problem *node_lp = nullptr;    // the companion without its cones, with the cuts
  MipConeData *cones = nullptr;
  ConeDisaggregation *dis = nullptr;  // the node LP's disaggregated cones, or none
  int member_cuts = 0;               // whether the rotated cones of dis are cut
  int32_t n = 0;                 // columns of the model (the companion's first ones)
  std::vector<int32_t> ints;
  std::vector<double> full_lb, full_ub;  // the model's bounds, a node's on its integer columns
  std::unordered_set<std::string> cut_keys;
  // The tangent rows added after the disaggregation (rows purge_from on,
  // -1 before): each row's key, and the optimal LP solves in a row at
  // which it was slack.
  int32_t purge_from = -1;
  std::vector<std::string> cut_row_key;
  std::vector<int32_t> cut_row_idle;
  int64_t purged = 0;
  int64_t cone_cuts = 0;
  int64_t repairs = 0;
  int64_t dive_solutions = 0;  // incumbents the dives found
  int64_t tree_integral = 0;   // nodes whose relaxation's point was integral
  MiqpOpenNodes<OpenNode> open;
  int64_t seq = 0;
  Pseudocosts pseudocosts;
  // The companion's objective for the cutoff at the nodes, and its offset
  // in minimisation form.
  QuadPropObjective objective;
  std::vector<int32_t> obj_cols, obj_quad_cols;
  std::vector<double> obj_coef;
  double obj_offset = 0.0;
  ~Search() {
    cone_disagg_free(&dis);
    mip_cone_data_free(&cones);
    if (node_lp) lp_free(env, &node_lp);
    if (companion) lp_free(env, &companion);
  }
};

// The cut sink: rows of the node LP, each distinct row once.
int add_cut(void *context, int32_t count, const int32_t *ind, const double *val, double rhs, int *duplicate) {
  auto *s = static_cast<Search *>(context);
  std::string key(reinterpret_cast<const char *>(ind), sizeof(int32_t) * size_t(count));
  key.append(reinterpret_cast<const char *>(val), sizeof(double) * size_t(count));
  key.append(reinterpret_cast<const char *>(&rhs), sizeof(double));
  *duplicate = !s->cut_keys.insert(key).second;
  if (*duplicate) return 0;
  const int64_t beg = 0;
  const char sense = 'L';
  if (int st = chg_add_rows(s->env, s->node_lp, 0, 1, count, &rhs, &sense, &beg, ind, val, nullptr, nullptr))
    return st;
  ++s->cone_cuts;
  if (s->purge_from >= 0) s->cut_row_key.push_back(std::move(key)), s->cut_row_idle.push_back(0);
  return 0;
}

// After an optimal solve of the node LP: a tangent row with slack counts
// one more idle solve, a binding one starts again at 0.
int count_idle_rows(Search *s) {
  const int32_t rows = static_cast<int32_t>(s->cut_row_key.size());
  if (rows == 0) return 0;
  std::vector<double> slack(size_t(rows), 0.0);
  if (int st = soln_get_slack(s->env, s->node_lp, slack.data(), s->purge_from, s->purge_from + rows - 1)) return st;
  for (int32_t k = 0; k < rows; ++k) s->cut_row_idle[k] = slack[k] > kIdleSlack ? s->cut_row_idle[k] + 1 : 0;
  return 0;
}

// Removes the tangent rows idle for kPurgeIdle solves once there are more
// than kPurgeRowsPerCone per cone. The outer approximation stays a
// relaxation without them (every candidate is checked on the cones), and
// a purged row that is needed again is cut again: its key goes too.
int purge_idle_rows(Search *s) {
  const int32_t rows = static_cast<int32_t>(s->cut_row_key.size());
  if (rows <= kPurgeRowsPerCone * std::max<int32_t>(1, s->cones->cone_count)) return 0;
  // Rows cut since the last solve may still be pending: the deletion
  // flushes them and reads delstat for every row, so it is sized after.
  if (int st = lp_flush_pending(s->env, s->node_lp)) return st;
  if (s->purge_from + rows != s->node_lp->data->nrows) return 0;
  std::vector<int32_t> delstat(size_t(s->node_lp->data->nrows), 0);
  int32_t gone = 0;
  for (int32_t k = 0; k < rows; ++k)
    if (s->cut_row_idle[k] >= kPurgeIdle) delstat[size_t(s->purge_from + k)] = 1, ++gone;
  if (gone == 0) return 0;
  // The deletion turns delstat into the rows' new places, -1 for the gone.
  if (int st = chg_del_setrows(s->env, s->node_lp, delstat.data())) return st;
  int32_t kept = 0;
  for (int32_t k = 0; k < rows; ++k) {
    if (delstat[size_t(s->purge_from + k)] < 0) {
      s->cut_keys.erase(s->cut_row_key[k]);
      continue;
    }
    s->cut_row_key[kept] = std::move(s->cut_row_key[k]);
    s->cut_row_idle[kept++] = s->cut_row_idle[k];
  }
  s->cut_row_key.resize(size_t(kept));
  s->cut_row_idle.resize(size_t(kept));
  s->purged += gone;
  return 0;
}

// Tangent cuts of the cones at x (count values: the node LP's columns, or
// only the companion's), and of the rotated cones of the disaggregation
// once member cuts are on.
int separate(Search *s, const double *x, int32_t count, int mode, double *violation, int32_t *cuts) {
  const ConeCutSink sink{s, add_cut};
  int64_t nz = 0;
  int32_t stalled = 0;
  if (int st = cone_tangent_cuts(s->cones, x, mode, kConeMaxDynamism, violation, &sink, cuts, &nz, &stalled)) return st;
  if (!s->dis || !s->member_cuts) return 0;
  int32_t more = 0;
  const int st = cone_member_cuts(s->cones, s->dis, x, count, mode, kConeMaxDynamism, &sink, &more);
  *cuts += more;
  return st;
}


// The objective read by the cutoff: the companion's linear objective and,
// when it keeps a quadratic part, its diagonal (a part that is not
// diagonal leaves the linear objective alone, which a convex part allows).
void build_objective(Search *s) {
  const LpData *d = s->companion->data;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  for (int32_t j = 0; j < d->ncols; ++j)
    if (d->obj[j] != 0.0) s->obj_cols.push_back(j), s->obj_coef.push_back(sense * d->obj[j]);
  QuadPropObjective &o = s->objective;
  o.sense = sense;
  o.dense = d->obj;
  o.entries = static_cast<int32_t>(s->obj_cols.size());
  o.cols = s->obj_cols.data();
  o.coef = s->obj_coef.data();
  s->obj_offset = sense * d->objoffset;
  if (!lp_has_qobj(s->companion)) return;
  const QMatrix *q = s->companion->qp->qmat;
  o.separable = q->separable != 0;
  if (!o.separable) return;
  for (int32_t j = 0; j < d->ncols; ++j)
    if (q->diag[j] != 0.0) s->obj_quad_cols.push_back(j);
  o.quad_count = static_cast<int32_t>(s->obj_quad_cols.size());
  o.quad_cols = s->obj_quad_cols.data();
  o.diag = q->diag;
}

void load_node_bounds(Search *s, const OpenNode *node) {
  for (size_t t = 0; t < s->ints.size(); ++t) {
    s->full_lb[s->ints[t]] = node->lb[t];
    s->full_ub[s->ints[t]] = node->ub[t];
  }
}

int apply_bounds(Search *s, Problem *target, const OpenNode *node) {
  const int32_t k = static_cast<int32_t>(s->ints.size());
  if (k == 0) return 0;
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
  return chg_bds(s->env, target, 2 * k, idx.data(), kind.data(), val.data());
}

// The cone relaxation of node, solved by the barrier: its point in x (the
// companion's columns) and its value in the minimisation form. *exact
// (may be null): whether the barrier ended optimal. A barrier that stops
// short of its optimality test still gives a point (Solved), but its value
// is no bound of the node: the caller takes the node's bound elsewhere
// (inexact_node_value).
int solve_lp(Search *s, NodeResult *result, double *value, std::vector<double> &x);

// The barrier on the model itself (not its cone form), without its
// integrality, over the node's bounds (s->full_lb/ub): *result Infeasible
// when it proves the node infeasible, else left as it is.
int model_relaxation_status(Search *s, NodeResult *result) {
  int st = 0;
  Problem *relaxed = lp_clone_full(s->env, s->lp, &st);
  if (!relaxed) return st ? st : ZRVERR_NO_MEMORY;
  mipdata_drop_mip_parts(s->env, relaxed);
  lp_update_type(relaxed);
  std::vector<int32_t> idx;
  std::vector<char> kind;
  std::vector<double> val;
  for (int32_t j = 0; j < s->n; ++j) {
    idx.push_back(j), kind.push_back('L'), val.push_back(s->full_lb[j]);
    idx.push_back(j), kind.push_back('U'), val.push_back(s->full_ub[j]);
  }
  st = chg_bds(s->env, relaxed, int64_t(idx.size()), idx.data(), kind.data(), val.data());
  ConeResolve r;
  std::vector<double> point;
  if (!st) st = cone_qcp_resolve(s->env, relaxed, kNoValue, point, &r);
  lp_free(s->env, &relaxed);
  if (!st && r.status == ZRV_STAT_INFEASIBLE) *result = NodeResult::Infeasible;
  return st;
}

int solve_cone_node(Search *s, const OpenNode *node, NodeResult *result, double *value, std::vector<double> &x,
                    bool *exact = nullptr) {
  if (exact) *exact = false;
  if (int st = apply_bounds(s, s->companion, node)) return st;
  ConeResolve r;
  std::vector<double> point;
  if (int st = cone_qcp_resolve(s->env, s->companion, kNoValue, point, &r)) return st;
  // A run that stopped short of optimality is made once more with the
  // primal reductions of the barrier's presolve only: on cone forms whose
  // members are free columns tied to rows, the dual reductions leave a
  // problem whose iterates stall, where the primal ones alone let the
  // barrier reach the optimum. Its answer stands unless it stalls as well.
  // A node whose model columns are all bounded cannot be unbounded: such a
  // verdict of the barrier (an exactly infeasible node read as unbounded)
  // is not taken from the retry, and decides nothing below.
  bool bounded = true;
  for (int32_t j = 0; j < s->n && bounded; ++j) bounded = s->full_lb[j] > -1e20 && s->full_ub[j] < 1e20;
  auto unbounded = [](int stat) { return stat == ZRV_STAT_UNBOUNDED || stat == ZRV_STAT_INF_OR_UNBD; };
  if (r.status == ZRV_STAT_NON_OPTIMAL && kParamReduce.get(s->env) != 1) {
    ParamRunScope primal(s->env);
    if (int st = primal.set(kParamReduce, 1)) return st;
    ConeResolve again;
    std::vector<double> other;
    if (int st = cone_qcp_resolve(s->env, s->companion, kNoValue, other, &again)) return st;
    if (again.status != ZRV_STAT_NON_OPTIMAL && !(bounded && unbounded(again.status))) {
      r = again;
      point.swap(other);
    }
  }
  if (bounded && r.status == ZRV_STAT_INF_OR_UNBD) {
    // Infeasible or unbounded, and not unbounded.
    *result = NodeResult::Infeasible;
    return 0;
  }
  if (bounded && r.status == ZRV_STAT_UNBOUNDED) {
    // The node's outer approximation (a relaxation of it) proves it
    // infeasible, or the node stays unsettled (the search ends without a
    // verdict of its own rather than with a wrong one).
    if (int st = apply_bounds(s, s->node_lp, node)) return st;
    NodeResult lp_result = NodeResult::Failed;
    double lp_value = kNoValue;
    std::vector<double> lp_x;
    if (int st = solve_lp(s, &lp_result, &lp_value, lp_x)) return st;
    if (lp_result != NodeResult::Infeasible)
      if (int st = model_relaxation_status(s, &lp_result)) return st;
    *result = lp_result == NodeResult::Infeasible ? NodeResult::Infeasible : NodeResult::Failed;
    return 0;
  }
  if (r.status == ZRV_STAT_INFEASIBLE) {
    *result = NodeResult::Infeasible;
    return 0;
  }
  if (r.status == ZRV_STAT_UNBOUNDED || r.status == ZRV_STAT_INF_OR_UNBD) {
    *result = NodeResult::Unbounded;
    return 0;
  }
  if ((!r.accepted && r.status != ZRV_STAT_NON_OPTIMAL) || point.empty()) {
    *result = NodeResult::Failed;
    return 0;
  }
  x = point;
  *value = r.objective;
  *result = NodeResult::Solved;
  if (exact) *exact = r.accepted != 0 && r.status == ZRV_STAT_OPTIMAL;
  return 0;
}

// One solve of the node LP; x and *value as above.
int solve_lp(Search *s, NodeResult *result, double *value, std::vector<double> &x) {
  if (int st = entry_lp_optimize(s->env, s->node_lp, nullptr)) return st;
  int stat = s->node_lp->solstat;
  if (stat != ZRV_STAT_OPTIMAL && stat != ZRV_STAT_INFEASIBLE && stat != ZRV_STAT_UNBOUNDED &&
      stat != ZRV_STAT_INF_OR_UNBD) {
    // Once more from a fresh start by the primal simplex.
    ParamRunScope again(s->env);
    again.set(kParamAdvind, 0);
    again.set(kParamLpmethod, 1);
    if (int st = entry_lp_optimize(s->env, s->node_lp, nullptr)) return st;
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
  if (stat != ZRV_STAT_OPTIMAL) {
    *result = NodeResult::Failed;
    return 0;
  }
  const int32_t cols = s->node_lp->data->ncols;
  x.assign(size_t(cols), 0.0);
  double obj = 0.0;
  if (int st = soln_get_objval(s->env, s->node_lp, &obj)) return st;
  if (int st = soln_get_x(s->env, s->node_lp, x.data(), 0, cols - 1)) return st;
  *value = s->lp->data->objsense < 0 ? -obj : obj;
  *result = NodeResult::Solved;
  return count_idle_rows(s);
}

// The node LP is changed in place from node to node, and runs on it have
// ended with verdicts a copy of the same data refutes (infeasible where the
// copy has an optimum, optimal short of the copy's optimum). A copy of it,
// started from the same basis, solved: *stat its status, and when optimal
// *value its objective in minimisation form and, when x is given, *x its
// point.
int solve_node_lp_copy(Search *s, int *stat, double *value, std::vector<double> *x) {
  *stat = 0;
  Problem *copy = nullptr;
  int st = cone_lp_copy(s->env, s->node_lp, s->node_lp, "conenode", &copy);
  if (!st) st = entry_lp_optimize(s->env, copy, nullptr);
  if (!st && copy->solstat == ZRV_STAT_OPTIMAL) {
    const int32_t cols = copy->data->ncols;
    double obj = 0.0;
    std::vector<double> point(size_t(cols), 0.0);
    st = soln_get_objval(s->env, copy, &obj);
    if (!st && x) st = soln_get_x(s->env, copy, point.data(), 0, cols - 1);
    if (!st) {
      *value = copy->data->objsense < 0 ? -obj : obj;
      if (x) *x = std::move(point);
    }
  }
  if (!st && copy) *stat = copy->solstat;
  if (copy) lp_free(s->env, &copy);
  return st;
}

// The value of a node whose barrier stopped short of optimality: the
// primal value of such a run bounds nothing, so the node takes what its
// outer approximation proves (the node LP is a relaxation of its cone
// relaxation: infeasible, or a value below the cone relaxation's), and never
// less than its parent's value.
int inexact_node_value(Search *s, const OpenNode *node, NodeResult *result, double *value) {
  *value = node->bound;
  if (int st = apply_bounds(s, s->node_lp, node)) return st;
  NodeResult r = NodeResult::Failed;
  double lp_value = -kNoValue;
  std::vector<double> point;
  if (int st = solve_lp(s, &r, &lp_value, point)) return st;
  if (r == NodeResult::Solved) *value = std::max(node->bound, lp_value);
  if (r != NodeResult::Infeasible) return 0;
  // An infeasible verdict of the node LP settles the node only when its
  // copy agrees (seen at a node whose integer factor of a product is fixed
  // at 0, holding the optimum).
  int stat = 0;
  double copy_value = kNoValue;
  const int st = solve_node_lp_copy(s, &stat, &copy_value, nullptr);
  if (!st && stat == ZRV_STAT_INFEASIBLE) *result = NodeResult::Infeasible;
  else if (!st && stat == ZRV_STAT_OPTIMAL) *value = std::max(node->bound, copy_value);
  return st;
}

// Tangent cuts at the cone relaxation's point, so that the next LP starts
// from the cones' tangents at their optimum. *found: whether it solved.
int barrier_cuts(Search *s, const OpenNode *node, int mode, double *qcp_value, bool *found) {
  *found = false;
  NodeResult r = NodeResult::Failed;
  std::vector<double> point;
  if (int st = solve_cone_node(s, node, &r, qcp_value, point)) return st;
  if (r == NodeResult::Unbounded) {
    *qcp_value = -kNoValue;
    return 0;
  }
  if (r != NodeResult::Solved) return 0;
  *found = true;
  int32_t cuts = 0;
  return separate(s, point.data(), static_cast<int32_t>(point.size()), mode, nullptr, &cuts);
}

// The node LP with cut rounds until no cone is cut, the round limit is
// reached or the value reaches the cutoff.
int solve_lp_node(Search *s, const OpenNode *node, int mode, int32_t rounds, double cutoff, NodeResult *result,
                  double *value, std::vector<double> &x) {
  if (int st = apply_bounds(s, s->node_lp, node)) return st;
  std::vector<double> violation(size_t(s->cones->cone_count), kNoValue);
  bool relaxed = false;
  for (int32_t r = 0;; ++r) {
    if (int st = solve_lp(s, result, value, x)) return st;
    if (*result == NodeResult::Unbounded && !relaxed) {
      // The cuts so far leave a direction open: the tangents at the cone
      // relaxation's optimum close it unless the node is unbounded.
      relaxed = true;
      double qv = kNoValue;
      bool found = false;
      if (int st = barrier_cuts(s, node, kConeModeAll, &qv, &found)) return st;
      if (found) continue;
    }
    if (*result != NodeResult::Solved || *value >= cutoff || r >= rounds) return 0;
    int32_t cuts = 0;
    if (int st = separate(s, x.data(), static_cast<int32_t>(x.size()), mode, violation.data(), &cuts)) return st;
    if (cuts == 0) return 0;
  }
}


int64_t screen_cut_limit(const MipConeData *cones) { return cone_screen_cut_limit(cones->cone_count); }

// Cone nodes are screened by their outer approximation first: the node LP
// (the initial cuts and the tangents gathered at earlier cone nodes) bounds
// the cone relaxation from below, so a node whose LP is infeasible or
// reaches the cutoff needs no barrier solve (*pruned). Nor does one whose
// LP point keeps every cone (*held): that point solves the cone relaxation,
// whose value lies between the LP's and the point's; *value and x (the
// companion's columns) are then the node's.
int screen_cone_node(Search *s, const OpenNode *node, double cutoff, bool *pruned, bool *held, double *value,
                     std::vector<double> &x) {
  *pruned = *held = false;
  if (int st = apply_bounds(s, s->node_lp, node)) return st;
  NodeResult r = NodeResult::Failed;
  if (int st = solve_lp(s, &r, value, x)) return st;
  *pruned = r == NodeResult::Infeasible || (r == NodeResult::Solved && *value >= cutoff);
  if (r == NodeResult::Solved && !*pruned) {
    x.resize(size_t(s->companion->data->ncols));
    *held = cone_max_violation(s->cones, x.data()) <= s->cones->violation_tol;
  }
  // A verdict that settles the node (pruned, or held as its cone
  // relaxation's optimum) is the copy's: a run of the node LP has ended
  // optimal at -0.72515 where a point of the node's cone relaxation, inside
  // every row, had -0.72747, and pruned the node of the optimum.
  if (*pruned || *held) {
    int stat = 0;
    *pruned = *held = false;
    if (int st = solve_node_lp_copy(s, &stat, value, &x)) return st;
    if (stat == ZRV_STAT_INFEASIBLE) {
      *pruned = true;
    } else if (stat == ZRV_STAT_OPTIMAL) {
      *pruned = *value >= cutoff;
      x.resize(size_t(s->companion->data->ncols));
      if (!*pruned) *held = cone_max_violation(s->cones, x.data()) <= s->cones->violation_tol;
    }
  }
  return 0;
}

// Propagates the cones, and the objective against the cutoff (when below
// 1e75), over the node's box (the companion's
// bounds, the node's on the integer columns): false when the box is
// infeasible. The integer columns keep what is implied in the node.
bool propagate_node(Search *s, OpenNode *node, double cutoff) {
  const QuadPropRecord rec = quad_prop_record_of_cones(s->cones);
  const bool cut = cutoff < kNoValue;
  if ((rec.count == 0 && !cut) || s->ints.empty()) return true;
  const LpData *d = s->companion->data;
  std::vector<double> lb(d->lb, d->lb + d->ncols), ub(d->ub, d->ub + d->ncols), step(size_t(d->ncols), 0.0);
  for (size_t t = 0; t < s->ints.size(); ++t) {
    const int32_t j = s->ints[t];
    lb[j] = node->lb[t], ub[j] = node->ub[t], step[j] = 1.0;
  }
  QuadPropBox box;
  box.lb = lb.data();
  box.ub = ub.data();
  box.step = step.data();
  box.tol = kParamEprhs.get(s->env);
  // A few rounds: a bound found by one cone may tighten another.
  for (int round = 0; round < 3; ++round) {
    const int64_t before = box.tightenings;
    for (int32_t r = 0; r < rec.count; ++r)
      if (prop_quad_constraint(&rec, r, &box, nullptr)) return false;
    if (cut && prop_objective_cutoff(&s->objective, &box, cutoff - s->obj_offset, nullptr)) return false;
    if (box.tightenings == before) break;
  }
  for (size_t t = 0; t < s->ints.size(); ++t) {
    const int32_t j = s->ints[t];
    node->lb[t] = std::max(node->lb[t], lb[j]);
    node->ub[t] = std::min(node->ub[t], ub[j]);
    if (node->lb[t] > node->ub[t]) return false;
  }
  return true;
}

// Reduced-cost fixing after a node solve on solved (the node LP, or the
// companion for a cone node): with the solve's reduced costs d (minimisation
// form), every point of the node's box obeys z >= value + d_j (x_j - lb_j)
// for a column at its lower bound (d_j > 0), and the mirror at the upper
// bound; so a column can move at most (cutoff - value) / |d_j| from its
// bound before the node's subtree reaches the cutoff. The margin of 1e-6
// (relative) covers a barrier's dual objective lying a little below its
// primal value. A cone node reads only the columns in no cone, whose
// reduced costs are bound duals.
void reduced_cost_fixing(Search *s, Problem *solved, bool cone_node, OpenNode *node, double value, double cutoff,
                         const std::vector<double> &x) {
  // Only an optimal solve's duals: a barrier stopped short of its test
  // still bounds the node, but its reduced costs are not yet duals.
  if (!(cutoff < kNoValue) || !(value > -kNoValue) || solved->solstat != ZRV_STAT_OPTIMAL) return;
  const double room = cutoff - value + 1e-6 * std::max(1.0, std::fabs(cutoff));
  if (!(room > 0)) return;
  std::vector<double> dj(size_t(s->n));
  if (s->n == 0 || soln_get_dj(s->env, solved, dj.data(), 0, s->n - 1)) return;
  const double sense = s->lp->data->objsense < 0 ? -1.0 : 1.0;
  const MipConeData *c = s->cones;
  for (size_t t = 0; t < s->ints.size(); ++t) {
    const int32_t j = s->ints[t];
    if (!(node->ub[t] > node->lb[t])) continue;
    if (cone_node && j < c->column_count && c->column_begin[size_t(j) + 1] > c->column_begin[size_t(j)]) continue;
    const double d = sense * dj[size_t(j)];
    if (!std::isfinite(d)) continue;
    const double reach = std::floor(room / std::fabs(d) + 1e-9);
    if (d > 0 && node->lb[t] > -1e20 && x[size_t(j)] - node->lb[t] < 1e-6 && node->lb[t] + reach < node->ub[t])
      node->ub[t] = node->lb[t] + reach;
    else if (d < 0 && node->ub[t] < 1e20 && node->ub[t] - x[size_t(j)] < 1e-6 && node->ub[t] - reach > node->lb[t])
      node->lb[t] = node->ub[t] - reach;
  }
}

// Offers the model's part of x with its integer values rounded; a point
// that breaks a quadratic constraint of the model beyond ZRV_PARAM_EPRHS is
// never offered.
int offer(Search *s, const std::vector<double> &x, MiqpEnd *end, bool *meets = nullptr) {
  if (meets) *meets = false;
  std::vector<double> xo(x.begin(), x.begin() + s->n);
  for (int32_t j : s->ints) xo[j] = std::round(xo[j]);
  // The companion's solve holds the model's quadratic constraints to the
  // barrier's relative accuracy: one with large coefficients may miss its
  // tolerance by a little, and the continuous columns are pulled inside it.
  const double eprhs = kParamEprhs.get(s->env);
  cone_pull_inside(s->lp, s->lp->data->ctype, s->n, s->full_lb.data(), s->full_ub.data(), eprhs, xo.data());
  if (qc_first_broken(s->lp, xo.data(), eprhs) >= 0) return 0;
  if (meets) *meets = true;
  return miqp_offer(s->env, s->lp, xo.data(), end);
}

// An integral point whose integers put a factor of a quadratic term at 0:
// the companion's fixed problem (the cone form, built with that factor
// free) has no interior there, and its barrier's point and value are only
// approximate. The model itself with the integers fixed is solved as well,
// its optimum offered, and the better value becomes the check's (the
// value this assignment attains).
int exact_fixed_point(Search *s, const std::vector<double> &x, ConeCheck *check, MiqpEnd *end) {
  const char *ctype = s->lp->data->ctype;
  if (!cone_fixing_zeroes_a_term(s->lp, ctype, s->n, x.data())) return 0;
  std::vector<double> exact;
  double value = kNoValue;
  bool done = false;
  // The node's bounds on the integer columns are in the model's bounds.
  if (int st = cone_model_fixed_solve(s->env, s->lp, ctype, s->n, x.data(), s->full_lb.data(), s->full_ub.data(),
                                      &exact, &value, &done))
    return st;
  if (!done) return 0;
  // Its value is what the assignment attains only when its point meets the
  // model's constraints (the check offer makes); otherwise the node is
  // settled, or not, as before.
  bool meets = false;
  if (int st = offer(s, exact, end, &meets)) return st;
  if (!meets) return 0;
  if (!check->accepted || value < check->objective) {
    check->accepted = 1;
    check->objective = value;
  }
  return 0;
}

bool all_fixed(const OpenNode &node) {
  for (size_t t = 0; t < node.lb.size(); ++t)
    if (node.ub[t] > node.lb[t]) return false;
  return true;
}

void push_open(Search *s, std::unique_ptr<OpenNode> node) { s->open.push(std::move(node)); }

// Splits node at the integral value v of a column that is not fixed in it:
// the box is divided without cutting off the point (which stays in one part).
void split_integral(Search *s, const OpenNode &node, const std::vector<double> &x, double value) {
  for (size_t t = 0; t < s->ints.size(); ++t) {
    if (!(node.ub[t] > node.lb[t])) continue;
    const double v = std::round(x[s->ints[t]]);
    auto a = std::make_unique<OpenNode>(OpenNode{value, s->seq++, node.lb, node.ub});
    auto b = std::make_unique<OpenNode>(OpenNode{value, s->seq++, node.lb, node.ub});
    if (v < node.ub[t]) a->ub[t] = v, b->lb[t] = v + 1;
    else a->ub[t] = v - 1, b->lb[t] = v;
    push_open(s, std::move(a));
    push_open(s, std::move(b));
    return;
  }
}

// The root's cut passes and barrier step, and its choice between linear
// and cone nodes. Passes cut the violated cones at the root LP's point and
// solve again: up to R of them before the barrier step (R = 7, 0 or 16 by
// hidden parameter 2186; with 16 no barrier step is made), then up to 15
// more, or 45 when the barrier's tangents raised the LP bound by more than
// a tenth of (|z| + 1). The outer approximation is kept (*strategy 2) when
// the passes end without a cut, the cones hold to 0.005 at the end, or the
// barrier step made that jump; cone nodes are taken (*strategy 1, only at
// ZRV_PARAM_MIQCPSTRAT 0) when the passes run out of their count after a
// barrier step, or the root LP has no optimum.
int root_passes(Search *s, const OpenNode &root, int requested, int *strategy) {
  *strategy = requested == 1 ? 1 : 2;
  if (requested == 1) return 0;
  const int32_t hidden = kParamConeRootPasses.get(s->env);
  const int32_t limit = hidden == 1 ? 0 : hidden == 2 ? 16 : kRootRounds;
  if (int st = apply_bounds(s, s->node_lp, &root)) return st;
  std::vector<double> violation(size_t(s->cones->cone_count), kNoValue), x;
  NodeResult r = NodeResult::Failed;
  double z = kNoValue;
  int outcome = 0;
  bool after_barrier = false, jump = false, drop = false, barrier_optimal = false;
  if (int st = solve_lp(s, &r, &z, x)) return st;
  // A root LP without an optimum (unbounded before any tangent) leaves the
  // cones to the cone relaxations.
  if (r != NodeResult::Solved) {
    if (requested == 0) *strategy = 1;
    return 0;
  }
  int32_t i = 0;
  bool barrier_next = limit == 0;
  while (outcome == 0) {
    if (!barrier_next) {
      if (i > 14) break;
      int32_t cuts = 0;
      if (int st = separate(s, x.data(), static_cast<int32_t>(x.size()), kConeModeRoot, violation.data(), &cuts))
        return st;
      if (cuts == 0) {
        outcome = 1;
        break;
      }
      if (int st = solve_lp(s, &r, &z, x)) return st;
      if (r != NodeResult::Solved) {
        outcome = -1;
        break;
      }
      ++i;
      if (i < limit || after_barrier) continue;
      if (limit > 15) continue;  // no barrier step: the counter ends the passes
    }
    // The barrier step: tangents at the cone relaxation's optimum, the
    // rotated cones of the disaggregation cut from here on.
    barrier_next = false;
    s->member_cuts = s->dis != nullptr;
    double qv = kNoValue;
    bool found = false;
    if (int st = barrier_cuts(s, &root, kConeModeBarrier, &qv, &found)) return st;
    barrier_optimal = found;
    const double before = z;
    if (int st = solve_lp(s, &r, &z, x)) return st;
    if (r != NodeResult::Solved) {
      outcome = -1;
      break;
    }
    const double d = before < kNoValue ? z - before : 0.0, tau = (std::fabs(before) + 1) * 0.1;
    jump = d > tau;
    i = jump ? -30 : 0;
    if (-d > tau || -d > 10000) {
      drop = true;
      break;
    }
    std::fill(violation.begin(), violation.end(), kNoValue);
    after_barrier = true;
  }
  if (r == NodeResult::Solved && cone_max_violation(s->cones, x.data()) < 0.005) outcome = 1;
  if (jump) outcome = 1;
  else if (drop) outcome = -1;
  // Without a barrier solution the outer approximation is all there is.
  if (!barrier_optimal) outcome = 1;
  else if (outcome == 0) outcome = -1;
  if (outcome < 0 && requested == 0) *strategy = 1;
  return 0;
}

double prune_value(Environment *env, IncumbentState *inc) {
  return std::min(incumbent_get_objective(inc), incumbent_get_cutoff(env, inc));
}

// The incumbent heuristic: a dive on the outer approximation. From a
// node's box, the node LP (with a few cut rounds) is solved, every integer
// column it leaves integral is fixed there and the least fractional one is
// rounded, the box is propagated, and the LP solved again, until its point
// is integral; that point's integers are then fixed in the companion and
// the barrier gives the continuous part (the repair of the candidate
// check). The LP sees every linear row, so the point the repair receives
// keeps them; plain rounding of a node point rarely does. A step whose LP
// is infeasible or reaches the cutoff is taken back once: only the rounded
// column is moved to its other side. The nodes' bounds are the search's
// own again after the dive: every node loads its box before it is solved.
struct DiveOutcome {
  int32_t solves = 0;
  bool found = false;  // a point was offered and taken
};

int oa_dive(Search *s, const OpenNode &start, bool cone_nodes, const MiqpLimits &limits, const Stopwatch *total,
            MiqpEnd *end, DiveOutcome *out) {
  IncumbentState *inc = s->lp->mip->solve->incumbent;
  const double eps = kParamEpint.get(s->env);
  OpenNode box{start.bound, 0, start.lb, start.ub};
  OpenNode before = box;  // the box before the last step, for taking it back
  int32_t rounded = -1;   // the place of the column that step rounded, and its value
  double rounded_to = 0.0;
  bool backed = false;
  std::vector<double> x;
  const int32_t limit = static_cast<int32_t>(std::min<size_t>(s->ints.size() + 2, 1000));
  while (out->solves < limit) {
    // The run's limits hold inside the dive as between nodes.
    MiqpEnd probe = *end;
    if (miqp_ends_before_node(s->env, limits, total, incumbent_get_objective(inc), box.bound, &probe)) return 0;
    bool feasible = propagate_node(s, &box, incumbent_get_cutoff(s->env, inc));
    NodeResult r = NodeResult::Infeasible;
    double value = kNoValue;
    const double cutoff = prune_value(s->env, inc);
    if (feasible) {
      ++out->solves;
      // Over cone nodes the node LP is only the screening LP: the dive's
      // tangents sharpen it too (on sssd-strong-15-4 the hundred past the
      // screening's own limit make the search twice as fast), but they
      // stop at twice that limit, so that the LP stays small next to a
      // barrier solve however many dives there are.
      const int32_t rounds = cone_nodes && s->cone_cuts >= 2 * screen_cut_limit(s->cones) ? 0 : kDiveRounds;
      if (int st = solve_lp_node(s, &box, kConeModeRoot, rounds, cutoff, &r, &value, x)) return st;
      feasible = r == NodeResult::Solved && value < cutoff;
    }
    if (!feasible) {
      if (rounded < 0 || backed) return 0;
      backed = true;
      box = before;
      if (box.ub[rounded] > rounded_to) box.lb[rounded] = rounded_to + 1;
      else box.ub[rounded] = rounded_to - 1;
      rounded = -1;
      continue;
    }
    box.bound = std::max(box.bound, value);
    before = box;
    rounded = -1;
    double least = 1.0;
    int32_t fractional = 0;
    for (size_t t = 0; t < s->ints.size(); ++t) {
      const double v = x[size_t(s->ints[t])];
      const double dist = std::fabs(v - std::round(v));
      if (dist <= eps) {
        box.lb[t] = box.ub[t] = std::min(std::max(std::round(v), box.lb[t]), box.ub[t]);
        continue;
      }
      ++fractional;
      if (dist < least) least = dist, rounded = static_cast<int32_t>(t);
    }
    if (fractional > 0) {
      rounded_to = std::round(x[size_t(s->ints[size_t(rounded)])]);
      box.lb[rounded] = box.ub[rounded] = rounded_to;
      continue;
    }
    // An integral point: its integers fixed, the barrier settles the rest.
    load_node_bounds(s, &box);
    ConeCheck check;
    if (int st = cone_incumbent_check(s->env, s->companion, s->lp->data->ctype, s->n, s->full_lb.data(),
                                      s->full_ub.data(), box.bound, x, &check))
      return st;
    if (!check.unchanged) ++s->repairs;
    if (!check.accepted) return 0;
    const int64_t taken = end->solutions;
    if (int st = offer(s, x, end)) return st;
    out->found = end->solutions > taken;
    if (check.unchanged) return 0;
    // The repaired point's tangents tell the node LP what this assignment
    // costs, as they do after a node's repair.
    int32_t cuts = 0;
    return separate(s, x.data(), static_cast<int32_t>(x.size()), kConeModeAll, nullptr, &cuts);
  }
  return 0;
}

// Whether the search dives before processing its nodes-th node: every
// ZRV_PARAM_HEURFREQ nodes (at 0, every kDiveEvery), never at -1.
bool dive_due(int64_t freq, int64_t nodes) {
  if (freq < 0 || nodes <= 0) return false;
  return nodes % (freq > 0 ? freq : kDiveEvery) == 0;
}

// The statuses by which a barrier solve reports a limit of the run.
bool is_limit_status(int status) {
  return status == ZRV_MIP_TIME_LIMIT_NO_SOLUTION || status == ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION ||
         status == ZRV_MIP_ABORTED_NO_SOLUTION;
}

int run_search(Environment *env, Problem *lp, const Stopwatch *total) {
  MipSolveRecord *solve = lp->mip ? lp->mip->solve : nullptr;
  if (!solve || !solve->incumbent) return ZRVERR_NO_PROBLEM;
  IncumbentState *inc = solve->incumbent;
  Search s;
  s.env = env;
  s.lp = lp;
  const LpData *d = lp->data;
  s.n = d->ncols;
  for (int32_t j = 0; j < s.n; ++j)
    if (d->ctype && (d->ctype[j] == 'B' || d->ctype[j] == 'I')) s.ints.push_back(j);
  s.pseudocosts.init(s.ints.size());
  s.full_lb.assign(d->lb, d->lb + s.n);
  s.full_ub.assign(d->ub, d->ub + s.n);

  const MiqpLimits limits = miqp_read_limits(env);
  // The limits are read before the node solves are freed of the time
  // limits: the search tests them between nodes, so that no single solve
  // ends the run halfway.
  ParamRunScope params(env);
  params.set(kParamSimdisplay, 0);
  params.set(kParamBardisplay, 0);
  params.set(kParamTilim, 1e75);
  params.set(kParamDettilim, 1e75);
  MiqpEnd end;
  // A run whose limits are reached before it starts builds nothing.
  if (miqp_ends_before_node(env, limits, total, kNoValue, -kNoValue, &end)) {
    miqp_settle(env, lp, end);
    return 0;
  }
  int status = miqcp_build_cone_form(env, lp, &s.companion);
  // A step of the cone-form build that stops at a time limit reports the
  // limit's solution status: the run ends at it.
  if (status == ZRV_STAT_TIME_LIMIT || status == ZRV_STAT_DETTIME_LIMIT) {
    (status == ZRV_STAT_TIME_LIMIT ? end.stopped_time : end.stopped_dettime) = true;
    miqp_settle(env, lp, end);
    return 0;
  }
  if (status) return status;
  if ((status = mip_cone_data_build(env, s.companion, &s.cones))) return status;
  build_objective(&s);
  s.node_lp = lp_clone(env, s.companion, &status);
  if (!s.node_lp) return status ? status : ZRVERR_NO_MEMORY;
  if (const int32_t q = qc_count(s.node_lp); q > 0)
    if ((status = qc_delete_range(env, s.node_lp, 0, q - 1, 0))) return status;
  {
    const ConeCutSink sink{&s, add_cut};
    int32_t cuts = 0;
    if ((status = cone_initial_cuts(s.cones, &sink, &cuts))) return status;
  }
  // Linear nodes work on the disaggregated cones (hidden parameter 2188 at
  // -1 keeps them whole).
  const int requested = kParamMiqcpstrat.get(env);
  if (requested != 1 && kParamConeDisaggregation.get(env) >= 0)
    if ((status = cone_disaggregate(env, s.cones, s.node_lp, kDisaggregationMembers, &s.dis))) return status;
  if ((status = lp_flush_pending(env, s.node_lp))) return status;
  s.purge_from = s.node_lp->data->nrows;

  const double eps = kParamEpint.get(env);
  auto root = std::make_unique<OpenNode>(OpenNode{-kNoValue, s.seq++, {}, {}});
  for (int32_t j : s.ints) {
    root->lb.push_back(d->lb[j] > -1e20 ? std::ceil(d->lb[j] - eps) : d->lb[j]);
    root->ub.push_back(d->ub[j] < 1e20 ? std::floor(d->ub[j] + eps) : d->ub[j]);
  }
  int strategy = 2;
  status = root_passes(&s, *root, requested, &strategy);
  if (status && !is_limit_status(status)) return status;
  // Strategy 0 with linear nodes chosen: the branch and cut over the cone
  // form searches them (unless the hidden parameter cone_branch_and_cut keeps this search),
  // with the run's own limits again.
  if (!status && requested == 0 && strategy == 2 && cone_bc_takes_chosen(env, lp) && !lp_has_qobj(s.companion)) {
    if (kParamMipdisplay.get(env) >= 2)
      msg_printf(env->chan_results, "Quadratic constraints: linear nodes chosen at the root.\n");
    params.end();
    return cone_bc_search_chosen(env, lp, total);
  }
  const int64_t dive_freq = kParamHeurfreq.get(env);
  if (!status && dive_freq >= 0) {
    DiveOutcome diving;
    status = oa_dive(&s, *root, strategy == 1, limits, total, &end, &diving);
    if (status && !is_limit_status(status)) return status;
    s.dive_solutions += diving.found;
  }
  push_open(&s, std::move(root));

  std::vector<double> x;
  // Until the first incumbent the search dives, and later plunges near the
  // best bound: the child a branching prefers is processed next, so that
  // integral points come early. Columns are chosen by pseudocosts.
  std::unique_ptr<OpenNode> dive;
  while (!status && (dive || !s.open.empty())) {
    double next = dive ? dive->bound : kNoValue;
    if (!s.open.empty()) next = std::min(next, s.open.best_bound());
    if (miqp_ends_before_node(env, limits, total, incumbent_get_objective(inc), next, &end)) break;
    std::unique_ptr<OpenNode> node;
    if (dive) {
      node = std::move(dive);
    } else {
      node = s.open.pop();
    }
    NodeResult result = NodeResult::Failed;
    double value = kNoValue;
    // Nodes are cut off at the incumbent's value or at the run's cutoff
    // (the incumbent's value as the run's settings turn it into one, or
    // the user's), whichever is lower: a user's cutoff prunes before any
    // incumbent exists.
    const double cutoff = prune_value(env, inc);
    if (!propagate_node(&s, node.get(), incumbent_get_cutoff(env, inc))) {
      __atomic_store_n(&solve->counters.nodes_done, ++end.nodes, __ATOMIC_RELAXED);
      continue;
    }
    if (dive_due(dive_freq, end.nodes)) {
      DiveOutcome diving;
      if ((status = oa_dive(&s, *node, strategy == 1, limits, total, &end, &diving))) break;
      s.dive_solutions += diving.found;
    }
    if (end.nodes > 0 && end.nodes % kPurgeEvery == 0 && (status = purge_idle_rows(&s))) break;
    load_node_bounds(&s, node.get());
    bool held = false;
    if (strategy == 1 && cutoff < kNoValue) {
      bool pruned = false;
      if ((status = screen_cone_node(&s, node.get(), cutoff, &pruned, &held, &value, x))) break;
      if (pruned) {
        __atomic_store_n(&solve->counters.nodes_done, ++end.nodes, __ATOMIC_RELAXED);
        continue;
      }
      if (held) result = NodeResult::Solved;
    }
    // Every node cuts each violated cone: the node gate that waits for a
    // violation to halve leaves the bound far below the cones' on models
    // whose cones tie many integer columns.
    bool exact = true;  // whether value bounds the node (a barrier short of optimality gives none)
    if (!held)
      status = strategy == 1 ? solve_cone_node(&s, node.get(), &result, &value, x, &exact)
                             : solve_lp_node(&s, node.get(), kConeModeRoot, kNodeRounds, cutoff, &result, &value, x);
    // The reduced costs below are read from the problem that was solved.
    bool cone_node = strategy == 1 && !held;
    // A node LP the simplex cannot answer (its cut rows may be badly
    // scaled) is decided by its cone relaxation instead.
    if (!status && strategy != 1 && result == NodeResult::Failed) {
      status = solve_cone_node(&s, node.get(), &result, &value, x, &exact);
      cone_node = true;
    }
    // Its point still chooses the branching; its bound is the outer
    // approximation's.
    if (!status && result == NodeResult::Solved && !exact) status = inexact_node_value(&s, node.get(), &result, &value);
    __atomic_store_n(&solve->counters.nodes_done, ++end.nodes, __ATOMIC_RELAXED);
    if (status) break;
    if (result == NodeResult::Unbounded) {
      end.unbounded = true;
      break;
    }
    if (result == NodeResult::Failed) {
      end.failed = true;
      break;
    }
    if (result == NodeResult::Solved) s.pseudocosts.record(*node, value);
    if (result == NodeResult::Infeasible || value >= prune_value(env, inc)) continue;
    // The cone node's tangents sharpen the screening LP of later nodes.
    if (cone_node && exact && result == NodeResult::Solved && s.cone_cuts < screen_cut_limit(s.cones)) {
      int32_t cuts = 0;
      if ((status = separate(&s, x.data(), static_cast<int32_t>(x.size()), kConeModeAll, nullptr, &cuts))) break;
    }
    if (result == NodeResult::Solved && exact)
      reduced_cost_fixing(&s, cone_node ? s.companion : s.node_lp, cone_node, node.get(), value, prune_value(env, inc),
                          x);
    value = std::max(value, node->bound);
    const int32_t t = pseudocost_choice(s.pseudocosts, s.ints, x, eps);
    if (t >= 0) {
      const int32_t j = s.ints[t];
      const double v = x[j];
      // The child on the side the value leans to is preferred (created
      // first, dived into), the up child at one half: raising a column
      // settles the rows it is in (assignments, covers) sooner than
      // lowering it does, so that dives reach integral points.
      const bool up_first = v - std::floor(v) >= 0.5;
      auto first = std::make_unique<OpenNode>(OpenNode{value, s.seq++, node->lb, node->ub});
      auto second = std::make_unique<OpenNode>(OpenNode{value, s.seq++, node->lb, node->ub});
      OpenNode *up = up_first ? first.get() : second.get(), *down = up_first ? second.get() : first.get();
      up->lb[t] = std::ceil(v);
      down->ub[t] = std::floor(v);
      up->branch = down->branch = t;
      up->way = 1;
      up->moved = std::ceil(v) - v;
      down->moved = v - std::floor(v);
      up->parent_value = down->parent_value = value;
      // With an incumbent the search still plunges into the preferred
      // child while its value lies in the best tenth of the gap: the
      // integral points near the best bound improve the incumbent. An
      // incumbent of the dives alone does not end the first descent: its
      // leaf is the tree's own first integral point, which on the cone
      // models we measured is better than a dive's. The descent ends at
      // that leaf whether or not its point is taken, so that a search
      // whose dives found the best point does not plunge to the end.
      const bool descending = !incumbent_exists(inc) || (s.dive_solutions > 0 && s.tree_integral == 0);
      const double low = s.open.empty() ? value : std::min(value, s.open.best_bound());
      if (descending || value <= low + kPlungeShare * (incumbent_get_objective(inc) - low))
        dive = std::move(first);
      else push_open(&s, std::move(first));
      push_open(&s, std::move(second));
      continue;
    }
    ++s.tree_integral;
    // An integral point. A cone node's point holds the cones to the
    // barrier's accuracy; it is made exact by the solve with its integers
    // fixed, as is a linear node's point that breaks a cone.
    ConeCheck check;
    if (strategy == 1) {
      ++s.repairs;
      if ((status = cone_incumbent_repair(env, s.companion, d->ctype, s.n, s.full_lb.data(), s.full_ub.data(),
                                          node->bound, x, &check)))
        break;
      if (check.accepted && (status = offer(&s, x, &end))) break;
      if ((status = exact_fixed_point(&s, x, &check, &end))) break;
      // The node is settled by its integral point only when that point
      // solved its cone relaxation and its integers, fixed, attain the
      // relaxation's value (a point integral only within the tolerance may
      // round to an assignment without a point, or with a worse one: a
      // product with a column at 1e-7 is no product with it at 0); else
      // its box is divided.
      const bool attained = check.accepted && check.objective <= value + 1e-6 * (1.0 + std::fabs(value));
      if ((exact && attained) || all_fixed(*node)) continue;
      split_integral(&s, *node, x, value);
      continue;
    }
    if ((status = cone_incumbent_check(env, s.companion, d->ctype, s.n, s.full_lb.data(), s.full_ub.data(),
                                       node->bound, x, &check)))
      break;
    if (!check.unchanged) ++s.repairs;
    if (!check.unchanged && (status = exact_fixed_point(&s, x, &check, &end))) break;
    if (check.accepted) {
      if ((status = offer(&s, x, &end))) break;
      if (check.unchanged) continue;  // the node's LP bound is attained
      // Tangents at the repaired point tell the node LP what this integer
      // assignment really costs.
      int32_t cuts = 0;
      if ((status = separate(&s, x.data(), static_cast<int32_t>(x.size()), kConeModeAll, nullptr, &cuts))) break;
    }
    if (all_fixed(*node)) continue;  // the repair solved the node's problem
    if (check.accepted && node->repeats < kRepeatsBeforeSplit) {
      ++node->repeats;
      node->bound = value;
      push_open(&s, std::move(node));
      continue;
    }
    split_integral(&s, *node, x, value);
  }
  // A limit that stopped a barrier solve ends the run with the matching
  // MIP status, told apart by whether an incumbent exists.
  const bool limit = is_limit_status(status);
  if (status && !limit) return status;
  if (dive) end.open_bound = dive->bound;
  if (!s.open.empty()) end.open_bound = std::min(end.open_bound, s.open.best_bound());
  miqp_settle(env, lp, end);
  if (limit) {
    const bool have = incumbent_exists(inc) != 0;
    lp->solstat = status == ZRV_MIP_TIME_LIMIT_NO_SOLUTION      ? (have ? ZRV_MIP_TIME_LIMIT : status)
                  : status == ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION ? (have ? ZRV_MIP_DETTIME_LIMIT : status)
                                                                : (have ? ZRV_MIP_ABORTED : status);
  }
  if (kParamMipdisplay.get(env) >= 2) {
    MipCutStatistics stats{};
    stats.count[MIP_CUTLINE_CONE] = s.cone_cuts;
    mip_cut_statistics_print(env, &stats);
    msg_printf(env->chan_results,
               "Quadratic constraints: %s nodes, %lld repairs, %lld dive solutions, %lld idle tangents purged.\n",
               strategy == 1 ? "cone" : "linear", static_cast<long long>(s.repairs),
               static_cast<long long>(s.dive_solutions), static_cast<long long>(s.purged));
  }
  return 0;
}

}  // namespace

int miqcp_build_cone_form(Environment *env, Problem *lp, Problem **out) {
  *out = nullptr;
  const QuadConstrData *qd = lp_qc_data(lp);
  const int32_t count = qd ? qd->count : 0;
  const LpData *d = lp->data;
  const int32_t cols = d->ncols_total > d->ncols ? d->ncols_total : d->ncols;
  QcPresolveSet *set = nullptr;
  int st = qcp_presolve_collect(env, lp, lp_has_qobj(lp) != 0, count, cols, &set, 0, nullptr, nullptr, nullptr);
  int obj_left = 0;
  if (!st) st = qcp_presolve_classify(env, lp, nullptr, nullptr, 0, set, nullptr, &obj_left);
  void *map = nullptr;
  if (!st) st = qcp_cone_problem_build(env, lp, set, 0, 0, QCP_FORM_MIP, out, &map);
  mem_free(&map);
  qcp_presolve_set_free(&set);
  return st < 0 ? -st : st;
}

bool miqcp_search_takes(const Problem *lp) {
  if (!lp_is_valid(lp) || !lp_is_qcp(lp)) return false;
  const LpData *d = lp->data;
  if (d->sos && d->sos->count > 0) return false;
  if (lp_has_general_constraints(lp) || lazy_count(lp) > 0 || usercut_count(lp) > 0) return false;
  if (d->ctype)
    for (int32_t j = 0; j < d->ncols; ++j)
      if (d->ctype[j] != 'C' && d->ctype[j] != 'B' && d->ctype[j] != 'I') return false;
  return true;
}

int miqcp_search(Environment *env, Problem *lp, const Stopwatch *total) {
  try {
    return run_search(env, lp, total);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}
