// Condition statistics of a MIP's LP bases: sampling by mode, the classes,
// the figures the queries read, copies between records, and the account a
// presolved run leaves on the problem the user solved.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "mip/lp/lp_solve.h"
#include "mip/run/condition_statistics.h"
#include "mip/run/solve_record.h"
#include "mip_fixture.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "solution/quality.h"
#include "zarno_params.h"

namespace {

class KappaTest : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  MipKappaStats *stats = nullptr;
  void TearDown() override {
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
  // A new solve record: its statistics are the component kappa attaches.
  void fresh_record() {
    mipdata_solve_record_free(env, &rec);
    int st = -1;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_EQ(st, 0);
    stats = mip_kappa_of(rec);
    ASSERT_NE(stats, nullptr);
  }
  // A solved LP with a factor: min x + y, x + 2y >= 2, 3x + y >= 3.
  void solved_lp() {
    add_cols(2);
    double rhs[] = {2, 3};
    char sense[] = {'G', 'G'};
    int beg[] = {0, 2}, ind[] = {0, 1, 0, 1};
    double val[] = {1, 2, 3, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 4, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVlpopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
  }
};

// Mode 1 samples the 1st, 11th and 21st of 25 solves; mode 2 every one;
// other modes none. The figures follow the samples: a well-conditioned
// basis is stable, and the largest condition number is at least 1.
TEST_F(KappaTest, SamplingByMode) {
  solved_lp();
  struct Case {
    int mode;
    int64_t counted, seen;
  };
  for (const Case c : {Case{1, 3, 25}, Case{2, 25, 25}, Case{-1, 0, 0}, Case{0, 0, 0}}) {
    SCOPED_TRACE(c.mode);
    fresh_record();
    for (int i = 0; i < 25; ++i) mip_kappa_observe(env, c.mode, stats, lp);
    EXPECT_EQ(mip_kappa_count(stats), c.counted);
    EXPECT_EQ(mip_kappa_seen(stats), c.seen);
    double f[6];
    EXPECT_EQ(mip_kappa_figures(stats, f), c.counted > 0);
    if (c.counted > 0) {
      EXPECT_GE(f[0], 1.0);
      EXPECT_LT(f[0], 1e7);
      EXPECT_EQ(f[1], 1.0);  // all stable
      EXPECT_EQ(f[2] + f[3] + f[4], 0.0);
      EXPECT_EQ(f[5], 0.0);
    } else {
      for (double v : f) EXPECT_EQ(v, 0.0);
    }
  }
}

// Without a factor no estimate exists: the solve is not reported at all.
TEST_F(KappaTest, NoFactorReportsNothing) {
  add_cols(2);
  fresh_record();
  mip_kappa_observe(env, 2, stats, lp);
  EXPECT_EQ(mip_kappa_seen(stats), 0);
  EXPECT_EQ(mip_kappa_count(stats), 0);
  mip_kappa_observe(env, 2, nullptr, lp);
  mip_kappa_observe(env, 2, stats, nullptr);
}

// A copy overwrites every value of the destination with the source's, and
// a source that saw no LP solve, a missing record or the destination itself
// leave the destination as it was.
TEST_F(KappaTest, CopyTakesASourceThatSawASolve) {
  solved_lp();
  fresh_record();
  for (int i = 0; i < 3; ++i) mip_kappa_observe(env, 2, stats, lp);
  int st = -1;
  MipSolveRecord *other = mipdata_solve_record_create(env, lp, &st);
  ASSERT_EQ(st, 0);
  MipKappaStats *dst = mip_kappa_of(other);
  for (int i = 0; i < 12; ++i) mip_kappa_observe(env, 1, dst, lp);
  ASSERT_EQ(mip_kappa_count(dst), 2);

  // From a record that saw nothing: the destination keeps its 12 solves.
  MipSolveRecord *empty = mipdata_solve_record_create(env, lp, &st);
  ASSERT_EQ(st, 0);
  mip_kappa_copy(env, dst, mip_kappa_of(empty));
  mip_kappa_copy(env, dst, nullptr);
  mip_kappa_copy(env, nullptr, stats);
  mip_kappa_copy(env, dst, dst);
  EXPECT_EQ(mip_kappa_seen(dst), 12);
  EXPECT_EQ(mip_kappa_count(dst), 2);

  mip_kappa_copy(env, dst, stats);
  EXPECT_EQ(mip_kappa_seen(dst), 3);
  EXPECT_EQ(mip_kappa_count(dst), 3);
  double a[6], b[6];
  ASSERT_TRUE(mip_kappa_figures(stats, a));
  ASSERT_TRUE(mip_kappa_figures(dst, b));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], b[i]) << "figure " << i;
  EXPECT_EQ(mip_kappa_seen(stats), 3) << "the source is only read";

