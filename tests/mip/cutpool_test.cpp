// Cut pools and cut-pool sets: duplicate detection per mode, normalisation on
// entry, deletion and compaction, failed insertions, merging between threads
// and the cut index lists.
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "alloc_failure.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "mip_fixture.h"

namespace {

static_assert(!std::is_convertible_v<double, CutSense> && !std::is_convertible_v<CutSense, double>,
              "a sense and a right-hand side must not be interchangeable");

struct Pool {
  CutPool *p = nullptr;
  Pool(int32_t mode, int32_t shared_cuts = 0, int32_t cuts = 50, int64_t nonzeros = 500) {
    EXPECT_EQ(cutpool_create(nullptr, cuts, nonzeros, mode, shared_cuts, nullptr, &p), 0);
  }
  ~Pool() { cutpool_free(&p); }
};

struct Added {
  int status;
  int32_t dup;
  int32_t slot;
};

Added add(CutPool *p, std::vector<int32_t> ind, std::vector<double> val, CutSense sense, double rhs,
          int32_t type = 0) {
  Added a{-1, -7, -7};
  a.status = cutpool_add_cut(nullptr, p, type, 0, int32_t(ind.size()), sense, rhs, ind.data(), val.data(), &a.dup,
                             &a.slot);
  return a;
}

double stored_rhs(CutPool *p, int32_t slot) {
  Cut *c = nullptr;
  EXPECT_EQ(cutpool_get_cut(p, slot, &c), 0);
  return c ? c->rhs : 0;
}

TEST(CutPool, DuplicateModes) {
  struct Case {
    int32_t mode;
    double first_coef, first_rhs, second_coef, second_rhs;
    int32_t duplicate;
    double rhs_after;
  };
  const Case cases[] = {
      {0, 1, 1, 1, 1, 1, 1},                // the same row twice
      {0, 1, 1, 1, 1.0000001, 0, 1},        // a different right-hand side
      {-1, 1, 1, 2, 2, 1, 1},               // normalised to the same row
      {1, 1, 1, 2, 1, 1, 0.5},              // tighter: the stored rhs moves
      {1, 1, 0.5, 1, 2, 1, 0.5},            // looser: nothing changes
      {-2, 1, 1, 1, 1, 0, 1},               // no index
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " second " << c.second_coef << "/" << c.second_rhs);
    Pool p(c.mode);
    Added a = add(p.p, {3, 1}, {c.first_coef, c.first_coef}, CutSense::Less, c.first_rhs);
    Added b = add(p.p, {1, 3}, {c.second_coef, c.second_coef}, CutSense::Less, c.second_rhs);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(a.slot, 0);
    EXPECT_EQ(b.dup, c.duplicate);
    EXPECT_EQ(b.slot, c.duplicate ? 0 : 1);
    EXPECT_EQ(cutpool_duplicate_count(p.p), c.duplicate);
    EXPECT_EQ(cutpool_live_count(p.p), c.duplicate ? 1 : 2);
    EXPECT_DOUBLE_EQ(stored_rhs(p.p, 0), c.rhs_after);
  }
}

TEST(CutPool, TighterDuplicateOfSharedRecordIsStoredOnlyBeyondTolerance) {
  Pool p(CUTPOOL_SCALED_TIGHTEN);
  int32_t ind[2] = {0, 1};
  double val[2] = {1, 1};
  Cut shared{1.0, 0, 2, ind, val, 1, 0, 'L'};
  int32_t dup = -1, slot = -1;
  ASSERT_EQ(cutpool_insert_locked(nullptr, p.p, &shared, &dup, &slot), 0);
  Cut *stored = nullptr;
  ASSERT_EQ(cutpool_get_cut(p.p, 0, &stored), 0);
  EXPECT_EQ(stored, &shared);  // kept by reference

  Added small = add(p.p, {0, 1}, {1, 1}, CutSense::Less, 1.0 - 1e-7);
  EXPECT_EQ(small.dup, 1);
  EXPECT_EQ(small.slot, 0);
  Added big = add(p.p, {0, 1}, {1, 1}, CutSense::Less, 0.5);
  EXPECT_EQ(big.dup, 0);
  EXPECT_EQ(big.slot, 1);
  EXPECT_EQ(shared.rhs, 1.0);  // a shared record is never changed
  EXPECT_EQ(cutpool_duplicate_count(p.p), 1);
}

