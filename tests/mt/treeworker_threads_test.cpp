// Tree workers on threads: the deterministic node exchange hands every
// worker the buffer entries its index selects, whatever the timing; the idle
// protocol ends with every worker idle; a worker that sets the done flag
// releases the others from their spin (on the thread team). Run under
// ThreadSanitizer (label mt).
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "mip/incumbent/incumbent.h"
#include "mip/search/tree/deterministic_exchange.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree.h"
#include "mip/search/tree/tree_worker.h"
#include "mip/run/solve_record.h"
#include "runtime/childenv.h"
#include "runtime/mt/locks.h"
#include "runtime/mt/team.h"
#include "zarno.h"

namespace {

// A search of n workers on bare solve records: a shared tree (best bound
// first) and one worker tree per worker, each worker on a child environment
// with a tick counter of its own.
class Search {
 public:
  explicit Search(int n) : n_(n) {
    int st = -1;
    env = ZRVopenZARNO(&st);
    EXPECT_EQ(st, 0);
    shared = fresh_record();
    EXPECT_EQ(tree_create(env, &shared->tree, 0, 1, 0, 0, 1e75, 1e75, "."), 0);
    counters_ = std::make_unique<OwnCounter[]>(n);
    for (int i = 0; i < n; ++i) {
      Environment *e = env_create_parallel_child(env, &st);
      EXPECT_EQ(st, 0);
      saved_.push_back(e->ticks->current);
      e->ticks->current = &counters_[i].c;
      envs.push_back(e);
      MipSolveRecord *rec = fresh_record();
      EXPECT_EQ(tree_worker_copy(env, &rec->tree, shared->tree), 0);
      own.push_back(rec);
    }
  }
  ~Search() {
    for (int i = 0; i < n_; ++i) {
      tree_teardown(env, own[i]);
      delete own[i];
      envs[i]->ticks->current = saved_[i];
      env_free_child(env, &envs[i]);
    }
    tree_teardown(env, shared);
    if (shared->incumbent) incumbent_state_free(&shared->incumbent, nullptr);
    delete shared;
    ZRVcloseZARNO(&env);
  }
  static MipSolveRecord *fresh_record() {
    auto *rec = new MipSolveRecord{};
    rec->bound_floor = -1e75;
    rec->estimate_reference = 1e75;
    rec->est_factor[0] = 0.5;
    rec->root_intinf_count = -1;
    return rec;
  }
  // A node of the given bound into the record's tree; seq names it.
  void put(MipSolveRecord *rec, double bound, int64_t seq) {
    BbNode *node = node_create();
    node->bound = node->objective = bound;
    node->seq = seq;
    ASSERT_EQ(tree_insert_node(env, rec, &node, tree_node_key(env, rec, node)), 0);
  }
  // The sequence numbers of the record's tree in selection order; the tree
  // is emptied.
  std::vector<int64_t> drain(MipSolveRecord *rec) {
    std::vector<int64_t> out;
    for (;;) {
      BbNode *node = nullptr;
      EXPECT_EQ(tree_select_node(env, rec, &node), 0);
      if (!node) return out;
      out.push_back(node->seq);
      node->seq = -1;
      mip_node_free(env, &node);
    }
  }
  Environment *env = nullptr;
  MipSolveRecord *shared = nullptr;
  std::vector<Environment *> envs;
  std::vector<MipSolveRecord *> own;

 private:
  struct alignas(128) OwnCounter {
    TickCounter c{0, 0};
  };
  int n_;
  std::unique_ptr<OwnCounter[]> counters_;
  std::vector<TickCounter *> saved_;
};

// One exchange round on n threads; worker 0 holds the mutex from before the
// others may enter, as it does from the start barrier of a search.
std::vector<int> exchange_round(Search &s, DetNodeExchange *x, int n, int64_t k) {
  std::vector<int> status(n, -1);
  std::atomic<int> go{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      if (i == 0) {
        tree_det_exchange_hold(x);
        go.store(1, std::memory_order_release);
      } else {
        while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      }
      double bytes = -1;
      status[i] = tree_det_exchange_nodes(s.envs[i], x, s.own[i], k, i, &bytes);
      if (i == 0) {
        EXPECT_GE(bytes, 0.0);
        tree_det_exchange_release(x);
      } else {
        EXPECT_EQ(bytes, 0.0);
      }
    });
  for (auto &t : threads) t.join();
  return status;
}

