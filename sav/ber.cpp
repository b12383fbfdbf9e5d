// BER octet layer: buffered writer and reader, header rules, and the typed
// codecs (INTEGER, BOOLEAN, REAL, characters, strings).
#include "sav/ber.h"

#include <climits>
#include <cstring>

#include "runtime/core.h"

namespace {

// Nesting bound of the recursive skip over indefinite elements: our files
// nest at most six deep; a hostile file must not exhaust the stack.
constexpr int SKIP_DEPTH_MAX = 64;
// Contents longer than this are never written for a scalar element; a
// scalar decoder meets them only in damaged files.
constexpr int64_t SCALAR_CONTENTS_MAX = 64;

// ---------------------------------------------------------------------------
// Writer.

inline void put(BerWriter *w, unsigned char b) { w->buffer[w->pending++] = b; }

// After every element: one piece of 4096 leaves once 8192 are pending.
int flush_rule(BerWriter *w) {
  if (w->pending < 2 * BER_PIECE) return BER_OK;
  int err = 0;
  w->write_fn(w->buffer, 1, size_t(BER_PIECE), w->user_data, &err);
  if (err) return BER_E_IO;
  w->flushed += BER_PIECE;
  w->pending -= BER_PIECE;
  memmove(w->buffer, w->buffer + BER_PIECE, size_t(w->pending));
  return BER_OK;
}

void put_identifier(BerWriter *w, int cls, int constructed, int tag) {
  unsigned char first = static_cast<unsigned char>((cls & 3) << 6 | (constructed ? 0x20 : 0));
  if (tag <= 30) {
    put(w, static_cast<unsigned char>(first | tag));
    return;
  }
  put(w, first | 0x1F);
  unsigned char groups[5];
  int k = 0;
  unsigned t = unsigned(tag);
  do {
    groups[k++] = static_cast<unsigned char>(t & 0x7F);
    t >>= 7;
  } while (t);
  while (k > 1) put(w, groups[--k] | 0x80);
  put(w, groups[0]);
}

void put_length(BerWriter *w, uint64_t n) {
  if (n < 128) {
    put(w, static_cast<unsigned char>(n));
    return;
  }
  int k = 0;
  for (uint64_t t = n; t; t >>= 8) ++k;
  put(w, static_cast<unsigned char>(0x80 | k));
  for (int i = k - 1; i >= 0; --i) put(w, static_cast<unsigned char>(n >> (8 * i)));
}

// Minimal two's complement of a W-octet value.
template <typename T>
void put_integer(BerWriter *w, T value) {
  constexpr int W = int(sizeof(T));
  unsigned char o[W];
  uint64_t u = static_cast<uint64_t>(static_cast<int64_t>(value));
  for (int k = 0; k < W; ++k) o[k] = static_cast<unsigned char>(u >> (8 * (W - 1 - k)));
  int i = 0;
  while (i < W - 1 && ((o[i] == 0x00 && !(o[i + 1] & 0x80)) || (o[i] == 0xFF && (o[i + 1] & 0x80)))) ++i;
  put(w, BER_TAG_INTEGER);
  put(w, static_cast<unsigned char>(W - i));
  for (; i < W; ++i) put(w, o[i]);
}

void put_real(BerWriter *w, double value) {
  uint64_t bits;
  memcpy(&bits, &value, 8);
  const int s = int(bits >> 63);
  const int c = int((bits >> 52) & 0x7FF);
  uint64_t f = bits & ((uint64_t(1) << 52) - 1);
  put(w, BER_TAG_REAL);
  if (c == 2047) {
    put(w, 1);
    put(w, f ? 0x42 : static_cast<unsigned char>(0x40 + s));
    return;
  }
  if (c == 0 && f == 0) {
    if (s) {
      put(w, 1);
      put(w, 0x43);
    } else {
      put(w, 0);
    }
    return;
  }
  uint64_t n = c > 0 ? f + (uint64_t(1) << 52) : f;
  int e = c > 0 ? c - 1075 : -1074;
  while (!(n & 1)) {
    n >>= 1;
    ++e;
  }
  const int i = (e >= -128 && e <= 127) ? 1 : 2;
  int m = 1;
  while (m < 8 && (n >> (8 * m))) ++m;
  put(w, static_cast<unsigned char>(1 + i + m));
  put(w, static_cast<unsigned char>(0x80 | s << 6 | (i - 1)));
  for (int k = i - 1; k >= 0; --k) put(w, static_cast<unsigned char>(static_cast<unsigned>(e) >> (8 * k)));
  for (int k = m - 1; k >= 0; --k) put(w, static_cast<unsigned char>(n >> (8 * k)));
}

// ---------------------------------------------------------------------------
// Reader.

inline int64_t unread(const BerReader *r) { return r->filled - r->position; }

// Tops the window up to at least 4096 unread octets unless the input ended.
int refill(BerReader *r) {
  if (r->at_end || unread(r) >= BER_PIECE) return BER_OK;
  if (r->position > 0) {
    memmove(r->buffer, r->buffer + r->position, size_t(unread(r)));
    r->base += r->position;
    r->filled -= r->position;
    r->position = 0;
  }
  int64_t want = BER_PIECE;
  while (want > 0 && !r->at_end) {
    int err = 0, eoi = 0;
    int64_t got = r->read_fn(r->buffer + r->filled, 1, size_t(want), r->user_data, &err, &eoi);
    if (err) return BER_E_IO;
    if (got < 0) got = 0;
    if (got > want) got = want;
    r->filled += got;
    want -= got;
    // A delivery of nothing without the end being reported is taken as the
    // end: the reader never waits on a source that gives no octets.
    if (eoi || got == 0) r->at_end = 1;
  }
  return BER_OK;
}

// Contents of a primitive element whose header was just read: their first
// octet in the window and their count. Contents longer than max are skipped
// and reported as a value that does not fit.
int primitive_contents(BerReader *r, int64_t end, int64_t max, const unsigned char **p, int64_t *n) {
  *n = end - ber_reader_offset(r);
  if (*n > max) {
    int rc = ber_skip_to(r, end);
    return rc ? rc : BER_E_OVERFLOW;
  }
  if (end - r->base > r->filled) return BER_E_SHORT;
  *p = r->buffer + r->position;
  return BER_OK;
}

// Header of a primitive element of class 0 and the given tag.
int expect_primitive(BerReader *r, int64_t limit, int tag, int64_t *end) {
  int cls, cons, t;
  int rc = ber_read_header(r, limit, &cls, &cons, &t, end, 0);
  if (rc) return rc;
  if (cls != 0 || t != tag || cons || *end < 0) return BER_E_TAG;
  return BER_OK;
}

int skip(BerReader *r, int64_t end, int depth);

template <typename T>
int read_integer(BerReader *r, int64_t limit, T *value) {
  constexpr int64_t W = int64_t(sizeof(T));
  int64_t end;
  int rc = expect_primitive(r, limit, BER_TAG_INTEGER, &end);
  if (rc) return rc;
  const unsigned char *p = nullptr;
  int64_t n = 0;
  rc = primitive_contents(r, end, SCALAR_CONTENTS_MAX, &p, &n);
  if (rc) return rc;
  if (n == 0) return BER_E_TAG;  // an INTEGER has at least one octet
  // The kept octets are the last W; every dropped octet must be the sign
  // extension of the kept top bit, else the value does not fit.
  const int64_t drop = n > W ? n - W : 0;
  const unsigned char ext = (p[drop] & 0x80) ? 0xFF : 0x00;
  int result = BER_OK;
  for (int64_t i = 0; i < drop; ++i)
    if (p[i] != ext) result = BER_E_OVERFLOW;
  uint64_t u = ext ? ~uint64_t(0) : 0;
  for (int64_t i = drop; i < n; ++i) u = (u << 8) | p[i];
  *value = static_cast<T>(static_cast<int64_t>(u));
  r->position = end - r->base;
  return result;
}

template <typename T>
int write_integer_array(BerWriter *w, uint64_t count, const T *values) {
  int64_t start;
  ber_write_constructed_begin(w, BER_CLASS_UNIVERSAL, BER_TAG_SEQUENCE, &start);
  for (uint64_t i = 0; i < count; ++i) {
    put_integer(w, values[i]);
    if (int rc = flush_rule(w)) return rc;
  }
  return ber_write_constructed_end(w, start);
}

// Where an array reader puts its values: the caller's array of count slots,
// or a block that grows as values arrive, so that a count the input cannot
// back never allocates much more than the input holds.
template <typename T>
struct FixedSlots {
  T *v;
  T *at(uint64_t i) { return &v[i]; }
};

template <typename T>
struct GrowSlots {
  T *v = nullptr;
  uint64_t cap = 0;
  uint64_t count = 0;
  T *at(uint64_t i) {
    if (i >= cap) {
      uint64_t nc = cap ? 2 * cap : 4096;
      if (nc > count) nc = count;
      void *p = v ? mem_realloc(v, nc * sizeof(T)) : mem_alloc(nc * sizeof(T));
      if (!p) return nullptr;
      v = static_cast<T *>(p);
      cap = nc;
    }
    return &v[i];
  }
};

// Array readers share one frame: the element's header, count values each
// read by `one` with the element's end as limit, then the skip past what is
// left. A value that does not fit is remembered and reported after the
// whole array was read, so that no slot is left undefined.
template <typename T, typename Slots, typename ReadOne>
int read_array(BerReader *r, int64_t limit, int cls, int tag, uint64_t count, Slots *slots, ReadOne one) {
  int64_t aend;
  int rc = ber_read_constructed_begin(r, limit, cls, tag, &aend);
  if (rc) return rc;
  int overflow = 0;
  for (uint64_t i = 0; i < count; ++i) {
    T *slot = slots->at(i);
    if (!slot) return BER_E_MEMORY;
    rc = one(r, aend, slot);
    if (rc == BER_E_OVERFLOW) {
      overflow = 1;
      continue;
    }
    if (rc == BER_E_END) return BER_E_COUNT;
    if (rc) return rc;
  }
  rc = ber_skip_to(r, aend);
  return rc ? rc : overflow ? BER_E_OVERFLOW : BER_OK;
}

template <typename T, typename ReadOne>
int read_fixed(BerReader *r, int64_t limit, int cls, int tag, uint64_t count, T *values, ReadOne one) {
  FixedSlots<T> slots{values};
  return read_array<T>(r, limit, cls, tag, count, &slots, one);
}

// The same into a new block (*out, mem_free; NULL for count 0); on failure
// nothing is returned.
template <typename T, typename ReadOne>
int read_new(BerReader *r, int64_t limit, int cls, int tag, uint64_t count, T **out, ReadOne one) {
  GrowSlots<T> slots;
  slots.count = count;
  int rc = read_array<T>(r, limit, cls, tag, count, &slots, one);
  if (rc && rc != BER_E_OVERFLOW) {
    mem_free(&slots.v);
  }
  *out = slots.v;
  return rc;
}

// One REAL element's contents (n octets at p) into *out; BER_E_OVERFLOW for
// a value no double holds or a form not supported.
int decode_real(const unsigned char *p, int64_t n, double *out) {
  uint64_t bits;
  if (n == 0) {
    *out = 0.0;
    return BER_OK;
  }
  const unsigned b = p[0];
  if ((b & 0xC0) == 0x40) {
    switch (b) {
      case 0x40: bits = uint64_t(0x7FF) << 52; break;
      case 0x41: bits = uint64_t(0xFFF) << 52; break;
      case 0x42: bits = 0x7FFFFFFFFFFFFFFFULL; break;
      case 0x43: bits = uint64_t(1) << 63; break;
      default: return BER_E_OVERFLOW;
    }
    memcpy(out, &bits, 8);
    return BER_OK;
  }
  if (!(b & 0x80)) return BER_E_OVERFLOW;  // decimal form
  const uint64_t sign = (b >> 6) & 1;
  const int base_bits = (b >> 4) & 3;
  if (base_bits == 3) return BER_E_OVERFLOW;
  const int factor = base_bits == 0 ? 1 : base_bits == 1 ? 3 : 4;
  const int scale = (b >> 2) & 3;
  int64_t pos = 1;
  int64_t elen = (b & 3) + 1;
  if ((b & 3) == 3) {
    if (pos >= n) {
      bits = sign << 63;
      memcpy(out, &bits, 8);
      return BER_OK;
    }
    elen = p[pos++];
  }
  if (elen != 1 && elen != 2) return BER_E_OVERFLOW;
  int64_t e = 0;
  if (pos + elen > n) {
    // The contents end inside the exponent: a zero of the given sign.
    bits = sign << 63;
    memcpy(out, &bits, 8);
    return BER_OK;
  }
  e = static_cast<signed char>(p[pos]);
  if (elen == 2) e = e * 256 + p[pos + 1];
  pos += elen;
  int64_t B = scale + factor * e + 1075;
  const int64_t R = n - pos;
  if (R <= 0) {
    bits = sign << 63;
    memcpy(out, &bits, 8);
    return BER_OK;
  }
  uint64_t N = 0;
  const int64_t take = R < 8 ? R : 8;
  for (int64_t k = 0; k < take; ++k) N = (N << 8) | p[pos + k];
  if (R > 8) B += 8 * (R - 8);
  if (N == 0) {
    bits = sign << 63;
    memcpy(out, &bits, 8);
    return BER_OK;
  }
  const uint64_t hidden = uint64_t(1) << 52;
  while (N >= (hidden << 1)) {
    N >>= 1;  // truncation, no rounding
    ++B;
  }
  while (!(N & hidden)) {
    N <<= 1;
    --B;
  }
  if (B >= 2047) return BER_E_OVERFLOW;
  if (B <= 0) {
    const int64_t shift = 1 - B;
    N = shift >= 53 ? 0 : N >> shift;
    B = 0;
  }
  bits = sign << 63 | uint64_t(B) << 52 | (N & (hidden - 1));
  memcpy(out, &bits, 8);
  return BER_OK;
}

int read_real(BerReader *r, int64_t limit, double *out) {
  int64_t end;
  int rc = expect_primitive(r, limit, BER_TAG_REAL, &end);
  if (rc) return rc;
  const unsigned char *p = nullptr;
  int64_t n = 0;
  rc = primitive_contents(r, end, SCALAR_CONTENTS_MAX, &p, &n);
  if (rc) return rc;
  double v;
  int dr = decode_real(p, n, &v);
  if (dr == BER_OK) *out = v;
  rc = ber_skip_to(r, end);
  return rc ? rc : dr;
}

int read_real_slot(BerReader *rd, int64_t lim, double *slot) {
  // A rejected value leaves 0.0 in its slot (reported after the array).
  int rc = read_real(rd, lim, slot);
  if (rc == BER_E_OVERFLOW) *slot = 0.0;
  return rc;
}

int read_char(BerReader *r, int64_t limit, char *out) {
  int64_t end;
  int rc = expect_primitive(r, limit, BER_TAG_UTF8, &end);
  if (rc) return rc;
  // The header rule keeps at least the first contents octet in the window.
  *out = end > ber_reader_offset(r) ? static_cast<char>(r->buffer[r->position]) : 0;
  return ber_skip_to(r, end);
}

// Where a string's octets go: buf[len..], never past max octets with the
// terminator included (what does not fit is cut). A growing sink enlarges
// buf as octets arrive; a fixed one has cap == max.
struct StrSink {
  char *buf;
  uint64_t len;
  uint64_t cap;
  uint64_t max;
  bool grow;
  bool reserve(uint64_t need) {
    if (need <= cap) return true;
    if (!grow) return false;
    uint64_t nc = cap ? 2 * cap : 4096;
    if (nc < need) nc = need;
    if (nc > max) nc = max;
    void *p = buf ? mem_realloc(buf, nc) : mem_alloc(nc);
    if (!p) return false;
    buf = static_cast<char *>(p);
    cap = nc;
    return true;
  }
  // Ends the text read since `from` with a zero octet (room is kept for it).
  bool terminate() {
    if (!reserve(len + 1)) return false;
    buf[len] = '\0';
    return true;
  }
};

// Appends n contents octets, cut to the room left; pieces of at most 4096
// with a refill before each.
int copy_contents(BerReader *r, int64_t n, StrSink *sk) {
  const uint64_t room = sk->max - 1 - sk->len;
  uint64_t take = uint64_t(n) < room ? uint64_t(n) : room;
  while (take > 0) {
    if (int rc = refill(r)) return rc;
    uint64_t piece = take < uint64_t(BER_PIECE) ? take : uint64_t(BER_PIECE);
    if (int64_t(piece) > unread(r)) return BER_E_SHORT;
    if (!sk->reserve(sk->len + piece + 1)) return BER_E_MEMORY;
    memcpy(sk->buf + sk->len, r->buffer + r->position, piece);
    r->position += int64_t(piece);
    sk->len += piece;
    take -= piece;
  }
  return BER_OK;
}

// One string element, primitive or in segments, appended to the sink and
// zero-terminated; BER_E_OVERFLOW when it was cut. sk->max > sk->len.
int read_string(BerReader *r, int64_t limit, int cls, int tag, StrSink *sk, int depth) {
  if (depth > SKIP_DEPTH_MAX) return BER_E_TAG;
  int c, cons, t;
  int64_t end;
  int rc = ber_read_header(r, limit, &c, &cons, &t, &end, 0);
  if (rc) return rc;
  if (c != cls || t != tag) return BER_E_TAG;
  int status = BER_OK;
  if (!cons) {
    const int64_t n = end - ber_reader_offset(r);
    const uint64_t room = sk->max - 1 - sk->len;
    rc = copy_contents(r, n, sk);
    if (!rc && !sk->terminate()) rc = BER_E_MEMORY;
    if (rc) return rc;
    if (uint64_t(n) > room) status = BER_E_OVERFLOW;
  } else {
    if (!sk->terminate()) return BER_E_MEMORY;
    for (;;) {
      if (end >= 0 && ber_reader_offset(r) >= end) break;
      int pc, pcons, pt;
      int64_t pend;
      rc = ber_read_header(r, end, &pc, &pcons, &pt, &pend, 1);
      if (rc) return rc;
      if (pc == 0 && pt == 0) break;  // end-of-contents of an indefinite string
      if (sk->len + 1 >= sk->max) {
        status = BER_E_OVERFLOW;
        break;
      }
      rc = read_string(r, end, cls, tag, sk, depth + 1);
      if (rc == BER_E_OVERFLOW) {
        status = BER_E_OVERFLOW;
        break;
      }
      if (rc == BER_E_END) return BER_E_COUNT;
      if (rc) return rc;
    }
  }
  rc = ber_skip_to(r, end);
  return rc ? rc : status;
}

// Reads count strings of a SEQUENCE one after the other into the sink, each
// zero-terminated; mark(i, offset) records where string i starts, or with
// offset -1 that no room is left for string i and those after it (the
// loop ends there); it answers false when it cannot record.
template <typename Mark>
int read_strings(BerReader *r, int64_t limit, uint64_t count, StrSink *sk, Mark mark) {
  int64_t aend;
  int rc = ber_read_constructed_begin(r, limit, BER_CLASS_UNIVERSAL, BER_TAG_SEQUENCE, &aend);
  if (rc) return rc;
  for (uint64_t i = 0; i < count; ++i) {
    if (sk->len >= sk->max) {
      if (!mark(i, -1)) return BER_E_MEMORY;
      break;
    }
    const uint64_t start = sk->len;
    if (!mark(i, int64_t(start))) return BER_E_MEMORY;
    rc = read_string(r, aend, BER_CLASS_UNIVERSAL, BER_TAG_UTF8, sk, 0);
    if (rc == BER_E_END) return BER_E_COUNT;
    if (rc && rc != BER_E_OVERFLOW) return rc;
    // The next string starts after the first zero octet of this one.
    sk->len = start + strlen(sk->buf + start) + 1;
  }
  return ber_skip_to(r, aend);
}

int skip(BerReader *r, int64_t end, int depth) {
  if (end >= 0) {
    if (end < ber_reader_offset(r)) return BER_E_TAG;
    while (r->base + r->filled < end) {
      r->position = r->filled;
      if (r->at_end) return BER_E_SHORT;
      const int64_t before = r->base + r->filled;
      if (int rc = refill(r)) return rc;
      if (r->base + r->filled == before) return BER_E_SHORT;
    }
    r->position = end - r->base;
    return BER_OK;
  }
  if (depth > SKIP_DEPTH_MAX) return BER_E_TAG;
  for (;;) {
    int cls, cons, tag;
    int64_t e;
    int rc = ber_read_header(r, -1, &cls, &cons, &tag, &e, 0);
    if (rc) return rc;
    rc = skip(r, e, depth + 1);
    if (rc) return rc;
    if (tag == 0) return BER_OK;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Stream core.

BerWriter *ber_writer_create(void *user_data, BerWriteFn write_fn, BerCloseFn close_fn) {
  BerWriter *w = static_cast<BerWriter *>(mem_alloc(sizeof(BerWriter)));
  if (!w) return nullptr;
  w->write_fn = write_fn;
  w->close_fn = close_fn;
  w->user_data = user_data;
  w->flushed = 0;
  w->pending = 0;
  return w;
}

int ber_writer_close(BerWriter *w) {
  int rc = BER_OK;
  if (w->pending > 0) {
    int err = 0;
    w->write_fn(w->buffer, 1, size_t(w->pending), w->user_data, &err);
    if (err) {
      mem_free(&w);
      return BER_E_IO;
    }
    w->flushed += w->pending;
    w->pending = 0;
  }
  if (w->close_fn && w->close_fn(w->user_data)) rc = BER_E_IO;
  mem_free(&w);
  return rc;
}

void ber_writer_discard(BerWriter *w) { mem_free(&w); }

int ber_write_constructed_begin(BerWriter *w, int cls, int tag, int64_t *start) {
  put_identifier(w, cls, 1, tag);
  put(w, 0x80);
  *start = w->flushed + w->pending;
  return BER_OK;
}

int ber_write_constructed_end(BerWriter *w, int64_t start) {
  if (start > w->flushed) {
    const int64_t L = w->flushed + w->pending - start;
    const int64_t at = start - 1 - w->flushed;  // the placeholder
    if (L < 128) {
      w->buffer[at] = static_cast<unsigned char>(L);
    } else {
      const int k = L < 256 ? 1 : 2;  // a buffered element is below 12288 octets
      memmove(w->buffer + at + 1 + k, w->buffer + at + 1, size_t(L));
      w->buffer[at] = static_cast<unsigned char>(0x80 | k);
      for (int i = 0; i < k; ++i) w->buffer[at + 1 + i] = static_cast<unsigned char>(L >> (8 * (k - 1 - i)));
      w->pending += k;
    }
  } else {
    put(w, 0);
    put(w, 0);
  }
  return flush_rule(w);
}

BerReader *ber_reader_create(void *user_data, BerReadFn read_fn) {
  BerReader *r = static_cast<BerReader *>(mem_alloc(sizeof(BerReader)));
  if (!r) return nullptr;
  r->read_fn = read_fn;
  r->user_data = user_data;
  r->base = r->position = r->filled = 0;
  r->at_end = 0;
  if (refill(r)) {
    mem_free(&r);
    return nullptr;
  }
  return r;
}

int ber_reader_free(BerReader *r) {
  mem_free(&r);
  return BER_OK;
}

int ber_read_header(BerReader *r, int64_t limit, int *cls, int *constructed, int *tag, int64_t *end, int peek) {
  if (!peek && limit != -1 && ber_reader_offset(r) >= limit) return BER_E_END;
  if (int rc = refill(r)) return rc;
  if (unread(r) < 2) return BER_E_SHORT;
  int64_t p = r->position;
  const unsigned b = r->buffer[p++];
  int c = int(b >> 6), cons = (b & 0x20) ? 1 : 0, t = int(b & 0x1F);
  if (t == 31) {
    t = 0;
    for (;;) {
      if (p >= r->filled) return BER_E_SHORT;
      const unsigned o = r->buffer[p++];
      if (t > (INT_MAX >> 7)) return BER_E_TAG;
      t = (t << 7) | int(o & 0x7F);
      if (!(o & 0x80)) break;
    }
  }
  if (p >= r->filled) return BER_E_SHORT;
  const unsigned l = r->buffer[p++];
  int64_t len;
  if (l == 0x80) {
    len = -1;
  } else if (l < 0x80) {
    len = l;
  } else {
    const int k = int(l & 0x7F);
    if (k > 8) return BER_E_TAG;
    if (p + k > r->filled) return BER_E_SHORT;
    uint64_t v = 0;
    for (int i = 0; i < k; ++i) v = (v << 8) | r->buffer[p++];
    if (v > uint64_t(INT64_MAX)) return BER_E_TAG;
    len = int64_t(v);
  }
  const int64_t after = r->base + p;
  int64_t e = -1;
  if (len >= 0) {
    if (len > INT64_MAX - after) return BER_E_TAG;
    e = after + len;
  }
  *cls = c;
  *constructed = cons;
  *tag = t;
  *end = e;
  if (peek) return BER_OK;
  // A primitive element has a definite length, and an element never ends
  // beyond the one that holds it.
  if (len < 0 && !cons) return BER_E_TAG;
  if (e >= 0 && limit >= 0 && e > limit) return BER_E_TAG;
  r->position = p;
  if (int rc = refill(r)) return rc;
  if (e >= 0 && e - r->base > r->filled && unread(r) < BER_PIECE) return BER_E_SHORT;
  return BER_OK;
}

int ber_read_constructed_begin(BerReader *r, int64_t limit, int cls, int tag, int64_t *end) {
  int c, cons, t;
  int rc = ber_read_header(r, limit, &c, &cons, &t, end, 0);
  if (rc) return rc;
  return (c == cls && t == tag && cons) ? BER_OK : BER_E_TAG;
}

int ber_peek_tag(BerReader *r, int64_t limit, int *cls, int *tag) {
  if (limit != -1 && ber_reader_offset(r) >= limit) {
    *cls = 0;
    *tag = 0;
    return BER_OK;
  }
  int cons;
  int64_t end;
  return ber_read_header(r, limit, cls, &cons, tag, &end, 1);
}

int ber_skip_to(BerReader *r, int64_t end) { return skip(r, end, 0); }

// ---------------------------------------------------------------------------
// Integers.

int ber_write_integer_i32(BerWriter *w, int32_t value) {
  put_integer(w, value);
  return flush_rule(w);
}

int ber_write_integer_i64(BerWriter *w, int64_t value) {
  put_integer(w, value);
  return flush_rule(w);
}

int ber_read_integer_i32(BerReader *r, int64_t limit, int32_t *value) { return read_integer(r, limit, value); }
int ber_read_integer_i64(BerReader *r, int64_t limit, int64_t *value) { return read_integer(r, limit, value); }

int ber_write_integer_array_i32(BerWriter *w, uint64_t count, const int32_t *values) {
  return write_integer_array(w, count, values);
}
int ber_write_integer_array_i64(BerWriter *w, uint64_t count, const int64_t *values) {
  return write_integer_array(w, count, values);
}

int ber_read_integer_array_i32(BerReader *r, int64_t limit, uint64_t count, int32_t *values) {
  return read_fixed(r, limit, BER_CLASS_UNIVERSAL, BER_TAG_SEQUENCE, count, values, read_integer<int32_t>);
}
int ber_read_integer_array_i64(BerReader *r, int64_t limit, uint64_t count, int64_t *values) {
  return read_fixed(r, limit, BER_CLASS_UNIVERSAL, BER_TAG_SEQUENCE, count, values, read_integer<int64_t>);
}

int ber_write_boolean_i32(BerWriter *w, int32_t value) {
  put(w, BER_TAG_BOOLEAN);
  put(w, 1);
  put(w, value ? 0xFF : 0x00);
  return flush_rule(w);
}

int ber_read_boolean_i32(BerReader *r, int64_t limit, int32_t *value) {
  int64_t end;
  int rc = expect_primitive(r, limit, BER_TAG_BOOLEAN, &end);
  if (rc) return rc;
  if (end == ber_reader_offset(r)) return BER_E_TAG;  // no contents octet
  *value = r->buffer[r->position] ? 1 : 0;
  return ber_skip_to(r, end);
}

// ---------------------------------------------------------------------------
// Reals.

int ber_write_real_f64(BerWriter *w, double value) {
  put_real(w, value);
  return flush_rule(w);
}

int ber_read_real_f64(BerReader *r, int64_t limit, double *out) { return read_real(r, limit, out); }

int ber_write_real_array_f64_tagged(BerWriter *w, int cls, int tag, uint64_t count, const double *values) {
  int64_t start;
  ber_write_constructed_begin(w, cls, tag, &start);
  for (uint64_t i = 0; i < count; ++i) {
    put_real(w, values[i]);
    if (int rc = flush_rule(w)) return rc;
  }
  return ber_write_constructed_end(w, start);
}

int ber_read_real_array_f64_tagged(BerReader *r, int64_t limit, int cls, int tag, uint64_t count, double *values) {
  return read_fixed(r, limit, cls, tag, count, values, read_real_slot);
}

// ---------------------------------------------------------------------------
// Characters and strings.

int ber_write_char(BerWriter *w, int c) {
  put(w, BER_TAG_UTF8);
  put(w, 1);
  put(w, static_cast<unsigned char>(c));
  return flush_rule(w);
}

int ber_read_char(BerReader *r, int64_t limit, char *out) { return read_char(r, limit, out); }

int ber_write_char_array_tagged(BerWriter *w, int cls, int tag, uint64_t count, const char *chars) {
  int64_t start;
  ber_write_constructed_begin(w, cls, tag, &start);
  for (uint64_t i = 0; i < count; ++i) {
    put(w, BER_TAG_UTF8);
    put(w, 1);
    put(w, static_cast<unsigned char>(chars[i]));
    if (int rc = flush_rule(w)) return rc;
  }
  return ber_write_constructed_end(w, start);
}

int ber_write_char_array(BerWriter *w, uint64_t count, const char *chars) {
  return ber_write_char_array_tagged(w, BER_CLASS_UNIVERSAL, BER_TAG_SEQUENCE, count, chars);
}

int ber_read_char_array_tagged(BerReader *r, int64_t limit, int cls, int tag, uint64_t count, char *out) {
  return read_fixed(r, limit, cls, tag, count, out, read_char);
}

int ber_read_char_array(BerReader *r, int64_t limit, uint64_t count, char *out) {
  return ber_read_char_array_tagged(r, limit, BER_CLASS_UNIVERSAL, BER_TAG_SEQUENCE, count, out);
}

int ber_write_string_array(BerWriter *w, uint64_t count, const char *const *strings) {
  int64_t start;
  ber_write_constructed_begin(w, BER_CLASS_UNIVERSAL, BER_TAG_SEQUENCE, &start);
  for (uint64_t i = 0; i < count; ++i) {
    const char *s = strings[i] ? strings[i] : "";
    const uint64_t n = strlen(s);
    put(w, BER_TAG_UTF8);
    put_length(w, n);
    for (uint64_t at = 0; at < n;) {
      if (int rc = flush_rule(w)) return rc;
      uint64_t piece = n - at < uint64_t(BER_PIECE) ? n - at : uint64_t(BER_PIECE);
      memcpy(w->buffer + w->pending, s + at, piece);
      w->pending += int64_t(piece);
      at += piece;
    }
    if (int rc = flush_rule(w)) return rc;
  }
  return ber_write_constructed_end(w, start);
}

int ber_read_string_tagged(BerReader *r, int64_t limit, int cls, int tag, uint64_t capacity, char *buffer) {
  if (capacity == 0) {
    int c, cons, t;
    int64_t end;
    int rc = ber_read_header(r, limit, &c, &cons, &t, &end, 0);
    if (!rc && (c != cls || t != tag)) rc = BER_E_TAG;
    if (!rc) rc = ber_skip_to(r, end);
    return rc ? rc : BER_E_OVERFLOW;
  }
  StrSink sk{buffer, 0, capacity, capacity, false};
  return read_string(r, limit, cls, tag, &sk, 0);
}

int ber_read_string_array(BerReader *r, int64_t limit, uint64_t count, char **pointers, uint64_t capacity,
                          char *pool) {
  StrSink sk{pool, 0, capacity, capacity, false};
  return read_strings(r, limit, count, &sk, [pointers, pool, count](uint64_t i, int64_t at) {
    if (at >= 0) pointers[i] = pool + at;
    else
      for (uint64_t k = i; k < count; ++k) pointers[k] = nullptr;
    return true;
  });
}

// ---------------------------------------------------------------------------
// Array readers into new blocks.

int ber_read_integer_array_i32_new(BerReader *r, int64_t limit, uint64_t count, int32_t **out) {
  return read_new(r, limit, BER_CLASS_UNIVERSAL, BER_TAG_SEQUENCE, count, out, read_integer<int32_t>);
}
int ber_read_integer_array_i64_new(BerReader *r, int64_t limit, uint64_t count, int64_t **out) {
  return read_new(r, limit, BER_CLASS_UNIVERSAL, BER_TAG_SEQUENCE, count, out, read_integer<int64_t>);
}
int ber_read_real_array_f64_new(BerReader *r, int64_t limit, int cls, int tag, uint64_t count, double **out) {
  return read_new(r, limit, cls, tag, count, out, read_real_slot);
}
int ber_read_char_array_new(BerReader *r, int64_t limit, int cls, int tag, uint64_t count, char **out) {
  return read_new(r, limit, cls, tag, count, out, read_char);
}

int ber_read_string_array_new(BerReader *r, int64_t limit, uint64_t count, uint64_t max, int64_t **offsets,
                              uint64_t *placed, char **pool, uint64_t *used) {
  *offsets = nullptr;
  *placed = 0;
  *pool = nullptr;
  *used = 0;
  uint64_t n = 0;
  // Offsets are made as the strings arrive: one slot per string read.
  GrowSlots<int64_t> slots;
  slots.count = count;
  StrSink sk{nullptr, 0, 0, max, true};
  int rc = read_strings(r, limit, count, &sk, [&slots, &n](uint64_t i, int64_t at) {
    if (at < 0) return true;
    int64_t *slot = slots.at(i);
    if (slot) *slot = at, n = i + 1;
    return slot != nullptr;
  });
  if (rc) {
    mem_free(&slots.v);
    mem_free(&sk.buf);
    return rc;
  }
  *offsets = slots.v;
  *placed = n;
  *pool = sk.buf;
  *used = sk.len;
  return BER_OK;
}
