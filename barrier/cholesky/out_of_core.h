// Out-of-core storage and factorization of a Cholesky factor: when memory
// emphasis is on and the factor does not fit the working memory, its panels
// live in temporary files in a private directory under the work directory,
// and memory holds only a working storage of about the work-memory size.
//
// The engine set-up opens the store (barrier_ooc_open); the numeric
// factorization calls barrier_ooc_factor instead of its in-memory schedule;
// the solves reach panels through barrier_ooc_panel; freeing the engine
// removes the files (barrier_ooc_remove) and freeing the factor record
// closes the store (barrier_ooc_close). Everything runs on one thread.
#pragma once
#include <cstdint>

#include "barrier/cholesky/cholesky_internal.h"

// Doubles per temporary file unless the largest panel is larger (tests may
// lower a store's capacity before the engine opens it).
constexpr int64_t OOC_FILE_CAPACITY = 134217728;

// count doubles from position on, of the factor files (kind 0) or the update
// files (kind 1), into or out of buf. 0 or ZRVERR_OOC_READ / ZRVERR_OOC_WRITE.
int barrier_ooc_read(OutOfCoreStore *store, int kind, int64_t position, int64_t count, double *buf,
                     TickCounter *ticks);
int barrier_ooc_write(OutOfCoreStore *store, int kind, int64_t position, int64_t count, const double *buf,
                      TickCounter *ticks);

// The in-memory subtree [a, b) with its update matrix written at *upos, and
// the group [a, b) of panels factorized one by one.
int barrier_ooc_factor_subtree(CholEngine *e, int32_t a, int32_t b, int64_t *upos, TickCounter *ticks);
int barrier_ooc_factor_panels(CholEngine *e, int32_t a, int32_t b, TickCounter *ticks);
