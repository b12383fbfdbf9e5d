// Word compressor and decompressor.
#include "runtime/wordcomp.h"

#include <cstring>

namespace {

constexpr int32_t kWindow = 4096;
constexpr int32_t kNone = 4096;
constexpr int32_t kHeads = 65536;
constexpr int32_t kMaxLen = 270;
// Chain slots one position's match search visits at most. Words that share
// a hash without matching (small integers beside their shifted copies, the
// doubles of a node's norms) otherwise make every search walk the whole
// window: a megabyte of node data then took 26 ms, 12 ms with the cap, and
// the streams came out no longer (the decoder reads them as before).
constexpr uint64_t kMaxChainVisits = 32;
constexpr uint64_t kFixedCharge = 73733;

inline uint32_t hash_word(uint32_t w) { return (w & 0xFFFFu) ^ (w >> 16); }

struct Compressor {
  const unsigned char *in;
  int64_t n_bytes;
  int64_t n;       // words
  int64_t n_full;  // words read whole from the input
  uint32_t tail;   // the partial last word, zero padded
  int32_t *next;   // 4097 + 65536: slot links, then chain heads at 4097 + h
  int32_t *prev;   // 4097
  unsigned char *out;
  int64_t pos;       // bytes written
  int64_t flag_pos;  // position of the current flag byte
  int items;         // items in the current group
  uint64_t charge;

  uint32_t word(int64_t j) const {
    if (j < n_full) {
      uint32_t w;
      memcpy(&w, in + 4 * j, 4);
      return w;
    }
    return tail;
  }

  int32_t &head(uint32_t h) { return next[kWindow + 1 + h]; }

  void insert(int64_t p) {
    int32_t s = static_cast<int32_t>(p % kWindow);
    uint32_t h = hash_word(word(p));
    int32_t first = head(h);
    next[s] = first;
    prev[s] = kNone;
    if (first != kNone) prev[first] = s;
    head(h) = s;
  }

  // Takes the slot of position p (which holds word(p)) out of its chain.
  void unlink(int64_t p) {
    int32_t s = static_cast<int32_t>(p % kWindow);
    uint32_t h = hash_word(word(p));
    if (prev[s] == kNone && head(h) != s) return;  // not on a chain
    if (prev[s] != kNone)
      next[prev[s]] = next[s];
    else
      head(h) = next[s];
    if (next[s] != kNone) prev[next[s]] = prev[s];
    next[s] = prev[s] = kNone;
  }

  // Frees the slot of position q before q is coded or skipped.
  void retire(int64_t q) {
    if (q >= kWindow && q < n) unlink(q - kWindow);
  }

  void item(bool reference) {
    if (reference) out[flag_pos] = static_cast<unsigned char>(out[flag_pos] | (1u << items));
    if (++items == 8) {
      flag_pos = pos;
      out[pos++] = 0;
      items = 0;
    }
  }

  void literal(uint32_t w) {
    memcpy(out + pos, &w, 4);
    pos += 4;
    item(false);
  }

  void reference(int64_t len, int64_t dist) {
    int64_t d = dist - 1;
    if (len <= 15) {
      out[pos++] = static_cast<unsigned char>((len - 1) * 16 + d / 256);
      out[pos++] = static_cast<unsigned char>(d % 256);
    } else {
      out[pos++] = static_cast<unsigned char>(0xF0 + d / 256);
      out[pos++] = static_cast<unsigned char>(d % 256);
      out[pos++] = static_cast<unsigned char>(len - 15);
    }
    item(true);
  }

  // Returns false when the stream grew past n_bytes - 32.
  bool run() {
    int64_t limit = n_bytes - 32;
    int64_t j = 0;
    uint64_t end_charge = 0;
    bool ok = true;
    while (j < n) {
      int64_t m = n - j < kMaxLen ? n - j : kMaxLen;
      int64_t len;
      if (m >= 2 && word(j) == 0 && word(j + 1) == 0) {
        len = 2;
        while (len < m && word(j + len) == 0) ++len;
        charge += static_cast<uint64_t>(len - 1);
        reference(len, kWindow);
        for (int64_t q = j + 1; q < j + len; ++q) retire(q);
        end_charge += static_cast<uint64_t>(len);
      } else {
        int64_t best = 0, best_p = 0;
        uint64_t visited = 0, compared = 0;
        int64_t jm = j % kWindow;
        for (int32_t s = head(hash_word(word(j))); s != kNone && visited < kMaxChainVisits; s = next[s]) {
          ++visited;
          int64_t p = j - ((jm - s + kWindow) % kWindow);
          int64_t lim = j - p < m ? j - p : m;
          if (best < lim && word(j + best) == word(p + best)) {
            int64_t l = 0;
            while (l < lim && word(j + l) == word(p + l)) ++l;
            compared += 2 * static_cast<uint64_t>(l) + 1;
            if (l > best) {
              best = l;
              best_p = p;
              if (l >= 4) break;
            }
          }
        }
        charge += 1 + 2 * visited + compared;
        if (best == 0) {
          len = 1;
          literal(word(j));
        } else {
          len = best;
          reference(len, j - best_p);
          if (len == kMaxLen) unlink(best_p);
        }
        insert(j);
        for (int64_t q = j + 1; q < j + len; ++q) {
          retire(q);
          if (len < 5) insert(q);
        }
        end_charge += len >= 2 ? static_cast<uint64_t>(len) : 1;
        if (len < 5) end_charge += static_cast<uint64_t>(len);
      }
      j += len;
      retire(j);
      if (pos > limit) {
        ok = false;
        break;
      }
    }
    charge += kFixedCharge + static_cast<uint64_t>(j) + end_charge;
    return ok;
  }
};

}  // namespace

