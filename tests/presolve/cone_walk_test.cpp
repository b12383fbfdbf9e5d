// The record walk in the cone mode: the records of the presolve of problems
// with quadratic constraints, and the linear kinds whose reduced cost is
// split between the work array and the cone part. Each case gives the
// records (newest first), the vectors the walk starts from and, worked out by
// hand, what it must leave.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hand_lp.h"
#include "presolve/postsolve/unpresolve.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/workvec.h"

namespace {

// One presolve record in test form; Walk copies v1 to v3 into value1 to value3 and points the
// record at the two vectors. Several kinds begin with entries that are no matrix column, such as a
// row number, so the meaning of ind depends on kind.
struct Rec {
  int32_t kind, index;
  std::vector<int32_t> ind;
  std::vector<double> val;
  double v1 = 0, v2 = 0, v3 = 0;
  // Set by the cases whose leading entries do not count: a PSR_CONE_SPARSE_A record with ind {1,
  // 2, 0, 3} has count 3, row 1 followed by three columns.
  int32_t count = -1;  // default: the size of ind
};

using Grad = std::vector<std::pair<int32_t, double>>;

// Four columns and two rows, zero unless a case names them. A vector left out of a case's want is
// therefore still compared, against zeros.
struct Vecs {
  std::vector<double> x{0, 0, 0, 0}, pi{0, 0}, dj{0, 0, 0, 0}, second{0, 0, 0, 0};
};

// An empty grads skips the dual vectors altogether, while an empty entry inside it, as in {{},
// {{1, 8}, {3, 2}}}, demands that constraint 0's vector has no entries.
struct Case {
  const char *name;
  std::vector<Rec> recs;  // newest first
  Vecs in, want;
  std::vector<Grad> grads{};  // wanted dual vectors of constraints 0 and 1 (empty: none checked)
  double sense = 1.0;
  std::vector<double> qc_duals{0, 0}, cone_duals{0, 0};
};

constexpr double kEps = 1e-12;

// Holds everything one walk touches. The records, w and cone point into this object's own vectors,
// so it must stay where it was built and its vectors must keep their size; a copy would still
// point at the first object and free its dual vectors twice.
struct Walk {
  std::vector<PostsolveRecord> recs;
  std::vector<Rec> store;
  PackedSparseVector grads[2] = {};
  PostsolveConeWalk cone{};
  PostsolveWalk w{};
  Vecs v;
  std::vector<double> qc_duals, cone_duals;

  Walk(const Case &c) : store(c.recs), v(c.in), qc_duals(c.qc_duals), cone_duals(c.cone_duals) {
    // Sized in full before the loop, because each record stores the address of the one after it
    // and a later growth would leave those links dangling.
    recs.resize(store.size());
    for (size_t k = 0; k < store.size(); ++k) {
      PostsolveRecord &r = recs[k];
      r = PostsolveRecord{};
      r.kind = store[k].kind;
      r.index = store[k].index;
      r.count = store[k].count >= 0 ? store[k].count : static_cast<int32_t>(store[k].ind.size());
      r.value1 = store[k].v1;
      r.value2 = store[k].v2;
      r.value3 = store[k].v3;
      r.ind = store[k].ind.data();
      r.val = store[k].val.data();
      // The list runs from newest to oldest, the order in which the walk undoes the records; the
      // last one ends it with null.
      r.next = k + 1 < store.size() ? &recs[k + 1] : nullptr;
    }
    cone.second = v.second.data();
    cone.qc_duals = qc_duals.data();
    cone.cone_duals = cone_duals.data();
    cone.gradients = grads;
    // These sizes have to fit the storage above: two dual vectors in grads, and four columns in x,
    // dj and second.
    cone.gradient_count = 2;
    cone.columns = 4;
    cone.stage_size = 2;
    w.x = v.x.data();
    w.pi = v.pi.data();
    w.dj = v.dj.data();
    w.solution_mode = 1;
    w.dual_feasible = 1;
    w.sense = c.sense;
    w.epopt = 1e-6;
    w.cone = &cone;
  }
  // The walk's work arrays are released through cone, but the dual vectors are the caller's and
  // need freeing one by one.
  ~Walk() {
    postsolve_cone_release(&cone);
    util_spvec_free(&grads[0]);
    util_spvec_free(&grads[1]);
  }
  // An empty case passes null explicitly, since data() of an empty vector need not be null.
  void run() { postsolve_walk(recs.empty() ? nullptr : recs.data(), &w); }
};

// Compares as many entries as want has, so got must be at least that long; anything beyond is not
// looked at.
void expect_vec(const char *what, const std::vector<double> &got, const std::vector<double> &want) {
  for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], kEps) << what << "[" << k << "]";
}

