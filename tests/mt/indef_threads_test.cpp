// The indefinite solver's parallel factorization on 1, 2 and 4 threads: the
// same inertia (checked against LAPACK) and residual target, bitwise-equal
// solutions and equal tick counts when a run is repeated at one thread count,
// the same factor whichever schedule an object made for a team runs, and an
// abort request that ends the factorization with 13 and leaves the solver
// freeable.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "indef/indef_fixture.h"
#include "indef/root_paths_forced.h"
#include "runtime/mt/team.h"

namespace {

// A sparse symmetric indefinite matrix with some zero diagonals (2x2 pivots
// and delayed columns) and a band that couples its parts.
DenseSym mt_matrix(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  DenseSym d(n);
  for (int j = 0; j < n; ++j) {
    d.set(j, j, j % 5 == 0 ? 0.0 : u(rng));
    if (j + 1 < n) d.set(j + 1, j, u(rng));
    for (int k = 0; k < 2; ++k) {
      int i = static_cast<int>(rng() % static_cast<unsigned>(n));
      if (i != j) d.set(i, j, u(rng));
    }
  }
  return d;
}

struct Outcome {
  int status = 0;
  Inertia inertia;
  std::vector<double> x;
  double res_rel = 1;
  uint64_t ticks = 0;
  int delayed = 0;
  int32_t nsuper = 0;
  // The factor as laid out for the solves: pivot order and kinds, D^-1, and
  // L in every supernode's block.
  std::vector<int32_t> pivot_col;
  std::vector<unsigned char> kinds;
  std::vector<double> dinv, blocks;
};

void keep_factor(const IndefSolver *s, Outcome *o) {
  o->nsuper = s->nsuper;
  o->pivot_col.assign(s->pivot_col, s->pivot_col + s->n);
  o->kinds.assign(s->pivot_kind, s->pivot_kind + s->n);
  o->dinv.assign(s->dinv, s->dinv + s->n);
  // L below each block's diagonal (the part above it is never read).
  for (int32_t k = 0; k < s->nsuper; ++k) {
    const double *v = s->sn_values[k];
    const int32_t ld = s->sn_nrows[k];
    for (int32_t j = 0; v && j < s->sn_ncols[k]; ++j)
      o->blocks.insert(o->blocks.end(), v + static_cast<int64_t>(j) * ld + j + 1, v + static_cast<int64_t>(j + 1) * ld);
  }
}

std::atomic<int> g_calls{0};
int abort_after_some_calls(Environment *, void *) { return g_calls.fetch_add(1) >= 20 ? 1 : 0; }

// The factor and solution of one numeric factorization on an analysed
// handle. force_team: the threshold is lowered to 0 so that a handle made for
// several threads runs the parallel schedule (these factors are far below the
// work at which the solver takes its team); else it runs as the threshold
// decides. b: the right-hand side (all ones when empty).
Outcome factor_once(DravoHandle *h, const LowerCols &l, bool force_team, const std::vector<double> &b = {}) {
  Outcome o;
  const double serial_flops = indef_serial_flops;
  if (force_team) indef_serial_flops = 0;
  EXPECT_EQ(DravoSetValues(h, l.val.data()), 0);
  uint64_t before = env_counter(h->env)->count;
  o.status = DravoFactorize(h, 0, 0, 0);
  o.ticks = env_counter(h->env)->count - before;
  indef_serial_flops = serial_flops;
  if (!o.status) {
    o.delayed = h->solver->n_delayed;
    keep_factor(h->solver, &o);
    DravoGetInertia(h, &o.inertia.pos, &o.inertia.neg, &o.inertia.zer);
    o.x = b.empty() ? std::vector<double>(static_cast<size_t>(l.n), 1.0) : b;
    double ri, r1;
    EXPECT_EQ(DravoSolveRefined(h, o.x.data(), &ri, &r1, &o.res_rel), 0);
  }
  return o;
}

DravoHandle *analysed(const LowerCols &l, int threads) {
  DravoHandle *h = nullptr;
  EXPECT_EQ(DravoCreate(&h, threads, l.n, static_cast<int64_t>(l.ind.size()), l.beg.data(), l.ind.data()), 0);
  EXPECT_EQ(DravoAnalyze(h, 0), 0);
  EXPECT_EQ(h->solver->nthreads, threads);
  return h;
}

// One factorization on a fresh handle; subtrees: on the parallel schedule.
Outcome run(const LowerCols &l, int threads, bool abort_midway, bool subtrees = true,
            const std::vector<double> &b = {}) {
  DravoHandle *h = analysed(l, threads);
  if (abort_midway) {
    g_calls = 0;
    h->env->terminate_func = abort_after_some_calls;
  }
  Outcome o = factor_once(h, l, subtrees, b);
  EXPECT_EQ(DravoFree(&h), 0);
  return o;
}

// The same factor bit for bit (pivots, kinds, D and every block) and the
// same solution.
void expect_same_factor(const Outcome &o, const Outcome &want) {
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.pivot_col, want.pivot_col);
  EXPECT_EQ(o.kinds, want.kinds);
  EXPECT_EQ(o.dinv, want.dinv);
  EXPECT_EQ(o.blocks, want.blocks);
  EXPECT_EQ(o.inertia, want.inertia);
  EXPECT_EQ(o.x, want.x);
}

