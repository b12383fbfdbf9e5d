// Improvement of an integer-feasible LP solution by shifts and swaps.
//
// Working state of a call: the point x, its objective z in minimisation
// form, and one oriented slack per model row (r_i = b_i - a_i x, negated
// for 'G' rows): 'L' and 'G' rows hold while r_i >= -tf, 'E' rows while
// |r_i| <= tf. Every move is checked against these slacks before it is
// applied, so the point never leaves the rows; the columns stay within the
// solve record's root bounds widened by a tolerance.
//
// Limits: ten shift passes, 20 singleton columns per row visit (rotating
// cursor), three swap sweeps, 5000 non-zeros of rows per candidate search
// and of kept candidates, equality groups above 10000 non-zeros skipped,
// and a candidate-check budget of 20 n + 10000 before the first swap
// (four times that overall).
#include "mip/heur/solution_improvement.h"

#include <cmath>

#include "mip/data/mip_data.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/row_copy.h"
#include "mip/run/solve_record.h"
#include "mip/run/working_lp_bounds.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "solution/soln.h"
#include "runtime/param_access.h"

namespace {

constexpr int kShiftPasses = 10;
constexpr int kSingletonScan = 20;
constexpr int kSwapSweeps = 3;
constexpr int64_t kRowNonzeroCap = 5000;
constexpr int64_t kGroupNonzeroCap = 10000;
constexpr double kTiny = 1e-10;
constexpr double kPhi = 1.6180339887;

void charge(TickCounter *ticks, int64_t units) {
  if (ticks && units > 0) tick_add(ticks, static_cast<uint64_t>(units));
}

// Owned work arrays, freed on every return.
template <class T> struct WorkArray {
  T *p = nullptr;
  explicit WorkArray(int64_t count, bool zero = false) {
    const uint64_t bytes = static_cast<uint64_t>(count > 0 ? count : 1) * sizeof(T);
    p = static_cast<T *>(zero ? mem_calloc(1, bytes) : mem_alloc(bytes));
  }
  ~WorkArray() { mem_free(&p); }
  WorkArray(const WorkArray &) = delete;
  WorkArray &operator=(const WorkArray &) = delete;
  T &operator[](int64_t k) { return p[k]; }
  const T &operator[](int64_t k) const { return p[k]; }
  explicit operator bool() const { return p != nullptr; }
};

// The model's data in the caller's units: a stored entry of a scaled
// problem is multiplied by its row and column factors, an objective entry by
// its column factor; orient() gives the row's sign (-1 for 'G').
struct ModelView {
  const LpData *d;
  const double *rs = nullptr, *cs = nullptr;
  double sense;
  explicit ModelView(const Problem *model) : d(model->data), sense(model->data->objsense < 0 ? -1.0 : 1.0) {
    if (lp_is_scaled(model) && d->rowscale && d->colscale) rs = d->rowscale, cs = d->colscale;
  }
  int64_t begin(int32_t j) const { return d->matbeg[j]; }
  int64_t end(int32_t j) const { return d->matbeg[j] + d->matcnt[j]; }
  double orient(int32_t i) const { return d->sense[i] == 'G' ? -1.0 : 1.0; }
  // Oriented value of stored entry k of column j.
  double entry(int64_t k, int32_t j) const {
    const int32_t i = d->matind[k];
    double v = d->matval[k];
    if (rs) v *= rs[i] * cs[j];
    return orient(i) * v;
  }
  // c_j times the objective sense.
  double cost(int32_t j) const { return d->obj[j] * (cs ? cs[j] : 1.0) * sense; }
  bool integer(int32_t j) const { return d->ctype && d->ctype[j] != 'C'; }
  bool equality(int32_t i) const { return d->sense[i] == 'E'; }
};

bool within(double v, double lo, double hi, double tol) { return v >= lo - tol && v <= hi + tol; }

// A row holds at slack h.
bool row_holds(const ModelView &m, int32_t i, double h, double tf) {
  return m.equality(i) ? std::fabs(h) <= tf : h >= -tf;
}

void apply_step(const ModelView &m, int32_t j, double q, double *x, double *r, TickCounter *ticks) {
  x[j] += q;
  for (int64_t k = m.begin(j); k < m.end(j); ++k) r[m.d->matind[k]] -= m.entry(k, j) * q;
  charge(ticks, 2 * (m.end(j) - m.begin(j)));
}

// The parts of a model the moves cannot keep.
bool model_has_unkept_parts(const Problem *model) {
  const LpData *d = model->data;
  for (int32_t i = 0; i < d->nrows; ++i)
    if (d->sense[i] != 'L' && d->sense[i] != 'G' && d->sense[i] != 'E') return true;
  for (int32_t j = 0; d->ctype && j < d->ncols; ++j)
    if (d->ctype[j] != 'C' && d->ctype[j] != 'B' && d->ctype[j] != 'I') return true;
  if (d->sos && d->sos->count > 0) return true;
  if (d->lazy_cons && d->lazy_cons->count > 0) return true;
  return lp_has_qobj(model) || lp_has_qconstrs(model);
}

// Singleton columns per row: a list head and a rotating cursor per row.
struct Singletons {
  WorkArray<int32_t> head, next, cursor;
  Singletons(int32_t m, int32_t n) : head(m), next(n), cursor(m) {}
  bool ok() const { return head && next && cursor; }
  void build(const ModelView &v, TickCounter *ticks) {
    const int32_t m = v.d->nrows, n = v.d->ncols;
    for (int32_t i = 0; i < m; ++i) head[i] = -1;
    for (int32_t j = n - 1; j >= 0; --j) {
      next[j] = -1;
      if (v.d->matcnt[j] != 1) continue;
      const int32_t i = v.d->matind[v.begin(j)];
      next[j] = head[i];
      head[i] = j;
    }
    for (int32_t i = 0; i < m; ++i) cursor[i] = head[i];
    charge(ticks, 2 * int64_t{n} + m);
  }
};

// The best singleton step of row i at new slack h: repair (the row must
// end satisfied, the least cost wins) or gain (the step must lower the
// cost). Returns the column, -1 when none; *q and *cost its step.
int32_t best_singleton(const ModelView &v, Singletons &s, int32_t i, int32_t k, double h, bool repair,
                       const double *lb, const double *ub, const double *x, double ti, double tf, double *q_out,
                       double *cost_out, TickCounter *ticks) {
  int32_t best = -1;
  double best_cost = 0, best_q = 0;
  int32_t j = s.cursor[i];
  int scanned = 0;
  for (; j >= 0 && scanned < kSingletonScan; j = s.next[j], ++scanned) {
    const double a = v.entry(v.begin(j), j);
    if (j == k || std::fabs(a) <= kTiny) continue;
    double q = h / a;
    if (v.integer(j)) {
      if (repair) q = q > 0 ? std::ceil(q - ti) : std::floor(q + ti);
      else q = q > 0 ? std::floor(q + ti) : std::ceil(q - ti);
    }
    const double cost = v.cost(j) * q;
    if (!repair && cost >= 0) continue;
    const double left = h - a * q;
    if (!row_holds(v, i, left, tf)) continue;
    if (!within(x[j] + q, lb[j], ub[j], tf)) continue;
    if (best < 0 || cost < best_cost) best = j, best_cost = cost, best_q = q;
  }
  s.cursor[i] = j >= 0 ? j : s.head[i];
  charge(ticks, 4 * int64_t{scanned} + 1);
  *q_out = best_q;
  *cost_out = best_cost;
  return best;
}

struct Step {
  int32_t col;
  double q;
};

int shift_pass(const ModelView &v, Singletons &s, const double *lb, const double *ub, double *x, double *r,
               int64_t *shifts, double *z, double ti, double tf, Step *moves, TickCounter *ticks) {
  const int32_t n = v.d->ncols;
  for (int32_t i = 0; i < v.d->nrows; ++i) s.cursor[i] = s.head[i];
  for (int32_t k = 0; k < n; ++k) {
    if (!v.integer(k)) continue;
    for (double d : {-1.0, 1.0}) {
      if (!within(x[k] + d, lb[k], ub[k], tf)) continue;
      double D = v.cost(k) * d;
      int32_t count = 0;
      moves[count++] = {k, d};
      bool abandoned = false;
      for (int64_t e = v.begin(k); e < v.end(k) && !abandoned; ++e) {
        const int32_t i = v.d->matind[e];
        const double h = r[i] - v.entry(e, k) * d;
        const bool inequality = !v.equality(i);
        if (inequality && h >= -tf && h <= tf) continue;
        const bool repair = !(inequality && h > tf);
        double q = 0, cost = 0;
        const int32_t j = best_singleton(v, s, i, k, h, repair, lb, ub, x, ti, tf, &q, &cost, ticks);
        if (repair && j < 0) abandoned = true;
        else if (j >= 0 && (repair || cost < -tf)) {
          moves[count++] = {j, q};
          D += cost;
        }
      }
      charge(ticks, 4 * (v.end(k) - v.begin(k)));
      if (abandoned || D >= -tf) continue;
      ++*shifts;
      *z += D;
      for (int32_t t = 0; t < count; ++t) apply_step(v, moves[t].col, moves[t].q, x, r, ticks);
    }
  }
  return 0;
}

// Equality-row groups of the integer columns: a member list per group and
// each group's non-zero total; group 0 holds the columns without an
// equality entry.
struct Groups {
  WorkArray<int32_t> of, head, next;
  WorkArray<int64_t> nnz;
  explicit Groups(int32_t n) : of(n), head(int64_t{n} + 2), next(n), nnz(int64_t{n} + 2, true) {}
  bool ok() const { return of && head && next && nnz; }
  void build(const ModelView &v, double ti, TickCounter *ticks) {
    const int32_t n = v.d->ncols;
    for (int32_t g = 0; g < n + 2; ++g) head[g] = -1;
    for (int32_t j = n - 1; j >= 0; --j) {
      of[j] = 0;
      next[j] = -1;
      if (!v.integer(j)) continue;
      uint32_t key = 0;
      bool any = false;
      for (int64_t k = v.begin(j); k < v.end(j); ++k) {
        const int32_t i = v.d->matind[k];
        if (!v.equality(i)) continue;
        const double f = i * kPhi - std::floor(i * kPhi);
        key += static_cast<uint32_t>(static_cast<int64_t>(std::floor(11.0 * n / (i + 1) + ti + f * n)));
        any = true;
      }
      const int32_t g = any ? static_cast<int32_t>(key % static_cast<uint32_t>(n)) + 1 : 0;
      of[j] = g;
      next[j] = head[g];
      head[g] = j;
      nnz[g] += v.end(j) - v.begin(j);
      charge(ticks, 2 * (v.end(j) - v.begin(j)) + 1);
    }
  }
};

// Work of the swap phase.
struct SwapWork {
  WorkArray<int32_t> cand_col, cand_kind, hit0, hit2, touched;
  WorkArray<double> delta;
  int32_t cap;
  SwapWork(int32_t n, int32_t m)
      : cand_col(n), cand_kind(n), hit0(n, true), hit2(n, true), touched(m), delta(m, true), cap(n) {}
  bool ok() const { return cand_col && cand_kind && hit0 && hit2 && touched && delta; }
};

// The candidate kinds: 0 moves along g_j, 2 against it, 1 both ways (a
// member of the same group), 3 the column alone.
enum CandidateKind { KIND_ALONG = 0, KIND_BOTH = 1, KIND_AGAINST = 2, KIND_ALONE = 3 };

// The kind a column j of a counted row selects: W is the excess of the
// first column's move in the row, b = g_j a'_j. Moving j along g_j changes
// the row by W + b, against it by W - b.
int32_t row_kind(bool equality, double W, double b, bool above, double tf) {
  if (equality ? std::fabs(W + b) < tf : W + b < tf) return KIND_ALONG;
  if (equality ? std::fabs(W - b) < tf : (above && W - b < tf)) return KIND_AGAINST;
  return -1;
}

double g_of(const ModelView &v, int32_t j) { return v.cost(j) >= 0 ? 1.0 : -1.0; }

// Collects the candidates of column L moving by N; returns their count.
int32_t collect_candidates(const ModelView &v, const MipRowCopy &rc, const Groups &gr, SwapWork &w, int32_t L,
                           double N, const double *r, double tf, TickCounter *ticks) {
  int32_t count = 0;
  const int32_t g = gr.of[L];
  if (g != 0 && gr.nnz[g] <= kGroupNonzeroCap) {
    for (int32_t j = gr.head[g]; j >= 0; j = gr.next[j]) {
      if (j == L) continue;
      w.cand_col[count] = j;
      w.cand_kind[count++] = j > L ? KIND_BOTH : KIND_ALONG;
    }
    charge(ticks, count + 1);
    return count;
  }
  int32_t counted = 0;
  int64_t row_nnz = 0;
  bool all_visited = true;
  for (int64_t e = v.begin(L); e < v.end(L); ++e) {
    const int32_t i = v.d->matind[e];
    const double a = v.entry(e, L);
    if (std::fabs(N * a) <= kTiny) continue;
    const bool eq = v.equality(i);
    const double W = eq ? N * a : N * a - r[i];
    if (!eq && W <= tf) continue;
    const int64_t len = rc.row_end[i] - rc.row_begin[i];
    if (row_nnz + len > kRowNonzeroCap) {
      all_visited = false;
      break;
    }
    row_nnz += len;
    ++counted;
    const double o = v.orient(i);
    for (int64_t p = rc.row_begin[i]; p < rc.row_end[i]; ++p) {
      const int32_t j = rc.row_cols[p];
      if (j == L || !v.integer(j)) continue;
      double aj = rc.row_values[p];
      if (v.rs) aj *= v.rs[i] * v.cs[j];
      const double b = g_of(v, j) * o * aj;
      const int32_t kind = row_kind(eq, W, b, j > L, tf);
      if (kind < 0) continue;
      if (counted == 1) {
        w.cand_col[count] = j;
        w.cand_kind[count++] = kind;
        (kind == KIND_ALONG ? w.hit0 : w.hit2)[j] = 1;
      } else {
        int32_t &hit = (kind == KIND_ALONG ? w.hit0 : w.hit2)[j];
        if (hit > 0) ++hit;  // registered columns only
      }
    }
    charge(ticks, 3 * len + 1);
    if (counted == 1 && count < 11) {
      all_visited = e + 1 >= v.end(L);
      break;
    }
  }
  // Keep the candidates that fit every counted row (their hit counters
  // cleared on the way); cap their lengths.
  int32_t kept = 0;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t j = w.cand_col[t], kind = w.cand_kind[t];
    const int32_t hits = (kind == KIND_ALONG ? w.hit0 : w.hit2)[j];
    w.hit0[j] = w.hit2[j] = 0;
    if (hits == counted) w.cand_col[kept] = j, w.cand_kind[kept++] = kind;
  }
  if (kept > 10) {
    int64_t total = 0;
    for (int32_t t = 0; t < kept; ++t) {
      total += v.end(w.cand_col[t]) - v.begin(w.cand_col[t]);
      if (total > kRowNonzeroCap) {
        kept = t;
        break;
      }
    }
  }
  if (counted == 0 && all_visited && v.cost(L) * N < -kTiny) {
    w.cand_col[0] = L;
    w.cand_kind[0] = KIND_ALONE;
    kept = 1;
  }
  return kept;
}

