// The incumbent state: cutoff rules, updates with their history and pool
// offers, per-thread records and their merge, worker copies, copy-outs and
// allocation failures. Expected values are worked out by hand from the
// rules (the comments give the arithmetic).
#include <cmath>
#include <string>
#include <vector>

#include "mip/incumbent/incumbent.h"
#include "mip_fixture.h"
#include "runtime/mt/locks.h"

namespace {

// Counts the pool offers the state makes.
int g_pool_offers = 0;
double g_pool_last = 0;
// Takes the place of the pool_add hook. It reports success and touches neither the problem nor the
// pool, so a test can count offers without a real solution pool.
int count_pool_offer(Environment *, Problem *, SolutionPool *, const double *, double objective) {
  g_pool_offers++;
  g_pool_last = objective;
  return 0;
}
// An address with no object behind it. It works only while count_pool_offer, which ignores its
// pool argument, is the installed hook; code that reads the pool needs a real one.
SolutionPool *const kPool = reinterpret_cast<SolutionPool *>(0x10);

// Gives each test a fresh state of kN columns for a minimisation, with both objective differences
// at 0 and one record shared by all updates. Tests then change the state's fields directly where
// they need other settings.
class IncumbentTest : public MipTest {
 protected:
  IncumbentState *s = nullptr;
  decltype(incumbent_hooks.pool_add) installed_pool_add = nullptr;
  // Vectors passed to the state must have this many entries, and so must the column type strings
  // such as "ICCC".
  static constexpr int32_t kN = 4;
  void SetUp() override {
    MipTest::SetUp();
    ASSERT_EQ(incumbent_state_create_for(env, kN, 1, 0.0, 0.0, &s), 0);
    g_pool_offers = 0;
    // The hook table is global to the process, so the installed function is saved before it is
    // replaced and TearDown puts it back. Otherwise later tests would run with the counting stub.
    installed_pool_add = incumbent_hooks.pool_add;
    incumbent_hooks.pool_add = count_pool_offer;
  }
  void TearDown() override {
    incumbent_hooks.pool_add = installed_pool_add;
    incumbent_state_free(&s, nullptr);
    MipTest::TearDown();
  }
  // Offers objective v with the vector (v, v, v, v) from thread t.
  int32_t offer(double v, int32_t t = 0, int32_t force = 0, int32_t stale = 0) {
    std::vector<double> x(kN, v);
    // Starts at neither 0 nor 1, so an update that leaves the flag unwritten fails the caller's
    // comparison instead of passing as a refusal.
    int32_t accepted = -1;
    EXPECT_EQ(incumbent_update(s, env, lp, kPool, t, 0, v, 1, 1, 1, 0, x.data(), stale, 0, nullptr, 0, nullptr,
                               nullptr, force, &accepted),
              0);
    return accepted;
  }
  // Objectives of the shared record's earlier incumbents, in stored order, which is best first.
  // The current incumbent is not among them.
  std::vector<double> history() const {
    std::vector<double> h;
    for (int32_t i = 0; i < s->shared_record->history_count; i++) h.push_back(s->shared_record->history[i].objective);
    return h;
  }
};

// One row of the cutoff table. Form 0 derives the cutoff from an incumbent's value, which with
// exact LPs lies below that value; form 1 treats the value as a user's cutoff and widens it
// slightly upward, also when it is negative.
struct CutoffCase {
  const char *name;
  int form;
  double objdif, relobjdif, step, int_tol, lp_tol, value, expected;
};

TEST_F(IncumbentTest, CutoffRulesFollowTheirArithmetic) {
  const CutoffCase cases[] = {
      {"plain improvement 1e-10 |v|", 0, 0, 0, 0, 1e-5, 0, 100, 100 - 1e-8},
      {"absolute objdif", 0, 2, 0, 0, 1e-5, 0, 100, 98},
      {"objdif at the threshold counts as 0", 0, 1e-11, 0, 0, 1e-5, 0, 100, 100 - 1e-8},
      {"relative objdif", 0, 0, 0.01, 0, 1e-5, 0, 100, 99},
      // c = 10 - 1e-9, t = ceil(9.999999999 - 1e-13) = 10, w = 1e-5 + 9.
      {"step 1 rounds to the lattice", 0, 0, 0, 1, 1e-5, 0, 10, 9.00001},
      // t = ceil(19.999999998) = 20, w = max(1e-6, 0.5e-5) + 0.5 * 19.
      {"step 0.5 tolerance term", 0, 0, 0, 0.5, 1e-5, 0, 10, 9.500005},
      // The step is ignored; c + 2e-8 (|c| + 1).
      {"inexact LPs widen the cutoff", 0, 0, 0, 1, 1e-5, 1e-8, 100,
       (100 - 1e-8) + 2e-8 * (100 - 1e-8 + 1)},
      {"no value stays none", 0, 2, 0, 1, 1e-5, 0, 1e75, 1e75},
      // User form: (v + 1e-10) + |v| 1e-10; the lattice value 10.00001 is larger.
      {"user form with a step", 1, 0, 0, 1, 1e-5, 0, 10, (10 + 1e-10) + 1e-9},
      {"user form on a negative value", 1, 5, 0, 0, 1e-5, 0, -10, -10 + 1e-10 + 1e-9},
      {"user form adds nothing for inexact LPs", 1, 0, 0, 1, 1e-5, 1e-8, 10, (10 + 1e-10) + 1e-9},
  };
  // Every case writes all five settings, so none inherits from the one before. The last case
  // leaves a step of 1 and an LP tolerance of 1e-8 in the state, and the check after the loop
  // relies on that.
  for (const CutoffCase &c : cases) {
    s->objdif = c.objdif;
    s->relobjdif = c.relobjdif;
    s->objective_step = c.step;
    s->int_tolerance = c.int_tol;
    s->lp_tolerance = c.lp_tol;
    EXPECT_NEAR(incumbent_cutoff_from_value(env, s, c.form, c.value), c.expected, 1e-12) << c.name;
  }
  // Same settings as the inexact LP case, by way of the last row: 99.99999999 + 2e-8 *
  // 100.99999999 gives about 100.00000201, so the cutoff ends above the value itself.
  EXPECT_DOUBLE_EQ(incumbent_cutoff_from_value(env, s, 0, 100), (100 - 1e-8) + 2e-8 * (100 - 1e-8 + 1));
  EXPECT_NEAR((100 - 1e-8) + 2e-8 * (100 - 1e-8 + 1), 100.00000201, 1e-9);
}

TEST_F(IncumbentTest, UserCutoffComesFromTheParameterOfTheSense) {
  IncumbentState *max_state = nullptr;
  // Must be set before the state is created, because creation reads the cutoff parameter. The
  // state works in minimisation form, so a lower cutoff of 10 on a maximised objective becomes an
  // upper cutoff of -10, widened to -9.9999999989.
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_CUTLO, 10), 0);
  ASSERT_EQ(incumbent_state_create_for(env, kN, -1, 0, 0, &max_state), 0);
  EXPECT_DOUBLE_EQ(incumbent_get_user_cutoff(max_state), -10 + 1e-10 + 1e-9);
  EXPECT_DOUBLE_EQ(incumbent_get_stored_cutoff(max_state), -10 + 1e-10 + 1e-9);
  incumbent_state_free(&max_state, nullptr);
  // Minimisation ignores the lower cutoff; a cutoff of 1e75 stays none.
  EXPECT_EQ(incumbent_get_user_cutoff(s), 1e75);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_CUTUP, 1e76), 0);
  // The variable is reused, but sense 1 makes this a minimising state, which takes its cutoff from
  // ZRV_PARAM_CUTUP.
  ASSERT_EQ(incumbent_state_create_for(env, kN, 1, 0, 0, &max_state), 0);
  EXPECT_EQ(incumbent_get_user_cutoff(max_state), 1e75);
  EXPECT_EQ(incumbent_get_stored_cutoff(max_state), 1e75);
  incumbent_state_free(&max_state, nullptr);
}

