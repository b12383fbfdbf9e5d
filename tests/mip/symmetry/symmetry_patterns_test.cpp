// The symmetric pattern set: build order and occurrence index, copies, the
// image collections with and without overlapping patterns, and failures that
// leave the problem without a set.
#include <gtest/gtest.h>

#include <vector>

#include "alloc_failure.h"
#include "mip/data/symmetry_patterns.h"
#include "../mip_fixture.h"

namespace {

struct Candidate {
  int32_t objective_flag;
  int32_t blocks, size;
  std::vector<int32_t> columns;
};

class SymmetryPatternsTest : public MipTest {
 protected:
  SymmPatternNode *list = nullptr;
  int32_t count = 0;
  int64_t slots = 0;

  void TearDown() override {
    symm_pattern_list_free(&list);
    MipTest::TearDown();
  }
  void make_list(const std::vector<Candidate> &cands) {
    symm_pattern_list_free(&list);
    count = 0;
    slots = 0;
    SymmPatternNode **tail = &list;
    for (const Candidate &c : cands) {
      ASSERT_EQ(symm_pattern_list_append(&tail, c.objective_flag, c.blocks, c.size, c.columns.data()), 0);
      if (c.objective_flag == 0) {
        ++count;
        slots += int64_t{c.blocks} * c.size;
      }
    }
  }
  int build() { return symm_pattern_set_build(env, lp, list, count, slots); }
  const SymmPatternSet *set() const { return lp->mip ? lp->mip->symmetry_view : nullptr; }
  // The images of one column under the values, in list order.
  std::vector<int32_t> images_of(const std::vector<double> &values, int32_t c) {
    std::vector<int32_t> img(lp->data->ncols, -1);
    int64_t end = -1;
    EXPECT_EQ(symm_collect_orbits(env, set(), values.data(), nullptr, nullptr, nullptr, 1, &c, img.data(), &end, nullptr,
                                  nullptr),
              0);
    img.resize(end < 0 ? 0 : end);
    return img;
  }
};

TEST_F(SymmetryPatternsTest, BuildSortsByBlockSizeThenBlockCountAndIndexesEveryOccurrence) {
  add_cols(12);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  // Keys m * n + (n - k) with n = 12: 2 blocks of 2 -> 34, 3 blocks of 1 ->
  // 21, 2 blocks of 1 -> 22; the flagged candidate is never stored.
  make_list({{0, 2, 2, {0, 1, 2, 3}}, {1, 2, 1, {10, 11}}, {0, 3, 1, {4, 5, 6}}, {0, 2, 1, {7, 8}}});
  ASSERT_EQ(build(), 0);
  const SymmPatternSet *s = set();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(symm_has_symmetry(s), 1);
  EXPECT_EQ(symm_mipdata_has_patterns(lp->mip), 1);
  ASSERT_EQ(s->pattern_count, 3);
  EXPECT_EQ(s->slot_count, 9);
  EXPECT_EQ(s->overlap, 0);
  EXPECT_EQ(s->max_blocks, 3);
  EXPECT_EQ(s->block_total, 7);
  const std::vector<int32_t> expect_k{3, 2, 2}, expect_m{1, 1, 2};
  const std::vector<int64_t> expect_start{0, 3, 5, 9}, expect_first{0, 3, 5};
  for (int32_t p = 0; p < 3; ++p) {
    EXPECT_EQ(s->block_count[p], expect_k[p]);
    EXPECT_EQ(s->block_size[p], expect_m[p]);
    EXPECT_EQ(s->first_block[p], expect_first[p]);
  }
  for (int32_t p = 0; p <= 3; ++p) EXPECT_EQ(s->pattern_start[p], expect_start[p]);
  EXPECT_EQ(std::vector<int32_t>(s->slots, s->slots + 9), (std::vector<int32_t>{4, 5, 6, 7, 8, 0, 1, 2, 3}));
  // Column 3 sits at position 1 of block 1 of the third pattern; 11 nowhere.
  ASSERT_EQ(s->occ_start[4] - s->occ_start[3], 1);
  const int64_t o = s->occ_start[3];
  EXPECT_EQ(s->occ_pattern[o], 2);
  EXPECT_EQ(s->occ_block[o], 1);
  EXPECT_EQ(s->occ_position[o], 1);
  EXPECT_EQ(s->occ_start[12] - s->occ_start[11], 0);

  // A deep copy has the same content and stands on its own.
  SymmPatternSet *copy = nullptr;
  ASSERT_EQ(symm_pattern_set_copy(s, &copy, nullptr), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->slots, s->slots);
  EXPECT_EQ(std::vector<int32_t>(copy->slots, copy->slots + 9), std::vector<int32_t>(s->slots, s->slots + 9));
  EXPECT_EQ(std::vector<int64_t>(copy->occ_start, copy->occ_start + 13),
            std::vector<int64_t>(s->occ_start, s->occ_start + 13));
  symm_pattern_set_free(&copy);
  EXPECT_EQ(copy, nullptr);
  SymmPatternSet *none = nullptr;
  EXPECT_EQ(symm_pattern_set_copy(nullptr, &none, nullptr), 0);
  EXPECT_EQ(none, nullptr);

  // An empty build releases the set.
  make_list({});
  ASSERT_EQ(build(), 0);
  EXPECT_EQ(set(), nullptr);
  EXPECT_EQ(symm_has_symmetry(nullptr), 0);
  EXPECT_EQ(symm_mipdata_has_patterns(lp->mip), 0);
}

TEST_F(SymmetryPatternsTest, ImagesNeedBlocksThatAgreeOnTheValuesAtEveryPosition) {
  add_cols(12);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  // Three blocks of two: (0 1) (2 3) (4 5).
  make_list({{0, 3, 2, {0, 1, 2, 3, 4, 5}}});
  ASSERT_EQ(build(), 0);
  std::vector<double> lower(12, 0.0);
  EXPECT_EQ(images_of(lower, 0), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(images_of(lower, 3), (std::vector<int32_t>{1, 5}));
  // Block 2 differs at its second position: it is no image any more, also
  // not of that block's first column; a difference below 1e-10 is none.
  lower[5] = 1.0;
  EXPECT_EQ(images_of(lower, 0), (std::vector<int32_t>{2}));
  lower[5] = 5e-11;
  EXPECT_EQ(images_of(lower, 0), (std::vector<int32_t>{2, 4}));
  // With a second vector (the upper bounds) blocks must agree on both.
  std::vector<double> up(12, 1.0);
  up[3] = 0.0;
  std::vector<int32_t> both(12);
  int64_t both_end = 0;
  int32_t zero = 0;
  ASSERT_EQ(symm_collect_orbits(env, set(), lower.data(), up.data(), nullptr, nullptr, 1, &zero, both.data(),
                                &both_end, nullptr, nullptr),
            0);
  ASSERT_EQ(both_end, 1);
  EXPECT_EQ(both[0], 4);
  // Scaled values are compared divided by their scale.
  std::vector<double> scaled(12, 2.0), scale(12, 1.0);
  scaled[3] = 4.0;
  scale[3] = 2.0;
  std::vector<int32_t> img(12);
  int64_t end = 0;
  int32_t c = 1;
  ASSERT_EQ(symm_collect_orbits(env, set(), scaled.data(), nullptr, nullptr, scale.data(), 1, &c, img.data(), &end, nullptr,
                                nullptr),
            0);
  EXPECT_EQ(end, 2);
  // The minimum source reports the smallest entry over the images.
  std::vector<double> upper(12, 1.0);
  upper[2] = 0.0;
  double minimum = 7.0;
  c = 0;
  lower.assign(12, 0.0);
  ASSERT_EQ(symm_collect_orbits(env, set(), lower.data(), nullptr, upper.data(), nullptr, 1, &c, img.data(), &end, &minimum,
                                nullptr),
            0);
  EXPECT_EQ(minimum, 0.0);
  // The orbit of one column lists it first.
  int32_t n_orbit = 0;
  ASSERT_EQ(symm_column_orbit(env, set(), lower.data(), nullptr, 4, &n_orbit, img.data(), nullptr), 0);
  ASSERT_EQ(n_orbit, 3);
  EXPECT_EQ(std::vector<int32_t>(img.begin(), img.begin() + 3), (std::vector<int32_t>{4, 0, 2}));
}

TEST_F(SymmetryPatternsTest, OverlappingPatternsCloseOverImagesAndListEachColumnOnce) {
  add_cols(12);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  // 0 <-> 1 in one pattern, 1 <-> 2 in another: 0's orbit reaches 2 through 1.
  make_list({{0, 2, 1, {0, 1}}, {0, 2, 1, {1, 2}}, {0, 2, 1, {5, 6}}});
  ASSERT_EQ(build(), 0);
  ASSERT_EQ(set()->overlap, 1);
  std::vector<double> lower(12, 0.0), upper(12, 1.0);
  upper[2] = 0.0;
  std::vector<int32_t> img(12, -1);
  std::vector<int64_t> ends(3, -1);
  std::vector<double> minima(3, 1e75);
  // Two inputs: 0 (orbit 1, 2) and 2, already listed: nothing more for it;
  // then 5 with its image 6.
  const int32_t cols[3] = {0, 2, 5};
  ASSERT_EQ(symm_collect_orbits(env, set(), lower.data(), nullptr, upper.data(), nullptr, 3, cols, img.data(), ends.data(),
                                minima.data(), nullptr),
            0);
  EXPECT_EQ(ends, (std::vector<int64_t>{2, 2, 3}));
  EXPECT_EQ(std::vector<int32_t>(img.begin(), img.begin() + 3), (std::vector<int32_t>{1, 2, 6}));
  EXPECT_EQ(minima[0], 0.0);
  EXPECT_EQ(minima[2], 1.0);
  int32_t n_orbit = 0;
  ASSERT_EQ(symm_column_orbit(env, set(), lower.data(), nullptr, 2, &n_orbit, img.data(), nullptr), 0);
  ASSERT_EQ(n_orbit, 3);
  EXPECT_EQ(std::vector<int32_t>(img.begin(), img.begin() + 3), (std::vector<int32_t>{2, 1, 0}));
  // The marks went back cleared: the same call gives the same answer.
  ASSERT_EQ(symm_column_orbit(env, set(), lower.data(), nullptr, 2, &n_orbit, img.data(), nullptr), 0);
  EXPECT_EQ(n_orbit, 3);
}

TEST_F(SymmetryPatternsTest, BadCandidatesAndFailedAllocationsLeaveNoSet) {
  add_cols(6);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  make_list({{0, 2, 1, {0, 1}}});
  ASSERT_EQ(build(), 0);
  ASSERT_NE(set(), nullptr);
  // Counts that do not match the list, and a column out of range.
  EXPECT_EQ(symm_pattern_set_build(env, lp, list, 2, 4), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(set(), nullptr);
  make_list({{0, 2, 1, {0, 9}}});
  EXPECT_EQ(build(), ZRVERR_INDEX_RANGE);
  SymmPatternNode *bad_tail_list = nullptr;
  SymmPatternNode **tail = &bad_tail_list;
  const int32_t one[1] = {0};
  EXPECT_EQ(symm_pattern_list_append(&tail, 0, 1, 1, one), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(bad_tail_list, nullptr);
  // Every allocation of a build fails in turn: 1001 and no set, never a
  // half-built one.
  make_list({{0, 3, 2, {0, 1, 2, 3, 4, 5}}, {0, 2, 1, {0, 3}}});
  const int64_t made = allocations_made([&] { ASSERT_EQ(build(), 0); });
  ASSERT_GT(made, 3);
  for (int64_t k = 1; k <= made; ++k) {
    ASSERT_EQ(build(), 0);
    FailAllocation fail(k);
    EXPECT_EQ(build(), ZRVERR_NO_MEMORY) << k;
    EXPECT_EQ(set(), nullptr) << k;
  }
  ASSERT_EQ(build(), 0);
  SymmPatternSet *copy = nullptr;
  {
    FailAllocation fail(4);
    EXPECT_EQ(symm_pattern_set_copy(set(), &copy, nullptr), ZRVERR_NO_MEMORY);
  }
  EXPECT_EQ(copy, nullptr);
}

TEST_F(SymmetryPatternsTest, WorkerCopiesShareTheSetAndAModelChangeDropsIt) {
  add_cols(6);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  make_list({{0, 2, 1, {0, 1}}});
  ASSERT_EQ(build(), 0);
  int st = -1;
  ZRVLPptr worker = ZRVcreateprob(env, &st, "w");
  ASSERT_EQ(mipdata_create(env, worker), 0);
  mipdata_share_symmetry(lp->mip, worker->mip);
  EXPECT_EQ(worker->mip->symmetry_view, set());
  ZRVfreeprob(env, &worker);  // gives the share back, the set stays
  ASSERT_NE(set(), nullptr);
  EXPECT_EQ(lp->mip->sharers, 0);
  int j = 0;
  char lu = 'U';
  double bound = 2.0;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &lu, &bound), 0);
  EXPECT_EQ(set(), nullptr);
}

}  // namespace
