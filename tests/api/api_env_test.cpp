// The environment, parameter, clock, error-text and callback rows of the main
// group, end to end through the exported functions of the three widths.
#include "test_tmp.h"
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <string>

#include "api/api_catalog.h"
#include "autosrc/api_frame.h"

namespace {

// Opens an environment for one test and closes it at scope end, checking both. The checks are
// EXPECT because ASSERT cannot be used in a constructor or destructor. Locals declared after an
// Env are already gone when it closes.
struct Env {
  ZRVENVptr env = nullptr;
  Env() {
    int status = -1;
    env = ZRVopenZARNO(&status);
    EXPECT_EQ(status, 0);
  }
  ~Env() {
    if (env) { EXPECT_EQ(ZRVcloseZARNO(&env), 0); }
  }
};

int count_calls = 0;
int a_callback(ZRVENVptr, void *, int, void *) { return ++count_calls; }
int prof_callback(ZRVENVptr, int, void *) { return 0; }

std::string captured;
// handle must point to an int that outlives the registration, since each delivery adds one to it.
// The text goes to captured, which the tests clear themselves before looking at new output.
void capture(void *handle, const char *text) {
  *static_cast<int *>(handle) += 1;
  captured += text;
}

}  // namespace

TEST(ApiEnv, OpenCloseInEveryWidth) {
  int status = -1;
  ZRVENVptr s = ZRVSopenZARNO(&status);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(status, 0);
  ZRVENVptr l = ZRVLopenZARNOruntime(nullptr, 7, "ignored");
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(ZRVSversion(s), "12.6.2.0");
  int v = 0;
  EXPECT_EQ(ZRVLversionnumber(l, &v), 0);
  EXPECT_EQ(v, 12060200);
  EXPECT_EQ(ZRVScloseZARNO(&s), 0);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(ZRVLcloseZARNO(&l), 0);
  EXPECT_EQ(l, nullptr);
  EXPECT_EQ(ZRVcloseZARNO(&l), 0);  // already NULL: nothing done
}

