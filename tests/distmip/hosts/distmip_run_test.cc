// Distributed MIP runs end to end: the exported distmipopt functions over
// worker processes of the process transport, checked against the published
// optima, a local solve of the same model and the original data. Every wait
// is bounded by the transport's -timeout= and the test's own timeout.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "distmip/hosts/remote_drive.h"

namespace {

struct Machine {
  std::vector<std::string> items;
  std::vector<std::pair<std::string, std::string>> params = {{"threads", "1"}};
  std::string transport = "process";
  std::string address;  // TCP/IP: "<address .../>"
};

std::string config_xml(const std::vector<Machine> &machines) {
  std::string x = "<?xml version='1.0'?>\n<vmc>\n";
  for (const Machine &m : machines) {
    x += "<machine><transport type=\"" + m.transport + "\">";
    if (m.transport == "process") {
      x += "<cmdline><item value=\"-worker=" WORKER "\"/><item value=\"-timeout=60\"/>";
      for (const std::string &i : m.items) x += "<item value=\"" + i + "\"/>";
      x += "</cmdline>";
    } else if (!m.items.empty()) {
      x += "<cmdline>";
      for (const std::string &i : m.items) x += "<item value=\"" + i + "\"/>";
      x += "</cmdline>";
    }
    x += m.address;
    x += "</transport>";
    for (auto &[n, v] : m.params) x += "<param name=\"" + n + "\" value=\"" + v + "\"/>";
    x += "</machine>\n";
  }
  return x + "</vmc>\n";
}

std::vector<Machine> workers(int n) { return std::vector<Machine>(n); }

// The lines the environment prints on its results channel.
void append_line(void *handle, const char *text) { static_cast<std::string *>(handle)->append(text); }

// One distributed solve of a model on a fresh environment.
struct DistRun {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  std::string log;
  int status = -1;
  int stat = 0;
  double objective = 0, bound = 0, seconds = 0;
  std::vector<double> x;

  explicit DistRun(const std::string &model = "") {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ZRVCHANNELptr res = nullptr, warn = nullptr, err = nullptr, lg = nullptr;
    ZRVgetchannels(env, &res, &warn, &err, &lg);
    ZRVaddfuncdest(env, res, &log, append_line);
    ZRVaddfuncdest(env, err, &log, append_line);
    lp = ZRVcreateprob(env, &st, "user");
    if (!model.empty()) EXPECT_EQ(ZRVreadcopyprob(env, lp, data_path(miplib3_file(model)).c_str(), nullptr), 0);
  }
  ~DistRun() {
    if (lp) ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  // Columns with these objective values, upper bounds and types (lower
  // bounds 0) and one row over all of them.
  void model(std::vector<double> obj, std::vector<double> ub, char type, std::vector<double> row, char sense,
             double rhs) {
    const int n = static_cast<int>(obj.size());
    std::vector<double> lb(n, 0.0);
    std::vector<char> ctype(n, type);
    std::vector<int> ind(n);
    for (int j = 0; j < n; ++j) ind[j] = j;
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), ctype.data(), nullptr), 0);
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, n, &rhs, &sense, &beg, ind.data(), row.data(), nullptr, nullptr), 0);
  }
  int configure(const std::vector<Machine> &m) { return ZRVcopyvmconfig(env, config_xml(m).c_str()); }
  // Solves through the width w (0 plain, 1 S, 2 L) and reads the results.
  int solve(int width = 0) {
    const auto t0 = std::chrono::steady_clock::now();
    status = width == 1 ? ZRVSdistmipopt(env, lp) : width == 2 ? ZRVLdistmipopt(env, lp) : ZRVdistmipopt(env, lp);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    stat = ZRVgetstat(env, lp);
    objective = 0;
    ZRVgetobjval(env, lp, &objective);
    bound = 0;
    ZRVgetbestobjval(env, lp, &bound);
    x.assign(ZRVgetnumcols(env, lp), 0.0);
    if (!x.empty() && ZRVgetx(env, lp, x.data(), 0, static_cast<int>(x.size()) - 1)) x.clear();
    return status;
  }
};

bool reaped(const std::vector<pid_t> &pids) {
  for (pid_t p : pids)
    if (!process_gone(p)) return false;
  return true;
}

std::vector<pid_t> read_pids(const std::vector<std::string> &files) {
  std::vector<pid_t> pids;
  for (const std::string &f : files) {
    pid_t p = 0;
    std::ifstream(f) >> p;
    if (p > 0) pids.push_back(p);
  }
  return pids;
}

// Settings that bring a small model into the tree search: no ramp-up
// (duration -1), or a ramp-up of short stages whose winner needs one open
// node (duration 1).
void hand_over(DistRun &run, int duration) {
  ASSERT_EQ(ZRVsetintparam(run.env, ZRV_PARAM_RAMPUPDURATION, duration), 0);
  if (duration == 1) {
    ASSERT_EQ(ZRVsetlongparam(run.env, 2176, 1), 0);   // open nodes a winner must hold
    // Short enough that no worker has finished a small model by then.
    ASSERT_EQ(ZRVsetdblparam(run.env, 2171, 0.25), 0);  // first horizon
    ASSERT_EQ(ZRVsetdblparam(run.env, 2172, 0.5), 0);   // horizon interval
  }
}

// The models of the suite with the workers each runs on and the width used.
struct ModelCase {
  const char *name;
  int workers;
  int width;
};

}  // namespace

// MIPLIB 3 models over 2 to 4 process workers reach the published optimum
// and the local optimizer's, with a bound not past the optimum and an
// incumbent feasible on the original data; the closing note gives the table.
TEST(DistMipRun, MiplibModelsReachTheOptimum) {
  const ModelCase cases[] = {{"p0033", 2, 0}, {"lseu", 3, 1}, {"stein27", 4, 2}, {"p0201", 2, 0},
                             {"egout", 3, 1}, {"flugpl", 2, 2}, {"vpm1", 4, 0}, {"misc03", 3, 0}};
  std::string note = "model    workers status objective       time  local-time\n";
  int ran = 0;
  for (const ModelCase &c : cases) {
    if (!test_data_file_exists(data_path(miplib3_file(c.name)))) {
      std::printf("skipped %s: %s not found\n", c.name, miplib3_file(c.name).c_str());
      continue;
    }
    SCOPED_TRACE(c.name);
    Model model;
    const auto l0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(model.load(c.name));
    const double local_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - l0).count();
    DistRun run(c.name);
    ASSERT_EQ(run.configure(workers(c.workers)), 0);
    ASSERT_EQ(run.solve(c.width), 0) << run.log;
    EXPECT_TRUE(run.stat == 101 || run.stat == 102) << run.stat << "\n" << run.log;
    const double opt = miplib3_optimum(c.name);
    EXPECT_NEAR(run.objective, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
    EXPECT_NEAR(run.objective, model.optimum, 1e-6 * std::max(1.0, std::fabs(opt)));
    EXPECT_LE(run.bound, opt + 1e-6 * std::max(1.0, std::fabs(opt)));
    ASSERT_EQ(run.x.size(), static_cast<size_t>(model.ncols));
    EXPECT_TRUE(model.feasible(run.x));
    const std::string running = "Running distributed MIP on " + std::to_string(c.workers) + " solvers.";
    EXPECT_NE(run.log.find(running), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Starting ramp-up."), std::string::npos);
    EXPECT_NE(run.log.find("Ramp-up : worker "), std::string::npos);
    // Only the first solver's log is forwarded.
    size_t reports = 0;
    for (size_t p = run.log.find("Total (root+branch&cut)"); p != std::string::npos;
         p = run.log.find("Total (root+branch&cut)", p + 1))
      ++reports;
    EXPECT_LE(reports, 1u) << run.log;
    char line[160];
    std::snprintf(line, sizeof line, "%-8s %7d %6d %-14.6f %6.2f %10.2f\n", c.name, c.workers, run.stat,
                  run.objective, run.seconds, local_seconds);
    note += line;
    ++ran;
  }
  std::printf("%s", note.c_str());
  if (ran == 0) GTEST_SKIP() << "no MIPLIB 3 model found";
}

// A maximisation (the negated objective) reaches minus the optimum; one
// worker prints the singular form of the first line.
TEST(DistMipRun, MaximisationOnOneSolver) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0033"));
  DistRun run("p0033");
  const int n = ZRVgetnumcols(run.env, run.lp);
  std::vector<double> c(n);
  std::vector<int> ind(n);
  ZRVgetobj(run.env, run.lp, c.data(), 0, n - 1);
  for (int j = 0; j < n; ++j) {
    ind[j] = j;
    c[j] = -c[j];
  }
  ASSERT_EQ(ZRVchgobj(run.env, run.lp, n, ind.data(), c.data()), 0);
  ASSERT_EQ(ZRVchgobjsen(run.env, run.lp, -1), 0);
  ASSERT_EQ(run.configure(workers(1)), 0);
  ASSERT_EQ(run.solve(), 0) << run.log;
  EXPECT_EQ(run.stat, 101) << run.log;
  EXPECT_NEAR(run.objective, -miplib3_optimum("p0033"), 1e-6 * 3089);
  EXPECT_GE(run.bound, run.objective - 1e-6);
  EXPECT_NE(run.log.find("Running distributed MIP on 1 solver."), std::string::npos) << run.log;
  if (std::getenv("DISTMIP_SHOW_LOG")) std::printf("%s", run.log.c_str());
}

// A quadratic objective travels in the image, unpresolved: min x + y + x^2
// with x + y >= 1 over integers in [0, 3] has the optimum 1 at (0, 1).
TEST(DistMipRun, QuadraticObjectiveTravels) {
  DistRun qp;
  qp.model({1, 1}, {3, 3}, 'I', {1, 1}, 'G', 1);
  ASSERT_EQ(ZRVchgqpcoef(qp.env, qp.lp, 0, 0, 2.0), 0);
  ASSERT_EQ(qp.configure(workers(2)), 0);
  ASSERT_EQ(qp.solve(), 0) << qp.log;
  EXPECT_EQ(qp.stat, 101) << qp.log;
  EXPECT_NEAR(qp.objective, 1.0, 1e-6);
  ASSERT_EQ(qp.x.size(), 2u);
  EXPECT_NEAR(qp.x[0], 0.0, 1e-6);
  EXPECT_NEAR(qp.x[1], 1.0, 1e-6);
  EXPECT_EQ(qp.log.find("MIP Presolve"), std::string::npos) << "no local presolve\n" << qp.log;
}

