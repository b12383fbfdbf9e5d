// Crush maps and the other caches of the presolve record, the presolve status
// and index queries, protected columns, and the entry points that presolve a
// problem without solving it.
#include "presolve/crush/crush_and_uncrush.h"

#include <cstring>
#include <initializer_list>

#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_modules.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/checks.h"

namespace {

// Records of a stack in the order oldest first (the stack links newest first).
template <class R> int64_t stack_length(const R *head) {
  int64_t n = 0;
  for (const R *r = head; r; r = r->next) ++n;
  return n;
}

// Walks the stack twice: once to count the records keep accepts, once to store them in an array of
// exactly that size. The caller owns the array, but the records still belong to the stack, so a
// list must not outlive it. An empty result is a success with a null list and count 0.
template <class R, class Keep> int build_list(const R *head, bool oldest_first, Keep keep, int32_t *count,
                                              PostsolveRecord ***list, TickCounter *ticks) {
  int64_t n = 0, total = 0;
  for (const R *r = head; r; r = r->next, ++total)
    if (keep(r)) ++n;
  // Charged for the records visited, not for those kept.
  tick_add(ticks, static_cast<uint64_t>(total));
  *list = nullptr;
  *count = 0;
  if (n == 0) return 0;
  auto *a = static_cast<PostsolveRecord **>(mem_alloc(sizeof(PostsolveRecord *) * static_cast<uint64_t>(n)));
  // A count of -1 marks the list as not built, which presolve_prepare_parallel tests, so a later
  // call tries again. A count of 0 means built and empty.
  if (!a) {
    *count = -1;
    return ZRVERR_NO_MEMORY;
  }
  // The links run from newest to oldest, so an oldest-first list is filled from its back: with
  // three kept records the newest goes to slot 2 and the oldest to slot 0.
  int64_t k = oldest_first ? n - 1 : 0;
  for (const R *r = head; r; r = r->next) {
    if (!keep(r)) continue;
    // Both record types share one list type. A list built from the light stack must be cast back
    // to LightPostsolveRecord before its fields are read, as crush_map_build_mip does.
    a[k] = reinterpret_cast<PostsolveRecord *>(const_cast<R *>(r));
    k += oldest_first ? -1 : 1;
  }
  *list = a;
  *count = static_cast<int32_t>(n);
  return 0;
}

bool kind_in(int32_t kind, std::initializer_list<int32_t> kinds) {
  for (int32_t k : kinds)
    if (k == kind) return true;
  return false;
}

// Light records with a term list whose first index is a column or a marker
// of a substitution (-4, -3).
bool light_substitution(const LightPostsolveRecord *r) { return r->count > 0 && r->ind[0] >= -4 && r->ind[0] != -1 && r->ind[0] != -2; }


}  // namespace

// The first matching refusal wins, so the order of the tests decides which status a caller sees. A
// missing presolve record is refused even when checks is 0; the reduced problem is demanded only
// with CRUSH_NEED_REDUCED.
int crush_guard(const Problem *lp, unsigned checks) {
  const PresolveData *pd = lp->presolve;
  if (!pd || ((checks & CRUSH_NEED_REDUCED) && !pd->reduced)) return ZRVERR_NO_REDUCED_PROBLEM;
  if ((checks & CRUSH_GUARD_MIP) && lp_is_mip(lp)) return ZRVERR_NOT_FOR_MIP;
  // Only a continuous QP is refused here; a MIP with a quadratic objective passes this test.
  if ((checks & CRUSH_GUARD_QP) && lp_is_qp(lp) && !lp_is_mip(lp) && pd->method != 1 && pd->method != 2)
    return ZRVERR_NOT_FOR_QP;
  if ((checks & CRUSH_GUARD_QCP) && lp_is_qcp(lp)) return ZRVERR_NOT_FOR_QCP;
  if ((checks & CRUSH_GUARD_DUAL) && presolve_is_dualized(lp)) return ZRVERR_DUAL_FORMED;
  return 0;
}

