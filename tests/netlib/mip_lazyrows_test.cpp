// A model's own lazy constraints (given through the interface, an LP file's
// section or a SAV file) hold in every answer of the MIP optimizer:
// whatever found a point (the node LP, a MIP start, a heuristic), at one
// and four threads, with presolve on and off, the point reported satisfies
// the lazy rows on the user's columns, and the objective is the optimum of
// the model with the lazy rows as ordinary rows.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mip/point_check.h"
#include "test_data.h"
#include "zarno.h"

namespace {

struct Env {
  ZRVENVptr env = nullptr;
  Env() {
    int st = 0;
    env = ZRVopenZARNO(&st);
  }
  ~Env() { ZRVcloseZARNO(&env); }
};

// One lazy row on the user's columns.
struct LazyRow {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;

  // Activity minus rhs in the row's own direction: positive when broken.
  double violation(const std::vector<double> &x) const {
    double a = 0;
    for (size_t k = 0; k < ind.size(); ++k) a += val[k] * x[ind[k]];
    if (sense == 'L') return a - rhs;
    if (sense == 'G') return rhs - a;
    return std::fabs(a - rhs);
  }
  int add(ZRVENVptr env, ZRVLPptr lp) const {
    LazyRow r = *this;
    int beg = 0;
    return ZRVaddlazyconstraints(env, lp, 1, int(r.ind.size()), &r.rhs, &r.sense, &beg, r.ind.data(), r.val.data(),
                                 nullptr);
  }
};

// maximize 2x + 2y + z over binaries, x + y + z <= b, lazy x + y <= 1:
// without the lazy row the answer is 4 at x = y = 1, z = 0 (the root LP is
// fractional at 4.5 for b = 2.5, integral for b = 2); with it the optimum
// is 3.
const LazyRow kReproLazy{{0, 1}, {1, 1}, 'L', 1.0};

void build_repro(ZRVENVptr env, ZRVLPptr lp, double b = 2.5) {
  double obj[3] = {2, 2, 1}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 1};
  char ctype[3] = {'B', 'B', 'B'};
  ASSERT_EQ(ZRVnewcols(env, lp, 3, obj, lb, ub, ctype, nullptr), 0);
  double rhs = b, val[3] = {1, 1, 1};
  char sense = 'L';
  int beg = 0, ind[3] = {0, 1, 2};
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 3, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  ASSERT_EQ(kReproLazy.add(env, lp), 0);
}

const char *kReproLpFile =
    "Maximize\n"
    " obj: 2 x + 2 y + z\n"
    "Subject To\n"
    " c1: x + y + z <= 2.5\n"
    "Lazy Constraints\n"
    " l1: x + y <= 1\n"
    "Binaries\n"
    " x y z\n"
    "End\n";

// threads and presolve as given; mode 1 deterministic, -1 opportunistic;
// the parallel search starts at the root, so that even a small tree is
// shared by the threads.
void set_run(ZRVENVptr env, int threads, int presolve, int mode = 1) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, mode), 0);
  ASSERT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
}

// The answer of a finished run: optimal at `optimum` (internal sense of the
// model) with every lazy row held by the reported point.
void expect_optimal_holding(ZRVENVptr env, ZRVLPptr lp, double optimum, const std::vector<LazyRow> &lazy) {
  EXPECT_EQ(ZRVgetstat(env, lp), 101);
  double z = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, optimum, 1e-6);
  std::vector<double> x(ZRVgetnumcols(env, lp));
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, int(x.size()) - 1), 0);
  for (const LazyRow &r : lazy) EXPECT_LE(r.violation(x), 1e-6);
  ModelData d;
  d.read(env, lp);
  double zx = 0;
  EXPECT_LE(d.violation(x, &zx), 1e-6);
  EXPECT_NEAR(zx, optimum, 1e-6);
}

