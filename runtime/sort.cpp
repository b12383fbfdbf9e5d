// The members of the sorting family, each an instance of sort_run.
#include "runtime/sort.h"

#include <cstring>
#include <tuple>
#include <utility>

namespace {

template <class T> inline void swap_at(T *a, int64_t i, int64_t j) {
  T t = a[i];
  a[i] = a[j];
  a[j] = t;
}

// Key array plus arrays moved position for position with it.
template <bool Desc, class K, class... P> struct DirectItems {
  K *key;
  std::tuple<P *...> moved;
  bool after(int64_t i, int64_t j) const { return Desc ? key[i] < key[j] : key[i] > key[j]; }
  void swap(int64_t i, int64_t j) {
    swap_at(key, i, j);
    std::apply([i, j](auto *...a) { (swap_at(a, i, j), ...); }, moved);
  }
};

// Ordered by (key, tie) ascending; the tie array moves with the key.
template <class K, class T, class... P> struct TieItems {
  K *key;
  T *tie;
  std::tuple<P *...> moved;
  bool after(int64_t i, int64_t j) const {
    return key[i] > key[j] || (key[i] == key[j] && tie[i] > tie[j]);
  }
  void swap(int64_t i, int64_t j) {
    swap_at(key, i, j);
    swap_at(tie, i, j);
    std::apply([i, j](auto *...a) { (swap_at(a, i, j), ...); }, moved);
  }
};

// Index array ordered by the key at each entry.
template <bool Desc, class K, class I> struct PermItems {
  const K *key;
  I *idx;
  bool after(int64_t i, int64_t j) const {
    return Desc ? key[idx[i]] < key[idx[j]] : key[idx[i]] > key[idx[j]];
  }
  void swap(int64_t i, int64_t j) { swap_at(idx, i, j); }
};

struct GenericItems {
  unsigned char *base;
  int64_t size;
  SortCompareFunc cmp;
  bool after(int64_t i, int64_t j) const { return cmp(base + i * size, base + j * size) > 0; }
  template <class W> void swap_word(int64_t i, int64_t j) {
    W a, b;
    memcpy(&a, base + i * size, sizeof a);
    memcpy(&b, base + j * size, sizeof b);
    memcpy(base + i * size, &b, sizeof b);
    memcpy(base + j * size, &a, sizeof a);
  }
  void swap(int64_t i, int64_t j) {
    switch (size) {
      case 1: swap_word<uint8_t>(i, j); break;
      case 2: swap_word<uint16_t>(i, j); break;
      case 4: swap_word<uint32_t>(i, j); break;
      case 8: swap_word<uint64_t>(i, j); break;
      default: sort_swap_bytes(size, base + i * size, base + j * size);
    }
  }
};

template <bool Desc, class K, class... P> inline void direct(int64_t n, TickCounter *tc, K *key, P *...p) {
  DirectItems<Desc, K, P...> it{key, std::tuple<P *...>(p...)};
  sort_run(n, it, 2, tc);
}

template <class K, class T, class... P> inline void tied(int64_t n, TickCounter *tc, K *key, T *tie, P *...p) {
  TieItems<K, T, P...> it{key, tie, std::tuple<P *...>(p...)};
  sort_run(n, it, 2, tc);
}

template <bool Desc, class K, class I> inline void perm(int64_t n, TickCounter *tc, const K *key, I *idx) {
  PermItems<Desc, K, I> it{key, idx};
  sort_run(n, it, 4, tc);
}

constexpr bool ASC = false;
constexpr bool DESC = true;

}  // namespace

void sort_perm_by_dbl_asc(int64_t n, const double *key, int32_t *idx, TickCounter *tc) { perm<ASC>(n, tc, key, idx); }
void sort_perm64_by_dbl_asc(int64_t n, const double *key, int64_t *idx, TickCounter *tc) { perm<ASC>(n, tc, key, idx); }
void sort_perm_by_dbl_desc(int64_t n, const double *key, int32_t *idx, TickCounter *tc) { perm<DESC>(n, tc, key, idx); }
void sort_perm64_by_dbl_desc(int64_t n, const double *key, int64_t *idx, TickCounter *tc) { perm<DESC>(n, tc, key, idx); }
void sort_perm_by_int_asc(int64_t n, const int32_t *key, int32_t *idx, TickCounter *tc) { perm<ASC>(n, tc, key, idx); }
void sort_perm_by_int_desc(int64_t n, const int32_t *key, int32_t *idx, TickCounter *tc) { perm<DESC>(n, tc, key, idx); }
void sort_perm64_by_int_asc(int64_t n, const int32_t *key, int64_t *idx, TickCounter *tc) { perm<ASC>(n, tc, key, idx); }
void sort_perm_by_long_asc(int64_t n, const int64_t *key, int32_t *idx, TickCounter *tc) { perm<ASC>(n, tc, key, idx); }
void sort_perm64_by_long_asc(int64_t n, const int64_t *key, int64_t *idx, TickCounter *tc) { perm<ASC>(n, tc, key, idx); }

