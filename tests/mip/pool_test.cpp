// The solution pool fed directly: the duplicate test, the gaps, the capacity
// with its three replacement policies, the out-of-date levels, column
// deletion, the queries and the worker-copy counters.
#include <cmath>
#include <string>
#include <vector>

#include "mip/pool/solution_pool.h"
#include "model/edit.h"
#include "mip_fixture.h"
#include "runtime/hashindex.h"
#include "runtime/nameset.h"
#include "runtime/params.h"

namespace {

// Fixture for pools fed by hand. A test calls make() first, since a pool takes its column types
// from the problem, then pool(), then offer() for each solution. Parameters that shape a pool's
// storage are set before the pool is made, unless the test is about changing them later.
class PoolTest : public MipTest {
 protected:
  // Columns of the given types (bounds 0..10, binaries 0..1).
  void make(const std::string &types, int sense = 1) {
    const int n = int(types.size());
    std::vector<double> obj(n, 1.0), lb(n, 0.0), ub(n, 10.0);
    std::vector<char> t(types.begin(), types.end());
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), ub.data(), t.data(), nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, sense), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);  // pools read the model's columns as they are
  }
  // The problem pool is made in either case, so asking for a run pool also leaves an empty problem
  // pool behind. Only the unlinked pool goes into owned; the problem pool is reached through lp
  // and must not be freed by the test.
  SolutionPool *pool(int mode) {
    SolutionPool *p = nullptr;
    EXPECT_EQ(solnpool_get_or_create(&p, env, lp, POOL_MODE_PROBLEM), 0);
    if (mode != POOL_MODE_PROBLEM) {
      SolutionPool *q = nullptr;
      EXPECT_EQ(solnpool_create_unlinked(&q, env, lp, mode), 0);
      owned.push_back(q);
      return q;
    }
    return p;
  }
  // Unlinked pools are freed first, because solnpool_free takes the env that the base fixture
  // looks after.
  void TearDown() override {
    for (SolutionPool *&q : owned) solnpool_free(env, &q);
    MipTest::TearDown();
  }
  // The objective is stored as given and not computed from x, so tests may pair any value with any
  // point. The call's status must be 0 even when the solution is refused; the outcome comes back
  // only in the returned code.
  int32_t offer(SolutionPool *p, std::vector<double> x, double obj, int incumbent = 0) {
    int32_t code = 0;
    EXPECT_EQ(solnpool_add(env, lp, p, x.data(), 0, incumbent, obj, &code), 0);
    return code;
  }
  // Each stored solution is ncols values followed by its objective, so the objective sits at index
  // ncols. The result is in slot order, which the tests use to see which member left and where a
  // new one went.
  std::vector<double> objectives(SolutionPool *p) {
    std::vector<double> v;
    for (int i = 0; i < p->count; ++i) v.push_back(p->solutions[i][p->ncols]);
    return v;
  }
  void set(int num, int v) { ASSERT_EQ(ZRVsetintparam(env, num, v), 0); }
  std::vector<SolutionPool *> owned;
};

TEST_F(PoolTest, CapacityOneUnderTheObjectivePolicy) {
  make("I");
  set(ZRV_PARAM_SOLNPOOLCAPACITY, 1);
  set(ZRV_PARAM_SOLNPOOLREPLACE, 1);
  SolutionPool *p = pool(POOL_MODE_PROBLEM);
  EXPECT_EQ(offer(p, {1}, 5), POOL_ADD_ADDED);
  // With minimisation 6 is worse than the held 5, so the candidate itself is dropped. That counts
  // in n_replaced too, which is why the counter reads 1 here and 2 after 4 has pushed out 5.
  EXPECT_EQ(offer(p, {2}, 6), POOL_ADD_FULL);
  EXPECT_EQ(p->n_replaced, 1);
  EXPECT_EQ(offer(p, {3}, 4), POOL_ADD_ADDED);
  EXPECT_EQ(objectives(p), std::vector<double>({4}));
  EXPECT_EQ(p->n_replaced, 2);
}