// Runs one case and compares all four vectors, including those the records should leave alone. The
// trace names the case in each failure message.
void check(const Case &c) {
  SCOPED_TRACE(c.name);
  Walk walk(c);
  walk.run();
  EXPECT_EQ(walk.cone.status, 0);
  expect_vec("x", walk.v.x, c.want.x);
  expect_vec("pi", walk.v.pi, c.want.pi);
  expect_vec("dj", walk.v.dj, c.want.dj);
  expect_vec("second", walk.v.second, c.want.second);
  for (size_t q = 0; q < c.grads.size(); ++q) {
    const PackedSparseVector &g = walk.grads[q];
    // Stops the case on a wrong length, because the loop below reads g.count entries of the wanted
    // vector too. Indices are compared position by position, so the order of the entries is
    // checked as well.
    ASSERT_EQ(g.count, static_cast<int32_t>(c.grads[q].size())) << "dual vector " << q;
    for (int32_t k = 0; k < g.count; ++k) {
      EXPECT_EQ(g.indices[k], c.grads[q][k].first) << "dual vector " << q;
      EXPECT_NEAR(g.values[k], c.grads[q][k].second, kEps) << "dual vector " << q;
    }
  }
}

// A negative index -j - 1 names column j complemented: -2 is column 1, whose x becomes 5 - 1 = 4
// and whose dj becomes 1 - 0.25 = 0.75. The bound rows code their constraint the same way: ind 1
// adds the dual 2 to give 1 + 2 = 3, ind -1 names constraint 0 and gives 1 + 0.5 = 1.5. With sense
// -1 the dual is subtracted, 1 - 2 = -1.
TEST(ConeWalkTest, ShiftsAndBoundRows) {
  const Case cases[] = {
      {"a shift takes the cone part into the work array",
       {{PSR_CONE_SHIFT, 0, {}, {}, 2.0}},
       {.x = {1, 0, 0, 0}, .dj = {1, 0, 0, 0}, .second = {0.5, 0, 0, 0}},
       {.x = {3, 0, 0, 0}, .dj = {1.5, 0, 0, 0}, .second = {0, 0, 0, 0}}},
      {"a reflection x = 5 - x' subtracts it",
       {{PSR_CONE_SHIFT, -2, {}, {}, 5.0}},
       {.x = {0, 1, 0, 0}, .dj = {0, 1, 0, 0}, .second = {0, 0.25, 0, 0}},
       {.x = {0, 4, 0, 0}, .dj = {0, 0.75, 0, 0}, .second = {0, 0, 0, 0}}},
      {"a bound row's dual, minimising and through a complemented constraint",
       {{PSR_EXTRA_DJ, 0, {1}, {0}}, {PSR_EXTRA_DJ, -3, {-1}, {0}}},
       {.dj = {1, 0, 1, 0}},
       {.dj = {3, 0, 1.5, 0}},
       {},
       1.0,
       {0.5, 2.0}},
      {"a bound row's dual when maximising",
       {{PSR_EXTRA_DJ, 0, {1}, {0}}},
       {.dj = {1, 0, 0, 0}},
       {.dj = {-1, 0, 0, 0}},
       {},
       -1.0,
       {0, 2.0}},
  };
  for (const Case &c : cases) check(c);
}

