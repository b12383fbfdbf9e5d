// The cuts a run left active, read through the exported interface, and the
// check of a point against them.
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

#include "zarno.h"

struct ActiveCuts {
  int status = -1;  // of the reading call
  std::vector<int> begins, ind;  // begins holds one entry past the last cut
  std::vector<double> val, rhs;
  std::vector<char> sense;
};

// Asks for the sizes first, then reads every active cut.
inline ActiveCuts grab_active_cuts(ZRVENVptr env, ZRVLPptr lp) {
  ActiveCuts a;
  int count = 0, nnz = 0, cut_surplus = 0, nz_surplus = 0;
  ZRVEgrabactivecuts(env, lp, &count, &nnz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, &cut_surplus,
                     &nz_surplus);
  const int cuts = std::max(0, -cut_surplus), nonzeros = std::max(0, -nz_surplus);
  a.begins.assign(cuts + 1, 0);
  a.ind.assign(std::max(nonzeros, 1), 0);
  a.val.assign(std::max(nonzeros, 1), 0.0);
  a.rhs.assign(std::max(cuts, 1), 0.0);
  a.sense.assign(std::max(cuts, 1), 'L');
  a.status = ZRVEgrabactivecuts(env, lp, &count, &nnz, a.begins.data(), a.ind.data(), a.val.data(), a.sense.data(),
                                a.rhs.data(), cuts, nonzeros, &cut_surplus, &nz_surplus);
  a.begins.resize(count + 1);
  a.begins[count] = nnz;
  a.rhs.resize(count);
  a.sense.resize(count);
  return a;
}

// The largest violation among the cuts at x, each scaled by the size of
// its terms at x (at least 1); the cut that has it in *worst_cut (-1: none
// violated) when asked.
inline double active_cuts_worst_violation(const ActiveCuts &a, const std::vector<double> &x,
                                          int *worst_cut = nullptr) {
  double worst = 0;
  if (worst_cut) *worst_cut = -1;
  for (size_t i = 0; i < a.rhs.size(); ++i) {
    double act = 0, size = std::fabs(a.rhs[i]);
    for (int k = a.begins[i]; k < a.begins[i + 1]; ++k) {
      act += a.val[k] * x[a.ind[k]];
      size = std::max(size, std::fabs(a.val[k] * x[a.ind[k]]));
    }
    double v = a.sense[i] == 'L' ? act - a.rhs[i] : a.sense[i] == 'G' ? a.rhs[i] - act : std::fabs(act - a.rhs[i]);
    v /= std::max(1.0, size);
    if (v > worst) {
      worst = v;
      if (worst_cut) *worst_cut = static_cast<int>(i);
    }
  }
  return worst;
}
