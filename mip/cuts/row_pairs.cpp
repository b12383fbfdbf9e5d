// Row pairs whose non-binary parts cancel (see the header).
#include "mip/cuts/row_pairs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/prop/row_strengthening.h"
#include "mip/run/row_copy.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"

namespace {

// Finds pairs of rows whose non-binary columns cancel and turns such a pair into a row over
// binaries. aggpairs_build matches rows through the column-wise matrix, tries each match with
// combine and stores the survivors in a holder attached to the solve record. The list keeps only
// row indices and a multiplier, so aggpairs_combine recomputes the row from the current rows on
// each call. Build, accessors and component hooks reach the same holder, which is why replacing or
// freeing the list there is seen by later readers of that record.
constexpr double kCancelled = 1e-10;     // a matched coefficient pair, a kept binary entry
constexpr double kLeftOver = 1e-9;       // a non-binary entry that did not cancel
constexpr double kLargePair = 1e6;       // |h| + |Y| above: never paired
constexpr double kUnitMultiplier = 1.0000000001;
constexpr double kUnusable = 1e75;
constexpr int32_t kNever = -1;           // match counter of a row that cannot pair
constexpr int32_t kCheckEvery = 100;     // rows between termination checks

bool usable_sense(char s) { return s == 'L' || s == 'G' || s == 'E'; }
double le_sign(char s) { return s == 'G' ? -1.0 : 1.0; }

// A list with room for capacity pairs, count 0.
RowPairList *list_make(int32_t capacity) {
  const uint64_t cap = static_cast<uint64_t>(std::max(capacity, 1));
  // The header is rounded up to a multiple of the size of a double and the doubles precede the
  // integers, which keeps every array aligned in the one block. With a 32-byte header, capacity 3
  // takes 32 + 24 + 24 = 80 bytes.
  const uint64_t ints = (sizeof(RowPairList) + sizeof(double) - 1) / sizeof(double) * sizeof(double);
  const uint64_t bytes = ints + cap * sizeof(double) + 2 * cap * sizeof(int32_t);
  auto *l = static_cast<RowPairList *>(mem_alloc(bytes));
  if (!l) return nullptr;
  unsigned char *p = reinterpret_cast<unsigned char *>(l) + ints;
  l->count = 0;
  l->multiplier = reinterpret_cast<double *>(p);
  l->first = reinterpret_cast<int32_t *>(p + cap * sizeof(double));
  l->second = l->first + cap;
  return l;
}

// The list cut to its count (a new block), or null when it holds none.
RowPairList *list_shrink(RowPairList *l) {
  // Null also stands for a failed allocation, so a caller has to rule out count 0 first to tell
  // the two apart. The input list stays the caller's to free.
  if (!l || l->count == 0) return nullptr;
  RowPairList *s = list_make(l->count);
  if (!s) return nullptr;
  s->count = l->count;
  std::memcpy(s->first, l->first, sizeof(int32_t) * static_cast<size_t>(l->count));
  std::memcpy(s->second, l->second, sizeof(int32_t) * static_cast<size_t>(l->count));
  std::memcpy(s->multiplier, l->multiplier, sizeof(double) * static_cast<size_t>(l->count));
  return s;
}

struct PairsHolder {
  RowPairList *list;
};

// Declared ahead because its body needs the address of kRowPairsComponent, which is defined after
// the functions that call it.
PairsHolder *holder_of(const MipSolveRecord *rec);

// The aggregated row of one pair; eprhs is the feasibility tolerance.
void combine(Environment *env, const LpData *d, const MipSolveRecord *rec, const MipRowCopy &view, int32_t a,
             int32_t b, double *dense, double multiplier, double eprhs, int32_t *count, double *rhs, int32_t *ind,
             double *val) {
  *count = 0;
  *rhs = kUnusable;
  // A pair invalidated by aggpairs_drop_row carries -1 and leaves here, with the 1e75 right-hand
  // side already set.
  if (a < 0 || b < 0 || a >= d->nrows || b >= d->nrows || a >= view.nrows || b >= view.nrows) return;
  if (!usable_sense(d->sense[a]) || !usable_sense(d->sense[b])) return;
  double g = le_sign(d->sense[a]);
  double x = multiplier * le_sign(d->sense[b]);
  // Dividing both factors by |x| gives the second row a factor of magnitude 1 and leaves the
  // inequality equivalent: multiplier 4 on two 'L' rows becomes factors 0.25 and 1.
  if (std::fabs(x) > kUnitMultiplier) {
    const double s = std::fabs(x);
    g /= s;
    x /= s;
  }
  TickCounter *ticks = lp_ticks(env);
  int32_t touched = 0;
  auto add = [&](int32_t r, double f) {
    for (int64_t p = view.row_begin[r]; p < view.row_end[r]; ++p) {
      const int32_t j = view.row_cols[p];
      if (dense[j] == 0.0) ind[touched++] = j;
      dense[j] += f * view.row_values[p];
      // A column whose sum is exactly 0 stays listed once.
      if (dense[j] == 0.0) dense[j] = 1e-300;
    }
    tick_add(ticks, static_cast<uint64_t>(view.row_end[r] - view.row_begin[r]));
  };
  add(a, g);
  add(b, x);
  bool cancelled = true;
  int32_t kept = 0;
  // The loop runs to its end even after a left-over entry, because it also returns dense to all
  // zero for the next call. kept never passes k, so ind can be compacted in place.
  for (int32_t k = 0; k < touched; ++k) {
    const int32_t j = ind[k];
    const double v = dense[j];
    dense[j] = 0.0;
    if (d->ctype[j] != 'B') {
      if (std::fabs(v) > kLeftOver) cancelled = false;
      continue;
    }
    if (std::fabs(v) <= kCancelled) continue;
    ind[kept] = j;
    val[kept++] = v;
  }
  // Rows changed since the pair was found may no longer cancel: their
  // binary part alone would not be implied.
  if (!cancelled) return;
  double r = g * d->rhs[a] + x * d->rhs[b];
  mippre_tighten_row(env, d->ctype, rec->glob_lb, rec->glob_ub, ROW_STRENGTHEN_ROUNDING, &kept, &r, ind, val, nullptr,
                     nullptr);
  // Largest activity over the root bounds. Two binaries with coefficient 1 and bounds 0 and 1
  // reach 2: against a right-hand side of 2 the row excludes nothing and is dropped, against 1 it
  // is kept.
  double most = 0.0;
  for (int32_t k = 0; k < kept; ++k) {
    const int32_t j = ind[k];
    most += val[k] * (val[k] > 0 ? rec->glob_ub[j] : rec->glob_lb[j]);
  }
  *rhs = r;
  if (most < r + eprhs) return;
  *count = kept;
}

// Scratch of one build pass.
struct BuildWork {
  MemArray<int32_t> nonbinary;  // per row
  MemArray<int32_t> binary;
  MemArray<int32_t> matched;    // match counter, kNever, or 0 (not met)
  // Multiplier that cancels the first non-binary column shared with the current row; read only
  // while the match counter is positive, so it needs no initial value.
  MemArray<double> trial;
  MemArray<int32_t> met;        // rows met during the current row
  MemArray<double> dense;       // per column
  MemArray<int32_t> ind;
  MemArray<double> val;
  BuildWork(int32_t m, int32_t n)
      : nonbinary(m), binary(m), matched(m), trial(m), met(m), dense(n), ind(n), val(n) {}
  bool ok() const {
    return nonbinary.data && binary.data && matched.data && trial.data && met.data && dense.data && ind.data &&
           val.data;
  }
};

// Whether the senses let (a, p) be a pair: a partner without binaries
// always; otherwise an equation pairs with a later equation, an inequality
// with any equation or a later inequality.
bool senses_allow(char sa, char sp, int32_t a, int32_t p, int32_t p_binaries) {
  // A row without binaries is never scanned as the first row, so it must be accepted as a partner
  // here. The other rules keep a pair from being stored from both sides: 'L' rows 2 and 5 pair
  // only while row 2 is scanned, and an inequality with an equation only from the inequality.
  if (p_binaries == 0) return true;
  if (sa == 'E') return sp == 'E' && a < p;
  return sp == 'E' || a < p;
}

}  // namespace

