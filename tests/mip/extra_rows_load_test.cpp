// The user cuts and lazy constraints of a problem in the pools of its MIP
// run: what the load puts where and prints, empty rows, the cut-type choice,
// reloading, rows a presolved problem cannot express, and the lazy pool as
// the last word on every offered point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/extra_rows_load.h"
#include "mip/mip_fixture.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "runtime/param_access.h"

namespace {

class ExtraRowsLoad : public MipTest {
 protected:
  std::string results;

  // min -x0 - x1 - x2, x in [0, 10], all integer.
  void SetUp() override {
    MipTest::SetUp();
    add_cols(3);
    std::vector<double> obj = {-1, -1, -1};
    ASSERT_EQ(ZRVchgobj(env, lp, 3, std::vector<int>{0, 1, 2}.data(), obj.data()), 0);
    ASSERT_EQ(ZRVcopyctype(env, lp, std::vector<char>(3, 'I').data()), 0);
    capture_results(&results);
  }
  // Rows of (begin, column, value) form, one call per set.
  void add_rows(bool lazy, std::vector<char> sense, std::vector<double> rhs, std::vector<int> beg,
                std::vector<int> ind, std::vector<double> val) {
    auto add = lazy ? ZRVaddlazyconstraints : ZRVaddusercuts;
    ASSERT_EQ(add(env, lp, static_cast<int>(rhs.size()), static_cast<int>(ind.size()), rhs.data(), sense.data(),
                  beg.data(), ind.data(), val.data(), nullptr),
              0);
  }
  MipSolveRecord *record() { return lp->mip->solve; }
  static std::vector<const Cut *> live(const CutPool *pool) {
    std::vector<const Cut *> out;
    for (int32_t s = 0; pool && s < pool->count; ++s) {
      Cut *c = nullptr;
      if (cutpool_get_cut(pool, s, &c) == 0 && c && c->tag >= 0) out.push_back(c);
    }
    return out;
  }
};

TEST_F(ExtraRowsLoad, BothSetsReachTheirPoolsWithTheirMessages) {
  // User cuts: x0 + x1 <= 4 and x1 + x2 >= 1. Lazy rows: x0 + x2 <= 3, an
  // empty row that holds (0 <= 2) and is skipped, an empty row that does
  // not (0 <= -1) and becomes an empty cut.
  add_rows(false, {'L', 'G'}, {4, 1}, {0, 2}, {0, 1, 1, 2}, {1, 1, 1, 1});
  add_rows(true, {'L', 'L', 'L'}, {3, 2, -1}, {0, 2, 2}, {0, 2}, {1, 1});
  make_search_records(env, lp);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2), 0);
  ASSERT_EQ(extrarows_load_pools(env, lp, lp, 1), 0) << errors;
  EXPECT_NE(results.find("Problem contains 2 user cuts.\n"), std::string::npos) << results;
  EXPECT_NE(results.find("Problem contains 3 lazy constraints.\n"), std::string::npos) << results;
  EXPECT_EQ(results.find("Could not crush"), std::string::npos) << results;

  const auto cuts = live(record()->user_cut_pool);
  ASSERT_EQ(cuts.size(), 2u);
  for (const Cut *c : cuts) {
    EXPECT_EQ(c->type, cut_type_code(CutType::UserPurge1));  // hidden 2125 at its default 1
    EXPECT_EQ(c->tag, kExtraRowsTag);
  }
  const auto lazy = live(record()->lazy_cut_pool);
  ASSERT_EQ(lazy.size(), 2u);
  int empty = 0;
  for (const Cut *c : lazy) {
    EXPECT_EQ(c->type, cut_type_code(CutType::ModelTable));
    empty += c->nnz == 0;
  }
  EXPECT_EQ(empty, 1);
  // The empty cut holds nowhere: no point satisfies the pool.
  const double origin[3] = {0, 0, 0};
  EXPECT_EQ(lazy_pool_satisfied(env, record(), origin), 0);

  // Nothing printed with the display off.
  results.clear();
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(extrarows_load_pools(env, lp, lp, 1), 0);
  EXPECT_EQ(results, "");
}

