// The thread blocks of a factor's engine as the products with [A S] and the
// other parallel vector work of the barrier see them: the thread count and,
// per thread, its share of A's columns and rows and a private buffer of at
// least m doubles. Shares are set by the engine set-up for the BarrierLp.
#pragma once
#include <cstdint>

#include "barrier/interior/barrier_records.h"

struct ProdShare {
  int32_t col_first, col_end;  // columns [col_first, col_end) of A
  int32_t row_first, row_end;  // rows [row_first, row_end) of A
  double *buf;                 // private buffer of at least m doubles
};

// Thread blocks of the work's factor engine; 1 without an engine.
int32_t prod_thread_count(const BarrierWork *work);
// Share of thread k of a section of `threads` threads (1 <= threads <=
// prod_thread_count): the engine's block k when the section has all of them,
// else the blocks k * T / threads up to (k + 1) * T / threads joined (their
// columns and rows are consecutive) with the first one's buffer.
void prod_thread_share(const BarrierWork *work, int32_t k, int32_t threads, ProdShare *share);

// The number of threads, 1 to `threads`, for a vector loop of `work` units
// (1: run it on the calling thread). The barrier's loops stream several
// vectors from memory per entry and run several times per iteration between
// factorizations that keep the team's members awake in short spins only: a
// member pays for itself when it gets bar_parallel_sizes.section_share times
// the team's minimum work, so a loop too small for the whole team still takes
// the part of it that pays.
int bar_section_threads(int threads, uint64_t work);

// The number of threads of a product with [A S] on `nnz` non-zeros (2 units
// each): all `threads` when every one gets bar_parallel_sizes.product_share
// times the team's minimum work, else 1. A product never runs on part of the
// team: the few threads of a mid-sized matrix (d6cube's 38,000 non-zeros on 2
// of 8) cost more in waking than they save, 10 to 20 % of the barrier. With
// the bare minimum, fit2d's products (129,000 non-zeros) went to two and four
// threads and its barrier took 0.076 s on two against 0.066 s on one; four
// times the minimum keeps them on the calling thread (0.067 s), while nw04's
// (636,000) still take all eight.
int bar_product_threads(int threads, int64_t nnz);

// 1 when a normal-equations barrier on `rows` rows and `nnz` non-zeros of A
// can give a team of `threads` threads work worth starting it for: its
// factorization leaves the calling thread only above
// bar_parallel_sizes.serial_flops, which a factor of m rows can reach only
// when a dense one would (m^3 / 3 operations; the test asks that dense bound
// to reach bar_parallel_sizes.team_dense_flops, a few times the serial size,
// since it overstates a sparse factor), and its products split only as
// bar_product_threads says; the vector loops need far more. Left out on
// purpose: forming the normal matrix ahead of a serial factorization on a
// wide matrix (fit2d's 25 rows) is worth a section, but such a barrier was
// not faster on 8 threads than on 1. (Dense columns taken into the factor as
// extra rows can enlarge it: those models lose at most the split of a small
// factor.)
int bar_team_has_work(int64_t rows, int64_t nnz, int threads);
