// The node log as the text it prints: which lines are due, the column
// formats, the incumbent lines, the workers' round-robin order, the
// elapsed-time and node-file reports and the incumbent files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "fileio/xmlread.h"
#include "mip/run/best_bound.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/search/node_log.h"
#include "mip/search/nodes/tree.h"
#include "mip/run/solve_record.h"
#include "runtime/params.h"
#include "runtime/stream.h"
#include "test_tmp.h"

namespace {

// Fixture for the tests that print through a log handle. What goes to the result channel is
// collected in out and what goes to the log channel in logch, so a test checks text and not
// internal state. The tree is a plain zeroed member that solve points to; tests set its byte
// counts by hand instead of running a search.
class NodeLogTest : public MipTest {
 protected:
  std::string out, logch;
  MipSolveRecord *solve = nullptr;
  MipControl control{};
  BbTree tree{};
  NodeLogHandle *handle = nullptr;
  std::vector<NodeLogHandle *> workers;

  // The base SetUp must run first, since it provides env and lp. The log handle is created last,
  // once solve, the incumbent state, the tree and the display settings are in place.
  void SetUp() override {
    MipTest::SetUp();
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &out, sink);
    msg_add_func_destination(env, log, &logch, sink);
    add_cols(2);
    solve = new MipSolveRecord{};
    solve->objective_value = -1e75;
    ASSERT_EQ(incumbent_state_create_for(env, 2, 1, 0.0, 0.0, &solve->incumbent), 0);
    tree.memory_limit = 1e75;
    solve->tree = &tree;
    // Tests that need another level or interval change control before their first line; the
    // interval of 100 is what holds back most nodes by default.
    control.display = 2;
    control.display_interval = 100;
    ASSERT_EQ(param_set_int(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
    ASSERT_EQ(mip_nodelog_create(env, lp, solve, &handle, nullptr), 0);
  }
  // Worker handles go before the main handle they were created from, the incumbent state before
  // the record that points to it, and the base TearDown last because the frees still need env. The
  // tree is a member, so solve is deleted without freeing it.
  void TearDown() override {
    for (NodeLogHandle *&w : workers) mip_nodelog_free(env, &w);
    mip_nodelog_free(env, &handle);
    EXPECT_EQ(handle, nullptr);
    incumbent_state_free(&solve->incumbent, nullptr);
    delete solve;
    MipTest::TearDown();
  }
  // Stores the point (1, 2) with the given objective. IncumbentFileReadsBackEqual relies on these
  // two values when it reads the solution file back. A failed assertion here leaves this helper
  // but not the calling test.
  void set_incumbent(double value) {
    const double x[2] = {1.0, 2.0};
    int32_t accepted = 0;
    ASSERT_EQ(incumbent_update(solve->incumbent, env, lp, nullptr, 0, 0, value, 1, 1, 1, 0, x, 0, 0, nullptr, 0,
                               nullptr, nullptr, 0, &accepted),
              0);
  }
  // A counted node line of objective obj from handle h.
  int node(NodeLogHandle *h, double obj, double best_integer = 1e75, double bound = 0.0, int32_t status = 0) {
    // A best integer of 1e75 stands for no incumbent, so the flag after status is derived from it.
    // The 17 and the 2 show up in the ItCnt and IInf columns that ColumnFormats matches. The final
    // 1 makes the call advance the node count; CutSummariesAndDisplayLevels passes 0 there.
    return mip_nodelog_root_line(env, h, solve, lp, &control, nullptr, obj, bound, best_integer, 'N', status,
                                 best_integer < 1e75, nullptr, 3, 17, 2, 0, 0, 1);
  }
  // The node-count column of every node line printed.
  std::vector<long long> printed_nodes() const {
    std::vector<long long> nodes;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      // A node line starts with a blank or '*'. The length test drops short lines, and the search
      // for "Node" drops the header and any node-file report, whose text would make stoll throw.
      if (line.size() < 40 || (line[0] != ' ' && line[0] != '*') || line.find("Node") != std::string::npos) continue;
      // The six characters after the marker hold the node number: "*    42 " gives "    42", which
      // stoll reads as 42. A '+' after the number lies outside them.
      nodes.push_back(std::stoll(line.substr(1, 6)));
    }
    return nodes;
  }
  static int count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
};

TEST_F(NodeLogTest, IntervalGivesEveryHundredthNodeAndIncumbentLines) {
  for (int i = 0; i < 250; ++i) {
    // Nodes 0 to 41 have been counted by now, so the incumbent line carries the number 42, which
    // is no multiple of 100 and would not be printed otherwise.
    if (i == 42) {
      set_incumbent(7.0);
      ASSERT_EQ(mip_nodelog_incumbent_line(env, handle, solve, &control, lp, 7.0, 1, 100, 0), 0);
    }
    ASSERT_EQ(node(handle, 1.5, i >= 42 ? 7.0 : 1e75), 0);
  }
  EXPECT_EQ(printed_nodes(), (std::vector<long long>{0, 42, 100, 200}));
  EXPECT_EQ(count(out, "   Node  Left     Objective  IInf  Best Integer    Best Bound    ItCnt     Gap"), 1);
  // The incumbent line: '*', "integral" and the best integer.
  EXPECT_NE(out.find("*    42 "), std::string::npos) << out;
  EXPECT_NE(out.find("     integral     0        7.0000"), std::string::npos) << out;
}

// The stamps run at 1000000 units to a tick, so 1000 ticks are 1000000000 units. Most limits are
// tested in pairs, one unit short and exactly reached: at 100 printed lines the wait is 4 x 1000
// ticks, so 3999999999 units are not enough and 4000000000 are.
TEST_F(NodeLogTest, DueByTicksWhenIntervalIsZero) {
  struct Case {
    int64_t interval, n, printed, last, stamp;
    int due;
  };
  const Case cases[] = {
      {0, 0, 0, 5, 6, 1},                          // node 0 always
      {0, 3, 0, 0, 1, 1},                          // no report yet
      {0, 3, 5, 1000, 1000 + 250000000 - 1, 0},    // a quarter of 1000 ticks while under 10 lines
      {0, 3, 5, 1000, 1000 + 250000000, 1},
      {0, 3, 10, 1000, 1000 + 999999999, 0},       // then 1000 ticks
      {0, 3, 10, 1000, 1000 + 1000000000, 1},
      {0, 3, 100, 1000, 1000 + 3999999999, 0},     // x4 from 100 lines
      {0, 3, 100, 1000, 1000 + 4000000000, 1},
      {0, 3, 1000, 1000, 1000 + 16000000000, 1},   // x16 from 1000
      {0, 3, 1000, 1000, 1000 + 15999999999, 0},
      {0, 3, 10000, 1000, 1000 + 64000000000, 1},  // x64 from 10000
      {0, 3, 10000, 1000, 1000 + 63999999999, 0},
      {-4, 3, 10, 1000, 1000 + 4000000, 1},        // a negative interval gives the tick step
      {-4, 3, 10, 1000, 1000 + 3999999, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.printed << " " << c.stamp - c.last);
    // The third argument says whether a line may be printed and the fourth whether there is a new
    // incumbent; here they are 1 and 0, so the interval and the elapsed units decide.
    EXPECT_EQ(mip_nodelog_line_due(c.interval, c.n, 1, 0, c.printed, c.last, c.stamp), c.due);
  }
  // A line that may not be printed is never due, a new incumbent always.
  EXPECT_EQ(mip_nodelog_line_due(100, 0, 0, 0, 0, 0, 0), 0);
  // Node 7 is off the interval of 100 and the line may not be printed, yet the new incumbent
  // overrides both.
  EXPECT_EQ(mip_nodelog_line_due(100, 7, 0, 1, 0, 0, 0), 1);
}

// The interval is still 100 here, so nodes 1 and 2 appear because level 5 ignores it.
TEST_F(NodeLogTest, DisplayFivePrintsEveryNodeUnderAHeader) {
  control.display = 5;
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_MIPDISPLAY, 5), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(node(handle, 1.0), 0);
  EXPECT_EQ(printed_nodes(), (std::vector<long long>{0, 1, 2}));
  EXPECT_EQ(count(out, "Best Integer"), 3);
}

