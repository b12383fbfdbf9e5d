// The run-time MPI binding: value syntax, the two flavours, their builders
// and the opening that picks libraries, constructor and flavour.
#include "distmip/mpi_api.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Longest function name accepted before "()" in a value; mpi_resolve_value's buffer has one byte
// more for the terminator.
constexpr size_t kFunctionNameLimit = 1023;
// Longest library name taken from the environment; load_one adds 8 bytes for the "-l=" prefix and
// the terminator.
constexpr size_t kEnvLibraryLimit = 4100;

// Moves option i behind the active part, the others keep their order.
void consume(int *count, char **options, int i) {
  // With three active options A, B, C and i = 0 the array becomes B, C, A with a count of 2. No
  // pointer is lost, so the caller can still reach every string. The next option now sits at index
  // i, so a loop that goes on after this call must not advance.
  char *opt = options[i];
  std::memmove(options + i, options + i + 1, sizeof(char *) * static_cast<size_t>(*count - i - 1));
  (*count)--;
  options[*count] = opt;
}

bool starts_with(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The first library of the list with the symbol; a null entry is the
// process's global scope. A symbol resolving to a null address (a weak
// symbol nothing defines) counts as absent.
void *lookup(int count, DynLib **libs, const char *name) {
  for (int i = 0; i < count; i++) {
    void *handle = libs[i] ? libs[i]->handle : RTLD_DEFAULT;
    // Clears an older error, so that the dlerror call after dlsym reports on this lookup only.
    dlerror();
    void *p = dlsym(handle, name);
    if (!dlerror() && p) return p;
  }
  return nullptr;
}

void store(void *out, int width, uint64_t v) {
  // Width 4 keeps the low 32 bits and writes only four bytes, which leaves the upper half of an
  // 8-byte slot as it was.
  if (width == 4) {
    const auto low = static_cast<uint32_t>(v);
    std::memcpy(out, &low, 4);
  } else {
    std::memcpy(out, &v, 8);
  }
}

// True when the whole text is a number in strtol's base-0 syntax.
bool parse_number(const char *text, uint64_t *v) {
  char *end = nullptr;
  errno = 0;
  // Base 0 reads 0x10 as 16 and 010 as 8. On trailing text the function returns false and leaves
  // *v alone, so the caller can try the text as a symbol.
  const long long n = std::strtoll(text, &end, 0);
  if (*end) return false;
  *v = static_cast<uint64_t>(n);
  return true;
}

// The position of a name is its index in the types table, which is also the t that the operations
// take. build reads slots 10 to 13 as the world communicator and the three null handles, so the
// order must not change.
const char *const kTypeNames[MPI_TYPE_TABLE_SIZE] = {
    "MPI_BYTE",  "MPI_UNSIGNED_CHAR", "MPI_SHORT",     "MPI_UNSIGNED_SHORT",     "MPI_INT",
    "MPI_UNSIGNED", "MPI_LONG_LONG",  "MPI_UNSIGNED_LONG_LONG", "MPI_FLOAT",  "MPI_DOUBLE",
    "CONSTANT_COMM_WORLD", "CONSTANT_COMM_NULL", "CONSTANT_GROUP_NULL", "CONSTANT_REQUEST_NULL"};

// The MPI functions in the record's operation order.
const char *const kFunctionNames[26] = {
    "Init_thread", "Initialized",  "Query_thread", "Finalize",       "Abort",        "Send",
    "Recv",        "Bcast",        "Comm_size",    "Comm_rank",      "Comm_free",    "Group_free",
    "Cancel",      "Request_get_status", "Request_free", "Get_count", "Waitany",     "Comm_group",
    "Group_incl",  "Comm_create",  "Irecv",        "Iprobe",         "Testany",      "Test_cancelled",
    "Wait",        "Get_processor_name"};
// The order the builder resolves them in (Wait before Test_cancelled).
const int kResolveOrder[26] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 23, 25};
// Indices into both kFunctionNames and the entry table. The three orders must agree, or an
// operation would call another function through the wrong signature.
enum {
  F_INIT_THREAD, F_INITIALIZED, F_QUERY_THREAD, F_FINALIZE, F_ABORT, F_SEND, F_RECV, F_BCAST, F_COMM_SIZE,
  F_COMM_RANK, F_COMM_FREE, F_GROUP_FREE, F_CANCEL, F_REQUEST_GET_STATUS, F_REQUEST_FREE, F_GET_COUNT, F_WAITANY,
  F_COMM_GROUP, F_GROUP_INCL, F_COMM_CREATE, F_IRECV, F_IPROBE, F_TESTANY, F_TEST_CANCELLED, F_WAIT,
  F_GET_PROCESSOR_NAME
};

