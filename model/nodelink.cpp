// The node link record of a node problem: freeing it and giving a working
// copy of the problem its own.
#include "model/nodelink.h"

void mipdata_free_heur_record(Problem *lp) {
  if (lp_is_valid(lp) && lp->heur_record) mem_free(&lp->heur_record);
}

int lp_clone_aux_record(Problem *target, const HeurRecord *source_record, const Problem *source) {
  if (!source_record) return 0;
  if (!lp_is_valid(target)) return ZRVERR_NO_PROBLEM;
  auto *r = static_cast<HeurRecord *>(mem_calloc(1, sizeof(HeurRecord)));
  if (!r) return ZRVERR_NO_MEMORY;
  r->ncols = lp_is_valid(source) ? source->data->ncols : source_record->ncols;
  r->index = -1;
  r->data = nullptr;
  r->extra = source_record->extra;
  if (target->heur_record) mipdata_free_heur_record(target);
  target->heur_record = r;
  return 0;
}
