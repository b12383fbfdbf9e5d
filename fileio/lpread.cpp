// LP reader: lexical layer, expression grammar, bounds, types and SOS
// sections, and the assembly of the model.
#include "fileio/lpread.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "fileio/filemsg.h"
#include "fileio/mpsfield.h"
#include "qp/qcstore.h"
#include "qp/qprw.h"
#include "runtime/nameset.h"
#include "runtime/channel.h"
#include "runtime/dblfmt.h"
#include "runtime/params.h"
#include "runtime/stream.h"

// Fills the 256-entry table that the line reader and the parsers test. The bits are ORed in, so
// one byte can belong to several classes and the order of the tests matters: NUL, newline,
// carriage return and form feed are SPACE as well as LINE_END, and 'e' is a name start as well as
// a number character. Digits and the point do not get NAME_START, which is how a parser tells a
// coefficient from a name.
void lpfile_init_char_classes(uint32_t *c) {
  for (int b = 0; b < 256; ++b) c[b] = b >= 128 ? 0x11u : 0u;
  for (int b = 0; b < 32; ++b) c[b] |= LPCH_SPACE;
  c[127] |= LPCH_SPACE;
  c[' '] |= LPCH_SPACE;
  c['\t'] |= LPCH_SPACE;
  for (int b = 'a'; b <= 'z'; ++b) c[b] |= 0x11;
  for (int b = 'A'; b <= 'Z'; ++b) c[b] |= 0x11;
  for (int b = '0'; b <= '9'; ++b) c[b] |= 0x54;
  for (const char *p = "!#$%&'(),;?@_`{}~\""; *p; ++p) c[static_cast<unsigned char>(*p)] |= 0x11;
  c['.'] |= 0x14;
  c['e'] |= 0x0c;
  c['E'] |= 0x0c;
  c[':'] |= 0x210;
  c[' '] |= 0x210;
  c['|'] |= 0x210;
  // A tab is valid but no delimiter, so it would not end a name. That does no harm because
  // lpfile_next_line turns tabs into blanks, or drops them, before a parser sees the line.
  c['\t'] |= 0x10;
  for (const char *p = "*/[]^"; *p; ++p) c[static_cast<unsigned char>(*p)] |= 0x610;
  c['<'] |= 0xa12;
  c['>'] |= 0xa12;
  c['='] |= 0x212;
  // The minus is a delimiter, a sign and a number character at once: it ends a name, starts a
  // term, and lets parse_bound_line recognise a line such as -3<=x by its first character.
  c['-'] |= 0xa94;
  c['+'] |= 0x294;
  // NUL counts as a line end, so scans that stop at LINE_END cannot run past the terminator of a
  // buffer. The backslash below gets the same class, which makes the rest of its line a comment.
  c[0] |= 0x220;
  c['\n'] |= 0x220;
  c['\f'] |= 0x220;
  c['\r'] |= 0x220;
  c['\\'] |= 0x220;
}

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool word_eq(const char *w, const char *kw) {
  for (; *w && *kw; ++w, ++kw)
    if (lower(*w) != lower(*kw)) return false;
  return *w == '\0' && *kw == '\0';
}

// A prefix of kw of at least minlen characters.
bool word_prefix(const char *w, const char *kw, size_t minlen) {
  size_t n = strlen(w);
  // The length is limited on both sides: with kw "maximize" and minlen 3, "max" and "maxim" match,
  // while "ma" is too short and "maximizes" is too long.
  if (n < minlen || n > strlen(kw)) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(w[i]) != lower(kw[i])) return false;
  return true;
}

bool word_in(const char *w, std::initializer_list<const char *> list) {
  for (const char *k : list)
    if (word_eq(w, k)) return true;
  return false;
}

// Keyword of a first word in a context; 17 when none.
int keyword_of(const char *w, int context) {
  // The context chooses the first row of the keyword table that is still open; later rows stay
  // open too. Context 0 accepts everything, 32 starts at the constraint sections, 65 at the type
  // sections, and any other value leaves only END. So "max" is a keyword before the objective but
  // an ordinary name inside a constraint section.
  int row = context == 0 ? 0 : context == 32 ? 2 : context == 65 ? 5 : 10;
  if (row <= 0 && word_prefix(w, "minimize", 3)) return LPKW_MINIMIZE;
  if (row <= 1 && word_prefix(w, "maximize", 3)) return LPKW_MAXIMIZE;
  if (row <= 2 && word_in(w, {"ST", "ST.", "S.T", "S.T."})) return LPKW_SUBJECT_TO;
  if (row <= 3 && word_in(w, {"SUCHTHAT", "SUBJECTTO"})) return LPKW_SUBJECT_TO;
  if (row <= 3 && word_eq(w, "USERCUTS")) return LPKW_USER_CUTS;
  if (row <= 3 && word_eq(w, "LAZYCONSTRAINTS")) return LPKW_LAZY;
  if (row <= 4 && word_prefix(w, "bounds", 4)) return LPKW_BOUNDS;
  if (row <= 5 && word_in(w, {"INT", "INTS", "INTEGER", "INTEGERS"})) return LPKW_INT;
  if (row <= 6 && word_in(w, {"BIN", "BINS", "BINARY", "BINARIES"})) return LPKW_BIN;
  if (row <= 7 && word_in(w, {"GEN", "GENS", "GENERAL", "GENERALS"})) return LPKW_GEN;
  if (row <= 8 && word_in(w, {"SEMI", "SEMIS", "SEMI-CONTINUOUS"})) return LPKW_SEMI;
  if (row <= 9 && word_eq(w, "SOS")) return LPKW_SOS;
  if (word_eq(w, "END")) return LPKW_END;
  return LPKW_LINE;
}

bool joinable(const char *w, int context) {
  // The two-word section headings can occur only where constraint sections may start, so in the
  // bounds, type and SOS contexts these words stay plain names.
  if (context != 0 && context != 32) return false;
  return word_in(w, {"SUCH", "SUBJECT", "USER", "LAZY"});
}

// Whether the sign at buf[i] is that of a number's exponent: it follows an
// 'e' or 'E' that follows the digits (and point) of a number, not a name.
bool lp_exponent_sign(const char *buf, int64_t i, const uint32_t *cls) {
  // At least one digit and the exponent letter must come before the sign. In "2.5e-3" the walk
  // back from the 'e' passes 5, the point and 2 and reaches the start, so the sign belongs to the
  // number. In "x2e-3" it stops at x, a name character, so the minus starts a new term.
  if (i < 2 || !(cls[static_cast<unsigned char>(buf[i - 1])] & LPCH_EXPONENT)) return false;
  int64_t k = i - 2;
  bool digit = false;
  for (; k >= 0; --k) {
    const unsigned char c = static_cast<unsigned char>(buf[k]);
    if (cls[c] & LPCH_DIGIT) digit = true;
    else if (c != '.') break;
  }
  // The digits belong to a name when a name character comes before them.
  return digit && (k < 0 || !(cls[static_cast<unsigned char>(buf[k])] & LPCH_NAME_START));
}

}  // namespace

int lpfile_next_line(Environment *env, int context, FileLineSource *src, LpLineBuffer *b, uint64_t *line_no,
                     const uint32_t *cls, int keep_spaces, int *status) {
  *status = 0;
  // The cleaned text is built in the same buffer the raw line is read into. Callers therefore find
  // their text in b->line after the call, and the next call overwrites it.
  char *buf = b->line;
  for (;;) {
    // 1. Read (the carried rest of an over-long line first). A line is
    // counted when its first piece is read, so that every piece of a cut
    // line carries the line's own number.
    int64_t have = 0;
    const bool continued = b->carry_len > 0;
    // The carried tail is put in front of the new read, which gets only the space that is left.
    // The carry length is cleared at once because the new piece may leave a tail of its own.
    if (continued) {
      memcpy(buf, b->carry, size_t(b->carry_len));
      have = b->carry_len;
      b->carry_len = 0;
    }
    int64_t len = 0;
    int st = file_read_line(src, buf + have, LP_LINE_BUFFER - have, &len);
    if (st) {
      // Read failures may come with either sign. The status is stored negative in any case, and a
      // status other than zero also tells LpReader::retry that the input itself failed, so the
      // line is not asked for again.
      int code = st < 0 ? -st : st;
      *status = -code;
      if (code == 1426 || code == 1235) file_error(env, code, (long long)*line_no);
      else file_error(env, code, (long long)*line_no);
      buf[0] = '\0';
      return LPKW_ERROR;
    }
    len += have;
    buf[len] = '\0';
    if (len == 0) {
      *line_no += 1;
      return LPKW_EOF;
    }
    if (!continued) *line_no += 1;
    // Only a memory source shows here that its input is used up. For a stream, a piece that fills
    // the buffer without a newline is treated as cut unless it begins with END.
    bool at_eof = src->stream ? false : (src->mem_pos >= src->mem_len);
    // A whole line: it ends with its newline, or is the last line of the
    // input without one, or begins with END.
    const bool whole = buf[len - 1] == '\n' || len < LP_LINE_BUFFER - 1 || at_eof ||
                       (len >= 3 && lower(buf[0]) == 'e' && lower(buf[1]) == 'n' && lower(buf[2]) == 'd');
    int64_t comment = 0;
    while (!whole && comment < len && !(cls[static_cast<unsigned char>(buf[comment])] & LPCH_LINE_END)) ++comment;
    if (!whole && comment < len) {
      // A comment starts in this piece: the rest of the line belongs to it
      // and is read past, not taken as model text.
      int64_t n = 0;
      // The carry buffer serves as scratch space here. Its length stays 0, so the skipped comment
      // text is not taken up by the next call. The loop ends with a piece that holds the newline
      // or does not fill the buffer.
      do {
        if ((st = file_read_line(src, b->carry, LP_LINE_BUFFER, &n)) != 0) {
          const int code = st < 0 ? -st : st;
          *status = -code;
          file_error(env, code, (long long)*line_no);
          buf[0] = '\0';
          return LPKW_ERROR;
        }
      } while (n >= LP_LINE_BUFFER - 1 && b->carry[n - 1] != '\n');
    } else if (!whole) {
      // Cut before the last sign that starts a token; the sign of a
      // number's exponent does not, and a cut there would leave the number
      // without its exponent.
      int64_t cut = -1;
      // The search runs backwards to keep the piece as long as possible, and it stops above index
      // 0: a cut there would hand out nothing and carry the whole buffer over again. A piece with
      // no usable sign is refused with 1464, since cutting elsewhere could split a name or a
      // number.
      for (int64_t i = len - 1; i >= 1 && cut < 0; --i)
        if ((buf[i] == '+' || buf[i] == '-') && !lp_exponent_sign(buf, i, cls)) cut = i;
      if (cut < 0) {
        *status = -1464;
        file_error(env, 1464, (long long)*line_no);
        buf[0] = '\0';
        return LPKW_ERROR;
      }
      // The sign itself goes into the carry, so the next piece starts with a complete signed term.
      // For "a + b - c" cut at the minus, this call delivers "a + b " and the next one begins with
      // "- c".
      memcpy(b->carry, buf + cut, size_t(len - cut));
      b->carry_len = len - cut;
      buf[cut] = '\0';
      len = cut;
    }
    // 2. Skip to the first character.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(buf);
    while (true) {
      // LINE_END has to be tested before SPACE, because newline and NUL carry both bits. In the
      // other order the scan would step over the terminator.
      if (cls[*p] & LPCH_LINE_END) break;
      if (cls[*p] & LPCH_SPACE) {
        if (!(cls[*p] & LPCH_VALID) && *p != '\t' && *p != ' ')
          file_warning(env, "Warning, line %lld: Unexpected character code %d skipped.\n", (long long)*line_no, *p);
        ++p;
        continue;
      }
      if (!(cls[*p] & LPCH_VALID)) {
        file_warning(env, "Warning, line %lld: Unexpected character code %d skipped.\n", (long long)*line_no, *p);
        ++p;
        continue;
      }
      break;
    }
    if (cls[*p] & LPCH_LINE_END) continue;  // empty or comment line
    // 3. First word.
    char word[600];
    int64_t wn = 0;
    // The first word runs to white space only, not to a delimiter. Hence "st:" or "x+y" is one
    // word here and does not match a keyword.
    while (!(cls[*p] & (LPCH_SPACE | LPCH_LINE_END))) {
      if (cls[*p] & LPCH_VALID) {
        if (wn < 590) word[wn++] = char(*p);
      } else {
        file_warning(env, "Warning, line %lld: Unexpected character code %d skipped.\n", (long long)*line_no, *p);
      }
      ++p;
    }
    word[wn] = '\0';
    int kind = keyword_of(word, context);
    bool colon_joined = false;
    // 4. Joined keywords.
    if (joinable(word, context)) {
      while ((cls[*p] & LPCH_SPACE) && !(cls[*p] & LPCH_LINE_END)) ++p;
      // The second word is appended without its blank, so "subject to" becomes "subjectto" and is
      // looked up again. This scan does stop at a colon, which lets "subject to: x + y <= 4" work;
      // the colon is then consumed.
      while (!(cls[*p] & (LPCH_SPACE | LPCH_LINE_END)) && *p != ':') {
        if ((cls[*p] & LPCH_VALID) && wn < 590) word[wn++] = char(*p);
        ++p;
      }
      if (*p == ':') {
        ++p;
        colon_joined = true;
      }
      word[wn] = '\0';
      kind = keyword_of(word, context);
      // After joining, only the three constraint headings count. Any other result means the line
      // merely began with such a word, for example a row labelled "user".
      if (kind != LPKW_SUBJECT_TO && kind != LPKW_USER_CUTS && kind != LPKW_LAZY) kind = LPKW_LINE;
    }
    // 6. The rest of the line.
    char rest[LP_LINE_BUFFER];
    int64_t rn = 0;
    // Every run of text is copied to a separate array because the source is still b->line. With
    // keep_spaces each blank or tab becomes one blank. Without it blanks vanish, so the bound line
    // "x1 <= 4" arrives as "x1<=4" and "x1 free" as "x1free"; parse_bound_line relies on that
    // form.
    while (!(cls[*p] & LPCH_LINE_END)) {
      if (cls[*p] & LPCH_SPACE) {
        if (*p != ' ' && *p != '\t' && !(cls[*p] & LPCH_VALID))
          file_warning(env, "Warning, line %lld: Unexpected character code %d skipped.\n", (long long)*line_no, *p);
        else if (keep_spaces)
          rest[rn++] = ' ';
      } else if (cls[*p] & LPCH_VALID) {
        rest[rn++] = char(*p);
      } else {
        file_warning(env, "Warning, line %lld: Unexpected character code %d skipped.\n", (long long)*line_no, *p);
      }
      ++p;
    }
    rest[rn] = '\0';
    bool rest_blank = true;
    for (int64_t i = 0; i < rn; ++i)
      if (rest[i] != ' ') rest_blank = false;
    // These keywords may share their line with text. The rest of the line is returned in the
    // buffer as the first text of the section, so callers must look at b->line even though they
    // received a keyword.
    if (kind == LPKW_MINIMIZE || kind == LPKW_MAXIMIZE || (kind & 0x20)) {
      memcpy(buf, rest, size_t(rn) + 1);
      return kind;
    }
    // A keyword that gets this far counts only when it stands alone. With text behind it the line
    // is treated as ordinary, because a variable may bear the same name as a section.
    if (kind != LPKW_LINE && rest_blank) {
      buf[0] = '\0';
      return kind;
    }
    // An ordinary line: the first word followed by the rest.
    int64_t k = 0;
    memcpy(buf, word, size_t(wn));
    k = wn;
    // Puts back what the word scans consumed. For a row "user: x + y >= 1" the joining step has
    // eaten the colon, and without this line the label would run into the expression.
    if (colon_joined) buf[k++] = ':';
    else if (keep_spaces && rn > 0) buf[k++] = ' ';
    memcpy(buf + k, rest, size_t(rn) + 1);
    return LPKW_LINE;
  }
}

