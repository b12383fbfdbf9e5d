// Finding the transport library's entry that opens remote environments, the
// loading of libraries named by options ("-l=name", "-mpilib=name") shared
// by the loaders of distributed runs, and their trace on standard error
// (level from VEKA_ZARNO_REMOTE_OBJECT_TRACE, read at every message).
#pragma once
#include <cstdint>

#include "runtime/core.h"

// Internal result codes of the loaders (0 is success).
enum : int {
  DYNLIB_NO_MEMORY = -3,
  DYNLIB_TOO_LONG = -11,   // a path or value too long, or a name matching nothing
  DYNLIB_NOT_LOADED = -12, // a library failed to load, or a symbol was not found
  DYNLIB_NO_ENTRY = -13,   // the entry point was not found
};

// One library opened with lazy binding and global symbol scope; the path it
// was opened under follows the record in the same allocation.
struct DynLib {
  void *handle;
  const char *path;
};

// The entry of the transport library: opens a remote environment over the
// named transport with the machine's command-line items.
typedef void *(*RemoteOpenFn)(const char *transport, int argc, const char **argv, int *status);

struct RemoteObjectLib {
  RemoteOpenFn open;
  int32_t library_count;
  DynLib **libraries;  // null when the entry was found in the process itself
};

// Finds the entry in the process, else loads "libzarno1262remote.so".
// 0 with the record in *out; 1814, 1815 or 1001 with nothing allocated or
// loaded.
int remote_object_load(RemoteObjectLib **out);
// Closes the record's libraries, last loaded first, frees it, clears *lib.
void remote_object_unload(RemoteObjectLib **lib);

// Loads every library named by an active option that begins with prefix and
// moves those options behind the active part (the count shrinks by one per
// option, the others keep their order). 0 or an internal code; on failure
// nothing stays loaded (options consumed before it stay consumed).
int dynlib_load_options(int *option_count, char **options, const char *prefix, DynLib ***list, int *count);
// Closes the libraries of a list, last first, and frees it.
void dynlib_close_list(DynLib ***list, int count);

// The trace level now; a message of level L is written when it is >= L.
int remote_trace_level();
// Writes a message of the level with its prefix "ZARNO REMOTE OBJECT [pid] L ".
void remote_trace(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Formats onto standard error and flushes it.
void remote_trace_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