// A model without an integer point, shipped without presolve so that the
// workers decide it: 103.
TEST(DistMipRun, InfeasibleModelOnTheWorkers) {
  DistRun run;
  // 2x + 2y = 3 with x, y integer in [0, 5].
  run.model({1, 1}, {5, 5}, 'I', {2, 2}, 'E', 3);
  ASSERT_EQ(ZRVsetintparam(run.env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(run.configure(workers(2)), 0);
  ASSERT_EQ(run.solve(), 0) << run.log;
  EXPECT_EQ(run.stat, 103) << run.log;
}

// Bad input to the entry: each refusal comes with its status, and the
// problem and configuration stay usable.
TEST(DistMipRun, EntryRefusals) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0033"));
  {
    DistRun run("p0033");
    EXPECT_EQ(ZRVdistmipopt(run.env, run.lp), 1004);  // no configuration
    EXPECT_EQ(ZRVdistmipopt(nullptr, run.lp), 1002);
    EXPECT_EQ(ZRVdistmipopt(run.env, nullptr), 1009);
    ASSERT_EQ(run.configure({Machine{{}, {}, "local"}}), 0);
    EXPECT_EQ(ZRVdistmipopt(run.env, run.lp), 1811);
    // A configuration without machines ends before any run is made.
    ASSERT_EQ(ZRVcopyvmconfig(run.env, "<?xml version='1.0'?>\n<vmc>\n</vmc>\n"), 0);
    EXPECT_EQ(ZRVdistmipopt(run.env, run.lp), 1003);
    ASSERT_EQ(run.configure(workers(1)), 0);
    ASSERT_EQ(ZRVsetintparam(run.env, ZRV_PARAM_OPTIMALITYTARGET, 2), 0);
    EXPECT_EQ(ZRVdistmipopt(run.env, run.lp), 1017);
    ASSERT_EQ(ZRVsetintparam(run.env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
    EXPECT_EQ(ZRVdistmipopt(run.env, run.lp), 1003);
    ASSERT_EQ(ZRVsetintparam(run.env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
    // The problem of another environment.
    DistRun other("p0033");
    EXPECT_EQ(ZRVdistmipopt(run.env, other.lp), 1806);
    // Still solvable afterwards.
    ASSERT_EQ(run.solve(), 0) << run.log;
    EXPECT_EQ(run.stat, 101);
  }
  {
    DistRun lp;
    double obj = 1, lb = 0, ub = 1;
    ASSERT_EQ(ZRVnewcols(lp.env, lp.lp, 1, &obj, &lb, &ub, nullptr, nullptr), 0);
    ASSERT_EQ(lp.configure(workers(1)), 0);
    EXPECT_EQ(ZRVdistmipopt(lp.env, lp.lp), 3003);
  }
  {
    // Solvers that cannot be opened or refuse their machine's values.
    DistRun run("p0033");
    Machine missing;
    missing.items = {"-worker=/nonexistent/zarno-worker"};
    ASSERT_EQ(ZRVcopyvmconfig(run.env, config_xml({Machine{}, missing}).c_str()), 0);
    EXPECT_EQ(ZRVdistmipopt(run.env, run.lp), 1813);
    Machine refusing;
    refusing.params = {{"threads", "-7"}};
    ASSERT_EQ(run.configure({Machine{}, refusing}), 0);
    EXPECT_NE(ZRVdistmipopt(run.env, run.lp), 0);
    EXPECT_EQ(ZRVgetstat(run.env, run.lp), 0);
  }

}

// A model presolve settles (reduced away, or found infeasible) is solved by
// the local optimizer: no remote solve starts, the answers are the
// hand-solved ones.
TEST(DistMipRun, PresolvedAwayModelSolvesLocally) {
  struct Case {
    const char *what;
    std::vector<double> obj, ub, row;
    char type, sense;
    double rhs;
    int objsense, stat;
    double objective;
  } cases[] = {
      // max x + 2y with x + y <= 1, binaries: y = 1, objective 2.
      {"reduced away", {1, 2}, {1, 1}, {1, 1}, 'B', 'L', 1, -1, 101, 2},
      // 2x + 2y = 3 over integers: presolve finds no point.
      {"infeasible", {1, 1}, {5, 5}, {2, 2}, 'I', 'E', 3, 1, 103, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DistRun run;
    run.model(c.obj, c.ub, c.type, c.row, c.sense, c.rhs);
    ASSERT_EQ(ZRVchgobjsen(run.env, run.lp, c.objsense), 0);
    ASSERT_EQ(run.configure(workers(1)), 0);
    ASSERT_EQ(run.solve(), 0) << run.log;
    EXPECT_EQ(run.stat, c.stat) << run.log;
    if (c.stat == 101) EXPECT_NEAR(run.objective, c.objective, 1e-9);
    EXPECT_EQ(run.log.find("Running distributed MIP"), std::string::npos) << run.log;
  }
}

// A second call on a problem whose first run ended optimal skips the run and
// keeps the first run's statistics.
TEST(DistMipRun, SecondCallKeepsTheFirstRunsResult) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  DistRun run("lseu");
  ASSERT_EQ(run.configure(workers(2)), 0);
  ASSERT_EQ(run.solve(), 0) << run.log;
  ASSERT_EQ(run.stat, 101);
  const ZRVINT64 nodes = ZRVLgetnodecnt(run.env, run.lp), its = ZRVLgetmipitcnt(run.env, run.lp);
  EXPECT_GT(its, 0);
  run.log.clear();
  ASSERT_EQ(run.solve(), 0);
  EXPECT_EQ(run.stat, 101);
  EXPECT_EQ(run.log.find("Starting ramp-up."), std::string::npos) << run.log;
  EXPECT_EQ(ZRVLgetnodecnt(run.env, run.lp), nodes);
  EXPECT_EQ(ZRVLgetmipitcnt(run.env, run.lp), its);
  EXPECT_NEAR(run.objective, miplib3_optimum("lseu"), 1e-6);
  // A local optimization in between takes the record up: the next call runs.
  ASSERT_EQ(ZRVmipopt(run.env, run.lp), 0);
  run.log.clear();
  ASSERT_EQ(run.solve(), 0);
  EXPECT_EQ(run.stat, 101);
  EXPECT_NE(run.log.find("Starting ramp-up."), std::string::npos) << run.log;
}

namespace {

// Kills the listed workers when the first forwarded line of a remote solve
// arrives on the master (the race is then under way).
struct Killer {
  std::string *log;
  std::vector<std::string> pidfiles;
  bool at_setup = false;  // at the master's set-up line instead
  bool done = false;
  std::vector<pid_t> killed;
};
void kill_on_solve(void *handle, const char *text) {
  auto *k = static_cast<Killer *>(handle);
  k->log->append(text);
  if (k->done) return;
  if (k->at_setup) {
    if (std::string(text).find("Setting up 3 distributed solvers.") == std::string::npos) return;
  } else {
    // The first solve's search settings line, forwarded from worker 0.
    if (k->log->find("Starting ramp-up.") == std::string::npos) return;
    if (std::string(text).find("Parallel mode") == std::string::npos) return;
  }
  k->done = true;
  k->killed = read_pids(k->pidfiles);
  for (pid_t p : k->killed) kill(p, SIGKILL);
}

}  // namespace

// Workers killed during the race: with one of three gone the others still
// reach the optimum; with every worker gone the run ends 116 or 117. One
// killed while the model is shipped ends the run with the transport's
// error. Every worker process is reaped.
TEST(DistMipRun, KilledWorkersDuringTheRace) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("stein27"));
  for (const int kill_all : {0, 1, 2}) {
    SCOPED_TRACE(kill_all == 2 ? "one worker at set-up" : kill_all ? "every worker" : "one worker");
    DistRun run("stein27");
    std::vector<Machine> m = workers(3);
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
      files.push_back(test_tmp_path("kill" + std::to_string(kill_all) + "_" + std::to_string(i) + ".pid"));
      unlink(files.back().c_str());
      m[i].items.push_back("--pid-file=" + files.back());
    }
    ASSERT_EQ(run.configure(m), 0);
    Killer k{&run.log, kill_all == 1 ? files : std::vector<std::string>{files[1]}, kill_all == 2};
    ZRVCHANNELptr res = nullptr, warn = nullptr, err = nullptr, lg = nullptr;
    ZRVgetchannels(run.env, &res, &warn, &err, &lg);
    ZRVdelfuncdest(run.env, res, &run.log, append_line);
    ZRVaddfuncdest(run.env, res, &k, kill_on_solve);
    const std::vector<pid_t> all = read_pids(files);  // none yet: files are written by the workers
    EXPECT_TRUE(all.empty());
    run.solve();
    const std::vector<pid_t> pids = read_pids(files);
    EXPECT_EQ(pids.size(), 3u);
    ASSERT_TRUE(k.done) << run.log;
    EXPECT_EQ(k.killed.size(), kill_all == 1 ? 3u : 1u);
    if (kill_all == 2) {
      EXPECT_EQ(run.status, 1812) << run.log;
      EXPECT_TRUE(run.stat != 101 && run.stat != 102) << run.stat;
    } else if (kill_all) {
      EXPECT_EQ(run.status, 0) << run.log;
      EXPECT_TRUE(run.stat == 116 || run.stat == 117) << run.stat << "\n" << run.log;
    } else {
      ASSERT_EQ(run.status, 0) << run.log;
      EXPECT_EQ(run.stat, 101) << run.log;
      EXPECT_NEAR(run.objective, miplib3_optimum("stein27"), 1e-6);
    }
    ZRVdelfuncdest(run.env, res, &k, kill_on_solve);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reaped(pids) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(reaped(pids));
  }
}

// Limits and stops of the run, one model: each ends the race with its own
// status, the feasible form when an incumbent exists.
TEST(DistMipRun, LimitsAndStops) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("misc03"));
  struct Case {
    const char *what;
    int param;
    char type;  // 'i' int, 'l' long, 'd' double, 't' the terminate flag
    double value;
    int feasible, infeasible;
  } cases[] = {
      {"time", ZRV_PARAM_TILIM, 'd', 0.02, 107, 108},
      {"time already past", ZRV_PARAM_TILIM, 'd', 1e-9, 107, 108},
      {"deterministic time", ZRV_PARAM_DETTILIM, 'd', 2.0, 131, 132},
      {"nodes", ZRV_PARAM_NODELIM, 'l', 1, 105, 106},
      {"solutions", ZRV_PARAM_INTSOLLIM, 'l', 1, 104, 104},
      {"iterations", 2133, 'l', 20, 203, 204},
      {"terminate", 0, 't', 1, 113, 114},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DistRun run("misc03");
    ASSERT_EQ(run.configure(workers(2)), 0);
    volatile int flag = 0;
    if (c.type == 'd') ASSERT_EQ(ZRVsetdblparam(run.env, c.param, c.value), 0);
    if (c.type == 'l') ASSERT_EQ(ZRVsetlongparam(run.env, c.param, static_cast<ZRVINT64>(c.value)), 0);
    if (c.type == 't') {
      flag = 1;
      ASSERT_EQ(ZRVsetterminate(run.env, &flag), 0);
    }
    ASSERT_EQ(run.solve(), 0) << run.log;
    EXPECT_TRUE(run.stat == c.feasible || run.stat == c.infeasible) << run.stat << "\n" << run.log;
    if (run.stat == c.feasible && c.feasible != c.infeasible) {
      ASSERT_EQ(run.x.size(), static_cast<size_t>(ZRVgetnumcols(run.env, run.lp)));
      EXPECT_GE(run.objective, miplib3_optimum("misc03") - 1e-6);
    }
    if (std::getenv("DISTMIP_SHOW_LOG")) std::printf("%s: %d\n", c.what, run.stat);
    if (c.type == 't') ZRVsetterminate(run.env, nullptr);
  }
}

