// The KKT problem of a QP: its column and row layout, signs by row sense and
// objective sense, a diagonal Q, ranged rows, rebuilding, and carrying bound
// changes across.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "alloc_failure.h"
#include "qp/qpkkt.h"
#include "qp/qpsplx.h"
#include "runtime/env.h"
#include "test_tmp.h"
#include "zarno.h"

// The models below name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using Dense = std::vector<std::vector<double>>;
constexpr double kInf = 1e20;

struct QpSpec {
  int objsen = 1;
  std::vector<double> obj, lb, ub;
  std::string sense;
  std::vector<double> rhs, rng;
  Dense a;                    // m x n
  Dense q;                    // n x n, empty: none
  std::vector<double> diag;   // separable Q when not empty
};

class KktProblem : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;

  void SetUp() override {
    int st = -1;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    lp = ZRVcreateprob(env, &st, "qp");
    ASSERT_NE(lp, nullptr);
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }

  void load(const QpSpec &s) {
    const int n = static_cast<int>(s.obj.size()), m = static_cast<int>(s.sense.size());
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < m; ++i)
        if (s.a[i][j] != 0) ind.push_back(i), val.push_back(s.a[i][j]);
      cnt.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    ind.push_back(0), val.push_back(0);
    std::vector<double> obj = s.obj, lb = s.lb, ub = s.ub, rhs = s.rhs, rng = s.rng;
    std::string sense = s.sense;
    ASSERT_EQ(ZRVcopylp(env, lp, n, m, s.objsen, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                        ind.data(), val.data(), lb.data(), ub.data(), rng.empty() ? nullptr : rng.data()),
              0);
    if (!s.diag.empty()) {
      std::vector<double> d = s.diag;
      ASSERT_EQ(ZRVcopyqpsep(env, lp, d.data()), 0);
    } else if (!s.q.empty()) {
      std::vector<int> qb, qc, qi;
      std::vector<double> qv;
      for (int j = 0; j < n; ++j) {
        qb.push_back(static_cast<int>(qi.size()));
        for (int i = 0; i < n; ++i)
          if (s.q[i][j] != 0) qi.push_back(i), qv.push_back(s.q[i][j]);
        qc.push_back(static_cast<int>(qi.size()) - qb.back());
      }
      qi.push_back(0), qv.push_back(0);
      ASSERT_EQ(ZRVcopyquad(env, lp, qb.data(), qc.data(), qi.data(), qv.data()), 0);
    }
  }

  Problem *kkt() const { return lp->qp ? lp->qp->kkt : nullptr; }

  // The KKT matrix densely; entries of each column must come in increasing
  // row order (the order the layout lays them down in).
  static Dense dense(const Problem *k) {
    const LpData *d = k->data;
    Dense out(d->nrows, std::vector<double>(d->ncols, 0.0));
    for (int32_t j = 0; j < d->ncols; ++j)
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
        if (e > d->matbeg[j]) {
          EXPECT_LT(d->matind[e - 1], d->matind[e]) << "column " << j;
        }
        out[d->matind[e]][j] += d->matval[e];
      }
    return out;
  }
};

// 2 columns, 1 'L' row, dense Q, minimisation: every entry, bound and
// right-hand side written out by hand.
TEST_F(KktProblem, TwoColumnsOneLessEqualRowHasTheFullLayout) {
  load({.objsen = 1, .obj = {-1, 3}, .lb = {0, -2}, .ub = {4, kInf}, .sense = "L", .rhs = {5},
        .a = {{1, 2}}, .q = {{2, 1}, {1, 6}}});
  ASSERT_EQ(qp_kkt_problem(env, lp, 0), 0);
  Problem *k = kkt();
  ASSERT_NE(k, nullptr);
  const LpData *d = k->data;
  EXPECT_STREQ(d->name, "qpkkt");
  ASSERT_EQ(d->ncols, 7);
  ASSERT_EQ(d->nrows, 4);
  EXPECT_EQ(d->objsense, 1);
  // Columns x0 x1 s0 y0 d0 d1 d(s0); rows: A row, stationarity of x0, x1, slack row.
  const Dense want = {
      {1, 2, 1, 0, 0, 0, 0},
      {-2, -1, 0, 1, 1, 0, 0},
      {-1, -6, 0, 2, 0, 1, 0},
      {0, 0, 0, 1, 0, 0, 1},
  };
  EXPECT_EQ(dense(k), want);
  const std::vector<double> lb = {0, -2, 0, -kInf, -kInf, -kInf, -kInf}, ub = {4, kInf, kInf, kInf, kInf, kInf, kInf};
  EXPECT_EQ(std::vector<double>(d->lb, d->lb + 7), lb);
  EXPECT_EQ(std::vector<double>(d->ub, d->ub + 7), ub);
  EXPECT_EQ(std::vector<double>(d->rhs, d->rhs + 4), (std::vector<double>{5, -1, 3, 0}));
  EXPECT_EQ(std::string(d->sense, 4), "EEEE");
  for (int j = 0; j < 7; ++j) EXPECT_EQ(d->obj[j], 0.0);
  const KktLayout *l = qp_kkt_layout(k);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->orig_cols, 2);
  EXPECT_EQ(l->orig_rows, 1);
  EXPECT_EQ(l->pair_count, 3);
  EXPECT_EQ(l->dual_offset, 4);
  EXPECT_EQ(l->bounds_synced, 1);
  EXPECT_EQ(l->scale_a, 1.0);
  EXPECT_EQ(l->scale_b, 1.0);
  EXPECT_EQ(qp_kkt_layout(lp), nullptr);
  // The KKT problem is the QP's, not the environment's.
  EXPECT_FALSE(env_holds_object(env, ENV_OBJ_PROBLEM, k));
}

