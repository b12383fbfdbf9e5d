// The augmented-system factor's own numeric back end: a left-looking
// supernodal L·D·L' with threshold 1x1/2x2 pivots. A supernode with rows
// below its pivots hands a column that passes no pivot test to its parent,
// where it becomes the parent's last pivot column; a root takes its best
// candidate instead. Also the inertia, the solves, the preconditioned
// conjugate-gradient refinement and the product with K. With solver_kind 1
// every operation goes to the IndefSolver through the link.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "barrier/augmented/augmented_factor.h"
#include "barrier/indefinite/indefinite_solver.h"
#include "model/glue.h"
#include "model/problem.h"
#include "model/qpdata.h"

namespace {

constexpr double kZeroRel = 1e-14;

// One supernode under factorization.
struct Front {
  AugSystemFactor *f;
  int32_t t;
  int32_t R, P, W;  // rows, pivot columns (shrinks by delays), allocated columns
  double *B;        // R x W, column-major
  int32_t *rows;    // the row list of t
  int32_t *kind;
  int32_t *pos;     // matrix index -> place in the row list of t, -1 elsewhere
  double u;
  int32_t ncolumns;  // indices below this are columns of the problem
  double &at(int32_t r, int32_t c) { return B[static_cast<int64_t>(c) * R + r]; }
  double scale(int32_t place) const {
    const int32_t v = rows[place];
    return std::max(-f->diag_neg[v], f->diag_pos[v]);
  }
  double colmax(int32_t c, int32_t from) {
    double m = 0.0;
    for (int32_t r = from; r < R; ++r) m = std::max(m, std::fabs(at(r, c)));
    return m;
  }
  // Exchanges places a and b: row list, block rows and block columns.
  void swap(int32_t a, int32_t b) {
    if (a == b) return;
    std::swap(rows[a], rows[b]);
    pos[rows[a]] = a;
    pos[rows[b]] = b;
    for (int32_t c = 0; c < W; ++c) std::swap(at(a, c), at(b, c));
    for (int32_t r = 0; r < R; ++r) std::swap(at(r, a), at(r, b));
  }
  void add_diag(int32_t v, double change) {
    if (change > 0) f->diag_pos[v] += change;
    else f->diag_neg[v] += change;
  }
};

// Adds the column of K (or of Q) of matrix index v into block column c.
void assemble_column(const Problem *lp, const AugWork *work, int with_q, int kind, Front *fr, int32_t c) {
  const int32_t v = fr->rows[c];
  auto put = [fr, c](int32_t index, double value) {
    const int32_t p = fr->pos[index];
    if (p >= 0) fr->at(p, c) += value;
  };
  const LpData *d = lp->data;
  const double sigma = static_cast<double>(d->objsense);
  const QMatrix *q = lp->qp ? lp->qp->qmat : nullptr;
  if (kind == AUG_KIND_Q) {
    const int32_t col = q->qpos_col[v];
    if (q->separable) {
      put(v, sigma * q->diag[col]);
      return;
    }
    for (int32_t e = 0; e < q->qcnt[col]; ++e) {
      const int32_t p = q->col_qpos[q->qind[q->qbeg[col] + e]];
      if (p >= 0) put(p, sigma * q->qval[q->qbeg[col] + e]);
    }
    return;
  }
  const int32_t n = d->ncols_total;
  put(v, work->diag[v]);
  if (v < n) {
    if (with_q && q && v < d->ncols) {
      if (q->separable) {
        if (q->diag) put(v, -sigma * q->diag[v]);
      } else {
        for (int32_t e = 0; e < q->qcnt[v]; ++e)
          put(q->qind[q->qbeg[v] + e], -sigma * q->qval[q->qbeg[v] + e]);
      }
    }
    for (int64_t e = d->matbeg[v]; e < d->matend[v]; ++e) put(n + d->matind[e], d->matval[e]);
  } else {
    const int32_t r = v - n;
    for (int64_t e = work->row_start[r]; e < work->row_start[r + 1]; ++e) put(work->row_col[e], work->row_val[e]);
  }
}

// Moves the column at place j of t to its parent as the parent's last pivot
// column. 1001 when the parent's row list cannot grow.
int delay_to_parent(Front *fr, int32_t j) {
  AugSystemFactor *f = fr->f;
  const int32_t p = f->sn_parent[fr->t];
  fr->swap(j, fr->P - 1);
  const int32_t v = fr->rows[fr->P - 1];
  const int32_t len = f->sn_rows[p];
  auto *grown = static_cast<int32_t *>(mem_realloc(f->sn_row_index[p], (static_cast<uint64_t>(len) + 1) * sizeof(int32_t)));
  if (!grown) return ZRVERR_NO_MEMORY;
  f->sn_row_index[p] = grown;
  const int32_t at = f->sn_cols[p];
  memmove(grown + at + 1, grown + at, static_cast<size_t>(len - at) * sizeof(int32_t));
  grown[at] = v;
  f->sn_rows[p] += 1;
  f->sn_cols[p] += 1;
  f->supernode_of[v] = p;
  f->inv_perm[v] = AUG_STATE_NEW;
  fr->P -= 1;
  f->sn_cols[fr->t] = fr->P;
  return 0;
}

// Pivot at place j of a root front (no rows below its pivots): the first
// candidate that passes, else the best by ratio; never delays.
int choose_root(Front *fr, int32_t j, double *cmax) {
  const double u = fr->u;
  double best = 0.0;
  int32_t best1 = -1, besti = -1, bestc = -1;
  for (int32_t c = j; c < fr->P; ++c) {
    cmax[c] = fr->colmax(c, j);
    const double dc = fr->at(c, c);
    if (cmax[c] < kZeroRel * fr->scale(c)) {
      fr->swap(c, j);
      fr->kind[j] = AUG_PIVOT_ZERO;
      std::swap(cmax[c], cmax[j]);
      return 0;
    }
    if (std::fabs(dc) > u * cmax[c]) {
      fr->swap(c, j);
      fr->kind[j] = AUG_PIVOT_1X1;
      return 0;
    }
    if (std::fabs(dc) / cmax[c] > best) best = std::fabs(dc) / cmax[c], best1 = c, besti = bestc = -1;
    for (int32_t i = j; i < c; ++i) {
      const double di = fr->at(i, i), e = fr->at(c, i);
      const double det = std::fabs(di * dc - e * e);
      const double g = std::max(std::fabs(cmax[c] * di) + std::fabs(e * cmax[i]),
                                std::fabs(cmax[c] * e) + std::fabs(cmax[i] * dc));
      if (det > u * g) {
        fr->swap(i, j);
        fr->swap(c, j + 1);
        fr->kind[j] = AUG_PIVOT_2X2_FIRST;
        fr->kind[j + 1] = AUG_PIVOT_2X2_SECOND;
        return 0;
      }
      if (det / g > best) best = det / g, besti = i, bestc = c, best1 = -1;
    }
  }
  if (best1 >= 0) {
    fr->swap(best1, j);
    fr->kind[j] = AUG_PIVOT_1X1;
  } else if (besti >= 0) {
    fr->swap(besti, j);
    fr->swap(bestc, j + 1);
    fr->kind[j] = AUG_PIVOT_2X2_FIRST;
    fr->kind[j + 1] = AUG_PIVOT_2X2_SECOND;
  } else {
    fr->kind[j] = AUG_PIVOT_ZERO;
  }
  return 0;
}

// Pivot at place j of a front with rows below its pivots: 1x1 (columns of the
// problem already at u²), a 2x2 with the largest entry inside the pivot
// block, or a delay to the parent. The kind at j stays undecided when every
// remaining column was delayed.
int choose_with_rows(Front *fr, int32_t j) {
  const double u = fr->u;
  while (j < fr->P) {
    const double a = fr->at(j, j);
    const double amax = fr->colmax(j, j);
    int32_t r = -1;
    double rbest = std::fabs(a);
    for (int32_t i = j + 1; i < fr->P; ++i)
      if (std::fabs(fr->at(i, j)) > rbest) rbest = std::fabs(fr->at(i, j)), r = i;
    if (amax < kZeroRel * fr->scale(j)) {
      fr->kind[j] = AUG_PIVOT_ZERO;
      return 0;
    }
    if (std::fabs(a) > u * amax || (fr->rows[j] < fr->ncolumns && std::fabs(a) > u * u * amax)) {
      fr->kind[j] = AUG_PIVOT_1X1;
      return 0;
    }
    if (r >= 0) {
      const double s = fr->at(r, r), e = fr->at(r, j);
      const double smax = fr->colmax(r, j);
      if (smax < kZeroRel * fr->scale(r)) {
        fr->swap(r, j);
        fr->kind[j] = AUG_PIVOT_ZERO;
        return 0;
      }
      if (std::fabs(s) > u * smax) {
        fr->swap(r, j);
        fr->kind[j] = AUG_PIVOT_1X1;
        return 0;
      }
      if (std::fabs(a * s - e * e) >
          u * std::max(std::fabs(amax * e) + std::fabs(a * smax), std::fabs(amax * s) + std::fabs(smax * e))) {
        fr->swap(r, j + 1);
        fr->kind[j] = AUG_PIVOT_2X2_FIRST;
        fr->kind[j + 1] = AUG_PIVOT_2X2_SECOND;
        return 0;
      }
    }
    const int st = delay_to_parent(fr, j);
    if (st) return st;
  }
  return 0;
}

// Eliminates the pivots of one assembled front.
int eliminate(Front *fr, TickCounter *tc) {
  double *cmax = nullptr;
  if (fr->R == fr->P && fr->P > 0) {
    cmax = static_cast<double *>(mem_alloc(static_cast<uint64_t>(fr->P) * sizeof(double)));
    if (!cmax) return ZRVERR_NO_MEMORY;
  }
  int status = 0;
  for (int32_t j = 0; j < fr->P;) {
    fr->kind[j] = AUG_PIVOT_UNDECIDED;
    status = fr->R == fr->P ? choose_root(fr, j, cmax) : choose_with_rows(fr, j);
    if (status || j >= fr->P || fr->kind[j] == AUG_PIVOT_UNDECIDED) break;
    const int32_t R = fr->R, P = fr->P;
    tick_add(tc, static_cast<uint64_t>(R) * static_cast<uint64_t>(P - j));
    if (fr->kind[j] == AUG_PIVOT_2X2_FIRST) {
      for (int32_t r = 0; r < j; ++r) fr->at(r, j) = fr->at(r, j + 1) = 0.0;
      fr->at(j, j + 1) = 0.0;
      const double d11 = fr->at(j, j), d21 = fr->at(j + 1, j), d22 = fr->at(j + 1, j + 1);
      const double det = d11 * d22 - d21 * d21;
      for (int32_t k = j + 2; k < P; ++k) {
        const double b1 = fr->at(k, j), b2 = fr->at(k, j + 1);
        const double h = -(d22 * b1 - d21 * b2) / det, g = -(d11 * b2 - d21 * b1) / det;
        fr->add_diag(fr->rows[k], b1 * h + b2 * g);
        for (int32_t m = 0; m < R; ++m) fr->at(m, k) += fr->at(m, j) * h + fr->at(m, j + 1) * g;
      }
      j += 2;
    } else if (fr->kind[j] == AUG_PIVOT_ZERO || fr->at(j, j) == 0.0) {
      // A 1x1 pivot of exactly 0 is a zero pivot: the solves give 0 there.
      fr->kind[j] = AUG_PIVOT_ZERO;
      for (int32_t r = 0; r < R; ++r) fr->at(r, j) = 0.0;
      j += 1;
    } else {
      const double p = fr->at(j, j);
      for (int32_t r = 0; r < j; ++r) fr->at(r, j) = 0.0;
      for (int32_t r = j + 1; r < R; ++r) fr->at(r, j) /= p;
      for (int32_t k = j + 1; k < P; ++k) {
        const double lk = fr->at(k, j);
        if (lk == 0.0) continue;
        fr->add_diag(fr->rows[k], -p * lk * lk);
        for (int32_t m = 0; m < R; ++m) fr->at(m, k) -= fr->at(m, j) * p * lk;
      }
      j += 1;
    }
  }
  mem_free(&cmax);
  return status;
}

// Adds the updates of descendant e to the front of t (state -2 marks t's
// pivot columns, 1 what is eliminated).
void update_from(AugSystemFactor *f, int32_t e, Front *fr, TickCounter *tc) {
  const int32_t Re = f->sn_rows[e], Pe = f->sn_cols[e];
  const int32_t *rows = f->sn_row_index[e];
  const int32_t *kind = f->sn_pivot_kind[e];
  const double *B = f->sn_block[e];
  const int32_t *state = f->inv_perm;
  auto at = [B, Re](int32_t r, int32_t c) { return B[static_cast<int64_t>(c) * Re + r]; };
  for (int32_t c = 0; c < Pe; ++c) {
    if (kind[c] != AUG_PIVOT_1X1 && kind[c] != AUG_PIVOT_2X2_FIRST) continue;
    const bool pair = kind[c] == AUG_PIVOT_2X2_FIRST;
    const int32_t below = pair ? c + 2 : c + 1;
    const double d11 = at(c, c), d21 = pair ? at(c + 1, c) : 0.0, d22 = pair ? at(c + 1, c + 1) : 0.0;
    const double det = d11 * d22 - d21 * d21;
    for (int32_t r = std::max(below, Pe); r < Re; ++r) {
      const int32_t v = rows[r];
      if (state[v] != AUG_STATE_PIVOT) continue;
      const int32_t col = fr->pos[v];
      if (col < 0) continue;
      double h1, h2 = 0.0;
      if (pair) {  // D^-1 times the stored pair of row r
        h1 = (d22 * at(r, c) - d21 * at(r, c + 1)) / det;
        h2 = (d11 * at(r, c + 1) - d21 * at(r, c)) / det;
      } else {
        h1 = d11 * at(r, c);
      }
      for (int32_t q = std::max(below, Pe); q < Re; ++q) {
        if (state[rows[q]] == AUG_STATE_DONE) continue;
        const int32_t place = fr->pos[rows[q]];
        if (place < 0) continue;
        fr->at(place, col) -= pair ? at(q, c) * h1 + at(q, c + 1) * h2 : at(q, c) * h1;
      }
      tick_add(tc, static_cast<uint64_t>(Re));
    }
    if (pair) ++c;
  }
}

void free_blocks(AugSystemFactor *f) {
  for (int32_t s = 0; s < f->supernode_count; ++s) {
    if (f->sn_block) mem_free(&f->sn_block[s]);
    if (f->sn_pivot_kind) mem_free(&f->sn_pivot_kind[s]);
  }
}

}  // namespace

