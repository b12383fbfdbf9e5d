// Strong branching on a mixed-integer QP's node (qp/qpstrong.h).
#include "qp/qpstrong.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "qp/qpsplx.h"
#include "runtime/checks.h"
#include "runtime/childenv.h"
#include "runtime/env.h"
#include "runtime/envclones.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/mt/team.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "simplex/host/branch_score.h"
#include "simplex/scoped_settings.h"
#include "solution/soln.h"

namespace {

constexpr double kInfeasible = SB_INFEASIBLE_VALUE;        // times the sense
constexpr double kNotBranchable = SB_NOT_BRANCHABLE_VALUE;  // times minus the sense
constexpr double kFixedGap = 1e-10;   // bounds this close: the column cannot branch
constexpr double kScoreTie = 1e-10;   // a score must beat the best by this much
constexpr int64_t kShortLimit = 200;  // child limits up to this refactor once per child at most
constexpr int kMaxChanges = 16;       // room of the set fixings beyond two per column

bool optimal(int s) { return s == ZRV_STAT_OPTIMAL || s == ZRV_STAT_OPTIMAL_INFEAS; }

// A stop of the run asked for during a solve: aborted, a time limit, or a
// termination request.
int stop_status(const Problem *p, Environment *env) {
  switch (p->solstat) {
    case ZRV_STAT_ABORTED: return ZRVERR_STRONG_ABORTED;
    case ZRV_STAT_TIME_LIMIT: return ZRVERR_STRONG_TIME_LIMIT;
    case ZRV_STAT_DETTIME_LIMIT: return ZRVERR_STRONG_DET_TIME_LIMIT;
    default: break;
  }
  switch (limit_check_termination(env)) {
    case 0: return 0;
    case ZRV_STAT_TIME_LIMIT: return ZRVERR_STRONG_TIME_LIMIT;
    case ZRV_STAT_DETTIME_LIMIT: return ZRVERR_STRONG_DET_TIME_LIMIT;
    default: return ZRVERR_STRONG_ABORTED;
  }
}

// The state of one run.
struct Run {
  Environment *env = nullptr;
  Problem *node = nullptr;
  Problem *copy = nullptr;  // the children's problem
  const StrongBranchQpRequest *req = nullptr;
  double sense = 1.0;
  double z = 0.0;       // the node's objective
  double cutoff = 0.0;  // an estimate at or beyond it cuts the child off
  std::vector<double> lb, ub;  // the node's column bounds
  std::vector<int32_t> touched;  // columns whose bounds the current child changed
  std::vector<int32_t> ch_index;  // set fixings of a child
  std::vector<char> ch_letter;
  std::vector<double> ch_value;
  SbBoundChanges changes{};
  int64_t iterations = 0;

  ~Run() {
    if (copy) lp_free(env, &copy);
  }

  bool reached_cutoff(double v) const { return sense > 0 ? v >= cutoff : v <= cutoff; }

  // Sets the bounds of column j on the copy.
  int set_bounds(int32_t j, double lower, double upper) {
    const int32_t idx[2] = {j, j};
    const char kinds[2] = {'L', 'U'};
    const double vals[2] = {lower, upper};
    touched.push_back(j);
    return chg_bds(env, copy, 2, idx, kinds, vals);
  }
  // Puts the node's bounds back on every column the child changed.
  int undo() {
    int st = 0;
    for (const int32_t j : touched) {
      const int32_t idx[2] = {j, j};
      const char kinds[2] = {'L', 'U'};
      const double vals[2] = {lb[j], ub[j]};
      if (int s = chg_bds(env, copy, 2, idx, kinds, vals); s && !st) st = s;
    }
    touched.clear();
    return st;
  }

  // Applies the set fixings in `changes` to the copy: false when one of
  // them crosses a bound (the child is infeasible without a solve).
  bool apply_changes(int *status) {
    const LpData *d = copy->data;
    for (int32_t k = 0; k < changes.count; ++k) {
      const int32_t j = changes.index[k];
      if (j < 0 || j >= d->ncols) continue;
      double l = d->lb[j], u = d->ub[j];
      const char c = changes.letter[k];
      // A fixing only ever tightens what the column allows.
      if (c == 'L' || c == 'B') l = std::fmax(l, changes.value[k]);
      if (c == 'U' || c == 'B') u = std::fmin(u, changes.value[k]);
      if (l > u + kFixedGap) return false;
      if ((*status = set_bounds(j, l, u)) != 0) return false;
    }
    return true;
  }

