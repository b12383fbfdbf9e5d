/*
 * Runs the argument checks on good and bad input and compares both the status and the text they
 * print. The fixture opens an environment for each test and routes its error channel into a
 * string, which said() hands over and empties. For the array and matrix checks 0 is a pass, a
 * positive status a failure that printed nothing, and a negative one a failure whose message is
 * already out; the begin/end check instead gives 1 for a pass and 0 for a failure. Text that a
 * test does not fetch stays in the string and shows up in its next said().
 */
#include "test_tmp.h"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "model/glue.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/checks.h"
#include "runtime/env.h"
#include "runtime/tempfile.h"

namespace {

// gtest builds a new fixture object for each test, so text and made_channel start fresh and no
// message carries over from one test to another.
struct EnvFixture : ::testing::Test {
  Environment *env = nullptr;
  std::string text;
  // Static because the channel takes a plain function and a handle; the handle is the address of
  // text, which must live as long as the channel can print.
  static void take(void *handle, const char *t) { *static_cast<std::string *>(handle) += t; }
  void SetUp() override {
    int st = -1;
    env = env_open(&st);
    ASSERT_NE(env, nullptr);
    ASSERT_EQ(st, 0);
    if (!env->chan_error) {  // an environment without its channels yet
      env->chan_error = msg_create_channel(env, &st);
      // Remembered so that TearDown frees the channel only if it was made here; a channel that
      // came with the environment is left to env_close.
      made_channel = true;
    }
    ASSERT_EQ(msg_add_func_destination(env, env->chan_error, &text, take), 0);
  }
  // The channel goes first, since freeing it still needs the environment.
  void TearDown() override {
    if (made_channel) msg_free_channel(env, &env->chan_error);
    env_close(&env);
  }
  bool made_channel = false;
  // Returns what was printed since the last call and empties the buffer, so each comparison covers
  // only the checks made in between.
  std::string said() {
    std::string t = text;
    text.clear();
    return t;
  }
};

}  // namespace

TEST_F(EnvFixture, EnvironmentCheck) {
  EXPECT_EQ(env_check(nullptr, nullptr), 1002);
  EXPECT_EQ(env_check(env, nullptr), 0);
  Environment fake = *env;  // a copy is not the environment itself
  EXPECT_EQ(env_check(&fake, nullptr), 1002);
  // A child whose parent runs an informational callback.
  int st = -1;
  Environment *child = env_create(&st, 0, env);
  ASSERT_NE(child, nullptr);
  // The parent is set by hand, so that the callback state raised on env is found through the
  // child.
  child->parent = env;
  env->callback_state = 1;
  EXPECT_EQ(env_check(child, nullptr), 1804);
  env->callback_state = 0;
  EXPECT_EQ(env_check(child, nullptr), 0);
  // A problem of another root environment: its first two words are its own
  // address and its environment.
  Environment *other = env_open(&st);
  ASSERT_NE(other, nullptr);
  // Only these two words exist, so the test relies on env_check reading nothing further from a
  // problem.
  void *words[2];
  words[0] = words;
  words[1] = other;
  EXPECT_EQ(env_check(child, reinterpret_cast<Problem *>(words)), 1806);
  words[1] = env;
  // The problem names env, not child, and still passes: what counts is the shared root, not the
  // very same environment.
  EXPECT_EQ(env_check(child, reinterpret_cast<Problem *>(words)), 0);
  // The link made by hand is taken off again before the child is freed.
  child->parent = nullptr;
  env_free(&child);
  env_close(&other);
}

// The last argument is an exclusive upper limit: with 5, an end of 4 passes and 5 is refused. A
// bad begin does not hide a bad end; both are reported in one call.
TEST_F(EnvFixture, BeginEndCheckPrintsBothBounds) {
  EXPECT_EQ(util_check_begin_end(env, "ZRVgetx", 0, 4, 0, 5), 1);
  EXPECT_EQ(said(), "");
  EXPECT_EQ(util_check_begin_end(env, "ZRVgetx", -1, 5, 0, 5), 0);
  EXPECT_EQ(said(),
            "ZARNO Error  1205: ZRVgetx: 'begin' value -1 is less than 0.\n"
            "ZARNO Error  1206: ZRVgetx: 'end' value 5 is greater than 4.\n");
  EXPECT_EQ(util_check_begin_end(env, "ZRVgetpi", 3, 2, 0, 5), 1);  // an empty range passes here
}

