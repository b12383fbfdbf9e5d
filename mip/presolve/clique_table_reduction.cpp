// Clique table reduction (see clique_table_reduction.h): clique rows read
// into a table, the table's growth and pair probing on bound copies, and the
// outcome written back into the working problem.
#include "mip/presolve/clique_table_reduction.h"

#include <algorithm>
#include <cmath>

#include "mip/prop/clique_growth.h"
#include "mip/prop/clique_merge.h"
#include "mip/prop/clique_table.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/working/mip_presolve_utilities.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/channel.h"
#include "runtime/status_codes.h"

namespace {

constexpr double kUnitTol = 1e-10;      // bounds and coefficients that must be exactly 0, 1 or -1
constexpr double kLeastFixTol = 1e-5;   // least tolerance of bound copies that meet
constexpr double kLeastBudget = 1000.0;  // floor of the table services' work budget
constexpr double kBudgetPerUnit = 50.0;  // budget per unit of n log2 n plus non-zeros
constexpr int32_t kNoClique = -1;

void charge(TickCounter *ticks, uint64_t n) {
  if (ticks) tick_add(ticks, n);
}

// Column types a clique may hold: binaries and integers (with bounds [0, 1]).
bool clique_type(char t) { return t == 'B' || t == 'b' || t == 'I' || t == 'i'; }

// Scratch arrays of one call, released on every exit.
template <class T> struct Scratch {
  T *p = nullptr;
  ~Scratch() { mem_free(&p); }
  bool make(int64_t n) {
    p = static_cast<T *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(T)));
    return p != nullptr;
  }
};

struct TableHolder {
  CliqueTable *t = nullptr;
  ~TableHolder() { clique_table_free(&t); }
};

// The literals of row r when it is a clique row: their count (0 when it is
// none), with *kind the clique kind.
int32_t row_literals(const PresolveData *pd, int32_t r, int32_t *lits, int32_t *kind, uint64_t *work) {
  const char sense = pd->row_sense[r];
  double K = sense == 'G' ? -1.0 : 1.0;
  const int64_t beg = pd->row_beg[r], end = pd->row_end[r];
  *work += static_cast<uint64_t>(end - beg + 1);
  int32_t P = 0, N = 0;
  for (int64_t k = beg; k < end; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    if (!clique_type(pd->col_type[j]) || !(std::fabs(pd->col_lb[j]) <= kUnitTol) ||
        !(std::fabs(pd->col_ub[j] - 1.0) <= kUnitTol))
      return 0;
    const double a = K * pd->row_val[k];
    if (std::fabs(a - 1.0) < kUnitTol) ++P;
    else if (std::fabs(a + 1.0) < kUnitTol) ++N;
    else return 0;
  }
  if (P + N <= 1) return 0;
  const double b = pd->row_rhs[r];
  if (sense == 'E') {
    if (std::fabs(b - 1.0 + N) < kUnitTol) {
      K = 1.0;
    } else if (std::fabs(b + 1.0 - P) < kUnitTol) {
      K = -1.0;
    } else {
      return 0;
    }
    *kind = CLIQUE_KIND_EQUALITY;
  } else {
    if (!(std::fabs(K * b - 1.0 + N) < kUnitTol)) return 0;
    *kind = CLIQUE_KIND_PACKING;
  }
  int32_t size = 0;
  for (int64_t k = beg; k < end; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    lits[size++] = clique_literal_of(j, K * pd->row_val[k] > 0 ? 1 : 0);
  }
  return size;
}

// A literal's state under the bound copies: 1 true, 0 false, -1 open.
int literal_state(int32_t L, const double *lb, const double *ub) {
  const int32_t j = clique_literal_column(L);
  const bool at_one = lb[j] >= 1.0, at_zero = ub[j] <= 0.0;
  if (at_one == at_zero) return -1;  // open (or crossed, which the fixings reject first)
  return (L > 0) == at_one ? 1 : 0;
}

// The literals of clique c that are open and true under the bounds, and the
// column of its first literal (-1 for an emptied clique).
struct CliqueStates {
  int32_t open = 0, true_count = 0, first_col = -1;
};
CliqueStates clique_states(const CliqueTable *table, int32_t c, const double *lb, const double *ub) {
  CliqueStates s;
  const int32_t size = clique_table_size_of(table, c);
  const int32_t *lits = clique_table_literals_of(table, c);
  if (size > 0) s.first_col = clique_literal_column(lits[0]);
  for (int32_t k = 0; k < size; ++k) {
    const int state = literal_state(lits[k], lb, ub);
    if (state < 0) ++s.open;
    else if (state > 0 && ++s.true_count == 2) s.first_col = clique_literal_column(lits[k]);
  }
  return s;
}