// Parallel to the constants array in build, which pairs the two by position.
const char *const kConstantNames[6] = {"CONSTANT_SUCCESS",         "CONSTANT_ERR_COUNT",
                                       "CONSTANT_THREAD_SINGLE",   "CONSTANT_THREAD_FUNNELED",
                                       "CONSTANT_THREAD_SERIALIZED", "CONSTANT_THREAD_MULTIPLE"};

// H is the MPI handle and datatype type of a flavour: int for "mpich",
// a pointer for "openmpi".
template <typename H>
struct Flavour {
  // An integer handle is the low half of its slot, so whatever the upper half holds is ignored; a
  // pointer handle uses the slot whole.
  static H handle(MpiHandle slot) {
    if constexpr (sizeof(H) == 4)
      return static_cast<H>(static_cast<uint32_t>(slot));
    else
      return reinterpret_cast<H>(slot);
  }
  // An output handle is written into the slot's first (low) bytes.
  static H *out(MpiHandle *slot) { return reinterpret_cast<H *>(slot); }
  static H type(const MpiApi *a, int t) { return handle(a->types[t]); }
  template <typename Fn>
  static Fn fn(const MpiApi *a, int f) {
    // The cast is unchecked: the signature given at each call below has to match the library's
    // function, with H standing wherever that function takes a handle or a datatype.
    return reinterpret_cast<Fn>(a->entry[f]);
  }

  static int Init_thread(MpiApi *a, int *argc, char ***argv, int required, int *provided) {
    return fn<int (*)(int *, char ***, int, int *)>(a, F_INIT_THREAD)(argc, argv, required, provided);
  }
  static int Initialized(MpiApi *a, int *flag) { return fn<int (*)(int *)>(a, F_INITIALIZED)(flag); }
  static int Query_thread(MpiApi *a, int *level) { return fn<int (*)(int *)>(a, F_QUERY_THREAD)(level); }
  static int Finalize(MpiApi *a) { return fn<int (*)()>(a, F_FINALIZE)(); }
  static int Abort(MpiApi *a, MpiHandle comm, int code) { return fn<int (*)(H, int)>(a, F_ABORT)(handle(comm), code); }
  // Here and in the other transfers t is a table index, not a library datatype; type() turns it
  // into the value this library expects.
  static int Send(MpiApi *a, const void *buf, int count, int t, int dest, int tag, MpiHandle comm) {
    return fn<int (*)(const void *, int, H, int, int, H)>(a, F_SEND)(buf, count, type(a, t), dest, tag, handle(comm));
  }
  static int Recv(MpiApi *a, void *buf, int count, int t, int source, int tag, MpiHandle comm, void *status) {
    return fn<int (*)(void *, int, H, int, int, H, void *)>(a, F_RECV)(buf, count, type(a, t), source, tag,
                                                                      handle(comm), status);
  }
  static int Bcast(MpiApi *a, void *buf, int count, int t, int root, MpiHandle comm) {
    return fn<int (*)(void *, int, H, int, H)>(a, F_BCAST)(buf, count, type(a, t), root, handle(comm));
  }
  static int Comm_size(MpiApi *a, MpiHandle comm, int *size) {
    return fn<int (*)(H, int *)>(a, F_COMM_SIZE)(handle(comm), size);
  }
  static int Comm_rank(MpiApi *a, MpiHandle comm, int *rank) {
    return fn<int (*)(H, int *)>(a, F_COMM_RANK)(handle(comm), rank);
  }
  // The slot is passed by address, so the null handle that MPI stores on freeing lands in the
  // caller's slot, where is_null_comm recognises it.
  static int Comm_free(MpiApi *a, MpiHandle *comm) { return fn<int (*)(H *)>(a, F_COMM_FREE)(out(comm)); }
  static int Group_free(MpiApi *a, MpiHandle *group) { return fn<int (*)(H *)>(a, F_GROUP_FREE)(out(group)); }
  static int Cancel(MpiApi *a, MpiHandle *request) { return fn<int (*)(H *)>(a, F_CANCEL)(out(request)); }
  static int Request_get_status(MpiApi *a, MpiHandle request, int *flag, void *status) {
    return fn<int (*)(H, int *, void *)>(a, F_REQUEST_GET_STATUS)(handle(request), flag, status);
  }
  static int Request_free(MpiApi *a, MpiHandle *request) {
    return fn<int (*)(H *)>(a, F_REQUEST_FREE)(out(request));
  }
  static int Get_count(MpiApi *a, const void *status, int t, int *count) {
    return fn<int (*)(const void *, H, int *)>(a, F_GET_COUNT)(status, type(a, t), count);
  }
  static int Comm_group(MpiApi *a, MpiHandle comm, MpiHandle *group) {
    return fn<int (*)(H, H *)>(a, F_COMM_GROUP)(handle(comm), out(group));
  }
  static int Group_incl(MpiApi *a, MpiHandle group, int n, const int *ranks, MpiHandle *result) {
    return fn<int (*)(H, int, const int *, H *)>(a, F_GROUP_INCL)(handle(group), n, ranks, out(result));
  }
  static int Comm_create(MpiApi *a, MpiHandle comm, MpiHandle group, MpiHandle *result) {
    return fn<int (*)(H, H, H *)>(a, F_COMM_CREATE)(handle(comm), handle(group), out(result));
  }
  // As MPI demands, buf has to stay valid until the request has completed or its cancellation is
  // finished.
  static int Irecv(MpiApi *a, void *buf, int count, int t, int source, int tag, MpiHandle comm, MpiHandle *request) {
    return fn<int (*)(void *, int, H, int, int, H, H *)>(a, F_IRECV)(buf, count, type(a, t), source, tag,
                                                                    handle(comm), out(request));
  }
  static int Iprobe(MpiApi *a, int source, int tag, MpiHandle comm, int *flag, void *status) {
    return fn<int (*)(int, int, H, int *, void *)>(a, F_IPROBE)(source, tag, handle(comm), flag, status);
  }
  static int Test_cancelled(MpiApi *a, const void *status, int *flag) {
    return fn<int (*)(const void *, int *)>(a, F_TEST_CANCELLED)(status, flag);
  }
  static int Wait(MpiApi *a, MpiHandle *request, void *status) {
    return fn<int (*)(H *, void *)>(a, F_WAIT)(out(request), status);
  }
  static int Get_processor_name(MpiApi *a, char *name, int *length) {
    return fn<int (*)(char *, int *)>(a, F_GET_PROCESSOR_NAME)(name, length);
  }