// The model's lazy constraint, user cut and MIP start travel in the image
// the workers read: the answer keeps the lazy row (without it the optimum
// is 3).
TEST(DistMipRun, LazyRowsCutsAndStartsReachTheWorkers) {
  DistRun run;
  // max x + y + z, binaries, x + y + z <= 3; lazy x + y <= 1; cut x + y <= 1.
  run.model({1, 1, 1}, {1, 1, 1}, 'B', {1, 1, 1}, 'L', 3);
  int beg = 0, ind[3] = {0, 1, 2};
  double val[3] = {1, 1, 1}, one = 1;
  char le = 'L';
  ASSERT_EQ(ZRVchgobjsen(run.env, run.lp, -1), 0);
  ASSERT_EQ(ZRVaddlazyconstraints(run.env, run.lp, 1, 2, &one, &le, &beg, ind, val, nullptr), 0);
  ASSERT_EQ(ZRVaddusercuts(run.env, run.lp, 1, 2, &one, &le, &beg, ind, val, nullptr), 0);
  double start[3] = {1, 0, 1};
  int effort = 0;
  ASSERT_EQ(ZRVaddmipstarts(run.env, run.lp, 1, 3, &beg, ind, start, &effort, nullptr), 0);
  ASSERT_EQ(run.configure(workers(2)), 0);
  ASSERT_EQ(run.solve(), 0) << run.log;
  EXPECT_EQ(run.stat, 101) << run.log;
  EXPECT_NEAR(run.objective, 2.0, 1e-9);
  ASSERT_EQ(run.x.size(), 3u);
  EXPECT_LE(run.x[0] + run.x[1], 1.0 + 1e-9);
}

// Incumbent files carry the numbers 00001, 00002, ... and read back as
// solutions of the model; the pool holds the incumbent, and the problem's
// MIP starts are made from its solutions.
TEST(DistMipRun, IncumbentFilesAndPool) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0201"));
  DistRun run("p0201");
  const std::string prefix = test_tmp_path("inc");
  for (int i = 1; i < 20; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "-%05d.sol", i);
    unlink((prefix + name).c_str());
  }
  ASSERT_EQ(ZRVsetstrparam(run.env, ZRV_PARAM_INTSOLFILEPREFIX, prefix.c_str()), 0);
  ASSERT_EQ(run.configure(workers(2)), 0);
  ASSERT_EQ(run.solve(), 0) << run.log;
  ASSERT_EQ(run.stat, 101);
  EXPECT_GE(ZRVgetsolnpoolnumsolns(run.env, run.lp), 1);
  EXPECT_GE(ZRVgetnummipstarts(run.env, run.lp), 1);  // rebuilt from the solutions
  const std::string first = prefix + "-00001.sol";
  ASSERT_TRUE(test_data_file_exists(first)) << run.log;
  EXPECT_NE(run.log.find("New incumbent written to file '" + first + "'."), std::string::npos);
  int files = 0;
  for (int i = 1; i < 20; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "-%05d.sol", i);
    if (test_data_file_exists(prefix + name)) files = i;
  }
  char last[64];
  std::snprintf(last, sizeof last, "-%05d.sol", files);
  Model model;
  ASSERT_TRUE(model.load("p0201"));
  ASSERT_EQ(ZRVreadcopysol(model.env, model.lp, (prefix + last).c_str()), 0);
  std::vector<double> x(model.ncols);
  ASSERT_EQ(ZRVgetx(model.env, model.lp, x.data(), 0, model.ncols - 1), 0);
  EXPECT_TRUE(model.feasible(x));
  EXPECT_EQ(x, run.x);
}

// The display: 0 prints nothing of the run; 2 prints the time report only
// when the ramp-up may hand over (duration 1).
TEST(DistMipRun, DisplayAndTimeReport) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0033"));
  struct Case {
    int display, duration;
    bool lines, report;
  } cases[] = {{0, 0, false, false}, {2, 0, true, false}, {2, 1, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.display) + " " + std::to_string(c.duration));
    DistRun run("p0033");
    run.log.clear();
    ASSERT_EQ(ZRVsetintparam(run.env, ZRV_PARAM_MIPDISPLAY, c.display), 0);
    ASSERT_EQ(ZRVsetintparam(run.env, ZRV_PARAM_RAMPUPDURATION, c.duration), 0);
    ASSERT_EQ(run.configure(workers(2)), 0);
    ASSERT_EQ(run.solve(), 0) << run.log;
    EXPECT_EQ(run.stat, 101);
    EXPECT_EQ(run.log.find("Running distributed MIP on 2 solvers.") != std::string::npos, c.lines) << run.log;
    EXPECT_EQ(run.log.find("Ramp-up (before distributed parallel b&c)") != std::string::npos, c.report) << run.log;
    if (c.report) {
      // The race decided the run: all of its time is the ramp-up's, none
      // the tree search's, over the run's two workers.
      const size_t bc = run.log.find("Distributed parallel b&c, 2 workers:\n  Real time             =    0.00 sec.");
      EXPECT_NE(bc, std::string::npos) << run.log;
    }
    if (!c.lines) {
      EXPECT_EQ(run.log.find("Ramp-up"), std::string::npos) << run.log;
      EXPECT_EQ(run.log.find("Presolve"), std::string::npos) << run.log;  // nor the local presolve
    }
  }
}

