// Indicator constraints on the reporting side: the violation measures of a
// point, the quality report's line, the section of the XML solution file,
// the fixed problem of a solution (its indicators as rows) and the check of
// MIP starts against them. The model is small enough to solve by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/xmlwrite.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/solve_record.h"
#include "mip/search/callbacks/callback_calls.h"
#include "mip/search/start_processing.h"
#include "mip_fixture.h"
#include "model/mipparts.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"
#include "solution/quality.h"
#include "test_tmp.h"
#include "zarno.h"

namespace {

// Columns x, y in [0, 10] (costs -1, -2), binaries b, c; row x + y <= 12.
//   cap: b = 1 -> x + y <= 4
//   low: b = 0 -> x >= 6            (complemented, one term)
//   off: c = 0 <- y >= 5            (c at 0 only when y < 5)
// The report measures of a point are worked out by hand in the tests.
constexpr int kX = 0, kY = 1, kB = 2, kC = 3;

class IndicatorReports : public MipTest {
 protected:
  std::string results;
  void SetUp() override {
    MipTest::SetUp();
    capture_results(&results);
    build_model();
  }
  void build_model() {
    double obj[] = {-1, -2, 0, 0}, lb[] = {0, 0, 0, 0}, ub[] = {10, 10, 1, 1};
    char types[] = {'C', 'C', 'B', 'B'};
    char *names[] = {const_cast<char *>("x"), const_cast<char *>("y"), const_cast<char *>("b"),
                     const_cast<char *>("c")};
    ASSERT_EQ(ZRVnewcols(env, lp, 4, obj, lb, ub, types, names), 0);
    double rhs = 12;
    char sense = 'L';
    int beg = 0, ind[] = {kX, kY};
    double val[] = {1, 1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    int cap_ind[] = {kX, kY}, low_ind[] = {kX}, off_ind[] = {kY};
    double cap_val[] = {1, 1}, low_val[] = {1}, off_val[] = {1};
    ASSERT_EQ(ZRVaddindconstr(env, lp, kB, 0, 2, 4, 'L', cap_ind, cap_val, "cap"), 0);
    ASSERT_EQ(ZRVaddindconstr(env, lp, kB, 1, 1, 6, 'G', low_ind, low_val, "low"), 0);
    ASSERT_EQ(lp_add_indicator(env, lp, kC, 0, 1, 5, 'G', off_ind, off_val, 2, "off"), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
  }
  // A solve record whose incumbent is x, as a finished run leaves it.
  void set_incumbent(const std::vector<double> &x) {
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 0, nullptr), 0);
    MipSolveRecord *solve = lp->mip->solve;
    if (!solve->incumbent) {
      ASSERT_EQ(incumbent_state_create(env, lp, &solve->incumbent), 0);
    }
    double objective = -x[kX] - 2 * x[kY];
    int32_t accepted = 0;
    ASSERT_EQ(incumbent_update(solve->incumbent, env, lp, nullptr, 0, 0, objective, 0, 0, 0, 0, x.data(), 0, 0,
                               nullptr, 0, nullptr, nullptr, 1, &accepted),
              0);
    ASSERT_EQ(accepted, 1);
    lp->solstat = ZRV_MIP_OPTIMAL;
  }
};

// Measures 49 (maximum, with its constraint) and 50 (sum) at points. At
// (5, 2, b 1, c 1): cap is on and x + y exceeds 4 by 3. At (5, 2, b 0, c 1):
// low is on and x falls short of 6 by 1. With c at 0, off needs y < 5 by the
// feasibility tolerance: y = 5 breaks it by that tolerance, y = 3 not.
TEST_F(IndicatorReports, MeasuresOfAPoint) {
  const double eps = 1e-6;
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPRHS, eps), 0);
  set_incumbent({4, 0, 1, 1});  // the index getter asks for a solution
  struct Case {
    std::vector<double> x;
    double max, sum;
    int index;
  } cases[] = {
      {{5, 2, 1, 1}, 3, 3, 0},
      {{5, 2, 0, 1}, 1, 1, 1},
      {{6, 5, 0, 0}, eps, eps, 2},
      {{6, 3, 0, 0}, 0, 0, -1},
      {{5, 5, 1, 0}, 6, 6 + eps, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.x));
    double max = -1, sum = -1;
    ASSERT_EQ(quality_get_dblquality(env, lp, &max, 49, c.x.data()), 0);
    ASSERT_EQ(quality_get_dblquality(env, lp, &sum, 50, c.x.data()), 0);
    EXPECT_NEAR(max, c.max, 1e-12);
    EXPECT_NEAR(sum, c.sum, 1e-12);
    int index = -2;
    ASSERT_EQ(quality_get_intquality(env, lp, &index, 49, c.x.data()), 0);
    EXPECT_EQ(index, c.index);
  }
}

