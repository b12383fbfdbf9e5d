#include "mip/branch/pseudocost_keep.h"

#include "mip/branch/pseudo_costs.h"
#include "model/attached.h"
#include "model/problem.h"
#include "runtime/status_codes.h"

namespace {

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
  if (rec) release(env, lp, rec, nullptr);
  if (!table) return 0;
  PseudoCostTable *copy = nullptr;
  if (int st = branch_pseudocost_clone_n(env, &copy, branch_pseudocost_count(table), table)) return st;
  if (!rec) rec = lp_record_attach(lp, &kKeptRecord, copy);
  if (!rec) {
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
