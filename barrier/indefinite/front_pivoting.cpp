// Factorization of one supernode of the indefinite solver: the delayed
// columns of its children join its front, then 1x1 and 2x2 pivots are chosen
// among the fully summed columns (Bunch-Parlett choice, threshold search,
// perturbation), eliminated, and the columns that pass no test are handed to
// the parent. A root front (no off-diagonal rows) never delays: what cannot be
// pivoted becomes a zero pivot.
#include <cmath>
#include <cstring>

#include "barrier/indefinite/front_ops.h"
#include "barrier/indefinite/indefinite_solver.h"
#include "runtime/sort.h"

double front_sign_scale(const IndefSolver *s, int32_t col) {
  double neg = -s->diag_neg_sum[col], pos = s->diag_pos_sum[col];
  return neg > pos ? neg : pos;
}

void front_add_sign_sum(IndefSolver *s, int32_t col, double change) {
  if (change > 0) s->diag_pos_sum[col] += change;
  else s->diag_neg_sum[col] += change;
}

namespace {

uint64_t pivot_block_bytes(int32_t n) {
  uint64_t m = n > 1 ? static_cast<uint64_t>(n - 1) : 0, bytes = 0;
  mem_sizeof_arrays(&bytes, 4, uint64_t(8), static_cast<uint64_t>(n), uint64_t(8), m, uint64_t(4), m, uint64_t(4), m);
  return bytes;
}

int new_pivot_blocks(PivotBlocks **out, int32_t n) {
  auto *p = static_cast<PivotBlocks *>(mem_calloc(1, sizeof(PivotBlocks)));
  if (!p) return ZRVERR_NO_MEMORY;
  const uint64_t m = n > 1 ? static_cast<uint64_t>(n - 1) : 0, bytes = pivot_block_bytes(n);
  p->base = mem_calloc(bytes ? bytes : 1, 1);
  if (!p->base) {
    mem_free(&p);
    return ZRVERR_NO_MEMORY;
  }
  Carver c{static_cast<char *>(p->base)};
  p->diag = c.take<double>(static_cast<uint64_t>(n));
  p->off = c.take<double>(m);
  p->second = c.take<int32_t>(m);
  p->first = c.take<int32_t>(m);
  p->n = p->capacity = n;
  *out = p;
  return 0;
}

void free_pivot_blocks(PivotBlocks **p) {
  if (!*p) return;
  mem_free(&(*p)->base);
  mem_free(p);
}

// Eliminates a 1x1 pivot at pos over the candidate rows pos+1..e-1 (fully
// summed columns) and scales the rows e..h-1 of the pivot column.
void eliminate_1x1(IndefSolver *s, IndefSupernode *sn, const IndefFront &f, int32_t pos, int32_t e, int32_t h,
                   TickCounter *tc) {
  double d = f.at(pos, pos);
  for (int32_t j = pos + 1; j < e; ++j) {
    double x = f.at(j, pos);
    double l = x / d;
    double change = -x * l;
    f.at(j, j) += change;
    front_add_sign_sum(s, sn->cols[j], change);
    f.at(j, pos) = l;
    if (l != 0.0) {
      double *cj = &f.at(0, j), *cp = &f.at(0, pos);
      for (int32_t k = j + 1; k < h; ++k) cj[k] -= cp[k] * l;
    }
  }
  double inv = 1.0 / d;
  for (int32_t k = e; k < h; ++k) f.at(k, pos) *= inv;
  tick_add(tc, static_cast<uint64_t>(e - pos) * static_cast<uint64_t>(h - pos) + static_cast<uint64_t>(h));
}

void eliminate_2x2(IndefSolver *s, IndefSupernode *sn, const IndefFront &f, int32_t pos, int32_t e, int32_t h,
                   TickCounter *tc) {
  double a = f.at(pos, pos), b = f.at(pos + 1, pos), c = f.at(pos + 1, pos + 1);
  double det = c * a - b * b;
  for (int32_t j = pos + 2; j < e; ++j) {
    double x = f.at(j, pos), y = f.at(j, pos + 1);
    double l1 = (c * x - b * y) / det, l2 = (-b * x + a * y) / det;
    double change = -(x * l1 + y * l2);
    f.at(j, j) += change;
    front_add_sign_sum(s, sn->cols[j], change);
    f.at(j, pos) = l1;
    f.at(j, pos + 1) = l2;
    double *cj = &f.at(0, j), *c1 = &f.at(0, pos), *c2 = &f.at(0, pos + 1);
    for (int32_t k = j + 1; k < h; ++k) cj[k] -= c1[k] * l1 + c2[k] * l2;
  }
  for (int32_t k = e; k < h; ++k) {
    double x = f.at(k, pos), y = f.at(k, pos + 1);
    f.at(k, pos) = (c * x - b * y) / det;
    f.at(k, pos + 1) = (-b * x + a * y) / det;
  }
  tick_add(tc, 2 * static_cast<uint64_t>(e - pos) * static_cast<uint64_t>(h - pos) + static_cast<uint64_t>(h));
}

}  // namespace