  // Pointer handles fill the slots whole and pass straight through; integer
  // handles go through an int array and come back into the low halves.
  template <typename Call>
  static int with_requests(int count, MpiHandle *requests, Call call) {
    if constexpr (sizeof(H) == 8) {
      return call(reinterpret_cast<H *>(requests));
    } else {
      // Up to two requests need no allocation. A longer list gets a temporary array, and if that
      // fails -1 is returned before the library has been called, with the requests unchanged.
      H local[2];
      H *ints = local;
      if (count > 2) {
        ints = static_cast<H *>(mem_alloc(sizeof(H) * static_cast<uint64_t>(count)));
        if (!ints) return -1;
      }
      for (int i = 0; i < count; i++) ints[i] = handle(requests[i]);
      const int rc = call(ints);
      // Every handle is copied back, not just the completed one, because the library may replace
      // entries, for instance with its null request. Only the low four bytes of a slot are
      // written.
      for (int i = 0; i < count; i++) std::memcpy(&requests[i], &ints[i], sizeof(H));
      if (ints != local) mem_free(&ints);
      return rc;
    }
  }
  static int Waitany(MpiApi *a, int count, MpiHandle *requests, int *index, void *status) {
    auto f = fn<int (*)(int, H *, int *, void *)>(a, F_WAITANY);
    return with_requests(count, requests, [&](H *r) { return f(count, r, index, status); });
  }
  static int Testany(MpiApi *a, int count, MpiHandle *requests, int *index, int *flag, void *status) {
    auto f = fn<int (*)(int, H *, int *, int *, void *)>(a, F_TESTANY);
    return with_requests(count, requests, [&](H *r) { return f(count, r, index, flag, status); });
  }

