// The SOS reductions of the MIP presolve on small presolve records: hand
// cases for the bounds, the partition rows, the row tests and the
// compaction, and brute force over random small models with sets, rows and
// boxes (every integer point that satisfies the sets and rows stays, none
// that breaks them is let in, and every removed column's record gives its
// value back).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/presolve/sos_reductions.h"
#include "presolve/sos_fixture.h"
#include "runtime/status_codes.h"

namespace {

// Expected texts are compared whole with results, so run() empties it first and a match covers the
// messages of that one call only.
class SosReductionTest : public SosPresolveTest {
 protected:
  int run() {
    results.clear();
    return mip_presolve_sos(env, lp, d);
  }
};

// One run of the reductions and the record it should leave. For a nonzero status only status and
// message are compared; at_zero, set_types and eliminated then have no effect on the outcome.
struct SosCase {
  const char *name;
  DenseModel m;
  std::string types;
  std::vector<SetSpec> sets;
  int status;
  std::vector<int32_t> at_zero;  // columns removed at zero
  std::string set_types;         // the record's sets afterwards
  int32_t eliminated;            // sets counted as eliminated
  const char *message;
  std::vector<int32_t> first_set = {};  // members of the first set afterwards (empty: not checked)
};

// The row keeps the sum of the columns at or below 100, far above what the boxes here allow (eight
// columns up to 2 reach 16). Outcomes therefore follow from bounds and sets alone.
DenseModel sum_row(std::vector<double> lb, std::vector<double> ub) {
  // The size is read before lb is moved from below.
  const size_t n = lb.size();
  return box_model(std::vector<double>(n, 1.0), std::move(lb), std::move(ub), {std::vector<double>(n, 1.0)}, {'L'},
                   {100.0});
}

// A lower bound above zero forces a member to be nonzero. With member 4 of eight forced in a type
// 2 set, only 3 or 5 can join it, so 0, 1, 2, 6 and 7 go. In the row x0 + 0.2 x1 + x2 >= 1.5, a
// nonzero x1 means x0 = 0 and at most 1.2, so x1 goes; at 3 even x0 = x2 = 1 gives only 2. A
// zero-fixed member inside a type 2 set has to stay, since dropping it would make its neighbours
// adjacent.
TEST_F(SosReductionTest, BoundsAndRowsSettleSets) {
  const std::vector<SosCase> cases = {
      {"two forced members of a type 1 set", sum_row({1, 1, 0}, {2, 2, 2}), "III", {{'1', {0, 1, 2}}},
       ZRVERR_PRESOLVE_INFEASIBLE, {}, "1", 0, "Inconsistency between regular and SOS constraints.\n"},
      {"adjacent forced members of a type 2 set", sum_row({0, 1, 1, 0, 0}, {2, 2, 2, 2, 2}), "IIIII",
       {{'2', {0, 1, 2, 3, 4}}}, 0, {0, 3, 4}, "", 1, "MIP Presolve eliminated 1 redundant SOS constraints.\n"},
      {"forced members two apart", sum_row({0, 1, 0, 1, 0}, {2, 2, 2, 2, 2}), "IIIII", {{'2', {0, 1, 2, 3, 4}}},
       ZRVERR_PRESOLVE_INFEASIBLE, {}, "2", 0, "Inconsistency between regular and SOS constraints.\n"},
      {"one forced member at position five of eight", sum_row({0, 0, 0, 0, 1, 0, 0, 0}, std::vector<double>(8, 2)),
       "IIIIIIII", {{'2', {0, 1, 2, 3, 4, 5, 6, 7}}}, 0, {0, 1, 2, 6, 7}, "2", 0, ""},
      {"continuous members of a partition row become binaries",
       box_model({1, 2, 3, 1}, {0, 0, 0, 0}, {1, 1, 1, 4}, {{1, 1, 1, 0}, {1, 2, 3, 1}}, {'E', 'L'}, {1, 10}),
       "CCCC", {{'1', {0, 1, 2}}}, 0, {}, "", 1, "MIP Presolve eliminated 1 redundant SOS constraints.\n"},
      {"a row excludes a member", box_model({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 0.2, 1}}, {'G'}, {1.5}), "CCC",
       {{'1', {0, 1}}}, 0, {1}, "", 1, "MIP Presolve eliminated 1 redundant SOS constraints.\n"},
      {"a row the set cannot meet", box_model({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 0.2, 1}}, {'G'}, {3}), "CCC",
       {{'1', {0, 1}}}, ZRVERR_PRESOLVE_INFEASIBLE, {}, "1", 0, ""},
      {"a type 2 pair that cannot meet a row",
       box_model({1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, 1, 1, 1}, {5, 5, 0, 0}}, {'E', 'G'}, {1, 2}), "CCCC",
       {{'2', {0, 1, 2, 3}}}, 0, {3}, "2", 0, ""},
      {"a retired single-member set goes uncounted", sum_row({0, 0}, {1, 1}), "BB", {{'1', {0}}, {'1', {0, 1}}}, 0,
       {}, "1", 0, ""},
      {"zeros leave a type 2 set only at its ends", sum_row({0, 0, 0, 0, 0}, {0, 1, 0, 1, 1}), "IIIII",
       {{'2', {0, 1, 2, 3, 4}}}, 0, {}, "2", 0, "", {1, 2, 3, 4}},
  };
  for (const SosCase &c : cases) {
    SCOPED_TRACE(c.name);
    start_mip(c.m, c.types, c.sets);
    EXPECT_EQ(run(), c.status);
    EXPECT_EQ(results, c.message);
    if (c.status == 0) {
      EXPECT_EQ(removed_at_zero(), c.at_zero);
      EXPECT_EQ(set_types(), c.set_types);
      EXPECT_EQ(d->other_count_2, c.eliminated);
      // A removed column must also have its zero in the record that gives values back, not merely
      // be inactive.
      for (int32_t j : c.at_zero) EXPECT_EQ(recorded_value(j), 0.0) << "column " << j;
      if (!c.first_set.empty()) EXPECT_EQ(set_members(0), c.first_set);
    }
    next_case();
  }
}

