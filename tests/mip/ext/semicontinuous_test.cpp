// Semi-continuous ('S') and semi-integer ('N') columns: the replacement by a
// column, a binary, rows and indicator constraints, the rule that recovers
// the binary from x, the continuous relaxation of their bounds, and models
// with such columns solved by the MIP optimizer beside their hand-written
// binary forms (hand-solved optima, every reported point checked on the
// model's own data).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mip/ext/semicontinuous.h"
#include "modeling/gc_aux_rules.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "runtime/status_codes.h"
#include "mip/run_log.h"
#include "test_tmp.h"
#include "zarno.h"

namespace {

constexpr double kInf = 1e20;
constexpr double kTol = 1e-6;

struct Column {
  const char *name;
  double obj, lb, ub;
  char type;
};
struct Row {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};

class Env {
 public:
  ZRVENVptr env = nullptr;
  Env() {
    int st = 0;
    env = ZRVopenZARNO(&st);
  }
  ~Env() { ZRVcloseZARNO(&env); }
};

struct Lp {
  ZRVENVptr env;
  ZRVLPptr lp = nullptr;
  explicit Lp(ZRVENVptr e) : env(e) {
    int st = 0;
    lp = ZRVcreateprob(env, &st, "semi");
  }
  ~Lp() { ZRVfreeprob(env, &lp); }
};

void add_rows(ZRVENVptr env, ZRVLPptr lp, const std::vector<Row> &rows, bool named) {
  int k = 0;
  for (const Row &r : rows) {
    int beg = 0;
    char sense = r.sense;
    double rhs = r.rhs;
    char name[16];
    std::snprintf(name, sizeof name, "r%d", k++);
    char *names[1] = {name};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, int(r.ind.size()), &rhs, &sense, &beg, const_cast<int *>(r.ind.data()),
                         const_cast<double *>(r.val.data()), nullptr, named ? names : nullptr),
              0);
  }
}

void add_columns(ZRVENVptr env, ZRVLPptr lp, const std::vector<Column> &cols, bool named) {
  std::vector<double> obj, lb, ub;
  std::vector<char> type;
  std::vector<char *> names;
  for (const Column &c : cols) {
    obj.push_back(c.obj), lb.push_back(c.lb), ub.push_back(c.ub), type.push_back(c.type);
    names.push_back(const_cast<char *>(c.name));
  }
  ASSERT_EQ(ZRVnewcols(env, lp, int(cols.size()), obj.data(), lb.data(), ub.data(), type.data(),
                       named ? names.data() : nullptr),
            0);
}

std::string col_name(ZRVENVptr env, ZRVLPptr lp, int j) {
  char *name = nullptr;
  char store[64];
  int surplus = 0;
  if (ZRVgetcolname(env, lp, &name, store, sizeof store, &surplus, j, j) != 0 || !name) return "?";
  return name;
}
std::string row_name(ZRVENVptr env, ZRVLPptr lp, int i) {
  char *name = nullptr;
  char store[64];
  int surplus = 0;
  if (ZRVgetrowname(env, lp, &name, store, sizeof store, &surplus, i, i) != 0 || !name) return "?";
  return name;
}

// Row i as "coef*col ... sense rhs" over column indices, coefficients in
// column order.
std::string row_text(ZRVENVptr env, ZRVLPptr lp, int i) {
  int nz = 0, beg = 0, surplus = 0;
  int ind[8];
  double val[8];
  if (ZRVgetrows(env, lp, &nz, &beg, ind, val, 8, &surplus, i, i) != 0) return "?";
  std::vector<std::pair<int, double>> terms;
  for (int k = 0; k < nz; ++k) terms.emplace_back(ind[k], val[k]);
  std::sort(terms.begin(), terms.end());
  std::string s;
  char buf[64];
  for (auto &[j, v] : terms) {
    std::snprintf(buf, sizeof buf, "%g*%d ", v, j);
    s += buf;
  }
  char sense = 0;
  double rhs = 0;
  ZRVgetsense(env, lp, &sense, i, i);
  ZRVgetrhs(env, lp, &rhs, i, i);
  std::snprintf(buf, sizeof buf, "%c %g", sense, rhs);
  return s + buf;
}

