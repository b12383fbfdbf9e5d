// Reader of the older binary problem file: a length-prefixed text header
// followed by a flat run of fixed-width numbers, arrays at their allocated
// capacity, length-prefixed strings and name pools, in the byte order of the
// machine that wrote it. The library reads such files and never writes them.
//
// Two levels live here. The record reads (savrec_*) take one field at a time
// from a stream, reverse the byte order when asked and bring text from the
// file encoding to UTF-8; the name-set block reader (nameset_read_stream)
// builds on them. sav_read_legacy reads a whole file into a LegacySavModel
// without touching any problem: the read dispatch (fileio) copies the model
// into the problem only when the whole file was read.
//
// Every count, capacity, start, end, offset and index of the file is checked
// against the arrays it refers to before it is used, so a damaged file ends
// the read with a status and no access outside an array.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "sav/rowset.h"

struct EncConverter;
struct NameSet;
struct QuadConstrData;

// Read state of one file: the stream (not owned), whether 4- and 8-byte
// values are stored byte-reversed, and the converter of the file encoding
// (owned by whoever opened it).
struct LegacySavReader {
  Stream *stream;
  int swap;
  EncConverter *converter;
};

// Record reads. Each returns 0, 1561 when the stream holds fewer bytes than
// asked for, or 1001. The allocating reads allocate max(bytes, minimum) bytes
// (none, NULL stored, when both are 0); on a short read the block stays in
// *out for the caller to release. A negative count is 1561.
int savrec_read_i32(LegacySavReader *r, int32_t *out);
int savrec_read_i32_as_i64(LegacySavReader *r, int64_t *out);   // sign-extended
int savrec_read_u32_as_u64(LegacySavReader *r, uint64_t *out);  // zero-extended
int savrec_read_64(LegacySavReader *r, void *out);              // double or 8-byte integer
// One length byte L, then L bytes holding the text and its terminator; the
// result is always terminated. L = 0 gives NULL.
int savrec_read_string(LegacySavReader *r, char **out);
int savrec_read_bytes_alloc(LegacySavReader *r, int64_t count, void **out, int64_t minimum);
int savrec_read_i32_array(LegacySavReader *r, int64_t count, int32_t **out, int64_t minimum);
// int32 values widened to int64 (sign-extended).
int savrec_read_i32_array_wide(LegacySavReader *r, int64_t count, int64_t **out, int64_t minimum);
int savrec_read_f64_array(LegacySavReader *r, int64_t count, double **out, int64_t minimum);
int savrec_read_i32_into(LegacySavReader *r, int64_t count, int32_t *buffer);
int savrec_read_raw_into(Stream *s, int64_t count, void *buffer);
// Allocates max(size, minimum) bytes, or stores NULL when both are 0.
int savrec_alloc(void **out, int64_t size, int64_t minimum);

// Replaces *s (file encoding) by its NFC UTF-8 form. 0, 1001 or 1235 (*s
// unchanged on failure).
int savrec_recode_string(LegacySavReader *r, char **s);
// Builds n name pointers from the offsets into a new UTF-8 pool that
// replaces *pool (*poolsize becomes its size; offsets are rewritten). The
// offsets must lie inside the pool and the pool must end with a zero byte:
// 1561 otherwise. 0, 1001 or 1235; on failure the old pool stays.
int savrec_recode_names(LegacySavReader *r, int64_t n, char **names, uint64_t *poolsize, char **pool,
                        int32_t *offsets);

// Reads one name-set block into a new set (*out NULL when the block says the
// set is absent). 0, 1561, 1001 or 1235.
int nameset_read_stream(LegacySavReader *r, NameSet **out);


// The model read from a file. Arrays belong to the record until taken; the
// column arrays have colspace entries (matbeg one more, its entry ncols being
// the number of matrix entries), the row arrays rowspace, the matrix arrays
// nzspace. Absent parts are NULL or 0.
struct LegacySavModel {
  int32_t ncols;
  int32_t nrows;
  int32_t objsen;
  double *obj;
  double objoffset;  // always 0 in this layout
  double *rhs;
  char *sense;
  int64_t *matbeg;
  int32_t *matcnt;
  int32_t *matind;
  double *matval;
  double *lb;
  double *ub;
  double *range;  // NULL without ranges
  char *probname;
  char *objname;
  char **colname;  // NULL without column names
  char *colpool;
  char **rowname;  // NULL without row names
  char *rowpool;
  int32_t colspace;
  int32_t rowspace;
  int64_t nzspace;
  char *ctype;  // NULL without column types
  // Special ordered sets; sosbeg has nsos + 1 entries.
  int32_t nsos;
  int64_t nsosnz;
  char *sostype;
  int64_t *sosbeg;
  int32_t *sosind;
  double *soswt;
  NameSet *sosnames;
  // Quadratic objective (has_quad set when the file's block holds entries):
  // qnz entries (full matrix when qmatbeg is given, else one diagonal value
  // per column).
  int32_t has_quad;
  int64_t qnz;
  int64_t *qmatbeg;
  int32_t *qmatcnt;
  int32_t *qmatind;
  double *qmatval;
  // Rows of the cut, lazy-constraint and indicator blocks (indicator columns
  // and kinds for indicator rows only), named for every row or for none.
  FileRowSet *usercuts;
  FileRowSet *lazycons;
  FileRowSet *indicators;
  QuadConstrData *qc;  // quadratic constraints, or NULL
  int32_t *cstat;  // basis: ncols and nrows statuses, or NULL
  int32_t *rstat;
};
void legacy_model_free(LegacySavModel *m);

// Installs a basis read from a problem file (ncols and nrows statuses that
// match the problem's counts, dims_match 0 otherwise) and says so on the
// warning channel: "Basis is loaded" (with a note when the advanced-start
// parameter is 0) or "Basis not loaded". Statuses outside 0 to 3, other
// dimensions and a basis the problem refuses are not loaded; none of it
// fails the read.
void sav_load_file_basis(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat, int32_t ncols,
                         int32_t nrows, int dims_match);

// Reads a whole file from the stream (at its start) into m, which is cleared
// first and holds nothing after a failure. path names the file in messages.
// Returns 0, a positive status for the caller to report, or the negative of a
// status already printed (-1560: not a file of this layout; -1563: neither
// byte order gives a plausible header). A quadratic block whose starts,
// counts or rows do not fit its arrays and columns answers 1564; quadratic
// constraints with indices outside the columns answer 1561, with a sense
// other than 'L' or 'G' 6002.
int sav_read_legacy(Environment *env, const char *path, Stream *stream, LegacySavModel *m);

