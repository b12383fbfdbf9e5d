// The cliques and implications of a run as reduced-cost fixing reads them
// (mip/incumbent/reduced_cost_fixing.h): views over the solve record's clique
// table and its implication table, installed when the library loads.
//
// A clique of the view is a clique of the table; the cliques of a column's
// literal are the table's incidence list of that literal (empty while the
// table has no lists). An implication of the view is a live entry of the
// table whose premise is a column: an entry invalidated by a row or column
// change, or one whose premise is a row slack, is passed over.
#include <cmath>

#include "mip/incumbent/reduced_cost_fixing.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"

namespace {

int32_t cliques_of(const void *table, int32_t j, int value, const int32_t **ids) {
  const auto *t = static_cast<const CliqueTable *>(table);
  const int32_t complemented = value ? 0 : 1;
  *ids = clique_table_incidence_list(t, j, complemented);
  return *ids ? clique_table_incidence_count(t, j, complemented) : 0;
}

int32_t members(const void *table, int32_t clique, const int32_t **literals) {
  const auto *t = static_cast<const CliqueTable *>(table);
  *literals = clique_table_literals_of(t, clique);
  return *literals ? clique_table_size_of(t, clique) : 0;
}

int fill_cliques(const MipSolveRecord *solve, RcCliqueView *view) {
  if (!solve || clique_table_count(solve->cliques) <= 0) return 0;
  *view = {solve->cliques, cliques_of, members};
  return 1;
}

// The first live entry from entry on along its implied list, with its
// fields in *out; -1 at the end. out->read counts the entries read.
int64_t live_from(const ImplicationTable *t, int64_t entry, RcImplication *out) {
  int64_t read = 0;
  for (; entry >= 0; entry = impl_next(t, entry, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    ++read;
    int32_t premise = -1, value = 0;
    double bound = 0;
    impl_get_entry(t, entry, &premise, &value, nullptr, nullptr, &bound, nullptr);
    if (premise < 0 || premise >= t->column_count || std::fabs(bound) >= IMPL_INVALID_BOUND) continue;
    *out = {premise, static_cast<double>(value), bound, read};
    return entry;
  }
  out->read = read;
  return -1;
}

// Side 0 (the column at its lower bound) reads the lower bounds implied on
// it, side 1 the upper bounds.
int64_t first_implication(const void *table, int32_t i, int side, RcImplication *out) {
  const auto *t = static_cast<const ImplicationTable *>(table);
  if (i < 0 || i >= t->column_count) return -1;
  const int32_t selector = side == 0 ? 1 : 0;
  return live_from(t, impl_first(t, i, selector, nullptr, nullptr, nullptr, nullptr, nullptr), out);
}

int64_t next_implication(const void *table, int64_t entry, RcImplication *out) {
  const auto *t = static_cast<const ImplicationTable *>(table);
  return live_from(t, impl_next(t, entry, nullptr, nullptr, nullptr, nullptr, nullptr), out);
}

int fill_implications(const MipSolveRecord *solve, RcImplicationView *view) {
  const ImplicationTable *t = impl_table_of(solve);
  if (impl_count(t) <= 0) return 0;
  *view = {t, first_implication, next_implication};
  return 1;
}

struct InstallReducedCostStructure {
  InstallReducedCostStructure() { rc_structure_hooks = {fill_cliques, fill_implications}; }
} install_reduced_cost_structure;

}  // namespace
