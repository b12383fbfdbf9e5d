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

// An environment whose warnings are collected in `warn`.
struct WarnEnv {
  Environment *env = nullptr;
  std::string warn;
  WarnEnv() {
    int st;
    env = env_open(&st);
    if (env) msg_add_func_destination(env, env->chan_warning, &warn, capture);
  }
  ~WarnEnv() { env_close(&env); }
};

// Columns a and b are equal, c stands alone in row 2: a singular basis.
const char *const kNames[] = {"a", "b", "c"};
void equal_columns(TestLp &t, Environment *env) {
  t.set(3, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{2, 1.0}}});
  t.header = {0, 1, 2};
  t.wire();
  t.lp.env = env;
  t.lp.col_names = kNames;
}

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
  WarnEnv we;
  ASSERT_NE(we.env, nullptr);
  Environment *env = we.env;
  std::string &warn = we.warn;
  const char *const *names = kNames;
  for (int display : {1, 0}) {
    for (bool primal : {true, false}) {
      // One of a and b is fixed at a bound. The leaving variable is reported
      // only while a primal simplex runs.
      TestLp t;
      equal_columns(t, env);
      t.lp.simdisplay = display;
      LuPrimalWork pw;
      if (primal) t.lp.primal = &pw;
      warn.clear();
      ASSERT_EQ(factor(t), LU_REPAIRED);
      if (!display) {
        EXPECT_EQ(warn, "");
        continue;
      }
      if (!primal) {
        EXPECT_EQ(warn, "Repairing basis singularity.\n");
        continue;
      }
      EXPECT_TRUE(warn == "Repairing basis singularity.\nVariable 'a' fixed because of singularity.\n" ||
                  warn == "Repairing basis singularity.\nVariable 'b' fixed because of singularity.\n")
          << warn;
    }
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
  LuPrimalWork spw;
  s.lp.primal = &spw;
  warn.clear();
  ASSERT_EQ(factor(s), LU_REPAIRED);
  EXPECT_TRUE(warn == "Repairing basis singularity.\nSlack removed by singularity.\n" ||
              warn == "Repairing basis singularity.\nVariable 'a' fixed because of singularity.\n")
      << warn;
}