// ---------------------------------------------------------------------------
// Crush maps.

int crush_map_build_lp(Problem *lp, int32_t *code, TickCounter *ticks) {
  // Starts from the column statuses, then spreads CRUSH_LOST through the substitution records. The
  // range is cut to the problem's own columns, since columns presolve added have no original value
  // to crush.
  PresolveData *pd = lp->presolve;
  int32_t n = lp->data->ncols_total < pd->col_count ? lp->data->ncols_total : pd->col_count;
  for (int32_t j = 0; j < n; ++j) {
    int32_t c = pd->col_status[j];
    // The record's -6 and -7 become CRUSH_AT_LOWER and CRUSH_AT_UPPER; other statuses, reduced
    // indices included, pass through.
    code[j] = c == -6 ? -1 : c == -7 ? -2 : c;
  }
  for (int32_t j = n; j < pd->col_count; ++j) code[j] = CRUSH_LOST;
  tick_add(ticks, static_cast<uint64_t>(pd->col_count));
  // A substitution through a column that cannot be expressed cannot be
  // expressed either.
  int32_t count = 0;
  PostsolveRecord **list = nullptr;
  // Oldest first lets one pass carry a loss along a chain. If an older record loses column 4 and a
  // newer one expresses column 7 through column 4, column 7 is lost as well; in the reverse order
  // column 7 would be tested too early.
  int st = build_list(pd->postsolve_stack, true,
                      [](const PostsolveRecord *r) { return kind_in(r->kind, {11, 13, 14, 15, 19, 21, 27}); },
                      &count, &list, ticks);
  if (st) return st;
  for (int32_t k = 0; k < count; ++k) {
    const PostsolveRecord *r = list[k];
    // These two kinds lose their column outright, whatever the codes of other columns.
    if (r->kind == 19 || r->kind == 21) {
      code[r->index] = CRUSH_LOST;
    } else if (r->kind == 15 || r->kind == 27) {
      // In kinds 15 and 27 the terms that matter sit behind the first count entries: ind[count +
      // 2] holds the end position and the terms start at count + 3. With count 2 and ind[4] equal
      // to 8, positions 5 to 7 are read.
      int32_t end = r->ind[r->count + 2];
      for (int32_t i = r->count + 3; i < end; ++i)
        if (code[r->ind[i]] == CRUSH_LOST) code[r->index] = CRUSH_LOST;
    } else {
      // In kinds 11, 13 and 14 the affected column is ind[0] and its terms start at position 3,
      // with count as the end position.
      for (int32_t i = 3; i < r->count; ++i)
        if (code[r->ind[i]] == CRUSH_LOST) code[r->ind[0]] = CRUSH_LOST;
    }
  }
  mem_free(&list);
  return 0;
}

// Works like the LP map but reads the light stack, copies the statuses unchanged and tracks a
// second property, CRUSH_SELF_TERM, which also passes from a term to the column built on it.
int crush_map_build_mip(Problem *lp, int32_t *code, TickCounter *ticks) {
  PresolveData *pd = lp->presolve;
  int32_t n = pd->orig_col_count < pd->col_count ? pd->orig_col_count : pd->col_count;
  for (int32_t j = 0; j < n; ++j) code[j] = pd->col_status[j];
  for (int32_t j = n; j < pd->col_count; ++j) code[j] = CRUSH_LOST;
  int32_t count = 0;
  PostsolveRecord **list = nullptr;
  int st = build_list(pd->light_stack, true, light_substitution, &count, &list, ticks);
  if (st) return st;
  for (int32_t k = 0; k < count; ++k) {
    const auto *r = reinterpret_cast<const LightPostsolveRecord *>(list[k]);
    int32_t col = r->col;
    // A negative first index is a marker, not a column, so it must be caught before code is
    // indexed with it. A column already lost stays lost whatever later records say.
    if (r->ind[0] < 0 || code[col] == CRUSH_LOST) {
      code[col] = CRUSH_LOST;
    } else if (r->ind[0] == col) {
      // The column appears as the first term of its own record.
      code[col] = CRUSH_SELF_TERM;
    } else {
      for (int32_t i = 0; i < r->count; ++i) {
        int32_t t = code[r->ind[i]];
        // A lost term outranks a self term, so the scan stops here but goes on after a self term.
        // With terms coded CRUSH_SELF_TERM and then CRUSH_LOST, the column is first marked as self
        // term and ends as lost.
        if (t == CRUSH_LOST) {
          code[col] = CRUSH_LOST;
          break;
        }
        if (t == CRUSH_SELF_TERM) code[col] = CRUSH_SELF_TERM;
      }
    }
  }
  mem_free(&list);
  return 0;
}

