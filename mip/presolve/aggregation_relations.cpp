// Aggregation relations (see aggregation_relations.h): the symmetric-block
// check with one row mark per row and classes of tied columns kept as
// circular lists, the implication walk with one mark per partner, the orbit
// relations, and the collect-then-substitute sequence of the working
// problem.
#include "mip/presolve/aggregation_relations.h"

#include <cmath>
#include <cstring>

#include "mip/data/mip_data.h"
#include "mip/data/symmetry_patterns.h"
#include "mip/presolve/aggregated_substitution.h"
#include "mip/prop/aggregation_forest.h"
#include "mip/prop/implication_table.h"
#include "mip/run/solve_record.h"
#include "mip/symmetry/symmetry_detection.h"
#include "model/extrarows.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"

namespace {

constexpr double kBoundMatch = 1e-10;     // block columns agree on a bound within it
constexpr double kImpliedMatch = 1e-10;   // an implied bound equals a column bound within it
constexpr double kMinWidth = 1e-10;       // a column narrower than this is taken as fixed
constexpr double kInfinity = 1e20;
constexpr double kOrbitShare = 0.8;       // orbits only when fewer than this share of columns are integer
constexpr int32_t kSymmetryAuto = -1;
constexpr int32_t kSymmetryOrbitLevel = 2;  // orbit relations above this symmetry level
constexpr int32_t kReduceAll = 3;
constexpr int32_t kModeNoReductions = 2;  // the record's mode word of a set-up without reductions

bool continuous(char t) { return t == 'C' || t == 'c'; }

// Calls fn(row) for every row of column c in the block check's matrix.
template <class Fn> void each_row(const BlockMatrix &m, int32_t c, Fn &&fn) {
  if (m.pd) {
    const PresolveData *pd = m.pd;
    for (int64_t k = pd->col_beg[c]; k < pd->col_end[c]; ++k)
      if (pd->row_active[pd->col_ind[k]] > 0) fn(pd->col_ind[k]);
    return;
  }
  const LpData *d = m.lp->data;
  for (int64_t k = d->matbeg[c], e = d->matbeg[c] + d->matcnt[c]; k < e; ++k) fn(d->matind[k]);
}

int32_t matrix_cols(const BlockMatrix &m) {
  if (m.pd) return m.pd->col_count;
  return m.lp && m.lp->data ? m.lp->data->ncols : 0;
}

// Whether walking the class of a from a reaches b.
bool same_class(const int32_t *cycle, int32_t a, int32_t b, uint64_t *work) {
  int32_t e = a;
  do {
    if (e == b) return true;
    e = cycle[e];
    ++*work;
  } while (e != a);
  return false;
}

// Marks (value > 0) or clears (value 0) the rows of every column of c's
// class; false when marking meets a row another layer marked.
bool mark_class(const BlockMatrix &m, const int32_t *cycle, int32_t c, int32_t value, int32_t *row_mark,
                uint64_t *work) {
  bool ok = true;
  int32_t e = c;
  do {
    each_row(m, e, [&](int32_t r) {
      ++*work;
      if (value == 0) {
        row_mark[r] = 0;
      } else if (row_mark[r] == 0) {
        row_mark[r] = value;
      } else if (row_mark[r] != value) {
        ok = false;
      }
    });
    e = cycle[e];
  } while (e != c);
  return ok;
}

// The check of one pattern: bounds, types and restrictions agree position
// by position, and no row belongs to two blocks.
bool pattern_passes(const BlockMatrix &m, const int32_t *slots, int32_t L, int32_t C, const int32_t *keep,
                    const char *col_type, const double *lb, const double *ub, const int32_t *cycle, int32_t *row_mark,
                    uint64_t *work) {
  bool ok = true;
  for (int32_t p = 0; p < C && ok; ++p) {
    const int32_t d = slots[p];
    const double l0 = lb[d], u0 = ub[d];
    for (int32_t l = 0; l < L && ok; ++l) {
      const int32_t c = slots[static_cast<int64_t>(l) * C + p];
      if (std::fabs(lb[c] - l0) > kBoundMatch || std::fabs(ub[c] - u0) > kBoundMatch) ok = false;
      else if (col_type && col_type[c] != col_type[d]) ok = false;
      else if (keep && (keep[c] & kBlockKeepMask)) ok = false;
      else ok = mark_class(m, cycle, c, l + 1, row_mark, work);
    }
  }
  // Every row marked for the pattern returns to 0.
  for (int32_t l = 0; l < L; ++l)
    for (int32_t p = 0; p < C; ++p) mark_class(m, cycle, slots[static_cast<int64_t>(l) * C + p], 0, row_mark, work);
  return ok;
}

bool is_active(const int32_t *active, int32_t c) { return !active || active[c] > 0; }

// Implications: columns tied to a binary that moves them between their
// bounds. mark has one zero entry per table column and is left zero.
void implication_relations(Environment *env, PresolveData *pd, const ImplicationTable *table, AggForest *forest,
                           int8_t *mark, int64_t *bin_changes, int64_t *other_changes, uint64_t *work) {
  const int32_t n = table->column_count < pd->col_count ? table->column_count : pd->col_count;
  auto free_col = [&](int32_t v) {
    return v >= 0 && v < n && pd->col_active[v] > 0 && !(pd->col_keep && (pd->col_keep[v] & kAggKeepMask));
  };
  auto binary = [&](int32_t v) {
    return !continuous(pd->col_type[v]) && pd->col_lb[v] >= 0.0 && pd->col_ub[v] <= 1.0;
  };
  for (int32_t c = 0; c < n; ++c) {
    if (pd->col_type[c] == 'B' || !free_col(c)) continue;
    const double l = pd->col_lb[c], u = pd->col_ub[c];
    if (!(u - l >= kMinWidth) || l <= -kInfinity || u >= kInfinity) continue;
    int32_t v = 0, f = 0, implied = 0;
    char sense = 0;
    double t = 0.0;
    // Partners that force c to its upper bound: -1 when v = 1 does, 1 when v = 0 does.
    for (int64_t e = impl_first(table, c, 1, &v, &f, &implied, &sense, &t); e >= 0;
         e = impl_next(table, e, &v, &f, &implied, &sense, &t)) {
      ++*work;
      if (std::fabs(t - u) < kImpliedMatch && free_col(v) && binary(v) && mark[v] == 0) mark[v] = f ? -1 : 1;
    }
    // The first partner whose other value forces c to its lower bound.
    int32_t partner = -1;
    for (int64_t e = impl_first(table, c, 0, &v, &f, &implied, &sense, &t); e >= 0;
         e = impl_next(table, e, &v, &f, &implied, &sense, &t)) {
      ++*work;
      if (std::fabs(t - l) < kImpliedMatch && v >= 0 && v < n && (f ? mark[v] > 0 : mark[v] < 0)) {
        partner = v;
        break;
      }
    }
    if (partner >= 0) {
      const double a = mark[partner] < 0 ? u - l : l - u, b = mark[partner] < 0 ? l : u;
      prop_agg_apply_relation(env, forest, pd->col_type, c, partner, pd->col_lb, a, b, pd->col_ub, bin_changes,
                              other_changes);
    }
    for (int64_t e = impl_first(table, c, 1, &v, &f, &implied, &sense, &t); e >= 0;
         e = impl_next(table, e, &v, &f, &implied, &sense, &t)) {
      ++*work;
      if (v >= 0 && v < n) mark[v] = 0;
    }
  }
}

// Releases the working forest on every exit of the implied aggregation.
struct ForestRelease {
  PresolveData *pd;
  ~ForestRelease() { prop_agg_free(&pd->agg_forest); }
};

// Whether the forest's relations emptied a column's domain.
bool domain_emptied(const PresolveData *pd) {
  const double tol = pd->feas_tol > 0 ? pd->feas_tol : 1e-6;
  for (int32_t j = 0; j < pd->col_count; ++j)
    if (pd->col_active[j] >= 0 && pd->col_lb[j] > pd->col_ub[j] + tol) return true;
  return false;
}

}  // namespace

