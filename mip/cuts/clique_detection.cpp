// The clique table read off the model at the root (see the header): row
// cliques, knapsack cliques of the other rows and of the row pairs, type-1
// sets, indicator cliques, then compaction.
#include "mip/cuts/clique_detection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/cuts/row_pairs.h"
#include "mip/prop/binary_row_knapsacks.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/row_strengthening.h"
#include "mip/run/row_copy.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/sort.h"
#include "runtime/ticks.h"

namespace {

constexpr double kConflict = 1e-5;        // two coefficients conflict above capacity + this
constexpr double kSingleExcess = 1e-3;    // one coefficient above capacity + this fixes its entry
constexpr double kPairDoneExcess = 1e-6;  // smallest above half the capacity + this: every two conflict
constexpr int64_t kIndicatorLiterals = 100000000;

// Work charged to a tick counter; a null counter charges nothing.
void charge(TickCounter *ticks, uint64_t units) {
  if (ticks) tick_add(ticks, units);
}

// The work arrays of one build: n entries each, the accumulator zero.
struct BuildArrays {
  ScratchArray<int32_t> columns;
  ScratchArray<int32_t> flags;
  ScratchArray<double> coefs;
  ScratchArray<double> dense;
  BuildArrays(MipControl *c, int32_t n)
      : columns(c, n, mip_scratch_get_int, mip_scratch_put_int),
        flags(c, n, mip_scratch_get_int2, mip_scratch_put_int2),
        coefs(c, n, mip_scratch_get_dbl, mip_scratch_put_dbl),
        dense(c, n, mip_scratch_get_dbl, mip_scratch_put_dbl) {
    if (dense.data) std::memset(dense.data, 0, sizeof(double) * static_cast<size_t>(n > 1 ? n : 1));
  }
  bool ok() const { return columns.data && flags.data && coefs.data && dense.data; }
};

struct BuildState {
  Environment *env;
  const Problem *lp;
  MipSolveRecord *rec;
  CliqueTable *table;
  BuildArrays *work;
  int64_t limit;
  TickCounter *ticks;
  bool below_limit() const { return table->literal_total < limit; }
};

// Fixes the single entries of a knapsack and adds its cliques.
int knapsack_cliques(BuildState *s, int32_t count, double capacity) {
  knapsack_fix_single_entries(count, s->work->columns.data, s->work->coefs.data, s->work->flags.data, capacity,
                              s->rec->glob_lb, s->rec->glob_ub);
  return clique_from_knapsack(s->table, count, s->work->columns.data, s->work->coefs.data, s->work->flags.data,
                              s->limit, capacity, s->ticks);
}

// Every row side not of clique shape, as a knapsack.
int add_row_knapsacks(BuildState *s) {
  const LpData *d = s->lp->data;
  const int32_t n = d->ncols;
  MipRowCopy rc;
  mip_rowcopy_view(s->rec, &rc);
  // Without types nothing is binary; a copy of other columns than the
  // problem's cannot be read against its types and bounds.
  if (!d->ctype || !rc.row_begin || rc.nrows <= 0 || rc.ncols != n) return 0;
  const int32_t *classes = mipdata_slot_view<int32_t>(s->rec, MIP_SLOT_ROWCLASS_A);
  const int64_t classified =
      classes ? s->rec->slots->slot[MIP_SLOT_ROWCLASS_A].bytes / static_cast<int64_t>(sizeof(int32_t)) : 0;
  const ImplicationTable *impl = impl_table_of(s->rec);
  const KnapsackColumns cols{impl && impl->column_count >= n ? impl_binary_link_map(impl) : nullptr, d->ctype,
                             s->rec->glob_lb, s->rec->glob_ub, n};
  RowKnapsack k{-1, s->work->columns.data, s->work->coefs.data, s->work->flags.data, 0.0};
  const int32_t rows = std::min(d->nrows, rc.nrows);
  uint64_t work = 0;
  int st = 0;
  for (int32_t i = 0; i < rows && !st && s->below_limit(); ++i) {
    if (i < classified && clique_row_class(classes[i])) continue;
    const char sense = d->sense[i];
    if (sense != 'L' && sense != 'E' && sense != 'G') continue;
    const int64_t b = rc.row_begin[i];
    for (const char side : {'L', 'G'}) {
      if ((sense != 'E' && sense != side) || !s->below_limit()) continue;
      const KnapsackRowSide row{d->rhs[i], rc.row_end[i] - b, rc.row_cols + b, rc.row_values + b, side == 'G', false};
      work += static_cast<uint64_t>(row.count) + 1;
      if (dom_row_knapsack(s->env, &cols, &row, ROW_STRENGTHEN_ROUNDING, s->work->dense.data, &k) < 1) continue;
      if ((st = knapsack_cliques(s, k.count, k.capacity)) != 0) break;
    }
  }
  charge(s->ticks, work);
  return st;
}

// The aggregated binary rows of the row pairs; pairs whose every two
// entries conflict leave the list.
int add_pair_knapsacks(BuildState *s) {
  RowPairList *pairs = mip_solve_row_pairs(s->rec);
  if (!pairs || pairs->count <= 0) return 0;
  const LpData *d = s->lp->data;
  const double *lb = s->rec->glob_lb, *ub = s->rec->glob_ub;
  int32_t *ind = s->work->columns.data, *flags = s->work->flags.data;
  double *val = s->work->coefs.data;
  MemArray<char> done(pairs->count);
  if (!done.data) return ZRVERR_NO_MEMORY;
  std::memset(done.data, 0, static_cast<size_t>(pairs->count));
  int st = 0;
  for (int32_t p = 0; p < pairs->count && !st && s->below_limit(); ++p) {
    int32_t count = 0;
    double rhs = 0;
    aggpairs_combine(s->env, s->lp, s->rec, pairs->first[p], pairs->second[p], s->work->dense.data,
                     pairs->multiplier[p], &count, &rhs, ind, val);
    // A binary the root bounds fixed is no literal: it moves into the rhs.
    int32_t kept = 0;
    for (int32_t e = 0; e < count; ++e) {
      const int32_t j = ind[e];
      if (lb[j] == ub[j]) {
        rhs -= val[e] * lb[j];
        continue;
      }
      ind[kept] = j, val[kept++] = val[e];
    }
    count = kept;
    if (count <= 0) continue;
    row_complement_negatives(s->env, d->ctype, count, &rhs, ind, val, flags);
    const double smallest = *std::min_element(val, val + count);
    if ((st = knapsack_cliques(s, count, rhs)) != 0) break;
    if (smallest > 0.5 * rhs + kPairDoneExcess) done.data[p] = 1;
  }
  if (st) return st;
  int32_t left = 0;
  for (int32_t p = 0; p < pairs->count; ++p) {
    if (done.data[p]) continue;
    pairs->first[left] = pairs->first[p], pairs->second[left] = pairs->second[p];
    pairs->multiplier[left++] = pairs->multiplier[p];
  }
  charge(s->ticks, static_cast<uint64_t>(pairs->count));
  pairs->count = left;
  if (left == 0) aggpairs_clear(s->rec);
  return 0;
}

// One indicator constraint on a single column, as the cliques read it.
struct ColumnIndicator {
  int32_t column;
  int32_t literal;
  char sense;
  double rhs;
};

// The indicator constraints whose linear part is one column with a free
// binary indicator, normalised to "column sense rhs", into out (room for
// every constraint). Constraints the record cannot give are left out. The
// number kept.
int32_t read_indicators(Environment *env, Problem *lp, const MipSolveRecord *rec, int32_t total,
                        ColumnIndicator *out) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  int32_t count = 0;
  for (int32_t t = 0; t < total; ++t) {
    int32_t z = -1, complemented = 0, nz = 0, ind = -1, surplus = 0;
    double rhs = 0, val = 0;
    char sense = 0;
    if (ind_get_indconstr(env, lp, &z, &complemented, &nz, &rhs, &sense, &ind, &val, 1, &surplus, t) != 0) continue;
    if (nz != 1 || z < 0 || z >= n || ind < 0 || ind >= n || !d->ctype || d->ctype[z] != 'B') continue;
    if (rec->glob_lb[z] != 0.0 || rec->glob_ub[z] != 1.0) continue;
    if (!std::isfinite(val) || val == 0.0 || !std::isfinite(rhs)) continue;
    if (sense != 'L' && sense != 'G' && sense != 'E') continue;
    if (val < 0) sense = sense == 'L' ? 'G' : sense == 'G' ? 'L' : 'E';
    out[count++] = ColumnIndicator{ind, clique_literal_of(z, complemented ? 0 : 1), sense, rhs / val};
  }
  charge(lp_ticks(env), static_cast<uint64_t>(total));
  return count;
}

