// Storage of the aggregator's vectors and one substitution on them. See
// presolve/aggregator/aggregator.h for the storage scheme.
#include <cmath>
#include <cstring>

#include "presolve/aggregator/aggregator.h"

namespace {

constexpr double AGG_DROP = 1e-13;
// Factors just above and just below 1. Multiplying a product by one of them moves it by at least
// its last rounding step, which turns a computed activity into a bound on the exact one.
constexpr double AGG_UP = 1.0000000000000002;
constexpr double AGG_DOWN = 0.9999999999999997;

// The live vector stored before (after) i, shortening the link on the way.
int32_t live_prev(AggStore *s, int32_t i) {
  // A dead vector has 0 slots but keeps its own links, so the walk can pass through it. Storing
  // the result makes the next walk from i start at a live neighbour.
  int32_t p = s->prev[i];
  while (p >= 0 && s->slots[p] == 0) p = s->prev[p];
  s->prev[i] = p;
  return p;
}
int32_t live_next(AggStore *s, int32_t i) {
  int32_t q = s->next[i];
  while (q >= 0 && s->slots[q] == 0) q = s->next[q];
  s->next[i] = q;
  return q;
}

bool is_free(double l, double u) { return l <= -PRE_INF && u >= PRE_INF; }

// Adds (sign +1) or takes out (sign -1) the contribution of coefficient v of a
// column with bounds [l, u] to a row's counts and activity bounds, without
// outward rounding.
void agg_contribution(AggWork *w, PresolveData *pd, int32_t x, double v, double l, double u, int sign) {
  if (v > 0) {
    w->pos_count[x] += sign;
  } else {
    w->neg_count[x] += sign;
  }
  if (is_free(l, u)) w->free_count[x] += sign;
  // hi is the bound that gives the largest contribution, lo the smallest. For v = -2 on [1, 4], hi
  // is 1 (contribution -2) and lo is 4 (contribution -8).
  double hi = v > 0 ? u : l, lo = v > 0 ? l : u;
  // Infinite contributions are counted, not summed, so taking one out again with sign -1 leaves
  // the finite sum intact.
  if (hi >= PRE_INF || hi <= -PRE_INF) {
    pd->row_max_inf[x] += sign;
  } else {
    pd->row_max_act[x] += sign * v * hi;
  }
  if (lo >= PRE_INF || lo <= -PRE_INF) {
    pd->row_min_inf[x] += sign;
  } else {
    pd->row_min_act[x] += sign * v * lo;
  }
}

// Marks row r's entry in column k's list dead.
void agg_kill_entry(AggStore *c, int32_t k, int32_t r, TickCounter *ticks) {
  int32_t *ind = *c->ind;
  int64_t b = c->beg[k];
  // The column's count stays as it is because it includes dead entries; agg_set_col_entry can
  // reuse the position for a new row.
  for (int64_t p = b; p < b + c->count[k]; p++)
    if (ind[p] == r) ind[p] = -1;
  tick_add(ticks, (uint64_t)c->count[k] + 1);
}

}  // namespace

int agg_cancels(double old_value, double new_value) {
  double a = std::fabs(new_value);
  if (a <= AGG_DROP) return 1;
  // The relative test is capped at 1e-10 absolute. A new value of 5e-11 counts as zero when the
  // old one was 1000, but not when it was 0.1, where the limit is 1e-11.
  return (a <= 1e-10 && a <= 1e-10 * std::fabs(old_value)) ? 1 : 0;
}

