// Solution-pool filters through the exported functions: what they admit into
// a run pool, their names, deletion, the copies with their surplus, and the
// refusals that leave the filters unchanged.
#include <string>
#include <vector>

#include "mip/pool/solution_pool.h"
#include "model/edit.h"
#include "mip_fixture.h"

namespace {

// Runs solution-pool filters on a small MIP built before each test: binary columns 0 and 1 and an
// integer column 2 in [0, 5]. Tests add filters to lp through the exported calls, then either
// offer points to a run pool or read the filters back. The run pool is created by the first offer
// and kept for the rest of the test, so its rejection counts add up. Filters are addressed by
// position, which starts at 0 and moves when an earlier filter is deleted.
class FilterTest : public MipTest {
 protected:
  void SetUp() override {
    MipTest::SetUp();
    std::vector<double> obj(3, 1.0), lb(3, 0.0), ub{1, 1, 5};
    char types[] = {'B', 'B', 'I'};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj.data(), lb.data(), ub.data(), types, nullptr), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
  }
  void TearDown() override {
    solnpool_free(env, &run);
    MipTest::TearDown();
  }
  // Offers x with objective v to a run pool: its result code.
  int32_t offer(std::vector<double> x, double v) {
    // Created on first use, so tests that only read filters back never make a run pool. Later
    // offers in the same test reuse it.
    if (!run) EXPECT_EQ(solnpool_create_unlinked(&run, env, lp, POOL_MODE_RUN), 0);
    int32_t code = 0;
    // v is passed on as given and not computed from x, so a test can pick any objective for any
    // point.
    EXPECT_EQ(solnpool_add(env, lp, run, x.data(), 0, 0, v, &code), 0);
    return code;
  }
  std::string name(int i) {
    // The "?" makes a call that succeeds without writing distinguishable from a filter whose name
    // is empty.
    char buf[32] = "?";
    int surplus = 0;
    const int st = ZRVgetsolnpoolfiltername(env, lp, buf, sizeof buf, &surplus, i);
    return st ? "error " + std::to_string(st) : std::string(buf);
  }
  SolutionPool *run = nullptr;
};

TEST_F(FilterTest, RangeFilterWithoutEntriesBoundsTheObjective) {
  int ind = 0;
  double coef = 1;
  // With zero entries the bounds 0 and 10 apply to the offered objective. The arrays are unused
  // but still have to be non-null, as the refusal test below shows.
  ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, lp, 0, 10, 0, &ind, &coef, nullptr), 0);
  // The objective coefficients would give this point 1, but the offered value 10 is what counts.
  // It equals the upper bound, so bounds are inclusive.
  EXPECT_EQ(offer({1, 0, 0}, 10), POOL_ADD_ADDED);
  EXPECT_EQ(offer({0, 1, 0}, 11), POOL_ADD_REJECTED);
  EXPECT_EQ(offer({0, 0, 1}, -1), POOL_ADD_REJECTED);
  EXPECT_EQ(run->n_rejected, 2);
  // The problem pool itself is not filtered.
  SolutionPool *p = solnpool_get(lp, nullptr);
  double x[3] = {0, 0, 2};
  int32_t code = 0;
  // 50 lies far above the filter's upper bound of 10, yet the point is added here.
  ASSERT_EQ(solnpool_add(env, lp, p, x, 0, 0, 50, &code), 0);
  EXPECT_EQ(code, POOL_ADD_ADDED);
}

TEST_F(FilterTest, DiversityFilterOnTwoBinaries) {
  int ind[2] = {0, 1};
  double ref[2] = {1, 1};
  // The measure is the distance from (1, 1) over columns 0 and 1, with weight 1 for each. (1, 1)
  // has distance 0 and falls below the lower bound 1; (1, 0) has 1 and (0, 0) has 2, both within
  // [1, 2].
  ASSERT_EQ(ZRVaddsolnpooldivfilter(env, lp, 1, 2, 2, ind, nullptr, ref, nullptr), 0);
  EXPECT_EQ(offer({1, 1, 0}, 1), POOL_ADD_REJECTED);
  EXPECT_EQ(offer({1, 0, 0}, 2), POOL_ADD_ADDED);
  EXPECT_EQ(offer({0, 1, 0}, 3), POOL_ADD_ADDED);
  EXPECT_EQ(offer({0, 0, 0}, 4), POOL_ADD_ADDED);
  // Read back through every width: the exported order (bounds first) reaches
  // the record unchanged.
  for (int w = 0; w < 3; ++w) {
    // The starting values differ from the expected results, so an output the call leaves unwritten
    // shows up.
    double lo = -1, up = -1, wt[2], rv[2];
    int cnt = 0, got[2], surplus = 1;
    int st = -1;
    if (w == 0) st = ZRVgetsolnpooldivfilter(env, lp, &lo, &up, &cnt, got, wt, rv, 2, &surplus, 0);
    if (w == 1) st = ZRVSgetsolnpooldivfilter(env, lp, &lo, &up, &cnt, got, wt, rv, 2, &surplus, 0);
    if (w == 2) st = ZRVLgetsolnpooldivfilter(env, lp, &lo, &up, &cnt, got, wt, rv, 2, &surplus, 0);
    EXPECT_EQ(st, 0) << w;
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(up, 2);
    EXPECT_EQ(cnt, 2);
    EXPECT_EQ(surplus, 0);
    EXPECT_EQ(wt[1], 1);  // no weights given: weights 1
    EXPECT_EQ(rv[0], 1);
  }
  int col = 1;
  double r = 0;
  EXPECT_EQ(ZRVSaddsolnpooldivfilter(env, lp, 0, 0.5, 1, &col, nullptr, &r, "s"), 0);
  EXPECT_EQ(ZRVLaddsolnpooldivfilter(env, lp, 0, 0.5, 1, &col, nullptr, &r, "l"), 0);
  EXPECT_EQ(ZRVgetsolnpoolnumfilters(env, lp), 3);
  // All entry points append to the same list, so the filter added last is at position 2.
  EXPECT_EQ(name(2), "l");
}

