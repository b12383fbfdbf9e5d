// Columns with their types and bounds, a clique table with incidence lists
// and an implication table: the view cover probing and the common
// implications of a disjunction read, for their tests.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "mip/prop/clique_table.h"
#include "mip/prop/cover_probing.h"
#include "mip/prop/implication_table.h"

namespace probetables {

using Impl = std::tuple<int32_t, int32_t, int32_t, char, double>;  // premise, value, implied, sense, bound

// Columns and row slacks with their types and bounds, a clique table with
// incidence lists and an implication table; the view cover probing reads.
struct Tables {
  int32_t n = 0, nvars = 0;
  std::vector<char> ctype;      // exactly n entries
  std::vector<char> var_types;  // nvars entries
  std::vector<double> lb, ub;
  CliqueTable *cliques = nullptr;
  ImplicationTable *impls = nullptr;

  Tables(const std::string &types, const std::vector<double> &lo, const std::vector<double> &hi, int32_t slacks = 0,
         const std::string &slack_types = "")
      : n(static_cast<int32_t>(types.size())), nvars(n + slacks), ctype(types.begin(), types.end()), lb(lo), ub(hi) {
    var_types = ctype;
    for (int32_t r = 0; r < slacks; ++r) var_types.push_back(r < (int32_t)slack_types.size() ? slack_types[r] : 'C');
    EXPECT_EQ(clique_table_create(&cliques, n, 1, nullptr), 0);
    EXPECT_EQ(impl_table_create(nullptr, &impls, slacks, n), 0);
  }
  ~Tables() {
    clique_table_free(&cliques);
    impl_table_free(&impls);
  }
  void clique(std::vector<int32_t> lits) {
    ASSERT_EQ(clique_table_add(cliques, static_cast<int32_t>(lits.size()), lits.data(), CLIQUE_KIND_PACKING, nullptr,
                               nullptr),
              0);
  }
  void impl(const Impl &e) {
    auto [z, v, y, s, b] = e;
    ASSERT_EQ(impl_add(impls, lb.data(), ub.data(), z, y, var_types[y], b, s, v, 0), 0);
  }
  CoverProbeTables view(bool with_var_types = true) {
    return {cliques,   impls,    nullptr, nvars, n, ctype.data(), with_var_types ? var_types.data() : nullptr,
            lb.data(), ub.data()};
  }
  std::vector<Impl> entries() const {
    std::vector<Impl> out;
    for (int64_t e = 0; e < impls->entry_count; ++e) {
      Impl x{};
      impl_get_entry(impls, e, &std::get<0>(x), &std::get<1>(x), &std::get<2>(x), &std::get<3>(x), &std::get<4>(x),
                     nullptr);
      if (std::fabs(std::get<4>(x)) < IMPL_INVALID_BOUND) out.push_back(x);
    }
    return out;
  }
};

// Clique literals: column j at 1, column j at 0.
inline int32_t plain(int32_t j) { return j + 1; }
inline int32_t compl_(int32_t j) { return -(j + 1); }

}  // namespace probetables
