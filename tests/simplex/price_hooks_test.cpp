// Pricing as the factorization and the simplex records reach it: the hooks
// through a singularity repair, rejection marks refreshed before a
// factorization, the signed cost arrays, the room of a node problem's copy
// and the release of pricing objects.
#include "price_fixture.h"
#include "simplex/pricing/bias_weights.h"

namespace {

using pricefix::ModelShape;
using pricefix::Packed;
using pricefix::Work;

// Zeroed work records owned by a test (never by the problem's release).
template <class T> struct Fake {
  std::vector<char> bytes = std::vector<char>(sizeof(T), 0);
  T *get() { return reinterpret_cast<T *>(bytes.data()); }
};

class PricingHooks : public pricefix::PricingProblem {
 protected:
  Fake<DualSimplexWork> dual;
  Fake<PrimalSimplexWork> primal;
  std::vector<double> bias_store;
  void TearDown() override {
    if (lp) lp->dual_work = nullptr, lp->primal_work = nullptr, lp->heur_record = nullptr;
    pricefix::PricingProblem::TearDown();
  }
  // A dual work record with a bias record over the rows in mode 0.
  DualSimplexWork *attach_dual() {
    DualSimplexWork *dw = dual.get();
    bias_store.assign(3 * (size_t)m(), 0.0);
    dw->bias.weights = bias_store.data();
    dw->bias.reach = bias_store.data() + m();
    dw->bias.entries = bias_store.data() + 2 * m();
    bias_init(&dw->bias, nullptr, m(), 100000, 1000, 0, ticks());
    lp->dual_work = dw;
    return dw;
  }
  void expect_pivot_rows_match() {
    std::vector<double> rho(m());
    for (int i = 0; i < m(); i++) rho[i] = 1.0 + 0.5 * i;
    Packed p(rho);
    Work w(N());
    price_row_times_matrix(&w.v, &p.v, lp->row_copy, status(), nullptr, ticks());
    std::vector<double> ref = dense_pivot_row(rho);
    for (int j = 0; j < N(); j++) EXPECT_NEAR(w.values[j], ref[j], 1e-12) << j;
  }
};

// A structural column basic in place of a row's slack while it has no entry
// in that row: the repair gives the row its slack back and makes the column
// nonbasic; the hooks keep the row copy in step and compute the dual record's
// row weights.
TEST_F(PricingHooks, SingularityRepairKeepsTheRowCopyAndWeightsInStep) {
  ModelShape shape;
  shape.senses = "LG";
  make(shape);
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  int row = 0, j = 0;
  auto has_row = [&](int c, int r) {
    for (auto [i, a] : col(c))
      if (i == r) return true;
    return false;
  };
  while (has_row(j, row)) j++;
  int pos = 0;
  while (lp->solution->head[pos] < n() || d()->ineq_rows[lp->solution->head[pos] - n()] != row) pos++;
  const int slack = lp->solution->head[pos];
  price_row_copy_remove_column(lp, j, ticks());
  status()[j] = 1;
  lp->solution->head[pos] = j;
  status()[slack] = 0;
  price_row_copy_add_column(lp, slack, ticks());
  expect_pivot_rows_match();
  DualSimplexWork *dw = attach_dual();
  LuProblem view;
  ASSERT_EQ(factor(true, &view), LU_REPAIRED);
  EXPECT_EQ(status()[slack], 1);
  EXPECT_EQ(status()[j], 0);
  expect_pivot_rows_match();
  EXPECT_EQ(dw->bias.mode, 1u);
  EXPECT_EQ(dw->bias.h, bias_entry_offset(lp));
  // The remaining hooks are wired to the dual record.
  view.pricing.markowitz_raised(view.pricing.handle);
  EXPECT_EQ(dw->bias.mode, 6u);
  lp->simplex->leaving_pos = 1;
  lp->simplex->entering_col = 0;
  lp->simplex->entering_column.count = 1;
  lp->simplex->entering_column.pattern[0] = 1;
  dw->rho.count = 3;
  view.pricing.replaced(&view, view.pricing.handle);
  EXPECT_EQ(dw->bias.reach[1], 3.0);
}

TEST_F(PricingHooks, FactorizationRefreshesRejectedColumnsAndRows) {
  ModelShape shape;
  shape.senses = "LG";
  make(shape);
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  DualSimplexWork *dw = attach_dual();
  std::vector<double> wc(N()), sc(N());
  std::vector<int32_t> rmarks(m(), 0);
  for (int k = 0; k < N(); k++) wc[k] = k < n() ? d()->obj[k] : 0.0;
  dw->work_costs = wc.data();
  dw->signed_costs = sc.data();
  dw->row_marks = rmarks.data();
  int a = first_nonbasic();
  int b = first_nonbasic(a + 1);
  marks()[a] = marks()[b] = SPLX_MARK_REJECTED;
  status()[b] = 2;
  lp->data->objsense = -1;
  price_signed_reduced_costs(lp, ticks());
  EXPECT_EQ(dw->costs_valid, 1);
  EXPECT_EQ(sc[a], SPLX_NOT_PRICED);
  EXPECT_EQ(sc[lp->solution->head[0]], SPLX_NOT_PRICED);
  rmarks[2] = SPLX_ROW_REJECTED;
  rmarks[3] = SPLX_ROW_FIXED;
  dw->rejected_count = 1;
  PrimalSimplexWork *pw = primal.get();
  pw->rejected_count = 2;
  pw->bias.mode = 4;
  lp->primal_work = pw;
  ASSERT_EQ(factor(true), 0);
  EXPECT_EQ(marks()[a], 0);
  EXPECT_EQ(marks()[b], 0);
  EXPECT_EQ(pw->rejected_count, 0);
  // Maximization: the sense turns the sign, the upper bound turns it back.
  EXPECT_EQ(sc[a], -wc[a]);
  EXPECT_EQ(sc[b], wc[b]);
  EXPECT_EQ(rmarks[2], 0);
  EXPECT_EQ(rmarks[3], SPLX_ROW_FIXED);
  EXPECT_EQ(dw->rejected_count, 0);
  // With a primal work record the primal bias record gets the new weights
  // (here switched off), the dual one is left alone.
  EXPECT_EQ(dw->bias.mode, 0u);
}

// On a node problem the copy keeps room for columns fixed only locally, so
// that they can join it when their bounds open again; the count of columns
// fixed in the whole search is kept until the copy is invalidated.
TEST_F(PricingHooks, NodeProblemKeepsRoomForLocallyFixedColumns) {
  make(ModelShape{});
  int local = first_nonbasic();
  int global = first_nonbasic(local + 1);
  marks()[local] = marks()[global] = 2;
  count_unfixed();
  std::vector<double> glb(n(), 0.0), gub(n(), 4.0);
  gub[global] = 0.0;
  HeurRecord link{n(), -1, glb.data(), gub.data()};
  lp->heur_record = &link;
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  EXPECT_EQ(link.index, 1);
  expect_pivot_rows_match();
  // The local fixing is lifted: the column joins the copy in its room.
  marks()[local] = 0;
  price_row_copy_add_column(lp, local, ticks());
  EXPECT_EQ(lp->row_copy->built, 1);
  expect_pivot_rows_match();
  price_invalidate_row_copy(lp);
  EXPECT_EQ(link.index, -1);
  EXPECT_EQ(lp->row_copy->built, 0);
  ASSERT_EQ(price_build_row_copy(lp, ticks()), 0);
  EXPECT_EQ(link.index, 1);
  expect_pivot_rows_match();
}

TEST(PricingObjects, FreeingDetachesALentCandidateList) {
  struct Obj {
    int64_t head;
    int32_t buffer[36];
  };
  int32_t own[4];
  for (bool lent : {true, false}) {
    void *slot = mem_calloc(1, sizeof(Obj));
    ASSERT_NE(slot, nullptr);
    int32_t *candidates = lent ? static_cast<Obj *>(slot)->buffer : own;
    int32_t len = 36;
    price_free_object(&slot, sizeof(Obj), &candidates, &len);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(candidates, lent ? nullptr : own);
    EXPECT_EQ(len, lent ? 0 : 36);
  }
  void *none = nullptr;
  price_free_object(&none, 16, nullptr, nullptr);
}

}  // namespace
