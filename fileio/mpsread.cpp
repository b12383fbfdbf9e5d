// MPS reader: the free-format column-oriented model file, read section by
// section into a ReadModel.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fileio/filemsg.h"
#include "fileio/mpsfield.h"
#include "fileio/readmodel.h"
#include "qp/qcstore.h"
#include "qp/qprw.h"
#include "runtime/nameset.h"
#include "runtime/params.h"

namespace {

constexpr double MPS_INF = 1e20;
// Room past a line for its fixed-column rewrite (mps_fixed_to_tokens).
constexpr int64_t kFixedSpare = 16;

struct MpsReader;
void note(MpsReader *r, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

struct MpsReader {
  Environment *env;
  FileLineSource *src;
  char *line;  // MPS_LINE_BUFFER + kFixedSpare bytes
  char *fixline = nullptr;  // the same size: a fixed-column line rewritten
  unsigned char cc[256];
  uint64_t line_no = 0;
  int64_t trunc_count = 0;
  int status = 0;
  char f1[256], f2[256], f3[256], f4[256];
  char v1[26], v2[26];
  bool empty_field = false;
  bool notes = true;  // the "Selected ..." lines, hidden parameter 1117
  // Fixed-column file (names with blanks, found in ROWS): from COLUMNS on
  // every data line is rewritten as free-format tokens, except in SOS, whose
  // lines have places of their own.
  bool fixed = false;
  bool fixed_lines = true;

  // Row data.
  FileNames rownames;
  FileVec<char> senses;
  FileVec<uint64_t> rowline;  // line of each row, for messages
  int32_t rows_in_rows = 0;  // rows of the ROWS section
  int32_t cut_first = 0, cut_end = 0, lazy_first = 0, lazy_end = 0;
  FileVec<int32_t> rowmap;
  FileVec<double> rhs, range;
  int32_t nranged = 0;
  char objname[256] = "";
  char refrow[256] = "";
  char rhsname[256] = "";
  char rngname[256] = "";
  char bndname[256] = "";
  char probname[256] = "";
  int objsen = 1;
  double objconst = 0.0;

  // Column data.
  FileNames colnames;
  FileVec<double> obj, lb, ub;
  FileVec<int64_t> beg;  // ncols + 1
  FileVec<char> ctype;
  FileVec<uint64_t> colline;  // first line of each column, for messages
  FileVec<int32_t> ind;
  FileVec<double> val;
  // A row listed twice in one column: found while reading (lastcol holds the
  // last column that had an entry in each row) and reported after ENDATA.
  // Row -1 is the objective.
  struct Repeat {
    int32_t col, row;
    uint64_t line;
  };
  FileVec<int32_t> lastcol;
  FileVec<Repeat> repeats;

  // Special ordered sets.
  FileNames sosnames;
  FileVec<char> sostype;
  FileVec<int64_t> sosbeg;
  FileVec<int32_t> sosmem;
  FileVec<double> soswt;

  // Rim vectors (rim-vector mode): per vector its kind, source row, name and
  // start into rimind / rimval; rowmark holds the vector that last had an
  // entry in each row.
  bool rim = false;
  int32_t objrow = 0;  // place of the objective among the file's rows
  FileVec<int32_t> rimkind, rimsrc, rowmark;
  FileVec<int64_t> rimstart;
  FileNames rimnames;
  FileVec<int32_t> rimind;
  FileVec<double> rimval;

  // Quadratic objective: the triplets of the last objective section, then
  // its column form (rows and values in qrow, qval; starts and counts).
  bool has_q = false;
  FileVec<int32_t> qrow, qcol;
  FileVec<double> qval;
  FileVec<int64_t> qbeg, qwork;
  FileVec<int32_t> qcnt;

  // Quadratic constraints, one per QCMATRIX section, named after their
  // rows; the rows give them their sense, right-hand side and linear part
  // after ENDATA.
  QuadConstrData *qc = nullptr;
  FileVec<int32_t> qcrow, qccol;
  FileVec<double> qcval;

  // Indicator rows: column (-2100000000 none, -1 without column) and kind.
  FileVec<int32_t> indcol, indkind;
  int32_t nind = 0;

  ~MpsReader() {
    mem_free(&line);
    mem_free(&fixline);
    qc_data_free(&qc, nullptr);
  }

  int ncols() const { return int32_t(colnames.count()); }
  int32_t nrows() const { return int32_t(rownames.count()); }
  bool at_end() const { return line[0] == '\0'; }
  bool is_data() const { return line[0] != '\0' && mps_is_space(static_cast<unsigned char>(line[0])); }
  // Header keyword test: every keyword letter equals the line's byte or is
  // its upper-case form; the line may go on after the keyword.
  bool header_is(const char *kw) const {
    if (is_data() || at_end()) return false;
    for (int i = 0; kw[i]; ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
      if (c != static_cast<unsigned char>(kw[i])) return false;
    }
    return true;
  }
  int next() {
    int got = mps_read_line(env, src, line, cc, &line_no, &status);
    if (got && fixed && fixed_lines && is_data()) {
      mps_fixed_to_tokens(line, fixline);
      strcpy(line, fixline);
    }
    return got;
  }
  // Names and numbers must fit their fields whole: a cut name could merge
  // two entities and a cut number is another number. The first over-long
  // token of a line sets tok_status (error 1465, printed once) and the
  // caller stops; later tokens are left empty.
  int tok_status = 0;
  const char *whole_tok(const char *p, char *tok, int limit, const char *what) {
    if (tok_status) {
      tok[0] = '\0';
      return p;
    }
    const char *end = mps_get_whole_token(env, p, tok, limit, cc, line_no, what, &tok_status);
    if (fixed) mps_fixed_decode(tok);
    return end;
  }
  const char *name_tok(const char *p, char *tok) { return whole_tok(p, tok, MPS_NAME_TOKEN, "Name"); }
  const char *short_tok(const char *p, char *tok) { return whole_tok(p, tok, MPS_SHORT_TOKEN, "Number"); }
  // A name field where a leading '$' makes the rest of the line a comment:
  // a comment word is read (and cut) as before.
  const char *name_or_comment_tok(const char *p, char *tok) {
    const char *q = p;
    while (*q && mps_is_space(static_cast<unsigned char>(*q))) ++q;
    if (*q == '$' && !tok_status) {
      const char *end = mps_get_name_token(env, p, tok, cc, line_no, &trunc_count);
      if (fixed) mps_fixed_decode(tok);
      return end;
    }
    return name_tok(p, tok);
  }
  const char *pair_tok(const char *p, char *tok) {
    return mps_get_pair_token(env, p, tok, cc, line_no, &trunc_count);
  }
  int number(const char *text, double *out) {
    if (text[0] == '\0') empty_field = true;
    return mps_parse_number(env, text, cc, line_no, out);
  }
  int err_line(int code) {
    file_error(env, code, (long long)line_no);
    return -code;
  }
  // Reads one or two (name, value) pairs after the first field; 1 or 2.
  // A row field starting with '$' ends the line: nothing after it is read.
  int entry_pairs(const char *p) {
    f2[0] = v1[0] = v2[0] = '\0';
    p = name_or_comment_tok(p, f1);
    if (f1[0] == '$') return 1;
    p = short_tok(p, v1);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(p);
    while (*q && *q < 128 && mps_is_space(*q)) ++q;
    if (*q == '\0') return 1;
    p = name_or_comment_tok(p, f2);
    if (f2[0] != '$') short_tok(p, v2);
    return 2;
  }
  // The current line's text cut at its first line feed or carriage return.
  void line_text(char *out, size_t n) const {
    size_t k = 0;
    while (k + 1 < n && line[k] && line[k] != '\n' && line[k] != '\r') {
      out[k] = line[k];
      ++k;
    }
    out[k] = '\0';
  }
};

// Prints the error of a code whose text carries no line number (repeated
// names) with the line it concerns, in the "Line %lld: " form of the other
// reader errors.
void error_at_line(Environment *env, int code, uint64_t line_no, ...) {
  if (!env) return;
  char text[2048];
  va_list ap;
  va_start(ap, line_no);
  vsnprintf(text, sizeof text, err_get_message(env, code), ap);
  va_end(ap);
  const char *body = strstr(text, ": ");
  int head = body ? int(body + 2 - text) : 0;
  msg_printf(env->chan_error, "%.*sLine %lld: %s", head, text, (long long)line_no, text + head);
}

// Starts a rim vector. With a section word, a vector of the same kind and
// name is the error 1479.
int rim_start(MpsReader *r, int kind, int32_t source, const char *name, const char *section) {
  if (section)
    for (int64_t k = 0; k < r->rimkind.size; ++k)
      if (r->rimkind[k] == kind && strcmp(r->rimnames.get(k), name) == 0) {
        file_error(r->env, 1479, (long long)r->line_no, section, name);
        return -1479;
      }
  if (r->rimkind.size >= 2100000000) return 1484;
  int st = r->rimnames.add(name);
  if (!st) st = r->rimkind.push(kind);
  if (!st) st = r->rimsrc.push(source);
  if (!st) st = r->rimstart.push(r->rimind.size);
  return st;
}

int rim_entry(MpsReader *r, int32_t index, double v) {
  if (r->rimind.size >= 9223372036800000000LL) return 1485;
  int st = r->rimind.push(index);
  if (!st) st = r->rimval.push(v);
  return st;
}

// An entry of row i in the current rim vector of a section; a row listed
// twice in one vector is the error 1444.
int rim_row_entry(MpsReader *r, int64_t i, double v, const char *section) {
  int32_t vec = int32_t(r->rimkind.size - 1);
  if (r->rowmark[i] == vec) {
    file_error(r->env, 1444, section, r->rimnames.get(vec), r->rownames.get(i));
    return -1444;
  }
  r->rowmark[i] = vec;
  return rim_entry(r, int32_t(i), v);
}

// Notes on the results channel while hidden parameter 1117 is set.
void note(MpsReader *r, const char *fmt, ...) {
  if (!r->notes || !r->env) return;
  va_list ap;
  va_start(ap, fmt);
  msg_vprintf(r->env->chan_results, fmt, ap);
  va_end(ap);
}

int mps_read_header(MpsReader *r) {
  r->line = static_cast<char *>(mem_alloc(MPS_LINE_BUFFER + kFixedSpare));
  r->fixline = static_cast<char *>(mem_alloc(MPS_LINE_BUFFER + kFixedSpare));
  if (!r->line || !r->fixline) return ZRVERR_NO_MEMORY;
  r->line[0] = '\0';
  mps_init_char_classes(r->cc);
  file_log(r->env, "\n");
  r->next();
  if (r->status) return r->status;
  if (!r->header_is("NAME")) return r->err_line(1441);
  // The name starts at the sixth byte of the line.
  size_t len = strlen(r->line);
  // The problem name names no entity: a long one is cut with a warning.
  if (len > 5) mps_get_name_token(r->env, r->line + 5, r->probname, r->cc, r->line_no, &r->trunc_count);
  auto skip_to = [&](const char *const *kws) {
    for (;;) {
      r->next();
      if (r->status || r->at_end()) return;
      if (r->is_data()) continue;
      for (int i = 0; kws[i]; ++i)
        if (r->header_is(kws[i])) return;
      char txt[300];
      r->line_text(txt, 256);
      file_warning(r->env, "Warning, line %lld:  %s section illegal or out of order.\n", (long long)r->line_no,
                   txt);
    }
  };
  static const char *const k_all[] = {"OBJSENSE", "OBJNAME", "REFROW", "ROWS", nullptr};
  static const char *const k_name[] = {"OBJNAME", "REFROW", "ROWS", nullptr};
  static const char *const k_ref[] = {"REFROW", "ROWS", nullptr};
  skip_to(k_all);
  if (r->status) return r->status;
  bool sense_given = false;
  if (r->header_is("OBJSENSE")) {
    // The sense is on the next data line; the same-line form
    // "OBJSENSE MAX" is accepted as well.
    const char *p = r->line + 8;
    while (*p && mps_is_space(static_cast<unsigned char>(*p))) ++p;
    char word[300];
    word[0] = '\0';
    uint64_t at_line = r->line_no;
    bool same_line = *p != '\0';
    if (!same_line) {
      r->next();
      if (r->status) return r->status;
      if (r->is_data()) {
        p = r->line;
        while (*p && mps_is_space(static_cast<unsigned char>(*p))) ++p;
        at_line = r->line_no;
      } else {
        p = nullptr;
      }
    }
    if (p) {
      size_t k = 0;
      while (k < 255 && p[k] && p[k] != '\n' && p[k] != '\r') {
        word[k] = p[k];
        ++k;
      }
      word[k] = '\0';
      auto starts = [&](const char *kw) {
        for (int i = 0; kw[i]; ++i) {
          unsigned char c = static_cast<unsigned char>(word[i]);
          if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
          if (c != static_cast<unsigned char>(kw[i])) return false;
        }
        return true;
      };
      if (starts("MAX")) {
        r->objsen = -1;
        note(r, "Specified objective sense: MAXIMIZE\n");
      } else if (starts("MIN")) {
        r->objsen = 1;
        note(r, "Specified objective sense: MINIMIZE\n");
      } else {
        file_error(r->env, 1487, (long long)at_line, word);
        return -1487;
      }
      sense_given = true;
      skip_to(k_name);
      if (r->status) return r->status;
    }
  }
  if (!sense_given) note(r, "Selected objective sense:  MINIMIZE\n");
  if (r->header_is("OBJNAME")) {
    r->next();
    if (r->status) return r->status;
    if (r->is_data()) {
      r->name_tok(r->line, r->objname);
      if (r->tok_status) return r->tok_status;
      skip_to(k_ref);
      if (r->status) return r->status;
    }
  }
  if (r->header_is("REFROW")) {
    r->next();
    if (r->status) return r->status;
    if (r->is_data()) {
      r->name_tok(r->line, r->refrow);
      if (r->tok_status) return r->tok_status;
      r->next();
    }
  }
  return r->status;
}

// Reads the data lines of ROWS, USERCUTS or LAZYCONS. In ROWS it also
// tells a fixed-column file: every line in that layout and some name with a
// blank in it. Such a name would read as its first word, and the rest of the
// file would then refer to rows that do not exist; the rows take their
// fixed-column names and later lines are read by their places.
int mps_read_row_lines(MpsReader *r, bool extra) {
  bool fits = !extra && !r->fixed, blanks = false;
  FileNames fixed_names;
  for (;;) {
    r->next();
    if (r->status) return r->status;
    if (!r->is_data()) break;
    if (fits) {
      char name[16];
      bool inner = false;
      fits = mps_fixed_row_line(r->line, name, &inner) == 1;
      blanks = blanks || inner;
      if (fits && fixed_names.add(name)) return ZRVERR_NO_MEMORY;
    }
    char s;
    const char *p;
    if (!mps_get_sense(r->line + 1, r->cc, &s, &p)) return r->err_line(1453);
    if (extra && s == 'N') return r->err_line(1438);
    r->name_tok(p, r->f1);
    if (r->tok_status) return r->tok_status;
    if (r->f1[0] == '\0') return r->err_line(1486);
    if (r->nrows() >= INT32_MAX - 1) return 1012;
    int st = r->rownames.add(r->f1);
    if (!st) st = r->senses.push(s);
    if (!st) st = r->rowline.push(r->line_no);
    if (st) return st;
  }
  if (!fits || !blanks) return 0;
  r->fixed = true;
  r->rownames.clear();
  for (int64_t i = 0; i < fixed_names.count(); ++i)
    if (r->rownames.add(fixed_names.get(i))) return ZRVERR_NO_MEMORY;
  return 0;
}

int mps_select_objective(MpsReader *r) {
  int st = r->rownames.build_index();
  if (st) return st;
  int64_t obj = -1;
  if (r->objname[0]) {
    int64_t i = r->rownames.find(r->objname);
    if (i >= 0 && r->senses[i] == 'N') {
      obj = i;
    } else {
      file_warning(r->env, "Warning:  Specified objective '%.255s' not found.\n", r->objname);
      r->objname[0] = '\0';
    }
  }
  if (obj < 0) {
    for (int32_t i = 0; i < r->rows_in_rows; ++i)
      if (r->senses[i] == 'N') {
        obj = i;
        break;
      }
    if (obj < 0) return r->err_line(1476);
    snprintf(r->objname, sizeof r->objname, "%s", r->rownames.get(obj));
  }
  int64_t repeats = 0;
  for (int64_t i = 0; i < r->rownames.count(); ++i) {
    if (r->rownames.find(r->rownames.get(i)) != i) {
      if (repeats < 20) error_at_line(r->env, 1445, r->rowline[i], r->rownames.get(i));
      ++repeats;
    }
  }
  if (repeats > 20) file_error(r->env, 1477, (long long)(repeats - 20));
  if (repeats) return -1445;
  st = r->rownames.remove(obj);
  if (st) return st;
  r->objrow = int32_t(obj);
  for (int64_t i = obj; i + 1 < r->senses.size; ++i) r->senses[i] = r->senses[i + 1];
  r->senses.size -= 1;
  r->rows_in_rows -= 1;
  auto adj = [&](int32_t &b) {
    if (b > obj) --b;
  };
  adj(r->cut_first);
  adj(r->cut_end);
  adj(r->lazy_first);
  adj(r->lazy_end);
  int64_t nfree = 0;
  int32_t n = r->nrows();
  st = r->rowmap.resize(n, 0);
  if (st) return st;
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (r->senses[i] == 'N') {
      ++nfree;
      r->rowmap[i] = -1;
    } else {
      r->rowmap[i] = k++;
    }
  }
  if (nfree == 0 || r->rim) note(r, "Selected objective  name:  %.255s\n", r->objname);
  else if (nfree == 1) note(r, "Selected objective  name:  %.255s  [1 free row deleted]\n", r->objname);
  else
    note(r, "Selected objective  name:  %.255s  [%lld free rows deleted]\n", r->objname,
                (long long)nfree);
  if (n > 2100000000) return 1431;
  st = r->rhs.resize(n, 0.0);
  if (!st) st = r->range.resize(n, 0.0);
  if (!st && r->rim) st = r->rowmark.resize(n, -1);
  return st;
}

// Rim-vector mode: every free row becomes a vector of its entries by column.
int mps_collect_free_rows(MpsReader *r) {
  int32_t n = r->nrows();
  FileVec<int32_t> vec;
  int st = vec.resize(n, -1);
  if (st) return st;
  for (int32_t i = 0; i < n; ++i) {
    if (r->senses[i] != 'N') continue;
    vec[i] = int32_t(r->rimkind.size);
    st = rim_start(r, RIM_FREE_ROW, i < r->objrow ? i : i + 1, r->rownames.get(i), nullptr);
    if (st) return st;
  }
  int64_t first = r->rimstart.size > 0 ? r->rimstart[0] : 0;
  int64_t nvec = r->rimkind.size;
  FileVec<int64_t> fill;
  st = fill.resize(nvec + 1, 0);
  if (st) return st;
  for (int64_t q = 0; q < r->ind.size; ++q)
    if (vec[r->ind[q]] >= 0) fill[vec[r->ind[q]] + 1] += 1;
  for (int64_t k = 0; k < nvec; ++k) {
    fill[k + 1] += fill[k];
    r->rimstart[k] = first + fill[k];
  }
  st = r->rimind.resize(first + fill[nvec], 0);
  if (!st) st = r->rimval.resize(first + fill[nvec], 0.0);
  if (st) return st;
  for (int32_t j = 0; j < r->ncols(); ++j)
    for (int64_t q = r->beg[j]; q < r->beg[j + 1]; ++q) {
      int32_t k = vec[r->ind[q]];
      if (k < 0) continue;
      int64_t at = first + fill[k]++;
      r->rimind[at] = j;
      r->rimval[at] = r->val[q];
    }
  return 0;
}

int mps_start_column(MpsReader *r, bool in_int, bool in_sos) {
  if (r->ncols() >= 2147483646) return 1012;
  int st = r->colnames.add(r->f3);
  if (!st) st = r->obj.push(0.0);
  if (!st) st = r->lb.push(0.0);
  if (!st) st = r->ub.push(MPS_INF);
  if (!st) st = r->ctype.push(in_int ? 'B' : 'C');
  if (!st) st = r->colline.push(r->line_no);
  if (!st) st = r->beg.push(r->ind.size);
  if (!st && in_sos) {
    st = r->sosmem.push(r->ncols() - 1);
    if (!st) st = r->soswt.push(0.0);
  }
  return st;
}

int mps_read_columns(MpsReader *r) {
  if (!r->header_is("COLUMNS")) return r->err_line(1472);
  int st = r->lastcol.resize(r->nrows(), -1);
  if (st) return st;
  bool first = true, in_int = false, in_sos = false;
  bool obj_given = false;  // the current column has its objective entry
  for (;;) {
    r->next();
    if (r->status) return r->status;
    if (!r->is_data()) break;
    const char *p = r->name_tok(r->line, r->f3);
    int npairs = r->entry_pairs(p);
    if (r->tok_status) return r->tok_status;
    r->f4[0] = '\0';
    if (strlen(r->f3) == 2 && r->f3[0] == 'S' && strncmp(r->v1, "'MARKER'", 8) == 0) {
      // "S1 name 'MARKER' 'SOSORG'": the set type comes first.
      strcpy(r->f4, r->f3);
      strcpy(r->f3, r->f1);
      strcpy(r->f1, "'MARKER'");
      snprintf(r->v1, sizeof r->v1, "%.25s", r->f2);
      r->f2[0] = '\0';
    }
    bool new_col = first || strcmp(r->f3, r->colnames.get(r->ncols() - 1)) != 0;
    if (new_col && strncmp(r->f1, "'MARKER'", 8) == 0) {
      if (strncmp(r->v1, "'INTORG'", 8) == 0) {
        if (in_int) return r->err_line(1480);
        in_int = true;
      } else if (strncmp(r->v1, "'INTEND'", 8) == 0) {
        if (!in_int) return r->err_line(1481);
        in_int = false;
      } else if (strncmp(r->v1, "'SOSORG'", 8) == 0) {
        if (in_sos) return r->err_line(1482);
        char t = '1';
        if (r->f4[0]) {
          if (r->f4[1] == '1' || r->f4[1] == '2') t = r->f4[1];
          else {
            file_error(r->env, 1442, (long long)r->line_no, r->f4[0], r->f4[1]);
            return -1442;
          }
        }
        st = r->sosnames.add(r->f3);
        if (!st) st = r->sostype.push(t);
        if (!st) st = r->sosbeg.push(r->sosmem.size);
        if (st) return st;
        in_sos = true;
      } else if (strncmp(r->v1, "'SOSEND'", 8) == 0) {
        if (!in_sos) return r->err_line(1483);
        in_sos = false;
      } else {
        file_warning(r->env, "Line %lld:  Unidentified MARKER found. Ignored.\n", (long long)r->line_no);
      }
      continue;
    }
    if (new_col) {
      st = mps_start_column(r, in_int, in_sos);
      if (st) return st;
      first = false;
      obj_given = false;
    }
    int32_t j = r->ncols() - 1;
    char *names[2] = {r->f1, r->f2};
    char *vals[2] = {r->v1, r->v2};
    for (int k = 0; k < npairs; ++k) {
      if (names[k][0] == '$') break;
      double v;
      st = r->number(vals[k], &v);
      if (st) return st;
      if (strcmp(names[k], r->objname) == 0) {
        // A second objective entry is a repeated row like any other.
        if (obj_given) st = r->repeats.push({j, -1, r->line_no});
        if (st) return st;
        obj_given = true;
        r->obj[j] = v;
      } else {
        int64_t i = r->rownames.find(names[k]);
        if (i < 0) return mps_report_error(r->env, 1448, names[k], r->line_no);
        if (r->ind.size >= (int64_t(1) << 60)) return 1012;
        if (r->lastcol[i] == j) st = r->repeats.push({j, int32_t(i), r->line_no});
        r->lastcol[i] = j;
        if (!st) st = r->ind.push(int32_t(i));
        if (!st) st = r->val.push(v);
        if (st) return st;
      }
      if (in_sos && r->refrow[0] && strcmp(names[k], r->refrow) == 0 && r->soswt.size > 0)
        r->soswt[r->soswt.size - 1] = v;
    }
  }
  st = r->beg.push(r->ind.size);
  if (st) return st;
  if (r->sostype.size > 0 && !r->refrow[0]) {
    for (int64_t s = 0; s < r->sostype.size; ++s) {
      int64_t e = s + 1 < r->sostype.size ? r->sosbeg[s + 1] : r->sosmem.size;
      for (int64_t q = r->sosbeg[s]; q < e; ++q) r->soswt[q] = double(q - r->sosbeg[s] + 1);
    }
  }
  return r->colnames.build_index();
}

// The first tokens of the current line from pos on (at most max, each at
// most 255 bytes): their count, or -1 when the line holds more, a longer
// token or a comment field.
int line_tokens(const MpsReader *r, const char *pos, char (*tok)[256], int max) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(pos);
  int n = 0;
  for (;;) {
    while (*p && mps_is_space(*p)) ++p;
    if (!(r->cc[*p] & MPS_CC_TOKEN)) return n;
    int64_t len = 0;
    while (r->cc[p[len]] & MPS_CC_TOKEN) ++len;
    if (n == max || len > 255 || *p == '$') return -1;
    memcpy(tok[n], p, size_t(len));
    tok[n][len] = '\0';
    ++n;
    p += len;
  }
}