TEST_F(IncumbentTest, FreshStateHasNothing) {
  // The value -7 marks the buffer, so a copy that fails after writing to it would show.
  std::vector<double> x(kN, -7);
  EXPECT_EQ(incumbent_get_objective(s), 1e75);
  EXPECT_EQ(incumbent_exists(s), 0);
  EXPECT_EQ(incumbent_copy_x(env, s, x.data()), ZRVERR_NO_INCUMBENT_VALUES);
  EXPECT_EQ(x[0], -7) << "the caller's buffer is left alone";
  EXPECT_EQ(incumbent_copy_x_or_history(env, s, x.data()), ZRVERR_NO_INCUMBENT_VALUES);
  EXPECT_EQ(incumbent_any_solution(s), 0);
  // Unlike the copying readers, the single entry reader has no error to return and answers 0 when
  // there is no vector.
  EXPECT_EQ(incumbent_get_x_entry(env, s, 1), 0);
  EXPECT_EQ(incumbent_gap_open(env, s, 0), 1);
}

TEST_F(IncumbentTest, UpdatesCompareWithTheSharedObjectiveAndOfferThePool) {
  EXPECT_EQ(offer(10), 1);
  EXPECT_EQ(incumbent_exists(s), 1);
  // With no objdif the required improvement is 1e-10 * 10 = 1e-9, which is why the equal candidate
  // offered next is refused.
  EXPECT_EQ(incumbent_get_stored_cutoff(s), 10 - 1e-9);
  EXPECT_EQ(g_pool_offers, 1);
  EXPECT_EQ(offer(10), 0) << "an equal candidate is refused";
  EXPECT_EQ(offer(12), 0);
  EXPECT_EQ(g_pool_offers, 3) << "refused candidates with their vector still reach the pool";
  EXPECT_EQ(offer(11, 0, 0, 1), 0);
  EXPECT_EQ(g_pool_offers, 3) << "a stale vector is not pooled";
  // Only the first offer counts; the three refused ones leave the update count alone, even those
  // that reached the pool.
  EXPECT_EQ(incumbent_get_update_count(s), 1);

  // The user form gives (20 + 1e-10) + 20 * 1e-10. This lies above the stored cutoff of about 10,
  // so only the user cutoff changes.
  incumbent_apply_user_cutoff(env, s, 20);
  EXPECT_NEAR(incumbent_get_user_cutoff(s), 20 + 1e-10 + 2e-9, 1e-13);
  EXPECT_EQ(incumbent_get_stored_cutoff(s), 10 - 1e-9) << "the stored cutoff never rises";
  EXPECT_EQ(offer(25), 0);
  EXPECT_EQ(g_pool_offers, 3) << "above the user cutoff nothing reaches the pool";
  // With force the user cutoff does not stop a candidate (it still must improve).
  EXPECT_EQ(offer(9, 0, 1), 1);
  EXPECT_EQ(incumbent_get_objective(s), 9);
  std::vector<double> x(kN);
  ASSERT_EQ(incumbent_copy_x(env, s, x.data()), 0);
  EXPECT_EQ(x, std::vector<double>(kN, 9));
}

