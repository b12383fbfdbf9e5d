// The rows a presolved run ships with its reduced problem: the user's lazy
// constraints and user cuts mapped (crushed) into the reduced columns and
// gathered in row buffers, from which row sets of the problem's own layout
// are built for the image.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct ExtraRowSet;

// Rows gathered one at a time: starts hold rows + 1 entries once closed.
struct RowBuffer {
  int32_t rows;
  int32_t row_capacity;
  double *rhs;
  char *sense;
  int64_t *start;
  int32_t *ind;
  double *val;
  int64_t nz_capacity;
  int64_t nonzeros;
};

// Room for one more row with k more nonzeros (and its closing start). 1001.
int rowbuf_reserve(RowBuffer *b, int64_t k);
void rowbuf_free(RowBuffer *b);

// Crushes every row of the set (of the user's problem lp, whose presolve
// record maps it to ncols reduced columns) into the buffer: the reduced
// form, the right-hand side less the form's constant. A row left without
// columns is dropped when it holds and gives 1117 when it cannot hold; a
// failing crush ends with its status.
int distmip_crush_rows(Environment *env, Problem *lp, const ExtraRowSet *set, int32_t ncols, RowBuffer *out);

// A row set of the problem's layout with the buffer's rows (null without
// rows). 0 or the status of the append.
int distmip_rowset_from_buffer(Environment *env, const RowBuffer *b, int letter, int32_t ncols, ExtraRowSet **out);