  mipdata_solve_record_free(env, &empty);
  mipdata_solve_record_free(env, &other);
}

// Between problems: only the records of two problems' solve records, each
// present and distinct. The bases reported are those of the solved LP.
TEST_F(KappaTest, CopyFromProblemsNeedsTwoRecords) {
  solved_lp();
  // Three integer problems of two columns, none with a solve record yet.
  ZRVLPptr p[3] = {};
  for (ZRVLPptr &q : p) {
    int st = -1;
    q = ZRVcreateprob(env, &st, "mip");
    ASSERT_NE(q, nullptr);
    double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {10, 10};
    char types[] = {'I', 'I'};
    ASSERT_EQ(ZRVnewcols(env, q, 2, obj, lb, ub, types, nullptr), 0);
  }
  ZRVLPptr src = p[0], dst = p[1], empty = p[2];
  make_search_records(env, src);
  MipKappaStats *from = mip_kappa_of(src->mip->solve);
  for (int i = 0; i < 4; ++i) mip_kappa_observe(env, 2, from, lp);
  ASSERT_EQ(mip_kappa_count(from), 4);

  // A destination without a solve record is not given one.
  mip_kappa_copy_from(env, dst, src);
  EXPECT_TRUE(!dst->mip || !dst->mip->solve);
  make_search_records(env, dst);
  MipKappaStats *to = mip_kappa_of(dst->mip->solve);
  mip_kappa_copy_from(env, dst, empty);  // a source without a record
  mip_kappa_copy_from(env, dst, nullptr);
  mip_kappa_copy_from(env, nullptr, src);
  mip_kappa_copy_from(env, src, src);
  EXPECT_EQ(mip_kappa_seen(to), 0);
  EXPECT_EQ(mip_kappa_seen(from), 4);
  mip_kappa_copy_from(env, dst, src);
  EXPECT_EQ(mip_kappa_count(to), 4);
  // A record that saw nothing does not wipe the one it is copied into.
  make_search_records(env, empty);
  mip_kappa_copy_from(env, src, empty);
  EXPECT_EQ(mip_kappa_count(from), 4);
  for (ZRVLPptr &q : p) ZRVfreeprob(env, &q);
}

// Counts every basis any LP solve of a MIP run adds to a record, then lets
// the statistics take it; the installed observer comes back with the scope.
std::atomic<int64_t> bases_counted{0};
void count_and_observe(Environment *env, int32_t mode, MipKappaStats *stats, Problem *lp) {
  const int64_t before = mip_kappa_count(stats);
  mip_kappa_observe(env, mode, stats, lp);
  bases_counted += mip_kappa_count(stats) - before;
}
struct CountingObserver {
  decltype(mip_lp_solve_hooks.kappa_record_lp) saved = mip_lp_solve_hooks.kappa_record_lp;
  CountingObserver() {
    bases_counted = 0;
    mip_lp_solve_hooks.kappa_record_lp = count_and_observe;
  }
  ~CountingObserver() { mip_lp_solve_hooks.kappa_record_lp = saved; }
};

// The last answers of the callback information items 127 to 132 (stable,
// suspicious, unstable, ill-posed fractions, maximum, attention).
struct LastCallbackFigures {
  int calls = 0;
  int status = -1;
  double figures[6] = {};
};
int read_figures(ZRVENVptr env, void *cbdata, int wherefrom, void *handle) {
  auto *last = static_cast<LastCallbackFigures *>(handle);
  ++last->calls;
  last->status = 0;
  for (int i = 0; i < 6 && last->status == 0; ++i)
    last->status = ZRVgetcallbackinfo(env, cbdata, wherefrom, 127 + i, &last->figures[i]);
  return 0;
}

// The model both runs below solve: small, and solved by presolve, a root
// and a short tree.
const std::string &misc03_file() {
  static const std::string rel = miplib3_file("misc03");
  return rel;
}

// Sets a parameter of any numeric type from a value of the table below.
int set_param(ZRVENVptr env, int param, double value) {
  int type = 0;
  if (int st = ZRVgetparamtype(env, param, &type)) return st;
  if (type == PARAM_TYPE_INT) return ZRVsetintparam(env, param, int(value));
  if (type == PARAM_TYPE_LONG) return ZRVsetlongparam(env, param, int64_t(value));
  return ZRVsetdblparam(env, param, value);
}

