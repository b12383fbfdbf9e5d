// Binary problem files (SAV): a lossless picture of one problem as a single
// BER element tree — header, objective name, LP data (whole matrix storage,
// types, ranges, names, offset), the MIP section (user cuts, lazy
// constraints, special ordered sets), the indicator constraints and the
// start (basis).
//
// Callers: the exported writers (savwrite, writeprob / writeprobdev with the
// type "SAV"), the file-read dispatch of fileio/ (type 's': sav_probe, then
// sav_read_file, or the older-layout reader), the perturbed-problem writers
// and presolve's writer of the reduced problem. The element layer the
// sections are written in is sav/asn1.h; the octet codec sav/ber.h.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/env.h"
#include "runtime/stream.h"
#include "sav/asn1.h"

struct FileRowSet;
struct Problem;

// Title of the header; the file's format version written is 1.
constexpr const char *SAV_TITLE = "ZARNO binary SAV file";
constexpr int SAV_FORMAT_VERSION = 1;
// Product word of the environment's tag, which the older layout starts with
// (runtime/env.h; the legacy reader and the type detection share it).
constexpr const char *SAV_PRODUCT_WORD = ENV_PRODUCT_WORD;
// The advanced-start parameter: 0 keeps the basis out of written files.

// Writes the problem to the named file (compression by the name's suffix,
// no character encoding). 1422 when the file cannot be opened (printed with
// the name, returned negative), 1562 when the final flush fails, 1811 for a
// model part this build cannot write (quadratic data, general constraints
// other than indicator constraints). The problem's model is not changed, apart from
// pending changes being applied and matrix slots of no column cleared.
int sav_write_file(Environment *env, Problem *lp, const char *filename);
// The same onto a caller's device; the name only chooses the compression.
int sav_write_device(Environment *env, Problem *lp, const char *filename, IoDevice *device);
// The whole element tree onto an open stream.
int sav_write_body(Environment *env, Problem *lp, Stream *s);

// The indicator section [APPLICATION 7] of a set of indicator rows
// (sav/indrows.h): the counts, per constraint its indicator column, signed
// kind, right-hand side and sense, the begins and ends of the linear parts,
// their indices and coefficients, and the name set when the rows are named.
int sav_write_indicator_rows(Asn1Context *c, const FileRowSet *rows);

// Reads a file's element tree from an open stream. Everything is decoded and
// checked before the problem is touched: on failure the problem is left as
// it was. 1423 when the reader cannot start, 1560 for a wrong header, 1561
// for missing, truncated or inconsistent data (also a linear part of an
// indicator constraint outside its arrays, or a column out of range), 1564
// for values that do not fit, 1001, 1811 for sections this build cannot hold
// (quadratic), or the status of the copy into the problem.
int sav_read_file(Environment *env, Problem *lp, Stream *s);
// 1 when the stream begins with a constructed [APPLICATION 1] element whose
// header is complete; the stream is left where the probe stopped.
int sav_probe(Environment *env, Stream *s);
// ZARNO_SAVFILE_VERSION: a whole decimal number of at least 0 (blanks and
// one sign accepted in front; empty text 0), else 1; 1 when not set.
int sav_version_from_env();

// Perturbed-problem writers: the problem after a random primal (right-hand
// sides, upper bounds) or dual (objective) perturbation of the given size;
// problem and random state are unchanged afterwards.
int sav_pperwrite(Environment *env, Problem *lp, const char *filename, double perturbation);
int sav_dperwrite(Environment *env, Problem *lp, const char *filename, double perturbation);
int sav_pperwrite_dev(Environment *env, Problem *lp, const char *file_name, IoDevice *device, double perturbation);
int sav_dperwrite_dev(Environment *env, Problem *lp, const char *file_name, IoDevice *device, double perturbation);
