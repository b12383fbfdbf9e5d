// Duplicate columns: the column-mode pair handler of the parallel-vector
// detection. Two columns e and f with a_e = r a_f act on the rows only
// through x_e + x_f / r; by their costs and bounds one of them is fixed, the
// two are merged (kind 21, or kind 19 with a shift), the problem is proved
// unbounded, or nothing happens.
#include <cmath>

#include "presolve/reductions/reduction_helpers.h"
#include "presolve/working/column_lattice.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/driver/presolve_modules.h"
#include "runtime/params.h"

using namespace prered;

// Position 0 means the lower bound, 1 the upper bound and any other value 0.0 in the MIP branch.
// An LP passes the kind and the column's cost and bounds to presolve_remove_column; a MIP fixes by
// value and ignores the kind. Both then finish through presolve_fix_column_at_bound.
int presolve_fix_column_recorded(Environment *env, PresolveData *d, int32_t col, int kind, int position) {
  int st;
  if (d->is_mip) {
    double v = position == 0 ? d->col_lb[col] : (position == 1 ? d->col_ub[col] : 0.0);
    st = presolve_fix_column(d, col, v);
  } else {
    st = presolve_remove_column(d, col, kind, d->col_active[col] > 0 ? d->col_active[col] : 0, d->row_active,
                                d->col_beg, d->col_obj[col], d->col_lb[col], d->col_ub[col], d->col_end, d->col_ind,
                                d->col_val, position, ticks_of(env));
  }
  if (st) return st;
  return presolve_fix_column_at_bound(env, d, col, position);
}

// Stores what is needed to split a merged value back into e and f. In the callers here code 0 goes
// with a lower bound and code 2 with an upper bound, and each value is that bound before the
// merge.
int presolve_record_column_pair(PresolveData *d, int kind, int32_t e, int32_t code_e, int32_t f, int32_t code_f,
                                double r, double value_e, double value_f) {
  if (kind == 19 || kind == 21) {
    d->col_status[e] = -5;
    d->col_status[f] = -5;
  }
  if (!d->is_mip) {
    PostsolveRecord *rec = nullptr;
    if (presolve_push_record(d, 3, &rec, kind, e, 3, 0.0, 0.0, 0.0)) return ZRVERR_NO_MEMORY;
    rec->ind[0] = code_e, rec->val[0] = value_e;
    rec->ind[1] = code_f, rec->val[1] = value_f;
    rec->ind[2] = f, rec->val[2] = r;
    return 0;
  }
  LightPostsolveRecord *lr = nullptr;
  if (presolve_push_light_record(d, 3, &lr)) return ZRVERR_NO_MEMORY;
  lr->col = e;
  lr->count = 3;
  lr->value = 0.0;
  // The light record has another layout: the first index tells the kinds apart, and the two values
  // sit beside it and code_e. code_f is not stored: it is 0 for kind 21, and for kind 19 it
  // follows from code_e and the sign of r.
  lr->ind[0] = kind == 21 ? -3 : -4, lr->val[0] = value_e;
  lr->ind[1] = code_e, lr->val[1] = value_f;
  lr->ind[2] = f, lr->val[2] = r;
  return 0;
}

