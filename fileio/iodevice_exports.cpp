// Exported I/O-device functions.
// PROVISIONAL: these plain wrappers stand in until the generated exported
// interface provides them; delete this file when it does.
#include "fileio/iodevice.h"
#include "runtime/core.h"

extern "C" {

__attribute__((visibility("default"))) int ZRVEiodeviceOpenStream(FILE *f, int mode, IoDevice **out) {
  return io_device_open_stream(f, mode, out);
}

__attribute__((visibility("default"))) int ZRVEiodeviceOpenFile(const char *path, int mode, IoDevice **out) {
  return io_device_open_file(path, mode, out);
}

__attribute__((visibility("default"))) int ZRVEiodeviceOpenMemory(const void *data, size_t length, int mode,
                                                                  IoDevice **out) {
  return io_device_open_memory(data, length, mode, out);
}

__attribute__((visibility("default"))) void *ZRVEiodeviceMemoryData(IoDevice *dev) {
  return io_device_memory_data(dev);
}

__attribute__((visibility("default"))) size_t ZRVEiodeviceMemoryLength(IoDevice *dev) {
  return io_device_memory_length(dev);
}

__attribute__((visibility("default"))) int ZRVEiodeviceClose(IoDevice **pdev) { return io_device_close(pdev); }

}  // extern "C"
