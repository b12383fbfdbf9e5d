// The read-and-copy functions that read from a caller's memory buffer. They
// are exported directly (no dispatch table): each accepts the environment,
// checks it, converts the file name (which only names the buffer in
// messages) and runs its core; a negative length counts as 0.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "fileio/fltfile.h"
#include "fileio/ordfile.h"
#include "fileio/readcopy.h"
#include "fileio/xmlread.h"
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

int api_ndext_readcopysol(ZRVENVptr h, ZRVLPptr lp, const char *file_name, const void *buffer, ZRVINT64 length) {
  return readcopy_memory(h, lp, file_name, buffer, length, rw_readcopysol_mem);
}

int api_ndext_readcopymipstarts(ZRVENVptr h, ZRVLPptr lp, const char *file_name, const void *buffer,
                                ZRVINT64 length) {
  return readcopy_memory(h, lp, file_name, buffer, length, rw_readcopymipstarts_mem);
}

// A filter file in memory, replacing the problem's filters; the tag must be
// given but is not read.
int api_ndext_readcopysolnpoolfilters(ZRVENVptr h, ZRVLPptr lp, const void *tag, const void *buffer,
                                      ZRVINT64 length) {
  Environment *env = api_accept_handle(h);
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  int st = api_env_check(env, lp, 0);
  if (!st) st = flt_read_mem(env, lp, tag, buffer, length < 0 ? 0 : length);
  return api_report(env, st);
}

// An order file in memory, read into the caller's arrays; the tag must be
// given but is not read.
int api_ndext_ordread(ZRVENVptr h, const void *tag, const void *buffer, ZRVINT64 length, int column_count,
                      char **column, int *count, int *column_indices, int *priorities, int *directions) {
  if (count) *count = 0;
  Environment *env = api_accept_handle(h);
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  int st = api_env_check(env, nullptr, 0);
  if (!st && !tag) st = ZRVERR_NULL_POINTER;
  if (!st && column_count < 0) st = ZRVERR_BAD_ARGUMENT;
  EncNameList names{};
  if (!st && column) st = enc_names_to_utf8(env, column, column_count, &names);
  if (st) {
    enc_free_names(&names);
    return api_report(env, st);
  }
  // The reader prints its own failures and answers them positive.
  st = ord_read_mem(env, buffer, length < 0 ? 0 : length, column_count, column ? names.names : nullptr, count,
                    column_indices, priorities, directions);
  enc_free_names(&names);
  return st;
}