// At most one member is nonzero and the members sum to 1, so that member equals 1 and the others
// 0, which makes the continuous columns binary. Both rows hold all three members, so each integer
// count rises from 0 to 3. Column 3 is outside the set and stays continuous.
TEST_F(SosReductionTest, PartitionMembersBecomeBinariesCountedInTheirRows) {
  start_mip(box_model({1, 2, 3, 1}, {0, 0, 0, 0}, {1, 1, 1, 4}, {{1, 1, 1, 0}, {1, 2, 3, 1}}, {'E', 'L'}, {1, 10}),
            "CCCC", {{'1', {0, 1, 2}}});
  EXPECT_EQ(d->row_int_count[0], 0);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(std::string(d->col_type, 4), "BBBC");
  EXPECT_EQ(d->row_int_count[0], 3);
  EXPECT_EQ(d->row_int_count[1], 3);
  EXPECT_EQ(sos_map(), (std::vector<int32_t>{-1}));
  for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(d->col_keep[j] & PRE_KEEP_SOS, 0) << "column " << j;
}

// With at most one of x0 and x1 nonzero, x0 + x1 cannot exceed 1, so the first row says nothing
// new. The second can still reach 2 through x2, above its 1.5, and has to stay.
TEST_F(SosReductionTest, ARowTheSetMakesRedundantIsRemoved) {
  start_mip(box_model({-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 0}, {1, 1, 1}}, {'L', 'L'}, {1, 1.5}), "BBB",
            {{'1', {0, 1}}});
  ASSERT_EQ(run(), 0);
  EXPECT_LT(d->row_active[0], 0);
  EXPECT_GE(d->row_active[1], 0);
  EXPECT_EQ(set_types(), "1");
  EXPECT_EQ(d->col_keep[0], PRE_KEEP_SOS_MEMBER | PRE_KEEP_SOS_NOT_AT_UPPER);
}

