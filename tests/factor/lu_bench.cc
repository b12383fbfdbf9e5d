// Benchmarks of the basis factorization on the largest public models:
// factorize + many updates, and the FTRAN/BTRAN solves.
#include <benchmark/benchmark.h>

#include <memory>

#include "tests/factor/lu_testkit.h"

namespace {

// Times factorization, updates and solves on bases of models read from MPS files. The model
// function builds each basis once per name and build and caches it; the benchmarks then share that
// object across runs. Because exchanges change its header and status, each benchmark copies back
// what it needs from the saved header and status, calls wire and factors again before relying on
// the factors.
struct Model {
  // Held by pointer so that the TestLp keeps its address when the Model is moved into the cache.
  std::unique_ptr<TestLp> t;
  std::vector<int32_t> header, status;
};

// Exchanges a random nonbasic column in with a stable pivot.
bool exchange(TestLp &t, std::mt19937 &g, SolveBuffers &sb) {
  std::uniform_int_distribution<int> pick(0, t.n - 1);
  for (int tries = 0; tries < 50; tries++) {
    int q = pick(g);
    if (t.status[q] == 1) continue;
    PackedSparseVector a{t.cnt[q], t.idx.data() + t.beg[q], t.val.data() + t.beg[q]};
    ftran_spike(t.f(), &sb.dw, &a, tick_default_counter());
    double big = 0;
    int r = -1;
    // Scans just the pattern of the solved column. An empty or all-zero result leaves r at -1, but
    // big is then 0 and the test below rejects the column before r is used as an index.
    for (int i = 0; i < sb.dw.count; i++) {
      int c = sb.dw.pattern[i];
      if (std::fabs(sb.val[c]) > big) {
        big = std::fabs(sb.val[c]);
        r = c;
      }
    }
    if (big < 1e-2) continue;
    int leave = t.header[r];
    // Header and status describe the new basis before the update call, which may refactor from
    // them.
    t.header[r] = q;
    t.status[q] = 1;
    t.status[leave] = 0;
    lu_update_or_refactor(&t.lp, r, q, leave, sb.val[r], (double)t.val.size() + t.m);
    return true;
  }
  return false;
}

// A basis with many structural columns, reached from the slack basis.
Model &model(const char *name, int extended, int offsets32) {
  // References into a std::map survive later insertions, so a Model returned earlier stays valid.
  // A sample key is "pilotq32": extended, 32-bit offsets.
  static std::map<std::string, Model> cache;
  std::string key = std::string(name) + (extended ? "q" : "d") + (offsets32 ? "32" : "64");
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Model md;
  md.t = std::make_unique<TestLp>();
  int m = 0;
  std::vector<std::vector<std::pair<int, double>>> cols;
  read_mps_matrix(netlib_path(name), &m, &cols);
  md.t->set(m, cols);
  md.t->set_build(extended, offsets32);
  double thr = 0.01;
  lu_factor_basis(&md.t->lp, &thr, 1, nullptr, 1e-11);
  std::mt19937 g(1);
  SolveBuffers sb(m);
  // These are m attempts, not m guaranteed exchanges: a failed one is ignored, so slacks can
  // remain in the basis.
  for (int i = 0; i < m; i++) exchange(*md.t, g, sb);
  // Reset because a factorization can raise the threshold it is given.
  thr = 0.01;
  lu_factor_basis(&md.t->lp, &thr, 1, nullptr, 1e-11);
  md.header = md.t->header;
  md.status = md.t->status;
  return cache.emplace(key, std::move(md)).first->second;
}

const char *kModels[] = {"greenbea", "pilot", "sierra", "25fv47"};

void BM_FactorAndUpdates(benchmark::State &st) {
  Model &md = model(kModels[st.range(0)], (int)st.range(1), 1);
  TestLp &t = *md.t;
  SolveBuffers sb(t.m);
  for (auto _ : st) {
    t.header = md.header;
    t.status = md.status;
    t.wire();
    double thr = 0.01;
    lu_factor_basis(&t.lp, &thr, 1, nullptr, 1e-11);
    // Reseeded in every iteration so that each one draws the same sequence of candidate columns.
    std::mt19937 g(7);
    for (int i = 0; i < 200; i++) exchange(t, g, sb);
  }
  st.SetLabel(std::string(kModels[st.range(0)]) + (st.range(1) ? " extended" : " double") + " m=" +
              std::to_string(t.m));
}

void BM_Factor(benchmark::State &st) {
  Model &md = model(kModels[st.range(0)], (int)st.range(1), 1);
  TestLp &t = *md.t;
  for (auto _ : st) {
    t.header = md.header;
    t.wire();
    double thr = 0.01;
    lu_factor_basis(&t.lp, &thr, 1, nullptr, 1e-11);
  }
  st.SetLabel(std::string(kModels[st.range(0)]) + (st.range(1) ? " extended" : " double"));
  // The sizes say whether two builds factor the same basis the same way.
  st.counters["basis_nnz"] = (double)lu_get_basis_nnz(t.f());
  st.counters["factor_nnz"] = (double)lu_get_factor_nnz(t.f());
}

// Solves on the factored basis after 50 updates: kind 0 FTRAN of matrix
// columns (sparse), 1 BTRAN of unit vectors, 2 dense FTRAN, 3 dense BTRAN.
void BM_Solve(benchmark::State &st) {
  Model &md = model(kModels[st.range(0)], 0, 1);
  TestLp &t = *md.t;
  t.header = md.header;
  t.status = md.status;
  t.wire();
  double thr = 0.01;
  lu_factor_basis(&t.lp, &thr, 1, nullptr, 1e-11);
  SolveBuffers sb(t.m);
  std::mt19937 g(3);
  // Done before the timed loop, whose solves then all run on the same updated factors.
  for (int i = 0; i < 50; i++) exchange(t, g, sb);
  std::vector<double> x(t.m), a(t.m, 1.0);
  int kind = (int)st.range(1);
  uint64_t nnz = 0;
  for (auto _ : st) {
    int j = (int)(g() % t.n);
    switch (kind) {
    case 0: {
      PackedSparseVector col{t.cnt[j], t.idx.data() + t.beg[j], t.val.data() + t.beg[j]};
      nnz += ftran_sparse(t.f(), &sb.dw, &col, tick_default_counter());
      break;
    }
    case 1:
      btran_unit(t.f(), &sb.pv, (int)(g() % t.m), tick_default_counter());
      nnz += sb.pv.count;
      break;
    case 2:
      ftran_dense(t.f(), x.data(), a.data(), tick_default_counter());
      break;
    default:
      btran_dense(t.f(), x.data(), a.data(), tick_default_counter());
      break;
    }
  }
  static const char *kinds[] = {"ftran_sparse column", "btran_unit", "ftran_dense", "btran_dense"};
  st.SetLabel(std::string(kModels[st.range(0)]) + " " + kinds[kind]);
  // Averaged per iteration: counts 10, 20 and 30 over three solves report 20. The dense kinds add
  // nothing and report 0.
  st.counters["result_nnz"] = benchmark::Counter((double)nnz, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_Factor)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FactorAndUpdates)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);
// The second argument is the solve kind here, not the build: 4 models by 4 kinds give 16 runs.
BENCHMARK(BM_Solve)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
