// The infeasibility finder through the exported interface: verdicts before
// the search, the record's life, member statuses on hand-made models, and
// an independent check of every set found on the public infeasible LPs:
// the listed rows and bounds alone are infeasible under a fresh solve, and
// with an irreducible status every set with one member dropped is feasible.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "analysis/iis.h"
#include "analysis/iisprio.h"
#include "iis_check.h"
#include "test_data.h"
#include "zarno.h"

namespace {

class Iis : public DenseLpTest {
 protected:
  Iis() : DenseLpTest("iis") {}
  // Presolve would settle these small models without a basis.
  void configure() override { ZRVsetintparam(env, ZRV_PARAM_PREIND, 0); }
};

TEST_F(Iis, VerdictsBeforeTheSearchMakeNoRecord) {
  int r = 7, c = 7;
  load_clash();
  EXPECT_EQ(ZRVfindiis(env, lp, &r, &c), 1702);  // never solved
  EXPECT_EQ(ZRVfindiis(env, lp, nullptr, &c), 1004);
  // A feasible model solved to optimality.
  ASSERT_EQ(ZRVchgbds(env, lp, 1, std::vector<int>{1}.data(), std::vector<char>{'L'}.data(),
                      std::vector<double>{0}.data()),
            0);
  int row = 1;
  double rhs = 0.5;
  ASSERT_EQ(ZRVchgrhs(env, lp, 1, &row, &rhs), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  EXPECT_EQ(ZRVfindiis(env, lp, &r, &c), 1703);
  EXPECT_EQ(ZRVgetiis(env, lp, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &c), 1701);
  // Barrier without crossover leaves no basic solution.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARCROSSALG, -1), 0);
  ASSERT_EQ(ZRVbaropt(env, lp), 0);
  EXPECT_EQ(ZRVfindiis(env, lp, &r, &c), 1707);
  EXPECT_EQ(ZRVgetiis(env, lp, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &c), 1701);
  // A limit stopped the last solve: may be feasible.
  double back = 3;
  ASSERT_EQ(ZRVchgrhs(env, lp, 1, &row, &back), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_ITLIM, 0), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  if (ZRVgetstat(env, lp) == 10) EXPECT_EQ(ZRVfindiis(env, lp, &r, &c), 1704);
  EXPECT_EQ(lp->iis_result, nullptr);
}

// Bad arguments and problem types: the first checks answer before any
// record is touched, so an existing record stays.
TEST_F(Iis, FirstChecksLeaveAnExistingRecord) {
  load_clash();
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  int r = -1, c = -1;
  ASSERT_EQ(ZRVfindiis(env, lp, &r, &c), 0);
  const IisRecord *rec = lp->iis_result;
  EXPECT_EQ(ZRVfindiis(env, lp, nullptr, &c), 1004);
  EXPECT_EQ(ZRVfindiis(env, lp, &r, nullptr), 1004);
  EXPECT_EQ(ZRVfindiis(nullptr, lp, &r, &c), 1002);
  EXPECT_EQ(ZRVfindiis(env, nullptr, &r, &c), 1009);
  EXPECT_EQ(lp->iis_result, rec);
  // Problems with integer or quadratic parts are refused.
  struct Case {
    const char *what;
    int status;
  } cases[] = {{"integer column", 1017}, {"quadratic objective", 1018}, {"quadratic row", 1031}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    load_clash();
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    int j = 0;
    char type = 'I';
    if (k.status == 1017) ASSERT_EQ(ZRVchgctype(env, lp, 1, &j, &type), 0);
    if (k.status == 1018) ASSERT_EQ(ZRVchgqpcoef(env, lp, 0, 0, 1.0), 0);
    double q = 1.0;
    if (k.status == 1031) ASSERT_EQ(ZRVaddqconstr(env, lp, 0, 1, 4.0, 'L', nullptr, nullptr, &j, &j, &q, nullptr), 0);
    EXPECT_EQ(ZRVfindiis(env, lp, &r, &c), k.status);
    EXPECT_EQ(lp->iis_result, nullptr);
  }
}

// The status of the last solve judged by both finders (set on the solved
// problem: statuses no small model reaches on purpose).
TEST_F(Iis, VerdictsOnTheStatusOfTheLastSolve) {
  load_clash();
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  struct Case {
    int stat, finder, priority;
  } cases[] = {
      {5, 1705, 1705},  // optimal with unscaled infeasibilities
      {6, 1704, 1704},  // numerical difficulties
      {4, 1706, 1706},  // a status neither finder can judge
      {10, 1704, 0},    // iteration limit: the priority finder searches on
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.stat);
    lp->solstat = k.stat;
    int r = 7, c = 7;
    EXPECT_EQ(ZRVfindiis(env, lp, &r, &c), k.finder);
    EXPECT_EQ(lp->iis_result, nullptr);
    IisRecord *rec = nullptr;
    EXPECT_EQ(iis_find_prioritized(env, lp, &r, &c, 0, 0, 0, nullptr, &rec), k.priority);
    EXPECT_EQ(rec != nullptr, k.priority == 0);
    iis_free_record(&rec);
  }
}

// The results channel, collected.
struct Collected {
  std::string text;
  static void sink(void *h, const char *t) { static_cast<Collected *>(h)->text.append(t); }
  bool has(const std::string &line) const { return text.find(line) != std::string::npos; }
};

constexpr const char *kPartialMessages =
    "Infeasibility Finder Algorithm exceeded time limit.\nPartial infeasibility output available.\n";

// A terminate request is seen by the check after each solve of the copy.
// Made before the search, it stops it with nothing found in either form.
// Made during the first solve after the elastic filter (the copy has lost
// its second elastic columns), it leaves the elastic candidates as a
// partial set.
TEST_F(Iis, TerminateRequestBeforeAndRightAfterTheElasticFilter) {
  // x + y <= 1 and x + y = 3 clash; the third row is innocent.
  load({0, 0}, {kInf, kInf}, {{1, 1}, {1, 1}, {1, -1}}, "LEL", {1, 3, 10});
  ZRVCHANNELptr res, warn, err, log;
  ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
  Collected out;
  ASSERT_EQ(ZRVaddfuncdest(env, res, &out, Collected::sink), 0);
  static volatile int terminate = 0;
  auto after_elastic = [](ZRVENVptr, void *cbdata, int, void *) -> int {
    const Problem *solved = static_cast<const Problem *>(cbdata);
    if (solved->data->ncols == 2 + 3) terminate = 1;  // n + m: the copy's default form
    return 0;
  };
  auto settings = [&] {
    int method = -1, advind = -1, simdisplay = -1;
    double objllim = 0;
    ZRVgetintparam(env, ZRV_PARAM_LPMETHOD, &method);
    ZRVgetintparam(env, ZRV_PARAM_ADVIND, &advind);
    ZRVgetintparam(env, ZRV_PARAM_SIMDISPLAY, &simdisplay);
    ZRVgetdblparam(env, ZRV_PARAM_OBJLLIM, &objllim);
    return std::vector<double>{double(method), double(advind), double(simdisplay), objllim};
  };
  const std::vector<double> before = settings();
  struct Case {
    int elastic;
    bool before;
    int status;
  } cases[] = {{0, true, 1714}, {1, true, 1714}, {1, false, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.elastic) + (k.before ? " before" : " after the elastic filter"));
    ASSERT_EQ(ZRVsetintparam(env, kHiddenIisMethod, k.elastic), 0);
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 3);
    terminate = k.before ? 1 : 0;
    out.text.clear();
    ASSERT_EQ(ZRVsetterminate(env, &terminate), 0);
    if (!k.before) ASSERT_EQ(ZRVsetlpcallbackfunc(env, after_elastic, nullptr), 0);
    int r = 7, c = 7;
    const int st = ZRVfindiis(env, lp, &r, &c);
    ZRVsetlpcallbackfunc(env, nullptr, nullptr);
    ZRVsetterminate(env, nullptr);
    ASSERT_EQ(st, k.status);
    // The settings the search overrides are the user's again.
    EXPECT_EQ(settings(), before);
    if (st) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(c, 0);
      EXPECT_EQ(lp->iis_result, nullptr);
      continue;
    }
    IisSet s = read_iis(env, lp);
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(int(s.rows.size()), r);
    EXPECT_TRUE(out.has(kPartialMessages)) << out.text;
    LpArrays a;
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
    check_iis(a, s, "stopped after the elastic filter");
  }
}

