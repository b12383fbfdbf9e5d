// Checks of a model view before it is written.
#include "fileio/writecheck.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/qcdata.h"
#include "runtime/nameset.h"
#include "sav/rowset.h"
#include "runtime/checks.h"
#include "runtime/errors.h"

namespace {

// Looks through a model view for values that a file could not state and stops at the first one
// with a reported error. modelview_check_writable goes through rows and columns, and for a whole
// model also through types, SOS, row sets and quadratic constraints; modelview_check_lp_indicators
// is a separate pass over the indicators. Names and messages are built in buffers of the calling
// function, and the status of err_report_entry is passed up unchanged. nonfinite_text expects a
// number that failed isfinite, as a finite one would be called an infinity.
const char *nonfinite_text(double x) { return std::isnan(x) ? "NaN" : x > 0 ? "Infinity" : "-Infinity"; }

// A letter as it appears in a message: 'X', or its byte value when it does
// not print.
const char *letter_text(char c, char *buf) {
  // Without the unsigned conversion a byte above 127 could be negative and print as a long run of
  // hex digits. The codes 33 to 126 appear as themselves; a space, code 32, becomes "byte 0x20" so
  // that it can be seen in the message.
  unsigned char u = static_cast<unsigned char>(c);
  if (u > 32 && u < 127) snprintf(buf, 16, "'%c'", c);
  else snprintf(buf, 16, "byte 0x%02x", u);
  return buf;
}

int report_letter(Environment *env, int code, long long index, const char *what, const char *name, const char *kind,
                  char c) {
  char lt[16];
  // For sense 'X' in row c3 the text reads: row 'c3' has sense 'X'.
  return err_report_entry(env, code, index, "%s '%.255s' has %s %s", what, name, kind, letter_text(c, lt));
}

// Name of entry i of a row set: its stored name, else the set's default.
const char *rowset_name(const FileRowSet *s, int32_t i, char *buf) {
  // Stored names count only when there is one for each row; with fewer or more, the whole set
  // falls back to default names, numbered from 1.
  if (s->names && s->names->count() == s->rows) return s->names->get(i);
  snprintf(buf, 32, "%c%lld", s->default_letter ? s->default_letter : 'r', (long long)(i + 1));
  return buf;
}

// Checks one set of extra rows and returns at the first finding. A null set is an absent one and
// passes.
int check_rowset(Environment *env, const ModelView *v, const FileRowSet *s, const char *what) {
  if (!s) return 0;
  // detail has room for two names cut to 255 bytes and the fixed words. The longest text, a
  // coefficient of an indicator constraint, takes 510 + 51 = 561 bytes, so it is not truncated.
  char nb[32], cb[32], detail[600];
  for (int32_t i = 0; i < s->rows; ++i) {
    const char *name = rowset_name(s, i, nb);
    char c = s->senses[i];
    // Unlike the rows of the model itself, these sets may not use the range sense 'R'.
    if (c != 'L' && c != 'G' && c != 'E') return report_letter(env, ZRVERR_BAD_SENSE, i, what, name, "sense", c);
    // The text formats name three indicator types ("->", "<-", "<->"); a
    // constraint of another type would come back as a different one.
    if (s->indicator_kinds) {
      // Only the size of the kind matters here: -2 gives 2 and passes, -4 gives 4 and is refused.
      // Widening to 64 bits comes before the negation, so the most negative 32-bit value does not
      // overflow.
      const int64_t k = s->indicator_kinds[i] < 0 ? -int64_t(s->indicator_kinds[i]) : s->indicator_kinds[i];
      if (k < 1 || k > 3)
        return err_report_entry(env, ZRVERR_UNSUPPORTED, i, "type of %s '%.255s' is %lld", what, name,
                                (long long)k);
    }
    if (!std::isfinite(s->rhs[i])) {
      snprintf(detail, sizeof detail, "right-hand side of %s '%.255s'", what, name);
      return writecheck_report_number(env, s->rhs[i], detail);
    }
    // Row i ends where row i + 1 starts, so starts needs rows + 1 entries.
    for (int64_t q = s->starts[i]; q < s->starts[i + 1]; ++q)
      if (!std::isfinite(s->values[q])) {
        snprintf(detail, sizeof detail, "coefficient of column '%.255s' in %s '%.255s'",
                 writecheck_name(v->colname, s->indices[q], 'x', cb), what, name);
        return writecheck_report_number(env, s->values[q], detail);
      }
  }
  return 0;
}

}  // namespace

// Returns the stored name or builds a default one in buf, which needs 32 bytes: index 4 with
// letter 'x' gives "x5". The result may point into buf, so two names used in one message need two
// buffers.
const char *writecheck_name(char *const *names, int64_t i, char letter, char *buf) {
  if (names && names[i]) return names[i];
  snprintf(buf, 32, "%c%lld", letter, (long long)(i + 1));
  return buf;
}

// The index is passed as 0 because detail already says in words where the number stands.
int writecheck_report_number(Environment *env, double x, const char *detail) {
  return err_report_entry(env, ZRVERR_NOT_REPRESENTABLE, 0, "%s is %s", detail, nonfinite_text(x));
}

// The quadratic constraints: a number a file cannot state (NaN, infinite)
// in their coefficients or right-hand sides.
static int check_quad_constraints(Environment *env, const ModelView *v) {
  if (!v->qc) return 0;
  char detail[600];
  for (int32_t i = 0; i < v->qc->count; ++i) {
    const QuadConstr *c = v->qc->constraints[i];
    const char *nm = v->qc->names ? nameset_get(v->qc->names, i) : nullptr;
    char qb[32];
    if (!nm) {
      snprintf(qb, sizeof qb, "q%lld", (long long)(i + 1));
      nm = qb;
    }
    double bad = c->rhs;
    bool found = !std::isfinite(bad);
    // The assignment inside the test keeps the offending number in bad for the message, and !found
    // ends the loop before another value can overwrite it.
    for (int32_t k = 0; !found && k < c->lin_count; ++k) found = !std::isfinite(bad = c->lin_val[k]);
    for (int64_t k = 0; !found && k < c->quad_count; ++k) found = !std::isfinite(bad = c->quad_val[k]);
    if (found) {
      snprintf(detail, sizeof detail, "number of quadratic constraint '%.255s'", nm);
      return writecheck_report_number(env, bad, detail);
    }
  }
  return 0;
}