TEST(CutPool, NormalisationAndEmptyRows) {
  Pool p(CUTPOOL_SCALED);
  // A tiny coefficient is dropped; the rest is scaled by the largest magnitude
  // and sorted by column.
  std::vector<int32_t> ind = {5, 2, 7};
  std::vector<double> val = {-4, 1e-14, 2};
  double rhs = 8;
  int32_t nnz = 3;
  EXPECT_EQ(cut_normalize(&rhs, &nnz, ind.data(), val.data(), nullptr), 4.0);
  ASSERT_EQ(nnz, 2);
  EXPECT_EQ(ind[0], 5);
  EXPECT_EQ(ind[1], 7);
  EXPECT_EQ(val[0], -1.0);
  EXPECT_EQ(val[1], 0.5);
  EXPECT_EQ(rhs, 2.0);

  Added satisfied = add(p.p, {4}, {1e-14}, CutSense::Less, 0);
  EXPECT_EQ(satisfied.dup, 1);
  EXPECT_EQ(satisfied.slot, -1);
  EXPECT_EQ(cutpool_live_count(p.p), 0);
  Added infeasible = add(p.p, {4}, {1e-14}, CutSense::Less, -1);
  EXPECT_EQ(infeasible.dup, 0);
  EXPECT_EQ(infeasible.slot, 0);

  // A 'G' cut comes back as 'L' with negated row and rhs.
  Added g = add(p.p, {1, 0}, {2, 1}, CutSense::Greater, 4);
  ASSERT_EQ(g.slot, 1);
  int32_t nz = 0, tag = -9, type = -9, ri[2];
  double r = 0, rv[2];
  char sense = 0;
  ASSERT_EQ(cutpool_read_cut(nullptr, p.p, 1, &type, &tag, &nz, &r, &sense, ri, rv), 0);
  EXPECT_EQ(sense, 'L');
  ASSERT_EQ(nz, 2);
  EXPECT_EQ(ri[0], 0);
  EXPECT_EQ(rv[0], -0.5);
  EXPECT_EQ(rv[1], -1.0);
  EXPECT_EQ(r, -2.0);

  // A negative tag is refused without storing.
  int32_t i2[1] = {0};
  double v2[1] = {1};
  int32_t dup = 5, slot = 5;
  EXPECT_EQ(cutpool_add_cut(nullptr, p.p, 0, -1, 1, CutSense::Less, 1, i2, v2, &dup, &slot), 0);
  EXPECT_EQ(dup, 0);
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(cutpool_live_count(p.p), 2);
}

TEST(CutPool, GreaterCutIsLookedUpBeforeConversion) {
  // Only a shared 'G' record kept by reference can match an incoming 'G' cut.
  Pool p(CUTPOOL_SCALED);
  int32_t ind[2] = {0, 1};
  double val[2] = {1, 1};
  Cut shared{1.0, 0, 2, ind, val, 1, 3, 'G'};
  ASSERT_EQ(cutpool_insert_locked(nullptr, p.p, &shared, nullptr, nullptr), 0);
  Added same = add(p.p, {0, 1}, {1, 1}, CutSense::Greater, 1);
  EXPECT_EQ(same.dup, 1);
  EXPECT_EQ(same.slot, 0);
  // Its converted form 'L' -x0 - x1 <= -1 is a different row.
  Added converted = add(p.p, {0, 1}, {-1, -1}, CutSense::Less, -1);
  EXPECT_EQ(converted.dup, 0);
}

