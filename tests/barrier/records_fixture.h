// Fixture of the tests of the barrier records, the products with [A S] and
// the normal-equations layer: an environment whose results channel is kept,
// small hand-made problems loaded through the exported interface, and dense
// references computed here from the caller's arrays only (never through the
// code under test).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "barrier/interior/matrix_products.h"
#include "barrier/interior/barrier_records.h"
#include "model/edit.h"
#include "model/problem.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/params.h"
#include "zarno.h"
#include "zarno_params.h"

// A model in the caller's arrays (column-major, one entry list per column).
struct HandLp {
  int rows = 0, cols = 0;
  std::vector<double> obj, rhs, rng, lb, ub;
  std::vector<char> sense;
  std::vector<std::vector<std::pair<int, double>>> colent;  // per column: (row, value)
};

class BarrierRecordsTest : public ::testing::Test {
 protected:
  Environment *env = nullptr;
  std::string results;
  std::vector<Problem *> problems;
  std::vector<BarrierWork *> works;
  static void sink(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }

  void SetUp() override {
    int st = 0;
    env = env_open(&st);
    ASSERT_EQ(st, 0);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  }
  void TearDown() override {
    for (Problem *&p : problems) ZRVfreeprob(env, &p);
    env_close(&env);
  }

  Problem *load(HandLp h) {
    int st = 0;
    Problem *lp = ZRVcreateprob(env, &st, "hand");
    EXPECT_EQ(st, 0);
    std::vector<int> beg, cnt, ind;
    std::vector<double> val;
    for (const auto &c : h.colent) {
      beg.push_back(static_cast<int>(ind.size()));
      cnt.push_back(static_cast<int>(c.size()));
      for (auto [r, v] : c) {
        ind.push_back(r);
        val.push_back(v);
      }
    }
    ind.push_back(0);
    val.push_back(0);
    std::vector<double> rng = h.rng.empty() ? std::vector<double>(h.rows + 1, 0.0) : h.rng;
    // The copy refuses NaN: a hand model that holds one, to see how the
    // records treat it, gets it written into the data behind the copy.
    std::vector<double> lb = h.lb, copied_val = val;
    for (double &v : lb) v = std::isnan(v) ? 0.0 : v;
    for (double &v : copied_val) v = std::isnan(v) ? 1.0 : v;
    EXPECT_EQ(ZRVcopylp(env, lp, h.cols, h.rows, 1, h.obj.data(), h.rhs.data(), h.sense.data(), beg.data(),
                        cnt.data(), ind.data(), copied_val.data(), lb.data(), h.ub.data(), rng.data()),
              0);
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    for (int j = 0; j < h.cols; ++j)
      if (std::isnan(h.lb[j])) lp->data->lb[j] = h.lb[j];
    for (size_t k = 0; k < val.size(); ++k)
      if (std::isnan(val[k])) lp->data->matval[k] = val[k];
    problems.push_back(lp);
    return lp;
  }

  // Work object with its row copy built.
  BarrierWork *work_of(Problem *lp) {
    int st = -1;
    BarrierWork *w = bar_work_create(env, lp, &st);
    EXPECT_EQ(st, 0);
    if (!w) return nullptr;
    EXPECT_EQ(bar_rowcopy_create(w), 0);
    bar_build_row_copy(w->lp, lp_ticks(env));
    return w;
  }

  // A random LP: m rows of senses L, G, E in turn, n columns of about
  // density * m entries (some unit columns, some empty), bounds mixed.
  static HandLp random_lp(int m, int n, double density, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::uniform_real_distribution<double> p(0.0, 1.0);
    HandLp h;
    h.rows = m;
    h.cols = n;
    const char senses[3] = {'L', 'G', 'E'};
    for (int i = 0; i < m; ++i) {
      h.rhs.push_back(u(gen));
      h.sense.push_back(senses[i % 3]);
    }
    h.colent.resize(n);
    for (int j = 0; j < n; ++j) {
      h.obj.push_back(u(gen));
      h.lb.push_back(j % 5 == 0 ? -1e20 : 0.0);
      h.ub.push_back(j % 3 == 0 ? 4.0 : 1e20);
      const bool unit = j % 4 == 1;
      if (j % 17 == 16) continue;  // an empty column now and then
      for (int i = 0; i < m; ++i)
        if (p(gen) < density || i == j % m) h.colent[j].push_back({i, unit ? 1.0 : u(gen)});
    }
    return h;
  }
};

// The model of a loaded problem as plain arrays, every column (range columns
// included) as an ordinary column and ranged rows as equalities, as the
// barrier sees it during a run.
inline HandLp hand_of(const Problem *lp) {
  const LpData *d = lp->data;
  HandLp h;
  h.rows = d->nrows;
  h.cols = d->ncols_total;
  h.obj.assign(d->obj, d->obj + h.cols);
  h.lb.assign(d->lb, d->lb + h.cols);
  h.ub.assign(d->ub, d->ub + h.cols);
  h.rhs.assign(d->rhs, d->rhs + h.rows);
  h.sense.assign(d->sense, d->sense + h.rows);
  for (char &c : h.sense)
    if (c == 'R') c = 'E';
  h.colent.resize(h.cols);
  for (int j = 0; j < h.cols; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matend[j]; ++k) h.colent[j].push_back({d->matind[k], d->matval[k]});
  return h;
}

// Dense references from the caller's arrays: [A S] v and [A S]^T y, with
// n = cols (no range columns in these models) and the slack signs of the
// senses.
inline double ref_sigma(char s) { return s == 'L' ? 1.0 : (s == 'G' ? -1.0 : 0.0); }

inline std::vector<double> ref_mat_vec(const HandLp &h, const std::vector<double> &v) {
  std::vector<double> r(h.rows, 0.0);
  for (int j = 0; j < h.cols; ++j)
    for (auto [i, a] : h.colent[j]) r[i] += a * v[j];
  for (int i = 0; i < h.rows; ++i) r[i] += ref_sigma(h.sense[i]) * v[h.cols + i];
  return r;
}

inline std::vector<double> ref_mat_tvec(const HandLp &h, const std::vector<double> &y) {
  std::vector<double> g(h.cols + h.rows, 0.0);
  for (int j = 0; j < h.cols; ++j)
    for (auto [i, a] : h.colent[j]) g[j] += a * y[i];
  for (int i = 0; i < h.rows; ++i) g[h.cols + i] = ref_sigma(h.sense[i]) * y[i];
  return g;
}

inline void expect_near_rel(const std::vector<double> &a, const std::vector<double> &b, double tol) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], tol * (1.0 + std::fabs(b[k]))) << "entry " << k;
}
