// Indicator constraints through the exported interface: adding and reading
// them back, the refusals of bad input, names, slacks, infeasibilities,
// deletion, what column deletion, clones and permutation do to them, and
// that no LP optimizer solves a problem holding them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/ext/indicator_table.h"
#include "mip/ext/indicators.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "modeling/gc_store.h"
#include "runtime/nameset.h"
#include "solution/probstats.h"
#include "indicator_problem_fixture.h"
#include "zarno.h"

namespace {

constexpr int kIndicatorKind = 6;

class Indicators : public IndicatorProblem {
 protected:
  // n columns in [0, ub] and one row sum x <= 10.
  void columns(int n, double ub = 10.0) {
    add_columns(n, ub);
    std::vector<int> ind;
    std::vector<double> val;
    for (int j = 0; j < n; ++j) ind.push_back(j), val.push_back(1.0);
    row(ind, val, 'L', 10.0);
  }
  struct Read {
    int z = -9, compl_ = -9, nz = -9, type = -9, status = -9;
    double rhs = 0;
    char sense = '?';
    std::vector<int> ind;
    std::vector<double> val;
  };
  Read get(int i) {
    Read r;
    r.ind.assign(16, -1);
    r.val.assign(16, 0.0);
    int surplus = 0;
    r.status = ZRVEgetindicator(env, lp, &r.z, &r.compl_, &r.nz, &r.rhs, &r.sense, r.ind.data(), r.val.data(), 16,
                                &surplus, &r.type, i);
    if (r.status == 0) r.ind.resize(r.nz), r.val.resize(r.nz);
    return r;
  }
  std::string name(int i) {
    char buf[64] = {0};
    int surplus = 0;
    int st = ZRVgetindconstrname(env, lp, buf, sizeof buf, &surplus, i);
    return st ? "error " + std::to_string(st) : std::string(buf);
  }
};

TEST_F(Indicators, StoredAsGivenTypeMaskedZerosDroppedAndReadBack) {
  columns(4);
  ASSERT_EQ(ZRVaddindconstr(env, lp, 0, 0, 3, 4.0, 'L', std::vector<int>{1, 2, 3}.data(),
                            std::vector<double>{1.0, 0.0, -0.0}.data(), nullptr), 0);
  ASSERT_EQ(add(3, 1, {1, 2}, {2.0, -1.5}, 'G', -1.0, 19), 0);
  ASSERT_EQ(add(-1, 0, {}, {}, 'E', 0.0, 2), 0);  // no indicator column, empty linear part
  EXPECT_EQ(ZRVgetnumindconstrs(env, lp), 3);
  EXPECT_EQ(ZRVEgetnumgconstrs(env, lp, kIndicatorKind), 3);
  EXPECT_EQ(ZRVEgetnumgconstrs(env, lp, 1), 4);  // column bounds
  EXPECT_EQ(ZRVEgetnumgconstrs(env, lp, 3), 1);  // rows
  EXPECT_EQ(ZRVEgetnumgconstrs(env, lp, 10), 0);
  EXPECT_EQ(ZRVgetprobtype(env, lp), 1);  // a MIP now

  Read a = get(0);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.z, 0);
  EXPECT_EQ(a.type, 1);  // the plain form always "->"
  EXPECT_EQ(a.ind, std::vector<int>{1});
  EXPECT_EQ(a.val, std::vector<double>{1.0});
  EXPECT_EQ(a.sense, 'L');
  EXPECT_EQ(a.rhs, 4.0);
  Read b = get(1);
  EXPECT_EQ(b.type, 3);  // 19 & 15
  EXPECT_EQ(b.compl_, 1);
  EXPECT_EQ(b.ind, (std::vector<int>{1, 2}));
  EXPECT_EQ(b.val, (std::vector<double>{2.0, -1.5}));
  Read c = get(2);
  EXPECT_EQ(c.z, -1);
  EXPECT_EQ(c.nz, 0);
  EXPECT_EQ(c.type, 2);
  EXPECT_EQ(get(3).status, 1200);
  EXPECT_EQ(get(-1).status, 1200);
}

