// Rows relaxed to binary knapsacks: the relaxation of one row side (a table
// of hand-worked rows), its validity on random small rows against
// enumeration of their 0/1 points, the per-side levels of the flag words, the
// root classification of a model's rows, and the classification inside a
// solve through the interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../mip_fixture.h"
#include "mip/prop/binary_row_knapsacks.h"
#include "mip/prop/implication_table.h"
#include "mip/run/control_record.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/core.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {

using Item = std::tuple<int, double, int>;  // column, weight, complemented

// Columns 0..5 free binaries, 6 a binary fixed at 1, 7 a binary fixed at 0,
// 8 continuous [0, 5] with a variable upper bound on binary 0, 9 continuous
// [-1e20, 3], 10 integer [0, 4].
struct Columns {
  std::vector<char> types{'B', 'B', 'B', 'B', 'B', 'B', 'B', 'B', 'C', 'C', 'I'};
  std::vector<double> lb{0, 0, 0, 0, 0, 0, 1, 0, 0, -1e20, 0};
  std::vector<double> ub{1, 1, 1, 1, 1, 1, 1, 0, 5, 3, 4};
  std::vector<int32_t> link{-1, -1, -1, -1, -1, -1, -1, -1, 0, -1, -1};
  KnapsackColumns view(bool with_link = true) const {
    return {with_link ? link.data() : nullptr, types.data(), lb.data(), ub.data(), static_cast<int32_t>(types.size())};
  }
};

struct Relaxed {
  int32_t count = -1;
  std::vector<Item> items;  // sorted by column
  double capacity = 0;
  int32_t reported = -1;
  bool work_clean = true;
};

Relaxed relax(const KnapsackColumns &cols, const std::vector<std::pair<int, double>> &terms, double rhs,
              bool negate, bool reject, int32_t level, Environment *env = nullptr) {
  std::vector<int32_t> ind;
  std::vector<double> val;
  for (auto [j, a] : terms) ind.push_back(j), val.push_back(a);
  const size_t n = static_cast<size_t>(cols.ncols);
  std::vector<int32_t> items(n), compl_(n);
  std::vector<double> weights(n), work(n, 0.0);
  RowKnapsack k{-2, items.data(), weights.data(), compl_.data(), 0};
  const KnapsackRowSide side{rhs, static_cast<int64_t>(ind.size()), ind.data(), val.data(), negate, reject};
  Relaxed r;
  r.count = dom_row_knapsack(env, &cols, &side, level, work.data(), &k, &r.reported);
  EXPECT_EQ(r.count, k.count);
  r.capacity = k.capacity;
  for (int32_t i = 0; i < r.count; ++i) r.items.emplace_back(items[i], weights[i], compl_[i]);
  std::sort(r.items.begin(), r.items.end());
  r.work_clean = std::all_of(work.begin(), work.end(), [](double w) { return w == 0.0; });
  return r;
}

