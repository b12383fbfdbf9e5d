// Records attached to a problem: what the problem object tells them about its
// edits, deletions, clones and its destruction, through a record of the test's
// own (the library's owners attach the same way).
#include <vector>

#include "model/attached.h"
#include "model_fixture.h"

namespace {

// What one record heard.
struct Heard {
  int released = 0;
  std::vector<int> events;
  std::vector<int> edits;
  char deleted_kind = 0;
  std::vector<int32_t> map;
  Heard *copy = nullptr;  // the record the clone got
};

Heard *heard(const AttachedRecord *r) { return static_cast<Heard *>(r->data); }

AttachedRecordOps ops() {
  AttachedRecordOps o{};
  o.release = [](Environment *, Problem *, AttachedRecord *r, TickCounter *) { heard(r)->released += 1; };
  o.changed = [](Environment *, Problem *, AttachedRecord *r, int event, TickCounter *) {
    heard(r)->events.push_back(event);
  };
  o.edit = [](Environment *, Problem *, AttachedRecord *r, const RecordEdit *e) {
    heard(r)->edits.push_back(e->kind);
    return 0;
  };
  o.deleted = [](Environment *, Problem *, AttachedRecord *r, char kind, const int32_t *map, int32_t n,
                 TickCounter *) {
    heard(r)->deleted_kind = kind;
    heard(r)->map.assign(map, map + n);
  };
  o.clone = [](Environment *, Problem *target, const Problem *, const AttachedRecord *r) {
    return lp_record_attach(target, r->ops, heard(r)->copy) ? 0 : ZRVERR_NO_MEMORY;
  };
  return o;
}
const AttachedRecordOps kOps = ops();

}  // namespace

class AttachedTest : public ModelTest {};

TEST_F(AttachedTest, RecordHearsEditsDeletionsAndItsRelease) {
  Problem *lp = empty();
  ASSERT_EQ(load(lp, small_model()), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  Heard h;
  ASSERT_NE(lp_record_attach(lp, &kOps, &h), nullptr);
  // Attaching again finds the same record.
  EXPECT_EQ(lp_record_attach(lp, &kOps, &h), lp_record_find(lp, &kOps));

  const int32_t col = 1;
  const char kind = 'U';
  const double value = 5.0;
  ASSERT_EQ(chg_bds(env, lp, 1, &col, &kind, &value), 0);
  EXPECT_EQ(h.events, std::vector<int>({4}));
  EXPECT_EQ(h.edits, std::vector<int>({REC_EDIT_SOLUTIONS_STALE, REC_EDIT_COL_BOUNDS_BEFORE,
                                        REC_EDIT_COL_BOUNDS_AFTER}));

  // The middle row goes: the survivors are renumbered, the deleted one is
  // negative.
  ASSERT_EQ(chg_del_rows(env, lp, 1, 1), 0);
  EXPECT_EQ(h.deleted_kind, 'r');
  ASSERT_EQ(h.map.size(), 3u);
  EXPECT_EQ(h.map[0], 0);
  EXPECT_LT(h.map[1], 0);
  EXPECT_EQ(h.map[2], 1);

  EXPECT_EQ(h.released, 0);
  lp_free(env, &lp);
  EXPECT_EQ(h.released, 1);
}

TEST_F(AttachedTest, CloneGetsItsOwnRecord) {
  Problem *lp = empty();
  ASSERT_EQ(load(lp, small_model()), 0);
  Heard source, copy;
  source.copy = &copy;
  ASSERT_NE(lp_record_attach(lp, &kOps, &source), nullptr);
  int st = 0;
  Problem *clone = lp_clone_full(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(clone, nullptr);
  const AttachedRecord *mine = lp_record_find(clone, &kOps);
  ASSERT_NE(mine, nullptr);
  EXPECT_NE(mine, lp_record_find(lp, &kOps));
  EXPECT_EQ(mine->data, &copy);
  // Each problem releases only its own record.
  lp_free(env, &clone);
  EXPECT_EQ(copy.released, 1);
  EXPECT_EQ(source.released, 0);
  lp_free(env, &lp);
  EXPECT_EQ(source.released, 1);
}