// These records only move value between dj and second, so the sum of the two stays the same for
// each column: 2 + 1 becomes 0 + 3 in the first case, and -1.5 + 1 becomes 0 - 0.5 in the last.
// The numbers in the names go with the record kinds, 32 for PSR_CONE_BOUND_LOWER up to 36 for
// PSR_CONE_PART_WHOLE.
TEST(ConeWalkTest, ReducedCostsMovedIntoTheCone) {
  // Serves as the missing bound; the finite bounds 3 and 4 in the cases below must keep the
  // reduced cost in dj.
  const double inf = 1e75;
  const Case cases[] = {
      {"32 on a plain column without lower bound",
       {{PSR_CONE_BOUND_LOWER, 0, {}, {}, -inf}, {PSR_CONE_BOUND_LOWER, 1, {}, {}, -inf}},
       {.dj = {2, -2, 0, 0}, .second = {1, 0, 0, 0}},
       {.dj = {0, -2, 0, 0}, .second = {3, 0, 0, 0}}},
      {"32 on a complemented column with a zero bound; a finite bound keeps it",
       {{PSR_CONE_BOUND_LOWER, -1, {}, {}, 0.0}, {PSR_CONE_BOUND_LOWER, 1, {}, {}, 3.0}},
       {.dj = {2, 2, 0, 0}},
       {.dj = {0, 2, 0, 0}, .second = {2, 0, 0, 0}}},
      {"33 with no upper bound takes the negative part",
       {{PSR_CONE_BOUND_UPPER, 0, {}, {}, inf}, {PSR_CONE_BOUND_UPPER, 1, {}, {}, 4.0}},
       {.dj = {-2, -2, 0, 0}},
       {.dj = {0, -2, 0, 0}, .second = {-2, 0, 0, 0}}},
      {"34 and 35 move a part of their sign only",
       {{PSR_CONE_PART_POSITIVE, 0}, {PSR_CONE_PART_POSITIVE, 1}, {PSR_CONE_PART_NEGATIVE, 2},
        {PSR_CONE_PART_NEGATIVE, 3}},
       {.dj = {2, -2, -3, 3}},
       {.dj = {0, -2, 0, 3}, .second = {2, 0, -3, 0}}},
      {"36 moves all of it",
       {{PSR_CONE_PART_WHOLE, 2}},
       {.dj = {0, 0, -1.5, 0}, .second = {0, 0, 1, 0}},
       {.dj = {0, 0, 0, 0}, .second = {0, 0, -0.5, 0}}},
  };
  for (const Case &c : cases) check(c);
}

// A member's cone part is rebuilt from the others. Columns 2 and 3 with 3 and 4 give the root of 9
// + 16, so 5, and the factor -1 yields +5 while 1 yields -5. The entry -4 names column 3
// complemented: 9 - 16 = -7, and the root is taken of its size, 7.
TEST(ConeWalkTest, DualsOfConeMembers) {
  // The records that stage a cone dual or a constant stand before the PSR_CONE_FIXED_NORM record
  // that uses them, since the walk meets them in that order. In the last case the factor 1e-12
  // counts as zero, so the 7 already there survives instead of being replaced by a norm of 3.
  const Case cases[] = {
      {"a staged cone dual scaled by the constant",
       {{PSR_CONE_ROW_DUAL_A, 0, {1}, {0}}, {PSR_CONE_FIXED_NORM, 1, {0, 2}, {3}, 4.0}},
       {},
       {.second = {0, 3, 0, 0}},
       {},
       1.0,
       {0, 0},
       {0, 2}},
      {"the same with a negative constant on a plain column",
       {{PSR_CONE_ROW_DUAL_B, 0, {1}, {0}}, {PSR_CONE_FIXED_NORM, 1, {0, 2}, {3}, -4.0}},
       {},
       {.second = {0, -3, 0, 0}},
       {},
       1.0,
       {0, 0},
       {0, 2}},
      {"the norm of the other members (3, 4: 5), its sign from the factor",
       {{PSR_CONE_FIXED_NORM, 0, {1, 2, 2, 3}, {-1}}, {PSR_CONE_FIXED_NORM, 1, {1, 2, 2, 3}, {1}}},
       {.second = {0, 0, 3, 4}},
       {.second = {5, -5, 3, 4}}},
      {"a complemented member subtracts its square",
       {{PSR_CONE_FIXED_NORM, 0, {1, 2, 2, -4}, {-1}}},
       {.second = {0, 0, 3, 4}},
       {.second = {std::sqrt(7.0), 0, 3, 4}}},
      {"the norm of a constant (41) joins the members",
       {{PSR_CONE_ROW_DUAL_A, 0, {1}, {0}}, {PSR_CONE_SPARSE_C, 0, {0}, {1}, 4.0},
        {PSR_CONE_FIXED_NORM, 0, {0, 2, 2}, {-1}}},
       {.second = {0, 0, 3, 0}},
       {.second = {std::sqrt(8.0), 0, 3, 0}},
       {},
       1.0,
       {0, 0},
       {0, 2}},
      {"a tiny factor leaves the member alone",
       {{PSR_CONE_FIXED_NORM, 0, {1, 2, 2}, {1e-12}}},
       {.second = {7, 0, 3, 0}},
       {.second = {7, 0, 3, 0}}},
  };
  for (const Case &c : cases) check(c);
}