TEST_F(FilterTest, RefusalsLeaveTheFiltersUnchanged) {
  int ind_int = 2, ind_out = 7, ind_neg = -1;
  double one = 1;
  // Column 2 exists but is a general integer, and a diversity filter accepts binaries only.
  EXPECT_EQ(ZRVaddsolnpooldivfilter(env, lp, 0, 1, 1, &ind_int, nullptr, &one, nullptr), ZRVERR_DIVERSITY_NOT_BINARY);
  EXPECT_EQ(ZRVaddsolnpooldivfilter(env, lp, 0, 1, 1, &ind_out, nullptr, &one, nullptr), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(ZRVaddsolnpoolrngfilter(env, lp, 0, 1, 1, &ind_neg, &one, nullptr), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(ZRVaddsolnpoolrngfilter(env, lp, 0, 1, -1, &ind_int, &one, nullptr), ZRVERR_BAD_ARGUMENT);
  // A null index array is refused even when the count is 0.
  EXPECT_EQ(ZRVaddsolnpoolrngfilter(env, lp, 0, 1, 0, nullptr, &one, nullptr), ZRVERR_NULL_POINTER);
  // Column 2 would also fail the binary test, so this result shows that the missing reference
  // values are reported first.
  EXPECT_EQ(ZRVaddsolnpooldivfilter(env, lp, 0, 1, 1, &ind_int, nullptr, nullptr, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVgetsolnpoolnumfilters(env, lp), 0);
  // With the data check on, the index is reported by the check itself.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 1), 0);
  EXPECT_NE(ZRVaddsolnpoolrngfilter(env, lp, 0, 1, 1, &ind_out, &one, nullptr), 0);
  EXPECT_EQ(ZRVgetsolnpoolnumfilters(env, lp), 0);
  // An LP has no column types.
  int st = 0;
  ZRVLPptr plain = ZRVcreateprob(env, &st, "lp");
  double obj = 1, lb = 0, ub = 1;
  // Null column types keep this problem an LP. Index 0 is valid in it, so the refusal below can't
  // come from the index.
  ASSERT_EQ(ZRVnewcols(env, plain, 1, &obj, &lb, &ub, nullptr, nullptr), 0);
  int zero = 0;
  EXPECT_EQ(ZRVaddsolnpooldivfilter(env, plain, 0, 1, 1, &zero, nullptr, &one, nullptr), ZRVERR_NOT_MIP);
  ZRVfreeprob(env, &plain);
}

TEST_F(FilterTest, NamesArriveWithTheFirstNamedFilter) {
  int ind = 0;
  double coef = 1;
  for (int k = 0; k < 3; ++k) ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, lp, 0, 1, 1, &ind, &coef, nullptr), 0);
  // While no filter has been given a name, the lookup succeeds with an empty string.
  EXPECT_EQ(name(0), "");
  ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, lp, 0, 1, 1, &ind, &coef, "keep"), 0);
  // The first named filter gives default names to the unnamed ones before it: "defobj" at position
  // 0, then "f" with the position counted from 1.
  EXPECT_EQ(name(0), "defobj");
  EXPECT_EQ(name(1), "f2");
  EXPECT_EQ(name(2), "f3");
  int idx = -1;
  EXPECT_EQ(ZRVgetsolnpoolfilterindex(env, lp, "keep", &idx), 0);
  EXPECT_EQ(idx, 3);
  EXPECT_EQ(ZRVgetsolnpoolfilterindex(env, lp, "none", &idx), ZRVERR_NAME_NOT_FOUND);
  // Four filters occupy positions 0 to 3, so 4 is one past the end.
  EXPECT_EQ(name(4), "error 1200");
  // Size question and a short buffer.
  char buf[4];
  int surplus = 0;
  EXPECT_EQ(ZRVgetsolnpoolfiltername(env, lp, nullptr, 0, &surplus, 0), ZRVERR_ARRAY_TOO_SHORT);
  // "defobj" takes 7 bytes with its terminator, so a zero-length buffer is at least 7 short.
  EXPECT_LE(surplus, -7);
  EXPECT_EQ(ZRVgetsolnpoolfiltername(env, lp, buf, 4, &surplus, 0), ZRVERR_ARRAY_TOO_SHORT);
  // 4 bytes available minus 7 needed.
  EXPECT_EQ(surplus, -3);
}

