// Implied-bound rows of the node LP: which candidates become rows and which
// rows leave, adding the rows, and whether implied-bound separation is worth
// running at the node.
#include <cmath>
#include <cstring>
#include <limits>

#include "mip/lp/node_local_lists.h"
#include "mip/run/control_record.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "solution/query.h"

// Keeps the implied-bound rows of a node LP in step with the bounds proposed for the node, and
// estimates whether more separation pays. An update matches the candidates against the control
// record's list of present rows, appends rows for new or clearly better bounds, then deletes the
// rows they replace. Additions come first so that the marked row numbers still hold when rows are
// deleted. Matching uses a map on the control record that must be all -1 between calls. The
// implication table is reached through the hook record defined here, which starts out empty, so
// the functions test the hooks they need.
MipImplicationHooks mip_implication_hooks{};

namespace {

// Absolute tolerance: bound values this close count as equal, and a column whose bounds are this
// close counts as fixed.
constexpr double kSameBound = 1e-10;
// A candidate replaces a row only when its distance from the entry's own bound is below this share
// of the row's distance, so small gains do not exchange rows.
constexpr double kReplaceRatio = 0.95;

// The entry map holds, at the implication entry of each node_impls entry i,
// its state while the candidates are matched: i while no candidate named it,
// then kept or replaced (both keep i). -1 everywhere else.
constexpr int32_t kept_state(int32_t i) { return -2 - 2 * i; }
// For position 3 this gives -9, while kept_state gives -8; -2 minus the code is then 7 or 6, and
// its parity tells the two apart. Neither can collide with -1 or with a plain position, which is
// never negative.
constexpr int32_t replaced_state(int32_t i) { return -3 - 2 * i; }
bool decided(int32_t v) { return v <= -2; }
bool is_replaced(int32_t v) { return decided(v) && (-2 - v) % 2 == 1; }
bool is_kept(int32_t v) { return decided(v) && !is_replaced(v); }

// The map sized for the implication table, all -1.
int ensure_entry_map(MipControl *control, int64_t entries) {
  // A map that is large enough is reused without clearing, which works only because the reconcile
  // step resets each element it wrote before it returns.
  if (control->impl_position && control->impl_position_size >= entries) return 0;
  const int64_t n = entries > 0 ? entries : 1;
  auto *map = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(n) * sizeof(int32_t)));
  if (!map) return ZRVERR_NO_MEMORY;
  for (int64_t k = 0; k < n; ++k) map[k] = -1;
  // The old map is freed only once the new one exists, so a failed allocation leaves the control
  // record as it was.
  mem_free(&control->impl_position);
  control->impl_position = map;
  control->impl_position_size = n;
  return 0;
}

// Distance of a bound value from the entry's own bound, in the entry's sense.
double distance(const ImplicationEntry &e, double value) { return e.sense == 'U' ? value - e.value : e.value - value; }

}  // namespace