// Rows 5e-7 apart: infeasible under a feasibility tolerance of 1e-9, not
// under 1e-6. With 1e-6 the elastic optima need no elastic column beyond
// the tolerance, so nothing is ever enforced: after more than m solves the
// filter gives up with its warning (display off or not) and every row stays
// a candidate for the tests that follow. Whether those call the rows apart
// by 5e-7 infeasible sits on the edge of the tolerance: either both rows
// (they clash) or 1704 without a record.
TEST_F(Iis, ElasticFilterThatEnforcesNothingGivesUp) {
  load({0}, {10}, {{1}, {1}}, "LG", {1, 1 + 5e-7});
  ZRVCHANNELptr res, warn, err, log;
  ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
  Collected out;
  ASSERT_EQ(ZRVaddfuncdest(env, warn, &out, Collected::sink), 0);
  ASSERT_EQ(ZRVsetintparam(env, kHiddenIisMethod, 1), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPRHS, 1e-9), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 3);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPRHS, 1e-6), 0);
  int r = 7, c = 7;
  const int st = ZRVfindiis(env, lp, &r, &c);
  EXPECT_TRUE(out.has("No enforced constraints.\nProceeding with default Infeasibility Finder algorithm.\n"))
      << out.text;
  if (st) {
    EXPECT_EQ(st, 1704);
    EXPECT_EQ(lp->iis_result, nullptr);
    return;
  }
  IisSet s = read_iis(env, lp);
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.rows, (std::vector<int>{0, 1}));
  EXPECT_TRUE(s.cols.empty());
}

