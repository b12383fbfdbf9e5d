// Strong branching on the node problem of a mixed-integer QP: estimates of a
// hand-solved model and of the children solved from scratch, the values of
// the special cases, the early ends, the settings and the node left as they
// were, and the MIP's entries reaching it on one and four threads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/branch/set_measures.h"
#include "mip/data/working_copies.h"
#include "mip/lp/tableau_penalties.h"
#include "model/problem.h"
#include "qp/qpsplx.h"
#include "qp/qpstrong.h"
#include "alloc_failure.h"
#include "qp_fixture.h"
#include "runtime/mt/team.h"
#include "runtime/param_access.h"
#include "simplex/host/strong_branching.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

// Columns x (I, [0, 5]), y ([0, 5]), w ([0, 4]), u (I, [0, 1]), t ([0, 0.6]),
// p (I, [0, 1]), q ([0.4, 0.45]); minimise
//   x^2 - 4.8x + y^2 - 2.6y + w + u^2 - u + t^2 - t + (p - 0.1)^2
// subject to x + y + w <= 10, u + t = 0.5, p + q = 0.5.
// By hand: x = 2.4, y = 1.3, w = 0, u = t = 0.25, and p = 0.1 (q in
// [0.4, 0.45] leaves p in [0.05, 0.1]), so q sits at its lower bound. The
// objective omits the constant 0.01 of (p - 0.1)^2: the p term adds -0.01
// and the node's objective is -7.45 - 0.375 - 0.01. Both children of p are
// infeasible.
constexpr int kX = 0, kW = 2, kU = 3, kP = 5, kCols = 7;
constexpr double kNode = -7.45 - 0.375 - 0.01;
constexpr double kXDown = -7.29 - 0.375 - 0.01;  // x = 2
constexpr double kXUp = -7.09 - 0.375 - 0.01;    // x = 3
constexpr double kUDown = -7.45 - 0.25 - 0.01;   // u = 0, t = 0.5
const char kTypes[kCols + 1] = "ICCICIC";

class QpStrongBranch : public QpEnvTest {
 protected:
  ZRVLPptr mip = nullptr;
  Problem *node = nullptr;

  void SetUp() override { open_env(); }
  void TearDown() override {
    ZRVfreeprob(env, &mip);
    ZRVcloseZARNO(&env);
  }

