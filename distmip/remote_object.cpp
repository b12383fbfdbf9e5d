// The loader of the transport library and of libraries named by options,
// with the trace every loader of distributed runs writes.
#include "distmip/remote_object.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Counts bytes with the terminator. open_path accepts at most 4094 characters (4094 + 2 = 4096),
// and open_name at most 4089, since "lib", ".so" and the terminator take the other 7.
constexpr size_t kPathLimit = 4096;
const char kRemoteLibrary[] = "libzarno1262remote.so";
const char kRemoteEntry[] = "ZRVopenZARNOremote";

void vtrace_printf(const char *format, va_list ap) {
  std::vfprintf(stderr, format, ap);
  std::fflush(stderr);
}

// One attempt at a path: 0 with the library in *out, -11, -12 or -3.
int open_path(const char *path, DynLib **out) {
  const size_t len = std::strlen(path);
  if (len + 2 > kPathLimit) return DYNLIB_TOO_LONG;
  void *handle = dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) {
    // dlerror forgets its message once read, so it is read a single time and kept for the trace.
    const char *why = dlerror();
    remote_trace(3, "Failed to load library '%s': %s\n", path, why ? why : "");
    return DYNLIB_NOT_LOADED;
  }
  remote_trace(99, "Library '%s' loaded\n", path);
  // Record and path share one block, so a single mem_free releases both; the extra byte holds the
  // path's terminator.
  auto *lib = static_cast<DynLib *>(mem_alloc(sizeof(DynLib) + len + 1));
  if (!lib) {
    // No record holds the handle yet, so nobody else could close it later.
    dlclose(handle);
    return DYNLIB_NO_MEMORY;
  }
  char *text = reinterpret_cast<char *>(lib + 1);
  std::memcpy(text, path, len + 1);
  lib->handle = handle;
  lib->path = text;
  *out = lib;
  return 0;
}

// The name itself, then "lib" + name + ".so".
int open_name(const char *name, DynLib **out) {
  // Every failure of the plain name leads to the second attempt, whose code is the one returned.
  // For "abc" the attempts are "abc", then "libabc.so".
  if (open_path(name, out) == 0) return 0;
  const size_t len = std::strlen(name);
  if (3 + len + 3 + 1 > kPathLimit) return DYNLIB_TOO_LONG;
  char path[kPathLimit];
  std::snprintf(path, sizeof path, "lib%s.so", name);
  return open_path(path, out);
}

void close_lib(DynLib **lib) {
  if (!*lib) return;
  // The handle lives in the record, so the library is closed before the record is freed.
  dlclose((*lib)->handle);
  mem_free(lib);
}

// A symbol counts as found only with an address: a weak symbol that nothing
// defines resolves to null and must never be called.
void *find_symbol(void *handle, const char *name) {
  // Drops an older error text, so that a later dlerror cannot report a failure from before this
  // lookup.
  dlerror();
  return dlsym(handle, name);
}

}  // namespace

int remote_trace_level() {
  // Unset or non-numeric text gives level 0, which silences every message of level 1 and above.
  const char *v = std::getenv("VEKA_ZARNO_REMOTE_OBJECT_TRACE");
  return v ? static_cast<int>(std::strtol(v, nullptr, 10)) : 0;
}

void remote_trace_printf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vtrace_printf(format, ap);
  va_end(ap);
}

void remote_trace(int level, const char *format, ...) {
  if (remote_trace_level() < level) return;
  std::fprintf(stderr, "ZARNO REMOTE OBJECT [%ld] %2d ", static_cast<long>(getpid()), level);
  va_list ap;
  va_start(ap, format);
  vtrace_printf(format, ap);
  va_end(ap);
}

void dynlib_close_list(DynLib ***list, int count) {
  if (!list || !*list) return;
  // The count must cover only filled entries at the front of the list.
  for (int i = count - 1; i >= 0; i--) close_lib(&(*list)[i]);
  mem_free(list);
}

