// What a MIP run leaves, read through the exported interface and the MIP
// data's predicates: results and the incumbent by solution status, the
// incumbent's values and slacks as the solution queries hand them out, the
// incumbent's node number, and the node-log header and status texts.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mip/run/best_bound.h"
#include "mip/incumbent/incumbent.h"
#include "mip/mip_fixture.h"
#include "mip/data/result_queries.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "test_tmp.h"
#include "zarno.h"

namespace {

class PredicatesTest : public MipTest {
 protected:
  std::string results, log;
  // Maximise x0 + 2 x1 + 3 x2 over two integers and one continuous column,
  // with rows x0 + 2 x1 <= 4, x0 - x1 + x2 >= -1 and 1 <= x0 + x1 <= 3.
  void make_mip() {
    add_cols(3);
    char types[] = {'I', 'I', 'C'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
    const int idx[] = {0, 1, 2};
    const double obj[] = {1, 2, 3};
    ASSERT_EQ(ZRVchgobj(env, lp, 3, const_cast<int *>(idx), const_cast<double *>(obj)), 0);
    ZRVchgobjsen(env, lp, -1);
    double rhs[] = {4, -1, 1};
    char sense[] = {'L', 'G', 'R'};
    int beg[] = {0, 2, 5};
    int ind[] = {0, 1, 0, 1, 2, 0, 1};
    double val[] = {1, 2, 1, -1, 1, 1, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 3, 7, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    int row = 2;
    double range = 2;
    ASSERT_EQ(ZRVchgrngval(env, lp, 1, &row, &range), 0);
  }
  // The state a run leaves: a solve record and the given status.
  MipSolveRecord *run_left(int status) {
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    EXPECT_EQ(lp_mip_record_ensure(env, lp), 0);
    EXPECT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
    lp->solstat = status;
    return lp->mip ? lp->mip->solve : nullptr;
  }
  // An incumbent of the maximisation's value (stored negated) with or
  // without its vector, found at the given node number.
  void incumbent(MipSolveRecord *r, const double *x, double value, int64_t node_number = 17) {
    int32_t accepted = 0;
    if (x) {
      ASSERT_EQ(incumbent_update(r->incumbent, env, lp, nullptr, 0, 0, -value, 5, node_number, 0, 0, x, 0, 0, nullptr,
                                 0, nullptr, nullptr, 1, &accepted),
                0);
    } else {
      ASSERT_EQ(incumbent_update_simple(r->incumbent, env, 0, 0, 5, node_number, -value, 0, 0, &accepted), 0);
    }
    ASSERT_EQ(accepted, 1);
  }
  void capture_output() {
    Channel *res, *warn, *err, *lg;
    env_get_channels(env, &res, &warn, &err, &lg);
    msg_add_func_destination(env, res, &results, sink);
    msg_add_func_destination(env, lg, &log, sink);
  }
};

// The predicates by solution status, with and without an incumbent; a
// fixed problem's own status decides whether its MIP is proven optimal.
TEST_F(PredicatesTest, ResultsAndIncumbentByStatus) {
  make_mip();
  struct Case {
    int status;
    bool with_incumbent;
    int results, found, relaxed, valid, proven, lp_relaxed;
  } cases[] = {
      {0, true, 0, 0, 0, 0, 0, 0},     // a record without a status is no result
      {101, false, 1, 0, 0, 0, 0, 0},  // no incumbent: nothing to prove
      {101, true, 1, 1, 0, 1, 1, 0},   {115, true, 1, 1, 0, 1, 1, 0},
      {102, true, 1, 1, 0, 1, 0, 0},   // within tolerance only
      {120, true, 1, 1, 1, 0, 0, 1},   {125, true, 1, 1, 1, 0, 0, 1},
      {126, true, 1, 1, 1, 0, 0, 0},   {127, true, 1, 1, 1, 0, 0, 0},
  };
  const double x[] = {1, 1, 0.5};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    MipSolveRecord *r = run_left(c.status);
    ASSERT_NE(r, nullptr);
    if (c.with_incumbent) incumbent(r, x, 4.5);
    EXPECT_EQ(mipdata_has_mip_results(lp), c.results);
    EXPECT_EQ(mipdata_find_incumbent(lp), c.found);
    EXPECT_EQ(mipdata_has_incumbent(lp), c.found);
    EXPECT_EQ(mipdata_status_relaxed(lp), c.relaxed);
    EXPECT_EQ(mipdata_incumbent_valid(lp), c.valid);
    EXPECT_EQ(mipdata_optimality_proven(lp), c.proven);
    EXPECT_EQ(lp_status_relaxed(lp), c.lp_relaxed);
    int method = -2, type = -2, pfeas = -2, dfeas = -2;
    ASSERT_EQ(ZRVsolninfo(env, lp, &method, &type, &pfeas, &dfeas), 0);
    EXPECT_EQ(type, c.found ? 3 : 0);  // primal values only
    EXPECT_EQ(pfeas, c.valid);
    EXPECT_EQ(dfeas, c.proven);
    EXPECT_EQ(method, !c.results ? -1 : (c.relaxed ? 11 : 12));
  }
  EXPECT_EQ(mipdata_find_incumbent(nullptr), 0);
  EXPECT_EQ(mipdata_status_relaxed(nullptr), 0);
}

TEST_F(PredicatesTest, FixedProblemIsProvenByItsOwnStatus) {
  make_mip();
  MipSolveRecord *r = run_left(101);
  const double x[] = {1, 1, 0.5};
  incumbent(r, x, 4.5);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 3), 0) << errors;
  ASSERT_NE(lp->fixed, nullptr);
  EXPECT_EQ(mipdata_find_incumbent(lp), 1);  // answered from the MIP data it keeps
  lp->fixed->solstat = 1;
  EXPECT_EQ(mipdata_optimality_proven(lp), 0);
  lp->fixed->solstat = 101;
  EXPECT_EQ(mipdata_optimality_proven(lp), 1);
}

