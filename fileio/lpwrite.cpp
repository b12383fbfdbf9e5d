// LP writer: names, line layout, sections.
#include "fileio/lpwrite.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "fileio/filemsg.h"
#include "fileio/lpclass.h"
#include "fileio/mpsfield.h"
#include "fileio/writecheck.h"
#include "model/qcdata.h"
#include "runtime/nameset.h"

// The view is shallow: it takes over the pointers of m and copies no array or name, so m has to
// outlive v and keep its arrays in place while v is used. Fields not assigned here stay zero from
// the memset, and a null problem name becomes an empty string so that it can be printed directly.
void modelview_from_readmodel(ModelView *v, const ReadModel *m) {
  memset(v, 0, sizeof *v);
  v->probname = m->probname ? m->probname : "";
  v->ncols = m->ncols;
  v->nrows = m->nrows;
  v->objsen = m->objsen;
  v->obj = m->obj;
  v->objconst = m->objconst;
  v->objname = m->objname;
  v->rhs = m->rhs;
  v->sense = m->sense;
  v->range = m->range;
  v->matbeg = m->matbeg;
  v->matcnt = m->matcnt;
  v->matind = m->matind;
  v->matval = m->matval;
  v->lb = m->lb;
  v->ub = m->ub;
  v->ctype = m->ctype;
  v->colname = m->colname;
  v->rowname = m->rowname;
  v->nsos = m->nsos;
  v->sostype = m->sostype;
  v->sosbeg = m->sosbeg;
  v->sosind = m->sosind;
  v->soswt = m->soswt;
  v->sosname = m->sosname;
  v->usercuts = m->usercuts;
  v->lazycons = m->lazycons;
  v->indicators = m->indicators;
  v->has_q = m->has_q;
  v->qbeg = m->qbeg;
  v->qcnt = m->qcnt;
  v->qind = m->qind;
  v->qval = m->qval;
  v->qc = m->qc;
}

namespace {

// Bounds at or beyond this magnitude are written as infinite, so a lower bound of -1e20 and one of
// -1e30 give the same text.
constexpr double INF = 1e20;

// Number of UTF-8 characters of a string.
int64_t utf8_chars(const char *s) {
  // Counts the bytes that are not continuation bytes (10xxxxxx), so a two-byte accented letter
  // counts once. Label columns are aligned by this count, while buffer lengths stay in bytes.
  int64_t n = 0;
  for (; *s; ++s)
    if ((static_cast<unsigned char>(*s) & 0xC0) != 0x80) ++n;
  return n;
}

// One output line under construction; pieces never split over lines.
struct LpLine {
  // The caller sets out before the first put, and indent once the label width is known. Wrapped
  // lines start with indent blanks, but a line begun after flush starts at column 0, where the
  // label goes.
  FileOut *out;
  char buf[4096];
  int64_t len = 0;
  int64_t indent = 0;
  bool comment = false;

  // Puts a terminator at buf[n] for the print and then restores the byte, so n must be below the
  // buffer size. In comment mode each physical line gets its own leading backslash, continuation
  // lines included.
  void emit(int64_t n) {
    char saved = buf[n];
    buf[n] = '\0';
    if (comment) fileout_puts(out, "\\");
    fileout_puts(out, buf);
    fileout_puts(out, "\n");
    buf[n] = saved;
  }
  // Appends a piece; wraps before it when the line would reach column 80.
  void put(const char *piece) {
    // Lengths here are bytes, so a line with multi-byte names wraps earlier than its visible width
    // suggests. With len 70, a piece of 10 bytes reaches 80 and moves to a new line. The test len
    // > indent keeps a piece that is too long by itself from leaving a blank line before it.
    int64_t n = int64_t(strlen(piece));
    if (n > 3000) n = 3000;
    if (len + n >= 80 && len > indent) {
      emit(len);
      len = indent;
      memset(buf, ' ', size_t(indent));
    }
    if (len + n >= int64_t(sizeof buf)) {
      emit(len);
      len = 0;
    }
    memcpy(buf + len, piece, size_t(n));
    len += n;
  }
  // An empty line is not written, so flushing after a loop that put nothing is harmless. Resetting
  // len lets the same LpLine serve the next row.
  void flush() {
    if (len > 0) emit(len);
    len = 0;
  }
};

// Copies a name cut at 255 bytes on a character boundary.
void copy_name(char *dst, const char *src) {
  // The destination needs room for 256 bytes: up to 255 of the name and the terminator.
  int64_t n = int64_t(strlen(src));
  n = file_cut_utf8(src, n, 255);
  memcpy(dst, src, size_t(n));
  dst[n] = '\0';
}

// True when the name could not be read back as one token. A leading exponent letter is refused
// although it is a letter, because after a coefficient it could be taken as part of the number.
// The empty name and names over the length limit also count as bad.
bool name_needs_conform(const char *s, const uint32_t *cls) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
  if (!*p || strlen(s) > size_t(FILE_NAME_LIMIT)) return true;
  if (!(cls[p[0]] & LPCH_NAME_START) || (cls[p[0]] & LPCH_EXPONENT)) return true;
  for (; *p; ++p)
    if (cls[*p] & (LPCH_LINE_END | LPCH_SIGN | LPCH_SPACE | LPCH_DELIM)) return true;
  return false;
}