TEST(LuBuildSwitch, RepairKeepsTheSimplexRecordsInStep) {
  WarnEnv we;
  ASSERT_NE(we.env, nullptr);
  std::string &warn = we.warn;
  for (int repair_mode : {1, 0}) {
    // The kernel pivots c, then b in row 1, and leaves a (position 0) and
    // row 0 unpivoted.
    TestLp t;
    equal_columns(t, we.env);
    t.xb = {3, 4, 5};
    t.wire();
    const int nv = t.n + (int)t.extra_row.size();
    std::vector<double> lb(nv, 0.0), ub(nv, 10.0), dj(nv, 0.0), pi = {-0.75, 0, 0};
    dj[t.n + 0] = 0.5; // the slack of row 0
    t.lp.lb = lb.data();
    t.lp.ub = ub.data();
    t.lp.reduced_costs = dj.data();
    t.lp.duals = pi.data();
    std::vector<int32_t> col_marks(nv, 0);
    t.lp.column_marks = col_marks.data();
    // Primal work: working bounds, the third candidate list, two weight arrays.
    std::vector<int32_t> cand(4, -1);
    LuCandidateList c3{0, 4, cand.data()};
    std::vector<double> w3(nv, 9.0), w4(nv, 9.0);
    LuPrimalWork pw;
    pw.work_lower = lb.data();
    pw.work_upper = ub.data();
    pw.candidates3 = &c3;
    pw.weights3 = w3.data();
    pw.weights4 = w4.data();
    t.lp.primal = &pw;
    // Dual work: marks and weights by position, weights from the row copy.
    std::vector<int32_t> marks = {0, 7, 9}, marked = {2, 1, -1};
    std::vector<double> dweights = {5, 6, 7};
    LuDualWork dw;
    dw.marks = marks.data();
    dw.marked = marked.data();
    dw.marked_count = 2;
    dw.weights = dweights.data();
    dw.pricing_kind = 3;
    t.lp.dual = &dw;
    const int64_t rbeg[3] = {0, 2, 4}, rend[3] = {2, 4, 5};
    const double rval[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
    LuRowCopy rc{rbeg, rend, rval};
    t.lp.row_copy = &rc;
    // The lists: the superbasic values by variable (empty) and one dual value
    // held for position 1 (variable b).
    IndexedValueList sb, pl;
    splx_idxlist_init(&sb, nv);
    splx_idxlist_init(&pl, 3);
    ASSERT_EQ(splx_idxlist_set(&pl, 1, nullptr, 0.25), 0);
    t.lp.superbasic_values = &sb;
    t.lp.position_list = &pl;

    warn.clear();
    double thr = 0.01;
    ASSERT_EQ(lu_factor_basis(&t.lp, &thr, repair_mode, nullptr, 1e-11), LU_REPAIRED);
    // b and c keep their order ahead of the slack of row 0.
    EXPECT_EQ(t.header, (std::vector<int32_t>{1, 2, t.n + 0}));
    EXPECT_EQ(t.xb, (std::vector<double>{4, 5, 0}));
    EXPECT_EQ(t.status[t.n + 0], 1);
    // Weights move with their positions; row 0's is 2 + 1^2 + 1^2.
    EXPECT_EQ(dweights, (std::vector<double>{6, 7, 4}));
    EXPECT_EQ(w4[0], 3.0); // 1 + the squares of a's column
    // Every variable (3 columns, 3 slacks) starts again from weight 1.
    EXPECT_EQ(w3, (std::vector<double>{1, 1, 1, 1, 1, 1, 9, 9, 9, 9}));
    if (repair_mode) {
      // The repair is counted (1 > 0 reported before): the leaving column
      // and the new dual are marked and announced.
      EXPECT_EQ(marks, (std::vector<int32_t>{7, 9, 32}));
      EXPECT_EQ(dw.marked_count, 3);
      EXPECT_EQ(marked, (std::vector<int32_t>{0, 1, 2}));
      EXPECT_EQ(col_marks[0], 32);
      // a leaves superbasic at its value 3; the dual value of b moves to
      // position 0 and the slack's reduced cost is kept for position 2.
      EXPECT_EQ(t.status[0], 3);
      ASSERT_EQ(sb.count, 1);
      EXPECT_EQ(sb.index[0], 0);
      EXPECT_EQ(sb.value[0], 3.0);
      ASSERT_EQ(c3.count, 1);
      EXPECT_EQ(cand[0], 0);
      ASSERT_EQ(pl.count, 2);
      EXPECT_EQ(pl.value[splx_idxlist_find(&pl, 0)], 0.25);
      EXPECT_EQ(pl.value[splx_idxlist_find(&pl, 2)], 0.5);
      EXPECT_EQ(splx_idxlist_find(&pl, 1), -1);
      EXPECT_EQ(warn, "Repairing basis singularity.\n"
                      "Variable 'a' fixed because of singularity.\n"
                      "Dual 'c1' fixed because of singularity.\n"
                      "Added to 2 columns superbasic list.\n");
    } else {
      // Without repair mode: a bound status (the smaller bound by size), the
      // lists untouched, no threshold raise, and the repair is not counted,
      // so nothing is marked or reported.
      // The slack's position does not keep the mark of c, which moved on.
      EXPECT_EQ(marks, (std::vector<int32_t>{7, 9, 0}));
      EXPECT_EQ(dw.marked_count, 2);
      EXPECT_EQ(marked[0], 0);
      EXPECT_EQ(marked[1], 1);
      EXPECT_EQ(col_marks[0], 0);
      EXPECT_EQ(t.status[0], 0);
      EXPECT_EQ(sb.count, 0);
      EXPECT_EQ(c3.count, 0);
      EXPECT_EQ(pl.count, 1);
      EXPECT_EQ(splx_idxlist_find(&pl, 1), 0);
      EXPECT_EQ(thr, 0.01);
      EXPECT_EQ(warn, "");
    }
    splx_idxlist_free(&sb);
    splx_idxlist_free(&pl);
  }
}

TEST(LuBuildSwitch, FailedRowCopyWideningIsReported) {
  for (int fail : {0, 1}) {
    TestLp t;
    make_basis(t, 20, 5);
    DenseOracle ref(t);
    ASSERT_EQ(factor(t), 0);
    // The running method's widening of its row copy: counted, and failing
    // on demand.
    struct Widen {
      int calls = 0;
      int result = 0;
      static int run(void *handle) {
        auto *w = static_cast<Widen *>(handle);
        w->calls++;
        return w->result;
      }
    } widen;
    widen.result = fail ? ZRVERR_NO_MEMORY : 0;
    t.lp.pricing.widen = Widen::run;
    t.lp.pricing.handle = &widen;
    EXPECT_EQ(lu_switch_to_extended(&t.lp), fail ? ZRVERR_NO_MEMORY : 0);
    EXPECT_EQ(widen.calls, 1);
    // Either way the problem holds a usable extended object.
    ASSERT_NE(t.f(), nullptr);
    EXPECT_EQ(t.f()->extended, 1);
    ASSERT_EQ(factor(t), 0);
    check_solves(t, &ref, 2, 1e-9);
  }
}
