// Non-convex box QPs at the global optimality target: the published optima of
// the "basic" spar instances, max x'Qx/2 + c'x over [0, 1]^n, read by a
// loader of their text (n, then c, then Q by rows) and solved through
// ZRVqpopt, which runs them as MIQPs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "test_data.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

struct BoxQp {
  int n = 0;
  std::vector<double> c, q;  // q by rows, n*n
};

bool read_box_qp(const std::string &path, BoxQp *m) {
  std::ifstream in(path);
  if (!(in >> m->n) || m->n <= 0) return false;
  m->c.resize(m->n);
  m->q.resize(size_t(m->n) * m->n);
  for (double &v : m->c)
    if (!(in >> v)) return false;
  for (double &v : m->q)
    if (!(in >> v)) return false;
  return true;
}

struct Published {
  std::string name;
  int n;
  double optimum;
};

std::vector<Published> published_optima(int max_n) {
  std::vector<Published> out;
  std::ifstream in(data_path("boxqp/optima.tsv"));
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    Published p;
    std::string n, density, optimum, sense;
    std::getline(f, p.name, '\t');
    std::getline(f, n, '\t');
    std::getline(f, density, '\t');
    std::getline(f, optimum, '\t');
    std::getline(f, sense, '\t');
    p.n = std::stoi(n);
    p.optimum = std::stod(optimum);
    if (sense == "max" && p.n <= max_n) out.push_back(p);
  }
  return out;
}

double value_at(const BoxQp &m, const std::vector<double> &x) {
  double v = 0;
  for (int i = 0; i < m.n; ++i) {
    v += m.c[i] * x[i];
    for (int j = 0; j < m.n; ++j) v += 0.5 * m.q[size_t(i) * m.n + j] * x[i] * x[j];
  }
  return v;
}

class BoxQpGlobalTest : public MipTest {
 protected:
  // The results channel copied into a string until the guard goes: a loop's
  // or a test's own string is no destination once it is gone.
  struct ResultsLog {
    ZRVENVptr env;
    std::string *out;
    ~ResultsLog() {
      Channel *res, *warn, *err, *log;
      env_get_channels(env, &res, &warn, &err, &log);
      msg_del_func_destination(env, res, out, sink);
    }
  };
  ResultsLog log_results(std::string *out) {
    capture_results(out);
    return ResultsLog{env, out};
  }

  // Loads m into lp as a maximisation.
  void load_box(const BoxQp &m) {
    std::vector<double> c = m.c, lb(m.n, 0.0), ub(m.n, 1.0);
    ASSERT_EQ(ZRVnewcols(env, lp, m.n, c.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < m.n; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < m.n; ++i)
        if (m.q[size_t(i) * m.n + j] != 0) ind.push_back(i), val.push_back(m.q[size_t(i) * m.n + j]);
      cnt.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    ind.push_back(0), val.push_back(0);
    ASSERT_EQ(ZRVcopyquad(env, lp, beg.data(), cnt.data(), ind.data(), val.data()), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  }

  // Loads m with one row that never binds (the sum of the columns at most
  // n): the model then goes to the search over linearised products
  // instead of the one over the first-order conditions of a box.
  void load_box_with_row(const BoxQp &m) {
    load_box(m);
    std::vector<int> ind(m.n);
    std::vector<double> ones(m.n, 1.0);
    for (int j = 0; j < m.n; ++j) ind[j] = j;
    double rhs = m.n;
    char sense = 'L';
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, m.n, &rhs, &sense, &beg, ind.data(), ones.data(), nullptr, nullptr), 0);
  }

  // Loads m behind a binary switch z, the last column: x_j <= z for every
  // column. With z = 0 the value is 0, with z = 1 the box is m's, so a
  // positive optimum of m is the model's (with z = 1).
  void load_box_with_switch(const BoxQp &m) {
    load_box(m);
    double zero = 0, one = 1;
    char binary = 'B';
    ASSERT_EQ(ZRVnewcols(env, lp, 1, &zero, &zero, &one, &binary, nullptr), 0);
    for (int j = 0; j < m.n; ++j) {
      int ind[2] = {j, m.n}, beg = 0;
      double val[2] = {1, -1}, rhs = 0;
      char sense = 'L';
      ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    }
  }