// Maps one byte to one byte, so the length of a name does not change: "a[1]" becomes "a(1)".
// Backslash must go because it starts a comment in LP text. Bytes above 127 pass unchanged, which
// keeps UTF-8 sequences whole. Different names can map to the same text, so uniqueness has to come
// from the suffix added by prepare_names.
char conform_char(unsigned char c) {
  if (c < 32 || c == 127 || c == ' ' || c == '\\') return '_';
  switch (c) {
    case '[': return '(';
    case ']': return ')';
    case '|': return 'b';
    case '*': return 'a';
    case '^': return 'c';
    case '/': return 'd';
    case ':': return '.';
    case '<': return 'l';
    case '=': return 'e';
    case '>': return 'g';
    case '+': return 'p';
    case '-': return 'm';
    default: return char(c);
  }
}

// A set of names to write: stored, conformed or generated.
struct NameList {
  // When own is set the names live in store; otherwise get reads the given array, which is
  // borrowed and must outlive the list. A list left at n = 0 means that no name was prepared.
  FileNames store;
  int64_t n = 0;
  char *const *given = nullptr;
  bool own = false;
  const char *get(int64_t i) const { return own ? store.get(i) : given[i]; }
};

// Generated names count from 1: letter 'x' and n = 3 give x1, x2, x3. They are appended to the
// store, so the store has to be empty beforehand for index i to match name i+1.
int make_default_names(NameList *nl, int64_t n, char letter) {
  nl->n = n;
  nl->own = true;
  char buf[32];
  for (int64_t i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, "%c%lld", letter, (long long)(i + 1));
    int st = nl->store.add(buf);
    if (st) return st;
  }
  return 0;
}

// Fills the list from stored names, conforming the whole set when one name
// cannot be read back; *changed tells whether it was.
int prepare_names(NameList *nl, char *const *names, int64_t n, char letter, bool generic, bool conform,
                  const uint32_t *cls, bool *changed) {
  // Missing names and generic mode both end in generated names and do not set *changed, since
  // nothing stored was altered.
  if (generic || !names) return make_default_names(nl, n, letter);
  nl->n = n;
  nl->given = names;
  if (!conform) return 0;
  bool need = false;
  // The scan stops at the first bad name, because one is enough to rewrite the whole set.
  // Rewriting only the bad ones could make a changed name collide with one left as it was.
  for (int64_t i = 0; i < n && !need; ++i) need = !names[i] || name_needs_conform(names[i], cls);
  if (!need) return 0;
  *changed = true;
  nl->own = true;
  char buf[300];
  for (int64_t i = 0; i < n; ++i) {
    char cut[256];
    copy_name(cut, names[i] ? names[i] : "");
    const unsigned char *p = reinterpret_cast<const unsigned char *>(cut);
    int64_t k = 0;
    // The underscore is put in front of the old first character, not in its place: "e1" at
    // position 4 becomes "_e1#4", and an empty name at position 2 becomes "_#2".
    if (!*p || !(cls[p[0]] & LPCH_NAME_START) || (cls[p[0]] & LPCH_EXPONENT)) buf[k++] = '_';
    for (; *p && k < 260; ++p) buf[k++] = conform_char(*p);
    // The position suffix keeps the names apart; the text before it is cut
    // (on a character boundary) so that the whole stays within the limit.
    char suffix[32];
    // The suffix is the position counted from 0, unlike generated names, which count from 1. At
    // position 12 it is "#12", so the text before it may take up to FILE_NAME_LIMIT - 3 bytes.
    int64_t sl = snprintf(suffix, sizeof suffix, "#%lld", (long long)i);
    k = file_cut_utf8(buf, k, FILE_NAME_LIMIT - sl);
    memcpy(buf + k, suffix, size_t(sl) + 1);
    int st = nl->store.add(buf);
    if (st) return st;
  }
  return 0;
}

// State of one write. The environment, view, output and options are borrowed. The names are
// prepared once by prepare_all_names and only read afterwards, and status holds the first number
// that could not be formatted, which the section loops test in order to stop.
struct LpWriter {
  Environment *env;
  const ModelView *v;
  FileOut *out;
  const LpWriteOptions *opt;
  uint32_t cls[256];
  NameList cols, rows, sos, cuts, lazy, inds, objn, qcs;
  FileNames rgnames;  // names of range columns, one per ranged row
  // For a ranged row, the position of its range column in rgnames; -1 for other rows. It is sized
  // only when the model has a range array.
  FileVec<int32_t> rgcol_of_row;
  FileVec<char *> setnames[3];  // name pointers of the cut, lazy and indicator sets
  char *objname_ptr = nullptr;
  int status = 0;

