// LP and MPS writers on a model view.
#pragma once
#include "sav/filebuf.h"
#include "fileio/fileout.h"
#include "fileio/modelview.h"

// Writer modes: names as stored, generic names, annotated column names.
enum { LPW_NAMES = 0, LPW_GENERIC = 1, LPW_ANNOTATED = 2 };

struct LpWriteOptions {
  int mode = LPW_NAMES;
  int conform = 1;         // conform name sets that the reader could not read
  int zero_objective = 0;  // list every column in the objective
  const char *encoding = "ISO-8859-1";
  int checked = 0;  // the caller has run the checks below on this view already
  // The last row is the sum of a conflict's equality rows: it follows a
  // comment line and is written commented out, so that a reader skips it.
  int conflict = 0;
};

// Writes the LP file body with header and "End". 0 or a status; errors of
// the body are reported on the error channel and returned negated. A view
// holding a value or letter the file cannot express is refused before
// anything is written (modelview_check_writable).
int lpfile_write_view(Environment *env, const ModelView *v, FileOut *out, const LpWriteOptions *opt);
// 0 when the LP writer with these options can write every name of the view
// (names past the files' limit are conformed when the options say so, else
// refused); else the refusal, printed and returned negated. Needs nothing
// opened, so a caller may run it before the output is.
int lpfile_check_names(Environment *env, const ModelView *v, const LpWriteOptions *opt);

struct MpsWriteOptions {
  int generic_names = 0;
  int long_numbers = 1;
  const char *encoding = "ISO-8859-1";
  int checked = 0;  // the caller has checked values and names of this view already
};

int mps_write_view(Environment *env, const ModelView *v, FileOut *out, const MpsWriteOptions *opt);
// 0 when every stored name of the view fits the files' limit (255 bytes);
// else error 1465 naming the first longer one, returned negated. The MPS
// writer, and the LP writer without conformed names, refuse such a model
// rather than cut a name into another entity's; the check needs nothing
// opened, so a caller may run it before the output is.
int mps_check_names(Environment *env, const ModelView *v);

// Writes the dual of a continuous LP as an MPS file; *shift receives the
// objective shift of the substituted fixed columns. Nothing is written when
// mps_check_dual_view refuses the view.
int mps_write_dual_view(Environment *env, const ModelView *v, FileOut *out, int long_numbers, double *shift);
// What the dual writer refuses before it writes: 1017 for column types, 1811
// for ranged rows, and (printed, negated) a value the dual file cannot state,
// among the view's own and the dual objective and shift formed from them.
int mps_check_dual_view(Environment *env, const ModelView *v);

// Cross-wise copy of a sparse matrix for the writers: `lines` lines, line k
// holding entries first(k) to last(k) - 1 of ind/val with indices 0 to
// `width` - 1. Afterwards, entries beg[i] to beg[i + 1] - 1 of line/val are
// the lines holding index i, in line order, with their values.
struct CrossForm {
  FileVec<int64_t> beg;
  FileVec<int32_t> line;
  FileVec<double> val;
  template <class First, class Last>
  int build(int32_t lines, int32_t width, First first, Last last, const int32_t *ind, const double *vals) {
    int st = beg.resize(int64_t(width) + 1, 0);
    if (st) return st;
    for (int32_t k = 0; k < lines; ++k)
      for (int64_t q = first(k); q < last(k); ++q) beg[ind[q] + 1] += 1;
    for (int32_t i = 0; i < width; ++i) beg[i + 1] += beg[i];
    const int64_t nz = beg[width];
    st = line.resize(nz, 0);
    if (!st) st = val.resize(nz, 0.0);
    FileVec<int64_t> fill;
    if (!st) st = fill.resize(width, 0);
    if (st) return st;
    for (int32_t i = 0; i < width; ++i) fill[i] = beg[i];
    for (int32_t k = 0; k < lines; ++k)
      for (int64_t q = first(k); q < last(k); ++q) {
        int64_t p = fill[ind[q]]++;
        line[p] = k;
        val[p] = vals[q];
      }
    return 0;
  }
};