RowPairList *mip_solve_row_pairs(const MipSolveRecord *rec) {
  PairsHolder *h = holder_of(rec);
  return h ? h->list : nullptr;
}

void aggpairs_clear(MipSolveRecord *rec) {
  if (PairsHolder *h = holder_of(rec)) aggpairs_free(&h->list);
}

void aggpairs_free(RowPairList **list) {
  // The arrays share the header's block, so this single free releases them too.
  if (list) mem_free(list);
}

int aggpairs_copy(RowPairList **copy, const RowPairList *list, TickCounter *ticks) {
  if (!copy) return ZRVERR_NULL_POINTER;
  *copy = nullptr;
  if (!list) return 0;
  RowPairList *c = list_make(list->count);
  if (!c) return ZRVERR_NO_MEMORY;
  c->count = list->count;
  const size_t k = static_cast<size_t>(list->count);
  std::memcpy(c->first, list->first, sizeof(int32_t) * k);
  std::memcpy(c->second, list->second, sizeof(int32_t) * k);
  std::memcpy(c->multiplier, list->multiplier, sizeof(double) * k);
  if (ticks) tick_add(ticks, static_cast<uint64_t>(list->count));
  *copy = c;
  return 0;
}

void aggpairs_drop_row(Environment *env, RowPairList *list, int32_t row) {
  if (!list) return;
  // Entries are marked rather than removed, so the count and the positions of the other pairs stay
  // as they were.
  for (int32_t k = 0; k < list->count; ++k)
    if (list->first[k] == row || list->second[k] == row) list->first[k] = list->second[k] = -1;
  tick_add(lp_ticks(env), static_cast<uint64_t>(list->count));
}