  // Range columns are numbered after the model's own. With 5 columns, index 4 is the last model
  // column and index 6 is the second range column.
  const char *colname(int64_t j) const {
    if (j < v->ncols) return cols.get(j);
    return rgnames.get(j - v->ncols);
  }
  // Callers ignore the result and rely on status. Only the first failure is stored and reported,
  // so a row with several bad numbers gives one message.
  int num(char *buf, double x) {
    int st = lpfile_format_number(buf, x);
    if (st && !status) {
      status = st;
      err_report_env(env, st);
    }
    return st;
  }
  // Sign, number and name go out as one piece so that a line break cannot separate them. A
  // coefficient of -2.5 on x1 gives " - 2.5 x1", and 1 as the first term gives just " x1". A zero
  // coefficient is written out, which callers use to mention a column without giving it weight.
  void term(LpLine *ln, bool first, double c, const char *name) {
    char piece[600], nb[64];
    int k = 0;
    if (c < 0) k = snprintf(piece, sizeof piece, " -");
    else if (!first) k = snprintf(piece, sizeof piece, " +");
    double a = std::fabs(c);
    // Written unless it is exactly 1, so that a coefficient next to 1 reads
    // back as itself (a NaN is written, as "?", never taken for 1).
    if (a != 1.0) {
      num(nb, a);
      k += snprintf(piece + k, sizeof piece - size_t(k), " %s", nb);
    }
    snprintf(piece + k, sizeof piece - size_t(k), " %.255s", name);
    ln->put(piece);
  }
  void sense_rhs(LpLine *ln, char s, double r) {
    // A ranged row is written as an equation because its range column, added as a term by
    // write_rows, carries the slack. An unknown sense shows as "?".
    const char *ss = s == 'E' || s == 'R' ? "  = " : s == 'G' ? " >= " : s == 'L' ? " <= " : "  ? ";
    char piece[80], nb[64];
    // Comparing with zero also catches negative zero, which would otherwise go to the formatter.
    if (r == 0.0) snprintf(piece, sizeof piece, "%s0", ss);
    else {
      num(nb, std::fabs(r));
      snprintf(piece, sizeof piece, "%s%s%s", ss, r < 0 ? "-" : "", nb);
    }
    ln->put(piece);
  }
  int64_t label_width(const NameList &nl, int64_t n) {
    // The extra 2 covers the leading blank and the colon: a longest name of 5 characters gives 7,
    // the width of " abcde:". The cap at 32 keeps one long name from pushing the terms of the
    // other rows far to the right.
    int64_t w = 0;
    for (int64_t i = 0; i < n; ++i) {
      int64_t c = utf8_chars(nl.get(i));
      if (c > w) w = c;
    }
    w += 2;
    return w > 32 ? 32 : w;
  }
  // Pads with blanks up to w characters but never shortens to w, so a name wider than the column
  // simply pushes its own terms along. The bound on k leaves room for the terminator in piece.
  void label(LpLine *ln, const char *name, int64_t w) {
    char piece[300];
    char cut[256];
    copy_name(cut, name);
    int k = snprintf(piece, sizeof piece, " %s:", cut);
    int64_t chars = utf8_chars(piece);
    while (chars < w && k < 298) {
      piece[k++] = ' ';
      piece[k] = '\0';
      ++chars;
    }
    ln->put(piece);
  }
};

void write_objective(LpWriter *w) {
  const ModelView *v = w->v;
  fileout_puts(w->out, v->objsen == -1 ? "Maximize\n" : "Minimize\n");
  LpLine ln;
  ln.out = w->out;
  char piece[300];
  snprintf(piece, sizeof piece, " %.255s:", w->objn.n ? w->objn.get(0) : "obj");
  ln.put(piece);
  ln.indent = utf8_chars(piece);
  bool first = true;
  for (int32_t j = 0; j < v->ncols; ++j) {
    double c = v->obj ? v->obj[j] : 0.0;
    // A column without matrix entries is written even at zero cost, since otherwise it might not
    // appear in the objective or the linear rows at all and would be missing or out of order when
    // read back.
    if (c != 0.0 || v->matcnt[j] == 0 || w->opt->zero_objective) {
      w->term(&ln, first, c, w->colname(j));
      first = false;
    }
  }
  // The bracket holds x'Qx: each diagonal entry once, each off-diagonal
  // pair once with the doubled coefficient; " ] / 2" halves it again.
  if (v->has_q && v->qcnt) {
    bool open = false;
    for (int32_t j = 0; j < v->ncols; ++j)
      for (int64_t q = v->qbeg[j]; q < v->qbeg[j] + v->qcnt[j]; ++q) {
        const int32_t i = v->qind[q];
        // Only entries with row index at or above the column index are used, which relies on both
        // halves of Q being stored. For Q = [2 1; 1 4] the result is " [ 2 x1 ^2 + 2 x1 * x2 + 4
        // x2 ^2 ] / 2", the 1 being doubled to stand for both halves.
        if (i < j || v->qval[q] == 0.0) continue;
        const double c = i == j ? v->qval[q] : 2 * v->qval[q];
        char nb[64], term[700];
        int k = 0;
        // The bracket is opened by the first nonzero entry and not before, so a Q holding only
        // zeros leaves no empty bracket. It shares a piece with its term and so stays on the same
        // line.
        if (!open) k = snprintf(term, sizeof term, first ? " [" : " + [");
        if (c < 0) k += snprintf(term + k, sizeof term - size_t(k), " -");
        else if (open) k += snprintf(term + k, sizeof term - size_t(k), " +");
        // As for linear terms: the number is left out only for exactly 1.
        if (std::fabs(c) != 1.0) {
          w->num(nb, std::fabs(c));
          k += snprintf(term + k, sizeof term - size_t(k), " %s", nb);
        }
        if (i == j) snprintf(term + k, sizeof term - size_t(k), " %.255s ^2", w->colname(j));
        else snprintf(term + k, sizeof term - size_t(k), " %.255s * %.255s", w->colname(j), w->colname(i));
        ln.put(term);
        open = true;
      }
    if (open) {
      ln.put(" ] / 2");
      first = false;
    }
  }
  // The constant is a term without a name. It takes a plus sign only when something precedes it.
  if (v->objconst != 0.0) {
    char nb[96];
    w->num(nb, std::fabs(v->objconst));
    if (v->objconst < 0) snprintf(piece, sizeof piece, " - %s", nb);
    else if (first) snprintf(piece, sizeof piece, " %s", nb);
    else snprintf(piece, sizeof piece, " + %s", nb);
    ln.put(piece);
  }
  ln.flush();
}

