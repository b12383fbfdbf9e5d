// Out-of-core store of a factor: the working storage, the partition of the
// panels into in-memory subtrees and panel groups, the temporary files with
// their reads and writes, the panel access of the factorization and the
// solves, and the closing and removal of the files and their directory.
//
// The factor keeps its in-memory layout across the files: factor position p
// lies in factor file p / capacity at byte 8 (p mod capacity); update
// matrices follow the same rule in the update files. Offsets are 64-bit.
#include "barrier/cholesky/out_of_core.h"

#include <sys/types.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/channel.h"
#include "runtime/params.h"
#include "runtime/tempfile.h"
#include "zarno_params.h"

namespace {

constexpr double kDoublesPerMb = 131072.0;

void close_files(OutOfCoreStore *store) {
  if (!store->files) return;
  const int64_t count = store->factor_files + store->update_files;
  for (int64_t k = 0; k < count; ++k)
    if (store->files[k]) {
      std::fclose(store->files[k]);
      store->files[k] = nullptr;
    }
}

// Storage of the panel whose first column is j.
inline int64_t panel_storage(const CholEngine *e, int32_t j) {
  return chol_panel_size(chol_panel_width(e->map, j), e->count[j]);
}

// Next panel's first column after panel j.
inline int32_t next_panel(const CholEngine *e, int32_t j) { return e->map[j] + 1; }

// The parent of panel j in the panel tree: the next panel of its supernode,
// else the first panel of the supernode holding the supernode's first
// off-diagonal row, else n.
int32_t panel_parent(const CholEngine *e, int32_t j) {
  const int32_t *sn = e->snode;
  const int32_t first = sn[j] >= j ? j : sn[j];
  const int32_t last = sn[first];
  if (e->map[j] < last) return e->map[j] + 1;
  const int32_t ws = last - first + 1;
  if (e->count[first] <= ws) return e->n;
  const int32_t x = e->rows[first][ws];
  return sn[x] >= x ? x : sn[x];
}

// Runs f(start, end) over the groups of off-diagonal rows of panel j (row
// positions [w, r)) whose rows lie in one block of the block map.
template <class F> void for_row_groups(const CholEngine *e, int32_t j, const int32_t *block_of, F f) {
  const int32_t w = chol_panel_width(e->map, j), r = e->count[j];
  const int32_t *R = e->rows[j];
  for (int32_t k = w; k < r;) {
    const int32_t b = block_of[R[k]];
    int32_t end = k + 1;
    while (end < r && block_of[R[end]] == b) ++end;
    f(k, end, b);
    k = end;
  }
}

// Seeks file k of the given kind to double offset and moves count doubles
// file by file; write 1 writes buf, else reads into it. 0 or the failure.
int transfer(OutOfCoreStore *s, int kind, int64_t position, int64_t count, double *buf, int write,
             TickCounter *ticks) {
  const int failure = write ? ZRVERR_OOC_WRITE : ZRVERR_OOC_READ;
  int64_t file = position / s->capacity + (kind ? s->factor_files : 0);
  int64_t offset = position % s->capacity;
  const int64_t files = s->factor_files + s->update_files;
  uint64_t units = 2 * static_cast<uint64_t>(count);
  while (count > 0) {
    if (file >= files || !s->files[file]) return failure;
    FILE *fp = s->files[file];
    if (fseeko(fp, static_cast<off_t>(8 * offset), SEEK_SET) != 0) return failure;
    const int64_t part = count < s->capacity - offset ? count : s->capacity - offset;
    const size_t done = write ? std::fwrite(buf, 8, static_cast<size_t>(part), fp)
                              : std::fread(buf, 8, static_cast<size_t>(part), fp);
    if (static_cast<int64_t>(done) != part) return failure;
    buf += part;
    count -= part;
    offset = 0;
    ++file;
    units += 1;
  }
  tick_add(ticks, units);
  return 0;
}

// The partition: panel states, then per in-memory subtree the choice between
// keeping it in memory (one update matrix) and factorizing it panel by panel.
int partition(CholEngine *e, int64_t budget, TickCounter *ticks) {
  OutOfCoreStore *s = e->ooc;
  const int32_t n = e->n;
  int32_t *state = s->panel_state;
  int64_t *S = s->scratch;
  int32_t *parent = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(n) + 4));
  int32_t *block_of = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(n) + 4));
  double *E = static_cast<double *>(mem_alloc(8 * static_cast<uint64_t>(n) + 8));
  if (!parent || !block_of || !E) {
    mem_free(&parent);
    mem_free(&block_of);
    mem_free(&E);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < n; ++j) state[j] = -1;
  for (int32_t j = 0; j <= n; ++j) S[j] = 0;
  for (int32_t j = 0; j < n; j = next_panel(e, j)) {
    parent[j] = panel_parent(e, j);
    S[j] += panel_storage(e, j);
    S[parent[j]] += S[j];
  }
  for (int32_t j = 0; j < n; j = next_panel(e, j))
    state[j] = budget < S[j] ? 2 : (budget < S[parent[j]] ? 1 : 0);
  // Blocks: greedy runs of panels within the budget, named by first column.
  int64_t used = 0;
  int32_t first = 0;
  for (int32_t j = 0; j < n; j = next_panel(e, j)) {
    const int64_t st = panel_storage(e, j);
    if (j > 0 && used + st > budget) {
      first = j;
      used = 0;
    }
    used += st;
    for (int32_t c = j; c <= e->map[j]; ++c) block_of[c] = first;
  }
  // Cost of factorizing panel by panel: reading back the blocks it updates.
  for (int32_t j = 0; j < n; j = next_panel(e, j)) {
    E[j] = 0.0;
    if (state[j] == 2) continue;
    const int32_t w = chol_panel_width(e->map, j), m = e->count[j] - w;
    for_row_groups(e, j, block_of, [&](int32_t k, int32_t, int32_t b) {
      if (b != block_of[j]) E[j] += 10000.0 + static_cast<double>(m - (k - w)) * w;
    });
  }
  for (int32_t j = 0; j < n; j = next_panel(e, j))
    if (parent[j] < n) E[parent[j]] += E[j];
  // Per in-memory subtree: panel by panel when that is cheaper than writing
  // and reading its update matrix.
  for (int32_t v = 0; v < n;) {
    if (state[v] == 2) {
      v = next_panel(e, v);
      continue;
    }
    int32_t R = v;
    while (R < n && state[R] != 1) R = next_panel(e, R);
    if (R >= n) break;
    const int32_t w = chol_panel_width(e->map, R), m = e->count[R] - w;
    double groups = 0.0;
    for_row_groups(e, R, block_of, [&](int32_t, int32_t, int32_t) { groups += 1.0; });
    const double keep = (static_cast<double>(m) * (m + 1) + 10000.0 * groups) * 1.1 + 100.0;
    if (E[R] < keep)
      for (int32_t j = v; j <= e->map[R]; j = next_panel(e, j)) state[j] = 2;
    v = next_panel(e, R);
  }
  tick_add(ticks, 8 * static_cast<uint64_t>(n) + 10);
  mem_free(&parent);
  mem_free(&block_of);
  mem_free(&E);
  return 0;
}

}  // namespace