// Marks the LP rows that leave, lists the candidates that become rows, and compacts the list to
// the rows that stay; the LP itself is not touched. With replace set, rows that no candidate names
// stay. Without it the candidates are the complete wanted set, so such rows leave. Marks are only
// ever set here, so the caller must pass them cleared and long enough for every listed row number.
int mipdata_local_impl_reconcile(Environment *, MipSolveRecord *rec, MipControl *control,
                                 const ImplCandidateList *candidates, int32_t *n_add, int32_t *add_positions,
                                 int32_t *n_removed, int32_t *row_marks, int32_t *positions, int replace) {
  *n_add = 0;
  *n_removed = 0;
  LocalImplicationList *local = control->node_impls;
  if (!candidates) {
    // A null candidate list means that no row is wanted. With a null local list n is 0, so the
    // loop never reads through it.
    const int32_t n = mipdata_local_impl_count(local);
    for (int32_t i = 0; i < n; ++i) row_marks[local->rows[i]] = 1;
    if (local) local->count = 0;
    *n_removed = n;
    return 0;
  }
  const int32_t nc = candidates->count;
  if (mipdata_local_impl_count(local) == 0) {
    if (!local)
      if (int st = mipdata_local_impl_create(&control->node_impls)) return st;
    for (int32_t j = 0; j < nc; ++j) add_positions[j] = j;
    *n_add = nc;
    return 0;
  }
  const int32_t nl = local->count;
  // Equal entries in the same order with equal values need no change, which is settled here
  // without the map or the hooks.
  if (!replace && nl == nc) {
    bool same = true;
    for (int32_t i = 0; i < nl && same; ++i)
      same = local->entries[i] == candidates->entries[i] &&
             std::fabs(local->values[i] - candidates->values[i]) <= kSameBound;
    if (same) {
      for (int32_t i = 0; positions && i < nl; ++i) positions[i] = i;
      return 0;
    }
  }
  const MipImplicationHooks &h = mip_implication_hooks;
  if (!h.count || (replace && !h.get_entry)) return ZRVERR_UNSUPPORTED;
  const int64_t table = h.count(rec);
  // Entries index the map directly further down, so both lists are checked before anything is
  // written to it.
  for (int32_t i = 0; i < nl; ++i)
    if (local->entries[i] < 0 || local->entries[i] >= table) return ZRVERR_INDEX_RANGE;
  for (int32_t j = 0; j < nc; ++j)
    if (candidates->entries[j] < 0 || candidates->entries[j] >= table) return ZRVERR_INDEX_RANGE;
  if (int st = ensure_entry_map(control, table)) return st;
  int32_t *map = control->impl_position;
  for (int32_t i = 0; i < nl; ++i) map[local->entries[i]] = i;

  int st = 0;
  int32_t adds = 0;
  for (int32_t j = 0; j < nc && !st; ++j) {
    const int64_t e = candidates->entries[j];
    const int32_t v = map[e];
    if (v == -1) {
      add_positions[adds++] = j;
      continue;
    }
    if (decided(v)) continue;  // a second candidate for the same entry
    const double f = candidates->values[j], g = local->values[v];
    bool keep;
    if (!replace) {
      keep = std::fabs(f - g) <= kSameBound;
    } else {
      ImplicationEntry info{};
      if ((st = h.get_entry(rec, e, &info))) break;
      // For sense 'U', an own bound of 0 and a row value of 10, a candidate of 9.6 keeps the row
      // (9.6 >= 9.5), while one of 9 replaces it.
      keep = distance(info, f) >= kReplaceRatio * distance(info, g);
    }
    if (keep) {
      map[e] = kept_state(v);
      if (positions) positions[v] = j;
    } else {
      map[e] = replaced_state(v);
      add_positions[adds++] = j;
    }
  }
  if (st) {
    // Only the elements of listed entries were written, so this restores the whole map; the list
    // itself has not changed yet.
    for (int32_t i = 0; i < nl; ++i) map[local->entries[i]] = -1;
    return st;
  }
  // Compaction in order; the map goes back to -1 as it is read.
  int32_t w = 0, removed = 0;
  for (int32_t i = 0; i < nl; ++i) {
    const int32_t v = map[local->entries[i]];
    map[local->entries[i]] = -1;
    const bool remove = replace ? is_replaced(v) : !is_kept(v);
    if (remove) {
      row_marks[local->rows[i]] = 1;
      ++removed;
      continue;
    }
    local->entries[w] = local->entries[i];
    local->values[w] = local->values[i];
    local->rows[w] = local->rows[i];
    // w never passes i, so positions[i], still in the old numbering, is read before its slot is
    // reused. A row that stays without a matching candidate gets -1.
    if (positions) positions[w] = is_kept(v) ? positions[i] : -1;
    ++w;
  }
  local->count = w;
  *n_removed = removed;
  *n_add = adds;
  return 0;
}

