// Basis files: the reader (normal and strict) and the two writer layouts.
#include "fileio/mbaserw.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fileio/basfile.h"
#include "fileio/filemsg.h"
#include "fileio/mpsfield.h"
#include "fileio/rwutil.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/checks.h"
#include "runtime/util.h"
#include "simplex/service_hooks.h"
#include "solution/solnutil.h"

namespace {

bool is_key(const char *k, const char *want) {
  return (k[0] & ~0x20) == want[0] && (k[1] & ~0x20) == want[1] && k[2] == '\0';
}

// The NAME line's counts of a strict read: the numbers after the last
// "Cols" and the last "Rows" before it, found from the line's end, so that a
// problem name holding blanks (or none at all) does not shift them. 0, 1012
// for a count outside 32 bits, or 9004 for a missing or non-numeric count.
int name_line_counts(const char *line, int64_t *rows, int64_t *cols) {
  const char *tok[64];
  int len[64];
  int n = 0;
  const char *p = line;
  for (;;) {
    while (*p && mps_is_space(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    const char *b = p;
    while (*p && !mps_is_space(static_cast<unsigned char>(*p))) ++p;
    if (n == 64) {  // keep the last tokens only
      memmove(tok, tok + 1, sizeof tok - sizeof tok[0]);
      memmove(len, len + 1, sizeof len - sizeof len[0]);
      n = 63;
    }
    tok[n] = b;
    len[n] = int(p - b);
    ++n;
  }
  auto word = [&](int i, const char *w) { return len[i] == int(strlen(w)) && memcmp(tok[i], w, size_t(len[i])) == 0; };
  auto number = [&](int i, int64_t *out) -> int {
    if (i >= n || len[i] > 20) return BAS_COUNTS_DIFFER;
    char buf[24];
    memcpy(buf, tok[i], size_t(len[i]));
    buf[len[i]] = '\0';
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(buf, &end, 10);
    if (end == buf || *end) return BAS_COUNTS_DIFFER;
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return ZRVERR_SIZE_LIMITS;
    *out = v;
    return 0;
  };
  int ci = -1, ri = -1;
  for (int i = n - 2; i >= 0 && ci < 0; --i)
    if (word(i, "Cols")) ci = i;
  for (int i = ci - 2; i >= 0 && ri < 0; --i)
    if (word(i, "Rows")) ri = i;
  if (ci < 0 || ri < 0) return BAS_COUNTS_DIFFER;
  int st = number(ri + 1, rows);
  return st ? st : number(ci + 1, cols);
}

}  // namespace

int bas_read_basis(Environment *env, Stream *s, int32_t ncols, int32_t nrows, char *const *colnames,
                   char *const *rownames, int32_t *cstat, int32_t *rstat, double **colvals, double **rowvals,
                   const char *senses, int mode) {
  if (colvals) *colvals = nullptr;
  if (rowvals) *rowvals = nullptr;
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!cstat || !rstat) return ZRVERR_NULL_POINTER;
  if (!colnames || !rownames) return ZRVERR_NO_NAMES;
  if (ncols < 0 || nrows < 0) return ZRVERR_BAD_ARGUMENT;
  const bool strict = mode == BAS_MODE_STRICT;
  TickCounter *ticks = env_counter(env);
  BasReadWork w;
  int st = bas_work_alloc(&w, ncols, nrows, colnames, rownames, 2, ticks);
  if (st) return st;
  for (int32_t j = 0; j < ncols; ++j) cstat[j] = BAS_AT_LOWER;
  for (int32_t i = 0; i < nrows; ++i) rstat[i] = BAS_BASIC;
  double *cv = w.vals[0], *rv = w.vals[1];
  int64_t basic_values = 0, superbasics = 0;
  st = bas_read_name_line(env, &w, s);
  if (!st && strict) {
    int64_t r = 0, c = 0;
    st = name_line_counts(w.line + 4, &r, &c);
    if (!st && (r != nrows || c != ncols)) st = BAS_COUNTS_DIFFER;
  }
  bool more = !st && bas_next_line(env, &w, &st);
  // The key is read whole, as long as a name may be, so that a longer one
  // ("XUL") is refused as an unknown key rather than taken by its first two
  // letters.
  char key[FILE_NAME_LIMIT + 1], name1[FILE_NAME_LIMIT + 1], name2[FILE_NAME_LIMIT + 1], value[MPS_SHORT_TOKEN + 1];
  while (more && !st && mps_is_space(static_cast<unsigned char>(w.line[0]))) {
    const uint64_t ln = w.line_no;
    const char *p = mps_get_name_token(env, w.line + 1, key, w.cc, ln, &w.warnings);
    const bool one_name = is_key(key, "SC") || is_key(key, "BR") || is_key(key, "SR");
    if (one_name && !senses) {
      st = ZRVERR_NO_SUPERBASES;
      break;
    }
    p = mps_get_name_token(env, p, name1, w.cc, ln, &w.warnings);
    name2[0] = '\0';
    if (!one_name) p = mps_get_name_token(env, p, name2, w.cc, ln, &w.warnings);
    mps_get_short_token(env, p, value, w.cc, ln, &w.warnings);
    if (!key[0] || !name1[0]) {
      file_error(env, ZRVERR_ENTRY_COUNT, (long long)ln);
      st = -ZRVERR_ENTRY_COUNT;
      break;
    }
    double v = 0.0;
    const bool has_value = value[0] != '\0';
    if (has_value && (st = mps_parse_number(env, value, w.cc, ln, &v))) break;
    for (char *k = key; *k; ++k)
      if (*k >= 'a' && *k <= 'z') *k = char(*k - 32);
    const char k0 = key[0], k1 = key[1];
    const int unknown = strict ? BAS_UNKNOWN_NAME : 0;
    if (k0 == 'X' && (k1 == 'U' || k1 == 'L') && !key[2]) {
      // The row is looked up whether or not the column was found.
      int32_t j = bas_lookup(env, &w, false, name1, unknown, &st);
      if (st) break;
      if (j >= 0) {
        cstat[j] = BAS_BASIC;
        if (has_value) {
          cv[j] = v;
          ++basic_values;
        }
      }
      int32_t i = bas_lookup(env, &w, true, name2, unknown, &st);
      if (st) break;
      if (i >= 0) rstat[i] = k1 == 'L' ? BAS_AT_LOWER : BAS_AT_UPPER;
    } else if (is_key(key, "BS") || is_key(key, "UL") || is_key(key, "LL")) {
      int32_t j = bas_lookup(env, &w, false, name1, unknown, &st);
      if (st) break;
      if (j >= 0) cstat[j] = k0 == 'B' ? BAS_BASIC : k0 == 'U' ? BAS_AT_UPPER : BAS_AT_LOWER;
    } else if (is_key(key, "SC") || is_key(key, "BR") || is_key(key, "SR")) {
      const bool row = k0 != 'S' || k1 != 'C';
      int32_t k = bas_lookup(env, &w, row, name1, strict ? (row ? BAS_UNKNOWN_ROW : BAS_UNKNOWN_NAME) : 0, &st);
      if (st) break;
      if (k >= 0 && !has_value) {
        bas_warn(env, &w, "Line %lld: Missing basic value.\n", (long long)ln);
      } else if (k >= 0 && !row) {
        cstat[k] = BAS_SUPERBASIC;
        cv[k] = v;
        ++superbasics;
      } else if (k >= 0) {
        // The file holds row values as the start copy takes them; they are
        // handed back unchanged, so that a written basis reads back as it was.
        if (k0 == 'S') {
          rstat[k] = BAS_SUPERBASIC;
          ++superbasics;
        } else {
          ++basic_values;
        }
        rv[k] = v;
      }
    } else {
      file_error(env, ZRVERR_BAD_BASIS_KEY, (long long)ln, key);
      st = -ZRVERR_BAD_BASIS_KEY;
      break;
    }
    more = bas_next_line(env, &w, &st);
  }
  if (!st) {
    if (superbasics > 0 && basic_values < nrows) st = ZRVERR_BASIS_VALUES_MISSING;
    if (!st && strict) {
      int64_t basic = 0;
      for (int32_t j = 0; j < ncols; ++j) basic += cstat[j] == BAS_BASIC;
      for (int32_t i = 0; i < nrows; ++i) basic += rstat[i] == BAS_BASIC;
      if (basic < nrows) st = ZRVERR_BASIS_VALUES_MISSING;
    }
  }
  if (!st) {
    bas_warnings_not_printed(env, &w);
    if (!bas_line_begins(w.line, "ENDATA")) {
      if (strict) st = ZRVERR_NO_ENDATA;
      else bas_warn(env, &w, "Warning: 'ENDATA' missing.\n");
    }
  }
  if (superbasics > 0 && colvals && rowvals) {
    *colvals = w.vals[0];
    *rowvals = w.vals[1];
    w.vals[0] = w.vals[1] = nullptr;
  }
  bas_work_free(&w);
  return st;
}

int bas_read_basis_report(Environment *env, Stream *s, int32_t ncols, int32_t nrows, char *const *colnames,
                          char *const *rownames, int32_t *cstat, int32_t *rstat, double **colvals,
                          double **rowvals, const char *senses) {
  int st = bas_read_basis(env, s, ncols, nrows, colnames, rownames, cstat, rstat, colvals, rowvals, senses,
                          BAS_MODE_NORMAL);
  return st > 0 ? err_report_env(env, st) : -st;
}

int bas_net_readcopybase(Environment *env, Stream *s, int32_t narcs, int32_t nnodes, char *const *arcnames,
                         char *const *nodenames, int32_t *arc_status, int32_t *node_status) {
  int st = env_check(env, nullptr);
  if (st) return st;
  double *cv = nullptr, *rv = nullptr;
  st = bas_read_basis(env, s, narcs, nnodes, arcnames, nodenames, arc_status, node_status, &cv, &rv, nullptr,
                      BAS_MODE_NORMAL);
  mem_free(&cv);
  mem_free(&rv);
  return st;
}

// ---------------------------------------------------------------------------
// Writers.

namespace {

// " XU col  row" or " XL col  row", with the value when given.
void put_pair(BasOut *o, char letter, int32_t j, int32_t i, const double *value) {
  TickCounter *t = env_counter(o->env);
  mps_copy_fixed_field(bas_out_col_name(o, j), o->wc, o->field_c, t);
  mps_copy_fixed_field(bas_out_row_name(o, i), o->wr, o->field_r, t);
  io_printf(o->s, " X%c %.255s  %.255s", letter, o->field_c, o->field_r);
  if (value) {
    io_puts("  ", o->s);
    bas_put_value(o, *value);
  } else {
    io_puts("\n", o->s);
  }
}

void put_status(BasOut *o, const char *key, int32_t j) {
  io_printf(o->s, " %s %.255s\n", key, bas_out_col_name(o, j));
}

// " BR", " SR" or " SC" with the name in the wide field and the value.
void put_valued(BasOut *o, const char *key, const char *name, double v) {
  mps_copy_fixed_field(name, o->wb, o->field_c, env_counter(o->env));
  io_printf(o->s, " %s %.255s  ", key, o->field_c);
  bas_put_value(o, v);
}

// Row of internal variable v of the basis header: a range column's row, or
// the row of a logical; logicals past the inequality slacks are the unit
// columns a run added for equality rows, listed with the slacks.
int32_t header_row(const LpData *d, int32_t v) {
  if (v < d->ncols) return -1;
  if (v < d->ncols_total) return soln_range_row(d, v);
  const int32_t end = d->ref_cols > d->ncols_slack ? d->ref_cols : d->ncols_slack;
  return v < end && d->ineq_rows ? d->ineq_rows[v - d->ncols_total] : -1;
}

// A value of internal variable v (a range column or a row's logical) given
// to its row.
double internal_row_out(const BasOut *o, int32_t v, int32_t row, double value) {
  if (v < o->d->ncols_total) return bas_col_out(o, v, value);
  return bas_row_out(o, row, value);
}

void put_name_line(BasOut *o, const Problem *lp, bool counts) {
  const char *name = o->d->name ? o->d->name : "";
  if (counts)
    io_printf(o->s, "NAME          %.255s  Iterations %lld  Rows %lld  Cols %lld\n", name,
              (long long)lp->solution->itcnt, (long long)o->d->nrows, (long long)o->d->ncols);
  else
    io_printf(o->s, "NAME          %.255s\n", name);
}

// The start basis must hold as many basic variables as rows (a QP may hold
// more). 0, or -1555 printed.
int check_start_count(Environment *env, const Problem *lp) {
  const LpData *d = lp->data;
  const StartRecord *s = lp->start;
  int64_t basic = 0;
  for (int32_t j = 0; j < d->ncols; ++j) basic += s->cstat[j] == BAS_BASIC;
  for (int32_t i = 0; i < d->nrows; ++i) basic += s->rstat[i] == BAS_BASIC;
  if (basic < d->nrows) {
    file_error(env, ZRVERR_BASIC_COUNT, (long long)(d->nrows - basic), "too few");
    return -ZRVERR_BASIC_COUNT;
  }
  if (basic > d->nrows && !lp_is_qp(lp)) {
    file_error(env, ZRVERR_BASIC_COUNT, (long long)(basic - d->nrows), "extra");
    return -ZRVERR_BASIC_COUNT;
  }
  return 0;
}

// The start layout: every nonbasic row paired with the next basic column,
// the remaining basic columns, the columns at their upper bounds, and the
// values when the start holds primal values.
void write_start_body(BasOut *o, const Problem *lp) {
  const LpData *d = lp->data;
  const StartRecord *s = lp->start;
  const int32_t n = d->ncols, m = d->nrows;
  const bool values = lp_has_primal_start(lp);
  put_name_line(o, lp, lp_has_solution_record(lp));
  int32_t j = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (s->rstat[i] == BAS_BASIC) continue;
    while (j < n && s->cstat[j] != BAS_BASIC) ++j;
    if (j == n) break;  // cannot happen after the count check
    char letter = (d->sense[i] == 'G' || s->rstat[i] == BAS_AT_UPPER) ? 'U' : 'L';
    double v = values ? bas_col_out(o, j, s->x[j]) : 0.0;
    put_pair(o, letter, j, i, values ? &v : nullptr);
    ++j;
  }
  for (; j < n; ++j)
    if (s->cstat[j] == BAS_BASIC) put_status(o, "BS", j);
  for (j = 0; j < n; ++j)
    if (s->cstat[j] == BAS_AT_UPPER) put_status(o, "UL", j);
  if (!values) return;
  for (int32_t i = 0; i < m; ++i)
    put_valued(o, s->rstat[i] == BAS_BASIC ? "BR" : "SR", bas_out_row_name(o, i), bas_row_out(o, i, s->rowact[i]));
  for (j = 0; j < n; ++j)
    if (s->cstat[j] != BAS_BASIC) put_valued(o, "SC", bas_out_col_name(o, j), bas_col_out(o, j, s->x[j]));
}

// The solution layout: the basis header walked in order, every basic column
// paired with the next row whose logical (or range column) is not basic;
// values only when the solution holds primal superbasic variables.
int write_solution_body(BasOut *o, const Problem *lp) {
  const LpData *d = lp->data;
  const SolutionRecord *s = lp->solution;
  const int32_t n = d->ncols, m = d->nrows, t = d->ncols_total;
  if (!s->head || !s->status_all || !s->basic_x) return ZRVERR_NO_BASIS;
  const bool values = lp_has_primal_superbasics(lp);
  put_name_line(o, lp, true);
  auto *mark = static_cast<int32_t *>(mem_calloc(uint64_t(m) + 1, sizeof(int32_t)));
  if (!mark) return ZRVERR_NO_MEMORY;
  for (int32_t p = 0; p < m; ++p) {
    int32_t v = s->head[p];
    if (v >= t) {
      int32_t r = header_row(d, v);
      if (r >= 0) mark[r] = 1;
    }
  }
  for (int32_t v = n; v < t; ++v) {
    int32_t r = soln_range_row(d, v);
    if (mark[r] == 0) mark[r] = s->status_all[v];
  }
  int32_t r = 0;
  for (int32_t p = 0; p < m; ++p) {
    int32_t j = s->head[p];
    if (j < 0 || j >= n) continue;
    while (r < m && mark[r] == 1) ++r;
    if (r == m) break;  // a header of m positions leaves a row for every column
    char letter = (d->sense[r] == 'G' || mark[r] == 2) ? 'U' : 'L';
    double v = values ? bas_col_out(o, j, s->basic_x[p]) : 0.0;
    put_pair(o, letter, j, r, values ? &v : nullptr);
    ++r;
  }
  mem_free(&mark);
  for (int32_t j = 0; j < n; ++j)
    if (s->status_all[j] == BAS_AT_UPPER) put_status(o, "UL", j);
  if (!values) return 0;
  for (int32_t p = 0; p < m; ++p) {
    int32_t v = s->head[p];
    int32_t row = v >= n ? header_row(d, v) : -1;
    if (row >= 0) put_valued(o, "BR", bas_out_row_name(o, row), internal_row_out(o, v, row, s->basic_x[p]));
  }
  const IndexedValueList &sb = s->superbasic_primal;
  for (int32_t k = 0; k < sb.count; ++k) {
    int32_t v = sb.index[k];
    if (v >= 0 && v < n) {
      put_valued(o, "SC", bas_out_col_name(o, v), bas_col_out(o, v, sb.value[k]));
    } else {
      int32_t row = header_row(d, v);
      if (row >= 0) put_valued(o, "SR", bas_out_row_name(o, row), internal_row_out(o, v, row, sb.value[k]));
    }
  }
  return 0;
}

int write_start_basis(Environment *env, Problem *lp, const char *filename, IoDevice *device) {
  if (!filename || !*filename) return 1421;
  if (!lp_has_basis(lp)) return ZRVERR_NO_BASIS;
  // A basis of the wrong size is refused before the file is touched.
  int st = check_start_count(env, lp);
  if (st) return st;
  BasOut o;
  st = bas_out_open(env, lp, filename, device, &o);
  if (!st) write_start_body(&o, lp);
  return bas_out_close(&o, st);
}

int write_checked(Environment *env, Problem *lp, const char *filename, IoDevice *device) {
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  const bool solution = lp_has_basic_solution(lp);
  if (!solution && !lp_has_basis(lp)) return ZRVERR_NO_BASIS;
  if (!lp_has_colnames(lp)) file_warning(env, "Default variable names x1, x2 ... to be created.\n");
  if (!lp_has_rownames(lp)) file_warning(env, "Default row names c1, c2 ... to be created.\n");
  return solution ? bas_write_solution_basis(env, lp, filename, device)
                  : write_start_basis(env, lp, filename, device);
}

}  // namespace

