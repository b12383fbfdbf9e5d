// Symbolic factorization: the pattern of L column by column of the permuted
// matrix, its supernodes, the merging of small supernodes into their parents
// when the stored zeros pay for themselves, the renumbering that makes every
// supernode contiguous with children before parents, the statistics, the
// memory decision and the hand-over to the numeric engine (chol_init).
//
// A column's pattern is gathered from the source (the columns of A that touch
// its row in mode 'b', a column of Q in mode 'q', the cone code in mode 'c')
// plus the remaining rows of every finished supernode pending at this column,
// with a mark per position to drop repeats. The product A·Aᵀ is never formed,
// and only the first column of a supernode owns a row list: its other columns
// point into it, one entry further per column.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/interior/barrier_records.h"
#include "barrier/cholesky/cholesky.h"
#include "barrier/cones/cone_hooks.h"
#include "barrier/cholesky/dense_columns.h"
#include "barrier/ordering/ordering.h"
#include "runtime/channel.h"
#include "runtime/params.h"
#include "runtime/sort.h"
#include "runtime/ticks.h"

namespace {

constexpr double kDoublesPerMb = 131072.0;

// What the column loop reads, by mode.
struct PatternInput {
  int mode;
  int32_t n, t, d;  // order, ordinary positions, carried columns
  bool placement2;  // carried columns ordered together with the rows
  const BarrierLp *lp;
  const DenseColumnSet *dense;
  const int32_t *col_len;  // mode b: pattern length per column of A
  int32_t **col_pat;       // mode b: pattern per column of A
  const QPatternSource *q;
  const ExplicitPatternSource *c;
  const int32_t *perm, *iperm;
};

// Work storage of the column loop and of the amalgamation.
struct SymWork {
  int32_t *mark, *list;             // max(n, m) each
  int32_t *head, *next, *pos;       // pending supernodes per column
  int32_t *width, *parent, *child, *sibling, *chain, *chain_tail, *queue;  // amalgamation, per column
  int32_t *new_pos, *old_at, *new_cnt, *new_map;                           // renumbering
  int32_t **new_rows;
};

inline void add_position(SymWork *w, int32_t *cnt, int32_t p) {
  if (w->mark[p]) return;
  w->mark[p] = 1;
  w->list[(*cnt)++] = p;
}

// The source's entries of column i, as positions after the diagonal.
void gather_source(const PatternInput *in, int32_t i, SymWork *w, int32_t *cnt, TickCounter *tc) {
  uint64_t work = 0;
  if (in->mode == ORDER_KIND_BARRIER) {
    const int32_t *flags = in->dense ? in->dense->col_mark : nullptr;
    const bool ordinary = in->placement2 ? in->perm[i] < in->t : i < in->t;
    auto add_column = [&](int32_t c) {
      const int32_t *rows = in->col_pat[c];
      for (int32_t q = 0; q < in->col_len[c]; ++q) {
        const int32_t p = in->iperm[rows[q]];
        if (p > i) add_position(w, cnt, p);
      }
      work += static_cast<uint64_t>(in->col_len[c]) + 1u;
    };
    if (ordinary) {
      const RowCopy *rc = in->lp->rowcopy;
      const int32_t K = in->perm[i];
      for (int64_t e = rc->rowbeg[K]; e < rc->rowbeg[K + 1]; ++e)
        if (!flags || !flags[rc->rowcol[e]]) add_column(rc->rowcol[e]);
    } else if (in->placement2) {
      add_column(in->dense->aug_col[in->perm[i] - in->t]);
    }
    if (in->d > 0 && (!in->placement2 || in->perm[i] < in->t)) {
      const DenseColumnSet *ds = in->dense;
      for (int64_t e = ds->aug_beg[i]; e < ds->aug_beg[i + 1]; ++e) {
        const int32_t p = in->iperm[in->t + ds->aug_ind[e]];
        if (p > i) add_position(w, cnt, p);
      }
      work += static_cast<uint64_t>(ds->aug_beg[i + 1] - ds->aug_beg[i]);
    }
  } else if (in->mode == ORDER_KIND_Q) {
    const QPatternSource *q = in->q;
    const int32_t c = q->col_map[in->perm[i]];
    const int64_t beg = q->col_beg[c];
    for (int64_t e = beg; e < beg + q->col_cnt[c]; ++e) {
      const int32_t r = q->row_map[q->row_ind[e]];
      if (r < 0 || r >= in->n) continue;
      const int32_t p = in->iperm[r];
      if (p >= i) add_position(w, cnt, p);
    }
    work += static_cast<uint64_t>(q->col_cnt[c]);
  } else {
    cone_explicit_column_pattern(in->c, i, w->list, w->mark, cnt, tc);
  }
  tick_add(tc, work);
}

// Puts the cnt marked positions of the list in increasing order. Where they
// are known to lie in [i, n) (the normal matrix and Q, not the cone code's
// patterns), a long list among few candidates is read off the marks in one
// pass instead of sorted (the same list); the charge is the sort's either
// way.
void order_positions(SymWork *w, bool in_range, int32_t i, int32_t n, int32_t cnt, TickCounter *tc) {
  if (in_range && cnt >= 64 && static_cast<int64_t>(n - i) <= 8 * static_cast<int64_t>(cnt)) {
    int32_t k = 0;
    for (int32_t p = i; p < n; ++p) {
      w->list[k] = p;
      k += w->mark[p] != 0;
    }
    tick_add(tc, 2u * static_cast<uint64_t>(cnt) + 1u);
  } else {
    sort_int_asc(cnt, w->list, tc);
  }
}

// The column loop: patterns, supernodes and the trailing dense block.
int build_pattern(CholeskyFactor *f, const PatternInput *in, SymWork *w, TickCounter *tc) {
  const int32_t n = in->n;
  int32_t **rows = f->col_rows;
  int32_t *count = f->col_count;
  int32_t *map = f->snode;
  int32_t v = -1, cnt = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t left = n - i;
    w->mark[i] = 1;
    w->list[0] = i;
    cnt = 1;
    gather_source(in, i, w, &cnt, tc);
    uint64_t work = 0;
    for (int32_t H = w->head[i]; H >= 0; H = w->next[H]) {
      const int32_t *rl = rows[H];
      for (int32_t q = w->pos[H]; q < count[H]; ++q) add_position(w, &cnt, rl[q]);
      work += static_cast<uint64_t>(count[H] - w->pos[H]);
    }
    const bool continues = i > 0 && count[i - 1] >= 2 && cnt == count[i - 1] - 1 && rows[i - 1][1] == i;
    if (!continues) order_positions(w, in->mode != ORDER_KIND_CONE, i, n, cnt, tc);
    const bool full = cnt == left || (!in->placement2 && i >= in->t);
    for (int32_t q = 0; q < cnt; ++q) w->mark[w->list[q]] = 0;
    if (full) {
      for (int32_t q = 0; q < left; ++q) w->list[q] = i + q;
      cnt = left;
    }
    count[i] = cnt;
    map[i] = i;
    tick_add(tc, work + 2u * static_cast<uint64_t>(cnt));
    if (full) {
      v = i;
      break;
    }
    if (continues) {
      const int32_t h = map[i - 1];
      map[i] = h;
      map[h] = i;
    }
    if (map[i] == i) {
      rows[i] = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(cnt) * sizeof(int32_t)));
      if (!rows[i]) return ZRVERR_NO_MEMORY;
      std::memcpy(rows[i], w->list, static_cast<size_t>(cnt) * sizeof(int32_t));
    } else {
      rows[i] = rows[i - 1] + 1;
    }
    const int32_t H = map[i];
    if (++w->pos[H] < count[H]) {
      const int32_t nxt = rows[H][w->pos[H]];
      w->next[H] = w->head[nxt];
      w->head[nxt] = H;
    }
  }
  if (v < 0) return 0;  // n = 0
  map[v] = n - 1;
  rows[v] = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(cnt) * sizeof(int32_t)));
  if (!rows[v]) return ZRVERR_NO_MEMORY;
  std::memcpy(rows[v], w->list, static_cast<size_t>(cnt) * sizeof(int32_t));
  for (int32_t j = v + 1; j < n; ++j) {
    map[j] = v;
    count[j] = count[j - 1] - 1;
    rows[j] = rows[j - 1] + 1;
  }
  return 0;
}

