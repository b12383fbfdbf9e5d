// The master of an MPI job whose other ranks run "zarno-worker --mpi": it
// opens one remote solver per worker rank over the MPI transport, ships a
// model, drives paused solves on both and checks them against a local solve;
// then it ends the workers with the finalisation message.
#include <mpi.h>
#include <signal.h>

#include <cstdlib>
#include <regex>

#include "distmip/hosts/remote_drive.h"

TEST(MpiTransport, PausedSolvesMatchALocalSolve) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0033"));
  int size = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  ASSERT_EQ(size, 3) << "one master and two workers";
  Model model;
  ASSERT_TRUE(model.load("p0033"));
  Solvers s;
  for (int rank = 1; rank < size; ++rank) {
    const std::string item = "-remoterank=" + std::to_string(rank);
    const char *argv[] = {"-mpinoload", "-timeout=60", item.c_str()};
    int st = 0;
    ZRVENVptr e = ZRVopenZARNOremote("mpitransport", 3, argv, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(e, nullptr);
    s.envs.push_back(e);
    s.lps.push_back(ZRVLcreateprob(e, &st, "DISTMIP"));
    ASSERT_EQ(st, 0);
  }
  ASSERT_EQ(group_open(s.envs[0], &s.group, 2, s.envs.data()), 0);
  ASSERT_EQ(group_set_int(s.envs[0], s.group, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(group_load_image(s.envs[0], s.group, model.image), 0);
  std::vector<std::string> lines;
  ZRVCHANNELptr res = nullptr;
  ASSERT_EQ(ZRVLgetchannels(s.envs[1], &res, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVLaddfuncdest(s.envs[1], res, &lines, collect), 0);
  for (size_t i = 0; i < s.envs.size(); ++i) {
    Drive d = drive(s.envs[i], s.lps[i], model, std::max(model.ticks / 6, 1e-3), 120);
    ASSERT_EQ(d.status, 0);
    EXPECT_GT(d.pauses, 1);
    EXPECT_TRUE(d.all_feasible);
    double obj = 0;
    ASSERT_EQ(ZRVLgetobjval(s.envs[i], s.lps[i], &obj), 0);
    EXPECT_NEAR(obj, miplib3_optimum("p0033"), 1e-6);
    EXPECT_EQ(ZRVLgetnodecnt(s.envs[i], s.lps[i]), model.nodes);
    EXPECT_EQ(ZRVLgetmipitcnt(s.envs[i], s.lps[i]), model.iterations);
    const ActiveCuts remote = grab_active_cuts(s.envs[i], s.lps[i]), local = grab_active_cuts(model.env, model.lp);
    EXPECT_EQ(local.status, 0);
    EXPECT_TRUE(remote == local) << remote.status << " " << remote.rhs.size() << " vs " << local.rhs.size();
  }
  EXPECT_FALSE(lines.empty()) << "the second worker's log reaches this rank";
  ASSERT_EQ(ZRVLdelfuncdest(s.envs[1], res, &lines, collect), 0);
  // Loaded afresh through the group: paused, a bound injected, finished and
  // solved again, on each worker.
  ASSERT_EQ(group_load_image(s.envs[0], s.group, model.image), 0);
  for (size_t i = 0; i < s.envs.size(); ++i) {
    void *call = start_paused(s.envs[i], s.lps[i], model, 1.0 / 3);
    ASSERT_NE(call, nullptr);
    inject_finish_and_solve_again(s.envs[i], s.lps[i], model, call);
  }
}

// A distributed run on the two worker ranks, configured as MPI machines:
// the optimum, and an incumbent feasible on the original data.
TEST(MpiTransport, DistributedRunReachesTheOptimum) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0033"));
  Model model;
  ASSERT_TRUE(model.load("p0033"));
  std::string xml = "<?xml version='1.0'?>\n<vmc>\n";
  for (int rank = 1; rank <= 2; ++rank)
    xml += "<machine><transport type=\"MPI\"><cmdline><item value=\"-mpinoload\"/><item value=\"-timeout=60\"/>"
           "</cmdline><rank value=\"" + std::to_string(rank) + "\"/></transport><param name=\"threads\" value=\"1\"/>"
           "</machine>\n";
  xml += "</vmc>\n";
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "user");
  ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file("p0033")).c_str(), nullptr), 0);
  ASSERT_EQ(ZRVcopyvmconfig(env, xml.c_str()), 0);
  ASSERT_EQ(ZRVLdistmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, miplib3_optimum("p0033"), 1e-6);
  std::vector<double> x(model.ncols);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, model.ncols - 1), 0);
  EXPECT_TRUE(model.feasible(x));
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