TEST_F(IncumbentTest, HistoryKeepsTheBestEarlierIncumbentsAndRecyclesVectors) {
  ASSERT_EQ(incumbent_resize_history(env, s, 3), 0);
  // Each accepted offer pushes the incumbent it replaces: 9, 7 and 5 go to the history in turn and
  // 4 stays as the current incumbent.
  for (double v : {9.0, 7.0, 5.0, 4.0}) offer(v);
  EXPECT_EQ(history(), (std::vector<double>{5, 7, 9}));
  // Keeps the address of the vector that is about to drop out. Accepting 3 pushes 4 into the full
  // history and evicts 9, whose buffer then holds the new incumbent.
  const double *vector_of_9 = s->shared_record->history[2].x;
  EXPECT_EQ(offer(3), 1);
  EXPECT_EQ(history(), (std::vector<double>{4, 5, 7}));
  EXPECT_EQ(s->shared_record->x, vector_of_9) << "the oldest entry's vector is reused, nothing allocated";
  EXPECT_EQ(s->shared_record->history[0].x[0], 4);
  EXPECT_EQ(s->shared_record->x[0], 3);

  std::vector<double> six(kN, 6);
  // A direct insert is placed by rank, not by time: 6 goes after 5 and pushes out 7, the worst of
  // the three entries.
  incumbent_history_insert(s, six.data(), 0, nullptr, 6);
  EXPECT_EQ(history(), (std::vector<double>{4, 5, 6}));
  incumbent_history_insert(s, six.data(), 0, nullptr, 8);
  EXPECT_EQ(history(), (std::vector<double>{4, 5, 6})) << "ranking below every entry changes nothing";
  double obj = 0;
  std::vector<double> x(kN);
  ASSERT_EQ(incumbent_copy_history_entry(env, s, 2, x.data(), &obj), 0);
  EXPECT_EQ(obj, 6);
  EXPECT_EQ(x[3], 6);
  // Entries are numbered from 0, so with three entries index 3 is the first one out of range.
  EXPECT_EQ(incumbent_copy_history_entry(env, s, 3, x.data(), &obj), ZRVERR_INDEX_RANGE);

  // Asking for less than the valid entries need is no error; the request is raised to 3, so
  // callers must read the capacity back.
  EXPECT_EQ(incumbent_resize_history(env, s, 0), 0);
  EXPECT_EQ(incumbent_history_capacity(s), 3) << "capacity never drops below the valid entries";
  EXPECT_EQ(incumbent_resize_history(env, s, 5), 0);
  EXPECT_EQ(history(), (std::vector<double>{4, 5, 6}));
  EXPECT_EQ(incumbent_history_capacity(s), 5);
}