TEST_F(Indicators, TooSmallSpaceReportsTheSurplus) {
  columns(4);
  ASSERT_EQ(add(0, 0, {1, 2, 3}, {1, 1, 1}, 'L', 2.0), 0);
  int z, cm, nz = 77, surplus = 0, type;
  double rhs;
  char sense;
  int ind[2];
  double val[2];
  EXPECT_EQ(ZRVEgetindicator(env, lp, &z, &cm, &nz, &rhs, &sense, nullptr, nullptr, 0, &surplus, &type, 0), 1207);
  EXPECT_EQ(surplus, -3);
  EXPECT_EQ(ZRVgetindconstr(env, lp, &z, &cm, &nz, &rhs, &sense, ind, val, 2, &surplus, 0), 1207);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(nz, 77);  // left unwritten
  EXPECT_EQ(ind[0], 1);
  EXPECT_EQ(ind[1], 2);
}

TEST_F(Indicators, BadInputIsRefusedAndLeavesNothing) {
  columns(3);
  struct Case {
    const char *what;
    int z, count;
    std::vector<int> ind;
    std::vector<double> val;
    int datacheck, expect;
  };
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {"index n", 0, 1, {3}, {1.0}, 0, 1201},
      {"index -2", 0, 1, {-2}, {1.0}, 0, 1201},
      {"indicator column n", 3, 1, {1}, {1.0}, 0, 1201},
      {"indicator column n, empty part", 3, 0, {}, {}, 0, 1201},
      {"indicator column -2", -2, 1, {1}, {1.0}, 0, 1201},
      {"negative count", 0, -1, {}, {}, 0, 1003},
      {"null arrays", 0, 2, {}, {}, 0, 1004},
      {"NaN checked", 0, 1, {1}, {nan}, 1, 1225},
      {"huge checked", 0, 1, {1}, {1e300 * 1e10}, 1, 1233},
      {"duplicate checked", 0, 2, {1, 1}, {1.0, 2.0}, 1, 1222},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZRVsetintparam(env, ZRV_PARAM_DATACHECK, c.datacheck);
    int st = ZRVEaddindconstr(env, lp, c.z, 0, c.count, 'L', 1.0, c.ind.empty() ? nullptr : (int *)c.ind.data(),
                              c.val.empty() ? nullptr : (double *)c.val.data(), 1, "bad");
    EXPECT_EQ(st, c.expect);
    EXPECT_EQ(ZRVgetnumindconstrs(env, lp), 0);
    EXPECT_EQ(gc_store_of(lp), nullptr);  // no node of a failed add
  }
  ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 0);
  // Unchecked, a NaN and a repeated column are stored as given.
  EXPECT_EQ(add(0, 0, {1, 1}, {nan, 1.0}, 'L', 1.0), 0);
  EXPECT_TRUE(std::isnan(get(0).val[0]));
  EXPECT_EQ(ZRVEaddindconstr(nullptr, lp, 0, 0, 0, 'L', 0, nullptr, nullptr, 1, nullptr), 1002);
  EXPECT_EQ(ZRVEaddindconstr(env, nullptr, 0, 0, 0, 'L', 0, nullptr, nullptr, 1, nullptr), 1009);
  // A batch is all or nothing: a bad second constraint keeps the first out.
  const int32_t cols[2] = {0, 1}, ind[2] = {1, 7};
  const double rhs[2] = {1, 1}, val[2] = {1, 1};
  const char senses[2] = {'L', 'L'};
  const int64_t beg[3] = {0, 1, 2};
  const IndicatorBatch batch{.count = 2, .indicator_columns = cols, .complemented = nullptr, .types = nullptr,
                             .rhs = rhs, .senses = senses, .beg = beg, .ind = ind, .val = val, .names = nullptr};
  EXPECT_EQ(std::abs(lp_add_indicators(env, lp, &batch)), 1201);  // negative: already reported
  EXPECT_EQ(ZRVgetnumindconstrs(env, lp), 1);
}

