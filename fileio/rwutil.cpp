// Read and write dispatch of model files.
#include "fileio/rwutil.h"

#include "network/netfile.h"

#include <cstdio>
#include <cstring>

#include "fileio/basfile.h"
#include "fileio/filemsg.h"
#include "fileio/mbaserw.h"
#include "fileio/readcopy.h"
#include "fileio/lpread.h"
#include "fileio/writecheck.h"
#include "runtime/encoding.h"
#include "model/edit.h"
#include "model/problem.h"
#include "network/netfile.h"
#include "runtime/nameset.h"
#include "runtime/params.h"
#include "sav/sav.h"
#include "sav/savlegacy.h"

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// The argument begins with the word, letters in either case.
bool begins_with(const char *arg, const char *word) {
  for (; *word; ++word, ++arg)
    if (lower(*arg) != lower(*word)) return false;
  return true;
}

const char *suffix_of(char code) {
  switch (code) {
    case 'l': return ".lp";
    case 'm': return ".mps";
    case 's': return ".sav";
    case 'n': return ".net";
    default: return nullptr;
  }
}

// Growth reserves the readers keep for the problem the model is copied
// into: hidden parameters, or 100 columns, 100 rows and 500 non-zeros when
// they are negative (their default), and 17 name bytes per spare column and
// row.
void read_hints(Environment *env, ReadHints *h) {
  int32_t cols = -1, rows = -1;
  int64_t nz = -1;
  param_get_int(env, kParamColReserve.number, &cols);
  param_get_int(env, kParamRowReserve.number, &rows);
  param_get_long(env, kParamNzReserve.number, &nz);
  h->cols = cols < 0 ? 100 : cols;
  h->rows = rows < 0 ? 100 : rows;
  h->nz = nz < 0 ? 500 : nz;
  h->colname_bytes = 17 * h->cols;
  h->rowname_bytes = 17 * h->rows;
}

// Rows of the older binary layout move into the read model as they are; an
// empty set is none.
void take_rows(FileRowSet *&dst, FileRowSet *&src) {
  if (src && src->rows <= 0) rowset_free(&src);
  dst = src;
  src = nullptr;
}

template <class T> void move_to(T *&dst, T *&src) {
  dst = src;
  src = nullptr;
}

// The quadratic block as columns over the model's columns: a full matrix
// keeps its starts, counts and rows (checked by the reader), a separable one
// becomes one diagonal entry per non-zero value.
int legacy_quad_columns(LegacySavModel *lm, ReadModel *m) {
  const int32_t n = lm->ncols;
  m->has_q = 1;
  if (lm->qmatbeg) {
    m->qnz = lm->qnz;
    move_to(m->qbeg, lm->qmatbeg);
    move_to(m->qcnt, lm->qmatcnt);
    move_to(m->qind, lm->qmatind);
    move_to(m->qval, lm->qmatval);
    return 0;
  }
  m->qbeg = static_cast<int64_t *>(mem_alloc(uint64_t(n + 1) * sizeof(int64_t)));
  m->qcnt = static_cast<int32_t *>(mem_alloc(uint64_t(n + 1) * sizeof(int32_t)));
  m->qind = static_cast<int32_t *>(mem_alloc(uint64_t(n + 1) * sizeof(int32_t)));
  m->qval = static_cast<double *>(mem_alloc(uint64_t(n + 1) * sizeof(double)));
  if (!m->qbeg || !m->qcnt || !m->qind || !m->qval) return ZRVERR_NO_MEMORY;
  int64_t p = 0;
  for (int32_t j = 0; j < n; ++j) {
    m->qbeg[j] = p;
    const double v = lm->qnz > 0 ? lm->qmatval[j] : 0.0;
    m->qcnt[j] = v != 0.0;
    if (v != 0.0) {
      m->qind[p] = j;
      m->qval[p++] = v;
    }
  }
  m->qnz = p;
  return 0;
}

}  // namespace