TEST_F(PoolTest, FirstPositionPolicyRepeatsAndTheIncumbentFlag) {
  make("II");
  set(ZRV_PARAM_SOLNPOOLCAPACITY, 3);
  SolutionPool *p = pool(POOL_MODE_PROBLEM);
  // The fourth offer finds three held, so the solution in the first slot (objective 1) leaves and
  // the others move up: 2, 3, 4.
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(offer(p, {double(k), 0}, k), POOL_ADD_ADDED);
  EXPECT_EQ(objectives(p), std::vector<double>({2, 3, 4}));
  EXPECT_EQ(offer(p, {3, 0}, 3), POOL_ADD_DUPLICATE);
  EXPECT_EQ(p->count, 3);
  // The incumbent flag replaces the held copy and puts the new one in front,
  // each solution keeping its name.
  EXPECT_EQ(offer(p, {3, 0}, 3, 1), POOL_ADD_ADDED);
  // From 2, 3, 4 the held 3 is taken out, the new copy goes into slot 0 and the 2 that stood there
  // ends up last.
  EXPECT_EQ(objectives(p), std::vector<double>({3, 4, 2}));
  EXPECT_EQ(p->front_is_incumbent, 1);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) names.emplace_back(nameset_get(p->names, i));
  // The new copy is the fifth solution added, hence p5. The repeat refused earlier used up no
  // number, and p3 left with the replaced copy.
  EXPECT_EQ(names, std::vector<std::string>({"p5", "p4", "p2"}));
  EXPECT_EQ(offer(p, {2, 0}, 2), POOL_ADD_DUPLICATE);  // the hash followed the moves
  // Slot 0 holds the incumbent, so deleting it must also clear the flag; otherwise the next
  // solution in front would pass for the incumbent.
  solnpool_delete_range_locked(env, p, solnpool_get_filters(lp, nullptr), 0, 0, 0);
  EXPECT_EQ(p->front_is_incumbent, 0);
}

TEST_F(PoolTest, DiversityPolicyReplacesTheMemberNearestTheMean) {
  make("BBBB");
  set(ZRV_PARAM_SOLNPOOLCAPACITY, 3);
  set(ZRV_PARAM_SOLNPOOLREPLACE, 2);
  SolutionPool *p = pool(POOL_MODE_PROBLEM);
  // In squared distance from the mean of these three, the first two members are at 7/9 each and
  // the zero point at 10/9. The candidate (1,1,0,0) is at 4/9 and is refused; (0,0,1,1) is at 16/9
  // and takes the place of the first member.
  EXPECT_EQ(offer(p, {1, 1, 1, 0}, 1), POOL_ADD_ADDED);
  EXPECT_EQ(offer(p, {1, 1, 0, 1}, 2), POOL_ADD_ADDED);
  EXPECT_EQ(offer(p, {0, 0, 0, 0}, 3), POOL_ADD_ADDED);
  // Mean (2/3, 2/3, 1/3, 1/3): (1,1,0,0) is nearer than every member.
  EXPECT_EQ(offer(p, {1, 1, 0, 0}, 4), POOL_ADD_FULL);
  // (0,0,1,1) is farther: the two members at equal distance lose the lower.
  EXPECT_EQ(offer(p, {0, 0, 1, 1}, 5), POOL_ADD_ADDED);
  EXPECT_EQ(objectives(p), std::vector<double>({2, 3, 5}));
  // The mean kept incrementally equals the one rebuilt from the members.
  std::vector<double> kept(p->mean, p->mean + 4);
  // Freeing the stored mean makes solnpool_mean_vector build it anew, so the values had to be
  // copied out beforehand. Both should be (1/3, 1/3, 1/3, 2/3).
  mem_free(&p->mean);
  ASSERT_EQ(solnpool_mean_vector(p, lp_ticks(env)), 0);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(kept[k], p->mean[k], 1e-12);
}

TEST_F(PoolTest, LoweringTheCapacityKeepsByPolicy) {
  make("I");
  struct Case {
    int policy;
    // Policy 0 keeps the first four positions. Policy 1 keeps the four lowest objectives, still in
    // the order they were offered and not sorted.
    std::vector<double> kept;
  } cases[] = {{0, {9, 3, 7, 1}}, {1, {3, 1, 2, 4}}};
  for (const Case &c : cases) {
    set(ZRV_PARAM_SOLNPOOLCAPACITY, 10);
    set(ZRV_PARAM_SOLNPOOLREPLACE, c.policy);
    // A run pool is new in each case, whereas the problem pool would carry the first case's
    // solutions into the second.
    SolutionPool *p = pool(POOL_MODE_RUN);
    for (double v : {9, 3, 7, 1, 8, 2, 6, 4, 5, 10}) EXPECT_EQ(offer(p, {v}, v), POOL_ADD_ADDED);
    set(ZRV_PARAM_SOLNPOOLCAPACITY, 4);
    // Setting the parameter does not shrink an existing pool; this call does. Ten held less four
    // kept gives the 6 in n_replaced.
    EXPECT_EQ(solnpool_enforce_capacity(p, nullptr, env), 0);
    EXPECT_EQ(p->storage, 4);
    EXPECT_EQ(objectives(p), c.kept) << "policy " << c.policy;
    EXPECT_EQ(p->n_replaced, 6);
  }
}

