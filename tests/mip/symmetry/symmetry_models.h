// Small models with known symmetric patterns for the pattern search and the
// symmetric reductions, loaded through the exported interface.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mip/data/symmetry_patterns.h"
#include "model/edit.h"
#include "model/problem.h"
#include "zarno.h"

struct SymModel {
  struct Row {
    std::vector<std::pair<int, double>> terms;
    char sense;
    double rhs;
  };
  std::vector<double> obj, lb, ub;
  std::vector<char> type;
  std::vector<Row> rows;
  int objsense = 1;  // 1 minimise, -1 maximise

  int col(double c, double l, double u, char t) {
    obj.push_back(c), lb.push_back(l), ub.push_back(u), type.push_back(t);
    return static_cast<int>(obj.size()) - 1;
  }
  void row(std::vector<std::pair<int, double>> terms, char sense, double rhs) {
    rows.push_back({std::move(terms), sense, rhs});
  }
  int cols() const { return static_cast<int>(obj.size()); }

  // Loads the model into lp (which must be empty) and brings it up to date.
  void load(ZRVENVptr env, ZRVLPptr lp) const {
    SymModel c = *this;  // the interface takes writable arrays
    ASSERT_EQ(ZRVnewcols(env, lp, cols(), c.obj.data(), c.lb.data(), c.ub.data(), c.type.data(), nullptr), 0);
    for (Row &r : c.rows) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto [j, a] : r.terms) ind.push_back(j), val.push_back(a);
      int beg = 0;
      ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, static_cast<int>(ind.size()), &r.rhs, &r.sense, &beg, ind.data(), val.data(),
                           nullptr, nullptr),
                0);
    }
    ASSERT_EQ(ZRVchgobjsen(env, lp, objsense), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
  }
};

// Replaces *lp by a new problem holding the model.
inline void reload(ZRVENVptr env, ZRVLPptr *lp, const SymModel &m) {
  ZRVfreeprob(env, lp);
  int st = 0;
  *lp = ZRVcreateprob(env, &st, "sym");
  ASSERT_NE(*lp, nullptr);
  m.load(env, *lp);
}

// Pigeons into holes: each pigeon in a hole, no two pigeons in one hole (a
// row per pair); binary x(p, h) is column p * holes + h. Infeasible when
// there are more pigeons than holes.
inline SymModel pigeon_hole_model(int pigeons, int holes) {
  SymModel m;
  for (int k = 0; k < pigeons * holes; ++k) m.col(0, 0, 1, 'B');
  for (int p = 0; p < pigeons; ++p) {
    std::vector<std::pair<int, double>> row;
    for (int h = 0; h < holes; ++h) row.push_back({p * holes + h, 1.0});
    m.row(row, 'G', 1);
  }
  for (int h = 0; h < holes; ++h)
    for (int p = 0; p < pigeons; ++p)
      for (int q = p + 1; q < pigeons; ++q) m.row({{p * holes + h, 1.0}, {q * holes + h, 1.0}}, 'L', 1);
  return m;
}

// Items of the given sizes into `bins` identical bins of capacity 100:
// binary x(i, b) is column b * items + i, the bin's use y(b) column
// bins * items + b; the bins used are minimised.
inline SymModel bin_packing_model(const std::vector<int> &sizes, int bins) {
  SymModel m;
  const int items = static_cast<int>(sizes.size());
  for (int k = 0; k < bins * items; ++k) m.col(0, 0, 1, 'B');
  for (int b = 0; b < bins; ++b) m.col(1, 0, 1, 'B');
  for (int i = 0; i < items; ++i) {
    std::vector<std::pair<int, double>> row;
    for (int b = 0; b < bins; ++b) row.push_back({b * items + i, 1.0});
    m.row(row, 'E', 1);
  }
  for (int b = 0; b < bins; ++b) {
    std::vector<std::pair<int, double>> row;
    for (int i = 0; i < items; ++i) row.push_back({b * items + i, static_cast<double>(sizes[i])});
    row.push_back({bins * items + b, -100.0});
    m.row(row, 'L', 0);
  }
  return m;
}

// Items of pairwise different weights, each assigned to exactly one of
// `machines` interchangeable machines (binary x(i, j), column i * machines +
// j); a capacity row per machine. cost[i] is the cost of item i on every
// machine; machine0_extra is added to the costs on machine 0 (0 keeps the
// machines interchangeable).
inline SymModel machine_model(const std::vector<double> &weights, int machines, double capacity,
                              double machine0_extra = 0, char type = 'B') {
  SymModel m;
  const int items = static_cast<int>(weights.size());
  for (int i = 0; i < items; ++i)
    for (int j = 0; j < machines; ++j) m.col(1.0 + i + (j == 0 ? machine0_extra : 0), 0, 1, type);
  for (int i = 0; i < items; ++i) {
    std::vector<std::pair<int, double>> t;
    for (int j = 0; j < machines; ++j) t.push_back({i * machines + j, 1.0});
    m.row(t, 'E', 1);
  }
  for (int j = 0; j < machines; ++j) {
    std::vector<std::pair<int, double>> t;
    for (int i = 0; i < items; ++i) t.push_back({i * machines + j, weights[i]});
    m.row(t, 'L', capacity);
  }
  return m;
}

// The candidate patterns of a list as plain vectors.
struct FoundPattern {
  int flag, blocks, size;
  std::vector<int> columns;
  int at(int b, int p) const { return columns[b * size + p]; }
};

inline std::vector<FoundPattern> patterns_of(const SymmPatternNode *head) {
  std::vector<FoundPattern> out;
  for (const SymmPatternNode *p = head; p; p = p->next) {
    const SymmetricPattern &s = p->pattern;
    out.push_back({s.objective_flag, s.blocks, s.size, std::vector<int>(s.columns, s.columns + s.blocks * s.size)});
  }
  return out;
}
