/*
 * Checks the param_api_ functions, which sit above the plain param_ calls and let 32-bit and
 * 64-bit callers reach integer parameters of either width. Values are set through this layer and
 * then read either through it or directly through the parameter keys, which shows what was really
 * stored. The rest covers number checks, the encoded string flag and the two resets.
 */
#include <gtest/gtest.h>

#include "runtime/env.h"
#include "runtime/params.h"
#include "runtime/params_api.h"
#include "tests/runtime/env_fixture.h"

namespace {
using ParamApi = EnvFixture;
}  // namespace

TEST_F(ParamApi, IntAndLongBridging) {
  // 2100000000 stands for infinity in an int, so it becomes the 64-bit infinity; an ordinary value
  // such as 5 passes unchanged, and the negative one below is mirrored.
  EXPECT_EQ(param_api_set_int(env, ZRV_PARAM_ITLIM, 2100000000), 0);
  EXPECT_EQ(kParamItlim.get(env), PARAM_LONG_INFINITY);
  EXPECT_EQ(param_api_set_int(env, ZRV_PARAM_ITLIM, 5), 0);
  EXPECT_EQ(kParamItlim.get(env), 5);
  EXPECT_EQ(param_api_set_int(env, ZRV_PARAM_MIPINTERVAL, -2100000000), 0);
  EXPECT_EQ(kParamMipinterval.get(env), -PARAM_LONG_INFINITY);
  // The range is judged before narrowing: cut to 32 bits, -3000000000 would become 1294967296,
  // which THREADS accepts.
  EXPECT_EQ(param_api_set_long(env, ZRV_PARAM_THREADS, 3000000000LL), 1015);
  EXPECT_EQ(param_api_set_long(env, ZRV_PARAM_THREADS, -3000000000LL), 1014);
  EXPECT_EQ(param_api_set_long(env, ZRV_PARAM_THREADS, 4), 0);
  EXPECT_EQ(kParamThreads.get(env), 4);
  EXPECT_EQ(param_api_set_long(env, ZRV_PARAM_EPGAP, 1), 1013);

  // Reading does not mirror setting: the infinity set as 2100000000 comes back as INT32_MAX, as do
  // the default and the upper limit.
  param_api_set_int(env, ZRV_PARAM_ITLIM, 2100000000);
  int32_t v = 0, d = 0, lo = -1, hi = 0;
  EXPECT_EQ(param_api_get_int(env, ZRV_PARAM_ITLIM, &v), 0);
  EXPECT_EQ(v, INT32_MAX);
  EXPECT_EQ(param_api_info_int(env, ZRV_PARAM_ITLIM, &d, &lo, &hi), 0);
  EXPECT_EQ(d, INT32_MAX);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, INT32_MAX);
  int64_t l = 0, ld = 0, llo = 0, lhi = 0;
  EXPECT_EQ(param_api_get_long(env, ZRV_PARAM_THREADS, &l), 0);
  EXPECT_EQ(l, 4);
  EXPECT_EQ(param_api_info_long(env, ZRV_PARAM_THREADS, &ld, &llo, &lhi), 0);
  EXPECT_EQ(lhi, 2100000000);
  EXPECT_EQ(param_api_get_long(env, ZRV_PARAM_EPGAP, &l), 1013);
}

TEST_F(ParamApi, NumberRangeComesFirst) {
  int32_t i;
  int64_t l;
  double x;
  char s[PARAM_STR_SIZE];
  // One number below and one above the accepted range; each call must refuse both whatever type it
  // handles.
  for (int num : {1000, 6000}) {
    EXPECT_EQ(param_api_set_int(env, num, 0), 1013);
    EXPECT_EQ(param_api_set_long(env, num, 0), 1013);
    EXPECT_EQ(param_api_set_dbl(env, num, 0), 1013);
    EXPECT_EQ(param_api_set_str(env, num, ""), 1013);
    EXPECT_EQ(param_api_get_int(env, num, &i), 1013);
    EXPECT_EQ(param_api_get_long(env, num, &l), 1013);
    EXPECT_EQ(param_api_get_dbl(env, num, &x), 1013);
    EXPECT_EQ(param_api_get_str(env, num, s), 1013);
    EXPECT_EQ(param_api_info_dbl(env, num, &x, &x, &x), 1013);
    EXPECT_EQ(param_api_get_name(env, num, s), 1013);
  }
  int type;
  EXPECT_EQ(param_api_get_type(env, 999, &type), 1013);
  EXPECT_EQ(param_api_get_type(env, ZRV_PARAM_CPUMASK, &type), 0);
  EXPECT_EQ(type, 3);
  int num;
  EXPECT_EQ(param_api_get_num(env, "ZRV_PARAM_SCRIND", &num), 0);
  EXPECT_EQ(num, 1035);
}

TEST_F(ParamApi, EncodedStringFlagAndDefaults) {
  int flag = -1;
  EXPECT_EQ(param_api_encoded_str(env, 1144, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(param_api_encoded_str(env, 1064, &flag), 0);
  EXPECT_EQ(flag, 0);
  // An unknown number is not an error here, unlike in the calls above; the flag is simply 0.
  EXPECT_EQ(param_api_encoded_str(env, 77, &flag), 0);
  EXPECT_EQ(flag, 0);

  param_api_set_dbl(env, ZRV_PARAM_TILIM, 3);
  param_api_set_int(env, ZRV_PARAM_SIMDISPLAY, 2);
  // This reset keeps the time limit and puts SIMDISPLAY back to 1; only the full reset below
  // clears the time limit as well.
  EXPECT_EQ(param_reset_for_tuning(env), 0);
  EXPECT_EQ(kParamTilim.get(env), 3);
  EXPECT_EQ(kParamSimdisplay.get(env), 1);
  EXPECT_EQ(param_api_set_defaults(env), 0);
  EXPECT_EQ(kParamTilim.get(env), 1e75);
  int count, surplus;
  // With no room for numbers, a surplus of 0 means that nothing is left changed.
  EXPECT_EQ(param_get_changed_all(env, &count, nullptr, 0, &surplus), 0);
  EXPECT_EQ(surplus, 0);
}