int barrier_ooc_init(OutOfCoreStore *store) {
  std::memset(store, 0, sizeof *store);
  store->capacity = OOC_FILE_CAPACITY;
  store->loaded_first = -1;
  store->loaded_end = -1;
  store->dir[0] = '\0';
  return 0;
}

void barrier_ooc_close(OutOfCoreStore *store, TickCounter *ticks) {
  if (!store) return;
  close_files(store);
  mem_free(&store->files);
  mem_free(&store->panel_state);
  mem_free(&store->work);
  store->panel_buf = nullptr;
  mem_free(&store->upd_pos);
  mem_free(&store->scratch);
  store->loaded_first = store->loaded_end = -1;
  if (ticks) tick_add(ticks, 10);
}

void barrier_ooc_remove(OutOfCoreStore *store, TickCounter *ticks) {
  if (!store) return;
  close_files(store);
  const int64_t count = store->factor_files + store->update_files;
  if (store->dir[0] != '\0') {
    char path[600];
    for (int64_t k = 0; k < count; ++k) {
      std::snprintf(path, sizeof path, "%s/zrvtmp%lld", store->dir, static_cast<long long>(k));
      util_unlink(path);
    }
    util_rmdir(store->dir);
    store->dir[0] = '\0';
  }
  if (ticks) tick_add(ticks, 10 + static_cast<uint64_t>(count));
}

int barrier_ooc_read(OutOfCoreStore *store, int kind, int64_t position, int64_t count, double *buf,
                     TickCounter *ticks) {
  return transfer(store, kind, position, count, buf, 0, ticks);
}

int barrier_ooc_write(OutOfCoreStore *store, int kind, int64_t position, int64_t count, const double *buf,
                      TickCounter *ticks) {
  return transfer(store, kind, position, count, const_cast<double *>(buf), 1, ticks);
}

