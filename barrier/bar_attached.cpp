// The barrier's record on a problem: its work and saved point, released when
// the model changes and rescaled with the problem's data. The work itself
// stays in Problem::barrier_work.
#include "barrier/interior/barrier_records.h"
#include "model/attached.h"

// The functions here are callbacks in a constant table that bar_attach_record hangs on a problem.
// They keep no state of their own and act on the work in the problem.
void bar_scale_saved_point(Problem *lp, TickCounter *ticks);
void bar_unscale_saved_point(Problem *lp, TickCounter *ticks);

namespace {

// An event outside this set leaves the barrier work, and its saved point, in place.
constexpr RecordEventSet kBarrierFree =
    LP_EVENTS_DROP_ALL | record_events({1, 2, 3, 4, 5, 6, 8, 10, 12, 13, 14, 16, 29, 30, 31, 32, 33, 34, 35, 36, 37,
                                        38, 39, 41, 42, 43, 44, 46, 47, 49, 50, 51, 59});

void release(Environment *, Problem *lp, AttachedRecord *, TickCounter *ticks) { bar_free_work(lp, ticks); }

void changed(Environment *, Problem *lp, AttachedRecord *, int event, TickCounter *ticks) {
  if (lp->barrier_work && record_event_in(kBarrierFree, event)) bar_free_work(lp, ticks);
}

// Edits of other kinds succeed untouched; a non-zero sense scales the point and zero unscales it.
int edit(Environment *, Problem *lp, AttachedRecord *, const RecordEdit *e) {
  if (e->kind != REC_EDIT_SCALING) return 0;
  if (e->sense) bar_scale_saved_point(lp, e->ticks);
  else bar_unscale_saved_point(lp, e->ticks);
  return 0;
}

int ask(const Problem *lp, const AttachedRecord *, const RecordQuestion *question, void *) {
  // Questions are told apart by address, so a copy of kAskSavedPoint would be answered 0.
  return question == &kAskSavedPoint && lp->barrier_work != nullptr;
}

constexpr AttachedRecordOps kBarrierRecord = {release, changed, edit,    nullptr, nullptr,
                                              ask,     nullptr, nullptr, nullptr, nullptr};

}  // namespace

int bar_attach_record(Problem *lp) { return lp_record_attach(lp, &kBarrierRecord, nullptr) ? 0 : ZRVERR_NO_MEMORY; }
