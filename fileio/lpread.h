// LP reader: the algebraic model file read into a ReadModel.
#pragma once

struct QuadConstrData;
#include "fileio/lpclass.h"
#include "fileio/readmodel.h"

// Kinds of line the LP lexer reports.
enum LpLineKind {
  LPKW_MINIMIZE = 1,
  LPKW_MAXIMIZE = 2,
  LPKW_BOUNDS = 4,
  LPKW_SOS = 5,
  LPKW_END = 16,
  LPKW_LINE = 17,
  LPKW_EOF = 18,
  LPKW_ERROR = 19,
  LPKW_SUBJECT_TO = 32,
  LPKW_USER_CUTS = 33,
  LPKW_LAZY = 34,
  LPKW_INT = 65,
  LPKW_BIN = 66,
  LPKW_GEN = 67,
  LPKW_SEMI = 68,
};

// Line buffer of the lexer: the line proper, a carry area for the unread
// rest of an over-long line, and the token areas the bound and SOS lines
// are cut into (held here, on the reader's heap, so that no thread of the
// process carries them in its thread-local storage).
constexpr int64_t LP_LINE_BUFFER = 40040;
struct LpLineBuffer {
  char line[LP_LINE_BUFFER];
  char carry[LP_LINE_BUFFER];
  int64_t carry_len;
  char token[6][LP_LINE_BUFFER];
};

// Reads and cleans the next significant line; returns its LpLineKind.
int lpfile_next_line(Environment *env, int context, FileLineSource *src, LpLineBuffer *buf, uint64_t *line_no,
                     const uint32_t *cls, int keep_spaces, int *status);
int lpfile_parse_number(Environment *env, const char *token, uint64_t line_no, const uint32_t *cls, double *out);

// Reads an LP file from the source into m, keeping the reserves of the hints
// (when given) in its arrays. 0, a positive status for the caller to report,
// or a negative status already printed. A source on the standard input is
// read as typed in: the prompts go to the prompt channel (none: no prompts)
// and a rejected line is asked for again.
int lpfile_read(Environment *env, const char *filename, FileLineSource *src, ReadModel *m,
                const ReadHints *hints = nullptr, Channel *prompt = nullptr);

// Additions read in LP syntax against an existing model (add mode): rows,
// columns first seen in them, bound changes, type declarations, sets and
// extra row sets. Column indices count the model's columns first.
struct LpAdditions {
  int32_t ncols_new;
  char **newcolname;
  char *newcolpool;
  FileRowSet *rows;
  int64_t nbounds;
  int32_t *bound_col;
  char *bound_kind;  // 'L', 'U', 'B'
  double *bound_val;
  int64_t ntypes;
  int32_t *type_col;
  char *type_letter;  // 'I', 'B', 'G', 'S' as read
  int32_t nsos;
  int64_t nsosmem;
  char *sostype;
  int64_t *sosbeg;
  int32_t *sosind;
  double *soswt;
  char **sosname;
  char *sospool;
  FileRowSet *usercuts;
  FileRowSet *lazycons;
  FileRowSet *indicators;
  // Quadratic constraints of the new rows (nullptr: none); their default
  // names continue the model's.
  QuadConstrData *qc;
};

// The model the additions refer to: its names (all required but the set
// names) and its objective name.
struct LpAddTarget {
  char *const *colname;
  int32_t ncols;
  char *const *rowname;
  int32_t nrows;
  const char *objname;
  char *const *sosname;
  int32_t nsos;
  const QuadConstrData *qc;  // the model's quadratic constraints, or nullptr
};

void lpadditions_free(LpAdditions *a);
// Without a source the additions are read from the standard input, as typed
// in (see lpfile_read).
int lpfile_read_add(Environment *env, FileLineSource *src, const LpAddTarget *target, LpAdditions *out,
                    Channel *prompt = nullptr);
