// What a callback may not do to the optimization that calls it: every kind
// of callback that calls a function that frees or changes the problem being
// solved, the environment, or a problem handed out to the callback, gets 1804
// and the run ends at the optimum of the unchanged problem, at one and at
// four threads. Also: a user cut that the LP already satisfies does not hold
// the search up, and a nonzero answer of the informational callback stops
// the run at any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/mip_fixture.h"

namespace {

enum class Kind { Mip, Info, Branch, Cut, Lazy, UserCut, Heuristic, Incumbent, Solve, Node, DeleteNode, Lp, Terminate };

struct KindName {
  Kind kind;
  const char *name;
};
constexpr KindName kKinds[] = {{Kind::Mip, "mip"},         {Kind::Info, "info"},
                               {Kind::Branch, "branch"},   {Kind::Cut, "cut"},
                               {Kind::Lazy, "lazy"},       {Kind::UserCut, "usercut"},
                               {Kind::Heuristic, "heuristic"}, {Kind::Incumbent, "incumbent"},
                               {Kind::Solve, "solve"},     {Kind::Node, "node"},
                               {Kind::DeleteNode, "deletenode"}, {Kind::Lp, "lp"},
                               {Kind::Terminate, "terminate"}};

enum class Call { FreeProb, MipOpt, Close, ChgObj, AddRows, FreeCallbackLp, FreeNodeLp, SetParam, CreateProb };

struct CallName {
  Call call;
  const char *name;
};
constexpr CallName kCalls[] = {{Call::FreeProb, "freeprob"},       {Call::MipOpt, "mipopt"},
                               {Call::Close, "closeZARNO"},        {Call::ChgObj, "chgobj"},
                               {Call::AddRows, "addrows"},         {Call::FreeCallbackLp, "free callback lp"},
                               {Call::FreeNodeLp, "free node lp"}, {Call::SetParam, "setdblparam"},
                               {Call::CreateProb, "createprob"}};

constexpr int kNotApplicable = -1;

// The callback's record: what it calls and what it was answered.
struct Probe {
  Call call;
  ZRVENVptr env;  // the environment the host opened
  ZRVLPptr lp;    // the problem being solved
  int calls = 0, tries = 0, refused = 0;
  std::vector<int> others;  // answers other than 1804