int lpfile_parse_number(Environment *env, const char *tok, uint64_t line_no, const uint32_t *cls, double *out) {
  *out = 0.0;
  // An empty token is accepted as 0.0. A caller that requires a number has to check for empty text
  // itself, as bound_value does.
  if (*tok == '\0') return 0;
  char shown[256];
  // Only the message works on this shortened copy; the parse below reads the full token.
  snprintf(shown, sizeof shown, "%s", tok);
  switch (str_parse_decimal(tok, strlen(tok), "eE", out)) {
    case STR_DECIMAL_OK: return 0;
    case STR_DECIMAL_NO_MANTISSA: file_error(env, 1618, (long long)line_no, shown, "started"); return -1618;
    case STR_DECIMAL_NO_EXPONENT: file_error(env, 1618, (long long)line_no, shown, "ended"); return -1618;
    case STR_DECIMAL_OVERFLOW: file_error(env, 1435, (long long)line_no, shown); return -1435;
    default: file_error(env, 1434, (long long)line_no, shown); return -1434;
  }
}

namespace {

// The value that stands for an infinite bound: the default upper bound of a column and the meaning
// of inf, infinity and free in the bounds section.
constexpr double INF = 1e20;
// Stands for a missing name until finish_names replaces it. That function looks only at the
// leading asterisk, and no row label can start with one because the character is not a name start.
const char *kPlaceholder = "***********";

// Text of one section of expressions: the cleaned lines joined by '\n',
// with the physical line number of each.
struct Segment {
  FileVec<char> text;
  FileVec<uint64_t> line_of;  // line number of the k-th line of the segment
  int add(const char *line, uint64_t no) {
    int64_t n = int64_t(strlen(line));
    // The two extra characters are the newline and the terminator. The terminator is not counted
    // in text.size, so the next line overwrites it.
    int st = text.reserve(text.size + n + 2);
    if (st) return st;
    memcpy(text.data + text.size, line, size_t(n));
    text.size += n;
    text.data[text.size++] = '\n';
    text.data[text.size] = '\0';
    return line_of.push(no);
  }
  void clear() {
    text.clear();
    line_of.clear();
  }
  // Takes the last line back.
  void drop_last_line() {
    // Undoes one add(). With "a\nb\n" the scan starts at the last newline and stops behind the
    // previous one, leaving "a\n". The line number goes with the text, otherwise later messages
    // would name the wrong line.
    if (line_of.size == 0) return;
    int64_t e = text.size - 1;  // its newline
    while (e > 0 && text.data[e - 1] != '\n') --e;
    text.size = e;
    text.data[e] = '\0';
    line_of.size -= 1;
  }
};

// One product of two columns. The bracket parser stores the second factor in a and the first in b;
// a square has the same column in both. v already includes the term's sign and the sign in front
// of the bracket.
struct QuadTerm {
  int32_t a, b;
  double v;
};

// One bound in file order. kind is 'L' for lower, 'U' for upper and 'B' for both, which is what an
// equals sign gives.
struct BoundEntry {
  int32_t col;
  char kind;
  double v;
};

// One name of a type section. The letter is that of the section ('I', 'B', 'G' or 'S'), not the
// final column type: assemble works the type out from the letter, the bounds and earlier entries.
struct TypeEntry {
  int32_t col;
  char type;
};

// State of one read. The section readers only collect records here, and assemble or read_add_body
// turns them into the result at the end. Row sets that are handed over are replaced by nullptr, so
// the destructor frees just what is still owned. The line buffer is not freed by the destructor
// but by reader_end.
struct LpReader {
  Environment *env;
  FileLineSource *src;
  LpLineBuffer *lb;
  uint32_t cls[256];
  uint64_t line_no = 0;
  int status = 0;
  // Counts every warning about a name, including those not printed. name_warning prints the first
  // 20 and reader_end reports how many more there were.
  int64_t name_warnings = 0;

  FileNames cols;
  FileRowSet *rows = nullptr, *cuts = nullptr, *lazy = nullptr, *inds = nullptr;
  FileVec<QuadTerm> qobj;
  QuadConstrData *qc = nullptr;  // the quadratic constraints read (made with the first one)
  char objname[256] = "obj";
  double objconst = 0.0;
  int objsen = 1;
  // Objective coefficients by column index. It is sized when the objective is committed, so
  // columns that first appear in a constraint lie beyond its end and get 0 in assemble.
  FileVec<double> objacc;

  FileVec<BoundEntry> bounds;
  FileVec<TypeEntry> types;

  FileNames sosnames;
  FileVec<char> sostype;
  // Index of the first member of each set in sosmem and soswt, which run in parallel. The closing
  // entry that ends the last set is pushed only after the whole section has been read.
  FileVec<int64_t> sosbeg;
  FileVec<int32_t> sosmem;
  FileVec<double> soswt;

  // Interactive entry: the input is the process's standard input. A line
  // that is rejected is taken back and asked for again on the prompt channel.
  bool interactive = false;
  Channel *prompt = nullptr;
  bool unknown_name = false;  // a bound line named no column
  // The sizes of all collections a line can add to, taken before the line is parsed. Undoing a
  // line means cutting each collection back to its size, so a new collection filled by a retried
  // section needs an entry here too. Values overwritten in place are not covered; read_sos saves
  // the one weight it needs itself.
  struct Mark {
    int64_t cols, bounds, types, sosnames, sostype, sosbeg, sosmem, name_warnings;
    int32_t rows[4];
    int32_t qcons;
  };
  Mark mark() const {
    Mark k;
    k.cols = cols.count();
    k.bounds = bounds.size;
    k.types = types.size;
    k.sosnames = sosnames.count();
    k.sostype = sostype.size;
    k.sosbeg = sosbeg.size;
    k.sosmem = sosmem.size;
    k.name_warnings = name_warnings;
    const FileRowSet *sets[4] = {rows, cuts, lazy, inds};
    for (int i = 0; i < 4; ++i) k.rows[i] = sets[i] ? sets[i]->rows : 0;
    k.qcons = qc ? qc->count : 0;
    return k;
  }
  // Columns are removed as well, so a mistyped name in a rejected line does not survive as a
  // column of the model.
  void undo(const Mark &k) {
    cols.truncate(k.cols);
    bounds.size = k.bounds;
    types.size = k.types;
    sosnames.truncate(k.sosnames);
    sostype.size = k.sostype;
    sosbeg.size = k.sosbeg;
    sosmem.size = soswt.size = k.sosmem;
    FileRowSet *sets[4] = {rows, cuts, lazy, inds};
    for (int i = 0; i < 4; ++i) rowset_truncate(sets[i], k.rows[i]);
    if (qc) qc_data_truncate(qc, k.qcons, nullptr);
  }
  // Whether a rejected line with this status is asked for again (memory
  // and read failures end the reading).
  bool retry(int st) const {
    // A nonzero reader status means that the input could not be read, and asking again would not
    // help then. From a file or memory buffer this returns false for every error.
    int code = st < 0 ? -st : st;
    return interactive && code != ZRVERR_NO_MEMORY && status == 0;
  }
  void reenter() {
    msg_printf(prompt, "Please reenter last line:\n");
    msg_flush_channel(prompt);
    status = 0;
  }

  ~LpReader() {
    qc_data_free(&qc, nullptr);
    rowset_free(&rows);
    rowset_free(&cuts);
    rowset_free(&lazy);
    rowset_free(&inds);
  }

  int next(int context, bool keep_spaces) {
    // The status member is rewritten on each call, so a caller that gets LPKW_ERROR must pick it
    // up before reading on.
    return lpfile_next_line(env, context, src, lb, &line_no, cls, keep_spaces ? 1 : 0, &status);
  }
  int col_of(const char *name, int32_t *out) {
    // Finds a column or creates it, so columns are numbered in the order in which the objective
    // and the constraints first name them. The bounds, types and SOS readers use cols.find instead
    // and cannot create columns.
    int64_t j = cols.find(name);
    if (j < 0) {
      if (cols.count() >= 2100000000) return 1432;
      int st = cols.add(name);
      if (st) return st;
      j = cols.count() - 1;
    }
    *out = int32_t(j);
    return 0;
  }
  void name_warning(const char *fmt, const char *name) {
    // The count goes up even when nothing is printed, because reader_end subtracts 20 from it for
    // the closing message.
    if (name_warnings++ < 20) {
      // Names reach here already cut to whole characters within 255 bytes;
      // the copy only bounds what the message can take.
      char cut[256];
      size_t n = strnlen(name, sizeof cut - 1);
      memcpy(cut, name, n);
      cut[n] = '\0';
      file_warning(env, fmt, (long long)line_no, cut);
    }
  }
};

bool is_name_invalid_exp(const char *s) {
  // Only chooses the wording of a warning. "e" and "e5" could be taken for an exponent and are
  // reported as invalid identifiers, while "ex" is reported as not existing.
  return (s[0] == 'e' || s[0] == 'E') && (s[1] == '\0' || (s[1] >= '0' && s[1] <= '9'));
}

// Parser of a segment of the objective or of a constraint section. Lines
// keep their blanks, which separate tokens: a number ends at a blank, so
// "- 0.42 E2X" is -0.42 times E2X, while glued text such as "2e1x" reads
// as 20 times x.
struct ExprParser {
  LpReader *r;
  Segment *seg;
  // Borrowed from the segment's text, which may move when a line is added. A parser is therefore
  // made anew for each parse and not kept while the segment grows.
  const char *t;
  int64_t pos = 0;
  // Must grow by one for every newline that pos passes, otherwise ln() reports a wrong line. ws()
  // does this, and arrow_after_row does it where it looks past a line end itself.
  int64_t lineidx = 0;
  bool objective;
  // Whether brackets and indicator arrows are allowed in a constraint. True only in the SUBJECT TO
  // section, and switched off while the row behind an arrow is parsed.
  bool extensions;
  int err = 0;
  FileVec<int32_t> ind;
  FileVec<double> val;
  FileVec<QuadTerm> quad;
  bool row_open = false;
  char label[256];
  bool has_label = false;
  // A number with no name behind it at the end of the text. For the objective this is the
  // constant: "x + 5" leaves 5 here. In a constraint section it only means that the row is not
  // finished yet.
  double pending = 0.0;
  bool pending_set = false;
  bool ended_after_sign = false;

