// Bound-change lists: the add and merge rules, growth, applying, the packed
// form, and allocation failures that must leave a list as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "mip/data/bound_change_list.h"

namespace {

// Runs bound-change lists through adding, merging, bulk fixing, copying, applying and packing, and
// compares the outcome with expected entries. Each check takes a snapshot of the list's three
// parallel arrays as a vector of entries, so that content and order are compared in one step. Most
// lists sit in a small owner that creates and frees them, while clones and unpacked lists are
// freed by hand. The last test forces each growing operation to fail at successive allocations and
// compares the snapshot, the capacity and the array address with those taken before.
struct Entry {
  int32_t column;
  char bound;
  double value;
  bool operator==(const Entry &o) const { return column == o.column && bound == o.bound && value == o.value; }
};

// Copies the entries out, so the result stays valid as a "before" picture when the list is changed
// or its arrays are replaced.
std::vector<Entry> entries(const BoundChangeList *l) {
  std::vector<Entry> out;
  for (int32_t k = 0; k < mipdata_bdlist_count(l); ++k) out.push_back({l->indices[k], l->types[k], l->values[k]});
  return out;
}

std::string show(const std::vector<Entry> &e) {
  std::string s;
  for (const Entry &x : e) s += std::to_string(x.column) + x.bound + std::to_string(x.value) + " ";
  return s;
}

// A list owned by the test, freed at the end.
struct List {
  BoundChangeList *l = nullptr;
  List() {
    // Starts at -1 so that a create which leaves the status unwritten fails the check; EXPECT is
    // used because a gtest ASSERT returns from the function and cannot stand in a constructor.
    int st = -1;
    l = mipdata_bdlist_create(&st);
    EXPECT_EQ(st, 0);
  }
  ~List() { mipdata_bdlist_free(&l); }
};

TEST(BoundListTest, AddMergesOnlyContinuousAndIntegerColumnsAndFixingsOverwrite) {
  struct Add {
    int32_t column;
    // The column type decides about merging but is not part of the expected entry: two 'L' adds
    // for column 3 leave one entry with 'I' and two with 'B'.
    char bound, col_type;
    double value;
  };
  struct Case {
    const char *what;
    std::vector<Add> adds;
    std::vector<Entry> want;
  } cases[] = {
      {"integer lower bounds merge to the larger", {{3, 'L', 'I', 3.0}, {3, 'L', 'I', 5.0}, {3, 'L', 'I', 4.0}},
       {{3, 'L', 5.0}}},
      {"continuous upper bounds merge to the smaller", {{1, 'U', 'C', 7.0}, {1, 'U', 'C', 2.5}, {1, 'U', 'C', 9.0}},
       {{1, 'U', 2.5}}},
      {"binary bounds never merge", {{3, 'L', 'B', 3.0}, {3, 'L', 'B', 5.0}}, {{3, 'L', 3.0}, {3, 'L', 5.0}}},
      {"semi-continuous bounds never merge", {{0, 'U', 'S', 3.0}, {0, 'U', 'S', 1.0}},
       {{0, 'U', 3.0}, {0, 'U', 1.0}}},
      {"a fixing overwrites a fixing whatever the value and type",
       {{2, 'B', 'B', 1.0}, {2, 'B', 'B', 0.0}, {4, 'B', 'C', 2.0}, {4, 'B', 'C', 3.0}},
       {{2, 'B', 0.0}, {4, 'B', 3.0}}},
      {"'L' and 'U' of one column and other columns coexist",
       {{5, 'L', 'I', 1.0}, {5, 'U', 'I', 4.0}, {6, 'L', 'I', 2.0}, {5, 'B', 'I', 2.0}},
       {{5, 'L', 1.0}, {5, 'U', 4.0}, {6, 'L', 2.0}, {5, 'B', 2.0}}},
  };
  for (const Case &c : cases) {
    // A fresh list per case, since several cases use the same column and would otherwise merge
    // into each other's entries.
    List list;
    for (const Add &a : c.adds) ASSERT_EQ(mipdata_bdlist_add(list.l, a.column, a.bound, a.col_type, nullptr, a.value), 0);
    EXPECT_EQ(entries(list.l), c.want) << c.what << ": " << show(entries(list.l));
  }
}

TEST(BoundListTest, GrowthIsByHundredOnAddAndExactInBulk) {
  List list;
  ASSERT_EQ(mipdata_bdlist_add(list.l, 0, 'L', 'B', nullptr, 1.0), 0);
  EXPECT_EQ(mipdata_bdlist_capacity(list.l), 100);
  // Distinct columns of type 'B' give one entry per add, so this fills slots 1 to 99 and the next
  // add is the first that needs more room.
  for (int j = 1; j < 100; ++j) ASSERT_EQ(mipdata_bdlist_add(list.l, j, 'U', 'B', nullptr, 0.0), 0);
  EXPECT_EQ(mipdata_bdlist_capacity(list.l), 100);
  ASSERT_EQ(mipdata_bdlist_add(list.l, 100, 'U', 'B', nullptr, 0.0), 0);
  EXPECT_EQ(mipdata_bdlist_capacity(list.l), 200);

  // Bulk fixing grows to exactly count + n and gives one entry per column.
  List bulk;
  int32_t cols[5] = {7, 3, 7, 9, 3};
  // Room is made for 0 + 5 entries before repeats are dropped, hence capacity 5 with only the
  // columns 7, 3 and 9 stored, in order of first appearance.
  ASSERT_EQ(mipdata_bdlist_append_many(bulk.l, 5, cols, nullptr), 0);
  EXPECT_EQ(mipdata_bdlist_capacity(bulk.l), 5);
  EXPECT_EQ(entries(bulk.l), (std::vector<Entry>{{7, 'B', 0.0}, {3, 'B', 0.0}, {9, 'B', 0.0}}));
  // Turns the fixing of column 9 into 1 so that the bulk call below has something to overwrite; it
  // must reset slot 2 to 0 and not append a second entry.
  ASSERT_EQ(mipdata_bdlist_add(bulk.l, 9, 'B', 'B', nullptr, 1.0), 0);
  int32_t again[1] = {9};
  ASSERT_EQ(mipdata_bdlist_append_many(bulk.l, 1, again, nullptr), 0);
  EXPECT_EQ(bulk.l->values[2], 0.0);

  // Reserve keeps what fits; 0 gives room for one.
  ASSERT_EQ(mipdata_bdlist_reserve(bulk.l, 2), 0);
  // Shrinking below the count cuts entries off the end: three become two here, and one after the
  // next call.
  EXPECT_EQ(mipdata_bdlist_count(bulk.l), 2);
  ASSERT_EQ(mipdata_bdlist_reserve(bulk.l, 0), 0);
  EXPECT_EQ(mipdata_bdlist_capacity(bulk.l), 1);
  EXPECT_EQ(mipdata_bdlist_count(bulk.l), 1);
  EXPECT_EQ(mipdata_bdlist_reserve(bulk.l, -1), 1003);
}

TEST(BoundListTest, MergingBoundArrays) {
  List list;
  // Column 1 is integer with an 'L' entry at 2; column 0 binary with an 'L'
  // entry (never merged); column 2 has a fixing (never merged). The list is
  // full, so the merge must grow it.
  ASSERT_EQ(mipdata_bdlist_reserve(list.l, 3), 0);
  ASSERT_EQ(mipdata_bdlist_add(list.l, 1, 'L', 'I', nullptr, 2.0), 0);
  ASSERT_EQ(mipdata_bdlist_add(list.l, 0, 'L', 'B', nullptr, 1.0), 0);
  ASSERT_EQ(mipdata_bdlist_add(list.l, 2, 'B', 'C', nullptr, 4.0), 0);
  const char types[3] = {'B', 'I', 'C'};
  // The values of size 1e20 mean "no bound" and produce no entry. Of the rest, lower[1] = 3 raises
  // the entry from 2 to 3, and lower[0], upper[1] and upper[2] are appended, which makes 3 + 3 = 6
  // entries.
  double lower[3] = {0.0, 3.0, -1e20}, upper[3] = {1e20, 7.0, 5.0};
  ASSERT_EQ(mipdata_bdlist_merge_bounds(list.l, lower, upper, types, 3, nullptr), 0);
  EXPECT_EQ(entries(list.l), (std::vector<Entry>{{1, 'L', 3.0},
                                                 {0, 'L', 1.0},
                                                 {2, 'B', 4.0},
                                                 {0, 'L', 0.0},
                                                 {1, 'U', 7.0},
                                                 {2, 'U', 5.0}}))
      << show(entries(list.l));
  EXPECT_EQ(lower[1], -1e20);  // consumed by the entry
  EXPECT_EQ(upper[1], 7.0);    // appended, not consumed
  EXPECT_EQ(mipdata_bdlist_capacity(list.l), 6);  // exact growth

  // A lower bound below the entry's keeps the entry's value; nothing left
  // to append leaves the capacity alone.
  double lo2[3] = {-1e20, 1.0, -1e20}, up2[3] = {1e20, 1e20, 1e20};
  ASSERT_EQ(mipdata_bdlist_merge_bounds(list.l, lo2, up2, types, 3, nullptr), 0);
  EXPECT_EQ(list.l->values[0], 3.0);
  EXPECT_EQ(mipdata_bdlist_count(list.l), 6);
}

TEST(BoundListTest, FindCopyAndApply) {
  List list;
  ASSERT_EQ(mipdata_bdlist_add(list.l, 4, 'B', 'I', nullptr, 2.0), 0);
  int32_t lo = 0, up = 0;
  mipdata_bdlist_find(list.l, 4, &lo, &up, nullptr);
  EXPECT_EQ(lo, -1);  // a fixing is not reported
  EXPECT_EQ(up, -1);
  ASSERT_EQ(mipdata_bdlist_add(list.l, 1, 'U', 'I', nullptr, 6.0), 0);
  ASSERT_EQ(mipdata_bdlist_add(list.l, 1, 'L', 'I', nullptr, 2.0), 0);
  ASSERT_EQ(mipdata_bdlist_add(list.l, -1, 'L', 'I', nullptr, 100.0), 0);  // ignored when applied
  ASSERT_EQ(mipdata_bdlist_add(list.l, 0, 'L', 'I', nullptr, -5.0), 0);    // looser: no change
  ASSERT_EQ(mipdata_bdlist_add(list.l, 0, 'X', 'I', nullptr, 9.0), 0);     // unknown letter: no change
  // The results are positions in the list, not bound values: the fixing is at 0, the 'U' of column
  // 1 at 1 and its 'L' at 2.
  mipdata_bdlist_find(list.l, 1, &lo, &up, nullptr);
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(up, 1);

  List copy;
  ASSERT_EQ(mipdata_bdlist_copy(copy.l, list.l, nullptr), 0);
  // The copy gets room for exactly the six entries, although the source grew to 100 on its first
  // add.
  EXPECT_EQ(mipdata_bdlist_capacity(copy.l), 6);
  EXPECT_EQ(entries(copy.l), entries(list.l));
  int st = -1;
  BoundChangeList *clone = mipdata_bdlist_clone(list.l, &st, nullptr);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(entries(clone), entries(list.l));
  mipdata_bdlist_free(&clone);
  EXPECT_EQ(clone, nullptr);
  clone = mipdata_bdlist_clone(nullptr, &st, nullptr);  // an empty clone still has room for one
  ASSERT_EQ(st, 0);
  EXPECT_EQ(mipdata_bdlist_capacity(clone), 1);
  mipdata_bdlist_free(&clone);

  double lower[5] = {0, 0, 0, 0, 0}, upper[5] = {10, 10, 10, 10, 10};
  // From [0, 10] everywhere, column 1 becomes [2, 6] and the fixing makes column 4 [2, 2]. Column
  // 0 keeps its 0 because -5 would loosen it.
  mipdata_bdlist_apply_to_arrays(copy.l, lower, upper, nullptr);
  const double want_lo[5] = {0, 2, 0, 0, 2}, want_up[5] = {10, 6, 10, 10, 2};
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(lower[j], want_lo[j]) << j;
    EXPECT_EQ(upper[j], want_up[j]) << j;
  }