// Indicator i as "z<col> <complemented>: <coef>*<col> sense rhs".
std::string indicator_text(ZRVENVptr env, ZRVLPptr lp, int i) {
  int z = -1, comp = -1, nz = 0, surplus = 0;
  double rhs = 0;
  char sense = 0;
  int ind[4];
  double val[4];
  if (ZRVgetindconstr(env, lp, &z, &comp, &nz, &rhs, &sense, ind, val, 4, &surplus, i) != 0) return "?";
  char buf[96];
  std::snprintf(buf, sizeof buf, "z%d %d: %g*%d %c %g", z, comp, nz ? val[0] : 0.0, nz ? ind[0] : -1, sense, rhs);
  return buf;
}

// ---------------------------------------------------------------------------
// The replacement.

TEST(SemiContinuousLinearize, ColumnsBecomeAColumnABinaryRowsAndIndicators) {
  struct Case {
    const char *what;
    double lb, ub;
    char type;
    int emphasis;
    // Expected: the column's bounds and type, the rows (SCLB, SCUB, as
    // written by row_text with x = 0 and z = 1), the indicators.
    double want_lb, want_ub;
    char want_type;
    std::vector<std::string> rows;
    std::vector<std::string> indicators;
  };
  const Case cases[] = {
      {"[2, 5]: two rows", 2, 5, 'S', 0, 0, 5, 'C', {"1*0 -2*1 G 0", "1*0 -5*1 L 0"}, {}},
      {"[2, 1e20]: the upper side as an indicator", 2, kInf, 'S', 0, 0, kInf, 'C', {"1*0 -2*1 G 0"},
       {"z1 1: 1*0 L 0"}},
      {"[2, 1e4] reaches M", 2, 1e4, 'S', 0, 0, 1e4, 'C', {"1*0 -2*1 G 0"}, {"z1 1: 1*0 L 0"}},
      {"[2, 50] under numerical emphasis (M = 10)", 2, 50, 'S', 1, 0, 50, 'C', {"1*0 -2*1 G 0"},
       {"z1 1: 1*0 L 0"}},
      {"[2, 50] by default: two rows", 2, 50, 'S', 0, 0, 50, 'C', {"1*0 -2*1 G 0", "1*0 -50*1 L 0"}, {}},
      {"semi-integer ends integer", 3, 8, 'N', 0, 0, 8, 'I', {"1*0 -3*1 G 0", "1*0 -8*1 L 0"}, {}},
      {"[-3, 5] keeps its negative lower bound", -3, 5, 'S', 0, -3, 5, 'C', {"1*0 3*1 G 0", "1*0 -5*1 L 0"},
       {}},
      {"[-5, -2]: 0 or [-5, -2]", -5, -2, 'S', 0, -5, 0, 'C', {"1*0 5*1 G 0", "1*0 2*1 L 0"}, {}},
      {"[-inf, 5]: the lower side as an indicator", -kInf, 5, 'S', 0, -kInf, 5, 'C', {"1*0 -5*1 L 0"},
       {"z1 1: 1*0 G 0"}},
      {"free: both sides as indicators", -kInf, kInf, 'S', 0, -kInf, kInf, 'C', {},
       {"z1 1: 1*0 G 0", "z1 1: 1*0 L 0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Env e;
    ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_NUMERICALEMPHASIS, c.emphasis), 0);
    Lp p(e.env);
    add_columns(e.env, p.lp, {{"x", 1, c.lb, c.ub, c.type}}, true);
    ASSERT_EQ(sc_linearize(reinterpret_cast<Environment *>(e.env), p.lp), 0);
    ASSERT_EQ(ZRVgetnumcols(e.env, p.lp), 2);
    double lb[2], ub[2];
    char type[2];
    ASSERT_EQ(ZRVgetlb(e.env, p.lp, lb, 0, 1), 0);
    ASSERT_EQ(ZRVgetub(e.env, p.lp, ub, 0, 1), 0);
    ASSERT_EQ(ZRVgetctype(e.env, p.lp, type, 0, 1), 0);
    EXPECT_EQ(lb[0], c.want_lb);
    EXPECT_EQ(ub[0], c.want_ub);
    EXPECT_EQ(type[0], c.want_type);
    EXPECT_EQ(lb[1], 0.0);
    EXPECT_EQ(ub[1], 1.0);
    EXPECT_EQ(type[1], 'B');
    std::vector<std::string> rows, inds;
    for (int i = 0; i < ZRVgetnumrows(e.env, p.lp); ++i) rows.push_back(row_text(e.env, p.lp, i));
    for (int i = 0; i < ZRVgetnumindconstrs(e.env, p.lp); ++i) inds.push_back(indicator_text(e.env, p.lp, i));
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(inds, c.indicators);
  }
}

