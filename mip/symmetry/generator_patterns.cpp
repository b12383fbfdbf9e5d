// Symmetric patterns from the generators of a symmetry group (see
// generator_patterns.h).
//
// Every involution gathered here is an element of the group, so exchanging
// the two point sets of its transpositions is a symmetry of the model. A
// chain h1, h2, ... of involutions of equal length in which each one
// exchanges the newest block with a new block gives blocks whose neighbour
// exchanges are all symmetries; they generate every permutation of the
// blocks. The column checks at the end only make sure that the stored
// blocks also agree on the data the readers rely on.
#include "mip/symmetry/generator_patterns.h"

#include <cmath>
#include <cstring>

#include "mip/data/symmetry_patterns.h"
#include "mip/symmetry/pattern_keys.h"
#include "model/problem.h"
#include "runtime/blockpool.h"
#include "runtime/errors.h"

namespace {

// Lists longer than this take no part in products and conjugates.
constexpr int64_t kCombineLimit = 5000;
constexpr uint64_t kPoolChunkBytes = 65536;
constexpr double kObjectiveTolerance = 1e-10;

void charge(TickCounter *ticks, int64_t units) {
  if (ticks && units > 0) tick_add(ticks, static_cast<uint64_t>(units));
}

// Enters an involution into a permutation that is the identity on its
// points, and takes it out again.
void load(int32_t *perm, const int32_t *p, int32_t len) {
  for (int32_t k = 0; k < len; k += 2) {
    perm[p[k]] = p[k + 1];
    perm[p[k + 1]] = p[k];
  }
}
void unload(int32_t *perm, const int32_t *p, int32_t len) {
  for (int32_t k = 0; k < len; ++k) perm[p[k]] = p[k];
}

bool moves_any(const int32_t *perm, const int32_t *p, int32_t len) {
  for (int32_t k = 0; k < len; ++k)
    if (perm[p[k]] != p[k]) return true;
  return false;
}

// Every transposition of p has exactly one point that perm moves.
bool one_point_each(const int32_t *perm, const int32_t *p, int32_t len) {
  for (int32_t k = 0; k < len; k += 2)
    if ((perm[p[k]] != p[k]) + (perm[p[k + 1]] != p[k + 1]) != 1) return false;
  return true;
}

// The longest cycle of a generator's cycle list (x, g(x), ..., x per
// cycle); 0 when the list is malformed or names a point outside [0, n).
int64_t longest_cycle(const int64_t *g, int64_t len, int32_t n) {
  if (!g || len < 3) return 0;
  int64_t longest = 0;
  for (int64_t k = 0; k < len;) {
    const int64_t x = g[k];
    if (x < 0 || x >= n) return 0;
    int64_t j = k + 1;
    while (j < len && g[j] != x) {
      if (g[j] < 0 || g[j] >= n) return 0;
      ++j;
    }
    if (j == len || j - k < 2) return 0;
    if (j - k > longest) longest = j - k;
    k = j + 1;
  }
  return longest;
}

// The run's state: the involutions with their pool, and the permutations
// r and s (identity between uses) and the scratch of the duplicate test.
struct Builder {
  Environment *env = nullptr;
  const LpData *d = nullptr;
  const double *lower = nullptr;
  const double *upper = nullptr;
  TickCounter *ticks = nullptr;
  int32_t n = 0;
  BlockPool *pool = nullptr;
  InvolutionList list{};
  int32_t *r = nullptr;
  int32_t *s = nullptr;
  int32_t *scratch = nullptr;
  bool out_of_memory = false;

  ~Builder() { mem_pool_free(&pool); }

  int32_t *new_pairs(int64_t entries) {
    void *block = nullptr;
    if (mem_pool_alloc(pool, &block, static_cast<uint64_t>(entries) * sizeof(int32_t))) {
      out_of_memory = true;
      return nullptr;
    }
    return static_cast<int32_t *>(block);
  }
  bool full() const { return list.count >= list.capacity; }
  int32_t add(int32_t *pairs, int32_t len, int32_t compare_from) {
    return len >= 2 ? symm_add_involution(&list, pairs, len, compare_from, scratch, ticks) : list.count;
  }
  const int32_t *inv(int32_t i) const { return list.pairs[i]; }
  int32_t len(int32_t i) const { return list.length[i]; }

