// The indefinite solver object: creation, set-up for a supernode partition,
// release, the supernode records with their merge test and merge, and the
// per-thread value pools from which dense fronts are carved.
#include <cstring>

#include "barrier/indefinite/indefinite_solver.h"
#include "runtime/mt/team.h"
#include "runtime/ticks.h"

namespace {

int new_mutex(pthread_mutex_t **out) {
  auto *m = static_cast<pthread_mutex_t *>(mem_alloc(sizeof(pthread_mutex_t)));
  if (!m) return ZRVERR_THREAD_CREATE;
  if (pthread_mutex_init(m, nullptr) != 0) {
    mem_free(&m);
    return ZRVERR_THREAD_CREATE;
  }
  *out = m;
  return 0;
}

void free_mutex(pthread_mutex_t **m) {
  if (!*m) return;
  pthread_mutex_destroy(*m);
  mem_free(m);
}

void free_pivot_blocks(PivotBlocks **p) {
  if (!*p) return;
  mem_free(&(*p)->base);
  mem_free(p);
}

void free_pool_chain(PoolBlock **head) {
  PoolBlock *b = *head;
  while (b) {
    PoolBlock *next = b->next;
    mem_free(&b->data);
    mem_free(&b);
    b = next;
  }
  *head = nullptr;
}

// Capacity of the block that follows a block of capacity c: 10 % more with
// one thread, (c + c/5)/T with T threads; 0 when the sum overflows.
// nthreads: the threads of the factorization under way, so that the pool of
// a sequential run on an object made for a team grows as with one thread.
int64_t grown_capacity(int64_t c, int32_t nthreads) {
  if (nthreads == 1) return c > INT64_MAX - c / 10 ? 0 : c + c / 10;
  return c > INT64_MAX - c / 5 ? 0 : (c + c / 5) / nthreads;
}

}  // namespace

int indef_thread_count(Environment *env) {
  int t = env ? team_barrier_threads(env) : 1;
  return t < 1 ? 1 : t;
}

int pool_block_new(PoolBlock **handle, int64_t capacity) {
  *handle = nullptr;
  if (capacity < 0) return ZRVERR_NO_MEMORY;
  // The header, whose fill level its thread changes at every front, takes a
  // cache line of its own: the headers of the team's pools never share one.
  auto *b = static_cast<PoolBlock *>(mem_calloc_aligned(64, 64));
  if (!b) return ZRVERR_NO_MEMORY;
  if (static_cast<uint64_t>(capacity) > UINT64_MAX / 16) {
    mem_free(&b);
    return ZRVERR_NO_MEMORY;
  }
  b->data = static_cast<double *>(mem_alloc(static_cast<uint64_t>(capacity ? capacity : 1) * sizeof(double)));
  if (!b->data) {
    mem_free(&b);
    return ZRVERR_NO_MEMORY;
  }
  b->capacity = capacity;
  *handle = b;
  return 0;
}

int indef_pool_alloc(IndefSolver *s, double **out, int64_t count, int32_t thread, TickCounter *tc) {
  *out = nullptr;
  if (count < 0) return ZRVERR_NO_MEMORY;
  if (count & 1) {
    if (count == INT64_MAX) return ZRVERR_NO_MEMORY;
    ++count;
  }
  PoolBlock *head = s->pools[thread];
  tick_add(tc, 4);
  if (head && count < head->capacity - head->used) {
    *out = head->data + head->used;
    head->used += count;
    return 0;
  }
  int64_t c = head ? grown_capacity(head->capacity, s->run_threads) : 0;
  if (c < count) c = count;
  PoolBlock *b = nullptr;
  if (pool_block_new(&b, c) && (c == count || pool_block_new(&b, count))) return ZRVERR_NO_MEMORY;
  b->next = head;
  b->used = count;
  s->pools[thread] = b;
  *out = b->data;
  return 0;
}

