// The GCS separator: the size estimate, the auxiliary MIP it builds (bounds,
// selectors, links, the moved right-hand sides), its gates, and its cuts at
// the root LPs of small models and of MIPLIB 3 models, each checked at an
// optimal point found by enumeration or by a solve at the published
// optimum. After every call the caller's parameters read back unchanged
// and no child environment is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hand_kernel.h"
#include "kernel_fixture.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/sep_gcs.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "hand_mip.h"
#include "model/problem.h"
#include "param_bytes.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/params.h"

namespace {

// ---- the estimate ----

// Rows over binaries 0..2 and a continuous column 3 in [0, 4].
// x = (0.5, 0.000001, 0.999995, 1.0): column 1 is held at 0, 2 at 1.
std::vector<HandColumn> estimate_columns() {
  return {{0, 1, 'B', -1, 0.5}, {0, 1, 'B', -1, 0.000001}, {0, 1, 'B', -1, 0.999995}, {0, 4, 'C', -1, 1.0}};
}

TEST(GcsEstimate, CountsRowsBySlackAndSkipsForcingRows) {
  struct Case {
    const char *what;
    std::vector<HandRow> rows;
    double threshold;
    int32_t rows_counted, cols_counted;
  } cases[] = {
      {"held binaries are not counted", {{{0, 1, 2}, {1, 1, 1}, 'L', 2}}, kGcsWholeSlack, 1, 1},
      {"a continuous column counts", {{{0, 3}, {1, 1}, 'L', 3}}, kGcsWholeSlack, 1, 2},
      {"a row above the slack threshold is left out", {{{0, 3}, {1, 1}, 'L', 3}}, kGcsTightSlack, 0, 0},
      {"a tight row stays at the tight threshold", {{{0, 3}, {1, 1}, 'L', 1.5}}, kGcsTightSlack, 1, 2},
      // 2 x1 + x2 >= 1 at the held bounds x1 = 0, x2 = 1: its least
      // activity -1 - 0 meets -1, the row forces its columns.
      {"a forcing row excludes its columns", {{{0, 3}, {1, 1}, 'L', 3}, {{1, 2, 0}, {-2, -1, 0}, 'L', -1}},
       kGcsWholeSlack, 1, 1},
      {"an equation forced from below", {{{0, 3}, {1, 1}, 'E', 1.5}, {{3}, {1}, 'E', 0}}, kGcsWholeSlack, 1, 1},
      {"no rows", {}, kGcsWholeSlack, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HandKernel hand(estimate_columns(), c.rows);
    int32_t rows = -1, cols = -1;
    ASSERT_EQ(gcs_estimate_size(nullptr, hand.get(), hand.get()->x, c.threshold, &rows, &cols), 0);
    EXPECT_EQ(rows, c.rows_counted);
    EXPECT_EQ(cols, c.cols_counted);
  }
}

// ---- the auxiliary MIP ----

// The auxiliary problem of a hand kernel, read back through the interface.
class GcsAuxTest : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  Problem *aux = nullptr;
  int ncols = 0, nrows = 0;
  std::vector<double> lb, ub, obj;
  std::string ctype;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    if (aux) ZRVfreeprob(env, &aux);
    ZRVcloseZARNO(&env);
  }
  void build(HandKernel &hand, double threshold = kGcsWholeSlack) {
    ASSERT_EQ(gcs_build_aux_mip(env, env, hand.get(), &aux, hand.get()->x, threshold), 0);
    if (!aux) return;
    ncols = ZRVgetnumcols(env, aux);
    nrows = ZRVgetnumrows(env, aux);
    lb.assign(ncols, 0), ub.assign(ncols, 0), obj.assign(ncols, 0), ctype.assign(ncols, ' ');
    ASSERT_EQ(ZRVgetlb(env, aux, lb.data(), 0, ncols - 1), 0);
    ASSERT_EQ(ZRVgetub(env, aux, ub.data(), 0, ncols - 1), 0);
    ASSERT_EQ(ZRVgetobj(env, aux, obj.data(), 0, ncols - 1), 0);
    ASSERT_EQ(ZRVgetctype(env, aux, ctype.data(), 0, ncols - 1), 0);
  }
  // Row i as (column, value) pairs with its sense and right-hand side.
  struct Row {
    std::vector<std::pair<int, double>> terms;
    char sense;
    double rhs;
  };
  Row row(int i) {
    Row r;
    int nnz = 0, beg = 0, surplus = 0;
    ZRVgetrows(env, aux, &nnz, &beg, nullptr, nullptr, 0, &surplus, i, i);
    std::vector<int> ind(-surplus + 1);
    std::vector<double> val(-surplus + 1);
    EXPECT_EQ(ZRVgetrows(env, aux, &nnz, &beg, ind.data(), val.data(), -surplus, &surplus, i, i), 0);
    for (int e = 0; e < nnz; ++e) r.terms.emplace_back(ind[e], val[e]);
    EXPECT_EQ(ZRVgetsense(env, aux, &r.sense, i, i), 0);
    EXPECT_EQ(ZRVgetrhs(env, aux, &r.rhs, i, i), 0);
    return r;
  }
  // The rows holding exactly the given columns.
  int rows_over(std::vector<int> columns) {
    std::sort(columns.begin(), columns.end());
    int found = 0;
    for (int i = 0; i < nrows; ++i) {
      std::vector<int> have;
      for (auto [c, v] : row(i).terms) have.push_back(c);
      std::sort(have.begin(), have.end());
      found += have == columns;
    }
    return found;
  }
};

