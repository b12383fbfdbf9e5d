// Refactorization of the current basis with its remedies (compressed files,
// dense kernel off, raised threshold) and the repair of a singular basis;
// the trial factorization of a given basis and the search for dependent
// equality rows.
#include <cstdio>
#include <cstring>

#include "factor/lu_record.h"
#include "model/problem.h"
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
const char *row_name(LuProblem *lp, int i, char *buf, size_t n) {
  if (lp->row_names && lp->row_names[i]) return lp->row_names[i];
  std::snprintf(buf, n, "c%lld", (long long)i + 1);
  return buf;
}

double var_lb(const LuProblem *lp, int v) { return lp->lb ? lp->lb[v] : 0.0; }
double var_ub(const LuProblem *lp, int v) { return lp->ub ? lp->ub[v] : 1e20; }

// Sets a pair in a list of the simplex records; an index outside the list's
// range is refused like a list that cannot grow.
int list_set(IndexedValueList *l, int key, double v, TickCounter *ticks) {
  if (key < 0 || key >= l->dimension) return ZRVERR_NO_MEMORY;
  return splx_idxlist_set(l, key, ticks, v);
}

// Replaces the basic variables that the failed factorization left unpivoted
// (col_done 0) with slacks or unit columns of the rows left unpivoted
// (row_done 0). The records of a running simplex (work records, superbasic
// and position lists, marks, weights) follow the new header when given; a
// valued repair (repair mode on with a dual work record) keeps the dual
// values of the positions in the position list.
int lu_report_singular(LuProblem *lp, const int *row_done, const int *col_done, int repair_mode) {
  LuColumns &M = lp->cols;
  const int m = M.m, n = M.n;
  const int n_user = M.n_user >= 0 ? M.n_user : n;
  const int N = n + M.n_slack;
  LuPrimalWork *pw = lp->primal;
  LuDualWork *dw = lp->dual;
  const bool valued = repair_mode && dw;
  const bool report = lp->singular_repairs > lp->singular_report_from;
  double *dweights = dw && dw->weights && m > 0 && dw->weights[0] > 0 ? dw->weights : nullptr;
  // The problem learns that its duals no longer match the basis.
  if (lp->problem) lp_invalidate_for_change(lp->env, lp->problem, 56);
  lp->duals_current = 0;
  int *rowmap = static_cast<int *>(mem_alloc(sizeof(int) * (uint64_t)std::max(1, m)));
  if (!rowmap) return ZRVERR_NO_MEMORY;
  // Unit columns of earlier repairs are dropped; pivoted ones are made anew.
  for (int i = 0; i < m; i++) {
    int v = lp->header[i];
    rowmap[i] = v >= N && v < n + M.n_extra ? M.extra_row[v - n] : -1;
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
    return v;
  };
  auto set_status = [&](int v, int st) {
    if (lp->status) lp->status[v] = st;
  };
  auto sum_squares = [&](int v) {
    double q = 0;
    for (int64_t e = M.beg[v]; e < M.beg[v] + M.cnt[v]; e++) q += M.val[e] * M.val[e];
    return q;
  };
  char buf[32];
  int64_t added = 0;
  int k = 0;
  for (int i = 0; i < m; i++) {
    int u = lp->header[i];
    bool listed = false;
    double lvalue = 0;
    if (valued && lp->position_list) {
      int sl = splx_idxlist_find(lp->position_list, i);
      if (sl >= 0) {
        listed = true;
        lvalue = lp->position_list->value[sl];
        splx_idxlist_remove_at(lp->position_list, sl);
      }
    }
    if (col_done[i]) {
      if (u >= N) {
        u = rowmap[i] >= 0 ? add_unit(rowmap[i]) : u;
        set_status(u, 1);
      }
      lp->header[k] = u;
      if (dw && dw->marks) dw->marks[k] = dw->marks[i];
      if (listed) list_set(lp->position_list, k, lvalue, lu_ticks(lp));
      if (dweights) dweights[k] = dweights[i];
      if (lp->x_basic) lp->x_basic[k] = lp->x_basic[i];
      k++;
      continue;
    }
    if (u >= 0 && u < n) {
      if (report && pw) {
        if (u < n_user) {
          if (lp->simdisplay)
            msg_printf(warn_channel(lp), "Variable '%.255s' fixed because of singularity.\n",
                       col_name(lp, u, buf, sizeof buf));
          if (lp->column_marks) lp->column_marks[u] = 32;
        } else if (lp->simdisplay) {
          int r = M.cnt[u] > 0 ? M.idx[M.beg[u]] : 0;
          msg_printf(warn_channel(lp), "Variable 'range %.255s' caused singularity.\n", row_name(lp, r, buf, sizeof buf));
        }
      }
      const double x = lp->x_basic ? lp->x_basic[i] : 0.0;
      const double lb = var_lb(lp, u), ub = var_ub(lp, u);
      const double lo = pw && pw->work_lower ? pw->work_lower[u] : lb;
      const double up = pw && pw->work_upper ? pw->work_upper[u] : ub;
      int st = -1;
      if (pw && repair_mode && lo < x && x < up && std::fabs(x) < 1e10 && lp->superbasic_values &&
          list_set(lp->superbasic_values, u, x, lu_ticks(lp)) == 0) {
        st = 3;
        added++;
      } else if (lb <= -1e20 && ub >= 1e20) {
        st = 3;
      } else if (lb <= -1e20) {
        st = 2;
      } else if (ub >= 1e20) {
        st = 0;
      } else if (repair_mode) {
        st = up - x > x - lo ? 0 : 2;
      } else {
        st = std::fabs(lo) <= std::fabs(up) ? 0 : 2;
      }
      set_status(u, st);
      if (lp->pricing.column_left) lp->pricing.column_left(lp->pricing.handle, u);
      if (pw) {
        if (pw->weights4) pw->weights4[u] = 1 + sum_squares(u);
        LuCandidateList *cl = pw->candidates3 ? pw->candidates3 : pw->candidates2 ? pw->candidates2 : pw->candidates4;
        if (st == 3 && cl && cl->count < cl->capacity) cl->items[cl->count++] = u;
      }
    } else if (u >= n && u < N) {
      if (lp->simdisplay) msg_printf(warn_channel(lp), "Slack removed by singularity.\n");
      set_status(u, 0);
      if (lp->pricing.column_left) lp->pricing.column_left(lp->pricing.handle, u);
    }
  }
  // Each unpivoted row takes its slack (held as -1 - v) or a new unit column.
  for (int r = 0; r < m; r++) rowmap[r] = row_done[r] ? 1 : 0;
  for (int s = 0; s < M.n_slack; s++) {
    int r = M.extra_row[s];
    if (r >= 0 && r < m && !row_done[r]) rowmap[r] = -(n + s) - 1;
  }
  for (int r = 0; r < m; r++) {
    if (row_done[r]) continue;
    if (report && dw && lp->simdisplay)
      msg_printf(warn_channel(lp), "Dual '%.255s' fixed because of singularity.\n", row_name(lp, r, buf, sizeof buf));
    // The position's old mark belonged to a variable that moved or left; the
    // new dual is marked fixed only when the repair is counted.
    if (dw && dw->marks) dw->marks[k] = report ? 32 : 0;
    if (lp->x_basic) lp->x_basic[k] = 0;
    int v;
    double value = 0;
    if (rowmap[r] < 0) {
      v = -rowmap[r] - 1;
      if (lp->status && lp->status[v] == 3 && lp->superbasic_values) {
        int sl = splx_idxlist_find(lp->superbasic_values, v);
        if (sl >= 0) {
          if (lp->x_basic) lp->x_basic[k] = lp->superbasic_values->value[sl];
          splx_idxlist_remove_at(lp->superbasic_values, sl);
        }
      }
      if (lp->reduced_costs) value = std::max(0.0, lp->reduced_costs[v]);
    } else {
      v = add_unit(r);
      if (lp->duals) value = -(1.0 * lp->duals[r]);
    }
    set_status(v, 1);
    if (rowmap[r] < 0 && lp->pricing.column_entered) lp->pricing.column_entered(lp->pricing.handle, v);
    lp->header[k] = v;
    if (valued && lp->position_list && 1e-6 < std::fabs(value) && std::fabs(value) < 1e10) {
      list_set(lp->position_list, k, value, lu_ticks(lp));
      added++;
    }
    if (dweights) {
      double w = 1;
      if (dw->pricing_kind == 3 && lp->row_copy) {
        w = 2;
        for (int64_t e = lp->row_copy->beg[r]; e < lp->row_copy->end[r]; e++)
          w += lp->row_copy->val[e] * lp->row_copy->val[e];
      }
      dweights[k] = w;
    }
    k++;
  }
  // Marks moved with their variables and new duals were marked: the list of
  // marked positions (room for one entry per position) is made again from
  // the marks, so that a later header sort moves exactly the marks there are.
  if (dw && dw->marks && dw->marked) {
    int c = 0;
    for (int p = 0; p < m; p++)
      if (dw->marks[p] != 0) dw->marked[c++] = p;
    dw->marked_count = c;
  }
  // The third primal pricing object's weights start again from 1.
  if (pw && pw->weights3)
    for (int v = 0; v < n + M.n_extra; v++) pw->weights3[v] = 1.0;
  mem_free(&rowmap);
  // The walks over the positions, the slacks and the rows.
  tick_add(lu_ticks(lp), 3ull * (uint64_t)m + (uint64_t)M.n_slack + 1);
  if (added > 0 && lp->simdisplay)
    msg_printf(warn_channel(lp), "Added to %lld columns superbasic list.\n", (long long)added);
  // No room for the unit columns a repair needs: out of memory.
  return full ? ZRVERR_NO_MEMORY : 0;
}

