// The kinds the store knows: one operation table per kind code. Indicator
// constraints, min and max expressions, piecewise-linear functions, set
// variables with their constraints and relations are built; every other
// code has no table, so adding a constraint of it is refused.
#include "mip/ext/indicators.h"
#include "modeling/gc_minmax.h"
#include "modeling/gc_pwl.h"
#include "modeling/gc_setcons.h"
#include "modeling/gc_setrel.h"
#include "modeling/gc_setvar.h"
#include "modeling/gc_store.h"

const GcHandlerTable *gc_handler_table(int32_t kind) {
  switch (kind) {
    case GC_KIND_INDICATOR: return &kIndicatorHandlers;
    case GC_KIND_MIN:
    case GC_KIND_MAX: return &kMinMaxExprHandlers;
    case GC_KIND_PWL: return &kPwlHandlers;
    case GC_KIND_SETVAR: return &kSetVarHandlers;
    case GC_KIND_SET_MEMBER: return &kSetMemberHandlers;
    case GC_KIND_SET_CARD: return &kSetCardHandlers;
    case GC_KIND_SET_SUM: return &kSetSumHandlers;
    case GC_KIND_SET_MIN: return &kSetMinHandlers;
    case GC_KIND_SET_MAX: return &kSetMaxHandlers;
    default: return setrel_handler_table(kind);
  }
}
