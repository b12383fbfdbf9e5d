// Runs of every LP method on a model that holds a non-finite value (put in
// behind the refusing edits, as a damaged file or a stray write would): each
// returns at once with the value's error instead of spinning or calling
// garbage optimal; infinite bounds still solve; and a run whose arithmetic
// overflows never reports an optimum with non-finite values.
#include <cmath>
#include <functional>
#include <limits>

#include "entry_fixture.h"
#include "model/valuecheck.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const struct {
  const char *name;
  int (*run)(ZRVENVptr, ZRVLPptr);
} kEntries[] = {
    {"lpopt", ZRVlpopt}, {"primopt", ZRVprimopt}, {"dualopt", ZRVdualopt},
    {"baropt", ZRVbaropt}, {"siftopt", ZRVsiftopt},
};

// min -x - y, x + 2y <= 4, 3x + y <= 6, 0 <= x, y <= 10: optimum -2.8 at (1.6, 1.2).
DenseModel small() {
  DenseModel m;
  m.obj = {-1, -1};
  m.lb = {0, 0};
  m.ub = {10, 10};
  m.rhs = {4, 6};
  m.sense = {'L', 'L'};
  m.a = {{1, 2}, {3, 1}};
  return m;
}

}  // namespace

TEST_F(DrvTest, NonFiniteModelDataStopEveryMethodAtItsEntry) {
  const struct {
    const char *what;
    std::function<void(LpData *)> poison;
    int status;
  } poisons[] = {
      {"NaN cost", [](LpData *d) { d->obj[0] = kNaN; }, 1225},
      {"infinite coefficient", [](LpData *d) { d->matval[d->matbeg[1]] = kInf; }, 1233},
      {"NaN right-hand side", [](LpData *d) { d->rhs[1] = kNaN; }, 1225},
      {"NaN bound", [](LpData *d) { d->ub[0] = kNaN; }, 1225},
      {"infinite offset", [](LpData *d) { d->objoffset = -kInf; }, 1233},
  };
  for (const auto &p : poisons) {
    for (int method = 0; method <= 6; ++method) {
      SCOPED_TRACE(std::string(p.what) + ", method " + std::to_string(method));
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, method), 0);
      Problem *lp = model(small());
      p.poison(lp->data);
      EXPECT_EQ(ZRVlpopt(env, lp), p.status);
      EXPECT_NE(ZRVgetstat(env, lp), 1);
      lp_free(env, &lp);
    }
    for (const auto &e : kEntries) {
      SCOPED_TRACE(std::string(p.what) + ", " + e.name);
      Problem *lp = model(small());
      p.poison(lp->data);
      EXPECT_EQ(e.run(env, lp), p.status);
      EXPECT_NE(ZRVgetstat(env, lp), 1);
      lp_free(env, &lp);
    }
  }
  EXPECT_NE(errors.find("Numeric entry"), std::string::npos);
}

TEST_F(DrvTest, InfiniteBoundsStillMeanNoBound) {
  // min x - y, x + 2y <= 4, -x + y <= 1, x free, y >= 0 without an upper
  // bound: the second row gives x - y >= -1, reached for every y in
  // [0, 5/3], so the optimum is -1.
  DenseModel m = small();
  m.lb = {-kInf, 0};
  m.ub = {kInf, kInf};
  m.obj = {1, -1};
  m.a = {{1, 2}, {-1, 1}};
  m.rhs = {4, 1};
  for (int method = 0; method <= 6; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, method), 0);
    Problem *lp = model(m);
    ASSERT_EQ(ZRVlpopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, -1.0, 1e-7);
    lp_free(env, &lp);
  }
}

TEST_F(DrvTest, OverflowingRunsNeverReportANonFiniteOptimum) {
  // 1e-300 x = 1e300 holds only for x = 1e600, beyond the doubles; every
  // solve of it (presolve off, so that the methods themselves meet it) must
  // end in an error or a status other than optimal unless the objective and
  // the values it reports are finite.
  DenseModel m;
  m.obj = {1};
  m.lb = {-kInf};
  m.ub = {kInf};
  m.rhs = {1e300};
  m.sense = {'E'};
  m.a = {{1e-300}};
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  for (int method = 0; method <= 6; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, method), 0);
    Problem *lp = model(m);
    const int st = ZRVlpopt(env, lp);
    if (st == 0 && ZRVgetstat(env, lp) == 1) {
      double obj = 0, x = 0;
      ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      ASSERT_EQ(ZRVgetx(env, lp, &x, 0, 0), 0);
      EXPECT_TRUE(std::isfinite(obj) && std::isfinite(x)) << obj << " " << x;
    }
    lp_free(env, &lp);
  }
}

TEST_F(DrvTest, SolutionWithNonFiniteValuesIsNotCalledOptimal) {
  // What a run leaves behind is checked at its end: a value that went bad on
  // the way turns "optimal" into "not proved optimal for numerical reasons".
  for (bool objective : {true, false}) {
    Problem *lp = model(small());
    ASSERT_EQ(ZRVprimopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, -2.8, 1e-9);
    EXPECT_EQ(mdl_guard_solution(env, lp), 0);
    if (objective) lp->solution->objective = kInf;
    else (lp->solution->x ? lp->solution->x : lp->solution->basic_x)[1] = kNaN;
    EXPECT_EQ(mdl_guard_solution(env, lp), 1);
    EXPECT_EQ(ZRVgetstat(env, lp), 6);
    lp_free(env, &lp);
  }
  EXPECT_NE(warnings.find("Non-finite values in the solution"), std::string::npos);
}

// The matrix check of a model's values over columns stored end to end, with
// an empty column and room between columns: a bad value is found wherever it
// sits in a column, and what lies in the room (never part of the model) is
// not read as a value.
TEST_F(DrvTest, MatrixValueCheckCoversEveryColumnAndSkipsTheRoomBetween) {
  // Columns 0 and 1 end to end, 2 empty, 3 one entry, room at 5..7, 4 at 8..9.
  const int64_t beg[] = {0, 2, 4, 4, 8};
  const int32_t cnt[] = {2, 2, 0, 1, 2};
  const double obj[] = {1, 1, 1, 1, 1};
  const double rhs[] = {1, 1, 1};
  const struct {
    const char *what;
    int64_t at;
    double value;
    int status;
  } cases[] = {
      {"clean", 0, 1.0, 0},
      {"NaN first entry", 0, kNaN, -1225},
      {"infinity ending the first run", 3, kInf, -1233},
      {"NaN in the column after the empty one", 4, kNaN, -1225},
      {"minus infinity in the last entry", 9, -kInf, -1233},
      {"NaN in the room", 6, kNaN, 0},
      {"largest double", 1, std::numeric_limits<double>::max(), 0},
      {"subnormal", 8, std::numeric_limits<double>::denorm_min(), 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    double val[10] = {1, 2, 3, 4, 5, kNaN, kInf, kNaN, 6, 7};
    val[c.at] = c.value;
    EXPECT_EQ(mdl_check_copy_values(env, 5, 3, obj, rhs, nullptr, beg, cnt, val, nullptr, nullptr, nullptr),
              c.status);
  }
}
