// Separator "zero-half" (see sep_zerohalf.h).
//
// Steps of a call:
// 1. Budgets below 1: nothing. The kernel is loaded on the node LP; its
//    rows are used (the model rows alone at a tree node), with the LP's row
//    duals when it has them.
// 2. Column classes: continuous columns, slacks and columns of more than 1000
//    entries are relaxed; a column at a bound is substituted by it; a free
//    column stays; any other is measured from its nearer bound (the lower
//    one when the upper is infinite).
// 3. Each row W <= a x <= V: relaxed columns widen the sides by their
//    bounds, shifted and substituted ones move them; it is scaled by the
//    greatest common divisor of its coefficients (kept only within
//    [0.001, 1000] with every scaled coefficient at most 1000) on the side
//    its sense, its duals or its activity choose.
// 4. The GF(2) system, its elimination and its search (zerohalf_system.h);
//    each set is summed into a base row (plainly, and when that gave no cut
//    but had a continuous column, again with the rounded rows) for the
//    kernel's generators.
// 5. The local pool is thinned by the selection and merged into the
//    thread's pool.
#include "mip/cuts/sep_zerohalf.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "mip/cuts/cut_cleanup.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/cuts/local_cut_pool.h"
#include "mip/cuts/zerohalf_system.h"
#include "mip/data/mip_data.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/cut_selection.h"
#include "mip/lp/separation_round.h"
#include "mip/prop/clique_table.h"
#include "mip/run/control_record.h"
#include "mip/run/cut_types.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"
#include "solution/soln.h"

namespace {

constexpr double kAtBoundTol = 1e-10;
constexpr double kInfinite = 1e20;
// Stands in for a side the row lacks. It is only a placeholder: the flags w_fin and v_fin in
// zerohalf_prepare decide whether a side may be used, not its value.
constexpr double kSideInfinite = 1e75;
constexpr int32_t kMostEntries = 1000;  // more entries: the column is relaxed
constexpr double kGcdTol = 1e-10;
constexpr double kGcdLow = 0.001, kGcdHigh = 1000.0, kScaledCoefMax = 1000.0;
// Added before a side is rounded down, so that a value just under an integer through numerical
// noise is not pushed a whole unit lower.
constexpr double kRhsRound = 0.001;
constexpr double kZeroSlack = 1e-10;
constexpr double kBoundRatio = 0.5;
constexpr double kMinViolation = 0.005;
constexpr double kSelectViolation = 0.005, kSelectScore = 0.005, kSelectParallelism = 0.2;
constexpr int64_t kCutLimitCap = 2100000000;
constexpr int32_t kCutType = cut_type_code(CutType::ZeroHalf);
// Generator codes of the kernel.
constexpr int32_t kGenGub = 0, kGenKnapsack = 1, kGenCmir = 3, kGenStrongCg = 5, kGenFlow = 6;
// From this value of landp_auto on, zerohalf_generator_mask opens the further generators and
// zerohalf_limits keeps the wide limit at level 0 as well.
constexpr int32_t kWideMaskLevel = 2;

// Two cut rows of the kernel, freed on every way out.
struct RowPair {
  CutRow *base = nullptr, *cut = nullptr;
  RowPair() = default;
  RowPair(const RowPair &) = delete;
  RowPair &operator=(const RowPair &) = delete;
  ~RowPair() {
    cut_row_free(&base);
    cut_row_free(&cut);
  }
};

// Owns the prepared rows for zerohalf_collect, which has several early returns. Copying is deleted
// because two holders would free the same arrays.
struct PreparedHolder {
  ZeroHalfPrepared p{};
  PreparedHolder() = default;
  PreparedHolder(const PreparedHolder &) = delete;
  PreparedHolder &operator=(const PreparedHolder &) = delete;
  ~PreparedHolder() { zerohalf_prepared_free(&p); }
};

struct SystemHolder {
  ZeroHalfSystem s{};
  SystemHolder() = default;
  SystemHolder(const SystemHolder &) = delete;
  SystemHolder &operator=(const SystemHolder &) = delete;
  ~SystemHolder() { zerohalf_system_free(&s); }
};

// The state of the search's attempts.
struct Attempts {
  // One object serves a whole search: attempt gets it back as its context pointer, and both cut
  // rows are reused from one set to the next. The call, the prepared rows and the kernel are
  // borrowed and must outlive the search.
  const ZeroHalfCall *call;
  const ZeroHalfPrepared *prep;
  CutKernelWork *k;
  RowPair rows;
  uint32_t mask;
  int64_t cut_limit;
  // Support limits with nzmin <= nzmax. The search holds a pointer to nzmax, so lowering it after
  // a cut changes the limit while the search is running.
  int64_t nzmin, nzmax;
  int32_t tried = 0, found = 0;
  TickCounter *ticks;

