// The incumbent heap of distributed runs: ranking with ties, the bounded
// size, the acceptance test and the installation with incumbent files.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "captured_env.h"
#include "distmip/incheap.h"
#include "test_tmp.h"
#include "zarno.h"

namespace {

double *vec(std::initializer_list<double> v) {
  double *x = static_cast<double *>(mem_calloc(v.size(), sizeof(double)));
  size_t i = 0;
  for (double d : v) x[i++] = d;
  return x;
}

IncumbentCandidate cand(double key, int64_t solver, std::initializer_list<double> x) {
  return {.key = key, .solver = solver, .cutoff = key, .x = vec(x), .length = static_cast<int64_t>(x.size())};
}

struct Heap {
  IncumbentHeap h{};
  explicit Heap(int64_t limit) { EXPECT_EQ(incheap_init(&h, limit), 0); }
  ~Heap() { incheap_free(&h); }
  void add(IncumbentCandidate c) { ASSERT_EQ(incheap_insert(&h, 1, &c), 0); }
};

// An environment with captured channels and a two-column integer problem,
// and the run-side incumbent of a minimisation.
struct IncEnv : CapturedEnv {
  Problem *lp = nullptr;
  DistIncumbent run{};
  void SetUp() override {
    CapturedEnv::SetUp();
    int st = 0;
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
    lp = ZRVcreateprob(env, &st, "inc");
    ASSERT_EQ(st, 0);
    double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {10, 10};
    char type[2] = {'I', 'I'};
    ASSERT_EQ(ZRVnewcols(env, lp, 2, obj, lb, ub, type, nullptr), 0);
    run = {.objsen = 1, .incumbent = 1e75, .cutoff = 1e75, .ncols = 2, .x = vec({0, 0}), .solutions = 0,
           .incumbent_files = 0};
  }
  void TearDown() override {
    mem_free(&run.x);
    ZRVfreeprob(env, &lp);
    CapturedEnv::TearDown();
  }
  // The values of MIP start 0 after reading the file into the problem.
  std::vector<double> read_back(const std::string &name) {
    EXPECT_EQ(ZRVreadcopysol(env, lp, name.c_str()), 0) << errors;
    int nz = 0, beg = 0, surplus = 0, effort = 0, ind[2] = {-1, -1};
    double val[2] = {-1, -1};
    EXPECT_EQ(ZRVgetmipstarts(env, lp, &nz, &beg, ind, val, &effort, 2, &surplus, 0, 0), 0) << errors;
    std::vector<double> x(2, -1);
    for (int k = 0; k < nz; ++k) x[ind[k]] = val[k];
    return x;
  }
};

}  // namespace

// Whatever the order of arrival, the first entry is the smallest objective,
// on ties the lower solver index, then the smaller vector; it is never
// dropped however small the limit.
TEST(IncumbentHeap, FirstEntryIndependentOfArrival) {
  struct Case {
    int64_t limit;
    std::vector<int> order;
  } cases[] = {{1, {0, 1, 2}}, {1, {2, 1, 0}}, {4, {1, 2, 0}}, {4, {0, 2, 1}}, {2, {2, 0, 1}}};
  double first = -1;
  for (const Case &c : cases) {
    Heap heap(c.limit);
    IncumbentCandidate all[3] = {cand(5, 3, {1, 1}), cand(5, 1, {2, 0}), cand(5, 1, {1, 9})};
    for (int k : c.order) {
      IncumbentCandidate copy = all[k];
      copy.x = vec({all[k].x[0], all[k].x[1]});
      heap.add(copy);
    }
    for (IncumbentCandidate &a : all) mem_free(&a.x);
    EXPECT_EQ(heap.h.count, std::min<int64_t>(c.limit, 3));
    EXPECT_EQ(heap.h.entries[0].solver, 1) << c.limit;
    // Between the two vectors of solver 1 the bytes decide, the same way
    // for every order of arrival.
    if (first < 0) first = heap.h.entries[0].x[0];
    EXPECT_EQ(heap.h.entries[0].x[0], first) << c.limit;
  }
}

// Many candidates through a small heap: the first entry is the minimum of
// all and the heap order holds; the dropped vectors are freed (ASan).
TEST(IncumbentHeap, RandomStreamKeepsTheMinimum) {
  std::mt19937 rng(7);
  Heap heap(3);
  double best_key = 1e75;
  int64_t best_solver = 1 << 30;
  for (int i = 0; i < 200; ++i) {
    const double key = static_cast<double>(rng() % 20);
    const int64_t solver = rng() % 5;
    if (key < best_key || (key == best_key && solver < best_solver)) best_key = key, best_solver = solver;
    heap.add(cand(key, solver, {key, static_cast<double>(i)}));
    ASSERT_LE(heap.h.count, 3);
    for (int64_t j = 1; j < heap.h.count; ++j)
      ASSERT_FALSE(incheap_before(heap.h.entries[j], heap.h.entries[(j + 1) / 2 - 1]));
  }
  EXPECT_EQ(heap.h.entries[0].key, best_key);
  EXPECT_EQ(heap.h.entries[0].solver, best_solver);
}

TEST(IncumbentHeap, LimitOneKeepsOnlyTheBest) {
  Heap heap(0);  // raised to 1
  EXPECT_EQ(heap.h.limit, 1);
  heap.add(cand(4, 0, {4}));
  heap.add(cand(6, 1, {6}));
  EXPECT_EQ(heap.h.count, 1);
  EXPECT_EQ(heap.h.entries[0].key, 4);
  heap.add(cand(2, 2, {2}));
  EXPECT_EQ(heap.h.count, 1);
  EXPECT_EQ(heap.h.entries[0].key, 2);
  EXPECT_EQ(heap.h.entries[1].x, nullptr);  // the spare slot holds nothing
}

