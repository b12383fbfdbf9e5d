// The adjacency graph of the matrix to order, built without forming the
// matrix, and the two routines that apply the chosen permutation to the
// barrier's data.
//
// Kind 'b' collects each row's neighbours in A·Aᵀ through the row-wise copy
// and the column patterns with a mark per row; a row stops collecting once
// it reaches every other row. Dense columns add no edges; when they are
// ordered as extra nodes, each is one node next to the rows of its pattern.
#include <algorithm>
#include <cstring>

#include "barrier/interior/barrier_records.h"
#include "barrier/interior/iteration_kernel_helpers.h"
#include "barrier/cones/cone_hooks.h"
#include "barrier/ordering/ordering.h"
#include "runtime/mt/team.h"
#include "runtime/sort.h"

namespace {

bool dense_as_nodes(const DenseColumnSet *dense) { return dense && dense->mode == 1 && dense->variant == 2; }

// Copies the buffer into node i's own list.
int store_list(OrderGraph *g, int32_t i, const int32_t *buf, int32_t count) {
  g->degrees[i] = count;
  g->sum += count;
  if (count == 0) return 0;
  g->lists[i] = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(count) * sizeof(int32_t)));
  if (!g->lists[i]) return ZRVERR_NO_MEMORY;
  std::memcpy(g->lists[i], buf, static_cast<size_t>(count) * sizeof(int32_t));
  return 0;
}

struct ColumnPatterns {
  int32_t *len;
  const int32_t **rows;
  int32_t **cone;  // union patterns of the cones (null without cones)
};

int build_barrier(Environment *env, const BarrierPatternSource *src, OrderGraph *g, int32_t *mark, int32_t *buf) {
  const BarrierLp *lp = src->lp;
  const DenseColumnSet *dense = src->dense;
  const int32_t m = lp->rows, ncols = lp->cols;
  const bool extra = dense_as_nodes(dense);
  const int32_t *flags = dense ? dense->col_mark : nullptr;
  TickCounter *tc = env_counter(env);
  ColumnPatterns pat{};
  pat.len = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(std::max(ncols, 1)), sizeof(int32_t)));
  pat.rows = static_cast<const int32_t **>(mem_calloc(static_cast<uint64_t>(std::max(ncols, 1)), sizeof(int32_t *)));
  int status = (pat.len && pat.rows) ? 0 : ZRVERR_NO_MEMORY;
  for (int32_t j = 0; !status && j < ncols; ++j) {
    pat.rows[j] = lp->rowind + lp->colbeg[j];
    pat.len[j] = static_cast<int32_t>(lp->colend[j] - lp->colbeg[j]);
  }
  if (!status && lp->cone_count > 0) {
    pat.cone = const_cast<int32_t **>(pat.rows);
    status = cone_union_patterns(env, const_cast<BarrierLp *>(lp), flags, pat.len, pat.cone);
  }
  const int64_t *rowbeg = lp->rowcopy ? lp->rowcopy->rowbeg : nullptr;
  const int32_t *rowcol = lp->rowcopy ? lp->rowcopy->rowcol : nullptr;
  if (!status && m > 0 && !rowbeg) status = ZRVERR_BAD_ARGUMENT;
  uint64_t work = 0;
  for (int32_t i = 0; !status && i < m; ++i) {
    mark[i] = 1;
    int32_t count = 0;
    for (int64_t e = rowbeg[i]; e < rowbeg[i + 1]; ++e) {
      const int32_t j = rowcol[e];
      if (flags && flags[j]) continue;
      if (count >= m - 1) break;
      const int32_t *rows = pat.rows[j];
      for (int32_t q = 0; q < pat.len[j]; ++q)
        if (!mark[rows[q]]) {
          mark[rows[q]] = 1;
          buf[count++] = rows[q];
        }
      work += static_cast<uint64_t>(pat.len[j]);
    }
    mark[i] = 0;
    for (int32_t q = 0; q < count; ++q) mark[buf[q]] = 0;
    if (extra)
      for (int64_t e = dense->aug_beg[i]; e < dense->aug_beg[i + 1]; ++e) buf[count++] = m + dense->aug_ind[e];
    status = store_list(g, i, buf, count);
    work += static_cast<uint64_t>(rowbeg[i + 1] - rowbeg[i]) + 2u * static_cast<uint64_t>(count);
  }
  for (int32_t k = 0; extra && !status && k < dense->aug_rows; ++k) {
    const int32_t c = dense->aug_col[k];
    status = store_list(g, m + k, lp->rowind + lp->colbeg[c], static_cast<int32_t>(lp->colend[c] - lp->colbeg[c]));
  }
  tick_add(tc, work);
  if (pat.cone) cone_free_union_patterns(env, const_cast<BarrierLp *>(lp), pat.cone);
  mem_free(&pat.len);
  mem_free(&pat.rows);
  return status;
}

