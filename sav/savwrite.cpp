// Writing binary problem files: the stream set-up, the element tree
// (header, objective name, LP data, MIP section, start) and the clean-up of
// the matrix storage before it is written whole.
#include <cmath>
#include <cstring>

#include "modeling/gc_linearize.h"
#include "qp/qprw.h"
#include "mip/data/mip_starts.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/problem.h"
#include "runtime/filename.h"
#include "runtime/nameset.h"
#include "runtime/params.h"
#include "runtime/sort.h"
#include "sav/indrows.h"
#include "sav/sav.h"
#include "solution/query.h"
#include "presolve/driver/higher_layer_services.h"

namespace {

// Stream callbacks of the writer.
void stream_write(const void *buf, size_t size, size_t count, void *user, int *error) {
  Stream *s = static_cast<Stream *>(user);
  size_t done = io_write_raw(buf, size, count, s);
  int flag = 0;
  io_error(s, &flag);
  *error = (done != count || flag) ? 1 : 0;
}

int stream_flush(void *user) { return io_flush(static_cast<Stream *>(user)) ? 1 : 0; }

// Columns of the matrix storage: the user columns and the range columns
// kept after them.
int32_t storage_cols(const LpData *d) { return d->ncols_total > d->ncols ? d->ncols_total : d->ncols; }

int64_t storage_end(const LpData *d) {
  int64_t t = 0;
  for (int32_t j = 0, n = storage_cols(d); j < n; ++j)
    if (d->matbeg[j] + d->matcnt[j] > t) t = d->matbeg[j] + d->matcnt[j];
  return t;
}

// Slots of the storage that belong to no column get row -1 and value 0, so
// that the whole arrays can be written with defined contents.
void clean_storage(Environment *env, LpData *d) {
  const int32_t n = storage_cols(d);
  if (n <= 0) return;
  int32_t *order = static_cast<int32_t *>(mem_alloc(uint64_t(n) * sizeof(int32_t)));
  if (!order) return;  // the slots keep what they hold
  for (int32_t j = 0; j < n; ++j) order[j] = j;
  sort_perm_by_long_asc(n, d->matbeg, order, lp_ticks(env));
  int64_t reach = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = order[k];
    for (int64_t q = reach; q < d->matbeg[j]; ++q) {
      d->matind[q] = -1;
      d->matval[q] = 0.0;
    }
    if (d->matbeg[j] + d->matcnt[j] > reach) reach = d->matbeg[j] + d->matcnt[j];
  }
  mem_free(&order);
}

// Octets of the name pool a reader needs: up to the end of the name that
// ends furthest into the store (no more than its recorded size), and never
// less than the names with their terminators.
int64_t names_pool_size(int32_t k, char *const *names, const char *store, int64_t store_size) {
  int64_t packed = 0, reach = 0;
  bool in_store = store != nullptr;
  for (int32_t i = 0; i < k; ++i) {
    const int64_t len = int64_t(strlen(names[i])) + 1;
    packed += len;
    if (in_store && names[i] >= store && names[i] - store < store_size) {
      const int64_t e = (names[i] - store) + len;
      if (e > reach) reach = e;
    } else {
      in_store = false;
    }
  }
  int64_t p = in_store ? (reach < store_size ? reach : store_size) : packed;
  return p > packed ? p : packed;
}

int write_objname(Asn1Context *c, Problem *lp) {
  int st = asn1_write_begin(c, SAV_TAG_OBJNAME);
  if (!st) st = asn1_write_string(c, lp->data ? lp->data->objname : nullptr);
  return st ? st : asn1_write_end(c, SAV_TAG_OBJNAME);
}

// Fields 7 to 11 of the LP section from the data held scaled: every number
// scaled back into one work array, the problem untouched.
int write_unscaled(Asn1Context *c, const LpData *d, int64_t T) {
  const int32_t n = d->ncols, m = d->nrows, N = storage_cols(d);
  int64_t len = T > N ? T : N;
  if (m > len) len = m;
  double *w = static_cast<double *>(mem_alloc(uint64_t(len > 0 ? len : 1) * sizeof(double)));
  if (!w) return ZRVERR_NO_MEMORY;
  const double *cs = d->colscale, *rs = d->rowscale;
  for (int32_t j = 0; j < n; ++j) w[j] = d->obj[j] * cs[j];
  int st = asn1_write_double_array(c, n, w, -1);
  for (int32_t i = 0; i < m; ++i) w[i] = d->rhs[i] * rs[i];
  if (!st) st = asn1_write_double_array(c, m, w, -1);
  for (int32_t j = 0; j < n; ++j) w[j] = d->lb[j] > -LP_INFBOUND ? d->lb[j] / cs[j] : d->lb[j];
  if (!st) st = asn1_write_double_array(c, n, w, -1);
  for (int32_t j = 0; j < n; ++j) w[j] = d->ub[j] < LP_INFBOUND ? d->ub[j] / cs[j] : d->ub[j];
  if (!st) st = asn1_write_double_array(c, n, w, -1);
  for (int64_t q = 0; q < T; ++q) w[q] = 0.0;
  for (int32_t j = 0; j < n; ++j)
    for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
      w[q] = d->matval[q] * rs[d->matind[q]] * cs[j];
  if (!st) st = asn1_write_double_array(c, T, w, -1);
  mem_free(&w);
  return st;
}

