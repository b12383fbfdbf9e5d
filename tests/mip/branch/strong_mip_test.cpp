// Strong branching in MIP mode (strong_branch_mip) on LP relaxations of
// public MIP models and on a hand-solved LP: every finished trial equals a
// cold dual simplex solve of the LP with the changed bound, its state is the
// fractional count of that solve, the look-ahead and a candidate cut off on
// both sides end the loop where they should, threads agree with one thread,
// and the problem leaves every call bit-identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "entries/entry_fixture.h"
#include "mip/branch/strong_branching.h"
#include "mip/data/bound_change_list.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/lp/tableau_penalties.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/run/solve_record.h"
#include "runtime/mt/locks.h"
#include "mip/relaxation.h"
#include "runtime/mt/team.h"
#include "simplex/host/branch_score.h"
#include "simplex/host/strong_branching.h"
#include "test_data.h"

namespace {

constexpr double kInf = 1e75;
constexpr int32_t kNoCount = 2147483647;
constexpr double kTol = 1e-6;  // integrality tolerance of the counts

// Everything strong branching must leave as it found it.
struct Snapshot {
  std::vector<double> lb, ub, rhs, x;
  double objval = 0;
  std::vector<int> cstat, rstat;
  int solstat = 0;
  std::vector<int> int_params;
  std::vector<double> dbl_params;
};

const int kIntParams[] = {ZRV_PARAM_ADVIND, ZRV_PARAM_DPRIIND, ZRV_PARAM_REINV, 1017, 1093};
const int kDblParams[] = {ZRV_PARAM_OBJLLIM, ZRV_PARAM_OBJULIM, ZRV_PARAM_EPMRK};

Snapshot snapshot(Environment *env, Problem *lp) {
  Snapshot s;
  const int n = ZRVgetnumcols(env, lp), m = ZRVgetnumrows(env, lp);
  s.lb.resize(n), s.ub.resize(n), s.x.resize(n), s.rhs.resize(m), s.cstat.resize(n), s.rstat.resize(m);
  EXPECT_EQ(ZRVgetlb(env, lp, s.lb.data(), 0, n - 1), 0);
  EXPECT_EQ(ZRVgetub(env, lp, s.ub.data(), 0, n - 1), 0);
  EXPECT_EQ(ZRVgetrhs(env, lp, s.rhs.data(), 0, m - 1), 0);
  EXPECT_EQ(ZRVgetbase(env, lp, s.cstat.data(), s.rstat.data()), 0);
  EXPECT_EQ(ZRVgetx(env, lp, s.x.data(), 0, n - 1), 0);
  EXPECT_EQ(ZRVgetobjval(env, lp, &s.objval), 0);
  s.solstat = ZRVgetstat(env, lp);
  for (int p : kIntParams) {
    int v = 0;
    EXPECT_EQ(ZRVgetintparam(env, p, &v), 0);
    s.int_params.push_back(v);
  }
  for (int p : kDblParams) {
    double v = 0;
    EXPECT_EQ(ZRVgetdblparam(env, p, &v), 0);
    s.dbl_params.push_back(v);
  }
  return s;
}

template <class T> bool same_bits(const std::vector<T> &a, const std::vector<T> &b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), sizeof(T) * a.size()) == 0);
}

void expect_unchanged(const Snapshot &a, const Snapshot &b) {
  EXPECT_TRUE(same_bits(a.lb, b.lb)) << "lower bounds changed";
  EXPECT_TRUE(same_bits(a.ub, b.ub)) << "upper bounds changed";
  EXPECT_TRUE(same_bits(a.rhs, b.rhs)) << "right-hand sides changed";
  EXPECT_TRUE(same_bits(a.x, b.x)) << "solution changed";
  EXPECT_EQ(std::memcmp(&a.objval, &b.objval, sizeof a.objval), 0) << a.objval << " vs " << b.objval;
  EXPECT_EQ(a.cstat, b.cstat);
  EXPECT_EQ(a.rstat, b.rstat);
  EXPECT_EQ(a.solstat, b.solstat);
  EXPECT_EQ(a.int_params, b.int_params);
  EXPECT_TRUE(same_bits(a.dbl_params, b.dbl_params));
}