int report_infeasible(Environment *env, const PresolveData *pd, int32_t j) {
  if (j >= 0 && j < pd->orig_col_count)
    if (Channel *ch = pre_findings_channel(env, pd))
      msg_printf(ch, "Bound infeasibility column '%.255s'.\n", pre_col_name(env, pd, j));
  return ZRVERR_PRESOLVE_INFEASIBLE;
}

// Applies the fixings of the bound copies to the columns of the cliques.
int apply_fixings(Environment *env, PresolveData *pd, const double *lb_copy, const double *ub_copy, double t,
                  TickCounter *ticks) {
  const int32_t n = pd->col_count;
  for (int32_t j = 0; j < n; ++j) {
    if (pd->col_active[j] <= 0 || !clique_type(pd->col_type[j])) continue;
    const double l = lb_copy[j], u = ub_copy[j];
    if (l - t > u) return report_infeasible(env, pd, j);
    if (!(l + t > u)) continue;
    // A member of a special ordered set keeps zero in its range.
    if (pd->col_keep && (pd->col_keep[j] & PRE_KEEP_SOS) && l > t) continue;
    // The upper copy moved down: fixed at the lower value; the lower copy
    // moved up: at the upper value. The bounds then hold that value, which
    // the rewrite below reads to tell a literal fixed true.
    int which = -1;
    if (pd->col_ub[j] > u) which = 0;
    else if (l > pd->col_lb[j]) which = 1;
    const double v = which == 1 ? u : l;
    if (which >= 0) {
      int st = presolve_fix_column(pd, j, v);
      if (!st) st = presolve_fix_column_at_bound(env, pd, j, which);
      if (st) return st;
      pd->bound_changes++;
    }
    pd->col_lb[j] = pd->col_ub[j] = v;
  }
  charge(ticks, static_cast<uint64_t>(2 * static_cast<int64_t>(n) + 1));
  return 0;
}

}  // namespace

void presolve_transpose_lists(int32_t n_src, int32_t n_dst, const int64_t *src_beg, const int64_t *src_end,
                              const int32_t *src_ind, const double *src_val, int32_t *dst_active, int64_t *dst_beg,
                              int64_t *dst_end, int32_t *dst_active_copy, int32_t *dst_ind, double *dst_val,
                              TickCounter *ticks) {
  uint64_t work = 0;
  // Counts (in dst_end), then starts.
  for (int32_t d = 0; d < n_dst; ++d) dst_end[d] = 0;
  for (int32_t i = 0; i < n_src; ++i) {
    for (int64_t k = src_beg[i]; k < src_end[i]; ++k) ++dst_end[src_ind[k]];
    work += static_cast<uint64_t>(src_end[i] - src_beg[i] + 1);
  }
  int64_t pos = 0;
  for (int32_t d = 0; d < n_dst; ++d) {
    dst_beg[d] = pos;
    pos += dst_end[d];
    const int32_t len = static_cast<int32_t>(dst_end[d]);
    if (dst_active[d] >= 0) dst_active[d] = len;
    if (dst_active_copy) dst_active_copy[d] = len;
    dst_end[d] = dst_beg[d];
  }
  dst_beg[n_dst > 0 ? n_dst : 0] = pos;
  // Entries scattered in source order.
  for (int32_t i = 0; i < n_src; ++i) {
    for (int64_t k = src_beg[i]; k < src_end[i]; ++k) {
      const int64_t at = dst_end[src_ind[k]]++;
      dst_ind[at] = i;
      dst_val[at] = src_val[k];
    }
    work += static_cast<uint64_t>(src_end[i] - src_beg[i]);
  }
  charge(ticks, work + 3 * static_cast<uint64_t>(n_dst > 0 ? n_dst : 0));
}

