// libFuzzer target of the parameter-file reader: the input is a parameter
// file held in memory, read and applied to one environment (each read starts
// from the defaults, so runs do not depend on each other).
#include <cstddef>
#include <cstdint>

#include "fuzz_env.h"
#include "runtime/paramfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Environment *env = fuzz_env();
  if (!env) return 0;
  param_read_copy_memory(env, "fuzz.prm", data, int64_t(size));
  return 0;
}