void indef_pool_release(IndefSolver *s, int64_t count, int32_t thread) {
  if (count >= 0 && (count & 1)) ++count;
  PoolBlock *head = s->pools[thread];
  if (head) head->used -= count;
}

// Called when a factorization starts: the fronts of the previous one are no
// longer needed, so the pool is emptied. A chain (the previous run outgrew
// its block) is merged into one block of the chain's total capacity, which
// the following runs then reuse without allocating or touching fresh pages.
int indef_pool_consolidate(IndefSolver *s, int32_t thread) {
  PoolBlock *head = s->pools[thread];
  if (!head) return 0;
  if (!head->next) {
    head->used = 0;
    return 0;
  }
  int64_t total = 0;
  for (PoolBlock *b = head; b; b = b->next) {
    if (b->capacity > INT64_MAX - total) return ZRVERR_NO_MEMORY;
    total += b->capacity;
  }
  free_pool_chain(&s->pools[thread]);
  return pool_block_new(&s->pools[thread], total);
}

int indef_super_create(IndefSupernode **handle, int32_t ncols, int32_t nrows, int32_t index, int32_t nthreads,
                       TickCounter *tc) {
  (void)index;
  *handle = nullptr;
  if (ncols < 0 || nrows < ncols || nthreads < 1) return ZRVERR_NO_MEMORY;
  auto *sn = static_cast<IndefSupernode *>(mem_calloc(1, sizeof(IndefSupernode)));
  if (!sn) return ZRVERR_NO_MEMORY;
  sn->ncols = ncols;
  sn->nrows = nrows;
  sn->nthreads = nthreads;
  sn->parent = -1;
  int st = 0;
  sn->cols = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(ncols ? ncols : 1) * sizeof(int32_t)));
  int32_t *rows = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(nrows ? nrows : 1) * sizeof(int32_t)));
  if (rows) sn->rows = rows + ncols;
  if (!sn->cols || !rows) st = ZRVERR_NO_MEMORY;
  if (!st) st = intset_create(&sn->depend);
  tick_add(tc, 8);
  if (st) {
    indef_super_free(&sn, tc);
    return st;
  }
  *handle = sn;
  return 0;
}

void indef_super_free(IndefSupernode **handle, TickCounter *tc) {
  IndefSupernode *sn = *handle;
  if (!sn) return;
  mem_free(&sn->cols);
  mem_free(&sn->kind);
  if (sn->rows) {
    int32_t *base = sn->rows - sn->ncols;
    mem_free(&base);
  }
  free_pivot_blocks(&sn->d_rec);
  free_pivot_blocks(&sn->dinv_rec);
  intset_free(&sn->depend);
  intset_free(&sn->depend_saved);
  for (int32_t t = 0; sn->inbox && t < sn->nthreads; ++t) {
    DelayedColumns *m = sn->inbox[t];
    while (m) {
      DelayedColumns *next = m->next;
      delayed_free(&m);
      m = next;
    }
    sn->inbox[t] = nullptr;
  }
  tick_add(tc, 8);
  mem_free(handle);
}

