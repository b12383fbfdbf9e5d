// In-place sorting kernels. One procedure (Shell sort below 500 items, heap
// sort from 500) is instantiated for every combination of key type, direction
// and the arrays that move with the key. The order of equal keys depends only
// on the input, and the work charged depends only on the count.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// Permutation sorts: reorder the index array by the key at each entry; the key
// array is only read. Charge 4n+1 units from 4 items on.
void sort_perm_by_dbl_asc(int64_t n, const double *key, int32_t *idx, TickCounter *tc);
void sort_perm64_by_dbl_asc(int64_t n, const double *key, int64_t *idx, TickCounter *tc);
void sort_perm_by_dbl_desc(int64_t n, const double *key, int32_t *idx, TickCounter *tc);
void sort_perm64_by_dbl_desc(int64_t n, const double *key, int64_t *idx, TickCounter *tc);
void sort_perm_by_int_asc(int64_t n, const int32_t *key, int32_t *idx, TickCounter *tc);
void sort_perm_by_int_desc(int64_t n, const int32_t *key, int32_t *idx, TickCounter *tc);
void sort_perm64_by_int_asc(int64_t n, const int32_t *key, int64_t *idx, TickCounter *tc);
void sort_perm_by_long_asc(int64_t n, const int64_t *key, int32_t *idx, TickCounter *tc);
void sort_perm64_by_long_asc(int64_t n, const int64_t *key, int64_t *idx, TickCounter *tc);

// Direct sorts: the key array and the arrays that move with it, in the order
// of the name. Charge 2n+1 units from 4 items on.
void sort_dbl_asc(int64_t n, double *key, TickCounter *tc);
void sort_dbl_desc(int64_t n, double *key, TickCounter *tc);
void sort_int_asc(int64_t n, int32_t *key, TickCounter *tc);
void sort_int_desc(int64_t n, int32_t *key, TickCounter *tc);
void sort_long_asc(int64_t n, int64_t *key, TickCounter *tc);
void sort_dbl_int_asc(int64_t n, double *key, int32_t *p1, TickCounter *tc);
void sort_dbl_dbl_asc(int64_t n, double *key, double *p1, TickCounter *tc);
void sort_dbl_dbl_asc_b(int64_t n, double *key, double *p1, TickCounter *tc);
void sort_dbl_int_long_asc(int64_t n, double *key, int32_t *p1, int64_t *p2, TickCounter *tc);
void sort_dbl_int_int_dbl_asc(int64_t n, double *key, int32_t *p1, int32_t *p2, double *p3, TickCounter *tc);
void sort_dbl_long_int_long_asc(int64_t n, double *key, int64_t *p1, int32_t *p2, int64_t *p3, TickCounter *tc);
void sort_dbl_int_desc(int64_t n, double *key, int32_t *p1, TickCounter *tc);
void sort_dbl_long_desc(int64_t n, double *key, int64_t *p1, TickCounter *tc);
void sort_dbl_int_int_desc(int64_t n, double *key, int32_t *p1, int32_t *p2, TickCounter *tc);
void sort_dbl_int_dbl_desc(int64_t n, double *key, int32_t *p1, double *p2, TickCounter *tc);
void sort_dbl_long_int_desc(int64_t n, double *key, int64_t *p1, int32_t *p2, TickCounter *tc);
void sort_dbl_long_long_desc(int64_t n, double *key, int64_t *p1, int64_t *p2, TickCounter *tc);
void sort_int_int_asc(int64_t n, int32_t *key, int32_t *p1, TickCounter *tc);
void sort_int_dbl_asc(int64_t n, int32_t *key, double *p1, TickCounter *tc);
void sort_int_int_dbl_asc(int64_t n, int32_t *key, int32_t *p1, double *p2, TickCounter *tc);
void sort_int_long_byte_asc(int64_t n, int32_t *key, int64_t *p1, uint8_t *p2, TickCounter *tc);
// Members with a tie array: ordered by (key, tie), both ascending.
void sort_int_pair_asc(int64_t n, int32_t *key, int32_t *tie, int64_t *p1, TickCounter *tc);
void sort_long_pair_asc(int64_t n, int64_t *key, int64_t *tie, int64_t *p1, TickCounter *tc);
void sort_dbl_key_tie_asc(int64_t n, double *key, double *tie, int32_t *p1, TickCounter *tc);
void sort_long_long_asc(int64_t n, int64_t *key, int64_t *p1, TickCounter *tc);
void sort_long_long_asc_b(int64_t n, int64_t *key, int64_t *p1, TickCounter *tc);
void sort_long_long_long_asc(int64_t n, int64_t *key, int64_t *p1, int64_t *p2, TickCounter *tc);
void sort_long_int_long_asc(int64_t n, int64_t *key, int32_t *p1, int64_t *p2, TickCounter *tc);

// Sorts elements of any size; cmp(a, b) > 0 when a belongs after b.
typedef int (*SortCompareFunc)(const void *a, const void *b);
void sort_generic(void *base, int64_t n, int64_t size, SortCompareFunc cmp, TickCounter *tc);

// Exchanges two blocks of len bytes.
void sort_swap_bytes(int64_t len, void *a, void *b);

// ---------------------------------------------------------------------------
// The procedure itself, for code that needs another combination. Items
// provides after(i, j) (item i belongs after item j) and swap(i, j).
template <class Items>
void sort_run(int64_t n, Items &it, uint64_t units_per_item, TickCounter *tc) {
  if (n <= 1) return;
  if (n == 2) {
    if (it.after(0, 1)) it.swap(0, 1);
    return;
  }
  if (n == 3) {
    if (it.after(0, 1)) it.swap(0, 1);
    if (it.after(1, 2)) {
      it.swap(1, 2);
      if (it.after(0, 1)) it.swap(0, 1);
    }
    return;
  }
  if (n < 500) {
    for (int64_t g = n / 2; g > 0; g /= 2) {
      for (int64_t i = 0; i < n - g; ++i) {
        int64_t j = i, k = i + g;
        while (j >= 0 && it.after(j, k)) {
          it.swap(j, k);
          k = j;
          j -= g;
        }
      }
    }
  } else {
    // Position p >= 1 has the children 2p and 2p+1; position 0 has the single
    // child 1 (c = 2p names 0 itself, which never goes after itself).
    auto sift = [&it](int64_t p, int64_t last) {
      int64_t c = 2 * p;
      while (c <= last) {
        if (c != last && !it.after(c, c + 1)) c = c + 1;
        // c == p only at the root; an item never goes after itself, and the
        // test keeps a comparison that claims otherwise from looping.
        if (c == p || !it.after(c, p)) break;
        it.swap(p, c);
        p = c;
        c = 2 * c;
      }
    };
    for (int64_t p = n / 2; p >= 0; --p) sift(p, n - 1);
    for (int64_t e = n - 1; e >= 1; --e) {
      it.swap(0, e);
      sift(0, e - 1);
    }
  }
  tick_add(tc ? tc : tick_default_counter(), units_per_item * static_cast<uint64_t>(n) + 1);
}
