// The kernel view of the node LP: the row copy the kernel builds or borrows,
// the global bounds with the slack upper bounds derived from the rows and
// shared through the solve record, the variable-upper-bound links, the LP
// point and the incumbent extended to the slacks, reduced costs and basis
// statuses; node-local bounds on request; rows appended and dropped by the
// separators that extend the LP.
//
// Ranged rows: a row whose activity lies between rhs and rhs + rngval (or
// rhs + rngval and rhs for a negative range) enters as a 'G' row at its lower
// end, a x - s = lower, whose slack is bounded by the width of the range.
// The solve record's row copy gives such a row the slack entry -1 as well,
// so the kernel's own and borrowed views agree.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/cuts/sep_implied_bounds.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/node_local_lists.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/node_presolve.h"
#include "mip/run/reference_point_check.h"
#include "mip/run/control_record.h"
#include "mip/run/row_copy.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/errors.h"
#include "runtime/mt/locks.h"
#include "solution/query.h"
#include "solution/soln.h"


namespace {

constexpr double kInfinite = 1e20;
constexpr int32_t kLocalRowTag = 2100000000;
constexpr double kSmallReducedCost = 1e-6;
constexpr int32_t kBasic = 1;

template <class T>
T *alloc_array(int64_t count) {
  return static_cast<T *>(mem_alloc(static_cast<uint64_t>(std::max<int64_t>(count, 1)) * sizeof(T)));
}

// Grows an array to count elements keeping its contents; false (the array
// released) when it cannot.
template <class T>
bool grow_array(T **array, int64_t count) {
  void *grown = mem_realloc(*array, static_cast<uint64_t>(std::max<int64_t>(count, 1)) * sizeof(T));
  if (!grown) {
    mem_free(array);
    return false;
  }
  *array = static_cast<T *>(grown);
  return true;
}

bool integral_value(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

char kernel_type(char t) { return t == 'B' || t == 'I' ? t : 'C'; }

// The slack coefficient of a kernel row: +1 'L', -1 'G', 0 'E'.
double slack_sign(char sense) { return sense == 'L' ? 1.0 : sense == 'G' ? -1.0 : 0.0; }

// End of the structural entries of kernel row i (its slack entry is last).
int64_t structural_end(const CutKernelWork *k, int32_t i) { return k->row_end[i] - (k->sense[i] != 'E' ? 1 : 0); }

// A node LP row as a kernel row: sense, right-hand side and, for a ranged
// row, the width of its range (the slack's own upper bound); 1e20 otherwise.
void kernel_row_form(const LpData *d, int32_t i, double row_scale, char *sense, double *rhs, double *width) {
  const char s = d->sense[i];
  *rhs = d->rhs[i] * row_scale;
  *width = kInfinite;
  if (s == 'R') {
    const double r = (d->rngval ? d->rngval[i] : 0.0) * row_scale;
    *sense = 'G';
    if (r < 0) *rhs += r;
    *width = std::fabs(r);
  } else {
    *sense = s == 'L' || s == 'G' ? s : 'E';
  }
}

// Largest value the slack of inequality row i can take within the bounds:
// 1e20 when a column needed is unbounded, rounded down for a typed slack.
double derived_slack_upper(const CutKernelWork *k, int32_t i, const double *lb, const double *ub) {
  const double e = slack_sign(k->sense[i]);
  double f = e * k->rhs[i];
  for (int64_t p = k->row_begin[i], end = structural_end(k, i); p < end; ++p) {
    const int32_t j = k->col_index[p];
    const double a = k->value[p];
    if (a * e > 0) {
      if (lb[j] <= -kInfinite) return kInfinite;
      f -= a * e * lb[j];
    } else {
      if (ub[j] >= kInfinite) return kInfinite;
      f -= a * e * ub[j];
    }
  }
  if (!(f < kInfinite)) return kInfinite;
  return k->col_type[k->ncols + i] != 'C' ? std::floor(f + 1e-10) : f;
}

// Slack bounds of every row from the column bounds in lb and ub.
void derive_slack_bounds(const CutKernelWork *k, double *lb, double *ub, const double *width, TickCounter *ticks) {
  const int32_t n = k->ncols;
  for (int32_t i = 0; i < k->nrows; ++i) {
    const int64_t s = int64_t{n} + i;
    lb[s] = 0.0;
    if (k->sense[i] == 'E') {
      ub[s] = 0.0;
      continue;
    }
    double u = derived_slack_upper(k, i, lb, ub);
    if (width && width[i] < u) u = k->col_type[s] != 'C' ? std::floor(width[i] + 1e-10) : width[i];
    ub[s] = u;
  }
  tick_add(ticks, static_cast<uint64_t>(k->nnz + k->nrows));
}

// Slack value e (b - a x) of every row at the point (n values given).
void extend_point(const CutKernelWork *k, double *x, TickCounter *ticks) {
  const int32_t n = k->ncols;
  for (int32_t i = 0; i < k->nrows; ++i) {
    const double e = slack_sign(k->sense[i]);
    double activity = 0.0;
    if (e != 0.0)
      for (int64_t p = k->row_begin[i], end = structural_end(k, i); p < end; ++p)
        activity += k->value[p] * x[k->col_index[p]];
    x[n + i] = e * (k->rhs[i] - activity);
  }
  tick_add(ticks, static_cast<uint64_t>(k->nnz + k->nrows));
}

// The range widths of the kernel's rows (null when no row is ranged).
double *range_widths(const CutKernelWork *k, const Problem *lp, bool *failed) {
  *failed = false;
  const LpData *d = lp->data;
  const int32_t m = std::min(k->nrows, d->nrows);
  bool any = false;
  for (int32_t i = 0; i < m && !any; ++i) any = d->sense[i] == 'R';
  if (!any) return nullptr;
  double *w = alloc_array<double>(k->nrows);
  if (!w) {
    *failed = true;
    return nullptr;
  }
  const bool scaled = lp_is_scaled(lp);
  for (int32_t i = 0; i < k->nrows; ++i) {
    char s;
    double rhs;
    w[i] = kInfinite;
    if (i < m) kernel_row_form(d, i, scaled ? d->rowscale[i] : 1.0, &s, &rhs, &w[i]);
  }
  return w;
}

// 1 when every structural entry of row i lies on an integer column with an
// integral coefficient and its right-hand side is integral.
bool integral_row(const CutKernelWork *k, int32_t i) {
  if (k->sense[i] == 'E' || !integral_value(k->rhs[i])) return false;
  for (int64_t p = k->row_begin[i], end = structural_end(k, i); p < end; ++p)
    if (k->col_type[k->col_index[p]] == 'C' || !integral_value(k->value[p])) return false;
  return true;
}

// The arrays of an own row copy while it is built.
struct OwnRows {
  int32_t *count = nullptr;
  int64_t *col_end = nullptr;
  int64_t *row_begin = nullptr;
  int64_t *row_end = nullptr;
  int32_t *col_index = nullptr;
  double *value = nullptr;
  double *rhs = nullptr;
  char *sense = nullptr;
  char *col_type = nullptr;
  int32_t *row_tag = nullptr;
  void free_all() {
    mem_free(&count);
    mem_free(&col_end);
    mem_free(&row_begin);
    mem_free(&row_end);
    mem_free(&col_index);
    mem_free(&value);
    mem_free(&rhs);
    mem_free(&sense);
    mem_free(&col_type);
    mem_free(&row_tag);
  }
};

// Marks the rows a local list names (rows outside 0..m-1 ignored).
void mark_local_rows(const MipControl *control, int32_t m, int32_t *tag) {
  if (!control) return;
  if (const LocalCutList *cuts = control->node_cuts; cuts && cuts->rows && cuts->cut_indices)
    for (int32_t k = 0; k < cuts->cut_indices->count; ++k)
      if (cuts->rows[k] >= 0 && cuts->rows[k] < m) tag[cuts->rows[k]] = kLocalRowTag;
  if (const LocalImplicationList *impls = control->node_impls; impls && impls->rows)
    for (int32_t k = 0; k < impls->count; ++k)
      if (impls->rows[k] >= 0 && impls->rows[k] < m) tag[impls->rows[k]] = kLocalRowTag;
}

// The borrowed row copy of the record (load step 1b).
int borrow_rows(CutKernelWork *k, Problem *presolved, MipSolveRecord *record) {
  MipRowCopy view;
  mip_rowcopy_view(record, &view);
  const char *types = mipdata_slot_view<const char>(record, MIP_SLOT_CTYPES_EXT);
  if (!view.row_begin || !view.row_end_slack || !types || !presolved || !presolved->data ||
      view.nrows != presolved->data->nrows || view.ncols != k->ncols)
    return ZRVERR_NULL_POINTER;
  const LpData *d = presolved->data;
  const int32_t m = view.nrows;
  double *rhs = alloc_array<double>(m);
  char *sense = alloc_array<char>(m);
  int32_t *tag = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(std::max(m, 1)), sizeof(int32_t)));
  if (!rhs || !sense || !tag) {
    mem_free(&rhs);
    mem_free(&sense);
    mem_free(&tag);
    return ZRVERR_NO_MEMORY;
  }
  const bool scaled = lp_is_scaled(presolved);
  for (int32_t i = 0; i < m; ++i) {
    double width;
    kernel_row_form(d, i, scaled ? d->rowscale[i] : 1.0, &sense[i], &rhs[i], &width);
  }
  k->row_begin = const_cast<int64_t *>(view.row_begin);
  k->row_end = const_cast<int64_t *>(view.row_end_slack);
  k->col_index = const_cast<int32_t *>(view.row_cols);
  k->value = const_cast<double *>(view.row_values);
  k->col_type = const_cast<char *>(types);
  k->rhs = rhs;
  k->sense = sense;
  k->row_tag = tag;
  k->nrows = k->nrows_loaded = k->row_capacity = m;
  k->ncols_total = k->ncols + m;
  k->model_nnz = k->nnz = k->nnz_loaded = k->nnz_capacity = view.nnz_slack;
  return 0;
}

