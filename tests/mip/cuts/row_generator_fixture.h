// A cut kernel made by hand for the row generators: a few structural
// columns (no rows, so no slack columns) with their types, bounds, LP
// values, optional variable-upper-bound links and column lattice, a base
// row and an output row. The generators see exactly these arrays; the
// kernel frees only what it made itself (work slots, cut buffers).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "presolve/working/column_lattice.h"
#include "runtime/core.h"

struct GeneratorColumn {
  char type;
  double lb, ub, x;
  int32_t link = -1;   // binary bounding it from above, or -1
  double step = 0;     // lattice pair; (0, 0) is none
  double offset = 0;
};

class RowGeneratorTest : public ::testing::Test {
 protected:
  std::vector<double> lb, ub, x, pairs;
  std::vector<char> type;
  std::vector<int32_t> link;
  ColumnLattice lattice{};
  CutKernelWork *kernel = nullptr;
  CutRow *base = nullptr, *cut = nullptr;
  TickCounter ticks{0, 0};
  double violation = -1;

  // The kernel over these columns; links and lattice only when asked.
  void build(const std::vector<GeneratorColumn> &cols, bool with_links = true, bool with_lattice = true) {
    release();
    const int32_t n = static_cast<int32_t>(cols.size());
    lb.clear(), ub.clear(), x.clear(), pairs.clear(), type.clear(), link.clear();
    for (const GeneratorColumn &c : cols) {
      type.push_back(c.type), lb.push_back(c.lb), ub.push_back(c.ub), x.push_back(c.x), link.push_back(c.link);
      pairs.push_back(c.step), pairs.push_back(c.offset);
    }
    lattice = ColumnLattice{pairs.data(), n, n};
    kernel = static_cast<CutKernelWork *>(mem_calloc(1, sizeof(CutKernelWork)));
    ASSERT_NE(kernel, nullptr);
    kernel->ncols = n;
    kernel->ncols_total = n;
    kernel->lb = lb.data();
    kernel->ub = ub.data();
    kernel->col_type = type.data();
    kernel->vub_link = with_links ? link.data() : nullptr;
    kernel->lattice = with_lattice ? &lattice : nullptr;
    ASSERT_EQ(cut_row_create(&base, kernel, &ticks), 0);
    ASSERT_EQ(cut_row_create(&cut, kernel, &ticks), 0);
  }
  // The base row: sum value * column (<= or =) rhs, with a tag.
  void set_base(const std::vector<std::pair<int32_t, double>> &terms, double rhs, int32_t tag = 0) {
    cut_row_clear(base, &ticks);
    for (const auto &[j, a] : terms) cut_row_add_coef(base, j, &ticks, a);
    cut_row_set_rhs(base, rhs);
    cut_row_raise_tag(base, tag);
  }
  std::map<int32_t, double> coefficients() const {
    std::map<int32_t, double> m;
    for (int32_t k = 0; k < cut->nnz; ++k) m[cut->index[k]] = cut->value[k];
    return m;
  }
  // Expects the cut to be  sum expected <= rhs  up to rounding.
  void expect_cut(const std::map<int32_t, double> &expected, double rhs) const {
    const auto got = coefficients();
    ASSERT_EQ(got.size(), expected.size());
    for (const auto &[j, a] : expected) {
      ASSERT_TRUE(got.count(j)) << "column " << j;
      EXPECT_NEAR(got.at(j), a, 1e-9) << "column " << j;
    }
    EXPECT_NEAR(cut->rhs, rhs, 1e-9);
  }
  void release() {
    cut_row_free(&base);
    cut_row_free(&cut);
    if (!kernel) return;
    kernel->lb = kernel->ub = nullptr;
    kernel->col_type = nullptr;
    kernel->vub_link = nullptr;
    kernel->lattice = nullptr;
    cut_kernel_free(&kernel);
  }
  void TearDown() override { release(); }
};