  uint64_t ln() const {
    if (seg->line_of.size == 0) return r->line_no;
    // Once the parser has passed the last newline the index is one too high, so the last line of
    // the segment is named instead.
    int64_t k = lineidx < seg->line_of.size ? lineidx : seg->line_of.size - 1;
    return seg->line_of[k];
  }
  unsigned char c(int64_t k = 0) const { return static_cast<unsigned char>(t[pos + k]); }
  bool at_end() const { return t[pos] == '\0'; }
  bool at_eol() const { return t[pos] == '\n' || t[pos] == '\0'; }
  uint32_t cl(unsigned char x) const { return r->cls[x]; }
  void blanks() {
    while (t[pos] == ' ') ++pos;
  }
  // Skips blanks and line ends.
  void ws() {
    for (;;) {
      if (t[pos] == ' ') ++pos;
      else if (t[pos] == '\n') {
        ++pos;
        ++lineidx;
      } else break;
    }
  }
  int fail(int code) {
    // Stores the code negative and returns it. Methods with several result values, such as term
    // and parse_row, return only their own error value, and parse_constraints and parse_objective
    // take the code from err.
    err = -code;
    return err;
  }
  int fail_line(int code) {
    file_error(r->env, code, (long long)ln());
    return fail(code);
  }
  int fail_char(int code) {
    unsigned char x = c();
    file_error(r->env, code, (long long)ln(), int(x == '\n' || x == 0 ? ' ' : x));
    return fail(code);
  }
  int fail_two(int code, uint64_t prev) {
    file_error(r->env, code, (long long)prev, (long long)ln());
    return fail(code);
  }
  // Digits, point and exponent of a number from pos (no sign); a trailing
  // exponent letter glued to a name is given back.
  int64_t digits_run(int64_t k) const {
    int64_t a = k;
    while (t[k] && t[k] != ' ' && t[k] != '\n') {
      unsigned char x = static_cast<unsigned char>(t[k]);
      if (x == '+' || x == '-') {
        // A sign belongs to the number only directly behind an exponent letter: "2e-3" is one run,
        // while "2-3" ends before the minus.
        if (k > a && (t[k - 1] == 'e' || t[k - 1] == 'E')) {
          ++k;
          continue;
        }
        break;
      }
      if (!(cl(x) & LPCH_NUMBER)) break;
      ++k;
    }
    // An exponent letter with more text behind it that is no number starts a name. "2ex" gives the
    // run "2" and the name "ex", whereas "2e1x" gives "2e1" and "x". The length test keeps at
    // least one character in the run.
    if (k > a + 1 && (t[k - 1] == 'e' || t[k - 1] == 'E') && t[k] && t[k] != ' ' && t[k] != '\n') --k;
    return k;
  }
  int number_text(int64_t a, int64_t b, double *out) {
    char tok[300];
    int64_t n = b - a;
    if (n > 290) n = 290;
    memcpy(tok, t + a, size_t(n));
    tok[n] = '\0';
    // A longer token is refused rather than converted from its first 290 characters, which could
    // yield a different value. The cut copy is used for the message alone.
    if (b - a > 290) {
      file_error(r->env, 1434, (long long)ln(), tok);
      return fail(1434);
    }
    int st = lpfile_parse_number(r->env, tok, ln(), r->cls, out);
    if (st) return fail(-st);
    return 0;
  }
  // Names run to the next delimiter; outside brackets a '/' inside a name
  // belongs to it (other writers use names such as B/A.GP).
  bool name_char(int64_t k) const {
    unsigned char x = static_cast<unsigned char>(t[k]);
    if (x == '\n' || x == 0) return false;
    if (!(cl(x) & LPCH_DELIM)) return true;
    // Inside a bracket the slash has to end a name. Outside, "B/A.GP" is one name, but no name can
    // begin with a slash because callers test for a name start first.
    return x == '/' && !in_bracket && k > 0;
  }
  bool in_bracket = false;
  bool had_bracket = false;  // the row has a bracket of quadratic terms
  // A name longer than the files' limit is refused, never cut: two names
  // cut to one would be one column.
  int long_name(const char *s, int64_t n) {
    return fail(-file_too_long_at_line(r->env, ln(), "Name", s, n, FILE_NAME_LIMIT));
  }
  int read_name(char *buf) {
    int64_t a = pos;
    while (name_char(pos)) ++pos;
    int64_t n = pos - a;
    if (n > FILE_NAME_LIMIT) return long_name(t + a, n);
    memcpy(buf, t + a, size_t(n));
    buf[n] = '\0';
    // A name token such as E11 is unambiguous here: numbers end at blanks,
    // and a number glued to it ("2E11") has taken the exponent already.
    return 0;
  }
  // A name made of e or E and digits only would read as an exponent.
  static bool exponent_like(const char *s) {
    if (s[0] != 'e' && s[0] != 'E') return false;
    for (const char *q = s + 1; *q; ++q)
      if (*q < '0' || *q > '9') return false;
    return true;
  }
  int add_term(const char *name, double coef) {
    // The column is looked up before the coefficient is tested. A term "0 x" in the objective is
    // dropped but still creates x, which keeps the column order of the file.
    int32_t j;
    int st = r->col_of(name, &j);
    if (st) return fail(st);
    if (coef != 0.0 || !objective) {
      st = ind.push(j);
      if (!st) st = val.push(coef);
      if (st) return fail(st);
    }
    row_open = true;
    return 0;
  }

  // One term or bracket, its sign included. 1 read, 0 the segment ended
  // (after a lone sign or a trailing number), -1 error.
  int term(bool first) {
    ws();
    if (at_end()) return 0;
    // A leading sign is optional for the first term of a row and required for the others. The
    // sign's line is remembered because sign and operand may stand on different lines, and the
    // messages name both.
    double sgn = 1.0;
    bool signed_term = false;
    uint64_t sign_line = ln();
    unsigned char x = c();
    if (x == '+' || x == '-') {
      sgn = x == '-' ? -1.0 : 1.0;
      signed_term = true;
      ++pos;
      ws();
      // A sign at the very end is no error yet: the next line may bring the operand. For a
      // constraint the row counts as open and is parsed again; for an objective it becomes a
      // warning.
      if (at_end()) {
        ended_after_sign = true;
        row_open = true;
        return 0;
      }
      x = c();
      if (cl(x) & LPCH_SIGN) {
        fail_two(1602, sign_line);
        return -1;
      }
      if (cl(x) & LPCH_SENSE) {
        if (objective) fail_line(1603);
        else fail_two(1604, sign_line);
        return -1;
      }
      // An opening bracket is an operator character too and must be let through, since a sign may
      // precede a bracket. The other operators cannot follow a sign.
      if (x != '[' && (cl(x) & LPCH_OPERATOR)) {
        fail_two(1606, sign_line);
        return -1;
      }
    } else if (!first) {
      fail_char(objective ? 1607 : 1608);
      return -1;
    }
    (void)signed_term;
    if (x == '[') {
      if (!objective && !extensions) {
        fail_line(1605);
        return -1;
      }
      ++pos;
      return bracket(sgn) ? -1 : 1;
    }
    if ((cl(x) & LPCH_NAME_START) && !(cl(x) & LPCH_DIGIT)) {
      char name[256];
      if (read_name(name)) return -1;
      if (add_term(name, sgn)) return -1;
      return 1;
    }
    if ((cl(x) & LPCH_DIGIT) || x == '.') {
      int64_t a = pos, b = digits_run(pos);
      double v;
      if (number_text(a, b, &v)) return -1;
      pos = b;
      v *= sgn;
      ws();
      // ws() also passes line ends, so a coefficient and its name may stand on two lines. Only
      // when the segment ends here is the number kept as a pending constant.
      if (at_end()) {
        pending = v;
        pending_set = true;
        row_open = true;
        return 0;
      }
      // A number must be followed by a name unless it ends the text, so a constant in the middle,
      // as in "x + 5 + y" or before a sense, is an error.
      if (!(cl(c()) & LPCH_NAME_START) || (cl(c()) & LPCH_DIGIT) || c() == '.') {
        if (cl(c()) & (LPCH_SIGN | LPCH_SENSE)) {
          // "x + 5 + y": a number in the middle of an expression.
          fail_char(1616);
        } else {
          fail_char(1616);
        }
        return -1;
      }
      char name[256];
      if (read_name(name)) return -1;
      if (add_term(name, v)) return -1;
      return 1;
    }
    fail_char(1615);
    return -1;
  }

  // Bracket of quadratic terms; the bracket sign multiplies every term.
  int bracket(double bsign) {
    // Both flags are set before any term is read. in_bracket changes how names end and must be
    // reset on errors as well, hence the separate function for the terms. had_bracket stays set
    // for the whole row, even if the bracket turns out empty.
    had_bracket = true;
    in_bracket = true;
    int st = bracket_terms(bsign);
    in_bracket = false;
    return st;
  }
  int bracket_terms(double bsign) {
    bool first = true;
    row_open = true;
    for (;;) {
      ws();
      // A missing closing bracket at the end of the text is an error and not an unfinished row. In
      // interactive entry a bracket therefore has to close on the line where it opens.
      if (at_end()) return fail_line(1612);
      unsigned char x = c();
      if (x == ']') {
        ++pos;
        break;
      }
      double sgn = 1.0;
      if (x == '+' || x == '-') {
        sgn = x == '-' ? -1.0 : 1.0;
        ++pos;
        ws();
        x = c();
        if (cl(x) & LPCH_SIGN) return fail_line(1602);
        if (cl(x) & LPCH_SENSE) return fail_line(1603);
      } else if (!first) {
        return fail_char(1607);
      }
      double coef = 1.0;
      if ((cl(x) & LPCH_DIGIT) || x == '.') {
        int64_t a = pos, b = digits_run(pos);
        if (number_text(a, b, &coef)) return err;
        pos = b;
        ws();
      }
      if (!(cl(c()) & LPCH_NAME_START) || (cl(c()) & LPCH_DIGIT)) return fail_char(1616);
      char n1[256], n2[256];
      if (read_name(n1)) return err;
      ws();
      int32_t j1, j2;
      // The first factor is registered before the second, so in "x * y" a new x gets the lower
      // column number.
      int st = r->col_of(n1, &j1);
      if (st) return fail(st);
      if (c() == '^') {
        ++pos;
        ws();
        if (c() == '+') ++pos;
        int64_t a = pos;
        while (cl(c()) & LPCH_DIGIT) ++pos;
        if (pos == a) return fail_line(1612);
        // Only the square is accepted: exactly one digit, and it must be 2. "x ^ 02" and "x ^ 3"
        // both fail with 1613, while a missing exponent gives 1612.
        if (pos - a != 1 || t[a] != '2') return fail_line(1613);
        j2 = j1;
      } else if (c() == '*') {
        ++pos;
        ws();
        if (!(cl(c()) & LPCH_NAME_START) || (cl(c()) & LPCH_DIGIT)) return fail_line(1609);
        if (read_name(n2)) return err;
        st = r->col_of(n2, &j2);
        if (st) return fail(st);
      } else {
        return fail_line(1614);
      }
      double v = coef * sgn * bsign;
      // Zeros stay in a constraint's bracket; the objective drops them.
      if (v != 0.0 || !objective) {
        st = quad.push(QuadTerm{j2, j1, v});
        if (st) return fail(st);
      }
      first = false;
    }
    if (objective) {
      // The objective's bracket is followed by "/ 2". The division is only checked here and the
      // coefficients stay as written, since the halving is part of the meaning of the matrix.
      // Without it a warning is printed and the numbers are read the same way.
      ws();
      if (c() == '/') {
        ++pos;
        ws();
        int64_t a = pos, b = digits_run(pos);
        if (b == a) return fail_char(1615);
        double d;
        if (number_text(a, b, &d)) return err;
        pos = b;
        if (std::fabs(d - 2.0) > 1e-10) return fail_line(1619);
      } else {
        file_warning(r->env, "Warning, line %lld: Deprecated format, expecting '] / 2'.\n", (long long)ln());
      }
    }
    return 0;
  }

