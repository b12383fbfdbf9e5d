// Exports that are not dispatched: the allocator and the system run-time
// routines handed to the host, and the terminate and pause registration.
// Each width exports its own copy; all of them end here.
#include <cstdlib>
#include <cstring>

#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"

// The pass-throughs answer a missing pointer with their failure value instead
// of handing it to the system library.

int api_nd_putenv(char *envsetting) {
  if (!envsetting) return -1;
  return putenv(envsetting);
}

void *api_nd_malloc(size_t size) { return mem_alloc(size ? size : 1); }

void *api_nd_realloc(void *block, size_t size) {
  if (!block) return nullptr;
  return mem_realloc(block, size ? size : 1);
}

void api_nd_free(void *block) {
  if (block) mem_free(&block);
}

void *api_nd_memcpy(void *dest, const void *src, size_t n) {
  if (n == 0) return dest;
  if (!dest || !src) return nullptr;
  return memcpy(dest, src, n);
}

char *api_nd_strcpy(char *dest, const char *src) {
  if (!dest || !src) return nullptr;
  return strcpy(dest, src);
}

size_t api_nd_strlen(const char *s) { return s ? strlen(s) : 0; }

FILE *api_nd_fopen(const char *filename, const char *mode) {
  if (!filename || !mode) return nullptr;
  return fopen(filename, mode);
}

int api_nd_fclose(FILE *fp) { return fp ? fclose(fp) : EOF; }

int api_nd_fputs(const char *s, FILE *fp) {
  if (!s || !fp) return EOF;
  return fputs(s, fp);
}

// Stored only in a local environment (both magic words in place).
void api_ndext_setterminatefunc(ZRVENVptr env, ZRVTERMINATEFUNC *terminatefunc, void *cbhandle) {
  Environment *e = api_accept_handle(env);
  if (!e) return;
  e->terminate_func = terminatefunc;
  e->terminate_handle = cbhandle;
}

void api_ndext_setpausecallbackfunc(ZRVENVptr env, ZRVPAUSECALLBACKFUNC *pausefunc, void *cbhandle) {
  Environment *e = api_accept_handle(env);
  if (!e) return;
  e->pause_func = pausefunc;
  e->pause_handle = cbhandle;
}
