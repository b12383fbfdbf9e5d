// The factor's record on a problem: the problem object frees or invalidates
// the factor through it when the model changes, and asks it whether a basis
// is factored. The factor itself stays in Problem::factor, where the simplex
// reads it on every iteration.
#include "factor/lu_factor.h"
#include "factor/lu_record.h"
#include "model/attached.h"

namespace {

LuFactorBase *base_of(const LuFactor *f) { return reinterpret_cast<LuFactorBase *>(const_cast<LuFactor *>(f)); }

// Changes of the model after which the factor goes, or is only marked not
// factored with its storage kept for the next factorization.
constexpr RecordEventSet kFreeOn =
    LP_EVENTS_DROP_ALL | record_events({2, 30, 31, 32, 33, 34, 35, 40, 41, 46, 47, 49, 50, 51, 58});
constexpr RecordEventSet kInvalidateOn = record_events({42, 43, 44, 52});

void release(Environment *, Problem *lp, AttachedRecord *, TickCounter *) { lp_factor_free(lp); }

void changed(Environment *, Problem *lp, AttachedRecord *, int event, TickCounter *) {
  if (record_event_in(kFreeOn, event)) lp_factor_free(lp);
  else if (record_event_in(kInvalidateOn, event)) lp_factor_invalidate(lp);
}

int ask(const Problem *lp, const AttachedRecord *, const RecordQuestion *question, void *) {
  if (!lp->factor) return 0;
  LuFactorBase *b = base_of(lp->factor);
  if (question == &kAskFactored) return with_build(b, [](auto *f) { return f->factored != 0; });
  if (question == &kAskFactorSecond) return with_build(b, [](auto *f) { return f->factor_kept != 0; });
  return 0;
}

constexpr AttachedRecordOps kFactorRecord = {release, changed, nullptr, nullptr, nullptr, ask,
                                             nullptr, nullptr, nullptr, nullptr};

}  // namespace

int lu_attach_record(Problem *lp) {
  if (!lp) return 0;
  return lp_record_attach(lp, &kFactorRecord, nullptr) ? 0 : ZRVERR_NO_MEMORY;
}