// A file of the older binary layout: its reader's model moves into the read
// model, which the dispatch then copies into the problem like any other.
int rw_read_legacy_sav(Environment *env, const char *filename, Stream *s, ReadModel *m) {
  LegacySavModel lm;
  int st = sav_read_legacy(env, filename ? filename : "", s, &lm);
  if (st) return st;
  m->ncols = lm.ncols;
  m->nrows = lm.nrows;
  m->objsen = lm.objsen;
  m->objconst = lm.objoffset;
  m->colspace = lm.colspace;
  m->rowspace = lm.rowspace;
  m->nzspace = lm.nzspace;
  m->nsos = lm.nsos;
  m->nsosmem = lm.nsosnz;
  if (lm.has_quad) st = legacy_quad_columns(&lm, m);
  move_to(m->obj, lm.obj);
  move_to(m->rhs, lm.rhs);
  move_to(m->sense, lm.sense);
  move_to(m->matbeg, lm.matbeg);
  move_to(m->matcnt, lm.matcnt);
  move_to(m->matind, lm.matind);
  move_to(m->matval, lm.matval);
  move_to(m->lb, lm.lb);
  move_to(m->ub, lm.ub);
  move_to(m->range, lm.range);
  move_to(m->colname, lm.colname);
  move_to(m->colpool, lm.colpool);
  move_to(m->rowname, lm.rowname);
  move_to(m->rowpool, lm.rowpool);
  move_to(m->probname, lm.probname);
  move_to(m->objname, lm.objname);
  move_to(m->ctype, lm.ctype);
  move_to(m->sostype, lm.sostype);
  move_to(m->sosbeg, lm.sosbeg);
  move_to(m->sosind, lm.sosind);
  move_to(m->soswt, lm.soswt);
  move_to(m->cstat, lm.cstat);
  move_to(m->rstat, lm.rstat);
  move_to(m->qc, lm.qc);
  if (!st && lm.sosnames && nameset_count(lm.sosnames) == lm.nsos)
    st = nameset_release(&lm.sosnames, &m->sosname, &m->sospool, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!st) {
    take_rows(m->usercuts, lm.usercuts);
    take_rows(m->lazycons, lm.lazycons);
    take_rows(m->indicators, lm.indicators);
  }
  legacy_model_free(&lm);
  if (st) readmodel_free(m);
  return st;
}

void rw_file_encoding(Environment *env, char *buf) {
  if (param_get_str(env, kParamFileencoding.number, buf) != 0 || buf[0] == '\0') strcpy(buf, "ISO-8859-1");
}

int rw_detect_filetype(Environment *env, const char *filename, const char *filetype, Stream *raw,
                       Stream *decoded, char *code, int *use_encoding, const char **suffix) {
  char c = '?';
  int st = 0;
  if (filetype) {
    if (begins_with(filetype, "LP")) c = 'l';
    else if (begins_with(filetype, "MPS")) c = 'm';
    else if (begins_with(filetype, "SAV")) c = 's';
    else if (begins_with(filetype, "MIN") || begins_with(filetype, "NET")) c = 'n';
  } else {
    if (filename) {
      size_t len = 0, slen = 0;
      io_compression_from_suffix(filename, &len, &slen);
      size_t L = len - slen;
      const char *end = filename + L;
      if (L > 2 && begins_with(end - 3, ".LP")) c = 'l';
      else if (L > 3 && (begins_with(end - 4, ".MPS") || begins_with(end - 4, ".QPS"))) c = 'm';
      else if (L > 3 && begins_with(end - 4, ".SAV")) c = 's';
      else if (L > 3 && (begins_with(end - 4, ".NET") || begins_with(end - 4, ".MIN"))) c = 'n';
    }
    if (c == '?' && raw) {
      // A binary problem file is one element tree, or in the older layout
      // starts with its tag; the probes read the head.
      if (sav_probe(env, raw)) c = 's';
      else io_rewind(raw);
    }
    if (c == '?' && raw) {
      unsigned char n = 0;
      size_t got = io_read(&n, 1, 1, raw);
      if (got == 1 && static_cast<signed char>(n) >= 5) {
        char head[128];
        size_t k = io_read(head, 1, n, raw);
        if (k == n && strncmp(head, SAV_PRODUCT_WORD, 5) == 0) c = 's';
      }
    }
    if (c == '?' && decoded) {
      int ch = -1;
      st = io_read_char(decoded, &ch);
      if (st) return st;
      if (ch < 0) return 1424;
      if (ch == '\n') c = 'l';
      else if (ch < 32) c = 's';
      else if (ch == ' ' || ch == 'M' || ch == 'm' || ch == '\\') c = 'l';
      else if (ch == '*' || ch == 'N' || ch == 'n') c = 'm';
    }
  }
  *code = c;
  *use_encoding = (c == 'l' || c == 'm' || c == 'n') ? 1 : 0;
  *suffix = suffix_of(c);
  return st;
}