void presolve_block_aggregate(Environment *env, BlockMatrix matrix, const SymmPatternSet *blocks, const int32_t *active,
                              const int32_t *keep, const char *col_type, double *lb, double *ub, AggForest *forest,
                              int32_t *row_mark, int32_t *cycle, int32_t *count) {
  if (count) *count = 0;
  if (!blocks || !forest || !row_mark || !cycle || !lb || !ub || !count || (!matrix.lp && !matrix.pd)) return;
  if (!matrix.pd && (!matrix.lp->data)) return;
  TickCounter *ticks = lp_ticks(env);
  const int32_t n = matrix_cols(matrix) < forest->column_count ? matrix_cols(matrix) : forest->column_count;
  uint64_t work = 0;
  // A pattern naming a column outside the problem is passed over.
  auto inside = [&](int32_t k) {
    for (int64_t s = blocks->pattern_start[k]; s < blocks->pattern_start[k + 1]; ++s)
      if (blocks->slots[s] < 0 || blocks->slots[s] >= n) return false;
    return true;
  };
  for (int32_t k = 0; k < blocks->pattern_count; ++k) {
    if (!inside(k)) continue;
    for (int64_t s = blocks->pattern_start[k]; s < blocks->pattern_start[k + 1]; ++s)
      cycle[blocks->slots[s]] = blocks->slots[s];
  }
  for (int32_t k = 0; k < blocks->pattern_count; ++k) {
    const int32_t L = blocks->block_count[k], C = blocks->block_size[k];
    if (L < 2 || C < 1 || !inside(k)) continue;
    const int32_t *slots = blocks->slots + blocks->pattern_start[k];
    if (!pattern_passes(matrix, slots, L, C, keep, col_type, lb, ub, cycle, row_mark, &work)) continue;
    for (int32_t p = 0; p < C; ++p) {
      const int32_t d = slots[p];
      if (!is_active(active, d)) continue;
      for (int32_t l = 1; l < L; ++l) {
        const int32_t f = slots[static_cast<int64_t>(l) * C + p];
        if (!is_active(active, f) || same_class(cycle, f, d, &work)) continue;
        if (prop_agg_apply_relation(env, forest, col_type, f, d, lb, 1.0, 0.0, ub, nullptr, nullptr)) continue;
        const int32_t t = cycle[f];
        cycle[f] = cycle[d];
        cycle[d] = t;
        ++*count;
      }
    }
  }
  tick_add(ticks, work + 1);
}