  // Solves the named instances and compares with their published optima.
  // No time limit: the result must not depend on the machine's speed.
  void solve_published(const std::vector<std::string> &names) {
    if (!test_data_has("boxqp/optima.tsv")) GTEST_SKIP() << test_data_missing("boxqp/optima.tsv");
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
    int solved = 0;
    for (const Published &p : published_optima(40)) {
      if (std::find(names.begin(), names.end(), p.name) == names.end()) continue;
      SCOPED_TRACE(p.name);
      BoxQp m;
      const std::string rel = "boxqp/" + p.name + ".in";
      if (!test_data_has(rel)) continue;
      ASSERT_TRUE(read_box_qp(data_path(rel), &m));
      ASSERT_EQ(m.n, p.n);
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, p.name.c_str());
      load_box(m);
      warnings.clear();
      ASSERT_EQ(ZRVqpopt(env, lp), 0) << errors;
      EXPECT_NE(warnings.find("global optimality target changes problem type to MIQP"), std::string::npos);
      EXPECT_EQ(ZRVgetprobtype(env, lp), PROBTYPE_MIQP);
      const int stat = ZRVgetstat(env, lp);
      ASSERT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
      double obj = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      // Within the MIP gap (relative 1e-4 by default) of the published value.
      EXPECT_NEAR(obj, p.optimum, 1e-4 * std::fabs(p.optimum) + 1e-6);
      std::vector<double> x(m.n);
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n - 1), 0);
      for (double v : x) EXPECT_TRUE(v >= -1e-9 && v <= 1 + 1e-9) << v;
      EXPECT_NEAR(value_at(m, x), obj, 1e-6 * std::fabs(obj));
      ++solved;
    }
    if (solved == 0) GTEST_SKIP() << "no spar instance named by the test under " << test_data_dir() << "/boxqp";
  }
};

// f = -x0^2 + x1^2 - x1 + x0 x1/2 (+ an objective constant) on [0, 1]^2,
// solved by hand: for fixed x0 the best x1 is (1 - x0/2)/2, and what is
// left, -x0^2 - (1 - x0/2)^2/4, is concave, so x0 is 0 (-1/4) or 1: the
// minimum is -1 - 1/16 at (1, 1/4), an interior value of x1. The same
// model maximised with the signs turned is the same point. Each case runs
// on the box alone and with a row that never binds, by the searches of the
// continuous models (ZRV_PARAM_QTOLININD 0) and by the branch and cut over
// linearised products (1), whose McCormick cuts show in the log.
TEST_F(BoxQpGlobalTest, HandSolvedModelsInBothSenses) {
  struct Case {
    int sense;
    double offset, optimum;
    bool row;
    int linearise;
  } cases[] = {{1, 0.0, -1.0625, false, 0},  {1, 3.0, 1.9375, false, 0},  {-1, 0.0, 1.0625, false, 0},
               {-1, -2.0, -0.9375, false, 0}, {1, 0.0, -1.0625, false, 1}, {-1, -2.0, -0.9375, false, 1},
               {1, 3.0, 1.9375, true, 0},    {1, 3.0, 1.9375, true, 1},   {-1, 0.0, 1.0625, true, 1},
               // Automatic: a box of two quadratic columns goes to the search
               // over its first-order conditions, a model with rows to the
               // branch and cut.
               {1, 0.0, -1.0625, false, -1}, {-1, 0.0, 1.0625, true, -1}};
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.sense << " " << c.offset << " " << c.row << " " << c.linearise);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_QTOLININD, c.linearise), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "hand");
    BoxQp m;
    m.n = 2;
    m.c = {0.0, -1.0 * c.sense};
    m.q = {-2.0 * c.sense, 0.5 * c.sense, 0.5 * c.sense, 2.0 * c.sense};
    if (c.row) load_box_with_row(m);
    else load_box(m);
    std::string log;
    const ResultsLog held = log_results(&log);
    ASSERT_EQ(ZRVchgobjsen(env, lp, c.sense), 0);
    ASSERT_EQ(ZRVchgobjoffset(env, lp, c.offset), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
    EXPECT_EQ(ZRVqpopt(env, lp), ZRVERR_NONCONVEX);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
    ASSERT_EQ(ZRVqpopt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
    double obj = 0, bound = 0, x[2] = {};
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    ASSERT_EQ(ZRVgetbestobjval(env, lp, &bound), 0);
    EXPECT_NEAR(obj, c.optimum, 1e-7);
    EXPECT_NEAR(bound, c.optimum, 1e-6);
    ASSERT_EQ(ZRVgetx(env, lp, x, 0, 1), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-6);
    EXPECT_NEAR(x[1], 0.25, 1e-6);
    // The searches of the continuous models end with their node count.
    const bool branch_and_cut = c.linearise == 1 || (c.linearise < 0 && c.row);
    EXPECT_EQ(log.find("MIQP search:") == std::string::npos, branch_and_cut) << log;
    if (branch_and_cut) EXPECT_NE(log.find("McCormick cuts applied"), std::string::npos) << log;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_QTOLININD, -1), 0);
}

