/*
 * Hangs a private copy of a pseudo-cost table on a problem as an attached record, and translates
 * such tables between a problem's columns and those of its presolved problem. The address of
 * kKeptRecord is the key that finds the record again, so storing, reading and dropping all meet in
 * one record. The two reduced variants build a table in the target's columns: reading hands it to
 * the caller, while storing passes it to branch_pseudocost_keep, which copies it, and then frees
 * it. A missing table or a foreign presolved problem counts as nothing to do and returns 0.
 */
#include "mip/branch/pseudocost_keep.h"

#include "mip/branch/pseudo_costs.h"
#include "model/attached.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "runtime/status_codes.h"

namespace {

// Serves both as the record's release hook and as the first step of a store. The null data pointer
// left behind lets a record that stays attached be refilled.
void release(Environment *, Problem *, AttachedRecord *rec, TickCounter *) {
  auto *t = static_cast<PseudoCostTable *>(rec->data);
  branch_pseudocost_free(&t);
  rec->data = nullptr;
}

// Column indices moved: the statistics no longer belong to their columns.
void deleted(Environment *, Problem *, AttachedRecord *rec, char kind, const int32_t *, int32_t, TickCounter *) {
  if (kind != 'c') return;
  auto *t = static_cast<PseudoCostTable *>(rec->data);
  branch_pseudocost_free(&t);
  rec->data = nullptr;
}

// Clones of the problem go without the statistics.
constexpr AttachedRecordOps kKeptRecord = {release, nullptr, nullptr, deleted, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

int branch_pseudocost_keep(Environment *env, Problem *lp, PseudoCostTable *table) {
  AttachedRecord *rec = lp_record_find(lp, &kKeptRecord);
  // The old table goes before the copy is made, so a failed clone leaves no stale statistics. The
  // argument must therefore not be the table already kept on lp.
  if (rec) release(env, lp, rec, nullptr);
  // Passing no table thus just clears what was kept.
  if (!table) return 0;
  PseudoCostTable *copy = nullptr;
  if (int st = branch_pseudocost_clone_n(env, &copy, branch_pseudocost_count(table), table)) return st;
  if (!rec) rec = lp_record_attach(lp, &kKeptRecord, copy);
  if (!rec) {
    // No record owns the copy yet, so it has to be freed here.
    branch_pseudocost_free(&copy);
    return ZRVERR_NO_MEMORY;
  }
  rec->data = copy;
  return 0;
}

PseudoCostTable *branch_pseudocost_kept(const Problem *lp) {
  const AttachedRecord *rec = lp ? lp_record_find(lp, &kKeptRecord) : nullptr;
  return rec ? static_cast<PseudoCostTable *>(rec->data) : nullptr;
}

namespace {

// The original column of each column of orig's presolved problem reduced
// that presolve kept as it is (-1 for the others), or null when reduced is
// not orig's presolved problem.
const int32_t *kept_columns(Environment *env, Problem *orig, const Problem *reduced, int *status) {
  *status = 0;
  if (!orig || !orig->presolve || orig->presolve->reduced != reduced || !reduced || !reduced->data) return nullptr;
  int32_t *rev = nullptr;
  if ((*status = crush_get_maps(orig, nullptr, &rev, lp_ticks(env)))) return nullptr;
  return rev;
}

// Original column o of presolved column j when presolve kept it as it is.
int32_t original_of(const Problem *orig, const int32_t *rev, int32_t j) {
  const int32_t o = rev[j];
  // Both maps must agree: rev[2] = 7 counts only if col_status[7] is 2.
  return o >= 0 && o < orig->data->ncols && orig->presolve->col_status[o] == j ? o : -1;
}

void copy_column(const PseudoCostTable *from, int32_t a, PseudoCostTable *to, int32_t b) {
  to->down[b] = from->down[a];
  to->up[b] = from->up[a];
  to->down_count[b] = from->down_count[a];
  to->up_count[b] = from->up_count[a];
}

void copy_averages(const PseudoCostTable *from, PseudoCostTable *to) {
  to->avg_down = from->avg_down;
  to->avg_up = from->avg_up;
  to->total_down = from->total_down;
  to->total_up = from->total_up;
}

}  // namespace

int branch_pseudocost_kept_reduced(Environment *env, Problem *orig, const Problem *reduced, PseudoCostTable **out) {
  *out = nullptr;
  const PseudoCostTable *kept = branch_pseudocost_kept(orig);
  if (!kept || kept->ncols != orig->data->ncols) return 0;
  int st = 0;
  const int32_t *rev = kept_columns(env, orig, reduced, &st);
  if (!rev) return st;
  PseudoCostTable *t = nullptr;
  if ((st = branch_pseudocost_create_n(env, &t, reduced->data->ncols))) return st;
  // Columns without an original keep the zero counts of a new table and so read the averages.
  for (int32_t j = 0; j < t->ncols; ++j)
    if (const int32_t o = original_of(orig, rev, j); o >= 0) copy_column(kept, o, t, j);
  copy_averages(kept, t);
  tick_add(lp_ticks(env), static_cast<uint64_t>(t->ncols) + 1);
  *out = t;
  return 0;
}

int branch_pseudocost_keep_reduced(Environment *env, Problem *orig, const Problem *reduced,
                                   const PseudoCostTable *table) {
  if (!table || !reduced || !reduced->data || table->ncols != reduced->data->ncols) return 0;
  int st = 0;
  const int32_t *rev = kept_columns(env, orig, reduced, &st);
  if (!rev) return st;
  const int32_t n = orig->data->ncols;
  PseudoCostTable *t = nullptr;
  if ((st = branch_pseudocost_create_n(env, &t, n))) return st;
  // Old values go in first, so columns that presolve removed keep them; the next loop overwrites
  // just the kept columns.
  if (const PseudoCostTable *old = branch_pseudocost_kept(orig); old && old->ncols == n)
    for (int32_t o = 0; o < n; ++o) copy_column(old, o, t, o);
  for (int32_t j = 0; j < table->ncols; ++j)
    if (const int32_t o = original_of(orig, rev, j); o >= 0) copy_column(table, j, t, o);
  copy_averages(table, t);
  tick_add(lp_ticks(env), static_cast<uint64_t>(n) + static_cast<uint64_t>(table->ncols) + 1);
  // This call frees the table that old points to, so the copying from it must be finished by now.
  st = branch_pseudocost_keep(env, orig, t);
  branch_pseudocost_free(&t);
  return st;
}
