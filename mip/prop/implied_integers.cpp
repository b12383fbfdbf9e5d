// Implied integers: detection on the working types, the branch relaxation
// of forced integer columns, and the conversion of detected columns into
// real integer columns of a presolved problem.
#include "mip/prop/implied_integers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/prop/implication_table.h"
#include "mip/run/row_copy.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/working/column_lattice.h"
#include "runtime/callbacks.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"

namespace {

constexpr double kIntegralTol = 1e-10;
// Beyond this a double quotient is integral whatever the operands were.
constexpr double kQuotientCap = 1e9;
// A column with a bound at or beyond this never becomes integral.
constexpr double kIntegerBoundCap = 2.1e9;
constexpr double kInfinite = 1e20;

// An owned array of plain values from the general allocator, freed on every
// exit.
template <class T> struct Scratch {
  T *p = nullptr;
  bool make(int64_t count, bool zero) {
    const uint64_t c = static_cast<uint64_t>(count > 0 ? count : 1);
    p = static_cast<T *>(zero ? mem_calloc(c, sizeof(T)) : mem_alloc(c * sizeof(T)));
    return p != nullptr;
  }
  ~Scratch() { mem_free(&p); }
  T &operator[](int64_t k) { return p[k]; }
};

bool integral_type(char t) { return t == 'B' || t == 'I' || t == 'N' || t == IMPLIED_INT_MARK; }

bool integral_quotient(double q) { return std::fabs(q) <= kQuotientCap && implied_int_is_integral(q); }

int64_t col_end_of(const LpData *d, int32_t j) { return d->matend ? d->matend[j] : d->matbeg[j] + d->matcnt[j]; }

bool has_rows(const ExtraRowSet *s) { return s && s->count > 0; }

// Rows may reach the search from outside the matrix: the model's lazy
// constraints or user cuts, or a callback that adds either.
bool outside_rows(Environment *env, const Problem *lp) {
  if (has_rows(lp->data->lazy_cons) || has_rows(lp->data->user_cuts)) return true;
  void **cb = env ? env_mip_callback_words(env) : nullptr;
  return cb && (cb[CB_MIP_LAZY] || cb[CB_MIP_CUT]);
}

bool row_copy_fits(const Problem *lp, const MipRowCopy *rows) {
  return rows && rows->row_begin && rows->row_end && rows->row_cols && rows->row_values &&
         rows->nrows == lp->data->nrows && rows->ncols == lp->data->ncols;
}

// The scan's state: counts of continuous entries per equality row and the
// queue of rows to look at.
struct ScanWork {
  Environment *env;
  const Problem *lp;
  const LpData *d;
  char *types;
  const MipRowCopy *rows;
  bool dual;        // dual reductions allowed
  bool pairs;       // free-singleton pairs may be used
  Scratch<int32_t> count, queue;
  Scratch<char> free_singleton;
  int64_t queue_size = 0;
  int64_t work = 0;
};

// The first k continuous entries of row i (column, coefficient).
int32_t continuous_entries(const ScanWork &w, int32_t i, int32_t k, int32_t *cols, double *vals) {
  int32_t found = 0;
  for (int64_t p = w.rows->row_begin[i]; p < w.rows->row_end[i] && found < k; ++p) {
    const int32_t j = w.rows->row_cols[p];
    if (w.types[j] != 'C') continue;
    cols[found] = j;
    vals[found++] = w.rows->row_values[p];
  }
  return found;
}

// Divisibility of the row by a with x fixed at bound b (coefficient a_b);
// an infinite bound never fixes the column, so only the coefficients count.
bool divisible_at_bound(const ScanWork &w, int32_t i, double a, double b, double a_b) {
  if (std::fabs(b) >= kInfinite) return implied_int_row_divisible(w.types, w.rows, i, a, 0.0);
  return implied_int_is_integral(b) && implied_int_row_divisible(w.types, w.rows, i, a, w.d->rhs[i] - b * a_b);
}

// Two free singletons x1, x2 in equality row i: with the other entries
// fixed, the objective along the row is linear in x2, so an optimum sits at
// the end of x2's interval in the improving direction, where either x2 or
// x1 is at a bound. Both ends must give integral values.
bool pair_is_integral(const ScanWork &w, int32_t i, const int32_t *x, const double *a) {
  const LpData *d = w.d;
  const double s = d->objsense < 0 ? -1.0 : 1.0;
  const double a1 = a[0], a2 = a[1];
  const double l1 = d->lb[x[0]], u1 = d->ub[x[0]], l2 = d->lb[x[1]], u2 = d->ub[x[1]];
  const double U = s * d->obj[x[1]] * a1, S = s * d->obj[x[0]] * a2;
  auto choice = [&](double b2, double b1) {
    return divisible_at_bound(w, i, a1, b2, a2) && divisible_at_bound(w, i, a2, b1, a1);
  };
  if (U >= S && choice(a1 < 0 ? u2 : l2, a2 < 0 ? l1 : u1)) return true;
  if (U <= S && choice(a1 < 0 ? l2 : u2, a2 < 0 ? u1 : l1)) return true;
  return false;
}

void mark_found(ScanWork &w, const int32_t *cols, int32_t k) {
  const LpData *d = w.d;
  for (int32_t q = 0; q < k; ++q) {
    const int32_t j = cols[q];
    w.types[j] = IMPLIED_INT_MARK;
    for (int64_t p = d->matbeg[j]; p < col_end_of(d, j); ++p) {
      const int32_t r = d->matind[p];
      if (d->sense[r] != 'E') continue;
      const int32_t c = --w.count[r];
      if (c == 1 || (c == 2 && w.pairs)) w.queue[w.queue_size++] = r;
    }
    w.work += col_end_of(d, j) - d->matbeg[j];
  }
}

// The equality rows with one continuous entry (two when free-singleton
// pairs may be used), rows whose count falls later included.
void scan_equalities(ScanWork &w) {
  const LpData *d = w.d;
  const int32_t m = d->nrows;
  for (int32_t i = 0; i < m; ++i) {
    w.count[i] = 0;
    if (d->sense[i] != 'E') continue;
    for (int64_t p = w.rows->row_begin[i]; p < w.rows->row_end[i]; ++p) w.count[i] += w.types[w.rows->row_cols[p]] == 'C';
    w.work += w.rows->row_end[i] - w.rows->row_begin[i];
    if (w.count[i] == 1 || (w.count[i] == 2 && w.pairs)) w.queue[w.queue_size++] = i;
  }
  for (int64_t q = 0; q < w.queue_size; ++q) {
    const int32_t r = w.queue[q];
    const int32_t c = w.count[r];
    if (c != 1 && !(c == 2 && w.pairs)) continue;
    int32_t cols[2];
    double vals[2];
    if (continuous_entries(w, r, c, cols, vals) != c) continue;
    w.work += w.rows->row_end[r] - w.rows->row_begin[r];
    bool found = false;
    if (c == 1) found = implied_int_row_divisible(w.types, w.rows, r, vals[0], d->rhs[r]);
    else if (w.free_singleton[cols[0]] && w.free_singleton[cols[1]]) found = pair_is_integral(w, r, cols, vals);
    if (found) mark_found(w, cols, c);
  }
}

// A continuous column whose every row is an inequality in which it is the
// only continuous entry: with the rest fixed its interval has integral ends,
// and a linear objective takes its optimum at one of them.
void scan_inequality_columns(ScanWork &w) {
  const LpData *d = w.d;
  const int32_t n = d->ncols, m = d->nrows;
  for (int32_t i = 0; i < m; ++i) {
    w.count[i] = 0;
    if (d->sense[i] != 'L' && d->sense[i] != 'G') continue;
    for (int64_t p = w.rows->row_begin[i]; p < w.rows->row_end[i]; ++p) w.count[i] += w.types[w.rows->row_cols[p]] == 'C';
    w.work += w.rows->row_end[i] - w.rows->row_begin[i];
  }
  for (int32_t j = 0; j < n; ++j) {
    if (w.types[j] != 'C') continue;
    const double lb = d->lb[j], ub = d->ub[j];
    if ((lb > -kInfinite && !implied_int_is_integral(lb)) || (ub < kInfinite && !implied_int_is_integral(ub))) continue;
    bool ok = true;
    for (int64_t p = d->matbeg[j]; ok && p < col_end_of(d, j); ++p) {
      const int32_t r = d->matind[p];
      ok = w.count[r] == 1 && implied_int_row_divisible(w.types, w.rows, r, d->matval[p], d->rhs[r]);
    }
    w.work += col_end_of(d, j) - d->matbeg[j] + 1;
    if (ok) w.types[j] = IMPLIED_INT_MARK;
  }
}

void clear_marks(char *types, int32_t n) {
  for (int32_t j = 0; j < n; ++j)
    if (types[j] == IMPLIED_INT_MARK) types[j] = 'C';
}

// The first column index of lp that presolve appended (columns at and after
// it take no part), or n when none survives.
int32_t candidate_limit(const Problem *presolved, const Problem *lp) {
  const int32_t n = lp->data->ncols;
  if (!presolved || presolved == lp || !presolved->presolve) return n;
  const PresolveData *pd = presolved->presolve;
  if (!pd->col_status) return n;
  int32_t limit = n;
  for (int32_t e = pd->orig_col_count; e < pd->col_count; ++e) {
    const int32_t r = pd->col_status[e];
    if (r >= 0 && r < limit) limit = r;
  }
  return limit;
}

}  // namespace