// The instances of 20 columns, and (optimized builds only) those of 30 that
// close in a few thousand nodes and spar040-060-1, which the first-order
// search closes in some 16 thousand nodes (the whole set of up to 40
// columns is in the benchmark).
TEST_F(BoxQpGlobalTest, SparInstancesReachTheirPublishedOptima) {
  solve_published({"spar020-100-1", "spar020-100-2", "spar020-100-3"});
}

TEST_F(BoxQpGlobalTest, LargerSparInstancesReachTheirPublishedOptima) {
  solve_published({"spar030-060-2", "spar030-070-2", "spar030-070-3", "spar030-080-2", "spar030-080-3",
                   "spar030-090-1", "spar030-090-2", "spar030-090-3", "spar030-100-3", "spar040-060-1"});
}

// The BQP cut levels on the product search: every level reaches the
// published optimum of a spar instance (given a row that never binds), the
// levels that separate count their cuts in the log beside the McCormick
// rows, and the cuts change the tree the search explores.
TEST_F(BoxQpGlobalTest, BqpCutLevelsReachOneOptimum) {
  if (!test_data_has("boxqp/optima.tsv")) GTEST_SKIP() << test_data_missing("boxqp/optima.tsv");
  const std::string name = "spar020-100-1";
  if (!test_data_has("boxqp/" + name + ".in")) GTEST_SKIP() << test_data_missing("boxqp/" + name + ".in");
  double published = 0;
  for (const Published &p : published_optima(20))
    if (p.name == name) published = p.optimum;
  ASSERT_NE(published, 0);
  BoxQp m;
  ASSERT_TRUE(read_box_qp(data_path("boxqp/" + name + ".in"), &m));
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  std::vector<long long> nodes;
  for (int level : {-1, 0, 1, 2, 3}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, level), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, name.c_str());
    load_box_with_row(m);
    std::string log;
    const ResultsLog held = log_results(&log);
    ASSERT_EQ(ZRVqpopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    ASSERT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, published, 1e-4 * std::fabs(published) + 1e-6);
    std::vector<double> x(m.n);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n - 1), 0);
    EXPECT_NEAR(value_at(m, x), obj, 1e-6 * std::fabs(obj));
    nodes.push_back(ZRVgetnodecnt(env, lp));
    EXPECT_NE(log.find("McCormick cuts applied:"), std::string::npos);
    const size_t at = log.find("BQP cuts applied:");
    if (level < 0) {
      EXPECT_EQ(at, std::string::npos);
    } else {
      ASSERT_NE(at, std::string::npos) << log;
      EXPECT_GT(std::atoll(log.c_str() + at + 17), 0);
    }
  }
  EXPECT_NE(std::count(nodes.begin(), nodes.end(), nodes[0]), static_cast<long>(nodes.size()));
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, 0), 0);
}

// A node relaxation carrying many root BQP cuts may stall in the simplex
// when warm started (spar030-090-2 with its row: over a thousand root cut
// rows, then a node QP that ran until any time limit). Its solve is
// bounded and then run from a fresh start (or, past the bound again,
// without the cut rows). With a guard far beyond a normal run, the default
// level closes the instance at its published optimum in a few nodes.
TEST_F(BoxQpGlobalTest, StalledNodeRelaxationWithCutsIsBoundedAndSolvedAgain) {
  if (!test_data_has("boxqp/optima.tsv")) GTEST_SKIP() << test_data_missing("boxqp/optima.tsv");
  const std::string name = "spar030-090-2";
  if (!test_data_has("boxqp/" + name + ".in")) GTEST_SKIP() << test_data_missing("boxqp/" + name + ".in");
  double published = 0;
  for (const Published &p : published_optima(30))
    if (p.name == name) published = p.optimum;
  ASSERT_NE(published, 0);
  BoxQp m;
  ASSERT_TRUE(read_box_qp(data_path("boxqp/" + name + ".in"), &m));
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 900), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_QTOLININD, 0), 0);
  load_box_with_row(m);
  std::string log;
  const ResultsLog held = log_results(&log);
  ASSERT_EQ(ZRVqpopt(env, lp), 0) << errors;
  const int stat = ZRVgetstat(env, lp);
  EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat << log;
  EXPECT_LT(ZRVgetnodecnt(env, lp), 1000);
  EXPECT_NE(log.find("BQP cuts applied:"), std::string::npos) << log;
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, published, 1e-4 * std::fabs(published) + 1e-6);
  std::vector<double> x(m.n);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n - 1), 0);
  EXPECT_NEAR(value_at(m, x), obj, 1e-6 * std::fabs(obj));
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 1e75), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_QTOLININD, -1), 0);
}