int crush_get_maps(Problem *lp, int32_t **crush_map, int32_t **reverse_map, TickCounter *ticks) {
  // A caller without a counter of its own charges the process-wide one.
  if (!ticks) ticks = tick_default_counter();
  // Each map is built on first request and kept in the record, so the returned pointers are
  // borrowed and must not be freed by the caller. A null argument means that map is neither built
  // nor returned.
  PresolveData *pd = lp->presolve;
  // Sized by the column capacity rather than the current count, plus one entry, so the arrays are
  // never empty.
  uint64_t cap = static_cast<uint64_t>(pd->col_capacity > pd->col_count ? pd->col_capacity : pd->col_count) + 1;
  if (crush_map && !pd->crush_map) {
    auto *m = static_cast<int32_t *>(mem_alloc(4 * cap));
    if (!m) return ZRVERR_NO_MEMORY;
    // The MIP map is used if the problem is a MIP now or was one according to the record.
    int st = lp_is_mip(lp) || pd->is_mip ? crush_map_build_mip(lp, m, ticks) : crush_map_build_lp(lp, m, ticks);
    if (st) {
      mem_free(&m);
      return st;
    }
    // Stored only after the build succeeded, so the record never holds a half-filled map.
    pd->crush_map = m;
  }
  if (reverse_map && !pd->reverse_col_map) {
    auto *r = static_cast<int32_t *>(mem_alloc(4 * cap));
    if (!r) return ZRVERR_NO_MEMORY;
    // Reduced indices that no column maps to keep -1, which crush_get_orig_colind hands on as
    // having no origin.
    for (uint64_t c = 0; c < cap; ++c) r[c] = -1;
    for (int32_t j = 0; j < pd->col_count; ++j)
      if (pd->col_status[j] >= 0 && static_cast<uint64_t>(pd->col_status[j]) < cap) r[pd->col_status[j]] = j;
    tick_add(ticks, cap + static_cast<uint64_t>(pd->col_count));
    pd->reverse_col_map = r;
  }
  if (crush_map) *crush_map = pd->crush_map;
  if (reverse_map) *reverse_map = pd->reverse_col_map;
  return 0;
}

