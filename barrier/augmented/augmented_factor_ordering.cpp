// Ordering and symbolic analysis of the augmented-system factor. The ordering
// hands the graph of K (or of Q) to the Cholesky ordering with elimination
// stages: every column of the problem before any row, so that the pivots of
// the negative definite column block come first, except for columns much
// denser than the average, which go with the rows. The symbolic analysis
// builds the supernodes, their row lists, the maps and the supernodal tree by
// stamping indices with the current position.
#include <climits>
#include <cmath>
#include <cstring>

#include "barrier/augmented/augmented_factor.h"
#include "barrier/ordering/ordering.h"
#include "model/glue.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "runtime/params.h"

namespace {

// The two ordering functions turn a matrix into a graph and leave the elimination order in the
// factor's perm, where perm[j] is the index eliminated at position j. augsys_symbolic needs that
// perm: it inverts it, eliminates one index per position to get the row list of each supernode,
// and then links the supernodes into a tree. For K, the indices 0 to n - 1 are the problem's
// columns and n + r is row r; for Q, an index is a position among Q's columns.
constexpr int32_t kEliminated = 2100000000;

// Q column of problem column c (general Q), as [begin, end) into qind/qval.
inline bool q_general(const Problem *lp, int with_q) {
  // Only a non-separable Q with column lists puts entries off the diagonal of K; a separable one
  // gives the graph no edges.
  return with_q && lp->qp && lp->qp->qmat && !lp->qp->qmat->separable && lp->qp->qmat->qbeg;
}

// The graph handed to the Cholesky ordering: per vertex its degree, its
// neighbour list and its elimination stage. The ordering consumes the lists
// on its own paths; the destructor releases whatever a failure left.
struct AugGraph {
  int32_t count;
  int32_t *degrees;
  int32_t *classes;
  int32_t **lists;
  explicit AugGraph(int32_t n) : count(n) {
    // At least one cell, so that a graph of order 0 does not ask for zero bytes and fail ok() by
    // accident.
    const uint64_t cells = static_cast<uint64_t>(n > 0 ? n : 1);
    degrees = static_cast<int32_t *>(mem_calloc(cells, sizeof(int32_t)));
    classes = static_cast<int32_t *>(mem_calloc(cells, sizeof(int32_t)));
    lists = static_cast<int32_t **>(mem_calloc(cells, sizeof(int32_t *)));
  }
  ~AugGraph() {
    if (lists)
      for (int32_t v = 0; v < count; ++v) mem_free(&lists[v]);
    mem_free(&lists);
    mem_free(&degrees);
    mem_free(&classes);
  }
  AugGraph(const AugGraph &) = delete;
  AugGraph &operator=(const AugGraph &) = delete;
  bool ok() const { return degrees && classes && lists; }
  // A list of the given length for vertex v (none for 0); false when out of memory.
  bool make_list(int32_t v, int64_t length) {
    // An empty list stays null and still counts as success; the zero degree tells that there is
    // nothing to read.
    if (length <= 0) return true;
    lists[v] = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(length) * sizeof(int32_t)));
    return lists[v] != nullptr;
  }
  int order(Environment *env, int32_t *perm) {
    int64_t ops = 0;
    return chol_order(env, count, degrees, lists, ORDER_MIN_DEGREE, classes, 0, perm, nullptr, &ops, nullptr, 0);
  }
};

}  // namespace

