// Remote solvers over the process transport, driven as the distributed MIP
// master drives them: the exported functions of the L width through the
// handle's own root, and the operations only a remote root has, called by
// their word and slot. Built against the shared library and the transport
// library like any host program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "remote/client.h"
#include "distmip/hosts/remote_drive.h"
#include "remote/wire.h"
#include "test_data.h"
#include "test_tmp.h"
#include "zarno.h"
#include "zarno_params.h"

extern char **environ;

// A solve paused at tick horizons and resumed each time ends as a local
// solve of the same settings does: the same optimum (the published one),
// node and iteration counts; every vector read while paused is feasible on
// the original data; the solver's log reaches a function in this process.
TEST(ProcessTransport, PausedSolvesMatchLocalSolves) {
  for (const std::string name : {"p0033", "lseu"}) {
    SKIP_WITHOUT_TEST_DATA(miplib3_file(name));
    SCOPED_TRACE(name);
    Model model;
    ASSERT_TRUE(model.load(name));
    ASSERT_NEAR(model.optimum, miplib3_optimum(name), 1e-6);
    Solvers s;
    ASSERT_EQ(s.open(name == "p0033" ? 4 : 2, model), 0);
    std::vector<std::string> lines;
    ZRVCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
    ASSERT_EQ(ZRVLgetchannels(s.envs[1], &res, &warn, &err, &log), 0);
    ASSERT_EQ(ZRVLaddfuncdest(s.envs[1], res, &lines, collect), 0);
    ASSERT_EQ(ZRVLaddfuncdest(s.envs[1], log, &lines, collect), 0);
    for (int i = 0; i < 2; ++i) {
      Drive d = drive(s.envs[i], s.lps[i], model, std::max(model.ticks / 6, 1e-3), 120);
      ASSERT_EQ(d.status, 0);
      EXPECT_GT(d.pauses, 1);
      EXPECT_TRUE(d.all_feasible);
      double obj = 0;
      ASSERT_EQ(ZRVLgetobjval(s.envs[i], s.lps[i], &obj), 0);
      EXPECT_NEAR(obj, model.optimum, 1e-6);
      EXPECT_EQ(ZRVLgetstat(s.envs[i], s.lps[i]), ZRVgetstat(model.env, model.lp));
      EXPECT_EQ(ZRVLgetnodecnt(s.envs[i], s.lps[i]), model.nodes);
      EXPECT_EQ(ZRVLgetmipitcnt(s.envs[i], s.lps[i]), model.iterations);
      std::vector<double> x(model.ncols);
      ASSERT_EQ(ZRVLgetx(s.envs[i], s.lps[i], x.data(), 0, model.ncols - 1), 0);
      EXPECT_TRUE(model.feasible(x));
      // The cuts the solve ends with are the local solve's, to the bit.
      const ActiveCuts remote = grab_active_cuts(s.envs[i], s.lps[i]), local = grab_active_cuts(model.env, model.lp);
      EXPECT_EQ(local.status, 0);
      EXPECT_TRUE(remote == local) << remote.status << " " << remote.rhs.size() << " vs " << local.rhs.size();
    }
    EXPECT_FALSE(lines.empty());
    ASSERT_EQ(ZRVLdelfuncdest(s.envs[1], log, &lines, collect), 0);
    ASSERT_EQ(ZRVLdelfuncdest(s.envs[1], res, &lines, collect), 0);
  }
}

namespace {

// Node counts of a solve of p0201 without presolve, then of a second solve
// after fixing columns at the first solve's values (a restriction that keeps
// the published optimum), on a local problem with hidden parameter 2201.
struct TwoSolves {
  int64_t first = -1, second = -1;
  std::vector<double> x;
};
TwoSolves two_local_solves(const std::string &name, int keep, std::vector<int> fixed) {
  TwoSolves r;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
  ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
  ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
  ZRVsetintparam(env, 2201, keep);
  EXPECT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
  EXPECT_EQ(ZRVmipopt(env, lp), 0);
  r.first = ZRVgetnodecnt(env, lp);
  r.x.assign(ZRVgetnumcols(env, lp), 0.0);
  EXPECT_EQ(ZRVgetx(env, lp, r.x.data(), 0, static_cast<int>(r.x.size()) - 1), 0);
  std::vector<char> lu(fixed.size(), 'B');
  std::vector<double> bd;
  for (int j : fixed) bd.push_back(std::round(r.x[j]));
  EXPECT_EQ(ZRVchgbds(env, lp, static_cast<int>(fixed.size()), fixed.data(), lu.data(), bd.data()), 0);
  EXPECT_EQ(ZRVmipopt(env, lp), 0);
  double obj = 0;
  EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, miplib3_optimum(name), 1e-6);
  r.second = ZRVgetnodecnt(env, lp);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return r;
}

}  // namespace