bool is_number(const MpsReader *r, const char *text) {
  double v;
  return text[0] != '\0' && mps_number_value(text, r->cc, &v) == 0;
}

bool is_row(const MpsReader *r, const char *name) {
  return r->rownames.find(name) >= 0 || strcmp(name, r->objname) == 0;
}

// Files written with a blank set name in RHS and RANGES leave that field out
// in free format: a line of one or two (row, value) pairs alone. Such a line
// is read so only where it cannot be read with a set name (its second token
// names no row, or a value is not a number) and reads without one.
bool set_name_left_out(const MpsReader *r) {
  char tok[4][256];
  const int n = line_tokens(r, r->line, tok, 4);
  if (n != 2 && n != 4) return false;
  const bool with_set = is_row(r, tok[1]) && (n == 2 || (is_number(r, tok[2]) && is_row(r, tok[3])));
  const bool without = is_row(r, tok[0]) && is_number(r, tok[1]) && (n == 2 || (is_row(r, tok[2]) && is_number(r, tok[3])));
  return !with_set && without;
}

// The same for BOUNDS, from the column field on: a column alone or a column
// and its value, where the tokens cannot be a set name and a column.
bool bound_set_left_out(const MpsReader *r, const char *pos) {
  char tok[2][256];
  const int n = line_tokens(r, pos, tok, 2);
  if (n != 1 && n != 2) return false;
  const bool with_set = n == 2 && r->colnames.find(tok[1]) >= 0;
  const bool without = r->colnames.find(tok[0]) >= 0 && (n == 1 || is_number(r, tok[1]));
  return !with_set && without;
}