bool close(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

// The outputs of one call.
struct Result {
  std::vector<double> down, up;
  std::vector<int32_t> ds, us;
  int64_t iterations = -1;
  int status = -9999;
};

// Every optimal trial's solution as the fractional count sees it: its
// objective, the count the library reports, and the count of its column
// values taken through the exported interface.
struct TrialSeen {
  double objective;
  int32_t library_count;
  int32_t own_count;
};
std::vector<TrialSeen> seen;
const char *seen_ctype = nullptr;

void recording_count(Environment *env, const Problem *lp, const char *ctype, int within, int32_t *count, double *sum,
                     double tolerance, int32_t *list, double *fracs) {
  mipdata_count_fractional(env, lp, ctype, within, count, sum, tolerance, list, fracs);
  auto *p = const_cast<Problem *>(lp);
  const int n = ZRVgetnumcols(env, p);
  std::vector<double> x(n);
  TrialSeen t{NAN, *count, -1};
  if (ZRVgetx(env, p, x.data(), 0, n - 1) == 0 && ZRVgetobjval(env, p, &t.objective) == 0) {
    t.own_count = 0;
    for (int k = 0; k < n; ++k) {
      const double f = x[k] - std::floor(x[k]);
      if (ctype && ctype[k] != 'C' && f > tolerance && f < 1 - tolerance) ++t.own_count;
    }
  }
  seen.push_back(t);
}

class StrongMipTest : public DrvTest {
 protected:
  void SetUp() override {
    DrvTest::SetUp();
    branch_strong_install_services();
    seen.clear();
  }
  void TearDown() override {
    branch_strong_install_services();
    DrvTest::TearDown();
  }

  // The LP relaxation of a public MIP model, solved; null when absent.
  Problem *relaxation(const std::string &name, std::vector<char> *ctype) {
    const std::string rel = "miplib3/" + name + ".mps.gz";
    if (!test_data_has(rel)) return nullptr;
    int st = 0;
    auto *lp = reinterpret_cast<Problem *>(read_relaxation(env, data_path(rel), name.c_str(), ctype, &st));
    EXPECT_EQ(st, 0);
    if (!lp) return nullptr;
    EXPECT_EQ(ZRVdualopt(env, lp), 0);
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    return lp;
  }

  // Basic integer columns with a clearly fractional value, up to limit, and
  // one nonbasic integer column at the end when with_nonbasic.
  std::vector<int32_t> fractional(Problem *lp, const std::vector<char> &ctype, size_t limit, bool with_nonbasic) {
    const int n = ZRVgetnumcols(env, lp);
    std::vector<double> x(n);
    std::vector<int> cstat(n), rstat(ZRVgetnumrows(env, lp));
    EXPECT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
    EXPECT_EQ(ZRVgetbase(env, lp, cstat.data(), rstat.data()), 0);
    std::vector<int32_t> out;
    int nonbasic = -1;
    for (int j = 0; j < n; ++j) {
      if (ctype[j] == 'C') continue;
      const double f = x[j] - std::floor(x[j]);
      if (cstat[j] != 1) {
        if (nonbasic < 0) nonbasic = j;
      } else if (f > 1e-4 && f < 1 - 1e-4 && out.size() < limit) {
        out.push_back(j);
      }
    }
    if (with_nonbasic && nonbasic >= 0) out.push_back(nonbasic);
    return out;
  }


 public:
  Result run(Problem *lp, const std::vector<char> *ctype, const std::vector<int32_t> &cand, int32_t lookahead,
             int32_t threads, const char *hints = nullptr, int32_t relax = 0, int64_t itlim = 1000000) {
    Result r;
    const int c = static_cast<int>(cand.size());
    r.down.assign(c, 7), r.up.assign(c, 7), r.ds.assign(c, -7), r.us.assign(c, -7);
    r.status = strong_branch_mip(env, lp, nullptr, nullptr, ctype ? ctype->data() : nullptr, cand.data(), kTol, c,
                                 r.down.data(), r.up.data(), r.ds.data(), r.us.data(), hints, itlim, lookahead,
                                 relax, threads, &r.iterations);
    return r;
  }

  // The optimum of the LP with one bound changed, solved from scratch on a
  // copy, and the number of fractional integer columns of its solution;
  // kInf when infeasible.
  double cold(Problem *lp, const std::vector<char> &ctype, int j, char kind, double bound, int32_t *count) {
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
    EXPECT_EQ(st, 0);
    if (!copy) return NAN;
    const int n = ZRVgetnumcols(env, copy);
    EXPECT_EQ(ZRVchgbds(env, copy, 1, &j, &kind, &bound), 0);
    std::vector<int> cstat(n, 0), rstat(ZRVgetnumrows(env, copy), 1);
    EXPECT_EQ(ZRVcopybase(env, copy, cstat.data(), rstat.data()), 0);  // slack basis: a cold start
    EXPECT_EQ(ZRVdualopt(env, copy), 0);
    const int stat = ZRVgetstat(env, copy);
    double v = NAN;
    *count = kNoCount;
    if (stat == 3) {
      v = ZRVgetobjsen(env, copy) * kInf;
    } else if (stat == 1) {
      EXPECT_EQ(ZRVgetobjval(env, copy, &v), 0);
      std::vector<double> x(n);
      EXPECT_EQ(ZRVgetx(env, copy, x.data(), 0, n - 1), 0);
      *count = 0;
      for (int k = 0; k < n; ++k) {
        const double f = x[k] - std::floor(x[k]);
        if (ctype[k] != 'C' && f > kTol && f < 1 - kTol) ++*count;
      }
    } else {
      ADD_FAILURE() << "reference solve ended with status " << stat;
    }
    ZRVfreeprob(env, &copy);
    return v;
  }
};

// Each finished trial equals a cold solve of its branch and its state is
// that solve's fractional count; a direction left unevaluated holds the
// base objective; a nonbasic column is not branchable; the problem is
// bit-identical afterwards.
TEST_F(StrongMipTest, FinishedTrialsEqualColdSolvesAndProblemIsUnchanged) {
  int models = 0;
  for (const char *name : {"p0201", "lseu", "misc03", "p0033"}) {
    SCOPED_TRACE(name);
    std::vector<char> ctype;
    Problem *lp = relaxation(name, &ctype);
    if (!lp) continue;
    ++models;
    const std::vector<int32_t> cand = fractional(lp, ctype, 12, true);
    const Snapshot before = snapshot(env, lp);
    seen.clear();
    strong_branch_mip_services.count_fractional = recording_count;
    const Result r = run(lp, &ctype, cand, SB_LOOKAHEAD_NEVER, 1);
    branch_strong_install_services();
    ASSERT_EQ(r.status, 0);
    ASSERT_FALSE(seen.empty());
    for (const TrialSeen &t : seen) EXPECT_EQ(t.library_count, t.own_count) << "trial at " << t.objective;
    expect_unchanged(before, snapshot(env, lp));
    EXPECT_GT(r.iterations, 0);
    int finished = 0;
    for (size_t k = 0; k < cand.size(); ++k) {
      const int j = cand[k];
      SCOPED_TRACE("column " + std::to_string(j));
      if (before.cstat[j] != 1) {
        EXPECT_EQ(r.down[k], -1e20);
        EXPECT_EQ(r.up[k], -1e20);
        EXPECT_EQ(r.ds[k], kNoCount);
        EXPECT_EQ(r.us[k], kNoCount);
        continue;
      }
      const double fl = std::floor(before.x[j]);
      const struct {
        double value;
        int32_t state;
        char kind;
        double bound;
      } sides[] = {{r.down[k], r.ds[k], 'U', fl}, {r.up[k], r.us[k], 'L', fl + 1}};
      for (const auto &s : sides) {
        if (s.state == -1) {
          EXPECT_EQ(s.value, before.objval);
          continue;
        }
        int32_t count = 0;
        const double ref = cold(lp, ctype, j, s.kind, s.bound, &count);
        EXPECT_TRUE(close(s.value, ref)) << s.kind << ": " << s.value << " vs " << ref;
        ++finished;
        if (s.state == kNoCount) {
          EXPECT_EQ(count, kNoCount) << s.kind << ": a finished trial without a count";
          continue;
        }
        // The state is the count of an optimal trial solution of this
        // objective (the branch's own, or a trial solution that lies in the
        // branch at the same objective); the cold solve may end at another
        // vertex of the same face, so its count only agrees when its solution
        // is integral on the same columns.
        const bool from_trial = std::any_of(seen.begin(), seen.end(), [&](const TrialSeen &t) {
          return t.own_count == s.state && std::fabs(t.objective - s.value) <= 1e-6 * std::max(1.0, std::fabs(s.value));
        });
        EXPECT_TRUE(from_trial) << s.kind << ": state " << s.state << " at " << s.value << ", cold count " << count;
      }
    }
    EXPECT_GT(finished, 0);
    lp_free(env, &lp);
  }
  if (models == 0) GTEST_SKIP() << test_data_missing("miplib3/p0201.mps.gz");
}

// Candidates of a public model whose two branches both end optimal with a
// real gain, from a run with every trial completed: the order the
// look-ahead tests rearrange.
struct Scored {
  int32_t column;
  double score;
};

// A hand-solved LP: min -x0 - x1 + x2 subject to 2 x0 + x1 + x2 <= 4,
// x0 + 2 x1 + x2 <= 4, x0 + x1 >= 2.5, bounds [0, 10], x0 and x1 integer.
// The optimum is x0 = x1 = 4/3 (basic), x2 = 0 (nonbasic). Branch x0 <= 1
// gives x1 = 1.5 (one fractional column), objective -2.5; branch x0 >= 2
// forces x1 = 0 and x0 + x1 = 2 < 2.5: infeasible.
DenseModel hand_model(int sense) {
  DenseModel m;
  m.obj = {-1, -1, 1};
  m.lb = {0, 0, 0};
  m.ub = {10, 10, 10};
  m.rhs = {4, 4, 2.5};
  m.sense = {'L', 'L', 'G'};
  m.a = {{2, 1, 1}, {1, 2, 1}, {1, 1, 0}};
  m.objsense = sense;
  if (sense < 0)
    for (double &c : m.obj) c = -c;
  return m;
}

// Values carry the sense; the state counts fractional integer columns (none
// without column types); infeasible and nonbasic candidates are settled
// without a count.
TEST_F(StrongMipTest, HandSolvedBranchesCarrySenseAndCounts) {
  const std::vector<char> ctype = {'I', 'I', 'C'};
  struct Case {
    int sense;
    bool types;
    int32_t down_state;
  };
  for (const Case c : {Case{1, true, 1}, Case{-1, true, 1}, Case{1, false, 0}}) {
    SCOPED_TRACE("sense " + std::to_string(c.sense) + (c.types ? " with types" : " without types"));
    Problem *lp = model(hand_model(c.sense));
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    const Snapshot before = snapshot(env, lp);
    const Result r = run(lp, c.types ? &ctype : nullptr, {0, 1, 2}, SB_LOOKAHEAD_NEVER, 1);
    ASSERT_EQ(r.status, 0);
    expect_unchanged(before, snapshot(env, lp));
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(r.down[k], c.sense * -2.5, 1e-9);
      EXPECT_EQ(r.ds[k], c.down_state);
      EXPECT_EQ(r.up[k], c.sense * kInf);
      EXPECT_EQ(r.us[k], kNoCount);
    }
    EXPECT_EQ(r.down[2], -c.sense * 1e20);
    EXPECT_EQ(r.up[2], -c.sense * 1e20);
    EXPECT_EQ(r.ds[2], kNoCount);
    EXPECT_EQ(r.us[2], kNoCount);
    lp_free(env, &lp);
  }
}

