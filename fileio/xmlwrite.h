// XML solution and MIP-start files: the writers. A solution file holds one
// ZARNOSolution element (header, quality, constraints, variables); a file of
// pool solutions or MIP starts holds one ZARNOSolutions element around them.
// The bytes are written here directly (declaration, one space of indentation
// per level, attribute order, ".17g" numbers); fileio/xmlread.h reads them
// back.
//
// Callers: the exported solution writers (through the operation table), the
// branch-and-cut and distributed drivers for incumbent files
// (xmlsol_write_stream).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct IoDevice;

// Writing levels (parameter 1114; 0 is automatic: 1 for solutions, 2 for MIP
// starts).
enum : int32_t {
  XMLSOL_LEVEL_ALL = 1,
  XMLSOL_LEVEL_DISCRETE = 2,
  XMLSOL_LEVEL_NONZERO = 3,
  XMLSOL_LEVEL_NONZERO_DISCRETE = 4,
};

// One open output file.
struct XmlSolWriter {
  Stream *stream;
  char *escape;  // one escaped name at a time
  char *file_name;
  int32_t depth;  // open elements: the indentation of the next line
};

// Room of the escape buffer; an escaped name stops growing at 255 bytes, on
// a character boundary, so it never takes more than 260.
constexpr int XMLSOL_ESCAPE_SIZE = 1024;
constexpr int XMLSOL_ESCAPE_CUT = 255;

// One solution: index -1 (or below) the problem's own solution (a MIP's
// incumbent), index >= 0 a pool solution; x, when given, is the primal
// vector to write instead. 0, or 1421, 1004 (device), -1422 (printed), 1217,
// 1200, 1001, 1650 (a value written as Infinity or NaN), a query's status.
int xmlsol_write(Environment *env, Problem *lp, const char *file_name, const double *x, int index);
int xmlsol_write_dev(Environment *env, Problem *lp, const char *name, IoDevice *device, const double *x, int index);
// The incumbent (or current solution) and every pool solution in one file.
int xmlsol_write_pool_all(Environment *env, Problem *lp, const char *file_name);
int xmlsol_write_pool_all_dev(Environment *env, Problem *lp, const char *name, IoDevice *device);
// MIP starts begin..end (end below begin: an empty root element). 3020
// without MIP starts, 1200 for a range outside them.
int xmlsol_write_mipstarts(Environment *env, Problem *lp, const char *file_name, int begin, int end);
int xmlsol_write_mipstarts_dev(Environment *env, Problem *lp, const char *name, IoDevice *device, int begin,
                               int end);
// One solution given by its primal vector (the current one when x is NULL),
// for incumbent files: index -1 without node and iteration counts.
int xmlsol_write_stream(Environment *env, Problem *lp, const char *file_name, const double *x);

// Writer steps, shared by the operations above and their tests.
// Opens the writer on a file or a device (the name chooses the compression)
// and writes the declaration line. NULL with *status on failure.
XmlSolWriter *xmlsol_open_writer(Environment *env, const char *name, IoDevice *device, int *status);
// Closes the stream, frees the writer; the stream's first error or 0.
int xmlsol_close_writer(XmlSolWriter **pw);

// One MIP start as the writer sees it.
struct XmlMipStartView {
  int32_t index;  // position among the problem's starts
  const char *name;  // NULL: the default name "m<index+1>"
  int32_t effort;
  int64_t count;
  const int32_t *columns;
  const double *values;
};
// One ZARNOSolution element of a MIP start at the given writing level (0:
// level 2).
int xmlsol_write_one_mipstart(Environment *env, Problem *lp, const XmlMipStartView *start, int level,
                              XmlSolWriter *w);

// Escapes a name into out (XMLSOL_ESCAPE_SIZE bytes): the five markup
// characters as entities, TAB, LF and CR as character references, other
// control bytes and byte sequences that are no UTF-8 character as U+FFFD, so
// the file stays well-formed. Copying stops after the output has reached 255
// bytes, always after a whole character or entity. Returns out.
char *xmlsol_escape(const char *name, char *out);