// RHS and RANGES: sets of (row, value) pairs after a set name. The first
// set is selected; later sets are read and checked, their values dropped
// (kept as rim vectors in rim-vector mode). The section's own rules come
// from its table entry.
struct SetSection {
  const char *keyword;  // in messages
  const char *word;     // in the "Selected" note
  int kind;             // of its rim vectors
  char *selected;       // the selected set's name
  // A value of the objective row (any set).
  void (*objective)(MpsReader *r, double v);
  // A value of row i in the first set; *stop ends the line.
  int (*first)(MpsReader *r, int64_t i, const char *set, const char *row, double v, bool *stop);
};

int mps_read_sets(MpsReader *r, const SetSection *sec) {
  r->next();
  if (r->status) return r->status;
  bool first_set = true, have = false;
  char cur[256] = "";
  while (r->is_data()) {
    const char *p = r->line;
    if (!r->fixed && set_name_left_out(r)) r->f3[0] = '\0';
    else p = r->name_tok(r->line, r->f3);
    int npairs = r->entry_pairs(p);
    if (r->tok_status) return r->tok_status;
    if (!have) {
      strcpy(sec->selected, r->f3);
      strcpy(cur, r->f3);
      have = true;
      note(r, "Selected %-10s name:  %.255s\n", sec->word, sec->selected);
    } else if (strcmp(r->f3, cur) != 0) {
      if (strcmp(r->f3, sec->selected) == 0) {
        file_error(r->env, 1447, (long long)r->line_no, sec->keyword, r->f3);
        return -1447;
      }
      strcpy(cur, r->f3);
      first_set = false;
      if (r->rim) {
        int st = rim_start(r, sec->kind, -1, cur, sec->keyword);
        if (st) return st;
      }
    }
    char *names[2] = {r->f1, r->f2};
    char *vals[2] = {r->v1, r->v2};
    for (int k = 0; k < npairs; ++k) {
      if (names[k][0] == '$') break;
      double v;
      int st = r->number(vals[k], &v);
      if (st) return st;
      int64_t i = r->rownames.find(names[k]);
      if (i < 0) {
        if (strcmp(names[k], r->objname) != 0) return mps_report_error(r->env, 1448, names[k], r->line_no);
        sec->objective(r, v);
        continue;
      }
      if (!first_set) {
        st = r->rim ? rim_row_entry(r, i, v, sec->keyword) : 0;
        if (st) return st;
        continue;
      }
      bool stop = false;
      st = sec->first(r, i, cur, names[k], v, &stop);
      if (st) return st;
      if (stop) break;
    }
    r->next();
    if (r->status) return r->status;
  }
  return 0;
}

