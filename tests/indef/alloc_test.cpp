// Every allocation of the stand-alone pipeline (create, analyse, set values,
// factorize, solve) made to fail in turn: each call answers with a status,
// nothing crashes, and the handle frees cleanly (the sanitizer build checks
// for leaks and bad accesses).
#include <gtest/gtest.h>

#include "alloc_failure.h"
#include "indef_fixture.h"

namespace {

int pipeline(const LowerCols &l, int ordering, bool *completed, double *rel) {
  DravoHandle *h = nullptr;
  *completed = false;
  int st = DravoCreate(&h, 1, l.n, static_cast<int64_t>(l.ind.size()), l.beg.data(), l.ind.data());
  if (st) {
    EXPECT_EQ(h, nullptr);
    return st;
  }
  std::vector<double> x(static_cast<size_t>(l.n), 1.0);
  double ri, r1, rr = 1;
  if (!(st = DravoAnalyze(h, ordering)) && !(st = DravoSetValues(h, l.val.data())) &&
      !(st = DravoFactorize(h, 0, 0, 0)) && !(st = DravoSolve(h, x.data())) &&
      !(st = DravoFactorize(h, 0, 0, 0)) && !(st = DravoSolveRefined(h, x.data(), &ri, &r1, &rr)))
    *completed = true;
  *rel = rr;
  DravoFree(&h);
  return st;
}

TEST(IndefAllocation, EveryFailureIsAStatus) {
  // Zero diagonals: delayed columns and their messages are allocated too.
  DenseSym d(12);
  for (int j = 0; j < 12; ++j) {
    d.set(j, j, j % 3 == 0 ? 0.0 : 1.0 + j);
    if (j + 1 < 12) d.set(j + 1, j, 0.5);
    if (j + 5 < 12) d.set(j + 5, j, -1.0);
  }
  LowerCols l = lower_of(d);
  for (int ordering : {-1, 0}) {
    bool completed = false;
    double rel = 1;
    ASSERT_EQ(pipeline(l, ordering, &completed, &rel), 0);
    ASSERT_TRUE(completed);
    for (int64_t k = 1; k < 2000; ++k) {
      int st;
      bool fired;
      {
        FailAllocation f(k);
        rel = 1;
        st = pipeline(l, ordering, &completed, &rel);
        fired = f.fired();
      }
      if (!fired) break;
      // A failure is a status; where a smaller block stands in for a pool
      // block the run succeeds, and its answer must be right.
      if (st == 0) {
        EXPECT_TRUE(completed && rel < 1e-14) << "allocation " << k;
      }
    }
  }
}

}  // namespace
