// Products with [A S] on the calling thread or as one fork-join section on
// the factor's thread blocks, the row copy of A, and the vector norms.
//
// Every product has one kernel per unit of work (a row, a column, a slack
// entry) shared by the serial and the parallel form, so that the row-wise
// and dot-product forms give bit-identical results on any number of threads.
// Whenever the row copy holds values, every product of the iteration takes
// those forms. Only without row values (the copy's values given up to save
// memory) do the column products scatter, and the parallel scatter adds the
// private vectors of the tasks in thread order, so its result then depends
// on the thread count, never on timing; in deterministic mode the scatter
// therefore runs on the calling thread.
#include "barrier/interior/matrix_products.h"

#include <algorithm>
#include <cmath>

#include "barrier/cholesky/cholesky.h"
#include "barrier/interior/product_threads.h"
#include "runtime/mt/team.h"

namespace {

// ---------------------------------------------------------------------------
// Kernels on one row or one column.

inline bool marked(const int32_t *marks, int32_t j) { return marks && marks[j] == 1; }

// Dot product of row i of the row copy with v (the plain sum for a unit row),
// leaving out the columns marked 1; val is the column-wise value array the
// copy's positions point into.
inline double row_dot(const RowCopy *rc, const double *val, int32_t i, const double *v, const int32_t *marks) {
  double s = 0.0;
  const int64_t b = rc->rowbeg[i], e = rc->rowbeg[i + 1];
  const bool unit = rc->row_unit && rc->row_unit[i];
  if (marks) {
    for (int64_t k = b; k < e; ++k)
      if (!marked(marks, rc->rowcol[k])) s += (unit ? 1.0 : val[rc->rowpos[k]]) * v[rc->rowcol[k]];
  } else if (unit) {
    for (int64_t k = b; k < e; ++k) s += v[rc->rowcol[k]];
  } else {
    for (int64_t k = b; k < e; ++k) s += val[rc->rowpos[k]] * v[rc->rowcol[k]];
  }
  return s;
}

// Dot product of column j with y (the plain sum for a unit column).
inline double col_dot(const BarrierLp *lp, int32_t j, const double *y) {
  double s = 0.0;
  const int64_t b = lp->colbeg[j], e = lp->colend[j];
  if (lp->col_unit[j]) {
    for (int64_t k = b; k < e; ++k) s += y[lp->rowind[k]];
  } else {
    for (int64_t k = b; k < e; ++k) s += lp->val[k] * y[lp->rowind[k]];
  }
  return s;
}

// r += a_j v_j at the rows of column j.
inline void col_scatter(const BarrierLp *lp, int32_t j, double vj, double *r) {
  const int64_t b = lp->colbeg[j], e = lp->colend[j];
  if (lp->col_unit[j]) {
    for (int64_t k = b; k < e; ++k) r[lp->rowind[k]] += vj;
  } else {
    for (int64_t k = b; k < e; ++k) r[lp->rowind[k]] += lp->val[k] * vj;
  }
}

// Row activity over the unmarked columns plus the slack term (an 'E' row has
// none).
inline double row_value(const BarrierLp *lp, int32_t i, const double *v, const int32_t *marks) {
  double s = row_dot(lp->rowcopy, lp->val, i, v, marks);
  const double sg = bar_slack_sign(lp->row_sense[i]);
  if (sg != 0.0) s += sg * v[lp->cols + i];
  return s;
}

inline double slack_entry(const BarrierLp *lp, int32_t i, const double *y) {
  const double sg = bar_slack_sign(lp->row_sense[i]);
  return sg != 0.0 ? sg * y[i] : 0.0;
}

// Units of work of scanning the entries of columns [j0, j1).
uint64_t range_work(const BarrierLp *lp, int32_t j0, int32_t j1, uint64_t per_entry) {
  uint64_t w = 0;
  for (int32_t j = j0; j < j1; ++j)
    w += per_entry * static_cast<uint64_t>(lp->colend[j] - lp->colbeg[j]) + (lp->col_unit[j] ? 0 : 1) + 2;
  return w;
}

// ---------------------------------------------------------------------------
// Serial forms over ranges: the tasks run the same code on their own range.

void rows_value(const BarrierLp *lp, int32_t i0, int32_t i1, const double *v, const int32_t *marks, double *r) {
  for (int32_t i = i0; i < i1; ++i) r[i] = row_value(lp, i, v, marks);
}

void cols_scatter(const BarrierLp *lp, int32_t j0, int32_t j1, const double *v, const int32_t *marks, double *r) {
  for (int32_t j = j0; j < j1; ++j)
    if (!marked(marks, j)) col_scatter(lp, j, v[j], r);
}

void slack_scatter(const BarrierLp *lp, const double *v, double *r) {
  const int32_t n = lp->cols;
  for (int32_t i = 0; i < lp->rows; ++i) {
    const double sg = bar_slack_sign(lp->row_sense[i]);
    r[i] = sg != 0.0 ? sg * v[n + i] : 0.0;
  }
}

// r and g of the fused product over the columns [j0, j1): r gets the
// scatter, g the dot products.
void cols_both(const BarrierLp *lp, int32_t j0, int32_t j1, const double *v, const double *y, double *r, double *g) {
  for (int32_t j = j0; j < j1; ++j) {
    const int64_t b = lp->colbeg[j], e = lp->colend[j];
    const double vj = v[j];
    double s = 0.0;
    if (lp->col_unit[j]) {
      for (int64_t k = b; k < e; ++k) {
        const int32_t i = lp->rowind[k];
        r[i] += vj;
        s += y[i];
      }
    } else {
      for (int64_t k = b; k < e; ++k) {
        const int32_t i = lp->rowind[k];
        const double a = lp->val[k];
        r[i] += a * vj;
        s += a * y[i];
      }
    }
    g[j] = s;
  }
}

// ---------------------------------------------------------------------------
// Parallel section: one task per thread block.

enum ProdKind : int {
  PROD_ROWS = 0,     // r over the task's rows, row-wise
  PROD_SCATTER = 1,  // private r over the task's columns (marks may skip)
  PROD_TVEC = 2,     // g over the task's columns and slack block (marks may skip)
  PROD_BOTH = 3,     // private r and g over the task's columns, slack block of g
  PROD_ROWS_TVEC = 4,  // r over the task's rows, g over its columns and slack block
};

struct ProdTask {
  const BarrierLp *lp;
  int kind;
  const double *v;
  const double *y;
  const int32_t *marks;
  double *r;        // shared output (rows) or null
  double *g;        // shared output (columns)
  double *priv;     // private m-vector of the task
  ProdShare share;  // ranges of the thread
  int32_t k, threads;
  uint64_t work;    // units the task reports
};

void prod_task(WorkerRecord *, void *arg) {
  ProdTask *t = static_cast<ProdTask *>(arg);
  const BarrierLp *lp = t->lp;
  const ProdShare &s = t->share;
  const int32_t m = lp->rows, n = lp->cols;
  int64_t sb = 0, se = 0;
  switch (t->kind) {
    case PROD_ROWS:
      rows_value(lp, s.row_first, s.row_end, t->v, t->marks, t->r);
      t->work = 2 * static_cast<uint64_t>(lp->rowcopy->rowbeg[s.row_end] - lp->rowcopy->rowbeg[s.row_first]) +
                3 * static_cast<uint64_t>(s.row_end - s.row_first);
      break;
    case PROD_SCATTER:
      std::fill(t->priv, t->priv + m, 0.0);
      cols_scatter(lp, s.col_first, s.col_end, t->v, t->marks, t->priv);
      t->work = range_work(lp, s.col_first, s.col_end, 2) + static_cast<uint64_t>(m);
      break;
    case PROD_TVEC:
      bar_mat_tvec_sparse_range(lp, s.col_first, s.col_end, 0, 0, t->y, t->marks, t->g);
      bar_thread_block(m, t->threads, t->k, &sb, &se);
      for (int64_t i = sb; i < se; ++i) t->g[n + i] = slack_entry(lp, static_cast<int32_t>(i), t->y);
      t->work = range_work(lp, s.col_first, s.col_end, 2) + 2 * static_cast<uint64_t>(se - sb);
      break;
    case PROD_BOTH:
      std::fill(t->priv, t->priv + m, 0.0);
      cols_both(lp, s.col_first, s.col_end, t->v, t->y, t->priv, t->g);
      bar_thread_block(m, t->threads, t->k, &sb, &se);
      for (int64_t i = sb; i < se; ++i) t->g[n + i] = slack_entry(lp, static_cast<int32_t>(i), t->y);
      t->work = range_work(lp, s.col_first, s.col_end, 3) + static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(se - sb);
      break;
    case PROD_ROWS_TVEC:
      rows_value(lp, s.row_first, s.row_end, t->v, nullptr, t->r);
      bar_mat_tvec_sparse_range(lp, s.col_first, s.col_end, 0, 0, t->y, nullptr, t->g);
      bar_thread_block(m, t->threads, t->k, &sb, &se);
      for (int64_t i = sb; i < se; ++i) t->g[n + i] = slack_entry(lp, static_cast<int32_t>(i), t->y);
      t->work = 2 * static_cast<uint64_t>(lp->rowcopy->rowbeg[s.row_end] - lp->rowcopy->rowbeg[s.row_first]) +
                3 * static_cast<uint64_t>(s.row_end - s.row_first) + range_work(lp, s.col_first, s.col_end, 2) +
                2 * static_cast<uint64_t>(se - sb);
      break;
  }
}

// Runs one task per thread block and, for the scatter kinds, adds the
// private vectors into r in thread order. Charges the mean of the reported
// work plus the reduction to the caller's counter.
int prod_section(Environment *env, BarrierWork *work, int kind, const double *v, const double *y,
                 const int32_t *marks, double *r, double *g, int32_t threads) {
  const BarrierLp *lp = work->lp;
  // Task records on the stack for the usual team sizes, else one block.
  constexpr int32_t kStackTasks = 64;
  ProdTask stack_tasks[kStackTasks];
  WorkerTask stack_table[kStackTasks];
  ProdTask *tasks = stack_tasks;
  WorkerTask *table = stack_table;
  void *block = nullptr;
  if (threads > kStackTasks) {
    block = mem_alloc(static_cast<uint64_t>(threads) * (sizeof(ProdTask) + sizeof(WorkerTask)));
    if (!block) return ZRVERR_NO_MEMORY;
    tasks = static_cast<ProdTask *>(block);
    table = reinterpret_cast<WorkerTask *>(tasks + threads);
  }
  for (int32_t k = 0; k < threads; ++k) {
    ProdTask &t = tasks[k];
    t = ProdTask{lp, kind, v, y, marks, r, g, nullptr, {}, k, threads, 0};
    prod_thread_share(work, k, threads, &t.share);
    t.priv = t.share.buf;
    table[k] = WorkerTask{prod_task, &t};
  }
  const int st = team_run_tasks(env, threads, table);
  if (st != 0) {
    mem_free(&block);
    return st;
  }
  uint64_t sum = 0;
  for (int32_t k = 0; k < threads; ++k) sum += tasks[k].work;
  uint64_t own = sum / static_cast<uint64_t>(threads) + 10 * static_cast<uint64_t>(threads);
  if (kind == PROD_SCATTER || kind == PROD_BOTH) {
    const int32_t m = lp->rows;
    for (int32_t k = 0; k < threads; ++k) {
      const double *p = tasks[k].priv;
      for (int32_t i = 0; i < m; ++i) r[i] += p[i];
    }
    own += 2 * static_cast<uint64_t>(m) * static_cast<uint64_t>(threads);
  }
  mem_free(&block);
  tick_add(env_counter(env), own);
  return 0;
}

// Thread count of a product: the engine's blocks or 1 (bar_product_threads).
// A scatter adds the tasks' private vectors in thread order, so its sums
// follow the thread count: in deterministic mode it runs on the calling
// thread, and the iteration path stays the same on any number of threads.
int32_t prod_parallel(Environment *env, BarrierWork *work, bool scatter) {
  if (!env || (scatter && team_is_deterministic(env))) return 1;
  return bar_product_threads(prod_thread_count(work), work->lp->nnz);
}

// The products go by rows: they take the row-wise and dot-product forms,
// whose results do not depend on the thread count.
bool row_values(const BarrierLp *lp) { return lp->rowcopy && lp->rowcopy->by_rows; }

// r = [A S] v over the unmarked columns by rows, serially or on the threads'
// row shares.
int rows_product(Environment *env, BarrierWork *work, const double *v, const int32_t *marks, double *r) {
  const BarrierLp *lp = work->lp;
  const int32_t threads = prod_parallel(env, work, false);
  if (threads > 1) return prod_section(env, work, PROD_ROWS, v, nullptr, marks, r, nullptr, threads);
  rows_value(lp, 0, lp->rows, v, marks, r);
  tick_add(env_counter(env), 2 * static_cast<uint64_t>(lp->nnz) + 3 * static_cast<uint64_t>(lp->rows) + 5);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Products.

void bar_thread_block(int64_t len, int32_t threads, int32_t k, int64_t *first, int64_t *end) {
  const int64_t q = len / threads + 1;
  const int64_t b = static_cast<int64_t>(k) * q;
  *first = std::min(b, len);
  *end = std::min(b + q, len);
}

int bar_mat_vec(Environment *env, BarrierWork *work, const double *v, double *r) {
  return bar_mat_vec_sparse(env, work, v, nullptr, r);
}

int bar_mat_vec_sparse(Environment *env, BarrierWork *work, const double *v, const int32_t *marks, double *r) {
  const BarrierLp *lp = work->lp;
  if (row_values(lp)) return rows_product(env, work, v, marks, r);
  // Without row values: column-wise scatter.
  const int32_t m = lp->rows, n = lp->cols;
  const int32_t threads = prod_parallel(env, work, true);
  slack_scatter(lp, v, r);
  if (threads > 1) {
    int st = prod_section(env, work, PROD_SCATTER, v, nullptr, marks, r, nullptr, threads);
    tick_add(env_counter(env), 2 * static_cast<uint64_t>(m));
    return st;
  }
  cols_scatter(lp, 0, n, v, marks, r);
  tick_add(env_counter(env), range_work(lp, 0, n, 2) + 2 * static_cast<uint64_t>(m) + 5);
  return 0;
}

int bar_mat_tvec_sparse(Environment *env, BarrierWork *work, const double *y, const int32_t *marks, double *g) {
  const BarrierLp *lp = work->lp;
  const int32_t m = lp->rows, n = lp->cols;
  const int32_t threads = prod_parallel(env, work, false);
  if (threads > 1) return prod_section(env, work, PROD_TVEC, nullptr, y, marks, nullptr, g, threads);
  bar_mat_tvec_sparse_range(lp, 0, n, 0, m, y, marks, g);
  tick_add(env_counter(env), range_work(lp, 0, n, 2) + 2 * static_cast<uint64_t>(m) + 5);
  return 0;
}

int bar_mat_tvec(Environment *env, BarrierWork *work, const double *y, double *g) {
  return bar_mat_tvec_sparse(env, work, y, nullptr, g);
}

int bar_mat_vec_both(Environment *env, BarrierWork *work, const double *v, const double *y, double *r, double *g) {
  const BarrierLp *lp = work->lp;
  const int32_t m = lp->rows, n = lp->cols;
  const bool by_rows = row_values(lp);
  const int32_t threads = prod_parallel(env, work, !by_rows);
  if (by_rows) {
    // r by row dot products, g by column dot products: the same numbers
    // serially and on any number of threads.
    if (threads > 1) return prod_section(env, work, PROD_ROWS_TVEC, v, y, nullptr, r, g, threads);
    rows_value(lp, 0, m, v, nullptr, r);
    bar_mat_tvec_sparse_range(lp, 0, n, 0, m, y, nullptr, g);
    tick_add(env_counter(env), 4 * static_cast<uint64_t>(lp->nnz) + 4 * static_cast<uint64_t>(m) +
                                   static_cast<uint64_t>(n) + 5);
    return 0;
  }
  slack_scatter(lp, v, r);
  if (threads > 1) {
    int st = prod_section(env, work, PROD_BOTH, v, y, nullptr, r, g, threads);
    tick_add(env_counter(env), 2 * static_cast<uint64_t>(m));
    return st;
  }
  cols_both(lp, 0, n, v, y, r, g);
  for (int32_t i = 0; i < m; ++i) g[n + i] = slack_entry(lp, i, y);
  tick_add(env_counter(env), range_work(lp, 0, n, 3) + 4 * static_cast<uint64_t>(m) + 5);
  return 0;
}

void bar_mat_tvec_sparse_range(const BarrierLp *lp, int32_t j0, int32_t j1, int32_t i0, int32_t i1,
                               const double *y, const int32_t *marks, double *g) {
  for (int32_t j = j0; j < j1; ++j)
    if (!marked(marks, j)) g[j] = col_dot(lp, j, y);
  const int32_t n = lp->cols;
  for (int32_t i = i0; i < i1; ++i) g[n + i] = slack_entry(lp, i, y);
}

void bar_mat_tvec_range(const BarrierLp *lp, int32_t j0, int32_t j1, int32_t i0, int32_t i1, const double *y,
                        double *g) {
  bar_mat_tvec_sparse_range(lp, j0, j1, i0, i1, y, nullptr, g);
}

// ---------------------------------------------------------------------------
// Row copy.

void bar_build_row_copy(BarrierLp *lp, TickCounter *ticks) {
  RowCopy *rc = lp->rowcopy;
  const int32_t m = lp->rows, n = lp->cols;
  int64_t *beg = rc->rowbeg;
  std::fill(beg, beg + m + 1, int64_t{0});
  int64_t total = 0;
  for (int32_t j = 0; j < n; ++j)
    for (int64_t k = lp->colbeg[j]; k < lp->colend[j]; ++k) ++beg[lp->rowind[k]];
  for (int32_t i = 0; i < m; ++i) {
    const int64_t c = beg[i];
    beg[i] = total;
    total += c;
  }
  beg[m] = total;
  // beg[i] now is the next free place of row i; walking the columns in order
  // keeps each row's entries in increasing column order.
  for (int32_t j = 0; j < n; ++j)
    for (int64_t k = lp->colbeg[j]; k < lp->colend[j]; ++k) {
      const int64_t p = beg[lp->rowind[k]]++;
      rc->rowcol[p] = j;
      rc->rowpos[p] = k;
    }
  for (int32_t i = m; i > 0; --i) beg[i] = beg[i - 1];
  beg[0] = 0;
  uint64_t units = (rc->by_rows ? 8 : 6) * static_cast<uint64_t>(total) + 4 * static_cast<uint64_t>(m) +
                   2 * static_cast<uint64_t>(n) + 5;
  if (rc->row_unit) {
    for (int32_t i = 0; i < m; ++i) {
      int32_t unit = 1;
      for (int64_t k = beg[i]; k < beg[i + 1]; ++k)
        if (!(lp->val[rc->rowpos[k]] == 1.0)) {
          unit = 0;
          break;
        }
      rc->row_unit[i] = unit;
    }
    units += static_cast<uint64_t>(total) + static_cast<uint64_t>(m);
  }
  tick_add(ticks, units);
}

// ---------------------------------------------------------------------------
// Norms.

double bar_norm1_range(const double *v, int64_t first, int64_t end) {
  double s = 0.0;
  for (int64_t i = first; i < end; ++i) s += std::fabs(v[i]);
  return s;
}

// A NaN entry makes the norm NaN, so that the callers' tests see it.
double bar_norm_inf_range(const double *v, int64_t first, int64_t end) {
  double s = 0.0;
  for (int64_t i = first; i < end; ++i) {
    const double a = std::fabs(v[i]);
    if (a > s || a != a) s = a;
    if (s != s) break;
  }
  return s;
}

double bar_norm1(const double *v, int64_t len, TickCounter *ticks) {
  tick_add(ticks, static_cast<uint64_t>(std::max<int64_t>(len, 0)) + 1);
  return bar_norm1_range(v, 0, len);
}

double bar_norm_inf(const double *v, int64_t len, TickCounter *ticks) {
  tick_add(ticks, static_cast<uint64_t>(std::max<int64_t>(len, 0)) + 1);
  return bar_norm_inf_range(v, 0, len);
}

double bar_norm_inf_xs(int64_t nm, int64_t n, int32_t flags, const double *x, const double *s, TickCounter *ticks) {
  double r = bar_norm_inf(x, nm, ticks);
  if (flags & BAR_FLAG_UPPER) {
    const double u = bar_norm_inf(s, n, ticks);
    if (u > r || u != u) r = u;
  }
  return r;
}
