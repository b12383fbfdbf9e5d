// The remote solvers of a machine configuration: one remote environment per
// machine, opened through the transport library's entry with the machine's
// command-line items and given the machine's parameter values, and the array
// of them the distributed MIP works with. Everything after the open goes
// through each solver's own table root.
#pragma once
#include <cstdint>

#include "distmip/remote_object.h"
#include "distmip/vm_config.h"
#include "runtime/core.h"

struct VmSolver {
  Environment *env;  // null when the machine's solver was not opened
  double speed;
};

struct VmArray {
  int32_t count;
  Environment **envs;
  double *speeds;
};

// Opens one solver per machine, in machine order. 0 with the array (at least
// one entry allocated) in *out and the machine count in *count; otherwise
// every solver opened so far is closed again, *out is null and *count 0:
// 1001, 1811 for a local machine or one without a transport, 1813 when the
// entry gave neither a handle nor a status, the entry's status, or the
// status of a parameter the solver refused.
int vm_open_solvers(Environment *env, const VmConfig *config, const RemoteObjectLib *lib, VmSolver **out,
                    int32_t *count);
// Closes every solver, last first, frees the array and clears *solvers; the
// first failing close's status. A null address or array does nothing.
int vm_close_solvers(Environment *env, VmSolver **solvers, int32_t count);

// Copies the handles and speeds (not the solvers). 1001 leaves it empty.
int vmarray_create(int32_t count, const VmSolver *solvers, VmArray *out);
void vmarray_free(VmArray *array);
int32_t vmarray_count(const VmArray *array);

// Indices of the machines without the from-default flag, among the first
// count machines; out has room for the array's count.
void vm_list_plain_machines(const VmConfig *config, const VmArray *array, int32_t *out, int32_t *out_count);

// Flag 0: each machine's parameter set to its solver. Flag 1: prepares the
// ramp-up: a from-default machine's solver gets its defaults back and the
// random seed *seed (which then grows by one), then every machine's ramp-up
// values. *seed is stored back only when every solver succeeded.
int vm_apply_machine_params(const VmConfig *config, const VmArray *array, int rampup, int32_t *seed);
