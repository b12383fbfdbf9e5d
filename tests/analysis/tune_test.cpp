// The parameter tuning through the exported interface: the report checked
// against itself and against a fresh solve, reproducibility, the tuning
// callback, the environment afterwards, repeat copies and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "run_command.h"
#include "test_data.h"
#include "test_tmp.h"
#include "zarno.h"

namespace {

// Each Tuner registers this as a channel destination, with one of its strings as the handle.
// Appending joins a report line that arrives in several messages, and the string has to live as
// long as the registration.
void append_text(void *h, const char *t) { static_cast<std::string *>(h)->append(t); }

// Holds one environment and at most one problem. The environment keeps the addresses of the three
// strings as message destinations, so an instance must stay where it was constructed; the helpers
// take it by reference.
struct Tuner {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  std::string results, errors, warnings;
  Tuner() {
    int st = 0;
    env = ZRVopenZARNO(&st);
    // Screen output goes off so that the messages are read from the strings. ZRVsetdefaults undoes
    // this, which is why the tests that call it set the parameter again.
    ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
    ZRVCHANNELptr res, warn, err, log;
    ZRVgetchannels(env, &res, &warn, &err, &log);
    ZRVaddfuncdest(env, res, &results, append_text);
    ZRVaddfuncdest(env, warn, &warnings, append_text);
    ZRVaddfuncdest(env, err, &errors, append_text);
  }
  // The problem goes first, because freeing it needs the open environment. The strings are members
  // and are destroyed after this body, so messages sent while closing still have a destination.
  ~Tuner() {
    if (lp) ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  // False means either that the data file is absent or that reading it failed; most callers then
  // skip. The new problem replaces the pointer without freeing the former one, so a second call
  // needs lp released and set to null first.
  bool read(const std::string &rel) {
    if (!test_data_has(rel)) return false;
    int st = 0;
    lp = ZRVcreateprob(env, &st, "model");
    return ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr) == 0;
  }
  // The return value is the status of the call, while the outcome of the tuning arrives in ts.
  // Each number list must be as long as its value list, because only the length of the number list
  // is passed on.
  int tune(int *ts, std::vector<int> inum = {}, std::vector<int> ival = {}, std::vector<int> dnum = {},
           std::vector<double> dval = {}) {
    return ZRVtuneparam(env, lp, int(inum.size()), inum.data(), ival.data(), int(dnum.size()), dnum.data(),
                        dval.data(), 0, nullptr, nullptr, ts);
  }
  // Writes the environment's current parameters and reads them straight back. The same file name
  // is used on each call, so the returned text is the lasting copy.
  std::string params_file() {
    const std::string path = test_tmp_path("tuned.prm");
    EXPECT_EQ(ZRVwriteparam(env, path.c_str()), 0);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// The tests of a report: name, status line, ticks; and the summary.
struct Report {
  struct Test {
    std::string name;
    // Stays false until a status line says optimal, so a test that was announced but not run, or
    // was cut short, counts as not completed.
    bool completed = false;
    double ticks = 0;
    double objective = 0;
  };
  std::vector<Test> tests;
  // The values stay at -1 when the report has no matching summary line. The exact flags tell a
  // printed "=" from a ">=", which gives just a lower bound.
  double default_value = -1, best_value = -1;
  std::string best_name;
  bool default_exact = false, best_exact = false;
};

// Goes through the text line by line. A "Test '...'" line opens a new entry, and the indented
// lines after it belong to that entry until the next one opens; lines of no known form are passed
// over.
Report parse(const std::string &text) {
  Report r;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    char name[64];
    double sec = 0, ticks = 0, v = 0;
    // sscanf counts conversions, so 1 means that a name was read. The width 63 leaves room for the
    // terminating zero in name[64].
    if (std::sscanf(line.c_str(), "Test '%63[^']':", name) == 1) {
      r.tests.push_back({name, false, 0, 0});
    } else if (!r.tests.empty() && std::sscanf(line.c_str(), "   Time = %lf sec. (%lf ticks)", &sec, &ticks) == 2) {
      r.tests.back().ticks = ticks;
      const size_t at = line.find("Objective = ");
      // 12 is the length of "Objective = ", so atof starts at the number itself. A line without an
      // objective leaves the entry at 0.
      if (at != std::string::npos) r.tests.back().objective = std::atof(line.c_str() + at + 12);
    } else if (!r.tests.empty() && line.rfind("   ", 0) == 0 && line.find("Time =") == std::string::npos) {
      r.tests.back().completed = line.find("ptimal") != std::string::npos;
    } else if (std::sscanf(line.c_str(), "Default test: Deterministic time = %lf ticks", &v) == 1) {
      r.default_value = v;
      r.default_exact = true;
    } else if (std::sscanf(line.c_str(), "Default test: Deterministic time >= %lf ticks", &v) == 1) {
      r.default_value = v;
    } else if (std::sscanf(line.c_str(), "Best test: '%63[^']'  Deterministic time = %lf ticks", name, &v) == 2) {
      r.best_name = name;
      r.best_value = v;
      r.best_exact = true;
    }
  }
  return r;
}

// The ticks of a fresh solve of the file under the environment's settings
// plus the tuning's base settings.
double fresh_ticks(Tuner &t, const std::string &rel, bool mip) {
  int st = 0;
  ZRVLPptr copy = ZRVcreateprob(t.env, &st, "fresh");
  EXPECT_EQ(ZRVreadcopyprob(t.env, copy, data_path(rel).c_str(), nullptr), 0);
  // Without these the fresh solve would run under other settings than the tests in the report, and
  // its ticks could not be compared with theirs.
  ZRVsetintparam(t.env, ZRV_PARAM_ADVIND, 0);
  ZRVsetintparam(t.env, ZRV_PARAM_SOLNPOOLCAPACITY, 0);
  for (int p : {ZRV_PARAM_SIMDISPLAY, ZRV_PARAM_BARDISPLAY, ZRV_PARAM_MIPDISPLAY, ZRV_PARAM_NETDISPLAY,
                ZRV_PARAM_SIFTDISPLAY, 1043})
    ZRVsetintparam(t.env, p, 0);
  ZRVsetdblparam(t.env, ZRV_PARAM_DETTILIM, 10000000);
  double start = 0, end = 0;
  // The deterministic clock belongs to the environment and runs on, so the cost of this solve is
  // the difference of two readings taken directly around it.
  ZRVgetdettime(t.env, &start);
  EXPECT_EQ(mip ? ZRVmipopt(t.env, copy) : ZRVlpopt(t.env, copy), 0);
  ZRVgetdettime(t.env, &end);
  ZRVfreeprob(t.env, &copy);
  return end - start;
}

TEST(Tune, LpReportAgreesWithItselfAndAFreshSolve) {
  // afiro: 32 columns, 27 rows, optimum -464.753; sc50a: 48, 50, -64.5751;
  // adlittle: 97, 56, 225494.96.
  struct Case {
    const char *file;
    int cols, rows;
    double optimum;
  };
  const Case cases[] = {{"netlib/afiro.mps.gz", 32, 27, -464.753},
                        {"netlib/sc50a.mps.gz", 48, 50, -64.5751},
                        {"netlib/adlittle.mps.gz", 97, 56, 225494.96}};
  // Counts the models that could be read. The test is skipped if there were none; otherwise it
  // checks those that are present.
  int ran = 0;
  for (const Case &c : cases) {
    // A new environment for each model, so that the settings chosen for one do not carry over to
    // the next.
    Tuner t;
    if (!t.read(c.file)) continue;
    ++ran;
    ZRVsetdblparam(t.env, ZRV_PARAM_EPOPT, 1e-7);  // neither kept, fixed nor tuned
    int ts = -1;
    ASSERT_EQ(t.tune(&ts), 0) << t.errors;
    EXPECT_EQ(ts, 0);
    const Report r = parse(t.results);
    ASSERT_GE(r.tests.size(), 4u) << t.results;
    EXPECT_EQ(r.tests[0].name, "dual");
    EXPECT_EQ(r.tests[1].name, "primal");
    // Every completed test reaches the optimum; a test may also be cut
    // short at 1.1 x the best time so far.
    EXPECT_TRUE(r.tests[0].completed);
    // The tolerance grows with the size of the optimum: about 2.25 for adlittle at 225494.96, but
    // about 0.00066 for sc50a at -64.5751.
    for (const auto &test : r.tests)
      if (test.completed) EXPECT_NEAR(test.objective, c.optimum, 1e-5 * (1 + std::fabs(c.optimum))) << c.file;
    double v = 1;
    ZRVgetdblparam(t.env, ZRV_PARAM_EPOPT, &v);
    // The 1e-7 set before the tuning has gone back to the default 1e-6, so the tuning resets a
    // parameter that it was not told to fix.
    EXPECT_EQ(v, 1e-6);
    ASSERT_FALSE(r.best_name.empty()) << t.results;
    // The summary: one model, so each value is that test's ticks.
    EXPECT_NEAR(r.default_value, r.tests[0].ticks, 0.006);
    double best = -1;
    for (const auto &test : r.tests)
      if (test.name == r.best_name) best = test.ticks;
    EXPECT_NEAR(r.best_value, best, 0.006);
    // The winner by the ratio rule from the parsed ticks.
    double top = 0;
    std::string expect;
    for (const auto &test : r.tests) {
      // Speed relative to the default test, so the default itself has ratio 1 and a test that
      // takes half its ticks has 2. Times below 0.05 ticks count as 0.05, which keeps tiny
      // differences from deciding and avoids a division by zero.
      const double ratio = std::fmax(0.05, r.tests[0].ticks) / std::fmax(0.05, test.ticks);
      // A later test must beat the leader by more than half a percent, so near ties stay with the
      // earlier one. After the default with 1, a ratio of 1.004 changes nothing; 1.01 takes the
      // lead, and the next must then exceed 1.01505.
      if (ratio > 1.005 * top) {
        top = ratio;
        expect = test.name;
      }
    }
    EXPECT_EQ(r.best_name, expect) << c.file;
    // A fresh copy solved as the tuning left the environment takes the
    // winner's ticks; under the defaults, the default test's.
    EXPECT_NEAR(fresh_ticks(t, c.file, false), best, 0.006) << c.file;
    // Clears both the tuned settings and those that fresh_ticks made, so the next solve starts
    // from the defaults.
    ZRVsetdefaults(t.env);
    ZRVsetintparam(t.env, ZRV_PARAM_SCRIND, 0);
    EXPECT_NEAR(fresh_ticks(t, c.file, false), r.tests[0].ticks, 0.006) << c.file;
    // The caller's model is still the model.
    EXPECT_EQ(ZRVgetnumcols(t.env, t.lp), c.cols);
    EXPECT_EQ(ZRVgetnumrows(t.env, t.lp), c.rows);
  }
  if (!ran) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
}

// The report without its seconds, which the wall clock decides.
std::string without_seconds(const std::string &text) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("   Time = ");
    if (at != std::string::npos) line = line.substr(0, at) + line.substr(line.find(" sec. ("));
    out += line + "\n";
  }
  return out;
}

