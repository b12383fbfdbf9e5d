// Presolve probing (see presolve_probing.h): the candidates, the rows
// prepared for the probes, the budget with its productivity factor, the two
// probes of each candidate and the combination of their outcomes into
// fixings, bounds and relations of the aggregation forest.
#include "mip/presolve/presolve_probing.h"

#include <algorithm>
#include <cmath>

#include "mip/presolve/aggregation_relations.h"
#include "mip/prop/aggregation_forest.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/sort.h"
#include "runtime/status_codes.h"

namespace {

constexpr double kBudgetPerEntry = 50.0;
constexpr double kBudgetBase = 1e5;
constexpr double kMaxFactor = 10.0;
constexpr double kFactorFloor = 0.1;
constexpr double kRelationWeight = 20.0;  // per relation and per removed row
constexpr double kColumnWeight = 40.0;    // per removed column
constexpr double kBoundWeight = 10.0;     // per bound change
constexpr double kSameMagnitude = 1e-10;  // clique test and "already sorted" test
constexpr double kAtBound = 1e-10;        // a bound within this of the other bound closes the range
constexpr double kBinaryHalf = 0.5;       // a binary's bound beyond it rounds to the other value
constexpr double kZeroBudget = 1e-10;

bool is_binary(const PresolveData *pd, int32_t j) { return pd->col_type[j] == 'B'; }

// A root of the forest for every working column: the forest is created for
// the record when it has none, and grows with the record's columns.
int forest_ready(PresolveData *pd, TickCounter *ticks) {
  if (!pd->agg_forest)
    return prop_agg_create(&pd->agg_forest, pd->row_count, pd->col_count, pd->col_capacity, ticks);
  const int32_t have = pd->agg_forest->column_count;
  return have < pd->col_count ? prop_agg_add_columns(pd->agg_forest, pd->col_count - have, ticks) : 0;
}

// The four undo trails of a call, returned to the block cache on every exit.
struct Trails {
  Environment *env;
  RevArray down_lb{}, down_ub{}, up_lb{}, up_ub{};
  explicit Trails(Environment *e) : env(e) {
    for (RevArray *r : {&down_lb, &down_ub, &up_lb, &up_ub}) prop_rev_clear(r);
  }
  Trails(const Trails &) = delete;
  Trails &operator=(const Trails &) = delete;
  ~Trails() {
    for (RevArray *r : {&down_lb, &down_ub, &up_lb, &up_ub}) prop_rev_free(env, r);
  }
  int create(PresolveData *pd) {
    const int32_t n = std::max(pd->col_count, 1);
    int st = prop_rev_create(env, &down_lb, n, pd->col_lb);
    if (!st) st = prop_rev_create(env, &down_ub, n, pd->col_ub);
    if (!st) st = prop_rev_create(env, &up_lb, n, pd->col_lb);
    if (!st) st = prop_rev_create(env, &up_ub, n, pd->col_ub);
    return st;
  }
  void reset() {
    for (RevArray *r : {&down_lb, &down_ub, &up_lb, &up_ub}) prop_rev_reset(r);
  }
};

// The tentative value of i the last undo left in r, when r changed i.
bool undone_value(const RevArray *r, int32_t i, double *value) {
  const int32_t p = r->trail_pos[i];
  if (p < 0 || p >= r->undone_len || r->trail_index[p] != i) return false;
  *value = r->trail_saved[p];
  return true;
}

void refresh_rows_of(PresolveData *pd, int32_t col, const int32_t *row_marks, double *work) {
  for (int64_t k = pd->col_beg[col]; k < pd->col_end[col]; ++k) {
    const int32_t r = pd->col_ind[k];
    if (!row_marks[r] || pd->row_active[r] < 0) continue;
    preprobe_refresh_row(pd, r, work);
    *work += static_cast<double>(pd->row_end[r] - pd->row_beg[r]);
  }
  *work += static_cast<double>(pd->col_end[col] - pd->col_beg[col]);
}

// Fixes column y for good at its lower (which 0) or upper (which 1) bound.
int fix_at(Environment *env, PresolveData *pd, int32_t y, int which) {
  int st = presolve_fix_column(pd, y, which ? pd->col_ub[y] : pd->col_lb[y]);
  if (!st) st = presolve_fix_column_at_bound(env, pd, y, which);
  return st;
}

// Bounds [nl, nu] the forest gave a root, brought in through the bound
// primitive (activities kept, infeasibility reported); a closed range fixes
// the column.
int settle_root(Environment *env, PresolveData *pd, int32_t c, double nl, double nu, const int32_t *row_marks,
                double *work) {
  if (int st = presolve_tighten_bound_from_row(env, pd, c, -1, 1, &pd->bound_changes, nl, nu)) return st;
  if (pd->col_active[c] > 0 && pd->col_ub[c] - pd->col_lb[c] <= kAtBound)
    if (int st = fix_at(env, pd, c, 0)) return st;
  refresh_rows_of(pd, c, row_marks, work);
  return 0;
}

// Records y = a x + b in the forest. The forest may fix a root (or empty its
// domain) by writing the bound arrays directly; such a change is taken back
// and applied through the bound primitive, so that the row activities stay
// in step with the bounds.
int record_relation(Environment *env, PresolveData *pd, int32_t y, int32_t x, double a, double b,
                    const int32_t *row_marks, double *work) {
  TickCounter *ticks = lp_ticks(env);
  AggForest *f = pd->agg_forest;
  const int32_t ry = prop_agg_find(f, y, nullptr, nullptr, ticks);
  const int32_t roots[2] = {ry, x};
  const int n = ry == x ? 1 : 2;
  double lb0[2], ub0[2];
  for (int t = 0; t < n; ++t) lb0[t] = pd->col_lb[roots[t]], ub0[t] = pd->col_ub[roots[t]];
  if (int st = prop_agg_apply_relation(env, f, pd->col_type, y, x, pd->col_lb, a, b, pd->col_ub, nullptr, nullptr))
    return st;
  *work += 4.0;
  for (int t = 0; t < n; ++t) {
    const int32_t c = roots[t];
    const double nl = pd->col_lb[c], nu = pd->col_ub[c];
    if (nl == lb0[t] && nu == ub0[t]) continue;
    pd->col_lb[c] = lb0[t], pd->col_ub[c] = ub0[t];
    if (pd->col_active[c] <= 0) continue;
    if (int st = settle_root(env, pd, c, nl, nu, row_marks, work)) return st;
  }
  return 0;
}

// Step 1 and 2 of the combination for one side: columns whose bound moved
// in both branches (lower: raised; upper: lowered) take the weaker of the
// two values for good.
int common_bounds(Environment *env, PresolveData *pd, int32_t x, const RevArray *down, const RevArray *up,
                  bool lower, const int32_t *row_marks, double *work) {
  for (int32_t e = 0; e < down->undone_len; ++e) {
    const int32_t y = down->trail_index[e];
    double vu;
    ++*work;
    if (y == x || pd->col_active[y] <= 0 || !undone_value(up, y, &vu)) continue;
    const double vd = down->trail_saved[e];
    int st = 0;
    if (lower) {
      const double nl = std::min(vd, vu);
      if (is_binary(pd, y)) {
        if (!(nl > kBinaryHalf)) continue;
        st = fix_at(env, pd, y, 1);
      } else if (std::fabs(nl - pd->col_ub[y]) <= kAtBound) {
        st = fix_at(env, pd, y, 1);
      } else {
        st = presolve_tighten_bound_from_row(env, pd, y, -1, 0, &pd->bound_changes, nl, pd->col_ub[y]);
      }
    } else {
      const double nu = std::max(vd, vu);
      if (is_binary(pd, y)) {
        if (!(nu < kBinaryHalf)) continue;
        st = fix_at(env, pd, y, 0);
      } else if (std::fabs(nu - pd->col_lb[y]) <= kAtBound) {
        st = fix_at(env, pd, y, 0);
      } else {
        st = presolve_tighten_bound_from_row(env, pd, y, -1, 0, &pd->bound_changes, pd->col_lb[y], nu);
      }
    }
    if (st) return st;
    refresh_rows_of(pd, y, row_marks, work);
  }
  return 0;
}

// Step 4: columns at one bound under x = 0 and at the other under x = 1.
// first_lower: the down branch raised y's lower bound (to its upper bound)
// and the up branch lowered its upper bound, so y = u + (l - u) x;
// otherwise y = l + (u - l) x.
int relations(Environment *env, PresolveData *pd, int32_t x, const RevArray *down, const RevArray *up,
              bool first_lower, const int32_t *row_marks, double *work) {
  for (int32_t e = 0; e < down->undone_len && pd->col_active[x] > 0; ++e) {
    const int32_t y = down->trail_index[e];
    ++*work;
    if (y == x || pd->col_active[y] <= 0) continue;
    const double l = pd->col_lb[y], u = pd->col_ub[y];
    if (pre_lb_inf(l) || pre_ub_inf(u) || u - l <= kAtBound) continue;
    const double vd = down->trail_saved[e];
    double vu;
    if (!undone_value(up, y, &vu)) continue;
    if (first_lower) {
      if (vd < u - kAtBound || vu > l + kAtBound) continue;
      if (int st = record_relation(env, pd, y, x, l - u, u, row_marks, work)) return st;
    } else {
      if (vd > l + kAtBound || vu < u - kAtBound) continue;
      if (int st = record_relation(env, pd, y, x, u - l, l, row_marks, work)) return st;
    }
  }
  return 0;
}

// The probe run's arrays: per-row marks of the prepared rows and the
// candidates in probing order.
struct ProbeArrays {
  MemSlab slab;
  int32_t *marks = nullptr;
  int32_t *cand = nullptr;
};

// The prepared rows' entries back in ascending column order.
void sort_rows_back(PresolveData *pd, const int32_t *marks, TickCounter *ticks) {
  for (int32_t r = 0; r < pd->row_count; ++r) {
    if (!marks[r]) continue;
    const int64_t b = pd->row_beg[r], n = pd->row_end[r] - b;
    if (n > 1) sort_int_dbl_asc(n, pd->row_ind + b, pd->row_val + b, ticks);
  }
}

// 1 when row r is a set-packing or set-partitioning row over binaries:
// one coefficient magnitude K and, with P positive and N negative
// coefficients, N - 1 + b/K = 0 ('L'), P - 1 - b/K = 0 ('G'), either ('E').
bool clique_row(const PresolveData *pd, int32_t r, double *work) {
  double mag = -1.0;
  int32_t pos = 0, neg = 0;
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k) {
    const int32_t j = pd->row_ind[k];
    const double v = pd->row_val[k];
    if (pd->col_active[j] <= 0 || v == 0.0) continue;
    if (!is_binary(pd, j)) return false;
    if (mag < 0) mag = std::fabs(v);
    else if (std::fabs(std::fabs(v) - mag) > kSameMagnitude) return false;
    (v > 0 ? pos : neg)++;
  }
  *work += static_cast<double>(pd->row_end[r] - pd->row_beg[r]);
  if (mag <= 0) return false;
  const double q = pd->row_rhs[r] / mag;
  const bool le = std::fabs(neg - 1 + q) <= kSameMagnitude, ge = std::fabs(pos - 1 - q) <= kSameMagnitude;
  const char s = pd->row_sense[r];
  return s == 'L' ? le : s == 'G' ? ge : s == 'E' ? (le || ge) : false;
}

