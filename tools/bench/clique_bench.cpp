// Cost of the root's clique work on MIPLIB models: the model with its MIP
// records after the search set-up (tests/mip/root_lp_kernel.h), its row
// classes, and the clique table read off the model (the cliques of the rows
// of clique shape alone are printed first, for comparison). Prints per model the
// implications and bound tightenings from the mixed rows, the cliques by
// kind after each pass, the milliseconds of growth (at the budget of
// probing level 3), domination, merging and equivalences, the columns the
// clique passes fixed, the relations made, and the arena bytes per stored
// literal. Each pass starts from the table the
// earlier passes left, as at the root. Linked with the static core.
//
//   clique_bench [--data DIR] [MODEL ...]
//
// Models default to air04, nw04, fast0507 and 10teams, read from DIR/miplib3.
#include <chrono>
#include <cstdio>
#include <string>

#include "root_model_bench.h"
#include "mip/cuts/clique_detection.h"
#include "mip/cuts/row_pairs.h"
#include "mip/prop/aggregation_forest.h"
#include "mip/prop/clause_rows.h"
#include "mip/prop/clique_equivalences.h"
#include "mip/prop/clique_growth.h"
#include "mip/prop/clique_merge.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "mip/root_lp_kernel.h"
#include "mip/run/shared_slots.h"
#include "runtime/blockpool.h"
#include "zarno.h"

namespace {

uint64_t arena_bytes(const CliqueTable *t) {
  uint64_t units = 0;
  if (t && t->arena)
    for (const PoolChunk *c = t->arena->chunks; c; c = c->next) units += c->units;
  return units * 16;
}

int64_t fixed_literals(const RootLpKernel &root, const std::vector<double> &lb, const std::vector<double> &ub) {
  int64_t k = 0;
  for (int j = 0; j < root.n; ++j)
    if (root.rec->glob_lb[j] > lb[j] + 1e-9 || root.rec->glob_ub[j] < ub[j] - 1e-9) ++k;
  return k;
}

void kinds(const char *label, const CliqueTable *t, double ms) {
  std::printf("  %-13s %9.1f ms  cliques %7d  literals %9lld  kinds", label, ms, clique_table_count(t),
              static_cast<long long>(clique_table_literal_total(t)));
  for (int k = 0; k < CLIQUE_KIND_COUNT; ++k) std::printf(" %d", clique_table_kind_count(t, k));
  std::printf("\n");
}

int run_model(ZRVENVptr env, const std::string &dir, const std::string &name) {
  RootLpKernel root;
  if (!bench_open_root(&root, env, dir, name)) return 1;
  MipSolveRecord *rec = root.rec;
  const std::vector<double> lb(rec->glob_lb, rec->glob_lb + root.n), ub(rec->glob_ub, rec->glob_ub + root.n);
  int st = prop_build_row_nogoods(env, root.model, rec, root.control);
  if (!st) st = impl_table_create_shared(env, rec, root.model_rows, root.n);
  auto t0 = BenchClock::now();
  if (!st) st = impl_derive_from_rows(env, root.model, rec);
  const double impl_ms = bench_ms_since(t0);
  const std::vector<double> lb1(rec->glob_lb, rec->glob_lb + root.n), ub1(rec->glob_ub, rec->glob_ub + root.n);
  const int64_t tightened = fixed_literals(root, lb, ub);
  // The cliques of the rows of clique shape alone, for comparison; then the
  // whole table read off the model, over the row pairs as the root makes them.
  if (!st) st = clique_table_add_row_cliques(env, root.model, rec);
  if (!st) st = clique_table_compact(rec->cliques, rec->glob_lb, rec->glob_ub, nullptr);
  if (!st) kinds("shaped rows", rec->cliques, 0.0);
  clique_table_free(&rec->cliques);
  if (!st) st = aggpairs_build(env, root.model, rec);
  t0 = BenchClock::now();
  if (!st) st = clique_table_build(env, root.model, rec, root.control);
  const double rows_ms = bench_ms_since(t0);
  if (st) {
    std::printf("%-8s tables not built (%d)\n", name.c_str(), st);
    return 1;
  }
  const ImplicationTable *impl = impl_table_of(rec);
  std::printf("%s: %d columns, %d rows, %lld implications and %lld bounds tightened from the rows (%.1f ms)\n",
              name.c_str(), root.n, root.model_rows, static_cast<long long>(impl_count(impl)),
              static_cast<long long>(tightened), impl_ms);
  kinds("model", rec->cliques, rows_ms);
  CliqueGrowthCounts counts{};
  t0 = BenchClock::now();
  st = clique_grow_root(env, root.model, rec, nullptr, clique_grow_root_budget(3, root.n), &counts);
  kinds("growth", rec->cliques, bench_ms_since(t0));
  std::printf("    grown %lld, dominated %lld, work %.0f\n", static_cast<long long>(counts.grown_count),
              static_cast<long long>(counts.dominated_count), counts.work);
  t0 = BenchClock::now();
  if (!st) st = clique_dominate(env, rec, nullptr, (root.n + 100.0) * 100.0);
  kinds("domination", rec->cliques, bench_ms_since(t0));
  t0 = BenchClock::now();
  if (!st) st = clique_merge(env, root.model, rec, rec->cliques, nullptr);
  kinds("merging", rec->cliques, bench_ms_since(t0));
  AggForest *forest = mip_solve_forest(rec);
  t0 = BenchClock::now();
  if (!st) st = clique_equivalences(env, rec->cliques, forest, root.ctype.data(), rec->glob_lb, rec->glob_ub);
  kinds("equivalences", rec->cliques, bench_ms_since(t0));
  t0 = BenchClock::now();
  if (!st) st = clique_fix_contradictions(env, rec, rec->cliques);
  if (!st)
    st = clique_probe_pairs(env, rec->cliques, forest, root.ctype.data(), rec->glob_lb, rec->glob_ub,
                            1000.0 * root.n, nullptr);
  kinds("pairs", rec->cliques, bench_ms_since(t0));
  const int64_t literals = clique_table_literal_total(rec->cliques);
  std::printf("    status %d, columns fixed by the clique passes %lld, relations %d, arena %.1f bytes/literal\n", st,
              static_cast<long long>(fixed_literals(root, lb1, ub1)), forest ? forest->relation_count : 0,
              literals > 0 ? static_cast<double>(arena_bytes(rec->cliques)) / static_cast<double>(literals) : 0.0);
  return st ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  const BenchArgs args = bench_args_parse(argc, argv, nullptr, 1, {"air04", "nw04", "fast0507", "10teams"});
  return bench_each_model(args, [&](ZRVENVptr env, const std::string &m) { return run_model(env, args.dir, m); });
}
