// The barrier's records: bounds analysis of the work object, unit columns,
// free columns, the parallel-mode line, the algorithm switches of the state,
// the factor record's sizes, and release on every failure and every change.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "alloc_failure.h"
#include "barrier/cones/cone_hooks.h"
#include "model/qpdata.h"
#include "records_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Columns: 0 free, 1 boxed [-1, 3], 2 fixed at 2, 3 lower 0 only, 4 lower -5
// only (unit coefficients), 5 empty with a NaN lower bound, 6 upper only with
// a NaN coefficient. Rows: 'L', 'G', 'E', 'R' (range column follows).
HandLp bounds_lp() {
  HandLp h;
  h.rows = 4;
  h.cols = 7;
  h.obj.assign(7, 1.0);
  h.rhs = {1, 2, 3, 4};
  h.rng = {0, 0, 0, 5};
  h.sense = {'L', 'G', 'E', 'R'};
  h.lb = {-1e20, -1, 2, 0, -5, kNaN, -1e30};
  h.ub = {1e20, 3, 2, 1e20, 1e25, 1e20, 7};
  h.colent = {{{0, 2.0}, {1, 1.0}}, {{1, 1.0}, {2, -1.0}}, {{3, 1.0}}, {{0, 1.0}, {3, 1.0}},
              {{0, 1.0}, {1, 1.0}, {2, 1.0}}, {}, {{2, 1.0}, {3, kNaN}}};
  return h;
}

// A bound change, which releases the problem's barrier work.
void change_a_bound(Environment *env, Problem *lp) {
  int ind = 0;
  char lu = 'U';
  double bd = 9;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &ind, &lu, &bd), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
}

}  // namespace

TEST_F(BarrierRecordsTest, BoundsAnalysisCountsFlagsUnitAndFreeColumns) {
  Problem *lp = load(bounds_lp());
  BarrierWork *w = work_of(lp);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(lp->barrier_work, w);
  EXPECT_EQ(w->problem, lp);
  const BarrierLp *b = w->lp;
  // The arrays are the problem's own.
  EXPECT_EQ(b->cost, lp->data->obj);
  EXPECT_EQ(b->val, lp->data->matval);
  EXPECT_EQ(b->row_sense, lp->data->sense);
  EXPECT_EQ(b->rows, 4);
  EXPECT_EQ(b->struct_cols, 7);
  EXPECT_EQ(b->cols, 8);  // the range column of the 'R' row
  EXPECT_EQ(b->nnz, 13);  // 12 and the range column's entry
  EXPECT_EQ(b->ineq_rows_orig, 3);  // 'L', 'G', 'R'
  EXPECT_EQ(b->ineq_rows, 3);
  // Lower bounds other than 0: columns 0, 1, 2, 4, 5 (NaN) and 6; the range
  // column's lower bound is 0.
  EXPECT_EQ(b->nonzero_lb_count, 6);
  EXPECT_EQ(b->finite_lb_count, 5);  // 1, 2, 3, 4, range column
  EXPECT_EQ(b->finite_ub_count, 4);  // 1, 2, 6, range column
  EXPECT_EQ(b->free_count, 1);
  ASSERT_NE(b->free_cols, nullptr);
  EXPECT_EQ(b->free_cols[0], 0);
  EXPECT_EQ(b->flags, BAR_FLAG_UPPER | BAR_FLAG_LOWER);
  const int unit[7] = {0, 0, 1, 1, 1, 1, 0};
  for (int j = 0; j < 7; ++j) EXPECT_EQ(b->col_unit[j], unit[j]) << "column " << j;
  EXPECT_EQ(b->col_unit[7], lp->data->matval[lp->data->matbeg[7]] == 1.0);
  EXPECT_EQ(b->qdiag, nullptr);
  EXPECT_EQ(b->kind, 0);
  EXPECT_EQ(b->threads, 1);
}

TEST_F(BarrierRecordsTest, WithoutFreeColumnsNoListAndAllZeroLowerBoundsClearTheFlag) {
  HandLp h = bounds_lp();
  h.lb.assign(7, 0.0);
  h.ub.assign(7, 1e20);
  h.rng = {0, 0, 0, 0};
  h.sense[3] = 'E';
  Problem *lp = load(h);
  BarrierWork *w = work_of(lp);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->lp->free_count, 0);
  EXPECT_EQ(w->lp->free_cols, nullptr);
  EXPECT_EQ(w->lp->flags, 0);
  EXPECT_EQ(w->lp->ineq_rows, 2);
  bar_free_work(lp, lp_ticks(env));
  EXPECT_EQ(lp->barrier_work, nullptr);
  bar_free_work(lp, lp_ticks(env));  // nothing left to release
}

