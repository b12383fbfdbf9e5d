// The incumbent state under threads (run under ThreadSanitizer): eight
// workers offer candidates at once, in shared mode and with per-thread
// records merged after each offer, while two readers poll the lock-free
// cutoff and copy the vector; and four workers offering fixed streams in
// turn order accept exactly what the serial replay of those turns accepts.
// A candidate's vector holds its objective in entry 0 and objective + j in
// entry j, so a torn copy shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "mip/incumbent/incumbent.h"
#include "mt_fixture.h"
#include "runtime/mt/locks.h"

namespace {

// Drives one incumbent state from many threads and checks what is left in it. The first test lets
// writers race, then compares the best objective, the history, the update count and the live
// snapshots with totals the writers kept themselves. The second records a serial run and expects
// threads that take turns on a ring to repeat it exactly. The state is inspected and freed only
// after its threads have been joined.
constexpr int32_t kN = 16;

// Snapshots owned by the state: a heap int stands for the norms.
std::atomic<int> g_live_snapshots{0};
// Each copy is a heap int of its own and raises the live count, so a leaked copy leaves the count
// above zero at the end of the test.
int copy_snapshot(const NormSnapshot *from, NormSnapshot **out) {
  *out = reinterpret_cast<NormSnapshot *>(new int(*reinterpret_cast<const int *>(from)));
  g_live_snapshots++;
  return 0;
}
// Expects a snapshot made by copy_snapshot: a null pointer would still lower the count and upset
// the balance.
void free_snapshot(NormSnapshot **s) {
  delete reinterpret_cast<int *>(*s);
  *s = nullptr;
  g_live_snapshots--;
}

// Deterministic candidate objectives, distinct per (thread, index).
double candidate(int t, int i) { return static_cast<double>((i * 7919 + t * 104729) % 100003) + 0.125 * t; }

// The best value covers every offer, accepted or not, so it is the objective the state must end
// with.
struct OfferResult {
  int64_t accepted = 0;
  double best = 1e75;
};

// Offers a fixed stream as thread t. Statuses go along with every third offer and a snapshot with
// every fifth, so accepted candidates come with and without them. With per-thread records each
// offer is followed by a merge, whose results add up in published.
void offer_stream(IncumbentState *s, Environment *env, int t, int count, bool per_thread, OfferResult *out,
                  int64_t *published) {
  std::vector<double> x(kN);
  const int32_t cstat[kN] = {}, rstat[3] = {1, 1, 1};
  // The int lives in this call's frame, so the state can keep it beyond the call only through the
  // copy hook.
  int snapshot = t;
  for (int i = 0; i < count; i++) {
    const double v = candidate(t, i);
    // Thread 2, index 3 gives (23757 + 209458) % 100003 + 0.25 = 33209.25, and entry 15 holds
    // 33224.25. Such multiples of 1/8 are exact in a double, so the checks can compare with
    // equality.
    for (int j = 0; j < kN; j++) x[j] = v + j;
    const bool statuses = i % 3 == 0;
    int32_t accepted = 0;
    incumbent_update(s, env, nullptr, nullptr, t, 0, v, i, i, i, t, x.data(), 0, statuses ? kN : 0,
                     statuses ? cstat : nullptr, statuses ? 3 : 0, statuses ? rstat : nullptr,
                     i % 5 == 0 ? reinterpret_cast<const NormSnapshot *>(&snapshot) : nullptr, 0, &accepted);
    out->accepted += accepted;
    out->best = std::min(out->best, v);
    if (per_thread) *published += incumbent_merge_thread(s, env, t);
  }
}

// Reads the shared record directly, without a lock, so the writers must have finished.
void expect_consistent(IncumbentState *s, double best) {
  EXPECT_EQ(incumbent_get_objective(s), best);
  std::vector<double> x(kN);
  ASSERT_EQ(incumbent_copy_x(nullptr, s, x.data()), 0);
  for (int j = 0; j < kN; j++) EXPECT_EQ(x[j], best + j);
  EXPECT_EQ(incumbent_get_stored_cutoff(s), incumbent_cutoff_from_value(nullptr, s, 0, best));
  const IncumbentRecord *r = s->shared_record;
  // The history holds displaced incumbents, the latest first: each is worse than the final best
  // and objectives rise strictly with the index. The first and last entries show that a vector
  // moved along with its own objective.
  for (int i = 0; i < r->history_count; i++) {
    EXPECT_GT(r->history[i].objective, best);
    EXPECT_EQ(r->history[i].x[0], r->history[i].objective);
    EXPECT_EQ(r->history[i].x[kN - 1], r->history[i].objective + kN - 1);
    if (i > 0) EXPECT_LT(r->history[i - 1].objective, r->history[i].objective);
  }
}

TEST(IncumbentThreads, EightWritersTwoLockFreeReaders) {
  // The hooks are process-wide, so the installed set is saved here and put back at the end.
  const IncumbentHooks installed = incumbent_hooks;
  incumbent_hooks.snapshot_copy = copy_snapshot;
  incumbent_hooks.snapshot_free = free_snapshot;
  for (bool per_thread : {false, true}) {
    SCOPED_TRACE(per_thread ? "per-thread records" : "shared record");
    IncumbentState *s = nullptr;
    ASSERT_EQ(incumbent_state_create_for(nullptr, kN, 1, 0, 0, &s), 0);
    ASSERT_EQ(incumbent_resize_history(nullptr, s, 5), 0);
    // Writers use thread numbers 0 to 7, so eight records must exist before they start.
    if (per_thread) ASSERT_EQ(incumbent_resize_threads(s, 8, nullptr), 0);
    std::atomic<bool> done{false};
    std::atomic<int> reader_faults{0};
    auto reader = [&] {
      TestEnv e;
      std::vector<double> x(kN);
      double last = 1e75;
      while (!done.load()) {
        const double c = incumbent_get_cutoff_unlocked(s);
        if (c > last) reader_faults++;  // cutoffs never rise
        last = c;
        // A failed copy is skipped and not counted as a fault, since a reader may run before the
        // first candidate is accepted.
        if (incumbent_copy_x(e.p(), s, x.data()) == 0)
          for (int j = 1; j < kN; j++)
            if (x[j] != x[0] + j) reader_faults++;
      }
    };
    std::vector<OfferResult> results(8);
    std::vector<int64_t> published(8, 0);
    std::vector<std::thread> threads;
    threads.emplace_back(reader);
    threads.emplace_back(reader);
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; t++)
      writers.emplace_back([&, t] {
        TestEnv e;
        offer_stream(s, e.p(), t, 2000, per_thread, &results[t], &published[t]);
      });
    for (auto &w : writers) w.join();
    // Set only after the writers are joined, so that the readers keep polling through all the
    // writing.
    done = true;
    for (auto &r : threads) r.join();
    EXPECT_EQ(reader_faults.load(), 0);

    double best = 1e75;
    int64_t changes = 0;
    for (int t = 0; t < 8; t++) {
      best = std::min(best, results[t].best);
      // With per-thread records an offer may be accepted there without changing the shared record,
      // so the merges that published something are counted instead.
      changes += per_thread ? published[t] : results[t].accepted;
    }
    expect_consistent(s, best);
    EXPECT_EQ(incumbent_get_update_count(s), changes) << "one count per change of the shared record";
    if (per_thread) ASSERT_EQ(incumbent_resize_threads(s, 1, nullptr), 0);
    incumbent_state_free(&s, nullptr);
    EXPECT_EQ(g_live_snapshots.load(), 0) << "every snapshot copy freed once";
  }
  incumbent_hooks = installed;
}

