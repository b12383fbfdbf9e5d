// Out-of-core numeric factorization: the same panel operations as in memory,
// run subtree by subtree (in-memory subtrees leave one update matrix for the
// panels above them) and group by group (panels factorized one by one, their
// sources read back from the factor files or the update matrices). Every
// finished panel is written to the factor files.
#include <cstring>

#include "barrier/cholesky/out_of_core.h"
#include "runtime/limits.h"

namespace {

inline int32_t width(const CholEngine *e, int32_t j) { return chol_panel_width(e->map, j); }
inline int64_t storage(const CholEngine *e, int32_t j) { return chol_panel_size(width(e, j), e->count[j]); }
inline int32_t next_panel(const CholEngine *e, int32_t j) { return e->map[j] + 1; }

// Address of panel j inside the run [a, ...) held in the working storage.
inline double *in_run(const CholEngine *e, int32_t a, int32_t j) { return e->ooc->work + (e->beg[j] - e->beg[a]); }

// Termination check before a panel, as the in-memory schedule does; a stop
// is left in the abort code, which the factorization returns.
bool stopped(CholEngine *e) {
  if (e->abort_code == 0) e->abort_code = limit_check_termination(e->env);
  return e->abort_code != 0;
}

void map_rows(CholEngine *e, int32_t j) {
  const int32_t *R = e->rows[j];
  for (int32_t k = 0, r = e->count[j]; k < r; ++k) e->posmap[R[k]] = k;
}

// Zeroes and assembles panel j at S.
void assemble(CholEngine *e, int32_t j, double *S, TickCounter *ticks) {
  const int32_t w = width(e, j), r = e->count[j];
  std::memset(S, 0, sizeof(double) * static_cast<size_t>(storage(e, j)));
  chol_panel_gather(e, e->ctx, j, w, r, e->rows[j], e->formed ? e->formed + j : nullptr, e->pivots + j, S,
                    e->dscratch, ticks);
}

// The end of the rows of source s from position p on that lie in panel J.
int32_t rows_in(const CholEngine *e, int32_t s, int32_t p, int32_t J) {
  const int32_t *Rs = e->rows[s];
  const int32_t rs = e->count[s], last = e->map[J];
  int32_t end = p + 1;
  while (end < rs && Rs[end] <= last) ++end;
  return end;
}

// Update of target storage T (width wt; the position map set for its rows)
// by the rows p.. of source s whose values from row p on are Ss.
void update(CholEngine *e, int32_t s, const double *Ss, int32_t p, int32_t end, int32_t wt, double *T,
            TickCounter *ticks) {
  chol_panel_update(e, chol_update_choice(e), e->count[s], width(e, s), e->rows[s], Ss, wt, T, e->pivots + s, p, end,
                    e->posmap, e->iscratch, e->dscratch, e->kscratch, e->kernel_flags, ticks);
}

// Factorizes panel j at S with the rule the in-memory schedule uses for
// this column source, and writes it to the factor files.
int finish(CholEngine *e, int32_t j, double *S, TickCounter *ticks) {
  const int32_t w = width(e, j), r = e->count[j];
  double *inv = e->dscratch, *work = e->dscratch + CHOL_MAX_PANEL;
  if (chol_use_reg_rule(e)) chol_panel_ldlt_reg(j, r, w, S, e->pivots + j, inv, work, e, ticks);
  else chol_panel_ldlt(j, r, w, S, e->pivots + j, inv, work, e, ticks);
  // The column sources read the scratch beyond the order as zeros.
  const CholeskyFactor *f = e->ctx->factor;
  if (f->rows > e->n) {
    const int64_t end = f->rows < f->work_len ? f->rows : f->work_len;
    std::memset(e->dscratch + e->n, 0, sizeof(double) * static_cast<size_t>(end - e->n));
  }
  tick_add(ticks, 12);
  return barrier_ooc_write(e->ooc, 0, e->beg[j], storage(e, j), S, ticks);
}

}  // namespace