void sorted_common_count(int32_t na, const int32_t *a, int32_t nb, const int32_t *b, int32_t *count,
                         TickCounter *tc) {
  int32_t i = 0, j = 0, c = 0;
  while (i < na && j < nb) {
    if (a[i] == b[j]) {
      ++c;
      ++i;
      ++j;
    } else if (a[i] < b[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  tick_add(tc, static_cast<uint64_t>(i + j) + 1);
  *count = c;
}

int super_merge_test(const IndefSupernode *a, const IndefSupernode *b, int *mergeable, int32_t *merged_rows,
                     TickCounter *tc) {
  int32_t ra = a->nrows - a->ncols, rb = b->nrows - b->ncols, common = 0;
  sorted_common_count(ra, a->rows, rb, b->rows, &common, tc);
  int32_t smaller = ra < rb ? ra : rb;
  *mergeable = 0;
  *merged_rows = 0;
  if (common == 0 || common <= smaller / 2) return 0;
  int32_t last_b = b->cols[b->ncols - 1], k = 0;
  while (k < ra && a->rows[k] <= last_b) ++k;
  *mergeable = 1;
  *merged_rows = ra + rb - common - k;
  return 0;
}

int super_merge(IndefSupernode **result, IndefSupernode **pa, IndefSupernode **pb, int32_t merged_rows,
                int32_t index, TickCounter *tc) {
  IndefSupernode *a = *pa, *b = *pb;
  *result = nullptr;
  int32_t nc = a->ncols + b->ncols;
  IndefSupernode *m = nullptr;
  int st = indef_super_create(&m, nc, nc + merged_rows, index, a->nthreads, tc);
  if (st) return st;
  memcpy(m->cols, a->cols, sizeof(int32_t) * static_cast<size_t>(a->ncols));
  memcpy(m->cols + a->ncols, b->cols, sizeof(int32_t) * static_cast<size_t>(b->ncols));
  // Union of a's rows beyond b's last column and b's rows, ascending and
  // without repeats.
  int32_t last_b = b->ncols ? b->cols[b->ncols - 1] : -1;
  int32_t ra = a->nrows - a->ncols, rb = b->nrows - b->ncols, i = 0, j = 0, k = 0;
  while (i < ra && a->rows[i] <= last_b) ++i;
  while (i < ra || j < rb) {
    int32_t v;
    if (j >= rb || (i < ra && a->rows[i] < b->rows[j])) v = a->rows[i++];
    else if (i >= ra || b->rows[j] < a->rows[i]) v = b->rows[j++];
    else {
      v = a->rows[i++];
      ++j;
    }
    if (k < merged_rows) m->rows[k] = v;
    ++k;
  }
  tick_add(tc, static_cast<uint64_t>(ra + rb + nc));
  if (k != merged_rows) {
    // The count handed in must describe the union; a mismatch would leave
    // rows unset or lost, so the merge is refused.
    indef_super_free(&m, tc);
    return ZRVERR_BAD_ARGUMENT;
  }
  m->start = a->start;
  m->changed = static_cast<unsigned char>(a->changed | b->changed);
  indef_super_free(pa, tc);
  indef_super_free(pb, tc);
  *result = m;
  return 0;
}

int indef_pools_for_team(IndefSolver *s) {
  const int32_t T = s->nthreads;
  const int64_t L = s->known_front_doubles > 0 ? s->known_front_doubles : 0;
  const int64_t want = L > INT64_MAX - L / 5 ? L / T : (L + L / 5) / T;
  for (int32_t j = 1; j < T; ++j) {
    if (s->pools[j]) continue;
    if (pool_block_new(&s->pools[j], want) && (want == L / T || pool_block_new(&s->pools[j], L / T)))
      return ZRVERR_NO_MEMORY;
  }
  return 0;
}

void indef_link_inboxes(IndefSolver *s) {
  const int64_t T = s->nthreads;
  for (int32_t k = 0; k < s->nsuper; ++k)
    if (s->supernodes[k]) s->supernodes[k]->inbox = s->inbox_block + k * T;
}

int indef_super_arrays(IndefSolver *s, int32_t nsuper) {
  uint64_t S = static_cast<uint64_t>(nsuper), bytes = 0;
  mem_sizeof_arrays(&bytes, 6, uint64_t(4), S, uint64_t(4), S, uint64_t(8), S, uint64_t(4), S, uint64_t(4), S,
                    uint64_t(8), S);
  void *base = mem_calloc(bytes ? bytes : 1, 1);
  if (!base) return ZRVERR_NO_MEMORY;
  mem_free(&s->s_base);
  s->s_base = base;
  Carver c{static_cast<char *>(base)};
  s->sn_nrows = c.take<int32_t>(S);
  s->sn_ncols = c.take<int32_t>(S);
  s->sn_values = c.take<double *>(S);
  s->sn_start = c.take<int32_t>(S);
  s->sn_kind_off = c.take<int32_t>(S);
  s->sn_row_off = c.take<int64_t>(S);
  return 0;
}

int indef_matrix_new(IndefMatrix **handle, int32_t n) {
  *handle = nullptr;
  auto *m = static_cast<IndefMatrix *>(mem_calloc(1, sizeof(IndefMatrix)));
  if (!m) return ZRVERR_NO_MEMORY;
  if (n >= 0) {
    m->aug_diag = static_cast<double *>(mem_calloc(static_cast<uint64_t>(n ? n : 1), sizeof(double)));
    if (!m->aug_diag) {
      mem_free(&m);
      return ZRVERR_NO_MEMORY;
    }
  }
  *handle = m;
  return 0;
}

void indef_matrix_free(IndefMatrix **handle) {
  IndefMatrix *m = *handle;
  if (!m) return;
  if (m->blocks) {
    mem_free(&m->blocks->base);
    mem_free(&m->blocks);
  }
  // The stand-alone interface releases aug_diag itself when it attaches its
  // column form; any diagonal still held is the record's own.
  mem_free(&m->aug_diag);
  if (m->source) {
    mem_free(&m->arow_start);
    mem_free(&m->arow_index);
    mem_free(&m->arow_value);
  }
  mem_free(handle);
}

int indef_solver_create(Environment *env, IndefSolver **handle, int32_t n, int32_t nsuper) {
  *handle = nullptr;
  if (n < 0 || nsuper < 0) return ZRVERR_NO_MEMORY;
  TickCounter *tc = env_counter(env);
  auto *s = static_cast<IndefSolver *>(mem_calloc(1, sizeof(IndefSolver)));
  if (!s) return ZRVERR_NO_MEMORY;
  s->env = env;
  s->n = n;
  s->nsuper = nsuper;
  s->known_flops = -1;
  s->run_threads = 1;
  int st = new_mutex(&s->mutex);
  int32_t T = indef_thread_count(env);
  s->nthreads = T;
  uint64_t N = static_cast<uint64_t>(n), S = static_cast<uint64_t>(nsuper), TT = static_cast<uint64_t>(T);
  uint64_t bytes = 0;
  if (!st) {
    mem_sizeof_arrays(&bytes, 16, uint64_t(8), N, uint64_t(4), N, uint64_t(4), N, uint64_t(4), N, uint64_t(4), N,
                      uint64_t(8), N, uint64_t(8), N, uint64_t(8), N, uint64_t(8), N, uint64_t(1), N, uint64_t(8), N,
                      uint64_t(sizeof(WorkerTask)), TT, uint64_t(sizeof(void *)), TT, uint64_t(sizeof(void *)), TT,
                      uint64_t(sizeof(FactorTask)), TT, uint64_t(1), uint64_t(64));
    s->nt_base = mem_calloc_aligned(64, bytes);
    if (!s->nt_base) st = ZRVERR_NO_MEMORY;
  }
  if (!st) {
    Carver c{static_cast<char *>(s->nt_base)};
    s->row_abs_sum = c.take<double>(N);
    s->col_super = c.take<int32_t>(N);
    s->perm = c.take<int32_t>(N);
    s->pivot_col = c.take<int32_t>(N);
    s->pivot_pos = c.take<int32_t>(N);
    s->base_diag = c.take<double>(N);
    s->diag = c.take<double>(N);
    s->diag_pos_sum = c.take<double>(N);
    s->diag_neg_sum = c.take<double>(N);
    s->pivot_kind = c.take<unsigned char>(N);
    s->dinv = c.take<double>(N);
    s->tasks = c.take<WorkerTask>(TT);
    s->pools = c.take<PoolBlock *>(TT);
    s->mark = c.take<BitSet *>(TT);
    // The task records, which each thread writes through its factorization
    // (its counters), come last, each on cache lines of its own.
    s->task_recs = c.take_aligned<FactorTask>(TT, 64);
    if (T >= 2) {
      s->mark_saved = static_cast<BitSet **>(mem_calloc(TT, sizeof(void *)));
      if (!s->mark_saved) st = ZRVERR_NO_MEMORY;
    }
  }
  if (!st) {
    if (indef_super_arrays(s, nsuper)) st = ZRVERR_NO_MEMORY;
    s->supernodes = static_cast<IndefSupernode **>(mem_calloc(S ? S : 1, sizeof(void *)));
    // The inbox lists of all supernodes, T per supernode, in a block of
    // their own after the records: the threads that write them share no
    // cache line with the supernode data the others read, and a run on one
    // thread never touches the lists of the other threads (the block comes
    // zeroed from the system and costs memory only where written).
    if (S > UINT64_MAX / 8 / TT) st = ZRVERR_NO_MEMORY;
    else s->inbox_block = static_cast<DelayedColumns **>(mem_calloc_aligned(64, S * TT * sizeof(void *) + 64));
    mem_sizeof_arrays(&bytes, 1, uint64_t(1), S);
    s->chunk_base = mem_calloc(bytes ? bytes : 1, 1);
    s->sn_mutex = static_cast<pthread_mutex_t **>(mem_calloc(S ? S : 1, sizeof(void *)));
    if (!s->supernodes || !s->chunk_base || !s->sn_mutex || !s->inbox_block) st = ZRVERR_NO_MEMORY;
  }
  if (!st) {
    Carver d{static_cast<char *>(s->chunk_base)};
    s->sn_status = d.take<std::atomic<unsigned char>>(S);
    for (int32_t k = 0; k < nsuper && !st; ++k) st = new_mutex(&s->sn_mutex[k]);
  }
  if (!st) st = indef_matrix_new(&s->matrix, n);
  if (!st) {
    for (int32_t j = 0; j < T; ++j) {
      s->task_recs[j].solver = s;
      s->task_recs[j].status = 0;
      s->task_recs[j].thread = j;
      s->tasks[j].fn = nullptr;
      s->tasks[j].arg = &s->task_recs[j];
    }
    s->nchunks = nsuper;
    s->matrix->position_map = s->perm;
  }
  tick_add(tc, N + S + TT + 16);
  if (st) {
    indef_solver_free(&s, tc);
    return st;
  }
  *handle = s;
  return 0;
}

int indef_solver_setup(Environment *env, IndefSolver **handle, int32_t n, int32_t nsuper, const int32_t *ncols,
                       const int32_t *nrows, int use_q) {
  TickCounter *tc = env_counter(env);
  int st = 0;
  if (!*handle) st = indef_solver_create(env, handle, n, nsuper);
  if (st) return st;
  IndefSolver *s = *handle;
  int32_t T = s->nthreads;
  for (int32_t j = 0; j < T; ++j) {
    bitset_free(&s->mark[j]);
    if (s->mark_saved) bitset_free(&s->mark_saved[j]);
    free_pool_chain(&s->pools[j]);
  }
  s->use_q = use_q;
  s->norm_state = 0;
  s->diag_ready = 0;
  mem_free(&s->lrow_pos);
  mem_free(&s->solve_rows);
  mem_free(&s->dinv_off);
  int64_t L = 0;
  int32_t col = 0;
  for (int32_t i = 0; i < nsuper && !st; ++i) {
    int32_t c = ncols[i], r = nrows[i];
    if (c < 0 || r < c || col > n - c) {
      st = ZRVERR_BAD_ARGUMENT;
      break;
    }
    if (c > 0 && r > INT64_MAX / c) {
      st = ZRVERR_NO_MEMORY;
      break;
    }
    int64_t cr = static_cast<int64_t>(c) * r;
    if (cr > INT64_MAX - L) {
      st = ZRVERR_NO_MEMORY;
      break;
    }
    L += cr;
    int32_t first = col;
    for (int32_t j = 0; j < c; ++j, ++col) {
      s->pivot_col[col] = col;
      s->col_super[col] = i;
    }
    indef_super_free(&s->supernodes[i], tc);
    st = indef_super_create(&s->supernodes[i], c, r, i, T, tc);
    if (st) break;
    IndefSupernode *sn = s->supernodes[i];
    sn->start = first;
    for (int32_t k = 0; k < c; ++k) sn->cols[k] = first + k;
    sn->changed = 0;
  }
  if (!st && col != n) st = ZRVERR_BAD_ARGUMENT;
  if (!st) indef_link_inboxes(s);
  for (int32_t j = 0; j < n && !st; ++j) s->pivot_pos[j] = j;
  // Thread 0's pool holds the whole factor, as with one thread: the
  // sequential schedule, which an object made for a team runs whenever the
  // team would not pay, then uses one block; the other pools wait for the
  // first run on the team (indef_pools_for_team).
  if (!st) {
    s->known_front_doubles = L;
    s->known_flops = -1;
    s->run_threads = 1;
    int64_t want = L > INT64_MAX - L / 10 ? L : L + L / 10;
    if (pool_block_new(&s->pools[0], want) && (want == L || pool_block_new(&s->pools[0], L))) st = ZRVERR_NO_MEMORY;
    TickCounter *caller = env_counter(env);
    for (int32_t j = 0; j < T && T > 1 && !st; ++j) {
      if (!s->task_recs[j].own_ticks) {
        s->task_recs[j].own_ticks = tick_counter_new(caller);
        if (!s->task_recs[j].own_ticks) st = ZRVERR_NO_MEMORY;
      }
    }
  }
  for (int32_t j = 0; j < T && !st; ++j) {
    st = bitset_create(&s->mark[j], nsuper);
    if (!st && T >= 2) st = bitset_create(&s->mark_saved[j], nsuper);
  }
  s->n_perturbed = 0;
  s->retries = 0;
  s->pivot_tol = 1e-6;
  s->perturb_tol = 1.0;
  tick_add(tc, static_cast<uint64_t>(n) + static_cast<uint64_t>(nsuper));
  if (st) indef_solver_free(handle, tc);
  return st;
}

void indef_solver_free(IndefSolver **handle, TickCounter *tc) {
  IndefSolver *s = *handle;
  if (!s) return;
  if (s->supernodes)
    for (int32_t k = 0; k < s->nsuper; ++k) indef_super_free(&s->supernodes[k], tc);
  if (s->sn_mutex) {
    for (int32_t k = 0; k < s->nsuper; ++k) free_mutex(&s->sn_mutex[k]);
    mem_free(&s->sn_mutex);
  }
  if (s->pools)
    for (int32_t j = 0; j < s->nthreads; ++j) {
      free_pool_chain(&s->pools[j]);
      tick_counter_free(&s->task_recs[j].own_ticks);
      bitset_free(&s->mark[j]);
    }
  if (s->mark_saved) {
    for (int32_t j = 0; j < s->nthreads; ++j) bitset_free(&s->mark_saved[j]);
    mem_free(&s->mark_saved);
  }
  mem_free(&s->nt_base);
  mem_free(&s->supernodes);
  mem_free(&s->inbox_block);
  mem_free(&s->lrow_pos);
  mem_free(&s->solve_rows);
  mem_free(&s->dinv_off);
  mem_free(&s->s_base);
  mem_free(&s->chunk_base);
  free_mutex(&s->mutex);
  indef_matrix_free(&s->matrix);
  tick_add(tc, static_cast<uint64_t>(s->nsuper) + 8);
  mem_free(handle);
}
