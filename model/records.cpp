// Start, solution and simplex-state records.
#include <cstring>

#include "model/attached.h"
#include "model/problem.h"
#include "model/qpdata.h"

// ---------------------------------------------------------------------------
// Start record.
int lp_start_new(Problem *lp) {
  // An earlier record goes first, since the assignment below would lose the only pointer to it.
  // After a failed allocation the problem therefore has no start record at all, not the old one.
  lp_free_start(lp);
  lp->start = static_cast<StartRecord *>(mem_calloc(1, sizeof(StartRecord)));
  return lp->start ? 0 : ZRVERR_NO_MEMORY;
}

// The arrays are reached through the record, so they are freed before it. A problem without a
// start record, or a null problem, is accepted, which lets lp_start_new call this without a test.
void lp_free_start(Problem *lp) {
  if (!lp || !lp->start) return;
  StartRecord *s = lp->start;
  mem_free(&s->cstat);
  mem_free(&s->rstat);
  mem_free(&s->x);
  mem_free(&s->rowact);
  mem_free(&s->dj);
  mem_free(&s->pi);
  mem_free(&s->aux1);
  mem_free(&s->aux2);
  mem_free(&s->aux3);
  mem_free(&s->pnorm_col);
  mem_free(&s->pnorm_row);
  mem_free(&s->dnorm);
  mem_free(&s->dnorm_head);
  mem_free(&lp->start);
}

// ---------------------------------------------------------------------------
// Solution record.
namespace {

// The methods whose record holds a basis: solution_make gives them the head, status and basic
// value arrays, and lp_solution_init lets them take over each other's record.
bool simplex_family(int32_t m) { return m == 1 || m == 2 || m == 8 || m == 9 || m == 10; }
// For these problem types lp_solution_init narrows the reuse of a simplex record to methods 1 and
// 2.
bool quad_type(int32_t t) { return t == 5 || t == 7 || t == 8 || t == 9; }

// Clears scalars only. The arrays, the superbasic lists and the cone items stay as they are, so a
// record kept by lp_solution_init still carries its basis and values into the next solve.
void solution_reset_header(SolutionRecord *s, int32_t method) {
  s->sol_word = 0;
  s->primal_feasible = s->dual_feasible = 0;
  s->method = method;
  s->bar_itcnt = s->sift_itcnt = s->sift_phase1_cnt = s->extra_count = s->itcnt = s->phase1_cnt = 0;
  s->cross_ppush = s->cross_pexch = s->cross_dpush = s->cross_dexch = 0;
  s->diverging_index = -1;
  s->max_primal_unscaled = s->max_primal_scaled = s->max_dual_unscaled = s->max_dual_scaled = 0.0;
  s->objective = 0.0;
}

// Hands out consecutive 16-byte aligned pieces of one zeroed block.
struct Carver {
  unsigned char *next;
  template <class T> T *take(uint64_t count) {
    unsigned char *p = next;
    // Rounds the byte length up to a multiple of 16: three int32_t take 12 bytes and advance by
    // 16, five doubles take 40 and advance by 48. A count of 0 advances by nothing, so that piece
    // shares its address with the next one. The pieces are aligned as long as the block itself
    // starts on a 16-byte boundary.
    next += (count * sizeof(T) + 15) & ~uint64_t(15);
    return reinterpret_cast<T *>(p);
  }
};

// The zeroed array block of a solution record, `size` bytes; null when it
// cannot be had.
unsigned char *solution_block(SolutionRecord *s, uint64_t size) {
  // At least one byte is requested, so that a null result means failure even when all arrays are
  // empty.
  auto *b = static_cast<unsigned char *>(mem_calloc(1, size ? size : 1));
  s->block = b;
  return b;
}

}  // namespace

// Capacity of the primal superbasic list: colcap + 2 nrows, falling back to
// colcap + nrows and then to the largest 32-bit count.
int32_t lp_superbasic_capacity(int32_t colcap, int32_t nrows) {
  const int64_t lim = 2147483647;
  // The sums are formed in 64 bits before they are compared. With colcap 1,000,000,000 and nrows
  // 600,000,000 the first sum is 2,200,000,000 and too large, so the second, 1,600,000,000, is
  // returned.
  int64_t two = 2 * static_cast<int64_t>(nrows);
  if (two < lim && colcap + two < lim) return static_cast<int32_t>(colcap + two);
  if (static_cast<int64_t>(colcap) + nrows < lim) return colcap + nrows;
  return static_cast<int32_t>(lim);
}