// Live vectors must lie in the arrays in index order on entry, since the room of each is computed
// as the distance to the next live start.
void agg_build_storage_links(AggStore *s, const int32_t *partner_count, int64_t *end, TickCounter *ticks) {
  int32_t *ind = *s->ind;
  double *val = *s->val;
  int32_t prev_live = -1;
  s->last = -1;
  for (int32_t i = 0; i < s->n; i++) {
    s->prev[i] = prev_live;
    if (s->count[i] <= 0) {
      end[i] = s->beg[i];
      s->slots[i] = 0;
      continue;
    }
    int64_t b = s->beg[i], e = end[i];
    // A span longer than the count means dead entries lie inside. The survivors move left in their
    // old order, so a sorted vector stays sorted.
    if (e - b > s->count[i]) {
      int64_t q = b;
      for (int64_t p = b; p < e; p++) {
        int32_t k = ind[p];
        if (k < 0 || partner_count[k] <= 0) continue;
        ind[q] = k;
        val[q] = val[p];
        q++;
      }
      end[i] = q;
      s->count[i] = (int32_t)(q - b);
      tick_add(ticks, (uint64_t)(e - b));
    }
    if (s->count[i] <= 0) {
      end[i] = b;
      s->slots[i] = 0;
      continue;
    }
    // The room of a vector is known only once the next live one is reached, and it takes in the
    // dead vectors between. With starts 0, 5 (dead) and 9, vector 0 gets 9 slots.
    if (prev_live >= 0) s->slots[prev_live] = b - s->beg[prev_live];
    prev_live = i;
  }
  if (prev_live >= 0) {
    // The last live vector owns everything up to the end of the arrays; agg_move_to_end relies on
    // this.
    s->slots[prev_live] = s->size - s->beg[prev_live];
    s->last = prev_live;
  }
  int32_t next_live = -1;
  for (int32_t i = s->n - 1; i >= 0; i--) {
    s->next[i] = next_live;
    if (s->slots[i] > 0) next_live = i;
  }
  tick_add(ticks, 3ull * (uint64_t)s->n + 1);
}

void agg_unlink_vector(AggStore *s, int32_t i, TickCounter *ticks) {
  // Both neighbours are looked up before any link changes. Vector i keeps its own links, so later
  // walks that still arrive at it find their way on.
  int32_t p = live_prev(s, i), q = live_next(s, i);
  if (p >= 0) {
    s->slots[p] += s->slots[i];
    s->next[p] = q;
  }
  if (q >= 0) s->prev[q] = p;
  s->slots[i] = 0;
  if (s->last == i) s->last = p;
  tick_add(ticks, 4);
}

