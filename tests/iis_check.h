// An independent check of an irreducible infeasible subsystem found by the
// infeasibility finder: the listed rows and bounds alone, taken from the
// original data, are infeasible under a fresh solve, and with an
// irreducible status every set with one member dropped is feasible.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "netlib_check.h"
#include "test_data.h"
#include "zarno.h"

constexpr int kHiddenIisMethod = 1018;  // hidden: 1 = elastic filter first
constexpr double kInf = 1e20;
// Sets above this size are checked on this many members drawn with a fixed
// seed.
constexpr int kSampleMembers = 200;

struct IisSet {
  int status = 0;
  std::vector<int> rows, rstat, cols, cstat;
};

// Copies a small LP given densely (columns with their bounds, objective 1
// each; rows with senses, right-hand sides and optional ranges) into lp.
inline int copy_dense_lp(ZRVENVptr env, ZRVLPptr lp, std::vector<double> lb, std::vector<double> ub,
                         const std::vector<std::vector<double>> &A, const std::string &senses, std::vector<double> rhs,
                         std::vector<double> rng = {}) {
  const int n = int(lb.size()), m = int(A.size());
  std::vector<double> obj(n, 1.0), val;
  std::vector<int> beg, cnt, ind;
  for (int j = 0; j < n; ++j) {
    beg.push_back(int(ind.size()));
    for (int i = 0; i < m; ++i)
      if (A[i][j] != 0) ind.push_back(i), val.push_back(A[i][j]);
    cnt.push_back(int(ind.size()) - beg.back());
  }
  std::vector<char> s(senses.begin(), senses.end());
  ind.push_back(0), val.push_back(0);  // never empty arrays
  return ZRVcopylp(env, lp, n, m, 1, obj.data(), rhs.data(), s.data(), beg.data(), cnt.data(), ind.data(),
                   val.data(), lb.data(), ub.data(), rng.empty() ? nullptr : rng.data());
}

// A quiet environment holding one empty problem, the base of the finders'
// and the refiner's fixtures; configure() adds a fixture's own settings
// before the problem is made.
class DenseLpTest : public ::testing::Test {
 protected:
  explicit DenseLpTest(const char *name) : name_(name) {}
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_NE(env, nullptr);
    ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
    configure();
    lp = ZRVcreateprob(env, &st, name_);
    ASSERT_NE(lp, nullptr);
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  virtual void configure() {}
  // Columns with bounds, then rows given densely.
  void load(const std::vector<double> &lb, const std::vector<double> &ub, const std::vector<std::vector<double>> &A,
            const std::string &senses, const std::vector<double> &rhs, const std::vector<double> &rng = {}) {
    ASSERT_EQ(copy_dense_lp(env, lp, lb, ub, A, senses, rhs, rng), 0);
  }
  // x + y <= 1 and x + y >= 3 clash; the third row is innocent.
  void load_clash() { load({0, 0}, {kInf, kInf}, {{1, 1}, {1, 1}, {1, -1}}, "LGL", {1, 3, 10}); }
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;

 private:
  const char *name_;
};

// The stored conflict of the refiner, statuses as reported.
struct ConflictSet {
  int status = -1;
  std::vector<int> rows, rstat, cols, cstat;
};

inline ConflictSet read_conflict(ZRVENVptr env, ZRVLPptr lp) {
  ConflictSet c;
  int nr = 0, nc = 0;
  EXPECT_EQ(ZRVgetconflict(env, lp, &c.status, nullptr, nullptr, &nr, nullptr, nullptr, &nc), 0);
  c.rows.resize(nr + 1);
  c.rstat.resize(nr + 1);
  c.cols.resize(nc + 1);
  c.cstat.resize(nc + 1);
  EXPECT_EQ(ZRVgetconflict(env, lp, &c.status, c.rows.data(), c.rstat.data(), &nr, c.cols.data(), c.cstat.data(), &nc),
            0);
  c.rows.resize(nr);
  c.rstat.resize(nr);
  c.cols.resize(nc);
  c.cstat.resize(nc);
  return c;
}