// A MIP's solution queries answer from the incumbent: objective in the
// problem's sense, values over a range, slacks computed from the vector
// (a ranged row's slack is its activity minus its right-hand side).
TEST_F(PredicatesTest, SolutionQueriesReadTheIncumbent) {
  make_mip();
  double xs[3] = {-1, -1, -1};
  EXPECT_EQ(ZRVgetx(env, lp, xs, 0, 2), 1217);  // never optimised
  MipSolveRecord *r = run_left(101);
  EXPECT_EQ(ZRVgetx(env, lp, xs, 0, 2), 1217);  // no incumbent
  incumbent(r, nullptr, 4.0);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_EQ(obj, 4.0);
  EXPECT_EQ(ZRVgetx(env, lp, xs, 0, 2), 3023);  // a value without its vector
  double slack[3] = {0, 0, 0};
  EXPECT_EQ(ZRVgetslack(env, lp, slack, 0, 2), 3023);

  const double x[] = {1, 1, 0.5};
  incumbent(r, x, 4.5);
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_EQ(obj, 4.5);
  ASSERT_EQ(ZRVgetx(env, lp, xs, 1, 2), 0);
  EXPECT_EQ(xs[0], 1.0);
  EXPECT_EQ(xs[1], 0.5);
  ASSERT_EQ(ZRVgetslack(env, lp, slack, 0, 2), 0);
  EXPECT_DOUBLE_EQ(slack[0], 1.0);   // 4 - 3
  EXPECT_DOUBLE_EQ(slack[1], -1.5);  // -1 - 0.5
  EXPECT_DOUBLE_EQ(slack[2], 1.0);   // 2 - 1
  ASSERT_EQ(ZRVgetslack(env, lp, slack, 2, 2), 0);
  EXPECT_DOUBLE_EQ(slack[0], 1.0);

  int stat = 0;
  double all_x[3], all_slack[3], pi[3];
  ASSERT_EQ(ZRVsolution(env, lp, &stat, &obj, all_x, nullptr, all_slack, nullptr), 0);
  EXPECT_EQ(stat, 101);
  EXPECT_EQ(obj, 4.5);
  EXPECT_EQ(std::vector<double>(all_x, all_x + 3), std::vector<double>(x, x + 3));
  EXPECT_DOUBLE_EQ(all_slack[1], -1.5);
  EXPECT_EQ(ZRVsolution(env, lp, &stat, &obj, nullptr, pi, nullptr, nullptr), 1017);  // no duals for a MIP

  double gap = -1;
  mipdata_bestbound_fill(r->bestbound, -5.0);  // bound 5 on the maximisation
  // An optimal search has proved its incumbent: no gap is left.
  ASSERT_EQ(ZRVgetmiprelgap(env, lp, &gap), 0);
  EXPECT_EQ(gap, 0.0);
  double bound = 0;
  ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
  EXPECT_EQ(bound, 4.5);
  // A search stopped by its node limit still has the gap to its bound.
  lp->solstat = 105;
  ASSERT_EQ(ZRVgetmiprelgap(env, lp, &gap), 0);
  EXPECT_DOUBLE_EQ(gap, 0.5 / (4.5 + 1e-10));  // (bound - incumbent) / (|incumbent| + 1e-10)
  lp->solstat = 101;
  double cutoff = 0;
  ASSERT_EQ(ZRVgetcutoff(env, lp, &cutoff), 0);
  EXPECT_EQ(cutoff, 4.5);  // the incumbent's value
}

