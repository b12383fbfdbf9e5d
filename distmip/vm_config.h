// Machine configurations of distributed runs: the records that list the
// machines of a run (how each remote solver is reached, the command-line
// items of its transport, the parameter values of its solver for the run and
// for the ramp-up), their release, and the table of providers that make a
// configuration from a name ("mpi") instead of a document. The XML reader and
// writer are in fileio/vmconfig.h.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct ParameterSet;

enum VmTransport : int32_t {
  VM_TRANSPORT_NONE = 0,
  VM_TRANSPORT_LOCAL = 1,
  VM_TRANSPORT_PROCESS = 2,
  VM_TRANSPORT_TCPIP = 3,
  VM_TRANSPORT_MPI = 4,
};

struct VmMachine {
  VmMachine *next;
  int32_t transport;  // VmTransport
  int32_t item_count;
  int32_t item_capacity;
  char **items;  // owned; a TCP/IP machine ends with "-address=H:P", an MPI one with "-remoterank=R"
  double speed;  // relative speed, 0 unless given
  ParameterSet *params;         // values for the whole run (null until the first)
  ParameterSet *rampup_params;  // values of the ramp-up ("rampup:" names)
  int32_t from_default;         // ramp-up starts from default parameter values
  char *host;                   // TCP/IP: owned host name
  int32_t rank;                 // MPI: rank, -1 until given
  int32_t port;                 // TCP/IP: port, -1 until given
};

struct VmConfig {
  VmMachine *machines;  // in document order
  int32_t count;
};

// A provider makes a configuration from a name and its arguments instead of
// an XML document: text equal to the name, or the name followed by "(".
typedef int (*VmcProviderFn)(Environment *env, const char *arguments, VmConfig **out);
struct VmcProvider {
  const char *name;  // NULL ends the table
  VmcProviderFn make;
};

// Releases a configuration and clears the pointer; NULL does nothing.
void vmc_free(Environment *env, VmConfig **config);
// A new machine appended to a configuration under construction (for
// providers): all fields empty, rank and port -1. NULL when memory runs out.
VmMachine *vmc_append_machine(VmConfig *config);
// Appends a copy of item to the machine's items. 0 or 1001.
int vmc_append_item(VmMachine *machine, const char *item);

// The providers the configuration functions consult, ending with a NULL name.
extern const VmcProvider vmc_default_providers[];
// The machines of the "mpi" provider for a job of `size` processes seen from
// `rank`: one MPI machine per other rank, in increasing order, each with the
// arguments as items and "-remoterank=R" last, speed 1. 0 or 1001.
int vmc_mpi_machines(const char *const *args, int32_t arg_count, int32_t size, int32_t rank, VmConfig **out);
