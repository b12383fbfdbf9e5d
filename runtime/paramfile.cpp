// Parameter files.
#include "runtime/paramfile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/childenv.h"
#include "runtime/dblfmt.h"
#include "runtime/encoding.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/params_api.h"
#include "runtime/paramset.h"
#include "runtime/stream.h"

namespace {

constexpr const char *kHeader = "ZARNO Parameter File Version ";

// ---------------------------------------------------------------------------
// Writing

// A string value with '%' escapes: every byte below 0x20 or from 0x80 on, the
// double quote and the percent sign; every byte when the stream's encoding
// does not map ASCII unchanged.
void escape_value(const char *v, char *out, bool all) {
  static const char hex[] = "0123456789abcdef";
  size_t o = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(v); *p; p++) {
    if (all || *p < 0x20 || *p >= 0x80 || *p == '"' || *p == '%') {
      out[o++] = '%';
      out[o++] = hex[*p >> 4];
      out[o++] = hex[*p & 15];
    } else {
      out[o++] = static_cast<char>(*p);
    }
  }
  out[o] = '\0';
}

// The parameters a file lists: those that differ from their defaults.
struct ChangedParams {
  int nums[500];
  int count = 0;
};

int list_changed(Environment *env, ChangedParams *c) {
  int surplus = 0;
  return param_get_changed_all(env, &c->count, c->nums, 500, &surplus);
}