// a[i] := old a[perm[i]], through scratch.
template <class T> void gather_by_perm(int n, T *a, const int *perm, T *scratch) {
  for (int i = 0; i < n; i++) scratch[i] = a[i];
  for (int i = 0; i < n; i++) a[i] = scratch[perm[i]];
}

} // namespace

// values[i] := old values[perm[i]], through scratch; charges 5n + 2.
void lu_permute_values(int n, double *values, const int *perm, double *scratch, TickCounter *t) {
  gather_by_perm(n, values, perm, scratch);
  tick_add(t, 5ull * (uint64_t)n + 2);
}

namespace {

// ints[i] := old ints[perm[i]], through scratch; charges 4n + 2.
void lu_permute_ints(int n, int32_t *ints, const int *perm, int32_t *scratch, TickCounter *t) {
  gather_by_perm(n, ints, perm, scratch);
  tick_add(t, 4ull * (uint64_t)n + 2);
}

// The marks of the dual work move with their positions, and the marked list
// names the new positions, in its old order. scratch holds the inverse of
// perm (n ints) and the saved marks (at most n ints). Charges n for the
// inverse and 8 per listed mark; entries outside 0..n-1 are left alone.
void move_dual_marks(LuDualWork *dw, int n, const int *perm, int32_t *scratch, TickCounter *t) {
  const int count = std::min(std::max(dw->marked_count, 0), n);
  if (!dw->marks || !dw->marked || count == 0) return;
  int32_t *inverse = scratch, *saved = scratch + n;
  for (int i = 0; i < n; i++) inverse[perm[i]] = i;
  for (int k = 0; k < count; k++) {
    const int q = dw->marked[k];
    if (q < 0 || q >= n) continue;
    saved[k] = dw->marks[q];
    dw->marks[q] = 0;
  }
  for (int k = 0; k < count; k++) {
    const int q = dw->marked[k];
    if (q < 0 || q >= n) continue;
    dw->marked[k] = inverse[q];
    dw->marks[inverse[q]] = saved[k];
  }
  tick_add(t, (uint64_t)n + 8ull * (uint64_t)count);
}

} // namespace