// Whether moving L by N and j by wj keeps every row; the changes are
// gathered per row first.
bool swap_keeps_rows(const ModelView &v, SwapWork &w, int32_t L, double N, int32_t j, double wj, const double *r,
                     double tf, TickCounter *ticks) {
  int32_t touched = 0;
  auto add = [&](int32_t c, double step) {
    if (step == 0) return;
    for (int64_t k = v.begin(c); k < v.end(c); ++k) {
      const int32_t i = v.d->matind[k];
      if (w.delta[i] == 0) w.touched[touched++] = i;
      w.delta[i] += v.entry(k, c) * step;
      if (w.delta[i] == 0) w.delta[i] = 1e-300;  // keep it listed once
    }
  };
  add(L, N);
  if (j != L) add(j, wj);
  bool ok = true;
  for (int32_t t = 0; t < touched; ++t) {
    const int32_t i = w.touched[t];
    double change = w.delta[i];
    w.delta[i] = 0;
    if (std::fabs(change) < kTiny) change = 0;
    if (ok && !row_holds(v, i, r[i] - change, tf)) ok = false;
  }
  charge(ticks, 7 * int64_t{touched} + 1);
  return ok;
}

// The swap sweeps; *swaps grows with each swap applied.
void swap_phase(const ModelView &v, const MipRowCopy &rc, const Groups &gr, SwapWork &w, const double *lb,
                const double *ub, double *x, double *r, double *z, int64_t *swaps, double ti, double tf,
                TickCounter *ticks) {
  const int32_t n = v.d->ncols;
  const int64_t budget = 20 * int64_t{n} + 10000;
  int64_t checks = 0;
  for (int sweep = 0; sweep < kSwapSweeps; ++sweep) {
    const int64_t before = *swaps;
    for (int32_t L = 0; L < n; ++L) {
      if (checks > 4 * budget || (*swaps == 0 && checks > budget)) return;
      if (!v.integer(L)) continue;
      double N;
      if (v.cost(L) >= 0) {
        if (!(x[L] > lb[L] + ti)) continue;
        N = -1.0;
      } else {
        if (!(x[L] < ub[L] - ti)) continue;
        N = 1.0;
      }
      const int32_t count = collect_candidates(v, rc, gr, w, L, N, r, tf, ticks);
      bool done = false;
      for (int32_t t = 0; t < count && !done; ++t) {
        const int32_t j = w.cand_col[t];
        const int32_t kind = w.cand_kind[t];
        double dirs[2];
        int nd = 0;
        const double g = g_of(v, j);
        if (kind == KIND_ALONG) dirs[nd++] = g;
        else if (kind == KIND_AGAINST) dirs[nd++] = -g;
        else if (kind == KIND_BOTH) dirs[nd++] = g, dirs[nd++] = -g;
        else dirs[nd++] = 0;
        for (int s = 0; s < nd && !done; ++s) {
          const double wj = dirs[s];
          ++checks;
          const double gain = v.cost(L) * N + (j == L ? 0.0 : v.cost(j) * wj);
          if (gain > -kTiny) continue;
          if (j != L && !within(x[j] + wj, lb[j], ub[j], ti)) continue;
          if (!swap_keeps_rows(v, w, L, N, j, wj, r, tf, ticks)) continue;
          *z += gain;
          apply_step(v, L, N, x, r, ticks);
          if (j != L) apply_step(v, j, wj, x, r, ticks);
          ++*swaps;
          done = true;
        }
      }
    }
    if (*swaps == before) return;
  }
}