struct ExchangeCase {
  const char *name;
  int64_t k;
  // Nodes per worker tree and of the shared tree (last): {bound, seq}.
  std::vector<std::vector<std::pair<double, int64_t>>> trees;
  // Expected sequence numbers per worker tree and of the shared tree.
  std::vector<std::vector<int64_t>> expected;
};

TEST(TreeWorkerThreads, ExchangeHandsEachWorkerTheEntriesOfItsIndex) {
  const std::vector<ExchangeCase> cases = {
      // Smallest bound first over the candidates, refilled from the same
      // tree: the buffer is 1 2 3 4 5 6; worker 1 takes entries 0 and 3,
      // worker 2 entries 1 and 4, worker 0 entries 2 and 5; the candidates
      // left (7, 8) go to the shared tree.
      {"keys",
       2,
       {{{1, 1}, {7, 7}}, {{2, 2}, {3, 3}}, {{5, 5}}, {{4, 4}, {6, 6}, {8, 8}}},
       {{3, 6}, {1, 4}, {2, 5}, {7, 8}}},
      // Equal keys: the cyclic scan starts at the shared tree, then after the
      // position chosen last: shared (40), worker 0 (10), worker 1 (30).
      {"ties",
       1,
       {{{10, 10}, {11, 11}}, {{10, 30}}, {}, {{10, 40}}},
       {{30}, {40}, {10}, {11}}},
      // A candidate without a finite bound leaves the candidates for the
      // shared tree; its tree gives no other node this round.
      {"unbounded",
       1,
       {{{1e75, 10}}, {{3, 30}, {4, 31}}, {{2, 20}}, {}},
       {{31}, {20}, {30}, {10}}},
  };
  constexpr int n = 3;
  for (const ExchangeCase &c : cases) {
    SCOPED_TRACE(c.name);
    Search s(n);
    for (int t = 0; t <= n; ++t)
      for (auto [bound, seq] : c.trees[t]) s.put(t < n ? s.own[t] : s.shared, bound, seq);
    DetNodeExchange *x = nullptr;
    ASSERT_EQ(tree_det_exchange_create(s.env, s.shared, n, &x), 0);
    for (int st : exchange_round(s, x, n, c.k)) EXPECT_EQ(st, 0);
    for (int t = 0; t < n; ++t) EXPECT_EQ(s.drain(s.own[t]), c.expected[t]) << "worker " << t;
    EXPECT_EQ(s.drain(s.shared), c.expected[n]);
    tree_det_exchange_free(s.env, &x);
  }
}

TEST(TreeWorkerThreads, ExchangeSendsCutOffCandidatesToTheSharedTree) {
  constexpr int n = 2;
  Search s(n);
  ASSERT_EQ(incumbent_state_create_for(s.env, 4, 1, 0.0, 0.0, &s.shared->incumbent), 0);
  int32_t accepted = 0;
  ASSERT_EQ(incumbent_update_simple(s.shared->incumbent, s.env, 0, 0, 5, 5, 20.0, 0, 0, &accepted), 0);
  ASSERT_EQ(accepted, 1);
  s.put(s.own[0], 25, 1);  // cut off
  s.put(s.own[0], 26, 2);  // behind it in the same tree
  s.put(s.own[1], 3, 3);
  s.put(s.shared, 4, 4);
  DetNodeExchange *x = nullptr;
  ASSERT_EQ(tree_det_exchange_create(s.env, s.shared, n, &x), 0);
  for (int st : exchange_round(s, x, n, 2)) EXPECT_EQ(st, 0);
  // Only 3 and 4 are handed out: worker 1 gets entry 0, worker 0 entry 1.
  EXPECT_EQ(s.drain(s.own[1]), (std::vector<int64_t>{3}));
  EXPECT_EQ(s.drain(s.own[0]), (std::vector<int64_t>{4}));
  EXPECT_EQ(s.drain(s.shared), (std::vector<int64_t>{1, 2}));
  tree_det_exchange_free(s.env, &x);
}

