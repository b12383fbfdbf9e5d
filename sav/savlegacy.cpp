// Reader of the older binary problem file (layout in sav/savlegacy.h).
#include "sav/savlegacy.h"

#include <cstdlib>
#include <cstring>

#include "model/api_cores.h"
#include "qp/qcstore.h"
#include "runtime/checks.h"
#include "runtime/encoding.h"
#include "runtime/env.h"
#include "runtime/nameset.h"
#include "runtime/nancheck.h"
#include "runtime/params.h"
#include "runtime/stream.h"
#include "sav/sav.h"

namespace {

// Blocks announced by the header string.
struct HeaderFlags {
  bool mip = false, quad = false, cuts = false, qc = false, tail = false;
  bool old_sos = false;  // MIP block in its first form (header ends in "2.0")
};

// The product word must open the header; the flag letters follow it, each
// tested only when the one before matched.
bool header_flags(const char *h, const char *tag, HeaderFlags *f) {
  if (!h || !tag || strncmp(h, tag, 5) != 0) return false;
  size_t len = strlen(h);
  f->mip = strncmp(h + 5, "MIP", 3) == 0;
  f->quad = f->mip && h[8] == 'Q';
  f->cuts = f->quad && h[9] == 'C';
  f->qc = f->cuts && h[10] == 'Q';
  if (f->qc && len >= 6) {
    const char *v = h + len - 6;
    while (*v == ' ') ++v;
    f->tail = atoi(v) >= 920;
  }
  f->old_sos = f->mip && len >= 3 && strcmp(h + len - 3, "2.0") == 0;
  return true;
}

void print_file_error(Environment *env, int code, const char *path) {
  const char *fmt = err_get_message(env, code);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  msg_printf(env->chan_error, fmt, path ? path : "");
#pragma GCC diagnostic pop
}

int skip_bytes(Stream *s, int64_t n) {
  char buf[4096];
  while (n > 0) {
    int64_t k = n < int64_t(sizeof buf) ? n : int64_t(sizeof buf);
    if (io_read(buf, 1, size_t(k), s) != size_t(k)) return ZRVERR_SAV_SHORT;
    n -= k;
  }
  return n < 0 ? ZRVERR_SAV_SHORT : 0;
}

template <class T> T *take(T *&p) {
  T *q = p;
  p = nullptr;
  return q;
}

// Fields 2 to 23: the strings and counts in front of the arrays.
struct HeadBlock {
  char *strings[5];  // problem, objective, right-hand side, range, bound names
  int32_t basis_flag, ranges_flag, colnames_flag, rownames_flag, auxnames_flag;
  int32_t numcols, numrows, auxcount, objsense, colspace, rowspace, auxspace;
  int64_t nzspace, auxnzspace;
  uint64_t colnamespace, rownamespace, auxnamespace;
  double *obj;
};

void head_free(HeadBlock *h) {
  for (char *&s : h->strings) mem_free(&s);
  mem_free(&h->obj);
}

int read_head(LegacySavReader *r, HeadBlock *h) {
  int st = 0;
  for (char *&s : h->strings)
    if (!st) st = savrec_read_string(r, &s);
  int32_t *ints[] = {&h->basis_flag, &h->ranges_flag, &h->colnames_flag, &h->rownames_flag, &h->auxnames_flag,
                     &h->numcols,    &h->numrows,     &h->auxcount,      &h->objsense,      &h->colspace,
                     &h->rowspace};
  for (int32_t *p : ints)
    if (!st) st = savrec_read_i32(r, p);
  if (!st) st = savrec_read_i32_as_i64(r, &h->nzspace);
  if (!st) st = savrec_read_i32(r, &h->auxspace);
  if (!st) st = savrec_read_i32_as_i64(r, &h->auxnzspace);
  if (!st) st = savrec_read_u32_as_u64(r, &h->colnamespace);
  if (!st) st = savrec_read_u32_as_u64(r, &h->rownamespace);
  if (!st) st = savrec_read_u32_as_u64(r, &h->auxnamespace);
  return st;
}

bool is_flag(int32_t v) { return v == 0 || v == 1; }

bool plausible(const HeadBlock *h) {
  return is_flag(h->basis_flag) && is_flag(h->ranges_flag) && is_flag(h->colnames_flag) &&
         is_flag(h->rownames_flag) && h->numcols >= 0 && h->numrows >= 0 && h->colspace >= 0 &&
         h->rowspace >= 0 && h->nzspace >= 0 && (h->objsense == 1 || h->objsense == -1);
}

// Counts the plausibility test leaves open: they must fit their capacities.
bool counts_fit(const HeadBlock *h) {
  return h->numcols <= h->colspace && h->numrows <= h->rowspace && h->auxspace >= 0 && h->auxnzspace >= 0 &&
         h->auxcount >= 0 && (!h->auxnames_flag || h->auxcount <= h->auxspace);
}

// Column j's slots lie inside the matrix arrays and name existing rows.
int check_matrix(const LegacySavModel *m) {
  int64_t end_max = 0;
  for (int32_t j = 0; j < m->ncols; ++j) {
    int64_t b = m->matbeg[j], c = m->matcnt[j];
    if (b < 0 || c < 0 || b > m->nzspace - c) return ZRVERR_SAV_SHORT;
    for (int64_t k = b; k < b + c; ++k)
      if (m->matind[k] < 0 || m->matind[k] >= m->nrows) return ZRVERR_SAV_SHORT;
    if (b + c > end_max) end_max = b + c;
  }
  m->matbeg[m->ncols] = end_max;
  for (int32_t i = 0; i < m->nrows; ++i)
    if (!strchr("LEGR", m->sense[i]) || m->sense[i] == '\0') return ZRVERR_SAV_SHORT;
  return 0;
}

// The numbers of the model, checked on every read whatever the data-check
// setting: bounds may be infinite (no bound), no other number may, and none
// may be a NaN. Called once the matrix layout has been checked.
int check_numbers(Environment *env, const LegacySavModel *m) {
  int st = util_check_dbl_array(env, m->ncols, m->obj);
  if (!st) st = util_check_dbl_array(env, m->nrows, m->rhs);
  if (!st) st = util_check_no_nan(env, m->ncols, m->lb);
  if (!st) st = util_check_no_nan(env, m->ncols, m->ub);
  if (!st) st = util_check_dbl_array(env, m->nrows, m->range);
  for (int32_t j = 0; !st && j < m->ncols; ++j) st = util_check_dbl_array(env, m->matcnt[j], m->matval + m->matbeg[j]);
  return st;
}

// Row k of a row set occupies starts[k] to starts[k + 1] - 1; indices name
// columns of the model; senses are those a single row can have.
int check_rows(const FileRowSet *s, int64_t nonzeros, int32_t ncols) {
  for (int32_t k = 0; k < s->rows; ++k) {
    if (s->starts[k] < 0 || s->starts[k] > s->starts[k + 1]) return ZRVERR_SAV_SHORT;
    if (s->senses[k] != 'L' && s->senses[k] != 'E' && s->senses[k] != 'G') return ZRVERR_SAV_SHORT;
  }
  if (s->rows > 0 && s->starts[s->rows] != nonzeros) return ZRVERR_SAV_SHORT;
  for (int64_t k = 0; k < nonzeros; ++k)
    if (s->indices[k] < 0 || s->indices[k] >= ncols) return ZRVERR_SAV_SHORT;
  return 0;
}

// A set of rows whose arrays the block reader attaches; its rows get their
// default names from '?'.
FileRowSet *new_rowset(int32_t rows, int *st) {
  FileRowSet *s = rowset_create_unsized('?', st);
  if (s) s->rows = s->row_capacity = rows;
  return s;
}

// Entries before the first row belong to no row: the rows move to the front.
void drop_leading_entries(FileRowSet *s) {
  const int64_t b = s->rows > 0 ? s->starts[0] : 0;
  if (b == 0) return;
  memmove(s->indices, s->indices + b, size_t(s->nonzeros - b) * sizeof(int32_t));
  memmove(s->values, s->values + b, size_t(s->nonzeros - b) * sizeof(double));
  for (int32_t k = 0; k <= s->rows; ++k) s->starts[k] -= b;
  s->nonzeros -= b;
}

// The arrays read: nz entries in all.
void set_nonzeros(FileRowSet *s, int64_t nz) { s->nonzeros = s->nonzero_capacity = nz; }

// One row-set block (cuts or lazy constraints): present flag, rows,
// nonzeros, then the rows.
int read_rowset(LegacySavReader *r, int32_t ncols, FileRowSet **out) {
  *out = nullptr;
  int32_t present = 0, rows = 0, nz = 0;
  int st = savrec_read_i32(r, &present);
  if (!st) st = savrec_read_i32(r, &rows);
  if (!st) st = savrec_read_i32(r, &nz);
  if (st || present == 0) return st;
  if (rows < 0 || nz < 0) return ZRVERR_SAV_SHORT;
  FileRowSet *s = new_rowset(rows, &st);
  if (!st) st = savrec_read_f64_array(r, rows, &s->rhs, 8);
  if (!st) st = savrec_read_bytes_alloc(r, rows, reinterpret_cast<void **>(&s->senses), 1);
  if (!st) st = savrec_read_i32_array_wide(r, rows, &s->starts, 8 * (int64_t(rows) + 1));
  if (!st) st = savrec_read_i32_array(r, nz, &s->indices, 4);
  if (!st) st = savrec_read_f64_array(r, nz, &s->values, 8);
  if (!st) {
    s->starts[rows] = nz;
    set_nonzeros(s, nz);
    st = check_rows(s, nz, ncols);
  }
  if (!st) drop_leading_entries(s);
  if (st) rowset_free(&s);
  *out = s;
  return st;
}

// The name block of a row set: a name set when the set exists, else a lone
// int32. The set keeps a name for every row or none.
int read_rowset_names(LegacySavReader *r, FileRowSet *set) {
  if (!set) {
    int32_t dropped = 0;
    return savrec_read_i32(r, &dropped);
  }
  set->names->clear();
  NameSet *names = nullptr;
  int st = nameset_read_stream(r, &names);
  if (!st && names && nameset_count(names) != set->rows) st = ZRVERR_SAV_SHORT;
  for (int32_t i = 0; !st && names && i < set->rows; ++i) st = rowset_add_name(set, nameset_get(names, i));
  if (st) set->names->clear();
  nameset_free(&names);
  return st;
}

// Indicator block: rows given by start and end positions, packed in order.
int read_indicators(LegacySavReader *r, int32_t ncols, FileRowSet **out) {
  *out = nullptr;
  int32_t present = 0, n = 0, nz = 0;
  int st = savrec_read_i32(r, &present);
  if (st || present == 0) return st;
  st = savrec_read_i32(r, &n);
  if (!st) st = savrec_read_i32(r, &nz);
  if (!st && (n < 0 || nz < 0)) st = ZRVERR_SAV_SHORT;
  if (st) return st;
  FileRowSet *s = new_rowset(n, &st);
  int32_t *ends = nullptr;
  if (!st) st = savrec_read_i32_array(r, n, &s->indicator_columns, 4);
  if (!st) st = savrec_read_i32_array(r, n, &s->indicator_kinds, 4);
  if (!st) st = savrec_read_f64_array(r, n, &s->rhs, 8);
  if (!st) st = savrec_read_bytes_alloc(r, n, reinterpret_cast<void **>(&s->senses), 1);
  if (!st) st = savrec_read_i32_array_wide(r, n, &s->starts, 8 * (int64_t(n) + 1));
  if (!st) st = savrec_read_i32_array(r, n, &ends, 4);
  if (!st) st = savrec_read_i32_array(r, nz, &s->indices, 4);
  if (!st) st = savrec_read_f64_array(r, nz, &s->values, 8);
  // Packing moves entries towards the front only, so rows must come in
  // order without overlap; anything else is a damaged file.
  int64_t p = 0;
  for (int32_t j = 0; !st && j < n; ++j) {
    int64_t b = s->starts[j], e = ends[j];
    if (b < p || e < b || e > nz) {
      st = ZRVERR_SAV_SHORT;
      break;
    }
    memmove(s->indices + p, s->indices + b, size_t(e - b) * sizeof(int32_t));
    memmove(s->values + p, s->values + b, size_t(e - b) * sizeof(double));
    s->starts[j] = p;
    p += e - b;
  }
  mem_free(&ends);
  if (!st) {
    s->starts[n] = p;
    set_nonzeros(s, p);
    for (int32_t j = 0; j < n; ++j)
      if (s->indicator_columns[j] < 0 || s->indicator_columns[j] >= ncols) st = ZRVERR_SAV_SHORT;
    if (!st) st = check_rows(s, p, ncols);
  }
  if (!st) st = read_rowset_names(r, s);
  if (st) rowset_free(&s);
  *out = s;
  return st;
}

// Column names or row names (fields 40-43): offsets when the flag is set,
// then the pool, always present.
int read_names(LegacySavReader *r, int32_t flag, int32_t count, int32_t slots, uint64_t poolsize, char ***names,
               char **pool) {
  int32_t *offsets = nullptr;
  int st = flag ? savrec_read_i32_array(r, count, &offsets, 4) : 0;
  if (!st) st = savrec_read_bytes_alloc(r, int64_t(poolsize), reinterpret_cast<void **>(pool), 0);
  if (!st && flag) {
    st = savrec_alloc(reinterpret_cast<void **>(names), int64_t(slots) * int64_t(sizeof(char *)), 8);
    if (!st) {
      memset(*names, 0, size_t(slots > 1 ? slots : 1) * sizeof(char *));
      st = savrec_recode_names(r, count, *names, &poolsize, pool, offsets);
    }
  }
  mem_free(&offsets);
  if (!flag) mem_free(pool);
  return st;
}

// MIP block: column types and special ordered sets, in either form.
int read_mip(Environment *env, const char *path, LegacySavReader *r, const HeaderFlags &f, int32_t colspace,
             LegacySavModel *m) {
  int32_t ctflag = 0, psflag = 0, nsos = 0;
  int64_t nsosnz = 0;
  int st = savrec_read_i32(r, &ctflag);
  if (!st && !f.old_sos) st = savrec_read_i32(r, &psflag);
  if (!st) st = savrec_read_i32(r, &nsos);
  if (!st) st = savrec_read_i32_as_i64(r, &nsosnz);
  if (!st && (nsos < 0 || nsosnz < 0)) st = ZRVERR_SAV_SHORT;
  if (!st && ctflag) st = savrec_read_bytes_alloc(r, colspace, reinterpret_cast<void **>(&m->ctype), 1);
  // Column types are those a column can have.
  for (int32_t j = 0; !st && m->ctype && j < m->ncols; ++j)
    if (!m->ctype[j] || !strchr("CBISN", m->ctype[j])) st = ZRVERR_SAV_SHORT;
  if (!st) st = savrec_read_bytes_alloc(r, nsos, reinterpret_cast<void **>(&m->sostype), 0);
  if (st) return st;
  int32_t *per_set = nullptr;
  if (f.old_sos) {
    st = savrec_read_i32_array_wide(r, nsos, &m->sosbeg, 0);
    if (!st) st = savrec_read_i32_array(r, nsos, &per_set, 0);
    mem_free(&per_set);
    if (!st && nsos != 0) {
      // Sets of the first form cannot be interpreted: they are dropped.
      mem_free(&m->sostype);
      mem_free(&m->sosbeg);
      msg_printf(env->chan_warning, "File '%s' has old format SOS definitions.\n", path ? path : "");
      msg_printf(env->chan_warning, "They will be ignored.\n");
    }
    return st;
  }
  if (psflag) st = savrec_read_i32_array(r, nsos, &per_set, 0);
  mem_free(&per_set);
  if (!st) st = savrec_read_i32_array_wide(r, nsos, &m->sosbeg, nsos > 0 ? 8 * (int64_t(nsos) + 1) : 0);
  if (!st) st = savrec_read_i32_array(r, nsosnz, &m->sosind, 4);
  if (!st) st = savrec_read_f64_array(r, nsosnz, &m->soswt, 8);
  if (st) return st;
  m->nsos = nsos;
  m->nsosnz = nsosnz;
  if (nsos > 0) {
    m->sosbeg[nsos] = nsosnz;
    for (int32_t k = 0; k < nsos; ++k)
      if (m->sosbeg[k] < 0 || m->sosbeg[k] > m->sosbeg[k + 1]) return ZRVERR_SAV_SHORT;
  }
  for (int64_t k = 0; k < nsosnz; ++k)
    if (m->sosind[k] < 0 || m->sosind[k] >= m->ncols) return ZRVERR_SAV_SHORT;
  return 0;
}

// Quadratic objective: a full matrix by columns, or one value per column.
// The starts, counts and rows come from the file: every column of the model
// must lie within the qnz entries and name rows of the model (1564).
int read_quad(LegacySavReader *r, int32_t colspace, LegacySavModel *m) {
  int64_t qnz = 0;
  int32_t full = 0;
  int st = savrec_read_i32_as_i64(r, &qnz);
  if (!st) st = savrec_read_i32(r, &full);
  if (st) return st;
  if (qnz <= 0) {
    full = 0;
    qnz = 0;
  }
  if (full) {
    st = savrec_read_i32_array_wide(r, colspace, &m->qmatbeg, 0);
    if (!st) st = savrec_read_i32_array(r, colspace, &m->qmatcnt, 0);
    if (!st) st = savrec_read_i32_array(r, qnz, &m->qmatind, 0);
  }
  if (!st && qnz > 0) st = savrec_read_f64_array(r, qnz, &m->qmatval, 0);
  if (st) return st;
  // A block without entries stands for no quadratic objective: the block
  // must be present for the blocks after it.
  m->qnz = qnz;
  m->has_quad = qnz > 0;
  if (!full) return qnz > 0 && qnz < m->ncols ? ZRVERR_SAV_VALUE : 0;
  if (colspace < m->ncols) return ZRVERR_SAV_VALUE;
  for (int32_t j = 0; j < m->ncols; ++j) {
    int64_t b = m->qmatbeg[j], c = m->qmatcnt[j];
    if (b < 0 || c < 0 || b > qnz - c) return ZRVERR_SAV_VALUE;
    for (int64_t k = b; k < b + c; ++k)
      if (m->qmatind[k] < 0 || m->qmatind[k] >= m->ncols) return ZRVERR_SAV_VALUE;
  }
  return 0;
}

// The quadratic constraints: a presence word, a names flag, the count, then
// per constraint its counts, right-hand side, sense word and arrays, and
// the name-set block when the flag is set. Without names the constraints
// keep default names. Counts and indices come from the file: each is
// checked (1561) before it is used, and senses other than 'L' and 'G' are
// refused (6002). The container grows as constraints arrive.
int qc_read_legacy(LegacySavReader *r, int32_t ncols, QuadConstrData **out) {
  qc_data_free(out, nullptr);
  int32_t present = 0, named = 0, n = 0;
  int st = savrec_read_i32(r, &present);
  if (st || present == 0) return st;
  st = savrec_read_i32(r, &named);
  if (!st) st = savrec_read_i32(r, &n);
  if (!st && n < 0) st = ZRVERR_SAV_SHORT;
  QuadConstrData *qc = st ? nullptr : qc_data_new();
  if (!st && !qc) st = ZRVERR_NO_MEMORY;
  for (int32_t i = 0; !st && i < n; ++i) {
    int32_t nl = 0, word = 0, *li = nullptr, *qr = nullptr, *qcl = nullptr;
    int64_t nq = 0;
    double rhs = 0.0, *lv = nullptr, *qv = nullptr;
    st = savrec_read_i32(r, &nl);
    if (!st) st = savrec_read_i32_as_i64(r, &nq);
    if (!st) st = savrec_read_64(r, &rhs);
    if (!st) st = savrec_read_i32(r, &word);
    if (!st && (nl < 0 || nq < 0)) st = ZRVERR_SAV_SHORT;
    if (!st) st = savrec_read_i32_array(r, nl, &li, 0);
    if (!st) st = savrec_read_f64_array(r, nl, &lv, 0);
    if (!st) st = savrec_read_i32_array(r, nq, &qr, 0);
    if (!st) st = savrec_read_i32_array(r, nq, &qcl, 0);
    if (!st) st = savrec_read_f64_array(r, nq, &qv, 0);
    for (int32_t k = 0; !st && k < nl; ++k)
      if (li[k] < 0 || li[k] >= ncols) st = ZRVERR_SAV_SHORT;
    for (int64_t k = 0; !st && k < nq; ++k)
      if (qr[k] < 0 || qr[k] >= ncols || qcl[k] < 0 || qcl[k] >= ncols) st = ZRVERR_SAV_SHORT;
    const char sense = static_cast<char>(word & 0xff);
    if (!st && sense != 'L' && sense != 'G') st = QC_STATUS_BAD_SENSE;
    if (!st) st = qc_build_append(qc, 0, nl, nq, sense, li, rhs, lv, qr, qcl, qv, nullptr, nullptr);
    mem_free(&li);
    mem_free(&lv);
    mem_free(&qr);
    mem_free(&qcl);
    mem_free(&qv);
  }
  if (!st && named) {
    NameSet *names = nullptr;
    st = nameset_read_stream(r, &names);
    if (!st && names && nameset_count(names) != qc->count) st = ZRVERR_SAV_SHORT;
    if (!st) qc->names = names;
    else nameset_free(&names);
  }
  if (st) qc_data_free(&qc, nullptr);
  *out = qc;
  return st;
}

// Everything behind the header block, in file order.
int read_body(Environment *env, const char *path, LegacySavReader *r, const HeaderFlags &f, HeadBlock *h,
              LegacySavModel *m) {
  int st = 0;
  for (char *&s : h->strings)
    if (!st) st = savrec_recode_string(r, &s);
  if (st) return st;
  m->probname = take(h->strings[0]);
  m->objname = take(h->strings[1]);
  m->obj = take(h->obj);
  m->ncols = h->numcols;
  m->nrows = h->numrows;
  m->objsen = h->objsense;
  m->colspace = h->colspace;
  m->rowspace = h->rowspace;
  m->nzspace = h->nzspace;
  int32_t cs = h->colspace, rs = h->rowspace;
  st = savrec_read_f64_array(r, rs, &m->rhs, 8);
  if (!st) st = savrec_read_f64_array(r, cs, &m->lb, 8);
  if (!st) st = savrec_read_f64_array(r, cs, &m->ub, 8);
  if (!st) st = savrec_read_f64_array(r, h->nzspace, &m->matval, 8);
  if (!st) st = savrec_read_bytes_alloc(r, rs, reinterpret_cast<void **>(&m->sense), 1);
  if (!st) st = savrec_read_i32_array_wide(r, cs, &m->matbeg, 8 * (int64_t(cs) + 1));
  if (!st) st = savrec_read_i32_array(r, cs, &m->matcnt, 4);
  if (!st) st = savrec_read_i32_array(r, h->nzspace, &m->matind, 4);
  if (!st && h->ranges_flag) st = savrec_read_f64_array(r, rs, &m->range, 0);
  // The auxiliary block only has to be passed over: two int32 arrays, starts
  // and counts of auxspace entries, then indices and values.
  if (!st) st = skip_bytes(r->stream, 16 * int64_t(h->auxspace) + 12 * h->auxnzspace);
  if (!st) st = check_matrix(m);
  if (!st) st = check_numbers(env, m);
  if (!st) st = read_names(r, h->colnames_flag, h->numcols, cs, h->colnamespace, &m->colname, &m->colpool);
  if (!st) st = read_names(r, h->rownames_flag, h->numrows, rs, h->rownamespace, &m->rowname, &m->rowpool);
  if (!st && h->auxnames_flag) st = skip_bytes(r->stream, 4 * int64_t(h->auxcount));
  if (!st) st = skip_bytes(r->stream, int64_t(h->auxnamespace));
  if (!st && h->basis_flag) {
    st = savrec_read_i32_array(r, h->numcols, &m->cstat, 0);
    if (!st) st = savrec_read_i32_array(r, h->numrows, &m->rstat, 0);
  }
  if (!st && f.mip) st = read_mip(env, path, r, f, cs, m);
  if (!st && f.quad) st = read_quad(r, cs, m);
  if (!st && f.cuts) st = read_rowset(r, m->ncols, &m->usercuts);
  if (!st && f.cuts) st = read_rowset(r, m->ncols, &m->lazycons);
  if (!st && f.qc) st = qc_read_legacy(r, m->ncols, &m->qc);
  if (!st && f.tail) {
    st = read_rowset_names(r, m->usercuts);
    if (!st) st = read_rowset_names(r, m->lazycons);
    if (!st) st = read_indicators(r, m->ncols, &m->indicators);
    if (!st) st = nameset_read_stream(r, &m->sosnames);
    if (!st && m->sosnames && nameset_count(m->sosnames) != m->nsos) st = ZRVERR_SAV_SHORT;
  }
  if (m->colspace == 0) m->colspace = 1;
  if (m->rowspace == 0) m->rowspace = 1;
  if (m->nzspace == 0) m->nzspace = 1;
  return st;
}

}  // namespace

