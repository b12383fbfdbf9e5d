// MIP starts through the exported interface: adding, changing, querying,
// deleting and naming starts, the errors that free the set, and column
// deletion shifting the entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/data/mip_starts.h"
#include "mip_fixture.h"
#include "test_tmp.h"
#include "zarno.h"

namespace {

class StartsTest : public MipTest {
 protected:
  // Five integer columns.
  void SetUp() override {
    MipTest::SetUp();
    add_cols(5);
    std::vector<int> idx{0, 1, 2, 3, 4};
    std::vector<char> types(5, 'I');
    ASSERT_EQ(ZRVchgctype(env, lp, 5, idx.data(), types.data()), 0);
  }
  struct Start {
    std::vector<int> cols;
    std::vector<double> vals;
    int level = 0;
  };
  // Start i as the query gives it.
  Start get(int i) {
    Start s;
    int nz = 0, surplus = 0, begin = 0;
    const int sized = ZRVgetmipstarts(env, lp, &nz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, i, i);
    EXPECT_TRUE(sized == 0 || sized == 1207) << sized;
    const int space = surplus < 0 ? -surplus : 0;
    s.cols.resize(space + 1);
    s.vals.resize(space + 1);
    EXPECT_EQ(ZRVgetmipstarts(env, lp, &nz, &begin, s.cols.data(), s.vals.data(), &s.level, space, &surplus, i, i),
              0);
    s.cols.resize(nz);
    s.vals.resize(nz);
    return s;
  }
  int add(std::vector<int> begins, std::vector<int> cols, std::vector<double> vals, int *levels = nullptr,
          char **names = nullptr) {
    return ZRVaddmipstarts(env, lp, static_cast<int>(begins.size()), static_cast<int>(cols.size()), begins.data(),
                           cols.data(), vals.data(), levels, names);
  }
};

TEST_F(StartsTest, AddMergesSortsAndKeepsLevels) {
  // Start 0 lists column 3 twice (the later value wins) out of order; start
  // 1 is empty.
  int levels[] = {2, 1};
  ASSERT_EQ(add({0, 3}, {3, 0, 3}, {1, 2, 7}, levels), 0);
  ASSERT_EQ(ZRVgetnummipstarts(env, lp), 2);
  Start s = get(0);
  EXPECT_EQ(s.cols, (std::vector<int>{0, 3}));
  EXPECT_EQ(s.vals, (std::vector<double>{2, 7}));
  EXPECT_EQ(s.level, 2);
  EXPECT_TRUE(get(1).cols.empty());

  // A change overwrites given columns and keeps the others; levels alone
  // leave the entries.
  int pos[] = {0}, beg[] = {0}, cols[] = {3, 4};
  double vals[] = {9, 5};
  ASSERT_EQ(ZRVchgmipstarts(env, lp, 1, pos, 2, beg, cols, vals, nullptr), 0);
  s = get(0);
  EXPECT_EQ(s.cols, (std::vector<int>{0, 3, 4}));
  EXPECT_EQ(s.vals, (std::vector<double>{2, 9, 5}));
  int level3[] = {3};
  ASSERT_EQ(ZRVchgmipstarts(env, lp, 1, pos, 0, nullptr, nullptr, nullptr, level3), 0);
  s = get(0);
  EXPECT_EQ(s.cols.size(), 3u);
  EXPECT_EQ(s.level, 3);

  // Space 0 over entries: 1207 with the size as surplus, silently; over
  // empty starts, or a first position above the last: 0.
  int nz = -1, surplus = 0;
  errors.clear();
  EXPECT_EQ(ZRVgetmipstarts(env, lp, &nz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, 1), 1207);
  EXPECT_EQ(surplus, -3);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(ZRVgetmipstarts(env, lp, &nz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 1, 1), 0);
  EXPECT_EQ(ZRVgetmipstarts(env, lp, &nz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 1, 0), 0);
  EXPECT_EQ(nz, 0);
}

// Every failure of an add or change frees the whole set, starts added before
// included; positions and columns are checked whatever the data-check
// setting says.
TEST_F(StartsTest, FailuresFreeTheSetAndNeverWritePastIt) {
  struct Case {
    const char *what;
    int positions;  // position given to the change
    int column;     // column of the change's entry
    bool null_values;
    int status;
  };
  const Case cases[] = {
      {"column n", 0, 5, false, 1201},
      {"column -1", 0, -1, false, 1201},
      {"position past the last", 2, 0, false, 1200},
      {"position -1", -1, 0, false, 1200},
      {"values missing", 0, 0, true, 1004},
  };
  for (int check : {0, 1}) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, check), 0);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (check ? " (data check on)" : ""));
      ASSERT_EQ(add({0, 1}, {0, 1}, {1, 1}), 0);
      int pos[] = {c.positions}, beg[] = {0}, cols[] = {c.column};
      double vals[] = {4};
      EXPECT_EQ(ZRVchgmipstarts(env, lp, 1, pos, 1, beg, cols, c.null_values ? nullptr : vals, nullptr), c.status);
      EXPECT_EQ(ZRVgetnummipstarts(env, lp), 0);
      int nz = 0, surplus = 0;
      EXPECT_EQ(ZRVgetmipstarts(env, lp, &nz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, 0), 3020);
    }
  }
  // A failing add takes the earlier starts with it.
  ASSERT_EQ(add({0}, {0}, {1}), 0);
  int beg[] = {0}, cols[] = {7};
  double vals[] = {1};
  EXPECT_EQ(ZRVaddmipstarts(env, lp, 1, 1, beg, cols, vals, nullptr, nullptr), 1201);
  EXPECT_EQ(ZRVgetnummipstarts(env, lp), 0);
  // Negative counts are refused before anything changes.
  ASSERT_EQ(add({0}, {0}, {1}), 0);
  EXPECT_EQ(ZRVaddmipstarts(env, lp, -1, 0, beg, cols, vals, nullptr, nullptr), 1003);
  EXPECT_EQ(ZRVgetnummipstarts(env, lp), 1);
}