TEST(IncumbentHeap, WouldAccept) {
  Heap heap(2);
  IncumbentCandidate probe = {.key = 9, .solver = 0, .cutoff = 9, .x = nullptr, .length = 0};
  EXPECT_EQ(incheap_would_accept(&heap.h, &probe), 1);  // room left
  heap.add(cand(1, 0, {1}));
  heap.add(cand(3, 2, {3}));
  struct Case {
    double key;
    int64_t solver;
    int accept;
  } cases[] = {{2, 9, 1}, {4, 0, 0}, {3, 1, 1}, {3, 2, 1}, {3, 3, 0}};
  for (const Case &c : cases) {
    probe.key = c.key;
    probe.solver = c.solver;
    EXPECT_EQ(incheap_would_accept(&heap.h, &probe), c.accept) << c.key << " " << c.solver;
  }
}

TEST_F(IncEnv, InstallsTheBestAndEmptiesTheHeap) {
  Heap heap(4);
  heap.add(cand(7, 3, {3, 4}));
  heap.add(cand(7, 1, {5, 2}));
  heap.add(cand(9, 0, {9, 0}));
  int improved = -1;
  ASSERT_EQ(incheap_install_best(env, lp, &run, &heap.h, &improved), 0);
  EXPECT_EQ(improved, 1);
  EXPECT_EQ(heap.h.count, 0);
  EXPECT_EQ(run.incumbent, 7);
  EXPECT_EQ(run.cutoff, 7);
  EXPECT_EQ(run.x[0], 5);
  EXPECT_EQ(run.x[1], 2);
  EXPECT_EQ(run.solutions, 1);
  EXPECT_EQ(out.find("New incumbent"), std::string::npos);  // no prefix, no file

  // Not better than the incumbent: nothing changes, the heap still empties.
  heap.add(cand(7, 0, {0, 7}));
  ASSERT_EQ(incheap_install_best(env, lp, &run, &heap.h, &improved), 0);
  EXPECT_EQ(improved, 0);
  EXPECT_EQ(heap.h.count, 0);
  EXPECT_EQ(run.x[0], 5);

  // A vector shorter than the problem's columns is never installed.
  heap.add(cand(1, 0, {1}));
  ASSERT_EQ(incheap_install_best(env, lp, &run, &heap.h, &improved), 0);
  EXPECT_EQ(improved, 0);
  EXPECT_EQ(run.incumbent, 7);

  // An empty heap answers at once.
  ASSERT_EQ(incheap_install_best(env, lp, &run, &heap.h, nullptr), 0);
}

// The cutoff moves only towards the better side of the problem's own sense.
TEST_F(IncEnv, CutoffInTheProblemsSense) {
  struct Case {
    int objsen;
    double cutoff, candidate, expect;
  } cases[] = {{1, 10, 7, 7}, {1, 5, 7, 5}, {-1, -10, -7, -7}, {-1, -5, -7, -5}};
  for (const Case &c : cases) {
    Heap heap(2);
    run.objsen = c.objsen;
    run.incumbent = 1e75;
    run.cutoff = c.cutoff;
    IncumbentCandidate e = cand(c.objsen * c.candidate, 0, {1, 1});
    e.cutoff = c.candidate;
    heap.add(e);
    ASSERT_EQ(incheap_install_best(env, lp, &run, &heap.h, nullptr), 0);
    EXPECT_EQ(run.cutoff, c.expect) << c.objsen << " " << c.cutoff;
  }
}

// Files numbered from 00001 in the order written, each read back as the
// installed values; a failed write costs no number.
TEST_F(IncEnv, IncumbentFilesNumberedAndReadable) {
  const std::string prefix = test_tmp_path("inc");
  for (int k = 1; k <= 3; ++k) std::remove((prefix + "-0000" + std::to_string(k) + ".sol").c_str());
  ASSERT_EQ(ZRVsetstrparam(env, ZRV_PARAM_INTSOLFILEPREFIX, prefix.c_str()), 0);
  const double values[3][2] = {{4, 5}, {3, 5}, {1, 2}};
  Heap heap(2);
  for (int k = 0; k < 3; ++k) {
    heap.add(cand(values[k][0] + values[k][1], k, {values[k][0], values[k][1]}));
    int improved = 0;
    ASSERT_EQ(incheap_install_best(env, lp, &run, &heap.h, &improved), 0) << errors;
    ASSERT_EQ(improved, 1);
  }
  EXPECT_EQ(run.incumbent_files, 3);
  for (int k = 0; k < 3; ++k) {
    const std::string name = prefix + "-0000" + std::to_string(k + 1) + ".sol";
    EXPECT_NE(out.find("New incumbent written to file '" + name + "'.\n"), std::string::npos) << out;
    const std::vector<double> x = read_back(name);
    EXPECT_EQ(x[0], values[k][0]) << name;
    EXPECT_EQ(x[1], values[k][1]) << name;
  }

  const std::string bad = prefix + "/no/such/dir/q";
  ASSERT_EQ(ZRVsetstrparam(env, ZRV_PARAM_INTSOLFILEPREFIX, bad.c_str()), 0);
  heap.add(cand(2, 0, {1, 1}));
  int improved = -1;
  EXPECT_NE(incheap_install_best(env, lp, &run, &heap.h, &improved), 0);
  EXPECT_EQ(improved, 0);
  EXPECT_EQ(run.incumbent_files, 3);
  EXPECT_NE(errors.find("Unable to write new incumbent to file '" + bad + "-00004.sol'.\n"), std::string::npos)
      << errors;
}
