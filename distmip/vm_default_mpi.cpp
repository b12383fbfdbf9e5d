// The "mpi" configuration provider: in a process of an MPI job it makes one
// MPI machine for every other process of the world communicator. The name may
// be followed by an argument list in parentheses, "mpi(-a | -b)", whose
// arguments go to the MPI binding and to every remote machine, after
// "-mpinoload" (MPI is resolved in the process's own symbol scope).
#include <cstdio>
#include <cstring>

#include "distmip/mpi_api.h"
#include "distmip/vm_config.h"
#include "runtime/util.h"

namespace {

bool is_space(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 128 && ZRVisspacelookup[u];
}

struct ArgList {
  char **args = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  char *text = nullptr;  // the private copy the arguments point into
  ~ArgList() {
    mem_free(&args);
    mem_free(&text);
  }
  int append(char *arg) {
    if (count == capacity) {
      const uint64_t bytes = sizeof(char *) * static_cast<uint64_t>(capacity + 16);
      auto *grown = static_cast<char **>(args ? mem_realloc(args, bytes) : mem_alloc(bytes));
      if (!grown) return ZRVERR_NO_MEMORY;
      args = grown;
      capacity += 16;
    }
    args[count++] = arg;
    return 0;
  }
};

char kNoLoad[] = "-mpinoload";

// Cuts the text behind the provider's name into arguments: empty, or "("
// then arguments separated by white space or "|" up to ")". 0, 1001, 1003.
int parse_arguments(const char *text, ArgList *list) {
  if (int st = list->append(kNoLoad)) return st;
  list->text = str_duplicate(text ? text : "");
  if (!list->text) return ZRVERR_NO_MEMORY;
  char *p = list->text;
  while (is_space(*p)) p++;
  if (!*p) return 0;
  if (*p != '(') return ZRVERR_BAD_ARGUMENT;
  p++;
  for (;;) {
    while (is_space(*p) || *p == '|') p++;
    if (!*p) return ZRVERR_BAD_ARGUMENT;
    if (*p == ')') return 0;
    char *start = p;
    while (*p && !is_space(*p) && *p != '|' && *p != ')') p++;
    if (!*p) return ZRVERR_BAD_ARGUMENT;
    const bool last = *p == ')';
    *p++ = '\0';
    if (int st = list->append(start)) return st;
    if (last) return 0;
  }
}

}  // namespace

// One MPI machine per process of a job of `size` processes but the own
// `rank`, in increasing rank order; each gets every argument and its
// "-remoterank=R". Exposed for the provider and its tests.
int vmc_mpi_machines(const char *const *args, int32_t arg_count, int32_t size, int32_t rank, VmConfig **out) {
  *out = nullptr;
  auto *config = static_cast<VmConfig *>(mem_calloc(1, sizeof(VmConfig)));
  if (!config) return ZRVERR_NO_MEMORY;
  int st = 0;
  for (int32_t r = 0; !st && size >= 2 && r < size; r++) {
    if (r == rank) continue;
    VmMachine *m = vmc_append_machine(config);
    if (!m) {
      st = ZRVERR_NO_MEMORY;
      break;
    }
    m->transport = VM_TRANSPORT_MPI;
    m->speed = 1.0;
    m->rank = r;
    for (int32_t i = 0; !st && i < arg_count; i++) st = vmc_append_item(m, args[i]);
    char item[32];
    std::snprintf(item, sizeof item, "-remoterank=%d", r);
    if (!st) st = vmc_append_item(m, item);
  }
  if (st) {
    vmc_free(nullptr, &config);
    return st;
  }
  *out = config;
  return 0;
}

// The provider: the size and rank of the job come from the MPI binding,
// opened on a copy of the arguments (it consumes the options it reads,
// while every machine still gets them all) and closed again at once.
static int vmc_default_mpi(Environment *, const char *text, VmConfig **out) {
  *out = nullptr;
  ArgList list;
  if (int st = parse_arguments(text, &list)) return st;
  auto *copy = static_cast<char **>(mem_alloc(sizeof(char *) * static_cast<uint64_t>(list.count)));
  if (!copy) return ZRVERR_NO_MEMORY;
  std::memcpy(copy, list.args, sizeof(char *) * static_cast<size_t>(list.count));
  int copy_count = list.count;
  MpiApi *api = nullptr;
  const int code = mpi_api_open(&copy_count, copy, &api);
  mem_free(&copy);
  if (code) {
    remote_trace(1, "Failed to initialize MPI API: %d\n", code);
    return mpi_api_status(code);
  }
  int size = 0, rank = 0;
  const bool ok = api->Comm_size(api, api->comm_world, &size) == 0 && api->Comm_rank(api, api->comm_world, &rank) == 0;
  api->destroy(&api);
  if (!ok) return ZRVERR_EXTERNAL_FAILURE;
  return vmc_mpi_machines(list.args, list.count, size, rank, out);
}

const VmcProvider vmc_default_providers[] = {{"mpi", vmc_default_mpi}, {nullptr, nullptr}};
