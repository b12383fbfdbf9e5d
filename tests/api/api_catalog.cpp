/*
 * Expands each generated API_EXPORT row into one ApiExport entry, then derives the entry count
 * from the size of the array.
 */
#include "api/api_catalog.h"

#pragma GCC diagnostic ignored "-Wnonnull"
#pragma GCC diagnostic ignored "-Wuse-after-free"

#define API_EXPORT(name, width, group, slot, base, wrapper, result, impl, fn) \
  {name, width, group, slot, base, wrapper, result, impl, fn},

const ApiExport api_exports[] = {
#include "autosrc/api_catalog.inc"
};
const int api_export_count = sizeof api_exports / sizeof api_exports[0];