// One constraint's violation by type, complement and sense, with o = rhs -
// a'x and eps 1e-3: on, the condition; off (types 2, 3), its failure by eps,
// which for 'E' replaces what the on side gave; a value between the
// thresholds lets both sides apply.
TEST(IndicatorAmount, BothSidesByTypeAndSense) {
  const double eps = 1e-3;
  struct Case {
    int type, complemented;
    char sense;
    double z, o, want;
  } cases[] = {
      {1, 0, 'L', 1, -2, 2},    {1, 0, 'L', 0, -2, 0},     {1, 1, 'L', 0, -2, 2},   {1, 1, 'L', 1, -2, 0},
      {1, 0, 'G', 1, 0.5, 0.5}, {1, 0, 'E', 1, -0.25, 0.25}, {2, 0, 'L', 1, -2, 0},  {2, 0, 'L', 0, 0, eps},
      {2, 0, 'L', 0, -2, 0},    {2, 1, 'G', 1, 0, eps},    {2, 0, 'E', 0, 0.5, 0},  {2, 0, 'E', 0, 4e-4, eps - 4e-4},
      {3, 0, 'E', 0.5, 4e-4, eps - 4e-4},                  {3, 0, 'L', 0.5, -2, 2},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(quality_indicator_amount(c.type, c.complemented, c.sense, c.z, c.o, eps), c.want, 1e-15)
        << c.type << "/" << c.complemented << c.sense << " z " << c.z << " o " << c.o;
}

// The incumbent is what the exported getter and the report measure.
TEST_F(IndicatorReports, IncumbentMeasuresAndReportLine) {
  set_incumbent({5, 2, 1, 1});
  double max = -1;
  ASSERT_EQ(ZRVgetdblquality(env, lp, &max, 49), 0);
  EXPECT_DOUBLE_EQ(max, 3);
  ASSERT_EQ(ZRVEshowquality(env, lp, -1), 0);
  EXPECT_NE(results.find("MILP indicator slack bound error (Total, Max)"), std::string::npos) << results;
  const size_t at = results.find("indicator slack bound error");
  ASSERT_NE(at, std::string::npos);
  const std::string line = results.substr(at, results.find('\n', at) - at);
  EXPECT_NE(line.find("3.00000e+00  3.00000e+00"), std::string::npos) << line;
}

// The solution file holds one element per indicator constraint, after the
// linear constraints: the slack rhs - a'x of an active one, 1e20 for one
// whose indicator is off. The reader takes the values back and passes over
// the section.
TEST_F(IndicatorReports, XmlSolutionSectionAndReadBack) {
  set_incumbent({4, 0, 1, 1});
  const std::string file = test_tmp_path("indicator_solution.sol");
  const std::vector<double> x = {5, 2, 1, 1};
  ASSERT_EQ(xmlsol_write(env, lp, file.c_str(), x.data(), -1), 0);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const size_t section = s.find(" <indicatorConstraints>\n");
  ASSERT_NE(section, std::string::npos) << s;
  EXPECT_LT(s.find("</linearConstraints>"), section);
  EXPECT_GT(s.find("<variables>"), section);
  for (const char *entry : {"  <constraint name=\"cap\" index=\"0\" slack=\"-3\"/>\n",
                            "  <constraint name=\"low\" index=\"1\" slack=\"1e+20\"/>\n",
                            "  <constraint name=\"off\" index=\"2\" slack=\"3\"/>\n"})
    EXPECT_NE(s.find(entry), std::string::npos) << entry << s;
  EXPECT_NE(s.find(" </indicatorConstraints>\n"), std::string::npos);

  // Level 2 (discrete values) writes no constraint sections.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_WRITELEVEL, 2), 0);
  ASSERT_EQ(xmlsol_write(env, lp, file.c_str(), x.data(), -1), 0);
  std::ifstream again(file);
  std::stringstream text2;
  text2 << again.rdbuf();
  EXPECT_EQ(text2.str().find("indicatorConstraints"), std::string::npos);

  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_WRITELEVEL, 1), 0);
  ASSERT_EQ(xmlsol_write(env, lp, file.c_str(), x.data(), -1), 0);
  ZRVLPptr back = ZRVcreateprob(env, nullptr, "back");
  ASSERT_NE(back, nullptr);
  double obj[] = {-1, -2, 0, 0}, lb[] = {0, 0, 0, 0}, ub[] = {10, 10, 1, 1};
  char *names[] = {const_cast<char *>("x"), const_cast<char *>("y"), const_cast<char *>("b"),
                   const_cast<char *>("c")};
  ASSERT_EQ(ZRVnewcols(env, back, 4, obj, lb, ub, nullptr, names), 0);
  ASSERT_EQ(ZRVnewrows(env, back, 1, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVreadcopysol(env, back, file.c_str()), 0) << errors;
  EXPECT_EQ(errors, "");
  ZRVfreeprob(env, &back);
}

