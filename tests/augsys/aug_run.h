// Test-side runner of the barrier on a public model through the exported
// entry with the engine choice (hidden 3027) and the augmented-system back
// end (hidden 3033) on a given thread count (0: the default), with presolve
// on (the default) or off: status, objective, iterations and wall time.
#pragma once
#include <chrono>
#include <string>

#include "netlib_check.h"
#include "zarno.h"

struct AugRun {
  std::string failure;
  int solstat = 0;
  double objval = 0.0, seconds = 0.0;
  int iterations = 0;
};

// Fails unless the status is 24 (1 for the normal equations) and the
// objective is the published optimum to 1e-6 relative.
inline AugRun aug_netlib_run(const NetlibModel &model, int normal_engine, int solver_kind, int threads = 0,
                             bool presolve = true) {
  AugRun r;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) {
    r.failure = "environment not opened";
    return r;
  }
  ZRVLPptr lp = ZRVcreateprob(env, &st, model.name.c_str());
  if ((st = ZRVsetintparam(env, 3027, normal_engine)) != 0 || (st = ZRVsetintparam(env, 3033, solver_kind)) != 0 ||
      (threads > 0 && (st = ZRVsetintparam(env, ZRV_PARAM_THREADS, threads)) != 0) ||
      (!presolve && (st = ZRVsetintparam(env, ZRV_PARAM_PREIND, 0)) != 0))
    r.failure = "parameters: " + std::to_string(st);
  if (r.failure.empty() && (st = ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr)) != 0)
    r.failure = "read: " + std::to_string(st);
  const auto t0 = std::chrono::steady_clock::now();
  if (r.failure.empty() && (st = ZRVbaropt(env, lp)) != 0) r.failure = "baropt returned " + std::to_string(st);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (r.failure.empty()) {
    r.solstat = ZRVgetstat(env, lp);
    ZRVgetobjval(env, lp, &r.objval);
    r.iterations = ZRVgetbaritcnt(env, lp);
    const int want = normal_engine ? 1 : 24;
    if (r.solstat != want) r.failure = "status " + std::to_string(r.solstat);
    else if (netlib_rel_diff(r.objval, model.optimum) > 1e-6)
      r.failure = kkt_fmt("objective %.12g, published %.12g", r.objval, model.optimum);
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return r;
}
