// The records the simplex leaves on a problem, as the problem object sees
// them: the primal and dual work, the pricing row copy and the simplex state.
// Each attaches when it is made; the problem object then frees or marks it
// stale through these tables when the model changes. The records themselves
// stay in their Problem slots, where every iteration reads them.
#include "model/attached.h"
#include "simplex/dual/dual_work.h"
#include "simplex/pricing/dual_pricing.h"
#include "simplex/safeguards/perturbation.h"
#include "simplex/primal/primal_work.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/common/records.h"
#include "simplex/work_records.h"

namespace {

// Changes of the model that drop everything a solve left.
constexpr RecordEventSet kAll = LP_EVENTS_DROP_ALL;

// ---------------------------------------------------------------------------
// Primal work.
constexpr RecordEventSet kPrimalFree =
    kAll | record_events({29, 30, 31, 32, 33, 34, 35, 38, 39, 40, 41, 46, 47, 49, 50, 51, 58});

void primal_release(Environment *, Problem *lp, AttachedRecord *, TickCounter *) { primal_free_work(lp); }
void primal_changed(Environment *, Problem *lp, AttachedRecord *, int event, TickCounter *) {
  if (record_event_in(kPrimalFree, event)) primal_free_work(lp);
}
int primal_ask(const Problem *lp, const AttachedRecord *, const RecordQuestion *question, void *) {
  return question == &kAskWorkCurrent && lp->primal_work && primal_work_state(lp->primal_work);
}
constexpr AttachedRecordOps kPrimalRecord = {primal_release, primal_changed, nullptr, nullptr, nullptr,
                                             primal_ask,     nullptr,        nullptr, nullptr, nullptr};

// ---------------------------------------------------------------------------
// Dual work: freed, or its values or its norms marked stale.
constexpr RecordEventSet kDualFree =
    kAll | record_events({29, 30, 31, 32, 33, 34, 35, 36, 37, 40, 41, 47, 49, 50, 51, 58});
constexpr RecordEventSet kDualValuesStale =
    record_events({3, 4, 5, 12, 13, 14, 16, 42, 43, 44, 46, 52, 54, 55, 56, 59});
constexpr RecordEventSet kDualNormsStale = record_events({42, 43, 44, 45, 46, 52, 54});

void dual_release(Environment *, Problem *lp, AttachedRecord *, TickCounter *) { dual_free_work(lp); }
void dual_changed(Environment *, Problem *lp, AttachedRecord *, int event, TickCounter *) {
  if (!lp->dual_work) return;
  if (record_event_in(kDualFree, event)) {
    dual_free_work(lp);
    return;
  }
  if (record_event_in(kDualValuesStale, event)) dual_mark_values_stale(lp);
  if (record_event_in(kDualNormsStale, event)) dual_mark_norms_stale(lp);
}
int dual_ask(const Problem *lp, const AttachedRecord *, const RecordQuestion *question, void *) {
  return question == &kAskWorkCurrent && lp->dual_work && dual_work_state(lp->dual_work);
}
constexpr AttachedRecordOps kDualRecord = {dual_release, dual_changed, nullptr, nullptr, nullptr,
                                           dual_ask,     nullptr,      nullptr, nullptr, nullptr};

// ---------------------------------------------------------------------------
// Pricing row copy: freed, or marked not built.
constexpr RecordEventSet kRowCopyFree = kAll | record_events({40, 41, 46, 47, 49, 50, 51, 58});
constexpr RecordEventSet kRowCopyStale =
    record_events({3, 4, 5, 6, 29, 30, 31, 32, 33, 34, 35, 36, 42, 43, 44, 52, 54, 59});

void row_copy_release(Environment *, Problem *lp, AttachedRecord *, TickCounter *ticks) {
  price_free_row_copy(lp, ticks);
}
void row_copy_changed(Environment *, Problem *lp, AttachedRecord *, int event, TickCounter *ticks) {
  if (!lp->row_copy) return;
  if (record_event_in(kRowCopyFree, event)) price_free_row_copy(lp, ticks);
  else if (record_event_in(kRowCopyStale, event)) price_mark_row_copy_stale(lp);
}
int row_copy_edit(Environment *, Problem *lp, AttachedRecord *, const RecordEdit *e) {
  if (e->kind == REC_EDIT_ROW_COPY_BUILT && lp->row_copy) lp->row_copy->built = e->sense;
  return 0;
}
int row_copy_ask(const Problem *lp, const AttachedRecord *, const RecordQuestion *question, void *answer) {
  if (question != &kAskRowCopyBuilt || !lp->row_copy) return 0;
  if (answer) *static_cast<int32_t *>(answer) = lp->row_copy->built;
  return 1;
}
constexpr AttachedRecordOps kRowCopyRecord = {row_copy_release, row_copy_changed, row_copy_edit, nullptr, nullptr,
                                              row_copy_ask,     nullptr,          nullptr,       nullptr, nullptr};

// ---------------------------------------------------------------------------
// Simplex state: freed, or its bound classification (state flag) or its
// removal of fixed columns (second flag) dropped. While the bounds are
// classified, bound and coefficient edits keep the marks and counts in step.
constexpr RecordEventSet kStateFree =
    kAll | record_events({29, 30, 31, 32, 33, 34, 35, 40, 41, 47, 49, 50, 51, 58});
constexpr RecordEventSet kStateFlag = record_events({3, 5, 52, 59});
constexpr RecordEventSet kSecondFlag = record_events({3, 4, 5, 52, 59});

void state_release(Environment *, Problem *lp, AttachedRecord *, TickCounter *) { lp_simplex_state_free(lp); }
void state_changed(Environment *, Problem *lp, AttachedRecord *, int event, TickCounter *) {
  if (!lp->simplex) return;
  if (record_event_in(kStateFree, event)) {
    lp_simplex_state_free(lp);
    return;
  }
  if (record_event_in(kStateFlag, event)) lp_clear_simplex_state_flag(lp);
  if (record_event_in(kSecondFlag, event)) lp_clear_simplex_second_flag(lp);
}
int state_edit(Environment *, Problem *lp, AttachedRecord *, const RecordEdit *e) {
  SimplexState *ss = lp->simplex;
  if (!ss || !ss->state_flag) return 0;
  const LpData *d = lp->data;
  const int32_t j = e->col;
  switch (e->kind) {
    case REC_EDIT_COEF_REMOVED:
      if (ss->col_ints[j] != SPLX_MARK_FIXED) ss->nz_unfixed -= 1;
      break;
    case REC_EDIT_COL_BOUNDS_BEFORE:
      if (ss->col_ints[j] == SPLX_MARK_FIXED) ss->nz_unfixed += d->matcnt[j], ss->n_fixed -= 1;
      else if (d->lb[j] <= -LP_INFBOUND && d->ub[j] >= LP_INFBOUND) ss->n_free -= 1;
      ss->col_ints[j] = 0;
      break;
    case REC_EDIT_COL_BOUNDS_AFTER:
      if (d->lb[j] <= -LP_INFBOUND && d->ub[j] >= LP_INFBOUND) {
        ss->n_free += 1;
      } else {
        const double gap = d->ub[j] - d->lb[j];
        if (gap < -1e-10) lp_clear_simplex_state_flag(lp);
        else if (gap < 1e-10) ss->col_ints[j] = SPLX_MARK_FIXED, ss->n_fixed += 1, ss->nz_unfixed -= d->matcnt[j];
      }
      break;
    default: break;
  }
  return 0;
}
constexpr AttachedRecordOps kStateRecord = {state_release, state_changed, state_edit, nullptr, nullptr,
                                            nullptr,       nullptr,       nullptr,    nullptr, nullptr};

int attach(Problem *lp, const AttachedRecordOps *ops) { return lp_record_attach(lp, ops, nullptr) ? 0 : ZRVERR_NO_MEMORY; }

}  // namespace

int primal_attach_work(Problem *lp) { return attach(lp, &kPrimalRecord); }
int dual_attach_work(Problem *lp) { return attach(lp, &kDualRecord); }
int price_attach_row_copy(Problem *lp) { return attach(lp, &kRowCopyRecord); }
int splx_attach_state(Problem *lp) { return attach(lp, &kStateRecord); }