TEST(IndefThreads, SameFactorOnOneTwoAndFourThreads) {
  DenseSym d = mt_matrix(240, 5);
  LowerCols l = lower_of(d);
  Inertia want = lapack_inertia(d);
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    Outcome a = run(l, threads, false), b = run(l, threads, false);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(a.inertia, want);
    EXPECT_LT(a.res_rel, 1e-14);
    EXPECT_GT(a.delayed, 0);
    EXPECT_EQ(a.x, b.x);  // bitwise
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_GT(a.ticks, 0u);
  }
}

// Six blocks under a small border: the schedule gives every one of four
// threads a subtree and leaves the border on top; the factor of the team
// (pivots, kinds, D and every block) equals the one-thread factor bit for
// bit, and its solves meet the refinement target.
// Called from a member of a running team (an optimizer that factors inside
// its run), the parallel schedule charges the member's counter from the
// member's own thread only (builds with assertions report any other charge;
// here to a recording handler) and gives the factor it gives alone.
#ifndef NDEBUG
std::atomic<int> g_foreign_charges{0};
void count_foreign_charge(const TickCounter *) { g_foreign_charges++; }
#endif

struct TeamFactor {
  DravoHandle *h;
  const LowerCols *l;
  Outcome o;
};

int factor_in_member(Environment *, void *arg) {
  auto *p = static_cast<TeamFactor *>(arg);
  p->o = factor_once(p->h, *p->l, true);
  return 0;
}

TEST(IndefThreads, InsideATeamTheCallersCounterIsChargedByItsOwnThread) {
  DenseSym d = mt_matrix(240, 5);
  LowerCols l = lower_of(d);
  const Outcome alone = run(l, 4, false);
  TeamFactor p{analysed(l, 4), &l, {}};
#ifndef NDEBUG
  g_foreign_charges = 0;
  TickOwnerFault previous = tick_set_owner_fault(count_foreign_charge);
#endif
  EXPECT_EQ(team_run(p.h->env, &p, factor_in_member, 4, 1, 0), 0);
#ifndef NDEBUG
  tick_set_owner_fault(previous);
  EXPECT_EQ(g_foreign_charges.load(), 0);
#endif
  expect_same_factor(p.o, alone);
  EXPECT_GT(p.o.ticks, 0u);
  EXPECT_EQ(DravoFree(&p.h), 0);
}

TEST(IndefThreads, SubtreeScheduleMatchesTheSerialFactor) {
  LowerCols l = bordered_blocks(6, 60, 8, 11);
  {
    DravoHandle *h = nullptr;
    ASSERT_EQ(DravoCreate(&h, 4, l.n, static_cast<int64_t>(l.ind.size()), l.beg.data(), l.ind.data()), 0);
    ASSERT_EQ(DravoAnalyze(h, 0), 0);
    SubtreeSchedule sc;
    ASSERT_EQ(indef_subtree_schedule(h->solver, 4, &sc), 0);
    const int32_t S = h->solver->nsuper;
    EXPECT_EQ(sc.list_start[5], S);
    for (int t = 0; t < 4; ++t) EXPECT_LT(sc.list_start[t], sc.list_start[t + 1]) << "thread " << t;
    EXPECT_GT(sc.list_start[5], sc.list_start[4]);  // a top
    EXPECT_GT(sc.subtree_flops, sc.top_flops) << "top " << sc.list_start[5] - sc.list_start[4] << " of " << S;
    // Each supernode lies with its parent's thread or below the top, and a
    // thread's supernodes depend on none of another thread's.
    for (int32_t i = 0; i < S; ++i) {
      const int32_t p = h->solver->supernodes[i]->parent, own = sc.owner[i];
      if (p >= 0 && sc.owner[p] >= 0) {
        EXPECT_EQ(sc.owner[p], own) << i;
      }
      const IntSet *dep = h->solver->supernodes[i]->depend;
      for (int32_t k = 0; own >= 0 && k < dep->count; ++k) EXPECT_EQ(sc.owner[dep->items[k]], own) << i;
    }
    indef_subtree_schedule_free(&sc);
    EXPECT_EQ(DravoFree(&h), 0);
  }
  DenseSym d = dense_of(l);
  Inertia want = lapack_inertia(d);
  Outcome one = run(l, 1, false);
  ASSERT_EQ(one.status, 0);
  EXPECT_EQ(one.inertia, want);
  EXPECT_LT(one.res_rel, 1e-14);
  for (int threads : {2, 4}) {
    SCOPED_TRACE(threads);
    Outcome o = run(l, threads, false);
    expect_same_factor(o, one);
    EXPECT_LT(o.res_rel, 1e-14);
  }
}

