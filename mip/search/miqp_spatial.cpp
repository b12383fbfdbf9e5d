// Global search of a non-convex QP by linearised products, McCormick rows
// and quadratic branching (the reasoning is in the header).
#include "mip/search/miqp_spatial.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <queue>
#include <vector>

#include "lp/optimizer_entries.h"
#include "mip/branch/quadbranch.h"
#include "mip/cuts/bqp_model.h"
#include "mip/cuts/sep_bqp.h"
#include "mip/data/mip_data.h"
#include "mip/ext/mipquad.h"
#include "mip/ext/mipquad_kkt.h"
#include "mip/ext/mipquad_polish.h"
#include "mip/prop/kkt_tighten.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool.h"
#include "mip/run/solve_record.h"
#include "mip/search/miqp_kkt_search.h"
#include "mip/search/miqp_open_nodes.h"
#include "mip/search/miqp_search.h"
#include "model/edit.h"
#include "model/problem.h"
#include "qp/qpfactor.h"
#include "qp/qpqrychg.h"
#include "runtime/channel.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/status_codes.h"
#include "runtime/ticks.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kNoValue = 1e75;
constexpr double kBoxLimit = 1e10;
constexpr int64_t kPolishInterval = 10;

// One linearised term: w = x_i·x_j (i == j for a square), its objective
// coefficient in the minimisation form and its first McCormick row.
struct Term {
  int32_t i, j, w;
  double q;
  int32_t row;
};

struct Node {
  double bound;
  int64_t seq;
  std::vector<double> lb, ub;  // of the original columns
};

struct Spatial {
  Environment *env = nullptr;
  Problem *node_lp = nullptr;
  int32_t n = 0, total = 0;  // original columns, with the auxiliary ones
  double sigma = 1.0;
  bool node_qp = false;  // squares that agree with the sense stay in the node's objective
  std::vector<Term> terms;
  QuadCandidates cands;
  std::vector<double> obj;  // objective of the node LP (user sense)
  MiqpOpenNodes<Node, false> open;  // the earlier node first among equal bounds
  int64_t seq = 0;
  std::vector<int32_t> ints;  // the integer columns
  int64_t kkt_pruned = 0;  // nodes the KKT tightening proved empty
  int64_t polished = 0;    // candidates the QP companion improved
  // BQP cuts: the binary model of the products, the run's level, the rows
  // every node carries (the model's, the McCormick rows and the root's
  // cuts; a node's own cuts lie above and go with the node) and the cuts
  // kept in node LPs.
  BqpData *bqp = nullptr;
  int32_t bqp_level = -1;
  int32_t model_rows = 0;  // the model's own rows, leading the node LP
  int32_t global_rows = 0;
  int32_t mccormick_rows = 0;
  int64_t bqp_applied = 0;
  // Set once a node's relaxation with cut rows ran past its effort: the
  // cut rows are gone and the search goes on without BQP cuts.
  bool bqp_dropped = false;
  int64_t bqp_stalls = 0;  // solves with cut rows that ran past their bound
  int64_t loop_iterations = 0;  // of the solves of the current cut loop
  // The run's limits and clock: the cut loops look at them between passes.
  const MiqpLimits *limits = nullptr;
  const Stopwatch *clock = nullptr;
  ~Spatial() {
    bqp_free(&bqp);
    if (node_lp) lp_free(env, &node_lp);
  }
};

// The rows of a term for bounds [li, ui] x [lj, uj], as w + a x_i + b x_j
// sense rhs. A term the objective pushes down (q > 0) needs the two
// under-estimators, one pushed up the two over-estimators; a square pushed
// up has its secant once (the second row repeats it).
struct McRow {
  double a, b, rhs;
  char sense;
};
void mccormick(const Term &t, double li, double ui, double lj, double uj, McRow out[2]) {
  if (t.i == t.j) {
    // w <= (l + u) x - l u
    out[0] = out[1] = McRow{-(li + ui), 0.0, -li * ui, 'L'};
    return;
  }
  if (t.q > 0) {
    // w >= lj x_i + li x_j - li lj, w >= uj x_i + ui x_j - ui uj
    out[0] = McRow{-lj, -li, -li * lj, 'G'};
    out[1] = McRow{-uj, -ui, -ui * uj, 'G'};
  } else {
    // w <= uj x_i + li x_j - li uj, w <= lj x_i + ui x_j - ui lj
    out[0] = McRow{-uj, -li, -li * uj, 'L'};
    out[1] = McRow{-lj, -ui, -ui * lj, 'L'};
  }
}