  // Sums the set into the base row and asks the generators for a cut:
  // mode 0 the rows as they are, mode 1 each rounded with continuous and
  // fixed columns relaxed. *continuous (mode 0 without a cut): the sum has a
  // continuous structural column.
  int combination(int32_t count, const int32_t *set, int32_t mode, bool *found_cut, bool *continuous) {
    *found_cut = false;
    *continuous = false;
    CutRow *base = rows.base;
    // The base row still holds the sum of the previous attempt, so it has to be emptied before the
    // set is added up.
    cut_row_clear(base, ticks);
    for (int32_t t = 0; t < count; ++t) {
      const int32_t q = set[t];
      if (mode == 0) {
        // The scale is signed: a negative one uses the kernel row from its lower side. The whole
        // kernel row is added, including the columns that were relaxed or substituted when the
        // system was built.
        cut_row_add_kernel_row(base, k, prep->kernel_row[q], ticks, prep->scale[q]);
      } else {
        cut_row_add_kernel_row_cg(base, k, prep->kernel_row[q], ticks, prep->scale[q]);
        // An unusable right-hand side ends this attempt without a cut and without an error, so the
        // search carries on with its next set.
        if (base->rhs >= kCutRowUnusable) return 0;
      }
    }
    int32_t code = -1;
    double divisor = 0, violation = 0;
    if (int st = cut_kernel_best_cut(call->env, call->record, k, base, 0, k->x, kBoundRatio, kMinViolation,
                                     k->incumbent, k->lb, k->ub, k->reduced_cost, k->basis, nullptr, mask, rows.cut,
                                     &code, &divisor, &violation))
      return st;
    if (violation > 0 && cut_row_nnz(rows.cut) > 0) {
      const int64_t entries = cut_row_nnz(rows.cut);
      int32_t duplicate = 0, slot = -1;
      // The cut goes to the call's local pool, not the thread's. The duplicate flag is not looked
      // at here, so found counts submitted cuts, including those the pool already had.
      if (int st = cut_row_submit(call->env, rows.cut, call->pool, kCutType, &duplicate, &slot)) return st;
      *found_cut = true;
      ++found;
      // A found cut pulls the support limit towards its own size; the limit can only shrink and
      // never drops below nzmin. With nzmin 150 and nzmax 600, a cut of 40 entries gives 60 + 100
      // = 160, while one of 10 entries gives 115 and the limit becomes 150.
      const double grown = std::floor(1.5 * static_cast<double>(entries)) + 100;
      if (grown <= static_cast<double>(INT32_MAX)) nzmax = std::max(nzmin, std::min(nzmax, static_cast<int64_t>(grown)));
      return 0;
    }
    // Tells attempt whether a second try is worthwhile. Indices from ncols on are slacks and have
    // no column type, so the range test must come before the lookup in col_type.
    if (mode == 0)
      for (int32_t e = 0; e < base->nnz && !*continuous; ++e)
        *continuous = base->index[e] < k->ncols && k->col_type[base->index[e]] == 'C';
    return 0;
  }

  // Callback of zerohalf_search, static so that it can be passed as a plain function pointer. A
  // nonzero return is a failure status; a normal end of the search is requested through *stop
  // instead.
  static int attempt(void *context, int32_t count, const int32_t *set, int32_t *stop) {
    auto *A = static_cast<Attempts *>(context);
    ++A->tried;
    bool cut = false, continuous = false;
    if (int st = A->combination(count, set, 0, &cut, &continuous)) return st;
    // The rounded sum is tried only where it can differ usefully: the plain sum gave no cut and a
    // continuous column was left in it.
    if (!cut && continuous)
      if (int st = A->combination(count, set, 1, &cut, &continuous)) return st;
    // Measured on the live cuts of the pool rather than on found, so repeated cuts do not use up
    // the limit.
    if (cutpool_live_count(A->call->pool) >= A->cut_limit) *stop = 1;
    return 0;
  }
};

// Bound of a column for the side it moves: infinite when |b| >= 1e20.
bool infinite(double b) { return std::fabs(b) >= kInfinite; }

}  // namespace