// An RHS value of the objective row is minus the objective constant.
void rhs_objective(MpsReader *r, double v) { r->objconst = -v; }

int rhs_first(MpsReader *r, int64_t i, const char *, const char *, double v, bool *) {
  r->rhs[i] = v;
  return 0;
}

int mps_read_rhs(MpsReader *r) {
  if (!r->header_is("RHS")) {
    file_warning(r->env, "Warning, line %lld:  %s section missing or out of order.\n", (long long)r->line_no,
                 "RHS");
    return 0;
  }
  SetSection sec = {"RHS", "RHS", RIM_RHS, r->rhsname, rhs_objective, rhs_first};
  return mps_read_sets(r, &sec);
}

bool mps_after_ranges_header(MpsReader *r) {
  return r->header_is("BOUNDS") || r->header_is("QMATRIX") || r->header_is("QCMATRIX") ||
         r->header_is("QUADOBJ") || r->header_is("SOS") || r->header_is("INDICATORS") || r->header_is("ENDATA");
}

void ranges_objective(MpsReader *r, double) {
  file_warning(r->env, "Warning:  Objective coefficient in %s section ignored.\n", "RANGES");
}

// A range r of a G row spans [rhs, rhs + |r|], of an L row [rhs - |r|, rhs],
// of an E row from rhs to rhs + r: stored as the signed width of an R row.
int ranges_first(MpsReader *r, int64_t i, const char *set, const char *row, double v, bool *stop) {
  char s = r->senses[i];
  if (s == 'N') {
    file_warning(r->env, "Warning:  %s '%.255s' value for free row '%.255s' ignored.\n", "RANGES", set, row);
    *stop = true;
    return 0;
  }
  if (s == 'R') {
    file_error(r->env, 1444, "RANGES", r->rngname, row);
    return -1444;
  }
  if (s == 'G') r->range[i] = std::fabs(v);
  else if (s == 'L') r->range[i] = -std::fabs(v);
  else r->range[i] = v;
  r->senses[i] = 'R';
  r->nranged += 1;
  return 0;
}

int mps_read_ranges(MpsReader *r) {
  if (!r->header_is("RANGES")) {
    if (!mps_after_ranges_header(r)) return r->err_line(1473);
    return 0;
  }
  SetSection sec = {"RANGES", "range", RIM_RANGES, r->rngname, ranges_objective, ranges_first};
  return mps_read_sets(r, &sec);
}

