// Files of the older binary problem layout, written byte by byte in either
// byte order (the library has no writer for it). One small MIP serves every
// test: two columns x (integer) and y, two rows, one special ordered set,
// one user cut, names, and optionally a basis; fields the test wants to
// damage are plain members.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

struct LegacyBytes {
  std::string b;
  bool swap = false;
  void put(const void *p, int w) {
    char t[8];
    memcpy(t, p, size_t(w));
    if (swap) std::reverse(t, t + w);
    b.append(t, size_t(w));
  }
  void i32(int32_t v) { put(&v, 4); }
  void f64(double v) { put(&v, 8); }
  void i32s(const std::vector<int32_t> &v) {
    for (int32_t x : v) i32(x);
  }
  void f64s(const std::vector<double> &v) {
    for (double x : v) f64(x);
  }
  // Length byte (text and terminator), then the text and its zero byte.
  void str(const std::string &s) {
    if (s.empty()) {
      b += '\0';
      return;
    }
    b += char(s.size() + 1);
    b += s;
    b += '\0';
  }
  // Name-set block: count names packed in a pool.
  void nameset(const std::vector<std::string> &names, int letter = 's') {
    std::string pool;
    std::vector<int32_t> offs;
    for (const std::string &n : names) {
      offs.push_back(int32_t(pool.size()));
      pool += n;
      pool += '\0';
    }
    i32s({1, 1, 100, 600, int32_t(names.size()), int32_t(pool.size()), letter, 1, 0});
    i32s(offs);
    b += pool;
  }
};

constexpr const char *kLegacyTag = "ZARNOMIPQCQ 12060200";

struct LegacyFixture {
  std::string header = kLegacyTag;
  bool mip = true, quad = true, cuts = true, qc = true, tail = true, old_sos = false;
  std::string probname = "prob", objname = "obj";
  int32_t basis_flag = 0, ranges_flag = 1, colnames_flag = 1, rownames_flag = 1;
  int32_t numcols = 2, numrows = 2, objsense = 1, colspace = 3, rowspace = 3, nzspace = 5;
  // Storage with a gap slot (row -1) between the two columns.
  std::vector<double> obj = {1, 2, 0}, rhs = {1, 3, 0}, lb = {0, 0, 0}, ub = {10, 1e20, 0};
  std::vector<double> matval = {1, 1, 0, 1, -1}, range = {0, 5, 0};
  std::string senses = "GRL";
  std::vector<int32_t> matbeg = {0, 3, 0}, matcnt = {2, 2, 0}, matind = {0, 1, -1, 0, 1};
  std::vector<int32_t> coloffs = {0, 2}, rowoffs = {0, 3};
  std::string colpool = std::string("x\0y\0", 4), rowpool = std::string("c1\0c2\0", 6);
  std::vector<int32_t> cstat = {1, 0}, rstat = {0, 1};
  std::string ctype = std::string("IC\0", 3);
  int32_t nsos = 1;
  std::vector<int32_t> sosbeg = {0}, sosind = {0, 1};
  int32_t qnz = 0, qfull = 0;
  int32_t qbeg0 = 0, qcnt0 = 1, qrow = 1;  // the first column of a full Q
  int32_t cut_rows = 1, cut_nz = 2;
  std::vector<int32_t> cutbeg = {0}, cutind = {0, 1};
  int32_t qc_present = 0;
  // What follows the presence word of the quadratic constraints.
  std::function<void(LegacyBytes &)> qc_body;
  int32_t ind_present = 0;
  std::vector<std::string> cutnames = {"cut1"}, sosnames = {"s1"};

  std::string bytes(bool swap) const {
    LegacyBytes w;
    w.swap = swap;
    w.str(header);
    for (const std::string &s : {probname, objname, std::string("rhs"), std::string(), std::string("bnd")}) w.str(s);
    w.i32s({basis_flag, ranges_flag, colnames_flag, rownames_flag, 0, numcols, numrows, 0, objsense, colspace,
            rowspace, nzspace, 0, 0, int32_t(colpool.size()), int32_t(rowpool.size()), 0});
    w.f64s(obj);
    w.f64s(rhs);
    w.f64s(lb);
    w.f64s(ub);
    w.f64s(matval);
    w.b += senses;
    w.i32s(matbeg);
    w.i32s(matcnt);
    w.i32s(matind);
    if (ranges_flag) w.f64s(range);
    if (colnames_flag) w.i32s(coloffs);
    w.b += colpool;
    if (rownames_flag) w.i32s(rowoffs);
    w.b += rowpool;
    if (basis_flag) {
      w.i32s(cstat);
      w.i32s(rstat);
    }
    if (mip) {
      if (old_sos) {
        w.i32s({1, nsos, int32_t(2 * nsos)});
        w.b += ctype;
        w.b += std::string(size_t(nsos), '1');
        for (int k = 0; k < nsos; ++k) w.i32(2 * k);
        for (int k = 0; k < nsos; ++k) w.i32(7);
      } else {
        w.i32s({1, 0, nsos, int32_t(sosind.size())});
        w.b += ctype;
        w.b += std::string(size_t(std::max(nsos, 0)), '1');
        w.i32s(sosbeg);
        w.i32s(sosind);
        for (size_t k = 0; k < sosind.size(); ++k) w.f64(double(k + 1));
      }
    }
    if (quad) {
      w.i32s({qnz, qfull});
      if (qnz > 0 && qfull) {
        w.i32s({qbeg0, 1, 0});
        w.i32s({qcnt0, 0, 0});
        w.i32(qrow);
      }
      for (int k = 0; k < qnz; ++k) w.f64(1.0);
    }
    if (cuts) {
      w.i32s({1, cut_rows, cut_nz});
      for (int k = 0; k < cut_rows; ++k) w.f64(5);
      w.b += std::string(size_t(std::max(cut_rows, 0)), 'L');
      w.i32s(cutbeg);
      w.i32s(cutind);
      for (int k = 0; k < cut_nz; ++k) w.f64(1);
      w.i32s({0, 0, 0});  // no lazy constraints
    }
    if (qc) w.i32(qc_present);
    if (qc && qc_present && qc_body) qc_body(w);
    if (tail) {
      w.nameset(cutnames, 'u');
      w.i32(0);  // the lazy-constraint set is absent
      w.i32(ind_present);
      if (ind_present) {
        // Two indicator rows stored with a gap between them.
        w.i32s({2, 5});
        w.i32s({1, 1});
        w.i32s({1, -2});
        w.f64s({4, 6});
        w.b += "LG";
        w.i32s({0, 3});
        w.i32s({2, 5});
        w.i32s({0, 1, 9, 0, 1});
        w.f64s({1, 1, 0, 2, 2});
        w.nameset({"i1", "i2"}, 'i');
      }
      w.nameset(sosnames);
    }
    return w.b;
  }
};
