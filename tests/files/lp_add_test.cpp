// The add mode of the LP reader: rows, bounds, types and sets read against
// an existing model, numbered after it, handed back without changing it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_test_util.h"

namespace {

struct Add {
  TestEnv t;
  LpAdditions a;
  int st;
  Add(const std::string &text, const LpAddTarget &tg) {
    FileLineSource src;
    src.mem = text.data();
    src.mem_len = int64_t(text.size());
    st = lpfile_read_add(t.env, &src, &tg, &a);
  }
  ~Add() { lpadditions_free(&a); }
};

char *kCols[] = {const_cast<char *>("x1"), const_cast<char *>("x2")};
char *kRows[] = {const_cast<char *>("c1"), const_cast<char *>("c2"), const_cast<char *>("cap")};

TEST(LpAdd, RowsWithoutKeywordContinueTheModelsNames) {
  LpAddTarget tg{kCols, 2, kRows, 3, "obj", nullptr, 0};
  Add add("x1 + x2 <= 4\n named: x1 - y >= 1\nBounds\n y <= 9\nBinaries\n z x1\nend\n", tg);
  ASSERT_EQ(add.st, 0) << add.t.errors;
  ASSERT_NE(add.a.rows, nullptr);
  ASSERT_EQ(add.a.rows->rows, 2);
  EXPECT_STREQ(add.a.rows->names->get(0), "c3");  // after the model's c1, c2
  EXPECT_STREQ(add.a.rows->names->get(1), "named");
  EXPECT_EQ(add.a.rows->indices[add.a.rows->starts[1] + 1], 2);  // y is column 2, after the model's
  ASSERT_EQ(add.a.ncols_new, 1);  // z is only declared, so no column
  EXPECT_STREQ(add.a.newcolname[0], "y");
  ASSERT_EQ(add.a.ntypes, 1);
  EXPECT_EQ(add.a.type_col[0], 0);
  EXPECT_EQ(add.a.type_letter[0], 'B');
  ASSERT_EQ(add.a.nbounds, 1);  // x1 is a model column: no bound added for it
  EXPECT_EQ(add.a.bound_col[0], 2);
}

TEST(LpAdd, NewBinaryColumnGetsUpperBoundOne) {
  LpAddTarget tg{kCols, 2, kRows, 3, "obj", nullptr, 0};
  Add add("Subject To\n r: x1 + b >= 1\nBinaries\n b\nEnd\n", tg);
  ASSERT_EQ(add.st, 0) << add.t.errors;
  ASSERT_EQ(add.a.nbounds, 1);
  EXPECT_EQ(add.a.bound_col[0], 2);
  EXPECT_EQ(add.a.bound_kind[0], 'U');
  EXPECT_EQ(add.a.bound_val[0], 1.0);
}

TEST(LpAdd, EmptyInputAndMissingNames) {
  LpAddTarget tg{kCols, 2, kRows, 3, "obj", nullptr, 0};
  Add empty("end\n", tg);
  EXPECT_EQ(empty.st, 0);
  EXPECT_EQ(empty.a.rows, nullptr);
  EXPECT_EQ(empty.a.ncols_new, 0);
  Add none("", tg);
  EXPECT_EQ(none.st, 0);
  LpAddTarget unnamed{nullptr, 2, nullptr, 0, "obj", nullptr, 0};
  Add bad("x1 >= 1\nend\n", unnamed);
  EXPECT_EQ(bad.st, 1219);
  Add err("x1 + + x2 >= 1\nend\n", tg);
  EXPECT_EQ(err.st, -1602);
}

}  // namespace
