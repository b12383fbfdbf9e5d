// Compressor for arrays of 32-bit words: LZ77 over a 4096-word window with
// hash chains (at most 32 slots searched per position), matches of up to 270
// words and a code for runs of zero words.
//
// Stream format (no header): groups of one flag byte and up to eight items;
// bit k of the flag byte is 0 when item k is a literal (4 bytes, least
// significant first) and 1 for a reference. A reference of length L and
// distance D is (L-1)*16 + (D-1)/256, (D-1)%256 for L of 1 to 15, and
// 0xF0 + (D-1)/256, (D-1)%256, L-15 for L of 16 to 270. Distance 4096 stands
// for a run of L zero words. The last group is padded with zero words, and a
// full group is always followed by the next (possibly empty) flag byte.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// Compresses the first (n_bytes + 3) / 4 words of input; a partial last word
// is read as its bytes followed by zero bytes. *result_len is the stream
// length, or n_bytes + 1 when the input is not compressed (shorter than 33
// bytes, not compressible to n_bytes - 32 bytes, or no memory for the work
// tables). out must hold n_bytes bytes.
void util_compress_words(int64_t n_bytes, const void *input, int64_t *result_len, unsigned char *out,
                         TickCounter *tc);

// Decodes a stream into (n_bytes + 3) / 4 words and up to 7 zero words more:
// out must hold n_bytes + 35 bytes. Returns 0, or 1003 when the stream does
// not decode within those bounds (decoding stops there).
int util_decompress_words(int64_t stream_len, const unsigned char *stream, int64_t n_bytes, void *out,
                          TickCounter *tc);