// Binaries x0 = 0.5, x1 = 0.999995, x2 = 0.25, x3 = 0 (held) and rows
//   0: x0 + x1 + x2 <= 2      (slack 0.25)
//   1: 3 x0 + 2 x1 + x3 >= 3.5
//   2: x1 + x3 <= 1          (no free column: left out)
TEST_F(GcsAuxTest, BlocksBoundsAndRowsAtTheNodePoint) {
  HandKernel hand({{0, 1, 'B', -1, 0.5}, {0, 1, 'B', -1, 0.999995}, {0, 1, 'B', -1, 0.25}, {0, 1, 'B', -1, 0}},
                  {{{0, 1, 2}, {1, 1, 1}, 'L', 2}, {{0, 1, 3}, {3, 2, 1}, 'G', 3.5}, {{1, 3}, {1, 1}, 'L', 1}});
  build(hand);
  ASSERT_NE(aux, nullptr);
  const GcsLayout L{4, 3};
  ASSERT_EQ(ncols, L.columns());
  // Multipliers: rows 0 and 1 in [0, inf), row 2 left out, the objective
  // row's fixed.
  EXPECT_EQ(ub[L.u(0)], 1e20);
  EXPECT_EQ(ub[L.u(1)], 1e20);
  EXPECT_EQ(ub[L.u(2)], 0);
  EXPECT_EQ(ub[L.objective_row()], 0);
  // x0 = 0.5 has both literals, linked; x2 = 0.25 the positive one only.
  EXPECT_EQ(ub[L.c(0)], 1e20);
  EXPECT_EQ(ub[L.d(0)], 1e20);
  EXPECT_EQ(ub[L.e(0)], 1);
  EXPECT_EQ(ub[L.f(0)], 1);
  EXPECT_DOUBLE_EQ(obj[L.e(0)], 0.5);
  EXPECT_DOUBLE_EQ(obj[L.f(0)], 0.5);
  EXPECT_EQ(rows_over({L.e(0), L.f(0)}), 1);
  EXPECT_EQ(rows_over({L.c(0), L.e(0)}), 1);
  EXPECT_EQ(rows_over({L.d(0), L.f(0)}), 1);
  EXPECT_EQ(ub[L.c(2)], 1e20);
  EXPECT_EQ(ub[L.d(2)], 0);
  EXPECT_DOUBLE_EQ(obj[L.e(2)], 0.25);
  EXPECT_EQ(ub[L.f(2)], 0);
  EXPECT_EQ(rows_over({L.e(2), L.f(2)}), 0);
  // The held binaries have no literal and no bound multiplier in use.
  for (int j : {1, 3}) {
    SCOPED_TRACE(j);
    for (int c : {L.a(j), L.b(j), L.c(j), L.d(j), L.e(j), L.f(j)}) EXPECT_EQ(ub[c], 0) << c;
  }
  EXPECT_EQ(ctype[L.e(0)], 'B');
  EXPECT_EQ(ctype[L.u(0)], 'C');
  // Balance of x0: -u0 + 3 u1 + A0 - B0 - C0 + D0 = 0; the normalisation
  // takes the right-hand sides with x1 at 1 moved over: -(2 - 1) u0 +
  // (3.5 - 2) u1 - B0 - B2 + D0 + D2 = 1.
  bool balance = false, normalisation = false;
  for (int i = 0; i < nrows; ++i) {
    const Row r = row(i);
    auto coef = [&](int c) {
      for (auto [k, v] : r.terms)
        if (k == c) return v;
      return 0.0;
    };
    if (r.sense == 'E' && r.rhs == 0 && coef(L.c(0)) != 0) {
      balance = true;
      EXPECT_EQ(coef(L.u(0)), -1);
      EXPECT_EQ(coef(L.u(1)), 3);
      EXPECT_EQ(coef(L.a(0)), 1);
      EXPECT_EQ(coef(L.b(0)), -1);
      EXPECT_EQ(coef(L.c(0)), -1);
      EXPECT_EQ(coef(L.d(0)), 1);
    }
    if (r.sense == 'E' && r.rhs == 1) {
      normalisation = true;
      EXPECT_DOUBLE_EQ(coef(L.u(0)), -1);
      EXPECT_DOUBLE_EQ(coef(L.u(1)), 1.5);
      EXPECT_EQ(coef(L.u(2)), 0);
      EXPECT_EQ(coef(L.b(0)), -1);
      EXPECT_EQ(coef(L.d(0)), 1);
      EXPECT_EQ(coef(L.d(2)), 1);
      EXPECT_EQ(coef(L.b(1)), 0);
    }
  }
  EXPECT_TRUE(balance);
  EXPECT_TRUE(normalisation);
}

