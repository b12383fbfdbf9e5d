/*
 * Exercises parameter sets, which hold numbered entries in separate int, long, double and string
 * arrays, from creation and growth through merging and applying to text output. Sets are filled by
 * put, by add or from arrays, then applied to an environment whose values are read back through
 * the kParam objects. Channel output is captured into strings so that whole texts can be compared.
 * Sets and environments are released through the address of the caller's pointer.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/env.h"
#include "runtime/params.h"
#include "runtime/paramset.h"

TEST(ParamSet, GrowthFromMinimalCapacities) {
  int st = -1;
  ParameterSet *s = param_pset_create(0, 0, &st);
  ASSERT_EQ(st, 0);
  // Requested capacities of 0 come back as 1.
  EXPECT_EQ(s->ints.capacity, 1);
  EXPECT_EQ(s->storage_capacity, 1);
  for (int i = 0; i < 23; i++) {
    ASSERT_EQ(param_pset_add_int(s, 1000 + i, i), 0);
    // The second entry no longer fits in one slot. Both growth steps agree with twice the old
    // capacity plus 20: 2*1+20 = 22 here, then 2*22+20 = 64 at the 23rd entry.
    if (i == 1) { EXPECT_EQ(s->ints.capacity, 22); }
  }
  EXPECT_EQ(s->ints.capacity, 64);
  for (int i = 0; i < 23; i++) EXPECT_EQ(s->ints.values[i], i);
  param_pset_free(&s);
  EXPECT_EQ(s, nullptr);
  // Freeing through a pointer that is already null is accepted.
  param_pset_free(&s);
}

TEST(ParamSet, StringPointersSurviveStorageMoves) {
  int st;
  ParameterSet *s = param_pset_create(2, 30, &st);
  std::string t[3] = {std::string(39, 'a'), std::string(39, 'b'), std::string(39, 'c')};
  TickCounter c{0, 0};
  // Each string needs 40 bytes with its terminator, more than the 30 requested, so the storage has
  // to grow while earlier pointers are in use. The repeated number 1064 also shows that add keeps
  // duplicates.
  for (int i = 0; i < 3; i++) ASSERT_EQ(param_pset_add_str(s, 1064, t[i].c_str(), &c), 0);
  // A null text is stored as an empty string, not as a null pointer.
  ASSERT_EQ(param_pset_add_str(s, 1064, nullptr, &c), 0);
  for (int i = 0; i < 3; i++) EXPECT_EQ(s->strs.values[i], t[i]);
  EXPECT_STREQ(s->strs.values[3], "");
  EXPECT_GT(c.count, 0u);
  param_pset_free(&s);
}

TEST(ParamSet, PutAddRemoveMergeAndApply) {
  int st;
  Environment *env = env_open(&st);
  ParameterSet *s = param_pset_create(4, 16, &st);
  param_pset_put_dbl(s, ZRV_PARAM_EPGAP, 0.1, nullptr);
  // Put replaces the entry with the same number, so the count stays 1. The adds below append even
  // when the number is present, giving 1 + 2 = 3.
  param_pset_put_dbl(s, ZRV_PARAM_EPGAP, 0.2, nullptr);
  EXPECT_EQ(s->dbls.count, 1);
  param_pset_add_dbl(s, ZRV_PARAM_EPAGAP, 1);
  param_pset_add_dbl(s, ZRV_PARAM_EPAGAP, 2);
  EXPECT_EQ(s->dbls.count, 3);
  param_pset_add_int(s, 1001, 1);
  param_pset_add_int(s, 1003, 2);
  param_pset_add_int(s, 1008, 3);
  // Removal closes the gap and keeps the order: 1003 moves to index 0, and 1008 with its value 3
  // to index 1.
  param_pset_remove_int(s, 1001, nullptr);
  ASSERT_EQ(s->ints.count, 2);
  EXPECT_EQ(s->ints.numbers[0], 1003);
  EXPECT_EQ(s->ints.values[1], 3);
  int32_t v;
  EXPECT_EQ(param_pset_get_int(s, 1008, &v, nullptr), 1);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(param_pset_get_int(s, 1001, &v, nullptr), 0);
  EXPECT_EQ(param_pset_contains(s, ZRV_PARAM_EPAGAP, nullptr), 1);
  EXPECT_EQ(param_pset_contains(nullptr, 1, nullptr), 0);
  param_pset_add_int(s, 1053, 1);  // the names-only switch is never applied
  param_pset_add_long(s, ZRV_PARAM_ITLIM, 77);
  param_pset_add_str(s, ZRV_PARAM_WORKDIR, "/w", nullptr);
  // Three ints (1003, 1008, 1053), three doubles, one long and one string.
  EXPECT_EQ(param_pset_size(s), 8);

  EXPECT_EQ(param_pset_apply(env, s), 0);
  EXPECT_EQ(kParamEpgap.get(env), 0.2);
  // EPAGAP is in the set twice, as 1 and then 2; the later entry wins.
  EXPECT_EQ(kParamEpagap.get(env), 2.0);
  EXPECT_EQ(kParamNamesOnly.get(env), 0);
  EXPECT_EQ(kParamItlim.get(env), 77);
  EXPECT_STREQ(kParamWorkdir.get(env), "/w");

  ParameterSet *copy = param_pset_copy(s, &st, nullptr);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(param_pset_merge(copy, s, nullptr), 0);
  EXPECT_EQ(param_pset_size(copy), 16);
  EXPECT_STREQ(copy->strs.values[1], "/w");
  // Source and target are the same set here, so the number of entries to copy must be fixed before
  // appending; a count reread during the merge would keep growing.
  EXPECT_EQ(param_pset_merge(copy, copy, nullptr), 0);
  EXPECT_EQ(param_pset_size(copy), 32);
  EXPECT_EQ(param_pset_merge(nullptr, s, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(param_pset_merge(nullptr, nullptr, nullptr), 0);

  // A refused entry ends the application; earlier entries stay applied.
  param_pset_clear(copy);
  param_pset_add_int(copy, ZRV_PARAM_SIMDISPLAY, 2);
  param_pset_add_int(copy, ZRV_PARAM_ADVIND, 9);
  param_pset_add_int(copy, ZRV_PARAM_MIPDISPLAY, 5);
  // The value 9 for ADVIND gives 1015. MIPDISPLAY stands behind it and so keeps 2 instead of
  // becoming 5.
  EXPECT_EQ(param_pset_apply(env, copy), 1015);
  EXPECT_EQ(kParamSimdisplay.get(env), 2);
  EXPECT_EQ(kParamMipdisplay.get(env), 2);
  param_pset_free(&copy);
  param_pset_free(&s);
  env_close(&env);
}

TEST(ParamSet, FromArraysFollowsParameterTypes) {
  int st;
  Environment *env = env_open(&st);
  int inums[] = {ZRV_PARAM_ITLIM, ZRV_PARAM_THREADS};
  int32_t ivals[] = {5, 2};
  int lnums[] = {ZRV_PARAM_ADVIND, ZRV_PARAM_CLOCKTYPE};
  // ADVIND is an int parameter and 2 fits, so it moves to the int array. 3000000000 is above
  // 2147483647 and cannot be narrowed for CLOCKTYPE.
  int64_t lvals[] = {2, 3000000000LL};
  // The set is returned together with the error status and holds what was filled so far, so the
  // caller still has to free it.
  ParameterSet *s = param_pset_from_arrays(env, 2, inums, ivals, 2, lnums, lvals, 0, nullptr, nullptr, 0, nullptr,
                                           nullptr, &st, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(st, ZRVERR_INT_OVERFLOW);
  EXPECT_EQ(s->longs.count, 1);  // the int entry of a long parameter
  EXPECT_EQ(s->longs.numbers[0], ZRV_PARAM_ITLIM);
  EXPECT_EQ(s->ints.count, 2);   // THREADS and ADVIND; CLOCKTYPE stopped the filling
  param_pset_free(&s);
  env_close(&env);
}

#include "runtime/channel.h"

namespace {
void capture(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }
}  // namespace

TEST(ParamSet, XmlKeepsSmallDoublesAndEscapesText) {
  int st;
  Environment *env = env_open(&st);
  std::string out;
  msg_add_func_destination(env, env->chan_log, &out, capture);
  ParameterSet *s = param_pset_create(4, 16, &st);
  param_pset_add_int(s, ZRV_PARAM_THREADS, 4);
  param_pset_add_int(s, ZRV_PARAM_NODESEL, 2);
  param_pset_add_long(s, ZRV_PARAM_NODELIM, 1000);
  param_pset_add_dbl(s, ZRV_PARAM_EPOPT, 1e-9);
  param_pset_add_str(s, ZRV_PARAM_WORKDIR, "a\"<b>&'c", nullptr);
  // THREADS is written by its plain name, the others as prefix plus number. Doubles carry 17
  // significant digits, so 1e-9 survives here, while the print below shows it as 0.000000.
  EXPECT_EQ(param_pset_write_xml(s, env->chan_log, "rampup:"), 0);
  EXPECT_EQ(out,
            "    <param name=\"threads\" value=\"4\"/>\n"
            "    <param name=\"rampup:2018\" value=\"2\"/>\n"
            "    <param name=\"rampup:2017\" value=\"1000\"/>\n"
            "    <param name=\"rampup:1014\" value=\"1.0000000000000001e-09\"/>\n"
            "    <param name=\"rampup:1064\" value=\"a&quot;&lt;b&gt;&amp;&apos;c\"/>\n");
  std::string res;
  msg_add_func_destination(env, env->chan_results, &res, capture);
  param_pset_print(env, s);
  EXPECT_EQ(res,
            "ZRV_PARAM_THREADS  4\nZRV_PARAM_NODESEL  2\nZRV_PARAM_NODELIM  1000\n"
            "ZRV_PARAM_EPOPT  0.000000\nZRV_PARAM_WORKDIR  a\"<b>&'c\n");
  param_pset_free(&s);
  env_close(&env);
}