bool implied_int_is_integral(double x) { return x - std::floor(x + kIntegralTol) <= kIntegralTol; }

bool implied_int_row_divisible(const char *types, const MipRowCopy *rows, int32_t row, double a, double b) {
  if (!types || !rows || !(std::fabs(a) > 0.0)) return false;
  if (!integral_quotient(b / a)) return false;
  for (int64_t p = rows->row_begin[row]; p < rows->row_end[row]; ++p) {
    const char t = types[rows->row_cols[p]];
    if (t == 'C') continue;
    if (!integral_type(t) || !integral_quotient(rows->row_values[p] / a)) return false;
  }
  return true;
}

bool implied_int_sos1_row(const Problem *lp, const MipRowCopy *rows, int32_t count, const int32_t *members,
                          int32_t *row_work, TickCounter *ticks) {
  const LpData *d = lp->data;
  int64_t work = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = members[k];
    for (int64_t p = d->matbeg[j]; p < col_end_of(d, j); ++p)
      if (d->matval[p] == 1.0) ++row_work[d->matind[p]];
    work += col_end_of(d, j) - d->matbeg[j];
  }
  bool found = false;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t j = members[k];
    for (int64_t p = d->matbeg[j]; p < col_end_of(d, j); ++p) {
      const int32_t i = d->matind[p];
      if (!found && row_work[i] == count && d->sense[i] == 'E' && d->rhs[i] == 1.0 &&
          rows->row_end[i] - rows->row_begin[i] == count)
        found = true;
      row_work[i] = 0;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(2 * work + 1));
  return found;
}