int64_t agg_find_pos(int64_t lo, int64_t hi, int32_t key, const int32_t *ind, TickCounter *ticks) {
  // Positions before a hold indices below key, positions from b on hold none below it. Indices
  // must ascend without duplicates, so a hit can end the search at once. An empty range (lo = hi +
  // 1) returns lo.
  int64_t a = lo, b = hi + 1;  // answer in [a, b]
  uint64_t steps = 1;
  while (a < b) {
    int64_t mid = a + (b - a) / 2;
    steps++;
    if (ind[mid] == key) {
      b = mid;
      break;
    }
    if (ind[mid] < key) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  tick_add(ticks, steps);
  return b;
}

int agg_borrow_space(AggStore *s, int32_t i, int64_t needed, TickCounter *ticks) {
  int32_t p = live_prev(s, i);
  if (p < 0) return 0;
  int64_t f = s->slots[p] - s->count[p], k = s->slots[i];
  if (f + k < needed) return 0;
  int64_t keep;
  // Vector i takes the larger half of the spare room if that suffices, so both can still grow;
  // otherwise it gets exactly what it needs. With 6 spare before it and 4 own slots, a need of 6
  // gives it 7, a need of 9 gives it 9.
  if (k + f - f / 2 >= needed) {
    keep = f / 2;
    s->slots[i] = k + f - f / 2;
  } else {
    keep = f + k - needed;
    s->slots[i] = needed;
  }
  s->slots[p] = s->count[p] + keep;
  // The end of vector i stays where it was and only its start moves left. The old and new ranges
  // can overlap, hence memmove.
  int64_t nb = s->beg[p] + s->slots[p];
  int32_t *ind = *s->ind;
  double *val = *s->val;
  if (nb != s->beg[i] && s->count[i] > 0) {
    std::memmove(ind + nb, ind + s->beg[i], sizeof(int32_t) * (size_t)s->count[i]);
    std::memmove(val + nb, val + s->beg[i], sizeof(double) * (size_t)s->count[i]);
  }
  s->beg[i] = nb;
  tick_add(ticks, 2ull * (uint64_t)s->count[i] + 4);
  return 1;
}

int agg_move_to_end(AggStore *s, int32_t i, int64_t needed, TickCounter *ticks) {
  int32_t t = s->last;
  if (t < 0) return 0;
  // d is the room left behind the last vector's entries once `needed` slots are taken; a negative
  // d is the shortfall.
  int64_t d = s->slots[t] - s->count[t] - needed;
  if (d < 0) {
    if (-d > INT64_MAX - s->size) return ZRVERR_SIZE_LIMITS;
    int64_t grown = s->size - d;
    // Doubling is skipped above 2^62 - 1, where it would overflow. With size 100, 3 spare slots
    // and a need of 10, the shortfall of 7 gives 107, doubled to 214.
    if (grown <= (int64_t)((1ull << 62) - 1)) grown *= 2;
    auto *ni = static_cast<int32_t *>(mem_realloc(*s->ind, sizeof(int32_t) * (uint64_t)grown));
    if (!ni) return ZRVERR_NO_MEMORY;
    *s->ind = ni;
    // The new index address is already in the record here, so a failure of this second call leaves
    // the record pointing at a valid index array.
    auto *nv = static_cast<double *>(mem_realloc(*s->val, sizeof(double) * (uint64_t)grown));
    if (!nv) return ZRVERR_NO_MEMORY;
    *s->val = nv;
    s->slots[t] += grown - s->size;
    s->size = grown;
    tick_add(ticks, (uint64_t)grown / 8 + 1);
    d = s->slots[t] - s->count[t] - needed;
  }
  // The last vector needs no move: the room behind it is its own and has just been made large
  // enough.
  if (i == t) return 0;
  // The old last vector keeps at most two spare slots; all the rest of the tail goes to vector i.
  int64_t spare = d < 2 ? d : 2;
  s->slots[t] = s->count[t] + spare;
  int64_t nb = s->beg[t] + s->slots[t];
  int32_t *ind = *s->ind;
  double *val = *s->val;
  if (s->count[i] > 0) {
    std::memcpy(ind + nb, ind + s->beg[i], sizeof(int32_t) * (size_t)s->count[i]);
    std::memcpy(val + nb, val + s->beg[i], sizeof(double) * (size_t)s->count[i]);
  }
  // Unlinking comes after the copy and before the relinking: it reads the old links and hands the
  // old slots to the old predecessor.
  agg_unlink_vector(s, i, ticks);
  s->prev[i] = t;
  s->next[i] = -1;
  s->next[t] = i;
  s->last = i;
  s->beg[i] = nb;
  s->slots[i] = s->size - nb;
  tick_add(ticks, 2ull * (uint64_t)s->count[i] + 6);
  return 0;
}

int agg_reserve(AggStore *s, int32_t i, int64_t needed, TickCounter *ticks) {
  // The cheapest way comes first. Borrowing and moving change beg[i], and a move can reallocate
  // the arrays, so callers must read positions and array addresses again afterwards.
  if (s->slots[i] >= needed) return 0;
  if (agg_borrow_space(s, i, needed, ticks)) return 0;
  return agg_move_to_end(s, i, needed, ticks);
}

int agg_set_col_entry(AggWork *w, int32_t x, int is_new, int32_t h, int32_t r, double v, TickCounter *ticks) {
  AggStore *c = &w->cols;
  int32_t *ind = *c->ind;
  int64_t b = c->beg[h], slot = -1;
  for (int64_t p = b; p < b + c->count[h]; p++) {
    if (!is_new && ind[p] == x) slot = p;
    // Row r's entry dies before the test for a free position, so a new entry can take over its
    // place in the same pass. The first row filled in thus needs no extra slot; later ones may
    // have to append.
    if (ind[p] == r) ind[p] = -1;
    if (is_new && ind[p] == -1) slot = p;
  }
  tick_add(ticks, (uint64_t)c->count[h] + 1);
  if (slot < 0) {
    int st = agg_reserve(c, h, (int64_t)c->count[h] + 1, ticks);
    if (st) return st;
    // The start is read again because agg_reserve may have moved the column.
    slot = c->beg[h] + c->count[h];
    c->count[h] += 1;
  }
  (*c->ind)[slot] = std::fabs(v) <= AGG_DROP ? -1 : x;
  (*c->val)[slot] = v;
  return 0;
}

void agg_row_activity(PresolveData *pd, AggWork *w, int32_t r, TickCounter *ticks) {
  const int64_t b = pd->row_beg[r];
  // A row that has left the problem has the count -1 and is treated as empty.
  const int32_t n = pd->row_active[r] > 0 ? pd->row_active[r] : 0;
  int32_t pos = 0, neg = 0, fr = 0, maxi = 0, mini = 0;
  double maxa = 0, mina = 0;
  for (int64_t p = b; p < b + n; p++) {
    int32_t k = pd->row_ind[p];
    double v = pd->row_val[p], l = pd->col_lb[k], u = pd->col_ub[k];
    if (v > 0) {
      pos++;
    } else {
      neg++;
    }
    if (is_free(l, u)) fr++;
    double hi = v > 0 ? u : l, lo = v > 0 ? l : u;
    if (hi >= PRE_INF || hi <= -PRE_INF) {
      maxi++;
    } else {
      double prod = v * hi;
      // The maximum must never come out too small: a positive product is enlarged, a negative one
      // is pulled towards zero. The minimum below mirrors this.
      maxa += prod * (prod > 0 ? AGG_UP : AGG_DOWN);
    }
    if (lo >= PRE_INF || lo <= -PRE_INF) {
      mini++;
    } else {
      double prod = v * lo;
      mina += prod * (prod > 0 ? AGG_DOWN : AGG_UP);
    }
  }
  w->pos_count[r] = pos;
  w->neg_count[r] = neg;
  w->free_count[r] = fr;
  pd->row_max_act[r] = maxa;
  pd->row_max_inf[r] = maxi;
  pd->row_min_act[r] = mina;
  pd->row_min_inf[r] = mini;
  tick_add(ticks, 4ull * (uint64_t)n + 2);
}

// Doubleton pivot applied to row x in place: x = x - e * r where r holds only
// the other column c (coefficient arc) besides j.
static int agg_doubleton_row(PresolveData *pd, AggWork *w, int32_t x, int32_t r, int32_t j, int32_t c, double arc,
                             double e, TickCounter *ticks) {
  // Row r has already lost j when this runs, so c and arc come from the caller. Row x never grows,
  // since c at most takes the place of j, and no room has to be reserved.
  AggStore *rs = &w->rows;
  int64_t b = rs->beg[x], last = b + pd->row_active[x] - 1;
  int32_t *ind = pd->row_ind;
  double *val = pd->row_val;
  int64_t pj, pc;
  // The column with the smaller index is searched first, and its position is the lower limit of
  // the second search. If the first search runs past the end, the second range is empty and also
  // yields last + 1.
  if (j < c) {
    pj = agg_find_pos(b, last, j, ind, ticks);
    pc = agg_find_pos(pj, last, c, ind, ticks);
  } else {
    pc = agg_find_pos(b, last, c, ind, ticks);
    pj = agg_find_pos(pc, last, j, ind, ticks);
  }
  if (pj > last || ind[pj] != j) return 0;  // j is not in x: nothing to do
  const bool c_in = pc <= last && ind[pc] == c;
  const double axj = val[pj], axc = c_in ? val[pc] : 0.0;
  double h;
  bool drop_c = false, write_c = true;
  if (c_in) {
    // With pivot row 4j + 6c and row x holding 2j + 5c, e is 0.5 and the new coefficient of c is 5
    // - 6 * 0.5 = 2.
    h = axc - arc * e;
    if (agg_cancels(axc, h)) drop_c = true;
  } else {
    h = -arc * e;
    if (std::fabs(h) <= AGG_DROP) write_c = false;
  }
  // Counts and activities follow: j and the old c go out, the new c comes in.
  agg_contribution(w, pd, x, axj, pd->col_lb[j], pd->col_ub[j], -1);
  if (c_in) agg_contribution(w, pd, x, axc, pd->col_lb[c], pd->col_ub[c], -1);
  int64_t n = pd->row_active[x];
  if (c_in) {
    // Remove j (and c when it cancels); c keeps its place otherwise.
    if (!drop_c) val[pc] = h;
    int64_t q = b;
    for (int64_t p = b; p <= last; p++) {
      if (p == pj || (drop_c && p == pc)) continue;
      ind[q] = ind[p];
      val[q] = val[p];
      q++;
    }
    n = q - b;
  } else if (!write_c) {
    std::memmove(ind + pj, ind + pj + 1, sizeof(int32_t) * (size_t)(last - pj));
    std::memmove(val + pj, val + pj + 1, sizeof(double) * (size_t)(last - pj));
    n--;
  } else {
    // Replace j's entry by (c, h) at c's sorted place (pc is where c belongs).
    if (pc > pj) {
      // Removing j shifts everything behind it left by one, so c lands at pc - 1. For indices 2,
      // 5, 7, 9 with j = 5 and c = 8, pc is offset 3, 7 moves to offset 1 and 8 goes to offset 2.
      int64_t dst = pc - 1;
      std::memmove(ind + pj, ind + pj + 1, sizeof(int32_t) * (size_t)(dst - pj));
      std::memmove(val + pj, val + pj + 1, sizeof(double) * (size_t)(dst - pj));
      ind[dst] = c;
      val[dst] = h;
    } else {
      std::memmove(ind + pc + 1, ind + pc, sizeof(int32_t) * (size_t)(pj - pc));
      std::memmove(val + pc + 1, val + pc, sizeof(double) * (size_t)(pj - pc));
      ind[pc] = c;
      val[pc] = h;
    }
  }
  tick_add(ticks, (uint64_t)(last - b) + 4);
  pd->row_active[x] = (int32_t)n;
  // The counts and activities are kept current here, so unlike agg_merge_row this path does not
  // set row_dirty.
  if (write_c && !drop_c) agg_contribution(w, pd, x, h, pd->col_lb[c], pd->col_ub[c], +1);
  int st = 0;
  // Either way row r's entry in column c dies. When c cancels, the value 0.0 makes
  // agg_set_col_entry mark row x's entry dead too.
  if (!write_c) {
    agg_kill_entry(&w->cols, c, r, ticks);
  } else {
    st = agg_set_col_entry(w, x, c_in ? 0 : 1, c, r, drop_c ? 0.0 : h, ticks);
  }
  if (n == 0) agg_unlink_vector(rs, x, ticks);
  return st;
}

// Any other pivot: row x becomes x - e * r by a merge of the two sorted rows.
static int agg_merge_row(PresolveData *pd, AggWork *w, int32_t x, int32_t r, int32_t j, double e, bool equality,
                         TickCounter *ticks) {
  AggStore *rs = &w->rows;
  w->merge_count[x] += 1;
  int32_t nx = 0;
  {
    const int64_t b = rs->beg[x];
    for (int64_t p = b; p < b + pd->row_active[x]; p++) {
      // For an equality pivot j vanishes from x; for an inequality it stays, now standing for the
      // slack. The copy is needed because the merge writes its result over x.
      if (equality && pd->row_ind[p] == j) continue;
      w->merge_idx[nx] = pd->row_ind[p];
      w->merge_val[nx] = pd->row_val[p];
      nx++;
    }
  }
  // Length of the union.
  int64_t rb = rs->beg[r];
  const int32_t nr = pd->row_active[r];
  int64_t uni = 0;
  {
    int32_t p = 0, q = 0;
    while (p < nx || q < nr) {
      // INT32_MAX stands in for an exhausted row, so the other one runs to its end. Indices 2, 5,
      // 9 and 5, 7 give a union of 4.
      int32_t kx = p < nx ? w->merge_idx[p] : INT32_MAX, kr = q < nr ? pd->row_ind[rb + q] : INT32_MAX;
      if (kx <= kr) p++;
      if (kr <= kx) q++;
      uni++;
    }
  }
  tick_add(ticks, (uint64_t)(nx + nr) * 2 + 2);
  int st = agg_reserve(rs, x, uni, ticks);
  if (st) return st;
  rb = rs->beg[r];
  // The start of x is read only now because the reservation may have moved the row.
  const int64_t xb = rs->beg[x];
  int64_t out = xb;
  int32_t p = 0, q = 0;
  while (p < nx || q < nr) {
    int32_t kx = p < nx ? w->merge_idx[p] : INT32_MAX;
    int32_t kr = q < nr ? pd->row_ind[rb + q] : INT32_MAX;
    if (kx < kr) {
      pd->row_ind[out] = kx;
      pd->row_val[out] = w->merge_val[p];
      out++;
      p++;
      continue;
    }
    const double ar = pd->row_val[rb + q];
    if (kr < kx) {
      // Column kr is new in x. If the product is too small to store, no column entry is written,
      // so row r's entry has to be killed separately.
      double v = -e * ar;
      q++;
      if (std::fabs(v) <= AGG_DROP) {
        agg_kill_entry(&w->cols, kr, r, ticks);
        continue;
      }
      pd->row_ind[out] = kr;
      pd->row_val[out] = v;
      out++;
      st = agg_set_col_entry(w, x, 1, kr, r, v, ticks);
      if (st) return st;
      rb = rs->beg[r];
      continue;
    }
    // In both rows.
    const double ax = w->merge_val[p];
    // With j = (b - rest) / a + s, the new column s enters row x with j's old coefficient, so that
    // value is kept unchanged.
    double v = (!equality && kx == j) ? ax : ax - e * ar;
    p++;
    q++;
    bool cancel = agg_cancels(ax, v) != 0;
    if (!cancel) {
      pd->row_ind[out] = kx;
      pd->row_val[out] = v;
      out++;
    }
    st = agg_set_col_entry(w, x, 0, kx, r, cancel ? 0.0 : v, ticks);
    if (st) return st;
    rb = rs->beg[r];
  }
  pd->row_active[x] = (int32_t)(out - xb);
  if (out == xb) agg_unlink_vector(rs, x, ticks);
  // Counts and activity bounds are not adjusted during the merge; the flag tells that
  // agg_row_activity must rebuild them.
  w->row_dirty[x] = 1;
  tick_add(ticks, 3ull * (uint64_t)(out - xb) + 2);
  return 0;
}

int agg_substitute(Environment *env, PresolveData *pd, AggWork *w, int32_t r, int32_t j, double a,
                   TickCounter *ticks) {
  (void)env;
  AggStore *rs = &w->rows, *cs = &w->cols;
  const bool equality = pd->row_sense[r] == 'E';
  const double b = pd->row_rhs[r];
  // 1. Doubleton pivot: the other column of a two-entry equality row.
  int32_t c = -1;
  double arc = 0;
  if (equality && pd->row_active[r] == 2) {
    int64_t rb = rs->beg[r];
    int which = pd->row_ind[rb] == j ? 1 : 0;
    c = pd->row_ind[rb + which];
    arc = pd->row_val[rb + which];
  }
  // 2. Objective; j leaves an equality pivot row.
  const double cj = pd->col_obj[j];
  // From j = (b - rest) / a the objective gains the constant b * cj / a. For 2j + 3k = 10 and cost
  // 4 on j, the offset grows by 20 and the cost of k falls by 6.
  pd->obj_offset += b * cj / a;
  if (std::fabs(cj) > AGG_DROP) {
    int64_t rb = rs->beg[r];
    for (int64_t p = rb; p < rb + pd->row_active[r]; p++) {
      int32_t k = pd->row_ind[p];
      if (k != j) pd->col_obj[k] -= cj / a * pd->row_val[p];
    }
    if (equality) pd->col_obj[j] = 0;
  }
  if (equality) {
    // Stripping j keeps the merges and the column updates below to the other columns. The
    // doubleton data had to be read before this, while r still held both entries.
    int64_t rb = rs->beg[r], n = pd->row_active[r], q = rb;
    for (int64_t p = rb; p < rb + n; p++) {
      if (pd->row_ind[p] == j) continue;
      pd->row_ind[q] = pd->row_ind[p];
      pd->row_val[q] = pd->row_val[p];
      q++;
    }
    pd->row_active[r] = (int32_t)(q - rb);
  }
  tick_add(ticks, 2ull * (uint64_t)pd->row_active[r] + 4);
  // 3. Every other live row of j. The column list of j does not move while
  // it is walked (only other columns' lists and rows grow), but dead entries
  // may appear in it; the entry count is read once.
  bool other_rows = false;
  const int32_t nj = cs->count[j];
  for (int32_t t = 0; t < nj; t++) {
    int64_t p = cs->beg[j] + t;
    int32_t x = (*cs->ind)[p];
    if (x < 0 || x == r) continue;
    other_rows = true;
    const double e = (*cs->val)[p] / a;
    int st = c >= 0 ? agg_doubleton_row(pd, w, x, r, j, c, arc, e, ticks)
                    : agg_merge_row(pd, w, x, r, j, e, equality, ticks);
    if (st) return st;
    double rhs = pd->row_rhs[x] - b * e;
    pd->row_rhs[x] = std::fabs(rhs) <= AGG_DROP ? 0.0 : rhs;
  }
  // 4. No other row: r's entries in its columns' lists die.
  if (!other_rows) {
    // When another row was changed, its update already killed r's entries in these lists, so this
    // walk is needed only when j occurs in r alone.
    int64_t rb = rs->beg[r];
    for (int64_t p = rb; p < rb + pd->row_active[r]; p++) agg_kill_entry(cs, pd->row_ind[p], r, ticks);
  }
  // 5. The pivot row leaves.
  agg_unlink_vector(rs, r, ticks);
  // -1 marks a row that has left the problem, as opposed to 0 for a row that merely became empty.
  pd->row_active[r] = -1;
  // 6. The column leaves, or stands for the row's slack.
  if (equality) {
    agg_unlink_vector(cs, j, ticks);
    cs->count[j] = -1;
  } else {
    // The new column times a equals the row's activity minus b. For a row that is not 'G' and a >
    // 0 it is therefore at most 0; a 'G' row or a negative a each flips the sign.
    if ((pd->row_sense[r] == 'G') != (a > 0)) {
      pd->col_lb[j] = -PRE_INF;
      pd->col_ub[j] = 0;
    } else {
      pd->col_lb[j] = 0;
      pd->col_ub[j] = PRE_INF;
    }
  }
  return 0;
}
