// In-memory ends of the BER codec for the tests: a writer that collects the
// octets (and the sizes of the pieces handed over), a reader over a string
// of octets, and hex helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sav/ber.h"

struct MemOut {
  std::string bytes;
  std::vector<size_t> pieces;
  bool fail = false;
  int closed = 0;
  static void write(const void *buf, size_t, size_t count, void *user, int *error) {
    auto *o = static_cast<MemOut *>(user);
    if (o->fail) {
      *error = 1;
      return;
    }
    o->bytes.append(static_cast<const char *>(buf), count);
    o->pieces.push_back(count);
  }
  static int close(void *user) {
    ++static_cast<MemOut *>(user)->closed;
    return 0;
  }
};

struct MemIn {
  std::string bytes;
  size_t pos = 0;
  static int64_t read(void *buf, size_t, size_t count, void *user, int *, int *end_of_input) {
    auto *in = static_cast<MemIn *>(user);
    size_t n = in->bytes.size() - in->pos;
    if (n > count) n = count;
    memcpy(buf, in->bytes.data() + in->pos, n);
    in->pos += n;
    if (in->pos == in->bytes.size()) *end_of_input = 1;
    return int64_t(n);
  }
};

// Writes with fn on a fresh writer and returns the octets.
template <typename F>
std::string ber_encode(F fn) {
  MemOut out;
  BerWriter *w = ber_writer_create(&out, MemOut::write, MemOut::close);
  EXPECT_EQ(fn(w), BER_OK);
  EXPECT_EQ(ber_writer_close(w), BER_OK);
  return out.bytes;
}

inline std::string hex(const std::string &b) {
  static const char *d = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : b) {
    if (!s.empty()) s += ' ';
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

inline std::string unhex(const std::string &h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size() + 1;) {
    while (i < h.size() && h[i] == ' ') ++i;
    if (i + 1 >= h.size() + 1 || i >= h.size()) break;
    out += char(std::stoi(h.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

// A reader over the octets; freed with the holder.
struct ReaderOver {
  MemIn in;
  BerReader *r = nullptr;
  explicit ReaderOver(const std::string &b) {
    in.bytes = b;
    r = ber_reader_create(&in, MemIn::read);
  }
  ~ReaderOver() {
    if (r) ber_reader_free(r);
  }
  int64_t offset() const { return ber_reader_offset(r); }
};