// One run of a spar instance with its row on the product search, default
// BQP level, one thread: what the limit tests compare.
struct RowRun {
  int stat = 0;
  long long nodes = 0;
  double obj = 0, ticks = 0, bound = 0;
  long long cuts = -1;  // "BQP cuts applied", -1 when absent
  bool found = false, point_holds = false;
  std::string log;
};

class BoxQpCutLoopTest : public BoxQpGlobalTest {
 protected:
  BoxQp m;
  double published = 0;

  // Loads the named instance and its published optimum; false when the
  // data are absent (the test is then skipped).
  bool load_instance(const std::string &name) {
    if (!test_data_has("boxqp/optima.tsv") || !test_data_has("boxqp/" + name + ".in")) return false;
    for (const Published &p : published_optima(40))
      if (p.name == name) published = p.optimum;
    return published != 0 && read_box_qp(data_path("boxqp/" + name + ".in"), &m);
  }

  // What the results channel printed in the last run. The fixture's one
  // destination lives as long as the environment (a run's own string would
  // be left behind as a destination once the run's result is gone).
  std::string run_log;
  bool logging = false;
  void start_log() {
    run_log.clear();
    if (!logging) capture_results(&run_log);
    logging = true;
  }

  // The search over linearised products of its own (ZRV_PARAM_QTOLININD
  // 0: a model with rows goes to the branch and cut otherwise).
  RowRun run_with_row(int threads = 1) {
    RowRun r;
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_QTOLININD, 0), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "spar");
    load_box_with_row(m);
    start_log();
    double before = 0, after = 0;
    EXPECT_EQ(ZRVgetdettime(env, &before), 0);
    EXPECT_EQ(ZRVqpopt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetdettime(env, &after), 0);
    r.ticks = after - before;
    r.log = run_log;
    read_outcome(&r);
    EXPECT_EQ(ZRVgetbestobjval(env, lp, &r.bound), 0);
    return r;
  }

  // The box alone in the branch and cut over linearised products, one
  // thread unless told otherwise.
  RowRun run_box_in_branch_and_cut(int threads = 1) { return run_box(1, threads); }

  // The box alone on the route ZRV_PARAM_QTOLININD chooses.
  RowRun run_box(int qtolin, int threads = 1) {
    RowRun r;
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_QTOLININD, qtolin), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "box");
    load_box(m);
    start_log();
    EXPECT_EQ(ZRVqpopt(env, lp), 0) << errors;
    r.log = run_log;
    read_outcome(&r);
    EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_QTOLININD, -1), 0);
    return r;
  }

  // Status, nodes, objective and point of the run just made, whether the
  // point lies in the box and has the objective reported, and the BQP cuts
  // its log counts.
  void read_outcome(RowRun *r) {
    r->stat = ZRVgetstat(env, lp);
    r->nodes = ZRVgetnodecnt(env, lp);
    r->found = ZRVgetobjval(env, lp, &r->obj) == 0;
    if (r->found) {
      std::vector<double> x(m.n);
      EXPECT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n - 1), 0);
      r->point_holds = std::fabs(value_at(m, x) - r->obj) <= 1e-6 * std::fabs(r->obj) + 1e-9;
      for (double v : x) r->point_holds = r->point_holds && v >= -1e-9 && v <= 1 + 1e-9;
    }
    const size_t at = r->log.find("BQP cuts applied:");
    if (at != std::string::npos) r->cuts = std::atoll(r->log.c_str() + at + 17);
  }

  bool at_published(const RowRun &r) const {
    return (r.stat == ZRV_MIP_OPTIMAL || r.stat == ZRV_MIP_OPTIMAL_TOLERANCE) && r.found && r.point_holds &&
           std::fabs(r.obj - published) <= 1e-4 * std::fabs(published) + 1e-6;
  }
};

