// The postsolve record pool and the pushes of every reduction.
//
// Record slots come from blocks of rec_capacity full slots, index and value
// arrays from two arenas; a block or arena that is full is never grown but
// replaced by a new one entered on the block list, so nothing handed out ever
// moves. Everything is released together with the presolve record.
#include <cmath>
#include <cstring>

#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"

namespace {

// Allocates n bytes and enters the block on pd->block_list; null when either
// allocation fails (nothing is entered then).
void *pool_block(PresolveData *pd, uint64_t n) {
  auto *node = static_cast<PresolveBlockNode *>(mem_alloc(sizeof(PresolveBlockNode)));
  if (!node) return nullptr;
  void *b = mem_alloc(n ? n : 1);
  if (!b) {
    mem_free(&node);
    return nullptr;
  }
  node->block = b;
  node->next = pd->block_list;
  pd->block_list = node;
  return b;
}

// n entries of an arena: the next ones of the current arena when they fit
// with room to spare, else a new arena of max(capacity, n) entries.
template <class T>
T *arena_take(PresolveData *pd, T **arena, int64_t *used, int64_t capacity, int64_t n) {
  if (*arena && *used + n < capacity) {
    T *p = *arena + *used;
    *used += n;
    return p;
  }
  const int64_t size = n > capacity ? n : capacity;
  auto *a = static_cast<T *>(pool_block(pd, static_cast<uint64_t>(size) * sizeof(T)));
  if (!a) return nullptr;
  *arena = a;
  *used = n;
  return a;
}

// One record slot of `bytes` bytes from the current block, or from a new one.
void *slot_take(PresolveData *pd, uint64_t bytes) {
  PostsolvePool *p = pd->record_pool;
  const uint64_t block_bytes = static_cast<uint64_t>(p->rec_capacity) * sizeof(PostsolveRecord);
  if (p->rec_block && static_cast<uint64_t>(p->rec_used) + bytes <= block_bytes) {
    void *s = p->rec_block + p->rec_used;
    p->rec_used += static_cast<int32_t>(bytes);
    return s;
  }
  auto *b = static_cast<char *>(pool_block(pd, block_bytes));
  if (!b) return nullptr;
  p->rec_block = b;
  p->rec_used = static_cast<int32_t>(bytes);
  return b;
}

// A slot with arrays for n pairs; null when memory runs out.
template <class R>
R *take_record(PresolveData *pd, int64_t n, uint64_t bytes) {
  if (!pd->record_pool) return nullptr;
  auto *r = static_cast<R *>(slot_take(pd, bytes));
  if (!r) return nullptr;
  std::memset(static_cast<void *>(r), 0, bytes);
  if (n > 0) {
    PostsolvePool *p = pd->record_pool;
    r->ind = arena_take(pd, &p->i32_arena, &p->i32_used, p->i32_capacity, n);
    if (!r->ind) return nullptr;
    r->val = arena_take(pd, &p->f64_arena, &p->f64_used, p->f64_capacity, n);
    if (!r->val) return nullptr;
  }
  return r;
}

}  // namespace

int presolve_pool_create(PresolveData *pd, int64_t rows, int64_t cols, int64_t nnz, double factor) {
  auto *p = static_cast<PostsolvePool *>(mem_calloc(1, sizeof(PostsolvePool)));
  if (!p) return ZRVERR_NO_MEMORY;
  const double recs = static_cast<double>(rows + cols) * factor + 1.0;
  p->rec_capacity = recs < 2e9 ? static_cast<int32_t>(recs) : 2000000000;
  p->f64_capacity = p->i32_capacity = static_cast<int64_t>(static_cast<double>(nnz) * factor) + 8;
  pd->record_pool = p;
  const uint64_t block_bytes = static_cast<uint64_t>(p->rec_capacity) * sizeof(PostsolveRecord);
  p->rec_block = static_cast<char *>(pool_block(pd, block_bytes));
  p->f64_arena = static_cast<double *>(pool_block(pd, static_cast<uint64_t>(p->f64_capacity) * sizeof(double)));
  p->i32_arena = static_cast<int32_t *>(pool_block(pd, static_cast<uint64_t>(p->i32_capacity) * sizeof(int32_t)));
  if (p->rec_block && p->f64_arena && p->i32_arena) return 0;
  // Keep the header (the record may still be released as a whole) but no block.
  presolve_pool_release(pd);
  return ZRVERR_NO_MEMORY;
}

void presolve_pool_release(PresolveData *pd) {
  while (PresolveBlockNode *node = pd->block_list) {
    pd->block_list = node->next;
    mem_free(&node->block);
    mem_free(&node);
  }
  mem_free(&pd->record_pool);
  pd->postsolve_stack = nullptr;
  pd->light_stack = nullptr;
}

void *presolve_alloc_record(PresolveData *pd, int64_t n, int light) {
  if (light && pd->is_mip) return take_record<LightPostsolveRecord>(pd, n, sizeof(LightPostsolveRecord));
  if (light) return take_record<LightPostsolveRecord>(pd, n, sizeof(PostsolveRecord));
  return take_record<PostsolveRecord>(pd, n, sizeof(PostsolveRecord));
}

