// Test kit for the basis factorization: small problems with slack columns,
// random sparse matrices, a test-only MPS reader for the public models, a
// dense LU reference in long double, and residual checks.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "factor/lu_factor.h"
#include "factor/lu_record.h"
#include "tests/test_data.h"

// A small linear program together with the arrays its LuProblem points into. Variables 0..n-1 are
// the given columns and variable n + i is extra column i, the first m of which are the slacks. The
// lp member holds raw pointers to the vectors here, so after a vector is resized or replaced,
// wire() has to run again before the factor code uses lp.
struct TestLp {
  int m = 0, n = 0;
  std::vector<int64_t> beg;
  std::vector<int32_t> cnt, idx;
  std::vector<double> val;
  // Both are indexed by v - n: extra variable v has the single entry extra_coef[v - n] in row
  // extra_row[v - n].
  std::vector<int32_t> extra_row;
  std::vector<double> extra_coef;
  // header[j] is the variable in basis column j; status holds 1 for a basic variable and 0
  // otherwise. The two must be changed together when a column is exchanged.
  std::vector<int32_t> header, status;
  std::vector<double> xb;
  LuProblem lp;

  TestLp() = default;
  // A copy would keep pointers into the source's vectors, and both destructors would free the same
  // factor.
  TestLp(const TestLp &) = delete;
  TestLp &operator=(const TestLp &) = delete;
  ~TestLp() { lu_free(&lp); }

  // Columns given as (row, value) lists; slack i has coefficient slack_sign[i].
  void set(int rows, const std::vector<std::vector<std::pair<int, double>>> &cols,
           const std::vector<double> &slack_sign = {}) {
    m = rows;
    n = (int)cols.size();
    beg.assign(n + 1, 0);
    cnt.assign(n, 0);
    idx.clear();
    val.clear();
    for (int j = 0; j < n; j++) {
      beg[j] = (int64_t)idx.size();
      for (auto &e : cols[j]) {
        idx.push_back(e.first);
        val.push_back(e.second);
      }
      cnt[j] = (int)cols[j].size();
    }
    beg[n] = (int64_t)idx.size();
    // There is room for m + 1 extra columns after the m slacks, with coefficient 1 until set
    // otherwise.
    extra_row.assign(2 * m + 1, 0);
    extra_coef.assign(2 * m + 1, 1.0);
    for (int i = 0; i < m; i++) {
      extra_row[i] = i;
      extra_coef[i] = slack_sign.empty() ? 1.0 : slack_sign[i];
    }
    header.resize(m);
    // The starting basis is all slacks: with n = 240 and m = 120, header[0] is 240 and header[119]
    // is 359. The basis matrix is then diagonal, with the slack signs on it.
    for (int i = 0; i < m; i++) header[i] = n + i;
    status.assign(n + 2 * m + 1, 0);
    for (int i = 0; i < m; i++) status[n + i] = 1;
    xb.assign(m, 0.0);
    // Wiring comes last because the assignments above may move the vectors' storage.
    wire();
  }
  void wire() {
    lp.cols.m = m;
    lp.cols.n = n;
    lp.cols.beg = beg.data();
    lp.cols.cnt = cnt.data();
    lp.cols.idx = idx.data();
    lp.cols.val = val.data();
    lp.cols.n_slack = m;
    // The count is raised to m but not lowered, so a repeated wire() keeps extra columns already
    // counted beyond the slacks.
    if (lp.cols.n_extra < m) lp.cols.n_extra = m;
    lp.cols.extra_row = extra_row.data();
    lp.cols.extra_coef = extra_coef.data();
    lp.cols.extra_cap = (int32_t)extra_row.size();
    lp.header = header.data();
    lp.status = status.data();
    lp.x_basic = xb.data();
  }
  // Drops the current factor, since its type depends on the build; the choice applies to the next
  // one created. The two settings are coded differently: extended is 1 or -1, while offsets are 0
  // for 32 bits and 1 for 64.
  void set_build(int extended, int offsets32) {
    lu_free(&lp);
    lp.build_extended = extended ? 1 : -1;
    lp.build_offsets = offsets32 ? 0 : 1;
  }
  // Column of variable v as (row, value) pairs.
  std::vector<std::pair<int, double>> column(int v) const {
    // A variable at or past n + n_extra yields an empty column.
    std::vector<std::pair<int, double>> c;
    if (v < n) {
      for (int e = 0; e < cnt[v]; e++) c.push_back({idx[beg[v] + e], val[beg[v] + e]});
    } else if (v - n < lp.cols.n_extra) {
      c.push_back({extra_row[v - n], extra_coef[v - n]});
    }
    return c;
  }
  int n_vars() const { return n + lp.cols.n_extra; }
  // y = B x (x by basis column) and y = B^T x (x by row, y by basis column).
  std::vector<long double> times(const std::vector<double> &x) const {
    // Each basis column is scattered into y, scaled by x[j]. Products are formed in long double,
    // so where that type is wider than double the check adds less rounding than the solve it
    // measures.
    std::vector<long double> y(m, 0.0L);
    for (int j = 0; j < m; j++)
      for (auto &e : column(header[j])) y[e.first] += (long double)e.second * x[j];
    return y;
  }
  std::vector<long double> times_t(const std::vector<double> &x) const {
    std::vector<long double> y(m, 0.0L);
    for (int j = 0; j < m; j++)
      for (auto &e : column(header[j])) y[j] += (long double)e.second * x[e.first];
    return y;
  }
  LuFactorBase *f() { return lp.factor; }
};