TEST(CutPool, DeletionCompactionAndRangeErrors) {
  Pool p(CUTPOOL_SCALED_TIGHTEN, 1);  // copies are marked shared
  for (int j = 0; j < 4; ++j) ASSERT_EQ(add(p.p, {j}, {1}, CutSense::Less, j + 1.0, j).slot, j);
  cutpool_delete_cut(nullptr, p.p, 1);
  Cut *c = reinterpret_cast<Cut *>(0x1);
  EXPECT_EQ(cutpool_get_cut(p.p, 1, &c), 0);
  EXPECT_EQ(c, nullptr);  // a shared cut's slot is emptied
  cutpool_delete_cut(nullptr, p.p, 1);
  EXPECT_EQ(cutpool_live_count(p.p), 3);
  EXPECT_EQ(p.p->live_per_type[1], 0);
  for (int32_t bad : {-1, 4}) {
    c = reinterpret_cast<Cut *>(0x1);
    EXPECT_EQ(cutpool_get_cut(p.p, bad, &c), ZRVERR_INDEX_RANGE);
    EXPECT_EQ(c, nullptr);
  }
  // Deleting a list compacts and rebuilds the index under the new slots.
  const int32_t gone[] = {0};
  ASSERT_EQ(cutpool_delete_list(nullptr, p.p, 1, gone), 0);
  EXPECT_EQ(p.p->count, 2);
  EXPECT_EQ(stored_rhs(p.p, 0), 3.0);
  Added again = add(p.p, {3}, {1}, CutSense::Less, 4.0, 3);
  EXPECT_EQ(again.dup, 1);
  EXPECT_EQ(again.slot, 1);
  ASSERT_EQ(cutpool_truncate(nullptr, p.p, 1), 0);
  EXPECT_EQ(cutpool_live_count(p.p), 1);
  EXPECT_EQ(add(p.p, {3}, {1}, CutSense::Less, 4.0, 3).slot, 1);

  // Clearing a pool of shared copies keeps the records alive.
  Cut *kept = nullptr;
  ASSERT_EQ(cutpool_get_cut(p.p, 0, &kept), 0);
  cutpool_clear(nullptr, p.p);
  EXPECT_EQ(cutpool_live_count(p.p), 0);
  EXPECT_EQ(kept->rhs, 3.0);
  EXPECT_EQ(kept->indices[0], 2);
}

// A deleted cut is no duplicate: given again it is stored again, also
// after a compaction moved the other cuts to new slots, where a cut given
// again is found at its new slot.
TEST(CutPool, DeletedCutIsStoredAgainAndCompactionKeepsTheIndex) {
  for (int32_t shared : {0, 1}) {
    SCOPED_TRACE(shared ? "shared copies" : "own copies");
    Pool p(CUTPOOL_EXACT, shared);
    for (int j = 0; j < 3; ++j) ASSERT_EQ(add(p.p, {j}, {1}, CutSense::Less, 1.0).slot, j);
    cutpool_delete_cut(nullptr, p.p, 0);
    Added back = add(p.p, {0}, {1}, CutSense::Less, 1.0);
    EXPECT_EQ(back.dup, 0);
    EXPECT_EQ(back.slot, 3);
    EXPECT_EQ(cutpool_live_count(p.p), 3);
    cutpool_compact(nullptr, p.p);
    EXPECT_EQ(p.p->count, 3);
    Added two = add(p.p, {2}, {1}, CutSense::Less, 1.0);
    EXPECT_EQ(two.dup, 1);
    EXPECT_EQ(two.slot, 1);
    Cut *c = nullptr;
    ASSERT_EQ(cutpool_get_cut(p.p, two.slot, &c), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->indices[0], 2);
  }
}

TEST(CutPool, ModeChangesAndClonesKeepTheSlots) {
  Pool p(CUTPOOL_NO_INDEX);
  add(p.p, {0}, {1}, CutSense::Less, 1);
  add(p.p, {1}, {1}, CutSense::Less, 1);
  cutpool_delete_cut(nullptr, p.p, 0);
  ASSERT_EQ(cutpool_set_mode(p.p, CUTPOOL_SCALED, nullptr), 0);
  Added found = add(p.p, {1}, {1}, CutSense::Less, 1);
  EXPECT_EQ(found.dup, 1);
  EXPECT_EQ(found.slot, 1);
  CutPool *c = nullptr;
  ASSERT_EQ(cutpool_clone(nullptr, p.p, 1, 0, &c), 0);
  EXPECT_EQ(c->count, 1);  // the deleted cut is not carried over
  EXPECT_EQ(c->mode, CUTPOOL_SCALED);
  EXPECT_EQ(add(c, {1}, {1}, CutSense::Less, 1).dup, 1);
  cutpool_free(&c);
  ASSERT_EQ(cutpool_set_mode(p.p, CUTPOOL_NO_INDEX, nullptr), 0);
  EXPECT_EQ(add(p.p, {1}, {1}, CutSense::Less, 1).dup, 0);
}

