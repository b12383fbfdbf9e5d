// The add mode of the LP reader: rows, bounds, types and sets read against
// an existing model, numbered after it, handed back without changing it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "qp/qcstore.h"
#include "runtime/nameset.h"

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
  LpAddTarget tg{kCols, 2, kRows, 3, "obj", nullptr, 0, nullptr};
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
  LpAddTarget tg{kCols, 2, kRows, 3, "obj", nullptr, 0, nullptr};
  Add add("Subject To\n r: x1 + b >= 1\nBinaries\n b\nEnd\n", tg);
  ASSERT_EQ(add.st, 0) << add.t.errors;
  ASSERT_EQ(add.a.nbounds, 1);
  EXPECT_EQ(add.a.bound_col[0], 2);
  EXPECT_EQ(add.a.bound_kind[0], 'U');
  EXPECT_EQ(add.a.bound_val[0], 1.0);
}

TEST(LpAdd, EmptyInputAndMissingNames) {
  LpAddTarget tg{kCols, 2, kRows, 3, "obj", nullptr, 0, nullptr};
  Add empty("end\n", tg);
  EXPECT_EQ(empty.st, 0);
  EXPECT_EQ(empty.a.rows, nullptr);
  EXPECT_EQ(empty.a.ncols_new, 0);
  Add none("", tg);
  EXPECT_EQ(none.st, 0);
  LpAddTarget unnamed{nullptr, 2, nullptr, 0, "obj", nullptr, 0, nullptr};
  Add bad("x1 >= 1\nend\n", unnamed);
  EXPECT_EQ(bad.st, 1219);
  Add err("x1 + + x2 >= 1\nend\n", tg);
  EXPECT_EQ(err.st, -1602);
}

}  // namespace

namespace {

// Quadratic constraints among the additions: named past the model's own
// constraints, whose names (or, without names, their count) set the start.
TEST(LpAdd, QuadraticConstraintsContinueTheModelsNames) {
  struct Case {
    std::vector<const char *> model_names;  // empty: the model's two constraints have no names
    const char *first;
  } cases[] = {{{"q1", "q7"}, "q8"}, {{}, "q3"}, {{"cap", "q2x"}, "q1"}};
  for (const Case &k : cases) {
    QuadConstrData *model = qc_data_new();
    int32_t zero = 0;
    double one = 1.0;
    for (int i = 0; i < 2; ++i)
      ASSERT_EQ(qc_build_append(model, 0, 0, 1, 'L', nullptr, 1.0, nullptr, &zero, &zero, &one,
                                k.model_names.empty() ? nullptr : k.model_names[i], nullptr),
                0);
    LpAddTarget tg{kCols, 2, kRows, 3, "obj", nullptr, 0, model};
    Add add("x1 + [ x1 ^2 ] <= 4\n mine: [ x1 * y ] >= -1\n x2 + [ y ^2 ] <= 2\nend\n", tg);
    ASSERT_EQ(add.st, 0) << add.t.errors;
    ASSERT_NE(add.a.qc, nullptr);
    ASSERT_EQ(add.a.qc->count, 3);
    EXPECT_EQ(add.a.rows, nullptr);  // quadratic constraints are no rows
    EXPECT_STREQ(nameset_get(add.a.qc->names, 0), k.first);
    EXPECT_STREQ(nameset_get(add.a.qc->names, 1), "mine");
    EXPECT_EQ(add.a.qc->constraints[1]->quad_row[0], 2);  // y is the first new column
    EXPECT_EQ(add.a.qc->constraints[1]->sense, 'G');
    ASSERT_EQ(add.a.ncols_new, 1);
    qc_data_free(&model, nullptr);
  }
}

}  // namespace