// Needs A by rows in work->row_start and work->row_col. Besides the order in factor->perm, it
// leaves in work->quad_mask which columns carry a quadratic term.
int augsys_order(Environment *env, Problem *lp, AugWork *work, AugSystemFactor *factor, int with_q) {
  const LpData *d = lp->data;
  const int64_t n = d->ncols_total, m = d->nrows, nu = d->ncols;
  // Vertices are 32-bit indices, so a larger order is turned away here, before the narrowing cast,
  // with the out-of-memory status.
  if (n + m > INT32_MAX) return ZRVERR_NO_MEMORY;
  const int32_t N = static_cast<int32_t>(n + m);
  TickCounter *tc = env_counter(env);
  AugGraph g(N);
  int32_t *degrees = g.degrees, *classes = g.classes;
  int32_t **lists = g.lists;
  int status = g.ok() ? 0 : ZRVERR_NO_MEMORY;

  const QMatrix *q = lp->qp ? lp->qp->qmat : nullptr;
  const bool general = q_general(lp, with_q);
  if (!status) {
    for (int64_t i = 0; i < n; ++i) work->quad_mask[i] = 0;
    if (with_q && q && q->separable && q->diag)
      for (int64_t i = 0; i < nu; ++i) work->quad_mask[i] = !(q->diag[i] == 0.0);  // a NaN counts as non-zero
  }
  // The end of the last column serves as the entry count of A, which fits columns stored one after
  // another from 0. The division truncates.
  const int64_t avg = n > 0 ? d->matend[n - 1] / n : 0;
  for (int64_t i = 0; i < n && !status; ++i) {
    const int64_t qcount = general && i < nu ? q->qcnt[i] : 0;
    const int64_t acount = d->matend[i] - d->matbeg[i];
    if (!g.make_list(static_cast<int32_t>(i), qcount + acount)) {
      status = ZRVERR_NO_MEMORY;
      break;
    }
    int32_t *list = lists[i];
    int32_t k = 0;
    for (int64_t e = 0; e < qcount; ++e) {
      const int32_t row = q->qind[q->qbeg[i] + e];
      // Marked before the diagonal test, so a column whose only Q entry is its diagonal counts as
      // quadratic too.
      work->quad_mask[row] = 1;
      if (row != i) list[k++] = row;
    }
    for (int64_t e = d->matbeg[i]; e < d->matend[i]; ++e) list[k++] = static_cast<int32_t>(n + d->matind[e]);
    // The list was sized with the diagonal of Q included, so the degree is what was stored and may
    // be smaller than the allocation.
    degrees[i] = k;
    // Both divisions are integer ones. With 1000 entries in 300 columns avg is 3: a column of 19
    // entries gives 19 / 5 = 3 and stays in stage 0, one of 20 gives 4 and joins the rows in stage
    // 1.
    classes[i] = acount / 5 > avg ? 1 : 0;
    tick_add(tc, static_cast<uint64_t>(qcount + acount) + 1);
  }
  for (int64_t r = 0; r < m && !status; ++r) {
    const int64_t b = work->row_start[r], e = work->row_start[r + 1];
    if (!g.make_list(static_cast<int32_t>(n + r), e - b)) {
      status = ZRVERR_NO_MEMORY;
      break;
    }
    // An empty row has no list, and memcpy must not get a null pointer even for zero bytes.
    if (e > b) memcpy(lists[n + r], work->row_col + b, static_cast<size_t>(e - b) * sizeof(int32_t));
    degrees[n + r] = static_cast<int32_t>(e - b);
    classes[n + r] = 1;
    tick_add(tc, static_cast<uint64_t>(e - b) + 1);
  }
  if (!status) status = g.order(env, factor->perm);
  return status;
}

// Orders positions of Q rather than problem columns; qpos_col maps a position to its column and
// col_qpos maps back. The classes stay zero, so all vertices share one stage. qp->aug_qfactor must
// exist already, with room in perm for qcols entries.
int augsys_order_q(Environment *env, QpData *qp) {
  AugSystemFactor *factor = qp ? qp->aug_qfactor : nullptr;
  const QMatrix *q = qp ? qp->qmat : nullptr;
  if (!factor || !q) return ZRVERR_BAD_ARGUMENT;
  const int32_t count = q->qcols;
  TickCounter *tc = env_counter(env);
  AugGraph g(count);
  int status = g.ok() ? 0 : ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < count && !status; ++i) {
    const int32_t col = q->qpos_col[i];
    const int32_t cnt = q->separable ? 0 : q->qcnt[col];
    if (!g.make_list(i, cnt)) {
      status = ZRVERR_NO_MEMORY;
      break;
    }
    int32_t k = 0;
    for (int32_t e = 0; e < cnt; ++e) {
      const int32_t pos = q->col_qpos[q->qind[q->qbeg[col] + e]];
      // A negative position means the column is outside Q's numbering; it is dropped along with
      // the diagonal.
      if (pos != i && pos >= 0) g.lists[i][k++] = pos;
    }
    g.degrees[i] = k;
    tick_add(tc, static_cast<uint64_t>(cnt) + 1);
  }
  if (!status) status = g.order(env, factor->perm);
  return status;
}