// PSR_CONE_DUAL_VECTOR records add up row entries times the row's dual until one with index -1
// closes the sum and names the constraint in ind. In the first case column 1 gets 2 * 1 from row 0
// and 3 * 2 from row 1, so 8, and column 3 gets 2. The result is sorted by column, and an entry
// such as 3 * 1e-12 is dropped.
TEST(ConeWalkTest, DualVectorsOfQuadraticConstraints) {
  // PSR_CONE_SPARSE_D holds pairs of a column and the cone column whose part it takes. In the
  // third case the linear part gives column 1 the value 0.5 * 2 * 4 = 4, and the pair (1, 2) with
  // coefficient 2 adds 2 * 1.5 = 3, making 7. A column paired with itself, here column 0, has its
  // cone part cleared once it is moved, so it is not counted twice; column 2 keeps its 1.5.
  const Case cases[] = {
      {"rows gathered into the vector of constraint 1",
       {{PSR_CONE_DUAL_VECTOR, 0, {3, 1}, {1, 1}}, {PSR_CONE_DUAL_VECTOR, 1, {1}, {2}},
        {PSR_CONE_DUAL_VECTOR, -1, {1}, {0}}},
       {.pi = {2, 3}},
       {.pi = {2, 3}},
       {{}, {{1, 8}, {3, 2}}}},
      {"a row's entries times its dual, sorted, tiny ones dropped",
       {{PSR_CONE_SPARSE_A, 0, {1, 2, 0, 3}, {0, 2, 1, 1e-12}, 0, 0, 0, 3}},
       {.pi = {0, 3}},
       {.pi = {0, 3}},
       {{{0, 3}, {2, 6}}}},
      {"the rotated form's linear part and the cone columns' duals",
       {{PSR_CONE_SPARSE_B, 0, {0, 1, 3}, {0.5, 4, 1}, 0, 0, 0, 2},
        {PSR_CONE_SPARSE_D, 1, {1, 2, 0, 0}, {2, 0, 1, 0}, 0, 0, 0, 2}},
       {.pi = {2, 0}, .second = {2, 0, 1.5, 0}},
       {.pi = {2, 0}, .second = {0, 0, 1.5, 0}},
       {{}, {{0, 2}, {1, 7}, {3, 1}}}},
      {"sums of rows not yet gathered are not a linear part",
       {{PSR_CONE_DUAL_VECTOR, 0, {3}, {1}}, {PSR_CONE_SPARSE_D, 1, {1, 1}, {2, 0}, 0, 0, 0, 1},
        {PSR_CONE_DUAL_VECTOR, -1, {0}, {0}}},
       {.pi = {2, 0}, .second = {0, 1.5, 0, 0}},
       {.pi = {2, 0}, .second = {0, 0, 0, 0}},
       {{{3, 2}}, {{1, 3}}}},
      // A factored item whose cone holds column 2 as itself: its pair is
      // undone first, and the rows' gathering adds to it (column 2 also in a
      // row sums both parts).
      {"a cone's own column joined by its rows' gathering",
       {{PSR_CONE_SPARSE_D, 0, {2, 2}, {1, 0}, 0, 0, 0, 1}, {PSR_CONE_DUAL_VECTOR, 0, {1, 2}, {1, 0.5}},
        {PSR_CONE_DUAL_VECTOR, -1, {0}, {0}}},
       {.pi = {4, 0}, .second = {0, 0, 3, 0}},
       {.pi = {4, 0}, .second = {0, 0, 0, 0}},
       {{{1, 4}, {2, 5}}}},
      {"the second-row variant of the linear part",
       {{PSR_CONE_SPARSE_B, 0, {0, 1, 2}, {1, 0, 3}, 0, 0, 0, 1},
        {PSR_CONE_SPARSE_D, 0, {}, {}, 0, 0, 0, 0}},
       {.pi = {2, 1}},
       {.pi = {2, 1}},
       {{{2, 6}}}},
  };
  for (const Case &c : cases) check(c);
}

