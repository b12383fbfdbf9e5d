// Single edits: their special cases, warm-start upkeep and statuses.
#include <cmath>
#include <cstring>

#include "factor/lu_factor.h"
#include "model_fixture.h"
#include "presolve/driver/presolve.h"

TEST_F(ModelTest, CoefficientChangesAndTheirSpecialIndices) {
  Problem *lp = empty();
  ASSERT_EQ(load(lp, small_model()), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  const LpData *d = lp->data;
  EXPECT_EQ(chg_coef(env, lp, -1, -1, 2.5), 0);
  EXPECT_EQ(d->objoffset, 2.5);
  EXPECT_EQ(chg_coef(env, lp, -1, -2, 1.0), ZRVERR_RHS_OBJ);
  EXPECT_EQ(chg_coef(env, lp, -1, 2, 6.0), 0);
  EXPECT_EQ(d->obj[2], 6.0);
  EXPECT_EQ(chg_coef(env, lp, 1, -1, -8.0), 0);
  EXPECT_EQ(d->rhs[1], -8.0);
  EXPECT_EQ(chg_coef(env, lp, 2, -2, 3.0), 0);
  EXPECT_EQ(d->rngval[2], 3.0);
  EXPECT_EQ(chg_coef(env, lp, 3, 0, 1.0), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(chg_coef(env, lp, -2, 0, 1.0), ZRVERR_INDEX_RANGE);
  EXPECT_EQ(chg_coef(env, lp, 0, 4, 1.0), ZRVERR_INDEX_RANGE);

  // An existing coefficient set to zero leaves its column; a missing one set
  // to zero stores nothing; a new one waits in the cache.
  EXPECT_EQ(chg_coef(env, lp, 0, 1, 0.0), 0);
  EXPECT_EQ(d->matcnt[1], 1);
  EXPECT_EQ(chg_coef(env, lp, 0, 2, 0.0), 0);
  EXPECT_EQ(d->cache->coef_count, 0);
  EXPECT_EQ(chg_coef(env, lp, 0, 2, 4.0), 0);
  EXPECT_EQ(coef(lp, 0, 2), 0.0);
  EXPECT_EQ(d->cache->coef_count, 1);
  EXPECT_EQ(chg_coef(env, lp, 0, 2, 0.0), 0);  // the cache holds coefficients: the zero follows
  EXPECT_EQ(d->cache->coef_count, 2);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  EXPECT_EQ(coef(lp, 0, 2), 0.0);

  // Lists: duplicates are refused and nothing changes.
  int32_t r3[3] = {0, 1, 0}, c3[3] = {0, 2, 0};
  double v3[3] = {5, 6, 7};
  EXPECT_EQ(chg_coeflist(env, lp, 3, r3, c3, v3), ZRVERR_DUPLICATE_ENTRY);
  EXPECT_EQ(chg_coeflist(env, lp, 2, r3, c3 + 1, v3), 0);
  int32_t r2[2] = {1, 1}, c2[2] = {2, 2};
  EXPECT_EQ(chg_coeflist(env, lp, 2, r2, c2, v3), ZRVERR_DUPLICATE_ENTRY);
  int32_t bad_r[3] = {0, 9, 1}, bad_c[3] = {0, 0, 0};
  EXPECT_EQ(chg_coeflist(env, lp, 3, bad_r, bad_c, v3), -ZRVERR_ROW_INDEX);
  // Three new triples go to the cache unchanged, zero included, without an event.
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  lp->solstat = 1;
  int32_t nr[3] = {2, 2, 0}, nc[3] = {1, 2, 3};
  double nv[3] = {1, 0, 2};
  EXPECT_EQ(chg_coeflist(env, lp, 3, nr, nc, nv), 0);
  EXPECT_EQ(d->cache->coef_count, 3);
  EXPECT_EQ(lp->solstat, 1);
}

TEST_F(ModelTest, CoefficientChangeKeepsTheFactorForNonbasicColumns) {
  Problem *lp = empty();
  ASSERT_EQ(load(lp, small_model()), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  auto *f = static_cast<int32_t *>(mem_calloc(1, 4096));
  f[2] = 1;
  lp->factor = reinterpret_cast<LuFactor *>(f);
  lu_attach_record(lp);
  ASSERT_EQ(lp_solution_init(lp, 1, tick_default_counter()), 0);
  lp->solution->present = 1;
  lp->solution->status_all[0] = 0;
  lp->solution->status_all[1] = 1;
  ASSERT_EQ(chg_coef(env, lp, 0, 0, 9.0), 0);  // nonbasic: event 6
  EXPECT_NE(lp->factor, nullptr);
  ASSERT_EQ(chg_coef(env, lp, 0, 1, 9.0), 0);  // basic: event 35
  EXPECT_EQ(lp->factor, nullptr);
  EXPECT_EQ(lp->solution, nullptr);
}

TEST_F(ModelTest, BoundChanges) {
  Problem *lp = empty();
  ASSERT_EQ(load(lp, small_model()), 0);
  const LpData *d = lp->data;
  struct {
    char kind;
    double value, lb, ub;
  } rows[] = {{'B', 1e21, 0, 1e20}, {'B', -1e21, -1e20, 1e20}, {'L', 5e-11, 0, 1e20}, {'U', 7, 0, 7}, {'B', 2, 2, 2}};
  int32_t j = 2;
  for (auto r : rows) {
    ASSERT_EQ(chg_bds(env, lp, 1, &j, &r.kind, &r.value), 0);
    EXPECT_EQ(d->lb[2], r.lb) << r.kind << r.value;
    EXPECT_EQ(d->ub[2], r.ub) << r.kind << r.value;
  }
  // Column indices from the host are checked whatever the data check says.
  int32_t bad = 4;
  char k = 'L';
  double v = 1;
  EXPECT_EQ(chg_bds(env, lp, 1, &bad, &k, &v), -ZRVERR_COL_INDEX);
  bad = -1;
  EXPECT_EQ(chg_rhs(env, lp, 1, &bad, &v), -ZRVERR_ROW_INDEX);
  EXPECT_EQ(chg_obj(env, lp, 1, &bad, &v), -ZRVERR_COL_INDEX);
  EXPECT_EQ(chg_bds(env, lp, -1, &j, &k, &v), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(chg_bds(env, lp, 1, nullptr, &k, &v), ZRVERR_NULL_POINTER);
}

TEST_F(ModelTest, NonbasicStatusesFollowNewBounds) {
  Problem *lp = empty();
  DenseModel m = small_model();
  m.lb[2] = 3;
  m.ub[2] = 3;
  ASSERT_EQ(load(lp, m), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  auto *f = static_cast<int32_t *>(mem_calloc(1, 4096));
  f[2] = 1;
  lp->factor = reinterpret_cast<LuFactor *>(f);
  lu_attach_record(lp);
  ASSERT_EQ(lp_solution_init(lp, 1, tick_default_counter()), 0);
  lp->solution->present = 1;
  lp->solution->status_all[2] = 0;
  lp->solution->dj[2] = 1e-9;
  int32_t j = 2;
  char k = 'L';
  double v = 1;
  ASSERT_EQ(chg_bds(env, lp, 1, &j, &k, &v), 0);
  EXPECT_EQ(lp->solution->status_all[2], 2);  // at its upper bound 3
  // A nonbasic column whose lower bound disappears moves to its upper bound.
  lp->solution->status_all[0] = 0;
  j = 0;
  v = -1e30;
  ASSERT_EQ(chg_bds(env, lp, 1, &j, &k, &v), 0);
  EXPECT_EQ(lp->solution->status_all[0], 2);
}

TEST_F(ModelTest, RowDeletionsRenumber) {
  Problem *lp = empty();
  DenseModel m = small_model();
  m.rhs.push_back(1);
  m.sense.push_back('E');
  m.rng.push_back(0);
  m.a.push_back({0, 0, 1, 1});
  m.rownames.push_back("c4");
  ASSERT_EQ(load(lp, m), 0);
  int32_t flags[4] = {1, 0, 2, 1};
  ASSERT_EQ(chg_del_setrows(env, lp, flags), 0);
  EXPECT_EQ(flags[0], -1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], 1);
  EXPECT_EQ(flags[3], -1);
  const LpData *d = lp->data;
  EXPECT_EQ(d->nrows, 2);
  EXPECT_STREQ(d->rowname[0], "r2");
  EXPECT_STREQ(d->rowname[1], "c3");
  EXPECT_EQ(coef(lp, 0, 2), 3.0);
  EXPECT_EQ(coef(lp, 1, 3), 0.5);
  EXPECT_EQ(chg_del_rows(env, lp, 1, 2), ZRVERR_INDEX_RANGE);
  ASSERT_EQ(chg_del_rows(env, lp, 0, 0), 0);
  EXPECT_EQ(coef(lp, 0, 0), 4.0);
  EXPECT_EQ(d->matcnt[1], 0);
}

TEST_F(ModelTest, StartInformationIsKeptInInternalForm) {
  Problem *lp = empty();
  DenseModel m = small_model();
  m.objsense = -1;
  ASSERT_EQ(load(lp, m), 0);
  double x[4] = {1, 1, 0, 2};
  double rowvals[3] = {5, 6, 7}, dj[4] = {1, 2, 3, 4}, pi[3] = {0.5, -1, 2};
  EXPECT_EQ(lp_copystart(env, lp, nullptr, nullptr, nullptr, rowvals, dj, nullptr), ZRVERR_NULL_POINTER);
  ASSERT_EQ(lp_copystart(env, lp, nullptr, nullptr, x, nullptr, dj, pi), 0);
  StartRecord *s = lp->start;
  // Row values derived from x: rhs - activity, negated for the 'G' row; the
  // ranged row holds activity - rhs, its range column's value.
  EXPECT_EQ(s->rowact[0], 10 - 3.0);
  EXPECT_EQ(s->rowact[1], -(-3 - (-1.0)));
  EXPECT_EQ(s->rowact[2], (4 + 1.0) - 2);
  // Maximization: duals and reduced costs stored negated.
  EXPECT_EQ(s->pi[1], 1.0);
  EXPECT_EQ(s->dj[3], -4.0);
  // Changing 'L' to 'G' negates the stored row value and dual; 'L' to 'E' does not.
  int32_t i0 = 0;
  char g = 'G', e = 'E';
  ASSERT_EQ(chg_sense(env, lp, 1, &i0, &g), 0);
  EXPECT_EQ(s->rowact[0], -7.0);
  EXPECT_EQ(s->pi[0], 0.5);
  ASSERT_EQ(chg_sense(env, lp, 1, &i0, &e), 0);
  EXPECT_EQ(s->rowact[0], 7.0);
  // A coefficient change keeps the row values in the same convention and
  // moves the reduced cost by the stored dual alone.
  ASSERT_EQ(chg_coef(env, lp, 1, 1, -3.0), 0);  // 'G' row, delta -2, x = 1
  EXPECT_EQ(s->rowact[1], -(-3 - (-3.0)));
  EXPECT_EQ(s->dj[1], -2.0 - (-2.0) * 1.0);
  // A new ranged row stores activity - rhs, its range column's value, as a
  // 'G' row does; the same value comes from x alone, and from the caller's
  // row values (a ranged row's slack is activity - rhs) unchanged.
  int64_t beg[1] = {0};
  int32_t ind[2] = {0, 3};
  double val[2] = {1, 1}, rhs = 10;
  char r = 'R';
  ASSERT_EQ(chg_add_rows(env, lp, 0, 1, 2, &rhs, &r, beg, ind, val, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  EXPECT_EQ(lp->start->rowact[3], 3.0 - 10);
  ASSERT_EQ(lp_copystart(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lp->start->rowact[3], 3.0 - 10);
  double given[4] = {0, 0, 0, 3.0 - 10};
  ASSERT_EQ(lp_copystart(env, lp, nullptr, nullptr, x, given, nullptr, nullptr), 0);
  EXPECT_EQ(lp->start->rowact[3], 3.0 - 10);
  // A rhs change moves it the other way than an 'L' row's; turning the row
  // into an 'L' row turns the value.
  int32_t i3 = 3;
  double rhs12 = 12;
  ASSERT_EQ(chg_rhs(env, lp, 1, &i3, &rhs12), 0);
  EXPECT_EQ(lp->start->rowact[3], 3.0 - 12);
  char l = 'L';
  ASSERT_EQ(chg_sense(env, lp, 1, &i3, &l), 0);
  EXPECT_EQ(lp->start->rowact[3], 12 - 3.0);
  s = lp->start;
  // Basis with dual norms: one basic variable too many.
  int32_t cstat[4] = {1, 1, 0, 0}, rstat[4] = {1, 1, 1, 0};
  double dn[4] = {1, 1, 1, 1};
  EXPECT_EQ(lp_copybasednorms(env, lp, cstat, rstat, dn), ZRVERR_NO_BASIS);
  rstat[1] = rstat[2] = 0;
  cstat[3] = 1;
  EXPECT_EQ(lp->data->nrows, 4);
  EXPECT_EQ(lp_copybasednorms(env, lp, cstat, rstat, dn), 0);
  EXPECT_EQ(lp->start->dnorm_count, 4);
  EXPECT_EQ(lp->start->dnorm_head[3], -1);

  // Deletions drop the norms whose head goes and renumber the other heads:
  // column heads j, row heads -1-i.
  cstat[0] = 0;
  rstat[0] = 0;
  rstat[1] = rstat[2] = 1;
  double dn2[4] = {10, 20, 30, 40};
  ASSERT_EQ(lp_copybasednorms(env, lp, cstat, rstat, dn2), 0);
  const StartRecord *st = lp->start;
  ASSERT_EQ(st->dnorm_count, 4);
  std::vector<std::pair<int32_t, double>> before;
  for (int32_t p = 0; p < 4; ++p) before.emplace_back(st->dnorm_head[p], st->dnorm[p]);
  ASSERT_EQ(chg_del_cols(env, lp, 1, 1), 0);
  ASSERT_EQ(chg_del_rows(env, lp, 1, 1), 0);
  ASSERT_TRUE(lp_has_dual_norms(lp));
  std::vector<std::pair<int32_t, double>> after;
  for (int32_t p = 0; p < st->dnorm_count; ++p) after.emplace_back(st->dnorm_head[p], st->dnorm[p]);
  std::vector<std::pair<int32_t, double>> expect;
  for (auto [h, v] : before) {
    if (h == 1 || h == -2) continue;  // column 1 and row 1 are gone
    expect.emplace_back(h > 1 ? h - 1 : h < -2 ? h + 1 : h, v);
  }
  EXPECT_EQ(after, expect);
}

TEST_F(ModelTest, FailedFlushRestoresTheMirrorState) {
  ASSERT_EQ(param_set_int(env, 1046, 0), 0);
  ASSERT_EQ(param_set_int(env, 1047, 0), 0);
  ASSERT_EQ(param_set_long(env, 1048, 0), 0);
  Problem *lp = empty();
  DenseModel m = small_model();
  m.sense[2] = 'L';
  ASSERT_EQ(load(lp, m), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(presolve_attach(lp, static_cast<PresolveData *>(mem_calloc(1, sizeof(PresolveData)))), 0);
  lp->presolve->reduced = empty("presolved");
  lp->presolve->sync_state = 1;
  // A ranged row whose range column finds no room.
  lp->data->sense[2] = 'R';
  lp->data->pending_range_cols = 1;
  ASSERT_EQ(lp->data->colcap, lp->data->ncols);
  EXPECT_EQ(lp_flush_pending(env, lp), ZRVERR_INTERNAL_NO_ROOM);
  ASSERT_NE(lp->presolve, nullptr);
  EXPECT_EQ(lp->presolve->sync_state, 1);
  // Later changes then release the presolved model that no longer follows.
  lp_invalidate_for_change(env, lp, 8);
  EXPECT_EQ(lp->presolve, nullptr);
}

TEST_F(ModelTest, CachedTriplesAreRangeChecked) {
  Problem *lp = empty();
  ASSERT_EQ(load(lp, small_model()), 0);
  int32_t r[2] = {0, 3}, c[2] = {0, 0};
  double v[2] = {1, 1};
  EXPECT_EQ(cache_api_new_nzs(env, lp, 2, r, c, v), -ZRVERR_ROW_INDEX);
  r[1] = 2;
  c[1] = -1;
  EXPECT_EQ(cache_api_new_nzs(env, lp, 2, r, c, v), -ZRVERR_COL_INDEX);
  EXPECT_EQ(lp->data->cache->clean, 1);
  EXPECT_EQ(cache_api_new_nzs(env, nullptr, 2, r, c, v), ZRVERR_NO_PROBLEM);
  lp->probtype = PROBTYPE_FIXEDMILP;
  EXPECT_EQ(cache_api_new_nzs(env, lp, 2, r, c, v), ZRVERR_NOT_SINGLE_PROBLEM);
  EXPECT_EQ(cache_get(env, lp), nullptr);
}

TEST_F(ModelTest, PendingNamesContinueAfterTheHighestDefaultNumber) {
  Problem *lp = empty();
  DenseModel m = small_model();
  m.colnames = {"x1", "x7", "y9", "x12a"};
  ASSERT_EQ(load(lp, m), 0);
  ASSERT_EQ(chg_new_cols(env, lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(cache_new_cols(env, lp, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  EXPECT_STREQ(lp->data->colname[4], "x8");
  EXPECT_STREQ(lp->data->colname[5], "x9");
  EXPECT_STREQ(lp->data->colname[6], "x10");
  // Renaming on a model without row names first gives default names.
  Problem *q = empty();
  ASSERT_EQ(load(q, small_model(), false), 0);
  int32_t i = 2;
  const char *nm = "last";
  ASSERT_EQ(chg_rowname(env, q, 1, &i, &nm), 0);
  EXPECT_STREQ(q->data->rowname[0], "c1");
  EXPECT_STREQ(q->data->rowname[1], "c2");
  EXPECT_STREQ(q->data->rowname[2], "last");
  ASSERT_EQ(chg_delnames(env, q), 0);
  EXPECT_EQ(q->data->rowname, nullptr);
  EXPECT_EQ(chg_name(env, q, 'x', 0, "any"), 0);
}

TEST_F(ModelTest, DefaultNamesAreTheSameOnTheCachedAndTheDirectRoad) {
  // Each case is a sequence of column additions (a list of names, NULL for an
  // unnamed column; a list of NULLs is a call without names) on an empty
  // problem or on the small model without names. Every entry takes a number,
  // and given names of the default form move the numbering past them. Whether
  // the additions wait in the pending-change cache or go straight into the
  // model, the default names are the same and never repeat a name given before
  // or in the batch.
  using Names = std::vector<const char *>;
  struct Case {
    bool loaded;
    std::vector<Names> calls;
    std::vector<std::string> expect;
  } cases[] = {
      {false, {{"x1", "x7", "y9"}, {nullptr, nullptr, nullptr}}, {"x1", "x7", "y9", "x8", "x9", "x10"}},
      {false, {{nullptr, nullptr}, {"x5"}, {nullptr}}, {"x1", "x2", "x5", "x6"}},
      {false, {{"x4", nullptr, "y", nullptr}}, {"x4", "x6", "y", "x8"}},
      {false, {{nullptr, "x1"}}, {"x2", "x1"}},
      {true, {{"a", nullptr}, {"x9"}, {nullptr}}, {"x1", "x2", "x3", "x4", "a", "x6", "x9", "x10"}},
  };
  for (const Case &c : cases) {
    for (bool cached : {true, false}) {
      Problem *lp = empty();
      if (c.loaded) {
        ASSERT_EQ(load(lp, small_model(), false), 0);
      }
      for (const Names &call : c.calls) {
        bool any = false;
        for (const char *n : call) any = any || n;
        const char *const *names = any ? call.data() : nullptr;
        int32_t n = static_cast<int32_t>(call.size());
        if (cached)
          ASSERT_EQ(cache_new_cols(env, lp, n, nullptr, nullptr, nullptr, nullptr, names), 0);
        else
          ASSERT_EQ(lp_append_cols(env, lp, n, nullptr, nullptr, nullptr, nullptr, names), 0);
      }
      ASSERT_EQ(lp_flush_pending(env, lp), 0);
      std::vector<std::string> got;
      for (int32_t j = 0; j < lp->data->ncols; ++j) got.push_back(lp->data->colname[j]);
      EXPECT_EQ(got, c.expect) << (cached ? "cached" : "direct") << " road, case starting " << got.front();
      lp_free(env, &lp);
    }
  }
}

TEST_F(ModelTest, RangeChangesWithABasisRebuildRangeColumnsAtOnce) {
  Problem *lp = empty();
  ASSERT_EQ(load(lp, small_model()), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  ASSERT_EQ(lp_solution_init(lp, 1, tick_default_counter()), 0);
  lp->solution->present = 1;
  lp->solution->status_all[4] = 0;  // the range column of row 2, at its lower bound 0
  int32_t i = 2;
  double v = -1e30;
  ASSERT_EQ(chg_rngval(env, lp, 1, &i, &v), 0);
  EXPECT_EQ(lp->data->pending_range_cols, 0);
  EXPECT_EQ(lp->data->lb[4], -1e20);
  EXPECT_EQ(lp->data->ub[4], 0.0);
  EXPECT_EQ(lp->solution->status_all[4], 2);
  // Without a basis the range columns wait for the next merge.
  lp_free_solution(lp);
  v = 3;
  ASSERT_EQ(chg_rngval(env, lp, 1, &i, &v), 0);
  EXPECT_EQ(lp->data->pending_range_cols, 1);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  EXPECT_EQ(lp->data->ub[4], 3.0);
  // A row made ranged without range values gets a range column fixed at 0.
  int32_t r0 = 0;
  char rs = 'R';
  ASSERT_EQ(chg_sense(env, lp, 1, &r0, &rs), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  EXPECT_EQ(lp->data->ncols_total, 6);
  EXPECT_EQ(lp->data->lb[4], 0.0);
  EXPECT_EQ(lp->data->ub[4], 0.0);
}
