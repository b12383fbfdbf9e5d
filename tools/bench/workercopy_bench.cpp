// Cost of worker copies of a MIP solve record and of one worker
// synchronisation on MIPLIB models: the main record's shared slots are
// filled to the model's size (row-wise form, column types, row classes and
// row arrays, root bounds, row flags); then the bench makes worker copies
// with flags 16 (tree workers: slots shared) and 1 (independent: slots
// copied) and prints microseconds and bytes per copy (also with the memory of
// the previous copy reused), and microseconds per synchronisation (counts, merge and copy-back of one worker). Linked with
// the static core, since the record is internal.
//
//   workercopy_bench [--data DIR] [--copies N] [MODEL ...]
//
// Models default to air04 and nw04, read from DIR/miplib3; DIR defaults to
// ZARNO_TEST_DATA, else ../shared/data.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_args.h"
#include "mip/run/best_bound.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/edit.h"
#include "model/problem.h"
#include "zarno.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class T> T *zeros(int64_t count) {
  return static_cast<T *>(mem_calloc(static_cast<uint64_t>(count > 0 ? count : 1), sizeof(T)));
}

void set_array(Environment *env, MipSolveRecord *r, int32_t id, void *content, int64_t bytes) {
  mipdata_slot_set(env, &r->slots->slot[id], id, content, bytes);
}

// The slots and arrays a record holds at the root of a search on lp.
void fill_to_size(Environment *env, Problem *lp, MipSolveRecord *r) {
  const int32_t n = lp->data->ncols, m = lp->data->nrows;
  const int64_t nz = ZRVgetnumnz(env, lp);
  set_array(env, r, MIP_SLOT_ROW_BEGINS, zeros<int64_t>(m + 1), 8 * (int64_t{m} + 1));
  set_array(env, r, MIP_SLOT_ROW_ENDS, zeros<int64_t>(m), 8 * int64_t{m});
  set_array(env, r, MIP_SLOT_ROW_FULL_ENDS, zeros<int64_t>(m), 8 * int64_t{m});
  set_array(env, r, MIP_SLOT_ROW_INDICES, zeros<int32_t>(nz + m), 4 * (nz + m));
  set_array(env, r, MIP_SLOT_ROW_VALUES, zeros<double>(nz + m), 8 * (nz + m));
  set_array(env, r, MIP_SLOT_ROW_NORMS, zeros<double>(m), 8 * int64_t{m});
  set_array(env, r, MIP_SLOT_CTYPES, zeros<char>(n), n);
  set_array(env, r, MIP_SLOT_CTYPES_EXT, zeros<char>(int64_t{n} + m), int64_t{n} + m);
  mipdata_set_shared_rowclass_a(env, r, zeros<int32_t>(m), m);
  mipdata_set_shared_rowclass_b(env, r, zeros<int32_t>(16));
  mipdata_set_shared_nogood_data(env, r, zeros<double>(m), m);
  mipdata_set_shared_dbl_array(env, r, zeros<double>(m), m);
  mipdata_set_shared_int_array(env, r, zeros<int32_t>(n), n);
  r->glob_lb = zeros<double>(int64_t{n} + m);
  r->glob_ub = zeros<double>(int64_t{n} + m);
  r->row_flags = zeros<int32_t>(m);
  int st = 0;
  r->bestbound = mipdata_bestbound_create(&st);
}

size_t heap_in_use() { return mallinfo2().uordblks; }

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name, int copies) {
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
  if (!lp || (st = ZRVreadcopyprob(env, lp, (dir + "/miplib3/" + name + ".mps.gz").c_str(), nullptr)) ||
      (st = lp_flush_pending(env, lp))) {
    std::printf("%-8s not read (%d)\n", name.c_str(), st);
    if (lp) ZRVfreeprob(env, &lp);
    return 1;
  }
  MipSolveRecord *main = mipdata_solve_record_create(env, lp, &st);
  if (!main) {
    std::printf("%-8s no record (%d)\n", name.c_str(), st);
    ZRVfreeprob(env, &lp);
    return 1;
  }
  fill_to_size(env, lp, main);

  std::vector<MipSolveRecord *> made(copies, nullptr);
  for (int32_t flags : {16, 1}) {
    size_t before = heap_in_use();
    auto t0 = Clock::now();
    for (int k = 0; k < copies; ++k) made[k] = mipdata_solve_record_clone(env, env, lp, main, flags, &st);
    double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / copies;
    double bytes = static_cast<double>(heap_in_use() - before) / copies;
    for (auto *c : made)
      if (!c) st = 1;
    if (flags == 16) {
      // One synchronisation of a worker: counts, merge and copy-back.
      const int syncs = 1000;
      auto s0 = Clock::now();
      for (int k = 0; k < syncs; ++k) {
        MipSolveRecord *w = made[k % copies];
        w->counters.nodes_done += 1;
        mipdata_sync_worker_counts(env, main, w, nullptr);
        mipdata_sync_worker_merge(env, lp, main, w, 1);
        mipdata_sync_worker_copy(env, lp, main, w, nullptr, 1);
      }
      double sync_us = std::chrono::duration<double, std::micro>(Clock::now() - s0).count() / syncs;
      std::printf("%-8s rows %7d cols %7d  sync %9.2f us\n", name.c_str(), lp->data->nrows, lp->data->ncols, sync_us);
    }
    for (auto *&c : made) mipdata_solve_record_free(env, &c);
    // The same copies made and freed one at a time: the allocator hands the
    // same memory back, so first-touch page faults drop out.
    auto r0 = Clock::now();
    for (int k = 0; k < copies; ++k) {
      MipSolveRecord *c = mipdata_solve_record_clone(env, env, lp, main, flags, &st);
      mipdata_solve_record_free(env, &c);
    }
    double reuse_us = std::chrono::duration<double, std::micro>(Clock::now() - r0).count() / copies;
    std::printf("%-8s flags %2d  copy %9.2f us (%9.2f us reused memory)  %12.0f bytes%s\n", name.c_str(), flags, us,
                reuse_us, bytes, st ? "  (a copy failed)" : "");
  }
  mipdata_solve_record_free(env, &main);
  ZRVfreeprob(env, &lp);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const BenchArgs args = bench_args_parse(argc, argv, "--copies", 64, {"air04", "nw04"});
  const std::string &dir = args.dir;
  const int copies = args.count;
  const std::vector<std::string> &models = args.models;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  int failed = 0;
  for (const auto &m : models) failed += run_model(env, dir, m, copies);
  ZRVcloseZARNO(&env);
  return failed ? 1 : 0;
}