  // Integer handles are compared by their low halves, because out() lets the library write only
  // those and the upper half can hold leftovers.
  static bool same(MpiHandle a, MpiHandle b) {
    return sizeof(H) == 4 ? static_cast<uint32_t>(a) == static_cast<uint32_t>(b) : a == b;
  }
  static int is_null_comm(const MpiApi *a, const MpiHandle *h) { return same(*h, a->comm_null); }
  static int is_null_group(const MpiApi *a, const MpiHandle *h) { return same(*h, a->group_null); }
  static int is_null_request(const MpiApi *a, const MpiHandle *h) { return same(*h, a->request_null); }

  // Both flavours fill the same record with functions of the same signatures, so a caller works
  // with MpiHandle slots and table indices and never sees the library's own handle type.
  static void set_operations(MpiApi *a) {
    a->Init_thread = Init_thread;
    a->Initialized = Initialized;
    a->Query_thread = Query_thread;
    a->Finalize = Finalize;
    a->Abort = Abort;
    a->Send = Send;
    a->Recv = Recv;
    a->Bcast = Bcast;
    a->Comm_size = Comm_size;
    a->Comm_rank = Comm_rank;
    a->Comm_free = Comm_free;
    a->Group_free = Group_free;
    a->Cancel = Cancel;
    a->Request_get_status = Request_get_status;
    a->Request_free = Request_free;
    a->Get_count = Get_count;
    a->Waitany = Waitany;
    a->Comm_group = Comm_group;
    a->Group_incl = Group_incl;
    a->Comm_create = Comm_create;
    a->Irecv = Irecv;
    a->Iprobe = Iprobe;
    a->Testany = Testany;
    a->Test_cancelled = Test_cancelled;
    a->Wait = Wait;
    a->Get_processor_name = Get_processor_name;
    a->is_null_comm = is_null_comm;
    a->is_null_group = is_null_group;
    a->is_null_request = is_null_request;
  }
};

int parse_type_setting(int count, DynLib **libs, const char *setting, uint64_t *table, int *index, int width) {
  *index = MPI_TYPE_TABLE_SIZE;
  // A setting has the form name=value. Without '=' or with an unknown name, *index stays at the
  // table size and the setting is refused.
  const char *eq = std::strchr(setting, '=');
  if (!eq) return DYNLIB_TOO_LONG;
  const size_t len = static_cast<size_t>(eq - setting);
  for (int i = 0; i < MPI_TYPE_TABLE_SIZE; i++) {
    // The length is compared too, so MPI_UNSIGNED does not match the longer MPI_UNSIGNED_CHAR.
    if (std::strlen(kTypeNames[i]) == len && std::memcmp(kTypeNames[i], setting, len) == 0) {
      *index = i;
      // Starts at zero because a width of 4 fills only part of it; the rest of the table entry is
      // then zero.
      uint64_t v = 0;
      if (int code = mpi_resolve_value(count, libs, eq + 1, width, &v)) return code;
      table[i] = v;
      return 0;
    }
  }
  return DYNLIB_TOO_LONG;
}