TEST_F(StartsTest, NamesDeletionAndCopy) {
  // Without names: name queries answer 1219, the files' default is "m<i>".
  ASSERT_EQ(add({0}, {0}, {1}), 0);
  char *name = nullptr;
  char store[64];
  int surplus = 0, index = -1;
  EXPECT_EQ(ZRVgetmipstartname(env, lp, &name, store, sizeof store, &surplus, 0, 0), 1219);
  EXPECT_EQ(ZRVgetmipstartindex(env, lp, "m1", &index), 1219);
  // Named starts give the earlier ones default names; unnamed later ones get
  // the name set's counter.
  char *names[] = {const_cast<char *>("first"), const_cast<char *>("second")};
  ASSERT_EQ(add({0, 1}, {1, 2}, {1, 1}, nullptr, names), 0);
  ASSERT_EQ(add({0}, {3}, {1}), 0);
  std::vector<std::string> got;
  char *ptrs[4];
  ASSERT_EQ(ZRVgetmipstartname(env, lp, ptrs, store, sizeof store, &surplus, 0, 3), 0);
  for (char *p : ptrs) got.emplace_back(p);
  EXPECT_EQ(got[1], "first");
  EXPECT_EQ(got[2], "second");
  EXPECT_NE(got[0], got[3]);
  EXPECT_EQ(got[0][0], 'm');
  ASSERT_EQ(ZRVgetmipstartindex(env, lp, "second", &index), 0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(ZRVgetmipstartindex(env, lp, "third", &index), 1210);

  // Deleting by flags renumbers the kept starts and their names.
  int flags[] = {1, 0, 1, 0};
  ASSERT_EQ(ZRVdelsetmipstarts(env, lp, flags), 0);
  EXPECT_EQ(flags[0], -1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[3], 1);
  ASSERT_EQ(ZRVgetmipstartindex(env, lp, "first", &index), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(get(1).cols, (std::vector<int>{3}));
  EXPECT_EQ(ZRVdelmipstarts(env, lp, 1, 0), 1200);
  // Deleting them all leaves no set.
  ASSERT_EQ(ZRVdelmipstarts(env, lp, 0, 1), 0);
  int nz = 0;
  EXPECT_EQ(ZRVgetmipstarts(env, lp, &nz, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, 0), 3020);

  // One copied start replaces all; without arrays nothing is left.
  ASSERT_EQ(add({0, 1}, {1, 2}, {1, 1}), 0);
  int cols[] = {4};
  double vals[] = {2};
  ASSERT_EQ(ZRVcopymipstart(env, lp, 1, cols, vals), 0);
  ASSERT_EQ(ZRVgetnummipstarts(env, lp), 1);
  EXPECT_EQ(get(0).cols, (std::vector<int>{4}));
  EXPECT_EQ(ZRVcopymipstart(env, lp, 0, nullptr, nullptr), 1004);
  EXPECT_EQ(ZRVgetnummipstarts(env, lp), 0);
  ASSERT_EQ(ZRVcopymipstart(env, lp, 0, cols, vals), 0);
  ASSERT_EQ(ZRVgetnummipstarts(env, lp), 1);
  EXPECT_TRUE(get(0).cols.empty());
}

TEST_F(StartsTest, ColumnDeletionShiftsEntries) {
  ASSERT_EQ(add({0, 3}, {0, 2, 4, 1, 3}, {10, 12, 14, 11, 13}), 0);
  ASSERT_EQ(ZRVdelcols(env, lp, 1, 2), 0);
  Start a = get(0), b = get(1);
  EXPECT_EQ(a.cols, (std::vector<int>{0, 2}));
  EXPECT_EQ(a.vals, (std::vector<double>{10, 14}));
  EXPECT_EQ(b.cols, (std::vector<int>{1}));
  EXPECT_EQ(b.vals, (std::vector<double>{13}));
  int flags[] = {1, 0, 0};
  ASSERT_EQ(ZRVdelsetcols(env, lp, flags), 0);
  EXPECT_EQ(get(0).cols, (std::vector<int>{1}));
  EXPECT_EQ(get(1).cols, (std::vector<int>{0}));
  // A start entry never lies past the last column: a change naming the old
  // last column is refused.
  int pos[] = {0}, beg[] = {0}, cols[] = {2};
  double vals[] = {1};
  EXPECT_EQ(ZRVchgmipstarts(env, lp, 1, pos, 1, beg, cols, vals, nullptr), 1201);
}

// Binary problem files carry starts only when the environment asks for
// them; read back, they replace the receiver's starts.
TEST_F(StartsTest, ProblemFilesCarryStartsOnRequest) {
  char *names[] = {const_cast<char *>("kept"), const_cast<char *>("other")};
  int levels[] = {3, 1};
  ASSERT_EQ(add({0, 2}, {1, 4, 2}, {5, 6, 7}, levels, names), 0);
  const std::string with = test_tmp_path("with.sav"), without = test_tmp_path("without.sav");
  ASSERT_EQ(ZRVwriteprob(env, lp, without.c_str(), "SAV"), 0) << errors;
  mipstart_set_serialize(env, 1);
  ASSERT_EQ(ZRVwriteprob(env, lp, with.c_str(), "SAV"), 0) << errors;
  mipstart_set_serialize(env, 0);

  int st = 0;
  ZRVLPptr back = ZRVcreateprob(env, &st, "back");
  ASSERT_EQ(ZRVreadcopyprob(env, back, with.c_str(), nullptr), 0) << errors;
  ZRVLPptr saved = lp;
  lp = back;
  ASSERT_EQ(ZRVgetnummipstarts(env, lp), 2);
  Start a = get(0), b = get(1);
  EXPECT_EQ(a.cols, (std::vector<int>{1, 4}));
  EXPECT_EQ(a.vals, (std::vector<double>{5, 6}));
  EXPECT_EQ(a.level, 3);
  EXPECT_EQ(b.cols, (std::vector<int>{2}));
  EXPECT_EQ(b.level, 1);
  int index = -1;
  ASSERT_EQ(ZRVgetmipstartindex(env, lp, "other", &index), 0);
  EXPECT_EQ(index, 1);
  // Without them the file brings none (the model it replaces took its
  // starts along).
  ASSERT_EQ(ZRVreadcopyprob(env, lp, without.c_str(), nullptr), 0) << errors;
  EXPECT_EQ(ZRVgetnummipstarts(env, lp), 0);
  // With them, they replace the starts the problem had.
  int beg[] = {0}, cols[] = {0};
  double vals[] = {1};
  ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, 1, beg, cols, vals, nullptr, nullptr), 0);
  ASSERT_EQ(ZRVreadcopyprob(env, lp, with.c_str(), nullptr), 0) << errors;
  ASSERT_EQ(ZRVgetnummipstarts(env, lp), 2);
  EXPECT_EQ(get(1).cols, (std::vector<int>{2}));
  lp = saved;
  ZRVfreeprob(env, &back);
}

TEST_F(StartsTest, ContinuousProblemsHaveNoStarts) {
  ZRVfreeprob(env, &lp);
  int st = 0;
  lp = ZRVcreateprob(env, &st, "lp");
  add_cols(2);
  EXPECT_EQ(add({0}, {0}, {1}), 3003);
  EXPECT_EQ(ZRVgetnummipstarts(env, lp), 0);
}

}  // namespace
