// The frame shared by every exported function: the dispatch root, handle
// acceptance, the environment check of the implementations, the status report
// and the report of an unsupported operation.
#pragma once
#include <cstdint>

#include "runtime/core.h"

#define ZRV_EXPORT __attribute__((visibility("default")))

// A slot of a group table; each slot is called through its own function type.
typedef void (*ApiFn)(void);

// Widths and groups of the root: entry width * API_GROUPS + group.
enum : int { API_WIDTH_PLAIN = 0, API_WIDTH_S = 1, API_WIDTH_L = 2, API_GROUPS = 12 };
enum : int {
  API_GROUP_EXT = 0,
  API_GROUP_BARRIER = 1,
  API_GROUP_MAIN = 2,
  API_GROUP_REMOTE = 3,
  API_GROUP_INDICATOR = 4,
  API_GROUP_MIP = 5,
  API_GROUP_NETWORK = 6,
  API_GROUP_QP = 7,
  API_GROUP_QC = 8,
  API_GROUP_DIST = 9,
  API_GROUP_EXTDIST = 10,
};

// Main-group slots the unsupported-operation report goes through.
enum : int { API_SLOT_GETCHANNELS = 80, API_SLOT_GETERRORSTRING = 99, API_SLOT_MSGSTR = 170 };

// 36 group tables; each is its slots followed by a 64-bit flag word.
struct ApiDispatchRoot {
  const void *table[3 * API_GROUPS];
};

// The root every local environment carries.
extern const ApiDispatchRoot api_static_root;
const ApiDispatchRoot *api_root();

// A handle the wrappers can dispatch on. A handle without a root is treated
// like no handle at all, so that a zeroed or stale block cannot make a wrapper
// jump through a null table.
inline bool api_has_root(const Environment *e) { return e && e->dispatch_root; }

// The owning environment of a problem whose first word points to itself.
Environment *api_problem_env(const void *problem);
// The owning environment of a channel (its first word).
Environment *api_channel_env(const void *channel);

// Step 1 of every implementation: the working environment of a handle whose
// magic words are in place, otherwise NULL.
Environment *api_accept_handle(const Environment *handle);

// The environment check: 1002 for no complete environment, 1804 while an
// informational callback runs on the environment or an ancestor (accepted
// when accept_info is set), 1806 for a problem of another environment.
int api_env_check(Environment *env, const Problem *lp, int accept_info);

// Final step of an implementation: 0 unchanged, a positive status printed
// on the error channel and returned, a negative one returned positive.
int api_report(Environment *env, int status);

// Prints the error line of code through the plain-width main table of the
// environment's own root (slots 99, 80 and 170); nothing when one is empty.
void err_report_through_api_table(Environment *env, int code);

// The error line of a code formatted without an environment (1..99999),
// or NULL.
char *api_errstr_without_env(int code, char *buffer);
