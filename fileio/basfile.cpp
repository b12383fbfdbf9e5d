// Working storage and small steps of the basis and vector file readers.
#include "fileio/basfile.h"

#include <cstdarg>
#include <cstring>

#include "fileio/filemsg.h"
#include "fileio/mpsfield.h"
#include "fileio/rwutil.h"
#include "model/problem.h"
#include "runtime/defnames.h"
#include "runtime/namesort.h"
#include "runtime/util.h"

namespace {

// Builds the identity permutation 0..n-1 and has it sorted by name, so the names array itself
// keeps its order. The one extra slot keeps the request above zero bytes when n is 0, so a null
// result here means that memory ran out. The caller owns the array.
int32_t *sorted_index(int32_t n, char *const *names, TickCounter *ticks) {
  auto *idx = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (uint64_t(n) + 1)));
  if (!idx) return nullptr;
  for (int32_t i = 0; i < n; ++i) idx[i] = i;
  if (n > 1) mps_sort_names(n, names, idx, ticks);
  return idx;
}

}  // namespace

// Sets up the whole reader state. The name arrays are borrowed, so they must outlive w, and w must
// hold no live buffers on entry because it is overwritten unfreed. nvals must not exceed the
// length of w->vals.
int bas_work_alloc(BasReadWork *w, int32_t ncols, int32_t nrows, char *const *colnames, char *const *rownames,
                   int nvals, TickCounter *ticks) {
  *w = BasReadWork{};
  w->ncols = ncols;
  w->nrows = nrows;
  w->colnames = colnames;
  w->rownames = rownames;
  mps_init_char_classes(w->cc);
  w->line = static_cast<char *>(mem_alloc(MPS_LINE_BUFFER));
  w->colindex = sorted_index(ncols, colnames, ticks);
  w->rowindex = sorted_index(nrows, rownames, ticks);
  bool ok = w->line && w->colindex && w->rowindex;
  for (int k = 0; k < nvals && ok; ++k) {
    // Even slots are sized by columns and odd slots by rows: with nvals 3, vals[0] and vals[2]
    // have ncols + 1 entries and vals[1] has nrows + 1.
    uint64_t n = uint64_t(k % 2 == 0 ? ncols : nrows) + 1;
    w->vals[k] = static_cast<double *>(mem_calloc(n, sizeof(double)));
    ok = w->vals[k] != nullptr;
  }
  if (!ok) {
    bas_work_free(w);
    return ZRVERR_NO_MEMORY;
  }
  w->line[0] = '\0';
  return 0;
}

void bas_work_free(BasReadWork *w) {
  mem_free(&w->line);
  mem_free(&w->colindex);
  mem_free(&w->rowindex);
  for (double *&v : w->vals) mem_free(&v);
}

// Prefix test that folds only a-z of the line to capitals, so word must itself be in capitals:
// "Name x" begins with "NAME". A line shorter than word fails at its terminator.
bool bas_line_begins(const char *line, const char *word) {
  for (; *word; ++word, ++line)
    if (*line == '\0' || ((*line >= 'a' && *line <= 'z') ? *line - 32 : *line) != *word) return false;
  return true;
}

// Returns nonzero when w->line holds a new line. Otherwise the buffer is emptied and *status
// receives the reader's code; on success *status is left untouched, so callers set it to 0
// beforehand.
int bas_next_line(Environment *env, BasReadWork *w, int *status) {
  int st = 0;
  int got = mps_read_line(env, &w->src, w->line, w->cc, &w->line_no, &st);
  // A NUL byte inside a line would cut a name short, so that "xlo" NUL "zz"
  // matched the column xlo: such a line is refused.
  if (got && w->src.last_len > 0 && memchr(w->line, '\0', static_cast<size_t>(w->src.last_len))) {
    file_error(env, 1537, (long long)w->line_no);
    got = 0;
    st = -1537;
  }
  if (!got) {
    w->line[0] = '\0';
    *status = st;
  }
  return got;
}

