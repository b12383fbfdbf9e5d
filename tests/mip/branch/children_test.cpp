// Child records: empty state and reuse, growth, simple cuts turned into
// bounds, the two records of a variable branching (sequence numbers, values
// beyond the integer limit) and what a pruned child teaches the pseudo-costs.
#include "mip/branch/child_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "../mip_fixture.h"
#include "alloc_failure.h"
#include "mip/data/bound_change_list.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/lp/cut_pool.h"
#include "mip/run/control_record.h"

namespace {

struct Records {
  BranchChildRecord *a = nullptr;
  int32_t n = 0;
  explicit Records(int32_t count) { EXPECT_EQ(branch_worker_array_grow(&a, &n, count, nullptr), 0); }
  ~Records() { branch_worker_array_free(&a, n, nullptr); }
};

// A fresh record is not all zeros: the unset markers are -1 for column, sequence number and
// distance, and -2 for value and indicator term. ChildObservation passes the same -2 and -1 to
// mean that no term or override is given.
void expect_empty(const BranchChildRecord &r) {
  EXPECT_EQ(r.kind, 'N');
  EXPECT_EQ(r.column, -1);
  EXPECT_EQ(r.set_index, 0);
  EXPECT_EQ(r.seq, -1);
  EXPECT_EQ(r.value, -2.0);
  EXPECT_EQ(r.distance, -1.0);
  EXPECT_EQ(r.ind_term, -2.0);
  EXPECT_EQ(r.estimate, 0.0);
  EXPECT_EQ(r.user_data, nullptr);
  EXPECT_EQ(r.changes, nullptr);
  EXPECT_EQ(r.cuts, nullptr);
}

TEST(ChildRecords, GrowKeepsRecordsAndResetEmptiesListsButKeepsStorage) {
  Records r(2);
  for (int k = 0; k < 2; ++k) expect_empty(r.a[k]);
  int st = 0;
  r.a[0].changes = mipdata_bdlist_create(&st);
  r.a[0].changes2 = mipdata_bdlist_create(&st);
  ASSERT_EQ(mipdata_bdlist_add(r.a[0].changes, 1, 'U', 'I', nullptr, 3.0), 0);
  ASSERT_EQ(mipdata_bdlist_add(r.a[0].changes2, 1, 'U', 'I', nullptr, 3.0), 0);
  // These three settings are told apart by the reset further down: distance and user data go back
  // to their empty values, while the 4.5 survives and is read back as the last output.
  branch_worker_set_distance(&r.a[0], 0.25);
  branch_worker_set_data(&r.a[0], &st);
  branch_worker_set_value(&r.a[0], 4.5);
  BoundChangeList *kept = r.a[0].changes;

  // A failed growth keeps the array.
  BranchChildRecord *old = r.a;
  {
    // The scope ends before the next growth, so only the request for 8 records meets the forced
    // failure. Pointer and count must both stay as they were, since the destructor relies on the
    // pair.
    FailAllocation f(1);
    EXPECT_EQ(branch_worker_array_grow(&r.a, &r.n, 8, nullptr), 1001);
  }
  EXPECT_EQ(r.a, old);
  EXPECT_EQ(r.n, 2);
  ASSERT_EQ(branch_worker_array_grow(&r.a, &r.n, 5, nullptr), 0);
  EXPECT_EQ(r.n, 5);
  EXPECT_EQ(r.a[0].distance, 0.25);
  // Growing from 2 to 5 must initialise the new tail, records 2 to 4, to the empty state and not
  // merely allocate it.
  for (int k = 2; k < 5; ++k) expect_empty(r.a[k]);

  branch_worker_reset(nullptr, &r.a[0], 'D', 1, -1, 11, 2.5, 7.0, 0.5);
  EXPECT_EQ(r.a[0].changes, kept);
  EXPECT_EQ(mipdata_bdlist_count(r.a[0].changes), 0);
  // Reset empties only the first list. The second keeps its one entry, so code that reuses a
  // record can't assume that both are empty.
  EXPECT_EQ(mipdata_bdlist_count(r.a[0].changes2), 1);
  EXPECT_EQ(r.a[0].user_data, nullptr);
  EXPECT_EQ(branch_worker_get_distance(&r.a[0]), -1.0);
  char kind = 0;
  int32_t col = 0, set = 0;
  double value = 0, est = 0, gain = 0, user = 0;
  int64_t seq = 0;
  branch_worker_read(&r.a[0], &kind, &col, &set, &value, &seq, &est, &gain, &user);
  EXPECT_EQ(kind, 'D');
  EXPECT_EQ(col, 1);
  EXPECT_EQ(set, -1);
  EXPECT_EQ(value, 2.5);
  EXPECT_EQ(seq, 11);
  EXPECT_EQ(est, 7.0);
  EXPECT_EQ(gain, 0.5);
  EXPECT_EQ(user, 4.5);
  // Each output of the read is optional; this call passes null for all eight.
  branch_worker_read(&r.a[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(ChildRecords, SimpleCutsBecomeBounds) {
  struct Case {
    const char *what;
    char ctype;
    double coef, rhs;
    CutSense sense;
    bool converted;
    std::vector<char> letters;
    double bound;
  };
  // The expected bound is rhs / coef, and a cut converts only if that is integral: 7 / 2 = 3.5
  // stays a cut, 6 / 2 = 3 becomes an upper bound. A negative coefficient turns the sense round,
  // so -2x <= -6 gives the lower bound 3. An equality gives two changes, 'U' before 'L'. The
  // Greater case runs with right-hand side 2 on a 'B' column, hence the bound 1.
  const Case cases[] = {
      {"2x <= 7 stays", 'I', 2, 7, CutSense::Less, false, {}, 0},
      {"2x <= 6", 'I', 2, 6, CutSense::Less, true, {'U'}, 3},
      {"-2x <= -6", 'I', -2, -6, CutSense::Less, true, {'L'}, 3},
      {"2x >= 6", 'B', 2, 2, CutSense::Greater, true, {'L'}, 1},
      {"3x = 6", 'I', 3, 6, CutSense::Equal, true, {'U', 'L'}, 2},
      {"continuous", 'C', 2, 6, CutSense::Less, false, {}, 0},
      {"semi-continuous", 'S', 2, 6, CutSense::Less, false, {}, 0},
  };
  for (const Case &c : cases) {
    Records r(1);
    ASSERT_EQ(cutpool_create(nullptr, 4, 16, CUTPOOL_SCALED, 0, nullptr, &r.a[0].cuts), 0);
    // The cut is added with length 1, so only the first entry, column 1, belongs to it.
    int32_t idx[2] = {1, 0}, dup = 0, slot = -1;
    double val[2] = {c.coef, 1.0};
    ASSERT_EQ(cutpool_add_cut(nullptr, r.a[0].cuts, 1, 0, 1, c.sense, c.rhs, idx, val, &dup, &slot), 0);
    // A two-entry cut is never converted.
    int32_t idx2[2] = {0, 1};
    double val2[2] = {1.0, 1.0};
    ASSERT_EQ(cutpool_add_cut(nullptr, r.a[0].cuts, 1, 0, 2, CutSense::Less, 1, idx2, val2, &dup, &slot), 0);
    // The type under test sits at position 1 to match the cut's column. Column 0 is always
    // integer, so in the 'I' and 'B' cases it is the length alone that keeps the two-entry cut.
    const char ctype[2] = {'I', c.ctype};
    int32_t remaining = 2;
    ASSERT_EQ(branch_worker_cuts_to_bounds(nullptr, &r.a[0], ctype, nullptr, nullptr, &remaining), 0) << c.what;
    EXPECT_EQ(remaining, c.converted ? 1 : 2) << c.what;
    EXPECT_EQ(cutpool_live_count(r.a[0].cuts), remaining) << c.what;
    EXPECT_EQ(r.a[0].cuts->count, remaining) << c.what;  // compacted
    // The record began without a bound list and the test makes none, so a conversion has to create
    // it. In the cases that stay cuts the count must still come out as 0.
    const int32_t n = mipdata_bdlist_count(r.a[0].changes);
    ASSERT_EQ(n, static_cast<int32_t>(c.letters.size())) << c.what;
    for (int32_t e = 0; e < n; ++e) {
      EXPECT_EQ(r.a[0].changes->indices[e], 1) << c.what;
      EXPECT_EQ(r.a[0].changes->types[e], c.letters[e]) << c.what;
      EXPECT_NEAR(r.a[0].changes->values[e], c.bound, 1e-12) << c.what;
    }
  }
}

class VariableChildren : public MipTest {};

TEST_F(VariableChildren, DownTakesTheFirstSequenceNumberAndHugeValuesAreRefused) {
  add_cols(3);
  MipControl ctl{};
  mip_control_set_sequence(&ctl, 100, 1, 4);  // 101, 105, 109, ...
  Records r(2);
  int32_t count = 0;
  // The preferred direction 'U' decides only the position: the up child goes to r.a[0]. Numbers go
  // by direction, so down gets 101 and up 105. Of the two estimates, 9.0 belongs to down and 8.0
  // to up.
  ASSERT_EQ(branch_variable_children(env, lp, &ctl, r.a, &count, 2, 3.25, 'U', 9.0, 8.0, 0.5), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(r.a[0].kind, 'U');
  EXPECT_EQ(r.a[1].kind, 'D');
  EXPECT_EQ(r.a[1].seq, 101);
  EXPECT_EQ(r.a[0].seq, 105);
  EXPECT_EQ(r.a[0].estimate, 8.0);
  EXPECT_EQ(r.a[1].estimate, 9.0);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(r.a[k].column, 2);
    EXPECT_EQ(r.a[k].set_index, -1);
    EXPECT_EQ(r.a[k].value, 3.25);
    EXPECT_EQ(r.a[k].est_gain, 0.5);
  }
  ASSERT_EQ(branch_variable_children(env, lp, &ctl, r.a, &count, 0, 1.5, 'D', 1, 2, 0), 0);
  EXPECT_EQ(r.a[0].kind, 'D');
  EXPECT_EQ(r.a[0].seq, 109);

  // Beyond the integer limit: one error line, no records, no number used.
  count = 0;
  EXPECT_EQ(branch_variable_children(env, lp, &ctl, r.a, &count, 1, 2100000000.5, 'U', 0, 0, 0), -3018);
  EXPECT_EQ(branch_variable_children(env, lp, &ctl, r.a, &count, 1, -2100000000.5, 'U', 0, 0, 0), -3018);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(error_lines(), 2);
  EXPECT_NE(errors.find("3018"), std::string::npos);
  EXPECT_NE(errors.find("2100000000"), std::string::npos);
  // Column 0 is left from the previous successful call; a refused call that had touched the record
  // would have left column 1 here.
  EXPECT_EQ(r.a[0].column, 0);
  // The second successful call used 109 and 113, so 117 shows that the two refusals took no
  // number.
  EXPECT_EQ(ctl.seq_next, 117);
  // The limit itself is still accepted; only values beyond it are refused.
  EXPECT_EQ(branch_variable_children(env, lp, &ctl, r.a, &count, 1, 2100000000.0, 'U', 0, 0, 0), 0);
}

TEST(ChildObservation, KindsDistancesAndCauses) {
  // One table serves all cases, and the test records no observation in it, so the estimated gain
  // below does not rest on any history added here.
  PseudoCostTable *t = nullptr;
  ASSERT_EQ(branch_pseudocost_create_n(nullptr, &t, 3), 0);
  struct Case {
    const char *what;
    char kind;
    int32_t col;
    double value, ind_term, distance, bound, cutoff;
    int infeasible, cut_off;
    int made;
    double gain, dist;
    int estimated;
  };
  // Expected when bound, cutoff and parent objective are all 10: the slightly raised cutoff
  // exceeds the bound and is used instead, so the gain is about 1.1e-9 rather than 0.
  const double c10 = 10 + 1e-10 + 1e-9;
  // Distances are signed, negative for down. From 2.4, 'D' gives 2 - 2.4 = -0.4 and 'U' gives 3 -
  // 2.4 = 0.6; an indicator term of 0.25 raises the latter to 0.85, and an override of 0.3
  // replaces the size but keeps the sign. An infeasible child without an incumbent gets the
  // estimated gain (0.00005 + 0.1) * 20 = 2.001, whereas with a real cutoff it yields gain 0, not
  // marked as estimated.
  const Case cases[] = {
      {"D", 'D', 1, 2.4, -2, -1, 12, 11, 0, 1, 1, 2, -0.4, 0},
      {"U", 'U', 1, 2.4, -2, -1, 12, 11, 0, 1, 1, 2, 0.6, 0},
      {"cutoff above bound", 'U', 1, 2.4, -2, -1, 10, 10, 0, 1, 1, c10 - 10, 0.6, 0},
      {"indicator term", 'U', 1, 2.4, 0.25, -1, 12, 11, 0, 1, 1, 2, 0.85, 0},
      {"distance override", 'D', 1, 2.4, -2, 0.3, 12, 11, 0, 1, 1, 2, -0.3, 0},
      {"L side", 'L', 1, 0.7, -2, -1, 12, 11, 0, 1, 1, 2, -0.7, 0},
      {"R side", 'R', 1, 0.7, -2, -1, 12, 11, 0, 1, 1, 2, 0.7, 0},
      {"R tiny value", 'R', 1, 1e-11, -2, -1, 12, 11, 0, 1, 0, 0, 0, 0},
      {"recognised d", 'd', 1, 2.5, -2, -1, 12, 11, 0, 1, 0, 0, 0, 0},
      {"recognised u", 'u', 1, 2.5, -2, -1, 12, 11, 0, 1, 0, 0, 0, 0},
      {"no column", 'D', -1, 2.5, -2, -1, 12, 11, 0, 1, 0, 0, 0, 0},
      {"cuts child", 'C', 1, 2.5, -2, -1, 12, 11, 0, 1, 0, 0, 0, 0},
      {"infeasible, no incumbent", 'U', 1, 2.5, -2, -1, 2e37, 1e75, 1, 0, 1, (1e-4 * 0.5 + 0.1) * 20, 0.5, 1},
      {"infeasible with cutoff", 'U', 1, 2.5, -2, -1, 2e37, 11, 1, 0, 1, 0, 0.5, 0},
  };
  for (const Case &c : cases) {
    BranchObservation o{};
    const int made = branch_child_observation(t, 10.0, c.bound, c.cutoff, c.infeasible, c.cut_off, c.kind, c.col,
                                              c.value, c.ind_term, c.distance, &o);
    EXPECT_EQ(made, c.made) << c.what;
    // Without an observation the output has no defined expectation, so its fields are not
    // compared.
    if (!made) continue;
    EXPECT_EQ(o.column, c.col) << c.what;
    EXPECT_NEAR(o.gain, c.gain, 1e-12) << c.what;
    EXPECT_NEAR(o.distance, c.dist, 1e-12) << c.what;
    EXPECT_EQ(o.estimated, c.estimated) << c.what;
    EXPECT_EQ(o.infeasible, c.infeasible) << c.what;
  }
  branch_pseudocost_free(&t);
}

}  // namespace