// Hidden parameter 4011 names a file the KKT problem is written to as it is
// built; the file reads back as the same problem. Empty, nothing is written;
// a write that fails answers its status and leaves the KKT problem attached.
TEST_F(KktProblem, HiddenFileParameterWritesTheProblem) {
  constexpr int kKktWriteFile = 4011;  // hidden: file the KKT problem is written to
  load({.objsen = 1, .obj = {-1, 3}, .lb = {0, -2}, .ub = {4, kInf}, .sense = "L", .rhs = {5},
        .a = {{1, 2}}, .q = {{2, 1}, {1, 6}}});
  const std::string path = test_tmp_path("kkt.lp");
  std::remove(path.c_str());
  ASSERT_EQ(qp_kkt_problem(env, lp, 0), 0);
  EXPECT_EQ(std::fopen(path.c_str(), "r"), nullptr);  // empty: no file

  ASSERT_EQ(ZRVsetstrparam(env, kKktWriteFile, path.c_str()), 0);
  ASSERT_EQ(qp_kkt_problem(env, lp, 0), 0);
  int st = 0;
  ZRVLPptr back = ZRVcreateprob(env, &st, "back");
  ASSERT_EQ(ZRVreadcopyprob(env, back, path.c_str(), nullptr), 0);
  EXPECT_EQ(ZRVgetnumcols(env, back), 7);
  EXPECT_EQ(ZRVgetnumrows(env, back), 4);
  const std::vector<double> rhs_want = {5, -1, 3, 0};
  std::vector<double> rhs(4);
  ASSERT_EQ(ZRVgetrhs(env, back, rhs.data(), 0, 3), 0);
  EXPECT_EQ(rhs, rhs_want);
  double coef = 0;
  ASSERT_EQ(ZRVgetcoef(env, back, 2, 1, &coef), 0);  // -Q_11 in x1's stationarity row
  EXPECT_EQ(coef, -6);
  ZRVfreeprob(env, &back);

  ASSERT_EQ(ZRVsetstrparam(env, kKktWriteFile, (test_tmp_dir() + "missing/folder/kkt.lp").c_str()), 0);
  EXPECT_NE(qp_kkt_problem(env, lp, 0), 0);
  EXPECT_NE(kkt(), nullptr);
  ASSERT_EQ(ZRVsetstrparam(env, kKktWriteFile, ""), 0);
}

// Row senses, objective sense and a diagonal Q, each checked at the entries
// it decides. n and m give the positions: slack n+i, dual n+m+i, reduced
// cost n+2m+k; stationarity row m+j, slack row m+n+i.
struct SignCase {
  const char *name;
  QpSpec qp;
  std::vector<std::pair<int, int>> at;  // (row, column) checked
  std::vector<double> value;            // the entry there
  std::vector<std::pair<int, double>> lb, ub;  // (column, bound)
  std::vector<std::pair<int, double>> rhs;     // (row, value)
};