void front_swap_cols(IndefSupernode *sn, const IndefFront &f, int32_t a, int32_t b, TickCounter *tc) {
  if (a == b) return;
  front_swap_sym(f.v, f.ld, a, b, tc);
  int32_t t = sn->cols[a];
  sn->cols[a] = sn->cols[b];
  sn->cols[b] = t;
}

// Brings the two columns of a 2x2 pivot to pos and pos+1 and eliminates it
// over the candidate rows below (up to e) and the rows of the front (up to h).
void front_take_2x2(IndefSolver *s, IndefSupernode *sn, const IndefFront &f, int32_t pos, int32_t q1, int32_t q2,
                    int32_t e, int32_t h, TickCounter *tc) {
  if (q1 > q2) std::swap(q1, q2);
  front_swap_cols(sn, f, pos, q1, tc);
  front_swap_cols(sn, f, pos + 1, q2, tc);
  sn->kind[pos] = INDEF_PIVOT_2X2_FIRST;
  sn->kind[pos + 1] = INDEF_PIVOT_2X2_SECOND;
  eliminate_2x2(s, sn, f, pos, e, h, tc);
}

// D and D^-1 from the pivots left in the front; clears the pivot entries.
void front_extract_d(IndefSupernode *sn, const IndefFront &f, TickCounter *tc) {
  PivotBlocks *D = sn->d_rec, *Di = sn->dinv_rec;
  int32_t m = 0;
  for (int32_t r = 0; r < sn->ncols; ++r) {
    unsigned char k = sn->kind[r];
    if (k == INDEF_PIVOT_1X1) {
      double d = f.at(r, r);
      D->diag[r] = d;
      Di->diag[r] = 1.0 / d;
      f.at(r, r) = 0.0;
    } else if (k == INDEF_PIVOT_ZERO) {
      D->diag[r] = f.at(r, r);
      Di->diag[r] = 0.0;
    } else {
      double a = f.at(r, r), b = f.at(r + 1, r), c = f.at(r + 1, r + 1);
      double det = a * c - b * b;
      D->diag[r] = a;
      D->diag[r + 1] = c;
      D->off[m] = b;
      D->first[m] = r;
      D->second[m] = r + 1;
      Di->diag[r] = c / det;
      Di->diag[r + 1] = a / det;
      Di->off[m] = -b / det;
      Di->first[m] = r;
      Di->second[m] = r + 1;
      f.at(r, r) = f.at(r + 1, r) = f.at(r + 1, r + 1) = 0.0;
      ++m;
      ++r;
    }
  }
  D->count_2x2 = Di->count_2x2 = m;
  D->n = Di->n = sn->ncols;
  tick_add(tc, static_cast<uint64_t>(sn->ncols) + 1);
}

