// Compression of an unpresolved problem's matrix and model arrays while an
// optimizer solves its presolved problem.
#pragma once
#include <cstdint>

#include "model/problem.h"

struct CompressionHolder {
  int32_t count;
  double bytes_before;
  double bytes_after;
  void **slots[30];
  int64_t sizes[30];
  int64_t capacities[30];
  unsigned char *buffers[30];
  int64_t packed_sizes[30];
  Problem *placeholder;
};

void lp_compress_matrix(Environment *env, Problem *lp, CompressionHolder *holder);
int lp_decompress_matrix(Environment *env, Problem *lp, CompressionHolder *holder);
void lp_compress_array(CompressionHolder *holder, void **field, int64_t size, int64_t capacity, TickCounter *ticks);