TEST(ConeWalkTest, LinearKindsSplitTheReducedCost) {
  // In the doubleton cases the row x0 + 2 x1 = 4 gives x1 = 1 from x0 = 2; its dual becomes 1 and
  // the other column's share is -2, which the last index sends to second (-2) or to dj (-3, -4).
  // For duplicates with factor 2, dj 3 becomes 0 and 1.5, while the cone part 2 stays and the
  // duplicate receives half of it, 1. A factor of -2 passes on the negative part instead: -1
  // becomes 0.5.
  const Case cases[] = {
      {"3: the cone part is taken off",
       {{PSR_COL_FIXED, 0, {0}, {1}, 2.0, 1.0}},
       {.pi = {1, 0}, .second = {0.5, 0, 0, 0}},
       {.x = {1, 0, 0, 0}, .pi = {1, 0}, .dj = {0.5, 0, 0, 0}, .second = {0.5, 0, 0, 0}}},
      {"4 at a zero bound: a positive reduced cost is the cone's",
       {{PSR_COL_AT_LOWER, 0, {0}, {1}, 2.0, 0.0}},
       {.pi = {0.5, 0}, .dj = {1, 0, 0, 0}},
       {.pi = {0.5, 0}, .dj = {1, 0, 0, 0}, .second = {1.5, 0, 0, 0}}},
      {"4 after the norm record of the same column: the work array's",
       {{PSR_CONE_FIXED_NORM, 0, {0, 2}, {1e-12}}, {PSR_COL_AT_LOWER, 0, {0}, {1}, 2.0, 0.0}},
       {.pi = {0.5, 0}, .dj = {1, 0, 0, 0}, .second = {0.5, 0, 0, 0}},
       {.pi = {0.5, 0}, .dj = {2, 0, 0, 0}, .second = {0.5, 0, 0, 0}}},
      {"5 at a nonzero bound: the work array's",
       {{PSR_COL_AT_UPPER, 0, {0}, {1}, 2.0, 0.0, 3.0}},
       {.pi = {0.5, 0}},
       {.x = {3, 0, 0, 0}, .pi = {0.5, 0}, .dj = {1.5, 0, 0, 0}}},
      {"6: the row takes a positive reduced cost; a negative one stays",
       {{PSR_SINGLETON_ROW_LOWER, 0, {1}, {2}}, {PSR_SINGLETON_ROW_LOWER, 1, {2}, {1}}},
       {.dj = {0, 1, -0.5, 0}},
       {.pi = {0.5, 0}, .dj = {0, 0, -0.5, 0}}},
      {"7: the row takes a negative reduced cost",
       {{PSR_SINGLETON_ROW_UPPER, 1, {3}, {-2}}},
       {.dj = {0, 0, 0, -1}},
       {.pi = {0, 0.5}, .dj = {0, 0, 0, 0}}},
      {"11 clears both parts of the substituted column",
       {{PSR_FREE_SINGLETON, 0, {1, -1, -1, 2}, {2, 4, 6, 1}}},
       {.x = {0, 0, 2, 0}, .dj = {0, 1, 0, 0}, .second = {0, 1, 0, 0}},
       {.x = {0, 2, 2, 0}, .pi = {2, 0}, .dj = {0, 0, 0, 0}, .second = {0, 0, 0, 0}}},
      {"13: the slack column's reduced cost is its cone part",
       {{PSR_SLACK_SINGLETON, 0, {1, -1, -1}, {1, 2, 3}}},
       {.pi = {1, 0}, .dj = {0, 5, 0, 0}},
       {.x = {0, 3, 0, 0}, .pi = {3, 0}, .dj = {0, 5, 0, 0}, .second = {0, -1, 0, 0}}},
      {"16: the positive part goes to the row, e's share by its flag",
       {{PSR_DOUBLETON_LOWER, 0, {0, 1, -2}, {1, 2, 4}}, {PSR_DOUBLETON_LOWER, 1, {2, 3, -3}, {1, 2, 4}}},
       {.x = {2, 0, 2, 0}, .dj = {1, 0, 1, 0}},
       {.x = {2, 1, 2, 1}, .pi = {1, 1}, .dj = {0, 0, 0, -2}, .second = {0, -2, 0, 0}}},
      {"17 and 18",
       {{PSR_DOUBLETON_UPPER, 0, {0, 1, -4}, {1, -1, 0}}, {PSR_DOUBLETON_BOTH, 1, {2, 3, -3}, {2, 1, 0}}},
       {.dj = {-1, 0, 3, 0}},
       {.pi = {-1, 1.5}, .dj = {0, -1, 0, -1.5}}},
      {"19: the merged column keeps what its duplicate does not take",
       {{PSR_DUPLICATE_SHIFTED, 0, {0, 0, 1}, {0, 0, 2}}, {PSR_DUPLICATE_SHIFTED, 2, {0, 0, 3}, {0, 0, 2}}},
       {.x = {1, 0, 1, 0}, .dj = {-1, 0, 3, 0}, .second = {4, 0, 2, 0}},
       {.x = {1, 0, 1, 0}, .dj = {-1, 0, 0, 1.5}, .second = {4, 2, 2, 1}}},
      {"19 with a negative factor gives the negative part",
       {{PSR_DUPLICATE_SHIFTED, 0, {0, 0, 1}, {0, 0, -2}}},
       {.x = {1, 0, 0, 0}, .dj = {-1, 0, 0, 0}},
       {.x = {1, 0, 0, 0}, .dj = {0, 0.5, 0, 0}}},
  };
  for (const Case &c : cases) check(c);
}

