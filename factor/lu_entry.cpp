// Refactorization of the current basis with its remedies (compressed files,
// dense kernel off, raised threshold) and the repair of a singular basis;
// the trial factorization of a given basis and the search for dependent
// equality rows.
#include <cstdio>
#include <cstring>

#include "factor/lu_record.h"
#include "runtime/sort.h"

namespace {

Channel *warn_channel(LuProblem *lp) { return lp->env ? lp->env->chan_warning : nullptr; }

// Raises the Markowitz threshold: to 0.1 when below, else by 0.1, at most 0.99999.
double increase_markowitz_tol(double *u) {
  double old = *u;
  *u = old < 0.1 ? 0.1 : std::min(old + 0.1, 0.99999);
  return old;
}

const char *col_name(LuProblem *lp, int j, char *buf, size_t n) {
  if (lp->col_names && lp->col_names[j]) return lp->col_names[j];
  std::snprintf(buf, n, "x%lld", (long long)j + 1);
  return buf;
}

double var_lb(const LuProblem *lp, int v) { return lp->lb ? lp->lb[v] : 0.0; }
double var_ub(const LuProblem *lp, int v) { return lp->ub ? lp->ub[v] : 1e20; }

// Replaces the basic variables that the failed factorization left unpivoted
// with slacks or unit columns of the unpivoted rows.
int lu_report_singular(LuProblem *lp, const int *row_done, const int *col_done, int repair_mode) {
  LuColumns &M = lp->cols;
  const int m = M.m, n = M.n;
  const int N = n + M.n_slack;
  int *rowmap = static_cast<int *>(mem_alloc(sizeof(int) * (uint64_t)std::max(1, m)));
  if (!rowmap) return ZRVERR_NO_MEMORY;
  // Unit columns of earlier repairs are dropped; pivoted ones are made anew.
  int32_t *old_unit_row = rowmap; // reuse: row of each position's unit column
  for (int i = 0; i < m; i++) {
    int v = lp->header[i];
    old_unit_row[i] = v >= N && v < n + M.n_extra ? M.extra_row[v - n] : -1;
  }
  M.n_extra = M.n_slack;
  bool full = false;
  auto add_unit = [&](int r) {
    if (M.n_extra >= M.extra_cap) {
      full = true;
      return n + M.n_extra - 1;
    }
    int v = n + M.n_extra;
    M.extra_row[M.n_extra] = r;
    M.extra_coef[M.n_extra] = 1.0;
    M.n_extra++;
    if (lp->status) lp->status[v] = 0;
    return v;
  };
  char buf[32];
  int k = 0;
  for (int i = 0; i < m; i++) {
    int u = lp->header[i];
    if (col_done[i]) {
      if (u >= N) u = old_unit_row[i] >= 0 ? add_unit(old_unit_row[i]) : u;
      lp->header[k] = u;
      if (lp->x_basic) lp->x_basic[k] = lp->x_basic[i];
      k++;
      continue;
    }
    if (u >= 0 && u < n) {
      if (lp->singular_repairs > lp->singular_report_from && lp->simdisplay)
        msg_printf(warn_channel(lp), "Variable '%.255s' fixed because of singularity.\n",
                   col_name(lp, u, buf, sizeof buf));
      double x = lp->x_basic ? lp->x_basic[i] : 0.0;
      double lb = var_lb(lp, u), ub = var_ub(lp, u);
      int st;
      if (lb <= -1e20 && ub >= 1e20)
        st = 3;
      else if (lb <= -1e20)
        st = 2;
      else if (ub >= 1e20)
        st = 0;
      else if (repair_mode)
        st = ub - x > x - lb ? 0 : 2;
      else
        st = std::fabs(lb) <= std::fabs(ub) ? 0 : 2;
      if (lp->status) lp->status[u] = st;
    } else if (u >= n && u < N) {
      if (lp->simdisplay) msg_printf(warn_channel(lp), "Slack removed by singularity.\n");
      if (lp->status) lp->status[u] = 0;
    }
  }
  // Slack of each unpivoted row, when it is not basic.
  for (int r = 0; r < m; r++) rowmap[r] = row_done[r] ? 1 : 0;
  for (int s = 0; s < M.n_slack; s++) {
    int r = M.extra_row[s];
    if (r >= 0 && r < m && !row_done[r]) rowmap[r] = -(n + s) - 1;
  }
  for (int r = 0; r < m; r++) {
    if (row_done[r]) continue;
    if (lp->x_basic) lp->x_basic[k] = 0;
    int v;
    if (rowmap[r] < 0 && !(lp->status && lp->status[-rowmap[r] - 1] == 1 && false)) {
      v = -rowmap[r] - 1;
      if (lp->status) lp->status[v] = 1;
    } else {
      v = add_unit(r);
      if (lp->status) lp->status[v] = 1;
    }
    lp->header[k++] = v;
  }
  mem_free(&rowmap);
  // The walks over the positions, the slacks and the rows.
  tick_add(lu_ticks(lp), 3ull * (uint64_t)m + (uint64_t)M.n_slack + 1);
  // No room for the unit columns a repair needs: out of memory.
  return full ? ZRVERR_NO_MEMORY : 0;
}

// values[i] := old values[perm[i]], through scratch; charges 5n + 2.
void lu_permute_values(int n, double *values, const int *perm, double *scratch, TickCounter *t) {
  for (int i = 0; i < n; i++) scratch[i] = values[i];
  for (int i = 0; i < n; i++) values[i] = scratch[perm[i]];
  tick_add(t, 5ull * (uint64_t)n + 2);
}

// Sorts the basis header by variable; the basic values move with their
// variables (the repair of the same call reads them by the new positions).
// Charges n for the identity, the sort's own work, 4n + 2 for the gather of
// the header and 5n + 2 for the basic values.
void lu_sort_basis_header(LuProblem *lp, int *perm, double *scratch, TickCounter *t) {
  const int m = lp->cols.m;
  for (int i = 0; i < m; i++) perm[i] = i;
  tick_add(t, (uint64_t)m);
  sort_perm_by_int_asc(m, lp->header, perm, t);
  int *iscratch = reinterpret_cast<int *>(scratch);
  for (int i = 0; i < m; i++) iscratch[i] = lp->header[i];
  for (int i = 0; i < m; i++) lp->header[i] = iscratch[perm[i]];
  tick_add(t, 4ull * (uint64_t)m + 2);
  if (lp->x_basic) lu_permute_values(m, lp->x_basic, perm, scratch, t);
}

// A factorization that ran short of memory (status st): the row and column
// files are compressed once, while their factors are still the ones the call
// began with, or the dense kernel is given up. Returns true to run again.
template <class R, class O>
bool retry_short_memory(LuProblem *lp, LuFactorT<R, O> *f, int st, bool *compressed, double col_ff0,
                        double row_ff0) {
  if (st == LU_DENSE_NO_MEMORY) {
    msg_printf(warn_channel(lp), "Not enough memory for dense factorization.\n");
    f->dense_density = 10.0;
    return true;
  }
  if (!*compressed && lp->col_file_factor == col_ff0 && lp->row_file_factor == row_ff0 &&
      lp->row_file_factor > 1.1) {
    msg_printf(warn_channel(lp), "Compressing row and column files.\n");
    lp->row_file_factor = lp->col_file_factor = 1.1;
    f->files_compressed = 1;
    *compressed = true;
    return true;
  }
  return false;
}

} // namespace