TEST_F(ExtraRowsLoad, TheLazyPoolJudgesPointsAtTheFeasibilityTolerance) {
  // x0 + x2 <= 3 and x1 - x2 >= 1 ('G', stored negated by the pool) and
  // x0 = x1 ('E').
  add_rows(true, {'L', 'G', 'E'}, {3, 1, 0}, {0, 2, 4}, {0, 2, 1, 2, 0, 1}, {1, 1, 1, -1, 1, -1});
  make_search_records(env, lp);
  EXPECT_EQ(lazy_pool_satisfied(env, record(), nullptr), 1);  // nothing loaded yet
  ASSERT_EQ(extrarows_load_pools(env, lp, lp, 1), 0) << errors;
  const double eps = 1e-6;  // ZRV_PARAM_EPRHS at its default
  struct Case {
    double x0, x1, x2;
    int holds;
  } cases[] = {
      {2, 2, 1, 1},             // every row holds
      {2, 2, 1 + 0.5 * eps, 1},  // within the tolerance
      {1.5, 1.5, 0.5, 1},       // 'G' at its bound
      {3, 3, 1, 0},             // 'L' broken
      {1, 1, 1, 0},             // 'G' broken
      {1, 2, 0, 0},             // 'E' broken from below
  };
  for (const Case &k : cases) {
    const double x[3] = {k.x0, k.x1, k.x2};
    EXPECT_EQ(lazy_pool_satisfied(env, record(), x), k.holds) << k.x0 << " " << k.x1 << " " << k.x2;
  }
  EXPECT_EQ(lazy_pool_satisfied(env, record(), nullptr), 0);
  const double far[3] = {9, 9, 9};
  EXPECT_EQ(lazy_pool_satisfied(env, nullptr, far), 1);  // no record, nothing to hold
}

TEST_F(ExtraRowsLoad, UserCutTypeFollowsTheHiddenParameterAndReloadsKeepOtherCuts) {
  add_rows(false, {'L'}, {4}, {0}, {0, 1}, {1, 1});
  make_search_records(env, lp);
  // A proof cut (another type) and a carried row of another tag in the same
  // pool: a reload replaces only the rows the load put there.
  int32_t ind[2] = {1, 2}, dup = 0, slot = -1;
  double val[2] = {1, 1};
  ASSERT_EQ(cutpool_add_cut(env, record()->user_cut_pool, cut_type_code(CutType::Mir), kExtraRowsTag, 2,
                            CutSense::Less, 7, ind, val, &dup, &slot),
            0);
  const struct {
    int value;
    CutType type;
  } choices[] = {{0, CutType::User}, {1, CutType::UserPurge1}, {2, CutType::UserPurge2}};
  for (const auto &k : choices) {
    ASSERT_EQ(ZRVsetintparam(env, kParamUserCutType.number, k.value), 0);
    ASSERT_EQ(extrarows_load_pools(env, lp, lp, 0), 0) << errors;
    const auto cuts = live(record()->user_cut_pool);
    ASSERT_EQ(cuts.size(), 2u) << k.value;
    int table = 0, proof = 0;
    for (const Cut *c : cuts) {
      table += c->type == cut_type_code(k.type);
      proof += c->type == cut_type_code(CutType::Mir);
    }
    EXPECT_EQ(table, 1) << k.value;
    EXPECT_EQ(proof, 1) << k.value;
  }
}

// A presolve record made by hand over the fixture's problem with a fourth
// column x3: x0 and x1 stay (reduced columns 0 and 1), x2 sits at its lower
// bound 0, and x3 is lost (no form over it exists in the reduced problem).
// Changing the lazy set drops a problem's presolve: the record is attached
// after the rows are in place.
class ExtraRowsLoadPresolved : public ExtraRowsLoad {
 protected:
  Problem *red = nullptr;

