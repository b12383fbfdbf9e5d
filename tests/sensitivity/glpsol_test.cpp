// Ranges against another solver's sensitivity report: glpsol solves the
// model, its final basis is loaded here and re-solved without an iteration,
// then the right-hand-side ranges of nonbasic rows, the bound ranges of
// nonbasic columns and the objective ranges of all columns are compared
// with its report (printed to about six digits; +-Inf is +-1e20).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "netlib_check.h"
#include "problem_fixture.h"
#include "run_command.h"
#include "test_tmp.h"

namespace {

constexpr const char *kGlpsol = "/usr/bin/glpsol";

// One entry of the report: status and the two lines' activity and
// objective coefficient ranges.
struct Entry {
  std::string name, st;
  double act_lo = 0, act_hi = 0, obj_lo = 0, obj_hi = 0;
};

double report_number(const std::string &t) {
  if (t == ".") return 0;
  if (t == "+Inf") return 1e20;
  if (t == "-Inf") return -1e20;
  return std::strtod(t.c_str(), nullptr);
}

// The rows and the columns of the report, by their number.
void read_report(const std::string &path, std::map<int, Entry> *rows, std::map<int, Entry> *cols) {
  std::ifstream in(path);
  std::string line;
  std::map<int, Entry> *part = rows;
  std::vector<std::string> first;
  while (std::getline(in, line)) {
    if (line.find("Column name") != std::string::npos) part = cols;
    std::istringstream ss(line);
    std::vector<std::string> t;
    for (std::string w; ss >> w;) t.push_back(w);
    if (t.size() >= 8 && std::isdigit((unsigned char)t[0][0]) && (t[2].size() == 2)) {
      first = t;
      continue;
    }
    if (!first.empty() && t.size() >= 4) {
      // Rows: activity, slack, lower bound, activity range, obj coef range;
      // columns: activity, obj coef, lower bound, activity range, obj coef
      // range. The second line: marginal, upper bound, the two upper ends.
      Entry e;
      e.name = first[1];
      e.st = first[2];
      e.act_lo = report_number(first[6]);
      e.obj_lo = report_number(first[7]);
      e.act_hi = report_number(t[2]);
      e.obj_hi = report_number(t[3]);
      (*part)[std::atoi(first[0].c_str())] = e;
    }
    first.clear();
  }
}

// The statuses of the written solution: 'i'/'j' lines "n st ...".
void read_statuses(const std::string &path, std::map<int, char> *rows, std::map<int, char> *cols) {
  std::ifstream in(path);
  std::string kind;
  int n = 0;
  std::string st, rest;
  while (in >> kind) {
    if ((kind == "i" || kind == "j") && in >> n >> st) (kind == "i" ? *rows : *cols)[n] = st[0];
    std::getline(in, rest);
  }
}

bool same(double ours, double theirs) {
  if (std::fabs(theirs) >= 1e20 || std::fabs(ours) >= 1e20) return ours == theirs;
  return std::fabs(ours - theirs) <= 1e-5 * std::max(1.0, std::fabs(theirs)) + 6e-6;
}

struct GlpsolCase {
  std::string model;
  bool scaled;
};

class GlpsolRanges : public WithProblem<::testing::TestWithParam<GlpsolCase>> {};

TEST_P(GlpsolRanges, MatchTheReport) {
  if (access(kGlpsol, X_OK) != 0) GTEST_SKIP() << "glpsol is not installed";
  const auto models = netlib_models_named({GetParam().model});
  if (models.empty()) GTEST_SKIP() << GetParam().model << " not found (ZARNO_TEST_DATA)";
  const std::string mps = test_tmp_path("model.mps"), report = test_tmp_path("ranges.txt"),
                    sol = test_tmp_path("basis.txt");
  run_command("zcat '" + models[0].path + "' > '" + mps + "'");
  run_command(std::string(kGlpsol) + " --mps '" + mps + "' --ranges '" + report + "' -w '" + sol + "' > /dev/null");
  std::map<int, Entry> grows, gcols;
  std::map<int, char> rst, cst;
  read_report(report, &grows, &gcols);
  read_statuses(sol, &rst, &cst);
  ASSERT_FALSE(grows.empty());
  ASSERT_FALSE(gcols.empty());

  open(false);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, GetParam().scaled ? 0 : -1), 0);
  ASSERT_EQ(ZRVreadcopyprob(env, lp, models[0].path.c_str(), nullptr), 0);
  const int m = ZRVgetnumrows(env, lp), n = ZRVgetnumcols(env, lp);
  std::vector<char> sense(m);
  ASSERT_EQ(ZRVgetsense(env, lp, sense.data(), 0, m - 1), 0);
  // The report's numbering mapped to ours by name; its basis as ours.
  std::vector<int> cstat(n, 0), rstat(m, 0), row_of(grows.size() + 1, -1), col_of(gcols.size() + 1, -1);
  for (auto &[k, e] : grows) {
    int i = -1;
    if (ZRVgetrowindex(env, lp, e.name.c_str(), &i) == 0 && k < (int)row_of.size()) row_of[k] = i;
  }
  for (auto &[k, e] : gcols) {
    int j = -1;
    if (ZRVgetcolindex(env, lp, e.name.c_str(), &j) == 0 && k < (int)col_of.size()) col_of[k] = j;
  }
  for (auto &[k, s] : rst)
    if (k < (int)row_of.size() && row_of[k] >= 0) {
      const int i = row_of[k];
      rstat[i] = s == 'b' ? 1 : (s == 'u' && sense[i] == 'R') ? 2 : 0;
    }
  for (auto &[k, s] : cst)
    if (k < (int)col_of.size() && col_of[k] >= 0) cstat[col_of[k]] = s == 'b' ? 1 : s == 'u' ? 2 : 0;
  ASSERT_EQ(ZRVcopybase(env, lp, cstat.data(), rstat.data()), 0);
  ASSERT_EQ(ZRVprimopt(env, lp), 0);
  ASSERT_EQ(ZRVgetstat(env, lp), 1);
  EXPECT_EQ(ZRVgetitcnt(env, lp), 0) << "the loaded basis is optimal";

  std::vector<double> rlo(m), rhi(m), lblo(n), lbhi(n), ublo(n), ubhi(n), olo(n), ohi(n), lb(n), ub(n);
  ASSERT_EQ(ZRVrhssa(env, lp, 0, m - 1, rlo.data(), rhi.data()), 0);
  ASSERT_EQ(ZRVboundsa(env, lp, 0, n - 1, lblo.data(), lbhi.data(), ublo.data(), ubhi.data()), 0);
  ASSERT_EQ(ZRVobjsa(env, lp, 0, n - 1, olo.data(), ohi.data()), 0);
  ASSERT_EQ(ZRVgetlb(env, lp, lb.data(), 0, n - 1), 0);
  ASSERT_EQ(ZRVgetub(env, lp, ub.data(), 0, n - 1), 0);
  int compared = 0;
  for (auto &[k, e] : grows) {
    const int i = k < (int)row_of.size() ? row_of[k] : -1;
    if (i < 0 || e.st == "BS") continue;
    EXPECT_TRUE(same(rlo[i], e.act_lo)) << "row " << e.name << " rhs low " << rlo[i] << " vs " << e.act_lo;
    EXPECT_TRUE(same(rhi[i], e.act_hi)) << "row " << e.name << " rhs high " << rhi[i] << " vs " << e.act_hi;
    compared++;
  }
  for (auto &[k, e] : gcols) {
    const int j = k < (int)col_of.size() ? col_of[k] : -1;
    if (j < 0) continue;
    if (ub[j] - lb[j] >= 1e-10) {
      EXPECT_TRUE(same(olo[j], e.obj_lo)) << "column " << e.name << " cost low " << olo[j] << " vs " << e.obj_lo;
      EXPECT_TRUE(same(ohi[j], e.obj_hi)) << "column " << e.name << " cost high " << ohi[j] << " vs " << e.obj_hi;
    }
    // The bound at which a nonbasic column sits; ours never passes the
    // column's other bound.
    if (e.st == "NL") {
      EXPECT_TRUE(same(lblo[j], e.act_lo)) << "column " << e.name << " lb low " << lblo[j] << " vs " << e.act_lo;
      const double hi = ub[j] < 1e20 ? std::min(e.act_hi, ub[j]) : e.act_hi;
      EXPECT_TRUE(same(lbhi[j], hi)) << "column " << e.name << " lb high " << lbhi[j] << " vs " << hi;
    } else if (e.st == "NU") {
      const double lo = lb[j] > -1e20 ? std::max(e.act_lo, lb[j]) : e.act_lo;
      EXPECT_TRUE(same(ublo[j], lo)) << "column " << e.name << " ub low " << ublo[j] << " vs " << lo;
      EXPECT_TRUE(same(ubhi[j], e.act_hi)) << "column " << e.name << " ub high " << ubhi[j] << " vs " << e.act_hi;
    }
    compared++;
  }
  EXPECT_GT(compared, 0);
}

std::vector<GlpsolCase> glpsol_cases() {
  std::vector<GlpsolCase> out;
  for (const char *m : {"afiro", "sc50a", "sc50b", "kb2", "adlittle", "blend", "share2b", "boeing2"})
    for (bool scaled : {false, true}) out.push_back({m, scaled});
  return out;
}

std::string glpsol_name(const ::testing::TestParamInfo<GlpsolCase> &info) {
  return netlib_test_name(info.param.model) + (info.param.scaled ? "_scaled" : "_unscaled");
}

INSTANTIATE_TEST_SUITE_P(Netlib, GlpsolRanges, ::testing::ValuesIn(glpsol_cases()), glpsol_name);

}  // namespace
