// Basis files: the reader (normal and strict) and the two writer layouts.
#include "fileio/mbaserw.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fileio/basfile.h"
#include "fileio/filemsg.h"
#include "fileio/mpsfield.h"
#include "model/problem.h"
#include "runtime/checks.h"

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
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return ZRVERR_NAMESET_SIZE;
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
  char key[4], name1[FILE_NAME_LIMIT + 1], name2[FILE_NAME_LIMIT + 1], value[MPS_SHORT_TOKEN + 1];
  while (more && !st && mps_is_space(static_cast<unsigned char>(w.line[0]))) {
    const uint64_t ln = w.line_no;
    const char *p = mps_get_pair_token(env, w.line + 1, key, w.cc, ln, &w.warnings);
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
    if (k0 == 'X' && (k1 == 'U' || k1 == 'L') && !key[2]) {
      int32_t j = bas_find_col(env, &w, name1);
      if (j >= 0) {
        cstat[j] = BAS_BASIC;
        if (has_value) {
          cv[j] = v;
          ++basic_values;
        }
      } else if (strict) {
        st = BAS_UNKNOWN_NAME;
        break;
      } else {
        bas_warn_not_variable(env, &w, name1);
      }
      int32_t i = bas_find_row(env, &w, name2);
      if (i >= 0) {
        rstat[i] = k1 == 'L' ? BAS_AT_LOWER : BAS_AT_UPPER;
      } else if (strict) {
        st = BAS_UNKNOWN_NAME;
        break;
      } else {
        bas_warn_not_row(env, &w, name2);
      }
    } else if (is_key(key, "BS") || is_key(key, "UL") || is_key(key, "LL")) {
      int32_t j = bas_find_col(env, &w, name1);
      if (j >= 0) {
        cstat[j] = k0 == 'B' ? BAS_BASIC : k0 == 'U' ? BAS_AT_UPPER : BAS_AT_LOWER;
      } else if (strict) {
        st = BAS_UNKNOWN_NAME;
        break;
      } else {
        bas_warn_not_variable(env, &w, name1);
      }
    } else if (is_key(key, "SC")) {
      int32_t j = bas_find_col(env, &w, name1);
      if (j < 0) {
        if (strict) {
          st = BAS_UNKNOWN_NAME;
          break;
        }
        bas_warn_not_variable(env, &w, name1);
      } else if (has_value) {
        cstat[j] = BAS_SUPERBASIC;
        cv[j] = v;
        ++superbasics;
      } else {
        bas_warn(env, &w, "Line %lld: Missing basic value.\n", (long long)ln);
      }
    } else if (is_key(key, "BR") || is_key(key, "SR")) {
      int32_t i = bas_find_row(env, &w, name1);
      if (i < 0) {
        if (strict) {
          st = BAS_UNKNOWN_ROW;
          break;
        }
        bas_warn_not_row(env, &w, name1);
      } else if (has_value) {
        // The file holds row values as the start copy takes them; they are
        // handed back unchanged, so that a written basis reads back as it was.
        if (k0 == 'S') {
          rstat[i] = BAS_SUPERBASIC;
          ++superbasics;
        } else {
          ++basic_values;
        }
        rv[i] = v;
      } else {
        bas_warn(env, &w, "Line %lld: Missing basic value.\n", (long long)ln);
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