TEST(CutPool, FailedInsertionLeavesPoolAsBefore) {
  // The pool is full, so the insertion needs new storage and a larger slot
  // array; each allocation it makes fails in turn.
  for (int64_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    Pool p(CUTPOOL_SCALED, 0, 1, 1);
    ASSERT_EQ(add(p.p, {0}, {1}, CutSense::Less, 1).slot, 0);
    const int64_t nz = p.p->nonzeros;
    Added a{};
    bool fired = false;
    {
      FailAllocation f(nth);
      a = add(p.p, {0, 2, 3}, {1, 1, 1}, CutSense::Less, 1);
      fired = f.fired();
    }
    if (!fired) {
      EXPECT_EQ(a.status, 0);
      EXPECT_EQ(a.slot, 1);
      break;
    }
    EXPECT_EQ(a.status, ZRVERR_NO_MEMORY);
    EXPECT_EQ(a.slot, -1);
    EXPECT_EQ(p.p->count, 1);
    EXPECT_EQ(p.p->nonzeros, nz);
    EXPECT_EQ(p.p->live_per_type[0], 1);
    // The index holds no trace of the failed cut: adding it now stores it.
    Added retry = add(p.p, {0, 2, 3}, {1, 1, 1}, CutSense::Less, 1);
    EXPECT_EQ(retry.status, 0);
    EXPECT_EQ(retry.dup, 0);
    EXPECT_EQ(retry.slot, 1);
  }
}

TEST(CutPool, SeparationAndSatisfaction) {
  Pool src(CUTPOOL_NO_INDEX);
  add(src.p, {0, 1}, {1, 1}, CutSense::Less, 1);    // violated by 0.5 at x
  add(src.p, {0}, {1}, CutSense::Less, 1);          // satisfied
  add(src.p, {1}, {1}, CutSense::Equal, 0);         // violated by 0.75
  cutpool_delete_cut(nullptr, src.p, 0);
  add(src.p, {0, 1}, {1, 1}, CutSense::Less, 1);    // the deleted cut again
  const double x[2] = {0.75, 0.75};
  CutPoolSet *set = nullptr;
  ASSERT_EQ(cutpool_set_create(nullptr, 3, 0, &set), 0);
  int32_t added = -1;
  int64_t nz = -1;
  ASSERT_EQ(cutpool_separate_violated(nullptr, src.p, x, 10, 100, set, 1e-6, 0, &added, &nz), 0);
  EXPECT_EQ(added, 2);
  EXPECT_EQ(nz, 3);
  EXPECT_EQ(cutpool_all_satisfied(nullptr, src.p, x, 1e-6), 0);
  EXPECT_EQ(cutpool_all_satisfied(nullptr, src.p, x, 0.8), 1);
  cutpool_set_free(&set, nullptr);
}

// ---------------------------------------------------------------------------

struct Set {
  CutPoolSet *s = nullptr;
  explicit Set(int32_t threads, int32_t mode = 1) {
    EXPECT_EQ(cutpool_set_create(nullptr, 5, mode, &s), 0);
    EXPECT_EQ(cutpool_set_add_threads(nullptr, s, threads), 0);
  }
  ~Set() { cutpool_set_free(&s, nullptr); }
};

int32_t set_add(CutPoolSet *s, int32_t t, std::vector<int32_t> ind, double rhs, int32_t type) {
  std::vector<double> val(ind.size(), 1.0);
  int32_t slot = -1;
  EXPECT_EQ(cutpool_set_add_cut(nullptr, s, t, type, 0, int32_t(ind.size()), CutSense::Less, rhs, ind.data(),
                                val.data(), nullptr, &slot),
            0);
  return slot;
}