TEST(SemiContinuousLinearize, NamesComeFromTheColumnOnlyWithBothNameSets) {
  for (const bool row_names : {true, false}) {
    SCOPED_TRACE(row_names ? "row and column names" : "column names only");
    Env e;
    Lp p(e.env);
    add_columns(e.env, p.lp, {{"a", 0, 0, 1, 'C'}, {"x", 1, 2, 5, 'S'}, {"y", 1, 1, 1e20, 'N'}}, true);
    // A row with a name gives the problem row names.
    if (row_names) add_rows(e.env, p.lp, {{{0, 1}, {1, 1}, 'L', 9}}, true);
    ASSERT_EQ(sc_linearize(reinterpret_cast<Environment *>(e.env), p.lp), 0);
    ASSERT_EQ(ZRVgetnumcols(e.env, p.lp), 5);
    const int first = row_names ? 1 : 0;
    ASSERT_EQ(ZRVgetnumrows(e.env, p.lp), first + 3);
    ASSERT_EQ(ZRVgetnumindconstrs(e.env, p.lp), 1);
    // The binaries in the order of their columns, the rows of the first
    // column first.
    EXPECT_EQ(row_text(e.env, p.lp, first), "1*1 -2*3 G 0");
    EXPECT_EQ(row_text(e.env, p.lp, first + 1), "1*1 -5*3 L 0");
    EXPECT_EQ(row_text(e.env, p.lp, first + 2), "1*2 -1*4 G 0");
    EXPECT_EQ(indicator_text(e.env, p.lp, 0), "z4 1: 1*2 L 0");
    const std::vector<std::string> named = {col_name(e.env, p.lp, 3), col_name(e.env, p.lp, 4),
                                            row_name(e.env, p.lp, first), row_name(e.env, p.lp, first + 1),
                                            row_name(e.env, p.lp, first + 2)};
    if (row_names) {
      EXPECT_EQ(named, (std::vector<std::string>{"SCBV_x", "SCBV_y", "SCLB_x", "SCUB_x", "SCLB_y"}));
    } else {
      for (const std::string &n : named) EXPECT_EQ(n.rfind("SC", 0), std::string::npos) << n;
    }
  }
}

TEST(SemiContinuousLinearize, PriorityOrderGainsTheBinariesUnderMipordind) {
  for (const int ordind : {1, 0}) {
    SCOPED_TRACE(ordind);
    Env e;
    ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_MIPORDIND, ordind), 0);
    Lp p(e.env);
    add_columns(e.env, p.lp, {{"x", 1, 2, 5, 'S'}, {"i", 1, 0, 9, 'I'}, {"y", 1, 1, 4, 'N'}}, true);
    // x has an entry, y none.
    int cols[2] = {1, 0}, prio[2] = {3, 7}, dirs[2] = {-1, 1};
    ASSERT_EQ(ZRVcopyorder(e.env, p.lp, 2, cols, prio, dirs), 0);
    ASSERT_EQ(sc_linearize(reinterpret_cast<Environment *>(e.env), p.lp), 0);
    int count = 0, surplus = 0;
    int oc[8], op[8], od[8];
    ASSERT_EQ(ZRVgetorder(e.env, p.lp, &count, oc, op, od, 8, &surplus), 0);
    if (ordind == 1) {
      ASSERT_EQ(count, 4);
      EXPECT_EQ(std::vector<int>(oc, oc + 4), (std::vector<int>{1, 0, 3, 4}));
      EXPECT_EQ(std::vector<int>(op, op + 4), (std::vector<int>{3, 7, 7, 0}));
      EXPECT_EQ(std::vector<int>(od, od + 4), (std::vector<int>{-1, 1, 1, 0}));
    } else {
      EXPECT_EQ(count, 2);
    }
  }
}