// Largest magnitude of the whole column r of the remaining block: row r from
// column lo to r-1, the diagonal, and column r below it down to row h-1.
double front_column_max(const IndefFront &f, int32_t lo, int32_t r, int32_t h) {
  double g = 0.0;
  for (int32_t j = lo; j < r; ++j) g = std::fmax(g, std::fabs(f.at(r, j)));
  for (int32_t i = r; i < h; ++i) g = std::fmax(g, std::fabs(f.at(i, r)));
  return g;
}

namespace {

// The tests of one column x of the threshold search, g the largest magnitude
// of its column: a zero pivot when g is negligible against the terms that
// made its diagonal, a 1x1 pivot when the diagonal passes the threshold.
IndefChoice single_test(const IndefSolver *s, const IndefSupernode *sn, const IndefFront &f, int32_t x, double g,
                        double u) {
  if (g < kIndefCancel * front_sign_scale(s, sn->cols[x])) return INDEF_CHOICE_ZERO;
  if (std::fabs(f.at(x, x)) > u * g) return INDEF_CHOICE_1X1;
  return INDEF_CHOICE_NONE;
}

// The threshold test of a 2x2 pivot on columns p < r of the remaining block
// (rows from lo), gp and gr the largest magnitudes of their whole columns:
// its inverse must not multiply the entries below by more than 1/u.
bool pair_passes(const IndefFront &f, int32_t p, int32_t r, double gp, double gr, double u) {
  const double app = std::fabs(f.at(p, p)), arr = std::fabs(f.at(r, r)), arp = std::fabs(f.at(r, p));
  const double det = f.at(p, p) * f.at(r, r) - f.at(r, p) * f.at(r, p);
  return std::fabs(det) > u * std::fmax(arp * gp + app * gr, arr * gp + arp * gr);
}

}  // namespace

void delayed_free(DelayedColumns **msg) {
  if (!*msg) return;
  mem_free(&(*msg)->row_copy);
  mem_free(msg);
}

int front_swap_sym(double *values, int64_t ld, int32_t a, int32_t b, TickCounter *tc) {
  if (a == b) return 0;
  if (a > b) {
    int32_t t = a;
    a = b;
    b = t;
  }
  auto at = [values, ld](int64_t i, int64_t j) -> double & { return values[i + j * ld]; };
  std::swap(at(a, a), at(b, b));
  for (int32_t j = 0; j < a; ++j) std::swap(at(a, j), at(b, j));
  for (int32_t j = a + 1; j < b; ++j) std::swap(at(j, a), at(b, j));
  for (int64_t j = b + 1; j < ld; ++j) std::swap(at(j, a), at(j, b));
  tick_add(tc, static_cast<uint64_t>(ld) + 1);
  return 0;
}

void indef_scale_by_d(const PivotBlocks *d, int32_t m, const double *x, int64_t ldx, double *w, TickCounter *tc) {
  for (int32_t r = 0; r < d->n; ++r) {
    double f = d->diag[r];
    const double *xr = x + r * ldx;
    double *wr = w + static_cast<int64_t>(r) * m;
    for (int32_t i = 0; i < m; ++i) wr[i] = f * xr[i];
  }
  for (int32_t b = 0; b < d->count_2x2; ++b) {
    int32_t i = d->second[b], j = d->first[b];
    double o = d->off[b];
    const double *xi = x + i * ldx, *xj = x + j * ldx;
    double *wi = w + static_cast<int64_t>(i) * m, *wj = w + static_cast<int64_t>(j) * m;
    for (int32_t t = 0; t < m; ++t) {
      wj[t] += o * xi[t];
      wi[t] += o * xj[t];
    }
  }
  tick_add(tc, static_cast<uint64_t>(d->n + 2 * d->count_2x2) * static_cast<uint64_t>(m > 0 ? m : 0) + 1);
}

