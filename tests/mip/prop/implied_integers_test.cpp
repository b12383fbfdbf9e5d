// Implied integers: a table of small models with the working types
// detection must leave (exact and dual sources, and the cases that must stay
// continuous), the lattice source, the branch relaxation, the conversion of
// a presolved problem's columns, and an oracle over random small MIPs: the
// optimum with the detected columns made integer equals the optimum of the
// model as given.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/prop/implied_integers.h"
#include "mip/run/row_copy.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "presolve/working/column_lattice.h"
#include "runtime/param_access.h"

namespace {

constexpr double kInf = 1e20;

class ImpliedInt : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;

  void SetUp() override {
    MipTest::SetUp();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  }
  void cols(const std::string &types, std::vector<double> lb, std::vector<double> ub, std::vector<double> obj = {}) {
    const int n = static_cast<int>(types.size());
    if (obj.empty()) obj.assign(n, 0.0);
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), const_cast<char *>(types.c_str()), nullptr), 0);
  }
  // The solve record with its row copy, root bounds and type slots.
  void prepare() {
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
    rec = lp->mip->solve;
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  }
  std::string work_types() const {
    return std::string(mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES_EXT), size_t(lp->data->ncols));
  }
  std::string branch_types() const {
    return std::string(mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES), size_t(lp->data->ncols));
  }
  std::string problem_types() const { return std::string(lp->data->ctype, size_t(lp->data->ncols)); }
  int32_t detect() {
    int32_t made = -1;
    EXPECT_EQ(implied_int_detect(env, nullptr, lp, rec, mipdata_slot_view<char>(rec, MIP_SLOT_CTYPES_EXT), &made), 0);
    return made;
  }
};

// Each case: the dual-reduction setting, the model, and the working types
// detection must leave.
struct DetectCase {
  const char *name;
  int reduce;
  std::function<void()> build;
  const char *types;
};

