// Every export, every width: called without a usable handle it answers its
// status or failure value, prints nothing and does not crash.
#include <gtest/gtest.h>

#include <cstring>

#include "api/api_catalog.h"
#include "autosrc/api_frame.h"

namespace {

// What a dispatched export answers when it cannot reach an implementation.
long long no_env_answer(const ApiExport &e) {
  bool status = api_is(e.result, "status");
  if (api_is(e.wrapper, "close") || api_is(e.wrapper, "chan-first")) return 0;
  // The problem type answers -1 as its implementation does: 0 is the LP type.
  if (api_is(e.base, "getprobtype")) return -1;
  return status ? ZRVERR_NO_ENVIRONMENT : 0;
}

bool skip_in_sweep(const ApiExport &e) {
  // These succeed without a handle and hand back something to free; they are
  // tested on their own.
  return api_is(e.base, "malloc") || api_is(e.base, "openZARNO") || api_is(e.base, "openZARNOruntime");
}

}  // namespace

TEST(ApiSweep, NullHandle) {
  for (int i = 0; i < api_export_count; ++i) {
    const ApiExport &e = api_exports[i];
    if (skip_in_sweep(e)) continue;
    long long r = e.call(nullptr, nullptr);
    if (e.group >= 0) {
      EXPECT_EQ(r, no_env_answer(e)) << e.name;
    }
  }
}

TEST(ApiSweep, ZeroedHandleIsNoHandle) {
  alignas(Environment) static unsigned char zero[sizeof(Environment) + 64];
  for (int i = 0; i < api_export_count; ++i) {
    const ApiExport &e = api_exports[i];
    if (skip_in_sweep(e) || e.group < 0) continue;
    std::memset(zero, 0, sizeof zero);
    void *h = zero;
    long long r = e.call(h, &h);
    EXPECT_EQ(r, no_env_answer(e)) << e.name;
  }
}

TEST(ApiSweep, WrongMagicWithRootReachesTheSlot) {
  // The wrapper dispatches on any handle with a root; the implementation
  // refuses the handle (1002), an empty slot answers 1811.
  alignas(Environment) static unsigned char block[sizeof(Environment) + 64];
  for (int i = 0; i < api_export_count; ++i) {
    const ApiExport &e = api_exports[i];
    if (e.group < 0 || api_is(e.wrapper, "chan-first") || api_is(e.wrapper, "lp-first")) continue;
    std::memset(block, 0, sizeof block);
    auto *fake = reinterpret_cast<Environment *>(block);
    fake->dispatch_root = api_root();
    fake->magic = ENV_MAGIC;  // the second word is wrong
    void *h = fake;
    long long r = e.call(h, &h);
    if (!api_is(e.result, "status")) {
      // A value query answers its failure value: -1 for the problem type,
      // the network status and the incumbent's node number.
      const bool minus_one =
          api_is(e.base, "getprobtype") || api_is(e.base, "NETgetstat") || api_is(e.base, "getnodeint");
      EXPECT_EQ(r, minus_one ? -1 : 0) << e.name;
    } else if (api_is(e.impl, "-") && !api_is(e.wrapper, "dist")) {
      EXPECT_EQ(r, ZRVERR_UNSUPPORTED) << e.name;
    } else {
      EXPECT_TRUE(r == ZRVERR_NO_ENVIRONMENT || r == ZRVERR_UNSUPPORTED || r == ZRVERR_NULL_POINTER ||
                  r == ZRVERR_BAD_ARGUMENT)
          << e.name << " " << r;
    }
  }
}
