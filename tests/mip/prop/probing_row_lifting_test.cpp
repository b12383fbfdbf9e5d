// Lifting of inequality rows by the implications on their slacks: small
// binary models with implications derived by hand (as probing would find
// them), checked against enumeration: every integer point of the model stays
// feasible, no point of the box that the lifted rows accept is cut off by
// the model (the relaxation only shrinks), and the rows come out as
// computed by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/probing_row_lifting.h"
#include "mip/run/row_copy.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "../mip_fixture.h"
#include "model/edit.h"
#include "model/problem.h"

namespace {

// An implication "premise at value => slack of row >= bound"; a premise at
// or above the column count is a row slack.
struct Impl {
  int premise, value, row;
  double bound;
};

struct Model {
  int n = 0;
  std::vector<std::vector<double>> a;  // dense rows
  std::string sense;
  std::vector<double> rhs;
  std::vector<std::vector<int>> cliques;  // literals: +(j+1) plain, -(j+1) complemented
  std::vector<Impl> impls;
};

using Rows = std::map<std::pair<int, int>, double>;  // (row, column) -> value

class ProbingLift : public MipTest {
 protected:
  ZRVLPptr orig = nullptr;
  MipSolveRecord *rec = nullptr;
  std::string results;
  int dummy_presolve = 0;
  Model model;

  void random_models_keep_points(int first, int last);

  void SetUp() override {
    MipTest::SetUp();
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    results.clear();
    msg_add_func_destination(env, res, &results, sink);
    int st = 0;
    orig = ZRVcreateprob(env, &st, "orig");
  }
  void TearDown() override {
    mipdata_solve_record_free(env, &rec);
    ZRVfreeprob(env, &orig);
    MipTest::TearDown();
  }

  // Binary columns, the rows, a record with the root bounds, typed slacks,
  // the row copy, the cliques and the implications.
  void build(const Model &m) {
    model = m;
    const int n = m.n, rows = int(m.a.size());
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 1.0);
    std::string ctype(n, 'B');
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), ctype.data(), nullptr), 0);
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (auto &r : m.a) {
      beg.push_back(int(ind.size()));
      for (int j = 0; j < n; ++j)
        if (r[j] != 0) ind.push_back(j), val.push_back(r[j]);
    }
    std::vector<double> b = m.rhs;
    std::string sense = m.sense;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, rows, int(ind.size()), b.data(), sense.data(), beg.data(), ind.data(),
                         val.data(), nullptr, nullptr),
              0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    int st = 0;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_NE(rec, nullptr);
    rec->glob_lb = static_cast<double *>(mem_alloc(8 * (n + rows)));
    rec->glob_ub = static_cast<double *>(mem_alloc(8 * (n + rows)));
    for (int j = 0; j < n; ++j) rec->glob_lb[j] = 0, rec->glob_ub[j] = 1;
    for (int i = 0; i < rows; ++i) rec->glob_lb[n + i] = 0, rec->glob_ub[n + i] = 1e75;
    auto *ext = static_cast<char *>(mem_alloc(n + rows));
    for (int j = 0; j < n + rows; ++j) ext[j] = j < n ? 'B' : 'C';
    mipdata_slot_set(env, &rec->slots->slot[MIP_SLOT_CTYPES_EXT], MIP_SLOT_CTYPES_EXT, ext, n + rows);
    ASSERT_EQ(mip_rowcopy_build(lp, rec, nullptr), 0);
    mip_slack_classify(lp, rec, nullptr);
    ASSERT_EQ(impl_table_create_shared(env, rec, rows, n), 0);
    ASSERT_EQ(clique_table_create(&rec->cliques, n, 1, nullptr), 0);
    for (auto &c : m.cliques) ASSERT_EQ(clique_table_add(rec->cliques, int(c.size()), c.data(), 0, nullptr, nullptr), 0);
    for (const Impl &e : m.impls)
      ASSERT_EQ(impl_add(impl_table_owned(rec), rec->glob_lb, rec->glob_ub, e.premise, n + e.row, 'C', e.bound, 'L',
                         e.value, 0),
                0);
  }
  // Lifts lp as the presolved problem of orig.
  int lift(bool presolved = true) {
    if (presolved) {
      lp->origin = orig;
      orig->presolve = reinterpret_cast<PresolveData *>(&dummy_presolve);
    }
    const int st = mip_lift_rows_by_probing(env, lp, rec);
    orig->presolve = nullptr;
    lp->origin = lp;
    return st;
  }
  Rows entries() const {
    Rows out;
    const LpData *d = lp->data;
    for (int j = 0; j < d->ncols; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) out[{d->matind[k], j}] = d->matval[k];
    return out;
  }
  std::vector<double> rhs() const { return {lp->data->rhs, lp->data->rhs + lp->data->nrows}; }
  int64_t nonzeros() const { return int64_t(entries().size()); }

  static bool holds(char s, double act, double b) {
    return s == 'L' ? act <= b + 1e-9 : s == 'G' ? act >= b - 1e-9 : std::fabs(act - b) <= 1e-9;
  }
  bool model_holds(const std::vector<double> &x) const {
    for (size_t i = 0; i < model.a.size(); ++i) {
      double act = 0;
      for (int j = 0; j < model.n; ++j) act += model.a[i][j] * x[j];
      if (!holds(model.sense[i], act, model.rhs[i])) return false;
    }
    return true;
  }
  bool lifted_holds(const std::vector<double> &x) const {
    std::vector<double> act(model.a.size(), 0.0);
    for (auto &[key, v] : entries()) act[key.first] += v * x[key.second];
    for (size_t i = 0; i < act.size(); ++i)
      if (!holds(lp->data->sense[i], act[i], lp->data->rhs[i])) return false;
    return true;
  }
  // Every integer point of the model satisfies the lifted rows, and every
  // point of the box the lifted rows accept satisfies the model.
  void expect_valid_and_tighter() const {
    for (uint32_t bits = 0; bits < (1u << model.n); ++bits) {
      std::vector<double> x(model.n);
      for (int j = 0; j < model.n; ++j) x[j] = (bits >> j) & 1;
      if (model_holds(x)) {
        EXPECT_TRUE(lifted_holds(x)) << "integer point " << bits << " lost";
      }
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int s = 0; s < 20000; ++s) {
      std::vector<double> x(model.n);
      for (double &v : x) v = u(rng) < 0.2 ? std::round(u(rng)) : u(rng);
      if (lifted_holds(x)) {
        EXPECT_TRUE(model_holds(x)) << "the relaxation grew at sample " << s;
      }
    }
  }
};

