// Work lists of changed rows and columns and the removal primitives every
// reduction edits the working problem through.
#include "presolve/presolve.h"

#include "runtime/core.h"

void presolve_lists_free(PresolveData *pd) {
  mem_free(&pd->wl_a_col_mark);
  mem_free(&pd->wl_a_row_mark);
  mem_free(&pd->wl_b_col_mark);
  mem_free(&pd->wl_b_row_mark);
  mem_free(&pd->wl_a_cols);
  mem_free(&pd->wl_a_rows);
  mem_free(&pd->wl_b_cols);
  mem_free(&pd->wl_b_rows);
  mem_free(&pd->wl_extra);
  pd->wl_mode = 0;
}