// The indicator cliques of every column with two constraints or more.
int add_indicator_cliques(BuildState *s, Problem *lp) {
  if (!lp_has_indicators(lp)) return 0;
  const int32_t total = ind_get_count(s->env, lp);
  if (total < 2) return 0;
  MemArray<ColumnIndicator> list(total);
  if (!list.data) return ZRVERR_NO_MEMORY;
  const int32_t count = read_indicators(s->env, lp, s->rec, total, list.data);
  if (count < 2) return 0;
  std::stable_sort(list.data, list.data + count,
                   [](const ColumnIndicator &a, const ColumnIndicator &b) { return a.column < b.column; });
  MemArray<int32_t> block(5 * static_cast<int64_t>(count));
  MemArray<int32_t> literals(count);
  MemArray<double> rhs(count);
  MemArray<char> senses(count);
  if (!block.data || !literals.data || !rhs.data || !senses.data) return ZRVERR_NO_MEMORY;
  IndicatorCliqueWork work{block.data, block.data + count, block.data + 2 * count, block.data + 3 * count,
                           block.data + 4 * count};
  const int64_t limit = std::max<int64_t>(s->limit, kIndicatorLiterals);
  const double tolerance = kParamEprhs.get(s->env);
  for (int32_t a = 0; a < count && s->table->literal_total < limit;) {
    int32_t b = a;
    while (b < count && list.data[b].column == list.data[a].column) ++b;
    if (b - a >= 2) {
      for (int32_t t = a; t < b; ++t) {
        literals.data[t - a] = list.data[t].literal;
        senses.data[t - a] = list.data[t].sense;
        rhs.data[t - a] = list.data[t].rhs;
      }
      if (int st = clique_indicator_column(s->table, b - a, literals.data, senses.data, rhs.data, tolerance, limit,
                                           &work, s->ticks))
        return st;
    }
    a = b;
  }
  return 0;
}

}  // namespace

