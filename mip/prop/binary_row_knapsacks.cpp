// Rows relaxed to binary knapsacks, their flag words and the root
// classification of the rows.
#include "mip/prop/binary_row_knapsacks.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "mip/data/row_activity.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/row_strengthening.h"
#include "mip/run/control_record.h"
#include "mip/run/row_copy.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {

constexpr double kWeightZero = 1e-10;
constexpr int32_t kDefaultLevel = ROW_STRENGTHEN_ROUNDING;

bool is_free_binary(const KnapsackColumns &c, int32_t j) {
  return c.ctype[j] == 'B' && c.lb[j] == 0.0 && c.ub[j] == 1.0;
}
bool infinite(double bound) { return std::fabs(bound) >= PROP_INFINITE_BOUND; }

// Sets the work weights back to zero for the items listed so far.
void clear_work(double *work, const int32_t *items, int32_t count) {
  for (int32_t k = 0; k < count; ++k) work[items[k]] = 0.0;
}

int32_t no_knapsack(RowKnapsack *out) {
  out->count = -1;
  return -1;
}

int32_t level_of(int32_t word, int32_t shift) { return (word >> shift) & 7; }
int32_t with_level(int32_t word, int32_t shift, int32_t level) {
  return (word & ~(7 << shift)) | ((level & 7) << shift);
}

// The level field of row `row`. The words are read and changed without the
// record's lock: separators on every worker of a search that shares the
// record relax row after row, and a lock taken twice per row side made them
// queue behind each other and behind the node bookkeeping on that lock. A
// level is a memo of how far the strengthening went; the other bits of the
// word are set before the search and only read in it.
int32_t read_level(MipSolveRecord *rec, int32_t row, int32_t shift) {
  return level_of(__atomic_load_n(&rec->row_flags[row], __ATOMIC_RELAXED), shift);
}

// Changes only the level field (a compare-and-swap keeps bits another thread
// sets meanwhile); an unchanged level writes nothing, so the cache line of
// the words is not taken from the other readers.
void write_level(MipSolveRecord *rec, int32_t row, int32_t shift, int32_t level) {
  int32_t *word = &rec->row_flags[row];
  int32_t old = __atomic_load_n(word, __ATOMIC_RELAXED);
  while (level_of(old, shift) != (level & 7) &&
         !__atomic_compare_exchange_n(word, &old, with_level(old, shift, level), true, __ATOMIC_RELAXED,
                                      __ATOMIC_RELAXED)) {
  }
}

// Whether row `row` has a flag word: it is a row of the record's copy and
// the words exist.
bool has_flag_word(const MipSolveRecord *rec, int32_t row) {
  return rec->row_flags && row >= 0 && row < rec->rw_rows;
}

}  // namespace