// Compacts row r (entries of active columns) and, when the swings differ,
// sorts it by decreasing |(upper - lower) x coefficient|.
void prepare_row(PresolveData *pd, int32_t r, double *key, TickCounter *ticks, double *work) {
  const int64_t b = pd->row_beg[r];
  int64_t out = b;
  for (int64_t k = b; k < pd->row_end[r]; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    pd->row_ind[out] = j;
    pd->row_val[out] = pd->row_val[k];
    ++out;
  }
  *work += static_cast<double>(pd->row_end[r] - b);
  pd->row_end[r] = out;
  const int64_t n = out - b;
  double lo = 0.0, hi = 0.0;
  for (int64_t k = 0; k < n; ++k) {
    const int32_t j = pd->row_ind[b + k];
    key[k] = std::fabs((pd->col_ub[j] - pd->col_lb[j]) * pd->row_val[b + k]);
    lo = k ? std::min(lo, key[k]) : key[k];
    hi = k ? std::max(hi, key[k]) : key[k];
  }
  if (n > 1 && hi - lo > kSameMagnitude) sort_dbl_int_dbl_desc(n, key, pd->row_ind + b, pd->row_val + b, ticks);
}

// x may be probed: an unfixed binary with entries, in no active two-entry
// equation.
bool probe_candidate(const PresolveData *pd, int32_t x, double *work) {
  if (!is_binary(pd, x) || pd->col_active[x] <= 0) return false;
  if (!(pd->col_lb[x] < pd->int_tol) || !(pd->col_ub[x] > 1.0 - pd->int_tol)) return false;
  for (int64_t k = pd->col_beg[x]; k < pd->col_end[x]; ++k) {
    const int32_t r = pd->col_ind[k];
    if (pd->row_active[r] == 2 && pd->row_sense[r] == 'E') return false;
  }
  *work += static_cast<double>(pd->col_end[x] - pd->col_beg[x]);
  return true;
}

}  // namespace