// Forcing rows: the record of the row's active columns flags the entries
// whose cone part counts; the row's dual is the ratio of the entry of the
// most wrong sign, and each entry's reduced cost then goes whole to the work
// array (negative) or the cone part (positive).
TEST(ConeWalkTest, ForcingRowsCountTheConePartOfFlaggedEntries) {
  // The columns record comes first so that its flags, negative entries matched by position, are
  // known when the row is undone. In the first case the flagged entry counts as 0.5 - 2 = -1.5
  // against -0.5, so the dual is -1.5 and the other entry ends at -0.5 + 1.5 = 1, staying in dj
  // because it is not flagged. Without flags the cone part 5 is neither read nor changed.
  const Case cases[] = {
      {"least activity, the flagged entry the candidate",
       {{PSR_FORCING_ROW_COLUMNS, 0, {0, -1}, {0, 0}}, {PSR_FORCING_ROW_MIN, 0, {0, 1}, {1, 1}}},
       {.dj = {-0.5, 0.5, 0, 0}, .second = {0, -2, 0, 0}},
       {.pi = {-1.5, 0}, .dj = {1, 0, 0, 0}, .second = {0, 0, 0, 0}}},
      {"least activity, the flagged entry left positive",
       {{PSR_FORCING_ROW_COLUMNS, 0, {0, -1}, {0, 0}}, {PSR_FORCING_ROW_MIN, 0, {0, 1}, {1, 1}}},
       {.dj = {-1, 0.5, 0, 0}, .second = {0, -1, 0, 0}},
       {.pi = {-1, 0}, .dj = {0, 0, 0, 0}, .second = {0, 0.5, 0, 0}}},
      {"greatest activity without flags",
       {{PSR_FORCING_ROW_MAX, 1, {2, 3}, {1, -1}}},
       {.dj = {0, 0, 2, 1}, .second = {0, 0, 5, 0}},
       {.pi = {0, 2}, .dj = {0, 0, 0, 3}, .second = {0, 0, 5, 0}}},
      {"no candidate changes nothing",
       {{PSR_FORCING_ROW_COLUMNS, 0, {-1}, {0}}, {PSR_FORCING_ROW_MIN, 0, {0}, {1}}},
       {.pi = {7, 0}, .dj = {1, 0, 0, 0}, .second = {-0.5, 0, 0, 0}},
       {.pi = {7, 0}, .dj = {1, 0, 0, 0}, .second = {-0.5, 0, 0, 0}}},
  };
  for (const Case &c : cases) check(c);
}

