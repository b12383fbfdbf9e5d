// libFuzzer target of the model-file readers. The first byte picks the type
// argument: 'M' MPS, 'L' LP, any other byte automatic detection (by content,
// as the name "fuzz" has no suffix); the rest is the file. A model read is
// written back through the LP and MPS writers into memory. A first byte 'X'
// runs the rest through the XML solution and MIP-start readers and the
// generic XML driver instead.
#include <cstddef>
#include <cstdint>

#include "fileio/lpwrite.h"
#include "fileio/parsexml.h"
#include "fileio/xmlread.h"
#include "fileio/rwutil.h"
#include "fuzz_env.h"

namespace {

template <class Opt>
void write_back(Environment *env, const ModelView *v, int (*writer)(Environment *, const ModelView *, FileOut *,
                                                                    const Opt *)) {
  FileVec<char> buf;
  FileOut out;
  out.mem = &buf;
  Opt opt;
  writer(env, v, &out, &opt);
}

Stream *raw_stream(const uint8_t *data, size_t size) {
  Stream *s = nullptr;
  io_open_stream(nullptr, nullptr, data, nullptr, nullptr, nullptr, "rb", nullptr, size, nullptr, "no_encoding",
                 IO_COMPRESS_NONE, &s);
  return s;
}

void read_xml(Environment *env, const uint8_t *data, size_t size) {
  char *cols[] = {(char *)"x1", (char *)"x2", (char *)"x3"};
  char *rows[] = {(char *)"c1", (char *)"c2"};
  Stream *s = raw_stream(data, size);
  XmlSolution sol;
  if (s) xmlsol_read_solution(env, s, 3, 2, cols, rows, &sol), xmlsol_solution_free(&sol);
  io_close_stream(&s);
  s = raw_stream(data, size);
  XmlMipStarts ms;
  if (s) xmlsol_read_mipstarts(env, s, 3, cols, &ms);
  io_close_stream(&s);
  s = raw_stream(data, size);
  XmlParseHandlers h{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  if (s) xmlparse_parse_stream(env, s, &h);
  io_close_stream(&s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Environment *env = fuzz_env();
  if (!env || size == 0) return 0;
  if (data[0] == 'X') {
    read_xml(env, data + 1, size - 1);
    return 0;
  }
  const char *type = data[0] == 'M' ? "MPS" : data[0] == 'L' ? "LP" : nullptr;
  ReadModel m;
  char code;
  if (rw_read_model(env, "fuzz", data + 1, int64_t(size - 1), 1, type, &m, &code) != 0) return 0;
  ModelView v;
  modelview_from_readmodel(&v, &m);
  write_back(env, &v, lpfile_write_view);
  write_back(env, &v, mps_write_view);
  readmodel_free(&m);
  return 0;
}
