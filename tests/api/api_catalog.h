// The generated list of exports, as data the interface tests walk over.
#pragma once
#include <cstring>

#include "runtime/core.h"
#include "zarno.h"

struct ApiExport {
  const char *name;
  int width;  // 0 plain, 1 S, 2 L
  int group;  // -1 for exports that are not dispatched
  int slot;
  const char *base;
  const char *wrapper;
  const char *result;
  const char *impl;
  // Calls the export with h as its handle (hp as the address of a handle for
  // the close wrapper) and every other argument zero or NULL; the result as
  // a number (pointers: 1 when non-NULL).
  long long (*call)(void *h, void *hp);
};

extern const ApiExport api_exports[];
extern const int api_export_count;

inline bool api_is(const char *a, const char *b) { return std::strcmp(a, b) == 0; }