int mps_read_bounds(MpsReader *r) {
  int32_t n = r->ncols();
  for (int32_t j = 0; j < n; ++j)
    if (r->ctype[j] == 'B') r->ub[j] = 1.0;
  if (!r->header_is("BOUNDS")) {
    if (!(r->header_is("QMATRIX") || r->header_is("QCMATRIX") || r->header_is("QUADOBJ") || r->header_is("SOS") ||
          r->header_is("INDICATORS") || r->header_is("ENDATA")))
      return r->err_line(1475);
    return 0;
  }
  FileVec<double> wl, wu;
  FileVec<unsigned char> flag;
  int st = wl.resize(n, 0.0);
  if (!st) st = wu.resize(n, MPS_INF);
  if (!st) st = flag.resize(n, 0);
  if (st) return st;
  int nsets = 0;
  char cur[256] = "";
  int64_t w_free = 0, w_minf = 0, w_fixed = 0, w_sc = 0, w_int = 0;

  auto end_of_set = [&](bool first_set) -> int {
    for (int32_t j = 0; j < n; ++j) {
      bool lg = flag[j] & 1, ug = flag[j] & 2;
      if ((wl[j] > -MPS_INF || ug) && wu[j] <= 0.0 && !lg) {
        if (wu[j] < 0.0) {
          wl[j] = -MPS_INF;
          if (w_minf++ < 20)
            file_warning(r->env, "Warning:  Lower bound on column '%.255s' in bound '%.255s'\n          changed to minus infinity.\n",
                         r->colnames.get(j), cur);
        } else if (w_fixed++ < 20) {
          file_warning(r->env, "Warning:  Column '%.255s' in bound '%.255s' is Fixed.\n", r->colnames.get(j), cur);
        }
      }
      if (wl[j] <= -MPS_INF && !ug) {
        if (w_free++ < 20)
          file_warning(r->env, "Warning:  Column '%.255s' in bound '%.255s' is Free.\n", r->colnames.get(j), cur);
      }
      if (r->ctype[j] == 'S' && !lg && std::fabs(wu[j]) > 1e-10) {
        if (first_set) {
          wl[j] = 1.0;
          if (w_sc++ < 20)
            file_warning(r->env,
                         "Warning:  Lower bound of 1.0 assumed for semi-continuous column \n          '%.255s' in bound '%.255s'\n",
                         r->colnames.get(j), cur);
        }
      }
    }
    if (!first_set) {
      // Rim-vector mode keeps the set's non-zero lower bounds and finite
      // upper bounds.
      if (!r->rim) return 0;
      int rs = rim_start(r, RIM_LOWER, -1, cur, nullptr);
      for (int32_t j = 0; !rs && j < n; ++j)
        if (wl[j] != 0.0) rs = rim_entry(r, j, wl[j]);
      if (!rs) rs = rim_start(r, RIM_UPPER, -1, cur, nullptr);
      for (int32_t j = 0; !rs && j < n; ++j)
        if (wu[j] < MPS_INF) rs = rim_entry(r, j, wu[j]);
      return rs;
    }
    for (int32_t j = 0; j < n; ++j) {
      r->lb[j] = wl[j];
      r->ub[j] = wu[j];
    }
    for (int32_t j = 0; j < n; ++j) {
      char &t = r->ctype[j];
      if (t == 'C' || t == 'S') continue;
      auto integral = [&](double v) {
        double f = v - std::floor(v + 1e-10);
        if (f > 1e-10 && f < 0.9999999999) {
          if (w_int++ < 20)
            file_warning(r->env, "Warning:  Non-integral bound value %g for integer column '%.255s'.\n", v,
                         r->colnames.get(j));
        }
      };
      if (flag[j] & 2) {
        integral(r->ub[j]);
        if (t != 'N') {
          if (std::fabs(r->ub[j] - 1.0) > 1e-10) t = 'I';
          else if (r->lb[j] == 0.0) t = 'B';
        }
      }
      if (flag[j] & 1) {
        integral(r->lb[j]);
        if (t != 'N' && (r->lb[j] != 0.0 || std::fabs(r->ub[j] - 1.0) > 1e-10)) t = 'I';
      }
      if (t == 'B') r->ub[j] = 1.0;
    }
    return 0;
  };

  r->next();
  if (r->status) return r->status;
  char type[3], setname[256], col[256], value[26];
  while (r->is_data()) {
    const char *p = r->pair_tok(r->line + 1, type);
    if (!r->fixed && bound_set_left_out(r, p)) setname[0] = '\0';
    else p = r->name_tok(p, setname);
    p = r->name_or_comment_tok(p, col);
    value[0] = '\0';
    if (col[0] != '$') r->short_tok(p, value);
    if (r->tok_status) return r->tok_status;
    if (nsets == 0 || strcmp(setname, cur) != 0) {
      if (nsets == 0) {
        strcpy(r->bndname, setname);
        note(r, "Selected %-10s name:  %.255s\n", "bound", r->bndname);
      } else {
        if (strcmp(setname, r->bndname) == 0) {
          file_error(r->env, 1447, (long long)r->line_no, "BOUNDS", setname);
          return -1447;
        }
        st = end_of_set(nsets == 1);
        if (st) return st;
        if (r->rim)
          for (int64_t k = 0; k < r->rimkind.size; ++k)
            if (r->rimkind[k] == RIM_LOWER && strcmp(r->rimnames.get(k), setname) == 0) {
              file_error(r->env, 1479, (long long)r->line_no, "BOUNDS", setname);
              return -1479;
            }
        for (int32_t j = 0; j < n; ++j) {
          wl[j] = 0.0;
          wu[j] = MPS_INF;
          flag[j] = 0;
        }
      }
      strcpy(cur, setname);
      ++nsets;
    }
    bool first_set = nsets == 1;
    if (col[0] == '$') {
      r->next();
      if (r->status) return r->status;
      continue;
    }
    double v;
    st = mps_parse_number(r->env, value, r->cc, r->line_no, &v);
    if (st) return st;
    if (type[0] == '\0') return r->err_line(1460);
    int64_t j = r->colnames.find(col);
    if (j < 0) return mps_report_error(r->env, 1449, col, r->line_no);
    char a = type[0] >= 'a' && type[0] <= 'z' ? char(type[0] - 32) : type[0];
    char b = type[1] >= 'a' && type[1] <= 'z' ? char(type[1] - 32) : type[1];
    unsigned char &fl = flag[j];
    char &t = r->ctype[j];
    bool counted = true;
    if (a == 'U' && b == 'P') {
      if (fl & 2) return mps_report_error(r->env, 1458, nullptr, r->line_no);
      wu[j] = v;
      fl |= 2;
    } else if (a == 'U' && b == 'I') {
      if (fl & 2) return mps_report_error(r->env, 1458, nullptr, r->line_no);
      wu[j] = v;
      fl |= 2;
      if (first_set) t = 'I';
    } else if (a == 'L' && b == 'O') {
      if (fl & 1) return mps_report_error(r->env, 1459, nullptr, r->line_no);
      wl[j] = v;
      fl |= 1;
    } else if (a == 'L' && b == 'I') {
      if (fl & 1) return mps_report_error(r->env, 1459, nullptr, r->line_no);
      wl[j] = v;
      fl |= 1;
      if (first_set) t = t == 'S' ? 'N' : 'I';
    } else if (a == 'F' && b == 'X') {
      if (fl) return mps_report_error(r->env, 1454, nullptr, r->line_no);
      wl[j] = wu[j] = v;
      fl = 3;
    } else if (a == 'F' && b == 'R') {
      if (fl) return mps_report_error(r->env, 1455, nullptr, r->line_no);
      wl[j] = -MPS_INF;
      wu[j] = MPS_INF;
      fl = 3;
      counted = false;
    } else if (a == 'M' && b == 'I') {
      if (fl & 1) return mps_report_error(r->env, 1459, nullptr, r->line_no);
      wl[j] = -MPS_INF;
      fl |= 1;
      counted = false;
    } else if (a == 'P' && b == 'L') {
      if (fl & 2) return mps_report_error(r->env, 1458, nullptr, r->line_no);
      wu[j] = MPS_INF;
      fl |= 2;
      counted = false;
    } else if (a == 'B' && b == 'V') {
      if (fl) return mps_report_error(r->env, 1456, nullptr, r->line_no);
      wl[j] = 0.0;
      wu[j] = 1.0;
      fl = 3;
      counted = false;
      if (first_set) t = 'B';
    } else if (a == 'S' && b == 'C') {
      if (fl & 2) return mps_report_error(r->env, 1458, nullptr, r->line_no);
      wu[j] = v;
      fl |= 2;
      if (first_set) t = (t == 'I' || t == 'B') ? 'N' : 'S';
    } else {
      file_error(r->env, 1457, (long long)r->line_no, type);
      return -1457;
    }
    if (counted && value[0] == '\0') r->empty_field = true;
    r->next();
    if (r->status) return r->status;
  }
  if (nsets > 0) {
    st = end_of_set(nsets == 1);
    if (st) return st;
  }
  if (w_free > 20) file_warning(r->env, "%lld Column-free warnings not printed.\n", (long long)(w_free - 20));
  if (w_minf > 20) file_warning(r->env, "%lld Minus-infinity warnings not printed.\n", (long long)(w_minf - 20));
  if (w_fixed > 20) file_warning(r->env, "%lld Column-fixed warnings not printed.\n", (long long)(w_fixed - 20));
  if (w_sc > 20)
    file_warning(r->env, "%lld semi-continuous bound warnings not printed.\n", (long long)(w_sc - 20));
  if (w_int > 20) file_warning(r->env, "%lld Bound-integrality warnings not printed.\n", (long long)(w_int - 20));
  if (nsets > 1) file_warning(r->env, "Warning:  More than one bound set specified. Only the first set is used.\n");
  if (r->header_is("RANGES")) return r->err_line(1474);
  return 0;
}

int mps_read_sos(MpsReader *r) {
  if (!r->header_is("SOS")) return 0;
  // Its lines keep their own places in a fixed-column file too.
  struct Keep {
    MpsReader *r;
    ~Keep() { r->fixed_lines = true; }
  } keep{r};
  r->fixed_lines = false;
  int64_t warns = 0;
  int64_t trunc_before = r->trunc_count;
  int st;
  for (;;) {
    r->next();
    if (r->status) return r->status;
    if (!r->is_data()) break;
    size_t len = strlen(r->line);
    if (len < 3) return r->err_line(3301);
    unsigned char b2 = static_cast<unsigned char>(r->line[1]), b3 = static_cast<unsigned char>(r->line[2]);
    if (mps_is_space(b2) && mps_is_space(b3)) {
      r->f1[0] = '\0';
      const char *p = len > 4 ? r->name_tok(r->line + 4, r->f1) : r->line + len;
      if (r->tok_status) return r->tok_status;
      int64_t j = r->colnames.find(r->f1);
      if (j < 0) {
        if (warns++ < 20)
          file_warning(r->env, "Warning, line %lld: '%.255s' is not a variable.\n", (long long)r->line_no, r->f1);
        continue;
      }
      r->short_tok(p, r->v1);
      if (r->tok_status) return r->tok_status;
      double w;
      st = mps_parse_number(r->env, r->v1, r->cc, r->line_no, &w);
      if (st) return st;
      st = r->sosmem.push(int32_t(j));
      if (!st) st = r->soswt.push(w);
      if (st) return st;
      continue;
    }
    char t = char(b2 >= 'a' && b2 <= 'z' ? b2 - 32 : b2);
    if (t != 'S' || (b3 != '1' && b3 != '2')) {
      file_error(r->env, 1442, (long long)r->line_no, char(b2), char(b3));
      return -1442;
    }
    r->f1[0] = '\0';
    if (len > 4) r->name_tok(r->line + 4, r->f1);
    if (r->tok_status) return r->tok_status;
    st = r->sosnames.add(r->f1[0] ? r->f1 : "$$$$$$$$$$$");
    if (!st) st = r->sostype.push(char(b3));
    if (!st) st = r->sosbeg.push(r->sosmem.size);
    if (st) return st;
  }
  warns += r->trunc_count - trunc_before;
  if (warns > 20) file_warning(r->env, "%lld warnings not printed.\n", (long long)(warns - 20));
  if (r->sosmem.size == 0) {
    r->sostype.clear();
    r->sosbeg.clear();
    r->sosnames.clear();
    return 0;
  }
  // Default names past the highest s<N> in use for sets without a name.
  int64_t top = 0;
  for (int64_t s = 0; s < r->sosnames.count(); ++s) {
    const char *nm = r->sosnames.get(s);
    if (nm[0] == 's' && nm[1] >= '0' && nm[1] <= '9' && strlen(nm) <= 12) {
      char *e;
      long long v = strtoll(nm + 1, &e, 10);
      if (*e == '\0' && v > top) top = v;
    }
  }
  FileNames fixed;
  for (int64_t s = 0; s < r->sosnames.count(); ++s) {
    const char *nm = r->sosnames.get(s);
    char buf[32];
    if (nm[0] == '$') {
      snprintf(buf, sizeof buf, "s%lld", (long long)(top + s + 1));
      nm = buf;
    }
    st = fixed.add(nm);
    if (st) return st;
  }
  r->sosnames.clear();
  for (int64_t s = 0; s < fixed.count(); ++s) {
    st = r->sosnames.add(fixed.get(s));
    if (st) return st;
  }
  return 0;
}