TEST(CutPoolSet, CutFoundByTwoThreadsIsSharedOnce) {
  Set set(2);
  set_add(set.s, 0, {0, 1}, 1, 3);
  set_add(set.s, 1, {0, 1}, 1, 3);
  set_add(set.s, 1, {2}, 1, 5);
  int32_t pos0 = 0, pos1 = 0;
  ASSERT_EQ(cutpool_set_merge_thread(nullptr, set.s, 0, &pos0, nullptr), 0);
  ASSERT_EQ(cutpool_set_merge_thread(nullptr, set.s, 1, &pos1, nullptr), 0);
  ASSERT_EQ(cutpool_set_merge_thread(nullptr, set.s, 0, &pos0, nullptr), 0);
  EXPECT_EQ(cutpool_set_shared_live_count(set.s), 2);
  EXPECT_EQ(cutpool_list_count(cutpool_set_active_list(set.s)), 2);
  EXPECT_EQ(cutpool_set_type_counts(set.s)[3], 1);
  EXPECT_EQ(cutpool_set_type_counts(set.s)[5], 1);
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(cutpool_live_count(set.s->to_lp[t]), 2);
    EXPECT_EQ(cutpool_list_count(set.s->thread_lists[t]), 2);
    EXPECT_EQ(cutpool_live_count(cutpool_set_get_pool(set.s, t)), 0);
  }
  // Nothing new anywhere: a further merge hands out nothing.
  ASSERT_EQ(cutpool_set_merge_thread(nullptr, set.s, 1, &pos1, nullptr), 0);
  EXPECT_EQ(cutpool_live_count(set.s->to_lp[1]), 2);
  EXPECT_EQ(pos0, 2);
  EXPECT_EQ(pos1, 2);
}

TEST(CutPoolSet, MergesWalkEverySlotPastDeletedOnes) {
  // A deleted slot before two live cuts: both live cuts arrive, and no slot -1
  // enters any list.
  Set set(1);
  set_add(set.s, 0, {0}, 1, 0);
  set_add(set.s, 0, {1}, 1, 0);
  set_add(set.s, 0, {2}, 1, 0);
  cutpool_delete_cut(nullptr, cutpool_set_get_pool(set.s, 0), 0);
  CutIndexList *seen = nullptr;
  ASSERT_EQ(cutpool_list_create(4, set.s, &seen), 0);
  int32_t pos = 0;
  ASSERT_EQ(cutpool_set_merge_thread(nullptr, set.s, 0, &pos, seen), 0);
  ASSERT_EQ(cutpool_list_count(seen), 2);
  EXPECT_EQ(seen->entries[0], 0);
  EXPECT_EQ(seen->entries[1], 1);
  EXPECT_EQ(cutpool_set_shared_live_count(set.s), 2);
  const CutIndexList *active = cutpool_set_active_list(set.s);
  for (int32_t i = 0; i < active->count; ++i) EXPECT_GE(active->entries[i], 0);
  cutpool_list_free(&seen);

  Pool src(CUTPOOL_NO_INDEX);
  add(src.p, {4}, {1}, CutSense::Less, 1);
  add(src.p, {5}, {1}, CutSense::Less, 1);
  add(src.p, {6}, {1}, CutSense::Less, 1);
  cutpool_delete_cut(nullptr, src.p, 0);
  int32_t cuts = -1;
  int64_t nz = -1;
  ASSERT_EQ(cutpool_set_merge_pool(nullptr, set.s, 0, src.p, &cuts, &nz), 0);
  EXPECT_EQ(cuts, 2);
  EXPECT_EQ(nz, 2);
  Cut *c = nullptr;
  ASSERT_EQ(cutpool_get_cut(cutpool_set_get_pool(set.s, 0), 1, &c), 0);
  EXPECT_EQ(c->indices[0], 6);
}