template <class R, class O>
int lu_factor_basis_t(LuProblem *lp, double *threshold, int repair_mode, double *ratio_out, double tol) {
  const double col_ff0 = lp->col_file_factor, row_ff0 = lp->row_file_factor;
  const int m = lp->cols.m;
  double growth = 1e60;
  int repairs = 0, runs = 0;
  bool compressed = false, u_changed = false;
  TickCounter *t = lu_ticks(lp);
  if (!lp->factor) {
    int st = lu_alloc_t<R, O>(lp);
    if (st) return st;
  }
  auto *f = static_cast<LuFactorT<R, O> *>(lp->factor);
  f->prev_update_count = f->update_count;
  eta_file_clear(&f->etas);
  f->update_count = 0;
  if (lp->header_sort >= 0 && (double)(lp->iterations - f->sort_iteration) > 0.1 * f->dim + 50) {
    lu_sort_basis_header(lp, reinterpret_cast<int *>(f->work_aux), reinterpret_cast<double *>(f->work_dense), t);
    f->sort_iteration = lp->iterations;
  }
  int *wb = nullptr, *row_done = nullptr, *col_done = nullptr;
  int st;
  for (;;) {
    st = lu_factor_kernel<R, O>(lp, lp->header, m, &wb, &row_done, *threshold, tol, growth, &col_done, 0, nullptr,
                                ratio_out, t);
    runs++;
    if (st == 0) break;
    if (st == 11 || st == 13 || st == 25 || st == 9034 || st == LU_OFFSETS) break;
    if (st == ZRVERR_NO_MEMORY || st == LU_DENSE_NO_MEMORY) {
      if (retry_short_memory(lp, f, st, &compressed, col_ff0, row_ff0)) continue;
      break;
    }
    if (st == LU_NUMERICS) {
      double old = increase_markowitz_tol(threshold);
      if (lp->iterations != 0 && std::fabs(old - *threshold) > 0.01) u_changed = true;
      if (old == *threshold) growth = 0;
      continue;
    }
    // Singular: repair, at most ten times in one call.
    if (repairs >= 10) break;
    if (repairs == 0 && repair_mode) {
      if (lp->singular_repairs >= lp->singular_repair_limit) {
        lp->singular_repairs++;
        break;
      }
      lp->singular_repairs++;
      double old = increase_markowitz_tol(threshold);
      if (lp->iterations != 0 && std::fabs(old - *threshold) > 0.01) u_changed = true;
      if (lp->simdisplay) msg_printf(warn_channel(lp), "Repairing basis singularity.\n");
    }
    int rs = lu_report_singular(lp, row_done, col_done, repair_mode);
    if (rs) {
      st = rs;
      break;
    }
    repairs++;
  }
  if (st == 0 || repairs >= 10) tick_add(t, (uint64_t)runs);
  if (u_changed && lp->simdisplay) msg_printf(warn_channel(lp), "Markowitz threshold set to %g\n", *threshold);
  mem_free(&wb);
  if (lp->factor) {
    f->leaving_row.count = 0;
    f->leaving_row_col = -1;
    f->spike.count = 0;
  }
  if (st == 0) {
    lp->refactor_count++;
    return repairs > 0 ? LU_REPAIRED : 0;
  }
  return st;
}