TEST_F(Indicators, NamesDefaultsLookupAndDeletion) {
  columns(3);
  ASSERT_EQ(add(0, 0, {1}, {1}, 'L', 1), 0);
  EXPECT_EQ(name(0), "error 1219");  // no names yet
  ASSERT_EQ(add(0, 0, {1}, {1}, 'L', 2, 1, "i7"), 0);
  ASSERT_EQ(add(0, 0, {1}, {1}, 'L', 3), 0);
  ASSERT_EQ(add(0, 0, {1}, {1}, 'L', 4, 1, "last"), 0);
  EXPECT_EQ(name(0), "i1");  // earlier entries got defaults
  EXPECT_EQ(name(1), "i7");
  EXPECT_EQ(name(2), "i8");  // numbered after the highest in use
  EXPECT_EQ(name(4), "error 1200");
  int index = -1;
  EXPECT_EQ(ZRVgetindconstrindex(env, lp, "last", &index), 0);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(ZRVgetindconstrindex(env, lp, "nobody", &index), 1210);

  // Deleting 1..2 of 4 keeps the former 0 and 3 with their names.
  EXPECT_EQ(ZRVEdelgconstrs(env, lp, kIndicatorKind, 2, 1), 0);  // end < begin: nothing
  EXPECT_EQ(ZRVEdelgconstrs(env, lp, 27, 0, 0), 1003);
  EXPECT_EQ(ZRVEdelgconstrs(env, lp, kIndicatorKind, 1, 2), 0);
  EXPECT_EQ(ZRVgetnumindconstrs(env, lp), 2);
  EXPECT_EQ(name(0), "i1");
  EXPECT_EQ(name(1), "last");
  EXPECT_EQ(get(1).rhs, 4.0);
  EXPECT_EQ(ZRVdelindconstrs(env, lp, 1, 0), 1200);  // end < begin
  EXPECT_EQ(ZRVdelindconstrs(env, lp, 0, 2), 1200);
  EXPECT_EQ(ZRVdelindconstrs(env, lp, 0, 1), 0);
  EXPECT_EQ(ZRVgetnumindconstrs(env, lp), 0);
  EXPECT_EQ(gc_store_of(lp), nullptr);  // the last ones take the store
  EXPECT_EQ(ZRVEgetnumgconstrs(env, lp, kIndicatorKind), 0);
  ASSERT_EQ(add(0, 0, {1}, {1}, 'L', 1), 0);  // a new store
  EXPECT_EQ(ZRVdelnames(env, lp), 0);
  EXPECT_EQ(ZRVgetnumindconstrs(env, lp), 1);
}

TEST_F(Indicators, SlacksAndInfeasibilitiesAtAPoint) {
  columns(3, 100.0);
  ASSERT_EQ(add(0, 0, {1, 2}, {1, 1}, 'L', 5), 0);   // 0: ->
  ASSERT_EQ(add(0, 1, {1, 2}, {1, 1}, 'L', 5), 0);   // 1: -> complemented
  ASSERT_EQ(add(0, 0, {1, 2}, {1, 1}, 'L', 5, 2), 0);  // 2: <-
  ASSERT_EQ(add(0, 0, {1, 2}, {1, 1}, 'G', 5, 3), 0);  // 3: <->
  struct Case {
    double z, act;
    std::vector<double> slack, infeas;
  };
  // x1 + x2 = act, with x1 = act and x2 = 0.
  const std::vector<Case> cases = {
      // Indicator at 1 within the tolerance: 0, 2, 3 active; 0 violated.
      {0.99999999, 6.0, {-1, 1e20, -1, -1}, {1, 0, 0, 0}},
      // At 0 within the tolerance: only the complemented one active.
      {0.000001, 6.0, {1e20, -1, 1e20, 1e20}, {0, 1, 0, 1.001}},
      // Activity just above the right-hand side, inside the margin.
      {0.0, 5.0005, {1e20, -0.0005, 1e20, 1e20}, {0, 0.0005, -0.0005, 0.0015}},
  };
  for (const Case &c : cases) {
    std::vector<double> x{c.z, c.act, 0.0}, slack(4), infeas(4);
    ASSERT_EQ(ZRVindconstrslackfromx(env, lp, x.data(), slack.data()), 0);
    ASSERT_EQ(ZRVgetindconstrinfeas(env, lp, x.data(), infeas.data(), 0, 3), 0);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(slack[i], c.slack[i], 1e-9) << "z " << c.z << " constraint " << i;
      EXPECT_NEAR(infeas[i], c.infeas[i], 1e-9) << "z " << c.z << " constraint " << i;
    }
  }
  std::vector<double> out(4);
  EXPECT_EQ(ZRVgetindconstrinfeas(env, lp, out.data(), out.data(), 0, 4), 1200);
  EXPECT_EQ(ZRVgetindconstrinfeas(env, lp, out.data(), nullptr, 0, 1), 1004);
}