  // Right-hand side after a sense: an optional sign and a number.
  int rhs(double *out) {
    // The number may stand on the line after the sense, because blanks and line ends are skipped.
    // Exactly one sign is allowed.
    ws();
    if (at_end()) return fail_line(1610);
    unsigned char x = c();
    double sgn = 1.0;
    if (x == '+' || x == '-') {
      uint64_t prev = ln();
      sgn = x == '-' ? -1.0 : 1.0;
      ++pos;
      ws();
      if (at_end()) return fail_line(1611);
      x = c();
      if (cl(x) & LPCH_SIGN) return fail_two(1602, prev);
      if (!((cl(x) & LPCH_DIGIT) || x == '.' || x == 'i' || x == 'I')) return fail_line(1611);
    }
    if (!((cl(x) & LPCH_DIGIT) || x == '.')) return fail_char(1615);
    int64_t a = pos, b = digits_run(pos);
    double v;
    if (number_text(a, b, &v)) return err;
    pos = b;
    *out = v * sgn;
    return 0;
  }
};

// ROW_OPEN means the text ended within a row. For a constraint that is the signal to wait for
// another line; for the objective, which has no sense or right-hand side, it is the normal end.
// ROW_NONE means only blanks were left.
enum RowResult { ROW_DONE = 0, ROW_NONE = 1, ROW_OPEN = 2, ROW_ERROR = -1 };

// Parses one row (or the objective) from the parser position.
int parse_row(ExprParser *p, char *sense, double *rhs, bool allow_label) {
  // The parser is reused for row after row, so the result of the previous row disappears here. A
  // caller that needs something from it, as the indicator code does, must copy it first.
  p->ind.clear();
  p->val.clear();
  p->quad.clear();
  p->had_bracket = false;
  p->row_open = false;
  p->has_label = false;
  p->pending_set = false;
  p->ended_after_sign = false;
  const char *t = p->t;
  p->ws();
  if (p->at_end()) return ROW_NONE;
  if (allow_label) {
    if (p->c() == ':') {
      ++p->pos;
    } else if ((p->cl(p->c()) & LPCH_NAME_START) && !(p->cl(p->c()) & LPCH_DIGIT)) {
      // Looks ahead without moving pos. If no colon follows the name, nothing has been consumed
      // and the name is read again as the first term. Blanks may separate name and colon, a line
      // end may not.
      int64_t k = p->pos;
      while (p->name_char(k)) ++k;
      int64_t e = k;
      while (t[k] == ' ') ++k;
      if (t[k] == ':') {
        int64_t n = e - p->pos;
        if (n > FILE_NAME_LIMIT) {
          p->long_name(t + p->pos, n);
          return ROW_ERROR;
        }
        memcpy(p->label, t + p->pos, size_t(n));
        p->label[n] = '\0';
        p->has_label = true;
        // A label alone already makes the row open, so "c1:" at the end of a line waits for its
        // expression on the next one.
        p->row_open = true;
        p->pos = k + 1;
        if (t[p->pos] == ':') ++p->pos;
      }
    }
    p->ws();
    if (p->at_end()) return p->has_label ? ROW_OPEN : ROW_NONE;
  }
  bool first = true;
  for (;;) {
    p->ws();
    if (p->at_end()) return p->row_open ? ROW_OPEN : ROW_NONE;
    unsigned char x = p->c();
    // "<-" without a blank is left to the arrow notation and does not count as a sense. The
    // right-hand side of "x < -5" is recognised because of the blank after the sense.
    if ((x == '<' || x == '>' || x == '=') && !(x == '<' && t[p->pos + 1] == '-')) break;
    int st = p->term(first);
    if (st < 0) return ROW_ERROR;
    if (st == 0) return ROW_OPEN;
    first = false;
  }
  if (p->objective) {
    p->fail_line(1603);
    return ROW_ERROR;
  }
  unsigned char a = p->c();
  ++p->pos;
  // Blanks between the two characters of a sense are allowed, so "< =" is the same as "<=". The
  // equals sign may come first or second: "=<" also gives 'L'.
  p->blanks();
  unsigned char b = p->c();
  char s;
  if ((a == '=' && b == '<') || (a == '<' && b == '=')) {
    s = 'L';
    ++p->pos;
  } else if ((a == '=' && b == '>') || (a == '>' && b == '=')) {
    s = 'G';
    ++p->pos;
  } else if (a == '<') {
    s = 'L';
  } else if (a == '>') {
    s = 'G';
  } else {
    s = 'E';
  }
  p->row_open = true;
  p->ws();
  // The sense has been read but the number is missing. The row is reported open, and the caller
  // returns to its start once more text has arrived.
  if (p->at_end()) return ROW_OPEN;
  if (p->rhs(rhs)) return ROW_ERROR;
  *sense = s;
  return ROW_DONE;
}

// After a completed row: an indicator arrow (type 1..3) or 0; characters
// after the right-hand side are warned about and skipped.
int arrow_after_row(ExprParser *p, bool allow_arrow) {
  const char *t = p->t;
  auto arrow_at = [&](int64_t k) {
    // The double arrow has to be tested first because "<-" is its beginning. The results are 1 for
    // "->", 2 for "<-" and 3 for "<->".
    if (t[k] == '<' && t[k + 1] == '-' && t[k + 2] == '>') return 3;
    if (t[k] == '<' && t[k + 1] == '-') return 2;
    if (t[k] == '-' && t[k + 1] == '>') return 1;
    return 0;
  };
  p->blanks();
  if (!p->at_eol()) {
    int a = allow_arrow ? arrow_at(p->pos) : 0;
    if (a) {
      p->pos += a == 3 ? 3 : 2;
      return a;
    }
    // Only one row fits on a line: after "x >= 1" any further text on that line is skipped, a
    // second constraint included.
    file_warning(p->r->env, "Warning, line %lld: Characters after RHS value are ignored.\n", (long long)p->ln());
    while (!p->at_eol()) ++p->pos;
  }
  // An arrow may also open the next line. The text is only looked at here; pos and lineidx move
  // only if an arrow is found, so otherwise the next row starts normally.
  if (allow_arrow && t[p->pos] == '\n') {
    int64_t k = p->pos + 1;
    while (t[k] == ' ') ++k;
    int a = arrow_at(k);
    if (a) {
      ++p->lineidx;
      p->pos = k + (a == 3 ? 3 : 2);
      return a;
    }
  }
  return 0;
}

// A linear row keeps no zero coefficient (a quadratic constraint keeps them).
void drop_zero_terms(ExprParser *p) {
  // Compacts both arrays in place. Writing at w cannot destroy an unread entry because w never
  // gets ahead of k. Columns that lose their term here still exist in the model.
  int64_t w = 0;
  for (int64_t k = 0; k < p->ind.size; ++k)
    if (p->val[k] != 0.0) {
      p->ind[w] = p->ind[k];
      p->val[w++] = p->val[k];
    }
  p->ind.size = p->val.size = w;
}

int add_row(FileRowSet *set, const char *name, char sense, double rhs, ExprParser *p) {
  drop_zero_terms(p);
  return rowset_append(set, name, sense, rhs, p->ind.size, p->ind.data, p->val.data);
}

// Appends the row just parsed as a quadratic constraint. The name set is
// made with the container, so that unnamed constraints get default names
// of their own.
int add_quad_constraint(LpReader *r, ExprParser *p, const char *name, char sense, double rhs) {
  if (!r->qc) {
    r->qc = qc_data_new();
    if (!r->qc) return ZRVERR_NO_MEMORY;
    int st = qc_data_name_all(r->qc);
    if (st) return st;
  }
  FileVec<int32_t> qr, qcl;
  FileVec<double> qv;
  int st = qr.reserve(p->quad.size);
  if (!st) st = qcl.reserve(p->quad.size);
  if (!st) st = qv.reserve(p->quad.size);
  if (st) return st;
  // The space was reserved above, so these pushes need no status check. Factor b, the first one
  // written, becomes the row and factor a the column.
  for (int64_t k = 0; k < p->quad.size; ++k) {
    qr.push(p->quad[k].b);
    qcl.push(p->quad[k].a);
    qv.push(p->quad[k].v);
  }
  if (p->ind.size > INT32_MAX) return 1432;
  return qc_build_append(r->qc, 0, int32_t(p->ind.size), p->quad.size, sense, p->ind.data, rhs, p->val.data,
                         qr.data, qcl.data, qv.data, name, env_counter(r->env));
}

// Where parsing of a segment goes on: a text position and its line.
struct SegmentCursor {
  int64_t pos = 0;
  int64_t line = 0;
};

// Parses a segment of one constraint section into its set, from the cursor
// on. The cursor is left at the start of a row the text leaves unfinished
// (or at the end); only the final call of a section discards such a row.
int parse_constraints(LpReader *r, Segment *seg, int section, SegmentCursor *cur, bool final) {
  // The zeroed memory gets a constructor call because the parser holds growing vectors. For the
  // same reason each way out must leave the loop by break and pass the explicit destructor call at
  // the end.
  ExprParser *p = static_cast<ExprParser *>(mem_calloc(1, sizeof(ExprParser)));
  if (!p) return ZRVERR_NO_MEMORY;
  new (p) ExprParser();
  p->r = r;
  p->seg = seg;
  p->t = seg->text.data ? seg->text.data : "";
  p->pos = cur->pos;
  p->lineidx = cur->line;
  p->objective = false;
  p->extensions = section == LPKW_SUBJECT_TO;
  FileRowSet *target = section == LPKW_SUBJECT_TO ? r->rows : section == LPKW_USER_CUTS ? r->cuts : r->lazy;
  int result = 0;
  for (;;) {
    char s = 'E';
    double rhs = 0.0;
    // Remembered before the label, so that an unfinished row can be parsed again from its
    // beginning. Nothing has been appended for it at that point, and columns it created are found
    // again by name, so the repetition adds nothing twice.
    SegmentCursor start = {p->pos, p->lineidx};
    int rr = parse_row(p, &s, &rhs, true);
    if (rr == ROW_ERROR) {
      result = p->err ? p->err : -1434;
      break;
    }
    if (rr == ROW_NONE) {
      *cur = {p->pos, p->lineidx};
      break;
    }
    // In a call that is not final the row waits for the next line. In the final call there is no
    // more text, and the row is dropped with a warning instead of failing the read.
    if (rr == ROW_OPEN) {
      *cur = start;
      if (final)
        file_warning(r->env, "Warning, line %lld: Unfinished constraint is discarded.\n", (long long)r->line_no);
      break;
    }
    const char *name = p->has_label ? p->label : kPlaceholder;
    int arrow = arrow_after_row(p, p->extensions);
    if (arrow) {
      // The row just read is the indicator's condition.
      drop_zero_terms(p);
      // The condition of an indicator must be one column with coefficient 1, an equals sign and
      // the value 0 or 1, each within 1e-10. "2 z = 1" and "z >= 1" are refused with 1439.
      if (p->ind.size != 1 || std::fabs(p->val[0] - 1.0) > 1e-10 || s != 'E' ||
          (std::fabs(rhs) > 1e-10 && std::fabs(rhs - 1.0) > 1e-10)) {
        p->fail_line(1439);
        result = p->err;
        break;
      }
      // Column, kind and name are taken out now, because parsing the second row clears the
      // parser's results.
      int32_t icol = p->ind[0];
      // The sign tells the value of the condition and the size the arrow: "z = 1 -> ..." gives 1,
      // "z = 0 -> ..." gives -1 and "z = 1 <-> ..." gives 3.
      int32_t kind = std::fabs(rhs) <= 1e-10 ? -arrow : arrow;
      char iname[256];
      snprintf(iname, sizeof iname, "%s", name);
      bool ext = p->extensions;
      // While the conditioned row is parsed, brackets are refused with 1605. The setting is
      // restored at once, so the following rows of the section may use them again.
      p->extensions = false;
      char s2 = 'E';
      double rhs2 = 0.0;
      int r2 = parse_row(p, &s2, &rhs2, false);
      p->extensions = ext;
      if (r2 == ROW_ERROR) {
        result = p->err ? p->err : -1439;
        break;
      }
      // The condition is complete but its row is not. The cursor returns to the start of the
      // condition, so both are parsed again as one unit when the next line is there.
      if (r2 != ROW_DONE && !final) {
        *cur = start;  // the condition's row goes on in the next line
        break;
      }
      if (r2 != ROW_DONE) {
        p->fail_line(1439);
        result = p->err;
        break;
      }
      arrow_after_row(p, false);
      if (!p->had_bracket) {
        int st = add_row(r->inds, iname, s2, rhs2, p);
        if (st) {
          result = st;
          break;
        }
        // The append has already raised the row count, so the new indicator has index rows - 1 in
        // both arrays.
        r->inds->indicator_columns[r->inds->rows - 1] = icol;
        r->inds->indicator_kinds[r->inds->rows - 1] = kind;
      }
      continue;
    }
    if (p->had_bracket) {
      // A quadratic constraint: into the container, with its name (a
      // default one when it has none). Only 'L' and 'G' have a meaning.
      if (s != 'L' && s != 'G') {
        file_error_at_line(r->env, QC_STATUS_BAD_SENSE, p->ln());
        result = -QC_STATUS_BAD_SENSE;
        break;
      }
      int st = add_quad_constraint(r, p, p->has_label ? p->label : nullptr, s, rhs);
      if (st) {
        result = st;
        break;
      }
      continue;
    }
    int st = add_row(target, name, s, rhs, p);
    if (st) {
      result = st;
      break;
    }
  }
  p->~ExprParser();
  mem_free(&p);
  return result;
}

int parse_objective(LpReader *r, Segment *seg, bool commit = true) {
  ExprParser *p = static_cast<ExprParser *>(mem_calloc(1, sizeof(ExprParser)));
  // With commit false the text is only checked. The check still creates columns, but coefficients,
  // constant and name are not stored. Interactive entry checks the whole objective again after
  // every line, and committing each time would add the same coefficients repeatedly.
  if (!p) return ZRVERR_NO_MEMORY;
  new (p) ExprParser();
  p->r = r;
  p->seg = seg;
  p->t = seg->text.data ? seg->text.data : "";
  p->objective = true;
  p->extensions = false;
  char s;
  double rhs;
  int rr = parse_row(p, &s, &rhs, true);
  int result = 0;
  if (rr == ROW_ERROR) {
    result = p->err ? p->err : -1434;
  } else if (commit) {
    if (p->has_label) snprintf(r->objname, sizeof r->objname, "%s", p->label);
    if (p->pending_set) r->objconst = p->pending;
    else if (p->ended_after_sign)
      file_warning(r->env, "Warning, line %lld: Objective ended unexpectedly.\n", (long long)r->line_no);
    int st = r->objacc.resize(r->cols.count(), 0.0);
    // Repeated names are summed: "x + 2 x" leaves 3 for x.
    for (int64_t k = 0; !st && k < p->ind.size; ++k) r->objacc[p->ind[k]] += p->val[k];
    for (int64_t k = 0; !st && k < p->quad.size; ++k) st = r->qobj.push(p->quad[k]);
    result = st;
  }
  p->~ExprParser();
  mem_free(&p);
  return result;
}

// Reads a bound value: optional sign, then inf/infinity or a number.
int bound_value(LpReader *r, const char *text, double *out) {
  // Turns the text after a sense into a value: "-inf" gives -1e20 and "+3" gives 3. The sign is
  // taken off only for comparing the words; a number is parsed from the unshortened text with its
  // sign.
  const char *q = text;
  double sgn = 1.0;
  if (*q == '+' || *q == '-') {
    if (*q == '-') sgn = -1.0;
    ++q;
  }
  if (word_eq(q, "inf") || word_eq(q, "infinity")) {
    *out = sgn * INF;
    return 0;
  }
  // Has to be caught here because the number parser would take empty text as 0 and "x <=" would
  // become a bound of 0.
  if (*text == '\0') {
    file_error(r->env, 1623, (long long)r->line_no);
    return -1623;
  }
  return lpfile_parse_number(r->env, text, r->line_no, r->cls, out);
}

int sense_len(const char *s, char *kind, bool reversed) {
  // Returns how many characters the sense takes, 1 or 2, and the kind of bound it sets on the
  // column. With the number on the left the direction turns: in "3 <= x" the sign alone suggests
  // an upper bound, and reversed makes it the lower bound 3.
  char a = s[0], b = s[1];
  int n;
  char k;
  if ((a == '<' && b == '=') || (a == '=' && b == '<')) {
    k = 'U';
    n = 2;
  } else if ((a == '>' && b == '=') || (a == '=' && b == '>')) {
    k = 'L';
    n = 2;
  } else if (a == '<') {
    k = 'U';
    n = 1;
  } else if (a == '>') {
    k = 'L';
    n = 1;
  } else {
    k = 'B';
    n = 1;
  }
  if (reversed && k != 'B') k = k == 'U' ? 'L' : 'U';
  *kind = k;
  return n;
}

bool is_sense_char(char c) { return c == '<' || c == '>' || c == '='; }

int add_bound(LpReader *r, const char *name, char kind, double v) {
  int64_t j = r->cols.find(name);
  // A name that no earlier section used is not created. It gives a warning and the result 1, which
  // callers turn into success, so the line is ignored. The flag lets interactive entry reject the
  // line instead.
  if (j < 0) {
    r->name_warning(is_name_invalid_exp(name) ? "Warning, line %lld: '%s' not valid identifier.\n"
                                              : "Warning, line %lld: Name '%s' does not exist.\n",
                    name);
    r->unknown_name = true;
    return 1;
  }
  return r->bounds.push(BoundEntry{int32_t(j), kind, v});
}

int parse_bound_line(LpReader *r, const char *line) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(line);
  size_t len = strlen(line);
  // The token buffers are as long as the line buffer, so any part of a line fits into them. They
  // are shared by the section readers, and their contents do not outlast the call.
  char(&nm)[LP_LINE_BUFFER] = r->lb->token[0];
  char(&vt)[LP_LINE_BUFFER] = r->lb->token[1];
  // The name test comes before the number test because 'e' and 'E' belong to both classes. A line
  // that starts with "e1" is thus a bound on a column and not a number.
  if (r->cls[u[0]] & LPCH_NAME_START) {
    const char *sp = line;
    while (*sp && !is_sense_char(*sp)) ++sp;
    if (!*sp) {
      // Without a sense only "free" is possible. The blanks are already gone, so the word is
      // recognised as the last four characters: "x1free" gives the name x1.
      if (len > 3 && word_eq(line + len - 4, "free")) {
        memcpy(nm, line, len - 4);
        nm[len - 4] = '\0';
        int st = add_bound(r, nm, 'L', -INF);
        if (st == 1) return 0;
        // A free column needs two entries. The second takes its column from the one just pushed,
        // which saves another search and is valid because add_bound returned 0.
        if (!st) st = r->bounds.push(BoundEntry{r->bounds[r->bounds.size - 1].col, 'U', INF});
        return st;
      }
      file_error(r->env, 1621, (long long)r->line_no);
      return -1621;
    }
    size_t n = size_t(sp - line);
    memcpy(nm, line, n);
    nm[n] = '\0';
    char kind;
    int sl = sense_len(sp, &kind, false);
    snprintf(vt, sizeof vt, "%s", sp + sl);
    double v;
    int st = bound_value(r, vt, &v);
    if (st) return st;
    st = add_bound(r, nm, kind, v);
    return st == 1 ? 0 : st;
  }
  if (r->cls[u[0]] & LPCH_NUMBER) {
    const char *sp = line;
    while (*sp && !is_sense_char(*sp)) ++sp;
    if (!*sp) {
      file_error(r->env, 1622, (long long)r->line_no);
      return -1622;
    }
    size_t n = size_t(sp - line);
    memcpy(vt, line, n);
    vt[n] = '\0';
    double v1;
    int st = bound_value(r, vt, &v1);
    if (st) return st;
    char k1;
    int sl = sense_len(sp, &k1, true);
    const char *np = sp + sl;
    // Looks for a second sense behind the name. For "-3<=x<=8" the first part stores 'L' with -3,
    // and the second part below stores 'U' with 8.
    const char *sp2 = np;
    while (*sp2 && !is_sense_char(*sp2)) ++sp2;
    memcpy(nm, np, size_t(sp2 - np));
    nm[sp2 - np] = '\0';
    st = add_bound(r, nm, k1, v1);
    if (st == 1) return 0;
    if (st) return st;
    if (*sp2) {
      char k2;
      int sl2 = sense_len(sp2, &k2, false);
      // The two senses fit when they limit opposite sides, as in "-3<=x<=8" or "8>=x>=-3".
      // Otherwise a warning is printed, but both bounds are stored all the same and the later one
      // wins where they concern the same side.
      if ((k1 == 'L') != (k2 == 'U') || k1 == 'B' || k2 == 'B')
        file_warning(r->env, "Warning, line %lld: Possible sense conflict.\n", (long long)r->line_no);
      double v2;
      st = bound_value(r, sp2 + sl2, &v2);
      if (st) return st;
      st = add_bound(r, nm, k2, v2);
      return st == 1 ? 0 : st;
    }
    return 0;
  }
  file_error(r->env, 1623, (long long)r->line_no);
  return -1623;
}