int indef_take_delayed(IndefSupernode *sn, IndefSolver *s, int32_t index, int32_t thread, TickCounter *tc) {
  (void)index;
  // The lists that hold entries become list 0; the walk ends once it has met
  // them all (none at all for most supernodes).
  int32_t lists = sn->inbox_lists.exchange(0, std::memory_order_relaxed);
  if (lists == 0) return 0;
  DelayedColumns **tail = &sn->inbox[0];
  lists -= sn->inbox[0] != nullptr;
  while (*tail) tail = &(*tail)->next;
  for (int32_t t = 1; t < sn->nthreads && lists > 0; ++t) {
    if (!sn->inbox[t]) continue;
    --lists;
    *tail = sn->inbox[t];
    sn->inbox[t] = nullptr;
    while (*tail) tail = &(*tail)->next;
  }
  int32_t nmsg = 0;
  int64_t G64 = 0;
  for (DelayedColumns *m = sn->inbox[0]; m; m = m->next) {
    ++nmsg;
    G64 += m->k;
  }
  if (G64 == 0) return 0;
  int st = 0;
  auto free_all = [sn]() {
    DelayedColumns *m = sn->inbox[0];
    while (m) {
      DelayedColumns *next = m->next;
      delayed_free(&m);
      m = next;
    }
    sn->inbox[0] = nullptr;
  };
  int32_t c = sn->ncols, r = sn->nrows;
  if (G64 > INT32_MAX - r) {
    free_all();
    return ZRVERR_INT_OVERFLOW;
  }
  int32_t G = static_cast<int32_t>(G64);
  sn->changed |= 2;
  BitSet *mark = s->mark[thread];
  BitSet *mark_saved = s->mark_saved ? s->mark_saved[thread] : nullptr;
  bitset_add_intset(sn->depend, mark);
  if (mark_saved && sn->depend_saved) bitset_add_intset(sn->depend_saved, mark_saved);

  // Messages sorted by sender index.
  auto *msgs = static_cast<DelayedColumns **>(mem_alloc(static_cast<uint64_t>(nmsg) * sizeof(void *)));
  auto *keys = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(nmsg) * 2 * sizeof(int32_t)));
  if (!msgs || !keys) {
    mem_free(&msgs);
    mem_free(&keys);
    free_all();
    return ZRVERR_NO_MEMORY;
  }
  int32_t *order = keys + nmsg;
  {
    int32_t i = 0;
    for (DelayedColumns *m = sn->inbox[0]; m; m = m->next, ++i) {
      msgs[i] = m;
      keys[i] = m->sender_index;
      order[i] = i;
    }
  }
  sort_perm_by_int_asc(nmsg, keys, order, tc);

  int64_t M = static_cast<int64_t>(c) + G, N = static_cast<int64_t>(r) + G;
  int64_t MN = 0, cr = static_cast<int64_t>(c) * r;
  double *front = nullptr, *old = sn->values;
  int32_t *newrows = nullptr, *newcols = nullptr;
  if (__builtin_mul_overflow(M, N, &MN)) st = ZRVERR_INT_OVERFLOW;
  if (!st) {
    double *extra = nullptr;
    st = indef_pool_alloc(s, &extra, MN - cr, thread, tc);
    if (!st) {
      int64_t cr_even = cr + (cr & 1);
      if (old && extra == old + cr_even) {
        // The front grows in place; the old front moves above the new one.
        double *copy = nullptr;
        st = indef_pool_alloc(s, &copy, cr, thread, tc);
        if (!st) {
          if (cr) memcpy(copy, old, sizeof(double) * static_cast<size_t>(cr));
          front = old;
          old = copy;
        }
      } else {
        indef_pool_release(s, MN - cr, thread);
        st = indef_pool_alloc(s, &front, MN, thread, tc);
      }
    }
  }
  if (!st) {
    newrows = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(N ? N : 1) * sizeof(int32_t)));
    newcols = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(M ? M : 1) * sizeof(int32_t)));
    if (!newrows || !newcols) st = ZRVERR_NO_MEMORY;
  }
  if (st) {
    mem_free(&newrows);
    mem_free(&newcols);
    mem_free(&msgs);
    mem_free(&keys);
    free_all();
    return st;
  }
  IndefFront f{front, N};
  // Old column j becomes column G+j, old row i row G+i. The old front is
  // copied from its last column backwards: with the front grown in place the
  // old data were moved away first, so no entry is overwritten before read.
  for (int32_t j = c - 1; j >= 0; --j) {
    const double *src = old + static_cast<int64_t>(j) * r;
    double *dst = &f.at(G, G + j);
    memmove(dst + j, src + j, sizeof(double) * static_cast<size_t>(r - j));
  }
  for (int32_t j = 0; j < G; ++j) memset(&f.at(0, j), 0, sizeof(double) * static_cast<size_t>(N));
  tick_add(tc, static_cast<uint64_t>(MN));
  int32_t nr_off = r - c;
  int32_t *rows = newrows + M;
  if (nr_off) memcpy(rows, sn->rows, sizeof(int32_t) * static_cast<size_t>(nr_off));
  if (c) memcpy(newcols + G, sn->cols, sizeof(int32_t) * static_cast<size_t>(c));
  const int32_t *oldcols = newcols + G;

  // Messages fill the delayed block from its end backwards.
  int32_t end = G;
  for (int32_t mi = 0; mi < nmsg; ++mi) {
    DelayedColumns *m = msgs[order[mi]];
    int32_t base = end - m->k;
    int32_t nrc = m->height - m->k;
    for (int32_t q = 0; q < m->k; ++q) {
      const double *src = m->first_entry + static_cast<int64_t>(q) * m->ld;
      for (int32_t q2 = q; q2 < m->k; ++q2) f.at(base + q2, base + q) = src[q2];
      newcols[base + q] = m->columns[q];
      for (int32_t t = 0; t < nrc; ++t) {
        int32_t rc = m->row_copy[t], nf = 1, p = 0;
        if (c > 0) p = indef_bsearch(rc, oldcols, c, &nf, tc);
        if (!nf) {
          f.at(G + p, base + q) = src[m->k + t];
          continue;
        }
        p = nr_off > 0 ? indef_bsearch(rc, rows, nr_off, &nf, tc) : 0;
        if (!nf) f.at(static_cast<int32_t>(M) + p, base + q) = src[m->k + t];
      }
      tick_add(tc, static_cast<uint64_t>(m->height));
    }
    end = base;
    bitset_add_intset(m->sender->depend, mark);
    if (mark_saved && m->sender->depend_saved) bitset_add_intset(m->sender->depend_saved, mark_saved);
  }
  free_all();
  mem_free(&msgs);
  mem_free(&keys);
  int32_t *oldbase = sn->rows ? sn->rows - c : nullptr;
  mem_free(&oldbase);
  mem_free(&sn->cols);
  sn->rows = rows;
  sn->cols = newcols;
  sn->values = front;
  sn->ncols = static_cast<int32_t>(M);
  sn->nrows = static_cast<int32_t>(N);
  st = bitset_to_intset(sn->depend, mark, s->nsuper);
  bitset_clear(mark, s->nsuper, nullptr, 0);
  if (!st && mark_saved && sn->depend_saved) st = bitset_to_intset(sn->depend_saved, mark_saved, s->nsuper);
  if (mark_saved) bitset_clear(mark_saved, s->nsuper, nullptr, 0);
  return st;
}