// A violated row at the start.
bool start_violated(const ModelView &v, const double *r, double tf) {
  for (int32_t i = 0; i < v.d->nrows; ++i)
    if (!row_holds(v, i, r[i], tf)) return true;
  return false;
}

}  // namespace

int mipimpr_shift_pass(const Problem *model, const double *lb, const double *ub, double *x, double *r,
                       int64_t *shifts, double *z, double ti, double tf, TickCounter *ticks) {
  if (!model || !model->data || !lb || !ub || !x || !r || !shifts || !z) return ZRVERR_NULL_POINTER;
  const ModelView v(model);
  Singletons s(v.d->nrows, v.d->ncols);
  WorkArray<Step> moves(int64_t{v.d->nrows} + 1);
  if (!s.ok() || !moves) return ZRVERR_NO_MEMORY;
  s.build(v, ticks);
  return shift_pass(v, s, lb, ub, x, r, shifts, z, ti, tf, moves.p, ticks);
}

int mipimpr_improve_solution(Environment *env, MipSolveRecord *solve, Problem *model, Problem *lp, MipData *mip,
                             MipLpContext *ctx, double *obj) {
  return mipimpr_improve_solution_counted(env, solve, model, lp, mip, ctx, obj, nullptr);
}

int mipimpr_improve_solution_counted(Environment *env, MipSolveRecord *solve, Problem *model, Problem *lp,
                                     MipData *mip, MipLpContext *ctx, double *obj, MipImproveCounts *counts) {
  MipImproveCounts local{};
  MipImproveCounts &c = counts ? *counts : local;
  c = {};
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!solve || !model || !lp) return ZRVERR_NULL_POINTER;
  if (!lp_is_valid(model) || !lp_is_valid(lp) || !model->data || !lp->data) return ZRVERR_NO_PROBLEM;
  const LpData *d = model->data;
  const int32_t n = d->ncols, m = d->nrows;
  if (lp->data->ncols != n || lp->data->nrows < m) return ZRVERR_BAD_ARGUMENT;
  if (!solve->glob_lb || !solve->glob_ub || solve->ncols != n) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = lp_ticks(env);

  // Nothing to do: no objective, no optimal solution, or parts of the model
  // a move could break.
  if (lp_has_zero_objective(lp, ticks) && !lp_has_qobj(lp)) return 0;
  if (!lp_solution_is_optimal(lp) || n == 0) return 0;
  if (model_has_unkept_parts(model) || !d->ctype) return 0;

  const double ti = mip && mip->control ? mip->control->epint : kParamEpint.get(env);
  const double tf = kParamEprhs.get(env);
  const ModelView v(model);

  WorkArray<double> x(n), r(m);
  if (!x || !r) return ZRVERR_NO_MEMORY;
  double z = 0;
  if (int st = soln_get_objval(env, lp, &z)) return st;
  z *= v.sense;
  if (int st = soln_get_x(env, lp, x.p, 0, n - 1)) return st;
  if (m > 0)
    if (int st = lp_slack_from_x(env, model, x.p, r.p, 0, ticks)) return st;
  for (int32_t i = 0; i < m; ++i) r[i] *= v.orient(i);
  if (start_violated(v, r.p, tf)) return 0;

  const double *lb = solve->glob_lb, *ub = solve->glob_ub;
  {
    Singletons s(m, n);
    WorkArray<Step> moves(int64_t{m} + 1);
    if (!s.ok() || !moves) return ZRVERR_NO_MEMORY;
    s.build(v, ticks);
    for (int pass = 0; pass < kShiftPasses; ++pass) {
      const int64_t before = c.shifts;
      if (int st = shift_pass(v, s, lb, ub, x.p, r.p, &c.shifts, &z, ti, tf, moves.p, ticks)) return st;
      if (c.shifts == before) break;
    }
  }
  MipRowCopy rc;
  mip_rowcopy_view(solve, &rc);
  if (rc.row_begin && rc.nrows == m && rc.ncols == n) {
    Groups gr(n);
    SwapWork w(n, m);
    if (!gr.ok() || !w.ok()) return ZRVERR_NO_MEMORY;
    gr.build(v, ti, ticks);
    swap_phase(v, rc, gr, w, lb, ub, x.p, r.p, &z, &c.swaps, ti, tf, ticks);
  }

  if (c.shifts + c.swaps == 0) return 0;
  IncumbentState *inc = mipdata_solve_record_incumbent(solve);
  const double cutoff = inc ? incumbent_get_cutoff(env, inc) : 1e75;
  if (!(cutoff > z)) return 0;
  if (!mip || !mip->control || !mip->control->node_x) return ZRVERR_NULL_POINTER;
  MipControl *ctl = mip->control;
  for (int32_t j = 0; j < n; ++j) {
    if (!v.integer(j)) continue;
    const double value = std::floor(x[j] + ti);
    const char letter = 'B';
    if (int st = mipdata_apply_bound_changes(env, lp, 1, &j, &letter, &value, nullptr)) return st;
  }
  charge(ticks, 2 * int64_t{n});
  c.resolved = 1;
  return mip_solve_lp(env, solve, lp, mip, ctx, d->ctype, ctl->node_alg, nullptr, nullptr, nullptr, obj,
                      ctl->node_x);
}