int32_t knapsack_fix_single_entries(int32_t count, const int32_t *columns, const double *coefs,
                                    const int32_t *complemented, double capacity, double *lb, double *ub) {
  int32_t fixed = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (!(coefs[k] > capacity + kSingleExcess)) continue;
    const int32_t j = columns[k];
    if (complemented[k]) lb[j] = ub[j];
    else ub[j] = lb[j];
    ++fixed;
  }
  return fixed;
}

int clique_from_knapsack(CliqueTable *table, int32_t count, int32_t *columns, double *coefs,
                         const int32_t *complemented, int64_t limit, double capacity, TickCounter *ticks) {
  if (!table || count < 2 || !columns || !coefs || !complemented) return 0;
  double c1 = -1e300, c2 = -1e300;
  for (int32_t k = 0; k < count; ++k) {
    if (coefs[k] > c1) c2 = c1, c1 = coefs[k];
    else if (coefs[k] > c2) c2 = coefs[k];
  }
  charge(ticks, static_cast<uint64_t>(count));
  if (capacity + kConflict > c1 + c2 || std::isnan(c1 + c2)) return 0;
  for (int32_t k = 0; k < count; ++k) columns[k] = clique_literal_of(columns[k], complemented[k] ? 0 : 1);
  sort_dbl_int_asc(count, coefs, columns, ticks);
  const double bar = capacity + kConflict;
  // The main run: the largest coefficients, every two consecutive ones
  // (hence every two) above the capacity.
  int32_t start = count - 1;
  while (start > 0 && coefs[start - 1] + coefs[start] > bar) --start;
  const int32_t run = count - start;
  if (run < 2) return 0;
  const int32_t kind = coefs[start] > capacity - kConflict ? CLIQUE_KIND_PACKING : CLIQUE_KIND_KNAPSACK;
  if (int st = clique_table_add(table, run, columns + start, kind, nullptr, ticks)) return st;
  // Each smaller entry with the large ones it cannot take: the partners of
  // a smaller entry start no earlier than those of a larger one.
  int32_t from = start;
  uint64_t work = 0;
  int st = 0;
  for (int32_t i = start - 1; i >= 0 && table->literal_total < limit; --i) {
    while (from < count && !(coefs[i] + coefs[from] > bar)) ++from, ++work;
    if (from >= count) break;
    // The entry's literal placed just before its partners for the add, and
    // back after it.
    std::swap(columns[i], columns[from - 1]);
    st = clique_table_add(table, count - from + 1, columns + from - 1, CLIQUE_KIND_KNAPSACK, nullptr, ticks);
    std::swap(columns[i], columns[from - 1]);
    if (st) break;
    work += static_cast<uint64_t>(count - from + 1);
  }
  charge(ticks, work);
  return st;
}