// An object made for four threads runs the sequential schedule (the default
// threshold: these factors are small), then the team, then the sequential
// schedule again; every factor equals that of the same refactorization on a
// fresh one-thread object, delayed columns included. The sequential runs use
// thread 0's pool alone: the other threads' pools appear with the team.
TEST(IndefThreads, SwitchingSchedulesKeepsTheOneThreadFactor) {
  DenseSym d = mt_matrix(240, 7);
  const LowerCols matrices[] = {lower_of(d), bordered_blocks(6, 60, 8, 11)};
  for (int m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    const LowerCols &l = matrices[m];
    DravoHandle *one = analysed(l, 1), *team = analysed(l, 4);
    const bool team_runs[] = {false, true, false};
    int delayed = 0;
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      Outcome want = factor_once(one, l, false);
      Outcome o = factor_once(team, l, team_runs[k]);
      expect_same_factor(o, want);
      EXPECT_LT(o.res_rel, 1e-14);
      delayed += want.delayed;
      const bool team_pools = team->solver->pools[1] && team->solver->pools[2] && team->solver->pools[3];
      EXPECT_EQ(team_pools, k > 0);
    }
    if (m == 0) {
      EXPECT_GT(delayed, 0);  // the inboxes were used
    }
    EXPECT_EQ(DravoFree(&one), 0);
    EXPECT_EQ(DravoFree(&team), 0);
  }
}

// Dense matrices, factored as one root front of 300 columns with every
// panel update handed to the team and the solves taken by groups of columns:
// a random matrix with zero diagonals, and a saddle point [A E 0; E' 0 B;
// 0 B' 0] with E of order 1e-9, B diagonal, and the zero blocks (and B's
// off-diagonal part) held by entries of order 1e-20: once the 50 columns of A are eliminated, in the middle of a panel,
// every remaining diagonal is tiny and the rest goes by the threshold search,
// in 2x2 pivots. The factor (pivots, kinds, D and L) is the same bit for bit
// on 1, 2 and 4 threads, the inertia is LAPACK's and K x = b is solved to the
// refinement target.
TEST(IndefThreads, RootFrontSameOnOneTwoAndFourThreads) {
  RootPathsForced forced;
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  DenseSym full(300), saddle(300);
  for (int j = 0; j < full.n; ++j)
    for (int i = j; i < full.n; ++i) full.set(i, j, i == j && j % 7 == 0 ? 0.0 : u(rng));
  const int n1 = 50, n2 = 125;
  for (int j = 0; j < saddle.n; ++j)
    for (int i = j; i < saddle.n; ++i) {
      const bool in_a = j < n1 && i < n1, coupling = j < n1 && i >= n1 && i < n1 + n2;
      const bool in_b = j >= n1 && j < n1 + n2 && i >= n1 + n2;
      const bool b_diag = in_b && i - (n1 + n2) == j - n1;
      const double v = in_a       ? u(rng) + (i == j ? 4.0 : 0.0)
                       : coupling ? 1e-9 * u(rng)
                       : b_diag   ? 1.5 + u(rng)
                                  : 1e-20 * u(rng);
      saddle.set(i, j, v);
    }
  for (DenseSym *d : {&full, &saddle}) {
    SCOPED_TRACE(d == &full ? "random" : "saddle point");
    LowerCols l = lower_of(*d);
    std::vector<double> b(static_cast<size_t>(d->n));
    for (double &v : b) v = u(rng);
    const Outcome one = run(l, 1, false, false, b);
    ASSERT_EQ(one.status, 0);
    EXPECT_EQ(one.nsuper, 1);
    EXPECT_EQ(one.inertia, lapack_inertia(*d));
    EXPECT_LT(one.res_rel, 1e-14);
    EXPECT_LT(dense_rel_residual(*d, one.x, b), 1e-14);
    if (d == &saddle) EXPECT_EQ(std::count(one.kinds.begin(), one.kinds.end(), INDEF_PIVOT_2X2_FIRST), n2);
    for (int threads : {2, 4}) {
      SCOPED_TRACE(threads);
      expect_same_factor(run(l, threads, false, false, b), one);
    }
  }
}
// A tridiagonal matrix: its tree is one chain, which the subtree schedule
// gives to one thread whatever the thread count. Forced onto the team it
// still runs on the calling thread: the factor and the ticks charged are
// those of one thread.
TEST(IndefThreads, ChainRunsOnTheCallingThread) {
  DenseSym d(400);
  for (int j = 0; j < d.n; ++j) {
    d.set(j, j, j % 3 == 0 ? 0.0 : 2.0 + 0.001 * j);
    if (j + 1 < d.n) d.set(j + 1, j, 1.0);
  }
  LowerCols l = lower_of(d);
  {
    DravoHandle *h = nullptr;
    ASSERT_EQ(DravoCreate(&h, 4, l.n, static_cast<int64_t>(l.ind.size()), l.beg.data(), l.ind.data()), 0);
    ASSERT_EQ(DravoAnalyze(h, 0), 0);
    SubtreeSchedule sc;
    ASSERT_EQ(indef_subtree_schedule(h->solver, 4, &sc), 0);
    EXPECT_EQ(indef_schedule_busy_threads(&sc), 1);
    indef_subtree_schedule_free(&sc);
    EXPECT_EQ(DravoFree(&h), 0);
  }
  const Outcome one = run(l, 1, false), four = run(l, 4, false);
  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(four.status, 0);
  EXPECT_EQ(four.ticks, one.ticks);
  EXPECT_EQ(four.blocks, one.blocks);
  EXPECT_EQ(four.x, one.x);
  EXPECT_LT(four.res_rel, 1e-14);
}