  template <class T> static T *owned(std::initializer_list<T> v) {
    T *p = static_cast<T *>(mem_alloc(sizeof(T) * v.size()));
    int k = 0;
    for (const T &x : v) p[k++] = x;
    return p;
  }
  void SetUp() override {
    ExtraRowsLoad::SetUp();
    add_cols(1);
    ASSERT_EQ(ZRVchgctype(env, lp, 1, std::vector<int>{3}.data(), std::vector<char>{'I'}.data()), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
  }
  void attach_presolve() {
    int st = 0;
    red = ZRVcreateprob(env, &st, "reduced");
    ASSERT_NE(red, nullptr);
    std::vector<double> obj = {-1, -1}, lb = {0, 0}, ub = {10, 10};
    ASSERT_EQ(ZRVnewcols(env, red, 2, obj.data(), lb.data(), ub.data(), std::vector<char>(2, 'I').data(), nullptr),
              0);
    make_search_records(env, red);
    auto *pd = static_cast<PresolveData *>(mem_calloc(1, sizeof(PresolveData)));
    pd->method = 1;
    pd->is_mip = 1;
    pd->reduced = red;
    pd->obj_sense = 1;
    pd->col_status = owned<int32_t>({0, 1, CRUSH_AT_LOWER, CRUSH_LOST});
    pd->row_status = owned<int32_t>({0});
    pd->col_count = pd->orig_col_count = pd->orig_struct_cols = pd->setup_col_count = pd->col_capacity = 4;
    pd->crush_form_count = pd->uncrush_form_count = -1;
    ASSERT_EQ(presolve_attach(lp, pd), 0);
  }
  void TearDown() override {
    EXPECT_EQ(ZRVfreepresolve(env, lp), 0);
    ExtraRowsLoad::TearDown();
  }
};

TEST_F(ExtraRowsLoadPresolved, RowsAreCrushedAndALazyRowThatCannotBeIsAnError) {
  // User cuts: x0 + x2 <= 4 (crushes to x0 <= 4) and x1 + x3 <= 5 (over
  // the lost column), in both cases. Lazy rows: x1 + x2 >= 1, then also
  // x3 <= 2.
  add_rows(false, {'L', 'L'}, {4, 5}, {0, 2}, {0, 2, 1, 3}, {1, 1, 1, 1});
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
  for (int with_lost : {0, 1}) {
    ASSERT_EQ(ZRVfreelazyconstraints(env, lp), 0);
    if (with_lost) add_rows(true, {'G', 'L'}, {1, 2}, {0, 2}, {1, 2, 3}, {1, 1, 1});
    else add_rows(true, {'G'}, {1}, {0}, {1, 2}, {1, 1});
    attach_presolve();
    results.clear();
    const int st = extrarows_load_pools(env, lp, red, 1);
    EXPECT_NE(results.find("Problem contains 2 user cuts.\nCould not crush 1 user cuts.\n"), std::string::npos)
        << results << errors;
    MipSolveRecord *rec = red->mip->solve;
    const auto cuts = live(rec->user_cut_pool);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0]->nnz, 1);
    EXPECT_EQ(cuts[0]->indices[0], 0);
    if (with_lost) {
      // A lazy row cannot be dropped: the load fails.
      EXPECT_EQ(st, ZRVERR_CANNOT_CRUSH_FORM);
      EXPECT_NE(results.find("Problem contains 2 lazy constraints.\n"), std::string::npos) << results;
      continue;
    }
    ASSERT_EQ(st, 0) << errors;
    ASSERT_EQ(live(rec->lazy_cut_pool).size(), 1u);
    // Over the reduced columns: x1 >= 1.
    const double at0[2] = {5, 0}, at1[2] = {5, 1};
    EXPECT_EQ(lazy_pool_satisfied(env, rec, at0), 0);
    EXPECT_EQ(lazy_pool_satisfied(env, rec, at1), 1);
  }
}