  void involutions_from_generators(const SymmetrySearch *sr, int64_t *longest);
  void products_and_conjugates(int32_t from_generators);
  void conjugates_by_generators(const SymmetrySearch *sr, const int64_t *longest);
  void pair_products(int32_t t, int32_t u, int32_t turn_start);
};

void Builder::involutions_from_generators(const SymmetrySearch *sr, int64_t *longest) {
  for (int64_t g = sr->generator_count - 1; g >= 0; --g) {
    longest[g] = 0;
    if (sr->gen_level && sr->gen_level[g] == -1) continue;
    const int64_t glen = sr->gen_len[g];
    longest[g] = longest_cycle(sr->gen[g], glen, n);
    charge(ticks, glen);
    if (longest[g] != 2 || full()) continue;
    // Every cycle is a, b, a: the pair (min, max).
    const int64_t pairs = glen / 3;
    int32_t *p = new_pairs(2 * pairs);
    if (!p) return;
    for (int64_t k = 0; k < pairs; ++k) {
      const int32_t a = static_cast<int32_t>(sr->gen[g][3 * k]);
      const int32_t b = static_cast<int32_t>(sr->gen[g][3 * k + 1]);
      p[2 * k] = a < b ? a : b;
      p[2 * k + 1] = a < b ? b : a;
    }
    add(p, static_cast<int32_t>(2 * pairs), list.count);
  }
}

// Products and conjugates of t with a later u (both loaded: t in r, u in s).
void Builder::pair_products(int32_t t, int32_t u, int32_t turn_start) {
  const int32_t *tp = inv(t), *up = inv(u);
  const int32_t tl = len(t), ul = len(u);
  bool commute = true;
  for (int32_t k = 0; k < ul && commute; k += 2) commute = r[s[up[k]]] == s[r[up[k]]];
  charge(ticks, ul);
  if (commute) {
    // t u is an involution: t's pairs carried through u, then u's pairs
    // that t leaves alone.
    int32_t *p = new_pairs(tl + ul);
    if (!p) return;
    int32_t m = 0;
    for (int32_t k = 0; k < tl; k += 2) {
      const int32_t a = tp[k], b = tp[k + 1];
      if (a < s[b]) p[m++] = a, p[m++] = s[b];
      if (b < s[a]) p[m++] = b, p[m++] = s[a];
    }
    for (int32_t k = 0; k < ul; k += 2)
      if (r[up[k]] == up[k]) p[m++] = up[k], p[m++] = up[k + 1];
    charge(ticks, tl + ul);
    add(p, m, list.count);
    return;
  }
  // u t u: t's pairs mapped by u.
  int32_t *c = new_pairs(tl);
  if (!c) return;
  for (int32_t k = 0; k < tl; ++k) c[k] = s[tp[k]];
  bool differs = false;
  for (int32_t k = 0; k < tl && !differs; k += 2) differs = s[r[c[k]]] != r[c[k + 1]];
  charge(ticks, 2 * tl);
  add(c, tl, turn_start);
  if (!differs || full()) return;
  // t u t: u's pairs mapped by t.
  int32_t *c2 = new_pairs(ul);
  if (!c2) return;
  for (int32_t k = 0; k < ul; ++k) c2[k] = r[up[k]];
  charge(ticks, ul);
  add(c2, ul, turn_start);
}

void Builder::products_and_conjugates(int32_t from_generators) {
  for (int32_t t = 0; t < from_generators && !full() && !out_of_memory; ++t) {
    if (len(t) > kCombineLimit) continue;
    const int32_t turn_start = list.count;
    load(r, inv(t), len(t));
    for (int32_t u = t + 1; u < from_generators && !full() && !out_of_memory; ++u) {
      const int32_t ul = len(u);
      if (ul > kCombineLimit) continue;
      const int32_t *up = inv(u);
      charge(ticks, ul);
      if (!moves_any(r, up, ul)) continue;
      if (ul == len(t) && one_point_each(r, up, ul)) continue;
      load(s, up, ul);
      pair_products(t, u, turn_start);
      unload(s, inv(u), ul);
    }
    unload(r, inv(t), len(t));
  }
}

void Builder::conjugates_by_generators(const SymmetrySearch *sr, const int64_t *longest) {
  for (int64_t g = sr->generator_count - 1; g >= 0 && !full() && !out_of_memory; --g) {
    const int64_t glen = sr->gen_len[g];
    if (longest[g] <= 2 || glen > kCombineLimit) continue;
    const int64_t *cyc = sr->gen[g];
    // r becomes g: every point mapped to the next point of its cycle.
    for (int64_t k = 0; k < glen;) {
      int64_t j = k + 1;
      while (cyc[j] != cyc[k]) ++j;
      for (int64_t q = k; q < j; ++q) r[cyc[q]] = static_cast<int32_t>(cyc[q + 1]);
      k = j + 1;
    }
    charge(ticks, glen);
    const int32_t turn_start = list.count;
    for (int64_t rep = 1; rep < longest[g] && !full() && !out_of_memory; ++rep) {
      const int32_t standing = list.count;
      for (int32_t u = 0; u < standing && !full() && !out_of_memory; ++u) {
        const int32_t ul = len(u);
        if (ul > kCombineLimit) continue;
        const int32_t *up = inv(u);
        charge(ticks, ul);
        if (!moves_any(r, up, ul)) continue;
        // g u g^-1 equals u when g(b) = u(g(a)) for every pair (a, b).
        load(s, up, ul);
        bool same = true;
        for (int32_t k = 0; k < ul && same; k += 2) same = r[up[k + 1]] == s[r[up[k]]];
        unload(s, up, ul);
        if (same) continue;
        int32_t *c = new_pairs(ul);
        if (!c) break;
        for (int32_t k = 0; k < ul; ++k) c[k] = r[up[k]];
        add(c, ul, turn_start);
      }
    }
    for (int64_t k = 0; k < glen; ++k) r[cyc[k]] = static_cast<int32_t>(cyc[k]);
  }
}

// One chain's blocks while they are found, and the checks that make it a
// pattern.
struct Chain {
  int32_t *mat = nullptr;    // blocks * size columns while no column repeats (room n)
  int32_t *last = nullptr;   // the newest block
  int32_t *stamp = nullptr;  // per column: the chain that last stored it
  int32_t id = 0;
  int32_t blocks = 0;
  int32_t size = 0;
  bool clean = true;
  int32_t n = 0;

