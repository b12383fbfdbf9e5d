// Parity of the three widths, driven by the operation table: every row the
// generator gives a recipe for is called in its plain, S and L forms on
// copies of the same solved fixture (an LP with names and ranges, a MILP with
// an SOS, a MIP start, pool solutions and a filter, a named network): queries
// over the row range, the column range, a range one past the end and a
// reversed one, changes and solves on a clone per width, writers into a file
// and a device per width, settings on a fresh environment per width, the
// rows of handles and streams on an environment made per call, callbacks
// registered per width with the in-callback calls made from them during
// solves. Status, the filled entries, the problem, file or environment
// afterwards and the error lines must agree. Rows whose messages name the
// width's export may differ in that name only. The rows without a recipe are
// listed with their reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "api/api_catalog.h"
#include "test_tmp.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

using RangeCall = int (*)(ZRVENVptr, ZRVLPptr, double *, int, int);

struct RangeRecipe {
  const char *base;
  int names_width;
  RangeCall call[3];
};

#define API_RANGE_QUERY(base, names_width, plain, s, l) {base, names_width, {plain, s, l}},
const RangeRecipe kRecipes[] = {
#include "autosrc/api_catalog.inc"
};
#undef API_RANGE_QUERY

using CharCall = int (*)(ZRVENVptr, ZRVLPptr, char *, int, int);
struct CharRecipe {
  const char *base;
  int names_width;
  CharCall call[3];
};
#define API_CHAR_QUERY(base, names_width, plain, s, l) {base, names_width, {plain, s, l}},
const CharRecipe kCharRecipes[] = {
#include "autosrc/api_catalog.inc"
};
#undef API_CHAR_QUERY

using NameCall = int (*)(ZRVENVptr, ZRVLPptr, char **, char *, ZRVINT64, ZRVINT64 *, int, int);
struct NameRecipe {
  const char *base;
  int names_width;
  NameCall call[3];
};
#define API_NAME_QUERY(base, names_width, plain, s, l) {base, names_width, {plain, s, l}},
const NameRecipe kNameRecipes[] = {
#include "autosrc/api_catalog.inc"
};
#undef API_NAME_QUERY

using MatrixCall = int (*)(ZRVENVptr, ZRVLPptr, ZRVINT64 *, ZRVINT64 *, int *, double *, ZRVINT64, ZRVINT64 *,
                          int, int);
struct MatrixRecipe {
  const char *base;
  int names_width;
  MatrixCall call[3];
};
#define API_MATRIX_QUERY(base, names_width, plain, s, l) {base, names_width, {plain, s, l}},
const MatrixRecipe kMatrixRecipes[] = {
#include "autosrc/api_catalog.inc"
};
#undef API_MATRIX_QUERY

// Recipes of the further shapes: network ranges, pool ranges, index queries,
// value and out-value queries of a problem or a network.
template <class Call>
struct Recipe {
  const char *base;
  int names_width;
  Call call[3];
};
#define RECIPE(base, names_width, plain, s, l) {base, names_width, {plain, s, l}},

using NetRangeCall = int (*)(ZRVENVptr, ZRVNETptr, double *, int, int);
const Recipe<NetRangeCall> kNetRangeRecipes[] = {
#define API_NET_RANGE_QUERY RECIPE
#include "autosrc/api_catalog.inc"
#undef API_NET_RANGE_QUERY
};
using PoolRangeCall = int (*)(ZRVENVptr, ZRVLPptr, int, double *, int, int);
const Recipe<PoolRangeCall> kPoolRangeRecipes[] = {
#define API_POOL_RANGE_QUERY RECIPE
#include "autosrc/api_catalog.inc"
#undef API_POOL_RANGE_QUERY
};
using IndexCall = int (*)(ZRVENVptr, ZRVLPptr, const char *, int *);
const Recipe<IndexCall> kIndexRecipes[] = {
#define API_INDEX_QUERY RECIPE
#include "autosrc/api_catalog.inc"
#undef API_INDEX_QUERY
};
using NetIndexCall = int (*)(ZRVENVptr, ZRVNETptr, const char *, int *);
const Recipe<NetIndexCall> kNetIndexRecipes[] = {
#define API_NET_INDEX_QUERY RECIPE
#include "autosrc/api_catalog.inc"
#undef API_NET_INDEX_QUERY
};
using NetNameCall = int (*)(ZRVENVptr, ZRVNETptr, char **, char *, ZRVINT64, ZRVINT64 *, int, int);
const Recipe<NetNameCall> kNetNameRecipes[] = {
#define API_NET_NAME_QUERY RECIPE
#include "autosrc/api_catalog.inc"
#undef API_NET_NAME_QUERY
};
using IndexedValueCall = double (*)(ZRVENVptr, ZRVLPptr, int, int *);
const Recipe<IndexedValueCall> kIndexedValueRecipes[] = {
#define API_INDEXED_VALUE_QUERY RECIPE
#include "autosrc/api_catalog.inc"
#undef API_INDEXED_VALUE_QUERY
};
using LpValueCall = double (*)(ZRVENVptr, ZRVLPptr);
const Recipe<LpValueCall> kLpValueRecipes[] = {
#define API_LP_VALUE_QUERY RECIPE
#include "autosrc/api_catalog.inc"
#undef API_LP_VALUE_QUERY
};
using NetValueCall = double (*)(ZRVENVptr, ZRVNETptr);
const Recipe<NetValueCall> kNetValueRecipes[] = {
#define API_NET_VALUE_QUERY RECIPE
#include "autosrc/api_catalog.inc"
#undef API_NET_VALUE_QUERY
};
using LpOutDblCall = int (*)(ZRVENVptr, ZRVLPptr, double *);
const Recipe<LpOutDblCall> kLpOutDblRecipes[] = {
#define API_LP_OUT_DBL_QUERY RECIPE
#include "autosrc/api_catalog.inc"
#undef API_LP_OUT_DBL_QUERY
};
using LpOutIntCall = int (*)(ZRVENVptr, ZRVLPptr, int *);
const Recipe<LpOutIntCall> kLpOutIntRecipes[] = {
#define API_LP_OUT_INT_QUERY RECIPE
#include "autosrc/api_catalog.inc"
#undef API_LP_OUT_INT_QUERY
};
using NetOutDblCall = int (*)(ZRVENVptr, ZRVNETptr, double *);
const Recipe<NetOutDblCall> kNetOutDblRecipes[] = {
#define API_NET_OUT_DBL_QUERY RECIPE
#include "autosrc/api_catalog.inc"
#undef API_NET_OUT_DBL_QUERY
};
using TextCall = int (*)(ZRVENVptr, ZRVLPptr, ZRVNETptr, char *, ZRVINT64, ZRVINT64 *, int);
const Recipe<TextCall> kTextRecipes[] = {
#define API_TEXT_QUERY RECIPE
#include "autosrc/api_catalog.inc"
#undef API_TEXT_QUERY
};

// Scalars, out scalars and short arrays for the rows of other shapes; the
// generated recipe passes the members in the order of the row's arguments.
struct ApiParityArgs {
  int i[8];
  double d[8];
  char c[8];
  int oi[8];
  double od[8];
  char oc[8];
  int ia[8][160];
  double da[8][160];
  char ca[8][1024];  // 160 letters, then room for a text a row answers
  ZRVINT64 z[8];      // counts, spaces and sizes, 64-bit in the wide forms
  ZRVINT64 oz[8];     // out counts and surpluses
  ZRVINT64 b[8][160];  // begins
  const char *s[8];   // a name
  char *nm[8][160];    // names
  const char *p[8];   // file names
  ZRVINT64 lg[8];     // 64-bit values in every form
  ZRVINT64 olg[8];
  // The rows called from inside a callback: untyped result buffers and user
  // handles (pointing into hb), the user handle handed back, a problem.
  void *h[8];
  void *ov[8];
  ZRVLPptr olp[8];
  ZRVINT64 hb[8][4];
  ZRVIODEVICEptr dv[8];  // devices written into
  // The rows of handles: handles the call may free or use, streams, message
  // functions, terminate cells, and what the call answers.
  ZRVENVptr ep[8];
  ZRVLPptr lpp[8], lps[8];
  ZRVNETptr netp[8], nets[8];
  ZRVCHANNELptr chp[8], ch[8], och[8];
  FILE *fp[8], *ofp[8];
  ZRVMSGFUNC *mf[8];
  volatile int *vi[8];
  volatile int vib[8];
  ZRVLPptr made_lp;
  ZRVNETptr made_net;
  ZRVCHANNELptr made_channel;
  const void *made;
  const char *text;
  double value;
  const void *cv[8];  // a model in memory
  ZRVSERIALIZERptr ser[8];
  ZRVDESERIALIZERptr deser[8];
  ZRVNETptr onet[8];
};