// Runs the tuning of one file by handle and returns the report (without
// seconds) and the parameter file it left.
std::pair<std::string, std::string> tune_once(const std::string &rel, int threads) {
  Tuner t;
  if (!t.read(rel)) return {"", ""};
  int ts = -1;
  EXPECT_EQ(t.tune(&ts, {ZRV_PARAM_THREADS}, {threads}), 0) << t.errors;
  EXPECT_EQ(ts, 0);
  return {without_seconds(t.results), t.params_file()};
}

// Not run by itself: the child process of the test below, which names the
// model, the threads and the output file in the environment.
TEST(Tune, DISABLED_OneRunForAnotherProcess) {
  const char *model = std::getenv("ZARNO_TUNE_MODEL"), *out = std::getenv("ZARNO_TUNE_OUT");
  const char *threads = std::getenv("ZARNO_TUNE_THREADS");
  if (!model || !out || !threads) GTEST_SKIP() << "run by Tune.ReproducibleInOneProcessAndInTwo";
  const auto r = tune_once(model, std::atoi(threads));
  // The separator must match the one expect_reproducible puts between its two strings. The
  // temporary stream closes at the end of the statement, so the file is complete before the
  // process ends.
  std::ofstream(out) << r.first << "----\n" << r.second;
}

namespace {

// Each model tuned twice in this process on one and four threads gives the
// same report and parameters; afiro and p0033 once more in a child process;
// then the file set twice.
void expect_reproducible(const std::vector<std::string> &models, const std::vector<const char *> &set) {
  // The path holds this process's own number, because /proc/self would name whichever process
  // opens it, which need not be this test program.
  const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
  for (const std::string &m : models) {
    if (!test_data_has(m)) continue;
    for (int threads : {1, 4}) {
      const auto a = tune_once(m, threads), b = tune_once(m, threads);
      EXPECT_EQ(a.first, b.first) << m << " threads " << threads;
      EXPECT_EQ(a.second, b.second) << m;
      // Rules out that the comparisons above passed on two empty reports.
      EXPECT_NE(a.first.find("Test '"), std::string::npos) << a.first;
      // Models other than these two end here, without a child process.
      if (m.find("afiro") == std::string::npos && m.find("p0033") == std::string::npos) continue;
      const std::string out = test_tmp_path("child" + std::to_string(threads) + ".txt");
      run_command("ZARNO_TUNE_MODEL=" + m + " ZARNO_TUNE_OUT=" + out + " ZARNO_TUNE_THREADS=" +
                  std::to_string(threads) + " " + self +
                  " --gtest_also_run_disabled_tests --gtest_filter=Tune.DISABLED_OneRunForAnotherProcess");
      std::ifstream in(out);
      std::stringstream child;
      child << in.rdbuf();
      // The parent joins its two strings just as the child wrote them, so one comparison covers
      // both the report and the parameters.
      EXPECT_EQ(child.str(), a.first + "----\n" + a.second) << m << " threads " << threads;
    }
  }
  std::vector<std::string> paths;
  for (const char *m : set)
    if (test_data_has(m)) paths.push_back(data_path(m));
  std::vector<char *> names;
  // The pointers lead into the strings of paths, so they are taken once that vector is complete; a
  // later push_back could move the strings and leave them dangling.
  for (auto &p : paths) names.push_back(p.data());
  for (int threads : {1, 4}) {
    std::string reports[2], params[2];
    for (int run = 0; run < 2; ++run) {
      // The file set is given by name, so this Tuner never reads a problem of its own. A new one
      // for each run keeps the first run's settings out of the second.
      Tuner t;
      int num[] = {ZRV_PARAM_THREADS}, val[] = {threads}, ts = -1;
      EXPECT_EQ(ZRVtuneparamprobset(t.env, int(names.size()), names.data(), nullptr, 1, num, val, 0, nullptr, nullptr,
                                    0, nullptr, nullptr, &ts),
                0);
      reports[run] = without_seconds(t.results);
      params[run] = t.params_file();
    }
    EXPECT_EQ(reports[0], reports[1]) << "threads " << threads;
    EXPECT_EQ(params[0], params[1]);
  }
}

}  // namespace