// One accepted candidate as the log records it.
struct Acceptance {
  // Compared field by field, so a replay must accept the same values from the same threads at the
  // same indices, in the same order.
  double objective;
  int32_t thread;
  int64_t node_count;
  bool operator==(const Acceptance &) const = default;
};
struct Replay {
  std::vector<Acceptance> accepted;
  std::vector<double> history;
};

constexpr int kRounds = 300;
// Falls by one a round with a jump of 0 to 22 on top, so that later offers are often worse than
// the incumbent. Thread 1 offers 990 + 13 - 0.5 = 1002.5 at index 10 and 989 + 4 - 0.5 = 992.5 at
// index 11.
double stream_value(int t, int i) { return 1000.0 - i + ((i * 37 + t * 11) % 23) - 0.5 * t; }

// The log has no lock of its own: callers must hold the turn, or be the only thread, while this
// runs.
void offer_turn(IncumbentState *s, Environment *env, int t, int i, Replay *log) {
  std::vector<double> x(kN, stream_value(t, i));
  int32_t accepted = 0;
  incumbent_update(s, env, nullptr, nullptr, t, 1, stream_value(t, i), i, i + 1000, i, 0, x.data(), 0, 0, nullptr,
                   0, nullptr, nullptr, 0, &accepted);
  if (accepted) log->accepted.push_back({stream_value(t, i), t, i});
}

// Adds the objectives left in the history to the log and frees the state, so the caller's pointer
// is dead afterwards.
Replay finish(IncumbentState *s, Replay log) {
  for (int i = 0; i < s->shared_record->history_count; i++) log.history.push_back(s->shared_record->history[i].objective);
  incumbent_state_free(&s, nullptr);
  return log;
}

TEST(IncumbentThreads, TurnOrderMatchesTheSerialReplay) {
  auto fresh = [] {
    IncumbentState *s = nullptr;
    EXPECT_EQ(incumbent_state_create_for(nullptr, kN, 1, 0, 0, &s), 0);
    EXPECT_EQ(incumbent_resize_history(nullptr, s, 4), 0);
    return s;
  };
  Replay serial;
  {
    IncumbentState *s = fresh();
    TestEnv e;
    // Threads 0 to 3 within each round is the order in which the ring passes the turn, which makes
    // this run the reference.
    for (int i = 0; i < kRounds; i++)
      for (int t = 0; t < 4; t++) offer_turn(s, e.p(), t, i, &serial);
    serial = finish(s, serial);
  }
  // Guards against an empty comparison: with hardly any acceptances the runs would agree without
  // showing much.
  ASSERT_GT(serial.accepted.size(), 10u);
  for (int run = 0; run < 20; run++) {
    IncumbentState *s = fresh();
    TestEnv root;
    TurnRing ring;
    ASSERT_EQ(lock_turns_init(root.p(), &ring, 4), 0);
    Replay log;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; t++)
      workers.emplace_back([&, t] {
        TestEnv e;
        for (int i = 0; i < kRounds; i++) {
          // The turn spans both the offer and its log entry; passing it earlier would let another
          // thread append at the same time.
          lock_turn_wait(&ring, t, e.p());
          offer_turn(s, e.p(), t, i, &log);
          lock_turn_pass(&ring, t, e.p());
        }
      });
    for (auto &w : workers) w.join();
    // The ring may go only once the workers are joined, since they wait on it until their last
    // round.
    lock_turns_destroy(&ring, nullptr);
    log = finish(s, log);
    ASSERT_EQ(log.accepted, serial.accepted) << "run " << run;
    ASSERT_EQ(log.history, serial.history) << "run " << run;
  }
}

}  // namespace
