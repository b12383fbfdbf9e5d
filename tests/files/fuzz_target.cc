// libFuzzer entry for the model-file readers: the first byte picks the type
// argument (MPS, LP or none), the rest is the file.
#include <cstddef>
#include <cstdint>

#include "fileio/rwutil.h"
#include "runtime/env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Environment *env = nullptr;
  if (!env) {
    int st = 0;
    env = env_open(&st);
    if (!env) return 0;
  }
  if (size == 0) return 0;
  const char *types[] = {"MPS", "LP", nullptr};
  const char *type = types[data[0] % 3];
  ReadModel m;
  char code;
  int st = rw_read_model(env, "fuzz", data + 1, int64_t(size - 1), 1, type, &m, &code);
  if (st == 0) readmodel_free(&m);
  return 0;
}