TEST_F(NodeLogTest, ColumnFormats) {
  control.display_interval = 1;
  set_incumbent(1.0);
  // Printing the incumbent first brings the header out before the clear, so the checks below look
  // at node lines alone.
  ASSERT_EQ(mip_nodelog_incumbent_line(env, handle, solve, &control, lp, 1.0, 1, 0, 0), 0);
  out.clear();
  // The objective is too wide for fixed notation and switches to an exponent. The gap, (1 - (-10))
  // / 1, is too large for its column and becomes dashes.
  ASSERT_EQ(node(handle, 12345678.9, 1.0, -10.0), 0);  // gap 1100 %
  EXPECT_NE(out.find(" 1.23457e+07     2 "), std::string::npos) << out;
  EXPECT_NE(out.find("       17     --- \n"), std::string::npos) << out;
  out.clear();
  // The gap is (1 - 0.5) / 1, printed as 50.00%.
  ASSERT_EQ(node(handle, 0.5, 1.0, 0.5), 0);
  EXPECT_NE(out.find("       0.5000     2        1.0000        0.5000       17   50.00%\n"), std::string::npos) << out;
  out.clear();
  // A status of 1 replaces the objective and the IInf count with a word; below, an objective of
  // 1e75 does the same with "cutoff".
  ASSERT_EQ(node(handle, 0.5, 1.0, 0.5, 1), 0);
  EXPECT_NE(out.find("   infeasible       "), std::string::npos) << out;
  out.clear();
  ASSERT_EQ(node(handle, 1e75, 1.0, 0.5), 0);
  EXPECT_NE(out.find("       cutoff       "), std::string::npos) << out;
}