namespace {

// Compares the cost ratio with the coefficient ratio. Proportional costs let one column stand in
// for the other exactly; only costs that are clearly apart may prove unboundedness, and near ones
// never do.
enum CostRelation { COST_PROPORTIONAL, COST_NEAR, COST_APART };

// One pair under decision, with a_e = r a_f. continuous_decision fills M, I, the four finite-bound
// flags and rel; integer_decision does not use them.
struct DupPair {
  Environment *env;
  Problem *lp;
  PresolveData *d;
  int32_t e, f;
  double r;
  double M, I;  // cost of e per unit of f's direction, cost of f (minimisation form)
  bool Le, Lf, Ue, Uf;
  CostRelation rel;
};

// Position 2 is for a free column, which goes to zero with kind 12.
int fix(DupPair &p, int32_t k, int position) {
  int kind = position == 0 ? 4 : (position == 1 ? 5 : 12);
  return presolve_fix_column_recorded(p.env, p.d, k, kind, position);
}

// The message appears only if both columns can be reported; the status is returned either way.
int unbounded(DupPair &p) {
  PresolveData *d = p.d;
  if (report_col(p.env, d, p.e) && report_col(p.env, d, p.f)) {
    msg_printf(p.env->chan_results, "Duplicate columns %.255s and ", col_name(p.env, d, p.e));
    msg_printf(p.env->chan_results, "%.255s make problem unbounded.\n", col_name(p.env, d, p.f));
  }
  return 1101;
}

// Merge of f into e when all four bounds are finite (kind 21).
int merge(DupPair &p) {
  // The new e stands for x_e + x_f / r, so its range is the sum of both ranges, and a negative r
  // swaps f's ends. With e in [0, 4], f in [1, 6] and r = 2 it is [0.5, 7]; with r = -2 it is [-3,
  // 3.5]. Costs are proportional here, so e's cost covers f's share, and the rows' activity ranges
  // stay the same.
  PresolveData *d = p.d;
  int32_t e = p.e, f = p.f;
  double r = p.r;
  double le = d->col_lb[e], ue = d->col_ub[e], lf = d->col_lb[f], uf = d->col_ub[f];
  int st;
  if (r > 0.0) {
    st = presolve_record_column_pair(d, 21, e, 2, f, 0, r, ue, lf);
    d->col_lb[e] = le + lf / r;
    d->col_ub[e] = ue + uf / r;
  } else {
    st = presolve_record_column_pair(d, 21, e, 0, f, 0, r, le, lf);
    d->col_lb[e] = le + uf / r;
    d->col_ub[e] = ue + lf / r;
  }
  if (st) return st;
  if (d->ref_solution) d->ref_solution[e] += d->ref_solution[f] / r;
  // Column f is dropped without being fixed at a value, so no right-hand side moves; its rows only
  // lose an entry.
  for (int64_t k = d->col_beg[f]; k < d->col_end[f]; k++)
    if (d->row_active[d->col_ind[k]] > 0) d->row_active[d->col_ind[k]]--;
  d->col_active[f] = -1;
  d->cols_removed++;
  presolve_mark_changed(d, e, 1, 0, ticks_of(p.env));
  if (d->col_lattice) prop_lattice_set_type(d->col_lattice, e, 'C');
  return 0;
}

// Merge with a shift (kind 19): f is fixed at its finite bound and e, shifted
// by its finite bound, becomes free.
int merge_shift(DupPair &p) {
  // Reached only with proportional costs and one finite bound per column, placed so that x_e + x_f
  // / r has no limit either way.
  PresolveData *d = p.d;
  int32_t e = p.e, f = p.f;
  int32_t code_e = p.Le ? 0 : 2, code_f = p.Lf ? 0 : 2;
  double value_e = p.Le ? d->col_lb[e] : d->col_ub[e];
  double value_f = p.Lf ? d->col_lb[f] : d->col_ub[f];
  int st = presolve_record_column_pair(d, 19, e, code_e, f, code_f, p.r, value_e, value_f);
  if (st) return st;
  if (d->ref_solution) {
    // With e >= 1, f <= 6 and r = 2, the point x_e = 4, x_f = 2 becomes 4 + (2 - 6)/2 - 1 = 1.
    d->ref_solution[e] += (d->ref_solution[f] - value_f) / p.r - value_e;
    d->ref_solution[f] = value_f;
  }
  // Halving turns the codes 0 and 2 into the positions 0 and 1.
  st = presolve_fix_column_at_bound(p.env, d, f, code_f / 2);
  if (code_e == 0)
    d->col_lb[e] = -kInf;
  else
    d->col_ub[e] = kInf;
  // The sign tells which activity loses a finite term. An opened lower bound with a positive
  // coefficient, or an opened upper bound with a negative one, makes the minimum activity
  // infinite; otherwise it is the maximum. The opposite activity already counted e as infinite.
  double s = code_e == 0 ? 1.0 : -1.0;
  for (int64_t k = d->col_beg[e]; k < d->col_end[e]; k++) {
    int32_t i = d->col_ind[k];
    if (d->row_active[i] <= 0) continue;
    double a = d->col_val[k];
    d->row_rhs[i] -= a * value_e;
    if (a * s > 0.0) {
      d->row_min_act[i] -= a * value_e;
      d->row_min_inf[i]++;
    } else {
      d->row_max_act[i] -= a * value_e;
      d->row_max_inf[i]++;
    }
  }
  // The shift takes value_e out of e, so its cost goes into the constant.
  d->obj_offset += d->col_obj[e] * value_e;
  if (d->wl_mode != 0 && d->wl_b_col_mark) d->wl_b_col_mark[e] = 3;
  if (d->col_lattice) prop_lattice_set_type(d->col_lattice, e, 'C');
  tick_add(ticks_of(p.env), 3 * static_cast<uint64_t>(d->col_end[e] - d->col_beg[e]) + 1);
  return st;
}

// Fixes one column when the rows imply the bound the other would need to
// give up.
int dominance(DupPair &p, int *compared) {
  PresolveData *d = p.d;
  if (!(d->reduce & 1) || p.rel == COST_PROPORTIONAL) return 0;
  int32_t e = p.e, f = p.f;
  double r = p.r;
  TickCounter *t = ticks_of(p.env);
  double lo_e, hi_e, lo_f, hi_f;
  presolve_column_implied_bounds(d, e, 'C', 0, d->col_lb, d->col_ub, &lo_e, &hi_e, 0, t);
  presolve_column_implied_bounds(d, f, 'C', 0, d->col_lb, d->col_ub, &lo_f, &hi_f, 0, t);
  double lbe = d->col_lb[e], ube = d->col_ub[e], lbf = d->col_lb[f], ubf = d->col_ub[f];
  bool lp = !d->is_mip;
  if (p.M > p.I) {
    if (((r > 0.0 && p.Le) || (r < 0.0 && p.Ue)) && ubf >= hi_f - 1e-8) {
      // In an LP the implied bound of the column that stays is also relaxed, before the other
      // column is fixed.
      if (lp) presolve_relax_column_bound(d, f, 1, t);
      return fix(p, e, r > 0.0 ? 0 : 1);
    }
    if (p.Uf && ((r > 0.0 && lbe <= lo_e + 1e-8) || (r < 0.0 && ube >= hi_e - 1e-8))) {
      if (lp) presolve_relax_column_bound(d, e, r > 0.0 ? 0 : 1, t);
      return fix(p, f, 1);
    }
    return 0;
  }
  if (((r > 0.0 && p.Ue) || (r < 0.0 && p.Le)) && lbf <= lo_f + 1e-8) {
    if (lp) presolve_relax_column_bound(d, f, 0, t);
    return fix(p, e, r > 0.0 ? 1 : 0);
  }
  if (p.Lf && ((r > 0.0 && ube >= hi_e - 1e-8) || (r < 0.0 && lbe <= lo_e + 1e-8))) {
    if (lp) presolve_relax_column_bound(d, e, r > 0.0 ? 1 : 0, t);
    return fix(p, f, 0);
  }
  (void)compared;
  return 0;
}

// Decides a pair of continuous columns by the number of finite bounds among the four. The fewer
// there are, the more freely one column can make up for the other.
int continuous_decision(DupPair &p, int *compared) {
  PresolveData *d = p.d;
  int32_t e = p.e, f = p.f;
  double ce = d->col_obj[e], cf = d->col_obj[f];
  double r = p.r, rho;
  // Two zero costs count as proportional. If just one is zero, twice r serves as a ratio that is
  // sure to differ, so no division by a zero cost occurs.
  bool be = std::fabs(ce) > 1e-10, bf = std::fabs(cf) > 1e-10;
  if (be && bf)
    rho = ce / cf;
  else if (!be && !bf)
    rho = r;
  else
    rho = 2.0 * r;
  double hi = std::fmax(r, rho), lo = std::fmin(r, rho);
  double u = std::fabs(1.0 - hi / lo);
  if (r * rho >= 0.0 && u <= 1e-10) {
    p.rel = COST_PROPORTIONAL;
    // From here on the mean of both ratios is used, so rows and costs share one r; M is computed
    // only afterwards.
    p.r = r = 0.5 * (hi + lo);
  } else {
    p.rel = u < 100.0 * d->opt_tol ? COST_NEAR : COST_APART;
  }
  double sigma = d->obj_sense;
  p.M = sigma * ce / r;
  p.I = sigma * cf;
  p.Le = d->col_lb[e] > -kInf, p.Lf = d->col_lb[f] > -kInf;
  p.Ue = d->col_ub[e] < kInf, p.Uf = d->col_ub[f] < kInf;
  int n = p.Le + p.Lf + p.Ue + p.Uf;
  bool prop = p.rel == COST_PROPORTIONAL;
  switch (n) {
    case 0:
      // Either free column can do the work of both, so f is fixed. With costs apart, moving f by t
      // and e by -t / r leaves the rows alone and changes the cost without limit.
      if (prop) return fix(p, f, 2);
      if (p.rel == COST_APART) return unbounded(p);
      *compared = 0;
      return 0;
    case 1: {
      bool i_is_e = p.Le || p.Ue;
      int32_t i = i_is_e ? e : f;
      bool lower = i_is_e ? p.Le : p.Lf;
      int pos = lower ? 0 : 1;
      // The other column is free and absorbs whatever the fixed one gives up.
      if (prop) return fix(p, i, pos);
      double ci = i_is_e ? p.M : p.I, co = i_is_e ? p.I : p.M;
      // True if moving column i away from its only bound, with the free column making up for it,
      // lowers the cost. Take r = 1, e >= 0 and f free: costs 1 and 3 give an unbounded pair,
      // while costs 3 and 1 send e to its bound. A negative r reverses the test for e only, since
      // M is measured in f's direction.
      bool dir;
      if (r > 0.0 || !i_is_e)
        dir = (lower && co > ci) || (!lower && ci > co);
      else
        dir = (lower && ci > co) || (!lower && co > ci);
      if (dir && p.rel == COST_APART) return unbounded(p);
      if (dir) *compared = 0;
      return fix(p, i, pos);
    }
    case 2: {
      if (p.Le && p.Ue) {  // e boxed, f free
        double le = d->col_lb[e], ue = d->col_ub[e];
        // Both bounds cost the same here, so the smaller magnitude wins, and a tie goes to the
        // lower bound.
        if (prop) return fix(p, e, std::fabs(ue) < std::fabs(le) ? 1 : 0);
        return fix(p, e, ((r > 0.0 && p.I > p.M) || (r < 0.0 && p.I < p.M)) ? 1 : 0);
      }
      if (p.Lf && p.Uf) {  // f boxed, e free
        double lf = d->col_lb[f], uf = d->col_ub[f];
        if (prop) return fix(p, f, std::fabs(uf) < std::fabs(lf) ? 1 : 0);
        return fix(p, f, p.M > p.I ? 1 : 0);
      }
      // Both finite bounds limit x_e + x_f / r from the same side, so one column can sit at its
      // bound while the other covers the whole range.
      bool same = (r > 0.0 && p.Le == p.Lf) || (r < 0.0 && p.Le != p.Lf);
      if (same) {
        double Mp = p.M, Ip = p.I;
        // With proportional costs either column may be fixed, so this comparison only picks which.
        if (prop) {
          double bfe = p.Le ? d->col_lb[e] : d->col_ub[e];
          double bff = p.Lf ? d->col_lb[f] : d->col_ub[f];
          Mp = p.M * r * bfe;
          Ip = p.I * r * bff;
        } else if (p.Lf) {
          // Finite lower bounds on f send the costlier column to its bound, finite upper bounds
          // the cheaper one; the sign flip lets one test serve both.
          Mp = -Mp, Ip = -Ip;
        }
        if (Ip < Mp) return fix(p, f, p.Lf ? 0 : 1);
        return fix(p, e, p.Le ? 0 : 1);
      }
      if (prop) return d->linear ? merge_shift(p) : 0;
      // The bounds leave one direction open for the pair, and dd > 0 means it lowers the cost.
      // With e >= 0, f <= 5, r = 1 and costs 1 and 3, raising e and lowering f by t changes the
      // cost by -2t.
      double dd = p.Uf ? p.I - p.M : p.M - p.I;
      if (dd > 0.0 && p.rel == COST_APART) return unbounded(p);
      *compared = 0;
      return dominance(p, compared);
    }
    case 3: {
      bool i_is_e = p.Le && p.Ue;
      int32_t i = i_is_e ? e : f;
      bool o_upper = i_is_e ? p.Uf : p.Ue;  // the other column's finite bound is its upper
      bool o_lower = !o_upper;
      if (prop) {
        // The boxed column goes to the end on the same side of the sum as the other column's
        // finite bound, so the other one can still reach every value of the sum.
        double s = o_upper ? -r : r;
        return fix(p, i, s > 0.0 ? 0 : 1);
      }
      double a = o_upper ? -1.0 : 1.0;
      if (r < 0.0 && !i_is_e) a = -a;
      bool use_upper = (r < 0.0 && o_lower) || (r > 0.0 && o_upper);
      double ci = i_is_e ? p.M : p.I, co = i_is_e ? p.I : p.M;
      // Here the cost pushes the boxed column towards the side where the other has no limit to
      // stop the exchange. In the opposite case that limit may bind, so dominance must first show
      // that the rows imply it.
      if (ci * a > co * a) return fix(p, i, use_upper ? 1 : 0);
      *compared = 0;
      return dominance(p, compared);
    }
    default:
      if (prop) return d->linear ? merge(p) : 0;
      return dominance(p, compared);
  }
}

bool int_like(char t) { return t == 'B' || t == 'I'; }

// Identical integer columns (r = 1): the costlier one goes to its lower
// bound when the cheaper one can absorb it, or equal-cost boxed columns merge.
int integer_decision(DupPair &p) {
  // k is the cheaper column, and e on a tie. With costs 2 and 5, each unit moved from o to k saves
  // 3, so o can go to its lower bound if k's upper bound is infinite or implied by the rows.
  PresolveData *d = p.d;
  double sg = d->obj_sense;
  int32_t k = p.e, o = p.f;
  if (sg * d->col_obj[p.f] < sg * d->col_obj[p.e]) k = p.f, o = p.e;
  double lo, hi;
  presolve_column_implied_bounds(d, k, d->col_type[k], 1, d->col_lb, d->col_ub, &lo, &hi, 0, ticks_of(p.env));
  double ck = sg * d->col_obj[k], co = sg * d->col_obj[o];
  bool k_free_up = inf_up(d->col_ub[k]) || (d->col_ub[k] >= hi - 1e-8 && (d->reduce & 1));
  if (co >= ck - 1e-10 && k_free_up && d->col_lb[k] >= 0.0 && d->col_lb[o] >= 0.0) {
    int st = presolve_fix_column(d, o, d->col_lb[o]);
    if (st) return st;
    return presolve_fix_column_at_bound(p.env, d, o, 0);
  }
  bool finite = !inf_lo(d->col_lb[k]) && !inf_up(d->col_ub[k]) && !inf_lo(d->col_lb[o]) && !inf_up(d->col_ub[o]);
  if (std::fabs(d->col_obj[k] - d->col_obj[o]) < 1e-10 && finite && d->linear) {
    double uk = d->col_ub[k], lo_o = d->col_lb[o];
    int st = presolve_record_column_pair(d, 21, k, 2, o, 0, 1.0, uk, lo_o);
    if (st) return st;
    d->col_lb[k] += d->col_lb[o];
    d->col_ub[k] += d->col_ub[o];
    if (d->ref_solution) d->ref_solution[k] += d->ref_solution[o];
    for (int64_t q = d->col_beg[o]; q < d->col_end[o]; q++) {
      int32_t i = d->col_ind[q];
      if (d->row_active[i] <= 0) continue;
      d->row_active[i]--;
      // o is an integer column, so the row's count of integer entries falls along with its active
      // count.
      if (d->row_int_count) d->row_int_count[i]--;
    }
    presolve_mark_changed(d, k, 1, 0, ticks_of(p.env));
    if (d->col_type[k] == 'B') d->col_type[k] = 'I';
    d->col_active[o] = -1;
    d->cols_removed++;
    if (d->col_lattice) prop_lattice_set_type(d->col_lattice, k, d->col_type[k]);
  }
  return 0;
}

// Columns of a group are never grouped again.
constexpr int32_t kKeepGrouped = 0x80000;

// Pairs that are neither merged nor decided: two integer columns whose ratio
// is close to a small rational number report it rounded to a multiple of the
// divisor of 1 and the ratio, for the grouping of parallel integer columns.
// Needs the integer layer's grouping services and a level (hidden parameter)
// other than 0.
int group_ratio(DupPair &p, int *compared, double *ratio_out) {
  *compared = 0;
  PresolveData *d = p.d;
  const double r = p.r, ar = std::fabs(r);
  // The negated range test also turns away a ratio of 0, which can arrive here when no exact ratio
  // was found.
  if (!ratio_out || !d->is_mip || !d->col_type || !(ar >= 0.2 && ar <= 5.0)) return 0;
  if (d->col_keep && ((d->col_keep[p.e] | d->col_keep[p.f]) & kKeepGrouped)) return 0;
  if (!int_like(d->col_type[p.e]) || !int_like(d->col_type[p.f])) return 0;
  if (d->col_active[p.e] < 0.01 * (d->row_count - d->rows_removed)) return 0;
  const PresolveColumnGroupOps *ops = presolve_modules_column_groups();
  if (!ops || !ops->pair_gcd || !p.env || kParamVectorGrouping.get(p.env) == 0) return 0;
  const double g = ops->pair_gcd(1.0, ar, 0.01, ticks_of(p.env));
  // Accepts only ratios whose larger part is at most five divisors. With r = 1.5 and g = 0.5 the
  // limit 2.5 covers 1.5, and the result is 0.5 * floor(3.5) = 1.5.
  if (g > 0.0 && 5.0 * g >= std::fmax(1.0, ar)) *ratio_out = g * std::floor(r / g + 0.5);
  return 0;
}

}  // namespace