int barrier_ooc_factor_subtree(CholEngine *e, int32_t a, int32_t b, int64_t *upos, TickCounter *ticks) {
  OutOfCoreStore *s = e->ooc;
  s->loaded_first = a;
  s->loaded_end = b;
  for (int32_t j = a; j < b; j = next_panel(e, j)) {
    if (stopped(e)) return 0;
    double *S = in_run(e, a, j);
    map_rows(e, j);
    assemble(e, j, S, ticks);
    for (int64_t idx = e->pull_beg[j]; idx < e->pull_beg[j + 1]; ++idx) {
      const int32_t src = e->pull_src[idx], p = e->pull_pos[idx];
      const int32_t end = rows_in(e, src, p, j);
      update(e, src, in_run(e, a, src) + chol_row_offset(width(e, src), p), p, end, width(e, j), S, ticks);
    }
    int st = finish(e, j, S, ticks);
    if (st != 0) return st;
  }
  // The top panel's update matrix: one block per destination panel.
  const int32_t R = chol_panel_of(e->map, b - 1);
  s->upd_pos[R] = *upos;
  const int32_t wR = width(e, R), m = e->count[R] - wR;
  const int32_t *RR = e->rows[R];
  for (int32_t k = 0; k < m;) {
    const int32_t J = chol_panel_of(e->map, RR[wR + k]);
    int32_t d = 1;
    while (k + d < m && RR[wR + k + d] <= e->map[J]) ++d;
    for (int32_t q = k; q < m; ++q) e->posmap[RR[wR + q]] = q - k;
    const int64_t size = static_cast<int64_t>(d) * (m - k) - static_cast<int64_t>(d) * (d - 1) / 2;
    double *block = s->panel_buf;
    std::memset(block, 0, sizeof(double) * static_cast<size_t>(size));
    for (int64_t idx = e->pull_beg[J]; idx < e->pull_beg[J + 1]; ++idx) {
      const int32_t src = e->pull_src[idx], p = e->pull_pos[idx];
      if (src < a || src >= b) continue;
      const int32_t end = rows_in(e, src, p, J);
      update(e, src, in_run(e, a, src) + chol_row_offset(width(e, src), p), p, end, d, block, ticks);
    }
    int st = barrier_ooc_write(s, 1, *upos, size, block, ticks);
    if (st != 0) return st;
    *upos += size;
    k += d;
    tick_add(ticks, 4);
  }
  return 0;
}

int barrier_ooc_factor_panels(CholEngine *e, int32_t a, int32_t b, TickCounter *ticks) {
  OutOfCoreStore *s = e->ooc;
  s->loaded_first = a;
  s->loaded_end = b;
  int64_t *applied = s->scratch;
  for (int32_t j = 0; j < e->n; ++j) applied[j] = -1;
  for (int32_t j = a; j < b; j = next_panel(e, j)) {
    map_rows(e, j);
    assemble(e, j, in_run(e, a, j), ticks);
  }
  for (int32_t m = a; m < b; m = next_panel(e, m)) {
    if (stopped(e)) return 0;
    for (int64_t idx = e->pull_beg[m]; idx < e->pull_beg[m + 1]; ++idx) {
      const int32_t src = e->pull_src[idx], h = e->pull_pos[idx];
      const int32_t kind = s->panel_state[src];
      if ((kind != 1 && kind != 2) || applied[src] >= 0) continue;
      const int32_t ws = width(e, src), rs = e->count[src], ms = rs - ws;
      const int32_t *Rs = e->rows[src];
      const double *Ss = nullptr;
      if (kind == 2) {
        int st = 0;
        Ss = barrier_ooc_panel(e, src, h, 0, &st, ticks);
        if (!Ss) return st;
      }
      // The source's rows from h on, by destination panel inside the group.
      for (int32_t i = h; i < rs && Rs[i] < b;) {
        const int32_t J = chol_panel_of(e->map, Rs[i]);
        const int32_t end = rows_in(e, src, i, J);
        map_rows(e, J);
        double *T = in_run(e, a, J);
        if (kind == 2) {
          update(e, src, Ss + (chol_row_offset(ws, i) - chol_row_offset(ws, h)), i, end, width(e, J), T, ticks);
        } else {
          const int64_t k = i - ws, d = end - i;
          const int64_t pos = s->upd_pos[src] + ms * k - k * (k - 1) / 2;
          const int64_t size = d * (ms - k) - d * (d - 1) / 2;
          int st = barrier_ooc_read(s, 1, pos, size, s->panel_buf, ticks);
          if (st != 0) return st;
          chol_block_add(static_cast<int32_t>(ms - k), static_cast<int32_t>(d), Rs + i, s->panel_buf, width(e, J), T,
                         e->iscratch, e->posmap, ticks);
        }
        i = end;
      }
      applied[src] = m;
      tick_add(ticks, 3);
    }
    map_rows(e, m);
    int st = finish(e, m, in_run(e, a, m), ticks);
    if (st != 0) return st;
  }
  return 0;
}

int barrier_ooc_factor(CholEngine *e, TickCounter *ticks) {
  OutOfCoreStore *s = e->ooc;
  const int32_t n = e->n;
  int64_t upos = 0;
  for (int32_t j = 0; j < n && e->abort_code == 0;) {
    int32_t end = j;
    int st = 0;
    if (s->panel_state[j] == 2) {
      // A group: following state-2 panels within the budget.
      int64_t used = 0;
      while (end < n && s->panel_state[end] == 2 && (end == j || used + storage(e, end) <= s->budget)) {
        used += storage(e, end);
        end = next_panel(e, end);
      }
      st = barrier_ooc_factor_panels(e, j, end, ticks);
    } else {
      // An in-memory subtree up to its state-1 top panel (or the last panel).
      int32_t R = j;
      while (next_panel(e, R) < n && s->panel_state[R] != 1) R = next_panel(e, R);
      end = next_panel(e, R);
      st = barrier_ooc_factor_subtree(e, j, end, &upos, ticks);
    }
    if (st != 0) return st;
    j = end;
    tick_add(ticks, 2);
  }
  s->loaded_first = s->loaded_end = -1;
  return 0;
}
