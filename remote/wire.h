// The wire between a master and a worker: framed, versioned messages over a
// byte stream. A frame is a 16-byte header (magic, version, kind, call id,
// payload length, all most significant byte first) and a payload of at most
// WIRE_MAX_PAYLOAD bytes. Requests carry an operation code and its arguments,
// replies a status and the outputs, log frames a channel number and a text.
// Values are packed by the library's serializer; everything read from a peer
// is checked against the frame before it is used or sized from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zarno.h"

namespace wire {

constexpr uint32_t MAGIC = 0x5A52574Du;  // "ZRWM"
constexpr uint16_t VERSION = 1;
constexpr uint32_t MAX_PAYLOAD = 64u << 20;
constexpr int HEADER_BYTES = 16;
constexpr int PROTOCOL = 1812;  // a lost, silent or malformed peer

enum Kind : uint16_t { REQUEST = 1, REPLY = 2, LOG = 3 };

// A byte stream: a socket, a TLS session or an MPI pair of ranks. Every wait
// ends after `timeout` seconds (negative: no bound). 0, or PROTOCOL when the
// peer is gone, silent past the bound, or the stream failed.
struct Link {
  virtual ~Link() = default;
  virtual int send_all(const void *data, size_t n) = 0;
  virtual int recv_all(void *data, size_t n, double timeout) = 0;
  // Waits at most `timeout` seconds for input: 1 readable, 0 not yet, PROTOCOL.
  virtual int wait_readable(double timeout) = 0;
  virtual void shutdown() = 0;
};

// Waits at most `timeout` seconds (negative: no bound) for input on a
// descriptor: 1 readable, 0 not yet, PROTOCOL on failure.
int poll_readable(int fd, double timeout);

// A link over a connected stream socket or one end of a socket pair; the
// descriptor is owned and closed with the link.
Link *fd_link(int fd);

struct Frame {
  uint16_t kind = 0;
  uint32_t call = 0;
  std::vector<unsigned char> payload;
};

int send_frame(Link *link, uint16_t kind, uint32_t call, const std::vector<unsigned char> &payload);
// Reads one frame; the header is checked (magic, version, a known kind, the
// length bound) before the payload is allocated.
int recv_frame(Link *link, Frame *frame, double timeout);

// Packs values most significant byte first.
class Writer {
 public:
  Writer();
  ~Writer();
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;
  void i32(int32_t v);
  void i64(int64_t v);
  void f64(double v);
  void str(const char *s);  // length, then the bytes; null is length -1
  void bytes(const void *p, int64_t n);  // count, then the bytes
  void i32s(const int32_t *p, int64_t n);
  void i64s(const int64_t *p, int64_t n);
  void f64s(const double *p, int64_t n);
  bool failed() const { return failed_; }
  std::vector<unsigned char> take();

 private:
  ZRVSERIALIZERptr s_ = nullptr;
  bool failed_ = false;
};

// Reads what a Writer packed. A value past the end, a count beyond what the
// rest of the frame could hold, or a negative count marks the reader bad and
// yields zeros; nothing is allocated from an unchecked count.
class Reader {
 public:
  Reader(const std::vector<unsigned char> &payload);
  ~Reader();
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  int32_t i32();
  int64_t i64();
  double f64();
  // A text: false when absent (length -1) or bad.
  bool str(std::string *out);
  bool bytes(std::vector<unsigned char> *out);
  // Arrays with their count; `limit` bounds the count as well (what the
  // caller asked for), beyond it the reader is bad.
  bool i32s(std::vector<int32_t> *out, int64_t limit = INT64_MAX);
  bool i64s(std::vector<int64_t> *out, int64_t limit = INT64_MAX);
  bool f64s(std::vector<double> *out, int64_t limit = INT64_MAX);
  bool bad() const { return bad_; }
  // Marks the payload malformed (a value read is not one the request allows).
  void fail() { bad_ = true; }
  // All read and nothing left over.
  bool done() const;

 private:
  bool count(int64_t *n, int64_t elem, int64_t limit);
  ZRVDESERIALIZERptr d_ = nullptr;
  bool bad_ = false;
};

}  // namespace wire