// Many rounds with nodes flowing back and forth: every node is kept, and a
// worker's share never exceeds k.
TEST(TreeWorkerThreads, RepeatedExchangesKeepEveryNode) {
  constexpr int n = 4;
  Search s(n);
  int64_t seq = 0;
  for (int i = 0; i < 40; ++i) s.put(s.shared, 100 - i, seq++);
  DetNodeExchange *x = nullptr;
  ASSERT_EQ(tree_det_exchange_create(s.env, s.shared, n, &x), 0);
  std::vector<std::thread> threads;
  constexpr int kRounds = 30;
  std::atomic<int> go{0};
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      if (i == 0) {
        tree_det_exchange_hold(x);
        go.store(1, std::memory_order_release);
      }
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        double bytes = 0;
        EXPECT_EQ(tree_det_exchange_nodes(s.envs[i], x, s.own[i], 1 + r % 3, i, &bytes), 0);
        EXPECT_LE(tree_open_node_count(s.own[i]->tree), 1 + r % 3);
      }
      if (i == 0) tree_det_exchange_release(x);
    });
  for (auto &t : threads) t.join();
  size_t kept = s.drain(s.shared).size();
  for (int i = 0; i < n; ++i) kept += s.drain(s.own[i]).size();
  EXPECT_EQ(kept, 40u);
  tree_det_exchange_free(s.env, &x);
}

// Idle protocol records for n workers on the search's shared tree.
struct IdleWorkers {
  IdleWorkers(Search &s, int n, TurnRing *ring) : workers(n) {
    for (int i = 0; i < n; ++i) {
      TreeWorker &w = workers[i];
      w.shared = s.shared;
      w.own_solve = ring ? s.own[i] : s.shared;
      w.done = &done;
      w.index = i;
      w.count = n;
      w.ring = ring;
    }
  }
  std::atomic<int32_t> done{0};
  std::vector<TreeWorker> workers;
};

TEST(TreeWorkerThreads, IdleProtocolEndsWithEveryWorkerIdle) {
  constexpr int n = 4;
  Search s(n);
  {
    // Opportunistic: the last worker to become idle sets the done flag and
    // the others leave their spin.
    IdleWorkers idle(s, n, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&, i] { tree_worker_idle_protocol(s.envs[i], &idle.workers[i], 0); });
    for (auto &t : threads) t.join();
    EXPECT_TRUE(tree_worker_is_done(&idle.done));
    EXPECT_EQ(s.shared->tree->idle_count, 0);
  }
  // Deterministic: the active count decides for all alike; a node in any
  // worker's hand, in any worker tree or in the shared tree keeps the search
  // going.
  TurnRing ring;
  ASSERT_EQ(lock_turns_init(s.env, &ring, n), 0);
  for (int where = -1; where <= n + 1; ++where) {
    SCOPED_TRACE(where);
    if (where == n) s.put(s.shared, 1, 1);
    if (where == n + 1) s.put(s.own[2], 1, 1);
    IdleWorkers idle(s, n, &ring);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
      threads.emplace_back([&, i] { tree_worker_idle_protocol(s.envs[i], &idle.workers[i], i == where ? 2 : 0); });
    for (auto &t : threads) t.join();
    EXPECT_EQ(tree_worker_is_done(&idle.done), where == -1);
    EXPECT_EQ(s.shared->tree->idle_count, where == -1 ? 0 : where < n ? 2 : 1);
    s.drain(s.shared);
    s.drain(s.own[2]);
  }
  lock_turns_destroy(&ring, nullptr);
}