// A double value that is not finite has no text the reader takes back; it
// is reported by parameter before the file is opened.
int check_writable(Environment *env, const ChangedParams &c) {
  for (int i = 0; i < c.count; i++) {
    int type = 0;
    double v = 0;
    if (param_get_type(env, c.nums[i], &type) || type != PARAM_TYPE_DBL || param_get_own_dbl(env, c.nums[i], &v) ||
        std::isfinite(v))
      continue;
    char name[64];
    int hidden = 0;
    if (param_is_hidden(env, c.nums[i], &hidden) || hidden || param_get_name(env, c.nums[i], name))
      snprintf(name, sizeof name, "%d", c.nums[i]);
    return err_report_entry(env, 1650, 0, "value of parameter %s is %s", name,
                            std::isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity");
  }
  return 0;
}

int write_body(Environment *env, Stream *s, const ChangedParams &changed) {
  int st = io_printf(s, "ZARNO Parameter File Version %s\n", env->version_text);
  if (st) return st;
  const int *nums = changed.nums;
  int count = changed.count;
  bool all = !io_ascii_flag(s);
  for (int i = 0; i < count && !st; i++) {
    int num = nums[i], type = 0, hidden = 0;
    char name[64];
    if ((st = param_get_type(env, num, &type)) || (st = param_is_hidden(env, num, &hidden))) break;
    if (hidden)
      snprintf(name, sizeof name, "%-32d", num);
    else if ((st = param_get_name(env, num, name)))
      break;
    switch (type) {
      case PARAM_TYPE_INT: {
        int32_t v;
        if (!(st = param_get_own_int(env, num, &v))) st = io_printf(s, "%-32s %-d\n", name, v);
        break;
      }
      case PARAM_TYPE_LONG: {
        int64_t v;
        if (!(st = param_get_own_long(env, num, &v))) st = io_printf(s, "%-32s %-lld\n", name, static_cast<long long>(v));
        break;
      }
      case PARAM_TYPE_DBL: {
        double v;
        char text[64];
        if (!(st = param_get_own_dbl(env, num, &v))) {
          // Fifteen digits as always, or seventeen where fifteen would not
          // read back as the same value.
          double back = 0.0;
          str_format_double(text, "-23.14e", nullptr, v);
          if (!str_parse_double(text, &back) || back != v) str_format_double(text, "-23.16e", nullptr, v);
          st = io_printf(s, "%-32s %s\n", name, text);
        }
        break;
      }
      default: {
        char v[PARAM_STR_SIZE];
        char esc[3 * PARAM_STR_SIZE + 1];
        if (!(st = param_get_own_str(env, num, v))) {
          escape_value(v, esc, all);
          st = io_printf(s, "%-32s \"%-s\"\n", name, esc);
        }
        break;
      }
    }
  }
  tick_add(env_counter(env), static_cast<uint64_t>(count) + 1);
  return st;
}

int write_to(Environment *env, const char *path, IoDevice *device, int report_open) {
  if (!path || !*path) return 1421;
  ChangedParams changed;
  int st = list_changed(env, &changed);
  if (!st) st = check_writable(env, changed);
  if (st) return st;
  Stream *s = nullptr;
  int compression = IO_COMPRESS_AUTO;
  if (device) compression = io_compression_from_suffix(path, nullptr, nullptr);
  st = io_open_stream(env, device ? nullptr : path, nullptr, nullptr, nullptr, device, "w", nullptr, 0, nullptr,
                          "UTF-8", compression, &s);
  if (st || !s) {
    if (!st) st = 1422;
    if (report_open && st == 1422) {
      char name[256];
      snprintf(name, sizeof name, "%s", path);
      msg_printf(env->chan_error, err_get_message(env, 1422), name);
      return -1422;
    }
    return st;
  }
  st = write_body(env, s, changed);
  int cst = io_close_stream(&s);
  return st ? st : cst;
}

// ---------------------------------------------------------------------------
// Parsing

inline bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Cuts a comment ('#' outside double quotes) and the line end.
void cut_comment(char *line) {
  bool quoted = false;
  for (char *p = line; *p; p++) {
    if (*p == '"') quoted = !quoted;
    if (*p == '#' && !quoted) {
      *p = '\0';
      return;
    }
  }
}

bool blank(const char *p) {
  while (*p && is_space(static_cast<unsigned char>(*p))) p++;
  return *p == '\0';
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads an integer as "%d" / "%lld" would: optional sign and decimal digits,
// saturating at the limits of 64 bits. Returns the end, or NULL when none.
const char *scan_integer(const char *p, int64_t *out) {
  while (is_space(static_cast<unsigned char>(*p))) p++;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  if (*p < '0' || *p > '9') return nullptr;
  uint64_t v = 0;
  bool over = false;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (v > (UINT64_MAX - 9) / 10) over = true;
    if (!over) v = v * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (over || v > static_cast<uint64_t>(INT64_MAX) + (neg ? 1 : 0))
    *out = neg ? INT64_MIN : INT64_MAX;
  else
    *out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return p;
}

// What a reader that prints its own report learns about a failed parse.
struct ParseReport {
  bool environment_file;       // the file named by VEKA_ZARNO_PARAMETER_FILE
  long long line;              // line of the failure, 0 when it has none
  char text[ERR_TEXT_BUFFER];  // the failure's message as printed, empty when none
};

struct Parser {
  Environment *env;
  const char *name;
  long long line;
  ParseReport *report;  // or NULL
};

// Prints an error with a line number and returns it negated.
int line_error(Parser &ps, int code, const char *text) {
  char token[256];
  size_t n = 0;
  if (text) {
    while (text[n] && !is_space(static_cast<unsigned char>(text[n])) && n < sizeof token - 1) n++;
    std::memcpy(token, text, n);
  }
  token[n] = '\0';
  char message[ERR_TEXT_BUFFER];
  const char *format = err_get_message(ps.env, code);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (code == 1434)
    snprintf(message, sizeof message, format, ps.line, token);
  else
    snprintf(message, sizeof message, format, ps.line);
#pragma GCC diagnostic pop
  msg_printf(ps.env->chan_error, "%s", message);
  if (ps.report) {
    ps.report->line = ps.line;
    snprintf(ps.report->text, sizeof ps.report->text, "%s", message);
  }
  return -code;
}

// The interface encoding is the encoding of every string the host passes. A
// file the host did not name itself (the one named by the environment
// variable) may not switch it to an encoding whose strings do not end in one
// zero byte: the host's 8-bit strings would then be read past their end. Such
// a line is skipped with a warning; a host that wants a wide encoding sets it
// itself and passes its strings in it.
bool skip_wide_api_encoding(Parser &ps, int num, const char *value) {
  if (num != ZRV_PARAM_APIENCODING || !ps.report || !ps.report->environment_file) return false;
  int icu = 0;
  EncConverter *cv = enc_open_converter(value, &icu);
  if (!cv) return false;  // an unknown name fails when the set is applied
  int width = enc_terminator_width(cv);
  enc_close_converter(cv);
  if (width == 1) return false;
  fprintf(stderr,
          "Warning, line %lld: interface encoding '%.200s' ignored: host strings are not terminated by one zero "
          "byte in it.\n",
          ps.line, value);
  return true;
}

// Tries a value on a parameter's own checks without touching the environment:
// the old value is put back directly and no side effect runs.
template <class T> int validate(Environment *env, int num, T value) {
  const ParameterDef *d = param_lookup(num);
  unsigned char *slot = param_value_ptr(env, d);
  unsigned char saved[sizeof(T)];
  std::memcpy(saved, slot, sizeof(T));
  int st = d->type->set(d, env, &value);
  std::memcpy(slot, saved, sizeof(T));
  param_overlay_show_user_value(env, d);
  return st;
}

// Decodes a string value (quoted or up to white space) with '%' escapes.
int read_string(Parser &ps, const char *p, char *out) {
  while (is_space(static_cast<unsigned char>(*p))) p++;
  const char *end;
  if (*p == '"') {
    p++;
    end = std::strchr(p, '"');
    if (!end) return line_error(ps, 1660, nullptr);
  } else {
    end = p;
    while (*end && !is_space(static_cast<unsigned char>(*end))) end++;
  }
  size_t o = 0;
  for (const char *q = p; q < end; q++) {
    if (*q == '%') {
      int h = q + 1 < end ? hexval(q[1]) : -1;
      int l = q + 2 < end ? hexval(q[2]) : -1;
      if (h < 0 || l < 0) return line_error(ps, 1660, nullptr);
      out[o++] = static_cast<char>(h * 16 + l);
      q += 2;
    } else {
      out[o++] = *q;
    }
  }
  out[o] = '\0';
  return 0;
}

int parse_body_line(Parser &ps, char *line, char *strbuf, ParameterSet *set) {
  Environment *env = ps.env;
  char *p = line;
  while (is_space(static_cast<unsigned char>(*p))) p++;
  char *tok = p;
  while (*p && !is_space(static_cast<unsigned char>(*p))) p++;
  char saved = *p;
  *p = '\0';
  int num = 0, st;
  int64_t n64;
  const char *after = scan_integer(tok, &n64);
  if (after && *after == '\0') {
    if (kParamNamesOnly.get(env) == 1) return 1028;
    if (n64 < INT32_MIN || n64 > INT32_MAX) return 1013;
    num = static_cast<int>(n64);
  } else if (after) {
    // Digits followed by other bytes (12abc): a malformed number, not a name.
    return line_error(ps, 1434, tok);
  } else if ((st = param_number_by_name(env, tok, &num))) {
    return st;
  }
  *p = saved;
  int type;
  if ((st = param_get_type(env, num, &type))) return st;
  const char *v = p;
  while (is_space(static_cast<unsigned char>(*v))) v++;
  switch (type) {
    case PARAM_TYPE_INT:
    case PARAM_TYPE_LONG: {
      int64_t value;
      const char *end = scan_integer(v, &value);
      if (!end) return line_error(ps, 1434, v);
      if (std::strpbrk(v + 1, "-."))
        msg_printf(env->chan_warning, "Warning, line %lld: non-integral value specified for integer parameter.\n",
                   ps.line);
      if (type == PARAM_TYPE_INT) {
        int32_t iv = value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value));
        if (value > INT32_MAX) return 1015;
        if (value < INT32_MIN) return 1014;
        if ((st = validate(env, num, iv))) return st;
        return param_pset_add_int(set, num, iv);
      }
      if ((st = validate(env, num, value))) return st;
      return param_pset_add_long(set, num, value);
    }
    case PARAM_TYPE_DBL: {
      double value;
      if (!str_parse_double(v, &value)) return line_error(ps, 1434, v);
      if ((st = validate(env, num, value))) return st;
      return param_pset_add_dbl(set, num, value);
    }
    default: {
      if ((st = read_string(ps, v, strbuf))) return st;
      if (skip_wide_api_encoding(ps, num, strbuf)) return 0;
      return param_pset_add_str(set, num, strbuf, env_counter(env));
    }
  }
}

