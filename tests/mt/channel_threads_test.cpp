// Channels changed while other threads print on them (label mt, also run by
// ThreadSanitizer): destinations added and removed by one thread while four
// print, a function never called after its removal returned, and message
// functions that print or change their own channel.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zarno.h"

namespace {

struct Env {
  ZRVENVptr env = nullptr;
  ZRVCHANNELptr results = nullptr, warning = nullptr, error = nullptr, log = nullptr;
  Env() {
    int st = 0;
    env = ZRVopenZARNO(&st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(ZRVgetchannels(env, &results, &warning, &error, &log), 0);
  }
  ~Env() { ZRVcloseZARNO(&env); }
};

// A message function's handle. After its removal returned, the function must
// never run with it again: `removed` is set then, and a call seeing it counts
// as late.
struct Sink {
  std::atomic<bool> removed{false};
  std::atomic<int> calls{0};
  std::atomic<int> late{0};
  std::vector<std::string> lines;  // only where a single thread prints
};

void ZRVPUBLIC count_fn(void *handle, const char *) {
  auto *s = static_cast<Sink *>(handle);
  if (s->removed.load()) s->late.fetch_add(1);
  s->calls.fetch_add(1);
}

void ZRVPUBLIC keep_fn(void *handle, const char *text) {
  auto *s = static_cast<Sink *>(handle);
  s->calls.fetch_add(1);
  s->lines.emplace_back(text);
}

TEST(ChannelThreads, DestinationsChangeWhilePrinting) {
  Env e;
  Sink steady;
  ASSERT_EQ(ZRVaddfuncdest(e.env, e.log, &steady, count_fn), 0);
  constexpr int kPrinters = 4, kMessages = 3000, kRounds = 400;
  std::atomic<bool> go{false};
  std::vector<std::thread> printers;
  for (int t = 0; t < kPrinters; t++)
    printers.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kMessages; i++) ZRVmsg(e.log, "printer %d message %d\n", t, i);
    });
  std::vector<Sink> sinks(kRounds);
  go.store(true);
  for (int r = 0; r < kRounds; r++) {
    // Two at a time, removed in the other order than added: the head and a
    // middle of the list both change under the printers.
    Sink &a = sinks[r];
    Sink b;
    ASSERT_EQ(ZRVaddfuncdest(e.env, e.log, &a, count_fn), 0);
    ASSERT_EQ(ZRVaddfuncdest(e.env, e.log, &b, count_fn), 0);
    std::this_thread::yield();
    ASSERT_EQ(ZRVdelfuncdest(e.env, e.log, &a, count_fn), 0);
    a.removed.store(true);
    ASSERT_EQ(ZRVdelfuncdest(e.env, e.log, &b, count_fn), 0);
    b.removed.store(true);
    EXPECT_EQ(b.late.load(), 0);
  }
  for (auto &p : printers) p.join();
  int late = 0;
  for (const Sink &s : sinks) late += s.late.load();
  EXPECT_EQ(late, 0);
  // The destination that stayed saw every message.
  EXPECT_EQ(steady.calls.load(), kPrinters * kMessages);
  EXPECT_EQ(ZRVdelfuncdest(e.env, e.log, &steady, count_fn), 0);
  EXPECT_EQ(ZRVdelfuncdest(e.env, e.log, &steady, count_fn), 1053);
}

// A message function printing on its own channel and on another one, and
// flushing its own channel: no deadlock; the other destinations of its
// channel receive the nested text once, the function itself does not.
struct Echo {
  ZRVCHANNELptr own = nullptr, other = nullptr;
  int calls = 0;
};

void ZRVPUBLIC echo_fn(void *handle, const char *text) {
  auto *e = static_cast<Echo *>(handle);
  e->calls++;
  if (strncmp(text, "echo", 4) == 0) return;
  ZRVmsg(e->own, "echo on own: %s", text);
  ZRVmsg(e->other, "echo on other: %s", text);
  ZRVflushchannel(nullptr, e->own);
}

TEST(ChannelThreads, MessageFunctionPrints) {
  Env e;
  Sink on_own, on_other;
  Echo echo{e.results, e.warning, 0};
  ASSERT_EQ(ZRVaddfuncdest(e.env, e.results, &on_own, keep_fn), 0);
  ASSERT_EQ(ZRVaddfuncdest(e.env, e.results, &echo, echo_fn), 0);
  ASSERT_EQ(ZRVaddfuncdest(e.env, e.warning, &on_other, keep_fn), 0);
  ZRVmsg(e.results, "hello\n");
  EXPECT_EQ(echo.calls, 1);
  EXPECT_EQ(on_own.lines, (std::vector<std::string>{"echo on own: hello\n", "hello\n"}));
  EXPECT_EQ(on_other.lines, (std::vector<std::string>{"echo on other: hello\n"}));
  ZRVdelfuncdest(e.env, e.results, &on_own, keep_fn);
  ZRVdelfuncdest(e.env, e.results, &echo, echo_fn);
  ZRVdelfuncdest(e.env, e.warning, &on_other, keep_fn);
}

// A message function that removes its own destination and adds another on
// the first message: the message in progress ends normally, the next ones go
// to the new destination only; every other printer thread goes on.
struct SelfRemover {
  Env *e = nullptr;
  Sink *next = nullptr;
  std::atomic<int> calls{0};
  std::atomic<bool> done{false};
};

void ZRVPUBLIC self_remove_fn(void *handle, const char *) {
  auto *s = static_cast<SelfRemover *>(handle);
  s->calls.fetch_add(1);
  if (s->done.exchange(true)) return;
  EXPECT_EQ(ZRVdelfuncdest(s->e->env, s->e->log, s, self_remove_fn), 0);
  EXPECT_EQ(ZRVdelfuncdest(s->e->env, s->e->log, s, self_remove_fn), 1053);
  EXPECT_EQ(ZRVaddfuncdest(s->e->env, s->e->log, s->next, count_fn), 0);
}

TEST(ChannelThreads, MessageFunctionRemovesItself) {
  Env e;
  Sink next;
  SelfRemover s;
  s.e = &e;
  s.next = &next;
  ASSERT_EQ(ZRVaddfuncdest(e.env, e.log, &s, self_remove_fn), 0);
  constexpr int kPrinters = 4, kMessages = 500;
  std::vector<std::thread> printers;
  for (int t = 0; t < kPrinters; t++)
    printers.emplace_back([&] {
      for (int i = 0; i < kMessages; i++) ZRVmsg(e.log, "m %d\n", i);
    });
  for (auto &p : printers) p.join();
  // Printers waiting for the destination while its function removed it pass
  // it over; the removal itself happened inside the first call.
  EXPECT_EQ(s.calls.load(), 1);
  EXPECT_GT(next.calls.load(), 0);
  EXPECT_LT(next.calls.load(), kPrinters * kMessages);
  ZRVmsg(e.log, "after\n");
  EXPECT_EQ(s.calls.load(), 1);
  EXPECT_EQ(ZRVdelfuncdest(e.env, e.log, &next, count_fn), 0);
}

}  // namespace
