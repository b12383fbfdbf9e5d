// The read-and-copy functions that read from a caller's memory buffer. They
// are exported directly (no dispatch table): each accepts the environment,
// checks it, converts the file name (which only names the buffer in
// messages) and runs its core; a negative length counts as 0.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "fileio/readcopy.h"
#include "runtime/encoding.h"

namespace {

using MemoryReadCore = int (*)(Environment *, Problem *, const char *, const void *, int64_t);

int readcopy_memory(ZRVENVptr h, ZRVLPptr lp, const char *file_name, const void *buffer, ZRVINT64 length,
                    MemoryReadCore core) {
  Environment *env = api_accept_handle(h);
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  int st = api_env_check(env, lp, 0);
  const char *name = nullptr;
  char *owned = nullptr;
  if (!st && file_name) st = enc_to_utf8(env, file_name, &name, &owned);
  if (!st) st = core(env, lp, name, buffer, length < 0 ? 0 : length);
  mem_free(&owned);
  return api_report(env, st);
}

}  // namespace

int api_ndext_readcopybase(ZRVENVptr h, ZRVLPptr lp, const char *file_name, const void *buffer, ZRVINT64 length) {
  return readcopy_memory(h, lp, file_name, buffer, length, rw_readcopybase_mem);
}

int api_ndext_readcopyorder(ZRVENVptr h, ZRVLPptr lp, const char *file_name, const void *buffer, ZRVINT64 length) {
  return readcopy_memory(h, lp, file_name, buffer, length, rw_readcopyorder_mem);
}
