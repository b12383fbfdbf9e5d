// Generic XML parse driver: encoding detection, the prolog fed character by
// character, then converted text in blocks; keyword and attribute helpers.
#include "fileio/parsexml.h"

#include <expat.h>

#include <cstdlib>
#include <cstring>

#include "fileio/filemsg.h"
#include "runtime/dblfmt.h"
#include "runtime/stream.h"

namespace {

constexpr int XML_BLOCK = 4096;
constexpr char XML_PREFIX[] = "zarno:";
constexpr size_t XML_PREFIX_LEN = sizeof XML_PREFIX - 1;
// Encoding name for the unusual octet orders and EBCDIC: no converter has it,
// so such a document is read only when its declaration names its encoding.
constexpr char UNKNOWN_ENCODING[] = "UNKNON";

// The next raw byte: the unused detection bytes first, then the stream.
int next_byte(XmlFirstBytes *fb) {
  if (fb->next < fb->count) return fb->bytes[fb->next++];
  unsigned char c;
  if (io_read(&c, 1, 1, fb->stream) != 1) return -1;
  return c;
}

// Prolog decoders: one character per call, -1 at the end (or where the
// prolog cannot go on), -2 for a byte sequence that is no character.
int decode_utf8(XmlFirstBytes *fb) {
  int c = next_byte(fb);
  if (c < 0x80) return c;
  if (c < 0xC0) return -2;  // a continuation byte cannot start a character
  int more = c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : c < 0xFC ? 4 : 5;
  int v = c & (0x3F >> more);
  for (int i = 0; i < more; ++i) {
    int b = next_byte(fb);
    if (b < 0) return -1;
    if ((b & 0xC0) != 0x80) return -2;
    v = (v << 6) | (b & 0x3F);
  }
  return v;
}

int utf16_unit(XmlFirstBytes *fb, bool big) {
  int a = next_byte(fb);
  if (a < 0) return -1;
  int b = next_byte(fb);
  if (b < 0) return -1;
  return big ? (a << 8 | b) : (b << 8 | a);
}

// A lead surrogate is joined with the trail unit that must follow it.
int decode_utf16(XmlFirstBytes *fb, bool big) {
  int u = utf16_unit(fb, big);
  if (u < 0xD800 || u > 0xDFFF) return u;
  if (u > 0xDBFF) return -2;
  int t = utf16_unit(fb, big);
  if (t < 0) return -1;
  if (t < 0xDC00 || t > 0xDFFF) return -2;
  return 0x10000 + ((u - 0xD800) << 10) + (t - 0xDC00);
}
int decode_utf16be(XmlFirstBytes *fb) { return decode_utf16(fb, true); }
int decode_utf16le(XmlFirstBytes *fb) { return decode_utf16(fb, false); }

// Four bytes; order[k] is the significance (3 highest) of the k-th byte.
int decode_ucs4(XmlFirstBytes *fb, const int *order) {
  unsigned v = 0;
  for (int k = 0; k < 4; ++k) {
    int b = next_byte(fb);
    if (b < 0) return -1;
    v |= unsigned(b) << (8 * order[k]);
  }
  return v < 128 ? int(v) : -1;
}
const int ORDER_1234[4] = {3, 2, 1, 0};
const int ORDER_4321[4] = {0, 1, 2, 3};
const int ORDER_2143[4] = {2, 3, 0, 1};
const int ORDER_3412[4] = {1, 0, 3, 2};
int decode_ucs4_1234(XmlFirstBytes *fb) { return decode_ucs4(fb, ORDER_1234); }
int decode_ucs4_4321(XmlFirstBytes *fb) { return decode_ucs4(fb, ORDER_4321); }
int decode_ucs4_2143(XmlFirstBytes *fb) { return decode_ucs4(fb, ORDER_2143); }
int decode_ucs4_3412(XmlFirstBytes *fb) { return decode_ucs4(fb, ORDER_3412); }

// The ASCII characters of EBCDIC code page 037 (0x6A also the vertical bar).
struct EbcdicMap {
  int map[256];
  EbcdicMap() {
    for (int &m : map) m = -1;
    static const int pairs[][2] = {
        {0x00, 0},   {0x05, 9},   {0x07, 127}, {0x0B, 11},  {0x0C, 12},  {0x0D, 13},  {0x25, 10},  {0x40, 32},
        {0x4B, 46},  {0x4C, 60},  {0x4D, 40},  {0x4E, 43},  {0x4F, 124}, {0x50, 38},  {0x5A, 33},  {0x5B, 36},
        {0x5C, 42},  {0x5D, 41},  {0x5E, 59},  {0x60, 45},  {0x61, 47},  {0x6A, 124}, {0x6B, 44},  {0x6C, 37},
        {0x6D, 95},  {0x6E, 62},  {0x6F, 63},  {0x79, 96},  {0x7A, 58},  {0x7B, 35},  {0x7C, 64},  {0x7D, 39},
        {0x7E, 61},  {0x7F, 34},  {0xA1, 126}, {0xB0, 94},  {0xBA, 91},  {0xBB, 93},  {0xC0, 123}, {0xD0, 125},
        {0xE0, 92}};
    for (const auto &p : pairs) map[p[0]] = p[1];
    for (int i = 0; i < 9; ++i) {
      map[0x81 + i] = 97 + i;   // a-i
      map[0x91 + i] = 106 + i;  // j-r
      map[0xC1 + i] = 65 + i;   // A-I
      map[0xD1 + i] = 74 + i;   // J-R
    }
    for (int i = 0; i < 8; ++i) {
      map[0xA2 + i] = 115 + i;  // s-z
      map[0xE2 + i] = 83 + i;   // S-Z
    }
    for (int i = 0; i < 10; ++i) map[0xF0 + i] = 48 + i;
  }
};
int decode_ebcdic(XmlFirstBytes *fb) {
  static const EbcdicMap table;
  int c = next_byte(fb);
  return c < 0 ? -1 : table.map[c];
}

typedef int (*PrologDecoder)(XmlFirstBytes *);

struct Detection {
  PrologDecoder decode;
  const char *encoding;
  int skip;
};

// The detection table over the first four bytes (XML autodetection of
// character encodings). Bit-mask rows accept their listed neighbours.
Detection detect(const unsigned char *b) {
  auto is = [b](int b1, int b2, int b3, int b4) { return b[0] == b1 && b[1] == b2 && b[2] == b3 && b[3] == b4; };
  if (is(0x00, 0x00, 0xFE, 0xFF)) return {decode_ucs4_1234, "UTF-32BE", 4};
  if (is(0xFF, 0xFE, 0x00, 0x00)) return {decode_ucs4_4321, "UTF-32LE", 4};
  if (is(0x00, 0x00, 0xFF, 0xFE)) return {decode_ucs4_2143, UNKNOWN_ENCODING, 4};
  if (is(0xFE, 0xFF, 0x00, 0x00)) return {decode_ucs4_3412, UNKNOWN_ENCODING, 4};
  if ((b[0] & 0xFE) == 0xFE && b[1] == 0xFF) return {decode_utf16be, "UTF-16BE", 2};
  if (b[0] == 0xFF && (b[1] & 0xFE) == 0xFE) return {decode_utf16le, "UTF-16LE", 2};
  if ((b[0] & 0xEF) == 0xEF && (b[1] & 0xBB) == 0xBB && (b[2] & 0xBF) == 0xBF) return {decode_utf8, "UTF-8", 3};
  if (is(0x00, 0x3C, 0x00, 0x00)) return {decode_ucs4_3412, UNKNOWN_ENCODING, 0};
  if (is(0x00, 0x00, 0x3C, 0x00)) return {decode_ucs4_2143, UNKNOWN_ENCODING, 0};
  if (is(0x3C, 0x00, 0x00, 0x00)) return {decode_ucs4_4321, "UTF-32LE", 0};
  if (is(0x00, 0x00, 0x00, 0x3C)) return {decode_ucs4_1234, "UTF-32BE", 0};
  if (is(0x00, 0x3C, 0x00, 0x3F)) return {decode_utf16be, "UTF-16BE", 0};
  if (is(0x3C, 0x00, 0x3F, 0x00)) return {decode_utf16le, "UTF-16LE", 0};
  if (is(0x4C, 0x6F, 0xA7, 0x94)) return {decode_ebcdic, UNKNOWN_ENCODING, 0};
  return {decode_utf8, "UTF-8", 0};
}

// UTF-8 bytes of a character; a value that is no character becomes a byte
// the parser rejects, so the document fails instead of changing its text.
int utf8_encode(int c, char *out) {
  if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    out[0] = char(0xFF);
    return 1;
  }
  if (c < 0x80) {
    out[0] = char(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = char(0xC0 | (c >> 6));
    out[1] = char(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (c >> 18));
  out[1] = char(0x80 | ((c >> 12) & 0x3F));
  out[2] = char(0x80 | ((c >> 6) & 0x3F));
  out[3] = char(0x80 | (c & 0x3F));
  return 4;
}

// Keeps the first status and stops the parser (not resumable).
void keep_status(XmlParseContext *ctx, int st) {
  if (!st) return;
  if (!ctx->status) ctx->status = st;
  XML_StopParser(ctx->parser, XML_FALSE);
}

// Attaches the named converter to the stream; the encoding then counts as
// set, whatever the outcome.
void attach(XmlParseContext *ctx, const char *encoding) {
  int st = io_set_encoding(ctx->stream, encoding);
  ctx->encoding_set = 1;
  keep_status(ctx, st);
}

void XMLCALL on_decl(void *data, const XML_Char *version, const XML_Char *encoding, int) {
  XmlParseContext *ctx = static_cast<XmlParseContext *>(data);
  if (!version || ctx->encoding_set) return;  // a text declaration, or too late
  attach(ctx, encoding ? encoding : ctx->default_encoding);
}

// Once a status is kept the parser is stopped, yet it still ends the element
// it stands in (an empty element's end event follows its start): callbacks
// see nothing after the status.
void XMLCALL on_start(void *data, const XML_Char *name, const XML_Char **attrs) {
  XmlParseContext *ctx = static_cast<XmlParseContext *>(data);
  if (ctx->status) return;
  if (!ctx->encoding_set) {
    attach(ctx, ctx->default_encoding);
    if (ctx->status) return;
  }
  if (strncmp(name, XML_PREFIX, XML_PREFIX_LEN) == 0) name += XML_PREFIX_LEN;
  XmlParseHandlers *h = ctx->handlers;
  if (h->start) keep_status(ctx, h->start(ctx, h->user_data, name, attrs));
}

void XMLCALL on_end(void *data, const XML_Char *name) {
  XmlParseContext *ctx = static_cast<XmlParseContext *>(data);
  if (ctx->status) return;
  keep_status(ctx, ctx->handlers->end(ctx, ctx->handlers->user_data, name));
}

void XMLCALL on_text(void *data, const XML_Char *text, int len) {
  XmlParseContext *ctx = static_cast<XmlParseContext *>(data);
  if (ctx->status) return;
  keep_status(ctx, ctx->handlers->text(ctx, ctx->handlers->user_data, text, len));
}

int code_unchanged(long long, int code, const char *, void *) { return code; }

bool wide_characters() {
  for (const XML_Feature *f = XML_GetFeatureList(); f && f->feature != XML_FEATURE_END; ++f)
    if (f->feature == XML_FEATURE_SIZEOF_XML_CHAR && f->value != 1) return true;
  return false;
}

// The prolog, one character at a time, until the encoding is known. 0 when
// it is set; 1 when the parser failed; 2 when the input ended (the parser has
// had its final call).
int feed_prolog(XmlParseContext *ctx, PrologDecoder decode) {
  while (!ctx->encoding_set) {
    int c = decode(&ctx->first);
    if (c == -1) return XML_Parse(ctx->parser, nullptr, 0, 1) == XML_STATUS_ERROR ? 1 : 2;
    char bytes[4];
    int n = utf8_encode(c, bytes);
    if (XML_Parse(ctx->parser, bytes, n, 0) == XML_STATUS_ERROR) return 1;
  }
  return 0;
}

// The rest of the document, converted, in blocks read into the parser's own
// buffer. 0 at the end, 1 when the parser failed, else a status.
int feed_blocks(XmlParseContext *ctx) {
  for (;;) {
    char *buf = static_cast<char *>(XML_GetBuffer(ctx->parser, XML_BLOCK + 1));
    if (!buf) return ZRVERR_NO_MEMORY;
    int64_t got = 0;
    int st = io_read_line_ext(buf, XML_BLOCK + 1, &got, ctx->stream, -1);
    if (st) return st;
    if (XML_ParseBuffer(ctx->parser, int(got), got == 0) == XML_STATUS_ERROR) return 1;
    if (got == 0) return 0;
  }
}

int run(XmlParseContext *ctx) {
  Stream *s = ctx->stream;
  if (io_read(ctx->first.bytes, 1, 4, s) < 4) return ZRVERR_FILE_IO;  // fewer than four bytes
  Detection d = detect(ctx->first.bytes);
  ctx->default_encoding = d.encoding;
  ctx->first.next = d.skip;
  ctx->first.count = 4;
  ctx->first.stream = s;
  int r = feed_prolog(ctx, d.decode);
  if (r == 0) r = feed_blocks(ctx);
  if (r == 2) r = 0;
  if (r == 1) {
    int st = ctx->env ? ctx->handlers->error(xmlparse_line_number(ctx), 1425, "parse error", ctx->handlers->error_data)
                      : 1425;
    return ctx->status ? ctx->status : st;
  }
  return ctx->status ? ctx->status : r;
}

// Appends n bytes to a growing buffer (doubled when full). 0 or 1001.
int put_bytes(char **buf, size_t *len, size_t *cap, const char *p, size_t n) {
  if (*len + n + 1 > *cap) {
    size_t c = *cap;
    while (*len + n + 1 > c) c *= 2;
    char *nb = static_cast<char *>(mem_realloc(*buf, c));
    if (!nb) return ZRVERR_NO_MEMORY;
    *buf = nb;
    *cap = c;
  }
  memcpy(*buf + *len, p, n);
  *len += n;
  (*buf)[*len] = '\0';
  return 0;
}

// $(VAR) expansion: "$$" is one "$"; a known, non-empty variable replaces its
// reference, an unknown or empty one leaves nothing; any other "$" and an
// unclosed "$(" stay as they are.
char *expand_references(const char *value) {
  size_t n = strlen(value);
  size_t cap = n + 1, len = 0;
  char *out = static_cast<char *>(mem_alloc(cap));
  if (!out) return nullptr;
  out[0] = '\0';
  int st = 0;
  const char *p = value;
  while (*p && !st) {
    if (p[0] != '$' || p[1] == '\0') {
      st = put_bytes(&out, &len, &cap, p, 1);
      ++p;
    } else if (p[1] == '$') {
      st = put_bytes(&out, &len, &cap, "$", 1);
      p += 2;
    } else if (p[1] == '(') {
      const char *close = strchr(p + 2, ')');
      if (!close) {
        st = put_bytes(&out, &len, &cap, p, strlen(p));
        break;
      }
      size_t nl = size_t(close - (p + 2));
      char *name = static_cast<char *>(mem_alloc(nl + 1));
      if (!name) {
        st = ZRVERR_NO_MEMORY;
        break;
      }
      memcpy(name, p + 2, nl);
      name[nl] = '\0';
      const char *v = getenv(name);
      mem_free(&name);
      if (v && *v) st = put_bytes(&out, &len, &cap, v, strlen(v));
      p = close + 1;
    } else {
      st = put_bytes(&out, &len, &cap, p, 2);
      p += 2;
    }
  }
  if (st) mem_free(&out);
  return out;
}

// Copies the value, expanding references when asked. NULL on failure.
char *attr_text(const char *value, int expand) {
  if (expand) return expand_references(value);
  size_t n = strlen(value);
  char *out = static_cast<char *>(mem_alloc(n + 1));
  if (out) memcpy(out, value, n + 1);
  return out;
}

}  // namespace

int xmlparse_report_error(long long line, int code, const char *text, void *env) {
  if (code <= 0) return code;
  file_error(static_cast<Environment *>(env), code, line, text);
  return -code;
}

long long xmlparse_line_number(const XmlParseContext *ctx) {
  return ctx && ctx->parser ? (long long)XML_GetCurrentLineNumber(ctx->parser) : 0;
}

int xmlparse_parse_stream(Environment *env, Stream *stream, XmlParseHandlers *handlers) {
  if (!stream || !handlers) return ZRVERR_NULL_POINTER;
  XmlErrorCallback saved_error = handlers->error;
  void *saved_data = handlers->error_data;
  if (!handlers->error) {
    if (env) {
      handlers->error = xmlparse_report_error;
      handlers->error_data = env;
    } else {
      handlers->error = code_unchanged;
    }
  }
  int st;
  if (wide_characters()) {
    st = ZRVERR_BAD_ARGUMENT;
  } else {
    XmlParseContext ctx;
    memset(&ctx, 0, sizeof ctx);
    ctx.stream = stream;
    ctx.handlers = handlers;
    ctx.env = env;
    ctx.parser = XML_ParserCreate("UTF-8");
    if (!ctx.parser) {
      st = ZRVERR_NO_MEMORY;
    } else {
      XML_SetUserData(ctx.parser, &ctx);
      XML_SetXmlDeclHandler(ctx.parser, on_decl);
      XML_SetStartElementHandler(ctx.parser, on_start);
      if (handlers->end) XML_SetEndElementHandler(ctx.parser, on_end);
      if (handlers->text) XML_SetCharacterDataHandler(ctx.parser, on_text);
      st = run(&ctx);
      XML_ParserFree(ctx.parser);
    }
  }
  handlers->error = saved_error;
  handlers->error_data = saved_data;
  return st;
}

int32_t xmlparse_lookup_keyword(const char *name, const XmlKeyword *table) {
  if (name && strncmp(name, XML_PREFIX, XML_PREFIX_LEN) == 0) name += XML_PREFIX_LEN;
  const XmlKeyword *k = table;
  for (; k->name; ++k)
    if (name && strcmp(k->name, name) == 0) return k->code;
  return k->code;
}

const char *xmlparse_get_attribute(const char *name, const char *default_value, const char **attributes) {
  if (attributes && name)
    for (const char **a = attributes; a[0]; a += 2)
      if (strcmp(a[0], name) == 0) return a[1];
  return default_value;
}

int xmlparse_attr_int(const char *value, int base, int expand, int *valid, long *result) {
  *valid = 0;
  *result = 0;
  char *text = attr_text(value ? value : "", expand);
  if (!text) return ZRVERR_NO_MEMORY;
  char *end = nullptr;
  *result = strtol(text, &end, base);
  *valid = *end == '\0';
  mem_free(&text);
  return 0;
}

int xmlparse_attr_double(const char *value, int expand, int *valid, double *result) {
  *valid = 0;
  *result = 0;
  char *text = attr_text(value ? value : "", expand);
  if (!text) return ZRVERR_NO_MEMORY;
  const char *end = text;
  str_parse_double_end(text, result, &end);
  *valid = *end == '\0';
  mem_free(&text);
  return 0;
}

char *xmlparse_attr_string(const char *value, int) { return expand_references(value ? value : ""); }
