// A small propagation work record built from dense rows, for the tests of
// the row-side rule: column-major and row-major matrices, senses and
// right-hand sides, column types, bounds, the item queue and change marks.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "dense_rows.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/propagation_queue.h"
#include "mip/prop/row_side_propagation.h"
#include "mip/run/propagation_view.h"

struct PropBox {
  struct Row {
    std::vector<double> a;  // dense, one per column
    char sense;
    double rhs;
  };
  std::vector<Row> rows;
  std::string types;
  std::vector<double> lower, upper;
  // Built by finish().
  std::vector<int64_t> col_begin, col_end;
  std::vector<int32_t> col_rows;
  std::vector<double> col_values;
  std::vector<std::vector<int32_t>> row_cols;
  std::vector<std::vector<double>> row_values;
  std::vector<char> senses;
  std::vector<double> rhs;
  std::vector<int32_t> items, marks, lower_changed, upper_changed;
  PropWork w{};
  PropQueue q{};
  TickCounter ticks{};
  int64_t work = 0, tightened = 0;
  double tol = 1e-6;

  void finish() {
    const int32_t n = static_cast<int32_t>(types.size()), m = static_cast<int32_t>(rows.size());
    dense_rows_to_columns(rows, n, &col_begin, &col_end, &col_rows, &col_values);
    row_cols.assign(m, {});
    row_values.assign(m, {});
    senses.clear();
    rhs.clear();
    for (int32_t i = 0; i < m; ++i) {
      for (int32_t j = 0; j < n; ++j)
        if (rows[i].a[j] != 0) {
          row_cols[i].push_back(j);
          row_values[i].push_back(rows[i].a[j]);
        }
      senses.push_back(rows[i].sense);
      rhs.push_back(rows[i].rhs);
    }
    const int32_t size = 2 * m + 1;
    items.assign(size, 0);
    marks.assign(size, 0);
    lower_changed.assign(n, 0);
    upper_changed.assign(n, 0);
    w = PropWork{};
    w.row_count = m;
    w.col_count = n;
    w.col_begin = col_begin.data();
    w.col_end = col_end.data();
    w.col_rows = col_rows.data();
    w.col_values = col_values.data();
    w.row_senses = senses.data();
    w.row_rhs = rhs.data();
    w.col_types = types.c_str();
    w.lower = lower.data();
    w.upper = upper.data();
    prop_queue_init(&q, size, items.data(), marks.data(), &ticks);
  }
  // One side of row i, with the row range over the current bounds unless
  // one is given.
  int side(int32_t i, int32_t s, double range = -1) {
    const auto &c = row_cols[i];
    const auto &v = row_values[i];
    if (range < 0) range = prop_row_range(static_cast<int64_t>(c.size()), c.data(), v.data(), lower.data(), upper.data());
    return prop_linear_row(i, s, static_cast<int64_t>(c.size()), c.data(), v.data(), senses[i], range, rhs[i], tol,
                           lower_changed.data(), upper_changed.data(), &w, nullptr, &q, &work, &tightened, &ticks);
  }
  std::vector<int32_t> queued() {
    std::vector<int32_t> out;
    while (!prop_queue_empty(&q)) out.push_back(prop_queue_pop(&q));
    return out;
  }
};
