// Loader of conic models in the CBF text format (version 1) into a problem,
// through the exported interface only: columns with the bounds of their
// variable cones, linear rows for the linear cones of the affine rows, and
// one quadratic constraint per second-order cone.
//
// Cone form: every member of a cone on affine rows is a new column tied to
// its row (A_k x - t_k = -b_k), and the constraint reads -t_1^2 + sum t_k^2
// <= 0 (rotated: -2 t_1 t_2 + sum t_k^2 <= 0), the heads non-negative.
// Plain form: a member whose row is a single scaled variable (a x_j, no
// constant) is written on that variable, so that the constraint reads
// x'x - t^2 <= 0 or x'x - 2 y z <= 0 in the model's own columns; other
// members are tied columns as in cone form.
//
// Models with cones other than F, L+, L-, L=, Q and QR, or with
// semidefinite parts, are not loaded (the reason is given).
#pragma once
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zarno.h"

struct CbfCone {
  std::string kind;
  int dim;
};

struct CbfModel {
  int objsense = 1;
  int nvar = 0, ncon = 0;
  std::vector<CbfCone> var_cones, con_cones;
  std::vector<int> ints;
  std::map<int, double> obj;
  double obj_const = 0;
  std::vector<std::vector<std::pair<int, double>>> rows;  // ACOORD by row
  std::vector<double> b;                                  // BCOORD
};

// Reads the gzip-compressed text; "" on success, else why the model is not
// taken.
// Published optima of the models: optima.tsv, a header line, then the
// model's name and its optimum first on each tab-separated line.
inline std::map<std::string, double> cbf_optima(const std::string &path) {
  std::map<std::string, double> out;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string name, value;
    if (std::getline(s, name, '\t') && std::getline(s, value, '\t')) out[name] = std::atof(value.c_str());
  }
  return out;
}

inline std::string cbf_read(const std::string &path, CbfModel *m) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return "cannot open " + path;
  std::string text;
  char buf[65536];
  int got;
  while ((got = gzread(f, buf, sizeof buf)) > 0) text.append(buf, size_t(got));
  gzclose(f);
  std::istringstream in(text);
  std::string key;
  auto cones = [&](std::vector<CbfCone> *out, int *count) {
    int k = 0;
    in >> *count >> k;
    for (int i = 0; i < k; ++i) {
      CbfCone c;
      in >> c.kind >> c.dim;
      out->push_back(c);
    }
  };
  while (in >> key) {
    if (key[0] == '#') {
      std::getline(in, key);
    } else if (key == "VER") {
      int v;
      in >> v;
      if (v != 1) return "CBF version " + std::to_string(v);
    } else if (key == "OBJSENSE") {
      std::string s;
      in >> s;
      m->objsense = s == "MAX" ? -1 : 1;
    } else if (key == "VAR") {
      cones(&m->var_cones, &m->nvar);
    } else if (key == "CON") {
      cones(&m->con_cones, &m->ncon);
      m->rows.assign(m->ncon, {});
      m->b.assign(m->ncon, 0.0);
    } else if (key == "INT") {
      int n;
      in >> n;
      m->ints.resize(n);
      for (int &j : m->ints) in >> j;
    } else if (key == "OBJACOORD") {
      int n;
      in >> n;
      for (int k = 0; k < n; ++k) {
        int j;
        double v;
        in >> j >> v;
        m->obj[j] += v;
      }
    } else if (key == "OBJBCOORD") {
      in >> m->obj_const;
    } else if (key == "ACOORD") {
      int64_t n;
      in >> n;
      for (int64_t k = 0; k < n; ++k) {
        int i, j;
        double v;
        in >> i >> j >> v;
        m->rows[i].push_back({j, v});
      }
    } else if (key == "BCOORD") {
      int n;
      in >> n;
      for (int k = 0; k < n; ++k) {
        int i;
        double v;
        in >> i >> v;
        m->b[i] += v;
      }
    } else {
      return "section " + key;
    }
  }
  for (const auto *list : {&m->var_cones, &m->con_cones})
    for (const CbfCone &c : *list)
      if (c.kind != "F" && c.kind != "L+" && c.kind != "L-" && c.kind != "L=" && c.kind != "Q" && c.kind != "QR")
        return "cone " + c.kind;
  return "";
}