// Rows are written from a row-wise copy of the matrix (range columns last),
// made before anything is written.
int build_rows(const ModelView *v, CrossForm *rows) {
  // The column end is taken from matcnt and not from the next matbeg, so unused space between
  // columns is skipped.
  return rows->build(
      v->ncols, v->nrows, [v](int32_t j) { return v->matbeg[j]; },
      [v](int32_t j) { return v->matbeg[j] + v->matcnt[j]; }, v->matind, v->matval);
}

int write_rows(LpWriter *w, const CrossForm &rows) {
  const ModelView *v = w->v;
  int32_t m = v->nrows;
  const FileVec<int64_t> &rbeg = rows.beg;
  const FileVec<int32_t> &rind = rows.line;
  const FileVec<double> &rval = rows.val;
  int64_t W = w->label_width(w->rows, m);
  LpLine ln;
  ln.out = w->out;
  ln.indent = W;
  for (int32_t i = 0; i < m && !w->status; ++i) {
    // In a conflict file the last row is the sum of the equality rows and serves as information
    // only. Comment mode is turned on for this final row and never turned off, so a reader skips
    // all of its lines.
    if (w->opt->conflict && i == m - 1) {
      fileout_puts(w->out, "\\Sum of equality rows in the conflict:\n");
      ln.comment = true;
    }
    w->label(&ln, w->rows.get(i), W);
    bool first = true;
    for (int64_t q = rbeg[i]; q < rbeg[i + 1]; ++q) {
      w->term(&ln, first, rval[q], w->colname(rind[q]));
      first = false;
    }
    // The row becomes a'x - Rg = rhs, and write_bounds limits Rg by the range. With rhs 10 and
    // range 5, Rg lies in 0 to 5, so a'x lies in 10 to 15. The term here and the bound there must
    // use the same index.
    if (v->range && v->sense[i] == 'R') {
      w->term(&ln, first, -1.0, w->colname(v->ncols + w->rgcol_of_row[i]));
      first = false;
    }
    // A row without terms gets a zero term, since other readers need a
    // variable in every row.
    if (first && v->ncols > 0) w->term(&ln, true, 0.0, w->colname(0));
    w->sense_rhs(&ln, v->sense[i], v->rhs[i]);
    ln.flush();
  }
  return w->status;
}

// The terms, sense and right-hand side of row i of a row set, ending its line.
void write_set_row(LpWriter *w, LpLine *ln, const FileRowSet *s, int32_t i) {
  // The starts array holds one more entry than there are rows, so row i ends where row i+1 begins.
  // The label, and for indicators the condition, must already be on the line.
  bool first = true;
  for (int64_t q = s->starts[i]; q < s->starts[i + 1]; ++q) {
    w->term(ln, first, s->values[q], w->colname(s->indices[q]));
    first = false;
  }
  w->sense_rhs(ln, s->senses[i], s->rhs[i]);
  ln->flush();
}

void write_indicators(LpWriter *w) {
  const FileRowSet *s = w->v->indicators;
  int64_t W = w->label_width(w->inds, s->rows);
  LpLine ln;
  ln.out = w->out;
  ln.indent = W;
  for (int32_t i = 0; i < s->rows && !w->status; ++i) {
    w->label(&ln, w->inds.get(i), W);
    // The sign of the kind gives the value of the binary that triggers the row, and its magnitude
    // gives the arrow. Kind -1 is written "= 0 ->" and kind 3 "= 1 <->".
    int32_t k = s->indicator_kinds[i];
    int32_t c = s->indicator_columns[i];
    int32_t a = k < 0 ? -k : k;
    const char *arrow = a == 1 ? "->" : a == 2 ? "<-" : a == 3 ? "<->" : "?";
    char piece[400];
    snprintf(piece, sizeof piece, " %.255s = %d %s", c >= 0 ? w->colname(c) : "", k < 0 ? 0 : 1, arrow);
    ln.put(piece);
    write_set_row(w, &ln, s, i);
  }
}