int read_bounds(LpReader *r, int *kind) {
  int k;
  const char *line = r->lb->line;
  if (line[0] == '\0') k = r->next(65, false);
  else k = LPKW_LINE;
  while (k == LPKW_LINE) {
    if (r->lb->line[0]) {
      LpReader::Mark before = r->mark();
      r->unknown_name = false;
      int st = parse_bound_line(r, r->lb->line);
      // Typed input is rejected for an unknown name too, although the parser reported success,
      // while a file read goes on after the warning. Undoing the line also takes back the first
      // half of a double bound and the count of its warnings.
      if ((st && r->retry(st)) || (!st && r->interactive && r->unknown_name)) {
        r->undo(before);
        r->reenter();
        st = 0;
      }
      if (st) return st;
    }
    k = r->next(65, false);
  }
  *kind = k;
  return k == LPKW_ERROR ? r->status : 0;
}

int read_types(LpReader *r, int *kind) {
  int k = *kind;
  char cur = k == LPKW_INT ? 'I' : k == LPKW_BIN ? 'B' : k == LPKW_GEN ? 'G' : 'S';
  // Blanks are kept in these sections because they are all that separates the names. Any number of
  // names may stand on a line.
  k = r->lb->line[0] ? LPKW_LINE : r->next(65, true);
  for (;;) {
    if (k == LPKW_LINE) {
      char *p = r->lb->line;
      while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        char *e = p;
        while (*e && *e != ' ') ++e;
        // The line is cut in place at the end of the name and mended afterwards, so the outer loop
        // can go on from the same spot.
        char save = *e;
        *e = '\0';
        int64_t j = r->cols.find(p);
        if (j >= 0) {
          int st = r->types.push(TypeEntry{int32_t(j), cur});
          if (st) return st;
        } else {
          bool bad = (r->cls[static_cast<unsigned char>(p[0])] & LPCH_NUMBER) && !(p[0] == 'e' || p[0] == 'E');
          r->name_warning(bad || is_name_invalid_exp(p) ? "Warning, line %lld: '%s' not valid identifier.\n"
                                                        : "Warning, line %lld: Name '%s' does not exist.\n",
                          p);
        }
        *e = save;
        p = e;
      }
    } else if (k >= LPKW_INT && k <= LPKW_SEMI) {
      // The type sections may follow each other in any order and repeat. Each keyword merely
      // changes the letter for the names after it; another keyword ends the loop and is passed
      // back.
      cur = k == LPKW_INT ? 'I' : k == LPKW_BIN ? 'B' : k == LPKW_GEN ? 'G' : 'S';
    } else {
      break;
    }
    k = r->next(65, true);
  }
  *kind = k;
  return k == LPKW_ERROR ? r->status : 0;
}

// SOS tokens.
enum { TK_EOL, TK_WORD, TK_COLON, TK_DCOLON, TK_SETTYPE };

