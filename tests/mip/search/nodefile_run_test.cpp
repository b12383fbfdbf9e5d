// Node files in a whole run of ZRVmipopt through the exported interface: a
// tiny ZRV_PARAM_WORKMEM moves open nodes to node files (kept compressed in
// memory, written to disk, or compressed and written) while the search goes
// on; the run must reach the same optimum as without them, report the files
// in the node log and leave nothing behind in ZRV_PARAM_WORKDIR.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "mip/search/tree/tree_search.h"
#include "test_tmp.h"
#include "zarno.h"

// A test program takes from the static library only the objects it references;
// this reference (external, so that no optimisation drops it) brings in
// the tree search, which installs itself in the MIP driver at start-up.
extern decltype(&mip_tree_search) const kKeepTreeSearch;
decltype(&mip_tree_search) const kKeepTreeSearch = &mip_tree_search;

namespace {

// A two-row 0-1 knapsack (maximise) whose LP bound stays loose: without cuts
// and heuristics the search keeps many nodes open.
struct Knapsack {
  std::vector<double> value;
  std::vector<double> w1, w2;
  double cap1 = 0, cap2 = 0;
};

Knapsack make_knapsack(int n) {
  Knapsack k;
  uint32_t s = 12345;
  auto next = [&s](int range) {
    s = s * 1103515245u + 12345u;
    return static_cast<int>((s >> 16) % static_cast<uint32_t>(range));
  };
  double sum1 = 0, sum2 = 0;
  for (int j = 0; j < n; ++j) {
    k.w1.push_back(20 + next(60));
    k.w2.push_back(20 + next(60));
    // Values near the weights: many items look alike to the LP.
    k.value.push_back(0.5 * (k.w1[j] + k.w2[j]) + next(10) + 0.01 * next(97));
    sum1 += k.w1[j];
    sum2 += k.w2[j];
  }
  k.cap1 = std::floor(sum1 / 2);
  k.cap2 = std::floor(sum2 / 2);
  return k;
}

// The optimum by enumerating every subset (Gray code order, one item
// changes per step), among the points of value at most cap and, with
// excluded_count >= 0, without exactly that many of the first kSplitItems
// items.
constexpr int kSplitItems = 10;
double brute_force_optimum(const Knapsack &k, double cap = INFINITY, int excluded_count = -1) {
  const int n = static_cast<int>(k.value.size());
  double v = 0, a = 0, b = 0, best = 0;
  int in_split = 0;
  uint64_t gray = 0;
  for (uint64_t i = 1; i < (uint64_t{1} << n); ++i) {
    const int j = __builtin_ctzll(i);
    gray ^= uint64_t{1} << j;
    const double sign = (gray >> j) & 1 ? 1.0 : -1.0;
    v += sign * k.value[j];
    a += sign * k.w1[j];
    b += sign * k.w2[j];
    if (j < kSplitItems) in_split += sign > 0 ? 1 : -1;
    if (a <= k.cap1 + 1e-9 && b <= k.cap2 + 1e-9 && v > best && v <= cap && in_split != excluded_count) best = v;
  }
  return best;
}

std::vector<std::string> listing(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

void ZRVPUBLIC collect(void *handle, const char *text) { static_cast<std::string *>(handle)->append(text); }

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

constexpr int kItems = 20;

const Knapsack &knapsack() {
  static const Knapsack k = make_knapsack(kItems);
  return k;
}

// Empties a directory of this test (one level of subdirectories) and makes it.
void fresh_dir(const std::string &dir) {
  for (const std::string &name : listing(dir)) {
    const std::string sub = dir + "/" + name;
    for (const std::string &f : listing(sub)) unlink((sub + "/" + f).c_str());
    rmdir(sub.c_str());
    unlink(sub.c_str());
  }
  mkdir(dir.c_str(), 0755);
}

// What a run adds to the plain search: an incumbent callback refusing every
// point of value above refuse_above, and a branch callback that splits the
// root into the points with fewer and with more than excluded_count of the
// first kSplitItems items (two rows on ten columns).
struct Extra {
  double refuse_above = INFINITY;
  int excluded_count = -1;
};

int ZRVPUBLIC refuse_better(ZRVENVptr, void *, int, void *handle, double, double *x, int *isfeas, int *action) {
  const Knapsack &k = knapsack();
  double v = 0;
  for (int j = 0; j < kItems; ++j) v += k.value[j] * x[j];
  if (v > static_cast<const Extra *>(handle)->refuse_above + 1e-6) *isfeas = 0;
  *action = 0;
  return 0;
}

int ZRVPUBLIC split_root(ZRVENVptr env, void *cbdata, int wherefrom, void *handle, int, int, int, int, const int *,
                         const int *, const char *, const double *, const double *, int *action) {
  *action = 0;
  int depth = -1;
  if (ZRVgetcallbacknodeinfo(env, cbdata, wherefrom, 0, 204, &depth) || depth != 0) return 0;
  const int c = static_cast<const Extra *>(handle)->excluded_count;
  std::vector<int> cols(kSplitItems);
  std::vector<double> ones(kSplitItems, 1.0);
  for (int j = 0; j < kSplitItems; ++j) cols[j] = j;
  int beg = 0, seq = -1;
  double below = c - 1, above = c + 1;
  char le = 'L', ge = 'G';
  if (ZRVbranchcallbackbranchconstraints(env, cbdata, wherefrom, 1, kSplitItems, &below, &le, &beg, cols.data(),
                                         ones.data(), 0.0, nullptr, &seq) ||
      ZRVbranchcallbackbranchconstraints(env, cbdata, wherefrom, 1, kSplitItems, &above, &ge, &beg, cols.data(),
                                         ones.data(), 0.0, nullptr, &seq))
    return 1;
  *action = 2;
  return 0;
}

struct RunResult {
  int status = -1, solstat = 0, nodes = 0;
  double objective = NAN;
  int status2 = -1, solstat2 = 0;  // a second call on the same problem, when asked
  double objective2 = NAN;
  std::string log;  // results, warning and error channels
  std::string left_after_close;  // an entry of the work directory after the environment closed
};

// Solves the knapsack with cuts and heuristics off, deterministic threads, a node line
// per node (so the tree's memory shows every tenth line) and open nodes
// beyond a couple of kilobytes going to node files of the given mode.
// With `watch`, a further results destination gets every message; with
// `between`, the problem is optimized a second time after it runs.
// With `extra`, the callbacks it asks for.
RunResult run_knapsack(int mode, const std::string &workdir, int threads = 1,
                       void(ZRVPUBLIC *watch)(void *, const char *) = nullptr,
                       const std::function<void()> &between = {}, const Extra *extra = nullptr) {
  RunResult r;
  const Knapsack &k = knapsack();
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  EXPECT_NE(env, nullptr);
  if (!env) return r;
  ZRVCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
  EXPECT_EQ(ZRVgetchannels(env, &results, &warning, &error, &logc), 0);
  ZRVaddfuncdest(env, results, &r.log, collect);
  ZRVaddfuncdest(env, warning, &r.log, collect);
  ZRVaddfuncdest(env, error, &r.log, collect);
  if (watch) ZRVaddfuncdest(env, results, nullptr, watch);
  const int cut_families[] = {ZRV_PARAM_CLIQUES, ZRV_PARAM_COVERS,    ZRV_PARAM_FLOWCOVERS,   ZRV_PARAM_FRACCUTS,
                              ZRV_PARAM_GUBCOVERS, ZRV_PARAM_IMPLBD,  ZRV_PARAM_MCFCUTS,      ZRV_PARAM_LANDPCUTS,
                              ZRV_PARAM_MIRCUTS, ZRV_PARAM_FLOWPATHS, ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_DISJCUTS};
  for (int p : cut_families) EXPECT_EQ(ZRVsetintparam(env, p, -1), 0);
  EXPECT_EQ(ZRVsetlongparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, threads), 0);
  EXPECT_EQ(ZRVsetdblparam(env, 2196, 0.0), 0);  // the parallel search from the root on
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1), 0);
  EXPECT_EQ(ZRVsetlongparam(env, ZRV_PARAM_MIPINTERVAL, 1), 0);
  EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_WORKMEM, 0.002), 0);
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_NODEFILEIND, mode), 0);
  EXPECT_EQ(ZRVsetstrparam(env, ZRV_PARAM_WORKDIR, workdir.c_str()), 0);
  if (extra && extra->refuse_above < INFINITY)
    EXPECT_EQ(ZRVsetincumbentcallbackfunc(env, refuse_better, const_cast<Extra *>(extra)), 0);
  if (extra && extra->excluded_count >= 0)
    EXPECT_EQ(ZRVsetbranchcallbackfunc(env, split_root, const_cast<Extra *>(extra)), 0);

  ZRVLPptr lp = ZRVcreateprob(env, &st, "knapsack");
  EXPECT_NE(lp, nullptr);
  const std::vector<double> lb(kItems, 0.0), ub(kItems, 1.0);
  const std::vector<char> types(kItems, 'B');
  std::vector<int> beg = {0, kItems}, ind;
  std::vector<double> val;
  for (const std::vector<double> *w : {&k.w1, &k.w2})
    for (int j = 0; j < kItems; ++j) {
      ind.push_back(j);
      val.push_back((*w)[j]);
    }
  double rhs[2] = {k.cap1, k.cap2};
  char sense[2] = {'L', 'L'};
  if (lp && ZRVnewcols(env, lp, kItems, const_cast<double *>(k.value.data()), const_cast<double *>(lb.data()),
                       const_cast<double *>(ub.data()), const_cast<char *>(types.data()), nullptr) == 0 &&
      ZRVaddrows(env, lp, 0, 2, 2 * kItems, rhs, sense, beg.data(), ind.data(), val.data(), nullptr, nullptr) == 0 &&
      ZRVchgobjsen(env, lp, -1) == 0) {
    r.status = ZRVmipopt(env, lp);
    r.solstat = ZRVgetstat(env, lp);
    if (r.status == 0) {
      r.nodes = ZRVgetnodecnt(env, lp);
      if (ZRVgetobjval(env, lp, &r.objective)) r.objective = NAN;
    }
    if (between) {
      between();
      r.status2 = ZRVmipopt(env, lp);
      r.solstat2 = ZRVgetstat(env, lp);
      if (ZRVgetobjval(env, lp, &r.objective2)) r.objective2 = NAN;
    }
  }
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  const std::vector<std::string> left = listing(workdir);
  if (!left.empty()) r.left_after_close = left.front();
  return r;
}

