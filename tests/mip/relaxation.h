// The LP relaxation of a MIP model file as a problem of its own, made through
// the exported interface: the model is read, its data copied into a new
// continuous problem, and its column types handed back.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "zarno.h"

// The relaxation of the model in path, or null (*status says why). ctype
// receives the model's column types.
inline ZRVLPptr read_relaxation(ZRVENVptr env, const std::string &path, const char *name, std::vector<char> *ctype,
                                int *status) {
  ZRVLPptr mip = ZRVcreateprob(env, status, name);
  if (!mip) return nullptr;
  ZRVLPptr lp = nullptr;
  auto fail = [&](int st) {
    *status = st;
    if (lp) ZRVfreeprob(env, &lp);
    ZRVfreeprob(env, &mip);
    return nullptr;
  };
  if (int st = ZRVreadcopyprob(env, mip, path.c_str(), nullptr)) return fail(st);
  const int n = ZRVgetnumcols(env, mip), m = ZRVgetnumrows(env, mip), nz = ZRVgetnumnz(env, mip);
  std::vector<double> obj(n), lb(n), ub(n), rhs(m), rng(m), val(nz + 1);
  std::vector<char> sense(m);
  std::vector<int> beg(n + 1), cnt(n), ind(nz + 1);
  ctype->assign(n, 'C');
  int got = 0, surplus = 0;
  if (int st = ZRVgetctype(env, mip, ctype->data(), 0, n - 1)) return fail(st);
  if (int st = ZRVgetobj(env, mip, obj.data(), 0, n - 1)) return fail(st);
  if (int st = ZRVgetlb(env, mip, lb.data(), 0, n - 1)) return fail(st);
  if (int st = ZRVgetub(env, mip, ub.data(), 0, n - 1)) return fail(st);
  if (int st = ZRVgetrhs(env, mip, rhs.data(), 0, m - 1)) return fail(st);
  if (int st = ZRVgetrngval(env, mip, rng.data(), 0, m - 1)) return fail(st);
  if (int st = ZRVgetsense(env, mip, sense.data(), 0, m - 1)) return fail(st);
  if (int st = ZRVgetcols(env, mip, &got, beg.data(), ind.data(), val.data(), nz + 1, &surplus, 0, n - 1))
    return fail(st);
  beg[n] = got;
  for (int j = 0; j < n; ++j) cnt[j] = beg[j + 1] - beg[j];
  lp = ZRVcreateprob(env, status, name);
  if (!lp) return fail(*status);
  if (int st = ZRVcopylp(env, lp, n, m, ZRVgetobjsen(env, mip), obj.data(), rhs.data(), sense.data(), beg.data(),
                         cnt.data(), ind.data(), val.data(), lb.data(), ub.data(), rng.data()))
    return fail(st);
  ZRVfreeprob(env, &mip);
  *status = 0;
  return lp;
}

// The relaxation of the model `name` in the file at path, solved to
// optimality by the dual simplex; null after a line on standard output that
// says why (the benchmarks skip such a model).
inline ZRVLPptr read_solved_relaxation(ZRVENVptr env, const std::string &path, const std::string &name,
                                       std::vector<char> *ctype) {
  int st = 0;
  ZRVLPptr lp = read_relaxation(env, path, name.c_str(), ctype, &st);
  if (!lp) {
    std::printf("%-8s not read (%d)\n", name.c_str(), st);
    return nullptr;
  }
  if ((st = ZRVdualopt(env, lp)) != 0 || ZRVgetstat(env, lp) != 1) {
    std::printf("%-8s relaxation not solved (%d)\n", name.c_str(), st);
    ZRVfreeprob(env, &lp);
    return nullptr;
  }
  return lp;
}