// Rows of a single free column: one that cannot bind it needs no multiplier,
// one that bounds it replaces its bound multiplier.
TEST_F(GcsAuxTest, SingleColumnRowsFixMultipliers) {
  // x0 binary 0.5, y continuous in [0, 10] at 2.
  HandKernel hand({{0, 1, 'B', -1, 0.5}, {0, 10, 'C', -1, 2}},
                  {{{0, 1}, {1, 1}, 'L', 5},  // two free columns: untouched
                   {{1}, {1}, 'L', 20},       // y <= 20 cannot bind
                   {{1}, {1}, 'L', 4},        // y <= 4 bounds y from above
                   {{1}, {1}, 'G', 1}});      // y >= 1 from below
  build(hand);
  ASSERT_NE(aux, nullptr);
  const GcsLayout L{2, 4};
  EXPECT_EQ(ub[L.u(0)], 1e20);
  EXPECT_EQ(ub[L.u(1)], 0);
  EXPECT_EQ(ub[L.u(2)], 1e20);
  EXPECT_EQ(ub[L.u(3)], 1e20);
  EXPECT_EQ(ub[L.a(1)], 0);
  EXPECT_EQ(ub[L.b(1)], 0);
  EXPECT_EQ(ub[L.a(0)], 1e20);
  EXPECT_EQ(ub[L.b(0)], 1e20);
}

TEST_F(GcsAuxTest, NoFractionalBinaryGivesNoProblem) {
  HandKernel hand({{0, 1, 'B', -1, 1.0}, {0, 10, 'C', -1, 2.5}}, {{{0, 1}, {1, 1}, 'L', 5}});
  build(hand);
  EXPECT_EQ(aux, nullptr);
}

// ---- the separator ----

