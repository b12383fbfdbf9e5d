// Sub-MIP heuristics on a problem with a single-column indicator table: the
// fixings the entries imply before a sub-MIP is built (a table of cases),
// and whole runs in which RINS and local branching find the optimum of a
// fixed-charge model whose entries their sub-MIPs must honour (a sub-MIP
// without them finds only points the incumbent check rejects).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "mip/ext/indicator_table.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/submip_indicators.h"
#include "mip/run/control_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "zarno.h"

namespace {

struct Entry {
  int binary, target, complemented;
  char sense;
  double rhs;
};

IndicatorData *make_table(const std::vector<Entry> &entries) {
  IndicatorData *t = nullptr;
  if (ind_create(int32_t(entries.size()), &t)) return nullptr;
  for (const Entry &e : entries)
    if (ind_add(t, e.binary, e.target, e.complemented, e.sense, -1, e.rhs, nullptr, nullptr)) {
      ind_free_data(&t);
      return nullptr;
    }
  return t;
}

// Columns 0..2 binary, 3..4 continuous in [0, 10] unless a case says so.
struct BoundsCase {
  const char *what;
  std::vector<Entry> entries;
  std::vector<double> lb, ub;            // given
  std::vector<double> want_lb, want_ub;  // after the step
  int want_infeasible;
};

TEST(SubmipIndicatorBounds, FixingsTheEntriesImply) {
  const std::vector<double> lb0{0, 0, 0, 0, 0}, ub0{1, 1, 1, 10, 10};
  const BoundsCase cases[] = {
      {"active indicator bounds its target", {{0, 3, 0, 'L', 4.0}}, {1, 0, 0, 0, 0}, ub0, {1, 0, 0, 0, 0},
       {1, 1, 1, 4, 10}, 0},
      {"inactive indicator leaves the target", {{0, 3, 0, 'L', 4.0}}, lb0, {0, 1, 1, 10, 10}, lb0,
       {0, 1, 1, 10, 10}, 0},
      {"complemented indicator at zero, equality", {{1, 4, 1, 'E', 2.5}}, lb0, {1, 0, 1, 10, 10},
       {0, 0, 0, 0, 2.5}, {1, 0, 1, 10, 2.5}, 0},
      {"fixed target breaking the condition fixes the indicator off", {{0, 3, 0, 'G', 6.0}},
       {0, 0, 0, 5, 0}, {1, 1, 1, 5, 10}, {0, 0, 0, 5, 0}, {0, 1, 1, 5, 10}, 0},
      {"fixed target breaking a complemented entry fixes it at one", {{0, 3, 1, 'L', 0.0}},
       {0, 0, 0, 5, 0}, {1, 1, 1, 5, 10}, {1, 0, 0, 5, 0}, {1, 1, 1, 5, 10}, 0},
      {"a chain through a second indicator", {{1, 4, 0, 'G', 2.5}, {0, 1, 0, 'G', 1.0}}, {1, 0, 0, 0, 0}, ub0,
       {1, 1, 0, 0, 2.5}, ub0, 0},
      {"active indicator against a fixed target", {{0, 3, 0, 'L', 4.0}}, {1, 0, 0, 5, 0}, {1, 1, 1, 5, 10},
       {1, 0, 0, 5, 0}, {1, 1, 1, 5, 10}, 1},
      {"complementary pair against a fixed target", {{0, 3, 0, 'L', 4.0}, {0, 3, 1, 'G', 6.0}}, {0, 0, 0, 5, 0},
       {1, 1, 1, 5, 10}, {0, 0, 0, 5, 0}, {0, 1, 1, 5, 10}, 1},
  };
  for (const BoundsCase &c : cases) {
    SCOPED_TRACE(c.what);
    IndicatorData *t = make_table(c.entries);
    ASSERT_NE(t, nullptr);
    std::vector<double> lb = c.lb, ub = c.ub;
    int infeasible = 0;
    EXPECT_EQ(heur_submip_indicator_bounds(t, 5, lb.data(), ub.data(), 1e-6, &infeasible), 0);
    EXPECT_EQ(infeasible, c.want_infeasible);
    if (!c.want_infeasible) {
      EXPECT_EQ(lb, c.want_lb);
      EXPECT_EQ(ub, c.want_ub);
    }
    ind_free_data(&t);
  }
}

TEST(SubmipIndicatorBounds, SkippedEntriesAndBadColumns) {
  IndicatorData *t = make_table({{0, 3, 0, 'L', 4.0}, {0, 4, 0, 'L', 1.0}});
  ASSERT_NE(t, nullptr);
  t->state[1] = IND_STATE_DROPPED;
  std::vector<double> lb{1, 0, 0, 0, 0}, ub{1, 1, 1, 10, 10};
  int infeasible = 0;
  ASSERT_EQ(heur_submip_indicator_bounds(t, 5, lb.data(), ub.data(), 1e-6, &infeasible), 0);
  EXPECT_EQ(ub[3], 4.0);
  EXPECT_EQ(ub[4], 10.0);
  // A target outside the problem is refused before anything changes.
  t->target_col[0] = 7;
  ub = {1, 1, 1, 10, 10};
  EXPECT_EQ(heur_submip_indicator_bounds(t, 5, lb.data(), ub.data(), 1e-6, &infeasible), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(ub[3], 10.0);
  ind_free_data(&t);
  EXPECT_EQ(heur_submip_indicator_bounds(nullptr, 5, lb.data(), ub.data(), 1e-6, &infeasible), 0);
}

// Fixed charge with extra binaries both the incumbent and the root LP agree
// on. Columns z1..z3 binary (open costs 3, 4, 2.5), x1..x3 in [0, 10] (unit
// costs 1, 2, 3), w1..w8 binary at -1 each; x1 + x2 + x3 >= 12 and
// w1 + w2 <= 1.5; entries z_i = 0 -> x_i <= 0. By hand: opening z1 and z2
// with x1 = 10, x2 = 2 costs 21, every other choice more (z1, z3: 21.5; all
// three: 23.5; z2, z3: 32.5); seven w at one give -7: optimum 14. Without
// the entries the LP and every MIP would settle at 10 + 4 - 7 = 7.
constexpr int kZ = 0, kX = 3, kW = 6, kCols = 14;
constexpr double kOptimum = 14.0;
constexpr int32_t kRinsId = 19;
constexpr int32_t kLocalBranchingId = MIP_HEUR_LOCAL_BRANCHING;

const std::vector<Entry> kEntries = {{kZ, kX, 1, 'L', 0.0}, {kZ + 1, kX + 1, 1, 'L', 0.0}, {kZ + 2, kX + 2, 1, 'L', 0.0}};

bool entries_hold(const double *x) {
  for (const Entry &e : kEntries) {
    const bool on = (x[e.binary] > 0.5) != (e.complemented != 0);
    if (on && x[e.target] > e.rhs + 1e-6) return false;
  }
  return true;
}

// Counts the points one heuristic hands to the incumbent on the model's own
// search (its sub-MIPs have fewer columns).
struct CountedMethod {
  static inline std::atomic<int64_t> found{0};
  static inline const HeurMethodEntry *real = nullptr;
  HeurMethodTable saved = heur_method_table;
  HeurMethodEntry entry{};
  static int counted(const HeurContext *ctx, const HeurMethodRun *run, int32_t *got, double *objective) {
    const int st = real->run(ctx, run, got, objective);
    if (ctx->mip_problem && ctx->mip_problem->data->ncols == kCols && got && *got > 0) found.fetch_add(*got);
    return st;
  }
  explicit CountedMethod(int32_t id) {
    real = heur_method_table.entry[id];
    found.store(0);
    if (!real) return;
    entry = {id, real->name, counted};
    heur_method_table.entry[id] = &entry;
  }
  ~CountedMethod() { heur_method_table = saved; }
};

struct Seen {
  std::mutex lock;
  int points = 0, broken = 0;
};

int check_incumbent(ZRVENVptr, void *, int, void *handle, double, double *x, int *, int *action) {
  *action = 0;
  auto *s = static_cast<Seen *>(handle);
  std::lock_guard<std::mutex> g(s->lock);
  ++s->points;
  if (!entries_hold(x)) ++s->broken;
  return 0;
}

class SubmipHeuristicsOnIndicatorTable : public ::testing::TestWithParam<int> {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
  }
  // The model anew, so that no earlier run's results or starts remain.
  void build() {
    if (lp) ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "fixed_charge");
    ASSERT_EQ(st, 0);
    std::vector<double> obj{3, 4, 2.5, 1, 2, 3}, lb(kCols, 0.0), ub{1, 1, 1, 10, 10, 10};
    std::vector<char> type{'B', 'B', 'B', 'C', 'C', 'C'};
    for (int j = kW; j < kCols; ++j) obj.push_back(-1), ub.push_back(1), type.push_back('B');
    ASSERT_EQ(ZRVnewcols(env, lp, kCols, obj.data(), lb.data(), ub.data(), type.data(), nullptr), 0);
    row({kX, kX + 1, kX + 2}, 'G', 12.0);
    row({kW, kW + 1}, 'L', 1.5);
    auto *e = reinterpret_cast<Environment *>(env);
    auto *p = reinterpret_cast<Problem *>(lp);
    ASSERT_EQ(lp_flush_pending(e, p), 0);
    IndicatorData *t = make_table(kEntries);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(ind_table_install(e, p, t), 0);
  }
  void TearDown() override {
    if (lp) ZRVfreeprob(env, &lp);
    if (env) ZRVcloseZARNO(&env);
  }
  void row(std::vector<int> ind, char sense, double rhs) {
    std::vector<double> val(ind.size(), 1.0);
    int beg = 0;
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, int(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr,
                         nullptr),
              0);
  }
};