// (node-file mode, threads): the shared tree of a parallel search keeps its
// node files while the workers take nodes from it.
class NodeFileRunTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(NodeFileRunTest, SameOptimumFilesReportedNothingLeft) {
  const auto [mode, threads] = GetParam();
  static const double optimum = brute_force_optimum(knapsack());
  const std::string workdir = test_tmp_path("work");
  fresh_dir(workdir);
  ASSERT_TRUE(listing(workdir).empty());

  const RunResult r = run_knapsack(mode, workdir, threads);
  if (r.status == 1811) GTEST_SKIP() << "the MIP optimizer has no tree search in this build (1811)";
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(r.solstat == 101 || r.solstat == 102) << r.solstat;
  EXPECT_NEAR(r.objective, optimum, 1e-6 * optimum);
  EXPECT_GT(r.nodes, 100) << "the tree is too small to need node files";

  // Only the modes that write to disk make a directory, and say so; it is
  // gone at the end of the run. Workers keep their own nodes in memory, so
  // a parallel search writes only what reaches the shared tree, maybe
  // nothing.
  const std::string began = "Began writing nodes to disk (directory ";
  const size_t at = r.log.find(began);
  if (mode >= 2 && threads == 1) {
    ASSERT_NE(at, std::string::npos) << r.log;
  }
  if (mode < 2) {
    EXPECT_EQ(at, std::string::npos) << r.log;
  }
  if (at != std::string::npos) {
    const std::string dir = r.log.substr(at + began.size(), r.log.find(" created)", at) - at - began.size());
    EXPECT_EQ(dir.rfind(workdir, 0), 0u) << dir << " is not below " << workdir;
    struct stat s {};
    EXPECT_NE(stat(dir.c_str(), &s), 0) << dir << " is still there";
  }
  EXPECT_EQ(r.left_after_close, "");