TEST_F(BarrierRecordsTest, ParallelModeLineFollowsDisplayAndThreadCountOnlyFalls) {
  struct Case {
    int display, threads;
    const char *line;
  } cases[] = {
      {0, 1, ""},
      {1, 1, "Parallel mode: none, using 1 thread for barrier\n"},
      {2, 3, "Parallel mode: using up to 3 threads for barrier.\n"},
  };
  for (const Case &c : cases) {
    results.clear();
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, c.display), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, c.threads), 0);
    Problem *lp = load(bounds_lp());
    int st = -1;
    BarrierWork *w = bar_work_create(env, lp, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(results, c.line) << "display " << c.display << " threads " << c.threads;
    EXPECT_EQ(w->lp->threads, c.threads);
  }
  // A refresh takes the minimum with the stored count.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 0), 0);
  BarrierWork *w = static_cast<BarrierWork *>(problems.back()->barrier_work);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 8), 0);
  EXPECT_EQ(barrier_parallel_mode(env, problems.back(), w->lp, 0), 0);
  EXPECT_EQ(w->lp->threads, 3);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 2), 0);
  EXPECT_EQ(barrier_parallel_mode(env, problems.back(), w->lp, 0), 0);
  EXPECT_EQ(w->lp->threads, 2);
  EXPECT_EQ(w->lp->free_cols[0], 0);  // rewritten in place
}

TEST_F(BarrierRecordsTest, StateAlgorithmSwitches) {
  Problem *lp = load(bounds_lp());
  BarrierWork *w = work_of(lp);
  ASSERT_NE(w, nullptr);
  double qd[8] = {1, 1, 1, 1, 1, 1, 1, 0};
  struct Case {
    int baralg, hidden, with_q, dense_variant;
    int selfdual, centering;
  } cases[] = {
      {0, 0, 0, 0, 1, 1},   // an LP is self-dual by default
      {0, 0, 1, 0, 0, 0},   // a separable QP is not
      {0, 0, 1, 2, 1, 0},   // ... unless its dense columns are permuted per solve
      {0, -1, 0, 0, 1, 0},  // the hidden switch turns the centring off
      {0, 1, 1, 2, 1, 1},   // ... or on
      {1, 0, 0, 0, 1, 1},
      {2, 0, 1, 0, 2, 0},
      {3, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARALG, c.baralg), 0);
    ASSERT_EQ(param_set_int(env, 3034, c.hidden), 0);
    w->lp->qdiag = c.with_q ? qd : nullptr;
    bar_dense_free(&w->dense);
    if (c.dense_variant) {
      ASSERT_EQ(bar_dense_create(w, c.dense_variant, 1, 0, 2, lp_ticks(env)), 0);
    }
    ASSERT_EQ(bar_state_create(env, w, 0), 0);
    EXPECT_EQ(w->state->selfdual, c.selfdual) << "baralg " << c.baralg << " hidden " << c.hidden;
    EXPECT_EQ(w->state->centering_fixed, c.centering) << "baralg " << c.baralg << " hidden " << c.hidden;
    // Vectors by kind: upper-bound vectors exist (some upper bound is finite).
    EXPECT_NE(w->state->theta, nullptr);
    EXPECT_NE(w->state->r_u, nullptr);
    EXPECT_EQ(w->state->cone_scale, nullptr);
    EXPECT_EQ(w->state->saved_best.iterate->iteration, -1);
    EXPECT_EQ(w->state->saved_best.merit, 1e75);
  }
  w->lp->qdiag = nullptr;
}

TEST_F(BarrierRecordsTest, SeparableQuadraticObjectiveLendsItsDiagonal) {
  Problem *lp = load(bounds_lp());
  double diag[8] = {2, 0, 1, 0, 0, 0, 0, 0};
  QMatrix q{};
  q.separable = 1;
  q.diag = diag;
  QpData qp{};
  qp.qmat = &q;
  const int32_t type = lp->probtype;
  lp->probtype = 5;  // a QP
  lp->qp = &qp;
  EXPECT_EQ(bar_separable_qdiag(lp), diag);
  q.separable = 0;
  EXPECT_EQ(bar_separable_qdiag(lp), nullptr);
  lp->qp = nullptr;
  lp->probtype = type;
  EXPECT_EQ(bar_separable_qdiag(lp), nullptr);
}