// The workers of the done-flag test on the thread team: worker 0 is the
// team's master; workers 1..n-1 run as an asynchronous sub-team.
struct SpinTeam {
  Search *s;
  IdleWorkers *idle;
  int64_t idle_seen = -1;
  int done_before = -1;
  int join_status = -1;
};

int spin_worker(Environment *env, void *arg) {
  auto *w = static_cast<TreeWorker *>(arg);
  tree_worker_idle_protocol(env, w, 0);
  return 0;
}

int spin_master(Environment *env, void *arg) {
  auto *t = static_cast<SpinTeam *>(arg);
  const int n = int(t->idle->workers.size());
  std::vector<Environment *> targets;
  std::vector<void *> args;
  for (int i = 1; i < n; ++i) {
    targets.push_back(t->s->envs[i]);
    args.push_back(&t->idle->workers[i]);
  }
  ThreadPool *handle = nullptr;
  t->join_status = team_spawn_many(env, spin_worker, targets.data(), args.data(), n - 1, 0, 0, &handle);
  if (t->join_status) return t->join_status;
  // Worker 0 still works; it waits until all others count as idle, then
  // ends the search the way a worker with an error does.
  BbTree *tree = t->s->shared->tree;
  for (;;) {
    lock_rw_read(env, &tree->lock);
    const int64_t idle_now = tree->idle_count;
    lock_rw_unlock(&tree->lock);
    if (idle_now == n - 1) break;
    sched_yield();
  }
  t->idle_seen = n - 1;
  t->done_before = tree_worker_is_done(&t->idle->done);
  tree_worker_set_done(&t->idle->done);
  team_join(env, handle);
  return 0;
}

TEST(TreeWorkerThreads, DoneFlagSetWhileOthersSpinReleasesThem) {
  constexpr int n = 4;
  Search s(n);
  IdleWorkers idle(s, n, nullptr);
  SpinTeam team{&s, &idle};
  ASSERT_EQ(team_run(s.env, &team, spin_master, n, 0, 0), 0);
  EXPECT_EQ(team.join_status, 0);
  EXPECT_EQ(team.idle_seen, n - 1);
  EXPECT_EQ(team.done_before, 0);
  EXPECT_TRUE(tree_worker_is_done(&idle.done));
  EXPECT_EQ(s.shared->tree->idle_count, 0);
}

TEST(TreeWorkerThreads, WakeFlagOrANewNodeCallsSpinningWorkersBack) {
  constexpr int n = 3;
  Search s(n);
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how);
    IdleWorkers idle(s, n, nullptr);
    std::vector<std::thread> threads;
    for (int i = 1; i < n; ++i)
      threads.emplace_back([&, i] { tree_worker_idle_protocol(s.envs[i], &idle.workers[i], 0); });
    for (;;) {
      lock_rw_read(s.envs[0], &s.shared->tree->lock);
      const int64_t idle_now = s.shared->tree->idle_count;
      lock_rw_unlock(&s.shared->tree->lock);
      if (idle_now == n - 1) break;
      std::this_thread::yield();
    }
    if (how == 0) {
      // Worker 0 holds nodes and finds the tree empty.
      tree_worker_idle_protocol(s.envs[0], &idle.workers[0], 3);
    } else {
      lock_rw_write(s.envs[0], &s.shared->tree->lock);
      s.put(s.shared, 5, 5);
      lock_rw_unlock(&s.shared->tree->lock);
    }
    for (auto &t : threads) t.join();
    EXPECT_FALSE(tree_worker_is_done(&idle.done));
    EXPECT_EQ(s.shared->tree->idle_count, 0);
    s.drain(s.shared);
  }
}

}  // namespace