// The model a reader from memory is given: its exact length is one of the
// values the handle rows are called with.
const char kModelText[] = "Minimize\n obj: x + 2 y\nSubject To\n c1: x + y >= 1\nEnd\n";
constexpr int kModelTextLength = int(sizeof kModelText) - 1;
char model_buffer[2048];  // the model, then zeros past any length called with
using PlainCall = int (*)(ZRVENVptr, ZRVLPptr, ZRVNETptr, ApiParityArgs *);
const Recipe<PlainCall> kPlainRecipes[] = {
#define API_PLAIN_QUERY RECIPE
#include "autosrc/api_catalog.inc"
#undef API_PLAIN_QUERY
};
const Recipe<PlainCall> kEditRecipes[] = {
#define API_EDIT_RECIPE RECIPE
#include "autosrc/api_catalog.inc"
#undef API_EDIT_RECIPE
};
using ProblemOutCall = int (*)(ZRVENVptr, ZRVLPptr, ZRVLPptr *);
const Recipe<ProblemOutCall> kProblemOutRecipes[] = {
#define API_PROBLEM_OUT_QUERY RECIPE
#include "autosrc/api_catalog.inc"
#undef API_PROBLEM_OUT_QUERY
};
const Recipe<PlainCall> kFileRecipes[] = {
#define API_FILE_RECIPE RECIPE
#include "autosrc/api_catalog.inc"
#undef API_FILE_RECIPE
};
const Recipe<PlainCall> kNetEditRecipes[] = {
#define API_NET_EDIT_RECIPE RECIPE
#include "autosrc/api_catalog.inc"
#undef API_NET_EDIT_RECIPE
};
const Recipe<PlainCall> kNetFileRecipes[] = {
#define API_NET_FILE_RECIPE RECIPE
#include "autosrc/api_catalog.inc"
#undef API_NET_FILE_RECIPE
};
const Recipe<PlainCall> kEnvFileRecipes[] = {
#define API_ENV_FILE_RECIPE RECIPE
#include "autosrc/api_catalog.inc"
#undef API_ENV_FILE_RECIPE
};
const Recipe<PlainCall> kEnvEditRecipes[] = {
#define API_ENV_EDIT_RECIPE RECIPE
#include "autosrc/api_catalog.inc"
#undef API_ENV_EDIT_RECIPE
};
const Recipe<PlainCall> kHandleRecipes[] = {
#define API_HANDLE_RECIPE RECIPE
#include "autosrc/api_catalog.inc"
#undef API_HANDLE_RECIPE
};
using CallbackCall = int (*)(ZRVENVptr, void *, int, ApiParityArgs *);
const Recipe<CallbackCall> kCallbackRecipes[] = {
#define API_CALLBACK_RECIPE RECIPE
#include "autosrc/api_catalog.inc"
#undef API_CALLBACK_RECIPE
};
using CallbackSetCall = int (*)(ZRVENVptr, void *, void *);
const Recipe<CallbackSetCall> kCallbackSets[] = {
#define API_CALLBACK_SET RECIPE
#include "autosrc/api_catalog.inc"
#undef API_CALLBACK_SET
};
using CallbackGetCall = int (*)(ZRVENVptr, void **, void **);
const Recipe<CallbackGetCall> kCallbackGets[] = {
#define API_CALLBACK_GET RECIPE
#include "autosrc/api_catalog.inc"
#undef API_CALLBACK_GET
};

// The record every generic recipe starts from: ints and spaces as given,
// index arrays alternating 0 and 1, increasing begins, sentinels in the out
// values, names "n0" to "n159".
void fill_args(ApiParityArgs *a, int value, int space) {
  static char names[160][5];
  for (int k = 0; k < 160; ++k) std::snprintf(names[k], sizeof names[k], "n%d", k);
  a->made_lp = nullptr, a->made_net = nullptr, a->made_channel = nullptr, a->made = nullptr, a->text = nullptr;
  a->value = -7;
  for (int j = 0; j < 8; ++j) {
    a->i[j] = value, a->d[j] = 0.5, a->c[j] = 'L', a->z[j] = space, a->s[j] = "n1";
    a->p[j] = "/nonexistent-parity-folder/missing.lp";  // readers find nothing
    a->oi[j] = -7, a->od[j] = -7.5, a->oc[j] = '?', a->oz[j] = -7;
    a->lg[j] = value, a->olg[j] = -7;
    a->h[j] = a->hb[j], a->ov[j] = nullptr, a->olp[j] = nullptr;
    for (ZRVINT64 &v : a->hb[j]) v = -7;
    a->dv[j] = nullptr;
    std::memset(a->ca[j] + 160, 0, sizeof a->ca[j] - 160);
    a->ep[j] = nullptr, a->lpp[j] = a->lps[j] = nullptr, a->netp[j] = a->nets[j] = nullptr;
    a->chp[j] = a->ch[j] = a->och[j] = nullptr, a->fp[j] = a->ofp[j] = nullptr;
    a->mf[j] = nullptr, a->vi[j] = &a->vib[j];
    std::memcpy(model_buffer, kModelText, sizeof kModelText);
    a->cv[j] = model_buffer, a->ser[j] = nullptr, a->deser[j] = nullptr, a->onet[j] = nullptr;
    a->vib[j] = 0;
    for (int k = 0; k < 160; ++k) {
      a->ia[j][k] = k % 2, a->da[j][k] = 0.5 * (j + k), a->ca[j][k] = 'L';
      a->b[j][k] = k;
      a->nm[j][k] = names[k];
    }
  }
}
#undef RECIPE

using ArrayCall = int (*)(ZRVENVptr, ZRVLPptr, const int *, double *const *);
struct ArrayRecipe {
  const char *base;
  int names_width, ints, arrays, ranged;
  ArrayCall call[3];
};
#define API_ARRAY_QUERY(base, names_width, ints, arrays, ranged, plain, s, l) \
  {base, names_width, ints, arrays, ranged, {plain, s, l}},
const ArrayRecipe kArrayRecipes[] = {
#include "autosrc/api_catalog.inc"
};
#undef API_ARRAY_QUERY

struct Unswept {
  int group, slot;
  const char *base, *reason;
};
#define API_UNSWEPT(group, slot, base, reason) {group, slot, base, reason},
const Unswept kUnswept[] = {
#include "autosrc/api_catalog.inc"
};
#undef API_UNSWEPT

const char *const kPrefix[3] = {"ZRV", "ZRVS", "ZRVL"};

void collect(void *handle, const char *text) { static_cast<std::string *>(handle)->append(text); }

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

constexpr int kLp = 0, kMilp = 1, kModels = 2;
const char *const kModelName[kModels] = {" on the LP", " on the MILP"};

// The LP: two rows (one ranged) over three columns, with names, solved to
// optimality. The MILP: a binary, an integer and a continuous column under
// two named rows, an SOS of type 1 over the last two, a MIP start, a
// diversity filter, solved with its pool filled. The network: three named
// nodes and three named arcs, solved.
class Parity : public ::testing::Test {
 protected:
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ZRVCHANNELptr res, warn, err, log;
    ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
    ASSERT_EQ(ZRVaddfuncdest(env, err, &errors, collect), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0), 0);
    for (int w = 0; w < 3; ++w) {
      ASSERT_NO_FATAL_FAILURE(make_lp(&lps[kLp][w]));
      ASSERT_NO_FATAL_FAILURE(make_milp(&lps[kMilp][w]));
      ASSERT_NO_FATAL_FAILURE(make_net(&nets[w]));
    }
    errors.clear();
  }
  void make_lp(ZRVLPptr *out) {
    int st = 0;
    ZRVLPptr lp = *out = ZRVcreateprob(env, &st, "parity");
    ASSERT_EQ(st, 0);
    double obj[3] = {-1, -2, -1}, rhs[2] = {4, 1}, rng[2] = {0, 5}, lb[3] = {0, 0, 0}, ub[3] = {3, 3, 3};
    char sense[2] = {'L', 'R'};
    int beg[3] = {0, 2, 3}, cnt[3] = {2, 1, 2}, ind[5] = {0, 1, 0, 0, 1};
    double val[5] = {1, 1, 1, 1, -1};
    const char *cols[3] = {"x", "y", "z"}, *rows[2] = {"c1", "c2"};
    ASSERT_EQ(ZRVcopylpwnames(env, lp, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng,
                              const_cast<char **>(cols), const_cast<char **>(rows)), 0);
    ASSERT_EQ(ZRVlpopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
  }
  void make_milp(ZRVLPptr *out) {
    int st = 0;
    ZRVLPptr lp = *out = ZRVcreateprob(env, &st, "pmilp");
    ASSERT_EQ(st, 0);
    // min -x - 2y - z: x + y + z <= 3.5, x - z >= -1; x binary, y integer.
    double obj[3] = {-1, -2, -1}, rhs[2] = {3.5, -1}, lb[3] = {0, 0, 0}, ub[3] = {1, 3, 3};
    char sense[2] = {'L', 'G'};
    int beg[3] = {0, 2, 3}, cnt[3] = {2, 1, 2}, ind[5] = {0, 1, 0, 0, 1};
    double val[5] = {1, 1, 1, 1, -1};
    const char *cols[3] = {"x", "y", "z"}, *rows[2] = {"c1", "c2"};
    ASSERT_EQ(ZRVcopylpwnames(env, lp, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr,
                              const_cast<char **>(cols), const_cast<char **>(rows)), 0);
    char ctype[3] = {'B', 'I', 'C'};
    ASSERT_EQ(ZRVcopyctype(env, lp, ctype), 0);
    char type[1] = {'1'};
    int sbeg[1] = {0}, members[2] = {1, 2};
    double weights[2] = {1, 2};
    const char *set[1] = {"s0"};
    ASSERT_EQ(ZRVaddsos(env, lp, 1, 2, type, sbeg, members, weights, const_cast<char **>(set)), 0);
    int mbeg[1] = {0}, mind[2] = {0, 1}, effort[1] = {0};
    double mval[2] = {1, 1};
    const char *start[1] = {"m0"};
    ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, 2, mbeg, mind, mval, effort, const_cast<char **>(start)), 0);
    int fcol[1] = {0};
    double fw[1] = {1}, fref[1] = {0};
    ASSERT_EQ(ZRVaddsolnpooldivfilter(env, lp, 0, 3, 1, fcol, fw, fref, "f0"), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0);
    const int stat = ZRVgetstat(env, lp);
    ASSERT_TRUE(stat == 101 || stat == 102) << stat;
    double best = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &best), 0);
    // By hand: y = 3 with z = 0 (the SOS), x = 0 (room 0.5 left) gives -6.
    ASSERT_NEAR(best, -6, 1e-9);
  }
  void make_net(ZRVNETptr *out) {
    int st = 0;
    ZRVNETptr net = *out = ZRVNETcreateprob(env, &st, "pnet");
    ASSERT_EQ(st, 0);
    double supply[3] = {2, 0, -2};
    const char *nodes[3] = {"n0", "n1", "n2"};
    ASSERT_EQ(ZRVNETaddnodes(env, net, 3, supply, const_cast<char **>(nodes)), 0);
    int from[3] = {0, 1, 0}, to[3] = {1, 2, 2};
    double low[3] = {0, 0, 0}, up[3] = {5, 1, 5}, cost[3] = {1, 1, 3};
    const char *arcs[3] = {"a0", "a1", "a2"};
    ASSERT_EQ(ZRVNETaddarcs(env, net, 3, from, to, low, up, cost, const_cast<char **>(arcs)), 0);
    ASSERT_EQ(ZRVNETprimopt(env, net), 0);
    ASSERT_EQ(ZRVNETgetstat(env, net), 1);
    double obj = 0;
    ASSERT_EQ(ZRVNETgetobjval(env, net, &obj), 0);
    ASSERT_NEAR(obj, 5, 1e-9);  // one unit by n1 (cost 2), one direct (cost 3)
  }
  void TearDown() override {
    for (auto &models : lps)
      for (auto &lp : models) ZRVfreeprob(env, &lp);
    for (auto &net : nets) ZRVNETfreeprob(env, &net);
    ZRVcloseZARNO(&env);
  }
  // The error lines of one call, the width's export name replaced by the
  // plain one where the row allows that difference.
  template <class F>
  std::string lines_of(bool names_width, int w, const char *base, F call) {
    errors.clear();
    call();
    if (!names_width) return errors;
    return replace_all(errors, std::string(kPrefix[w]) + base, std::string("ZRV") + base);
  }
  // Calls call(w, &out) in each width (its status or value returned, what
  // it filled written into out) and expects S and L to answer, fill and
  // print as the plain form.
  template <class F>
  void expect_alike(const char *base, int names_width, const std::string &what, F call) {
    double result[3];
    std::string out[3], text[3];
    for (int w = 0; w < 3; ++w) text[w] = lines_of(names_width, w, base, [&] { result[w] = call(w, &out[w]); });
    for (int w = 1; w < 3; ++w) {
      EXPECT_TRUE(result[w] == result[0] || (result[w] != result[w] && result[0] != result[0]))
          << kPrefix[w] << what << ": " << result[w] << " against " << result[0];
      EXPECT_EQ(out[w], out[0]) << kPrefix[w] << what;
      EXPECT_EQ(text[w], text[0]) << kPrefix[w] << what;
    }
    ++compared;
    answered += result[0] == 0 && !out[0].empty();
  }
  ZRVENVptr env = nullptr;
  int compared = 0, answered = 0;  // calls compared, and those that filled something
  ZRVLPptr lps[kModels][3] = {};
  ZRVNETptr nets[3] = {};
  std::string errors;
};

