// Test-side harness of the numeric Cholesky engine: symmetric test matrices
// in compressed columns (both triangles stored), a factor set up through the
// library's ordering and symbolic factorization over the Q column source,
// and a full solve M x = b (permutation, L, D, Lᵀ) whose residual the tests
// judge by their own product with the original matrix.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "barrier/interior/barrier_records.h"
#include "barrier/cholesky/cholesky.h"
#include "barrier/ordering/ordering.h"
#include "parallel_sizes.h"
#include "model/model_fixture.h"
#include "runtime/env.h"
#include "runtime/mt/team.h"
#include "runtime/params.h"

// A symmetric matrix, both triangles stored, columns sorted.
struct SymMatrix {
  int32_t n = 0;
  std::vector<int64_t> beg;
  std::vector<int32_t> cnt, ind;
  std::vector<double> val;

  // From entries (i, j, v) of the lower or upper triangle (mirrored; repeated
  // entries add up).
  static SymMatrix from_entries(int32_t n, const std::vector<std::tuple<int32_t, int32_t, double>> &entries) {
    std::vector<std::map<int32_t, double>> cols(n);
    for (auto [i, j, v] : entries) {
      cols[j][i] += v;
      if (i != j) cols[i][j] += v;
    }
    SymMatrix m;
    m.n = n;
    m.beg.push_back(0);
    for (int32_t j = 0; j < n; j++) {
      for (auto [i, v] : cols[j]) {
        m.ind.push_back(i);
        m.val.push_back(v);
      }
      m.cnt.push_back(static_cast<int32_t>(cols[j].size()));
      m.beg.push_back(static_cast<int64_t>(m.ind.size()));
    }
    return m;
  }
  std::vector<double> times(const std::vector<double> &x) const {
    std::vector<double> y(n, 0.0);
    for (int32_t j = 0; j < n; j++)
      for (int64_t k = beg[j]; k < beg[j] + cnt[j]; k++) y[ind[k]] += val[k] * x[j];
    return y;
  }
  double norm_inf() const {
    std::vector<double> rs(n, 0.0);
    for (int32_t j = 0; j < n; j++)
      for (int64_t k = beg[j]; k < beg[j] + cnt[j]; k++) rs[ind[k]] += std::fabs(val[k]);
    return n ? *std::max_element(rs.begin(), rs.end()) : 0.0;
  }
};

// 5-point Laplacian of a k x k grid plus shift on the diagonal.
inline SymMatrix laplacian2d(int32_t k, double shift) {
  std::vector<std::tuple<int32_t, int32_t, double>> e;
  for (int32_t a = 0; a < k; a++)
    for (int32_t b = 0; b < k; b++) {
      int32_t v = a * k + b;
      e.emplace_back(v, v, 4.0 + shift);
      if (b + 1 < k) e.emplace_back(v + 1, v, -1.0);
      if (a + 1 < k) e.emplace_back(v + k, v, -1.0);
    }
  return SymMatrix::from_entries(k * k, e);
}

// 7-point Laplacian of a k x k x k grid plus shift: much more fill than in
// two dimensions, hence a task list of many tasks.
inline SymMatrix laplacian3d(int32_t k, double shift) {
  std::vector<std::tuple<int32_t, int32_t, double>> e;
  for (int32_t a = 0; a < k; a++)
    for (int32_t b = 0; b < k; b++)
      for (int32_t c = 0; c < k; c++) {
        int32_t v = (a * k + b) * k + c;
        e.emplace_back(v, v, 6.0 + shift);
        if (c + 1 < k) e.emplace_back(v + 1, v, -1.0);
        if (b + 1 < k) e.emplace_back(v + k, v, -1.0);
        if (a + 1 < k) e.emplace_back(v + k * k, v, -1.0);
      }
  return SymMatrix::from_entries(k * k * k, e);
}