// The constraint check at a point and the infeasibility query agree:
// a point violates a constraint exactly when its infeasibility is not 0
// (integer data and points, a margin far below the feasibility tolerance).
TEST_F(Indicators, CheckAndInfeasibilityAgreeOnRandomPoints) {
  columns(4, 10.0);
  ZRVsetdblparam(env, 2068, 1e-9);
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> pick(0, 2);
  const char senses[3] = {'L', 'G', 'E'};
  for (int k = 0; k < 12; ++k)
    ASSERT_EQ(add(0, k % 2, {1, 2, 3}, {1.0, double(1 + k % 3), -1.0}, senses[pick(gen)], double(k % 5),
                  1 + k % 3),
              0);
  Environment *e = reinterpret_cast<Environment *>(env);
  GcStore *store = gc_store_of(lp);
  ASSERT_NE(store, nullptr);
  std::uniform_int_distribution<int> value(0, 6);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<double> x{double(trial % 2), double(value(gen)), double(value(gen)), double(value(gen))};
    std::vector<double> infeas(12);
    ASSERT_EQ(ZRVgetindconstrinfeas(env, lp, x.data(), infeas.data(), 0, 11), 0);
    for (int i = 0; i < 12; ++i) {
      const int ok = gcind_check(e, gc_kind_data(store, kIndicatorKind, i), x.data());
      EXPECT_EQ(ok != 0, infeas[i] == 0.0) << "trial " << trial << " constraint " << i;
    }
  }
  // An indicator column at 0.5 violates whatever the linear part does.
  std::vector<double> half{0.5, 0, 0, 0};
  EXPECT_EQ(gcind_check(e, gc_kind_data(store, kIndicatorKind, 0), half.data()), 0);
}

TEST_F(Indicators, ColumnDeletionRenumbersAndDropsReferences) {
  columns(6);
  ASSERT_EQ(add(5, 0, {1, 3, 5}, {1, 2, 3}, 'L', 1), 0);
  ASSERT_EQ(add(2, 0, {4}, {1}, 'L', 1), 0);
  EXPECT_EQ(gc_column_refcount(lp, 5), 2);
  ASSERT_EQ(ZRVdelcols(env, lp, 2, 3), 0);
  Read a = get(0);
  EXPECT_EQ(a.z, 3);
  EXPECT_EQ(a.ind, (std::vector<int>{1, 3}));
  EXPECT_EQ(a.val, (std::vector<double>{1, 3}));
  Read b = get(1);
  EXPECT_EQ(b.z, -1);  // its indicator column went
  EXPECT_EQ(b.ind, std::vector<int>{2});
  EXPECT_EQ(gc_column_refcount(lp, 3), 2);  // old column 5
  EXPECT_EQ(gc_column_refcount(lp, 2), 1);  // old column 4
  EXPECT_EQ(gc_column_refcount(lp, 4), 0);
  EXPECT_EQ(gc_column_refcount(lp, 5), 0);
  // A set deletion {keep, drop, keep, ...}.
  std::vector<int> flags{0, 1, 0, 0};
  ASSERT_EQ(ZRVdelsetcols(env, lp, flags.data()), 0);
  EXPECT_EQ(get(0).ind, (std::vector<int>{2}));
  EXPECT_EQ(get(0).z, 2);
  // Columns added later are plain new columns.
  double obj = 0, lb = 0, ub = 1;
  ASSERT_EQ(ZRVnewcols(env, lp, 1, &obj, &lb, &ub, nullptr, nullptr), 0);
  ASSERT_EQ(add(3, 0, {0}, {1}, 'G', 1), 0);
  EXPECT_EQ(get(2).z, 3);
}