namespace {

// A binary problem file: the element tree when the version setting allows
// it and the probe finds one, else the older layout.
int read_sav(Environment *env, const char *filename, Stream *s, Problem *lp, ReadModel *m, int *installed) {
  int ber = 0;
  if (sav_version_from_env() >= 1) {
    ber = sav_probe(env, s);
    if (int st = io_rewind(s)) return st;
  }
  // Files of the older layout, or every file when the version says so.
  if (!ber) return rw_read_legacy_sav(env, filename, s, m);
  if (!lp) return ZRVERR_UNSUPPORTED;
  *installed = 1;
  int st = sav_read_file(env, lp, s);
  if (st == ZRVERR_NOT_SAV || st == 1423) {
    file_error(env, st, filename ? filename : "");
    st = -st;
  }
  return st;
}

}  // namespace

int rw_read_model(Environment *env, const char *filename, const void *buffer, int64_t length, int from_memory,
                  const char *filetype, ReadModel *m, char *code) {
  int installed = 0;
  return rw_read_model_into(env, filename, buffer, length, from_memory, filetype, nullptr, m, code, &installed);
}

int rw_read_model_into(Environment *env, const char *filename, const void *buffer, int64_t length,
                       int from_memory, const char *filetype, Problem *lp, ReadModel *m, char *code,
                       int *installed) {
  *installed = 0;
  readmodel_init(m);
  *code = '?';
  char enc[512];
  rw_file_encoding(env, enc);
  size_t mlen = length > 0 ? size_t(length) : 0;
  const char *path = from_memory ? nullptr : filename;
  const void *mem = from_memory ? buffer : nullptr;
  if (from_memory && !buffer) return ZRVERR_BAD_ARGUMENT;
  int use_enc = 0;
  const char *suffix = nullptr;
  int st = 0;
  // A file type argument or the name decides first; without probes the
  // detection cannot fail.
  rw_detect_filetype(env, filename, filetype, nullptr, nullptr, code, &use_enc, &suffix);
  if (!filetype && *code == '?') {
    // The name did not tell the type, so the file's head must: only then are
    // the probes opened (each decompresses a first block of up to a megabyte).
    Stream *raw = nullptr, *dec = nullptr;
    // A binary problem file is probed without decoding; the text reader's
    // probe decodes. A probe that does not open is simply absent; probes
    // open without the environment so that a missing file is reported once,
    // by the open that reads it.
    if (!from_memory) {
      io_open_stream(nullptr, path, nullptr, nullptr, nullptr, nullptr, "rb", ".sav", 0, nullptr, "no_encoding",
                     IO_COMPRESS_AUTO, &raw);
    }
    io_open_stream(nullptr, path, mem, nullptr, nullptr, nullptr, "rb", nullptr, mlen, nullptr, enc,
                   IO_COMPRESS_AUTO, &dec);
    if (from_memory && mlen > 0)
      io_open_stream(nullptr, nullptr, mem, nullptr, nullptr, nullptr, "rb", nullptr, mlen, nullptr, "no_encoding",
                     IO_COMPRESS_AUTO, &raw);
    st = rw_detect_filetype(env, filename, nullptr, raw, dec, code, &use_enc, &suffix);
    io_close_stream(&raw);
    io_close_stream(&dec);
    if (st) return st;
  }
  Stream *s = nullptr;
  st = io_open_stream(env, path, mem, nullptr, nullptr, nullptr, "rb", from_memory ? nullptr : suffix, mlen, nullptr,
                      use_enc ? enc : "no_encoding", IO_COMPRESS_AUTO, &s);
  if (st) return st;
  FileLineSource src;
  src.stream = s;
  ReadHints hints;
  read_hints(env, &hints);
  switch (*code) {
    case 'l': st = lpfile_read(env, filename, &src, m, &hints); break;
    case 'm': st = mps_read_problem(env, filename, &src, m, &hints); break;
    case 'n':
      m->net = net_create(env, nullptr, &st);
      if (!st) st = net_read_stream(env, m->net, filename, s);
      if (st) net_free(env, &m->net);
      break;
    case 's': st = read_sav(env, filename, s, lp, m, installed); break;
    default: st = 1424; break;
  }
  // Read errors reach the reader through its line reads. The close of a
  // compressed file that was not read to its very end (nothing after ENDATA
  // or End is read) may report that, which is not a failure of the read.
  io_close_stream(&s);
  return st;
}