// Fills the array in layers, each overriding the one before: the not-fixed marker, then the bounds
// named by the crush map, then the values in the fixing records. An out array from the caller
// needs col_count entries.
int crush_fixed_column_values(Problem *lp, double *out, TickCounter *ticks) {
  PresolveData *pd = lp->presolve;
  if (!pd) return ZRVERR_NO_REDUCED_PROBLEM;
  uint64_t cap = static_cast<uint64_t>(pd->col_capacity > pd->col_count ? pd->col_capacity : pd->col_count) + 1;
  double *v = out;
  if (!v) {
    v = static_cast<double *>(mem_alloc(8 * cap));
    if (!v) return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < pd->col_count; ++j) v[j] = CRUSH_NOT_FIXED;
  // Remembers whether the map was cached before this call. If not, it is built for this call only
  // and released at the end, so the call leaves no crush map behind.
  bool own_map = !pd->crush_map;
  int32_t *code = nullptr;
  int st = crush_get_maps(lp, &code, nullptr, ticks);
  if (st) {
    // Only an array allocated here is released; the caller's own is left alone.
    if (!out) mem_free(&v);
    return st;
  }
  // With a private copy loaded the original bounds are the record's, over
  // the copy's columns.
  const double *copy_lb = pd->copy_loaded ? pd->copy_orig_bounds : nullptr;
  // One array holds both bounds: the lower ones first, the upper ones col_capacity entries later.
  const double *copy_ub = copy_lb ? copy_lb + pd->col_capacity : nullptr;
  const int32_t orig = copy_lb ? pd->orig_col_count : lp->data->ncols_total;
  int32_t n = orig < pd->col_count ? orig : pd->col_count;
  for (int32_t j = 0; j < n; ++j) {
    if (code[j] == CRUSH_AT_LOWER) v[j] = copy_lb ? copy_lb[j] : crush_user_bound(lp, j, true);
    if (code[j] == CRUSH_AT_UPPER) v[j] = copy_ub ? copy_ub[j] : crush_user_bound(lp, j, false);
  }
  // Newest first: the oldest fixing of a column writes last and decides.
  if (lp_is_mip(lp) || pd->is_mip) {
    // A light record without terms is a fixing and its value is final. Lost and self-term columns
    // are skipped, because their value does not follow from the fixing alone.
    for (const LightPostsolveRecord *r = pd->light_stack; r; r = r->next)
      if (r->count < 1 && code[r->col] != CRUSH_LOST && code[r->col] != CRUSH_SELF_TERM) v[r->col] = r->value;
  } else {
    // Each fixing kind keeps its value in a different place. Kind 8 stores a right-hand side and a
    // coefficient: value1 of 6 and val[0] of 2 fix the column at 3.
    for (const PostsolveRecord *r = pd->postsolve_stack; r; r = r->next) {
      if (r->kind == 3) v[r->index] = r->value2;
      if (r->kind == 5) v[r->index] = r->value3;
      if (r->kind == 8) v[r->ind[0]] = r->value1 / r->val[0];
    }
  }
  tick_add(ticks, static_cast<uint64_t>(n + pd->col_count));
  if (own_map) mem_free(&pd->crush_map);
  // Ownership passes to the record here, so the array must not be freed by this function's caller.
  if (!out) pd->fixed_values = v;
  return 0;
}

// ---------------------------------------------------------------------------
// Record lists of the form operations.

int presolve_crush_records_lp(PresolveData *pd, TickCounter *ticks) {
  return build_list(pd->postsolve_stack, true,
                    [](const PostsolveRecord *r) { return kind_in(r->kind, {3, 4, 5, 8, 11, 12, 13, 14, 15, 23, 27}); },
                    &pd->crush_form_count, &pd->crush_form_list, ticks);
}

// Keeps fixings and records whose first index is a column. The count is tested first so that the
// index list of an empty record is not read.
int presolve_crush_records_mip(PresolveData *pd, TickCounter *ticks) {
  return build_list(pd->light_stack, true,
                    [](const LightPostsolveRecord *r) { return r->count < 1 || r->ind[0] >= 0; },
                    &pd->crush_form_count, &pd->crush_form_list, ticks);
}

int presolve_uncrush_records_lp(PresolveData *pd, TickCounter *ticks) {
  return build_list(pd->postsolve_stack, false,
                    [](const PostsolveRecord *r) { return kind_in(r->kind, {19, 21, 25}); },
                    &pd->uncrush_form_count, &pd->uncrush_form_list, ticks);
}

int presolve_uncrush_records_mip(PresolveData *pd, TickCounter *ticks) {
  return build_list(pd->light_stack, false,
                    [](const LightPostsolveRecord *r) {
                      // Takes fixings, self terms and the markers -7 to -3. Markers -1 and -2 are
                      // left out.
                      return r->count < 1 || r->ind[0] == r->col || (r->ind[0] >= -7 && r->ind[0] <= -3);
                    },
                    &pd->uncrush_form_count, &pd->uncrush_form_list, ticks);
}

