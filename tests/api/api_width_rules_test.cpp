// The widths' own rules on small fixtures: which name a range message
// carries in each width, which statuses go unreported, and the 64-bit
// arguments of the extension rows.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>

#include "zarno.h"
#include "zarno_params.h"

namespace {

template <class R, class... A>
constexpr size_t last_arg_size(R (*)(A...)) {
  return sizeof(std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>);
}

void collect(void *handle, const char *text) { static_cast<std::string *>(handle)->append(text); }

// True when text names the function as a whole word.
bool names(const std::string &text, const std::string &name) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const size_t after = at + name.size();
    const bool start = at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
    const bool end = after == text.size() || !std::isalnum(static_cast<unsigned char>(text[after]));
    if (start && end) return true;
  }
  return false;
}

// A named MILP of two rows over three columns with a named SOS, a named
// MIP start and a named pool filter; a named network of three nodes and two
// arcs. The error channel is collected in errors.
class WidthRules : public ::testing::Test {
 protected:
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ZRVCHANNELptr res, warn, err, log;
    ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
    ASSERT_EQ(ZRVaddfuncdest(env, err, &errors, collect), 0);
    lp = ZRVcreateprob(env, &st, "widths");
    ASSERT_EQ(st, 0);
    double obj[3] = {1, 2, 3}, rhs[2] = {4, 5}, lb[3] = {0, 0, 0}, ub[3] = {10, 10, 10};
    char sense[2] = {'L', 'G'};
    int beg[3] = {0, 2, 3}, cnt[3] = {2, 1, 1}, ind[4] = {0, 1, 0, 1};
    double val[4] = {1, 1, 1, 1};
    ASSERT_EQ(ZRVcopylp(env, lp, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
    int all[3] = {0, 1, 2};
    const char *cols[3] = {"x0", "x1", "x2"};
    ASSERT_EQ(ZRVchgcolname(env, lp, 3, all, const_cast<char **>(cols)), 0);
    char ctype[3] = {'B', 'C', 'C'};
    ASSERT_EQ(ZRVcopyctype(env, lp, ctype), 0);
    char type[1] = {'1'};
    int sbeg[1] = {0}, members[2] = {1, 2};
    double weights[2] = {1, 2};
    const char *set[1] = {"s0"};
    ASSERT_EQ(ZRVaddsos(env, lp, 1, 2, type, sbeg, members, weights, const_cast<char **>(set)), 0);
    int mbeg[1] = {0}, mind[1] = {0}, effort[1] = {0};
    double mval[1] = {1};
    const char *start[1] = {"m0"};
    ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, 1, mbeg, mind, mval, effort, const_cast<char **>(start)), 0);
    int fcol[1] = {0};
    double fw[1] = {1}, fref[1] = {0};
    ASSERT_EQ(ZRVaddsolnpooldivfilter(env, lp, 0, 1, 1, fcol, fw, fref, "f0"), 0);

    net = ZRVNETcreateprob(env, &st, "flows");
    ASSERT_EQ(st, 0);
    double supply[3] = {2, 0, -2};
    const char *nodes[3] = {"n0", "n1", "n2"};
    ASSERT_EQ(ZRVNETaddnodes(env, net, 3, supply, const_cast<char **>(nodes)), 0);
    int from[2] = {0, 1}, to[2] = {1, 2};
    double low[2] = {0, 0}, up[2] = {5, 5}, cost[2] = {1, 1};
    const char *arcs[2] = {"a0", "a1"};
    ASSERT_EQ(ZRVNETaddarcs(env, net, 2, from, to, low, up, cost, const_cast<char **>(arcs)), 0);
    errors.clear();
  }
  void TearDown() override {
    ZRVNETfreeprob(env, &net);
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  ZRVNETptr net = nullptr;
  std::string errors;
};

}  // namespace