// Later sets of the copy move down and the map of the problem's sets follows
// them; a dropped set maps to -1.
TEST_F(SosReductionTest, CompactionKeepsTheMapOfTheProblemsSets) {
  // The lower bound 1 on column 1 settles the first set. The two survivors share column 4, and the
  // last one is read back at its new index 1.
  start_mip(sum_row({0, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}), "BBBBBB",
            {{'1', {0, 1}}, {'2', {2, 3, 4}}, {'1', {4, 5}}});
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(set_types(), "21");
  EXPECT_EQ(sos_map(), (std::vector<int32_t>{-1, 0, 1}));
  EXPECT_EQ(set_members(1), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(d->other_count_2, 1);
}

// ---------------------------------------------------------------------------
// Brute force.

struct Model {
  DenseModel m;
  std::string types;
  std::vector<SetSpec> sets;
};

// Columns are all integer with at most three values each, so six columns give no more than 729
// points and full enumeration stays cheap.
Model random_model(std::mt19937 &rng) {
  // Both ends are included.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Model out;
  const int n = pick(3, 6), rows = pick(1, 3);
  std::vector<double> lb, ub, obj;
  for (int j = 0; j < n; ++j) {
    const int l = pick(0, 5) == 0 ? (pick(0, 1) ? 1 : -1) : 0;
    lb.push_back(l);
    ub.push_back(l + pick(0, 2));
    obj.push_back(pick(-3, 3));
    // Boxes [0, 0] and [0, 1] give a binary; a box starting at 1 or -1, or of width 2, gives a
    // general integer.
    out.types += ub.back() - lb.back() <= 1 && lb.back() == 0 ? 'B' : 'I';
  }
  std::vector<std::vector<double>> a;
  std::vector<char> sense;
  std::vector<double> rhs;
  for (int i = 0; i < rows; ++i) {
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j)
      if (pick(0, 2) != 0) row[static_cast<size_t>(j)] = pick(-2, 3);
    a.push_back(row);
    sense.push_back("LGE"[pick(0, 2)]);
    rhs.push_back(pick(-1, 4));
  }
  const int nsets = pick(1, 2);
  for (int k = 0; k < nsets; ++k) {
    SetSpec s{pick(0, 1) ? '2' : '1', {}};
    std::vector<int32_t> cols;
    for (int j = 0; j < n; ++j) cols.push_back(j);
    // Shuffling makes the order of members differ from column order, which matters for type 2
    // sets, where adjacency is by position in the set.
    std::shuffle(cols.begin(), cols.end(), rng);
    s.members.assign(cols.begin(), cols.begin() + pick(2, std::min(n, 5)));
    out.sets.push_back(s);
  }
  // Often a partition row over the first set.
  if (pick(0, 1)) {
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    for (int32_t j : out.sets[0].members) row[static_cast<size_t>(j)] = 1;
    a.push_back(row);
    sense.push_back('E');
    rhs.push_back(1);
  }
  out.m = box_model(obj, lb, ub, a, sense, rhs);
  return out;
}