// Frees every row list owned by a supernode and forgets the structure.
void drop_pattern(CholeskyFactor *f, int32_t n) {
  for (int32_t j = 0; j < n; ++j)
    if (f->col_rows[j] && f->snode[j] >= j) mem_free(&f->col_rows[j]);
  for (int32_t j = 0; j < n; ++j) {
    f->col_rows[j] = nullptr;
    f->snode[j] = 0;
  }
}

// The cost of merging child t (width wt, rows rt) into a parent of rp rows:
// the stored zeros it adds against the fixed cost of a supernode.
double merge_cost(int64_t wt, int64_t rt, int64_t rp) {
  const double b = static_cast<double>(rt - wt), u = static_cast<double>(rp) - b;
  const double w = static_cast<double>(wt);
  return 0.5 * u * w * (2.0 * b + 1.0 + u) - 200.0 - b * (b + 1.0);
}

// Merges supernodes into their children where the cost model says so, then
// renumbers the columns (a preorder walk of the supernode forest from the
// last position down) and composes the permutation.
int chol_amalgamate(CholeskyFactor *f, int32_t n, int32_t *perm, int32_t *iperm, SymWork *w, TickCounter *tc) {
  int32_t **rows = f->col_rows;
  int32_t *count = f->col_count;
  int32_t *map = f->snode;
  uint64_t work = 0;
  for (int32_t j = 0; j < n; ++j) {
    w->child[j] = w->sibling[j] = w->parent[j] = -1;
    w->chain[j] = -1;
  }
  int32_t roots = 0;
  for (int32_t fc = 0; fc < n; ++fc) {
    if (map[fc] < fc) continue;
    const int32_t wd = map[fc] - fc + 1;
    w->width[fc] = wd;
    for (int32_t j = fc; j < map[fc]; ++j) w->chain[j] = j + 1;
    w->chain_tail[fc] = map[fc];
    if (count[fc] > wd) {
      const int32_t x = rows[fc][wd];
      const int32_t p = map[x] >= x ? x : map[x];
      w->parent[fc] = p;
      w->sibling[fc] = w->child[p];
      w->child[p] = fc;
    }
  }
  for (int32_t fc = n - 1; fc >= 0; --fc)
    if (map[fc] >= fc && w->parent[fc] < 0) w->queue[roots++] = fc;
  int32_t qlen = roots;
  for (int32_t qi = 0; qi < qlen; ++qi) {
    int32_t P = w->queue[qi];
    for (;;) {
      const int64_t rp = count[P];
      int32_t best = -1;
      double best_cost = 0.0;
      for (int32_t t = w->child[P]; t >= 0; t = w->sibling[t]) {
        const double c = merge_cost(w->width[t], count[t], rp);
        if (c >= -0.1) continue;
        if (best < 0 || c < best_cost || (c == best_cost && w->width[t] > w->width[best])) {
          best = t;
          best_cost = c;
        }
        ++work;
      }
      if (best < 0) {
        for (int32_t t = w->child[P]; t >= 0; t = w->sibling[t]) w->queue[qlen++] = t;
        break;
      }
      // P merges into its child h: h's columns followed by P's whole list.
      const int32_t h = best, wh = w->width[h];
      auto *arr = static_cast<int32_t *>(
          mem_realloc(rows[h], (static_cast<uint64_t>(rp) + static_cast<uint64_t>(wh)) * sizeof(int32_t)));
      if (!arr) {
        drop_pattern(f, n);
        return ZRVERR_NO_MEMORY;
      }
      std::memcpy(arr + wh, rows[P], static_cast<size_t>(rp) * sizeof(int32_t));
      mem_free(&rows[P]);
      rows[h] = arr;
      for (int32_t j = h + 1; j < h + wh; ++j) rows[j] = nullptr;  // re-pointed by the renumbering
      count[h] = static_cast<int32_t>(rp) + wh;
      w->width[h] = wh + w->width[P];
      w->chain[w->chain_tail[h]] = P;
      w->chain_tail[h] = w->chain_tail[P];
      // P's children, with h replaced in place by h's own children.
      int32_t head = -1, tail = -1;
      auto append = [&](int32_t t) {
        if (tail < 0) head = t;
        else w->sibling[tail] = t;
        tail = t;
        w->parent[t] = h;
      };
      for (int32_t t = w->child[P]; t >= 0;) {
        const int32_t nt = w->sibling[t];
        if (t == h)
          for (int32_t g = w->child[h]; g >= 0;) {
            const int32_t ng = w->sibling[g];
            append(g);
            g = ng;
          }
        else
          append(t);
        t = nt;
      }
      if (tail >= 0) w->sibling[tail] = -1;
      w->child[h] = head;
      // h takes P's place among the children of P's parent, so that the
      // renumbering walk reaches the merged supernode once.
      const int32_t pp = w->parent[P];
      w->parent[h] = pp;
      w->sibling[h] = w->sibling[P];
      if (pp >= 0)
        for (int32_t *link = &w->child[pp]; *link >= 0; link = &w->sibling[*link])
          if (*link == P) {
            *link = h;
            break;
          }
      w->queue[qi] = h;
      map[P] = -1;  // no longer a supernode
      P = h;
      work += static_cast<uint64_t>(rp) + static_cast<uint64_t>(wh);
    }
  }
  // Renumbering: preorder from the roots, positions handed out from n - 1 down.
  int32_t *stack = w->list;  // free again after the column loop
  int32_t top = 0, lowest = n;
  for (int32_t k = roots - 1; k >= 0; --k) stack[top++] = w->queue[k];
  while (top > 0) {
    const int32_t s = stack[--top];
    const int32_t wd = w->width[s], r = count[s];
    const int32_t first = lowest - wd;
    int32_t k = 0;
    for (int32_t col = s; col >= 0; col = w->chain[col], ++k) {
      w->new_pos[col] = first + k;
      w->old_at[first + k] = col;
      w->new_rows[first + k] = rows[s] + k;
      w->new_cnt[first + k] = r - k;
      w->new_map[first + k] = k == 0 ? first + wd - 1 : first;
      if (col == w->chain_tail[s]) break;
    }
    lowest = first;
    for (int32_t t = w->child[s]; t >= 0; t = w->sibling[t]) stack[top++] = t;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (w->new_map[j] < j) continue;
    int32_t *arr = w->new_rows[j];
    for (int32_t q = 0; q < w->new_cnt[j]; ++q) arr[q] = w->new_pos[arr[q]];
    work += static_cast<uint64_t>(w->new_cnt[j]);
  }
  for (int32_t j = 0; j < n; ++j) {
    rows[j] = w->new_rows[j];
    count[j] = w->new_cnt[j];
    map[j] = w->new_map[j];
    w->mark[j] = perm[w->old_at[j]];
  }
  for (int32_t j = 0; j < n; ++j) {
    perm[j] = w->mark[j];
    iperm[perm[j]] = j;
    w->mark[j] = 0;
  }
  tick_add(tc, work + 12u * static_cast<uint64_t>(n));
  return 0;
}

