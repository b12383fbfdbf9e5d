// Cost of the cut kernel on the root LPs of MIPLIB models: the model with its
// MIP records after the search set-up and its solved LP relaxation as the
// node LP (tests/mip/root_lp_kernel.h). Prints microseconds per kernel made
// and loaded with its own row copy and with the record's borrowed one, per
// later load of the same kernel (bounds only), and per base row for each
// generator: complemented MIR (3), strong Chvátal-Gomory (5) and flow cover
// (6) on every model row in both orientations, Gomory mixed-integer (4) on
// the tableau row of every basic fractional integer column. The base-row
// times are those of the generator alone: building the base rows is timed on
// its own and taken off. Linked with the static core, since the kernel is
// internal.
//
//   cut_kernel_bench [--data DIR] [--repeats N] [MODEL ...]
//
// Models default to air04, gesa2, pp08a, qnet1 and bell3a, read from
// DIR/miplib3.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_args.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/root_lp_kernel.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// A base row kept as entries, to be built again in the timed loops.
struct SparseRow {
  std::vector<int32_t> index;
  std::vector<double> value;
  double rhs = 0;
};

void build(CutRow *row, const SparseRow &s, TickCounter *ticks) {
  cut_row_clear(row, ticks);
  for (size_t p = 0; p < s.index.size(); ++p) cut_row_set_coef(row, s.index[p], ticks, s.value[p]);
  cut_row_set_rhs(row, s.rhs);
}

// The tableau rows of the basic fractional integer columns.
int tableau_rows(RootLpKernel *root, CutKernelWork *k, CutRow *scratch, std::vector<SparseRow> *out) {
  TickCounter ticks{0, 0};
  std::vector<double> y;
  for (int j = 0; j < k->ncols; ++j) {
    if (!RootLpKernel::fractional_basic(k, j)) continue;
    if (int st = root->tableau_row(k, j, &y, scratch, &ticks)) return st;
    SparseRow s;
    s.index.assign(cut_row_indices(scratch), cut_row_indices(scratch) + cut_row_nnz(scratch));
    s.value.assign(cut_row_values(scratch), cut_row_values(scratch) + cut_row_nnz(scratch));
    s.rhs = cut_row_rhs(scratch);
    out->push_back(std::move(s));
  }
  return 0;
}

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name, int repeats) {
  RootLpKernel root;
  if (root.open(env, dir + "/miplib3/" + name + ".mps.gz", name)) {
    std::printf("%-8s not set up: %s\n", name.c_str(), root.failure.c_str());
    return 1;
  }
  // Loads: a kernel made and loaded, with its own rows and with borrowed
  // ones; then later loads of one kernel.
  double load_us[2] = {0, 0};
  for (int own = 1; own >= 0; --own) {
    const auto t0 = Clock::now();
    for (int r = 0; r < repeats; ++r) {
      CutKernelWork *k = nullptr;
      if (root.kernel(own, &k)) {
        std::printf("%-8s %s\n", name.c_str(), root.failure.c_str());
        return 1;
      }
      cut_kernel_free(&k);
    }
    load_us[own] = micros_since(t0) / repeats;
  }
  CutKernelWork *k = nullptr;
  if (root.kernel(1, &k)) {
    std::printf("%-8s %s\n", name.c_str(), root.failure.c_str());
    return 1;
  }
  const auto r0 = Clock::now();
  for (int r = 0; r < repeats; ++r) cut_kernel_load(env, k, root.model, root.node_lp, root.rec, root.control);
  const double refresh_us = micros_since(r0) / repeats;
  std::printf("%-8s rows %6d cols %6d  load own %10.1f us  borrowed %10.1f us  again %9.1f us\n", name.c_str(),
              root.model_rows, root.n, load_us[1], load_us[0], refresh_us);

  TickCounter ticks{0, 0};
  CutRow *base = nullptr, *cut = nullptr;
  if (cut_row_create(&base, k, &ticks) || cut_row_create(&cut, k, &ticks)) {
    std::printf("%-8s no cut rows\n", name.c_str());
    cut_row_free(&base);
    cut_kernel_free(&k);
    return 1;
  }
  std::vector<SparseRow> tableau;
  if (int st = tableau_rows(&root, k, cut, &tableau)) std::printf("%-8s no tableau rows (%d)\n", name.c_str(), st);

  // Building the base rows alone, per base row.
  const int model_rows = root.model_rows;
  auto t0 = Clock::now();
  for (int r = 0; r < repeats; ++r)
    for (int i = 0; i < model_rows; ++i)
      for (double t : {1.0, -1.0}) {
        cut_row_clear(base, &ticks);
        cut_row_add_kernel_row(base, k, i, &ticks, t);
      }
  const double model_build = micros_since(t0) / (repeats * 2.0 * (model_rows > 0 ? model_rows : 1));
  t0 = Clock::now();
  for (int r = 0; r < repeats; ++r)
    for (const SparseRow &s : tableau) build(base, s, &ticks);
  const double tableau_build = tableau.empty() ? 0 : micros_since(t0) / (repeats * double(tableau.size()));

  for (int code : {3, 4, 5, 6}) {
    int cuts = 0;
    int64_t rows = 0;
    t0 = Clock::now();
    for (int r = 0; r < repeats; ++r) {
      if (code == 4) {
        for (const SparseRow &s : tableau) {
          build(base, s, &ticks);
          double divisor = 0, violation = 0;
          cut_kernel_dispatch(env, root.rec, k, base, k->x, k->reduced_cost, 0.9999, kCutTolDefault, k->basis,
                              k->basis, code, cut, &divisor, &violation);
          cuts += violation > 0;
          ++rows;
        }
        continue;
      }
      for (int i = 0; i < model_rows; ++i)
        for (double t : {1.0, -1.0}) {
          cut_row_clear(base, &ticks);
          cut_row_add_kernel_row(base, k, i, &ticks, t);
          double divisor = 0, violation = 0;
          cut_kernel_dispatch(env, root.rec, k, base, k->x, k->reduced_cost, 0.5, kCutTolDefault, k->basis, nullptr,
                              code, cut, &divisor, &violation);
          cuts += violation > 0;
          ++rows;
        }
    }
    const double per_row = rows ? micros_since(t0) / rows - (code == 4 ? tableau_build : model_build) : 0;
    std::printf("%-8s code %d  %8lld base rows  %9.2f us per base row  %6d cuts\n", name.c_str(), code,
                static_cast<long long>(rows / repeats), per_row, cuts / repeats);
  }
  cut_row_free(&base);
  cut_row_free(&cut);
  cut_kernel_free(&k);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const BenchArgs args = bench_args_parse(argc, argv, "--repeats", 20, {"air04", "gesa2", "pp08a", "qnet1", "bell3a"});
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
  ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
  int failed = 0;
  for (const std::string &m : args.models) failed += run_model(env, args.dir, m, args.count);
  ZRVcloseZARNO(&env);
  return failed ? 1 : 0;
}
