// Implications derived from mixed rows: the worked rows (a variable upper
// bound, a two-column knapsack, an equality read both ways, one infinite
// contribution, integer rounding), the rows left alone (last column binary,
// a million pairs), and an enumeration over random small mixed rows: every
// implication and every tightened bound holds at every feasible point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/prop/implication_table.h"
#include "mip/run/row_copy.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/edit.h"

namespace {

constexpr double kInf = 1e20;

// Rows over n columns, each given sparse; the entries of a row are put
// binaries first as the row copy does.
struct RowSet {
  std::string types;
  std::vector<double> lb, ub;
  std::vector<std::vector<std::pair<int32_t, double>>> rows;
  std::vector<char> senses;
  std::vector<double> rhs;

  std::vector<int64_t> begin, end;
  std::vector<int32_t> cols;
  std::vector<double> values;
  ImplicationTable *table = nullptr;

  ~RowSet() { impl_table_free(&table); }

  void add(std::vector<std::pair<int32_t, double>> row, char sense, double b) {
    std::stable_sort(row.begin(), row.end(),
                     [this](const auto &x, const auto &y) { return (types[x.first] == 'B') > (types[y.first] == 'B'); });
    rows.push_back(row);
    senses.push_back(sense);
    rhs.push_back(b);
  }

  int derive() {
    const int32_t n = static_cast<int32_t>(types.size()), m = static_cast<int32_t>(rows.size());
    begin.clear();
    end.clear();
    cols.clear();
    values.clear();
    for (const auto &row : rows) {
      begin.push_back(static_cast<int64_t>(cols.size()));
      for (auto [c, a] : row) {
        cols.push_back(c);
        values.push_back(a);
      }
      end.push_back(static_cast<int64_t>(cols.size()));
    }
    lb.resize(n + m, 0.0);
    ub.resize(n + m, kInf);
    impl_table_free(&table);
    EXPECT_EQ(impl_table_alloc(&table, m, n, 10, 1 << 20, nullptr), 0);
    EXPECT_EQ(impl_table_index_create(table), 0);
    TickCounter ticks{};
    return impl_derive_from_row_arrays(table, m, begin.data(), end.data(), cols.data(), values.data(), senses.data(),
                                       rhs.data(), types.data(), types.data(), lb.data(), ub.data(), &ticks);
  }