int sos_token(LpReader *r, const char *&p, char *tok) {
  while (*p == ' ') ++p;
  if (!*p) return TK_EOL;
  char *o = tok;
  // A sign separated from its number by blanks is glued to it: "- 5" gives "-5". A sign directly
  // in front of a number is returned alone as a word, and read_sos_line joins the two.
  if ((*p == '+' || *p == '-') && p[1] == ' ') {
    *o++ = *p++;
    while (*p == ' ') ++p;
  }
  if (*p == ':') {
    if (p[1] == ':') {
      p += 2;
      strcpy(tok, "::");
      return TK_DCOLON;
    }
    ++p;
    strcpy(tok, ":");
    return TK_COLON;
  }
  const char *a = p;
  while (*p && !(r->cls[static_cast<unsigned char>(*p)] & (LPCH_SPACE | LPCH_DELIM))) *o++ = *p++;
  // A delimiter at the start of a token is returned as a word of one character. Without this p
  // would not move and callers would loop forever.
  if (p == a && *p) {
    *o++ = *p++;
    *o = '\0';
    return TK_WORD;
  }
  // The word loop stops at the sign of an exponent, since signs are delimiters. This continuation
  // picks it up, so "1e-5" stays one token instead of "1e" and a rest.
  if (*p && (r->cls[static_cast<unsigned char>(*p)] & LPCH_DELIM) && *p != ' ' && *p != ':')
    while (*p && (r->cls[static_cast<unsigned char>(*p)] & LPCH_NUMBER)) *o++ = *p++;
  *o = '\0';
  if (o - tok == 2 && (tok[0] == 's' || tok[0] == 'S') && (tok[1] == '1' || tok[1] == '2')) return TK_SETTYPE;
  return TK_WORD;
}

enum { EXPECT_MEMBER, AFTER_MEMBER, EXPECT_WEIGHT };

// One line of the SOS section: set headers, members and weights.
int read_sos_line(LpReader *r, int *state_io, bool *skip_io) {
  char(&tok)[LP_LINE_BUFFER] = r->lb->token[2];
  char(&t2)[LP_LINE_BUFFER] = r->lb->token[3];
  char(&t3)[LP_LINE_BUFFER] = r->lb->token[4];
  char(&t4)[LP_LINE_BUFFER] = r->lb->token[5];
  int &state = *state_io;
  bool &skip_weight = *skip_io;
  const char *p = r->lb->line;
  if (state != EXPECT_WEIGHT) {
    // Headers are looked for on a copy of the position. For "x1:1" the third token is no set type,
    // so p stays where it was and the text is read as member and weight. "s: S1::" matches and
    // moves p behind the header.
    const char *q = p;
    int a = sos_token(r, q, tok);
    int b = a == TK_EOL ? TK_EOL : sos_token(r, q, t2);
    if ((a == TK_WORD || a == TK_SETTYPE) && b == TK_COLON) {
      int c = sos_token(r, q, t3);
      int d = c == TK_SETTYPE ? sos_token(r, q, t4) : TK_EOL;
      if (c == TK_SETTYPE && d == TK_DCOLON) {
        if (strlen(tok) > size_t(FILE_NAME_LIMIT)) {
          return file_too_long_at_line(r->env, r->line_no, "Name", tok, int64_t(strlen(tok)), FILE_NAME_LIMIT);
        }
        int st = r->sosnames.add(tok);
        if (!st) st = r->sostype.push(t3[1]);
        // The set begins at the current number of members. Members read from here on belong to it
        // until the next header.
        if (!st) st = r->sosbeg.push(r->sosmem.size);
        if (st) return st;
        p = q;
        state = EXPECT_MEMBER;
      }
    } else if (a == TK_SETTYPE && b == TK_DCOLON) {
      int st = r->sosnames.add(kPlaceholder);
      if (!st) st = r->sostype.push(tok[1]);
      if (!st) st = r->sosbeg.push(r->sosmem.size);
      if (st) return st;
      p = q;
      state = EXPECT_MEMBER;
    }
  }
  for (;;) {
    int tk = sos_token(r, p, tok);
    if (tk == TK_EOL) break;
    if (state == EXPECT_WEIGHT) {
      double sign = 1.0;
      // A signed weight: the sign stands apart from the number.
      if (strlen(tok) == 1 && (r->cls[static_cast<unsigned char>(tok[0])] & LPCH_SIGN)) {
        const char *q = p;
        const char s0 = tok[0];
        // The sign and the number arrived as two tokens. They are joined by taking over the second
        // token and remembering the sign; p moves on only if the second token is neither a sign
        // nor a sense.
        if (sos_token(r, q, t2) != TK_EOL && (r->cls[static_cast<unsigned char>(t2[0])] & LPCH_SIGN) == 0 &&
            (r->cls[static_cast<unsigned char>(t2[0])] & LPCH_SENSE) == 0) {
          sign = s0 == '-' ? -1.0 : 1.0;
          memcpy(tok, t2, sizeof tok);
          p = q;
        }
      }
      if (strlen(tok) == 1 && (r->cls[static_cast<unsigned char>(tok[0])] & (LPCH_SIGN | LPCH_SENSE))) {
        file_error(r->env, 1434, (long long)r->line_no, tok);
        return -1434;
      }
      double w;
      int st = lpfile_parse_number(r->env, tok, r->line_no, r->cls, &w);
      w *= sign;
      if (st) return st;
      // The weight belongs to the last stored member. After an unknown name nothing was stored,
      // and without skip_weight its weight would overwrite that of the member before it.
      if (!skip_weight && r->soswt.size > 0) r->soswt[r->soswt.size - 1] = w;
      skip_weight = false;
      state = EXPECT_MEMBER;
      continue;
    }
    if (state == AFTER_MEMBER && tk == TK_COLON) {
      // The state outlives the line, so a line may end with the colon and the next one begin with
      // the weight.
      state = EXPECT_WEIGHT;
      continue;
    }
    if (!(r->cls[static_cast<unsigned char>(tok[0])] & LPCH_NAME_START) || (tk != TK_WORD && tk != TK_SETTYPE)) {
      file_error(r->env, 1616, (long long)r->line_no, int(static_cast<unsigned char>(tok[0])));
      return -1616;
    }
    int64_t j = r->cols.find(tok);
    if (j >= 0) {
      int st = r->sosmem.push(int32_t(j));
      // Keeps the weights as long as the members. A member without a weight keeps 0.
      if (!st) st = r->soswt.push(0.0);
      if (st) return st;
      skip_weight = false;
    } else {
      r->name_warning(is_name_invalid_exp(tok) ? "Warning, line %lld: '%s' not valid identifier.\n"
                                               : "Warning, line %lld: Name '%s' does not exist.\n",
                      tok);
      skip_weight = true;
    }
    state = AFTER_MEMBER;
  }
  return 0;
}

int read_sos(LpReader *r, int *kind) {
  int state = EXPECT_MEMBER;
  bool skip_weight = false;
  int k = r->lb->line[0] ? LPKW_LINE : r->next(16, true);
  while (k == LPKW_LINE) {
    // A rejected line is taken back whole in interactive entry.
    LpReader::Mark before = r->mark();
    int state_before = state;
    bool skip_before = skip_weight;
    // A line can begin with the weight of a member from the line before. Undoing restores only the
    // sizes, so this overwritten value has to be saved and put back separately.
    double weight_before = r->soswt.size > 0 ? r->soswt[r->soswt.size - 1] : 0.0;
    int st = read_sos_line(r, &state, &skip_weight);
    if (st && r->retry(st)) {
      r->undo(before);
      if (r->soswt.size > 0) r->soswt[r->soswt.size - 1] = weight_before;
      state = state_before;
      skip_weight = skip_before;
      r->reenter();
      st = 0;
    }
    if (st) return st;
    k = r->next(16, true);
  }
  *kind = k;
  return k == LPKW_ERROR ? r->status : 0;
}

// Replaces placeholder names by default names past the highest letter-N in
// use among the set, the extra name and the extra list (the names of the
// model that additions continue).
int finish_names(FileNames *names, char letter, const char *extra, char *const *list = nullptr,
                 int64_t nlist = 0) {
  // New names are the letter followed by top plus the position in the set, counted from 1. With
  // the names c5, none, none the highest number is 5 and the others become c7 and c8. As each
  // number exceeds top and no position repeats, a new name cannot meet one already scanned.
  int64_t top = 0;
  auto scan = [&](const char *nm) {
    if (!nm || nm[0] != letter || !(nm[1] >= '0' && nm[1] <= '9')) return;
    int64_t v = 0;
    const char *q = nm + 1;
    for (; *q >= '0' && *q <= '9'; ++q)
      if (v < 100000000000) v = v * 10 + (*q - '0');
    if (*q == '\0' && v > top) top = v;
  };
  bool any = false;
  for (int64_t i = 0; i < names->count(); ++i) {
    scan(names->get(i));
    if (names->get(i)[0] == '*') any = true;
  }
  if (!any) return 0;
  scan(extra);
  for (int64_t i = 0; i < nlist; ++i) scan(list[i]);
  // The set is built anew and then copied back, because a default name can differ in length from
  // the placeholder.
  FileNames out;
  char buf[40];
  for (int64_t i = 0; i < names->count(); ++i) {
    const char *nm = names->get(i);
    if (nm[0] == '*') {
      snprintf(buf, sizeof buf, "%c%lld", letter, (long long)(top + i + 1));
      nm = buf;
    }
    int st = out.add(nm);
    if (st) return st;
  }
  names->clear();
  for (int64_t i = 0; i < out.count(); ++i) {
    int st = names->add(out.get(i));
    if (st) return st;
  }
  return 0;
}

void warn_repeats(Environment *env, FileNames *names, const char *word) {
  if (names->count() < 2) return;
  if (names->build_index()) return;
  int64_t shown = 0, more = 0;
  // The search returns the first position of a name, so an entry found at another position is a
  // repeat. Repeats only cause warnings, of which the first five are printed and the rest counted.
  for (int64_t i = 0; i < names->count(); ++i)
    if (names->find(names->get(i)) != i) {
      if (shown < 5) {
        file_warning(env, "%s '%.255s' repeats.\n", word, names->get(i));
        ++shown;
      } else {
        ++more;
      }
    }
  if (more) file_warning(env, "%lld repeated %c%s warnings not printed.\n", (long long)more, lower(word[0]), word + 1);
}

// The same for a name set.
void warn_repeat_set(Environment *env, NameSet *names, const char *word) {
  FileNames copy;
  for (int32_t i = 0; i < nameset_count(names); ++i)
    if (copy.add(nameset_get(names, i))) return;
  warn_repeats(env, &copy, word);
}

// The objective bracket is half of x'Qx: a term a x^2 is the diagonal
// entry a, a term a x * y the two entries a / 2 at (x, y) and (y, x).
// Repeated pairs are summed.
int quad_objective(LpReader *r, int32_t n, ReadModel *m) {
  int64_t nt = 0;
  // Counts the matrix entries beforehand: one for a square, two for a product of different
  // columns. The later pushes rely on the space reserved from this count.
  for (int64_t k = 0; k < r->qobj.size; ++k) nt += r->qobj[k].a == r->qobj[k].b ? 1 : 2;
  FileVec<int32_t> rows, cols, cnt;
  FileVec<double> vals;
  FileVec<int64_t> beg, work;
  int st = rows.reserve(nt);
  if (!st) st = cols.reserve(nt);
  if (!st) st = vals.reserve(nt);
  if (!st) st = beg.resize(int64_t(n) + 1, 0);
  if (!st) st = cnt.resize(int64_t(n) + 1, 0);
  if (!st) st = work.resize(int64_t(n) + 1, 0);
  if (st) return st;
  for (int64_t k = 0; k < r->qobj.size; ++k) {
    const QuadTerm &t = r->qobj[k];
    if (t.a == t.b) {
      rows.push(t.a);
      cols.push(t.a);
      vals.push(t.v);
      continue;
    }
    // A term 4 x * y becomes 2 at (x, y) and 2 at (y, x), so that the sum over both entries gives
    // the term back. A square above goes in undivided.
    rows.push(t.a);
    cols.push(t.b);
    vals.push(t.v / 2);
    rows.push(t.b);
    cols.push(t.a);
    vals.push(t.v / 2);
  }
  int32_t dc = 0, dr = 0;
  st = qp_triplets_to_columns(nt, n, beg.data, cnt.data, rows.data, vals.data, cols.data, work.data, true, &dc,
                              &dr);
  if (st) return st;
  // The number of entries is counted again because repeated pairs have been merged, so it can be
  // smaller than the number of triplets.
  int64_t nz = 0;
  for (int32_t j = 0; j < n; ++j) nz += cnt[j];
  m->has_q = 1;
  m->qnz = nz;
  beg.size = n;
  cnt.size = n;
  m->qbeg = beg.release(int64_t(n) + 1, nt);
  m->qcnt = cnt.release(int64_t(n) + 1, 0);
  m->qind = rows.release(nt + 1, 0);
  m->qval = vals.release(nt + 1, 0.0);
  return m->qbeg && m->qcnt && m->qind && m->qval ? 0 : ZRVERR_NO_MEMORY;
}