// Turns each chosen candidate into one LP row and records its entry, value and row number.
// Arguments, hook and room are checked before the first row goes in. After an error the rows
// already added remain in both the LP and the list, so the two still agree.
int mipdata_local_impl_add_rows(Environment *env, Problem *problem, MipSolveRecord *rec, Problem *node_lp,
                                MipControl *control, const ImplCandidateList *candidates, int32_t n,
                                const int32_t *add_positions, TickCounter *ticks) {
  LocalImplicationList *local = control->node_impls;
  if (!local) return ZRVERR_NULL_POINTER;
  if (n <= 0) return 0;
  if (!candidates || !add_positions) return ZRVERR_NULL_POINTER;
  for (int32_t k = 0; k < n; ++k)
    if (add_positions[k] < 0 || add_positions[k] >= candidates->count) return ZRVERR_INDEX_RANGE;
  if (!mip_implication_hooks.build_row) return ZRVERR_UNSUPPORTED;
  // Room for every entry first: a row added always gets its entry.
  if (int st = mipdata_local_impl_reserve(local, int64_t{local->count} + n)) return st;
  const int32_t ncols = control->ncols;
  int32_t *ind = mip_scratch_get_int(control, ncols);
  double *val = mip_scratch_get_dbl(control, ncols);
  int st = !ind || !val ? ZRVERR_NO_MEMORY : 0;
  int32_t added = 0;
  for (int32_t k = 0; k < n && !st; ++k) {
    const int32_t j = add_positions[k];
    const int64_t entry = candidates->entries[j];
    const double value = candidates->values[j];
    int32_t nnz = 0;
    double rhs = 0.0;
    st = mip_implication_hooks.build_row(env, problem, rec, node_lp, entry, value, &nnz, ind, val, &rhs, ticks);
    const int64_t beg = 0;
    const char sense = 'L';
    // An appended row takes the current row count as its number, and comparing the count
    // afterwards shows whether the LP took it.
    const int32_t row = query_get_numrows(node_lp);
    if (!st) st = chg_add_rows(env, node_lp, 0, 1, nnz, &rhs, &sense, &beg, ind, val, nullptr, nullptr);
    // A row the LP took, even with a failure reported after, gets its entry
    // (room was made above).
    if (query_get_numrows(node_lp) > row) {
      mipdata_local_impl_append(local, entry, value, row);
      ++added;
    }
  }
  // Rows added before an error are flushed too, and the loop's error takes precedence over that of
  // the flush.
  const int flushed = added > 0 ? lp_flush_pending(env, node_lp) : 0;
  if (ind) mip_scratch_put_int(control, &ind, ncols);
  if (val) mip_scratch_put_dbl(control, &val, ncols);
  return st ? st : flushed;
}

// Runs the reconcile step in replacement mode on the candidates gathered at the node, then applies
// its result to the LP. Without candidates nothing changes.
int mipdata_local_impl_update_rows(Environment *env, Problem *problem, MipSolveRecord *rec, Problem *node_lp,
                                   MipControl *control, int32_t *added, int32_t *removed) {
  *added = 0;
  *removed = 0;
  if (!control || !lp_is_valid(node_lp)) return ZRVERR_NULL_POINTER;
  ImplCandidateList *candidates = control->impl_candidates;
  const int32_t nc = mipdata_impl_cand_len(candidates);
  if (nc == 0) return 0;
  // Marks for every row the LP will hold: the added rows are never marked.
  const int32_t m = query_get_numrows(node_lp);
  // Deletion runs on the LP after the additions: with 100 rows and 5 candidates, up to 105 marks
  // are read, and those from 100 on keep the zero from the allocation.
  const int64_t room = int64_t{m} + nc;
  auto *marks = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(room), sizeof(int32_t)));
  auto *adds = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(nc) * sizeof(int32_t)));
  int st = !marks || !adds ? ZRVERR_NO_MEMORY : 0;
  int32_t n_add = 0, n_removed = 0;
  if (!st)
    st = mipdata_local_impl_reconcile(env, rec, control, candidates, &n_add, adds, &n_removed, marks, nullptr, 1);
  // The added count is taken from the LP rather than from n_add, so it also covers rows that went
  // in before a failure.
  const int32_t before = m;
  if (!st && n_add > 0)
    st = mipdata_local_impl_add_rows(env, problem, rec, node_lp, control, candidates, n_add, adds, env_counter(env));
  *added = query_get_numrows(node_lp) - before;
  if (!st && n_removed > 0) {
    st = mip_node_delete_marked_rows(env, node_lp, control, marks, env_counter(env));
    if (!st) st = lp_flush_pending(env, node_lp);
    if (!st) *removed = n_removed;
  }
  mem_free(&marks);
  mem_free(&adds);
  // Candidates serve one update only, so they are dropped after a failure as well; their arrays
  // stay for reuse.
  mipdata_impl_cand_clear(candidates);
  return st;
}

