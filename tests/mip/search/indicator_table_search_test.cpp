// The search honours a problem's single-column indicator table: a small
// fixed-charge model solved once with the table (presolve off, so the
// search runs on the problem and its table) and once written with explicit
// big-M rows, on one and on four threads. Every incumbent the callback is
// shown is checked by hand against the entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <tuple>
#include <vector>

#include "mip/ext/indicator_table.h"
#include "model/edit.h"
#include "model/problem.h"
#include "zarno.h"

namespace {

// Columns: z1, z2, z3 binary; x1, x2 continuous in [0, 10].
constexpr int kZ1 = 0, kZ2 = 1, kZ3 = 2, kX1 = 3, kX2 = 4, kCols = 5;

struct Entry {
  int binary, target, complemented;
  char sense;
  double rhs;
};

// z1 = 0 -> x1 <= 0; z2 = 0 -> x2 <= 0; z1 = 1 -> x1 <= 6;
// z1 = 1 -> z3 >= 1; z3 = 1 -> x2 >= 2.5 (reached through z3: a chain).
const std::vector<Entry> kEntries = {
    {kZ1, kX1, 1, 'L', 0.0}, {kZ2, kX2, 1, 'L', 0.0}, {kZ1, kX1, 0, 'L', 6.0},
    {kZ1, kZ3, 0, 'G', 1.0}, {kZ3, kX2, 0, 'G', 2.5},
};

// min 5 z1 + 4 z2 + x1 + 2 x2 subject to x1 + x2 >= 8. By hand: z2 alone
// gives x2 = 8, cost 20; z1 alone cannot reach 8 (x1 <= 6, x2 <= 0); both
// force z3 = 1 and x2 >= 2.5, best x1 = 5.5, x2 = 2.5: 9 + 5.5 + 5 = 19.5.
// Without the entries the optimum would be 8 (x1 = 8, no binary on).
constexpr double kOptimum = 19.5;

bool entry_holds(const Entry &e, const double *x, double tol) {
  const bool one = x[e.binary] > 0.5;
  if (one == (e.complemented != 0)) return true;  // off
  const double d = x[e.target] - e.rhs;
  return e.sense == 'L' ? d <= tol : e.sense == 'G' ? d >= -tol : std::fabs(d) <= tol;
}

struct Seen {
  std::mutex lock;
  int points = 0, broken = 0;
  const std::vector<Entry> *entries = &kEntries;
};

int check_incumbent(ZRVENVptr, void *, int, void *handle, double, double *x, int *, int *action) {
  *action = 0;
  auto *s = static_cast<Seen *>(handle);
  std::lock_guard<std::mutex> g(s->lock);
  ++s->points;
  for (const Entry &e : *s->entries)
    if (!entry_holds(e, x, 1e-6)) ++s->broken;
  return 0;
}
int check_incumbent_of(ZRVENVptr env, void *cbdata, int where, void *handle, double objval, double *x, int *feas,
                       int *action) {
  return check_incumbent(env, cbdata, where, handle, objval, x, feas, action);
}

class IndicatorTableSearch : public ::testing::TestWithParam<int> {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    lp = ZRVcreateprob(env, &st, "fixed_charge");
    ASSERT_EQ(st, 0);
    columns_and_row();
  }
  void columns_and_row() {
    double obj[kCols] = {5, 4, 0, 1, 2}, lb[kCols] = {0, 0, 0, 0, 0}, ub[kCols] = {1, 1, 1, 10, 10};
    char types[kCols] = {'B', 'B', 'B', 'C', 'C'};
    ASSERT_EQ(ZRVnewcols(env, lp, kCols, obj, lb, ub, types, nullptr), 0);
    row({kX1, kX2}, {1, 1}, 'G', 8);
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  void row(std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, int(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr,
                         nullptr),
              0);
  }
  void install_table(const std::vector<Entry> &entries) {
    auto *e = reinterpret_cast<Environment *>(env);
    auto *p = reinterpret_cast<Problem *>(lp);
    ASSERT_EQ(lp_flush_pending(e, p), 0);
    IndicatorData *t = nullptr;
    ASSERT_EQ(ind_create(int32_t(entries.size()), &t), 0);
    for (const Entry &x : entries)
      ASSERT_EQ(ind_add(t, x.binary, x.target, x.complemented, x.sense, -1, x.rhs, nullptr, nullptr), 0);
    ASSERT_EQ(ind_table_install(e, p, t), 0);
  }
  // The same model with big-M rows (M from the bounds [0, 10]).
  void bigm_rows() {
    row({kX1, kZ1}, {1, -10}, 'L', 0);  // z1 = 0 -> x1 <= 0
    row({kX2, kZ2}, {1, -10}, 'L', 0);  // z2 = 0 -> x2 <= 0
    row({kX1, kZ1}, {1, 4}, 'L', 10);   // z1 = 1 -> x1 <= 6
    row({kZ3, kZ1}, {1, -1}, 'G', 0);   // z1 = 1 -> z3 >= 1
    row({kX2, kZ3}, {1, -2.5}, 'G', 0); // z3 = 1 -> x2 >= 2.5
  }
  void solve(Seen *seen, double *obj, std::vector<double> *x) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, GetParam()), 0);
    ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, check_incumbent, seen), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
    ASSERT_EQ(ZRVgetobjval(env, lp, obj), 0);
    x->assign(kCols, 0.0);
    ASSERT_EQ(ZRVgetx(env, lp, x->data(), 0, kCols - 1), 0);
  }
};

