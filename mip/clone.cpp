// Worker copies of a MIP problem: clone logs, node LP and MIP data copies,
// and the copies of bases, solved problems and special ordered sets.
#include "mip/clone.h"

int mip_clone_worker_open(Environment *, Problem *, Environment *, Problem **out_lp, MipData **out_mip, int32_t,
                          int) {
  if (out_lp) *out_lp = nullptr;
  if (out_mip) *out_mip = nullptr;
  return ZRVERR_UNSUPPORTED;
}

void mipdata_clone_free(MipData **, int32_t, TickCounter *) {}

int mipdata_colclass_copy(Problem *, MipData *, const ColumnClasses *, TickCounter *) { return ZRVERR_UNSUPPORTED; }

int lp_copy_basic_solution(Problem *, Problem *, TickCounter *) { return ZRVERR_UNSUPPORTED; }

int lp_solution_clone(Environment *, Problem *, Problem **clone) {
  if (clone) *clone = nullptr;
  return ZRVERR_UNSUPPORTED;
}

int sos_data_copy(const SosStore *, SosStore **out, TickCounter *) {
  if (out) *out = nullptr;
  return ZRVERR_UNSUPPORTED;
}