TEST(Tune, ReproducibleInOneProcessAndInTwo) {
  expect_reproducible({"netlib/afiro.mps.gz", "miplib3/p0033.mps.gz"}, {"netlib/afiro.mps.gz", "netlib/sc50a.mps.gz"});
}

// The same on more models and the five Netlib LPs as a file set (optimized
// builds only).
TEST(Tune, ReproducibleOnMoreModels) {
  // None of these models is afiro or p0033, so the repeats all happen within this process.
  expect_reproducible({"netlib/adlittle.mps.gz", "netlib/sc50a.mps.gz", "netlib/kb2.mps.gz", "netlib/sc205.mps.gz",
                       "miplib3/lseu.mps.gz", "miplib3/stein27.mps.gz"},
                      {"netlib/afiro.mps.gz", "netlib/adlittle.mps.gz", "netlib/sc50a.mps.gz", "netlib/kb2.mps.gz",
                       "netlib/sc205.mps.gz"});
}

TEST(Tune, MipReportAndFreshSolve) {
  const std::string rel = "miplib3/p0033.mps.gz";
  Tuner t;
  if (!t.read(rel)) GTEST_SKIP() << test_data_missing(rel);
  int ts = -1;
  ASSERT_EQ(t.tune(&ts), 0) << t.errors;
  EXPECT_EQ(ts, 0);
  const Report r = parse(t.results);
  ASSERT_GE(r.tests.size(), 1u) << t.results;
  EXPECT_EQ(r.tests[0].name, "defaults");
  // 3089 is the optimum of p0033. The text is searched for anywhere in the report, so it does not
  // matter which test reached it.
  EXPECT_NE(t.results.find("Objective = 3089"), std::string::npos) << t.results;
  ASSERT_FALSE(r.best_name.empty()) << t.results;
  double best = -1;
  for (const auto &test : r.tests)
    if (test.name == r.best_name) best = test.ticks;
  // As with the LPs, the solve under the tuned settings comes first and the one under the defaults
  // after the reset; true selects ZRVmipopt.
  EXPECT_NEAR(fresh_ticks(t, rel, true), best, 0.006);
  ZRVsetdefaults(t.env);
  ZRVsetintparam(t.env, ZRV_PARAM_SCRIND, 0);
  EXPECT_NEAR(fresh_ticks(t, rel, true), r.tests[0].ticks, 0.006);
}

// What tuning_callback has seen. A stop_at of 0 never stops the tuning, because calls is already 1
// at the first comparison. consistent is cleared at the first violation and not set again.
struct CallbackLog {
  int calls = 0;
  int stop_at = 0;
  std::vector<double> progress;
  bool consistent = true;
};