int bas_read_name_line(Environment *env, BasReadWork *w, Stream *s) {
  w->src.stream = s;
  int st = 0;
  if (bas_next_line(env, w, &st) && bas_line_begins(w->line, "NAME")) return 0;
  // A nonzero st is a failed read and is passed on. With st still 0, either no line came or the
  // line did not begin with NAME, and both end in 1441.
  if (st) return st;
  file_error(env, 1441, (long long)w->line_no);
  return -1441;
}

int32_t bas_find_col(Environment *env, const BasReadWork *w, const char *name) {
  return w->ncols > 0 ? mps_lookup_name(env, w->colnames, name, w->colindex, w->ncols) : -1;
}

int32_t bas_find_row(Environment *env, const BasReadWork *w, const char *name) {
  return w->nrows > 0 ? mps_lookup_name(env, w->rownames, name, w->rowindex, w->nrows) : -1;
}

void bas_warn(Environment *env, BasReadWork *w, const char *fmt, ...) {
  // The count rises even when nothing is printed, because bas_warnings_not_printed later works
  // from the total.
  if (w->warnings++ >= 20 || !env) return;
  va_list ap;
  va_start(ap, fmt);
  msg_vprintf(env->chan_warning, fmt, ap);
  va_end(ap);
}

void bas_warn_extra_field(Environment *env, BasReadWork *w, const char *pos) {
  // Bytes above 127 would give negative indexes into cc if char is signed, hence the unsigned
  // pointer.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(pos);
  while (*p && !(w->cc[*p] & MPS_CC_TOKEN)) ++p;
  int64_t n = 0;
  while (w->cc[p[n]] & MPS_CC_TOKEN) ++n;
  if (n == 0) return;
  const char *field = reinterpret_cast<const char *>(p);
  bas_warn(env, w, "Warning, line %lld: extra field '%.*s' ignored.\n", (long long)w->line_no,
           static_cast<int>(file_cut_utf8(field, n, 255)), field);
}

namespace {

void warn_not_variable(Environment *env, BasReadWork *w, const char *name) {
  bas_warn(env, w, "Warning, line %lld: '%.255s' is not a variable.\n", (long long)w->line_no, name);
}

void warn_not_row(Environment *env, BasReadWork *w, const char *name) {
  bas_warn(env, w, "Warning, line %lld: '%.255s' is not a row.\n", (long long)w->line_no, name);
}

}  // namespace

// A nonzero fail makes an unknown name an error: it goes to *status and no warning is issued. With
// fail 0 the name is only warned about and *status stays as it was. Both cases return -1.
int32_t bas_lookup(Environment *env, BasReadWork *w, bool row, const char *name, int fail, int *status) {
  const int32_t k = row ? bas_find_row(env, w, name) : bas_find_col(env, w, name);
  if (k >= 0) return k;
  if (fail) *status = fail;
  else if (row) warn_not_row(env, w, name);
  else warn_not_variable(env, w, name);
  return -1;
}

void bas_warnings_not_printed(Environment *env, const BasReadWork *w) {
  // The first 20 warnings were printed, so a total of 23 reports 3 here.
  if (w->warnings > 20) file_warning(env, "%lld warnings not printed.\n", (long long)(w->warnings - 20));
}

// ---------------------------------------------------------------------------
// Output.

const char *bas_out_col_name(BasOut *o, int32_t j) { return util_col_name(o->env, o->cnames, o->d->ncols, j); }
const char *bas_out_row_name(BasOut *o, int32_t i) { return util_row_name(o->env, o->rnames, o->d->nrows, i); }

void bas_put_value(BasOut *o, double v) {
  io_put_double(o->s, "23.15e", v);
  io_puts("\n", o->s);
}

// Multiplies by the row scale, if there is one, and flips the sign for 'G' rows: v = 3 with scale
// 2 gives 6, or -6 on a 'G' row.
double bas_row_out(const BasOut *o, int32_t i, double v) {
  if (o->rs) v *= o->rs[i];
  return o->d->sense[i] == 'G' ? -v : v;
}

