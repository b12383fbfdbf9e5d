// XML solution and MIP-start readers on the expat parser, and their
// installation in a problem.
#include "fileio/xmlread.h"

#include <expat.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fileio/filemsg.h"
#include "fileio/mpsfield.h"
#include "fileio/readcopy.h"
#include "mip/data/start_file_ops.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/namesort.h"
#include "runtime/stream.h"

namespace {

// Stored for a listed column that carries no value attribute, so columns and values stay equally
// long and the column still counts as listed when xmlsol_complete_start fills in the rest.
constexpr double XMLSOL_NO_VALUE = 1e20;  // a MIP-start entry without a value

// Warnings of one read: the first ones are printed, all are counted.
struct WarningCount {
  // A null env silences the printing in warn but not the counting.
  Environment *env;
  int64_t count;
  // Set by noted_empty at the attribute itself; run_reader turns it into a single warning, and
  // only when the read succeeded.
  bool empty_numbers;  // a number attribute held no text and was read as 0
};

// An attribute value that holds no text reads as 0, as an empty numeric
// field does in the section files, and is noted for the warning at the end.
const char *noted_empty(WarningCount *w, const char *text) {
  // Returns its argument unchanged, so callers can test an attribute for presence and note an
  // empty one in the same expression. A missing attribute (null) is not noted.
  if (text && !*text) w->empty_numbers = true;
  return text;
}

void warn(WarningCount *w, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void warn(WarningCount *w, const char *fmt, ...) {
  // The count goes up before the test, so the warning that brings it to XMLSOL_WARNING_LIMIT is
  // still printed. With 23 warnings, 20 appear and run_reader reports the other 3 as not printed.
  if (++w->count > XMLSOL_WARNING_LIMIT || !w->env) return;
  va_list ap;
  va_start(ap, fmt);
  msg_vprintf(w->env->chan_warning, fmt, ap);
  va_end(ap);
}

// Names in messages are cut to 255 bytes on a character boundary.
int shown(const char *name) { return int(file_cut_utf8(name, int64_t(strlen(name)), 255)); }

const char *attribute(const char **attrs, const char *name) {
  // Expat passes attributes as one array of alternating names and values ended by a null, for
  // example {"name", "x1", "value", "2", NULL}, hence the step of two. The returned text belongs
  // to the parser and is valid only during the handler call.
  for (const char **a = attrs; a[0]; a += 2)
    if (strcmp(a[0], name) == 0) return a[1];
  return nullptr;
}

// Names of the problem's columns or rows and their sorted index.
struct NameLookup {
  // Also the bound for positions given by index, so it is set even when the problem has no names.
  int32_t count;
  char *const *names;  // borrowed; NULL without names
  int32_t *index;

  int build(int32_t n, char *const *src, TickCounter *ticks) {
    // count and names are set before the early return: without names no sorted index is made, and
    // find_position then works from the index attribute alone.
    count = n;
    names = src;
    index = nullptr;
    if (!names || n <= 0) return 0;
    index = static_cast<int32_t *>(mem_alloc(uint64_t(n) * sizeof(int32_t)));
    if (!index) return ZRVERR_NO_MEMORY;
    // Starts as the identity permutation; sorting rearranges these positions and leaves the
    // borrowed name array in its order, so a lookup yields the original column or row number.
    for (int32_t i = 0; i < n; ++i) index[i] = i;
    mps_sort_names(n, names, index, ticks);
    return 0;
  }
  void release() { mem_free(&index); }
};

// Where an element belongs: 1 with *pos; 0 for an element to skip after its
// warning; 2 when it names no position (no usable name or index); or a
// printed failure negated.
int find_position(Environment *env, WarningCount *w, const NameLookup *t, const char *name, const char *index,
                  const unsigned char *classes, long long line, bool column, int32_t *pos) {
  *pos = -1;
  // A usable name takes precedence and the index attribute is then not looked at, not even when
  // the name is unknown. If the problem has no names, a name in the file is ignored and the index
  // decides.
  if (name && t->names) {
    int32_t p = mps_lookup_name(env, t->names, name, t->index, t->count);
    if (p < 0) {
      warn(w, "Warning, line %lld: '%.*s' is not a %s.\n", line, shown(name), name, column ? "variable" : "constraint");
      return 0;
    }
    *pos = p;
    return 1;
  }
  if (!noted_empty(w, index)) return 2;
  // Parsed as 64 bits and range-checked before narrowing, so a huge index cannot wrap into a valid
  // position. Indices are zero-based: with count 5, 0 to 4 are accepted, while -1 and 5 only give
  // a warning and skip the element.
  int64_t v = 0;
  int st = mps_parse_int64(env, index, classes, uint64_t(line), 0, &v);
  if (st) return st;
  if (v < 0 || v >= t->count) {
    warn(w, "Warning, line %lld: %s index '%lld' out of range.\n", line, column ? "Variable" : "Constraint",
         (long long)v);
    return 0;
  }
  *pos = int32_t(v);
  return 1;
}

// Parses one optional number attribute into *out (missing: unchanged).
int read_number(Environment *env, WarningCount *w, const char *text, const unsigned char *classes, long long line,
                double *out, int32_t *count) {
  // A missing attribute leaves both *out and *count alone. The count therefore tells whether the
  // file gave any such value, which later decides if the array is handed out or stays NULL.
  if (!noted_empty(w, text)) return 0;
  int st = mps_parse_number(env, text, classes, uint64_t(line), out);
  if (!st) ++*count;
  return st;
}

// ---------------------------------------------------------------------------
// Solution reader.

// The values read for the columns or for the rows.
struct EntryTable {
  // Filled by read_entry at the position found here. The arrays are indexed by the problem's
  // column or row number, not by the order of elements in the file.
  NameLookup lookup;
  double *first;   // value (columns) or slack (rows)
  double *second;  // reduced cost or dual
  int32_t *status;
  // -1 until an element for the position has been stored, then 1; used to warn about repeats.
  int32_t *seen;
  int32_t status_count;
  int32_t first_count;
  int32_t second_count;

  int create(int32_t n, char *const *names, TickCounter *ticks) {
    // Zeroing first makes release valid after a partly failed create, since pointers not yet
    // assigned are null.
    memset(this, 0, sizeof *this);
    // At least one element is requested, so a problem without rows or columns still gets non-null
    // arrays and a null can only mean that memory ran out.
    uint64_t k = uint64_t(n > 0 ? n : 1);
    first = static_cast<double *>(mem_calloc(k, sizeof(double)));
    second = static_cast<double *>(mem_calloc(k, sizeof(double)));
    status = static_cast<int32_t *>(mem_calloc(k, sizeof(int32_t)));
    seen = static_cast<int32_t *>(mem_alloc(k * sizeof(int32_t)));
    if (!first || !second || !status || !seen) return ZRVERR_NO_MEMORY;
    for (int32_t i = 0; i < n; ++i) seen[i] = -1;
    return lookup.build(n, names, ticks);
  }
  void release() {
    lookup.release();
    mem_free(&first);
    mem_free(&second);
    mem_free(&status);
    mem_free(&seen);
  }
};

// State shared by sol_start and sol_end through expat's user data. The handlers return nothing, so
// failures are kept in status and picked up by run_reader after parsing. It must start zeroed: the
// flags, counters and status rely on it, as does the cleanup after an early failure.
struct SolReadState {
  Environment *env;
  XML_Parser parser;
  int status;  // first failure of the read
  unsigned char classes[256];
  EntryTable cols, rows;
  WarningCount warnings;
  // inside is true while the first solution is open; the other two tell which of its sections is
  // open. Entries are accepted only in the matching section.
  bool in_variables, in_constraints, inside;
  int32_t nested;  // ZARNOSolution elements open inside the one being read
  int64_t solutions;
};

long long element_line(XML_Parser p) { return (long long)XML_GetCurrentLineNumber(p); }

// The first failure of a read is its result: the parse stops there, so the
// failure is reported once and nothing read after it can hide it.
void fail(XML_Parser p, int *word, int st) {
  // A zero st is a no-op, so callers can pass any result straight through. Expat may still deliver
  // a few callbacks after a stop, such as the end of an empty element, which is why a kept failure
  // must not be overwritten.
  if (!st || *word) return;
  *word = st;
  // XML_FALSE makes the stop final rather than resumable: the running XML_Parse returns an error,
  // and parse_blocks sees from the status that it was caused here.
  XML_StopParser(p, XML_FALSE);
}

// The code is the position in the table, so the order of the strings matters: "LL" gives 0, "BS"
// 1, "UL" 2 and "SB" 3. The comparison is case-sensitive, and *out is untouched when nothing
// matches.
int basis_code(const char *s, int32_t *out) {
  static const char *codes[] = {"LL", "BS", "UL", "SB"};
  for (int k = 0; k < 4; ++k)
    if (strcmp(s, codes[k]) == 0) {
      *out = k;
      return 1;
    }
  return 0;
}

// Everything is parsed into locals first and stored only when the whole element is good. An
// element skipped with a warning returns before its numbers and status are parsed, so bad text
// there does not fail the read.
int read_entry(SolReadState *r, EntryTable *t, bool column, const char **attrs) {
  const long long line = element_line(r->parser);
  const char *name = attribute(attrs, "name");
  const char *index = attribute(attrs, "index");
  const char *status = attribute(attrs, "status");
  const char *v1 = attribute(attrs, column ? "value" : "slack");
  const char *v2 = attribute(attrs, column ? "reducedCost" : "dual");
  int32_t pos = -1;
  int found = find_position(r->env, &r->warnings, &t->lookup, name, index, r->classes, line, column, &pos);
  if (found <= 0) return found;
  double a = 0, b = 0;
  int32_t na = 0, nb = 0;
  int st = read_number(r->env, &r->warnings, v1, r->classes, line, &a, &na);
  if (!st) st = read_number(r->env, &r->warnings, v2, r->classes, line, &b, &nb);
  if (st) return st;
  // Stays -1 for an element without a status attribute, and that is what gets stored for its
  // position.
  int32_t code = -1;
  if (status) {
    if (strlen(status) == 2) t->status_count++;
    if (strlen(status) != 2 || !basis_code(status, &code)) {
      file_error(r->env, 1551, line, status);
      return -1551;
    }
  }
  // An element that names no position has had its numbers and status checked but stores nothing
  // and does not count towards the values found.
  if (pos < 0) return 0;
  t->first_count += na;
  t->second_count += nb;
  // A repeat is only a warning; the last entry wins. It replaces all three fields, so a value
  // given earlier but missing in the repeat becomes 0.
  if (t->seen[pos] == 1) {
    if (name)
      warn(&r->warnings, "Warning, line %lld: repeated entry for '%.*s'.\n", line, shown(name), name);
    else
      warn(&r->warnings, "Warning, line %lld: repeated entry for index %lld.\n", line, (long long)pos);
  }
  t->seen[pos] = 1;
  t->status[pos] = code;
  t->first[pos] = a;
  t->second[pos] = b;
  return 0;
}

void XMLCALL sol_start(void *data, const XML_Char *el, const XML_Char **attrs) {
  SolReadState *r = static_cast<SolReadState *>(data);
  // Entries and sections count only directly in the first solution. While a nested solution is
  // open these tests are skipped, and its elements cannot overwrite the outer values.
  if (r->inside && r->nested == 0) {
    if (r->in_variables && strcmp(el, "variable") == 0) {
      fail(r->parser, &r->status, read_entry(r, &r->cols, true, attrs));
      return;
    }
    if (r->in_constraints && strcmp(el, "constraint") == 0) {
      fail(r->parser, &r->status, read_entry(r, &r->rows, false, attrs));
      return;
    }
    if (strcmp(el, "variables") == 0) r->in_variables = true;
    else if (strcmp(el, "linearConstraints") == 0) r->in_constraints = true;
  }
  // The first top-level solution sets inside. A later one only raises solutions, so its content is
  // passed over and xmlsol_read_solution can warn about it. A nested one raises nested and does
  // not count as another solution.
  if (strcmp(el, "ZARNOSolution") == 0) {
    if (r->inside) r->nested++;
    else if (r->solutions == 0) r->inside = true, r->solutions = 1;
    else r->solutions++;
  }
}

void XMLCALL sol_end(void *data, const XML_Char *el) {
  SolReadState *r = static_cast<SolReadState *>(data);
  if (strcmp(el, "variables") == 0) r->in_variables = false;
  else if (strcmp(el, "linearConstraints") == 0) r->in_constraints = false;
  else if (strcmp(el, "ZARNOSolution") == 0 && r->inside) {
    // Closes the innermost open solution: with nested at 1, the first end tag returns to the outer
    // solution and the second ends the reading of entries.
    if (r->nested > 0) r->nested--;
    else r->inside = false;
  }
}

// The reading loop of both readers: blocks of the stream into the parser
// until the final one. A parse error is printed with its line and becomes
// the status (unless a failure is already kept).
int parse_blocks(Environment *env, Stream *s, XML_Parser p, int *status, char *buf) {
  // Returns stream failures directly, while parse and element failures go into *status with a
  // return of 0; run_reader merges the two. Elements may span blocks, as expat keeps unfinished
  // input between calls.
  for (;;) {
    size_t got = io_read(buf, 1, XMLSOL_READ_BLOCK, s);
    int flag = 0;
    int st = io_error(s, &flag);
    if (st || flag) return st ? st : ZRVERR_FILE_IO;
    int end = 0;
    st = io_eof(s, &end);
    if (st) return st;
    // An empty read is taken as the end even if the stream does not report it, so the loop cannot
    // spin. The final call, possibly with no bytes, is needed for expat to detect a document cut
    // off before its closing tags.
    if (got == 0) end = 1;
    if (XML_Parse(p, buf, int(got), end) == XML_STATUS_ERROR) {
      // A parser stopped by a failing element has reported that failure.
      if (*status) return 0;
      file_error(env, 1425, element_line(p), XML_ErrorString(XML_GetErrorCode(p)));
      *status = -1425;
      return 0;
    }
    if (end) return 0;
  }
}

// Runs one reader: a parser (taking the document's own encoding) with the
// reader's element handlers and state over the blocks of the stream, *parser
// set while it runs. 0 or a status; the reader's first failure otherwise.
int run_reader(Environment *env, Stream *s, void *state, XML_Parser *parser, XML_StartElementHandler start,
               XML_EndElementHandler end, int *status, const WarningCount *w) {
  char *buf = static_cast<char *>(mem_alloc(XMLSOL_READ_BLOCK));
  *parser = buf ? XML_ParserCreate(nullptr) : nullptr;
  // Covers a failed buffer as well as a failed parser, since no parser is created without a
  // buffer.
  if (!*parser) {
    mem_free(&buf);
    return ZRVERR_NO_MEMORY;
  }
  XML_SetUserData(*parser, state);
  XML_SetElementHandler(*parser, start, end);
  int st = parse_blocks(env, s, *parser, status, buf);
  if (!st) st = *status;
  if (!st && w->empty_numbers) file_warning(w->env, "Warning:  Empty numeric fields read as zeros.\n");
  // Printed for failed reads too, unlike the note on empty fields.
  if (w->count > XMLSOL_WARNING_LIMIT)
    file_warning(w->env, "%lld warnings not printed.\n", (long long)(w->count - XMLSOL_WARNING_LIMIT));
  XML_ParserFree(*parser);
  *parser = nullptr;
  mem_free(&buf);
  return st;
}

// Hands an array over (NULL in place).
template <class T> T *take(T **p) {
  // Ownership moves to the caller. Clearing the source keeps the later release of the table from
  // freeing the array that was handed out.
  T *out = *p;
  *p = nullptr;
  return out;
}

// ---------------------------------------------------------------------------
// MIP-start reader.

struct MstReadState {
  Environment *env;
  XML_Parser parser;
  WarningCount warnings;
  int status;
  unsigned char classes[256];
  NameLookup lookup;
  // Makes repeats within one start detectable without a search. Between starts, mst_open_start
  // resets only the entries the previous start used.
  int64_t *position;  // per column: its entry in the current start, or -1
  XmlMipStarts *out;
  bool in_variables, in_solution;
  int header;  // 0 no header yet in the current start, 1 read, 2 failed
};

void mst_entry(MstReadState *r, const char **attrs) {
  const long long line = element_line(r->parser);
  const char *name = attribute(attrs, "name");
  const char *index = attribute(attrs, "index");
  const char *value = attribute(attrs, "value");
  int32_t col = -1;
  int found = find_position(r->env, &r->warnings, &r->lookup, name, index, r->classes, line, true, &col);
  if (found < 0) {
    fail(r->parser, &r->status, found);
    return;
  }
  if (found != 1) return;
  double v = XMLSOL_NO_VALUE;
  if (noted_empty(&r->warnings, value)) {
    int st = mps_parse_number(r->env, value, r->classes, uint64_t(line), &v);
    if (st) {
      fail(r->parser, &r->status, st);
      return;
    }
  }
  XmlMipStarts *o = r->out;
  // A repeated column overwrites its earlier value in place, so each column appears at most once
  // per start. xmlsol_complete_start relies on that when it sizes its output.
  if (r->position[col] >= 0) {
    if (name)
      warn(&r->warnings, "Warning, line %lld: repeated entry for '%.*s'.\n", line, shown(name), name);
    else
      warn(&r->warnings, "Warning, line %lld: repeated entry for variable index %lld.\n", line, (long long)col);
    o->values[r->position[col]] = v;
    return;
  }
  int st = o->columns.push(col);
  if (!st) st = o->values.push(v);
  if (st) {
    fail(r->parser, &r->status, st);
    return;
  }
  // Recorded only after both pushes succeeded, so it always refers to an entry that has a column
  // and a value.
  r->position[col] = o->columns.size - 1;
}

int mst_header(MstReadState *r, const char **attrs) {
  const long long line = element_line(r->parser);
  XmlMipStarts *o = r->out;
  const char *name = attribute(attrs, "solutionName");
  const char *effort = attribute(attrs, "MIPStartEffortLevel");
  const char *level = attribute(attrs, "writeLevel");
  char defname[32];
  if (!name) {
    // The start is already counted when its header is read, so an unnamed third start becomes
    // "m3".
    snprintf(defname, sizeof defname, "m%d", o->count());
    name = defname;
  }
  // The same defaults that mst_open_start pushed, kept when the header lacks the attribute.
  int32_t e = 0, l = 1;
  int st = noted_empty(&r->warnings, effort) ? mps_parse_int(r->env, effort, r->classes, uint64_t(line), 0, &e) : 0;
  if (!st && noted_empty(&r->warnings, level)) st = mps_parse_int(r->env, level, r->classes, uint64_t(line), 0, &l);
  if (st) return st;
  int64_t k = o->count() - 1;
  o->effort[k] = e;
  o->level[k] = l;
  // Names of starts that came without a header are filled in by then.
  while (o->names.count() < k) {
    // Names must line up with starts by position. If start 1 was an empty element without a header
    // and start 2 has one, "m1" is added here before the name of start 2.
    snprintf(defname, sizeof defname, "m%lld", (long long)o->names.count() + 1);
    if ((st = o->names.add(defname))) return st;
  }
  st = o->names.add(name);
  if (st) return st;
  r->header = 1;
  return 0;
}

void mst_open_start(MstReadState *r) {
  XmlMipStarts *o = r->out;
  r->in_solution = true;
  r->header = 0;
  int32_t k = o->count();
  // Runs before the new begin is pushed, while the last begin still marks the previous start.
  // Undoing only those entries costs time by their number rather than by the number of columns.
  if (k > 0)
    for (int64_t e = o->begins[k - 1]; e < o->entries(); ++e) r->position[o->columns[e]] = -1;
  // A new start begins where the entries now end. Effort and level get their defaults at once, so
  // the three arrays stay equally long even if no header follows.
  int st = o->begins.push(o->entries());
  if (!st) st = o->effort.push(0);
  if (!st) st = o->level.push(1);
  fail(r->parser, &r->status, st);
}

void XMLCALL mst_start(void *data, const XML_Char *el, const XML_Char **attrs) {
  MstReadState *r = static_cast<MstReadState *>(data);
  // After a failed header, elements still delivered by the parser are ignored.
  if (r->header == 2) return;
  // The header must be the first child element of a solution, because effort, level and name have
  // to be known for the start. A solution with no child elements never gets here and is kept as an
  // empty start with default settings.
  if (r->in_solution && r->header == 0 && strcmp(el, "header") != 0) {
    file_error(r->env, 1425, element_line(r->parser), "header section is missing");
    fail(r->parser, &r->status, -1425);
    r->header = 2;
    return;
  }
  if (r->in_variables && strcmp(el, "variable") == 0) {
    mst_entry(r, attrs);
  } else if (r->in_solution) {
    if (strcmp(el, "header") == 0) {
      int st = mst_header(r, attrs);
      if (st) fail(r->parser, &r->status, st), r->header = 2;
    } else if (strcmp(el, "variables") == 0) {
      r->in_variables = true;
    }
  } else if (strcmp(el, "ZARNOSolution") == 0) {
    mst_open_start(r);
  }
}

void XMLCALL mst_end(void *data, const XML_Char *el) {
  MstReadState *r = static_cast<MstReadState *>(data);
  if (strcmp(el, "variables") == 0) r->in_variables = false;
  else if (strcmp(el, "ZARNOSolution") == 0) r->in_solution = false;
}

// Readers of the read-and-copy frame: the problem's start from the first
// solution of the stream, or its MIP starts from every solution.
int solution_reader(Environment *env, Problem *lp, Stream *s, void *) {
  // The problem's own arrays serve as name tables, which is valid because the lookup is used only
  // during the read.
  const LpData *d = lp->data;
  XmlSolution sol;
  int st = xmlsol_read_solution(env, s, d->ncols, d->nrows, lp_has_colnames(lp) ? d->colname : nullptr,
                                lp_has_rownames(lp) ? d->rowname : nullptr, &sol);
  if (!st) st = lp_copystart(env, lp, sol.cstat, sol.rstat, sol.x, sol.slack, sol.dj, sol.pi);
  // Runs on failure as well: xmlsol_read_solution clears the struct before its other checks, so
  // there is nothing uninitialized to free.
  xmlsol_solution_free(&sol);
  return st;
}

int mipstart_reader(Environment *env, Problem *lp, Stream *s, void *) { return rw_load_mipstarts(env, lp, s); }

// The file states its own encoding: the parser sees the raw bytes.
int readcopysol(Environment *env, Problem *lp, const char *file_name, const void *buffer, int64_t length,
                int from_memory) {
  // The kind of problem, not the content of the file, selects both the reader and the default
  // suffix.
  const bool mip = lp_is_mip(lp);
  ReadCopySource src{file_name, buffer, length, from_memory};
  return rw_readcopy_run(env, lp, &src, mip ? ".mst" : ".sol", "no_encoding",
                         mip ? mipstart_reader : solution_reader, nullptr);
}

}  // namespace

void xmlsol_solution_free(XmlSolution *sol) {
  mem_free(&sol->cstat);
  mem_free(&sol->rstat);
  mem_free(&sol->x);
  mem_free(&sol->slack);
  mem_free(&sol->dj);
  mem_free(&sol->pi);
}

int xmlsol_read_solution(Environment *env, Stream *s, int32_t ncols, int32_t nrows, char *const *colnames,
                         char *const *rownames, XmlSolution *out) {
  if (!out) return ZRVERR_NULL_POINTER;
  // Done ahead of the remaining argument checks, so the caller may free *out after any failure.
  memset(out, 0, sizeof *out);
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!s) return ZRVERR_NULL_POINTER;
  if (ncols < 0 || nrows < 0) return ZRVERR_BAD_ARGUMENT;
  SolReadState *r = static_cast<SolReadState *>(mem_calloc(1, sizeof(SolReadState)));
  int st = r ? 0 : ZRVERR_NO_MEMORY;
  if (!st) {
    r->env = env;
    r->warnings.env = env;
    mps_init_char_classes(r->classes);
    st = r->cols.create(ncols, colnames, lp_ticks(env));
    if (!st) st = r->rows.create(nrows, rownames, lp_ticks(env));
  }
  if (!st) {
    st = run_reader(env, s, r, &r->parser, sol_start, sol_end, &r->status, &r->warnings);
    if (!st && r->solutions > 1)
      file_warning(env, "Warning: more than one solution read, only first one processed.\n");
  }
  if (!st) {
    EntryTable &c = r->cols, &w = r->rows;
    if (c.first_count) out->x = take(&c.first);
    if (c.second_count) out->dj = take(&c.second);
    if (w.first_count) out->slack = take(&w.first);
    if (w.second_count) out->pi = take(&w.second);
    // One status on either side hands out both arrays, so the start receives a column and a row
    // basis together. The last condition lets an empty problem get its empty basis.
    if (c.status_count || w.status_count || (ncols == 0 && nrows == 0)) {
      out->cstat = take(&c.status);
      out->rstat = take(&w.status);
    }
  }
  if (r) {
    // Frees whatever was not taken. This also holds if create failed or never ran, since the state
    // was zeroed.
    r->cols.release();
    r->rows.release();
  }
  mem_free(&r);
  return st;
}