  // The MIQP of the comment in sense `sense` (the objective negated for a
  // maximisation), its node problem solved by the QP simplex.
  void build(int sense, bool solve = true) {
    int st = 0;
    mip = ZRVcreateprob(env, &st, "sbq");
    ASSERT_NE(mip, nullptr);
    std::vector<double> obj = {-4.8, -2.6, 1, -1, -1, -0.2, 0};
    std::vector<double> qd = {2, 2, 0, 2, 2, 2, 0};
    for (auto &v : obj) v *= sense;
    for (auto &v : qd) v *= sense;
    std::vector<double> lb = {0, 0, 0, 0, 0, 0, 0.4}, ub = {5, 5, 4, 1, 0.6, 1, 0.45};
    std::vector<double> rhs = {10, 0.5, 0.5};
    char senses[] = "LEE";
    std::vector<int> beg = {0, 1, 2, 3, 4, 5, 6}, cnt = {1, 1, 1, 1, 1, 1, 1}, ind = {0, 0, 0, 1, 1, 2, 2};
    std::vector<double> val(7, 1.0);
    ASSERT_EQ(ZRVcopylp(env, mip, kCols, 3, sense, obj.data(), rhs.data(), senses, beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), nullptr),
              0);
    std::vector<int> qb(kCols), qc(kCols), qi;
    std::vector<double> qv;
    for (int j = 0; j < kCols; ++j) {
      qb[j] = static_cast<int>(qi.size());
      qc[j] = qd[j] != 0 ? 1 : 0;
      if (qd[j] != 0) qi.push_back(j), qv.push_back(qd[j]);
    }
    ASSERT_EQ(ZRVcopyquad(env, mip, qb.data(), qc.data(), qi.data(), qv.data()), 0);
    ASSERT_EQ(ZRVcopyctype(env, mip, const_cast<char *>(kTypes)), 0);
    ASSERT_EQ(mipdata_create_node_problem(env, mip), 0);
    node = mip->node;
    ASSERT_EQ(node->probtype, PROBTYPE_NODEQP);
    if (!solve) return;
    ASSERT_EQ(qp_simplex_driver(env, node, nullptr, kQpMethodDual, 0), 0);
    ASSERT_EQ(node->solstat, ZRV_STAT_OPTIMAL);
  }

  struct Out {
    int status = 0;
    std::vector<double> down, up;
    std::vector<int32_t> dc, uc;
    int64_t iterations = -1;
  };
  Out run(const std::vector<int32_t> &cands, int64_t itlim = 1000, int32_t lookahead = SB_LOOKAHEAD_NEVER) {
    Out o;
    const auto n = cands.size();
    o.down.assign(n, 0), o.up.assign(n, 0), o.dc.assign(n, 0), o.uc.assign(n, 0);
    StrongBranchQpRequest req{};
    req.ctype = kTypes;
    req.candidates = cands.data();
    req.count = static_cast<int32_t>(n);
    req.tolerance = 1e-6;
    req.down = o.down.data(), req.up = o.up.data();
    req.down_count = o.dc.data(), req.up_count = o.uc.data();
    req.iteration_limit = itlim;
    req.lookahead = lookahead;
    req.iterations = &o.iterations;
    o.status = qp_strong_branch(env, node, &req);
    return o;
  }

  // What a run must leave as it was: the parameters a run changes, the
  // node's solution, start, bounds and its KKT problem's bounds.
  struct Snapshot {
    std::vector<double> dbl, x, lb, ub, kkt_lb, kkt_ub, kkt_rhs;
    std::vector<int> ints, cstat;
    double obj = 0;
    int stat = 0;
    bool operator==(const Snapshot &) const = default;
  };
  Snapshot snapshot() {
    Snapshot s;
    // 1017: the hidden final-check level.
    for (int p : {ZRV_PARAM_ADVIND, ZRV_PARAM_DPRIIND, ZRV_PARAM_REINV, ZRV_PARAM_SCAIND, ZRV_PARAM_PREIND, 1017}) {
      int v = 0;
      ZRVgetintparam(env, p, &v);
      s.ints.push_back(v);
    }
    ZRVINT64 it = 0;
    ZRVgetlongparam(env, ZRV_PARAM_ITLIM, &it);
    s.dbl.push_back(static_cast<double>(it));
    for (int p : {ZRV_PARAM_OBJLLIM, ZRV_PARAM_OBJULIM}) {
      double v = 0;
      ZRVgetdblparam(env, p, &v);
      s.dbl.push_back(v);
    }
    if (node->solution && node->solution->x) {
      s.stat = node->solstat;
      s.obj = node->solution->objective;
      s.x.assign(node->solution->x, node->solution->x + kCols);
    }
    if (node->start && node->start->cstat) s.cstat.assign(node->start->cstat, node->start->cstat + kCols);
    s.lb.assign(node->data->lb, node->data->lb + kCols);
    s.ub.assign(node->data->ub, node->data->ub + kCols);
    if (node->qp && node->qp->kkt) {
      const LpData *k = node->qp->kkt->data;
      s.kkt_lb.assign(k->lb, k->lb + k->ncols);
      s.kkt_ub.assign(k->ub, k->ub + k->ncols);
      s.kkt_rhs.assign(k->rhs, k->rhs + k->nrows);
    }
    return s;
  }
};

// The hand-solved estimates and the special values, in both senses: a
// branched integer column (2.4 to x <= 2 and x >= 3), a nonbasic continuous
// column (-sense 1e20 on both sides), a child the simplex finds infeasible
// (sense 1e75) beside a feasible one, and the fractional counts.
TEST_F(QpStrongBranch, EstimatesOfAHandSolvedNode) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    build(sense);
    double z = 0;
    ASSERT_EQ(ZRVsolution(env, node, nullptr, &z, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_NEAR(z, sense * kNode, 1e-9);
    const Out o = run({kX, kW, kU});
    ASSERT_EQ(o.status, 0);
    EXPECT_NEAR(o.down[0], sense * kXDown, 1e-7);
    EXPECT_NEAR(o.up[0], sense * kXUp, 1e-7);
    EXPECT_EQ(o.down[1], -sense * 1e20);
    EXPECT_EQ(o.up[1], -sense * 1e20);
    EXPECT_NEAR(o.down[2], sense * kUDown, 1e-7);
    EXPECT_EQ(o.up[2], sense * 1e75);
    // The children of x keep u and p fractional; u's down child keeps x at
    // 2.4 and p at 0.1.
    EXPECT_EQ(o.dc[0], 2);
    EXPECT_EQ(o.uc[0], 2);
    EXPECT_EQ(o.dc[1], -1);
    EXPECT_EQ(o.dc[2], 2);
    EXPECT_EQ(o.uc[2], -1);
    EXPECT_GT(o.iterations, 0);
    ZRVfreeprob(env, &mip);
  }
}