TEST_F(KktProblem, EntriesFollowRowAndObjectiveSense) {
  const std::vector<SignCase> cases = {
      {"greater-equal row",
       {.obj = {1}, .lb = {0}, .ub = {kInf}, .sense = "G", .rhs = {2}, .a = {{3}}, .q = {{1}}},
       {{0, 1}, {2, 2}, {0, 0}, {1, 2}},
       {-1, -1, 3, 3},
       {{1, 0}},
       {{1, kInf}},
       {{0, 2}}},
      {"equality row",
       {.obj = {1}, .lb = {0}, .ub = {kInf}, .sense = "E", .rhs = {2}, .a = {{3}}, .q = {{1}}},
       {{0, 1}, {2, 2}},
       {1, 1},
       {{1, 0}},
       {{1, 0}},
       {}},
      {"maximisation",
       {.objsen = -1, .obj = {4, -5}, .lb = {0, 0}, .ub = {1, 1}, .sense = "L", .rhs = {1}, .a = {{1, 1}},
        .q = {{-2, 1}, {1, -3}}},
       {{1, 0}, {1, 1}, {2, 0}, {2, 1}},
       {-2, 1, 1, -3},
       {},
       {},
       {{1, -4}, {2, 5}}},
      {"ranged row",
       {.obj = {0}, .lb = {0}, .ub = {kInf}, .sense = "R", .rhs = {2}, .rng = {3}, .a = {{1}}, .q = {{1}}},
       {{0, 1}, {2, 2}},
       {-1, -1},
       {{1, 0}},
       {{1, 3}},
       {{0, 2}}},
  };
  for (const SignCase &c : cases) {
    SCOPED_TRACE(c.name);
    load(c.qp);
    ASSERT_EQ(qp_kkt_problem(env, lp, 0), 0);
    const Problem *k = kkt();
    ASSERT_NE(k, nullptr);
    const Dense got = dense(k);
    for (size_t e = 0; e < c.at.size(); ++e)
      EXPECT_EQ(got[c.at[e].first][c.at[e].second], c.value[e]) << c.at[e].first << "," << c.at[e].second;
    for (auto [j, v] : c.lb) EXPECT_EQ(k->data->lb[j], v) << j;
    for (auto [j, v] : c.ub) EXPECT_EQ(k->data->ub[j], v) << j;
    for (auto [i, v] : c.rhs) EXPECT_EQ(k->data->rhs[i], v) << i;
  }
}

// A diagonal Q gives one entry per column with a non-zero diagonal: the x
// columns hold A's entry and that one, nothing else.
TEST_F(KktProblem, DiagonalQGivesOneEntryPerQuadraticColumn) {
  load({.obj = {1, 1, 1}, .lb = {0, 0, 0}, .ub = {kInf, kInf, kInf}, .sense = "L", .rhs = {1}, .a = {{1, 1, 1}},
        .diag = {2, 0, 5}});
  ASSERT_EQ(qp_kkt_problem(env, lp, 0), 0);
  const LpData *d = kkt()->data;
  EXPECT_EQ(d->matcnt[0], 2);
  EXPECT_EQ(d->matcnt[1], 1);
  EXPECT_EQ(d->matcnt[2], 2);
  EXPECT_EQ(d->matind[d->matbeg[0] + 1], 1 + 0);
  EXPECT_EQ(d->matval[d->matbeg[0] + 1], -2);
  EXPECT_EQ(d->matind[d->matbeg[2] + 1], 1 + 2);
  EXPECT_EQ(d->matval[d->matbeg[2] + 1], -5);
}

// A second build replaces the first; the bound synchronisation carries the
// QP's column bounds and the range of an 'R' row (its range column's bounds)
// into the KKT problem, and leaves the other slacks alone. (An edit through
// the interface drops the KKT problem altogether; the bounds are changed in
// place here to reach the synchronisation.)
TEST_F(KktProblem, RebuildReplacesAndBoundsFollow) {
  load({.obj = {1, 2}, .lb = {0, 0}, .ub = {5, 5}, .sense = "RL", .rhs = {1, 4}, .rng = {2, 0},
        .a = {{1, 1}, {1, -1}}, .q = {{1, 0}, {0, 1}}});
  ASSERT_EQ(qp_kkt_problem(env, lp, 0), 0);
  ASSERT_EQ(qp_kkt_problem(env, lp, 0), 0);
  ASSERT_NE(kkt(), nullptr);
  EXPECT_EQ(kkt()->data->ncols, 2 * 2 + 3 * 2);
  LpData *q = lp->data;
  ASSERT_EQ(q->ncols_total, 3);  // one range column
  EXPECT_EQ(kkt()->data->ub[2], 2);
  // A bound change through the exported interface keeps the KKT problem
  // and marks its bounds stale.
  int col = 1;
  char kind = 'U';
  double bound = 3;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &col, &kind, &bound), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_NE(kkt(), nullptr);
  EXPECT_EQ(qp_kkt_layout(kkt())->bounds_synced, 0);
  q = lp->data;
  q->lb[0] = -1;
  q->ub[2] = 6;
  qp_kkt_sync_bounds(env, lp);
  const LpData *d = kkt()->data;
  EXPECT_EQ(d->ub[1], 3);
  EXPECT_EQ(d->lb[0], -1);
  EXPECT_EQ(d->lb[2], 0);  // the ranged row's slack
  EXPECT_EQ(d->ub[2], 6);
  EXPECT_EQ(d->lb[3], 0);  // the 'L' row's slack keeps its bounds
  EXPECT_EQ(d->ub[3], kInf);
  EXPECT_EQ(d->lb[4], -kInf);  // the duals stay free
  EXPECT_EQ(qp_kkt_layout(kkt())->bounds_synced, 1);
}