int32_t dom_row_knapsack(Environment *env, const KnapsackColumns *cols, const KnapsackRowSide *row, int32_t level,
                         double *work, RowKnapsack *out, int32_t *reported) {
  if (reported) *reported = -1;
  if (!out) return -1;
  if (!cols || !row || !work || !out->items || !out->weights || !out->complemented || !cols->ctype || !cols->lb ||
      !cols->ub || (row->count > 0 && (!row->ind || !row->val)))
    return no_knapsack(out);
  const KnapsackColumns &c = *cols;
  const double sign = row->negate ? -1.0 : 1.0;
  double cap = sign * row->rhs;
  bool pure_binary = true, unbounded = false;
  int32_t listed = 0;  // items touched, in order of first touch
  auto touch = [&](int32_t j, double w) {
    if (work[j] == 0.0) out->items[listed++] = j;
    work[j] += w;
    // A weight that cancelled to exactly 0 is listed once already; a later
    // entry of the same binary must not list it again.
    if (work[j] == 0.0) work[j] = std::numeric_limits<double>::denorm_min();
  };
  for (int64_t k = 0; k < row->count; ++k) {
    const int32_t x = row->ind[k];
    const double a = sign * row->val[k];
    if (x < 0 || std::isnan(a)) return clear_work(work, out->items, listed), no_knapsack(out);
    if (x < c.ncols && c.ctype[x] == 'B') {
      if (is_free_binary(c, x)) touch(x, a);
      else cap -= c.lb[x] * a;
      continue;
    }
    const int32_t z = c.link && x < c.ncols ? c.link[x] : -1;
    if (z >= 0 && z < c.ncols && a < 0 && is_free_binary(c, z) && !infinite(c.ub[x])) {
      touch(z, c.ub[x] * a);
      pure_binary = false;
      continue;
    }
    const double bound = a > 0 ? c.lb[x] : c.ub[x];
    if (a == 0.0) continue;
    if (infinite(bound)) unbounded = true;
    else cap -= bound * a;
  }

  int32_t n = 0;
  for (int32_t k = 0; k < listed; ++k) {
    const int32_t j = out->items[k];
    const double w = work[j];
    work[j] = 0.0;
    if (w > kWeightZero) {
      out->items[n] = j, out->weights[n] = w, out->complemented[n] = 0, ++n;
    } else if (w < -kWeightZero) {
      out->items[n] = j, out->weights[n] = -w, out->complemented[n] = 1, ++n;
      cap -= w;
    }
  }
  if (unbounded || !std::isfinite(cap)) {
    out->capacity = std::numeric_limits<double>::infinity();
    return no_knapsack(out);
  }

  int32_t code = ROW_STRENGTHEN_UNCHANGED;
  if (n > 0 && level != ROW_STRENGTHEN_OFF) {
    // The literals of free binaries have the columns' bounds [0, 1], so the
    // strengthening sees the knapsack through the columns; the complement
    // flags move with the entries. A refused row stays as it was.
    if (mippre_tighten_row(env, c.ctype, c.lb, c.ub, level, &n, &cap, out->items, out->weights, out->complemented,
                           &code))
      code = ROW_STRENGTHEN_UNCHANGED;
    if (reported) *reported = code;
  }
  // Strengthening keeps every weight's sign; weights it brought to (near)
  // zero leave, which only weakens the knapsack.
  int32_t kept = 0;
  double total = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (!(out->weights[k] > kWeightZero)) continue;
    out->items[kept] = out->items[k], out->weights[kept] = out->weights[k];
    out->complemented[kept] = out->complemented[k];
    total += out->weights[kept++];
  }
  n = kept;
  out->capacity = cap;
  if (total - cap < 10 * kParamEprhs.get(env)) return no_knapsack(out);
  if (row->reject_cardinality && pure_binary && code == ROW_STRENGTHEN_UNCHANGED) {
    bool equal = true;
    for (int32_t k = 1; k < n && equal; ++k) equal = std::fabs(out->weights[k] - out->weights[0]) <= kWeightZero;
    if (equal) return no_knapsack(out);
  }
  out->count = n;
  return n;
}

int32_t dom_row_knapsack_flagged(Environment *env, MipSolveRecord *rec, const KnapsackColumns *cols, int32_t row,
                                 char side, const KnapsackRowSide *side_row, double *work, RowKnapsack *out) {
  const int32_t shift = side == 'L' ? ROW_KNAPSACK_LE_LEVEL_SHIFT : ROW_KNAPSACK_GE_LEVEL_SHIFT;
  const bool flagged = rec && has_flag_word(rec, row);
  const int32_t level = flagged ? read_level(rec, row, shift) : kDefaultLevel;
  int32_t reported = -1;
  const int32_t count = dom_row_knapsack(env, cols, side_row, level, work, out, &reported);
  // A side the strengthening never saw (no items, an infinite bound, mode
  // off) keeps its level.
  if (flagged && reported >= 0) write_level(rec, row, shift, reported);
  return count;
}

int dom_row_flags_init(Environment *, const Problem *lp, MipSolveRecord *rec) {
  if (!rec) return ZRVERR_NULL_POINTER;
  mem_free(&rec->row_flags);
  if (!lp || !lp->data) return ZRVERR_NO_PROBLEM;
  const int32_t m = lp->data->nrows;
  auto *words = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(m > 1 ? m : 1)));
  if (!words) return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < m; ++i) words[i] = ROW_KNAPSACK_FLAGS_INITIAL;
  rec->row_flags = words;
  return 0;
}