// The root's BQP cut loop (spar020-100-1 closes at the root, so the loop is
// most of the run) keeps to the run's deterministic limit between its
// passes, and to its own budget of simplex iterations.
TEST_F(BoxQpCutLoopTest, RootCutLoopKeepsToTheRunsLimitsAndItsBudget) {
  if (!load_instance("spar020-100-1")) GTEST_SKIP() << test_data_missing("boxqp/spar020-100-1.in");
  const RowRun full = run_with_row();
  ASSERT_TRUE(at_published(full)) << full.stat << " " << full.obj << full.log;
  ASSERT_GT(full.cuts, 0) << full.log;

  // Half the full run's work: the run stops within the loop with the
  // root's point (offered before the loop), well short of the full work.
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 0.5 * full.ticks), 0);
  const RowRun half = run_with_row();
  EXPECT_EQ(half.stat, ZRV_MIP_DETTIME_LIMIT) << half.log;
  EXPECT_TRUE(half.found && half.point_holds);
  EXPECT_LE(half.obj, published + 1e-4 * std::fabs(published));
  EXPECT_LT(half.cuts, full.cuts);
  EXPECT_LT(half.ticks, 0.9 * full.ticks);
  // The root stopped in its loop stays open: its bound, not the
  // incumbent's value, is the run's (a maximisation: at least the optimum).
  EXPECT_GE(half.bound, published - 1e-6 * std::fabs(published)) << half.bound << " " << half.obj;
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 1e75), 0);

  // A budget of one iteration: one pass (at most 200 cuts), the same optimum.
  constexpr int kRootLoopIterations = 2198;
  ASSERT_EQ(ZRVsetlongparam(env, kRootLoopIterations, 1), 0);
  const RowRun one = run_with_row();
  EXPECT_TRUE(at_published(one)) << one.stat << " " << one.obj;
  EXPECT_GT(one.cuts, 0);
  EXPECT_LE(one.cuts, 200);
  EXPECT_LT(one.cuts, full.cuts);
  ASSERT_EQ(ZRVsetlongparam(env, kRootLoopIterations, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, 0), 0);
}

// Node relaxations with cut rows that run past their iteration bound twice
// (a bound of 0 makes every such solve do so) lose the cut rows for good:
// the search goes on over the McCormick relaxation and still reaches the
// published optimum.
TEST_F(BoxQpCutLoopTest, CutRowsGoWhenTheirRelaxationPassesTheBoundTwice) {
  if (!load_instance("spar020-100-2")) GTEST_SKIP() << test_data_missing("boxqp/spar020-100-2.in");
  constexpr int kCutSolveIterations = 2197;
  ASSERT_EQ(ZRVsetlongparam(env, kCutSolveIterations, 0), 0);
  const RowRun r = run_with_row();
  EXPECT_TRUE(at_published(r)) << r.stat << " " << r.obj << r.log;
  EXPECT_NE(r.log.find("BQP cuts removed from the node relaxations (solves past 0 iterations: 1)."), std::string::npos)
      << r.log;
  ASSERT_EQ(ZRVsetlongparam(env, kCutSolveIterations, -1), 0);
}

// The search over a box's first-order conditions keeps to a deterministic
// limit too: spar030-060-1 (some thousand nodes to close) stops at it
// with its own status after some nodes, a point that holds on the data,
// and the same nodes when run again.
TEST_F(BoxQpCutLoopTest, DeterministicLimitEndsTheBoxSearch) {
  if (!load_instance("spar030-060-1")) GTEST_SKIP() << test_data_missing("boxqp/spar030-060-1.in");
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_QTOLININD, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 100), 0);
  long long nodes[2] = {0, 0};
  for (long long &count : nodes) {
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "box");
    load_box(m);
    ASSERT_EQ(ZRVqpopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    ASSERT_EQ(stat, ZRV_MIP_DETTIME_LIMIT);
    count = ZRVgetnodecnt(env, lp);
    EXPECT_GT(count, 1);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    std::vector<double> x(m.n);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n - 1), 0);
    EXPECT_NEAR(value_at(m, x), obj, 1e-6 * std::fabs(obj));
    EXPECT_LE(obj, published + 1e-4 * std::fabs(published));
  }
  EXPECT_EQ(nodes[0], nodes[1]);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 1e75), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_QTOLININD, -1), 0);
}

// The search with BQP cuts at nodes as well (level 2) takes one path on 1
// and on 4 deterministic threads: the same nodes, cuts and optimum.
TEST_F(BoxQpCutLoopTest, OneAndFourDeterministicThreadsGiveTheSameNodes) {
  if (!load_instance("spar020-100-2")) GTEST_SKIP() << test_data_missing("boxqp/spar020-100-2.in");
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, 2), 0);
  const RowRun one = run_with_row(1), four = run_with_row(4);
  EXPECT_TRUE(at_published(one)) << one.stat << " " << one.obj;
  EXPECT_TRUE(at_published(four)) << four.stat << " " << four.obj;
  EXPECT_GT(one.nodes, 1);
  EXPECT_EQ(one.nodes, four.nodes);
  EXPECT_EQ(one.cuts, four.cuts);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 0), 0);
}

