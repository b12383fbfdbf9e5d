#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/wordcomp.h"

namespace {

std::vector<unsigned char> compress(const std::vector<uint32_t> &w, int64_t *len, TickCounter *tc) {
  int64_t n = static_cast<int64_t>(w.size()) * 4;
  std::vector<unsigned char> out(static_cast<size_t>(n));
  util_compress_words(n, w.data(), len, out.data(), tc);
  if (*len <= n) out.resize(static_cast<size_t>(*len));
  return out;
}

// Decodes and checks: the input bytes, then only zero bytes.
void expect_round_trip(const std::vector<unsigned char> &stream, const unsigned char *in, int64_t n_bytes) {
  std::vector<unsigned char> back(static_cast<size_t>(n_bytes + 35), 0xAB);
  TickCounter tc{0, 0};
  ASSERT_EQ(util_decompress_words(static_cast<int64_t>(stream.size()), stream.data(), n_bytes, back.data(), &tc), 0);
  ASSERT_EQ(memcmp(back.data(), in, static_cast<size_t>(n_bytes)), 0);
  int64_t words = (n_bytes + 3) / 4;
  for (int64_t i = n_bytes; i < 4 * words; ++i) ASSERT_EQ(back[i], 0) << i;
  // At most 7 zero words follow; whatever follows those is untouched.
  int64_t k = words;
  while (k < words + 7 && back[4 * k] == 0 && back[4 * k + 1] == 0 && back[4 * k + 2] == 0 && back[4 * k + 3] == 0)
    ++k;
  for (int64_t i = 4 * k; i < n_bytes + 35; ++i) ASSERT_EQ(back[i], 0xAB) << i;
}

}  // namespace