TEST_F(WidthRules, RangeMessagesNameTheWidthWhereTheLayerChecks) {
  // Each call asks for one entry past the end (column 3, row 2, set 1,
  // arc 2, node 3); the line before 1200 names the function.
  double d[8];
  int i[8];
  char c[8];
  char *p[8];
  char store[64];
  int n32 = 0, s32 = 0;
  ZRVINT64 n64 = 0, s64 = 0, b64[8];
  struct Case {
    const char *name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"ZRVgetcols", [&] { return ZRVgetcols(env, lp, &n32, i, i, d, 8, &s32, 0, 3); }},
      {"ZRVSgetcols", [&] { return ZRVSgetcols(env, lp, &n32, i, i, d, 8, &s32, 0, 3); }},
      {"ZRVLgetcols", [&] { return ZRVLgetcols(env, lp, &n64, b64, i, d, 8, &s64, 0, 3); }},
      {"ZRVSgetrows", [&] { return ZRVSgetrows(env, lp, &n32, i, i, d, 8, &s32, 0, 2); }},
      {"ZRVLgetrows", [&] { return ZRVLgetrows(env, lp, &n64, b64, i, d, 8, &s64, 0, 2); }},
      {"ZRVgetsos", [&] { return ZRVgetsos(env, lp, &n32, c, i, i, d, 8, &s32, 0, 1); }},
      {"ZRVSgetsos", [&] { return ZRVSgetsos(env, lp, &n32, c, i, i, d, 8, &s32, 0, 1); }},
      {"ZRVLgetsos", [&] { return ZRVLgetsos(env, lp, &n64, c, b64, i, d, 8, &s64, 0, 1); }},
      {"ZRVNETgetlb", [&] { return ZRVNETgetlb(env, net, d, 0, 2); }},
      {"ZRVSNETgetlb", [&] { return ZRVSNETgetlb(env, net, d, 0, 2); }},
      {"ZRVLNETgetsupply", [&] { return ZRVLNETgetsupply(env, net, d, 0, 3); }},
      {"ZRVSNETgetarcnodes", [&] { return ZRVSNETgetarcnodes(env, net, i, i, 0, 2); }},
      {"ZRVLNETgetnodearcs", [&] { return ZRVLNETgetnodearcs(env, net, &n32, i, i, 8, &s32, 0, 3); }},
      {"ZRVSNETgetarcname", [&] { return ZRVSNETgetarcname(env, net, p, store, 64, &s64, 0, 2); }},
      {"ZRVLNETgetnodename", [&] { return ZRVLNETgetnodename(env, net, p, store, 64, &s64, 0, 3); }},
      {"ZRVSNETdelarcs", [&] { return ZRVSNETdelarcs(env, net, 0, 2); }},
      {"ZRVLNETdelnodes", [&] { return ZRVLNETdelnodes(env, net, 0, 3); }},
      {"ZRVSgetrngval", [&] { return ZRVSgetrngval(env, lp, d, 0, 2); }},
      {"ZRVLgetrngval", [&] { return ZRVLgetrngval(env, lp, d, 0, 2); }},
      // The core checks these: the plain name in every width.
      {"ZRVgetx", [&] { return ZRVLgetx(env, lp, d, 0, 3); }},
      {"ZRVgetobj", [&] { return ZRVSgetobj(env, lp, d, 0, 3); }},
      {"ZRVgetrhs", [&] { return ZRVLgetrhs(env, lp, d, 0, 2); }},
      {"ZRVgetctype", [&] { return ZRVSgetctype(env, lp, c, 0, 3); }},
      {"ZRVgetrowname", [&] { return ZRVLgetrowname(env, lp, p, store, 64, &s64, 0, 2); }},
      {"ZRVgetcolname", [&] { return ZRVSgetcolname(env, lp, p, store, 64, &s64, 0, 3); }},
      // One fixed name for the start names in every width.
      {"ZRVPgetmipstartname", [&] { return ZRVgetmipstartname(env, lp, p, store, 64, &s32, 0, 1); }},
      {"ZRVPgetmipstartname", [&] { return ZRVSgetmipstartname(env, lp, p, store, 64, &s64, 0, 1); }},
      {"ZRVPgetmipstartname", [&] { return ZRVLgetmipstartname(env, lp, p, store, 64, &s64, 0, 1); }},
  };
  for (const Case &k : cases) {
    errors.clear();
    EXPECT_EQ(k.call(), 1200) << k.name;
    EXPECT_TRUE(names(errors, k.name)) << k.name << ": " << errors;
  }
}