template <typename H>
int build(int count, DynLib **libs, const char *const *type_defaults, const char *const *constant_defaults,
          const char *status_default, int *option_count, char **options, int borrowed, MpiApi **out) {
  constexpr int width = sizeof(H);
  *out = nullptr;
  auto *a = static_cast<MpiApi *>(mem_calloc(1, sizeof(MpiApi)));
  if (!a) return DYNLIB_NO_MEMORY;
  int code = 0;
  bool marked[MPI_TYPE_TABLE_SIZE] = {};
  // Type options are taken before the defaults. There is no increment after consume, since the
  // next option has moved to index i. When a type is set twice the later option wins, and an
  // option that fails stays in the active part.
  for (int i = 0; !code && i < *option_count;) {
    if (!starts_with(options[i], "-mpitype=")) {
      i++;
      continue;
    }
    int index = 0;
    code = parse_type_setting(count, libs, options[i] + 9, a->types, &index, width);
    if (code) break;
    consume(option_count, options, i);
    marked[index] = true;
  }
  for (int i = 0; !code && i < MPI_TYPE_TABLE_SIZE; i++) {
    // The default of a type set by an option is not even resolved, so a library without that
    // symbol can still be used when the option supplies the value.
    if (marked[i]) continue;
    if (!type_defaults) {
      code = DYNLIB_TOO_LONG;
      break;
    }
    int index = 0;
    // Only default i is parsed for a missing type i, so the defaults must be listed in the order
    // of kTypeNames.
    code = parse_type_setting(count, libs, type_defaults[i], a->types, &index, width);
  }
  // The longest name, "&MPI_" with an 18-letter function, takes 24 bytes including the terminator.
  char name[32];
  for (int k = 0; !code && k < 26; k++) {
    const int f = kResolveOrder[k];
    std::snprintf(name, sizeof name, "&MPI_%s", kFunctionNames[f]);
    // The leading '&' asks for the address of the function instead of the bytes stored there. All
    // 26 functions are required: the first one not found ends the build.
    code = mpi_resolve_value(count, libs, name, 8, &a->entry[f]);
  }
  int32_t *constants[6] = {&a->success,         &a->err_count,         &a->thread_single,
                           &a->thread_funneled, &a->thread_serialized, &a->thread_multiple};
  for (int k = 0; !code && k < 6; k++)
    code = mpi_resolve_constant(count, libs, kConstantNames[k], option_count, options, 6, constant_defaults, 4,
                                constants[k]);
  // The status constant is an address and not a handle, so it is resolved with 8 bytes in both
  // flavours. Its single default is passed as a list of one.
  if (!code)
    code = mpi_resolve_constant(count, libs, "CONSTANT_STATUS_IGNORE", option_count, options, 1, &status_default, 8,
                                &a->status_ignore);
  if (code) {
    // Only the record is released. The libraries still belong to the caller, and mpi_api_open
    // closes them when the build fails.
    mem_free(&a);
    return code;
  }
  a->comm_world = a->types[10];
  a->comm_null = a->types[11];
  a->group_null = a->types[12];
  a->request_null = a->types[13];
  Flavour<H>::set_operations(a);
  a->destroy = mpi_api_destroy;
  a->library_count = count;
  // The list itself is stored, not a copy. After a successful build mpi_api_destroy closes it,
  // unless borrowed is set.
  a->libraries = libs;
  a->borrowed = borrowed;
  *out = a;
  return 0;
}

int probe(int count, DynLib **libs, const char *const *symbols, int n) {
  // One library is asked at a time, and a single hit on one symbol in one of them is enough.
  for (int i = 0; i < count; i++)
    for (int k = 0; k < n; k++)
      if (lookup(1, &libs[i], symbols[k])) return 1;
  return 0;
}

// Open MPI handles are addresses of global objects in the library, hence the '&' before each
// symbol. These settings therefore resolve only with a library that defines them.
const char *const kOmpiTypes[MPI_TYPE_TABLE_SIZE] = {
    "MPI_BYTE=&ompi_mpi_byte",
    "MPI_UNSIGNED_CHAR=&ompi_mpi_unsigned_char",
    "MPI_SHORT=&ompi_mpi_short",
    "MPI_UNSIGNED_SHORT=&ompi_mpi_unsigned_short",
    "MPI_INT=&ompi_mpi_int",
    "MPI_UNSIGNED=&ompi_mpi_unsigned",
    "MPI_LONG_LONG=&ompi_mpi_long_long_int",
    "MPI_UNSIGNED_LONG_LONG=&ompi_mpi_unsigned_long_long",
    "MPI_FLOAT=&ompi_mpi_float",
    "MPI_DOUBLE=&ompi_mpi_double",
    "CONSTANT_COMM_WORLD=&ompi_mpi_comm_world",
    "CONSTANT_COMM_NULL=&ompi_mpi_comm_null",
    "CONSTANT_GROUP_NULL=&ompi_mpi_group_null",
    "CONSTANT_REQUEST_NULL=&ompi_request_null"};
// MPICH handles are fixed integers, so these settings need no symbol lookup.
const char *const kMpichTypes[MPI_TYPE_TABLE_SIZE] = {
    "MPI_BYTE=0x4c00010d",           "MPI_UNSIGNED_CHAR=0x4c000102",      "MPI_SHORT=0x4c000203",
    "MPI_UNSIGNED_SHORT=0x4c000204", "MPI_INT=0x4c000405",                "MPI_UNSIGNED=0x4c000406",
    "MPI_LONG_LONG=0x4c000809",      "MPI_UNSIGNED_LONG_LONG=0x4c000819", "MPI_FLOAT=0x4c00040a",
    "MPI_DOUBLE=0x4c00080b",         "CONSTANT_COMM_WORLD=0x44000000",    "CONSTANT_COMM_NULL=0x04000000",
    "CONSTANT_GROUP_NULL=0x08000000", "CONSTANT_REQUEST_NULL=0x2c000000"};