// The kernel's integer columns include those the record marks integral by
// implication (a column fixed by an equation to a multiple of integers),
// whose bounds propagation derives as a continuous column's, e.g. a lower
// bound of 0.37 for a column that takes only 0, 100 and 200. The rounding
// generators measure such a column from its bound and take the distance for
// an integer, which holds only for an integral bound: the column's bounds
// are rounded inwards to integers (within a small tolerance of one).
constexpr double kIntegralBoundTol = 1e-9;
void round_integer_bounds(const CutKernelWork *k, double *lb, double *ub, int32_t n) {
  for (int32_t j = 0; j < n; ++j) {
    if (k->col_type[j] == 'C') continue;
    if (lb[j] > -1e20) lb[j] = std::ceil(lb[j] - kIntegralBoundTol * std::max(1.0, std::fabs(lb[j])));
    if (ub[j] < 1e20) ub[j] = std::floor(ub[j] + kIntegralBoundTol * std::max(1.0, std::fabs(ub[j])));
  }
}

// Bounds (load step 2): the record's column bounds, slack bounds derived
// from the rows, merged with the record's slack bounds, the smaller upper
// bound written back. The record's lock is held for this only: its read
// lock for the copy, and its write lock only when a slack bound written
// back is smaller than the record's. After the first loads that is rare,
// and a write lock at every load stopped every other worker of a search
// sharing the record (their node bookkeeping and bound reads) meanwhile.
int load_bounds(Environment *env, CutKernelWork *k, Problem *lp, MipSolveRecord *record, const double *width,
                TickCounter *ticks) {
  const int32_t n = k->ncols, m = k->nrows;
  const bool shared = record->glob_lb && record->glob_ub && record->ncols == n;
  if (!shared) {
    // Without the record's bounds the node LP's serve.
    if (int st = query_get_lb(env, lp, k->lb, 0, n - 1)) return st;
    if (int st = query_get_ub(env, lp, k->ub, 0, n - 1)) return st;
    round_integer_bounds(k, k->lb, k->ub, n);
    derive_slack_bounds(k, k->lb, k->ub, width, ticks);
    return 0;
  }
  if (int st = lock_rw_read(env, &record->lock)) return st;
  std::memcpy(k->lb, record->glob_lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(k->ub, record->glob_ub, sizeof(double) * static_cast<size_t>(n));
  round_integer_bounds(k, k->lb, k->ub, n);
  derive_slack_bounds(k, k->lb, k->ub, width, ticks);
  // A ranged row with a negative range is stated from its other end here:
  // its slack is not the record's.
  const LpData *d = lp->data;
  const int32_t model = std::min(k->model_rows, m);
  auto own_slack = [&](int32_t i) { return !(i < d->nrows && d->sense[i] == 'R' && d->rngval && d->rngval[i] < 0); };
  bool smaller = false;
  for (int32_t i = 0; i < model; ++i) {
    if (!own_slack(i)) continue;
    const int64_t s = int64_t{n} + i;
    k->lb[s] = std::max(k->lb[s], record->glob_lb[s]);
    k->ub[s] = std::min(k->ub[s], record->glob_ub[s]);
    smaller |= k->ub[s] < record->glob_ub[s];
  }
  lock_rw_unlock(&record->lock);
  if (smaller && k->bound_writeback) {
    if (int st = lock_rw_write(env, &record->lock)) return st;
    // Another thread may have lowered a bound meanwhile: the smaller stays.
    for (int32_t i = 0; i < model; ++i) {
      const int64_t s = int64_t{n} + i;
      if (own_slack(i) && k->ub[s] < record->glob_ub[s]) record->glob_ub[s] = k->ub[s];
    }
    lock_rw_unlock(&record->lock);
  }
  tick_add(ticks, static_cast<uint64_t>(n + model));
  return 0;
}

// Links (load step 3): a column with lower bound 0 (within 1e-10) in the
// record's bounds is linked to the binary z of its implication
// z = 0 => column <= 0 in the record's implication table; every slack, and
// every column without such an implication or without a table, gets -1.
int load_links(CutKernelWork *k, const MipSolveRecord *record) {
  k->vub_link = alloc_array<int32_t>(k->row_capacity + int64_t{k->ncols});
  if (!k->vub_link) return ZRVERR_NO_MEMORY;
  std::fill(k->vub_link, k->vub_link + k->ncols + k->nrows, -1);
  const ImplicationTable *table = impl_table_of(record);
  if (!table || !record->glob_lb || record->ncols != k->ncols) return 0;
  for (int32_t j = 0; j < k->ncols; ++j)
    if (std::fabs(record->glob_lb[j]) <= 1e-10) k->vub_link[j] = impl_vub_binary(table, j);
  return 0;
}

int load_points(Environment *env, CutKernelWork *k, Problem *lp, MipSolveRecord *record, MipControl *control,
                TickCounter *ticks) {
  const int32_t n = k->ncols;
  const int64_t room = k->row_capacity + int64_t{n};
  k->x = alloc_array<double>(room);
  if (!k->x) return ZRVERR_NO_MEMORY;
  const double *point = k->load_point ? k->load_point : control ? control->node_x : nullptr;
  if (point) {
    std::memcpy(k->x, point, sizeof(double) * static_cast<size_t>(n));
  } else if (soln_get_x(env, lp, k->x, 0, n - 1)) {
    std::fill(k->x, k->x + n, 0.0);
  }
  extend_point(k, k->x, ticks);

  mem_free(&k->incumbent);
  IncumbentState *inc = record->incumbent;
  if (inc && incumbent_has_x(inc) && incumbent_get_tag(inc) == 0 && incumbent_get_column_count(inc) == n) {
    k->incumbent = alloc_array<double>(room);
    if (!k->incumbent) return ZRVERR_NO_MEMORY;
    if (int st = incumbent_copy_x(env, inc, k->incumbent)) {
      mem_free(&k->incumbent);
      return st;
    }
    extend_point(k, k->incumbent, ticks);
  }
  return 0;
}

void load_reduced_costs(Environment *env, CutKernelWork *k, Problem *lp) {
  const int32_t n = k->ncols, m = k->nrows;
  if (!lp_has_dual_values(lp) || m > lp->data->nrows) return;
  k->reduced_cost = alloc_array<double>(k->row_capacity + int64_t{n});
  if (!k->reduced_cost) return;
  double *rc = k->reduced_cost;
  if (soln_extract(env, lp, nullptr, nullptr, nullptr, m > 0 ? rc + n : nullptr, nullptr, rc, 0, m - 1, 0, n - 1)) {
    mem_free(&k->reduced_cost);
    return;
  }
  for (int64_t j = 0; j < int64_t{n} + m; ++j)
    if (std::fabs(rc[j]) < kSmallReducedCost) rc[j] = 0.0;
  for (int32_t i = 0; i < m; ++i)
    if (k->sense[i] != 'G') rc[n + i] = -rc[n + i];
}

void load_basis(Environment *env, CutKernelWork *k, Problem *lp) {
  const int32_t n = k->ncols;
  if (!lp_has_basis(lp) || k->nrows > lp->data->nrows) return;
  const int32_t lp_rows = lp->data->nrows;
  k->basis = alloc_array<int32_t>(std::max<int64_t>(k->row_capacity, lp_rows) + n);
  if (!k->basis) return;
  if (query_get_base(env, lp, k->basis, k->basis + n)) mem_free(&k->basis);
}

}  // namespace