// A spar instance behind a binary switch z (x_j <= z for every column):
// with z = 0 every column is 0 and the value 0, with z = 1 the box is the
// instance's, so the optimum is the published one (positive) with z = 1.
// The model has an integer column beside the products of continuous ones:
// it runs in the branch and cut over linearised products, whose McCormick
// cuts are in the log. Without BQP cuts the tree splits the products for
// hundreds of nodes; the root's BQP cuts close it in far fewer. Four
// deterministic threads explore the same nodes run after run (one thread
// explores others: the branch and cut's root with auxiliary threads
// separates other cuts).
TEST_F(BoxQpCutLoopTest, SwitchedInstanceReachesThePublishedOptimumInTheBranchAndCut) {
  if (!load_instance("spar020-100-1")) GTEST_SKIP() << test_data_missing("boxqp/spar020-100-1.in");
  ASSERT_GT(published, 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
  const struct {
    int level, threads;
  } runs[] = {{-1, 1}, {0, 1}, {0, 4}, {0, 4}};
  long long nodes[4] = {-1, -1, -1, -1};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(testing::Message() << runs[k].level << " " << runs[k].threads);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, runs[k].level), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, runs[k].threads), 0);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "switched");
    load_box_with_switch(m);
    std::string log;
    const ResultsLog held = log_results(&log);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, published, 1e-4 * published);
    std::vector<double> x(size_t(m.n) + 1);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n), 0);
    EXPECT_NEAR(x[m.n], 1.0, 1e-9);
    for (int j = 0; j < m.n; ++j) EXPECT_TRUE(x[j] >= -1e-9 && x[j] <= x[m.n] + 1e-9) << j << " " << x[j];
    x.pop_back();
    EXPECT_NEAR(value_at(m, x), obj, 1e-6 * obj);
    EXPECT_NE(log.find("McCormick cuts applied"), std::string::npos) << log;
    EXPECT_EQ(log.find("BQP cuts applied") != std::string::npos, runs[k].level >= 0) << log;
    nodes[k] = ZRVgetnodecnt(env, lp);
  }
  EXPECT_GT(nodes[0], 10 * std::max(1LL, nodes[1]));
  EXPECT_EQ(nodes[2], nodes[3]);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 0), 0);
}

// A box QP in the branch and cut over linearised products (ZRV_PARAM_QTOLININD
// 1): without integer columns the tree branches on the columns of violated
// products only, its node LP points are points of the model once their
// product columns are put on their products, and it reaches the published
// optimum of spar030-080-1 (a few hundred nodes without the node points as
// candidates, a limit of 60 s left it at less than half the optimum).
TEST_F(BoxQpCutLoopTest, BoxInTheBranchAndCutReachesThePublishedOptimum) {
  if (!load_instance("spar030-080-1")) GTEST_SKIP() << test_data_missing("boxqp/spar030-080-1.in");
  const RowRun r = run_box_in_branch_and_cut();
  EXPECT_TRUE(at_published(r)) << r.stat << " " << r.obj << r.log;
  EXPECT_GT(r.nodes, 0);
  EXPECT_EQ(r.log.find("MIQP search:"), std::string::npos) << r.log;
}

// The root cut loop of the branch and cut over linearised products keeps to
// its iteration budget: with one iteration spar020-100-1 (closed at the
// root otherwise) takes fewer BQP cuts and reaches the same optimum. The
// BQP cuts are the root's alone (level 1), so the count is the root loop's.
TEST_F(BoxQpCutLoopTest, BranchAndCutRootLoopKeepsToItsBudget) {
  if (!load_instance("spar020-100-1")) GTEST_SKIP() << test_data_missing("boxqp/spar020-100-1.in");
  constexpr int kRootLoopIterations = 2198;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, 1), 0);
  const RowRun full = run_box_in_branch_and_cut();
  ASSERT_TRUE(at_published(full)) << full.stat << " " << full.obj << full.log;
  ASSERT_GT(full.cuts, 0) << full.log;
  ASSERT_EQ(ZRVsetlongparam(env, kRootLoopIterations, 1), 0);
  const RowRun one = run_box_in_branch_and_cut();
  EXPECT_TRUE(at_published(one)) << one.stat << " " << one.obj << one.log;
  EXPECT_LT(one.cuts, full.cuts);
  ASSERT_EQ(ZRVsetlongparam(env, kRootLoopIterations, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, 0), 0);
}