  // Solves the copy from the node's basis and writes the child's estimate
  // and count. 0, or a stop or error that ends the run.
  int solve_child(double *estimate, int32_t *count) {
    if (lp_has_start(node)) {
      if (int st = lp_copy_start(env, node, copy)) return st;
    } else {
      lp_free_start(copy);
    }
    lp_free_solution(copy);
    int st = qp_simplex_driver(env, copy, nullptr, kQpMethodDual, 0);
    if (!st) st = stop_status(copy, env);
    if (copy->solution) iterations += copy->solution->itcnt;
    if (st) return st;
    const int s = copy->solstat;
    if (s == ZRV_STAT_INFEASIBLE) {
      *estimate = sense * kInfeasible;
    } else if (optimal(s) && copy->solution) {
      *estimate = copy->solution->objective;
      if (count) {
        int32_t c = 0;
        double sum = 0.0;
        qp_strong_int_infeas(copy, req->ctype, &c, &sum, req->tolerance);
        if (c == 0 && req->sos && strong_branch_mip_services.sos_infeasibility && copy->solution->x)
          strong_branch_mip_services.sos_infeasibility(env, copy, req->sos, copy->solution->x, req->tolerance, 0,
                                                       &c, &sum);
        *count = c;
      }
    } else {
      // No optimum: the node's objective is all the child is known to reach.
      *estimate = z;
    }
    return 0;
  }
};

// The two children of column candidate j.
int column_children(Run *r, int32_t j, double *down, double *up, int32_t *dc, int32_t *uc) {
  const SolutionRecord *s = r->node->solution;
  const double l = r->lb[j], u = r->ub[j];
  const bool basic = s->status_all && s->status_all[j] == 1;
  if (!basic || u - l < kFixedGap) {
    *down = *up = -r->sense * kNotBranchable;
    return 0;
  }
  const double f = std::floor(s->x[j]);
  int st = r->set_bounds(j, l, std::fmax(l, f));
  if (!st) st = r->solve_child(down, dc);
  if (int s2 = r->undo(); !st) st = s2;
  if (st) return st;
  st = r->set_bounds(j, std::fmin(u, f + 1.0), u);
  if (!st) st = r->solve_child(up, uc);
  if (int s2 = r->undo(); !st) st = s2;
  return st;
}

// One child of set candidate k: the left ('L') or right ('R') side.
int set_child(Run *r, int32_t k, char side, double *estimate, int32_t *count) {
  r->changes.count = 0;
  int st = strong_branch_mip_services.sos_child_bounds(r->env, r->node, r->req->sos, r->req->sos_sets[k],
                                                       r->req->sos_splits[k], side, &r->changes);
  if (st) return st;
  if (!r->apply_changes(&st)) {
    if (int s2 = r->undo(); !st) st = s2;
    if (!st) *estimate = r->sense * kInfeasible;
    return st;
  }
  st = r->solve_child(estimate, count);
  if (int s2 = r->undo(); !st) st = s2;
  return st;
}

int check_request(const Problem *qp, const StrongBranchQpRequest *q) {
  if (q->count < 0 || q->sos_count < 0) return ZRVERR_BAD_ARGUMENT;
  if (q->count > 0 && (!q->candidates || !q->down || !q->up)) return ZRVERR_NULL_POINTER;
  if ((q->down_count == nullptr) != (q->up_count == nullptr)) return ZRVERR_NULL_POINTER;
  if (q->sos_count > 0 && (!q->sos || !q->sos_sets || !q->sos_splits || !q->sos_down || !q->sos_up))
    return ZRVERR_NULL_POINTER;
  if ((q->sos_down_count == nullptr) != (q->sos_up_count == nullptr)) return ZRVERR_NULL_POINTER;
  if (q->sos_count > 0 && !strong_branch_mip_services.sos_child_bounds) return ZRVERR_UNSUPPORTED;
  // Indicator implications of a QP node are not built: never branch as if
  // they were absent.
  if (q->ind) return ZRVERR_UNSUPPORTED;
  if (!qp->qp) return ZRVERR_NO_PROBLEM;
  return 0;
}

int run_candidates(Run *r) {
  const StrongBranchQpRequest *q = r->req;
  const int32_t ncols = r->node->data->ncols;
  double best_score = -1.0;
  int32_t best_pos = -1;
  for (int32_t k = 0; k < q->count; ++k) {
    const int32_t j = q->candidates[k];
    if (j < 0 || j >= ncols) {
      const int st = util_report_index(r->env, 'c', j);
      return st < 0 ? st : -st;
    }
    double down = r->z, up = r->z;
    int32_t dc = -1, uc = -1;
    const bool counts = q->down_count != nullptr;
    if (int st = column_children(r, j, &down, &up, counts ? &dc : nullptr, counts ? &uc : nullptr)) return st;
    q->down[k] = down;
    q->up[k] = up;
    if (counts) q->down_count[k] = dc, q->up_count[k] = uc;
    const bool cut_down = r->reached_cutoff(down), cut_up = r->reached_cutoff(up);
    // Both children cut off: so is the node.
    if (cut_down && cut_up) break;
    if (q->lookahead < q->count) {
      if (cut_down || cut_up) {
        best_pos = k;
        best_score = HUGE_VAL;
      } else {
        const double score = branch_score_product((down - r->z) * r->sense, (up - r->z) * r->sense);
        if (score > best_score + kScoreTie) best_score = score, best_pos = k;
      }
      if (best_pos >= 0 && static_cast<int64_t>(k) >= static_cast<int64_t>(q->lookahead) + best_pos) break;
    }
  }
  for (int32_t k = 0; k < q->sos_count; ++k) {
    double left = r->z, right = r->z;
    int32_t lc = -1, rc = -1;
    const bool counts = q->sos_down_count != nullptr;
    if (int st = set_child(r, k, 'L', &left, counts ? &lc : nullptr)) return st;
    if (int st = set_child(r, k, 'R', &right, counts ? &rc : nullptr)) return st;
    q->sos_down[k] = left;
    q->sos_up[k] = right;
    if (counts) q->sos_down_count[k] = lc, q->sos_up_count[k] = rc;
  }
  return 0;
}

// One thread's block of column candidates, run on its own copy of the node
// in its child environment, under the caller's settings and what is left of
// the caller's limits.
struct TeamShare {
  Environment *child = nullptr;
  Environment *parent = nullptr;
  Problem *node = nullptr;
  StrongBranchQpRequest req{};
  double seconds = 1e75, dettime = 1e75;
  int status = 0;
  int64_t iterations = 0;
};

int team_share(Environment *child, void *arg) {
  auto *t = static_cast<TeamShare *>(arg);
  if (t->req.count == 0) return 0;
  ParamSnapshot *own = nullptr;
  if ((t->status = env_save_params(child, &own)) != 0) return t->status;
  env_copy_params(child, t->parent);
  param_set_int(child, ZRV_PARAM_THREADS, 1);
  limit_push_with(child, t->seconds, t->dettime);
  Problem *copy = mip_clone_problem(child, t->node, &t->status);
  if (copy) {
    t->req.iterations = &t->iterations;
    t->status = qp_strong_branch(child, copy, &t->req);
    lp_free(child, &copy);
  } else if (!t->status) {
    t->status = ZRVERR_NO_MEMORY;
  }
  limit_pop(child);
  env_restore_params(child, own);
  env_free_param_snapshot(&own);
  return t->status;
}

// The column candidates in contiguous blocks over up to q->threads child
// environments, every candidate of a block evaluated. The first failing
// block's status, in thread order.
int run_team(Environment *env, Problem *node, const StrongBranchQpRequest *q, int64_t *iterations) {
  if (env->clone_count <= 0 || !env->clones)
    if (int st = mip_clone_envs(env, q->threads)) return st;
  const int32_t n = std::min<int32_t>(env->clone_count, q->threads);
  std::vector<TeamShare> shares(static_cast<size_t>(n));
  std::vector<Environment *> targets(static_cast<size_t>(n));
  std::vector<void *> args(static_cast<size_t>(n));
  double seconds = 1e75, dettime = 1e75;
  strong_branch_limits_left(env, &seconds, &dettime);
  for (int32_t i = 0; i < n; ++i) {
    int32_t b = 0, e = 0;
    strong_branch_block(q->count, n, i, &b, &e);
    TeamShare &t = shares[static_cast<size_t>(i)];
    t.child = targets[static_cast<size_t>(i)] = env->clones[i];
    t.parent = env;
    t.node = node;
    t.seconds = seconds;
    t.dettime = dettime;
    t.req = *q;
    t.req.candidates = q->candidates + b;
    t.req.count = e - b;
    t.req.down = q->down + b;
    t.req.up = q->up + b;
    if (q->down_count) t.req.down_count = q->down_count + b, t.req.up_count = q->up_count + b;
    t.req.lookahead = SB_LOOKAHEAD_NEVER;
    t.req.threads = 1;
    args[static_cast<size_t>(i)] = &t;
  }
  int status;
  {
    CounterSwap quiet(env, tick_default_counter());
    status = team_spawn_many(env, team_share, targets.data(), args.data(), n, 0, 1, nullptr);
  }
  for (const TeamShare &t : shares) *iterations += t.iterations;
  if (status) return status;
  for (const TeamShare &t : shares)
    if (t.status) return t.status;
  return 0;
}

int run(Environment *env, Problem *qp, const StrongBranchQpRequest *q) {
  if (q->iterations) *q->iterations = 0;
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(qp)) return ZRVERR_NO_PROBLEM;
  if (int st = check_request(qp, q)) return st;
  if (!optimal(qp->solstat) || !qp->solution) return ZRVERR_NOT_OPTIMAL;

