// The allocation shared by the simplex work records (see
// simplex/common/work_record.h).
#include "simplex/common/work_record.h"

#include "runtime/core.h"

unsigned char *splx_work_block(uint64_t head, int64_t bias_bytes, int64_t extra_bytes, unsigned char **bias,
                               unsigned char **extra) {
  if (bias_bytes < 0 || extra_bytes < 0) return nullptr;
  uint64_t a, b, c;
  // Both the sizes and their sum are checked before memory is asked for, so a total that would
  // wrap past 64 bits returns null rather than a block too short for its parts.
  if (!mem_sizeof_arrays(&a, 1, head, uint64_t{1}) || !mem_sizeof_arrays(&b, 1, uint64_t{1}, uint64_t(bias_bytes)) ||
      !mem_sizeof_arrays(&c, 1, uint64_t{1}, uint64_t(extra_bytes)) || a > UINT64_MAX - b - c)
    return nullptr;
  // dual_free_work relies on the zeroes when just some of a new record's arrays were allocated.
  auto *block = static_cast<unsigned char *>(mem_calloc(a + b + c, 1));
  if (!block) return nullptr;
  *bias = block + a;
  if (extra) *extra = block + a + b;
  return block;
}
