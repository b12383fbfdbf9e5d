// Bad MIP inputs through the exported functions, with the data check at its
// default (off): each is refused with its status and message, and the model
// reads back as it was, except that a refused edit of the sets drops the
// stored sets (no half-edited sets remain), and a refused MIP start or order
// leaves none (the fixture holds none). Inputs whose meaning is defined are
// read as defined.
#include <climits>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>

#include "mip_fixture.h"
#include "runtime/errors.h"

namespace {

// Infinity is used in two ways below: as a start value, where it is refused, and as a column's
// upper bound, where it is accepted.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// What the exported queries say about the model's MIP parts.
struct Snapshot {
  // The order is held as its entry count only, so a change to an order's columns or priorities
  // that keeps the length does not show in a comparison.
  int cols = 0, probtype = 0, starts = 0, filters = 0, order = 0;
  std::string ctype;
  std::vector<char> sos_types;
  std::vector<int> sos_begins, sos_members;
  std::vector<double> sos_weights;
  // The defaulted comparison covers every member, so a field added here is checked without further
  // code. Weights are compared exactly, which holds because the sets are always rebuilt from the
  // same numbers.
  bool operator==(const Snapshot &) const = default;
};

// The starting model has something of most kinds a refused call could damage: types, a set and a
// filter. Starts and order begin empty, so anything left behind by a refused call shows as a
// nonzero count.
class InputChecksTest : public MipTest {
 protected:
  // Columns B, B, I, C; one set over columns 2 and 3; a range filter "a".
  void SetUp() override {
    MipTest::SetUp();
    add_cols(4);
    char types[4] = {'B', 'B', 'I', 'C'};
    ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
    add_set();
    int c0 = 0;
    double one = 1;
    ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, lp, 0, 1, 1, &c0, &one, "a"), 0);
    errors.clear();
  }
  // Also called in the middle of a test to put back a dropped set. It must therefore build exactly
  // the set that SetUp built, or the later snapshots differ from the first.
  void add_set() {
    char st[1] = {'1'};
    int beg[1] = {0}, mem[2] = {2, 3};
    double w[2] = {1, 2};
    ASSERT_EQ(ZRVaddsos(env, lp, 1, 2, st, beg, mem, w, nullptr), 0);
  }
  Snapshot snapshot() {
    Snapshot s;
    s.cols = ZRVgetnumcols(env, lp);
    s.probtype = ZRVgetprobtype(env, lp);
    s.ctype.resize(static_cast<size_t>(s.cols));
    // This function returns a value, so it uses EXPECT: the ASSERT macros of gtest return without
    // one and compile only in void functions.
    EXPECT_EQ(ZRVgetctype(env, lp, s.ctype.data(), 0, s.cols - 1), 0);
    const SetsRead sets = read_sets(env, lp);
    EXPECT_EQ(sets.status, 0);
    s.sos_types = sets.types;
    s.sos_begins = sets.begins;
    s.sos_members = sets.members;
    s.sos_weights = sets.weights;
    s.starts = ZRVgetnummipstarts(env, lp);
    s.filters = ZRVgetsolnpoolnumfilters(env, lp);
    int surplus = 0;
    // With no arrays and no room, the query can only report how much is lacking, as a negative
    // surplus. An order of 2 columns would give -2, stored below as 2. When there is no order,
    // surplus keeps its 0.
    const int st = ZRVgetorder(env, lp, &s.order, nullptr, nullptr, nullptr, 0, &surplus);
    EXPECT_TRUE(st == 1207 || st == 3016) << st;  // 3016: no order
    // Replaces whatever the query wrote through its count argument.
    s.order = -surplus;
    return s;
  }
};

