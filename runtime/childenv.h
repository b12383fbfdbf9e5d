// Child environments and parameter snapshots.
#pragma once
#include "runtime/core.h"

// Copies of the five parameter blocks of an environment.
struct ParamSnapshot {
  unsigned char *general;
  unsigned char *mip;
  unsigned char *barrier;
  unsigned char *qp;
  unsigned char *network;
};

// A host child (not of a child: 1019) with all of the parent's parameters,
// outside any thread team.
Environment *env_create_parallel_child(Environment *env, int *status);
// Frees a child of env (1003 for a child of another environment).
int env_free_child(Environment *env, Environment **child);
// An internal clone with default parameters plus the inherited subset;
// callbacks cleared (state 2); keeps the thread-team context.
Environment *env_clone(Environment *env, int *status);
// A clone (env_clone) of parent that a caller owns for one task, freed
// when the owner goes out of scope; env is null when the clone failed, and
// *status (may be null) then holds the reason.
struct ClonedEnv {
  Environment *parent;
  Environment *env = nullptr;
  ClonedEnv(Environment *p, int *status) : parent(p) { env = env_clone(p, status); }
  ClonedEnv(const ClonedEnv &) = delete;
  ClonedEnv &operator=(const ClonedEnv &) = delete;
  ~ClonedEnv() {
    if (env) env_free_child(parent, &env);
  }
};
// A clone as env_clone makes it (default parameters plus the inherited
// subset, callbacks cleared, the thread-team context and the processors
// kept) that stands on its own: it is no child on env's object list, and
// what is made in it (problems, its own children) belongs to it. A task
// on another thread gets one, so that the work on its problems is charged
// to the task's own counter, never to env's. Freed by env_free_detached.
Environment *env_clone_detached(Environment *env, int *status);
// Frees a detached clone; its lock-wait time goes to env.
void env_free_detached(Environment *env, Environment **clone);
// An internal clone with all parameters; callbacks kept (state 0) or cleared.
Environment *env_clone_with_params(Environment *env, int keep_callbacks, int *status);
void env_copy_params(Environment *to, Environment *from);
void env_copy_some_params(Environment *to, Environment *from);
int env_save_params(Environment *env, ParamSnapshot **out);
void env_restore_params(Environment *env, const ParamSnapshot *snapshot);
void env_free_param_snapshot(ParamSnapshot **snapshot);
// Clears the LP, network, MIP control and profiling functions without a
// message; 1 when any of the first three kinds was set.
int env_clear_callbacks_quiet(Environment *env);
