// The move from 32-bit to 64-bit offsets when the files outgrow 32-bit
// offsets (reached here by lowering the slot limit), and the texts that a
// singular-basis repair prints on the warning channel.
#include <gtest/gtest.h>

#include <string>

#include "runtime/channel.h"
#include "runtime/env.h"
#include "tests/factor/lu_checks.h"

namespace {

// Lowers the slot limit of the 32-bit-offset builds for one scope.
struct SlotLimit {
  int64_t saved = lu_offsets32_slot_limit;
  explicit SlotLimit(int64_t v) { lu_offsets32_slot_limit = v; }
  ~SlotLimit() { lu_offsets32_slot_limit = saved; }
};

// A basis of m structural columns with a dominant diagonal (not singular)
// and several off-diagonal entries per column, so elimination is needed.
void make_basis(TestLp &t, int m, uint32_t seed) {
  auto cols = random_columns(m, m, 6, seed);
  for (int j = 0; j < m; j++) {
    std::map<int, double> c(cols[j].begin(), cols[j].end());
    c[j] = 4.0;
    cols[j].assign(c.begin(), c.end());
  }
  t.set(m, cols);
  for (int i = 0; i < m; i++) {
    t.status[t.header[i]] = 0;
    t.header[i] = i;
    t.status[i] = 1;
  }
}

void capture(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }

} // namespace

TEST(LuBuildSwitch, OffsetOverflowMovesTo64BitOffsets) {
  const int m = 60;
  // Non-zeros of the basis, from a factorization with the real limit.
  int64_t nnz;
  {
    TestLp t;
    make_basis(t, m, 11);
    ASSERT_EQ(factor(t), 0);
    ASSERT_EQ(t.f()->offsets32, 1);
    nnz = lu_get_basis_nnz(t.f());
  }
  // Too small for the row file; and large enough for a lean row file but too
  // small for the column file the elimination needs.
  struct Case {
    int64_t limit;
    double row_factor, col_factor;
    const char *what;
  } cases[] = {
      {m + nnz, 3.0, 3.0, "row file"},
      {m + (int64_t)(1.1 * (double)nnz) + 2, 1.1, 3.0, "column file"},
  };
  for (const Case &c : cases) {
    for (int e : {0, 1}) {
      TestLp t;
      make_basis(t, m, 11);
      t.set_build(e, 1);
      t.lp.row_file_factor = c.row_factor;
      t.lp.col_file_factor = c.col_factor;
      DenseOracle ref(t);
      ASSERT_FALSE(ref.singular);
      {
        SlotLimit lower(c.limit);
        ASSERT_EQ(factor(t), 0) << c.what << " extended=" << e;
      }
      ASSERT_NE(t.f(), nullptr);
      EXPECT_EQ(t.f()->offsets32, 0) << c.what << " extended=" << e;
      EXPECT_EQ(t.f()->extended, e) << c.what;
      EXPECT_EQ(lu_get_basis_nnz(t.f()), nnz) << c.what;
      check_solves(t, &ref, 5, 1e-9);
      // The object keeps its 64-bit offsets on the next factorization.
      ASSERT_EQ(factor(t), 0);
      EXPECT_EQ(t.f()->offsets32, 0);
    }
  }
}

TEST(LuBuildSwitch, RepairMessages) {
  int st;
  Environment *env = env_open(&st);
  ASSERT_EQ(st, 0);
  std::string warn;
  msg_add_func_destination(env, env->chan_warning, &warn, capture);
  const char *const names[] = {"a", "b", "c"};
  for (int display : {1, 0}) {
    // Columns a and b are equal: one of them is fixed at a bound.
    TestLp t;
    t.set(3, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{2, 1.0}}});
    t.header = {0, 1, 2};
    t.wire();
    t.lp.env = env;
    t.lp.col_names = names;
    t.lp.simdisplay = display;
    warn.clear();
    ASSERT_EQ(factor(t), LU_REPAIRED);
    if (!display) {
      EXPECT_EQ(warn, "");
      continue;
    }
    EXPECT_TRUE(warn == "Repairing basis singularity.\nVariable 'a' fixed because of singularity.\n" ||
                warn == "Repairing basis singularity.\nVariable 'b' fixed because of singularity.\n")
        << warn;
  }
  // A slack that leaves: the slack of row 0 equals column a.
  TestLp s;
  s.set(2, {{{0, 1.0}}, {{1, 1.0}}});
  s.header = {0, 2}; // column a and the slack of row 0
  s.status.assign(s.status.size(), 0);
  s.status[0] = s.status[2] = 1;
  s.wire();
  s.lp.env = env;
  s.lp.col_names = names;
  warn.clear();
  ASSERT_EQ(factor(s), LU_REPAIRED);
  EXPECT_TRUE(warn == "Repairing basis singularity.\nSlack removed by singularity.\n" ||
              warn == "Repairing basis singularity.\nVariable 'a' fixed because of singularity.\n")
      << warn;
  env_close(&env);
}
