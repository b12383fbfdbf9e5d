// Dual reductions by dual bounds: every row gets an interval for its dual
// value from its sense, column singletons narrow it, and the reduced-cost
// range of each column follows from the intervals. A reduced cost of one
// sign for every feasible dual fixes the column at a bound; an improving
// direction without a bound proves unboundedness; a column with one infinite
// bound narrows the intervals of its rows in turn, and a row whose interval
// excludes 0 becomes an equality (no record: its dual keeps its meaning).
//
// This is the pass-phase reduction; the driver's row dual bounds with
// zero-bound singleton columns and the MIP presolve's dual tightening are
// separate reductions.
#include <cmath>
#include <cstring>

#include "presolve/reductions/reduction_helpers.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/postsolve/postsolve_records.h"

using namespace prered;

namespace {

// These bits leave the low two alone, because in list mode the marks are the working problem's own
// column marks, where other code stores 3.
constexpr unsigned char kInList = 4, kQueued = 8;

// State shared by the helpers below. It owns nothing: presolve_dual_bound_reductions frees the
// arrays it allocated itself and only borrows the list-mode ones.
struct DualRun {
  Environment *env;
  Problem *lp;
  PresolveData *d;
  TickCounter *ticks;
  // Allocated without initial values, so an entry may be read only after init_row has run for its
  // row.
  double *ylo, *yhi;
  unsigned char *row_init;
  unsigned char *marks;  // bit 2: in the current list, bit 3: queued for the next
  int32_t *list;
  // Grows while a pass is running, since presolve_make_row_equality appends columns through a
  // pointer to it.
  int32_t list_len;
  bool list_mode;
  // Either 0 or the objective sense; with 0, eligible ignores the sign of the cost.
  double sprime;
  // Fixed columns and rows turned into equalities count as changes, tightened interval ends as
  // narrowings; the pass loop limits only passes that bring nothing but narrowings.
  int64_t changes, narrowings;
};

double cost(const DualRun &run, int32_t j) { return run.d->col_obj[j] * run.d->obj_sense; }

bool continuous(const PresolveData *d, int32_t j) {
  return !d->is_mip || !d->col_type || d->col_type[j] == 'C';
}

// May column j give dual information and unboundedness conclusions?
bool eligible(const DualRun &run, int32_t j, bool singleton_use) {
  const PresolveData *d = run.d;
  if (d->is_mip) {
    if (!continuous(d, j)) return false;
    if (singleton_use && d->col_keep && (d->col_keep[j] & 0x3ffff)) return false;
  }
  // A column whose cost pulls it towards an infinite bound is refused. With sprime 1, cost 2 and
  // no lower bound, sc is 2 and the answer is false.
  double sc = run.sprime * d->col_obj[j];
  if (sc > 0.0 && inf_lo(d->col_lb[j])) return false;
  if (sc < 0.0 && inf_up(d->col_ub[j])) return false;
  return true;
}

int unbounded_column(DualRun &run, int32_t j) {
  if (report_col(run.env, run.d, j))
    msg_printf(run.env->chan_results, "Primal unbounded due to dual bounds, variable '%.255s'.\n",
               col_name(run.env, run.d, j));
  return 1101;
}

// Computes the interval of row r once, on first use. For a minimisation the reduced cost is c -
// a*y, and a column with only a lower bound needs it nonnegative, one with only an upper bound
// nonpositive. With c = 6, a = 2 and only a lower bound, y may be at most 3.
int init_row(DualRun &run, int32_t r) {
  PresolveData *d = run.d;
  if (run.row_init[r]) return 0;
  run.row_init[r] = 1;
  char s = d->row_sense[r];
  double lo = s == 'G' ? 0.0 : -kInf, hi = s == 'L' ? 0.0 : kInf;
  for (int64_t k = d->row_beg[r]; k < d->row_end[r]; k++) {
    int32_t j = d->row_ind[k];
    if (d->col_active[j] != 1 || !eligible(run, j, true)) continue;
    double a = d->row_val[k];
    if (a == 0.0) continue;
    double w = cost(run, j) / a;
    bool lf = !inf_lo(d->col_lb[j]), uf = !inf_up(d->col_ub[j]);
    // With both bounds finite the reduced cost may take either sign, so the column says nothing
    // about y.
    if (lf && uf) continue;
    // A limit at or beyond the infinity convention cannot be stored: the
    // interval's ends would read as infinite, and a free column's exact
    // dual (lo = hi = w) as an empty interval. The column is left out,
    // which only widens the interval.
    if (!(std::fabs(w) < kInf)) continue;
    bool lower_hi = lf ? a > 0.0 : a < 0.0;  // which limit a one-sided column moves
    // A free column needs a reduced cost of exactly 0, so both ends move to w.
    if (!lf && !uf) {
      lo = std::fmax(lo, w);
      hi = std::fmin(hi, w);
    } else if (lower_hi) {
      hi = std::fmin(hi, w);
    } else {
      lo = std::fmax(lo, w);
    }
    // Ends that cross by no more than the tolerance are kept as they are; a wider crossing means
    // no dual value suits the row and its singletons.
    if (lo > hi + d->opt_tol) {
      run.ylo[r] = lo, run.yhi[r] = hi;
      return unbounded_column(run, j);
    }
  }
  run.ylo[r] = lo, run.yhi[r] = hi;
  tick_add(run.ticks, 3 * static_cast<uint64_t>(d->row_end[r] - d->row_beg[r]) + 1);
  return 0;
}

// The step must be large relative to the old value: from 9 it must exceed 1e-5. This keeps tiny
// steps from queueing columns again and again.
bool improves(double old_v, double new_v) { return std::fabs(new_v - old_v) > (std::fabs(old_v) + 1.0) * 1e-6; }

// Tightens the rows of column j, whose intervals one_column has already initialised. Without an
// upper bound the reduced cost must stay nonnegative, so one row may use up at most dmax while the
// others sit at their best ends. With dmax = 4, a = 2 and ylo = 1, yhi becomes 4/2 + 1 = 3. Side 1
// mirrors this with dmin for a missing lower bound.
int narrow(DualRun &run, int32_t j, double dmax, double dmin) {
  PresolveData *d = run.d;
  bool dmin_finite = dmin > -kInf;
  for (int side = 0; side < 2; side++) {
    if (side == 0 && !(inf_up(d->col_ub[j]) && dmax >= 0.0 && dmax < kInf)) continue;
    if (side == 1 && !(inf_lo(d->col_lb[j]) && dmin > -kInf && dmin <= 0.0)) continue;
    for (int64_t k = d->col_beg[j]; k < d->col_end[j]; k++) {
      int32_t i = d->col_ind[k];
      if (d->row_active[i] <= 0) continue;
      double a = d->col_val[k];
      if (std::fabs(a) <= 1e-10) continue;
      double *lim;
      double nv;
      if (side == 0) {
        if (a > 0.0) lim = &run.yhi[i], nv = dmax / a + run.ylo[i];
        else lim = &run.ylo[i], nv = dmax / a + run.yhi[i];
      } else {
        if (a > 0.0) lim = &run.ylo[i], nv = dmin / a + run.yhi[i];
        else lim = &run.yhi[i], nv = dmin / a + run.ylo[i];
      }
      if (!(std::fabs(nv) < kInf)) continue;  // not storable, as in init_row
      double old = *lim;
      bool tighter = lim == &run.yhi[i] ? nv < old : nv > old;
      if (!tighter || !improves(old, nv)) continue;
      *lim = nv;
      // The end just moved is one that dmin was summed from, so dmin must follow before side 1
      // uses it. dmax needs no such update, as it was summed from the opposite ends.
      if (side == 0 && dmin_finite) dmin += a * (old - nv);
      if (run.ylo[i] > run.yhi[i] + d->opt_tol) {
        if (report_row(run.env, run.lp, d, i))
          msg_printf(run.env->chan_results, "Dual infeasible due to dual bounds, row '%.255s'.\n",
                     row_name(run.env, d, i));
        return 1101;
      }
      // Called after every narrowing, even if the row stays an inequality, because it also queues
      // the row's columns for another look.
      presolve_make_row_equality(d, i, &run.list_len, run.ylo, run.yhi, run.marks, d->opt_tol, run.list,
                                 d->row_beg, d->row_end, d->row_ind, d->col_active, d->row_sense, &run.changes,
                                 run.ticks);
      run.narrowings++;
    }
  }
  return 0;
}

// Sums the smallest (F) and largest (E) value of a*y over the column's rows; the reduced cost then
// lies in [c - E, c - F]. With c = 5, a = 1 and y in [0, 3] that is [2, 5], so the column goes to
// its lower bound.
int one_column(DualRun &run, int32_t j) {
  PresolveData *d = run.d;
  // An earlier column of the same pass may have led to this one's removal, so the list can hold
  // inactive columns.
  if (d->col_active[j] < 1) return 0;
  if (d->is_mip && d->col_keep && (d->col_keep[j] & 0x36db6)) return 0;
  double F = 0.0, E = 0.0;
  bool Finf = false, Einf = false;
  for (int64_t k = d->col_beg[j]; k < d->col_end[j]; k++) {
    int32_t i = d->col_ind[k];
    if (d->row_active[i] <= 0) continue;
    int st = init_row(run, i);
    if (st) return st;
    double a = d->col_val[k];
    // An infinite end settles the sum, yet the loop runs on, because narrow needs init_row done
    // for every active row of the column.
    if (!Finf) {
      double y = a > 0.0 ? run.ylo[i] : run.yhi[i];
      if (std::fabs(y) >= kInf) Finf = true;
      else {
        double p = a * y;
        F += p * (p > 0.0 ? kDown : kUp);
      }
    }
    if (!Einf) {
      double y = a > 0.0 ? run.yhi[i] : run.ylo[i];
      if (std::fabs(y) >= kInf) Einf = true;
      else {
        double p = a * y;
        E += p * (p > 0.0 ? kUp : kDown);
      }
    }
  }
  tick_add(run.ticks, 4 * static_cast<uint64_t>(d->col_end[j] - d->col_beg[j]) + 1);
  double c = cost(run, j);
  double dmax = Finf ? kInf : c - F, dmin = Einf ? -kInf : c - E;
  bool elig = eligible(run, j, false);
  double lb = d->col_lb[j], ub = d->col_ub[j];
  // A reduced cost above 0 for every dual makes decreasing the column pay, and without a lower
  // bound nothing stops it; the second test is the mirror case.
  if (elig && ((dmin > d->opt_tol && inf_lo(lb)) || (dmax < -d->opt_tol && inf_up(ub)))) return unbounded_column(run, j);
  if (!inf_lo(lb) && dmin > d->opt_tol) {
    run.changes++;
    return presolve_fix_column_recorded(run.env, d, j, 4, 0);
  }
  if (!inf_up(ub) && dmax < -d->opt_tol) {
    run.changes++;
    return presolve_fix_column_recorded(run.env, d, j, 5, 1);
  }
  // Singletons are left out, since init_row has already used them.
  if (elig && d->col_active[j] >= 2) return narrow(run, j, dmax, dmin);
  return 0;
}

}  // namespace