int xmlsol_read_mipstarts(Environment *env, Stream *s, int32_t ncols, char *const *colnames, XmlMipStarts *out) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!s || !out) return ZRVERR_NULL_POINTER;
  if (ncols < 0) return ZRVERR_BAD_ARGUMENT;
  MstReadState *r = static_cast<MstReadState *>(mem_calloc(1, sizeof(MstReadState)));
  int st = r ? 0 : ZRVERR_NO_MEMORY;
  if (!st) {
    r->env = env;
    r->warnings.env = env;
    r->out = out;
    mps_init_char_classes(r->classes);
    r->position = static_cast<int64_t *>(mem_alloc(uint64_t(ncols > 0 ? ncols : 1) * sizeof(int64_t)));
    if (!r->position) st = ZRVERR_NO_MEMORY;
    // All positions start at -1 because 0 is a valid entry number.
    for (int32_t j = 0; j < ncols && !st; ++j) r->position[j] = -1;
    if (!st) st = r->lookup.build(ncols, colnames, lp_ticks(env));
  }
  if (!st) st = run_reader(env, s, r, &r->parser, mst_start, mst_end, &r->status, &r->warnings);
  // Starts whose header never came get their default names.
  char defname[32];
  // Handles trailing starts, which no later header can fill in. It runs only on success, so every
  // start then has a name.
  while (!st && out->names.count() < out->count()) {
    snprintf(defname, sizeof defname, "m%lld", (long long)out->names.count() + 1);
    st = out->names.add(defname);
  }
  if (r) {
    r->lookup.release();
    mem_free(&r->position);
  }
  mem_free(&r);
  return st;
}