int preprobe_combine_branches(Environment *env, PresolveData *pd, int32_t x, const ProbeBranch *down,
                              const ProbeBranch *up, const int32_t *row_marks, double *work) {
  if (int st = common_bounds(env, pd, x, down->lower, up->lower, true, row_marks, work)) return st;
  if (int st = common_bounds(env, pd, x, down->upper, up->upper, false, row_marks, work)) return st;
  if (!pd->agg_forest || pd->col_active[x] <= 0) return 0;
  if (prop_agg_find(pd->agg_forest, x, nullptr, nullptr, lp_ticks(env)) != x) return 0;
  if (int st = relations(env, pd, x, down->lower, up->upper, true, row_marks, work)) return st;
  return relations(env, pd, x, down->upper, up->lower, false, row_marks, work);
}

int presolve_probe(Environment *env, Problem *lp, int allow_list, double *effort) {
  if (!env || !effort) return ZRVERR_NULL_POINTER;
  if (!lp || !lp->presolve) return ZRVERR_NO_PROBLEM;
  PresolveData *pd = lp->presolve;
  if (!pd->is_mip || !pd->col_type || pd->col_count <= 0 || pd->row_count <= 0) return 0;
  TickCounter *ticks = lp_ticks(env);
  if (int st = forest_ready(pd, ticks)) return st;
  const int32_t R = pd->row_count, C = pd->col_count;
  double work = 0.0;

  ProbeArrays w;
  w.slab.add(&w.marks, static_cast<uint64_t>(R));
  w.slab.add(&w.cand, static_cast<uint64_t>(C));
  if (!w.slab.allocate()) return ZRVERR_NO_MEMORY;
  std::fill(w.marks, w.marks + R, 0);

  // Candidates: near the changes of the pass lists, else every column (by
  // pass-list flag when the lists are live).
  int valid = 0;
  int32_t ncand = 0;
  if (allow_list && pd->wl_mode != 0 && pd->wl_b_cols && pd->wl_b_col_pos < C)
    presolve_probe_candidate_list(&valid, &ncand, w.cand, C, R, pd->wl_b_col_pos, pd->wl_b_cols, pd->wl_b_row_pos,
                                  pd->wl_b_rows, pd->row_beg, pd->row_end, pd->row_ind, pd->col_active,
                                  pd->row_active, ticks);
  if (!valid) {
    ncand = 0;
    if (pd->wl_mode != 0 && pd->wl_b_col_mark) {
      for (int32_t j = 0; j < C; ++j)
        if (pd->wl_b_col_mark[j] > 1) w.cand[ncand++] = j;
      for (int32_t j = 0; j < C; ++j)
        if (pd->wl_b_col_mark[j] == 1) w.cand[ncand++] = j;
      for (int32_t j = 0; j < C; ++j)
        if (pd->wl_b_col_mark[j] < 1) w.cand[ncand++] = j;
      work += 3.0 * C;
    } else {
      for (int32_t j = 0; j < C; ++j) w.cand[ncand++] = j;
    }
  }

  // Rows to prepare.
  int32_t prepared = 0;
  int64_t longest = 1;
  if (valid) {
    for (int32_t t = 0; t < ncand; ++t) {
      const int32_t j = w.cand[t];
      if (!is_binary(pd, j) || pd->col_active[j] <= 0) continue;
      for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) {
        const int32_t r = pd->col_ind[k];
        if (pd->row_active[r] > 0 && !w.marks[r]) w.marks[r] = 1, ++prepared;
      }
      work += static_cast<double>(pd->col_end[j] - pd->col_beg[j]);
    }
  } else {
    for (int32_t r = 0; r < R; ++r)
      if (pd->row_active[r] > 0 && (!pd->row_int_count || pd->row_int_count[r] > 0)) w.marks[r] = 1, ++prepared;
    work += R;
  }
  if (prepared < 2) {
    tick_add(ticks, static_cast<uint64_t>(work));
    return 0;
  }
  bool all_cliques = true;
  for (int32_t r = 0; r < R && all_cliques; ++r)
    if (w.marks[r]) all_cliques = clique_row(pd, r, &work);
  if (all_cliques) {
    tick_add(ticks, static_cast<uint64_t>(work));
    return 0;
  }
  for (int32_t r = 0; r < R; ++r)
    if (w.marks[r]) longest = std::max<int64_t>(longest, pd->row_end[r] - pd->row_beg[r]);
  Trails trails(env);
  MemArray<double> key(longest);
  if (!key.data || trails.create(pd)) return ZRVERR_NO_MEMORY;
  for (int32_t r = 0; r < R; ++r)
    if (w.marks[r]) prepare_row(pd, r, key.data, ticks, &work);

  // Budget and productivity.
  int64_t entries = 0;
  for (int32_t r = 0; r < R; ++r)
    if (pd->row_active[r] > 0) entries += pd->row_active[r];
  work += R;
  const double budget = kBudgetPerEntry * static_cast<double>(entries) + kBudgetBase;
  double factor = 1.0;
  const int32_t rows0 = pd->rows_removed, cols0 = pd->cols_removed;
  const int64_t bounds0 = pd->bound_changes, coefs0 = pd->coefs_changed;
  const int32_t rel0 = prop_agg_count(pd->agg_forest);
  int64_t probed = 0;
  const ProbeBranch down{&trails.down_lb, &trails.down_ub}, up{&trails.up_lb, &trails.up_ub};

  int st = 0;
  for (int32_t t = 0; t < ncand && !st; ++t) {
    if (work >= budget * factor) break;
    const int32_t x = w.cand[t];
    if (x < 0 || x >= C || !probe_candidate(pd, x, &work)) continue;
    trails.reset();
    st = preprobe_binary(env, pd, x, 0, &down, w.marks, kPreprobeLengthLimit, &work);
    if (!st && pd->col_active[x] > 0) st = preprobe_binary(env, pd, x, 1, &up, w.marks, kPreprobeLengthLimit, &work);
    if (!st && pd->col_active[x] > 0) st = preprobe_combine_branches(env, pd, x, &down, &up, w.marks, &work);
    ++probed;
    const double gain = (static_cast<double>(prop_agg_count(pd->agg_forest) - rel0) + (pd->rows_removed - rows0)) *
                            kRelationWeight +
                        static_cast<double>(pd->cols_removed - cols0) * kColumnWeight +
                        static_cast<double>(pd->bound_changes - bounds0) * kBoundWeight +
                        static_cast<double>(pd->coefs_changed - coefs0);
    factor = std::min(kMaxFactor, gain / static_cast<double>(probed) + kFactorFloor);
  }
  *effort += budget < kZeroBudget ? 1.0 : std::min(1.0, work / budget);
  // The prepared rows in column order again on every path: the other
  // reductions expect it.
  sort_rows_back(pd, w.marks, ticks);
  tick_add(ticks, static_cast<uint64_t>(work));
  if (st) return st;
  // The relations found take the related columns out of the working
  // problem (with the rows they touch refreshed); the forest is released.
  int64_t substituted = 0;
  return presolve_implied_aggregation(env, lp, pd, 0, 1, &substituted);
}