void zerohalf_settings_read(Environment *env, ZeroHalfSettings *out) {
  out->landp_auto = kParamLandpAuto.get(env);
  out->eprhs = kParamEprhs.get(env);
}

// Derives the support limits from a tenth of the columns and ten times the average row length. For
// n = 2000, m = 1000 and 12000 entries these are 200 and 120, so nzmin = 220 and nzmax = 300.
void zerohalf_limits(int32_t n, int64_t nnz, int32_t m, int32_t level, int32_t landp_auto, int64_t *nzmin,
                     int64_t *nzmax) {
  const double a = 0.1 * static_cast<double>(std::max(n, 0));
  const double b = m > 0 ? 10.0 * static_cast<double>(std::max<int64_t>(nnz, 0)) / m : 0.0;
  *nzmin = static_cast<int64_t>(std::min(a, b)) + 100;
  *nzmax = static_cast<int64_t>(std::max(a, b)) + 100;
  // At level 0 without the wide mask both limits coincide, so the cuts found later have nothing
  // left to shrink.
  if (level == 0 && landp_auto < kWideMaskLevel) *nzmax = *nzmin;
}

// Bit k stands for generator code k. The narrow mask is 8, c-MIR alone; the wide one is 2 + 8 + 32
// + 64 = 106, or 107 with cliques, since the GUB generator is asked for only when the clique table
// has entries.
uint32_t zerohalf_generator_mask(int32_t landp_auto, bool cliques) {
  if (landp_auto < kWideMaskLevel) return 1u << kGenCmir;
  uint32_t mask = (1u << kGenKnapsack) | (1u << kGenCmir) | (1u << kGenStrongCg) | (1u << kGenFlow);
  if (cliques) mask |= 1u << kGenGub;
  return mask;
}

// Also used by zerohalf_prepare to undo a partly completed allocation. The struct is reset
// afterwards, so no stale pointer or count remains in it.
void zerohalf_prepared_free(ZeroHalfPrepared *p) {
  if (!p) return;
  mem_free(&p->column_class);
  mem_free(&p->system_index);
  mem_free(&p->system_column);
  mem_free(&p->shifted);
  mem_free(&p->shifted_upper);
  mem_free(&p->free_column);
  mem_free(&p->kernel_row);
  mem_free(&p->scale);
  mem_free(&p->rhs);
  mem_free(&p->slack);
  mem_free(&p->kernel_length);
  mem_free(&p->begin);
  mem_free(&p->column);
  mem_free(&p->coef);
  *p = ZeroHalfPrepared{};
}

