// The MPI binding: this library never links MPI. It resolves the MPI
// functions, handles and constants it needs by name in libraries loaded at
// run time (or in the process's own symbol scope) and gathers them in one
// record whose operations hide whether the MPI in use has pointer handles
// ("openmpi", signature "PPPP") or 32-bit integer handles ("mpich", "IIII").
// Every value can be overridden by an option in one text syntax: a number,
// "&symbol" (its address), "function()" (its result) or "variable" (the
// value stored there).
#pragma once
#include <cstdint>

#include "distmip/remote_object.h"

struct MpiApi;

// Datatype indexes the operations take (positions in the type table).
enum : int {
  MPI_TYPE_BYTE = 0,
  MPI_TYPE_UNSIGNED_CHAR,
  MPI_TYPE_SHORT,
  MPI_TYPE_UNSIGNED_SHORT,
  MPI_TYPE_INT,
  MPI_TYPE_UNSIGNED,
  MPI_TYPE_LONG_LONG,
  MPI_TYPE_UNSIGNED_LONG_LONG,
  MPI_TYPE_FLOAT,
  MPI_TYPE_DOUBLE,
  MPI_TYPE_TABLE_SIZE = 14,  // with the four handle entries behind the datatypes
};

// Handles travel in 8-byte slots; the integer flavour uses the low half.
typedef uint64_t MpiHandle;

struct MpiApi {
  int (*Init_thread)(MpiApi *, int *argc, char ***argv, int required, int *provided);
  int (*Initialized)(MpiApi *, int *flag);
  int (*Query_thread)(MpiApi *, int *level);
  int (*Finalize)(MpiApi *);
  int (*Abort)(MpiApi *, MpiHandle comm, int code);
  int (*Send)(MpiApi *, const void *buf, int count, int type, int dest, int tag, MpiHandle comm);
  int (*Recv)(MpiApi *, void *buf, int count, int type, int source, int tag, MpiHandle comm, void *status);
  int (*Bcast)(MpiApi *, void *buf, int count, int type, int root, MpiHandle comm);
  int (*Comm_size)(MpiApi *, MpiHandle comm, int *size);
  int (*Comm_rank)(MpiApi *, MpiHandle comm, int *rank);
  int (*Comm_free)(MpiApi *, MpiHandle *comm);
  int (*Group_free)(MpiApi *, MpiHandle *group);
  int (*Cancel)(MpiApi *, MpiHandle *request);
  int (*Request_get_status)(MpiApi *, MpiHandle request, int *flag, void *status);
  int (*Request_free)(MpiApi *, MpiHandle *request);
  int (*Get_count)(MpiApi *, const void *status, int type, int *count);
  int (*Waitany)(MpiApi *, int count, MpiHandle *requests, int *index, void *status);
  int (*Comm_group)(MpiApi *, MpiHandle comm, MpiHandle *group);
  int (*Group_incl)(MpiApi *, MpiHandle group, int n, const int *ranks, MpiHandle *out);
  int (*Comm_create)(MpiApi *, MpiHandle comm, MpiHandle group, MpiHandle *out);
  int (*Irecv)(MpiApi *, void *buf, int count, int type, int source, int tag, MpiHandle comm, MpiHandle *request);
  int (*Iprobe)(MpiApi *, int source, int tag, MpiHandle comm, int *flag, void *status);
  int (*Testany)(MpiApi *, int count, MpiHandle *requests, int *index, int *flag, void *status);
  int (*Test_cancelled)(MpiApi *, const void *status, int *flag);
  int (*Wait)(MpiApi *, MpiHandle *request, void *status);
  int (*Get_processor_name)(MpiApi *, char *name, int *length);

  MpiHandle comm_world;
  MpiHandle comm_null;
  MpiHandle group_null;
  MpiHandle request_null;
  void *status_ignore;

  int32_t success;
  int32_t err_count;
  int32_t thread_single;
  int32_t thread_funneled;
  int32_t thread_serialized;
  int32_t thread_multiple;

  int (*is_null_comm)(const MpiApi *, const MpiHandle *);
  int (*is_null_group)(const MpiApi *, const MpiHandle *);
  int (*is_null_request)(const MpiApi *, const MpiHandle *);

  int32_t library_count;
  DynLib **libraries;  // one null entry: the process's global scope
  void (*destroy)(MpiApi **);
  int32_t borrowed;  // the list belongs to somebody else

  // The flavour's own part: the type table (32-bit values zero-extended in
  // the integer flavour) and the resolved entry points, in operation order.
  uint64_t types[MPI_TYPE_TABLE_SIZE];
  void *entry[26];
  // Libraries loaded by "-mpilib=" or the environment while the list is the
  // global scope: their symbols take part in the global lookups, so they
  // stay loaded as long as the record and are closed with it.
  int32_t held_count;
  DynLib **held;
};

// A constructor named by "-mpictor=" or VEKA_ZARNO_MPI_MPICTOR; on 0 the
// record it made owns the library list.
typedef int (*MpiApiConstructor)(int library_count, DynLib **libraries, int option_count, char **options,
                                 MpiApi **out);

// A builder of one flavour; consumes "-mpitype=" and constant options.
typedef int (*MpiApiBuilder)(int library_count, DynLib **libraries, const char *const *type_defaults,
                             const char *const *constant_defaults, const char *status_default, int *option_count,
                             char **options, int borrowed, MpiApi **out);

struct MpiFlavour {
  const char *name;
  const char *signature;
  MpiApiBuilder build;
  const char *const *type_defaults;      // 14
  const char *const *constant_defaults;  // 6
  const char *status_default;
  int (*probe)(int library_count, DynLib **libraries);
};
extern const MpiFlavour mpi_flavours[];  // ended by a row whose name is null

// Chooses libraries, constructor and flavour from the options (consumed),
// then the environment, then the defaults, and builds the record. 0 with
// *out set, or an internal code with nothing open; *option_count always
// holds the options left active.
int mpi_api_open(int *option_count, char **options, MpiApi **out);
// Internal code of the loaders and of the opening -> status.
int mpi_api_status(int code);

int mpi_api_build_int(int library_count, DynLib **libraries, const char *const *type_defaults,
                      const char *const *constant_defaults, const char *status_default, int *option_count,
                      char **options, int borrowed, MpiApi **out);
int mpi_api_build_ptr(int library_count, DynLib **libraries, const char *const *type_defaults,
                      const char *const *constant_defaults, const char *status_default, int *option_count,
                      char **options, int borrowed, MpiApi **out);
void mpi_api_destroy(MpiApi **api);

int mpi_probe_openmpi(int library_count, DynLib **libraries);
int mpi_probe_mpich(int library_count, DynLib **libraries);

// Resolves a value text into 4 or 8 bytes at out: 0, -11 or -12.
int mpi_resolve_value(int library_count, DynLib **libraries, const char *text, int width, void *out);
// name=VALUE from the active options (consumed) or else from the defaults.
int mpi_resolve_constant(int library_count, DynLib **libraries, const char *name, int *option_count,
                         char **options, int default_count, const char *const *defaults, int width, void *out);
// NAME=VALUE into the type table; *index is the name's index (14 when none).
int mpi_parse_type_setting_int(int library_count, DynLib **libraries, const char *setting, uint64_t *table, int *index);
int mpi_parse_type_setting_ptr(int library_count, DynLib **libraries, const char *setting, uint64_t *table, int *index);

// Tells MPI workers to finish: one MPI_INT 4 with tag 358 (or "-tag=N") to
// every other process of the world (count < 0) or to the listed ranks.
int mpi_finalize_workers(int count, const int *ranks, int option_count, const char *const *options, int abort_flag);