TEST(SemiContinuousLinearize, ProblemWithoutSuchColumnsIsLeftAlone) {
  Env e;
  Lp p(e.env);
  add_columns(e.env, p.lp, {{"x", 1, 2, 5, 'I'}}, true);
  ASSERT_EQ(sc_linearize(reinterpret_cast<Environment *>(e.env), p.lp), 0);
  EXPECT_EQ(ZRVgetnumcols(e.env, p.lp), 1);
  EXPECT_EQ(ZRVgetnumrows(e.env, p.lp), 0);
}

// ---------------------------------------------------------------------------
// The rule.

TEST(SemiContinuousRule, BinaryFollowsTheNearerOfZeroAndTheRange) {
  struct Case {
    double l, u, x, want_z;
  };
  const Case cases[] = {
      {2, 5, 1.0, 1},   {2, 5, 0.9, 0},   {2, 5, 0.0, 0},   {2, 5, 7.0, 1},   {2, 5, 3.0, 1},
      {-5, -2, -1.0, 1}, {-5, -2, -0.9, 0}, {-5, -2, -4, 1}, {-3, 5, -0.5, 1}, {-kInf, 5, -1e6, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.l << ", " << c.u << "] at " << c.x);
    ScRuleData rule{.column = 0, .binary = 1, .lower = c.l, .upper = c.u};
    double x[2] = {c.x, -7};
    ASSERT_EQ(sc_set_binary_from_x(nullptr, &rule, x, nullptr), 0);
    EXPECT_EQ(x[1], c.want_z);
    EXPECT_EQ(x[0], c.x);
  }
}