namespace {

// A worker listening on the loopback for one master, with the key file.
struct TcpWorker {
  pid_t pid = -1;
  int port = 0;
  bool start(const std::string &key, const std::string &port_file) {
    unlink(port_file.c_str());
    const std::string a1 = "--listen=127.0.0.1", a2 = "--port-file=" + port_file, a3 = "-keyfile=" + key;
    char *argv[] = {const_cast<char *>(WORKER), const_cast<char *>(a1.c_str()), const_cast<char *>(a2.c_str()),
                    const_cast<char *>(a3.c_str()), nullptr};
    if (posix_spawn(&pid, WORKER, nullptr, nullptr, argv, environ)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (port <= 0 && std::chrono::steady_clock::now() < deadline) {
      std::ifstream(port_file) >> port;
      if (waitpid(pid, nullptr, WNOHANG) == pid) return pid = -1, false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return port > 0;
  }
  ~TcpWorker() {
    if (pid <= 0) return;
    // It ends by itself once its master closed; else it is killed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, nullptr, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

}  // namespace

// Two workers over TCP with TLS and a shared key reach the optimum.
TEST(DistMipRun, OverTcp) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  const std::string key = test_tmp_path("distkey");
  unlink(key.c_str());
  std::ofstream(key) << "the run's shared key\n";
  chmod(key.c_str(), 0600);
  TcpWorker w[2];
  std::vector<Machine> m(2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(w[i].start(key, test_tmp_path("distport" + std::to_string(i))));
    m[i].transport = "TCP/IP";
    m[i].items = {"-keyfile=" + key, "-timeout=60"};
    m[i].address = "<address host=\"127.0.0.1\" port=\"" + std::to_string(w[i].port) + "\"/>";
  }
  DistRun run("lseu");
  ASSERT_EQ(run.configure(m), 0);
  ASSERT_EQ(run.solve(), 0) << run.log;
  EXPECT_EQ(run.stat, 101) << run.log;
  EXPECT_NEAR(run.objective, miplib3_optimum("lseu"), 1e-6);
}

// A presolved run ships its lazy rows and user cut crushed into the reduced
// columns: presolve removes the fixed column z (at 1). The lazy row
// x + y + z <= 2 becomes x + y <= 1 and the optimum is 2 (3 without it);
// z <= 0 keeps no column and no point meets it: 103; z <= 1 keeps no column
// and always holds: the optimum is 3.
TEST(DistMipRun, PresolvedRunCarriesCrushedRows) {
  struct Case {
    std::vector<int> lazy_columns;
    double rhs;
    int stat;
    double objective;
  } cases[] = {{{0, 1, 2}, 2, 101, 2}, {{2}, 0, 103, 0}, {{2}, 1, 101, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rhs);
    DistRun run;
    run.model({1, 1, 1, 0}, {1, 1, 1, 1}, 'B', {1, 1, 1, 1}, 'L', 4);
    ASSERT_EQ(ZRVchgobjsen(run.env, run.lp, -1), 0);
    int fixed = 2;
    char both = 'B';
    double one = 1;
    ASSERT_EQ(ZRVchgbds(run.env, run.lp, 1, &fixed, &both, &one), 0);
    int beg = 0;
    std::vector<int> ind = c.lazy_columns;
    std::vector<double> val(ind.size(), 1.0);
    double rhs = c.rhs;
    char le = 'L';
    const int n = static_cast<int>(ind.size());
    ASSERT_EQ(ZRVaddlazyconstraints(run.env, run.lp, 1, n, &rhs, &le, &beg, ind.data(), val.data(), nullptr), 0);
    ASSERT_EQ(ZRVaddusercuts(run.env, run.lp, 1, n, &rhs, &le, &beg, ind.data(), val.data(), nullptr), 0);
    ASSERT_EQ(run.configure(workers(2)), 0);
    ASSERT_EQ(run.solve(), 0) << run.log;
    EXPECT_NE(run.log.find("Reduced MIP has"), std::string::npos) << run.log;
    EXPECT_EQ(run.stat, c.stat) << run.log;
    if (c.stat != 101) continue;
    EXPECT_NEAR(run.objective, c.objective, 1e-9);
    ASSERT_EQ(run.x.size(), 4u);
    EXPECT_NEAR(run.x[2], 1.0, 1e-9);
    double lhs = 0;
    for (int j : c.lazy_columns) lhs += run.x[j];
    EXPECT_LE(lhs, c.rhs + 1e-9);
  }
}

namespace {

// A node log line of the distributed tree search: node counts first, the
// optional '*' of an installed incumbent before them.
bool is_node_line(const std::string &line) {
  static const std::regex node_line(R"(^\*? +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ .*)");
  return std::regex_match(line, node_line);
}

// The processed-node column of the tree search's node log lines.
std::vector<long long> node_counts(const std::string &log) {
  std::vector<long long> out;
  size_t p = log.find("Starting distributed tree search");
  while (p != std::string::npos && p < log.size()) {
    size_t e = log.find('\n', p);
    if (e == std::string::npos) e = log.size();
    const std::string line = log.substr(p, e - p);
    if (is_node_line(line)) out.push_back(std::stoll(line.substr(line[0] == '*' ? 1 : 0)));
    p = e + 1;
  }
  return out;
}

// The lines of a run's log from the tree search's start on, without the
// lines that carry times.
std::vector<std::string> tree_lines(const std::string &log) {
  std::vector<std::string> out;
  size_t p = log.find("Starting distributed tree search");
  if (p == std::string::npos) return out;
  while (p < log.size()) {
    size_t e = log.find('\n', p);
    if (e == std::string::npos) e = log.size();
    const std::string line = log.substr(p, e - p);
    if (line.find(" sec.") == std::string::npos) out.push_back(line);
    p = e + 1;
  }
  return out;
}

}  // namespace

// A ramp-up that hands over (skipped, or a winner holding enough open
// nodes) goes on in the distributed tree search: the published optimum, a
// bound not past it, an incumbent feasible on the original data, and a node
// log with one line per cycle.
TEST(DistMipRun, TreeSearchReachesTheOptimum) {
  struct Case {
    const char *name;
    int duration, workers;
  } cases[] = {{"p0033", -1, 2}, {"p0201", 1, 3}, {"lseu", 1, 2}, {"lseu", -1, 3}};
  int ran = 0;
  for (const Case &c : cases) {
    if (!test_data_file_exists(data_path(miplib3_file(c.name)))) continue;
    SCOPED_TRACE(std::string(c.name) + " duration " + std::to_string(c.duration) + " on " +
                 std::to_string(c.workers));
    DistRun run(c.name);
    hand_over(run, c.duration);
    ASSERT_EQ(run.configure(workers(c.workers)), 0);
    ASSERT_EQ(run.solve(), 0) << run.log;
    EXPECT_TRUE(run.stat == 101 || run.stat == 102) << run.stat << "\n" << run.log;
    const double opt = miplib3_optimum(c.name);
    EXPECT_NEAR(run.objective, opt, 1e-6 * std::max(1.0, std::fabs(opt)));
    EXPECT_LE(run.bound, opt + 1e-6 * std::max(1.0, std::fabs(opt)));
    Model model;
    ASSERT_TRUE(model.load(c.name));
    ASSERT_EQ(run.x.size(), static_cast<size_t>(model.ncols));
    EXPECT_TRUE(model.feasible(run.x));
    EXPECT_NE(run.log.find("Starting distributed tree search on " + std::to_string(c.workers) + " solvers."),
              std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("Skipped ramp-up.") != std::string::npos, c.duration == -1) << run.log;
    if (std::getenv("DISTMIP_SHOW_LOG")) std::printf("%s", run.log.c_str());
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "no MIPLIB 3 model found";
}

// nw04 on four process workers with a ramp-up of duration 1: a worker's
// search continued from its race kept the restart checkpoint of that race
// while remote searches switch checkpoints off, and its tree search then
// stopped every batch at the checkpoint before a node, charging no ticks,
// so neither its horizon nor its time limit came and the master waited
// without end. The run ends with the optimum (or, on a machine too slow
// for it, at the time limit with a feasible incumbent), within its limit.
TEST(DistMipRun, TreeSearchOfALargeModelEndsWithinItsTimeLimit) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("nw04"));
  Model model;
  ASSERT_TRUE(model.load("nw04"));
  DistRun run("nw04");
  ASSERT_EQ(ZRVsetintparam(run.env, ZRV_PARAM_RAMPUPDURATION, 1), 0);
  ASSERT_EQ(ZRVsetdblparam(run.env, ZRV_PARAM_TILIM, 120.0), 0);
  ASSERT_EQ(run.configure(workers(4)), 0);
  ASSERT_EQ(run.solve(), 0) << run.log;
  EXPECT_LT(run.seconds, 120.0 + 30.0);
  const double opt = miplib3_optimum("nw04");
  if (run.stat == 101 || run.stat == 102) {
    EXPECT_NEAR(run.objective, opt, 1e-6 * opt);
  } else {
    EXPECT_EQ(run.stat, 107) << run.log;
    EXPECT_GE(run.objective, opt - 1e-6 * opt);
  }
  EXPECT_LE(run.bound, opt + 1e-6 * opt);
  ASSERT_EQ(run.x.size(), static_cast<size_t>(model.ncols));
  EXPECT_TRUE(model.feasible(run.x));
}

// The winner of noswot's race holds nodes with bound changes and local
// rows: a grab whose buffers have room for the bound changes but not for
// the rows is answered with the room left of one kind and the room missing
// of another. That answer once ended the run with 1812 at the hand-over.
TEST(DistMipRun, GrabShortOfOneKindOfRoom) {
  const std::string rel = miplib3_file("noswot");
  SKIP_WITHOUT_TEST_DATA(rel);
  DistRun run("noswot");
  ASSERT_EQ(ZRVsetintparam(run.env, ZRV_PARAM_RAMPUPDURATION, 1), 0);
  ASSERT_EQ(ZRVsetdblparam(run.env, 2171, 100), 0);  // first horizon: an early hand-over
  ASSERT_EQ(ZRVsetdblparam(run.env, 2172, 100), 0);  // horizon interval
  // A few hundred ticks of the tree search after the hand-over: the grabs
  // happen in its first cycles. A limit in ticks, not seconds: on a busy
  // machine some seconds did not even reach the hand-over. The time limit
  // only guards against a hang.
  ASSERT_EQ(ZRVsetdblparam(run.env, ZRV_PARAM_DETTILIM, 400.0), 0);
  ASSERT_EQ(ZRVsetdblparam(run.env, ZRV_PARAM_TILIM, 300.0), 0);
  ASSERT_EQ(run.configure(workers(2)), 0);
  ASSERT_EQ(run.solve(), 0) << run.log;
  EXPECT_NE(run.log.find("Starting distributed tree search on 2 solvers."), std::string::npos) << run.log;
  EXPECT_TRUE(run.stat == 101 || run.stat == 102 || run.stat == 131) << run.stat << "\n" << run.log;
  const double opt = miplib3_optimum("noswot");
  EXPECT_GE(run.objective, opt - 1e-6);
  EXPECT_LE(run.bound, opt + 1e-6);
  Model model;
  ASSERT_TRUE(model.load("noswot", false));
  ASSERT_EQ(run.x.size(), static_cast<size_t>(model.ncols));
  EXPECT_TRUE(model.feasible(run.x));
}

namespace {

// Small slices make many cycles, so nodes move between the solvers: the
// transfer modes (hidden 2162) times the interruption rules (hidden 2161),
// each at the published optimum with a feasible incumbent. The placement of
// the cuts taken from the solvers (hidden 2160) varies along: never taken
// with rule -1, rows in the quota mode, user cuts in the bound-driven mode.
// The smallest model needs the smallest slices to last several cycles.
void run_transfer_table(const char *name, double slice = 1e-4, std::vector<int> rules = {-1, 0, 1, 2}) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file(name));
  const double opt = miplib3_optimum(name);
  Model model;
  ASSERT_TRUE(model.load(name));
  for (int mode : {0, 1}) {
    for (int rule : rules) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode) + " rule " + std::to_string(rule));
      DistRun run(name);
      hand_over(run, rule == 2 ? 1 : -1);
      ASSERT_EQ(ZRVsetdblparam(run.env, 2168, slice), 0);  // slice factor
      ASSERT_EQ(ZRVsetintparam(run.env, 2162, mode), 0);
      ASSERT_EQ(ZRVsetintparam(run.env, 2161, rule), 0);
      ASSERT_EQ(ZRVsetintparam(run.env, 2160, rule == -1 ? -1 : mode), 0);
      ASSERT_EQ(run.configure(workers(3)), 0);
      ASSERT_EQ(run.solve(), 0) << run.log;
      EXPECT_TRUE(run.stat == 101 || run.stat == 102) << run.stat << "\n" << run.log;
      EXPECT_NEAR(run.objective, opt, 1e-6 * opt);
      EXPECT_LE(run.bound, opt + 1e-6 * opt);
      ASSERT_EQ(run.x.size(), static_cast<size_t>(model.ncols));
      EXPECT_TRUE(model.feasible(run.x));
      // The processed count (which the node limit is tested against) never
      // goes down from one cycle to the next, whatever moved between them.
      const std::vector<long long> counts = node_counts(run.log);
      EXPECT_GE(counts.size(), 2u) << run.log;
      for (size_t k = 1; k < counts.size(); ++k) EXPECT_LE(counts[k - 1], counts[k]) << "cycle " << k << "\n" << run.log;
      if (!counts.empty()) {
        EXPECT_GE(ZRVgetnodecnt(run.env, run.lp), counts.back());
      }
      if (std::getenv("DISTMIP_SHOW_LOG")) std::printf("%s", run.log.c_str());
    }
  }
}

}  // namespace

