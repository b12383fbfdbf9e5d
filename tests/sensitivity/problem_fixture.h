// An environment and an empty problem for each test, closed after it.
// Base is the gtest fixture class (plain or parameterised).
#pragma once
#include <gtest/gtest.h>

#include "zarno.h"
#include "zarno_params.h"

template <class Base = ::testing::Test>
class WithProblem : public Base {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  // Presolve off and no scaling: the tests watch the final basis itself.
  void open(bool plain) {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_TRUE(env);
    lp = ZRVcreateprob(env, &st, "test");
    ASSERT_TRUE(lp);
    if (plain) {
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
      ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SCAIND, -1), 0);
    }
  }
  void TearDown() override {
    if (lp) ZRVfreeprob(env, &lp);
    if (env) ZRVcloseZARNO(&env);
  }
};
