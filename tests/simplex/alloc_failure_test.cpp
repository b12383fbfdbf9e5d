// Running out of memory in the simplex machinery: every allocation an entry
// makes is failed in turn. Each failure answers 1001, leaves the problem's
// data and basis as they were and leaks nothing (the sanitizer's leak check);
// a later call without the failure succeeds.
#include <functional>
#include <thread>
#include <vector>

#include "alloc_failure.h"
#include "model/ivlist.h"
#include "simplex/pricing/bias_weights.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/dual/dual_work.h"
#include "simplex/primal/primal_work.h"
#include "simplex/pricing/row_copy.h"
#include "simplex/ratio/ratio_tests.h"
#include "simplex/savestart.h"
#include "splx_fixture.h"

namespace {

// Everything of a problem a failed entry must leave alone.
struct ProblemImage {
  std::vector<double> obj, rhs, lb, ub, rng, matval;
  std::vector<char> sense;
  std::vector<int64_t> matbeg;
  std::vector<int32_t> counts, matcnt, matind, status, head;

  explicit ProblemImage(const Problem *lp) {
    const LpData *d = lp->data;
    const int32_t m = d->nrows, n = d->ncols_total;
    counts = {m, d->ncols, n, d->ncols_slack, d->ref_cols};
    obj.assign(d->obj, d->obj + n);
    lb.assign(d->lb, d->lb + n);
    ub.assign(d->ub, d->ub + n);
    rhs.assign(d->rhs, d->rhs + m);
    sense.assign(d->sense, d->sense + m);
    if (d->rngval) rng.assign(d->rngval, d->rngval + m);
    matbeg.assign(d->matbeg, d->matbeg + n);
    matcnt.assign(d->matcnt, d->matcnt + n);
    for (int32_t j = 0; j < n; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
        matind.push_back(d->matind[k]), matval.push_back(d->matval[k]);
    const SolutionRecord *s = lp->solution;
    if (s && s->status_all) status.assign(s->status_all, s->status_all + d->ref_cols);
    if (s && s->head) head.assign(s->head, s->head + m);
  }
  bool operator==(const ProblemImage &) const = default;
};

// A model with every row sense, a free and a boxed column.
DenseModel mixed_model() {
  DenseModel m;
  m.obj = {1, -2, 0.5, 3};
  m.lb = {0, -1e30, -2, 0};
  m.ub = {4, 1e30, 2, 1e30};
  m.rhs = {3, -1, 2, 5};
  m.sense = {'L', 'G', 'E', 'R'};
  m.rng = {0, 0, 0, 4};
  m.a = {{1, 2, 0, 1}, {0, -1, 3, 0}, {2, 0, 1, 1}, {1, 1, 1, 1}};
  return m;
}

}  // namespace

TEST_F(SimplexTest, EveryFailedAllocationAnswers1001AndKeepsTheProblem) {
  struct Entry {
    const char *name;
    std::function<int(Environment *, Problem *)> call;
    std::function<void(Environment *, Problem *)> release;  // undoes what a successful call made
    std::function<int(Environment *, Problem *)> prepare = nullptr;
  };
  // The simplex solution comes back after an entry replaced it.
  auto simplex_again = [](Environment *e, Problem *lp) {
    ASSERT_EQ(lp_solution_init(lp, 2, lp_ticks(e)), 0);
    ASSERT_EQ(splx_slack_basis(e, lp, lp->solution->status_all, lp->solution->head), 0);
  };
  // A start record either holds what its flag promises or is absent.
  auto start_whole = [](const Problem *lp) {
    const StartRecord *s = lp->start;
    return !s || !s->aux_flag || (s->aux1 && s->aux2 && s->aux3);
  };
  PricingBiasSave saved{};
  const Entry entries[] = {
      {"dual work record", dual_init_work, [](Environment *, Problem *lp) { dual_free_work(lp); }},
      {"primal work record", primal_init_work, [](Environment *, Problem *lp) { primal_free_work(lp); }},
      // A state of another size is made anew.
      {"simplex state", [](Environment *, Problem *lp) { return lp_simplex_state_init(lp, 7, 0.01); },
       [](Environment *, Problem *) {}},
      // A record for another method replaces the simplex one (and its basis)
      // only once it stands.
      {"solution record for another method",
       [](Environment *e, Problem *lp) { return lp_solution_init(lp, 4, lp_ticks(e)); }, simplex_again},
      {"pricing row copy", [](Environment *e, Problem *lp) { return price_build_row_copy(lp, lp_ticks(e)); },
       [](Environment *e, Problem *lp) { price_free_row_copy(lp, lp_ticks(e)); }},
      {"ratio-test record",
       [](Environment *e, Problem *lp) {
         int st = -1;
         RatioTestRecord *r = ratio_record_create(e, lp->data->ncols_total, &st);
         EXPECT_EQ(st == 0, r != nullptr);
         ratio_record_free(&r);
         return st;
       },
       [](Environment *, Problem *) {}},
      // Saving the row weights of the dual record (made beforehand) for
      // trial runs with unit weights.
      {"bias weights",
       [&saved](Environment *e, Problem *lp) {
         PricingBias *b = &lp->dual_work->bias;
         b->mode = 1;
         for (int32_t i = 0; i < b->count; ++i) b->weights[i] = 1.5 + i;
         int st = bias_save(b, &saved, lp_ticks(e));
         if (st) {
           EXPECT_EQ(b->mode, 1u);
           for (int32_t i = 0; i < b->count; ++i) EXPECT_EQ(b->weights[i], 1.5 + i);
         }
         return st;
       },
       [&saved](Environment *e, Problem *lp) { bias_restore(&lp->dual_work->bias, &saved, lp_ticks(e)); },
       dual_init_work},
  };
  const Entry starts[] = {
      {"start from a simplex result",
       [](Environment *e, Problem *lp) {
         const std::vector<double> dnorms(lp->data->nrows, 2.0);
         return splx_store_simplex_start(lp, dnorms.data(), 1, lp_ticks(e));
       },
       [](Environment *, Problem *lp) { lp_free_start(lp); }},
      // Values of a run without a basis become the solution; the simplex
      // solution stays when there is no memory for the new one.
      {"solution from a start", [](Environment *e, Problem *lp) { return splx_start_to_solution(lp, lp_ticks(e)); },
       simplex_again,
       [](Environment *, Problem *lp) -> int {
         if (lp_start_new(lp)) return ZRVERR_NO_MEMORY;
         StartRecord *s = lp->start;
         const uint64_t c = lp->data->colcap + 1, r = lp->data->rowcap + 1;
         s->x = static_cast<double *>(mem_calloc(c, 8));
         s->dj = static_cast<double *>(mem_calloc(c, 8));
         s->rowact = static_cast<double *>(mem_calloc(r, 8));
         s->pi = static_cast<double *>(mem_calloc(r, 8));
         return 0;
       }},
      // A barrier result with its auxiliary values.
      {"start from a barrier result",
       [&start_whole](Environment *e, Problem *lp) {
         int st = splx_store_start(e, lp, nullptr);
         EXPECT_TRUE(start_whole(lp));
         return st;
       },
       [](Environment *, Problem *lp) { lp_free_start(lp); },
       [](Environment *e, Problem *lp) -> int {
         if (int st = lp_solution_init(lp, SPLX_METHOD_NO_BASIS, lp_ticks(e))) return st;
         SolutionRecord *s = lp->solution;
         const uint64_t c = lp->data->colcap + 1, r = lp->data->rowcap + 1;
         auto *block = static_cast<double *>(mem_calloc(2 * c + r, 8));
         s->aux_block = block;
         s->aux1 = block, s->aux2 = block + c, s->aux3 = block + 2 * c;
         s->aux_flag = 1;
         s->present = 1;
         return 0;
       }},
  };
  std::vector<const Entry *> all;
  for (const Entry &e : entries) all.push_back(&e);
  for (const Entry &e : starts) all.push_back(&e);
  for (const Entry *entry : all) {
    const Entry &e = *entry;
    Problem *lp = prepared(mixed_model());
    ASSERT_EQ(splx_slack_basis(env, lp, lp->solution->status_all, lp->solution->head), 0);
    if (e.prepare) {
      ASSERT_EQ(e.prepare(env, lp), 0) << e.name;
    }
    const ProblemImage before(lp);
    int failures = 0;
    for (int64_t nth = 1;; ++nth) {
      int st;
      bool fired;
      {
        FailAllocation fail(nth);
        st = e.call(env, lp);
        fired = fail.fired();
      }
      if (!fired) {
        EXPECT_EQ(st, 0) << e.name << " without a failure";
        e.release(env, lp);
        break;
      }
      // An entry may come through a failed allocation it can do without;
      // then the next call must still work.
      if (st == 0) {
        e.release(env, lp);
        continue;
      }
      ++failures;
      EXPECT_EQ(st, ZRVERR_NO_MEMORY) << e.name << ", allocation " << nth;
      EXPECT_TRUE(ProblemImage(lp) == before) << e.name << ", allocation " << nth;
      ASSERT_LT(nth, 200) << e.name;
    }
    EXPECT_GT(failures, 0) << e.name << " made no allocation";
    // The failures left nothing behind that spoils a clean run.
    ASSERT_EQ(e.call(env, lp), 0) << e.name;
    e.release(env, lp);
    EXPECT_TRUE(ProblemImage(lp) == before) << e.name;
  }
}

TEST(IndexedValueListMemory, FailedInsertionKeepsTheEntries) {
  IndexedValueList l;
  splx_idxlist_init(&l, 100);
  {  // the first insertion makes the arrays: nothing is listed after a failure
    for (int64_t nth = 1; nth <= 3; ++nth) {
      FailAllocation fail(nth);
      EXPECT_EQ(splx_idxlist_set(&l, 7, nullptr, 1.0), ZRVERR_NO_MEMORY) << nth;
      EXPECT_EQ(l.count, 0);
      EXPECT_EQ(splx_idxlist_find(&l, 7), -1);
    }
  }
  int32_t i = 0;
  for (; l.capacity == 0 || l.count < l.capacity; ++i) ASSERT_EQ(splx_idxlist_set(&l, i, nullptr, i + 0.5), 0);
  const int32_t full = l.count, cap = l.capacity;
  for (int64_t nth = 1; nth <= 2; ++nth) {
    FailAllocation fail(nth);
    EXPECT_EQ(splx_idxlist_set(&l, full, nullptr, -1.0), ZRVERR_NO_MEMORY) << nth;
    EXPECT_TRUE(fail.fired());
    EXPECT_EQ(l.count, full);
    EXPECT_EQ(l.capacity, cap);
    EXPECT_EQ(splx_idxlist_find(&l, full), -1);
    for (int32_t k = 0; k < full; ++k) {
      ASSERT_GE(splx_idxlist_find(&l, k), 0) << k;
      EXPECT_EQ(l.value[splx_idxlist_find(&l, k)], k + 0.5);
    }
  }
  ASSERT_EQ(splx_idxlist_set(&l, full, nullptr, -1.0), 0);
  EXPECT_EQ(l.count, full + 1);
  EXPECT_GT(l.capacity, cap);
  splx_idxlist_free(&l);
}

TEST(AllocationFailure, CountsOnlyTheCallingThreadAndFiresOnce) {
  void *p = nullptr;
  {
    FailAllocation fail(2);
    p = mem_alloc(8);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(fail.fired());
    // Another thread allocates freely and does not move this thread's count.
    std::thread other([] {
      void *q = mem_alloc(8);
      EXPECT_NE(q, nullptr);
      mem_free(&q);
    });
    other.join();
    EXPECT_EQ(mem_realloc(p, 64), nullptr);  // the old block stays the caller's
    EXPECT_TRUE(fail.fired());
    void *q = mem_calloc(4, 4);
    EXPECT_NE(q, nullptr);
    mem_free(&q);
  }
  mem_free(&p);
  {
    FailAllocation fail(1);
  }
  void *q = mem_alloc_aligned(64, 8);  // disarmed by the guard's end
  EXPECT_NE(q, nullptr);
  mem_free(&q);
}