// Rule 2 follows a hand-over after the race (duration 1), where p0033 is
// solved within one cycle: that rule runs on lseu.
TEST(DistMipRun, TransferModesAndRulesReachTheOptimum) {
  run_transfer_table("p0033", 1e-6, {-1, 0, 1});
  run_transfer_table("lseu", 1e-4, {2});
}

// The same table on two larger models (optimized builds only).
TEST(DistMipRun, TransferModesAndRulesOnLargerModels) {
  run_transfer_table("lseu");
  run_transfer_table("p0201");
}

namespace {

// Kills the listed workers when the tree search prints its second node log
// line, between two cycles of slices.
// With a flag given, raises the terminate flag instead; with a relay given,
// silences the relay (SIGUSR1); with a command given, runs it.
struct TreeKiller {
  std::string *log;
  std::vector<std::string> pidfiles;
  volatile int *flag = nullptr;
  pid_t relay = -1;
  std::string command;
  int lines = 0;
  bool done = false;
  std::vector<pid_t> killed;
};
void kill_in_tree(void *handle, const char *text) {
  auto *k = static_cast<TreeKiller *>(handle);
  k->log->append(text);
  if (k->done || k->log->find("Starting distributed tree search") == std::string::npos) return;
  std::string line(text);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!is_node_line(line) || ++k->lines < 2) return;
  k->done = true;
  if (k->flag) {
    *k->flag = 1;
    return;
  }
  if (k->relay > 0) {
    kill(k->relay, SIGUSR1);
    return;
  }
  if (!k->command.empty()) {
    k->killed.push_back(std::system(k->command.c_str()));  // the command's exit status
    return;
  }
  k->killed = read_pids(k->pidfiles);
  for (pid_t p : k->killed) kill(p, SIGKILL);
}

}  // namespace

namespace {

// Two runs with the same settings and one thread per worker, in the
// deterministic mode, give the same counts and the same tree-search log
// (incumbents, bounds and node lines), times removed. machines(k) gives
// the configuration of run k (fresh TCP workers, say).
void expect_repeats(const std::function<std::vector<Machine>(int)> &machines, int duration,
                    const char *name = "lseu", double slice = 1e-4) {
  struct Outcome {
    std::vector<std::string> lines;
    int nodes = 0, iterations = 0;
    double objective = 0;
  } outcome[2];
  for (int k = 0; k < 2; ++k) {
    Outcome &o = outcome[k];
    DistRun run(name);
    hand_over(run, duration);
    ASSERT_EQ(ZRVsetdblparam(run.env, 2168, slice), 0);  // small slices: many cycles
    ASSERT_EQ(run.configure(machines(k)), 0);
    ASSERT_EQ(run.solve(), 0) << run.log;
    EXPECT_TRUE(run.stat == 101 || run.stat == 102) << run.stat;
    o.lines = tree_lines(run.log);
    o.nodes = ZRVgetnodecnt(run.env, run.lp);
    o.iterations = ZRVgetmipitcnt(run.env, run.lp);
    o.objective = run.objective;
  }
  int node_lines = 0;
  for (const std::string &l : outcome[0].lines) node_lines += is_node_line(l);
  EXPECT_GE(node_lines, 2) << "several cycles";
  EXPECT_EQ(outcome[0].lines, outcome[1].lines);
  EXPECT_EQ(outcome[0].nodes, outcome[1].nodes);
  EXPECT_EQ(outcome[0].iterations, outcome[1].iterations);
  EXPECT_NEAR(outcome[0].objective, miplib3_optimum(name), 1e-6 * std::fabs(miplib3_optimum(name)));
  EXPECT_EQ(outcome[0].objective, outcome[1].objective);
}

}  // namespace

// Both hand-overs on three process workers repeat exactly: without a race
// on p0033, after the race on lseu (p0033 ends within one cycle there).
TEST(DistMipRun, TreeSearchRepeatsExactly) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0033"));
  {
    SCOPED_TRACE("duration -1");
    expect_repeats([](int) { return workers(3); }, -1, "p0033", 1e-6);
  }
  SCOPED_TRACE("duration 1");
  expect_repeats([](int) { return workers(3); }, 1);
}

namespace {

// Machines of the TCP/IP transport, one fresh worker each on the loopback,
// all with one key (a worker serves one master, then ends).
std::vector<Machine> tcp_machines(std::vector<std::unique_ptr<TcpWorker>> &w, int n, const std::string &tag) {
  const std::string key = test_tmp_path(tag + "key");
  unlink(key.c_str());
  std::ofstream(key) << "the run's shared key\n";
  chmod(key.c_str(), 0600);
  std::vector<Machine> m(n);
  for (int i = 0; i < n; ++i) {
    w.push_back(std::make_unique<TcpWorker>());
    EXPECT_TRUE(w.back()->start(key, test_tmp_path(tag + "port" + std::to_string(i))));
    m[i].transport = "TCP/IP";
    m[i].items = {"-keyfile=" + key, "-timeout=60"};
    m[i].address = "<address host=\"127.0.0.1\" port=\"" + std::to_string(w.back()->port) + "\"/>";
  }
  return m;
}

// The node log columns of one line: node, nodes left, super nodes, open
// records, active solvers.
std::vector<long long> node_columns(const std::string &line) {
  std::vector<long long> v(5, -1);
  std::sscanf(line.c_str() + (line[0] == '*' ? 1 : 0), "%lld %lld %lld %lld %lld", &v[0], &v[1], &v[2], &v[3],
              &v[4]);
  return v;
}

// What a run that went on in the distributed tree search must show: the
// published optimum and the local optimizer's, a bound not past it, an
// incumbent feasible on the original data, the node log's header and one
// line per cycle whose counts never go down, at most `workers` active
// solvers, and a marked line for the incumbent the search started from or
// installed. A race may decide the run before any hand-over (a model solved
// at its root) unless tree_required.
void expect_tree_answer(const DistRun &run, const Model &model, const char *name, int workers,
                        bool tree_required = true) {
  EXPECT_TRUE(run.stat == 101 || run.stat == 102) << run.stat << "\n" << run.log;
  const double opt = miplib3_optimum(name), tol = 1e-6 * std::max(1.0, std::fabs(opt));
  EXPECT_NEAR(run.objective, opt, tol);
  EXPECT_NEAR(run.objective, model.optimum, tol);
  EXPECT_LE(run.bound, opt + tol);
  ASSERT_EQ(run.x.size(), static_cast<size_t>(model.ncols));
  EXPECT_TRUE(model.feasible(run.x));
  const std::string start = "Starting distributed tree search on " + std::to_string(workers) + " solvers.";
  if (!tree_required && run.log.find(start) == std::string::npos) {
    EXPECT_EQ(run.log.find("Skipped ramp-up."), std::string::npos);
    return;
  }
  ASSERT_NE(run.log.find(start), std::string::npos) << run.log;
  char header[2][160];
  std::snprintf(header[0], sizeof header[0], "%c %10s %9s %7s %5s %5s %13s %13s %8s", ' ', "", "Nodes", "Super", "SNs",
                "Act.", "", "", "");
  std::snprintf(header[1], sizeof header[1], "%c %10s %9s %7s %5s %5s %13s %13s %8s", ' ', "Node", "Left", "Nodes",
                "Left", "Slvr", "Best Integer", "Best Bound", "Gap ");
  for (const char *h : header) EXPECT_NE(run.log.find(h, run.log.find(start)), std::string::npos) << h;
  std::vector<std::string> lines;
  for (const std::string &l : tree_lines(run.log))
    if (is_node_line(l)) lines.push_back(l);
  ASSERT_GE(lines.size(), 1u) << run.log;
  bool marked = false;
  std::vector<long long> last(5, 0);
  for (const std::string &l : lines) {
    const std::vector<long long> v = node_columns(l);
    EXPECT_GE(v[0], last[0]) << "processed nodes go down: " << l;
    EXPECT_GE(v[2], last[2]) << "super nodes go down: " << l;
    EXPECT_LE(v[4], workers) << l;
    last = v;
    marked = marked || l[0] == '*';
  }
  EXPECT_TRUE(marked) << run.log;
}

struct TreeCase {
  const char *name;
  int duration, workers;
};

// The runs of the table: each model with both hand-overs over 2, 3 and 4
// process workers (a race of duration 1 may decide a model at its root).
void run_tree_table(const std::vector<const char *> &models) {
  int ran = 0;
  std::string note = "model    duration workers status nodes  seconds\n";
  for (const char *name : models) {
    if (!test_data_file_exists(data_path(miplib3_file(name)))) {
      std::printf("skipped %s: %s not found\n", name, miplib3_file(name).c_str());
      continue;
    }
    Model model;
    ASSERT_TRUE(model.load(name));
    for (const int duration : {-1, 1}) {
      for (const int workers : {2, 3, 4}) {
        SCOPED_TRACE(std::string(name) + " duration " + std::to_string(duration) + " on " + std::to_string(workers));
        DistRun run(name);
        hand_over(run, duration);
        ASSERT_EQ(run.configure(std::vector<Machine>(workers)), 0);
        ASSERT_EQ(run.solve(), 0) << run.log;
        expect_tree_answer(run, model, name, workers, duration == -1);
        char line[160];
        std::snprintf(line, sizeof line, "%-8s %8d %7d %6d %5lld %8.2f\n", name, duration, workers, run.stat,
                      static_cast<long long>(ZRVgetnodecnt(run.env, run.lp)), run.seconds);
        note += line;
        ++ran;
      }
    }
  }
  std::printf("%s", note.c_str());
  if (ran == 0) GTEST_SKIP() << "no MIPLIB 3 model found";
}

}  // namespace