  int forbidden(ZRVENVptr cbenv, void *cbdata, int wherefrom) {
    // In turn through the host's environment and the callback's own.
    ZRVENVptr e = (tries % 2 && cbenv) ? cbenv : env;
    switch (call) {
      case Call::FreeProb: {
        ZRVLPptr p = lp;
        return ZRVfreeprob(e, &p);
      }
      case Call::MipOpt: return ZRVmipopt(e, lp);
      case Call::Close: {
        ZRVENVptr victim = e;
        return ZRVcloseZARNO(&victim);
      }
      case Call::ChgObj: {
        int j = 0;
        double v = 1e4;
        return ZRVchgobj(e, lp, 1, &j, &v);
      }
      case Call::AddRows: {
        // x0 + x1 <= -1 leaves no feasible point.
        double rhs = -1.0, val[2] = {1.0, 1.0};
        char sense = 'L';
        int beg = 0, ind[2] = {0, 1};
        return ZRVaddrows(e, lp, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
      }
      case Call::FreeCallbackLp:
      case Call::FreeNodeLp: {
        ZRVLPptr p = nullptr;
        if (!cbdata) return kNotApplicable;
        const int st = call == Call::FreeCallbackLp ? ZRVgetcallbacklp(cbenv, cbdata, wherefrom, &p)
                                                     : ZRVgetcallbacknodelp(cbenv, cbdata, wherefrom, &p);
        if (st || !p) return kNotApplicable;
        return ZRVfreeprob(cbenv, &p);
      }
      case Call::SetParam: return ZRVsetdblparam(e, ZRV_PARAM_TILIM, 0.0);
      case Call::CreateProb: {
        int st = 0;
        ZRVLPptr p = ZRVcreateprob(e, &st, "extra");
        if (p) ZRVfreeprob(e, &p);
        return p ? 0 : st;
      }
    }
    return kNotApplicable;
  }

  void attempt(ZRVENVptr cbenv, void *cbdata, int wherefrom) {
    ++calls;
    if (tries >= 6) return;
    const int st = forbidden(cbenv, cbdata, wherefrom);
    if (st == kNotApplicable) return;
    ++tries;
    if (st == 1804) ++refused;
    else others.push_back(st);
  }
};

int cb_general(ZRVENVptr env, void *cbdata, int wherefrom, void *h) {
  static_cast<Probe *>(h)->attempt(env, cbdata, wherefrom);
  return 0;
}
int cb_branch(ZRVENVptr env, void *cbdata, int wherefrom, void *h, int, int, int, int, const int *, const int *,
              const char *, const double *, const double *, int *action) {
  *action = 0;
  static_cast<Probe *>(h)->attempt(env, cbdata, wherefrom);
  return 0;
}
int cb_cut(ZRVENVptr env, void *cbdata, int wherefrom, void *h, int *action) {
  *action = 0;
  static_cast<Probe *>(h)->attempt(env, cbdata, wherefrom);
  return 0;
}
int cb_heuristic(ZRVENVptr env, void *cbdata, int wherefrom, void *h, double *, double *, int *, int *action) {
  *action = 0;
  static_cast<Probe *>(h)->attempt(env, cbdata, wherefrom);
  return 0;
}
int cb_incumbent(ZRVENVptr env, void *cbdata, int wherefrom, void *h, double, double *, int *, int *action) {
  *action = 0;
  static_cast<Probe *>(h)->attempt(env, cbdata, wherefrom);
  return 0;
}
int cb_node(ZRVENVptr env, void *cbdata, int wherefrom, void *h, int *, int *action) {
  *action = 0;
  static_cast<Probe *>(h)->attempt(env, cbdata, wherefrom);
  return 0;
}
int cb_deletenode(ZRVENVptr env, int wherefrom, void *h, int, void *) {
  static_cast<Probe *>(h)->attempt(env, nullptr, wherefrom);
  return 0;
}
int cb_terminate(ZRVENVptr env, void *h) {
  static_cast<Probe *>(h)->attempt(env, nullptr, 0);
  return 0;
}

// Registers the probe's callback of the kind, or with no probe clears it.
int install(ZRVENVptr env, Kind kind, Probe *p) {
  const bool on = p != nullptr;
  switch (kind) {
    case Kind::Mip: return ZRVsetmipcallbackfunc(env, on ? cb_general : nullptr, p);
    case Kind::Info: return ZRVsetinfocallbackfunc(env, on ? cb_general : nullptr, p);
    case Kind::Branch: return ZRVsetbranchcallbackfunc(env, on ? cb_branch : nullptr, p);
    case Kind::Cut: return ZRVsetcutcallbackfunc(env, on ? cb_cut : nullptr, p);
    case Kind::Lazy: return ZRVsetlazyconstraintcallbackfunc(env, on ? cb_cut : nullptr, p);
    case Kind::UserCut: return ZRVsetusercutcallbackfunc(env, on ? cb_cut : nullptr, p);
    case Kind::Heuristic: return ZRVsetheuristiccallbackfunc(env, on ? cb_heuristic : nullptr, p);
    case Kind::Incumbent: return ZRVsetincumbentcallbackfunc(env, on ? cb_incumbent : nullptr, p);
    case Kind::Solve: return ZRVsetsolvecallbackfunc(env, on ? cb_cut : nullptr, p);
    case Kind::Node: return ZRVsetnodecallbackfunc(env, on ? cb_node : nullptr, p);
    case Kind::DeleteNode: return ZRVsetdeletenodecallbackfunc(env, on ? cb_deletenode : nullptr, p);
    case Kind::Lp: return ZRVsetlpcallbackfunc(env, on ? cb_general : nullptr, p);
    case Kind::Terminate: ZRVEsetterminatefunc(env, on ? cb_terminate : nullptr, p); return 0;
  }
  return -1;
}

class MipCallbackRefusals : public MipTest {};

// Every kind of callback times every forbidden call, at one and four threads.
TEST_F(MipCallbackRefusals, ForbiddenCallsAnswer1804AndTheRunEndsAtTheOptimum) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  const double optimum = 3089;
  for (int threads : {1, 4})
    for (const KindName &k : kKinds)
      for (const CallName &c : kCalls) {
        SCOPED_TRACE(std::string(k.name) + " callback, " + c.name + ", " + std::to_string(threads) + " threads");
        ASSERT_TRUE(load("p0033"));
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
        // Zero-half cuts close p0033 at the root: the branch and node
        // callbacks need a tree.
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ZEROHALFCUTS, -1), 0);
        // Nor may a root heuristic's incumbent close it for those.
        const bool tree = k.kind == Kind::Branch || k.kind == Kind::Node || k.kind == Kind::DeleteNode;
        ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, tree ? -1 : 0), 0);
        const int rows = ZRVgetnumrows(env, lp);
        double cost = 0;
        ASSERT_EQ(ZRVgetobj(env, lp, &cost, 0, 0), 0);
        Probe probe{c.call, env, lp};
        ASSERT_EQ(install(env, k.kind, &probe), 0);
        const int st = ZRVmipopt(env, lp);
        EXPECT_EQ(st, 0);
        EXPECT_GT(probe.calls, 0) << "the callback was never called";
        EXPECT_EQ(probe.refused, probe.tries);
        EXPECT_TRUE(probe.others.empty()) << "first other answer " << probe.others.front();
        const int stat = ZRVgetstat(env, lp);
        EXPECT_TRUE(stat == 101 || stat == 102) << stat;
        double obj = NAN, cost_after = NAN;
        EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
        EXPECT_NEAR(obj, optimum, 1e-6 * optimum);
        EXPECT_EQ(ZRVgetnumrows(env, lp), rows);
        EXPECT_EQ(ZRVgetobj(env, lp, &cost_after, 0, 0), 0);
        EXPECT_EQ(cost_after, cost);
        double tilim = 0;
        EXPECT_EQ(ZRVgetdblparam(env, ZRV_PARAM_TILIM, &tilim), 0);
        EXPECT_GT(tilim, 1e74);
        // (A changed node-deletion callback frees the solution: cleared last.)
        ASSERT_EQ(install(env, k.kind, nullptr), 0);
      }
}