  // The tree's memory lines of the node log carry the node-file sizes.
  if (mode == 0) {
    EXPECT_EQ(count_of(r.log, "Nodefile size"), 0) << r.log;
    return;
  }
  if (threads > 1 || testing::Test::HasFailure()) return;
  if (count_of(r.log, "Elapsed time") == 0)
    GTEST_SKIP() << "the run printed no node log, so its \"Nodefile size\" lines could not be checked";
  EXPECT_GT(count_of(r.log, "Nodefile size"), 0) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Modes, NodeFileRunTest, ::testing::Combine(::testing::Values(0, 1, 2, 3),
                                                                     ::testing::Values(1, 4)));

// Rows that hold in a subtree travel with its nodes through node files: the
// root is split by two rows on ten columns that leave out the points with
// exactly c of those items, c taken from the optimum so that a lost row
// would bring it back. Points the incumbent callback refuses are excluded by
// rows of their own. The answers come from enumeration.
TEST(NodeFileRun, SubtreeRowsStayThroughNodeFiles) {
  const Knapsack &k = knapsack();
  static const double optimum = brute_force_optimum(k);
  int c = -1;  // the count of the first items at a point of optimal value
  for (int m = 0; m <= kSplitItems && c < 0; ++m)
    if (brute_force_optimum(k, INFINITY, m) < optimum) c = m;
  ASSERT_GE(c, 0);
  struct Case {
    Extra extra;
    const char *what;
  };
  const Case cases[] = {{{INFINITY, c}, "rows of the root's children"},
                        {{optimum * 0.995, -1}, "points refused within 0.5 percent of the optimum"}};
  for (const Case &cs : cases) {
    const double want = brute_force_optimum(k, cs.extra.refuse_above, cs.extra.excluded_count);
    ASSERT_LT(want, optimum);
    for (auto [mode, threads] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{3, 4}}) {
      SCOPED_TRACE(testing::Message() << cs.what << ", mode " << mode << ", " << threads << " threads");
      const std::string workdir = test_tmp_path("subtree");
      fresh_dir(workdir);
      const RunResult r = run_knapsack(mode, workdir, threads, nullptr, {}, &cs.extra);
      if (r.status == 1811) GTEST_SKIP() << "the MIP optimizer has no tree search in this build (1811)";
      ASSERT_EQ(r.status, 0) << r.log;
      EXPECT_TRUE(r.solstat == 101 || r.solstat == 102) << r.solstat;
      EXPECT_NEAR(r.objective, want, 1e-6 * want);
      if (mode == 3 && threads == 1) EXPECT_NE(r.log.find("Began writing nodes to disk"), std::string::npos);
    }
  }
}