  void start(int32_t chain_id, int32_t e) {
    id = chain_id;
    size = e;
    blocks = 0;
    clean = true;
  }
  // Appends the block in last; a column seen before in this chain spoils it.
  void push() {
    if (clean && static_cast<int64_t>(blocks + 1) * size > n) clean = false;
    if (clean)
      for (int32_t e = 0; e < size; ++e) {
        if (stamp[last[e]] == id) clean = false;
        stamp[last[e]] = id;
        mat[static_cast<int64_t>(blocks) * size + e] = last[e];
      }
    ++blocks;
  }
};

bool chain_is_pattern(const Chain &c, const LpData *d, const double *lower, const double *upper) {
  if (!c.clean || c.blocks < 2) return false;
  const char *types = d->ctype;
  bool integral = false;
  for (int32_t e = 0; e < c.size && !integral; ++e) integral = types[c.mat[e]] != 'C';
  if (!integral) return false;
  for (int32_t b = 0; b + 1 < c.blocks; ++b)
    for (int32_t e = 0; e < c.size; ++e) {
      const int32_t x = c.mat[static_cast<int64_t>(b) * c.size + e];
      const int32_t y = c.mat[static_cast<int64_t>(b + 1) * c.size + e];
      if (symm_column_key_differs(types[x], d->matcnt[x], types[y], d->matcnt[y], lower[x], upper[x], lower[y],
                                  upper[y]))
        return false;
      if (!(std::fabs(d->obj[x] - d->obj[y]) <= kObjectiveTolerance)) return false;
    }
  return true;
}

}  // namespace