int presolve_clique_apply(Environment *env, PresolveData *pd, CliqueTable *table, const int32_t *row_clique,
                          double *lb_copy, double *ub_copy) {
  if (!pd || !table || !row_clique || !lb_copy || !ub_copy) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = lp_ticks(env);
  const int32_t m = pd->row_count, n = pd->col_count;
  Scratch<int64_t> starts;
  if (!starts.make(static_cast<int64_t>(m) + 1)) return ZRVERR_NO_MEMORY;

  // The services' shared budget: n log2 n plus the live non-zeros, times 50,
  // at least 1000.
  const double t = std::fmax(pd->int_tol, kLeastFixTol);
  double size = n > 0 ? static_cast<double>(n) * std::log2(static_cast<double>(n)) : 0.0;
  for (int32_t r = 0; r < m; ++r)
    if (pd->row_active[r] > 0) size += pd->row_active[r];
  charge(ticks, static_cast<uint64_t>(m) + 1);
  const double budget = std::fmax(kLeastBudget, kBudgetPerUnit * size);

  int grown = 0, probed = 0;
  if (int st = clique_grow_presolve(env, table, lb_copy, ub_copy, &grown, ticks, budget)) return st;
  if (int st = clique_probe_pairs(env, table, nullptr, pd->col_type, lb_copy, ub_copy, budget, &probed)) return st;
  if (!grown && !probed) return 0;

  if (int st = apply_fixings(env, pd, lb_copy, ub_copy, t, ticks)) return st;

  // Vanished cliques: a packing clique without an open or true literal says
  // nothing and its row goes; an equality clique in that state cannot hold.
  const CliqueTable *view = clique_table_owner(table);
  uint64_t work = 0;
  for (int32_t r = 0; r < m; ++r) {
    const int32_t c = row_clique[r];
    if (c == kNoClique || pd->row_active[r] < 0) continue;
    work += static_cast<uint64_t>(clique_table_size_of(view, c)) + 1;
    const CliqueStates cs = clique_states(view, c, pd->col_lb, pd->col_ub);
    // Two literals fixed true break any clique; an equality clique needs one
    // literal that is open or true.
    const bool equality = clique_table_kind_of(view, c) == CLIQUE_KIND_EQUALITY;
    if (cs.true_count >= 2 || (equality && cs.open + cs.true_count == 0)) {
      charge(ticks, work);
      return report_infeasible(env, pd, cs.first_col);
    }
    if (cs.open + cs.true_count > 0) continue;
    if (int st = presolve_remove_row(env, pd, pd->row_beg, pd->row_end, pd->row_ind, pd->row_active, pd->col_active,
                                     r, 0, 1))
      return st;
    // A row without live entries is left alone by the removal: it goes here.
    if (pd->row_active[r] >= 0) {
      pd->row_active[r] = -1;
      pd->rows_removed++;
    }
  }
  charge(ticks, work);

  // The non-zeros of the rewritten matrix.
  int64_t total = 0;
  for (int32_t r = 0; r < m; ++r) {
    const int32_t c = row_clique[r];
    int64_t len = 0;
    if (pd->row_active[r] >= 0) len = c != kNoClique ? clique_table_size_of(view, c) : pd->row_active[r];
    if (len > 0 && __builtin_add_overflow(total, len, &total)) return ZRVERR_SIZE_LIMITS;
  }
  charge(ticks, static_cast<uint64_t>(m) + 1);
  if (total > pd->nnz_capacity) {
    if (int st = pre_realloc(&pd->col_ind, total)) return st;
    if (int st = pre_realloc(&pd->col_val, total)) return st;
    if (int st = pre_realloc(&pd->row_ind, total)) return st;
    if (int st = pre_realloc(&pd->row_val, total)) return st;
    pd->nnz_capacity = total;
  }

  // The new row lists in the column arrays (scratch: the column copy is
  // rebuilt from them below).
  int64_t *s = starts.p;
  int32_t *out_ind = pd->col_ind;
  double *out_val = pd->col_val;
  int64_t pos = 0;
  work = 0;
  for (int32_t r = 0; r < m; ++r) {
    s[r] = pos;
    if (pd->row_active[r] < 0) continue;
    const int32_t c = row_clique[r];
    if (c == kNoClique) {
      for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
        const int32_t j = pd->row_ind[k];
        if (pd->col_active[j] < 0) continue;
        out_ind[pos] = j;
        out_val[pos] = pd->row_val[k];
        ++pos;
      }
      work += static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r] + 1);
      continue;
    }
    const int32_t csize = clique_table_size_of(view, c);
    const int32_t *lits = clique_table_literals_of(view, c);
    if (csize <= 0) {
      pd->row_rhs[r] = 1.0;
      pd->row_sense[r] = 'L';
      continue;
    }
    pd->row_sense[r] = clique_table_kind_of(view, c) == CLIQUE_KIND_EQUALITY ? 'E' : 'L';
    // A clique the table extended makes its row longer.
    if (clique_table_kind_of(view, c) == CLIQUE_KIND_GROWN) pd->coefs_changed++;
    double rhs = 1.0;
    for (int32_t k = 0; k < csize; ++k) {
      const int32_t L = lits[k], j = clique_literal_column(L);
      if (pd->col_active[j] >= 0) {
        out_ind[pos] = j;
        out_val[pos] = L > 0 ? 1.0 : -1.0;
        ++pos;
        if (L < 0) rhs -= 1.0;
      } else if (L > 0 ? pd->col_lb[j] == 1.0 : pd->col_ub[j] == 0.0) {
        rhs -= 1.0;  // the literal is fixed true
      }
    }
    pd->row_rhs[r] = rhs;
    work += static_cast<uint64_t>(csize) + 1;
  }
  s[m] = pos;
  for (int32_t r = 0; r < m; ++r) {
    pd->row_beg[r] = s[r];
    if (pd->row_active[r] >= 0) {
      pd->row_end[r] = s[r + 1];
      pd->row_active[r] = static_cast<int32_t>(s[r + 1] - s[r]);
    } else {
      pd->row_end[r] = s[r];
    }
  }
  pd->row_beg[m] = pos;
  std::copy(out_ind, out_ind + pos, pd->row_ind);
  std::copy(out_val, out_val + pos, pd->row_val);
  charge(ticks, work + 2 * static_cast<uint64_t>(pos) + static_cast<uint64_t>(m));

  // Both copies again: columns from the rows, then rows from the columns,
  // which sorts every row list by column.
  presolve_transpose_lists(m, n, pd->row_beg, pd->row_end, pd->row_ind, pd->row_val, pd->col_active, pd->col_beg,
                           pd->col_end, pd->col_len, pd->col_ind, pd->col_val, ticks);
  presolve_transpose_lists(n, m, pd->col_beg, pd->col_end, pd->col_ind, pd->col_val, pd->row_active, pd->row_beg,
                           pd->row_end, nullptr, pd->row_ind, pd->row_val, ticks);
  presolve_reset_row_activity(pd, ticks);
  presolve_count_row_integers(pd, ticks);
  return 0;
}

