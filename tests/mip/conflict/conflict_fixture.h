// Small clause sets for the conflict pool, store and propagation tests: a
// pool built from literal lists, a store over it, and a naive clause
// checker that propagates by scanning every clause until nothing changes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mip/prop/conflict_pool.h"
#include "mip/prop/conflict_propagation.h"
#include "mip/prop/conflict_store.h"
#include "mip/prop/propagation_queue.h"

namespace conftest {

struct Lit {
  int32_t col;
  char kind;
  double value = 0.0;
};
using Clause = std::vector<Lit>;

inline int add(ConflictPool *p, const Clause &c, int64_t *total = nullptr) {
  std::vector<int32_t> cols;
  std::vector<double> vals;
  std::vector<char> kinds;
  for (const Lit &l : c) cols.push_back(l.col), vals.push_back(l.value), kinds.push_back(l.kind);
  return conflict_pool_add(nullptr, p, static_cast<int32_t>(c.size()), cols.data(), vals.data(), kinds.data(), total);
}

// The literals of conflict i as stored.
inline Clause clause_of(const ConflictPool *p, int32_t i) {
  Clause c;
  for (int64_t q = p->conflict_begin[i]; q < p->conflict_end[i]; ++q)
    c.push_back({p->literal_column[q], p->literal_kind[q], conflict_pool_literal_value(p, q)});
  return c;
}

inline bool same(const Clause &a, const Clause &b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].col != b[k].col || a[k].kind != b[k].kind ||
        ((a[k].kind == 'L' || a[k].kind == 'G') && a[k].value != b[k].value))
      return false;
  return true;
}

// A pool over n columns holding the clauses, and a store watching it.
struct Fixture {
  ConflictPool *pool = nullptr;
  ConflictStore *store = nullptr;
  std::vector<int32_t> items, marks;
  PropQueue changes{};
  int32_t n;
  Fixture(int32_t ncols, const std::vector<Clause> &clauses, bool activities = false, bool probe = false)
      : items(2 * ncols + 1), marks(2 * ncols + 1), n(ncols) {
    EXPECT_EQ(conflict_pool_create(nullptr, &pool, ncols), 0);
    for (const Clause &c : clauses) EXPECT_EQ(add(pool, c), 0);
    EXPECT_EQ(conflict_store_create(&store, ncols, activities, probe, nullptr), 0);
    prop_queue_init(&changes, 2 * ncols, items.data(), marks.data(), nullptr);
  }
  ~Fixture() {
    conflict_store_free(&store);
    conflict_pool_free(&pool);
  }
  // Propagates; returns the violated flag.
  int32_t propagate(std::vector<double> &lb, std::vector<double> &ub, int32_t *count = nullptr) {
    int32_t violated = -1, props = -1;
    EXPECT_EQ(conflict_propagate(nullptr, pool, store, &changes, lb.data(), ub.data(), &violated, &props), 0);
    if (count) *count = props;
    return violated;
  }
};

inline bool lit_true(const Lit &l, const std::vector<double> &lb, const std::vector<double> &ub) {
  return conflict_literal_true(l.kind, l.value, lb[l.col], ub[l.col]);
}
inline bool lit_false(const Lit &l, const std::vector<double> &lb, const std::vector<double> &ub) {
  return conflict_literal_false(l.kind, l.value, lb[l.col], ub[l.col]);
}

// Naive unit propagation to the fixpoint: true when some clause ends with
// every literal false.
inline bool naive_propagate(const std::vector<Clause> &clauses, std::vector<double> &lb, std::vector<double> &ub) {
  for (bool moved = true; moved;) {
    moved = false;
    for (const Clause &c : clauses) {
      int32_t open = -1, nonfalse = 0;
      bool sat = false;
      for (size_t k = 0; k < c.size(); ++k) {
        if (lit_true(c[k], lb, ub))
          sat = true;
        else if (!lit_false(c[k], lb, ub))
          ++nonfalse, open = static_cast<int32_t>(k);
      }
      if (sat) continue;
      if (nonfalse == 0) return true;
      if (nonfalse == 1) {
        const Lit &l = c[open];
        switch (l.kind) {
          case '0':
            ub[l.col] = 0;
            break;
          case '1':
            lb[l.col] = 1;
            break;
          case 'L':
            ub[l.col] = l.value;
            break;
          default:
            lb[l.col] = l.value;
            break;
        }
        moved = true;
      }
    }
  }
  return false;
}

// Whether point x satisfies the clause.
inline bool satisfies(const Clause &c, const std::vector<double> &x) {
  for (const Lit &l : c)
    if (lit_true(l, x, x)) return true;
  return false;
}

}  // namespace conftest