// Hangs the QP companion (lp's rows over its columns with its true Q) and
// its KKT problem on the record of node: the root bounding and the KKT
// tightening of the nodes read them. The record owns both.
int attach_companion(Environment *env, Problem *lp, Problem *node) {
  MipQuadRecord *r = mipquad_record(node);
  if (!r) return 0;
  int st = 0;
  Problem *companion = lp_clone(env, lp, &st);
  if (!companion) return st ? st : ZRVERR_NO_MEMORY;
  if ((st = qp_change_problem_type(env, companion, PROBTYPE_QP)) || (st = lp_flush_pending(env, companion))) {
    lp_free(env, &companion);
    return st;
  }
  r->companion = companion;
  r->kkt_problem = mipquad_build_kkt(env, companion, &st);
  return st;
}

// The node LP: lp's rows over its columns and the auxiliary columns of the
// record, the linearised objective and two McCormick rows per term.
int build(Spatial *s, Environment *env, Problem *lp) {
  int st = 0;
  s->node_lp = lp_clone(env, lp, &st);
  if (!s->node_lp) return st ? st : ZRVERR_NO_MEMORY;
  if ((st = mipquad_linearize(env, s->node_lp))) return st;
  if ((st = lp_flush_pending(env, s->node_lp))) return st;
  const MipQuadRecord *r = mipquad_record(s->node_lp);
  s->n = lp->data->ncols;
  s->total = s->node_lp->data->ncols;
  s->sigma = lp->data->objsense < 0 ? -1.0 : 1.0;
  s->obj.assign(lp->data->obj, lp->data->obj + s->n);
  s->obj.resize(size_t(s->total), 0.0);
  if (r) {
    // Squares: ½ Q_jj on the square's column; products: Q_ij once per pair.
    for (int32_t k = 0; k < r->square_count; ++k) {
      const int32_t j = r->square_src[k], w = r->square_aux[k];
      s->obj[w] = 0.5 * r->qdiag[j];
      s->terms.push_back(Term{j, j, w, s->sigma * s->obj[w], -1});
    }
    for (int32_t j = 0; j < r->orig_cols && r->entry_total > 0; ++j)
      for (int64_t e = r->entry_begin[j]; e < r->entry_begin[j] + r->entry_count[j]; ++e) {
        const int32_t i = r->entry_row[e], w = r->entry_aux[e];
        if (w < 0 || i <= j) continue;
        s->obj[w] = r->entry_value[e];
        s->terms.push_back(Term{j, i, w, s->sigma * s->obj[w], -1});
      }
    // The auxiliary columns are the last ones of the node LP.
    for (const Term &t : s->terms)
      if (t.w < s->n || t.w >= s->total) return ZRVERR_UNSUPPORTED;
    if ((st = mip_quad_candidates(r, s->obj.data(), &s->cands))) return st;
  }
  // The node keeps of Q only the squares that agree with the sense (a
  // convex separable QP); without any it is an LP.
  MiqpQ q;
  if ((st = miqp_read_q(env, lp, &q))) return st;
  for (int32_t j = 0; j < s->n; ++j)
    for (int64_t k = q.beg[j]; k < q.beg[j + 1]; ++k) {
      const int32_t i = q.ind[k];
      if (i == j && s->sigma * q.val[k] > 0) {
        s->node_qp = true;
        continue;
      }
      if (i >= j && (st = qp_chg_coef(env, s->node_lp, i, j, 0.0))) return st;
    }
  if (!s->node_qp && (st = qp_change_problem_type(env, s->node_lp, PROBTYPE_LP))) return st;
  if (s->node_qp && (st = qp_change_problem_type(env, s->node_lp, PROBTYPE_QP))) return st;
  if ((st = lp_flush_pending(env, s->node_lp))) return st;
  std::vector<int32_t> idx(size_t(s->total));
  for (int32_t j = 0; j < s->total; ++j) idx[j] = j;
  if ((st = chg_obj(env, s->node_lp, s->total, idx.data(), s->obj.data()))) return st;
  // Rows with placeholder coefficients; every node sets them from its bounds.
  const int32_t base = s->node_lp->data->nrows;
  std::vector<double> rhs;
  std::vector<char> sense;
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  std::vector<double> val;
  for (Term &t : s->terms) {
    t.row = base + static_cast<int32_t>(rhs.size());
    McRow rows[2];
    const LpData *d = lp->data;
    mccormick(t, d->lb[t.i], d->ub[t.i], d->lb[t.j], d->ub[t.j], rows);
    for (const McRow &m : rows) {
      beg.push_back(static_cast<int64_t>(ind.size()));
      rhs.push_back(m.rhs), sense.push_back(m.sense);
      ind.push_back(t.w), val.push_back(1.0);
      ind.push_back(t.i), val.push_back(m.a);
      if (t.j != t.i) ind.push_back(t.j), val.push_back(m.b);
    }
  }
  s->model_rows = s->global_rows = s->node_lp->data->nrows;
  if (rhs.empty()) return 0;
  if ((st = attach_companion(env, lp, s->node_lp))) return st;
  s->mccormick_rows = static_cast<int32_t>(rhs.size());
  if ((st = chg_add_rows(env, s->node_lp, 0, s->mccormick_rows, static_cast<int64_t>(ind.size()), rhs.data(),
                         sense.data(), beg.data(), ind.data(), val.data(), nullptr, nullptr)) ||
      (st = lp_flush_pending(env, s->node_lp)))
    return st;
  s->global_rows = s->node_lp->data->nrows;
  // The binary model of the products, for the zero-half cuts of the BQP
  // separator; none for squares only.
  if (s->bqp_level >= 0 && (st = bqp_build_model(env, s->node_lp, &s->bqp))) return st;
  return 0;
}