int assemble(LpReader *r, ReadModel *m, const ReadHints *hints) {
  int32_t n = int32_t(r->cols.count());
  FileRowSet *rows = r->rows;
  int32_t nr = rows->rows;
  if (n > 2100000000) return 1432;
  m->ncols = n;
  m->nrows = nr;
  m->objsen = r->objsen;
  m->objconst = r->objconst;
  // Turns the collected records into the arrays of the model. The order matters: duplicates are
  // merged before columns are counted, bounds are applied before types, which test them, and the
  // column names are handed over last because earlier steps still read them.
  FileVec<double> obj, rhs, lbv, ubv;
  FileVec<char> sense, ctype;
  int st = obj.resize(n, 0.0);
  for (int64_t j = 0; !st && j < r->objacc.size && j < n; ++j) obj[j] = r->objacc[j];
  if (!st) st = rhs.resize(nr, 0.0);
  if (!st) st = sense.resize(nr, 'E');
  for (int32_t i = 0; !st && i < nr; ++i) {
    rhs[i] = rows->rhs[i];
    sense[i] = rows->senses[i];
  }
  if (st) return st;
  // Transpose the rows; repeated columns within a row are summed.
  st = rowset_merge_duplicates(rows, n, env_counter(r->env));
  if (st) return st;
  FileVec<int64_t> beg;
  FileVec<int32_t> cnt, ind;
  FileVec<double> val;
  st = beg.resize(int64_t(n) + 1, 0);
  if (!st) st = cnt.resize(n, 0);
  if (st) return st;
  int64_t nz = rows->starts[nr];
  // Transposes rows to columns by counting. Column counts 2 and 1 give the starts 0, 2 and 3; then
  // each entry goes to the next free place of its column. As the rows are visited in order, the
  // row indices within a column rise.
  for (int64_t q = 0; q < nz; ++q) cnt[rows->indices[q]] += 1;
  for (int32_t j = 0; j < n; ++j) beg[j + 1] = beg[j] + cnt[j];
  st = ind.resize(nz, 0);
  if (!st) st = val.resize(nz, 0.0);
  if (st) return st;
  {
    FileVec<int64_t> fill;
    st = fill.resize(n, 0);
    if (st) return st;
    for (int32_t j = 0; j < n; ++j) fill[j] = beg[j];
    for (int32_t i = 0; i < nr; ++i)
      for (int64_t q = rows->starts[i]; q < rows->starts[i + 1]; ++q) {
        int64_t p = fill[rows->indices[q]]++;
        ind[p] = i;
        val[p] = rows->values[q];
      }
  }
  // Row names.
  st = finish_names(rows->names, 'c', r->objname);
  if (st) return st;
  warn_repeats(r->env, rows->names, "Row");
  // Extra row sets.
  struct Extra {
    FileRowSet **set;
    FileRowSet **out;
    char letter;
    const char *word;
  } extras[] = {{&r->cuts, &m->usercuts, 'u', "User Cut"},
                {&r->lazy, &m->lazycons, 'l', "Lazy Constraint"},
                {&r->inds, &m->indicators, 'i', "Indicator"}};
  // Only sets with rows are handed to the model. Clearing the reader's pointer passes the
  // ownership; without it the destructor would free the set a second time. Empty sets stay with
  // the reader and end with it.
  for (const Extra &e : extras) {
    if (*e.set && (*e.set)->rows > 0) {
      st = rowset_merge_duplicates(*e.set, n, env_counter(r->env));
      if (!st) st = finish_names((*e.set)->names, e.letter, nullptr);
      if (st) return st;
      warn_repeats(r->env, (*e.set)->names, e.word);
      *e.out = *e.set;
      *e.set = nullptr;
    }
  }
  // Bounds in file order.
  st = lbv.resize(n, 0.0);
  if (!st) st = ubv.resize(n, INF);
  if (st) return st;
  FileVec<unsigned char> given;
  st = given.resize(n, 0);
  if (st) return st;
  // Later lines overwrite earlier ones. The default is 0 to 1e20, and the given flag records that
  // some bound was stated, even if it equals the default; the type rules below depend on it.
  for (int64_t k = 0; k < r->bounds.size; ++k) {
    const BoundEntry &b = r->bounds[k];
    if (b.kind == 'L' || b.kind == 'B') lbv[b.col] = b.v;
    if (b.kind == 'U' || b.kind == 'B') ubv[b.col] = b.v;
    given[b.col] = 1;
  }
  bool any_type = false;
  if (r->types.size > 0) {
    st = ctype.resize(n, 'C');
    if (st) return st;
    bool bin_warn = false;
    // Entries act in file order and can combine: a column listed as general and as semi-continuous
    // becomes 'N' in either order.
    for (int64_t k = 0; k < r->types.size; ++k) {
      int32_t j = r->types[k].col;
      char &t = ctype[j];
      switch (r->types[k].type) {
        case 'G':
          t = t == 'S' ? 'N' : 'I';
          break;
        case 'B':
          t = 'B';
          // A fixed column keeps its bounds when declared binary, and only a value other than 0 or
          // 1 is warned about. A column without stated bounds gets 0 to 1. Any other stated range
          // is kept and warned about once for the whole model.
          if (std::fabs(ubv[j] - lbv[j]) <= 1e-10) {
            if (std::fabs(lbv[j]) > 1e-10 && std::fabs(lbv[j] - 1.0) > 1e-10) bin_warn = true;
          } else if (!given[j]) {
            lbv[j] = 0.0;
            ubv[j] = 1.0;
          } else if (!(lbv[j] == 0.0 && ubv[j] == 1.0)) {
            bin_warn = true;
          }
          break;
        case 'I':
          // A name from the integer section without stated bounds becomes binary with upper bound
          // 1, not a general integer. With stated bounds it is binary for exactly 0 to 1 and 'I'
          // otherwise. The general section does not have this rule.
          if (given[j]) {
            t = (lbv[j] == 0.0 && ubv[j] == 1.0) ? 'B' : 'I';
          } else {
            ubv[j] = 1.0;
            t = 'B';
          }
          break;
        case 'S':
          t = t == 'I' ? 'N' : 'S';
          break;
      }
    }
    if (bin_warn) file_warning(r->env, "Warning:  Binary variables declared with bounds other than 0 and 1.\n");
    for (int32_t j = 0; j < n; ++j)
      if (ctype[j] != 'C') any_type = true;
  }
  // Special ordered sets (members before the first set are dropped).
  if (r->sostype.size > 0) {
    int64_t first = r->sosbeg[0];
    // The closing start is pushed before the shift below so that it is moved along. With starts 2
    // and 5 and seven members, the list becomes 2, 5, 7 and then 0, 3, 5 after the two stray
    // members are dropped.
    st = r->sosbeg.push(r->sosmem.size);
    if (st) return st;
    if (first > 0) {
      for (int64_t q = first; q < r->sosmem.size; ++q) {
        r->sosmem[q - first] = r->sosmem[q];
        r->soswt[q - first] = r->soswt[q];
      }
      r->sosmem.size -= first;
      r->soswt.size -= first;
      for (int64_t s = 0; s < r->sosbeg.size; ++s) r->sosbeg[s] -= first;
    }
    st = finish_names(&r->sosnames, 's', nullptr);
    if (st) return st;
    warn_repeats(r->env, &r->sosnames, "SOS");
    ReadSets sets = {&r->sosnames, &r->sostype, &r->sosbeg, &r->sosmem, &r->soswt};
    readsets_default_weights(r->env, &sets);
    st = readsets_take(&sets, m);
    if (st) return st;
    // Special ordered sets need a type array even when every column is continuous, so one filled
    // with 'C' is made and any_type is set.
    if (!ctype.data) {
      st = ctype.resize(n, 'C');
      if (st) return st;
    }
    any_type = true;
  }
  if (m->indicators) {
    // Indicator columns become binary.
    FileVec<char *> cn;
    st = cn.reserve(n > 0 ? n : 1);
    if (!st && !ctype.data) st = ctype.resize(n, 'C');
    if (st) return st;
    // These pointers are borrowed from the reader's column names, so the check has to run before
    // those names are handed to the model.
    for (int32_t j = 0; j < n; ++j) cn.push(const_cast<char *>(r->cols.get(j)));
    st = mps_check_indicator_vars(r->env, cn.data, m->indicators->indicator_columns, m->indicators->rows,
                                  ctype.data, lbv.data, ubv.data);
    if (st) return st;
    any_type = true;
  }
  if (r->qobj.size > 0) {
    st = quad_objective(r, n, m);
    if (st) return st;
  }
  if (r->qc) {
    if (r->qc->names) warn_repeat_set(r->env, r->qc->names, "Quadratic constraint");
    m->qc = r->qc;
    r->qc = nullptr;
  }
  ReadArrays arrays = {&obj, &lbv, &ubv, any_type ? &ctype : nullptr, &beg,       &ind,     &val,
                       &rhs, nullptr, &sense,                         &r->cols, rows->names, 0, 0};
  st = readmodel_take_arrays(m, n, nr, &arrays, hints);
  if (st) return st;
  auto dup = [](const char *s) {
    size_t k = strlen(s) + 1;
    char *c = static_cast<char *>(mem_alloc(k));
    if (c) memcpy(c, s, k);
    return c;
  };
  m->objname = dup(r->objname);
  m->probname = dup("");
  if (!m->objname || !m->probname) return ZRVERR_NO_MEMORY;
  return 0;
}

// Interactive entry parses each constraint line as it comes: rows it
// completes are kept, and a line that fails is taken back whole (with the
// names it brought) and asked for again.
int take_constraint_line(LpReader *r, Segment *seg, int section, SegmentCursor *cur) {
  LpReader::Mark before = r->mark();
  // The parser works on a copy of the cursor. The caller's cursor advances only if the line was
  // accepted, so after a rejection parsing starts again at the same place. An unfinished row
  // counts as accepted and leaves the cursor at its start.
  SegmentCursor c = *cur;
  int st = parse_constraints(r, seg, section, &c, false);
  if (!st) {
    *cur = c;
    return 0;
  }
  if (!r->retry(st)) return st;
  r->undo(before);
  seg->drop_last_line();
  r->reenter();
  return 0;
}

// The constraint sections from the keyword k on; the current line may hold
// the first text of the section. On return k is the keyword that ended them.
int read_constraint_sections(LpReader *r, int *kind) {
  int k = *kind;
  Segment seg;
  int st = 0;
  while (k == LPKW_SUBJECT_TO || k == LPKW_USER_CUTS || k == LPKW_LAZY) {
    int section = k;
    seg.clear();
    SegmentCursor cur;
    // The text behind the section keyword is already in the buffer and is added first. When there
    // is none, the loop begins by reading.
    bool line = r->lb->line[0] != '\0';
    for (;;) {
      if (line) {
        st = seg.add(r->lb->line, r->line_no);
        if (!st && r->interactive) st = take_constraint_line(r, &seg, section, &cur);
        if (st) return st;
      }
      k = r->next(32, true);
      if (k != LPKW_LINE) break;
      line = true;
    }
    if (k == LPKW_ERROR) return r->status;
    // From a file the whole section is parsed here in one go, from the start of the segment. In
    // interactive entry the complete rows are already stored, and the cursor leaves only an
    // unfinished one, which is now discarded.
    st = parse_constraints(r, &seg, section, &cur, true);
    if (st) return st;
  }
  *kind = k;
  return 0;
}

// Bounds, type sections and SOS, each when its keyword comes.
int read_tail_sections(LpReader *r, int *kind) {
  int st = 0;
  // The sections are expected in the order bounds, types, SOS, and each may be missing. Every
  // reader leaves the keyword that ended it in *kind, which the next test looks at.
  if (*kind == LPKW_BOUNDS) {
    // Clears the keyword's line, since the section readers take text in the buffer for their first
    // line.
    r->lb->line[0] = '\0';
    st = read_bounds(r, kind);
    if (st) return st;
  }
  if (*kind >= LPKW_INT && *kind <= LPKW_SEMI) {
    r->lb->line[0] = '\0';
    st = read_types(r, kind);
    if (st) return st;
  }
  if (*kind == LPKW_SOS) {
    r->lb->line[0] = '\0';
    st = read_sos(r, kind);
    if (st) return st;
  }
  return *kind == LPKW_ERROR ? r->status : 0;
}