struct FactorStats {
  double nnz = 0.0, int_space = 0.0, ops = 0.0;
};

FactorStats factor_statistics(CholeskyFactor *f, int32_t n) {
  FactorStats s;
  f->col_beg[0] = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double r = f->col_count[j];
    s.nnz += r;
    s.ops += r * r;
    if (f->snode[j] >= j) s.int_space += r;
    f->col_beg[j + 1] = f->col_beg[j] + f->col_count[j];
  }
  return s;
}

int print_statistics(Environment *env, const CholeskyFactor *f, int32_t n, int mode, int threads,
                     const FactorStats &s) {
  const int display = kParamBardisplay.get(env);
  if (display < 1) return 0;
  Channel *ch = env->chan_results;
  msg_printf(ch, mode == ORDER_KIND_BARRIER ? "Summary statistics for Cholesky factor:\n"
                                            : "Summary statistics for factor of Q:\n");
  if (mode == ORDER_KIND_BARRIER && threads > 1) msg_printf(ch, "  Threads                   = %d\n", threads);
  msg_printf(ch, "  Rows in Factor            = %lld\n", static_cast<long long>(n));
  msg_printf(ch, "  Integer space required    = %.0f\n", s.int_space);
  msg_printf(ch, "  Total non-zeros in factor = %.0f\n", s.nnz);
  msg_printf(ch, "  Total FP ops to factor    = %.0f\n", s.ops);
  int status = 0;
  if (display >= 2) {
    // The histogram is not charged to the deterministic clock.
    tick_suspend(env);
    auto *buckets = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(std::max(n, 1)), sizeof(int64_t)));
    if (!buckets) {
      status = ZRVERR_NO_MEMORY;
    } else {
      long long supernodes = 0;
      for (int32_t j = 0; j < n; ++j)
        if (f->snode[j] >= j) {
          ++buckets[f->snode[j] - j];
          ++supernodes;
        }
      msg_printf(ch, "L has %lld super-nodes.\n", supernodes);
      msg_printf(ch, "Histogram of super-node widths:\n");
      int32_t b = 0;
      for (;;) {
        int32_t shown[9], k = 0;
        for (; b < n && k < 9; ++b)
          if (buckets[b]) shown[k++] = b;
        if (k == 0) break;
        msg_printf(ch, "SupWidth:");
        for (int32_t q = 0; q < k; ++q) msg_printf(ch, "%7lld", static_cast<long long>(shown[q]) + 1);
        msg_printf(ch, "\n  Number:");
        for (int32_t q = 0; q < k; ++q) msg_printf(ch, "%7lld", static_cast<long long>(buckets[shown[q]]));
        msg_printf(ch, "\n\n");
      }
      mem_free(&buckets);
    }
    tick_restore(env);
  }
  msg_flush_channel(ch);
  return status;
}