  struct Impl {
    int32_t premise, value, implied;
    char sense;
    double bound;
    bool operator==(const Impl &o) const {
      return premise == o.premise && value == o.value && implied == o.implied && sense == o.sense &&
             std::fabs(bound - o.bound) < 1e-12;
    }
  };
  std::vector<Impl> all() const {
    std::vector<Impl> out;
    for (int64_t e = 0; e < impl_count(table); ++e) {
      Impl x{};
      impl_get_entry(table, e, &x.premise, &x.value, &x.implied, &x.sense, &x.bound, nullptr);
      out.push_back(x);
    }
    return out;
  }
};

using Impls = std::vector<RowSet::Impl>;

TEST(ImplicationsFromRows, WorkedRows) {
  {  // x - 10 z <= 0, x in [0, 100]: z = 0 => x <= 0, x <= 10, and x's link is z.
    RowSet s;
    s.types = "CB";
    s.lb = {0, 0};
    s.ub = {100, 1};
    s.add({{0, 1}, {1, -10}}, 'L', 0);
    ASSERT_EQ(s.derive(), 0);
    EXPECT_EQ(s.ub[0], 10);
    EXPECT_EQ(s.all(), (Impls{{1, 0, 0, 'U', 0}}));
    EXPECT_EQ(impl_vub_binary(s.table, 0), 1);
  }
  {  // 0.6 z + 0.1 x <= 1, x in [0, 10]: z = 1 => x <= 4.
    RowSet s;
    s.types = "BC";
    s.lb = {0, 0};
    s.ub = {1, 10};
    s.add({{0, 0.6}, {1, 0.1}}, 'L', 1);
    ASSERT_EQ(s.derive(), 0);
    ASSERT_EQ(s.all().size(), 1u);
    EXPECT_NEAR(s.all()[0].bound, 4, 1e-12);
    EXPECT_EQ(s.all()[0].value, 1);
    EXPECT_EQ(s.all()[0].sense, 'U');
  }
  {  // x - 10 z = 0 both ways: z = 0 => x <= 0 and z = 1 => x >= 10.
    RowSet s;
    s.types = "CB";
    s.lb = {0, 0};
    s.ub = {100, 1};
    s.add({{0, 1}, {1, -10}}, 'E', 0);
    ASSERT_EQ(s.derive(), 0);
    EXPECT_EQ(s.all(), (Impls{{1, 0, 0, 'U', 0}, {1, 1, 0, 'L', 10}}));
  }
  {  // 3 z + 2 y >= -8, y integer in [-10, 10], read negated: y >= -5.5,
     // rounded to -5, and z = 0 => y >= -4.
    RowSet s;
    s.types = "BI";
    s.lb = {0, -10};
    s.ub = {1, 10};
    s.add({{0, 3}, {1, 2}}, 'G', -8);
    ASSERT_EQ(s.derive(), 0);
    EXPECT_EQ(s.lb[1], -5);
    EXPECT_EQ(s.all(), (Impls{{0, 0, 1, 'L', -4}}));
  }
  {  // 3 z + 2 y <= 8, y integer in [0, 10]: y <= 4 and z = 1 => y <= 2.5,
     // rounded to 2.
    RowSet s;
    s.types = "BI";
    s.lb = {0, 0};
    s.ub = {1, 10};
    s.add({{0, 3}, {1, 2}}, 'L', 8);
    ASSERT_EQ(s.derive(), 0);
    EXPECT_EQ(s.ub[1], 4);
    EXPECT_EQ(s.all(), (Impls{{0, 1, 1, 'U', 2}}));
  }
  {  // One infinite contribution: 5 z + x <= 10, x free: x <= 10, z = 1 => x <= 5.
    RowSet s;
    s.types = "BC";
    s.lb = {0, -kInf};
    s.ub = {1, kInf};
    s.add({{0, 5}, {1, 1}}, 'L', 10);
    ASSERT_EQ(s.derive(), 0);
    EXPECT_EQ(s.ub[1], 10);
    EXPECT_EQ(s.all(), (Impls{{0, 1, 1, 'U', 5}}));
  }
  {  // Two infinite contributions: nothing.
    RowSet s;
    s.types = "BCC";
    s.lb = {0, -kInf, -kInf};
    s.ub = {1, kInf, kInf};
    s.add({{0, 5}, {1, 1}, {2, 1}}, 'L', 10);
    ASSERT_EQ(s.derive(), 0);
    EXPECT_TRUE(s.all().empty());
    EXPECT_EQ(s.ub[1], kInf);
  }
  {  // The last column is binary: nothing, though a continuous column is there.
    RowSet s;
    s.types = "BCB";
    s.lb = {0, 0, 0};
    s.ub = {1, 100, 1};
    s.rows.push_back({{0, -10}, {1, 1}, {2, 1}});
    s.senses.push_back('L');
    s.rhs.push_back(0);
    ASSERT_EQ(s.derive(), 0);
    EXPECT_TRUE(s.all().empty());
    EXPECT_EQ(s.ub[1], 100);
  }
}

// 1000 binaries of weight 1000 and k continuous columns in [0, 1]: each
// binary at 1 forces every continuous column to 0. A million pairs is too
// many; 999 000 are used (the table keeps what its limit allows).
TEST(ImplicationsFromRows, PairLimit) {
  for (int32_t k : {1000, 999}) {
    RowSet s;
    s.types = std::string(1000, 'B') + std::string(k, 'C');
    s.lb.assign(1000 + k, 0.0);
    s.ub.assign(1000 + k, 1.0);
    std::vector<std::pair<int32_t, double>> row;
    for (int32_t j = 0; j < 1000 + k; ++j) row.push_back({j, j < 1000 ? 1000.0 : 1.0});
    s.add(row, 'L', 1000);
    ASSERT_EQ(s.derive(), 0);
    EXPECT_EQ(impl_count(s.table) > 0, k == 999) << k;
  }
}

// Random small mixed rows: binaries, integer columns of small range and one
// continuous column. For every assignment of the binaries and integers, the
// continuous column's feasible values form an interval (each row bounds it
// on one side or both); the assignment is feasible when the interval is not
// empty, and every implication must hold at both of its ends.
TEST(ImplicationsFromRows, RandomRowsNeverCutOffAFeasiblePoint) {
  std::mt19937 rng(20261228);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int64_t implications = 0, points = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    RowSet s;
    const int nb = pick(1, 3), ni = pick(0, 2), nc = pick(0, 1);
    s.types = std::string(nb, 'B') + std::string(ni, 'I') + std::string(nc, 'C');
    const int n = nb + ni + nc;
    for (int j = 0; j < n; ++j) {
      if (j < nb) {
        s.lb.push_back(0);
        s.ub.push_back(1);
      } else if (j < nb + ni) {
        s.lb.push_back(pick(-2, 0));
        s.ub.push_back(pick(1, 3));
      } else {
        const int kind = pick(0, 3);
        s.lb.push_back(kind == 0 ? -kInf : pick(-6, 0));
        s.ub.push_back(kind == 1 ? kInf : pick(1, 8));
      }
    }
    const int m = pick(1, 3);
    for (int r = 0; r < m; ++r) {
      std::vector<std::pair<int32_t, double>> row;
      for (int j = 0; j < n; ++j)
        if (pick(0, 3) > 0) {
          double a = pick(1, 12) * 0.5;
          if (pick(0, 2) == 0) a = -a;
          row.push_back({j, a});
        }
      if (row.empty()) row.push_back({0, 1.0});
      const char sense = "LGE"[pick(0, 2)];
      s.add(row, sense, pick(-6, 10) * 0.5);
    }
    const std::vector<double> lb0 = s.lb, ub0 = s.ub;
    ASSERT_EQ(s.derive(), 0);
    const Impls found = s.all();
    implications += static_cast<int64_t>(found.size());

    // Enumerate the discrete part.
    std::vector<double> x(n);
    const int nd = nb + ni;
    std::vector<int> digit(nd, 0);
    for (;;) {
      for (int j = 0; j < nd; ++j) x[j] = lb0[j] + digit[j];
      double lo = nc ? lb0[n - 1] : 0, hi = nc ? ub0[n - 1] : 0;
      bool feasible = true;
      for (int r = 0; r < m && feasible; ++r) {
        double act = 0, ac = 0;
        for (auto [c, a] : s.rows[r]) {
          if (c < nd)
            act += a * x[c];
          else
            ac = a;
        }
        const double room = s.rhs[r] - act;  // ac * y (sense) room
        const char sense = s.senses[r];
        auto at_most = [&](double v) { feasible = feasible && v >= -1e-9; };
        if (ac == 0) {
          if (sense != 'G') at_most(room);
          if (sense != 'L') at_most(-room);
          continue;
        }
        // ac * y <= room ('L', 'E') and ac * y >= room ('G', 'E').
        if (sense != 'G') (ac > 0 ? hi : lo) = ac > 0 ? std::min(hi, room / ac) : std::max(lo, room / ac);
        if (sense != 'L') (ac > 0 ? lo : hi) = ac > 0 ? std::max(lo, room / ac) : std::min(hi, room / ac);
      }
      if (feasible && lo <= hi + 1e-9) {
        for (double y : {lo, hi}) {
          if (nc) x[n - 1] = y;
          ++points;
          for (int j = 0; j < n; ++j) {
            ASSERT_GE(x[j], s.lb[j] - 1e-6) << "trial " << trial << " column " << j;
            ASSERT_LE(x[j], s.ub[j] + 1e-6) << "trial " << trial << " column " << j;
          }
          for (const RowSet::Impl &f : found) {
            if (std::lround(x[f.premise]) != f.value) continue;
            const double v = x[f.implied];
            if (f.sense == 'U')
              ASSERT_LE(v, f.bound + 1e-6) << "trial " << trial << " premise " << f.premise << " implied " << f.implied;
            else
              ASSERT_GE(v, f.bound - 1e-6) << "trial " << trial << " premise " << f.premise << " implied " << f.implied;
          }
        }
      }
      int j = 0;
      while (j < nd && lb0[j] + ++digit[j] > ub0[j]) digit[j++] = 0;
      if (j == nd) break;
    }
  }
  EXPECT_GT(implications, 500);
  EXPECT_GT(points, 5000);
}

