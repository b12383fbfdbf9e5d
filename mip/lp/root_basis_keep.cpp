#include "mip/lp/root_basis_keep.h"

#include <new>
#include <vector>

#include "model/attached.h"
#include "model/edit.h"
#include "model/problem.h"

namespace {

// Statuses of the problem's columns and rows.
struct NotedBasis {
  std::vector<int32_t> cstat, rstat;
};

void release(Environment *, Problem *, AttachedRecord *rec, TickCounter *) {
  delete static_cast<NotedBasis *>(rec->data);
  rec->data = nullptr;
}

// Rows or columns deleted while noted: the statuses no longer belong to
// their indices.
void deleted(Environment *env, Problem *lp, AttachedRecord *rec, char, const int32_t *, int32_t, TickCounter *ticks) {
  release(env, lp, rec, ticks);
}

// Clones of the problem go without the note.
constexpr AttachedRecordOps kNotedRecord = {release, nullptr, nullptr, deleted, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

void mip_root_basis_note(Problem *work, const Problem *node_lp) {
  if (!lp_is_valid(work) || !work->data || !lp_has_basis(node_lp) || !node_lp->data) return;
  // Only the basis of a linear relaxation: a quadratic or conic node
  // problem's statuses mean something else to its optimizer.
  if (node_lp->probtype != PROBTYPE_NODELP) return;
  const int32_t n = work->data->ncols, m = work->data->nrows;
  if (node_lp->data->ncols < n || node_lp->data->nrows < m) return;
  auto *b = new (std::nothrow) NotedBasis;
  if (!b) return;
  try {
    b->cstat.assign(node_lp->start->cstat, node_lp->start->cstat + n);
    b->rstat.assign(node_lp->start->rstat, node_lp->start->rstat + m);
  } catch (...) {
    delete b;
    return;
  }
  AttachedRecord *rec = lp_record_find(work, &kNotedRecord);
  if (rec) {
    release(nullptr, work, rec, nullptr);
    rec->data = b;
  } else if (!lp_record_attach(work, &kNotedRecord, b)) {
    delete b;
  }
}

int mip_root_basis_keep(Environment *env, Problem *lp) {
  AttachedRecord *rec = lp_is_valid(lp) ? lp_record_find(lp, &kNotedRecord) : nullptr;
  if (!rec) return 0;
  int st = 0;
  const auto *b = static_cast<const NotedBasis *>(rec->data);
  if (b && lp->data && static_cast<int32_t>(b->cstat.size()) == lp->data->ncols &&
      static_cast<int32_t>(b->rstat.size()) == lp->data->nrows) {
    // Mode 2: the start is stored without the change event that would drop
    // the solution of the optimization that just ended.
    st = lp_copy_start_arrays(env, lp, b->cstat.data(), b->rstat.data(), nullptr, nullptr, nullptr, nullptr, 2);
  }
  lp_record_drop(env, lp, rec);
  return st;
}

void mip_root_basis_drop(Environment *env, Problem *lp) {
  if (AttachedRecord *rec = lp_is_valid(lp) ? lp_record_find(lp, &kNotedRecord) : nullptr) lp_record_drop(env, lp, rec);
}
