// Solves with the indefinite factor P K P' = L D L': permutations between the
// caller's order, solver positions and pivot positions; the forward,
// block-diagonal and backward steps; a one-shot solve; and the refined solve,
// whose residual is formed with extended-precision sums.
#include <cmath>
#include <cstring>

#include "barrier/indefinite/indefinite_solver.h"

void indef_permute_in(const IndefSolver *s, const double *src, double *dst, TickCounter *tc) {
  for (int32_t i = 0; i < s->n; ++i) dst[i] = src[s->perm[i]];
  tick_add(tc, static_cast<uint64_t>(s->n));
}

void indef_permute_out(const IndefSolver *s, const double *src, double *dst, TickCounter *tc) {
  for (int32_t i = 0; i < s->n; ++i) dst[s->perm[i]] = src[i];
  tick_add(tc, static_cast<uint64_t>(s->n));
}

// A root block of this order or more is solved by groups of columns
// (indef_root_solve); below it column by column, whose loops are as fast on
// the blocks that fit the caches.
int32_t indef_root_solve_order = 2800;

namespace {

// Both steps handle the rows below a supernode's columns through the solver's
// scratch: gathered once by pivot position, updated column by column with
// contiguous access, scattered back once. Every value sees the same
// operations in the same order as a column-by-column update in place.
void forward_step(const IndefSolver *s, double *z, TickCounter *tc) {
  double *below = s->solve_rows;
  for (int32_t k = 0; k < s->nsuper; ++k) {
    int32_t st = s->sn_start[k], c = s->sn_ncols[k], ld = s->sn_nrows[k];
    if (c == 0) continue;
    const double *V = s->sn_values[k];
    const unsigned char *kind = s->pivot_kind + s->sn_kind_off[k];
    const int32_t *pos = s->lrow_pos + s->sn_row_off[k];
    if (ld == c && c >= indef_root_solve_order) {
      indef_root_solve(V, c, kind, z + st, 1, tc);
      continue;
    }
    if (memchr(kind, INDEF_PIVOT_ZERO, static_cast<size_t>(c))) {
      // A zero pivot's row keeps its value: row by row.
      for (int32_t t = 1; t < c; ++t) {
        if (kind[t] == INDEF_PIVOT_ZERO) continue;
        double v = z[st + t];
        for (int32_t u = t - 1; u >= 0; --u) v -= V[t + static_cast<int64_t>(u) * ld] * z[st + u];
        z[st + t] = v;
      }
    } else {
      // Column by column: the block is read along its columns, which a
      // large front needs (a row walk touches one cache line per entry).
      double *zs = z + st;
      for (int32_t u = 0; u + 1 < c; ++u) {
        const double zu = zs[u];
        if (zu == 0.0) continue;
        const double *col = V + static_cast<int64_t>(u) * ld;
        for (int32_t t = u + 1; t < c; ++t) zs[t] -= col[t] * zu;
      }
    }
    const int32_t nb = ld - c;
    if (nb > 0) {
      for (int32_t t = 0; t < nb; ++t) below[t] = z[pos[t]];
      for (int32_t u = 0; u < c; ++u) {
        if (kind[u] == INDEF_PIVOT_ZERO) continue;
        const double zu = z[st + u];
        if (zu == 0.0) continue;
        const double *col = V + static_cast<int64_t>(u) * ld + c;
        for (int32_t t = 0; t < nb; ++t) below[t] -= zu * col[t];
      }
      for (int32_t t = 0; t < nb; ++t) z[pos[t]] = below[t];
    }
    tick_add(tc, static_cast<uint64_t>(c) * static_cast<uint64_t>(ld));
  }
}

void backward_step(const IndefSolver *s, double *z, TickCounter *tc) {
  double *below = s->solve_rows;
  for (int32_t k = s->nsuper - 1; k >= 0; --k) {
    int32_t st = s->sn_start[k], c = s->sn_ncols[k], ld = s->sn_nrows[k];
    if (c == 0) continue;
    const double *V = s->sn_values[k];
    const unsigned char *kind = s->pivot_kind + s->sn_kind_off[k];
    const int32_t *pos = s->lrow_pos + s->sn_row_off[k];
    const int32_t nb = ld - c;
    if (nb == 0 && c >= indef_root_solve_order) {
      indef_root_solve(V, c, kind, z + st, 0, tc);
      continue;
    }
    for (int32_t t = 0; t < nb; ++t) below[t] = z[pos[t]];
    for (int32_t u = 0; u < c; ++u) {
      if (kind[u] == INDEF_PIVOT_ZERO) continue;
      const double *col = V + static_cast<int64_t>(u) * ld + c;
      double v = z[st + u];
      for (int32_t t = 0; t < nb; ++t) v -= below[t] * col[t];
      z[st + u] = v;
    }
    for (int32_t u = c - 1; u >= 0; --u) {
      if (kind[u] == INDEF_PIVOT_ZERO) continue;
      const double *col = V + static_cast<int64_t>(u) * ld;
      double v = z[st + u];
      for (int32_t t = u + 1; t < c; ++t) v -= z[st + t] * col[t];
      z[st + u] = v;
    }
    tick_add(tc, static_cast<uint64_t>(c) * static_cast<uint64_t>(ld));
  }
}

}  // namespace

