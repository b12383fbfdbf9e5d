// Records of machine configurations: building machines and their items, and
// releasing a configuration whole.
#include "distmip/vm_config.h"

#include <cstring>

#include "runtime/paramset.h"
#include "runtime/util.h"

VmMachine *vmc_append_machine(VmConfig *config) {
  auto *m = static_cast<VmMachine *>(mem_calloc(1, sizeof(VmMachine)));
  if (!m) return nullptr;
  // Zero is a usable rank, so the zeroed record needs -1 to mean not given.
  m->rank = -1;
  m->port = -1;
  // Following the address of each link makes an empty list the same case as a filled one, and
  // appending at the end keeps the machines in document order.
  VmMachine **tail = &config->machines;
  while (*tail) tail = &(*tail)->next;
  *tail = m;
  config->count++;
  return m;
}

// The item array grows to twice its size, at least 16 entries.
int vmc_append_item(VmMachine *machine, const char *item) {
  // The copy is made before the array is touched, so running out of memory at either step leaves
  // the machine's items as they were.
  char *copy = str_duplicate(item ? item : "");
  if (!copy) return ZRVERR_NO_MEMORY;
  const int32_t n = machine->item_count;
  if (n == machine->item_capacity) {
    // The first item gives a capacity of 16, the 17th 32, the 33rd 64.
    const int32_t cap = n < 8 ? 16 : 2 * n;
    const uint64_t bytes = sizeof(char *) * static_cast<uint64_t>(cap);
    auto *grown = static_cast<char **>(machine->items ? mem_realloc(machine->items, bytes) : mem_alloc(bytes));
    if (!grown) {
      mem_free(&copy);
      return ZRVERR_NO_MEMORY;
    }
    machine->items = grown;
    machine->item_capacity = cap;
  }
  machine->items[machine->item_count++] = copy;
  return 0;
}

void vmc_free(Environment *, VmConfig **config) {
  if (!config || !*config) return;
  VmMachine *m = (*config)->machines;
  while (m) {
    // The link has to be read before its record is released.
    VmMachine *next = m->next;
    param_pset_free(&m->params);
    param_pset_free(&m->rampup_params);
    for (int32_t i = 0; i < m->item_count; i++) mem_free(&m->items[i]);
    mem_free(&m->items);
    mem_free(&m->host);
    mem_free(&m);
    m = next;
  }
  mem_free(config);
}