// Turns the kernel's rows into integer at-most rows over the shifted system columns. Rejected rows
// leave no trace, so row r of the result is not kernel row r; kernel_row and scale lead back to
// it. Missing kernel data gives an empty result with status 0, and on a memory failure everything
// is released before returning.
int zerohalf_prepare(const CutKernelWork *k, int32_t rows, const double *duals, double eprhs, ZeroHalfPrepared *out,
                     TickCounter *ticks) {
  if (!out) return ZRVERR_NO_MEMORY;
  *out = ZeroHalfPrepared{};
  if (!ticks) ticks = tick_default_counter();
  if (!k || !k->x || !k->lb || !k->ub || !k->col_type || rows < 0) return 0;
  rows = std::min(rows, k->nrows);
  const int32_t n = k->ncols;
  out->n = n;
  int64_t entries = 0;
  for (int32_t i = 0; i < rows; ++i) entries += k->row_end[i] - k->row_begin[i];
  // Sizes are kept at 1 or more so that an empty problem does not ask for zero bytes, where a null
  // result could be mistaken for lack of memory.
  const uint64_t n1 = static_cast<uint64_t>(std::max(n, 1)), r1 = static_cast<uint64_t>(std::max(rows, 1)),
                 e1 = static_cast<uint64_t>(std::max<int64_t>(entries, 1));
  out->column_class = static_cast<int8_t *>(mem_alloc(n1));
  out->system_index = static_cast<int32_t *>(mem_alloc(n1 * sizeof(int32_t)));
  out->system_column = static_cast<int32_t *>(mem_alloc(n1 * sizeof(int32_t)));
  out->shifted = static_cast<double *>(mem_alloc(n1 * sizeof(double)));
  out->shifted_upper = static_cast<double *>(mem_alloc(n1 * sizeof(double)));
  out->free_column = static_cast<uint8_t *>(mem_alloc(n1));
  out->kernel_row = static_cast<int32_t *>(mem_alloc(r1 * sizeof(int32_t)));
  out->scale = static_cast<double *>(mem_alloc(r1 * sizeof(double)));
  out->rhs = static_cast<double *>(mem_alloc(r1 * sizeof(double)));
  out->slack = static_cast<double *>(mem_alloc(r1 * sizeof(double)));
  out->kernel_length = static_cast<int64_t *>(mem_alloc(r1 * sizeof(int64_t)));
  out->begin = static_cast<int64_t *>(mem_alloc((r1 + 1) * sizeof(int64_t)));
  out->column = static_cast<int32_t *>(mem_alloc(e1 * sizeof(int32_t)));
  out->coef = static_cast<double *>(mem_alloc(e1 * sizeof(double)));
  int32_t *entries_of = static_cast<int32_t *>(mem_calloc(n1, sizeof(int32_t)));
  if (!out->column_class || !out->system_index || !out->system_column || !out->shifted || !out->shifted_upper ||
      !out->free_column || !out->kernel_row || !out->scale || !out->rhs || !out->slack || !out->kernel_length ||
      !out->begin || !out->column || !out->coef || !entries_of) {
    mem_free(&entries_of);
    zerohalf_prepared_free(out);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t i = 0; i < rows; ++i)
    for (int64_t e = k->row_begin[i]; e < k->row_end[i]; ++e) {
      const int32_t j = k->col_index[e];
      if (j < n) {
        ++entries_of[j];
        // Only model rows count here, because zerohalf_limits divides this number by the number of
        // model rows; cut rows in the LP must not inflate the average.
        if (i < k->model_rows) ++out->model_entries;
      }
    }
  tick_add(ticks, static_cast<uint64_t>(entries) + static_cast<uint64_t>(n) + 1);

  // Column classes (step 2).
  for (int32_t j = 0; j < n; ++j) {
    const double x = k->x[j], lb = k->lb[j], ub = k->ub[j];
    int8_t c;
    // The order of the tests matters. A continuous column is relaxed even at a bound, and a column
    // at a bound is substituted however many entries it has. Among the rest, with bounds 0 and 10,
    // x = 3 is measured from the lower bound and x = 7 from the upper; a column with only one
    // finite bound is measured from that one.
    if (k->col_type[j] == 'C') c = ZH_RELAXED;
    else if (x <= lb + kAtBoundTol) c = ZH_AT_LOWER;
    else if (x >= ub - kAtBoundTol) c = ZH_AT_UPPER;
    else if (entries_of[j] > kMostEntries) c = ZH_RELAXED;
    else if (lb <= -kInfinite && ub >= kInfinite) c = ZH_FREE;
    else if (ub >= kInfinite || (lb > -kInfinite && x <= 0.5 * (lb + ub))) c = ZH_FROM_LOWER;
    else c = ZH_FROM_UPPER;
    out->column_class[j] = c;
    out->system_index[j] = -1;
    // Relaxed and substituted columns get no place in the system and keep index -1. This relies on
    // the order of the class codes: those of the relaxed and at-bound classes must lie below
    // ZH_FREE, those of the measured classes above it.
    if (c < ZH_FREE) continue;
    const int32_t s = out->columns++;
    out->system_index[j] = s;
    out->system_column[s] = j;
    out->free_column[s] = c == ZH_FREE;
    if (c == ZH_FREE) {
      out->shifted[s] = x;
      out->shifted_upper[s] = kInfinite;
    } else {
      // The distance from the chosen bound, which becomes the column's value in the system: x = 7
      // with upper bound 10 gives 3.
      out->shifted[s] = c == ZH_FROM_LOWER ? x - lb : ub - x;
      out->shifted_upper[s] = infinite(lb) || infinite(ub) ? kInfinite : ub - lb;
    }
  }
  mem_free(&entries_of);

  // Rows (steps 3 and 4).
  out->begin[0] = 0;
  // Write position in column and coef. A row is written tentatively from here on and the position
  // advances for good only once the row is accepted.
  int64_t at = 0;
  for (int32_t i = 0; i < rows; ++i) {
    // Node-local rows do not hold globally.
    if (k->row_tag && k->row_tag[i] >= kCutOriginMixed) continue;
    const char sense = k->sense[i];
    // An 'E' row starts with both sides equal to the right-hand side; they move apart only when a
    // relaxed column widens them.
    double W = sense == 'L' ? -kSideInfinite : k->rhs[i], V = sense == 'G' ? kSideInfinite : k->rhs[i];
    bool w_fin = sense != 'L', v_fin = sense != 'G';
    const int64_t first = at;
    double activity = 0;
    for (int64_t e = k->row_begin[i]; e < k->row_end[i]; ++e) {
      const int32_t j = k->col_index[e];
      const double a = k->value[e];
      if (j >= n) {
        // Another row's slack cannot appear; the row's own is its sense.
        if (j != n + i) w_fin = v_fin = false;
        continue;
      }
      const double lb = k->lb[j], ub = k->ub[j];
      switch (out->column_class[j]) {
        case ZH_RELAXED: {
          // The term is at least a * low and at most a * high, so dropping it loosens V by the
          // first and W by the second. For 2y + 3c <= 12 with c in [1, 4], what remains is 2y <=
          // 9. An infinite bound costs the side that needs it, and only that side.
          const double low = a > 0 ? lb : ub, high = a > 0 ? ub : lb;
          if (infinite(low)) v_fin = false;
          else V -= a * low;
          if (infinite(high)) w_fin = false;
          else W -= a * high;
          break;
        }
        case ZH_AT_LOWER:
        case ZH_AT_UPPER: {
          const double b = out->column_class[j] == ZH_AT_LOWER ? lb : ub;
          W -= a * b;
          V -= a * b;
          break;
        }
        default: {
          const int32_t s = out->system_index[j];
          double c = a;
          // Replaces x by lb + t or ub - t; the constant part moves to both sides, and measuring
          // from the upper bound flips the coefficient. For example 3x <= 14 with ub = 5 becomes
          // -3t <= -1. A free column passes through unchanged.
          if (out->column_class[j] == ZH_FROM_LOWER) {
            W -= a * lb;
            V -= a * lb;
          } else if (out->column_class[j] == ZH_FROM_UPPER) {
            W -= a * ub;
            V -= a * ub;
            c = -a;
          }
          out->column[at] = s;
          out->coef[at] = c;
          activity += c * out->shifted[s];
          ++at;
        }
      }
      if (!w_fin && !v_fin) break;
    }
    tick_add(ticks, static_cast<uint64_t>(k->row_end[i] - k->row_begin[i]) + 1);
    const int64_t cnt = at - first;
    // Steps back to the start of the row, so that each of the following rejections lets the next
    // row overwrite its entries.
    at = first;
    if ((!w_fin && !v_fin) || cnt == 0) continue;
    const double g = mipdata_coef_gcd(cnt, out->coef + first, ticks, kGcdTol);
    // Written as a negated range test so that a NaN divisor is rejected as well.
    if (!(g >= kGcdLow && g <= kGcdHigh)) continue;
    bool fits = true;
    for (int64_t e = first; e < first + cnt && fits; ++e) fits = std::fabs(out->coef[e] / g) <= kScaledCoefMax;
    if (!fits) continue;
    // A lone finite side is taken as it is. When the two nearly coincide, the sign of the row dual
    // decides, a positive one choosing W; otherwise it is the side nearer to the activity at the
    // LP point. Without duals the activity decides in both cases.
    bool use_w;
    if (!w_fin) use_w = false;
    else if (!v_fin) use_w = true;
    else if (V - W < eprhs && duals) use_w = duals[i] > 0;
    else use_w = activity < 0.5 * (W + V);
    // The minus sign turns the lower side into an at-most row: 4s + 6t >= 10 with divisor 2
    // becomes -2s - 3t <= -5. The same signed factor is stored in scale, so that
    // Attempts::combination adds the kernel row in the matching direction.
    const double s = use_w ? -1.0 / g : 1.0 / g;
    const int32_t r = out->count++;
    double scaled_activity = 0;
    for (int64_t e = first; e < first + cnt; ++e) {
      // The quotients are integers up to the divisor's tolerance; rounding makes them exact, as
      // the parities of the GF(2) system require.
      out->coef[e] = std::round(s * out->coef[e]);
      scaled_activity += out->coef[e] * out->shifted[out->column[e]];
    }
    out->kernel_row[r] = i;
    out->scale[r] = s;
    // With integer coefficients on the left the side can be rounded down: 3.5 becomes 3, while
    // 2.9995 becomes 3 and not 2 because of the added 0.001.
    out->rhs[r] = std::floor(s * (use_w ? W : V) + kRhsRound);
    // Can be negative, because rounding the side down may take it below the activity: a side of 3
    // against an activity of 3.5 gives -0.5. Only values within the tolerance of zero are cleared.
    double slack = out->rhs[r] - scaled_activity;
    if (std::fabs(slack) < kZeroSlack) slack = 0;
    out->slack[r] = slack;
    // The length of the full kernel row, not of the shortened one, since it is the full row that
    // gets summed into a base row.
    out->kernel_length[r] = k->row_end[i] - k->row_begin[i];
    at = first + cnt;
    out->begin[r + 1] = at;
    tick_add(ticks, 2 * static_cast<uint64_t>(cnt) + 1);
  }
  return 0;
}