// The solution file of a MIP's own incumbent carries the run's counts.
TEST_F(PredicatesTest, SolutionFileCarriesTheRunCounts) {
  make_mip();
  MipSolveRecord *r = run_left(101);
  const double x[] = {1, 1, 0.5};
  incumbent(r, x, 4.5);
  r->counters.nodes_done = 40;
  r->node_offset = 2;
  r->counters.lp_iterations = 1000;
  r->iter_offset = 234;
  const std::string path = test_tmp_path("predicates.sol");
  ASSERT_EQ(ZRVsolwrite(env, lp, path.c_str()), 0) << errors;
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("MIPNodes=\"42\""), std::string::npos) << text;
  EXPECT_NE(text.find("MIPIterations=\"1234\""), std::string::npos) << text;
  EXPECT_NE(text.find("objectiveValue=\"4.5\""), std::string::npos) << text;
}

TEST_F(PredicatesTest, IncumbentNodeNumber) {
  make_mip();
  EXPECT_EQ(ZRVgetnodeint(env, lp), -1);
  EXPECT_EQ(error_lines(), 1);
  EXPECT_NE(errors.find("1217"), std::string::npos) << errors;
  MipSolveRecord *r = run_left(113);
  EXPECT_EQ(ZRVgetnodeint(env, lp), -1);
  EXPECT_EQ(mipdata_incumbent_node_number(env, lp), -1);
  incumbent(r, nullptr, 3.0, 17);
  EXPECT_EQ(ZRVgetnodeint(env, lp), 17);
  EXPECT_EQ(ZRVSgetnodeint(env, lp), 17);
  EXPECT_EQ(mipdata_incumbent_node_number(env, lp), 17);
  EXPECT_EQ(mipdata_incumbent_node_number(env, nullptr), -1);
  EXPECT_EQ(error_lines(), 2);
}

TEST_F(PredicatesTest, StartsAndOrder) {
  make_mip();
  EXPECT_EQ(mipdata_has_order(lp), 0);
  EXPECT_EQ(mipdata_has_mipstarts(lp), 0);
  int cols[] = {0, 1}, prio[] = {2, 1};
  ASSERT_EQ(ZRVcopyorder(env, lp, 2, cols, prio, nullptr), 0);
  EXPECT_EQ(mipdata_has_order(lp), 1);
  EXPECT_EQ(mipdata_has_mipstarts(lp), 0);
  EXPECT_EQ(mipdata_has_order(nullptr), 0);
}

TEST_F(PredicatesTest, NodeLogHeaders) {
  capture_output();
  struct Case {
    int display, search;
    const char *results, *log;
  } cases[] = {
      {0, 0, "\nNode log . . .\n", ""},
      {1, 1, "\nNode log . . .\n", ""},
      {2, 0,
       "\n        Nodes                                         Cuts/\n"
       "   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap\n\n",
       ""},
      {4, 1,
       "\n        Nodes                                         Cuts/\n"
       "   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap\n\n",
       "         Variable B NodeID Parent  Depth"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.display);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, c.display), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPSEARCH, c.search), 0);
    results.clear();
    log.clear();
    mip_node_log_header(env);
    EXPECT_EQ(results, c.results);
    // The log channel also carries the results; the extra line is its own.
    EXPECT_EQ(std::string(c.log).empty(), log.find("Variable B NodeID") == std::string::npos) << log;
    if (*c.log) EXPECT_NE(log.find(c.log), std::string::npos) << log;
  }
}

TEST_F(PredicatesTest, NodeLogStatusTexts) {
  struct Case {
    int status, width;
    const char *text;
  } cases[] = {
      {0, 13, "  no solution"},
      {12, 13, "       cutoff"},
      {22, 15, "       cutoff  "},
      {10, 13, "  non-optimal"},  // shown as status 6
      {6, 13, "  non-optimal"},
      {103, 13, "integer infea"},  // cut to the width, then no room for blanks
      {103, 25, "  integer infeasible     "},
      {999, 13, "Unknown stat "},
      {999, 24, "  Unknown status value  "},
      {0, 5, "  no "},
      {0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " " << c.width);
    std::vector<char> buf(static_cast<size_t>(c.width) + 8, '#');
    mip_nodelog_status_text(env, c.status, buf.data(), c.width);
    EXPECT_EQ(std::string(buf.data()), c.text);
    EXPECT_EQ(buf[static_cast<size_t>(c.width) + 1], '#') << "wrote past the terminator";
  }
}

}  // namespace