int indef_factor_super(IndefSupernode *sn, int32_t index, IndefSolver *s, int32_t thread, int32_t *delayed_count,
                       int32_t *perturbed_count, double u, TickCounter *tc) {
  int st = indef_take_delayed(sn, s, index, thread, tc);
  if (st) return st;
  if (sn->ncols == 0) return 0;
  // The pivot kinds and the two pivot records of the previous factorization
  // are cleared and reused when the column count is the same (every
  // refactorization of a barrier run but those after a delay), else
  // allocated anew.
  if (sn->kind && sn->d_rec && sn->dinv_rec && sn->d_rec->capacity == sn->ncols &&
      sn->dinv_rec->capacity == sn->ncols) {
    const uint64_t bytes = pivot_block_bytes(sn->ncols);
    memset(sn->kind, 0, static_cast<size_t>(sn->ncols));
    memset(sn->d_rec->base, 0, bytes);
    memset(sn->dinv_rec->base, 0, bytes);
    sn->d_rec->count_2x2 = sn->dinv_rec->count_2x2 = 0;
    sn->d_rec->n = sn->dinv_rec->n = sn->ncols;
  } else {
    mem_free(&sn->kind);
    sn->kind = static_cast<unsigned char *>(mem_calloc(static_cast<uint64_t>(sn->ncols), 1));
    if (!sn->kind) return ZRVERR_NO_MEMORY;
    free_pivot_blocks(&sn->d_rec);
    free_pivot_blocks(&sn->dinv_rec);
    if (new_pivot_blocks(&sn->d_rec, sn->ncols) || new_pivot_blocks(&sn->dinv_rec, sn->ncols))
      return ZRVERR_NO_MEMORY;
  }
  if (sn->ncols == sn->nrows) return indef_factor_root(sn, s, tc, u);
  return indef_factor_supernodal(sn, index, s, thread, delayed_count, perturbed_count, u, tc);
}

