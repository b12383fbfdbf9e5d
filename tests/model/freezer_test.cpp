// Release of solver data by change events: every event against the data it
// must release and the data it must keep.
#include <cstring>
#include <string>

#include "model_fixture.h"
#include "barrier/interior/barrier_records.h"
#include "factor/lu_factor.h"
#include "presolve/driver/presolve.h"
#include "lp/sift.h"
#include "mip/data/mip_data.h"
#include "mip/run/solve_record.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/common/records.h"
#include "simplex/simplex_state.h"
#include "simplex/work_records.h"

namespace {

// Observable effects, one letter each:
//  F fixed sub-problem gone   N node sub-problem gone   S status 0
//  C row copy marked not built   D duals stale   a state flag 0   b second flag 0
//  P solution not present   L factor freed   I factor invalidated (kept)
//  W primal work freed   V dual work freed   X simplex state freed   O solution freed
//  R row copy freed   i infeasibility result freed   p presolve freed
//  B barrier work freed   M MIP solve state freed   T sifting state freed
//  U unit-equality answer reset   s start freed   r protected columns freed
//  k scale factors dropped
const char *const kExpected[65] = {
    "",                                                                    // 0
    "FpBMU", "FLOpBMU", "FNSCDabipBMTU", "FNSCDbipBM", "NSCDabipBM",      // 1-5
    "FNSCipBMTU", "FNSWVXLORipBMTU", "FNSipBMTU", "FNSWVXLORipBMTU",     // 6-9
    "FNSipBMTU", "FNSWVXLORipBMTU", "FNSDpBM", "FNSDpBM", "FNSDpBM", "",   // 10-15
    "FNSDpBM", "FNSWVXLORipBMTsrkU", "FNSWVXLORipBMTU",                  // 16-18
    "FNSWVXLORipBMTU", "FNSWVXLORipBMTU", "", "", "FNSWVXLORipBMTU",      // 19-23
    "FN", "FNSWVXLORipBMTsU", "FNSWVXLORipBMTsU", "FNSWVXLORipBMTsU",     // 24-27
    "FNSWVXLORipBMTsU", "FNSCWVXipBMTU", "FNSCWVXLOipBMTU",               // 28-30
    "FNSCWVXLOipBMTU", "FNSCWVXLOipBMTU", "FNSCWVXLOipBMTU",              // 31-33
    "FNSCWVXLOipBMTU", "FNSCWVXLOipBMU", "SCDVBT", "SDVBT", "SWBT", "SWBT", // 34-39
    "SWVXLORT", "SWVXLORBT", "NSCDIPBpMT", "NSCDIPBpMT", "SCDIPBT", "",      // 40-45
    "SWLORB", "SWVXLORBT", "", "SWVXLORBT", "SWVXLORBT", "SWVXLORBT",         // 46-51
    "CDabIPT", "NSpMT", "CDT", "DT", "DT", "FNSWVXLORipBMTs", "WVXLR",     // 52-58
    "FNSCDabipBMTU", "", "FNSWVXLORipBMTU", "ST", "FNSWVXLORipBMTsU", "S", // 59-64
};

void *block(size_t n = 256) { return mem_calloc(1, n); }

}  // namespace