// Used by both flavours. mpi_resolve_constant finds an entry by its name, so the order does not
// matter here.
const char *const kConstantDefaults[6] = {"CONSTANT_SUCCESS=0",         "CONSTANT_ERR_COUNT=2",
                                          "CONSTANT_THREAD_SINGLE=0",   "CONSTANT_THREAD_FUNNELED=1",
                                          "CONSTANT_THREAD_SERIALIZED=2", "CONSTANT_THREAD_MULTIPLE=3"};

// Loads the one library "-l=" + name from a private list.
int load_one(const char *prefix, const char *name, DynLib ***libs, int *count) {
  char option[kEnvLibraryLimit + 8];
  std::snprintf(option, sizeof option, "%s%s", prefix, name);
  // Poses as a command line with one option, so that the normal option loader does the work.
  char *list[1] = {option};
  int n = 1;
  return dynlib_load_options(&n, list, prefix, libs, count);
}

// Resolves a constructor; a bare number would make the library jump to an
// address taken from text, so only symbols the loader resolves are taken.
int resolve_constructor(int count, DynLib **libs, const char *value, MpiApiConstructor *ctor) {
  uint64_t number = 0;
  if (parse_number(value, &number)) return DYNLIB_TOO_LONG;
  void *p = nullptr;
  // Three forms are left: &name gives the address of a function, name() calls a function that
  // returns the constructor, and a bare name reads a pointer variable. A null result is refused
  // below instead of being called.
  if (int code = mpi_resolve_value(count, libs, value, 8, &p)) return code;
  if (!p) return DYNLIB_NOT_LOADED;
  *ctor = reinterpret_cast<MpiApiConstructor>(p);
  return 0;
}

// A variable that is set but empty counts as unset.
const char *env_value(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// The list standing for the process's global symbol scope.
DynLib *kGlobalScope[1] = {nullptr};

// Takes the name or the signature, so "openmpi" and "PPPP" choose the same flavour. The match is
// exact, including case.
const MpiFlavour *flavour_named(const char *text) {
  for (const MpiFlavour *f = mpi_flavours; f->name; f++)
    if (std::strcmp(text, f->name) == 0 || std::strcmp(text, f->signature) == 0) return f;
  return nullptr;
}

}  // namespace

const char *const kOmpiProbe[] = {"ompi_err_type", "ompi_mpi_group_null", "ompi_type_int", "ompi_type_integer"};
const char *const kMpichProbe[] = {"MPID_Init", "PMPI_INIT"};

// The counts 4 and 2 are the lengths of the probe lists and have to change with them.
int mpi_probe_openmpi(int count, DynLib **libs) { return probe(count, libs, kOmpiProbe, 4); }
int mpi_probe_mpich(int count, DynLib **libs) { return probe(count, libs, kMpichProbe, 2); }

// Probing goes through the table from the top, so openmpi wins when the symbols of both flavours
// are present. The null name in the last row ends the loops.
const MpiFlavour mpi_flavours[] = {
    {"openmpi", "PPPP", mpi_api_build_ptr, kOmpiTypes, kConstantDefaults, "CONSTANT_STATUS_IGNORE=0x0",
     mpi_probe_openmpi},
    {"mpich", "IIII", mpi_api_build_int, kMpichTypes, kConstantDefaults, "CONSTANT_STATUS_IGNORE=0x1",
     mpi_probe_mpich},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};

// The forms are tried in a fixed order: a number such as 0x10, &symbol for an address, name() for
// the result of a call, and last a bare name for the value stored at that symbol. A form that
// finds no symbol falls through to the next, and *out is written only on success.
int mpi_resolve_value(int count, DynLib **libs, const char *text, int width, void *out) {
  uint64_t v = 0;
  if (parse_number(text, &v)) {
    store(out, width, v);
    return 0;
  }
  if (text[0] == '&' && count > 0) {
    if (void *p = lookup(count, libs, text + 1)) {
      store(out, width, reinterpret_cast<uint64_t>(p));
      return 0;
    }
  }
  if (const char *call = std::strstr(text, "()")) {
    const size_t len = static_cast<size_t>(call - text);
    if (len > kFunctionNameLimit) return DYNLIB_TOO_LONG;
    char name[kFunctionNameLimit + 1];
    std::memcpy(name, text, len);
    name[len] = '\0';
    // The function runs during resolution, without arguments, and its return type must fit the
    // width: int for 4, a 64-bit value for 8.
    if (void *p = lookup(count, libs, name)) {
      if (width == 4)
        store(out, 4, static_cast<uint32_t>(reinterpret_cast<int (*)()>(p)()));
      else
        store(out, 8, reinterpret_cast<uint64_t (*)()>(p)());
      return 0;
    }
  }
  void *p = count > 0 ? lookup(count, libs, text) : nullptr;
  if (!p) return DYNLIB_NOT_LOADED;
  // Copies width bytes from the symbol's address, so the variable must be at least that large.
  std::memcpy(out, p, static_cast<size_t>(width));
  return 0;
}