bool quad_header(const MpsReader *r) {
  return r->header_is("QMATRIX") || r->header_is("QCMATRIX") || r->header_is("QUADOBJ");
}

constexpr int64_t kMaxQuadEntries = 2100000000;
constexpr int kMaxQuadWarnings = 20;

// One QUADOBJ, QMATRIX or QCMATRIX section, its header in the line buffer.
// QUADOBJ gives each off-diagonal entry once and stands for its mirror too;
// QMATRIX gives the full matrix. The objective's entries end in column form
// (a later objective section replaces an earlier one). A QCMATRIX section
// gives the whole symmetric matrix of the constraint of its row, which must
// be an 'L' or 'G' row of the ROWS section (6002 for another sense, 1605 for
// a free row or a cut).
// The constraint of a QCMATRIX section (its row, its entries in qcrow,
// qccol, qcval): each off-diagonal pair given twice with equal values.
int mps_add_quad_constraint(MpsReader *r, const char *row) {
  if (!r->qc) {
    r->qc = qc_data_new();
    if (!r->qc) return ZRVERR_NO_MEMORY;
  }
  int st = qc_build_append(r->qc, 1, 0, r->qcrow.size, 'L', nullptr, 0.0, nullptr, r->qcrow.data, r->qccol.data,
                           r->qcval.data, row, env_counter(r->env));
  if (st == QC_STATUS_NOT_SYMMETRIC) {
    char quoted[300];
    snprintf(quoted, sizeof quoted, "'%.255s'", row);
    file_error(r->env, QC_STATUS_NOT_SYMMETRIC, quoted);
    return -QC_STATUS_NOT_SYMMETRIC;
  }
  return st;
}

int mps_read_quad_section(MpsReader *r) {
  const bool qcmatrix = r->header_is("QCMATRIX");
  const bool mirror = !qcmatrix && r->header_is("QUADOBJ");
  const char *p = r->line;
  while (*p && !mps_is_space(static_cast<unsigned char>(*p))) ++p;
  r->f1[0] = '\0';
  r->name_tok(p, r->f1);
  if (r->tok_status) return r->tok_status;
  char row[256];
  snprintf(row, sizeof row, "%s", r->f1);
  if (qcmatrix) {
    if (r->f1[0] == '\0') return r->err_line(1486);
    const int64_t i = r->rownames.find(r->f1);
    if (i < 0) return mps_report_error(r->env, 1448, r->f1, r->line_no);
    if (i >= r->rows_in_rows || r->senses[i] == 'N') return r->err_line(1605);
    if (r->senses[i] != 'L' && r->senses[i] != 'G') {
      file_error_at_line(r->env, QC_STATUS_BAD_SENSE, r->line_no);
      return -QC_STATUS_BAD_SENSE;
    }
    if (r->qc && r->qc->names && nameset_find(r->qc->names, r->f1) >= 0) {
      error_at_line(r->env, 1445, r->line_no, r->f1);
      return -1445;
    }
  }
  if (r->f1[0] != '\0') file_warning(r->env, "Warning:  Line %lld row name ignored\n", (long long)r->line_no);
  // A constraint's entries are kept apart from the objective's, which an
  // earlier section may have left in column form.
  FileVec<int32_t> &qrow = qcmatrix ? r->qcrow : r->qrow;
  FileVec<int32_t> &qcol = qcmatrix ? r->qccol : r->qcol;
  FileVec<double> &qval = qcmatrix ? r->qcval : r->qval;
  qrow.clear();
  qcol.clear();
  qval.clear();
  int64_t warns = 0;
  const int64_t trunc_before = r->trunc_count;
  int st = 0;
  for (;;) {
    r->next();
    if (r->status) return r->status;
    if (!r->is_data()) break;
    const char *q = r->name_tok(r->line, r->f1);
    if (r->tok_status) return r->tok_status;
    const int64_t a = r->colnames.find(r->f1);
    if (a < 0) {
      if (warns++ < kMaxQuadWarnings)
        file_warning(r->env, "Warning, line %lld:  '%s' is not a variable.\n", (long long)r->line_no, r->f1);
      continue;
    }
    q = r->name_tok(q, r->f2);
    if (r->tok_status) return r->tok_status;
    const int64_t b = r->colnames.find(r->f2);
    if (b < 0) {
      if (warns++ < kMaxQuadWarnings)
        file_warning(r->env, "Warning, line %lld:  '%s' is not a variable.\n", (long long)r->line_no, r->f2);
      continue;
    }
    r->short_tok(q, r->v1);
    if (r->tok_status) return r->tok_status;
    double v;
    st = r->number(r->v1, &v);
    if (st) return st;
    st = qrow.push(int32_t(a));
    if (!st) st = qcol.push(int32_t(b));
    if (!st) st = qval.push(v);
    if (!st && mirror && a != b) {
      st = qrow.push(int32_t(b));
      if (!st) st = qcol.push(int32_t(a));
      if (!st) st = qval.push(v);
    }
    if (st) return st;
  }
  warns += r->trunc_count - trunc_before;
  if (warns > kMaxQuadWarnings)
    file_warning(r->env, "%lld quadratic matrix warnings not printed.\n", (long long)(warns - kMaxQuadWarnings));
  const int64_t nq = qrow.size;
  if (nq > kMaxQuadEntries) {
    file_error(r->env, 1433);
    return -1433;
  }
  if (qcmatrix) return mps_add_quad_constraint(r, row);
  const int32_t n = r->ncols();
  st = r->qbeg.resize(n + 1, 0);
  if (!st) st = r->qcnt.resize(n + 1, 0);
  if (!st) st = r->qwork.resize(n + 1, 0);
  if (st) return st;
  int32_t dc = 0, dr = 0;
  st = qp_triplets_to_columns(nq, n, r->qbeg.data, r->qcnt.data, r->qrow.data, r->qval.data, r->qcol.data,
                              r->qwork.data, false, &dc, &dr);
  if (st == 1) {
    file_error(r->env, 5011, "objective", r->colnames.get(dc), r->colnames.get(dr));
    return -5011;
  }
  if (st) return st;
  r->qbeg[n] = nq;
  r->has_q = true;
  return 0;
}

int mps_read_indicators(MpsReader *r) {
  if (!r->header_is("INDICATORS")) return 0;
  int32_t n = r->nrows();
  int st = r->indcol.resize(n, -2100000000);
  if (!st) st = r->indkind.resize(n, 0);
  if (st) return st;
  char code[3], row[256], col[256], value[26];
  for (;;) {
    r->next();
    if (r->status) return r->status;
    if (!r->is_data()) break;
    const char *p = r->pair_tok(r->line + 1, code);
    p = r->name_tok(p, row);
    p = r->name_or_comment_tok(p, col);
    value[0] = '\0';
    if (col[0] != '$') r->short_tok(p, value);
    if (r->tok_status) return r->tok_status;
    if (col[0] == '$') continue;
    int kind;
    if (strcmp(code, "IF") == 0) kind = 1;
    else if (strcmp(code, "OI") == 0) kind = 2;
    else if (strcmp(code, "FF") == 0) kind = 3;
    else return r->err_line(1439);
    bool has_col = true;
    if (value[0] == '\0') {
      // Without a column the value stands in the column's field.
      if (strlen(col) > size_t(MPS_SHORT_TOKEN)) {
        return file_too_long_at_line(r->env, r->line_no, "Number", col, int64_t(strlen(col)), MPS_SHORT_TOKEN);
      }
      snprintf(value, sizeof value, "%.25s", col);
      has_col = false;
    }
    double v;
    st = mps_parse_number(r->env, value, r->cc, r->line_no, &v);
    if (st) return st;
    if (std::fabs(v) <= 1e-10) kind = -kind;
    else if (std::fabs(v - 1.0) > 1e-10) return r->err_line(1439);
    if (strcmp(row, r->objname) == 0) return r->err_line(1439);
    if (r->qc && r->qc->names && nameset_find(r->qc->names, row) >= 0) return r->err_line(1605);
    int64_t i = r->rownames.find(row);
    if (i < 0) return mps_report_error(r->env, 1448, row, r->line_no);
    if (r->senses[i] == 'R' || r->senses[i] == 'N' || i >= r->rows_in_rows) return r->err_line(1439);
    if (r->indcol[i] != -2100000000) {
      error_at_line(r->env, 1445, r->line_no, row);
      return -1445;
    }
    int64_t j = -1;
    if (has_col) {
      j = r->colnames.find(col);
      if (j < 0) return mps_report_error(r->env, 1449, col, r->line_no);
    }
    r->indcol[i] = int32_t(j);
    r->indkind[i] = kind;
    r->nind += 1;
  }
  return 0;
}

