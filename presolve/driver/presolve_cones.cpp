// The cone record of a presolve of quadratic constraints.
#include "presolve/driver/presolve_cones.h"

#include "presolve/driver/higher_layer_services.h"
#include "presolve/driver/presolve.h"
#include "runtime/core.h"

// Releases the cone record and keeps its constants right as columns are fixed, and answers whether
// a column touches a cone. The last two functions forward a presolve record's cone_data, which may
// be null.
void presolve_cones_free(PresolveCones **cones) {
  if (!cones || !*cones) return;
  PresolveCones *c = *cones;
  mem_free(&c->col_start);
  mem_free(&c->col_count);
  mem_free(&c->entries);
  mem_free(&c->constants);
  mem_free(&c->status);
  mem_free(&c->member_start);
  mem_free(&c->member_list);
  mem_free(&c->active);
  mem_free(&c->item_row_start);
  mem_free(&c->qc_origin);
  mem_free(&c->fixed_list);
  mem_free(cones);
}

void presolve_cones_fix_column(PresolveCones *pc, int32_t col, double v) {
  if (!pc || !pc->col_count || col < 0 || col >= pc->col_total || pc->col_count[col] <= 0) return;
  const double v2 = v * v;
  for (int64_t p = pc->col_start[col]; p < pc->col_start[col] + pc->col_count[col]; ++p) {
    const int32_t e = pc->entries[p];
    // A head of c is stored as -c-1, so cone 0 gives -1, distinct from member entry 0. From f = 0,
    // members fixed at 3 and 4 give 25; the head fixed at 5 brings it back to 0.
    if (e < 0) pc->constants[-e - 1] -= v2;
    else pc->constants[e] += v2;
  }
  // Negated only after the loop, which needs the positive count as its bound.
  pc->col_count[col] = -pc->col_count[col];
}

int presolve_cones_column_free(const PresolveCones *pc, int32_t col) {
  if (!pc || !pc->col_count || col < 0 || col >= pc->col_total) return 1;
  return pc->col_count[col] == 0 ? 1 : 0;
}

void presolve_cone_fix_column(PresolveData *pd, int32_t col, double v) {
  presolve_cones_fix_column(pd->cone_data, col, v);
}

int presolve_cone_single_or_none(const PresolveData *pd, int32_t col) {
  return presolve_cones_column_free(pd->cone_data, col);
}
