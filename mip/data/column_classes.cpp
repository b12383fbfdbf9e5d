// Creating and freeing the column classes of a MIP.
#include "mip/data/column_classes.h"

#include "mip/data/mip_data.h"
#include "model/problem.h"

namespace {
// Builds the record under a local pointer and hangs it on the MIP data only when its allocations
// have succeeded. The record starts zeroed, so a half-built one has null in the places not reached
// and goes through the same free routine as a finished one.
constexpr int32_t kClassCount = 12;

int32_t *ints(int64_t n) {
  // At least one entry is requested, so a problem without columns does not look like a failed
  // allocation.
  return static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(int32_t)));
}
}  // namespace

void mipdata_colclass_free(ColumnClasses **classes) {
  if (!classes || !*classes) return;
  ColumnClasses *c = *classes;
  int32_t **arrays[] = {&c->class_start,   &c->class_size,    &c->class_words,   &c->column_order,
                        &c->column_position, &c->root_lower, &c->root_range,    &c->lower_offsets,
                        &c->upper_offsets, &c->list_positions, &c->int_work};
  for (int32_t **a : arrays) mem_free(a);
  // The change list has its own free routine and must go before the record that holds its pointer.
  mipdata_bdlist_free(&c->changes);
  mem_free(classes);
}

int mipdata_colclass_create(Problem *lp) {
  if (!lp_is_valid(lp) || !lp->mip) return ZRVERR_NULL_POINTER;
  MipData *mip = lp->mip;
  mipdata_colclass_free(&mip->col_classes);
  auto *c = static_cast<ColumnClasses *>(mem_calloc(1, sizeof(ColumnClasses)));
  if (!c) return ZRVERR_NO_MEMORY;
  const int32_t ncols = lp->data->ncols;
  int st = 0;
  c->class_count = kClassCount;
  c->class_start = ints(kClassCount + 1);
  c->class_size = ints(kClassCount);
  c->class_words = ints(kClassCount);
  c->column_order = ints(ncols);
  c->column_position = ints(ncols);
  c->changes = mipdata_bdlist_create(&st);
  if (!c->class_start || !c->class_size || !c->class_words || !c->column_order || !c->column_position ||
      !c->changes) {
    mipdata_colclass_free(&c);
    return ZRVERR_NO_MEMORY;
  }
  mip->col_classes = c;
  return 0;
}