TEST_F(BarrierRecordsTest, IterateHasUpperVectorsOnlyWithFiniteUpperBounds) {
  HandLp h = bounds_lp();
  Problem *boxed = load(h);
  h.ub.assign(7, 1e20);
  h.rng = {0, 0, 0, 0};
  h.sense[3] = 'E';
  Problem *open = load(h);
  BarrierWork *wb = work_of(boxed), *wo = work_of(open);
  ASSERT_EQ(bar_iterate_create(wb, lp_ticks(env)), 0);
  ASSERT_EQ(bar_iterate_create(wo, lp_ticks(env)), 0);
  EXPECT_NE(wb->iterate->s, nullptr);
  EXPECT_EQ(wo->iterate->s, nullptr);
  EXPECT_EQ(wo->iterate->w, nullptr);
  EXPECT_EQ(wb->iterate->prim_inf, 1e75);
  EXPECT_EQ(wb->iterate->dual_rel, 1e75);
  for (int k = 0; k < 8 + 4; ++k) EXPECT_EQ(wb->iterate->x[k], 0.0);
}

TEST_F(BarrierRecordsTest, FactorRecordSizes) {
  struct Case {
    int32_t rows, dim;
    int64_t upd;
    int32_t threads;
    int64_t work_len;
  } cases[] = {
      {3, 3, 0, 1, 13664}, {8000, 8000, 0, 1, 16000}, {10, 6833, 2, 2, 13668}, {7000, 6000, 1, 3, 14000},
  };
  for (const Case &c : cases) {
    CholeskyFactor *f = nullptr;
    ASSERT_EQ(bar_factor_create(env, &f, c.rows, c.dim, c.upd, c.threads), 0);
    EXPECT_EQ(f->work_len, c.work_len);
    EXPECT_EQ(f->work_len % 4, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(f->thr_work) % 32, 0u);
    EXPECT_EQ(f->upd_max, c.upd);
    EXPECT_EQ(f->upd_cap != nullptr, c.upd > 0);
    EXPECT_EQ(f->upd_beta != nullptr, c.upd > 0);
    EXPECT_EQ(f->done != nullptr, c.threads > 1);
    EXPECT_EQ(f->ooc.loaded_first, -1);
    EXPECT_EQ(f->engine, nullptr);
    // The permutation pair covers the larger of the two orders.
    f->perm[std::max(c.rows, c.dim) - 1] = 1;
    bar_factor_free(&f, lp_ticks(env));
    EXPECT_EQ(f, nullptr);
  }
  bar_factor_free(nullptr, lp_ticks(env));
}

TEST_F(BarrierRecordsTest, FactorFreeReleasesSharedSupernodeRowLists) {
  CholeskyFactor *f = nullptr;
  ASSERT_EQ(bar_factor_create(env, &f, 5, 5, 0, 1), 0);
  // Supernodes {0, 1, 2} and {3, 4}: one list each, shared one row further
  // by every later column of the supernode.
  int32_t *a = static_cast<int32_t *>(mem_alloc(3 * sizeof(int32_t)));
  int32_t *b = static_cast<int32_t *>(mem_alloc(2 * sizeof(int32_t)));
  a[0] = 0, a[1] = 1, a[2] = 2;
  b[0] = 3, b[1] = 4;
  f->col_rows[0] = a, f->col_rows[1] = a + 1, f->col_rows[2] = a + 2;
  f->col_rows[3] = b, f->col_rows[4] = b + 1;
  f->snode[0] = 2, f->snode[1] = 0, f->snode[2] = 0, f->snode[3] = 4, f->snode[4] = 3;
  bar_factor_free(&f, lp_ticks(env));  // ASan reports a double free or a leak
  EXPECT_EQ(f, nullptr);
}

TEST_F(BarrierRecordsTest, DenseSetByKind) {
  Problem *lp = load(bounds_lp());
  BarrierWork *w = work_of(lp);
  struct Case {
    int kind, mode, variant;
  } cases[] = {{1, 1, 1}, {2, 1, 2}, {3, 2, 3}, {7, 2, 3}};
  for (const Case &c : cases) {
    ASSERT_EQ(bar_dense_create(w, c.kind, c.mode == 1 ? 2 : 0, c.mode == 2 ? 2 : 0, 5, lp_ticks(env)), 0);
    const DenseColumnSet *d = w->dense;
    EXPECT_EQ(d->mode, c.mode);
    EXPECT_EQ(d->variant, c.variant);
    EXPECT_EQ(d->total, 2);
    EXPECT_EQ(d->aug_beg != nullptr, c.mode == 1);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(d->col_mark[j], 0);
  }
}

