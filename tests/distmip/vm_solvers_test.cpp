// Opening, configuring and closing the remote solvers of a configuration,
// against a scripted transport entry whose handles record every call that
// reaches them through their own table root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "distmip/vm_solvers.h"
#include "runtime/dispatch.h"
#include "runtime/paramset.h"

namespace {

// Log shared by all the fakes below, in call order. Tests compare it whole, so an extra, missing
// or reordered call fails them.
std::vector<std::string> g_calls;
int g_open_status = 0;        // the status the entry reports for the machine below
// Counted from 0 since the last reset; -1 matches no open.
int g_fail_at = -1;           // the open that fails
// When set, the failing open still returns a handle beside its status, and the opener has to close
// that one too.
bool g_fail_with_handle = false;
int g_reject_param = -1;      // a parameter number the solvers refuse

// Passed off as an Environment by pointer cast, so the fields ahead of index have to sit where the
// dispatch code looks for them. fake_open allocates one for each handle it returns and fake_close
// deletes it; index is the number of the open and ties a logged call to its handle.
struct FakeSolver {
  uint32_t magic;
  const ApiDispatchRoot *root;
  FakeSolver *self;
  uint32_t magic2;
  int index;
};

int fake_index(Environment *e) { return reinterpret_cast<FakeSolver *>(e)->index; }

// The log entry comes before the delete because the index lives in the object.
int fake_close(Environment **e) {
  g_calls.push_back("close " + std::to_string(fake_index(*e)));
  delete reinterpret_cast<FakeSolver *>(*e);
  *e = nullptr;
  return 0;
}
// Logs before it refuses, so a rejected value still appears among the expected calls, as "int 1
// 2009=5" does ahead of the closes.
int fake_set_int(Environment *e, int n, int v) {
  g_calls.push_back("int " + std::to_string(fake_index(e)) + " " + std::to_string(n) + "=" + std::to_string(v));
  return n == g_reject_param ? 1015 : 0;
}
int fake_set_dbl(Environment *e, int n, double v) {
  g_calls.push_back("dbl " + std::to_string(fake_index(e)) + " " + std::to_string(n));
  return n == g_reject_param ? 1015 : 0;
}
int fake_set_defaults(Environment *e) {
  g_calls.push_back("defaults " + std::to_string(fake_index(e)));
  return 0;
}

// root keeps pointers into this same object's arrays, so the object must stay in place and outlive
// every handle. Slots not filled here stay null.
struct Tables {
  ApiFn plain[231] = {};
  ApiFn wide[231] = {};
  ApiDispatchRoot root = {};
  Tables() {
    plain[32] = reinterpret_cast<ApiFn>(fake_close);
    plain[API_SLOT_SETINTPARAM] = reinterpret_cast<ApiFn>(fake_set_int);
    plain[API_SLOT_SETDBLPARAM] = reinterpret_cast<ApiFn>(fake_set_dbl);
    wide[198] = reinterpret_cast<ApiFn>(fake_set_defaults);
    wide[API_SLOT_SETINTPARAM] = reinterpret_cast<ApiFn>(fake_set_int);
    root.table[API_GROUP_MAIN] = plain;
    // The tables of all widths lie in one flat array, at width times the number of groups plus the
    // group. The int setter sits in both widths, so the log reads alike whichever one a call
    // takes.
    root.table[API_WIDTH_L * API_GROUPS + API_GROUP_MAIN] = wide;
  }
} g_tables;

int g_opened = 0;
// Logs only the last argument, and adds "argv" when a pointer comes with a zero count, so an
// expected "open processtransport 0" also demands a null argv.
void *fake_open(const char *transport, int argc, const char **argv, int *status) {
  const int i = g_opened++;
  std::string call = std::string("open ") + transport + " " + std::to_string(argc);
  if (argc > 0) call += std::string(" ") + argv[argc - 1];
  else if (argv) call += " argv";
  g_calls.push_back(call);
  // The status is written on the failing open only. With g_fail_with_handle set, control falls
  // through and a handle is returned as well.
  if (i == g_fail_at) {
    *status = g_open_status;
    if (!g_fail_with_handle) return nullptr;
  }
  return new FakeSolver{ENV_MAGIC, &g_tables.root, nullptr, ENV_MAGIC2_REMOTE, i};
}

struct Machine {
  int32_t transport;
  std::vector<std::string> items;
  double speed;
  int from_default;
  std::vector<std::pair<int, int>> params, rampup;
};

struct Config {
  VmConfig *config = nullptr;
  explicit Config(const std::vector<Machine> &machines) {
    config = static_cast<VmConfig *>(mem_calloc(1, sizeof(VmConfig)));
    for (const Machine &m : machines) {
      VmMachine *v = vmc_append_machine(config);
      v->transport = m.transport;
      for (const auto &item : m.items) vmc_append_item(v, item.c_str());
      v->speed = m.speed;
      v->from_default = m.from_default;
      int st = 0;
      // A set is created only for a non-empty list; for an empty one the loop below runs zero
      // times and v->params is not touched.
      if (!m.params.empty()) v->params = param_pset_create(4, 64, &st);
      for (auto [n, val] : m.params) param_pset_add_int(v->params, n, val);
      if (!m.rampup.empty()) v->rampup_params = param_pset_create(4, 64, &st);
      for (auto [n, val] : m.rampup) param_pset_add_int(v->rampup_params, n, val);
    }
  }
  ~Config() { vmc_free(nullptr, &config); }
};

// Also restarts the open numbers at 0, on which the handle numbers in the expected calls depend.
void reset() {
  g_calls.clear();
  g_opened = 0;
  g_open_status = 0;
  g_fail_at = -1;
  g_fail_with_handle = false;
  g_reject_param = -1;
}

RemoteObjectLib g_lib = {fake_open, 0, nullptr};

}  // namespace