void augsys_factor_numeric_free(AugSystemFactor *f, TickCounter *tc) {
  if (!f) return;
  free_blocks(f);
  tick_add(tc, static_cast<uint64_t>(f->supernode_count > 0 ? f->supernode_count : 0));
  if (f->solver_kind == 1) augsys_indef_free(f, tc);
}

int augsys_factor_numeric(Environment *env, Problem *lp, AugWork *work, AugSystemFactor *f, int with_q,
                          int kind) {
  if (f->solver_kind == 1) return augsys_indef_refactor(env, work, f);
  TickCounter *tc = env_counter(env);
  free_blocks(f);
  const int32_t dim = f->dim, S = f->supernode_count;
  auto *scratch = static_cast<int32_t *>(mem_alloc((static_cast<uint64_t>(dim) + S + 1) * sizeof(int32_t)));
  if (!scratch) return ZRVERR_NO_MEMORY;
  int32_t *pos = scratch, *queue = scratch + dim;
  for (int32_t i = 0; i < dim; ++i) pos[i] = -1, f->inv_perm[i] = AUG_STATE_NEW;
  Front fr{};
  fr.f = f;
  fr.pos = pos;
  fr.u = kParamAugPivotTol.get(env);
  fr.ncolumns = kind == AUG_KIND_Q ? dim : lp->data->ncols_total;
  int status = 0;
  for (int32_t t = 0; t < S && !status; ++t) {
    const int32_t R = f->sn_rows[t], P = f->sn_cols[t];
    int32_t *rows = f->sn_row_index[t];
    for (int32_t c = 0; c < P; ++c) f->inv_perm[rows[c]] = AUG_STATE_PIVOT;
    for (int32_t e = 0; e < R; ++e) pos[rows[e]] = e;
    const int64_t cells = static_cast<int64_t>(R) * P;
    if (cells > INT32_MAX) {
      status = ZRVERR_NO_MEMORY;
      break;
    }
    f->sn_block[t] = static_cast<double *>(mem_calloc(static_cast<uint64_t>(cells ? cells : 1), sizeof(double)));
    f->sn_pivot_kind[t] = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(P ? P : 1) * sizeof(int32_t)));
    if (!f->sn_block[t] || !f->sn_pivot_kind[t]) {
      status = ZRVERR_NO_MEMORY;
      break;
    }
    fr.t = t;
    fr.R = R;
    fr.P = fr.W = P;
    fr.B = f->sn_block[t];
    fr.rows = rows;
    fr.kind = f->sn_pivot_kind[t];
    for (int32_t c = 0; c < P; ++c) fr.kind[c] = AUG_PIVOT_UNDECIDED;
    // The descendants that touch t's pivot columns, breadth-first.
    int32_t head = 0, tail = 0;
    queue[tail++] = t;
    while (head < tail) {
      const int32_t s = queue[head++];
      for (int32_t c = f->sn_first_child[s]; c >= 0; c = f->sn_next_sibling[c]) {
        bool touches = false;
        for (int32_t e = 0; e < f->sn_rows[c] && !touches; ++e)
          touches = f->inv_perm[f->sn_row_index[c][e]] == AUG_STATE_PIVOT;
        tick_add(tc, static_cast<uint64_t>(f->sn_rows[c]));
        if (touches) queue[tail++] = c;
      }
    }
    for (int32_t k = 1; k < tail; ++k) update_from(f, queue[k], &fr, tc);
    for (int32_t c = 0; c < P; ++c) {
      assemble_column(lp, work, with_q, kind, &fr, c);
      const double dv = fr.at(c, c);
      f->diag_pos[rows[c]] = dv > 0 ? dv : 0.0;
      f->diag_neg[rows[c]] = dv < 0 ? dv : 0.0;
    }
    status = eliminate(&fr, tc);
    for (int32_t c = 0; c < fr.P; ++c) f->inv_perm[fr.rows[c]] = AUG_STATE_DONE;
    for (int32_t e = 0; e < R; ++e) pos[rows[e]] = -1;
  }
  mem_free(&scratch);
  return status;
}

