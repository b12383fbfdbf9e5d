// The model a file reader hands to the read dispatch: plain arrays owned by
// the record until the dispatch has copied them into a problem.
#pragma once
#include <cstdint>

#include "fileio/rowset.h"

struct ReadModel {
  int32_t ncols;
  int32_t nrows;
  int32_t objsen;  // 1 minimise, -1 maximise
  double *obj;
  double objconst;
  double *rhs;
  char *sense;     // 'L', 'E', 'G', 'R'
  int64_t *matbeg; // ncols + 1 entries
  int32_t *matcnt;
  int32_t *matind;
  double *matval;
  double *lb;
  double *ub;
  double *range;   // nullptr when no row is ranged
  char **colname;
  char *colpool;
  char **rowname;
  char *rowpool;
  char *probname;  // name stated in the file
  char *objname;
  char *ctype;     // nullptr when all continuous
  // Special ordered sets.
  int32_t nsos;
  int64_t nsosmem;
  char *sostype;   // '1' or '2'
  int64_t *sosbeg; // nsos + 1 entries
  int32_t *sosind;
  double *soswt;
  char **sosname;
  char *sospool;
  // Extra row sets; nullptr when the file has none.
  FileRowSet *usercuts;
  FileRowSet *lazycons;
  FileRowSet *indicators;
  // Quadratic objective (read only when a quadratic subsystem is present).
  int64_t qnz;
};

void readmodel_init(ReadModel *m);
void readmodel_free(ReadModel *m);

// Reads an MPS file from the source into m (cleared first). 0, a positive
// status for the caller to report, or a negative status already printed.
int mps_read_problem(Environment *env, const char *filename, FileLineSource *src, ReadModel *m);
