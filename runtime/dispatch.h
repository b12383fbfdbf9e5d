// The dispatch root every environment handle carries: the shape of the table
// through which the exported functions reach their implementations, and the
// function that hands out the root. The exported interface (autosrc/) fills
// the tables and defines api_root; the runtime stores the root in each new
// environment and calls through its slots where an operation must run as the
// exported function would (applying a parameter set).
#pragma once

#include "runtime/core.h"

// A slot of a group table; each slot is called through its own function type.
typedef void (*ApiFn)(void);

// Widths and groups of the root: entry width * API_GROUPS + group. The root
// has nine widths; a local environment fills the first three (plain, S and L)
// and leaves the rest null, a remote environment's root fills words of the
// others with operations only a remote solver answers.
enum : int { API_WIDTH_PLAIN = 0, API_WIDTH_S = 1, API_WIDTH_L = 2, API_GROUPS = 12, API_WIDTHS = 9 };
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

// Main-group slots called from outside the wrappers.
enum : int {
  API_SLOT_GETCHANNELS = 80,
  API_SLOT_GETERRORSTRING = 99,
  API_SLOT_MSGSTR = 170,
  API_SLOT_READCOPYPROB = 189,
  API_SLOT_SETDBLPARAM = 197,
  API_SLOT_SETINTPARAM = 199,
  API_SLOT_SETLONGPARAM = 201,
  API_SLOT_SETSTRPARAM = 206,
  API_SLOT_WRITEPROB = 229,
};

// 108 group tables; each is its slots followed by a 64-bit flag word. Words
// 36 and above are null on a local root; nothing local reads them.
struct ApiDispatchRoot {
  const void *table[API_WIDTHS * API_GROUPS];
};

// The root of the exported interface, given to every new local environment.
// The interface layer defines it and installs env_dispatch_root_hook when the
// library starts; without the interface the hook stays null, which leaves
// environments without a root (treated as no handle by the wrappers).
const ApiDispatchRoot *api_root();
extern const ApiDispatchRoot *(*env_dispatch_root_hook)();

// A handle the wrappers can dispatch on. A handle without a root is treated
// like no handle at all, so that a zeroed or stale block cannot make a wrapper
// jump through a null table.
inline bool api_has_root(const Environment *e) { return e && e->dispatch_root; }