int implied_int_scan(Environment *env, const Problem *lp, char *work_types, const ColumnLattice *lattice,
                     const MipRowCopy *rows) {
  if (!lp_is_valid(lp) || !lp->data || !work_types) return ZRVERR_NULL_POINTER;
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  if (!row_copy_fits(lp, rows)) return 0;
  ScanWork w{};
  w.env = env, w.lp = lp, w.d = d, w.types = work_types, w.rows = rows;
  const int32_t reduce = kParamReduce.get(env);
  const bool quadratic = lp_has_qobj(lp) || lp_has_qconstrs(lp);
  const bool other_rows = outside_rows(env, lp) || lp_has_general_constraints(lp);
  w.dual = (reduce == 2 || reduce == 3) && !other_rows;
  w.pairs = w.dual && !quadratic;
  if (!w.count.make(m, false) || !w.queue.make(2 * int64_t{m}, false) || !w.free_singleton.make(n, true))
    return ZRVERR_NO_MEMORY;

  // Lattices with integral step and offset.
  for (int32_t j = 0; lattice && j < n && j < lattice->count; ++j) {
    if (work_types[j] != 'C') continue;
    const double step = prop_lattice_step(lattice, j), offset = prop_lattice_offset(lattice, j);
    if (step > 0 && std::fabs(step - std::floor(step + 0.5)) <= kIntegralTol &&
        std::fabs(offset - std::floor(offset + 0.5)) <= kIntegralTol)
      work_types[j] = IMPLIED_INT_MARK;
  }
  // Free singletons: one matrix entry, no set.
  if (w.pairs) {
    for (int32_t j = 0; j < n; ++j) w.free_singleton[j] = col_end_of(d, j) - d->matbeg[j] == 1;
    if (const SosStore *sos = d->sos; sos && sos->count > 0)
      for (int64_t k = 0; k < sos->begins[sos->count]; ++k) w.free_singleton[sos->members[k]] = 0;
  }
  w.work += n;
  scan_equalities(w);
  if (w.dual && !quadratic) scan_inequality_columns(w);
  tick_add(lp_ticks(env), static_cast<uint64_t>(w.work + m));
  return 0;
}