int write_lp(Asn1Context *c, Problem *lp) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows, N = storage_cols(d);
  const int64_t T = storage_end(d);
  int st = asn1_write_begin(c, SAV_TAG_LP);
  if (!st) st = asn1_write_int(c, n);
  if (!st) st = asn1_write_int(c, m);
  if (!st) st = asn1_write_int(c, d->objsense);
  if (!st) st = asn1_write_int64(c, N);
  if (!st) st = asn1_write_int64(c, m);
  if (!st) st = asn1_write_int64(c, T);
  if (!st) {
    if (lp_is_scaled(lp)) {
      st = write_unscaled(c, d, T);
    } else {
      st = asn1_write_double_array(c, N, d->obj, -1);
      if (!st) st = asn1_write_double_array(c, m, d->rhs, -1);
      if (!st) st = asn1_write_double_array(c, N, d->lb, -1);
      if (!st) st = asn1_write_double_array(c, N, d->ub, -1);
      if (!st) st = asn1_write_double_array(c, T, d->matval, -1);
    }
  }
  if (!st) st = asn1_write_int_array(c, T, d->matind);
  if (!st) st = asn1_write_int64_array(c, N, d->matbeg);
  if (!st) st = asn1_write_int_array(c, N, d->matcnt);
  if (!st) st = asn1_write_char_array(c, m, d->sense, -1);
  if (!st && d->ctype) st = asn1_write_char_array(c, N, d->ctype, SAV_TAG_CTYPE);
  if (!st && d->rngval) st = asn1_write_double_array(c, m, d->rngval, SAV_TAG_RANGES);
  if (!st && lp_has_colnames(lp))
    st = nameset_write_names_ber(c, n, d->colname,
                                 names_pool_size(n, d->colname, d->colname_store, d->colname_store_size),
                                 SAV_TAG_COLNAMES);
  if (!st && lp_has_rownames(lp))
    st = nameset_write_names_ber(c, m, d->rowname,
                                 names_pool_size(m, d->rowname, d->rowname_store, d->rowname_store_size),
                                 SAV_TAG_ROWNAMES);
  // The constant is written unless it is +0 (a -0 is kept, so that the
  // model reads back bit for bit; a NaN is written too).
  if (!st && (d->objoffset != 0.0 || std::signbit(d->objoffset))) st = asn1_write_double(c, d->objoffset);
  return st ? st : asn1_write_end(c, SAV_TAG_LP);
}

// User cuts [13] or lazy constraints [14]: the rows, then their names.
int write_extrarows(Asn1Context *c, const ExtraRowSet *s, int tag) {
  int st = asn1_write_begin(c, tag);
  if (!st)
    st = asn1_write_rows(c, s->count, s->row_starts[s->count], s->row_starts, s->col_index, s->values, s->sense,
                         s->rhs);
  if (!st && s->names) st = nameset_write_ber(c, s->names);
  return st ? st : asn1_write_end(c, tag);
}

int write_sos(Asn1Context *c, const SosStore *s) {
  const int64_t w = s->begins[s->count];
  int st = asn1_write_begin(c, SAV_TAG_SOS);
  if (!st) st = asn1_write_int(c, s->count);
  if (!st) st = asn1_write_int64(c, w);
  if (!st) st = asn1_write_char_array(c, s->count, s->types, -1);
  if (!st) st = asn1_write_int64_array(c, s->count, s->begins);
  if (!st) st = asn1_write_int_array(c, w, s->members);
  if (!st) st = asn1_write_double_array(c, w, s->weights, -1);
  if (!st && s->names) st = nameset_write_ber(c, s->names);
  return st ? st : asn1_write_end(c, SAV_TAG_SOS);
}