TEST_F(KktProblem, BadCallsAnswerWithAStatus) {
  EXPECT_EQ(qp_kkt_problem(env, lp, 0), ZRVERR_NO_PROBLEM);  // no Q
  EXPECT_EQ(qp_kkt_problem(env, nullptr, 0), ZRVERR_NO_PROBLEM);
  load({.obj = {1}, .lb = {0}, .ub = {1}, .sense = "L", .rhs = {1}, .a = {{1}}, .q = {{1}}});
  EXPECT_EQ(qp_kkt_problem(env, lp, 1), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(kkt(), nullptr);
  qp_kkt_sync_bounds(env, lp);  // nothing to carry the bounds into
}

// A QP whose KKT problem would pass the size limits is refused (1001 for the
// quadratic simplex's form, the size-limit status for the signed form), and
// the KKT problem of an earlier build goes with the refusal: it described a
// smaller model. The counts are raised in place; the build refuses before
// it reads any array.
TEST_F(KktProblem, SizesBeyondTheLimitsReleaseTheKktProblem) {
  load({.obj = {1}, .lb = {0}, .ub = {1}, .sense = "L", .rhs = {1}, .a = {{1}}, .q = {{1}}});
  const struct {
    int32_t cols, rows;
  } sizes[] = {{kKktMaxCols, 1}, {1, kKktMaxRows + 1}, {kKktMaxCols / 2 + 2, kKktMaxRows / 2 + 1}};
  for (const auto &s : sizes) {
    for (const KktDualBounds duals : {KKT_DUALS_FREE, KKT_DUALS_SIGNED}) {
      SCOPED_TRACE(std::to_string(s.cols) + " x " + std::to_string(s.rows) + " duals " + std::to_string(duals));
      ASSERT_EQ(qp_kkt_problem(env, lp, 0), 0);
      ASSERT_NE(kkt(), nullptr);
      LpData *d = lp->data;
      const int32_t cols = d->ncols, rows = d->nrows;
      d->ncols = s.cols;
      d->nrows = s.rows;
      const KktOptions opt{.name = "qpkkt", .dual_bounds = duals};
      const int st = qp_kkt_build(env, lp, &opt);
      d->ncols = cols;
      d->nrows = rows;
      EXPECT_EQ(st, duals == KKT_DUALS_FREE ? ZRVERR_NO_MEMORY : ZRVERR_SIZE_LIMITS);
      EXPECT_EQ(kkt(), nullptr);
    }
  }
  EXPECT_EQ(qp_kkt_problem(env, lp, 0), 0);
  EXPECT_NE(kkt(), nullptr);
}

}  // namespace

// Every allocation of the build may fail: the answer is 1001 and the QP
// holds no KKT problem, never a half-built one; the next build succeeds.
TEST_F(KktProblem, AllocationFailureLeavesNoKktProblem) {
  load({.obj = {1, 2}, .lb = {0, 0}, .ub = {5, 5}, .sense = "GE", .rhs = {1, 4}, .a = {{1, 1}, {1, -1}},
        .q = {{2, 1}, {1, 2}}});
  const int64_t n = allocations_made([&] { ASSERT_EQ(qp_kkt_problem(env, lp, 0), 0); });
  ASSERT_GT(n, 0);
  for (int64_t k = 1; k <= n; ++k) {
    SCOPED_TRACE(k);
    int st;
    {
      FailAllocation f(k);
      st = qp_kkt_problem(env, lp, 0);
      if (!f.fired()) continue;
    }
    // An allocation the callee retries may succeed the second time.
    if (st == 0) {
      EXPECT_NE(qp_kkt_layout(kkt()), nullptr);
      continue;
    }
    EXPECT_EQ(st, ZRVERR_NO_MEMORY);
    EXPECT_EQ(kkt(), nullptr);
  }
  EXPECT_EQ(qp_kkt_problem(env, lp, 0), 0);
  EXPECT_NE(qp_kkt_layout(kkt()), nullptr);
}