TEST(ApiEnv, VersionNumberAcceptsAnyHandleWithARoot) {
  alignas(Environment) unsigned char block[sizeof(Environment)] = {};
  auto *fake = reinterpret_cast<Environment *>(block);
  // Only the root is set and the magic numbers stay zero: versionnumber needs no more than the
  // root, while version below answers NULL for such a handle.
  fake->dispatch_root = api_root();
  int v = 0;
  EXPECT_EQ(ZRVversionnumber(fake, &v), 0);
  EXPECT_EQ(v, 12060200);
  v = 0;
  EXPECT_EQ(ZRVLversionnumber(nullptr, &v), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(ZRVversion(fake), nullptr);
}

TEST(ApiEnv, ErrorStrings) {
  char buf[1024];
  EXPECT_EQ(ZRVgeterrorstring(nullptr, 1811, buf), buf);
  EXPECT_STREQ(buf, "ZARNO Error  1811: Unsupported operation.\n");
  Env e;
  EXPECT_EQ(ZRVSgeterrorstring(e.env, 1001, buf), buf);
  EXPECT_STREQ(buf, "ZARNO Error  1001: Out of memory.\n");
  // Codes outside the range leave the buffer alone, while 99999, just inside it, writes a fallback
  // text. Both return NULL, so the return value alone does not tell them apart.
  for (int code : {0, -5, 100000}) {
    std::strcpy(buf, "untouched");
    EXPECT_EQ(ZRVgeterrorstring(e.env, code, buf), nullptr);
    EXPECT_EQ(ZRVLgeterrorstring(nullptr, code, buf), nullptr);
    EXPECT_STREQ(buf, "untouched");
  }
  EXPECT_EQ(ZRVgeterrorstring(e.env, 99999, buf), nullptr);
  EXPECT_NE(std::string(buf).find("Unknown error code"), std::string::npos);
  EXPECT_EQ(ZRVgeterrorstring(e.env, 1811, nullptr), nullptr);
}

TEST(ApiEnv, IntAndLongParametersBridge) {
  Env e;
  const int kIntParam = 1035, kLongParam = 1020;  // SCRIND, ITLIM
  int iv = -1;
  ZRVINT64 lv = -1;
  EXPECT_EQ(ZRVgetintparam(e.env, kLongParam, &iv), 0);
  EXPECT_EQ(iv, 2147483647);  // clamped without an error
  // Large int values are not just widened: 2100000000 is stored as 9223372036800000000, while 500
  // below arrives as 500.
  EXPECT_EQ(ZRVSsetintparam(e.env, kLongParam, 2100000000), 0);
  EXPECT_EQ(ZRVLgetlongparam(e.env, kLongParam, &lv), 0);
  EXPECT_EQ(lv, 9223372036800000000LL);
  EXPECT_EQ(ZRVsetintparam(e.env, kLongParam, 500), 0);
  EXPECT_EQ(ZRVgetlongparam(e.env, kLongParam, &lv), 0);
  EXPECT_EQ(lv, 500);
  EXPECT_EQ(ZRVgetlongparam(e.env, kIntParam, &lv), 0);
  EXPECT_EQ(lv, 0);
  // 2147483648 is one above the int range and -2147483649 one below it. Cut to 32 bits they would
  // become -2147483648 and 2147483647, so getting 1015 for too large and 1014 for too small shows
  // that the check sees the full value.
  EXPECT_EQ(ZRVsetlongparam(e.env, kIntParam, 1LL << 31), 1015);
  EXPECT_EQ(ZRVsetlongparam(e.env, kIntParam, -(1LL << 31) - 1), 1014);
  ZRVINT64 d = 0, lo = 0, hi = 0;
  EXPECT_EQ(ZRVinfolongparam(e.env, kIntParam, &d, &lo, &hi), 0);
  EXPECT_EQ(hi, 1);
  int id = 0, ilo = 0, ihi = 0;
  EXPECT_EQ(ZRVinfointparam(e.env, kLongParam, &id, &ilo, &ihi), 0);
  EXPECT_EQ(ihi, 2147483647);
  EXPECT_EQ(ZRVinfointparam(e.env, kLongParam, nullptr, nullptr, nullptr), 0);
}

TEST(ApiEnv, ParameterErrors) {
  Env e;
  int v;
  double x;
  // The calls run in list order while the array is initialised; the loop only compares. The
  // getstrparam row names an int parameter as well as a NULL output, and the NULL is what gets
  // reported.
  struct {
    int status, expected;
  } cases[] = {
      {ZRVSsetintparam(e.env, 1000, 1), 1013},
      {ZRVLgetdblparam(e.env, 6000, &x), 1013},
      {ZRVSgetintparam(e.env, 1001, nullptr), ZRVERR_NULL_POINTER},
      {ZRVsetstrparam(e.env, 1144, nullptr), ZRVERR_NULL_POINTER},
      {ZRVgetparamtype(e.env, 1001, nullptr), ZRVERR_NULL_POINTER},
      {ZRVgetparamnum(e.env, "no such parameter", &v), 1028},
      {ZRVgetparamnum(e.env, "ZRV_PARAM_ADVIND", nullptr), ZRVERR_NULL_POINTER},
      {ZRVgetstrparam(e.env, 1035, nullptr), ZRVERR_NULL_POINTER},
      {ZRVsetintparam(nullptr, 1035, 1), ZRVERR_NO_ENVIRONMENT},
  };
  for (auto &c : cases) EXPECT_EQ(c.status, c.expected);
}

TEST(ApiEnv, ParameterNamesTypesAndDefaults) {
  Env e;
  int n = 0, type = 0;
  EXPECT_EQ(ZRVSgetparamnum(e.env, "ZRV_PARAM_ADVIND", &n), 0);
  EXPECT_EQ(n, 1001);
  char name[512];
  EXPECT_EQ(ZRVgetparamname(e.env, 1001, name), 0);
  EXPECT_STREQ(name, "ZRV_PARAM_ADVIND");
  EXPECT_EQ(ZRVLgetparamtype(e.env, 1020, &type), 0);
  EXPECT_EQ(type, 4);
  EXPECT_EQ(ZRVgetparamtype(e.env, 4242, &type), 1013);

  EXPECT_EQ(ZRVsetintparam(e.env, 1001, 0), 0);
  EXPECT_EQ(ZRVsetdblparam(e.env, 1039, 123.0), 0);  // TILIM
  int cnt = -1, surplus = 5;
  // surplus is the room given minus the room needed: with two changed parameters, 0 - 2 = -2 here
  // and 4 - 2 = 2 below. Too little room is an error, but surplus still tells the caller how much
  // is missing.
  EXPECT_EQ(ZRVSgetchgparam(e.env, &cnt, nullptr, 0, &surplus), ZRVERR_ARRAY_TOO_SHORT);
  EXPECT_EQ(cnt, 0);
  EXPECT_EQ(surplus, -2);
  int numbers[4];
  EXPECT_EQ(ZRVgetchgparam(e.env, &cnt, numbers, 4, &surplus), 0);
  EXPECT_EQ(cnt, 2);
  EXPECT_EQ(surplus, 2);
  EXPECT_EQ(numbers[0], 1001);
  EXPECT_EQ(numbers[1], 1039);
  // A negative length is refused, and surplus is reset to 0 instead of keeping the 2 from the last
  // call.
  EXPECT_EQ(ZRVgetchgparam(e.env, &cnt, numbers, -1, &surplus), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(surplus, 0);

  EXPECT_EQ(ZRVLsetdefaults(e.env), 0);
  EXPECT_EQ(ZRVgetchgparam(e.env, &cnt, numbers, 4, &surplus), 0);
  EXPECT_EQ(cnt, 0);
}

TEST(ApiEnv, StringParametersPassAsStored) {
  Env e;
  char value[512];
  // A lone 0xe9 byte is not valid UTF-8, so it would not survive a conversion that assumed that
  // encoding.
  EXPECT_EQ(ZRVsetstrparam(e.env, 1064, "/tmp/w\xe9rk"), 0);  // WORKDIR, bytes unchanged
  EXPECT_EQ(ZRVSgetstrparam(e.env, 1064, value), 0);
  EXPECT_STREQ(value, "/tmp/w\xe9rk");
  EXPECT_EQ(ZRVinfostrparam(e.env, 1064, value), 0);
  EXPECT_STREQ(value, ".");
}

TEST(ApiEnv, ClocksAndCores) {
  Env e;
  double t = -1;
  EXPECT_EQ(ZRVgettime(e.env, &t), 0);
  EXPECT_GE(t, 0.0);
  int cores = 0;
  EXPECT_EQ(ZRVSgetnumcores(e.env, &cores), 0);
  EXPECT_GE(cores, 1);
  EXPECT_EQ(ZRVgetnumcores(e.env, nullptr), ZRVERR_NULL_POINTER);
  double ticks = -1;
  // Either status is accepted, but the output must be written in both cases, since ticks starts at
  // -1.
  int st = ZRVLgetdettime(e.env, &ticks);
  EXPECT_TRUE(st == 0 || st == ZRVERR_BAD_ARGUMENT);
  EXPECT_GE(ticks, 0.0);
}

// The largest team follows the thread parameter (capped by the processors
// online and by 32); 0 means all processors; no environment answers 0.
TEST(ApiEnv, MaxThreadsFollowsTheThreadParameter) {
  Env e;
  int cores = 0;
  ASSERT_EQ(ZRVgetnumcores(e.env, &cores), 0);
  // Computed from the machine, so the test also holds where there is one processor: asking for 2
  // then gives min(2, 1) = 1.
  const int all = std::min(cores, 32);
  EXPECT_EQ(ZRVEgetmaxthreads(e.env), all);
  ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_THREADS, 1), 0);
  EXPECT_EQ(ZRVEgetmaxthreads(e.env), 1);
  EXPECT_EQ(ZRVSEgetmaxthreads(e.env), 1);
  EXPECT_EQ(ZRVLEgetmaxthreads(e.env), 1);
  ASSERT_EQ(ZRVsetintparam(e.env, ZRV_PARAM_THREADS, 2), 0);
  EXPECT_EQ(ZRVEgetmaxthreads(e.env), std::min(2, all));
  EXPECT_EQ(ZRVEgetmaxthreads(nullptr), 0);
}