// The walk leaves the dual vector {1: 3, 3: -1.5}, the row's entries 2 and -1 times its dual 1.5.
// The finishing step then puts dj + second into both combined and the work array, and writes that
// sum plus the dual vector to the output: 2 + 3 = 5 for column 1 and 4 - 1.5 = 2.5 for column 3.
TEST(ConeWalkTest, FinishAddsTheConePartAndTheDualVectors) {
  Case c{"finish",
         {{PSR_CONE_SPARSE_A, 0, {0, 1, 3}, {0, 2, -1}, 0, 0, 0, 2}},
         {.pi = {1.5, 0}, .dj = {1, 2, 3, 4}, .second = {0.5, 0, -1, 0}},
         {}};
  Walk walk(c);
  walk.run();
  // The output starts from values that match no wanted result, which shows that it is overwritten
  // and not added to.
  std::vector<double> combined(4, 0.0), out = {10, 20, 30, 40};
  postsolve_cone_finish(&walk.w, combined.data(), out.data(), 4);
  expect_vec("combined", combined, {1.5, 2, 2, 4});
  expect_vec("work", walk.v.dj, {1.5, 2, 2, 4});
  expect_vec("dj", out, {1.5, 5, 2, 2.5});
}

// The walk over a presolve record's stack in the cone mode: without a
// reduced problem the mapped reduced costs are the cone part, which the
// shifts hand back (a reflected column's with its sign changed), and the
// dual vectors join the reduced costs.
TEST(ConeWalkTest, StackOfAPresolveRecord) {
  // One row and two columns are enough here; the problem mainly supplies the stack that the
  // records are pushed on.
  HandLp h({0, 0}, {10, 10}, {1, 1}, {{'L', 4, {{0, 1}, {1, 1}}}});
  PostsolveRecord *r = nullptr;
  // Records are pushed oldest first, so the walk undoes the last one, the dual vector, before the
  // two shifts.
  ASSERT_EQ(presolve_push_record(h.pd, 0, &r, PSR_CONE_SHIFT, 0, 0, 2.0, 0, 0), 0);
  ASSERT_EQ(presolve_push_record(h.pd, 0, &r, PSR_CONE_SHIFT, -2, 0, 5.0, 0, 0), 0);
  ASSERT_EQ(presolve_push_record(h.pd, 2, &r, PSR_CONE_SPARSE_A, 0, 1, 0, 0, 0), 0);
  // Entry 0 carries the row number and the column entries follow, which is why room for two
  // entries is asked for with a count of 1.
  r->ind[0] = 0;
  r->val[0] = 0.0;
  r->ind[1] = 1;
  r->val[1] = 2.0;
  std::vector<double> x{1, 1}, pi{0.5}, dj{0.5, -0.25}, combined(2, 0.0);
  PackedSparseVector grad{};
  PostsolveConeWalk cone{};
  cone.gradients = &grad;
  cone.gradient_count = 1;
  cone.stage_size = 1;
  ASSERT_EQ(postsolve_undo_records_cone(h.env, h.lp, x.data(), nullptr, pi.data(), dj.data(), &cone,
                                        combined.data(), 0),
            0);
  expect_vec("x", x, {3, 4});
  expect_vec("combined", combined, {0.5, 0.25});
  // Column 1 starts with the cone part -0.25, which the reflection returns as 0.25; its dual
  // vector entry 0.5 * 2 = 1 then makes 1.25.
  expect_vec("dj", dj, {0.5, 1.25});
  ASSERT_EQ(grad.count, 1);
  EXPECT_EQ(grad.indices[0], 1);
  EXPECT_NEAR(grad.values[0], 1.0, kEps);
  // The test supplies no array for the cone part, and none may be left visible in cone after the
  // call.
  EXPECT_EQ(cone.second, nullptr);
  util_spvec_free(&grad);
}

