// User cuts and lazy constraints through the exported functions: appending
// with rebased starts and names, the refusals, the whole-set getters,
// clean-up, freeing (also by column deletion), and model files whose cut and
// lazy sections reach the problem and are written back.
#include "test_tmp.h"
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "files/file_test_util.h"
#include "model/extrarows.h"
#include "model/problem.h"
#include "zarno.h"

namespace {

// A test environment with one problem in it. By default the problem has four unnamed columns, so
// the valid column indices are 0 to 3 and the tests use 4 as the first index out of range. Prob(0)
// leaves it empty for a model file, or for columns the test adds itself. The destructor body runs
// before that of TestEnv, so the problem is freed while its environment still exists.
struct Prob : TestEnv {
  Problem *lp = nullptr;
  explicit Prob(int ncols = 4) {
    int st = 0;
    lp = ZRVcreateprob(env, &st, "xr");
    if (ncols > 0) ZRVnewcols(env, lp, ncols, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  ~Prob() { ZRVfreeprob(env, &lp); }
};

// What a whole-set getter hands back. The sizes and the kind start at -1, which no successful call
// in these tests returns, so an output left unwritten shows up in the checks. The tests read the
// arrays through the pointers and do not free them.
struct Set {
  int kind = -1;
  ZRVINT64 count = -1, nnz = -1;
  double *rhs = nullptr, *val = nullptr;
  char *sense = nullptr;
  ZRVINT64 *beg = nullptr;
  int *ind = nullptr;
};

// Reads the user cuts or, with lazy set, the lazy constraints. The two getters share one
// signature, so one call serves both. Row i occupies beg[i] up to beg[i + 1] in ind and val, which
// means beg holds count + 1 entries when there are rows.
Set cuts_of(Prob &p, bool lazy = false) {
  Set s;
  int st = (lazy ? ZRVEgetlazyconstraints : ZRVEgetusercuts)(p.env, p.lp, &s.kind, &s.count, &s.nnz, &s.rhs,
                                                             &s.sense, &s.beg, &s.ind, &s.val);
  EXPECT_EQ(st, 0);
  return s;
}

// Folds name and status into one string, so that a test can compare either with a single check: a
// found name comes back as it is, a failure as '#' and the status, such as "#1200" for index 4 in
// a set of four rows.
std::string name_of(Prob &p, int i, bool lazy = false) {
  char buf[64];
  int surplus = 0;
  int st = (lazy ? ZRVEgetlazyconstraintname : ZRVEgetusercutname)(p.env, p.lp, buf, sizeof buf, &surplus, i);
  return st ? "#" + std::to_string(st) : std::string(buf);
}

TEST(ExtraRows, AppendsKeepCallerOrderRebaseStartsAndNumberDefaultNames) {
  Prob p;
  // First batch without names.
  double rhs1[] = {1, 2};
  char sense1[] = {'L', 'G'};
  int beg1[] = {0, 2};
  int ind1[] = {3, 0, 2};
  double val1[] = {1.5, -1, 2};
  ASSERT_EQ(ZRVaddusercuts(p.env, p.lp, 2, 3, rhs1, sense1, beg1, ind1, val1, nullptr), 0) << p.errors;
  // Second batch takes the caller's non-zeros 5..8 and brings names (one empty).
  double rhs2[] = {3, 4};
  // The starts count from the beginning of the caller's arrays, not from this batch's first entry.
  // With starts 5 and 7 and an end of 9 the batch holds 4 non-zeros; appended after the 3 already
  // stored, its starts become 5 - 5 + 3 = 3 and 7 - 5 + 3 = 5, and the set ends at 7.
  char sense2[] = {'E', 'L'};
  int beg2[] = {5, 7};
  // The five entries before the first start are no valid columns. The call must neither store nor
  // refuse them, because no row of the batch covers them.
  int ind2[] = {-9, -9, -9, -9, -9, 1, 0, 3, 2};
  double val2[] = {0, 0, 0, 0, 0, 7, 8, 9, 10};
  char name_a[] = "cutA", empty[] = "";
  // An empty name counts as no name: row 3 reads back as "u4", the set's letter and the row's
  // position counted from 1.
  char *names2[] = {name_a, empty};
  ASSERT_EQ(ZRVaddusercuts(p.env, p.lp, 2, 9, rhs2, sense2, beg2, ind2, val2, names2), 0) << p.errors;

  EXPECT_EQ(ZRVEgetnumusercuts(p.env, p.lp), 4);
  Set s = cuts_of(p);
  EXPECT_EQ(s.kind, 14);
  ASSERT_EQ(s.count, 4);
  ASSERT_EQ(s.nnz, 7);
  // Four rows need five starts; the last one closes row 3 and equals nnz.
  EXPECT_EQ(std::vector<ZRVINT64>(s.beg, s.beg + 5), (std::vector<ZRVINT64>{0, 2, 3, 5, 7}));
  EXPECT_EQ(std::vector<int>(s.ind, s.ind + 7), (std::vector<int>{3, 0, 2, 1, 0, 3, 2}));
  EXPECT_EQ(std::vector<double>(s.val, s.val + 7), (std::vector<double>{1.5, -1, 2, 7, 8, 9, 10}));
  EXPECT_EQ(std::string(s.sense, 4), "LGEL");
  EXPECT_EQ(std::vector<double>(s.rhs, s.rhs + 4), (std::vector<double>{1, 2, 3, 4}));
  // Name i belongs to row i: defaults for the rows stored before names came.
  EXPECT_EQ(name_of(p, 0), "u1");
  EXPECT_EQ(name_of(p, 1), "u2");
  EXPECT_EQ(name_of(p, 2), "cutA");
  EXPECT_EQ(name_of(p, 3), "u4");
  EXPECT_EQ(name_of(p, 4), "#1200");
  EXPECT_EQ(name_of(p, -1), "#1200");
  // A size of 0 asks for the size and prints nothing; a short buffer is an error.
  int surplus = 0;
  // Errors are cleared first so that the count below covers the size query alone. The surplus is
  // the buffer size less the characters needed, terminator included: "cutA" needs 5, which gives 0
  // - 5 = -5 here, 3 - 5 = -2 for the short buffer and 16 - 5 = 11 for the long one.
  p.clear();
  EXPECT_EQ(ZRVEgetusercutname(p.env, p.lp, nullptr, 0, &surplus, 2), 1207);
  EXPECT_EQ(surplus, -5);
  EXPECT_EQ(p.error_count(), 0);
  char small[3];
  EXPECT_EQ(ZRVEgetusercutname(p.env, p.lp, small, sizeof small, &surplus, 2), 1207);
  EXPECT_EQ(surplus, -2);
  // The wider forms take a 64-bit size and surplus.
  ZRVINT64 wide_surplus = -1;
  char buf[16];
  EXPECT_EQ(ZRVLEgetusercutname(p.env, p.lp, buf, sizeof buf, &wide_surplus, 2), 0);
  EXPECT_STREQ(buf, "cutA");
  EXPECT_EQ(wide_surplus, 11);

  // Lazy constraints: same layout, letter 'l'; no names anywhere -> 1219.
  int beg3[] = {0};
  int ind3[] = {1};
  double val3[] = {1}, rhs3[] = {0};
  char sense3[] = {'G'};
  ASSERT_EQ(ZRVaddlazyconstraints(p.env, p.lp, 1, 1, rhs3, sense3, beg3, ind3, val3, nullptr), 0);
  EXPECT_EQ(ZRVEgetnumlazyconstraints(p.env, p.lp), 1);
  EXPECT_EQ(name_of(p, 0, true), "#1219");
  // Passing a names array, even one whose single entry is null, gives the whole set names. The row
  // stored earlier without any then gets its default "l1" as well, where the same query failed
  // with 1219 before.
  char *names3[] = {nullptr};
  ASSERT_EQ(ZRVaddlazyconstraints(p.env, p.lp, 1, 1, rhs3, sense3, beg3, ind3, val3, names3), 0);
  EXPECT_EQ(name_of(p, 0, true), "l1");
  EXPECT_EQ(name_of(p, 1, true), "l2");
}

// Both starts equal the end of 3, so the two rows have 3 - 3 = 0 non-zeros between them and the
// batch is dropped although it has senses and right-hand sides. The second call passes no rows at
// all and is accepted with every array null.
TEST(ExtraRows, BatchesWithoutNonZerosStoreNothingButLazyOnesStillDropTheSolution) {
  Prob p;
  double rhs[] = {1, 2};
  char sense[] = {'L', 'L'};
  int beg[] = {3, 3};
  int ind[] = {0};
  double val[] = {1};
  // Set by hand as a marker: no optimizer runs here, so a later 0 can come only from the call
  // under test.
  p.lp->solstat = 1;
  EXPECT_EQ(ZRVaddusercuts(p.env, p.lp, 2, 3, rhs, sense, beg, ind, val, nullptr), 0);
  EXPECT_EQ(ZRVaddusercuts(p.env, p.lp, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(p.lp->solstat, 1);  // user cuts leave the solution alone
  EXPECT_EQ(ZRVaddlazyconstraints(p.env, p.lp, 2, 3, rhs, sense, beg, ind, val, nullptr), 0);
  EXPECT_EQ(p.lp->solstat, 0);  // lazy constraints always discard it
  EXPECT_EQ(p.lp->data->user_cuts, nullptr);
  EXPECT_EQ(p.lp->data->lazy_cons, nullptr);
  // The whole-set getter on a problem without a set: 0, sizes 0, kind 14.
  Set s = cuts_of(p);
  EXPECT_EQ(s.kind, 14);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.nnz, 0);
  EXPECT_EQ(s.beg, nullptr);
  EXPECT_EQ(ZRVEgetnumusercuts(p.env, p.lp), 0);
}

TEST(ExtraRows, RefusedBatchesLeaveTheSetAsItWas) {
  // One bad call: the row count and end of the batch, and the entries that are written over valid
  // arrays. The end is nnz and the first start beg0, so beg0 = 2 with nnz = 1 leaves 1 - 2 = -1
  // non-zeros and gives 1003. With beg0 = 0, beg1 = 2 and nnz = 1 the total is fine but row 0
  // would run past the end, which gives 1200. A null printed means that the message text is not
  // compared.
  struct Case {
    const char *what;
    int datacheck, rows, nnz;
    char sense0;
    int beg0, beg1, ind1;
    bool null_values;
    int status;  // returned by the exported function
    const char *printed;
  } cases[] = {
      {"ranged row without data checks", 0, 2, 2, 'R', 0, 1, 1, false, 1215, "Illegal sense entry 0"},
      {"ranged row with data checks", 1, 2, 2, 'R', 0, 1, 1, false, 1215, "Illegal sense entry 0"},
      {"unknown sense with data checks", 1, 2, 2, 'X', 0, 1, 1, false, 1215, nullptr},
      {"column out of range, checks on", 1, 2, 2, 'L', 0, 1, 4, false, 1201, nullptr},
      {"column out of range, checks off", 0, 2, 2, 'L', 0, 1, 4, false, 1201, nullptr},
      {"negative column, checks off", 0, 2, 2, 'L', 0, 1, -1, false, 1201, nullptr},
      {"values missing", 0, 2, 2, 'L', 0, 1, 1, true, 1004, nullptr},
      {"negative row count", 0, -1, 2, 'L', 0, 1, 1, false, 1003, nullptr},
      {"end before the first start", 0, 2, 1, 'L', 2, 1, 1, false, 1003, nullptr},
      {"starts beyond the end, checks off", 0, 2, 1, 'L', 0, 2, 1, false, 1200, nullptr},
  };
  for (const Case &k : cases) {
    // A fresh problem for each case, so that neither the data check setting nor a stored row
    // carries over to the next.
    Prob p;
    ASSERT_EQ(ZRVsetintparam(p.env, 1056, k.datacheck), 0);
    double rhs[] = {1, 2, 3};
    char sense[] = {'L', 'L', 'L'};
    int beg[] = {0, 1, 2};
    int ind[] = {0, 1, 2};
    double val[] = {1, 1, 1};
    // This row goes in while the arrays are still valid; the case's entries are written over them
    // afterwards. With a row already present, the counts of 1 at the end show both that nothing
    // was added and that the old set was not thrown away.
    ASSERT_EQ(ZRVaddusercuts(p.env, p.lp, 1, 1, rhs, sense, beg, ind, val, nullptr), 0);  // one row kept
    sense[0] = k.sense0;
    beg[0] = k.beg0;
    beg[1] = k.beg1;
    ind[1] = k.ind1;
    p.clear();
    int st = ZRVaddusercuts(p.env, p.lp, k.rows, k.nnz, rhs, sense, beg, ind, k.null_values ? nullptr : val, nullptr);
    EXPECT_EQ(st, k.status) << k.what;
    if (k.printed) {
      EXPECT_NE(p.errors.find(k.printed), std::string::npos) << k.what << p.errors;
    }
    // Exactly one message: a failure must not be reported again on its way out through the
    // exported function.
    EXPECT_EQ(p.error_count(), 1) << k.what << p.errors;
    Set s = cuts_of(p);
    EXPECT_EQ(s.count, 1) << k.what;
    EXPECT_EQ(s.nnz, 1) << k.what;
  }
}

TEST(ExtraRows, HandlesAndProblemsAreChecked) {
  Prob p;
  Set s;
  // A marker value, to show below that the failed getters did not write to their outputs.
  s.kind = 7;
  EXPECT_EQ(ZRVEgetusercuts(nullptr, p.lp, &s.kind, &s.count, &s.nnz, nullptr, nullptr, nullptr, nullptr, nullptr),
            1002);
  EXPECT_EQ(ZRVEgetlazyconstraints(p.env, nullptr, &s.kind, &s.count, &s.nnz, nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
            1009);
  EXPECT_EQ(s.kind, 7);  // outputs untouched after a failure
  EXPECT_EQ(ZRVaddlazyconstraints(p.env, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1009);
  // Freeing without a problem counts as success, unlike adding or reading, which return 1009.
  EXPECT_EQ(ZRVfreeusercuts(p.env, nullptr), 0);
  char buf[8];
  // Starts at a value other than 0, so the check below proves that the failing call resets the
  // surplus.
  int surplus = 5;
  EXPECT_EQ(ZRVEgetusercutname(p.env, nullptr, buf, sizeof buf, &surplus, 0), 1009);
  EXPECT_EQ(surplus, 0);
  // The lazy-constraint count never prints a failed check; the user-cut count does.
  p.clear();
  EXPECT_EQ(ZRVEgetnumlazyconstraints(p.env, nullptr), 0);
  EXPECT_EQ(p.error_count(), 0);
  EXPECT_EQ(ZRVEgetnumusercuts(p.env, nullptr), 0);
  EXPECT_EQ(p.error_count(), 1);
}

// The tolerance of 1e-9 applies to magnitudes. Row 0 loses 1e-12 and keeps 2 and -3, row 1 loses
// 1e-10 and keeps 4, so the starts 0, 3, 5 close up to 0, 2, 3. The right-hand side -1e-10 becomes
// 0, while 5 stays.
TEST(ExtraRows, CleanupDropsTinyCoefficientsAndRightHandSides) {
  Prob p;
  double rhs[] = {-1e-10, 5};
  char sense[] = {'L', 'G'};
  int beg[] = {0, 3};
  int ind[] = {0, 1, 2, 3, 0};
  double val[] = {2, 1e-12, -3, 1e-10, 4};
  ASSERT_EQ(ZRVaddlazyconstraints(p.env, p.lp, 2, 5, rhs, sense, beg, ind, val, nullptr), 0);
  ASSERT_EQ(ZRVcleanup(p.env, p.lp, 1e-9), 0);
  Set s = cuts_of(p, true);
  ASSERT_EQ(s.count, 2);
  ASSERT_EQ(s.nnz, 3);
  EXPECT_EQ(std::vector<ZRVINT64>(s.beg, s.beg + 3), (std::vector<ZRVINT64>{0, 2, 3}));
  EXPECT_EQ(std::vector<int>(s.ind, s.ind + 3), (std::vector<int>{0, 2, 0}));
  EXPECT_EQ(std::vector<double>(s.val, s.val + 3), (std::vector<double>{2, -3, 4}));
  EXPECT_EQ(s.rhs[0], 0.0);
  EXPECT_EQ(s.rhs[1], 5.0);
}

TEST(ExtraRows, FreeingAndColumnDeletionDropBothSets) {
  Prob p;
  double rhs[] = {1};
  char sense[] = {'L'};
  int beg[] = {0};
  int ind[] = {2};
  double val[] = {1};
  // The assertions return from the enclosing function on failure and therefore need one that
  // returns void. Here they leave the lambda, not the test.
  auto add_both = [&] {
    ASSERT_EQ(ZRVaddusercuts(p.env, p.lp, 1, 1, rhs, sense, beg, ind, val, nullptr), 0);
    ASSERT_EQ(ZRVaddlazyconstraints(p.env, p.lp, 1, 1, rhs, sense, beg, ind, val, nullptr), 0);
  };
  add_both();
  EXPECT_EQ(ZRVfreeusercuts(p.env, p.lp), 0);
  EXPECT_EQ(ZRVEgetnumusercuts(p.env, p.lp), 0);
  EXPECT_EQ(ZRVEgetnumlazyconstraints(p.env, p.lp), 1);
  EXPECT_EQ(ZRVfreelazyconstraints(p.env, p.lp), 0);
  EXPECT_EQ(ZRVEgetnumlazyconstraints(p.env, p.lp), 0);
  // The marker again: freeing user cuts must keep the solution status, and freeing lazy
  // constraints must clear it even when the set is already empty.
  p.lp->solstat = 1;
  EXPECT_EQ(ZRVfreeusercuts(p.env, p.lp), 0);
  EXPECT_EQ(p.lp->solstat, 1);
  EXPECT_EQ(ZRVfreelazyconstraints(p.env, p.lp), 0);  // nothing to free, the solution still goes
  EXPECT_EQ(p.lp->solstat, 0);

  add_both();
  p.clear();
  // Deletes column 0, which neither row uses (both are on column 2). The sets go all the same,
  // since any column deletion drops them whole instead of renumbering their indices. Column 2
  // remains a valid index among the three columns left, so the last add_both still works.
  ASSERT_EQ(ZRVdelcols(p.env, p.lp, 0, 0), 0);
  EXPECT_NE(p.warnings.find("Warning:  User cuts freed during column deletion.\n"), std::string::npos);
  EXPECT_NE(p.warnings.find("Warning:  Lazy constraints freed during column deletion.\n"), std::string::npos);
  EXPECT_EQ(ZRVEgetnumusercuts(p.env, p.lp), 0);
  EXPECT_EQ(ZRVEgetnumlazyconstraints(p.env, p.lp), 0);
  add_both();  // sets left on the problem are freed with it
}

TEST(ExtraRows, StatisticsAndRowRoutines) {
  Prob p;
  double rhs[] = {0, -3, 3};
  char sense[] = {'L', 'G', 'E'};
  int beg[] = {0, 2, 3};
  int ind[] = {0, 1, 2, 3};
  double val[] = {-4, 0.5, 4, -0.5};
  ASSERT_EQ(ZRVaddusercuts(p.env, p.lp, 3, 4, rhs, sense, beg, ind, val, nullptr), 0);
  // Points into the problem's own data; the test must not free it, and it is not to be used once
  // the set is freed.
  const ExtraRowSet *s = p.lp->data->user_cuts;
  double lo, hi;
  int32_t lo_row, lo_col, hi_row, hi_col;
  // The range is taken over absolute values. Here 0.5 and -0.5 tie for the smallest and -4 and 4
  // for the largest, so the rows and columns reported also show which of two equal entries wins.
  extrarows_coef_range(s, &lo, &lo_row, &lo_col, &hi, &hi_row, &hi_col, nullptr);
  // Ties keep the first occurrence.
  EXPECT_EQ(lo, 0.5);
  EXPECT_EQ(lo_row, 0);
  EXPECT_EQ(lo_col, 1);
  EXPECT_EQ(hi, 4.0);
  EXPECT_EQ(hi_row, 0);
  EXPECT_EQ(hi_col, 0);
  extrarows_rhs_range(s, &lo, &lo_row, &hi, &hi_row, nullptr);
  EXPECT_EQ(lo, 3.0);
  EXPECT_EQ(lo_row, 1);  // the zero rhs is ignored
  EXPECT_EQ(hi_row, 1);
  // Without a set the range keeps its starting values: a smallest of 1e75, a largest of 0 and row
  // -1. A caller has to look at the row before it uses the values.
  extrarows_coef_range(nullptr, &lo, &lo_row, nullptr, &hi, &hi_row, nullptr, nullptr);
  EXPECT_EQ(lo, 1e75);
  EXPECT_EQ(hi, 0.0);
  EXPECT_EQ(lo_row, -1);
  double x[] = {1, 2, 3, 4};
  // The result is the row's activity less its right-hand side, with its sign. Row 0 gives -4 * 1 +
  // 0.5 * 2 - 0 = -3, so a negative value on an 'L' row means slack. Row 2 is an equality and
  // gives -0.5 * 4 - 3 = -5, not the absolute value.
  EXPECT_EQ(extrarows_row_violation(s, 0, x), -4 + 1 - 0.0);
  EXPECT_EQ(extrarows_row_violation(s, 2, x), -2 - 3.0);
  EXPECT_EQ(extrarows_row_sense(s, 1), 'G');
}

TEST(ExtraRows, NameRangesAreForMixedIntegerProblemsOnly) {
  Prob p(0);
  // The one integer column makes this a mixed-integer problem, which the name ranges require; the
  // continuous problem at the end of the test gets 3003 for the same request.
  char types[] = {'I', 'C'};
  ASSERT_EQ(ZRVnewcols(p.env, p.lp, 2, nullptr, nullptr, nullptr, types, nullptr), 0);
  double rhs[] = {1, 2};
  char sense[] = {'L', 'G'};
  int beg[] = {0, 1};
  int ind[] = {0, 1};
  double val[] = {1, 1};
  char a[] = "first", b[] = "second";
  char *names[] = {a, b};
  ASSERT_EQ(ZRVaddlazyconstraints(p.env, p.lp, 2, 2, rhs, sense, beg, ind, val, names), 0);
  char *ptrs[2] = {nullptr, nullptr};
  char store[32];
  int64_t surplus = -1;
  ASSERT_EQ(lazy_get_names(p.env, p.lp, ptrs, store, sizeof store, &surplus, 0, 1), 0) << p.errors;
  EXPECT_STREQ(ptrs[0], "first");
  EXPECT_STREQ(ptrs[1], "second");
  // Both names are packed into the one store with their terminators: 6 characters for "first" and
  // 7 for "second", 13 of the 32.
  EXPECT_EQ(surplus, 32 - 13);
  p.clear();
  // The range includes both ends, so 1 to 2 asks for a third row that the set does not have.
  EXPECT_EQ(lazy_get_names(p.env, p.lp, ptrs, store, sizeof store, &surplus, 1, 2), 1200);
  EXPECT_NE(p.errors.find("ZRVPgetlazyconstraintname"), std::string::npos) << p.errors;
  EXPECT_EQ(usercut_get_names(p.env, p.lp, ptrs, store, sizeof store, &surplus, 0, 0), 1219);  // no user cuts
  EXPECT_EQ(lazy_has_names(p.lp), 1);
  EXPECT_EQ(usercut_has_names(p.lp), 0);
  // The same rows on a continuous problem.
  Prob lp(2);
  ASSERT_EQ(ZRVaddlazyconstraints(lp.env, lp.lp, 2, 2, rhs, sense, beg, ind, val, names), 0);
  EXPECT_EQ(lazy_get_names(lp.env, lp.lp, ptrs, store, sizeof store, &surplus, 0, 1), 3003);
}

// ---------------------------------------------------------------------------
// Model files.

std::string tmp_path(const std::string &name) { return test_tmp_path("xrows_" + name); }

// One row of a set, by names: "name sense rhs col:value ..." with the
// entries sorted by column name.
std::vector<std::string> rows_of(Prob &p, bool lazy) {
  std::vector<std::string> out;
  Set s = cuts_of(p, lazy);
  for (ZRVINT64 i = 0; i < s.count; ++i) {
    std::vector<std::string> entries;
    // Relies on the closing start beg[count] for the last row. A set with no rows never enters the
    // outer loop, so its null arrays are not touched.
    for (ZRVINT64 k = s.beg[i]; k < s.beg[i + 1]; ++k)
      entries.push_back(std::string(p.lp->data->colname[s.ind[k]]) + ":" + std::to_string(s.val[k]));
    // Column order may differ between a file and the problem, and a random permutation changes it.
    // Sorting by name makes equal rows give equal text.
    std::sort(entries.begin(), entries.end());
    std::string row = name_of(p, int(i), lazy) + " " + s.sense[i] + " " + std::to_string(s.rhs[i]);
    for (const std::string &e : entries) row += " " + e;
    out.push_back(row);
  }
  return out;
}

// The same model in both formats: one ordinary row c1, the cuts cutA and cutB and the lazy row
// lz1. In the MPS text the extra rows are declared in sections of their own, but take their
// coefficients and right-hand sides from the common COLUMNS and RHS sections, mixed with those of
// c1.
const char *kMps =
    "NAME xr\nROWS\n N obj\n L c1\nUSERCUTS\n L cutA\n G cutB\nLAZYCONS\n E lz1\nCOLUMNS\n"
    "    x obj 1 c1 1\n    x cutA 2 lz1 1\n    y obj 2 c1 1\n    y cutA 3 cutB -1\n    z obj 1 lz1 4\n"
    "RHS\n    rhs c1 10 cutA 6\n    rhs cutB -2 lz1 3\nENDATA\n";
const char *kLp =
    "Minimize\n obj: x + 2 y + z\nSubject To\n c1: x + y <= 10\nUser Cuts\n cutA: 2 x + 3 y <= 6\n"
    " cutB: - y >= -2\nLazy Constraints\n lz1: x + 4 z = 3\nEnd\n";

TEST(ExtraRowFiles, SectionsReachTheProblemAndSurviveWritingInEveryFormat) {
  const std::vector<std::string> cuts = {"cutA L 6.000000 x:2.000000 y:3.000000", "cutB G -2.000000 y:-1.000000"};
  const std::vector<std::string> lazy = {"lz1 E 3.000000 x:1.000000 z:4.000000"};
  struct Fixture {
    const char *file, *text;
  } fixtures[] = {{"in.mps", kMps}, {"in.lp", kLp}};
  for (const Fixture &f : fixtures) {
    std::string in = tmp_path(f.file);
    // The stream is a temporary, destroyed at the end of this statement, so the text is written
    // out and the file closed before the read below opens it.
    std::ofstream(in) << f.text;
    Prob p(0);
    ASSERT_EQ(ZRVreadcopyprob(p.env, p.lp, in.c_str(), nullptr), 0) << f.file << p.errors;
    // Only c1 counts as a row of the problem; the three extra rows must not be added to the
    // ordinary ones as well.
    EXPECT_EQ(p.lp->data->nrows, 1) << f.file;
    EXPECT_EQ(rows_of(p, false), cuts) << f.file;
    EXPECT_EQ(rows_of(p, true), lazy) << f.file;
    for (const char *out_name : {"out.mps", "out.lp"}) {
      std::string out = tmp_path(out_name);
      ASSERT_EQ(ZRVwriteprob(p.env, p.lp, out.c_str(), nullptr), 0) << f.file << " " << out_name << p.errors;
      // The written file is read into an empty problem of its own, so whatever rows_of finds there
      // came through the file. Two inputs and two outputs cover all four conversions between MPS
      // and LP.
      Prob back(0);
      ASSERT_EQ(ZRVreadcopyprob(back.env, back.lp, out.c_str(), nullptr), 0) << out_name << back.errors;
      EXPECT_EQ(rows_of(back, false), cuts) << f.file << " -> " << out_name;
      EXPECT_EQ(rows_of(back, true), lazy) << f.file << " -> " << out_name;
    }
  }
}

TEST(ExtraRowFiles, AFileReplacesTheSetsAndAFailedReadKeepsThem) {
  std::string in = tmp_path("replace.lp");
  std::ofstream(in) << kLp;
  Prob p;
  double rhs[] = {1};
  char sense[] = {'L'};
  int beg[] = {0};
  // The cut sits on column 3, which the model in replace.lp does not have (it has three columns, 0
  // to 2). The old set would not fit the new model if the read kept it.
  int ind[] = {3};
  double val[] = {1};
  ASSERT_EQ(ZRVaddusercuts(p.env, p.lp, 1, 1, rhs, sense, beg, ind, val, nullptr), 0);
  // A read that fails leaves the problem with its own set.
  std::string bad = tmp_path("bad.lp");
  // The square term in the user cut makes this read fail after the objective and an ordinary row.
  // The four columns and the single cut checked below show that no part of the file was installed.
  std::ofstream(bad) << "Minimize\n obj: x\nSubject To\n c1: x >= 1\nUser Cuts\n u: x + [ y ^ 2 ] <= 1\nEnd\n";
  EXPECT_NE(ZRVreadcopyprob(p.env, p.lp, bad.c_str(), nullptr), 0);
  EXPECT_EQ(ZRVEgetnumusercuts(p.env, p.lp), 1);
  EXPECT_EQ(ZRVgetnumcols(p.env, p.lp), 4);
  // A lazy constraint the data checks refuse: the problem keeps its model.
  ASSERT_EQ(ZRVsetintparam(p.env, 1056, 1), 0);
  std::string ranged = tmp_path("ranged.mps");
  // Column x has two entries in the lazy row lz, and parameter 1056 is set to 1 for this read.
  std::ofstream(ranged) << "NAME r\nROWS\n N obj\n L c1\nLAZYCONS\n E lz\nCOLUMNS\n    x c1 1 lz 1\n    x lz 1\n"
                           "RHS\n    rhs lz 1\nENDATA\n";
  EXPECT_NE(ZRVreadcopyprob(p.env, p.lp, ranged.c_str(), nullptr), 0);
  EXPECT_EQ(ZRVgetnumcols(p.env, p.lp), 4);
  EXPECT_EQ(ZRVEgetnumusercuts(p.env, p.lp), 1);
  // A good read replaces the problem's sets by the file's.
  ASSERT_EQ(ZRVreadcopyprob(p.env, p.lp, in.c_str(), nullptr), 0) << p.errors;
  // Two, not three: the file's cuts take the place of the one added by hand and are not appended
  // to it.
  EXPECT_EQ(ZRVEgetnumusercuts(p.env, p.lp), 2);
  EXPECT_EQ(name_of(p, 0), "cutA");
  EXPECT_EQ(ZRVEgetnumlazyconstraints(p.env, p.lp), 1);
}

TEST(ExtraRows, ARangedRowIsRefusedByBothSetsWhateverTheDataCheck) {
  // The second row of the batch is ranged: nothing of the batch is stored,
  // the error names the row within the call and is reported once.
  double rhs[] = {1, 2};
  char sense[] = {'L', 'R'};
  int beg[] = {0, 1};
  int ind[] = {0, 1};
  double val[] = {1, 2};
  for (int lazy : {0, 1})
    for (int datacheck : {0, 1}) {
      Prob p;
      ASSERT_EQ(ZRVsetintparam(p.env, 1056, datacheck), 0);
      // The two functions have the same signature, so one body tests both sets.
      auto add = lazy ? ZRVaddlazyconstraints : ZRVaddusercuts;
      // A count of 1 takes just the 'L' row from the shared arrays. The later call passes the same
      // arrays with a count of 2 and so reaches the 'R'. The message then says entry 1, the
      // position within that call, though the row would have been number 2 in the set.
      ASSERT_EQ(add(p.env, p.lp, 1, 1, rhs, sense, beg, ind, val, nullptr), 0);
      p.clear();
      EXPECT_EQ(add(p.env, p.lp, 2, 2, rhs, sense, beg, ind, val, nullptr), 1215) << lazy << datacheck;
      EXPECT_EQ(p.error_count(), 1) << p.errors;
      EXPECT_NE(p.errors.find("Illegal sense entry 1"), std::string::npos) << p.errors;
      Set s = cuts_of(p, lazy != 0);
      EXPECT_EQ(s.count, 1) << lazy << datacheck;
      EXPECT_EQ(s.nnz, 1) << lazy << datacheck;
    }
}

TEST(ExtraRowFiles, ARandomPermutationAfterTheReadKeepsEachRowOnItsColumns) {
  const std::vector<std::string> cuts = {"cutA L 6.000000 x:2.000000 y:3.000000", "cutB G -2.000000 y:-1.000000"};
  const std::vector<std::string> lazy = {"lz1 E 3.000000 x:1.000000 z:4.000000"};
  std::string in = tmp_path("permuted.mps");
  std::ofstream(in) << kMps;
  // Guards against a test that proves nothing: if no seed moved a column, the comparisons would
  // hold without any permutation. One seed may leave x in front by chance, hence several, of which
  // one has to put another column first.
  bool moved = false;
  for (int seed : {1, 99991, 1234567, 987654321, 2000000000}) {
    Prob p(0);
    ASSERT_EQ(ZRVsetintparam(p.env, 1088, seed), 0);
    ASSERT_EQ(ZRVreadcopyprob(p.env, p.lp, in.c_str(), nullptr), 0) << seed << p.errors;
    // The rows are compared by column name. An index not carried along with the permutation would
    // show a coefficient under the wrong name.
    EXPECT_EQ(rows_of(p, false), cuts) << seed;
    EXPECT_EQ(rows_of(p, true), lazy) << seed;
    if (std::string(p.lp->data->colname[0]) != "x") moved = true;
  }
  EXPECT_TRUE(moved) << "no seed moved a column";
}

}  // namespace

namespace {

// maximize x + y over [0, 10]^2 with the lazy row x + y <= 3: the LP
// optimizers do not read lazy rows, so they refuse the continuous problem
// (an answer of 20 would break the row) and solve it once the rows are
// freed; user cuts alone (optional rows) do not stop them.
TEST(ExtraRows, LpOptimizersRefuseAContinuousProblemWithLazyRows) {
  using Opt = int (*)(ZRVENVptr, ZRVLPptr);
  const struct {
    const char *name;
    Opt run;
  } optimizers[] = {{"lpopt", ZRVlpopt}, {"primopt", ZRVprimopt}, {"dualopt", ZRVdualopt}, {"baropt", ZRVbaropt}};
  for (const auto &o : optimizers) {
    // Adds the optimizer's name to a failure message, since all four run through the same lines.
    SCOPED_TRACE(o.name);
    Prob p(0);
    double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {10, 10};
    ASSERT_EQ(ZRVnewcols(p.env, p.lp, 2, obj, lb, ub, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(p.env, p.lp, -1), 0);
    double rhs = 3, val[2] = {1, 1};
    char sense = 'L';
    int beg = 0, ind[2] = {0, 1};
    // The same row x + y <= 3 goes in as a user cut and as a lazy constraint. After the lazy one
    // is freed the cut is still there, so the second run shows that the cut alone does not cause
    // the refusal.
    ASSERT_EQ(ZRVaddusercuts(p.env, p.lp, 1, 2, &rhs, &sense, &beg, ind, val, nullptr), 0);
    ASSERT_EQ(ZRVaddlazyconstraints(p.env, p.lp, 1, 2, &rhs, &sense, &beg, ind, val, nullptr), 0);
    EXPECT_EQ(o.run(p.env, p.lp), ZRVERR_UNSUPPORTED);
    ASSERT_EQ(ZRVfreelazyconstraints(p.env, p.lp), 0);
    ASSERT_EQ(o.run(p.env, p.lp), 0);
    double z = 0;
    ASSERT_EQ(ZRVgetobjval(p.env, p.lp, &z), 0);
    // 10 + 10 = 20 is the optimum over the bounds alone and exceeds the cut's 3, so the cut is not
    // enforced here. The tolerance allows for a result that is not exact to the last digit.
    EXPECT_NEAR(z, 20.0, 1e-6);
  }
}

}  // namespace