void sav_load_file_basis(Environment *env, Problem *lp, const int32_t *cstat, const int32_t *rstat, int32_t ncols,
                         int32_t nrows, int dims_match) {
  bool valid = dims_match != 0;
  for (int32_t j = 0; valid && j < ncols; ++j) valid = cstat[j] >= 0 && cstat[j] <= 3;
  for (int32_t i = 0; valid && i < nrows; ++i) valid = rstat[i] >= 0 && rstat[i] <= 3;
  if (!valid || lp_copybase_entry(env, lp, cstat, rstat) != 0) {
    msg_printf(env->chan_warning, "Warning:  File contains basis.  Basis not loaded.\n");
    return;
  }
  msg_printf(env->chan_warning, "Warning:  File contains basis.  Basis is loaded.\n");
  if (kParamAdvind.get(env) == 0) msg_printf(env->chan_warning, "Warning:  Advanced indicator is not set.\n");
}

void legacy_model_free(LegacySavModel *m) {
  if (!m) return;
  void **arrays[] = {
      reinterpret_cast<void **>(&m->obj),     reinterpret_cast<void **>(&m->rhs),
      reinterpret_cast<void **>(&m->sense),   reinterpret_cast<void **>(&m->matbeg),
      reinterpret_cast<void **>(&m->matcnt),  reinterpret_cast<void **>(&m->matind),
      reinterpret_cast<void **>(&m->matval),  reinterpret_cast<void **>(&m->lb),
      reinterpret_cast<void **>(&m->ub),      reinterpret_cast<void **>(&m->range),
      reinterpret_cast<void **>(&m->probname), reinterpret_cast<void **>(&m->objname),
      reinterpret_cast<void **>(&m->colname), reinterpret_cast<void **>(&m->colpool),
      reinterpret_cast<void **>(&m->rowname), reinterpret_cast<void **>(&m->rowpool),
      reinterpret_cast<void **>(&m->ctype),   reinterpret_cast<void **>(&m->sostype),
      reinterpret_cast<void **>(&m->sosbeg),  reinterpret_cast<void **>(&m->sosind),
      reinterpret_cast<void **>(&m->soswt),   reinterpret_cast<void **>(&m->qmatbeg),
      reinterpret_cast<void **>(&m->qmatcnt), reinterpret_cast<void **>(&m->qmatind),
      reinterpret_cast<void **>(&m->qmatval), reinterpret_cast<void **>(&m->cstat),
      reinterpret_cast<void **>(&m->rstat)};
  for (void **p : arrays) mem_free_ptr(p);
  nameset_free(&m->sosnames);
  rowset_free(&m->usercuts);
  rowset_free(&m->lazycons);
  rowset_free(&m->indicators);
  qc_data_free(&m->qc, nullptr);
  memset(m, 0, sizeof *m);
}

