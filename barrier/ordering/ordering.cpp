// The ordering driver: minimum degree, minimum fill, or nested dissection
// followed by minimum fill. Nested dissection keeps a stack of parts of the
// permutation array; the top part is split by a vertex separator (whose nodes
// go to elimination stage 1, behind the part) and then into its connected
// components, until every part is smaller than the threshold. The elimination
// itself always runs in chol_amd, which orders every stage-0 node before the
// separators.
#include <algorithm>
#include <cstring>

#include "barrier/ordering/ordering.h"
#include "runtime/channel.h"
#include "runtime/limits.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

int32_t chol_split_components(Environment *env, int32_t top, int32_t *starts, int32_t *sizes,
                              const int32_t *degrees, int32_t *const *lists, int32_t *perm, int32_t *marks,
                              int32_t *queue) {
  const int32_t s = starts[top], z = sizes[top];
  int32_t *part = perm + s;
  for (int32_t j = 0; j < z; ++j) marks[part[j]] = 1;
  int32_t tail = 0, comps = 0;
  uint64_t work = 0;
  for (int32_t j = 0; j < z; ++j) {
    if (marks[part[j]] != 1) continue;
    const int32_t first = tail;
    queue[tail++] = part[j];
    marks[part[j]] = 2;
    for (int32_t h = first; h < tail; ++h) {
      const int32_t u = queue[h];
      const int32_t *lu = lists[u];
      for (int32_t q = 0; q < degrees[u]; ++q)
        if (marks[lu[q]] == 1) {
          marks[lu[q]] = 2;
          queue[tail++] = lu[q];
        }
      work += static_cast<uint64_t>(degrees[u]);
    }
    sizes[top + comps] = tail - first;
    ++comps;
  }
  for (int32_t j = 0; j < tail; ++j) marks[queue[j]] = 0;
  if (comps >= 2) {
    for (int32_t j = 0; j < z; ++j) part[j] = queue[j];
    for (int32_t c = 0; c + 1 < comps; ++c) starts[top + c + 1] = starts[top + c] + sizes[top + c];
  }
  tick_add(env_counter(env), work + 2u * static_cast<uint64_t>(z));
  return comps;
}

namespace {

// Puts the part's sides first and its separator behind them (stage 1), both
// in their current order; the part shrinks to its sides. tmp: zero on entry
// and on return, room for the separator.
void move_separator_last(int32_t *part, int32_t *size, const int32_t *labels, int32_t *stages, int32_t *tmp) {
  const int32_t z = *size;
  int32_t kept = 0, sep = 0;
  for (int32_t j = 0; j < z; ++j) {
    if (labels[j] == 2) {
      tmp[sep++] = part[j];
      stages[part[j]] = 1;
    } else {
      part[kept++] = part[j];
    }
  }
  for (int32_t j = 0; j < sep; ++j) {
    part[kept + j] = tmp[j];
    tmp[j] = 0;
  }
  *size = kept;
}

// Nested dissection down to parts below the threshold; stages mark the
// separator nodes.
int dissect(Environment *env, int32_t n, const int32_t *degrees, int32_t *const *lists, int32_t *stages, int32_t *perm,
            uint64_t *rand_state, Stopwatch *sw, int32_t *marks, int32_t *scratch, const int32_t *weights,
            int32_t *starts, int32_t *sizes, int32_t *labels) {
  const int32_t threshold = std::max(n / 32, 100);
  const int display = env ? kParamBardisplay.get(env) : 0;
  for (int32_t k = 0; k < n; ++k) stages[k] = 0;
  starts[0] = 0;
  sizes[0] = n;
  int32_t count = chol_split_components(env, 0, starts, sizes, degrees, lists, perm, marks, labels);
  while (count > 0) {
    const int32_t top = count - 1;
    if (sizes[top] < threshold) {
      --count;
      continue;
    }
    int32_t *part = perm + starts[top];
    int status = chol_nd_separator(env, sizes[top], n, degrees, lists, weights, part, labels, scratch, rand_state);
    if (status) return status;
    move_separator_last(part, &sizes[top], labels, stages, marks);
    if ((status = limit_check_termination(env))) return status;
    if (display > 0 && sw && timer_ticks_since_mark(env, sw, -1))
      timer_log_elapsed(env, env->chan_results, "Elapsed ordering time = ", sw, -1, nullptr);
    count += chol_split_components(env, top, starts, sizes, degrees, lists, perm, marks, labels) - 1;
  }
  return 0;
}

}  // namespace