// Pass limits of the BQP cut loops: the root's, and a node's by level (0
// automatic: none with rows, as at 3 without; 1 at every tenth node; 2 one
// pass at every node; 3 passes while the separator is under way).
constexpr int kRootBqpPasses = 20;
// Cuts one separation adds: the node QPs slow down with many rows at once.
constexpr int kBqpCutsPerPass = 200;
constexpr int kNodeBqpPasses = 10;
int node_bqp_passes(const Spatial &s, int64_t node_count) {
  if (s.bqp_dropped) return 0;
  const int level = s.bqp_level == 0 && s.model_rows == 0 ? 3 : s.bqp_level;
  if (level <= 0) return 0;
  if (level == 1) return node_count % 10 == 0 ? 1 : 0;
  return level == 2 ? 1 : kNodeBqpPasses;
}

// Removes the rows of node_lp from first on.
int drop_rows_from(Environment *env, Problem *node_lp, int32_t first) {
  const int32_t rows = node_lp->data->nrows;
  if (rows <= first) return 0;
  if (int st = chg_del_rows(env, node_lp, first, rows - 1)) return st;
  return lp_flush_pending(env, node_lp);
}

// One BQP separation at the LP point x of the node LP, whose bounds are the
// node's: the cuts found become rows of the node LP. *added counts them.
int add_bqp_cuts(Spatial *s, const double *x, bool blended, BqpNodeState *state, int32_t *added) {
  *added = 0;
  Environment *env = s->env;
  Problem *node_lp = s->node_lp;
  const LpData *d = node_lp->data;
  CutPool *pool = nullptr;
  if (int st = cutpool_create(env, 1000, 100000, CUTPOOL_EXACT, 0, nullptr, &pool)) return st;
  int64_t nonzeros = 0;
  int st = bqp_separate(env, mipquad_record(node_lp), s->bqp, s->total, x, d->lb, d->ub, kBqpCutsPerPass,
                        100 * int64_t{kBqpCutsPerPass}, blended,
                        state, pool, added, &nonzeros);
  std::vector<double> rhs;
  std::vector<char> sense;
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  std::vector<double> val;
  for (int32_t slot = 0; !st && slot < pool->count; ++slot) {
    Cut *c = nullptr;
    if (cutpool_get_cut(pool, slot, &c) || !c || c->tag < 0 || c->nnz <= 0) continue;
    beg.push_back(static_cast<int64_t>(ind.size()));
    rhs.push_back(c->rhs), sense.push_back(c->sense);
    ind.insert(ind.end(), c->indices, c->indices + c->nnz);
    val.insert(val.end(), c->values, c->values + c->nnz);
  }
  cutpool_free(&pool);
  if (st) return st;
  *added = static_cast<int32_t>(rhs.size());
  if (rhs.empty()) return 0;
  if (int st = chg_add_rows(env, node_lp, 0, *added, static_cast<int64_t>(ind.size()), rhs.data(), sense.data(),
                            beg.data(), ind.data(), val.data(), nullptr, nullptr))
    return st;
  return lp_flush_pending(env, node_lp);
}