TEST(ApiEnv, CallbackRegistrationRoundTrips) {
  Env e;
  int handle = 0;
  ZRVCALLBACKFUNC *fn = nullptr;
  void *h = nullptr;
  // Callback kinds that share one signature, spread over the widths so that setters and getters of
  // all three are used.
  struct Pair {
    int (*set)(ZRVENVptr, ZRVCALLBACKFUNC *, void *);
    int (*get)(ZRVENVptr, ZRVCALLBACKFUNC **, void **);
  } pairs[] = {
      {ZRVsetlpcallbackfunc, ZRVgetlpcallbackfunc},
      {ZRVSsetnetcallbackfunc, ZRVSgetnetcallbackfunc},
      {ZRVLsettuningcallbackfunc, ZRVLgettuningcallbackfunc},
      {ZRVsetinfocallbackfunc, ZRVgetinfocallbackfunc},
      {ZRVSsetmipcallbackfunc, ZRVSgetmipcallbackfunc},
  };
  for (auto &p : pairs) {
    // From the second row on, fn still holds a_callback from the previous kind, so NULL shows both
    // that the getter writes it and that the kinds do not share storage.
    EXPECT_EQ(p.get(e.env, &fn, &h), 0);
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(p.set(e.env, a_callback, &handle), 0);
    EXPECT_EQ(p.get(e.env, &fn, &h), 0);
    EXPECT_EQ(fn, a_callback);
    EXPECT_EQ(h, &handle);
    EXPECT_EQ(p.get(e.env, nullptr, nullptr), 0);  // each out may be NULL
  }
  // The kinds are kept apart.
  EXPECT_EQ(ZRVsetlpcallbackfunc(e.env, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVgetlpcallbackfunc(e.env, &fn, &h), 0);
  EXPECT_EQ(fn, nullptr);
  EXPECT_EQ(ZRVgetnetcallbackfunc(e.env, &fn, &h), 0);
  EXPECT_EQ(fn, a_callback);
  EXPECT_EQ(ZRVsetprofcallbackfunc(e.env, prof_callback, nullptr), 0);
  // Defaults leave the callbacks where they are.
  EXPECT_EQ(ZRVsetdefaults(e.env), 0);
  EXPECT_EQ(ZRVgetnetcallbackfunc(e.env, &fn, &h), 0);
  EXPECT_EQ(fn, a_callback);
  volatile int flag = 0;
  EXPECT_EQ(ZRVsetterminate(e.env, &flag), 0);
  // Unregisters the flag before it goes out of scope; the environment closes later.
  EXPECT_EQ(ZRVsetterminate(e.env, nullptr), 0);
}

TEST(ApiEnv, CallbackInformation) {
  Env e;
  int iv = 0;
  double dv = 0;
  // 0 and 112 are refused as places, while 1, 10 and 101 below get as far as looking at the data.
  EXPECT_EQ(ZRVgetcallbackinfo(e.env, nullptr, 0, 7, &iv), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(ZRVgetcallbackinfo(e.env, nullptr, 112, 7, &iv), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(ZRVgetcallbackinfo(nullptr, nullptr, 1, 7, &iv), ZRVERR_NO_ENVIRONMENT);
  // No optimizer record behind the data.
  EXPECT_EQ(ZRVSgetcallbackinfo(e.env, nullptr, 1, 7, &iv), 1006);
  EXPECT_EQ(ZRVLgetcallbackinfo(e.env, nullptr, 101, 103, &iv), 1006);
  // The tuning data is five words: 18, 19, 27, 28 and 29 read them in order.
  double tuning[5] = {1.5, 2.5, 3.5, 4.5, 5.5};
  EXPECT_EQ(ZRVgetcallbackinfo(e.env, tuning, 10, 27, &dv), 0);
  EXPECT_EQ(dv, 3.5);
  EXPECT_EQ(ZRVgetcallbackinfo(e.env, tuning, 10, 29, &dv), 0);
  EXPECT_EQ(dv, 5.5);
  // Question 7 gets as far as the data check at place 1 above, but it is not one of the five
  // tuning questions.
  EXPECT_EQ(ZRVgetcallbackinfo(e.env, tuning, 10, 7, &dv), ZRVERR_BAD_ARGUMENT);
  // Inside an informational callback only the listed questions pass.
  reinterpret_cast<Environment *>(e.env)->callback_state = 1;
  // Question 20 is stopped by the callback state with 1804; 103 is let through and then fails with
  // 1006 for the NULL data, the same as outside a callback.
  EXPECT_EQ(ZRVgetcallbackinfo(e.env, nullptr, 101, 20, &iv), 1804);
  EXPECT_EQ(ZRVgetcallbackinfo(e.env, nullptr, 101, 103, &iv), 1006);
  EXPECT_EQ(ZRVsetintparam(e.env, 1035, 0), 1804);
  double t;
  EXPECT_EQ(ZRVgettime(e.env, &t), 0);  // reads go on
  // Put back so that Env's destructor closes the environment outside the callback state.
  reinterpret_cast<Environment *>(e.env)->callback_state = 0;
}

TEST(ApiSweep, NullArgumentsOnALiveEnvironment) {
  // Every dispatched export with a live handle and every other argument zero
  // or NULL: a status (or failure value), never a crash.
  Env e;
  for (int i = 0; i < api_export_count; ++i) {
    const ApiExport &x = api_exports[i];
    // Left out are undispatched exports and the wrappers whose handle is a channel or a problem,
    // where e.env would be the wrong type of object.
    if (x.group < 0 || api_is(x.wrapper, "chan-first") || api_is(x.wrapper, "lp-first")) continue;
    // A new channel would outlive the call: the sweep cannot free it.
    if (api_is(x.base, "addchannel")) continue;
    // The NULL hp keeps the close wrapper from closing e, which the rest of the sweep needs.
    // Results that are not a status are not checked; the call only has to return.
    long long r = x.call(e.env, nullptr);
    if (api_is(x.result, "status")) { EXPECT_GE(r, 0) << x.name; }
  }
  int v = 0;
  EXPECT_EQ(ZRVgetintparam(e.env, 1035, &v), 0);  // still alive
}


TEST(ApiChannels, MessagesReachTheDestinations) {
  Env e;
  ZRVCHANNELptr ch = ZRVaddchannel(e.env);
  ASSERT_NE(ch, nullptr);
  int calls = 0, other = 0;
  captured.clear();
  EXPECT_EQ(ZRVSaddfuncdest(e.env, ch, &calls, capture), 0);
  EXPECT_EQ(ZRVmsgstr(ch, "hello"), 5);
  EXPECT_EQ(ZRVLmsg(ch, "%d", 5), 1);
  EXPECT_EQ(captured, "hello5");
  std::string longtext(1500, 'x');
  captured.clear();
  // Formatted text is cut at 1023 characters, and the result counts what was delivered, not the
  // 1500 asked for.
  EXPECT_EQ(ZRVmsg(ch, "%s", longtext.c_str()), 1023);
  EXPECT_EQ(captured.size(), 1023u);
  // Removing needs both the function and the handle.
  EXPECT_EQ(ZRVdelfuncdest(e.env, ch, &other, capture), 1053);
  EXPECT_EQ(ZRVdelfuncdest(e.env, ch, &calls, capture), 0);
  captured.clear();
  // A channel with no destination still returns the text's length, so the result does not prove
  // delivery.
  EXPECT_EQ(ZRVmsgstr(ch, "gone"), 4);
  EXPECT_EQ(captured, "");
  EXPECT_EQ(ZRVflushchannel(e.env, ch), 0);
  EXPECT_EQ(ZRVdisconnectchannel(e.env, ch), 0);
  EXPECT_EQ(ZRVdelchannel(e.env, &ch), 0);
  EXPECT_EQ(ch, nullptr);
  EXPECT_EQ(ZRVmsgstr(nullptr, "x"), 0);
  FILE *f = nullptr;
  EXPECT_EQ(ZRVgetlogfile(e.env, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVgetlogfile(e.env, &f), 0);
  EXPECT_EQ(f, nullptr);
}

TEST(ApiChannels, UnsupportedOperationIsReportedOnTheErrorChannel) {
  Env e;
  // Give the environment an error channel of its own when it has none yet.
  ZRVCHANNELptr own = nullptr;
  // own stays NULL when the environment already has an error channel, so the steps at the end
  // remove only a channel the test added.
  if (!e.env->chan_error) e.env->chan_error = own = ZRVaddchannel(e.env);
  ZRVCHANNELptr res = nullptr, warn = nullptr, err = nullptr, log = nullptr;
  ASSERT_EQ(ZRVgetchannels(e.env, &res, &warn, &err, &log), 0);
  ASSERT_NE(err, nullptr);
  int calls = 0;
  captured.clear();
  ASSERT_EQ(ZRVaddfuncdest(e.env, err, &calls, capture), 0);
  // An operation this build cannot carry out: a distributed run on a
  // machine configured with the local transport.
  int status = 0;
  ZRVLPptr mip = ZRVcreateprob(e.env, &status, "mip");
  double zero = 0, one = 1;
  char binary = 'B';
  ASSERT_EQ(ZRVnewcols(e.env, mip, 1, &one, &zero, &one, &binary, nullptr), 0);
  ASSERT_EQ(ZRVcopyvmconfig(e.env, "<vmc><machine><transport type=\"local\"/></machine></vmc>"), 0);
  // Cleared after the set-up so that nothing printed there counts; the exact match below then
  // requires the message to appear just once.
  captured.clear();
  EXPECT_EQ(ZRVdistmipopt(e.env, mip), ZRVERR_UNSUPPORTED);
  EXPECT_EQ(captured, "ZARNO Error  1811: Unsupported operation.\n");
  ZRVfreeprob(e.env, &mip);
  // Failures of the implemented rows go through the same channel.
  captured.clear();
  EXPECT_EQ(ZRVsetintparam(e.env, 1000, 1), 1013);
  EXPECT_NE(captured.find("ZARNO Error  1013: "), std::string::npos);
  captured.clear();
  int v;
  EXPECT_EQ(ZRVgetintparam(e.env, 1035, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(captured, "ZARNO Error  1004: Null pointer for required data.\n");
  // Channel and callback rows never print.
  captured.clear();
  EXPECT_EQ(ZRVdelfuncdest(e.env, err, &v, capture), 1053);
  EXPECT_EQ(captured, "");
  // calls is about to go out of scope, so the destination is removed first. The environment's
  // pointer is then reset before the channel it named is deleted, so that it does not point to a
  // freed channel.
  EXPECT_EQ(ZRVdelfuncdest(e.env, err, &calls, capture), 0);
  if (own) {
    e.env->chan_error = nullptr;
    EXPECT_EQ(ZRVdelchannel(e.env, &own), 0);
  }
}

TEST(ApiEnv, ChildEnvironments) {
  Env e;
  EXPECT_EQ(ZRVsetintparam(e.env, 1001, 0), 0);
  int status = -1;
  ZRVENVptr child = ZRVSparenv(e.env, &status);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(status, 0);
  int v = -1;
  EXPECT_EQ(ZRVgetintparam(child, 1001, &v), 0);
  EXPECT_EQ(v, 0);  // the parent's current value
  // A child cannot be closed; the caller's handle is cleared all the same
  // and the child is freed with its parent.
  ZRVENVptr alias = child;
  // Closing through a copy clears only the copy; child keeps naming the live environment for the
  // checks below.
  EXPECT_EQ(ZRVcloseZARNO(&alias), 1021);
  EXPECT_EQ(alias, nullptr);
  // The second child is freed by hand and the first is left for e's close, so both ways of release
  // are run.
  ZRVENVptr second = ZRVLparenv(e.env, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ZRVfreeparenv(e.env, &second), 0);
  EXPECT_EQ(second, nullptr);
  // The parent check comes first and leaves the handle alone.
  ZRVENVptr keep = child;
  EXPECT_EQ(ZRVfreeparenv(nullptr, &keep), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(keep, child);
  EXPECT_EQ(ZRVfreeparenv(e.env, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVparenv(nullptr, &status), nullptr);
  EXPECT_EQ(status, ZRVERR_NO_ENVIRONMENT);
}

TEST(ApiEnv, ParameterFiles) {
  Env e;
  std::string path = test_tmp_path("api_params.prm");
  EXPECT_EQ(ZRVsetintparam(e.env, 1001, 0), 0);
  EXPECT_EQ(ZRVSwriteparam(e.env, path.c_str()), 0);
  // Resetting between writing and reading means the 0 read back can only have come from the file.
  EXPECT_EQ(ZRVsetdefaults(e.env), 0);
  EXPECT_EQ(ZRVLreadcopyparam(e.env, path.c_str()), 0);
  int v = -1;
  EXPECT_EQ(ZRVgetintparam(e.env, 1001, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(ZRVreadcopyparam(e.env, nullptr), ZRVERR_NULL_POINTER);

  // A file that cannot be written: 1422 printed once, with its name.
  ZRVCHANNELptr own = nullptr;
  if (!e.env->chan_error) e.env->chan_error = own = ZRVaddchannel(e.env);
  int calls = 0;
  captured.clear();
  ASSERT_EQ(ZRVaddfuncdest(e.env, e.env->chan_error, &calls, capture), 0);
  std::string bad = test_tmp_dir() + "no/such/dir/p.prm";
  EXPECT_EQ(ZRVwriteparam(e.env, bad.c_str()), 1422);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(captured, "ZARNO Error  1422: Could not open file '" + bad + "' for writing.\n");
  EXPECT_EQ(ZRVdelfuncdest(e.env, e.env->chan_error, &calls, capture), 0);
  if (own) {
    e.env->chan_error = nullptr;
    EXPECT_EQ(ZRVdelchannel(e.env, &own), 0);
  }
}

TEST(ApiEnv, ProcessorMaskCrossesTheEncoding) {
  Env e;
  int encoded = -1;
  // The answer depends on the parameter: 1 for 1144 here, 0 for 1064 below. The encoded one must
  // still read back as it was set, "ff" for "ff".
  EXPECT_EQ(ZRVEencodedstrparam(e.env, 1144, &encoded), 0);
  EXPECT_EQ(encoded, 1);
  EXPECT_EQ(ZRVSEencodedstrparam(e.env, 1064, &encoded), 0);
  EXPECT_EQ(encoded, 0);
  char value[512];
  EXPECT_EQ(ZRVsetstrparam(e.env, 1144, "ff"), 0);
  EXPECT_EQ(ZRVgetstrparam(e.env, 1144, value), 0);
  EXPECT_STREQ(value, "ff");
  EXPECT_EQ(ZRVinfostrparam(e.env, 1144, value), 0);
}

TEST(ApiEnv, ErrorStringInAWideInterfaceEncoding) {
  // The text is re-encoded for the host; the conversion never writes past
  // the caller's 1024 bytes.
  Env e;
  ASSERT_EQ(ZRVsetstrparam(e.env, 1130, "UTF-16LE"), 0);
  char buf[1024];
  std::memset(buf, 0x7f, sizeof buf);
  ASSERT_EQ(ZRVgeterrorstring(e.env, 1001, buf), buf);
  EXPECT_EQ(buf[0], 'Z');
  EXPECT_EQ(buf[1], '\0');
  EXPECT_EQ(buf[2], 'A');
  std::string line = "ZARNO Error  1001: Out of memory.\n";
  // Each character takes two bytes: 34 characters give n = 68, so the newline starts at 66, the
  // two-byte terminator fills 68 and 69, and byte 70 must still hold the 0x7f fill.
  size_t n = 2 * line.size();
  EXPECT_EQ(buf[n - 2], '\n');
  EXPECT_EQ(buf[n], '\0');
  EXPECT_EQ(buf[n + 1], '\0');
  EXPECT_EQ(buf[n + 2], 0x7f);  // nothing written beyond the terminator
}
