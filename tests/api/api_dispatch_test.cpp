// Dispatch through a root other than the built-in one, as a remote
// environment brings: the wrappers call its slots with their own arguments,
// and an empty slot reports 1811 through that root's slots 99, 80 and 170.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "autosrc/api_frame.h"
#include "zarno.h"

namespace {

struct MainTable {
  ApiFn slot[230];
  uint64_t flags;
};
struct DistTable {
  ApiFn slot[4];
  uint64_t flags;
};

// The fakes are plain functions with no context argument, so they record what they saw in these
// globals. FakeRemote empties only printed; the seen values carry over between tests.
std::string printed;
int seen_number = 0;
int *seen_value = nullptr;
ZRVENVptr seen_env = nullptr;
Channel *const kErrorChannel = reinterpret_cast<Channel *>(0x5000);

// Leaves out the prefix and newline of the built-in text, so a captured "error 1811" can only have
// come through this slot.
char *fake_geterrorstring(ZRVENVptr, int code, char *buf) {
  snprintf(buf, 1024, "error %d", code);
  return buf;
}
// The reporting path wants the error channel alone and passes NULL for the other three outputs, so
// only err may be written.
int fake_getchannels(ZRVENVptr, ZRVCHANNELptr *res, ZRVCHANNELptr *warn, ZRVCHANNELptr *err,
                     ZRVCHANNELptr *log) {
  EXPECT_EQ(res, nullptr);
  EXPECT_EQ(warn, nullptr);
  EXPECT_EQ(log, nullptr);
  *err = kErrorChannel;
  return 0;
}
int fake_msgstr(Environment *, ZRVCHANNELptr ch, const char *text) {
  EXPECT_EQ(ch, kErrorChannel);
  printed += text;
  return static_cast<int>(strlen(text));
}
int fake_getintparam(ZRVENVptr env, int number, int *value) {
  seen_env = env;
  seen_number = number;
  seen_value = value;
  return 77;
}
int fake_distmipopt(ZRVENVptr, ZRVLPptr) { return 55; }

// Holds the tables, the root and the handle together, all zeroed, so a slot or table the
// constructor does not fill is an empty one. The root and the handle point into the object itself,
// so a copy would still refer to the first one's tables.
struct FakeRemote {
  MainTable main{};
  MainTable main_s{};
  DistTable dist{};
  ApiDispatchRoot root{};
  alignas(Environment) unsigned char handle[sizeof(Environment)]{};

  FakeRemote() {
    main.slot[API_SLOT_GETERRORSTRING] = reinterpret_cast<ApiFn>(&fake_geterrorstring);
    main.slot[API_SLOT_GETCHANNELS] = reinterpret_cast<ApiFn>(&fake_getchannels);
    main.slot[API_SLOT_MSGSTR] = reinterpret_cast<ApiFn>(&fake_msgstr);
    main.slot[104] = reinterpret_cast<ApiFn>(&fake_getintparam);
    main_s.slot[104] = reinterpret_cast<ApiFn>(&fake_getintparam);
    root.table[API_GROUP_MAIN] = &main;
    // Tables are indexed by width times group count plus group, so plain main is at API_GROUP_MAIN
    // and S main is API_GROUPS further on; the L entries stay NULL.
    root.table[API_WIDTH_S * API_GROUPS + API_GROUP_MAIN] = &main_s;
    dist.slot[2] = reinterpret_cast<ApiFn>(&fake_distmipopt);
    root.table[API_GROUP_DIST] = &dist;
    auto *e = env();
    e->magic = ENV_MAGIC;
    e->magic2 = ENV_MAGIC2_REMOTE;
    e->dispatch_root = &root;
    e->self = e;
    printed.clear();
  }
  Environment *env() { return reinterpret_cast<Environment *>(handle); }
};

}  // namespace

TEST(ApiDispatch, WrapperPassesItsArgumentsToTheSlot) {
  FakeRemote r;
  int v = 0;
  EXPECT_EQ(ZRVgetintparam(r.env(), 1035, &v), 77);
  EXPECT_EQ(seen_env, r.env());
  EXPECT_EQ(seen_number, 1035);
  EXPECT_EQ(seen_value, &v);
  seen_env = nullptr;
  // The S width goes through main_s; the new number 1036 shows that the value is not left over
  // from the first call.
  EXPECT_EQ(ZRVSgetintparam(r.env(), 1036, &v), 77);
  EXPECT_EQ(seen_number, 1036);
  EXPECT_TRUE(printed.empty());
}