// The rows of cuts from first on that the LP point leaves slack (beyond
// 1e-6) are dropped: they bound nothing there.
int purge_slack_cuts(Environment *env, Problem *node_lp, int32_t first) {
  const int32_t rows = node_lp->data->nrows;
  if (rows <= first) return 0;
  std::vector<double> slack(size_t(rows - first));
  if (int st = soln_get_slack(env, node_lp, slack.data(), first, rows - 1)) return st;
  std::vector<int32_t> del(size_t(rows), 0);
  bool any = false;
  for (int32_t i = first; i < rows; ++i)
    if (std::fabs(slack[size_t(i - first)]) > 1e-6) del[i] = 1, any = true;
  if (!any) return 0;
  if (int st = chg_del_setrows(env, node_lp, del.data())) return st;
  return lp_flush_pending(env, node_lp);
}

using LpResult = MiqpLpResult;

// Iterations a node's relaxation with BQP cut rows may take, per row and
// column of the node LP, and at least; the hidden parameter sets a bound of
// its own instead.
constexpr int64_t kCutNodeItersPerLine = 10;
constexpr int64_t kCutNodeItersMin = 2000;
int64_t cut_solve_bound(Environment *env, int64_t lines) {
  const int64_t fixed = kParamBqpSolveIterations.get(env);
  const int64_t bound = fixed >= 0 ? fixed : std::max(kCutNodeItersMin, kCutNodeItersPerLine * lines);
  return std::min(bound, kParamItlim.get(env));
}

// The root cut loop's iterations per row and column of the node LP.
constexpr int64_t kRootLoopItersPerLine = 75;

// Solves the node LP. With BQP cut rows beyond the model's and the
// McCormick rows, the solve gets a bounded number of iterations: warm
// started from the node before, the simplex may stall on a node QP with
// many cut rows (the same node from a fresh start takes some thousand
// steps). Past the bound the solve runs once more from a fresh start;
// should that pass the bound too, or should solves have passed it
// kStallsBeforeDrop times in the run, the cut rows go for good (the
// relaxation without them is weaker, still valid for every node, and
// its nodes are solved many times faster) and the node is solved again
// without a bound.
constexpr int64_t kStallsBeforeDrop = 2;
int solve_relaxation(Spatial *s, LpResult *result) {
  Environment *env = s->env;
  Problem *node_lp = s->node_lp;
  const int32_t base = s->model_rows + s->mccormick_rows;
  if (s->bqp_dropped || node_lp->data->nrows <= base)
    return miqp_solve_relaxation(env, node_lp, s->node_qp, result, &s->loop_iterations);
  const int64_t effort = cut_solve_bound(env, int64_t{node_lp->data->nrows} + node_lp->data->ncols);
  {
    ParamRunScope bounded(env);
    if (int st = bounded.set(kParamItlim, effort)) return st;
    const int st = s->node_qp ? entry_qp_optimize(env, node_lp, nullptr) : entry_lp_optimize(env, node_lp, nullptr);
    if (st) return st;
    s->loop_iterations += std::max<int64_t>(0, query_get_itcnt(env, node_lp));
    if (node_lp->solstat != ZRV_STAT_ITERATION_LIMIT) {
      // Any other outcome goes through the usual retry and reading.
      if (node_lp->solstat == ZRV_STAT_OPTIMAL || node_lp->solstat == ZRV_STAT_INFEASIBLE) {
        *result = node_lp->solstat == ZRV_STAT_OPTIMAL ? LpResult::Solved : LpResult::Infeasible;
        return 0;
      }
    } else {
      ++s->bqp_stalls;
    }
    if (s->bqp_stalls < kStallsBeforeDrop) {
      if (int st = miqp_solve_relaxation(env, node_lp, s->node_qp, result, &s->loop_iterations)) return st;
      if (*result != LpResult::Failed || node_lp->solstat != ZRV_STAT_ITERATION_LIMIT) return 0;
    }
  }
  s->bqp_dropped = true;
  if (kParamMipdisplay.get(env) > 0)
    msg_printf(env->chan_results, "BQP cuts removed from the node relaxations (solves past %lld iterations: %lld).\n",
               static_cast<long long>(effort), static_cast<long long>(s->bqp_stalls));
  s->global_rows = base;
  if (int st = drop_rows_from(env, node_lp, base)) return st;
  return miqp_solve_relaxation(env, node_lp, s->node_qp, result, &s->loop_iterations);
}

