// The factor of the Q of a quadratic constraint through the interior-point
// Cholesky engine, with the cone columns found on the expanded matrix.
#include "qp/qcp/qcfactor.h"

#include <cmath>
#include <cstring>

#include "barrier/cholesky/cholesky.h"
#include "barrier/cholesky/normal_equations.h"
#include "barrier/interior/barrier_records.h"
#include "barrier/ordering/ordering.h"
#include "qp/qcstore.h"
#include "qp/qpfactor.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"

namespace {

template <class T> T *alloc_n(int64_t n) {
  return static_cast<T *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(T)));
}

// The expanded matrix as groups of entries (one group per column of Q, in
// order of first appearance): key column, row, value. Every triplet (r, c, v)
// off the diagonal gives (c, r, v/2) and (r, c, v/2); a diagonal one keeps v.
int build_groups(QuadConstr *c, int64_t *count_work) {
  const int64_t nq = c->quad_count;
  int32_t *seen = alloc_n<int32_t>(2 * nq);
  if (!seen) return ZRVERR_NO_MEMORY;
  int64_t nseen = 0, total = 0;
  auto note = [&](int32_t col) {
    if (count_work[col]++ == 0) seen[nseen++] = col;
  };
  for (int64_t k = 0; k < nq; ++k) {
    note(c->quad_col[k]);
    if (c->quad_row[k] != c->quad_col[k]) {
      note(c->quad_row[k]);
      total += 2;
    } else {
      total += 1;
    }
  }
  int st = 0;
  if (total != nq) {
    c->sym_count = total;
    c->sym_row = alloc_n<int32_t>(total);
    c->sym_col = alloc_n<int32_t>(total);
    c->sym_val = alloc_n<double>(total);
    if (!c->sym_row || !c->sym_col || !c->sym_val) st = ZRVERR_NO_MEMORY;
    if (!st) {
      // Counts become the next free slot of each group.
      int64_t at = 0;
      for (int64_t s = 0; s < nseen; ++s) {
        const int64_t n = count_work[seen[s]];
        count_work[seen[s]] = at;
        at += n;
      }
      auto place = [&](int32_t key, int32_t row, double v) {
        const int64_t p = count_work[key]++;
        c->sym_col[p] = key;
        c->sym_row[p] = row;
        c->sym_val[p] = v;
      };
      for (int64_t k = 0; k < nq; ++k) {
        const int32_t r = c->quad_row[k], q = c->quad_col[k];
        const double v = c->quad_val[k];
        if (r == q) {
          place(q, r, v);
        } else {
          place(q, r, 0.5 * v);
          place(r, q, 0.5 * v);
        }
      }
    }
  }
  for (int64_t s = 0; s < nseen; ++s) count_work[seen[s]] = 0;
  mem_free(&seen);
  return st;
}

// The entries of the groups: the expanded matrix when there is one, else
// the constraint's own triplets (a Q on the diagonal alone).
struct GroupEntries {
  int64_t count;
  const int32_t *row, *key;
  const double *val;
};

GroupEntries group_entries(const QuadConstr *c) {
  if (c->sym_col) return {c->sym_count, c->sym_row, c->sym_col, c->sym_val};
  return {c->quad_count, c->quad_row, c->quad_col, c->quad_val};
}

// Groups as runs of equal keys; q_cols and the column map.
int number_groups(QuadConstr *c, int32_t *column_map) {
  const GroupEntries entries = group_entries(c);
  const int64_t n = entries.count;
  const int32_t *key = entries.key;
  int32_t dim = 0;
  for (int64_t e = 0; e < n; ++e)
    if (e == 0 || key[e] != key[e - 1]) ++dim;
  c->q_cols = alloc_n<int32_t>(dim);
  if (!c->q_cols) return ZRVERR_NO_MEMORY;
  dim = 0;
  for (int64_t e = 0; e < n; ++e)
    if (e == 0 || key[e] != key[e - 1]) {
      c->q_cols[dim] = key[e];
      column_map[key[e]] = dim++;
    }
  c->q_dim = dim;
  return 0;
}

// Cone roles on the expanded matrix: a group whose only entry is <= 0 is a
// cone column (its own head on the diagonal, else one side of a rotated pair,
// whose entry moves onto the diagonal); the entry is negated.
int mark_cone_roles(QuadConstr *c, const int32_t *column_map) {
  const int32_t dim = c->q_dim;
  const int64_t ord = c->sym_count;
  c->cone_role = alloc_n<int64_t>(dim);
  if (!c->cone_role) return ZRVERR_NO_MEMORY;
  for (int32_t g = 0; g < dim; ++g) c->cone_role[g] = -1;
  for (int64_t e = 0; e < c->sym_count; ++e) {
    const int32_t g = column_map[c->sym_col[e]];
    c->cone_role[g] = (c->sym_val[e] > 0 || c->cone_role[g] != -1) ? ord : e;
  }
  for (int32_t g = 0; g < dim; ++g) {
    const int64_t e = c->cone_role[g];
    if (e == ord) {
      c->cone_role[g] = dim;
      continue;
    }
    const int32_t h = column_map[c->sym_row[e]];
    c->cone_role[g] = h;
    if (h != g) c->sym_row[e] = c->sym_col[e];
    c->sym_val[e] = -c->sym_val[e];
  }
  return 0;
}