TEST_F(PoolTest, StorageDoublesUpToWhatIsHeld) {
  make("I");
  SolutionPool *p = pool(POOL_MODE_PROBLEM);
  EXPECT_EQ(p->storage, 1000);
  for (int k = 0; k < 1500; ++k) ASSERT_EQ(offer(p, {double(k)}, k), POOL_ADD_ADDED);
  // The 1001st solution does not fit in 1000 places, so the storage doubles once, to 2000, which
  // holds all 1500. The repeat and the name lookup below show that hash and names survived the
  // growth.
  EXPECT_EQ(p->storage, 2000);
  EXPECT_EQ(offer(p, {1234}, 1234), POOL_ADD_DUPLICATE);
  EXPECT_EQ(ZRVgetsolnpoolnumsolns(env, lp), 1500);
  int index = -1;
  EXPECT_EQ(ZRVgetsolnpoolsolnindex(env, lp, "p1500", &index), 0);
  EXPECT_EQ(index, 1499);
}

// The capacity lowered below the storage after a run started: a full pool
// refuses the candidate rather than writing past its storage.
TEST_F(PoolTest, FullPoolBeyondALoweredCapacityRefuses) {
  make("I");
  set(ZRV_PARAM_SOLNPOOLCAPACITY, 3);
  SolutionPool *p = pool(POOL_MODE_RUN);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(offer(p, {double(k)}, k), POOL_ADD_ADDED);
  set(ZRV_PARAM_SOLNPOOLCAPACITY, 2);
  // At exactly its capacity the pool would make room by dropping its first solution, as the
  // first-position test shows. Here it holds 3 against a capacity of 2, and nothing changes.
  EXPECT_EQ(offer(p, {7}, 7), POOL_ADD_FULL);
  EXPECT_EQ(p->count, 3);
  EXPECT_EQ(p->storage, 3);
}

TEST_F(PoolTest, GapsRejectInRunPoolsAndPurgeOnANewBest) {
  make("I");
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_SOLNPOOLAGAP, 10), 0);
  for (int mode : {POOL_MODE_RUN, POOL_MODE_PROBLEM}) {
    SolutionPool *p = pool(mode);
    EXPECT_EQ(offer(p, {1}, 100), POOL_ADD_ADDED);
    EXPECT_EQ(offer(p, {2}, 105), POOL_ADD_ADDED);
    // The best is 100 and the absolute gap 10, so 111 lies beyond the limit of 110. Only the run
    // pool tests this on entry.
    EXPECT_EQ(offer(p, {3}, 111), mode == POOL_MODE_RUN ? POOL_ADD_REJECTED : POOL_ADD_ADDED);
    EXPECT_EQ(p->n_rejected, mode == POOL_MODE_RUN ? 1 : 0);
    EXPECT_EQ(offer(p, {4}, 90), POOL_ADD_ADDED);
    // The new best 90 moves the limit to 100. 105 goes, and 111 too where it was held, while 100
    // stays because it lies exactly on the limit. Such purges do not count as replacements.
    EXPECT_EQ(objectives(p), std::vector<double>({100, 90})) << "mode " << mode;
    EXPECT_EQ(p->n_replaced, 0);
  }
}

TEST_F(PoolTest, DuplicateTestReadsOnlyDiscreteColumnsAndTheObjective) {
  struct Case {
    const char *types;
    std::vector<double> a, b;
    double obj_a, obj_b;
    int kept;
  } cases[] = {
      {"BC", {1, 0.5}, {1, 2.5}, 7, 7 + 5e-7, 1},  // continuous values differ, objectives within 1e-6
      {"BC", {1, 0.5}, {1, 2.5}, 7, 7.001, 2},     // objectives 1e-3 apart
      {"SI", {0, 1}, {3, 1}, 7, 7, 2},             // a semi-continuous column at 0 and at 3
      {"BI", {1, 2}, {1, 3}, 7, 7, 2},             // an integer column differs
  };
  for (const Case &c : cases) {
    // A fresh problem gives each case an empty problem pool with that case's column types.
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "d");
    make(c.types);
    SolutionPool *p = pool(POOL_MODE_PROBLEM);
    offer(p, c.a, c.obj_a);
    offer(p, c.b, c.obj_b);
    EXPECT_EQ(p->count, c.kept) << c.types << " " << c.obj_b;
  }
}