int32_t symm_add_involution(InvolutionList *list, int32_t *pairs, int32_t length, int32_t compare_from,
                            int32_t *scratch, TickCounter *ticks) {
  if (!list || !pairs || length < 2 || (length & 1) || list->count >= list->capacity) return list ? list->count : 0;
  int32_t front = 0;
  for (int32_t k = 0; k < length; k += 2) {
    if (pairs[k] > pairs[k + 1]) {
      const int32_t t = pairs[k];
      pairs[k] = pairs[k + 1];
      pairs[k + 1] = t;
    }
    if (pairs[k] < pairs[front]) front = k;
  }
  if (front) {
    const int32_t a = pairs[front], b = pairs[front + 1];
    pairs[front] = pairs[0];
    pairs[front + 1] = pairs[1];
    pairs[0] = a;
    pairs[1] = b;
  }
  int64_t work = length;
  if (compare_from < list->count) {
    load(scratch, pairs, length);
    bool duplicate = false;
    for (int32_t i = compare_from < 0 ? 0 : compare_from; i < list->count && !duplicate; ++i) {
      const int32_t *p = list->pairs[i];
      if (list->length[i] != length || p[0] != pairs[0] || p[1] != pairs[1]) continue;
      duplicate = true;
      for (int32_t k = 2; k < length && duplicate; k += 2) duplicate = scratch[p[k]] == p[k + 1];
      work += length;
    }
    unload(scratch, pairs, length);
    if (duplicate) {
      charge(ticks, work);
      return list->count;
    }
  }
  list->pairs[list->count] = pairs;
  list->length[list->count] = length;
  charge(ticks, work);
  return ++list->count;
}

