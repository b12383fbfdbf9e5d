// The clique table as a part of the solve record: built from the record's
// rows, copied for workers as the copy flags ask, freed with the record; and
// a termination request ending growth with the MIP's stop status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "../mip_fixture.h"
#include "clique_models.h"
#include "mip/cuts/clique_detection.h"
#include "mip/prop/clique_growth.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/row_classes.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "mip/run/work_progress.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/blockpool.h"
#include "runtime/limits.h"

namespace {

class CliqueRecord : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  void SetUp() override {
    MipTest::SetUp();
    add_cols(4);
    std::vector<char> types(4, 'B');
    ASSERT_EQ(ZRVcopyctype(env, lp, types.data()), 0);
    add_row({{0, 1}, {1, 1}, {2, 1}}, 'E', 1);  // partitioning
    add_row({{2, 1}, {3, -1}}, 'L', 0);          // x2 <= x3: packing of x2 and not x3
    add_row({{0, 2}, {3, 3}}, 'L', 4);           // a knapsack: not read here
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    int st = -1;
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_EQ(st, 0);
    rec->glob_lb = static_cast<double *>(mem_calloc(7, sizeof(double)));
    rec->glob_ub = static_cast<double *>(mem_alloc(7 * sizeof(double)));
    for (int j = 0; j < 7; ++j) rec->glob_ub[j] = j < 4 ? 1.0 : 1e75;
    ASSERT_EQ(mipdata_row_class_build(env, lp, rec), 0);
  }
  void TearDown() override {
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }
};

TEST_F(CliqueRecord, BuildCopyAndFree) {
  ASSERT_EQ(clique_table_build(env, lp, rec, nullptr), 0);
  ASSERT_NE(rec->cliques, nullptr);
  ASSERT_EQ(clique_table_count(rec->cliques), 2);
  EXPECT_EQ(clique_table_kind_count(rec->cliques, CLIQUE_KIND_EQUALITY), 1);
  EXPECT_EQ(clique_table_kind_count(rec->cliques, CLIQUE_KIND_PACKING), 1);
  EXPECT_TRUE(clique_table_has_lists(rec->cliques));  // the build ends with a compaction
  const struct {
    int32_t flags;
    bool view;
    int32_t cliques;
  } cases[] = {{MIP_COPY_SHARE_IMPL, true, 2}, {MIP_COPY_INDEPENDENT, false, 2}, {MIP_COPY_FRESH_CLIQUES, false, 0}};
  for (const auto &c : cases) {
    int st = -1;
    MipSolveRecord *w = mipdata_solve_record_clone(env, env, lp, rec, c.flags, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(w->cliques, nullptr) << c.flags;
    EXPECT_NE(w->cliques, rec->cliques);
    EXPECT_EQ(w->cliques->base != nullptr, c.view) << c.flags;
    EXPECT_EQ(clique_table_count(w->cliques), c.cliques) << c.flags;
    EXPECT_EQ(clique_table_column_count(w->cliques), 4);
    mipdata_solve_record_free(env, &w);
  }
  EXPECT_EQ(clique_table_count(rec->cliques), 2);
}

// The implication table of a worker copy, by the copy flags: the source's
// own table (shared), a deep copy with its entries, or an empty table for the
// copy's rows and columns; the clique table beside it follows its own flags.
TEST_F(CliqueRecord, WorkerCopiesHoldTheImplicationTableTheFlagsAsk) {
  ASSERT_EQ(clique_table_build(env, lp, rec, nullptr), 0);
  ASSERT_EQ(impl_table_create_shared(env, rec, 3, 4), 0);
  ImplicationTable *table = impl_table_owned(rec);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(impl_add(table, nullptr, nullptr, 0, 3, 'B', 0, 'U', 1, 0), 0);  // x0 = 1 => x3 <= 0
  enum Impl { kShared, kDeep, kFresh };
  const struct {
    int32_t flags;
    Impl impl;
    int32_t cliques;
  } cases[] = {{MIP_COPY_SHARE_IMPL, kShared, 2},
               {0, kDeep, 2},
               {MIP_COPY_INDEPENDENT, kDeep, 2},
               {MIP_COPY_FRESH_IMPL, kFresh, 2},
               {MIP_COPY_INDEPENDENT | MIP_COPY_NO_CUTS | MIP_COPY_FRESH_CLIQUES | MIP_COPY_FRESH_IMPL, kFresh, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.flags);
    int st = -1;
    MipSolveRecord *w = mipdata_solve_record_clone(env, env, lp, rec, c.flags, &st);
    ASSERT_EQ(st, 0);
    const auto *t = mipdata_slot_view<const ImplicationTable>(w, MIP_SLOT_IMPLICATIONS);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t == table, c.impl == kShared);
    EXPECT_EQ(impl_table_owned(w) != nullptr, c.impl != kShared);  // a share is not the copy's to change
    EXPECT_EQ(impl_count(t), c.impl == kFresh ? 0 : 1);
    EXPECT_EQ(t->column_count, 4);
    EXPECT_EQ(t->row_count, 3);
    if (c.impl == kDeep) {
      int32_t premise = -1;
      double bound = 1;
      EXPECT_GE(impl_first(t, 3, 0, &premise, nullptr, nullptr, nullptr, &bound), 0);
      EXPECT_EQ(premise, 0);
      EXPECT_EQ(bound, 0);
    }
    EXPECT_EQ(clique_table_count(w->cliques), c.cliques);
    mipdata_solve_record_free(env, &w);
  }
  EXPECT_EQ(impl_table_owned(rec), table);
  EXPECT_EQ(impl_count(table), 1);
}