// Filters the pair, finds r over the active rows and picks the decision by column type. A return
// of 0 covers both an applied reduction and a pair left alone.
int presolve_duplicate_column_pair(Environment *env, Problem *lp, const int64_t *col_beg, const int64_t *col_end,
                                   const int32_t *col_ind, const double *col_val, int32_t e, int32_t f, int *compared,
                                   double *ratio_out) {
  PresolveData *d = lp->presolve;
  *compared = 0;
  if (ratio_out) *ratio_out = 0.0;
  if (d->col_keep && ((d->col_keep[e] | d->col_keep[f]) & 0x3ffff)) return 0;
  // A column whose bounds already meet has no freedom to trade with its partner.
  if (d->col_lb[e] >= d->col_ub[e] || d->col_lb[f] >= d->col_ub[f]) return 0;
  *compared = 1;
  DupPair p{};
  p.env = env, p.lp = lp, p.d = d, p.e = e, p.f = f;
  if (!presolve_vector_ratio(col_beg, col_end, col_ind, col_val, d->row_active, e, f, &p.r, ticks_of(env)) ||
      p.r == 0.0)
    return group_ratio(p, compared, ratio_out);
  if (d->is_mip && d->col_type) {
    char te = d->col_type[e], tf = d->col_type[f];
    if (te == 'C') {
      if (tf != 'C') return group_ratio(p, compared, ratio_out);
    } else {
      // Other ratios between integer columns go to grouping, since x_e + x_f / r need not be an
      // integer then.
      if (int_like(te) && int_like(tf) && std::fabs(p.r - 1.0) < 1e-10) return integer_decision(p);
      return group_ratio(p, compared, ratio_out);
    }
  }
  return continuous_decision(p, compared);
}
