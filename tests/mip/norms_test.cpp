// Pricing-norm snapshots: the packed form, deletion of rows and columns,
// copies, and capture from and restore into a problem whose basis and norms
// were set by hand.
#include <gtest/gtest.h>

#include <vector>

#include "alloc_failure.h"
#include "mip/incumbent/pricing_norm_snapshots.h"
#include "mip_fixture.h"

namespace {

struct Norms {
  std::vector<int32_t> heads;
  std::vector<double> dual, cols, rows;
};

NormSnapshot *make(const Norms &n) {
  NormSnapshot *s = norms_snapshot_create();
  EXPECT_EQ(norms_snapshot_set_dual(s, int32_t(n.dual.size()), n.dual.data(), n.heads.data(), nullptr), 0);
  EXPECT_EQ(norms_snapshot_set_primal(s, int32_t(n.cols.size()), n.cols.data(), int32_t(n.rows.size()),
                                      n.rows.data(), nullptr),
            0);
  return s;
}

Norms read(const NormSnapshot *s) {
  Norms n;
  if (!s) return n;
  n.heads.assign(s->dual_heads, s->dual_heads + s->dual_count);
  n.dual.assign(s->dual_norms, s->dual_norms + s->dual_count);
  if (s->primal_count > 0) {
    n.cols.assign(s->primal_col_norms, s->primal_col_norms + s->primal_count);
    n.rows.assign(s->primal_row_norms, s->primal_row_norms + s->rows_at_capture);
  }
  return n;
}

void expect_same(const Norms &a, const Norms &b) {
  EXPECT_EQ(a.heads, b.heads);
  EXPECT_EQ(a.dual, b.dual);
  EXPECT_EQ(a.cols, b.cols);
  EXPECT_EQ(a.rows, b.rows);
}

TEST(NormSnapshotRecord, PackedSizeAndRoundTrip) {
  struct Case {
    Norms norms;
    int64_t size;
  };
  const Case cases[] = {
      // Dual part only: row norms without column norms are not written.
      {{{-1, 2, -3}, {1.5, 2.5, 3.5}, {}, {}}, 48},
      {{{}, {}, {4, 5}, {6, 7, 8}}, 12 + 16 + 24},
      {{{0, -2}, {9, 10}, {11}, {12, 13}}, 12 + 24 + 8 + 16},
  };
  for (const Case &c : cases) {
    NormSnapshot *s = make(c.norms);
    if (c.norms.cols.empty()) {
      // A row count without column norms: the rows are neither counted nor packed.
      s->rows_at_capture = 5;
    }
    ASSERT_EQ(norms_snapshot_packed_size(s), c.size);
    std::vector<char> buf(size_t(c.size) + 8, char(0x5A));
    EXPECT_EQ(norms_snapshot_pack(s, buf.data(), nullptr) - buf.data(), c.size);
    const char *cursor = buf.data();
    int status = -1;
    NormSnapshot *back = norms_snapshot_unpack(&cursor, &status, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cursor - buf.data(), c.size);
    ASSERT_NE(back, nullptr);
    expect_same(read(back), c.norms);
    if (c.norms.cols.empty()) {
      EXPECT_EQ(back->primal_row_norms, nullptr);
    }
    // Memory running out while unpacking: no record, 1001, cursor past the record.
    for (int nth = 1;; ++nth) {
      FailAllocation fail(nth);
      cursor = buf.data();
      NormSnapshot *partial = norms_snapshot_unpack(&cursor, &status, nullptr);
      if (!fail.fired()) {
        norms_snapshot_free(&partial);
        break;
      }
      EXPECT_EQ(partial, nullptr);
      EXPECT_EQ(status, ZRVERR_NO_MEMORY);
      EXPECT_EQ(cursor - buf.data(), c.size);
    }
    norms_snapshot_free(&back);
    norms_snapshot_free(&s);
    EXPECT_EQ(s, nullptr);
  }
  // No record: three zero counts, and they unpack to no record.
  char buf[12];
  EXPECT_EQ(norms_snapshot_packed_size(nullptr), 12);
  EXPECT_EQ(norms_snapshot_pack(nullptr, buf, nullptr), buf + 12);
  const char *cursor = buf;
  int status = -1;
  EXPECT_EQ(norms_snapshot_unpack(&cursor, &status, nullptr), nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(cursor, buf + 12);
}

TEST(NormSnapshotRecord, DeleteRanges) {
  // Heads: row 5, row 0, column 2, column 0, row 2, column 4.
  const Norms base{{-6, -1, 2, 0, -3, 4}, {1, 2, 3, 4, 5, 6}, {10, 11, 12, 13, 14}, {20, 21, 22, 23, 24, 25}};
  struct Case {
    int32_t r1, r2, c1, c2;
    Norms expect;
  };
  const Case cases[] = {
      // Rows 2..3: row 5 becomes row 3 (code -4), row 2 goes.
      {2, 3, 0, -1, {{-4, -1, 2, 0, 4}, {1, 2, 3, 4, 6}, {10, 11, 12, 13, 14}, {20, 21, 24, 25}}},
      // Columns 1..2: column 2 goes, column 4 becomes 2; row heads stay.
      {0, -1, 1, 2, {{-6, -1, 0, -3, 2}, {1, 2, 4, 5, 6}, {10, 13, 14}, {20, 21, 22, 23, 24, 25}}},
      // Both; the upper ends run past what the record holds.
      {5, 2100000000, 4, 9, {{-1, 2, 0, -3}, {2, 3, 4, 5}, {10, 11, 12, 13}, {20, 21, 22, 23, 24}}},
      // Starting at the row count, or with negative upper ends: nothing.
      {6, 2100000000, 5, 7, base},
      {0, -1, 0, -1, base},
  };
  for (const Case &c : cases) {
    NormSnapshot *s = make(base);
    norms_snapshot_delete_ranges(s, c.r1, c.r2, c.c1, c.c2, nullptr);
    expect_same(read(s), c.expect);
    norms_snapshot_free(&s);
  }
  norms_snapshot_delete_ranges(nullptr, 0, 1, 0, 1, nullptr);
}

TEST(NormSnapshotRecord, CopyIsDeepAndWholeOrNothing) {
  const Norms n{{-1, 1}, {2, 3}, {4, 5}, {6}};
  NormSnapshot *s = make(n);
  NormSnapshot *c = norms_snapshot_copy(s, nullptr);
  norms_snapshot_free(&s);
  expect_same(read(c), n);
  norms_snapshot_free(&c);
  EXPECT_EQ(norms_snapshot_copy(nullptr, nullptr), nullptr);
  s = make(n);
  for (int nth = 1;; ++nth) {
    FailAllocation fail(nth);
    c = norms_snapshot_copy(s, nullptr);
    if (!fail.fired()) break;
    EXPECT_EQ(c, nullptr) << nth;
  }
  expect_same(read(c), n);
  norms_snapshot_free(&c);
  // A setter that cannot allocate leaves that part empty, the other whole.
  {
    FailAllocation fail(1);
    double more[3] = {1, 2, 3};
    int32_t heads[3] = {0, 1, 2};
    EXPECT_EQ(norms_snapshot_set_dual(s, 3, more, heads, nullptr), ZRVERR_NO_MEMORY);
  }
  expect_same(read(s), Norms{{}, {}, n.cols, n.rows});
  EXPECT_EQ(s->dual_heads, nullptr);
  norms_snapshot_free(&s);
}

// A problem of 3 columns and 3 rows with a slack basis and hand-set norms.
class NormCapture : public MipTest {
 protected:
  const Norms kSet{{-1, -2, -3}, {2, 3, 4}, {5, 6, 7}, {8, 9, 10}};
  NormSnapshot *snap = nullptr;

  void SetUp() override {
    MipTest::SetUp();
    add_cols(3);
    add_rows(3);
    std::vector<int> cstat(3, 0), rstat(3, 1);
    ASSERT_EQ(ZRVcopybase(env, lp, cstat.data(), rstat.data()), 0);
    Norms n = kSet;
    ASSERT_EQ(ZRVcopydnorms(env, lp, n.dual.data(), n.heads.data(), 3), 0);
    ASSERT_EQ(ZRVcopypnorms(env, lp, n.cols.data(), n.rows.data(), 3), 0);
  }
  void TearDown() override {
    norms_snapshot_free(&snap);
    MipTest::TearDown();
  }
  void add_rows(int m) {
    std::vector<double> rhs(m, 1.0);
    std::vector<char> sense(m, 'L');
    ASSERT_EQ(ZRVnewrows(env, lp, m, rhs.data(), sense.data(), nullptr, nullptr), 0);
  }
  // The problem's norms as the queries give them (empty where it holds none).
  Norms problem_norms() {
    Norms n;
    int k = 0, m = ZRVgetnumrows(env, lp), c = 0;
    if (ZRVgetdnorms(env, lp, nullptr, nullptr, &k) == 0 && k > 0) {
      n.dual.resize(k);
      n.heads.resize(k);
      EXPECT_EQ(ZRVgetdnorms(env, lp, n.dual.data(), n.heads.data(), &k), 0);
    }
    if (ZRVgetpnorms(env, lp, nullptr, nullptr, &c) == 0) {
      n.cols.resize(c);
      n.rows.resize(m);
      EXPECT_EQ(ZRVgetpnorms(env, lp, n.cols.data(), n.rows.data(), &c), 0);
    }
    return n;
  }
};

TEST_F(NormCapture, KindsFollowPricingSettings) {
  struct Case {
    int force, dpriind, ppriind;
    bool dual, primal;
  };
  const Case cases[] = {
      {0, 0, 0, false, false}, {0, 0, 2, false, true}, {0, 2, 0, true, false}, {0, 3, 2, true, true},
      {0, 1, 1, false, false}, {1, 0, 0, true, true},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DPRIIND, c.dpriind), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PPRIIND, c.ppriind), 0);
    snap = make(Norms{{0}, {1}, {}, {}});  // replaced whatever is taken
    norms_snapshot_capture(env, lp, c.force, &snap);
    Norms got = read(snap);
    expect_same(got, Norms{c.dual ? kSet.heads : std::vector<int32_t>{}, c.dual ? kSet.dual : std::vector<double>{},
                           c.primal ? kSet.cols : std::vector<double>{}, c.primal ? kSet.rows : std::vector<double>{}});
    EXPECT_EQ(snap == nullptr, !c.dual && !c.primal);
    norms_snapshot_free(&snap);
  }
}

