// Updates that run out of room: the row copy of U overflows (L moves out of
// its buffer, the buffer is laid out again) and the column file grows.
#include <gtest/gtest.h>

#include "tests/factor/lu_checks.h"

TEST(LuUpdateRoom, TightFilesGrowAndStayConsistent) {
  const int ext[] = {0, 1};
  for (int e : ext) {
    TestLp t;
    t.set(120, random_columns(120, 240, 3, 81));
    t.set_build(e, 1);
    t.lp.row_file_factor = 1.1;
    t.lp.col_file_factor = 1.1;
    ASSERT_EQ(factor(t), 0);
    std::mt19937 g(21);
    SolveBuffers sb(t.m);
    std::uniform_int_distribution<int> pick(0, t.n - 1);
    bool moved_out = false;
    int64_t col0 = with_build(t.f(), [](auto *f) { return (int64_t)f->colfile_len; });
    int64_t col1 = col0;
    for (int it = 0, done = 0; done < 150 && it < 2000; it++) {
      int st = exchange_largest(t, sb, pick(g), 0.05);
      if (st < 0) continue;
      ASSERT_EQ(st, 0);
      done++;
      with_build(t.f(), [&](auto *f) {
        moved_out |= f->l_own_row != nullptr;
        col1 = std::max<int64_t>(col1, f->colfile_len);
      });
      if (done % 15 == 0) {
        std::vector<double> x(t.m), b(t.m);
        for (int i = 0; i < t.m; i++) b[i] = std::cos(i + done);
        ftran_dense(t.f(), x.data(), b.data(), ticks());
        EXPECT_LT(residual(t, x, b, false), 1e-8);
        btran_dense(t.f(), x.data(), b.data(), ticks());
        EXPECT_LT(residual(t, x, b, true), 1e-8);
      }
    }
    EXPECT_TRUE(moved_out);
    EXPECT_GT(col1, col0);
    EXPECT_GT(t.lp.row_file_factor, 1.1);
    check_solves(t, nullptr, 3, 1e-8);
  }
}

TEST(LuUpdateRoom, FirstGrowthOfTheUpdateFile) {
  // An update file of two entries: the first update that needs more asks for
  // exactly need + n + 1 entries (n the leaving row's count).
  TestLp t;
  std::vector<std::vector<std::pair<int, double>>> cols = {{{0, 1.0}, {1, 1.0}, {2, 1.0}}, {{1, 2.0}}};
  t.set(3, cols);
  // Basis: column 0 and the slacks of rows 0 and 2 (variables 2 and 4).
  t.header = {0, 2, 4};
  t.status.assign(t.status.size(), 0);
  for (int v : t.header) t.status[v] = 1;
  t.wire();
  ASSERT_EQ(factor(t), 0);
  with_build(t.f(), [](auto *f) { ASSERT_EQ(eta_file_reserve(&f->etas, 2), 0); });
  // Column 1 enters for the slack of row 0: its row of U^-1 has 2 entries.
  const int r = 1, q = 1;
  solve_leaving_row(t.f(), r, ticks());
  int n = with_build(t.f(), [](auto *f) { return f->leaving_row.count; });
  ASSERT_EQ(n, 2);
  PackedSparseVector a{t.cnt[q], t.idx.data() + t.beg[q], t.val.data() + t.beg[q]};
  SolveBuffers sb(3);
  ftran_spike(t.f(), &sb.dw, &a, ticks());
  double alpha = sb.val[r];
  int leave = t.header[r];
  t.header[r] = q;
  t.status[q] = 1;
  t.status[leave] = 0;
  ASSERT_EQ(lu_update_or_refactor(&t.lp, r, q, leave, alpha, 10), 0);
  int64_t cap = with_build(t.f(), [](auto *f) { return (int64_t)f->etas.eta_entry_cap; });
  EXPECT_EQ(cap, 2 * n + 1);
  EXPECT_EQ(t.lp.eta_cap_hint, cap);
  std::vector<double> b = {1, 2, 3}, x(3);
  ftran_dense(t.f(), x.data(), b.data(), ticks());
  EXPECT_LT(residual(t, x, b, false), 1e-14);
}