namespace {

// Makes a new solution record for the method in lp->solution (which is
// empty); 0, or 1001 with lp->solution left empty.
int solution_make(Problem *lp, int32_t method, TickCounter *ticks) {
  const LpData *d = lp->data;
  auto *s = static_cast<SolutionRecord *>(mem_calloc(1, sizeof(SolutionRecord)));
  if (!s) return ZRVERR_NO_MEMORY;
  // The record is attached before it is complete so that the failure paths below can release it,
  // with whatever it already owns, through lp_free_solution.
  lp->solution = s;
  solution_reset_header(s, method);
  splx_idxlist_init(&s->superbasic_dual, d->nrows);
  splx_idxlist_init(&s->superbasic_primal, lp_superbasic_capacity(d->colcap, d->nrows));
  const uint64_t m = static_cast<uint64_t>(d->nrows), c = static_cast<uint64_t>(d->colcap);
  uint64_t size = 0;
  if (simplex_family(method)) {
    uint64_t mm = 3 * m + c;
    // The arguments after the count are pairs of element size and length, in the order of the
    // takes below. An array added to one list must be added to the other, or the pieces run past
    // the end of the block.
    bool ok = mem_sizeof_arrays(&size, 8, 8ull, m, 8ull, mm, 8ull, m, 8ull, m, 8ull, m, 8ull, m, 4ull, m, 4ull, mm);
    Carver b{ok ? solution_block(s, size) : nullptr};
    if (!b.next) {
      lp_free_solution(lp);
      return ZRVERR_NO_MEMORY;
    }
    s->pi = b.take<double>(m);
    s->dj = b.take<double>(mm);
    s->basic_x = b.take<double>(m);
    s->basic_cost = b.take<double>(m);
    s->basic_lower = b.take<double>(m);
    s->basic_upper = b.take<double>(m);
    s->head = b.take<int32_t>(m);
    s->status_all = b.take<int32_t>(mm);
    tick_add(ticks, mm);
  } else if (method == 4 || method == 11 || method == 13) {
    int32_t k = 0;
    if (method == 4) lp_records_ask(lp, &kAskCones, &k);
    bool cones = method == 4 && (k > 0 || lp_has_qc_data(lp));
    // Methods 11 and 13 reserve nothing for the duals, and their pi and dj stay null from the
    // zeroed record.
    bool ok = mem_sizeof_arrays(&size, 4, 8ull, c, 8ull, m, 8ull, method == 4 ? m : 0ull, 8ull, method == 4 ? c : 0ull);
    Carver b{ok ? solution_block(s, size) : nullptr};
    if (!b.next) {
      lp_free_solution(lp);
      return ZRVERR_NO_MEMORY;
    }
    s->x = b.take<double>(c);
    s->slack = b.take<double>(m);
    if (method == 4) {
      s->pi = b.take<double>(m);
      s->dj = b.take<double>(c);
    }
    if (cones && k > 0) {
      // The cone items are allocated apart from the block. Zeroing leaves their index and value
      // pointers null, so lp_free_solution can walk over items that were never filled.
      s->qc_items = static_cast<ConeVector *>(mem_calloc(static_cast<uint64_t>(k), sizeof(ConeVector)));
      if (!s->qc_items) {
        lp_free_solution(lp);
        return ZRVERR_NO_MEMORY;
      }
      s->qc_item_count = k;
    }
    tick_add(ticks, c + m);
  }
  return 0;
}

}  // namespace

int lp_solution_init(Problem *lp, int32_t method, TickCounter *ticks) {
  SolutionRecord *old = lp->solution;
  bool qt = quad_type(lp->probtype);
  if (old) {
    // A barrier record whose duals were given up (a way back that maps the
    // primal values only leaves them unset) is made anew, so that the
    // next solve has its dual arrays again.
    const bool duals_kept = method != 4 || (old->pi && old->dj);
    // The test looks at methods and problem type, not at sizes, so a kept record must still fit
    // the current rows and columns. For example, method 8 may follow method 1 on a problem that is
    // not of a quadratic type, while on a quadratic type that change builds a new record.
    bool keep = (simplex_family(method) && !qt && simplex_family(old->method)) ||
                ((method == 1 || method == 2) && qt && (old->method == 1 || old->method == 2)) ||
                ((method == 4 || method == 11 || method == 13) && old->method == method && duals_kept);
    if (keep) {
      solution_reset_header(old, method);
      return 0;
    }
  }
  return lp_solution_replace(lp, method, ticks);
}

int lp_solution_replace(Problem *lp, int32_t method, TickCounter *ticks) {
  // The current record goes only once the new one stands: without memory the
  // problem keeps its basis and values.
  SolutionRecord *old = lp->solution;
  // solution_make writes to this slot and frees what it finds there when it fails, so the old
  // record must be out of its reach.
  lp->solution = nullptr;
  int st = solution_make(lp, method, ticks);
  SolutionRecord *made = lp->solution;
  // The old record returns to the slot in both cases: after a failure it stays there, and after a
  // success lp_free_solution needs it there to free it.
  lp->solution = old;
  if (st) return st;
  lp_free_solution(lp);
  lp->solution = made;
  return 0;
}