// Sorts the basis header by variable, so that position p holds the p-th
// smallest basic variable, and moves the per-position data of the running
// simplex with it: the basic values (the repair of the same call reads them
// by the new positions), the dual marks and marked list, the dual weights
// (their second array is cleared), the primal pricing flags and the cost and
// bounds of each basic variable. perm receives, for each new position, the
// old one; scratch (n doubles) also serves as 2n ints.
void lu_sort_basis_header(LuProblem *lp, int *perm, double *scratch, TickCounter *t) {
  const int m = lp->cols.m;
  if (m <= 0 || !lp->header) return;
  int32_t *iscratch = reinterpret_cast<int32_t *>(scratch);
  for (int i = 0; i < m; i++) perm[i] = i;
  tick_add(t, (uint64_t)m);
  sort_perm_by_int_asc(m, lp->header, perm, t);
  lu_permute_ints(m, lp->header, perm, iscratch, t);
  if (lp->x_basic) lu_permute_values(m, lp->x_basic, perm, scratch, t);
  if (LuDualWork *dw = lp->dual) {
    move_dual_marks(dw, m, perm, iscratch, t);
    if (dw->weights) {
      if (dw->weights2) {
        for (int i = 0; i < m; i++) dw->weights2[i] = 0;
        tick_add(t, (uint64_t)m);
      }
      dw->weights2_zero = 1;
      lu_permute_values(m, dw->weights, perm, scratch, t);
    }
  }
  if (lp->primal && lp->primal->pos_flags4) lu_permute_ints(m, lp->primal->pos_flags4, perm, iscratch, t);
  // Stale duals (with a dual work) would call for the cost and bounds to be
  // computed afresh for the sorted header together with the dual values;
  // the factorization cannot compute duals, so they are permuted in every
  // case and the duals stay marked stale for the simplex to recompute.
  if (lp->cost_basic) lu_permute_values(m, lp->cost_basic, perm, scratch, t);
  if (lp->lb_basic) lu_permute_values(m, lp->lb_basic, perm, scratch, t);
  if (lp->ub_basic) lu_permute_values(m, lp->ub_basic, perm, scratch, t);
}

