// A symmetric matrix as its lower triangle by columns (the input of the
// stand-alone interface of the indefinite solver), and a generator of sparse
// indefinite matrices made of independent blocks. Free of the test framework:
// the benchmarks use it too.
#pragma once
#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

struct LowerCols {
  int n = 0;
  std::vector<int64_t> beg;
  std::vector<int> ind;
  std::vector<double> val;
};

// A sparse symmetric indefinite matrix of nblocks independent blocks of
// block_n rows (every fifth diagonal zero, a band and two random entries per
// column inside the block) tied together only by the last border rows, each
// of which touches a few columns of every block. Ordered, its assembly tree
// has one independent subtree per block below a small top.
inline LowerCols bordered_blocks(int nblocks, int block_n, int border, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = nblocks * block_n + border;
  std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(n));
  auto add = [&](int i, int j, double v) {  // i > j: below the diagonal of column j
    auto &c = cols[static_cast<size_t>(j)];
    for (auto &e : c)
      if (e.first == i) {
        e.second = v;
        return;
      }
    c.emplace_back(i, v);
  };
  for (int b = 0; b < nblocks; ++b) {
    const int o = b * block_n;
    for (int j = 0; j < block_n; ++j) {
      if (j + 1 < block_n) add(o + j + 1, o + j, u(rng));
      for (int k = 0; k < 2; ++k) {
        int i = static_cast<int>(rng() % static_cast<unsigned>(block_n));
        if (i != j) add(o + std::max(i, j), o + std::min(i, j), u(rng));
      }
    }
    for (int r = 0; r < border; ++r)
      for (int k = 0; k < 3; ++k) add(nblocks * block_n + r, o + static_cast<int>(rng() % static_cast<unsigned>(block_n)), u(rng));
  }
  for (int r = 0; r + 1 < border; ++r) add(nblocks * block_n + r + 1, nblocks * block_n + r, u(rng));
  LowerCols l;
  l.n = n;
  l.beg.push_back(0);
  for (int j = 0; j < n; ++j) {
    auto &c = cols[static_cast<size_t>(j)];
    std::sort(c.begin(), c.end());
    l.ind.push_back(j);
    l.val.push_back(j % 5 == 0 ? 0.0 : u(rng));
    for (auto &e : c) {
      l.ind.push_back(e.first);
      l.val.push_back(e.second);
    }
    l.beg.push_back(static_cast<int64_t>(l.ind.size()));
  }
  return l;
}