TEST_P(IndicatorTableSearch, TableAndBigMRowsReachTheHandSolvedOptimum) {
  install_table(kEntries);
  Seen seen;
  double obj = 0;
  std::vector<double> x;
  solve(&seen, &obj, &x);
  EXPECT_NEAR(obj, kOptimum, 1e-6);
  for (const Entry &e : kEntries) EXPECT_TRUE(entry_holds(e, x.data(), 1e-6)) << "entry on " << e.binary;
  EXPECT_GT(seen.points, 0);
  EXPECT_EQ(seen.broken, 0) << "of " << seen.points << " incumbents";

  // The same model with big-M rows instead of the table.
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "fixed_charge_bigm");
  ASSERT_EQ(st, 0);
  columns_and_row();
  bigm_rows();
  Seen rows_seen;
  double rows_obj = 0;
  std::vector<double> rows_x;
  solve(&rows_seen, &rows_obj, &rows_x);
  EXPECT_NEAR(rows_obj, kOptimum, 1e-6);
}

// Generated models, each solved with the table and with the big-M rows of
// its entries (M from the bounds [0, 10] of every column): the optima agree
// and the table's answer keeps every entry. Entries of both states and all
// senses, some on binary targets that carry entries of their own (chains).
// The branching rule changes from model to model.
TEST_P(IndicatorTableSearch, GeneratedModelsAgreeWithTheirBigMRows) {
  const int kRules[6] = {0, 1, 2, -1, 3, 4};
  uint64_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return int((seed >> 33) % uint64_t(n));
  };
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE(round);
    const int nb = 8 + next(12), nx = 8 + next(12), n = nb + nx;
    std::vector<double> obj(n), lb(n, 0.0), ub(n);
    std::vector<char> types(n);
    for (int j = 0; j < n; ++j) {
      types[j] = j < nb ? 'B' : 'C';
      ub[j] = j < nb ? 1.0 : 10.0;
      obj[j] = j < nb ? 1 + next(6) : -(1 + next(4));
    }
    std::vector<Entry> entries;
    for (int k = 0; k < nx + 2; ++k) {
      const char sense = "LLGE"[next(4)];
      const bool chain = k >= nx && nb > 1;
      const int target = chain ? next(nb) : nb + k % nx;
      int binary = next(nb);
      if (binary == target) binary = (binary + 1) % nb;
      const double rhs = chain ? double(sense != 'L') : double(next(11));
      entries.push_back({binary, target, next(2), sense, rhs});
    }
    // A budget on the continuous columns, one cover of the binaries and a
    // few rows of small mixed coefficients over all columns.
    std::vector<int> xs, zs;
    for (int j = nb; j < n; ++j) xs.push_back(j);
    for (int j = 0; j < nb; ++j) zs.push_back(j);
    const double budget = 12 + next(10);
    std::vector<std::tuple<std::vector<int>, std::vector<double>, char, double>> extra;
    for (int q = 0; q < 4; ++q) {
      std::vector<int> ix;
      std::vector<double> vx;
      for (int j = 0; j < n; ++j)
        if (next(3) == 0) ix.push_back(j), vx.push_back(double(next(7) - 2));
      const char sn = next(2) ? 'L' : 'G';
      const double rr = double(next(9) - 1);
      if (ix.size() >= 2) extra.emplace_back(ix, vx, sn, rr);
    }
    double opt[2];
    for (int form = 0; form < 2; ++form) {
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, form ? "bigm" : "table");
      ASSERT_EQ(st, 0);
      ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
      row(xs, std::vector<double>(xs.size(), 1.0), 'L', budget);
      row(zs, std::vector<double>(zs.size(), 1.0), 'G', 1);
      for (const auto &x : extra) row(std::get<0>(x), std::get<1>(x), std::get<2>(x), std::get<3>(x));
      if (form == 0) {
        install_table(entries);
      } else {
        for (const Entry &e : entries) {
          const double L = 0, U = ub[e.target], r = e.rhs;
          // On at z = 1: slack (1 - z) M; on at z = 0: slack z M.
          if (e.sense != 'G') {
            if (e.complemented) row({e.target, e.binary}, {1, -(U - r)}, 'L', r);
            else row({e.target, e.binary}, {1, U - r}, 'L', U);
          }
          if (e.sense != 'L') {
            if (e.complemented) row({e.target, e.binary}, {1, r - L}, 'G', r);
            else row({e.target, e.binary}, {1, -(r - L)}, 'G', L);
          }
        }
      }
      Seen seen;
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, GetParam()), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_VARSEL, kRules[round % 6]), 0);
      ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, check_incumbent_of, &seen), 0);
      seen.entries = &entries;
      ASSERT_EQ(ZRVmipopt(env, lp), 0);
      ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, nullptr, nullptr), 0);
      const int stat = ZRVgetstat(env, lp);
      if (stat == ZRV_MIP_INFEASIBLE) {
        opt[form] = 1e75;
        continue;
      }
      ASSERT_EQ(stat, ZRV_MIP_OPTIMAL);
      ASSERT_EQ(ZRVgetobjval(env, lp, &opt[form]), 0);
      std::vector<double> x(n);
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
      for (const Entry &e : entries) EXPECT_TRUE(entry_holds(e, x.data(), 1e-6));
      EXPECT_EQ(seen.broken, 0);
    }
    EXPECT_NEAR(opt[0], opt[1], 1e-6 * (1 + std::fabs(opt[1])));
  }
}

// A table handed to a presolved problem stays while rows are added to that
// problem (cuts and carried rows are added so at restarts): searched without
// it, the problem would answer for another model.
TEST_P(IndicatorTableSearch, AHandedTableOutlivesAddedRows) {
  install_table({{kZ1, kX1, 0, 'L', 6}});
  auto *p = reinterpret_cast<Problem *>(lp);
  const_cast<IndicatorData *>(lp_indicator_data(p))->from_model = 0;
  row({kX1, kX2}, {1, 2}, 'L', 30);
  ASSERT_EQ(lp_flush_pending(reinterpret_cast<Environment *>(env), p), 0);
  const IndicatorData *t = lp_indicator_data(p);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, 1);
}

INSTANTIATE_TEST_SUITE_P(Threads, IndicatorTableSearch, ::testing::Values(1, 4));

}  // namespace