// Dense LU with partial pivoting in long double: the reference solutions.
struct DenseOracle {
  int m = 0;
  // After the constructor, U is on and above the diagonal and the multipliers of L are below it;
  // the unit diagonal of L is not stored.
  std::vector<long double> a; // row-major LU
  // piv[k] is the row swapped with row k at step k. It is a sequence of swaps, not a permutation
  // vector, so the order of application matters.
  std::vector<int> piv;
  // When set, elimination stopped part way and neither solve gives a usable result.
  bool singular = false;
  explicit DenseOracle(const TestLp &t) : m(t.m), a((size_t)t.m * t.m, 0.0L), piv(t.m) {
    for (int j = 0; j < m; j++)
      for (auto &e : t.column(t.header[j])) a[(size_t)e.first * m + j] += e.second;
    for (int k = 0; k < m; k++) {
      int p = k;
      for (int i = k + 1; i < m; i++)
        if (std::fabs(a[(size_t)i * m + k]) > std::fabs(a[(size_t)p * m + k])) p = i;
      piv[k] = p;
      // The limit is absolute, so a badly scaled but regular basis can also be reported singular.
      if (std::fabs(a[(size_t)p * m + k]) < 1e-11L) {
        singular = true;
        return;
      }
      // Whole rows are swapped, including the multipliers left of column k. This is what lets
      // solve() apply all swaps first and then run through L without interruption.
      if (p != k)
        for (int j = 0; j < m; j++) std::swap(a[(size_t)k * m + j], a[(size_t)p * m + j]);
      for (int i = k + 1; i < m; i++) {
        // Pivoting keeps |l| at most 1. For the rows (4, 2) and (3, 1), l is 0.75 and the last
        // element becomes 1 - 0.75 * 2 = -0.5.
        long double l = a[(size_t)i * m + k] / a[(size_t)k * m + k];
        a[(size_t)i * m + k] = l;
        if (l != 0)
          for (int j = k + 1; j < m; j++) a[(size_t)i * m + j] -= l * a[(size_t)k * m + j];
      }
    }
  }
  // x with B x = b.
  std::vector<long double> solve(const std::vector<double> &b) const {
    std::vector<long double> x(b.begin(), b.end());
    // Swaps, then L, then U. With the rows (4, 2), (3, 1) and b = (6, 4), the forward pass gives
    // (6, -0.5) and the backward pass x = (1, 1).
    for (int k = 0; k < m; k++) std::swap(x[k], x[piv[k]]);
    for (int k = 0; k < m; k++)
      for (int i = k + 1; i < m; i++) x[i] -= a[(size_t)i * m + k] * x[k];
    for (int k = m - 1; k >= 0; k--) {
      for (int j = k + 1; j < m; j++) x[k] -= a[(size_t)k * m + j] * x[j];
      x[k] /= a[(size_t)k * m + k];
    }
    return x;
  }
  // y with B^T y = c.
  std::vector<long double> solve_t(const std::vector<double> &c) const {
    // The transposed solve reverses the order: U^T forward, L^T backward, then the swaps from last
    // to first.
    std::vector<long double> y(c.begin(), c.end());
    for (int k = 0; k < m; k++) {
      for (int j = 0; j < k; j++) y[k] -= a[(size_t)j * m + k] * y[j];
      y[k] /= a[(size_t)k * m + k];
    }
    for (int k = m - 1; k >= 0; k--)
      for (int i = k + 1; i < m; i++) y[k] -= a[(size_t)i * m + k] * y[i];
    for (int k = m - 1; k >= 0; k--) std::swap(y[k], y[piv[k]]);
    return y;
  }
};