// Moves the rows for which pick(i) holds into a new row set and marks them
// deleted in the row map. Entries of every column are sorted by row.
int mps_extract_row_set(MpsReader *r, bool (*pick)(MpsReader *, int32_t, void *), void *ctx, bool indicators,
                        FileRowSet **out) {
  int32_t n = r->nrows();
  FileVec<int32_t> newidx;
  int st = newidx.resize(n, -1);
  if (st) return st;
  int32_t cnt = 0;
  for (int32_t i = 0; i < n; ++i)
    if (r->rowmap[i] >= 0 && pick(r, i, ctx)) newidx[i] = cnt++;
  if (cnt == 0) return 0;
  FileVec<int64_t> len;
  st = len.resize(cnt + 1, 0);
  if (st) return st;
  for (int64_t q = 0; q < r->ind.size; ++q)
    if (newidx[r->ind[q]] >= 0) len[newidx[r->ind[q]] + 1] += 1;
  for (int32_t k = 0; k < cnt; ++k) len[k + 1] += len[k];
  FileRowSet *set = rowset_create(cnt, len[cnt], '?', indicators ? 1 : 0, &st);
  if (!set) return st;
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (newidx[i] < 0) continue;
    st = set->names->add(r->rownames.get(i));
    if (st) {
      rowset_free(&set);
      return st;
    }
    set->senses[k] = r->senses[i];
    set->rhs[k] = r->rhs[i];
    set->starts[k] = len[k];
    if (indicators) {
      set->indicator_columns[k] = r->indcol[i];
      set->indicator_kinds[k] = r->indkind[i];
    }
    ++k;
  }
  set->starts[cnt] = len[cnt];
  set->rows = cnt;
  set->nonzeros = len[cnt];
  int32_t nc = r->ncols();
  for (int32_t j = 0; j < nc; ++j)
    for (int64_t q = r->beg[j]; q < r->beg[j + 1]; ++q) {
      int32_t t = newidx[r->ind[q]];
      if (t < 0) continue;
      int64_t pos = len[t]++;
      set->indices[pos] = j;
      set->values[pos] = r->val[q];
    }
  int32_t next_idx = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (newidx[i] >= 0) r->rowmap[i] = -1;
    if (r->rowmap[i] >= 0) r->rowmap[i] = next_idx++;
  }
  *out = set;
  return 0;
}

// Each quadratic constraint takes the sense, right-hand side and entries of
// the row of its name, in column order; the row leaves the linear rows.
int mps_link_quad_rows(MpsReader *r) {
  const int32_t n = r->nrows(), nc = r->ncols();
  FileVec<int32_t> owner, fill;
  int st = owner.resize(n, -1);
  if (st) return st;
  QuadConstrData *d = r->qc;
  for (int32_t k = 0; k < d->count; ++k) {
    const int64_t i = r->rownames.find(nameset_get(d->names, k));
    // The section checked its row; a row gone since would leave the
    // constraint without its sense and right-hand side.
    if (i < 0 || r->rowmap[i] < 0) return mps_report_error(r->env, 1448, nameset_get(d->names, k), r->line_no);
    owner[i] = k;
    d->constraints[k]->sense = r->senses[i];
    d->constraints[k]->rhs = r->rhs[i];
  }
  st = fill.resize(d->count, 0);
  if (st) return st;
  for (int64_t q = 0; q < r->ind.size && q < r->beg[nc]; ++q)
    if (owner[r->ind[q]] >= 0) fill[owner[r->ind[q]]] += 1;
  for (int32_t k = 0; k < d->count; ++k) {
    QuadConstr *c = d->constraints[k];
    if (fill[k] == 0) continue;
    c->lin_ind = static_cast<int32_t *>(mem_alloc(uint64_t(fill[k]) * sizeof(int32_t)));
    c->lin_val = static_cast<double *>(mem_alloc(uint64_t(fill[k]) * sizeof(double)));
    if (!c->lin_ind || !c->lin_val) return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < nc; ++j)
    for (int64_t q = r->beg[j]; q < r->beg[j + 1]; ++q) {
      const int32_t k = owner[r->ind[q]];
      if (k < 0) continue;
      QuadConstr *c = d->constraints[k];
      c->lin_ind[c->lin_count] = j;
      c->lin_val[c->lin_count++] = r->val[q];
    }
  int32_t next_idx = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (owner[i] >= 0) r->rowmap[i] = -1;
    if (r->rowmap[i] >= 0) r->rowmap[i] = next_idx++;
  }
  return 0;
}

bool pick_range(MpsReader *, int32_t i, void *ctx) {
  const int32_t *b = static_cast<const int32_t *>(ctx);
  return i >= b[0] && i < b[1];
}
bool pick_indicator(MpsReader *r, int32_t i, void *) { return r->indcol.size > i && r->indcol[i] >= -1; }