void augsys_factor_inertia(Environment *env, const AugSystemFactor *f, int32_t *pos, int32_t *neg,
                           int32_t *zero) {
  *pos = *neg = *zero = 0;
  if (f->solver_kind == 1) {
    if (f->solver) indef_inertia(env, f->solver, pos, neg, zero);
    return;
  }
  for (int32_t s = 0; s < f->supernode_count; ++s) {
    const int32_t *kind = f->sn_pivot_kind ? f->sn_pivot_kind[s] : nullptr;
    if (!kind) continue;
    const int32_t R = f->sn_rows[s];
    for (int32_t c = 0; c < f->sn_cols[s]; ++c) {
      if (kind[c] == AUG_PIVOT_1X1) {
        if (f->sn_block[s][static_cast<int64_t>(c) * R + c] > 0) ++*pos;
        else ++*neg;
      } else if (kind[c] == AUG_PIVOT_2X2_FIRST) {
        ++*pos;
        ++*neg;
      } else if (kind[c] == AUG_PIVOT_ZERO) {
        ++*zero;
      }
    }
  }
}

namespace {

// Calls fn(s, R, rows, kind, B) for every factored supernode, in increasing
// or decreasing order.
template <class Fn> void each_supernode(const AugSystemFactor *f, bool down, Fn fn) {
  const int32_t S = f->supernode_count;
  for (int32_t k = 0; k < S; ++k) {
    const int32_t s = down ? S - 1 - k : k;
    if (!f->sn_pivot_kind[s] || !f->sn_block[s]) continue;
    fn(f->sn_rows[s], f->sn_cols[s], f->sn_row_index[s], f->sn_pivot_kind[s], f->sn_block[s]);
  }
}

// Multiplies each 2x2 pair of b by its D.
void times_pair_blocks(const AugSystemFactor *f, double *b) {
  each_supernode(f, false, [b](int32_t R, int32_t P, const int32_t *rows, const int32_t *kind, const double *B) {
    for (int32_t c = 0; c + 1 < P; ++c) {
      if (kind[c] != AUG_PIVOT_2X2_FIRST) continue;
      const double d11 = B[static_cast<int64_t>(c) * R + c], d21 = B[static_cast<int64_t>(c) * R + c + 1];
      const double d22 = B[static_cast<int64_t>(c + 1) * R + c + 1];
      const double b1 = b[rows[c]], b2 = b[rows[c + 1]];
      b[rows[c]] = d11 * b1 + d21 * b2;
      b[rows[c + 1]] = d21 * b1 + d22 * b2;
      ++c;
    }
  });
}

}  // namespace