namespace {

// A user's problem read from the test data on a fresh environment, with the
// two worker ranks as MPI machines.
struct MpiRun {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  std::string log;
  explicit MpiRun(const char *name) {
    int st = 0;
    env = ZRVopenZARNO(&st);
    lp = ZRVcreateprob(env, &st, "user");
    EXPECT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr), 0);
    std::string xml = "<?xml version='1.0'?>\n<vmc>\n";
    for (int rank = 1; rank <= 2; ++rank)
      xml += "<machine><transport type=\"MPI\"><cmdline><item value=\"-mpinoload\"/><item value=\"-timeout=20\"/>"
             "</cmdline><rank value=\"" + std::to_string(rank) +
             "\"/></transport><param name=\"threads\" value=\"1\"/></machine>\n";
    xml += "</vmc>\n";
    EXPECT_EQ(ZRVcopyvmconfig(env, xml.c_str()), 0);
    ZRVCHANNELptr res = nullptr, warn = nullptr, err = nullptr, lg = nullptr;
    ZRVgetchannels(env, &res, &warn, &err, &lg);
    ZRVaddfuncdest(env, res, this, line);
  }
  ~MpiRun() {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  // Settings that bring a small model into the tree search: no ramp-up, or
  // short stages whose winner needs one open node.
  void hand_over(int duration) {
    ZRVsetintparam(env, ZRV_PARAM_RAMPUPDURATION, duration);
    if (duration == 1) {
      ZRVsetlongparam(env, 2176, 1);
      ZRVsetdblparam(env, 2171, 0.5);
      ZRVsetdblparam(env, 2172, 0.5);
    }
  }
  static void line(void *handle, const char *text) {
    auto *r = static_cast<MpiRun *>(handle);
    r->log.append(text);
    if (r->on_line) r->on_line(r, text);
  }
  void (*on_line)(MpiRun *, const char *) = nullptr;
  int node_lines = 0;
};

}  // namespace

// Both hand-overs go on in the distributed tree search on the two worker
// ranks: the published optimum, an incumbent feasible on the original data.
TEST(MpiTransport, TreeSearchReachesTheOptimum) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  Model model;
  ASSERT_TRUE(model.load("lseu"));
  for (const int duration : {-1, 1}) {
    SCOPED_TRACE(duration);
    MpiRun run("lseu");
    run.hand_over(duration);
    ASSERT_EQ(ZRVdistmipopt(run.env, run.lp), 0) << run.log;
    const int stat = ZRVgetstat(run.env, run.lp);
    EXPECT_TRUE(stat == 101 || stat == 102) << stat << "\n" << run.log;
    EXPECT_NE(run.log.find("Starting distributed tree search on 2 solvers."), std::string::npos) << run.log;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(run.env, run.lp, &obj), 0);
    EXPECT_NEAR(obj, miplib3_optimum("lseu"), 1e-6 * 1120);
    std::vector<double> x(model.ncols);
    ASSERT_EQ(ZRVgetx(run.env, run.lp, x.data(), 0, model.ncols - 1), 0);
    EXPECT_TRUE(model.feasible(x));
  }
}

// Run by run_mpi_kill.sh, whose second worker rank writes its process id to
// the file named by ZARNO_MPI_KILL_PIDFILE: the rank is killed when the
// tree search prints its second node line. Under MPI the job then ends as a
// whole; should this master still return, the run has ended with an error,
// never an optimal answer. The script bounds the job's time.
TEST(MpiTransport, KilledRankDuringTheTreeSearch) {
  const char *pidfile = std::getenv("ZARNO_MPI_KILL_PIDFILE");
  if (!pidfile) GTEST_SKIP() << "runs in the job of run_mpi_kill.sh";
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  MpiRun run("lseu");
  run.hand_over(-1);
  ZRVsetdblparam(run.env, 2168, 1e-4);  // small slices: many cycles
  static std::string file;
  file = pidfile;
  run.on_line = [](MpiRun *r, const char *text) {
    static const std::regex node_line(R"(^\*? +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ .*\n?)");
    if (r->log.find("Starting distributed tree search") == std::string::npos) return;
    if (!std::regex_match(text, node_line)) return;
    if (++r->node_lines != 2) return;
    pid_t pid = 0;
    std::ifstream(file) >> pid;
    std::printf("killing rank 2 (process %d)\n", static_cast<int>(pid));
    std::fflush(stdout);
    if (pid > 0) kill(pid, SIGKILL);
  };
  const int st = ZRVdistmipopt(run.env, run.lp);
  const int stat = ZRVgetstat(run.env, run.lp);
  std::printf("the master returned: status %d, solution status %d\n", st, stat);
  std::fflush(stdout);
  EXPECT_GE(run.node_lines, 2) << run.log;
  EXPECT_GE(st, 1000) << run.log;
  EXPECT_TRUE(stat != 101 && stat != 102) << stat;
  std::_Exit(st >= 1000 && stat != 101 && stat != 102 ? 0 : 1);  // the lost rank forbids a clean finalisation
}

int main(int argc, char **argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  // Every worker ends on the finalisation message, whatever the test did.
  int size = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  int ranks[16];
  for (int r = 1; r < size && r <= 16; ++r) ranks[r - 1] = r;
  const char *options[] = {"-mpinoload"};
  const int st = ZRVfinalizeMPIworkers(size - 1, ranks, 1, const_cast<char **>(options), 0);
  if (st) std::fprintf(stderr, "finalising the workers: status %d\n", st);
  MPI_Finalize();
  return failed || st ? 1 : 0;
}