// The relaxation before strengthening (level 0) and the two rejection rules,
// on hand-worked rows.
TEST(BinaryRowKnapsack, HandWorkedRows) {
  const Columns c;
  struct Case {
    const char *what;
    std::vector<std::pair<int, double>> terms;
    double rhs;
    bool negate, reject;
    int32_t level;
    int32_t count;
    std::vector<Item> items;
    double capacity;
  };
  const std::vector<Case> cases = {
      {"3x0 + 2x1 - 4x2 <= 1", {{0, 3}, {1, 2}, {2, -4}}, 1, false, false, 0, 3, {{0, 3, 0}, {1, 2, 0}, {2, 4, 1}}, 5},
      {"fixed at 1 moves to the capacity, fixed at 0 leaves", {{0, 3}, {1, 2}, {6, 2}, {7, 9}}, 4, false, false, 0, 2,
       {{0, 3, 0}, {1, 2, 0}}, 2},
      {"two entries of one binary add up", {{0, 1}, {1, 2}, {0, 2}}, 3, false, false, 0, 2, {{0, 3, 0}, {1, 2, 0}},
       3},
      {"cancelling entries drop the binary", {{0, 2}, {1, 1}, {2, 1}, {0, -2}}, 1, false, false, 0, 2,
       {{1, 1, 0}, {2, 1, 0}}, 1},
      {"negative vub column: its binary complemented", {{1, 1}, {2, 1}, {8, -1}}, 0, false, false, 0, 3,
       {{0, 5, 1}, {1, 1, 0}, {2, 1, 0}}, 5},
      {"the binary's own entry outweighs the vub term", {{0, 6}, {1, 1}, {8, -1}}, 1, false, false, 0, 2,
       {{0, 1, 0}, {1, 1, 0}}, 1},
      {"positive vub column at its lower bound", {{1, 2}, {2, 3}, {8, 1}}, 4, false, false, 0, 2,
       {{1, 2, 0}, {2, 3, 0}}, 4},
      {"integer column at the bound of least activity", {{1, 2}, {2, 3}, {10, -1}}, 0, false, false, 0, 2,
       {{1, 2, 0}, {2, 3, 0}}, 4},
      {"negated side: x1 + x2 >= 1", {{1, 1}, {2, 1}}, 1, true, false, 0, 2, {{1, 1, 1}, {2, 1, 1}}, 1},
      {"negated side, rejected as cardinality", {{1, 1}, {2, 1}}, 1, true, true, 0, -1, {}, 0},
      {"slack below ten tolerances: redundant", {{1, 1}, {2, 1}}, 2 - 5e-6, false, false, 0, -1, {}, 0},
      {"slack above ten tolerances: kept", {{1, 1}, {2, 1}}, 2 - 2e-5, false, false, 0, 2, {{1, 1, 0}, {2, 1, 0}},
       2 - 2e-5},
      {"an infinite bound makes the side redundant", {{1, 3}, {2, 3}, {9, 1}}, 1, false, false, 3, -1, {}, 0},
      {"five binaries of weight 1, capacity 2, rejected", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, 2, false, true, 3,
       -1, {}, 0},
      {"the same row with the rejection off", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, 2, false, false, 3, 5,
       {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}}, 2},
      {"a vub substitution is not a cardinality row", {{1, 5}, {8, -1}}, 0, false, true, 0, 2,
       {{0, 5, 1}, {1, 5, 0}}, 5},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const Relaxed r = relax(c.view(), k.terms, k.rhs, k.negate, k.reject, k.level);
    EXPECT_TRUE(r.work_clean);
    ASSERT_EQ(r.count, k.count);
    if (k.count < 0) continue;
    EXPECT_NEAR(r.capacity, k.capacity, 1e-12);
    ASSERT_EQ(r.items.size(), k.items.size());
    for (size_t i = 0; i < k.items.size(); ++i) {
      EXPECT_EQ(std::get<0>(r.items[i]), std::get<0>(k.items[i]));
      EXPECT_NEAR(std::get<1>(r.items[i]), std::get<1>(k.items[i]), 1e-12);
      EXPECT_EQ(std::get<2>(r.items[i]), std::get<2>(k.items[i]));
    }
  }
  // Without the link map the continuous column sits at its upper bound and
  // x1 + x2 - x8 <= 0 can never be violated.
  EXPECT_EQ(relax(c.view(false), {{1, 1}, {2, 1}, {8, -1}}, 0, false, false, 0).count, -1);
}