int presolve_agg_forest_init(PresolveData *pd, const AggForest *source, Environment *env) {
  if (!pd) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = lp_ticks(env);
  int st = prop_agg_create(&pd->agg_forest, pd->row_count, pd->col_count, pd->col_capacity, ticks);
  if (st || !source || source->column_count > pd->col_count) return st;
  st = prop_agg_copy(pd->agg_forest, source, ticks);
  if (!st && pd->agg_forest->column_count < pd->col_count)
    st = prop_agg_add_columns(pd->agg_forest, pd->col_count - pd->agg_forest->column_count, ticks);
  return st;
}

AggregationSources presolve_aggregation_sources(Environment *env, Problem *lp, const PresolveData *pd,
                                                int use_sources) {
  AggregationSources s = {.inherited = nullptr, .patterns = nullptr, .implications = nullptr, .orbits = false};
  // Substitutions are reductions; relations that only some optimal
  // solution satisfies (symmetry, and an earlier solve's, whose origin is
  // not known) also drop solutions, which dual reductions allow.
  if (!lp_is_valid(lp) || !lp->mip || !pd || !pd->col_type || !pd->presolve_on || pd->mode == kModeNoReductions ||
      !pre_primal_ok(pd))
    return s;
  const bool dual = pre_dual_ok(pd);
  MipData *mip = lp->mip;
  MipSolveRecord *rec = mip->solve;
  AggForest *f = mip_solve_forest(rec);
  if (dual && prop_agg_count(f) > 0 && f->column_count <= pd->col_count) s.inherited = f;
  if (!use_sources) return s;
  if (dual && symm_mipdata_has_patterns(mip) && mip->symmetry_view->column_count <= pd->col_count)
    s.patterns = mip->symmetry_view;
  const ImplicationTable *t = impl_table_of(rec);
  if (t && impl_count(t) > 0) s.implications = t;
  if (!dual) return s;
  const int32_t symmetry = kParamSymmetry.get(env);
  int32_t integers = 0;
  for (int32_t j = 0; j < pd->col_count; ++j) integers += !continuous(pd->col_type[j]);
  s.orbits = (symmetry == kSymmetryAuto || symmetry > kSymmetryOrbitLevel) &&
             kOrbitShare * pd->col_count > integers && lazy_count(lp) == 0 &&
             kParamPruneWithIncumbent.get(env) != 0 && kParamReduce.get(env) == kReduceAll;
  return s;
}