TEST_F(Iis, StatusesOfRowsAndColumnsOnHandModels) {
  struct Case {
    const char *what;
    int method;
    int elastic;
  } cases[] = {{"dual", 2, 0}, {"primal", 1, 0}, {"dual, elastic", 2, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(ZRVsetintparam(env, kHiddenIisMethod, k.elastic), 0);
    // Two rows clash without any bound: the bounds are not in the set.
    load_clash();
    ASSERT_EQ(k.method == 2 ? ZRVdualopt(env, lp) : ZRVprimopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 3);
    int r = -1, c = -1;
    ASSERT_EQ(ZRVfindiis(env, lp, &r, &c), 0);
    IisSet s = read_iis(env, lp);
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.rows, (std::vector<int>{0, 1}));
    EXPECT_EQ(s.rstat, (std::vector<int>{2, 0}));
    EXPECT_TRUE(s.cols.empty());
    EXPECT_EQ(r, 2);
    EXPECT_EQ(c, 0);
    // A range row of width 0 with a fixed column and a lower bound.
    load({5, 0, 0}, {5, kInf, kInf}, {{1, 1, 0}, {0, 0, 1}}, "RG", {2, 1}, {0, 0});
    ASSERT_EQ(k.method == 2 ? ZRVdualopt(env, lp) : ZRVprimopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 3);
    ASSERT_EQ(ZRVfindiis(env, lp, &r, &c), 0);
    s = read_iis(env, lp);
    EXPECT_EQ(s.rows, (std::vector<int>{0}));
    EXPECT_EQ(s.rstat, (std::vector<int>{1}));
    EXPECT_EQ(s.cols, (std::vector<int>{0, 1}));
    EXPECT_EQ(s.cstat, (std::vector<int>{1, 0}));
  }
}

TEST_F(Iis, RecordIsReusedKeptOrDroppedByTheEvents) {
  load_clash();
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  int r = -1, c = -1;
  ASSERT_EQ(ZRVfindiis(env, lp, &r, &c), 0);
  const IisRecord *first = lp->iis_result;
  ASSERT_NE(first, nullptr);
  // Reused: same counts, same record, no search.
  int r2 = -1, c2 = -1;
  ASSERT_EQ(ZRVfindiis(env, lp, &r2, &c2), 0);
  EXPECT_EQ(lp->iis_result, first);
  EXPECT_EQ(r2, r);
  EXPECT_EQ(c2, c);
  // Objective changes keep it; null arrays give the status and counts only.
  int j = 0;
  double v = 4;
  ASSERT_EQ(ZRVchgobj(env, lp, 1, &j, &v), 0);
  int stat = 0;
  r2 = c2 = -1;
  ASSERT_EQ(ZRVgetiis(env, lp, &stat, nullptr, nullptr, &r2, nullptr, nullptr, &c2), 0);
  EXPECT_EQ(stat, 1);
  EXPECT_EQ(r2, 2);
  EXPECT_EQ(c2, 0);
  // Another method searches again.
  ASSERT_EQ(ZRVsetintparam(env, kHiddenIisMethod, 1), 0);
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVfindiis(env, lp, &r2, &c2), 0);
  ASSERT_NE(lp->iis_result, nullptr);
  EXPECT_EQ(lp->iis_result->method, 1);
  EXPECT_EQ(r2, 2);
  // A bound change frees it.
  char lu = 'U';
  double ub = 100;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &lu, &ub), 0);
  EXPECT_EQ(ZRVgetiis(env, lp, &stat, nullptr, nullptr, &r2, nullptr, nullptr, &c2), 1701);
}

