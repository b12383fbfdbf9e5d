// Loading the MPI link module that sits beside the transport library and the
// worker (libzarno1262remote_mpi.so), on first use.
#pragma once
#include <dlfcn.h>

#include <string>

#include "remote/wire.h"

namespace mpi_module {

struct Entries {
  wire::Link *(*link)(int peer, int tag, int finalize_tag) = nullptr;
  int (*init)(int *argc, char ***argv) = nullptr;
  void (*finalize)() = nullptr;
};

// The frames of the transport travel with this tag, away from the
// finalisation message's 358.
constexpr int FRAME_TAG = 1262;

// Loads the module from the folder (ending in '/'); false with dlerror's
// text when it cannot be loaded or lacks an entry.
inline bool load(const std::string &folder, Entries *e, std::string *why) {
  void *h = dlopen((folder + "libzarno1262remote_mpi.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!h) {
    const char *err = dlerror();
    *why = err ? err : "the MPI module cannot be loaded";
    return false;
  }
  e->link = reinterpret_cast<decltype(e->link)>(dlsym(h, "zarno_remote_mpi_link"));
  e->init = reinterpret_cast<decltype(e->init)>(dlsym(h, "zarno_remote_mpi_init"));
  e->finalize = reinterpret_cast<decltype(e->finalize)>(dlsym(h, "zarno_remote_mpi_finalize"));
  if (!e->link || !e->init || !e->finalize) {
    *why = "the MPI module lacks its entries";
    return false;
  }
  return true;
}

}  // namespace mpi_module