// Does all building before threads start: slot arrays, dense vectors, maps, fixed values, then the
// record lists. Whatever exists already is kept, so repeated calls only add what is absent.
int presolve_prepare_parallel(Environment *env, Problem *lp, int32_t threads) {
  PresolveData *pd = lp->presolve;
  if (!pd) return 0;
  TickCounter *ticks = env_counter(env);
  if (pd->thread_count < threads || !pd->slot_dense || !pd->slot_index) {
    // The slot arrays grow but do not shrink: with 8 slots present and 4 threads asked for, a
    // rebuild still makes 8.
    int32_t n = pd->thread_count > threads ? pd->thread_count : threads;
    auto *dense = static_cast<double **>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(double *)));
    auto *index = static_cast<int32_t **>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(int32_t *)));
    // Both arrays must exist before the old ones are touched, so a failure leaves the record as it
    // was.
    if (!dense || !index) {
      mem_free(&dense);
      mem_free(&index);
      return ZRVERR_NO_MEMORY;
    }
    // Only the pointers move to the new arrays; the vectors themselves stay where they are, which
    // is why just the outer arrays are freed below.
    for (int32_t k = 0; k < pd->thread_count; ++k) {
      if (pd->slot_dense) dense[k] = pd->slot_dense[k];
      if (pd->slot_index) index[k] = pd->slot_index[k];
    }
    mem_free(&pd->slot_dense);
    mem_free(&pd->slot_index);
    pd->slot_dense = dense;
    pd->slot_index = index;
    pd->thread_count = n;
  }
  uint64_t cap = static_cast<uint64_t>(pd->col_capacity > pd->col_count ? pd->col_capacity : pd->col_count) + 1;
  for (int32_t k = 0; k < threads; ++k) {
    if (pd->slot_dense[k]) continue;
    pd->slot_dense[k] = static_cast<double *>(mem_calloc(cap, sizeof(double)));
    // Vectors made so far stay in the record, and a later call continues with the slots still
    // empty.
    if (!pd->slot_dense[k]) return ZRVERR_NO_MEMORY;
  }
  int32_t *code = nullptr, *rev = nullptr;
  // The maps come before the fixed values on purpose: crush_fixed_column_values then finds the
  // crush map cached and does not discard it.
  int st = crush_get_maps(lp, &code, &rev, ticks);
  if (!st && !pd->fixed_values) st = crush_fixed_column_values(lp, nullptr, ticks);
  bool mip = pd->is_mip != 0;
  // A negative count means not built yet. The record's own MIP flag chooses the stack, because the
  // lists must match the presolve that wrote the records.
  if (!st && pd->crush_form_count < 0)
    st = mip ? presolve_crush_records_mip(pd, ticks) : presolve_crush_records_lp(pd, ticks);
  if (!st && pd->uncrush_form_count < 0)
    st = mip ? presolve_uncrush_records_mip(pd, ticks) : presolve_uncrush_records_lp(pd, ticks);
  return st;
}

// ---------------------------------------------------------------------------
// Status and index queries.