int read_body(LpReader *r, ReadModel *m, const ReadHints *hints) {
  int st = 0;
  // All four row sets exist from the start, even if they stay empty, because the parser and mark()
  // work on them without knowing which sections will come.
  r->rows = rowset_create(1000, 10000, 'c', 0, &st);
  if (!st) r->cuts = rowset_create(100, 1000, 'u', 0, &st);
  if (!st) r->lazy = rowset_create(100, 1000, 'l', 0, &st);
  if (!st) r->inds = rowset_create(100, 1000, 'i', 1, &st);
  if (!st) st = r->cols.build_index();
  if (st) return st;
  if (r->interactive) {
    msg_printf(r->prompt, "Enter new problem ['end' on a separate line terminates]:\n");
    msg_flush_channel(r->prompt);
  }
  // First keyword: the objective. From a file, lines before it are skipped;
  // typed in, the first line must hold it.
  int k;
  do {
    k = r->next(0, true);
  } while (k == LPKW_LINE && !r->interactive);
  if (k == LPKW_ERROR) return r->status;
  // Reached at the end of the input without an objective keyword, and in interactive entry when
  // the first line does not begin with one.
  if (k != LPKW_MINIMIZE && k != LPKW_MAXIMIZE) return 1436;
  r->objsen = k == LPKW_MAXIMIZE ? -1 : 1;
  Segment seg;
  for (bool first = true;; first = false) {
    st = seg.add(r->lb->line, r->line_no);
    if (st) return st;
    if (r->interactive) {
      // A failing objective line is asked for again, unless it is the line
      // of the keyword itself.
      LpReader::Mark before = r->mark();
      st = parse_objective(r, &seg, false);
      if (st && (first || !r->retry(st))) return st;
      if (st) {
        r->undo(before);
        seg.drop_last_line();
        r->reenter();
      }
    }
    k = r->next(32, true);
    if (k != LPKW_LINE) break;
  }
  if (k == LPKW_ERROR) return r->status;
  // The single committed parse, made once all objective lines are known. It has to come before the
  // constraints so that the objective's columns are numbered first.
  st = parse_objective(r, &seg);
  if (!st) st = read_constraint_sections(r, &k);
  if (!st) st = read_tail_sections(r, &k);
  if (st) return st;
  if (k != LPKW_END) file_warning(r->env, "Warning: 'End' missing.\n");
  return assemble(r, m, hints);
}

// A reader on the source (typed in when it is the standard input); nullptr
// when memory fails.
LpReader *reader_new(Environment *env, FileLineSource *src, Channel *prompt) {
  LpReader *r = static_cast<LpReader *>(mem_calloc(1, sizeof(LpReader)));
  if (!r) return nullptr;
  new (r) LpReader();
  r->env = env;
  r->src = src;
  // Interactive entry is recognised by the stream being standard input itself. A memory source has
  // no stream and is never interactive.
  r->interactive = src->stream && io_is_file(src->stream, stdin);
  r->prompt = prompt;
  r->lb = static_cast<LpLineBuffer *>(mem_calloc(1, sizeof(LpLineBuffer)));
  if (!r->lb) {
    r->~LpReader();
    mem_free(&r);
    return nullptr;
  }
  lpfile_init_char_classes(r->cls);
  return r;
}

// Ends a read with status st: the count of name warnings not printed, and
// the reader freed.
int reader_end(LpReader **pr, int st) {
  LpReader *r = *pr;
  // Called after failed reads too, so the summary of suppressed warnings is printed in either
  // case. The line buffer is freed here because the destructor does not do it.
  if (r->name_warnings > 20)
    file_warning(r->env, "%lld name warnings not printed.\n", (long long)(r->name_warnings - 20));
  mem_free(&r->lb);
  r->~LpReader();
  mem_free(pr);
  return st;
}

}  // namespace

int lpfile_read(Environment *env, const char *filename, FileLineSource *src, ReadModel *m,
                const ReadHints *hints, Channel *prompt) {
  if (!m || !src) return ZRVERR_NULL_POINTER;
  // The model is initialised before anything else can fail, so it is in a defined state even when
  // the environment is missing.
  readmodel_init(m);
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  LpReader *r = reader_new(env, src, prompt);
  if (!r) return ZRVERR_NO_MEMORY;
  int st = read_body(r, m, hints);
  (void)filename;
  st = reader_end(&r, st);
  // Parts already handed to the model are freed here after a failure, and those still with the
  // reader were freed by reader_end. No partly filled model is returned.
  if (st) readmodel_free(m);
  return st;
}

void lpadditions_free(LpAdditions *a) {
  mem_free(&a->newcolname);
  mem_free(&a->newcolpool);
  rowset_free(&a->rows);
  mem_free(&a->bound_col);
  mem_free(&a->bound_kind);
  mem_free(&a->bound_val);
  mem_free(&a->type_col);
  mem_free(&a->type_letter);
  mem_free(&a->sostype);
  mem_free(&a->sosbeg);
  mem_free(&a->sosind);
  mem_free(&a->soswt);
  mem_free(&a->sosname);
  mem_free(&a->sospool);
  rowset_free(&a->usercuts);
  rowset_free(&a->lazycons);
  rowset_free(&a->indicators);
  qc_data_free(&a->qc, nullptr);
  // Leaves the structure zeroed, the state in which lpfile_read_add starts to fill it, so no
  // pointer to freed memory remains.
  memset(a, 0, sizeof *a);
}

namespace {

int read_add_body(LpReader *r, const LpAddTarget *tg, LpAdditions *a) {
  int st = 0;
  r->rows = rowset_create(10, 100, 'c', 0, &st);
  if (!st) r->cuts = rowset_create(100, 1000, 'u', 0, &st);
  if (!st) r->lazy = rowset_create(100, 1000, 'l', 0, &st);
  if (!st) r->inds = rowset_create(100, 1000, 'i', 1, &st);
  if (!st) st = r->cols.build_index();
  // The model's columns are entered first and in order. Known names therefore resolve to the
  // model's own indices, and names that are new get indices from ncols upwards, which is how new
  // columns are told apart below.
  for (int32_t j = 0; !st && j < tg->ncols; ++j) st = r->cols.add(tg->colname[j] ? tg->colname[j] : "");
  if (st) return st;
  // New quadratic constraints are named past the model's default names.
  if (tg->qc && tg->qc->count > 0) {
    r->qc = qc_data_new();
    if (!r->qc) return ZRVERR_NO_MEMORY;
    if ((st = qc_data_name_all(r->qc))) return st;
    nameset_set_default_counter(r->qc->names, qc_default_name_top(tg->qc));
  }
  if (r->interactive) {
    msg_printf(r->prompt, "Enter new constraints and bounds ['end' terminates]:\n");
    msg_flush_channel(r->prompt);
  }
  // Constraints may come before any section keyword.
  int k = r->next(32, true);
  // A plain constraint as the first line is treated as if SUBJECT TO had come before it. Its text
  // is still in the line buffer, where read_constraint_sections looks for the first text of the
  // section.
  if (k == LPKW_LINE) k = LPKW_SUBJECT_TO;
  st = read_constraint_sections(r, &k);
  if (!st) st = read_tail_sections(r, &k);
  if (st) return st;
  int32_t n = int32_t(r->cols.count());
  // New rows, named past the model's own default names.
  if (r->rows->rows > 0) {
    st = rowset_merge_duplicates(r->rows, n, env_counter(r->env));
    // The model's row names and objective name are scanned as well: if the model has c1 to c8 and
    // one unnamed row is added, it becomes c9.
    if (!st) st = finish_names(r->rows->names, 'c', tg->objname, tg->rowname, tg->nrows);
    if (st) return st;
    a->rows = r->rows;
    r->rows = nullptr;
  }
  struct Extra {
    FileRowSet **set;
    FileRowSet **out;
    char letter;
  } extras[] = {{&r->cuts, &a->usercuts, 'u'}, {&r->lazy, &a->lazycons, 'l'}, {&r->inds, &a->indicators, 'i'}};
  for (const Extra &e : extras)
    if ((*e.set)->rows > 0) {
      st = rowset_merge_duplicates(*e.set, n, env_counter(r->env));
      if (!st) st = finish_names((*e.set)->names, e.letter, nullptr);
      if (st) return st;
      *e.out = *e.set;
      *e.set = nullptr;
    }
  if (r->qc && r->qc->count > 0) {
    a->qc = r->qc;
    r->qc = nullptr;
  }
  // New columns.
  a->ncols_new = n - tg->ncols;
  if (a->ncols_new > 0) {
    FileNames fresh;
    for (int32_t j = tg->ncols; j < n; ++j) {
      st = fresh.add(r->cols.get(j));
      if (st) return st;
    }
    st = fresh.release(&a->newcolname, &a->newcolpool);
    if (st) return st;
  }
  // Binary declarations of new columns without a bound get upper bound 1.
  for (int64_t t = 0; t < r->types.size; ++t) {
    int32_t j = r->types[t].col;
    if (r->types[t].type != 'B' || j < tg->ncols) continue;
    bool bounded = false;
    // The search includes the bounds added by this loop itself, so a column declared binary twice
    // gets just one extra bound. Columns of the existing model are left alone.
    for (int64_t q = 0; q < r->bounds.size && !bounded; ++q) bounded = r->bounds[q].col == j;
    if (!bounded) {
      st = r->bounds.push(BoundEntry{j, 'U', 1.0});
      if (st) return st;
    }
  }
  // Counted only now, since the loop above may have added bounds. The records go out as parallel
  // arrays in file order and are not resolved into final bounds as in assemble.
  a->nbounds = r->bounds.size;
  if (a->nbounds > 0) {
    FileVec<int32_t> c;
    FileVec<char> kd;
    FileVec<double> v;
    for (int64_t q = 0; q < r->bounds.size; ++q) {
      st = c.push(r->bounds[q].col);
      if (!st) st = kd.push(r->bounds[q].kind);
      if (!st) st = v.push(r->bounds[q].v);
      if (st) return st;
    }
    a->bound_col = c.release();
    a->bound_kind = kd.release();
    a->bound_val = v.release();
    if (!a->bound_col || !a->bound_kind || !a->bound_val) return ZRVERR_NO_MEMORY;
  }
  a->ntypes = r->types.size;
  if (a->ntypes > 0) {
    FileVec<int32_t> c;
    FileVec<char> l;
    for (int64_t q = 0; q < r->types.size; ++q) {
      st = c.push(r->types[q].col);
      if (!st) st = l.push(r->types[q].type);
      if (st) return st;
    }
    a->type_col = c.release();
    a->type_letter = l.release();
    if (!a->type_col || !a->type_letter) return ZRVERR_NO_MEMORY;
  }
  if (r->sostype.size > 0) {
    st = r->sosbeg.push(r->sosmem.size);
    if (!st) st = finish_names(&r->sosnames, 's', nullptr, tg->sosname, tg->sosname ? tg->nsos : 0);
    if (st) return st;
    // Default weights without messages here.
    ReadSets sets = {&r->sosnames, &r->sostype, &r->sosbeg, &r->sosmem, &r->soswt};
    readsets_default_weights(nullptr, &sets);
    st = readsets_take(&sets, a);
    if (st) return st;
  }
  return 0;
}

}  // namespace

int lpfile_read_add(Environment *env, FileLineSource *src, const LpAddTarget *target, LpAdditions *out,
                    Channel *prompt) {
  if (!out || !target) return ZRVERR_NULL_POINTER;
  memset(out, 0, sizeof *out);
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  // Added lines refer to columns by name, so a model that has columns but no names for them cannot
  // be extended this way.
  if (target->ncols > 0 && !target->colname) return 1219;
  // Without a source the additions are typed at the standard input, read
  // in the file encoding.
  FileLineSource typed;
  if (!src) {
    char enc[512];
    // Falls back to ISO-8859-1 when the encoding parameter cannot be read or is empty.
    if (param_get_str(env, kParamFileencoding.number, enc) != 0 || enc[0] == '\0') strcpy(enc, "ISO-8859-1");
    int st = io_open_stream(env, nullptr, nullptr, stdin, nullptr, nullptr, "rb", nullptr, 0, nullptr, enc,
                            IO_COMPRESS_NONE, &typed.stream);
    if (st) return st;
    src = &typed;
  }
  LpReader *r = reader_new(env, src, prompt);
  int st = r ? read_add_body(r, target, out) : ZRVERR_NO_MEMORY;
  if (r) st = reader_end(&r, st);
  io_close_stream(&typed.stream);
  // After a failure the caller receives a zeroed structure and has nothing to free.
  if (st) lpadditions_free(out);
  return st;
}
