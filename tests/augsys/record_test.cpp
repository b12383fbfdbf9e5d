// The augmented-system factor record: the staged ordering (columns before
// rows, dense columns with the rows), the quadratic-column mask, the
// invariants of the symbolic analysis on Netlib models, the statistics report,
// and creation and release after failures.
#include <gtest/gtest.h>

#include <random>

#include "alloc_failure.h"
#include "aug_fixture.h"
#include "model/glue.h"
#include "netlib_check.h"
#include "runtime/channel.h"

namespace {

using AugRecord = AugEnvTest;

std::vector<int32_t> positions(const AugSystemFactor *f) {
  std::vector<int32_t> pos(static_cast<size_t>(f->dim));
  for (int32_t j = 0; j < f->dim; ++j) pos[static_cast<size_t>(f->perm[j])] = j;
  return pos;
}

TEST_F(AugRecord, OrderingPutsColumnsBeforeRowsAndDenseColumnsWithTheRows) {
  // 12 columns of one entry each and column 12 in every one of 12 rows: its
  // count 12 divided by 5 exceeds the average 24/13 = 1, so it goes with the
  // rows; every other column comes before every row.
  const int n = 13, m = 12;
  std::vector<double> A(static_cast<size_t>(m) * n, 0.0);
  for (int r = 0; r < m; ++r) {
    A[static_cast<size_t>(r) * n + r] = 1.0;
    A[static_cast<size_t>(r) * n + 12] = 2.0;
  }
  std::vector<double> diag(n + m, -1.0);
  AugCase c(n, m, A, diag);
  OwnFactor of;
  own_factor(env, c, 0, &of);
  ASSERT_EQ(of.status, 0);
  const std::vector<int32_t> pos = positions(of.f);
  int32_t last_col = -1, first_row = n + m;
  for (int i = 0; i < 12; ++i) last_col = std::max(last_col, pos[static_cast<size_t>(i)]);
  for (int r = 0; r < m; ++r) first_row = std::min(first_row, pos[static_cast<size_t>(n + r)]);
  EXPECT_LT(last_col, first_row);
  EXPECT_GT(pos[12], last_col);  // the dense column is not among the columns' stage
  for (int i = 0; i < n; ++i) EXPECT_EQ(c.quad_mask[static_cast<size_t>(i)], 0);
  EXPECT_EQ(c.quad_mask[static_cast<size_t>(n)], 7);  // entries past the columns untouched

  // Columns all alike: every column before every row.
  AugCase even(3, 2, {1, 1, 0, 0, 1, 1}, {-1, -1, -1, 1, 1});
  OwnFactor ef;
  own_factor(env, even, 0, &ef);
  const std::vector<int32_t> ep = positions(ef.f);
  EXPECT_LT(std::max({ep[0], ep[1], ep[2]}), std::min(ep[3], ep[4]));
}

TEST_F(AugRecord, QuadraticMaskMarksTheColumnsWithQTerms) {
  const double nan = std::nan("");
  struct MaskCase {
    const char *name;
    std::vector<double> Q;  // 3 x 3
    bool separable;
    int with_q;
    std::vector<int32_t> want;
  } cases[] = {
      {"separable: non-zero and NaN diagonals", {2, 0, 0, 0, 0, 0, 0, 0, nan}, true, 1, {1, 0, 1}},
      {"general: row indices, diagonal included", {0, 1, 0, 1, 0, 0, 0, 0, 0}, false, 1, {1, 1, 0}},
      {"include-Q flag 0", {2, 1, 0, 1, 2, 0, 0, 0, 1}, false, 0, {0, 0, 0}},
  };
  for (const MaskCase &mc : cases) {
    SCOPED_TRACE(mc.name);
    AugCase c(3, 1, {1, 1, 1}, {-1, -1, -1, 1});
    c.set_q(mc.Q, mc.separable);
    AugSystemFactor *f = nullptr;
    ASSERT_EQ(augsys_factor_create(&f, 4, tick_default_counter()), 0);
    ASSERT_EQ(augsys_order(env, c.p, &c.work, f, mc.with_q), 0);
    EXPECT_EQ(std::vector<int32_t>(c.quad_mask.begin(), c.quad_mask.begin() + 3), mc.want);
    augsys_factor_free(&f, tick_default_counter());
  }
}

// Every index a pivot of exactly one supernode, parents numbered higher and
// holding the children's rows below their pivots, roots without siblings.
void expect_symbolic_invariants(const AugSystemFactor *f) {
  const int32_t S = f->supernode_count;
  std::vector<int> seen(static_cast<size_t>(f->dim), 0);
  for (int32_t s = 0; s < S; ++s) {
    EXPECT_LE(f->sn_cols[s], f->sn_rows[s]);
    for (int32_t c = 0; c < f->sn_cols[s]; ++c) {
      const int32_t v = f->sn_row_index[s][c];
      ++seen[static_cast<size_t>(v)];
      EXPECT_EQ(f->supernode_of[v], s);
    }
    const int32_t p = f->sn_parent[s];
    EXPECT_GT(p, s);
    if (p == S) {
      EXPECT_EQ(f->sn_rows[s], f->sn_cols[s]);
      EXPECT_EQ(f->sn_next_sibling[s], -1);
      continue;
    }
    for (int32_t e = f->sn_cols[s]; e < f->sn_rows[s]; ++e) {
      const int32_t v = f->sn_row_index[s][e];
      bool found = false;
      for (int32_t k = 0; k < f->sn_rows[p] && !found; ++k) found = f->sn_row_index[p][k] == v;
      EXPECT_TRUE(found) << "row " << v << " of supernode " << s << " missing in its parent";
    }
  }
  for (int v : seen) EXPECT_EQ(v, 1);
}

TEST_F(AugRecord, SymbolicInvariantsHoldOnNetlibAndAfterDelays) {
  const std::vector<NetlibModel> models = netlib_models_named({"afiro", "sc50a", "blend"});
  if (models.empty()) GTEST_SKIP() << "no Netlib models found (set ZARNO_TEST_DATA)";
  int models_with_delays = 0;
  for (const NetlibModel &model : models) {
    SCOPED_TRACE(model.name);
    int n = 0, m = 0;
    std::vector<double> A;
    ASSERT_TRUE(netlib_dense_a(env, model, &n, &m, &A));
    // Equality rows with a zero diagonal, tiny column diagonals: pivots get
    // delayed, and the structure must stay consistent.
    std::vector<double> diag(static_cast<size_t>(n + m), 0.0);
    for (int i = 0; i < n; ++i) diag[static_cast<size_t>(i)] = -1e-8;
    AugCase c(n, m, A, diag);
    AugSystemFactor *f = nullptr;
    ASSERT_EQ(augsys_factor_create(&f, n + m, tick_default_counter()), 0);
    ASSERT_EQ(augsys_order(env, c.p, &c.work, f, 0), 0);
    ASSERT_EQ(augsys_symbolic(env, c.p, &c.work, f, 0, 0, AUG_KIND_BARRIER), 0);
    expect_symbolic_invariants(f);
    const std::vector<int32_t> cols_before(f->sn_cols, f->sn_cols + f->supernode_count);
    ASSERT_EQ(augsys_factor_numeric(env, c.p, &c.work, f, 0, AUG_KIND_BARRIER), 0);
    expect_symbolic_invariants(f);
    if (std::vector<int32_t>(f->sn_cols, f->sn_cols + f->supernode_count) != cols_before) ++models_with_delays;
    Inertia in;
    augsys_factor_inertia(env, f, &in.pos, &in.neg, &in.zer);
    EXPECT_EQ(in.pos + in.neg + in.zer, n + m);
    // A second factorization starts from the structure the delays left.
    ASSERT_EQ(augsys_factor_numeric(env, c.p, &c.work, f, 0, AUG_KIND_BARRIER), 0);
    expect_symbolic_invariants(f);
    augsys_factor_free(&f, tick_default_counter());
  }
  EXPECT_GT(models_with_delays, 0);
}

TEST_F(AugRecord, ChainOfNestedColumnsIsOneSupernode) {
  // Two columns joined by Q and one row over both: after the first index
  // each structure equals the previous rows below the pivots.
  AugCase c(2, 1, {1, 1}, {-1, -2, 1});
  c.set_q({1, 0.5, 0.5, 1}, false);
  OwnFactor of;
  std::vector<int32_t> order = {0, 1, 2};
  own_factor(env, c, 1, &of, &order);
  ASSERT_EQ(of.f->supernode_count, 1);
  EXPECT_EQ(of.f->sn_cols[0], 3);
  EXPECT_EQ(of.f->sn_parent[0], 1);
  EXPECT_EQ(of.f->int_space, 0.0);
  EXPECT_EQ(of.f->factor_nonzeros, 6.0);
  EXPECT_EQ(of.f->factor_flops, 14.0);
  // Two columns whose structures differ start separate supernodes.
  AugCase split(2, 2, {1, 0, 0, 1}, {-1, -1, 1, 1});
  OwnFactor sf;
  own_factor(env, split, 0, &sf);
  EXPECT_GE(sf.f->supernode_count, 2);
  expect_symbolic_invariants(sf.f);
}

TEST_F(AugRecord, StatisticsPrintOnlyWithDisplay) {
  std::string results;
  msg_add_func_destination(env, env->chan_results, &results,
                           [](void *h, const char *t) { *static_cast<std::string *>(h) += t; });
  AugCase c(2, 1, {1, 1}, {-1, -2, 1});
  c.set_q({1, 0.5, 0.5, 1}, false);
  const std::vector<int32_t> order = {0, 1, 2};
  for (int display : {0, 1}) {
    SCOPED_TRACE(display);
    ASSERT_EQ(param_set_int(env, ZRV_PARAM_BARDISPLAY, display), 0);
    AugSystemFactor *f = nullptr;
    ASSERT_EQ(augsys_factor_create(&f, 3, tick_default_counter()), 0);
    for (int i = 0; i < 3; ++i) f->perm[i] = order[static_cast<size_t>(i)];
    results.clear();
    ASSERT_EQ(augsys_symbolic(env, c.p, &c.work, f, 1, 1, AUG_KIND_BARRIER), 0);
    if (display) {
      EXPECT_EQ(results,
                "Summary statistics for factor of Augmented system:\n"
                "  Rows in Factor            = 3\n"
                "  Integer space required    = 0\n"
                "  Total non-zeros in factor = 6\n"
                "  Total FP ops to factor    = 14\n");
    } else {
      EXPECT_EQ(results, "");
    }
    augsys_factor_free(&f, tick_default_counter());
  }
}

TEST_F(AugRecord, CreationFailuresLeaveARecordThatFreeReleases) {
  AugSystemFactor *f = nullptr;
  EXPECT_EQ(augsys_factor_create(&f, -1, tick_default_counter()), 1001);
  augsys_factor_free(&f, tick_default_counter());
  EXPECT_EQ(f, nullptr);
  for (int nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    int st = 0;
    {
      FailAllocation fail(nth);
      st = augsys_factor_create(&f, 10, tick_default_counter());
    }
    EXPECT_EQ(st, 1001);
    augsys_factor_free(&f, tick_default_counter());  // ASan reports a leak or a bad free
    EXPECT_EQ(f, nullptr);
  }
  augsys_factor_free(&f, tick_default_counter());  // null: nothing happens
}

TEST_F(AugRecord, FailedAllocationsInAnalysisAndFactorizationAreReported) {
  AugCase c(3, 2, {1, 2, 0, 0, 1, 3}, {-1, -0.5, -2, 0.25, 1e-3});
  for (int nth = 1; nth <= 40; ++nth) {
    SCOPED_TRACE(nth);
    AugSystemFactor *f = nullptr;
    ASSERT_EQ(augsys_factor_create(&f, 5, tick_default_counter()), 0);
    int st = 0;
    bool fired = false;
    {
      FailAllocation fail(nth);
      st = augsys_order(env, c.p, &c.work, f, 0);
      if (!st) st = augsys_symbolic(env, c.p, &c.work, f, 0, 0, AUG_KIND_BARRIER);
      if (!st) st = augsys_factor_numeric(env, c.p, &c.work, f, 0, AUG_KIND_BARRIER);
      fired = fail.fired();
    }
    if (fired) {
      EXPECT_EQ(st, 1001);
    } else {
      EXPECT_EQ(st, 0);
    }
    augsys_factor_free(&f, tick_default_counter());
    if (!fired) break;
  }
}

}  // namespace