int presolve_get_prestat_mip(Environment *env, Problem *lp, int32_t *prestat, int32_t *col_status,
                             int32_t *row_status, int32_t *reduced_col_origin, int32_t *reduced_row_origin) {
  // Without a presolve record only prestat is written and the other outputs stay untouched. The
  // guard therefore applies only to problems that were presolved.
  PresolveData *pd = lp->presolve;
  if (!pd) {
    if (prestat) *prestat = 0;
    return 0;
  }
  if (int st = crush_guard(lp, CRUSH_GUARD_QP | CRUSH_GUARD_DUAL)) return st;
  if (prestat) *prestat = pd->reduced ? 1 : 2;
  TickCounter *ticks = env_counter(env);
  const LpData *d = lp->data;
  if (col_status || reduced_col_origin) {
    int32_t *code = nullptr;
    if (int st = crush_get_maps(lp, &code, nullptr, ticks)) return st;
    // Covers structural columns only; range columns are not reported.
    int32_t n = d->ncols < pd->col_count ? d->ncols : pd->col_count;
    // CRUSH_SELF_TERM is internal to the map and is shown to callers as CRUSH_SUBSTITUTED.
    if (col_status)
      for (int32_t j = 0; j < n; ++j) col_status[j] = code[j] == CRUSH_SELF_TERM ? CRUSH_SUBSTITUTED : code[j];
    if (reduced_col_origin && pd->reduced) {
      // Only the reduced problem's own columns have a place in the output.
      int32_t rn = pd->reduced->data->ncols;
      for (int32_t j = 0; j < pd->col_count; ++j) {
        int32_t c = pd->col_status[j];
        // An extended column has no index the caller knows, and a column with a negative map code
        // cannot be crushed, so both give -1.
        if (c >= 0 && c < rn) reduced_col_origin[c] = j < d->ncols && code[j] >= 0 ? j : -1;
      }
    }
  }
  if (pd->reduced && (row_status || reduced_row_origin)) {
    int32_t m = d->nrows < pd->row_count ? d->nrows : pd->row_count;
    // Row fates are worked out once in a scratch array, since both outputs depend on them and
    // either may be absent.
    auto *fate = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(m > 0 ? m : 1)));
    if (!fate) return ZRVERR_NO_MEMORY;
    const LpData *rd = pd->reduced->data;
    for (int32_t i = 0; i < m; ++i) {
      // For example, a row of sense L kept as reduced row 5 with sense E gets -3 instead of 5.
      int32_t r = pd->row_status[i];
      // A row presolve turned into an equality is reported as such.
      fate[i] = r >= 0 && r < rd->nrows && d->sense[i] != 'E' && rd->sense[r] == 'E' ? -3 : r;
    }
    if (row_status) std::memcpy(row_status, fate, 4 * static_cast<size_t>(m));
    if (reduced_row_origin) {
      // Preset to -1 because the next loop writes only rows with a fate of 0 or more. A reduced
      // row whose original became an equality thus keeps -1.
      for (int32_t r = 0; r < rd->nrows; ++r) reduced_row_origin[r] = -1;
      for (int32_t i = 0; i < m; ++i)
        if (fate[i] >= 0 && fate[i] < rd->nrows) reduced_row_origin[fate[i]] = i;
    }
    tick_add(ticks, static_cast<uint64_t>(m) + static_cast<uint64_t>(rd->nrows));
    mem_free(&fate);
  }
  return 0;
}

int presolve_get_prestat(Environment *env, Problem *lp, int32_t *prestat, int32_t *col_status, int32_t *row_status,
                         int32_t *reduced_col_origin, int32_t *reduced_row_origin) {
  if (!prestat && !col_status && !row_status && !reduced_col_origin && !reduced_row_origin)
    return ZRVERR_NULL_POINTER;
  return presolve_get_prestat_mip(env, lp, prestat, col_status, row_status, reduced_col_origin, reduced_row_origin);
}

// Without a reduced problem the index maps to itself. If the map cannot be built, col also comes
// back unchanged, so only status tells that case apart.
int32_t crush_get_orig_colind(Environment *env, Problem *lp, int32_t col, int *status) {
  if (status) *status = 0;
  PresolveData *pd = lp->presolve;
  if (!pd || !pd->reduced) return col;
  if (col < 0 || col >= pd->col_capacity) return -1;
  int32_t *rev = nullptr;
  if (int st = crush_get_maps(lp, nullptr, &rev, env_counter(env))) {
    if (status) *status = st;
    return col;
  }
  int32_t j = rev[col], n = lp->data->ncols;
  // Extended columns are encoded as negative numbers: with 10 structural columns, extended column
  // 12 is returned as -3.
  return j < n ? j : n - j - 1;
}

