// Reading binary problem files: the header check, the sections decoded into
// a scratch image, the checks of the image's counts and relations, and the
// copy into the problem through the ordinary model operations. The problem
// is touched only once the whole file has been decoded and checked, so a
// damaged file leaves it as it was.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "mip/data/mip_data.h"
#include "mip/data/mip_starts.h"
#include "model/api_cores.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "qp/qprw.h"
#include "runtime/checks.h"
#include "runtime/nameset.h"
#include "runtime/nancheck.h"
#include "runtime/params.h"
#include "sav/sav.h"
#include "sav/indrows.h"
#include "sav/savlegacy.h"

namespace {

int64_t stream_read(void *buf, size_t size, size_t count, void *user, int *error, int *end_of_input) {
  Stream *s = static_cast<Stream *>(user);
  const size_t got = io_read(buf, size, count, s);
  int flag = 0;
  io_eof(s, &flag);
  if (flag) *end_of_input = 1;
  flag = 0;
  io_error(s, &flag);
  if (flag) *error = 1;
  return int64_t(got);
}

// One set of rows of the MIP section (user cuts or lazy constraints).
struct RowsImage {
  int present;
  int32_t r;
  int64_t z;
  int64_t *begins;
  int32_t *indices;
  double *values;
  char *senses;
  double *rhs;
  NameSet *names;
};

// The indicator section: per constraint its indicator column, its signed
// kind (negative: complemented), right-hand side and sense, and the positions
// start..end-1 of its linear part in the index and value arrays.
struct IndicatorImage {
  int present;
  int32_t n;
  int64_t nnz;
  int32_t *columns, *kinds;
  double *rhs;
  char *senses;
  int64_t *starts, *ends;
  int32_t *indices;
  double *values;
  NameSet *names;
};

// Everything a file holds, decoded, before any of it reaches the problem.
struct SavImage {
  char *objname;
  int32_t n, m, objsen;
  int64_t N, M, T;
  double *obj, *rhs, *lb, *ub, *val, *range;
  int32_t *ind, *cnt;
  int64_t *beg;
  char *sense, *ctype;
  int32_t ncolnames, nrownames;
  char **colname, *colpool, **rowname, *rowpool;
  double offset;
  RowsImage cuts, lazy;
  IndicatorImage inds;
  int has_sos;
  int32_t s;
  int64_t w;
  char *sostype;
  int64_t *sosbeg;
  int32_t *sosmem;
  double *soswt;
  NameSet *sosnames;
  int32_t bn, bm;
  int32_t *cstat, *rstat;
  // MIP starts: per start its entries and effort level.
  int has_starts;
  int32_t nstarts;
  int32_t *start_nz;
  int32_t **start_idx;
  double **start_val;
  int32_t *start_level;
  NameSet *start_names;
  QpSavImage q;  // the quadratic objective
};

void free_rows(RowsImage *r) {
  mem_free(&r->begins);
  mem_free(&r->indices);
  mem_free(&r->values);
  mem_free(&r->senses);
  mem_free(&r->rhs);
  nameset_free(&r->names);
}

void free_indicators(IndicatorImage *ii) {
  for (int32_t **p : {&ii->columns, &ii->kinds, &ii->indices}) mem_free(p);
  for (double **p : {&ii->rhs, &ii->values}) mem_free(p);
  mem_free(&ii->starts);
  mem_free(&ii->ends);
  mem_free(&ii->senses);
  nameset_free(&ii->names);
}

void free_image(SavImage *im) {
  mem_free(&im->objname);
  for (double **p : {&im->obj, &im->rhs, &im->lb, &im->ub, &im->val, &im->range, &im->soswt}) mem_free(p);
  for (int32_t **p : {&im->ind, &im->cnt, &im->sosmem, &im->cstat, &im->rstat}) mem_free(p);
  for (char **p : {&im->sense, &im->ctype, &im->colpool, &im->rowpool, &im->sostype}) mem_free(p);
  mem_free(&im->beg);
  mem_free(&im->sosbeg);
  mem_free(&im->colname);
  mem_free(&im->rowname);
  nameset_free(&im->sosnames);
  free_rows(&im->cuts);
  free_rows(&im->lazy);
  free_indicators(&im->inds);
  for (int32_t i = 0; i < im->nstarts && im->start_idx; ++i) {
    mem_free(&im->start_idx[i]);
    mem_free(&im->start_val[i]);
  }
  mem_free(&im->start_nz);
  qp_sav_image_free(&im->q);
  mem_free(&im->start_idx);
  mem_free(&im->start_val);
  mem_free(&im->start_level);
  nameset_free(&im->start_names);
}

// Reads the optional element of the given tag when it comes next.
template <typename Read>
int optional(Asn1Context *c, int tag, Read read) {
  int has = 0;
  int st = asn1_read_has_tag(c, tag, &has);
  return st ? st : has ? read() : 0;
}

int read_objname(Asn1Context *c, SavImage *im) {
  int st = asn1_read_begin(c, SAV_TAG_OBJNAME);
  if (!st) st = asn1_read_string(c, &im->objname);
  return st ? st : asn1_read_end(c, SAV_TAG_OBJNAME);
}

int read_lp(Asn1Context *c, SavImage *im) {
  int st = asn1_read_begin(c, SAV_TAG_LP);
  if (!st) st = asn1_read_int(c, &im->n);
  if (!st) st = asn1_read_int(c, &im->m);
  if (!st) st = asn1_read_int(c, &im->objsen);
  if (!st) st = asn1_read_int64(c, &im->N);
  if (!st) st = asn1_read_int64(c, &im->M);
  if (!st) st = asn1_read_int64(c, &im->T);
  // Counts the arrays below are read with: the file's columns and rows must
  // lie within its storage and row arrays.
  if (!st && (im->n < 0 || im->m < 0 || im->N < im->n || im->M < im->m || im->T < 0)) st = ZRVERR_SAV_SHORT;
  if (!st) st = asn1_read_double_array_new(c, im->n, &im->obj, -1);
  if (!st) st = asn1_read_double_array_new(c, im->m, &im->rhs, -1);
  if (!st) st = asn1_read_double_array_new(c, im->n, &im->lb, -1);
  if (!st) st = asn1_read_double_array_new(c, im->n, &im->ub, -1);
  if (!st) st = asn1_read_double_array_new(c, im->T, &im->val, -1);
  if (!st) st = asn1_read_int_array_new(c, im->T, &im->ind);
  if (!st) st = asn1_read_int64_array_new(c, im->n, &im->beg);
  if (!st) st = asn1_read_int_array_new(c, im->n, &im->cnt);
  if (!st) st = asn1_read_char_array_new(c, im->m, &im->sense, -1);
  if (!st)
    st = optional(c, SAV_TAG_CTYPE, [&] { return asn1_read_char_array_new(c, im->n, &im->ctype, SAV_TAG_CTYPE); });
  if (!st)
    st = optional(c, SAV_TAG_RANGES, [&] { return asn1_read_double_array_new(c, im->m, &im->range, SAV_TAG_RANGES); });
  if (!st)
    st = optional(c, SAV_TAG_COLNAMES, [&] {
      return nameset_read_names_ber(c, &im->ncolnames, &im->colname, &im->colpool, SAV_TAG_COLNAMES);
    });
  if (!st)
    st = optional(c, SAV_TAG_ROWNAMES, [&] {
      return nameset_read_names_ber(c, &im->nrownames, &im->rowname, &im->rowpool, SAV_TAG_ROWNAMES);
    });
  if (!st) st = optional(c, BER_TAG_REAL, [&] { return asn1_read_double(c, &im->offset); });
  return st ? st : asn1_read_end(c, SAV_TAG_LP);
}

int read_rows(Asn1Context *c, int tag, RowsImage *ri) {
  int st = asn1_read_begin(c, tag);
  if (!st) st = asn1_read_rows(c, &ri->r, &ri->z, &ri->begins, &ri->indices, &ri->values, &ri->senses, &ri->rhs);
  if (!st) st = optional(c, SAV_TAG_NAMESET, [&] { return nameset_read_ber(c, &ri->names); });
  if (!st) st = asn1_read_end(c, tag);
  ri->present = !st;
  return st;
}

int read_sos(Asn1Context *c, SavImage *im) {
  int st = asn1_read_begin(c, SAV_TAG_SOS);
  if (!st) st = asn1_read_int(c, &im->s);
  if (!st) st = asn1_read_int64(c, &im->w);
  if (!st && (im->s < 0 || im->w < 0)) st = ZRVERR_SAV_SHORT;
  if (!st) st = asn1_read_char_array_new(c, im->s, &im->sostype, -1);
  if (!st) st = asn1_read_int64_array_new(c, im->s, &im->sosbeg);
  if (!st) st = asn1_read_int_array_new(c, im->w, &im->sosmem);
  if (!st) st = asn1_read_double_array_new(c, im->w, &im->soswt, -1);
  if (!st) st = optional(c, SAV_TAG_NAMESET, [&] { return nameset_read_ber(c, &im->sosnames); });
  if (!st) st = asn1_read_end(c, SAV_TAG_SOS);
  im->has_sos = !st;
  return st;
}

// One start [26]: its sparse vector and effort level.
int read_one_start(Asn1Context *c, int64_t i, void *user) {
  auto *im = static_cast<SavImage *>(user);
  int st = asn1_read_begin(c, SAV_TAG_MIPSTART);
  if (!st) st = asn1_read_sparse_vector(c, &im->start_nz[i], &im->start_idx[i], &im->start_val[i]);
  if (!st) st = asn1_read_int(c, &im->start_level[i]);
  if (!st) st = asn1_read_end(c, SAV_TAG_MIPSTART);
  return st;
}

// MIP starts [27]: the count, the starts, their names.
int read_starts(Asn1Context *c, SavImage *im) {
  int32_t k = 0;
  int st = asn1_read_begin(c, SAV_TAG_MIPSTARTS);
  if (!st) st = asn1_read_int(c, &k);
  if (!st && k < 0) st = ZRVERR_SAV_SHORT;
  if (!st) {
    const uint64_t slots = uint64_t(k) + 1;
    im->start_nz = static_cast<int32_t *>(mem_calloc(slots, sizeof(int32_t)));
    im->start_level = static_cast<int32_t *>(mem_calloc(slots, sizeof(int32_t)));
    im->start_idx = static_cast<int32_t **>(mem_calloc(slots, sizeof(int32_t *)));
    im->start_val = static_cast<double **>(mem_calloc(slots, sizeof(double *)));
    if (!im->start_nz || !im->start_level || !im->start_idx || !im->start_val) st = ZRVERR_NO_MEMORY;
    else im->nstarts = k;
  }
  if (!st) st = asn1_read_seq(c, k, read_one_start, im);
  if (!st) st = optional(c, SAV_TAG_NAMESET, [&] { return nameset_read_ber(c, &im->start_names); });
  if (!st) st = asn1_read_end(c, SAV_TAG_MIPSTARTS);
  im->has_starts = !st;
  return st;
}

int read_mip(Asn1Context *c, SavImage *im) {
  int st = asn1_read_begin(c, SAV_TAG_MIP);
  if (!st) st = optional(c, SAV_TAG_USERCUTS, [&] { return read_rows(c, SAV_TAG_USERCUTS, &im->cuts); });
  if (!st) st = optional(c, SAV_TAG_LAZY, [&] { return read_rows(c, SAV_TAG_LAZY, &im->lazy); });
  if (!st) st = optional(c, SAV_TAG_SOS, [&] { return read_sos(c, im); });
  if (!st) st = optional(c, SAV_TAG_MIPSTARTS, [&] { return read_starts(c, im); });
  return st ? st : asn1_read_end(c, SAV_TAG_MIP);
}

// Indicator section [7]: the counts, the per-constraint arrays, the linear
// parts, their names.
int read_indicators(Asn1Context *c, SavImage *im) {
  IndicatorImage *ii = &im->inds;
  int st = asn1_read_begin(c, SAV_TAG_INDICATOR);
  if (!st) st = asn1_read_int(c, &ii->n);
  if (!st) st = asn1_read_int64(c, &ii->nnz);
  if (!st && (ii->n < 0 || ii->nnz < 0)) st = ZRVERR_SAV_SHORT;
  if (!st) st = asn1_read_int_array_new(c, ii->n, &ii->columns);
  if (!st) st = asn1_read_int_array_new(c, ii->n, &ii->kinds);
  if (!st) st = asn1_read_double_array_new(c, ii->n, &ii->rhs, -1);
  if (!st) st = asn1_read_char_array_new(c, ii->n, &ii->senses, -1);
  if (!st) st = asn1_read_int64_array_new(c, ii->n, &ii->starts);
  if (!st) st = asn1_read_int64_array_new(c, ii->n, &ii->ends);
  if (!st) st = asn1_read_int_array_new(c, ii->nnz, &ii->indices);
  if (!st) st = asn1_read_double_array_new(c, ii->nnz, &ii->values, -1);
  if (!st) st = optional(c, SAV_TAG_NAMESET, [&] { return nameset_read_ber(c, &ii->names); });
  if (!st) st = asn1_read_end(c, SAV_TAG_INDICATOR);
  ii->present = !st;
  return st;
}

int read_start(Asn1Context *c, SavImage *im) {
  int st = asn1_read_begin(c, SAV_TAG_START);
  if (!st)
    st = optional(c, SAV_TAG_BASIS, [&] { return asn1_read_basis(c, &im->bn, &im->cstat, &im->bm, &im->rstat); });
  return st ? st : asn1_read_end(c, SAV_TAG_START);
}

// Sections in file order, with the line each prints when it held data the
// reader did not take.
struct Section {
  int tag;
  int required;
  int (*read)(Asn1Context *, SavImage *);
  const char *extra_line;
};

const Section kSections[] = {
    {SAV_TAG_OBJNAME, 1, read_objname, "Warning: - additional names ignored\n"},
    {SAV_TAG_LP, 1, read_lp, "Warning: - additional LP data ignored.\n"},
    {SAV_TAG_MIP, 0, read_mip, "Warning: - additional MIP data ignored.\n"},
    {SAV_TAG_QUAD, 0, [](Asn1Context *c, SavImage *im) { return qp_sav_read(c, &im->q); },
     "Warning: - additional QP data ignored.\n"},
    {SAV_TAG_INDICATOR, 0, read_indicators, "Warning: - additional indicator information ignored.\n"},
    {SAV_TAG_START, 0, read_start, "Warning: - additional starting information ignored.\n"},
};
constexpr int kSectionCount = int(sizeof kSections / sizeof kSections[0]);

int read_header(Asn1Context *c) {
  char *title = nullptr, *build = nullptr;
  int st = asn1_read_begin(c, SAV_TAG_FILE);
  if (!st) st = asn1_read_begin(c, SAV_TAG_HEADER);
  if (!st) st = asn1_read_int(c, &c->version);
  if (!st) st = asn1_read_string(c, &title);
  if (!st) st = asn1_read_string(c, &build);
  if (!st) st = asn1_read_end(c, SAV_TAG_HEADER);
  if (!st && (c->version <= 0 || !title || strcmp(title, SAV_TITLE) != 0)) st = ZRVERR_NOT_SAV;
  mem_free(&title);
  mem_free(&build);
  return st;
}

// Decodes the whole file; flags[k] records unread data of section k, and
// flags[kSectionCount] that of the header or the outer element.
int decode(Asn1Context *c, SavImage *im, int *flags) {
  int st = read_header(c);
  flags[kSectionCount] = c->extra;
  for (int k = 0; !st && k < kSectionCount; ++k) {
    const Section &sec = kSections[k];
    c->extra = 0;
    st = sec.required ? sec.read(c, im) : optional(c, sec.tag, [&] { return sec.read(c, im); });
    flags[k] = c->extra;
  }
  if (!st) {
    c->extra = 0;
    st = asn1_read_end(c, SAV_TAG_FILE);
    flags[kSectionCount] |= c->extra;
  }
  return st;
}

// Begins of r rows within z non-zeros: from 0 up, never decreasing.
bool begins_ok(int32_t r, const int64_t *begins, int64_t z) {
  int64_t prev = 0;
  for (int32_t i = 0; i < r; ++i) {
    if (begins[i] < prev || begins[i] > z) return false;
    prev = begins[i];
  }
  return true;
}

bool names_ok(const NameSet *set, int32_t count) { return !set || nameset_count(set) == count; }

// The rows of a cut or lazy set: senses those a row can have, numbers finite.
int check_rows_values(Environment *env, const RowsImage *ri) {
  if (!ri->present || ri->r <= 0) return 0;
  int st = util_check_senses(env, ri->r, ri->senses);
  if (!st) st = util_check_dbl_array(env, ri->r, ri->rhs);
  if (!st && ri->z > 0) st = util_check_dbl_array(env, ri->z, ri->values);
  return st;
}

// The indicator section: every linear part lies within the coefficient
// arrays (0 <= start <= end <= nnz), every column named exists (an indicator
// column may be -1, none), names are one per constraint; senses are those a
// linear part can have and the numbers finite. Positions and columns are
// damaged data (1561) whatever the data-check setting, since the add reads
// the arrays through them.
int check_indicators(Environment *env, const IndicatorImage *ii, int32_t ncols) {
  if (!ii->present || ii->n <= 0) return 0;
  if (!names_ok(ii->names, ii->n)) return ZRVERR_SAV_SHORT;
  for (int32_t i = 0; i < ii->n; ++i) {
    const int64_t b = ii->starts[i], e = ii->ends[i];
    if (b < 0 || b > e || e > ii->nnz) return ZRVERR_SAV_SHORT;
    if (ii->columns[i] < -1 || ii->columns[i] >= ncols) return ZRVERR_SAV_SHORT;
    if (ii->kinds[i] == INT32_MIN) return ZRVERR_SAV_VALUE;
    for (int64_t q = b; q < e; ++q)
      if (ii->indices[q] < 0 || ii->indices[q] >= ncols) return ZRVERR_SAV_SHORT;
    const char s = ii->senses[i];
    if (s != 'L' && s != 'G' && s != 'E') return ZRVERR_SAV_VALUE;
  }
  int st = util_check_dbl_array(env, ii->n, ii->rhs);
  if (!st && ii->nnz > 0) st = util_check_dbl_array(env, ii->nnz, ii->values);
  return st;
}

// The relations between the counts of the image that the copy operations
// take on trust, then the enumerated fields and the numbers, checked on every
// read whatever the data-check setting: a file is not trusted to hold only
// senses, types and numbers the model can mean. Bounds may be infinite (no
// bound); no other number may. The layout of the matrix (begins ascending,
// counts, no overlap, indices, no row twice in a column) is checked by the
// whole-model copy, which every matrix reaches.
int check_image(Environment *env, const SavImage *im) {
  // A column whose count is valid must lie within the coefficient arrays;
  // a negative count is left to the copy, which reports it as such.
  for (int32_t j = 0; j < im->n; ++j)
    if (im->cnt[j] >= 0 && (im->beg[j] < 0 || im->beg[j] > im->T - im->cnt[j])) return ZRVERR_SAV_SHORT;
  if ((im->colname && im->ncolnames < im->n) || (im->rowname && im->nrownames < im->m)) return ZRVERR_SAV_SHORT;
  if (im->objsen != 1 && im->objsen != -1) return ZRVERR_SAV_VALUE;
  for (const RowsImage *ri : {&im->cuts, &im->lazy})
    if (ri->present && (!begins_ok(ri->r, ri->begins, ri->z) || !names_ok(ri->names, ri->r))) return ZRVERR_SAV_SHORT;
  if (im->has_sos) {
    if (!names_ok(im->sosnames, im->s)) return ZRVERR_SAV_SHORT;
    if (!begins_ok(im->s, im->sosbeg, im->w)) return ZRVERR_SAV_SHORT;
  }
  int st = util_check_senses(env, im->m, im->sense);
  if (!st) st = util_check_ctypes(env, im->n, im->ctype);
  if (!st) st = util_check_dbl_array(env, im->n, im->obj);
  if (!st) st = util_check_dbl_array(env, im->m, im->rhs);
  if (!st) st = util_check_dbl_array(env, im->T, im->val);
  if (!st) st = util_check_no_nan(env, im->n, im->lb);
  if (!st) st = util_check_no_nan(env, im->n, im->ub);
  if (!st) st = util_check_dbl_array(env, im->m, im->range);
  if (!st) st = util_check_dbl_array(env, 1, &im->offset);
  if (!st) st = check_rows_values(env, &im->cuts);
  if (!st) st = check_rows_values(env, &im->lazy);
  if (!st) st = check_indicators(env, &im->inds, im->n);
  if (!st) st = qp_sav_check(env, &im->q, im->n, im->N);
  return st;
}

// The rows of a section as a set beside the problem (none when empty).
int rows_to_set(Environment *env, const RowsImage *ri, int32_t ncols, int letter, ExtraRowSet **out) {
  *out = nullptr;
  if (!ri->present || ri->r <= 0) return 0;
  const char *const *names = ri->names ? nameset_names(ri->names) : nullptr;
  return extrarows_append(env, out, letter, ncols, ri->r, ri->z, ri->rhs, ri->senses, ri->begins, ri->indices,
                          ri->values, names);
}

void warn(Environment *env, const char *text) {
  if (env && env->chan_warning) msg_printf(env->chan_warning, "%s", text);
}

// Starts name columns of the file's model, and their names (when given)
// are one per start.
int check_starts(const SavImage *im) {
  if (!im->has_starts) return 0;
  if (im->start_names && nameset_count(im->start_names) != im->nstarts) return ZRVERR_SAV_VALUE;
  for (int32_t i = 0; i < im->nstarts; ++i)
    for (int32_t q = 0; q < im->start_nz[i]; ++q)
      if (im->start_idx[i][q] < 0 || im->start_idx[i][q] >= im->n) return ZRVERR_SAV_VALUE;
  return 0;
}

// The file's starts replace the problem's; a level stored unset comes back
// automatic.
int install_starts(Environment *env, Problem *lp, SavImage *im) {
  int st = lp->mip ? 0 : mipdata_create(env, lp);
  if (!st) st = mipstart_install_empty(env, lp);
  const int64_t begin = 0;
  int32_t no_index = 0;
  double no_value = 0;
  for (int32_t i = 0; i < im->nstarts && !st; ++i) {
    const bool empty = im->start_nz[i] <= 0 || !im->start_idx[i] || !im->start_val[i];
    st = mipstart_add(env, lp, 1, empty ? 0 : im->start_nz[i], &begin, empty ? &no_index : im->start_idx[i],
                      empty ? &no_value : im->start_val[i], &im->start_level[i], nullptr);
  }
  if (!st && im->start_names && lp->mip) {
    mipstart_set_names(lp->mip->starts, im->start_names);
    im->start_names = nullptr;
  }
  if (st && lp->mip) mipstart_free_all(&lp->mip->starts);
  return st;
}

// The indicator constraints of the image as one row set, their linear parts
// packed in constraint order (none when the section holds none).
int indicators_to_rows(const IndicatorImage *ii, FileRowSet **out) {
  *out = nullptr;
  if (!ii->present || ii->n <= 0) return 0;
  int64_t total = 0;
  for (int32_t i = 0; i < ii->n; ++i) total += ii->ends[i] - ii->starts[i];
  int st = 0;
  FileRowSet *set = rowset_create(ii->n, total, INDROWS_LETTER, 1, &st);
  for (int32_t i = 0; set && !st && i < ii->n; ++i) {
    const int64_t b = ii->starts[i];
    st = rowset_append(set, ii->names ? nameset_get(ii->names, i) : nullptr, ii->senses[i], ii->rhs[i],
                       ii->ends[i] - b, ii->indices + b, ii->values + b);
    if (!st) {
      set->indicator_columns[i] = ii->columns[i];
      set->indicator_kinds[i] = ii->kinds[i];
    }
  }
  // Constraints stored without names come back without names.
  if (!st && !ii->names) set->names->clear();
  if (st) rowset_free(&set);
  *out = set;
  return st;
}

// Copies the image into the problem. Everything that can be refused is
// checked or built beside the problem first.
int install(Environment *env, Problem *lp, SavImage *im) {
  FileRowSet *inds = nullptr;
  int st = indicators_to_rows(&im->inds, &inds);
  if (!st) st = indrows_check(env, inds, im->n);
  if (st) {
    rowset_free(&inds);
    return st;
  }
  int64_t *sosbeg = nullptr;
  if (im->has_sos && im->s > 0) {
    sosbeg = static_cast<int64_t *>(mem_alloc(uint64_t(im->s + 1) * sizeof(int64_t)));
    if (!sosbeg) {
      rowset_free(&inds);
      return ZRVERR_NO_MEMORY;
    }
    memcpy(sosbeg, im->sosbeg, uint64_t(im->s) * sizeof(int64_t));
    sosbeg[im->s] = im->w;
    st = mipdata_check_sos(env, im->n, im->s, im->w, im->sostype, sosbeg, im->sosmem, im->soswt);
  }
  if (!st) st = check_starts(im);
  // The offset is set after the copy; it is checked before it, so that a
  // refused file leaves the problem as it was.
  if (!st) st = util_check_dbl_array_below(env, 1, &im->offset, LP_INFBOUND);
  ExtraRowSet *cuts = nullptr, *lazy = nullptr;
  if (!st) st = rows_to_set(env, &im->cuts, im->n, EXTRAROWS_USERCUT_LETTER, &cuts);
  if (!st) st = rows_to_set(env, &im->lazy, im->n, EXTRAROWS_LAZY_LETTER, &lazy);
  if (!st)
    st = extrarows_copylp(env, lp, im->n, im->m, im->objsen, im->obj, im->rhs, im->sense, im->beg, im->cnt, im->ind,
                          im->val, im->lb, im->ub, im->range, im->colname, im->rowname, &cuts, &lazy);
  if (st) {
    extrarows_destroy(&cuts);
    extrarows_destroy(&lazy);
    mem_free(&sosbeg);
    rowset_free(&inds);
    return st;
  }
  st = chg_set_objoffset(env, lp, im->offset);
  if (!st) st = chg_copy_objname(env, lp, im->objname);
  if (!st && im->ctype) st = mipdata_copy_ctype(env, lp, im->ctype);
  if (!st && sosbeg)
    st = mipdata_copy_sos(env, lp, im->s, im->w, im->sostype, sosbeg, im->sosmem, im->soswt,
                          im->sosnames ? nameset_names(im->sosnames) : nullptr);
  mem_free(&sosbeg);
  if (!st && inds) st = indrows_add(env, lp, inds);
  rowset_free(&inds);
  if (!st) st = qp_sav_install(env, lp, &im->q, im->n);
  if (!st && im->has_starts && im->ctype) st = install_starts(env, lp, im);
  // A basis of other dimensions than the model is refused like any basis
  // the problem does not take: with the warning, not as a failure.
  if (!st && im->cstat && im->rstat)
    sav_load_file_basis(env, lp, im->cstat, im->rstat, im->n, im->m, im->bn == im->n && im->bm == im->m);
  return st;
}

}  // namespace