// Reads one line of at most PARAM_FILE_LINE_MAX bytes. *eof is set when
// nothing was left, *overlong when the line goes on past the limit: it is then
// refused rather than cut (a cut value would be read as a different one) and
// nothing more is read, so an endless line (a device without line ends) ends
// the reading too.
int read_line(Stream *s, char *buf, int64_t *len, bool *eof, bool *overlong) {
  int st = io_read_line(buf, PARAM_FILE_LINE_MAX + 1, len, s);
  if (st) return st;
  *eof = *len == 0;
  *overlong = false;
  if (*len >= PARAM_FILE_LINE_MAX && buf[*len - 1] != '\n') {
    char next[2];
    int64_t n = 0;
    st = io_read_line(next, sizeof next, &n, s);
    if (st) return st;
    *overlong = n > 0;
  }
  return 0;
}

int open_for_read(Environment *env, const char *path, const void *memory, int64_t length, Stream **s) {
  if (memory || !path)
    return io_open_stream(env, nullptr, memory ? memory : "", nullptr, nullptr, nullptr, "rb", nullptr,
                          length > 0 ? static_cast<size_t>(length) : 0, nullptr, "UTF-8", IO_COMPRESS_AUTO, s);
  return io_open_stream(env, path, nullptr, nullptr, nullptr, nullptr, "rb", ".prm", 0, nullptr, "UTF-8",
                        IO_COMPRESS_AUTO, s);
}