int rw_file_type(const char *filename, const char *filetype, char *type) {
  if (filetype) {
    if (strlen(filetype) > 3) return 1424;
    snprintf(type, 8, "%s", filetype);
    return 0;
  }
  if (!filename) return 1421;
  size_t len = 0, slen = 0;
  int comp = io_compression_from_suffix(filename, &len, &slen);
  const char *last = strrchr(filename, '.');
  const char *start, *end;
  if (comp == IO_COMPRESS_NONE) {
    if (!last) return 1424;
    start = last + 1;
    end = filename + strlen(filename);
  } else {
    end = filename + (len - slen);
    const char *q = end - 1;
    while (q >= filename && *q != '.') --q;
    if (q < filename) return 1424;
    start = q + 1;
  }
  if (end - start > 3) return 1424;
  memcpy(type, start, size_t(end - start));
  type[end - start] = '\0';
  return 0;
}

int rw_write_kind(const char *filename, const char *filetype, int *status) {
  char type[8];
  *status = rw_file_type(filename, filetype, type);
  if (*status) return 0;
  if (begins_with(type, "MPS")) return RW_WRITE_MPS;
  if (begins_with(type, "RMP") || begins_with(type, "REW")) return RW_WRITE_REW;
  if (begins_with(type, "LP")) return RW_WRITE_LP;
  if (begins_with(type, "RLP")) return RW_WRITE_RLP;
  if (begins_with(type, "ALP")) return RW_WRITE_ALP;
  if (begins_with(type, "SAV")) return 6;
  *status = 1424;
  return 0;
}

int rw_open_for_write(Environment *env, const char *filename, IoDevice *device, Stream **s) {
  char enc[512];
  rw_file_encoding(env, enc);
  if (!filename || !*filename) return 1421;
  int st;
  if (device) {
    size_t len = 0, slen = 0;
    int comp = io_compression_from_suffix(filename, &len, &slen);
    st = io_open_stream(env, nullptr, nullptr, nullptr, nullptr, device, "wb", nullptr, 0, nullptr, enc, comp, s);
    if (st) return 1422;
  } else {
    st = io_open_stream(env, filename, nullptr, nullptr, nullptr, nullptr, "wb", nullptr, 0, nullptr, enc,
                        IO_COMPRESS_AUTO, s);
    if (st == 1422 || st == -1422) {
      file_error(env, 1422, filename);
      return -1422;
    }
  }
  return st;
}

