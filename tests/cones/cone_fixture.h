// Small second-order cone models built through the exported interface, and
// the checks of a barrier answer on the model's own data: rows and bounds,
// the cones through the exported slack query, and the dual certificate
// c - A'pi = dj with dj in the dual cone and pi of the rows' signs.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "runtime/channel.h"
#include "runtime/env.h"
#include "zarno.h"
#include "zarno_params.h"

constexpr double kInf = 1e20;

struct ConeModel {
  struct Col {
    std::string name;
    double obj, lb, ub;
  };
  struct Row {
    std::vector<std::pair<int, double>> terms;
    char sense;
    double rhs;
    double range = 0.0;
  };
  std::vector<Col> cols;
  std::vector<Row> rows;
  std::vector<std::vector<int>> cones;  // head first
  int sense = 1;
  double offset = 0.0;
  ConeModel &col(const char *name, double obj, double lb, double ub = kInf) {
    cols.push_back({name, obj, lb, ub});
    return *this;
  }
  ConeModel &row(std::vector<std::pair<int, double>> terms, char s, double rhs) {
    rows.push_back({std::move(terms), s, rhs});
    return *this;
  }
  ConeModel &cone(std::vector<int> members) {
    cones.push_back(std::move(members));
    return *this;
  }
};

class ConeEnvTest : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  std::string errors, warnings, results;
  static void sink(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }
  void SetUp() override {
    int st = -1;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, err, &errors, sink);
    msg_add_func_destination(env, warn, &warnings, sink);
    msg_add_func_destination(env, res, &results, sink);
  }
  void TearDown() override { ZRVcloseZARNO(&env); }

  ZRVLPptr build(const ConeModel &m) {
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(env, &st, "cone");
    if (!lp) return nullptr;
    for (const auto &c : m.cols) {
      double obj = c.obj, lb = c.lb, ub = c.ub;
      char *name = const_cast<char *>(c.name.c_str());
      st = st ? st : ZRVnewcols(env, lp, 1, &obj, &lb, &ub, nullptr, &name);
    }
    for (const auto &r : m.rows) {
      std::vector<int> ind;
      std::vector<double> val;
      for (const auto &[j, v] : r.terms) ind.push_back(j), val.push_back(v);
      int beg = 0;
      double rhs = r.rhs;
      char s = r.sense;
      st = st ? st
              : ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &rhs, &s, &beg, ind.data(), val.data(),
                           nullptr, nullptr);
      if (!st && s == 'R') {
        int i = ZRVgetnumrows(env, lp) - 1;
        double range = r.range;
        st = ZRVchgrngval(env, lp, 1, &i, &range);
      }
    }
    for (std::vector<int> c : m.cones) {
      std::vector<double> val(c.size(), 1.0);
      val[0] = -1.0;
      int zi = 0;
      double zv = 0;
      st = st ? st
              : ZRVaddqconstr(env, lp, 0, static_cast<int>(c.size()), 0.0, 'L', &zi, &zv, c.data(), c.data(),
                              val.data(), nullptr);
    }
    if (!st && m.sense != 1) st = ZRVchgobjsen(env, lp, m.sense);
    if (!st && m.offset != 0) st = ZRVchgobjoffset(env, lp, m.offset);
    if (st) ZRVfreeprob(env, &lp);
    return lp;
  }

  std::vector<double> values(ZRVLPptr lp, int n) {
    std::vector<double> x(n);
    EXPECT_EQ(ZRVgetx(env, lp, x.data(), 0, n - 1), 0);
    return x;
  }

  // Rows, bounds and cones of the model at the stored x, to tol (relative
  // to the row's size); the objective equals c'x + offset.
  void check_primal(const ConeModel &m, ZRVLPptr lp, double tol) {
    const int n = static_cast<int>(m.cols.size());
    std::vector<double> x = values(lp, n);
    for (int j = 0; j < n; ++j) {
      EXPECT_GE(x[j], m.cols[j].lb - tol) << m.cols[j].name;
      EXPECT_LE(x[j], m.cols[j].ub + tol) << m.cols[j].name;
    }
    for (size_t i = 0; i < m.rows.size(); ++i) {
      const auto &r = m.rows[i];
      double act = 0, size = std::fabs(r.rhs);
      for (const auto &[j, v] : r.terms) act += v * x[j], size += std::fabs(v * x[j]);
      const double t = tol * std::max(1.0, size);
      // A ranged row lies between rhs and rhs + range, of either sign.
      const double range = r.sense == 'R' ? r.range : 0.0;
      if (r.sense != 'G') {
        EXPECT_LE(act, r.rhs + std::max(0.0, range) + t) << "row " << i;
      }
      if (r.sense != 'L') {
        EXPECT_GE(act, r.rhs + std::min(0.0, range) - t) << "row " << i;
      }
    }
    for (const auto &c : m.cones) {
      double s = 0;
      for (size_t q = 1; q < c.size(); ++q) s += x[c[q]] * x[c[q]];
      EXPECT_GE(x[c[0]], std::sqrt(s) - tol);
    }
    std::vector<double> slack(m.cones.size());
    if (!m.cones.empty()) {
      ASSERT_EQ(ZRVqconstrslackfromx(env, lp, x.data(), slack.data()), 0);
      for (double s : slack) EXPECT_GE(s, -tol);
    }
    double obj = 0, cx = m.offset;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    for (int j = 0; j < n; ++j) cx += m.cols[j].obj * x[j];
    EXPECT_NEAR(obj, cx, 1e-7 * std::max(1.0, std::fabs(cx)));
  }

  // c - A'pi = dj; dj >= 0 (<= 0 when maximising) on columns with a zero
  // lower bound outside the cones, 0 on free ones, and in the dual cone on
  // each cone; pi of the sign its row allows. Also: b'pi equals the
  // objective (strong duality) to tol.
  void check_dual(const ConeModel &m, ZRVLPptr lp, double tol) {
    const int n = static_cast<int>(m.cols.size()), rows = static_cast<int>(m.rows.size());
    std::vector<double> pi(rows), dj(n);
    if (rows) {
      ASSERT_EQ(ZRVgetpi(env, lp, pi.data(), 0, rows - 1), 0);
    }
    ASSERT_EQ(ZRVgetdj(env, lp, dj.data(), 0, n - 1), 0);
    std::vector<double> r(n);
    for (int j = 0; j < n; ++j) r[j] = m.cols[j].obj;
    for (int i = 0; i < rows; ++i)
      for (const auto &[j, v] : m.rows[i].terms) r[j] -= v * pi[i];
    for (int j = 0; j < n; ++j) EXPECT_NEAR(r[j], dj[j], tol * (1 + std::fabs(dj[j]))) << m.cols[j].name;
    const double s = m.sense;
    std::vector<int> in_cone(n, 0);
    for (const auto &c : m.cones) {
      double q = 0;
      for (size_t k = 1; k < c.size(); ++k) q += dj[c[k]] * dj[c[k]], in_cone[c[k]] = 1;
      in_cone[c[0]] = 1;
      EXPECT_GE(s * dj[c[0]], std::sqrt(q) - tol);
    }
    for (int j = 0; j < n; ++j) {
      if (in_cone[j]) continue;
      if (m.cols[j].lb <= -kInf) {
        EXPECT_NEAR(dj[j], 0.0, tol) << m.cols[j].name;
      }
      else {
        EXPECT_GE(s * dj[j], -tol) << m.cols[j].name;
      }
    }
    double by = 0;
    for (int i = 0; i < rows; ++i) {
      const char k = m.rows[i].sense;
      if (k == 'L') {
        EXPECT_LE(s * pi[i], tol) << "row " << i;
      }
      if (k == 'G') {
        EXPECT_GE(s * pi[i], -tol) << "row " << i;
      }
      // A ranged row's dual prices the end it pushes against.
      const double range = k == 'R' ? m.rows[i].range : 0.0;
      by += (m.rows[i].rhs + (s * pi[i] >= 0 ? std::min(0.0, range) : std::max(0.0, range))) * pi[i];
    }
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(by + m.offset, obj, 1e-6 * std::max(1.0, std::fabs(obj)));
  }
};