class StrongMipModelTest : public StrongMipTest {
 protected:
  // From a run with every trial completed on a relaxation: candidates whose
  // two branches both gain (`gaining`), and candidates with a distinct score
  // whose down branch keeps the base objective (`level`, ascending scores).
  // Null when no model has at least the asked numbers.
  Problem *scored_model(size_t need_gaining, size_t need_level, std::vector<char> *ctype,
                        std::vector<Scored> *gaining, std::vector<Scored> *level, Result *full,
                        std::vector<int32_t> *cand) {
    for (const char *name : {"lseu", "p0201", "misc03"}) {
      Problem *lp = relaxation(name, ctype);
      if (!lp) continue;
      *cand = fractional(lp, *ctype, 40, false);
      const std::string all_b(cand->size(), 'B');
      *full = run(lp, ctype, *cand, SB_LOOKAHEAD_NEVER, 1, all_b.c_str());
      EXPECT_EQ(full->status, 0);
      double base = 0;
      EXPECT_EQ(ZRVgetobjval(env, lp, &base), 0);
      gaining->clear();
      level->clear();
      const double sense = ZRVgetobjsen(env, lp);
      for (size_t k = 0; k < cand->size(); ++k) {
        const double gd = sense * (full->down[k] - base), gu = sense * (full->up[k] - base);
        if (full->ds[k] == kNoCount || full->us[k] == kNoCount || gu <= 1e-3) continue;
        const double sc = branch_score_product(gd, gu);
        if (gd > 1e-3) {
          gaining->push_back({(*cand)[k], sc});
        } else if (gd == 0.0 && std::none_of(level->begin(), level->end(), [&](const Scored &o) {
                     return std::fabs(o.score - sc) <= 1e-3 * sc;
                   })) {
          level->push_back({(*cand)[k], sc});
        }
      }
      std::sort(level->begin(), level->end(), [](const Scored &x, const Scored &y) { return x.score < y.score; });
      if (gaining->size() >= need_gaining && level->size() >= need_level) return lp;
      lp_free(env, &lp);
    }
    return nullptr;
  }
};

