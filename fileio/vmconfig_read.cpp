// Reader of machine configuration documents. The XML layer calls the two
// element handlers below; each start tag is checked against its place in the
// document (the level: the code of the innermost open element) and applied
// to the configuration being built. A misplaced or incomplete element prints
// error 1425 with the parser's line and one of the fixed texts and stops the
// read with -1425 (the message is printed already).
#include <climits>
#include <cstdio>
#include <cstring>

#include "fileio/filemsg.h"
#include "fileio/parsexml.h"
#include "fileio/vmconfig.h"
#include "runtime/params.h"
#include "runtime/paramset.h"
#include "runtime/stream.h"

namespace {

// Turns an XML document into a VmConfig, whose machines form a linked list. vmc_read hands the
// text to a provider or opens a stream, and vmc_read_stream runs the parser with a VmcReader that
// the handlers share. start_element fills in the current machine, and end_element tests that it is
// complete. Generated items are added only after the whole parse succeeded, and a failure at
// either stage frees the partly built configuration. The enum codes also serve as levels and as
// indexes into kParentLevel, so the values and that table have to change together.
enum VmcElement : int32_t {
  VMC_OTHER = 0,
  VMC_ROOT = 1,
  VMC_MACHINE = 2,
  VMC_TRANSPORT = 3,
  VMC_CMDLINE = 4,
  VMC_ITEM = 5,
  VMC_RANK = 6,
  VMC_ADDRESS = 7,
  VMC_PARAM = 8,
};

const XmlKeyword kElements[] = {
    {"vmc", VMC_ROOT},     {"machine", VMC_MACHINE}, {"transport", VMC_TRANSPORT},
    {"cmdline", VMC_CMDLINE}, {"item", VMC_ITEM},    {"rank", VMC_RANK},
    {"address", VMC_ADDRESS}, {"param", VMC_PARAM},  {nullptr, VMC_OTHER},
};

// The level an end tag goes back to, by the code of the element it ends.
const int32_t kParentLevel[] = {0, 0, VMC_ROOT, VMC_MACHINE, VMC_TRANSPORT, VMC_CMDLINE,
                                VMC_TRANSPORT, VMC_TRANSPORT, VMC_MACHINE};

// The null name ends the scan in read_transport, so new names go before it.
const XmlKeyword kTransports[] = {
    {"local", VM_TRANSPORT_LOCAL},  {"process", VM_TRANSPORT_PROCESS}, {"TCP/IP", VM_TRANSPORT_TCPIP},
    {"MPI", VM_TRANSPORT_MPI},      {nullptr, VM_TRANSPORT_NONE},
};

// State of one parse. machine points into config's list, is null until the first machine tag, and
// still points at the last machine after its end tag. Level 0 means that no element is open.
struct VmcReader {
  Environment *env;
  VmConfig *config;
  VmMachine *machine;  // the machine being read
  int32_t level;
  bool stopped;  // a handler ended the read with a status of its own
};

// Returns the negated code so that a handler can return the result directly and the message is not
// printed a second time.
int placement_error(XmlParseContext *ctx, VmcReader *r, const char *text) {
  file_error(r->env, ZRVERR_XML_PARSE, xmlparse_line_number(ctx), text);
  return -ZRVERR_XML_PARSE;
}

// An attribute value as a whole integer in the automatic base, expanded.
// 0 and *ok, or 1001.
int attr_integer(const char *value, int *ok, long *result) { return xmlparse_attr_int(value, 0, 1, ok, result); }

// Transport names are matched exactly (case matters), after expansion.
int read_transport(XmlParseContext *ctx, VmcReader *r, const char *type) {
  char *text = xmlparse_attr_string(type, 0);
  if (!text) return ZRVERR_NO_MEMORY;
  int32_t code = VM_TRANSPORT_NONE;
  for (const XmlKeyword *k = kTransports; k->name; k++)
    if (std::strcmp(k->name, text) == 0) code = k->code;
  // Freed before the code is judged, so the unknown transport path releases the copy too.
  mem_free(&text);
  if (code == VM_TRANSPORT_NONE) return placement_error(ctx, r, "unknown transport");
  r->machine->transport = code;
  // A null host and -1 for port and rank mean "not given yet". Zero would not do as a mark,
  // because 0 is accepted as a port and as a rank; end_element tests for these marks.
  r->machine->host = nullptr;
  r->machine->port = -1;
  r->machine->rank = -1;
  return 0;
}

// Creates a parameter set on first use, so a machine without parameters of that kind keeps a null
// pointer. A null result with status 0 is reported as lack of memory, and callers therefore go on
// only with a real set.
int ensure_set(ParameterSet **set) {
  if (*set) return 0;
  int st = 0;
  *set = param_pset_create(16, 0, &st);
  return *set ? 0 : (st ? st : ZRVERR_NO_MEMORY);
}

// A parameter element: a number or a name (short or hierarchical), "threads",
// "speed", "rampup:fromdefault"; the value converted by the parameter's type.
int read_param(VmcReader *r, const char *raw_name, const char *raw_value) {
  char *name = xmlparse_attr_string(raw_name, 0);
  if (!name) return ZRVERR_NO_MEMORY;
  VmMachine *m = r->machine;
  const bool rampup = std::strncmp(name, "rampup:", 7) == 0;
  // key points into name, past the prefix: "rampup:threads" gives the key "threads", and its value
  // later goes to rampup_params instead of params. name has to stay allocated as long as key is
  // used.
  const char *key = rampup ? name + 7 : name;
  int st = 0, ok = 0;
  int number = -1;
  char *end = nullptr;
  const long as_number = std::strtol(key, &end, 10);
  // The key counts as a number only when strtol consumed it whole: "12" is number 12, while "12x"
  // and an empty key go on to the name tests.
  if (*key && *end == '\0') {
    // A value outside the int range becomes INT_MIN, as a plain cast could turn it into the number
    // of some other parameter.
    number = as_number < INT_MIN || as_number > INT_MAX ? INT_MIN : static_cast<int>(as_number);
  } else if (std::strcmp(key, "threads") == 0) {
    number = ZRV_PARAM_THREADS;
  } else if (std::strcmp(key, "speed") == 0) {
    // The speed is a field of the machine and not a parameter, so this branch frees name and
    // returns before the parameter lookup. st carries a failure of the conversion itself, ok tells
    // whether the text was a valid number, and both are needed before the field is set.
    double speed = 0;
    st = xmlparse_attr_double(raw_value, 1, &ok, &speed);
    if (!st && !ok) st = ZRVERR_BAD_ARGUMENT;
    if (!st) m->speed = speed;
    mem_free(&name);
    return st;
  } else if (rampup && std::strcmp(key, "fromdefault") == 0) {
    long flag = 0;
    st = attr_integer(raw_value, &ok, &flag);
    // The range is tested before the cast, which would otherwise cut a wide long down to an
    // unrelated 32-bit value.
    if (!st && (!ok || flag < INT_MIN || flag > INT_MAX)) st = ZRVERR_BAD_ARGUMENT;
    if (!st) m->from_default = static_cast<int32_t>(flag);
    mem_free(&name);
    return st;
  } else {
    st = param_number_by_name(r->env, key, &number);
  }
  // The lookup above was the last use of key, which points into name.
  mem_free(&name);
  if (st) return st;
  const ParameterDef *def = param_lookup(number);
  if (!def) return ZRVERR_BAD_PARAM_NUMBER;
  const uint32_t type = param_type_code(def);
  // Types are checked before ensure_set, so a refused parameter does not leave a new, empty set
  // behind.
  if (type != PARAM_TYPE_INT && type != PARAM_TYPE_LONG && type != PARAM_TYPE_DBL && type != PARAM_TYPE_STR)
    return ZRVERR_BAD_ARGUMENT;
  ParameterSet **set = rampup ? &m->rampup_params : &m->params;
  if ((st = ensure_set(set))) return st;
  if (type == PARAM_TYPE_STR) {
    char *text = xmlparse_attr_string(raw_value, 0);
    if (!text) return ZRVERR_NO_MEMORY;
    // text is freed right after this call, which relies on the set keeping a copy of its own.
    st = param_pset_add_str(*set, number, text, nullptr);
    mem_free(&text);
    return st;
  }
  if (type == PARAM_TYPE_DBL) {
    double v = 0;
    if ((st = xmlparse_attr_double(raw_value, 1, &ok, &v))) return st;
    return ok ? param_pset_add_dbl(*set, number, v) : ZRVERR_BAD_ARGUMENT;
  }
  long v = 0;
  if ((st = attr_integer(raw_value, &ok, &v))) return st;
  if (!ok) return ZRVERR_BAD_ARGUMENT;
  // Long parameters take the value before the int range test. Where long has 64 bits, 2147483648
  // is passed on for a long parameter but refused for an int one.
  if (type == PARAM_TYPE_LONG) return param_pset_add_long(*set, number, v);
  if (v < INT_MIN || v > INT_MAX) return ZRVERR_BAD_ARGUMENT;
  return param_pset_add_int(*set, number, static_cast<int32_t>(v));
}

// Checks a start tag against the current level and applies it to the configuration. The level
// moves to the new element only when its case succeeded.
int start_element(XmlParseContext *ctx, VmcReader *r, const char *name, const char **attributes) {
  const int32_t code = xmlparse_lookup_keyword(name, kElements);
  // Null until the first machine tag. The cases below test the level before they touch m, because
  // a level deeper than the root implies that a machine was appended.
  VmMachine *m = r->machine;
  int st = 0;
  switch (code) {
    case VMC_ROOT:
      if (r->level != 0) return placement_error(ctx, r, "unknown tag");
      break;
    case VMC_MACHINE:
      if (r->level != VMC_ROOT) return placement_error(ctx, r, "unexpected <machine> tag");
      r->machine = vmc_append_machine(r->config);
      if (!r->machine) return ZRVERR_NO_MEMORY;
      break;
    case VMC_TRANSPORT: {
      // The transport test also refuses a second transport element in the same machine, since the
      // first one has already set the field.
      const char *type = xmlparse_get_attribute("type", nullptr, attributes);
      if (r->level != VMC_MACHINE || m->transport != VM_TRANSPORT_NONE || !type)
        return placement_error(ctx, r, "unexpected <transport> tag");
      st = read_transport(ctx, r, type);
      break;
    }
    case VMC_CMDLINE:
      if (r->level != VMC_TRANSPORT) return placement_error(ctx, r, "unexpected <cmdline> tag");
      break;
    case VMC_ITEM: {
      const char *value = xmlparse_get_attribute("value", nullptr, attributes);
      if (r->level != VMC_CMDLINE || !value) return placement_error(ctx, r, "unexpected <item> tag");
      char *text = xmlparse_attr_string(value, 0);
      if (!text) return ZRVERR_NO_MEMORY;
      st = vmc_append_item(m, text);
      mem_free(&text);
      break;
    }
    case VMC_RANK: {
      const char *value = xmlparse_get_attribute("value", nullptr, attributes);
      if (r->level != VMC_TRANSPORT || m->transport != VM_TRANSPORT_MPI || !value)
        return placement_error(ctx, r, "unexpected or invalid <rank> tag");
      long rank = 0;
      int ok = 0;
      // A failed conversion returns its own status without a message; a value that was read but is
      // no valid rank prints the placement error with the line.
      if ((st = attr_integer(value, &ok, &rank))) return st;
      if (!ok || rank < 0 || rank > INT_MAX) return placement_error(ctx, r, "invalid rank value");
      m->rank = static_cast<int32_t>(rank);
      break;
    }
    case VMC_ADDRESS: {
      const char *host = xmlparse_get_attribute("host", nullptr, attributes);
      const char *port = xmlparse_get_attribute("port", nullptr, attributes);
      if (r->level != VMC_TRANSPORT || m->transport != VM_TRANSPORT_TCPIP || !host || !port)
        return placement_error(ctx, r, "unexpected or invalid <address> tag");
      long value = 0;
      int ok = 0;
      if ((st = attr_integer(port, &ok, &value))) return st;
      // The port is checked before the host text is allocated, so this return has nothing to free.
      if (!ok || value < 0 || value > INT_MAX) return placement_error(ctx, r, "invalid port value");
      char *text = xmlparse_attr_string(host, 0);
      if (!text) return ZRVERR_NO_MEMORY;
      // A repeated address element replaces the earlier one, so the previous host is released
      // first.
      mem_free(&m->host);
      m->host = text;
      m->port = static_cast<int32_t>(value);
      break;
    }
    case VMC_PARAM: {
      if (r->level != VMC_MACHINE) return placement_error(ctx, r, "unexpected <param> tag");
      const char *pname = xmlparse_get_attribute("name", nullptr, attributes);
      const char *pvalue = xmlparse_get_attribute("value", nullptr, attributes);
      if (!pname || !pvalue) return placement_error(ctx, r, "invalid <param> tag");
      st = read_param(r, pname, pvalue);
      break;
    }
    default:
      return placement_error(ctx, r, "unknown tag");
  }
  if (!st) r->level = code;
  return st;
}

// Steps back to the parent level and, at the end of a machine, checks what its transport requires.
// This cannot be done earlier, because the address or rank may come after other elements.
int end_element(XmlParseContext *ctx, VmcReader *r, const char *name) {
  const int32_t code = xmlparse_lookup_keyword(name, kElements);
  // Closing an item, for example, takes the level from 5 to kParentLevel[5], which is 4, so
  // another item can follow in the same cmdline.
  r->level = kParentLevel[code];
  if (code != VMC_MACHINE) return 0;
  const VmMachine *m = r->machine;
  if (m->transport == VM_TRANSPORT_NONE) return placement_error(ctx, r, "missing <transport>");
  // add_generated_items passes host to strlen without a test of its own and depends on this check.
  if (m->transport == VM_TRANSPORT_TCPIP && (!m->host || m->port < 0))
    return placement_error(ctx, r, "missing address");
  if (m->transport == VM_TRANSPORT_MPI && m->rank < 0) return placement_error(ctx, r, "missing rank");
  return 0;
}

int on_start(XmlParseContext *ctx, void *user, const char *name, const char **attributes) {
  auto *r = static_cast<VmcReader *>(user);
  const int st = start_element(ctx, r, name, attributes);
  r->stopped = st != 0;
  return st;
}

int on_end(XmlParseContext *ctx, void *user, const char *name) {
  auto *r = static_cast<VmcReader *>(user);
  const int st = end_element(ctx, r, name);
  // Needed here as well as in on_start: without it, a failed check at the end of a machine would
  // be followed by a second message from on_parse_error.
  r->stopped = st != 0;
  return st;
}

// The parser reports a failure also when a handler stopped it: that read has
// its own status (and its message printed, if any), so only a document that
// is not well-formed prints the parse error.
int on_parse_error(long long line, int code, const char *text, void *user) {
  auto *r = static_cast<VmcReader *>(user);
  if (r->stopped) return -code;
  return xmlparse_report_error(line, code, text, r->env);
}

// The generated last item of each TCP/IP and MPI machine.
int add_generated_items(VmConfig *config) {
  char item[1024];
  for (VmMachine *m = config->machines; m; m = m->next) {
    if (m->transport == VM_TRANSPORT_TCPIP) {
      // The 22 bytes are 9 for "-address=", 1 for the colon, up to 11 for a printed int and 1 for
      // the terminator. The longest host that fits is therefore 1002 bytes.
      if (std::strlen(m->host) + 22 > sizeof item) return ZRVERR_BAD_ARGUMENT;
      std::snprintf(item, sizeof item, "-address=%s:%d", m->host, m->port);
    } else if (m->transport == VM_TRANSPORT_MPI) {
      std::snprintf(item, sizeof item, "-remoterank=%d", m->rank);
    } else {
      continue;
    }
    // The item has to come last, because write_machine leaves out the final item of these
    // machines.
    if (int st = vmc_append_item(m, item)) return st;
  }
  return 0;
}

}  // namespace