#define LU_ENTRY_INST(R, O) template int lu_factor_basis_t<R, O>(LuProblem *, double *, int, double *, double);
LU_INSTANTIATE(LU_ENTRY_INST)

int lu_factor_basis(LuProblem *lp, double *threshold, int repair_mode, double *ratio_out, double tol) {
  if (!lp) return ZRVERR_NO_PROBLEM;
  if (!threshold || (lp->cols.m > 0 && !lp->header)) return ZRVERR_NULL_POINTER;
  for (;;) {
    int e, o;
    lp_variant_flags(lp, &e, &o);
    int st = with_build_flags(e, o, [&](auto *tag) {
      using B = LuBuildOf<std::remove_pointer_t<decltype(tag)>>;
      return lu_factor_basis_t<typename B::Real, typename B::Off>(lp, threshold, repair_mode, ratio_out, tol);
    });
    if (st != LU_OFFSETS) return st;
    if (!o) return ZRVERR_NO_MEMORY;
    st = lu_switch_to_wide_offsets(lp);
    if (st) return st;
  }
}

// The retry protocol of the trial factorizations. A success charges the
// number of kernel runs counted as retries + 1, and so does the end after ten
// retries; termination and memory failures charge nothing here.
template <class R, class O>
static int trial_with_retries(LuProblem *lp, int n, const int *header, double u, double tol, const int *mask,
                              int **wb, int **row_done, int **col_done, bool *singular) {
  const double col_ff0 = lp->col_file_factor, row_ff0 = lp->row_file_factor;
  bool compressed = false;
  int retries = 0;
  TickCounter *t = lu_ticks(lp);
  *singular = false;
  for (;;) {
    int st = lu_factor_kernel<R, O>(lp, header, n, wb, row_done, u, tol, 1e60, col_done, 1, mask, nullptr, t);
    if (st == 0 || st == LU_SINGULAR) tick_add(t, (uint64_t)retries + 1);
    if (st == 0) return 0;
    if (st == 11 || st == 13 || st == 25 || st == 9034) return st;
    if (st == LU_SINGULAR) {
      *singular = true;
      return 0;
    }
    auto *f = static_cast<LuFactorT<R, O> *>(lp->factor);
    if (st == ZRVERR_NO_MEMORY || st == LU_DENSE_NO_MEMORY) {
      if (retry_short_memory(lp, f, st, &compressed, col_ff0, row_ff0)) continue;
      return ZRVERR_NO_MEMORY;
    }
    if (retries >= 10) {
      tick_add(t, (uint64_t)retries + 1);
      return st;
    }
    retries++;
  }
}