TEST_F(IncumbentTest, ValueOnlyUpdatesMarkTheVectorStale) {
  ASSERT_EQ(incumbent_resize_history(env, s, 2), 0);
  offer(10);
  // Only a value arrives, so the vector of 10 no longer matches the incumbent. It moves to the
  // history and the current record is left without a vector, which the strict reader reports as an
  // error while the reader with the history fallback still finds 10.
  incumbent_offer_value(env, s, 0, 8);
  EXPECT_EQ(incumbent_get_objective(s), 8);
  EXPECT_EQ(history(), (std::vector<double>{10})) << "the vector of 10 went to the history";
  EXPECT_EQ(incumbent_has_x(s), 0);
  std::vector<double> x(kN);
  EXPECT_EQ(incumbent_copy_x(env, s, x.data()), ZRVERR_NO_INCUMBENT_VALUES);
  EXPECT_EQ(incumbent_copy_x_or_history(env, s, x.data()), 0);
  EXPECT_EQ(x[0], 10);
  EXPECT_EQ(incumbent_get_x_entry(env, s, 2), 10);
  int64_t copied = -1;
  EXPECT_EQ(incumbent_copy_fresh_x(env, s, x.data(), &copied), ZRVERR_NO_SOLUTION);
  EXPECT_EQ(copied, 0);
  incumbent_offer_value(env, s, 0, 9);
  EXPECT_EQ(incumbent_get_objective(s), 8) << "a value above the stored cutoff is ignored";

  // Gives the record a vector again, so that the simple update that follows has one to make stale.
  offer(7);
  int32_t accepted = 0;
  // Takes the better objective 6.5 but keeps the vector of 7 in place, marked stale. This differs
  // from incumbent_offer_value, after which incumbent_has_x answers 0.
  EXPECT_EQ(incumbent_update_simple(s, env, 0, 1, 2, 3, 6.5, 4, 1, &accepted), 0);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(incumbent_x_is_stale(s), 1);
  EXPECT_EQ(incumbent_has_x(s), 1);
  // The status is 0 although nothing was copied, so a caller must test the copied count before
  // using the buffer.
  EXPECT_EQ(incumbent_copy_fresh_x(env, s, x.data(), &copied), 0);
  EXPECT_EQ(copied, 0) << "a stale vector is not handed out";
  EXPECT_EQ(incumbent_get_tag(s), 1);
  EXPECT_EQ(incumbent_get_node_number(s), 3);
  // The accepted values are 10, 8, 7 and 6.5; the ignored 9 does not count.
  EXPECT_EQ(incumbent_get_update_count(s), 4);
}