// With hidden 2160 at 1 the model's user cuts travel with the root node:
// every node loaded on a solver replaces the solver's user cuts with its
// chain (the model's cuts, the active cuts taken from the solvers). Valid
// cuts (copies of the model's first rows) leave the optimum where it is.
TEST(DistMipRun, UserCutsTravelWithTheRootNode) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  Model model;
  ASSERT_TRUE(model.load("lseu"));
  DistRun run("lseu");
  const int rows = 3;
  int nz = 0, surplus = 0;
  ZRVgetrows(run.env, run.lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, rows - 1);
  std::vector<int> beg(rows), ind(-surplus);
  std::vector<double> val(-surplus), rhs(rows);
  std::vector<char> sense(rows);
  ASSERT_EQ(ZRVgetrows(run.env, run.lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, rows - 1), 0);
  ASSERT_EQ(ZRVgetrhs(run.env, run.lp, rhs.data(), 0, rows - 1), 0);
  ASSERT_EQ(ZRVgetsense(run.env, run.lp, sense.data(), 0, rows - 1), 0);
  ASSERT_EQ(ZRVaddusercuts(run.env, run.lp, rows, nz, rhs.data(), sense.data(), beg.data(), ind.data(), val.data(),
                           nullptr),
            0);
  hand_over(run, -1);
  ASSERT_EQ(ZRVsetdblparam(run.env, 2168, 1e-4), 0);  // small slices: nodes move
  ASSERT_EQ(ZRVsetintparam(run.env, 2160, 1), 0);
  ASSERT_EQ(run.configure(workers(3)), 0);
  ASSERT_EQ(run.solve(), 0) << run.log;
  expect_tree_answer(run, model, "lseu", 3);
}

// Node solves end within the user's gap tolerance (status 102) with
// subtrees closed but not proven: the run may end within the tolerance,
// never with a bound past the optimum, and reports 101 only for the
// optimum itself.
TEST(DistMipRun, GapToleranceOfTheNodeSolvesKeepsTheBound) {
  for (const char *name : {"p0201", "misc03"}) {
    if (!test_data_file_exists(data_path(miplib3_file(name)))) continue;
    SCOPED_TRACE(name);
    DistRun run(name);
    hand_over(run, -1);
    ASSERT_EQ(ZRVsetdblparam(run.env, 2168, 1e-4), 0);  // small slices: many node solves
    ASSERT_EQ(ZRVsetdblparam(run.env, ZRV_PARAM_EPGAP, 0.05), 0);
    ASSERT_EQ(run.configure(workers(2)), 0);
    ASSERT_EQ(run.solve(), 0) << run.log;
    ASSERT_TRUE(run.stat == 101 || run.stat == 102) << run.stat;
    const double opt = miplib3_optimum(name), tol = 1e-6 * std::max(1.0, std::fabs(opt));
    EXPECT_LE(run.bound, opt + tol) << "the bound passed the optimum";
    EXPECT_LE(run.objective - opt, 0.05 * std::fabs(run.objective) + tol);
    if (run.stat == 101) EXPECT_NEAR(run.objective, opt, tol) << "proven optimal at another value";
    Model model;
    ASSERT_TRUE(model.load(name));
    EXPECT_TRUE(model.feasible(run.x));
  }
}

// The small models of the table, in the fast suite.
TEST(DistMipRun, TreeSearchTableSmallModels) { run_tree_table({"p0033", "lseu"}); }

// The rest of the table (optimized builds only: minutes under the
// sanitizers).
TEST(DistMipRun, TreeSearchTableLargerModels) { run_tree_table({"p0201", "stein27", "misc03", "vpm1"}); }

// The repeat on a larger model over two, three and four process workers and
// over TCP/IP, both hand-overs each.
TEST(DistMipRun, TreeSearchRepeatsExactlyOnMoreSetUps) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  for (int duration : {-1, 1}) {
    for (int n : {2, 3, 4}) {
      SCOPED_TRACE("duration " + std::to_string(duration) + " on " + std::to_string(n));
      expect_repeats([n](int) { return workers(n); }, duration);
    }
    SCOPED_TRACE("duration " + std::to_string(duration) + " over TCP/IP");
    std::vector<std::unique_ptr<TcpWorker>> w;
    expect_repeats(
        [&w, duration](int k) { return tcp_machines(w, 2, "rep" + std::to_string(duration + 1) + std::to_string(k)); },
        duration);
  }
}

// Both hand-overs over two TCP/IP workers, and over three process workers
// in the opportunistic mode (slices measured in seconds): the same answers.
TEST(DistMipRun, TreeSearchOverTcpAndOpportunistic) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0201"));
  Model model;
  ASSERT_TRUE(model.load("p0201"));
  for (const bool tcp : {true, false}) {
    for (const int duration : {-1, 1}) {
      SCOPED_TRACE(std::string(tcp ? "TCP/IP" : "opportunistic") + " duration " + std::to_string(duration));
      std::vector<std::unique_ptr<TcpWorker>> w;
      const std::vector<Machine> m = tcp ? tcp_machines(w, 2, "tree" + std::to_string(duration + 1)) : workers(3);
      DistRun run("p0201");
      hand_over(run, duration);
      if (!tcp) ASSERT_EQ(ZRVsetintparam(run.env, ZRV_PARAM_PARALLELMODE, -1), 0);
      ASSERT_EQ(run.configure(m), 0);
      ASSERT_EQ(run.solve(), 0) << run.log;
      expect_tree_answer(run, model, "p0201", static_cast<int>(m.size()));
    }
  }
}

namespace {

// Runs lseu in the tree search with small slices on the machines, the
// killer watching the results channel, then checks what a run that lost a
// worker shows: an error status, never an optimal answer, any incumbent
// feasible on the original data.
void solve_losing_a_worker(DistRun &run, TreeKiller &k, const std::vector<Machine> &m) {
  hand_over(run, -1);
  ASSERT_EQ(ZRVsetdblparam(run.env, 2168, 1e-4), 0);  // small slices: many cycles
  ASSERT_EQ(run.configure(m), 0);
  ZRVCHANNELptr res = nullptr, warn = nullptr, err = nullptr, lg = nullptr;
  ZRVgetchannels(run.env, &res, &warn, &err, &lg);
  ZRVdelfuncdest(run.env, res, &run.log, append_line);
  ZRVaddfuncdest(run.env, res, &k, kill_in_tree);
  run.solve();
  ZRVdelfuncdest(run.env, res, &k, kill_in_tree);
  ASSERT_TRUE(k.done) << run.log;
  EXPECT_GE(run.status, 1000) << run.log;
  EXPECT_TRUE(run.stat != 101 && run.stat != 102) << run.stat;
  Model model;
  ASSERT_TRUE(model.load("lseu"));
  if (run.x.size() == static_cast<size_t>(model.ncols)) EXPECT_TRUE(model.feasible(run.x));
}

}  // namespace

// A worker killed by SIGKILL during the tree search ends the run with an
// error status, never an optimal answer; any incumbent reported is
// feasible, and every worker process is reaped.
TEST(DistMipRun, KilledWorkerDuringTheTreeSearch) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  DistRun run("lseu");
  std::vector<Machine> m = workers(3);
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(test_tmp_path("treekill_" + std::to_string(i) + ".pid"));
    unlink(files.back().c_str());
    m[i].items.push_back("--pid-file=" + files.back());
  }
  TreeKiller k{&run.log, {files[1]}};
  solve_losing_a_worker(run, k, m);
  const std::vector<pid_t> pids = read_pids(files);
  EXPECT_EQ(pids.size(), 3u);
  EXPECT_EQ(k.killed.size(), 1u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reaped(pids) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(reaped(pids));
}

// A TCP/IP link gone silent during the tree search (a relay that stops
// forwarding): the run ends within the transport's timeout with an error
// status, never an optimal answer; any incumbent reported is feasible and
// both workers end once their master has closed.
TEST(DistMipRun, SilentLinkDuringTheTreeSearch) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  std::vector<std::unique_ptr<TcpWorker>> w;
  std::vector<Machine> m = tcp_machines(w, 2, "silent");
  Relay relay;
  ASSERT_TRUE(relay.start(w[1]->port));
  m[1].items = {"-keyfile=" + test_tmp_path("silentkey"), "-timeout=3"};
  m[1].address = "<address host=\"127.0.0.1\" port=\"" + std::to_string(relay.port) + "\"/>";
  DistRun run("lseu");
  TreeKiller k{&run.log, {}};
  k.relay = relay.pid;
  solve_losing_a_worker(run, k, m);
  EXPECT_LT(run.seconds, 30.0) << "bounded by the transport's timeout";
  std::printf("silent link: status %d, solution status %d after %.1f s\n", run.status, run.stat, run.seconds);
}

// Run by netns_link_down.sh inside the namespaces it makes: a process worker
// and a TCP/IP worker behind a veth link, whose master end goes down at the
// tree search's second node line; the run ends within the transport's
// timeout with an error status, never an optimal answer.
TEST(DistMipRun, InterfaceSetDownDuringTheTreeSearch) {
  const char *address = std::getenv("ZARNO_NETNS_ADDRESS"), *key = std::getenv("ZARNO_NETNS_KEY"),
             *iface = std::getenv("ZARNO_NETNS_IFACE");
  if (!address || !key || !iface) GTEST_SKIP() << "runs in the network namespaces of netns_link_down.sh";
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  const std::string a(address);
  const size_t colon = a.rfind(':');
  ASSERT_NE(colon, std::string::npos) << a;
  std::vector<Machine> m(2);
  m[1].transport = "TCP/IP";
  m[1].items = {std::string("-keyfile=") + key, "-timeout=3"};
  m[1].address = "<address host=\"" + a.substr(0, colon) + "\" port=\"" + a.substr(colon + 1) + "\"/>";
  DistRun run("lseu");
  TreeKiller k{&run.log, {}};
  k.command = "ip link set " + std::string(iface) + " down";
  solve_losing_a_worker(run, k, m);
  ASSERT_EQ(k.killed.size(), 1u);
  EXPECT_EQ(k.killed[0], 0) << "the link went down";
  EXPECT_LT(run.seconds, 30.0) << "bounded by the transport's timeout";
  std::printf("link down: status %d, solution status %d after %.1f s\n", run.status, run.stat, run.seconds);
}

