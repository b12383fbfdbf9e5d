// The lattice passes of the MIP presolve on small presolve records: the
// equality pass (progressions every feasible point keeps) and the dual pass
// (progressions some optimum keeps), checked on hand-solved rows and against
// brute-force enumeration of random small models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/presolve/lattice_reduction.h"
#include "presolve/reduction_fixture.h"
#include "presolve/working/column_lattice.h"

namespace {

constexpr double kInf = 1e20;

struct Pair {
  double step, offset;
};

class LatticePassTest : public ReductionTest {
 protected:
  // Loads m with the given column types and the lattice from them, then
  // overrides the pairs listed in preset.
  void load_mip(const DenseModel &m, const std::string &types, const std::vector<std::pair<int, Pair>> &preset = {}) {
    start(m);
    make_mip(types);
    prop_lattice_reset_types(env, d);
    for (const auto &[j, p] : preset) {
      d->col_lattice->pairs[2 * j] = p.step;
      d->col_lattice->pairs[2 * j + 1] = p.offset;
    }
  }
  Pair pair(int j) const { return {prop_lattice_step(d->col_lattice, j), prop_lattice_offset(d->col_lattice, j)}; }
  std::vector<double> pairs() const {
    return std::vector<double>(d->col_lattice->pairs, d->col_lattice->pairs + 2 * d->col_count);
  }
};

DenseModel rows(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
                std::vector<std::vector<double>> a, std::vector<char> sense, std::vector<double> rhs) {
  DenseModel m;
  m.obj = std::move(obj), m.lb = std::move(lb), m.ub = std::move(ub);
  m.a = std::move(a), m.sense = std::move(sense), m.rhs = std::move(rhs);
  return m;
}

// ---------------------------------------------------------------------------
// Equality pass.

struct EqualityCase {
  const char *name;
  DenseModel m;
  std::string types;
  std::vector<std::pair<int, Pair>> preset;
  int status;
  int col;  // the column checked
  Pair want;
  double want_lb, want_ub;
};

TEST_F(LatticePassTest, EqualityRowsGiveProgressions) {
  const std::vector<EqualityCase> cases = {
      // x is odd; y is not examined (the smallest normalised weight is 1).
      {"2x+4y=6", rows({0, 0}, {0, 0}, {4, 10}, {{2, 4}}, {'E'}, {6}), "II", {}, 0, 0, {2, 1}, 1, 3},
      {"2x+4y=6 leaves y", rows({0, 0}, {0, 0}, {4, 10}, {{2, 4}}, {'E'}, {6}), "II", {}, 0, 1, {1, 0}, 0, 10},
      // The continuous z takes the even values the integer terms leave.
      {"2x+4y+z=6", rows({0, 0, 0}, {0, 0, -kInf}, {5, 5, kInf}, {{2, 4, 1}}, {'E'}, {6}), "IIC", {}, 0, 2,
       {2, 0}, -kInf, kInf},
      {"2x+4y+z=6 leaves x", rows({0, 0, 0}, {0, 0, -kInf}, {5, 5, kInf}, {{2, 4, 1}}, {'E'}, {6}), "IIC", {}, 0,
       0, {1, 0}, 0, 5},
      // Rows that change nothing.
      {"two continuous", rows({0, 0, 0}, {0, 0, 0}, {9, 9, 9}, {{2, 1, 1}}, {'E'}, {6}), "ICC", {}, 0, 0, {1, 0},
       0, 9},
      {"single entry", rows({0}, {0}, {9}, {{2}}, {'E'}, {6}), "I", {}, 0, 0, {1, 0}, 0, 9},
      {"3x+3y+3z=3", rows({0, 0, 0}, {0, 0, 0}, {9, 9, 9}, {{3, 3, 3}}, {'E'}, {3}), "III", {}, 0, 0, {1, 0}, 0, 9},
      {"inequality", rows({0, 0}, {0, 0}, {4, 10}, {{2, 4}}, {'L'}, {6}), "II", {}, 0, 0, {1, 0}, 0, 4},
      // A continuous column with a step from elsewhere counts as a lattice column.
      {"x+2y=3, y continuous on (1, 0)", rows({0, 0}, {0, 0}, {9, 9}, {{2, 4}}, {'E'}, {6}), "IC", {{1, {1, 0}}},
       0, 0, {2, 1}, 1, 9},
      // Another step: the larger one stays, no conflict.
      {"larger step kept", rows({0, 0}, {0, 0}, {8, 10}, {{2, 4}}, {'E'}, {6}), "II", {{0, {4, 0}}}, 0, 0, {4, 0},
       0, 8},
      // The odd x of [0, 0] has no value left.
      {"empty range", rows({0, 0}, {0, 0}, {0, 10}, {{2, 4}}, {'E'}, {6}), "II", {}, ZRVERR_PRESOLVE_INFEASIBLE, 0,
       {2, 1}, 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    load_mip(c.m, c.types, c.preset);
    const int64_t before = d->bound_changes;
    EXPECT_EQ(prop_lattice_reduce_equalities(env, d, 1), c.status);
    EXPECT_EQ(pair(c.col).step, c.want.step);
    EXPECT_EQ(pair(c.col).offset, c.want.offset);
    if (c.status == 0) {
      EXPECT_EQ(d->col_lb[c.col], c.want_lb);
      EXPECT_EQ(d->col_ub[c.col], c.want_ub);
      const bool moved = c.want_lb != c.m.lb[c.col] || c.want_ub != c.m.ub[c.col];
      if (moved) {
        EXPECT_GT(d->bound_changes, before);
      }
    }
    next_case();
  }
}

TEST_F(LatticePassTest, EqualityPassFollowsTheRoundsLists) {
  // Ten rows 2 x_i + 4 x_(i+1) = 6 over integers, x7 preset on (0.5, 0).
  DenseModel m;
  for (int j = 0; j < 11; ++j) m.obj.push_back(0), m.lb.push_back(0), m.ub.push_back(9);
  for (int i = 0; i < 10; ++i) {
    std::vector<double> row(11, 0.0);
    row[i] = 2, row[i + 1] = 4;
    m.a.push_back(row), m.sense.push_back('E'), m.rhs.push_back(6);
  }
  load_mip(m, std::string(11, 'I'), {{7, {0.5, 0}}});
  auto steps = [&] {
    std::vector<double> v;
    for (int j = 0; j < 11; ++j) v.push_back(pair(j).step);
    return v;
  };
  ASSERT_EQ(presolve_lists_create(d), 0);
  ASSERT_EQ(presolve_round_end(env, d), 0);  // nothing changed: empty lists
  presolve_mark_changed(d, 3, 0, 0, ticks());  // row 3 and its columns 3, 4
  ASSERT_EQ(presolve_round_end(env, d), 0);
  // Only row 3 is read: x3 becomes odd, within [1, 9].
  ASSERT_EQ(prop_lattice_reduce_equalities(env, d, 0), 0);
  EXPECT_EQ(steps(), (std::vector<double>{1, 1, 1, 2, 1, 1, 1, 0.5, 1, 1, 1}));
  EXPECT_EQ(d->col_lb[3], 1);
  EXPECT_EQ(d->col_ub[3], 9);
  // full reads every row, but the normalisation still takes the listed
  // columns only: x7 keeps (0.5, 0), so row 6 holds two unit weights and x6
  // stays; row 7 makes x7 odd. Row 2 meets the odd x3: 2 x2 = 2 - 8k, x2 is
  // 1 modulo 4.
  ASSERT_EQ(prop_lattice_reduce_equalities(env, d, 1), 0);
  EXPECT_EQ(steps(), (std::vector<double>{2, 2, 4, 2, 2, 2, 1, 2, 2, 2, 1}));
  for (int j : {0, 1, 2, 3, 7}) EXPECT_EQ(pair(j).offset, 1.0) << j;
  EXPECT_EQ(d->col_lb[2], 1);
}

// ---------------------------------------------------------------------------
// Dual pass.

struct DualCase {
  const char *name;
  DenseModel m;
  std::string types;
  bool set_member;  // column 0 in a special ordered set
  int col;
  Pair want;
  double want_lb;
};

TEST_F(LatticePassTest, OneWayColumnsTakeTheProgressionOfTheirRows) {
  const std::vector<DualCase> cases = {
      // min x, x + 2y >= 3: some optimum has x = 3 - 2y, odd.
      {"x+2y>=3 free x", rows({1, 0}, {-kInf, 0}, {kInf, 5}, {{1, 2}}, {'G'}, {3}), "CI", false, 0, {2, 1}, -kInf},
      {"x+2y>=3 x>=0", rows({1, 0}, {0, 0}, {kInf, 5}, {{1, 2}}, {'G'}, {3}), "CI", false, 0, {1, 0}, 0},
      // A zero cost takes the rows' direction; both rows lock x from below.
      {"two G rows", rows({0, 0, 0}, {-kInf, 0, 0}, {kInf, 5, 5}, {{1, 4, 0}, {1, 0, 6}}, {'G', 'G'}, {3, 3}),
       "CII", false, 0, {2, 1}, -kInf},
      {"directions disagree",
       rows({0, 0, 0}, {-kInf, 0, 0}, {kInf, 5, 5}, {{1, 4, 0}, {1, 0, 6}}, {'G', 'L'}, {3, 9}), "CII", false, 0,
       {0, 0}, -kInf},
      {"cost disagrees", rows({-1, 0}, {-kInf, 0}, {kInf, 5}, {{1, 2}}, {'G'}, {3}), "CI", false, 0, {0, 0}, -kInf},
      {"equality row", rows({1, 0}, {-kInf, 0}, {kInf, 5}, {{1, 2}}, {'E'}, {3}), "CI", false, 0, {0, 0}, -kInf},
      {"other column without lattice", rows({1, 0}, {-kInf, 0}, {kInf, 5}, {{1, 2}}, {'G'}, {3}), "CC", false, 0,
       {0, 0}, -kInf},
      // Set members need the offset 0.
      {"set member, offset 1", rows({1, 0}, {-kInf, 0}, {kInf, 5}, {{1, 2}}, {'G'}, {3}), "CI", true, 0, {0, 0},
       -kInf},
      {"set member, offset 0", rows({1, 0}, {-kInf, 0}, {kInf, 5}, {{1, 2}}, {'G'}, {0}), "CI", true, 0, {2, 0},
       -kInf},
      // An integer column takes a proper multiple of its step only.
      {"integer x+3y>=0", rows({1, 0}, {0, -5}, {30, 5}, {{1, 3}}, {'G'}, {0}), "II", false, 0, {3, 0}, 0},
      {"integer x+1.5y>=0", rows({1, 0}, {0, -5}, {30, 5}, {{1, 1.5}}, {'G'}, {0}), "II", false, 0, {1, 0}, 0},
      {"integer offset off the lattice", rows({1, 0}, {0, -5}, {30, 5}, {{1, 3}}, {'G'}, {1}), "II", false, 0,
       {1, 0}, 0},
      // The column may rest at its bounds: they join the divisor.
      {"bound off the progression", rows({1, 0}, {1, -5}, {30, 5}, {{1, 3}}, {'G'}, {0}), "II", false, 0, {1, 0}, 1},
      {"bound on the progression", rows({1, 0}, {3, -5}, {30, 5}, {{1, 3}}, {'G'}, {0}), "II", false, 0, {3, 0}, 3},
      {"continuous, bounds 1 and 7", rows({1, 0}, {1, -5}, {7, 5}, {{1, 2}}, {'G'}, {3}), "CI", false, 0, {2, 1},
       1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    load_mip(c.m, c.types);
    if (c.set_member) {
      if (!d->col_keep) d->col_keep = static_cast<int32_t *>(mem_calloc(d->col_capacity, sizeof(int32_t)));
      d->col_keep[0] |= PRE_KEEP_SOS;
    }
    EXPECT_EQ(prop_lattice_reduce_columns(env, d, 1), 0);
    EXPECT_EQ(pair(c.col).step, c.want.step);
    EXPECT_EQ(pair(c.col).offset, c.want.offset);
    EXPECT_EQ(d->col_lb[c.col], c.want_lb);
    next_case();
  }
}

TEST_F(LatticePassTest, DualPassSkipsLongRowsAndFlaggedColumns) {
  // An integer column in a row of 101 entries (all 3 y_k) is left alone; the
  // same row with 100 entries gives it step 3.
  for (int others : {100, 99}) {
    SCOPED_TRACE(others);
    DenseModel m;
    std::vector<double> row;
    m.obj.push_back(1), m.lb.push_back(0), m.ub.push_back(kInf), row.push_back(1);
    for (int k = 0; k < others; ++k) m.obj.push_back(0), m.lb.push_back(0), m.ub.push_back(1), row.push_back(3);
    m.a.push_back(row), m.sense.push_back('G'), m.rhs.push_back(0);
    load_mip(m, std::string(others + 1, 'I'));
    EXPECT_EQ(prop_lattice_reduce_columns(env, d, 1), 0);
    EXPECT_EQ(pair(0).step, others == 100 ? 1.0 : 3.0);
    next_case();
  }
  // A column presolve keeps for quadratic terms is left alone.
  DenseModel m = rows({1, 0}, {-kInf, 0}, {kInf, 5}, {{1, 2}}, {'G'}, {3});
  load_mip(m, "CI");
  d->col_keep = static_cast<int32_t *>(mem_calloc(d->col_capacity, sizeof(int32_t)));
  d->col_keep[0] = 0x10;
  EXPECT_EQ(prop_lattice_reduce_columns(env, d, 1), 0);
  EXPECT_EQ(pair(0).step, 0.0);
}

TEST_F(LatticePassTest, NoMemoryChangesNothing) {
  DenseModel m = rows({1, 0}, {0, 0}, {4, 10}, {{2, 4}}, {'E'}, {6});
  for (auto pass : {prop_lattice_reduce_equalities, prop_lattice_reduce_columns}) {
    load_mip(m, "II", {{1, {0.5, 0}}});
    const std::vector<double> before = pairs();
    mem_fail_after(1);
    EXPECT_EQ(pass(env, d, 1), ZRVERR_NO_MEMORY);
    mem_fail_after(0);
    EXPECT_EQ(pairs(), before);
    EXPECT_EQ(d->col_lb[0], 0);
    EXPECT_EQ(d->col_ub[0], 4);
    next_case();
  }
}

// ---------------------------------------------------------------------------
// Random small models against enumeration.

// A model of integer columns in small boxes, some on a coarser progression,
// and at most one continuous column (the last), minimised. For the dual
// pass the continuous column is always there and mostly locked one way.
struct SmallModel {
  DenseModel m;
  std::string types;
  std::vector<std::pair<int, Pair>> preset;
};

SmallModel random_model(std::mt19937 &rng, bool equalities) {
  auto pick = [&](const std::vector<double> &v) {
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
  };
  SmallModel s;
  const int nint = 3;
  const bool cont = !equalities || std::uniform_int_distribution<int>(0, 1)(rng) == 1;
  const int n = nint + (cont ? 1 : 0);
  for (int j = 0; j < n; ++j) {
    const bool c = j == nint;
    s.types.push_back(c ? 'C' : 'I');
    s.m.obj.push_back(c && !equalities ? pick({0, 1, 1, 2}) : pick({-2, -1, 0, 0, 1, 2}));
    const double lo = c ? pick({-9.5, -6, -3, 0, -40}) : pick({-3, -2, 0, 0, 1});
    s.m.lb.push_back(lo);
    s.m.ub.push_back(lo + (c ? pick({5, 12, 15.5, 80}) : pick({3, 5, 7})));
    const double kind = c ? 0 : pick({0, 0, 0, 1, 2, 3});
    if (kind > 0) s.preset.push_back({j, kind == 1 ? Pair{2, 0} : kind == 2 ? Pair{2, 1} : Pair{3, 1}});
  }
  const int nrows = std::uniform_int_distribution<int>(1, 3)(rng);
  for (int i = 0; i < nrows; ++i) {
    std::vector<double> row(n, 0.0);
    for (int j = 0; j < n; ++j) row[j] = pick({0, 1, -1, 2, -2, 3, 4, -4, 6, 0.5});
    const char sense = equalities ? (i == 0 ? 'E' : pick({'L', 'G', 'E'})) : pick({'L', 'G', 'G', 'E'});
    if (cont) {
      const double a = pick({0, 1, 1, 2, 0.5});
      // Mostly a lock from below (the cost pushes down), sometimes any sign.
      row[nint] = equalities || pick({0, 0, 1}) == 1 ? a * pick({1, -1}) : sense == 'L' ? -a : a;
    }
    s.m.a.push_back(row);
    s.m.sense.push_back(sense);
    s.m.rhs.push_back(pick({-3, 0, 1, 2, 3, 4, 5, 6, 8}));
  }
  return s;
}

// What enumeration finds over the integer columns (each on its lattice
// within lb..ub), the continuous column taking the best value its rows,
// bounds and lattice allow: the integer parts of feasible points and the
// optimum (nan when infeasible).
struct Enumerated {
  std::vector<std::vector<int>> points;
  double optimum = NAN;
};

// The lattice values in [lo, hi] of a pair (any value without step): the
// one that minimises c x, or nan when there is none.
double best_on_lattice(double lo, double hi, Pair p, double c) {
  const double tol = 1e-9;
  if (lo > hi + tol) return NAN;
  if (p.step == 0) return c > 0 ? lo : hi;
  const double first = p.offset + p.step * std::ceil((lo - p.offset) / p.step - tol);
  const double last = p.offset + p.step * std::floor((hi - p.offset) / p.step + tol);
  if (first > last + tol) return NAN;
  return c > 0 ? first : last;
}

// Integer columns lie on every lattice listed; the continuous column, on
// which no preset is put, on the last one.
Enumerated enumerate(const SmallModel &s, const double *lb, const double *ub,
                     const std::vector<const ColumnLattice *> &lattices) {
  const ColumnLattice *lat = lattices.back();
  const DenseModel &m = s.m;
  const int n = m.ncols();
  const int nint = s.types.back() == 'C' ? n - 1 : n;
  Enumerated out;
  std::vector<int> x(nint);
  std::vector<int> lo(nint), hi(nint);
  for (int j = 0; j < nint; ++j) lo[j] = int(std::ceil(lb[j] - 1e-9)), hi[j] = int(std::floor(ub[j] + 1e-9));
  for (int j = 0; j < nint; ++j)
    if (lo[j] > hi[j]) return out;
  x = lo;
  while (true) {
    bool on = true;
    for (const ColumnLattice *l : lattices)
      for (int j = 0; j < nint && on; ++j) {
        const Pair p{prop_lattice_step(l, j), prop_lattice_offset(l, j)};
        if (p.step > 0) on = std::fabs(std::remainder(x[j] - p.offset, p.step)) <= 1e-9;
      }
    // The continuous column's range from its rows.
    double clo = nint < n ? lb[nint] : 0, chi = nint < n ? ub[nint] : 0;
    for (int i = 0; i < m.nrows() && on; ++i) {
      double act = 0;
      for (int j = 0; j < nint; ++j) act += m.a[i][j] * x[j];
      const double a = nint < n ? m.a[i][nint] : 0, rest = m.rhs[i] - act;
      const char sense = m.sense[i];
      if (a == 0) {
        on = sense == 'L' ? rest >= -1e-9 : sense == 'G' ? rest <= 1e-9 : std::fabs(rest) <= 1e-9;
        continue;
      }
      const double v = rest / a;
      if (sense == 'E' || (sense == 'L') == (a > 0)) chi = std::min(chi, v);
      if (sense == 'E' || (sense == 'L') != (a > 0)) clo = std::max(clo, v);
    }
    if (on) {
      double obj = 0;
      for (int j = 0; j < nint; ++j) obj += m.obj[j] * x[j];
      bool feasible = true;
      if (nint < n) {
        const double c = m.obj[nint];
        const double v = best_on_lattice(clo, chi, {prop_lattice_step(lat, nint), prop_lattice_offset(lat, nint)},
                                         c == 0 ? 1 : c);
        feasible = !std::isnan(v);
        obj += c * v;
      }
      if (feasible) {
        out.points.push_back(x);
        if (std::isnan(out.optimum) || obj < out.optimum) out.optimum = obj;
      }
    }
    int j = 0;
    while (j < nint && x[j] == hi[j]) x[j] = lo[j], ++j;
    if (j == nint) break;
    ++x[j];
  }
  return out;
}

TEST_F(LatticePassTest, RandomModelsKeepTheirPointsAndOptima) {
  std::mt19937 rng(20261228);
  int equality_changes = 0, dual_changes = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const bool equality = trial % 2 == 0;
    const SmallModel s = random_model(rng, equality);
    SCOPED_TRACE(trial);
    load_mip(s.m, s.types, s.preset);
    // The model as given: its columns on the preset progressions. A pass
    // may give a column another progression instead (the merge keeps the
    // larger step); the points of the model are those on both.
    ColumnLattice *given = nullptr;
    ASSERT_EQ(prop_lattice_copy(env, &given, d->col_lattice), 0);
    const Enumerated before = enumerate(s, s.m.lb.data(), s.m.ub.data(), {given});
    const std::vector<double> start_pairs = pairs();
    const int st = equality ? prop_lattice_reduce_equalities(env, d, 1) : prop_lattice_reduce_columns(env, d, 1);
    const Enumerated after = st ? Enumerated{} : enumerate(s, d->col_lb, d->col_ub, {given, d->col_lattice});
    prop_lattice_free(&given);
    if (st == ZRVERR_PRESOLVE_INFEASIBLE) {
      EXPECT_TRUE(before.points.empty());
      next_case();
      continue;
    }
    ASSERT_EQ(st, 0);
    for (int j = 0; j < d->col_count; ++j) {
      EXPECT_GE(d->col_lb[j], s.m.lb[j]);  // bounds only shrink
      EXPECT_LE(d->col_ub[j], s.m.ub[j]);
    }
    const bool changed = pairs() != start_pairs;
    if (equality) {
      // Every feasible point keeps its values.
      EXPECT_EQ(after.points, before.points);
      equality_changes += changed;
    } else {
      // Some optimum survives.
      EXPECT_EQ(std::isnan(after.optimum), std::isnan(before.optimum));
      if (!std::isnan(before.optimum)) {
        EXPECT_NEAR(after.optimum, before.optimum, 1e-9);
      }
      dual_changes += changed;
    }
    next_case();
  }
  // The models exercise both passes.
  EXPECT_GT(equality_changes, 200);
  EXPECT_GT(dual_changes, 100);
}

}  // namespace
