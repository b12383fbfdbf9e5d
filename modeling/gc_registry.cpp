// The kinds the store knows: one operation table per kind code. Only the
// indicator kind is built; every other code has no table, so adding a
// constraint of it is refused.
#include "mip/ext/indicators.h"
#include "modeling/gc_store.h"

const GcHandlerTable *gc_handler_table(int32_t kind) {
  return kind == GC_KIND_INDICATOR ? &kIndicatorHandlers : nullptr;
}
