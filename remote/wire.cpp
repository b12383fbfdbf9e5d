// Frames over a byte stream, and the packing of their payloads.
#include "remote/wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace wire {

namespace {

// Readings are not negative, which leaves -1 free to mean "no deadline" in recv_all and poll_ms.
double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Milliseconds left until a deadline for poll(); -1 without a bound.
int poll_ms(double deadline) {
  // Deadlines are fixed points in time, so a retry after a signal or a partial read waits only for
  // what is left.
  if (deadline < 0) return -1;
  double left = deadline - now_seconds();
  if (left <= 0) return 0;
  // Adding 1 rounds up, so 0.0004 s left waits 1 ms instead of spinning with 0. The cap, 1e9 ms,
  // keeps the result within an int, which ends near 2.1e9.
  return left > 1e6 ? 1000000000 : static_cast<int>(left * 1000.0) + 1;
}

// A plain link over a descriptor, which it owns and closes when destroyed.
class FdLink : public Link {
 public:
  explicit FdLink(int fd) : fd_(fd) {}
  ~FdLink() override {
    if (fd_ >= 0) close(fd_);
  }
  int send_all(const void *data, size_t n) override {
    auto p = static_cast<const char *>(data);
    while (n > 0) {
      // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
      // into an error return instead of a SIGPIPE that could end the program.
      ssize_t w = send(fd_, p, n, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return PROTOCOL;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return 0;
  }
  int recv_all(void *data, size_t n, double timeout) override {
    const double deadline = timeout < 0 ? -1 : now_seconds() + timeout;
    auto p = static_cast<char *>(data);
    while (n > 0) {
      struct pollfd pfd = {fd_, POLLIN, 0};
      int r = poll(&pfd, 1, poll_ms(deadline));
      if (r < 0 && errno == EINTR) continue;
      // A timeout counts as a failure like an error. Part of the data may already have been
      // consumed by then, so the stream can no longer be read frame by frame.
      if (r <= 0) return PROTOCOL;
      ssize_t got = recv(fd_, p, n, 0);
      if (got < 0 && errno == EINTR) continue;
      // Zero means the peer closed the stream while bytes were still due.
      if (got <= 0) return PROTOCOL;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return 0;
  }
  int wait_readable(double timeout) override { return poll_readable(fd_, timeout); }
  void shutdown() override {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  int fd_;
};

// Most significant byte first, whatever the machine's own order: 0x01020304 is stored as 1, 2, 3,
// 4. get_u32 reverses it.
void put_u32(unsigned char *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
uint32_t get_u32(const unsigned char *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

// The caller owns the link, and through it the descriptor.
Link *fd_link(int fd) { return new FdLink(fd); }

// Returns 1 when a read would not block, 0 on timeout and PROTOCOL on error. A hang-up also gives
// 1, so the read that follows is what reveals a closed peer. A negative timeout waits without
// limit.
int poll_readable(int fd, double timeout) {
  for (;;) {
    struct pollfd pfd = {fd, POLLIN, 0};
    int r = poll(&pfd, 1, timeout < 0 ? -1 : static_cast<int>(timeout * 1000.0) + 1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return PROTOCOL;
    return r > 0 ? 1 : 0;
  }
}

// Header and payload go out as one buffer in a single send_all, which is what lets a locking link
// keep frames whole. The header is four words: magic, version and kind, call, payload length.
int send_frame(Link *link, uint16_t kind, uint32_t call, const std::vector<unsigned char> &payload) {
  if (!link || payload.size() > MAX_PAYLOAD) return PROTOCOL;
  std::vector<unsigned char> buf(HEADER_BYTES + payload.size());
  put_u32(buf.data(), MAGIC);
  // Version in the upper half, kind in the lower: version 1 and kind 3 would give 0x00010003.
  put_u32(buf.data() + 4, (uint32_t{VERSION} << 16) | kind);
  put_u32(buf.data() + 8, call);
  put_u32(buf.data() + 12, static_cast<uint32_t>(payload.size()));
  if (!payload.empty()) std::memcpy(buf.data() + HEADER_BYTES, payload.data(), payload.size());
  return link->send_all(buf.data(), buf.size());
}

int recv_frame(Link *link, Frame *frame, double timeout) {
  if (!link) return PROTOCOL;
  unsigned char h[HEADER_BYTES];
  int st = link->recv_all(h, sizeof h, timeout);
  if (st) return st;
  const uint32_t word = get_u32(h + 4);
  const uint16_t kind = static_cast<uint16_t>(word & 0xffffu);
  const uint32_t length = get_u32(h + 12);
  // The whole header is checked before the payload is allocated, so a stray length cannot claim
  // memory beyond MAX_PAYLOAD. Kinds are tested as a range, so a new one has to lie between
  // REQUEST and LOG or this test must change.
  if (get_u32(h) != MAGIC || (word >> 16) != VERSION || kind < REQUEST || kind > LOG || length > MAX_PAYLOAD)
    return PROTOCOL;
  frame->kind = kind;
  frame->call = get_u32(h + 8);
  frame->payload.assign(length, 0);
  return length ? link->recv_all(frame->payload.data(), length, timeout) : 0;
}

// ---------------------------------------------------------------------------

Writer::Writer() {
  // Failure is sticky: once failed_ is set the add calls are skipped, which also protects against
  // a null s_. Callers can write all fields without checking each one.
  if (ZRVserializercreate(&s_)) failed_ = true;
}
Writer::~Writer() {
  if (s_) ZRVserializerdestroy(s_);
}
void Writer::i32(int32_t v) {
  if (!failed_ && s_->add_int(s_, v)) failed_ = true;
}
void Writer::i64(int64_t v) {
  if (!failed_ && s_->add_long(s_, v)) failed_ = true;
}
void Writer::f64(double v) {
  if (!failed_ && s_->add_double(s_, v)) failed_ = true;
}
void Writer::str(const char *s) {
  // A null text is sent as length -1, which keeps it apart from an empty one of length 0.
  // Reader::str knows the same mark.
  if (!s) return i64(-1);
  bytes(s, static_cast<int64_t>(std::strlen(s)));
}
void Writer::bytes(const void *p, int64_t n) {
  i64(n);
  if (!failed_ && n > 0 && s_->add_chars(s_, n, static_cast<const char *>(p))) failed_ = true;
}
// The count goes first and is written even when it is 0, because the reader always expects one.
// The other array writers follow the same pattern.
void Writer::i32s(const int32_t *p, int64_t n) {
  i64(n);
  if (!failed_ && n > 0 && s_->add_ints(s_, n, p)) failed_ = true;
}
void Writer::i64s(const int64_t *p, int64_t n) {
  i64(n);
  if (!failed_ && n > 0 && s_->add_longs(s_, n, p)) failed_ = true;
}
void Writer::f64s(const double *p, int64_t n) {
  i64(n);
  if (!failed_ && n > 0 && s_->add_doubles(s_, n, p)) failed_ = true;
}
// Copies the payload out, so the result outlives the writer. After a failure it is empty.
std::vector<unsigned char> Writer::take() {
  std::vector<unsigned char> out;
  if (s_ && !failed_) {
    auto p = static_cast<const unsigned char *>(ZRVserializerpayload(s_));
    out.assign(p, p + ZRVserializerlength(s_));
  }
  return out;
}

Reader::Reader(const std::vector<unsigned char> &payload) {
  // The data() of an empty vector may be null, so the address of a real byte is passed together
  // with length 0.
  static const unsigned char empty = 0;
  if (ZRVdeserializercreate(&d_, static_cast<ZRVINT64>(payload.size()), payload.empty() ? &empty : payload.data()))
    bad_ = true;
}
Reader::~Reader() {
  if (d_) ZRVdeserializerdestroy(d_);
}
int32_t Reader::i32() {
  int v = 0;
  // The first failed read sets bad_, and from then on each read gives 0 without touching d_, which
  // may be null. A caller can read all fields and test done() once.
  if (bad_ || d_->get_int(d_, &v)) bad_ = true;
  return bad_ ? 0 : v;
}
int64_t Reader::i64() {
  ZRVINT64 v = 0;
  if (bad_ || d_->get_long(d_, &v)) bad_ = true;
  return bad_ ? 0 : v;
}
double Reader::f64() {
  double v = 0;
  if (bad_ || d_->get_double(d_, &v)) bad_ = true;
  return bad_ ? 0 : v;
}
// Reads an element count and checks it before anything is allocated. Dividing the bytes left
// avoids the overflow that n * elem could cause: with 20 bytes left and elem 8, a count of 2
// passes and 3 fails.
bool Reader::count(int64_t *n, int64_t elem, int64_t limit) {
  *n = i64();
  if (bad_) return false;
  if (*n < 0 || *n > limit || *n > ZRVdeserializerleft(d_) / elem) bad_ = true;
  return !bad_;
}
bool Reader::str(std::string *out) {
  out->clear();
  ZRVINT64 n = i64();
  if (bad_) return false;
  // A null text returns false but leaves bad_ unset, so later fields can still be read; done()
  // tells it from damaged input.
  if (n == -1) return false;
  if (n < 0 || n > ZRVdeserializerleft(d_)) {
    bad_ = true;
    return false;
  }
  out->resize(static_cast<size_t>(n));
  if (n > 0 && d_->get_chars(d_, n, out->data())) bad_ = true;
  // A text never holds a zero byte: it would end it early on the other side.
  if (!bad_ && out->find('\0') != std::string::npos) bad_ = true;
  return !bad_;
}
bool Reader::bytes(std::vector<unsigned char> *out) {
  int64_t n = 0;
  out->clear();
  // No limit of its own: the bytes left in the payload are the bound.
  if (!count(&n, 1, INT64_MAX)) return false;
  out->resize(static_cast<size_t>(n));
  if (n > 0 && d_->get_chars(d_, n, reinterpret_cast<char *>(out->data()))) bad_ = true;
  return !bad_;
}
bool Reader::i32s(std::vector<int32_t> *out, int64_t limit) {
  int64_t n = 0;
  out->clear();
  if (!count(&n, 4, limit)) return false;
  out->resize(static_cast<size_t>(n));
  if (n > 0 && d_->get_ints(d_, n, out->data())) bad_ = true;
  return !bad_;
}
bool Reader::i64s(std::vector<int64_t> *out, int64_t limit) {
  int64_t n = 0;
  out->clear();
  if (!count(&n, 8, limit)) return false;
  out->resize(static_cast<size_t>(n));
  if (n > 0 && d_->get_longs(d_, n, reinterpret_cast<ZRVINT64 *>(out->data()))) bad_ = true;
  return !bad_;
}
bool Reader::f64s(std::vector<double> *out, int64_t limit) {
  int64_t n = 0;
  out->clear();
  if (!count(&n, 8, limit)) return false;
  out->resize(static_cast<size_t>(n));
  if (n > 0 && d_->get_doubles(d_, n, out->data())) bad_ = true;
  return !bad_;
}
// Leftover bytes count as an error too, so a payload with more fields than the reader expects is
// refused.
bool Reader::done() const { return !bad_ && ZRVdeserializerleft(d_) == 0; }

}  // namespace wire