// Checks one call and returns 1 on the call numbered stop_at, which ends the tuning; 0 lets it go
// on.
int tuning_callback(ZRVENVptr env, void *cbdata, int wherefrom, void *handle) {
  auto *log = static_cast<CallbackLog *>(handle);
  ++log->calls;
  double p = -1, end = 0, dend = 0, start = 0, dstart = 0, lim = 0, dlim = 0;
  // All five queries must succeed at the expected place. The chain stops at the first failure; if
  // that is the first query, p stays at -1 and fails the range check below too.
  if (wherefrom != 10 || ZRVgetcallbackinfo(env, cbdata, wherefrom, 18, &p) ||
      ZRVgetcallbackinfo(env, cbdata, wherefrom, 19, &end) || ZRVgetcallbackinfo(env, cbdata, wherefrom, 27, &dend) ||
      ZRVgetcallbackinfo(env, cbdata, wherefrom, 28, &start) ||
      ZRVgetcallbackinfo(env, cbdata, wherefrom, 29, &dstart))
    log->consistent = false;
  double other = 0;
  // A query that does not belong to the tuning callback has to be refused with 1003, not answered
  // with some value.
  if (ZRVgetcallbackinfo(env, cbdata, wherefrom, 1, &other) != 1003) log->consistent = false;
  ZRVgetdblparam(env, ZRV_PARAM_TILIM, &lim);
  ZRVgetdblparam(env, ZRV_PARAM_DETTILIM, &dlim);
  // Progress is a percentage that may stand still from one call to the next but must not fall.
  if (p < 0 || p > 100 || (!log->progress.empty() && p < log->progress.back())) log->consistent = false;
  log->progress.push_back(p);
  (void)end;
  (void)dend;
  (void)start;
  (void)dstart;
  return log->calls == log->stop_at ? 1 : 0;
}

TEST(Tune, CallbackBeforeEveryTestAndStop) {
  Tuner t;
  if (!t.read("netlib/afiro.mps.gz")) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
  CallbackLog log;
  ASSERT_EQ(ZRVsettuningcallbackfunc(t.env, tuning_callback, &log), 0);
  int ts = -1;
  ASSERT_EQ(t.tune(&ts), 0);
  const Report full = parse(t.results);
  // The callback runs once for each test that the report announces.
  EXPECT_EQ(log.calls, int(full.tests.size()));
  EXPECT_TRUE(log.consistent);
  // Stop at the second call: one test made, the choice among it.
  CallbackLog stop;
  // The first call lets "dual" run; the second returns 1 before the next test starts. The report
  // thus names two tests, but "dual" is the sole candidate for the best.
  stop.stop_at = 2;
  ZRVsettuningcallbackfunc(t.env, tuning_callback, &stop);
  // The string collects across runs, so the first report has to go or parse would count its tests
  // again.
  t.results.clear();
  ASSERT_EQ(t.tune(&ts), 0);
  EXPECT_EQ(ts, 1);
  EXPECT_EQ(stop.calls, 2);
  const Report r = parse(t.results);
  EXPECT_EQ(r.tests.size(), 2u);  // the second test is announced before its callback
  EXPECT_EQ(r.best_name, "dual") << t.results;
}

// Appends five values per call in the order of the list, so in a group starting at i, i+1 and i+2
// are the ends in seconds and ticks, and i+3 and i+4 the matching starts.
int info_callback(ZRVENVptr env, void *cbdata, int wherefrom, void *handle) {
  auto *v = static_cast<std::vector<double> *>(handle);
  for (int which : {18, 19, 27, 28, 29}) {
    double d = 0;
    ZRVgetcallbackinfo(env, cbdata, wherefrom, which, &d);
    v->push_back(d);
  }
  return 0;
}

TEST(Tune, CallbackInfoEndsAreStartPlusLimit) {
  Tuner t;
  if (!t.read("netlib/afiro.mps.gz")) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
  std::vector<double> v;
  ZRVsettuningcallbackfunc(t.env, info_callback, &v);
  ZRVsetdblparam(t.env, ZRV_PARAM_TILIM, 1000);
  ZRVsetdblparam(t.env, ZRV_PARAM_DETTILIM, 5e7);
  int ts = -1;
  ASSERT_EQ(t.tune(&ts), 0);
  // Ten values are two calls, so the relation is checked for more than the first test.
  ASSERT_GE(v.size(), 10u);
  for (size_t i = 0; i + 5 <= v.size(); i += 5) {
    // With the limit of 1000 seconds, a start at 12.5 must come with an end at 1012.5; the next
    // line checks the same for ticks with 5e7.
    EXPECT_DOUBLE_EQ(v[i + 1], v[i + 3] + 1000);
    EXPECT_DOUBLE_EQ(v[i + 2], v[i + 4] + 5e7);
  }
}

TEST(Tune, WholeTuningLimitsGiveStatusesTwoAndThree) {
  Tuner t;
  if (!t.read("netlib/sc205.mps.gz")) GTEST_SKIP() << test_data_missing("netlib/sc205.mps.gz");
  // Half a tick runs out during the tuning, which shows as status 3 in ts. The call itself still
  // returns 0, since reaching a limit is not an error.
  ZRVsetdblparam(t.env, ZRV_PARAM_DETTILIM, 0.5);
  int ts = -1;
  ASSERT_EQ(t.tune(&ts), 0) << t.errors;
  EXPECT_EQ(ts, 3) << t.results;
  // The tick limit is lifted first, so that the time limit of zero is the one that ends this run,
  // with status 2.
  ZRVsetdblparam(t.env, ZRV_PARAM_DETTILIM, 1e75);
  ZRVsetdblparam(t.env, ZRV_PARAM_TILIM, 0);
  ASSERT_EQ(t.tune(&ts), 0) << t.errors;
  EXPECT_EQ(ts, 2);
}

TEST(Tune, RepeatCopiesSolveToTheOptimum) {
  Tuner t;
  if (!t.read("netlib/afiro.mps.gz")) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
  // Three repeats are the problem itself and two altered copies, which the report calls copy1 and
  // copy2.
  ZRVsetintparam(t.env, ZRV_PARAM_TUNINGREPEAT, 3);
  int ts = -1;
  ASSERT_EQ(t.tune(&ts), 0) << t.errors;
  EXPECT_NE(t.results.find("\nTuning on problem '"), std::string::npos);
  EXPECT_NE(t.results.find("More tuning on problem 'copy1'"), std::string::npos) << t.results;
  EXPECT_NE(t.results.find("More tuning on problem 'copy2'"), std::string::npos);
  // Every "dual" test reaches afiro's optimum -464.753.
  size_t at = 0;
  int seen = 0;
  // Looks at each objective in the report, whichever test printed it. Moving on by 12, the length
  // of the label, is needed because find would otherwise return the same place forever.
  while ((at = t.results.find("Objective = ", at)) != std::string::npos) {
    EXPECT_NEAR(std::atof(t.results.c_str() + at + 12), -464.753, 1e-3);
    ++seen;
    at += 12;
  }
  EXPECT_GE(seen, 3);
  // The copies are gone: the environment holds only the caller's problem.
  EXPECT_EQ(ZRVgetnumcols(t.env, t.lp), 32);

  // A piecewise-linear constraint: no copies, after the warning.
  double zero[] = {0, 0}, lo[] = {-5, -5}, up[] = {5, 5};
  ASSERT_EQ(ZRVnewcols(t.env, t.lp, 2, zero, lo, up, nullptr, nullptr), 0);
  // afiro has 32 columns, numbered from 0, so the two just added are 32 and 33.
  ASSERT_EQ(ZRVEaddabs(t.env, t.lp, 32, 33, "abs"), 0);
  t.results.clear();
  t.tune(&ts);
  EXPECT_NE(t.warnings.find("Warning:  no tuning repeats due to general constraints.\n"), std::string::npos);
  EXPECT_EQ(t.results.find("copy1"), std::string::npos);
}