int cut_kernel_build_rows(Environment *env, CutKernelWork *kernel, Problem *node_lp, MipSolveRecord *record,
                          MipControl *control, TickCounter *ticks) {
  if (!kernel || !node_lp || !node_lp->data) return ZRVERR_NULL_POINTER;
  if (!ticks) ticks = env_counter(env);
  CutKernelWork *k = kernel;
  const LpData *d = node_lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  OwnRows b;
  const int64_t *col_end = nullptr;
  int64_t structural = 0, entries = 0;
  if (mip_rowcopy_count_rows(d, &b.count, &b.col_end, &col_end, &structural, &entries, ticks))
    return ZRVERR_NO_MEMORY;
  b.row_begin = alloc_array<int64_t>(int64_t{m} + 1);
  b.row_end = alloc_array<int64_t>(m);
  b.col_index = alloc_array<int32_t>(entries);
  b.value = alloc_array<double>(entries);
  b.rhs = alloc_array<double>(m);
  b.sense = alloc_array<char>(m);
  b.col_type = alloc_array<char>(int64_t{n} + m);
  b.row_tag = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(std::max(m, 1)), sizeof(int32_t)));
  if (!b.row_begin || !b.row_end || !b.col_index || !b.value || !b.rhs || !b.sense || !b.col_type || !b.row_tag) {
    b.free_all();
    return ZRVERR_NO_MEMORY;
  }
  const bool scaled = lp_is_scaled(node_lp);
  for (int32_t i = 0; i < m; ++i) {
    double width;
    kernel_row_form(d, i, scaled ? d->rowscale[i] : 1.0, &b.sense[i], &b.rhs[i], &width);
  }
  presolve_build_row_copy(m, n, b.count, d->matbeg, col_end, d->matind, -1.0, d->matval, b.row_begin, b.row_end,
                          b.col_index, b.value, ticks);
  for (int32_t i = 0; i < m; ++i) {
    if (scaled)
      for (int64_t p = b.row_begin[i]; p < b.row_end[i]; ++p)
        b.value[p] *= d->colscale[b.col_index[p]] * d->rowscale[i];
    if (b.sense[i] == 'E') continue;
    const int64_t p = b.row_end[i]++;
    b.col_index[p] = n + i;
    b.value[p] = b.sense[i] == 'L' ? 1.0 : -1.0;
  }

  // Column types: the record's for the columns and the model-row slacks.
  const char *types = mipdata_slot_view<const char>(record, MIP_SLOT_CTYPES_EXT);
  const int32_t model = std::clamp(k->model_rows, 0, m);
  const bool record_types = types && record && record->ncols == n;
  for (int32_t j = 0; j < n; ++j)
    b.col_type[j] = kernel_type(record_types ? types[j] : d->ctype ? d->ctype[j] : 'C');
  k->row_begin = b.row_begin;
  k->row_end = b.row_end;
  k->col_index = b.col_index;
  k->value = b.value;
  k->rhs = b.rhs;
  k->sense = b.sense;
  k->col_type = b.col_type;
  k->nrows = m;
  for (int32_t i = 0; i < m; ++i) {
    const bool ranged_low = d->sense[i] == 'R' && d->rngval && d->rngval[i] < 0;
    if (record_types && i < model && !ranged_low) b.col_type[n + i] = kernel_type(types[n + i]);
    else b.col_type[n + i] = integral_row(k, i) ? 'I' : 'C';
  }

  // Row tags: local rows, then the pool cuts behind the model rows in the
  // order of the set's active list.
  mark_local_rows(control, m, b.row_tag);
  CutPoolSet *set = record ? record->cut_pools : nullptr;
  for (int32_t i = model, position = 0; i < m; ++i) {
    if (b.row_tag[i] == kLocalRowTag) continue;
    b.row_tag[i] = set ? cutpool_set_active_tag(env, set, position) : 0;
    ++position;
  }

  int64_t model_nnz = 0;
  for (int32_t i = 0; i < model; ++i) model_nnz += b.row_end[i] - b.row_begin[i];
  for (int32_t i = 0; i < m; ++i)
    mip_rowcopy_order_entries(structural_end(k, i) - b.row_begin[i], b.col_index + b.row_begin[i],
                              b.value + b.row_begin[i], b.col_type, ticks);
  mem_free(&b.count);
  mem_free(&b.col_end);
  k->row_tag = b.row_tag;
  k->model_nnz = model_nnz;
  k->private_index = k->col_index;
  k->private_value = k->value;
  k->nnz_loaded = k->nnz = k->nnz_capacity = entries;
  k->nrows_loaded = k->row_capacity = m;
  k->ncols_total = n + m;
  return 0;
}

