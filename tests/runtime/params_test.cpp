/*
 * Checks the parameter table and the param_ functions that read, set, list and reset values by
 * number. The table tests walk param_defs and need no environment; the others start from a newly
 * opened one, so each test begins at the defaults. A set that is refused gives a status and leaves
 * the old value in place, which many tests confirm by reading it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "runtime/env.h"
#include "runtime/params.h"
#include "tests/runtime/env_fixture.h"

namespace {

using Params = EnvFixture;

}  // namespace

TEST(ParamTable, CountsTypesAndIndexes) {
  ASSERT_EQ(param_def_count, 378);
  std::map<uint32_t, int> all, pub;
  for (int i = 0; i < param_def_count; i++) {
    const ParameterDef *d = param_defs[i];
    // Strictly ascending numbers also rule out duplicates.
    if (i > 0) { EXPECT_LT(param_defs[i - 1]->number, d->number); }
    all[param_type_code(d)]++;
    // Only public parameters must have both names; hidden ones may lack them.
    if (!(d->flags & PARAM_FLAG_HIDDEN)) {
      pub[param_type_code(d)]++;
      EXPECT_NE(d->short_name, nullptr);
      EXPECT_NE(d->long_name, nullptr);
    }
    EXPECT_EQ(param_lookup(d->number), d);
  }
  // The four types add up to the whole: 246 + 42 + 80 + 10 = 378, and for the public ones 104 + 21
  // + 42 + 5 = 172. A parameter added to the table changes a total and one count of its type.
  EXPECT_EQ(all[PARAM_TYPE_INT], 246);
  EXPECT_EQ(all[PARAM_TYPE_LONG], 42);
  EXPECT_EQ(all[PARAM_TYPE_DBL], 80);
  EXPECT_EQ(all[PARAM_TYPE_STR], 10);
  EXPECT_EQ(param_public_count, 172);
  EXPECT_EQ(pub[PARAM_TYPE_INT], 104);
  EXPECT_EQ(pub[PARAM_TYPE_LONG], 21);
  EXPECT_EQ(pub[PARAM_TYPE_DBL], 42);
  EXPECT_EQ(pub[PARAM_TYPE_STR], 5);
  // Gaps, both ends of the numbers' range and the ends of int's.
  for (int num : {1000, 1011, 1012, 2011, 5006, 6000, 0, -1, INT32_MIN, INT32_MAX})
    EXPECT_EQ(param_lookup(num), nullptr) << num;
}

TEST(ParamTable, ValuesOfDifferentParametersDoNotOverlap) {
  // Every value has its own bytes, except the one shared value of 1131/1148.
  std::map<std::pair<int, int64_t>, int> owner;
  // Claims every byte of every value in a map keyed by block and offset, so an overlap shows even
  // between values of different sizes.
  for (int i = 0; i < param_def_count; i++) {
    const ParameterDef *d = param_defs[i];
    uint32_t t = param_type_code(d);
    // A string takes its full buffer, an int 4 bytes, a 64-bit integer or a double 8.
    int64_t size = t == PARAM_TYPE_STR ? PARAM_STR_SIZE : (t == PARAM_TYPE_INT ? 4 : 8);
    ASSERT_LE(d->position + size, param_block_size[d->block]) << d->number;
    for (int64_t b = d->position; b < d->position + size; b++) {
      // emplace leaves an existing entry alone, so on a clash it->second is the parameter that
      // claimed the byte first. The table ascends, hence 1131 is the owner and 1148 the newcomer.
      auto [it, fresh] = owner.emplace(std::make_pair(d->block, b), d->number);
      if (!fresh) { EXPECT_TRUE(it->second == 1131 && d->number == 1148) << d->number << " vs " << it->second; }
    }
  }
}

TEST_F(Params, NamesLookUpBothIndexes) {
  // The two indexes have the same length but each its own order, so entry i may be a different
  // parameter in each and is compared only with itself.
  for (int i = 0; i < param_public_count; i++) {
    int num = 0;
    EXPECT_EQ(param_number_by_name(env, param_short_index[i]->short_name, &num), 0);
    EXPECT_EQ(num, param_short_index[i]->number);
    EXPECT_EQ(param_number_by_name(env, param_long_index[i]->long_name, &num), 0);
    EXPECT_EQ(num, param_long_index[i]->number);
  }
  int num;
  EXPECT_EQ(param_number_by_name(env, "ZRVPARAM_MIP_Tolerances_MIPGap", &num), 0);
  EXPECT_EQ(num, 2009);
  // Names must match in full and in case, and a number written as text is not a name.
  for (const char *bad : {"zrvparam_mip_tolerances_mipgap", "EPGAP", "ZRV_PARAM_epgap", "", "1043"})
    EXPECT_EQ(param_number_by_name(env, bad, &num), 1028) << bad;
  char name[64];
  // A hidden parameter gives success and an empty name.
  EXPECT_EQ(param_get_name(env, 1043, name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(param_get_name(env, 2009, name), 0);
  EXPECT_STREQ(name, "ZRV_PARAM_EPGAP");
}

TEST_F(Params, DefaultsAfterCreation) {
  int32_t i;
  int64_t l;
  double d;
  char s[PARAM_STR_SIZE];
  EXPECT_EQ(param_get_int(env, ZRV_PARAM_RANDOMSEED, &i), 0);
  EXPECT_EQ(i, 201502031);
  // Opening the environment also applies the default seed, not just the parameter's value.
  EXPECT_EQ(env->rand_seed, 201502031);
  EXPECT_EQ(param_get_long(env, ZRV_PARAM_ITLIM, &l), 0);
  EXPECT_EQ(l, PARAM_LONG_INFINITY);
  EXPECT_EQ(param_get_dbl(env, ZRV_PARAM_EPGAP, &d), 0);
  EXPECT_EQ(d, 1e-4);
  EXPECT_EQ(param_get_str(env, ZRV_PARAM_APIENCODING, s), 0);
  EXPECT_STREQ(s, "ISO-8859-1");
  EXPECT_EQ(param_get_long(env, 1145, &l), 0);
  EXPECT_EQ(l, 0);
  int count = -1, surplus = -1;
  EXPECT_EQ(param_get_changed_all(env, &count, nullptr, 0, &surplus), 0);
  EXPECT_EQ(surplus, 0);
}

TEST_F(Params, WrongTypeOrUnknownNumberGives1013) {
  int32_t i;
  int64_t l;
  double d;
  EXPECT_EQ(param_get_int(env, ZRV_PARAM_ITLIM, &i), 1013);
  EXPECT_EQ(param_get_long(env, ZRV_PARAM_THREADS, &l), 1013);
  EXPECT_EQ(param_get_dbl(env, 1011, &d), 1013);
  EXPECT_EQ(param_set_str(env, ZRV_PARAM_EPGAP, "x"), 1013);
  EXPECT_EQ(param_set_to_max(env, ZRV_PARAM_WORKDIR), 1013);
  // This query has no status to return, so an unknown number just counts as not being at its
  // default.
  EXPECT_EQ(param_is_default_int(env, 5006, 0), 0);
}

TEST_F(Params, NotANumberIsRefusedAndKeepsTheValue) {
  double before, after;
  ASSERT_EQ(param_get_dbl(env, ZRV_PARAM_EPGAP, &before), 0);
  // Comparisons with NaN are false, so tests against a minimum and a maximum alone would let it
  // through.
  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_EPGAP, std::nan("")), 1003);
  // A parameter without range limits must refuse it too.
  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_TILIM, -std::nan("")), 1003);
  ASSERT_EQ(param_get_dbl(env, ZRV_PARAM_EPGAP, &after), 0);
  EXPECT_EQ(before, after);
}

TEST_F(Params, RangesAndSymbolicMaximum) {
  int32_t def, mn, mx, v;
  // One above the largest value accepted. 1015 means too large and 1014 too small throughout these
  // checks.
  EXPECT_EQ(param_set_int(env, ZRV_PARAM_THREADS, 2100000001), 1015);
  EXPECT_EQ(param_info_int(env, ZRV_PARAM_THREADS, &def, &mn, &mx), 0);
  EXPECT_EQ(mx, 2100000000);
  EXPECT_EQ(param_set_int(env, ZRV_PARAM_THREADS, 2100000000), 0);
  // Sets the parameter to its own upper limit without the caller knowing it.
  EXPECT_EQ(param_set_to_max(env, 2014), 0);
  EXPECT_EQ(param_get_int(env, 2014, &v), 0);
  EXPECT_EQ(v, 2100000000);
  EXPECT_EQ(param_set_int(env, ZRV_PARAM_ADVIND, -1), 1014);
  EXPECT_EQ(param_set_int(env, ZRV_PARAM_ADVIND, 3), 1015);
  EXPECT_EQ(param_set_long(env, ZRV_PARAM_INTSOLLIM, 0), 1014);
  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_EPGAP, 1.5), 1015);
  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_EPOPT, 1e-10), 1014);
  double x;
  EXPECT_EQ(param_get_dbl(env, ZRV_PARAM_EPOPT, &x), 0);
  EXPECT_EQ(x, 1e-6);  // refused sets leave the value
  // A double without range takes every value.
  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_OBJLLIM, -1e300), 0);
  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_CUTUP, 1e300), 0);
  EXPECT_EQ(param_set_to_min(env, ZRV_PARAM_EPGAP), 0);
  EXPECT_EQ(kParamEpgap.get(env), 0.0);
}

TEST_F(Params, CompatibilityRulesRefuseConflictingLimits) {
  // 1e75 means no limit. A start time for polishing and a time limit for it exclude each other,
  // whichever is set first, and putting one back to 1e75 frees the other.
  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_POLISHAFTERTIME, 100), 0);
  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_POLISHTIME, 10), 1807);
  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_POLISHAFTERTIME, 1e75), 0);
  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_POLISHTIME, 10), 0);
  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_POLISHAFTERTIME, 100), 1807);
  // The rule covers the other double limits that start polishing as well, here the gap.
  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_POLISHAFTEREPGAP, 0.1), 1807);
  EXPECT_EQ(param_set_long(env, ZRV_PARAM_POLISHAFTERNODE, 5), 0);  // longs carry no rule

  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_TUNINGTILIM, 50), 0);
  // The same rule applies to the two tuning limits: with 50 set on one, the other takes only 1e75.
  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_TUNINGDETTILIM, 100), 1807);
  EXPECT_EQ(param_set_dbl(env, ZRV_PARAM_TUNINGDETTILIM, 1e75), 0);
}

TEST_F(Params, SharedTargetValueAndChangedList) {
  // The two parameters share one stored value, so one set changes both and both appear in the
  // changed list.
  EXPECT_EQ(param_set_int(env, ZRV_PARAM_SOLUTIONTARGET, 2), 0);
  EXPECT_EQ(kParamOptimalitytarget.get(env), 2);
  int nums[4], count, surplus;
  EXPECT_EQ(param_get_changed(env, &count, nums, 4, &surplus), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(nums[0], 1131);
  EXPECT_EQ(nums[1], 1148);
  // The surplus is the room minus the number found: 4 - 2 = 2 here and 0 - 2 = -2 below, where the
  // call also fails and reports a count of 0.
  EXPECT_EQ(surplus, 2);
  EXPECT_EQ(param_get_changed(env, &count, nums, 0, &surplus), ZRVERR_ARRAY_TOO_SHORT);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(surplus, -2);
  // Hidden parameters and the names-only switch.
  EXPECT_EQ(param_set_int(env, 1043, 0), 0);
  EXPECT_EQ(param_set_int(env, 1053, 1), 0);
  EXPECT_EQ(param_get_changed(env, &count, nums, 4, &surplus), 0);
  // The plain list leaves out 1043 because it is hidden. The full list adds it, giving 1043, 1131
  // and 1148, while 1053 appears in neither.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(param_get_changed_all(env, &count, nums, 4, &surplus), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(nums[0], 1043);
}

TEST_F(Params, StringRules) {
  // 511 characters are the longest that fit; one more is refused whole and not cut, so the old
  // string stays.
  std::string s511(511, 'a'), s512(512, 'a');
  EXPECT_EQ(param_set_str(env, ZRV_PARAM_WORKDIR, s511.c_str()), 0);
  EXPECT_EQ(kParamWorkdir.get(env), s511);
  EXPECT_EQ(param_set_str(env, ZRV_PARAM_WORKDIR, s512.c_str()), 1026);
  EXPECT_EQ(kParamWorkdir.get(env), s511);
  // Null is taken as the empty string.
  EXPECT_EQ(param_set_str(env, ZRV_PARAM_WORKDIR, nullptr), 0);
  EXPECT_STREQ(kParamWorkdir.get(env), "");

  // An encoding name is checked when it is set, so an unknown one never replaces the name in use.
  EXPECT_EQ(param_set_str(env, ZRV_PARAM_APIENCODING, "no-such-encoding"), ZRVERR_BAD_ARGUMENT);
  EXPECT_STREQ(kParamApiencoding.get(env), "ISO-8859-1");
  EXPECT_EQ(param_set_str(env, ZRV_PARAM_APIENCODING, "UTF-8"), 0);
  EXPECT_EQ(param_set_str(env, ZRV_PARAM_FILEENCODING, "bogus"), ZRVERR_BAD_ARGUMENT);

  // Besides the two words and the empty string, only hex digits in either case are accepted,
  // without a 0x prefix.
  for (const char *ok : {"off", "auto", "ff0A", ""}) EXPECT_EQ(param_set_str(env, ZRV_PARAM_CPUMASK, ok), 0) << ok;
  for (const char *bad : {"0x3", "on", "12g"}) EXPECT_EQ(param_set_str(env, ZRV_PARAM_CPUMASK, bad), 1003) << bad;

  char def[PARAM_STR_SIZE];
  EXPECT_EQ(param_info_str(env, ZRV_PARAM_WORKDIR, def), 0);
  EXPECT_STREQ(def, ".");
}

TEST_F(Params, SetIfDefault) {
  int changed = -1;
  // Null compares with the parameter's own default. The first call sets 4; the second finds 4,
  // which is no longer the default, and leaves it with status 0.
  EXPECT_EQ(param_set_int_if_default(env, ZRV_PARAM_MIPDISPLAY, nullptr, 4, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(param_set_int_if_default(env, ZRV_PARAM_MIPDISPLAY, nullptr, 3, &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(kParamMipdisplay.get(env), 4);
  // With a value given, the current setting is compared with that one. It matches, so the set is
  // tried, but 5.0 is out of range: the error is passed on and changed is 0.
  double cmp = 1e-4;
  EXPECT_EQ(param_set_dbl_if_default(env, ZRV_PARAM_EPGAP, &cmp, 5.0, &changed), 1015);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(param_set_str_if_default(env, ZRV_PARAM_WORKDIR, nullptr, "/tmp", &changed), 0);
  EXPECT_EQ(changed, 1);
}

TEST_F(Params, ResetKeepsTheKeptSet) {
  param_set_dbl(env, ZRV_PARAM_TILIM, 5);
  param_set_int(env, ZRV_PARAM_RANDOMSEED, 7);
  param_set_int(env, ZRV_PARAM_TUNINGREPEAT, 3);
  param_set_int(env, 1043, 0);
  param_set_dbl(env, ZRV_PARAM_EPGAP, 0.5);
  param_set_str(env, 1106, ".mps");
  // Setting the seed restarts the random state at once.
  EXPECT_EQ(env->rand_state, 7);
  // With 0, the time limit, the seed and TUNINGREPEAT survive while 1043, EPGAP and 1106 go back
  // to their defaults.
  param_reset_all(env, 0);
  EXPECT_EQ(kParamTilim.get(env), 5);
  EXPECT_EQ(kParamRandomseed.get(env), 7);
  EXPECT_EQ(kParamTuningrepeat.get(env), 3);
  EXPECT_EQ(kParamPresolveDisplay.get(env), 1);
  EXPECT_EQ(kParamEpgap.get(env), 1e-4);
  EXPECT_STREQ(param_str(env, 1106), ".lp");
  // With 1 nothing is kept, and the seed and the random state both return to the default seed.
  param_reset_all(env, 1);
  EXPECT_EQ(kParamTilim.get(env), 1e75);
  EXPECT_EQ(env->rand_seed, 201502031);
  EXPECT_EQ(env->rand_state, 201502031);
}

TEST(ParamMisc, KeptAndPathValuedSets) {
  int kept = 0, paths = 0;
  for (int i = 0; i < param_def_count; i++) {
    // The results are added up, so both functions must return exactly 0 or 1 for the sums to be
    // counts.
    kept += param_kept_on_reset(param_defs[i]->number);
    paths += param_is_path_valued(param_defs[i]->number);
  }
  EXPECT_EQ(kept, 10);
  EXPECT_EQ(paths, 5);
}

// The public macros come from the same table as the definitions.
static_assert(ZRV_PARAM_EPGAP == 2009 && ZRVPARAM_MIP_Tolerances_MIPGap == 2009);
// These are checked while compiling, so a macro that no longer matches its number stops the build
// before any test runs.
static_assert(ZRV_PARAM_SOLUTIONTARGET == 1148 && ZRVPARAM_Network_Display == 5005);
static_assert(ZRV_PARAM_ADVIND == 1001 && ZRVPARAM_MIP_Cuts_BQP == 2195);