// Look-ahead 2 with the best score at index 3 and none better at 4 and 5
// ends after index 5: later candidates stay unevaluated with the base value.
// (Candidates 6 and 7 gain on both sides, so no trial solution at the base
// objective can settle them.)
TEST_F(StrongMipModelTest, LookAheadEndsTwoAfterTheBest) {
  std::vector<char> ctype;
  std::vector<Scored> gaining, level;
  std::vector<int32_t> cand;
  Result full;
  Problem *lp = scored_model(2, 6, &ctype, &gaining, &level, &full, &cand);
  if (!lp) GTEST_SKIP() << "no model with enough scored candidates: " << test_data_missing("miplib3/lseu.mps.gz");
  // Ascending scores with the best moved to index 3, then two gaining ones.
  const std::vector<int32_t> order = {level[0].column, level[1].column, level[2].column, level[5].column,
                                      level[3].column, level[4].column, gaining[0].column, gaining[1].column};
  double base = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &base), 0);
  const std::string all_b(order.size(), 'B');
  const Snapshot before = snapshot(env, lp);
  const Result r = run(lp, &ctype, order, 2, 1, all_b.c_str());
  ASSERT_EQ(r.status, 0);
  expect_unchanged(before, snapshot(env, lp));
  for (size_t k = 0; k < order.size(); ++k) {
    SCOPED_TRACE("index " + std::to_string(k));
    if (k <= 5) {
      const size_t f = std::find(cand.begin(), cand.end(), order[k]) - cand.begin();
      EXPECT_NE(r.ds[k], -1);
      EXPECT_NE(r.us[k], -1);
      EXPECT_TRUE(close(r.down[k], full.down[f])) << r.down[k] << " vs " << full.down[f];
      EXPECT_TRUE(close(r.up[k], full.up[f])) << r.up[k] << " vs " << full.up[f];
    } else {
      EXPECT_EQ(r.ds[k], -1);
      EXPECT_EQ(r.us[k], -1);
      EXPECT_EQ(r.down[k], base);
      EXPECT_EQ(r.up[k], base);
    }
  }
  lp_free(env, &lp);
}

// A candidate whose two branches both reach the cut-off (the upper
// objective limit between the base and both branch optima) ends the loop:
// its values are the cut-off value, later candidates stay unevaluated. With
// the limits relaxed the same trials run to their optimum.
TEST_F(StrongMipModelTest, BothBranchesAtCutoffEndTheLoopUnlessLimitsRelaxed) {
  std::vector<char> ctype;
  std::vector<Scored> gaining, level;
  std::vector<int32_t> cand;
  Result full;
  Problem *lp = scored_model(1, 2, &ctype, &gaining, &level, &full, &cand);
  if (!lp) GTEST_SKIP() << "no model with enough scored candidates: " << test_data_missing("miplib3/lseu.mps.gz");
  double base = 0;
  ASSERT_EQ(ZRVgetobjval(env, lp, &base), 0);
  ASSERT_EQ(ZRVgetobjsen(env, lp), 1);
  const std::vector<int32_t> order = {gaining[0].column, level[0].column, level[1].column};
  const size_t f0 = std::find(cand.begin(), cand.end(), order[0]) - cand.begin();
  const double limit = base + 0.5 * std::min(full.down[f0] - base, full.up[f0] - base);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJULIM, limit), 0);
  const Snapshot before = snapshot(env, lp);
  const Result r = run(lp, &ctype, order, SB_LOOKAHEAD_NEVER, 1);
  ASSERT_EQ(r.status, 0);
  expect_unchanged(before, snapshot(env, lp));
  const double cutoff = limit + 1e-10 * std::fabs(limit);
  EXPECT_EQ(r.down[0], cutoff);
  EXPECT_EQ(r.up[0], cutoff);
  EXPECT_EQ(r.ds[0], kNoCount);
  EXPECT_EQ(r.us[0], kNoCount);
  for (size_t k = 1; k < order.size(); ++k) {
    EXPECT_EQ(r.ds[k], -1);
    EXPECT_EQ(r.us[k], -1);
    EXPECT_EQ(r.down[k], base);
    EXPECT_EQ(r.up[k], base);
  }
  // Relaxed limits: the trials run to their optimum, which still lies
  // beyond the cut-off value, so the loop ends there too.
  const Result relaxed = run(lp, &ctype, order, SB_LOOKAHEAD_NEVER, 1, "BBB", 1);
  ASSERT_EQ(relaxed.status, 0);
  expect_unchanged(before, snapshot(env, lp));
  EXPECT_TRUE(close(relaxed.down[0], full.down[f0])) << relaxed.down[0] << " vs " << full.down[f0];
  EXPECT_TRUE(close(relaxed.up[0], full.up[f0])) << relaxed.up[0] << " vs " << full.up[f0];
  EXPECT_EQ(relaxed.ds[0], full.ds[f0]);
  EXPECT_EQ(relaxed.us[0], full.us[f0]);
  for (size_t k = 1; k < order.size(); ++k) {
    EXPECT_EQ(relaxed.ds[k], -1);
    EXPECT_EQ(relaxed.us[k], -1);
  }
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_OBJULIM, 1e75), 0);
  lp_free(env, &lp);
}