// Does two jobs: it turns the row into an equality when its dual cannot be 0, as complementary
// slackness then makes the row tight, and in either case it queues the row's active columns.
void presolve_make_row_equality(PresolveData *d, int32_t row, int32_t *list_len, const double *y_lo,
                                const double *y_hi, unsigned char *marks, double opt_tol, int32_t *list,
                                const int64_t *row_beg, const int64_t *row_end, const int32_t *row_ind,
                                const int32_t *col_active, char *row_sense, int64_t *changes, TickCounter *ticks) {
  if (row_sense[row] != 'E' && (y_lo[row] > opt_tol || y_hi[row] < -opt_tol)) {
    row_sense[row] = 'E';
    (*changes)++;
    if (d->wl_mode != 0 && d->wl_b_row_mark && d->wl_b_rows) {
      // A mark of 2 or more means the row is already listed, so it is not appended twice.
      if (d->wl_b_row_mark[row] < 2) d->wl_b_rows[d->wl_b_row_count++] = row;
      d->wl_b_row_mark[row] = 3;
    }
  }
  for (int64_t k = row_beg[row]; k < row_end[row]; k++) {
    int32_t j = row_ind[k];
    if (col_active[j] <= 0) continue;
    // A column of the current list only gets the queued bit; others are appended behind the part
    // being processed. No column is listed twice, so n entries are enough.
    if (!(marks[j] & (kInList | kQueued))) list[(*list_len)++] = j;
    marks[j] |= kQueued;
  }
  tick_add(ticks, 3 * static_cast<uint64_t>(row_end[row] - row_beg[row]) + 1);
}