// The terminate flag raised during the tree search ends it with 113 or 114
// once every slice is collected; an incumbent reported is feasible.
TEST(DistMipRun, TerminateFlagDuringTheTreeSearch) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  DistRun run("lseu");
  hand_over(run, -1);
  ASSERT_EQ(ZRVsetdblparam(run.env, 2168, 1e-4), 0);  // small slices: many cycles
  ASSERT_EQ(run.configure(workers(2)), 0);
  volatile int flag = 0;
  ASSERT_EQ(ZRVsetterminate(run.env, &flag), 0);
  TreeKiller k{&run.log, {}, &flag};
  ZRVCHANNELptr res = nullptr, warn = nullptr, err = nullptr, lg = nullptr;
  ZRVgetchannels(run.env, &res, &warn, &err, &lg);
  ZRVdelfuncdest(run.env, res, &run.log, append_line);
  ZRVaddfuncdest(run.env, res, &k, kill_in_tree);
  EXPECT_EQ(run.solve(), 0) << run.log;
  ZRVdelfuncdest(run.env, res, &k, kill_in_tree);
  ZRVsetterminate(run.env, nullptr);
  ASSERT_TRUE(k.done) << run.log;
  EXPECT_TRUE(run.stat == 113 || run.stat == 114) << run.stat << "\n" << run.log;
  Model model;
  ASSERT_TRUE(model.load("lseu"));
  if (run.stat == 113) {
    ASSERT_EQ(run.x.size(), static_cast<size_t>(model.ncols));
    EXPECT_TRUE(model.feasible(run.x));
    EXPECT_GE(run.objective, miplib3_optimum("lseu") - 1e-6 * 1120);
  }
}

// A race in many short stages: the solvers pause at every horizon, get the
// best objective known to the master and go on; the run still ends at the
// optimum with a feasible incumbent.
TEST(DistMipRun, ManyStagesWithResumes) {
  for (const char *name : {"misc03", "p0201"}) {
    if (!test_data_file_exists(data_path(miplib3_file(name)))) continue;
    SCOPED_TRACE(name);
    DistRun run(name);
    ASSERT_EQ(ZRVsetdblparam(run.env, 2171, 0.3), 0);  // first horizon
    ASSERT_EQ(ZRVsetdblparam(run.env, 2172, 0.3), 0);  // horizon interval
    ASSERT_EQ(run.configure(workers(3)), 0);
    ASSERT_EQ(run.solve(), 0) << run.log;
    EXPECT_TRUE(run.stat == 101 || run.stat == 102) << run.stat << "\n" << run.log;
    EXPECT_NEAR(run.objective, miplib3_optimum(name), 1e-6 * std::fabs(miplib3_optimum(name)));
    Model model;
    ASSERT_TRUE(model.load(name));
    ASSERT_EQ(run.x.size(), static_cast<size_t>(model.ncols));
    EXPECT_TRUE(model.feasible(run.x));
    if (std::getenv("DISTMIP_SHOW_LOG")) std::printf("%s", run.log.c_str());
  }
}

// The race ends at the first result: two racers of four take any gap as
// closed and end at their first solutions, within a few ticks of a first
// stage of 50000 units that mas76 fills for minutes. The others get their
// horizons lowered and pause there (the master then stops them: 113), the
// race is decided by the racer that ended at fewer ticks (on equal ticks
// the later one), and two runs report the same winner, ticks, node count
// and solution, whichever of the two replies came first (what the others
// did past those ticks is not counted). Racers left to the stage's horizon
// would end by the run's time limit instead.
TEST(DistMipRun, RaceEndsAtTheFirstResult) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("mas76"));
  Model model;
  ASSERT_TRUE(model.load("mas76", false));
  std::string first_ticks, first_winner;
  int64_t first_nodes = -1;
  double first_objective = 0, first_bound = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    DistRun run("mas76");
    ASSERT_EQ(ZRVsetdblparam(run.env, 2171, 50000), 0);  // first horizon
    ASSERT_EQ(ZRVsetdblparam(run.env, ZRV_PARAM_TILIM, 20), 0);
    ASSERT_EQ(ZRVsetintparam(run.env, ZRV_PARAM_MIPDISPLAY, 1), 0);
    std::vector<Machine> m = workers(4);
    for (int k : {1, 3}) m[k].params.push_back({"2009", "1"});  // relative gap tolerance: any
    ASSERT_EQ(run.configure(m), 0);
    ASSERT_EQ(run.solve(), 0) << run.log;
    ASSERT_EQ(run.stat, 102) << run.log;
    const size_t won = run.log.find("Ramp-up finished (winner: ");
    ASSERT_NE(won, std::string::npos) << run.log;
    const std::string winner = run.log.substr(won, run.log.find('\n', won) - won);
    EXPECT_TRUE(winner == "Ramp-up finished (winner: 1)." || winner == "Ramp-up finished (winner: 3).") << winner;
    for (const char *stopped : {"worker 0 terminated with lpstat 113", "worker 2 terminated with lpstat 113"})
      EXPECT_NE(run.log.find(stopped), std::string::npos) << run.log;
    EXPECT_GE(run.objective, miplib3_optimum("mas76") - 1e-6);
    EXPECT_LE(run.bound, miplib3_optimum("mas76") + 1e-6);
    ASSERT_EQ(run.x.size(), static_cast<size_t>(model.ncols));
    EXPECT_TRUE(model.feasible(run.x));
    const size_t at = run.log.find("Ramp-up time = ");
    ASSERT_NE(at, std::string::npos) << run.log;
    const size_t open = run.log.find('(', at), close = run.log.find(" ticks)", at);
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos);
    const std::string ticks = run.log.substr(open + 1, close - open - 1);
    EXPECT_LT(std::stod(ticks), 5000.0) << run.log;
    const int64_t nodes = ZRVgetnodecnt(run.env, run.lp);
    if (round == 0) {
      first_ticks = ticks;
      first_nodes = nodes;
      first_objective = run.objective;
      first_bound = run.bound;
      first_winner = winner;
    } else {
      EXPECT_EQ(winner, first_winner);
      EXPECT_EQ(ticks, first_ticks);
      EXPECT_EQ(nodes, first_nodes);
      EXPECT_EQ(run.objective, first_objective);
      EXPECT_EQ(run.bound, first_bound);
    }
    if (std::getenv("DISTMIP_SHOW_LOG")) std::printf("%s", run.log.c_str());
  }
}

namespace {

struct InfoCalls {
  int calls = 0;
  int stop = 0;                    // 1: answer nonzero; 2: raise the terminate flag instead
  volatile int *terminate = nullptr;
  std::vector<int> where;
};
int info_callback(ZRVENVptr, void *, int wherefrom, void *handle) {
  auto *c = static_cast<InfoCalls *>(handle);
  ++c->calls;
  c->where.push_back(wherefrom);
  if (c->stop == 2) {
    *c->terminate = 1;
    return 0;
  }
  return c->stop;
}

}  // namespace

// The informational callback runs after every stage of the race (where-from
// 101); asking to stop ends the run with 113 or 114, and so does the
// terminate flag raised between two stages (the paused solves are
// interrupted and collected).
TEST(DistMipRun, InformationalCallbackAfterEachStage) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0201"));
  for (const int stop : {0, 1, 2}) {
    SCOPED_TRACE(stop);
    DistRun run("p0201");
    InfoCalls calls;
    calls.stop = stop;
    volatile int flag = 0;
    calls.terminate = &flag;
    if (stop == 2) ASSERT_EQ(ZRVsetterminate(run.env, &flag), 0);
    ASSERT_EQ(ZRVsetinfocallbackfunc(run.env, info_callback, &calls), 0);
    ASSERT_EQ(ZRVsetdblparam(run.env, 2171, 0.3), 0);  // first horizon
    ASSERT_EQ(ZRVsetdblparam(run.env, 2172, 0.3), 0);  // horizon interval
    ASSERT_EQ(run.configure(workers(2)), 0);
    ASSERT_EQ(run.solve(), 0) << run.log;
    ASSERT_GE(calls.calls, 1);
    EXPECT_EQ(calls.where[0], 101);
    if (stop) {
      // A raised flag is seen by the next polling pass; its evaluation
      // reports once more.
      EXPECT_EQ(calls.calls, stop == 2 ? 2 : 1);
      EXPECT_TRUE(run.stat == 113 || run.stat == 114) << run.stat << "\n" << run.log;
      if (run.stat == 113) EXPECT_GE(run.objective, miplib3_optimum("p0201") - 1e-6);
    } else {
      EXPECT_GT(calls.calls, 1);
      EXPECT_EQ(run.stat, 101);
    }
    ZRVsetinfocallbackfunc(run.env, nullptr, nullptr);
    ZRVsetterminate(run.env, nullptr);
  }
}

namespace {

// What the progress callback saw in each cycle of the tree search.
struct TreeCalls {
  int stop_at = 0;  // answer nonzero at this call (0: never)
  std::vector<int> where;
  std::vector<long long> nodes, left;
  std::vector<double> bound;
};
int tree_callback(ZRVENVptr env, void *data, int wherefrom, void *handle) {
  auto *c = static_cast<TreeCalls *>(handle);
  c->where.push_back(wherefrom);
  ZRVINT64 nodes = -1, left = -1;
  double bound = 0;
  ZRVgetcallbackinfo(env, data, wherefrom, 140, &nodes);  // nodes processed
  ZRVgetcallbackinfo(env, data, wherefrom, 141, &left);   // nodes left
  ZRVgetcallbackinfo(env, data, wherefrom, 102, &bound);  // best bound
  c->nodes.push_back(nodes);
  c->left.push_back(left);
  c->bound.push_back(bound);
  return c->stop_at > 0 && static_cast<int>(c->where.size()) == c->stop_at;
}

}  // namespace

