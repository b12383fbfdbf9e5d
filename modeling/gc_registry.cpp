// The kinds the store knows: one operation table per kind code. Indicator
// constraints, min and max expressions and piecewise-linear functions are
// built; every other code has no table, so adding a constraint of it is
// refused.
#include "mip/ext/indicators.h"
#include "modeling/gc_minmax.h"
#include "modeling/gc_pwl.h"
#include "modeling/gc_store.h"

const GcHandlerTable *gc_handler_table(int32_t kind) {
  switch (kind) {
    case GC_KIND_INDICATOR: return &kIndicatorHandlers;
    case GC_KIND_MIN:
    case GC_KIND_MAX: return &kMinMaxExprHandlers;
    case GC_KIND_PWL: return &kPwlHandlers;
    default: return nullptr;
  }
}