// Every estimate equals the child QP solved from scratch by the exported
// optimizer on a copy of the model without integrality. A lower objective
// limit between the node's objective and the children's changes nothing:
// the QP simplex passing it on its way down proves nothing of a child's
// optimum, so no child is stopped there and given the cutoff.
TEST_F(QpStrongBranch, EstimatesEqualChildrenSolvedFromScratch) {
  build(1);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJLLIM, -7.7), 0);
  const Out o = run({kX, kU});
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(node->solstat, ZRV_STAT_OPTIMAL);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJLLIM, -1e75), 0);
  struct Child {
    int col;
    char kind;
    double bound;
    double estimate;
  };
  for (const Child &c : {Child{kX, 'U', 2, o.down[0]}, Child{kX, 'L', 3, o.up[0]}, Child{kU, 'U', 0, o.down[1]}}) {
    int st = 0;
    ZRVLPptr child = ZRVcloneprob(env, mip, &st);
    ASSERT_NE(child, nullptr);
    std::vector<char> cont(kCols, 'C');
    ASSERT_EQ(ZRVcopyctype(env, child, cont.data()), 0);
    ASSERT_EQ(ZRVchgprobtype(env, child, 5), 0);  // a continuous QP
    int idx = c.col;
    char kind = c.kind;
    double b = c.bound;
    ASSERT_EQ(ZRVchgbds(env, child, 1, &idx, &kind, &b), 0);
    ASSERT_EQ(ZRVqpopt(env, child), 0);
    int stat = 0;
    double obj = 0;
    ASSERT_EQ(ZRVsolution(env, child, &stat, &obj, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(stat, ZRV_STAT_OPTIMAL);
    EXPECT_NEAR(c.estimate, obj, 1e-9 * (1 + std::fabs(obj))) << c.col << c.kind;
    ZRVfreeprob(env, &child);
  }
}

// Early ends and limits: both children of p are infeasible, so the node is
// cut off and x after it keeps the node's objective and no count; with a
// look-ahead of 0 the run stops after the first candidate that is best when
// tried; an iteration limit of 0 leaves the children at the node's
// objective.
TEST_F(QpStrongBranch, EarlyEndsAndLimits) {
  build(1);
  double z = 0;
  ASSERT_EQ(ZRVsolution(env, node, nullptr, &z, nullptr, nullptr, nullptr, nullptr), 0);
  Out o = run({kP, kX});
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.down[0], 1e75);
  EXPECT_EQ(o.up[0], 1e75);
  EXPECT_EQ(o.down[1], z);
  EXPECT_EQ(o.up[1], z);
  EXPECT_EQ(o.dc[1], -1);

  o = run({kX, kU}, 1000, 0);
  ASSERT_EQ(o.status, 0);
  EXPECT_NEAR(o.down[0], kXDown, 1e-7);
  EXPECT_EQ(o.down[1], z);  // not tried

  o = run({kX}, 0);
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.down[0], z);
  EXPECT_EQ(o.up[0], z);
}