int indef_factor_supernodal(IndefSupernode *sn, int32_t index, IndefSolver *s, int32_t thread,
                            int32_t *delayed_count, int32_t *perturbed_count, double u, TickCounter *tc) {
  (void)index;
  const int32_t e = sn->ncols, h = sn->nrows;
  IndefFront f{sn->values, h};
  const double Z = 1e-26 * s->norm_inf;
  int32_t pos = 0;
  while (pos < e) {
    IndefChoice choice = INDEF_CHOICE_NONE;
    int32_t q1 = -1, q2 = -1;
    bool search = false;
    if (pos == e - 1) {
      if (std::fabs(f.at(pos, pos)) > Z) {
        choice = INDEF_CHOICE_1X1;
        q1 = pos;
      } else {
        search = true;
      }
    } else {
      double dmax = -1.0;
      int32_t qd = pos;
      for (int32_t q = pos; q < e; ++q) {
        if (std::fabs(f.at(q, q)) < kIndefCancel * std::fabs(s->diag[sn->cols[q]])) f.at(q, q) = 0.0;
        double v = std::fabs(f.at(q, q));
        if (v > dmax) {
          dmax = v;
          qd = q;
        }
      }
      double omax = -1.0;
      int32_t g0 = -1, i0 = -1;
      for (int32_t g = pos; g < e; ++g) {
        for (int32_t i = g + 1; i < e; ++i) {
          double v = std::fabs(f.at(i, g));
          if (v > 0) {
            double t = v / kIndefCancel;
            if (t < s->max_row_abs_sum && t < s->row_abs_sum[sn->cols[i]] && t < s->row_abs_sum[sn->cols[g]] &&
                std::fabs(indef_matrix_entry(s->matrix, sn->cols[i], sn->cols[g], s->use_q, tc)) > t) {
              f.at(i, g) = 0.0;
              v = 0.0;
            }
          }
          if (v > omax) {
            omax = v;
            g0 = g;
            i0 = i;
          }
        }
      }
      tick_add(tc, static_cast<uint64_t>(e - pos) * static_cast<uint64_t>(e - pos));
      if (std::fmax(INDEF_ALPHA * omax, dmax) <= Z) {
        search = true;
      } else if (dmax >= INDEF_ALPHA * omax) {
        choice = INDEF_CHOICE_1X1;
        q1 = qd;
      } else {
        choice = INDEF_CHOICE_2X2;
        q1 = g0;
        q2 = i0;
      }
    }
    // The choice above looks at the fully summed block only. Barrier systems
    // have small diagonals by design, so the threshold u is not asked of it;
    // but a pivot below the rounding level of its own column (a diagonal left
    // by cancellation, say) would give multipliers beyond 1/eps and a factor
    // whose solves fail after a reported success: such a choice goes to the
    // threshold search, which tries the others or delays.
    if (choice == INDEF_CHOICE_1X1 &&
        !(std::fabs(f.at(q1, q1)) > kIndefGrowthGuard * front_column_max(f, pos, q1, h)))
      search = true;
    if (choice == INDEF_CHOICE_2X2 && !pair_passes(f, q1, q2, front_column_max(f, pos, q1, h),
                                                   front_column_max(f, pos, q2, h), kIndefGrowthGuard))
      search = true;
    if (search) choice = INDEF_CHOICE_NONE;
    if (search) {
      int32_t ncand = e - pos;
      for (int32_t tried = 0; tried < ncand && choice == INDEF_CHOICE_NONE; ++tried) {
        // Candidate p sits at pos.
        double gp = 0.0;
        for (int32_t i = pos; i < h; ++i) gp = std::fmax(gp, std::fabs(f.at(i, pos)));
        double app = std::fabs(f.at(pos, pos));
        if ((choice = single_test(s, sn, f, pos, gp, u)) != INDEF_CHOICE_NONE) {
          q1 = pos;
          break;
        }
        int32_t r = -1;
        double best = app;
        for (int32_t i = pos + 1; i < e; ++i) {
          double v = std::fabs(f.at(i, pos));
          if (v > best) {
            best = v;
            r = i;
          }
        }
        if (r >= 0) {
          double gr = front_column_max(f, pos, r, h);
          if ((choice = single_test(s, sn, f, r, gr, u)) != INDEF_CHOICE_NONE) {
            q1 = r;
            break;
          }
          if (pair_passes(f, pos, r, gp, gr, u)) {
            choice = INDEF_CHOICE_2X2;
            q1 = pos;
            q2 = r;
            break;
          }
        }
        tick_add(tc, 2 * static_cast<uint64_t>(h - pos));
        // p fails: it moves to the last untried position.
        front_swap_cols(sn, f, pos, e - 1 - tried, tc);
      }
      if (choice == INDEF_CHOICE_NONE && Z > s->perturb_tol * Z) {
        double best = s->perturb_tol * Z;
        for (int32_t q = pos; q < e; ++q)
          if (std::fabs(f.at(q, q)) > best) {
            best = std::fabs(f.at(q, q));
            q1 = q;
          }
        if (q1 >= 0) {
          f.at(q1, q1) = f.at(q1, q1) >= 0 ? Z : -Z;
          ++*perturbed_count;
          choice = INDEF_CHOICE_1X1;
        }
      }
    }
    if (choice == INDEF_CHOICE_NONE) break;
    if (choice == INDEF_CHOICE_2X2) {
      front_take_2x2(s, sn, f, pos, q1, q2, e, h, tc);
      pos += 2;
    } else {
      front_swap_cols(sn, f, pos, q1, tc);
      if (choice == INDEF_CHOICE_ZERO) {
        sn->kind[pos] = INDEF_PIVOT_ZERO;
        for (int32_t i = pos; i < h; ++i) f.at(i, pos) = 0.0;
      } else {
        sn->kind[pos] = INDEF_PIVOT_1X1;
        eliminate_1x1(s, sn, f, pos, e, h, tc);
      }
      pos += 1;
    }
  }

  if (pos < e) {
    int32_t k = e - pos;
    *delayed_count += k;
    sn->changed |= 1;
    if (sn->parent < 0 || sn->parent >= s->nsuper) return ZRVERR_BAD_ARGUMENT;
    auto *msg = static_cast<DelayedColumns *>(mem_calloc(1, sizeof(DelayedColumns)));
    int32_t noff = h - e;
    int32_t *copy = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(noff ? noff : 1) * sizeof(int32_t)));
    if (!msg || !copy) {
      mem_free(&msg);
      mem_free(&copy);
      return ZRVERR_NO_MEMORY;
    }
    if (noff) memcpy(copy, sn->rows, sizeof(int32_t) * static_cast<size_t>(noff));
    msg->sender = sn;
    msg->sender_index = index;
    msg->k = k;
    msg->height = h - pos;
    msg->ld = h;
    msg->columns = sn->cols + pos;
    msg->row_copy = copy;
    msg->first_entry = &f.at(pos, pos);
    IndefSupernode *parent = s->supernodes[sn->parent];
    if (!parent->inbox[thread]) parent->inbox_lists.fetch_add(1, std::memory_order_relaxed);
    msg->next = parent->inbox[thread];
    parent->inbox[thread] = msg;
    // The delayed columns become the first off-diagonal rows.
    sn->rows -= k;
    for (int32_t t = 0; t < k; ++t) sn->rows[t] = sn->cols[pos + t];
    int32_t nr = noff + k;
    if (pos == 0) {
      sort_int_asc(nr, sn->rows, tc);
    } else {
      for (int32_t t = k - 1; t >= 0; --t) {
        int32_t v = sn->rows[t], nf = 1;
        int32_t ins = indef_bsearch(v, sn->rows + t + 1, nr - t - 1, &nf, tc);
        if (ins == 0) continue;
        memmove(sn->rows + t, sn->rows + t + 1, sizeof(int32_t) * static_cast<size_t>(ins));
        sn->rows[t + ins] = v;
        for (int32_t col = 0; col < pos; ++col) {
          double *cv = &f.at(pos + t, col);
          double keep = cv[0];
          memmove(cv, cv + 1, sizeof(double) * static_cast<size_t>(ins));
          cv[ins] = keep;
        }
        tick_add(tc, static_cast<uint64_t>(ins) * static_cast<uint64_t>(pos + 1));
      }
    }
    sn->ncols = pos;
  }
  front_extract_d(sn, f, tc);
  return 0;
}