// The progress callback runs once per cycle of the tree search (where-from
// 101) and reads the cycle's figures on the problem: a processed count that
// never goes down, open nodes, a bound not past the optimum. Asking to stop
// ends the search before another slice starts: no further call, 113 or 114.
TEST(DistMipRun, ProgressCallbackAfterEachTreeCycle) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("lseu"));
  const double opt = miplib3_optimum("lseu");
  for (const int stop_at : {0, 2}) {
    SCOPED_TRACE(stop_at);
    DistRun run("lseu");
    hand_over(run, -1);
    ASSERT_EQ(ZRVsetdblparam(run.env, 2168, 1e-4), 0);  // small slices: several cycles
    TreeCalls calls;
    calls.stop_at = stop_at;
    ASSERT_EQ(ZRVsetinfocallbackfunc(run.env, tree_callback, &calls), 0);
    ASSERT_EQ(run.configure(workers(2)), 0);
    ASSERT_EQ(run.solve(), 0) << run.log;
    ZRVsetinfocallbackfunc(run.env, nullptr, nullptr);
    const std::vector<long long> lines = node_counts(run.log);
    if (stop_at) {
      ASSERT_EQ(calls.where.size(), static_cast<size_t>(stop_at)) << run.log;
      EXPECT_TRUE(run.stat == 113 || run.stat == 114) << run.stat << "\n" << run.log;
      EXPECT_EQ(lines.size(), static_cast<size_t>(stop_at)) << "no cycle after the stop\n" << run.log;
      if (run.stat == 113) {
        EXPECT_GE(run.objective, opt - 1e-6);
      }
    } else {
      EXPECT_TRUE(run.stat == 101 || run.stat == 102) << run.stat;
      EXPECT_NEAR(run.objective, opt, 1e-6 * opt);
      ASSERT_GE(calls.where.size(), 2u) << run.log;
      // One call per cycle that went on past its node log line.
      EXPECT_LE(calls.where.size(), lines.size());
    }
    for (size_t k = 0; k < calls.where.size(); ++k) {
      EXPECT_EQ(calls.where[k], 101);
      EXPECT_EQ(calls.nodes[k], lines[k]) << "the problem shows the cycle's node count";
      if (k > 0) {
        EXPECT_LE(calls.nodes[k - 1], calls.nodes[k]);
      }
      EXPECT_GE(calls.left[k], 1) << "a cycle that goes on has open nodes";
      EXPECT_LE(calls.bound[k], opt + 1e-6);
    }
  }
}

// A MIP start is processed by the master and reaches the workers crushed
// into the reduced problem: the master's line on the start and the one
// forwarded from worker 0, which read it with the image; the problem keeps
// starts rebuilt from its solutions. A start meeting the solution limit
// ends the run at once.
TEST(DistMipRun, MipStartReachesThePresolvedRace) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0033"));
  Model model;
  ASSERT_TRUE(model.load("p0033"));
  std::vector<double> best(model.ncols);
  ASSERT_EQ(ZRVgetx(model.env, model.lp, best.data(), 0, model.ncols - 1), 0);
  std::vector<int> ind(model.ncols);
  for (int j = 0; j < model.ncols; ++j) ind[j] = j;
  for (const bool limit : {false, true}) {
    SCOPED_TRACE(limit);
    DistRun run("p0033");
    int beg = 0, effort = 0;
    ASSERT_EQ(ZRVaddmipstarts(run.env, run.lp, 1, model.ncols, &beg, ind.data(), best.data(), &effort, nullptr), 0);
    if (limit) ASSERT_EQ(ZRVsetlongparam(run.env, ZRV_PARAM_INTSOLLIM, 1), 0);
    ASSERT_EQ(run.configure(workers(2)), 0);
    ASSERT_EQ(run.solve(), 0) << run.log;
    EXPECT_NEAR(run.objective, miplib3_optimum("p0033"), 1e-6);
    EXPECT_GE(ZRVgetnummipstarts(run.env, run.lp), 1);
    size_t lines = 0;
    for (size_t p = run.log.find("MIP start 'm"); p != std::string::npos; p = run.log.find("MIP start 'm", p + 1))
      ++lines;
    if (limit) {
      EXPECT_EQ(run.stat, 104);
      EXPECT_EQ(run.log.find("Running distributed MIP"), std::string::npos) << run.log;
    } else {
      EXPECT_EQ(run.stat, 101);
      EXPECT_NE(run.log.find("Reduced MIP has"), std::string::npos) << run.log;
      EXPECT_EQ(lines, 2u) << run.log;
    }
  }
}

// A pool of capacity 0 or 1: the incumbent heap still keeps one candidate,
// the run reaches the optimum and the pool stays within its capacity.
TEST(DistMipRun, SmallPoolCapacities) {
  SKIP_WITHOUT_TEST_DATA(miplib3_file("p0201"));
  for (const int capacity : {0, 1}) {
    SCOPED_TRACE(capacity);
    DistRun run("p0201");
    ASSERT_EQ(ZRVsetintparam(run.env, ZRV_PARAM_SOLNPOOLCAPACITY, capacity), 0);
    ASSERT_EQ(run.configure(workers(2)), 0);
    ASSERT_EQ(run.solve(), 0) << run.log;
    EXPECT_EQ(run.stat, 101);
    EXPECT_NEAR(run.objective, miplib3_optimum("p0201"), 1e-6);
    EXPECT_LE(ZRVgetsolnpoolnumsolns(run.env, run.lp), capacity);
  }
}

// A solution limit holds in the distributed tree search: the run ends with
// the solution-limit status once the master has installed that many
// incumbents (the pool holds each; a cycle installs one at most, so
// exactly that many), never short of them and never running on to its time
// limit, with a feasible incumbent no better than the optimum. The models find these many improving incumbents after the
// hand-over (qiu after 300-tick stages, p0201 after the short ones); with
// one solution left each solver's solve gets a limit of 1, also the
// winner's resumed one.
TEST(DistMipRun, TreeSearchHoldsTheSolutionLimit) {
  struct Case {
    const char *name;
    int duration;
    double first_stage;  // ticks; 0: the short stages of hand_over
    int64_t limit;
  } cases[] = {{"qiu", 1, 300, 3}, {"qiu", 1, 300, 5}, {"p0201", 1, 0, 3}};
  int ran = 0;
  for (const Case &c : cases) {
    if (!test_data_file_exists(data_path(miplib3_file(c.name)))) continue;
    const double opt = miplib3_optimum(c.name);
    SCOPED_TRACE(std::string(c.name) + " duration " + std::to_string(c.duration) + " limit " +
                 std::to_string(c.limit));
    Model model;
    ASSERT_TRUE(model.load(c.name, false));
    DistRun run(c.name);
    hand_over(run, c.duration);
    if (c.first_stage > 0) {
      ASSERT_EQ(ZRVsetdblparam(run.env, 2171, c.first_stage), 0);
      ASSERT_EQ(ZRVsetdblparam(run.env, 2172, c.first_stage / 2), 0);
    }
    ASSERT_EQ(ZRVsetlongparam(run.env, ZRV_PARAM_INTSOLLIM, c.limit), 0);
    ASSERT_EQ(ZRVsetdblparam(run.env, ZRV_PARAM_TILIM, 300.0), 0);
    ASSERT_EQ(run.configure(workers(2)), 0);
    ASSERT_EQ(run.solve(), 0) << run.log;
    const int found = ZRVgetsolnpoolnumsolns(run.env, run.lp);
    if (std::getenv("DISTMIP_SHOW_LOG"))
      std::printf("%s d%d limit %lld: stat %d, %d solutions, %.1f s\n", c.name, c.duration,
                  static_cast<long long>(c.limit), run.stat, found, run.seconds);
    EXPECT_EQ(run.stat, 104) << run.log;
    EXPECT_EQ(found, c.limit) << run.log;  // one install a cycle at most: never past the limit
    ASSERT_EQ(run.x.size(), static_cast<size_t>(model.ncols));
    EXPECT_TRUE(model.feasible(run.x));
    EXPECT_GE(run.objective, opt - 1e-6 * std::max(1.0, std::fabs(opt)));
    EXPECT_LE(run.bound, opt + 1e-6 * std::max(1.0, std::fabs(opt)));
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "no MIPLIB 3 model found";
}

// A node limit holds in the distributed tree search: the run ends with a
// node-limit status and never runs on to its time limit. noswot is not
// solved within the limit; lseu may be. With the race (duration 1) every
// racer may search up to the limit before the hand-over, so the count may
// pass it by the racers' work; without the race only by the nodes of the
// slices of the cycle that reaches it. The last case hands over after a
// stage of 300 ticks, when the winner's tree holds more nodes than the run
// has left: its resumed solve counts them against its own limit, so a
// remainder without them stopped it at once in every cycle and the run
// went on idling to its time limit.
TEST(DistMipRun, TreeSearchHoldsTheNodeLimit) {
  struct Case {
    const char *name;
    int duration;
    double first_stage;  // ticks; 0: the short stages of hand_over
    int64_t limit;
  } cases[] = {{"lseu", -1, 0, 3000},   {"lseu", 1, 0, 3000},     {"noswot", -1, 0, 3000},
               {"noswot", 1, 0, 3000},  {"noswot", 1, 300, 5000}};
  int ran = 0;
  for (const Case &c : cases) {
    if (!test_data_file_exists(data_path(miplib3_file(c.name)))) continue;
    const double opt = miplib3_optimum(c.name);
    SCOPED_TRACE(std::string(c.name) + " duration " + std::to_string(c.duration) + " stage " +
                 std::to_string(c.first_stage));
    DistRun run(c.name);
    hand_over(run, c.duration);
    if (c.first_stage > 0) {
      ASSERT_EQ(ZRVsetdblparam(run.env, 2171, c.first_stage), 0);
      ASSERT_EQ(ZRVsetdblparam(run.env, 2172, c.first_stage / 2), 0);
    }
    ASSERT_EQ(ZRVsetlongparam(run.env, ZRV_PARAM_NODELIM, c.limit), 0);
    ASSERT_EQ(ZRVsetdblparam(run.env, ZRV_PARAM_TILIM, 300.0), 0);
    ASSERT_EQ(run.configure(workers(2)), 0);
    ASSERT_EQ(run.solve(), 0) << run.log;
    const int64_t nodes = ZRVgetnodecnt(run.env, run.lp);
    if (std::string(c.name) == "noswot") {
      EXPECT_TRUE(run.stat == 105 || run.stat == 106) << run.stat << "\n" << run.log;
      EXPECT_GE(nodes, c.limit);
      EXPECT_LE(nodes, (c.duration == 1 ? 3 : 2) * c.limit) << run.log;
    } else {
      EXPECT_TRUE(run.stat == 101 || run.stat == 102 || run.stat == 105 || run.stat == 106) << run.stat;
    }
    // Whatever the end, the bound never passes the optimum and any
    // incumbent is no better than it (minimisation).
    EXPECT_LE(run.bound, opt + 1e-6 * std::max(1.0, std::fabs(opt)));
    if (run.stat == 101 || run.stat == 102 || run.stat == 105) EXPECT_GE(run.objective, opt - 1e-6 * std::max(1.0, std::fabs(opt)));
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "no MIPLIB 3 model found";
}

