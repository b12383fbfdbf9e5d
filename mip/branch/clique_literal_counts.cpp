// The clique counts the branching direction and the candidate tie-break read
// (branch_direction_hooks.clique_counts): the number of cliques of the solve
// record's clique table (or of the table a view of it reads) that hold the
// plain and the complemented literal of a column. Installed when the library
// loads.
//
// A clique emptied since the last compaction keeps its place in the
// incidence lists but holds no literal, so it is not counted. A table without
// incidence lists, no table, or a column outside the table counts 0.
#include "mip/branch/pseudo_costs.h"
#include "mip/prop/clique_table.h"
#include "mip/run/solve_record.h"

namespace {

int64_t holding(const CliqueTable *table, int32_t j, int32_t complemented) {
  const int32_t count = clique_table_incidence_count(table, j, complemented);
  const int32_t *list = clique_table_incidence_list(table, j, complemented);
  if (!list) return 0;
  int64_t live = 0;
  for (int32_t k = 0; k < count; ++k) live += clique_table_size_of(table, list[k]) > 0;
  return live;
}

void clique_counts(MipSolveRecord *solve, int32_t j, int64_t *plain, int64_t *complemented) {
  const CliqueTable *table = solve ? solve->cliques : nullptr;
  if (plain) *plain = holding(table, j, 0);
  if (complemented) *complemented = holding(table, j, 1);
}

struct InstallCliqueLiteralCounts {
  InstallCliqueLiteralCounts() { branch_direction_hooks.clique_counts = clique_counts; }
} install_clique_literal_counts;

}  // namespace
