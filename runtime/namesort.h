// Sorted name indexes: the permutation of a name array in byte order and the
// lookup of a name through it. The name-set duplicate check and the readers
// of section files (MPS, basis, order and filter files) match names this way.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// Sorts index (holding 0 .. n-1) so that the names it points to are in
// strcmp order (Shell sort halving the gap; 2 units per step plus 1).
void mps_sort_names(int32_t n, char *const *names, int32_t *index, TickCounter *ticks);
void mps_sort_names64(int64_t n, char *const *names, int64_t *index, TickCounter *ticks);

// The number of the name equal to name byte for byte, or -1 (also for a NULL
// name). The search first tries the sorted position after the previous hit,
// so names looked up in sorted order are found in constant time.
int32_t mps_lookup_name(Environment *env, char *const *names, const char *name, const int32_t *index, int32_t n);
int64_t mps_lookup_name64(Environment *env, char *const *names, const char *name, const int64_t *index, int64_t n);