// Columns divide by their scale where rows multiply: v = 3 with scale 2 gives 1.5.
double bas_col_out(const BasOut *o, int32_t j, double v) { return o->cs ? v / o->cs[j] : v; }

// Clears o before anything can fail, but releases nothing on an error return. Passing that status
// to bas_out_close frees the fields and closes the stream if it was opened.
int bas_out_open(Environment *env, Problem *lp, const char *filename, IoDevice *device, BasOut *o) {
  *o = BasOut{};
  o->env = env;
  const LpData *d = lp->data;
  o->d = d;
  o->cnames = lp_has_colnames(lp) ? d->colname : nullptr;
  o->rnames = lp_has_rownames(lp) ? d->rowname : nullptr;
  if (!filename || !*filename) return 1421;
  int st = 0;
  if (o->cnames) st = file_check_names(env, d->ncols, "Column", [&](int64_t j) { return o->cnames[j]; });
  if (!st && o->rnames) st = file_check_names(env, d->nrows, "Row", [&](int64_t i) { return o->rnames[i]; });
  if (st) return st;
  TickCounter *t = env_counter(env);
  o->wc = mps_name_width(d->ncols, o->cnames, t);
  o->wr = mps_name_width(d->nrows, o->rnames, t);
  o->wb = o->wc + o->wr + 2;
  if (lp_is_scaled(lp)) {
    o->cs = d->colscale;
    o->rs = d->rowscale;
  }
  o->field_c = static_cast<char *>(mem_alloc(uint64_t(o->wb) + 1));
  o->field_r = static_cast<char *>(mem_alloc(uint64_t(o->wb) + 1));
  if (!o->field_c || !o->field_r) return ZRVERR_NO_MEMORY;
  st = rw_open_for_write(env, filename, device, &o->s);
  if (!st) {
    // Without a converter the file's bytes are the text as it is.
    const char *enc = io_encoding_name(o->s);
    io_printf(o->s, "* ENCODING=%s\n", enc ? enc : "no_encoding");
  }
  return st;
}

// Ends the output and returns the first error. ENDATA is written only when st is 0, so a failed
// write does not get the end marker, while the stream is closed either way. A close error counts
// only if nothing failed earlier.
int bas_out_close(BasOut *o, int st) {
  if (o->s) {
    if (!st) io_puts("ENDATA\n", o->s);
    int cst = io_close_stream(&o->s);
    if (!st) st = cst;
  }
  mem_free(&o->field_c);
  mem_free(&o->field_r);
  return st;
}

// ---------------------------------------------------------------------------
// Names.

int bas_names_get(Problem *lp, TickCounter *ticks, BasNames *nm) {
  // Shared placeholder for a side with no names and no entries, which keeps cols and rows
  // non-null. Callers must not write to it.
  static char *none[1] = {nullptr};
  *nm = BasNames{};
  const LpData *d = lp->data;
  char **own[2] = {lp_has_colnames(lp) ? d->colname : nullptr, lp_has_rownames(lp) ? d->rowname : nullptr};
  const int32_t count[2] = {d->ncols, d->nrows};
  const char letter[2] = {'x', 'c'};
  for (int k = 0; k < 2; ++k) {
    // Default names are built only for a side that lacks its own and has entries. Names the
    // problem already has are borrowed, and bas_names_free leaves those alone.
    if (!own[k] && count[k] > 0) {
      int64_t size = 0;
      int32_t counter = 0;
      int st = lp_build_default_names(0, count[k], &nm->built[k], count[k], &nm->store[k], &size, letter[k],
                                      nullptr, &counter, ticks);
      if (st) {
        // A failure on the row pass also releases column names built on the first pass.
        bas_names_free(nm);
        return st;
      }
      own[k] = nm->built[k];
    }
  }
  nm->cols = own[0] ? own[0] : none;
  nm->rows = own[1] ? own[1] : none;
  return 0;
}

void bas_names_free(BasNames *nm) {
  for (int k = 0; k < 2; ++k) {
    mem_free(&nm->built[k]);
    mem_free(&nm->store[k]);
  }
}