// Whether the factor can be held, where, and its value array; then the engine.
int hand_over(Environment *env, CholeskyFactor *f, const FactorStats &s, BarrierLp *lp, DenseColumnSet *dense,
              int threads) {
  if (s.int_space >= 4294967296.0 || !(s.nnz <= 9223372036854775807.0) ||
      s.nnz >= 9223372036854775808.0)
    return ZRVERR_NO_MEMORY;
  const int64_t nnz = static_cast<int64_t>(s.nnz);
  if (static_cast<double>(nnz) != s.nnz) return ZRVERR_NO_MEMORY;
  f->nnz = nnz;
  f->flops = s.ops;
  if (f->memory_emphasis && s.nnz <= kDoublesPerMb * kParamWorkmem.get(env)) f->memory_emphasis = 0;
  const double cap = kParamOrderFactorCap.get(env);
  if (cap < 1e75 && s.nnz > kDoublesPerMb * cap) return ZRVERR_NO_MEMORY;
  if (!f->memory_emphasis) {
    const double bytes = 8.0 * std::max(s.nnz, 1.0);
    if (bytes >= 18446744073709551616.0 || static_cast<double>(static_cast<uint64_t>(bytes)) != bytes)
      return ZRVERR_NO_MEMORY;
    mem_free(&f->aux);
    f->aux = static_cast<double *>(mem_alloc_aligned(32, static_cast<uint64_t>(bytes)));
    if (!f->aux) return ZRVERR_NO_MEMORY;
  }
  return chol_init(env, lp, f, dense, threads);
}

}  // namespace