// The writers refuse a model they cannot express before the output is
// opened, so that a refused write leaves an existing file as it was.
int rw_write_view(Environment *env, const ModelView *v, const char *filename, IoDevice *device, int kind,
                  int conflict) {
  if (!filename || !*filename) return 1421;
  bool mps = kind == RW_WRITE_MPS || kind == RW_WRITE_REW;
  MpsWriteOptions mopt;
  mopt.generic_names = kind == RW_WRITE_REW;
  int32_t longnum = 1;
  if (param_get_int(env, kParamMpslongnum.number, &longnum) == 0) mopt.long_numbers = longnum;
  LpWriteOptions lopt;
  lopt.conflict = conflict;
  lopt.mode = kind == RW_WRITE_RLP ? LPW_GENERIC : kind == RW_WRITE_ALP ? LPW_ANNOTATED : LPW_NAMES;
  int32_t p = 1;
  if (param_get_int(env, kParamLpWriteConform.number, &p) == 0) lopt.conform = p;
  p = 0;
  if (param_get_int(env, kParamLpWriteZeroObjective.number, &p) == 0) lopt.zero_objective = p;
  int st = modelview_check_writable(env, v, true);
  // Names the writer would refuse are found before the file is opened too.
  if (!st && mps && !mopt.generic_names) st = mps_check_names(env, v);
  if (!st && !mps) st = lpfile_check_names(env, v, &lopt);
  if (!st && !mps) st = modelview_check_lp_indicators(env, v);
  if (st) return st;
  mopt.checked = lopt.checked = 1;  // the writers need not scan the model again
  Stream *s = nullptr;
  st = rw_open_for_write(env, filename, device, &s);
  if (st) return st;
  FileOut out;
  out.stream = s;
  const char *encname = io_encoding_name(s);
  if (mps) {
    mopt.encoding = encname ? encname : "";
    st = mps_write_view(env, v, &out, &mopt);
  } else {
    lopt.encoding = encname ? encname : "";
    st = lpfile_write_view(env, v, &out, &lopt);
  }
  int cst = io_close_stream(&s);
  return st ? st : cst;
}

int rw_write_dual_view(Environment *env, const ModelView *v, const char *filename, IoDevice *device,
                       double *shift) {
  if (!filename || !*filename) return 1421;
  int st = mps_check_dual_view(env, v);
  if (st) return st;
  Stream *s = nullptr;
  st = rw_open_for_write(env, filename, device, &s);
  if (st) return st;
  FileOut out;
  out.stream = s;
  int32_t longnum = 1;
  param_get_int(env, kParamMpslongnum.number, &longnum);
  st = mps_write_dual_view(env, v, &out, longnum, shift);
  int cst = io_close_stream(&s);
  return st ? st : cst;
}

// ---------------------------------------------------------------------------
// Read-and-copy frame.

namespace {

// Puts the detached start back after a failed read, or frees it once the
// reader installed a new one (a reader that installed nothing keeps it).
void settle_start(Problem *lp, StartRecord *kept, int failed) {
  if (failed || !lp->start) {
    lp_free_start(lp);
    lp->start = kept;
    return;
  }
  StartRecord *now = lp->start;
  lp->start = kept;
  lp_free_start(lp);
  lp->start = now;
}

}  // namespace

int rw_readcopy_target(Problem *lp, const char *filename, Problem **use) {
  *use = lp;
  if (!lp_resolve_fixed_for_solve(lp, use) || !*use) return ZRVERR_NO_PROBLEM;
  return filename ? 0 : ZRVERR_NULL_POINTER;
}

int rw_readcopy_run(Environment *env, Problem *lp, const ReadCopySource *src, const char *default_suffix,
                    const char *encoding, ReadCopyReader reader, void *ctx) {
  char enc[512];
  if (!encoding) {
    rw_file_encoding(env, enc);
    encoding = enc;
  }
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  Stream *s = nullptr;
  if (src->from_memory) {
    if (!src->buffer) return ZRVERR_BAD_ARGUMENT;
    size_t len = src->length > 0 ? size_t(src->length) : 0;
    st = io_open_stream(env, nullptr, src->buffer, nullptr, nullptr, nullptr, "rb", nullptr, len, nullptr, encoding,
                        IO_COMPRESS_AUTO, &s);
  } else {
    st = io_open_stream(env, src->filename, nullptr, nullptr, nullptr, nullptr, "rb", default_suffix, 0, nullptr,
                        encoding, IO_COMPRESS_AUTO, &s);
  }
  if (st) return st;
  // The reader works on a problem without a start; the old one waits here so
  // that a failure anywhere (read, check or install) can put it back.
  StartRecord *kept = lp->start;
  lp->start = nullptr;
  st = reader(env, lp, s, ctx);
  int cst = io_close_stream(&s);
  if (!st) st = cst;
  settle_start(lp, kept, st != 0);
  return st;
}

