// Reference-point checks of the clique table, the implication table, the
// aggregation forest and the root bounds.
#include "mip/prop/root_table_reference_check.h"

#include <cstdio>
#include <vector>

#include "mip/prop/aggregation_forest.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "mip/run/reference_point_check.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"

// Turns each table into plain bounds and rows and adds up what the bound and row checks return. A
// result of 0 also comes back when there is no point to compare with, so it does not prove that a
// check ran.
int64_t refpoint_check_root_tables(const MipSolveRecord *rec, int32_t n) {
  if (!rec || n <= 0) return 0;
  const double *x = refpoint_get(n);
  if (!x) return 0;
  const char *types = mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES);
  // Without a type array every column is treated as continuous.
  auto type_of = [&](int32_t j) { return types ? types[j] : 'C'; };
  int64_t found = 0, implications = 0;
  int32_t cliques = 0, relations = 0;
  if (rec->glob_lb && rec->glob_ub)
    for (int32_t j = 0; j < n; ++j) {
      found += refpoint_check_bound(n, j, type_of(j), rec->glob_lb[j], 'L');
      found += refpoint_check_bound(n, j, type_of(j), rec->glob_ub[j], 'U');
    }
  // Each clique as the row sum of its literals <= 1 (= 1 for an equality
  // clique): a complemented literal contributes 1 - x_j.
  if (const CliqueTable *t = rec->cliques) {
    // Declared outside the loop so that the storage is reused from clique to clique.
    std::vector<int32_t> index;
    std::vector<double> value;
    for (int32_t i = 0; i < clique_table_count(t); ++i) {
      const int32_t size = clique_table_size_of(t, i);
      const int32_t *lits = clique_table_literals_of(t, i);
      if (size <= 0 || !lits) continue;
      index.clear(), value.clear();
      // Each complemented literal moves its constant 1 to the right-hand side. For the literals x2
      // and complemented x5, x2 + (1 - x5) <= 1 becomes x2 - x5 <= 0, with coefficients 1 and -1
      // and rhs 1 - 1 = 0.
      double rhs = 1.0;
      for (int32_t k = 0; k < size; ++k) {
        index.push_back(clique_literal_column(lits[k]));
        value.push_back(lits[k] > 0 ? 1.0 : -1.0);
        if (lits[k] < 0) rhs -= 1.0;
      }
      const char sense = clique_table_kind_of(t, i) == CLIQUE_KIND_EQUALITY ? 'E' : 'L';
      ++cliques;
      found += refpoint_check_row(x, n, size, index.data(), value.data(), sense, rhs, "clique");
    }
  }
  // Implications between columns whose premise the point meets.
  if (const ImplicationTable *impl = impl_table_of(rec)) {
    // Walks the entries by number instead of following the lists per column, so invalidated
    // entries turn up here and have to be skipped below.
    for (int64_t e = 0; e < impl->entry_count; ++e) {
      int32_t premise = -1, value = 0, implied = -1;
      char sense = 0;
      double bound = 0.0;
      uint32_t tag = 0;
      impl_get_entry(impl, e, &premise, &value, &implied, &sense, &bound, &tag);
      // Both ends index arrays of n columns, so an entry with either end outside that range is
      // passed over.
      if (premise < 0 || premise >= n || implied < 0 || implied >= n) continue;
      if (bound >= 1e75 || bound <= -1e75) continue;  // invalidated
      // The point's binaries may be slightly off integral, so 0.5 separates the two cases:
      // 0.999999 meets a premise of value 1. At exactly 0.5 neither premise is met.
      const bool met = value ? x[premise] > 0.5 : x[premise] < 0.5;
      // Counts the entries examined, including those whose premise the point does not meet.
      ++implications;
      if (met) found += refpoint_check_bound(n, implied, type_of(implied), bound, sense);
    }
  }
  // Relations x_k = a x_root + b.
  if (AggForest *forest = mip_solve_forest(rec)) {
    // The forest may cover fewer columns than n, so both limits apply.
    for (int32_t k = 0; k < n && k < forest->column_count; ++k) {
      double a = 1.0, b = 0.0;
      const int32_t r = prop_agg_find(forest, k, &a, &b, nullptr);
      // A column that is its own root has no relation to test.
      if (r < 0 || r == k) continue;
      const int32_t index[2] = {k, r};
      ++relations;
      // The relation is moved to one side: x_k = 2 x_r + 3 is checked as x_k - 2 x_r = 3, with
      // coefficients 1 and -2 and right-hand side 3.
      const double coef[2] = {1.0, -a};
      found += refpoint_check_row(x, n, 2, index, coef, 'E', b, "relation");
    }
  }
  // A line per check, so that a run shows the tables were checked.
  std::fprintf(stderr, "refpoint: root tables checked: %d cliques, %lld implications, %d relations, %lld violations\n",
               cliques, static_cast<long long>(implications), relations, static_cast<long long>(found));
  return found;
}