// Quadratic constraints: the linear part, then the bracket with each
// triplet as stored (the whole coefficient of x_i * x_j, the second index
// first), then the sense and right-hand side. A constraint without triplets
// keeps an empty bracket, which is what makes it one when read back.
void write_quad_constraints(LpWriter *w) {
  const QuadConstrData *qc = w->v->qc;
  int64_t W = w->label_width(w->qcs, qc->count);
  LpLine ln;
  ln.out = w->out;
  ln.indent = W;
  for (int32_t i = 0; i < qc->count && !w->status; ++i) {
    const QuadConstr *c = qc->constraints[i];
    w->label(&ln, w->qcs.get(i), W);
    bool first = true;
    for (int32_t k = 0; k < c->lin_count; ++k) {
      w->term(&ln, first, c->lin_val[k], w->colname(c->lin_ind[k]));
      first = false;
    }
    if (c->quad_count == 0) ln.put(first ? " [ ]" : " + [ ]");
    // Unlike the objective, nothing is doubled here and no "/ 2" follows. A single triplet of 3
    // with column x1 and row x2 gives " [ 3 x1 * x2 ]". Zero triplets are written too, so the
    // stored pattern is kept.
    for (int64_t k = 0; k < c->quad_count; ++k) {
      const double v = c->quad_val[k];
      char nb[64], term[700];
      int n = 0;
      if (k == 0) n = snprintf(term, sizeof term, first ? " [" : " + [");
      if (v < 0) n += snprintf(term + n, sizeof term - size_t(n), " -");
      else if (k > 0) n += snprintf(term + n, sizeof term - size_t(n), " +");
      if (std::fabs(v) != 1.0) {
        w->num(nb, std::fabs(v));
        n += snprintf(term + n, sizeof term - size_t(n), " %s", nb);
      }
      const int32_t a = c->quad_col[k], b = c->quad_row[k];
      if (a == b) n += snprintf(term + n, sizeof term - size_t(n), " %.255s ^2", w->colname(a));
      else n += snprintf(term + n, sizeof term - size_t(n), " %.255s * %.255s", w->colname(a), w->colname(b));
      // The closing bracket is attached to the last term, so it cannot wrap onto a line of its
      // own.
      if (k + 1 == c->quad_count) snprintf(term + n, sizeof term - size_t(n), " ]");
      ln.put(term);
    }
    w->sense_rhs(&ln, c->sense, c->rhs);
    ln.flush();
  }
}

// Serves both user cuts and lazy constraints; the caller writes the section heading and passes the
// names that belong to the set.
void write_extra_rows(LpWriter *w, const FileRowSet *s, const NameList &names) {
  int64_t W = w->label_width(names, s->rows);
  LpLine ln;
  ln.out = w->out;
  ln.indent = W;
  for (int32_t i = 0; i < s->rows && !w->status; ++i) {
    w->label(&ln, names.get(i), W);
    write_set_row(w, &ln, s, i);
  }
}

// The order of the tests matters: the free case comes first because either of its halves alone
// would match a later case. Bounds of -2 and 5 give "-2 <= x <= 5", with the sign placed in the
// first column by the format, and equal bounds of 3 give "x = 3".
void write_bound_line(LpWriter *w, const char *name, char type, double l, double u) {
  char line[700], a[64], b[64];
  char cut[256];
  copy_name(cut, name);
  auto val = [&](char *buf, double x) {
    if (x == 0.0) strcpy(buf, "0");
    else {
      buf[0] = '\0';
      if (x < 0) strcpy(buf, "-");
      w->num(buf + strlen(buf), std::fabs(x));
    }
  };
  if (u >= INF && l <= -INF) {
    snprintf(line, sizeof line, "      %s Free\n", cut);
  } else if (type == 'B' && u >= INF) {
    w->num(a, std::fabs(l));
    snprintf(line, sizeof line, "%c%s <= %s <= Inf\n", l < 0 ? '-' : ' ', l == 0.0 ? "0" : a, cut);
  } else if (u >= INF) {
    val(a, l);
    snprintf(line, sizeof line, "      %s >= %s\n", cut, a);
  } else if (l <= -INF) {
    // The infinite lower bound is spelled out because a lone "x <= 5" would leave the default
    // lower bound of 0 in force.
    val(b, u);
    snprintf(line, sizeof line, " -Inf <= %s <= %s\n", cut, b);
  } else if (l != u) {
    if (l == 0.0) strcpy(a, "0");
    else w->num(a, std::fabs(l));
    val(b, u);
    snprintf(line, sizeof line, "%c%s <= %s <= %s\n", l < 0 ? '-' : ' ', a, cut, b);
  } else {
    val(a, l);
    snprintf(line, sizeof line, "      %s = %s\n", cut, a);
  }
  fileout_puts(w->out, line);
}