TEST_F(Iis, PriorityFinderRecordIsTranslatedAndNotReused) {
  load_clash();
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  auto *rec = static_cast<IisRecord *>(mem_calloc(1, sizeof(IisRecord)));
  rec->row_ind = static_cast<int32_t *>(mem_alloc(3 * sizeof(int32_t)));
  rec->row_stat = static_cast<int32_t *>(mem_alloc(3 * sizeof(int32_t)));
  const int32_t ri[] = {0, 1, 2}, rs[] = {5, 4, 3};
  std::copy(ri, ri + 3, rec->row_ind);
  std::copy(rs, rs + 3, rec->row_stat);
  rec->nrows = 3;
  rec->iis_status = 1;
  rec->code_space = IIS_CODES_PRIORITY;
  iis_attach_record(lp, rec);
  IisSet s = read_iis(env, lp);
  EXPECT_EQ(s.rstat, (std::vector<int>{2, 0, 1}));
  // The finder searches again instead of reusing codes of the other space.
  int r = -1, c = -1;
  ASSERT_EQ(ZRVfindiis(env, lp, &r, &c), 0);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(lp->iis_result->code_space, IIS_CODES_FINDER);
  s = read_iis(env, lp);
  EXPECT_EQ(s.rstat, (std::vector<int>{2, 0}));
}

TEST_F(Iis, ParametersAreTheUsersAfterSuccessAndFailure) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 2), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PPRIIND, 2), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJLLIM, -5e10), 0);
  auto snapshot = [&] {
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    double f = 0;
    ZRVgetintparam(env, ZRV_PARAM_SIMDISPLAY, &a);
    ZRVgetintparam(env, ZRV_PARAM_PPRIIND, &b);
    ZRVgetintparam(env, ZRV_PARAM_LPMETHOD, &c);
    ZRVgetintparam(env, ZRV_PARAM_ADVIND, &d);
    ZRVgetintparam(env, ZRV_PARAM_AGGIND, &e);
    ZRVgetdblparam(env, ZRV_PARAM_OBJLLIM, &f);
    return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) +
           " " + std::to_string(e) + " " + std::to_string(f);
  };
  const std::string before = snapshot();
  load_clash();
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  int r = 0, c = 0;
  ASSERT_EQ(ZRVfindiis(env, lp, &r, &c), 0);
  EXPECT_EQ(snapshot(), before);
  // Each allocation of the search failing in turn: no record, counts 0
  // (or untouched when the checks before the search failed), same settings.
  const int64_t total = allocations_made([&] {
    lp_free_iis(lp);
    ZRVfindiis(env, lp, &r, &c);
  });
  ASSERT_GT(total, 0);
  for (int64_t k = 1; k <= total; ++k) {
    lp_free_iis(lp);
    r = c = 7;
    int st;
    {
      FailAllocation f(k);
      st = ZRVfindiis(env, lp, &r, &c);
    }
    if (st) {
      EXPECT_EQ(lp->iis_result, nullptr) << k;
      EXPECT_TRUE((r == 0 && c == 0) || (r == 7 && c == 7)) << k;
    } else {
      EXPECT_EQ(r, 2) << k;
    }
    EXPECT_EQ(snapshot(), before) << k;
  }
  EXPECT_EQ(snapshot(), before);
}

