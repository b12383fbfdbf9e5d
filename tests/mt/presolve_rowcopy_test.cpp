// The presolve's row-wise copy built by blocks of columns on a team equals,
// bit for bit, the copy the calling thread builds alone, with the same
// ticks: for every threshold, rows given no room, columns whose rows are not
// in order, and more blocks than the team has idle members (the blocks then
// run one after the other on the calling thread). Large blocks faulted in
// ahead keep what they hold.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "mt_fixture.h"
#include "presolve/working/working_problem_utilities.h"

namespace {

struct ColumnMatrix {
  int32_t rows = 0, cols = 0;
  std::vector<int64_t> beg, end;
  std::vector<int32_t> ind, room;
  std::vector<double> val;
};

// Columns of random length with gaps between them, tiny entries and explicit
// zeros; every fifth row gets no room.
ColumnMatrix random_columns(int32_t rows, int32_t cols, unsigned seed) {
  ColumnMatrix m;
  m.rows = rows;
  m.cols = cols;
  std::mt19937 rng(seed);
  m.room.assign(rows, 0);
  for (int32_t j = 0; j < cols; ++j) {
    m.beg.push_back(static_cast<int64_t>(m.ind.size()));
    const int len = static_cast<int>(rng() % 7);
    for (int k = 0; k < len; ++k) {
      const int32_t r = static_cast<int32_t>(rng() % rows);
      const unsigned kind = rng() % 10;
      m.ind.push_back(r);
      m.val.push_back(kind == 0 ? 0.0 : kind == 1 ? 1e-14 : static_cast<double>(rng() % 1000) / 7.0 - 70.0);
      ++m.room[r];
    }
    m.end.push_back(static_cast<int64_t>(m.ind.size()));
    for (unsigned g = rng() % 3; g > 0; --g) {  // room the column does not use
      m.ind.push_back(0);
      m.val.push_back(0.0);
    }
  }
  for (int32_t i = 0; i < rows; i += 5) m.room[i] = 0;
  return m;
}

struct RowCopy {
  std::vector<int64_t> beg, end;
  std::vector<int32_t> ind;
  std::vector<double> val;
  uint64_t ticks = 0;
};

RowCopy build(Environment *env, int threads, const ColumnMatrix &m, double threshold) {
  RowCopy c;
  c.beg.assign(m.rows + 1, -1);
  c.end.assign(m.rows, -1);
  c.ind.assign(m.ind.size() + 1, -1);
  c.val.assign(m.ind.size() + 1, -1.0);
  TickCounter counter{0, 0};
  presolve_build_row_copy_team(env, threads, m.rows, m.cols, m.room.data(), m.beg.data(), m.end.data(), m.ind.data(),
                               threshold, m.val.data(), c.beg.data(), c.end.data(), c.ind.data(), c.val.data(),
                               &counter);
  c.ticks = counter.count;
  return c;
}

void expect_same(const RowCopy &a, const RowCopy &b) {
  EXPECT_EQ(a.beg, b.beg);
  EXPECT_EQ(a.end, b.end);
  EXPECT_EQ(a.ind, b.ind);
  ASSERT_EQ(a.val.size(), b.val.size());
  EXPECT_EQ(0, std::memcmp(a.val.data(), b.val.data(), sizeof(double) * a.val.size()));
  EXPECT_EQ(a.ticks, b.ticks);
}

struct Builds {
  const ColumnMatrix *m;
  std::vector<RowCopy> copies;
};

const double kThresholds[] = {-1.0, 0.0, 1e-13};
const int kBlocks[] = {2, 3, 4, 9};  // 9: more than the three idle members

int build_on_team(Environment *env, void *arg) {
  auto *run = static_cast<Builds *>(arg);
  for (double threshold : kThresholds)
    for (int blocks : kBlocks) run->copies.push_back(build(env, blocks, *run->m, threshold));
  return 0;
}

}  // namespace

TEST(PresolveRowCopy, TeamBlocksGiveTheSerialCopy) {
  for (const auto &shape : {std::pair<int32_t, int32_t>{40, 3000}, {700, 500}, {3, 50}}) {
    SCOPED_TRACE(::testing::Message() << shape.first << " rows, " << shape.second << " columns");
    const ColumnMatrix m = random_columns(shape.first, shape.second, 7u + static_cast<unsigned>(shape.first));
    TestEnv e(4);
    Builds run{&m, {}};
    ASSERT_EQ(team_run(e.p(), &run, build_on_team, 4, 1, 0), 0);
    size_t at = 0;
    for (double threshold : kThresholds) {
      const RowCopy serial = build(nullptr, 1, m, threshold);
      // Rows hold their qualifying entries in column order (a row twice in a
      // column gives two entries).
      for (int32_t i = 0; i < m.rows; ++i) {
        ASSERT_LE(serial.end[i] - serial.beg[i], m.room[i] > 0 ? m.room[i] : 0);
        for (int64_t k = serial.beg[i] + 1; k < serial.end[i]; ++k) ASSERT_LE(serial.ind[k - 1], serial.ind[k]);
      }
      for (int blocks : kBlocks) {
        SCOPED_TRACE(::testing::Message() << "threshold " << threshold << ", " << blocks << " blocks");
        expect_same(run.copies[at++], serial);
      }
    }
  }
}

TEST(PresolveRowCopy, PrefaultedBlockKeepsItsContents) {
  // Not aligned to a page, larger than a large page, tail of a partial page.
  const size_t n = (size_t{3} << 20) / sizeof(double) + 123;
  std::vector<double> block(n);
  for (size_t k = 0; k < n; ++k) block[k] = static_cast<double>(k) * 0.5 - 3.0;
  pre_prefault(block.data() + 1, sizeof(double) * (n - 1));
  pre_prefault(nullptr, 1 << 22);
  for (size_t k = 0; k < n; ++k) ASSERT_EQ(block[k], static_cast<double>(k) * 0.5 - 3.0) << k;
}