int xmlsol_complete_start(const XmlMipStarts *ms, int32_t k, int32_t ncols, const char *ctype, char *listed,
                          FileVec<int32_t> *cols, FileVec<double> *vals) {
  // The last start has no following begin and runs to the end of the entries. With begins {0, 3}
  // and 5 entries, start 0 holds 0 to 2 and start 1 holds 3 and 4.
  const int64_t b = ms->begins[k];
  const int64_t e = k + 1 < ms->count() ? ms->begins[k + 1] : ms->entries();
  cols->clear();
  vals->clear();
  // Room for the larger of the two possible sizes is reserved up front, which is why the results
  // of the pushes below are not checked.
  int st = cols->reserve(ncols > e - b ? ncols : e - b);
  if (!st) st = vals->reserve(cols->cap);
  if (st) return st;
  for (int64_t i = b; i < e; ++i) {
    cols->push(ms->columns[i]);
    vals->push(ms->values[i]);
    listed[ms->columns[i]] = 1;
  }
  const int level = ms->level[k];
  // With 4 columns of types C, I, B, C and columns 2 and 0 listed, level 3 yields 2, 0, 1, 3 and
  // level 4 yields 2, 0, 1, as column 3 is continuous. Without types, level 4 adds nothing; other
  // levels keep just the listed entries.
  if (level == 3 || level == 4) {
    for (int32_t j = 0; j < ncols; ++j) {
      if (listed[j] || (level == 4 && (!ctype || ctype[j] == 'C'))) continue;
      cols->push(j);
      vals->push(0.0);
    }
  }
  // Only the marks set above are cleared, so the caller can reuse the scratch array for the next
  // start without wiping all of it.
  for (int64_t i = b; i < e; ++i) listed[ms->columns[i]] = 0;
  return 0;
}