TEST(SemiContinuousRule, MarksTheBinaryAsFilledAndKeepsTheColumnsMark) {
  ScRuleData rule{.column = 0, .binary = 1, .lower = 2, .upper = 5};
  struct Case {
    const char *what;
    int32_t x_mark, z_mark;
    double want_z;
    int32_t want_x_mark, want_z_mark;
  };
  const Case cases[] = {
      {"x given: z set and filled, x stays given", 1, 0, 1, 1, GC_AUX_FILLED},
      {"x not given: nothing", 0, 0, -7, 0, 0},
      {"z excluded: set, its mark kept", 1, -1, 1, 1, -1},
      {"x filled by an earlier rule", GC_AUX_FILLED, 0, 1, GC_AUX_FILLED, GC_AUX_FILLED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    double x[2] = {3, -7};
    int32_t marks[2] = {c.x_mark, c.z_mark};
    ASSERT_EQ(sc_set_binary_from_x(nullptr, &rule, x, marks), 0);
    EXPECT_EQ(x[1], c.want_z);
    EXPECT_EQ(marks[0], c.want_x_mark);
    EXPECT_EQ(marks[1], c.want_z_mark);
  }
}

// ---------------------------------------------------------------------------
// The continuous relaxation.

TEST(SemiContinuousRelaxation, BoundsHoldZeroAndTheRange) {
  Env e;
  Lp p(e.env);
  add_columns(e.env, p.lp, {{"a", 1, 2, 5, 'S'}, {"b", 1, -3, 5, 'S'}, {"c", 1, -5, -2, 'N'}, {"d", 1, 1, 4, 'I'}},
              true);
  ASSERT_EQ(ZRVchgprobtype(e.env, p.lp, 0), 0);
  double lb[4], ub[4];
  ASSERT_EQ(ZRVgetlb(e.env, p.lp, lb, 0, 3), 0);
  ASSERT_EQ(ZRVgetub(e.env, p.lp, ub, 0, 3), 0);
  EXPECT_EQ(std::vector<double>(lb, lb + 4), (std::vector<double>{0, -3, -5, 1}));
  EXPECT_EQ(std::vector<double>(ub, ub + 4), (std::vector<double>{5, 5, 0, 4}));
}

// ---------------------------------------------------------------------------
// Models solved by the MIP optimizer.

struct Model {
  const char *name;
  int objsense;
  std::vector<Column> cols;  // with 'S' and 'N' columns
  std::vector<Row> rows;
  // The binary form: appended binaries (one per semi column, in order) and
  // rows; the semi columns take these bounds and types there.
  std::vector<Column> binary_cols;
  std::vector<Row> binary_rows;
  double optimum;
};

// Each comment gives the hand solution.
std::vector<Model> models() {
  std::vector<Model> v;
  // min x + 2y, x + y >= 1.5, x in {0} u [2, 5]: x = 0 costs 3, x = 2 costs
  // 2 (the relaxation's x = 1.5 would cost 1.5).
  v.push_back({"fixed minimum [2, 5]", 1,
               {{"x", 1, 2, 5, 'S'}, {"y", 2, 0, 10, 'C'}},
               {{{0, 1}, {1, 1}, 'G', 1.5}},
               {{"x", 1, 0, 5, 'C'}, {"y", 2, 0, 10, 'C'}, {"z", 0, 0, 1, 'B'}},
               {{{0, 2}, {1, -2}, 'G', 0}, {{0, 2}, {1, -5}, 'L', 0}},
               2});
  // The same with x unbounded above (indicator form): min x + 4y, x + y >= 1:
  // x = 2 costs 2, x = 0 costs 4.
  v.push_back({"fixed minimum [2, inf)", 1,
               {{"x", 1, 2, kInf, 'S'}, {"y", 4, 0, 10, 'C'}},
               {{{0, 1}, {1, 1}, 'G', 1}},
               {{"x", 1, 0, 1000, 'C'}, {"y", 4, 0, 10, 'C'}, {"z", 0, 0, 1, 'B'}},
               {{{0, 2}, {1, -2}, 'G', 0}, {{0, 2}, {1, -1000}, 'L', 0}},
               2});
  // Semi-integer: min x + 5y, x + y >= 1.2, x in {0, 3, ..., 8}: x = 3
  // costs 3, x = 0 costs 6 (the integer relaxation's x = 2 would cost 2).
  v.push_back({"semi-integer [3, 8]", 1,
               {{"x", 1, 3, 8, 'N'}, {"y", 5, 0, 10, 'C'}},
               {{{0, 1}, {1, 1}, 'G', 1.2}},
               {{"x", 1, 0, 8, 'I'}, {"y", 5, 0, 10, 'C'}, {"z", 0, 0, 1, 'B'}},
               {{{0, 2}, {1, -3}, 'G', 0}, {{0, 2}, {1, -8}, 'L', 0}},
               3});
  // min x over {0} u [-3, 5]: -3 (a lower bound raised to 0 would give 0).
  v.push_back({"negative lower bound [-3, 5]", 1,
               {{"x", 1, -3, 5, 'S'}, {"y", 0, 0, 1, 'C'}},
               {{{0, 1}, {1, 1}, 'L', 6}},
               {{"x", 1, -3, 5, 'C'}, {"y", 0, 0, 1, 'C'}, {"z", 0, 0, 1, 'B'}},
               {{{0, 2}, {1, 3}, 'G', 0}, {{0, 2}, {1, -5}, 'L', 0}},
               -3});
  // max x over {0} u [-5, -2]: 0.
  v.push_back({"negative range [-5, -2] allows 0", -1,
               {{"x", 1, -5, -2, 'S'}, {"y", 0, 0, 1, 'C'}},
               {{{0, 1}, {1, 1}, 'L', 6}},
               {{"x", 1, -5, 0, 'C'}, {"y", 0, 0, 1, 'C'}, {"z", 0, 0, 1, 'B'}},
               {{{0, 2}, {1, 5}, 'G', 0}, {{0, 2}, {1, 2}, 'L', 0}},
               0});
  // max x over {0} u [-5, -2] with x <= -1: -2 (nothing in (-2, -1]).
  v.push_back({"negative range [-5, -2] only", -1,
               {{"x", 1, -5, -2, 'S'}, {"y", 0, 0, 1, 'C'}},
               {{{0}, {1}, 'L', -1}},
               {{"x", 1, -5, 0, 'C'}, {"y", 0, 0, 1, 'C'}, {"z", 0, 0, 1, 'B'}},
               {{{0, 2}, {1, 5}, 'G', 0}, {{0, 2}, {1, 2}, 'L', 0}},
               -2});
  // min x over {0} u (-inf, 5] with x >= -7: -7 (the lower side is an
  // indicator; the binary form bounds x by -1000 instead).
  v.push_back({"no lower bound (-inf, 5]", 1,
               {{"x", 1, -kInf, 5, 'S'}, {"y", 0, 0, 1, 'C'}},
               {{{0}, {1}, 'G', -7}},
               {{"x", 1, -1000, 5, 'C'}, {"y", 0, 0, 1, 'C'}, {"z", 0, 0, 1, 'B'}},
               {{{0, 2}, {1, 1000}, 'G', 0}, {{0, 2}, {1, -5}, 'L', 0}},
               -7});
  // max -x over {0} u [2, 1e20) with x >= 1 (the upper side an indicator):
  // -2 (0 is cut off, 1 is no value of x).
  v.push_back({"zero cut off [2, inf)", -1,
               {{"x", -1, 2, kInf, 'S'}, {"y", 0, 0, 1, 'C'}},
               {{{0}, {1}, 'G', 1}},
               {{"x", -1, 0, 1000, 'C'}, {"y", 0, 0, 1, 'C'}, {"z", 0, 0, 1, 'B'}},
               {{{0, 2}, {1, -2}, 'G', 0}, {{0, 2}, {1, -1000}, 'L', 0}},
               -2});
  // A crossed range [5, 2] leaves only 0: max x + y, x + y <= 4: 4 at y = 4
  // (x = 0; the bounds as a plain box would be empty).
  v.push_back({"crossed range [5, 2] is 0 only", -1,
               {{"x", 1, 5, 2, 'S'}, {"y", 1, 0, 4, 'C'}},
               {{{0, 1}, {1, 1}, 'L', 4}},
               {{"x", 1, 0, 2, 'C'}, {"y", 1, 0, 4, 'C'}, {"z", 0, 0, 1, 'B'}},
               {{{0, 2}, {1, -5}, 'G', 0}, {{0, 2}, {1, -2}, 'L', 0}},
               4});
  // Two semi columns and an integer: max 3a + 2b + c, a + b + c <= 7,
  // a - b <= 1, a in {0} u [4, 6], b in {0, 2, 3}, c integer in [0, 2].
  // a = 4 needs b >= 3: a = 4, b = 3, c = 0: 18 (a = 0: b = 3, c = 2, 8).
  v.push_back({"two semi columns", -1,
               {{"a", 3, 4, 6, 'S'}, {"b", 2, 2, 3, 'N'}, {"c", 1, 0, 2, 'I'}},
               {{{0, 1, 2}, {1, 1, 1}, 'L', 7}, {{0, 1}, {1, -1}, 'L', 1}},
               {{"a", 3, 0, 6, 'C'}, {"b", 2, 0, 3, 'I'}, {"c", 1, 0, 2, 'I'}, {"za", 0, 0, 1, 'B'},
                {"zb", 0, 0, 1, 'B'}},
               {{{0, 3}, {1, -4}, 'G', 0},
                {{0, 3}, {1, -6}, 'L', 0},
                {{1, 4}, {1, -2}, 'G', 0},
                {{1, 4}, {1, -3}, 'L', 0}},
               18});
  return v;
}

// The violations of x against the model's own data ("" when none): rows,
// integrality, and each semi column at 0 or within its bounds.
std::string violations(const Model &m, const std::vector<double> &x) {
  std::string why;
  for (size_t j = 0; j < m.cols.size(); ++j) {
    const Column &c = m.cols[j];
    const bool zero = (c.type == 'S' || c.type == 'N') && std::fabs(x[j]) <= kTol;
    if (!zero && (x[j] < c.lb - kTol || x[j] > c.ub + kTol)) why += std::string(" bound ") + c.name;
    if (c.type != 'C' && c.type != 'S' && std::fabs(x[j] - std::round(x[j])) > 1e-5)
      why += std::string(" integrality ") + c.name;
  }
  for (size_t i = 0; i < m.rows.size(); ++i) {
    const Row &r = m.rows[i];
    double a = 0;
    for (size_t k = 0; k < r.ind.size(); ++k) a += r.val[k] * x[r.ind[k]];
    const bool ok = r.sense == 'L' ? a <= r.rhs + kTol : r.sense == 'G' ? a >= r.rhs - kTol : std::fabs(a - r.rhs) <= kTol;
    if (!ok) why += " row " + std::to_string(i);
  }
  return why;
}

void build(ZRVENVptr env, ZRVLPptr lp, const Model &m, bool binary_form) {
  add_columns(env, lp, binary_form ? m.binary_cols : m.cols, true);
  ASSERT_EQ(ZRVchgobjsen(env, lp, m.objsense), 0);
  add_rows(env, lp, m.rows, true);
  if (binary_form) add_rows(env, lp, m.binary_rows, true);
}

// Solves lp: the optimum, the answer and every pool member on the model's
// data over its first columns.
void expect_solved(ZRVENVptr env, ZRVLPptr lp, const Model &m) {
  ASSERT_EQ(ZRVmipopt(env, lp), 0);
  const int stat = ZRVgetstat(env, lp);
  ASSERT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << stat;
  double obj = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
  EXPECT_NEAR(obj, m.optimum, 1e-6);
  const int n = int(m.cols.size());
  std::vector<double> x(n);
  ASSERT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
  EXPECT_EQ(violations(m, x), "");
  for (int s = 0; s < ZRVgetsolnpoolnumsolns(env, lp); ++s) {
    std::vector<double> p(n);
    ASSERT_EQ(ZRVgetsolnpoolx(env, lp, s, p.data(), 0, n - 1), 0);
    EXPECT_EQ(violations(m, p), "") << "pool member " << s;
  }
}

TEST(SemiContinuousModels, SolvedAsTheirBinaryFormsWithPresolveOnAndOff) {
  for (const Model &m : models()) {
    for (const int presolve : {1, 0}) {
      SCOPED_TRACE(testing::Message() << m.name << ", presolve " << presolve);
      Env e;
      ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_PREIND, presolve), 0);
      {
        SCOPED_TRACE("binary form");
        Lp p(e.env);
        build(e.env, p.lp, m, true);
        expect_solved(e.env, p.lp, m);
      }
      SCOPED_TRACE("semi-continuous form");
      Lp p(e.env);
      build(e.env, p.lp, m, false);
      expect_solved(e.env, p.lp, m);
      // The user's model is untouched by the solve.
      EXPECT_EQ(ZRVgetnumcols(e.env, p.lp), int(m.cols.size()));
      std::vector<char> types(m.cols.size());
      ASSERT_EQ(ZRVgetctype(e.env, p.lp, types.data(), 0, int(m.cols.size()) - 1), 0);
      for (size_t j = 0; j < m.cols.size(); ++j) EXPECT_EQ(types[j], m.cols[j].type);
    }
  }
}