// Sum of the cut's entries at x (columns, then the kernel's row slacks).
double cut_activity(const Cut *cut, const std::vector<double> &x) {
  double a = 0;
  for (int32_t e = 0; e < cut->nnz; ++e) a += cut->values[e] * x[cut->indices[e]];
  return a;
}

class GcsSeparatorTest : public KernelFixture {
 protected:
  CutKernelWork *kernel = nullptr;
  GcsSettings settings{};
  void prepare(const std::vector<double> &x) {
    point = x;
    setup();
    if (!rec->cut_pools) ASSERT_EQ(cutpool_set_create(env, ZRVgetnumrows(env, lp), CUTPOOL_EXACT, &rec->cut_pools), 0);
    kernel = load(1);
    ASSERT_NE(kernel, nullptr);
    gcs_settings_read(env, &settings);
  }
  // One call; the parameters and the children checked around it.
  int32_t separate(int32_t covers, int32_t infeasibilities = 0, int64_t cut_budget = 100) {
    const std::vector<unsigned char> before = parameter_bytes(env);
    GcsCall call{};
    call.env = env;
    call.mip_problem = lp;
    call.lp = lp;
    call.solve = rec;
    call.kernel = kernel;
    call.infeasibilities = infeasibilities;
    call.cut_budget = cut_budget;
    call.nonzero_budget = 100000;
    call.covers_level = covers;
    call.settings = &settings;
    int32_t cuts = -1;
    int64_t nonzeros = -1;
    EXPECT_EQ(gcs_separate(&call, &cuts, &nonzeros), 0);
    EXPECT_EQ(parameter_bytes(env), before) << "the caller's parameters changed";
    EXPECT_EQ(env->child_count, 0) << "a child environment is left";
    EXPECT_EQ(cuts > 0, nonzeros > 0);
    return cuts;
  }
  CutPool *pool() const { return cutpool_set_get_pool(rec->cut_pools, 0); }
  // Every cut of the pool holds at x (extended by the kernel's slacks);
  // returns the number of cuts.
  int check_cuts(const std::vector<double> &x_opt) {
    const int32_t n = kernel->ncols, m = kernel->nrows;
    std::vector<double> x(x_opt);
    x.resize(n + m);
    for (int32_t i = 0; i < m; ++i) {
      double a = 0, s = 0;
      for (int64_t p = kernel->row_begin[i]; p < kernel->row_end[i]; ++p)
        if (kernel->col_index[p] < n) a += kernel->value[p] * x[kernel->col_index[p]];
        else s = kernel->value[p];
      x[n + i] = s == 0 ? 0 : (kernel->rhs[i] - a) / s;
    }
    int count = 0;
    for (int32_t slot = 0; slot < pool()->count; ++slot) {
      Cut *cut = nullptr;
      if (cutpool_get_cut(pool(), slot, &cut) || !cut || cut->tag < 0) continue;
      ++count;
      EXPECT_EQ(cut->type, cut_type_code(CutType::Covers));
      EXPECT_EQ(cut->sense, 'L');
      EXPECT_LE(cut_activity(cut, x), cut->rhs + 1e-6) << "slot " << slot << " cuts off the optimum";
      EXPECT_GT(cut_activity(cut, point.size() >= size_t(n) ? kernel_point() : x), cut->rhs)
          << "slot " << slot << " does not cut off the node point";
    }
    return count;
  }
  std::vector<double> kernel_point() const {
    return std::vector<double>(kernel->x, kernel->x + kernel->ncols_total);
  }
};