TEST_F(ImpliedInt, DetectionTypesExactlyTheImpliedColumns) {
  auto lazy = [&](std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    int beg = 0;
    ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, static_cast<int>(ind.size()), &rhs, &sense, &beg, ind.data(),
                                    val.data(), nullptr),
              0);
  };
  auto pair = [&](double u2, double c2) {
    cols("CCI", {0, 0, 0}, {4, u2, 3}, {1, c2, 0});
    add_row({{0, 1}, {1, 1}, {2, 2}}, 'E', 3);
  };
  const std::vector<DetectCase> cases = {
      // x continuous, y and z integer.
      {"2x+4y+6z=8", 3, [&] { cols("CII", {0, 0, 0}, {10, 5, 5}); add_row({{0, 2}, {1, 4}, {2, 6}}, 'E', 8); }, "III"},
      {"2x+4y+6z=9", 3, [&] { cols("CII", {0, 0, 0}, {10, 5, 5}); add_row({{0, 2}, {1, 4}, {2, 6}}, 'E', 9); }, "CII"},
      {"3x+4y=8", 3, [&] { cols("CI", {0, 0}, {10, 5}); add_row({{0, 3}, {1, 4}}, 'E', 8); }, "CI"},
      {"x in [0,1]", 0, [&] { cols("CI", {0, 0}, {1, 5}); add_row({{0, 1}, {1, 1}}, 'E', 1); }, "BI"},
      {"x in [0,3e9]", 0, [&] { cols("CI", {0, 0}, {3e9, 5}); add_row({{0, 1}, {1, 1}}, 'E', 1); }, "CI"},
      {"x free", 0, [&] { cols("CI", {-kInf, 0}, {kInf, 5}); add_row({{0, 1}, {1, 1}}, 'E', 1); }, "CI"},
      // A semi-continuous entry is not integral.
      {"2x+4s=8, s semi-continuous", 3, [&] { cols("CS", {0, 1}, {10, 5}); add_row({{0, 2}, {1, 4}}, 'E', 8); }, "CS"},
      // A quotient beyond every fraction a double can hold.
      {"3e-17 x + y = 1", 3, [&] { cols("CI", {0, 0}, {10, 5}); add_row({{0, 3e-17}, {1, 1}}, 'E', 1); }, "CI"},
      // x0 from the second row, then x1 from the first once x0 counts.
      {"chain", 0, [&] {
         cols("CCI", {0, 0, 0}, {10, 10, 5});
         add_row({{0, 1}, {1, 1}, {2, 1}}, 'E', 4);
         add_row({{0, 1}, {2, 2}}, 'E', 3);
       }, "III"},
      // Two continuous free singletons in x0 + x1 + 2y = 3: only with dual
      // reductions and without lazy constraints; and not when the end the
      // objective moves to is fractional (x1 is cheaper to raise, its upper
      // bound 2.5 decides).
      {"pair", 3, [&] { pair(4, 2); }, "III"},
      {"pair, dual reductions off", 1, [&] { pair(4, 2); }, "CCI"},
      {"pair, lazy constraint", 3, [&] { pair(4, 2); lazy({2}, {1.0}, 'L', 3); }, "CCI"},
      {"pair, fractional end", 3, [&] { pair(2.5, -1); }, "CCI"},
      {"pair, fractional far end", 3, [&] { pair(2.5, 2); }, "III"},
      // x alone among continuous entries of its inequality rows.
      {"x + 2y <= 7", 3, [&] { cols("CI", {0, 0}, {5, 3}); add_row({{0, 1}, {1, 2}}, 'L', 7); }, "II"},
      {"x + 2y <= 7.5", 3, [&] { cols("CI", {0, 0}, {5, 3}); add_row({{0, 1}, {1, 2}}, 'L', 7.5); }, "CI"},
      {"x in [0,4.5]", 3, [&] { cols("CI", {0, 0}, {4.5, 3}); add_row({{0, 1}, {1, 2}}, 'L', 7); }, "CI"},
      {"x + 2y <= 7, dual reductions off", 1, [&] { cols("CI", {0, 0}, {5, 3}); add_row({{0, 1}, {1, 2}}, 'L', 7); }, "CI"},
      {"x + 2y <= 7, lazy constraint", 3, [&] {
         cols("CI", {0, 0}, {5, 3});
         add_row({{0, 1}, {1, 2}}, 'L', 7);
         lazy({0}, {2.0}, 'L', 3);
       }, "CI"},
      {"two continuous in the row", 3, [&] { cols("CCI", {0, 0, 0}, {5, 5, 3}); add_row({{0, 1}, {1, 1}, {2, 2}}, 'L', 7); }, "CCI"},
  };
  for (const DetectCase &c : cases) {
    SCOPED_TRACE(c.name);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    ASSERT_NE(lp, nullptr);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, c.reduce), 0);
    c.build();
    prepare();
    const std::string given = problem_types();
    detect();
    EXPECT_EQ(work_types(), c.types);
    EXPECT_EQ(problem_types(), given) << "detection leaves the problem as it is";
  }
}

// A set of type 1 whose members sum to 1 in an equality row: every member
// is 0 or 1. With right-hand side 2, or another column in the row, nothing.
TEST_F(ImpliedInt, SosPartitionsMakeBinaries) {
  for (double rhs : {1.0, 2.0}) {
    for (bool extra : {false, true}) {
      SCOPED_TRACE("rhs " + std::to_string(rhs) + (extra ? " with another column" : ""));
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "p");
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, 0), 0);
      cols("CCCI", {0, 0, 0, 0}, {5, 5, 5, 3});
      std::vector<std::pair<int, double>> row = {{0, 1}, {1, 1}, {2, 1}};
      if (extra) row.push_back({3, 1});
      add_row(row, 'E', rhs);
      char type = '1';
      int beg = 0, mem[3] = {0, 1, 2};
      double w[3] = {1, 2, 3};
      ASSERT_EQ(ZRVaddsos(env, lp, 1, 3, &type, &beg, mem, w, nullptr), 0);
      prepare();
      detect();
      EXPECT_EQ(work_types(), rhs == 1.0 && !extra ? "IIII" : "CCCI");
      if (rhs == 1.0 && !extra) {
        EXPECT_EQ(rec->glob_ub[0], 5.0);
      }
    }
  }
}

// The scan's lattice source: integral step and offset only.
TEST_F(ImpliedInt, LatticeWithIntegralStepAndOffset) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, 0), 0);
  cols("CCCC", {0, 0, 0, 0}, {9, 9, 9, 9});
  prepare();
  ColumnLattice *lat = nullptr;
  ASSERT_EQ(prop_lattice_create(env, 4, "CCCC", &lat), 0);
  const double pairs[4][2] = {{2, 1}, {0.5, 0}, {1, 0.5}, {0, 0}};
  for (int j = 0; j < 4; ++j) prop_lattice_pairs(lat)[2 * j] = pairs[j][0], prop_lattice_pairs(lat)[2 * j + 1] = pairs[j][1];
  MipRowCopy rows;
  mip_rowcopy_view(rec, &rows);
  std::string types = "CCCC";
  EXPECT_EQ(implied_int_scan(env, lp, types.data(), lat, &rows), 0);
  EXPECT_EQ(types, std::string("PCCC"));
  prop_lattice_free(&lat);
}