int dom_visit_row_knapsacks(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control,
                            RowKnapsackVisit visit, void *context) {
  if (!rec || !visit) return ZRVERR_NULL_POINTER;
  if (!lp || !lp->data) return ZRVERR_NO_PROBLEM;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  ScratchArray<int32_t> items(control, n, mip_scratch_get_int, mip_scratch_put_int);
  ScratchArray<int32_t> compl_(control, n, mip_scratch_get_int2, mip_scratch_put_int2);
  ScratchArray<double> weights(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  ScratchArray<double> work(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  if (!items.data || !compl_.data || !weights.data || !work.data) return ZRVERR_NO_MEMORY;
  std::memset(work.data, 0, sizeof(double) * static_cast<size_t>(n > 1 ? n : 1));

  MipRowCopy rc;
  mip_rowcopy_view(rec, &rc);
  // Without types nothing is binary; a copy of other columns than the
  // problem's cannot be read against its types and bounds.
  if (!d->ctype || rc.nrows <= 0 || rc.ncols != n) return 0;
  const ImplicationTable *table = impl_table_of(rec);
  KnapsackColumns cols{table && table->column_count >= n ? impl_binary_link_map(table) : nullptr, d->ctype,
                       rec->glob_lb ? rec->glob_lb : d->lb, rec->glob_ub ? rec->glob_ub : d->ub, n};
  RowKnapsack k{-1, items.data, weights.data, compl_.data, 0.0};
  // Rows past the copy have no entries there: an empty side is no knapsack.
  const int32_t rows = std::min(d->nrows, rc.nrows);
  int status = 0;
  for (int32_t i = 0; i < rows && !status; ++i) {
    const char sense = d->sense[i];
    if (sense != 'L' && sense != 'E' && sense != 'G') continue;
    const int64_t b = rc.row_begin[i];
    for (const char side : {'L', 'G'}) {
      if (sense != 'E' && sense != side) continue;
      const KnapsackRowSide row{d->rhs[i], rc.row_end[i] - b, rc.row_cols + b, rc.row_values + b, side == 'G', true};
      if (dom_row_knapsack_flagged(env, rec, &cols, i, side, &row, work.data, &k) < 2) continue;
      if ((status = visit(context, i, side, &k)) != 0) break;
    }
  }
  if (TickCounter *t = env_counter(env)) tick_add(t, static_cast<uint64_t>(rc.nnz > 0 ? rc.nnz : 0) * 4 + rows);
  return status;
}

namespace {

struct ClassifyContext {
  MipSolveRecord *rec;
  KnapsackRowCounts *counts;
  int32_t small_limit;
};

int classify_side(void *context, int32_t row, char side, const RowKnapsack *k) {
  auto *c = static_cast<ClassifyContext *>(context);
  ++c->counts->sides;
  const bool small = k->count <= c->small_limit;
  if (small) ++c->counts->small, c->counts->small_items += k->count;
  if (c->rec->row_flags)
    __atomic_fetch_or(&c->rec->row_flags[row],
                      side == 'L' ? ROW_KNAPSACK_LE | (small ? ROW_KNAPSACK_LE_SMALL : 0)
                                  : ROW_KNAPSACK_GE | (small ? ROW_KNAPSACK_GE_SMALL : 0),
                      __ATOMIC_RELAXED);
  return 0;
}

}  // namespace

int dom_classify_rows(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control,
                      KnapsackRowCounts *counts) {
  if (!counts) return ZRVERR_NULL_POINTER;
  *counts = KnapsackRowCounts{};
  ClassifyContext context{rec, counts, kParamKnapsackMarkSize.get(env)};
  const int st = dom_visit_row_knapsacks(env, lp, rec, control, classify_side, &context);
  if (st) *counts = KnapsackRowCounts{};
  return st;
}
