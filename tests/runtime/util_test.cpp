/*
 * Exercises the runtime's string, naming, random-number and environment helpers through their
 * return values and the state they leave behind. Tests that need an Environment open one with
 * env_open and close it with env_close. Memory handed out by a helper, such as match flags, a
 * duplicated string or a line buffer, is released here with mem_free, which takes the pointer's
 * address. The last test drives the line reader over text held in memory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/env.h"
#include "runtime/util.h"

TEST(Util, KeywordPrefixMatch) {
  EXPECT_EQ(str_prefix_match_nocase("LP", "LP"), 1);
  EXPECT_EQ(str_prefix_match_nocase("LP", "lp"), 1);
  EXPECT_EQ(str_prefix_match_nocase("LP", "Lp"), 1);
  EXPECT_EQ(str_prefix_match_nocase("LP", "LPX"), 1);
  // Case folding is one-sided: an upper-case keyword accepts either case in the text, while a
  // lower-case one does not match upper-case text.
  EXPECT_EQ(str_prefix_match_nocase("lp", "LP"), 0);
  EXPECT_EQ(str_prefix_match_nocase("LP", "L"), 0);
}

TEST(Util, DefaultNamesAndGlob) {
  int st;
  Environment *env = env_open(&st);
  // Indices count from 0 and default names from 1, so row 41 becomes c42; an index equal to the
  // count gives an empty string.
  EXPECT_STREQ(util_col_name(env, nullptr, 5, 0), "x1");
  EXPECT_STREQ(util_col_name(env, nullptr, 5, 5), "");
  EXPECT_STREQ(util_row_name(env, nullptr, 50, 41), "c42");
  char *names[] = {const_cast<char *>("a"), const_cast<char *>("b")};
  EXPECT_STREQ(util_col_name(env, names, 2, 1), "b");
  EXPECT_STREQ(util_col_name(env, nullptr, 2100000000, 2099999999), "x2100000000");
  // The column buffer holds 15 digits; a longer number gives no name rather
  // than a cut one that would name another column.
  const int64_t huge = int64_t{1} << 62;
  EXPECT_STREQ(util_col_name(env, nullptr, huge, 999999999999998), "x999999999999999");
  EXPECT_STREQ(util_col_name(env, nullptr, huge, 999999999999999), "");
  EXPECT_STREQ(util_row_name(env, nullptr, huge, huge - 1), "c4611686018427387904");

  EXPECT_EQ(str_glob_match("c12", "c*2"), 1);
  EXPECT_EQ(str_glob_match("c12", "c?2"), 1);
  EXPECT_EQ(str_glob_match("c12", "c*3"), 0);
  // A newline at the end of the pattern is ignored.
  EXPECT_EQ(str_glob_match("c1", "c1\n"), 1);
  EXPECT_EQ(str_glob_match("", "*"), 1);
  EXPECT_EQ(str_glob_match("abc", "a**c"), 1);

  int64_t first, last;
  int *flags;
  // The 'c' asks for columns, so the candidates are x1 to x12; the question mark needs one
  // character, which leaves x10 to x12 at indices 9 to 11.
  EXPECT_EQ(util_match_names_glob(env, nullptr, nullptr, 12, 'c', "x1?", &first, &last, &flags), 0);
  EXPECT_EQ(first, 9);
  EXPECT_EQ(last, 11);
  mem_free(&flags);
  // No match still returns 0, with both bounds at -1 and a flag array to free.
  EXPECT_EQ(util_match_names_glob(env, nullptr, nullptr, 3, 'r', "zz", &first, &last, &flags), 0);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);
  EXPECT_EQ(flags[0] + flags[1] + flags[2], 0);
  mem_free(&flags);
  env_close(&env);
}

TEST(Util, RandomGenerators) {
  int st;
  Environment *env = env_open(&st);
  rand_set_state(env, 12345);
  int64_t a = rand_next_int(env);
  rand_set_state(env, 12345);
  double d = rand_next_double(env);
  EXPECT_EQ(d, static_cast<double>(a) / 2147483648.0);
  // One generator step modulo 2^64; the result is bits 32 to 62 of the new state, and the double
  // is that 31-bit value over 2^31, hence below 1.
  uint64_t s = 12345ull * 0x5851F42D4C957F2Dull + 0x14057B7EF767814Full;
  EXPECT_EQ(a, static_cast<int64_t>((s >> 32) & 0x7FFFFFFF));
  EXPECT_EQ(rand_reset(env), 201502031);
  double v[3];
  uint64_t before = env_counter(env)->count;
  rand_fill_doubles(env, 3, v);
  EXPECT_EQ(env_counter(env)->count - before, 4u);
  for (double x : v) EXPECT_TRUE(x >= 0 && x < 1);

  uint64_t st15 = 1;
  EXPECT_EQ(rand_next_15bit(&st15), 16838);
  EXPECT_EQ(st15, 1103527590u);
  env_close(&env);
}

TEST(Util, StringHelpersAndMaxima) {
  EXPECT_EQ(str_ends_with("model.lp", ".lp"), 1);
  EXPECT_EQ(str_ends_with("model.lp", ".LP"), 0);
  EXPECT_EQ(str_ends_with("lp", "model.lp"), 0);
  EXPECT_EQ(str_ends_with("x", ""), 1);
  EXPECT_EQ(str_ends_with(nullptr, ""), 0);
  EXPECT_EQ(str_length(nullptr), 0);
  // Twenty digits of UINT64_MAX plus the terminator.
  char buf[21];
  EXPECT_EQ(str_from_uint(buf, 0), 1);
  EXPECT_STREQ(buf, "0");
  EXPECT_EQ(str_from_uint(buf, UINT64_MAX), 20);
  EXPECT_STREQ(buf, "18446744073709551615");
  char *dup = str_duplicate("abc");
  EXPECT_STREQ(dup, "abc");
  mem_free(&dup);
  EXPECT_EQ(str_skip_space_len(" \t\nx y"), 3);
  EXPECT_EQ(str_token_len("abc def"), 3);
  char blanks[8];
  str_fill_blanks(blanks, 3);
  EXPECT_STREQ(blanks, "   ");
  TickCounter c{0, 0};
  // The tick count grows by n + 1: from 0 to 1 for the empty array, then from 1 to 5 for three
  // values.
  EXPECT_EQ(util_max_int(0, nullptr, &c), INT32_MIN);
  EXPECT_EQ(c.count, 1u);
  int32_t vals[] = {3, -7, 9};
  EXPECT_EQ(util_max_int(3, vals, &c), 9);
  EXPECT_EQ(c.count, 5u);
  const char16_t u16[] = u"ab";
  EXPECT_EQ(str_utf16_bytes(u16), 4);
}

TEST(Util, ExtensionExports) {
  std::string big = "ZARNO_UTIL_TEST_VAR=" + std::string(2000, 'v');
  EXPECT_EQ(ZRVEputenv(big.c_str()), 0);
  const char *val = getenv("ZARNO_UTIL_TEST_VAR");
  ASSERT_NE(val, nullptr);
  // The whole assignment is cut to 1024 characters, and the name with its equals sign takes 20 of
  // them.
  EXPECT_EQ(std::string(val).size(), 1024u - 20u);
  EXPECT_EQ(ZRVEgetbigreal(), 1e75);
  int st;
  Environment *env = env_open(&st);
  EXPECT_EQ(ZRVEgetThreadNumber(env), 0);
  EXPECT_EQ(ZRVEgetThreadNumber(nullptr), -1);
  ThreadHooks hooks{};
  EXPECT_EQ(ZRVEsetJNI(env, &hooks), 0);
  EXPECT_EQ(env->thread_hooks, &hooks);
  env_close(&env);
}

#include "runtime/stream.h"

TEST(Util, ReadLineOfAnyLength) {
  std::string text = std::string(20000, 'q') + "\nshort\nlast";
  Stream *s = nullptr;
  ASSERT_EQ(io_open_stream(nullptr, nullptr, text.data(), nullptr, nullptr, nullptr, "r", nullptr, text.size(),
                           nullptr, "UTF-8", IO_COMPRESS_NONE, &s),
            0);
  // str_read_line allocates this buffer and takes it back on later calls; the newline counts in
  // len, and end of input is len 0 with status 0.
  char *buf = nullptr;
  int64_t cap = 0, len = 0;
  ASSERT_EQ(str_read_line(s, &buf, &cap, &len), 0);
  EXPECT_EQ(len, 20001);
  EXPECT_EQ(std::string(buf, 3), "qqq");
  EXPECT_EQ(buf[20000], '\n');
  EXPECT_GT(cap, len);
  ASSERT_EQ(str_read_line(s, &buf, &cap, &len), 0);
  EXPECT_STREQ(buf, "short\n");
  ASSERT_EQ(str_read_line(s, &buf, &cap, &len), 0);
  EXPECT_STREQ(buf, "last");
  ASSERT_EQ(str_read_line(s, &buf, &cap, &len), 0);
  EXPECT_EQ(len, 0);
  mem_free(&buf);
  io_close_stream(&s);
}
