// A local environment whose results and error channels are captured, for
// the tests of the master's output.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "runtime/channel.h"
#include "runtime/env.h"

struct CapturedEnv : ::testing::Test {
  Environment *env = nullptr;
  std::string out, errors;
  static void sink(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }
  void SetUp() override {
    int st = 0;
    env = env_open(&st);
    ASSERT_NE(env, nullptr);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &out, sink);
    msg_add_func_destination(env, err, &errors, sink);
  }
  void TearDown() override { env_close(&env); }
};