void sort_dbl_asc(int64_t n, double *key, TickCounter *tc) { direct<ASC>(n, tc, key); }
void sort_dbl_desc(int64_t n, double *key, TickCounter *tc) { direct<DESC>(n, tc, key); }
void sort_int_asc(int64_t n, int32_t *key, TickCounter *tc) { direct<ASC>(n, tc, key); }
void sort_int_desc(int64_t n, int32_t *key, TickCounter *tc) { direct<DESC>(n, tc, key); }
void sort_long_asc(int64_t n, int64_t *key, TickCounter *tc) { direct<ASC>(n, tc, key); }
void sort_dbl_int_asc(int64_t n, double *key, int32_t *p1, TickCounter *tc) { direct<ASC>(n, tc, key, p1); }
void sort_dbl_dbl_asc(int64_t n, double *key, double *p1, TickCounter *tc) { direct<ASC>(n, tc, key, p1); }
void sort_dbl_dbl_asc_b(int64_t n, double *key, double *p1, TickCounter *tc) { direct<ASC>(n, tc, key, p1); }
void sort_dbl_int_long_asc(int64_t n, double *key, int32_t *p1, int64_t *p2, TickCounter *tc) {
  direct<ASC>(n, tc, key, p1, p2);
}
void sort_dbl_int_int_dbl_asc(int64_t n, double *key, int32_t *p1, int32_t *p2, double *p3, TickCounter *tc) {
  direct<ASC>(n, tc, key, p1, p2, p3);
}
void sort_dbl_long_int_long_asc(int64_t n, double *key, int64_t *p1, int32_t *p2, int64_t *p3, TickCounter *tc) {
  direct<ASC>(n, tc, key, p1, p2, p3);
}
void sort_dbl_int_desc(int64_t n, double *key, int32_t *p1, TickCounter *tc) { direct<DESC>(n, tc, key, p1); }
void sort_dbl_long_desc(int64_t n, double *key, int64_t *p1, TickCounter *tc) { direct<DESC>(n, tc, key, p1); }
void sort_dbl_int_int_desc(int64_t n, double *key, int32_t *p1, int32_t *p2, TickCounter *tc) {
  direct<DESC>(n, tc, key, p1, p2);
}
void sort_dbl_int_dbl_desc(int64_t n, double *key, int32_t *p1, double *p2, TickCounter *tc) {
  direct<DESC>(n, tc, key, p1, p2);
}
void sort_dbl_long_int_desc(int64_t n, double *key, int64_t *p1, int32_t *p2, TickCounter *tc) {
  direct<DESC>(n, tc, key, p1, p2);
}
void sort_dbl_long_long_desc(int64_t n, double *key, int64_t *p1, int64_t *p2, TickCounter *tc) {
  direct<DESC>(n, tc, key, p1, p2);
}
void sort_int_int_asc(int64_t n, int32_t *key, int32_t *p1, TickCounter *tc) { direct<ASC>(n, tc, key, p1); }
void sort_int_dbl_asc(int64_t n, int32_t *key, double *p1, TickCounter *tc) {
  // The payload moves as whole 8-byte words, so every bit pattern survives.
  direct<ASC>(n, tc, key, reinterpret_cast<uint64_t *>(p1));
}
void sort_int_int_dbl_asc(int64_t n, int32_t *key, int32_t *p1, double *p2, TickCounter *tc) {
  direct<ASC>(n, tc, key, p1, reinterpret_cast<uint64_t *>(p2));
}
void sort_int_long_byte_asc(int64_t n, int32_t *key, int64_t *p1, uint8_t *p2, TickCounter *tc) {
  direct<ASC>(n, tc, key, p1, p2);
}
void sort_int_pair_asc(int64_t n, int32_t *key, int32_t *tie, int64_t *p1, TickCounter *tc) { tied(n, tc, key, tie, p1); }
void sort_long_pair_asc(int64_t n, int64_t *key, int64_t *tie, int64_t *p1, TickCounter *tc) {
  tied(n, tc, key, tie, p1);
}
void sort_dbl_key_tie_asc(int64_t n, double *key, double *tie, int32_t *p1, TickCounter *tc) {
  tied(n, tc, key, tie, p1);
}
void sort_long_long_asc(int64_t n, int64_t *key, int64_t *p1, TickCounter *tc) { direct<ASC>(n, tc, key, p1); }
void sort_long_long_asc_b(int64_t n, int64_t *key, int64_t *p1, TickCounter *tc) { direct<ASC>(n, tc, key, p1); }
void sort_long_long_long_asc(int64_t n, int64_t *key, int64_t *p1, int64_t *p2, TickCounter *tc) {
  direct<ASC>(n, tc, key, p1, p2);
}
void sort_long_int_long_asc(int64_t n, int64_t *key, int32_t *p1, int64_t *p2, TickCounter *tc) {
  direct<ASC>(n, tc, key, p1, p2);
}

void sort_generic(void *base, int64_t n, int64_t size, SortCompareFunc cmp, TickCounter *tc) {
  if (!base || !cmp || size <= 0) return;
  GenericItems it{static_cast<unsigned char *>(base), size, cmp};
  sort_run(n, it, 2, tc);
}

void sort_swap_bytes(int64_t len, void *a, void *b) {
  auto *x = static_cast<unsigned char *>(a);
  auto *y = static_cast<unsigned char *>(b);
  for (int64_t i = 0; i < len; ++i) {
    unsigned char t = x[i];
    x[i] = y[i];
    y[i] = t;
  }
}