// Each case is a closure with the status and text it must produce. The closures run one after
// another on the same model, so each one relies on the case before it having left the model
// unchanged or restored.
TEST_F(InputChecksTest, BadInputsAnswerTheirStatusAndChangeNothing) {
  int cols2[2] = {0, 1}, dup[2] = {1, 1}, c0[1] = {0};
  double w12[2] = {1, 2}, one[1] = {1};
  int beg0[1] = {0};
  struct Case {
    const char *what;
    std::function<int()> call;
    int status;
    const char *message;  // the error line's text (after the code)
    bool drops_sets = false;
  };
  // The returned closure copies its parameter, which is gone once this outer lambda returns. The
  // arrays captured by reference belong to the test body and outlive the table.
  auto ctype_copy = [&](char bad) {
    return [&, bad] {
      // The bad type sits at index 1 between valid ones, hence "entry 1" in the messages. The
      // array is passed without regard to a terminator, so NUL is an entry like the others.
      char t[4] = {'B', bad, 'I', 'C'};
      return ZRVcopyctype(env, lp, t);
    };
  };
  using NewCols = int(ZRVPUBLIC *)(ZRVENVptr, ZRVLPptr, int, double *, double *, double *, char *, char **);
  // Both functions that add columns share one signature, so the same closure tests either of them.
  auto new_column = [&](NewCols add, char type) {
    return [&, add, type] {
      double o = 0, l = 0, u = 1;
      char t = type;
      return add(env, lp, 1, &o, &l, &u, &t, nullptr);
    };
  };
  auto start = [&](double value, int level) {
    return [&, value, level] {
      // Column 0 gets a valid 1 and column 1 the value under test, so a bad value is reported at
      // index 1. A bad level is reported at index 0, the only start.
      double v[2] = {1, value};
      int l[1] = {level};
      return ZRVaddmipstarts(env, lp, 1, 2, beg0, cols2, v, l, nullptr);
    };
  };
  auto order = [&](int count, int *cols, int priority, int direction) {
    return [&, count, cols, priority, direction] {
      // Both entries carry the same priority and direction, so the first one at fault is entry 0.
      int p[2] = {priority, priority}, d[2] = {direction, direction};
      return ZRVcopyorder(env, lp, count, cols, p, d);
    };
  };
  // The messages leave out the prefix with the code and the final full stop, which the loop adds.
  // Cases that do not set the last field expect the stored set to survive.
  const Case cases[] = {
      {"column type 'X'", ctype_copy('X'), 3021, "Illegal ctype entry 1"},
      {"column type NUL", ctype_copy('\0'), 3021, "Illegal ctype entry 1"},
      {"column type '?'", ctype_copy('?'), 3021, "Illegal ctype entry 1"},
      {"column type ' '", ctype_copy(' '), 3021, "Illegal ctype entry 1"},
      {"column type 'i'", ctype_copy('i'), 3021, "Illegal ctype entry 1"},
      {"changed type 'b'",
       [&] {
         char t[1] = {'b'};
         return ZRVchgctype(env, lp, 1, c0, t);
       },
       3021, "Illegal ctype entry 0"},
      {"new column of type 'Z'", new_column(ZRVnewcols, 'Z'), 3021, "Illegal ctype entry 0"},
      {"cached column of type 'c'", new_column(ZRVEcacheNewCols, 'c'), 3021, "Illegal ctype entry 0"},
      {"set type '3'",
       [&] {
         char t[1] = {'3'};
         return ZRVaddsos(env, lp, 1, 2, t, beg0, cols2, w12, nullptr);
       },
       3009, "Illegal sostype entry 0", true},
      {"set type NUL",
       [&] {
         char t[1] = {'\0'};
         return ZRVaddsos(env, lp, 1, 2, t, beg0, cols2, w12, nullptr);
       },
       3009, "Illegal sostype entry 0", true},
      {"set member twice",
       [&] {
         char t[1] = {'1'};
         return ZRVaddsos(env, lp, 1, 2, t, beg0, dup, w12, nullptr);
       },
       1222, "Duplicate entry", true},
      {"start value NaN", start(kNaN, 1), 1225, "Numeric entry 1 is not a double precison number (NAN)"},
      {"start value +inf", start(kInf, 1), 1233, "Numeric entry inf at index 1 is outside valid range [-1e+20,1e+20]"},
      {"start value -inf", start(-kInf, 1), 1233,
       "Numeric entry -inf at index 1 is outside valid range [-1e+20,1e+20]"},
      {"start value -1e30", start(-1e30, 1), 1233,
       "Numeric entry -1e+30 at index 1 is outside valid range [-1e+20,1e+20]"},
      {"effort level 99", start(1, 99), 1233, "Numeric entry 99 at index 0 is outside valid range [-1,4]"},
      {"effort level -3", start(1, -3), 1233, "Numeric entry -3 at index 0 is outside valid range [-1,4]"},
      {"start begin beyond the entries",
       [&] {
         // Only two entries are passed, so a start beginning at 3 lies past their end.
         int b[1] = {3};
         return ZRVaddmipstarts(env, lp, 1, 2, b, cols2, w12, nullptr, nullptr);
       },
       1200, "Index is outside range of valid values"},
      {"start begins decreasing",
       [&] {
         // The second start would begin before the first; the entry named is the later one, 1.
         int b[2] = {1, 0};
         return ZRVaddmipstarts(env, lp, 2, 2, b, cols2, w12, nullptr, nullptr);
       },
       1226, "Array entry 1 not ascending"},
      {"order column twice", order(2, dup, 1, 0), 1222, "Duplicate entry"},
      {"order priority -1", order(2, cols2, -1, 0), 3006, "Negative priority entry 0"},
      {"order direction 7", order(2, cols2, 1, 7), 3007, "Illegal direction entry 0"},
      {"order direction INT_MIN", order(2, cols2, 1, INT_MIN), 3007, "Illegal direction entry 0"},
      {"range filter coefficient NaN",
       [&] {
         // The refused filters are called "b" because "a" is taken: a duplicate name cannot be
         // what stops them. For bounds, the entry number tells which one is at fault: 0 for the
         // lower, 1 for the upper.
         double c[1] = {kNaN};
         return ZRVaddsolnpoolrngfilter(env, lp, 0, 1, 1, c0, c, "b");
       },
       1225, "Numeric entry 0 is not a double precison number (NAN)"},
      {"range filter bound NaN", [&] { return ZRVaddsolnpoolrngfilter(env, lp, kNaN, 1, 1, c0, one, "b"); }, 1225,
       "Numeric entry 0 is not a double precison number (NAN)"},
      {"range filter lower above upper", [&] { return ZRVaddsolnpoolrngfilter(env, lp, 2, 1, 1, c0, one, "b"); },
       1003, "Bad argument to Tarvane function"},
      {"filter name taken", [&] { return ZRVaddsolnpoolrngfilter(env, lp, 0, 1, 1, c0, one, "a"); }, 1222,
       "Duplicate entry"},
      {"diversity filter weight NaN",
       [&] {
         double w[1] = {kNaN};
         return ZRVaddsolnpooldivfilter(env, lp, 0, 1, 1, c0, w, one, "b");
       },
       1225, "Numeric entry 0 is not a double precison number (NAN)"},
      {"diversity filter upper bound NaN",
       [&] { return ZRVaddsolnpooldivfilter(env, lp, 0, kNaN, 1, c0, nullptr, one, "b"); }, 1225,
       "Numeric entry 1 is not a double precison number (NAN)"},
  };
  const Snapshot before = snapshot();
  // Makes sure the filter and the set are really there; otherwise comparing snapshots would prove
  // little about them.
  ASSERT_EQ(before.filters, 1);
  ASSERT_EQ(before.sos_members.size(), 2u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so the equality below also shows that the call printed one line and
    // nothing more.
    errors.clear();
    EXPECT_EQ(c.call(), c.status);
    char code[16];
    // The code is padded to five places: 3021 gives " 3021: ", and the full line reads "ZARNO
    // Error  3021: Illegal ctype entry 1." with two spaces before the code.
    std::snprintf(code, sizeof code, "%5d: ", c.status);
    EXPECT_EQ(errors, std::string("ZARNO Error ") + code + c.message + ".\n");
    if (c.drops_sets) {
      EXPECT_EQ(ZRVgetnumsos(env, lp), 0);
      // Restored before the snapshot, which expects the set, and for the cases that follow.
      add_set();
    }
    EXPECT_TRUE(snapshot() == before);
  }
  // The one filter named "a" is found by its name.
  int index = -1;
  EXPECT_EQ(ZRVgetsolnpoolfilterindex(env, lp, "a", &index), 0);
  EXPECT_EQ(index, 0);
}