TEST_F(IncumbentTest, ThreadRecordsArePublishedByTheMerge) {
  offer(10);
  // Each new thread record starts from the shared incumbent, so thread 2 already knows objective
  // 10 without having offered anything.
  ASSERT_EQ(incumbent_resize_threads(s, 3, nullptr), 0);
  EXPECT_EQ(incumbent_get_thread_objective(s, 2), 10);
  EXPECT_EQ(offer(6, 1), 1);
  // Thread 2 does not see the 6 that thread 1 holds privately, so 7 is still an improvement on the
  // 10 it knows.
  EXPECT_EQ(offer(7, 2), 1);
  EXPECT_EQ(offer(8, 1), 0) << "a thread's candidate must beat its own record";
  EXPECT_EQ(incumbent_get_objective(s), 10) << "nothing is shared before the merge";
  EXPECT_EQ(incumbent_get_update_count(s), 1);
  EXPECT_EQ(incumbent_merge_thread(s, env, 0), 0);
  EXPECT_EQ(incumbent_merge_thread(s, env, 2), 1);
  // A merge exchanges the two records. Thread 2 has already published 7, so publishing 6 leaves
  // thread 1 with that 7, and merging it again finds nothing better than the shared value.
  EXPECT_EQ(incumbent_merge_thread(s, env, 1), 1);
  EXPECT_EQ(incumbent_get_objective(s), 6);
  EXPECT_EQ(incumbent_get_thread_objective(s, 1), 7) << "the thread holds the previous shared incumbent";
  EXPECT_EQ(incumbent_merge_thread(s, env, 1), 0);
  EXPECT_EQ(incumbent_get_update_count(s), 3);
  std::vector<double> x(kN);
  ASSERT_EQ(incumbent_copy_x(env, s, x.data()), 0);
  EXPECT_EQ(x[0], 6);
  // Thread 2 handed over its 7 and no longer holds the best value itself; the shared 6 is what
  // refuses 6.5.
  EXPECT_EQ(offer(6.5, 2), 0) << "the shared objective decides first";
  // Back with one thread, an offer goes straight to the shared record and needs no merge.
  ASSERT_EQ(incumbent_resize_threads(s, 1, nullptr), 0);
  EXPECT_EQ(incumbent_get_thread_count(s), 1);
  EXPECT_EQ(offer(5), 1);
}

// The listeners of the state's events: what each saw, in the order they
// acted. Each reads the incumbent through the locked readers, as another
// worker or a callback would: a read the writer's lock would refuse.
struct Heard {
  int32_t kind;
  char who;
  double objective, cutoff, read_objective, read_cutoff;
};
// Global because the listeners are plain functions that get no handle of their own to write
// through.
std::vector<Heard> g_heard;
void hear(char who, Environment *env, const IncumbentEvent *e) {
  std::vector<double> x(e->state->column_count);
  const double read_cutoff = incumbent_get_cutoff(env, e->state);
  const int copied = incumbent_copy_x(env, e->state, x.data());
  // offer() fills the vector with its objective, so x[0] tells which incumbent the listener could
  // read. A value of -1 means that no vector could be copied, as after a value-only update.
  g_heard.push_back({e->kind, who, e->objective, e->stored_cutoff, copied == 0 ? x[0] : -1, read_cutoff});
}
void hear_order(Environment *env, const IncumbentEvent *e) { hear('o', env, e); }
void hear_fix(Environment *env, const IncumbentEvent *e) { hear('f', env, e); }
void hear_prune(Environment *env, const IncumbentEvent *e) { hear('p', env, e); }
// Runs twice in the test below, once by hand and once from the guard's destructor, so the second
// pass asks to remove functions that are no longer registered.
void unlisten_all() {
  incumbent_unlisten(hear_order);
  incumbent_unlisten(hear_fix);
  incumbent_unlisten(hear_prune);
}