void write_bounds(LpWriter *w) {
  const ModelView *v = w->v;
  bool need = v->ctype != nullptr;
  // Looks for a column that departs from the defaults of 0 and infinity. The negated comparison
  // also counts a NaN upper bound as a departure.
  for (int32_t j = 0; j < v->ncols && !need; ++j) need = v->lb[j] != 0.0 || !(v->ub[j] >= INF);
  if (w->rgnames.count() > 0) need = true;
  if (!need || v->ncols + w->rgnames.count() == 0) return;
  fileout_puts(w->out, "Bounds\n");
  for (int32_t j = 0; j < v->ncols && !w->status; ++j) {
    char t = v->ctype ? v->ctype[j] : 'C';
    if (v->lb[j] != 0.0 || !(v->ub[j] >= INF) || t == 'I' || t == 'B')
      write_bound_line(w, w->colname(j), t, v->lb[j], v->ub[j]);
  }
  if (v->range)
    for (int32_t i = 0; i < v->nrows; ++i) {
      if (v->sense[i] != 'R') continue;
      double r = v->range[i];
      // A negative range extends below the right-hand side: -5 gives Rg the bounds -5 and 0, so
      // with rhs 10 the row covers 5 to 10. A zero range fixes Rg at 0.
      double l = r < 0 ? r : 0.0, u = r < 0 ? 0.0 : r;
      write_bound_line(w, w->colname(v->ncols + w->rgcol_of_row[i]), 'C', l, u);
    }
}

void write_types(LpWriter *w) {
  const ModelView *v = w->v;
  if (!v->ctype) return;
  struct Sec {
    const char *head;
    // The letters of each section. Type 'N' is in two of them, so such a column is listed under
    // both Generals and Semi-Continuous.
    const char *types;
  } secs[] = {{"Binaries", "B"}, {"Generals", "IN"}, {"Semi-Continuous", "SN"}};
  for (const Sec &s : secs) {
    LpLine ln;
    ln.out = w->out;
    bool any = false;
    for (int32_t j = 0; j < v->ncols; ++j) {
      // strchr also finds the terminator of the string, so a zero type byte would match each
      // section without the second test.
      if (!strchr(s.types, v->ctype[j]) || v->ctype[j] == '\0') continue;
      // The heading goes straight to the output while names are held in the line buffer. This
      // keeps the order right because the buffer is still empty at the first match, and a section
      // without columns gets no heading.
      if (!any) fileout_printf(w->out, "%s\n", s.head);
      any = true;
      char piece[300], cut[256];
      copy_name(cut, w->colname(j));
      snprintf(piece, sizeof piece, " %s", cut);
      ln.put(piece);
    }
    ln.flush();
  }
}

void write_sos(LpWriter *w) {
  const ModelView *v = w->v;
  fileout_puts(w->out, "SOS\n");
  int64_t W = w->label_width(w->sos, v->nsos);
  for (int32_t s = 0; s < v->nsos && !w->status; ++s) {
    LpLine ln;
    ln.out = w->out;
    ln.indent = W;
    w->label(&ln, w->sos.get(s), W);
    char piece[400], nb[64], cut[256];
    snprintf(piece, sizeof piece, " S%c ::", v->sostype[s]);
    ln.put(piece);
    for (int64_t q = v->sosbeg[s]; q < v->sosbeg[s + 1]; ++q) {
      double x = v->soswt[q];
      if (x == 0.0) strcpy(nb, "0");
      else {
        // The empty string is needed so that strlen gives the place for the number whether or not
        // a minus was copied.
        nb[0] = '\0';
        if (x < 0) strcpy(nb, "-");
        w->num(nb + strlen(nb), std::fabs(x));
      }
      copy_name(cut, w->colname(v->sosind[q]));
      snprintf(piece, sizeof piece, "  %s : %s", cut, nb);
      ln.put(piece);
    }
    ln.flush();
  }
}

bool rowset_unnamed(const FileRowSet *s) { return s && s->rows > 0 && !rowset_named(s); }

// One note on the warning channel for each kind written under default names:
// columns and rows whenever they have none (generic and annotated names take
// every set away; annotated columns get their own names), the other kinds
// only when the model holds some.
void default_name_notes(Environment *env, const ModelView *v, int mode) {
  bool generic = mode != LPW_NAMES;
  if ((generic && mode != LPW_ANNOTATED) || (!generic && !v->colname))
    file_warning(env, "Default variable names x1, x2 ... being created.\n");
  if (generic || !v->rowname) file_warning(env, "Default row names c1, c2 ... being created.\n");
  if (v->nsos > 0 && (generic || !v->sosname)) file_warning(env, "Default sos names s1, s2 ... being created.\n");
  if (v->qc && v->qc->count > 0 && (generic || !v->qc->names))
    file_warning(env, "Default quadratic constraint names q1, q2 ... being created.\n");
  const FileRowSet *ind = v->indicators, *cuts = v->usercuts, *lazy = v->lazycons;
  if (ind && ind->rows > 0 && (generic || rowset_unnamed(ind)))
    file_warning(env, "Default indicator names i1, i2 ... being created.\n");
  if (cuts && cuts->rows > 0 && (generic || rowset_unnamed(cuts)))
    file_warning(env, "Default user cut names u1, u2 ... being created.\n");
  if (lazy && lazy->rows > 0 && (generic || rowset_unnamed(lazy)))
    file_warning(env, "Default lazy constraint names l1, l2 ... being created.\n");
}