// Branch relaxation: of y0 + y1 = 3 only the shorter column relaxes; a
// chain relaxes its two ends and keeps the middle; rows with a coefficient
// that is no multiple, a continuous entry or a fractional right-hand side
// relax nothing, nor does a unit coefficient on a binary.
TEST_F(ImpliedInt, BranchRelaxation) {
  struct Row {
    std::vector<std::pair<int, double>> terms;
    char sense;
    double rhs;
  };
  struct Case {
    const char *name;
    std::string types;
    std::vector<Row> rows;
    const char *branch;
  };
  const std::vector<Case> cases = {
      {"shorter column", "III", {{{{0, 1}, {1, 1}}, 'E', 3}, {{{0, 1}, {2, 2}}, 'L', 8}}, "ICI"},
      {"unit 2", "II", {{{{0, 2}, {1, 4}}, 'E', 6}, {{{1, 1}}, 'L', 1}}, "CI"},
      {"chain", "III", {{{{0, 1}, {1, 1}}, 'E', 3}, {{{1, 1}, {2, 1}}, 'E', 4}}, "CIC"},
      {"4/3 is no multiple", "II", {{{{0, 3}, {1, 4}}, 'E', 12}}, "II"},
      {"continuous entry", "IC", {{{{0, 1}, {1, 1}}, 'E', 3}}, "IC"},
      {"fractional rhs", "II", {{{{0, 2}, {1, 2}}, 'E', 3}}, "II"},
      {"unit on the binary", "BI", {{{{0, 1}, {1, 2}}, 'E', 2}}, "BI"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    const int n = static_cast<int>(c.types.size());
    std::vector<double> ub(n, 9);
    for (int j = 0; j < n; ++j) ub[j] = c.types[j] == 'B' ? 1 : 9;
    cols(c.types, std::vector<double>(n, 0), ub);
    for (const Row &r : c.rows) add_row(r.terms, r.sense, r.rhs);
    prepare();
    ASSERT_EQ(implied_int_branch_relax(env, lp, rec, mipdata_slot_view<char>(rec, MIP_SLOT_CTYPES)), 0);
    EXPECT_EQ(branch_types(), c.branch);
    EXPECT_EQ(problem_types(), c.types);
  }
}

// The root pass never changes a problem presolve did not build; the apply
// step makes real integer columns: rounded bounds, 'B' for [0, 1], the
// counts, the branch types and the row copy in the new type order.
TEST_F(ImpliedInt, RootPassKeepsTheModelAndApplyConverts) {
  // x0 in [0, 1.5] and x1 in [-0.5, 7.5] continuous, y integer: x0 from
  // the first row, x1 from the second once x0 counts.
  cols("CCI", {0, -0.5, 0}, {1.5, 7.5, 5});
  add_row({{2, 2}, {0, 1}}, 'E', 1);   // x0 = 1 - 2y
  add_row({{0, 1}, {1, 1}, {2, 3}}, 'E', 6);
  prepare();
  ASSERT_EQ(implied_int_presolved_owner(lp), nullptr);
  int32_t made = -1;
  ASSERT_EQ(implied_int_root_pass(env, lp, rec, &made), 0);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(work_types(), "BII");
  EXPECT_EQ(problem_types(), "CCI");
  EXPECT_EQ(lp->data->lb[1], -0.5);
  EXPECT_EQ(rec->glob_lb[1], 0.0);
  EXPECT_EQ(rec->glob_ub[0], 1.0);

  ASSERT_EQ(implied_int_apply(env, lp, rec), 0);
  EXPECT_EQ(problem_types(), "BII");
  EXPECT_EQ(branch_types(), "BII");
  EXPECT_EQ(lp->data->nint, 3);
  EXPECT_EQ(lp->data->lb[1], 0.0);
  EXPECT_EQ(lp->data->ub[1], 7.0);
  EXPECT_EQ(lp->data->ub[0], 1.0);
  MipRowCopy rows;
  mip_rowcopy_view(rec, &rows);
  ASSERT_NE(rows.row_begin, nullptr);
  EXPECT_EQ(rows.row_cols[rows.row_begin[1]], 0) << "the new binary leads its row";
}

// Random small MIPs: integer columns in small ranges, continuous columns with
// integral or fractional bounds, equality and inequality rows with integral
// and half coefficients. Solved as given and with the detected columns made
// integer (detection itself off in both solves): the same status and optimum.
TEST_F(ImpliedInt, DetectedTypesKeepTheOptimum) {
  std::mt19937 rng(20261228);
  auto pick = [&](std::vector<double> v) { return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)]; };
  ASSERT_EQ(ZRVsetintparam(env, kParamImpliedIntegers.number, 0), 0);
  int converted_models = 0, compared = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "r");
    // Rows over the integer columns and one or two continuous entries each;
    // a continuous entry is a new column (a singleton so far) or one of the
    // earlier ones.
    const int ni = 2 + trial % 2, m = 2 + trial % 3;
    std::vector<std::vector<std::pair<int, double>>> rows(m);
    std::vector<char> senses(m);
    std::vector<double> rhs(m);
    int nc = 0;
    for (int i = 0; i < m; ++i) {
      const int k = 1 + int(rng() % 2);
      for (int q = 0; q < k; ++q) {
        const int c = nc == 0 || rng() % 2 ? nc++ : int(rng() % nc);
        bool dup = false;
        for (auto [j, a] : rows[i]) dup = dup || j == ni + c;
        if (!dup) rows[i].push_back({ni + c, pick({1, 2, -1, 0.5, 3})});
      }
      for (int j = 0; j < ni; ++j)
        if (rng() % 3) rows[i].push_back({j, pick({1, 2, -2, 3, 4, 0.5})});
      senses[i] = i == 0 || rng() % 2 ? 'E' : (rng() % 2 ? 'L' : 'G');
      rhs[i] = pick({1, 2, 3, 4, 5, 2.5});
    }
    const int n = ni + nc;
    std::string types(size_t(ni), 'I');
    types += std::string(size_t(nc), 'C');
    std::vector<double> lb(n), ub(n), obj(n);
    for (int j = 0; j < n; ++j) {
      lb[j] = pick({0, 0, -1, 0.5});
      ub[j] = j < ni ? pick({1, 2, 3}) : pick({2, 3, 4, 2.5, 1.5, 10});
      obj[j] = pick({-3, -2, -1, 0, 1, 2, 3});
    }
    cols(types, lb, ub, obj);
    for (int i = 0; i < m; ++i) add_row(rows[i], senses[i], rhs[i]);
    prepare();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_REDUCE, 3), 0);
    const int32_t made = detect();
    const std::string detected = work_types();
    ASSERT_EQ(detected.find(IMPLIED_INT_MARK), std::string::npos);
    if (made <= 0) continue;
    ++converted_models;

    auto solve = [&](const std::string &as, double *z) {
      int s = 0;
      ZRVLPptr copy = ZRVcloneprob(env, lp, &s);
      EXPECT_NE(copy, nullptr);
      std::vector<int> idx(n);
      for (int j = 0; j < n; ++j) idx[j] = j;
      std::string t = as;
      EXPECT_EQ(ZRVchgctype(env, copy, n, idx.data(), t.data()), 0);
      EXPECT_EQ(ZRVmipopt(env, copy), 0);
      const int stat = ZRVgetstat(env, copy);
      *z = NAN;
      ZRVgetobjval(env, copy, z);
      ZRVfreeprob(env, &copy);
      return stat;
    };
    double z0 = NAN, z1 = NAN;
    const int s0 = solve(types, &z0), s1 = solve(detected, &z1);
    const bool opt0 = s0 == 101 || s0 == 102, opt1 = s1 == 101 || s1 == 102;
    EXPECT_EQ(opt0, opt1) << "as given " << s0 << ", detected " << detected << " " << s1;
    if (opt0 && opt1) {
      ++compared;
      EXPECT_NEAR(z0, z1, 1e-6 * (1 + std::fabs(z0))) << "detected " << detected;
    }
  }
  EXPECT_GT(converted_models, 50);
  EXPECT_GT(compared, 30);
  RecordProperty("compared", compared);
}

}  // namespace
