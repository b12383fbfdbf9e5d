// The column-major form of small dense rows, as the propagation fixtures
// build their matrices: rows[i].a[j] is the coefficient of column j in row
// i, and the nonzero ones become the entries. begin has n + 1 entries
// (begin[n] the total), end n.
#pragma once
#include <cstdint>
#include <vector>

template <class Rows>
void dense_rows_to_columns(const Rows &rows, int32_t n, std::vector<int64_t> *begin, std::vector<int64_t> *end,
                           std::vector<int32_t> *row_index, std::vector<double> *values) {
  const int32_t m = static_cast<int32_t>(rows.size());
  begin->assign(n + 1, 0);
  end->assign(n, 0);
  row_index->clear();
  values->clear();
  for (int32_t j = 0; j < n; ++j) {
    (*begin)[j] = static_cast<int64_t>(row_index->size());
    for (int32_t i = 0; i < m; ++i)
      if (rows[i].a[j] != 0) {
        row_index->push_back(i);
        values->push_back(rows[i].a[j]);
      }
    (*end)[j] = static_cast<int64_t>(row_index->size());
  }
  (*begin)[n] = static_cast<int64_t>(row_index->size());
}