// The automatic route of a box QP is the search over its first-order
// conditions (its "MIQP search:" line) at every density of Q, sparse or
// dense, and it reaches the published optimum; the branch and cut over
// linearised products is taken on request (BoxInTheBranchAndCut...).
TEST_F(BoxQpCutLoopTest, AutomaticRouteOfABoxIsTheFirstOrderSearch) {
  // With the share of Q's entries.
  for (const char *name : {"spar040-030-1" /* 0.28 */, "spar030-070-3" /* 0.72 */, "spar030-090-3" /* 0.87 */}) {
    SCOPED_TRACE(name);
    if (!load_instance(name)) GTEST_SKIP() << test_data_missing(std::string("boxqp/") + name + ".in");
    const RowRun r = run_box(-1);
    EXPECT_TRUE(at_published(r)) << r.stat << " " << r.obj << r.log;
    EXPECT_NE(r.log.find("MIQP search:"), std::string::npos) << r.log;
  }
}

// A weighted max-cut of the complete graph on eight nodes as a box QP: the
// sum over the edges of w_ij (x_i + x_j - 2 x_i x_j), whose maximum over
// [0, 1]^8 is at a vertex (the function is linear in each column), so the
// best of the 128 cuts (enumerated here) is the optimum. The triangle
// inequalities of the root leave a gap, and the search branches. With BQP
// cuts at the nodes too (automatic and very aggressive levels), each
// node's LP gets the products' cuts of its own box: every level reaches the
// same optimum, and the node cuts close the tree in fewer nodes than the
// root's cuts alone (level 1; 180 nodes against 24 and 17 when written),
// with more BQP cuts applied.
TEST_F(BoxQpCutLoopTest, NodeBqpCutsKeepTheOptimumAndCloseNodes) {
  constexpr int n = 8;
  m.n = n;
  m.c.assign(n, 0.0);
  m.q.assign(size_t(n) * n, 0.0);
  auto weight = [](int i, int j) { return double((7 * i + 3 * j) % 5 + 1); };
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double w = weight(i, j);
      m.c[i] += w, m.c[j] += w;
      m.q[size_t(i) * n + j] = m.q[size_t(j) * n + i] = -2 * w;
    }
  published = 0;
  for (int s = 0; s < (1 << n); ++s) {
    double cut = 0;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        if (((s >> i) & 1) != ((s >> j) & 1)) cut += weight(i, j);
    published = std::max(published, cut);
  }
  std::vector<RowRun> runs;
  for (int level : {-1, 1, 0, 3}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, level), 0);
    runs.push_back(run_box_in_branch_and_cut());
    const RowRun &r = runs.back();
    EXPECT_TRUE(at_published(r)) << r.stat << " " << r.obj << " " << published << r.log;
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, 0), 0);
  const RowRun &none = runs[0], &root = runs[1];
  EXPECT_LT(root.nodes, none.nodes);
  for (const RowRun *r : {&runs[2], &runs[3]}) {
    EXPECT_LT(r->nodes, root.nodes) << root.log << r->log;
    EXPECT_GT(r->cuts, root.cuts) << root.log << r->log;
  }
  // Four workers at the automatic level, each with the node cuts of its own
  // nodes: deterministic twice (the tree of one thread, node for node) and
  // opportunistic once, all at the optimum.
  long long deterministic[2] = {-1, -2};
  for (int mode : {1, 1, -1}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, mode), 0);
    const RowRun r = run_box_in_branch_and_cut(4);
    EXPECT_TRUE(at_published(r)) << r.stat << " " << r.obj << " " << published << r.log;
    if (mode == 1) deterministic[deterministic[0] < 0 ? 0 : 1] = r.nodes;
  }
  EXPECT_EQ(deterministic[0], deterministic[1]);
  EXPECT_EQ(deterministic[0], runs[2].nodes);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 0), 0);
}