int cut_kernel_load(Environment *env, CutKernelWork *kernel, Problem *presolved, Problem *node_lp,
                    MipSolveRecord *record, MipControl *control) {
  if (!env || !kernel || !node_lp || !node_lp->data || !record) return ZRVERR_NULL_POINTER;
  CutKernelWork *k = kernel;
  TickCounter *ticks = env_counter(env);
  if (!k->row_begin) {
    int st = k->own_rows ? cut_kernel_build_rows(env, k, node_lp, record, control, ticks)
                         : borrow_rows(k, presolved, record);
    if (st) return st;
  }
  const int64_t room = k->row_capacity + int64_t{k->ncols};
  if (!k->lb) k->lb = alloc_array<double>(room);
  if (!k->ub) k->ub = alloc_array<double>(room);
  if (!k->lb || !k->ub) return ZRVERR_NO_MEMORY;
  // The rows' own problem: the node LP's rows for an own copy, the
  // presolved problem's for a borrowed one.
  Problem *rows_of = k->own_rows || !presolved ? node_lp : presolved;
  bool failed = false;
  double *width = range_widths(k, rows_of, &failed);
  if (failed) return ZRVERR_NO_MEMORY;
  int st = load_bounds(env, k, node_lp, record, width, ticks);
  mem_free(&width);
  if (st) return st;
  if (!k->vub_link)
    if ((st = load_links(k, record))) return st;
  if (!k->x)
    if ((st = load_points(env, k, node_lp, record, control, ticks))) return st;
  if (!k->reduced_cost) load_reduced_costs(env, k, node_lp);
  if (!k->basis) load_basis(env, k, node_lp);
  return 0;
}