TEST(SemiContinuousModels, ReadFromMpsWithScBounds) {
  // The first model: x SC with upper 5 and lower 2, y continuous.
  const std::string mps =
      "NAME          semi\n"
      "ROWS\n"
      " N  obj\n"
      " G  cover\n"
      "COLUMNS\n"
      "    x         obj       1.0          cover     1.0\n"
      "    y         obj       2.0          cover     1.0\n"
      "RHS\n"
      "    rhs       cover     1.5\n"
      "BOUNDS\n"
      " SC bnd       x         5.0\n"
      " LO bnd       x         2.0\n"
      " UP bnd       y         10.0\n"
      "ENDATA\n";
  const std::string path = test_tmp_path("semicontinuous_read.mps");
  std::ofstream(path) << mps;
  const Model m = models()[0];
  for (const int presolve : {1, 0}) {
    SCOPED_TRACE(presolve);
    Env e;
    ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_PREIND, presolve), 0);
    Lp p(e.env);
    ASSERT_EQ(ZRVreadcopyprob(e.env, p.lp, path.c_str(), "MPS"), 0);
    char type = 0;
    ASSERT_EQ(ZRVgetctype(e.env, p.lp, &type, 0, 0), 0);
    ASSERT_EQ(type, 'S');
    expect_solved(e.env, p.lp, m);
  }
  std::remove(path.c_str());
}