TEST_F(WidthRules, NotFoundIsReportedOrSilentAsEachRowSays) {
  int index = 7;
  struct Case {
    const char *what;
    std::function<int()> call;
    bool reported;
  };
  const Case cases[] = {
      {"start", [&] { return ZRVgetmipstartindex(env, lp, "none", &index); }, true},
      {"start L", [&] { return ZRVLgetmipstartindex(env, lp, "none", &index); }, true},
      {"filter", [&] { return ZRVgetsolnpoolfilterindex(env, lp, "none", &index); }, false},
      {"filter S", [&] { return ZRVSgetsolnpoolfilterindex(env, lp, "none", &index); }, false},
  };
  for (const Case &k : cases) {
    errors.clear();
    EXPECT_EQ(k.call(), 1210) << k.what;
    EXPECT_EQ(errors.find("1210") != std::string::npos, k.reported) << k.what << ": " << errors;
  }
  ASSERT_EQ(ZRVSgetsolnpoolfilterindex(env, lp, "f0", &index), 0);
  EXPECT_EQ(index, 0);
  ASSERT_EQ(ZRVLgetmipstartindex(env, lp, "m0", &index), 0);
  EXPECT_EQ(index, 0);
}

TEST_F(WidthRules, ArcsMayShareANodeInEveryWidth) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 1), 0);
  int arcs[2] = {0, 1}, tail[2] = {0, 0}, twice[2] = {1, 1};
  EXPECT_EQ(ZRVSNETchgarcnodes(env, net, 2, arcs, tail, nullptr), 0);
  EXPECT_EQ(ZRVLNETchgarcnodes(env, net, 2, twice, tail, nullptr), 1222);
  int bad[2] = {0, 3};
  EXPECT_EQ(ZRVLNETchgarcnodes(env, net, 2, arcs, nullptr, bad), 1230);
}

TEST_F(WidthRules, NonZeroCountOfTheCacheIsWholeInL) {
  // A count that reads as 0 when cut to 32 bits is refused whole.
  int r[1] = {0}, k[1] = {0};
  double v[1] = {1};
  EXPECT_EQ(ZRVLEcacheNewNZsByNZ(env, lp, -(ZRVINT64{1} << 32), r, k, v), 1003);
  static_assert(std::is_same_v<decltype(&ZRVLEcacheNewNZsByNZ),
                               int (*)(ZRVENVptr, ZRVLPptr, ZRVINT64, int *, int *, double *)>);
  static_assert(std::is_same_v<decltype(&ZRVEcacheNewNZsByNZ), int (*)(ZRVENVptr, ZRVLPptr, int, int *, int *, double *)>);
}

TEST(WidthTypes, MaximumNodeCountOfGrabnodesIsWideInSAndL) {
  static_assert(last_arg_size(&ZRVEgrabnodes) == sizeof(int));
  static_assert(last_arg_size(&ZRVSEgrabnodes) == sizeof(ZRVINT64));
  static_assert(last_arg_size(&ZRVLEgrabnodes) == sizeof(ZRVINT64));
}

