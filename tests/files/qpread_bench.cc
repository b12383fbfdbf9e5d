// Benchmark of the MPS reader on the largest model of the convex QP test set
// (found through ZARNO_TEST_DATA, folder maros-meszaros): the text in memory,
// read into a model with its quadratic objective in column form, and the
// symmetry test the copy into a problem runs.
#include <benchmark/benchmark.h>

#include <string>

#include "files/file_test_util.h"
#include "qp/qprw.h"

namespace {

const char *kLargest = "aug2dc";  // the largest text of the set (3.7 MB)

// Argument 1: the whole file; 0: the same text without its QUADOBJ section,
// the linear part alone for comparison.
void BM_ReadLargestQpMps(benchmark::State &state) {
  const std::string path = test_data_dir() + "/maros-meszaros/" + kLargest + ".qps.gz";
  std::string text = read_gz(path);
  if (text.empty()) {
    state.SkipWithError(("no " + path).c_str());
    return;
  }
  if (state.range(0) == 0) {
    const size_t a = text.find("\nQUADOBJ"), b = text.find("\nENDATA");
    if (a != std::string::npos && b != std::string::npos && a < b) text.erase(a, b - a);
  }
  TestEnv t;
  int64_t qnz = 0;
  for (auto _ : state) {
    ReadModel m;
    if (read_mps_text(t.env, text, &m) != 0) {
      state.SkipWithError("read failed");
      return;
    }
    if (m.has_q && qp_columns_symmetric(m.ncols, m.qbeg, m.qcnt, m.qind, m.qval) != 0) {
      state.SkipWithError("not symmetric");
      return;
    }
    qnz = m.qnz;
    readmodel_free(&m);
  }
  state.counters["qnz"] = double(qnz);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadLargestQpMps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
