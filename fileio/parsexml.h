// Generic XML parse driver: runs one XML document from a raw-byte stream
// through a caller's element and text callbacks. The driver finds the
// document's encoding from its first bytes and its XML declaration, attaches
// the matching converter to the stream and feeds the parser UTF-8. Helpers
// look element and attribute names up in keyword tables (with or without the
// "zarno:" prefix) and convert attribute values with $(VAR) expansion.
//
// Callers: readers of XML configuration documents (and tests). The solution
// and MIP-start readers (fileio/xmlread.h) drive the parser themselves, since
// their files name their encoding for the parser's own detection.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct XmlParseContext;
struct XML_ParserStruct;

// Callback results: 0 goes on; anything else stops the parse and becomes the
// result of the run (unless an earlier status is kept).
typedef int (*XmlStartCallback)(XmlParseContext *ctx, void *user, const char *name, const char **attributes);
typedef int (*XmlEndCallback)(XmlParseContext *ctx, void *user, const char *name);
typedef int (*XmlTextCallback)(XmlParseContext *ctx, void *user, const char *text, int length);
// Gives the status to report for a parser failure at a line.
typedef int (*XmlErrorCallback)(long long line, int code, const char *text, void *error_data);

// Filled by the caller. An empty error callback is filled for the duration of
// a run (the caller's two values are put back before the run returns).
struct XmlParseHandlers {
  void *user_data;
  XmlStartCallback start;  // may be NULL
  XmlEndCallback end;      // NULL: no end handler
  XmlTextCallback text;    // NULL: no character-data handler
  XmlErrorCallback error;  // NULL: the driver's default
  void *error_data;
};

// The first bytes of the document, handed out again by the prolog decoders
// before they read on from the stream.
struct XmlFirstBytes {
  unsigned char bytes[4];
  int next;
  int count;
  Stream *stream;
};

// One run, handed to the callbacks as their first argument.
struct XmlParseContext {
  XML_ParserStruct *parser;
  int encoding_set;  // a converter has been attached to the stream (or tried)
  Stream *stream;
  int status;  // first non-zero status of a handler or callback
  const char *default_encoding;
  XmlParseHandlers *handlers;
  Environment *env;  // may be NULL
  XmlFirstBytes first;
};

// One entry of a keyword table. The entry with a NULL name ends the table and
// carries the code of names not in it.
struct XmlKeyword {
  const char *name;
  int32_t code;
};

// Runs one document. The stream must be open for reading without a
// converter ("no_encoding"). 0, or: 1001, 1003 (parser with wide characters),
// 1426 (fewer than 4 bytes), the stream's read status, a callback's status,
// the converter status of an encoding that cannot be attached, or the error
// callback's answer for a parse error (-1425 with the default and an
// environment; 1425 without an environment).
int xmlparse_parse_stream(Environment *env, Stream *stream, XmlParseHandlers *handlers);
// The parser's current line, for the callbacks' messages.
long long xmlparse_line_number(const XmlParseContext *ctx);
// The default error callback with an environment: prints error `code` with
// the line and text, returns -code (codes <= 0 unchanged).
int xmlparse_report_error(long long line, int code, const char *text, void *env);

// Code of a name in a keyword table; a leading "zarno:" is ignored.
int32_t xmlparse_lookup_keyword(const char *name, const XmlKeyword *table);
// Value of the first attribute of that exact name, else the default.
const char *xmlparse_get_attribute(const char *name, const char *default_value, const char **attributes);
// Converts an attribute value (strtol in base; strtod); with expand set,
// $(VAR) references are expanded first. *valid is 1 when the whole text was
// consumed. 0, or 1001.
int xmlparse_attr_int(const char *value, int base, int expand, int *valid, long *result);
int xmlparse_attr_double(const char *value, int expand, int *valid, double *result);
// A new copy (free with mem_free) of the value with references expanded;
// NULL when memory runs out. host_form 0 gives the copy in ASCII (the same
// text on an ASCII host).
char *xmlparse_attr_string(const char *value, int host_form);
