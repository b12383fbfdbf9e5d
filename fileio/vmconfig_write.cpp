// Writer of machine configuration documents: the XML form the reader takes,
// one formatted message per line on a channel. Values are escaped for XML
// and the speed keeps every digit, so a written configuration reads back to
// the same one. The generated last item of a TCP/IP or MPI machine is not
// written: the reader makes it again from the address or the rank.
#include <cstdio>
#include <cstring>

#include "fileio/vmconfig.h"
#include "runtime/dblfmt.h"
#include "runtime/paramset.h"

namespace {

const char *const kTransportNames[] = {"unknown", "local", "process", "TCP/IP", "MPI"};

// One line with one escaped text between a head and a tail. The text goes
// out in pieces, as one message holds at most 2047 bytes. 0, 1001 or 1426.
int line_with_text(Channel *channel, const char *head, const char *text, const char *tail) {
  const size_t size = 6 * std::strlen(text) + 8;
  auto *esc = static_cast<char *>(mem_alloc(size));
  if (!esc) return ZRVERR_NO_MEMORY;
  xml_escape(esc, size, text);
  int st = msg_printf(channel, "%s", head) > 0 ? 0 : ZRVERR_FILE_IO;
  const size_t len = std::strlen(esc);
  for (size_t at = 0; !st && at < len; at += 1024)
    if (msg_printf(channel, "%.*s", static_cast<int>(len - at < 1024 ? len - at : 1024), esc + at) <= 0)
      st = ZRVERR_FILE_IO;
  if (!st && msg_printf(channel, "%s", tail) <= 0) st = ZRVERR_FILE_IO;
  mem_free(&esc);
  return st;
}

#define VMC_LINE(...)                                                \
  do {                                                               \
    if (msg_printf(channel, __VA_ARGS__) <= 0) return ZRVERR_FILE_IO; \
  } while (0)

int write_machine(const VmMachine *m, Channel *channel) {
  int st = 0;
  VMC_LINE("  <machine>\n");
  const int32_t t = m->transport >= 0 && m->transport <= VM_TRANSPORT_MPI ? m->transport : 0;
  VMC_LINE("    <transport type=\"%s\">\n", kTransportNames[t]);
  int32_t written_items = m->item_count;
  if (t == VM_TRANSPORT_TCPIP) {
    char tail[48];
    std::snprintf(tail, sizeof tail, "\" port=\"%d\"/>\n", m->port);
    if ((st = line_with_text(channel, "      <address host=\"", m->host ? m->host : "", tail))) return st;
    written_items--;
  } else if (t == VM_TRANSPORT_MPI) {
    VMC_LINE("      <rank value=\"%d\"/>\n", m->rank);
    written_items--;
  }
  VMC_LINE("      <cmdline>\n");
  for (int32_t i = 0; i < written_items; i++)
    if ((st = line_with_text(channel, "        <item value=\"", m->items[i], "\"/>\n"))) return st;
  VMC_LINE("      </cmdline>\n");
  VMC_LINE("    </transport>\n");
  if (m->speed != 0 || m->speed != m->speed) {
    char num[64];
    str_format_double(num, ".17g", nullptr, m->speed);
    VMC_LINE("    <param name=\"speed\" value=\"%s\"/>\n", num);
  }
  if (m->from_default) VMC_LINE("    <param name=\"rampup:fromdefault\" value=\"1\"/>\n");
  if ((st = param_pset_write_xml(m->params, channel, ""))) return st;
  if ((st = param_pset_write_xml(m->rampup_params, channel, "rampup:"))) return st;
  VMC_LINE("  </machine>\n");
  return 0;
}

}  // namespace

int vmc_write(const VmConfig *config, Channel *channel) {
  VMC_LINE("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n");
  VMC_LINE("<vmc>\n");
  for (const VmMachine *m = config ? config->machines : nullptr; m; m = m->next)
    if (int st = write_machine(m, channel)) return st;
  VMC_LINE("</vmc>\n");
  return 0;
}