// Sets the node's bounds (the auxiliary columns' from the products of the
// original bounds) and McCormick rows, and solves the node LP.
int solve_node(Spatial *s, const Node *node, LpResult *result, double *value, std::vector<double> &x) {
  std::vector<double> lb(node->lb), ub(node->ub);
  lb.resize(size_t(s->total)), ub.resize(size_t(s->total));
  std::vector<int32_t> rows, cols;
  std::vector<double> vals, rhs;
  std::vector<int32_t> rhs_rows;
  for (const Term &t : s->terms) {
    const double li = lb[t.i], ui = ub[t.i], lj = lb[t.j], uj = ub[t.j];
    if (t.i == t.j)
      mipquad_square_bounds(li, ui, &lb[t.w], &ub[t.w]);
    else
      mipquad_product_bounds(li, ui, lj, uj, &lb[t.w], &ub[t.w]);
    McRow m[2];
    mccormick(t, li, ui, lj, uj, m);
    for (int k = 0; k < 2; ++k) {
      rows.push_back(t.row + k), cols.push_back(t.i), vals.push_back(m[k].a);
      if (t.j != t.i) rows.push_back(t.row + k), cols.push_back(t.j), vals.push_back(m[k].b);
      rhs_rows.push_back(t.row + k), rhs.push_back(m[k].rhs);
    }
  }
  Environment *env = s->env;
  if (int st = miqp_set_bounds(env, s->node_lp, s->total, lb.data(), ub.data())) return st;
  if (!rows.empty()) {
    if (int st = chg_coeflist(env, s->node_lp, static_cast<int64_t>(rows.size()), rows.data(), cols.data(),
                              vals.data()))
      return st;
    if (int st = chg_rhs(env, s->node_lp, static_cast<int64_t>(rhs.size()), rhs_rows.data(), rhs.data())) return st;
  }
  if (int st = solve_relaxation(s, result)) return st;
  if (*result != LpResult::Solved) return 0;
  if (int st = soln_get_objval(env, s->node_lp, value)) return st;
  return soln_get_x(env, s->node_lp, x.data(), 0, s->total - 1);
}

