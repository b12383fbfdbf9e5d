/*
 * Checks the error table, the hash index over it and the texts made from it. The index maps a code
 * to its table position by double hashing, with -1 marking a free slot. Formatting without an
 * environment searches the table itself. The last test covers status signs and the clamping of
 * 64-bit values.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runtime/env.h"
#include "runtime/errors.h"

TEST(ErrorTable, HoldsUniqueCodesEndedByTerminator) {
  EXPECT_EQ(err_table_count, 259);
  // A set drops duplicates, so a size equal to the table count proves that every code is unique.
  std::set<int> codes;
  for (int i = 0; i < err_table_count; i++) codes.insert(err_table[i].code);
  EXPECT_EQ(codes.size(), 259u);
  EXPECT_EQ(err_table[err_table_count].code, 0);
}

TEST(ErrorIndex, FindsEveryCodeAndNothingElse) {
  int32_t index[ERR_INDEX_SLOTS];
  err_build_index(index);
  int used = 0;
  for (int32_t s : index) used += s != -1;
  // One used slot per entry shows that no entry overwrote another while the index was built.
  EXPECT_EQ(used, err_table_count);
  for (int i = 0; i < err_table_count; i++) EXPECT_EQ(err_index_lookup(index, err_table[i].code), i);
  for (int code : {0, 1, 1005, 1700, 9999, 479, -1001, 100000}) EXPECT_EQ(err_index_lookup(index, code), -1) << code;
}

TEST(ErrorIndex, ProbesByDoubleHashing) {
  // 1810 starts at slot 373 and advances by 98 when that slot holds another code.
  int32_t index[ERR_INDEX_SLOTS];
  for (int32_t &s : index) s = -1;
  int pos1810 = -1;
  for (int i = 0; i < err_table_count; i++)
    if (err_table[i].code == 1810) pos1810 = i;
  // Position 0 holds a different code, so the lookup must step on to slot 373 + 98 = 471.
  index[373] = 0;
  index[471] = pos1810;
  EXPECT_EQ(err_index_lookup(index, 1810), pos1810);
  // With slot 471 free, the search ends there and reports the code as absent.
  index[471] = -1;
  EXPECT_EQ(err_index_lookup(index, 1810), -1);
}

TEST(ErrorFormat, WithoutEnvironmentScansTheTable) {
  char buf[ERR_TEXT_BUFFER];
  EXPECT_EQ(err_format_message(nullptr, 1001, buf), buf);
  EXPECT_STREQ(buf, "ZARNO Error  1001: Out of memory.\n");
  // An unknown code returns null, yet the buffer still receives a usable text.
  EXPECT_EQ(err_format_message(nullptr, 4242, buf), nullptr);
  EXPECT_STREQ(buf, "ZARNO Error  4242:  Unknown error code.\n");
  EXPECT_EQ(err_format_message(nullptr, 1201, buf), buf);
  EXPECT_STREQ(buf, "ZARNO Error  1201: Column index <number> out of range.\n");
}

TEST(ErrorFormat, MessageOfEnvironmentAndStatusSigns) {
  int st;
  Environment *env = env_open(&st);
  ASSERT_EQ(st, 0);
  EXPECT_STREQ(err_get_message(env, 1810), "ZARNO Error  1810: Overflow of 32-bit integer value.\n");
  EXPECT_STREQ(err_get_message(env, 1714), "ZARNO Error  1714: User abort on IIS subproblem.\n");
  EXPECT_STREQ(err_get_message(env, 1708), "Unknown error code 1708.\n");
  EXPECT_EQ(err_report_env(env, -1201), 1201);
  EXPECT_EQ(err_report_env(env, 0), 0);
  EXPECT_EQ(err_report_env(env, 9034), 9034);
  // 2^31 is one above the largest 32-bit value and is clamped to it; the next line does the same
  // at the lower end.
  EXPECT_EQ(err_int_overflow(env, int64_t{1} << 31), INT32_MAX);
  EXPECT_EQ(err_int_overflow(env, -(int64_t{1} << 31) - 1), INT32_MIN);
  EXPECT_EQ(err_int_overflow(nullptr, 17), 17);
  EXPECT_EQ(err_is_error_code(-1001), 1);
  EXPECT_EQ(err_is_error_code(25), 0);
  env_close(&env);
}