int sav_read_file(Environment *env, Problem *lp, Stream *s) {
  BerReader *r = ber_reader_create(s, stream_read);
  if (!r) return 1423;
  Asn1Context ctx;
  asn1_init_reader(&ctx, env, r);
  SavImage im;
  memset(&im, 0, sizeof im);
  im.objsen = 1;
  int flags[kSectionCount + 1] = {};
  int st = decode(&ctx, &im, flags);
  ber_reader_free(r);
  if (!st) st = check_image(env, &im);
  if (!st) st = install(env, lp, &im);
  free_image(&im);
  if (st) return st;
  bool any = false;
  for (int k = 0; k <= kSectionCount; ++k) any = any || flags[k];
  if (any) {
    warn(env, "Warning: Additional data in SAV file ignored.\n");
    for (int k = 0; k < kSectionCount; ++k)
      if (flags[k]) warn(env, kSections[k].extra_line);
  }
  return 0;
}

int sav_probe(Environment *, Stream *s) {
  BerReader *r = ber_reader_create(s, stream_read);
  if (!r) return 0;
  int cls = 0, cons = 0, tag = 0;
  int64_t end = 0;
  const int rc = ber_read_header(r, -1, &cls, &cons, &tag, &end, 0);
  ber_reader_free(r);
  return rc == BER_OK && cls == BER_CLASS_APPLICATION && cons && tag == SAV_TAG_FILE;
}

int sav_version_from_env() {
  const char *text = getenv("ZARNO_SAVFILE_VERSION");
  if (!text) return 1;
  char *end = nullptr;
  errno = 0;
  const long long v = strtoll(text, &end, 10);
  if (*end != '\0' || errno || v < 0) return 1;
  return v > 2147483647LL ? 2147483647 : int(v);
}