// Through a solve record: the table is the record's shared one, the rows
// come from its row copy and its root bounds are tightened; an independent
// copy of the record holds its own copy of the table, a sharing one the same.
class ImplicationsOfARecord : public MipTest {};

TEST_F(ImplicationsOfARecord, DeriveIntoTheSharedTableAndCopyIt) {
  add_cols(2);  // x, z in [0, 10]
  std::vector<char> types = {'C', 'B'};
  ASSERT_EQ(ZRVcopyctype(env, lp, types.data()), 0);
  add_row({{0, 1}, {1, -10}}, 'L', 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  int st = -1;
  MipSolveRecord *rec = mipdata_solve_record_create(env, lp, &st);
  ASSERT_EQ(st, 0);
  rec->glob_lb = static_cast<double *>(mem_alloc(3 * sizeof(double)));
  rec->glob_ub = static_cast<double *>(mem_alloc(3 * sizeof(double)));
  const double lb[3] = {0, 0, 0}, ub[3] = {100, 1, 1e20};
  std::copy(lb, lb + 3, rec->glob_lb);
  std::copy(ub, ub + 3, rec->glob_ub);
  TickCounter ticks{};
  ASSERT_EQ(mip_rowcopy_build(lp, rec, &ticks), 0);
  EXPECT_EQ(impl_derive_from_rows(env, lp, rec), 0);  // no table yet: nothing
  ASSERT_EQ(impl_table_create_shared(env, rec, 1, 2), 0);
  auto *table = mipdata_slot_view<ImplicationTable>(rec, MIP_SLOT_IMPLICATIONS);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(impl_derive_from_rows(env, lp, rec), 0);
  EXPECT_EQ(rec->glob_ub[0], 10);
  ASSERT_EQ(impl_count(table), 1);
  EXPECT_EQ(impl_vub_binary(table, 0), 1);

  MipSolveRecord *deep = mipdata_solve_record_clone(env, env, lp, rec, MIP_COPY_INDEPENDENT, &st);
  ASSERT_EQ(st, 0);
  auto *copied = mipdata_slot_view<ImplicationTable>(deep, MIP_SLOT_IMPLICATIONS);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, table);
  EXPECT_EQ(impl_count(copied), 1);
  EXPECT_EQ(impl_vub_binary(copied, 0), 1);
  MipSolveRecord *shared = mipdata_solve_record_clone(env, env, lp, rec, MIP_COPY_SHARE_IMPL, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(mipdata_slot_view<ImplicationTable>(shared, MIP_SLOT_IMPLICATIONS), table);
  mipdata_solve_record_free(env, &shared);
  mipdata_solve_record_free(env, &deep);
  // A second creation replaces the table.
  ASSERT_EQ(impl_table_create_shared(env, rec, 1, 2), 0);
  EXPECT_EQ(impl_count(mipdata_slot_view<ImplicationTable>(rec, MIP_SLOT_IMPLICATIONS)), 0);
  mipdata_solve_record_free(env, &rec);
}

}  // namespace
