// The run-time MPI binding against fake MPI libraries of both handle kinds:
// the value forms, the choice of libraries, constructor and flavour, the
// handle conversions of the integer kind, the "mpi" configuration provider
// and the finalisation of workers. Every case runs in a child process, as
// the libraries a case loads must not outlive it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "distmip/mpi_api.h"
#include "distmip/vm_config.h"

namespace {

#define REQUIRE(c)                                                           \
  do {                                                                       \
    if (!(c)) {                                                              \
      std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #c);   \
      return 1;                                                              \
    }                                                                        \
  } while (0)

std::string fake(const char *kind) { return std::string(FAKE_MPI_DIR) + "/libfakempi_" + kind + ".so"; }

bool loaded(const char *kind) {
  void *h = dlopen(fake(kind).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// A variable of a fake library, loaded with global scope for the case.
template <typename T>
T *fake_var(const char *kind, const char *name) {
  void *h = dlopen(fake(kind).c_str(), RTLD_NOW | RTLD_GLOBAL);
  return h ? static_cast<T *>(dlsym(h, name)) : nullptr;
}

// Options as writable texts, as the opening moves them around.
struct Options {
  std::vector<std::string> text;
  std::vector<char *> ptr;
  int count = 0;
  explicit Options(std::vector<std::string> t) : text(std::move(t)) {
    for (auto &s : text) ptr.push_back(s.data());
    count = static_cast<int>(ptr.size());
  }
  char **data() { return ptr.data(); }
};

void expect_child_ok(const char *trace, const std::function<int()> &fn) {
  const ChildResult r = in_child(trace, fn);
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST(MpiBinding, ValueForms) {
  expect_child_ok(nullptr, [] {
    DynLib **libs = nullptr;
    int n = 0;
    Options load({"-l=" + fake("int")});
    REQUIRE(dynlib_load_options(&load.count, load.data(), "-l=", &libs, &n) == 0 && n == 1);
    void *answer = dlsym(libs[0]->handle, "fake_answer");
    const std::string long_call = std::string(1024, 'f') + "()";
    struct Case {
      std::string text;
      int code;
      uint64_t value;
    } cases[] = {
        {"0x10", 0, 16},
        {"010", 0, 8},
        {"", 0, 0},
        {"-1", 0, UINT64_MAX},
        {"12abc", DYNLIB_NOT_LOADED, 0},
        {"&fake_answer", 0, reinterpret_cast<uint64_t>(answer)},
        {"fake_make_value()", 0, 7},
        {"fake_answer", 0, 42},
        {"no_such_function()", DYNLIB_NOT_LOADED, 0},
        {"&no_such_symbol", DYNLIB_NOT_LOADED, 0},
        {long_call, DYNLIB_TOO_LONG, 0},
    };
    for (const Case &c : cases) {
      uint64_t v = 0;
      const int code = mpi_resolve_value(n, libs, c.text.c_str(), 8, &v);
      if (code != c.code || (code == 0 && v != c.value)) {
        std::fprintf(stderr, "value '%s': code %d value %llu\n", c.text.c_str(), code, (unsigned long long)v);
        return 1;
      }
    }
    // Width 4 keeps the low half; an empty list finds no symbol at all.
    uint32_t low = 0;
    REQUIRE(mpi_resolve_value(n, libs, "0x123456789", 4, &low) == 0 && low == 0x23456789u);
    uint64_t v = 0;
    REQUIRE(mpi_resolve_value(0, nullptr, "&fake_answer", 8, &v) == DYNLIB_NOT_LOADED);
    REQUIRE(mpi_resolve_value(0, nullptr, "fake_answer", 8, &v) == DYNLIB_NOT_LOADED);
    // The global scope: a list of one null entry.
    DynLib *global[1] = {nullptr};
    REQUIRE(mpi_resolve_value(1, global, "fake_answer", 4, &low) == 0 && low == 42);
    dynlib_close_list(&libs, n);
    return 0;
  });
}

TEST(MpiBinding, TypeSettingsAndConstants) {
  expect_child_ok(nullptr, [] {
    uint64_t table[MPI_TYPE_TABLE_SIZE] = {};
    int index = -1;
    REQUIRE(mpi_parse_type_setting_int(0, nullptr, "MPI_INT=0x4c000405", table, &index) == 0);
    REQUIRE(index == 4 && table[4] == 0x4c000405u);
    REQUIRE(mpi_parse_type_setting_int(0, nullptr, "MPI_INTEGER=5", table, &index) == DYNLIB_TOO_LONG && index == 14);
    REQUIRE(mpi_parse_type_setting_int(0, nullptr, "MPI_INT", table, &index) == DYNLIB_TOO_LONG);
    // A recognised name reports its index even when the value fails.
    REQUIRE(mpi_parse_type_setting_ptr(0, nullptr, "MPI_DOUBLE=&x", table, &index) == DYNLIB_NOT_LOADED && index == 9);
    // An option wins over the defaults and is consumed whatever it gave.
    Options o({"CONSTANT_X=9", "-keep", "CONSTANT_Y=bad"});
    const char *defaults[] = {"CONSTANT_X=1", "CONSTANT_Z=3"};
    int32_t v = 0;
    REQUIRE(mpi_resolve_constant(0, nullptr, "CONSTANT_X", &o.count, o.data(), 2, defaults, 4, &v) == 0 && v == 9);
    REQUIRE(o.count == 2 && std::strcmp(o.ptr[0], "-keep") == 0 && std::strcmp(o.ptr[2], "CONSTANT_X=9") == 0);
    REQUIRE(mpi_resolve_constant(0, nullptr, "CONSTANT_Y", &o.count, o.data(), 2, defaults, 4, &v) ==
            DYNLIB_NOT_LOADED);
    REQUIRE(o.count == 1);
    REQUIRE(mpi_resolve_constant(0, nullptr, "CONSTANT_Z", &o.count, o.data(), 2, defaults, 4, &v) == 0 && v == 3);
    REQUIRE(mpi_resolve_constant(0, nullptr, "CONSTANT_W", &o.count, o.data(), 2, defaults, 4, &v) ==
            DYNLIB_TOO_LONG);
    return 0;
  });
}

// The integer kind found by its probe: the defaults, the overrides consumed
// in order behind the options left, and the request conversion.
TEST(MpiBinding, IntegerFlavourByProbe) {
  expect_child_ok(nullptr, [] {
    Options o({"-x", "-mpilib=" + fake("int"), "-mpitype=MPI_INT=0x4c000406", "CONSTANT_THREAD_MULTIPLE=9", "-y"});
    MpiApi *api = nullptr;
    REQUIRE(mpi_api_open(&o.count, o.data(), &api) == 0 && api);
    REQUIRE(o.count == 2 && std::strcmp(o.ptr[0], "-x") == 0 && std::strcmp(o.ptr[1], "-y") == 0);
    // Each consumed option takes the first place behind the shortened part.
    REQUIRE(std::strcmp(o.ptr[2], "CONSTANT_THREAD_MULTIPLE=9") == 0 && std::strncmp(o.ptr[3], "-mpitype=", 9) == 0);
    REQUIRE(std::strncmp(o.ptr[4], "-mpilib=", 8) == 0);
    REQUIRE(api->comm_world == 0x44000000u && api->request_null == 0x2c000000u);
    REQUIRE(api->types[4] == 0x4c000406u && api->types[9] == 0x4c00080bu);
    REQUIRE(reinterpret_cast<uintptr_t>(api->status_ignore) == 1 && api->success == 0);
    REQUIRE(api->thread_multiple == 9 && api->err_count == 2 && api->borrowed == 0);
    *fake_var<int>("int", "fake_size") = 5;
    int size = 0;
    REQUIRE(api->Comm_size(api, api->comm_world, &size) == 0 && size == 5);
    const int message = 4;
    REQUIRE(api->Send(api, &message, 1, MPI_TYPE_INT, 3, 358, api->comm_world) == 0);
    REQUIRE(*fake_var<int>("int", "fake_send_type") == 0x4c000406);
    // Requests: the low halves reach MPI as ints and come back; three
    // requests take the allocated array, two the local one.
    long long *seen = fake_var<long long>("int", "fake_requests_seen");
    for (int count : {3, 2}) {
      MpiHandle slots[3] = {0xabcd000000000005ull, 6, 7};
      int index = -1, flag = 0;
      REQUIRE(api->Waitany(api, count, slots, &index, api->status_ignore) == 0);
      REQUIRE(seen[0] == 5 && seen[1] == 6 && slots[0] == 0xabcd000000000006ull && slots[1] == 7);
      REQUIRE(slots[2] == (count == 3 ? 8u : 7u));
      REQUIRE(api->Testany(api, count, slots, &index, &flag, api->status_ignore) == 0 && flag == 1);
      REQUIRE(seen[0] == 6 && slots[0] == 0xabcd000000000007ull);
    }
    MpiHandle null_request = 0xffff00002c000000ull;
    REQUIRE(api->is_null_request(api, &null_request) == 1 && api->is_null_comm(api, &null_request) == 0);
    api->destroy(&api);
    REQUIRE(api == nullptr);
    return 0;
  });
}

// Pointer handles: the probe order puts this kind first even when the
// integer kind's library comes first in the list.
TEST(MpiBinding, PointerFlavourProbedFirst) {
  expect_child_ok(nullptr, [] {
    Options o({"-mpilib=" + fake("int"), "-mpilib=" + fake("ptr")});
    MpiApi *api = nullptr;
    REQUIRE(mpi_api_open(&o.count, o.data(), &api) == 0);
    void *ptr_lib = dlopen(fake("ptr").c_str(), RTLD_NOW | RTLD_NOLOAD);
    REQUIRE(ptr_lib);
    REQUIRE(api->types[4] == reinterpret_cast<uint64_t>(dlsym(ptr_lib, "ompi_mpi_int")));
    REQUIRE(api->comm_world == reinterpret_cast<uint64_t>(dlsym(ptr_lib, "ompi_mpi_comm_world")));
    REQUIRE(api->status_ignore == nullptr && api->library_count == 2);
    dlclose(ptr_lib);
    api->destroy(&api);
    REQUIRE(!loaded("int") && !loaded("ptr"));

    // The pointer kind alone: handles pass through unchanged.
    Options p({"-mpilib=" + fake("ptr")});
    REQUIRE(mpi_api_open(&p.count, p.data(), &api) == 0);
    *fake_var<int>("ptr", "fake_size") = 3;
    int size = 0;
    REQUIRE(api->Comm_size(api, api->comm_world, &size) == 0 && size == 3);
    const int message = 4;
    REQUIRE(api->Send(api, &message, 1, MPI_TYPE_INT, 1, 358, api->comm_world) == 0);
    REQUIRE(*fake_var<uint64_t>("ptr", "fake_send_type") == api->types[4]);
    MpiHandle slots[3] = {11, 12, 13};
    int index = -1;
    REQUIRE(api->Waitany(api, 3, slots, &index, nullptr) == 0);
    REQUIRE(fake_var<long long>("ptr", "fake_requests_seen")[2] == 13 && slots[2] == 13);
    api->destroy(&api);
    return 0;
  });
}

// The flavour named by option or environment: no probe, no fallback.
TEST(MpiBinding, FlavourChoiceAndFailures) {
  expect_child_ok("1", [] {
    MpiApi *api = nullptr;
    // Named after a probe would have said otherwise; the last option counts.
    Options a({"-mpiapi=PPPP", "-mpilib=" + fake("ptr"), "-mpiapi=IIII"});
    REQUIRE(mpi_api_open(&a.count, a.data(), &api) == 0 && a.count == 0);
    REQUIRE(api->comm_world == 0x44000000u);
    api->destroy(&api);
    struct Case {
      std::vector<std::string> options;
      const char *env_api;
      int code;
    } cases[] = {
        {{"-mpilib=" + fake("int"), "-mpiapi=lam"}, nullptr, DYNLIB_TOO_LONG},
        {{"-mpilib=" + fake("int")}, "lam", DYNLIB_TOO_LONG},
        {{"-mpilib=" + fake("int"), "-mpitype=MPI_INTEGER=5"}, nullptr, DYNLIB_TOO_LONG},
        {{"-mpilib=" + fake("int"), "-mpitype=MPI_INT"}, nullptr, DYNLIB_TOO_LONG},
        {{"-mpilib=/nonexistent/libmpi.so"}, nullptr, DYNLIB_NOT_LOADED},
        // A weak MPI_Send that nothing defines is no MPI_Send.
        {{"-mpilib=" + fake("weaksend"), "-mpiapi=mpich"}, nullptr, DYNLIB_NOT_LOADED},
        {{"-mpilib=" + fake("noname")}, nullptr, DYNLIB_NOT_LOADED},
    };
    for (const Case &c : cases) {
      if (c.env_api) setenv("VEKA_ZARNO_MPI_MPIAPI", c.env_api, 1); else unsetenv("VEKA_ZARNO_MPI_MPIAPI");
      Options o(c.options);
      const int code = mpi_api_open(&o.count, o.data(), &api);
      if (code != c.code || api) {
        std::fprintf(stderr, "options '%s': code %d\n", c.options.back().c_str(), code);
        return 1;
      }
      REQUIRE(!loaded("int") && !loaded("weaksend") && !loaded("noname"));
    }
    unsetenv("VEKA_ZARNO_MPI_MPIAPI");
    REQUIRE(mpi_api_status(DYNLIB_TOO_LONG) == 1003 && mpi_api_status(DYNLIB_NOT_LOADED) == 1814 &&
            mpi_api_status(DYNLIB_NO_ENTRY) == 1815 && mpi_api_status(-4) == 1812 && mpi_api_status(-99) == 1813);
    return 0;
  });
}

// "-mpinoload": the global scope, the named library held until destroy;
// the library from the environment only without a "-mpilib=" option.
TEST(MpiBinding, GlobalScopeAndEnvironmentLibrary) {
  expect_child_ok(nullptr, [] {
    Options o({"-mpinoload", "-mpilib=" + fake("int"), "-keep", "-mpinoload"});
    MpiApi *api = nullptr;
    REQUIRE(mpi_api_open(&o.count, o.data(), &api) == 0);
    REQUIRE(o.count == 1 && std::strcmp(o.ptr[0], "-keep") == 0);
    REQUIRE(api->borrowed == 1 && api->library_count == 1 && api->libraries[0] == nullptr);
    REQUIRE(api->comm_world == 0x44000000u && loaded("int"));
    // The dynamic loader keeps a library that served a global-scope lookup
    // for the life of the process, so its unloading cannot be seen here.
    api->destroy(&api);

    setenv("VEKA_ZARNO_MPI_MPILIB", fake("ptr").c_str(), 1);
    Options e({"-mpilib=" + fake("int")});
    REQUIRE(mpi_api_open(&e.count, e.data(), &api) == 0);
    REQUIRE(api->library_count == 1 && !loaded("ptr") && api->comm_world == 0x44000000u);
    api->destroy(&api);
    Options none({});
    REQUIRE(mpi_api_open(&none.count, none.data(), &api) == 0);
    REQUIRE(api->library_count == 1 && loaded("ptr") && api->comm_world != 0x44000000u);
    api->destroy(&api);
    setenv("VEKA_ZARNO_MPI_MPILIB", std::string(4101, 'a').c_str(), 1);
    REQUIRE(mpi_api_open(&none.count, none.data(), &api) == DYNLIB_TOO_LONG);
    return 0;
  });
}

// A constructor is a symbol the loader resolves, never an address given as
// a number; it gets the options left after its own.
TEST(MpiBinding, Constructor) {
  const ChildResult r = in_child("1", [] {
    MpiApi *api = nullptr;
    Options num({"-mpictor=0x401000"});
    REQUIRE(mpi_api_open(&num.count, num.data(), &api) == DYNLIB_TOO_LONG && api == nullptr);
    Options num_lib({"-mpilib=" + fake("int"), "-mpictor=4198400"});
    REQUIRE(mpi_api_open(&num_lib.count, num_lib.data(), &api) == DYNLIB_TOO_LONG && !loaded("int"));
    setenv("VEKA_ZARNO_MPI_MPICTOR", "0x401000", 1);
    Options env({"-mpilib=" + fake("int")});
    REQUIRE(mpi_api_open(&env.count, env.data(), &api) == DYNLIB_TOO_LONG && !loaded("int"));
    unsetenv("VEKA_ZARNO_MPI_MPICTOR");
    // Without a library a symbol cannot resolve.
    Options nolib({"-mpictor=&fake_constructor"});
    REQUIRE(mpi_api_open(&nolib.count, nolib.data(), &api) == DYNLIB_NOT_LOADED);
    Options ok({"-mpinoload", "-mpilib=" + fake("int"), "-mpictor=&fake_constructor", "-mpiapi=lam"});
    REQUIRE(mpi_api_open(&ok.count, ok.data(), &api) == -2 && api == nullptr);
    REQUIRE(ok.count == 2 && !loaded("int"));
    return 0;
  });
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Failed to initialize MPI API: -11\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed to initialize MPI API: -2\n"), std::string::npos) << r.err;
}

// With nothing named the default libraries are searched; where the
// system's Open MPI is installed its defaults resolve by probing.
TEST(MpiBinding, DefaultLibrariesResolveTheSystemMpi) {
  void *probe = dlopen("libmpi.so", RTLD_LAZY | RTLD_NOLOAD);
  if (!probe) probe = dlopen("libmpi.so", RTLD_LAZY);
  if (!probe) GTEST_SKIP() << "no libmpi.so on this machine (install libopenmpi-dev)";
  const bool open_mpi = dlsym(probe, "ompi_mpi_comm_world") != nullptr;
  dlclose(probe);
  if (!open_mpi) GTEST_SKIP() << "libmpi.so is not Open MPI";
  expect_child_ok(nullptr, [] {
    unsetenv("VEKA_ZARNO_MPI_MPILIB");
    unsetenv("VEKA_ZARNO_MPI_MPIAPI");
    unsetenv("VEKA_ZARNO_MPI_MPICTOR");
    Options none({});
    MpiApi *api = nullptr;
    REQUIRE(mpi_api_open(&none.count, none.data(), &api) == 0 && api->library_count == 1);
    REQUIRE(api->comm_world == reinterpret_cast<uint64_t>(dlsym(api->libraries[0]->handle, "ompi_mpi_comm_world")));
    REQUIRE(api->types[MPI_TYPE_DOUBLE] != 0 && api->status_ignore == nullptr);
    api->destroy(&api);
    return 0;
  });
}

TEST(MpiBinding, DestroyAcceptsNull) {
  mpi_api_destroy(nullptr);
  MpiApi *api = nullptr;
  mpi_api_destroy(&api);
  SUCCEED();
}

// The "mpi" provider: one machine per other rank, every argument on each.
TEST(MpiProvider, MachinesFromTheJob) {
  expect_child_ok(nullptr, [] {
    *fake_var<int>("int", "fake_size") = 4;
    *fake_var<int>("int", "fake_rank") = 2;
    const VmcProvider *mpi = &vmc_default_providers[0];
    REQUIRE(std::strcmp(mpi->name, "mpi") == 0);
    VmConfig *config = nullptr;
    REQUIRE(mpi->make(nullptr, " (-mpiapi=mpich | -mpitype=MPI_INT=0x4c000405  -x) trailing", &config) == 0);
    REQUIRE(config && config->count == 3);
    int expected_rank[] = {0, 1, 3};
    int i = 0;
    for (VmMachine *m = config->machines; m; m = m->next, i++) {
      REQUIRE(m->transport == VM_TRANSPORT_MPI && m->rank == expected_rank[i] && m->speed == 1.0);
      REQUIRE(m->item_count == 5);
      REQUIRE(std::strcmp(m->items[0], "-mpinoload") == 0 && std::strcmp(m->items[1], "-mpiapi=mpich") == 0);
      REQUIRE(std::strcmp(m->items[3], "-x") == 0);
      REQUIRE(("-remoterank=" + std::to_string(expected_rank[i])) == m->items[4]);
    }
    vmc_free(nullptr, &config);
    *fake_var<int>("int", "fake_size") = 1;
    REQUIRE(mpi->make(nullptr, "(-mpiapi=mpich)", &config) == 0 && config && config->count == 0);
    vmc_free(nullptr, &config);
    REQUIRE(mpi->make(nullptr, "(-mpiapi=lam)", &config) == 1003 && !config);
    REQUIRE(mpi->make(nullptr, "(-mpiapi=mpich", &config) == 1003 && !config);
    // A bad world communicator makes Comm_size fail.
    REQUIRE(mpi->make(nullptr, "(-mpiapi=mpich -mpitype=CONSTANT_COMM_WORLD=1)", &config) == 1813 && !config);
    return 0;
  });
}

// Workers told to finish: one MPI_INT 4 per rank, with the tag.
TEST(MpiFinalize, SendsToWorkers) {
  expect_child_ok(nullptr, [] {
    *fake_var<int>("int", "fake_size") = 4;
    *fake_var<int>("int", "fake_rank") = 0;
    int *sends = fake_var<int>("int", "fake_sends");
    int *dest = fake_var<int>("int", "fake_send_dest");
    int *tag = fake_var<int>("int", "fake_send_tag");
    int *value = fake_var<int>("int", "fake_send_value");
    const char *opts[] = {"-mpiapi=mpich", "-tag=77"};
    REQUIRE(mpi_finalize_workers(-1, nullptr, 2, opts, 0) == 0);
    REQUIRE(*sends == 3 && dest[0] == 1 && dest[1] == 2 && dest[2] == 3);
    REQUIRE(tag[0] == 77 && tag[2] == 77 && value[1] == 4);
    REQUIRE(*fake_var<int>("int", "fake_send_type") == 0x4c000405);
    *sends = 0;
    REQUIRE(mpi_finalize_workers(-1, nullptr, 1, opts, 0) == 0 && *sends == 3 && tag[0] == 358);
    *sends = 0;
    const char *bad_tag[] = {"-mpiapi=mpich", "-tag=7x"};
    REQUIRE(mpi_finalize_workers(-1, nullptr, 2, bad_tag, 1) == 1003 && *sends == 0);
    REQUIRE(*fake_var<int>("int", "fake_aborts") == 0);
    const int ranks[] = {3, 1};
    REQUIRE(mpi_finalize_workers(2, ranks, 1, opts, 0) == 0 && *sends == 2 && dest[0] == 3 && dest[1] == 1);
    // A failed send: the others still go out; the abort flag aborts.
    *sends = 0;
    *fake_var<int>("int", "fake_fail_dest") = 2;
    REQUIRE(mpi_finalize_workers(-1, nullptr, 1, opts, 0) == 1813 && *sends == 2 && dest[1] == 3);
    REQUIRE(mpi_finalize_workers(-1, nullptr, 1, opts, 1) == 1813 && *fake_var<int>("int", "fake_aborts") == 1);
    REQUIRE(mpi_finalize_workers(0, nullptr, 0, nullptr, 0) == 0);
    const char *lam[] = {"-mpiapi=lam"};
    REQUIRE(mpi_finalize_workers(-1, nullptr, 1, lam, 0) == 1003);
    return 0;
  });
}

}  // namespace