// One MIP start [26]: its entries and its stored effort level.
int write_one_start(Asn1Context *c, int64_t i, void *user) {
  const auto *set = static_cast<const MipStartSet *>(user);
  int st = asn1_write_begin(c, SAV_TAG_MIPSTART);
  if (!st) st = asn1_write_sparse_vector(c, set->start_nz[i], set->start_indices[i], set->start_values[i]);
  if (!st) st = asn1_write_int(c, set->effort_levels[i]);
  return st ? st : asn1_write_end(c, SAV_TAG_MIPSTART);
}

// MIP starts [27]: the count, the starts, their names when they have any.
int write_starts(Asn1Context *c, const MipStartSet *set) {
  int st = asn1_write_begin(c, SAV_TAG_MIPSTARTS);
  if (!st) st = asn1_write_int(c, set->count);
  if (!st) st = asn1_write_seq(c, set->count, write_one_start, const_cast<MipStartSet *>(set));
  if (!st && set->names) st = nameset_write_ber(c, set->names);
  return st ? st : asn1_write_end(c, SAV_TAG_MIPSTARTS);
}

// MIP section: written when the problem holds user cuts, lazy constraints
// or special ordered sets, or MIP starts the environment asks to carry.
int write_mip(Asn1Context *c, Problem *lp) {
  const LpData *d = lp->data;
  const ExtraRowSet *cuts = d->user_cuts && d->user_cuts->count > 0 ? d->user_cuts : nullptr;
  const ExtraRowSet *lazy = d->lazy_cons && d->lazy_cons->count > 0 ? d->lazy_cons : nullptr;
  const SosStore *sos = d->sos && d->sos->count > 0 ? d->sos : nullptr;
  const MipStartSet *starts = mipstart_set_of(lp);
  if (!starts || starts->count == 0 || !mipstart_serialize_on(c->env)) starts = nullptr;
  if (!cuts && !lazy && !sos && !starts) return 0;
  int st = asn1_write_begin(c, SAV_TAG_MIP);
  if (!st && cuts) st = write_extrarows(c, cuts, SAV_TAG_USERCUTS);
  if (!st && lazy) st = write_extrarows(c, lazy, SAV_TAG_LAZY);
  if (!st && sos) st = write_sos(c, sos);
  if (!st && starts) st = write_starts(c, starts);
  return st ? st : asn1_write_end(c, SAV_TAG_MIP);
}

// The names of a row set as a name set of the file's element (none when the
// rows are unnamed).
int rows_nameset(const FileRowSet *rows, NameSet **out) {
  *out = nullptr;
  if (!rowset_named(rows) || rows->rows <= 0) return 0;
  FileVec<char *> ptrs;
  int st = rowset_name_pointers(rows, &ptrs);
  if (st) return st;
  NameSet *set = nameset_create(rows->rows, int64_t(rows->names->pool.size) + 1, INDROWS_LETTER, 0, &st);
  if (set && !st) st = nameset_add(set, rows->rows, ptrs.data, nullptr);
  if (st) nameset_free(&set);
  *out = set;
  return st;
}

// Indicator section [7], when the problem holds indicator constraints.
int write_indicators(Asn1Context *c, Problem *lp) {
  FileRowSet *rows = nullptr;
  int st = indrows_from_problem(c->env, lp, &rows);
  if (!st && rows) st = sav_write_indicator_rows(c, rows);
  rowset_free(&rows);
  return st;
}

// Start section: the basis, only when the advanced start is on.
int write_basis(Asn1Context *c, Problem *lp) {
  int st = asn1_write_begin(c, SAV_TAG_START);
  int32_t advind = 1;
  param_get_int(c->env, ZRV_PARAM_ADVIND, &advind);
  if (!st && lp_has_basis(lp) && advind != 0) {
    const int32_t n = lp->data->ncols, m = lp->data->nrows;
    int32_t *cstat = static_cast<int32_t *>(mem_alloc(uint64_t(n + 1) * sizeof(int32_t)));
    int32_t *rstat = static_cast<int32_t *>(mem_alloc(uint64_t(m + 1) * sizeof(int32_t)));
    st = cstat && rstat ? query_get_base(c->env, lp, cstat, rstat) : ZRVERR_NO_MEMORY;
    if (!st) st = asn1_write_basis(c, n, cstat, m, rstat);
    mem_free(&cstat);
    mem_free(&rstat);
  }
  return st ? st : asn1_write_end(c, SAV_TAG_START);
}

// Model parts no section of this build carries: the write is refused
// rather than leaving them out of a file that claims to be lossless. Of the
// general constraints only indicator constraints have a section.
int unsupported_parts(Problem *lp) {
  if (lp->copy_kind & GC_COPY_LINEARIZED) {
    if (gc_count_unwritable(lp) > 0) return 1;
  } else if (lp_general_constraint_count(lp, 0, INT32_MAX) > lp_general_constraint_count(lp, INDROWS_KIND, INDROWS_KIND))
    return 1;
  return 0;
}