// The factorization of the groups: the matrix in column form over reduced
// indices, ordered, analysed and factored.
int factor_groups(Environment *env, QuadConstr *c, const int32_t *column_map, TickCounter *ticks) {
  const int32_t dim = c->q_dim;
  const GroupEntries entries = group_entries(c);
  const int64_t n = entries.count;
  const int32_t *rowsrc = entries.row, *keysrc = entries.key;
  const double *valsrc = entries.val;
  int64_t *beg = alloc_n<int64_t>(dim + 1);
  int32_t *cnt = alloc_n<int32_t>(dim);
  int32_t *rind = alloc_n<int32_t>(n);
  int32_t *ident = alloc_n<int32_t>(dim);
  int st = (!beg || !cnt || !rind || !ident) ? ZRVERR_NO_MEMORY : 0;
  if (!st) {
    for (int32_t g = 0; g < dim; ++g) {
      cnt[g] = 0;
      ident[g] = g;
    }
    for (int64_t e = 0; e < n; ++e) {
      const int32_t g = column_map[keysrc[e]];
      if (cnt[g]++ == 0) beg[g] = e;
      rind[e] = column_map[rowsrc[e]];
    }
    beg[dim] = n;
  }
  const int threads = qp_factor_threads(env);
  if (!st) st = bar_factor_create(env, &c->q_factor, dim, dim, 0, threads);
  CholeskyFactor *fac = c->q_factor;
  if (!st) st = qp_order(env, dim, ident, beg, cnt, rind, ident, fac->perm);
  if (!st) st = chol_symbolic_q(env, fac, dim, ident, beg, cnt, rind, ident, fac->perm, fac->iperm);
  if (!st && threads > 1 && (!fac->engine || fac->engine->threads != threads))
    st = chol_init(env, nullptr, fac, nullptr, threads);
  if (!st) {
    const QColumnSource src{.pattern = QPatternSource{.n = dim, .col_map = ident, .col_beg = beg, .col_cnt = cnt,
                                                      .row_ind = rind, .row_map = ident},
                            .val = valsrc};
    FactorContext ctx{.owner = nullptr, .factor = fac, .q_source = &src, .scale = 1.0, .explicit_source = nullptr,
                      .explicit_map = nullptr, .formed = nullptr};
    fac->min_pivot = 0.0;
    st = bar_factor_context_run(&ctx, ticks);
  }
  mem_free(&beg);
  mem_free(&cnt);
  mem_free(&rind);
  mem_free(&ident);
  return st;
}

// Up to this many columns a Q is factored densely: the Cholesky engine's
// ordering, analysis and set-up cost far more than the few operations of such
// a factor, and most constraints of conic models (a rotated cone is three
// columns) are that small.
constexpr int32_t kSmallDim = 16;

// The dense L*D*L' of the groups in their own order, with the engine's
// pivot rules for a Q: a candidate tiny against its formed diagonal becomes
// 0, and a zero pivot with a significant entry below it is restored.
int factor_small(Environment *env, QuadConstr *c, const int32_t *column_map, TickCounter *ticks) {
  const int32_t dim = c->q_dim;
  const GroupEntries entries = group_entries(c);
  const int64_t n = entries.count;
  const int32_t *rowsrc = entries.row, *keysrc = entries.key;
  const double *valsrc = entries.val;
  const uint64_t cells = static_cast<uint64_t>(dim) * static_cast<uint64_t>(dim);
  double *a = static_cast<double *>(mem_calloc(cells > 0 ? cells : 1, sizeof(double)));
  double *u = alloc_n<double>(dim);
  if (!a || !u) {
    mem_free(&a);
    mem_free(&u);
    return ZRVERR_NO_MEMORY;
  }
  // Column g holds the lower triangle of group g: a[g*dim + r] for r >= g.
  for (int64_t e = 0; e < n; ++e) {
    const int32_t g = column_map[keysrc[e]], r = column_map[rowsrc[e]];
    if (r >= g) a[static_cast<int64_t>(g) * dim + r] += valsrc[e];
  }
  const double shift = kParamCholPivotShift.get(env);
  for (int32_t i = 0; i < dim; ++i) {
    double *ci = a + static_cast<int64_t>(i) * dim;
    // u[k] = L(i,k) * D(k) over the earlier columns.
    for (int32_t k = 0; k < i; ++k) u[k] = a[static_cast<int64_t>(k) * dim + i] * a[static_cast<int64_t>(k) * dim + k];
    const double formed = ci[i];
    double t = formed;
    for (int32_t k = 0; k < i; ++k) t -= a[static_cast<int64_t>(k) * dim + i] * u[k];
    t += shift;
    double p = std::fabs(t) < 1.84e-15 * std::fabs(formed + 1e-10) ? 0.0 : t;
    double inv = p == 0.0 ? 0.0 : 1.0 / p;
    for (int32_t r = i + 1; r < dim; ++r) {
      double v = ci[r];
      for (int32_t k = 0; k < i; ++k) v -= a[static_cast<int64_t>(k) * dim + r] * u[k];
      if (p != 0.0 || std::fabs(v) <= 1e-10) {
        ci[r] = inv * v;
      } else if (std::fabs(v) <= 1e-6 * (std::fabs(formed) + 1.0)) {
        ci[r] = 0.0;
      } else {
        p = t > 1e-6 ? t : 1e-6;
        inv = 1.0 / p;
        ci[r] = v * inv;
      }
    }
    ci[i] = p;
  }
  mem_free(&u);
  c->q_small = a;
  tick_add(ticks, static_cast<uint64_t>(dim) * dim * dim / 3 + static_cast<uint64_t>(n) + 4);
  return 0;
}

}  // namespace