TEST_F(WidthRules, HugeAndReversedRangesAreCheckedBeforeAnythingIsSized) {
  // (0, INT_MAX) is a range error, never a failed allocation; a reversed
  // range asks for nothing; a negative store size is a bad argument.
  double d[8];
  int i[8];
  char c[8];
  char *p[8];
  char store[64];
  int n32 = 0, s32 = 0;
  ZRVINT64 n64 = 0, s64 = 0, b64[8];
  struct Case {
    const char *name;
    std::function<int(int, int, int)> call;  // begin, end, size
  };
  const Case cases[] = {
      {"getcols", [&](int b, int e, int z) { return ZRVgetcols(env, lp, &n32, i, i, d, z, &s32, b, e); }},
      {"Lgetcols", [&](int b, int e, int z) { return ZRVLgetcols(env, lp, &n64, b64, i, d, z, &s64, b, e); }},
      {"Sgetrows", [&](int b, int e, int z) { return ZRVSgetrows(env, lp, &n32, i, i, d, z, &s32, b, e); }},
      {"Lgetsos", [&](int b, int e, int z) { return ZRVLgetsos(env, lp, &n64, c, b64, i, d, z, &s64, b, e); }},
      {"Sgetsos", [&](int b, int e, int z) { return ZRVSgetsos(env, lp, &n32, c, i, i, d, z, &s32, b, e); }},
      {"Sgetcolname", [&](int b, int e, int z) { return ZRVSgetcolname(env, lp, p, store, z, &s64, b, e); }},
      {"Lgetmipstartname",
       [&](int b, int e, int z) { return ZRVLgetmipstartname(env, lp, p, store, z, &s64, b, e); }},
      {"SNETgetarcname", [&](int b, int e, int z) { return ZRVSNETgetarcname(env, net, p, store, z, &s64, b, e); }},
      {"NETgetnodename", [&](int b, int e, int z) { return ZRVNETgetnodename(env, net, p, store, z, &s32, b, e); }},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(k.call(0, INT_MAX, 8), 1200) << k.name;
    const int reversed = k.call(1, 0, 8);
    EXPECT_TRUE(reversed == 0 || reversed == 1200) << k.name << " " << reversed;
    EXPECT_EQ(k.call(0, 0, -1), 1003) << k.name;
  }
}

TEST_F(WidthRules, SilentFunctionsPrintNothingOnFailureInAnyWidth) {
  // Each call fails (a missing problem, network or destination); none of
  // them writes to the error channel.
  ZRVCHANNELptr res, warn, err, log;
  ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
  ZRVNETptr none = nullptr;
  ZRVCALLBACKFUNC *fn = nullptr;
  void *handle = nullptr;
  int garbage[16] = {};
  auto *wrong = reinterpret_cast<ZRVLPptr>(garbage);
  struct Case {
    const char *name;
    std::function<int()> call;
    bool fails;
  };
  const Case cases[] = {
      {"copynettolp", [&] { return ZRVcopynettolp(env, lp, nullptr); }, true},
      {"Scopynettolp", [&] { return ZRVScopynettolp(env, wrong, net); }, true},
      {"Lcopynettolp", [&] { return ZRVLcopynettolp(env, lp, nullptr); }, true},
      {"unscaleprob", [&] { return ZRVunscaleprob(env, wrong); }, true},
      {"Lunscaleprob", [&] { return ZRVLunscaleprob(env, nullptr); }, true},
      {"Skilldnorms", [&] { return ZRVSkilldnorms(nullptr); }, true},
      {"Lkilldnorms", [&] { return ZRVLkilldnorms(lp); }, false},
      {"SNETfreeprob", [&] { return ZRVSNETfreeprob(env, nullptr); }, true},
      {"LNETfreeprob", [&] { return ZRVLNETfreeprob(env, &none); }, false},
      {"Sdelfuncdest", [&] { return ZRVSdelfuncdest(env, err, &handle, collect); }, true},
      {"Laddfuncdest", [&] { return ZRVLaddfuncdest(env, nullptr, &handle, collect); }, true},
      {"Ssetlpcallbackfunc", [&] { return ZRVSsetlpcallbackfunc(env, nullptr, nullptr); }, false},
      {"Lgetlpcallbackfunc", [&] { return ZRVLgetlpcallbackfunc(env, &fn, nullptr); }, false},
  };
  for (const Case &k : cases) {
    errors.clear();
    EXPECT_EQ(k.call() != 0, k.fails) << k.name;
    EXPECT_EQ(errors, "") << k.name;
  }
  // Closing an environment prints nothing either, also with a problem left.
  int st = 0;
  std::string other;
  ZRVENVptr second = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(ZRVgetchannels(second, &res, &warn, &err, &log), 0);
  ASSERT_EQ(ZRVaddfuncdest(second, err, &other, collect), 0);
  ASSERT_NE(ZRVcreateprob(second, &st, "left"), nullptr);
  EXPECT_EQ(ZRVLcloseZARNO(&second), 0);
  EXPECT_EQ(other, "");
}