int implied_int_detect(Environment *env, const Problem *presolved, Problem *lp, MipSolveRecord *rec,
                       char *work_types, int32_t *converted) {
  if (converted) *converted = 0;
  if (!lp_is_valid(lp) || !lp->data || !rec || !work_types) return ZRVERR_NULL_POINTER;
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  MipRowCopy rows;
  mip_rowcopy_view(rec, &rows);
  // A scaled matrix says nothing about integral multiples.
  if (!row_copy_fits(lp, &rows) || lp_is_scaled(lp) || !d->sense || !d->rhs) return 0;
  TickCounter *ticks = lp_ticks(env);

  // Sets of type 1 that partition "sum of members = 1".
  if (const SosStore *sos = d->sos; sos && sos->count > 0) {
    Scratch<int32_t> row_work;
    if (!row_work.make(m, true)) return ZRVERR_NO_MEMORY;
    for (int32_t s = 0; s < sos->count; ++s) {
      if (sos->types[s] != '1') continue;
      const int64_t b = sos->begins[s], e = sos->begins[s + 1];
      bool all_binary = true, plain = true;
      for (int64_t k = b; k < e; ++k) {
        const char t = work_types[sos->members[k]];
        all_binary = all_binary && t == 'B';
        plain = plain && (t == 'C' || t == 'B' || t == 'I' || t == IMPLIED_INT_MARK);
      }
      if (all_binary || !plain || e == b) continue;
      if (!implied_int_sos1_row(lp, &rows, static_cast<int32_t>(e - b), sos->members + b, row_work.p, ticks)) continue;
      for (int64_t k = b; k < e; ++k)
        if (work_types[sos->members[k]] == 'C') work_types[sos->members[k]] = IMPLIED_INT_MARK;
    }
  }
  const ColumnLattice *lattice = mipdata_slot_view<const ColumnLattice>(rec, MIP_SLOT_LATTICE);
  if (int st = implied_int_scan(env, lp, work_types, lattice, &rows)) {
    clear_marks(work_types, n);
    return st;
  }

  const int32_t limit = candidate_limit(presolved, lp);
  const double t = kParamEpint.get(env);
  int32_t made = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (work_types[j] != IMPLIED_INT_MARK) continue;
    const double lb = d->lb[j], ub = d->ub[j];
    if (j >= limit || lb <= -kIntegerBoundCap || ub >= kIntegerBoundCap) {
      work_types[j] = d->ctype ? d->ctype[j] : 'C';
      continue;
    }
    work_types[j] = lb > t - 1 && ub < 2 - t ? 'B' : 'I';
    if (rec->glob_lb && rec->glob_ub && rec->ncols == n) {
      rec->glob_lb[j] = std::ceil(rec->glob_lb[j] - t) + 0.0;  // no -0
      rec->glob_ub[j] = std::floor(rec->glob_ub[j] + t);
    }
    ++made;
  }
  tick_add(ticks, static_cast<uint64_t>(n) + 1);
  if (converted) *converted = made;
  return 0;
}

