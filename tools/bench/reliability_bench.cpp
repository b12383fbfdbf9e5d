// One root reliability pass of the pseudo-cost branching rule on MIPLIB
// relaxations: the relaxation is solved by the dual simplex (not timed), the
// MIP records of a root node are made, and one branch_select_pseudocost call
// strong-branches the unreliable candidates (reliability 1, no iteration
// limit to speak of). Prints the candidates, the candidates tried, the
// strong-branching iterations and the milliseconds of the call with 1 and 4
// threads (the 4-thread pass inside a team run, as in the MIP; with more
// threads every candidate of a thread's block is tried, so the look-ahead
// stops later and the counts may differ). Linked with the static core, since the rule is internal.
//
//   reliability_bench [--data DIR] [--repeats N] [MODEL ...]
//
// Models default to air04, misc06, gesa2 and mas76, read from DIR/miplib3;
// DIR defaults to ZARNO_TEST_DATA, else ../shared/data.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_args.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/branch/reliability_branching.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/relaxation.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/mt/team.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class T>
void regrow(T **p, int n) {
  mem_free(p);
  *p = static_cast<T *>(mem_calloc(n, sizeof(T)));
}

struct PassResult {
  int status = -1;
  int candidates = 0, tried = 0;
  int64_t iterations = 0;
  double ms = 0;
};

PassResult one_pass(ZRVENVptr env, const std::string &path, const std::string &name, int threads) {
  PassResult r;
  int st = 0;
  std::vector<char> ctype;
  ZRVLPptr lp = read_relaxation(env, path, name.c_str(), &ctype, &st);
  if (!lp) return r;
  const int n = ZRVgetnumcols(env, lp);
  // The MIP records hang on a problem of their own, as in a run: branching
  // edits the node LP's bounds.
  ZRVLPptr owner = ZRVcloneprob(env, lp, &st);
  if (!owner || ZRVdualopt(env, lp) || ZRVgetstat(env, lp) != 1 || lp_mip_record_ensure(env, owner) ||
      mipdata_create(env, owner) || mipdata_solve_state_setup(env, owner, 0, 0, nullptr) ||
      mip_control_create(env, owner)) {
    if (owner) ZRVfreeprob(env, &owner);
    ZRVfreeprob(env, &lp);
    return r;
  }
  MipControl *ctl = owner->mip->control;
  MipSolveRecord *solve = owner->mip->solve;
  regrow(&ctl->cand_list, n);
  regrow(&ctl->cand_frac, n);
  regrow(&ctl->down_scores, n);
  regrow(&ctl->up_scores, n);
  regrow(&ctl->down_est, n);
  regrow(&ctl->up_est, n);
  ctl->cand_capacity = n;
  ctl->var_sel = 2;
  ctl->strong_it_lim = 100000000;
  ctl->threads = threads;
  ctl->node_id = 0;
  branch_pseudocost_create(env, &solve->pseudocosts, lp);
  ZRVgetx(env, lp, ctl->node_x, 0, n - 1);
  double z = 0;
  ZRVgetobjval(env, lp, &z);
  ctl->node_obj = z * ZRVgetobjsen(env, lp);
  mipdata_control_infeasibility(env, lp, ctl, ctype.data(), nullptr, nullptr, 1);
  r.candidates = ctl->frac_count;

  struct Call {
    MipSolveRecord *solve;
    Problem *lp;
    MipControl *ctl;
    const char *ctype;
    int status;
    double ms;
  } call{solve, lp, ctl, ctype.data(), -1, 0.0};
  auto pass = [](Environment *e, void *arg) {
    auto *c = static_cast<Call *>(arg);
    int32_t column = -1, forced = 0, prio = -2100000000;
    char dir = 0;
    double de = 0, ue = 0, score = -1e75, value = 0;
    // Timed inside the team: a MIP starts its team once, not per node.
    const auto t0 = Clock::now();
    c->status = branch_select_pseudocost(e, c->solve, c->lp, c->ctl, c->ctype, nullptr, nullptr, &column, &dir, &de,
                                         &ue, &score, &value, &forced, 1, 1000, &prio);
    c->ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return c->status;
  };
  // With more than one thread the pass runs inside a team run, as in the
  // MIP, so that strong branching finds idle workers.
  if (threads > 1)
    team_run(env, &call, pass, threads, 1, 0);
  else
    pass(env, &call);
  r.ms = call.ms;
  r.status = call.status;
  r.iterations = solve->sb_iterations;
  for (int j = 0; j < n; ++j) r.tried += ctl->local_pc_node[j] == ctl->node_id;
  ZRVfreeprob(env, &lp);
  ZRVfreeprob(env, &owner);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  BenchArgs args = bench_args_parse(argc, argv, "--repeats", 1, {"air04", "misc06", "gesa2", "mas76"});
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVsetintparam(env, ZRV_PARAM_THREADS, 4);
  std::printf("%-8s %6s %6s %6s %10s %10s %10s %10s\n", "model", "cands", "tried1", "tried4", "sb-iters1", "sb-iters4",
              "ms(1)", "ms(4)");
  int failures = 0;
  for (const std::string &name : args.models) {
    const std::string path = args.dir + "/miplib3/" + name + ".mps.gz";
    PassResult best[2];
    for (int t = 0; t < 2; ++t) {
      for (int k = 0; k < args.count; ++k) {
        PassResult r = one_pass(env, path, name, t == 0 ? 1 : 4);
        if (k == 0 || r.ms < best[t].ms) best[t] = r;
      }
    }
    if (best[0].status || best[1].status) {
      std::printf("%-8s failed (%d, %d)\n", name.c_str(), best[0].status, best[1].status);
      ++failures;
      continue;
    }
    std::printf("%-8s %6d %6d %6d %10lld %10lld %10.1f %10.1f\n", name.c_str(), best[0].candidates, best[0].tried,
                best[1].tried, static_cast<long long>(best[0].iterations), static_cast<long long>(best[1].iterations),
                best[0].ms, best[1].ms);
  }
  ZRVcloseZARNO(&env);
  return failures ? 1 : 0;
}
