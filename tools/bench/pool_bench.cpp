// Cost of one offer to a full solution pool: a pool of 1000 members over
// 1000 columns (half binary, half integer), and K further distinct offers
// under each replacement policy (0 first position, 1 worst objective, 2
// diversity). Prints microseconds per offer.
//
//   pool_bench [--members M] [--columns N] [--offers K]
//
// Defaults: M = 1000, N = 1000, K = 5000.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mip/pool/solution_pool.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;

// Offer number k: distinct binary pattern on the first half, a spread of
// integers on the second; objective k modulo 997.
void point(int64_t k, int n, std::vector<double> &x) {
  uint64_t s = static_cast<uint64_t>(k) * 6364136223846793005ull + 1442695040888963407ull;
  for (int j = 0; j < n; ++j) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    x[j] = j < n / 2 ? double((s >> 33) & 1) : double((s >> 33) % 7);
  }
}

double per_offer(int policy, int members, int n, int offers) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "bench");
  std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 6.0);
  std::vector<char> types(n);
  for (int j = 0; j < n; ++j) types[j] = j < n / 2 ? 'B' : 'I';
  ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), types.data(), nullptr);
  ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLCAPACITY, members);
  ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLREPLACE, policy);
  SolutionPool *pool = nullptr;
  solnpool_get_or_create(&pool, env, lp, POOL_MODE_PROBLEM);
  std::vector<double> x(n);
  int32_t code = 0;
  for (int k = 0; k < members; ++k) {
    point(k, n, x);
    solnpool_add(env, lp, pool, x.data(), 0, 0, k % 997, &code);
  }
  const auto t0 = Clock::now();
  for (int k = 0; k < offers; ++k) {
    point(members + k, n, x);
    solnpool_add(env, lp, pool, x.data(), 0, 0, (members + k) % 997, &code);
  }
  const double us = std::chrono::duration<double>(Clock::now() - t0).count() * 1e6 / offers;
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return us;
}

}  // namespace

int main(int argc, char **argv) {
  int members = 1000, n = 1000, offers = 5000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--members")) members = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--columns")) n = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--offers")) offers = std::atoi(argv[i + 1]);
  }
  std::printf("pool of %d members, %d columns, %d offers to the full pool\n", members, n, offers);
  std::printf("%-22s %12s\n", "policy", "us/offer");
  const char *names[] = {"0 first position", "1 worst objective", "2 diversity"};
  for (int policy = 0; policy < 3; ++policy)
    std::printf("%-22s %12.2f\n", names[policy], per_offer(policy, members, n, offers));
  return 0;
}
