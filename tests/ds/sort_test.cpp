/*
 * Checks the runtime sorts for key order, the places of equal keys, payload movement and the work
 * charged to a TickCounter. Expected results come from hand-written tables or from
 * reference_int_sort, which replays the same exchanges on a copy of the input. That procedure uses
 * Shell sort below 500 elements and heapsort from 500 up, so sizes on both sides of that limit are
 * tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/sort.h"

namespace {

TickCounter fresh(uint64_t count = 0, int shift = 0) { return TickCounter{count, shift}; }

// The procedure written out once more for int keys with a position payload,
// used to pin the order of equal keys for large inputs.
void reference_int_sort(std::vector<int32_t> &k, std::vector<int32_t> &p) {
  int64_t n = static_cast<int64_t>(k.size());
  // The comparison is strict, so the Shell passes never exchange two equal keys directly; ties
  // change places only through exchanges with other keys.
  auto after = [&](int64_t i, int64_t j) { return k[i] > k[j]; };
  auto sw = [&](int64_t i, int64_t j) {
    std::swap(k[i], k[j]);
    std::swap(p[i], p[j]);
  };
  if (n < 500) {
    for (int64_t g = n / 2; g > 0; g /= 2)
      for (int64_t i = 0; i + g < n; ++i)
        for (int64_t j = i, m = i + g; j >= 0 && after(j, m); m = j, j -= g) sw(j, m);
    return;
  }
  auto sift = [&](int64_t q, int64_t last) {
    // The children of q are 2q and 2q + 1, counted from zero. For q = 0 the first candidate is
    // therefore slot 0 itself: the root is compared with slot 1, and c == q means it stays.
    for (int64_t c = 2 * q; c <= last; c *= 2) {
      // Equal children select the right one, which affects the final tie order. The test against
      // last keeps c + 1 inside the heap, away from elements already extracted.
      if (c != last && !after(c, c + 1)) ++c;
      if (c == q || !after(c, q)) return;
      sw(q, c);
      q = c;
      c = q;
    }
  };
  for (int64_t q = n / 2; q >= 0; --q) sift(q, n - 1);
  // Slot e receives the largest remaining key, and the next sift stops at e - 1 so that it stays
  // there.
  for (int64_t e = n - 1; e >= 1; --e) {
    sw(0, e);
    sift(0, e - 1);
  }
}

}  // namespace

TEST(Sort, ChargesByCountAndShift) {
  struct Case {
    int64_t n;
    // From 4 elements up, a direct sort charges 2n + 1 and a permutation sort 4n + 1: n = 4 gives
    // 9 and 17. Smaller inputs charge nothing.
    uint64_t direct, perm;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 9, 17}, {499, 999, 1997}, {500, 1001, 2001}};
  for (const Case &c : cases) {
    std::vector<int32_t> keys(c.n), idx(c.n);
    for (int64_t i = 0; i < c.n; ++i) {
      keys[i] = static_cast<int32_t>((i * 7919) % 101);
      idx[i] = static_cast<int32_t>(i);
    }
    std::vector<int32_t> k2 = keys;
    TickCounter t1 = fresh(), t2 = fresh();
    sort_int_asc(c.n, k2.data(), &t1);
    sort_perm_by_int_asc(c.n, keys.data(), idx.data(), &t2);
    EXPECT_EQ(t1.count, c.direct) << c.n;
    EXPECT_EQ(t2.count, c.perm) << c.n;
    for (int64_t i = 1; i < c.n; ++i) {
      EXPECT_LE(k2[i - 1], k2[i]);
      EXPECT_LE(keys[idx[i - 1]], keys[idx[i]]);
    }
  }
  // The charge is shifted by the counter's shift: 100 + (21 << 3).
  int32_t ten[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  TickCounter t = fresh(100, 3);
  sort_int_asc(10, ten, &t);
  EXPECT_EQ(t.count, 268u);
}

TEST(Sort, EqualKeysComeOutInTheFixedOrder) {
  struct Case {
    // The order is fixed but not stable. For keys 2 1 1 0, gap 2 gives 1 0 2 1 with payload 2 3 0
    // 1; gap 1 then gives 0 1 1 2 with payload 3 2 1 0, so the two 1s come out reversed.
    std::vector<int32_t> keys, payload, want_keys, want_payload;
  } cases[] = {
      {{2, 1, 1, 0}, {0, 1, 2, 3}, {0, 1, 1, 2}, {3, 2, 1, 0}},
      {{1, 0, 1, 0, 1}, {0, 1, 2, 3, 4}, {0, 0, 1, 1, 1}, {1, 3, 0, 2, 4}},
  };
  for (Case &c : cases) {
    TickCounter t = fresh();
    sort_int_int_asc(static_cast<int64_t>(c.keys.size()), c.keys.data(), c.payload.data(), &t);
    EXPECT_EQ(c.keys, c.want_keys);
    EXPECT_EQ(c.payload, c.want_payload);
  }
}

TEST(Sort, ShellAndHeapOrderMatchTheProcedure) {
  std::mt19937 rng(12345);
  for (int64_t n : {4, 37, 499, 500, 1201}) {
    std::vector<int32_t> k(n), p(n);
    for (int64_t i = 0; i < n; ++i) {
      k[i] = static_cast<int32_t>(rng() % 17);  // many equal keys
      p[i] = static_cast<int32_t>(i);
    }
    std::vector<int32_t> rk = k, rp = p;
    reference_int_sort(rk, rp);
    TickCounter t = fresh();
    sort_int_int_asc(n, k.data(), p.data(), &t);
    EXPECT_EQ(k, rk) << n;
    EXPECT_EQ(p, rp) << n;
  }
}

TEST(Sort, DescendingPermutationAndTieMembers) {
  // Descending payload sort moves every payload array.
  double key[5] = {1.0, 3.0, 2.0, 3.0, -1.0};
  // Each value is (small + 1) << 40, so a truncated move or payloads that part company break the
  // equality checked below.
  int64_t big[5] = {1LL << 40, 2LL << 40, 3LL << 40, 4LL << 40, 5LL << 40};
  int32_t small[5] = {0, 1, 2, 3, 4};
  TickCounter t = fresh();
  sort_dbl_long_int_desc(5, key, big, small, &t);
  for (int i = 0; i < 5; ++i) {
    if (i) {
      EXPECT_GE(key[i - 1], key[i]);
    }
    EXPECT_EQ(big[i], static_cast<int64_t>(small[i] + 1) << 40);  // 64-bit values moved whole
  }

  // A permutation sort reads the key array only.
  const double dkey[6] = {5.0, -2.0, 7.5, 0.0, 7.5, 1.0};
  int64_t idx[6] = {0, 1, 2, 3, 4, 5};
  double copy[6];
  memcpy(copy, dkey, sizeof copy);
  sort_perm64_by_dbl_desc(6, dkey, idx, &t);
  EXPECT_EQ(memcmp(copy, dkey, sizeof copy), 0);
  for (int i = 1; i < 6; ++i) EXPECT_GE(dkey[idx[i - 1]], dkey[idx[i]]);

  // With a tie array, equal keys come out by ascending tie value.
  int32_t k[6] = {2, 1, 2, 1, 2, 0};
  // The three keys equal to 2 carry ties 9, 3 and 5, so their payloads 0, 2 and 4 must come out as
  // 2, 4, 0.
  int32_t tie[6] = {9, 4, 3, 1, 5, 0};
  int64_t pay[6] = {0, 1, 2, 3, 4, 5};
  sort_int_pair_asc(6, k, tie, pay, &t);
  const int32_t wk[6] = {0, 1, 1, 2, 2, 2}, wt[6] = {0, 1, 4, 3, 5, 9};
  const int64_t wp[6] = {5, 3, 1, 2, 4, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(k[i], wk[i]);
    EXPECT_EQ(tie[i], wt[i]);
    EXPECT_EQ(pay[i], wp[i]);
  }
}

TEST(Sort, NanKeysNeverExchangeAndNeverHang) {
  std::vector<double> key(600, std::nan(""));
  std::vector<int32_t> pay(600);
  for (int i = 0; i < 600; ++i) pay[i] = i;
  TickCounter t = fresh();
  sort_dbl_int_asc(600, key.data(), pay.data(), &t);
  // Every comparison with NaN is false: the heap build and the extraction
  // still exchange root and end, but the result is a permutation.
  std::vector<int32_t> seen(600, 0);
  // Counting each payload value shows that none was lost or duplicated, which comparing NaN keys
  // could not reveal.
  for (int v : pay) seen[v]++;
  for (int s : seen) EXPECT_EQ(s, 1);
  EXPECT_EQ(t.count, 1201u);
}

namespace {
struct Rec {
  int32_t a, b, c;
};
int by_b(const void *x, const void *y) {
  int32_t l = static_cast<const Rec *>(x)->b, r = static_cast<const Rec *>(y)->b;
  return l > r ? 1 : (l < r ? -1 : 0);
}
// This is no valid ordering, since x is after y and y after x; it tests termination and the
// charge, not the result.
int always_after(const void *, const void *) { return 1; }
}  // namespace

TEST(Sort, GenericMovesWholeElements) {
  for (int64_t n : {3, 50, 700}) {
    std::vector<Rec> v(n);
    for (int64_t i = 0; i < n; ++i) v[i] = {static_cast<int32_t>(i), static_cast<int32_t>((i * 31) % 13), -static_cast<int32_t>(i)};
    TickCounter t = fresh();
    sort_generic(v.data(), n, sizeof(Rec), by_b, &t);
    for (int64_t i = 0; i < n; ++i) {
      if (i) {
        EXPECT_LE(v[i - 1].b, v[i].b);
      }
      // Both c and b can be computed from a, so an element moved only in part fails here.
      EXPECT_EQ(v[i].c, -v[i].a);
      EXPECT_EQ(v[i].b, (v[i].a * 31) % 13);
    }
  }
  // A comparison that calls every element "after" every other still ends.
  std::vector<Rec> w(600, Rec{1, 2, 3});
  TickCounter t = fresh();
  sort_generic(w.data(), 600, sizeof(Rec), always_after, &t);
  EXPECT_EQ(t.count, 1201u);
}