// Runs preparation, elimination and search, leaving the cuts in call->pool without selecting among
// them. The outcome may be null; its search counters are filled in even when elimination or search
// fails, and cuts submitted before a failure stay in the pool.
int zerohalf_collect(const ZeroHalfCall *call, ZeroHalfOutcome *outcome) {
  if (outcome) *outcome = ZeroHalfOutcome{};
  if (!call) return ZRVERR_NULL_POINTER;
  if (call->cut_budget < 1 || call->nonzero_budget < 1) return 0;
  if (!call->kernel || !call->pool || !call->settings) return ZRVERR_NULL_POINTER;
  CutKernelWork *k = call->kernel;
  Environment *env = call->env;
  TickCounter *ticks = env ? env_counter(env) : tick_default_counter();
  PreparedHolder prep;
  if (int st = zerohalf_prepare(k, call->rows, call->duals, call->settings->eprhs, &prep.p, ticks)) return st;
  if (outcome) outcome->prepared = prep.p.count;
  if (prep.p.count < 1) return 0;

  Attempts A{};
  A.call = call;
  A.prep = &prep.p;
  A.k = k;
  A.ticks = ticks;
  const bool cliques = call->record && call->record->cliques && clique_table_count(call->record->cliques) > 0;
  A.mask = zerohalf_generator_mask(call->settings->landp_auto, cliques);
  // Collects up to twice the budget, so that the later selection has a choice: a budget of 50
  // stops the search at 100 live cuts.
  A.cut_limit = std::min<int64_t>(2 * call->cut_budget, kCutLimitCap);
  zerohalf_limits(k->ncols, prep.p.model_entries, k->model_rows, call->level, call->settings->landp_auto, &A.nzmin,
                  &A.nzmax);
  if (outcome) outcome->nzmin = A.nzmin, outcome->nzmax = A.nzmax;
  // If the second row cannot be created, the first is freed by RowPair when A goes out of scope.
  if (cut_row_create(&A.rows.base, k, ticks) || cut_row_create(&A.rows.cut, k, ticks)) return ZRVERR_NO_MEMORY;

  SystemHolder sys;
  // The view only points into the prepared arrays, which therefore have to stay unchanged until
  // the search is over.
  const ZeroHalfRowsView view{prep.p.count, prep.p.begin, prep.p.column, prep.p.coef, prep.p.rhs, prep.p.slack};
  if (int st = zerohalf_system_build(&sys.s, &view, prep.p.columns, prep.p.shifted, prep.p.free_column, ticks))
    return st;
  int st = zerohalf_eliminate(env, &sys.s, ticks);
  if (!st) {
    ZeroHalfSearch search{prep.p.slack, prep.p.kernel_length, prep.p.shifted, prep.p.shifted_upper, &A.nzmax,
                          kZeroHalfSetBitsAllowance, Attempts::attempt, &A};
    st = zerohalf_search(env, &sys.s, &search, ticks);
  }
  if (outcome) {
    outcome->tried = A.tried;
    outcome->found = A.found;
    outcome->nzmax_end = A.nzmax;
  }
  return st;
}