int dynlib_load_options(int *option_count, char **options, const char *prefix, DynLib ***list, int *count) {
  *list = nullptr;
  *count = 0;
  const size_t plen = std::strlen(prefix);
  int named = 0;
  for (int i = 0; i < *option_count; i++)
    if (std::strncmp(options[i], prefix, plen) == 0) named++;
  if (named == 0) return 0;
  auto *libs = static_cast<DynLib **>(mem_calloc(static_cast<uint64_t>(named), sizeof(DynLib *)));
  if (!libs) return DYNLIB_NO_MEMORY;
  int loaded = 0;
  // No increment here: after an option is consumed, the next one has slid into position i and must
  // be examined too.
  for (int i = 0; i < *option_count;) {
    char *opt = options[i];
    if (std::strncmp(opt, prefix, plen) != 0) {
      i++;
      continue;
    }
    if (int code = open_name(opt + plen, &libs[loaded])) {
      // Only the entries before the failed one hold libraries, so loaded, not named, is the count
      // to close.
      dynlib_close_list(&libs, loaded);
      return code;
    }
    loaded++;
    // The consumed option goes to the first place behind the active part.
    std::memmove(options + i, options + i + 1, sizeof(char *) * static_cast<size_t>(*option_count - i - 1));
    (*option_count)--;
    // With {-l=a, x, -l=b} the array becomes {x, -l=b, -l=a} and the count 1: consumed options end
    // up behind the active part in reverse order.
    options[*option_count] = opt;
  }
  *list = libs;
  *count = loaded;
  return 0;
}

int remote_object_load(RemoteObjectLib **out) {
  *out = nullptr;
  // A process that already contains the entry needs no library; libs then stays null and count 0,
  // which the release accepts.
  auto entry = reinterpret_cast<RemoteOpenFn>(find_symbol(RTLD_DEFAULT, kRemoteEntry));
  DynLib **libs = nullptr;
  int count = 0;
  if (!entry) {
    remote_trace(2, "Could not find %s in main object: %d\n", kRemoteEntry, DYNLIB_NO_ENTRY);
    // sizeof already counts the terminator, so 3 more bytes for "-l=" are exactly enough.
    char option[sizeof kRemoteLibrary + 3];
    std::snprintf(option, sizeof option, "-l=%s", kRemoteLibrary);
    char *options[1] = {option};
    int option_count = 1;
    // The internal code goes to the trace only; the caller gets the public status instead.
    if (int code = dynlib_load_options(&option_count, options, "-l=", &libs, &count)) {
      remote_trace(1, "Could not load library %s: %d\n", kRemoteLibrary, code);
      return ZRVERR_DYNLIB_LOAD;
    }
    // Exactly one option matching the prefix was passed, so after success libs[0] is present.
    entry = reinterpret_cast<RemoteOpenFn>(find_symbol(libs[0]->handle, kRemoteEntry));
    if (!entry) {
      remote_trace(1, "Could not find %s in %s: %d\n", kRemoteEntry, kRemoteLibrary, DYNLIB_NO_ENTRY);
      dynlib_close_list(&libs, count);
      return ZRVERR_DYNLIB_SYMBOL;
    }
  }
  auto *lib = static_cast<RemoteObjectLib *>(mem_calloc(1, sizeof(RemoteObjectLib)));
  if (!lib) {
    dynlib_close_list(&libs, count);
    return ZRVERR_NO_MEMORY;
  }
  // The record takes over the list. When the entry came from a loaded library, its address is
  // valid only until remote_object_unload closes that library.
  lib->open = entry;
  lib->library_count = count;
  lib->libraries = libs;
  *out = lib;
  return 0;
}

void remote_object_unload(RemoteObjectLib **lib) {
  if (!lib || !*lib) return;
  dynlib_close_list(&(*lib)->libraries, (*lib)->library_count);
  mem_free(lib);
}
