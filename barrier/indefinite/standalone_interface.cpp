// Stand-alone interface of the indefinite solver (see standalone_interface.h). The
// handle holds its own environment, the matrix in compressed columns with a
// row-wise copy of its strictly lower part, the ordering and the solver.
// Input is checked before anything is read through it: a malformed matrix or
// a call that needs the solver before the analysis made one is refused with
// its status, never read out of bounds.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "barrier/indefinite/indefinite_solver.h"
#include "barrier/indefinite/standalone_interface.h"
#include "barrier/ordering/ordering.h"
#include "runtime/env.h"
#include "runtime/mt/team.h"
#include "runtime/params.h"
#include "runtime/params_api.h"
#include "runtime/sort.h"

namespace {

// Checks the lower triangle by columns: starts ascending from 0 to nnz, the
// diagonal first in every column, the other rows strictly ascending between
// the column and n.
int check_structure(int32_t n, int64_t nnz, const int64_t *col_start, const int32_t *row_index) {
  // Every column must hold its diagonal, so nnz can't be below n. DravoCreate relies on this when
  // it sizes arrays with the unsigned difference Z - N.
  if (n < 0 || nnz < n) return ZRVERR_BAD_ARGUMENT;
  if (!col_start || (nnz > 0 && !row_index)) return ZRVERR_NULL_POINTER;
  if (col_start[0] != 0 || col_start[n] != nnz) return ZRVERR_BAD_ARGUMENT;
  for (int32_t j = 0; j < n; ++j) {
    int64_t b = col_start[j], e = col_start[j + 1];
    // The last start equal to nnz doesn't bound the ones before it. With n = 2, nnz = 3 and starts
    // 0, 5, 3, column 0 ends at 5 and is refused here, before row_index is read past its end.
    if (e <= b || e > nnz) return ZRVERR_BAD_ARGUMENT;
    if (row_index[b] != j) return ZRVERR_INDEX_RANGE;
    int32_t prev = j;
    for (int64_t k = b + 1; k < e; ++k) {
      int32_t r = row_index[k];
      // The status tells two cases apart. In column 2 of 5, rows 2, 4, 3 are legal indices out of
      // order and give ZRVERR_BAD_ARGUMENT, as a repeated row does; rows 2, 1 leave the lower
      // triangle and give ZRVERR_INDEX_RANGE.
      if (r <= prev || r >= n) return r <= j || r >= n ? ZRVERR_INDEX_RANGE : ZRVERR_BAD_ARGUMENT;
      prev = r;
    }
  }
  return 0;
}

// Walks the columns in the same order as DravoCreate does when it places trow_col, so each value
// lands beside its column index. next is scratch of n entries from the caller, so this step can't
// fail.
void fill_trow_values(DravoHandle *h, int64_t *next) {
  for (int32_t r = 0; r < h->n; ++r) next[r] = h->trow_start[r];
  for (int32_t j = 0; j < h->n; ++j)
    for (int64_t k = h->col_start[j] + 1; k < h->col_start[j + 1]; ++k) h->trow_val[next[h->row_index[k]]++] = h->values[k];
}

// Builds the full neighbour list of each vertex from the two half patterns, since the input stores
// each off-diagonal entry once, and hands the lists to chol_order.
int order_matrix(DravoHandle *h) {
  int32_t n = h->n;
  auto *deg = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(n) + 1, sizeof(int32_t)));
  auto *lists = static_cast<int32_t **>(mem_calloc(static_cast<uint64_t>(n ? n : 1), sizeof(int32_t *)));
  // stages (n zeros) and, after them, the order: to_input changes only when
  // the ordering succeeds, so that a later analysis keeping the ordering
  // reads a permutation.
  auto *stages = static_cast<int32_t *>(mem_calloc(2 * static_cast<uint64_t>(n ? n : 1), sizeof(int32_t)));
  int32_t *order = stages ? stages + n : nullptr;
  int st = (!deg || !lists || !stages) ? ZRVERR_NO_MEMORY : 0;
  for (int32_t v = 0; v < n && !st; ++v) {
    // The 1 taken off is the diagonal, which is no neighbour. A column with entries 3 to 5 has two
    // rows below; with one entry in its row-wise part the degree is 3.
    int32_t below = static_cast<int32_t>(h->col_start[v + 1] - h->col_start[v] - 1);
    int32_t left = static_cast<int32_t>(h->trow_start[v + 1] - h->trow_start[v]);
    deg[v] = below + left;
    if (!deg[v]) continue;
    lists[v] = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(deg[v]) * sizeof(int32_t)));
    if (!lists[v]) {
      st = ZRVERR_NO_MEMORY;
      break;
    }
    // The columns in whose strictly lower part v occurs (ascending: the
    // row-wise copy is filled column by column), then v's own rows.
    int32_t o = 0;
    // Columns left of v come first and rows below v second, so the whole list is ascending without
    // a sort.
    for (int64_t k = h->trow_start[v]; k < h->trow_start[v + 1]; ++k) lists[v][o++] = h->trow_col[k];
    for (int64_t k = h->col_start[v] + 1; k < h->col_start[v + 1]; ++k) lists[v][o++] = h->row_index[k];
  }
  if (!st) {
    int64_t ops = 0;
    st = chol_order(h->env, n, deg, lists, ORDER_MIN_DEGREE, stages, 0, order, nullptr, &ops, nullptr, 0);
    if (!st) memcpy(h->to_input, order, sizeof(int32_t) * static_cast<size_t>(n));
  }
  // The ordering consumes the lists; what a failure left is released here.
  if (lists)
    for (int32_t v = 0; v < n; ++v) mem_free(&lists[v]);
  mem_free(&deg);
  mem_free(&lists);
  mem_free(&stages);
  return st;
}