TEST_F(WidthRules, SurplusProtocolOfTheNameQueriesInSAndL) {
  // Size 0 asks for the size: 1207 unreported and a negative surplus; that
  // much room succeeds; one byte less than the room used is 1207 reported. Run once in UTF-8 and
  // once in ISO-8859-1 with "é" (one byte there, two in UTF-8) in the first
  // column's name and in the problem's name, once in UTF-16.
  for (const char *encoding : {"UTF-8", "ISO-8859-1", "UTF-16"}) {
    const bool latin = std::string(encoding) == "ISO-8859-1";
    const bool wide = std::string(encoding) == "UTF-16";
    if (wide) ASSERT_EQ(ZRVsetstrparam(env, ZRV_PARAM_APIENCODING, "UTF-16"), 0);
    if (latin) {
      ASSERT_EQ(ZRVsetstrparam(env, ZRV_PARAM_APIENCODING, "ISO-8859-1"), 0);
      int zero[1] = {0};
      const char *x[1] = {"x\xE9"};
      ASSERT_EQ(ZRVchgcolname(env, lp, 1, zero, const_cast<char **>(x)), 0);
      ASSERT_EQ(ZRVchgprobname(env, lp, "w\xE9"), 0);
    }
    struct Case {
      const char *name;
      std::function<int(char **, char *, ZRVINT64, ZRVINT64 *)> call;
      const char *first;  // in the interface encoding
    };
    const char *col0 = latin ? "x\xE9" : "x0";
    const char *prob = latin ? "w\xE9" : "widths";
    const Case cases[] = {
        {"Sgetcolname", [&](char **p, char *s, ZRVINT64 z, ZRVINT64 *u) {
           return ZRVSgetcolname(env, lp, p, s, z, u, 0, 2); }, col0},
        {"Lgetcolname", [&](char **p, char *s, ZRVINT64 z, ZRVINT64 *u) {
           return ZRVLgetcolname(env, lp, p, s, z, u, 0, 2); }, col0},
        {"Sgetprobname", [&](char **, char *s, ZRVINT64 z, ZRVINT64 *u) {
           return ZRVSgetprobname(env, lp, s, z, u); }, prob},
        {"Lgetprobname", [&](char **, char *s, ZRVINT64 z, ZRVINT64 *u) {
           return ZRVLgetprobname(env, lp, s, z, u); }, prob},
        {"Sgetsosname", [&](char **p, char *s, ZRVINT64 z, ZRVINT64 *u) {
           return ZRVSgetsosname(env, lp, p, s, z, u, 0, 0); }, "s0"},
        {"Lgetmipstartname", [&](char **p, char *s, ZRVINT64 z, ZRVINT64 *u) {
           return ZRVLgetmipstartname(env, lp, p, s, z, u, 0, 0); }, "m0"},
        {"SNETgetarcname", [&](char **p, char *s, ZRVINT64 z, ZRVINT64 *u) {
           return ZRVSNETgetarcname(env, net, p, s, z, u, 0, 1); }, "a0"},
        {"LNETgetnodename", [&](char **p, char *s, ZRVINT64 z, ZRVINT64 *u) {
           return ZRVLNETgetnodename(env, net, p, s, z, u, 0, 2); }, "n0"},
        {"LNETgetprobname", [&](char **, char *s, ZRVINT64 z, ZRVINT64 *u) {
           return ZRVLNETgetprobname(env, net, s, z, u); }, "flows"},
    };
    for (const Case &k : cases) {
      const std::string what = std::string(k.name) + " " + encoding;
      char *p[4] = {};
      char store[256];
      ZRVINT64 surplus = 0;
      errors.clear();
      EXPECT_EQ(k.call(p, store, 0, &surplus), 1207) << what;
      EXPECT_EQ(errors, "") << what;
      ASSERT_LT(surplus, 0) << what;
      const ZRVINT64 need = -surplus;
      ASSERT_LE(need, ZRVINT64{sizeof store}) << what;
      EXPECT_EQ(k.call(p, store, need, &surplus), 0) << what << ": " << errors;
      if (!wide) EXPECT_STREQ(p[0] ? p[0] : store, k.first) << what;
      // The answer to the question may leave room over; what was used fits
      // exactly and one byte less does not.
      ASSERT_GE(surplus, 0) << what;
      const ZRVINT64 used = need - surplus;
      EXPECT_EQ(k.call(p, store, used, &surplus), 0) << what;
      EXPECT_EQ(surplus, 0) << what;
      errors.clear();
      EXPECT_EQ(k.call(p, store, used - 1, &surplus), 1207) << what;
      EXPECT_NE(errors.find("1207"), std::string::npos) << what;
    }
  }
}