int barrier_ooc_open(Environment *env, CholEngine *e, OutOfCoreStore *s) {
  TickCounter *ticks = env_counter(env);
  e->ooc = s;
  s->factor_size = e->factor_size;
  const int32_t display = env ? kParamBardisplay.get(env) : 0;
  double W = (kParamWorkmem.get(env)) * kDoublesPerMb;
  if (2.0 * static_cast<double>(e->max_panel) > W) {
    W = 2.0 * static_cast<double>(e->max_panel);
    if (display != 0)
      msg_printf(env->chan_warning, "WARNING: not enough working storage allocated, increasing to %.2fMB\n",
                 W / kDoublesPerMb);
  }
  if (!(W < 9223372036854775808.0)) return ZRVERR_NO_MEMORY;
  // A working size that is not a whole number of doubles is truncated.
  s->work_size = static_cast<int64_t>(W);
  s->budget = s->work_size - e->max_panel;
  const int32_t n = e->n;
  s->panel_state = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(n) + 4));
  s->upd_pos = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(n) + 1, 8));
  s->scratch = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(n) + 1, 8));
  if (static_cast<uint64_t>(s->work_size) < (UINT64_MAX >> 4))
    s->work = static_cast<double *>(mem_alloc(8 * static_cast<uint64_t>(s->work_size) + 8));
  if (!s->panel_state || !s->upd_pos || !s->scratch || !s->work) return ZRVERR_NO_MEMORY;
  s->panel_buf = s->work + s->budget;
  int st = partition(e, s->budget, ticks);
  if (st != 0) return st;
  // Update matrices of the in-memory subtrees' top panels.
  uint64_t update = 0;
  for (int32_t j = 0; j < n; j = next_panel(e, j)) {
    if (s->panel_state[j] != 1) continue;
    const uint64_t m = static_cast<uint64_t>(e->count[j] - chol_panel_width(e->map, j));
    const uint64_t add = m * (m + 1) / 2;
    if (update > static_cast<uint64_t>(INT64_MAX) - add) return ZRVERR_INT_OVERFLOW;
    update += add;
  }
  s->update_size = static_cast<int64_t>(update);
  tick_add(ticks, 2 * static_cast<uint64_t>(n) + 1);

  const char *dir = env ? kParamWorkdir.get(env) : ".";
  st = util_make_temp_dir(env, dir, "zrv", 532, s->dir);
  if (st != 0) {
    s->dir[0] = '\0';  // nothing was made
    return st;
  }
  if (display >= 1) {
    msg_printf(env->chan_results, "Creating directory %s for Barrier out-of-core files\n", s->dir);
    msg_printf(env->chan_results, "Writing %.0fMB factor matrix and %.0fMB update matrix\n",
               static_cast<double>(s->factor_size) / kDoublesPerMb, static_cast<double>(s->update_size) / kDoublesPerMb);
  }
  if (display >= 2)
    msg_printf(env->chan_results, "Out-of-core factorization with %.0fMB of working storage\n", W / kDoublesPerMb);
  if (s->capacity < e->max_panel) s->capacity = e->max_panel;
  if (s->capacity < 1) s->capacity = 1;
  const int64_t F = (s->factor_size + s->capacity - 1) / s->capacity;
  const int64_t U = (s->update_size + s->capacity - 1) / s->capacity;
  if (F + U == 0) return 0;
  s->files = static_cast<FILE **>(mem_calloc(static_cast<uint64_t>(F + U), sizeof(FILE *)));
  if (!s->files) return ZRVERR_NO_MEMORY;
  s->factor_files = F;
  s->update_files = U;
  char path[600];
  for (int64_t k = 0; k < F + U; ++k) {
    std::snprintf(path, sizeof path, "%s/zrvtmp%lld", s->dir, static_cast<long long>(k));
    s->files[k] = std::fopen(path, "w+b");
    if (!s->files[k]) {
      if (env) msg_printf(env->chan_error, "Trouble opening temporary file %s\n", path);
      return ZRVERR_OOC_OPEN;
    }
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(F + U) + 2);
  return 0;
}

double *barrier_ooc_panel(CholEngine *e, int32_t j, int32_t i, int mode, int *status, TickCounter *ticks) {
  OutOfCoreStore *s = e->ooc;
  *status = 0;
  const int32_t w = chol_panel_width(e->map, j);
  const int64_t off = chol_row_offset(w, i);
  if (s->loaded_first >= 0 && j >= s->loaded_first && j < s->loaded_end)
    return s->work + (e->beg[j] - e->beg[s->loaded_first]) + off;
  int32_t first = j, end = j;
  if (mode == 0) {
    const int64_t count = panel_storage(e, j) - off;
    *status = barrier_ooc_read(s, 0, e->beg[j] + off, count, s->panel_buf, ticks);
    return *status ? nullptr : s->panel_buf;
  }
  int64_t sum = 0;
  uint64_t panels = 0;
  if (mode == 1) {
    // The longest run from j on within the working storage.
    while (end < e->n && sum + panel_storage(e, end) <= s->work_size) {
      sum += panel_storage(e, end);
      end = next_panel(e, end);
      ++panels;
    }
  } else if (mode == 2) {
    // The longest run ending with j.
    end = next_panel(e, j);
    sum = panel_storage(e, j);
    panels = 1;
    while (first > 0) {
      const int32_t prev = chol_panel_of(e->map, first - 1);
      if (sum + panel_storage(e, prev) > s->work_size) break;
      sum += panel_storage(e, prev);
      first = prev;
      ++panels;
    }
  } else {
    return nullptr;
  }
  tick_add(ticks, 2 * panels + 3);
  *status = barrier_ooc_read(s, 0, e->beg[first], sum, s->work, ticks);
  if (*status) {
    // The storage holds no usable run after a failed read.
    s->loaded_first = s->loaded_end = -1;
    return nullptr;
  }
  s->loaded_first = first;
  s->loaded_end = end;
  return s->work + (e->beg[j] - e->beg[first]) + off;
}