// Values beyond the 64-bit range and NaN hash without undefined conversions.
TEST_F(PoolTest, HashOfHugeValuesIsDefined) {
  make("II");
  SolutionPool *p = pool(POOL_MODE_PROBLEM);
  EXPECT_EQ(offer(p, {1e300, -1e30}, 1), POOL_ADD_ADDED);
  EXPECT_EQ(offer(p, {std::nan(""), 1}, 2), POOL_ADD_ADDED);
  // Finding this repeat needs the same hash for the same huge values each time, not merely a
  // defined one.
  EXPECT_EQ(offer(p, {1e300, -1e30}, 1), POOL_ADD_DUPLICATE);
}

TEST_F(PoolTest, ModelChangesMakeThePoolOutOfDate) {
  make("II");
  SolutionPool *p = pool(POOL_MODE_PROBLEM);
  offer(p, {1, 2}, 3);
  EXPECT_EQ(ZRVgetsolnpoolnumsolns(env, lp), 1);
  double c = 2;
  int j = 0;
  ASSERT_EQ(ZRVchgobj(env, lp, 1, &j, &c), 0);
  EXPECT_EQ(solnpool_out_of_date_level(lp), 2);
  char lu = 'U';
  double b = 5;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &lu, &b), 0);
  // The bound change leaves the level at the 2 already reached by the objective change.
  EXPECT_EQ(solnpool_out_of_date_level(lp), 2);
  // For the queries an out-of-date pool is as good as none: the count is 0 and asking for a point
  // gives ZRVERR_NO_POOL.
  EXPECT_EQ(ZRVgetsolnpoolnumsolns(env, lp), 0);
  double x[2];
  EXPECT_EQ(ZRVgetsolnpoolx(env, lp, 0, x, 0, 1), ZRVERR_NO_POOL);
  // While a run works on the problem its own changes are ignored.
  solnpool_mark_changed(env, lp, 0);
  // The level was just put back to 0, so the 0 expected below shows that the marking with 1 was
  // dropped.
  p->running = 1;
  solnpool_mark_changed(env, lp, 1);
  EXPECT_EQ(solnpool_out_of_date_level(lp), 0);
  p->running = 0;
}

TEST_F(PoolTest, DeletingColumnsOfACurrentPool) {
  make("IICBII");
  SolutionPool *p = pool(POOL_MODE_PROBLEM);
  offer(p, {0, 1, 2, 1, 4, 5}, 9);
  offer(p, {0, 1, 7, 0, 4, 5}, 8);  // differs in the binary column 3 only
  ASSERT_EQ(solnpool_delete_columns(env, lp, 2, 3), 0);
  EXPECT_EQ(p->ncols, 4);
  // Columns 2 and 3 go, both ends included, and the objective moves from index 6 to index 4 to
  // stay right behind the values.
  EXPECT_EQ(std::vector<double>(p->solutions[0], p->solutions[0] + 5), std::vector<double>({0, 1, 4, 5, 9}));
  // The column classes followed: the two are now equal in every column, and
  // with equal objectives a third copy is a repeat.
  EXPECT_EQ(std::string(p->coltypes, 4), "IIII");
  EXPECT_EQ(p->ndiscrete, 4);
  EXPECT_EQ(offer(p, {0, 1, 4, 5}, 9), POOL_ADD_DUPLICATE);
  // On an out-of-date pool only the level moves.
  solnpool_mark_changed(env, lp, 3);
  ASSERT_EQ(solnpool_delete_columns(env, lp, 0, 0), 0);
  // The level goes from 3 to 1 while the stored solutions keep their four columns.
  EXPECT_EQ(solnpool_out_of_date_level(lp), 1);
  EXPECT_EQ(p->ncols, 4);
}