void augsys_forward_solve(const AugSystemFactor *f, double *b, TickCounter *tc) {
  each_supernode(f, false, [b, tc](int32_t R, int32_t P, const int32_t *rows, const int32_t *kind, const double *B) {
    for (int32_t c = 0; c < P; ++c) {
      const double *col = B + static_cast<int64_t>(c) * R;
      if (kind[c] == AUG_PIVOT_1X1) {
        const double x = b[rows[c]];
        if (x != 0.0)
          for (int32_t r = c + 1; r < R; ++r) b[rows[r]] -= col[r] * x;
      } else if (kind[c] == AUG_PIVOT_2X2_FIRST && c + 1 < P) {
        const double *col2 = col + R;
        const double d11 = col[c], d21 = col[c + 1], d22 = col2[c + 1];
        const double det = d11 * d22 - d21 * d21;
        const double b1 = b[rows[c]], b2 = b[rows[c + 1]];
        const double y1 = (d22 * b1 - d21 * b2) / det, y2 = (d11 * b2 - d21 * b1) / det;
        b[rows[c]] = y1;
        b[rows[c + 1]] = y2;
        for (int32_t r = c + 2; r < R; ++r) b[rows[r]] -= col[r] * y1 + col2[r] * y2;
        ++c;
      }
    }
    tick_add(tc, static_cast<uint64_t>(R) * static_cast<uint64_t>(P));
  });
  times_pair_blocks(f, b);
}