TEST_F(IncumbentTest, ChangesPublishEventsToTheirListenersAfterTheLock) {
  const uint32_t kNew = incumbent_event_bit(INCUMBENT_EVENT_NEW_INCUMBENT);
  const uint32_t kLowered = incumbent_event_bit(INCUMBENT_EVENT_CUTOFF_LOWERED);
  g_heard.clear();
  // Listeners are registered apart from any state, so freeing the state does not remove them. The
  // destructor does so even when an ASSERT leaves the test early.
  struct Unlisten {
    ~Unlisten() { unlisten_all(); }
  } unlisten;
  // Subscribed out of order: they act by stage.
  ASSERT_EQ(incumbent_listen(kNew | kLowered, INCUMBENT_STAGE_PRUNE, hear_prune), 0);
  ASSERT_EQ(incumbent_listen(kNew, INCUMBENT_STAGE_ORDER, hear_order), 0);
  ASSERT_EQ(incumbent_listen(kNew, INCUMBENT_STAGE_FIX, hear_fix), 0);
  EXPECT_EQ(incumbent_listen(kNew, INCUMBENT_STAGE_FIX, nullptr), ZRVERR_BAD_ARGUMENT);

  // Joins event kind and listener in the order heard, for example "1o1f1p", and clears the record,
  // so each call covers only the events since the last one. Checks on g_heard itself must come
  // before it.
  const auto kinds = [] {
    std::string k;
    for (const Heard &h : g_heard) k += std::to_string(h.kind) + h.who;
    g_heard.clear();
    return k;
  };
  EXPECT_EQ(offer(10), 1);
  ASSERT_EQ(g_heard.size(), 3u);
  for (const Heard &h : g_heard) {
    EXPECT_EQ(h.objective, 10);
    EXPECT_EQ(h.cutoff, incumbent_get_stored_cutoff(s));
    EXPECT_EQ(h.read_objective, 10) << "the listener finds the new incumbent";
    EXPECT_EQ(h.read_cutoff, incumbent_get_cutoff_unlocked(s));
  }
  EXPECT_EQ(kinds(), "1o1f1p");
  EXPECT_EQ(offer(11), 0);
  EXPECT_EQ(kinds(), "") << "a candidate not taken changes nothing";
  // A value without a vector is a new incumbent too. The stored cutoff falls with it, yet the
  // prune listener, subscribed to both kinds, hears a single event of kind 1.
  incumbent_offer_value(env, s, 0, 9);
  EXPECT_EQ(kinds(), "1o1f1p");
  int32_t accepted = 0;
  EXPECT_EQ(incumbent_update_simple(s, env, 0, 0, 0, 0, 8, 0, 0, &accepted), 0);
  EXPECT_EQ(kinds(), "1o1f1p");

  // The cutoff changes: an event only when the stored cutoff falls.
  incumbent_apply_user_cutoff(env, s, 1e75);
  EXPECT_EQ(kinds(), "");
  // The user form of 5 is 5.0000000006, below the cutoff of the incumbent 8, so the stored cutoff
  // falls. Only the prune listener subscribed to that kind.
  incumbent_apply_user_cutoff(env, s, 5);
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].cutoff, incumbent_get_stored_cutoff(s));
  EXPECT_LT(g_heard[0].cutoff, 5.1);
  EXPECT_EQ(kinds(), "2p");
  incumbent_refresh_cutoff(env, s, 1e75);
  EXPECT_EQ(kinds(), "") << "the incumbent's cutoff is above the user's";

  // Per-thread mode: the thread's record is private until the merge
  // publishes it.
  ASSERT_EQ(incumbent_resize_threads(s, 2, nullptr), 0);
  EXPECT_EQ(offer(4, 1), 1);
  EXPECT_EQ(kinds(), "");
  EXPECT_EQ(incumbent_merge_thread(s, env, 1), 1);
  EXPECT_EQ(kinds(), "1o1f1p");

  unlisten_all();
  ASSERT_EQ(incumbent_resize_threads(s, 1, nullptr), 0);
  EXPECT_EQ(offer(3), 1);
  EXPECT_EQ(kinds(), "");
}

TEST_F(IncumbentTest, WorkerCopyInheritsIncumbentCutoffsAndHistory) {
  ASSERT_EQ(incumbent_resize_history(env, s, 4), 0);
  // An objdif of 1 puts the cutoff one below each incumbent: 9 after the offer of 10, then 7 after
  // the offer of 8. The copy must show the same 7.
  s->objdif = 1;
  offer(10);
  offer(8);
  incumbent_apply_user_cutoff(env, s, 50);
  IncumbentState *w = nullptr;
  ASSERT_EQ(incumbent_state_copy(env, s, &w), 0);
  EXPECT_EQ(incumbent_get_objective(w), 8);
  EXPECT_EQ(incumbent_get_stored_cutoff(w), 7);
  EXPECT_EQ(incumbent_get_user_cutoff(w), incumbent_get_user_cutoff(s));
  EXPECT_EQ(w->objdif, 1);
  EXPECT_EQ(incumbent_get_update_count(w), 2);
  EXPECT_EQ(incumbent_history_capacity(w), 4);
  ASSERT_EQ(incumbent_history_count(w), 1);
  EXPECT_EQ(w->shared_record->history[0].objective, 10);
  // Entries taken over from the source are marked, and the copy also notes how many pushes the
  // source's history had seen at that moment.
  EXPECT_EQ(w->shared_record->history[0].inherited, 1);
  EXPECT_EQ(w->shared_record->history_seen, s->shared_record->history_pushes);
  std::vector<double> x(kN);
  ASSERT_EQ(incumbent_copy_x(env, w, x.data()), 0);
  EXPECT_EQ(x[1], 8);
  // The copy owns its own vector, so the two states can be updated and freed independently.
  EXPECT_EQ(w->shared_record->x == s->shared_record->x, false);
  incumbent_state_free(&w, nullptr);
  EXPECT_EQ(w, nullptr);
}