// Checks rows first, then columns with their coefficients. With whole_model false it ends there,
// and types, SOS, the objective constant and the extra constraints are not looked at.
int modelview_check_writable(Environment *env, const ModelView *v, bool whole_model) {
  char rb[32], cb[32], detail[600];
  for (int32_t i = 0; i < v->nrows; ++i) {
    const char *row = writecheck_name(v->rowname, i, 'c', rb);
    char c = v->sense[i];
    if (c != 'L' && c != 'G' && c != 'E' && c != 'R')
      return report_letter(env, ZRVERR_BAD_SENSE, i, "row", row, "sense", c);
    if (!std::isfinite(v->rhs[i])) {
      snprintf(detail, sizeof detail, "right-hand side of row '%.255s'", row);
      return writecheck_report_number(env, v->rhs[i], detail);
    }
    // The range entry is read only for 'R' rows, so entries of other rows may hold anything.
    if (c == 'R' && v->range && !std::isfinite(v->range[i])) {
      snprintf(detail, sizeof detail, "range of row '%.255s'", row);
      return writecheck_report_number(env, v->range[i], detail);
    }
  }
  for (int32_t j = 0; j < v->ncols; ++j) {
    const char *col = writecheck_name(v->colname, j, 'x', cb);
    // A view without an objective array counts as having zero coefficients, which pass.
    double c = v->obj ? v->obj[j] : 0.0;
    if (!std::isfinite(c)) {
      snprintf(detail, sizeof detail, "objective coefficient of column '%.255s'", col);
      return writecheck_report_number(env, c, detail);
    }
    // An infinite bound on its own side is the format's infinity; on the
    // other side, or NaN, it is no bound a file can state.
    if (std::isnan(v->lb[j]) || v->lb[j] == INFINITY) {
      snprintf(detail, sizeof detail, "lower bound of column '%.255s'", col);
      return writecheck_report_number(env, v->lb[j], detail);
    }
    if (std::isnan(v->ub[j]) || v->ub[j] == -INFINITY) {
      snprintf(detail, sizeof detail, "upper bound of column '%.255s'", col);
      return writecheck_report_number(env, v->ub[j], detail);
    }
    // The end comes from matcnt and not from the next column's start, so gaps between columns are
    // allowed and their contents are not checked.
    for (int64_t q = v->matbeg[j]; q < v->matbeg[j] + v->matcnt[j]; ++q)
      if (!std::isfinite(v->matval[q])) {
        snprintf(detail, sizeof detail, "coefficient of column '%.255s' in row '%.255s'", col,
                 writecheck_name(v->rowname, v->matind[q], 'c', rb));
        return writecheck_report_number(env, v->matval[q], detail);
      }
  }
  if (!whole_model) return 0;
  if (!std::isfinite(v->objconst)) return writecheck_report_number(env, v->objconst, "objective constant");
  // The separate test for a zero byte is needed because strchr also finds the terminator of
  // "CBISN" and would accept it as a type. Without a type array the loop does not run.
  for (int32_t j = 0; v->ctype && j < v->ncols; ++j)
    if (!(v->ctype[j] && strchr("CBISN", v->ctype[j])))
      return report_letter(env, ZRVERR_BAD_CTYPE, j, "column", writecheck_name(v->colname, j, 'x', cb), "type",
                           v->ctype[j]);
  for (int32_t s = 0; s < v->nsos; ++s) {
    char sb[32];
    const char *set = writecheck_name(v->sosname, s, 's', sb);
    // The types are the characters '1' and '2', not the numbers 1 and 2.
    if (v->sostype[s] != '1' && v->sostype[s] != '2')
      return report_letter(env, ZRVERR_BAD_SOS_TYPE, s, "SOS", set, "type", v->sostype[s]);
    for (int64_t q = v->sosbeg[s]; q < v->sosbeg[s + 1]; ++q)
      if (!std::isfinite(v->soswt[q])) {
        snprintf(detail, sizeof detail, "weight of column '%.255s' in SOS '%.255s'",
                 writecheck_name(v->colname, v->sosind[q], 'x', cb), set);
        return writecheck_report_number(env, v->soswt[q], detail);
      }
  }
    // Each check runs only while the ones before it returned 0, so just the first finding is
    // reported.
    int st = check_rowset(env, v, v->usercuts, "user cut");
  if (!st) st = check_rowset(env, v, v->lazycons, "lazy constraint");
  if (!st) st = check_rowset(env, v, v->indicators, "indicator constraint");
  if (!st) st = check_quad_constraints(env, v);
  return st;
}

// Refuses indicator constraints whose column index is negative, which modelview_check_writable
// does not look at. Without indicators or without the column array there is nothing to test and
// the result is 0.
int modelview_check_lp_indicators(Environment *env, const ModelView *v) {
  const FileRowSet *s = v->indicators;
  char nb[32];
  for (int32_t i = 0; s && s->indicator_columns && i < s->rows; ++i)
    if (s->indicator_columns[i] < 0)
      return err_report_entry(env, ZRVERR_UNSUPPORTED, i, "indicator constraint '%.255s' has no indicator column",
                              rowset_name(s, i, nb));
  return 0;
}