// The work record: sized by the KKT problem, reset but not reallocated by a
// second pass, and 1001 with nothing left when an allocation fails.
TEST_F(KktProblem, WorkRecordIsMadeOnceAndReset) {
  load({.obj = {1, 2}, .lb = {0, 0}, .ub = {5, 5}, .sense = "LG", .rhs = {1, 4}, .a = {{1, 1}, {1, -1}},
        .q = {{2, 1}, {1, 2}}});
  ASSERT_EQ(qp_kkt_problem(env, lp, 0), 0);
  Problem *k = kkt();
  EXPECT_EQ(qp_simplex_work_init(env, lp, kQpMethodPrimal), ZRVERR_NO_PROBLEM);  // the QP itself
  {
    // A failing allocation leaves no record behind.
    const int64_t n = allocations_made([&] { ASSERT_EQ(qp_simplex_work_init(env, k, kQpMethodPrimal), 0); });
    QpSimplexWork **slot = qp_kkt_work_slot(k);
    qp_simplex_work_free(slot);
    for (int64_t a = 1; a <= n; ++a) {
      FailAllocation f(a);
      EXPECT_EQ(qp_simplex_work_init(env, k, kQpMethodPrimal), ZRVERR_NO_MEMORY) << a;
      EXPECT_EQ(qp_simplex_work(k), nullptr) << a;
    }
  }
  ASSERT_EQ(qp_simplex_work_init(env, k, kQpMethodPrimal), 0);
  QpSimplexWork *w = qp_simplex_work(k);
  ASSERT_NE(w, nullptr);
  // 10 columns, 6 rows: c^(2/3) = 4.64.
  EXPECT_EQ(w->checkpoint_interval, 4 + 10);
  EXPECT_EQ(w->cand_cap, 5);
  EXPECT_EQ(w->stall.stall_limit, 400);
  EXPECT_EQ(w->stall.check_interval, 501);
  EXPECT_EQ(w->force_pair, -1);
  EXPECT_EQ(w->entering_pos, -1);
  EXPECT_EQ(w->ratio_work->pivot_tol, 1e-8);
  EXPECT_EQ(w->ratio_work->col_nnz, k->data->matcnt);
  w->phase = 2;
  w->force_pair = 3;
  w->perturb.restore_correction = 7.5;
  const double *lb = w->lb;
  const RatioWork *rw = w->ratio_work;
  const int64_t made = allocations_made([&] { ASSERT_EQ(qp_simplex_work_init(env, k, kQpMethodDual), 0); });
  EXPECT_EQ(made, 0);
  EXPECT_EQ(qp_simplex_work(k), w);
  EXPECT_EQ(w->lb, lb);
  EXPECT_EQ(w->ratio_work, rw);
  EXPECT_EQ(w->phase, 0);
  EXPECT_EQ(w->force_pair, -1);
  EXPECT_EQ(w->perturb.restore_correction, 0.0);
  EXPECT_EQ(w->stall.stall_limit, 50);  // the dual method's default on a small problem
}

// The size-dependent settings at their steps.
TEST(QpSimplexSettings, StepsBySize) {
  struct Case {
    int32_t rows, cols;
    int32_t cands, primal_stall, dual_stall;
    int64_t check;
  };
  const Case cases[] = {
      {99, 999, 5, 400, 50, 501},         {100, 1000, 10, 400, 100, 501},
      {999, 10, 15, 400, 50, 501},        {1000, 10, 20, 500, 50, 501},
      {5000, 10, 25, 600, 50, 1000},      {9999, 10, 25, 700, 50, 1000},
      {10000, 10, 30, 900, 50, 2000},     {29999, 10, 30, 1600, 50, 2000},
      {40000, 10, 30, 2600, 50, 2000},    {99999, 10, 30, 2600, 50, 10000},
      {100000, 10, 35, 2600, 50, 20000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rows);
    EXPECT_EQ(qp_candidate_count(c.rows), c.cands);
    EXPECT_EQ(qp_default_stall_limit(kQpMethodPrimal, c.rows, c.cols), c.primal_stall);
    EXPECT_EQ(qp_default_stall_limit(kQpMethodDual, c.rows, c.cols), c.dual_stall);
    EXPECT_EQ(qp_stall_check_interval(c.rows), c.check);
  }
}