// x0 + x1 + x2 <= 2 beside the clique x1 + x2 <= 1: x0 = 0 leaves the first
// row a slack of at least 1, so it becomes x1 + x2 <= 1 and x0 leaves it.
// 2 x0 + x3 >= 1: x0 = 1 gives it a slack of 1, so x0's coefficient drops
// to 1.
Model cancel_model() {
  Model m;
  m.n = 4;
  m.a = {{1, 1, 1, 0}, {0, 1, 1, 0}, {2, 0, 0, 1}};
  m.sense = "LLG";
  m.rhs = {2, 1, 1};
  m.cliques = {{2, 3}};
  m.impls = {{0, 0, 0, 1.0}, {0, 1, 2, 1.0}};
  return m;
}

TEST_F(ProbingLift, CancelledCoefficientLeavesTheRow) {
  build(cancel_model());
  // The first row's slack s0 = 0 means x0 + x1 + x2 = 2, so x0 = 1; the row
  // it speaks of is rewritten, so the implication must go.
  ASSERT_EQ(impl_add(impl_table_owned(rec), rec->glob_lb, rec->glob_ub, 4, 0, 'B', 1.0, 'L', 0, 0), 0);
  ASSERT_EQ(lift(), 0);
  EXPECT_EQ(impl_first(impl_table_of(rec), 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(entries(), (Rows{{{0, 1}, 1}, {{0, 2}, 1}, {{1, 1}, 1}, {{1, 2}, 1}, {{2, 0}, 1}, {{2, 3}, 1}}));
  EXPECT_EQ(rhs(), (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(results, "Probing removed 1 nonzeros.\n");
  expect_valid_and_tighter();
  // The released slacks are free and their implications gone; the row copy
  // follows the new matrix.
  EXPECT_EQ(rec->glob_ub[4], 1e75);
  EXPECT_EQ(impl_first(impl_table_of(rec), 4, 1, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  MipRowCopy rc;
  mip_rowcopy_view(rec, &rc);
  EXPECT_EQ(rc.nnz, 6);
}

// x2 + x3 <= 2 with the cliques {x0, x2}, {x1, x3} and {x0, x1}: x0 = 1 and
// x1 = 1 each leave the row a slack of 1 and score 1.2 (two cliques each);
// the clique {x0, x1} sums 2.4 and both join: x0 + x1 + x2 + x3 <= 2.
TEST_F(ProbingLift, BestCliqueOfLiteralsJoinsTheRow) {
  Model m;
  m.n = 4;
  m.a = {{0, 0, 1, 1}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 0, 0}};
  m.sense = "LLLL";
  m.rhs = {2, 1, 1, 1};
  m.cliques = {{1, 3}, {2, 4}, {1, 2}};
  m.impls = {{0, 1, 0, 1.0}, {1, 1, 0, 1.0}};
  build(m);
  ASSERT_EQ(lift(), 0);
  const Rows e = entries();
  for (int j = 0; j < 4; ++j) EXPECT_EQ(e.at({0, j}), 1) << j;
  EXPECT_EQ(rhs()[0], 2);
  EXPECT_EQ(nonzeros(), 10);
  EXPECT_EQ(results, "Probing added 2 nonzeros.\n");
  expect_valid_and_tighter();
}

// The slack s1 = 1 - x0 - x2 of x0 + x2 <= 1 is a 0/1 slack; it is 1 only at
// x0 = x2 = 0, which leaves x0 + x1 + x2 <= 2 a slack of at least 1. The row
// takes + s1: x1 <= 1, x0 and x2 cancel.
TEST_F(ProbingLift, RowSlackPremiseIsReplacedByItsRow) {
  Model m;
  m.n = 3;
  m.a = {{1, 1, 1}, {1, 0, 1}};
  m.sense = "LL";
  m.rhs = {2, 1};
  m.impls = {{3 + 1, 1, 0, 1.0}};
  build(m);
  ASSERT_EQ(mipdata_slot_view<char>(rec, MIP_SLOT_CTYPES_EXT)[4], 'B');
  ASSERT_EQ(lift(), 0);
  EXPECT_EQ(entries(), (Rows{{{0, 1}, 1}, {{1, 0}, 1}, {{1, 2}, 1}}));
  EXPECT_EQ(rhs(), (std::vector<double>{1, 1}));
  EXPECT_EQ(results, "Probing removed 2 nonzeros.\n");
  expect_valid_and_tighter();
}

// x0 + x1 >= 1 and 2 x0 + x2 >= 1: x1 = 0 forces x0 = 1, which gives the
// second row a slack of at least 1; the complemented literal on a 'G' row
// adds + x1 and + 1: 2 x0 + x1 + x2 >= 2.
TEST_F(ProbingLift, ComplementedLiteralOnGreaterRow) {
  Model m;
  m.n = 3;
  m.a = {{1, 1, 0}, {2, 0, 1}};
  m.sense = "GG";
  m.rhs = {1, 1};
  m.impls = {{1, 0, 1, 1.0}};
  build(m);
  ASSERT_EQ(lift(), 0);
  EXPECT_EQ(entries(), (Rows{{{0, 0}, 1}, {{0, 1}, 1}, {{1, 0}, 2}, {{1, 1}, 1}, {{1, 2}, 1}}));
  EXPECT_EQ(rhs(), (std::vector<double>{1, 2}));
  expect_valid_and_tighter();
}

// The cases in which nothing or less happens.
TEST_F(ProbingLift, CasesLeavingRowsOrMessages) {
  struct Case {
    const char *name;
    std::vector<Impl> impls;
    bool presolved;
    int restart;
    int display;
    bool changed;
    const char *message;
  };
  const std::vector<Case> cases = {
      {"no implication on a slack", {}, true, 0, 1, false, ""},
      {"implied slack of 1e-4 ignored", {{0, 0, 0, 1e-4}}, true, 0, 1, false, ""},
      {"no presolve record", {{0, 0, 0, 1.0}}, false, 0, 1, false, ""},
      {"presolve repeated: rows change, no message", {{0, 0, 0, 1.0}}, true, 1, 1, true, ""},
      {"display off", {{0, 0, 0, 1.0}}, true, 0, 0, true, ""},
      // Row 0 is lifted first; row 1's only premise is row 0's slack (no
      // fact of the model: it must never be used).
      {"premise only a rewritten row's slack", {{0, 0, 0, 1.0}, {4, 1, 1, 1.0}}, true, 0, 1, true,
       "Probing removed 1 nonzeros.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Model m = cancel_model();
    m.impls = c.impls;
    build(m);
    rec->summary.restart_count = c.restart;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, c.display), 0);
    const Rows before = entries();
    const std::vector<double> rhs_before = rhs();
    ASSERT_EQ(lift(c.presolved), 0);
    EXPECT_EQ(entries() != before || rhs() != rhs_before, c.changed);
    EXPECT_EQ(results, c.message);
    // Rows 1 and 2 never change here.
    EXPECT_EQ(entries().at({1, 1}), 1);
    EXPECT_EQ(entries().at({2, 0}), 2);
    EXPECT_EQ(rhs()[1], 1);
  }
}

// An allocation failing anywhere leaves the matrix and the right-hand sides
// as they were, unless it failed in the rebuild after the merge (the lifted
// rows then stay); no failure crashes or loses an integer point.
TEST_F(ProbingLift, AllocationFailureKeepsTheMatrix) {
  build(cancel_model());
  const Rows before = entries();
  const std::vector<double> rhs_before = rhs();
  const int64_t calls = allocations_made([&] { (void)lift(); });
  const Rows lifted = entries();
  ASSERT_NE(lifted, before);
  ASSERT_GT(calls, 0);
  int unchanged = 0;
  for (int64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE(k);
    TearDown();
    SetUp();
    build(cancel_model());
    int st = 0;
    {
      FailAllocation fail(k);
      st = lift();
    }
    if (st == 0) continue;
    EXPECT_EQ(st, ZRVERR_NO_MEMORY);
    if (entries() == before) {
      EXPECT_EQ(rhs(), rhs_before);
      ++unchanged;
    } else {
      EXPECT_EQ(entries(), lifted);
    }
    expect_valid_and_tighter();
  }
  EXPECT_GT(unchanged, 0);
}

// Bad input answers with a status.
TEST_F(ProbingLift, BadInput) {
  build(cancel_model());
  EXPECT_EQ(mip_lift_rows_by_probing(nullptr, lp, rec), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(mip_lift_rows_by_probing(env, nullptr, rec), ZRVERR_NO_PROBLEM);
  EXPECT_EQ(mip_lift_rows_by_probing(env, lp, nullptr), ZRVERR_NULL_POINTER);
  RowLiftChanges changes{};
  RowLiftWork work{};
  ASSERT_EQ(mip_lift_work_alloc(&work, &changes, 4, 3, 0), 0);
  EXPECT_EQ(mip_lift_row_slack(env, lp, rec, 3, &work, &changes), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(mip_lift_row_slack(env, lp, nullptr, 0, &work, &changes), ZRVERR_NULL_POINTER);
  RowLiftWork small{};
  RowLiftChanges unused{};
  ASSERT_EQ(mip_lift_work_alloc(&small, &unused, 3, 3, 0), 0);
  EXPECT_EQ(mip_lift_row_slack(env, lp, rec, 0, &small, &unused), ZRVERR_BAD_ARGUMENT);
  mip_lift_work_free(&small, &unused);
  EXPECT_EQ(mip_lift_work_alloc(&small, &unused, -1, 3, 0), ZRVERR_BAD_ARGUMENT);
  ASSERT_EQ(mip_lift_change_add(&changes, 7, 0, 1.0), 0);  // no such column
  const Rows before = entries();
  EXPECT_EQ(mip_lift_merge_changes(env, lp, &changes, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(entries(), before);
  mip_lift_work_free(&work, &changes);
}

// The buffer doubles past its first 1024 changes and keeps them all; the
// merge sums a column's changes per row.
TEST_F(ProbingLift, BufferGrowsAndMergeSums) {
  build(cancel_model());
  RowLiftChanges changes{};
  RowLiftWork work{};
  ASSERT_EQ(mip_lift_work_alloc(&work, &changes, 4, 3, 0), 0);
  for (int k = 0; k < 3000; ++k) ASSERT_EQ(mip_lift_change_add(&changes, 3, 0, 1.0 / 1000), 0);
  EXPECT_EQ(changes.count, 3000);
  EXPECT_EQ(changes.capacity, 4096);
  ASSERT_EQ(mip_lift_change_add(&changes, -1, 0, 0.5), 0);
  int64_t change = 0;
  ASSERT_EQ(mip_lift_merge_changes(env, lp, &changes, &change), 0);
  EXPECT_EQ(change, 1);
  EXPECT_NEAR(entries().at({0, 3}), 3.0, 1e-9);
  EXPECT_EQ(rhs()[0], 2.5);
  // Column 3 keeps its rows in order: the new row 0 comes before row 2.
  const LpData *d = lp->data;
  EXPECT_EQ(d->matind[d->matbeg[3]], 0);
  EXPECT_EQ(d->matind[d->matbeg[3] + 1], 2);
  mip_lift_work_free(&work, &changes);
}

// Random binary models with every implication that holds on their integer
// points ("literal => slack >= w", w the least slack over the feasible
// points with the literal, also for the 0/1 slacks of rows with unit
// coefficients) and every conflicting pair of literals as a clique: the
// lifted rows keep every feasible point and accept no point of the box the
// model rejects. Models first to last - 1 of the random sequence; the earlier
// ones are drawn and passed over, so the two tests below together check the
// whole sequence once, and each share lifts in proportion to its size.
constexpr int kRandomModels = 60;
constexpr int kSanitizerModels = 15;  // of them in the sanitizer builds

void ProbingLift::random_models_keep_points(int first, int last) {
  std::mt19937 rng(20261228);
  int lifted = 0;
  for (int trial = 0; trial < last; ++trial) {
    SCOPED_TRACE(trial);
    Model m;
    m.n = 4 + int(rng() % 4);
    const int rows = 2 + int(rng() % 3);
    for (int i = 0; i < rows; ++i) {
      std::vector<double> r(m.n, 0.0);
      const bool unit = rng() % 3 == 0;  // a row whose slack may be 0/1
      double pos = 0;
      for (int j = 0; j < m.n; ++j) {
        const int u = int(rng() % 6);
        r[j] = unit ? (u < 2 ? 1 : 0) : u < 2 ? 0 : u == 5 ? -1 : u - 1;
        if (r[j] > 0) pos += r[j];
      }
      const bool less = unit || rng() % 3;
      m.a.push_back(r);
      m.sense += less ? 'L' : 'G';
      m.rhs.push_back(unit ? std::max(0.0, pos - 1) : less ? std::floor(pos / 2) : 1.0);
    }
    if (trial < first) continue;
    TearDown();
    SetUp();
    std::vector<std::vector<double>> feasible;
    for (uint32_t bits = 0; bits < (1u << m.n); ++bits) {
      std::vector<double> x(m.n);
      for (int j = 0; j < m.n; ++j) x[j] = (bits >> j) & 1;
      model = m;
      if (model_holds(x)) feasible.push_back(x);
    }
    if (feasible.empty()) continue;
    auto slack = [&](int i, const std::vector<double> &x) {
      double act = 0;
      for (int j = 0; j < m.n; ++j) act += m.a[i][j] * x[j];
      return m.sense[i] == 'L' ? m.rhs[i] - act : act - m.rhs[i];
    };
    // Premises: literals, and the slacks that are 0/1 over the box.
    std::vector<std::pair<int, int>> premises;
    for (int j = 0; j < m.n; ++j) premises.push_back({j, 0}), premises.push_back({j, 1});
    for (int p = 0; p < rows; ++p) {
      bool unit = m.sense[p] == 'L';
      double pos = 0;
      for (int j = 0; j < m.n; ++j) unit = unit && (m.a[p][j] == 0 || m.a[p][j] == 1), pos += m.a[p][j];
      if (unit && m.rhs[p] == pos - 1) premises.push_back({m.n + p, 0}), premises.push_back({m.n + p, 1});
    }
    auto premise_holds = [&](std::pair<int, int> q, const std::vector<double> &x) {
      return q.first < m.n ? x[q.first] == q.second : slack(q.first - m.n, x) == q.second;
    };
    for (int i = 0; i < rows; ++i)
      for (auto q : premises) {
        if (q.first == m.n + i) continue;
        double least = 1e30;
        for (auto &x : feasible)
          if (premise_holds(q, x)) least = std::min(least, slack(i, x));
        if (least < 1e29 && least > 1e-4) m.impls.push_back({q.first, q.second, i, least});
      }
    for (int j = 0; j < m.n; ++j)
      for (int k = j + 1; k < m.n; ++k)
        for (int vj = 0; vj < 2; ++vj)
          for (int vk = 0; vk < 2; ++vk) {
            bool both = false;
            for (auto &x : feasible) both = both || (x[j] == vj && x[k] == vk);
            if (!both) m.cliques.push_back({vj ? j + 1 : -(j + 1), vk ? k + 1 : -(k + 1)});
          }
    build(m);
    const Rows before = entries();
    const std::vector<double> rhs_before = rhs();
    ASSERT_EQ(lift(), 0);
    if (entries() != before || rhs() != rhs_before) ++lifted;
    expect_valid_and_tighter();
  }
  // More than 20 of the whole sequence lifted; here the share of them.
  EXPECT_GT(lifted, 20 * (last - first) / kRandomModels);
  std::printf("lifted %d of models %d to %d\n", lifted, first, last - 1);
}

TEST_F(ProbingLift, RandomModelsKeepPointsAndShrink) { random_models_keep_points(0, kSanitizerModels); }

// The rest of the sequence (optimized builds only: every model opens its own
// environment and solve record, slow under the sanitizers).
TEST_F(ProbingLift, RandomModelsKeepPointsAndShrinkOnMoreModels) {
  random_models_keep_points(kSanitizerModels, kRandomModels);
}

}  // namespace
