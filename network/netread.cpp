// Readers of the NET and DIMACS network files and the format recognition in
// front of them (see network/netfile.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "network/netfile.h"
#include "network/netfind.h"
#include "network/netint.h"
#include "runtime/dblfmt.h"
#include "runtime/encoding.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/stream.h"
#include "runtime/util.h"

namespace {


// Character classes of the readers: fixed ASCII tables whatever the locale;
// a byte of 128 or above is never a blank nor a digit.
bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_printable(int c) { return c >= 32 && c <= 126; }
int to_upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

void clamp_bounds(double *lower, double *upper) {
  if (*lower < -NET_INFINITY) *lower = -NET_INFINITY;
  if (*upper > NET_INFINITY) *upper = NET_INFINITY;
}

int print_bad_char(Environment *env, int64_t line) {
  msg_printf(env->chan_error, err_get_message(env, ZRVERR_BAD_CHAR), static_cast<long long>(line));
  return -ZRVERR_BAD_CHAR;
}

// ---------------------------------------------------------------------------
// NET token reader.

enum NetToken : int {
  TOK_END = -1,
  TOK_ARCS = 1,
  TOK_SUPPLY = 2,
  TOK_DEMAND = 3,
  TOK_BOUNDS = 4,
  TOK_OBJECTIVE = 5,
  TOK_ENDNETWORK = 6,
  TOK_COLON = 7,
  TOK_ARROW = 8,
  TOK_EQUALS = 9,
  TOK_LESS = 10,
  TOK_GREATER = 11,
  TOK_MAXIMIZE = 12,
  TOK_MINIMIZE = 13,
  TOK_NETWORK = 14,
  TOK_FREE = 15,
  TOK_NUMBER = 17,
  TOK_NAME = 18,
  TOK_BAD = 99,
};

struct Keyword {
  const char *text;
  int kind;
};

const Keyword kKeywords[] = {
    {"ARCS", TOK_ARCS},         {"SUPPLY", TOK_SUPPLY},       {"DEMAND", TOK_DEMAND},
    {"BOUNDS", TOK_BOUNDS},     {"OBJECTIVE", TOK_OBJECTIVE}, {"ENDNETWORK", TOK_ENDNETWORK},
    {"MAX", TOK_MAXIMIZE},      {"MAXIMIZE", TOK_MAXIMIZE},   {"MIN", TOK_MINIMIZE},
    {"MINIMIZE", TOK_MINIMIZE}, {"NETWORK", TOK_NETWORK},     {"FREE", TOK_FREE},
    {"INF", TOK_NUMBER},        {"INFINITY", TOK_NUMBER},
};

// The state of one read. A name token is handed out as a pointer into the
// line buffer: the byte after the word is saved and replaced by a NUL until
// the next character is read.
struct NetLexer {
  Environment *env;
  Stream *stream;
  char *buffer = nullptr;
  int64_t capacity = 0;
  int64_t length = 0;
  int64_t position = 0;
  int64_t cut = -1;  // where a NUL stands in for the saved byte
  char saved = 0;
  int64_t *line;
};

void lex_restore(NetLexer *lx) {
  if (lx->cut >= 0) {
    lx->buffer[lx->cut] = lx->saved;
    lx->cut = -1;
  }
}

// The next byte, -1 at the end of the input; *status gets a read failure.
int lex_getc(NetLexer *lx, int *status) {
  lex_restore(lx);
  while (lx->position >= lx->length) {
    int st = str_read_line(lx->stream, &lx->buffer, &lx->capacity, &lx->length);
    lx->position = 0;
    if (st) {
      lx->length = 0;
      *status = st;
      return -1;
    }
    if (lx->length == 0) return -1;
  }
  return static_cast<unsigned char>(lx->buffer[lx->position++]);
}

void lex_ungetc(NetLexer *lx) {
  if (lx->position > 0) lx->position--;
}

// Drops the rest of the current line.
void lex_skip_line(NetLexer *lx) {
  lex_restore(lx);
  lx->position = lx->length;
}

// The byte at the current position of the current line, -1 at its end.
// Words and numerals never reach over a line end, so their text stays in
// the buffer.
int lex_peek(const NetLexer *lx) {
  return lx->position < lx->length ? static_cast<unsigned char>(lx->buffer[lx->position]) : -1;
}

// Ends the text of a token at the given position with a NUL, keeping the
// byte there for the next read.
const char *lex_cut(NetLexer *lx, int64_t start, int64_t end) {
  lex_restore(lx);
  lx->saved = lx->buffer[end];
  lx->cut = end;
  lx->buffer[end] = '\0';
  return lx->buffer + start;
}

// A numeral starting at the current position: digits, an optional fraction
// and an optional exponent (D, d, E or e, sign, digits; an exponent above 37
// is an error, one below -37 gives zero, an exponent mark without digits is
// ignored).
int lex_number(NetLexer *lx, double *value) {
  const int64_t start = lx->position;
  while (is_digit(lex_peek(lx))) lx->position++;
  if (lex_peek(lx) == '.') {
    lx->position++;
    while (is_digit(lex_peek(lx))) lx->position++;
  }
  int64_t numeral_end = lx->position;
  const int e = lex_peek(lx);
  if (e == 'D' || e == 'd' || e == 'E' || e == 'e') {
    lx->position++;
    int negative = 0;
    if (lex_peek(lx) == '+' || lex_peek(lx) == '-') negative = lx->buffer[lx->position++] == '-';
    int exponent = 0;
    bool exponent_digits = false;
    while (is_digit(lex_peek(lx))) {
      const int d = lx->buffer[lx->position++] - '0';
      if (exponent < 100000) exponent = 10 * exponent + d;
      exponent_digits = true;
    }
    if (exponent > 37 && negative) {
      // The format reads values below 1e-37 as zero.
      *value = 0.0;
      return 0;
    }
    if (exponent > 37) {
      // The text from the start of the numeral to the end of its line.
      int64_t end = lx->length;
      while (end > start && (lx->buffer[end - 1] == '\n' || lx->buffer[end - 1] == '\r')) end--;
      msg_printf(lx->env->chan_error, err_get_message(lx->env, ZRVERR_BAD_EXPONENT),
                 static_cast<long long>(*lx->line), lex_cut(lx, start, end));
      return -ZRVERR_BAD_EXPONENT;
    }
    if (exponent_digits) numeral_end = lx->position;
  }
  // A lone point is the number 0.
  *value = 0.0;
  str_parse_decimal(lx->buffer + start, size_t(numeral_end - start), "eEdD", value);
  return 0;
}

// The next token: *kind as in NetToken, *text for a name, *value for a number.
int lex_token(NetLexer *lx, int *kind, const char **text, double *value) {
  int st = 0;
  for (;;) {
    int c = lex_getc(lx, &st);
    if (st) return st;
    if (c < 0) {
      *kind = TOK_END;
      return 0;
    }
    if (c == '\\') {
      lex_skip_line(lx);
      (*lx->line)++;
      continue;
    }
    if (c < 128 && is_blank(c)) {
      if (c == '\n') (*lx->line)++;
      continue;
    }
    switch (c) {
      case ':': *kind = TOK_COLON; return 0;
      case '=': *kind = TOK_EQUALS; return 0;
      case '<':
      case '>': {
        int d = lex_getc(lx, &st);
        if (st) return st;
        if (d >= 0 && d != '=') lex_ungetc(lx);
        *kind = c == '<' ? TOK_LESS : TOK_GREATER;
        return 0;
      }
      case '-':
      case '+': {
        if (c == '-') {
          int d = lex_getc(lx, &st);
          if (st) return st;
          if (d == '>') {
            *kind = TOK_ARROW;
            return 0;
          }
          if (d >= 0) lex_ungetc(lx);
        }
        int inner = 0;
        st = lex_token(lx, &inner, text, value);
        if (st) return st;
        if (inner == TOK_NUMBER) {
          if (c == '-') *value = -*value;
          *kind = TOK_NUMBER;
        } else {
          *kind = TOK_BAD;
        }
        return 0;
      }
      default: break;
    }
    if (is_digit(c) || c == '.') {
      lex_ungetc(lx);
      *kind = TOK_NUMBER;
      return lex_number(lx, value);
    }
    if (c == '*' || c == '[' || c == ']' || c == '^' || (c < 128 && !is_printable(c))) {
      *kind = TOK_BAD;
      return 0;
    }
    // A word: bytes of 128 and above and printable non-blank ASCII other
    // than the stop characters.
    const int64_t start = lx->position - 1;
    for (int d = lex_peek(lx); d >= 128 || (is_printable(d) && d != ' ' && !strchr("*+-:<=>[]^", d));
         d = lex_peek(lx))
      lx->position++;
    const char *word = lex_cut(lx, start, lx->position);
    *text = word;
    *kind = TOK_NAME;
    for (const Keyword &k : kKeywords) {
      const char *a = k.text, *b = word;
      while (*a && *b && to_upper(static_cast<unsigned char>(*b)) == *a) a++, b++;
      if (*a || *b) continue;
      *kind = k.kind;
      if (k.kind == TOK_NUMBER) *value = NET_INFINITY;
      break;
    }
    return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// NET reader.

namespace {

struct NetReader {
  Environment *env;
  NetworkProblem *net;
  NetLexer lx;
  int kind = 0;  // the current token
  const char *text = nullptr;
  double value = 0.0;
};

int next(NetReader *r) { return lex_token(&r->lx, &r->kind, &r->text, &r->value); }

void warn(NetReader *r, const char *format, const char *name) {
  msg_printf(r->env->chan_warning, format, name, static_cast<long long>(*r->lx.line));
}

// Index of the node of that name, added with supply 0 when absent.
int node_of(NetReader *r, const char *name, int *index) {
  *index = nameset_find(r->net->node_names, name);
  if (*index >= 0) return 0;
  const double zero = 0.0;
  int st = net_add_nodes(r->env, r->net, 1, &zero, &name);
  *index = r->net->num_nodes - 1;
  return st;
}

// ARCS: name ":" tail "->" head. The first new arc of a section that begins
// without nodes is added between a placeholder node 0, which then takes the
// tail's name.
int read_arcs(NetReader *r) {
  NetworkProblem *net = r->net;
  const bool started_empty = net->num_nodes == 0;
  bool first_new = true;
  for (;;) {
    int st = next(r);
    if (st || r->kind != TOK_NAME) return st;
    int arc = nameset_find(net->arc_names, r->text);
    bool rename_tail = false;
    if (arc >= 0) {
      warn(r, "Nodes for arc %.255s overridden near line %lld.\n", r->text);
    } else {
      if (started_empty && first_new) {
        if (nameset_find(net->node_names, "tmp") < 0) {
          const char *tmp = "tmp";
          const double zero = 0.0;
          if ((st = net_add_nodes(r->env, net, 1, &zero, &tmp)) != 0) return st;
        }
        rename_tail = true;
        first_new = false;
      }
      const int zero_node = 0;
      const char *name = r->text;
      if ((st = net_add_arcs(r->env, net, 1, &zero_node, &zero_node, nullptr, nullptr, nullptr, &name)) != 0)
        return st;
      arc = net->num_arcs - 1;
    }
    if ((st = next(r)) != 0 || r->kind != TOK_COLON) return st;
    if ((st = next(r)) != 0 || r->kind != TOK_NAME) return st;
    int tail = 0;
    if (rename_tail)
      st = net_chg_name(r->env, net, 'n', 0, r->text);
    else
      st = node_of(r, r->text, &tail);
    if (st) return st;
    if ((st = next(r)) != 0 || r->kind != TOK_ARROW) return st;
    if ((st = next(r)) != 0 || r->kind != TOK_NAME) return st;
    int head = 0;
    if ((st = node_of(r, r->text, &head)) != 0) return st;
    net->arcs[arc].tail = tail;
    net->arcs[arc].head = head;
  }
}

// SUPPLY and DEMAND: name ":" number; a demand is stored as a negative supply.
int read_supplies(NetReader *r, double sign) {
  for (;;) {
    int st = next(r);
    if (st || r->kind != TOK_NAME) return st;
    int node = 0;
    if ((st = node_of(r, r->text, &node)) != 0) return st;
    if (r->net->nodes[node].supply != 0.0)
      warn(r, "Supply value for node %.255s overridden near line %lld.\n", r->text);
    if ((st = next(r)) != 0 || r->kind != TOK_COLON) return st;
    if ((st = next(r)) != 0 || r->kind != TOK_NUMBER) return st;
    r->net->nodes[node].supply = sign == 1.0 ? r->value : 0.0 - r->value;
  }
}

// OBJECTIVE: name ":" number, stored times the sense.
int read_objective(NetReader *r) {
  NetworkProblem *net = r->net;
  for (;;) {
    int st = next(r);
    if (st || r->kind != TOK_NAME) return st;
    const int arc = nameset_find(net->arc_names, r->text);
    if (arc < 0)
      warn(r, "Ignoring objective for unknown arc %.255s near line %lld.\n", r->text);
    else if (net->arcs[arc].cost != 0.0)
      warn(r, "Objective value for arc %.255s overridden near line %lld.\n", r->text);
    if ((st = next(r)) != 0 || r->kind != TOK_COLON) return st;
    if ((st = next(r)) != 0 || r->kind != TOK_NUMBER) return st;
    if (arc >= 0) net->arcs[arc].cost = r->value * net->objsen;
  }
}

// BOUNDS: [L "<"] name [FREE | "=" v | "<" v | ">" v]. Every entry sets both
// bounds; an entry without its tail leaves the token after it current.
int read_bounds(NetReader *r) {
  NetworkProblem *net = r->net;
  int st = next(r);
  for (;;) {
    if (st) return st;
    double lower = 0.0;
    if (r->kind == TOK_NUMBER) {
      lower = r->value;
      if ((st = next(r)) != 0 || r->kind != TOK_LESS) return st;
      if ((st = next(r)) != 0) return st;
    }
    if (r->kind != TOK_NAME) return 0;
    const int arc = nameset_find(net->arc_names, r->text);
    if (arc < 0) warn(r, "Ignoring bounds for unknown arc %.255s near line %lld.\n", r->text);
    double upper = NET_INFINITY;
    if ((st = next(r)) != 0) return st;
    const int tail = r->kind;
    bool more = false;  // the token after the entry is still to be read
    if (tail == TOK_FREE) {
      lower = -NET_INFINITY;
      more = true;
    } else if (tail == TOK_EQUALS || tail == TOK_LESS || tail == TOK_GREATER) {
      if ((st = next(r)) != 0 || r->kind != TOK_NUMBER) return st;
      if (tail == TOK_EQUALS) lower = upper = r->value;
      else if (tail == TOK_LESS) upper = r->value;
      else lower = r->value;
      more = true;
    }
    if (arc >= 0) {
      NetArc *a = &net->arcs[arc];
      clamp_bounds(&lower, &upper);
      const bool changed = (a->lower != 0.0 && a->lower != lower) || (a->upper != NET_INFINITY && a->upper != upper);
      a->lower = lower;
      a->upper = upper;
      if (changed)
        warn(r, "Bounds for arc %.255s overridden near line %lld.\n", nameset_get(net->arc_names, arc));
    }
    if (more) st = next(r);
  }
}

int read_sections(NetReader *r) {
  NetworkProblem *net = r->net;
  int st = next(r);
  if (st) return st;
  if (r->kind != TOK_MAXIMIZE && r->kind != TOK_MINIMIZE) return print_bad_char(r->env, *r->lx.line);
  net->objsen = r->kind == TOK_MAXIMIZE ? -1 : 1;
  if ((st = next(r)) != 0) return st;
  if (r->kind != TOK_NETWORK) return print_bad_char(r->env, *r->lx.line);
  if ((st = next(r)) != 0) return st;
  if (r->kind == TOK_NAME) {
    if ((st = net_set_name(r->env, net, r->text)) != 0) return st;
    if ((st = next(r)) != 0) return st;
  }
  for (;;) {
    switch (r->kind) {
      case TOK_ARCS: st = read_arcs(r); break;
      case TOK_SUPPLY: st = read_supplies(r, 1.0); break;
      case TOK_DEMAND: st = read_supplies(r, -1.0); break;
      case TOK_OBJECTIVE: st = read_objective(r); break;
      case TOK_BOUNDS: st = read_bounds(r); break;
      case TOK_ENDNETWORK: return 0;
      default: return print_bad_char(r->env, *r->lx.line);
    }
    if (st) return st;
  }
}

}  // namespace

int net_read_net(Environment *env, NetworkProblem *net, Stream *stream, int64_t *line) {
  NetReader r;
  r.env = env;
  r.net = net;
  r.lx.env = env;
  r.lx.stream = stream;
  r.lx.line = line;
  // Every array grows by the proportional rule while the file is read; the
  // reserves asked by the parameters are added once at the end.
  const int32_t row_reserve = kParamRowReserve.get(env);
  const int32_t col_reserve = kParamColReserve.get(env);
  ParamRunScope reading(env);
  reading.set(kParamRowReserve, -1);
  reading.set(kParamColReserve, -1);
  const int64_t cols = kParamColreadlim.get(env);
  const int64_t rows = kParamRowreadlim.get(env);
  int st = nameset_reserve(net->node_names, cols, 8 * cols);
  if (!st) st = nameset_reserve(net->arc_names, rows, 8 * rows);
  nameset_set_growth_mode(net->node_names, 0);
  nameset_set_growth_mode(net->arc_names, 0);
  if (!st) st = net_reserve(env, net, rows, cols);
  if (!st) {
    r.lx.buffer = static_cast<char *>(mem_alloc(16));
    r.lx.capacity = 16;
    if (!r.lx.buffer) st = ZRVERR_NO_MEMORY;
  }
  if (!st) st = read_sections(&r);
  reading.end();
  mem_free(&r.lx.buffer);
  if (!st)
    st = net_reserve(env, net, int64_t(net->num_nodes) + (row_reserve > 0 ? row_reserve : 0),
                     int64_t(net->num_arcs) + (col_reserve > 0 ? col_reserve : 0));
  return st;
}

// ---------------------------------------------------------------------------
// DIMACS reader.

namespace {

struct DimacsReader {
  Environment *env;
  NetworkProblem *net;
  Stream *stream;
  int64_t *line;
  char *buffer = nullptr;
  int64_t capacity = 0;
  int64_t length = 0;
  // The counts of the problem line. Nothing is sized by them before lines
  // arrive: arcs are stored as they are read, node supplies are kept here
  // and the nodes made once the last announced arc has been read, so a short
  // file announcing a huge network fails before taking memory for it.
  int64_t nodes = 0;
  int64_t arcs = 0;
  struct NodeSupply {
    int64_t node;
    double supply;
  } *supplies = nullptr;
  int64_t num_supplies = 0;
  int64_t supply_capacity = 0;
};

// The next character where single characters are looked at: the end of the
// input is 1538, a code of 128 or above 1537.
int dimacs_char(DimacsReader *r, int *c) {
  int st = io_read_char(r->stream, c);
  if (st) return st;
  if (*c < 0) return ZRVERR_UNEXPECTED_EOF;
  if (*c >= 128) return -ZRVERR_BAD_CHAR;
  return 0;
}

// The rest of the current line into the buffer; the line is then finished.
int dimacs_rest(DimacsReader *r) {
  int st = str_read_line(r->stream, &r->buffer, &r->capacity, &r->length);
  if (!st) (*r->line)++;
  return st;
}

// A sense word: its first two letters "ma" (maximize, -1) or "mi" (1).
int dimacs_sense(DimacsReader *r, int *sense) {
  int c = ' ', st = 0;
  while (c < 128 && is_blank(c)) {
    if ((st = dimacs_char(r, &c)) != 0) return st;
    if (c == '\n') (*r->line)++;
  }
  if (c != 'm') return ZRVERR_NET_NOT_MINCOST;
  if ((st = dimacs_char(r, &c)) != 0) return st;
  if (c != 'a' && c != 'i') return ZRVERR_NET_NOT_MINCOST;
  *sense = c == 'a' ? -1 : 1;
  return 0;
}

bool finite_value(double v) { return std::isfinite(v); }

// Fields of a DIMACS line, read as sscanf's "%lld" and "%lf" read them (the
// numbers through the library's one decimal conversion): *p moves past the
// field; false when no number starts there.
bool scan_integer(const char **p, long long *v) {
  char *end = nullptr;
  *v = std::strtoll(*p, &end, 10);
  if (end == *p) return false;
  *p = end;
  return true;
}
bool scan_double(const char **p, double *v) {
  const char *end = nullptr;
  if (!str_parse_double_end(*p, v, &end)) return false;
  *p = end;
  return true;
}

int dimacs_problem_line(DimacsReader *r, int *sense, int64_t *nodes, int64_t *arcs) {
  int st = dimacs_sense(r, sense);
  if (st) return st;
  int c = 'x';
  while (!(c < 128 && is_blank(c)))
    if ((st = dimacs_char(r, &c)) != 0) return st;
  // A problem line that ends with its word has no counts.
  if (c == '\n') return ZRVERR_NET_INCONSISTENT;
  if ((st = dimacs_rest(r)) != 0) return st;
  long long n = 0, m = 0;
  if (sscanf(r->buffer, "%lld %lld", &n, &m) < 2) return ZRVERR_NET_INCONSISTENT;
  // A network without nodes or arcs is a network, and the writer writes it.
  if (n < 0 || m < 0) return ZRVERR_NET_INCONSISTENT;
  if (n > INT32_MAX || m > INT32_MAX) return ZRVERR_INT_OVERFLOW;
  *nodes = n;
  *arcs = m;
  return 0;
}

int dimacs_node_line(DimacsReader *r) {
  int st = dimacs_rest(r);
  if (st) return st;
  long long i = 0;
  double supply = 0.0;
  const char *p = r->buffer;
  if (!scan_integer(&p, &i) || !scan_double(&p, &supply) || i < 1 || i > r->nodes || !finite_value(supply))
    return ZRVERR_NET_INCONSISTENT;
  if (r->num_supplies == r->supply_capacity) {
    const int64_t cap = 2 * r->supply_capacity + 16;
    const uint64_t bytes = uint64_t(cap) * sizeof(*r->supplies);
    void *p = r->supplies ? mem_realloc(r->supplies, bytes) : mem_alloc(bytes);
    if (!p) return ZRVERR_NO_MEMORY;
    r->supplies = static_cast<DimacsReader::NodeSupply *>(p);
    r->supply_capacity = cap;
  }
  r->supplies[r->num_supplies++] = {i - 1, supply};
  return 0;
}

int dimacs_arc_line(DimacsReader *r, int64_t k, int sense) {
  int st = dimacs_rest(r);
  if (st) return st;
  long long tail = 0, head = 0;
  double lower = 0.0, capacity = 0.0, cost = 0.0;
  const int64_t n = r->nodes;
  const char *p = r->buffer;
  if (!scan_integer(&p, &tail) || !scan_integer(&p, &head) || !scan_double(&p, &lower) ||
      !scan_double(&p, &capacity) || !scan_double(&p, &cost) || tail < 1 ||
      tail > n || head < 1 || head > n || std::isnan(lower) || std::isnan(capacity) || !finite_value(cost))
    return ZRVERR_NET_INCONSISTENT;
  // Room grows with the arcs read, by at least half again each time.
  if (k >= r->net->arc_capacity) {
    const int64_t want = std::min(r->arcs, std::max<int64_t>(k + k / 2, 1024));
    if ((st = net_reserve(r->env, r->net, 0, want)) != 0) return st;
  }
  NetArc *a = &r->net->arcs[k];
  net_init_arc(a, int32_t(tail - 1), int32_t(head - 1), lower, capacity < 0.0 ? NET_INFINITY : capacity,
               cost * sense);
  return 0;
}

int dimacs_read(DimacsReader *r) {
  int c = 0, st = 0;
  // Comments and blank lines up to the problem line.
  for (;;) {
    if ((st = dimacs_char(r, &c)) != 0) return st;
    if (c == '\n') {
      (*r->line)++;
    } else if (c == 'c') {
      do {
        if ((st = dimacs_char(r, &c)) != 0) return st;
      } while (c != '\n');
      (*r->line)++;
    } else if (c == 'p') {
      break;
    } else {
      return -ZRVERR_BAD_CHAR;
    }
  }
  int sense = 1;
  int64_t nodes = 0, arcs = 0;
  if ((st = dimacs_problem_line(r, &sense, &nodes, &arcs)) != 0) return st;
  NetworkProblem *net = r->net;
  r->nodes = nodes;
  r->arcs = arcs;
  // Node, sense and comment lines up to the first arc line.
  bool sense_seen = false;
  for (;;) {
    st = io_read_char(r->stream, &c);
    if (st) return st;
    if (c < 0 && arcs == 0) break;  // a network without arcs ends here
    if (c < 0) return ZRVERR_UNEXPECTED_EOF;
    if (c == 'a') break;
    if (c == 'c') {
      st = dimacs_rest(r);
    } else if (c == 'n') {
      st = dimacs_node_line(r);
    } else if (c == 's') {
      if (sense_seen) msg_printf(r->env->chan_warning, "Multiple definitions of objective sense\n");
      sense_seen = true;
      st = dimacs_sense(r, &sense);
      if (!st) st = dimacs_rest(r);
    } else {
      return -ZRVERR_BAD_CHAR;
    }
    if (st) return st;
  }
  net->objsen = sense;
  // Arc lines, with comments between them, up to the last announced arc.
  for (int64_t k = 0; k < arcs;) {
    if (c == 'a') {
      if ((st = dimacs_arc_line(r, k, sense)) != 0) return st;
      k++;
    } else if (c == 'c') {
      if ((st = dimacs_rest(r)) != 0) return st;
    } else {
      return -ZRVERR_BAD_CHAR;
    }
    if (k < arcs && (st = dimacs_char(r, &c)) != 0) return st;
  }
  // Every announced arc is in: make the nodes, then give them their supplies
  // in file order (a later line for a node replaces an earlier one).
  if ((st = net_reserve(r->env, net, nodes, arcs)) != 0) return st;
  for (int64_t i = 0; i < nodes; i++) net_init_node(&net->nodes[i], 0.0);
  for (int64_t j = 0; j < r->num_supplies; j++) net->nodes[r->supplies[j].node].supply = r->supplies[j].supply;
  net->num_nodes = int32_t(nodes);
  net->num_arcs = int32_t(arcs);
  msg_printf(r->env->chan_results, "Nodes %lld  Arcs %lld\n", static_cast<long long>(nodes),
             static_cast<long long>(arcs));
  return 0;
}

}  // namespace

int net_read_dimacs(Environment *env, NetworkProblem *net, Stream *stream, int64_t *line) {
  DimacsReader r;
  r.env = env;
  r.net = net;
  r.stream = stream;
  r.line = line;
  int st = dimacs_read(&r);
  mem_free(&r.buffer);
  mem_free(&r.supplies);
  if (st == -ZRVERR_BAD_CHAR) return print_bad_char(env, *line);
  return st;
}

// ---------------------------------------------------------------------------
// Recognition and the common read sequence.

int net_read_stream(Environment *env, NetworkProblem *net, const char *filename, Stream *stream) {
  int64_t line = 1;
  net_reset(net);
  int st = 0;
  int format = 0;  // 'd' DIMACS, 'n' NET
  while (!format) {
    int c = 0;
    if ((st = io_read_char(stream, &c)) != 0) break;
    if (c < 0) st = ZRVERR_UNEXPECTED_EOF;
    else if (c >= 128) st = ZRVERR_BAD_CHAR;
    else if (c == 'p' || c == 'c') format = 'd';
    else if (c == 'M' || c == 'm' || c == '\\') format = 'n';
    else if (c == '\t' || c == '\r' || c == ' ' || c == '\n') continue;
    else {
      msg_printf(env->chan_error, err_get_message(env, ZRVERR_INCOMPATIBLE_FORMAT), filename ? filename : "");
      st = -ZRVERR_INCOMPATIBLE_FORMAT;
    }
    if (st) break;
  }
  if (!st) st = io_rewind(stream);
  if (!st) st = format == 'd' ? net_read_dimacs(env, net, stream, &line) : net_read_net(env, net, stream, &line);
  if (st) {
    net_reset(net);
    return st;
  }
  if (!net->name) {
    const char *slash = filename ? strrchr(filename, '/') : nullptr;
    const char *base = slash ? slash + 1 : filename ? filename : "";
    char *utf8 = nullptr;
    st = enc_latin1_to_utf8(base, &utf8);
    if (!st) st = net_set_name(env, net, utf8);
    mem_free(&utf8);
  }
  return st;
}