// Largest |u - v| relative to max(1, |v|_inf).
inline double max_rel_diff(const std::vector<double> &u, const std::vector<long double> &v) {
  // Starting nv at 1 makes the measure absolute for small references: a difference of 1e-6 counts
  // as 1e-6 when |v|_inf is 0.5, but as 5e-9 when it is 200.
  long double nv = 1, d = 0;
  for (auto x : v) nv = std::max(nv, std::fabs(x));
  for (size_t i = 0; i < u.size(); i++) d = std::max(d, std::fabs((long double)u[i] - v[i]));
  return (double)(d / nv);
}

// Work arrays and marks of the factor are all zero between calls.
template <class F> bool work_is_zero(const F *f) {
  for (int i = 0; i < f->dim; i++)
    if (f->work_pos[i] != 0 || f->work_row[i] != 0 || f->work_pos2[i] != 0 || f->work_row2[i] != 0 ||
        f->mark_pos[i] != 0 || f->mark_row[i] != 0)
      return false;
  return true;
}
inline bool work_zero(LuFactorBase *b) {
  // The base pointer does not expose the arrays; with_build passes the lambda the factor in its
  // concrete type.
  return with_build(b, [](auto *f) { return work_is_zero(f); });
}

// Random sparse matrix: m rows, n columns; column j has an entry of
// magnitude 1..2 in a random row and up to `extra` more of magnitude < 1.
inline std::vector<std::vector<std::pair<int, double>>> random_columns(int m, int n, int extra, uint32_t seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> big(1.0, 2.0), small(-1.0, 1.0);
  std::uniform_int_distribution<int> row(0, m - 1), ex(0, extra);
  std::vector<std::vector<std::pair<int, double>>> cols(n);
  for (int j = 0; j < n; j++) {
    // The map keeps rows unique and sorted within the column.
    std::map<int, double> c;
    // The large entry goes in first, and emplace leaves an existing key alone, so a later small
    // draw in the same row cannot replace it. Such a collision just gives the column fewer
    // entries.
    c[row(g)] = (g() & 1 ? 1 : -1) * big(g);
    int k = ex(g);
    for (int e = 0; e < k; e++) c.emplace(row(g), small(g));
    for (auto &p : c) cols[j].push_back(p);
  }
  return cols;
}

