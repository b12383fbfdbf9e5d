// A fresh environment per test, closed afterwards.
#pragma once
#include <gtest/gtest.h>

#include "runtime/env.h"

struct EnvFixture : ::testing::Test {
  Environment *env = nullptr;
  void SetUp() override {
    int st;
    env = env_open(&st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override { env_close(&env); }
};