int build_q(Environment *env, const QPatternSource *src, OrderGraph *g, int32_t *mark, int32_t *buf) {
  const int32_t n = src->n;
  uint64_t work = 0;
  int status = 0;
  for (int32_t i = 0; !status && i < n; ++i) {
    mark[i] = 1;
    int32_t count = 0;
    const int32_t c = src->col_map[i];
    const int64_t beg = src->col_beg[c];
    for (int64_t e = beg; e < beg + src->col_cnt[c]; ++e) {
      const int32_t r = src->row_map[src->row_ind[e]];
      if (r < 0 || r >= n || mark[r]) continue;
      mark[r] = 1;
      buf[count++] = r;
    }
    mark[i] = 0;
    for (int32_t q = 0; q < count; ++q) mark[buf[q]] = 0;
    work += static_cast<uint64_t>(src->col_cnt[c]) + static_cast<uint64_t>(count);
    status = store_list(g, i, buf, count);
  }
  tick_add(env_counter(env), work);
  return status;
}

}  // namespace

int32_t order_graph_nodes(int kind, const void *source) {
  switch (kind) {
    case ORDER_KIND_BARRIER: {
      const auto *src = static_cast<const BarrierPatternSource *>(source);
      return src->lp->rows + (dense_as_nodes(src->dense) ? src->dense->aug_rows : 0);
    }
    case ORDER_KIND_Q: return static_cast<const QPatternSource *>(source)->n;
    default: return static_cast<const ExplicitPatternSource *>(source)->order;
  }
}

void order_graph_free(OrderGraph *g) {
  if (g->lists)
    for (int32_t k = 0; k < g->n; ++k) mem_free(&g->lists[k]);
  mem_free(&g->lists);
  mem_free(&g->degrees);
  g->n = 0;
  g->sum = 0.0;
}

int order_graph_build(Environment *env, int kind, const void *source, OrderGraph *g) {
  const int32_t n = order_graph_nodes(kind, source);
  g->n = n;
  g->sum = 0.0;
  g->degrees = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(n) + 1, sizeof(int32_t)));
  g->lists = static_cast<int32_t **>(mem_calloc(static_cast<uint64_t>(std::max(n, 1)), sizeof(int32_t *)));
  // Mark (per row of the source) and neighbour buffer (n nodes).
  const int32_t rows = kind == ORDER_KIND_BARRIER ? static_cast<const BarrierPatternSource *>(source)->lp->rows : n;
  auto *mark = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(std::max(rows, n)) + 1, sizeof(int32_t)));
  auto *buf = static_cast<int32_t *>(mem_alloc((static_cast<uint64_t>(n) + 1) * sizeof(int32_t)));
  int status = (g->degrees && g->lists && mark && buf) ? 0 : ZRVERR_NO_MEMORY;
  if (!status) {
    if (kind == ORDER_KIND_BARRIER)
      status = build_barrier(env, static_cast<const BarrierPatternSource *>(source), g, mark, buf);
    else if (kind == ORDER_KIND_Q)
      status = build_q(env, static_cast<const QPatternSource *>(source), g, mark, buf);
    else
      status = cone_order_graph(env, static_cast<const ExplicitPatternSource *>(source), &g->sum, g->degrees,
                                g->lists);
  }
  mem_free(&mark);
  mem_free(&buf);
  if (status) order_graph_free(g);
  return status;
}

namespace {

// Moves every entry i to position work[i] through the cycles of the
// permutation, calling swap(i, j) for the data; work ends as the identity.
template <class Swap> void walk_cycles(int32_t n, int32_t *work, Swap swap) {
  int32_t i = 0;
  while (i < n) {
    const int32_t j = work[i];
    if (j == i) {
      ++i;
      continue;
    }
    swap(i, j);
    std::swap(work[i], work[j]);
  }
}

}  // namespace