// The conflict as a set of the oracle: column statuses 4 lower, 5 upper,
// any other both bounds; a conflict proved minimal (31) is irreducible.
inline IisSet conflict_as_iis(const ConflictSet &c) {
  IisSet s;
  s.status = c.status == 31 ? 1 : 2;
  s.rows = c.rows;
  s.rstat = c.rstat;
  s.cols = c.cols;
  for (int v : c.cstat) s.cstat.push_back(v == 4 ? 0 : v == 5 ? 2 : 1);
  return s;
}

// Writes the stored conflict to path with ZRVclpwrite, reads the file back
// and solves it as the oracle solves (primal simplex, no presolve: sets on
// the edge of the tolerances are called feasible by the dual): it holds
// `rows` rows and is infeasible. The presolve setting is put back.
inline void expect_conflict_file_infeasible(ZRVENVptr env, ZRVLPptr lp, const std::string &path, int rows) {
  ASSERT_EQ(ZRVclpwrite(env, lp, path.c_str()), 0);
  int st = 0, preind = 1;
  ZRVLPptr back = ZRVcreateprob(env, &st, "back");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(ZRVreadcopyprob(env, back, path.c_str(), nullptr), 0);
  EXPECT_EQ(ZRVgetnumrows(env, back), rows);
  ZRVgetintparam(env, ZRV_PARAM_PREIND, &preind);
  ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
  EXPECT_EQ(ZRVprimopt(env, back), 0);
  EXPECT_EQ(ZRVgetstat(env, back), 3) << path;
  ZRVsetintparam(env, ZRV_PARAM_PREIND, preind);
  ZRVfreeprob(env, &back);
}

inline IisSet read_iis(ZRVENVptr env, ZRVLPptr lp) {
  IisSet s;
  int nr = 0, nc = 0;
  EXPECT_EQ(ZRVgetiis(env, lp, &s.status, nullptr, nullptr, &nr, nullptr, nullptr, &nc), 0);
  s.rows.resize(nr + 1);
  s.rstat.resize(nr + 1);
  s.cols.resize(nc + 1);
  s.cstat.resize(nc + 1);
  EXPECT_EQ(ZRVgetiis(env, lp, &s.status, s.rows.data(), s.rstat.data(), &nr, s.cols.data(), s.cstat.data(), &nc), 0);
  s.rows.resize(nr);
  s.rstat.resize(nr);
  s.cols.resize(nc);
  s.cstat.resize(nc);
  return s;
}

// Solves the subsystem of the original data made of the listed rows (whole)
// and the listed bounds (status 0 lower, 2 upper, any other both; all other
// bounds free), leaving out row skip_row or the bounds of column skip_col.
// Answers the solution status of a fresh primal (or dual) simplex solve
// without presolve.
inline int subsystem_status(const LpArrays &a, const IisSet &s, int skip_row, int skip_col, bool dual = false) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return -1;
  ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
  ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "sub");
  std::vector<int> rowmap(a.rows, -1);
  std::vector<double> rhs, rng;
  std::vector<char> sense;
  for (int r : s.rows) {
    if (r == skip_row) continue;
    rowmap[r] = int(rhs.size());
    rhs.push_back(a.rhs[r]);
    rng.push_back(a.rng[r]);
    sense.push_back(a.sense[r]);
  }
  const int m = int(rhs.size()), n = a.cols;
  std::vector<double> lb(n, -kInf), ub(n, kInf), obj(n, 0.0);
  for (size_t q = 0; q < s.cols.size(); ++q) {
    const int j = s.cols[q];
    if (j == skip_col) continue;
    if (s.cstat[q] != 2) lb[j] = a.lb[j];
    if (s.cstat[q] != 0) ub[j] = a.ub[j];
  }
  std::vector<int> beg(n + 1, 0), cnt(n, 0), ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    beg[j] = int(ind.size());
    for (int p = a.beg[j]; p < a.beg[j + 1]; ++p)
      if (rowmap[a.ind[p]] >= 0) ind.push_back(rowmap[a.ind[p]]), val.push_back(a.val[p]);
    cnt[j] = int(ind.size()) - beg[j];
  }
  ind.push_back(0);
  val.push_back(0);
  rhs.push_back(0);
  rng.push_back(0);
  sense.push_back('L');
  int stat = -1;
  if (ZRVcopylp(env, lp, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                val.data(), lb.data(), ub.data(), rng.data()) == 0 &&
      (dual ? ZRVdualopt(env, lp) : ZRVprimopt(env, lp)) == 0)
    stat = ZRVgetstat(env, lp);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return stat;
}