// Binaries x0, x1, x2 and y continuous in [0, 2], maximising 3 x0 + 2 x1 + x2:
//   r0: x0 + x1 - y <= 0.5
//   r1: y + x2 <= 1
// No row alone has a cover (y's bound relaxes r0 to x0 + x1 <= 2.5), their
// sum x0 + x1 + x2 <= 1.5 has one. The LP point is x = (1, 0.5, 0), y = 1:
// x0 is held at 1, x2 at 0, and the literal 1 - x1 follows from both rows.
// Extra rows pad the model: slack rows (x0 + x1 + x2 + y <= 10, left out
// by the tight threshold) or forcing rows (x0 >= 1, counted by nobody).
class GcsHandModel : public GcsSeparatorTest {
 protected:
  HandMip model;
  void SetUp() override {
    GcsSeparatorTest::SetUp();
    model.name = "gcs";
    model.objsense = -1;
    model.obj = {3, 2, 1, 0};
    model.lb = {0, 0, 0, 0};
    model.ub = {1, 1, 1, 2};
    model.ctype = "BBBC";
    model.rows = {{{{0, 1}, {1, 1}, {3, -1}}, 'L', 0.5}, {{{3, 1}, {2, 1}}, 'L', 1}};
  }
  void pad(int slack_rows, int forcing_rows) {
    for (int k = 0; k < slack_rows; ++k) model.rows.push_back({{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 'L', 10});
    for (int k = 0; k < forcing_rows; ++k) model.rows.push_back({{{0, 1}}, 'G', 1});
  }
  void build() {
    const int n = int(model.obj.size());
    ASSERT_EQ(ZRVnewcols(env, lp, n, model.obj.data(), model.lb.data(), model.ub.data(), model.ctype.data(), nullptr),
              0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, model.objsense), 0);
    for (const HandMipRow &r : model.rows) add_row(r.terms, r.sense, r.rhs);
    prepare(relaxation_point());
  }
  // Every cut holds at every integer point of the model (y over 0, 1, 2).
  int check_all_points() {
    int cuts = 0;
    for (const std::vector<double> &x : model.points()) cuts = check_cuts(x);
    return cuts;
  }
};

TEST_F(GcsHandModel, GatesOfACall) {
  struct Case {
    const char *what;
    int32_t covers, landp_auto, infeasibilities, slack_rows, forcing_rows;
    int64_t cut_budget;
    bool cuts;
  } cases[] = {
      {"aggressive: the tight rows pass on retry", 2, 0, 0, 4, 0, 100, true},
      {"not aggressive: no retry", 0, 0, 0, 4, 0, 100, false},
      {"forcing rows are not counted", 0, 0, 0, 0, 4, 100, true},
      {"the hidden automatic level 2 is aggressive", 0, 2, 0, 4, 0, 100, true},
      {"100 infeasibilities", 2, 0, 100, 4, 0, 100, true},
      {"101 infeasibilities: no auxiliary MIP", 2, 0, 101, 4, 0, 100, false},
      {"no cut budget", 2, 0, 0, 4, 0, 0, false},
      {"two rows alone exceed half the rows", 2, 0, 0, 0, 0, 100, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    pad(c.slack_rows, c.forcing_rows);
    build();
    ASSERT_NEAR(point[1], 0.5, 1e-9);
    settings.landp_auto = c.landp_auto;
    const int32_t cuts = separate(c.covers, c.infeasibilities, c.cut_budget);
    EXPECT_EQ(cuts > 0, c.cuts) << cuts;
    EXPECT_EQ(check_all_points(), cuts);
  }
}

// One knapsack row: the literal set exists, but its aggregation has a
// single multiplier and gives no cut (the row itself is the covers'
// separator's).
TEST_F(GcsHandModel, SingleRowAggregationGivesNoCut) {
  model.rows = {{{{0, 2}, {1, 2}, {2, 2}}, 'L', 3}};
  pad(0, 2);
  build();
  ASSERT_NEAR(point[1], 0.5, 1e-9);
  Problem *aux = nullptr;
  ASSERT_EQ(gcs_build_aux_mip(env, env, kernel, &aux, kernel->x, kGcsWholeSlack), 0);
  ASSERT_NE(aux, nullptr);
  ASSERT_EQ(ZRVmipopt(env, aux), 0);
  double v = 1e75;
  EXPECT_EQ(ZRVgetobjval(env, aux, &v), 0);
  EXPECT_LT(v, 0.9) << "the auxiliary MIP finds the literal 1 - x1";
  ZRVfreeprob(env, &aux);
  EXPECT_EQ(separate(2), 0);
}

// The round's entry: its cuts are of the covers' type, so a second round
// on the same thread, which has counted cover cuts now, runs no auxiliary
// MIP.
TEST_F(GcsHandModel, EntryWaitsForNoCoverCut) {
  pad(0, 4);
  build();
  const SeparatorEntry *entry = nullptr;
  for (int32_t k = 0; k < mip_separator_count(); ++k)
    if (mip_separator_at(k)->type == CutType::Gcs) entry = mip_separator_at(k);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->priority, kSeparatorPriorityGcs);
  rec->cut.covers = 0;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    MipSepRound round{};
    round.env = env;
    round.mip_problem = lp;
    round.solve = rec;
    round.lp = lp;
    round.kernel = kernel;
    round.mask = cut_family_bit(CutType::Gcs);
    round.cut_budget = 100;
    round.nonzero_budget = 100000;
    round.per_call_limit = 100;
    const int32_t covers_before = cutpool_set_thread_type_count(rec->cut_pools, 0, cut_type_code(CutType::Covers));
    ASSERT_EQ(mip_separation_round(&round), 0);
    if (pass == 0) {
      EXPECT_EQ(covers_before, 0);
      EXPECT_LT(round.cut_budget, 100) << "the first round finds the cut";
    } else {
      EXPECT_GT(covers_before, 0);
      EXPECT_EQ(round.cut_budget, 100) << "no auxiliary MIP after a cover cut";
    }
  }
}