int presolve_implied_aggregation_from(Environment *env, Problem *lp, PresolveData *pd,
                                      const AggregationSources *sources, int refresh, int64_t *count) {
  if (!pd || !count) return ZRVERR_NULL_POINTER;
  *count = 0;
  ForestRelease release{pd};
  int64_t n = 0;
  // Relations recorded before (probing's) go first.
  if (pd->agg_forest) {
    if (int st = presolve_substitute_aggregated(env, lp, pd, refresh, &n)) return st;
    *count += n;
  }
  const AggregationSources none = {.inherited = nullptr, .patterns = nullptr, .implications = nullptr, .orbits = false};
  const AggregationSources &s = sources && pd->col_type ? *sources : none;
  if (!s.inherited && !s.patterns && !s.implications && !s.orbits) return 0;
  if (int st = presolve_agg_forest_init(pd, s.inherited, env)) return st;
  AggForest *forest = pd->agg_forest;
  TickCounter *ticks = lp_ticks(env);
  int64_t bin_changes = 0, other_changes = 0;
  if (s.patterns || s.implications) {
    const int32_t size = pd->row_count > pd->col_count ? pd->row_count : pd->col_count;
    MemArray<int32_t> row_mark(size), cycle(pd->col_count);
    MemArray<int8_t> mark(pd->col_count);
    if (!row_mark.data || !cycle.data || !mark.data) return ZRVERR_NO_MEMORY;
    std::memset(row_mark.data, 0, sizeof(int32_t) * static_cast<uint64_t>(size > 0 ? size : 1));
    std::memset(mark.data, 0, static_cast<uint64_t>(pd->col_count > 0 ? pd->col_count : 1));
    if (s.patterns) {
      int32_t recorded = 0;
      presolve_block_aggregate(env, BlockMatrix{.lp = lp, .pd = pd}, s.patterns, pd->col_active, pd->col_keep,
                               pd->col_type, pd->col_lb, pd->col_ub, forest, row_mark.data, cycle.data, &recorded);
    }
    if (s.implications) {
      uint64_t work = 0;
      implication_relations(env, pd, s.implications, forest, mark.data, &bin_changes, &other_changes, &work);
      tick_add(ticks, work + 1);
    }
  }
  // Relations that fixed a column moved its bounds; an emptied domain
  // leaves no solution.
  pd->bound_changes += bin_changes + other_changes;
  if (bin_changes + other_changes > 0) {
    if (domain_emptied(pd)) return ZRVERR_PRESOLVE_INFEASIBLE;
    if (refresh)
      for (int32_t i = 0; i < pd->row_count; ++i)
        if (pd->row_active[i] > 0) presolve_row_activity_rounded(pd, i, ticks);
  }
  if (prop_agg_count(forest) > 0) {
    if (int st = presolve_substitute_aggregated(env, lp, pd, refresh, &n)) return st;
    *count += n;
  }
  if (s.orbits && lp_is_valid(lp)) {
    if (int st = symm_aggregate_continuous(env, lp, nullptr, forest, pd->col_lb, pd->col_ub, 0, nullptr)) return st;
    if (prop_agg_count(forest) > 0) {
      if (int st = presolve_substitute_aggregated(env, lp, pd, refresh, &n)) return st;
      *count += n;
    }
  }
  return 0;
}

int presolve_implied_aggregation(Environment *env, Problem *lp, PresolveData *pd, int use_sources, int refresh,
                                 int64_t *count) {
  if (!pd || !count) return ZRVERR_NULL_POINTER;
  const AggregationSources s = presolve_aggregation_sources(env, lp, pd, use_sources);
  return presolve_implied_aggregation_from(env, lp, pd, &s, refresh, count);
}
