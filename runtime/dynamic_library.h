// Routines of a library opened at run time (dlopen), looked up by name.
#pragma once
#include <dlfcn.h>

// Stores the routine `name` of the opened library in *out; false when the
// library has no such routine.
template <class F> bool dl_find(void *library, const char *name, F *out) {
  *out = reinterpret_cast<F>(dlsym(library, name));
  return *out != nullptr;
}
