// Records of the plain back ends, shared by the stream core (which needs to
// recognise stdio and sink streams) and the back ends themselves.
#pragma once
#include "runtime/iodevice.h"
#include "runtime/stream.h"

struct StdioStream {
  Stream base;
  FILE *file;
};

struct MemoryStream {
  Stream base;
  const unsigned char *data;
  int64_t position;
  int64_t length;
};

struct SinkStream {
  Stream base;
  IoSinkFunction function;
  void *handle;
};

struct DeviceStream {
  Stream base;
  IoDevice *device;
};

// Chunk sizes of the compressing device streams (general parameters 1141 and
// 1142); the defaults apply when no environment is given.
int io_gzip_device_chunk(Environment *env);
int io_bzip2_device_chunk(Environment *env);

// io_open_memory_gzip with the raw-deflate try made optional: detection of
// the compression does not take arbitrary bytes for raw deflate data.
int io_open_memory_gzip_ext(const void *data, size_t length, size_t bufsize, Stream **out, int allow_raw);