int implied_int_branch_relax(Environment *env, const Problem *lp, const MipSolveRecord *rec, char *branch_types) {
  if (!lp_is_valid(lp) || !lp->data || !rec || !branch_types) return ZRVERR_NULL_POINTER;
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  MipRowCopy rows;
  mip_rowcopy_view(rec, &rows);
  if (!row_copy_fits(lp, &rows) || lp_is_scaled(lp) || !d->ctype || !d->sense || !d->rhs) return 0;
  TickCounter *ticks = lp_ticks(env);
  // unit[i] > 0: row i qualifies with that unit.
  Scratch<double> unit;
  if (!unit.make(m, false)) return ZRVERR_NO_MEMORY;
  int64_t work = m;
  int32_t qualifying = 0;
  for (int32_t i = 0; i < m; ++i) {
    unit[i] = 0.0;
    const int64_t b = rows.row_begin[i], e = rows.row_end[i];
    if (d->sense[i] != 'E' || e == b || d->ctype[rows.row_cols[e - 1]] == 'C') continue;
    work += e - b;
    double u = kInfinite;
    bool ok = true;
    for (int64_t p = b; ok && p < e; ++p) {
      const int32_t j = rows.row_cols[p];
      ok = (branch_types[j] == 'B' || branch_types[j] == 'I' || branch_types[j] == 'N') && integral_type(d->ctype[j]);
      u = std::fmin(u, std::fabs(rows.row_values[p]));
    }
    if (!ok || !(u > 0.0)) continue;
    ok = integral_quotient(d->rhs[i] / u);
    for (int64_t p = b; ok && p < e; ++p) ok = integral_quotient(std::fabs(rows.row_values[p]) / u);
    if (!ok) continue;
    unit[i] = u;
    ++qualifying;
  }
  if (qualifying > 0) {
    // The 'I' columns by increasing length, ties by index (bucket order).
    int64_t longest = 0;
    for (int32_t j = 0; j < n; ++j) longest = std::max(longest, col_end_of(d, j) - d->matbeg[j]);
    Scratch<int32_t> start, order;
    if (!start.make(longest + 2, true) || !order.make(n, false)) return ZRVERR_NO_MEMORY;
    int32_t count = 0;
    for (int32_t j = 0; j < n; ++j)
      if (branch_types[j] == 'I') ++start[col_end_of(d, j) - d->matbeg[j] + 1], ++count;
    for (int64_t k = 1; k <= longest + 1; ++k) start[k] += start[k - 1];
    for (int32_t j = 0; j < n; ++j)
      if (branch_types[j] == 'I') order[start[col_end_of(d, j) - d->matbeg[j]]++] = j;
    work += 2 * int64_t{n} + longest;
    for (int32_t q = 0; q < count; ++q) {
      const int32_t j = order[q];
      const int64_t b = d->matbeg[j], e = col_end_of(d, j);
      work += e - b;
      bool relaxed = false;
      for (int64_t p = b; !relaxed && p < e; ++p) {
        const int32_t i = d->matind[p];
        relaxed = unit[i] > 0 && std::fabs(std::fabs(d->matval[p]) - unit[i]) <= kIntegralTol;
      }
      if (!relaxed) continue;
      // The column is integral whenever the other entries of that row are:
      // none of its rows may relax another column on its integrality.
      branch_types[j] = 'C';
      for (int64_t p = b; p < e; ++p) unit[d->matind[p]] = 0.0;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(work));
  return 0;
}

int implied_int_apply(Environment *env, Problem *lp, MipSolveRecord *rec) {
  if (!lp_is_valid(lp) || !lp->data || !rec) return ZRVERR_NULL_POINTER;
  LpData *d = lp->data;
  const int32_t n = d->ncols;
  const char *work = mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES_EXT);
  char *branch = mipdata_slot_view<char>(rec, MIP_SLOT_CTYPES);
  if (!work || !d->ctype) return 0;
  TickCounter *ticks = lp_ticks(env);
  const double t = kParamEpint.get(env);
  ImplicationTable *impls = impl_table_of(rec);
  const bool bounds = rec->glob_lb && rec->glob_ub && rec->ncols == n;
  int32_t changed = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (d->ctype[j] != 'C' || (work[j] != 'B' && work[j] != 'I')) continue;
    const double lb = std::ceil(d->lb[j] - t) + 0.0, ub = std::floor(d->ub[j] + t) + 0.0;
    if (!(std::fabs(lb) < kIntegerBoundCap && std::fabs(ub) < kIntegerBoundCap)) continue;
    d->lb[j] = lb;
    d->ub[j] = ub;
    if (bounds) {
      rec->glob_lb[j] = std::fmax(rec->glob_lb[j], lb);
      rec->glob_ub[j] = std::fmin(rec->glob_ub[j], ub);
    }
    const char type = lb == 0.0 && ub == 1.0 ? 'B' : 'I';
    if (type == 'B' && impls) impl_invalidate_column(impls, j, ticks);
    d->ctype[j] = type;
    if (branch) branch[j] = type;
    ++changed;
  }
  tick_add(ticks, static_cast<uint64_t>(n) + 1);
  if (changed == 0) return 0;
  int32_t nint = 0;
  for (int32_t j = 0; j < n; ++j) nint += d->ctype[j] != 'C';
  d->nint = nint;
  int st = mip_rowcopy_build(lp, rec, ticks);
  if (!st && impls) impl_table_purge(impls, ticks);
  return st;
}

Problem *implied_int_presolved_owner(const Problem *lp) {
  if (!lp_is_valid(lp)) return nullptr;
  Problem *owner = lp->origin;
  if (!owner || owner == lp || !lp_is_valid(owner) || !owner->presolve || owner->presolve->reduced != lp) return nullptr;
  return owner;
}

int implied_int_root_pass(Environment *env, Problem *lp, MipSolveRecord *rec, int32_t *converted) {
  if (converted) *converted = 0;
  if (!lp_is_valid(lp) || !lp->data || !rec) return ZRVERR_NULL_POINTER;
  char *work = mipdata_slot_view<char>(rec, MIP_SLOT_CTYPES_EXT);
  char *branch = mipdata_slot_view<char>(rec, MIP_SLOT_CTYPES);
  Problem *owner = implied_int_presolved_owner(lp);
  int32_t made = 0;
  int st = 0;
  if (work && kParamImpliedIntegers.get(env) != 0) st = implied_int_detect(env, owner, lp, rec, work, &made);
  if (!st && branch) st = implied_int_branch_relax(env, lp, rec, branch);
  if (!st && made > 0 && owner) st = implied_int_apply(env, lp, rec);
  if (converted) *converted = made;
  return st;
}
