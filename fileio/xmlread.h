// XML solution and MIP-start files: the readers and their installation in a
// problem. The solution reader turns the first solution of a file into start
// vectors; the MIP-start reader turns every solution of a file into one MIP
// start. Both drive the expat parser directly on a raw-byte stream in blocks
// of 10000 bytes (the parser finds the document's encoding itself).
//
// A read either succeeds whole or hands back nothing: the first failing
// element (number, index, basis status) or parse error is the result, and
// nothing of a failed read reaches the problem.
//
// Callers: the read-and-copy entry points (ZRVreadcopysol and its memory
// form, the MIP-start entries).
#pragma once
#include <cstdint>

#include "sav/filebuf.h"
#include "runtime/core.h"

constexpr int XMLSOL_READ_BLOCK = 10000;
// Warnings printed per read; the rest are counted.
constexpr int64_t XMLSOL_WARNING_LIMIT = 20;

// The first solution of a file. Every output receives a new array (free with
// mem_free) or NULL: values only when the file holds any of them, statuses
// when any status was given (or the problem has no rows and no columns).
struct XmlSolution {
  int32_t *cstat;
  int32_t *rstat;
  double *x;
  double *slack;
  double *dj;
  double *pi;
};
void xmlsol_solution_free(XmlSolution *sol);

// 0, or 1002, 1003 (negative count), 1004, 1001, the stream's status, or a
// printed failure negated (-1425 parse error, -1434/-1435 numbers, -1551
// basis status).
int xmlsol_read_solution(Environment *env, Stream *s, int32_t ncols, int32_t nrows, char *const *colnames,
                         char *const *rownames, XmlSolution *out);

// The MIP starts of a file: start k holds entries begins[k] up to
// begins[k + 1] (the last up to entries).
struct XmlMipStarts {
  FileVec<int64_t> begins;
  FileVec<int32_t> columns;
  FileVec<double> values;
  FileVec<int32_t> effort;
  FileVec<int32_t> level;  // writing level of the start
  FileNames names;
  int32_t count() const { return int32_t(begins.size); }
  int64_t entries() const { return columns.size; }
};

// Statuses as xmlsol_read_solution; -1425 also for a start without its
// header. On failure *out may hold a part of the file: install nothing.
int xmlsol_read_mipstarts(Environment *env, Stream *s, int32_t ncols, char *const *colnames, XmlMipStarts *out);

// The entries of start k for installation: the listed ones, then, for a
// start written at level 3 (4), every column it does not list (every such
// column whose type is not continuous) with value 0, in column order. listed
// is scratch of ncols zeros, left zero.
int xmlsol_complete_start(const XmlMipStarts *ms, int32_t k, int32_t ncols, const char *ctype, char *listed,
                          FileVec<int32_t> *cols, FileVec<double> *vals);

// Reading into a problem through the read-and-copy frame: a MIP reads the
// file as MIP starts (replacing the problem's starts only after the whole
// file was read), any other problem as its start. From a named file (default
// suffix ".sol", ".mst" for a MIP) or from a buffer of length bytes (the
// file name then only names it). 0 or a status (negative when printed).
int rw_readcopysol(Environment *env, Problem *lp, const char *file_name);
int rw_readcopysol_mem(Environment *env, Problem *lp, const char *file_name, const void *buffer, int64_t length);
// 1009 for an invalid problem, 3003 for one that is not a MIP.
// MIP starts of a file replace the problem's (after the whole file is read).
int rw_readcopymipstarts(Environment *env, Problem *lp, const char *file_name);
int rw_readcopymipstarts_mem(Environment *env, Problem *lp, const char *file_name, const void *buffer,
                             int64_t length);
// Installs the MIP starts read from an open stream (the shared part of the
// solution and MIP-start entries).
int rw_load_mipstarts(Environment *env, Problem *lp, Stream *s);
