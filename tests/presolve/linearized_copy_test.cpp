// Presolve of a problem holding indicator constraints: set-up works on a
// private linearised copy, and every point goes between the user's columns
// and the copy's (the copy's own columns dropped on the way back, range
// columns moved, the copy's auxiliary rules extending a user's point).
//
// The copy's services are those of the presolve module table; a stand-in of
// higher priority linearises the model by hand (what the linearisation
// gives for it: the link row z + x <= 1 for "z = 1 -> x = 0" with binary x)
// and adds an auxiliary column s = x + y with its row and rule, so that the
// copy is wider than the user's problem.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/presolve/mip_presolve.h"
#include "model/mipparts.h"
#include "model/edit.h"
#include "model/problem.h"
#include "modeling/gc_aux_rules.h"
#include "modeling/gc_linearize.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_modules.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "zarno.h"

namespace {

struct StandIn {
  int makes = 0, frees = 0;
  int32_t mode = -1, preind = -1;
  int fail = 0;  // status make answers after making the copy
} g;

int fill_s(Environment *, void *, double *x, int32_t *marks) {
  x[3] = x[1] + x[2];
  gc_aux_mark_filled(marks, 3);
  return 0;
}
const GcAuxRuleOps kSumRule = {.fill = fill_s, .adjust = nullptr, .free = nullptr};

int make(Environment *env, Problem *lp, int32_t mode, Problem **copy) {
  ++g.makes;
  g.mode = mode;
  g.preind = kParamPreind.get(env);
  int st = 0;
  *copy = gc_clone_for_write(env, lp, &st);
  if (st || !*copy) return st ? st : ZRVERR_NO_MEMORY;
  if (g.fail) return g.fail;
  ZRVENVptr api_env = reinterpret_cast<ZRVENVptr>(env);
  ZRVLPptr api_copy = reinterpret_cast<ZRVLPptr>(*copy);
  double zero = 0.0, five = 5.0;
  char cont = 'C';
  if ((st = ZRVnewcols(api_env, api_copy, 1, &zero, &zero, &five, &cont, nullptr))) return st;
  // z + x <= 1 and s - x - y = 0.
  double rhs[2] = {1.0, 0.0};
  char sense[2] = {'L', 'E'};
  int beg[2] = {0, 2};
  int ind[5] = {0, 1, 3, 1, 2};
  double val[5] = {1.0, 1.0, 1.0, -1.0, -1.0};
  if ((st = ZRVaddrows(api_env, api_copy, 0, 2, 5, rhs, sense, beg, ind, val, nullptr, nullptr))) return st;
  if ((st = gc_aux_rule_append(*copy, &kSumRule, nullptr))) return st;
  (*copy)->copy_kind |= GC_COPY_LINEARIZED;
  return lp_flush_pending(env, *copy);
}

void free_copy(Environment *env, Problem *orig, Problem **copy) {
  if (*copy && *copy != orig) {
    ++g.frees;
    lp_free(env, copy);
  }
  *copy = nullptr;
}

int take_rules(Problem *copy, void **rules) {
  GcAuxRuleList *list = nullptr;
  const int st = gc_aux_rules_take(copy, &list);
  *rules = list;
  return st;
}
int fill(Environment *env, const void *rules, double *x, int32_t *marks) {
  return gc_aux_list_apply(env, static_cast<const GcAuxRuleList *>(rules), x, marks);
}
int adjust(Environment *env, const void *rules, double *x) {
  return gc_aux_list_adjust(env, static_cast<const GcAuxRuleList *>(rules), x);
}
void release(void **rules, TickCounter *ticks) {
  auto *list = static_cast<GcAuxRuleList *>(*rules);
  gc_aux_list_free(&list, ticks);
  *rules = nullptr;
}

const PresolveCopyOps kOps = {.make = make,
                              .free_copy = free_copy,
                              .take_rules = take_rules,
                              .fill = fill,
                              .adjust = adjust,
                              .release = release};
const PresolveModule kStandIn = {.name = "test linearised copy",
                                 .priority = 30,
                                 .stages = 0,
                                 .reduce = nullptr,
                                 .unpresolve = nullptr,
                                 .copy_sos_order = nullptr,
                                 .presolve_mip = nullptr,
                                 .solve_mip = nullptr,
                                 .has_mip_search = nullptr,
                                 .restrict_for_lazy = nullptr,
                                 .column_groups = nullptr,
                                 .implied_aggregation = nullptr,
                                 .indicators = nullptr,
                                 .linearized_copy = &kOps};

// max 3z + 3x + y over binaries z, x and y in [0, 4], with 2x + y <= 4,
// the ranged row 1 <= z + x + y <= 6 and the indicator z = 1 -> x = 0.
// Optimum z = 1, x = 0, y = 4 with value 7 (ignoring the indicator,
// z = x = 1, y = 2 gives 8; z = 0 gives at most 5).
class LinearizedCopy : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  Problem *p = nullptr;
  void SetUp() override {
    ASSERT_EQ(presolve_module_register(&kStandIn), 0);
    g = StandIn{};
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    build();
  }
  void build() {
    if (lp) ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "ind");
    ASSERT_EQ(st, 0);
    p = reinterpret_cast<Problem *>(lp);
    double obj[3] = {3, 3, 1}, lb[3] = {0, 0, 0}, ub[3] = {1, 1, 4};
    char type[3] = {'B', 'B', 'C'};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj, lb, ub, type, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    double rhs[2] = {4, 1};
    char sense[2] = {'L', 'R'};
    int beg[2] = {0, 2}, ind[5] = {1, 2, 0, 1, 2};
    double val[5] = {2, 1, 1, 1, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 5, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    int row = 1;
    double range = 5;
    ASSERT_EQ(ZRVchgrngval(env, lp, 1, &row, &range), 0);
    int x = 1;
    double one = 1;
    ASSERT_EQ(ZRVaddindconstr(env, lp, 0, 0, 1, 0.0, 'L', &x, &one, nullptr), 0);
  }
  void TearDown() override {
    if (lp) ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
    presolve_module_unregister(&kStandIn);
  }
  Environment *e() { return reinterpret_cast<Environment *>(env); }
  // The user's problem as the test built it.
  void expect_user_problem_unchanged() {
    EXPECT_EQ(ZRVgetnumcols(env, lp), 3);
    EXPECT_EQ(ZRVgetnumrows(env, lp), 2);
    EXPECT_EQ(ZRVgetnumindconstrs(env, lp), 1);
    char type[3] = {0, 0, 0};
    ASSERT_EQ(ZRVgetctype(env, lp, type, 0, 2), 0);
    EXPECT_EQ(std::string(type, 3), "BBC");
    EXPECT_EQ(p->copy_kind, 0);
  }
};