// Loads the kernel, collects cuts in a local pool and passes the selected ones on. The two
// counters change only in that last step, so they are still 0 after any earlier return.
int zerohalf_separate(Environment *env, Problem *mip_problem, Problem *node_lp, MipSolveRecord *record,
                      CutKernelWork *kernel, MipControl *control, const ZeroHalfSettings *settings,
                      int64_t cut_budget, int64_t nonzero_budget, CutPoolSet *set, int32_t thread, int32_t *cuts,
                      int64_t *nonzeros) {
  if (!cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  *cuts = 0;
  *nonzeros = 0;
  if (cut_budget < 1 || nonzero_budget < 1) return 0;
  if (!env || !lp_is_valid(node_lp) || !record || !kernel || !settings || !set) return 0;
  if (!cutpool_set_get_pool(set, thread)) return 0;
  // Has to come before the kernel's point, bounds and row counts are read below, since the load is
  // what sets them for this node LP.
  if (int st = cut_kernel_load(env, kernel, mip_problem, node_lp, record, control)) return st;
  if (!kernel->x || !kernel->lb || !kernel->ub || !kernel->col_type || kernel->nrows < 1) return 0;
  const int32_t rows = control && control->node_id > 0 ? std::min(kernel->model_rows, kernel->nrows) : kernel->nrows;

  // Row duals in the minimisation form.
  double *duals = nullptr;
  const int32_t lp_rows = node_lp->data->nrows;
  // The duals are indexed by kernel row, so they are used only if the LP has at least as many rows
  // as will be read.
  if (lp_has_dual_values(node_lp) && rows <= lp_rows && rows > 0) {
    duals = static_cast<double *>(mem_alloc(static_cast<uint64_t>(lp_rows) * sizeof(double)));
    if (!duals) return ZRVERR_NO_MEMORY;
    // A failure here does not end the call: duals are optional, and without them the side of each
    // row is chosen by activity alone.
    if (soln_extract(env, node_lp, nullptr, nullptr, nullptr, duals, nullptr, nullptr, 0, lp_rows - 1, 0, -1)) {
      mem_free(&duals);
    } else if (node_lp->data->objsense < 0) {
      // Brings a maximisation to the same sign convention, so that the test for a positive dual in
      // zerohalf_prepare has one meaning for both senses.
      for (int32_t i = 0; i < lp_rows; ++i) duals[i] = -duals[i];
    }
  }
  LocalCutPool local;
  int st = local_cut_pool_create(env, &local);
  if (!st) {
    const ZeroHalfCall call{env, record, kernel, rows, duals, record->cut.zero_half, settings, cut_budget,
                            nonzero_budget, local.pool};
    ZeroHalfOutcome outcome{};
    st = zerohalf_collect(&call, &outcome);
    if (!st) {
      // The support limit as the search left it also applies to the selection, so a long cut found
      // early can still be dropped after shorter ones have lowered the limit.
      const LocalCutFilter filter{kSelectViolation, kSelectScore, kSelectParallelism,
                                  std::min<int64_t>(outcome.nzmax_end, kSupportUnlimited)};
      // Here the real budgets take effect; the search itself was stopped only at twice the cut
      // budget.
      st = local_cut_pool_hand_over(env, &local, kernel, filter, cut_budget, nonzero_budget, set, thread,
                                    env_counter(env), cuts, nonzeros);
    }
  }
  mem_free(&duals);
  return st;
}

namespace {

using State = SeparatorSettingsState<ZeroHalfSettings, zerohalf_settings_read>;

// Adapter from the separation round to zerohalf_separate. A round without a solve record passes a
// null set, which ends the call with zero counts and status 0.
int separate(MipSepRound *round, const void *state, int32_t *cuts, int64_t *nonzeros) {
  ZeroHalfSettings own{};
  const ZeroHalfSettings *settings = State::of(round->env, state, &own);
  MipControl *control = round->mip ? round->mip->control : nullptr;
  CutPoolSet *set = round->solve ? round->solve->cut_pools : nullptr;
  return zerohalf_separate(round->env, round->mip_problem, round->lp, round->solve, round->kernel, control, settings,
                           round->cut_limit, round->nonzero_limit, set, round->thread, cuts, nonzeros);
}

constexpr SeparatorEntry kZeroHalf = {"zero-half", CutType::ZeroHalf, kSeparatorPriorityZeroHalf, 1, State::init,
                                      separate,    nullptr,           State::exit};

// The constructor of this static object adds the entry to the separator table during static
// initialisation, so no explicit call is needed. The table is given the entry's address, which
// stays valid because the entry has static storage.
struct Register {
  Register() { mip_separator_register(&kZeroHalf); }
} register_entry;

}  // namespace