// The names of every kind as the file will carry them: stored, conformed
// or generated, and a range column per ranged row. 0, or the status of a
// name that cannot be written (printed) or of memory; *changed tells whether
// names were conformed.
int prepare_all_names(LpWriter *w, bool *changed) {
  // Runs in three steps: prepare the names of each kind, check their lengths, then derive the
  // range column names, which need the final row names. The flag is set but never cleared here, so
  // it collects changes over all kinds and the caller must start it at false.
  Environment *env = w->env;
  const ModelView *v = w->v;
  const LpWriteOptions *opt = w->opt;
  bool generic = opt->mode != LPW_NAMES;
  bool conform = opt->mode == LPW_NAMES && opt->conform;
  int st = prepare_names(&w->cols, v->colname, v->ncols, 'x', generic, conform, w->cls, changed);
  if (!st && opt->mode == LPW_ANNOTATED) {
    // Annotated names: type, number and stored bounds, "~" for a minus.
    w->cols.store.clear();
    w->cols.own = true;
    auto bound_text = [](char *buf, double x) {
      if (x <= -1e20) strcpy(buf, "~Inf");
      else if (x >= 1e20) strcpy(buf, "Inf");
      else {
        char t[64];
        // Plus signs are dropped and minus signs become "~", as a sign character would end a name:
        // -1e7 prints as "-1e+07" and becomes "~1e07".
        snprintf(t, sizeof t, "%.6g", x);
        int k = 0;
        for (const char *q = t; *q && k < 13; ++q) {
          if (*q == '+') continue;
          buf[k++] = *q == '-' ? '~' : *q;
        }
        buf[k] = '\0';
      }
    };
    for (int32_t j = 0; !st && j < v->ncols; ++j) {
      char a[32], b[32], name[96];
      bound_text(a, v->lb[j]);
      bound_text(b, v->ub[j]);
      snprintf(name, sizeof name, "%c%lld(%s,%s)", v->ctype ? v->ctype[j] : 'C', (long long)(j + 1), a, b);
      st = w->cols.store.add(name);
    }
  }
  if (!st) st = prepare_names(&w->rows, v->rowname, v->nrows, 'c', generic, conform, w->cls, changed);
  if (!st) st = prepare_names(&w->sos, v->sosname, v->nsos, 's', generic, conform, w->cls, changed);
  if (!st && v->qc)
    st = prepare_names(&w->qcs, v->qc->names ? nameset_names(v->qc->names) : nullptr, v->qc->count, 'q', generic,
                       conform, w->cls, changed);
  // The lists keep pointers into these arrays: one array per set.
  auto set_names = [&](const FileRowSet *s, NameList *nl, char letter) {
    if (!s) return 0;
    // The slot is chosen by which list is being filled. The pointer array sits in the writer
    // because a local one would be gone while the list still reads from it.
    FileVec<char *> &tmp = w->setnames[nl == &w->cuts ? 0 : nl == &w->lazy ? 1 : 2];
    if (int e = rowset_name_pointers(s, &tmp)) return e;
    bool have = rowset_named(s);
    return prepare_names(nl, have ? tmp.data : nullptr, s->rows, letter, generic, conform, w->cls, changed);
  };
  if (!st) st = set_names(v->usercuts, &w->cuts, 'u');
  if (!st) st = set_names(v->lazycons, &w->lazy, 'l');
  if (!st) st = set_names(v->indicators, &w->inds, 'i');
  if (!st) {
    w->objname_ptr = const_cast<char *>(v->objname);
    // Without a usable name the list stays empty and write_objective falls back to "obj".
    if (!generic && w->objname_ptr && *w->objname_ptr)
      st = prepare_names(&w->objn, &w->objname_ptr, 1, 'o', false, conform, w->cls, changed);
  }
  // Every name must read back as itself: none may pass the files' limit
  // (conformed names are cut to it, and keep apart by their suffix).
  auto check = [&](const NameList &nl, const char *kind) {
    return file_check_names(env, nl.n, kind, [&nl](int64_t i) { return nl.get(i); });
  };
  if (!st) st = check(w->cols, "Column");
  if (!st) st = check(w->rows, "Row");
  if (!st) st = check(w->sos, "SOS");
  if (!st) st = check(w->qcs, "Quadratic constraint");
  if (!st) st = check(w->cuts, "User cut");
  if (!st) st = check(w->lazy, "Lazy constraint");
  if (!st) st = check(w->inds, "Indicator constraint");
  if (!st) st = check(w->objn, "Objective");
  // Range columns are named after their rows.
  if (!st && v->range) {
    st = w->rgcol_of_row.resize(v->nrows, -1);
    for (int32_t i = 0; !st && i < v->nrows; ++i) {
      if (v->sense[i] != 'R') continue;
      char buf[300];
      // Row c1 gives "Rgc1". In a generic write of a model without column names the numbering goes
      // on instead: with 4 columns the first range column is x5.
      if (v->colname || !generic) snprintf(buf, sizeof buf, "Rg%.255s", w->rows.get(i));
      else snprintf(buf, sizeof buf, "x%lld", (long long)(v->ncols + w->rgnames.count() + 1));
      // The count is taken before the name is added, so it is the index that name is about to get.
      w->rgcol_of_row[i] = int32_t(w->rgnames.count());
      st = w->rgnames.add(buf);
    }
    if (!st)
      st = file_check_names(env, w->rgnames.count(), "Range column",
                            [w](int64_t k) { return w->rgnames.get(k); });
  }
  return st;
}

