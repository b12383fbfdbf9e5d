// Fixture of the ordering and symbolic-factorization tests: symmetric
// patterns built here (grids, random graphs, the A·Aᵀ of a model), the graph
// and source records the code under test takes, and independent references:
// factor sizes counted by CXSparse's elimination tree and column counts, the
// true pattern of L from CXSparse's factorization, SuiteSparse AMD and METIS
// orderings. Nothing here calls the code under test to judge it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <amd.h>
#include <cs.h>
#include <metis.h>

#include "barrier/interior/barrier_records.h"
#include "barrier/ordering/ordering.h"
#include "records_fixture.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/params.h"
#include "zarno.h"
#include "zarno_params.h"

// A symmetric pattern without diagonal, both triangles, column-compressed.
struct SymPattern {
  int n = 0;
  std::vector<int64_t> beg{0};
  std::vector<int> ind;
  int64_t edges() const { return static_cast<int64_t>(ind.size()) / 2; }
};

inline SymPattern pattern_from_edges(int n, const std::vector<std::pair<int, int>> &edges) {
  std::vector<std::set<int>> adj(n);
  for (auto [a, b] : edges)
    if (a != b) {
      adj[a].insert(b);
      adj[b].insert(a);
    }
  SymPattern p;
  p.n = n;
  for (int j = 0; j < n; ++j) {
    for (int r : adj[j]) p.ind.push_back(r);
    p.beg.push_back(static_cast<int64_t>(p.ind.size()));
  }
  return p;
}

inline SymPattern grid_pattern(int k1, int k2) {
  std::vector<std::pair<int, int>> e;
  for (int i = 0; i < k1; ++i)
    for (int j = 0; j < k2; ++j) {
      if (i + 1 < k1) e.push_back({i * k2 + j, (i + 1) * k2 + j});
      if (j + 1 < k2) e.push_back({i * k2 + j, i * k2 + j + 1});
    }
  return pattern_from_edges(k1 * k2, e);
}

inline SymPattern grid3_pattern(int k) {
  std::vector<std::pair<int, int>> e;
  const auto id = [k](int x, int y, int z) { return (x * k + y) * k + z; };
  for (int x = 0; x < k; ++x)
    for (int y = 0; y < k; ++y)
      for (int z = 0; z < k; ++z) {
        if (x + 1 < k) e.push_back({id(x, y, z), id(x + 1, y, z)});
        if (y + 1 < k) e.push_back({id(x, y, z), id(x, y + 1, z)});
        if (z + 1 < k) e.push_back({id(x, y, z), id(x, y, z + 1)});
      }
  return pattern_from_edges(k * k * k, e);
}

inline SymPattern random_pattern(int n, int edges, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::vector<std::pair<int, int>> e;
  for (int k = 0; k < edges; ++k) e.push_back({pick(rng), pick(rng)});
  return pattern_from_edges(n, e);
}

// The graph handed to chol_order / chol_amd: one list of its own per node.
struct GraphArrays {
  std::vector<int32_t> degrees;
  std::vector<int32_t *> lists;
  explicit GraphArrays(const SymPattern &p) : degrees(p.n + 1, 0), lists(p.n, nullptr) {
    for (int j = 0; j < p.n; ++j) {
      degrees[j] = static_cast<int32_t>(p.beg[j + 1] - p.beg[j]);
      if (!degrees[j]) continue;
      lists[j] = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * degrees[j]));
      std::copy(p.ind.begin() + p.beg[j], p.ind.begin() + p.beg[j + 1], lists[j]);
    }
  }
  ~GraphArrays() {
    for (auto *&l : lists) mem_free(&l);
  }
};

// Source of kind 'q' over the pattern: node i is column i, rows map to
// themselves.
struct QSource {
  std::vector<int32_t> ident, cnt;
  QPatternSource src{};
  explicit QSource(const SymPattern &p) : ident(std::max(p.n, 1)), cnt(std::max(p.n, 1)) {
    std::iota(ident.begin(), ident.end(), 0);
    for (int j = 0; j < p.n; ++j) cnt[j] = static_cast<int32_t>(p.beg[j + 1] - p.beg[j]);
    src = QPatternSource{p.n, ident.data(), p.beg.data(), cnt.data(), p.ind.data(), ident.data()};
  }
};

inline bool is_permutation_of(const std::vector<int32_t> &perm, int n) {
  if (static_cast<int>(perm.size()) < n) return false;
  std::vector<char> seen(n, 0);
  for (int k = 0; k < n; ++k) {
    if (perm[k] < 0 || perm[k] >= n || seen[perm[k]]) return false;
    seen[perm[k]] = 1;
  }
  return true;
}

// ---------------------------------------------------------------------------
// CXSparse references.

struct CsMatrix {
  cs_di *a = nullptr;
  CsMatrix() = default;
  explicit CsMatrix(cs_di *m) : a(m) {}
  CsMatrix(const CsMatrix &) = delete;
  CsMatrix &operator=(const CsMatrix &) = delete;
  CsMatrix(CsMatrix &&o) noexcept : a(o.a) { o.a = nullptr; }
  ~CsMatrix() { cs_di_spfree(a); }
};

// The pattern with a dominant diagonal (values make it positive definite).
inline CsMatrix cs_from_pattern(const SymPattern &p) {
  cs_di *t = cs_di_spalloc(p.n, p.n, static_cast<int>(p.ind.size()) + p.n + 1, 1, 1);
  for (int j = 0; j < p.n; ++j) {
    cs_di_entry(t, j, j, 1.0 + static_cast<double>(p.beg[j + 1] - p.beg[j]));
    for (int64_t e = p.beg[j]; e < p.beg[j + 1]; ++e) cs_di_entry(t, p.ind[e], j, -0.5);
  }
  cs_di *c = cs_di_compress(t);
  cs_di_spfree(t);
  return CsMatrix(c);
}