TEST_F(NodeLogTest, HeuristicIncumbentNoBetterPrintsNothing) {
  set_incumbent(5.0);
  // The last argument marks a heuristic incumbent, which puts the '+' after the node number.
  ASSERT_EQ(mip_nodelog_incumbent_line(env, handle, solve, &control, lp, 5.0, 1, 0, 1), 0);
  EXPECT_NE(out.find("*     0+"), std::string::npos) << out;
  const std::string before = out;
  ASSERT_EQ(mip_nodelog_incumbent_line(env, handle, solve, &control, lp, 6.0, 1, 0, 1), 0);
  ASSERT_EQ(mip_nodelog_incumbent_line(env, handle, solve, &control, lp, 5.0, 1, 0, 1), 0);
  EXPECT_EQ(out, before);
  // The value passed in is what gets compared: the stored incumbent is still 5 here, and 4 is
  // printed because it beats the last value reported.
  ASSERT_EQ(mip_nodelog_incumbent_line(env, handle, solve, &control, lp, 4.0, 1, 0, 1), 0);
  EXPECT_GT(out.size(), before.size());
}

// Two workers' lines print in round-robin order, whether the workers
// registered their handles or report through plain handles 1 and 2 that the
// search's worker count covers.
class NodeLogRoundRobin : public NodeLogTest, public ::testing::WithParamInterface<bool> {};

// The plain handles live on the stack and share the main handle's log, so they are kept out of
// workers, which TearDown frees.
TEST_P(NodeLogRoundRobin, WorkersPrintInTurn) {
  const bool registered = GetParam();
  control.display_interval = 1;
  NodeLogHandle plain[2] = {{handle->log, 1}, {handle->log, 2}};
  NodeLogHandle *w1 = &plain[0], *w2 = &plain[1];
  if (registered) {
    for (int i = 0; i < 2; ++i) {
      NodeLogHandle *w = nullptr;
      ASSERT_EQ(mip_nodelog_handle_create(env, &w, handle), 0);
      // Handing the handle to workers at once lets TearDown free it even if a later assertion ends
      // the test.
      workers.push_back(w);
    }
    w1 = workers[0];
    w2 = workers[1];
    EXPECT_EQ(w1->thread, 1);
    EXPECT_EQ(w2->thread, 2);
  }
  ASSERT_EQ(mip_nodelog_threads_init(handle, 2, &control), 0);
  // Worker 2 reports first: its line waits for worker 1's of the same round.
  ASSERT_EQ(node(w2, 2.0), 0);
  ASSERT_EQ(node(w2, 2.5), 0);
  EXPECT_EQ(out, "");
  // This line completes the first round and releases 1.0 and then the waiting 2.0; the next one
  // releases 1.5 and then 2.5.
  ASSERT_EQ(node(w1, 1.0), 0);
  ASSERT_EQ(node(w1, 1.5), 0);
  const size_t a = out.find("1.0000"), b = out.find("2.0000"), c = out.find("1.5000"), d = out.find("2.5000");
  // npos is the largest size_t, so once d is known to be found, the chain a < b < c < d also
  // proves that the other three were found.
  ASSERT_NE(d, std::string::npos) << out;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  // Worker 1 has ended: worker 2's lines no longer wait.
  out.clear();
  ASSERT_EQ(mip_nodelog_thread_done(env, w1, lp, &control), 0);
  ASSERT_EQ(node(w2, 3.0), 0);
  EXPECT_NE(out.find("3.0000"), std::string::npos) << out;
  ASSERT_EQ(mip_nodelog_thread_done(env, w2, lp, &control), 0);
  mip_nodelog_threads_free(handle);
}

INSTANTIATE_TEST_SUITE_P(Handles, NodeLogRoundRobin, ::testing::Bool());

