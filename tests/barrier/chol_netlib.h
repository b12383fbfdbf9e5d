// Normal-equations matrices M = [A S]·Θ·[A S]ᵀ of public Netlib models for
// the tests of the numeric Cholesky engine: the model read through the
// exported interface, S the slack columns of the inequality rows, Θ drawn
// log-uniformly from a range; M formed by the test itself, and M·y computed
// from A and Θ directly, so that residuals do not come from the engine.
#pragma once
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "chol_fixture.h"
#include "netlib_check.h"
#include "zarno.h"

struct NormalMatrix {
  int32_t m = 0;
  // [A S] by columns.
  std::vector<int32_t> beg, ind;
  std::vector<double> val, theta;
  SymMatrix M;

  // M·y from the columns and Θ: Σ_j θ_j a_j (a_jᵀ y).
  std::vector<double> times(const std::vector<double> &y) const {
    std::vector<double> out(m, 0.0);
    for (size_t j = 0; j + 1 < beg.size(); j++) {
      double s = 0;
      for (int32_t k = beg[j]; k < beg[j + 1]; k++) s += val[k] * y[ind[k]];
      s *= theta[j];
      for (int32_t k = beg[j]; k < beg[j + 1]; k++) out[ind[k]] += val[k] * s;
    }
    return out;
  }
};

// Reads a model and forms its normal matrix; false with a message on failure.
inline bool normal_matrix_read(Environment *env, const std::string &path, uint32_t seed, double lo, double hi,
                               NormalMatrix *out, std::string *why) {
  int st = 0;
  Problem *lp = ZRVcreateprob(env, &st, "normal");
  if (!lp) {
    *why = "no problem: " + std::to_string(st);
    return false;
  }
  LpArrays a;
  st = ZRVreadcopyprob(env, lp, path.c_str(), nullptr);
  if (!st) st = lp_arrays_read(env, lp, &a);
  ZRVfreeprob(env, &lp);
  if (st) {
    *why = "model not read: " + std::to_string(st);
    return false;
  }
  NormalMatrix &nm = *out;
  nm.m = a.rows;
  nm.beg.assign(1, 0);
  for (int j = 0; j < a.cols; j++) {
    for (int k = a.beg[j]; k < a.beg[j + 1]; k++) {
      nm.ind.push_back(a.ind[k]);
      nm.val.push_back(a.val[k]);
    }
    nm.beg.push_back(static_cast<int32_t>(nm.ind.size()));
  }
  for (int i = 0; i < a.rows; i++)
    if (a.sense[i] != 'E') {
      nm.ind.push_back(i);
      nm.val.push_back(a.sense[i] == 'G' ? -1.0 : 1.0);
      nm.beg.push_back(static_cast<int32_t>(nm.ind.size()));
    }
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(std::log(lo), std::log(hi));
  nm.theta.resize(nm.beg.size() - 1);
  for (double &t : nm.theta) t = std::exp(u(rng));
  // Rows of [A S], then M column by column with a dense accumulator.
  const int32_t m = nm.m;
  std::vector<int32_t> rbeg(m + 1, 0), rcol(nm.ind.size());
  std::vector<double> rval(nm.ind.size());
  for (int32_t i : nm.ind) rbeg[i + 1]++;
  for (int32_t i = 0; i < m; i++) rbeg[i + 1] += rbeg[i];
  std::vector<int32_t> fill(rbeg.begin(), rbeg.end() - 1);
  for (size_t j = 0; j + 1 < nm.beg.size(); j++)
    for (int32_t k = nm.beg[j]; k < nm.beg[j + 1]; k++) {
      rcol[fill[nm.ind[k]]] = static_cast<int32_t>(j);
      rval[fill[nm.ind[k]]++] = nm.val[k];
    }
  SymMatrix &M = nm.M;
  M.n = m;
  M.beg.assign(1, 0);
  std::vector<double> acc(m, 0.0);
  std::vector<char> mark(m, 0);
  std::vector<int32_t> list;
  for (int32_t i = 0; i < m; i++) {
    list.clear();
    for (int32_t p = rbeg[i]; p < rbeg[i + 1]; p++) {
      const int32_t j = rcol[p];
      const double s = nm.theta[j] * rval[p];
      for (int32_t k = nm.beg[j]; k < nm.beg[j + 1]; k++) {
        const int32_t r = nm.ind[k];
        if (!mark[r]) {
          mark[r] = 1;
          list.push_back(r);
        }
        acc[r] += s * nm.val[k];
      }
    }
    std::sort(list.begin(), list.end());
    for (int32_t r : list) {
      M.ind.push_back(r);
      M.val.push_back(acc[r]);
      acc[r] = 0.0;
      mark[r] = 0;
    }
    M.cnt.push_back(static_cast<int32_t>(list.size()));
    M.beg.push_back(static_cast<int64_t>(M.ind.size()));
  }
  return true;
}

// ‖M y − r‖∞ / (‖M‖∞ ‖y‖∞ + ‖r‖∞) with M y from A and Θ.
inline double normal_residual(const NormalMatrix &nm, const std::vector<double> &y, const std::vector<double> &r) {
  return residual_ratio(nm.times(y), y, r, nm.M.norm_inf());
}

// r = M y0 for a random y0, from A and Θ.
inline std::vector<double> normal_rhs(const NormalMatrix &nm, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> y(nm.m);
  for (double &v : y) v = u(rng);
  return nm.times(y);
}