// Four threads evaluate every candidate in their blocks on copies and give
// the values and states of one thread when one thread evaluates them all.
TEST_F(StrongMipModelTest, FourThreadsAgreeWithOne) {
  for (const char *name : {"p0201", "misc03"}) {
    SCOPED_TRACE(name);
    std::vector<char> ctype;
    Problem *lp = relaxation(name, &ctype);
    if (!lp) continue;
    const std::vector<int32_t> cand = fractional(lp, ctype, 16, true);
    const std::string all_b(cand.size(), 'B');
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 4), 0);
    EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
    const Result one = run(lp, &ctype, cand, SB_LOOKAHEAD_NEVER, 1, all_b.c_str());
    const Snapshot before = snapshot(env, lp);
    // Inside a team run, as the MIP calls it, so that idle workers exist.
    struct Call {
      StrongMipModelTest *test;
      Problem *lp;
      const std::vector<char> *ctype;
      const std::vector<int32_t> *cand;
      const char *hints;
      Result result;
    } call{this, lp, &ctype, &cand, all_b.c_str(), {}};
    const int team = team_run(
        env, &call,
        [](Environment *, void *arg) {
          auto *c = static_cast<Call *>(arg);
          c->result = c->test->run(c->lp, c->ctype, *c->cand, SB_LOOKAHEAD_NEVER, 4, c->hints);
          return c->result.status;
        },
        4, 1, 0);
    EXPECT_EQ(team, 0);
    const Result &four = call.result;
    double base = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &base), 0);
    expect_unchanged(before, snapshot(env, lp));
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(four.status, 0);
    EXPECT_GE(env->clone_count, 2) << "the candidates did not go to child environments";
    EXPECT_GT(four.iterations, 0);
    for (size_t k = 0; k < cand.size(); ++k) {
      SCOPED_TRACE("column " + std::to_string(cand[k]));
      EXPECT_TRUE(close(four.down[k], one.down[k])) << four.down[k] << " vs " << one.down[k];
      EXPECT_TRUE(close(four.up[k], one.up[k])) << four.up[k] << " vs " << one.up[k];
      // A branch at the base objective may carry the count of another
      // trial's solution lying in it (one thread sees every trial, a block
      // only its own); both are counts of optimal solutions of the branch.
      for (auto [a, b, v] : {std::tuple{four.ds[k], one.ds[k], one.down[k]}, std::tuple{four.us[k], one.us[k], one.up[k]}}) {
        if (a == b) continue;
        EXPECT_EQ(v, base) << a << " vs " << b;
        EXPECT_TRUE(a >= 0 && a < kNoCount && b >= 0 && b < kNoCount) << a << " vs " << b;
      }
    }
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 0), 0);
    EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
    lp_free(env, &lp);
  }
}