int clique_indicator_column(CliqueTable *table, int32_t count, const int32_t *literals, const char *senses,
                            const double *rhs, double tolerance, int64_t limit, IndicatorCliqueWork *work,
                            TickCounter *ticks) {
  if (!table || count < 2 || !literals || !senses || !rhs || !work) return 0;
  int32_t nu = 0, nl = 0, ne = 0;
  for (int32_t t = 0; t < count; ++t) {
    const char s = senses[t];
    if (s == 'L' || s == 'E') work->upper[nu++] = t;
    if (s == 'G' || s == 'E') work->lower[nl++] = t;
    if (s == 'E') work->equal[ne++] = t;
    work->rank[t] = -1;
  }
  charge(ticks, static_cast<uint64_t>(count));
  if (nu == 0 || nl == 0) return 0;
  // Ascending right-hand sides, ties in the constraints' order: the rank of
  // an equation and so its cliques follow the order the model gives.
  const auto by_rhs = [rhs](int32_t a, int32_t b) { return rhs[a] < rhs[b]; };
  std::stable_sort(work->upper, work->upper + nu, by_rhs);
  std::stable_sort(work->lower, work->lower + nl, by_rhs);
  std::stable_sort(work->equal, work->equal + ne, by_rhs);
  charge(ticks, 2 * static_cast<uint64_t>(nu + nl + ne));
  // Ranks within runs of equal right-hand sides.
  int32_t top_rank = -1;
  for (int32_t e = 0, first = 0; e < ne; ++e) {
    if (rhs[work->equal[e]] > rhs[work->equal[first]] + tolerance) first = e;
    work->rank[work->equal[e]] = e - first;
    top_rank = std::max(top_rank, e - first);
  }
  uint64_t steps = 0;
  // Equations of one rank lie in different runs, whose right-hand sides
  // mostly differ by more than the tolerance. A run is anchored at its first
  // right-hand side, so two entries of one rank in neighbouring runs may lie
  // closer: both can hold at once. The clique of a rank takes only entries
  // more than the tolerance above the last one taken; an entry left out
  // loses its rank and meets the others through the bound conflicts below.
  for (int32_t v = 0; v <= top_rank && table->literal_total < limit; ++v) {
    int32_t of_rank = 0, size = 0, higher = 0;
    double last = 0;
    for (int32_t e = 0; e < ne; ++e) {
      const int32_t t = work->equal[e];
      const int32_t r = work->rank[t];
      if (r > v) ++higher;
      if (r != v) continue;
      ++of_rank;
      if (size > 0 && !(rhs[t] > last + tolerance)) {
        work->rank[t] = -1;
        continue;
      }
      work->members[size++] = literals[t];
      last = rhs[t];
    }
    steps += static_cast<uint64_t>(ne);
    if (of_rank < 2) break;
    if (size >= 2)
      if (int st = clique_table_add(table, size, work->members, CLIQUE_KIND_PACKING, nullptr, ticks)) return st;
    if (higher <= 1) break;
  }
  // An upper bound below a lower bound: the two cannot both be active.
  int st = 0;
  for (int32_t u = 0; u < nu && !st && table->literal_total < limit; ++u) {
    const int32_t tu = work->upper[u];
    bool first = true, stopped_first = false;
    for (int32_t l = nl - 1; l >= 0; --l, first = false) {
      const int32_t tl = work->lower[l];
      ++steps;
      if (rhs[tu] >= rhs[tl] - tolerance) {
        stopped_first = first;
        break;
      }
      if (work->rank[tu] >= 0 && work->rank[tu] == work->rank[tl]) continue;
      const int32_t pair[2] = {literals[tu], literals[tl]};
      if ((st = clique_table_add(table, 2, pair, CLIQUE_KIND_PACKING, nullptr, ticks)) != 0) break;
    }
    if (stopped_first) break;
  }
  charge(ticks, steps);
  return st;
}

int clique_table_build(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control) {
  if (!lp_is_valid(lp) || !lp->data || !rec || !rec->glob_lb || !rec->glob_ub) return ZRVERR_NULL_POINTER;
  const LpData *d = lp->data;
  BuildArrays work(control, d->ncols);
  if (!work.ok()) return ZRVERR_NO_MEMORY;
  if (int st = clique_table_add_row_cliques(env, lp, rec)) return st;
  TickCounter *ticks = lp_ticks(env);
  BuildState s{env, lp, rec, rec->cliques, &work, clique_table_literal_budget(env, rec), ticks};
  if (int st = add_row_knapsacks(&s)) return st;
  if (int st = add_pair_knapsacks(&s)) return st;
  if (d->sos && d->sos->count > 0 && d->ctype)
    if (int st = clique_sos_add(s.table, d->sos->count, d->sos->types, d->sos->begins, d->sos->members, d->ctype,
                                rec->glob_lb, rec->glob_ub, s.limit, ticks))
      return st;
  if (int st = add_indicator_cliques(&s, lp)) return st;
  return clique_table_compact(s.table, rec->glob_lb, rec->glob_ub, ticks);
}