const int kRanges[][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {2, 1}};

std::string range_text(const char *base, const int *range) {
  return std::string(base) + " " + std::to_string(range[0]) + ".." + std::to_string(range[1]);
}

std::string render(const double *v, int n) {
  std::string text;
  char one[32];
  for (int k = 0; k < n; ++k) text += (std::snprintf(one, sizeof one, "%.17g ", v[k]), one);
  return text;
}

int filled(const int *range) { return range[1] >= range[0] ? range[1] - range[0] + 1 : 0; }

}  // namespace

TEST_F(Parity, RangeQueriesAnswerAsThePlainWidth) {
  ASSERT_GT(sizeof kRecipes / sizeof kRecipes[0], 0u);
  const int ranges[][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {2, 1}};
  for (int m = 0; m < kModels; ++m)
    for (const RangeRecipe &r : kRecipes) {
    for (const auto &range : ranges) {
      int status[3];
      std::vector<double> out[3];
      std::string text[3];
      for (int w = 0; w < 3; ++w) {
        out[w].assign(8, -7.5);
        errors.clear();
        status[w] = r.call[w](env, lps[m][w], out[w].data(), range[0], range[1]);
        text[w] = errors;
        if (r.names_width) text[w] = replace_all(text[w], std::string(kPrefix[w]) + r.base, std::string("ZRV") + r.base);
      }
      const std::string what = std::string(r.base) + " " + std::to_string(range[0]) + ".." + std::to_string(range[1]);
      const int filled = range[1] >= range[0] ? range[1] - range[0] + 1 : 0;
      for (int w = 1; w < 3; ++w) {
        EXPECT_EQ(status[w], status[0]) << kPrefix[w] << kModelName[m] << what;
        EXPECT_EQ(text[w], text[0]) << kPrefix[w] << kModelName[m] << what;
        if (status[0] == 0 && status[w] == 0) {
          for (int k = 0; k < filled; ++k) EXPECT_EQ(out[w][k], out[0][k]) << kPrefix[w] << kModelName[m] << what << " entry " << k;
        }
      }
    }
  }
}

TEST_F(Parity, CharacterQueriesAnswerAsThePlainWidth) {
  ASSERT_GT(sizeof kCharRecipes / sizeof kCharRecipes[0], 0u);
  for (int m = 0; m < kModels; ++m)
    for (const CharRecipe &r : kCharRecipes) {
    for (const auto &range : kRanges) {
      int status[3];
      std::string out[3], text[3];
      for (int w = 0; w < 3; ++w) {
        out[w].assign(8, '?');
        text[w] = lines_of(r.names_width, w, r.base,
                           [&] { status[w] = r.call[w](env, lps[m][w], out[w].data(), range[0], range[1]); });
      }
      const int filled = range[1] >= range[0] ? range[1] - range[0] + 1 : 0;
      for (int w = 1; w < 3; ++w) {
        EXPECT_EQ(status[w], status[0]) << kPrefix[w] << kModelName[m] << range_text(r.base, range);
        EXPECT_EQ(text[w], text[0]) << kPrefix[w] << kModelName[m] << range_text(r.base, range);
        if (status[0] == 0 && status[w] == 0) {
          EXPECT_EQ(out[w].substr(0, filled), out[0].substr(0, filled))
              << kPrefix[w] << kModelName[m] << range_text(r.base, range);
        }
      }
    }
  }
}

TEST_F(Parity, NameQueriesAnswerAsThePlainWidth) {
  // Each range with the size question, a room that fits and a short room.
  ASSERT_GT(sizeof kNameRecipes / sizeof kNameRecipes[0], 0u);
  int answered = 0;
  for (int m = 0; m < kModels; ++m)
    for (const NameRecipe &r : kNameRecipes) {
    for (const auto &range : kRanges) {
      for (const ZRVINT64 size : {ZRVINT64{0}, ZRVINT64{64}, ZRVINT64{3}}) {
        int status[3];
        ZRVINT64 surplus[3];
        std::vector<std::string> names[3];
        std::string text[3];
        for (int w = 0; w < 3; ++w) {
          char *p[8] = {};
          char store[64];
          surplus[w] = 99;
          text[w] = lines_of(r.names_width, w, r.base, [&] {
            status[w] = r.call[w](env, lps[m][w], p, store, size, &surplus[w], range[0], range[1]);
          });
          for (int k = 0; status[w] == 0 && k <= range[1] - range[0]; ++k) names[w].push_back(p[k] ? p[k] : "");
        }
        const std::string what = range_text(r.base, range) + " size " + std::to_string(size);
        for (int w = 1; w < 3; ++w) {
          EXPECT_EQ(status[w], status[0]) << kPrefix[w] << kModelName[m] << what;
          EXPECT_EQ(surplus[w], surplus[0]) << kPrefix[w] << kModelName[m] << what;
          EXPECT_EQ(text[w], text[0]) << kPrefix[w] << kModelName[m] << what;
          EXPECT_EQ(names[w], names[0]) << kPrefix[w] << kModelName[m] << what;
          answered += status[0] == 0 && status[w] == 0 && !names[0].empty();
        }
      }
    }
  }
  EXPECT_GT(answered, 0);
}

TEST_F(Parity, MatrixSlicesAnswerAsThePlainWidth) {
  // Each range with the size question, room for all and a short room; the
  // begins of the slice and its entries up to the count filled.
  ASSERT_GT(sizeof kMatrixRecipes / sizeof kMatrixRecipes[0], 0u);
  int answered = 0;  // calls that succeeded, so that the entries were compared
  for (int m = 0; m < kModels; ++m)
    for (const MatrixRecipe &r : kMatrixRecipes) {
    for (const auto &range : kRanges) {
      for (const ZRVINT64 space : {ZRVINT64{0}, ZRVINT64{8}, ZRVINT64{1}}) {
        int status[3];
        ZRVINT64 nz[3], surplus[3], beg[3][8];
        int ind[3][8];
        double val[3][8];
        std::string text[3];
        for (int w = 0; w < 3; ++w) {
          nz[w] = surplus[w] = -99;
          for (int k = 0; k < 8; ++k) beg[w][k] = -1, ind[w][k] = -1, val[w][k] = -1;
          text[w] = lines_of(r.names_width, w, r.base, [&] {
            status[w] = r.call[w](env, lps[m][w], &nz[w], beg[w], ind[w], val[w], space, &surplus[w], range[0],
                                  range[1]);
          });
        }
        const std::string what = range_text(r.base, range) + " space " + std::to_string(space);
        const int slices = range[1] >= range[0] ? range[1] - range[0] + 1 : 0;
        for (int w = 1; w < 3; ++w) {
          EXPECT_EQ(status[w], status[0]) << kPrefix[w] << kModelName[m] << what;
          EXPECT_EQ(surplus[w], surplus[0]) << kPrefix[w] << kModelName[m] << what;
          EXPECT_EQ(text[w], text[0]) << kPrefix[w] << kModelName[m] << what;
          if (status[0] != 0 || status[w] != 0) continue;
          ++answered;
          EXPECT_EQ(nz[w], nz[0]) << kPrefix[w] << kModelName[m] << what;
          for (int k = 0; k < slices; ++k) EXPECT_EQ(beg[w][k], beg[0][k]) << kPrefix[w] << kModelName[m] << what;
          for (int k = 0; k < nz[0] && k < 8; ++k) {
            EXPECT_EQ(ind[w][k], ind[0][k]) << kPrefix[w] << kModelName[m] << what;
            EXPECT_EQ(val[w][k], val[0][k]) << kPrefix[w] << kModelName[m] << what;
          }
        }
      }
    }
  }
  EXPECT_GT(answered, 0);
}