TEST_F(WidthRules, NetworkStatusWithoutAHandle) {
  // Without an environment the wrapper answers 0 unprinted; without a
  // network the implementation prints 1009 and answers -1.
  using StatCall = int (*)(ZRVENVptr, ZRVNETptr);
  const StatCall calls[3] = {ZRVNETgetstat, ZRVSNETgetstat, ZRVLNETgetstat};
  for (int w = 0; w < 3; ++w) {
    errors.clear();
    EXPECT_EQ(calls[w](nullptr, net), 0) << w;
    EXPECT_EQ(errors, "") << w;
    EXPECT_EQ(calls[w](env, nullptr), -1) << w;
    EXPECT_NE(errors.find("1009"), std::string::npos) << w << ": " << errors;
    errors.clear();
    EXPECT_EQ(calls[w](env, net), 0) << w;  // not solved yet
    EXPECT_EQ(errors, "") << w;
  }
}

TEST_F(WidthRules, MipStartRefinementRefusesAProblemOfAnotherEnvironment) {
  // The refinement checks the environment together with the problem: a
  // problem owned by another environment is refused with 1806 in every width
  // before anything is looked at.
  int st = 0;
  ZRVENVptr other = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  ZRVLPptr foreign = ZRVcreateprob(other, &st, "foreign");
  ASSERT_EQ(st, 0);
  int rows = 7, cols = 7;
  EXPECT_EQ(ZRVrefinemipstartconflict(env, foreign, 0, &rows, &cols), 1806);
  EXPECT_EQ(ZRVSrefinemipstartconflict(env, foreign, 0, &rows, &cols), 1806);
  EXPECT_EQ(ZRVLrefinemipstartconflict(env, foreign, 0, &rows, &cols), 1806);
  double pref[1] = {1};
  int beg[1] = {0}, member[1] = {0};
  ZRVINT64 beg64[1] = {0};
  char type[1] = {'b'};
  EXPECT_EQ(ZRVrefinemipstartconflictext(env, foreign, 0, 1, 1, pref, beg, member, type), 1806);
  EXPECT_EQ(ZRVSrefinemipstartconflictext(env, foreign, 0, 1, 1, pref, beg, member, type), 1806);
  EXPECT_EQ(ZRVLrefinemipstartconflictext(env, foreign, 0, 1, 1, pref, beg64, member, type), 1806);
  EXPECT_NE(errors.find("1806"), std::string::npos) << errors;
  ZRVfreeprob(other, &foreign);
  ZRVcloseZARNO(&other);
}