void util_compress_words(int64_t n_bytes, const void *input, int64_t *result_len, unsigned char *out,
                         TickCounter *tc) {
  TickCounter *t = tc ? tc : tick_default_counter();
  int64_t fail = n_bytes < 0 ? 1 : n_bytes + 1;
  if (result_len) *result_len = fail;
  if (n_bytes < 33 || !input || !out || !result_len) {
    tick_add(t, kFixedCharge);
    return;
  }
  auto *next = static_cast<int32_t *>(mem_alloc((kWindow + 1 + kHeads) * sizeof(int32_t)));
  auto *prev = static_cast<int32_t *>(mem_alloc((kWindow + 1) * sizeof(int32_t)));
  if (!next || !prev) {
    mem_free(&next);
    mem_free(&prev);
    return;
  }
  for (int32_t i = 0; i < kWindow + 1 + kHeads; ++i) next[i] = kNone;
  for (int32_t i = 0; i < kWindow + 1; ++i) prev[i] = kNone;

  Compressor c{};
  c.in = static_cast<const unsigned char *>(input);
  c.n_bytes = n_bytes;
  c.n = (n_bytes + 3) / 4;
  c.n_full = n_bytes / 4;
  c.tail = 0;
  // The partial last word is read byte by byte, never past the input.
  if (c.n_full < c.n) memcpy(&c.tail, c.in + 4 * c.n_full, static_cast<size_t>(n_bytes % 4));
  c.next = next;
  c.prev = prev;
  c.out = out;
  c.pos = 1;
  c.flag_pos = 0;
  out[0] = 0;
  bool ok = c.run();
  if (ok) {
    while (c.items > 0) c.literal(0);  // the group fills and the next flag byte follows
    *result_len = c.pos;
  }
  tick_add(t, c.charge);
  mem_free(&next);
  mem_free(&prev);
}

int util_decompress_words(int64_t stream_len, const unsigned char *stream, int64_t n_bytes, void *out,
                          TickCounter *tc) {
  TickCounter *t = tc ? tc : tick_default_counter();
  if (n_bytes < 0 || stream_len < 0 || (stream_len > 0 && !stream) || !out) return ZRVERR_BAD_ARGUMENT;
  int64_t n = (n_bytes + 3) / 4;
  int64_t room = n + 7;
  auto *o = static_cast<unsigned char *>(out);
  auto put = [o](int64_t k, uint32_t w) { memcpy(o + 4 * k, &w, 4); };
  auto get = [o](int64_t k) {
    uint32_t w;
    memcpy(&w, o + 4 * k, 4);
    return w;
  };
  int64_t pos = 0, k = 0;
  uint64_t charge = 1;
  int st = 0;
  while (pos < stream_len && k < n && !st) {
    unsigned flags = stream[pos++];
    charge += 3;
    for (int b = 0; b < 8 && !st; ++b) {
      if (!(flags & (1u << b))) {
        if (pos + 4 > stream_len || k + 1 > room) {
          st = ZRVERR_BAD_ARGUMENT;
          break;
        }
        uint32_t w;
        memcpy(&w, stream + pos, 4);
        pos += 4;
        put(k++, w);
        continue;
      }
      if (pos + 2 > stream_len) {
        st = ZRVERR_BAD_ARGUMENT;
        break;
      }
      unsigned b0 = stream[pos], b1 = stream[pos + 1];
      int64_t len, dist;
      if (b0 >= 0xF0) {
        if (pos + 3 > stream_len) {
          st = ZRVERR_BAD_ARGUMENT;
          break;
        }
        len = static_cast<int64_t>(stream[pos + 2]) + 15;
        dist = static_cast<int64_t>(b0 - 0xF0) * 256 + b1 + 1;
        pos += 3;
      } else {
        len = static_cast<int64_t>(b0 / 16) + 1;
        dist = static_cast<int64_t>(b0 % 16) * 256 + b1 + 1;
        pos += 2;
      }
      if (k + len > room || (dist != kWindow && dist > k)) {
        st = ZRVERR_BAD_ARGUMENT;
        break;
      }
      if (dist == kWindow) {
        for (int64_t i = 0; i < len; ++i) put(k++, 0);
        charge += static_cast<uint64_t>(len) + 1;
      } else {
        for (int64_t i = 0; i < len; ++i, ++k) put(k, get(k - dist));
        charge += 2 * static_cast<uint64_t>(len) + 1;
      }
    }
  }
  tick_add(t, charge);
  return st;
}