  Run r;
  r.env = env;
  r.node = qp;
  r.req = q;
  // The caller's limits tighten the cutoff.
  const double objllim = kParamObjllim.get(env), objulim = kParamObjulim.get(env);
  ParamRunScope scope(env);
  int32_t interval = 0;
  lp_get_refactor_interval(env, &interval, nullptr);
  int st = 0;
  if (interval < q->iteration_limit && q->iteration_limit <= kShortLimit)
    st = scope.set(kParamReinv, static_cast<int32_t>(q->iteration_limit) + 1);
  if (!st) st = scope.set(kParamAdvind, 1);
  if (!st) st = scope.set(kParamPreind, 0);
  // The objective limits stay off for every solve of the run: the QP
  // simplex keeps its basis primal feasible, and its objective passing a
  // limit says nothing of the optimum of the node or of a child.
  if (!st) st = scope.set(kParamObjllim, -1e75);
  if (!st) st = scope.set(kParamObjulim, 1e75);
  if (st) return st;

  // The node once more from its own basis: the solution the estimates are
  // measured against, and the one the node keeps.
  st = qp_simplex_driver(env, qp, nullptr, kQpMethodDual, 0);
  if (!st) st = stop_status(qp, env);
  if (qp->solution) r.iterations += qp->solution->itcnt;
  auto finish = [&](int status) {
    if (q->iterations) *q->iterations = r.iterations;
    return status;
  };
  if (st) return finish(st);
  int stat = 0;
  if ((st = soln_solution(env, qp, &stat, &r.z, nullptr, nullptr, nullptr, nullptr)) != 0) return finish(-std::abs(st));
  if (!optimal(stat)) return finish(ZRVERR_NOT_OPTIMAL);
  r.sense = qp->data->objsense < 0 ? -1.0 : 1.0;
  r.cutoff = strong_branch_cutoff(r.z, static_cast<int32_t>(r.sense), objllim, objulim);
  for (int32_t k = 0; k < q->count; ++k) {
    q->down[k] = q->up[k] = r.z;
    if (q->down_count) q->down_count[k] = q->up_count[k] = -1;
  }
  for (int32_t k = 0; k < q->sos_count; ++k) {
    q->sos_down[k] = q->sos_up[k] = r.z;
    if (q->sos_down_count) q->sos_down_count[k] = q->sos_up_count[k] = -1;
  }

