// A cut kernel filled by hand for generator tests: n structural columns with
// their bounds, types, variable-upper-bound links and LP values, and a few
// kernel rows, each an equation over the columns and its own slack column
// n + i ('L': a x + s = b, 'G': a x - s = b). The work slots come from the
// kernel's own reservation and go with it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"

struct HandColumn {
  double lb, ub;
  char type;      // 'C', 'I' or 'B'
  int32_t link;   // binary bounding the column from above, or -1
  double x;       // LP value
};

struct HandRow {
  std::vector<int32_t> columns;  // structural columns only
  std::vector<double> values;
  char sense;  // 'L' or 'G' (its slack n + i gets the slack's bounds, type and value below)
  double rhs;
  double slack_ub;
  char slack_type;
  int32_t tag;
};

class GeneratorKernel {
 public:
  GeneratorKernel(const std::vector<HandColumn> &columns, const std::vector<HandRow> &rows, bool links = true) {
    int32_t n = int32_t(columns.size()), m = int32_t(rows.size());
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
      lb_[j] = columns[j].lb;
      ub_[j] = columns[j].ub;
      type_[j] = columns[j].type;
      link_[j] = columns[j].link;
      x_[j] = columns[j].x;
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
      index_.push_back(n + i);
      value_.push_back(r.sense == 'L' ? 1.0 : -1.0);
      end_.push_back(int64_t(index_.size()));
      rhs_.push_back(r.rhs);
      sense_.push_back(r.sense);
      tag_.push_back(r.tag);
      lb_[n + i] = 0;
      ub_[n + i] = r.slack_ub;
      type_[n + i] = r.slack_type;
      x_[n + i] = r.sense == 'L' ? r.rhs - activity : activity - r.rhs;
    }
    k.row_begin = begin_.data();
    k.row_end = end_.data();
    k.col_index = k.private_index = index_.data();
    k.value = k.private_value = value_.data();
    k.rhs = rhs_.data();
    k.sense = sense_.data();
    k.row_tag = tag_.data();
    k.nnz = k.nnz_loaded = k.nnz_capacity = model_nnz_ = int64_t(index_.size());
    k.model_nnz = model_nnz_;
    k.col_type = type_.data();
    k.lb = lb_.data();
    k.ub = ub_.data();
    k.vub_link = links ? link_.data() : nullptr;
    k.x = x_.data();
  }
  // Everything but the work slots and the cut buffers is the fixture's.
  ~GeneratorKernel() { cut_kernel_free_work(&kernel_); }
  GeneratorKernel(const GeneratorKernel &) = delete;
  GeneratorKernel &operator=(const GeneratorKernel &) = delete;

  CutKernelWork *get() { return &kernel_; }
  const double *x() const { return x_.data(); }
  const std::vector<int32_t> &links() const { return link_; }
  int32_t ncols() const { return kernel_.ncols; }
  int32_t nrows() const { return kernel_.nrows; }

 private:
  CutKernelWork kernel_{};
  int64_t model_nnz_ = 0;
  std::vector<double> lb_, ub_, x_, value_, rhs_;
  std::vector<char> type_, sense_;
  std::vector<int32_t> link_, index_, tag_;
  std::vector<int64_t> begin_, end_;
};

// A cut row for the kernel, freed with the holder.
class HeldRow {
 public:
  explicit HeldRow(CutKernelWork *kernel) {
    TickCounter ticks{};
    EXPECT_EQ(cut_row_create(&row_, kernel, &ticks), 0);
  }
  ~HeldRow() { cut_row_free(&row_); }
  HeldRow(const HeldRow &) = delete;
  HeldRow &operator=(const HeldRow &) = delete;
  CutRow *get() { return row_; }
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

 private:
  CutRow *row_ = nullptr;
};
