// Reading compressed data from a caller's memory area: one back end over the
// codec, used by the gzip and the bzip2 streams. A codec gives
//   State                        the library's stream record
//   kCompression                 the stream's IO_COMPRESS_ value
//   kRewindNeedsEnd              a rewind fails when ending the old state fails
//   kRewindError                 the code a failed rewind leaves
//   init(State &, int param)     0 or the library's code (param: window bits)
//   decode(State &)              one step into next_out; the library's code,
//                                truncated or unusable input made an error
//   end(State &)                 true when the state ended cleanly
//   ok(code), ended(code)        whether a code is usable, the end of data
//   open_failure(code)           the status an open fails with
#pragma once
#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/core.h"
#include "runtime/stream_internal.h"

template <class Codec> struct MemoryDecodeStream {
  Stream base;
  typename Codec::State state;
  int32_t last;  // the codec's code of the last step
  const void *data;
  size_t length;
  int32_t param;  // the init argument that opened the data

  static MemoryDecodeStream *of(Stream *s) { return reinterpret_cast<MemoryDecodeStream *>(s); }

  void point_input() {
    state.next_in = reinterpret_cast<decltype(state.next_in)>(const_cast<void *>(data));
    state.avail_in = static_cast<unsigned>(std::min<size_t>(length, UINT_MAX));
  }

  size_t decode(void *buf, size_t len) {
    state.next_out = reinterpret_cast<decltype(state.next_out)>(buf);
    state.avail_out = static_cast<unsigned>(std::min<size_t>(len, UINT_MAX));
    unsigned before = state.avail_out;
    last = Codec::decode(state);
    return Codec::ok(last) ? before - state.avail_out : 0;
  }

  static int op_eof(Stream *s) { return Codec::ended(of(s)->last); }
  static int op_error(Stream *s) { return !Codec::ok(of(s)->last); }
  static int op_rewind(Stream *s) {
    MemoryDecodeStream *m = of(s);
    bool ended = Codec::end(m->state);
    memset(&m->state, 0, sizeof m->state);
    if ((Codec::kRewindNeedsEnd && !ended) || Codec::init(m->state, m->param) != 0) {
      m->last = Codec::kRewindError;
      return 1;
    }
    m->point_input();
    m->last = 0;
    return 0;
  }
  static int op_close(Stream **ps) {
    int r = Codec::end(of(*ps)->state) ? 0 : 1;
    io_backend_free(ps);
    return r;
  }
  static size_t op_read(void *buf, size_t len, Stream *s) {
    MemoryDecodeStream *m = of(s);
    if (Codec::ended(m->last) || !Codec::ok(m->last)) return 0;
    return m->decode(buf, len);
  }

  // Opens the data with the first of the init arguments whose first step
  // succeeds (its output fills the stream's buffer).
  static int open(const void *data, size_t length, size_t bufsize, Stream **out, const int *params,
                  int count) {
    static const StreamOps ops = {op_eof, op_error, op_rewind, nullptr, op_close, nullptr, nullptr, op_read, nullptr};
    *out = nullptr;
    Stream *s = nullptr;
    int st = io_backend_alloc(sizeof(MemoryDecodeStream), bufsize, &s);
    if (st) return st;
    MemoryDecodeStream *m = of(s);
    m->data = data;
    m->length = data ? length : 0;
    int failure = 0;
    for (int i = 0; i < count; i++) {
      memset(&m->state, 0, sizeof m->state);
      int r = Codec::init(m->state, params[i]);
      if (r != 0) {
        failure = r;
        continue;
      }
      m->point_input();
      size_t got = m->decode(s->backend_buf, bufsize);
      if (Codec::ok(m->last)) {
        m->param = params[i];
        s->backend_pos = 0;
        s->backend_end = static_cast<int64_t>(got);
        s->kind = IO_KIND_MEMORY;
        s->compression = Codec::kCompression;
        s->ops = ops;
        *out = s;
        return 0;
      }
      failure = m->last;
      Codec::end(m->state);
    }
    io_backend_free(&s);
    return Codec::open_failure(failure);
  }
};