int rw_load_mipstarts(Environment *env, Problem *lp, Stream *s) {
  // Comes before lp->data is read, so the column count and names used for the file reflect pending
  // changes.
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  XmlMipStarts ms;
  st = xmlsol_read_mipstarts(env, s, n, lp_has_colnames(lp) ? d->colname : nullptr, &ms);
  if (st) return st;
  FileVec<int32_t> cols;
  FileVec<double> vals;
  FileVec<char> listed;
  st = listed.resize(n > 0 ? n : 1, 0);
  if (st) return st;
  // Without the MIP-start module the starts read cannot be kept: refused,
  // not dropped.
  if (ms.count() > 0 && !mipstart_ops) return ZRVERR_UNSUPPORTED;
  // The old starts go only now that the whole file has been read.
  const int old = mipstart_ops ? mipstart_ops->count(env, lp, &st) : 0;
  if (!st && old > 0) st = mipstart_ops->delete_range(env, lp, 0, old - 1);
  // Each start is added by its own call, so its entries begin at 0 in the rebuilt cols and vals,
  // whatever its offset in the file's arrays.
  const int64_t begin = 0;
  for (int32_t k = 0; k < ms.count() && !st; ++k) {
    st = xmlsol_complete_start(&ms, k, n, d->ctype, listed.data, &cols, &vals);
    const int32_t effort = ms.effort[k];
    const char *name = ms.names.get(k);
    if (!st) st = mipstart_ops->add(env, lp, 1, cols.size, &begin, cols.data, vals.data, &effort, &name);
  }
  const bool first_empty = ms.count() == 0 || (ms.count() > 1 ? ms.begins[1] : ms.entries()) == 0;
  if (!st && first_empty) file_warning(env, "Warning: no MIP start values read, no MIP start loaded.\n");
  return st;
}