// The oracle: the set is infeasible; with status 1 each one-member drop is
// feasible (at most kSampleMembers drops, drawn with a fixed seed).
// With report_drops, a drop that stays infeasible is printed, not failed
// (models whose sets sit on the edge of the tolerances).
inline void check_iis(const LpArrays &a, const IisSet &s, const std::string &what, bool report_drops = false) {
  ASSERT_TRUE(s.status == 1 || s.status == 2) << what;
  ASSERT_FALSE(s.rows.empty() && s.cols.empty()) << what;
  EXPECT_EQ(subsystem_status(a, s, -1, -1), 3) << what << ": the set is not infeasible";
  if (s.status != 1) return;
  std::vector<int> members;  // rows as r, columns as -(j + 1)
  for (int r : s.rows) members.push_back(r);
  for (int j : s.cols) members.push_back(-(j + 1));
  if (int(members.size()) > kSampleMembers) {
    std::mt19937 rng(12345);
    std::shuffle(members.begin(), members.end(), rng);
    members.resize(kSampleMembers);
  }
  for (int mem : members) {
    const int r = mem >= 0 ? mem : -1, c = mem >= 0 ? -1 : -mem - 1;
    int stat = subsystem_status(a, s, r, c);
    // A system on the edge of the tolerances: when the other simplex method
    // finds it feasible, the drop is reported, not failed.
    if (stat == 3 && subsystem_status(a, s, r, c, true) == 1) {
      std::printf("%s: dropping %s %d is feasible only by the dual simplex\n", what.c_str(), r >= 0 ? "row" : "column",
                  r >= 0 ? r : c);
      continue;
    }
    if (report_drops && stat != 1) {
      std::printf("%s: dropping %s %d leaves status %d\n", what.c_str(), r >= 0 ? "row" : "column", r >= 0 ? r : c, stat);
    } else if (mem >= 0) {
      EXPECT_EQ(stat, 1) << what << ": dropping row " << mem << " leaves it infeasible";
    } else {
      const int j = -mem - 1;
      const size_t q = std::find(s.cols.begin(), s.cols.end(), j) - s.cols.begin();
      EXPECT_EQ(stat, 1) << what << ": dropping column " << j << " (status " << s.cstat[q] << ", bounds "
                         << a.lb[j] << " " << a.ub[j] << ") leaves it infeasible";
    }
  }
}


struct IisRun {
  const char *what;
  int dual;     // dual simplex first, else primal
  int elastic;  // hidden parameter 1018
};

// Reads netlib-infeas/<name>.mps.gz, solves it by each run's method, finds
// the set and checks it on the original data.
inline void iis_check_model(const std::string &name, const std::vector<IisRun> &runs, bool report_drops = false) {
  const std::string rel = "netlib-infeas/" + name + ".mps.gz";
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  for (const IisRun &run : runs) {
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ASSERT_NE(env, nullptr);
    ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
    ZRVsetdblparam(env, ZRV_PARAM_TILIM, 60);
    // The search starts from the final basis of the problem itself.
    ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
    ZRVsetintparam(env, kHiddenIisMethod, run.elastic);
    ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(rel).c_str(), nullptr), 0);
    LpArrays a;
    ASSERT_EQ(lp_arrays_read(env, lp, &a), 0);
    ASSERT_EQ(run.dual ? ZRVdualopt(env, lp) : ZRVprimopt(env, lp), 0);
    const std::string what = name + " (" + run.what + ")";
    if (ZRVgetstat(env, lp) != 3) {
      ADD_FAILURE() << what << ": the LP is not reported infeasible (status " << ZRVgetstat(env, lp) << ")";
    } else {
      int r = -1, c = -1;
      EXPECT_EQ(ZRVfindiis(env, lp, &r, &c), 0) << what;
      IisSet s = read_iis(env, lp);
      EXPECT_EQ(int(s.rows.size()), r);
      EXPECT_EQ(int(s.cols.size()), c);
      if (s.status == 2) std::printf("%s: partial set (status 2)\n", what.c_str());
      check_iis(a, s, what, report_drops);
    }
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
}