// The objective of a basic solution by the KKT identity, on hand-solved QPs
// with the KKT problem built from them: the basis and values are the QP's
// optimum, the answer its published-by-hand optimal objective.
TEST_F(KktProblem, ObjectiveByTheKktIdentityMatchesHandSolvedOptima) {
  struct Basic {
    int32_t col;
    double value;
  };
  struct Case {
    const char *name;
    QpSpec qp;
    std::vector<Basic> basis;            // KKT column and value at each position
    std::vector<std::pair<int, int>> nb;  // nonbasic columns with their status
    double optimum;
  };
  const std::vector<Case> cases = {
      // min x^2 - 4x on [0, 10]: x = 2, objective -4; its reduced cost free at 0.
      {"interior", {.obj = {-4}, .lb = {0}, .ub = {10}, .sense = "", .a = {}, .q = {{2}}}, {{0, 2}}, {{1, 3}}, -4},
      // min x^2 - 40x on [0, 10]: x = 10 at its upper bound, reduced cost -20; objective -300.
      {"at upper", {.obj = {-40}, .lb = {0}, .ub = {10}, .sense = "", .a = {}, .q = {{2}}}, {{1, -20}}, {{0, 2}},
       -300},
      // max -(x0^2 + x1^2)/2 s.t. x0 + x1 >= 2: x = (1, 1), y = 1, the slack's reduced cost 1;
      // objective -1.
      {"maximised with a row",
       {.objsen = -1, .obj = {0, 0}, .lb = {0, 0}, .ub = {kInf, kInf}, .sense = "G", .rhs = {2}, .a = {{1, 1}},
        .q = {{-1, 0}, {0, -1}}},
       {{0, 1}, {1, 1}, {3, 1}, {6, 1}},
       {{2, 0}, {4, 3}, {5, 3}},
       -1},
      // min (x0^2 + x1^2)/2 s.t. x0 + x1 >= 2: x = (1, 1), y = 1, the slack's reduced cost 1; objective 1.
      {"with a row",
       {.obj = {0, 0}, .lb = {0, 0}, .ub = {kInf, kInf}, .sense = "G", .rhs = {2}, .a = {{1, 1}},
        .q = {{1, 0}, {0, 1}}},
       {{0, 1}, {1, 1}, {3, 1}, {6, 1}},
       {{2, 0}, {4, 3}, {5, 3}},
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    load(c.qp);
    ASSERT_EQ(qp_kkt_problem(env, lp, 0), 0);
    Problem *k = kkt();
    const LpData *d = k->data;
    const KktLayout *l = qp_kkt_layout(k);
    const int rows = d->nrows, cols = d->ncols;
    ASSERT_EQ(static_cast<int>(c.basis.size()), rows);
    std::vector<double> x, lower(rows, -kInf), upper(rows, kInf);
    std::vector<int32_t> head, basis_pos(cols, -1), status(cols, 1);
    for (const Basic &b : c.basis) basis_pos[b.col] = static_cast<int32_t>(head.size()), head.push_back(b.col),
                                   x.push_back(b.value);
    for (auto [col, s] : c.nb) status[col] = s;
    std::vector<double> lb(d->lb, d->lb + cols), ub(d->ub, d->ub + cols), rhs(d->rhs, d->rhs + rows);
    double constant = 0;
    PerturbationRecord perturb{};
    QpTableau t{.x = x.data(), .lower = lower.data(), .upper = upper.data(), .head = head.data(),
                .basis_pos = basis_pos.data(), .status = status.data(), .col_class = nullptr, .lb = lb.data(),
                .ub = ub.data(), .by_row = rhs.data(), .kkt_lb = d->lb, .kkt_ub = d->ub, .kkt_rhs = d->rhs,
                .obj_constant = &constant, .rows = rows, .orig_rows = l->orig_rows, .pair_count = l->pair_count,
                .dual_offset = l->dual_offset, .primal_type = 1, .phase = 2, .from_pending = 0, .force_pair = -1,
                .entering_pos = -1, .lu_updates = 0, .feas_tol = 1e-6, .tol_c = 1e-6, .eprhs = 1e-6,
                .scale_a = l->scale_a, .perturb = &perturb, .env = nullptr};
    EXPECT_DOUBLE_EQ(qp_objective_value(nullptr, &t, d->objsense, tick_default_counter()), c.optimum);
  }
}