void aggpairs_combine(Environment *env, const Problem *problem, const MipSolveRecord *rec, int32_t first,
                      int32_t second, double *dense, double multiplier, int32_t *count, double *rhs, int32_t *ind,
                      double *val) {
  // Set before the argument check so that every early return already reads as no row.
  if (count) *count = 0;
  if (rhs) *rhs = kUnusable;
  if (!problem || !problem->data || !rec || !dense || !count || !rhs || !ind || !val || !rec->glob_lb ||
      !rec->glob_ub)
    return;
  MipRowCopy view;
  mip_rowcopy_view(rec, &view);
  if (!view.row_begin) return;
  const double eprhs = kParamEprhs.get(env);
  combine(env, problem->data, rec, view, first, second, dense, multiplier, eprhs, count, rhs, ind, val);
}

void row_complement_negatives(Environment *env, const char *, int32_t count, double *rhs, const int32_t *,
                              double *val, int32_t *flags) {
  // Replacing x by 1 - x' turns -3x + 2y <= 1 into 3x' + 2y <= 4: the coefficient changes sign and
  // its magnitude moves to the right-hand side.
  for (int32_t k = 0; k < count; ++k) {
    flags[k] = 0;
    if (val[k] >= 0) continue;
    flags[k] = 1;
    val[k] = -val[k];
    *rhs += val[k];
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(std::max(count, 0)));
}