TEST_F(ExtraRowsLoad, AnOfferedPointThatBreaksALazyRowIsNeitherTakenNorPooled) {
  // x0 + x1 + x2 <= 4 as a lazy row; offers straight to the run's
  // incumbent, as heuristics and carried solutions make them.
  add_rows(true, {'L'}, {4}, {0}, {0, 1, 2}, {1, 1, 1});
  make_search_records(env, lp);
  ASSERT_EQ(extrarows_load_pools(env, lp, lp, 1), 0);
  MipSolveRecord *rec = record();
  ASSERT_NE(rec->incumbent, nullptr);
  incumbent_set_solve_record(rec->incumbent, rec);
  const double breaks[3] = {2, 2, 2}, holds[3] = {2, 2, 0};
  int32_t taken = -1;
  ASSERT_EQ(incumbent_update(rec->incumbent, env, lp, nullptr, 0, 0, -6, 0, 0, 0, 0, breaks, 0, 0, nullptr, 0,
                             nullptr, nullptr, 0, &taken),
            0);
  EXPECT_EQ(taken, 0);
  EXPECT_FALSE(incumbent_exists(rec->incumbent));
  ASSERT_EQ(incumbent_update(rec->incumbent, env, lp, nullptr, 0, 0, -4, 0, 0, 0, 0, holds, 0, 0, nullptr, 0,
                             nullptr, nullptr, 0, &taken),
            0);
  EXPECT_EQ(taken, 1);
  EXPECT_DOUBLE_EQ(incumbent_get_objective(rec->incumbent), -4);
}

TEST_F(ExtraRowsLoad, ASolveTakesBothSetsPresolvedOrNot) {
  // max 3 x0 + x1 + 2 x2 over integers in [0, 10] with 2 x0 + 2 x1 + 2 x2 <= 5;
  // lazy rows x0 - x1 <= 0 and x1 + x2 <= 1; user cut x0 + x1 + x2 <= 2
  // (implied by the row). Hand-solved: without the lazy rows (2, 0, 0) gives
  // 6; with them x1 <= 1 bounds x0, and (1, 1, 0) gives the optimum 4.
  ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
  std::vector<double> obj = {3, 1, 2};
  ASSERT_EQ(ZRVchgobj(env, lp, 3, std::vector<int>{0, 1, 2}.data(), obj.data()), 0);
  add_row({{0, 2}, {1, 2}, {2, 2}}, 'L', 5);
  add_rows(false, {'L'}, {2}, {0}, {0, 1, 2}, {1, 1, 1});
  for (int presolve : {1, 0}) {
    SCOPED_TRACE(presolve);
    // Appended anew for each run: the change drops the earlier answer.
    ASSERT_EQ(ZRVfreelazyconstraints(env, lp), 0);
    add_rows(true, {'L', 'L'}, {0, 1}, {0, 2}, {0, 1, 1, 2}, {1, -1, 1, 1});
    results.clear();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, presolve), 0);
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), ZRV_MIP_OPTIMAL);
    double z = 0, x[3] = {};
    ASSERT_EQ(ZRVgetobjval(env, lp, &z), 0);
    EXPECT_NEAR(z, 4, 1e-9);
    ASSERT_EQ(ZRVgetx(env, lp, x, 0, 2), 0);
    EXPECT_LE(x[0] - x[1], 1e-6);
    EXPECT_LE(x[1] + x[2], 1 + 1e-6);
    EXPECT_NE(results.find("Problem contains 1 user cuts.\n"), std::string::npos) << results;
    EXPECT_NE(results.find("Problem contains 2 lazy constraints.\n"), std::string::npos) << results;
  }
}

}  // namespace