// Counts the columns for which an implied bound cuts off the node solution and the node's own
// bounds have already moved well towards that entry's value. The count is 0 when data or hooks are
// lacking, and stays 0 on an error.
int mipdata_local_impl_useful_count(Environment *env, Problem *problem, MipSolveRecord *rec, MipControl *control,
                                    int32_t *count) {
  *count = 0;
  const double *lb = nullptr, *ub = nullptr;
  // The node bounds come from whichever of the two cached pairs belongs to the current node; if
  // neither does, there is nothing to measure against.
  if (control->node_id == control->cached_node_a && control->lb_a && control->ub_a) {
    lb = control->lb_a;
    ub = control->ub_a;
  } else if (control->node_id == control->cached_node_b && control->lb_b && control->ub_b) {
    lb = control->lb_b;
    ub = control->ub_b;
  } else {
    return 0;
  }
  const MipImplicationHooks &h = mip_implication_hooks;
  // Without an implication table no implied bound exists.
  if (!h.count || !h.get_entry || !h.best_bound || !h.row_slack) return 0;
  const double *x = control->node_x;
  if (!x || !rec || !rec->glob_lb || !rec->glob_ub || !problem) return 0;
  const int32_t ncols = control->ncols;
  const int32_t nrows = query_get_numrows(problem);
  TickCounter *ticks = env_counter(env);
  auto *slacks = static_cast<double *>(mem_alloc(static_cast<uint64_t>(nrows > 0 ? nrows : 1) * sizeof(double)));
  double *glb = mip_scratch_get_dbl(control, ncols);
  double *gub = mip_scratch_get_dbl(control, ncols);
  int st = !slacks || !glb || !gub ? ZRVERR_NO_MEMORY : 0;
  // Slacks of the rows some implication refers to.
  const int64_t table = st ? 0 : h.count(rec);
  // NaN stands for a slack not computed yet, so a row named by several implications is normally
  // evaluated once.
  for (int32_t r = 0; r < nrows && !st; ++r) slacks[r] = std::numeric_limits<double>::quiet_NaN();
  for (int64_t e = 0; e < table && !st; ++e) {
    ImplicationEntry info{};
    if ((st = h.get_entry(rec, e, &info))) break;
    // Implying indices from ncols on name rows: with 10 columns, 12 is row 2. Smaller ones give a
    // negative r and are passed over.
    const int32_t r = info.implying - ncols;
    if (r >= 0 && r < nrows && std::isnan(slacks[r])) slacks[r] = h.row_slack(problem, rec, r, x, ticks);
  }
  if (!st) {
    // These are copies because the values of the present implied-bound rows are written over them
    // next, and the record's global bounds must not change.
    std::memcpy(glb, rec->glob_lb, sizeof(double) * static_cast<size_t>(ncols));
    std::memcpy(gub, rec->glob_ub, sizeof(double) * static_cast<size_t>(ncols));
    const LocalImplicationList *local = control->node_impls;
    for (int32_t i = 0; i < mipdata_local_impl_count(local) && !st; ++i) {
      ImplicationEntry info{};
      if ((st = h.get_entry(rec, local->entries[i], &info))) break;
      if (info.column < 0 || info.column >= ncols) continue;
      (info.sense == 'U' ? gub : glb)[info.column] = local->values[i];
    }
  }
  const char *ctype = problem->data ? problem->data->ctype : nullptr;
  int32_t useful = 0;
  for (int32_t j = 0; j < ncols && !st; ++j) {
    if (ctype && ctype[j] == 'B') continue;
    if (std::fabs(ub[j] - lb[j]) <= kSameBound) continue;
    for (char dir : {'L', 'U'}) {
      double bound = 0.0;
      const int64_t e = h.best_bound(rec, j, dir, lb, ub, x, slacks, &bound, ticks);
      if (e < 0) continue;
      const double violation = dir == 'L' ? bound - x[j] : x[j] - bound;
      if (violation <= 0.01) continue;
      ImplicationEntry info{};
      if ((st = h.get_entry(rec, e, &info))) break;
      const double o = info.value;
      // t runs from the node bound to the entry's value, g from the global bound or the value of a
      // present row. With o = 0 and gub = 100, a node upper bound of 60 counts (60 < 75) and one
      // of 80 does not.
      const double t = dir == 'L' ? o - lb[j] : ub[j] - o;
      const double g = dir == 'L' ? o - glb[j] : gub[j] - o;
      if (t < 0.75 * g && t < 1e6) {
        ++useful;
        // One direction is enough, so a column adds at most 1 to the count.
        break;
      }
    }
  }
  mem_free(&slacks);
  if (glb) mip_scratch_put_dbl(control, &glb, ncols);
  if (gub) mip_scratch_put_dbl(control, &gub, ncols);
  if (!st) *count = useful;
  return st;
}