// Starts from one supernode per column, fills in the permuted matrix pattern, then merges and
// completes the rows and builds the dependency sets. DravoAnalyze releases the old solver first,
// so the set-up call creates a new one.
int analyze(DravoHandle *h) {
  int32_t n = h->n;
  Environment *env = h->env;
  TickCounter *tc = env_counter(env);
  // to_input gives the input index at a solver position, from_input the reverse. For example,
  // to_input = 2, 0, 1 yields from_input = 1, 2, 0.
  for (int32_t i = 0; i < n; ++i) h->from_input[h->to_input[i]] = i;
  auto *counts = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(n ? n : 1), sizeof(int32_t)));
  auto *ones = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(n ? n : 1) * sizeof(int32_t)));
  auto *fill = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(n ? n : 1), sizeof(int32_t)));
  int st = (!counts || !ones || !fill) ? ZRVERR_NO_MEMORY : 0;
  if (!st) {
    for (int32_t j = 0; j < n; ++j) {
      ones[j] = 1;
      for (int64_t k = h->col_start[j]; k < h->col_start[j + 1]; ++k) {
        int32_t p = h->from_input[h->row_index[k]], q = h->from_input[j];
        // An entry belongs to whichever of its two indices comes first in solver order, since the
        // permutation may move it across the diagonal. The diagonal is counted too, so each count
        // is at least 1, as indef_solver_setup demands of a one-column supernode.
        ++counts[p < q ? p : q];
      }
    }
    st = indef_solver_setup(env, &h->solver, n, n, ones, counts, 0);
  }
  if (!st) {
    IndefSolver *s = h->solver;
    for (int32_t j = 0; j < n; ++j)
      for (int64_t k = h->col_start[j] + 1; k < h->col_start[j + 1]; ++k) {
        int32_t p = h->from_input[h->row_index[k]], q = h->from_input[j];
        if (p == q) continue;
        int32_t lo = p < q ? p : q, hi = p < q ? q : p;
        // The same smaller-index rule as in the count, without the diagonal, so exactly counts[lo]
        // - 1 rows arrive. That fills the space behind rows, which indef_super_create points past
        // the supernode's own column.
        s->supernodes[lo]->rows[fill[lo]++] = hi;
      }
    // The rows were appended in input order. The merge test and the merge walk them as ascending
    // lists and would miss common rows otherwise.
    for (int32_t i = 0; i < n; ++i) sort_int_asc(fill[i], s->supernodes[i]->rows, tc);
    st = indef_merge_nested(s, tc);
    if (!st) st = indef_symbolic_rows(s, 0, 0, tc);
    if (!st) st = indef_merge_nested(s, tc);
    if (!st) st = indef_build_depend_sets_solver(s, 0, tc);
    if (!st) st = indef_save_depend_sets(s, tc);
    if (!st) {
      // The matrix record only borrows the handle: indef_matrix_free leaves colform alone, so the
      // handle has to outlive the solver.
      s->matrix->colform = h;
      mem_free(&s->matrix->aug_diag);
    }
  }
  mem_free(&counts);
  mem_free(&ones);
  mem_free(&fill);
  return st;
}