// The open step over its cases: the status, and the calls in their order
// (every failure closes what was opened, last first).
TEST(VmSolvers, OpenCases) {
  const Machine process = {VM_TRANSPORT_PROCESS, {}, 1.5, 0, {{1067, 1}}, {}};
  const Machine tcp = {VM_TRANSPORT_TCPIP, {"-keyfile=k", "-address=127.0.0.1:4000"}, 2.0, 0, {}, {}};
  const Machine local = {VM_TRANSPORT_LOCAL, {}, 1, 0, {}, {}};
  const Machine none = {VM_TRANSPORT_NONE, {}, 1, 0, {}, {}};
  const Machine rejecting = {VM_TRANSPORT_MPI, {"-remoterank=2"}, 1, 0, {{2009, 5}}, {}};
  struct Case {
    const char *what;
    std::vector<Machine> machines;
    int fail_at, open_status;
    bool with_handle;
    int reject;
    int status;
    std::vector<std::string> calls;
  } cases[] = {
      {"process then TCP", {process, tcp}, -1, 0, false, -1, 0,
       {"open processtransport 0", "int 0 1067=1", "open tcpiptransport 2 -address=127.0.0.1:4000"}},
      {"a local machine second", {process, local}, -1, 0, false, -1, 1811,
       {"open processtransport 0", "int 0 1067=1", "close 0"}},
      {"a machine without a transport", {none}, -1, 0, false, -1, 1811, {}},
      {"no handle and no status", {process, tcp}, 1, 0, false, -1, 1813,
       {"open processtransport 0", "int 0 1067=1", "open tcpiptransport 2 -address=127.0.0.1:4000", "close 0"}},
      {"no handle with a status", {tcp}, 0, 1812, false, -1, 1812, {"open tcpiptransport 2 -address=127.0.0.1:4000"}},
      {"a handle with a status", {process, tcp}, 1, 1812, true, -1, 1812,
       {"open processtransport 0", "int 0 1067=1", "open tcpiptransport 2 -address=127.0.0.1:4000", "close 1",
        "close 0"}},
      {"a parameter the solver rejects", {process, rejecting}, -1, 0, false, 2009, 1015,
       {"open processtransport 0", "int 0 1067=1", "open mpitransport 1 -remoterank=2", "int 1 2009=5", "close 1",
        "close 0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    g_fail_at = c.fail_at;
    g_open_status = c.open_status;
    g_fail_with_handle = c.with_handle;
    g_reject_param = c.reject;
    Config config(c.machines);
    // Starts as a non-null junk pointer, and count as -1, so the checks after a failure prove that
    // both were overwritten.
    VmSolver *solvers = reinterpret_cast<VmSolver *>(&config);
    int32_t count = -1;
    EXPECT_EQ(vm_open_solvers(nullptr, config.config, &g_lib, &solvers, &count), c.status);
    if (c.status) {
      EXPECT_EQ(solvers, nullptr);
      EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(g_calls, c.calls);
    if (!c.status) {
      ASSERT_EQ(count, 2);
      VmArray array;
      // The array shares the solvers' environment handles without owning them: after vmarray_free
      // they are still closed through solvers, last first.
      ASSERT_EQ(vmarray_create(count, solvers, &array), 0);
      EXPECT_EQ(vmarray_count(&array), 2);
      EXPECT_EQ(array.speeds[0], 1.5);
      EXPECT_EQ(array.speeds[1], 2.0);
      EXPECT_EQ(array.envs[1], solvers[1].env);
      vmarray_free(&array);
      EXPECT_EQ(vmarray_count(&array), 0);
      g_calls.clear();
      EXPECT_EQ(vm_close_solvers(nullptr, &solvers, count), 0);
      EXPECT_EQ(solvers, nullptr);
      EXPECT_EQ(g_calls, (std::vector<std::string>{"close 1", "close 0"}));
    }
  }
  // Closing does nothing and succeeds on a null list and on a null pointer to one, even with a
  // count of 3.
  VmSolver *none_open = nullptr;
  EXPECT_EQ(vm_close_solvers(nullptr, &none_open, 3), 0);
  EXPECT_EQ(vm_close_solvers(nullptr, nullptr, 3), 0);
}

// Ramp-up preparation with seed 10 over three machines, the first and third
// from default: defaults and seed first, then each machine's ramp-up values;
// the seed ends at 12. The plain machines are the one in the middle.
TEST(VmSolvers, RampupSeedsAndPlainMachines) {
  reset();
  const Machine a = {VM_TRANSPORT_PROCESS, {}, 1, 1, {{1067, 1}}, {{2010, 7}}};
  const Machine b = {VM_TRANSPORT_PROCESS, {}, 1, 0, {{1067, 2}}, {{2011, 8}}};
  const Machine c = {VM_TRANSPORT_PROCESS, {}, 1, 1, {}, {{2012, 9}}};
  Config config({a, b, c});
  VmSolver *solvers = nullptr;
  int32_t count = 0;
  ASSERT_EQ(vm_open_solvers(nullptr, config.config, &g_lib, &solvers, &count), 0);
  VmArray array;
  ASSERT_EQ(vmarray_create(count, solvers, &array), 0);
  int32_t plain[3] = {-1, -1, -1}, nplain = -1;
  vm_list_plain_machines(config.config, &array, plain, &nplain);
  ASSERT_EQ(nplain, 1);
  EXPECT_EQ(plain[0], 1);

  g_calls.clear();
  int32_t seed = 10;
  // The 1 picks the ramp-up sets. Machine 0 gets seed 10, machine 2 gets 11, and 12 is handed
  // back; machine 1 is not from default, so it is not reset and uses up no seed.
  ASSERT_EQ(vm_apply_machine_params(config.config, &array, 1, &seed), 0);
  EXPECT_EQ(seed, 12);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"defaults 0", "int 0 1124=10", "int 0 2010=7", "int 1 2011=8",
                                               "defaults 2", "int 2 1124=11", "int 2 2012=9"}));
  g_calls.clear();
  // With 0 the ordinary sets are applied, without defaults or seeds; machine 2 has no such set and
  // gets no call.
  ASSERT_EQ(vm_apply_machine_params(config.config, &array, 0, &seed), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"int 0 1067=1", "int 1 1067=2"}));
  // A refusal stops at once and leaves the seed alone.
  g_reject_param = 2011;
  seed = 10;
  // Machine 0 has already been given seed 10 when machine 1 refuses 2011, yet the caller's value
  // is still 10.
  EXPECT_EQ(vm_apply_machine_params(config.config, &array, 1, &seed), 1015);
  EXPECT_EQ(seed, 10);
  vmarray_free(&array);
  EXPECT_EQ(vm_close_solvers(nullptr, &solvers, count), 0);
}