TEST(SemiContinuousModels, RunWithASparseStartNamingTheColumn) {
  // The first model with a start giving only x = 2 (the optimum): the run
  // reaches the optimum and reports x at 0 or within [2, 5].
  const Model m = models()[0];
  for (const int presolve : {1, 0}) {
    SCOPED_TRACE(presolve);
    Env e;
    ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_PREIND, presolve), 0);
    Lp p(e.env);
    build(e.env, p.lp, m, false);
    int beg = 0, ind = 0, level = 0;  // effort level: automatic
    double val = 2.0;
    ASSERT_EQ(ZRVaddmipstarts(e.env, p.lp, 1, 1, &beg, &ind, &val, &level, nullptr), 0);
    expect_solved(e.env, p.lp, m);
  }
}

// A sparse start of the problem carried to presolve's linearised copy: the
// given columns stay, the binary of a given semi-continuous column is
// computed, the binary of a column not given is left out.
TEST(SemiContinuousModels, SparseStartCrushKeepsTheColumnAndGainsItsBinary) {
  struct Case {
    const char *what;
    std::vector<int> ind;
    std::vector<double> val;
    std::vector<int> want_ind;
    std::vector<double> want_val;
    std::vector<int32_t> want_marks;
  };
  // Columns x (semi-continuous [2, 5]), y; the copy's binary is column 2.
  const Case cases[] = {
      {"only x, in its range", {0}, {3}, {0, 2}, {3, 1}, {1, 0, GC_AUX_FILLED}},
      {"only x, nearer to 0", {0}, {0.9}, {0, 2}, {0.9, 0}, {1, 0, GC_AUX_FILLED}},
      {"only y", {1}, {1.5}, {1}, {1.5}, {0, 1, 0}},
      {"both", {1, 0}, {0, 2}, {0, 1, 2}, {2, 0, 1}, {1, 1, GC_AUX_FILLED}},
  };
  Env e;
  ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_PREIND, 0), 0);
  Lp p(e.env);
  build(e.env, p.lp, models()[0], false);
  ASSERT_EQ(ZRVpresolve(e.env, p.lp, 2), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> ind(3, -1), marks(3, -9);
    std::vector<double> val(3, -1);
    const int32_t n = aux_rules_crush_sparse(reinterpret_cast<Environment *>(e.env), p.lp, int32_t(c.ind.size()),
                                             c.ind.data(), c.val.data(), ind.data(), val.data(), marks.data());
    ASSERT_EQ(n, int32_t(c.want_ind.size()));
    EXPECT_EQ(std::vector<int32_t>(ind.begin(), ind.begin() + n), std::vector<int32_t>(c.want_ind.begin(), c.want_ind.end()));
    EXPECT_EQ(std::vector<double>(val.begin(), val.begin() + n), c.want_val);
    EXPECT_EQ(marks, c.want_marks);
  }
  // An index outside the problem's columns: the input unchanged.
  int bad = 7;
  double v = 1;
  int32_t ind = -1;
  double val = 0;
  EXPECT_EQ(aux_rules_crush_sparse(reinterpret_cast<Environment *>(e.env), p.lp, 1, &bad, &v, &ind, &val, nullptr), 1);
  EXPECT_EQ(ind, 7);
}