int mpi_resolve_constant(int count, DynLib **libs, const char *name, int *option_count, char **options,
                         int default_count, const char *const *defaults, int width, void *out) {
  const size_t len = std::strlen(name);
  for (int i = 0; i < *option_count; i++) {
    // The '=' right behind the name keeps a longer name with the same beginning from matching.
    if (std::strncmp(options[i], name, len) == 0 && options[i][len] == '=') {
      const int code = mpi_resolve_value(count, libs, options[i] + len + 1, width, out);
      // The option is consumed even when its value could not be resolved, and the code is returned
      // without trying the default. Only the first matching option is used; a repeated one stays
      // in the active part.
      consume(option_count, options, i);
      return code;
    }
  }
  for (int i = 0; defaults && i < default_count; i++)
    if (std::strncmp(defaults[i], name, len) == 0 && defaults[i][len] == '=')
      return mpi_resolve_value(count, libs, defaults[i] + len + 1, width, out);
  return DYNLIB_TOO_LONG;
}

// The two parsers differ only in the handle size: 4 bytes for integer handles, 8 for pointers.
int mpi_parse_type_setting_int(int count, DynLib **libs, const char *setting, uint64_t *table, int *index) {
  return parse_type_setting(count, libs, setting, table, index, 4);
}
int mpi_parse_type_setting_ptr(int count, DynLib **libs, const char *setting, uint64_t *table, int *index) {
  return parse_type_setting(count, libs, setting, table, index, 8);
}

int mpi_api_build_int(int count, DynLib **libs, const char *const *type_defaults, const char *const *constant_defaults,
                      const char *status_default, int *option_count, char **options, int borrowed, MpiApi **out) {
  return build<int32_t>(count, libs, type_defaults, constant_defaults, status_default, option_count, options,
                        borrowed, out);
}
int mpi_api_build_ptr(int count, DynLib **libs, const char *const *type_defaults, const char *const *constant_defaults,
                      const char *status_default, int *option_count, char **options, int borrowed, MpiApi **out) {
  return build<void *>(count, libs, type_defaults, constant_defaults, status_default, option_count, options,
                       borrowed, out);
}

void mpi_api_destroy(MpiApi **api) {
  if (!api || !*api) return;
  MpiApi *a = *api;
  *api = nullptr;
  // A borrowed list is the static kGlobalScope, which must not be closed. The libraries that were
  // really loaded are then in held, which is closed below in either case.
  if (!a->borrowed) dynlib_close_list(&a->libraries, a->library_count);
  a->library_count = 0;
  dynlib_close_list(&a->held, a->held_count);
  mem_free(&a);
}

int mpi_api_status(int code) {
  switch (code) {
    case 0: return 0;
    case -2: return ZRVERR_UNSUPPORTED;
    case DYNLIB_NO_MEMORY: return ZRVERR_NO_MEMORY;
    case -4: return ZRVERR_PROTOCOL;
    case -5: return ZRVERR_FILE_READ;
    case -6: return ZRVERR_FILE_WRITE;
    case -7: return ZRVERR_FILE_IO;
    case -8: return ZRVERR_THREAD_CREATE;
    case -9: return ZRVERR_SYNC_PRIMITIVE;
    case DYNLIB_TOO_LONG: return ZRVERR_BAD_ARGUMENT;
    case DYNLIB_NOT_LOADED: return ZRVERR_DYNLIB_LOAD;
    case DYNLIB_NO_ENTRY: return ZRVERR_DYNLIB_SYMBOL;
    // A constructor's code reaches the caller of mpi_api_open unchanged, so values outside this
    // list can occur; they are reported as an external failure.
    default: return ZRVERR_EXTERNAL_FAILURE;
  }
}

