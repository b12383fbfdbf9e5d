// Small helpers for the stream, channel and encoding tests.
#pragma once
#include "test_tmp.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/channel.h"
#include "runtime/core.h"
#include "runtime/stream.h"

inline std::string tmp_path(const std::string &name) { return test_tmp_path(name); }

inline std::string read_file(const std::string &path) {
  std::string out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

inline void write_file(const std::string &path, const std::string &data) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

inline std::string read_stream(FILE *f) {
  std::string out;
  rewind(f);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

// A bare environment record with its four channels, standing in for a full
// environment in tests of the stream and channel layer.
struct TestEnv {
  Environment env{};
  TestEnv() {
    env.magic = ENV_MAGIC;
    env.magic2 = ENV_MAGIC2_LOCAL;
    env.self = &env;
    int st;
    env.chan_error = msg_create_channel(&env, &st);
    env.chan_warning = msg_create_channel(&env, &st);
    env.chan_results = msg_create_channel(&env, &st);
    env.chan_log = msg_create_channel(&env, &st);
  }
  ~TestEnv() {
    msg_free_channel(&env, &env.chan_error);
    msg_free_channel(&env, &env.chan_warning);
    msg_free_channel(&env, &env.chan_results);
    msg_free_channel(&env, &env.chan_log);
  }
  Environment *operator->() { return &env; }
  Environment *get() { return &env; }
};

// Collects the texts a function destination receives.
struct Collector {
  std::string text;
  int calls = 0;
  static void take(void *handle, const char *t) {
    auto *c = static_cast<Collector *>(handle);
    c->text += t;
    c->calls++;
  }
};

// Reads a whole stream line by line.
inline int read_all_lines(Stream *s, std::string *out, int64_t bufsize = 40040) {
  std::string buf(static_cast<size_t>(bufsize), '\0');
  for (;;) {
    int64_t len = -1;
    int st = io_read_line(buf.data(), bufsize, &len, s);
    if (st) return st;
    if (len == 0) return 0;
    out->append(buf.data(), static_cast<size_t>(len));
  }
}