TEST(CutPoolSet, ChildSetsAndCopies) {
  Set parent(1);
  set_add(parent.s, 0, {0, 2}, 1, 15);
  int32_t pos = 0;
  ASSERT_EQ(cutpool_set_merge_thread(nullptr, parent.s, 0, &pos, nullptr), 0);
  parent.s->shared->slots[0]->tag = 7;

  CutPoolSet *child = nullptr;
  ASSERT_EQ(cutpool_set_create_for(nullptr, 5, 1, parent.s, 0, &child), 0);
  EXPECT_EQ(cutpool_set_lacks_shared(child), 1);
  EXPECT_EQ(cutpool_set_active_tag(nullptr, child, 0), 7);
  EXPECT_EQ(cutpool_set_shared_tag(nullptr, child, 0), 7);
  EXPECT_EQ(cutpool_set_active_tag(nullptr, child, 1), 0);
  // The child's cuts join the parent; the child receives every active cut.
  set_add(child, 0, {1}, 2, 15);
  EXPECT_EQ(cutpool_set_type_count_chain(child, 15), 2);
  int32_t cpos = 0;
  ASSERT_EQ(cutpool_set_merge_child(nullptr, parent.s, child, &cpos), 0);
  EXPECT_EQ(cutpool_set_shared_live_count(parent.s), 2);
  EXPECT_EQ(cutpool_set_type_counts(parent.s)[15], 2);
  EXPECT_EQ(cutpool_live_count(child->to_lp[0]), 2);
  cutpool_set_free(&child, nullptr);

  CutPoolSet *copy = nullptr;
  ASSERT_EQ(cutpool_set_copy(nullptr, parent.s, 1, 0, &copy), 0);
  EXPECT_EQ(cutpool_set_lacks_shared(copy), 0);
  EXPECT_EQ(cutpool_set_shared_live_count(copy), 2);
  EXPECT_EQ(cutpool_list_count(cutpool_set_active_list(copy)), 2);
  EXPECT_EQ(cutpool_set_type_counts(copy)[15], 2);
  cutpool_set_free(&copy, nullptr);
  EXPECT_EQ(cutpool_set_shared_live_count(parent.s), 2);  // the source is untouched

  // A child's cut that its LP took at once (a merge given a position) waits
  // for the merge into the parent and is not handed back by it; a cut another
  // child merged meanwhile is.
  ASSERT_EQ(cutpool_set_create_for(nullptr, 5, 1, parent.s, 0, &child), 0);
  CutPoolSet *other = nullptr;
  ASSERT_EQ(cutpool_set_create_for(nullptr, 5, 1, parent.s, 0, &other), 0);
  cpos = 2;
  int32_t opos = 2;
  set_add(child, 0, {3}, 1, 15);
  int32_t none = 0;
  ASSERT_EQ(cutpool_set_merge_thread(nullptr, child, 0, &none, nullptr), 0);
  EXPECT_EQ(cutpool_live_count(child->to_lp[0]), 1);
  EXPECT_EQ(cutpool_live_count(cutpool_set_get_pool(child, 0)), 1);
  EXPECT_EQ(cutpool_set_shared_live_count(parent.s), 2);
  cutpool_clear(nullptr, child->to_lp[0]);  // as adding the rows to the LP does
  // A second merge hands out only what came since.
  set_add(child, 0, {4}, 1, 15);
  ASSERT_EQ(cutpool_set_merge_thread(nullptr, child, 0, &none, nullptr), 0);
  ASSERT_EQ(cutpool_live_count(child->to_lp[0]), 1);
  EXPECT_EQ(child->to_lp[0]->slots[0]->indices[0], 4);
  cutpool_clear(nullptr, child->to_lp[0]);
  set_add(other, 0, {0, 1}, 1, 15);
  ASSERT_EQ(cutpool_set_merge_child(nullptr, parent.s, other, &opos), 0);
  set_add(child, 0, {1, 3}, 1, 15);  // found after the last hand-out
  ASSERT_EQ(cutpool_set_merge_child(nullptr, parent.s, child, &cpos), 0);
  EXPECT_EQ(cutpool_set_shared_live_count(parent.s), 6);
  EXPECT_EQ(cpos, 6);
  ASSERT_EQ(cutpool_live_count(child->to_lp[0]), 2);
  EXPECT_EQ(std::vector<int32_t>(child->to_lp[0]->slots[0]->indices, child->to_lp[0]->slots[0]->indices + 2),
            (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(std::vector<int32_t>(child->to_lp[0]->slots[1]->indices, child->to_lp[0]->slots[1]->indices + 2),
            (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(cutpool_live_count(cutpool_set_get_pool(child, 0)), 0);
  // A later hand-out starts from the emptied pool.
  set_add(child, 0, {2}, 1, 15);
  cutpool_clear(nullptr, child->to_lp[0]);
  ASSERT_EQ(cutpool_set_merge_thread(nullptr, child, 0, &none, nullptr), 0);
  EXPECT_EQ(cutpool_live_count(child->to_lp[0]), 1);
  cutpool_set_free(&other, nullptr);
  cutpool_set_free(&child, nullptr);
}

TEST(CutIndexList, RemovePositionsPackAndRange) {
  CutIndexList *l = nullptr;
  ASSERT_EQ(cutpool_list_create_for(1, nullptr, &l), 0);
  for (int32_t v : {10, 11, 12, 13, 14}) ASSERT_EQ(cutpool_list_append(l, v), 0);
  const int32_t pos[] = {1, 1, 3};
  ASSERT_EQ(cutpool_list_remove_positions(l, 3, pos, nullptr), 0);
  ASSERT_EQ(l->count, 3);
  EXPECT_EQ(l->entries[0], 10);
  EXPECT_EQ(l->entries[1], 12);
  EXPECT_EQ(l->entries[2], 14);
  int32_t out = -1;
  EXPECT_EQ(cutpool_list_get(l, 3, &out), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(cutpool_list_remove_at(l, -1, nullptr), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(cutpool_list_contains(l, 12, nullptr), 1);
  EXPECT_EQ(cutpool_list_contains(l, 11, nullptr), 0);

  l->pool = reinterpret_cast<CutPool *>(0x1234);
  std::vector<char> buf(size_t(cutpool_list_packed_size(l)));
  char *end = cutpool_list_pack(l, buf.data(), nullptr);
  EXPECT_EQ(end - buf.data(), 4 + 12 + 8);
  const char *at = buf.data();
  int st = -1;
  CutIndexList *u = cutpool_list_unpack(&at, &st, nullptr);
  ASSERT_EQ(st, 0);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(at, end);
  EXPECT_EQ(u->capacity, 3);
  EXPECT_EQ(u->pool, l->pool);
  EXPECT_EQ(std::vector<int32_t>(u->entries, u->entries + 3), std::vector<int32_t>({10, 12, 14}));
  cutpool_list_free(&u);
  cutpool_list_free(&l);
}

// The cut pools are a component of the solve record: a worker copy gets
// children of the source's sets (none when it goes without cuts), and the
// record frees them.
class CutPoolRecord : public MipTest {};

// Thread slots whose pools could not all be made: the set keeps no slot
// without its pools, so a merge answers with a status instead of reaching a
// missing pool, and a kept set gets its first thread back at the next
// search set-up (a failed run once left the slots of a kept record's set
// empty and the next run crashed in its first merge).
TEST_F(CutPoolRecord, FailedThreadSlotsLeaveNoSlotWithoutItsPools) {
  add_cols(2);
  int fired_count = 0;
  for (int64_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    Set set(1);
    set_add(set.s, 0, {0, 1}, 1, 2);
    int st = -1;
    bool fired = false;
    {
      FailAllocation f(nth);
      st = cutpool_set_add_threads(nullptr, set.s, 3);
      fired = f.fired();
    }
    if (!fired) {
      ASSERT_EQ(st, 0);
      break;
    }
    ++fired_count;
    EXPECT_EQ(st, ZRVERR_NO_MEMORY);
    for (int32_t t = 0; t < set.s->threads; ++t) {
      EXPECT_NE(set.s->new_cuts[t], nullptr) << t;
      EXPECT_NE(set.s->to_lp[t], nullptr) << t;
      EXPECT_NE(set.s->thread_lists[t], nullptr) << t;
    }
    int32_t pos = 0;
    EXPECT_EQ(cutpool_set_merge_thread(nullptr, set.s, 0, &pos, nullptr), ZRVERR_INDEX_RANGE);
  }
  EXPECT_GT(fired_count, 3);
  // The record's kept sets, their slots lost: the set-up gives them back.
  make_search_records(env, lp);
  MipSolveRecord *rec = lp->mip->solve;
  for (CutPoolSet *kept : {rec->cut_pools, rec->lp_row_pools}) {
    ASSERT_NE(kept, nullptr);
    {
      FailAllocation f(1);
      EXPECT_EQ(cutpool_set_add_threads(nullptr, kept, 2), ZRVERR_NO_MEMORY);
    }
    EXPECT_EQ(kept->threads, 0);
  }
  ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
  set_add(rec->cut_pools, 0, {1}, 1, 2);
  int32_t pos = 0;
  EXPECT_EQ(cutpool_set_merge_thread(nullptr, rec->cut_pools, 0, &pos, nullptr), 0);
  EXPECT_EQ(cutpool_set_shared_live_count(rec->cut_pools), 1);
  EXPECT_EQ(rec->lp_row_pools->threads, 1);
}

TEST_F(CutPoolRecord, WorkerCopiesCloneAndTheRecordFreesThePools) {
  add_cols(2);
  int st = -1;
  MipSolveRecord *src = mipdata_solve_record_create(env, lp, &st);
  ASSERT_NE(src, nullptr);
  ASSERT_EQ(cutpool_set_create(nullptr, 4, 1, &src->cut_pools), 0);
  ASSERT_EQ(cutpool_create(nullptr, 50, 500, 1, 1, nullptr, &src->user_cut_pool), 0);
  set_add(src->cut_pools, 0, {1}, 1, 2);
  int32_t pos = 0;
  ASSERT_EQ(cutpool_set_merge_thread(nullptr, src->cut_pools, 0, &pos, nullptr), 0);
  ASSERT_EQ(cutpool_set_create(nullptr, 4, -2, &src->lp_row_pools), 0);
  MipSolveRecord *copy = mipdata_solve_record_clone(env, env, lp, src, MIP_COPY_SHARE_IMPL, &st);
  ASSERT_NE(copy, nullptr);
  // A worker's cut set reaches the shared pool only through merges in turn;
  // its LP-row set borrows the source's.
  EXPECT_EQ(cutpool_set_lacks_shared(copy->cut_pools), 1);
  EXPECT_EQ(copy->cut_pools->parent, src->cut_pools);
  EXPECT_EQ(copy->lp_row_pools->shared, src->lp_row_pools->shared);
  ASSERT_NE(copy->user_cut_pool, nullptr);
  mipdata_solve_record_free(env, &copy);
  EXPECT_EQ(cutpool_set_shared_live_count(src->cut_pools), 1);
  copy = mipdata_solve_record_clone(env, env, lp, src, MIP_COPY_NO_CUTS, &st);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->cut_pools, nullptr);
  EXPECT_EQ(copy->user_cut_pool, nullptr);
  mipdata_solve_record_free(env, &copy);
  mip_record_cut_pools_free(env, src);
  EXPECT_EQ(src->cut_pools, nullptr);
  EXPECT_EQ(src->user_cut_pool, nullptr);
  mipdata_solve_record_free(env, &src);
}

}  // namespace

namespace {

// Every cut of the shared pool is listed once in the active list and counted
// once by type; every to-LP cut has its list entry.
void expect_consistent(const CutPoolSet *s) {
  const CutIndexList *active = cutpool_set_active_list(s);
  EXPECT_EQ(active->count, cutpool_set_shared_live_count(s));
  int32_t counted = 0;
  for (int t = 0; t < CUT_TYPE_COUNT; ++t) counted += s->type_counts[t];
  EXPECT_EQ(counted, active->count);
  std::vector<int> seen(size_t(s->shared->count), 0);
  for (int32_t i = 0; i < active->count; ++i) {
    ASSERT_GE(active->entries[i], 0);
    ASSERT_LT(active->entries[i], s->shared->count);
    EXPECT_EQ(++seen[size_t(active->entries[i])], 1);
  }
  EXPECT_EQ(cutpool_live_count(s->to_lp[0]), cutpool_list_count(s->thread_lists[0]));
}

TEST(CutPoolSet, FailedMergeLeavesEveryMergedCutListed) {
  // More cuts than the shared pool, the active list and the thread list hold
  // at first: the merge must grow each of them, and each growth fails in turn.
  for (int64_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    Set set(1);
    for (int32_t k = 0; k < 60; ++k) set_add(set.s, 0, {k, k + 1}, 1, k % 3);
    int32_t pos = 0;
    int st = -1;
    bool fired = false;
    {
      FailAllocation f(nth);
      st = cutpool_set_merge_thread(nullptr, set.s, 0, &pos, nullptr);
      fired = f.fired();
    }
    expect_consistent(set.s);
    if (!fired) {
      ASSERT_EQ(st, 0);
      EXPECT_EQ(cutpool_list_count(cutpool_set_active_list(set.s)), 60);
      EXPECT_EQ(pos, 60);
      break;
    }
    EXPECT_EQ(st, ZRVERR_NO_MEMORY);
    // A second merge completes the work: the cuts left behind arrive once.
    ASSERT_EQ(cutpool_set_merge_thread(nullptr, set.s, 0, &pos, nullptr), 0);
    expect_consistent(set.s);
    EXPECT_EQ(cutpool_set_shared_live_count(set.s), 60);
    EXPECT_EQ(cutpool_live_count(set.s->to_lp[0]), 60);
  }
}

}  // namespace