// Decides whether a point of the given model's full column space satisfies what the run left
// behind, so its answer can be compared with the verdict on the given model.
class SosBruteForceTest : public SosReductionTest {
 protected:
  // The record's working problem, its fixed columns and its sets at x.
  bool reduced_holds(const std::vector<double> &x) const {
    for (int32_t j = 0; j < d->col_count; ++j) {
      const double v = x[static_cast<size_t>(j)];
      // A removed column admits just its fixed value, compared exactly; the others get their box
      // with a tolerance.
      if (d->col_active[j] < 0 ? v != d->col_lb[j] : (v < d->col_lb[j] - 1e-9 || v > d->col_ub[j] + 1e-9))
        return false;
    }
    for (int32_t i = 0; i < d->row_count; ++i) {
      if (d->row_active[i] < 0) continue;
      double act = 0.0;
      // Removed columns are left out of the activity, so their share must already be in the
      // right-hand side. A column fixed at 1 with coefficient 2 in a row <= 3 needs a stored
      // right-hand side of 1, or points are judged wrongly.
      for (int64_t k = d->row_beg[i]; k < d->row_end[i]; ++k)
        if (d->col_active[d->row_ind[k]] > 0) act += d->row_val[k] * x[static_cast<size_t>(d->row_ind[k])];
      const double b = d->row_rhs[i];
      const char s = d->row_sense[i];
      if ((s == 'L' && act > b + 1e-9) || (s == 'G' && act < b - 1e-9) || (s == 'E' && std::fabs(act - b) > 1e-9))
        return false;
    }
    std::vector<SetSpec> left;
    // Without a copy no set is left to check, and entries of other types are passed over.
    if (const SosStore *s = presolve_sos_copy(d))
      for (int32_t k = 0; k < s->count; ++k)
        if (s->types[k] == '1' || s->types[k] == '2')
          left.push_back({s->types[k], std::vector<int32_t>(s->members + s->begins[k], s->members + s->begins[k + 1])});
    return sets_hold(left, x);
  }
};

TEST_F(SosBruteForceTest, IntegerPointsOfTheSetsAndRowsAreKeptExactly) {
  // The fixed seed repeats the same models from run to run, though the standard distributions and
  // shuffle may draw differently under another library.
  std::mt19937 rng(20261230);
  int reduced = 0, infeasible = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    const Model md = random_model(rng);
    start_mip(md.m, md.types, md.sets);
    const int n = md.m.ncols();
    // Every integer point of the box, with its verdict on the given model.
    std::vector<std::vector<double>> points(1);
    for (int j = 0; j < n; ++j) {
      std::vector<std::vector<double>> next;
      // Each pass extends every partial point by each value of column j, so points ends as the
      // full product of the boxes.
      for (const auto &p : points)
        for (double v = md.m.lb[static_cast<size_t>(j)]; v <= md.m.ub[static_cast<size_t>(j)]; v += 1) {
          next.push_back(p);
          next.back().push_back(v);
        }
      points.swap(next);
    }
    std::vector<bool> holds;
    bool any = false;
    for (const auto &x : points) {
      // Verdicts are taken before run() changes the record.
      holds.push_back(violation(x) <= 1e-9 && sets_hold(md.sets, x));
      any = any || holds.back();
    }
    const int st = run();
    // Reporting infeasibility is right only if no point holds. The run need not detect every such
    // model: with status 0, the comparison below then requires the reduced record to reject all
    // points too.
    if (st == ZRVERR_PRESOLVE_INFEASIBLE) {
      EXPECT_FALSE(any) << "infeasible reported for a model with a point";
      ++infeasible;
      next_case();
      continue;
    }
    ASSERT_EQ(st, 0);
    if (d->other_count_2 > 0 || d->cols_removed > 0 || d->rows_removed > 0) ++reduced;
    // Equality tests both directions: a point lost means a reduction cut too much, a point let in
    // means a row or set was dropped that the rest does not imply.
    for (size_t p = 0; p < points.size(); ++p)
      EXPECT_EQ(reduced_holds(points[p]), holds[p]) << "point " << p << (holds[p] ? " lost" : " let in");
    for (int32_t j = 0; j < d->col_count; ++j)
      if (d->col_active[j] < 0) EXPECT_EQ(recorded_value(j), d->col_lb[j]) << "column " << j;
    next_case();
  }
  // The models exercise the reductions, not only the way through.
  EXPECT_GT(reduced, 40);
  // Without these minimum counts, a run that reduced nothing and never reported infeasibility
  // would pass every comparison above.
  EXPECT_GT(infeasible, 5);
}

}  // namespace