std::vector<double> g_progress;
int g_stop_at = -1;  // the report that answers stop

TEST_F(CliqueRecord, RootGrowthReportsZeroAndOneEvenAtBudgetZero) {
  add_row({{0, 1}, {3, -1}}, 'L', 0);  // x0 <= x3: a second packing pair
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(clique_table_build(env, lp, rec, nullptr), 0);
  EXPECT_EQ(clique_table_count(rec->cliques), 2);  // a row added after the classification is not read
  clique_table_free(&rec->cliques);
  ASSERT_EQ(mipdata_row_class_build(env, lp, rec), 0);
  ASSERT_EQ(clique_table_build(env, lp, rec, nullptr), 0);
  EXPECT_EQ(clique_table_count(rec->cliques), 3);
  const MipWorkProgressHooks saved = mip_work_progress_hooks;
  mip_work_progress_hooks.report = [](Environment *, const MipWorkProgress *p) {
    EXPECT_EQ(p->wherefrom, MIP_PROGRESS_CLIQUES_PROBING);
    EXPECT_EQ(p->phase, 0);
    g_progress.push_back(p->force ? p->value : -1.0 - p->value);
    return static_cast<int>(g_progress.size()) == g_stop_at ? 114 : 0;
  };
  g_progress.clear();
  g_stop_at = -1;
  CliqueGrowthCounts counts{};
  EXPECT_EQ(clique_grow_root(env, lp, rec, nullptr, 0.0, &counts), 0);
  // Forced 0, the unforced report at clique 0, forced 1.
  EXPECT_EQ(g_progress, (std::vector<double>{0.0, -1.0, 1.0}));
  g_progress.clear();
  g_stop_at = 2;
  EXPECT_EQ(clique_grow_root(env, lp, rec, nullptr, 1e9, &counts), 114);
  EXPECT_EQ(g_progress.size(), 2u);
  mip_work_progress_hooks = saved;
}

TEST_F(CliqueRecord, TerminationEndsGrowthWithTheStopStatus) {
  ASSERT_EQ(clique_table_build(env, lp, rec, nullptr), 0);
  int flag = 1;
  ASSERT_EQ(limit_set_terminate_flag(env, &flag), 0);
  int grown = -1;
  const int st = clique_grow_presolve(env, rec->cliques, rec->glob_lb, rec->glob_ub, &grown, nullptr, 1e9);
  EXPECT_TRUE(st == 114 || st == 108 || st == 132) << st;
  EXPECT_EQ(clique_grow_root(env, lp, rec, nullptr, 1e9, nullptr), st);
  ASSERT_EQ(limit_set_terminate_flag(env, nullptr), 0);
  EXPECT_EQ(clique_grow_presolve(env, rec->cliques, rec->glob_lb, rec->glob_ub, &grown, nullptr, 1e9), 0);
}

// Set-partitioning models: every row of a partitioning class gives one
// equality clique of the row's length, every packing row one packing clique;
// the table's arena stays within a small multiple of its literals.
class CliqueModels : public MipTest {};

TEST_F(CliqueModels, PartitioningRowsBecomeEqualityCliques) {
  int read = 0;
  for (const char *name : {"air03", "air04", "nw04", "10teams", "fast0507"}) {
    if (!load(name)) continue;
    ++read;
    const int32_t m = ZRVgetnumrows(env, lp);
    MipSolveRecord *rec = cliquetest::model_clique_record(env, lp);
    ASSERT_NE(rec, nullptr) << name;
    const int32_t *classes = mipdata_slot_view<int32_t>(rec, MIP_SLOT_ROWCLASS_A);
    int64_t equality = 0, packing = 0;
    for (int32_t i = 0; i < m; ++i)
      if (clique_row_class(classes[i])) ++(classes[i] == 1 || classes[i] == 4 || classes[i] == 7 ? equality : packing);
    EXPECT_EQ(clique_table_kind_count(rec->cliques, CLIQUE_KIND_EQUALITY), equality) << name;
    EXPECT_EQ(clique_table_kind_count(rec->cliques, CLIQUE_KIND_PACKING), packing) << name;
    uint64_t bytes = 0;
    for (const PoolChunk *c = rec->cliques->arena->chunks; c; c = c->next) bytes += 16 * c->units;
    const double per_literal = double(bytes) / double(std::max<int64_t>(1, clique_table_literal_total(rec->cliques)));
    std::printf("%s: %lld cliques (%lld equality, %lld packing), %lld literals, %.1f arena bytes per literal\n", name,
                static_cast<long long>(clique_table_members(rec->cliques)), static_cast<long long>(equality),
                static_cast<long long>(packing), static_cast<long long>(clique_table_literal_total(rec->cliques)),
                per_literal);
    if (clique_table_literal_total(rec->cliques) >= 1000) EXPECT_LT(per_literal, 64.0) << name;
    mipdata_solve_record_free(env, &rec);
  }
  if (!read) GTEST_SKIP() << "no partitioning model under ZARNO_TEST_DATA";
}

}  // namespace