int cut_kernel_reload_solution(Environment *env, CutKernelWork *kernel, Problem *presolved, Problem *node_lp,
                               MipSolveRecord *record, MipControl *control, const double *point) {
  if (!kernel) return ZRVERR_NULL_POINTER;
  kernel->load_point = point;
  if (!kernel->row_begin) return 0;
  mem_free(&kernel->x);
  mem_free(&kernel->incumbent);
  mem_free(&kernel->reduced_cost);
  mem_free(&kernel->basis);
  return cut_kernel_load(env, kernel, presolved, node_lp, record, control);
}

int cut_kernel_load_node_bounds(Environment *env, CutKernelWork *kernel, MipSolveRecord *record, Problem *problem,
                                MipControl *control) {
  if (!kernel || !problem || !problem->data || !kernel->row_begin) return ZRVERR_NULL_POINTER;
  CutKernelWork *k = kernel;
  const int64_t room = k->row_capacity + int64_t{k->ncols};
  if (!k->node_lb) k->node_lb = alloc_array<double>(room);
  if (!k->node_ub) k->node_ub = alloc_array<double>(room);
  int st = !k->node_lb || !k->node_ub ? ZRVERR_NO_MEMORY : 0;
  if (!st) {
    int32_t from_stored = 0;
    const int64_t node = control ? control->node_id : -1;
    st = prop_get_node_bounds(env, record, problem, control, problem->data->ctype, node, k->node_lb, k->node_ub, 0,
                              k->ncols - 1, &from_stored);
  }
  if (st) {
    mem_free(&k->node_lb);
    mem_free(&k->node_ub);
    return st;
  }
  bool failed = false;
  double *width = range_widths(k, problem, &failed);
  if (failed) {
    mem_free(&k->node_lb);
    mem_free(&k->node_ub);
    return ZRVERR_NO_MEMORY;
  }
  round_integer_bounds(k, k->node_lb, k->node_ub, k->ncols);
  derive_slack_bounds(k, k->node_lb, k->node_ub, width, env_counter(env));
  mem_free(&width);
  return 0;
}