namespace {

// Own copies of the graph's degrees and lists for the elimination, which
// rewrites them; charges one tick per entry copied. 0 or 1001 (nothing kept).
int copy_graph(Environment *env, const OrderGraph *g, int32_t **degrees, int32_t ***lists) {
  const int32_t n = g->n;
  *degrees = static_cast<int32_t *>(mem_alloc((static_cast<uint64_t>(n) + 1) * sizeof(int32_t)));
  *lists = static_cast<int32_t **>(mem_calloc(static_cast<uint64_t>(std::max(n, 1)), sizeof(int32_t *)));
  int status = (*degrees && *lists) ? 0 : ZRVERR_NO_MEMORY;
  uint64_t entries = 0;
  for (int32_t k = 0; !status && k < n; ++k) {
    const int32_t d = g->degrees[k];
    (*degrees)[k] = d;
    if (d == 0) continue;
    (*lists)[k] = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(d) * sizeof(int32_t)));
    if (!(*lists)[k]) status = ZRVERR_NO_MEMORY;
    else std::memcpy((*lists)[k], g->lists[k], static_cast<size_t>(d) * sizeof(int32_t));
    entries += static_cast<uint64_t>(d);
  }
  if (status) {
    if (*lists)
      for (int32_t k = 0; k < n; ++k) mem_free(&(*lists)[k]);
    mem_free(lists);
    mem_free(degrees);
    return status;
  }
  (*degrees)[n] = g->degrees[n];
  tick_add(env_counter(env), entries + static_cast<uint64_t>(n));
  return 0;
}

// The ordering of chol_order. With a shared graph, nested dissection reads
// it (never writes) and the elimination runs on own copies made after the
// separators are found, so tries running at once share one graph and each
// holds a copy only while it eliminates; without one, degrees and lists are
// the caller's and are consumed.
int order_impl(Environment *env, int32_t n, int32_t *degrees, int32_t **lists, const OrderGraph *shared,
               int method, int32_t *stages, uint32_t try_number, int32_t *perm, int64_t *nnz_out,
               int64_t *ops_out, Stopwatch *sw, int dense_flag) {
  if (ops_out) *ops_out = 0;
  if (n < 0) return ZRVERR_BAD_ARGUMENT;
  const int variant = method == ORDER_MIN_DEGREE ? 0 : 1;
  const bool nested = method != ORDER_MIN_DEGREE && method != ORDER_MIN_FILL;
  for (int32_t k = 0; k < n; ++k) perm[k] = k;
  // marks and scratch (n + 1 each, zeroed), weights, starts, sizes, labels (n each).
  uint64_t bytes = 0;
  if (!mem_sizeof_arrays(&bytes, 6, sizeof(int32_t), static_cast<uint64_t>(n) + 1, sizeof(int32_t),
                         static_cast<uint64_t>(n) + 1, sizeof(int32_t), static_cast<uint64_t>(n), sizeof(int32_t),
                         static_cast<uint64_t>(n), sizeof(int32_t), static_cast<uint64_t>(n), sizeof(int32_t),
                         static_cast<uint64_t>(n)))
    return ZRVERR_NO_MEMORY;
  auto *block = static_cast<int32_t *>(mem_calloc(1, bytes));
  if (!block) return ZRVERR_NO_MEMORY;
  const int64_t stride = (static_cast<int64_t>(n) + 1 + 3) / 4 * 4;  // arrays rounded up to 16 bytes
  const int64_t stride_n = (static_cast<int64_t>(n) + 3) / 4 * 4;
  int32_t *marks = block;
  int32_t *scratch = marks + stride;
  int32_t *weights = scratch + stride;
  int32_t *starts = weights + stride_n;
  int32_t *sizes = starts + stride_n;
  int32_t *labels = sizes + stride_n;
  for (int32_t k = 0; k < n; ++k) weights[k] = 1;
  int status = 0;
  if (nested && n > 0) {
    uint64_t rand_state = try_number;
    status = shared ? dissect(env, n, shared->degrees, shared->lists, stages, perm, &rand_state, sw, marks, scratch,
                              weights, starts, sizes, labels)
                    : dissect(env, n, degrees, lists, stages, perm, &rand_state, sw, marks, scratch, weights,
                              starts, sizes, labels);
  }
  if (!status && shared) status = copy_graph(env, shared, &degrees, &lists);
  if (!status) status = chol_amd(env, variant, n, degrees, lists, stages, perm, labels, nnz_out, ops_out, sw, dense_flag);
  if (lists)
    for (int32_t k = 0; k < n; ++k) mem_free(&lists[k]);
  if (shared) {
    mem_free(&lists);
    mem_free(&degrees);
  }
  mem_free(&block);
  return status;
}

}  // namespace

int chol_order(Environment *env, int32_t n, int32_t *degrees, int32_t **lists, int method, int32_t *stages,
               uint32_t try_number, int32_t *perm, int64_t *nnz_out, int64_t *ops_out, Stopwatch *sw,
               int dense_flag) {
  return order_impl(env, n, degrees, lists, nullptr, method, stages, try_number, perm, nnz_out, ops_out, sw,
                    dense_flag);
}

int chol_order_shared(Environment *env, const OrderGraph *g, int method, int32_t *stages, uint32_t try_number,
                      int32_t *perm, int64_t *nnz_out, int64_t *ops_out, Stopwatch *sw, int dense_flag) {
  return order_impl(env, g->n, nullptr, nullptr, g, method, stages, try_number, perm, nnz_out, ops_out, sw,
                    dense_flag);
}