void chol_permute_in_place(int32_t n, const int32_t *perm, void *array, int32_t *work, TickCounter *tc) {
  if (!array) return;
  auto *a = static_cast<uint64_t *>(array);
  for (int32_t k = 0; k < n; ++k) work[perm[k]] = k;
  walk_cycles(n, work, [a](int32_t i, int32_t j) { std::swap(a[i], a[j]); });
  if (tc) tick_add(tc, 3u * static_cast<uint64_t>(n));
}

namespace {

// Renumbers the rows of columns [j0, j1) (old row i becomes work[i]) and
// sorts each column, its values moving with their rows; returns the ticks
// the sorts take.
uint64_t permute_columns(BarrierLp *lp, const int32_t *work, int32_t j0, int32_t j1) {
  TickCounter sorts{0, 0};
  for (int32_t j = j0; j < j1; ++j) {
    const int64_t beg = lp->colbeg[j];
    int32_t *rows = lp->rowind + beg;
    const int32_t len = static_cast<int32_t>(lp->colend[j] - beg);
    for (int32_t q = 0; q < len; ++q) rows[q] = work[rows[q]];
    sort_int_dbl_asc(len, rows, lp->val + beg, &sorts);
  }
  return sorts.count;
}

// Most threads the columns are shared among.
constexpr int kPermuteMaxBlocks = 64;
// Work units per entry for the team's measure of a section: the
// renumbering, and the sort's comparisons and moves.
constexpr uint64_t kPermuteUnitsPerEntry = 8;
// The columns go to the team only when each thread gets this many times the
// team's minimum work (from some 33,000 entries on two threads). A section
// of sleeping members costs some 0.3 ms a call here: with the minimum work
// alone greenbea's renumbering (23,500 entries) took 0.36 ms a call on eight
// threads against 0.15 ms alone and swath's relaxation's (25,500) 0.27
// against 0.11, while seymour's (33,400) took 0.32 against 0.47, air04's
// (70,200) 0.52 against 0.94 and fast0507's (402,000) 1.5 against 3.9.
constexpr uint64_t kPermuteShare = 4;

}  // namespace

int chol_permute_rows(Environment *env, int threads, BarrierLp *lp, const int32_t *perm, int32_t *work,
                      TickCounter *tc) {
  const int32_t m = lp->rows, n = lp->cols;
  if (m < 0) return ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < m; ++k) work[perm[k]] = k;
  uint64_t entries = 0;
  for (int32_t j = 0; j < n; ++j) entries += static_cast<uint64_t>(lp->colend[j] - lp->colbeg[j]);
  // Every column is renumbered and sorted alone, so the matrix and the ticks
  // are the same whichever thread takes which columns.
  int T = 1;
  if (env && threads > 1 && n > 1)
    T = std::min({threads, kPermuteMaxBlocks, n, team_section_now(env, kPermuteUnitsPerEntry * entries / kPermuteShare)});
  uint64_t units = 0;
  bool done = false;
  if (T > 1) {
    // Blocks of about equal entries, cut at column boundaries.
    int32_t bounds[kPermuteMaxBlocks + 1];
    uint64_t block_units[kPermuteMaxBlocks] = {};
    bounds[0] = 0;
    uint64_t seen = 0;
    for (int k = 1, j = 0; k <= T; ++k) {
      const uint64_t target = entries * static_cast<uint64_t>(k) / static_cast<uint64_t>(T);
      while (j < n && (k == T || seen < target)) {
        seen += static_cast<uint64_t>(lp->colend[j] - lp->colbeg[j]);
        ++j;
      }
      bounds[k] = j;
    }
    // A team that cannot take the section leaves every column to the loop below.
    const int st = bar_section(env, T, [&](int k, int) {
      block_units[k] = permute_columns(lp, work, bounds[k], bounds[k + 1]);
    });
    if (st == 0) {
      for (int k = 0; k < T; ++k) units += block_units[k];
      done = true;
    }
  }
  if (!done) units = permute_columns(lp, work, 0, n);
  // The right-hand sides and the senses move with their rows.
  char *sense = lp->row_sense;
  double *rhs = lp->rhs;
  walk_cycles(m, work, [rhs, sense](int32_t i, int32_t j) {
    if (rhs) std::swap(rhs[i], rhs[j]);
    if (sense) std::swap(sense[i], sense[j]);
  });
  if (tc) tick_add(tc, units + 3u * entries + 3u * static_cast<uint64_t>(m));
  return 0;
}
