// The loader of the transport library and of libraries named by options,
// with its trace on standard error. Each case runs in a child process of its
// own: which libraries a process has loaded, and under which soname, is
// process state a case must not leave behind for the next one.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "distmip/remote_object.h"
#include "child_process.h"
#include "test_tmp.h"

namespace {

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

// 0 when the loader answered `status` with the expected record.
int load_expecting(int status, int libraries) {
  RemoteObjectLib *lib = nullptr;
  const int st = remote_object_load(&lib);
  if (st != status) return 1;
  if (status != 0) return lib == nullptr ? 0 : 2;
  if (!lib || !lib->open || lib->library_count != libraries) return 3;
  if ((libraries == 0) != (lib->libraries == nullptr)) return 4;
  int open_status = -1;
  if (!lib->open("process", 0, nullptr, &open_status) || open_status != 0) return 5;
  remote_object_unload(&lib);
  remote_object_unload(&lib);  // a cleared pointer is accepted
  return lib == nullptr ? 0 : 6;
}

TEST(RemoteObjectLoader, EntryAlreadyInTheProcessLoadsNothing) {
  const ChildResult r = in_child("99", [] {
    if (!dlopen(FAKE_REMOTE_LIB, RTLD_NOW | RTLD_GLOBAL)) return 20;
    return load_expecting(0, 0);
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
}

TEST(RemoteObjectLoader, LibraryLoadedThroughTheDynamicLoader) {
  // Opened privately first, the library is not in the global scope; the
  // loader's own dlopen of the name finds it by its soname.
  const ChildResult r = in_child("99", [] {
    if (!dlopen(FAKE_REMOTE_LIB, RTLD_NOW | RTLD_LOCAL)) return 20;
    return load_expecting(0, 1);
  });
  EXPECT_EQ(r.code, 0);
  const std::string prefix = "ZARNO REMOTE OBJECT [";
  EXPECT_EQ(count_of(r.err, prefix), 2) << r.err;
  EXPECT_NE(r.err.find(" 2 Could not find ZRVopenZARNOremote in main object: -13\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("99 Library 'libzarno1262remote.so' loaded\n"), std::string::npos) << r.err;
}

TEST(RemoteObjectLoader, MissingLibraryAndMissingEntryByTraceLevel) {
  const struct {
    const char *trace;
    int lines;  // trace lines expected for the missing library
  } levels[] = {{nullptr, 0}, {"", 0}, {"x3", 0}, {"1", 1}, {" 2", 2}, {"3", 4}};
  for (const auto &l : levels) {
    SCOPED_TRACE(l.trace ? l.trace : "(unset)");
    const ChildResult r = in_child(l.trace, [] { return load_expecting(ZRVERR_DYNLIB_LOAD, 0); });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(count_of(r.err, "ZARNO REMOTE OBJECT ["), l.lines) << r.err;
    if (l.lines == 4) {
      EXPECT_NE(r.err.find(" 3 Failed to load library 'libzarno1262remote.so': "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(" 3 Failed to load library 'liblibzarno1262remote.so.so': "), std::string::npos);
      EXPECT_NE(r.err.find(" 1 Could not load library libzarno1262remote.so: -12\n"), std::string::npos);
    }
  }
  const ChildResult r = in_child("1", [] {
    if (!dlopen(FAKE_REMOTE_NOENTRY_LIB, RTLD_NOW | RTLD_LOCAL)) return 20;
    return load_expecting(ZRVERR_DYNLIB_SYMBOL, 0);
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find(" 1 Could not find ZRVopenZARNOremote in libzarno1262remote.so: -13\n"), std::string::npos)
      << r.err;
}

TEST(RemoteObjectLoader, OptionsNamingLibrariesAreConsumedInOrder) {
  const ChildResult r = in_child("3", [] {
    DynLib **list = reinterpret_cast<DynLib **>(1);
    int count = -1;
    std::string a = "-x", b = std::string("-l=") + FAKE_REMOTE_LIB, c = "-y",
                d = std::string("-l=") + FAKE_REMOTE_NOENTRY_LIB;
    char *opts[] = {a.data(), c.data()};
    int n = 2;
    if (dynlib_load_options(&n, opts, "-l=", &list, &count) != 0 || list || count != 0 || n != 2) return 10;
    char *four[] = {a.data(), b.data(), c.data(), d.data()};
    n = 4;
    if (dynlib_load_options(&n, four, "-l=", &list, &count) != 0) return 11;
    if (n != 2 || count != 2 || four[0] != a.data() || four[1] != c.data() || four[2] != d.data() ||
        four[3] != b.data())
      return 12;
    dynlib_close_list(&list, count);
    // A library that fails to load closes the ones loaded before it.
    std::string missing = "-l=/nonexistent/libnothing.so";
    char *two[] = {b.data(), missing.data()};
    n = 2;
    if (dynlib_load_options(&n, two, "-l=", &list, &count) != DYNLIB_NOT_LOADED || list || count != 0) return 13;
    return 0;
  });
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "Failed to load library '/nonexistent/libnothing.so'"), 1) << r.err;
}

// Names up to 4088 characters get both attempts, up to 4094 only the first,
// longer ones none (the path does not fit the loader's buffer).
TEST(RemoteObjectLoader, NameLengthLimits) {
  const struct {
    size_t length;
    int attempts;
  } cases[] = {{4088, 2}, {4089, 1}, {4094, 1}, {4095, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    const size_t length = c.length;
    const int expect = c.attempts == 2 ? DYNLIB_NOT_LOADED : DYNLIB_TOO_LONG;
    const ChildResult r = in_child("3", [length, expect] {
      std::string opt = "-l=" + std::string(length, 'n');
      char *opts[] = {opt.data()};
      int n = 1, count = 0;
      DynLib **list = nullptr;
      return dynlib_load_options(&n, opts, "-l=", &list, &count) == expect && !list ? 0 : 1;
    });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(count_of(r.err, " 3 Failed to load library '"), c.attempts);
  }
}

}  // namespace