void augsys_diagonal_solve(const AugSystemFactor *f, double *b, TickCounter *tc) {
  each_supernode(f, false, [b, tc](int32_t R, int32_t P, const int32_t *rows, const int32_t *kind, const double *B) {
    for (int32_t c = 0; c < P; ++c) {
      const double *col = B + static_cast<int64_t>(c) * R;
      if (kind[c] == AUG_PIVOT_1X1) {
        b[rows[c]] /= col[c];
      } else if (kind[c] == AUG_PIVOT_2X2_FIRST && c + 1 < P) {
        const double d11 = col[c], d21 = col[c + 1], d22 = col[R + c + 1];
        const double det = d11 * d22 - d21 * d21;
        const double b1 = b[rows[c]], b2 = b[rows[c + 1]];
        b[rows[c]] = (d22 * b1 - d21 * b2) / det;
        b[rows[c + 1]] = (d11 * b2 - d21 * b1) / det;
        ++c;
      } else {
        b[rows[c]] = 0.0;  // zero pivot (or a column left undecided)
      }
    }
    tick_add(tc, static_cast<uint64_t>(P));
  });
}

void augsys_backward_solve(const AugSystemFactor *f, double *b, TickCounter *tc) {
  times_pair_blocks(f, b);
  each_supernode(f, true, [b, tc](int32_t R, int32_t P, const int32_t *rows, const int32_t *kind, const double *B) {
    for (int32_t c = P - 1; c >= 0; --c) {
      const double *col = B + static_cast<int64_t>(c) * R;
      if (kind[c] == AUG_PIVOT_1X1) {
        double s = 0.0;
        for (int32_t r = c + 1; r < R; ++r) s += col[r] * b[rows[r]];
        b[rows[c]] -= s;
      } else if (kind[c] == AUG_PIVOT_2X2_SECOND && c >= 1) {
        const double *col1 = col - R;  // first column of the pair
        const int32_t a = c - 1;
        double t1 = b[rows[a]], t2 = b[rows[c]];
        for (int32_t r = c + 1; r < R; ++r) {
          t1 -= col1[r] * b[rows[r]];
          t2 -= col[r] * b[rows[r]];
        }
        const double d11 = col1[a], d21 = col1[c], d22 = col[c];
        const double det = d11 * d22 - d21 * d21;
        b[rows[a]] = (d22 * t1 - d21 * t2) / det;
        b[rows[c]] = (d11 * t2 - d21 * t1) / det;
        --c;
      }
    }
    tick_add(tc, static_cast<uint64_t>(R) * static_cast<uint64_t>(P));
  });
}

