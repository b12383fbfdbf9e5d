// Basis files and vector files: a simplex basis by name (statuses, and the
// values of basic and superbasic variables when the basis has superbasics),
// and start vectors by name (value and dual of every column and row).
//
// The reader turns a basis file into status arrays without touching any
// problem; its callers install the result: the basis read-and-copy entry
// (fileio/rwutil.cpp, normal mode), the restart load of the simplex methods
// (strict mode: the file must match the problem exactly) and the network
// optimizer (arc and node names, no superbasics). The writers put a
// problem's basis into such a file, from its basic solution when it has one,
// else from its start record; the simplex methods call the file forms for
// their restart and recovery files.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/iodevice.h"
#include "runtime/stream.h"

struct Problem;

// Basis statuses of the file: the start record's numbering.
enum : int32_t { BAS_AT_LOWER = 0, BAS_BASIC = 1, BAS_AT_UPPER = 2, BAS_SUPERBASIC = 3 };

// Reading modes: normal ignores unknown names with a warning; strict (the
// restart load) wants the NAME line's row and column counts to match, every
// name to exist and the ENDATA line.
enum : int { BAS_MODE_NORMAL = 'b', BAS_MODE_STRICT = 'x' };

// Status codes of the basis and vector files.
enum : int {
  BAS_COUNTS_DIFFER = 9004,   // strict: the NAME line's counts are not the problem's
  BAS_UNKNOWN_NAME = 9005,    // strict: a column, or the row of a pair, does not exist
  BAS_UNKNOWN_ROW = 9006,     // strict: the row of a BR or SR record does not exist
};

// Reads a basis file from the stream's position to the line that ends its
// records. Every column starts at its lower bound, every row basic. The value
// arrays come back only when the file held superbasic records (else NULL);
// the caller frees whatever they hold with mem_free, whatever the status.
// Row values are handed back as the file holds them: the orientation the
// start copy takes. senses may be NULL (then superbasic records fail with
// 1554). 0 or a status (negative when printed here).
int bas_read_basis(Environment *env, Stream *s, int32_t ncols, int32_t nrows, char *const *colnames,
                   char *const *rownames, int32_t *cstat, int32_t *rstat, double **colvals, double **rowvals,
                   const char *senses, int mode);
// Normal mode; a positive status is printed, a negative one made positive.
int bas_read_basis_report(Environment *env, Stream *s, int32_t ncols, int32_t nrows, char *const *colnames,
                          char *const *rownames, int32_t *cstat, int32_t *rstat, double **colvals,
                          double **rowvals, const char *senses);
// Network bases: arcs in place of columns, nodes in place of rows.
int bas_net_readcopybase(Environment *env, Stream *s, int32_t narcs, int32_t nnodes, char *const *arcnames,
                         char *const *nodenames, int32_t *arc_status, int32_t *node_status);

// Writers. The entry forms check the problem and choose the layout; the
// file forms write one layout unchecked (the simplex restart files).
int bas_mbasewrite(Environment *env, Problem *lp, const char *filename);
int bas_mbasewrite_dev(Environment *env, Problem *lp, const char *filename, IoDevice *device);
int bas_write_solution_basis(Environment *env, Problem *lp, const char *filename, IoDevice *device);
int bas_write_solution_basis_file(Environment *env, Problem *lp, const char *filename);
int bas_write_start_basis_file(Environment *env, Problem *lp, const char *filename);

// Vector files and the restart load of the simplex methods (mode 1 primal,
// 2 dual: the dual simplex takes no superbasic variables).
int bas_vecwrite(Environment *env, Problem *lp, const char *filename);
int bas_readcopyvec(Environment *env, Problem *lp, const char *filename);
int bas_restart_load(Environment *env, Problem *lp, int mode);