int sav_read_legacy(Environment *env, const char *path, Stream *stream, LegacySavModel *m) {
  if (m) memset(m, 0, sizeof *m);
  if (!env_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!path || !stream || !m) return ZRVERR_NULL_POINTER;
  LegacySavReader r{stream, kParamByteOrder.get(env) ? 1 : 0, nullptr};
  char enc[512];
  if (param_get_str(env, ZRV_PARAM_FILEENCODING, enc) != 0 || enc[0] == '\0') strcpy(enc, "ISO-8859-1");
  HeadBlock h;
  HeaderFlags f;
  int st = 0;
  for (int pass = 0;; ++pass) {
    memset(&h, 0, sizeof h);
    int icu = 0;
    r.converter = enc_open_converter(enc, &icu);
    if (!r.converter) return enc_open_failure(icu);
    char *header = nullptr;
    st = savrec_read_string(&r, &header);
    f = HeaderFlags();
    bool ok = !st && header_flags(header, env->product_tag, &f);
    mem_free(&header);
    if (st && st != ZRVERR_SAV_SHORT) break;
    if (!ok) {
      enc_close_converter(r.converter);
      print_file_error(env, ZRVERR_NOT_SAV, path);
      return -ZRVERR_NOT_SAV;
    }
    st = read_head(&r, &h);
    if (st) break;
    bool good = plausible(&h) && savrec_read_f64_array(&r, h.colspace, &h.obj, 8) == 0;
    if (good) break;
    enc_close_converter(r.converter);
    r.converter = nullptr;
    head_free(&h);
    if (pass == 1) {
      print_file_error(env, ZRVERR_INCOMPATIBLE_FORMAT, path);
      return -ZRVERR_INCOMPATIBLE_FORMAT;
    }
    r.swap = !r.swap;
    st = io_rewind(stream);
    if (st) return st;
  }
  if (!st && !counts_fit(&h)) st = ZRVERR_SAV_SHORT;
  if (!st) st = read_body(env, path, &r, f, &h, m);
  enc_close_converter(r.converter);
  head_free(&h);
  if (st) legacy_model_free(m);
  return st;
}