TEST(MipLazyRows, SmallModelHonoursItsLazyRowAtEveryThreadCountAndPresolve) {
  Env e;
  ASSERT_NE(e.env, nullptr);
  const std::string file = testing::TempDir() + "lazy_repro.lp";
  {
    std::ofstream out(file);
    out << kReproLpFile;
  }
  // 0: built through the interface, 1: read from an LP file, 2: an
  // integral root LP, 3: written to a SAV file and read back.
  const std::string sav = testing::TempDir() + "lazy_repro.sav";
  {
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(e.env, &st, "lazy");
    ASSERT_NE(lp, nullptr);
    build_repro(e.env, lp);
    ASSERT_EQ(ZRVwriteprob(e.env, lp, sav.c_str(), nullptr), 0);
    ZRVfreeprob(e.env, &lp);
  }
  for (int source : {0, 1, 2, 3})
    for (int threads : {1, 4})
      for (int mode : {1, -1})
      for (int presolve : {1, 0}) {
        if (threads == 1 && mode == -1) continue;
        SCOPED_TRACE(testing::Message() << "source " << source << " threads " << threads << " mode " << mode
                                        << " presolve " << presolve);
        int st = 0;
        ZRVLPptr lp = ZRVcreateprob(e.env, &st, "lazy");
        ASSERT_NE(lp, nullptr);
        if (source == 1 || source == 3) {
          ASSERT_EQ(ZRVreadcopyprob(e.env, lp, (source == 1 ? file : sav).c_str(), nullptr), 0);
          ASSERT_EQ(ZRVgetnumrows(e.env, lp), 1);
        } else {
          build_repro(e.env, lp, source == 2 ? 2.0 : 2.5);
        }
        set_run(e.env, threads, presolve, mode);
        ASSERT_EQ(ZRVmipopt(e.env, lp), 0);
        expect_optimal_holding(e.env, lp, 3.0, {kReproLazy});
        ZRVfreeprob(e.env, &lp);
      }
  std::remove(file.c_str());
  std::remove(sav.c_str());
}

// maximize x + y over integers x, y >= 0 with x - y <= 0.5: the root LP is
// unbounded, the lazy row x + y <= 5.5 bounds it, and the optimum is 5.
TEST(MipLazyRows, UnboundedRootIsBoundedByItsLazyRow) {
  Env e;
  ASSERT_NE(e.env, nullptr);
  const LazyRow bound{{0, 1}, {1, 1}, 'L', 5.5};
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(e.env, &st, "lazy-unbounded");
    ASSERT_NE(lp, nullptr);
    double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1e20, 1e20};
    char ctype[2] = {'I', 'I'};
    ASSERT_EQ(ZRVnewcols(e.env, lp, 2, obj, lb, ub, ctype, nullptr), 0);
    double rhs = 0.5, val[2] = {1, -1};
    char sense = 'L';
    int beg = 0, ind[2] = {0, 1};
    ASSERT_EQ(ZRVaddrows(e.env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(e.env, lp, -1), 0);
    ASSERT_EQ(bound.add(e.env, lp), 0);
    set_run(e.env, threads, 1);
    ASSERT_EQ(ZRVmipopt(e.env, lp), 0);
    expect_optimal_holding(e.env, lp, 5.0, {bound});
    ZRVfreeprob(e.env, &lp);
  }
}

// A complete MIP start that breaks a lazy row never becomes the incumbent,
// at any effort level: the run stops right after the root, and whatever it
// holds then satisfies the row.
TEST(MipLazyRows, MipStartThatBreaksALazyRowIsNotTaken) {
  Env e;
  ASSERT_NE(e.env, nullptr);
  for (int effort : {0, 1, 2, 3, 4})  // auto, check, solve fixed, solve MIP, repair
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << "effort " << effort << " threads " << threads);
      int st = 0;
      ZRVLPptr lp = ZRVcreateprob(e.env, &st, "lazy-start");
      ASSERT_NE(lp, nullptr);
      build_repro(e.env, lp);
      int beg = 0, ind[3] = {0, 1, 2};
      double val[3] = {1, 1, 0};  // objective 4, breaks x + y <= 1
      ASSERT_EQ(ZRVaddmipstarts(e.env, lp, 1, 3, &beg, ind, val, &effort, nullptr), 0);
      set_run(e.env, threads, 1);
      ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_NODELIM, 0), 0);
      ASSERT_EQ(ZRVmipopt(e.env, lp), 0);
      double z = 0;
      if (ZRVgetobjval(e.env, lp, &z) == 0) {
        EXPECT_LE(z, 3.0 + 1e-6);
        std::vector<double> x(3);
        ASSERT_EQ(ZRVgetx(e.env, lp, x.data(), 0, 2), 0);
        EXPECT_LE(kReproLazy.violation(x), 1e-6);
      }
      ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_NODELIM, 2100000000), 0);
      ASSERT_EQ(ZRVmipopt(e.env, lp), 0);
      expect_optimal_holding(e.env, lp, 3.0, {kReproLazy});
      ZRVfreeprob(e.env, &lp);
    }
}

// What the callbacks of the heuristic test saw.
struct Seen {
  std::atomic<int> heuristic_calls{0};
  std::atomic<int> broken_offered{0};  // points breaking the lazy row shown to the incumbent callback
};

// Offers x = y = 1, z = 0 (objective 4, breaks the lazy row) at every call.
int offer_broken(ZRVENVptr, void *, int, void *handle, double *objval, double *x, int *check, int *action) {
  auto *s = static_cast<Seen *>(handle);
  ++s->heuristic_calls;
  x[0] = x[1] = 1;
  x[2] = 0;
  *objval = 4;
  *check = 1;
  *action = 2;
  return 0;
}