TEST_F(IncumbentTest, CopyOutReportsShortStatusArrays) {
  const int32_t cstat[4] = {1, 0, 2, 1}, rstat[2] = {0, 1};
  std::vector<double> x(kN, 3);
  ASSERT_EQ(incumbent_update(s, env, lp, nullptr, 0, 0, 3, 0, 0, 0, 0, x.data(), 0, 4, cstat, 2, rstat, nullptr, 0,
                             nullptr),
            0);
  // On input the sizes are the capacities of the arrays, on output the number of entries. A column
  // array too short gives the shortfall as a negative number, 2 - 4 = -2, with the part that fits
  // filled in; objective and row statuses are still delivered.
  int32_t csize = 2, rsize = 5;
  int32_t cout[2] = {-1, -1}, rout[5] = {-1, -1, -1, -1, -1};
  double obj = 0;
  EXPECT_EQ(incumbent_copy_out(env, s, &obj, x.data(), &csize, cout, &rsize, rout), ZRVERR_ARRAY_TOO_SHORT);
  EXPECT_EQ(csize, -2);
  EXPECT_EQ(cout[0], 1);
  EXPECT_EQ(cout[1], 0);
  EXPECT_EQ(rsize, 2);
  EXPECT_EQ(rout[1], 1);
  EXPECT_EQ(rout[2], -1);
  EXPECT_EQ(obj, 3);
  // One status array alone drops both.
  ASSERT_EQ(incumbent_update(s, env, lp, nullptr, 0, 0, 2, 0, 0, 0, 0, x.data(), 0, 4, cstat, 0, nullptr, nullptr, 0,
                             nullptr),
            0);
  csize = 4;
  EXPECT_EQ(incumbent_copy_out(env, s, nullptr, nullptr, &csize, cout, nullptr, nullptr), 0);
  EXPECT_EQ(csize, 0);
}

TEST_F(IncumbentTest, CutoffQueriesAndGapTest) {
  offer(-200);
  s->pool_rel_gap = 0.01;
  s->pool_abs_gap = 1e75;
  // One percent of 200 above the incumbent is -198, and the widening by 1e-10 * 198 adds 1.98e-8.
  // The absolute gap of 1e75 sets no limit here.
  EXPECT_NEAR(incumbent_pool_gap_cutoff(s), -198 + 1.98e-8, 1e-12);
  s->pool_abs_gap = 1;
  // The tighter gap wins: the absolute gap of 1 gives -199, below the -198 of the relative one.
  EXPECT_NEAR(incumbent_pool_gap_cutoff(s), -199 + 1.99e-8, 1e-12);
  s->heuristic_pool_cutoff = 1;
  EXPECT_NEAR(incumbent_heuristic_cutoff(s), -199 + 1.99e-8, 1e-12);
  incumbent_apply_user_cutoff(env, s, -199.5);
  EXPECT_NEAR(incumbent_pool_gap_cutoff(s), -199.5, 1e-6) << "capped by the user cutoff";
  // With this switch off the incumbent no longer prunes: the cutoff falls back to the user's, and
  // the pruning objective reads as none.
  s->prune_with_incumbent = 0;
  EXPECT_EQ(incumbent_get_cutoff(env, s), incumbent_get_user_cutoff(s));
  EXPECT_EQ(incumbent_get_pruning_objective(s), 1e75);
  s->prune_with_incumbent = 1;
  EXPECT_EQ(incumbent_get_cutoff(env, s), incumbent_get_stored_cutoff(s));
  s->lp_cutoff_mode = 1;
  EXPECT_EQ(incumbent_get_lp_cutoff(s), incumbent_get_user_cutoff(s));

  // Gap tolerances: an absolute gap equal to the tolerance counts as closed.
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPGAP, 0), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPAGAP, 1), 0);
  // The incumbent is -200, so a bound of -201 leaves a gap of exactly 1, while -201.5 leaves 1.5
  // and stays open until the polishing gap of 10 applies.
  EXPECT_EQ(incumbent_gap_open(env, s, -201), 0);
  EXPECT_EQ(incumbent_gap_open(env, s, -201.5), 1);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHAFTEREPAGAP, 10), 0);
  EXPECT_EQ(incumbent_gap_open(env, s, -201.5), 0) << "a solution exists: the polishing gap applies";

  IncumbentState *empty = nullptr;
  ASSERT_EQ(incumbent_state_create_for(env, kN, 1, 0, 0, &empty), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPAGAP, 0), 0);
  // Sets an objective of 5 without a vector. Against the bound 4 the gap is 1, which the polishing
  // gap of 10 would close, but EPAGAP is now 0 and the polishing gap needs a solution.
  incumbent_set_objective_tag(env, empty, 0, 5);
  EXPECT_EQ(incumbent_gap_open(env, empty, 4), 1) << "no vector yet: polishing gaps do not close it";
  incumbent_state_free(&empty, nullptr);
}