// Gathers x into solver order (malloc'd), or null when out of memory.
double *gather(const DravoHandle *h, const double *x) {
  // Comes from malloc, so callers release it with free, not mem_free. One entry is requested for n
  // = 0 because malloc(0) may return null, which would read as out of memory.
  auto *t = static_cast<double *>(malloc(sizeof(double) * static_cast<size_t>(h->n ? h->n : 1)));
  if (!t) return nullptr;
  for (int32_t i = 0; i < h->n; ++i) t[i] = x[h->to_input[i]];
  return t;
}

// Undoes gather. t and x must be different arrays, since x is overwritten while t is still being
// read.
void scatter(const DravoHandle *h, const double *t, double *x) {
  for (int32_t j = 0; j < h->n; ++j) x[j] = t[h->from_input[j]];
}

// The checks of every call that works on the solver.
int need_solver(const DravoHandle *h) {
  if (!h) return ZRVERR_NULL_POINTER;
  if (!h->solver) return ZRVERR_BAD_ARGUMENT;
  return 0;
}

}  // namespace

extern "C" {

int DravoCreate(DravoHandle **handle, int nthreads, int n, int64_t nnz, const int64_t *col_start,
                const int *row_index) {
  if (!handle) return ZRVERR_NULL_POINTER;
  *handle = nullptr;
  // Runs before anything is allocated, so a plain return is enough, and the loops below can index
  // with the caller's arrays unchecked.
  int st = check_structure(n, nnz, col_start, row_index);
  if (st) return st;
  auto *h = static_cast<DravoHandle *>(mem_calloc(1, sizeof(DravoHandle)));
  if (!h) return ZRVERR_NO_MEMORY;
  h->nthreads = nthreads;
  h->n = n;
  h->nnz = nnz;
  Environment *env = env_open(&st);
  h->env = env_has_magic(env) ? env : nullptr;
  if (!st && !h->env) st = ZRVERR_NO_ENVIRONMENT;
  if (!st) st = param_api_set_int(h->env, ZRV_PARAM_THREADS, nthreads);
  uint64_t N = static_cast<uint64_t>(n), Z = static_cast<uint64_t>(nnz), bytes = 0;
  if (!st) {
    // The widths and lengths listed here must match the takes below in number and order. The block
    // has to be zeroed, because trow_start is used as a counter first.
    if (!mem_sizeof_arrays(&bytes, 8, uint64_t(8), N + 1, uint64_t(4), Z, uint64_t(8), Z, uint64_t(8), N + 1,
                           uint64_t(4), Z - N, uint64_t(8), Z - N, uint64_t(4), N, uint64_t(4), N))
      st = ZRVERR_NO_MEMORY;
    else if (!(h->block = mem_calloc(bytes ? bytes : 1, 1)))
      st = ZRVERR_NO_MEMORY;
  }
  if (!st) {
    Carver c{static_cast<char *>(h->block)};
    h->col_start = c.take<int64_t>(N + 1);
    h->row_index = c.take<int32_t>(Z);
    h->values = c.take<double>(Z);
    h->trow_start = c.take<int64_t>(N + 1);
    h->trow_col = c.take<int32_t>(Z - N);
    h->trow_val = c.take<double>(Z - N);
    h->to_input = c.take<int32_t>(N);
    h->from_input = c.take<int32_t>(N);
    memcpy(h->col_start, col_start, sizeof(int64_t) * (N + 1));
    if (Z) memcpy(h->row_index, row_index, sizeof(int32_t) * Z);
    // Row-wise copy of the strictly lower part: count, starts, place.
    for (int32_t j = 0; j < n; ++j)
      for (int64_t k = col_start[j] + 1; k < col_start[j + 1]; ++k) ++h->trow_start[row_index[k] + 1];
    // Counts were stored one place up, so a running sum turns them into starts. With n = 3 and
    // strictly lower rows 1, 2, 2 the array goes from 0, 0, 1, 2 to 0, 0, 1, 3.
    for (int32_t r = 0; r < n; ++r) h->trow_start[r + 1] += h->trow_start[r];
    auto *next = static_cast<int64_t *>(mem_alloc((N ? N : 1) * sizeof(int64_t)));
    if (!next) {
      st = ZRVERR_NO_MEMORY;
    } else {
      for (int32_t r = 0; r < n; ++r) next[r] = h->trow_start[r];
      for (int32_t j = 0; j < n; ++j)
        for (int64_t k = col_start[j] + 1; k < col_start[j + 1]; ++k) h->trow_col[next[row_index[k]]++] = j;
      mem_free(&next);
    }
    // Both maps start as the identity, so an analysis that keeps the present ordering has a valid
    // permutation even if it is the first.
    for (int32_t i = 0; i < n; ++i) h->to_input[i] = h->from_input[i] = i;
  }
  if (st) {
    DravoFree(&h);
    return st;
  }
  *handle = h;
  return 0;
}

// The solver goes first, because its release still adds ticks to the environment's counter. The
// status returned is that of closing the environment; the handle is released whatever it is.
int DravoFree(DravoHandle **handle) {
  if (!handle || !*handle) return 0;
  DravoHandle *h = *handle;
  indef_solver_free(&h->solver, env_counter(h->env));
  mem_free(&h->block);
  int st = h->env ? env_close(&h->env) : 0;
  mem_free(handle);
  return st;
}

// An ordering of -1 takes the input order and 0 computes a minimum degree order; other values keep
// the permutation in to_input. If the ordering fails, the return comes before the old solver is
// released, so the previous analysis stays in place.
int DravoAnalyze(DravoHandle *h, int ordering) {
  if (!h) return ZRVERR_NULL_POINTER;
  if (ordering == -1) {
    for (int32_t i = 0; i < h->n; ++i) h->to_input[i] = i;
  } else if (ordering == 0) {
    int st = order_matrix(h);
    if (st) return st;
  }
  // A second analysis starts from a fresh solver.
  indef_solver_free(&h->solver, env_counter(h->env));
  return analyze(h);
}

int DravoSetValues(DravoHandle *h, const double *values) {
  if (!h) return ZRVERR_NULL_POINTER;
  if (!values && h->nnz > 0) return ZRVERR_NULL_POINTER;
  // Allocated before the values are copied, so running out of memory leaves the old values in both
  // copies.
  auto *next = static_cast<int64_t *>(mem_alloc(static_cast<uint64_t>(h->n ? h->n : 1) * sizeof(int64_t)));
  if (!next) return ZRVERR_NO_MEMORY;
  if (h->nnz) memcpy(h->values, values, sizeof(double) * static_cast<size_t>(h->nnz));
  fill_trow_values(h, next);
  mem_free(&next);
  if (h->solver) {
    // Back to the states that indef_solver_setup leaves, because whatever was derived from the old
    // values no longer holds.
    h->solver->norm_state = 0;
    h->solver->diag_ready = 0;
  }
  return 0;
}

int DravoSetDiagonal(DravoHandle *h, const double *diag) {
  if (!h) return ZRVERR_NULL_POINTER;
  if (!diag && h->n > 0) return ZRVERR_NULL_POINTER;
  // check_structure guarantees that the diagonal is the first entry of its column. The row-wise
  // copy holds no diagonal and needs no update.
  for (int32_t j = 0; j < h->n; ++j) h->values[h->col_start[j]] = diag[j];
  if (h->solver) {
    // Only the diagonal changed, so state 2 drops to 1 and not to the 0 that DravoSetValues sets;
    // states 0 and 1 stay.
    if (h->solver->norm_state == 2) h->solver->norm_state = 1;
    h->solver->diag_ready = 0;
  }
  return 0;
}

int DravoFactorize(DravoHandle *h, int pos, int zer, int neg) {
  if (pos > 0 || zer > 0 || neg > 0) {
    fprintf(stderr, "Specifying the expected inertia before factorizing is not yet supported\n");
    fprintf(stderr, "Error in function DravoFactorize: pos = %d, zer = %d, neg = %d\n", pos, zer, neg);
    return 1;
  }
  int st = need_solver(h);
  if (st) return st;
  indef_matrix_norm(h->solver, &st, env_counter(h->env));
  if (st) return st;
  return indef_factorize(h->env, h->solver);
}

// The order here is pos, neg, zer, whereas DravoFactorize takes pos, zer, neg.
int DravoGetInertia(DravoHandle *h, int *pos, int *neg, int *zer) {
  int st = need_solver(h);
  if (st) return st;
  if (!pos || !neg || !zer) return ZRVERR_NULL_POINTER;
  indef_inertia(h->env, h->solver, pos, neg, zer);
  return 0;
}

int DravoIncreaseNumerics(DravoHandle *h, double factor) {
  int st = need_solver(h);
  if (st) return st;
  if (factor < 0) {
    fprintf(stderr, "Warning: user tried to decrease numerics\n");
    fprintf(stderr, "Warning in function DravoIncreaseNumerics: %g\n", factor);
    factor = 0;
  } else if (factor != 0) {
    fprintf(stdout, "Note: multiplying deferral tolerance by %g\n", factor);
  }
  IndefSolver *s = h->solver;
  // Tested before the factor is looked at, so a return of 1 tells the caller that the tolerance is
  // already at its limit, even for a factor of 0.
  if (s->pivot_tol >= 0.1) return 1;
  // A factor of 0 (or a negative one) would set the threshold to 0, the
  // weakest pivoting, in a call meant to strengthen it: the tolerance stays.
  if (factor <= 0) return 0;
  // From the 1e-6 of the set-up, a factor of 100 gives 1e-4. A factor of 1e6 would give about 1
  // and is cut to 0.1, after which the next call returns 1.
  s->pivot_tol *= factor;
  if (s->pivot_tol >= 0.1) {
    s->pivot_tol = 0.1;
    fprintf(stderr, "Warning: Pivot tolerance now at its max value (%g)\n", 0.1);
  }
  return 0;
}

int DravoSolve(DravoHandle *h, double *x) {
  int st = need_solver(h);
  if (st) return st;
  if (!x && h->n > 0) return ZRVERR_NULL_POINTER;
  double *t = gather(h, x);
  if (!t) return ZRVERR_NO_MEMORY;
  st = indef_solve_once(h->solver, t, env_counter(h->env));
  // x is written only on success, so after a failure it still holds the right-hand side.
  if (!st) scatter(h, t, x);
  free(t);
  return st;
}

int DravoSolveRefined(DravoHandle *h, double *x, double *res_inf, double *res_one, double *res_rel) {
  int st = need_solver(h);
  if (st) return st;
  if (!x && h->n > 0) return ZRVERR_NULL_POINTER;
  double *t = gather(h, x);
  if (!t) return ZRVERR_NO_MEMORY;
  double ri = 0, r1 = 0, rr = 0;
  st = indef_solve_refined(h->env, h->solver, t, x, &ri, &r1, &rr);
  if (st == ZRVERR_NO_MEMORY) {
    // The right-hand side is still whole in t: the caller keeps it.
    for (int32_t i = 0; i < h->n; ++i) x[h->to_input[i]] = t[i];
    free(t);
    return st;
  }
  // Other failures still go through the reordering below, but the residual outputs are left
  // unwritten. Each of the three pointers may be null.
  if (st) h->solver->retries = 1;
  else {
    if (res_inf) *res_inf = ri;
    if (res_one) *res_one = r1;
    if (res_rel) *res_rel = rr;
  }
  // The solver left its result in x in solver order, and scatter can't work in place, so the
  // result moves to t first.
  if (h->n) memcpy(t, x, sizeof(double) * static_cast<size_t>(h->n));
  scatter(h, t, x);
  free(t);
  return st;
}

int DravoSolveForward(DravoHandle *h, double *v, double *w) {
  int st = need_solver(h);
  if (st) return st;
  if ((!v || !w) && h->n > 0) return ZRVERR_NULL_POINTER;
  // v and w must be distinct, or entries would be overwritten before they are read. Nothing is
  // scattered afterwards: the result stays in solver order, as DravoSolveBackward expects.
  for (int32_t i = 0; i < h->n; ++i) w[i] = v[h->to_input[i]];
  indef_solve_forward(h->solver, w, v, env_counter(h->env));
  return 0;
}

int DravoSolveBackward(DravoHandle *h, double *v, double *w) {
  int st = need_solver(h);
  if (st) return st;
  if ((!v || !w) && h->n > 0) return ZRVERR_NULL_POINTER;
  indef_solve_backward(h->solver, v, w, env_counter(h->env));
  // Brings the result back to input order, so the caller finds it in v while w keeps the solver's
  // order.
  for (int32_t i = 0; i < h->n; ++i) v[i] = w[h->from_input[i]];
  return 0;
}

int DravoSetPivotTolerance(DravoHandle *h, double value) {
  int st = need_solver(h);
  if (st) return st;
  // The value lives in the solver, so a new analysis, which makes a fresh one, returns it to 1e-6
  // and the call must be repeated.
  indef_set_pivot_tol(h->solver, value);
  return 0;
}

int DravoSetPerturbTolerance(DravoHandle *h, double value) {
  int st = need_solver(h);
  if (st) return st;
  // Likewise lost at the next analysis, which sets this tolerance back to 1.0.
  indef_set_perturb_tol(h->solver, value);
  return 0;
}

}  // extern "C"
