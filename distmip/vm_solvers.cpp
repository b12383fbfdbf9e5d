// Opening, configuring and closing the remote solvers of a configuration.
#include "distmip/vm_solvers.h"

#include "runtime/dispatch.h"
#include "runtime/params.h"
#include "runtime/paramset.h"

namespace {

constexpr int SLOT_CLOSE = 32, SLOT_SETDEFAULTS = 198;

// The root's table is laid out width by width with API_GROUPS entries each, so the group's index
// is width * API_GROUPS + API_GROUP_MAIN. A solver without a root gives null, which the callers
// turn into ZRVERR_UNSUPPORTED.
const ApiFn *group_slots(Environment *solver, int width) {
  if (!api_has_root(solver)) return nullptr;
  return static_cast<const ApiFn *>(solver->dispatch_root->table[width * API_GROUPS + API_GROUP_MAIN]);
}

// Closes a solver through the plain close of its own root.
int close_solver(Environment **handle) {
  const ApiFn *slots = group_slots(*handle, API_WIDTH_PLAIN);
  auto close = slots ? reinterpret_cast<int (*)(Environment **)>(slots[SLOT_CLOSE]) : nullptr;
  if (!close) return ZRVERR_UNSUPPORTED;
  return close(handle);
}

const char *transport_name(int32_t transport) {
  switch (transport) {
    case VM_TRANSPORT_PROCESS: return "processtransport";
    case VM_TRANSPORT_TCPIP: return "tcpiptransport";
    case VM_TRANSPORT_MPI: return "mpitransport";
    default: return nullptr;  // local, or none: no solver can be opened
  }
}

// Resets a solver to its defaults and gives it a random seed, through the L
// width of its own root.
int reset_with_seed(Environment *solver, int32_t seed) {
  // Both entries are looked up before either is called, so an unsupported solver keeps its
  // settings. The defaults come first because they would overwrite a seed set earlier.
  const ApiFn *slots = group_slots(solver, API_WIDTH_L);
  auto defaults = slots ? reinterpret_cast<int (*)(Environment *)>(slots[SLOT_SETDEFAULTS]) : nullptr;
  auto set_int = slots ? reinterpret_cast<int (*)(Environment *, int, int)>(slots[API_SLOT_SETINTPARAM]) : nullptr;
  if (!defaults || !set_int) return ZRVERR_UNSUPPORTED;
  int st = defaults(solver);
  return st ? st : set_int(solver, kParamRandomseed.number, seed);
}

}  // namespace

int vm_open_solvers(Environment *env, const VmConfig *config, const RemoteObjectLib *lib, VmSolver **out,
                    int32_t *count) {
  *out = nullptr;
  *count = 0;
  // A null configuration counts as zero machines: the call succeeds with one zeroed entry and a
  // count of 0.
  const int32_t n = config ? config->count : 0;
  if (n < 0 || !lib || !lib->open) return ZRVERR_NO_MEMORY;
  // Zeroed entries matter: a null env marks a solver that was not opened, and both closing loops
  // skip it.
  auto *solvers = static_cast<VmSolver *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(VmSolver)));
  if (!solvers) return ZRVERR_NO_MEMORY;
  int st = 0;
  int32_t i = 0;
  for (const VmMachine *m = config ? config->machines : nullptr; m && i < n; m = m->next, ++i) {
    const char *name = transport_name(m->transport);
    if (!name) {
      st = ZRVERR_UNSUPPORTED;
      break;
    }
    int open_status = 0;
    const char **argv = m->item_count > 0 ? const_cast<const char **>(m->items) : nullptr;
    solvers[i].env = static_cast<Environment *>(lib->open(name, m->item_count > 0 ? m->item_count : 0, argv,
                                                          &open_status));
    if (!solvers[i].env) {
      st = open_status ? open_status : ZRVERR_EXTERNAL_FAILURE;
      break;
    }
    // A handle can arrive together with a failing status. It is already stored in entry i, so the
    // cleanup below closes it too.
    if (open_status) {
      st = open_status;
      break;
    }
    st = param_pset_apply_via_api(solvers[i].env, m->params);
    if (st) break;
    solvers[i].speed = m->speed;
  }
  // Every failure leaves the loop with i at the failing machine: if the third one fails, i is 2
  // and entries 2, 1, 0 are visited. Statuses of these closes are dropped so that the caller sees
  // the original failure.
  if (st) {
    // Entry i included when it holds a handle.
    for (int32_t j = (i < n ? i : n - 1); j >= 0; --j)
      if (solvers[j].env) close_solver(&solvers[j].env);
    mem_free(&solvers);
    return st;
  }
  *out = solvers;
  *count = n;
  return 0;
}

