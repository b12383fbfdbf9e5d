// Working storage and small steps shared by the readers of basis and vector
// files: the line buffer and character classes of the field layer, the name
// indexes of the columns and rows, zero-filled value arrays, and the one
// warning counter of a read (only the first 20 warnings are printed).
// Callers: fileio/mbaserw.cpp and fileio/vecfile.cpp.
#pragma once
#include <cstdint>

#include "sav/filebuf.h"
#include "runtime/core.h"
#include "runtime/stream.h"

struct BasReadWork {
  char *line;  // MPS_LINE_BUFFER bytes; the last line read
  unsigned char cc[256];
  int32_t ncols;
  int32_t nrows;
  char *const *colnames;
  char *const *rownames;
  int32_t *colindex;  // column numbers sorted by name
  int32_t *rowindex;
  double *vals[4];  // per column, per row, per column, per row (as many as asked)
  uint64_t line_no;
  int64_t warnings;
  FileLineSource src;
};

// nvals value arrays (2 or 4) alternate column and row sized. 0 or 1001.
int bas_work_alloc(BasReadWork *w, int32_t ncols, int32_t nrows, char *const *colnames, char *const *rownames,
                   int nvals, TickCounter *ticks);
void bas_work_free(BasReadWork *w);

// Reads the first significant line from s, which must begin with NAME
// (letters in either case). 0, the line reader's status, or -1441 printed.
int bas_read_name_line(Environment *env, BasReadWork *w, Stream *s);
// The next significant line: 1 with it in w->line, 0 at the end (line
// empty) or on error (*status set).
int bas_next_line(Environment *env, BasReadWork *w, int *status);

int32_t bas_find_col(Environment *env, const BasReadWork *w, const char *name);
int32_t bas_find_row(Environment *env, const BasReadWork *w, const char *name);

// Index of a name among the rows (row set) or the columns. An absent name
// gives -1: with fail non-zero *status becomes fail (the strict reads),
// otherwise the "is not a row" or "is not a variable" warning is counted.
int32_t bas_lookup(Environment *env, BasReadWork *w, bool row, const char *name, int fail, int *status);

// A counted warning, printed while fewer than 20 came before it.
void bas_warn(Environment *env, BasReadWork *w, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Warns (as bas_warn) when a token follows pos on the current line: the
// line holds a field its format has no place for, and it is ignored.
void bas_warn_extra_field(Environment *env, BasReadWork *w, const char *pos);
// "N warnings not printed." when more than 20 were counted.
void bas_warnings_not_printed(Environment *env, const BasReadWork *w);

// The line begins with the word, letters in either case.
bool bas_line_begins(const char *line, const char *word);

// Output of one basis or vector file: the stream, the name sources and the
// field widths (W_c, W_r, and W_b = W_c + W_r + 2 for the value records).
struct LpData;
struct Problem;
struct IoDevice;
struct BasOut {
  Environment *env;
  Stream *s;
  const LpData *d;
  char **cnames;  // NULL: default names x1, x2, ...
  char **rnames;  // NULL: default names c1, c2, ...
  int wc, wr, wb;
  char *field_c;  // wb + 1 bytes each
  char *field_r;
  const double *cs;  // scale factors of a scaled problem, else NULL
  const double *rs;
};

// Refuses names the file cannot hold whole, opens the output (1421 for a
// missing name, -1422 printed when it cannot be created), sets the widths
// and writes the encoding line. Close with bas_out_close in every case.
int bas_out_open(Environment *env, Problem *lp, const char *filename, IoDevice *device, BasOut *o);
// Writes "ENDATA" when st is 0, closes; st, else the close status.
int bas_out_close(BasOut *o, int st);
const char *bas_out_col_name(BasOut *o, int32_t j);
const char *bas_out_row_name(BasOut *o, int32_t i);
// A value in "23.15e" and the line end.
void bas_put_value(BasOut *o, double v);
// Values as the start copy takes them: columns unscaled; rows unscaled and
// negated for 'G' rows.
double bas_col_out(const BasOut *o, int32_t j, double v);
double bas_row_out(const BasOut *o, int32_t i, double v);

// The names a read matches against: the problem's, or default names "x1",
// "x2", ... and "c1", "c2", ... built for this use only. cols and rows are
// never NULL (an empty set gets an empty array).
struct BasNames {
  char **cols;
  char **rows;
  char **built[2];
  char *store[2];
};
int bas_names_get(Problem *lp, TickCounter *ticks, BasNames *nm);
void bas_names_free(BasNames *nm);
