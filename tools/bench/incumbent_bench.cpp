// Cost of the shared incumbent: the lock-free cutoff read that pruning does
// at every node (eight readers while one writer keeps installing new
// incumbents), the same read under the read lock, and one update with its
// vector, status arrays and history push at n columns.
//
//   incumbent_bench [--columns N] [--updates K] [--reads R]
//
// Defaults: n = 100000, K = 2000 updates, R = 20000000 reads per reader.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "mip/incumbent/incumbent.h"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Nanoseconds per read over 8 readers while one writer updates.
double read_cost(bool locked, int64_t reads) {
  IncumbentState *s = nullptr;
  if (incumbent_state_create_for(nullptr, 8, 1, 0, 0, &s)) return -1;
  std::atomic<bool> done{false};
  std::atomic<int64_t> writes{0};
  std::thread writer([&] {
    std::vector<double> x(8, 0.0);
    for (double v = 1e9; !done.load(std::memory_order_relaxed); v -= 1) {
      incumbent_update(s, nullptr, nullptr, nullptr, 0, 0, v, 0, 0, 0, 0, x.data(), 0, 0, nullptr, 0, nullptr,
                       nullptr, 0, nullptr);
      writes.fetch_add(1, std::memory_order_relaxed);
    }
  });
  std::vector<double> per_reader(8);
  std::vector<std::thread> readers;
  for (int r = 0; r < 8; r++)
    readers.emplace_back([&, r] {
      double sink = 0;
      const auto t0 = Clock::now();
      for (int64_t k = 0; k < reads; k++)
        sink += locked ? incumbent_get_cutoff(nullptr, s) : incumbent_get_cutoff_unlocked(s);
      per_reader[r] = seconds_since(t0) * 1e9 / static_cast<double>(reads);
      if (sink == 42) std::puts("");
    });
  for (auto &t : readers) t.join();
  done = true;
  writer.join();
  double mean = 0;
  for (double v : per_reader) mean += v / 8;
  std::printf("  writer installed %lld incumbents meanwhile\n", static_cast<long long>(writes.load()));
  incumbent_state_free(&s, nullptr);
  return mean;
}

// Microseconds per accepted update at n columns (vector, statuses of n
// columns and n / 2 rows, history of 9).
double update_cost(int32_t n, int updates) {
  IncumbentState *s = nullptr;
  if (incumbent_state_create_for(nullptr, n, 1, 0, 0, &s) || incumbent_resize_history(nullptr, s, 9)) return -1;
  std::vector<double> x(static_cast<size_t>(n), 1.0);
  std::vector<int32_t> cstat(static_cast<size_t>(n), 1), rstat(static_cast<size_t>(n / 2 + 1), 0);
  const auto t0 = Clock::now();
  for (int k = 0; k < updates; k++) {
    x[0] = 1e6 - k;
    incumbent_update(s, nullptr, nullptr, nullptr, 0, 0, 1e6 - k, k, k, k, 0, x.data(), 0, n, cstat.data(),
                     n / 2 + 1, rstat.data(), nullptr, 0, nullptr);
  }
  const double us = seconds_since(t0) * 1e6 / updates;
  incumbent_state_free(&s, nullptr);
  return us;
}

}  // namespace

int main(int argc, char **argv) {
  int32_t n = 100000;
  int updates = 2000;
  int64_t reads = 20000000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--columns")) n = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--updates")) updates = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--reads")) reads = std::atoll(argv[i + 1]);
  }
  std::printf("cutoff read, lock-free, 8 readers + 1 writer:\n");
  const double unlocked = read_cost(false, reads);
  std::printf("  %.2f ns per read\n", unlocked);
  std::printf("cutoff read under the read lock, 8 readers + 1 writer:\n");
  const double locked = read_cost(true, reads / 20);
  std::printf("  %.2f ns per read\n", locked);
  std::printf("update at n = %d (vector, statuses, history push): %.2f us per update\n", n, update_cost(n, updates));
  return 0;
}