TEST_F(Parity, NetworkQueriesAnswerAsThePlainWidth) {
  // Ranges over the nodes and arcs (three of each), one past the end and
  // reversed; names with the size question, room and a short room; indices
  // of known and unknown names; the values and the objective.
  for (const auto &r : kNetRangeRecipes)
    for (const auto &range : kRanges)
      expect_alike(r.base, r.names_width, range_text(r.base, range), [&](int w, std::string *out) {
        double v[8];
        const int st = r.call[w](env, nets[w], v, range[0], range[1]);
        if (st == 0) *out = render(v, filled(range));
        return st;
      });
  for (const auto &r : kNetNameRecipes)
    for (const auto &range : kRanges)
      for (const ZRVINT64 size : {ZRVINT64{0}, ZRVINT64{64}, ZRVINT64{3}})
        expect_alike(r.base, r.names_width, range_text(r.base, range) + " size " + std::to_string(size),
                     [&](int w, std::string *out) {
                       char *p[8] = {};
                       char store[64];
                       ZRVINT64 surplus = 99;
                       const int st = r.call[w](env, nets[w], p, store, size, &surplus, range[0], range[1]);
                       *out = "surplus " + std::to_string(surplus);
                       for (int k = 0; st == 0 && k < filled(range); ++k) *out += std::string(" ") + p[k];
                       return st;
                     });
  for (const auto &r : kNetIndexRecipes)
    for (const char *name : {"n1", "a2", "none", ""})
      expect_alike(r.base, r.names_width, std::string(r.base) + " " + name, [&](int w, std::string *out) {
        int index = -7;
        const int st = r.call[w](env, nets[w], name, &index);
        *out = std::to_string(index);
        return st;
      });
  for (const auto &r : kNetValueRecipes)
    expect_alike(r.base, r.names_width, r.base, [&](int w, std::string *) { return r.call[w](env, nets[w]); });
  for (const auto &r : kNetOutDblRecipes)
    expect_alike(r.base, r.names_width, r.base, [&](int w, std::string *out) {
      double v = -7;
      const int st = r.call[w](env, nets[w], &v);
      *out = render(&v, 1);
      return st;
    });
  EXPECT_GT(answered, 0);
}

TEST_F(Parity, PoolRangesAnswerAsThePlainWidth) {
  // Solutions -1, 0, 1 and one past any pool, over every range, on both
  // problems (the LP has no pool).
  int pool = ZRVgetsolnpoolnumsolns(env, lps[kMilp][0]);
  ASSERT_GT(pool, 0);
  for (int m = 0; m < kModels; ++m)
    for (const auto &r : kPoolRangeRecipes)
      for (const int solution : {-1, 0, pool - 1, pool})
        for (const auto &range : kRanges)
          expect_alike(r.base, r.names_width,
                       range_text(r.base, range) + " solution " + std::to_string(solution) + kModelName[m],
                       [&](int w, std::string *out) {
                         double v[8];
                         const int st = r.call[w](env, lps[m][w], solution, v, range[0], range[1]);
                         if (st == 0) *out = render(v, filled(range));
                         return st;
                       });
  EXPECT_GT(answered, 0);
}

TEST_F(Parity, IndexAndValueQueriesAnswerAsThePlainWidth) {
  // Every name of the fixtures, an unknown and an empty one; the counts,
  // statuses and numbers of both problems.
  for (int m = 0; m < kModels; ++m) {
    for (const auto &r : kIndexRecipes)
      for (const char *name : {"x", "z", "c2", "s0", "m0", "f0", "none", ""})
        expect_alike(r.base, r.names_width, std::string(r.base) + " " + name + kModelName[m],
                     [&](int w, std::string *out) {
                       int index = -7;
                       const int st = r.call[w](env, lps[m][w], name, &index);
                       *out = std::to_string(index);
                       return st;
                     });
    for (const auto &r : kLpValueRecipes)
      expect_alike(r.base, r.names_width, std::string(r.base) + kModelName[m],
                   [&](int w, std::string *) { return r.call[w](env, lps[m][w]); });
    for (const auto &r : kIndexedValueRecipes)
      for (const int v : {-1, 0, 1, 2, 3})
        expect_alike(r.base, r.names_width, std::string(r.base) + " " + std::to_string(v) + kModelName[m],
                     [&](int w, std::string *out) {
                       int marks[8] = {v, 1, 0, 1, 0, 1, 0, 1};
                       const double value = r.call[w](env, lps[m][w], v, marks);
                       *out = std::to_string(marks[0]) + " " + std::to_string(marks[1]);
                       return value;
                     });
    for (const auto &r : kLpOutDblRecipes)
      expect_alike(r.base, r.names_width, std::string(r.base) + kModelName[m], [&](int w, std::string *out) {
        double v = -7;
        const int st = r.call[w](env, lps[m][w], &v);
        *out = render(&v, 1);
        return st;
      });
    for (const auto &r : kLpOutIntRecipes)
      expect_alike(r.base, r.names_width, std::string(r.base) + kModelName[m], [&](int w, std::string *out) {
        int v = -7;
        const int st = r.call[w](env, lps[m][w], &v);
        *out = std::to_string(v);
        return st;
      });
  }
  EXPECT_GT(answered, 0);
}

TEST_F(Parity, TextQueriesAnswerAsThePlainWidth) {
  // One name per call (the problem's, the objective's, a filter's, a pool
  // solution's): indices -1, 0, 1 and far past the end, with the size
  // question, room and a short room.
  for (int m = 0; m < kModels; ++m)
    for (const auto &r : kTextRecipes)
      for (const int index : {-1, 0, 1, 99})
        for (const ZRVINT64 size : {ZRVINT64{0}, ZRVINT64{64}, ZRVINT64{3}})
          expect_alike(r.base, r.names_width,
                       std::string(r.base) + " " + std::to_string(index) + " size " + std::to_string(size) +
                           kModelName[m],
                       [&](int w, std::string *out) {
                         char buf[64];
                         ZRVINT64 surplus = 99;
                         const int st = r.call[w](env, lps[m][w], nets[w], buf, size, &surplus, index);
                         *out = "surplus " + std::to_string(surplus);
                         if (st == 0) *out += std::string(" ") + buf;
                         return st;
                       });
  EXPECT_GT(answered, 0);
}

TEST_F(Parity, VectorQueriesAnswerAsThePlainWidth) {
  // Rows taking ints and double arrays (sensitivity ranges, the basis
  // inverse, crushes, infeasibilities): a begin and an end over every range,
  // a single index from -1 to one past the columns. Each array starts with
  // the same values in every width (some are inputs); what the call fills is
  // compared: the range, or the first two entries (both problems have two
  // rows and three columns, so every vector holds at least two).
  const int singles[] = {-1, 0, 1, 2, 3};
  for (int m = 0; m < kModels; ++m)
    for (const ArrayRecipe &r : kArrayRecipes) {
      ASSERT_LE(r.ints, 3) << r.base;
      ASSERT_LE(r.arrays, 4) << r.base;
      std::vector<std::vector<int>> cases;
      if (r.ranged) {
        for (const auto &range : kRanges) cases.push_back({range[0], range[1]});
      } else {
        for (const int v : singles) cases.push_back(std::vector<int>(r.ints, v));
        if (r.ints == 0) cases.resize(1);
      }
      for (const std::vector<int> &ints : cases) {
        std::string what = std::string(r.base) + kModelName[m];
        for (const int v : ints) what.append(" ").append(std::to_string(v));
        const int compared_entries = r.ranged ? std::max(0, ints[1] - ints[0] + 1) : 2;
        expect_alike(r.base, r.names_width, what, [&](int w, std::string *out) {
          double store[4][8];
          double *arrays[4];
          for (int j = 0; j < 4; ++j) {
            arrays[j] = store[j];
            for (int k = 0; k < 8; ++k) store[j][k] = 0.5 * (j + k);
          }
          const int st = r.call[w](env, lps[m][w], ints.data(), arrays);
          for (int j = 0; st == 0 && j < r.arrays; ++j) out->append(render(store[j], compared_entries)).append("| ");
          return st;
        });
      }
    }
  EXPECT_GT(answered, 0);
}

TEST_F(Parity, OtherQueriesAnswerAsThePlainWidth) {
  // Rows of scalars, out scalars and arrays (qualities, coefficients, the
  // basis, pool filters, ratio tests, network solutions, SOS and MIP starts
  // with their begins): every int argument from -1 to 2, every count or
  // space the same or room for all, the index arrays alternating 0 and 1.
  // Compared: every out scalar, also after a failure, and the first two
  // entries of each array (every vector of the fixtures holds at least two).
  const int cases[][2] = {{-1, -1}, {0, 0}, {0, 16}, {1, 1}, {1, 16}, {2, 16}};  // int, space
  for (int m = 0; m < kModels; ++m)
    for (const auto &r : kPlainRecipes)
      for (const auto &c : cases)
        expect_alike(r.base, r.names_width,
                     std::string(r.base) + " " + std::to_string(c[0]) + " space " + std::to_string(c[1]) +
                         kModelName[m],
                     [&](int w, std::string *out) {
                       ApiParityArgs a;
                       fill_args(&a, c[0], c[1]);
                       const int st = r.call[w](env, lps[m][w], nets[w], &a);
                       out->append(render(a.od, 8));
                       for (int j = 0; j < 8; ++j) {
                         out->append(std::to_string(a.oi[j])).append(1, ' ').append(1, a.oc[j]).append(" ");
                         out->append(std::to_string(a.ia[j][0])).append(" ").append(std::to_string(a.ia[j][1]));
                         out->append(" ").append(render(a.da[j], 2)).append(a.ca[j], 2).append(" ");
                         out->append(std::to_string(a.oz[j])).append(" ").append(std::to_string(a.b[j][0]));
                         out->append(" ").append(std::to_string(a.b[j][1])).append("| ");
                       }
                       return st;
                     });
  EXPECT_GT(answered, 0);
  std::printf("%d calls compared, %d answered 0\n", compared, answered);
}

// What a memory device received, and the device closed; "no device" when
// none was opened.
std::string device_text(ZRVIODEVICEptr *dev) {
  if (!*dev) return "no device";
  std::string text(static_cast<const char *>(ZRVEiodeviceMemoryData(*dev)), ZRVEiodeviceMemoryLength(*dev));
  ZRVEiodeviceClose(dev);
  return text;
}