// Allocation failures anywhere in a call, in the separator's own arrays or
// in the child's work: the call answers 0 or ZRVERR_NO_MEMORY, leaves no
// child and no changed parameter, and what it kept is valid.
TEST_F(GcsHandModel, AllocationFailuresEndCleanly) {
  pad(4, 0);
  build();
  const std::vector<unsigned char> before = parameter_bytes(env);
  int failures = 0;
  for (int64_t n = 1; n <= 2000; ++n) {
    SCOPED_TRACE(n);
    cutpool_set_clear_thread(env, rec->cut_pools, 0);
    GcsCall call{env, lp, lp, nullptr, rec, kernel, 0, 0, 100, 100000, 2, &settings};
    int32_t cuts = -1;
    int64_t nonzeros = -1;
    mem_fail_after(n);
    const int st = gcs_separate(&call, &cuts, &nonzeros);
    const bool fired = mem_fail_after(0) == 0;
    EXPECT_TRUE(st == 0 || st == ZRVERR_NO_MEMORY) << st;
    EXPECT_EQ(env->child_count, 0);
    EXPECT_EQ(parameter_bytes(env), before);
    EXPECT_EQ(check_all_points(), cuts);
    if (!fired) break;
    ++failures;
  }
  EXPECT_GT(failures, 10) << "the call allocates";
}

// MIPLIB 3 models at their root LP (no presolve): every cut of a call, in
// either mode, holds at an optimal point found by a solve at the published
// optimum and cuts off the LP point.
class GcsMiplib : public GcsHandModel {};

TEST_F(GcsMiplib, CutsHoldAtTheOptimum) {
  int models = 0, total = 0;
  for (const std::string name : {"p0033", "lseu", "mod008"}) {
    SCOPED_TRACE(name);
    if (!MipTest::load(name)) continue;
    ++models;
    const std::vector<double> best = optimum(name);
    for (int32_t covers : {0, 2}) {
      SCOPED_TRACE(covers);
      prepare(relaxation_point());
      const int32_t cuts = separate(covers);
      EXPECT_EQ(check_cuts(best), cuts);
      total += cuts;
      for (CutKernelWork *&k : kernels) cut_kernel_free(&k);
      kernels.clear();
      mipdata_solve_record_free(env, &rec);
    }
  }
  if (models == 0) GTEST_SKIP() << "missing " << miplib3_file("p0033") << " (set ZARNO_TEST_DATA)";
  EXPECT_GT(total, 0);
}

}  // namespace
