// Benchmarks of the quadratic objective: a load with its symmetry check,
// and 10^5 pending coefficient changes put into Q by one update.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "runtime/env.h"
#include "zarno.h"

namespace {

constexpr int kColumns = 100000;
constexpr int kBand = 5;  // Q(i,j) for |i - j| <= kBand
constexpr int kChanges = 100000;

struct Banded {
  std::vector<int64_t> beg;
  std::vector<int32_t> cnt, ind;
  std::vector<double> val;
  // Builds Q column by column with both triangles stored. The value -1.0 / (1 + i + j) is the same
  // for (i,j) and (j,i), so the matrix is symmetric. Off-diagonals are at most 0.5 in size and at
  // most ten per column, so the diagonal of 11 dominates.
  Banded() {
    for (int j = 0; j < kColumns; ++j) {
      // Taken before the column's entries are pushed, so the count below is a plain difference:
      // column 0 gets beg 0 and cnt 6, column 1 gets beg 6 and cnt 7.
      beg.push_back(static_cast<int64_t>(ind.size()));
      for (int i = std::max(0, j - kBand); i <= std::min(kColumns - 1, j + kBand); ++i) {
        ind.push_back(i);
        val.push_back(i == j ? 2.0 * kBand + 1 : -1.0 / (1 + i + j));
      }
      cnt.push_back(static_cast<int32_t>(ind.size() - beg.back()));
    }
  }
};

struct Fixture {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  Fixture() {
    int st = 0;
    env = ZRVopenZARNO(&st);
    lp = ZRVcreateprob(env, &st, "bench");
    std::vector<double> obj(kColumns, 1.0), lb(kColumns, 0.0), ub(kColumns, 1.0);
    ZRVnewcols(env, lp, kColumns, obj.data(), lb.data(), ub.data(), nullptr, nullptr);
    lp_flush_pending(env, lp);
  }
  ~Fixture() {
    // The problem goes first because freeing it still needs the environment.
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
};

void BM_LoadWithSymmetryCheck(benchmark::State &state) {
  const Banded q;
  Fixture f;
  for (auto _ : state) {
    // q is a const object, so the casts hold only as long as the load does not write through these
    // pointers.
    if (ZRVLcopyquad(f.env, f.lp, const_cast<int64_t *>(q.beg.data()), const_cast<int32_t *>(q.cnt.data()),
                     const_cast<int32_t *>(q.ind.data()), const_cast<double *>(q.val.data())))
      state.SkipWithError("load failed");
  }
  state.counters["entries"] = static_cast<double>(q.ind.size());
}
BENCHMARK(BM_LoadWithSymmetryCheck)->Unit(benchmark::kMillisecond);

void BM_PendingChangesFlushed(benchmark::State &state) {
  const Banded q;
  Fixture f;
  std::mt19937 rng(117);
  std::uniform_int_distribution<int> col(0, kColumns - 1);
  std::vector<std::pair<int, int>> at;
  while (static_cast<int>(at.size()) < kChanges) {
    const int i = col(rng), j = col(rng);
    // Positions inside the band are rejected, so every change hits a place the load left empty.
    // Repeated pairs are possible.
    if (std::abs(i - j) > kBand) at.push_back({i, j});
  }
  for (auto _ : state) {
    // Reloading the band, untimed, keeps later iterations from starting with the previous one's
    // changes.
    state.PauseTiming();
    ZRVLcopyquad(f.env, f.lp, const_cast<int64_t *>(q.beg.data()), const_cast<int32_t *>(q.cnt.data()),
                 const_cast<int32_t *>(q.ind.data()), const_cast<double *>(q.val.data()));
    state.ResumeTiming();
    for (auto [i, j] : at) ZRVchgqpcoef(f.env, f.lp, i, j, 0.5);
    // Kept in the timed part, since the loop relies on this query to bring the pending changes
    // into Q.
    if (ZRVgetnumqpnz(f.env, f.lp) <= 0) state.SkipWithError("flush failed");
  }
}
BENCHMARK(BM_PendingChangesFlushed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