// nnz(L), diagonal included, of the matrix ordered by perm (perm[k] = node at
// position k), from the elimination tree and column counts.
inline double cs_factor_nnz(const cs_di *a, const std::vector<int32_t> &perm) {
  const int n = a->n;
  std::vector<int> pinv(n);
  for (int k = 0; k < n; ++k) pinv[perm[k]] = k;
  cs_di *c = cs_di_symperm(a, pinv.data(), 0);
  int *parent = cs_di_etree(c, 0);
  int *post = cs_di_post(parent, n);
  int *counts = cs_di_counts(c, parent, post, 0);
  double sum = 0.0;
  for (int j = 0; j < n; ++j) sum += counts[j];
  cs_di_free(counts);
  cs_di_free(post);
  cs_di_free(parent);
  cs_di_spfree(c);
  return sum;
}

// The pattern of L (per column the ascending rows, diagonal included) of the
// matrix ordered by perm, from a numeric factorization in natural order.
inline std::vector<std::vector<int>> cs_factor_pattern(const cs_di *a, const std::vector<int32_t> &perm) {
  const int n = a->n;
  std::vector<int> pinv(n);
  for (int k = 0; k < n; ++k) pinv[perm[k]] = k;
  cs_di *upper = cs_di_symperm(a, pinv.data(), 1);
  cs_di *lower = cs_di_transpose(upper, 1);
  cs_di *full = cs_di_add(upper, lower, 1.0, 1.0);  // diagonal doubled: still dominant
  cs_dis *s = cs_di_schol(0, full);
  cs_din *num = cs_di_chol(full, s);
  std::vector<std::vector<int>> cols(n);
  if (num) {
    cs_di *l = num->L;
    for (int j = 0; j < n; ++j) {
      for (int e = l->p[j]; e < l->p[j + 1]; ++e) cols[j].push_back(l->i[e]);
      std::sort(cols[j].begin(), cols[j].end());
    }
  }
  cs_di_nfree(num);
  cs_di_sfree(s);
  cs_di_spfree(full);
  cs_di_spfree(lower);
  cs_di_spfree(upper);
  return cols;
}

// SuiteSparse AMD (default controls) and METIS nested dissection.
inline std::vector<int32_t> suitesparse_amd(const SymPattern &p) {
  std::vector<int32_t> perm(p.n);
  std::vector<int> ap(p.beg.begin(), p.beg.end());
  if (p.n > 0) amd_order(p.n, ap.data(), p.ind.data(), perm.data(), nullptr, nullptr);
  return perm;
}

inline std::vector<int32_t> metis_nd(const SymPattern &p) {
  idx_t n = p.n;
  std::vector<idx_t> xadj(p.beg.begin(), p.beg.end()), adj(p.ind.begin(), p.ind.end()), perm(n), iperm(n);
  if (adj.empty()) adj.push_back(0);
  if (n > 0) METIS_NodeND(&n, xadj.data(), adj.data(), nullptr, nullptr, perm.data(), iperm.data());
  return std::vector<int32_t>(perm.begin(), perm.end());
}

// ---------------------------------------------------------------------------
// A matrix given by columns, with its row-wise copy, as the barrier holds it.
struct HandBarrier {
  std::vector<int64_t> beg, end, rowbeg;
  std::vector<int32_t> ind, cnt, rowcol;
  std::vector<double> val;
  RowCopy rc{};
  BarrierLp lp{};
  HandBarrier(int m, const std::vector<std::vector<int>> &cols) {
    for (const auto &c : cols) {
      beg.push_back(static_cast<int64_t>(ind.size()));
      for (int r : c) {
        ind.push_back(r);
        val.push_back(1.0);
      }
      end.push_back(static_cast<int64_t>(ind.size()));
      cnt.push_back(static_cast<int32_t>(c.size()));
    }
    std::vector<std::vector<int>> rows(m);
    for (size_t j = 0; j < cols.size(); ++j)
      for (int r : cols[j]) rows[r].push_back(static_cast<int>(j));
    rowbeg.push_back(0);
    for (const auto &r : rows) {
      rowcol.insert(rowcol.end(), r.begin(), r.end());
      rowbeg.push_back(static_cast<int64_t>(rowcol.size()));
    }
    rc.rowbeg = rowbeg.data();
    rc.rowcol = rowcol.data();
    lp.rows = m;
    lp.cols = lp.struct_cols = static_cast<int32_t>(cols.size());
    lp.colbeg = beg.data();
    lp.colend = end.data();
    lp.colcnt = cnt.data();
    lp.rowind = ind.data();
    lp.val = val.data();
    lp.nnz = static_cast<int64_t>(ind.size());
    lp.rowcopy = &rc;
    lp.threads = 1;
  }
  // The pattern of A·Aᵀ over the columns not skipped, formed here.
  SymPattern product(const std::vector<int> &skip = {}) const {
    std::vector<std::pair<int, int>> e;
    for (size_t j = 0; j < beg.size(); ++j) {
      if (std::find(skip.begin(), skip.end(), static_cast<int>(j)) != skip.end()) continue;
      for (int64_t a = beg[j]; a < end[j]; ++a)
        for (int64_t b = beg[j]; b < end[j]; ++b) e.push_back({ind[a], ind[b]});
    }
    return pattern_from_edges(lp.rows, e);
  }
};

// An environment whose results channel is kept (the records' fixture).
using OrderEnvTest = BarrierRecordsTest;
