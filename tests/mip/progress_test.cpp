// The MIP progress queries through the exported interface, on a problem
// whose solve record the test fills the way a run leaves it.
#include <cmath>

#include "mip/run/best_bound.h"
#include "mip/mip_fixture.h"
#include "mip/search/progress_queries.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "runtime/ticks.h"
#include "test_data.h"
#include "zarno.h"

namespace {

class ProgressTest : public MipTest {
 protected:
  void make_mip(int objsense) {
    add_cols(3);
    char types[] = {'B', 'I', 'C'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
    ZRVchgobjsen(env, lp, objsense);
  }
  // A new problem in place of the fixture's, made a MIP of the given sense.
  void fresh_mip(int objsense) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    ASSERT_NE(lp, nullptr);
    make_mip(objsense);
  }
  MipSolveRecord *solved() {
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    EXPECT_EQ(lp_mip_record_ensure(env, lp), 0);
    EXPECT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
    lp->solstat = 106;  // node limit, no integer solution
    return lp->mip ? lp->mip->solve : nullptr;
  }
};

TEST_F(ProgressTest, NeverOptimisedMip) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    fresh_mip(sense);
    double v = 0;
    ASSERT_EQ(ZRVgetbestobjval(env, lp, &v), 0);
    EXPECT_EQ(v, sense == 1 ? -1e75 : 1e75);
    EXPECT_EQ(ZRVgetcutoff(env, lp, &v), 1217);
    EXPECT_EQ(ZRVgetmiprelgap(env, lp, &v), 1217);
    int count = -1;
    EXPECT_EQ(ZRVgetnumcuts(env, lp, 0, &count), 1217);
    EXPECT_EQ(ZRVgetnumcuts(env, lp, 19, &count), 1217);  // results are checked before the type
    double ticks = -1, seconds = -1;
    EXPECT_EQ(ZRVEgetrootticks(env, lp, &ticks, &seconds), 0);
    EXPECT_EQ(ticks, 0.0);
    EXPECT_EQ(seconds, 0.0);
  }
}

TEST_F(ProgressTest, BadInput) {
  add_cols(2);  // continuous only: not a MIP
  double v = 0;
  EXPECT_EQ(ZRVgetbestobjval(env, lp, &v), 3003);
  EXPECT_EQ(ZRVgetcutoff(env, lp, &v), 3003);
  char types[] = {'B', 'C'};
  ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  EXPECT_EQ(ZRVgetbestobjval(env, lp, nullptr), 1004);
  ASSERT_NE(solved(), nullptr);
  EXPECT_EQ(ZRVgetcutoff(env, lp, nullptr), 1004);
  EXPECT_EQ(ZRVgetmiprelgap(env, lp, nullptr), 1004);
  int count = 0;
  for (int type : {-1, 19, 27}) EXPECT_EQ(ZRVgetnumcuts(env, lp, type, &count), 1003) << type;
  EXPECT_EQ(ZRVgetnumcuts(env, lp, 18, nullptr), 1004);
  EXPECT_EQ(ZRVgetbestobjval(env, nullptr, &v), 1009);
}

TEST_F(ProgressTest, CutoffWithoutIncumbentIsNoValueInTheSense) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    fresh_mip(sense);
    ASSERT_NE(solved(), nullptr);
    double v = 0;
    ASSERT_EQ(ZRVgetcutoff(env, lp, &v), 0);
    EXPECT_EQ(v, sense == 1 ? 1e75 : -1e75);
    // No incumbent to measure the gap from: the objective read fails, and
    // its failure is printed once.
    errors.clear();
    EXPECT_EQ(ZRVgetmiprelgap(env, lp, &v), 1217);
    EXPECT_EQ(error_lines(), 1) << errors;
  }
}