int vm_close_solvers(Environment *env, VmSolver **solvers, int32_t count) {
  if (!solvers || !*solvers) return 0;
  int first = 0;
  for (int32_t i = count - 1; i >= 0; --i) {
    Environment *handle = (*solvers)[i].env;
    if (!handle) continue;
    // A failing close does not stop the loop; the remaining solvers still get theirs, and the
    // array is freed either way.
    int st = close_solver(&handle);
    if (st && !first) first = st;
  }
  mem_free(solvers);
  return first;
}

int vmarray_create(int32_t count, const VmSolver *solvers, VmArray *out) {
  *out = VmArray{0, nullptr, nullptr};
  // At least one element is requested, so a count of 0 still yields two allocated arrays.
  const uint64_t n = static_cast<uint64_t>(count > 0 ? count : 1);
  auto *envs = static_cast<Environment **>(mem_alloc(n * sizeof(Environment *)));
  auto *speeds = static_cast<double *>(mem_alloc(n * sizeof(double)));
  // One allocation may succeed while the other fails, so both pointers are released.
  if (!envs || !speeds) {
    mem_free(&envs);
    mem_free(&speeds);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t i = 0; i < count; ++i) {
    envs[i] = solvers[i].env;
    speeds[i] = solvers[i].speed;
  }
  *out = VmArray{count > 0 ? count : 0, envs, speeds};
  return 0;
}

// Only the two arrays go; the solvers stay open, since their handles are still held by the
// VmSolver array that vm_close_solvers works on.
void vmarray_free(VmArray *array) {
  if (!array) return;
  mem_free(&array->envs);
  mem_free(&array->speeds);
  array->count = 0;
}

int32_t vmarray_count(const VmArray *array) { return array ? array->count : 0; }

// The position in the machine list doubles as the solver's index in the array. With from_default
// flags 0, 1, 0 the result is {0, 2} and a count of 2.
void vm_list_plain_machines(const VmConfig *config, const VmArray *array, int32_t *out, int32_t *out_count) {
  int32_t written = 0, j = 0;
  for (const VmMachine *m = config ? config->machines : nullptr; m && j < vmarray_count(array); m = m->next, ++j)
    if (!m->from_default) out[written++] = j;
  *out_count = written;
}

int vm_apply_machine_params(const VmConfig *config, const VmArray *array, int rampup, int32_t *seed) {
  int32_t next_seed = seed ? *seed : 0;
  int32_t i = 0;
  for (const VmMachine *m = config ? config->machines : nullptr; m && i < vmarray_count(array); m = m->next, ++i) {
    Environment *solver = array->envs[i];
    int st = 0;
    if (!rampup) {
      st = param_pset_apply_via_api(solver, m->params);
    } else {
      // Only from-default machines use up a seed. Starting at 5 with the first and third of three
      // machines flagged, they get 5 and 6, and *seed ends at 7. The reset must precede the
      // ramp-up values, which it would otherwise wipe out.
      if (m->from_default) st = reset_with_seed(solver, next_seed++);
      if (!st) st = param_pset_apply_via_api(solver, m->rampup_params);
    }
    // Machines handled before the failure keep their new settings.
    if (st) return st;
  }
  if (rampup && seed) *seed = next_seed;
  return 0;
}