void indef_solve_forward(const IndefSolver *s, const double *src, double *dst, TickCounter *tc) {
  for (int32_t i = 0; i < s->n; ++i) dst[s->pivot_pos[i]] = src[i];
  forward_step(s, dst, tc);
}

void indef_solve_diagonal(const IndefSolver *s, double *z, TickCounter *tc) {
  int64_t b = 0;
  for (int32_t p = 0; p < s->n; ++p) {
    if (s->pivot_kind[p] == INDEF_PIVOT_2X2_FIRST) {
      double z0 = z[p], z1 = z[p + 1], o = s->dinv_off[b++];
      z[p] = s->dinv[p] * z0 + o * z1;
      z[p + 1] = s->dinv[p + 1] * z1 + o * z0;
      ++p;
    } else {
      z[p] = s->dinv[p] * z[p];
    }
  }
  tick_add(tc, static_cast<uint64_t>(s->n));
}

void indef_solve_backward(const IndefSolver *s, double *v, double *dst, TickCounter *tc) {
  backward_step(s, v, tc);
  for (int32_t i = 0; i < s->n; ++i) dst[i] = v[s->pivot_pos[i]];
}

int indef_solve_once(const IndefSolver *s, double *v, TickCounter *tc) {
  auto *w = static_cast<double *>(mem_alloc(static_cast<uint64_t>(s->n ? s->n : 1) * sizeof(double)));
  if (!w) return ZRVERR_NO_MEMORY;
  indef_solve_forward(s, v, w, tc);
  indef_solve_diagonal(s, w, tc);
  indef_solve_backward(s, w, v, tc);
  mem_free(&w);
  return 0;
}

int indef_solve_refined(Environment *env, IndefSolver *s, const double *b, double *x, double *res_inf,
                        double *res_one, double *res_rel) {
  TickCounter *tc = env_counter(env ? env : s->env);
  int32_t n = s->n;
  uint64_t N = static_cast<uint64_t>(n ? n : 1);
  auto *r = static_cast<double *>(mem_alloc(2 * N * sizeof(double)));
  auto *kx = static_cast<long double *>(mem_alloc(N * sizeof(long double)));
  if (!r || !kx) {
    mem_free(&r);
    mem_free(&kx);
    return ZRVERR_NO_MEMORY;
  }
  double *c = r + N;
  for (int32_t i = 0; i < n; ++i) {
    x[i] = 0.0;
    r[i] = b[i];
  }
  double beta1 = 0.0, beta_inf = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    beta1 += std::fabs(b[i]);
    beta_inf = std::fmax(beta_inf, std::fabs(b[i]));
  }
  int st = 0;
  if (beta_inf == 0.0) {
    *res_inf = *res_one = *res_rel = 0.0;
  } else {
    double prev_inf = beta_inf, prev_one = beta1;
    double rho_inf = 0.0, rho_one = 0.0, xi = 0.0;
    st = INDEF_REFINE_PASS_LIMIT;
    for (int32_t j = 0; j < 11; ++j) {
      indef_solve_forward(s, r, c, tc);
      indef_solve_diagonal(s, c, tc);
      // The backward step runs in c and gathers into r, which then holds the
      // correction in solver positions.
      indef_solve_backward(s, c, r, tc);
      indef_axpy(n, r, x, tc, 1.0);
      int ms = indef_matrix_multiply_ext(env, s->matrix, x, kx, s->use_q, tc);
      if (ms) {
        st = ms;
        break;
      }
      rho_inf = rho_one = xi = 0.0;
      for (int32_t i = 0; i < n; ++i) {
        r[i] = static_cast<double>(static_cast<long double>(b[i]) - kx[i]);
        rho_inf = std::fmax(rho_inf, std::fabs(r[i]));
        rho_one += std::fabs(r[i]);
        xi = std::fmax(xi, std::fabs(x[i]));
      }
      tick_add(tc, 2 * static_cast<uint64_t>(n));
      double rel = rho_inf / (s->norm_inf * xi + beta_inf);
      // The target met ends the refinement with success in any pass, the
      // last one included.
      if (rel < 1e-14) {
        st = 0;
        break;
      }
      if (rho_inf > std::fmin(prev_inf, beta_inf) || rho_one > std::fmin(prev_one, beta1)) {
        st = j < 10 ? INDEF_REFINE_DIVERGED : INDEF_REFINE_PASS_LIMIT;
        break;
      }
      prev_inf = rho_inf;
      prev_one = rho_one;
    }
    if (st == 0) {
      *res_inf = rho_inf;
      *res_one = rho_one;
      *res_rel = rho_inf / (beta_inf + s->norm_inf * xi);
    }
  }
  mem_free(&r);
  mem_free(&kx);
  return st;
}