TEST_F(FilterTest, DeletionByRangeAndByFlags) {
  int ind = 0;
  double coef = 1;
  for (const char *n : {"a", "b", "c", "d"}) ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, lp, 0, 1, 1, &ind, &coef, n), 0);
  // Both ends of the range are included: "b" and "c" go, and "d" moves from position 3 to 1.
  ASSERT_EQ(ZRVdelsolnpoolfilters(env, lp, 1, 2), 0);
  EXPECT_EQ(ZRVgetsolnpoolnumfilters(env, lp), 2);
  EXPECT_EQ(name(0), "a");
  EXPECT_EQ(name(1), "d");
  // The range runs past the last filter. The call still returns 0, but it does not delete the part
  // that exists, so the count of deleted filters stays at 2.
  EXPECT_EQ(ZRVdelsolnpoolfilters(env, lp, 1, 5), 0);  // nothing deleted
  EXPECT_EQ(solnpool_get_filters(lp, nullptr)->n_deleted, 2);
  ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, lp, 0, 1, 1, &ind, &coef, "e"), 0);
  int flags[3] = {1, 0, 1};
  ASSERT_EQ(ZRVdelsetsolnpoolfilters(env, lp, flags), 0);
  // The flags are overwritten with the outcome: -1 for a deleted filter, the new position for a
  // kept one. Of "a", "d", "e" only "d" stays, at 0.
  EXPECT_EQ(std::vector<int>(flags, flags + 3), std::vector<int>({-1, 0, -1}));
  EXPECT_EQ(name(0), "d");
}

TEST_F(FilterTest, CopiesWithSurplusAndKind) {
  int ind[3] = {0, 1, 2};
  double coef[3] = {1, 2, 3}, ref[1] = {0};
  ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, lp, -5, 5, 3, ind, coef, nullptr), 0);
  ASSERT_EQ(ZRVaddsolnpooldivfilter(env, lp, 0, 1, 1, ind, nullptr, ref, nullptr), 0);
  double lo, up, got_coef[3] = {0, 0, 0};
  int cnt = 0, got[3] = {-1, -1, -1}, surplus = 0, kind = 0;
  // Room for one entry out of three: the surplus is 1 - 3 = -2, cnt still reports the full length,
  // and the first entry is copied while got[1] keeps its -1.
  EXPECT_EQ(ZRVgetsolnpoolrngfilter(env, lp, &lo, &up, &cnt, got, got_coef, 1, &surplus, 0),
            ZRVERR_ARRAY_TOO_SHORT);
  EXPECT_EQ(surplus, -2);
  EXPECT_EQ(cnt, 3);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], -1);
  // Position 1 holds the diversity filter; a getter for one kind refuses the other kind.
  EXPECT_EQ(ZRVgetsolnpoolrngfilter(env, lp, &lo, &up, &cnt, got, got_coef, 3, &surplus, 1), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(ZRVgetsolnpooldivfilter(env, lp, &lo, &up, &cnt, got, got_coef, got_coef, 3, &surplus, 0),
            ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(ZRVgetsolnpoolfiltertype(env, lp, &kind, 1), 0);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(ZRVgetsolnpoolfiltertype(env, lp, &kind, 2), ZRVERR_INDEX_RANGE);
  // This getter takes either kind and reports which it found. The range filter's coefficients
  // arrive in the weights array, and the reference array may be null here.
  EXPECT_EQ(ZRVEgetsolnpoolfilter(env, lp, &kind, &lo, &up, &cnt, got, got_coef, nullptr, 3, &surplus, 0), 0);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(got_coef[2], 3);
}

// Deleted columns leave the filters' entries and shift the later indices.
TEST_F(FilterTest, FiltersFollowDeletedColumns) {
  int ind[3] = {0, 1, 2};
  double coef[3] = {1, 2, 3};
  ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, lp, 0, 10, 3, ind, coef, nullptr), 0);
  ASSERT_EQ(ZRVdelcols(env, lp, 1, 1), 0);
  int cnt = 0, got[3];
  double lo, up, got_coef[3];
  int surplus = 0;
  ASSERT_EQ(ZRVgetsolnpoolrngfilter(env, lp, &lo, &up, &cnt, got, got_coef, 3, &surplus, 0), 0);
  ASSERT_EQ(cnt, 2);
  // Removing column 1 drops its entry, and old column 2 becomes column 1 while keeping its
  // coefficient 3.
  EXPECT_EQ(got[1], 1);
  EXPECT_EQ(got_coef[1], 3);
}

}  // namespace