int lu_factor_given_basis(LuProblem *lp, int n, const int *header, int *col_flags_out, int *row_flags_out,
                          double u, double tol, const int *row_mask) {
  if (!lp) return ZRVERR_NO_PROBLEM;
  if (n < 0 || (n > 0 && !header)) return ZRVERR_BAD_ARGUMENT;
  if (!lp->factor) {
    int st = lu_alloc(lp);
    if (st) return st;
  }
  return with_build(lp->factor, [&](auto *f) {
    using B = LuBuildOf<std::remove_pointer_t<decltype(f)>>;
    int *wb = nullptr, *rd = nullptr, *cd = nullptr;
    bool singular = false;
    int st = trial_with_retries<typename B::Real, typename B::Off>(lp, n, header, u, tol, row_mask, &wb, &rd, &cd,
                                                                   &singular);
    if (st == 0) {
      TickCounter *t = lu_ticks(lp);
      if (col_flags_out) {
        for (int j = 0; j < n; j++) col_flags_out[j] = cd[j];
        tick_add(t, 2ull * (uint64_t)n + 1);
      }
      if (row_flags_out) {
        for (int i = 0; i < lp->cols.m; i++) row_flags_out[i] = rd[i];
        tick_add(t, 2ull * (uint64_t)lp->cols.m + 1);
      }
    }
    mem_free(&wb);
    if (st) return st;
    return singular ? (int)LU_REPAIRED : 0;
  });
}

int lu_find_dependent_rows(LuProblem *lp, int *count, int *row_flags, double *values, double tol) {
  if (!lp || !count || !row_flags || !values || !lp->senses) return ZRVERR_NO_PROBLEM;
  const int m = lp->cols.m, n = lp->cols.n;
  LuFactorBase *own = lp->factor;
  lp->factor = nullptr;
  int st = 0;
  int *hdr = static_cast<int *>(mem_alloc(sizeof(int) * (uint64_t)std::max(1, n)));
  int *flags = static_cast<int *>(mem_alloc(sizeof(int) * (uint64_t)std::max(1, m)));
  int neq = 0;
  if (!hdr || !flags) {
    st = ZRVERR_NO_MEMORY;
  } else {
    for (int j = 0; j < n; j++) hdr[j] = j;
    for (int i = 0; i < m; i++) {
      row_flags[i] = lp->senses[i] == 'E' ? 1 : 0;
      neq += row_flags[i];
    }
    *count = 0;
    if (neq > 0) st = lu_alloc(lp);
    if (neq > 0 && !st) {
      st = with_build(lp->factor, [&](auto *f) {
        using B = LuBuildOf<std::remove_pointer_t<decltype(f)>>;
        using R = typename B::Real;
        int *wb = nullptr, *rd = nullptr, *cd = nullptr;
        bool singular = false;
        int s2 = trial_with_retries<R, typename B::Off>(lp, n, hdr, 0.01, tol, row_flags, &wb, &rd, &cd, &singular);
        uint64_t units = 2ull * (uint64_t)m + 1;
        if (s2 == 0) {
          for (int i = 0; i < m; i++) flags[i] = rd[i];
          int dep = 0;
          for (int i = 0; i < m; i++) {
            row_flags[i] = flags[i] == 0 ? 1 : 0;
            dep += row_flags[i];
          }
          *count = dep;
          if (dep > 0) {
            // Residuals of the right-hand side against the pivoted rows: the
            // L etas of the pivots in order, without the diagonal.
            for (int i = 0; i < m; i++) values[i] = lp->rhs ? lp->rhs[i] : 0.0;
            int np = neq - dep;
            units += 2ull * (uint64_t)m + (uint64_t)np;
            for (int k = 0; k < np; k++) {
              double d = values[f->pos_row[k]];
              if (d == 0) continue;
              for (auto x = f->l_beg[k]; x < f->l_end[k]; x++) values[f->l_row[x]] += (double)(f->l_val[x] * R(d));
              units += (uint64_t)(f->l_end[k] - f->l_beg[k]);
            }
            const double eps = 100 * lp->eprhs;
            for (int i = 0; i < m; i++) {
              if (!row_flags[i] || !(std::fabs(values[i]) > eps)) continue;
              int c = f->u_row_len[i];
              auto b = f->u_row_beg[i];
              units += (uint64_t)c + 1;
              for (int e = 0; e < c; e++) {
                int j = f->u_row_col[b + e];
                double v = (double)lu_abs(f->u_row_val[b + e]);
                if (j < 0 || j >= n) continue;
                double range = var_ub(lp, j) - var_lb(lp, j);
                if (v > 1e-10 && range * v > std::fabs(values[i]) / (c + 1)) {
                  row_flags[i] = 0;
                  break;
                }
              }
            }
          }
        }
        tick_add(lu_ticks(lp), units);
        mem_free(&wb);
        return s2;
      });
    }
  }
  mem_free(&hdr);
  mem_free(&flags);
  lu_free(lp);
  lp->factor = own;
  return st;
}