  if (q->threads > 1 && q->count > 1 && q->sos_count == 0) return finish(run_team(env, qp, q, &r.iterations));

  // The children's problem and their iteration limit.
  r.copy = mip_clone_problem(env, qp, &st);
  if (!r.copy) return finish(st ? st : ZRVERR_NO_MEMORY);
  const LpData *d = qp->data;
  r.lb.assign(d->lb, d->lb + d->ncols);
  r.ub.assign(d->ub, d->ub + d->ncols);
  const size_t cap = 2 * static_cast<size_t>(d->ncols) + kMaxChanges;
  r.ch_index.resize(cap);
  r.ch_letter.resize(cap);
  r.ch_value.resize(cap);
  r.changes = SbBoundChanges{0, static_cast<int32_t>(cap), r.ch_index.data(), r.ch_letter.data(), r.ch_value.data()};
  if ((st = scope.set(kParamItlim, q->iteration_limit)) != 0) return finish(st);
  return finish(run_candidates(&r));
}

// The QP's entry of the MIP's strong branching, installed at load.
struct InstallEntry {
  InstallEntry() { strong_branch_qp_services.run = qp_strong_branch; }
} install_entry;

}  // namespace

double qp_strong_int_infeas(const Problem *qp, const char *ctype, int32_t *count, double *sum, double t) {
  *count = 0;
  *sum = 0.0;
  const SolutionRecord *s = qp ? qp->solution : nullptr;
  if (!ctype || !s || !s->present || !s->x || !s->status_all) return 0.0;
  for (int32_t j = 0; j < qp->data->ncols; ++j) {
    if ((ctype[j] != 'B' && ctype[j] != 'I') || s->status_all[j] != 1) continue;
    const double f = s->x[j] - std::floor(s->x[j] + t);
    if (f > t) {
      ++*count;
      *sum += std::fmin(f, 1.0 - f);
    }
  }
  return *sum;
}

int qp_strong_branch(Environment *env, Problem *qp, const StrongBranchQpRequest *req) {
  if (!req) return ZRVERR_NULL_POINTER;
  return run(env, qp, req);
}