int mpi_api_open(int *option_count, char **options, MpiApi **out) {
  *out = nullptr;
  DynLib **libs = nullptr;
  int count = 0;
  DynLib **held = nullptr;
  int held_count = 0;
  int borrowed = 0;
  // Libraries come first, because the constructor, the probes and the symbol values are all looked
  // up in them.
  int code = dynlib_load_options(option_count, options, "-mpilib=", &libs, &count);
  MpiApiConstructor ctor = nullptr;
  bool constructed = false;
  if (!code) {
    for (int i = 0; i < *option_count; i++) {
      if (!starts_with(options[i], "-mpictor=")) continue;
      // Only the first -mpictor= option is looked at. It is consumed on success, so the
      // constructor does not get it among its options; a failure ends the opening without a look
      // at the environment.
      code = resolve_constructor(count, libs, options[i] + 9, &ctor);
      if (!code) consume(option_count, options, i);
      constructed = true;
      break;
    }
  }
  if (!code && !constructed) {
    if (const char *v = env_value("VEKA_ZARNO_MPI_MPICTOR")) {
      code = resolve_constructor(count, libs, v, &ctor);
      constructed = true;
    }
  }
  if (!code && constructed) {
    // The constructor replaces the flavour choice entirely. It gets the option count by value, so
    // options it consumes are not taken off the caller's count. When it fails, the libraries are
    // closed below, so it must not close them itself.
    code = ctor(count, libs, *option_count, options, out);
    if (code) *out = nullptr;
  } else if (!code) {
    if (count == 0) {
      if (const char *v = env_value("VEKA_ZARNO_MPI_MPILIB")) {
        // The length is tested first, because load_one would cut a longer name and try to load
        // something else.
        code = std::strlen(v) > kEnvLibraryLimit ? DYNLIB_TOO_LONG : load_one("-l=", v, &libs, &count);
      }
    }
    bool noload = false;
    for (int i = 0; !code && i < *option_count;) {
      if (std::strcmp(options[i], "-mpinoload") == 0) {
        consume(option_count, options, i);
        noload = true;
      } else {
        i++;
      }
    }
    if (!code && noload) {
      // With -mpinoload the libraries loaded so far stay open in held, but symbols are looked up
      // in the process's global scope. The count of 1 also keeps the default libraries below from
      // being loaded.
      held = libs;
      held_count = count;
      libs = kGlobalScope;
      count = 1;
      borrowed = 1;
    }
    if (!code && count == 0) {
      // Without any library given, "mpi" is tried and then "mpich". Whatever the reasons were,
      // failing twice is reported as not loaded.
      code = load_one("-l=", "mpi", &libs, &count);
      if (code) code = load_one("-l=", "mpich", &libs, &count);
      if (code) code = DYNLIB_NOT_LOADED;
    }
    const MpiFlavour *flavour = nullptr;
    for (int i = 0; !code && i < *option_count;) {
      if (!starts_with(options[i], "-mpiapi=")) {
        i++;
        continue;
      }
      // The last -mpiapi= option wins, and the earlier ones are consumed as well. An unknown name
      // ends the opening and stays in the active part.
      flavour = flavour_named(options[i] + 8);
      if (!flavour) code = DYNLIB_TOO_LONG;
      else consume(option_count, options, i);
    }
    if (!code && !flavour) {
      if (const char *v = env_value("VEKA_ZARNO_MPI_MPIAPI")) {
        flavour = flavour_named(v);
        if (!flavour) code = DYNLIB_TOO_LONG;
      }
    }
    // Reached with work to do only when neither an option nor the environment named a flavour; the
    // first one whose probe finds a symbol is taken.
    for (const MpiFlavour *f = mpi_flavours; !code && !flavour && f->name; f++)
      if (f->probe(count, libs)) flavour = f;
    if (!code && !flavour) code = DYNLIB_TOO_LONG;
    if (!code)
      code = flavour->build(count, libs, flavour->type_defaults, flavour->constant_defaults, flavour->status_default,
                            option_count, options, borrowed, out);
    // The record takes over the held libraries too, so mpi_api_destroy releases everything opened
    // here.
    if (!code) {
      (*out)->held = held;
      (*out)->held_count = held_count;
    }
  }
  if (code) {
    // The static global scope list is skipped. The held libraries are closed in every case, and
    // for an empty list the count is 0.
    if (!borrowed) dynlib_close_list(&libs, count);
    dynlib_close_list(&held, held_count);
    remote_trace(1, "Failed to initialize MPI API: %d\n", code);
  }
  return code;
}