// A worker far ahead of the others queues more lines than the queue first
// holds: the queue grows, every line still prints in turn, and the record is
// released cleanly whether the lines printed or not.
TEST_F(NodeLogTest, QueueGrowsForAWorkerFarAhead) {
  control.display_interval = 1;
  NodeLogHandle w1{handle->log, 1}, w2{handle->log, 2};
  ASSERT_EQ(mip_nodelog_threads_init(handle, 2, &control), 0);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(node(&w2, 2.0), 0);
  EXPECT_EQ(out, "");
  // Worker 1 ends without having reported, so nothing is left to wait for and all 300 queued lines
  // come out. Each holds "2.0000" once, as its bound is 0 and it has no incumbent.
  ASSERT_EQ(mip_nodelog_thread_done(env, &w1, lp, &control), 0);
  EXPECT_EQ(count(out, "2.0000"), 300);
  // What these lines print is not checked; they are there so that the record is freed after more
  // reports have come in.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(node(&w1, 1.0), 0);
  mip_nodelog_threads_free(handle);
}

TEST_F(NodeLogTest, ElapsedTimeAfterLinesOneElevenTwentyOne) {
  control.display_interval = 1;
  for (int i = 0; i < 25; ++i) ASSERT_EQ(node(handle, 1.0), 0);
  EXPECT_EQ(count(out, "Elapsed time = "), 3);
  std::istringstream in(out);
  std::string line, previous;
  std::vector<long long> after;
  while (std::getline(in, line)) {
    if (line.rfind("Elapsed time", 0) == 0) after.push_back(std::stoll(previous.substr(1, 6)));
    previous = line;
  }
  EXPECT_EQ(after, (std::vector<long long>{0, 10, 20}));
  EXPECT_NE(out.find("ticks, tree = 0.00 MB)\n"), std::string::npos) << out;
  EXPECT_EQ(count(out, "Nodefile size"), 0);
}

TEST_F(NodeLogTest, NodefileSizeForms) {
  control.display_interval = 1;
  tree.raw_file_bytes = 2.0 * 1048576;
  tree.stored_file_bytes = 0.5 * 1048576;
  // One node is enough, because the first printed line already brings the elapsed-time and
  // node-file reports.
  ASSERT_EQ(node(handle, 1.0), 0);
  EXPECT_NE(out.find("Nodefile size = 2.00 MB (0.50 MB after compression)\n"), std::string::npos) << out;
  // The tree size counts the files at their raw 2 MB, not at the 0.5 MB stored.
  EXPECT_NE(out.find("tree = 2.00 MB"), std::string::npos) << out;
  out.clear();
  tree.stored_file_bytes = tree.raw_file_bytes;
  // The next report comes with the eleventh line, hence ten more nodes. With stored and raw sizes
  // equal, the part about compression is left out.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(node(handle, 1.0), 0);
  EXPECT_NE(out.find("Nodefile size = 2.00 MB\n"), std::string::npos) << out;
}

TEST_F(NodeLogTest, IncumbentFileReadsBackEqual) {
  const std::string prefix = test_tmp_path("p");
  // A file left by an earlier run would otherwise let the read-back pass without anything being
  // written.
  std::remove((prefix + "-00001.sol").c_str());
  ASSERT_EQ(param_set_str(env, ZRV_PARAM_INTSOLFILEPREFIX, prefix.c_str()), 0);
  set_incumbent(3.0);
  ASSERT_EQ(mip_nodelog_incumbent_line(env, handle, solve, &control, lp, 3.0, 1, 0, 0), 0);
  EXPECT_EQ(mip_nodelog_files_written(handle), 1);
  const std::string name = prefix + "-00001.sol";
  EXPECT_NE(out.find("New incumbent written to file '" + name + "'.\n"), std::string::npos) << out << errors;
  std::ifstream f(name, std::ios::binary);
  ASSERT_TRUE(f.good());
  std::stringstream ss;
  ss << f.rdbuf();
  std::string text = ss.str();
  Stream *s = nullptr;
  ASSERT_EQ(io_open_stream(nullptr, nullptr, text.data(), nullptr, nullptr, nullptr, "rb", nullptr, text.size(),
                           nullptr, "no_encoding", IO_COMPRESS_AUTO, &s),
            0);
  XmlSolution sol{};
  EXPECT_EQ(xmlsol_read_solution(env, s, 2, 0, nullptr, nullptr, &sol), 0) << errors;
  io_close_stream(&s);
  ASSERT_NE(sol.x, nullptr);
  EXPECT_EQ(sol.x[0], 1.0);
  EXPECT_EQ(sol.x[1], 2.0);
  xmlsol_solution_free(&sol);

  // An unwritable name: the message on the error channel and the status.
  ASSERT_EQ(param_set_str(env, ZRV_PARAM_INTSOLFILEPREFIX, (prefix + "/no/such/dir/q").c_str()), 0);
  // The new value must beat the 3.0 already reported, or no incumbent would be announced and no
  // write tried.
  set_incumbent(2.0);
  EXPECT_NE(mip_nodelog_incumbent_line(env, handle, solve, &control, lp, 2.0, 1, 0, 0), 0);
  EXPECT_NE(errors.find("Unable to write new incumbent to file"), std::string::npos) << errors;
}