// Reads the matrix of a fixed-format or free MPS file (gzip or plain):
// the constraint rows (not the objective) and the COLUMNS section.
inline bool read_mps_matrix(const std::string &path, int *m_out,
                            std::vector<std::vector<std::pair<int, double>>> *cols_out,
                            std::vector<char> *senses = nullptr) {
  // gzopen reads uncompressed files as well. If opening fails, the outputs are left untouched.
  gzFile gz = gzopen(path.c_str(), "rb");
  if (!gz) return false;
  std::map<std::string, int> rows;
  std::map<std::string, int> colidx;
  std::string objective;
  std::vector<char> sense;
  auto &cols = *cols_out;
  cols.clear();
  char line[4096];
  int section = 0; // 1 ROWS, 2 COLUMNS
  while (gzgets(gz, line, sizeof line)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.empty() || s[0] == '*') continue;
    if (s[0] != ' ' && s[0] != '\t') {
      if (s.rfind("ROWS", 0) == 0)
        section = 1;
      else if (s.rfind("COLUMNS", 0) == 0)
        section = 2;
      else if (s.rfind("NAME", 0) == 0)
        section = 0;
      else
        section = 3;
      // The first header other than NAME, ROWS or COLUMNS ends the reading, so right-hand sides
      // and bounds are not parsed.
      if (section == 3) break;
      continue;
    }
    std::vector<std::string> tok;
    size_t p = 0;
    while (p < s.size()) {
      while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) p++;
      size_t q = p;
      while (q < s.size() && s[q] != ' ' && s[q] != '\t') q++;
      if (q > p) tok.push_back(s.substr(p, q - p));
      p = q;
    }
    if (section == 1 && tok.size() >= 2) {
      char t = tok[0][0];
      // N rows get no index, so row numbers run over the constraints alone; entries in N rows are
      // dropped later when the name lookup fails.
      if (t == 'N') {
        if (objective.empty()) objective = tok[1];
        continue;
      }
      // The index is taken before rows[...] inserts the name, which would already raise the size.
      // It also matches the position in sense.
      int r = (int)rows.size();
      rows[tok[1]] = r;
      sense.push_back(t);
    } else if (section == 2 && tok.size() >= 3) {
      // Marker lines delimit integer columns and carry no coefficients.
      if (tok[1] == "'MARKER'") continue;
      auto it = colidx.find(tok[0]);
      int j;
      if (it == colidx.end()) {
        j = (int)cols.size();
        colidx[tok[0]] = j;
        cols.emplace_back();
      } else {
        j = it->second;
      }
      // A line holds one or two (row, value) pairs after the column name; with five tokens k takes
      // 1 and 3.
      for (size_t k = 1; k + 1 < tok.size(); k += 2) {
        auto rr = rows.find(tok[k]);
        if (rr == rows.end()) continue;
        double v = std::strtod(tok[k + 1].c_str(), nullptr);
        if (v != 0) cols[j].push_back({rr->second, v});
      }
    }
  }
  gzclose(gz);
  *m_out = (int)rows.size();
  for (auto &c : cols) std::sort(c.begin(), c.end());
  if (senses) *senses = sense;
  return true;
}

// A Netlib model's file, relative to the data folder (tests/test_data.h).
inline std::string netlib_file(const std::string &name) { return "netlib/" + name + ".mps.gz"; }
inline std::string netlib_path(const std::string &name) { return data_path(netlib_file(name)); }

// Vectors for the solves.
struct SolveBuffers {
  // dw and pv point into the vectors of the same object, so pass it by reference: a copy would
  // still write to the original's storage.
  int m;
  std::vector<int32_t> pat, idx;
  std::vector<double> val, pval;
  DenseWorkVector dw;
  PackedSparseVector pv;
  explicit SolveBuffers(int m_) : m(m_), pat(m_ + 1), idx(m_ + 1), val(m_ + 1, 0.0), pval(m_ + 1, 0.0) {
    dw = {m, 0, pat.data(), val.data()};
    pv = {0, idx.data(), pval.data()};
  }
  std::vector<double> dense_result() const { return std::vector<double>(val.begin(), val.begin() + m); }
  std::vector<double> packed_to_dense() const {
    std::vector<double> d(m, 0.0);
    // Entries are assigned, not summed, so an index is expected once.
    for (int i = 0; i < pv.count; i++) d[pv.indices[i]] = pv.values[i];
    return d;
  }
};