TEST_F(PoolTest, QueriesAndDeletion) {
  make("II", -1);
  SolutionPool *p = pool(POOL_MODE_PROBLEM);
  offer(p, {1, 0}, 5);
  offer(p, {2, 0}, 9);
  offer(p, {3, 0}, 7);
  int32_t order[4];
  ASSERT_EQ(solnpool_order_by_objective(p, 4, order, lp_ticks(env)), 0);
  // The problem maximises, so the order is 9, 7, 5. Four places were asked for with three
  // solutions held, and the spare one is filled with -1.
  EXPECT_EQ(std::vector<int32_t>(order, order + 4), std::vector<int32_t>({1, 2, 0, -1}));
  double mean = 0, x[2];
  EXPECT_EQ(ZRVgetsolnpoolmeanobjval(env, lp, &mean), 0);
  EXPECT_DOUBLE_EQ(mean, 7);
  errors.clear();
  EXPECT_EQ(ZRVgetsolnpoolx(env, lp, 0, x, 0, 2), ZRVERR_INDEX_RANGE);
  EXPECT_NE(errors.find("1206"), std::string::npos) << errors;
  EXPECT_NE(errors.find("ZRVgetsolnpoolx"), std::string::npos);
  EXPECT_EQ(ZRVgetsolnpoolx(env, lp, 3, x, 0, 1), ZRVERR_INDEX_RANGE);
  int idx = 0;
  EXPECT_EQ(ZRVgetsolnpoolsolnindex(env, lp, "incumbent", &idx), 0);
  // The incumbent's name is accepted although it is no pool member; its index is -1.
  EXPECT_EQ(idx, -1);
  EXPECT_EQ(ZRVgetsolnpoolsolnindex(env, lp, "nothing", &idx), ZRVERR_NAME_NOT_FOUND);
  int flags[3] = {1, 0, 1};
  ASSERT_EQ(ZRVdelsetsolnpoolsolns(env, lp, flags), 0);
  // The flags are overwritten with the new positions: -1 for a deleted solution, and 0 for the
  // survivor that was at index 1.
  EXPECT_EQ(std::vector<int>(flags, flags + 3), std::vector<int>({-1, 0, -1}));
  EXPECT_EQ(ZRVgetsolnpoolnumsolns(env, lp), 1);
  double obj = 0;
  EXPECT_EQ(ZRVgetsolnpoolobjval(env, lp, 0, &obj), 0);
  EXPECT_EQ(obj, 9);
  EXPECT_EQ(ZRVdelsolnpoolsolns(env, lp, 0, 1), ZRVERR_INDEX_RANGE);
  // This succeeds only because the refused range 0..1 before it deleted nothing, not even the
  // valid index 0.
  EXPECT_EQ(ZRVdelsolnpoolsolns(env, lp, 0, 0), 0);
  EXPECT_EQ(ZRVgetsolnpoolnumsolns(env, lp), 0);
}

TEST_F(PoolTest, WorkerCopyStartsWithTheRunsTotal) {
  make("I");
  set(ZRV_PARAM_SOLNPOOLCAPACITY, 3);
  SolutionPool *run = pool(POOL_MODE_RUN);
  for (int k = 0; k < 5; ++k) offer(run, {double(k)}, k);
  ASSERT_EQ(run->count, 3);
  ASSERT_EQ(run->n_replaced, 2);
  SolutionPool *w = nullptr;
  ASSERT_EQ(solnpool_create_worker_copy(env, lp, &w, run), 0);
  owned.push_back(w);
  // The 5 is the run pool's 3 held plus 2 replaced solutions.
  EXPECT_EQ(w->n_prior, 5);
  EXPECT_EQ(w->mode, POOL_MODE_WORKER);
  offer(w, {9}, 9);
  ASSERT_EQ(solnpool_merge_into(env, lp, run, w), 0);
  EXPECT_EQ(w->count, 0);
  // After the merge the emptied worker pool takes the run's new total. The merged 9 pushed one
  // more solution out of the full run pool, so n_replaced is now 3.
  EXPECT_EQ(w->n_prior, run->count + run->n_prior + run->n_replaced);
  EXPECT_EQ(run->n_replaced, 3);
}

// A run pool made before the problem pool makes the problem pool first and
// reads its column classes from it.
TEST_F(PoolTest, RunPoolWithoutProblemPool) {
  make("BI");
  SolutionPool *run = nullptr;
  // Called directly because pool() would make the problem pool first and hide what is tested.
  ASSERT_EQ(solnpool_create_unlinked(&run, env, lp, POOL_MODE_RUN), 0);
  owned.push_back(run);
  ASSERT_NE(run, nullptr);
  EXPECT_NE(solnpool_get(lp, nullptr), nullptr);
  EXPECT_EQ(std::string(run->coltypes, 2), "BI");
}

TEST_F(PoolTest, CapacityZeroKeepsNoPool) {
  make("I");
  set(ZRV_PARAM_SOLNPOOLCAPACITY, 0);
  SolutionPool *p = nullptr;
  // No pool is not an error here: the status is 0 and the pointer stays null, so a caller has to
  // test both.
  EXPECT_EQ(solnpool_get_or_create(&p, env, lp, POOL_MODE_PROBLEM), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(solnpool_get_filters(lp, nullptr), nullptr);
  int ind = 0;
  double one = 1;
  EXPECT_EQ(ZRVaddsolnpoolrngfilter(env, lp, 0, 1, 1, &ind, &one, nullptr), ZRVERR_NO_POOL);
}

}  // namespace
