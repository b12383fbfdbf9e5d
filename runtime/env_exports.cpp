// Exported environment entry points that are not dispatched through the
// interface tables.
#include "runtime/env.h"

extern "C" {

int ZRVEsetnamedef(Environment *, void *, void *) { return 0; }

}  // extern "C"