// ZRVmipopt with presolve on and off (mode 2, no reductions), and with the
// reference solve of the check mode (a MIP solve of the problem itself):
// the hand-solved optimum, a solution over the user's three columns that
// satisfies the indicator, the user's problem unchanged and every copy
// freed.
TEST_F(LinearizedCopy, MipoptSolvesTheLinearisedModelOnTheUsersColumns) {
  struct Case {
    int preind, reference_check, mode;
  } cases[] = {{1, 0, -1}, {0, 0, 2}, {1, 3, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "preind " << c.preind << " check " << c.reference_check);
    build();
    g = StandIn{};
    ZRVsetintparam(env, ZRV_PARAM_PREIND, c.preind);
    param_set_int(e(), kParamReferenceCheck.number, c.reference_check);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
    double z = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, 7.0, 1e-6);
    std::vector<double> x(3, -1.0);
    ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, 2), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-6);
    EXPECT_NEAR(x[1], 0.0, 1e-6);
    EXPECT_NEAR(x[2], 4.0, 1e-6);
    double infeas = -1;
    ASSERT_EQ(ZRVgetindconstrinfeas(env, lp, x.data(), &infeas, 0, 0), 0);
    EXPECT_EQ(infeas, 0.0);
    // Only three columns exist for the user.
    std::vector<double> wide(4, 0.0);
    EXPECT_NE(ZRVgetx(env, lp, wide.data(), 0, 3), 0);
    EXPECT_GE(g.makes, 1);
    EXPECT_EQ(g.frees, g.makes);
    if (c.mode >= 0) {
      EXPECT_EQ(g.mode, c.mode);
      EXPECT_EQ(g.preind, 0);
    }
    expect_user_problem_unchanged();
  }
}