// Bad input answers with its status; outputs the call never reached say so.
TEST_F(StrongMipTest, BadInputAnswersWithItsStatus) {
  // An infeasible LP has no optimal basis: nothing is evaluated.
  DenseModel bad;
  bad.obj = {-1, -1};
  bad.lb = {0, 0};
  bad.ub = {1e20, 1e20};
  bad.rhs = {1, 2};
  bad.sense = {'L', 'G'};
  bad.a = {{1, 1}, {1, 1}};
  Problem *lp = model(bad);
  Result r = run(lp, nullptr, {0, 1}, SB_LOOKAHEAD_NEVER, 1);
  EXPECT_EQ(r.status, ZRVERR_NOT_OPTIMAL);
  EXPECT_EQ(r.ds, (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(r.us, (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(r.down, (std::vector<double>{-1e75, -1e75}));
  lp_free(env, &lp);

  // A candidate out of range ends the loop after its message; the one
  // before it is finished, the one after keeps the base.
  const std::vector<char> ctype = {'I', 'I', 'C'};
  for (int32_t badj : {3, -1}) {
    SCOPED_TRACE(badj);
    lp = model(hand_model(1));
    ASSERT_EQ(ZRVdualopt(env, lp), 0);
    double base = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &base), 0);
    const Snapshot before = snapshot(env, lp);
    errors.clear();
    r = run(lp, &ctype, {0, badj, 1}, SB_LOOKAHEAD_NEVER, 1);
    EXPECT_EQ(r.status, -ZRVERR_COL_INDEX);
    EXPECT_NE(errors.find("Column index " + std::to_string(badj) + " out of range"), std::string::npos) << errors;
    expect_unchanged(before, snapshot(env, lp));
    EXPECT_EQ(r.ds[0], 1);
    EXPECT_EQ(r.us[0], kNoCount);
    for (int k : {1, 2}) {
      EXPECT_EQ(r.ds[k], -1);
      EXPECT_EQ(r.us[k], -1);
      EXPECT_EQ(r.down[k], base);
      EXPECT_EQ(r.up[k], base);
    }
    lp_free(env, &lp);
  }

  // Arguments.
  lp = model(hand_model(1));
  int32_t j = 0, s1 = 0, s2 = 0;
  double d = 0, u = 0;
  EXPECT_EQ(strong_branch_mip(env, lp, nullptr, nullptr, nullptr, &j, kTol, -1, &d, &u, &s1, &s2, nullptr, 10,
                              SB_LOOKAHEAD_NEVER, 0, 1, nullptr),
            ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(strong_branch_mip(env, lp, nullptr, nullptr, nullptr, &j, kTol, 1, nullptr, &u, &s1, &s2, nullptr, 10,
                              SB_LOOKAHEAD_NEVER, 0, 1, nullptr),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(strong_branch_mip(env, lp, nullptr, nullptr, nullptr, &j, kTol, 1, &d, &u, &s1, nullptr, nullptr, 10,
                              SB_LOOKAHEAD_NEVER, 0, 1, nullptr),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(strong_branch_mip(nullptr, lp, nullptr, nullptr, nullptr, &j, kTol, 1, &d, &u, &s1, &s2, nullptr, 10,
                              SB_LOOKAHEAD_NEVER, 0, 1, nullptr),
            ZRVERR_NO_ENVIRONMENT);
  lp_free(env, &lp);
}

// ---------------------------------------------------------------------------
// The strong-branching rule of the MIP.

// After the trials a child whose LP is integral wins: the least objective,
// the first candidate on ties and the up child of one candidate when both
// are integral at the same objective; its estimates are the gains and its
// score 10 min + max.
TEST_F(StrongMipTest, IntegralChildChoiceTable) {
  Problem *lp = model(hand_model(1));
  struct Case {
    const char *what;
    std::vector<int32_t> ds, us;
    std::vector<double> down, up;
    int chosen;  // -1: none
    char dir;
  };
  const Case cases[] = {
      {"no integral child", {2, 1}, {3, kNoCount}, {5, 6}, {7, 8}, -1, 0},
      {"equal objectives: first candidate", {1, 2}, {0, 0}, {5, 6}, {7, 7}, 0, 'U'},
      {"one candidate, both integral and equal: up", {0, 3}, {0, 3}, {7, 5}, {7, 5}, 0, 'U'},
      {"a lower down child later", {1, 0}, {0, 2}, {5, 6}, {7, 8}, 1, 'D'},
      {"unevaluated sides never win", {-1, 2}, {-1, 0}, {1, 1}, {1, 9}, 1, 'U'},
  };
  const int32_t cols[] = {4, 9};
  const double vals[] = {0.5, 2.25};
  const double z = 1.0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t column = -5;
    char dir = 0;
    double de = 0, ue = 0, sc = 0, v = 0;
    const int r = branch_sb_integral_child(z, env, lp, 2, cols, vals, c.ds.data(), c.us.data(), c.down.data(),
                                           c.up.data(), &column, &dir, &de, &ue, &sc, &v);
    EXPECT_EQ(r, c.chosen >= 0 ? 1 : 0);
    if (c.chosen < 0) {
      EXPECT_EQ(column, -5);
      continue;
    }
    EXPECT_EQ(column, cols[c.chosen]);
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(de, c.down[c.chosen] - z);
    EXPECT_EQ(ue, c.up[c.chosen] - z);
    EXPECT_EQ(sc, 10 * std::min(de, ue) + std::max(de, ue));
    EXPECT_EQ(v, vals[c.chosen]);
  }
  int32_t column = -5;
  char dir = 0;
  double de, ue, sc, v;
  const int32_t zero[] = {0, 0};
  const double obj[] = {1, 1};
  EXPECT_EQ(branch_sb_integral_child(z, env, lp, 2, cols, vals, zero, nullptr, obj, obj, &column, &dir, &de, &ue, &sc,
                                     &v),
            0)
      << "without states nothing is chosen";
  lp_free(env, &lp);
}

// After the trials every child at or beyond the cutoff has the opposite
// bound fixed in the node LP and in the node's list; the node objective
// rises to the largest surviving child; a candidate cut off on both sides
// is chosen at once.
TEST_F(StrongMipTest, FixCutoffTable) {
  struct Case {
    const char *what;
    std::vector<char> ctype;
    std::vector<double> lb, ub;       // of columns 0 and 1 before
    std::vector<double> down, up;     // child objectives of candidates 0 (x0 = 4/3) and 1 (x1 = 0.5)
    int fixed;
    std::vector<std::tuple<int, char, double>> entries;  // column, bound, value
    int chosen;
    char dir;
    double node_obj;
  };
  const double K = 10;
  const Case cases[] = {
      {"nothing cut off", {'I', 'I', 'C'}, {0, 0}, {10, 10}, {2, 3}, {4, 5}, 0, {}, -1, 0, 1},
      {"up child of the first cut off", {'I', 'I', 'C'}, {0, 0}, {10, 10}, {3, 2}, {10, 5}, 1,
       {{0, 'U', 1.0}}, 0, 'D', 3},
      {"down child of the second cut off", {'I', 'I', 'C'}, {0, 0}, {10, 10}, {3, 12}, {4, 6}, 1,
       {{1, 'L', 1.0}}, 1, 'U', 6},
      {"both children of the first: chosen, walk stops", {'I', 'I', 'C'}, {0, 0}, {10, 10}, {11, 12}, {1e75, 6}, 2,
       {{0, 'U', 1.0}, {0, 'L', 2.0}}, 0, 'D', 1e75},
      {"binaries: upper 0 and lower 1", {'B', 'B', 'C'}, {0, 0}, {1, 1}, {3, 12}, {10, 6}, 2,
       {{0, 'U', 0.0}, {1, 'L', 1.0}}, 0, 'D', 6},
  };
  const int32_t cols[] = {0, 1};
  const double vals[] = {4.0 / 3.0, 0.5};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Problem *lp = model(hand_model(1));
    for (int j = 0; j < 2; ++j) {
      lp->data->lb[j] = c.lb[j];
      lp->data->ub[j] = c.ub[j];
    }
    int st = 0;
    MipControl control{};
    control.epint = 1e-5;
    control.node_obj = 1;
    control.node_changes = mipdata_bdlist_create(&st);
    ASSERT_EQ(st, 0);
    int32_t column = -5, fixed = -1;
    char dir = 0;
    double de = -7, ue = -7, sc = -7, v = -7;
    EXPECT_EQ(branch_sb_fix_cutoff(K, env, lp, &control, nullptr, c.ctype.data(), 2, cols, vals, c.down.data(),
                                   c.up.data(), &column, &dir, &de, &ue, &sc, &v, &fixed),
              0);
    EXPECT_EQ(fixed, c.fixed);
    const BoundChangeList *list = control.node_changes;
    ASSERT_EQ(list->count, static_cast<int32_t>(c.entries.size()));
    for (size_t e = 0; e < c.entries.size(); ++e) {
      const auto [j, bound, value] = c.entries[e];
      EXPECT_EQ(list->indices[e], j);
      EXPECT_EQ(list->types[e], bound);
      EXPECT_EQ(list->values[e], value);
      EXPECT_EQ(bound == 'U' ? lp->data->ub[j] : lp->data->lb[j], value) << "applied to the node LP";
    }
    EXPECT_EQ(control.node_obj, c.node_obj);
    if (c.chosen < 0) {
      EXPECT_EQ(column, -5);
    } else {
      EXPECT_EQ(column, cols[c.chosen]);
      EXPECT_EQ(dir, c.dir);
      EXPECT_EQ(de, c.dir == 'U' ? 1e75 : 0.0);
      EXPECT_EQ(ue, c.dir == 'U' ? 0.0 : 1e75);
      EXPECT_EQ(sc, 0.0);
      EXPECT_EQ(v, vals[c.chosen]);
    }
    mipdata_bdlist_free(&control.node_changes);
    lp_free(env, &lp);
  }
}

// The rule at the root of a public model: the node LP is the relaxation,
// the control record is made on the MIP and holds the node's candidates.
class StrongRuleTest : public StrongMipTest {
 protected:
  Problem *mip = nullptr;
  Problem *lp = nullptr;
  MipControl *control = nullptr;
  std::vector<char> ctype;
  double z = 0;

  bool root(const char *name) {
    const std::string rel = std::string("miplib3/") + name + ".mps.gz";
    if (!test_data_has(rel)) return false;
    lp = relaxation(name, &ctype);
    if (!lp) return false;
    mip = empty(name);
    EXPECT_EQ(ZRVreadcopyprob(env, mip, data_path(rel).c_str(), nullptr), 0);
    if (!mip->mip) EXPECT_EQ(mipdata_create(env, mip), 0);
    EXPECT_EQ(mip_control_create(env, mip), 0);
    control = mip->mip->control;
    EXPECT_NE(control, nullptr);
    if (!control) return false;
    const int n = ZRVgetnumcols(env, lp);
    EXPECT_EQ(ZRVgetx(env, lp, control->node_x, 0, n - 1), 0);
    EXPECT_EQ(ZRVgetobjval(env, lp, &z), 0);
    z *= ZRVgetobjsen(env, lp);
    control->node_obj = z;
    control->strong_it_lim = 1000000;
    control->threads = 1;
    EXPECT_EQ(mipdata_control_infeasibility(env, lp, control, ctype.data(), nullptr, nullptr, 1), 0);
    return true;
  }
  void release() {
    if (lp) lp_free(env, &lp);
    if (mip) lp_free(env, &mip);
    control = nullptr;
  }
  void TearDown() override {
    release();
    StrongMipTest::TearDown();
  }

  struct Pick {
    int status = -1;
    int32_t column = -1, forced = -1;
    char dir = 0;
    double down = 0, up = 0, score = 0, value = 0;
  };
  Pick select(int64_t stamp, MipSolveRecord *solve = nullptr) {
    Pick p;
    p.status = branch_select_strong(env, solve, lp, control, ctype.data(), nullptr, nullptr, &p.column, &p.dir,
                                    &p.down, &p.up, &p.score, &p.value, &p.forced, stamp);
    return p;
  }

  // The tableau-penalty estimates of the node's candidates, with their
  // columns.
  void penalties(std::vector<int32_t> *cols, std::vector<double> *down, std::vector<double> *up) {
    const int32_t C = control->frac_count;
    cols->resize(C), down->resize(C), up->resize(C);
    branch_tableau_penalties(env, lp, C, control->cand_list, control->cand_frac, down->data(), control->epint,
                             up->data());
    for (int32_t k = 0; k < C; ++k) (*cols)[k] = lp->solution->head[control->cand_list[k]];
  }
};

// Trials on every candidate: the choice carries the gains of its two child
// LPs (cold solves), has the best product of all candidates' gains, forces
// nothing, stamps the pass and leaves the node LP as it was.
TEST_F(StrongRuleTest, ChoiceHasBestProductOfColdGains) {
  int models = 0;
  for (const char *name : {"p0201", "lseu", "misc03"}) {
    SCOPED_TRACE(name);
    if (!root(name)) {
      release();
      continue;
    }
    ++models;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_STRONGCANDLIM, control->frac_count), 0);
    const Snapshot before = snapshot(env, lp);
    std::vector<double> x(before.x);
    // A solve record without incumbent, with a fresh pseudo-cost table.
    MipSolveRecord solve{};
    ASSERT_EQ(lock_rw_init(env, &solve.lock), 0);
    ASSERT_EQ(branch_pseudocost_create(env, &solve.pseudocosts, lp), 0);
    const Pick p = select(4242, &solve);
    EXPECT_GT(solve.sb_iterations, 0);
    ASSERT_EQ(p.status, 0);
    expect_unchanged(before, snapshot(env, lp));
    EXPECT_EQ(control->sb_stamp, 4242);
    EXPECT_EQ(p.forced, 0);
    ASSERT_GE(p.column, 0);
    const double sense = ZRVgetobjsen(env, lp);
    double best = -1;
    int32_t count = 0, observed = 0;
    for (int32_t k = 0; k < control->frac_count; ++k) {
      const int j = lp->solution->head[control->cand_list[k]];
      const double fl = std::floor(x[j]);
      const double gd = std::max(sense * cold(lp, ctype, j, 'U', fl, &count) - z, 0.0);
      const double gu = std::max(sense * cold(lp, ctype, j, 'L', fl + 1, &count) - z, 0.0);
      best = std::max(best, branch_score_product(gd, gu));
      // Every side the trials evaluated is one observation of its gain per
      // unit of distance.
      const double f = x[j] - fl;
      const struct {
        int64_t count;
        double value, gain, distance;
      } sides[] = {{branch_pseudocost_count_down(solve.pseudocosts, j),
                    branch_pseudocost_down_value(solve.pseudocosts, j), gd, f},
                   {branch_pseudocost_count_up(solve.pseudocosts, j), branch_pseudocost_up_value(solve.pseudocosts, j),
                    gu, 1 - f}};
      for (const auto &side : sides) {
        EXPECT_LE(side.count, 1);
        if (side.count == 1) {
          observed += 1;
          const double expect = std::max(1e-4, side.gain / side.distance);
          EXPECT_NEAR(side.value, expect, 1e-6 * std::max(1.0, expect));
        }
      }
      if (j != p.column) continue;
      EXPECT_NEAR(p.down, gd, 1e-6 * std::max(1.0, gd));
      EXPECT_NEAR(p.up, gu, 1e-6 * std::max(1.0, gu));
      EXPECT_EQ(p.dir, gu <= gd ? 'U' : 'D');
      EXPECT_EQ(p.value, x[j]);
    }
    EXPECT_NEAR(p.score, branch_score_product(p.down, p.up), 1e-12 * p.score);
    EXPECT_GE(p.score, best * (1 - 1e-6)) << "a candidate with a better product was not chosen";
    EXPECT_GT(observed, control->frac_count) << "few sides fed the pseudo-costs";
    branch_pseudocost_free(&solve.pseudocosts);
    lock_rw_destroy(&solve.lock);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_STRONGCANDLIM, 10), 0);
    release();
  }
  if (models == 0) GTEST_SKIP() << test_data_missing("miplib3/lseu.mps.gz");
}