TEST_F(NodeLogTest, LoggingLeavesTheRunTicksAlone) {
  TickCounter *run = env_counter(env);
  const uint64_t before = run->count;
  control.display_interval = 1;
  for (int i = 0; i < 20; ++i) ASSERT_EQ(node(handle, 1.0), 0);
  EXPECT_EQ(run->count, before);
  // The count alone would miss a counter swapped in for the logging and never put back, so the
  // pointer is compared too.
  EXPECT_EQ(env_counter(env), run);
}

TEST_F(NodeLogTest, CutSummariesAndDisplayLevels) {
  // At node 0 the Best Bound column shows the pending cuts.
  control.display = 3;
  control.display_interval = 1;
  int32_t counts[NODELOG_CUT_TYPES] = {};
  counts[3] = 4;
  // The final 0 leaves the node count alone, so the next call to node is still node 0.
  ASSERT_EQ(mip_nodelog_root_line(env, handle, solve, lp, &control, nullptr, 1.0, 0.5, 1e75, 'N', 0, 0, counts, 1, 5,
                                  2, 0, 0, 0),
            0);
  EXPECT_NE(out.find("   Cliques: 4 "), std::string::npos) << out;
  // Later, at display 3, several types get a line of their own.
  ASSERT_EQ(node(handle, 1.0), 0);
  out.clear();
  // The array now holds 4 and 1, which gives the total of 5 below. The four cliques already shown
  // at the root are not added a second time.
  counts[5] = 1;
  mip_nodelog_add_cuts(handle, counts);
  ASSERT_EQ(node(handle, 1.0), 0);
  const size_t cut_line = out.find("       Cuts: 5 ");
  ASSERT_NE(cut_line, std::string::npos) << out;
  // The cut line must come before the line of node 1, the second counted node.
  EXPECT_LT(cut_line, out.find("\n      1 ")) << out;
  EXPECT_EQ(out.find("1.0000     2                Cuts"), std::string::npos) << out;
  // A new incumbent at display 3 is announced.
  set_incumbent(2.0);
  ASSERT_EQ(mip_nodelog_incumbent_line(env, handle, solve, &control, lp, 2.0, 1, 0, 0), 0);
  EXPECT_NE(out.find("Found incumbent of value 2.000000 after "), std::string::npos) << out;
  // Display 1: one line per new incumbent, no node lines.
  control.display = 1;
  out.clear();
  ASSERT_EQ(node(handle, 1.0, 2.0), 0);
  EXPECT_EQ(out, "");
  set_incumbent(1.5);
  ASSERT_EQ(mip_nodelog_incumbent_line(env, handle, solve, &control, lp, 1.5, 1, 0, 0), 0);
  // Three counted nodes have gone by, including the one that display 1 kept silent. The uncounted
  // root line and the incumbent lines do not add to the number.
  EXPECT_NE(out.find("Best integer =   1.500000e+00  Node =       3  Best node = +inf\n"), std::string::npos)
      << out;
}

// The summary gives type -2 for no cuts, the index when a single type has cuts, and -1 for
// several. The -1 in counts[7] is skipped, neither making a second type nor lowering the total
// from 4 to 3.
TEST(NodeLogCuts, SummaryAndLabels) {
  int32_t counts[NODELOG_CUT_TYPES] = {};
  int32_t type = 0, cuts = -1;
  mip_nodelog_cut_summary(counts, &type, &cuts);
  EXPECT_EQ(type, -2);
  EXPECT_EQ(cuts, 0);
  counts[5] = 4;
  counts[7] = -1;
  mip_nodelog_cut_summary(counts, &type, &cuts);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(cuts, 4);
  counts[27] = 2;
  mip_nodelog_cut_summary(counts, &type, &cuts);
  EXPECT_EQ(type, -1);
  EXPECT_EQ(cuts, 6);
  EXPECT_STREQ(mip_nodelog_cut_label(5), "MIRcuts");
  EXPECT_STREQ(mip_nodelog_cut_label(27), "BQP");
  // A type without a label yields an empty string, not a null pointer, which EXPECT_STREQ would
  // tell apart.
  EXPECT_STREQ(mip_nodelog_cut_label(28), "");
}

}  // namespace
