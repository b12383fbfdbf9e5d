// A gtest fixture for the row generators on a hand-made kernel: a few
// structural columns (no rows, so no slack columns), a base row and an
// output row.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "hand_kernel.h"

class RowGeneratorTest : public ::testing::Test {
 protected:
  std::unique_ptr<HandKernel> hand;
  std::unique_ptr<HeldRow> base_row, cut_row;
  CutKernelWork *kernel = nullptr;
  CutRow *base = nullptr, *cut = nullptr;
  const double *x = nullptr;
  TickCounter ticks{0, 0};
  double violation = -1;

  // The kernel over these columns; links and lattice only when asked.
  void build(const std::vector<HandColumn> &cols, bool with_links = true, bool with_lattice = true) {
    base_row.reset();
    cut_row.reset();
    hand = std::make_unique<HandKernel>(cols, std::vector<HandRow>{}, with_links, with_lattice);
    kernel = hand->get();
    x = hand->x();
    base_row = std::make_unique<HeldRow>(kernel, &ticks);
    cut_row = std::make_unique<HeldRow>(kernel, &ticks);
    base = base_row->get();
    cut = cut_row->get();
    ASSERT_NE(base, nullptr);
    ASSERT_NE(cut, nullptr);
  }
  // The base row: sum value * column (<= or =) rhs, with a tag.
  void set_base(const std::vector<std::pair<int32_t, double>> &terms, double rhs, int32_t tag = 0) {
    cut_row_clear(base, &ticks);
    for (const auto &[j, a] : terms) cut_row_add_coef(base, j, &ticks, a);
    cut_row_set_rhs(base, rhs);
    cut_row_raise_tag(base, tag);
  }
  // Expects the cut to be  sum expected <= rhs  up to rounding.
  void expect_cut(const std::map<int32_t, double> &expected, double rhs) const {
    expect_cut_terms(cut_row->terms(), expected, cut->rhs, rhs);
  }
  void TearDown() override {
    base_row.reset();
    cut_row.reset();
    hand.reset();
  }
};