// Band matrix of order n and half-bandwidth b, diagonally dominant: in its
// natural order the elimination tree is a path, one column per supernode.
inline SymMatrix band_spd(int32_t n, int32_t b) {
  std::vector<std::tuple<int32_t, int32_t, double>> e;
  for (int32_t j = 0; j < n; j++) {
    e.emplace_back(j, j, 2.0 * b + 1.0);
    for (int32_t i = j + 1; i <= j + b && i < n; i++) e.emplace_back(i, j, -1.0 + 0.5 / (i - j));
  }
  return SymMatrix::from_entries(n, e);
}

// Random sparse symmetric matrix, diagonally dominant (SPD), values of mixed
// sign off the diagonal.
inline SymMatrix random_spd(int32_t n, double density, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
  std::vector<std::tuple<int32_t, int32_t, double>> e;
  std::vector<double> rowsum(n, 0.0);
  for (int32_t j = 0; j < n; j++)
    for (int32_t i = j + 1; i < n; i++)
      if (p(rng) < density) {
        double v = u(rng);
        e.emplace_back(i, j, v);
        rowsum[i] += std::fabs(v);
        rowsum[j] += std::fabs(v);
      }
  for (int32_t j = 0; j < n; j++) e.emplace_back(j, j, rowsum[j] + 0.5 + p(rng));
  return SymMatrix::from_entries(n, e);
}

// Dense SPD matrix of order n (one wide supernode).
inline SymMatrix dense_spd(int32_t n, uint32_t seed) { return random_spd(n, 1.0, seed); }

// Quasi-definite [H Bᵀ; B −G]: H (nh) and G (ng) positive definite, B random
// sparse. Any symmetric permutation has an L·D·Lᵀ with exactly ng negative
// pivots.
inline SymMatrix quasi_definite(int32_t nh, int32_t ng, double density, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
  std::vector<std::tuple<int32_t, int32_t, double>> e;
  SymMatrix h = random_spd(nh, density, seed + 1), g = random_spd(ng, density, seed + 2);
  for (int32_t j = 0; j < nh; j++)
    for (int64_t k = h.beg[j]; k < h.beg[j] + h.cnt[j]; k++)
      if (h.ind[k] >= j) e.emplace_back(h.ind[k], j, h.val[k]);
  for (int32_t j = 0; j < ng; j++)
    for (int64_t k = g.beg[j]; k < g.beg[j] + g.cnt[j]; k++)
      if (g.ind[k] >= j) e.emplace_back(nh + g.ind[k], nh + j, -g.val[k]);
  for (int32_t i = 0; i < ng; i++)
    for (int32_t j = 0; j < nh; j++)
      if (p(rng) < density) e.emplace_back(nh + i, j, u(rng));
  return SymMatrix::from_entries(nh + ng, e);
}

// Runs fn on a team of the given size (directly for one thread).
inline int run_on_team(Environment *env, int threads, const std::function<int()> &fn) {
  if (threads <= 1) return fn();
  struct Arg {
    const std::function<int()> *fn;
  } arg{&fn};
  int st = team_run(
      env, &arg, [](Environment *, void *a) { return (*static_cast<Arg *>(a)->fn)(); }, threads, 1, 0);
  return st;
}