int barrier_symbolic(Environment *env, CholeskyFactor *f, DenseColumnSet *dense, int32_t m, int32_t n, int mode,
                     int print, int32_t *perm, int32_t *iperm, const void *source) {
  if (!f || n < 0 || m < 0 || (n > 0 && (!perm || !iperm)) || !source) return ZRVERR_BAD_ARGUMENT;
  if (mode == ORDER_KIND_BARRIER) {
    const BarrierLp *blp = static_cast<const BarrierPatternSource *>(source)->lp;
    if (!blp || (m > 0 && !blp->rowcopy)) return ZRVERR_BAD_ARGUMENT;
  }
  TickCounter *tc = env_counter(env);
  PatternInput in{};
  in.mode = mode;
  in.n = n;
  in.dense = mode == ORDER_KIND_BARRIER ? dense : nullptr;
  in.d = in.dense && in.dense->mode == 1 ? in.dense->aug_rows : 0;
  in.t = n - in.d;
  in.placement2 = in.d > 0 && in.dense->variant == 2;
  in.perm = perm;
  in.iperm = iperm;
  BarrierLp *lp = nullptr;
  if (mode == ORDER_KIND_BARRIER) lp = static_cast<const BarrierPatternSource *>(source)->lp;
  else if (mode == ORDER_KIND_Q) in.q = static_cast<const QPatternSource *>(source);
  else in.c = static_cast<const ExplicitPatternSource *>(source);
  in.lp = lp;
  drop_pattern(f, f->dim);  // a factor analysed before keeps no stale row lists
  f->dim = n;
  // Source rows not placed by the permutation keep -1 and never enter a pattern.
  for (int32_t x = 0; x < m; ++x) iperm[x] = -1;
  if (in.placement2) {
    for (int32_t j = 0; j < n; ++j) iperm[perm[j]] = j;
  } else {
    for (int32_t j = 0; j < in.t; ++j) iperm[perm[j]] = j;
    for (int32_t k = 0; k < in.d; ++k) perm[in.t + k] = iperm[in.t + k] = in.t + k;
  }
  if (in.d > 0) chol_dense_transpose(env, lp, dense, iperm);
  const int32_t span = std::max(n, m);
  SymWork w{};
  int32_t *ints = nullptr;
  int32_t **ptrs = nullptr;
  const int64_t ncols = lp ? lp->cols : 0;
  int32_t *col_len = nullptr;
  int status = 0;
  // mark, list: span + 1 each; 15 arrays of n + 1; pointers: n + 1 plus the
  // patterns of the columns of A.
  const uint64_t int_count = 2u * (static_cast<uint64_t>(span) + 1u) + 15u * (static_cast<uint64_t>(n) + 1u) +
                             static_cast<uint64_t>(ncols) + 1u;
  ints = static_cast<int32_t *>(mem_calloc(int_count, sizeof(int32_t)));
  ptrs = static_cast<int32_t **>(
      mem_calloc(static_cast<uint64_t>(n) + static_cast<uint64_t>(ncols) + 2u, sizeof(int32_t *)));
  if (!ints || !ptrs) status = ZRVERR_NO_MEMORY;
  if (!status) {
    int32_t *p = ints;
    auto take = [&p](uint64_t k) {
      int32_t *r = p;
      p += k;
      return r;
    };
    w.mark = take(static_cast<uint64_t>(span) + 1);
    w.list = take(static_cast<uint64_t>(span) + 1);
    int32_t **slots[] = {&w.head,  &w.next,  &w.pos,        &w.width, &w.parent, &w.child,   &w.sibling, &w.chain,
                         &w.chain_tail, &w.queue, &w.new_pos, &w.old_at, &w.new_cnt, &w.new_map, &col_len};
    for (int32_t **slot : slots) *slot = take(static_cast<uint64_t>(n) + 1);
    col_len = take(static_cast<uint64_t>(ncols) + 1);
    w.new_rows = ptrs;
    in.col_pat = ptrs + n + 1;
    in.col_len = col_len;
    for (int32_t j = 0; j < n; ++j) {
      w.head[j] = w.next[j] = -1;
      f->col_rows[j] = nullptr;
      f->snode[j] = 0;
    }
    for (int32_t x = n; x < m; ++x) w.mark[x] = 1;
    for (int64_t j = 0; j < ncols; ++j) {
      in.col_pat[j] = lp->rowind + lp->colbeg[j];
      col_len[j] = static_cast<int32_t>(lp->colend[j] - lp->colbeg[j]);
    }
    tick_add(tc, 4u * static_cast<uint64_t>(span) + 2u * static_cast<uint64_t>(ncols));
  }
  bool cones = false;
  if (!status && lp && lp->cone_count > 0) {
    status = cone_union_patterns(env, lp, dense ? dense->col_mark : nullptr, col_len, in.col_pat);
    cones = true;
  }
  if (!status && m < n && mode == ORDER_KIND_BARRIER && in.d == 0) status = ZRVERR_BAD_ARGUMENT;
  if (!status) status = build_pattern(f, &in, &w, tc);
  if (!status && n > 0) status = chol_amalgamate(f, n, perm, iperm, &w, tc);
  if (cones) cone_free_union_patterns(env, lp, in.col_pat);
  FactorStats stats;
  if (!status) {
    stats = factor_statistics(f, n);
    const int threads = lp ? lp->threads : 1;
    if (print) status = print_statistics(env, f, n, mode, threads, stats);
    if (!status) status = hand_over(env, f, stats, lp, mode == ORDER_KIND_BARRIER ? dense : nullptr,
                                    mode == ORDER_KIND_BARRIER ? threads : 1);
  }
  mem_free(&ints);
  mem_free(&ptrs);
  return status;
}

int chol_symbolic_q(Environment *env, CholeskyFactor *factor, int32_t n, const int32_t *col_map,
                    const int64_t *col_beg, const int32_t *col_len, const int32_t *row_ind, const int32_t *row_map,
                    int32_t *perm, int32_t *iperm) {
  const QPatternSource src{n, col_map, col_beg, col_len, row_ind, row_map};
  return barrier_symbolic(env, factor, nullptr, n, n, ORDER_KIND_Q, 1, perm, iperm, &src);
}

int chol_symbolic_explicit(Environment *env, SocpExplicitMatrix *matrix, const int32_t *row_map) {
  CholeskyFactor *f = cone_explicit_factor(matrix);
  if (!f) return ZRVERR_UNSUPPORTED;
  const int32_t order = cone_explicit_order(matrix);
  const ExplicitPatternSource src{order, matrix, row_map};
  return barrier_symbolic(env, f, nullptr, order, order, ORDER_KIND_CONE, 1, f->perm, f->iperm, &src);
}