// Limits of the rule: one candidate to try takes the best estimated score;
// an iteration limit of 1 runs no trial and chooses by the estimates.
TEST_F(StrongRuleTest, CandidateLimitOneAndIterationLimitOne) {
  if (!root("lseu")) GTEST_SKIP() << test_data_missing("miplib3/lseu.mps.gz");
  std::vector<int32_t> cols;
  std::vector<double> down, up;
  penalties(&cols, &down, &up);
  ASSERT_GT(cols.size(), 1u);
  int32_t best = 0;
  for (size_t k = 1; k < cols.size(); ++k)
    if (branch_score_product(down[k], up[k]) > branch_score_product(down[best], up[best])) best = k;
  ASSERT_TRUE(std::all_of(down.begin(), down.end(), [](double v) { return v < 1e37; }) &&
              std::all_of(up.begin(), up.end(), [](double v) { return v < 1e37; }))
      << "the estimates fix bounds on this model";

  control->strong_it_lim = 1;
  Pick p = select(7);
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(control->sb_stamp, -1) << "no trial ran";
  EXPECT_EQ(p.column, cols[best]);
  EXPECT_EQ(p.down, down[best]);
  EXPECT_EQ(p.up, up[best]);
  EXPECT_EQ(p.score, branch_score_product(down[best], up[best]));

  control->strong_it_lim = 1000000;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_STRONGCANDLIM, 1), 0);
  p = select(8);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_STRONGCANDLIM, 10), 0);
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(control->sb_stamp, 8);
  if (!p.forced) EXPECT_EQ(p.column, cols[best]) << "only the best estimated candidate is tried";
}