int augsys_factor_solve(Environment *env, AugSystemFactor *f, double *x) {
  if (f->solver_kind == 1) return augsys_indef_solve(env, f, x);
  TickCounter *tc = env_counter(env);
  augsys_forward_solve(f, x, tc);
  augsys_diagonal_solve(f, x, tc);
  augsys_backward_solve(f, x, tc);
  return 0;
}

void augsys_mult_k(const Problem *lp, const AugWork *work, const double *x, double *y, TickCounter *tc) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols_total, N = n + d->nrows;
  augsys_mult_at(lp, x + n, y, tc);
  augsys_mult_a(lp, x, y + n, 0, tc);
  for (int32_t k = 0; k < N; ++k) y[k] += work->diag[k] * x[k];
  tick_add(tc, static_cast<uint64_t>(N));
  const QMatrix *q = lp->qp ? lp->qp->qmat : nullptr;
  if (!q) return;
  const double sigma = static_cast<double>(d->objsense);
  if (q->separable) {
    if (q->diag)
      for (int32_t i = 0; i < d->ncols; ++i) y[i] -= q->diag[i] * sigma * x[i];
    return;
  }
  for (int32_t i = 0; i < d->ncols; ++i)
    for (int32_t e = 0; e < q->qcnt[i]; ++e) y[q->qind[q->qbeg[i] + e]] -= x[i] * sigma * q->qval[q->qbeg[i] + e];
}