int watch_incumbent(ZRVENVptr, void *, int, void *handle, double, double *x, int *isfeas, int *action) {
  auto *s = static_cast<Seen *>(handle);
  if (kReproLazy.violation(std::vector<double>(x, x + 3)) > 1e-6) ++s->broken_offered;
  *isfeas = 1;
  *action = 0;
  return 0;
}

// A heuristic callback's point that breaks a lazy row is neither shown to
// the incumbent callback nor taken.
TEST(MipLazyRows, HeuristicPointThatBreaksALazyRowIsNotTaken) {
  Env e;
  ASSERT_NE(e.env, nullptr);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Seen seen;
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(e.env, &st, "lazy-heuristic");
    ASSERT_NE(lp, nullptr);
    build_repro(e.env, lp);
    set_run(e.env, threads, 1);
    ASSERT_EQ(ZRVsetheuristiccallbackfunc(e.env, offer_broken, &seen), 0);
    ASSERT_EQ(ZRVsetincumbentcallbackfunc(e.env, watch_incumbent, &seen), 0);
    ASSERT_EQ(ZRVmipopt(e.env, lp), 0);
    ZRVsetheuristiccallbackfunc(e.env, nullptr, nullptr);
    ZRVsetincumbentcallbackfunc(e.env, nullptr, nullptr);
    EXPECT_GT(seen.heuristic_calls.load(), 0);
    EXPECT_EQ(seen.broken_offered.load(), 0);
    expect_optimal_holding(e.env, lp, 3.0, {kReproLazy});
    ZRVfreeprob(e.env, &lp);
  }
}

// A lazy row c'x >= z* + delta on a minimization whose published optimum
// is z*: no answer may reach below z* + delta. The shifted optimum is not
// known, so the answer is checked as a bound and as a point of the model.
TEST(MipLazyRows, ObjectiveCutAsLazyRowOnMiplibModels) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  struct Case {
    const char *name;
    double delta;
  };
  // egout has continuous columns: a row found at one node must still reach
  // the LP of another. dsbmip's integral node points break rows of the model
  // by a little on its own data, so they are repaired (integers fixed, the
  // continuous columns solved again): the repair must hold the lazy row too.
  const Case cases[] = {{"p0033", 10.0}, {"lseu", 5.0}, {"p0201", 100.0}, {"egout", 5.0}, {"dsbmip", 3e-4}};
  Env e;
  ASSERT_NE(e.env, nullptr);
  for (const Case &c : cases) {
    if (!test_data_has(miplib3_file(c.name))) {
      std::printf("skipped: %s\n", test_data_missing(miplib3_file(c.name)).c_str());
      continue;
    }
    const double optimum = miplib3_optimum(c.name);
    ASSERT_FALSE(std::isnan(optimum));
    for (int mode : {0, 1, -1}) {
      const int threads = mode == 0 ? 1 : 4;
      SCOPED_TRACE(testing::Message() << c.name << " threads " << threads << " mode " << mode);
      int st = 0;
      ZRVLPptr lp = ZRVcreateprob(e.env, &st, c.name);
      ASSERT_NE(lp, nullptr);
      ASSERT_EQ(ZRVreadcopyprob(e.env, lp, data_path(miplib3_file(c.name)).c_str(), nullptr), 0);
      ASSERT_EQ(ZRVgetobjsen(e.env, lp), 1);
      ModelData d;
      d.read(e.env, lp);
      LazyRow cut{{}, {}, 'G', optimum + c.delta};
      for (int j = 0; j < d.n; ++j)
        if (d.obj[j] != 0) {
          cut.ind.push_back(j);
          cut.val.push_back(d.obj[j]);
        }
      ASSERT_EQ(cut.add(e.env, lp), 0);
      set_run(e.env, threads, 1, mode == 0 ? 1 : mode);
      ASSERT_EQ(ZRVmipopt(e.env, lp), 0);
      const int stat = ZRVgetstat(e.env, lp);
      EXPECT_TRUE(stat == 101 || stat == 102 || stat == 103) << stat;
      if (stat == 101 || stat == 102) {
        std::vector<double> x(d.n);
        ASSERT_EQ(ZRVgetx(e.env, lp, x.data(), 0, d.n - 1), 0);
        double z = 0;
        EXPECT_LE(d.violation(x, &z), 1e-6);
        EXPECT_GE(z, optimum + c.delta - 1e-6);
        EXPECT_LE(cut.violation(x), 1e-6);
        double reported = 0;
        ASSERT_EQ(ZRVgetobjval(e.env, lp, &reported), 0);
        EXPECT_NEAR(reported, z, 1e-6 * (1 + std::fabs(z)));
      }
      ZRVfreeprob(e.env, &lp);
    }
  }
}

}  // namespace