TEST_F(NormCapture, RestoreIntoGrownProblemPadsRowNorms) {
  norms_snapshot_capture(env, lp, 1, &snap);
  ASSERT_NE(snap, nullptr);
  ASSERT_EQ(ZRVkilldnorms(lp), 0);
  add_rows(2);
  EXPECT_EQ(norms_snapshot_restore(env, lp, &snap), 0);
  Norms want = kSet;
  want.rows.insert(want.rows.end(), {1.0, 1.0});
  expect_same(problem_norms(), want);
  EXPECT_EQ(snap->rows_at_capture, 5);
  EXPECT_EQ(norms_snapshot_restore(env, lp, nullptr), 0);
  NormSnapshot *none = nullptr;
  EXPECT_EQ(norms_snapshot_restore(env, lp, &none), 0);
  // No problem: an error for the restore, no snapshot from the capture.
  EXPECT_EQ(norms_snapshot_restore(env, nullptr, &snap), ZRVERR_NO_PROBLEM);
  EXPECT_NE(snap, nullptr);
  norms_snapshot_capture(env, nullptr, 1, &snap);
  EXPECT_EQ(snap, nullptr);
}

TEST_F(NormCapture, RestoreWithFewerRowsSkipsDualNorms) {
  // Dual norms for 4 rows, primal norms taken with 3: only the primal ones fit.
  ASSERT_EQ(ZRVkilldnorms(lp), 0);
  snap = make(Norms{{0, 1, 2, -1}, {1, 1, 1, 1}, {15, 16, 17}, {18, 19, 20}});
  EXPECT_EQ(norms_snapshot_restore(env, lp, &snap), 0);
  expect_same(problem_norms(), Norms{{}, {}, {15, 16, 17}, {18, 19, 20}});
  // Dual heads naming a column or row the problem lacks are never installed.
  for (int32_t head : {3, -4}) {
    norms_snapshot_free(&snap);
    snap = make(Norms{{0, head}, {5, 5}, {}, {}});
    EXPECT_EQ(norms_snapshot_restore(env, lp, &snap), 0);
    expect_same(problem_norms(), Norms{{}, {}, {15, 16, 17}, {18, 19, 20}});
  }
  // Primal norms taken with more rows than the problem has are skipped too.
  norms_snapshot_free(&snap);
  snap = make(Norms{{}, {}, {1, 2, 3}, {4, 5, 6, 7}});
  EXPECT_EQ(norms_snapshot_restore(env, lp, &snap), 0);
  expect_same(problem_norms(), Norms{{}, {}, {15, 16, 17}, {18, 19, 20}});
}

TEST_F(NormCapture, FailuresLeaveNoSnapshot) {
  // Capture: a failing allocation at any step gives no snapshot, never half of one.
  for (int nth = 1;; ++nth) {
    FailAllocation fail(nth);
    norms_snapshot_capture(env, lp, 1, &snap);
    if (!fail.fired()) break;
    EXPECT_EQ(snap, nullptr) << nth;
  }
  expect_same(read(snap), kSet);
  // Restore: the growth of the row norms fails -> 1001 and the snapshot is gone.
  add_rows(1);
  problem_norms();  // the new row is in before the allocation that fails
  {
    FailAllocation fail(1);
    EXPECT_EQ(norms_snapshot_restore(env, lp, &snap), ZRVERR_NO_MEMORY);
  }
  EXPECT_EQ(snap, nullptr);
}

}  // namespace