namespace {

// The three stages of a solve in the space the refinement iterates in: the
// factor's own matrix order, or the IndefSolver's positions.
struct Stages {
  Environment *env;
  AugSystemFactor *f;
  double *tmp;
  TickCounter *tc;
  bool solver() const { return f->solver_kind == 1 && f->solver; }
  void forward(double *v) {
    if (solver()) {
      indef_permute_in(f->solver, v, tmp, tc);
      indef_solve_forward(f->solver, tmp, v, tc);
    } else {
      augsys_forward_solve(f, v, tc);
    }
  }
  void diagonal(double *v) {
    if (solver()) indef_solve_diagonal(f->solver, v, tc);
    else augsys_diagonal_solve(f, v, tc);
  }
  void backward(double *v) {
    if (solver()) {
      indef_solve_backward(f->solver, v, tmp, tc);
      indef_permute_out(f->solver, tmp, v, tc);
    } else {
      augsys_backward_solve(f, v, tc);
    }
  }
};

}  // namespace

int augsys_refine(Environment *env, Problem *lp, AugWork *work, AugSystemFactor *f, double *x, const double *b) {
  const int64_t N64 = static_cast<int64_t>(lp->data->ncols_total) + lp->data->nrows;
  if (N64 > INT32_MAX / 8) return ZRVERR_NO_MEMORY;
  const int32_t N = static_cast<int32_t>(N64);
  TickCounter *tc = env_counter(env);
  const uint64_t cells = static_cast<uint64_t>(N ? N : 1);
  auto *block = static_cast<double *>(mem_alloc(8 * cells * sizeof(double)));
  if (!block) return ZRVERR_NO_MEMORY;
  double *r = block, *q = r + cells, *t = q + cells, *w = t + cells, *p = w + cells, *s = p + cells,
         *v = s + cells;
  Stages st{env, f, v + cells, tc};
  auto precond = [&](const double *in, double *out) {  // out = L^-1 K L^-T D^-1 in
    memcpy(v, in, cells * sizeof(double));
    st.diagonal(v);
    st.backward(v);
    augsys_mult_k(lp, work, v, out, tc);
    st.forward(out);
  };
  for (int32_t i = 0; i < N; ++i) p[i] = s[i] = 0.0;
  augsys_mult_k(lp, work, x, r, tc);
  for (int32_t i = 0; i < N; ++i) r[i] = b[i] - r[i];
  const double before = vec_norm1(N, r, tc);
  st.forward(r);
  memcpy(q, r, cells * sizeof(double));
  memcpy(t, q, cells * sizeof(double));
  st.diagonal(t);
  double tau = vec_dot(N, r, r, tc), mu = vec_dot(N, r, t, tc), nu = 0.0;
  for (int pass = 0; pass < 20; ++pass) {
    precond(q, w);
    const double gamma = vec_dot(N, t, w, tc);
    if (gamma == 0.0) break;
    const double alpha = mu / gamma;
    for (int32_t i = 0; i < N; ++i) r[i] -= alpha * w[i];
    const double nu_new = vec_dot(N, r, r, tc) / tau;
    const double omega = 1.0 / (1.0 + nu_new);
    tau = tau * nu_new * omega;
    // The step of this pass is kept before the convergence test: a pass that
    // drives the residual to zero (as one with an exact factor does) must not
    // lose the correction it found.
    for (int32_t i = 0; i < N; ++i) {
      p[i] = alpha * omega * q[i] + omega * nu * p[i];
      s[i] += p[i];
    }
    if (tau < 1e-75) break;
    if (mu == 0.0) break;
    memcpy(t, r, cells * sizeof(double));
    st.diagonal(t);
    const double mu_new = vec_dot(N, r, t, tc);
    for (int32_t i = 0; i < N; ++i) q[i] = r[i] + (mu_new / mu) * q[i];
    memcpy(t, q, cells * sizeof(double));
    st.diagonal(t);
    nu = nu_new;
    mu = mu_new;
  }
  memcpy(v, s, cells * sizeof(double));
  st.diagonal(v);
  st.backward(v);
  // The correction is kept only when it lowers the residual of K x = b: on a
  // factor that is far from K (pivots near the rounding level of their
  // columns) the passes can run away, and the solve's own result is then the
  // better answer.
  for (int32_t i = 0; i < N; ++i) w[i] = x[i] + v[i];
  augsys_mult_k(lp, work, w, r, tc);
  for (int32_t i = 0; i < N; ++i) r[i] = b[i] - r[i];
  if (vec_norm1(N, r, tc) < before) memcpy(x, w, sizeof(double) * static_cast<size_t>(N));
  tick_add(tc, 8 * cells);
  mem_free(&block);
  return 0;
}