int presolve_clique_reduction(Environment *env, PresolveData *pd) {
  if (!pd) return ZRVERR_NULL_POINTER;
  if (!pd->is_mip || !pd->col_type || !pd->row_int_count) return 0;
  const int32_t m = pd->row_count, n = pd->col_count;
  if (m <= 0 || n <= 0) return 0;
  TickCounter *ticks = lp_ticks(env);

  Scratch<int32_t> row_clique, lits;
  Scratch<double> lb_copy, ub_copy;
  if (!row_clique.make(m) || !lits.make(n) || !lb_copy.make(n) || !ub_copy.make(n)) return ZRVERR_NO_MEMORY;
  std::fill(row_clique.p, row_clique.p + m, kNoClique);
  std::copy(pd->col_lb, pd->col_lb + n, lb_copy.p);
  std::copy(pd->col_ub, pd->col_ub + n, ub_copy.p);
  TableHolder table;
  if (int st = clique_table_create(&table.t, n, 0, ticks)) return st;

  // Clique rows; the reformulation rows at the end stay as they are.
  const int32_t rows = m - (pd->qp_tail_count > 0 ? std::min(pd->qp_tail_count, m) : 0);
  uint64_t work = static_cast<uint64_t>(m);
  int32_t found = 0;
  for (int32_t r = 0; r < rows; ++r) {
    if (pd->row_active[r] < 2 || pd->row_int_count[r] != pd->row_active[r]) continue;
    int32_t kind = CLIQUE_KIND_PACKING;
    const int32_t size = row_literals(pd, r, lits.p, &kind, &work);
    if (size < 2) continue;
    if (int st = clique_table_add(table.t, size, lits.p, kind, &row_clique.p[r], ticks)) {
      charge(ticks, work);
      return st;
    }
    ++found;
  }
  charge(ticks, work);
  if (found == 0) return 0;

  // Compaction builds the incidence lists. Literals of fixed columns and
  // emptied cliques are dropped, so the row map follows the renumbering.
  const int32_t before = clique_table_count(table.t);
  Scratch<int32_t> survivor;
  if (!survivor.make(before)) return ZRVERR_NO_MEMORY;
  for (int32_t c = 0, next = 0; c < before; ++c) {
    const int32_t size = clique_table_size_of(table.t, c);
    const int32_t *cl = clique_table_literals_of(table.t, c);
    bool keeps = false;
    for (int32_t k = 0; k < size && !keeps; ++k) {
      const int32_t j = clique_literal_column(cl[k]);
      keeps = cl[k] > 0 ? !(ub_copy.p[j] <= 0.9) : !(lb_copy.p[j] >= 0.1);
    }
    survivor.p[c] = keeps ? next++ : kNoClique;
  }
  if (int st = clique_table_compact(table.t, lb_copy.p, ub_copy.p, ticks)) return st;
  for (int32_t r = 0; r < m; ++r)
    if (row_clique.p[r] != kNoClique) row_clique.p[r] = survivor.p[row_clique.p[r]];
  charge(ticks, static_cast<uint64_t>(m) + static_cast<uint64_t>(before));

  return presolve_clique_apply(env, pd, table.t, row_clique.p, lb_copy.p, ub_copy.p);
}
