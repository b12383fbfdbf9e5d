// Weak stand-ins of simplex operations whose owners are not built yet (the
// pricing modules). None gives a made-up answer: one acting on an object that
// cannot exist yet does nothing. Each is replaced at link time when its owner
// lands; delete it then.
#include "simplex/common/kernel_pending.h"
#include "simplex/pricing/pricing_objects.h"

// The pricing-object operations the kernels call (simplex/common/kernel_pending.h).
ZRV_WEAK void dual_note_exchange(DualSimplexWork *, Problem *, TickCounter *) {}