int vmc_read_stream(Environment *env, Stream *stream, VmConfig **out) {
  *out = nullptr;
  auto *config = static_cast<VmConfig *>(mem_calloc(1, sizeof(VmConfig)));
  if (!config) return ZRVERR_NO_MEMORY;
  VmcReader reader = {env, config, nullptr, 0, false};
  // Without an environment there is nowhere to print, so no error handler is installed.
  XmlParseHandlers handlers = {&reader, on_start, on_end, nullptr, env ? on_parse_error : nullptr, &reader};
  int st = xmlparse_parse_stream(env, stream, &handlers);
  if (!st) st = add_generated_items(config);
  if (st) {
    vmc_free(env, &config);
    return st;
  }
  *out = config;
  return 0;
}

int vmc_read(Environment *env, const char *file_name, const char *text, const VmcProvider *providers,
             VmConfig **out) {
  *out = nullptr;
  if (text && providers) {
    for (const VmcProvider *p = providers; p->name; p++) {
      const size_t n = std::strlen(p->name);
      // The provider's name has to be followed by the end of the text or by '('. With a provider
      // named "abc", the text "abc(4)" calls it with "(4)", while "abcd" is not a match and is
      // read as a document.
      if (std::strncmp(text, p->name, n) == 0 && (text[n] == '\0' || text[n] == '('))
        return p->make(env, text + n, out);
    }
  }
  Stream *s = nullptr;
  int st = text ? io_open_stream(env, nullptr, text, nullptr, nullptr, nullptr, "rb", nullptr, std::strlen(text),
                                 nullptr, "no_encoding", IO_COMPRESS_AUTO, &s)
                : io_open_stream(env, file_name, nullptr, nullptr, nullptr, nullptr, "rb", nullptr, 0, nullptr,
                                 "no_encoding", IO_COMPRESS_AUTO, &s);
  if (st) return st;
  st = vmc_read_stream(env, s, out);
  // The result of the close is ignored, so the status of the read stands.
  io_close_stream(&s);
  return st;
}