TEST(Tune, FileSetAndItsErrors) {
  Tuner t;
  std::vector<std::string> paths;
  for (const char *m : {"netlib/afiro.mps.gz", "netlib/adlittle.mps.gz", "netlib/sc50a.mps.gz", "netlib/kb2.mps.gz",
                        "netlib/sc205.mps.gz"})
    if (test_data_has(m)) paths.push_back(data_path(m));
  // One model is not enough, because the check for "More tuning on problem" needs a second one.
  if (paths.size() < 2) GTEST_SKIP() << test_data_missing("netlib/adlittle.mps.gz");
  std::vector<char *> names;
  for (auto &p : paths) names.push_back(p.data());
  int ts = -1;
  ASSERT_EQ(ZRVtuneparamprobset(t.env, int(names.size()), names.data(), nullptr, 0, nullptr, nullptr, 0, nullptr,
                                nullptr, 0, nullptr, nullptr, &ts),
            0)
      << t.errors;
  EXPECT_EQ(ts, 0);
  const Report r = parse(t.results);
  EXPECT_NE(t.results.find("More tuning on problem"), std::string::npos);
  if (!r.best_name.empty()) {
    // The summary lines: models x the mean of the reported ticks.
    double sum0 = 0, sumb = 0;
    // Counts the reported runs of each name, so that the mean is over the tests that ran. If
    // "dual" is also the winner, both sums take it in.
    int n0 = 0, nb = 0;
    for (const auto &test : r.tests) {
      if (test.name == "dual") sum0 += test.ticks, ++n0;
      if (test.name == r.best_name) sumb += test.ticks, ++nb;
    }
    const double m = double(names.size());
    // With five models whose "dual" runs average 2 ticks, the summary must show 10. The tolerance
    // grows with the number of models because the rounding of each printed value is multiplied
    // too.
    EXPECT_NEAR(r.default_value, m * sum0 / n0, 0.01 * m);
    if (r.best_exact) {
      EXPECT_NEAR(r.best_value, m * sumb / nb, 0.01 * m);
    }
  }
  // An unreadable file among them: its reader's status, nothing applied.
  ZRVsetdblparam(t.env, ZRV_PARAM_EPOPT, 1e-7);
  std::string missing = test_tmp_path("missing.mps");
  std::vector<char *> bad = {names[0], missing.data()};
  EXPECT_NE(ZRVtuneparamprobset(t.env, 2, bad.data(), nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                nullptr, &ts),
            0);
  double v = 0;
  ZRVgetdblparam(t.env, ZRV_PARAM_EPOPT, &v);
  EXPECT_EQ(v, 1e-7);
  // A 5000-byte file name: the reading line keeps its end.
  std::string longname(5000, 'a');
  char *ln = longname.data();
  t.results.clear();
  EXPECT_NE(ZRVtuneparamprobset(t.env, 1, &ln, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                &ts),
            0);
  // The end of the line must come through whole even though the name is far longer than usual.
  EXPECT_NE(t.results.find("' for tuning.\n"), std::string::npos);
  // An empty set: nothing runs, nothing is applied beyond the defaults.
  t.results.clear();
  EXPECT_EQ(ZRVtuneparamprobset(t.env, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                nullptr, &ts),
            0);
  EXPECT_EQ(ts, 0);
  EXPECT_EQ(t.results.find("Test '"), std::string::npos);
  // LPs with goal 2: "Illegal tuning goal", the call returns 1 and the
  // environment is as before.
  ZRVsetintparam(t.env, 1119, 2);
  // The marker is set anew, because the call on the empty set succeeded and went back to the
  // defaults.
  ZRVsetdblparam(t.env, ZRV_PARAM_EPOPT, 1e-7);
  EXPECT_EQ(ZRVtuneparamprobset(t.env, 1, names.data(), nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                nullptr, &ts),
            1);
  EXPECT_NE(t.errors.find("Illegal tuning goal"), std::string::npos);
  ZRVgetdblparam(t.env, ZRV_PARAM_EPOPT, &v);
  EXPECT_EQ(v, 1e-7);
  // Back to goal 0, so that the next call is refused for its mixture of problems and not for the
  // goal.
  ZRVsetintparam(t.env, 1119, 0);
  // An LP with a MIP: 1730.
  if (test_data_has("miplib3/p0033.mps.gz")) {
    std::string mip = data_path("miplib3/p0033.mps.gz");
    std::vector<char *> mixed = {names[0], mip.data()};
    EXPECT_EQ(ZRVtuneparamprobset(t.env, 2, mixed.data(), nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0,
                                  nullptr, nullptr, &ts),
              1730);
    EXPECT_NE(t.errors.find("Mixed problem sets cannot be tuned"), std::string::npos);
  }
}