TEST(IndefThreads, AbortEndsWithThirteenAndFreesCleanly) {
  DenseSym d = mt_matrix(240, 6);
  LowerCols l = lower_of(d);
  for (int threads : {1, 4}) {
    Outcome o = run(l, threads, true);
    EXPECT_EQ(o.status, 13) << threads;
  }
}

// An abort leaves columns that children delayed waiting for parents it never
// factored; the next factorization of the same object must still factor the
// whole matrix: the inertia of LAPACK and the refinement target.
TEST(IndefThreads, FactorAfterAnAbortIsWhole) {
  DenseSym d = mt_matrix(240, 7);
  LowerCols l = lower_of(d);
  const Inertia want = lapack_inertia(d);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    DravoHandle *h = analysed(l, threads);
    g_calls = 0;
    h->env->terminate_func = abort_after_some_calls;
    EXPECT_EQ(factor_once(h, l, true).status, 13);
    h->env->terminate_func = nullptr;
    for (int k = 0; k < 2; ++k) {
      Outcome o = factor_once(h, l, true);
      ASSERT_EQ(o.status, 0);
      EXPECT_EQ(o.inertia, want);
      EXPECT_LT(o.res_rel, 1e-14);
    }
    EXPECT_EQ(DravoFree(&h), 0);
  }
}

// Factoring again on the same object, with the same values and with values
// changed a little: every factorization meets the refinement target with the
// inertia of LAPACK, and an object made for four threads that runs the team
// keeps the one-thread factor bit for bit. The matrix of seed 6 has a
// single-column front whose diagonal is what cancellation left (1e-18): it
// must not become a pivot (its multipliers reached 1e17 and the solves failed
// while the factorization reported success).
TEST(IndefThreads, RefactorizationMeetsTheTarget) {
  struct Case {
    unsigned seed;
    double scale;  // the later factorizations' values: the first's, some times this
  };
  const Case cases[] = {{5, 1.0}, {6, 1.0}, {7, 1.0}, {9, 1.0}, {6, 1.001}, {7, 0.999}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "seed " << c.seed << " scale " << c.scale);
    DenseSym d = mt_matrix(240, c.seed);
    const LowerCols first = lower_of(d);
    LowerCols later = first;
    for (size_t k = 0; k < later.val.size(); ++k) later.val[k] *= k % 3 ? c.scale : 1.0;
    DenseSym dl = dense_of(later);
    const Inertia want[] = {lapack_inertia(d), lapack_inertia(dl)};
    DravoHandle *one = analysed(first, 1), *team = analysed(first, 4);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      const LowerCols &l = k ? later : first;
      Outcome a = factor_once(one, l, false), b = factor_once(team, l, true);
      ASSERT_EQ(a.status, 0);
      EXPECT_EQ(a.inertia, want[k ? 1 : 0]);
      EXPECT_LT(a.res_rel, 1e-14);
      expect_same_factor(b, a);
    }
    EXPECT_EQ(DravoFree(&one), 0);
    EXPECT_EQ(DravoFree(&team), 0);
  }
}

}  // namespace
