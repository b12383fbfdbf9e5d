// libFuzzer target of the binary problem file readers. The first byte picks
// the path: '0' sets ZARNO_SAVFILE_VERSION to 0 (every file goes to the
// reader of the older layout), 'A' leaves the type to the content
// detection, any other byte reads with the type "SAV" (the element tree when
// the probe finds one, else the older layout). A problem read is written
// back as a SAV file into memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_env.h"
#include "model/problem.h"
#include "runtime/iodevice.h"
#include "sav/sav.h"
#include "zarno.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Environment *env = fuzz_env();
  if (!env || size == 0) return 0;
  if (data[0] == '0') setenv("ZARNO_SAVFILE_VERSION", "0", 1);
  else unsetenv("ZARNO_SAVFILE_VERSION");
  int st = 0;
  Problem *lp = lp_create_named(env, &st, "fuzz");
  if (!lp) return 0;
  const char *type = data[0] == 'A' ? nullptr : "SAV";
  if (ZRVEreadcopyprob(env, lp, "fuzz", data + 1, int64_t(size - 1), type) == 0) {
    IoDevice *dev = nullptr;
    if (io_device_open_memory(nullptr, 0, IODEVICE_MODE_WRITE, &dev) == 0) {
      sav_write_device(env, lp, "fuzz.sav", dev);
      io_device_close(&dev);
    }
  }
  lp_free(env, &lp);
  return 0;
}