TEST(ConeWalkTest, WithoutDualsOnlyThePrimalValues) {
  Case c{"primal only",
         {{PSR_CONE_SHIFT, 0, {}, {}, 2.0}, {PSR_CONE_SHIFT, -2, {}, {}, 5.0}, {PSR_CONE_PART_WHOLE, 2}},
         {.x = {1, 1, 0, 0}, .dj = {1, 1, 1, 0}, .second = {1, 1, 1, 0}},
         {}};
  Walk walk(c);
  // A null pi alone turns the dual side off, although solution_mode and dual_feasible stay set:
  // the shifts change x to 1 + 2 and 5 - 1, and neither they nor the last record touch dj or
  // second.
  walk.w.pi = nullptr;
  walk.run();
  expect_vec("x", walk.v.x, {3, 4, 0, 0});
  expect_vec("dj", walk.v.dj, {1, 1, 1, 0});
  expect_vec("second", walk.v.second, {1, 1, 1, 0});
}

TEST(ConeWalkTest, FailedAllocationStopsTheWalk) {
  for (int64_t n = 1; n <= 3; ++n) {
    Case c{"set",
           {{PSR_CONE_DUAL_VECTOR, 0, {1}, {1}}, {PSR_CONE_SHIFT, 0, {}, {}, 2.0}},
           {.pi = {1, 0}},
           {}};
    Walk walk(c);
    // Armed after Walk is built and disarmed straight after the run, so that the failure falls
    // inside the walk and not in a later step.
    mem_fail_after(n);
    walk.run();
    mem_fail_after(0);
    // A walk that makes fewer than n allocations finishes normally and has nothing to check.
    if (walk.cone.status == 0) continue;
    EXPECT_EQ(walk.cone.status, ZRVERR_NO_MEMORY);
    // The shift is the older record, so a walk that went on after the failure would have set x[0]
    // to 2.
    EXPECT_EQ(walk.v.x[0], 0.0) << "records after the failure are not undone";
  }
  int32_t *list = nullptr;
  uint8_t *marks = nullptr;
  double *values = nullptr;
  mem_fail_after(2);
  // When one of the three arrays cannot be had, none may be handed back: a caller that found some
  // of them set could take the work space for complete.
  EXPECT_EQ(postsolve_cone_work_alloc(&list, &marks, &values, 8), ZRVERR_NO_MEMORY);
  mem_fail_after(0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(marks, nullptr);
  EXPECT_EQ(values, nullptr);
  ASSERT_EQ(postsolve_cone_work_alloc(&list, &marks, &values, 8), 0);
  int32_t *kept = list;
  // Arrays already present are kept, so the call can be repeated by every record that needs the
  // work space without losing what it holds.
  EXPECT_EQ(postsolve_cone_work_alloc(&list, &marks, &values, 8), 0);
  EXPECT_EQ(list, kept) << "allocated once";
  mem_free(&list);
  mem_free(&marks);
  mem_free(&values);
}

}  // namespace