// Random rows over four free binaries, a fixed binary, a continuous column
// with a variable upper bound on binary 0, a free continuous column and an
// integer column: at every level, every point of the box that satisfies the
// row (and the variable upper bound) satisfies its knapsack.
TEST(BinaryRowKnapsack, EveryFeasiblePointSatisfiesTheKnapsack) {
  std::mt19937 rng(20261228);
  std::uniform_int_distribution<int> coef(-6, 6), pick(0, 2);
  Columns c;
  c.types = {'B', 'B', 'B', 'B', 'B', 'C', 'C', 'I'};
  c.lb = {0, 0, 0, 0, 1, 0, -2, -1};
  c.ub = {1, 1, 1, 1, 1, 4, 3, 2};
  c.link = {-1, -1, -1, -1, -1, 0, -1, -1};
  int knapsacks = 0, checked = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<std::pair<int, double>> terms;
    for (int j = 0; j < 8; ++j)
      if (int a = coef(rng); a != 0 && (j < 4 || pick(rng) == 0)) terms.push_back({j, a * (j == 5 ? 0.75 : 1.0)});
    if (pick(rng) == 0 && !terms.empty()) terms.push_back({terms[0].first, double(coef(rng))});  // a repeated entry
    // Merge repeated columns for the reference row.
    std::vector<double> a(8, 0.0);
    for (auto [j, v] : terms) a[j] += v;
    const double rhs = coef(rng) * 0.5;
    for (bool negate : {false, true}) {
      for (int32_t level : {0, 3, 5}) {
        const Relaxed r = relax(c.view(), terms, rhs, negate, trial % 2 == 0, level);
        ASSERT_TRUE(r.work_clean);
        if (r.count < 0) continue;
        ++knapsacks;
        for (const Item &it : r.items) ASSERT_GT(std::get<1>(it), 1e-10);
        for (int mask = 0; mask < 16; ++mask) {
          double x[8] = {0, 0, 0, 0, 1, 0, 0, 0};
          for (int j = 0; j < 4; ++j) x[j] = (mask >> j) & 1;
          // The least activity of the row over the remaining columns (the
          // vub column within [0, 4 x0]), at each column's bound.
          const double s = negate ? -1 : 1;
          double act = s * a[4];
          for (int j = 0; j < 4; ++j) act += s * a[j] * x[j];
          const double u5 = 4 * x[0];
          act += std::min(s * a[5] * 0, s * a[5] * u5);
          act += std::min(s * a[6] * -2, s * a[6] * 3);
          act += std::min(s * a[7] * -1, s * a[7] * 2);
          if (act > s * rhs + 1e-9) continue;  // no point of this 0/1 part satisfies the row
          ++checked;
          double lhs = 0;
          for (const Item &it : r.items) {
            const double v = x[std::get<0>(it)];
            lhs += std::get<1>(it) * (std::get<2>(it) ? 1 - v : v);
          }
          ASSERT_LE(lhs, r.capacity + 1e-9) << "trial " << trial << " level " << level << " negate " << negate
                                            << " mask " << mask;
        }
      }
    }
  }
  EXPECT_GT(knapsacks, 200);
  EXPECT_GT(checked, 2000);
}

// A model in a MIP record as the root holds it: row copy, root bounds, an
// implication table with one variable upper bound.
class KnapsackRows : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  std::string results;

  void SetUp() override {
    MipTest::SetUp();
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
  }
  void TearDown() override {
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
  // Binaries 0..5, continuous 6 in [0, 5] (with z = 0 => x6 <= 0 on binary
  // 5). Rows:
  //   0  3x0 + 2x1 - 4x2 <= 1         knapsack
  //   1  x0 + x1 + x2 + x3 + x4 <= 2  cardinality: rejected
  //   2  2x0 + 3x1 + 4x2 = 5          knapsack on both sides
  //   3  1 <= 3x0 + 2x1 + x2 <= 4     ranged: never classified
  //   4  x0 + x1 <= 5                 redundant
  //   5  x6 - 5x5 <= 0                the variable upper bound
  //   6  x1 + x2 - x6 <= 0            knapsack through the vub only
  void build() {
    const int n = 7;
    std::vector<double> obj{-1, -1, -1, -1, -1, 0, 0}, lo(n, 0.0), hi{1, 1, 1, 1, 1, 1, 5};
    std::vector<char> types{'B', 'B', 'B', 'B', 'B', 'B', 'C'};
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lo.data(), hi.data(), types.data(), nullptr), 0);
    add_row({{0, 3}, {1, 2}, {2, -4}}, 'L', 1);
    add_row({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, 'L', 2);
    add_row({{0, 2}, {1, 3}, {2, 4}}, 'E', 5);
    add_row({{0, 3}, {1, 2}, {2, 1}}, 'R', 1, 3);
    add_row({{0, 1}, {1, 1}}, 'L', 5);
    add_row({{6, 1}, {5, -5}}, 'L', 0);
    add_row({{1, 1}, {2, 1}, {6, -1}}, 'L', 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    int st = 0;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    ASSERT_EQ(impl_table_create_shared(env, rec, 7, n), 0);
    ImplicationTable *t = impl_table_of(rec);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(impl_add(t, lp->data->lb, lp->data->ub, 5, 6, 'C', 0.0, 'U', 0, 0), 0);
    ASSERT_EQ(impl_vub_binary(t, 6), 5);
  }
  int32_t flags(int i) const { return rec->row_flags[i]; }
  static int32_t le_level(int32_t w) { return (w >> ROW_KNAPSACK_LE_LEVEL_SHIFT) & 7; }
  static int32_t ge_level(int32_t w) { return (w >> ROW_KNAPSACK_GE_LEVEL_SHIFT) & 7; }
};