TEST_F(EnvFixture, ArrayChecksReportThePosition) {
  const int32_t idx_ok[] = {0, 4, 2};
  // 5 equals the dimension passed below and is the first value out of range. The message gives the
  // position of the entry, 1, not its value.
  const int32_t idx_hi[] = {0, 5};
  const int32_t idx_dup[] = {3, 1, 3};
  // R is a legal sense but needs range values: the ranges check fails when they are null, and
  // passes with vals although that array holds a NaN, as it does not look at the values.
  const char senses[] = {'L', 'R', 'X'};
  const char kinds[] = {'L', 'B', 'u'};
  const char ctypes[] = {'B', 'C', 'I', 'N', 'S', 'x'};
  const char sos[] = {'1', '3'};
  const int32_t prio[] = {0, 7, -1};
  const int32_t dirs[] = {-1, 0, 1, 2};
  const int32_t stat[] = {0, 1, 2, 3, 4};
  // With 'c' and -1 the entry -1 is refused, and the message speaks of a row; with 'r' and -2 the
  // same entry passes.
  const int32_t head[] = {2, -1};
  // -DBL_MAX is still a legal number, so the first entry to fail is the NaN at position 2.
  // Infinity has a status of its own, 1233.
  const double vals[] = {1.0, -DBL_MAX, NAN};
  const double vals_inf[] = {1.0, INFINITY};
  // The checks run inside the initialiser of the table. Entries of a braced list are evaluated
  // left to right, which fixes the order of the messages compared at the end.
  struct Case {
    const char *what;
    int status;
    const char *message;
  } cases[] = {
      {"index ok", util_check_index_array(env, 'c', 5, 3, idx_ok), ""},
      {"index col", util_check_index_array(env, 'c', 5, 2, idx_hi), "ZARNO Error  1201: Column index 1 out of range.\n"},
      {"index row", util_check_index_array(env, 'r', 5, 2, idx_hi), "ZARNO Error  1203: Row index 1 out of range.\n"},
      {"index node", util_check_index_array(env, 'n', 5, 2, idx_hi), "ZARNO Error  1230: Node index 1 out of range.\n"},
      {"index arc", util_check_index_array(env, 'a', 5, 2, idx_hi), "ZARNO Error  1231: Arc index 1 out of range.\n"},
      {"index kind", util_check_index_array(env, 'z', 5, 2, idx_hi), ""},
      {"unique dup", util_check_index_array_unique(env, 'c', 5, 3, idx_dup), ""},
      {"unique range", util_check_index_array_unique(env, 'c', 5, 2, idx_hi),
       "ZARNO Error  1201: Column index 1 out of range.\n"},
      {"senses", util_check_senses(env, 3, senses), "ZARNO Error  1215: Illegal sense entry 2.\n"},
      {"ranges", util_check_ranges_given(env, 3, senses, nullptr),
       "ZARNO Error  1003: Bad argument to Tarvane function.\n"},
      {"ranges given", util_check_ranges_given(env, 3, senses, vals), ""},
      {"bounds", util_check_bound_kinds(env, 3, kinds), "ZARNO Error  1229: Illegal bound change indicator entry 2.\n"},
      {"ctypes", util_check_ctypes(env, 6, ctypes), "ZARNO Error  3021: Illegal ctype entry 5.\n"},
      {"sos", util_check_sos_types(env, 2, sos), "ZARNO Error  3009: Illegal sostype entry 1.\n"},
      {"priorities", util_check_priorities(env, 3, prio), "ZARNO Error  3006: Negative priority entry 2.\n"},
      {"directions", util_check_directions(env, 4, dirs), "ZARNO Error  3007: Illegal direction entry 3.\n"},
      {"basis", util_check_basis_status(env, 5, stat),
       "ZARNO Error  1253: Invalid status entry 4 for basis specification.\n"},
      {"head col", util_check_head_indices(env, 'c', -1, 5, 2, head), "ZARNO Error  1203: Row index 1 out of range.\n"},
      {"head row", util_check_head_indices(env, 'r', -2, 5, 2, head), ""},
      {"nan", util_check_dbl_array(env, 3, vals),
       "ZARNO Error  1225: Numeric entry 2 is not a double precison number (NAN).\n"},
      {"inf", util_check_dbl_array(env, 2, vals_inf),
       "ZARNO Error  1233: Numeric entry inf at index 1 is outside valid range "
       "[-1.79769e+308,1.79769e+308].\n"},
  };
  // Runs parallel to the table above. The statuses 1200, for an unknown index kind, and 1222, for
  // a repeated index, are positive because those cases print nothing.
  const int want[] = {0,     -1201, -1203, -1230, -1231, 1200,  1222,  -1201, -1215, -1003, 0,
                      -1229, -3021, -3009, -3006, -3007, -1253, -1203, 0,     -1225, -1233};
  ASSERT_EQ(sizeof want / sizeof want[0], sizeof cases / sizeof cases[0]);
  // The messages were printed in table order while the table was built.
  std::string all = said(), expected;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(cases[i].status, want[i]) << cases[i].what;
    expected += cases[i].message;
  }
  EXPECT_EQ(all, expected);
}