// The errors, each leaving the settings and the node as they were: an
// unsolved node (1252, nothing solved), a candidate equal to the column
// count (error 1201 with the index, -1201), indicator data (refused), a
// negative count and a missing output.
TEST_F(QpStrongBranch, ErrorsLeaveEverythingAsItWas) {
  build(1, false);
  Out o = run({kX});
  EXPECT_EQ(o.status, ZRVERR_NOT_OPTIMAL);
  EXPECT_EQ(node->solution, nullptr);
  ZRVfreeprob(env, &mip);

  build(1);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REINV, 50), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_ITLIM, 77), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJULIM, 1e30), 0);
  ASSERT_EQ(ZRVsetintparam(env, 1017, 3), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, -1), 0);
  // The node's own re-solve is what the run measures against; take the
  // snapshot after one so that the comparison is bit for bit.
  ASSERT_EQ(run({kX}).status, 0);
  const Snapshot before = snapshot();
  errors.clear();
  o = run({kX, kCols});
  EXPECT_EQ(o.status, -ZRVERR_COL_INDEX);
  EXPECT_NE(errors.find("Column index " + std::to_string(kCols) + " out of range"), std::string::npos) << errors;
  EXPECT_NEAR(o.down[0], kXDown, 1e-7);
  EXPECT_TRUE(before == snapshot());

  StrongBranchQpRequest req{};
  int32_t cand = kX;
  double d = 0, u = 0;
  req.candidates = &cand;
  req.count = 1;
  req.down = &d, req.up = &u;
  req.ind = reinterpret_cast<const IndicatorData *>(&req);  // any indicator data
  EXPECT_EQ(qp_strong_branch(env, node, &req), ZRVERR_UNSUPPORTED);
  req.ind = nullptr;
  req.count = -1;
  EXPECT_EQ(qp_strong_branch(env, node, &req), ZRVERR_BAD_ARGUMENT);
  req.count = 1;
  req.up = nullptr;
  EXPECT_EQ(qp_strong_branch(env, node, &req), ZRVERR_NULL_POINTER);
  EXPECT_TRUE(before == snapshot());
}

// Short memory at every allocation of a run ends it with 1001 (or lets it
// finish), never with another outcome or a crash, and leaves the settings, the node's
// bounds and its KKT problem's bounds as they were.
TEST_F(QpStrongBranch, ShortMemoryAtEveryAllocation) {
  build(1);
  ASSERT_EQ(run({kX, kU}).status, 0);
  const Snapshot before = snapshot();
  const int64_t n = allocations_made([&] { EXPECT_EQ(run({kX, kU}).status, 0); });
  ASSERT_GT(n, 0);
  for (int64_t nth = 1; nth <= n; ++nth) {
    SCOPED_TRACE(nth);
    int st;
    {
      FailAllocation f(nth);
      st = run({kX, kU}).status;
    }
    // (-1001: the node's solution query failed, already reported.)
    EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY || st == -ZRVERR_NO_MEMORY) << st;
    const Snapshot after = snapshot();
    EXPECT_EQ(before.ints, after.ints);
    EXPECT_EQ(before.dbl, after.dbl);
    EXPECT_EQ(before.lb, after.lb);
    EXPECT_EQ(before.ub, after.ub);
    // The node is solved again from its basis for the next round.
    if (node->solstat != ZRV_STAT_OPTIMAL) ASSERT_EQ(qp_simplex_driver(env, node, nullptr, kQpMethodDual, 0), 0);
  }
}

// A short iteration limit raises the refactorization interval for the run
// (seen from the LP callback of the children's solves) and puts it back.
TEST_F(QpStrongBranch, RefactorIntervalDuringTheRun) {
  build(1);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REINV, 50), 0);
  struct Seen {
    std::vector<int> reinv;
  } seen;
  // The run's own value, which the user's query does not show.
  auto cb = [](ZRVENVptr e, void *, int, void *h) {
    static_cast<Seen *>(h)->reinv.push_back(kParamReinv.get(e));
    return 0;
  };
  ASSERT_EQ(ZRVsetlpcallbackfunc(env, cb, &seen), 0);
  const Out o = run({kX}, 100);
  ASSERT_EQ(o.status, 0);
  ASSERT_FALSE(seen.reinv.empty());
  for (int v : seen.reinv) EXPECT_EQ(v, 101);
  int after = 0;
  ZRVgetintparam(env, ZRV_PARAM_REINV, &after);
  EXPECT_EQ(after, 50);
  ZRVsetlpcallbackfunc(env, nullptr, nullptr);
}