// misc03 under full statistics on one thread (helper threads at the root
// solve LPs of their own clones, whose bases are not the run's), presolved:
// the quality measures 52 to 57 of the problem the user solved answer for
// every basis the run counted, and they agree with what the callbacks read
// of the run at its end. Each row of the table is a list of parameters set
// on top of these.
TEST(KappaRunTest, PresolvedRunLeavesItsStatisticsOnTheUserProblem) {
  const std::string &rel = misc03_file();
  SKIP_WITHOUT_TEST_DATA(rel);
  struct Settings {
    const char *name;
    std::vector<std::pair<int, double>> params;
  };
  const Settings table[] = {
      {"presolve on", {{ZRV_PARAM_PREIND, 1}}},
      // A new presolve after the root: the second run's bases add to the first's.
      {"presolve on, presolved again", {{ZRV_PARAM_PREIND, 1}, {ZRV_PARAM_REPEATPRESOLVE, 3}}},
  };
  const double optimum = miplib3_optimum("misc03");
  for (const Settings &s : table) {
    SCOPED_TRACE(s.name);
    int st = -1;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ZRVLPptr lp = ZRVcreateprob(env, &st, "misc03");
    LastCallbackFigures last;
    double measures[6] = {};
    int64_t counted = 0;
    bool solved = false;
    [&] {
      ASSERT_NE(lp, nullptr);
      ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPKAPPASTATS, 2), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
      for (const auto &[param, value] : s.params) ASSERT_EQ(set_param(env, param, value), 0) << param;
      ASSERT_EQ(ZRVsetinfocallbackfunc(env, read_figures, &last), 0);
      CountingObserver observer;
      ASSERT_EQ(ZRVmipopt(env, lp), 0);
      ASSERT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
      double z = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
      EXPECT_NEAR(z, optimum, 1e-6 * (1 + std::fabs(optimum)));
      ASSERT_GT(bases_counted.load(), 0);
      ASSERT_TRUE(lp->mip && lp->mip->solve);
      counted = mip_kappa_count(mip_kappa_of(lp->mip->solve));
      EXPECT_EQ(counted, bases_counted.load()) << "the user problem counts every basis of the run";
      for (int m = QM_KAPPA_STABLE; m <= QM_KAPPA_ATTENTION; ++m)
        ASSERT_EQ(ZRVgetdblquality(env, lp, &measures[m - QM_KAPPA_STABLE], m), 0) << "measure " << m;
      solved = true;
    }();
    if (solved) {
      // Each class fraction is a count of the run's bases over their number.
      double fractions = 0;
      for (int c = 0; c < 4; ++c) {
        const double n = measures[c] * double(counted);
        EXPECT_NEAR(n, std::round(n), 1e-6) << "class " << c;
        fractions += measures[c];
      }
      EXPECT_NEAR(fractions, 1.0, 1e-12);
      EXPECT_GE(measures[4], 1.0) << "the largest condition number";
      EXPECT_NEAR(measures[5], measures[3] + 0.3 * measures[2] + 0.01 * measures[1], 1e-12);
      ASSERT_GT(last.calls, 0);
      ASSERT_EQ(last.status, 0);
      for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(last.figures[i], measures[i]) << "item " << 127 + i;
    }
    ZRVsetinfocallbackfunc(env, nullptr, nullptr);
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
}

// A search stopped by a node limit and called again goes on with the
// records of the first call: the problem the user solved counts the bases of
// both calls once (each copy between the two problems overwrites).
TEST(KappaRunTest, ContinuedSearchCountsTheBasesOfBothCallsOnce) {
  const std::string &rel = misc03_file();
  SKIP_WITHOUT_TEST_DATA(rel);
  int st = -1;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "misc03");
  [&] {
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPKAPPASTATS, 2), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 5), 0);
    CountingObserver observer;
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), ZRV_MIP_NODE_LIMIT);
    ASSERT_TRUE(lp->mip && lp->mip->solve);
    const int64_t first = bases_counted.load();
    EXPECT_EQ(mip_kappa_count(mip_kappa_of(lp->mip->solve)), first);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 2000000000), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
    ASSERT_GT(bases_counted.load(), first);
    EXPECT_EQ(mip_kappa_count(mip_kappa_of(lp->mip->solve)), bases_counted.load());
  }();
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

}  // namespace
