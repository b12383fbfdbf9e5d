// Forward (x <- L⁻¹x) and backward (x <- L⁻ᵀx) solves with the unit lower
// factor L, in factor order, for one or two right-hand sides that share every
// load of the factor. With several threads the solves' task list is
// followed (the factor's, with each chain of single panels up the tree joined
// into one task): subtree tasks are solved independently, the chains above
// them panel by panel, each panel waiting only on the done flags of the
// panels it depends on outside its chain.
// With one thread (a factor too small to pay for more, see
// chol_solve_threads, or one out of core) the panels run in column order
// (forward) or reverse column order (backward). Every entry receives its
// updates in the same order either way, so the solution does not depend on
// the threads that compute it.
#include <cstring>

#include "barrier/cholesky/cholesky_internal.h"
#include "runtime/mt/team.h"

namespace {

enum { MODE_FORWARD = 1, MODE_BACKWARD = 2 };

// The values of panel j, in memory or through the out-of-core store.
inline const double *values_of(CholEngine *e, int32_t j, int mode, int *st, TickCounter *tc) {
  if (!e->ooc) return e->values + e->beg[j];
  return barrier_ooc_panel(e, j, 0, mode, st, tc);
}

// Σ_k L(i, k)·x[base + k] over a row of w values.
inline double row_dot(const double *row, const double *x, int32_t w) {
  double s0 = 0, s1 = 0;
  int32_t k = 0;
  for (; k + 2 <= w; k += 2) {
    s0 += row[k] * x[k];
    s1 += row[k + 1] * x[k + 1];
  }
  if (k < w) s0 += row[k] * x[k];
  return s0 + s1;
}

// Row-oriented substitution over the triangle of a panel of width w.
template <int NV> void forward_triangle(const double *L, int32_t j, int32_t w, double *const *x) {
  for (int32_t i = 1; i < w; i++) {
    const double *row = L + chol_row_offset(w, i);
    for (int v = 0; v < NV; v++) x[v][j + i] -= row_dot(row, x[v] + j, i);
  }
}

template <int NV> uint64_t forward_charge(int32_t w, int32_t rows, uint64_t scanned) {
  uint64_t c;
  if (w == 1)
    c = 3 * static_cast<uint64_t>(rows) - 2;
  else if (w == 2)
    c = 3 * static_cast<uint64_t>(rows) - 5;
  else {
    uint64_t off = static_cast<uint64_t>(rows - w);
    c = static_cast<uint64_t>(w) * (w + 2) + 3 + 5 * static_cast<uint64_t>(w + 1) * (off / 4) +
        2 * static_cast<uint64_t>(w + 1) * (off % 4);
  }
  return NV * c + scanned;
}

// Forward scatter kernel: solves panel j's triangle, then subtracts its
// contribution from its off-diagonal rows below the row limit.
template <int NV> int fsolve_scatter(CholEngine *e, int32_t j, int32_t lim, double *const *x, TickCounter *tc) {
  int st = 0;
  const double *L = values_of(e, j, MODE_FORWARD, &st, tc);
  if (!L) return st;
  const int32_t w = chol_panel_width(e->map, j);
  int32_t r = e->count[j];
  const int32_t *R = e->rows[j];
  uint64_t scanned = 0;
  if (R[r - 1] >= lim) {
    int32_t k = w;
    while (k < r && R[k] < lim) k++;
    scanned = static_cast<uint64_t>(k - w) + 1;
    r = k;
  }
  if (w == 1) {
    for (int v = 0; v < NV; v++) {
      const double xj = x[v][j];
      for (int32_t i = 1; i < r; i++) x[v][R[i]] -= L[i] * xj;
    }
  } else if (w == 2) {
    for (int v = 0; v < NV; v++) {
      x[v][j + 1] -= L[1] * x[v][j];
      const double a = x[v][j], b = x[v][j + 1];
      for (int32_t i = 2; i < r; i++) {
        const double *row = L + chol_row_offset(2, i);
        x[v][R[i]] -= row[0] * a + row[1] * b;
      }
    }
  } else {
    forward_triangle<NV>(L, j, w, x);
    for (int32_t i = w; i < r; i++) {
      const double *row = L + chol_row_offset(w, i);
      for (int v = 0; v < NV; v++) x[v][R[i]] -= row_dot(row, x[v] + j, w);
    }
  }
  tick_add(tc, forward_charge<NV>(w, r, scanned));
  return 0;
}

// Forward gather kernel: subtracts the contributions of the panels in j's
// pull list (waiting for each when flags are given), then solves j's triangle.
template <int NV> int fsolve_gather(CholEngine *e, int32_t j, int32_t *flags, double *const *x, TickCounter *tc) {
  int st = 0;
  const int32_t last = e->map[j];
  uint64_t work = 0;
  for (int64_t idx = e->pull_beg[j], end = e->pull_beg[j + 1]; idx < end; idx++) {
    const int32_t s = e->pull_src[idx], p = e->pull_pos[idx];
    const double *Ls = values_of(e, s, MODE_FORWARD, &st, tc);
    if (!Ls) return st;
    const int32_t ws = chol_panel_width(e->map, s), rs = e->count[s];
    const int32_t *Rs = e->rows[s];
    int32_t stop = p + 1;
    while (stop < rs && Rs[stop] <= last) stop++;
    if (flags) chol_flag_wait(flags, s);
    for (int32_t i = p; i < stop; i++) {
      const double *row = Ls + chol_row_offset(ws, i);
      for (int v = 0; v < NV; v++) x[v][Rs[i]] -= row_dot(row, x[v] + s, ws);
    }
    work += NV * static_cast<uint64_t>(stop - p) * (2 * static_cast<uint64_t>(ws) + 1) + 3;
  }
  const double *L = values_of(e, j, MODE_FORWARD, &st, tc);
  if (!L) return st;
  const int32_t w = chol_panel_width(e->map, j);
  forward_triangle<NV>(L, j, w, x);
  tick_add(tc, work + NV * static_cast<uint64_t>(w) * (w + 1) + 3);
  return 0;
}

// Applies off-diagonal row positions [a, b) of panel j to its own entries.
template <int NV> void backward_rows(const double *L, int32_t j, int32_t w, const int32_t *R, int32_t a, int32_t b,
                                     double *const *x) {
  for (int32_t i = a; i < b; i++) {
    const double *row = L + chol_row_offset(w, i);
    for (int v = 0; v < NV; v++) {
      const double xi = x[v][R[i]];
      double *xj = x[v] + j;
      for (int32_t k = 0; k < w; k++) xj[k] -= row[k] * xi;
    }
  }
}

// The transposed triangle of panel j from its last row up.
template <int NV> void backward_triangle(const double *L, int32_t j, int32_t w, double *const *x) {
  for (int32_t i = w - 1; i >= 1; i--) {
    const double *row = L + chol_row_offset(w, i);
    for (int v = 0; v < NV; v++) {
      const double xi = x[v][j + i];
      double *xj = x[v] + j;
      for (int32_t k = 0; k < i; k++) xj[k] -= row[k] * xi;
    }
  }
}

template <int NV> uint64_t backward_charge(int32_t w, int32_t r) {
  return NV * (static_cast<uint64_t>(w) * (w + 2) + 3 + 2 * static_cast<uint64_t>(w + 1) * (r - w));
}

// Backward kernel: subtracts the contributions of j's off-diagonal rows, then
// solves j's transposed triangle.
template <int NV> int bsolve_panel(CholEngine *e, int32_t j, double *const *x, TickCounter *tc) {
  int st = 0;
  const double *L = values_of(e, j, MODE_BACKWARD, &st, tc);
  if (!L) return st;
  const int32_t w = chol_panel_width(e->map, j), r = e->count[j];
  const int32_t *R = e->rows[j];
  backward_rows<NV>(L, j, w, R, w, r, x);
  backward_triangle<NV>(L, j, w, x);
  tick_add(tc, backward_charge<NV>(w, r));
  return 0;
}

// Backward waiting kernel: the off-diagonal rows taken group by group from
// the first, each group the rows of one panel, waiting for that panel. The
// rows are applied in the order of bsolve_panel, so that a solve gives the
// same numbers whichever task split or thread count runs it.
template <int NV> int bsolve_panel_wait(CholEngine *e, int32_t j, int32_t *flags, double *const *x,
                                        TickCounter *tc) {
  int st = 0;
  const double *L = values_of(e, j, MODE_BACKWARD, &st, tc);
  if (!L) return st;
  const int32_t w = chol_panel_width(e->map, j), r = e->count[j];
  const int32_t *R = e->rows[j];
  int32_t lo = w;
  uint64_t groups = 0;
  while (lo < r) {
    const int32_t h = chol_panel_of(e->map, R[lo]);
    const int32_t last = e->map[h];
    int32_t hi = lo + 1;
    while (hi < r && R[hi] <= last) hi++;
    if (flags) chol_flag_wait(flags, h);
    backward_rows<NV>(L, j, w, R, lo, hi, x);
    lo = hi;
    groups++;
  }
  backward_triangle<NV>(L, j, w, x);
  tick_add(tc, backward_charge<NV>(w, r) + groups);
  return 0;
}

// Columns [*first, *end) of solve task k; true when it is a subtree of
// several panels, false when it is a chain of single panels.
inline bool solve_task_span(const CholEngine *e, int32_t k, int32_t *first, int32_t *end) {
  const int32_t a = e->solve_tasks[k], b = e->solve_tasks[k + 1];
  *first = e->task_first[a];
  *end = e->task_end[b - 1];
  return b - a == 1 && *end != e->map[*first] + 1;
}

// Task k of a parallel forward solve: a subtree scatters inside itself; the
// panels of a chain gather in turn, each waiting on its sources outside the
// chain. Returns the panel count.
template <int NV> uint64_t forward_task(CholEngine *e, int32_t k, double *const *x, TickCounter *own) {
  int32_t first, end;
  const bool subtree = solve_task_span(e, k, &first, &end);
  uint64_t panels = 0;
  for (int32_t J = first; J < end; J = e->map[J] + 1, panels++) {
    if (subtree)
      fsolve_scatter<NV>(e, J, end, x, own);
    else
      fsolve_gather<NV>(e, J, e->done, x, own);
    chol_flag_store(e->done, J, 1);
  }
  return panels;
}

// Task k of a parallel backward solve: its last panel waits for the owners
// of its off-diagonal rows, the panels below it follow; in a chain every
// panel waits, since the rows of a lower panel may lie in panels outside it.
template <int NV> uint64_t backward_task(CholEngine *e, int32_t k, double *const *x, TickCounter *own) {
  int32_t first, end;
  const bool subtree = solve_task_span(e, k, &first, &end);
  int32_t J = chol_panel_of(e->map, end - 1);
  bsolve_panel_wait<NV>(e, J, e->done, x, own);
  chol_flag_store(e->done, J, 1);
  uint64_t panels = 1;
  while (J > first) {
    J = chol_panel_of(e->map, J - 1);
    if (subtree)
      bsolve_panel<NV>(e, J, x, own);
    else
      bsolve_panel_wait<NV>(e, J, e->done, x, own);
    chol_flag_store(e->done, J, 1);
    panels++;
  }
  return panels;
}

// Task loop of a parallel solve: forward takes the tasks upwards, backward
// downwards; each task's ticks are folded in that order.
template <int NV, int MODE> void solve_worker(WorkerRecord *, void *arg) {
  CholEngine *e = static_cast<CholEngine *>(arg);
  double *x[2] = {e->rhs1, e->rhs2};
  TickCounter *own = e->own_ticks;
  const int dir = MODE == MODE_FORWARD ? 1 : -1;
  int32_t last = -1;
  uint64_t start = 0;
  for (;;) {
    const int32_t t = chol_task_next(e, last, start, dir);
    if (t < 0 || t >= e->run_tasks) break;
    start = chol_tick_read(own);
    const uint64_t panels = MODE == MODE_FORWARD ? forward_task<NV>(e, t, x, own) : backward_task<NV>(e, t, x, own);
    tick_add(own, panels + 1);
    last = t;
  }
  chol_task_done(e, dir);
}

template <int NV> int solve(CholeskyFactor *f, double *const *x, int mode, TickCounter *ticks) {
  if (!f || !f->engine) return ZRVERR_NULL_POINTER;
  const int32_t n = f->dim;
  if (n <= 0) return 0;  // nothing to solve (every row dependent)
  CholEngine *e = f->engine;
  if (!ticks) ticks = env_counter(e->env);
  const int32_t T = e->solve_task_count;
  if (e->done) std::memset(e->done, 0, sizeof(int32_t) * n);
  uint64_t bytes = 0;
  if (!mem_sizeof_arrays(&bytes, 2, sizeof(uint64_t), static_cast<uint64_t>(T), sizeof(int32_t),
                         static_cast<uint64_t>(T)))
    return ZRVERR_NO_MEMORY;
  char *block = static_cast<char *>(mem_calloc(bytes ? bytes : 1, 1));
  if (!block) return ZRVERR_NO_MEMORY;
  uint64_t *task_ticks = reinterpret_cast<uint64_t *>(block);
  int32_t *state = reinterpret_cast<int32_t *>(block + ((sizeof(uint64_t) * T + 15) & ~uint64_t{15}));
  int32_t next = mode == MODE_FORWARD ? 0 : T - 1, fold = next;
  const uint64_t now = chol_tick_read(ticks);
  const int32_t run = e->ooc ? 1 : chol_solve_threads(e);
  for (int32_t t = 0; t < run; t++) {
    CholEngine *r = &e[t];
    r->solve_kind = mode;
    r->rhs1 = x[0];
    r->rhs2 = NV == 2 ? x[1] : nullptr;
    r->next_task = &next;
    r->run_tasks = T;
    r->tick_divisor = run;
    r->caller_ticks = ticks;
    __atomic_store_n(&r->own_ticks->count, now, __ATOMIC_RELAXED);
    r->task_ticks = task_ticks;
    r->task_state = state;
    r->fold_pos = &fold;
    e->tasks[t].fn = mode == MODE_FORWARD ? solve_worker<NV, MODE_FORWARD> : solve_worker<NV, MODE_BACKWARD>;
  }
  tick_add(ticks, static_cast<uint64_t>(T / 2) + T + e->threads + 3);

  int st = 0;
  if (run == 1) {
    if (mode == MODE_FORWARD) {
      uint64_t panels = 0;
      if (e->map[0] + 1 == n) {
        st = fsolve_gather<NV>(e, 0, nullptr, x, ticks);
        if (!st && e->done) chol_flag_store(e->done, 0, 1);
        panels = 1;
      } else {
        for (int32_t J = 0; J < n && !st; J = e->map[J] + 1, panels++) {
          st = fsolve_scatter<NV>(e, J, n, x, ticks);
          if (!st && e->done) chol_flag_store(e->done, J, 1);
        }
      }
      if (!st) tick_add(ticks, panels + 1);
    } else {
      int32_t J = chol_panel_of(e->map, n - 1);
      st = bsolve_panel_wait<NV>(e, J, nullptr, x, ticks);
      if (!st && e->done) chol_flag_store(e->done, J, 1);
      while (!st && J > 0) {
        J = chol_panel_of(e->map, J - 1);
        st = bsolve_panel<NV>(e, J, x, ticks);
        if (!st && e->done) chol_flag_store(e->done, J, 1);
      }
    }
  } else {
    st = team_run_tasks(e->env, run, e->tasks);
    if (!st) chol_charge_finished_tasks(e, mode == MODE_FORWARD ? 1 : -1);
  }
  mem_free(&block);
  return st;
}

}  // namespace

int chol_forward_solve(CholeskyFactor *f, double *x, TickCounter *ticks) {
  double *v[1] = {x};
  return solve<1>(f, v, MODE_FORWARD, ticks);
}

int chol_forward_solve2(CholeskyFactor *f, double *x1, double *x2, TickCounter *ticks) {
  double *v[2] = {x1, x2};
  return solve<2>(f, v, MODE_FORWARD, ticks);
}

int chol_backward_solve(CholeskyFactor *f, double *x, TickCounter *ticks) {
  double *v[1] = {x};
  return solve<1>(f, v, MODE_BACKWARD, ticks);
}

int chol_backward_solve2(CholeskyFactor *f, double *x1, double *x2, TickCounter *ticks) {
  double *v[2] = {x1, x2};
  return solve<2>(f, v, MODE_BACKWARD, ticks);
}