TEST_F(Indicators, ClonesPermutationAndStatisticsKeepEveryConstraint) {
  columns(5);
  ASSERT_EQ(add(0, 1, {1, 4}, {1, -2}, 'L', 3, 2, "first"), 0);
  ASSERT_EQ(add(4, 0, {2, 3}, {5, 6}, 'E', 1, 3), 0);
  int st = 0;
  ZRVLPptr clone = ZRVcloneprob(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVdelindconstrs(env, lp, 0, 0), 0);  // the clone is independent
  EXPECT_EQ(ZRVgetnumindconstrs(env, clone), 2);
  char buf[16];
  int surplus;
  ASSERT_EQ(ZRVgetindconstrname(env, clone, buf, sizeof buf, &surplus, 0), 0);
  EXPECT_STREQ(buf, "first");
  // A clone of a problem with a single-column table carries the table.
  IndicatorData *t = nullptr;
  ASSERT_EQ(ind_create(2, &t), 0);
  ASSERT_EQ(ind_add(t, 0, 1, 1, 'G', -1, 2.0, nullptr, nullptr), 0);
  Environment *e = reinterpret_cast<Environment *>(env);
  ZRVLPptr plain = ZRVcreateprob(env, &st, "plain");
  std::vector<double> z(2, 0.0), one(2, 1.0);
  ASSERT_EQ(ZRVnewcols(env, plain, 2, z.data(), z.data(), one.data(), nullptr, nullptr), 0);
  ASSERT_EQ(ind_table_install(e, plain, t), 0);
  EXPECT_EQ(ind_source(plain), IND_SOURCE_TABLE);
  ZRVLPptr plain_clone = ZRVcloneprob(env, plain, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(ZRVgetnumindconstrs(env, plain_clone), 1);
  {
    int zc, cm, nz, ind;
    double rhs, val;
    char sense;
    ASSERT_EQ(ZRVgetindconstr(env, plain_clone, &zc, &cm, &nz, &rhs, &sense, &ind, &val, 1, &surplus, 0), 0);
    EXPECT_EQ(zc, 0);
    EXPECT_EQ(cm, 1);
    EXPECT_EQ(ind, 1);
    EXPECT_EQ(val, 1.0);
  }
  ZRVfreeprob(env, &plain_clone);
  ZRVfreeprob(env, &plain);

  // Permutation: the same constraints over the permuted columns, checked on
  // the column names.
  ZRVLPptr perm = clone;
  std::vector<std::string> names{"a", "b", "c", "d", "e"};
  for (int j = 0; j < 5; ++j) {
    std::vector<int> jj{j};
    char *n = names[j].data();
    ASSERT_EQ(ZRVchgcolname(env, perm, 1, jj.data(), &n), 0);
  }
  ASSERT_EQ(lp_random_permute(e, perm), 0);
  ASSERT_EQ(ZRVgetnumindconstrs(env, perm), 2);
  auto colname = [&](int j) {
    char nb[8];
    char *p = nullptr;
    int s = 0;
    ZRVgetcolname(env, perm, &p, nb, sizeof nb, &s, j, j);
    return std::string(p ? p : "?");
  };
  int zc, cm, nz, ind[4];
  double rhs, val[4];
  char sense;
  ASSERT_EQ(ZRVgetindconstr(env, perm, &zc, &cm, &nz, &rhs, &sense, ind, val, 4, &surplus, 1), 0);
  EXPECT_EQ(colname(zc), "e");
  ASSERT_EQ(nz, 2);
  EXPECT_EQ(colname(ind[0]) + colname(ind[1]), "cd");
  EXPECT_EQ(sense, 'E');
  ASSERT_EQ(ZRVgetindconstrname(env, perm, buf, sizeof buf, &surplus, 0), 0);
  EXPECT_STREQ(buf, "first");

  ProbStats stats{};
  ASSERT_EQ(probstats_collect(e, perm, &stats), 0);
  EXPECT_EQ(stats.count[27], 2);  // constraints
  EXPECT_EQ(stats.count[29], 4);  // linear non-zeros
  EXPECT_EQ(stats.count[30], 1);  // complemented
  ZRVfreeprob(env, &perm);
}

TEST_F(Indicators, BasicPresolveFixesAnIndicatorWhoseConstraintCannotHold) {
  // b -> x + y <= 1 with x, y >= 1: b must be 0.
  std::vector<double> obj{0, 1, 1}, lb{0, 1, 1}, ub{1, 5, 5};
  ASSERT_EQ(ZRVnewcols(env, lp, 3, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  ASSERT_EQ(add(0, 0, {1, 2}, {1, 1}, 'L', 1), 0);
  std::vector<double> l(3), u(3);
  ASSERT_EQ(ZRVbasicpresolve(env, lp, l.data(), u.data(), nullptr), 0);
  EXPECT_EQ(l[0], 0.0);
  EXPECT_EQ(u[0], 0.0);
  // Complemented, the same constraint fixes b at 1.
  ASSERT_EQ(ZRVdelindconstrs(env, lp, 0, 0), 0);
  ASSERT_EQ(add(0, 1, {1, 2}, {1, 1}, 'L', 1), 0);
  ASSERT_EQ(ZRVbasicpresolve(env, lp, l.data(), u.data(), nullptr), 0);
  EXPECT_EQ(l[0], 1.0);
  EXPECT_EQ(u[0], 1.0);
}

// The LP optimizers refuse a problem holding them; the MIP optimizer solves
// it through presolve's linearised copy (min x0 + x1 + x2: all zero).
TEST_F(Indicators, LpOptimizersRefuseAProblemHoldingThem) {
  columns(3);
  ASSERT_EQ(add(0, 0, {1}, {1}, 'L', 1), 0);
  for (int presolve : {1, 0}) {
    SCOPED_TRACE(presolve);
    ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve);
    EXPECT_EQ(ZRVlpopt(env, lp), 1811);
    EXPECT_EQ(ZRVbaropt(env, lp), 1811);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    double z = -1, x[3] = {-1, -1, -1}, infeas = -1;
    ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, 0.0, 1e-9);
    ASSERT_EQ(ZRVgetx(env, lp, x, 0, 2), 0);
    ASSERT_EQ(ZRVgetindconstrinfeas(env, lp, x, &infeas, 0, 0), 0);
    EXPECT_EQ(infeas, 0.0);
  }
}

}  // namespace