int symm_build_patterns(SymmetrySearch *sr, Environment *env, Problem *lp, const double *lower, const double *upper,
                        int32_t products) {
  if (!sr || !lp_is_valid(lp) || !lp->data || !lower || !upper) return ZRVERR_NULL_POINTER;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  if (sr->generator_count > 0 && (!sr->gen || !sr->gen_len)) return ZRVERR_NULL_POINTER;
  Builder b{env, d, lower, upper, env_counter(env), n};
  SymmPatternNode *head = nullptr;
  SymmPatternNode **tail = &head;
  int32_t patterns = 0;
  int64_t slot_total = 0;
  // A failure after the search installs no set.
  auto fail = [&](int status) {
    symm_pattern_list_free(&head);
    symm_pattern_set_build(env, lp, nullptr, 0, 0);
    return status;
  };
  if (n > 0 && d->ctype && sr->generator_count > 0) {
    if (int st = mem_pool_create(&b.pool, kPoolChunkBytes, 0)) return fail(st);
    MemSlab slab;
    int64_t *longest = nullptr;
    int32_t *bucket = nullptr, *order = nullptr, *mat = nullptr, *last = nullptr, *stamp = nullptr;
    uint8_t *used = nullptr;
    slab.add(&b.list.pairs, static_cast<uint64_t>(n));
    slab.add(&b.list.length, static_cast<uint64_t>(n));
    slab.add(&b.r, static_cast<uint64_t>(n));
    slab.add(&b.s, static_cast<uint64_t>(n));
    slab.add(&b.scratch, static_cast<uint64_t>(n));
    slab.add(&longest, static_cast<uint64_t>(sr->generator_count));
    slab.add(&bucket, static_cast<uint64_t>(n) + 1);
    slab.add(&order, static_cast<uint64_t>(n));
    slab.add(&used, static_cast<uint64_t>(n));
    slab.add(&mat, static_cast<uint64_t>(n));
    slab.add(&last, static_cast<uint64_t>(n));
    slab.add(&stamp, static_cast<uint64_t>(n));
    if (!slab.allocate()) return fail(ZRVERR_NO_MEMORY);
    b.list.capacity = n;
    for (int32_t j = 0; j < n; ++j) b.r[j] = b.s[j] = b.scratch[j] = j, stamp[j] = -1;
    std::memset(used, 0, static_cast<size_t>(n));

    b.involutions_from_generators(sr, longest);
    if (products == 1 && !b.out_of_memory) b.products_and_conjugates(b.list.count);
    if (!b.out_of_memory) b.conjugates_by_generators(sr, longest);
    if (b.out_of_memory) return fail(ZRVERR_NO_MEMORY);
    const int32_t count = b.list.count;

    // Stable bucket sort by smallest point (the first point of each list).
    std::memset(bucket, 0, sizeof(int32_t) * (static_cast<size_t>(n) + 1));
    for (int32_t i = 0; i < count; ++i) ++bucket[b.inv(i)[0] + 1];
    for (int32_t j = 0; j < n; ++j) bucket[j + 1] += bucket[j];
    for (int32_t i = 0; i < count; ++i) order[bucket[b.inv(i)[0]]++] = i;
    // bucket[x] is now the end of x's run; its start is bucket[x - 1].
    charge(b.ticks, 2 * static_cast<int64_t>(count) + n);

    Chain c;
    c.mat = mat;
    c.last = last;
    c.stamp = stamp;
    c.n = n;
    for (int32_t q = 0; q < count; ++q) {
      int32_t h = order[q];
      if (used[h]) continue;
      used[h] = 1;
      const int32_t hl = b.len(h);
      c.start(q, hl / 2);
      load(b.r, b.inv(h), hl);
      int32_t x = b.inv(h)[1];
      for (;;) {
        int32_t v = -1;
        const int32_t run_start = x > 0 ? bucket[x - 1] : 0;
        for (int32_t w = run_start; w < bucket[x] && v < 0; ++w) {
          const int32_t cand = order[w];
          if (used[cand] || b.len(cand) != hl) continue;
          const int32_t *vp = b.inv(cand);
          charge(b.ticks, hl);
          if (!one_point_each(b.r, vp, hl)) continue;
          load(b.s, vp, hl);
          bool fits = one_point_each(b.s, b.inv(h), hl);
          if (fits && c.blocks >= 3)
            for (int32_t e = 0; e < c.size && fits; ++e) fits = b.s[last[e]] != last[e];
          if (fits) v = cand;
          else unload(b.s, vp, hl);
        }
        if (v < 0) break;
        const int32_t *vp = b.inv(v);
        if (c.blocks == 0) {
          // Three blocks from v's pairs (a, b): h's partner of the shared
          // point, the shared point, and v's partner of it.
          for (int32_t e = 0; e < c.size; ++e) {
            const int32_t a = vp[2 * e], bb = vp[2 * e + 1];
            const bool shared_b = b.r[bb] != bb;
            last[e] = shared_b ? b.r[bb] : b.r[a];
          }
          c.push();
          for (int32_t e = 0; e < c.size; ++e) {
            const int32_t a = vp[2 * e], bb = vp[2 * e + 1];
            last[e] = b.r[bb] != bb ? bb : a;
          }
          c.push();
          for (int32_t e = 0; e < c.size; ++e) {
            const int32_t a = vp[2 * e], bb = vp[2 * e + 1];
            last[e] = b.r[bb] != bb ? a : bb;
          }
          c.push();
        } else {
          for (int32_t e = 0; e < c.size; ++e) last[e] = b.s[last[e]];
          c.push();
        }
        charge(b.ticks, 3 * hl);
        used[v] = 1;
        unload(b.r, b.inv(h), hl);
        unload(b.s, vp, hl);
        h = v;
        load(b.r, vp, hl);
        x = vp[1];
      }
      if (c.blocks == 0) {
        // No link: h's first points and second points.
        for (int32_t e = 0; e < c.size; ++e) last[e] = b.inv(h)[2 * e];
        c.push();
        for (int32_t e = 0; e < c.size; ++e) last[e] = b.inv(h)[2 * e + 1];
        c.push();
      }
      unload(b.r, b.inv(h), hl);
      charge(b.ticks, static_cast<int64_t>(c.blocks) * c.size);
      if (!chain_is_pattern(c, d, lower, upper)) continue;
      if (symm_pattern_list_append(&tail, 0, c.blocks, c.size, mat)) return fail(ZRVERR_NO_MEMORY);
      ++patterns;
      slot_total += static_cast<int64_t>(c.blocks) * c.size;
    }
  }
  const int st = symm_pattern_set_build(env, lp, head, patterns, slot_total);
  symm_pattern_list_free(&head);
  return st;
}