int cut_kernel_private_rows(CutKernelWork *kernel, TickCounter *ticks) {
  if (!kernel) return ZRVERR_NULL_POINTER;
  CutKernelWork *k = kernel;
  if (k->private_index) return 0;
  k->private_index = alloc_array<int32_t>(k->nnz);
  k->private_value = alloc_array<double>(k->nnz);
  if (!k->private_index || !k->private_value) {
    mem_free(&k->private_index);
    mem_free(&k->private_value);
    return ZRVERR_NO_MEMORY;
  }
  if (k->nnz > 0) {
    std::memcpy(k->private_index, k->col_index, sizeof(int32_t) * static_cast<size_t>(k->nnz));
    std::memcpy(k->private_value, k->value, sizeof(double) * static_cast<size_t>(k->nnz));
  }
  tick_add(ticks, static_cast<uint64_t>(k->nnz));
  return 0;
}

int cut_kernel_reserve_rows(CutKernelWork *kernel, int32_t r, int64_t e) {
  if (!kernel) return ZRVERR_NULL_POINTER;
  if (r <= 0) return 0;
  CutKernelWork *k = kernel;
  if (!k->own_rows) return ZRVERR_BAD_ARGUMENT;
  k->private_index = nullptr;
  k->private_value = nullptr;
  mem_free(&k->node_lb);
  mem_free(&k->node_ub);
  cut_kernel_free_work(k);
  const int32_t n = k->ncols, m = k->nrows;
  if (k->row_capacity < int64_t{m} + r) {
    if (3.0 * r + m + n >= 2.1e9) return ZRVERR_NO_MEMORY;
    const int64_t rows = int64_t{m} + 3 * int64_t{r};
    const int64_t cols = n + rows;
    bool ok = grow_array(&k->row_begin, rows + 1) && grow_array(&k->row_end, rows) && grow_array(&k->rhs, rows) &&
              grow_array(&k->sense, rows) && grow_array(&k->row_tag, rows) && grow_array(&k->col_type, cols) &&
              grow_array(&k->lb, cols) && grow_array(&k->ub, cols) && grow_array(&k->vub_link, cols) &&
              grow_array(&k->x, cols);
    if (ok && k->incumbent) ok = grow_array(&k->incumbent, cols);
    if (ok && k->reduced_cost) ok = grow_array(&k->reduced_cost, cols);
    if (ok && k->basis) ok = grow_array(&k->basis, cols);
    if (!ok) return ZRVERR_NO_MEMORY;
    k->row_capacity = static_cast<int32_t>(rows);
  }
  if (k->nnz_capacity < k->nnz + e) {
    if (3.0 * static_cast<double>(e) + static_cast<double>(k->nnz) >= 9.2233720368e18) return ZRVERR_NO_MEMORY;
    const int64_t entries = k->nnz + 3 * e;
    if (!grow_array(&k->col_index, entries) || !grow_array(&k->value, entries)) return ZRVERR_NO_MEMORY;
    k->nnz_capacity = entries;
  }
  k->private_index = k->col_index;
  k->private_value = k->value;
  k->ncols_total = n + m;
  return 0;
}