// Every allocation of the constructors may fail: the answer is 1001, the
// problem keeps no dangling work object, and nothing leaks (ASan).
TEST_F(BarrierRecordsTest, AllocationFailuresReleaseEverything) {
  Problem *lp = load(bounds_lp());
  for (int64_t nth = 1;; ++nth) {
    int st = 0;
    BarrierWork *w = nullptr;
    bool fired;
    {
      FailAllocation f(nth);
      w = bar_work_create(env, lp, &st);
      fired = f.fired();
    }
    if (!fired) {
      ASSERT_EQ(st, 0);
      ASSERT_NE(w, nullptr);
      break;
    }
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << "allocation " << nth;
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(lp->barrier_work, nullptr);
  }
  BarrierWork *w = static_cast<BarrierWork *>(lp->barrier_work);
  ASSERT_EQ(bar_rowcopy_create(w), 0);
  for (int64_t nth = 1;; ++nth) {
    FailAllocation f(nth);
    int st = bar_state_create(env, w, 1);
    if (!f.fired()) {
      ASSERT_EQ(st, 0);
      break;
    }
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << "allocation " << nth;
  }
  for (int64_t nth = 1;; ++nth) {
    CholeskyFactor *fac = nullptr;
    FailAllocation f(nth);
    int st = bar_factor_create(env, &fac, 4, 6, 2, 3);
    const bool fired = f.fired();
    bar_factor_free(&fac, lp_ticks(env));
    if (!fired) {
      ASSERT_EQ(st, 0);
      break;
    }
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << "allocation " << nth;
  }
  for (int64_t nth = 1;; ++nth) {
    FailAllocation f(nth);
    int st = bar_dense_create(w, 1, 2, 1, 4, lp_ticks(env));
    if (!f.fired()) {
      ASSERT_EQ(st, 0);
      break;
    }
    EXPECT_EQ(st, ZRVERR_NO_MEMORY);
    EXPECT_EQ(w->dense, nullptr);
  }
}

// A change of the problem and its release drop the work object.
TEST_F(BarrierRecordsTest, ProblemChangeAndFreeReleaseTheWork) {
  Problem *lp = load(bounds_lp());
  BarrierWork *w = work_of(lp);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(bar_state_create(env, w, 0), 0);
  ASSERT_EQ(bar_iterate_create(w, lp_ticks(env)), 0);
  ASSERT_EQ(bar_factor_create(env, &w->factor, 4, 4, 0, 1), 0);
  change_a_bound(env, lp);
  EXPECT_EQ(lp->barrier_work, nullptr);
  // Freed together with the problem (ASan reports a leak otherwise).
  ASSERT_NE(work_of(lp), nullptr);
}

// Without the cone code a problem with quadratic constraints gets no barrier
// work (1811). Once the cone code has installed its set-up the work is
// built, and its release goes through the cone code's own release. The
// entries the library installed are set aside for the test and put back.
TEST_F(BarrierRecordsTest, ConeCodeDecidesTheConesOfTheWork) {
  struct SetAside {
    BarrierConeHooks installed = barrier_cone_hooks;
    SetAside() { barrier_cone_hooks = {}; }
    ~SetAside() { barrier_cone_hooks = installed; }
  } set_aside;
  static int setups, releases;
  setups = releases = 0;
  Problem *lp = load(bounds_lp());
  const int32_t probtype = lp->probtype;
  lp->probtype = 10;  // quadratically constrained
  int st = 0;
  EXPECT_EQ(bar_work_create(env, lp, &st), nullptr);
  EXPECT_EQ(st, ZRVERR_UNSUPPORTED);
  EXPECT_EQ(lp->barrier_work, nullptr);

  barrier_cone_hooks.setup = [](Problem *, BarrierLp *b, TickCounter *) {
    ++setups;
    b->cone_count = 0;
    return 0;
  };
  barrier_cone_hooks.free_cones = [](BarrierLp *) { ++releases; };
  ASSERT_NE(bar_work_create(env, lp, &st), nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(setups, 1);
  lp->probtype = probtype;
  change_a_bound(env, lp);
  EXPECT_EQ(lp->barrier_work, nullptr);
  EXPECT_EQ(releases, 1);
}
