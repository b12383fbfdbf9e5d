// libFuzzer target of the model-file readers. The first byte picks the type
// argument: 'M' MPS, 'L' LP, any other byte automatic detection (by content,
// as the name "fuzz" has no suffix); the rest is the file. A model read is
// written back through the LP and MPS writers into memory.
#include <cstddef>
#include <cstdint>

#include "fileio/lpwrite.h"
#include "fileio/rwutil.h"
#include "fuzz_env.h"

namespace {

template <class Opt>
void write_back(Environment *env, const ModelView *v, int (*writer)(Environment *, const ModelView *, FileOut *,
                                                                    const Opt *)) {
  FileVec<char> buf;
  FileOut out;
  out.mem = &buf;
  Opt opt;
  writer(env, v, &out, &opt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Environment *env = fuzz_env();
  if (!env || size == 0) return 0;
  const char *type = data[0] == 'M' ? "MPS" : data[0] == 'L' ? "LP" : nullptr;
  ReadModel m;
  char code;
  if (rw_read_model(env, "fuzz", data + 1, int64_t(size - 1), 1, type, &m, &code) != 0) return 0;
  ModelView v;
  modelview_from_readmodel(&v, &m);
  write_back(env, &v, lpfile_write_view);
  write_back(env, &v, mps_write_view);
  readmodel_free(&m);
  return 0;
}