TEST(ApiDispatch, EmptySlotReportsThroughTheRootsOwnSlots) {
  FakeRemote r;
  // An empty slot of the plain main table, of another width and of another
  // group: each prints once through the plain main table.
  EXPECT_EQ(ZRVsetintparam(r.env(), 1035, 1), ZRVERR_UNSUPPORTED);
  EXPECT_EQ(printed, "error 1811");
  printed.clear();
  EXPECT_EQ(ZRVLsetintparam(r.env(), 1035, 1), ZRVERR_UNSUPPORTED);  // no L table at all
  EXPECT_EQ(printed, "error 1811");
  printed.clear();
  EXPECT_EQ(ZRVgetnumcols(r.env(), nullptr), 0);
  EXPECT_EQ(printed, "error 1811");
  printed.clear();
  int status = 0;
  EXPECT_EQ(ZRVcreateprob(r.env(), &status, "p"), nullptr);
  EXPECT_EQ(status, ZRVERR_UNSUPPORTED);
  // Without the three slots nothing is printed.
  printed.clear();
  // One missing slot of the three is enough: the report is dropped rather than called through
  // NULL, and the status still comes back.
  r.main.slot[API_SLOT_MSGSTR] = nullptr;
  EXPECT_EQ(ZRVsetintparam(r.env(), 1035, 1), ZRVERR_UNSUPPORTED);
  EXPECT_TRUE(printed.empty());
}

TEST(ApiDispatch, DistributedGroupFallsBackOnFlagBitZero) {
  FakeRemote r;
  // Flag word 0: the root's own slot is used.
  EXPECT_EQ(ZRVdistmipopt(r.env(), nullptr), 55);
  // Flag bit 0: the built-in table of the width is used instead, whose
  // implementation accepts only an environment of this library.
  r.dist.flags = 1;
  EXPECT_EQ(ZRVdistmipopt(r.env(), nullptr), ZRVERR_NO_ENVIRONMENT);
}

// Without a handle there is no root to look up, so each wrapper answers with the failure value of
// its own type: a status, 0, 0.0 or NULL. Closing nothing counts as success.
TEST(ApiDispatch, NoHandleMeansNoDispatch) {
  int status = 0;
  EXPECT_EQ(ZRVcreateprob(nullptr, &status, "p"), nullptr);
  EXPECT_EQ(status, ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(ZRVSgetnumnz(nullptr, nullptr), 0);
  EXPECT_EQ(ZRVLcloseZARNO(nullptr), 0);
  ZRVENVptr none = nullptr;
  EXPECT_EQ(ZRVcloseZARNO(&none), 0);
  EXPECT_EQ(ZRVmsg(nullptr, "%d", 5), 0);
  EXPECT_EQ(ZRVkilldnorms(nullptr), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(ZRVEgetCache(nullptr), nullptr);
  EXPECT_EQ(ZRVEobjfromx(nullptr, nullptr), 0.0);
}

TEST(ApiDispatch, CallbackGettersClearTheirOutputsFirst) {
  // Nonzero dummies, so that NULL afterwards proves the getter wrote its outputs although the
  // missing environment made it fail.
  ZRVCALLBACKFUNC *fn = reinterpret_cast<ZRVCALLBACKFUNC *>(0x10);
  void *handle = reinterpret_cast<void *>(0x20);
  EXPECT_EQ(ZRVgetlpcallbackfunc(nullptr, &fn, &handle), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(fn, nullptr);
  EXPECT_EQ(handle, nullptr);
  ZRVNODECALLBACKFUNC64 *node = reinterpret_cast<ZRVNODECALLBACKFUNC64 *>(0x10);
  handle = reinterpret_cast<void *>(0x20);
  EXPECT_EQ(ZRVLgetnodecallbackfunc(nullptr, &node, &handle), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(handle, nullptr);
  void *old = reinterpret_cast<void *>(0x30);
  EXPECT_EQ(ZRVScallbacksetnodeuserhandle(nullptr, nullptr, 0, 0, nullptr, &old),
            ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(old, nullptr);
}

TEST(ApiNotDispatched, AllocatorAndRunTimeRoutines) {
  // A zero-size request still yields a block that can be written, aligned to 16 bytes.
  void *p = ZRVmalloc(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  static_cast<char *>(p)[0] = 'x';
  // One block passes through the plain, S and L routines, so the three widths must share an
  // allocator.
  p = ZRVSrealloc(p, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<char *>(p)[0], 'x');
  ZRVLfree(p);
  ZRVfree(nullptr);
  char buf[8];
  EXPECT_EQ(ZRVstrcpy(buf, "abc"), buf);
  EXPECT_EQ(ZRVSstrlen(buf), 3u);
  EXPECT_EQ(ZRVLmemcpy(buf, "xy", 2), buf);
  EXPECT_EQ(std::string(buf), "xyc");
  // Missing pointers give the failure value instead of a crash.
  EXPECT_EQ(ZRVstrcpy(nullptr, "a"), nullptr);
  EXPECT_EQ(ZRVstrlen(nullptr), 0u);
  EXPECT_EQ(ZRVfopen(nullptr, "r"), nullptr);
  EXPECT_EQ(ZRVfclose(nullptr), EOF);
  EXPECT_EQ(ZRVputenv(nullptr), -1);
  // Unlike the C realloc, a NULL block is not treated as a new allocation.
  EXPECT_EQ(ZRVrealloc(nullptr, 8), nullptr);
}
