// Scratch: the barrier end to end on small public models.
#include <gtest/gtest.h>

#include <cmath>

#include "netlib_check.h"
#include "runtime/params.h"
#include "model/problem.h"
#include "zarno.h"

TEST(BarrierLoop, Scratch) {
  const char *names = std::getenv("BAR_MODELS");
  std::vector<std::string> list;
  std::string s = names ? names : "afiro";
  size_t p = 0;
  while (p < s.size()) {
    size_t q = s.find(',', p);
    if (q == std::string::npos) q = s.size();
    list.push_back(s.substr(p, q - p));
    p = q + 1;
  }
  const char *alg = std::getenv("BAR_ALG");
  for (const NetlibModel &m : netlib_models_named(list)) {
    int st = 0;
    ZRVENVptr env = ZRVopenZARNO(&st);
    ZRVsetintparam(env, ZRV_PARAM_BARALG, alg ? atoi(alg) : 0);
    ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
    if (const char *o = std::getenv("BAR_ORDER")) ZRVsetintparam(env, ZRV_PARAM_BARORDER, atoi(o));
    if (const char *o = std::getenv("BAR_PREIND")) ZRVsetintparam(env, ZRV_PARAM_PREIND, atoi(o));
    if (std::getenv("BAR_SHOW")) ZRVsetintparam(env, ZRV_PARAM_SCRIND, 1);
    ZRVLPptr lp = ZRVcreateprob(env, &st, m.name.c_str());
    ASSERT_EQ(ZRVreadcopyprob(env, lp, m.path.c_str(), nullptr), 0);
    st = ZRVbaropt(env, lp);
    double obj = 0;
    int stat = ZRVgetstat(env, lp);
    ZRVgetobjval(env, lp, &obj);
    printf("%-10s st=%d stat=%d obj=%.10g opt=%.10g rel=%.2e its=%d\n", m.name.c_str(), st, stat, obj, m.optimum,
           std::fabs(obj - m.optimum) / (1 + std::fabs(m.optimum)), ZRVgetbaritcnt(env, lp));
    if (std::getenv("BAR_SHOW")) {
      Problem *p = reinterpret_cast<Problem *>(lp);
      printf("solstat=%d method=%d obj=%g itcnt=%lld present=%d\n", p->solstat, p->solution ? p->solution->method : -1,
             p->solution ? p->solution->objective : 0.0, p->solution ? (long long)p->solution->bar_itcnt : -1LL,
             p->solution ? p->solution->present : -1);
    }
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
}
