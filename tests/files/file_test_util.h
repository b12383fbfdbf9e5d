// Helpers of the model-file tests: a bare environment, whole files read into
// memory (gzip through zlib), and MPS text parsed into a ReadModel. The public
// models are found through tests/test_data.h.
#pragma once
#include "test_tmp.h"
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/readmodel.h"
#include "runtime/channel.h"
#include "runtime/core.h"
#include "runtime/env.h"
#include "test_data.h"

// An environment whose error and warning channels are captured.
struct TestEnv {
  Environment *env = nullptr;
  std::string errors, warnings;
  static void sink(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }
  TestEnv() {
    int st = 0;
    env = env_open(&st);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, err, &errors, sink);
    msg_add_func_destination(env, warn, &warnings, sink);
  }
  ~TestEnv() { env_close(&env); }
  // Number of "ZARNO Error" lines printed so far.
  int error_count() const {
    int n = 0;
    for (size_t p = errors.find("ZARNO Error"); p != std::string::npos; p = errors.find("ZARNO Error", p + 1)) ++n;
    return n;
  }
  void clear() {
    errors.clear();
    warnings.clear();
  }
};

// A path in the build's scratch folder (made when missing).
inline std::string test_tmp_file(const std::string &name) { return test_tmp_path(name); }

inline void write_text_file(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_gz(const std::string &path) {
  std::string out;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  gzclose(f);
  return out;
}

inline int read_mps_text(Environment *env, const std::string &text, ReadModel *m) {
  FileLineSource src;
  src.mem = text.data();
  src.mem_len = int64_t(text.size());
  return mps_read_problem(env, "test.mps", &src, m);
}

struct SizeRow {
  int rows, cols;
  long long nz;
};

inline std::map<std::string, SizeRow> read_sizes(const std::string &path) {
  std::map<std::string, SizeRow> out;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string name;
    SizeRow r{};
    if (ss >> name >> r.rows >> r.cols >> r.nz) out[name] = r;
  }
  return out;
}

#include "fileio/lpread.h"

inline int read_lp_text(Environment *env, const std::string &text, ReadModel *m) {
  FileLineSource src;
  src.mem = text.data();
  src.mem_len = int64_t(text.size());
  return lpfile_read(env, "test.lp", &src, m);
}

#include "fileio/lpwrite.h"

// A read model written to text by a writer (mps_write_view or
// lpfile_write_view); *status (when given) receives the writer's status.
template <class Opt>
std::string written(Environment *env, const ReadModel &m, const Opt &opt,
                    int (*writer)(Environment *, const ModelView *, FileOut *, const Opt *), int *status = nullptr) {
  ModelView v;
  modelview_from_readmodel(&v, &m);
  FileVec<char> buf;
  FileOut out;
  out.mem = &buf;
  int st = writer(env, &v, &out, &opt);
  if (status) *status = st;
  return std::string(buf.data ? buf.data : "", size_t(buf.size));
}

#include "runtime/stream.h"

// A raw-byte stream over a copy of the text.
struct MemStream {
  std::string text;
  Stream *s = nullptr;
  explicit MemStream(std::string t) : text(std::move(t)) {
    io_open_stream(nullptr, nullptr, text.data(), nullptr, nullptr, nullptr, "rb", nullptr, text.size(), nullptr,
                   "no_encoding", IO_COMPRESS_AUTO, &s);
  }
  ~MemStream() { io_close_stream(&s); }
  operator Stream *() const { return s; }
};

inline std::string read_text_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

#include "model/problem.h"
#include "zarno.h"

// A problem read from LP text under a name (empty text: an empty problem),
// with the results channel captured as well, and its start basis.
struct LpProblem : TestEnv {
  Problem *lp = nullptr;
  std::string results;
  explicit LpProblem(const char *text = "", const char *name = "m.lp") {
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, res, &results, sink);
    int st = 0;
    lp = lp_create_named(env, &st, "start");
    if (*text) {
      EXPECT_EQ(ZRVEreadcopyprob(env, lp, name, text, int64_t(strlen(text)), "LP"), 0) << errors;
    }
  }
  ~LpProblem() { lp_free(env, &lp); }
  std::vector<int> cstat() { return base(0); }
  std::vector<int> rstat() { return base(1); }

 private:
  std::vector<int> base(int rows) {
    std::vector<int> c(size_t(lp->data->ncols) + 1), r(size_t(lp->data->nrows) + 1);
    EXPECT_EQ(ZRVgetbase(env, lp, c.data(), r.data()), 0);
    std::vector<int> &v = rows ? r : c;
    v.pop_back();
    return v;
  }
};