// An absent array counts as nothing to check and passes whatever the count says, so a caller for
// whom an array is mandatory has to test for null separately.
TEST_F(EnvFixture, NullArraysPass) {
  EXPECT_EQ(util_check_dbl_array(env, 3, nullptr), 0);
  EXPECT_EQ(util_check_index_array(env, 'c', 1, 3, nullptr), 0);
  EXPECT_EQ(util_check_index_array_unique(env, 'c', 1, 3, nullptr), 0);
  EXPECT_EQ(util_check_bound_kinds(env, 3, nullptr), 0);
  EXPECT_EQ(util_check_ctypes(env, 3, nullptr), 0);
  EXPECT_EQ(util_check_senses(env, 3, nullptr), 0);
  EXPECT_EQ(util_check_ranges_given(env, 3, nullptr, nullptr), 0);
  EXPECT_EQ(util_check_sos_types(env, 3, nullptr), 0);
  EXPECT_EQ(util_check_priorities(env, 3, nullptr), 0);
  EXPECT_EQ(util_check_directions(env, 3, nullptr), 0);
  EXPECT_EQ(util_check_basis_status(env, 3, nullptr), 0);
  EXPECT_EQ(util_check_head_indices(env, 'c', 0, 1, 3, nullptr), 0);
  EXPECT_EQ(util_check_sparse_matrix(env, 'c', 3, 1, 2, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(util_check_sparse_matrix_cnt(env, 'c', 3, 1, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(said(), "");
  EXPECT_EQ(util_check_sign(1), 0);
  EXPECT_EQ(util_check_sign(-1), 0);
  // A sign has to be 1 or -1; zero is refused without a message.
  EXPECT_EQ(util_check_sign(0), 1003);
  // Accepts anything, even a negative count.
  EXPECT_EQ(util_check_none(env, -5, nullptr), 0);
}

TEST_F(EnvFixture, SparseMatrices) {
  // With beg_ok the three vectors are {0,2}, {1,2} and {2,0}; the last one ends at the non-zero
  // count, 6. They need not be sorted, and an index may recur in different vectors.
  const int32_t ind[] = {0, 2, 1, 2, 2, 0};
  const double val[] = {1, 2, 3, 4, 5, 6};
  const int64_t beg_ok[] = {0, 2, 4};
  const int64_t beg_desc[] = {0, 2, 1};
  const int64_t beg_neg[] = {-1, 2, 4};
  const int64_t beg_far[] = {0, 2, 7};
  const int32_t ind_dup[] = {0, 2, 1, 1, 2, 0};
  const int32_t ind_bad[] = {0, 2, 1, 3, 2, 0};
  const double val_nan[] = {1, 2, 3, 4, NAN, 6};
  EXPECT_EQ(util_check_sparse_matrix(env, 'r', 3, 3, 6, beg_ok, ind, val), 0);
  EXPECT_EQ(said(), "");
  EXPECT_EQ(util_check_sparse_matrix(env, 'r', 3, 3, 6, beg_desc, ind, val), -1226);
  EXPECT_EQ(said(), "ZARNO Error  1226: Array entry 2 not ascending.\n");
  // A negative begin and one past the 6 non-zeros both give 1200 and print nothing, unlike a
  // descending begin.
  EXPECT_EQ(util_check_sparse_matrix(env, 'r', 3, 3, 6, beg_neg, ind, val), 1200);
  EXPECT_EQ(util_check_sparse_matrix(env, 'r', 3, 3, 6, beg_far, ind, val), 1200);
  // ind_dup makes the second vector {1,1}. The _b variant accepts the same data: it lets repeats
  // pass.
  EXPECT_EQ(util_check_sparse_matrix(env, 'r', 3, 3, 6, beg_ok, ind_dup, val), 1222);
  EXPECT_EQ(util_check_sparse_matrix_b(env, 'r', 3, 3, 6, beg_ok, ind_dup, val), 0);
  EXPECT_EQ(util_check_sparse_matrix(env, 'r', 3, 3, 6, beg_ok, ind_bad, val), -1203);
  EXPECT_EQ(said(), "ZARNO Error  1203: Row index 3 out of range.\n");
  // Value positions count from the first begin.
  const int64_t beg_late[] = {2, 4};
  // The NaN sits at position 4 and the first begin is 2, so entry 2 is reported.
  EXPECT_EQ(util_check_sparse_matrix(env, 'r', 3, 2, 6, beg_late, ind, val_nan), -1225);
  EXPECT_EQ(said(), "ZARNO Error  1225: Numeric entry 2 is not a double precison number (NAN).\n");
  EXPECT_EQ(util_check_sparse_matrix(env, 'r', 3, 3, 0, beg_ok, ind, val), 0);  // no non-zeros
  // No vectors but non-zeros: the entries are checked from position 0 and
  // no begin is read.
  EXPECT_EQ(util_check_sparse_matrix(env, 'r', 3, 0, 6, beg_ok + 3, ind_bad, val), -1203);
  EXPECT_EQ(said(), "ZARNO Error  1203: Row index 3 out of range.\n");

  // Count layout: a count equal to the dimension passes, one more does not.
  const int64_t cb[] = {0, 3};
  const int32_t cnt_full[] = {3, 2};
  const int32_t cnt_big[] = {4, 2};
  // The 9 at position 5 is out of range on purpose. Counts {3,2} end at position 4 and never reach
  // it; counts {3,3} do, which gives the error for index 5 below.
  const int32_t cind[] = {2, 0, 1, 1, 0, 9};
  EXPECT_EQ(util_check_sparse_matrix_cnt(env, 'c', 3, 2, cb, cnt_full, cind, val), 0);
  EXPECT_EQ(util_check_sparse_matrix_cnt(env, 'c', 3, 2, cb, cnt_big, cind, val), -1227);
  EXPECT_EQ(said(), "ZARNO Error  1227: Count entry 0 negative or larger than allowed.\n");
  // Every overlapping vector is reported before the check returns.
  const int64_t ob[] = {0, 1, 2};
  const int32_t ocnt[] = {2, 2, 1};
  EXPECT_EQ(util_check_sparse_matrix_cnt(env, 'c', 3, 3, ob, ocnt, cind, val), -1228);
  EXPECT_EQ(said(),
            "ZARNO Error  1228: Count entry 0 indicates overlapping entries.\n"
            "ZARNO Error  1228: Count entry 1 indicates overlapping entries.\n");
  const int32_t cdup[] = {2, 0, 2, 1, 0, 9};
  EXPECT_EQ(util_check_sparse_matrix_cnt(env, 'c', 3, 2, cb, cnt_full, cdup, val), 1222);
  const int32_t cnt_one[] = {3, 3};
  EXPECT_EQ(util_check_sparse_matrix_cnt(env, 'c', 3, 2, cb, cnt_one, cind, val), -1201);
  EXPECT_EQ(said(), "ZARNO Error  1201: Column index 5 out of range.\n");
  // The last vector has no next begin, so its end is held against a fixed upper limit instead. The
  // entry named is then 2, the number of vectors, and not 1, the vector at fault.
  const int64_t far[] = {0, 9223372036800000000LL};
  EXPECT_EQ(util_check_sparse_matrix_cnt(env, 'c', 3, 2, far, cnt_full, cind, val), -1228);
  EXPECT_EQ(said(), "ZARNO Error  1228: Count entry 2 indicates overlapping entries.\n");
}

// The layout checks give the statuses of the full checks and leave the
// values alone; repeats are found in ascending and in unordered vectors.
TEST_F(EnvFixture, MatrixLayoutAlone) {
  const int64_t beg[] = {0, 3};
  const int32_t cnt[] = {3, 2};
  // With begins {0,3} and counts {3,2} the vectors are the first three and the last two entries. 0
  // and 2 occur in both, which is no repeat; repeat_sorted has {0,1,1} and repeat_unordered
  // {1,0,1}.
  const int32_t sorted[] = {0, 1, 2, 0, 2}, unordered[] = {2, 0, 1, 2, 0};
  const int32_t repeat_sorted[] = {0, 1, 1, 0, 2}, repeat_unordered[] = {1, 0, 1, 2, 0};
  const int32_t bad[] = {0, 1, 2, 0, 3};
  const int64_t desc[] = {3, 0};
  EXPECT_EQ(util_check_matrix_layout_cnt(env, 'r', 3, 2, beg, cnt, sorted), 0);
  EXPECT_EQ(util_check_matrix_layout_cnt(env, 'r', 3, 2, beg, cnt, unordered), 0);
  EXPECT_EQ(util_check_matrix_layout_cnt(env, 'r', 3, 2, beg, cnt, repeat_sorted), 1222);
  EXPECT_EQ(util_check_matrix_layout_cnt(env, 'r', 3, 2, beg, cnt, repeat_unordered), 1222);
  EXPECT_EQ(util_check_matrix_layout_cnt(env, 'r', 3, 2, desc, cnt, sorted), -1226);
  EXPECT_EQ(said(), "ZARNO Error  1226: Array entry 1 not ascending.\n");
  EXPECT_EQ(util_check_matrix_layout_cnt(env, 'r', 3, 2, beg, cnt, bad), -1203);
  EXPECT_EQ(said(), "ZARNO Error  1203: Row index 4 out of range.\n");
  // Without counts a vector ends where the next one begins, and the last at the non-zero count, 5,
  // so the same arrays describe the same matrix.
  EXPECT_EQ(util_check_matrix_layout(env, 'c', 3, 2, 5, beg, unordered), 0);
  EXPECT_EQ(util_check_matrix_layout(env, 'c', 3, 2, 5, beg, repeat_unordered), 1222);
  EXPECT_EQ(util_check_matrix_layout(env, 'c', 3, 2, 5, desc, sorted), -1226);
  EXPECT_EQ(said(), "ZARNO Error  1226: Array entry 1 not ascending.\n");
  // A begin near the top of the range with a large count is an overlap, not
  // an overflow.
  const int64_t top[] = {0, 9223372036800000000LL - 5};
  const int32_t wide[] = {1, 2000000000};
  EXPECT_EQ(util_check_matrix_layout_cnt(env, 'r', 2000000000, 2, top, wide, sorted), -1228);
  EXPECT_EQ(said(), "ZARNO Error  1228: Count entry 2 indicates overlapping entries.\n");
}

TEST_F(EnvFixture, TemporaryDirectories) {
  std::string base = test_tmp_dir();
  // Drops the final character of the directory name, because the paths expected below add their
  // own slash.
  base.pop_back();
  char buf[256];
  ASSERT_EQ(util_make_temp_dir(env, base.c_str(), "zn", sizeof buf, buf), 0);
  struct stat sb;
  ASSERT_EQ(stat(buf, &sb), 0);
  EXPECT_TRUE(S_ISDIR(sb.st_mode));
  EXPECT_EQ(sb.st_mode & 0777, 0700u);
  EXPECT_EQ(std::string(buf).rfind(base + "/zn", 0), 0u);
  // Base, slash, the two letters of the prefix and six characters that make the name unique.
  EXPECT_EQ(strlen(buf), base.size() + 1 + 2 + 6);
  std::string file = std::string(buf) + "/f";
  FILE *f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // fopen leaves the mode to the umask; this call narrows it to read and write for the owner.
  util_chmod_private(file.c_str());
  ASSERT_EQ(stat(file.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  // The file has to go first, as a directory is removed only when empty. The failing stat
  // afterwards proves that both calls worked.
  util_unlink(file.c_str());
  util_rmdir(buf);
  EXPECT_NE(stat(buf, &sb), 0);
  // A null name is ignored.
  util_rmdir(nullptr);

  // "abcd" + "/" + "zn" + six characters needs 14 bytes with the terminator.
  EXPECT_EQ(util_make_temp_dir(env, "abcd", "zn", 13, buf), 1422);
  EXPECT_EQ(said(), "");
  std::string missing = base + "/no/such/dir";
  EXPECT_EQ(util_make_temp_dir(env, missing.c_str(), "zn", sizeof buf, buf), -1422);
  EXPECT_EQ(said(), "ZARNO Error  1422: Could not open file '" + missing + "/znXXXXXX' for writing.\n");

  time_t t = 0;
  char tb[32];
  // The result is the caller's own buffer, not static storage.
  EXPECT_EQ(util_ctime(&t, tb), tb);
  EXPECT_EQ(strlen(tb), 25u);  // "Thu Jan  1 00:00:00 1970\n" in the local zone
}

namespace {
// Stands in for the problem's sizes: types 1 and 2 have 4 members, type 3 has 3 and any other type
// none. It ignores the problem, which is why the calls below can pass null for it.
int64_t four_cols_three_rows(Environment *, Problem *, int type) {
  return type == 1 || type == 2 ? 4 : (type == 3 ? 3 : 0);
}
}  // namespace

TEST_F(EnvFixture, ConstraintGroups) {
  // The hook is a global, so the old value is put back at the end. The checks in between are
  // EXPECTs, which do not leave the test early and skip that.
  auto saved = util_constraint_count_hook;
  util_constraint_count_hook = four_cols_three_rows;
  // Two groups over three members: positions 0 and 1, then position 2. Without a types array the
  // members are rows, so a member may be at most 2, and none may occur twice, be it in one group
  // or across groups.
  const int64_t beg[] = {0, 2};
  const int32_t rows_ok[] = {0, 1, 2};
  const int32_t rows_twice_in_one[] = {1, 1, 2};
  const int32_t rows_twice_across[] = {0, 1, 0};
  const int32_t out_of_range[] = {0, 1, 3};
  const char types[] = {1, 2, 1};  // lower and upper bound of the same column are different members
  const int32_t cols[] = {3, 3, 0};
  // Type 10 is refused with a message, whereas a row out of range or a begin past the members
  // gives a silent 1200.
  const char bad_types[] = {1, 10, 3};
  const int64_t beg_desc[] = {2, 0};
  const int64_t beg_far[] = {0, 4};
  struct Case {
    const char *what;
    int status;
  } cases[] = {
      {"rows", util_check_constraint_groups(env, nullptr, 2, 3, beg, rows_ok, nullptr)},
      {"twice in one group", util_check_constraint_groups(env, nullptr, 2, 3, beg, rows_twice_in_one, nullptr)},
      {"twice across groups", util_check_constraint_groups(env, nullptr, 2, 3, beg, rows_twice_across, nullptr)},
      {"row out of range", util_check_constraint_groups(env, nullptr, 2, 3, beg, out_of_range, nullptr)},
      {"typed", util_check_constraint_groups(env, nullptr, 2, 3, beg, cols, types)},
      {"bad type", util_check_constraint_groups(env, nullptr, 2, 3, beg, cols, bad_types)},
      {"descending", util_check_constraint_groups(env, nullptr, 2, 3, beg_desc, rows_ok, nullptr)},
      {"past the members", util_check_constraint_groups(env, nullptr, 2, 3, beg_far, rows_ok, nullptr)},
      {"absent", util_check_constraint_groups(env, nullptr, 2, 3, nullptr, nullptr, nullptr)},
  };
  const int want[] = {0, 1222, 1222, 1200, 0, -1212, -1226, 1200, 0};
  for (size_t i = 0; i < sizeof want / sizeof want[0]; ++i) EXPECT_EQ(cases[i].status, want[i]) << cases[i].what;
  EXPECT_EQ(said(),
            "ZARNO Error  1212: Constraint type unsupported by ZRVfeasopt.\n"
            "ZARNO Error  1226: Array entry 1 not ascending.\n");
  util_constraint_count_hook = saved;
}

TEST_F(EnvFixture, ProblemEntryChecks) {
  int st = -1;
  Problem *lp = lp_create_named(env, &st, "p");
  ASSERT_NE(lp, nullptr);
  Problem *sub = lp_create_named(env, &st, "sub");
  ASSERT_NE(sub, nullptr);
  Environment *other = env_open(&st);
  ASSERT_NE(other, nullptr);
  // Belongs to the other environment, so each check made with env must refuse it with 1806.
  Problem *foreign = lp_create_named(other, &st, "q");
  ASSERT_NE(foreign, nullptr);

  EXPECT_EQ(env_check(env, lp), 0);
  EXPECT_EQ(env_check(env, foreign), 1806);
  EXPECT_EQ(env_check_lp_single(env, lp), 0);
  EXPECT_EQ(env_check_lp_single(env, nullptr), 1009);
  EXPECT_EQ(env_check_lp_single(env, foreign), 1806);
  EXPECT_EQ(env_check_lp_single(nullptr, lp), 1002);
  env->callback_state = 1;  // inside an informational callback
  EXPECT_EQ(env_check_lp_single(env, lp), 1804);
  EXPECT_EQ(env_check_lp_single(env, nullptr), 1009);  // 1009 before 1804
  env->callback_state = 0;

  // A fixed type: editing refuses it, queries work on the fixed sub-problem.
  lp->probtype = 3;
  EXPECT_EQ(env_check_lp_single(env, lp), 1023);
  Problem *used = nullptr;
  EXPECT_EQ(env_check_lp_query(env, lp, &used), 1009);  // no sub-problem yet
  // Borrowed for the query only: sub remains a separate problem, so the link is cut again before
  // both are freed.
  lp->fixed = sub;
  EXPECT_EQ(env_check_lp_query(env, lp, &used), 0);
  EXPECT_EQ(used, sub);
  lp->fixed = nullptr;
  lp->probtype = 0;
  // Cleared first, so that the null seen after the query is its own answer: an ordinary problem
  // has no sub-problem to be used in its place.
  used = nullptr;
  EXPECT_EQ(env_check_lp_query(env, lp, &used), 0);
  EXPECT_EQ(used, nullptr);
  EXPECT_EQ(env_check_lp_query(env, nullptr, &used), 1009);
  EXPECT_EQ(said(), "");

  // Each problem is freed through the environment that made it, and before that environment is
  // closed.
  lp_free(other, &foreign);
  env_close(&other);
  lp_free(env, &sub);
  lp_free(env, &lp);
}