TEST_F(KnapsackRows, ClassificationSetsKnapsackAndSmallBits) {
  build();
  ASSERT_EQ(dom_row_flags_init(env, lp, rec), 0);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(flags(i), 2880);
  KnapsackRowCounts counts{};
  ASSERT_EQ(dom_classify_rows(env, lp, rec, nullptr, &counts), 0);
  const int32_t side_bits = ROW_KNAPSACK_LE | ROW_KNAPSACK_GE | ROW_KNAPSACK_LE_SMALL | ROW_KNAPSACK_GE_SMALL;
  const std::vector<int32_t> expected{ROW_KNAPSACK_LE, 0, ROW_KNAPSACK_LE | ROW_KNAPSACK_GE, 0, 0, 0, ROW_KNAPSACK_LE};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(flags(i) & side_bits, expected[i]) << "row " << i;
  EXPECT_EQ(counts.sides, 4);
  EXPECT_EQ(counts.small, 0);  // knapsack_mark_size 0: nothing is small
  EXPECT_EQ(counts.small_items, 0);
  // The cardinality row's strengthening changed nothing: level 0 from now
  // on; the ranged row kept both initial levels.
  EXPECT_EQ(le_level(flags(1)), 0);
  EXPECT_EQ(flags(3), 2880);

  // With knapsack_mark_size 3 the sides of at most three items are small
  // too; the words are made afresh and the pool's arrays go back to it.
  ASSERT_EQ(ZRVsetintparam(env, kParamKnapsackMarkSize.number, 3), 0);
  ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
  ASSERT_EQ(mip_control_create(env, lp), 0);
  MipControl *control = lp->mip->control;
  ASSERT_NE(control->scratch, nullptr);
  ASSERT_EQ(dom_row_flags_init(env, lp, rec), 0);
  ASSERT_EQ(dom_classify_rows(env, lp, rec, control, &counts), 0);
  EXPECT_NE(control->scratch->free_dbl, nullptr);
  EXPECT_NE(control->scratch->free_int, nullptr);
  EXPECT_NE(control->scratch->free_int2, nullptr);
  EXPECT_EQ(counts.sides, 4);
  for (int i : {0, 2, 6})
    EXPECT_EQ(flags(i) & (ROW_KNAPSACK_LE | ROW_KNAPSACK_LE_SMALL), ROW_KNAPSACK_LE | ROW_KNAPSACK_LE_SMALL) << i;
  EXPECT_EQ(counts.small, 4);
  EXPECT_GE(counts.small_items, 8);
  EXPECT_LE(counts.small_items, 12);
}