void print_error(Environment *env, int code, const char *filename) {
  if (env) msg_printf(env->chan_error, err_get_message(env, code), filename ? filename : "");
}

// Opens the output and writes the problem: the frame shared by the file and
// device writers.
int write_to(Environment *env, Problem *lp, const char *filename, IoDevice *device) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (unsupported_parts(lp)) return ZRVERR_UNSUPPORTED;
  Stream *s = nullptr;
  if (filename && *filename) {
    if (device) {
      size_t len = 0, slen = 0;
      const int comp = io_compression_from_suffix(filename, &len, &slen);
      st = io_open_stream(env, nullptr, nullptr, nullptr, nullptr, device, "w", nullptr, 0, nullptr, "no_encoding",
                          comp, &s);
    } else {
      st = io_open_stream(env, filename, nullptr, nullptr, nullptr, nullptr, "wb", nullptr, 0, nullptr,
                          "no_encoding", IO_COMPRESS_AUTO, &s);
    }
  }
  if (!s) {
    print_error(env, 1422, filename);
    return -1422;
  }
  clean_storage(env, lp->data);
  st = sav_write_body(env, lp, s);
  int cst = io_close_stream(&s);
  if (!st && cst) st = ZRVERR_SAV_WRITE;
  return st;
}

}  // namespace

int sav_write_body(Environment *env, Problem *lp, Stream *s) {
  BerWriter *w = ber_writer_create(s, stream_write, stream_flush);
  if (!w) return 1422;
  Asn1Context ctx;
  asn1_init_writer(&ctx, env, w);
  Asn1Context *c = &ctx;
  int st = asn1_write_begin(c, SAV_TAG_FILE);
  if (!st) st = asn1_write_begin(c, SAV_TAG_HEADER);
  if (!st) st = asn1_write_int(c, c->version);
  if (!st) st = asn1_write_string(c, SAV_TITLE);
  if (!st) st = asn1_write_string(c, env_build_tag());
  if (!st) st = asn1_write_end(c, SAV_TAG_HEADER);
  if (!st) st = write_objname(c, lp);
  if (!st) st = write_lp(c, lp);
  if (!st) st = write_mip(c, lp);
  if (!st) st = qp_sav_write(c, lp, storage_cols(lp->data));
  if (!st) st = write_indicators(c, lp);
  if (!st) st = write_basis(c, lp);
  if (!st) st = asn1_write_end(c, SAV_TAG_FILE);
  if (st) {
    ber_writer_discard(w);
    return st;
  }
  return ber_writer_close(w) ? ZRVERR_SAV_WRITE : 0;
}

int sav_write_indicator_rows(Asn1Context *c, const FileRowSet *rows) {
  NameSet *names = nullptr;
  int st = rows_nameset(rows, &names);
  const int32_t n = rows->rows;
  if (!st) st = asn1_write_begin(c, SAV_TAG_INDICATOR);
  if (!st) st = asn1_write_int(c, n);
  if (!st) st = asn1_write_int64(c, rows->starts[n]);
  if (!st) st = asn1_write_int_array(c, n, rows->indicator_columns);
  if (!st) st = asn1_write_int_array(c, n, rows->indicator_kinds);
  if (!st) st = asn1_write_double_array(c, n, rows->rhs, -1);
  if (!st) st = asn1_write_char_array(c, n, rows->senses, -1);
  if (!st) st = asn1_write_int64_array(c, n, rows->starts);
  if (!st) st = asn1_write_int64_array(c, n, rows->starts + 1);
  if (!st) st = asn1_write_int_array(c, rows->starts[n], rows->indices);
  if (!st) st = asn1_write_double_array(c, rows->starts[n], rows->values, -1);
  if (!st && names) st = nameset_write_ber(c, names);
  if (!st) st = asn1_write_end(c, SAV_TAG_INDICATOR);
  nameset_free(&names);
  return st;
}

int sav_write_file(Environment *env, Problem *lp, const char *filename) {
  return write_to(env, lp, filename, nullptr);
}

int sav_write_device(Environment *env, Problem *lp, const char *filename, IoDevice *device) {
  if (!device) return ZRVERR_NULL_POINTER;
  return write_to(env, lp, filename, device);
}

// Presolve writes its reduced problem through these (presolve/driver/higher_layer_services.h).
namespace {
struct InstallPresolveHooks {
  InstallPresolveHooks() {
    presolve_sav_file_hook = sav_write_file;
    presolve_sav_device_hook = sav_write_device;
  }
} install_presolve_hooks;
}  // namespace
