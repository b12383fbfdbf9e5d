// A cut kernel filled by hand for the cut tests: n structural columns with
// their bounds, types, variable-upper-bound links, LP values and optional
// lattice pairs, and optional kernel rows, each an equation over the columns
// and its own slack column n + i ('L': a x + s = b, 'G': a x - s = b; an 'E'
// row has no slack entry and its slack column is fixed at 0). Links and the
// lattice reach the kernel only when asked. Every array is the fixture's;
// the work slots come from the kernel's own reservation and go with it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "presolve/working/column_lattice.h"

struct HandColumn {
  double lb, ub;
  char type;           // 'C', 'I' or 'B'
  int32_t link = -1;   // binary bounding the column from above, or -1
  double x = 0;        // LP value
  double step = 0;     // lattice pair x = step y + offset; (0, 0) is none
  double offset = 0;
};

struct HandRow {
  std::vector<int32_t> columns;  // structural columns only
  std::vector<double> values;
  char sense;  // 'L', 'G' or 'E'
  double rhs;
  int32_t tag = 0;
  double slack_ub = 1e20;  // the slack's upper bound and type ('E': fixed at 0)
  char slack_type = 'C';
};

class HandKernel {
 public:
  explicit HandKernel(const std::vector<HandColumn> &columns, const std::vector<HandRow> &rows = {},
                      bool links = true, bool lattice = false) {
    const int32_t n = int32_t(columns.size()), m = int32_t(rows.size());
    CutKernelWork &k = kernel_;
    k.own_rows = 1;
    k.ncols = n;
    k.nrows = k.nrows_loaded = k.row_capacity = k.model_rows = m;
    k.ncols_total = n + m;
    lb_.resize(n + m);
    ub_.resize(n + m);
    type_.resize(n + m);
    link_.assign(n + m, -1);
    x_.resize(n + m);
    for (int32_t j = 0; j < n; j++) {
      const HandColumn &c = columns[j];
      lb_[j] = c.lb, ub_[j] = c.ub, type_[j] = c.type, link_[j] = c.link, x_[j] = c.x;
      pairs_.push_back(c.step), pairs_.push_back(c.offset);
    }
    for (int32_t i = 0; i < m; i++) {
      const HandRow &r = rows[i];
      begin_.push_back(int64_t(index_.size()));
      double activity = 0;
      for (size_t e = 0; e < r.columns.size(); e++) {
        index_.push_back(r.columns[e]);
        value_.push_back(r.values[e]);
        activity += r.values[e] * x_[r.columns[e]];
      }
      if (r.sense != 'E') {
        index_.push_back(n + i);
        value_.push_back(r.sense == 'L' ? 1.0 : -1.0);
      }
      end_.push_back(int64_t(index_.size()));
      rhs_.push_back(r.rhs);
      sense_.push_back(r.sense);
      tag_.push_back(r.tag);
      lb_[n + i] = 0;
      ub_[n + i] = r.sense == 'E' ? 0 : r.slack_ub;
      type_[n + i] = r.slack_type;
      x_[n + i] = r.sense == 'L' ? r.rhs - activity : r.sense == 'G' ? activity - r.rhs : 0;
    }
    lattice_ = ColumnLattice{pairs_.data(), n, n};
    k.row_begin = begin_.data();
    k.row_end = end_.data();
    k.col_index = k.private_index = index_.data();
    k.value = k.private_value = value_.data();
    k.rhs = rhs_.data();
    k.sense = sense_.data();
    k.row_tag = tag_.data();
    k.nnz = k.nnz_loaded = k.nnz_capacity = k.model_nnz = int64_t(index_.size());
    k.col_type = type_.data();
    k.lb = lb_.data();
    k.ub = ub_.data();
    k.vub_link = links ? link_.data() : nullptr;
    k.lattice = lattice ? &lattice_ : nullptr;
    k.x = x_.data();
  }
  ~HandKernel() { cut_kernel_free_work(&kernel_); }
  HandKernel(const HandKernel &) = delete;
  HandKernel &operator=(const HandKernel &) = delete;

  CutKernelWork *get() { return &kernel_; }
  // The kernel's own arrays (structural columns, then slacks), writable
  // for a test that changes a bound, a type or the point after building.
  double *lb() { return lb_.data(); }
  double *ub() { return ub_.data(); }
  char *type() { return type_.data(); }
  double *x() { return x_.data(); }
  const double *x() const { return x_.data(); }
  const std::vector<int32_t> &links() const { return link_; }
  int32_t ncols() const { return kernel_.ncols; }
  int32_t nrows() const { return kernel_.nrows; }

 private:
  CutKernelWork kernel_{};
  ColumnLattice lattice_{};
  std::vector<double> lb_, ub_, x_, value_, rhs_, pairs_;
  std::vector<char> type_, sense_;
  std::vector<int32_t> link_, index_, tag_;
  std::vector<int64_t> begin_, end_;
};

// A cut row for the kernel, freed with the holder.
class HeldRow {
 public:
  explicit HeldRow(const CutKernelWork *kernel, TickCounter *ticks = nullptr) {
    EXPECT_EQ(cut_row_create(&row_, kernel, ticks), 0);
  }
  ~HeldRow() { cut_row_free(&row_); }
  HeldRow(const HeldRow &) = delete;
  HeldRow &operator=(const HeldRow &) = delete;
  CutRow *get() { return row_; }
  CutRow *operator->() { return row_; }
  operator CutRow *() { return row_; }
  // Sets the row to sum values[k] x[columns[k]] <= rhs with the tag.
  void set(const std::vector<int32_t> &columns, const std::vector<double> &values, double rhs, int32_t tag = 0) {
    TickCounter ticks{};
    cut_row_clear(row_, &ticks);
    for (size_t k = 0; k < columns.size(); k++) cut_row_set_coef(row_, columns[k], &ticks, values[k]);
    cut_row_set_rhs(row_, rhs);
    row_->tag = tag;
  }
  // The same with the entries written as given, also those a coefficient
  // operation would drop (a row scaled down may hold them).
  void set_raw(const std::vector<int32_t> &columns, const std::vector<double> &values, double rhs, int32_t tag = 0) {
    TickCounter ticks{};
    cut_row_clear(row_, &ticks);
    for (size_t k = 0; k < columns.size(); k++) {
      row_->index[k] = columns[k];
      row_->value[k] = values[k];
    }
    row_->nnz = int32_t(columns.size());
    row_->rhs = rhs;
    row_->tag = tag;
    row_->origin = kCutOriginMixed;
  }
  // The row as column -> coefficient.
  std::map<int32_t, double> terms() const {
    std::map<int32_t, double> out;
    for (int32_t k = 0; k < cut_row_nnz(row_); ++k) out[cut_row_indices(row_)[k]] = cut_row_values(row_)[k];
    return out;
  }

 private:
  CutRow *row_ = nullptr;
};

// Expects the terms and the right-hand side of a cut up to rounding.
inline void expect_cut_terms(const std::map<int32_t, double> &got, const std::map<int32_t, double> &want,
                             double rhs_got, double rhs_want) {
  ASSERT_EQ(got.size(), want.size());
  for (const auto &[j, v] : want) {
    ASSERT_TRUE(got.count(j)) << "column " << j;
    EXPECT_NEAR(got.at(j), v, 1e-9) << "column " << j;
  }
  EXPECT_NEAR(rhs_got, rhs_want, 1e-9);
}