// A side whose strengthening gave nothing is never strengthened again; a
// side that changed keeps the code reported; rows outside the copy use
// level 3 and write nothing; any side other than 'L' is the >= side.
TEST_F(KnapsackRows, FlagWordLevels) {
  build();
  ASSERT_EQ(dom_row_flags_init(env, lp, rec), 0);
  const KnapsackColumns cols{impl_binary_link_map(impl_table_of(rec)), lp->data->ctype, rec->glob_lb, rec->glob_ub,
                             7};
  std::vector<int32_t> items(7), compl_(7);
  std::vector<double> weights(7), work(7, 0.0);
  RowKnapsack k{-1, items.data(), weights.data(), compl_.data(), 0};
  auto side = [](const std::vector<int32_t> &ind, const std::vector<double> &val, double rhs, bool negate) {
    return KnapsackRowSide{rhs, static_cast<int64_t>(ind.size()), ind.data(), val.data(), negate, false};
  };
  const std::vector<int32_t> strong_ind{0, 1, 2};
  const std::vector<double> strong_val{1, 1, 1}, weak_val{3, 2, -4};
  // x0 + x1 + x2 <= 2 is strong already: the <= level of row 1 becomes 0.
  KnapsackRowSide s = side(strong_ind, strong_val, 2, false);
  ASSERT_EQ(dom_row_knapsack_flagged(env, rec, &cols, 1, 'L', &s, work.data(), &k), 3);
  EXPECT_EQ(le_level(flags(1)), 0);
  EXPECT_EQ(ge_level(flags(1)), 5);
  // Row 1 at level 0 now leaves even a row the strengthening would change
  // as it is: the raw relaxation, capacity 5.
  s = side(strong_ind, weak_val, 1, false);
  ASSERT_EQ(dom_row_knapsack_flagged(env, rec, &cols, 1, 'L', &s, work.data(), &k), 3);
  EXPECT_DOUBLE_EQ(k.capacity, 5);
  EXPECT_EQ(le_level(flags(1)), 0);
  // The same row on the >= field of row 0 ('G', or any character other
  // than 'L'), which is still at 5: strengthened, and the code is kept.
  int32_t code = -1;
  std::vector<int32_t> ref_items(7), ref_compl(7);
  std::vector<double> ref_weights(7), ref_work(7, 0.0);
  RowKnapsack ref{-1, ref_items.data(), ref_weights.data(), ref_compl.data(), 0};
  dom_row_knapsack(env, &cols, &s, 5, ref_work.data(), &ref, &code);
  ASSERT_GT(code, 0);
  ASSERT_EQ(dom_row_knapsack_flagged(env, rec, &cols, 0, 'x', &s, work.data(), &k), ref.count);
  EXPECT_EQ(ge_level(flags(0)), code);
  EXPECT_EQ(le_level(flags(0)), 5);
  EXPECT_LT(k.capacity, 5);
  // Outside the row copy: level 3, no word written.
  const std::vector<int32_t> before(rec->row_flags, rec->row_flags + 7);
  for (int32_t row : {-1, 7}) {
    ASSERT_EQ(dom_row_knapsack_flagged(env, rec, &cols, row, 'L', &s, work.data(), &k), ref.count);
    EXPECT_DOUBLE_EQ(k.capacity, ref.capacity);
  }
  EXPECT_EQ(std::vector<int32_t>(rec->row_flags, rec->row_flags + 7), before);
  EXPECT_TRUE(std::all_of(work.begin(), work.end(), [](double v) { return v == 0.0; }));
}

// Memory failures: no flag words after a failed set-up; classification
// answers 1001 before touching a row.
TEST_F(KnapsackRows, AllocationFailures) {
  build();
  mem_fail_after(1);
  EXPECT_EQ(dom_row_flags_init(env, lp, rec), ZRVERR_NO_MEMORY);
  mem_fail_after(0);
  EXPECT_EQ(rec->row_flags, nullptr);
  ASSERT_EQ(dom_row_flags_init(env, lp, rec), 0);
  KnapsackRowCounts counts{};
  mem_fail_after(2);
  EXPECT_EQ(dom_classify_rows(env, lp, rec, nullptr, &counts), ZRVERR_NO_MEMORY);
  mem_fail_after(0);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(flags(i), 2880);
  EXPECT_EQ(counts.sides, 0);
}

// Inside a solve: classified at the default cover levels (the count line
// at display 2), nothing classified with covers and local covers both off;
// local covers alone are enough.
TEST_F(KnapsackRows, ClassifiedInASolveUnlessBothCoverFamiliesAreOff) {
  if (!load("lseu")) GTEST_SKIP() << "missing " << miplib3_file("lseu") << " (set ZARNO_TEST_DATA)";
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  const double opt = miplib3_optimum("lseu");
  struct Setting {
    int covers, local;
    bool classified;
  };
  for (const Setting s : {Setting{0, -1, true}, Setting{-1, -1, false}, Setting{-1, 0, true}}) {
    SCOPED_TRACE("covers " + std::to_string(s.covers) + ", local covers " + std::to_string(s.local));
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_COVERS, s.covers), 0);
    ASSERT_EQ(ZRVsetintparam(env, kParamLocalCoverCuts.number, s.local), 0);
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    ASSERT_NE(copy, nullptr);
    results.clear();
    ASSERT_EQ(ZRVmipopt(env, copy), 0);
    double z = NAN;
    ZRVgetobjval(env, copy, &z);
    EXPECT_NEAR(z, opt, 1e-6 * (1 + std::fabs(opt)));
    const size_t at = results.find("Knapsack row sides: ");
    EXPECT_EQ(at != std::string::npos, s.classified) << results;
    if (at != std::string::npos) {
      EXPECT_GT(std::atoi(results.c_str() + at + 20), 0);
    }
    ZRVfreeprob(env, &copy);
  }
}

}  // namespace