// A stop asked during the k-th callback of the search's solves: stopped in
// the first solve the search fails (1714, no record, counts 0); stopped in
// the one-by-one tests it returns a partial set that is still infeasible
// on the original data, with the three messages.
TEST(IisLimits, StopDuringTheTestsGivesAnInfeasiblePartialSet) {
  const std::string rel = "netlib-infeas/klein1.mps.gz";
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  struct Stop {
    int64_t calls = 0, at = 0;
  } stop;
  auto cb = [](ZRVENVptr, void *, int, void *h) -> int {
    Stop *s = static_cast<Stop *>(h);
    return ++s->calls == s->at ? 1 : 0;
  };
  int partial = 0;
  for (int64_t at : {1, 2, 5, 20, 60, 150, 400}) {
    SCOPED_TRACE(at);
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
    ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
    ZRVLPptr lp = ZRVcreateprob(env, &st, "klein1");
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
    LpArrays a;
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 3);
    ZRVCHANNELptr res, warn, err, log;
    ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
    Collected out;
    ASSERT_EQ(ZRVaddfuncdest(env, res, &out, Collected::sink), 0);
    stop = Stop{.calls = 0, .at = at};
    ASSERT_EQ(ZRVsetlpcallbackfunc(env, cb, &stop), 0);
    int r = -1, c = -1;
    st = ZRVfindiis(env, lp, &r, &c);
    ZRVsetlpcallbackfunc(env, nullptr, nullptr);
    if (st) {
      EXPECT_EQ(st, 1714);
      EXPECT_EQ(r, 0);
      EXPECT_EQ(c, 0);
      EXPECT_EQ(lp->iis_result, nullptr);
    } else {
      IisSet s = read_iis(env, lp);
      if (s.status == 2) ++partial;
      EXPECT_EQ(out.has(kPartialMessages), s.status == 2) << out.text;
      check_iis(a, s, "klein1 stopped at " + std::to_string(at));
    }
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  EXPECT_GT(partial, 0);
}

// The progress line of every hundredth test shows only when the simplex
// display was on as the search began (the search turns it off for its own
// solves). A chain x0 >= 1, x(i) >= x(i-1) + 1 with x119 <= 50 needs every
// one of its 120 rows and that bound: 120 rows are tested.
TEST_F(Iis, IterationLineFollowsTheCallersSimplexDisplay) {
  constexpr int kChain = 120;
  std::vector<std::vector<double>> A(kChain, std::vector<double>(kChain, 0.0));
  for (int i = 0; i < kChain; ++i) {
    A[i][i] = 1;
    if (i > 0) A[i][i - 1] = -1;
  }
  std::vector<double> lb(kChain, -kInf), ub(kChain, kInf);
  ub[kChain - 1] = 50;
  load(lb, ub, A, std::string(kChain, 'G'), std::vector<double>(kChain, 1.0));
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 3);
  ZRVCHANNELptr res, warn, err, log;
  ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
  Collected out;
  ASSERT_EQ(ZRVaddfuncdest(env, res, &out, Collected::sink), 0);
  for (int display : {0, 1}) {
    SCOPED_TRACE(display);
    lp_free_iis(lp);
    out.text.clear();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, display), 0);
    int r = -1, c = -1;
    ASSERT_EQ(ZRVfindiis(env, lp, &r, &c), 0);
    EXPECT_EQ(r, kChain);
    IisSet s = read_iis(env, lp);
    EXPECT_EQ(s.cols, (std::vector<int>{kChain - 1}));
    EXPECT_EQ(s.cstat, (std::vector<int>{2}));
    EXPECT_EQ(out.has("Infeasibility Finder Iteration 100\n"), display == 1) << out.text;
    int after = -1;
    ZRVgetintparam(env, ZRV_PARAM_SIMDISPLAY, &after);
    EXPECT_EQ(after, display);
  }
}

// The bundled public infeasible LPs after each simplex method and with the
// elastic filter (the whole collection runs with the Netlib tests).
class IisBundled : public ::testing::TestWithParam<const char *> {};

TEST_P(IisBundled, SetIsIrreducibleOnTheOriginalData) {
  iis_check_model(GetParam(), {{"dual", 1, 0}, {"primal", 0, 0}, {"dual, elastic", 1, 1}});
}

INSTANTIATE_TEST_SUITE_P(Models, IisBundled,
                         ::testing::Values("galenet", "itest2", "itest6", "bgprtr", "woodinfe", "forest6", "klein1"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

}  // namespace