namespace {

// Stamp-based builder of the structure of one index.
struct StructureBuilder {
  int32_t *stamp;
  int32_t *buffer;
  int32_t size;
  int32_t position;
  // Takes an index at most once per position. At position 7 an index stamped 3 is stored and
  // restamped 7, and a second add finds 7 < 7 false. Positions only grow, so the stamps need no
  // clearing in between, and kEliminated, larger than the positions, keeps eliminated indices out.
  void add(int32_t index) {
    if (stamp[index] < position) {
      stamp[index] = position;
      buffer[size++] = index;
    }
  }
};

// The neighbours of matrix index v in K (or Q), v excluded.
void add_neighbours(const Problem *lp, const AugWork *work, int with_q, int kind, int32_t v,
                    StructureBuilder *sb) {
  if (kind == AUG_KIND_Q) {
    const QMatrix *q = lp->qp->qmat;
    if (q->separable) return;
    const int32_t col = q->qpos_col[v];
    for (int32_t e = 0; e < q->qcnt[col]; ++e) {
      const int32_t pos = q->col_qpos[q->qind[q->qbeg[col] + e]];
      if (pos >= 0) sb->add(pos);
    }
    return;
  }
  const LpData *d = lp->data;
  const int32_t n = d->ncols_total;
  if (v < n) {
    if (q_general(lp, with_q) && v < d->ncols) {
      const QMatrix *q = lp->qp->qmat;
      // A diagonal entry yields v itself; it has no effect because the caller adds v before
      // calling here.
      for (int32_t e = 0; e < q->qcnt[v]; ++e) sb->add(q->qind[q->qbeg[v] + e]);
    }
    for (int64_t e = d->matbeg[v]; e < d->matend[v]; ++e) sb->add(n + d->matind[e]);
  } else {
    const int32_t r = v - n;
    // A row's neighbours are columns only, since K has no entry between two different rows.
    for (int64_t e = work->row_start[r]; e < work->row_start[r + 1]; ++e) sb->add(work->row_col[e]);
  }
}

}  // namespace