  // A view over borrowed arrays starts empty; null lists read as empty.
  int32_t idx[4];
  char typ[4];
  double val[4];
  BoundChangeList view;
  // The view is not passed to mipdata_bdlist_free, as its arrays live on the stack. One add fits
  // in the four slots, so the list must still point at idx afterwards.
  mipdata_bdlist_init_view(&view, 4, idx, typ, val);
  ASSERT_EQ(mipdata_bdlist_add(&view, 2, 'U', 'C', nullptr, 1.0), 0);
  EXPECT_EQ(view.indices, idx);
  EXPECT_EQ(mipdata_bdlist_count(nullptr), 0);
  EXPECT_EQ(mipdata_bdlist_capacity(nullptr), 0);
  EXPECT_EQ(mipdata_bdlist_arrays(nullptr, nullptr, nullptr, nullptr), nullptr);
  mipdata_bdlist_apply_to_arrays(nullptr, lower, upper, nullptr);
}

TEST(BoundListTest, PackedFormIsFourPlusThirteenBytesPerEntry) {
  List list;
  EXPECT_EQ(mipdata_bdlist_packed_size(nullptr), 4);
  ASSERT_EQ(mipdata_bdlist_add(list.l, 7, 'L', 'I', nullptr, 1.5), 0);
  ASSERT_EQ(mipdata_bdlist_add(list.l, 2, 'B', 'B', nullptr, 0.0), 0);
  ASSERT_EQ(mipdata_bdlist_add(list.l, 9, 'U', 'C', nullptr, -3.25), 0);
  ASSERT_EQ(mipdata_bdlist_packed_size(list.l), 4 + 13 * 3);
  // Packed behind one odd byte, so the values sit unaligned.
  std::vector<char> buf(1 + 4 + 13 * 3 + 4 + 1, '\x55');
  char *end = mipdata_bdlist_pack(list.l, buf.data() + 1);
  ASSERT_EQ(end - buf.data(), 1 + 43);
  int32_t n;
  memcpy(&n, buf.data() + 1, 4);
  EXPECT_EQ(n, 3);
  // The layout is the count, then all columns, all letters and all values; the letters follow 4 +
  // 12 bytes.
  EXPECT_EQ(std::string(buf.data() + 1 + 4 + 12, 3), "LBU");
  double v;
  // The third value starts at 4 + 12 + 3 + 16 = 35 and ends at 43; memcpy is needed because the
  // address is unaligned.
  memcpy(&v, buf.data() + 1 + 4 + 15 + 16, 8);
  EXPECT_EQ(v, -3.25);
  // Written directly behind the first list, so one read pointer can walk over both below.
  end = mipdata_bdlist_pack(nullptr, end);  // an empty list: the count 0 alone
  EXPECT_EQ(end - buf.data(), 1 + 43 + 4);

  const char *read = buf.data() + 1;
  int st = -1;
  BoundChangeList *back = mipdata_bdlist_unpack(&read, &st, nullptr);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(read, buf.data() + 1 + 43);
  EXPECT_EQ(entries(back), entries(list.l));
  EXPECT_EQ(mipdata_bdlist_capacity(back), 3);
  mipdata_bdlist_free(&back);
  back = mipdata_bdlist_unpack(&read, &st, nullptr);
  // A packed empty list comes back as null with status 0, so a caller has to tell it from a
  // failure by the status.
  EXPECT_EQ(back, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(read, buf.data() + 1 + 47);
  const int32_t negative = -2;
  // Overwrites the odd byte and part of the first count, which have already been read. The refused
  // count must leave the read pointer where it was.
  memcpy(buf.data(), &negative, 4);
  read = buf.data();
  EXPECT_EQ(mipdata_bdlist_unpack(&read, &st, nullptr), nullptr);
  EXPECT_EQ(st, 1003);
  EXPECT_EQ(read, buf.data());
}

// Every allocation failure leaves the list exactly as it was: 9012 from the
// edits the search makes while it runs, 1001 from the rest.
TEST(BoundListTest, FailedAllocationsLeaveTheListUnchanged) {
  // Returns void because ASSERT_EQ needs that; distinct columns keep the n entries apart, and
  // entry j holds the value j.
  auto filled = [](BoundChangeList *l, int n) {
    for (int j = 0; j < n; ++j) ASSERT_EQ(mipdata_bdlist_add(l, j, 'L', 'I', nullptr, j), 0);
  };
  struct Case {
    const char *what;
    int want;
    int (*op)(BoundChangeList *l, BoundChangeList *other);
  } cases[] = {
      {"add", 9012, [](BoundChangeList *l, BoundChangeList *) { return mipdata_bdlist_add(l, 500, 'U', 'C', nullptr, 1.0); }},
      {"merge", 9012,
       [](BoundChangeList *l, BoundChangeList *) {
         const char t[3] = {'I', 'I', 'I'};
         // Both parts of the merge are in play: lo[0] = 5 would raise the stored 0, and three
         // upper bounds need 103 slots. If the entry were raised before the growth failed, the
         // comparison with the snapshot would show it.
         double lo[3] = {5.0, -1e20, -1e20}, up[3] = {9.0, 9.0, 9.0};
         return mipdata_bdlist_merge_bounds(l, lo, up, t, 3, nullptr);
       }},
      {"append", 9012,
       [](BoundChangeList *l, BoundChangeList *) {
         int32_t c[2] = {1, 2};
         return mipdata_bdlist_append_many(l, 2, c, nullptr);
       }},
      {"reserve", 1001, [](BoundChangeList *l, BoundChangeList *) { return mipdata_bdlist_reserve(l, 1000); }},
      {"copy", 1001, [](BoundChangeList *l, BoundChangeList *big) { return mipdata_bdlist_copy(l, big, nullptr); }},
  };
  for (const Case &c : cases) {
    // The three rounds fail successive allocations, so a later failure must also discard what the
    // earlier ones obtained.
    for (int nth = 1; nth <= 3; ++nth) {
      List list, big;
      filled(list.l, 100);  // full: the next add must grow
      // More than the 100 slots of the target, so that copying has to allocate.
      filled(big.l, 150);
      const std::vector<Entry> before = entries(list.l);
      const int32_t cap = mipdata_bdlist_capacity(list.l);
      // Kept to show that a failed call leaves the very same array in use, not an equal
      // replacement.
      const int32_t *arrays = list.l->indices;
      int st;
      {
        FailAllocation fail(nth);
        st = c.op(list.l, big.l);
        // Proves that the nth allocation was reached; otherwise the checks below could pass
        // without any failure.
        ASSERT_TRUE(fail.fired()) << c.what;
      }
      EXPECT_EQ(st, c.want) << c.what << " allocation " << nth;
      EXPECT_EQ(entries(list.l), before) << c.what;
      EXPECT_EQ(mipdata_bdlist_capacity(list.l), cap) << c.what;
      EXPECT_EQ(list.l->indices, arrays) << c.what;
    }
  }
  // Creation, cloning and unpacking: 1001 and no list.
  int st = 0;
  {
    FailAllocation fail(1);
    EXPECT_EQ(mipdata_bdlist_create(&st), nullptr);
  }
  EXPECT_EQ(st, 1001);
  List src;
  filled(src.l, 3);
  std::vector<char> buf(4 + 13 * 3);
  mipdata_bdlist_pack(src.l, buf.data());
  // One round more than above: a new list needs its own record besides the arrays.
  for (int nth = 1; nth <= 4; ++nth) {
    FailAllocation fail(nth);
    EXPECT_EQ(mipdata_bdlist_clone(src.l, &st, nullptr), nullptr) << nth;
    EXPECT_EQ(st, 1001);
  }
  for (int nth = 1; nth <= 4; ++nth) {
    const char *read = buf.data();
    FailAllocation fail(nth);
    EXPECT_EQ(mipdata_bdlist_unpack(&read, &st, nullptr), nullptr) << nth;
    EXPECT_EQ(st, 1001);
    // The read pointer moves only on success, so the same bytes can be unpacked again.
    EXPECT_EQ(read, buf.data());
  }
}

}  // namespace