// A feasible but poor start (every z open, x1 = 10, x3 = 2, w1 and w3..w8
// at one: 18.5). The root LP leaves z at zero and w2 at a half. RINS fixes
// the w it agrees on; local branching searches near the start; either
// sub-MIP, holding the entries, reaches 14.
struct MethodCase {
  const char *what;
  int32_t id;
  int rins, local_branching;
};

TEST_P(SubmipHeuristicsOnIndicatorTable, SubmipHeuristicsFindTheOptimum) {
  const MethodCase cases[] = {{"RINS", kRinsId, 1, 0}, {"local branching", kLocalBranchingId, -1, 1}};
  for (const MethodCase &c : cases) {
    SCOPED_TRACE(c.what);
    CountedMethod counted(c.id);
    if (!CountedMethod::real) GTEST_SKIP() << c.what << " is not registered in this build";
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, GetParam()), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_RINSHEUR, c.rins), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_LBHEUR, c.local_branching), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_FPHEUR, -1), 0);
    std::vector<double> start{1, 1, 1, 10, 0, 2, 1, 0, 1, 1, 1, 1, 1, 1};
    std::vector<int> cols(kCols);
    for (int j = 0; j < kCols; ++j) cols[j] = j;
    int beg = 0, level = 0;
    ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, kCols, &beg, cols.data(), start.data(), &level, nullptr), 0);
    Seen seen;
    ASSERT_EQ(ZRVsetincumbentcallbackfunc(env, check_incumbent, &seen), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    ZRVsetincumbentcallbackfunc(env, nullptr, nullptr);
    double z = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, kOptimum, 1e-6);
    std::vector<double> x(kCols);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, kCols - 1), 0);
    EXPECT_TRUE(entries_hold(x.data()));
    EXPECT_EQ(seen.broken, 0);
    EXPECT_GE(CountedMethod::found.load(), 1) << c.what << " found no point on the indicator model";
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, SubmipHeuristicsOnIndicatorTable, ::testing::Values(1, 4));

}  // namespace