// A work directory that does not exist: the disk modes keep their chunks in
// memory after one warning and reach the optimum; nothing is created.
TEST(NodeFileRun, MissingWorkDirKeepsTheNodesInMemory) {
  static const double optimum = brute_force_optimum(knapsack());
  const std::string missing = test_tmp_path("absent") + "/deeper";
  rmdir(missing.c_str());
  rmdir(test_tmp_path("absent").c_str());
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    const RunResult r = run_knapsack(mode, missing);
    if (r.status == 1811) GTEST_SKIP() << "the MIP optimizer has no tree search in this build (1811)";
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(r.solstat == 101 || r.solstat == 102) << r.solstat;
    EXPECT_NEAR(r.objective, optimum, 1e-6 * optimum);
    EXPECT_EQ(count_of(r.log, "Warning: Could not create a node-file directory in '" + missing +
                                  "'; nodes are kept in memory.\n"),
              1)
        << r.log;
    EXPECT_EQ(r.log.find("ZARNO Error"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("Began writing nodes to disk"), std::string::npos) << r.log;
    struct stat s {};
    EXPECT_NE(stat(missing.c_str(), &s), 0) << "the run made " << missing;
  }
}

// The node-file directory of the first search, removed with its files as
// soon as the search says it made it: the next node file cannot be written.
std::string g_removed_dir;
void ZRVPUBLIC remove_node_dir(void *, const char *text) {
  const std::string began = "Began writing nodes to disk (directory ";
  const std::string line = text;
  const size_t at = line.find(began);
  if (at == std::string::npos || !g_removed_dir.empty()) return;  // the first search only
  g_removed_dir = line.substr(at + began.size(), line.find(" created)", at) - at - began.size());
  for (const std::string &f : listing(g_removed_dir)) unlink((g_removed_dir + "/" + f).c_str());
  rmdir(g_removed_dir.c_str());
}

// A node-file failure ends the run with an error termination (116 with a
// solution, 117 without) and never with a claimed optimum; once the disk is
// usable again, the next call on the unchanged problem solves it (rather than
// answering "Out of memory" until the model changes).
TEST(NodeFileRun, NextCallAfterANodeFileFailureSolvesAgain) {
  static const double optimum = brute_force_optimum(knapsack());
  const std::string workdir = test_tmp_path("vanishing");
  fresh_dir(workdir);
  g_removed_dir.clear();
  const RunResult r = run_knapsack(2, workdir, 1, remove_node_dir, [&] { mkdir(workdir.c_str(), 0755); });
  if (r.status == 1811) GTEST_SKIP() << "the MIP optimizer has no tree search in this build (1811)";
  ASSERT_NE(g_removed_dir, "") << "the run wrote no nodes to disk\n" << r.log;
  EXPECT_TRUE(r.solstat == 116 || r.solstat == 117) << "status " << r.status << ", solution status " << r.solstat
                                                     << "\n" << r.log;
  EXPECT_NE(r.status, 0);  // the failure of the node files is reported
  if (r.status == 1001) {
    EXPECT_NE(r.log.find("Consider decreasing WorkMem parameter value"), std::string::npos) << r.log;
  }
  EXPECT_EQ(r.status2, 0) << r.log;
  EXPECT_TRUE(r.solstat2 == 101 || r.solstat2 == 102) << r.solstat2 << "\n" << r.log;
  EXPECT_NEAR(r.objective2, optimum, 1e-6 * optimum);
}

}  // namespace