// Overwrites the record's pointers without freeing them, so an earlier analysis must be released
// first. On failure the arrays made so far stay in f for augsys_symbolic_free. work may be null
// for the Q kind only.
int augsys_symbolic(Environment *env, Problem *lp, AugWork *work, AugSystemFactor *f, int with_q, int report,
                    int kind) {
  TickCounter *tc = env_counter(env);
  int64_t dim64 = kind == AUG_KIND_Q ? (lp->qp && lp->qp->qmat ? lp->qp->qmat->qcols : -1)
                                     : static_cast<int64_t>(lp->data->ncols_total) + lp->data->nrows;
  if (dim64 < 0 || dim64 > INT32_MAX) return ZRVERR_NO_MEMORY;
  if (kind != AUG_KIND_Q && !work) return ZRVERR_BAD_ARGUMENT;
  const int32_t dim = static_cast<int32_t>(dim64);
  f->dim = dim;
  const uint64_t cells = static_cast<uint64_t>(dim ? dim : 1);
  f->sn_rows = static_cast<int32_t *>(mem_calloc(cells, sizeof(int32_t)));
  f->nz_count = static_cast<int32_t *>(mem_calloc(cells, sizeof(int32_t)));
  f->sn_cols = static_cast<int32_t *>(mem_calloc(cells, sizeof(int32_t)));
  f->supernode_of = static_cast<int32_t *>(mem_calloc(cells, sizeof(int32_t)));
  f->sn_pivot_kind = static_cast<int32_t **>(mem_calloc(cells, sizeof(int32_t *)));
  f->sn_row_index = static_cast<int32_t **>(mem_calloc(cells, sizeof(int32_t *)));
  f->sn_block = static_cast<double **>(mem_calloc(cells, sizeof(double *)));
  if (!f->sn_rows || !f->nz_count || !f->sn_cols || !f->supernode_of || !f->sn_pivot_kind || !f->sn_row_index ||
      !f->sn_block)
    return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < dim; ++j) f->inv_perm[f->perm[j]] = j;

  // stamp (dim), list head per position (dim), next link per supernode (dim), buffer (dim).
  auto *scratch = static_cast<int32_t *>(mem_alloc(4 * cells * sizeof(int32_t)));
  if (!scratch) return ZRVERR_NO_MEMORY;
  int32_t *stamp = scratch, *head = scratch + cells, *next = scratch + 2 * cells, *buffer = scratch + 3 * cells;
  // -1 lies below position 0, so each index starts as unseen, and it also ends the linked lists in
  // head and next.
  for (int32_t i = 0; i < dim; ++i) stamp[i] = head[i] = next[i] = -1;
  int status = 0;
  int32_t S = 0;
  int32_t last = -1;  // supernode created or extended at the previous position
  for (int32_t j = 0; j < dim; ++j) {
    const int32_t v = f->perm[j];
    StructureBuilder sb{stamp, buffer, 0, j};
    // v goes in first so that buffer[0] is the pivot when the buffer becomes a new supernode's row
    // list.
    sb.add(v);
    add_neighbours(lp, work, with_q, kind, v, &sb);
    // Drop what was eliminated before (stamped with kEliminated, never below j).
    for (int32_t c = head[j]; c >= 0; c = next[c]) {
      const int32_t *rows = f->sn_row_index[c];
      for (int32_t e = 0; e < f->sn_rows[c]; ++e) sb.add(rows[e]);
      tick_add(tc, static_cast<uint64_t>(f->sn_rows[c]));
    }
    // From here on v is ignored in later structures, although it remains in the row lists of
    // earlier supernodes.
    stamp[v] = kEliminated;
    int32_t cur = -1;
    // If v is among the remaining rows of the last supernode, that supernode was merged above and
    // v's structure contains all those rows. Equal sizes then mean equal sets, and v can join as
    // another pivot. The size alone proves nothing, hence the search for v.
    if (last >= 0 && sb.size == f->sn_rows[last] - f->sn_cols[last]) {
      int32_t *rows = f->sn_row_index[last];
      for (int32_t e = f->sn_cols[last]; e < f->sn_rows[last]; ++e) {
        if (rows[e] != v) continue;
        // The swap keeps pivots at the front in elimination order. With one pivot and rows 4, 9,
        // 7, 2, taking v = 7 gives 4, 7, 9, 2 and two pivots.
        rows[e] = rows[f->sn_cols[last]];
        rows[f->sn_cols[last]] = v;
        f->sn_cols[last] += 1;
        cur = last;
        break;
      }
    }
    if (cur < 0) {
      cur = S++;
      f->sn_row_index[cur] = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(sb.size) * sizeof(int32_t)));
      if (!f->sn_row_index[cur]) {
        status = ZRVERR_NO_MEMORY;
        break;
      }
      memcpy(f->sn_row_index[cur], buffer, static_cast<size_t>(sb.size) * sizeof(int32_t));
      f->sn_rows[cur] = sb.size;
      f->sn_cols[cur] = 1;
    }
    int32_t parent_pos = INT32_MAX;
    const int32_t *rows = f->sn_row_index[cur];
    // The earliest position among the rows below the pivots is where this supernode must be merged
    // next. Without such rows it is a root and is not linked.
    for (int32_t e = f->sn_cols[cur]; e < f->sn_rows[cur]; ++e)
      if (stamp[rows[e]] != kEliminated && f->inv_perm[rows[e]] < parent_pos) parent_pos = f->inv_perm[rows[e]];
    if (parent_pos != INT32_MAX) {
      // An extended supernode may still have a link from the list at head[j]; that list has been
      // walked, so its next entry can be reused.
      next[cur] = head[parent_pos];
      head[parent_pos] = cur;
    }
    last = cur;
    tick_add(tc, static_cast<uint64_t>(sb.size) + 1);
  }
  mem_free(&scratch);
  f->supernode_count = S;
  if (status) return status;
  // The map is indexed by matrix index, not by elimination position.
  for (int32_t s = 0; s < S; ++s)
    for (int32_t c = 0; c < f->sn_cols[s]; ++c) f->supernode_of[f->sn_row_index[s][c]] = s;

  const uint64_t nodes = static_cast<uint64_t>(S ? S : 1);
  f->sn_parent = static_cast<int32_t *>(mem_alloc(nodes * sizeof(int32_t)));
  f->sn_first_child = static_cast<int32_t *>(mem_alloc(nodes * sizeof(int32_t)));
  f->sn_next_sibling = static_cast<int32_t *>(mem_alloc(nodes * sizeof(int32_t)));
  if (!f->sn_parent || !f->sn_first_child || !f->sn_next_sibling) return ZRVERR_NO_MEMORY;
  for (int32_t s = 0; s < S; ++s) f->sn_first_child[s] = f->sn_next_sibling[s] = -1;
  f->int_space = f->factor_nonzeros = f->factor_flops = 0;
  for (int32_t s = 0; s < S; ++s) {
    // S, one past the last supernode, marks a root.
    int32_t p = S;
    for (int32_t e = f->sn_cols[s]; e < f->sn_rows[s]; ++e) {
      const int32_t o = f->supernode_of[f->sn_row_index[s][e]];
      // Supernodes are numbered in elimination order, so the lowest-numbered owner of a row below
      // the pivots is the parent.
      if (o > s && o < p) p = o;
    }
    f->sn_parent[s] = p;
    if (p < S) {
      // Children are pushed at the front: children 0 and 2 of supernode 5 are listed as 2, then 0.
      f->sn_next_sibling[s] = f->sn_first_child[p];
      f->sn_first_child[p] = s;
    }
    const double R = f->sn_rows[s], K = f->sn_cols[s];
    f->int_space += R - K;
    // Column c of the trapezoid has R - c entries. For R = 5 and K = 2 this adds 5 + 4 = 9
    // non-zeros and 25 + 16 = 41 operations, with 3 to the integer space.
    for (int32_t c = 0; c < f->sn_cols[s]; ++c) {
      f->factor_nonzeros += R - c;
      f->factor_flops += (R - c) * (R - c);
    }
  }
  if (report && env && kParamBardisplay.get(env) > 0) {
    msg_printf(env->chan_results, "%s",
               kind == AUG_KIND_Q ? "Summary statistics for factor of Q:\n"
                                  : "Summary statistics for factor of Augmented system:\n");
    msg_printf(env->chan_results, "  Rows in Factor            = %lld\n", static_cast<long long>(f->dim));
    msg_printf(env->chan_results, "  Integer space required    = %.0f\n", f->int_space);
    msg_printf(env->chan_results, "  Total non-zeros in factor = %.0f\n", f->factor_nonzeros);
    msg_printf(env->chan_results, "  Total FP ops to factor    = %.0f\n", f->factor_flops);
  }
  return 0;
}

// Frees the pointer arrays sn_pivot_kind and sn_block but not what their entries point to, so the
// numeric release has to run before. f->dim must still be the analysed order, because it bounds
// the loop over the row lists.
void augsys_symbolic_free(AugSystemFactor *f, TickCounter *tc) {
  if (f->sn_row_index)
    for (int32_t s = 0; s < f->dim; ++s) mem_free(&f->sn_row_index[s]);
  tick_add(tc, static_cast<uint64_t>(f->dim > 0 ? f->dim : 0));
  mem_free(&f->sn_rows);
  mem_free(&f->nz_count);
  mem_free(&f->sn_pivot_kind);
  mem_free(&f->sn_cols);
  mem_free(&f->supernode_of);
  mem_free(&f->sn_row_index);
  mem_free(&f->sn_block);
  mem_free(&f->sn_parent);
  mem_free(&f->sn_first_child);
  mem_free(&f->sn_next_sibling);
  f->supernode_count = 0;
}