int presolve_dual_bound_reductions(Environment *env, Problem *lp) {
  PresolveData *d = lp->presolve;
  DualRun run{};
  run.env = env, run.lp = lp, run.d = d, run.ticks = ticks_of(env);
  int32_t m = d->row_count, n = d->col_count;
  if (n <= 0) return 0;
  run.sprime = 0.0;
  if (d->is_mip && d->origin < 2) run.sprime = d->obj_sense;
  if (d->method == 4) {
    int32_t xalg = 0;
    if (env && param_get_int(env, kParamBarcrossalg.number, &xalg) == 0 && xalg == -1) run.sprime = d->obj_sense;
  }
  // The worklist is used only if it is shorter than the full column range; otherwise all columns
  // are scanned.
  run.list_mode = d->wl_mode != 0 && d->wl_b_cols && d->wl_b_col_mark && d->wl_extra && d->wl_b_col_pos < n;
  run.ylo = static_cast<double *>(mem_alloc(sizeof(double) * (static_cast<uint64_t>(m) + 1)));
  run.yhi = static_cast<double *>(mem_alloc(sizeof(double) * (static_cast<uint64_t>(m) + 1)));
  run.row_init = static_cast<unsigned char *>(mem_calloc(static_cast<uint64_t>(m) + 1, 1));
  unsigned char *own_marks = nullptr;
  int32_t *own_list = nullptr;
  if (run.list_mode) {
    run.marks = reinterpret_cast<unsigned char *>(d->wl_b_col_mark);
    run.list = d->wl_extra;
  } else {
    own_marks = static_cast<unsigned char *>(mem_calloc(static_cast<uint64_t>(n) + 1, 1));
    own_list = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(n) + 1)));
    run.marks = own_marks, run.list = own_list;
  }
  int st = 0;
  if (!run.ylo || !run.yhi || !run.row_init || !run.marks || !run.list) goto done;
  if (run.list_mode) {
    run.list_len = 0;
    for (int32_t l = 0; l < d->wl_b_col_pos; l++) {
      int32_t j = d->wl_b_cols[l];
      // The worklist may repeat a column; the mark lets only its first occurrence through.
      if (j < 0 || j >= n || (run.marks[j] & kInList)) continue;
      run.marks[j] |= kInList;
      run.list[run.list_len++] = j;
    }
  } else {
    for (int32_t j = 0; j < n; j++) run.list[j] = j, run.marks[j] = kInList;
    run.list_len = n;
    for (int32_t r = 0; r < m && !st; r++)
      if (d->row_active[r] >= 0) st = init_row(run, r);
  }
  {
    // The enclosing block keeps this variable out of scope at done, because a goto may not jump
    // past an initialisation into its scope.
    int narrowing_passes = 0;
    while (!st && run.list_len > 0) {
      int64_t changes0 = run.changes, narrow0 = run.narrowings;
      // The length is fixed here, so columns appended during the pass wait for the next one.
      int32_t len = run.list_len;
      for (int32_t t = 0; t < len && !st; t++) st = one_column(run, run.list[t]);
      // The next list: the queued columns, in list order.
      int32_t kept = 0;
      // Compacts in place: kept never exceeds t, so no unread entry is overwritten.
      for (int32_t t = 0; t < run.list_len; t++) {
        int32_t j = run.list[t];
        unsigned char mk = run.marks[j];
        run.marks[j] = static_cast<unsigned char>(mk & ~(kInList | kQueued));
        if (mk & kQueued) {
          run.marks[j] |= kInList;
          run.list[kept++] = j;
        }
      }
      run.list_len = kept;
      if (st) break;
      // Passes with a change always continue while columns are queued. Passes with narrowings
      // alone continue four times in total, and the fifth ends the loop.
      if (run.changes > changes0) continue;
      if (run.narrowings > narrow0 && ++narrowing_passes < 5) continue;
      break;
    }
    // Columns still listed give up both bits, since in list mode the marks outlive this call.
    for (int32_t t = 0; t < run.list_len; t++) run.marks[run.list[t]] &= static_cast<unsigned char>(~(kInList | kQueued));
  }
done:
  mem_free(&run.ylo);
  mem_free(&run.yhi);
  mem_free(&run.row_init);
  mem_free(&own_marks);
  mem_free(&own_list);
  return st;
}