TEST_F(ProgressTest, CountsBoundsAndTicksFromTheRecord) {
  make_mip(-1);
  MipSolveRecord *r = solved();
  ASSERT_NE(r, nullptr);
  // The current search's counts plus those carried from earlier searches.
  r->counters.nodes_done = 40;
  r->node_offset = 2;
  r->counters.nodes_second = 1000;  // no part of the count
  r->counters.nodes_open = 7;
  r->counters.lp_iterations = 1200;
  r->iter_offset = 34;
  r->root_snap_ticks = int64_t{3} << 20;
  r->root_snap_seconds = 0.25;
  // Bounds in the minimisation sense: the larger of the carried bound and
  // the vector's is reported, negated for a maximisation.
  r->record_bound = -20.0;
  mipdata_bestbound_fill(r->bestbound, -12.5);
  for (int i = 0; i < 28; ++i) r->cut_type_counts[i] = 100 + i;

  double v = 0;
  ASSERT_EQ(ZRVgetbestobjval(env, lp, &v), 0);
  EXPECT_EQ(v, 12.5);
  r->record_bound = -3.0;
  ASSERT_EQ(ZRVgetbestobjval(env, lp, &v), 0);
  EXPECT_EQ(v, 3.0);

  EXPECT_EQ(ZRVgetnodecnt(env, lp), 42) << errors;
  EXPECT_EQ(ZRVgetmipitcnt(env, lp), 1234);
  EXPECT_EQ(ZRVgetnodeleftcnt(env, lp), 7);
  r->node_in_progress = 1;
  EXPECT_EQ(ZRVgetnodeleftcnt(env, lp), 8);  // the node in process counts once
  r->node_in_progress = 0;

  struct Case {
    int type, expected;
  } cases[] = {{0, 100 + 122}, {1, 101}, {15, 115 + 123 + 124}, {18, 118}};
  for (const Case &c : cases) {
    int count = -1;
    ASSERT_EQ(ZRVgetnumcuts(env, lp, c.type, &count), 0) << c.type;
    EXPECT_EQ(count, c.expected) << c.type;
  }

  double ticks = 0, seconds = 0;
  ASSERT_EQ(ZRVEgetrootticks(env, lp, &ticks, &seconds), 0);
  EXPECT_EQ(ticks, 3.0);
  EXPECT_EQ(seconds, 0.25);

  r->sub_method = 2;
  r->sub_status = 1;
  EXPECT_EQ(ZRVgetsubmethod(env, lp), 2);
  EXPECT_EQ(ZRVgetsubstat(env, lp), 1);
  EXPECT_EQ(mipdata_mip_nodes(env, lp), 42);
  EXPECT_EQ(mipdata_mip_iterations(env, lp), 1234);
  EXPECT_EQ(error_lines(), 0) << errors;
}

// Counts beyond the 32-bit range: the plain width prints 1810 and answers
// the clamped value, the wider widths the count itself.
TEST_F(ProgressTest, WideCountsAreClampedInThePlainWidth) {
  make_mip(1);
  MipSolveRecord *r = solved();
  ASSERT_NE(r, nullptr);
  r->counters.nodes_done = int64_t{3} << 31;
  r->counters.lp_iterations = int64_t{5} << 32;
  EXPECT_EQ(ZRVSgetnodecnt(env, lp), int64_t{3} << 31);
  EXPECT_EQ(ZRVLgetmipitcnt(env, lp), int64_t{5} << 32);
  EXPECT_EQ(error_lines(), 0);
  EXPECT_EQ(ZRVgetnodecnt(env, lp), 2147483647);
  EXPECT_EQ(ZRVgetmipitcnt(env, lp), 2147483647);
  EXPECT_EQ(error_lines(), 2);
  EXPECT_NE(errors.find("1810"), std::string::npos) << errors;
}

// Without MIP results every count is 0 with 1217 printed; on a problem that
// is no MIP, 3003; the internal forms print nothing.
TEST_F(ProgressTest, CountsWithoutResults) {
  make_mip(1);
  using Count = int (*)(ZRVENVptr, ZRVLPptr);
  const Count counts[] = {ZRVgetnodecnt, ZRVgetmipitcnt, ZRVgetnodeleftcnt, ZRVgetsubmethod, ZRVgetsubstat};
  for (Count c : counts) EXPECT_EQ(c(env, lp), 0);
  EXPECT_EQ(error_lines(), 5);
  EXPECT_EQ(errors.find("3003"), std::string::npos);
  ASSERT_EQ(ZRVchgprobtype(env, lp, 0), 0);
  errors.clear();
  EXPECT_EQ(ZRVgetnodecnt(env, lp), 0);
  EXPECT_NE(errors.find("3003"), std::string::npos) << errors;
  errors.clear();
  EXPECT_EQ(mipdata_mip_nodes(env, lp), 0);
  EXPECT_EQ(mipdata_mip_iterations(env, nullptr), 0);
  EXPECT_TRUE(errors.empty()) << errors;
}

// A solve that branches reports the work up to its root relaxation: more
// than nothing (the LP took iterations) and no more than the whole solve,
// in ticks and in seconds; with and without presolve.
TEST_F(ProgressTest, RootWorkOfARealSolve) {
  const std::string rel = miplib3_file("p0201");
  SKIP_WITHOUT_TEST_DATA(rel);
  for (int presolve : {1, 0}) {
    SCOPED_TRACE(presolve);
    fresh_mip(1);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    double t0 = 0, t1 = 0;
    ASSERT_EQ(ZRVgetdettime(env, &t0), 0);
    const double w0 = timer_wall_seconds();
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    const double wall = timer_wall_seconds() - w0;
    ASSERT_EQ(ZRVgetdettime(env, &t1), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 101);
    ASSERT_GT(ZRVgetnodecnt(env, lp), 0) << "the model must branch";
    double ticks = -1, seconds = -1;
    ASSERT_EQ(ZRVEgetrootticks(env, lp, &ticks, &seconds), 0);
    EXPECT_GT(ticks, 0.0);
    EXPECT_LE(ticks, t1 - t0);
    EXPECT_GE(seconds, 0.0);
    EXPECT_LE(seconds, wall);
  }
}

}  // namespace