// The record of a presolve without reductions: the working problem has the
// copy's columns, a point of the user's columns is extended by the copy's
// rule when crushed (it satisfies every row of the reduced problem), and
// uncrushing gives the user's columns back, the range column moved to its
// place in the user's problem.
TEST_F(LinearizedCopy, PointsGoBetweenTheUsersColumnsAndTheCopys) {
  ASSERT_EQ(mip_presolve(e(), p, 2), 0);
  const PresolveData *pd = p->presolve;
  ASSERT_NE(pd, nullptr);
  ASSERT_NE(pd->reduced, nullptr);
  EXPECT_EQ(g.frees, g.makes);
  EXPECT_EQ(pd->orig_struct_cols, 4);
  EXPECT_EQ(pd->orig_col_count, 5);
  // Bounds of the original over the copy's columns: the user's, then s's.
  EXPECT_EQ(pd->orig_ub[2], 4.0);
  EXPECT_EQ(pd->orig_ub[3], 5.0);
  expect_user_problem_unchanged();

  const Problem *red = pd->reduced;
  const LpData *rd = red->data;
  const int32_t rn = rd->ncols_total > rd->ncols ? rd->ncols_total : rd->ncols;
  const double user[3] = {0, 1, 2};
  std::vector<double> r(static_cast<size_t>(rn) + 8, 0.0);
  ASSERT_EQ(ZRVcrushx(env, lp, const_cast<double *>(user), r.data()), 0);
  // The reduced point holds every reduced row and bound.
  std::vector<double> act(static_cast<size_t>(rd->nrows), 0.0);
  for (int32_t j = 0; j < rn; ++j) {
    EXPECT_GE(r[j], rd->lb[j] - 1e-9) << j;
    EXPECT_LE(r[j], rd->ub[j] + 1e-9) << j;
    for (int64_t k = rd->matbeg[j]; k < rd->matbeg[j] + rd->matcnt[j]; ++k) act[rd->matind[k]] += rd->matval[k] * r[j];
  }
  for (int32_t i = 0; i < rd->nrows; ++i) {
    const char s = rd->sense[i];
    if (s == 'L' || s == 'E') { EXPECT_LE(act[i], rd->rhs[i] + 1e-9) << i; }
    if (s == 'G' || s == 'E') { EXPECT_GE(act[i], rd->rhs[i] - 1e-9) << i; }
  }

  // Back on the user's columns (three structural and the range column); the
  // slot after them stays as it was.
  std::vector<double> back(5, -99.0);
  ASSERT_EQ(uncrush_x(e(), p, back.data(), r.data(), 4), 0);
  EXPECT_NEAR(back[0], 0.0, 1e-9);
  EXPECT_NEAR(back[1], 1.0, 1e-9);
  EXPECT_NEAR(back[2], 2.0, 1e-9);
  // The range column is the row's activity minus its right-hand side,
  // z + x + y - 1 = 2; the copy's column s = 3 must not stand in for it.
  EXPECT_NEAR(back[3], 2.0, 1e-9);
  EXPECT_EQ(back[4], -99.0);
  double sx[3] = {-1, -1, -1};
  ASSERT_EQ(ZRVuncrushx(env, lp, sx, r.data()), 0);
  EXPECT_NEAR(sx[1] + sx[2], 3.0, 1e-9);
}

// A failing copy (its linearisation or its bound check) ends the set-up
// with its status; the copy is freed and the user's problem unchanged.
TEST_F(LinearizedCopy, FailingCopyIsFreedAndItsStatusReturned) {
  for (int status : {ZRVERR_PRESOLVE_INFEASIBLE, ZRVERR_UNSUPPORTED, ZRVERR_NO_MEMORY}) {
    SCOPED_TRACE(status);
    g = StandIn{};
    g.fail = status;
    EXPECT_EQ(presolve_setup(e(), p, 0, 2), status);
    EXPECT_EQ(g.makes, 1);
    EXPECT_EQ(g.frees, 1);
    presolve_free_data(e(), p);
    expect_user_problem_unchanged();
  }
}

}  // namespace

namespace {

// Models whose indicator constraints the linearisation settles completely,
// solved by ZRVmipopt through the library's own copy services with presolve
// on and off: the hand-solved optimum, a solution over the user's columns
// that satisfies every indicator, and the user's problem as it was.
struct SettledModel {
  const char *name;
  std::vector<double> obj, lb, ub;
  const char *types;
  // Rows: each (indices, values, sense, rhs, range); range 0: none.
  struct Row {
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs, range;
  };
  std::vector<Row> rows;
  int z, complemented;
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
  double optimum;
  std::vector<double> x;
};

const SettledModel kSettled[] = {
    // max 3z + 3x + y, 2x + y <= 4, 1 <= z + x + y <= 6, z = 1 -> x <= 0
    // over binaries z, x: the link row z + x <= 1. Optimum 7 at (1, 0, 4);
    // without the indicator 8.
    {"link row",
     {3, 3, 1},
     {0, 0, 0},
     {1, 1, 4},
     "BBC",
     {{{1, 2}, {2, 1}, 'L', 4, 0}, {{0, 1, 2}, {1, 1, 1}, 'R', 1, 5}},
     0,
     0,
     {1},
     {1},
     'L',
     0,
     7,
     {1, 0, 4}},
    // max 3x + 2y, 2x + y <= 6, z fixed at 1 and z = 1 -> x + y <= 3:
    // a plain row. Optimum 9 at x = 3, y = 0; without it 11.
    {"fixed indicator",
     {0, 3, 2},
     {1, 0, 0},
     {1, 3, 4},
     "BIC",
     {{{1, 2}, {2, 1}, 'L', 6, 0}},
     0,
     0,
     {1, 2},
     {1, 1},
     'L',
     3,
     9,
     {1, 3, 0}},
};

class SettledIndicators : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    if (lp) ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  void build(const SettledModel &m) {
    if (lp) ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, m.name);
    ASSERT_EQ(st, 0);
    const int n = int(m.obj.size());
    std::vector<double> obj = m.obj, lb = m.lb, ub = m.ub;
    std::string types = m.types;
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    for (const SettledModel::Row &r : m.rows) {
      std::vector<int> ind = r.ind;
      std::vector<double> val = r.val;
      double rhs = r.rhs;
      char sense = r.sense;
      int beg = 0;
      ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, int(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr,
                           nullptr),
                0);
      if (r.range != 0) {
        int row = ZRVgetnumrows(env, lp) - 1;
        double range = r.range;
        ASSERT_EQ(ZRVchgrngval(env, lp, 1, &row, &range), 0);
      }
    }
    std::vector<int> ind = m.ind;
    std::vector<double> val = m.val;
    ASSERT_EQ(ZRVaddindconstr(env, lp, m.z, m.complemented, int(ind.size()), m.rhs, m.sense, ind.data(), val.data(),
                              nullptr),
              0);
  }
};

