// Wall time of the indefinite factorization on generated matrices of
// independent blocks under a border, on 1, 2, 4 and 8 threads: the subtree
// schedule forced (threshold 0) and as the default threshold decides. Prints
// the factor's flops, those of its subtrees and top on 8 threads, and the
// smallest time of the repeats; the factors of all runs are checked to give
// the same solution bit for bit.
//
//   indef_threads_bench [--repeat N] [BLOCKS:BLOCK_ROWS:BORDER ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "barrier/indefinite/indefinite_solver.h"
#include "barrier/indefinite/standalone_interface.h"
#include "indef/lower_cols.h"

namespace {

struct Timing {
  double seconds = 1e300;
  std::vector<double> x;
  int status = 0;
};

Timing time_factor(const LowerCols &l, int threads, double threshold, int repeat, SubtreeSchedule *sc) {
  Timing r;
  const double saved = indef_serial_flops;
  indef_serial_flops = threshold;
  DravoHandle *h = nullptr;
  r.status = DravoCreate(&h, threads, l.n, static_cast<int64_t>(l.ind.size()), l.beg.data(), l.ind.data());
  if (!r.status) r.status = DravoAnalyze(h, 0);
  if (!r.status && sc) r.status = indef_subtree_schedule(h->solver, threads, sc);
  for (int k = 0; k < repeat && !r.status; ++k) {
    if ((r.status = DravoSetValues(h, l.val.data())) != 0) break;
    auto t0 = std::chrono::steady_clock::now();
    r.status = DravoFactorize(h, 0, 0, 0);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < r.seconds) r.seconds = s;
  }
  if (!r.status) {
    r.x.assign(static_cast<size_t>(l.n), 1.0);
    r.status = DravoSolve(h, r.x.data());
  }
  DravoFree(&h);
  indef_serial_flops = saved;
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  int repeat = 3;
  std::vector<std::string> shapes;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = atoi(argv[++i]);
    else shapes.emplace_back(argv[i]);
  }
  if (shapes.empty()) shapes = {"8:300:20", "8:600:20", "16:600:40", "8:1200:40", "16:1200:40"};
  const double threshold = indef_serial_flops;
  std::printf("%-12s %9s %9s %9s  %8s %8s %8s %8s  %8s %8s   (seconds; forced: threshold 0)\n", "shape", "flops",
              "subtrees", "top", "1", "2f", "4f", "8f", "4", "8");
  for (const std::string &shape : shapes) {
    int b = 0, m = 0, border = 0;
    if (std::sscanf(shape.c_str(), "%d:%d:%d", &b, &m, &border) != 3 || b < 1 || m < 2 || border < 1) {
      std::fprintf(stderr, "bad shape %s\n", shape.c_str());
      return 1;
    }
    LowerCols l = bordered_blocks(b, m, border, 7);
    SubtreeSchedule sc;
    Timing one = time_factor(l, 1, threshold, repeat, nullptr);
    Timing f2 = time_factor(l, 2, 0, repeat, nullptr), f4 = time_factor(l, 4, 0, repeat, nullptr),
           f8 = time_factor(l, 8, 0, repeat, &sc);
    Timing d4 = time_factor(l, 4, threshold, repeat, nullptr), d8 = time_factor(l, 8, threshold, repeat, nullptr);
    bool same = true;
    for (const Timing *t : {&f2, &f4, &f8, &d4, &d8}) same = same && !t->status && t->x == one.x;
    std::printf("%-12s %9.2e %9.2e %9.2e  %8.4f %8.4f %8.4f %8.4f  %8.4f %8.4f   %s\n", shape.c_str(),
                sc.subtree_flops + sc.top_flops, sc.subtree_flops, sc.top_flops, one.seconds, f2.seconds,
                f4.seconds, f8.seconds, d4.seconds, d8.seconds, one.status ? "failed" : same ? "same" : "DIFFERENT");
    indef_subtree_schedule_free(&sc);
  }
  return 0;
}