int32_t crush_get_orig_rowind(Environment *, Problem *lp, int32_t row, int *status) {
  if (status) *status = 0;
  PresolveData *pd = lp->presolve;
  if (!pd || !pd->reduced) return row;
  if (row < 0) return -1;
  // No reverse row map is cached, so every call scans the rows and costs time in proportion to
  // their number.
  int32_t m = lp->data->nrows < pd->row_count ? lp->data->nrows : pd->row_count;
  for (int32_t i = 0; i < m; ++i)
    if (pd->row_status[i] == row) return i;
  return -1;
}

void presolve_sos_map_get(Problem *lp, int32_t set, int32_t *out) {
  const PresolveData *pd = lp->presolve;
  *out = pd && set >= 0 && set < pd->sos_count && pd->sos_status ? pd->sos_status[set] : -1;
}

// Finds the original set by replaying which sets survive, counting survivors until the count
// reaches the reduced position. If sets 0, 2 and 3 survive, reduced set 1 is original set 2. The
// tests here must agree with those that decide which sets enter the reduced problem.
void presolve_sos_orig_index(Problem *lp, int32_t *out, int32_t set, TickCounter *ticks) {
  *out = -1;
  const PresolveData *pd = lp->presolve;
  if (!pd || !pd->reduced || !lp->data->sos || !pd->reduced->data->sos) return;
  const SosStore *s = lp->data->sos;
  if (set < 0 || set >= s->count) return;
  int32_t rank = 0;
  for (int32_t k = 0; k < s->count; ++k) {
    int64_t b = s->begins[k], e = s->begins[k + 1];
    tick_add(ticks, static_cast<uint64_t>(e - b));
    // A set of type 1 needs at least two members to count, another type at least three; smaller
    // sets take no rank.
    if (!((s->types[k] == '1' && e - b > 1) || (s->types[k] != '1' && e - b > 2))) continue;
    bool kept = false;
    // One member left in the reduced problem is enough to keep the set.
    for (int64_t p = b; p < e && !kept; ++p) kept = pd->col_status[s->members[p]] >= 0;
    if (!kept) continue;
    // Compares before incrementing, so ranks count from 0.
    if (rank++ == set) {
      *out = k;
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Protected columns.

int presolve_copy_protected(Environment *env, Problem *lp, int32_t count, const int32_t *cols) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  // Pending edits may change the number of columns, so they are applied before the indices are
  // checked against it.
  if (int st = lp_flush_pending(env, lp)) return st;
  if (count < 0) return ZRVERR_BAD_ARGUMENT;
  if (count > 0 && !cols) return ZRVERR_NULL_POINTER;
  // Checked before the current list is dropped: presolve marks each index in
  // a per-column array, and a refused call must keep the old list.
  if (count > 0) {
    int st = util_check_index_array_unique(env, 'c', lp->data->ncols, count, cols);
    // A negative result is an error status and is passed on; a positive one reports a repeated
    // index.
    if (st < 0) return st;
    if (st) return ZRVERR_DUPLICATE_ENTRY;
  }
  // The new list is complete before the old one is freed, so running out of memory also keeps the
  // old list, and cols may even point into it. A count of 0 leaves this null and clears the
  // protection.
  ProtectedCols *fresh = nullptr;
  if (count > 0) {
    fresh = static_cast<ProtectedCols *>(mem_calloc(1, sizeof(ProtectedCols)));
    if (fresh) fresh->cols = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(count)));
    if (!fresh || !fresh->cols) {
      if (fresh) mem_free(&fresh->cols);
      mem_free(&fresh);
      return ZRVERR_NO_MEMORY;
    }
    fresh->count = count;
    std::memcpy(fresh->cols, cols, 4 * static_cast<size_t>(count));
  }
  if (lp->protected_cols) {
    mem_free(&lp->protected_cols->cols);
    mem_free(&lp->protected_cols);
  }
  lp->protected_cols = fresh;
  return 0;
}

