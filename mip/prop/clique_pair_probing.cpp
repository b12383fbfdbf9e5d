// Fixings and aggregations read off the clique table: repair of cliques that
// hold both literals of a column or a literal twice, and pair probing, which
// compares the literals a binary column's two values make false (see
// clique_merge.h).
#include <algorithm>

#include "mip/prop/aggregation_forest.h"
#include "mip/prop/clique_merge.h"
#include "mip/prop/clique_table.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"

namespace {

void charge(TickCounter *ticks, uint64_t n) {
  if (ticks) tick_add(ticks, n);
}

// An int array of count entries, all -1, freed on scope exit.
struct Marks {
  int32_t *a = nullptr;
  ~Marks() { mem_free(&a); }
  bool make(uint64_t count) {
    a = static_cast<int32_t *>(mem_alloc(std::max<uint64_t>(count, 1) * sizeof(int32_t)));
    if (a) std::fill(a, a + count, -1);
    return a != nullptr;
  }
};

}  // namespace

int clique_fix_contradictions(Environment *env, MipSolveRecord *rec, CliqueTable *table) {
  if (!rec || !table || !rec->glob_lb || !rec->glob_ub) return ZRVERR_NULL_POINTER;
  const CliqueTable *t = clique_table_storage(table);
  if (!t || t->clique_count == 0) return 0;
  const int32_t n = t->column_count;
  Marks marks;  // the clique that last held each literal (slot of clique_literal_slot)
  if (!marks.make(2 * static_cast<uint64_t>(n))) return ZRVERR_NO_MEMORY;
  double *lb = rec->glob_lb, *ub = rec->glob_ub;
  const bool owns = table->base == nullptr;
  bool changed = false;
  uint64_t work = 0;
  for (int32_t g = 0; g < t->clique_count; ++g) {
    const int32_t size = t->clique_sizes[g];
    const int32_t *lits = t->clique_literals[g];
    int32_t both = -1;  // a column whose two literals the clique holds
    for (int32_t k = 0; k < size; ++k) {
      const int32_t L = lits[k];
      if (marks.a[clique_literal_slot(-L, n)] == g) {
        both = clique_literal_column(L);
        break;
      }
      int32_t &mark = marks.a[clique_literal_slot(L, n)];
      if (mark == g) {
        // Twice the same literal: at most one true means it is false.
        clique_literal_fix_false(L, lb, ub);
        changed = true;
      } else {
        mark = g;
      }
    }
    work += static_cast<uint64_t>(size) + 1;
    if (both < 0) continue;
    // One literal of that column is true: every other literal is false.
    for (int32_t k = 0; k < size; ++k)
      if (clique_literal_column(lits[k]) != both) clique_literal_fix_false(lits[k], lb, ub);
    if (owns) clique_delete(table, g);
    changed = true;
  }
  TickCounter *ticks = lp_ticks(env);
  charge(ticks, work);
  if (changed && owns) return clique_table_compact(table, lb, ub, ticks);
  return 0;
}

void clique_probe_literal(const CliqueTable *table, int32_t j, int32_t complemented, int32_t *signs,
                          int32_t *touched, int32_t *touched_count, int *conflict, double *work, TickCounter *ticks) {
  const CliqueTable *t = clique_table_owner(table);
  const int32_t plain = complemented ? 0 : 1;
  const int32_t count = t->incidence_lists[0] ? t->incidence_counts[plain][j] : 0;
  const int32_t *inc = count ? t->incidence_lists[plain][j] : nullptr;
  uint64_t scanned = static_cast<uint64_t>(count);
  for (int32_t q = 0; q < count && !*conflict; ++q) {
    const int32_t d = inc[q], size = t->clique_sizes[d];
    const int32_t *lits = t->clique_literals[d];
    *work += size;
    scanned += static_cast<uint64_t>(size);
    for (int32_t k = 0; k < size; ++k) {
      const int32_t L = lits[k], c = clique_literal_column(L);
      // The column's own literals: the probed one is true, and its negation
      // in the same clique only repeats that.
      if (c == j) continue;
      const int32_t sign = L > 0 ? 0 : 1;
      if (signs[c] == -1) {
        signs[c] = sign;
        touched[(*touched_count)++] = c;
      } else if (signs[c] != sign) {
        *conflict = 1;
        break;
      }
    }
  }
  charge(ticks, scanned);
}

int clique_probe_pairs(Environment *env, const CliqueTable *table, AggForest *forest, const char *types,
                       double *lb, double *ub, double budget, int *changed) {
  if (changed) *changed = 0;
  if (!table || !lb || !ub) return ZRVERR_NULL_POINTER;
  const CliqueTable *t = clique_table_owner(table);
  if (!t || t->clique_count == 0 || !t->incidence_lists[0]) return 0;
  const int32_t n = t->column_count;
  Marks sign1, sign2, list1, list2;  // x_i = 1 and x_i = 0
  if (!sign1.make(n) || !sign2.make(n) || !list1.make(n) || !list2.make(n)) return ZRVERR_NO_MEMORY;
  TickCounter *ticks = lp_ticks(env);
  double work = 0.0;
  bool any = false;
  for (int32_t i = 0; i < n && work <= budget; ++i) {
    if (!(ub[i] > lb[i]) || t->incidence_counts[1][i] == 0 || t->incidence_counts[0][i] == 0) continue;
    int32_t n1 = 0, n2 = 0;
    int conflict = 0;
    clique_probe_literal(t, i, 0, sign1.a, list1.a, &n1, &conflict, &work, ticks);
    if (conflict) {
      ub[i] = 0.0;
      any = true;
    } else {
      clique_probe_literal(t, i, 1, sign2.a, list2.a, &n2, &conflict, &work, ticks);
      if (conflict) {
        lb[i] = 1.0;
        any = true;
      }
    }
    if (!conflict) {
      for (int32_t k = 0; k < n1; ++k) {
        const int32_t b = list1.a[k];
        const int32_t c = sign1.a[b], d = sign2.a[b];
        if (d < 0 || !(ub[b] > lb[b])) continue;
        if (c == d) {
          // False whatever x_i is.
          if (c == 1) lb[b] = 1.0;
          else ub[b] = 0.0;
          any = true;
        } else if (forest) {
          // c = 1: x_b = x_i; c = 0: x_b = 1 - x_i. A relation the forest
          // cannot take is simply not made.
          if (c == 1) prop_agg_apply_relation(env, forest, types, i, b, lb, 1.0, 0.0, ub, nullptr, nullptr);
          else prop_agg_apply_relation(env, forest, types, i, b, lb, -1.0, 1.0, ub, nullptr, nullptr);
        }
      }
      charge(ticks, static_cast<uint64_t>(n1));
    }
    for (int32_t k = 0; k < n1; ++k) sign1.a[list1.a[k]] = -1;
    for (int32_t k = 0; k < n2; ++k) sign2.a[list2.a[k]] = -1;
  }
  if (changed) *changed = any ? 1 : 0;
  return 0;
}