int mps_read_body(MpsReader *r, ReadModel *m, const ReadHints *hints, MpsRimVectors *rimout) {
  int st = mps_read_header(r);
  if (st) return st;
  if (!r->header_is("ROWS")) return r->err_line(1471);
  st = mps_read_row_lines(r, false);
  if (st) return st;
  r->rows_in_rows = r->nrows();
  r->cut_first = r->cut_end = r->nrows();
  if (r->header_is("USERCUTS")) {
    st = mps_read_row_lines(r, true);
    if (st) return st;
    r->cut_end = r->nrows();
  }
  r->lazy_first = r->lazy_end = r->nrows();
  if (r->header_is("LAZYCONS")) {
    st = mps_read_row_lines(r, true);
    if (st) return st;
    r->lazy_end = r->nrows();
  }
  st = mps_select_objective(r);
  if (st) return st;
  st = mps_read_columns(r);
  if (st) return st;
  if (r->rim) {
    st = mps_collect_free_rows(r);
    if (st) return st;
  }
  st = mps_read_rhs(r);
  if (st) return st;
  st = mps_read_ranges(r);
  if (st) return st;
  st = mps_read_bounds(r);
  if (st) return st;
  st = mps_read_sos(r);
  if (st) return st;
  while (quad_header(r)) {
    st = mps_read_quad_section(r);
    if (st) return st;
  }
  st = mps_read_indicators(r);
  if (st) return st;
  if (!r->header_is("ENDATA")) {
    if (!r->at_end()) return r->err_line(1462);
    file_warning(r->env, "Warning, line %lld:  'ENDATA' missing.\n", (long long)r->line_no);
  }

  // A repeated row in a column is an error; the entries of every column are
  // sorted by row.
  int32_t nc = r->ncols();
  for (int64_t k = 0; k < r->repeats.size; ++k) {
    const MpsReader::Repeat &q = r->repeats[k];
    error_at_line(r->env, 1443, q.line, r->colnames.get(q.col), q.row < 0 ? r->objname : r->rownames.get(q.row));
  }
  if (r->repeats.size) return -1443;
  {
    FileVec<void *> ptrs;
    for (int32_t j = 0; j < nc; ++j) {
      int64_t b = r->beg[j], e = r->beg[j + 1];
      bool sorted = true;
      for (int64_t q = b + 1; q < e; ++q)
        if (r->ind[q - 1] >= r->ind[q]) {
          sorted = false;
          break;
        }
      if (sorted) continue;
      ptrs.clear();
      st = ptrs.reserve(e - b);
      if (st) return st;
      for (int64_t q = b; q < e; ++q) ptrs.push(&r->val[q]);
      FileVec<double> tmp;
      st = tmp.resize(e - b, 0.0);
      if (st) return st;
      mps_sort_by_key(int32_t(e - b), r->ind.data + b, ptrs.data, env_counter(r->env));
      for (int64_t q = 0; q < e - b; ++q) tmp[q] = *static_cast<double *>(ptrs[q]);
      for (int64_t q = 0; q < e - b; ++q) r->val[b + q] = tmp[q];
    }
  }

  int32_t cut_b[2] = {r->cut_first, r->cut_end};
  int32_t lazy_b[2] = {r->lazy_first, r->lazy_end};
  if (r->qc && r->rim) {
    file_warning(r->env, "Warning:  Quadratic constraints ignored.\n");
    qc_data_free(&r->qc, nullptr);
  }
  if (r->qc) {
    st = mps_link_quad_rows(r);
    if (st) return st;
  }
  if (!r->rim) {
    st = mps_extract_row_set(r, pick_range, cut_b, false, &m->usercuts);
    if (!st) st = mps_extract_row_set(r, pick_range, lazy_b, false, &m->lazycons);
    if (!st && r->nind > 0) st = mps_extract_row_set(r, pick_indicator, nullptr, true, &m->indicators);
    if (st) return st;
  }

  if (r->rhsname[0] == '\0') {
    if (r->colnames.find("rhs") >= 0) {
      file_warning(r->env, "Warning:  Blank RHS name unchanged.  Column with name 'rhs' already exists.\n");
    } else {
      strcpy(r->rhsname, "rhs");
      file_warning(r->env, "Warning:  Blank RHS name changed to 'rhs'.\n");
    }
  }

  // Repeated column names.
  int64_t crep = 0;
  for (int32_t j = 0; j < nc; ++j)
    if (r->colnames.find(r->colnames.get(j)) != j) {
      if (crep < 20) error_at_line(r->env, 1446, r->colline[j], r->colnames.get(j));
      ++crep;
    }
  if (crep > 20) file_error(r->env, 1478, (long long)(crep - 20));
  if (crep) return -1446;
  if (nc > 2100000000) return 1432;

  // Keep the entries of kept rows, renumbered.
  int32_t nr = r->nrows();
  int64_t p = 0;
  for (int32_t j = 0; j < nc; ++j) {
    int64_t b = r->beg[j], e = r->beg[j + 1];
    r->beg[j] = p;
    for (int64_t q = b; q < e; ++q) {
      int32_t t = r->rowmap[r->ind[q]];
      if (t < 0) continue;
      r->ind[p] = t;
      r->val[p] = r->val[q];
      ++p;
    }
  }
  r->beg[nc] = p;
  r->ind.size = p;
  r->val.size = p;

  // Rim vectors follow the matrix entries; their rows are renumbered like
  // the matrix's and entries of deleted rows are dropped.
  int64_t tail = 0;
  if (r->rim) {
    int64_t nvec = r->rimkind.size;
    st = r->rimstart.push(r->rimind.size);
    if (st) return st;
    for (int64_t k = 0; k < nvec; ++k) {
      bool by_row = r->rimkind[k] == RIM_RHS || r->rimkind[k] == RIM_RANGES;
      int64_t b = r->rimstart[k], e = r->rimstart[k + 1];
      r->rimstart[k] = p + tail;
      for (int64_t q = b; q < e; ++q) {
        int32_t idx = by_row ? r->rowmap[r->rimind[q]] : r->rimind[q];
        if (idx < 0) continue;
        if (p + tail >= 9223372036800000000LL) return 1485;
        st = r->ind.push(idx);
        if (!st) st = r->val.push(r->rimval[q]);
        if (st) return st;
        ++tail;
      }
    }
    r->rimstart[nvec] = p + tail;
  }

  // Compact the rows.
  int32_t kept = 0;
  FileNames keptnames;
  for (int32_t i = 0; i < nr; ++i) {
    if (r->rowmap[i] < 0) continue;
    st = keptnames.add(r->rownames.get(i));
    if (st) return st;
    r->senses[kept] = r->senses[i];
    r->rhs[kept] = r->rhs[i];
    r->range[kept] = r->range[i];
    ++kept;
  }
  r->senses.size = r->rhs.size = r->range.size = kept;
  bool any_range = false;
  for (int32_t i = 0; i < kept; ++i)
    if (r->senses[i] == 'R') any_range = true;

  if (r->nind > 0 && m->indicators) {
    FileVec<char *> cn;
    st = cn.reserve(nc > 0 ? nc : 1);
    if (st) return st;
    for (int32_t j = 0; j < nc; ++j) cn.push(const_cast<char *>(r->colnames.get(j)));
    st = mps_check_indicator_vars(r->env, cn.data, m->indicators->indicator_columns, m->indicators->rows,
                                  r->ctype.data, r->lb.data, r->ub.data);
    if (st) return st;
  }
  if (r->empty_field) file_warning(r->env, "Warning:  Empty numeric fields read as zeros.\n");

  // Hand the arrays over.
  m->ncols = nc;
  m->nrows = kept;
  m->objsen = r->objsen;
  m->objconst = r->objconst;
  bool mip = false;
  for (int32_t j = 0; j < nc; ++j)
    if (r->ctype[j] != 'C') mip = true;
  int32_t kept_ranged = 0;
  for (int32_t i = 0; i < kept; ++i) kept_ranged += r->senses[i] == 'R';
  ReadArrays arrays = {&r->obj, &r->lb,  &r->ub,        (mip || r->sostype.size > 0) ? &r->ctype : nullptr,
                       &r->beg, &r->ind, &r->val,       &r->rhs,
                       any_range ? &r->range : nullptr, &r->senses, &r->colnames, &keptnames, kept_ranged, tail};
  st = readmodel_take_arrays(m, nc, kept, &arrays, hints);
  if (st) return st;
  if (r->rim) {
    int32_t nvec = int32_t(r->rimkind.size);
    FileVec<int32_t> cnt;
    st = cnt.resize(nvec, 0);
    if (st) return st;
    for (int32_t k = 0; k < nvec; ++k) cnt[k] = int32_t(r->rimstart[k + 1] - r->rimstart[k]);
    r->rimstart.size = nvec;
    rimout->count = nvec;
    rimout->kind = r->rimkind.release();
    rimout->source = r->rimsrc.release();
    rimout->start = r->rimstart.release();
    rimout->cnt = cnt.release();
    if (!rimout->kind || !rimout->source || !rimout->start || !rimout->cnt) return ZRVERR_NO_MEMORY;
    st = r->rimnames.release(&rimout->name, &rimout->namepool);
    if (st) return st;
  }
  if (r->sostype.size > 0) {
    st = r->sosbeg.push(r->sosmem.size);
    if (st) return st;
    ReadSets sets = {&r->sosnames, &r->sostype, &r->sosbeg, &r->sosmem, &r->soswt};
    readsets_default_weights(r->env, &sets);
    st = readsets_take(&sets, m);
    if (st) return st;
  }
  auto dup = [](const char *s) {
    size_t n = strlen(s) + 1;
    char *c = static_cast<char *>(mem_alloc(n));
    if (c) memcpy(c, s, n);
    return c;
  };
  m->probname = dup(r->probname);
  m->objname = dup(r->objname);
  if (!m->probname || !m->objname) return ZRVERR_NO_MEMORY;
  m->qc = r->qc;
  r->qc = nullptr;
  if (r->has_q) {
    m->has_q = 1;
    m->qnz = r->qrow.size;
    r->qbeg.size = nc;
    r->qcnt.size = nc;
    m->qbeg = r->qbeg.release(nc + 1, m->qnz);
    m->qcnt = r->qcnt.release(nc + 1, 0);
    m->qind = r->qrow.release(m->qnz + 1, 0);
    m->qval = r->qval.release(m->qnz + 1, 0.0);
    if (!m->qbeg || !m->qcnt || !m->qind || !m->qval) return ZRVERR_NO_MEMORY;
  }
  return 0;
}

}  // namespace

int mps_read_problem(Environment *env, const char *filename, FileLineSource *src, ReadModel *m,
                     const ReadHints *hints, MpsRimVectors *rim) {
  (void)filename;
  if (!m || !src) return ZRVERR_NULL_POINTER;
  readmodel_init(m);
  if (rim) memset(rim, 0, sizeof *rim);
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  MpsReader *r = static_cast<MpsReader *>(mem_calloc(1, sizeof(MpsReader)));
  if (!r) return ZRVERR_NO_MEMORY;
  new (r) MpsReader();
  r->env = env;
  r->src = src;
  r->rim = rim != nullptr;
  int32_t show = 1;
  if (param_get_int(env, kParamReaderSenseMessages.number, &show) == 0) r->notes = show != 0;
  int st = mps_read_body(r, m, hints, rim);
  if (st == 0 && r->status) st = r->status;
  if (r->trunc_count > 20)
    file_warning(env, "%lld truncation warning messages not printed.\n", (long long)(r->trunc_count - 20));
  r->~MpsReader();
  mem_free(&r);
  if (st) {
    readmodel_free(m);
    if (rim) rimvectors_free(rim);
  }
  return st;
}