void lp_free_solution(Problem *lp) {
  if (!lp || !lp->solution) return;
  SolutionRecord *s = lp->solution;
  splx_idxlist_free(&s->superbasic_primal);
  splx_idxlist_free(&s->superbasic_dual);
  mem_free(&s->aux_block);
  for (int32_t k = 0; k < s->qc_item_count && s->qc_items; ++k) {
    mem_free(&s->qc_items[k].index);
    mem_free(&s->qc_items[k].value);
  }
  mem_free(&s->qc_items);
  // This releases all arrays carved from the block at once; pi, dj, head and the others must not
  // be freed one by one.
  mem_free(&s->block);
  mem_free(&lp->solution);
}

void lp_solution_copy_simplex(SolutionRecord *to, const SolutionRecord *from, int32_t m, int32_t cols,
                              TickCounter *ticks) {
  // The scalar header comes across whole; the storage stays the target's.
  SolutionRecord keep = *to;
  *to = *from;
  // Each member that owns or points into storage must be put back here. One left out would make
  // both records refer to the same memory, which would then be freed twice.
  to->block = keep.block;
  to->status_all = keep.status_all;
  to->x = keep.x;
  to->slack = keep.slack;
  to->pi = keep.pi;
  to->dj = keep.dj;
  to->head = keep.head;
  to->basic_cost = keep.basic_cost;
  to->basic_x = keep.basic_x;
  to->basic_lower = keep.basic_lower;
  to->basic_upper = keep.basic_upper;
  to->aux_flag = keep.aux_flag;
  to->aux_block = keep.aux_block;
  to->aux1 = keep.aux1;
  to->aux2 = keep.aux2;
  to->aux3 = keep.aux3;
  to->superbasic_primal = keep.superbasic_primal;
  to->superbasic_dual = keep.superbasic_dual;
  to->qc_items = keep.qc_items;
  to->qc_item_count = keep.qc_item_count;
  // Kept duals belong to the run they were put back for, never to a copy.
  to->duals_kept = 0;
  auto copy = [](auto *dst, const auto *src, int32_t n) {
    // An array missing on either side is skipped, so the records may come from different methods.
    // The caller must make sure that m and cols fit the arrays that are present.
    if (dst && src && n > 0) std::memcpy(dst, src, sizeof(*dst) * static_cast<size_t>(n));
  };
  copy(to->pi, from->pi, m);
  copy(to->basic_x, from->basic_x, m);
  copy(to->basic_cost, from->basic_cost, m);
  copy(to->basic_lower, from->basic_lower, m);
  copy(to->basic_upper, from->basic_upper, m);
  copy(to->head, from->head, m);
  copy(to->dj, from->dj, cols);
  copy(to->status_all, from->status_all, cols);
  // The lists are the target's own and still hold entries of its former basis, which do not belong
  // to the copied one.
  splx_idxlist_clear(&to->superbasic_primal, ticks);
  splx_idxlist_clear(&to->superbasic_dual, ticks);
  tick_add(ticks, 6 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(cols) + 1);
}

void lp_solution_mark_duals_stale(Problem *lp) {
  if (lp && lp->solution) lp->solution->duals_current = 0;
}

void lp_solution_clear_present(Problem *lp) {
  if (lp && lp->solution) lp->solution->present = 0;
}

void lp_clear_status(Problem *lp) {
  if (lp_is_valid(lp)) lp->solstat = 0;
}

// ---------------------------------------------------------------------------
// Simplex state.
int32_t lp_column_capacity(const LpData *d) {
  // The smaller of two estimates, raised where needed to cover the slack and reference columns.
  // With ncols_total 50, rowcap 20, colcap 60 and nrows 10 the estimates are 70 and 90, so the
  // result is 70 unless ncols_slack or ref_cols is larger. The second estimate equals the length
  // solution_make gives to dj and status_all.
  int64_t by_extra = static_cast<int64_t>(d->ncols_total) + (d->rowcap > 0 ? d->rowcap : 0);
  int64_t by_status = static_cast<int64_t>(d->colcap) + 3 * static_cast<int64_t>(d->nrows);
  int64_t cap = by_extra < by_status ? by_extra : by_status;
  if (cap < d->ncols_slack) cap = d->ncols_slack;
  if (cap < d->ref_cols) cap = d->ref_cols;
  return cap > INT32_MAX ? INT32_MAX : static_cast<int32_t>(cap);
}

void lp_free_iis(Problem *lp) {
  if (!lp || !lp->iis_result) return;
  IisRecord *r = lp->iis_result;
  mem_free(&r->row_ind);
  mem_free(&r->col_ind);
  mem_free(&r->row_stat);
  mem_free(&r->col_stat);
  mem_free(&lp->iis_result);
}

void lp_free_conflict(Problem *lp) {
  if (lp && lp->conflict_result) mem_free(&lp->conflict_result);
}

void lp_free_protected(Problem *lp) {
  if (!lp || !lp->protected_cols) return;
  mem_free(&lp->protected_cols->cols);
  mem_free(&lp->protected_cols);
}
