// A read-only view of a whole model, the input of the model writers. It is
// filled from a problem object or from a ReadModel.
#pragma once
#include <cstdint>

#include "fileio/readmodel.h"

struct QuadConstrData;

struct ModelView {
  const char *probname;
  int32_t ncols;
  int32_t nrows;
  int32_t objsen;
  const double *obj;
  double objconst;
  const char *objname;  // nullptr or empty: none
  const double *rhs;
  const char *sense;
  const double *range;  // nullptr: no ranged rows; row i spans [rhs, rhs + range] (reversed when negative)
  const int64_t *matbeg;
  const int32_t *matcnt;
  const int32_t *matind;
  const double *matval;
  const double *lb;
  const double *ub;
  const char *ctype;    // nullptr: continuous
  char *const *colname; // nullptr: no names
  char *const *rowname;
  int32_t nsos;
  const char *sostype;
  const int64_t *sosbeg;  // nsos + 1
  const int32_t *sosind;
  const double *soswt;
  char *const *sosname;
  const FileRowSet *usercuts;
  const FileRowSet *lazycons;
  const FileRowSet *indicators;
  // Quadratic objective x'Qx / 2 by columns over the ncols columns (both
  // triangles, user values); has_q 0 without one.
  int32_t has_q;
  const int64_t *qbeg;
  const int32_t *qcnt;
  const int32_t *qind;
  const double *qval;
  // Quadratic constraints in normal form (nullptr: none); their names are
  // the container's (none: default names q1, q2, ...).
  const QuadConstrData *qc;
};

void modelview_from_readmodel(ModelView *v, const ReadModel *m);