// What a problem holds and its solution, read through the plain width.
std::string digest(ZRVENVptr env, ZRVLPptr lp) {
  std::string text;
  const int rows = ZRVgetnumrows(env, lp), cols = ZRVgetnumcols(env, lp);
  text += std::to_string(rows) + "x" + std::to_string(cols) + " nz " + std::to_string(ZRVgetnumnz(env, lp));
  text += " sense " + std::to_string(ZRVgetobjsen(env, lp)) + " type " + std::to_string(ZRVgetprobtype(env, lp));
  text += " stat " + std::to_string(ZRVgetstat(env, lp));
  std::vector<double> v(size_t(std::max(rows, cols)) + 1);
  std::string chars(size_t(std::max(rows, cols)) + 1, '?');
  using Query = int (*)(ZRVENVptr, ZRVLPptr, double *, int, int);
  const std::pair<Query, int> queries[] = {{ZRVgetobj, cols}, {ZRVgetlb, cols}, {ZRVgetub, cols},
                                           {ZRVgetrhs, rows}, {ZRVgetrngval, rows}, {ZRVgetx, cols}};
  for (const auto &[query, n] : queries)
    if (n > 0 && query(env, lp, v.data(), 0, n - 1) == 0) text += " | " + render(v.data(), n);
  if (rows > 0 && ZRVgetsense(env, lp, chars.data(), 0, rows - 1) == 0) text += " " + chars.substr(0, size_t(rows));
  if (cols > 0 && ZRVgetctype(env, lp, chars.data(), 0, cols - 1) == 0) text += " " + chars.substr(0, size_t(cols));
  double obj = 0;
  if (ZRVgetobjval(env, lp, &obj) == 0) text += " obj " + render(&obj, 1);
  text += " starts " + std::to_string(ZRVgetnummipstarts(env, lp)) + " sos " + std::to_string(ZRVgetnumsos(env, lp));
  text += " pool " + std::to_string(ZRVgetsolnpoolnumsolns(env, lp));
  return text;
}

TEST_F(Parity, ChangesAndSolvesLeaveTheProblemAsThePlainWidth) {
  // Each row that changes or solves its problem, with arguments of the
  // scalar and array kinds, runs on a clone per width; the status, the out
  // values, the error lines and what the problem then holds must agree.
  const int cases[][2] = {{-1, -1}, {0, 16}, {1, 16}, {2, 16}};  // int, space
  for (int m = 0; m < kModels; ++m)
    for (const auto &r : kEditRecipes)
      for (const auto &c : cases)
        expect_alike(r.base, r.names_width,
                     std::string(r.base) + " " + std::to_string(c[0]) + kModelName[m],
                     [&](int w, std::string *out) {
                       int st = 0;
                       ZRVLPptr clone = ZRVcloneprob(env, lps[m][w], &st);
                       if (!clone) return -1000 - st;
                       ApiParityArgs a;
                       fill_args(&a, c[0], c[1]);
                       st = r.call[w](env, clone, nets[w], &a);
                       const std::string lines = errors;  // the digest's queries may print
                       *out = render(a.od, 8);
                       for (int j = 0; j < 8; ++j) out->append(std::to_string(a.oi[j])).append(" ");
                       out->append(digest(env, clone));
                       errors = lines;
                       ZRVfreeprob(env, &clone);
                       return st;
                     });
  EXPECT_GT(answered, 0);
  std::printf("%d changes compared, %d answered 0\n", compared, answered);
}

// What a network holds and its solution, read through the plain width.
std::string net_digest(ZRVENVptr env, ZRVNETptr net) {
  const int nodes = ZRVNETgetnumnodes(env, net), arcs = ZRVNETgetnumarcs(env, net);
  std::string text = std::to_string(nodes) + " nodes " + std::to_string(arcs) + " arcs sense " +
                     std::to_string(ZRVNETgetobjsen(env, net)) + " stat " + std::to_string(ZRVNETgetstat(env, net));
  std::vector<double> v(size_t(std::max(nodes, arcs)) + 1);
  using Query = int (*)(ZRVENVptr, ZRVNETptr, double *, int, int);
  const std::pair<Query, int> queries[] = {{ZRVNETgetobj, arcs}, {ZRVNETgetlb, arcs}, {ZRVNETgetub, arcs},
                                           {ZRVNETgetsupply, nodes}, {ZRVNETgetx, arcs}};
  for (const auto &[query, n] : queries)
    if (n > 0 && query(env, net, v.data(), 0, n - 1) == 0) text += " | " + render(v.data(), n);
  std::vector<int> from(size_t(arcs) + 1), to(size_t(arcs) + 1);
  if (arcs > 0 && ZRVNETgetarcnodes(env, net, from.data(), to.data(), 0, arcs - 1) == 0)
    for (int k = 0; k < arcs; ++k)
      text.append(" ").append(std::to_string(from[k])).append(">").append(std::to_string(to[k]));
  return text;
}

TEST_F(Parity, NetworkChangesLeaveTheNetworkAsThePlainWidth) {
  // Each network change or solve runs on a network built afresh per width.
  const int cases[][2] = {{-1, -1}, {0, 16}, {1, 16}, {2, 16}};  // int, space
  for (const auto &r : kNetEditRecipes)
    for (const auto &c : cases)
      expect_alike(r.base, r.names_width, std::string(r.base) + " " + std::to_string(c[0]),
                   [&](int w, std::string *out) {
                     ZRVNETptr fresh = nullptr;
                     make_net(&fresh);
                     errors.clear();
                     ApiParityArgs a;
                     fill_args(&a, c[0], c[1]);
                     const int st = r.call[w](env, lps[kLp][w], fresh, &a);
                     const std::string lines = errors;
                     *out = render(a.od, 8);
                     for (int j = 0; j < 8; ++j) out->append(std::to_string(a.oi[j])).append(" ");
                     out->append(net_digest(env, fresh));
                     errors = lines;
                     ZRVNETfreeprob(env, &fresh);
                     return st;
                   });
  EXPECT_GT(answered, 0);
}

TEST_F(Parity, HandedBackProblemsAreThoseOfThePlainWidth) {
  // A problem the library hands back (the presolved one): before and after
  // a presolve, present or not and its contents as in the plain width.
  for (int m = 0; m < kModels; ++m)
    for (const bool presolved : {false, true}) {
      for (int w = 0; presolved && w < 3; ++w) ASSERT_EQ(ZRVpresolve(env, lps[m][w], 0), 0) << kModelName[m];
      for (const auto &r : kProblemOutRecipes)
        expect_alike(r.base, r.names_width, std::string(r.base) + (presolved ? " presolved" : "") + kModelName[m],
                     [&](int w, std::string *out) {
                       ZRVLPptr handed = nullptr;
                       errors.clear();
                       const int st = r.call[w](env, lps[m][w], &handed);
                       const std::string lines = errors;
                       *out = handed ? digest(env, handed) : "none";
                       errors = lines;
                       return st;
                     });
    }
  EXPECT_GT(compared, 0);
}

TEST_F(Parity, WrittenFilesAreThoseOfThePlainWidth) {
  // Each writer runs in every width into a file and a memory device of its
  // own (the second file name, a type where a row takes one, left out);
  // status, out values, the error lines with the file's name, the file's and
  // the device's contents must agree. The writers of problems run on the LP
  // and the MILP, those of networks on the network.
  auto write = [&](const Recipe<PlainCall> &r, int w, int v, ZRVLPptr lp, const std::string &where,
                   const char *name, std::string *out) {
    const std::string path = test_tmp_path(std::string(r.base) + "_" + where + "_" + std::to_string(v) + "_" +
                                           kPrefix[w] + std::strrchr(name, '.'));
    std::remove(path.c_str());
    ApiParityArgs a;
    fill_args(&a, v, 16);
    a.p[0] = path.c_str();
    a.p[1] = nullptr;
    a.s[0] = name, a.s[1] = nullptr;  // the name a device writer is given
    if (ZRVEiodeviceOpenMemory(nullptr, 0, 2, &a.dv[0]) != 0) return -1000;
    errors.clear();
    const int st = r.call[w](env, lp, nets[w], &a);
    errors = replace_all(errors, path, "FILE");
    std::ifstream in(path);
    std::stringstream contents;
    contents << in.rdbuf();
    *out = render(a.od, 2) + (in ? replace_all(contents.str(), path, "FILE") : "no file") + " device " +
           device_text(&a.dv[0]);
    return st;
  };
  for (int m = 0; m < kModels; ++m)
    for (const auto &r : kFileRecipes)
      for (const int v : {0, 1})
        expect_alike(r.base, r.names_width, std::string(r.base) + " " + std::to_string(v) + kModelName[m],
                     [&](int w, std::string *out) { return write(r, w, v, lps[m][w], std::to_string(m), "parity.lp", out); });
  for (const auto &r : kNetFileRecipes)
    for (const int v : {0, 1})
      expect_alike(r.base, r.names_width, std::string(r.base) + " " + std::to_string(v) + " on the network",
                   [&](int w, std::string *out) { return write(r, w, v, lps[kLp][w], "net", "parity.net", out); });
  EXPECT_GT(answered, 0);
}

// A fresh environment whose error channel prints into *lines.
ZRVENVptr fresh_env(std::string *lines) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ZRVCHANNELptr res, warn, err, log;
  if (env && (ZRVgetchannels(env, &res, &warn, &err, &log) != 0 || ZRVaddfuncdest(env, err, lines, collect) != 0 ||
              ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0) != 0))
    ZRVcloseZARNO(&env);
  return env;
}

// The parameters an environment holds apart from their defaults, with their
// values, read through the plain width.
std::string env_digest(ZRVENVptr env) {
  int count = 0, surplus = 0, numbers[256];
  std::string text = "changed";
  if (ZRVgetchgparam(env, &count, numbers, 256, &surplus) != 0) return "no list";
  for (int k = 0; k < count; ++k) {
    int type = 0, iv = 0;
    double dv = 0;
    ZRVINT64 lv = 0;
    char sv[1024] = "";
    text += " " + std::to_string(numbers[k]) + "=";
    if (ZRVgetparamtype(env, numbers[k], &type) != 0) text += "?";
    else if (type == 1 && ZRVgetintparam(env, numbers[k], &iv) == 0) text += std::to_string(iv);
    else if (type == 2 && ZRVgetdblparam(env, numbers[k], &dv) == 0) text += render(&dv, 1);
    else if (type == 3 && ZRVgetstrparam(env, numbers[k], sv) == 0) text += sv;
    else if (type == 4 && ZRVgetlongparam(env, numbers[k], &lv) == 0) text += std::to_string(lv);
    else text += "type " + std::to_string(type);
  }
  return text;
}