// Begins of sets need not start at 0: the sets are the members from
// begins[0] on. A start listing a column twice keeps its later value.
TEST_F(InputChecksTest, DefinedInputsAreReadAsDefined) {
  char t[1] = {'2'};
  // Entry 0 (column 3, weight 9) lies before the first begin and is passed over. The set is column
  // 0 with weight 2 and column 1 with weight 1, which reads back as 1, 0 behind the fixture's set
  // 2, 3.
  int beg[1] = {1}, mem[3] = {3, 0, 1};
  double w[3] = {9, 2, 1};
  ASSERT_EQ(ZRVaddsos(env, lp, 1, 3, t, beg, mem, w, nullptr), 0);
  const SetsRead sets = read_sets(env, lp);
  ASSERT_EQ(sets.types, (std::vector<char>{'1', '2'}));
  EXPECT_EQ(sets.begins, (std::vector<int>{0, 2}));
  EXPECT_EQ(sets.members, (std::vector<int>{2, 3, 1, 0}));  // each set by increasing weight

  int b[1] = {0}, cols[3] = {1, 0, 1}, level[1] = {4};
  // Column 1 is given 0 first and 1 later. Two entries remain, both 1; had the earlier value been
  // kept, one of them would be 0.
  double v[3] = {0, 1, 1};
  ASSERT_EQ(ZRVaddmipstarts(env, lp, 1, 3, b, cols, v, level, nullptr), 0);
  int nz = 0, sb = 0, got_cols[2], got_level = -1, surplus = 0;
  double got[2];
  ASSERT_EQ(ZRVgetmipstarts(env, lp, &nz, &sb, got_cols, got, &got_level, 2, &surplus, 0, 0), 0);
  EXPECT_EQ(nz, 2);
  EXPECT_EQ(got[0], 1.0);
  EXPECT_EQ(got[1], 1.0);
  EXPECT_EQ(got_level, 4);
}