// The MIP's entry dispatches a QP node to the QP's run, with the same
// estimates on one thread and on four (inside a team run, as the MIP calls
// it, so that idle workers take blocks on child environments); the exported
// function refuses a QP.
TEST_F(QpStrongBranch, MipEntriesDispatchToTheQpRun) {
  build(1);
  const std::vector<int32_t> cands = {kX, kW, kU, kP};
  const Out ref = run(cands);
  ASSERT_EQ(ref.status, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
  struct Call {
    Problem *node;
    const std::vector<int32_t> *cands;
    int32_t threads;
    Out out;
  };
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Call call{node, &cands, threads, {}};
    const auto n = cands.size();
    call.out.down.assign(n, 0), call.out.up.assign(n, 0), call.out.dc.assign(n, 0), call.out.uc.assign(n, 0);
    const int team = team_run(
        env, &call,
        [](Environment *e, void *arg) {
          auto *c = static_cast<Call *>(arg);
          c->out.status = strong_branch_mip(e, c->node, nullptr, nullptr, kTypes, c->cands->data(), 1e-6,
                                            static_cast<int32_t>(c->cands->size()), c->out.down.data(),
                                            c->out.up.data(), c->out.dc.data(), c->out.uc.data(), nullptr, 1000,
                                            SB_LOOKAHEAD_NEVER, 0, c->threads, &c->out.iterations);
          return c->out.status;
        },
        4, 1, 0);
    ASSERT_EQ(team, 0);
    EXPECT_EQ(call.out.down, ref.down);
    EXPECT_EQ(call.out.up, ref.up);
    EXPECT_EQ(call.out.dc, ref.dc);
    EXPECT_EQ(call.out.uc, ref.uc);
    EXPECT_GT(call.out.iterations, 0);
    if (threads == 4) EXPECT_GE(env->clone_count, 2) << "the candidates did not go to child environments";
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 0), 0);
  int c = kX;
  double d = 0, u = 0;
  EXPECT_EQ(ZRVstrongbranch(env, node, &c, 1, &d, &u, 100), ZRVERR_NOT_FOR_QP);
}

// A set candidate through the MIP's entry for sets: the type-1 set {y, t}
// split at its second member. Its left child (y = 0) has the objective
// -5.76 - 0.375 - 0.01, its right child (t = 0, so u = 0.5)
// -5.76 - 1.69 - 0.25 - 0.01; both by hand. A user abort from the LP
// callback ends a run with 1263 and the settings back.
TEST_F(QpStrongBranch, SetCandidatesAndAbort) {
  build(1, false);
  char type = '1';
  int beg = 0, members[2] = {1, 4};
  double weights[2] = {1, 2};
  ASSERT_EQ(ZRVaddsos(env, mip, 1, 2, &type, &beg, members, weights, nullptr), 0);
  ASSERT_EQ(mipdata_create_node_problem(env, mip), 0);  // the node of the model with its set
  node = mip->node;
  int st = 0;
  SosBranchData *sos = branch_sos_data_create(env, mip, &st);
  ASSERT_NE(sos, nullptr);
  ASSERT_EQ(qp_simplex_driver(env, node, nullptr, kQpMethodDual, 0), 0);
  ASSERT_EQ(node->solstat, ZRV_STAT_OPTIMAL);
  const int32_t set = 0;
  const int64_t split = 1;
  double left = 0, right = 0;
  int32_t lc = 0, rc = 0;
  ASSERT_EQ(strong_branch_mip_ext(env, node, sos, nullptr, kTypes, 1e-6, &set, &split, 1, &left, &right, &lc, &rc,
                                  1000, 0, 1),
            0);
  EXPECT_NEAR(left, -5.76 - 0.375 - 0.01, 1e-7);
  EXPECT_NEAR(right, -5.76 - 1.69 - 0.25 - 0.01, 1e-7);
  EXPECT_GT(lc, 0);
  EXPECT_GT(rc, 0);
  branch_sos_data_free(&sos);

  const Snapshot before = snapshot();
  auto stop = [](ZRVENVptr, void *, int, void *) { return 1; };
  ASSERT_EQ(ZRVsetlpcallbackfunc(env, stop, nullptr), 0);
  EXPECT_EQ(run({kX}).status, ZRVERR_STRONG_ABORTED);
  ZRVsetlpcallbackfunc(env, nullptr, nullptr);
  const Snapshot after = snapshot();
  EXPECT_EQ(before.ints, after.ints);
  EXPECT_EQ(before.dbl, after.dbl);
  EXPECT_EQ(before.kkt_lb, after.kkt_lb);
  EXPECT_EQ(before.lb, after.lb);
}