// The BQP cut loop of a node whose LP was solved (x, *value): up to passes
// separations, the node LP solved again after each that added cuts. At the
// root the blended rounds run, the cuts left slack after a solve go and
// those left binding stay for every node; elsewhere they go with the node.
// *result and *value end as the last solve gave them. Before every pass the
// run's time limits are looked at, and at the root the iterations its
// solves took: a loop that reaches either ends with the cuts it has.
int bqp_cut_loop(Spatial *s, bool root, int passes, LpResult *result, double *value, std::vector<double> &x) {
  if (!s->bqp && !mipquad_record(s->node_lp)) return 0;
  BqpNodeState state;
  const int32_t first = s->node_lp->data->nrows;
  const int64_t budget = root ? bqp_root_iteration_budget(s->env, int64_t{first} + s->node_lp->data->ncols, kRootLoopItersPerLine) : -1;
  s->loop_iterations = 0;
  int passes_run = 0;
  for (int pass = 0; pass < passes; ++pass) {
    // The search notes the limit itself before its next node; this test
    // only ends the passes.
    MiqpEnd probe;
    if (s->limits && miqp_time_is_up(s->env, *s->limits, s->clock, &probe)) break;
    // A loop that spent its budget has made its solves expensive: it counts
    // as a solve past its bound, so that nodes that stall too drop the rows
    // soon.
    if (budget >= 0 && s->loop_iterations >= budget) {
      ++s->bqp_stalls;
      break;
    }
    ++passes_run;
    int32_t added = 0;
    const int64_t stalls = s->bqp_stalls;
    if (int st = add_bqp_cuts(s, x.data(), root, &state, &added)) return st;
    if (added == 0) break;
    if (!root) s->bqp_applied += added;
    if (int st = solve_relaxation(s, result)) return st;
    if (*result != LpResult::Solved) return 0;
    if (int st = soln_get_objval(s->env, s->node_lp, value)) return st;
    if (int st = soln_get_x(s->env, s->node_lp, x.data(), 0, s->total - 1)) return st;
    // A solve past its bound ends the passes: more rows make the next one
    // no easier. With the cut rows gone, none are left to keep.
    if (s->bqp_dropped) break;
    if (s->bqp_stalls != stalls) {
      if (root)
        if (int st = purge_slack_cuts(s->env, s->node_lp, first)) return st;
      break;
    }
    // Past the blended rounds, the loop goes on while the separator does.
    if (!root && state.state != 0) break;
    // The root's rows stay few: the cuts its point leaves slack go.
    if (root)
      if (int st = purge_slack_cuts(s->env, s->node_lp, first)) return st;
  }
  if (root && kParamMipdisplay.get(s->env) > 1)
    msg_printf(s->env->chan_results, "BQP cut loop at the root: %d passes, %lld iterations (budget %lld).\n",
               passes_run, static_cast<long long>(s->loop_iterations), static_cast<long long>(budget));
  if (!root || s->bqp_dropped) return 0;
  s->bqp_applied += s->node_lp->data->nrows - first;
  s->global_rows = s->node_lp->data->nrows;
  return 0;
}