TEST(WordCompressor, ExactStreams) {
  std::vector<uint32_t> nine(9, 0);
  std::vector<uint32_t> seven_seven = {7, 7};
  seven_seven.resize(42, 0);
  std::vector<uint32_t> three_hundred(300, 0);

  std::vector<unsigned char> pad7(28, 0), pad5(20, 0), pad6(24, 0);
  std::vector<unsigned char> want_nine = {0x01, 0x8F, 0xFF};
  want_nine.insert(want_nine.end(), pad7.begin(), pad7.end());
  want_nine.push_back(0);
  std::vector<unsigned char> want_77 = {0x06, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x19};
  want_77.insert(want_77.end(), pad5.begin(), pad5.end());
  want_77.push_back(0);
  std::vector<unsigned char> want_300 = {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  want_300.insert(want_300.end(), pad6.begin(), pad6.end());
  want_300.push_back(0);

  struct Case {
    const std::vector<uint32_t> *in;
    const std::vector<unsigned char> *want;
  } cases[] = {{&nine, &want_nine}, {&seven_seven, &want_77}, {&three_hundred, &want_300}};
  for (const Case &c : cases) {
    int64_t len = 0;
    TickCounter tc{0, 0};
    std::vector<unsigned char> s = compress(*c.in, &len, &tc);
    EXPECT_EQ(s, *c.want);
    EXPECT_EQ(len, static_cast<int64_t>(c.want->size()));
    EXPECT_GT(tc.count, 73733u);
    expect_round_trip(s, reinterpret_cast<const unsigned char *>(c.in->data()), 4 * static_cast<int64_t>(c.in->size()));
  }
}

TEST(WordCompressor, InputsThatAreNotCompressed) {
  for (int64_t n : {0, 1, 32}) {
    std::vector<unsigned char> in(static_cast<size_t>(n) + 1, 0), out(static_cast<size_t>(n) + 1);
    int64_t len = -5;
    TickCounter tc{0, 0};
    util_compress_words(n, in.data(), &len, out.data(), &tc);
    EXPECT_EQ(len, n + 1);
    EXPECT_EQ(tc.count, 73733u);
  }
  std::mt19937 rng(99);
  std::vector<uint32_t> noise(6000);
  for (uint32_t &w : noise) w = static_cast<uint32_t>(rng());
  int64_t len = 0;
  TickCounter tc{0, 0};
  compress(noise, &len, &tc);
  EXPECT_EQ(len, 24001);
}

// Distinct words of one hash ((k << 16) | k all hash to 0) never match, so
// every position's chain holds the whole window: the search visits a bounded
// part of it. The repeats of the last 16 words still compress and decode.
TEST(WordCompressor, LongHashChainsCostBoundedWork) {
  std::vector<uint32_t> in;
  for (uint32_t k = 1; k <= 12000; ++k) in.push_back((k << 16) | k);
  for (int r = 0; r < 3000; ++r)
    for (uint32_t k = 11985; k <= 12000; ++k) in.push_back((k << 16) | k);
  int64_t len = 0;
  TickCounter tc{0, 0};
  std::vector<unsigned char> s = compress(in, &len, &tc);
  const int64_t n_bytes = 4 * static_cast<int64_t>(in.size());
  ASSERT_LT(len, n_bytes / 2);
  // About 70 units a word with the bound; a full walk of the window would
  // charge thousands.
  EXPECT_LT(tc.count, 73733u + 150u * in.size());
  expect_round_trip(s, reinterpret_cast<const unsigned char *>(in.data()), n_bytes);
}

TEST(WordCompressor, RoundTripsOfStructuredData) {
  std::mt19937 rng(5);
  std::vector<std::vector<uint32_t>> inputs;
  // Column-like data: runs of equal values, zeros and repeated blocks,
  // longer than the window so that slots are reused.
  std::vector<uint32_t> a;
  while (a.size() < 20000) {
    switch (rng() % 4) {
      case 0: a.insert(a.end(), 1 + rng() % 300, 0); break;
      case 1: a.insert(a.end(), 1 + rng() % 40, static_cast<uint32_t>(rng() % 5)); break;
      case 2: {
        size_t back = 1 + rng() % std::min<size_t>(a.size() + 1, 5000);
        size_t len = 1 + rng() % 300;
        for (size_t i = 0; i < len; ++i) a.push_back(a.size() >= back ? a[a.size() - back] : 1u);
        break;
      }
      default: a.push_back(static_cast<uint32_t>(rng()));
    }
  }
  inputs.push_back(a);
  inputs.push_back(std::vector<uint32_t>(5000, 0x3FF00000u));  // one repeated word: 270-word matches
  std::vector<uint32_t> cyc(9000);
  for (size_t i = 0; i < cyc.size(); ++i) cyc[i] = static_cast<uint32_t>(i % 4100);  // period beyond the window
  inputs.push_back(cyc);
  for (const auto &in : inputs) {
    int64_t len = 0;
    TickCounter tc{0, 0};
    std::vector<unsigned char> s = compress(in, &len, &tc);
    int64_t n = 4 * static_cast<int64_t>(in.size());
    if (len > n) continue;  // not compressed: nothing to decode
    EXPECT_LE(len, n - 32 + 29);
    expect_round_trip(s, reinterpret_cast<const unsigned char *>(in.data()), n);
  }
}

TEST(WordCompressor, PartialLastWordIsNotReadPastTheInput) {
  // Exactly sized heap blocks: reading one byte beyond is caught by the
  // address sanitizer.
  for (int64_t n : {33, 101, 102, 103, 4099}) {
    std::vector<unsigned char> in(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) in[i] = static_cast<unsigned char>(i % 3 == 0 ? 0 : 'a' + i % 5);
    std::vector<unsigned char> out(static_cast<size_t>(n));
    int64_t len = 0;
    TickCounter tc{0, 0};
    util_compress_words(n, in.data(), &len, out.data(), &tc);
    if (len <= n) {
      out.resize(static_cast<size_t>(len));
      expect_round_trip(out, in.data(), n);
    }
  }
  // Names are compressible: the last word is partial and must come back.
  std::vector<unsigned char> names;
  for (int i = 0; i < 200; ++i) {
    const char *s = "row_name";
    names.insert(names.end(), s, s + 9);
  }
  names.push_back('z');  // 1801 bytes
  std::vector<unsigned char> out(names.size());
  int64_t len = 0;
  TickCounter tc{0, 0};
  util_compress_words(static_cast<int64_t>(names.size()), names.data(), &len, out.data(), &tc);
  ASSERT_LT(len, static_cast<int64_t>(names.size()));
  out.resize(static_cast<size_t>(len));
  expect_round_trip(out, names.data(), static_cast<int64_t>(names.size()));
}

TEST(WordCompressor, DecoderStaysInsideItsBuffers) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<unsigned char> junk(1 + rng() % 64);
    for (unsigned char &b : junk) b = static_cast<unsigned char>(rng());
    std::vector<unsigned char> out(100 + 35);
    TickCounter tc{0, 0};
    util_decompress_words(static_cast<int64_t>(junk.size()), junk.data(), 100, out.data(), &tc);
  }
}
