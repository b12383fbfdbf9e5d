// Deterministic work charges of the factorization, the trial factorization
// and the update, on bases small enough to count by hand.
#include <gtest/gtest.h>

#include "tests/factor/lu_checks.h"

namespace {

uint64_t now() { return ticks()->count; }

// Rows 0 = (2, 4) and 1 = (1, 3) over the variables A (column 0) and B
// (column 1); basis column 0 holds B, basis column 1 holds A. No singleton
// anywhere, and the active part is denser than one half, so the whole basis
// goes to the dense kernel: row 1 takes B (3 > 1), row 0 keeps A with
// 2 - 4/3 = 2/3.
void two_by_two(TestLp &t) {
  t.set(2, {{{0, 2.0}, {1, 1.0}}, {{0, 4.0}, {1, 3.0}}});
  t.header = {1, 0};
  t.wire();
}

} // namespace

TEST(LuTicks, DenseTwoByTwoIsChargedByItsFormula) {
  const struct {
    int extended, offsets32;
  } builds[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (auto b : builds) {
    TestLp t;
    two_by_two(t);
    t.set_build(b.extended, b.offsets32);
    uint64_t t0 = now();
    ASSERT_EQ(lu_alloc(&t.lp), 0);
    EXPECT_EQ(now() - t0, 6u * 2 + 1) << "set-up of a new object: 6m + 1";
    t0 = now();
    ASSERT_EQ(factor(t), 0);
    const uint64_t charged = now() - t0;
    // m = 2, two basis columns, t = 4 entries; row file 2 + 3 x 4 = 14 slots;
    // column file (4 + 1) x 3 + 2 + 1 = 18 slots.
    const uint64_t counting = 4 + 2 + 2;                 // entries, columns, rows
    const uint64_t row_file = (14 + 1) + (6 + 2 * 2 + 2); // cleared; loaded (6 slots), starts, flags
    const uint64_t singletons = 2 + 2 + 2;               // both queues collect nothing; purge
    const uint64_t col_file = (18 + 1 + 2) + 4;          // cleared; loaded
    const uint64_t buckets = 5 * 4 + 2 * (2 + 2) + 1;    // 4 lines pushed, heads cleared
    const uint64_t max_first = 2 + 2;                    // both rows scanned
    const uint64_t unpark = 2;
    // The dense kernel, n = 2: column walk 2 per column and 1 per bucket
    // (3 buckets), row walk 5 per row, 4 per entry, 1 per bucket; pivot
    // search 8 per element; per pivot (2 (n - r) + 1) x L entries + 1; 2 per
    // column renumbered, 1 per pivot and 3 per L entry completed, 2 per U
    // entry written.
    const uint64_t dense = (2 * 2 + 3) + (5 * 2 + 4 * 4 + 3) + 8 * (2 + 1) + ((2 * 2 + 1) * 1 + 1) +
                           ((2 * 1 + 1) * 0 + 1) + 2 * 2 + (1 + 3 * 1) + (1 + 0) + 2 * 1;
    // Layout: 8m + 4 (U entries) + 3 (L entries); the row copy of U with
    // 2m + 2 x 1 + 12 + 1 (positions, entries, slots 0..12 cleared).
    const uint64_t layout = (8 * 2 + 4 * 1 + 3 * 1) + (2 * 2 + 2 * 1 + 12 + 1);
    const uint64_t ratio = 2;
    const uint64_t entry = 1; // one kernel run
    EXPECT_EQ(charged, counting + row_file + singletons + col_file + buckets + max_first + unpark + dense + layout +
                           ratio + entry)
        << "extended=" << b.extended << " offsets32=" << b.offsets32;
    // The pivots of the dense kernel: B then A.
    with_build(t.f(), [&](auto *f) {
      EXPECT_EQ(f->pos_row[0], 1);
      EXPECT_EQ(f->ustep_col[0], 0);
      EXPECT_EQ(f->pos_row[1], 0);
      EXPECT_EQ(f->ustep_col[1], 1);
      EXPECT_NEAR((double)f->diag_inv[0], 1.0 / 3, 1e-15);
      EXPECT_NEAR((double)f->diag_inv[1], 1.5, 1e-15);
      ASSERT_EQ(f->l_end[0] - f->l_beg[0], 1);
      EXPECT_EQ(f->l_row[f->l_beg[0]], 0);
      EXPECT_NEAR((double)f->l_val[f->l_beg[0]], -4.0 / 3, 1e-15);
      ASSERT_EQ(f->u_row_len[0], 1);
      EXPECT_EQ(f->u_row_col[f->u_row_beg[0]], 1);
      EXPECT_NEAR((double)f->u_row_val[f->u_row_beg[0]], 1.0 / 3, 1e-15);
    });
  }
}

TEST(LuTicks, EntriesChargeTheirRunsAndCopies) {
  // A trial factorization charges one run beyond the kernel, and 2n + 1 and
  // 2m + 1 for the flag arrays it fills.
  TestLp t;
  two_by_two(t);
  ASSERT_EQ(lu_alloc(&t.lp), 0);
  const int hdr[3] = {1, 0, 2};
  uint64_t kernel = 0;
  with_build(t.f(), [&](auto *f) {
    using B = LuBuildOf<std::remove_pointer_t<decltype(f)>>;
    int *wb = nullptr, *rd = nullptr, *cd = nullptr;
    uint64_t t0 = now();
    ASSERT_EQ((lu_factor_kernel<typename B::Real, typename B::Off>(&t.lp, hdr, 3, &wb, &rd, 0.01, 1e-11, 1e60, &cd,
                                                                   1, nullptr, nullptr, ticks())),
              0);
    kernel = now() - t0;
    mem_free(&wb);
  });
  int cf[3], rf[2];
  uint64_t t0 = now();
  ASSERT_EQ(lu_factor_given_basis(&t.lp, 3, hdr, nullptr, nullptr, 0.01, 1e-11, nullptr), 0);
  EXPECT_EQ(now() - t0, kernel + 1);
  t0 = now();
  ASSERT_EQ(lu_factor_given_basis(&t.lp, 3, hdr, cf, rf, 0.01, 1e-11, nullptr), 0);
  EXPECT_EQ(now() - t0, kernel + 1 + (2 * 3 + 1) + (2 * 2 + 1));

  // The refactorization entry charges its kernel runs: here one beyond the
  // kernel's own work, as the trial shows for the same basis.
  TestLp u;
  two_by_two(u);
  ASSERT_EQ(lu_alloc(&u.lp), 0);
  with_build(u.f(), [&](auto *f) {
    using B = LuBuildOf<std::remove_pointer_t<decltype(f)>>;
    int *wb = nullptr, *rd = nullptr, *cd = nullptr;
    uint64_t t1 = now();
    ASSERT_EQ((lu_factor_kernel<typename B::Real, typename B::Off>(&u.lp, u.header.data(), 2, &wb, &rd, 0.01, 1e-11,
                                                                   1e60, &cd, 0, nullptr, nullptr, ticks())),
              0);
    kernel = now() - t1;
    mem_free(&wb);
  });
  t0 = now();
  ASSERT_EQ(factor(u), 0);
  EXPECT_EQ(now() - t0, kernel + 1);
}

TEST(LuTicks, RefusedUpdateChargesOne) {
  TestLp t;
  two_by_two(t);
  t.lp.reinv = 3; // at most 2 updates
  ASSERT_EQ(factor(t), 0);
  with_build(t.f(), [&](auto *f) {
    f->update_count = f->etas.eta_max;
    uint64_t t0 = now();
    EXPECT_EQ(lu_replace_column(&t.lp, f, 0, &t.lp.u_col_extra, &t.lp.row_file_factor, 1.0), 1);
    EXPECT_EQ(now() - t0, 1u);
    EXPECT_EQ(f->update_count, f->etas.eta_max + 1);
  });
}