TEST(Tune, BadInputLeavesEverythingAsItWas) {
  Tuner t;
  if (!t.read("netlib/afiro.mps.gz")) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
  ZRVsetdblparam(t.env, ZRV_PARAM_EPOPT, 1e-7);
  int ts = 0;
  int num[] = {ZRV_PARAM_LPMETHOD};
  int val[] = {1};
  // Each of these calls has a single bad argument, so the status can be put down to it: 1003 for a
  // negative count, 1004 for a missing array or result pointer, 1002 for no environment, 1009 for
  // no problem.
  EXPECT_EQ(ZRVtuneparam(t.env, t.lp, -1, num, val, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts), 1003);
  EXPECT_EQ(ZRVtuneparam(t.env, t.lp, 0, nullptr, nullptr, -1, nullptr, nullptr, 0, nullptr, nullptr, &ts), 1003);
  EXPECT_EQ(ZRVtuneparam(t.env, t.lp, 1, nullptr, val, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts), 1004);
  EXPECT_EQ(ZRVtuneparam(t.env, t.lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 1004);
  EXPECT_EQ(ZRVtuneparam(nullptr, t.lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts), 1002);
  EXPECT_EQ(ZRVtuneparam(t.env, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts), 1009);
  EXPECT_EQ(ZRVtuneparamprobset(t.env, -1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                nullptr, &ts),
            1003);
  EXPECT_EQ(ZRVtuneparamprobset(t.env, 1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                nullptr, &ts),
            1004);
  // A fixed setting out of range, of an unknown number: its status, the
  // environment as before.
  int big[] = {99};
  EXPECT_EQ(ZRVtuneparam(t.env, t.lp, 1, num, big, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts), 1015);
  int unknown[] = {4711};
  EXPECT_EQ(ZRVtuneparam(t.env, t.lp, 1, unknown, val, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts), 1013);
  double v = 0;
  ZRVgetdblparam(t.env, ZRV_PARAM_EPOPT, &v);
  // Two things are checked: the marker shows that the defaults were not restored, and the method,
  // still 0, shows that the refused values did not stick.
  EXPECT_EQ(v, 1e-7);
  int method = -1;
  ZRVgetintparam(t.env, ZRV_PARAM_LPMETHOD, &method);
  EXPECT_EQ(method, 0);
}

TEST(Tune, FixedSettingsAndCallbacksAfterwards) {
  Tuner t;
  if (!t.read("netlib/afiro.mps.gz")) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
  // A fixed method 4: "defaults" alone, and the fixed value stays.
  int ts = -1;
  // Fixing the method leaves no other methods to race, so the report has a single test.
  ASSERT_EQ(t.tune(&ts, {ZRV_PARAM_LPMETHOD}, {4}), 0) << t.errors;
  const Report r = parse(t.results);
  ASSERT_EQ(r.tests.size(), 1u) << t.results;
  EXPECT_EQ(r.tests[0].name, "defaults");
  int method = 0;
  ZRVgetintparam(t.env, ZRV_PARAM_LPMETHOD, &method);
  EXPECT_EQ(method, 4);
  // Fixed method 1: the primal refinements follow.
  t.results.clear();
  ASSERT_EQ(t.tune(&ts, {ZRV_PARAM_LPMETHOD}, {1}), 0);
  const Report p = parse(t.results);
  ASSERT_EQ(p.tests.size(), 5u) << t.results;
  EXPECT_EQ(p.tests[1].name, "primal_devex");
  // A user callback set before is ignored, with a warning, and is back after.
  ZRVsetlpcallbackfunc(t.env, [](ZRVENVptr, void *, int, void *) { return 0; }, nullptr);
  ASSERT_EQ(t.tune(&ts), 0);
  EXPECT_NE(t.warnings.find("Warning: callbacks are ignored during tuning."), std::string::npos);
  ZRVCALLBACKFUNC *fn = nullptr;
  void *h = nullptr;
  ZRVgetlpcallbackfunc(t.env, &fn, &h);
  EXPECT_NE(fn, nullptr);
  // Seconds as the measure: a fixed time limit per test.
  t.results.clear();
  // A time limit in seconds among the fixed settings switches the comparison from ticks to
  // seconds, so no line about deterministic time may appear.
  ASSERT_EQ(t.tune(&ts, {}, {}, {ZRV_PARAM_TILIM}, {60}), 0);
  EXPECT_EQ(parse(t.results).best_name.empty() || t.results.find("Best test: '") != std::string::npos, true);
  EXPECT_NE(t.results.find("Time = "), std::string::npos);
  EXPECT_EQ(t.results.find("Deterministic time"), std::string::npos);
  double tilim = 0;
  ZRVgetdblparam(t.env, ZRV_PARAM_TILIM, &tilim);
  EXPECT_EQ(tilim, 60);  // the fixed setting stays
}

}  // namespace