// Outside a callback the same functions work again, and a callback of another
// environment's run does not hold this environment's problems.
TEST_F(MipCallbackRefusals, OnlyTheRunsOwnEnvironmentIsHeld) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  int st = 0;
  ZRVENVptr other = ZRVopenZARNO(&st);
  ASSERT_NE(other, nullptr);
  ZRVLPptr olp = ZRVcreateprob(other, &st, "other");
  ASSERT_NE(olp, nullptr);
  ASSERT_EQ(ZRVreadcopyprob(other, olp, data_path(miplib3_file("p0033")).c_str(), nullptr), 0);
  struct Other {
    ZRVENVptr env;
    ZRVLPptr lp;
    int calls = 0, changed = 0;
  } o{env, lp};
  // A callback of the other environment's run changes a problem of this one.
  auto cb = [](ZRVENVptr, void *, int, void *h) {
    auto *o = static_cast<Other *>(h);
    if (o->calls++ == 0) {
      int j = 0;
      double v = 1e4;
      if (ZRVchgobj(o->env, o->lp, 1, &j, &v) == 0) ++o->changed;
    }
    return 0;
  };
  ASSERT_EQ(ZRVsetmipcallbackfunc(other, cb, &o), 0);
  EXPECT_EQ(ZRVmipopt(other, olp), 0);
  EXPECT_GT(o.calls, 0);
  EXPECT_EQ(o.changed, 1);
  double cost = 0;
  EXPECT_EQ(ZRVgetobj(env, lp, &cost, 0, 0), 0);
  EXPECT_EQ(cost, 1e4);
  ZRVfreeprob(other, &olp);
  ZRVcloseZARNO(&other);
}

// A user cut the LP satisfies already (x0 <= 1 on a binary), added at every
// call, does not keep the search from moving on.
int repeated_cut(ZRVENVptr env, void *cbdata, int wherefrom, void *h, int *action) {
  ++*static_cast<int *>(h);
  int j = 0;
  double one = 1.0;
  *action = 0;
  return ZRVcutcallbackadd(env, cbdata, wherefrom, 1, 1.0, 'L', &j, &one, 0);
}

TEST_F(MipCallbackRefusals, ARepeatedSatisfiedUserCutLetsTheSearchGoOn) {
  for (const auto &[name, optimum] : {std::pair<const char *, double>{"p0033", 3089}, {"lseu", 1120}}) {
    if (!load(name)) GTEST_SKIP() << test_data_missing(miplib3_file(name));
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(threads) + " threads");
      ASSERT_TRUE(load(name));
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
      ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_TILIM, 60.0), 0);
      int calls = 0;
      ASSERT_EQ(ZRVsetusercutcallbackfunc(env, repeated_cut, &calls), 0);
      EXPECT_EQ(ZRVmipopt(env, lp), 0);
      ASSERT_EQ(ZRVsetusercutcallbackfunc(env, nullptr, nullptr), 0);
      EXPECT_EQ(ZRVgetstat(env, lp), 101);
      double obj = NAN;
      EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
      EXPECT_NEAR(obj, optimum, 1e-6 * optimum);
      EXPECT_GT(calls, 0);
      EXPECT_LT(calls, 20000);
    }
  }
}

// The informational callback's first nonzero answer stops the run: 113 or
// 114 (aborted with or without an integer solution), at any thread count.
TEST_F(MipCallbackRefusals, InformationalCallbackStopsTheRun) {
  if (!load("p0033")) GTEST_SKIP() << test_data_missing(miplib3_file("p0033"));
  struct Stop {
    int calls = 0, after = 0;
  };
  auto cb = [](ZRVENVptr, void *, int, void *h) {
    auto *s = static_cast<Stop *>(h);
    return ++s->calls > s->after ? 1 : 0;
  };
  for (int threads : {1, 4})
    for (int after : {0, 2}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, stop at call " + std::to_string(after + 1));
      ASSERT_TRUE(load("p0033"));
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
      Stop s;
      s.after = after;
      ASSERT_EQ(ZRVsetinfocallbackfunc(env, cb, &s), 0);
      EXPECT_EQ(ZRVmipopt(env, lp), 0);
      ASSERT_EQ(ZRVsetinfocallbackfunc(env, nullptr, nullptr), 0);
      ASSERT_GT(s.calls, 0);
      const int stat = ZRVgetstat(env, lp);
      if (s.calls > after) EXPECT_TRUE(stat == 113 || stat == 114) << stat;
      else EXPECT_EQ(stat, 101) << "the callback never asked to stop";
    }
}

}  // namespace