// Tableau penalties of a node solved by the QP simplex, through the MIP's
// estimate: columns x, z, r (all integer), minimise
// x^2 - 4.8x + z^2 - 9.99999z subject to x + z <= 100, r = 2.5 with r in
// [0, 5]. By hand x = 2.4 (forcing it to 2 costs 0.16, to 3 costs 0.36,
// nothing else moves), z = 4.999995 (within 1e-5 of 5: no estimate) and r
// held at 2.5 by its row, which its reduced cost cannot move: entering, it
// moves only the row's dual and the reduced cost of the row's slack (at its
// bound 0), which blocks at once one way (no information, 0) and nothing
// blocks the other (1e75). A node without an optimal solution gives zeros.
// The maximisation of the negated objective gives the same estimates: the
// objective lost either way. Short memory gives zeros, never a wrong value.
TEST_F(QpStrongBranch, TableauPenaltiesOfAQpNode) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    ZRVfreeprob(env, &mip);
    int st = 0;
    mip = ZRVcreateprob(env, &st, "pen");
    ASSERT_NE(mip, nullptr);
    std::vector<double> obj = {-4.8, -9.99999, 0}, lb = {0, 0, 0}, ub = {5, 10, 5}, rhs = {100, 2.5};
    char senses[] = "LE";
    std::vector<int> beg = {0, 1, 2}, cnt = {1, 1, 1}, ind = {0, 0, 1};
    std::vector<double> val = {1, 1, 1};
    for (auto &v : obj) v *= sense;
    ASSERT_EQ(ZRVcopylp(env, mip, 3, 2, sense, obj.data(), rhs.data(), senses, beg.data(), cnt.data(), ind.data(),
                        val.data(), lb.data(), ub.data(), nullptr),
              0);
    std::vector<int> qb = {0, 1, 2}, qc = {1, 1, 0}, qi = {0, 1};
    std::vector<double> qv = {2.0 * sense, 2.0 * sense};
    ASSERT_EQ(ZRVcopyquad(env, mip, qb.data(), qc.data(), qi.data(), qv.data()), 0);
    char types[] = "III";
    ASSERT_EQ(ZRVcopyctype(env, mip, types), 0);
    ASSERT_EQ(mipdata_create_node_problem(env, mip), 0);
    node = mip->node;
    const int32_t cols[3] = {0, 1, 2};
    const double frac[3] = {0.4, 0.5, 0.5};
    double down[3] = {-1, -1, -1}, up[3] = {-1, -1, -1};
    branch_tableau_penalties(env, node, 3, cols, frac, down, 1e-5, up);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(down[i], 0.0);
      EXPECT_EQ(up[i], 0.0);
    }

    ASSERT_EQ(qp_simplex_driver(env, node, nullptr, kQpMethodDual, 0), 0);
    ASSERT_EQ(node->solstat, ZRV_STAT_OPTIMAL);
    branch_tableau_penalties(env, node, 3, cols, frac, down, 1e-5, up);
    EXPECT_NEAR(down[0], 0.16, 1e-9);
    EXPECT_NEAR(up[0], 0.36, 1e-9);
    EXPECT_EQ(down[1], 0.0);
    EXPECT_EQ(up[1], 0.0);
    EXPECT_EQ(down[2], 0.0);
    EXPECT_EQ(up[2], 1e75);
    // A fractional part within the tolerance of 0 gives no estimate either.
    const double near_zero[1] = {5e-6};
    branch_tableau_penalties(env, node, 1, cols, near_zero, down, 1e-5, up);
    EXPECT_EQ(down[0], 0.0);
    EXPECT_EQ(up[0], 0.0);
    // Short memory anywhere gives no estimate or the right one.
    const int64_t n = allocations_made([&] { branch_tableau_penalties(env, node, 1, cols, frac, down, 1e-5, up); });
    EXPECT_GT(n, 0);
    for (int64_t nth = 1; nth <= n; ++nth) {
      FailAllocation f(nth);
      branch_tableau_penalties(env, node, 1, cols, frac, down, 1e-5, up);
      EXPECT_TRUE(down[0] == 0.0 || std::fabs(down[0] - 0.16) < 1e-9) << nth << " " << down[0];
      EXPECT_TRUE(up[0] == 0.0 || std::fabs(up[0] - 0.36) < 1e-9) << nth << " " << up[0];
    }
  }
}

}  // namespace