int bas_write_solution_basis(Environment *env, Problem *lp, const char *filename, IoDevice *device) {
  // A simplex run writes its basis while it goes on, before its solution
  // counts as present: only the basis header and statuses are needed.
  const SolutionRecord *sol = lp->solution;
  if (!sol || !sol->head || !sol->status_all || !sol->basic_x) return ZRVERR_NO_BASIS;
  BasOut o;
  int st = bas_out_open(env, lp, filename, device, &o);
  if (!st) st = write_solution_body(&o, lp);
  return bas_out_close(&o, st);
}

int bas_write_solution_basis_file(Environment *env, Problem *lp, const char *filename) {
  return bas_write_solution_basis(env, lp, filename, nullptr);
}

int bas_write_start_basis_file(Environment *env, Problem *lp, const char *filename) {
  return write_start_basis(env, lp, filename, nullptr);
}

int bas_mbasewrite(Environment *env, Problem *lp, const char *filename) {
  return write_checked(env, lp, filename, nullptr);
}

int bas_mbasewrite_dev(Environment *env, Problem *lp, const char *filename, IoDevice *device) {
  if (!device) return ZRVERR_NULL_POINTER;
  return write_checked(env, lp, filename, device);
}

namespace {

// The simplex runs write their basis save and recovery files through hooks.
struct InstallBasisWriters {
  InstallBasisWriters() {
    splx_write_solution_basis_hook = bas_write_solution_basis_file;
    splx_write_start_basis_hook = bas_write_start_basis_file;
  }
} install_basis_writers;

}  // namespace