// A plain symbolic factorization of the test's own (elimination tree, column
// structures, fundamental supernodes) into a record made by bar_factor_create
// whose perm is set: an independent source of factor structures for the
// engine's tests. Ends, like the library's, with chol_init.
inline int test_symbolic(Environment *env, CholeskyFactor *f, const SymMatrix &m, int threads) {
  const int32_t n = m.n;
  std::vector<std::set<int32_t>> cols;
  std::vector<int32_t> parent;
  // Column structures and elimination tree for the order in f->perm.
  auto analyse = [&] {
    for (int32_t k = 0; k < n; k++) f->iperm[f->perm[k]] = k;
    cols.assign(n, {});
    parent.assign(n, -1);
    std::vector<std::vector<int32_t>> children(n);
    for (int32_t j = 0; j < n; j++) {
      std::set<int32_t> &s = cols[j];
      s.insert(j);
      const int32_t c = f->perm[j];
      for (int64_t k = m.beg[c]; k < m.beg[c] + m.cnt[c]; k++)
        if (f->iperm[m.ind[k]] > j) s.insert(f->iperm[m.ind[k]]);
      for (int32_t ch : children[j])
        for (int32_t r : cols[ch])
          if (r > j) s.insert(r);
      if (s.size() > 1) {
        parent[j] = *std::next(s.begin());
        children[parent[j]].push_back(j);
      }
    }
  };
  analyse();
  // Renumber in postorder so that every subtree is a run of columns.
  std::vector<std::vector<int32_t>> kids(n);
  std::vector<int32_t> roots, post, stack;
  for (int32_t j = 0; j < n; j++) (parent[j] < 0 ? roots : kids[parent[j]]).push_back(j);
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(*it);
  std::vector<int32_t> state(n, 0);
  while (!stack.empty()) {
    int32_t v = stack.back();
    if (state[v] == 0) {
      state[v] = 1;
      for (auto it = kids[v].rbegin(); it != kids[v].rend(); ++it) stack.push_back(*it);
    } else {
      stack.pop_back();
      post.push_back(v);
    }
  }
  std::vector<int32_t> old(f->perm, f->perm + n);
  for (int32_t k = 0; k < n; k++) f->perm[k] = old[post[k]];
  analyse();
  double flops = 0;
  int64_t nnz = 0;
  f->col_beg[0] = 0;
  for (int32_t j = 0; j < n;) {
    int32_t last = j;
    while (last + 1 < n && parent[last] == last + 1 && cols[last + 1].size() + 1 == cols[last].size()) last++;
    int32_t *list = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * cols[j].size()));
    if (!list) return ZRVERR_NO_MEMORY;
    std::copy(cols[j].begin(), cols[j].end(), list);
    for (int32_t c = j; c <= last; c++) {
      f->col_rows[c] = list + (c - j);
      f->col_count[c] = static_cast<int32_t>(cols[j].size()) - (c - j);
      f->snode[c] = c == j ? last : j;
      f->col_beg[c + 1] = f->col_beg[c] + f->col_count[c];
      nnz += f->col_count[c];
      flops += static_cast<double>(f->col_count[c]) * f->col_count[c];
    }
    j = last + 1;
  }
  f->nnz = nnz;
  f->flops = flops;
  f->aux = static_cast<double *>(mem_alloc_aligned(32, sizeof(double) * std::max<int64_t>(nnz, 1)));
  if (!f->aux) return ZRVERR_NO_MEMORY;
  return chol_init(env, nullptr, f, nullptr, threads);
}

// A factor of one SymMatrix through the Q column source.
struct CholHarness {
  Environment *env = nullptr;
  const SymMatrix *mat = nullptr;
  CholeskyFactor *f = nullptr;
  std::vector<int32_t> identity;
  QColumnSource src{};
  FactorContext ctx{};
  TickCounter ticks{0, 0};
  bool library_symbolic = true;  // the library's symbolic factorization, else the test's own
  bool threads_started = false;  // the caller runs on a team of threads() already

  ~CholHarness() { bar_factor_free(&f, &ticks); }