int aggpairs_build(Environment *env, Problem *problem, MipSolveRecord *rec) {
  if (!env || !problem || !problem->data || !rec) return ZRVERR_NULL_POINTER;
  PairsHolder *holder = holder_of(rec);
  if (!holder) return 0;
  // The old list goes first, so an early return or failed allocation below leaves the record
  // without a list rather than with pairs of earlier rows.
  aggpairs_free(&holder->list);
  const LpData *d = problem->data;
  const int32_t n = d->ncols, m = d->nrows;
  MipRowCopy view;
  mip_rowcopy_view(rec, &view);
  if (n <= 0 || m <= 0 || !d->ctype || !view.row_begin || view.nrows < m || view.ncols != n || !rec->glob_lb ||
      !rec->glob_ub)
    return 0;
  int32_t binaries = 0;
  for (int32_t j = 0; j < n; ++j) binaries += d->ctype[j] == 'B';
  if (binaries == 0 || binaries == n) return 0;

  BuildWork W(m, n);
  if (!W.ok()) return ZRVERR_NO_MEMORY;
  TickCounter *ticks = env_counter(env);
  for (int32_t i = 0; i < m; ++i) W.nonbinary.data[i] = W.binary.data[i] = W.matched.data[i] = 0;
  // combine relies on an all-zero dense array to recognise a column it meets for the first time,
  // and restores it before returning.
  std::fill(W.dense.data, W.dense.data + n, 0.0);
  for (int32_t j = 0; j < n; ++j) {
    int32_t *tally = d->ctype[j] == 'B' ? W.binary.data : W.nonbinary.data;
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++tally[d->matind[p]];
  }
  tick_add(ticks, static_cast<uint64_t>(n) + static_cast<uint64_t>(m));

  const int32_t capacity = m > INT32_MAX / 2 ? INT32_MAX : 2 * m;
  RowPairList *found = list_make(capacity);
  if (!found) return ZRVERR_NO_MEMORY;
  const double eprhs = kParamEprhs.get(env);
  // With 1000 columns the limit is 200000 entries. It is tested after a whole column, so the last
  // column scanned may run past it.
  const int64_t work_limit = 100 * int64_t{n} + 100000;
  int64_t work = 0;
  int status = 0;
  bool full = false;
  for (int32_t a = 0; a < m && !full && work <= work_limit; ++a) {
    if (a % kCheckEvery == 0)
      if (int t = limit_check_termination(env)) {
        // The status is kept and the pairs found so far are still stored below.
        status = limit_status_to_mip_nosol(t);
        break;
      }
    const char sa = d->sense[a];
    const int32_t need = W.nonbinary.data[a];
    if (!usable_sense(sa) || need < 1 || W.binary.data[a] < 1) continue;
    int32_t met = 0, seen = 0;
    // Walks the non-binary columns of row a and, in each, the rows p that share it. The first
    // shared column fixes the multiplier of p, and each later one must cancel under that same
    // multiplier. A row stays a candidate only while its counter equals the number of columns
    // seen.
    for (int64_t q = view.row_begin[a]; q < view.row_end[a] && !full; ++q) {
      const int32_t c = view.row_cols[q];
      if (d->ctype[c] == 'B') continue;
      const double y = le_sign(sa) * view.row_values[q];
      ++seen;
      int32_t live = 0;
      const int64_t cb = d->matbeg[c], ce = cb + d->matcnt[c];
      for (int64_t e = cb; e < ce && !full; ++e) {
        const int32_t p = d->matind[e];
        const char sp = d->sense[p];
        int32_t &cnt = W.matched.data[p];
        const double h = le_sign(sp) * d->matval[e];
        if (cnt == 0) {
          W.met.data[met++] = p;
          // A coefficient of 2 in row a against -4 in row p gives t = 0.5, so a next column with 3
          // in row a needs -6 in row p. A negative t is usable only with an equation, since it
          // would reverse an inequality.
          const double t = h != 0.0 ? -y / h : -1.0;
          // A row met first after the first column lacks an earlier one.
          if (seen > 1 || !usable_sense(sp) || h == 0.0 || (t < 0 && sp != 'E') ||
              std::fabs(h) + std::fabs(y) > kLargePair) {
            cnt = kNever;
            continue;
          }
          W.trial.data[p] = t;
          cnt = 1;
        } else if (cnt == kNever) {
          continue;
        } else if (std::fabs(W.trial.data[p] * h + y) < kCancelled && cnt == seen - 1) {
          // Advancing only from seen - 1 means that p has matched every earlier non-binary column
          // of row a; a row that skipped one is ruled out.
          ++cnt;
        } else {
          cnt = kNever;
          continue;
        }
        ++live;
        // The counter must equal the non-binary count of both rows, otherwise one of them keeps a
        // column that the other cannot cancel. An equation can match itself with multiplier -1,
        // hence the p == a test.
        if (cnt != need || cnt != W.nonbinary.data[p] || p == a) continue;
        if (!senses_allow(sa, sp, a, p, W.binary.data[p])) continue;
        int32_t count = 0;
        double r = 0.0;
        combine(env, d, rec, view, a, p, W.dense.data, W.trial.data[p], eprhs, &count, &r, W.ind.data, W.val.data);
        if (count <= 0) continue;
        found->first[found->count] = a;
        found->second[found->count] = p;
        found->multiplier[found->count] = W.trial.data[p];
        if (++found->count >= capacity) full = true;
      }
      work += ce - cb;
      tick_add(ticks, static_cast<uint64_t>(ce - cb));
      // When no row survived this column, later ones cannot bring a partner, because a row first
      // met there is ruled out at once.
      if (work > work_limit || live == 0) break;
    }
    // Only the rows met are reset, so the cost follows the entries scanned and not the number of
    // rows. Each row enters met once, as its counter leaves 0 on the first meeting.
    for (int32_t k = 0; k < met; ++k) W.matched.data[W.met.data[k]] = 0;
  }
  if (found->count == 0) {
    mem_free(&found);
    return status;
  }
  // A full list already has its exact size and is kept as it is. Count 0 was handled above, so
  // null from list_shrink can only mean a lack of memory.
  RowPairList *kept = found->count == capacity ? found : list_shrink(found);
  if (!kept) {
    mem_free(&found);
    return ZRVERR_NO_MEMORY;
  }
  if (kept != found) mem_free(&found);
  holder->list = kept;
  return status;
}