int presolve_get_protected(Environment *env, Problem *lp, int32_t *count, int32_t *cols, int32_t space,
                           int32_t *surplus) {
  // Outputs are reset before the checks so that a refused call does not leave old numbers in them.
  if (count) *count = 0;
  if (surplus) *surplus = 0;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (!surplus) return ZRVERR_NULL_POINTER;
  int32_t have = lp->protected_cols ? lp->protected_cols->count : 0;
  *surplus = space - have;
  // Calling with space 0 is a way to ask for the size: with 5 protected columns surplus becomes -5
  // and the status says the array is too short. The count stays 0 in that case.
  if (*surplus < 0) return ZRVERR_ARRAY_TOO_SHORT;
  if (space > 0) {
    if (!cols || !count) return ZRVERR_NULL_POINTER;
    *count = have;
    if (have) std::memcpy(cols, lp->protected_cols->cols, 4 * static_cast<size_t>(have));
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Entry points.

int presolve_presolve(Environment *env, Problem *lp, int32_t method) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  // The environment's current problem is switched for the duration of the call. The steps below
  // record their status instead of returning, so that the restore at the end is always reached.
  Problem *before = env->current_lp;
  env->current_lp = lp;
  int st = lp_flush_pending(env, lp);
  if (!st) {
    // Runs only after a successful flush, so that pending edits are already part of the problem.
    lp_unscale(env, lp);
    // A MIP goes to the MIP's own presolve (never to the LP presolve, which
    // would drop its integrality); the method does not apply to it.
    if (lp_is_mip(lp))
      st = presolve_modules_presolve_mip_entry(env, lp);
    else if (lp_is_qp(lp))
      st = presolve_for_method(env, lp, method);
    else
      st = presolve_lp(env, lp, method);
  }
  env->current_lp = before;
  return st;
}

// Returns 0 in every case, so callers must test the pointer itself. Null can mean no presolve
// record, nothing left after presolve, or a reduced problem that is held back.
int presolve_get_redlp(Environment *env, Problem *lp, Problem **out) {
  *out = nullptr;
  if (!lp->presolve) return 0;
  Problem *red = lp->presolve->reduced;
  // The reduced problem of a MIP search is the search's own while no MIP
  // callback asks for it and the search is not the plain branch and cut.
  if (red && env && !env_has_mip_callbacks(env) && kParamMipsearch.get(env) != 1 &&
      presolve_modules_has_mip_search(red))
    return 0;
  *out = red;
  return 0;
}

// ---------------------------------------------------------------------------
// Cores of the exported functions whose checks go beyond the table's.

int uncrush_x_api(Environment *env, Problem *lp, double *x, const double *reduced_x) {
  // Passing the structural count as length keeps range columns out of x, so the caller's array
  // needs ncols entries.
  return uncrush_x(env, lp, x, reduced_x, lp->data->ncols);
}

int uncrush_pi_api(Environment *env, Problem *lp, double *pi, const double *reduced_pi) {
  if (lp_is_qp(lp)) return ZRVERR_NOT_FOR_QP;
  if (!pi || !reduced_pi) return ZRVERR_NULL_POINTER;
  // The null x is allowed because problems with a quadratic objective were turned away above.
  return uncrush_pi(env, lp, pi, reduced_pi, nullptr);
}

int qpuncrush_pi_api(Environment *env, Problem *lp, double *pi, const double *reduced_pi, const double *x) {
  if (!lp_is_qp(lp)) return ZRVERR_NOT_QP;
  if (!x) return ZRVERR_NULL_POINTER;
  return uncrush_pi(env, lp, pi, reduced_pi, x);
}

int crush_form_api(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *val,
                   int32_t *count_out, double *offset_out, int32_t *ind_out, double *val_out) {
  // The final 1 asks for reduced column indices in the output form.
  return crush_form(env, lp, count, ind, val, count_out, offset_out, ind_out, val_out, 1);
}