// Estimates in place of trials never pass the child LP's optimum: each
// estimated child objective is at most that of a cold solve of the child.
TEST_F(StrongRuleTest, EstimatedChildrenBoundTheirOptima) {
  if (!root("lseu")) GTEST_SKIP() << test_data_missing("miplib3/lseu.mps.gz");
  const int32_t C = control->frac_count;
  std::vector<int32_t> cols(C), entries(C);
  std::vector<double> vals(C), down(C), up(C);
  for (int32_t k = 0; k < C; ++k) {
    entries[k] = control->cand_list[k];
    cols[k] = lp->solution->head[entries[k]];
    vals[k] = control->node_x[cols[k]];
  }
  ASSERT_EQ(branch_estimate_trials(env, lp, nullptr, control, nullptr, C, cols.data(), entries.data(), vals.data(),
                                   down.data(), up.data()),
            0);
  int32_t count = 0;
  int above_base = 0;
  for (int32_t k = 0; k < C; ++k) {
    SCOPED_TRACE("column " + std::to_string(cols[k]));
    const double fl = std::floor(vals[k]);
    const double cd = cold(lp, ctype, cols[k], 'U', fl, &count), cu = cold(lp, ctype, cols[k], 'L', fl + 1, &count);
    EXPECT_GE(down[k], z - 1e-9);
    EXPECT_GE(up[k], z - 1e-9);
    EXPECT_LE(down[k], cd + 1e-7 * std::max(1.0, std::fabs(cd)));
    EXPECT_LE(up[k], cu + 1e-7 * std::max(1.0, std::fabs(cu)));
    above_base += (down[k] > z + 1e-6) + (up[k] > z + 1e-6);
  }
  EXPECT_GT(above_base, 0) << "no estimate says anything";
}

}  // namespace