namespace {

// Reads a basis file and installs it as the problem's start: statuses, and
// the values of the file's superbasic records when it has any.
int basis_reader(Environment *env, Problem *lp, Stream *s, void *) {
  LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  if (n == 0 && m == 0) return 0;
  // A problem without names is matched against the default names; they
  // exist for this read only.
  BasNames nm;
  int st = bas_names_get(lp, lp_ticks(env), &nm);
  int32_t *cstat = nullptr, *rstat = nullptr;
  double *x = nullptr, *rowvals = nullptr;
  if (!st) {
    cstat = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (uint64_t(n) + 1)));
    rstat = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (uint64_t(m) + 1)));
    if (!cstat || !rstat) st = ZRVERR_NO_MEMORY;
  }
  if (!st) {
    st = bas_read_basis_report(env, s, n, m, nm.cols, nm.rows, cstat, rstat, &x, &rowvals, d->sense);
    if (st) st = -st;
  }
  if (!st && x && rowvals) {
    // A nonbasic column takes its value from the bound it rests at; a
    // status naming an infinite bound moves to a finite one, or to free.
    const double *cs = lp_is_scaled(lp) ? d->colscale : nullptr;
    for (int32_t j = 0; j < n; ++j) {
      double l = d->lb[j], u = d->ub[j];
      double lv = cs ? l / cs[j] : l, uv = cs ? u / cs[j] : u;
      int32_t c = cstat[j];
      if (c == 0 && l > -LP_INFBOUND) x[j] = lv;
      else if (c == 2 && u < LP_INFBOUND) x[j] = uv;
      else if (c == 1 || c == 3) continue;
      else if (l > -LP_INFBOUND) cstat[j] = 0, x[j] = lv;
      else if (u < LP_INFBOUND) cstat[j] = 2, x[j] = uv;
      else cstat[j] = 3, x[j] = 0.0;
    }
  }
  if (!st) {
    st = lp_copystart(env, lp, cstat, rstat, x, rowvals, nullptr, nullptr);
    if (st > 0) st = -err_report_env(env, st);
  }
  mem_free(&cstat);
  mem_free(&rstat);
  mem_free(&x);
  mem_free(&rowvals);
  bas_names_free(&nm);
  return st;
}

int readcopybase(Environment *env, Problem *target, const char *filename, const void *buffer, int64_t length,
                 int from_memory) {
  ReadCopySource src{filename, buffer, length, from_memory};
  return rw_readcopy_run(env, target, &src, ".bas", nullptr, basis_reader, nullptr);
}

}  // namespace

int rw_readcopybase(Environment *env, Problem *lp, const char *filename) {
  Problem *use = nullptr;
  if (int st = rw_readcopy_target(lp, filename, &use)) return st;
  return readcopybase(env, use, filename, nullptr, 0, 0);
}

int rw_readcopybase_mem(Environment *env, Problem *lp, const char *filename, const void *buffer, int64_t length) {
  Problem *use = nullptr;
  if (int st = rw_readcopy_target(lp, filename, &use)) return st;
  return readcopybase(env, lp, filename, buffer, length, 1);
}

int rw_readcopyvec(Environment *env, Problem *lp, const char *filename) {
  Problem *use = nullptr;
  if (int st = rw_readcopy_target(lp, filename, &use)) return st;
  return bas_readcopyvec(env, use, filename);
}


