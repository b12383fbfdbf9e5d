// I/O devices: caller-visible endpoints with nine callbacks in the slot order
// of the stream operations, each taking the device as its last argument. The
// library makes devices over a caller's stdio file, a file it opens itself,
// and memory (reading a caller's area or writing a growing buffer).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct IoDevice {
  int (*eof)(IoDevice *dev);
  int (*error)(IoDevice *dev);
  int (*rewind)(IoDevice *dev);
  int (*flush)(IoDevice *dev);
  int (*close)(IoDevice *dev);
  int (*putc)(int c, IoDevice *dev);
  int (*puts)(const char *text, IoDevice *dev);
  size_t (*read)(void *buf, size_t len, IoDevice *dev);
  size_t (*write)(const void *buf, size_t len, IoDevice *dev);
  void *source;            // stdio file, or the caller's data (memory read)
  unsigned char *buffer;   // growing buffer (memory write)
  int64_t position;        // read position, or bytes written
  int64_t length;          // caller's data length, or buffer capacity
  int32_t status;          // sticky: 0, or 1001 after a failed growth
  int32_t kind;
};

enum : int32_t {
  IODEV_CALLER_FILE = 0,
  IODEV_OWN_FILE = 1,
  IODEV_MEMORY_WRITE = 2,
  IODEV_MEMORY_READ = 3,
};

enum : int {
  IODEVICE_MODE_READ = 1,
  IODEVICE_MODE_WRITE = 2,
};

int io_device_open_stream(FILE *f, int mode, IoDevice **out);
int io_device_open_file(const char *path, int mode, IoDevice **out);
int io_device_open_memory(const void *data, size_t length, int mode, IoDevice **out);
void *io_device_memory_data(const IoDevice *dev);
size_t io_device_memory_length(const IoDevice *dev);
int io_device_close(IoDevice **pdev);