double cut_kernel_append_row(CutKernelWork *kernel, int32_t count, const int32_t *columns, const double *values,
                             char sense, int32_t tag, double rhs, TickCounter *ticks) {
  CutKernelWork *k = kernel;
  const int32_t n = k->ncols, i = k->nrows;
  const int64_t s = int64_t{n} + i;
  int64_t p = k->nnz;
  k->row_begin[i] = p;
  double activity = 0.0, inc_activity = 0.0;
  for (int32_t q = 0; q < count; ++q, ++p) {
    k->col_index[p] = columns[q];
    k->value[p] = values[q];
    activity += values[q] * k->x[columns[q]];
    if (k->incumbent) inc_activity += values[q] * k->incumbent[columns[q]];
  }
  const double e = slack_sign(sense);
  if (e != 0.0) {
    k->col_index[p] = static_cast<int32_t>(s);
    k->value[p] = e;
    ++p;
  }
  k->row_end[i] = p;
  k->row_begin[i + 1] = p;
  k->sense[i] = e > 0 ? 'L' : e < 0 ? 'G' : 'E';
  k->rhs[i] = rhs;
  k->row_tag[i] = tag;
  k->x[s] = e * (rhs - activity);
  if (k->incumbent) k->incumbent[s] = e * (rhs - inc_activity);
  k->vub_link[s] = -1;
  k->col_type[s] = 'C';
  k->lb[s] = 0.0;
  k->ub[s] = e != 0.0 ? kInfinite : 0.0;
  if (k->reduced_cost) k->reduced_cost[s] = 0.0;
  if (k->basis) k->basis[s] = kBasic;
  k->nnz = p;
  k->nrows = i + 1;
  k->ncols_total = n + k->nrows;
  tick_add(ticks, static_cast<uint64_t>(count) + 1);
  return rhs;
}