void ZRVPUBLIC collect(void *handle, const char *text) { static_cast<std::string *>(handle)->append(text); }

TEST(SemiContinuousModels, TwoRunsGiveTheSameLogTicksAndNodes) {
  const Model m = models().back();
  std::string logs[2];
  double ticks[2] = {-1, -2};
  int nodes[2] = {-1, -2};
  for (int run = 0; run < 2; ++run) {
    Env e;
    ZRVCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
    ASSERT_EQ(ZRVgetchannels(e.env, &results, &warning, &error, &logc), 0);
    ZRVaddfuncdest(e.env, results, &logs[run], collect);
    ZRVaddfuncdest(e.env, warning, &logs[run], collect);
    ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_THREADS, 1), 0);
    Lp p(e.env);
    build(e.env, p.lp, m, false);
    double before = 0;
    ASSERT_EQ(ZRVgetdettime(e.env, &before), 0);
    expect_solved(e.env, p.lp, m);
    ASSERT_EQ(ZRVgetdettime(e.env, &ticks[run]), 0);
    ticks[run] -= before;
    nodes[run] = ZRVgetnodecnt(e.env, p.lp);
    ZRVdelfuncdest(e.env, results, &logs[run], collect);
    ZRVdelfuncdest(e.env, warning, &logs[run], collect);
  }
  EXPECT_FALSE(logs[0].empty());
  EXPECT_EQ(log_first_difference(log_without_seconds(logs[0]), log_without_seconds(logs[1])), "");
  EXPECT_EQ(ticks[0], ticks[1]);
  EXPECT_EQ(nodes[0], nodes[1]);
}

}  // namespace