int run(Environment *env, Problem *lp, const Stopwatch *total) {
  MipSolveRecord *solve = lp->mip->solve;
  IncumbentState *inc = solve->incumbent;
  const MiqpLimits limits = miqp_read_limits(env);
  ParamRunScope params(env);
  params.set(kParamPreind, 0);
  params.set(kParamSimdisplay, 0);
  params.set(kParamLpmethod, 2);
  params.set(kParamQpmethod, 2);
  params.set(kParamTilim, 1e75);
  params.set(kParamDettilim, 1e75);
  params.set(kParamOptimalitytarget, 0);
  Spatial s;
  s.env = env;
  s.limits = &limits;
  s.clock = total;
  s.bqp_level = kParamBqpcuts.get(env);
  if (int st = build(&s, env, lp)) return st;
  const LpData *d = lp->data;
  const double offset = s.sigma * d->objoffset;
  const QuadScoreSettings settings = mip_quad_settings(env, nullptr);
  TickCounter *ticks = lp_ticks(env);

  auto root = std::make_unique<Node>(Node{-kNoValue, s.seq++, {}, {}});
  root->lb.assign(d->lb, d->lb + s.n);
  root->ub.assign(d->ub, d->ub + s.n);
  std::vector<double> x(size_t(s.total) + 1);
  MiqpEnd end;
  int status = 0;
  // Root bounds of the columns in quadratic terms by LP over the rows: a
  // tighter box gives tighter McCormick rows from the first node on.
  Problem *kkt = mipquad_kkt_problem(s.node_lp);
  if (kkt) {
    std::vector<double> lo(s.node_lp->data->lb, s.node_lp->data->lb + s.total);
    std::vector<double> up(s.node_lp->data->ub, s.node_lp->data->ub + s.total);
    int outcome = 0;
    if ((status = mipquad_root_bounds(env, s.node_lp, lo.data(), up.data(), &outcome, d->ctype))) return status;
    if (outcome == MIPQUAD_ROOT_INFEASIBLE) {
      miqp_settle(env, lp, end);
      return 0;
    }
    if (outcome != MIPQUAD_ROOT_BOUNDED) {
      end.unbounded = true;
      miqp_settle(env, lp, end);
      return 0;
    }
    for (int32_t j = 0; j < s.n; ++j)
      root->lb[j] = std::max(root->lb[j], lo[j]), root->ub[j] = std::min(root->ub[j], up[j]);
  }
  const double eps = kParamEpint.get(env);
  for (int32_t j = 0; j < s.n; ++j) {
    if (!d->ctype || (d->ctype[j] != 'B' && d->ctype[j] != 'I')) continue;
    s.ints.push_back(j);
    // Integer bounds are rounded inward: the relaxation of [0.5, 2.5] is [1, 2].
    root->lb[j] = std::ceil(root->lb[j] - eps);
    root->ub[j] = std::floor(root->ub[j] + eps);
  }
  s.open.push(std::move(root));
  std::vector<KktFixing> fixings;
  while (!s.open.empty()) {
    if (miqp_ends_before_node(env, limits, total, incumbent_get_objective(inc), s.open.best_bound(), &end)) break;
    std::unique_ptr<Node> node = s.open.pop();
    // Every optimum of the node is a first-order point of the QP over its
    // box: a node whose KKT problem has none holds no optimum, and the
    // columns the conditions pin to a bound are fixed there.
    // With integer columns open the optimum need not be a first-order point
    // of the relaxation: the conditions are imposed once all are fixed.
    bool integers_fixed = true;
    for (int32_t j : s.ints) integers_fixed = integers_fixed && node->lb[j] == node->ub[j];
    if (kkt && integers_fixed) {
      int infeasible = 0;
      fixings.clear();
      status = prop_kkt_tighten_bounds(env, kkt, node->lb.data(), node->ub.data(), nullptr, &infeasible, &fixings);
      if (status) break;
      if (infeasible) {
        __atomic_store_n(&solve->counters.nodes_done, ++end.nodes, __ATOMIC_RELAXED);
        ++s.kkt_pruned;
        continue;
      }
      for (const KktFixing &f : fixings) {
        if (f.col < 0 || f.col >= s.n) continue;
        if (f.sense == 'G') node->lb[f.col] = std::max(node->lb[f.col], std::min(node->ub[f.col], f.value));
        else node->ub[f.col] = std::min(node->ub[f.col], std::max(node->lb[f.col], f.value));
      }
    }
    LpResult result = LpResult::Failed;
    double v = kNoValue;
    // The cuts of the node before are not the cuts of this one.
    if ((status = drop_rows_from(env, s.node_lp, s.global_rows))) break;
    status = solve_node(&s, node.get(), &result, &v, x);
    const bool at_root = end.nodes == 0;
    __atomic_store_n(&solve->counters.nodes_done, ++end.nodes, __ATOMIC_RELAXED);
    // The root's point meets the rows and the box: it is offered before the
    // cut loop, so that a long loop still leaves a solution behind.
    if (!status && result == LpResult::Solved && at_root && s.bqp_level >= 0)
      status = miqp_offer(env, lp, x.data(), &end);
    if (!status && result == LpResult::Solved && s.bqp_level >= 0)
      status = bqp_cut_loop(&s, at_root, at_root ? kRootBqpPasses : node_bqp_passes(s, end.nodes), &result, &v, x);
    if (status) break;
    if (miqp_relaxation_ends_search(result, &end)) {
      // The node stays open: its bound is the search's too.
      end.open_bound = std::min(end.open_bound, node->bound);
      break;
    }
    if (result == LpResult::Infeasible) continue;
    const double bound = std::max(s.sigma * v + offset, node->bound);
    // A fractional integer column is branched on first.
    const int32_t t = miqp_most_fractional(s.ints, x, eps);
    if (t >= 0) {
      const int32_t j = s.ints[t];
      auto down = std::make_unique<Node>(Node{bound, s.seq++, node->lb, node->ub});
      auto up = std::make_unique<Node>(Node{bound, s.seq++, node->lb, node->ub});
      down->ub[j] = std::floor(x[j]);
      up->lb[j] = std::ceil(x[j]);
      s.open.push(std::move(down));
      s.open.push(std::move(up));
      continue;
    }
    // The LP point meets the rows and the node's bounds: a candidate.
    if ((status = miqp_offer(env, lp, x.data(), &end))) break;
    // At the root and at every tenth node, a first-order point of the true
    // QP over the node's box, started from the candidate, may improve it.
    if (kkt && (end.nodes == 1 || end.nodes % kPolishInterval == 0)) {
      QuadPolishResult polished{};
      std::vector<double> px(x);
      if ((status = quadaux_polish_incumbent(env, s.node_lp, d->ctype, px.data(), v, &polished))) break;
      if (polished.improved) {
        ++s.polished;
        if ((status = miqp_offer(env, lp, px.data(), &end))) break;
      }
    }
    const double now = incumbent_get_objective(inc);
    if (now < kNoValue && bound >= now - miqp_closing_gap(limits, now)) continue;
    std::vector<double> lb(node->lb), ub(node->ub);
    lb.resize(size_t(s.total)), ub.resize(size_t(s.total));
    for (const Term &t : s.terms) lb[t.w] = -1e20, ub[t.w] = 1e20;
    QuadBranchCandidate best{};
    const QuadBranchDecision decision =
        mip_quad_choose(env, s.cands, s.total, x.data(), lb.data(), ub.data(), nullptr, static_cast<int>(s.sigma),
                        &settings, -1.0, &best, ticks);
    if (decision == QuadBranchDecision::Infeasible) continue;
    // No violated product on a column wider than the product tolerance:
    // the LP value is the objective at the LP point, offered above.
    if (decision == QuadBranchDecision::KeepExisting) continue;
    const int32_t f = best.column;
    const double split = std::clamp(best.split, node->lb[f], node->ub[f]);
    auto down = std::make_unique<Node>(Node{bound, s.seq++, node->lb, node->ub});
    auto up = std::make_unique<Node>(Node{bound, s.seq++, node->lb, node->ub});
    if (d->ctype && (d->ctype[f] == 'B' || d->ctype[f] == 'I')) {
      // An integer column splits between integers; its whole range stays
      // covered.
      const double below = std::min(std::floor(split), node->ub[f] - 1.0);
      down->ub[f] = below;
      up->lb[f] = below + 1.0;
    } else {
      down->ub[f] = split;
      up->lb[f] = split;
    }
    s.open.push(std::move(down));
    s.open.push(std::move(up));
  }
  if (status) return status;
  if (!s.open.empty()) end.open_bound = std::min(end.open_bound, s.open.best_bound());
  if (kParamMipdisplay.get(env) > 0 && kkt)
    msg_printf(env->chan_results, "KKT tightening: %lld nodes proven empty; %lld candidates polished.\n",
               static_cast<long long>(s.kkt_pruned), static_cast<long long>(s.polished));
  if (kParamMipdisplay.get(env) > 0 && !s.terms.empty()) {
    msg_printf(env->chan_results, "McCormick cuts applied:  %lld\n", static_cast<long long>(s.mccormick_rows));
    if (s.bqp_level >= 0)
      msg_printf(env->chan_results, "BQP cuts applied:  %lld\n", static_cast<long long>(s.bqp_applied));
  }
  miqp_settle(env, lp, end);
  return 0;
}

}  // namespace

bool miqp_spatial_takes(Environment *env, Problem *lp) {
  const LpData *d = lp->data;
  if (d->ncols <= 0) return false;
  for (int32_t j = 0; j < d->ncols; ++j)
    if (d->ctype && d->ctype[j] != 'C' && d->ctype[j] != 'B' && d->ctype[j] != 'I') return false;
  MiqpQ q;
  try {
    if (miqp_read_q(env, lp, &q)) return false;
  } catch (const std::bad_alloc &) {
    return false;
  }
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (q.beg[j + 1] == q.beg[j]) continue;
    if (!(d->lb[j] > -kBoxLimit && d->ub[j] < kBoxLimit && d->lb[j] <= d->ub[j])) return false;
  }
  // A convex objective is solved directly by the node QPs of the ordinary
  // search; this one takes only a Q with a direction of negative curvature.
  std::vector<double> direction;
  try {
    direction.resize(size_t(d->ncols));
  } catch (const std::bad_alloc &) {
    return false;
  }
  return qp_indef_certificate(env, lp, direction.data()) == 0;
}

int miqp_spatial_search(Environment *env, Problem *lp, const Stopwatch *total) {
  try {
    return run(env, lp, total);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}