// The fixed problem at a solution holds the indicator constraints as rows:
// cap (b = 1) caps x + y at 4, so min -x - 2y is -8 at y = 4; at b = c = 0,
// low asks x >= 6 and off asks y < 5 by the tolerance: -17 at x = 7, y = 5.
// Without the rows the LP would reach -22.
TEST_F(IndicatorReports, FixedProblemHoldsTheActiveConstraintsAsRows) {
  struct Case {
    std::vector<double> x;
    double optimum;
    int rows;
  } cases[] = {{{4, 0, 1, 1}, -8, 2}, {{7, 4, 0, 0}, -17, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.x));
    set_incumbent(c.x);
    ASSERT_EQ(ZRVchgprobtype(env, lp, 3), 0);
    EXPECT_EQ(ZRVgetprobtype(env, lp), 3);
    EXPECT_EQ(ZRVgetnumrows(env, lp), c.rows);
    ASSERT_EQ(ZRVlpopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_STAT_OPTIMAL);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, c.optimum, 1e-5);
    ASSERT_EQ(ZRVchgprobtype(env, lp, 1), 0);
    // The user's problem keeps its constraints.
    EXPECT_EQ(ZRVgetnumindconstrs(env, lp), 3);
    EXPECT_EQ(ZRVgetnumrows(env, lp), 1);
  }
}

// Starts are checked against the indicator constraints: one breaking cap
// defines no solution at any level (the sub-MIP that would repair it does not
// hold the indicators); one meeting all of them is taken.
TEST_F(IndicatorReports, StartsAreCheckedAgainstIndicators) {
  struct Case {
    std::vector<double> x;
    int level;
    bool taken;
  } cases[] = {
      {{5, 2, 1, 1}, 1, false},
      {{5, 2, 1, 1}, 3, false},
      {{4, 0, 1, 1}, 1, true},
      {{4, 0, 1, 1}, 3, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.x) + " level " + std::to_string(c.level));
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    ASSERT_NE(lp, nullptr);
    build_model();
    int beg = 0, cols[] = {0, 1, 2, 3}, level = c.level;
    make_search_records(env, lp);
    ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, 4, &beg, cols, const_cast<double *>(c.x.data()), &level, nullptr), 0);
    MipSolveRecord *solve = lp->mip->solve;
    if (!solve->incumbent) {
      ASSERT_EQ(incumbent_state_create(env, lp, &solve->incumbent), 0);
    }
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 3), 0);
    results.clear();
    ASSERT_EQ(mip_start_process(env, lp, nullptr, 0, nullptr, 1, 1e-5), 0);
    const bool said = results.find(c.taken ? "MIP start 'm1' defined solution with objective -4.0000."
                                           : "MIP start 'm1' defined no solution.") != std::string::npos;
    EXPECT_TRUE(said) << results;
    EXPECT_EQ(incumbent_exists(solve->incumbent) != 0, c.taken);
  }
}