int parse_stream(Environment *env, const char *name, Stream *stream, ParameterSet **out, ParseReport *report);

// Steps 2 to 6 of reading and applying, on an open stream.
int read_copy_stream(Environment *env, const char *name, Stream *s, ParseReport *report) {
  ParamSnapshot *snap = nullptr;
  int st = env_save_params(env, &snap);
  if (!st) {
    int32_t scrind = kParamScrind.get(env);
    param_reset_all(env, 1);
    if (kParamScrind.get(env) != scrind) param_set_int(env, ZRV_PARAM_SCRIND, scrind);
    ParameterSet *set = nullptr;
    st = parse_stream(env, name, s, &set, report);
    if (!st) st = param_pset_apply(env, set);
    if (st) env_restore_params(env, snap);
    param_pset_free(&set);
  }
  env_free_param_snapshot(&snap);
  return st;
}

}  // namespace

int param_write_file(Environment *env, const char *path) { return write_to(env, path, nullptr, 0); }

int param_write_file_ex(Environment *env, const char *path) {
  int32_t scrind = kParamScrind.get(env);
  int32_t redlp = kParamMipcbredlp.get(env);
  param_set_int(env, ZRV_PARAM_SCRIND, 0);
  param_set_int(env, ZRV_PARAM_MIPCBREDLP, 1);
  int st = write_to(env, path, nullptr, 1);
  param_set_int(env, ZRV_PARAM_SCRIND, scrind);
  param_set_int(env, ZRV_PARAM_MIPCBREDLP, redlp);
  return st;
}

int param_write_device(Environment *env, const char *name, IoDevice *device) {
  if (!device) return ZRVERR_NULL_POINTER;
  return write_to(env, name, device, 0);
}

namespace {

int parse_stream(Environment *env, const char *name, Stream *stream, ParameterSet **out, ParseReport *report) {
  param_pset_free(out);
  char *line = static_cast<char *>(mem_alloc(PARAM_FILE_LINE_MAX + 1));
  char *work = static_cast<char *>(mem_alloc(PARAM_FILE_LINE_MAX + 1));
  int st = 0;
  ParameterSet *set = (line && work) ? param_pset_create(30, 64, &st) : nullptr;
  if (!set) {
    mem_free(&line);
    mem_free(&work);
    return ZRVERR_NO_MEMORY;
  }
  Parser ps{env, name ? name : "", 0, report};
  bool header = false;
  uint64_t work_units = 0;
  for (;;) {
    int64_t len = 0;
    bool eof = false, overlong = false;
    st = read_line(stream, line, &len, &eof, &overlong);
    if (st || eof) break;
    ps.line++;
    if (overlong) {
      st = line_error(ps, 1464, nullptr);
      break;
    }
    work_units += static_cast<uint64_t>(len) + 1;
    cut_comment(line);
    if (blank(line)) continue;
    if (!header) {
      // "ZARNO Parameter File Version %s", matched as sscanf matches it.
      int n = 0;
      if (std::sscanf(line, "ZARNO Parameter File Version %40040s%n", work, &n) != 1) {
        st = line_error(ps, 1661, nullptr);
        break;
      }
      header = true;
      if (std::strcmp(work, env->version_text) != 0) {
        char file[256], found[256];
        snprintf(file, sizeof file, "%s", ps.name);
        snprintf(found, sizeof found, "%s", work);
        msg_printf(env->chan_warning,
                   "Warning:  ZARNO version found in file %s (%s) does not match\n"
                   "          this ZARNO version (%s).\n",
                   file, found, env->version_text);
      }
      continue;
    }
    st = parse_body_line(ps, line, work, set);
    if (st > 0 && report) report->line = ps.line;
    if (st) break;
  }
  tick_add(env_counter(env), work_units);
  mem_free(&line);
  mem_free(&work);
  if (st) {
    param_pset_free(&set);
    return st;
  }
  *out = set;
  return 0;
}

int read_copy_file(Environment *env, const char *path, ParseReport *report) {
  if (!path) return ZRVERR_NULL_POINTER;
  Stream *s = nullptr;
  int st = open_for_read(env, path, nullptr, 0, &s);
  if (st) return st;
  st = read_copy_stream(env, path, s, report);
  int cst = io_close_stream(&s);
  return st ? st : cst;
}

}  // namespace