LpWriter *new_writer(Environment *env, const ModelView *v, FileOut *out, const LpWriteOptions *opt) {
  // The memory comes from the library allocator, so the constructor is run in place and
  // free_writer has to call the destructor by hand before releasing it.
  LpWriter *w = static_cast<LpWriter *>(mem_calloc(1, sizeof(LpWriter)));
  if (!w) return nullptr;
  new (w) LpWriter();
  w->env = env;
  w->v = v;
  w->out = out;
  w->opt = opt;
  lpfile_init_char_classes(w->cls);
  return w;
}

void free_writer(LpWriter **w) {
  (*w)->~LpWriter();
  mem_free(w);
}

}  // namespace

int lpfile_check_names(Environment *env, const ModelView *v, const LpWriteOptions *opt) {
  LpWriteOptions dflt;
  // A trial run of the name preparation with no output attached, which works because that step
  // does not write to the file. It returns the status a write with the same options would meet at
  // that step.
  LpWriter *w = new_writer(env, v, nullptr, opt ? opt : &dflt);
  if (!w) return ZRVERR_NO_MEMORY;
  bool changed = false;
  int st = prepare_all_names(w, &changed);
  free_writer(&w);
  return st;
}

int lpfile_write_view(Environment *env, const ModelView *v, FileOut *out, const LpWriteOptions *opt) {
  const LpWriteOptions dflt{};
  int st = writer_begin(env, v, opt, dflt);
  if (st) return st;
  CrossForm rowcopy;
  // This copy and the names below are finished before the first byte goes out, so a failure in
  // either leaves the output untouched.
  if ((st = build_rows(v, &rowcopy))) return st;
  LpWriter *w = new_writer(env, v, out, opt);
  if (!w) return ZRVERR_NO_MEMORY;
  bool changed = false;
  default_name_notes(env, v, opt->mode);
  st = prepare_all_names(w, &changed);
  if (st) {
    free_writer(&w);
    return st;
  }
  if (changed) file_warning(env, "Warning:  Output names have been modified to conform to LP format.\n");

  fileout_printf(out, "\\ENCODING=%s\n", opt->encoding ? opt->encoding : "");
  fileout_printf(out, "\\Problem name: %.255s\n\n", v->probname ? v->probname : "");
  write_objective(w);
  bool has_ind = v->indicators && v->indicators->rows > 0;
  bool has_qc = v->qc && v->qc->count > 0;
  // The heading also covers quadratic and indicator constraints, so it is needed for a model that
  // has those but no linear rows.
  if (!w->status && (v->nrows > 0 || has_ind || has_qc)) {
    fileout_puts(out, "Subject To\n");
    st = write_rows(w, rowcopy);
    if (st && !w->status) w->status = st;
    if (!w->status && has_qc) write_quad_constraints(w);
    if (!w->status && has_ind) write_indicators(w);
  }
  if (!w->status && v->usercuts && v->usercuts->rows > 0) {
    fileout_puts(out, "User Cuts\n");
    write_extra_rows(w, v->usercuts, w->cuts);
  }
  if (!w->status && v->lazycons && v->lazycons->rows > 0) {
    fileout_puts(out, "Lazy Constraints\n");
    write_extra_rows(w, v->lazycons, w->lazy);
  }
  if (!w->status) write_bounds(w);
  if (!w->status) write_types(w);
  if (!w->status && v->nsos > 0) write_sos(w);
  // Written even when a section stopped early, so success has to be judged by the returned status
  // and not by the presence of this line.
  fileout_puts(out, "End\n");
  // The sign turns negative because the failure has already been reported by num, and the caller
  // should not print it again.
  st = w->status ? -w->status : 0;
  free_writer(&w);
  // Results of the single output calls are not looked at on the way; an output failure shows up
  // here, and only if no earlier error takes precedence.
  if (st == 0 && out->status) st = out->status;
  return st;
}