  // Orders (or keeps the identity), runs the symbolic factorization (which
  // builds the engine for one thread), then sizes the engine for `threads`.
  int setup(Environment *e, const SymMatrix &m, int threads, bool order = true) {
    env = e;
    mat = &m;
    const int32_t n = m.n;
    identity.resize(std::max(n, 1));
    for (int32_t i = 0; i < n; i++) identity[i] = i;
    int st = bar_factor_create(env, &f, n, n, 0, threads);
    if (st) return st;
    if (order && n > 0) {
      st = qp_order(env, n, identity.data(), m.beg.data(), m.cnt.data(), m.ind.data(), identity.data(), f->perm);
      if (st) return st;
    } else {
      for (int32_t i = 0; i < n; i++) f->perm[i] = i;
    }
    if (library_symbolic) {
      st = chol_symbolic_q(env, f, n, identity.data(), m.beg.data(), m.cnt.data(), m.ind.data(), identity.data(),
                           f->perm, f->iperm);
      if (st) return st;
      if (threads > 1) st = chol_init(env, nullptr, f, nullptr, threads);
    } else {
      st = test_symbolic(env, f, m, threads);
    }
    src.pattern = QPatternSource{n, identity.data(), m.beg.data(), m.cnt.data(), m.ind.data(), identity.data()};
    src.val = m.val.data();
    ctx = FactorContext{nullptr, f, &src, 1.0, nullptr, nullptr};
    return st;
  }
  int threads() const { return f && f->engine ? f->engine->threads : 0; }
  int on_team(const std::function<int()> &fn) { return threads_started ? fn() : run_on_team(env, threads(), fn); }

  int factor() {
    f->neg_pivots = 0;
    f->tiny_pivots = 0;
    f->pivot_ratio = 1.0;
    return on_team([&] { return chol_factorize(&ctx, &ticks); });
  }

  // x = M⁻¹ b through P, L, D and Lᵀ (a zero pivot gives a zero component).
  int solve(const std::vector<double> &b, std::vector<double> *x) {
    const int32_t n = f->dim;
    std::vector<double> y(n);
    for (int32_t k = 0; k < n; k++) y[k] = b[f->perm[k]];
    int st = on_team([&] { return chol_forward_solve(f, y.data(), &ticks); });
    if (st) return st;
    for (int32_t k = 0; k < n; k++) y[k] = f->diag[k] == 0.0 ? 0.0 : y[k] / f->diag[k];
    st = on_team([&] { return chol_backward_solve(f, y.data(), &ticks); });
    x->assign(n, 0.0);
    for (int32_t k = 0; k < n; k++) (*x)[f->perm[k]] = y[k];
    return st;
  }
};

// ‖mx − b‖∞ / (norm ‖x‖∞ + ‖b‖∞) for a product mx = M x the test formed.
inline double residual_ratio(const std::vector<double> &mx, const std::vector<double> &x, const std::vector<double> &b,
                             double norm) {
  double r = 0, xn = 0, bn = 0;
  for (size_t i = 0; i < b.size(); i++) {
    r = std::max(r, std::fabs(mx[i] - b[i]));
    xn = std::max(xn, std::fabs(x[i]));
    bn = std::max(bn, std::fabs(b[i]));
  }
  return r / (norm * xn + bn);
}

// ‖M x − b‖∞ / (‖M‖∞ ‖x‖∞ + ‖b‖∞), by the test's own product.
inline double relative_residual(const SymMatrix &m, const std::vector<double> &x, const std::vector<double> &b) {
  return residual_ratio(m.times(x), x, b, m.norm_inf());
}

// n values drawn uniformly from [-1, 1].
inline std::vector<double> random_vector(int32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> y(n);
  for (auto &v : y) v = u(rng);
  return y;
}

// Right-hand side b = M y0 for a random y0.
inline std::vector<double> consistent_rhs(const SymMatrix &m, uint32_t seed) { return m.times(random_vector(m.n, seed)); }

// Fixture: an environment that prints nothing; every thread count the test
// asks for runs in full, however small the matrix.
class CholTest : public ModelTest {
 protected:
  AllParallelPaths all_parallel;
  void SetUp() override {
    ModelTest::SetUp();
    param_set_int(env, ZRV_PARAM_BARDISPLAY, 0);
    // Minimum degree: the automatic choice would run its tries on a team.
    param_set_int(env, ZRV_PARAM_BARORDER, ORDER_MIN_DEGREE);
  }
};
