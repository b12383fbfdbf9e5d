// The MIP starts a solve record keeps after their processing: the starts of
// the repair level that gave no solution, for the repair heuristics, or every
// start when their processing waits for the root (starts_delayed). Each is a
// vector over the record's problem's columns, NaN where the start gives no
// value. The record owns them; a worker copy holds copies of its own.
#pragma once
#include <cstdint>

struct MipSolveRecord;
struct MipStartSet;

// Replaces the record's kept starts by the starts of set whose flag is
// nonzero (flags null: every start), as vectors of n columns; delayed goes
// to starts_delayed. Entries of 1e19 or more in magnitude, or outside 0 to
// n - 1, give no value. Nothing flagged: the record keeps none. 0, or
// ZRVERR_NO_MEMORY with the record keeping none; set is only read.
int mipstart_retain_vectors(MipSolveRecord *rec, const MipStartSet *set, int32_t n, const int32_t *flags,
                            int32_t delayed);

// Frees the kept starts: count 0, starts_delayed 0.
void mipstart_free_retained(MipSolveRecord *rec);

// The kept starts of src, of n values each, copied into dst (which keeps
// none before); *units grows by the copying work. 0 or ZRVERR_NO_MEMORY
// (dst keeps none).
int mipstart_copy_retained(MipSolveRecord *dst, const MipSolveRecord *src, int32_t n, uint64_t *units);