IndefChoice front_root_search(IndefSolver *s, const IndefSupernode *sn, const IndefFront &f, int32_t pos, double u,
                              double *g, int32_t *q1, int32_t *q2, TickCounter *tc) {
  const int32_t c = sn->ncols;
  double B = 0.0;
  IndefChoice best = INDEF_CHOICE_NONE;
  int32_t b1 = -1, b2 = -1;
  for (int32_t i = pos; i < c; ++i) {
    double gi = front_column_max(f, pos, i, c);
    g[i] = gi;
    double aii = std::fabs(f.at(i, i));
    if (gi <= kIndefCancel * front_sign_scale(s, sn->cols[i])) {
      *q1 = i;
      return INDEF_CHOICE_ZERO;
    }
    if (aii > u * gi) {
      *q1 = i;
      return INDEF_CHOICE_1X1;
    }
    if (aii > B * gi) {
      best = INDEF_CHOICE_1X1;
      b1 = i;
      B = aii / gi;
    }
    for (int32_t k = pos; k < i; ++k) {
      double akk = std::fabs(f.at(k, k)), aik = std::fabs(f.at(i, k));
      double det = f.at(k, k) * f.at(i, i) - f.at(i, k) * f.at(i, k);
      double Mk = std::fmax(gi * akk + aik * g[k], gi * aik + g[k] * aii);
      if (std::fabs(det) > u * Mk) {
        *q1 = k;
        *q2 = i;
        return INDEF_CHOICE_2X2;
      }
      if (Mk != 0.0 && std::fabs(det) > Mk * B) {
        best = INDEF_CHOICE_2X2;
        b1 = k;
        b2 = i;
        B = std::fabs(det) / Mk;
      }
    }
    tick_add(tc, static_cast<uint64_t>(c - pos) + static_cast<uint64_t>(i - pos));
  }
  *q1 = b1;
  *q2 = b2;
  return best;
}