// ---------------------------------------------------------------------------
// The list as a component of the solve record: freed with it, copied into
// every worker's record.

namespace {

// The component's data is a zeroed PairsHolder that lives as long as the record, while the list
// inside it may be replaced or absent.
const MipSolveComponentOps kRowPairsComponent = {
    .name = "row pairs",
    .order = 30,
    .create = [](Environment *, Problem *, MipSolveRecord *, void **data) {
      *data = mem_calloc(1, sizeof(PairsHolder));
      return *data ? 0 : ZRVERR_NO_MEMORY;
    },
    .setup = nullptr,
    .search_setup = nullptr,
    .release = [](Environment *, MipSolveRecord *, void *data, TickCounter *) {
      auto *h = static_cast<PairsHolder *>(data);
      if (h) aggpairs_free(&h->list);
      mem_free(&h);
    },
    .clone = [](const MipComponentCopy *copy, void *src_data, void **data) -> int {
      auto *src = static_cast<PairsHolder *>(src_data);
      auto *h = static_cast<PairsHolder *>(*data);
      if (!h || !src || !src->list) return 0;
      // The target's own list is freed before the copy overwrites the pointer. A source without a
      // list returned earlier and leaves the target untouched.
      aggpairs_free(&h->list);
      return aggpairs_copy(&h->list, src->list, lp_ticks(copy->env));
    },
    .counts = nullptr,
    .merge_own = nullptr,
    .merge = nullptr,
    .copy_back = nullptr,
};

struct Install {
  Install() { mip_solve_component_register(&kRowPairsComponent); }
} install;

PairsHolder *holder_of(const MipSolveRecord *rec) {
  return static_cast<PairsHolder *>(mip_solve_component_data(rec, &kRowPairsComponent));
}

}  // namespace

bool aggpairs_wanted(Environment *env, const MipSolveRecord *rec) {
  // One of the two cut families is enough: covers at -1 with cliques at 0 still builds the pairs.
  return kParamCutpass.get(env) >= 0 && kParamRowAggregationCuts.get(env) != 0 &&
         !(rec->cut.covers == -1 && rec->cut.cliques == -1);
}