TEST_F(IncumbentTest, IntegralityViolationOverIntegerColumns) {
  const double x[kN] = {2.9999999, 2.5, 0.3, 1.75};
  ASSERT_EQ(incumbent_update(s, env, nullptr, nullptr, 0, 0, 1, 0, 0, 0, 0, x, 0, 0, nullptr, 0, nullptr, nullptr, 0,
                             nullptr),
            0);
  // Only x0 is checked: it lies 1e-7 from 3, within the tolerance, and counts as 0. The fractional
  // entries belong to continuous columns and are skipped.
  EXPECT_EQ(incumbent_max_integrality_violation(env, s, "ICCC", 1e-5), 0);
  EXPECT_EQ(incumbent_max_integrality_violation(env, s, "IICC", 1e-5), 0.5);
  EXPECT_DOUBLE_EQ(incumbent_max_integrality_violation(env, s, "CCCB", 1e-5), 0.25);
}

TEST_F(IncumbentTest, AllocationFailuresLeaveNothingBehind) {
  offer(4);
  ASSERT_EQ(incumbent_resize_history(env, s, 2), 0);
  offer(3);
  // Each round lets a later allocation fail. Once k exceeds what a call allocates, the call
  // succeeds, so every check accepts either full success or the state as it was before.
  for (int64_t k = 1; k < 40; k++) {
    IncumbentState *t = nullptr;
    mem_fail_after(k);
    const int st = incumbent_state_create_for(env, kN, 1, 0, 0, &t);
    // Disarmed straight after the call, so that the checks and the cleanup do not run into the
    // planned failure.
    mem_fail_after(0);
    EXPECT_TRUE(st == 0 || (st == ZRVERR_NO_MEMORY && t == nullptr)) << k;
    incumbent_state_free(&t, nullptr);

    mem_fail_after(k);
    const int cst = incumbent_state_copy(env, s, &t);
    mem_fail_after(0);
    EXPECT_TRUE(cst == 0 || (cst == ZRVERR_NO_MEMORY && t == nullptr)) << k;
    incumbent_state_free(&t, nullptr);

    mem_fail_after(k);
    const int rst = incumbent_resize_threads(s, 4, nullptr);
    mem_fail_after(0);
    EXPECT_EQ(incumbent_get_thread_count(s), rst == 0 ? 4 : 1) << k;
    // Undoes a resize that succeeded, so that the next round starts again from one thread; the
    // history is set back to capacity 2 for the same reason.
    incumbent_resize_threads(s, 1, nullptr);

    mem_fail_after(k);
    const int hst = incumbent_resize_history(env, s, 6);
    mem_fail_after(0);
    EXPECT_EQ(incumbent_history_capacity(s), hst == 0 ? 6 : 2) << k;
    EXPECT_EQ(history(), (std::vector<double>{4}));
    ASSERT_EQ(incumbent_resize_history(env, s, 2), 0);
  }
}

}  // namespace