TEST_F(Parity, EnvironmentSettingsAnswerAsThePlainWidth) {
  // Each change of settings runs on a fresh environment per width that
  // holds two changed settings already, with a parameter of every type,
  // numbers no parameter has, and values in and out of range (a 64-bit
  // value beyond the 32-bit range too); status, error lines and the
  // parameters changed afterwards must agree.
  const int numbers[] = {-1, 0, ZRV_PARAM_THREADS, ZRV_PARAM_TILIM, ZRV_PARAM_WORKDIR, ZRV_PARAM_SIFTITLIM, 4242};
  const ZRVINT64 wide = ZRVINT64{1} << 40;
  for (const auto &r : kEnvEditRecipes)
    for (const int number : numbers)
      for (const ZRVINT64 value : {ZRVINT64{-1}, ZRVINT64{1}, wide})
        expect_alike(r.base, r.names_width,
                     std::string(r.base) + " " + std::to_string(number) + " value " + std::to_string(value),
                     [&](int w, std::string *out) {
                       ZRVENVptr fresh = fresh_env(&errors);
                       if (!fresh || ZRVsetintparam(fresh, ZRV_PARAM_THREADS, 3) != 0 ||
                           ZRVsetdblparam(fresh, ZRV_PARAM_TILIM, 9) != 0)
                         return -1000;
                       errors.clear();
                       ApiParityArgs a;
                       fill_args(&a, value == wide ? 2 : int(value), 16);
                       a.i[0] = number;
                       for (ZRVINT64 &v : a.lg) v = value;
                       const int st = r.call[w](fresh, nullptr, nullptr, &a);
                       const std::string lines = errors;
                       *out = env_digest(fresh);
                       ZRVcloseZARNO(&fresh);
                       errors = lines;
                       return st;
                     });
  EXPECT_GT(answered, 0);
}

TEST_F(Parity, EnvironmentFilesAnswerAsThePlainWidth) {
  // The readers and writers of an environment's files, each on a fresh
  // environment per width with a file of its own that holds a parameter
  // file beforehand (two settings changed); status, error lines, the file
  // and the parameters afterwards must agree.
  for (const auto &r : kEnvFileRecipes)
    for (const int v : {0, 1})
      expect_alike(r.base, r.names_width, std::string(r.base) + " " + std::to_string(v), [&](int w, std::string *out) {
        const std::string path =
            test_tmp_path(std::string(r.base) + "_env_" + std::to_string(v) + "_" + kPrefix[w] + ".prm");
        ZRVENVptr writer = fresh_env(&errors), fresh = fresh_env(&errors);
        if (!writer || !fresh) return -1000;
        if (ZRVsetintparam(writer, ZRV_PARAM_THREADS, 2) != 0 || ZRVsetdblparam(writer, ZRV_PARAM_TILIM, 7) != 0 ||
            ZRVwriteparam(writer, path.c_str()) != 0)
          return -1001;
        ZRVcloseZARNO(&writer);
        errors.clear();
        ApiParityArgs a;
        fill_args(&a, v, 16);
        a.p[0] = path.c_str();
        a.p[1] = nullptr;
        if (ZRVEiodeviceOpenMemory(nullptr, 0, 2, &a.dv[0]) != 0) return -1002;
        const int st = r.call[w](fresh, nullptr, nullptr, &a);
        const std::string lines = replace_all(errors, path, "FILE");
        std::ifstream in(path);
        std::stringstream contents;
        contents << in.rdbuf();
        *out = render(a.od, 2) + std::to_string(a.oi[0]) + " " + std::to_string(a.ia[0][0]) + " " +
               std::to_string(a.ia[1][0]) + " " + std::to_string(a.ia[2][0]) + " " + env_digest(fresh) + " | " +
               replace_all(contents.str(), path, "FILE") + " device " + device_text(&a.dv[0]);
        ZRVcloseZARNO(&fresh);
        errors = lines;
        return st;
      });
  EXPECT_GT(answered, 0);
}

// A function the registrations store and nobody calls.
int never_called() { return 0; }

TEST_F(Parity, CallbackRegistrationsAnswerAsThePlainWidth) {
  // Each setter in each width on a fresh environment, read back through the
  // getter of its kind in the same width: before anything is set, after a
  // function with a handle, a handle alone, a function alone and nothing;
  // then the getter without a function pointer and both without an
  // environment (the getter's outs cleared).
  void *const fn = reinterpret_cast<void *>(&never_called);
  int cell = 0;
  auto name_of = [&](void *p) -> std::string {
    return p == nullptr ? "null" : p == fn ? "fn" : p == &cell ? "cell" : "other";
  };
  const std::pair<void *, void *> pairs[] = {{fn, &cell}, {nullptr, &cell}, {fn, nullptr}, {nullptr, nullptr}};
  int getters = 0;
  for (const auto &set : kCallbackSets) {
    const std::string get_base = std::string("get") + (set.base + 3);
    const Recipe<CallbackGetCall> *get = nullptr;
    for (const auto &g : kCallbackGets) get = get_base == g.base ? &g : get;
    getters += get != nullptr;
    // A wide-pair setter keeps the handle of a NULL function in S and L;
    // the plain width turns the kind off with its handle.
    const bool wide_pair = set.names_width & 2;
    void *given = nullptr;
    bool null_fn = false;
    expect_alike(set.base, set.names_width & 1, set.base, [&](int w, std::string *out) {
      ZRVENVptr fresh = fresh_env(&errors);
      if (!fresh) return -1000;
      errors.clear();
      auto read = [&](ZRVENVptr e, bool with_fn) {
        if (!get) return;
        void *f = &cell, *h = fn;  // both the wrong way round, to be overwritten
        const int r = get->call[w](e, with_fn ? &f : nullptr, &h);
        if (wide_pair && w > 0 && null_fn && h == given) h = nullptr;
        out->append(" get ").append(std::to_string(r)).append(" ").append(with_fn ? name_of(f) : "-");
        out->append(" ").append(name_of(h));
      };
      read(fresh, true);
      for (const auto &[f, h] : pairs) {
        out->append(" set ").append(std::to_string(set.call[w](fresh, f, h)));
        given = h, null_fn = f == nullptr;
        read(fresh, true);
      }
      null_fn = false;
      set.call[w](fresh, fn, &cell);
      read(fresh, false);
      // The kinds that share their pair across the widths read it back
      // through every width's getter; a wide-pair kind through the getters
      // of the widths that share its pair (S and L, or the plain one alone).
      if (get)
        for (int v = 0; v < 3; ++v) {
          const int reader = !wide_pair ? v : w == 0 ? 0 : 1 + v % 2;
          void *f = nullptr, *h = nullptr;
          const int r = get->call[reader](fresh, &f, &h);
          out->append(" read ").append(std::to_string(r)).append(" ").append(name_of(f)).append(" ");
          out->append(name_of(h));
        }
      out->append(" no env ").append(std::to_string(set.call[w](nullptr, fn, &cell)));
      read(nullptr, true);
      const std::string lines = errors;
      ZRVcloseZARNO(&fresh);
      errors = lines;
      return 0;
    });
  }
  for (const auto &g : kCallbackGets) {
    bool paired = false;
    for (const auto &set : kCallbackSets) paired |= std::string(g.base) == std::string("get") + (set.base + 3);
    EXPECT_TRUE(paired) << g.base << " has no setter";
  }
  EXPECT_GT(getters, 0);
}

