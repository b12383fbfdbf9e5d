// The tasks of one probing run and their staged exchange (see probe_tasks.h).
#include "mip/prop/probe_tasks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/root_bound_fixing.h"
#include "mip/prop/aggregation_forest.h"
#include "mip/prop/clique_pass_pacing.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/probe_sequence.h"
#include "mip/prop/propagation_queue.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "runtime/errors.h"
#include "runtime/mt/locks.h"

namespace {

// A bound counts as moved in the exchange beyond this.
constexpr double kMergeTol = 1e-6;
// Work value that ends the run: run_stages reports it for a task with a failing status, and since
// the shared work is a maximum, every task then breaks at the same stop test.
constexpr double kStopWork = 1e75;

// Asks for at least one element, so an empty problem (m = 0) still makes a real request and the
// callers can read a null result as out of memory.
template <class T> T *take(int64_t count) {
  return static_cast<T *>(mem_alloc(sizeof(T) * static_cast<uint64_t>(count > 0 ? count : 1)));
}

// What one task owns for the run.
struct TaskOwn {
  Environment *env = nullptr;
  // Indices 0 and 1 follow the lower bounds, 2 and 3 the upper ones, so a trial k uses the pair k
  // and k + 2.
  RevArray rev[4];
  // The queues' arrays when the task does not borrow the control record's.
  int32_t *queue_block[4] = {};
  // These point into the control record's buffers for task 0 and into queue_block for the other
  // tasks.
  PropQueue rows{}, lits{};
  ProbeTaskArrays arrays{};
  int32_t *scratch = nullptr;
  int32_t *list_cols = nullptr;
  char *list_senses = nullptr;
  double *list_values = nullptr;
  int32_t *slack_rows = nullptr;
  int32_t *slack_trials = nullptr;
  double *slack_values = nullptr;
  // The private copy of a parallel task.
  ProbeWork copy{};
  double *lower = nullptr, *upper = nullptr;
  double *act_min = nullptr, *act_max = nullptr;
  int32_t *inf_min = nullptr, *inf_max = nullptr;
  char *senses = nullptr;
  int32_t *gub_fix = nullptr;
  CliqueTable *cliques = nullptr;
  int32_t shared_first_clique = 0;  // the shared table's clique count as the run began
  ImplicationTable *impls = nullptr;
  AggForest *aggs = nullptr;
  RootBoundRecord *rc = nullptr;