// Benchmark (ZARNO_BENCH set): the spar instances of 20 and 30 columns with
// one row that never binds (the sum of the columns at most n), which sends
// them to the search over linearised products instead of the one over the
// first-order conditions of a box. Per instance: status, nodes, seconds
// (60 s limit) and the gap to the published optimum, without BQP cuts
// and at their default; every point found holds and is no better than the
// published optimum.
TEST_F(BoxQpGlobalTest, BenchSparInstancesWithARowOnTheProductSearch) {
  if (!std::getenv("ZARNO_BENCH")) GTEST_SKIP() << "set ZARNO_BENCH to run the benchmark";
  if (!test_data_has("boxqp/optima.tsv")) GTEST_SKIP() << test_data_missing("boxqp/optima.tsv");
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_OPTIMALITYTARGET, 3), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 60), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  std::printf("%-16s %6s %5s %8s %8s %12s %12s\n", "instance", "bqp", "status", "nodes", "seconds", "objective",
              "published");
  // ZARNO_BENCH_MAXN bounds the instances' size (30 by default),
  // ZARNO_BENCH_NAME picks the instances whose names hold it,
  // ZARNO_BENCH_LEVEL runs one BQP cut level alone,
  // ZARNO_BENCH_ROOT_ITERATIONS sets the root cut loop's iteration budget.
  const char *level_only = std::getenv("ZARNO_BENCH_LEVEL");
  // ZARNO_BENCH_PLAIN loads the box alone (the search over its first-order
  // conditions instead); ZARNO_BENCH_DETTIME replaces the time limit by a
  // deterministic one (node counts then do not depend on the machine's load).
  const bool plain = std::getenv("ZARNO_BENCH_PLAIN") != nullptr;
  // ZARNO_BENCH_SWITCHED loads the box behind a binary switch (the branch
  // and cut over linearised products, through ZRVmipopt).
  const bool switched = std::getenv("ZARNO_BENCH_SWITCHED") != nullptr;
  if (const char *det = std::getenv("ZARNO_BENCH_DETTIME")) {
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 1e75), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, std::atof(det)), 0);
  }
  // ZARNO_BENCH_QTOLIN sets ZRV_PARAM_QTOLININD: 1 the branch and cut over
  // linearised products, 0 the searches of the continuous models' own.
  if (const char *lin = std::getenv("ZARNO_BENCH_QTOLIN"))
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_QTOLININD, std::atoi(lin)), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  if (const char *budget = std::getenv("ZARNO_BENCH_ROOT_ITERATIONS"))
    ASSERT_EQ(ZRVsetlongparam(env, 2198, std::atoll(budget)), 0);
  std::vector<int> levels{-1, 0};
  if (level_only) levels = {std::atoi(level_only)};
  const char *maxn = std::getenv("ZARNO_BENCH_MAXN");
  const char *only = std::getenv("ZARNO_BENCH_NAME");
  for (const Published &p : published_optima(maxn ? std::atoi(maxn) : 30)) {
    const std::string rel = "boxqp/" + p.name + ".in";
    if (!test_data_has(rel) || (only && p.name.find(only) == std::string::npos)) continue;
    SCOPED_TRACE(p.name);
    BoxQp m;
    ASSERT_TRUE(read_box_qp(data_path(rel), &m));
    for (int level : levels) {
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, level), 0);
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, p.name.c_str());
      if (plain) load_box(m);
      else if (switched) load_box_with_switch(m);
      else load_box_with_row(m);
      std::string log;
      const ResultsLog held = log_results(&log);
      const auto start = std::chrono::steady_clock::now();
      double ticks_before = 0, ticks_after = 0;
      ASSERT_EQ(ZRVgetdettime(env, &ticks_before), 0);
      ASSERT_EQ(switched ? ZRVmipopt(env, lp) : ZRVqpopt(env, lp), 0) << errors;
      ASSERT_EQ(ZRVgetdettime(env, &ticks_after), 0);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("  deterministic time %.0f\n", ticks_after - ticks_before);
      // The root cut loop's line and the removal of the cut rows (MIP
      // display 2) go beside the table.
      std::istringstream lines(log);
      for (std::string line; std::getline(lines, line);)
        if (line.find("BQP cut loop") != std::string::npos || line.find("BQP cuts removed") != std::string::npos)
          std::printf("  %s\n", line.c_str());
      double obj = 0;
      const bool found = ZRVgetobjval(env, lp, &obj) == 0;
      std::printf("%-16s %6d %5d %8d %8.2f %12.4f %12.4f\n", p.name.c_str(), level, ZRVgetstat(env, lp),
                  ZRVgetnodecnt(env, lp), seconds, found ? obj : 0.0, p.optimum);
      std::fflush(stdout);
      if (found) {
        EXPECT_LE(obj, p.optimum + 1e-4 * std::fabs(p.optimum) + 1e-6);
        std::vector<double> x(m.n);
        ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, m.n - 1), 0);
        EXPECT_NEAR(value_at(m, x), obj, 1e-6 * std::fabs(obj));
      }
    }
  }
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BQPCUTS, 0), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 1e75), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_DETTILIM, 1e75), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_QTOLININD, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 0), 0);
}

}  // namespace