void cut_kernel_drop_appended_rows(CutKernelWork *kernel) {
  if (!kernel || kernel->nrows <= kernel->nrows_loaded) return;
  cut_kernel_free_work(kernel);
  kernel->nrows = kernel->nrows_loaded;
  kernel->nnz = kernel->nnz_loaded;
  kernel->ncols_total = kernel->ncols + kernel->nrows;
}

void cut_kernel_raise_lower(CutKernelWork *kernel, double *lower, int32_t j, double value) {
  double v = std::max(kernel->lb[j], value);
  if (lower && j < kernel->ncols) {
    v = std::max(v, lower[j]);
    lower[j] = v;
  }
#ifdef ZARNO_CHECK_REFPOINT
  if (v > kernel->lb[j] && j < kernel->ncols) refpoint_check_bound(kernel->ncols, j, kernel->col_type[j], v, 'L');
#endif
  kernel->lb[j] = v;
}

void cut_kernel_lower_upper(CutKernelWork *kernel, double *upper, int32_t j, double value) {
  double v = std::min(kernel->ub[j], value);
  if (upper) {
    v = std::min(v, upper[j]);
    upper[j] = v;
  }
#ifdef ZARNO_CHECK_REFPOINT
  if (v < kernel->ub[j] && j < kernel->ncols) refpoint_check_bound(kernel->ncols, j, kernel->col_type[j], v, 'U');
#endif
  kernel->ub[j] = v;
}
