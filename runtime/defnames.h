// Default names: a letter followed by a decimal number ("x1", "c12"),
// numbered after the highest number already used in names of that form.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// Settles the counter and the name width (letter, digits of the largest new
// number, terminator) for adding total - count default names to count
// existing names. A usable counter (0..999999999, and counter + new names not
// above 2099999999) is kept; otherwise the names of the form letter + digits
// are scanned for the largest number. 0 or 1209 (more than 11 significant
// digits). A counter that cannot hold the number found is stored as -1.
int lp_default_name_scan(int64_t count, int64_t total, int letter, const char *const *names, int32_t *counter,
                         int64_t *width, TickCounter *tc);
// The same with a 64-bit counter.
int lp_default_name_width(int64_t count, int64_t total, int letter, const char *const *names, int64_t *counter,
                          int64_t *width, TickCounter *tc);

// The counter after entries join a set: counter + consumed (every entry
// takes a number, so a default name tends to be its entry's position), raised
// to the largest number among the n names given of the form letter + digits,
// so that later default names do not repeat a name the caller chose. -1 stays
// -1 (the next default names scan); a number a counter cannot hold gives -1.
int32_t lp_default_counter_raise(int32_t counter, int64_t consumed, int letter, int64_t n, const char *const *names,
                                 TickCounter *tc);

// Frees *names and *store, then makes the default names for positions
// count..total-1: an array of max(least, total - count) pointers into one
// store (size a multiple of 8) of "%c%lld" names numbered from counter + 1.
// Sets the counter to the last number given. 0, 1001 or 1209.
int lp_build_default_names(int64_t count, int64_t total, char ***names, int64_t least, char **store,
                           int64_t *store_size, int letter, const char *const *existing, int32_t *counter,
                           TickCounter *tc);
int lp_build_default_names64(int64_t count, int64_t total, char ***names, int64_t least, char **store,
                             int64_t *store_size, int letter, const char *const *existing, int64_t *counter,
                             TickCounter *tc);