int rw_readcopysol(Environment *env, Problem *lp, const char *file_name) {
  Problem *use = nullptr;
  if (int st = rw_readcopy_target(lp, file_name, &use)) return st;
  return readcopysol(env, use, file_name, nullptr, 0, 0);
}

int rw_readcopysol_mem(Environment *env, Problem *lp, const char *file_name, const void *buffer, int64_t length) {
  Problem *use = nullptr;
  if (int st = rw_readcopy_target(lp, file_name, &use)) return st;
  return readcopysol(env, use, file_name, buffer, length, 1);
}

namespace {
int readcopymipstarts(Environment *env, Problem *lp, const char *file_name, const void *buffer, int64_t length,
                      int from_memory) {
  // Validity is checked first because the MIP test already looks into the problem.
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_mip(lp)) return ZRVERR_NOT_MIP;
  if (!file_name) return ZRVERR_NULL_POINTER;
  ReadCopySource src{file_name, buffer, length, from_memory};
  return rw_readcopy_run(env, lp, &src, ".mst", "no_encoding", mipstart_reader, nullptr);
}
}  // namespace

int rw_readcopymipstarts(Environment *env, Problem *lp, const char *file_name) {
  return readcopymipstarts(env, lp, file_name, nullptr, 0, 0);
}

int rw_readcopymipstarts_mem(Environment *env, Problem *lp, const char *file_name, const void *buffer,
                             int64_t length) {
  return readcopymipstarts(env, lp, file_name, buffer, length, 1);
}