namespace {

TEST(IndicatorTable, IncidenceListsColumnViewAndNames) {
  IndicatorData *t = nullptr;
  ASSERT_EQ(ind_create(4, &t), 0);
  // Entries: (binary, target) = (2, 0), (1, 3), (2, 3), (1, 0) with names
  // arriving at the third.
  ASSERT_EQ(ind_add(t, 2, 0, 0, 'L', -1, 1.0, nullptr, nullptr), 0);
  ASSERT_EQ(ind_add(t, 1, 3, 1, 'G', -1, 2.0, nullptr, nullptr), 0);
  ASSERT_EQ(ind_add(t, 2, 3, 0, 'E', -1, 3.0, "named", nullptr), 0);
  ASSERT_EQ(ind_add(t, 1, 0, 0, 'L', -1, 4.0, nullptr, nullptr), 0);
  EXPECT_EQ(ind_add(t, 0, 0, 0, 'L', -1, 5.0, nullptr, nullptr), ZRVERR_IND_FULL);
  EXPECT_STREQ(nameset_get(t->names, 0), "i1");
  EXPECT_STREQ(nameset_get(t->names, 2), "named");
  EXPECT_EQ(t->state[1], IND_STATE_ACTIVE_ON_ZERO);
  t->state[3] = IND_STATE_ALWAYS_ACTIVE;  // in the target list, not in the binary list
  ASSERT_EQ(ind_build_by_binary(t, 4, 1, nullptr), 0);
  ASSERT_EQ(ind_build_by_target(t, 4, 1, nullptr), 0);
  auto list = [](const int32_t *begin, const int32_t *items, int c) {
    return std::vector<int32_t>(items + begin[c], items + begin[c + 1]);
  };
  EXPECT_EQ(list(t->by_binary_begin, t->by_binary_list, 1), std::vector<int32_t>{1});
  EXPECT_EQ(list(t->by_binary_begin, t->by_binary_list, 2), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(list(t->by_binary_begin, t->by_binary_list, 0), std::vector<int32_t>{});
  EXPECT_EQ(list(t->by_target_begin, t->by_target_list, 0), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(list(t->by_target_begin, t->by_target_list, 3), (std::vector<int32_t>{1, 2}));
  int64_t *begin = nullptr;
  int32_t *counts = nullptr, *index = nullptr;
  double *values = nullptr;
  ASSERT_EQ(ind_mps_column_view(t, 4, &begin, &counts, &index, &values, nullptr), 0);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[3], 2);
  EXPECT_EQ(index[begin[3]], 1);
  EXPECT_EQ(index[begin[3] + 1], 2);
  EXPECT_EQ(values[0], 1.0);
  mem_free(&begin);
  mem_free(&counts);
  mem_free(&index);
  mem_free(&values);
  IndicatorData *copy = nullptr;
  ASSERT_EQ(ind_copy_data(&copy, t, 0, 4, nullptr), 0);
  EXPECT_EQ(copy->count, 4);
  EXPECT_STREQ(nameset_get(copy->names, 2), "named");
  EXPECT_EQ(list(copy->by_target_begin, copy->by_target_list, 3), (std::vector<int32_t>{1, 2}));
  ind_free_data(&copy);
  ind_free_data(&t);
  EXPECT_EQ(t, nullptr);
}

TEST_F(Indicators, TheStoreAnswersBeforeTheTable) {
  columns(3);
  IndicatorData *t = nullptr;
  ASSERT_EQ(ind_create(2, &t), 0);
  ASSERT_EQ(ind_add(t, 0, 1, 0, 'L', -1, 9.0, "fromtable", nullptr), 0);
  ASSERT_EQ(ind_add(t, 0, 2, 0, 'L', -1, 8.0, nullptr, nullptr), 0);
  Environment *e = reinterpret_cast<Environment *>(env);
  ASSERT_EQ(ind_table_install(e, lp, t), 0);
  EXPECT_EQ(ZRVgetnumindconstrs(env, lp), 2);
  EXPECT_EQ(name(0), "fromtable");
  ASSERT_EQ(add(1, 0, {2}, {3.0}, 'G', 1.0), 0);
  EXPECT_EQ(ind_source(lp), IND_SOURCE_STORE);
  EXPECT_EQ(ZRVgetnumindconstrs(env, lp), 1);  // counts from the store
  EXPECT_EQ(get(0).rhs, 1.0);
  EXPECT_EQ(get(1).status, 1200);
  EXPECT_EQ(name(0), "error 1219");  // the store's constraints have no names
  EXPECT_EQ(lp_indicator_data(lp), t);  // the table stays beside the store
}

}  // namespace

namespace {

// The store's own bookkeeping: node arrays grow from 32 to 64 slots, column
// counts cover the largest column named (128 first, then doubled), a code
// without a table is refused with the record left to the caller, and a
// buffer walk over the counts matches the constraints.
TEST_F(Indicators, StoreGrowsItsArraysAndRefusesUnknownKinds) {
  columns(301);
  for (int k = 0; k < 33; ++k) ASSERT_EQ(add(0, 0, {k == 32 ? 300 : 127}, {1.0}, 'L', 1.0), 0);
  const GcStore *s = gc_store_of(lp);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind_count, 27);
  EXPECT_EQ(s->kinds[kIndicatorKind].capacity, 64);
  EXPECT_EQ(s->total, 33);
  EXPECT_EQ(s->cols.counts_length, 512);
  EXPECT_EQ(gc_column_refcount(lp, 127), 32);
  EXPECT_EQ(gc_column_refcount(lp, 0), 33);
  EXPECT_EQ(s->cols.flagged_count[0], 33);  // the indicator column's references
  EXPECT_EQ(s->cols.flagged_count[127], 0);
  Environment *e = reinterpret_cast<Environment *>(env);
  for (int kind : {0, 5, 10, 11, 27}) {
    int mine = 0;
    EXPECT_EQ(gc_add(e, lp, &mine, kind, nullptr), ZRVERR_BAD_ARGUMENT) << kind;
  }
  EXPECT_EQ(gc_store_of(lp)->total, 33);
  for (int code = 0; code < 27; ++code)
    // indicators, min, max, piecewise-linear; set variables and their constraints
    EXPECT_EQ(gc_handler_table(code) != nullptr, (code >= kIndicatorKind && code <= 9) || code >= 12) << code;
}

}  // namespace
