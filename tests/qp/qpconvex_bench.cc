// Benchmark of the factor of sense·Q on the largest models of the convex QP
// test set (found through ZARNO_TEST_DATA, folder maros-meszaros) on 1 and 4
// threads, and of the convexity repair of a random binary problem with 2,000
// columns.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "qp/qpfactor.h"
#include "qp/qppsd.h"
#include "runtime/mt/team.h"
#include "test_data.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

constexpr int kBarTeamThreads = 3016;  // hidden: threads of the barrier's team

struct Model {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  Model() {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 0);
    lp = ZRVcreateprob(env, &st, "bench");
  }
  ~Model() {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
};

struct FactorCall {
  Problem *lp;
  int status;
};

int factor_task(Environment *env, void *arg) {
  FactorCall *c = static_cast<FactorCall *>(arg);
  c->status = qp_factor_q(env, c->lp->qp, c->lp->data->objsense);
  return c->status;
}

void BM_FactorQ(benchmark::State &state, const char *name) {
  const int threads = static_cast<int>(state.range(0));
  const std::string path = test_data_dir() + "/maros-meszaros/" + name + ".qps.gz";
  Model m;
  if (ZRVreadcopyprob(m.env, m.lp, path.c_str(), "MPS") != 0 || !m.lp->qp) {
    state.SkipWithError(("no " + path).c_str());
    return;
  }
  ZRVsetintparam(m.env, ZRV_PARAM_THREADS, threads);
  ZRVsetintparam(m.env, kBarTeamThreads, threads);
  FactorCall call{m.lp, 0};
  for (auto _ : state) {
    if (threads > 1) team_run(m.env, &call, factor_task, threads, 1, 0);
    else factor_task(m.env, &call);
    if (call.status) {
      state.SkipWithError("factor failed");
      return;
    }
  }
  const QpFactor *f = m.lp->qp->qfactor;
  state.counters["dim"] = f ? f->dim : 0;
  state.counters["factor_nnz"] = f ? double(f->factor_nnz) : 0;
  state.counters["q_nnz"] = double(m.lp->qp->qmat->nnz);
}

// The largest models of the set with a non-diagonal Q (the cont, aug and
// liswet models have a diagonal Q, which is never factored).
BENCHMARK_CAPTURE(BM_FactorQ, cvxqp3_l, "cvxqp3l")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FactorQ, cvxqp1_l, "cvxqp1l")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FactorQ, cvxqp2_l, "cvxqp2l")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FactorQ, stcqp2, "stcqp2")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FactorQ, q25fv47, "q25fv47")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// A binary problem with 2,000 columns and a sparse indefinite Q (about 8
// off-diagonal entries per column).
void BM_RepairBinary(benchmark::State &state) {
  const int n = 2000;
  std::mt19937 rng(2000);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> col(0, n - 1);
  std::vector<std::vector<std::pair<int, double>>> cols(n);
  for (int k = 0; k < 4 * n; ++k) {
    const int i = col(rng), j = col(rng);
    if (i == j) continue;
    const double v = u(rng);
    cols[i].push_back({j, v});
    cols[j].push_back({i, v});
  }
  for (int j = 0; j < n; ++j) cols[j].push_back({j, u(rng)});
  std::vector<int> beg, cnt, ind;
  std::vector<double> val;
  for (int j = 0; j < n; ++j) {
    std::sort(cols[j].begin(), cols[j].end());
    beg.push_back(int(ind.size()));
    int last = -1;
    for (auto [r, v] : cols[j]) {
      if (r == last) continue;  // a repeated pair keeps its smallest value on both sides
      last = r;
      ind.push_back(r);
      val.push_back(v);
    }
    cnt.push_back(int(ind.size()) - beg.back());
  }
  for (auto _ : state) {
    state.PauseTiming();
    Model m;
    std::vector<double> obj(n, 0.0), lb(n, 0.0), ub(n, 1.0);
    std::vector<char> types(n, 'B');
    ZRVnewcols(m.env, m.lp, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr);
    if (ZRVcopyquad(m.env, m.lp, beg.data(), cnt.data(), ind.data(), val.data()) != 0) {
      state.SkipWithError("copy failed");
      return;
    }
    lp_flush_pending(m.env, m.lp);
    state.ResumeTiming();
    const int st = qp_make_psd(m.env, m.lp);
    state.PauseTiming();
    if (st) {
      state.SkipWithError("repair failed");
      return;
    }
    state.ResumeTiming();
  }
  state.counters["columns"] = n;
}
BENCHMARK(BM_RepairBinary)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
