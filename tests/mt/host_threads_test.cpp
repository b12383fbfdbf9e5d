// Host threads that each work on an environment of their own through the
// exported interface: open, read a model, edit it, write it and read it back.
// Nothing is shared between the threads but the library itself, so any data
// race reported here lies in process-wide state of the library.
#include "test_tmp.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zarno.h"

namespace {

std::string tmp_path(const std::string &name) { return test_tmp_path("host_threads_" + name); }

// Model k: k + 2 columns, k + 1 rows; row i holds x(i+1) + (i+2) x(i+2) >= i + 1.
std::string model_text(int k) {
  std::string t = "Minimize\n obj:";
  for (int j = 1; j <= k + 2; ++j) t += " + " + std::to_string(j) + " x" + std::to_string(j);
  t += "\nSubject To\n";
  for (int i = 0; i < k + 1; ++i)
    t += " r" + std::to_string(i + 1) + ": x" + std::to_string(i + 1) + " + " + std::to_string(i + 2) + " x" +
         std::to_string(i + 2) + " >= " + std::to_string(i + 1) + "\n";
  return t + "End\n";
}

struct Outcome {
  int status = -1;  // first failing status, 0 when every step passed
  int cols = 0, rows = 0, nzs = 0;
  std::string written, rewritten;  // the model as written, and as written again after reading it back
};

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#define STEP(call)                     \
  do {                                 \
    int step_status = (call);          \
    if (step_status) {                 \
      out->status = step_status;       \
      ZRVfreeprob(env, &lp);           \
      ZRVfreeprob(env, &back);         \
      ZRVcloseZARNO(&env);             \
      return;                          \
    }                                  \
  } while (0)

void work(int k, Outcome *out) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) {
    out->status = st ? st : -1;
    return;
  }
  ZRVLPptr lp = ZRVcreateprob(env, &st, "model");
  ZRVLPptr back = ZRVcreateprob(env, &st, "back");
  std::string in = tmp_path(std::to_string(k) + ".lp");
  std::string written = tmp_path(std::to_string(k) + ".mps");
  std::string rewritten = tmp_path(std::to_string(k) + "_again.mps");
  {
    std::ofstream f(in);
    f << model_text(k);
  }
  STEP(ZRVreadcopyprob(env, lp, in.c_str(), nullptr));
  // Edits: a coefficient of the first row, and one more column.
  STEP(ZRVchgcoef(env, lp, 0, 0, 10.0 + k));
  double obj[1] = {7.0}, lb[1] = {0.0}, ub[1] = {5.0};
  char name[16];
  snprintf(name, sizeof name, "extra%d", k);
  char *names[1] = {name};
  STEP(ZRVnewcols(env, lp, 1, obj, lb, ub, nullptr, names));
  STEP(ZRVchgcoef(env, lp, 0, k + 2, 3.0));
  STEP(ZRVwriteprob(env, lp, written.c_str(), nullptr));
  STEP(ZRVreadcopyprob(env, back, written.c_str(), nullptr));
  out->cols = ZRVgetnumcols(env, back);
  out->rows = ZRVgetnumrows(env, back);
  out->nzs = ZRVgetnumnz(env, back);
  STEP(ZRVchgprobname(env, back, in.c_str()));  // the name read is the file's
  STEP(ZRVwriteprob(env, back, rewritten.c_str(), nullptr));
  out->written = slurp(written);
  out->rewritten = slurp(rewritten);
  ZRVfreeprob(env, &lp);
  ZRVfreeprob(env, &back);
  out->status = ZRVcloseZARNO(&env);
}

}  // namespace

TEST(HostThreads, EachThreadReadsEditsWritesAndReadsBackItsOwnModel) {
  const int kThreads = 8;
  std::vector<Outcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) threads.emplace_back(work, k, &outcomes[k]);
  for (auto &t : threads) t.join();
  for (int k = 0; k < kThreads; ++k) {
    const Outcome &o = outcomes[k];
    EXPECT_EQ(o.status, 0) << "thread " << k;
    EXPECT_EQ(o.cols, k + 3) << "thread " << k;
    EXPECT_EQ(o.rows, k + 1) << "thread " << k;
    EXPECT_EQ(o.nzs, 2 * (k + 1) + 1) << "thread " << k;
    // The edits are in the file, and reading it back loses nothing.
    EXPECT_NE(o.written.find(" r1                             " + std::to_string(10 + k) + "\n"), std::string::npos)
        << o.written;
    EXPECT_NE(o.written.find("extra" + std::to_string(k) + "    r1                              3\n"),
              std::string::npos)
        << o.written;
    EXPECT_EQ(o.rewritten, o.written) << "thread " << k;
  }
}