// A knapsack over eight binaries, max 5 4 3 7 6 2 8 3 with weights 3 2 4 5
// 4 1 6 2 up to 11.5 (written as a minimum): enumerating the 256 sets gives
// 18. With cuts and heuristics off the search keeps open nodes to select
// from.
ZRVLPptr make_knapsack(ZRVENVptr env) {
  int st = 0;
  ZRVLPptr knap = ZRVcreateprob(env, &st, "knapsack");
  if (!knap) return nullptr;
  double value[8] = {5, 4, 3, 7, 6, 2, 8, 3}, weight[8] = {3, 2, 4, 5, 4, 1, 6, 2}, rhs[1] = {11.5};
  double lb[8] = {}, ub[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  int beg[8], cnt[8], ind[8] = {};
  for (int j = 0; j < 8; ++j) beg[j] = j, cnt[j] = 1;
  char sense[1] = {'L'}, ctype[8];
  std::memset(ctype, 'B', sizeof ctype);
  if (ZRVcopylp(env, knap, 8, 1, -1, value, rhs, sense, beg, cnt, ind, weight, lb, ub, nullptr) != 0 ||
      ZRVcopyctype(env, knap, ctype) != 0)
    ZRVfreeprob(env, &knap);
  return knap;
}

// What the callbacks of one solve in one width saw: per where-from code, the
// number of calls, the arguments of the first call and the answers of every
// in-callback recipe called from it.
struct Probe {
  int w = 0;
  std::string *errors = nullptr;
  std::map<std::string, std::string> seen;
  std::string solve;         // the solve the callbacks run in
  std::map<std::string, int> calls;  // by solve and where-from code
  std::set<int> codes;       // where-from codes seen
  int deleted = 0;           // node deletions
};

void probe_recipes(Probe *p, ZRVENVptr env, void *cbdata, int wherefrom, const std::string &args) {
  const std::string where = p->solve + " where " + std::to_string(wherefrom);
  p->codes.insert(wherefrom);
  if (p->calls[where]++ > 0) return;
  p->seen[where + " args"] = args;
  // int, space; the last ones are information codes of the search (best
  // integer, node counts in 32 and 64 bits, iterations, incumbent present).
  const int cases[][2] = {{-1, -1}, {0, 0}, {0, 16}, {1, 16}, {2, 16}, {101, 16}, {103, 16},
                          {105, 16}, {109, 16}, {140, 16}, {142, 16}};
  for (const auto &r : kCallbackRecipes)
    for (const auto &c : cases) {
      ApiParityArgs a;
      fill_args(&a, c[0], c[1]);
      p->errors->clear();
      const int st = r.call[p->w](env, cbdata, wherefrom, &a);
      std::string text = "status " + std::to_string(st) + " " + render(a.od, 8);
      for (int j = 0; j < 8; ++j) {
        text.append(std::to_string(a.oi[j])).append(" ").append(std::to_string(a.ia[j][0])).append(" ");
        text.append(std::to_string(a.ia[j][1])).append(" ").append(render(a.da[j], 2)).append(a.ca[j], 2);
        text.append(" ").append(std::to_string(a.oz[j])).append(" ").append(std::to_string(a.b[j][0]));
        text.append(" ").append(std::to_string(a.b[j][1])).append(" ");
        for (const ZRVINT64 v : a.hb[j]) text.append(std::to_string(v)).append(",");
        text.append(a.ov[j] ? " handle" : " null").append(a.olp[j] ? " problem" : " none").append("| ");
      }
      std::string lines = *p->errors;
      if (r.names_width) lines = replace_all(lines, std::string(kPrefix[p->w]) + r.base, std::string("ZRV") + r.base);
      p->seen[where + " " + r.base + " " + std::to_string(c[0]) + " space " + std::to_string(c[1])] =
          text + " lines " + lines;
    }
}

int probe_plain(ZRVENVptr env, void *cbdata, int wherefrom, void *handle) {
  probe_recipes(static_cast<Probe *>(handle), env, cbdata, wherefrom, "");
  return 0;
}
int probe_branch(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int type, int sos, int nodecnt, int bdcnt,
                 const int *nodebeg, const int *indices, const char *lu, const double *bd, const double *nodeest,
                 int *useraction) {
  std::string args = std::to_string(type) + " " + std::to_string(sos) + " " + std::to_string(nodecnt) + " " +
                     std::to_string(bdcnt);
  for (int k = 0; k < nodecnt; ++k) args += " node " + std::to_string(nodebeg[k]) + " " + render(&nodeest[k], 1);
  for (int k = 0; k < bdcnt; ++k) args += " " + std::to_string(indices[k]) + lu[k] + render(&bd[k], 1);
  probe_recipes(static_cast<Probe *>(handle), env, cbdata, wherefrom, args);
  *useraction = 0;
  return 0;
}
int probe_action(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int *useraction) {
  probe_recipes(static_cast<Probe *>(handle), env, cbdata, wherefrom, "");
  *useraction = 0;
  return 0;
}
int probe_incumbent(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, double objval, double *x, int *isfeas,
                    int *useraction) {
  probe_recipes(static_cast<Probe *>(handle), env, cbdata, wherefrom,
                render(&objval, 1) + render(x, 3) + std::to_string(*isfeas));
  *useraction = 0;
  return 0;
}
int probe_heuristic(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, double *objval, double *x,
                    int *checkfeas, int *useraction) {
  probe_recipes(static_cast<Probe *>(handle), env, cbdata, wherefrom,
                render(objval, 1) + render(x, 3) + std::to_string(*checkfeas));
  *useraction = 0;
  return 0;
}
int probe_node(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int *index, int *useraction) {
  probe_recipes(static_cast<Probe *>(handle), env, cbdata, wherefrom, std::to_string(*index));
  *useraction = 0;
  return 0;
}
int probe_node64(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, ZRVINT64 *index, int *useraction) {
  probe_recipes(static_cast<Probe *>(handle), env, cbdata, wherefrom, std::to_string(*index));
  *useraction = 0;
  return 0;
}
int probe_delete(ZRVENVptr, int wherefrom, void *handle, int seq, void *) {
  Probe *p = static_cast<Probe *>(handle);
  p->seen["deleted " + std::to_string(p->deleted++)] = std::to_string(wherefrom) + " " + std::to_string(seq);
  return 0;
}
int probe_delete64(ZRVENVptr, int wherefrom, void *handle, ZRVINT64 seq, void *) {
  Probe *p = static_cast<Probe *>(handle);
  p->seen["deleted " + std::to_string(p->deleted++)] = std::to_string(wherefrom) + " " + std::to_string(seq);
  return 0;
}

TEST_F(Parity, CallbacksSeeAndAnswerAsInThePlainWidth) {
  // Every callback kind registered through one width's setter, on a solve
  // of the LP, the MILP (presolve off, so it branches), the network and the
  // knapsack:
  // what each callback receives, how often it is called, and the answers
  // and error lines of every in-callback recipe from its first call must be
  // those of the plain width.
  auto setter = [](const char *base) {
    for (const auto &s : kCallbackSets)
      if (std::string(s.base) == base) return &s;
    return static_cast<const Recipe<CallbackSetCall> *>(nullptr);
  };
  auto fn = [](auto *f) { return reinterpret_cast<void *>(f); };
  Probe probes[3];
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
  for (int w = 0; w < 3; ++w) {
    Probe *p = &probes[w];
    p->w = w, p->errors = &errors;
    const std::pair<const char *, void *> kinds[] = {
        {"setlpcallbackfunc", fn(probe_plain)},
        {"setnetcallbackfunc", fn(probe_plain)},
        {"setmipcallbackfunc", fn(probe_plain)},
        {"setbranchcallbackfunc", fn(probe_branch)},
        {"setbranchnosolncallbackfunc", fn(probe_branch)},
        {"setusercutcallbackfunc", fn(probe_action)},
        {"setlazyconstraintcallbackfunc", fn(probe_action)},
        {"setsolvecallbackfunc", fn(probe_action)},
        {"setincumbentcallbackfunc", fn(probe_incumbent)},
        {"setheuristiccallbackfunc", fn(probe_heuristic)},
        {"setnodecallbackfunc", w == 0 ? fn(probe_node) : fn(probe_node64)},
        {"setdeletenodecallbackfunc", w == 0 ? fn(probe_delete) : fn(probe_delete64)},
    };
    for (const auto &[base, f] : kinds) {
      const auto *s = setter(base);
      ASSERT_NE(s, nullptr) << base;
      ASSERT_EQ(s->call[w](env, f, p), 0) << kPrefix[w] << base;
    }
    int st = 0;
    auto solve = [&](ZRVLPptr model, bool mip, const std::string &name) {
      p->solve = name;
      st = mip ? ZRVmipopt(env, model) : ZRVlpopt(env, model);
      double obj = 0;
      p->seen["solve " + name] = std::to_string(st) + " stat " + std::to_string(ZRVgetstat(env, model)) + " obj " +
                                 std::to_string(ZRVgetobjval(env, model, &obj)) + " " + render(&obj, 1);
      ZRVfreeprob(env, &model);
    };
    for (int m = 0; m < kModels; ++m) {
      ZRVLPptr clone = ZRVcloneprob(env, lps[m][w], &st);
      ASSERT_NE(clone, nullptr);
      solve(clone, m == kMilp, kModelName[m]);
    }
    p->solve = "network";
    ZRVNETptr net = nullptr;
    ASSERT_NO_FATAL_FAILURE(make_net(&net));
    ZRVNETfreeprob(env, &net);
    // The knapsack without cuts and heuristics: node selection and more
    // contexts of the search.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CUTPASS, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    ZRVLPptr knap = make_knapsack(env);
    ASSERT_NE(knap, nullptr);
    solve(knap, true, "knapsack");
    ASSERT_EQ(ZRVsetdefaults(env), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
    for (const auto &[base, f] : kinds) ASSERT_EQ(setter(base)->call[w](env, nullptr, nullptr), 0) << base;
    for (const auto &[where, count] : p->calls) p->seen["calls " + where] = std::to_string(count);
  }
  for (int w = 1; w < 3; ++w) {
    for (const auto &[key, text] : probes[0].seen) {
      const auto it = probes[w].seen.find(key);
      if (it == probes[w].seen.end()) {
        ADD_FAILURE() << kPrefix[w] << " " << key << ": not seen";
        continue;
      }
      EXPECT_EQ(it->second, text) << kPrefix[w] << " " << key;
    }
    for (const auto &[key, text] : probes[w].seen)
      EXPECT_TRUE(probes[0].seen.count(key)) << kPrefix[w] << " " << key << ": seen in this width only";
  }
  // The MILP branched, and the recipes ran where the node queries answer.
  const std::set<int> &where = probes[0].codes;
  EXPECT_GE(where.size(), 4u);
  int answered_in_callback = 0;
  for (const auto &[key, text] : probes[0].seen) answered_in_callback += text.rfind("status 0 ", 0) == 0;
  EXPECT_GT(answered_in_callback, 20);
  std::string codes;
  for (const int code : where) codes += " " + std::to_string(code);
  std::printf("where-from codes%s: %zu answers compared, %d answered 0\n", codes.c_str(), probes[0].seen.size(),
              answered_in_callback);
}

// A message function counting the lines it receives in the first entry of
// its handle's buffer.
void count_line(void *handle, const char *) { ++static_cast<ZRVINT64 *>(handle)[0]; }

TEST_F(Parity, HandlesStreamsAndValuesAnswerAsThePlainWidth) {
  // The rows that make, free or use handles, streams, message functions or
  // terminate cells, and those answering a value, a text or a handle: each
  // call runs on an environment made for it that holds the model and the
  // network, with handles of its own to free or use (an environment, a
  // problem, a network, channels), a stream and counting message functions.
  // Compared: status, error lines, what the call answered or made, the out
  // values, which handles it cleared, the problem, the network and the
  // stream afterwards.
  for (int m = 0; m < kModels; ++m)
    for (const auto &r : kHandleRecipes)
      for (const int v : {-1, 0, 1, kModelTextLength, 1001})
        expect_alike(r.base, r.names_width & 1, std::string(r.base) + " " + std::to_string(v) + kModelName[m],
                     [&](int w, std::string *out) {
                       ZRVENVptr own = fresh_env(&errors);
                       if (!own) return -1000;
                       ZRVLPptr lp = nullptr;
                       ZRVNETptr net = nullptr, spare = nullptr;
                       std::swap(env, own);  // the fixture's builders work on env
                       if (m == kLp) make_lp(&lp);
                       else make_milp(&lp);
                       make_net(&net);
                       make_net(&spare);
                       std::swap(env, own);
                       if (HasFatalFailure()) return -1001;
                       ApiParityArgs a;
                       fill_args(&a, v, 16);
                       int st = 0;
                       a.ep[0] = fresh_env(&errors);
                       a.lpp[0] = ZRVcloneprob(own, lp, &st);
                       a.netp[0] = spare;
                       a.lps[0] = lp, a.nets[0] = net;
                       for (int j = 0; j < 2; ++j) a.ch[j] = ZRVaddchannel(own);
                       a.chp[0] = ZRVaddchannel(own);
                       // A serializer to store a handle into; a deserializer holding the
                       // model's handle, stored through the plain width.
                       ZRVSERIALIZERptr written = nullptr;
                       if (ZRVserializercreate(&a.ser[0]) != 0 || ZRVserializercreate(&written) != 0 ||
                           ZRVstoreLPhandle(own, written, lp) != 0 ||
                           ZRVdeserializercreate(&a.deser[0], ZRVserializerlength(written),
                                                 ZRVserializerpayload(written)) != 0)
                         return -1003;
                       a.s[0] = "parity.lp", a.s[1] = "LP";  // a name and a file type
                       std::FILE *stream = std::tmpfile();
                       if (!stream || !a.ep[0] || !a.lpp[0] || !a.ch[1] || !a.chp[0]) return -1002;
                       a.fp[0] = stream;
                       for (auto &f : a.mf) f = count_line;
                       errors.clear();
                       st = r.call[w](own, lp, net, &a);
                       const std::string lines = errors;
                       // A line through the first channel shows a destination the call added.
                       if (a.ch[0]) ZRVmsgstr(a.ch[0], "after the call\n");
                       if (r.names_width & 4) a.od[0] = a.od[0] >= 0 ? 1 : -1;  // a clock: its sign only
                       *out = "value " + render(&a.value, 1) + " text " + (a.text ? a.text : "NULL") +
                              (a.made ? " handle" : " null");
                       out->append(" stored ").append(std::to_string(ZRVserializerlength(a.ser[0])));
                       out->append(" left ").append(std::to_string(ZRVdeserializerleft(a.deser[0])));
                       if (a.olp[0]) out->append(a.olp[0] == lp ? " the problem" : " another problem");
                       if (a.onet[0]) out->append(a.onet[0] == net ? " the network" : " another network");
                       if (a.made_lp) *out += " made " + digest(own, a.made_lp);
                       if (a.made_net) *out += " made " + net_digest(own, a.made_net);
                       if (a.made_channel) *out += " channel";
                       out->append(" outs ").append(render(a.od, 2));
                       for (int j = 0; j < 4; ++j) {
                         out->append(std::to_string(a.oi[j])).append(" ").append(std::to_string(a.ia[j][0]));
                         out->append(" ").append(std::to_string(a.ia[j][1])).append(a.och[j] ? " channel " : " - ");
                       }
                       out->append(a.ofp[0] ? "stream" : "no stream").append(" lines ");
                       out->append(std::to_string(a.hb[0][0])).append(" cell ").append(std::to_string(a.vib[0]));
                       out->append(a.ep[0] ? " env" : " -").append(a.lpp[0] ? " lp" : " -");
                       out->append(a.netp[0] ? " net" : " -").append(a.chp[0] ? " channel" : " -");
                       out->append(" problem ").append(digest(own, lp)).append(" network ").append(net_digest(own, net));
                       // A solve afterwards with the terminate cell set: stopped where the
                       // call registered the cell, to the end elsewhere.
                       a.vib[0] = 1;
                       if (ZRVLPptr again = ZRVcloneprob(own, lp, &st)) {
                         ZRVsetintparam(own, ZRV_PARAM_ADVIND, 0);
                         st = ZRVgetnumint(own, again) > 0 ? ZRVmipopt(own, again) : ZRVlpopt(own, again);
                         out->append(" solve ").append(std::to_string(st)).append(" stat ");
                         out->append(std::to_string(ZRVgetstat(own, again)));
                         ZRVfreeprob(own, &again);
                       }
                       if (a.made_lp) ZRVfreeprob(own, &a.made_lp);
                       if (a.made_net) ZRVNETfreeprob(own, &a.made_net);
                       if (a.made_channel) ZRVdelchannel(own, &a.made_channel);
                       if (a.lpp[0]) ZRVfreeprob(own, &a.lpp[0]);
                       if (a.netp[0]) ZRVNETfreeprob(own, &a.netp[0]);
                       if (a.chp[0]) ZRVdelchannel(own, &a.chp[0]);
                       for (int j = 0; j < 2; ++j) ZRVdelchannel(own, &a.ch[j]);
                       ZRVfreeprob(own, &lp);
                       ZRVNETfreeprob(own, &net);
                       ZRVserializerdestroy(a.ser[0]);
                       ZRVserializerdestroy(written);
                       ZRVdeserializerdestroy(a.deser[0]);
                       if (a.ep[0]) ZRVcloseZARNO(&a.ep[0]);
                       ZRVcloseZARNO(&own);
                       std::rewind(stream);
                       char chunk[256];
                       std::string logged;
                       for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0;) logged.append(chunk, n);
                       std::fclose(stream);
                       // The stream as written, but for the lines of times a log holds.
                       std::istringstream log_lines(logged);
                       out->append(" stream ");
                       for (std::string line; std::getline(log_lines, line);)
                         if (line.find(" sec.") == std::string::npos) out->append(line).append("\n");
                       errors = lines;
                       return st;
                     });
  EXPECT_GT(answered, 0);
}

// The answers of the wide node-index and sequence-number forms at the first
// node selection, one line per call.
struct WideNodeProbe {
  int calls = 0;
  std::vector<std::string> lines;
};

int wide_node_probe(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, ZRVINT64 *, int *) {
  auto *p = static_cast<WideNodeProbe *>(handle);
  if (p->calls++ > 0) return 0;
  const ZRVINT64 beyond = ZRVINT64{1} << 32;  // node 0 if it were narrowed to 32 bits
  auto line = [&](const char *what, int st, ZRVINT64 value) {
    p->lines.push_back(std::string(what) + " " + std::to_string(st) + " " + std::to_string(value));
  };
  ZRVINT64 v = -1, seq = -1;
  // 221 answers the index asked for, 220 the node's sequence number.
  int st = ZRVSgetcallbacknodeinfo(env, cbdata, wherefrom, beyond, 221, &v);
  line("S index", st, v);
  v = -1, st = ZRVLgetcallbacknodeinfo(env, cbdata, wherefrom, beyond + 1, 221, &v);
  line("L index", st, v);
  st = ZRVSgetcallbacknodeinfo(env, cbdata, wherefrom, 0, 220, &seq);
  line("S seq of node 0", st, 0);
  v = -1, st = ZRVLgetcallbacknodeinfo(env, cbdata, wherefrom, beyond, 220, &v);
  line("L seq beyond", st, v);
  v = -1, st = ZRVSgetcallbackseqinfo(env, cbdata, wherefrom, seq, 220, &v);
  line("S seq found", st, v == seq);
  v = -1, st = ZRVLgetcallbackseqinfo(env, cbdata, wherefrom, seq + beyond, 220, &v);
  line("L seq beyond", st, v);
  void *old = &v;
  st = ZRVScallbacksetnodeuserhandle(env, cbdata, wherefrom, beyond, &seq, &old);
  line("S handle beyond", st, old == nullptr);
  st = ZRVLcallbacksetnodeuserhandle(env, cbdata, wherefrom, 0, &seq, &old);
  line("L handle of node 0", st, old == nullptr);
  return 0;
}

TEST_F(Parity, WideNodeIndicesAndSequenceNumbersReachTheSearchWhole) {
  // The S and L forms take node indices and sequence numbers in 64 bits: an
  // index of 2^32 is not node 0, a sequence number 2^32 past a node's is not
  // that node's.
  WideNodeProbe probe;
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CUTPASS, -1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  ASSERT_EQ(ZRVSsetnodecallbackfunc(env, wide_node_probe, &probe), 0);
  ZRVLPptr knap = make_knapsack(env);
  ASSERT_NE(knap, nullptr);
  EXPECT_EQ(ZRVmipopt(env, knap), 0);
  double best = 0;
  EXPECT_EQ(ZRVgetobjval(env, knap, &best), 0);
  EXPECT_NEAR(best, 18, 1e-9);
  ZRVfreeprob(env, &knap);
  ASSERT_EQ(ZRVSsetnodecallbackfunc(env, nullptr, nullptr), 0);
  ASSERT_GT(probe.calls, 0) << "the search selected no node";
  const std::vector<std::string> expected = {
      "S index 0 4294967296",     "L index 0 4294967297", "S seq of node 0 0 0", "L seq beyond 1200 -1",
      "S seq found 0 1",          "L seq beyond 1200 -1", "S handle beyond 1003 1",
      "L handle of node 0 0 1"};
  EXPECT_EQ(probe.lines, expected);
}

TEST(ParityCoverage, EveryImplementedRowHasARecipeOrAReason) {
  // A row with an implementation is either called by one of the recipes
  // above or listed with the reason it is not; a new kind of recipe the
  // test does not take, or a row that falls between them, shows here.
  std::set<std::string> covered;
  auto take = [&](const auto &table) {
    for (const auto &r : table) covered.insert(r.base);
  };
  take(kRecipes), take(kCharRecipes), take(kNameRecipes), take(kMatrixRecipes), take(kNetRangeRecipes);
  take(kPoolRangeRecipes), take(kIndexRecipes), take(kNetIndexRecipes), take(kNetNameRecipes);
  take(kLpValueRecipes), take(kIndexedValueRecipes), take(kNetValueRecipes), take(kLpOutDblRecipes);
  take(kLpOutIntRecipes), take(kNetOutDblRecipes), take(kTextRecipes), take(kArrayRecipes);
  take(kPlainRecipes), take(kEditRecipes), take(kNetEditRecipes), take(kFileRecipes), take(kProblemOutRecipes);
  take(kNetFileRecipes), take(kEnvFileRecipes), take(kEnvEditRecipes), take(kCallbackRecipes);
  take(kCallbackSets), take(kCallbackGets), take(kHandleRecipes);
  // Rows by base name: a name some groups share (a file reader, say) may
  // have a recipe in one group and a reason in another.
  std::map<std::string, std::set<std::pair<int, int>>> rows_of;
  for (int i = 0; i < api_export_count; ++i)
    if (api_exports[i].group >= 0) rows_of[api_exports[i].base].insert({api_exports[i].group, api_exports[i].slot});
  std::set<std::pair<int, int>> unswept;  // group and slot
  for (const Unswept &u : kUnswept) {
    EXPECT_TRUE(unswept.insert({u.group, u.slot}).second) << u.base << " listed twice";
    if (rows_of[u.base].size() == 1) {
      EXPECT_EQ(covered.count(u.base), 0u) << u.base << " has a recipe and a reason";
    }
    EXPECT_GT(std::strlen(u.reason), 0u) << u.base;
  }
  for (int i = 0; i < api_export_count; ++i) {
    const ApiExport &e = api_exports[i];
    if (e.group < 0 || api_is(e.impl, "-")) continue;
    EXPECT_TRUE(covered.count(e.base) || unswept.count({e.group, e.slot})) << e.name << " escapes the parity sweep";
  }
  std::printf("%zu rows swept, %zu without a recipe:\n", covered.size(), unswept.size());
  for (const Unswept &u : kUnswept) std::printf("  %s: %s\n", u.base, u.reason);
}