// Semi-continuous and semi-integer columns, with a finite or an infinite
// upper bound, are solved: min x0 + x1 with x0 + x1 >= 1 has optimum 1, the
// run prints no error and the answer has x0 at 0 or within its bounds.
TEST_F(MipTest, SemiContinuousColumnsAreSolved) {
  add_cols(2);
  double rhs = 1, val[2] = {1, 1};
  char sense = 'G';
  int beg = 0, both[2] = {0, 1};
  ASSERT_EQ(ZRVaddrows(env, lp, 0, 1, 2, &rhs, &sense, &beg, both, val, nullptr, nullptr), 0);
  // The six combinations run on one problem. Each pass sets both the bound and the types again, so
  // nothing depends on the pass before.
  for (char type : {'S', 'N'})
    for (double ub : {5.0, 1e20, kInf}) {
      SCOPED_TRACE(testing::Message() << type << " with upper bound " << ub);
      char lu = 'U', t[2] = {type, 'I'};
      int j = 0;
      ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &lu, &ub), 0);
      ASSERT_EQ(ZRVchgctype(env, lp, 2, both, t), 0);
      errors.clear();
      EXPECT_EQ(ZRVmipopt(env, lp), 0);
      EXPECT_EQ(errors, "");
      EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
      double x[2], z = 0;
      ASSERT_EQ(ZRVgetx(env, lp, x, 0, 1), 0);
      ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
      EXPECT_NEAR(z, 1.0, 1e-9);
      // Any split of 1 between the two columns that their types allow is optimal, so the sum is
      // checked and not the single values.
      EXPECT_NEAR(x[0] + x[1], 1.0, 1e-9);
      EXPECT_GE(x[0], -1e-9);
      // Only the semi-integer type needs a whole number; a semi-continuous x0 may be fractional.
      if (type == 'N') EXPECT_NEAR(x[0], std::round(x[0]), 1e-9);
    }
}

// A text printed without its values reads as a sentence: no code's error
// string holds a printf placeholder.
TEST(ErrorStrings, TextsWithPlaceholdersReadAsSentences) {
  char buf[1024];
  ASSERT_NE(ZRVgeterrorstring(nullptr, 1225, buf), nullptr);
  EXPECT_STREQ(buf, "ZARNO Error  1225: Numeric entry <number> is not a double precison number (NAN).\n");
  ASSERT_NE(ZRVgeterrorstring(nullptr, 1233, buf), nullptr);
  EXPECT_STREQ(buf,
               "ZARNO Error  1233: Numeric entry <value> at index <number> is outside valid range "
               "[<value>,<value>].\n");
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ASSERT_EQ(st, 0);
  int with_placeholders = 0;
  for (int i = 0; i < err_table_count; ++i) {
    const int code = err_table[i].code;
    // Counts the table's raw texts that contain a percent sign, while the check below looks at the
    // text handed out, with and without an environment.
    with_placeholders += std::strchr(err_table[i].text, '%') != nullptr;
    for (ZRVENVptr e : {ZRVENVptr{nullptr}, env}) {
      ASSERT_NE(ZRVgeterrorstring(e, code, buf), nullptr) << code;
      EXPECT_EQ(std::strchr(buf, '%'), nullptr) << buf;
    }
  }
  // Guards against an empty test: if the table held few texts with placeholders, the loop would
  // pass without showing that they are replaced.
  EXPECT_GT(with_placeholders, 90);
  ZRVcloseZARNO(&env);
}

}  // namespace