int qc_factor_prepare(Environment *env, QuadConstr *c, int32_t *column_map, int64_t *count_work) {
  if (!env || !c || !column_map || !count_work) return ZRVERR_NULL_POINTER;
  if (qc_factor_ready(c)) return 0;
  TickCounter *ticks = lp_ticks(env);
  // Whatever a former failed attempt left is dropped first.
  qc_discard_derived(c);
  int st = build_groups(c, count_work);
  if (!st) st = number_groups(c, column_map);
  if (!st && c->sym_col) st = mark_cone_roles(c, column_map);
  if (!st) {
    // The factor is kept in memory whatever the user's memory emphasis.
    ParamRunScope run(env);
    if (kParamMemoryemphasis.get(env) != 0 && run.set(kParamMemoryemphasis, 0) != 0) st = ZRVERR_NO_MEMORY;
    const bool small = c->q_dim <= kSmallDim && kParamCholPlainLdlt.get(env) == 0;
    if (!st) st = small ? factor_small(env, c, column_map, ticks) : factor_groups(env, c, column_map, ticks);
  }
  if (!st) {
    c->factor_col = alloc_n<int32_t>(c->q_dim);
    if (!c->factor_col) st = ZRVERR_NO_MEMORY;
  }
  if (st) {
    // A partial factor proves nothing: the constraint stays unprepared.
    qc_discard_derived(c);
    return st;
  }
  for (int32_t k = 0; k < c->q_dim; ++k) c->factor_col[k] = c->q_cols[c->q_factor ? c->q_factor->perm[k] : k];
  // Only what the conversion reads stays.
  mem_free(&c->sym_row);
  mem_free(&c->sym_col);
  mem_free(&c->sym_val);
  mem_free(&c->q_cols);
  tick_add(ticks, 4 * static_cast<uint64_t>(c->q_dim) + static_cast<uint64_t>(c->quad_count) + 10);
  return 0;
}

int32_t qc_factor_column(const QuadConstr *c, int32_t k, int32_t *count, int32_t *rows, double *values,
                         TickCounter *ticks) {
  *count = 0;
  if (!qc_factor_ready(c) || k < 0 || k >= c->q_dim) return c->q_dim;
  if (!ticks) ticks = tick_default_counter();
  const CholeskyFactor *fac = c->q_factor;
  if (fac) {
    chol_get_column(fac->engine, k, count, rows, values, ticks);
    if (*count > 0) values[0] = fac->diag[k];
  } else {
    // The pivot, then the nonzeros of L below it.
    const double *col = c->q_small + static_cast<int64_t>(k) * c->q_dim;
    int32_t m = 0;
    rows[m] = k;
    values[m++] = col[k];
    for (int32_t r = k + 1; r < c->q_dim; ++r)
      if (col[r] != 0.0) {
        rows[m] = r;
        values[m++] = col[r];
      }
    *count = m;
    tick_add(ticks, static_cast<uint64_t>(c->q_dim - k) + 2);
  }
  if (!c->cone_role) return c->q_dim;
  const int32_t g = fac ? fac->perm[k] : k;
  const int64_t role = c->cone_role[g];
  if (role == c->q_dim) return c->q_dim;
  if (*count > 0) values[0] = -values[0];
  return fac ? fac->iperm[role] : static_cast<int32_t>(role);
}

double qc_factor_pivot(const QuadConstr *c, int32_t k) {
  if (!qc_factor_ready(c) || k < 0 || k >= c->q_dim) return 0.0;
  return c->q_factor ? c->q_factor->diag[k] : c->q_small[static_cast<int64_t>(k) * c->q_dim + k];
}
