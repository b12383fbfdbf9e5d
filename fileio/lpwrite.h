// LP and MPS writers on a model view.
#pragma once
#include "fileio/fileout.h"
#include "fileio/modelview.h"

// Writer modes: names as stored, generic names, annotated column names.
enum { LPW_NAMES = 0, LPW_GENERIC = 1, LPW_ANNOTATED = 2 };

struct LpWriteOptions {
  int mode = LPW_NAMES;
  int conform = 1;         // conform name sets that the reader could not read
  int zero_objective = 0;  // list every column in the objective
  const char *encoding = "ISO-8859-1";
};

// Writes the LP file body with header and "End". 0 or a status; errors of
// the body are reported on the error channel and returned negated.
int lpfile_write_view(Environment *env, const ModelView *v, FileOut *out, const LpWriteOptions *opt);

struct MpsWriteOptions {
  int generic_names = 0;
  int long_numbers = 1;
  const char *encoding = "ISO-8859-1";
};

int mps_write_view(Environment *env, const ModelView *v, FileOut *out, const MpsWriteOptions *opt);

// Writes the dual of a continuous LP as an MPS file; *shift receives the
// objective shift of the substituted fixed columns.
int mps_write_dual_view(Environment *env, const ModelView *v, FileOut *out, int long_numbers, double *shift);