int param_parse_stream(Environment *env, const char *name, Stream *stream, ParameterSet **out) {
  return parse_stream(env, name, stream, out, nullptr);
}

int param_read_set_file(Environment *env, const char *path, ParameterSet **out) {
  *out = nullptr;
  if (!path) return ZRVERR_NULL_POINTER;
  Stream *s = nullptr;
  int st = open_for_read(env, path, nullptr, 0, &s);
  if (st) return st;
  st = param_parse_stream(env, path, s, out);
  int cst = io_close_stream(&s);
  if (!st && cst) param_pset_free(out);
  return st ? st : cst;
}

int param_read_copy(Environment *env, const char *path) { return read_copy_file(env, path, nullptr); }

int param_read_copy_memory(Environment *env, const char *name, const void *data, int64_t length) {
  if (!name) return ZRVERR_NULL_POINTER;
  Stream *s = nullptr;
  int st = open_for_read(env, nullptr, data, length, &s);
  if (st) return st;
  st = read_copy_stream(env, name, s, nullptr);
  int cst = io_close_stream(&s);
  return st ? st : cst;
}

void param_read_override_file(Environment *env) {
  const char *path = getenv("VEKA_ZARNO_PARAMETER_FILE");
  if (!path) return;
  ParseReport report{};
  report.environment_file = true;
  int st = read_copy_file(env, path, &report);
  if (st < 0) st = -st;
  if (st == 0) {
    fprintf(stderr, "Reading override parameter file '%s' succeeded.\n", path);
  } else {
    fprintf(stderr, "Reading override parameter file '%s' failed (%d).\n", path, st);
    // The channels of a new environment have no destinations yet: the reason
    // goes to the standard error stream too, with its line when it has one.
    const char *text = err_text(st);
    char message[ERR_TEXT_BUFFER];
    if (report.text[0]) {
      fputs(report.text, stderr);  // printed in full by the parser
      message[0] = '\0';
    } else if (!text) {
      message[0] = '\0';
    } else if (report.line > 0) {
      snprintf(message, sizeof message, "Line %lld: %s", report.line, text);
    } else if (st == 1423) {  // the one failure whose text names the file
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      snprintf(message, sizeof message, text, path);
#pragma GCC diagnostic pop
    } else {
      snprintf(message, sizeof message, "%s", std::strchr(text, '%') ? "" : text);
    }
    if (message[0]) fprintf(stderr, "ZARNO Error %5d: %s.\n", st, message);
  }
  fflush(stderr);
}

extern "C" int ZRVEreadcopyparam(Environment *handle, const char *name, const void *buffer, int64_t length) {
  if (!env_has_magic(handle)) return ZRVERR_NO_ENVIRONMENT;
  Environment *env = handle->self;
  int st = env_check_entry(env);
  if (!st && !name) st = ZRVERR_NULL_POINTER;
  if (!st) st = param_read_copy_memory(env, name, buffer, length);
  return err_report_env(env_valid(env) ? env : nullptr, st);
}