int presolve_push_record_arrays(PresolveData *pd, int32_t n, PostsolveRecord **out) {
  auto *r = static_cast<PostsolveRecord *>(presolve_alloc_record(pd, n, 0));
  if (out) *out = r;
  if (!r) return ZRVERR_NO_MEMORY;
  r->next = pd->postsolve_stack;
  pd->postsolve_stack = r;
  return 0;
}

int presolve_push_record(PresolveData *pd, int32_t n, PostsolveRecord **out, int32_t kind, int32_t index,
                         int32_t count, double value1, double value2, double value3) {
  PostsolveRecord *r = nullptr;
  if (int st = presolve_push_record_arrays(pd, n, &r)) {
    if (out) *out = nullptr;
    return st;
  }
  r->kind = kind;
  r->index = index;
  r->count = count;
  r->value1 = value1;
  r->value2 = value2;
  r->value3 = value3;
  if (out) *out = r;
  return 0;
}

int presolve_push_light_record(PresolveData *pd, int32_t n, LightPostsolveRecord **out) {
  auto *r = static_cast<LightPostsolveRecord *>(presolve_alloc_record(pd, n, 1));
  if (out) *out = r;
  if (!r) return ZRVERR_NO_MEMORY;
  r->next = pd->light_stack;
  pd->light_stack = r;
  return 0;
}

int presolve_remove_column(PresolveData *pd, int32_t col, int32_t kind, int32_t n, const int32_t *active,
                           const int64_t *beg, double obj, double lower, double upper, const int64_t *end,
                           const int32_t *ind, const double *val, int fix_at, TickCounter *ticks) {
  if (n < 0) n = 0;
  PostsolveRecord *r = nullptr;
  // Fate of the column and the value it is fixed at.
  double e = 0.0;
  if (fix_at >= 0 && pd->col_status[col] != -5) {
    e = fix_at == 0 ? lower : fix_at == 1 ? upper : 0.0;
    int32_t fate = -3;
    if (col < pd->orig_col_count - pd->qp_tail_count) {
      if (std::fabs(pd->orig_lb[col] - e) < 1e-10) fate = -6;
      else if (std::fabs(pd->orig_ub[col] - e) < 1e-10) fate = -7;
    }
    pd->col_status[col] = fate;
  }
  if (int st = presolve_push_record(pd, n, &r, kind, col, n, obj, lower, upper)) return st;
  // Pairs: the entries whose other index is still active, in storage order.
  int32_t k = 0;
  if (n > 0) {
    for (int64_t p = beg[col]; p < end[col] && k < n; ++p)
      if (active[ind[p]] > 0) {
        r->ind[k] = ind[p];
        r->val[k++] = val[p];
      }
    r->count = k;
  }
  if (ticks) tick_add(ticks, static_cast<uint64_t>(end[col] - beg[col]) + 4);
  // Quadratic objective of a column removed at a value.
  if (kind < PSR_COL_FIXED || kind > PSR_COL_AT_UPPER) return 0;
  if (pd->q_diag) {
    if (pd->q_diag[col] != 0.0) r->value1 += pd->q_diag[col] * e;
    return 0;
  }
  if (!pd->q_beg || !pd->q_len || pd->q_len[col] <= 1) return 0;
  const int64_t qb = pd->q_beg[col], qe = qb + pd->q_len[col];
  double diag = 0.0;
  int32_t others = 0;
  for (int64_t p = qb; p < qe; ++p) {
    if (pd->q_ind[p] == col) diag = pd->q_val[p];
    else if (pd->col_active[pd->q_ind[p]] >= 0) ++others;
  }
  PostsolveRecord *q = nullptr;
  if (int st = presolve_push_record(pd, others, &q, PSR_Q_COMPANION, col, others, e * diag, 0.0, 0.0)) return st;
  int32_t t = 0;
  for (int64_t p = qb; p < qe; ++p)
    if (pd->q_ind[p] != col && pd->col_active[pd->q_ind[p]] >= 0) {
      q->ind[t] = pd->q_ind[p];
      q->val[t++] = pd->q_val[p];
    }
  return 0;
}

int presolve_fix_column(PresolveData *pd, int32_t col, double x) {
  const int32_t fate = pd->col_status[col];
  if (fate != -5 && fate != -8) {
    // Columns a reformulation of Q appended have no original bounds.
    if (col < pd->orig_col_count - pd->qp_tail_count && pd->origin == 0) {
      if (std::fabs(pd->orig_lb[col] - x) <= 1e-10) {
        pd->col_lb[col] = pd->orig_lb[col];
        pd->col_status[col] = -1;
        return 0;
      }
      if (std::fabs(pd->orig_ub[col] - x) <= 1e-10) {
        pd->col_ub[col] = pd->orig_ub[col];
        pd->col_status[col] = -2;
        return 0;
      }
    }
    pd->col_status[col] = -3;
  }
  LightPostsolveRecord *r = nullptr;
  if (int st = presolve_push_light_record(pd, 0, &r)) return st;
  r->col = col;
  r->count = -1;
  r->value = x;
  return 0;
}

int presolve_push_fixed_q_column(PresolveData *pd, int32_t col, double x, double obj) {
  return presolve_push_record(pd, 0, nullptr, PSR_FIXED_Q_COLUMN, col, 0, obj, x, x);
}
