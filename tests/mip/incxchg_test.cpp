// Incumbent exchange between a worker's state and the main state (counts,
// merge, copy), statistics transfer, removal of basis entries and restoring
// the stored norms. History entries carry an identifying first value (100 +
// position for the main's, 200 + position for the worker's) so that a
// merged history shows where each entry came from.
#include <algorithm>
#include <set>
#include <vector>

#include "alloc_failure.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/incumbent_exchange.h"
#include "mip/incumbent/pricing_norm_snapshots.h"
#include "mip/run/solve_record.h"
#include "mip_fixture.h"
#include "model/edit.h"
#include "presolve/driver/presolve.h"

namespace {

struct Entry {
  double objective;
  int inherited;
};

class IncxchgTest : public MipTest {
 protected:
  static constexpr int32_t kN = 3;
  IncumbentState *main_state = nullptr, *worker = nullptr;

  void SetUp() override {
    MipTest::SetUp();
    norms_install_incumbent_hooks();  // another test may have cleared them
    ASSERT_EQ(incumbent_state_create_for(env, kN, 1, 0.0, 0.0, &main_state), 0);
  }
  void TearDown() override {
    incumbent_state_free(&worker, nullptr);
    incumbent_state_free(&main_state, nullptr);
    MipTest::TearDown();
  }
  void make_worker() { ASSERT_EQ(incumbent_state_copy(env, main_state, &worker), 0); }
  // Fills a record's history: capacity, then the entries in order.
  static void fill(IncumbentState *st, int32_t capacity, const std::vector<Entry> &entries, double id_base) {
    ASSERT_EQ(incumbent_resize_history(nullptr, st, capacity), 0);
    IncumbentRecord *r = st->shared_record;
    for (size_t p = 0; p < entries.size(); ++p) {
      r->history[p].objective = entries[p].objective;
      r->history[p].inherited = entries[p].inherited;
      std::fill(r->history[p].x, r->history[p].x + kN, id_base + double(p));
    }
    r->history_count = int32_t(entries.size());
  }
  // Objectives and identifying values of the valid entries.
  static std::vector<std::pair<double, double>> history(const IncumbentState *st) {
    std::vector<std::pair<double, double>> h;
    const IncumbentRecord *r = st->shared_record;
    for (int32_t p = 0; p < r->history_count; ++p) h.emplace_back(r->history[p].objective, r->history[p].x[0]);
    return h;
  }
  // Every vector the two records own (incumbent and all allocated entries).
  std::multiset<const double *> vectors() const {
    std::multiset<const double *> v;
    for (const IncumbentState *st : {main_state, worker}) {
      const IncumbentRecord *r = st->shared_record;
      v.insert(r->x);
      for (int32_t p = 0; p < r->history_capacity; ++p) v.insert(r->history[p].x);
    }
    return v;
  }
  int32_t offer(IncumbentState *st, double v, std::vector<int32_t> cstat = {}, std::vector<int32_t> rstat = {},
                const NormSnapshot *norms = nullptr) {
    std::vector<double> x(kN, v);
    int32_t accepted = -1;
    EXPECT_EQ(incumbent_update(st, env, nullptr, nullptr, 0, 2, v, 7, 9, 11, 1, x.data(), 0, int32_t(cstat.size()),
                               cstat.data(), int32_t(rstat.size()), rstat.data(), norms, 0, &accepted),
              0);
    return accepted;
  }
  void sync() {
    incumbent_sync_counts(env, worker, main_state);
    EXPECT_EQ(incumbent_sync_merge(worker, main_state, env), 0);
    EXPECT_EQ(incumbent_sync_copy(worker, main_state, env), 0);
  }
};

TEST_F(IncxchgTest, HistoryMergeKeepsTheBestMainFirstOnTies) {
  using H = std::vector<std::pair<double, double>>;
  struct Case {
    const char *name;
    std::vector<Entry> main, worker;
    H expected;
  };
  const Case cases[] = {
      {"best three of both", {{5, 0}, {8, 0}}, {{6, 0}, {7, 0}}, {{5, 100}, {6, 200}, {7, 201}}},
      {"main entry first on a tie", {{5, 0}, {8, 0}}, {{5, 0}}, {{5, 100}, {5, 200}, {8, 101}}},
      {"inherited entries are not merged again", {{5, 0}, {8, 0}}, {{3, 0}, {5, 1}, {8, 1}},
       {{3, 200}, {5, 100}, {8, 101}}},
      {"an inherited entry between own entries", {{4, 0}}, {{1, 0}, {4, 1}, {6, 0}}, {{1, 200}, {4, 100}, {6, 202}}},
      {"empty main history", {}, {{2, 0}, {9, 0}}, {{2, 200}, {9, 201}}},
      {"worker entries all worse than a full main", {{1, 0}, {2, 0}, {3, 0}}, {{4, 0}}, {{1, 100}, {2, 101}, {3, 102}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fill(main_state, 3, c.main, 100);
    make_worker();
    fill(worker, 3, c.worker, 200);
    worker->shared_record->history_pushes = 1;
    const int32_t pushes = main_state->shared_record->history_pushes;
    const auto before = vectors();
    EXPECT_EQ(allocations_made([&] { EXPECT_EQ(incumbent_sync_merge(worker, main_state, env), 0); }), 0);
    EXPECT_EQ(history(main_state), c.expected);
    EXPECT_EQ(main_state->shared_record->history_pushes, pushes + 1);
    EXPECT_EQ(worker->shared_record->history_count, 0);
    // Every vector is still owned exactly once.
    EXPECT_EQ(vectors(), before);
    incumbent_state_free(&worker, nullptr);
    main_state->shared_record->history_count = 0;
  }
}

TEST_F(IncxchgTest, WorkerThatFoundNothingChangesNothing) {
  offer(main_state, 10);
  fill(main_state, 3, {{12, 0}, {15, 0}}, 100);
  make_worker();
  main_state->update_count = 4;
  worker->update_count = 4;
  sync();
  EXPECT_EQ(incumbent_get_objective(main_state), 10);
  EXPECT_EQ(history(main_state), (std::vector<std::pair<double, double>>{{12, 100}, {15, 101}}));
  EXPECT_EQ(main_state->update_count, 4);
  EXPECT_EQ(worker->update_count, 4);
  // The worker's inherited copy is left as it was: nothing new to copy.
  EXPECT_EQ(worker->shared_record->history_count, 2);
  EXPECT_EQ(worker->shared_record->history_seen, main_state->shared_record->history_pushes);
}

TEST_F(IncxchgTest, WorkerIncumbentReachesMainAndBack) {
  ASSERT_EQ(incumbent_resize_history(env, main_state, 3), 0);
  offer(main_state, 10);
  offer(main_state, 7);  // main history {10}
  make_worker();
  const int64_t main_updates = main_state->update_count;
  // The worker improves twice; its first push holds the main's incumbent 7.
  NormSnapshot *norms = norms_snapshot_create();
  const double dn[2] = {3, 4};
  const int32_t heads[2] = {0, -2};
  ASSERT_EQ(norms_snapshot_set_dual(norms, 2, dn, heads, nullptr), 0);
  ASSERT_EQ(offer(worker, 6), 1);
  ASSERT_EQ(offer(worker, 5, {0, 1, 2}, {1, 1}, norms), 1);
  norms_snapshot_free(&norms);
  sync();
  // Main: the worker's 5 with its vector, statuses and norms; its history
  // the best of its own 10 and the worker's own 6 and 7.
  const IncumbentRecord *m = main_state->shared_record;
  EXPECT_EQ(incumbent_get_objective(main_state), 5);
  EXPECT_EQ(m->x[0], 5);
  EXPECT_EQ(m->col_status_count, 3);
  ASSERT_NE(m->norms, nullptr);
  EXPECT_EQ(m->norms->dual_count, 2);
  const std::vector<std::pair<double, double>> merged = {{6, 6}, {7, 7}, {10, 10}};
  EXPECT_EQ(history(main_state), merged);
  // The main count: its own changes plus the worker's two, not the merge.
  EXPECT_EQ(main_state->update_count, main_updates + 2);
  // Worker: the main incumbent back, with a copy of the norms, and the main
  // history inherited.
  const IncumbentRecord *w = worker->shared_record;
  EXPECT_EQ(incumbent_get_objective(worker), 5);
  EXPECT_EQ(w->x[0], 5);
  EXPECT_EQ(w->pass, 2);
  EXPECT_EQ(w->node_number, 9);
  EXPECT_EQ(w->row_status_count, 2);
  ASSERT_NE(w->norms, nullptr);
  EXPECT_NE(w->norms, m->norms);
  EXPECT_EQ(w->norms->dual_norms[1], 4);
  EXPECT_EQ(history(worker), merged);
  for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(w->history[p].inherited, 1);
  EXPECT_EQ(w->history_pushes, 0);
  EXPECT_EQ(w->history_seen, m->history_pushes);
  EXPECT_EQ(worker->update_count, main_state->update_count);
  EXPECT_LE(incumbent_get_stored_cutoff(main_state), incumbent_get_user_cutoff(main_state));
  // A second round without news changes neither count nor history.
  const int64_t count = main_state->update_count;
  sync();
  EXPECT_EQ(main_state->update_count, count);
  EXPECT_EQ(history(main_state), merged);
}

TEST_F(IncxchgTest, TakeStatsAndHistoryClear) {
  offer(main_state, 5);
  make_worker();
  incumbent_state_free(&worker, nullptr);
  ASSERT_EQ(incumbent_state_create_for(env, kN, 1, 0.0, 0.0, &worker), 0);
  offer(worker, 7);
  worker->update_count = 12;
  worker->shared_record->tag = 3;
  incumbent_take_stats(env, main_state, worker);
  const IncumbentRecord *r = main_state->shared_record;
  EXPECT_EQ(incumbent_get_objective(main_state), 5);
  EXPECT_EQ(incumbent_get_stored_cutoff(main_state), incumbent_cutoff_from_value(env, main_state, 0, 5));
  EXPECT_EQ(r->tag, 3);
  EXPECT_EQ(r->x[0], 5);  // the vector is not touched
  EXPECT_EQ(main_state->update_count, 12);
  // The other way round the smaller objective comes from the source.
  incumbent_take_stats(env, worker, main_state);
  EXPECT_EQ(incumbent_get_objective(worker), 5);
  EXPECT_EQ(worker->shared_record->x[0], 7);

  fill(main_state, 3, {{6, 0}, {7, 0}}, 100);
  const int32_t pushes = r->history_pushes;
  incumbent_history_clear(main_state);
  EXPECT_EQ(r->history_count, 0);
  EXPECT_EQ(r->history_pushes, pushes + 1);
}

// A stored incumbent with 4 column and 5 row statuses and norms for both.
class BasisEntries : public IncxchgTest {
 protected:
  void SetUp() override {
    IncxchgTest::SetUp();
    NormSnapshot *norms = norms_snapshot_create();
    // Heads: row 4, column 1, row 1, column 3.
    const double dn[4] = {1, 2, 3, 4}, cols[4] = {10, 11, 12, 13}, rows[5] = {20, 21, 22, 23, 24};
    const int32_t heads[4] = {-5, 1, -2, 3};
    ASSERT_EQ(norms_snapshot_set_dual(norms, 4, dn, heads, nullptr), 0);
    ASSERT_EQ(norms_snapshot_set_primal(norms, 4, cols, 5, rows, nullptr), 0);
    offer(main_state, 1, {0, 1, 2, 3}, {10, 11, 12, 13, 14}, norms);
    norms_snapshot_free(&norms);
  }
  std::vector<int32_t> cstat() const {
    const IncumbentRecord *r = main_state->shared_record;
    return {r->col_status, r->col_status + r->col_status_count};
  }
  std::vector<int32_t> rstat() const {
    const IncumbentRecord *r = main_state->shared_record;
    return {r->row_status, r->row_status + r->row_status_count};
  }
};

TEST_F(BasisEntries, DropRemovesStatusesAndNorms) {
  struct Case {
    const char *name;
    int32_t r1, r2, c1, c2;
    std::vector<int32_t> cols, rows, heads;
    int32_t rows_at_capture, primal_count;
  };
  const std::vector<int32_t> all_heads = {-5, 1, -2, 3};
  const Case cases[] = {
      // The driver's call after a solve: every row from the problem's count on.
      {"rows added during the solve", 3, 2100000000, -1, -1, {0, 1, 2, 3}, {10, 11, 12}, {1, -2, 3}, 3, 4},
      {"first row at the status count", 5, 2100000000, -1, -1, {0, 1, 2, 3}, {10, 11, 12, 13, 14}, all_heads, 5, 4},
      {"a column range", 0, -1, 1, 2, {0, 3}, {10, 11, 12, 13, 14}, {-5, -2, 1}, 5, 2},
      {"rows and columns", 0, 1, 3, 3, {0, 1, 2}, {12, 13, 14}, {-3, 1}, 3, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IncumbentState *copy = nullptr;
    ASSERT_EQ(incumbent_state_copy(env, main_state, &copy), 0);
    std::swap(copy, main_state);
    incumbent_drop_basis_entries(env, main_state, c.r1, c.r2, c.c1, c.c2);
    EXPECT_EQ(cstat(), c.cols);
    EXPECT_EQ(rstat(), c.rows);
    const NormSnapshot *n = main_state->shared_record->norms;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(std::vector<int32_t>(n->dual_heads, n->dual_heads + n->dual_count), c.heads);
    EXPECT_EQ(n->rows_at_capture, c.rows_at_capture);
    EXPECT_EQ(n->primal_count, c.primal_count);
    std::swap(copy, main_state);
    incumbent_state_free(&copy, nullptr);
  }
  // Without an incumbent nothing is touched.
  IncumbentState *fresh = nullptr;
  ASSERT_EQ(incumbent_state_create_for(env, kN, 1, 0.0, 0.0, &fresh), 0);
  incumbent_drop_basis_entries(env, fresh, 0, 10, 0, 10);
  EXPECT_EQ(fresh->shared_record->row_status_count, 0);
  incumbent_state_free(&fresh, nullptr);
}

TEST_F(BasisEntries, RestoreNormsIntoTheProblem) {
  add_cols(4);
  std::vector<double> rhs(5, 1.0);
  std::vector<char> sense(5, 'L');
  ASSERT_EQ(ZRVnewrows(env, lp, 5, rhs.data(), sense.data(), nullptr, nullptr), 0);
  std::vector<int> cs(4, 0), rs(5, 1);
  ASSERT_EQ(ZRVcopybase(env, lp, cs.data(), rs.data()), 0);
  EXPECT_EQ(incumbent_restore_norms(env, main_state, lp), 0);
  double dn[5], cn[4], rn[5];
  int head[5], count = 0;
  ASSERT_EQ(ZRVgetdnorms(env, lp, dn, head, &count), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(head[0], -5);
  EXPECT_EQ(dn[3], 4);
  ASSERT_EQ(ZRVgetpnorms(env, lp, cn, rn, &count), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(cn[2], 12);
  EXPECT_EQ(rn[4], 24);
  // No snapshot: nothing to install.
  norms_snapshot_free(&main_state->shared_record->norms);
  EXPECT_EQ(incumbent_restore_norms(env, main_state, lp), 0);
}

}  // namespace

namespace {

// Transfer of stored solutions from an original problem to its presolved
// copy. Presolve removed nothing (every column and row keeps its index), so
// a solution means the same on both; the model:
//   min x0 + x1 + x2, x0, x1 integer in [0, 10], x2 in [0, 10]
//   r0: x0 + x1 >= 2      r1: x1 + x2 = 4      r2: 1 <= x0 + x2 <= 6
class TransferAll : public MipTest {
 protected:
  Problem *reduced = nullptr;
  IncumbentState *from = nullptr, *to = nullptr;

  Problem *model(const char *name) {
    int st = 0;
    Problem *p = ZRVcreateprob(env, &st, name);
    double obj[3] = {1, 1, 1}, lb[3] = {0, 0, 0}, ub[3] = {10, 10, 10}, rhs[3] = {2, 4, 1}, range = 5;
    char types[4] = "IIC", sense[4] = "GER";
    int beg[3] = {0, 2, 4}, ind[6] = {0, 1, 1, 2, 0, 2}, r2 = 2;
    double val[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(ZRVnewcols(env, p, 3, obj, lb, ub, types, nullptr), 0);
    EXPECT_EQ(ZRVaddrows(env, p, 0, 3, 6, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    EXPECT_EQ(ZRVchgrngval(env, p, 1, &r2, &range), 0);
    EXPECT_EQ(lp_flush_pending(env, p), 0);
    EXPECT_EQ(mipdata_create(env, p), 0);
    EXPECT_EQ(mipdata_solve_state_setup(env, p, 0, 0, nullptr), 0);
    return p;
  }
  template <class T> static T *owned(std::initializer_list<T> v) {
    T *p = static_cast<T *>(mem_alloc(sizeof(T) * v.size()));
    std::copy(v.begin(), v.end(), p);
    return p;
  }
  void SetUp() override {
    MipTest::SetUp();
    norms_install_incumbent_hooks();
    ZRVfreeprob(env, &lp);
    lp = model("original");
    reduced = model("reduced");
    auto *pd = static_cast<PresolveData *>(mem_calloc(1, sizeof(PresolveData)));
    pd->method = 1;
    pd->reduced = reduced;
    pd->obj_sense = 1;
    pd->col_status = owned<int32_t>({0, 1, 2});
    pd->row_status = owned<int32_t>({0, 1, 2});
    pd->col_count = pd->orig_col_count = pd->orig_struct_cols = pd->setup_col_count = pd->col_capacity = 3;
    pd->row_count = pd->row_capacity = 3;
    pd->crush_form_count = pd->uncrush_form_count = -1;
    ASSERT_EQ(presolve_attach(lp, pd), 0);
    from = mipdata_problem_incumbent(lp);
    to = mipdata_problem_incumbent(reduced);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(ZRVfreepresolve(env, lp), 0);
    MipTest::TearDown();
  }
  void install(IncumbentState *st, std::vector<double> x, double v) {
    int32_t accepted = 0;
    ASSERT_EQ(incumbent_update(st, env, nullptr, nullptr, 0, 1, v, 3, 3, 3, 0, x.data(), 0, 0, nullptr, 0, nullptr,
                               nullptr, 0, &accepted),
              0);
    ASSERT_EQ(accepted, 1);
  }
};

TEST_F(TransferAll, EveryStoredSolutionReachesTheTargetUncounted) {
  ASSERT_EQ(incumbent_resize_history(env, from, 4), 0);
  ASSERT_EQ(incumbent_resize_history(env, to, 4), 0);
  // Source: history 6 (2, 0, 4), 5 (1, 1, 3) and an infeasible point with
  // the claimed value 4.5 (0, 0, 0); incumbent 4 (0, 2, 2).
  install(from, {0, 0, 0}, 7);
  install(from, {2, 0, 4}, 6);
  install(from, {1, 1, 3}, 5);
  install(from, {0, 2, 2}, 4);
  IncumbentRecord *r = from->shared_record;
  ASSERT_EQ(r->history_count, 3);
  r->history[2].objective = 4.5;  // worst slot: the infeasible one
  // The target holds a worse incumbent already.
  install(to, {2, 2, 2}, 6);
  const int64_t updates = to->update_count;
  EXPECT_EQ(incumbent_transfer_all(env, lp, reduced), 0);
  EXPECT_EQ(incumbent_get_objective(to), 4);
  std::vector<double> x(3);
  ASSERT_EQ(incumbent_copy_x(env, to, x.data()), 0);
  EXPECT_EQ(x, (std::vector<double>{0, 2, 2}));
  EXPECT_EQ(to->update_count, updates);
  // The history holds the feasible ones, best first; the infeasible point is refused.
  std::vector<double> objectives;
  for (int32_t p = 0; p < to->shared_record->history_count; ++p)
    objectives.push_back(to->shared_record->history[p].objective);
  EXPECT_EQ(objectives, (std::vector<double>{5, 6, 6}));
  // The source is unchanged; a problem without a state transfers nothing.
  EXPECT_EQ(incumbent_get_objective(from), 4);
  EXPECT_EQ(r->history_count, 3);
  EXPECT_EQ(incumbent_transfer_all(env, lp, lp), 0);
  EXPECT_EQ(incumbent_transfer_all(env, nullptr, reduced), 0);
}

}  // namespace