TEST_F(SettledIndicators, MipoptGivesTheHandOptimumOnTheUsersColumns) {
  for (const SettledModel &m : kSettled) {
    for (int preind : {1, 0}) {
      SCOPED_TRACE(testing::Message() << m.name << ", presolve " << preind);
      build(m);
      const int n = int(m.obj.size());
      ZRVsetintparam(env, ZRV_PARAM_PREIND, preind);
      // Without the indicator presolve the link row is not formed: the
      // entry z = 1 -> x <= 0 stays in the table, which the search honours.
      ASSERT_EQ(ZRVmipopt(env, lp), 0);
      const int stat = ZRVgetstat(env, lp);
      EXPECT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
      double z = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
      EXPECT_NEAR(z, m.optimum, 1e-6);
      std::vector<double> x(n + 1, -99.0);
      ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
      for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], m.x[j], 1e-6) << j;
      EXPECT_EQ(x[n], -99.0);
      EXPECT_NE(ZRVgetx(env, lp, x.data(), 0, n), 0);
      double infeas = -1;
      ASSERT_EQ(ZRVgetindconstrinfeas(env, lp, x.data(), &infeas, 0, 0), 0);
      EXPECT_EQ(infeas, 0.0);
      EXPECT_EQ(ZRVgetnumcols(env, lp), n);
      EXPECT_EQ(ZRVgetnumrows(env, lp), int(m.rows.size()));
      EXPECT_EQ(ZRVgetnumindconstrs(env, lp), 1);
      std::string types(n, ' ');
      ASSERT_EQ(ZRVgetctype(env, lp, types.data(), 0, n - 1), 0);
      EXPECT_EQ(types, m.types);
    }
  }
}

int node_callback(ZRVENVptr, void *, int, void *, int *, int *) { return 0; }

// Control callbacks keep presolve from reducing the problem, yet a search
// with them still reads the indicator constraints, through the linearised
// copy of a presolve without reductions.
TEST_F(SettledIndicators, SearchWithControlCallbacksReadsTheLinearisedCopy) {
  const SettledModel &m = kSettled[0];
  build(m);
  ASSERT_EQ(ZRVsetnodecallbackfunc(env, node_callback, nullptr), 0);
  EXPECT_EQ(ZRVmipopt(env, lp), 0);
  double z = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
  EXPECT_NEAR(z, m.optimum, 1e-6);
  ASSERT_EQ(ZRVsetnodecallbackfunc(env, nullptr, nullptr), 0);
}

// An indicator column whose bounds leave no binary value: the copy's
// column is a binary of bounds [2, 3], the copy's bound check answers, and
// the problem is infeasible; the user's column keeps its type.
TEST_F(SettledIndicators, IndicatorColumnWithoutBinaryValueIsInfeasible) {
  int st = 0;
  lp = ZRVcreateprob(env, &st, "no binary value");
  ASSERT_EQ(st, 0);
  double obj[2] = {1, 1}, lb[2] = {2, 0}, ub[2] = {3, 5};
  char types[2] = {'I', 'C'};
  ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, types, nullptr), 0);
  int x = 1;
  double one = 1;
  ASSERT_EQ(ZRVaddindconstr(env, lp, 0, 0, 1, 1.0, 'L', &x, &one, nullptr), 0);
  Environment *e = reinterpret_cast<Environment *>(env);
  Problem *p = reinterpret_cast<Problem *>(lp);
  EXPECT_EQ(presolve_setup(e, p, -1, 1), ZRVERR_PRESOLVE_INFEASIBLE);
  presolve_free_data(e, p);
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_INFEASIBLE);
  char type = 0;
  ASSERT_EQ(ZRVgetctype(env, lp, &type, 0, 0), 0);
  EXPECT_EQ(type, 'I');
}

}  // namespace