// The indicator information a callback reads, of the problem searched
// (here the user's own): the count, each constraint's columns, sense,
// complement and right-hand side (in the single column's terms when its
// linear part has one term, -1 for the column otherwise), and whether the
// point at hand meets it.
struct CallbackAnswers {
  Environment *env;
  MipCbFrame *frame;
  std::vector<std::string> lines;
};

constexpr int kWhereMip = 101;  // a callback of the MIP's general progress

int ask_indicator_info(void *arg) {
  auto *a = static_cast<CallbackAnswers *>(arg);
  void *cb = &a->frame->ctx;
  const int where = a->frame->wherefrom;
  int count = -1;
  const int counted = ZRVgetcallbackindicatorinfo(a->env, cb, where, 0, 260, &count);
  a->lines.push_back("count " + std::to_string(counted) + " " + std::to_string(count));
  for (int i = 0; i < count; ++i) {
    int col = -2, target = -2, compl_ = -2, holds = -2;
    char sense = '?';
    double rhs = 0;
    int st = ZRVgetcallbackindicatorinfo(a->env, cb, where, i, 261, &col);
    st = st ? st : ZRVgetcallbackindicatorinfo(a->env, cb, where, i, 262, &target);
    st = st ? st : ZRVgetcallbackindicatorinfo(a->env, cb, where, i, 263, &sense);
    st = st ? st : ZRVgetcallbackindicatorinfo(a->env, cb, where, i, 264, &compl_);
    st = st ? st : ZRVgetcallbackindicatorinfo(a->env, cb, where, i, 265, &rhs);
    st = st ? st : ZRVgetcallbackindicatorinfo(a->env, cb, where, i, 266, &holds);
    char text[128];
    std::snprintf(text, sizeof text, "%d: %d %d %c %d %g %d", st, col, target, sense, compl_, rhs, holds);
    a->lines.push_back(text);
  }
  int dummy = 0;
  const int outside = ZRVgetcallbackindicatorinfo(a->env, cb, where, count, 261, &dummy);
  const int item = ZRVgetcallbackindicatorinfo(a->env, cb, where, 0, 267, &dummy);
  a->lines.push_back("outside " + std::to_string(outside) + " item " + std::to_string(item));
  return 0;
}

TEST_F(IndicatorReports, CallbackInformation) {
  // low as 2x >= 12 so that its column terms are divided out.
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "p");
  double obj[] = {-1, -2, 0, 0}, lb[] = {0, 0, 0, 0}, ub[] = {10, 10, 1, 1};
  char types[] = {'C', 'C', 'B', 'B'};
  ASSERT_EQ(ZRVnewcols(env, lp, 4, obj, lb, ub, types, nullptr), 0);
  int cap_ind[] = {kX, kY}, low_ind[] = {kX};
  double cap_val[] = {1, 1}, low_val[] = {-2};
  ASSERT_EQ(ZRVaddindconstr(env, lp, kB, 0, 2, 4, 'L', cap_ind, cap_val, nullptr), 0);
  ASSERT_EQ(ZRVaddindconstr(env, lp, kC, 1, 1, -12, 'L', low_ind, low_val, nullptr), 0);
  make_search_records(env, lp);
  ASSERT_EQ(mipdata_create_node_problem(env, lp), 0);
  // x + y = 5 breaks cap at b = 1; low (c = 0, x >= 6) holds at x = 6.
  const double point[] = {6, -1, 1, 0};
  MipCbFrame frame;
  mip_cb_frame_init(&frame, env, lp, lp, lp->mip->solve, lp->node, lp->mip, lp->data->ctype, 0, lp->mip->control,
                    nullptr, kWhereMip);
  frame.point = point;
  CallbackAnswers answers{env, &frame, {}};
  int action = 0;
  ASSERT_EQ(mip_cb_call(env, &frame, false, false, &action, ask_indicator_info, &answers), 0);
  const std::vector<std::string> want = {
      "count 0 2", "0: 2 -1 L 0 4 0", "0: 3 0 G 1 6 1",
      "outside " + std::to_string(ZRVERR_INDEX_RANGE) + " item " + std::to_string(ZRVERR_BAD_ARGUMENT)};
  EXPECT_EQ(answers.lines, want);
}

}  // namespace