namespace {

// max x + y, x + y <= 10.5, x and y integer in [0, 10]: optimum 10.
void small_max_mip(Tuner &t) {
  int st = 0;
  t.lp = ZRVcreateprob(t.env, &st, "smallmax");
  double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {10, 10};
  char types[] = {'I', 'I'};
  ASSERT_EQ(ZRVnewcols(t.env, t.lp, 2, obj, lb, ub, types, nullptr), 0);
  // The half makes the relaxation reach 10.5 while whole numbers stop at 10, so the bound has to
  // be brought down to the objective.
  double rhs[] = {10.5};
  char sense[] = {'L'};
  int beg[] = {0}, ind[] = {0, 1};
  double val[] = {1, 1};
  ASSERT_EQ(ZRVaddrows(t.env, t.lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVchgobjsen(t.env, t.lp, -1), 0);
}

TEST(Tune, MaximizationMipShowsItsObjective) {
  Tuner t;
  small_max_mip(t);
  int ts = -1;
  ASSERT_EQ(t.tune(&ts), 0) << t.errors;
  EXPECT_EQ(ts, 0);
  EXPECT_NE(t.results.find("Test 'defaults':"), std::string::npos) << t.results;
  // Both numbers are shown in the sense of the model, so a maximization gives 10 and not -10.
  EXPECT_NE(t.results.find("Objective = 10   Best bound = 10 \n"), std::string::npos) << t.results;
}

TEST(Tune, CallerDataOnTheProblemSurvives) {
  // The caller's start survives: a solve from it after the tuning needs no
  // iteration.
  Tuner t;
  if (!t.read("netlib/afiro.mps.gz")) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
  ASSERT_EQ(ZRVlpopt(t.env, t.lp), 0);
  const int n = ZRVgetnumcols(t.env, t.lp), m = ZRVgetnumrows(t.env, t.lp);
  std::vector<int> cstat(n), rstat(m);
  ASSERT_EQ(ZRVgetbase(t.env, t.lp, cstat.data(), rstat.data()), 0);
  // The solved problem is dropped and the file read again, so that the copied basis is all the new
  // problem knows of the first solve. Setting t.lp to null keeps the destructor from freeing the
  // old problem again if the read fails.
  ZRVLPptr fresh = t.lp;
  t.lp = nullptr;
  ZRVfreeprob(t.env, &fresh);
  ASSERT_TRUE(t.read("netlib/afiro.mps.gz"));
  ASSERT_EQ(ZRVcopybase(t.env, t.lp, cstat.data(), rstat.data()), 0);
  int ts = -1;
  ASSERT_EQ(t.tune(&ts), 0) << t.errors;
  ASSERT_EQ(ZRVlpopt(t.env, t.lp), 0);
  // Zero iterations mean that the solve began at the optimal basis, so the tuning neither removed
  // nor replaced the caller's start.
  EXPECT_EQ(ZRVgetitcnt(t.env, t.lp), 0);

  // The pool filter and the protected columns of a MIP survive too.
  Tuner u;
  small_max_mip(u);
  int cols[] = {0};
  double w[] = {1};
  // The filter is on column 0 and the protection on column 1, and both are read back after the
  // tuning.
  ASSERT_EQ(ZRVaddsolnpoolrngfilter(u.env, u.lp, 0, 5, 1, cols, w, "low"), 0);
  int prot[] = {1};
  ASSERT_EQ(ZRVcopyprotected(u.env, u.lp, 1, prot), 0);
  ASSERT_EQ(u.tune(&ts), 0) << u.errors;
  EXPECT_EQ(ZRVgetsolnpoolnumfilters(u.env, u.lp), 1);
  int count = 0, got[2] = {-1, -1}, surplus = 0;
  ASSERT_EQ(ZRVgetprotected(u.env, u.lp, &count, got, 2, &surplus), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(got[0], 1);
}

TEST(Tune, DisplayLevels) {
  Tuner t;
  if (!t.read("netlib/afiro.mps.gz")) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
  int ts = -1;
  ZRVsetintparam(t.env, ZRV_PARAM_TUNINGDISPLAY, 0);
  t.results.clear();
  ASSERT_EQ(t.tune(&ts), 0);
  // Level 0 has to leave the results channel entirely empty, summary included.
  EXPECT_EQ(t.results, "");
  ZRVsetintparam(t.env, ZRV_PARAM_TUNINGDISPLAY, 2);
  ASSERT_EQ(t.tune(&ts), 0);
  // Level 2 shows each candidate's settings after its name.
  const size_t at = t.results.find("Test 'primal':\n");
  ASSERT_NE(at, std::string::npos) << t.results;
  // "Test 'primal':\n" is 15 characters long, so the setting must stand on the very next line.
  EXPECT_EQ(t.results.find("ZRV_PARAM_LPMETHOD  1\n", at), at + 15) << t.results.substr(at, 200);
}

TEST(Tune, QuadraticallyConstrainedSetRunsNothing) {
  // min x + y, x^2 + y^2 <= 4 (no integers, no quadratic objective).
  Tuner t;
  int st = 0;
  t.lp = ZRVcreateprob(t.env, &st, "qcp");
  double obj[] = {1, 1}, lb[] = {-10, -10}, ub[] = {10, 10};
  ASSERT_EQ(ZRVnewcols(t.env, t.lp, 2, obj, lb, ub, nullptr, nullptr), 0);
  int qr[] = {0, 1}, qc[] = {0, 1};
  double qv[] = {1, 1};
  // No linear terms, two quadratic ones: the index pairs (0,0) and (1,1) with value 1 give x^2 +
  // y^2, and 4 is the right side.
  ASSERT_EQ(ZRVaddqconstr(t.env, t.lp, 0, 2, 4, 'L', nullptr, nullptr, qr, qc, qv, "disc"), 0);
  ZRVsetdblparam(t.env, ZRV_PARAM_EPOPT, 1e-7);
  int ts = -1;
  ASSERT_EQ(t.tune(&ts, {ZRV_PARAM_ADVIND}, {2}), 0) << t.errors;
  EXPECT_EQ(ts, 0);
  EXPECT_EQ(t.results.find("Test '"), std::string::npos) << t.results;
  double v = 0;
  ZRVgetdblparam(t.env, ZRV_PARAM_EPOPT, &v);
  // Although no test ran, the call succeeded, so the parameter that was not fixed is back at its
  // default.
  EXPECT_EQ(v, 1e-6);
  int adv = 0;
  ZRVgetintparam(t.env, ZRV_PARAM_ADVIND, &adv);
  EXPECT_EQ(adv, 2);  // the fixed setting is applied
}

}  // namespace

#include "alloc_failure.h"

namespace {

TEST(Tune, FailedAllocationsLeaveTheEnvironmentAndTheModel) {
  Tuner t;
  if (!t.read("netlib/afiro.mps.gz")) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
  int ts = 0;
  // A first, undisturbed tuning counts the allocations, which gives the range in which the
  // failures are placed.
  const int64_t total = allocations_made([&] { t.tune(&ts); });
  ASSERT_GT(total, 0);
  // Spreads at most 60 failures over the run, so the test stays short: with 6000 allocations the
  // stride is 101 and the loop makes 60 rounds. The added 1 keeps the stride from being zero when
  // there are few.
  const int64_t stride = total / 60 + 1;
  int failed = 0;
  for (int64_t n = 1; n <= total; n += stride) {
    // Set in each round, because a round that succeeds goes back to 1e-6.
    ZRVsetdblparam(t.env, ZRV_PARAM_EPOPT, 1e-7);
    int st = 0;
    {
      // The block ends the injected failure before the checks below, which may allocate
      // themselves.
      FailAllocation f(n);
      st = t.tune(&ts);
    }
    double v = 0;
    ZRVgetdblparam(t.env, ZRV_PARAM_EPOPT, &v);
    // On success the defaults are back; on any failure the environment is
    // exactly as before.
    EXPECT_EQ(v, st == 0 ? 1e-6 : 1e-7) << "allocation " << n << " status " << st;
    failed += st != 0;
    EXPECT_EQ(ZRVgetnumcols(t.env, t.lp), 32);
    EXPECT_EQ(ZRVgetnumrows(t.env, t.lp), 27);
  }
  // A failed allocation may be absorbed and the tuning still succeed, so a single round is not
  // required to fail, but at least one must have or the failure path went untested.
  EXPECT_GT(failed, 0);
  // Still a working model afterwards.
  ASSERT_EQ(ZRVlpopt(t.env, t.lp), 0);
  double obj = 0;
  ZRVgetobjval(t.env, t.lp, &obj);
  EXPECT_NEAR(obj, -464.753, 1e-3);
}

}  // namespace

namespace {

TEST(Tune, QpSetRacesTheMethods) {
  // min x^2 + y^2 s.t. x + y >= 1: x = y = 0.5, objective 0.5.
  Tuner t;
  int st = 0;
  t.lp = ZRVcreateprob(t.env, &st, "qp");
  double obj[] = {0, 0}, lb[] = {-10, -10}, ub[] = {10, 10};
  ASSERT_EQ(ZRVnewcols(t.env, t.lp, 2, obj, lb, ub, nullptr, nullptr), 0);
  double rhs[] = {1};
  char sense[] = {'G'};
  int beg[] = {0}, ind[] = {0, 1};
  double val[] = {1, 1};
  ASSERT_EQ(ZRVaddrows(t.env, t.lp, 0, 1, 2, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
  // The diagonal enters with a factor of one half, so 2 stands for a plain square: at x = y = 0.5
  // the objective is 0.5 * 2 * (0.25 + 0.25) = 0.5.
  double diag[] = {2, 2};
  ASSERT_EQ(ZRVcopyqpsep(t.env, t.lp, diag), 0);
  int ts = -1;
  ASSERT_EQ(t.tune(&ts), 0) << t.errors;
  EXPECT_EQ(ts, 0);
  const Report r = parse(t.results);
  ASSERT_EQ(r.tests.size(), 3u) << t.results;
  EXPECT_EQ(r.tests[0].name, "barrier");
  EXPECT_EQ(r.tests[1].name, "dual");
  EXPECT_EQ(r.tests[2].name, "primal");
  for (const auto &test : r.tests)
    if (test.completed) EXPECT_NEAR(test.objective, 0.5, 1e-5) << test.name;
  // The others may be cut short, so this makes sure that at least one objective was really
  // compared in the loop.
  EXPECT_TRUE(r.tests[0].completed);
  // A quality goal is refused for QPs as for LPs.
  ZRVsetintparam(t.env, 1119, 3);
  EXPECT_EQ(t.tune(&ts), 1);
  EXPECT_NE(t.errors.find("Illegal tuning goal"), std::string::npos);
}

}  // namespace

namespace {

TEST(Tune, WidthsAndAProblemOfAnotherEnvironment) {
  Tuner t, other;
  if (!t.read("netlib/afiro.mps.gz") || !other.read("netlib/afiro.mps.gz"))
    GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
  int ts = -1;
  // The problem is a valid one, but it was made in the other environment, and that alone must be
  // refused.
  EXPECT_EQ(ZRVtuneparam(t.env, other.lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts), 1806);
  EXPECT_EQ(ZRVStuneparam(t.env, t.lp, -1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts), 1003);
  EXPECT_EQ(ZRVLtuneparamprobset(t.env, -1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                 nullptr, &ts),
            1003);
  // The wide forms tune as the plain one does.
  t.results.clear();
  ASSERT_EQ(ZRVLtuneparam(t.env, t.lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts), 0);
  EXPECT_EQ(ts, 0);
  const std::string wide = without_seconds(t.results);
  t.results.clear();
  ASSERT_EQ(ZRVtuneparam(t.env, t.lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts), 0);
  // The second tuning starts from the settings the first one left, so equal reports also show that
  // those do not influence it.
  EXPECT_EQ(without_seconds(t.results), wide);
}

}  // namespace

namespace {

TEST(Tune, DisplayLevelThreeKeepsTheOptimizersLogs) {
  Tuner t;
  if (!t.read("netlib/afiro.mps.gz")) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
  int ts = -1;
  ZRVsetintparam(t.env, ZRV_PARAM_SIMDISPLAY, 2);
  t.results.clear();
  ASSERT_EQ(t.tune(&ts), 0);
  const std::string quiet = t.results;
  // Set again because the first tuning put it back to its default; without it the two runs would
  // differ in more than the tuning display.
  ZRVsetintparam(t.env, ZRV_PARAM_SIMDISPLAY, 2);
  ZRVsetintparam(t.env, ZRV_PARAM_TUNINGDISPLAY, 3);
  t.results.clear();
  ASSERT_EQ(t.tune(&ts), 0);
  // The same tests, with the simplex logs between them.
  EXPECT_GT(t.results.size(), quiet.size() + 100) << t.results;
  // parse passes over the log lines, so the number of tests must agree in both reports.
  EXPECT_EQ(parse(t.results).tests.size(), parse(quiet).tests.size());
}

}  // namespace

namespace {

// A status of -1 means not tried yet; nested_tuning stores what the two forbidden calls returned.
struct Nested {
  ZRVLPptr lp;
  int status = -1;
  int set_status = -1;
};

int nested_tuning(ZRVENVptr env, void *, int, void *handle) {
  auto *n = static_cast<Nested *>(handle);
  int ts = 0;
  // Tries once, on the first call; the later calls of the same tuning keep the recorded statuses.
  if (n->status < 0) {
    n->status = ZRVtuneparam(env, n->lp, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, &ts);
    n->set_status = ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, 1);
  }
  // Returning 0 lets the outer tuning go on, so the test can check that it finishes normally after
  // the refusals.
  return 0;
}

TEST(Tune, CallbackCannotTuneOrChangeSettings) {
  Tuner t;
  if (!t.read("netlib/afiro.mps.gz")) GTEST_SKIP() << test_data_missing("netlib/afiro.mps.gz");
  Nested n{t.lp};
  ZRVsettuningcallbackfunc(t.env, nested_tuning, &n);
  int ts = -1;
  ASSERT_EQ(t.tune(&ts), 0);
  EXPECT_EQ(n.status, 1804);
  EXPECT_EQ(n.set_status, 1804);
  EXPECT_EQ(ts, 0);
}

}  // namespace