class FreezerTest : public ModelTest {
 protected:
  // A problem carrying every kind of derived data.
  Problem *loaded() {
    Problem *lp = empty();
    EXPECT_EQ(load(lp, small_model()), 0);
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    lp->fixed = empty("fixed");
    lp->node = empty("node");
    lp->solstat = 1;
    // Every record attaches the way its owner attaches it.
    EXPECT_EQ(price_alloc_row_copy(lp, 4, tick_default_counter()), 0);
    lp->row_copy->built = 1;
    EXPECT_EQ(lp_solution_init(lp, 1, tick_default_counter()), 0);
    lp->solution->present = 1;
    lp->solution->duals_current = 1;
    EXPECT_EQ(lp_simplex_state_init(lp, 4, 0.01), 0);
    lp->simplex->state_flag = lp->simplex->second_flag = 1;
    auto *f = static_cast<int32_t *>(block(4096));
    f[2] = f[3] = 1;  // factored, second state
    lp->factor = reinterpret_cast<LuFactor *>(f);
    lu_attach_record(lp);
    // Zeroed work records (room for the whole record): nothing attached.
    lp->primal_work = static_cast<PrimalSimplexWork *>(block(4096));
    EXPECT_EQ(primal_attach_work(lp), 0);
    lp->dual_work = static_cast<DualSimplexWork *>(block(4096));
    EXPECT_EQ(dual_attach_work(lp), 0);
    lp->barrier_work = static_cast<BarrierWork *>(block(4096));
    EXPECT_EQ(bar_attach_record(lp), 0);
    sift_keep_lp_state(env, lp, static_cast<SiftState *>(block(sizeof(SiftState))));
    lp->iis_result = static_cast<IisRecord *>(block(sizeof(IisRecord)));
    EXPECT_EQ(presolve_attach(lp, static_cast<PresolveData *>(block(sizeof(PresolveData)))), 0);
    EXPECT_EQ(mipdata_create(env, lp), 0);
    lp->mip->solve = mipdata_solve_record_create(env, lp, nullptr);
    lp->protected_cols = static_cast<ProtectedCols *>(block(sizeof(ProtectedCols)));
    EXPECT_EQ(lp_start_new(lp), 0);
    LpData *d = lp->data;
    d->rowscale_store = static_cast<double *>(block(8 * d->rowcap + 8));
    d->colscale_store = static_cast<double *>(block(8 * d->colcap + 8));
    d->scale_mode = 0;
    d->unit_equality = 1;
    return lp;
  }

  static std::string observe(const Problem *lp, const std::string &expected) {
    auto has = [&](char c) { return expected.find(c) != std::string::npos; };
    std::string got;
    auto note = [&](char c, bool happened) {
      if (happened) got += c;
    };
    const SolutionRecord *s = lp->solution;
    note('F', !lp->fixed);
    note('N', !lp->node);
    note('S', lp->solstat == 0);
    note('C', lp->row_copy && lp->row_copy->built == 0);
    note('D', s && s->duals_current == 0);
    note('a', lp->simplex && lp->simplex->state_flag == 0);
    note('b', lp->simplex && lp->simplex->second_flag == 0);
    note('P', s && s->present == 0);
    note('L', !lp->factor);
    note('I', lp->factor && !lu_factor_is_factored(lp->factor));
    note('W', !lp->primal_work);
    note('V', !lp->dual_work);
    note('X', !lp->simplex);
    note('O', !s);
    note('R', !lp->row_copy);
    note('i', !lp->iis_result);
    note('p', !lp->presolve);
    note('B', !lp->barrier_work);
    note('M', !lp->mip || !lp->mip->solve);
    note('T', !sift_lp_state(lp));
    note('U', lp->data->unit_equality == -1);
    note('s', !lp->start);
    note('r', !lp->protected_cols);
    note('k', !lp->data->rowscale_store && lp->data->scale_mode == -1);
    (void)has;
    // Keep the letters in the order of the expectation strings.
    std::string ordered;
    for (char c : std::string("FNSCDabPLIWVXORipBMTsrkU"))
      if (got.find(c) != std::string::npos) ordered += c;
    return ordered;
  }

  static std::string normalise(const std::string &e) {
    std::string ordered;
    for (char c : std::string("FNSCDabPLIWVXORipBMTsrkU"))
      if (e.find(c) != std::string::npos) ordered += c;
    return ordered;
  }
};

TEST_F(FreezerTest, EveryEventReleasesExactlyItsData) {
  for (int event = -1; event <= 65; ++event) {
    Problem *lp = loaded();
    lp_invalidate_for_change(env, lp, event);
    std::string want = (event >= 1 && event <= 64) ? kExpected[event] : "";
    EXPECT_EQ(observe(lp, want), normalise(want)) << "event " << event;
    // The model itself survives every event.
    EXPECT_TRUE(lp_is_valid(lp));
    EXPECT_EQ(lp->data->nrows, 3);
    EXPECT_EQ(lp->data->cache->clean, 1);
    lp_free(env, &lp);
  }
}

TEST_F(FreezerTest, PresolvedModelFollowingAnEditIsKept) {
  Problem *lp = loaded();
  lp->presolve->reduced = empty("presolved");
  lp->presolve->sync_state = 2;
  lp_invalidate_for_change(env, lp, 18);
  ASSERT_NE(lp->presolve, nullptr);
  EXPECT_NE(lp->presolve->reduced, nullptr);
  lp->presolve->sync_state = 1;
  lp_invalidate_for_change(env, lp, 18);
  EXPECT_EQ(lp->presolve, nullptr);
}