// Builds the model into lp (empty on entry). 0 or the first failing status.
inline int cbf_load(ZRVENVptr env, ZRVLPptr lp, const CbfModel &m, bool cone_form) {
  const double inf = 1e20;
  std::vector<double> obj(m.nvar, 0.0), lb(m.nvar, -inf), ub(m.nvar, inf);
  for (const auto &[j, v] : m.obj) obj[j] = v;
  // A quadratic cone: its member columns with the factor each member
  // carries (1 unless a plain-form member is a scaled variable).
  struct Cone {
    bool rotated;
    std::vector<int> cols;
    std::vector<double> scale;
  };
  std::vector<Cone> cones;
  int at = 0;
  for (const CbfCone &c : m.var_cones) {
    for (int k = 0; k < c.dim; ++k) {
      const int j = at + k;
      if (c.kind == "L+") lb[j] = 0;
      if (c.kind == "L-") ub[j] = 0;
      if (c.kind == "L=") lb[j] = ub[j] = 0;
      if ((c.kind == "Q" && k == 0) || (c.kind == "QR" && k < 2)) lb[j] = 0;
    }
    if (c.kind == "Q" || c.kind == "QR") {
      Cone q{c.kind == "QR", {}, {}};
      for (int k = 0; k < c.dim; ++k) q.cols.push_back(at + k), q.scale.push_back(1.0);
      cones.push_back(q);
    }
    at += c.dim;
  }
  int st = ZRVnewcols(env, lp, m.nvar, obj.data(), lb.data(), ub.data(), nullptr, nullptr);
  if (!st && m.obj_const != 0) st = ZRVchgobjoffset(env, lp, m.obj_const);
  if (!st && m.objsense == -1) st = ZRVchgobjsen(env, lp, -1);
  // The affine rows: linear cones become rows, members of quadratic cones
  // columns tied to their rows (or, in plain form, the variable itself).
  int ncols = m.nvar;
  at = 0;
  auto add_row = [&](const std::vector<std::pair<int, double>> &terms, double rhs, char sense) {
    std::vector<int> ind;
    std::vector<double> val;
    for (const auto &[j, v] : terms) ind.push_back(j), val.push_back(v);
    ind.push_back(0), val.push_back(0);
    int beg = 0;
    return ZRVaddrows(env, lp, 0, 1, static_cast<int>(terms.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                      nullptr, nullptr);
  };
  for (const CbfCone &c : m.con_cones) {
    if (st) break;
    const bool quad = c.kind == "Q" || c.kind == "QR";
    Cone q{c.kind == "QR", {}, {}};
    for (int k = 0; k < c.dim && !st; ++k) {
      const int i = at + k;
      if (!quad) {
        if (c.kind == "F") continue;
        const char sense = c.kind == "L+" ? 'G' : c.kind == "L-" ? 'L' : 'E';
        st = add_row(m.rows[i], -m.b[i], sense);
        continue;
      }
      if (!cone_form && m.rows[i].size() == 1 && m.b[i] == 0) {
        q.cols.push_back(m.rows[i][0].first);
        q.scale.push_back(m.rows[i][0].second);
        continue;
      }
      double zero = 0, tl = (k == 0 || (q.rotated && k == 1)) ? 0 : -inf, tu = inf;
      st = ZRVnewcols(env, lp, 1, &zero, &tl, &tu, nullptr, nullptr);
      auto terms = m.rows[i];
      terms.push_back({ncols, -1.0});
      if (!st) st = add_row(terms, -m.b[i], 'E');
      q.cols.push_back(ncols++);
      q.scale.push_back(1.0);
    }
    if (quad) cones.push_back(q);
    at += c.dim;
  }
  for (const Cone &q : cones) {
    if (st) break;
    // Scaled members: a_k^2 on the squares, a_1 a_2 on the rotated product.
    const std::vector<int> &cols = q.cols;
    const std::vector<double> &scale = q.scale;
    std::vector<int> r, cc;
    std::vector<double> val;
    const size_t heads = q.rotated ? 2 : 1;
    if (q.rotated) {
      r.push_back(cols[0]), cc.push_back(cols[1]), val.push_back(-2 * scale[0] * scale[1]);
    } else {
      r.push_back(cols[0]), cc.push_back(cols[0]), val.push_back(-scale[0] * scale[0]);
    }
    for (size_t k = heads; k < cols.size(); ++k)
      r.push_back(cols[k]), cc.push_back(cols[k]), val.push_back(scale[k] * scale[k]);
    int zero_ind = 0;
    double zero_val = 0;
    st = ZRVaddqconstr(env, lp, 0, static_cast<int>(r.size()), 0.0, 'L', &zero_ind, &zero_val, r.data(), cc.data(),
                       val.data(), nullptr);
  }
  if (!st && !m.ints.empty()) {
    std::vector<int> idx = m.ints;
    std::vector<char> type(idx.size(), 'I');
    st = ZRVchgctype(env, lp, static_cast<int>(idx.size()), idx.data(), type.data());
  }
  return st;
}