// A worker asked to keep branching statistics (hidden 2201, as the master
// asks its node solves) keeps them across the bound changes of a node load:
// its second solve after fixing columns at their optimal values takes the
// node count of a local problem that keeps them, not that of one that
// starts empty, and ends at the published optimum.
TEST(ProcessTransport, WorkerKeepsBranchingStatisticsAcrossNodeLoads) {
  const std::string name = "p0201";
  SKIP_WITHOUT_TEST_DATA(miplib3_file(name));
  Model model;
  ASSERT_TRUE(model.load(name, false));
  std::vector<int> fixed;
  for (int j = 0; j < model.ncols && fixed.size() < 10; j += 2) fixed.push_back(j);
  const TwoSolves kept = two_local_solves(name, 1, fixed), empty = two_local_solves(name, 0, fixed);
  ASSERT_EQ(kept.first, empty.first);
  ASSERT_NE(kept.second, empty.second) << "the restriction gives both searches the same tree";
  Solvers s;
  ASSERT_EQ(s.open(1, model), 0);
  ZRVENVptr e = s.envs[0];
  ZRVLPptr lp = s.lps[0];
  ASSERT_EQ(ZRVLsetintparam(e, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVLsetintparam(e, 2201, 1), 0);
  Drive d = drive(e, lp, model, 1e9, 120);
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(ZRVLgetnodecnt(e, lp), kept.first);
  std::vector<char> lu(fixed.size(), 'B');
  std::vector<double> bd;
  for (int j : fixed) bd.push_back(std::round(kept.x[j]));
  ASSERT_EQ(ZRVLchgbds(e, lp, static_cast<int>(fixed.size()), fixed.data(), lu.data(), bd.data()), 0);
  d = drive(e, lp, model, 1e9, 120);
  ASSERT_EQ(d.status, 0);
  double obj = 0;
  ASSERT_EQ(ZRVLgetobjval(e, lp, &obj), 0);
  EXPECT_NEAR(obj, miplib3_optimum(name), 1e-6);
  EXPECT_EQ(ZRVLgetnodecnt(e, lp), kept.second);
  std::vector<double> x(model.ncols);
  ASSERT_EQ(ZRVLgetx(e, lp, x.data(), 0, model.ncols - 1), 0);
  EXPECT_TRUE(model.feasible(x));
}

namespace {

// Root-only solves of two nodes on one worker, loaded as the master loads
// them (rows beyond the model's deleted, every bound back at the root, then
// the node's bound changes and its row). Returns the LP iterations of the
// second node's root LP, with the search state kept (keep_branch_statistics) or not.
int64_t second_root_iterations(const Model &model, int keep, std::vector<int> (&nodes)[2],
                               const std::vector<double> &x, std::vector<double> lb, std::vector<double> ub) {
  Solvers s;
  EXPECT_EQ(s.open(1, model), 0);
  if (s.envs.empty()) return -1;
  ZRVENVptr e = s.envs[0];
  ZRVLPptr lp = s.lps[0];
  EXPECT_EQ(ZRVLsetintparam(e, ZRV_PARAM_PREIND, 0), 0);
  EXPECT_EQ(ZRVLsetintparam(e, 2201, keep), 0);
  EXPECT_EQ(ZRVLsetlongparam(e, ZRV_PARAM_NODELIM, 0), 0);
  EXPECT_EQ(ZRVLsetlongparam(e, ZRV_PARAM_CUTPASS, -1), 0);
  EXPECT_EQ(ZRVLsetlongparam(e, ZRV_PARAM_HEURFREQ, -1), 0);
  const int rows = ZRVLgetnumrows(e, lp);
  std::vector<int> all(model.ncols);
  for (int j = 0; j < model.ncols; ++j) all[j] = j;
  int64_t its = -1;
  for (std::vector<int> &fixed : nodes) {
    if (ZRVLgetnumrows(e, lp) > rows) {
      EXPECT_EQ(ZRVLdelrows(e, lp, rows, ZRVLgetnumrows(e, lp) - 1), 0);
    }
    std::string lower(model.ncols, 'L'), upper(model.ncols, 'U'), both(fixed.size(), 'B');
    EXPECT_EQ(ZRVLchgbds(e, lp, model.ncols, all.data(), lower.data(), lb.data()), 0);
    EXPECT_EQ(ZRVLchgbds(e, lp, model.ncols, all.data(), upper.data(), ub.data()), 0);
    std::vector<double> bd;
    for (int j : fixed) bd.push_back(std::round(x[j]));
    EXPECT_EQ(ZRVLchgbds(e, lp, static_cast<int>(fixed.size()), fixed.data(), both.data(), bd.data()), 0);
    // A node row the optimum satisfies: two fixed columns' sum at most its
    // value there.
    int ind[2] = {fixed[0], fixed[1]};
    double val[2] = {1.0, 1.0};
    double rhs = bd[0] + bd[1];
    char sense = 'L';
    ZRVINT64 beg = 0;
    EXPECT_EQ(ZRVLaddrows(e, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    Drive d = drive(e, lp, model, 1e9, 120);
    EXPECT_EQ(d.status, 0);
    its = ZRVLgetmipitcnt(e, lp);
  }
  // The kept start steers the simplex only: the whole search of the second
  // node still ends at the published optimum (the fixings are the optimum's).
  EXPECT_EQ(ZRVLsetlongparam(e, ZRV_PARAM_NODELIM, 9223372036800000000LL), 0);
  EXPECT_EQ(ZRVLsetlongparam(e, ZRV_PARAM_CUTPASS, 0), 0);
  EXPECT_EQ(ZRVLsetlongparam(e, ZRV_PARAM_HEURFREQ, 0), 0);
  Drive d = drive(e, lp, model, 1e9, 120);
  EXPECT_EQ(d.status, 0);
  double obj = 0;
  EXPECT_EQ(ZRVLgetobjval(e, lp, &obj), 0);
  EXPECT_NEAR(obj, model.optimum, 1e-6);
  return its;
}

}  // namespace

// A worker that keeps its search state (keep_branch_statistics, as the master asks its
// node solves) starts the root LP of its next node from the basis the last
// root LP ended with, not from a crash basis of the last solution: the
// second node's root LP takes fewer iterations than without (p0201: none
// against about a hundred), and the node is still solved to the optimum.
TEST(ProcessTransport, WorkerStartsTheNextNodeFromTheKeptRootBasis) {
  for (const std::string name : {"p0201", "misc03"}) {
    SKIP_WITHOUT_TEST_DATA(miplib3_file(name));
    SCOPED_TRACE(name);
    Model model;
    ASSERT_TRUE(model.load(name));
    std::vector<double> x(model.ncols), lb(model.ncols), ub(model.ncols);
    ASSERT_EQ(ZRVgetx(model.env, model.lp, x.data(), 0, model.ncols - 1), 0);
    ASSERT_EQ(ZRVgetlb(model.env, model.lp, lb.data(), 0, model.ncols - 1), 0);
    ASSERT_EQ(ZRVgetub(model.env, model.lp, ub.data(), 0, model.ncols - 1), 0);
    std::vector<char> ctype(model.ncols);
    ASSERT_EQ(ZRVgetctype(model.env, model.lp, ctype.data(), 0, model.ncols - 1), 0);
    std::vector<int> nodes[2];
    for (int j = 0; j < model.ncols && nodes[1].size() < 4; ++j)
      if (ctype[j] == 'B') nodes[nodes[0].size() < 4 ? 0 : 1].push_back(j);
    ASSERT_EQ(nodes[1].size(), 4u);
    const int64_t kept = second_root_iterations(model, 1, nodes, x, lb, ub);
    const int64_t cold = second_root_iterations(model, 0, nodes, x, lb, ub);
    ASSERT_GE(kept, 0);
    EXPECT_LT(kept, cold);
  }
}

// A solve with a team of threads pauses too (its worker 0 makes the check)
// and still ends at the optimum.
TEST(ProcessTransport, PausesWithATeamOfThreads) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  Model model;
  ASSERT_TRUE(model.load("lseu"));
  Solvers s;
  ASSERT_EQ(s.open(1, model), 0);
  ASSERT_EQ(group_set_int(s.envs[0], s.group, ZRV_PARAM_THREADS, 2), 0);
  Drive d = drive(s.envs[0], s.lps[0], model, std::max(model.ticks / 6, 1e-3), 120);
  ASSERT_EQ(d.status, 0);
  EXPECT_GT(d.pauses, 1);
  EXPECT_TRUE(d.all_feasible);
  double obj = 0;
  ASSERT_EQ(ZRVLgetobjval(s.envs[0], s.lps[0], &obj), 0);
  EXPECT_NEAR(obj, miplib3_optimum("lseu"), 1e-6);
}

// Progress of a maximisation is in minimisation form: the incumbent is minus
// the objective of the vector delivered with it.
TEST(ProcessTransport, ProgressIsInMinimisationForm) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0033"));
  int st = 0;
  ZRVENVptr local = ZRVopenZARNO(&st);
  ZRVLPptr lp = ZRVcreateprob(local, &st, "max");
  ASSERT_EQ(ZRVreadcopyprob(local, lp, data_path(miplib3_file("p0033")).c_str(), nullptr), 0);
  ASSERT_EQ(ZRVchgobjsen(local, lp, -1), 0);
  const int n = ZRVgetnumcols(local, lp);
  std::vector<double> c(n);
  ASSERT_EQ(ZRVgetobj(local, lp, c.data(), 0, n - 1), 0);
  const std::string sav = test_tmp_path("max.sav.gz");
  ASSERT_EQ(ZRVwriteprob(local, lp, sav.c_str(), nullptr), 0);
  ZRVfreeprob(local, &lp);
  ZRVcloseZARNO(&local);
  Model image;
  std::ifstream f(sav, std::ios::binary);
  image.image.assign(std::istreambuf_iterator<char>(f), {});
  Solvers s;
  ASSERT_EQ(s.open(1, image), 0);
  ZRVENVptr e = s.envs[0];
  ASSERT_EQ(set_horizon(e, 0, 1e75), 0);  // a pause at every check
  void *call = nullptr;
  ASSERT_EQ(async_mipopt(e, s.lps[0], &call), 0);
  std::vector<double> x(n);
  int state = 1, checked = 0;
  const double deadline = seconds_now() + 60;
  while (state != 0 && checked < 3 && seconds_now() < deadline) {
    ASSERT_EQ(async_test(e, call, &state), 0);
    if (state != 2) continue;
    RemoteSolveProgress p{};
    p.x = x.data();
    p.capacity = n;
    ASSERT_EQ(progress(e, call, &p), 0);
    if (p.delivered == n) {
      double cx = 0;
      for (int j = 0; j < n; ++j) cx += c[j] * x[j];
      EXPECT_NEAR(p.incumbent, -cx, 1e-6);
      EXPECT_LE(p.bound, p.incumbent + 1e-6);
      ++checked;
    }
    ASSERT_EQ(resume(e, call, 0, 1e75), 0);
  }
  EXPECT_GT(checked, 0) << "no incumbent was seen while paused";
  EXPECT_EQ(async_interrupt(e, call), 0);
  EXPECT_EQ(async_free(e, &call), 0);
}

// Interrupts a running solve through its terminate flag, waits (at most 30 s) for
// it to end, frees the call, and expects the aborted status.
static void interrupt_and_expect_aborted(ZRVENVptr e, void **call, ZRVLPptr lp) {
  ASSERT_EQ(async_interrupt(e, *call), 0);
  int state = -1;
  const double deadline = seconds_now() + 30;
  while (state != 0 && seconds_now() < deadline) {
    ASSERT_EQ(async_test(e, *call, &state), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(state, 0);
  EXPECT_EQ(async_free(e, call), 0);
  const int stopped = ZRVLgetstat(e, lp);
  EXPECT_TRUE(stopped == 113 || stopped == 114) << stopped;
}

// A running solve interrupted through its terminate flag ends soon, aborted.
TEST(ProcessTransport, InterruptEndsARunningSolve) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("mas76"));
  int st = 0;
  ZRVENVptr local = ZRVopenZARNO(&st);
  ZRVLPptr lp = ZRVcreateprob(local, &st, "mas76");
  ASSERT_EQ(ZRVreadcopyprob(local, lp, data_path(miplib3_file("mas76")).c_str(), nullptr), 0);
  const std::string sav = test_tmp_path("mas76.sav.gz");
  ASSERT_EQ(ZRVwriteprob(local, lp, sav.c_str(), nullptr), 0);
  Model image;
  std::ifstream f(sav, std::ios::binary);
  image.image.assign(std::istreambuf_iterator<char>(f), {});
  ZRVfreeprob(local, &lp);
  ZRVcloseZARNO(&local);
  Solvers s;
  ASSERT_EQ(s.open(1, image), 0);
  ZRVENVptr e = s.envs[0];
  void *call = nullptr;
  ASSERT_EQ(async_mipopt(e, s.lps[0], &call), 0);
  int state = -1;
  ASSERT_EQ(async_test(e, call, &state), 0);
  EXPECT_EQ(state, 1) << "the call returns while the solve runs";
  // A change while it runs is refused (the worker answers at once).
  EXPECT_EQ(ZRVLsetdblparam(e, ZRV_PARAM_EPGAP, 0.5), 1811);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  interrupt_and_expect_aborted(e, &call, s.lps[0]);
}

// A running solve whose horizon is lowered pauses there (at once when it
// is past it); a higher value never raises a horizon, so a solve resumed
// with a horizon of its own still pauses at it.
TEST(ProcessTransport, LoweredHorizonPausesARunningSolve) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("mas76"));
  Model model;
  ASSERT_TRUE(model.load("mas76", false));
  Solvers s;
  ASSERT_EQ(s.open(1, model), 0);
  ZRVENVptr e = s.envs[0];
  ASSERT_EQ(set_horizon(e, INT64_MAX, 1e75), 0);
  void *call = nullptr;
  ASSERT_EQ(async_mipopt(e, s.lps[0], &call), 0);
  auto wait_paused = [&] {
    int state = 1;
    const double deadline = seconds_now() + 60;
    while (state == 1 && seconds_now() < deadline) {
      EXPECT_EQ(async_test(e, call, &state), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return state;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(lower_horizon(e, call, raw_ticks(2.0), 1e75), 0);
  ASSERT_EQ(wait_paused(), 2);
  ASSERT_EQ(resume(e, call, raw_ticks(8.0), 1e75), 0);
  ASSERT_EQ(lower_horizon(e, call, INT64_MAX, 1e75), 0);  // no pause at all if it raised the horizon
  ASSERT_EQ(wait_paused(), 2);
  interrupt_and_expect_aborted(e, &call, s.lps[0]);
}

// A bound injected into a paused solve, the solve finished there, and a
// second solve of the same problem that carries on to the optimum.
TEST(ProcessTransport, InjectFinishAndSolveAgain) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  Model model;
  ASSERT_TRUE(model.load("lseu"));
  Solvers s;
  ASSERT_EQ(s.open(1, model), 0);
  ZRVENVptr e = s.envs[0];
  // The image's name only selects its format: no file of that name is read.
  ASSERT_EQ((slot_of<int(void *, const char *, const void *, ZRVINT64, int)>(e, 96, 0)(
                s.group, "/no/such/folder/distmip.sav.gz", model.image.data(), model.image.size(), 0)),
            0);
  void *call = start_paused(e, s.lps[0], model, 1.0 / 3);
  ASSERT_NE(call, nullptr);
  int state = -1;
  // A paused solve still holds its run: parameter changes are refused with
  // their status, the values stay, and the worker goes on serving.
  int seed = 0;
  ASSERT_EQ(ZRVLgetintparam(e, ZRV_PARAM_RANDOMSEED, &seed), 0);
  ZRVINT64 nodes = 0;
  ASSERT_EQ(ZRVLgetlongparam(e, ZRV_PARAM_NODELIM, &nodes), 0);
  double gap = 0;
  ASSERT_EQ(ZRVLgetdblparam(e, ZRV_PARAM_EPGAP, &gap), 0);
  EXPECT_EQ(ZRVLsetintparam(e, ZRV_PARAM_RANDOMSEED, seed + 7), 1811);
  EXPECT_EQ(ZRVLsetlongparam(e, ZRV_PARAM_NODELIM, 5), 1811);
  EXPECT_EQ(ZRVLsetdblparam(e, ZRV_PARAM_EPGAP, 0.5), 1811);
  EXPECT_EQ(ZRVsetintparam(e, ZRV_PARAM_RANDOMSEED, seed + 7), 1811);
  EXPECT_EQ(group_set_int(e, s.group, ZRV_PARAM_RANDOMSEED, seed + 7), 1811);
  EXPECT_EQ(ZRVLsetdefaults(e), 1811);
  int seed_now = -1;
  ASSERT_EQ(ZRVLgetintparam(e, ZRV_PARAM_RANDOMSEED, &seed_now), 0);
  EXPECT_EQ(seed_now, seed);
  ZRVINT64 nodes_now = -1;
  ASSERT_EQ(ZRVLgetlongparam(e, ZRV_PARAM_NODELIM, &nodes_now), 0);
  EXPECT_EQ(nodes_now, nodes);
  double gap_now = -1;
  ASSERT_EQ(ZRVLgetdblparam(e, ZRV_PARAM_EPGAP, &gap_now), 0);
  EXPECT_EQ(gap_now, gap);
  ASSERT_EQ(async_test(e, call, &state), 0);
  EXPECT_EQ(state, 2);
  inject_finish_and_solve_again(e, s.lps[0], model, call);
  EXPECT_NEAR(model.optimum, miplib3_optimum("lseu"), 1e-6);
  // Once the solve has ended the same change is taken.
  ASSERT_EQ(ZRVLsetintparam(e, ZRV_PARAM_RANDOMSEED, seed + 7), 0);
  ASSERT_EQ(ZRVLgetintparam(e, ZRV_PARAM_RANDOMSEED, &seed_now), 0);
  EXPECT_EQ(seed_now, seed + 7);
}

// A solve resumed after stopping at its solution limit counts only the
// solutions it finds after resuming: with a limit of 1 every resumption
// finds one more, strictly better, incumbent (never stopping at once on the
// one it holds) until the search ends at the published optimum; a remote
// solve driven through its pauses goes the same way, value for value, as
// the local solve. The master gives a resumed solve the run's remainder as
// its limit on that ground.
TEST(ProcessTransport, ResumedSolvesCountTheirSolutionsAnew) {
  const std::string name = "p0201";
  SKIP_WITHOUT_TEST_DATA(miplib3_file(name));
  Model model;
  ASSERT_TRUE(model.load(name));
  Solvers s;
  ASSERT_EQ(s.open(1, model), 0);
  ZRVENVptr e = s.envs[0];
  ASSERT_EQ(ZRVLsetlongparam(e, ZRV_PARAM_INTSOLLIM, 1), 0);
  ASSERT_EQ(ZRVfreeprob(model.env, &model.lp), 0);
  int st = 0;
  model.lp = ZRVcreateprob(model.env, &st, name.c_str());
  ASSERT_EQ(ZRVreadcopyprob(model.env, model.lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
  ASSERT_EQ(ZRVsetlongparam(model.env, ZRV_PARAM_INTSOLLIM, 1), 0);
  double last = 1e75;
  int stops = 0, stat = 104;
  for (int round = 0; round < 50 && stat == 104; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(ZRVmipopt(model.env, model.lp), 0);
    stat = ZRVgetstat(model.env, model.lp);
    Drive d = drive(e, s.lps[0], model, std::max(model.ticks / 20, 1e-3), 120);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(ZRVLgetstat(e, s.lps[0]), stat);
    double local_obj = 0, remote_obj = 0;
    ASSERT_EQ(ZRVgetobjval(model.env, model.lp, &local_obj), 0);
    ASSERT_EQ(ZRVLgetobjval(e, s.lps[0], &remote_obj), 0);
    EXPECT_EQ(remote_obj, local_obj);
    std::vector<double> x(model.ncols);
    ASSERT_EQ(ZRVLgetx(e, s.lps[0], x.data(), 0, model.ncols - 1), 0);
    EXPECT_TRUE(model.feasible(x));
    if (stat == 104) {
      EXPECT_LT(local_obj, last - 1e-9);  // p0201 minimises
      ++stops;
    }
    last = local_obj;
  }
  EXPECT_EQ(stat, 101);
  EXPECT_GE(stops, 2);  // the search found its optimum after more than one solution
  EXPECT_NEAR(last, miplib3_optimum(name), 1e-6);
}

// A solve stopped at a node limit leaves proven bounds and open nodes; taken
// from the remote solver they are those a local solve of the same settings
// leaves.
TEST(ProcessTransport, GrabbedNodesEqualLocalOnes) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  Model model;
  ASSERT_TRUE(model.load("lseu"));
  Solvers s;
  ASSERT_EQ(s.open(1, model), 0);
  ZRVENVptr e = s.envs[0];
  ZRVLPptr local = ZRVcreateprob(model.env, nullptr, "lseu");
  ASSERT_EQ(ZRVreadcopyprob(model.env, local, data_path(miplib3_file("lseu")).c_str(), nullptr), 0);
  // Without presolve, as remote solvers get their models: the tree is then
  // in the problem's own columns.
  for (ZRVENVptr env : {model.env, e}) {
    ASSERT_EQ(ZRVLsetlongparam(env, ZRV_PARAM_NODELIM, 30), 0);
    ASSERT_EQ(ZRVLsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  ASSERT_EQ(ZRVmipopt(model.env, local), 0);
  Drive d = drive(e, s.lps[0], model, 1e30, 60);
  ASSERT_EQ(d.status, 0);
  ASSERT_EQ(ZRVLgetstat(e, s.lps[0]), ZRVgetstat(model.env, local));
  // The bounds the stopped search proved, then its open nodes.
  auto global = [](ZRVENVptr env, ZRVLPptr lp, std::vector<int> *ind, std::vector<double> *val, std::vector<char> *t) {
    ZRVINT64 n = 0, bs = 0, cuts = 0, cs = 0, nz = 0, ns = 0;
    int st = ZRVLEgrabglobalinfo(env, lp, &n, nullptr, nullptr, nullptr, 0, &bs, &cuts, nullptr, nullptr, 0, &cs, &nz,
                                 nullptr, nullptr, nullptr, 0, &ns);
    if (st != 1207) return st;
    ind->resize(-bs), val->resize(-bs), t->resize(-bs);
    return ZRVLEgrabglobalinfo(env, lp, &n, ind->data(), val->data(), t->data(), -bs, &bs, &cuts, nullptr, nullptr, 0,
                               &cs, &nz, nullptr, nullptr, nullptr, 0, &ns);
  };
  std::vector<int> ri, li;
  std::vector<double> rv, lv;
  std::vector<char> rt, lt;
  EXPECT_EQ(global(e, s.lps[0], &ri, &rv, &rt), global(model.env, local, &li, &lv, &lt));
  EXPECT_EQ(ri, li);
  EXPECT_EQ(rv, lv);
  EXPECT_EQ(rt, lt);
  const GrabbedNodes remote = grab_nodes(e, s.lps[0], 1000), here = grab_nodes(model.env, local, 1000);
  EXPECT_EQ(here.status, 0);
  EXPECT_GT(here.nodes, 0);
  EXPECT_TRUE(remote == here) << remote.status << " " << remote.nodes << " vs " << here.nodes;
  ZRVfreeprob(model.env, &local);
}

// An operation the root leaves empty answers 1811 and its report reaches the
// master's destination of the error channel; a local handle given to a
// remote group is refused; closing leaves no process behind.
TEST(ProcessTransport, EmptySlotsReportAndCloseReaps) {
  int st = -1;
  ZRVENVptr e = open_process({}, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(e, nullptr);
  std::vector<std::string> errors;
  ZRVCHANNELptr err = nullptr;
  ASSERT_EQ(ZRVLgetchannels(e, nullptr, nullptr, &err, nullptr), 0);
  ASSERT_EQ(ZRVLaddfuncdest(e, err, &errors, collect), 0);
  // The plain slots a remote handle answers in this process: its channels,
  // error texts, and a message into one of its channels.
  ZRVCHANNELptr plain_err = nullptr;
  ASSERT_EQ(ZRVgetchannels(e, nullptr, nullptr, &plain_err, nullptr), 0);
  EXPECT_EQ(plain_err, err);
  char text[512] = {};
  ASSERT_NE(ZRVgeterrorstring(e, 1811, text), nullptr);
  EXPECT_NE(std::string(text).find("1811"), std::string::npos) << text;
  ASSERT_EQ(ZRVmsgstr(err, "a line of the master\n"), 21);  // the characters written
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("a line of the master"), std::string::npos) << errors.back();
  ZRVLPptr lp = ZRVLcreateprob(e, &st, "p");
  ASSERT_EQ(st, 0);
  int idx = 0;
  double v = 1;
  EXPECT_EQ(ZRVLchgobj(e, lp, 1, &idx, &v), 1811);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("1811"), std::string::npos) << errors.back();
  // User cuts travel and go again: an empty problem refuses a cut on a
  // column it lacks, and the worker's report of it reaches this process.
  ZRVINT64 beg = 0;
  double rhs = 1;
  char sense = 'L';
  EXPECT_EQ(ZRVLaddusercuts(e, lp, 1, 1, &rhs, &sense, &beg, &idx, &v, nullptr), 1201);
  EXPECT_EQ(ZRVLfreeusercuts(e, lp), 0);
  EXPECT_NE(errors.back().find("1201"), std::string::npos) << errors.back();
  // A destination that calls its handle while a reply is awaited is refused.
  struct Reentry {
    ZRVENVptr env;
    int status = -1;
  } re{e};
  auto reenter = [](void *h, const char *) {
    auto *r = static_cast<Reentry *>(h);
    r->status = ZRVLsetintparam(r->env, ZRV_PARAM_THREADS, 1);
  };
  ASSERT_EQ(ZRVLaddfuncdest(e, err, &re, reenter), 0);
  EXPECT_EQ(ZRVLaddusercuts(e, lp, 1, 1, &rhs, &sense, &beg, &idx, &v, nullptr), 1201);
  EXPECT_EQ(re.status, 1804);
  ASSERT_EQ(ZRVLdelfuncdest(e, err, &re, reenter), 0);
  EXPECT_EQ(ZRVLsetintparam(e, ZRV_PARAM_THREADS, 1), 0);
  // Problems are ids of this handle: one from another handle is no problem.
  EXPECT_EQ(ZRVLgetnumrows(e, reinterpret_cast<ZRVLPptr>(&errors)), 0);
  EXPECT_EQ(ZRVLfreeprob(e, &lp), 0);
  int ls = 0;
  ZRVENVptr local = ZRVopenZARNO(&ls);
  void *g = nullptr;
  ZRVENVptr pair[2] = {e, local};
  EXPECT_NE(group_open(e, &g, 2, pair), 0);
  EXPECT_EQ(g, nullptr);
  ZRVcloseZARNO(&local);
  EXPECT_EQ(ZRVLcloseZARNO(&e), 0);
  EXPECT_EQ(e, nullptr);
  // No child left, not even a zombie.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Bad open arguments: refused with a status and no handle.
TEST(ProcessTransport, OpenRefusals) {
  struct Case {
    const char *transport;
    std::vector<std::string> items;
    int status;
  } cases[] = {
      {"processtransport", {"-worker=/nonexistent/zarno-worker"}, 1813},
      {"processtransport", {"-worker=/bin/true"}, 1812},
      {"processtransport", {"-timeout=abc"}, 1003},
      {"processtransport", {"-worker="}, 1003},
      {"pigeontransport", {}, 1811},
  };
  for (const Case &c : cases) {
    std::vector<const char *> argv;
    for (auto &s : c.items) argv.push_back(s.c_str());
    int st = 0;
    ZRVENVptr e = ZRVopenZARNOremote(c.transport, static_cast<int>(argv.size()), argv.data(), &st);
    EXPECT_EQ(e, nullptr) << c.transport << " " << (c.items.empty() ? "" : c.items[0]);
    EXPECT_EQ(st, c.status) << c.transport << " " << (c.items.empty() ? "" : c.items[0]);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << (c.items.empty() ? "" : c.items[0]);
  }
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

// A worker killed during a solve: the next call answers 1812 at once, every
// later one too, and closing the handle reaps the dead worker.
TEST(ProcessTransport, KilledWorkerGivesAnErrorStatus) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  Model model;
  ASSERT_TRUE(model.load("lseu"));
  const std::string pidfile = test_tmp_path("worker.pid");
  unlink(pidfile.c_str());  // left by an earlier run
  auto s = std::make_unique<Solvers>();
  ASSERT_EQ(s->open(1, model, {"--pid-file=" + pidfile}), 0);
  ZRVENVptr e = s->envs[0];
  ASSERT_EQ(set_horizon(e, 0, 1e75), 0);  // pauses at its first check
  void *call = nullptr;
  ASSERT_EQ(async_mipopt(e, s->lps[0], &call), 0);
  pid_t pid = 0;
  std::ifstream(pidfile) >> pid;
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  const double t0 = seconds_now();
  int state = 0;
  int st = 0;
  while ((st = async_test(e, call, &state)) == 0 && seconds_now() < t0 + 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(st, 1812);
  EXPECT_LT(seconds_now() - t0, 10.0);
  EXPECT_EQ(ZRVLgetnumcols(e, s->lps[0]), 0);
  EXPECT_EQ(ZRVLsetintparam(e, ZRV_PARAM_THREADS, 1), 1812);
  EXPECT_EQ(async_free(e, &call), 1812);
  s.reset();
  EXPECT_TRUE(process_gone(pid));
}

// A master killed while its worker runs: the worker ends by itself.
TEST(ProcessTransport, KilledMasterEndsItsWorker) {
  // Orphans come back to this process, which can then wait for them.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string pidfile = test_tmp_path("worker.pid");
  unlink(pidfile.c_str());  // left by an earlier run
  std::fflush(nullptr);
  pid_t master = fork();
  if (master == 0) {
    int st = 0;
    ZRVENVptr e = open_process({"--pid-file=" + pidfile}, &st);
    if (!e || st) _exit(1);
    for (;;) pause();
  }
  pid_t worker = 0;
  const double deadline = seconds_now() + 30;
  while (worker <= 0 && seconds_now() < deadline) {
    std::ifstream(pidfile) >> worker;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(master, SIGKILL);
  waitpid(master, nullptr, 0);
  ASSERT_GT(worker, 0);
  bool ended = false;
  while (!ended && seconds_now() < deadline) {
    ended = waitpid(worker, nullptr, WNOHANG) == worker;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(ended) << "the worker outlived its master";
  if (!ended) {
    kill(worker, SIGKILL);
    waitpid(worker, nullptr, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Replies forged one field at a time by a fake worker: each gives 1812
// within the timeout, and the handle answers 1812 from then on without
// waiting again.
TEST(ProcessTransport, ForgedRepliesGive1812) {
  struct Case {
    const char *mode;
    const char *what;  // the request whose reply is forged
  } cases[] = {
      {"magic", "getnumrows"},      {"version", "getnumrows"},   {"kind", "getnumrows"},
      {"call", "getnumrows"},       {"length", "getnumrows"},    {"truncated", "getnumrows"},
      {"trailing", "getnumrows"},   {"count", "getx"},           {"getx-long", "getx"},
      {"getx-short", "getx"},       {"state", "test"},           {"log-channel", "getnumrows"},
      {"request", "getnumrows"},    {"silent", "getnumrows"},    {"short-vector", "progress"},
      {"cut-column", "activecuts"}, {"cut-begins", "activecuts"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    int st = 0;
    ZRVENVptr e = open_process({"-worker=" FAKE_WORKER, "-timeout=1", std::string("--forge=") + c.mode}, &st);
    ASSERT_EQ(st, 0);
    ZRVLPptr lp = ZRVLcreateprob(e, &st, "DISTMIP");
    ASSERT_EQ(st, 0);
    const double t0 = seconds_now();
    int got = 0;
    if (!std::strcmp(c.what, "getnumrows")) {
      EXPECT_EQ(ZRVLgetnumrows(e, lp), 0);
      got = ZRVLsetintparam(e, ZRV_PARAM_THREADS, 1);  // the link is closed by now
    } else if (!std::strcmp(c.what, "activecuts")) {
      int cuts = -7, cut_surplus = 0;
      ZRVINT64 nz = 0, nz_surplus = 0, beg[2];
      int ind[2];
      double coef[2], rhs[2];
      char sense[2];
      got = ZRVLEgrabactivecuts(e, lp, &cuts, &nz, beg, ind, coef, sense, rhs, 2, 2, &cut_surplus, &nz_surplus);
      EXPECT_EQ(cuts, -7) << "nothing of a malformed reply is delivered";
    } else if (!std::strcmp(c.what, "getx")) {
      std::vector<double> x(2, -7);
      got = ZRVLgetx(e, lp, x.data(), 0, 1);
      EXPECT_EQ(x[0], -7) << "nothing of a malformed reply is delivered";
    } else {
      void *call = nullptr;
      ASSERT_EQ(async_mipopt(e, lp, &call), 0);
      if (!std::strcmp(c.what, "test")) {
        int state = -1;
        got = async_test(e, call, &state);
      } else {
        std::vector<double> x(3, -7);
        RemoteSolveProgress p{};
        p.x = x.data();
        p.capacity = 3;
        got = progress(e, call, &p);
        EXPECT_EQ(x[0], -7);
      }
      EXPECT_EQ(async_free(e, &call), 1812);
    }
    EXPECT_EQ(got, 1812);
    EXPECT_LT(seconds_now() - t0, 10.0);
    const double t1 = seconds_now();
    EXPECT_EQ(ZRVLsetdblparam(e, ZRV_PARAM_TILIM, 5.0), 1812);
    EXPECT_LT(seconds_now() - t1, 0.5) << "a closed link does not wait again";
    EXPECT_EQ(ZRVLcloseZARNO(&e), 0);
  }
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

namespace {

// A worker started by the test itself on one end of a socket pair, for
// requests written by hand.
struct RawWorker {
  pid_t pid = -1;
  wire::Link *link = nullptr;
  bool start() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv)) return false;
    std::fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      dup2(sv[1], 3);
      execl(WORKER, WORKER, "--fd=3", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(sv[1]);
    link = wire::fd_link(sv[0]);
    return pid > 0;
  }
  // The worker's exit within the bound; it is reaped either way.
  bool exits_within(double seconds) {
    const double deadline = seconds_now() + seconds;
    while (seconds_now() < deadline) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
  }
  ~RawWorker() { delete link; }
};

std::vector<unsigned char> request(int32_t op, const std::function<void(wire::Writer &)> &args) {
  wire::Writer w;
  w.i32(op);
  args(w);
  return w.take();
}

}  // namespace

// Requests forged one field at a time: the worker answers 1812 where a reply
// can still be addressed, closes the link and ends; it never serves the
// request.
TEST(Worker, ForgedRequestsEndTheLink) {
  struct Case {
    const char *what;
    std::function<void(wire::Link *)> send;
    bool replies;
  } cases[] = {
      {"unknown operation", [](wire::Link *l) { wire::send_frame(l, wire::REQUEST, 1, request(999, [](auto &) {})); },
       true},
      {"unknown problem id",
       [](wire::Link *l) {
         wire::send_frame(l, wire::REQUEST, 1, request(wire::OP_GET_NUMROWS, [](auto &w) { w.i32(77); }));
       },
       true},
      {"unknown solve id",
       [](wire::Link *l) {
         wire::send_frame(l, wire::REQUEST, 1, request(wire::OP_ASYNC_TEST, [](auto &w) { w.i32(5); }));
       },
       true},
      {"count beyond the frame",
       [](wire::Link *l) {
         wire::send_frame(l, wire::REQUEST, 1, request(wire::OP_SET_STR, [](auto &w) {
                            w.i32(1);
                            w.i64(int64_t{1} << 40);
                          }));
       },
       true},
      {"trailing bytes",
       [](wire::Link *l) {
         wire::send_frame(l, wire::REQUEST, 1, request(wire::OP_SET_INT, [](auto &w) { w.i32(1), w.i32(2), w.i32(3); }));
       },
       true},
      {"truncated arguments",
       [](wire::Link *l) { wire::send_frame(l, wire::REQUEST, 1, request(wire::OP_SET_DBL, [](auto &w) { w.i32(1); })); },
       true},
      {"a reply sent to the worker",
       [](wire::Link *l) { wire::send_frame(l, wire::REPLY, 1, request(wire::OP_HELLO, [](auto &) {})); }, true},
      {"bad magic",
       [](wire::Link *l) {
         unsigned char h[16] = {0xde, 0xad, 0xbe, 0xef, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
         l->send_all(h, sizeof h);
       },
       false},
      {"oversized frame",
       [](wire::Link *l) {
         unsigned char h[16] = {0x5a, 0x52, 0x57, 0x4d, 0, 1, 0, 1, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff};
         l->send_all(h, sizeof h);
       },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RawWorker w;
    ASSERT_TRUE(w.start());
    wire::send_frame(w.link, wire::REQUEST, 9, request(wire::OP_HELLO, [](auto &) {}));
    wire::Frame hello;
    ASSERT_EQ(wire::recv_frame(w.link, &hello, 30), 0);
    c.send(w.link);
    wire::Frame f;
    const int got = wire::recv_frame(w.link, &f, 10);
    if (c.replies) {
      ASSERT_EQ(got, 0);
      wire::Reader r(f.payload);
      EXPECT_EQ(r.i32(), 1812);
      EXPECT_EQ(wire::recv_frame(w.link, &f, 10), 1812) << "the link is closed after the reply";
    } else {
      EXPECT_EQ(got, 1812);
    }
    EXPECT_TRUE(w.exits_within(10));
  }
}

namespace {

void write_key(const std::string &path, const std::string &text, mode_t mode) {
  unlink(path.c_str());
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

// A worker listening on the loopback, started by the test.
struct TcpWorker {
  pid_t pid = -1;
  int port = 0;
  bool start(const std::string &key) {
    const std::string port_file = test_tmp_path("worker.port");
    unlink(port_file.c_str());
    const std::string a1 = "--listen=127.0.0.1", a2 = "--port-file=" + port_file, a3 = "-keyfile=" + key;
    char *argv[] = {const_cast<char *>(WORKER), const_cast<char *>(a1.c_str()), const_cast<char *>(a2.c_str()),
                    const_cast<char *>(a3.c_str()), nullptr};
    if (posix_spawn(&pid, WORKER, nullptr, nullptr, argv, environ)) return false;
    const double deadline = seconds_now() + 30;
    while (port <= 0 && seconds_now() < deadline) {
      std::ifstream(port_file) >> port;
      if (waitpid(pid, nullptr, WNOHANG) == pid) return pid = -1, false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return port > 0;
  }
  // Its exit status within the bound, else -1 (it is killed and reaped).
  int exit_code(double seconds) {
    const double deadline = seconds_now() + seconds;
    int status = 0;
    while (pid > 0 && seconds_now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    return -1;
  }
  ~TcpWorker() { exit_code(0); }
};

ZRVENVptr open_tcp(int port, const std::string &key, int *status, double timeout = 30) {
  const std::string a = "-keyfile=" + key, t = "-timeout=" + std::to_string(timeout),
                    addr = "-address=127.0.0.1:" + std::to_string(port);
  const char *argv[] = {a.c_str(), t.c_str(), addr.c_str()};
  return ZRVopenZARNOremote("tcpiptransport", 3, argv, status);
}

// A TLS client that offers no key: the handshake must fail.
bool tls_without_key_connects(int port) {
  int fd = connect_plain(port);
  if (fd < 0) return false;
  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  SSL *ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  struct timeval tv = {15, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const bool up = SSL_connect(ssl) == 1;
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(fd);
  return up;
}

}  // namespace

// One worker on the loopback: connections in plain TCP, by TLS without a
// key, and with a wrong key are refused before any request runs, and the
// worker then serves the master with the key: a paused solve that ends as
// the local one does. The key file must be the owner's alone on both sides.
TEST(TcpTransport, RefusesPeersWithoutTheKeyThenServes) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0033"));
  Model model;
  ASSERT_TRUE(model.load("p0033"));
  const std::string key = test_tmp_path("key"), wrong = test_tmp_path("wrong"), loose = test_tmp_path("loose");
  write_key(key, "a key shared by master and worker\n", 0600);
  write_key(wrong, "another key\n", 0600);
  write_key(loose, "a key shared by master and worker\n", 0644);
  TcpWorker w;
  ASSERT_TRUE(w.start(key));

  // Plain TCP: the wire's greeting gets no reply, the connection is dropped.
  {
    int fd = connect_plain(w.port);
    ASSERT_GE(fd, 0);
    wire::Link *plain = wire::fd_link(fd);
    wire::send_frame(plain, wire::REQUEST, 1, request(wire::OP_HELLO, [](auto &) {}));
    wire::Frame f;
    EXPECT_EQ(wire::recv_frame(plain, &f, 15), 1812);
    delete plain;
  }
  EXPECT_FALSE(tls_without_key_connects(w.port));
  int st = 0;
  ZRVENVptr e = open_tcp(w.port, wrong, &st);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(st, 1812);
  for (const std::string &bad : {loose, test_tmp_path("absent")}) {
    e = open_tcp(w.port, bad, &st);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(st, 1003);
  }
  const char *no_key[] = {"-address=127.0.0.1:1"};
  EXPECT_EQ(ZRVopenZARNOremote("tcpiptransport", 1, no_key, &st), nullptr);
  EXPECT_EQ(st, 1003);

  e = open_tcp(w.port, key, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(e, nullptr);
  {
    Solvers s;
    s.envs.push_back(e);
    s.lps.push_back(ZRVLcreateprob(e, &st, "DISTMIP"));
    ASSERT_EQ(st, 0);
    ASSERT_EQ(group_open(e, &s.group, 1, &e), 0);
    ASSERT_EQ(group_set_int(e, s.group, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(group_load_image(e, s.group, model.image), 0);
    std::vector<std::string> lines;
    ZRVCHANNELptr res = nullptr;
    ASSERT_EQ(ZRVLgetchannels(e, &res, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVLaddfuncdest(e, res, &lines, collect), 0);
    Drive d = drive(e, s.lps[0], model, std::max(model.ticks / 6, 1e-3), 120);
    ASSERT_EQ(d.status, 0);
    EXPECT_GT(d.pauses, 1);
    EXPECT_TRUE(d.all_feasible);
    double obj = 0;
    ASSERT_EQ(ZRVLgetobjval(e, s.lps[0], &obj), 0);
    EXPECT_NEAR(obj, miplib3_optimum("p0033"), 1e-6);
    EXPECT_EQ(ZRVLgetnodecnt(e, s.lps[0]), model.nodes);
    EXPECT_EQ(ZRVLgetmipitcnt(e, s.lps[0]), model.iterations);
    const ActiveCuts remote = grab_active_cuts(e, s.lps[0]), local = grab_active_cuts(model.env, model.lp);
    EXPECT_EQ(local.status, 0);
    EXPECT_TRUE(remote == local) << remote.status << " " << remote.rhs.size() << " vs " << local.rhs.size();
    EXPECT_FALSE(lines.empty()) << "the worker's log reaches the master over TCP";
    for (const std::string &line : lines) EXPECT_EQ(line.find("a key shared"), std::string::npos) << line;
    ASSERT_EQ(ZRVLdelfuncdest(e, res, &lines, collect), 0);
    // Loaded afresh: paused, a bound injected, finished and solved again.
    ASSERT_EQ(group_load_image(e, s.group, model.image), 0);
    void *call = start_paused(e, s.lps[0], model, 1.0 / 3);
    ASSERT_NE(call, nullptr);
    inject_finish_and_solve_again(e, s.lps[0], model, call);
  }
  // Closed by its master, the worker ends.
  EXPECT_EQ(w.exit_code(10), 0);

  // A worker refuses a key file others may read.
  TcpWorker loose_worker;
  EXPECT_FALSE(loose_worker.start(loose));
}

// A link that goes silent (a relay that stops forwarding): the next call
// fails within the timeout, and the handle stays failed.
TEST(TcpTransport, SilentLinkTimesOut) {
  const std::string key = test_tmp_path("key");
  write_key(key, "silent link key\n", 0600);
  TcpWorker w;
  ASSERT_TRUE(w.start(key));
  Relay relay;
  ASSERT_TRUE(relay.start(w.port));
  int st = 0;
  ZRVENVptr e = open_tcp(relay.port, key, &st, 2);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVLsetintparam(e, ZRV_PARAM_THREADS, 1), 0);
  kill(relay.pid, SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double t0 = seconds_now();
  EXPECT_EQ(ZRVLsetintparam(e, ZRV_PARAM_THREADS, 2), 1812);
  EXPECT_LT(seconds_now() - t0, 10.0);
  EXPECT_GT(seconds_now() - t0, 1.0) << "the wait lasts the timeout";
  EXPECT_EQ(ZRVLsetintparam(e, ZRV_PARAM_THREADS, 2), 1812);
  EXPECT_EQ(ZRVLcloseZARNO(&e), 0);
}

// A TCP worker killed by SIGKILL: every later call over its link fails
// with 1812. Writing into the dead link must not raise SIGPIPE in the
// master (by default that ends the host program); the test runs with the
// signal's default action.
TEST(TcpTransport, KilledWorkerLeavesTheMasterRunning) {
  struct sigaction old {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ASSERT_EQ(sigaction(SIGPIPE, &dfl, &old), 0);
  const std::string key = test_tmp_path("key");
  write_key(key, "killed worker key\n", 0600);
  TcpWorker w;
  ASSERT_TRUE(w.start(key));
  int st = 0;
  ZRVENVptr e = open_tcp(w.port, key, &st, 5);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVLsetintparam(e, ZRV_PARAM_THREADS, 1), 0);
  kill(w.pid, SIGKILL);
  EXPECT_EQ(w.exit_code(10), 128 + SIGKILL);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(ZRVLsetintparam(e, ZRV_PARAM_THREADS, 1), 1812);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ZRVLcloseZARNO(&e);
  sigaction(SIGPIPE, &old, nullptr);
}

// Run by netns_link_down.sh inside the namespaces it makes (elsewhere it has
// no link to take down): after the master's end of the veth pair goes down,
// the next call fails within the timeout.
TEST(TcpTransport, InterfaceSetDown) {
  const char *address = std::getenv("ZARNO_NETNS_ADDRESS"), *key = std::getenv("ZARNO_NETNS_KEY"),
             *iface = std::getenv("ZARNO_NETNS_IFACE");
  if (!address || !key || !iface) GTEST_SKIP() << "runs in the network namespaces of netns_link_down.sh";
  const std::string a = std::string("-address=") + address, k = std::string("-keyfile=") + key;
  const char *argv[] = {k.c_str(), "-timeout=2", a.c_str()};
  int st = 0;
  ZRVENVptr e = ZRVopenZARNOremote("tcpiptransport", 3, argv, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVLsetintparam(e, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(std::system(("ip link set " + std::string(iface) + " down").c_str()), 0);
  const double t0 = seconds_now();
  EXPECT_EQ(ZRVLsetintparam(e, ZRV_PARAM_THREADS, 2), 1812);
  EXPECT_LT(seconds_now() - t0, 10.0);
  EXPECT_EQ(ZRVLcloseZARNO(&e), 0);
}