  // The trails are cleared here because the destructor hands them to prop_rev_free even when the
  // setup stopped before they were created.
  explicit TaskOwn(Environment *e) : env(e) {
    for (RevArray &r : rev) prop_rev_clear(&r);
  }
  // Runs on each way out of the scope in probe_task, also after a setup that failed halfway, when
  // the members not yet reached are still null. Buffers borrowed from the control record are never
  // stored in queue_block, so they stay with their owner.
  ~TaskOwn() {
    for (RevArray &r : rev) prop_rev_free(env, &r);
    for (int32_t *&b : queue_block) mem_free(&b);
    mem_free(&scratch);
    mem_free(&list_cols);
    mem_free(&list_senses);
    mem_free(&list_values);
    mem_free(&slack_rows);
    mem_free(&slack_trials);
    mem_free(&slack_values);
    mem_free(&lower);
    mem_free(&upper);
    mem_free(&act_min);
    mem_free(&act_max);
    mem_free(&inf_min);
    mem_free(&inf_max);
    mem_free(&senses);
    mem_free(&gub_fix);
    clique_table_free(&cliques);
    impl_table_free(&impls);
    prop_agg_free(&aggs);
    mipdata_rtbound_free(&rc);
  }
  // A copy would free the same arrays twice, and the work record, queues and lists inside hold raw
  // pointers into this object's own blocks.
  TaskOwn(const TaskOwn &) = delete;
  TaskOwn &operator=(const TaskOwn &) = delete;
};

// The private copy of the shared work record: bounds, activities, senses
// and the fixing buffer copied, the tables the trials add to new and empty.
int make_private_copy(Environment *env, const ProbeWork *shared, TaskOwn *o) {
  const int32_t n = shared->view.col_count, m = shared->view.row_count;
  TickCounter *ticks = env_counter(env);
  // The plain struct copy leaves every pointer aimed at the shared record. The ones a trial writes
  // through are redirected further down, after their arrays are filled; a new writable field in
  // ProbeWork needs the same treatment.
  o->copy = *shared;
  // Bounds cover the n columns followed by the m row slacks, so the slack of row i sits at n + i.
  const int64_t nm = int64_t{n} + m;
  if (!(o->lower = take<double>(nm)) || !(o->upper = take<double>(nm)) || !(o->act_min = take<double>(m + 1)) ||
      !(o->act_max = take<double>(m + 1)) || !(o->inf_min = take<int32_t>(m + 1)) ||
      !(o->inf_max = take<int32_t>(m + 1)) || !(o->senses = take<char>(m)) || !(o->gub_fix = take<int32_t>(n + 2)))
    return ZRVERR_NO_MEMORY;
  std::memcpy(o->lower, shared->view.lower, sizeof(double) * static_cast<size_t>(nm));
  std::memcpy(o->upper, shared->view.upper, sizeof(double) * static_cast<size_t>(nm));
  std::memcpy(o->act_min, shared->act_min, sizeof(double) * static_cast<size_t>(m));
  std::memcpy(o->act_max, shared->act_max, sizeof(double) * static_cast<size_t>(m));
  std::memcpy(o->inf_min, shared->inf_min, sizeof(int32_t) * static_cast<size_t>(m));
  std::memcpy(o->inf_max, shared->inf_max, sizeof(int32_t) * static_cast<size_t>(m));
  if (m > 0) std::memcpy(o->senses, shared->senses, static_cast<size_t>(m));
  if (shared->new_cliques) {
    // The private table starts empty so that a merge hands over just this task's finds. The shared
    // count is taken before the start latch, and transfer_cliques later looks for duplicates from
    // that clique on.
    if (int st = clique_table_create(&o->cliques, n, 0, ticks)) return st;
    o->shared_first_clique = clique_table_count(shared->new_cliques);
  }
  if (shared->new_impls) {
    const ImplicationTable *s = shared->new_impls;
    if (int st = impl_table_create(env, &o->impls, s->row_count, s->column_count)) return st;
  }
  if (shared->aggs)
    if (int st = prop_agg_create(&o->aggs, m, prop_agg_capacity(shared->aggs), 0, ticks)) return st;
  // Unlike the clique, implication and aggregation tables, this record starts as a copy of the
  // shared one.
  if (shared->rc_bounds)
    if (int st = mipdata_rtbound_copy(env, &o->rc, shared->rc_bounds)) return st;
  ProbeWork &w = o->copy;
  w.view.lower = o->lower;
  w.view.upper = o->upper;
  // Both sense pointers must name the same array, or a row turned into an equality through one
  // would keep its old sense when read through the other.
  w.view.row_senses = o->senses;
  w.senses = o->senses;
  w.act_min = o->act_min;
  w.act_max = o->act_max;
  w.inf_min = o->inf_min;
  w.inf_max = o->inf_max;
  // Where the shared record has no such table the private pointer is null as well, and
  // merge_results skips that part.
  w.new_cliques = o->cliques;
  w.new_impls = o->impls;
  w.aggs = o->aggs;
  w.rc_bounds = o->rc;
  // Only the space is private; no entries are brought over. Without a shared list the pointer
  // stays null and the buffer is unused.
  if (shared->gub_fix_list) {
    w.gub_fix_list = o->gub_fix;
    w.gub_fix_capacity = n + 2;
  }
  // Set outside the test so that the view and the record agree on the list in both cases.
  w.view.gub_fix_list = w.gub_fix_list;
  w.ticks = ticks;
  return 0;
}

// Queues, work arrays and trails of one task over the work record it probes.
int make_task_arrays(Environment *env, const ProbeTask *t, ProbeWork *w, TaskOwn *o) {
  // w is the record this task probes, so a parallel task must have its private copy ready before
  // this call: the trails below are bound to the bound arrays of w.
  const int32_t n = w->view.col_count, m = w->view.row_count;
  MipControl *control = t->control;
  TickCounter *ticks = env_counter(env);
  const int32_t row_size = control->row_work_size, col_size = control->col_work_size;
  int32_t *buffers[4] = {control->row_work_a, control->row_work_b, control->col_work_a, control->col_work_b};
  // Task 0 borrows the control record's buffers; the others run at the same time and need blocks
  // of their own. The first two are sized for rows, the last two for columns.
  if (t->task_index > 0) {
    for (int k = 0; k < 4; ++k) {
      if (!(o->queue_block[k] = take<int32_t>(k < 2 ? row_size : col_size))) return ZRVERR_NO_MEMORY;
      buffers[k] = o->queue_block[k];
    }
  }
  prop_queue_init(&o->rows, row_size, buffers[0], buffers[1], ticks);
  prop_queue_init(&o->lits, col_size, buffers[2], buffers[3], ticks);
  // Computed in 64 bits so that doubling cannot overflow. With n = 3 and m = 2 the forced-change
  // list holds 6 entries, the slack list 6 and the scratch max(3, 4) = 4.
  const int64_t two_n = 2 * int64_t{n}, slack_cap = 2 * int64_t{m} + 2;
  if (!(o->scratch = take<int32_t>(std::max<int64_t>(n, 2 * int64_t{m}))) || !(o->list_cols = take<int32_t>(two_n)) ||
      !(o->list_senses = take<char>(two_n)) || !(o->list_values = take<double>(two_n)) ||
      !(o->slack_rows = take<int32_t>(slack_cap)) || !(o->slack_trials = take<int32_t>(slack_cap)) ||
      !(o->slack_values = take<double>(slack_cap)))
    return ZRVERR_NO_MEMORY;
  // The row-slack scan finds its rows in a position per row checked against
  // its own list: any stored value is safe, a slot never written is not.
  std::fill_n(o->scratch, std::max<int64_t>(n, 2 * int64_t{m}), -1);
  o->arrays.scratch = o->scratch;
  o->arrays.list = ProbeResultList{0, static_cast<int32_t>(two_n), o->list_cols, o->list_senses, o->list_values};
  o->arrays.slacks = ProbeSlackList{0, static_cast<int32_t>(slack_cap), o->slack_rows, o->slack_trials,
                                    o->slack_values};
  const int32_t size = n + m;
  // Each trail spans columns and slacks, n + m entries, since a trial can move the bounds of both.
  for (int k = 0; k < 4; ++k)
    if (int st = prop_rev_create(env, &o->rev[k], size, k < 2 ? w->view.lower : w->view.upper)) return st;
  return 0;
}

// The result points into the task's own queues, trails and arrays, so it must not outlive them.
// agg_snapshot is left at 0 here; run_stages sets it anew for each stage.
ProbeSequenceInput sequence_input(Environment *env, const ProbeTask *t, ProbeWork *w, TaskOwn *o,
                                  uint64_t *progress_mark) {
  ProbeSequenceInput in{};
  in.env = env;
  in.lp = t->problem;
  in.solve = t->solve;
  in.work = w;
  in.rev = o->rev;
  in.rows = &o->rows;
  in.lits = &o->lits;
  in.marks = t->marks;
  in.lp_x = t->lp_x;
  in.caller_watch = t->caller_watch;
  in.probe_watch = t->probe_watch;
  in.level = t->level;
  in.mode = t->mode;
  in.sense_ok = t->sense_ok;
  in.display = t->display;
  in.parallel = t->task_count > 1;
  in.arrays = &o->arrays;
  in.cand_count = t->cand_count;
  in.cand = t->cand;
  in.clique_budget = t->clique_budget;
  in.work_limit = t->work_limit;
  in.time_limit = t->time_limit;
  in.tick_limit = t->tick_limit;
  in.progress_mark = progress_mark;
  return in;
}

// A pair of literals as one key, the smaller literal first.
uint64_t pair_key(const int32_t *lits) {
  // Ordering the two makes (7, 3) and (3, 7) the same key, 3 * 2^32 + 7 = 12884901895. The
  // unsigned casts keep a sign bit of the low half from spreading into the high half.
  const int32_t a = std::min(lits[0], lits[1]), b = std::max(lits[0], lits[1]);
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// The task's cliques into the shared table while its literal total is below
// the budget, then the private table cleared. Tasks probing in the same
// stage find the same pair from its two ends (each from its own column):
// a pair of the probing kind that the shared table gained since the run
// began (cliques first ..) or that this transfer added already is left out.
int transfer_cliques(CliqueTable *shared, CliqueTable **own, int32_t first, int64_t budget, TickCounter *ticks) {
  const CliqueTable *s = clique_table_storage(*own);
  try {
    std::vector<uint64_t> held;
    for (int32_t c = first; c < clique_table_count(shared); ++c)
      if (clique_table_size_of(shared, c) == 2 && clique_table_kind_of(shared, c) == CLIQUE_KIND_PROBING)
        held.push_back(pair_key(clique_table_literals_of(shared, c)));
    std::sort(held.begin(), held.end());
    // From here held has two parts, each sorted by itself: the old pairs before old_count and the
    // pairs added now after it. The whole is not sorted, so every search must stay within one
    // part.
    const size_t old_count = held.size();
    uint64_t work = held.size() + 1;
    // The budget is tested before each clique, so the clique that crosses it is still added whole.
    // Cliques after that point are dropped when the private table is cleared.
    for (int32_t i = 0; i < s->clique_count && shared->literal_total < budget; ++i) {
      const int32_t size = s->clique_sizes[i];
      const int32_t *lits = s->clique_literals[i];
      // Larger cliques and pairs of another kind are added without a duplicate test.
      if (size == 2 && s->clique_kinds[i] == CLIQUE_KIND_PROBING) {
        const uint64_t key = pair_key(lits);
        ++work;
        if (std::binary_search(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(old_count), key)) continue;
        // Pairs added by this transfer: few, kept sorted after the old ones.
        auto added = std::lower_bound(held.begin() + static_cast<std::ptrdiff_t>(old_count), held.end(), key);
        if (added != held.end() && *added == key) continue;
        // The search position doubles as the insertion point, which keeps the second part sorted.
        // Inserting may move the storage, so the iterators are built again from begin() for each
        // pair.
        held.insert(added, key);
      }
      if (int st = clique_table_add(shared, size, lits, s->clique_kinds[i], nullptr, ticks)) return st;
    }
    if (ticks) tick_add(ticks, work);
  } catch (const std::bad_alloc &) {
    // The vector can throw while it grows; the exception becomes a status here so that it does not
    // leave the task.
    return ZRVERR_NO_MEMORY;
  }
  // Clearing keeps the next stage from transferring the same cliques again. The table goes in by
  // the address of its pointer, which is why the caller reads o->cliques afresh.
  return clique_table_clear(own, ticks);
}

// The shared totals at the start of a stage. The walk counts on from them, so a task's own gain is
// its final count minus this one.
struct Snapshot {
  int64_t probes, fixed, tightened, sense_changes, aggregations;
};

// Inside the task's turn: the task's results into the shared record.
int merge_results(Environment *env, const ProbeTask *t, TaskOwn *o, const Snapshot &snap,
                  const ProbeSequenceState &s) {
  ProbeWork *sh = t->work;
  ProbeWork *pw = &o->copy;
  ProbeShared *shared = t->shared;
  const int32_t n = sh->view.col_count, m = sh->view.row_count;
  TickCounter *ticks = env_counter(env);
  TickCounter *saved_ticks = sh->ticks;
  sh->ticks = ticks;  // the turn's holder charges the shared record's work
  // Reset before and after the bound merge, so that one task's changes do not remain on the shared
  // trails for the next turn.
  prop_rev_reset(sh->rev_lower);
  prop_rev_reset(sh->rev_upper);
  int st = 0;
  // The walk's counters started at the snapshot, so a larger sum means this task moved a bound in
  // this stage; otherwise there is nothing to merge or propagate.
  if (s.fixed + s.tightened > snap.fixed + snap.tightened) {
    // The task's own queues now serve the shared record, so entries left from probing the private
    // copy must go first.
    prop_queue_clear(&o->rows, ticks);
    prop_queue_clear(&o->lits, ticks);
    int infeasible = 0;
    int64_t fixed = 0, tightened = 0;
    for (int32_t j = 0; j < n && !infeasible; ++j) {
      // Keeps the tighter bound of the two. With shared lower bound 0 and private 2 the shared one
      // rises to 2; a private 5e-7 is within the tolerance and ignored, and a shared bound already
      // tighter through another task stays.
      if (sh->view.lower[j] + kMergeTol < pw->view.lower[j])
        probe_apply_bound(sh, j, 'L', pw->view.lower[j], &o->rows, &o->lits, 1, &infeasible, &fixed, &tightened);
      if (!infeasible && pw->view.upper[j] < sh->view.upper[j] - kMergeTol)
        probe_apply_bound(sh, j, 'U', pw->view.upper[j], &o->rows, &o->lits, 1, &infeasible, &fixed, &tightened);
    }
    // Bounds from several tasks can together imply more than each did alone, so they are
    // propagated on the shared record. After an infeasible bound the queues are emptied instead.
    if (!infeasible) probe_propagate(sh, &o->rows, &o->lits, &infeasible, &fixed, &tightened);
    else {
      prop_queue_clear(&o->rows, ticks);
      prop_queue_clear(&o->lits, ticks);
    }
    // Adds what changed in the shared record, not what the task counted on its copy: a fixing that
    // an earlier task already merged is not counted twice.
    shared->fixed += fixed;
    shared->tightened += tightened;
    // No point is left within the merged bounds. With an incumbent that means it cannot be
    // improved, so it is optimal; without one the problem is infeasible.
    if (infeasible) st = incumbent_exists(sh->view.incumbent) ? ZRV_MIP_OPTIMAL : ZRV_MIP_INFEASIBLE;
    prop_rev_reset(sh->rev_lower);
    prop_rev_reset(sh->rev_upper);
  }
  if (!st && t->sense_ok && s.sense_changes > snap.sense_changes) {
    int64_t made = 0;
    for (int32_t i = 0; i < m; ++i) {
      // A row that another task already made an equality is skipped, so made counts each row once
      // over all tasks.
      if (pw->senses[i] != 'E' || sh->senses[i] == 'E') continue;
      sh->senses[i] = 'E';
      // An equality row leaves no room for its slack, so the sense and this bound must change
      // together.
      sh->view.upper[n + i] = 0.0;
      ++made;
    }
    shared->sense_changes += made;
  }
  if (!st && sh->aggs && pw->aggs) {
    int64_t fixed = 0, tightened = 0;
    st = prop_agg_merge(env, sh->aggs, pw->aggs, sh->view.col_types, sh->view.lower, sh->view.upper, &fixed,
                        &tightened);
    shared->fixed += fixed;
    shared->tightened += tightened;
  }
  if (!st && sh->new_cliques && pw->new_cliques)
    st = transfer_cliques(sh->new_cliques, &o->cliques, o->shared_first_clique, t->clique_budget, ticks);
  // Done whatever the status, so that the work record does not keep a table pointer from before
  // the transfer.
  pw->new_cliques = o->cliques;
  if (!st && sh->new_impls && pw->new_impls)
    st = impl_table_merge(sh->new_impls, pw->new_impls, sh->view.lower, sh->view.upper, sh->var_types, ticks);
  if (!st && sh->rc_bounds && pw->rc_bounds) st = mipdata_rtbound_merge(env, sh->rc_bounds, pw->rc_bounds, 1, ticks);
  // Errors are collected in st rather than returned early, so that this restore is reached on
  // every path.
  sh->ticks = saved_ticks;
  return st;
}

// After the stage: the shared state into the private copy when another task
// changed it.
void refresh_private(const ProbeTask *t, TaskOwn *o, int64_t own_fixed, int64_t own_tightened, int64_t own_senses) {
  const ProbeWork *sh = t->work;
  ProbeWork *pw = &o->copy;
  const ProbeShared *shared = t->shared;
  const int32_t n = sh->view.col_count, m = sh->view.row_count;
  // The own counts are the snapshot plus this task's finds. From a snapshot of 10, a task that
  // fixed 3 holds 13; a shared total of 15 shows that others or the propagation added more. An
  // idle task still holds the snapshot, so any gain triggers the copy.
  if (shared->fixed > own_fixed || shared->tightened > own_tightened) {
    std::memcpy(pw->view.lower, sh->view.lower, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(pw->view.upper, sh->view.upper, sizeof(double) * static_cast<size_t>(n));
    // The activities and their infinity counts belong to the bounds just copied and must move with
    // them.
    std::memcpy(pw->act_min, sh->act_min, sizeof(double) * static_cast<size_t>(m));
    std::memcpy(pw->act_max, sh->act_max, sizeof(double) * static_cast<size_t>(m));
    std::memcpy(pw->inf_min, sh->inf_min, sizeof(int32_t) * static_cast<size_t>(m));
    std::memcpy(pw->inf_max, sh->inf_max, sizeof(int32_t) * static_cast<size_t>(m));
  }
  if (shared->sense_changes > own_senses) {
    // Slack upper bounds follow the senses, not the column bounds, so they are copied here
    // together.
    std::memcpy(pw->view.upper + n, sh->view.upper + n, sizeof(double) * static_cast<size_t>(m));
    if (m > 0) std::memcpy(pw->senses, sh->senses, static_cast<size_t>(m));
  }
}

void turn_wait(const ProbeTask *t, Environment *env) { lock_turn_wait(t->shared->turns, t->task_index, env); }
void turn_pass(const ProbeTask *t, Environment *env) { lock_turn_pass(t->shared->turns, t->task_index, env); }

// The stages of a parallel task after the start latch.
int run_stages(Environment *env, ProbeTask *t, TaskOwn *o) {
  ProbeShared *shared = t->shared;
  ProbeWork *pw = &o->copy;
  turn_wait(t, env);
  turn_pass(t, env);
  ProbeSequenceState s{};
  // With 3 tasks, task 1 walks the positions 1, 4, 7 and so on, so no two tasks share a candidate.
  s.position = t->task_index;
  s.stride = t->task_count;
  s.time_mark = env_counter(env)->count;
  uint64_t progress_mark = 0;
  // Only task 0 gets a progress mark, so a single task reports.
  const ProbeSequenceInput base = sequence_input(env, t, pw, o, t->task_index == 0 ? &progress_mark : nullptr);
  int st = 0;
  // With 2 candidates and 4 tasks, tasks 2 and 3 start inactive. They still take every turn, since
  // the ring waits for each task in order.
  bool active = s.position < t->cand_count;
  // A task without candidates from the start is inactive at once.
  while (shared->active != 0) {
    // a. The shared totals as the stage begins.
    const Snapshot snap{shared->probes, shared->fixed, shared->tightened, shared->sense_changes,
                        prop_agg_count(t->work->aggs)};
    // No shared total may change until every task has its snapshot. Each task passes one turn
    // after reading, and the merge turn below comes only after that round.
    turn_wait(t, env);
    turn_pass(t, env);
    // b. Probing on the private copy.
    s.probes = snap.probes;
    // The counters restart from the shared totals, while position and work_done carry over from
    // the stage before.
    s.fixed = snap.fixed;
    s.tightened = snap.tightened;
    s.sense_changes = snap.sense_changes;
    if (active && !st) {
      ProbeSequenceInput in = base;
      in.agg_snapshot = snap.aggregations;
      st = probe_sequence(&in, &s);
    }
    // c. The merge, holding the turn.
    turn_wait(t, env);
    turn_pass(t, env);
    // The first turn is given away so that the round completes once every task has finished
    // probing. Only then does this second wait let the tasks merge, one at a time in task order.
    turn_wait(t, env);
    // A task with a failing status merges nothing, but it goes on through the turns below so the
    // others are not left waiting.
    if (!st && active) st = merge_results(env, t, o, snap, s);
    // d. Probes and work.
    shared->probes += s.probes - snap.probes;
    if (st) s.work_done = kStopWork;
    shared->work_done = std::max(shared->work_done, s.work_done);
    // Clearing the flag makes a task leave the shared count just once. This happens while the turn
    // is held, as with the other shared writes.
    if (active && s.position >= t->cand_count) {
      active = false;
      --shared->active;
    }
    // e. Every task merged; the stop test on the shared totals.
    turn_pass(t, env);
    turn_wait(t, env);
    turn_pass(t, env);
    // All tasks go on with the same work figure, the largest one reported.
    s.work_done = shared->work_done;
    // Each task tests the same shared values after the same round, so all break in the same stage
    // and none waits for a turn of a task that has left.
    if (shared->work_done >= kStopWork) break;
    const double rate = probe_rate_factor(shared->fixed, shared->tightened, prop_agg_count(t->work->aggs),
                                          shared->probes);
    // For example 100 probes, 2 fixed, 4 tightened and 1 aggregation give 71 / 100 + 0.01 = 0.72,
    // so a work limit of 1000 stops the run once 720 is reached.
    if (rate * t->work_limit <= shared->work_done) break;
    // f. The shared state back into the private copy.
    refresh_private(t, o, s.fixed, s.tightened, s.sense_changes);
  }
  // Only the task that failed returns its status; the others stop through the shared work value
  // and return 0.
  return st;
}

}  // namespace

void probe_latch_count_down(ProbeShared *shared, int32_t count) {
  pthread_mutex_lock(&shared->mutex);
  shared->latch -= count;
  // Broadcast, because several tasks may be waiting. Changing the latch under the mutex means a
  // waiter cannot miss the wake-up between its test and its sleep.
  if (shared->latch <= 0) pthread_cond_broadcast(&shared->cond);
  pthread_mutex_unlock(&shared->mutex);
}

int probe_task(Environment *env, void *arg) {
  auto *t = static_cast<ProbeTask *>(arg);
  ProbeShared *shared = t->shared;
  const bool parallel = t->task_count > 1;
  int st = 0;
  {
    // The scope frees the task's arrays before the abort handling and the final status below.
    TaskOwn own(env);
    ProbeWork *w = t->work;
    if (parallel) {
      st = make_private_copy(env, t->work, &own);
      w = &own.copy;
    }
    if (!st) st = make_task_arrays(env, t, w, &own);
    uint64_t progress_mark = 0;
    if (!st && t->mode == 0 && t->task_index == 0)
      st = clique_report_progress(env, t->problem, t->solve, 1, 0.0, true, &progress_mark);
    if (!st && !parallel) {
      // The state starts at zero, so the counts it ends with can be added to the shared totals
      // directly, also when the walk returned a status.
      ProbeSequenceState s{};
      s.stride = 1;
      s.time_mark = env_counter(env)->count;
      const ProbeSequenceInput in = sequence_input(env, t, w, &own, &progress_mark);
      st = probe_sequence(&in, &s);
      shared->probes += s.probes;
      shared->fixed += s.fixed;
      shared->tightened += s.tightened;
      shared->sense_changes += s.sense_changes;
      shared->work_done = std::max(shared->work_done, s.work_done);
    } else if (!st) {
      probe_latch_count_down(shared, 1);
      // Marks the latch as served, so the block at the end does not count this task a second time.
      t->counted_down = 1;
      pthread_mutex_lock(&shared->mutex);
      while (shared->latch > 0) pthread_cond_wait(&shared->cond, &shared->mutex);
      const bool abort = shared->abort != 0;
      pthread_mutex_unlock(&shared->mutex);
      // After an abort no task enters the turn ring, where the one that failed would never take
      // its turn. The tasks that were ready return 0.
      if (!abort) st = run_stages(env, t, &own);
    }
    if (!st && t->mode == 0 && t->task_index == 0)
      st = clique_report_progress(env, t->problem, t->solve, 1, 1.0, true, &progress_mark);
  }
  // A task that stops before the latch lets the others stop instead of
  // waiting for it.
  if (parallel && !t->counted_down) {
    pthread_mutex_lock(&shared->mutex);
    // Must be set before the count-down: the last count wakes the waiting tasks, and they read
    // abort as soon as they hold the mutex.
    shared->abort = 1;
    pthread_mutex_unlock(&shared->mutex);
    probe_latch_count_down(shared, 1);
    t->counted_down = 1;
  }
  t->status = st;
  return st;
}
