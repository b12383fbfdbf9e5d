// The model a file reader hands to the read dispatch: plain arrays owned by
// the record until the dispatch has copied them into a problem.
#pragma once
#include <cstdint>

#include "sav/rowset.h"

struct NetworkProblem;
struct QuadConstrData;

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
  // Quadratic objective: has_q when the file holds one (an empty one too);
  // Q by columns over the ncols columns, both triangles, in the file's
  // values (the objective is x'Qx / 2), qnz entries; the four arrays are
  // nullptr without Q.
  int32_t has_q;
  int64_t qnz;
  int64_t *qbeg;
  int32_t *qcnt;
  int32_t *qind;
  double *qval;
  // Quadratic constraints (sense 'L' or 'G', indices of the ncols
  // columns, normal form), or nullptr when the file has none.
  QuadConstrData *qc;
  // A basis stored in the file (ncols and nrows statuses), or nullptr.
  int32_t *cstat;
  int32_t *rstat;
  // Lengths of the arrays, which keep room beyond the counts for the growth
  // reserves the reader was given: column arrays (matbeg one more), row
  // arrays, the row-index and value arrays, and the two name pools in bytes.
  // Spare name pointers are NULL.
  int32_t colspace;
  int32_t rowspace;
  int64_t nzspace;
  int64_t colpool_size;
  int64_t rowpool_size;
  // A NET or DIMACS file is read into a network instead of the arrays above;
  // the reader's caller copies it into the problem and frees it.
  NetworkProblem *net;
};

// Growth reserves a reader keeps in the arrays it hands over: spare columns,
// rows and non-zeros, and spare bytes of the column and row name pools.
struct ReadHints {
  int64_t cols = 0;
  int64_t rows = 0;
  int64_t nz = 0;
  int64_t colname_bytes = 0;
  int64_t rowname_bytes = 0;
};

void readmodel_init(ReadModel *m);
void readmodel_free(ReadModel *m);

// The arrays a reader has built, handed over by readmodel_take_arrays. The
// range and type arrays may be absent; beg has ncols + 1 entries.
struct ReadArrays {
  FileVec<double> *obj, *lb, *ub;
  FileVec<char> *ctype;
  FileVec<int64_t> *beg;
  FileVec<int32_t> *ind;
  FileVec<double> *val;
  FileVec<double> *rhs, *range;
  FileVec<char> *sense;
  FileNames *colnames, *rownames;
  // Room for one more column and one more entry per ranged row.
  int64_t extra;
  // Entries kept in ind and val after the matrix's entries.
  int64_t tail;
};

// Moves the arrays into m (counts ncols and nrows), each with the room that
// the hints ask for (none without hints); the column counts are made from
// the starts. 0, 1001 or 1012 (a reserve that does not fit its count).
int readmodel_take_arrays(ReadModel *m, int32_t ncols, int32_t nrows, ReadArrays *a, const ReadHints *h);

// Rim vectors of an MPS file: the data a model file holds beside the model
// itself, as named sparse vectors. Their entries follow the matrix entries
// in the model's row-index and value arrays (from matbeg[ncols] on).
enum { RIM_FREE_ROW = 1, RIM_RHS = 2, RIM_RANGES = 3, RIM_LOWER = 4, RIM_UPPER = 5 };
struct MpsRimVectors {
  int32_t count;
  int32_t *kind;    // RIM_*; free rows and bounds are indexed by column,
                    // right-hand sides and ranges by row
  int32_t *source;  // a free row's place among the file's rows, else -1
  int64_t *start;   // position of the first entry in matind / matval
  int32_t *cnt;
  char **name;      // the free row's name, or the set's name
  char *namepool;
};
void rimvectors_free(MpsRimVectors *rim);

// Special ordered sets a reader built: one start per set and the final
// start in beg.
struct ReadSets {
  FileNames *names;
  FileVec<char> *type;
  FileVec<int64_t> *beg;
  FileVec<int32_t> *members;
  FileVec<double> *weights;
};

// Sets whose weights are all within 1e-13 of zero (an empty set too) get the
// weights 1, 2, 3, ...; with an environment the first five such sets are
// named in a message.
void readsets_default_weights(Environment *env, ReadSets *s);

// Hands the sets to a record with the set fields of a ReadModel (nsos,
// nsosmem, sostype, sosbeg, sosind, soswt, sosname, sospool). 0 or 1001.
template <class Out> int readsets_take(ReadSets *s, Out *out) {
  out->nsos = int32_t(s->type->size);
  out->nsosmem = s->members->size;
  out->sostype = s->type->release();
  out->sosbeg = s->beg->release();
  out->sosind = s->members->release();
  out->soswt = s->weights->release();
  int st = s->names->release(&out->sosname, &out->sospool);
  if (st) return st;
  return out->sostype && out->sosbeg && out->sosind && out->soswt ? 0 : ZRVERR_NO_MEMORY;
}

// Reads an MPS file from the source into m (cleared first), keeping the
// reserves of the hints (when given) in its arrays. With rim given (cleared
// first), the free rows and the sets after the first of RHS, RANGES and
// BOUNDS are kept there as rim vectors, and user cuts, lazy constraints and
// indicator rows stay rows of the model. 0, a positive status for the
// caller to report, or a negative status already printed.
int mps_read_problem(Environment *env, const char *filename, FileLineSource *src, ReadModel *m,
                     const ReadHints *hints = nullptr, MpsRimVectors *rim = nullptr);