namespace {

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
  if (lp->pricing.refresh_marked) lp->pricing.refresh_marked(lp->pricing.handle);
  f->prev_update_count = f->update_count;
  eta_file_clear(&f->etas);
  f->update_count = 0;
  // The header is sorted now and then, never while a list keyed by basis
  // position is in use.
  const bool positions_listed = lp->position_list && lp->position_list->count > 0;
  if (lp->header_sort >= 0 && !positions_listed &&
      (double)(lp->iterations - f->sort_iteration) > 0.1 * f->dim + 50) {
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
  if (u_changed && lp->pricing.markowitz_raised) lp->pricing.markowitz_raised(lp->pricing.handle);
  if (u_changed && lp->simdisplay) msg_printf(warn_channel(lp), "Markowitz threshold set to %g\n", *threshold);
  mem_free(&wb);
  if (lp->factor) {
    f->leaving_row.count = 0;
    f->leaving_row_col = -1;
    f->spike.count = 0;
  }
  if (st == 0) {
    lp->refactor_count++;
    if (lp->pricing.refactored) lp->pricing.refactored(lp, lp->pricing.handle);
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
    if (st == 0 || st == ZRVERR_SINGULAR) tick_add(t, (uint64_t)retries + 1);
    if (st == 0) return 0;
    if (st == 11 || st == 13 || st == 25 || st == 9034) return st;
    if (st == ZRVERR_SINGULAR) {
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
