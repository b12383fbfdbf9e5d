// Run records of the MIP runs on a problem, their restart test and the
// folding of worker copies into the shared record.
#include "mip/search/nodes/run_records.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "mip/lp/node_cut_loop.h"
#include "mip/data/mip_data.h"
#include "mip/run/solve_record.h"
#include "model/attached.h"
#include "model/problem.h"
#include "runtime/param_access.h"

namespace {

// Stands for "no value yet": first_bound is compared with it exactly to tell whether a run has a
// bound, and several queries return it when they have no answer.
constexpr double kInf = 1e75;

// Holds the record's lock for the scope; a lock that cannot be taken makes
// the guarded update a no-op (the lock reports its own error).
class Locked {
 public:
  Locked(Environment *env, RunRecord *rec, bool write) : rec_(rec) {
    // A null record takes the same path as a failed lock: rec_ ends up null, so the destructor
    // unlocks only what was really acquired.
    if (rec_ && (write ? lock_rw_write(env, &rec_->lock) : lock_rw_read(env, &rec_->lock)) != 0) rec_ = nullptr;
  }
  ~Locked() {
    if (rec_) lock_rw_unlock(&rec_->lock);
  }
  // False for a missing record as well as for a failed lock, so testing it before touching the
  // record covers both cases.
  explicit operator bool() const { return rec_ != nullptr; }

 private:
  RunRecord *rec_;
};

// The memory comes back zeroed, which leaves parent null; statistics still need
// runrec_set_initial_values or a copy from another record. If the lock cannot be set up the memory
// is released here, so a caller has nothing to free after an error.
int record_create(Environment *env, RunRecord **out) {
  *out = static_cast<RunRecord *>(mem_calloc(1, sizeof(RunRecord)));
  if (!*out) return ZRVERR_NO_MEMORY;
  if (int st = lock_rw_init(env, &(*out)->lock)) {
    mem_free(out);
    return st;
  }
  return 0;
}

// Copies every statistic of src into dst: all but the parent link and the lock.
// The copy's synchronisation bases become the copied counts.
void copy_statistics(RunRecord *dst, const RunRecord *src) {
  // The byte copy below overwrites the whole struct, so the destination's own parent and lock are
  // set aside first and put back afterwards. Otherwise the copy would carry the state of the
  // source's lock.
  RunRecord *parent = dst->parent;
  RwLock lock = dst->lock;
  std::memcpy(static_cast<void *>(dst), src, sizeof(RunRecord));
  dst->parent = parent;
  dst->lock = lock;
  // These bases let runrec_fold_averages subtract what was copied and keep only the worker's own
  // additions.
  dst->sync_root_rounds = src->root_rounds;
  dst->sync_root_added = src->root_added;
  dst->sync_incumbents = src->incumbents;
  dst->sync_incumbent_counter = src->incumbent_counter;
}

// Only the first call of a run has an effect: once first_bound differs from 1e75 later bounds are
// ignored. Root rounds and nodes both call it, so whichever comes first sets the pair. The caller
// holds the write lock.
void note_first_bound(RunRecord *r, int64_t value, double bound) {
  if (r->first_bound == kInf) {
    r->first_bound = bound;
    r->first_bound_value = value;
  }
}

// ---------------------------------------------------------------------------
// The list hangs on the problem as an attached record. It goes with the
// problem, with its MIP parts, and with the MIP results: the MIP record is
// attached before any list, so a change walk has freed the solve state by the
// time it reaches the list.
void list_release(Environment *, Problem *lp, AttachedRecord *rec, TickCounter *) {
  auto *list = static_cast<RunRecordList *>(rec->data);
  rec->data = nullptr;
  runrec_list_destroy(&list);
}

// While a solve record exists its run_record may point into the list, so the list stays; it goes
// once the MIP part or its solve record is gone.
void list_changed(Environment *env, Problem *lp, AttachedRecord *rec, int, TickCounter *) {
  if (!lp->mip || !lp->mip->solve) runrec_list_free(lp);
}

// Of all edits, only the removal of the MIP parts drops the list.
int list_edit(Environment *, Problem *lp, AttachedRecord *, const RecordEdit *e) {
  if (e->kind == REC_EDIT_MIP_PARTS_REMOVED) runrec_list_free(lp);
  return 0;
}

// The address of this table is also the key by which lp_record_find recognises the list among a
// problem's attached records.
constexpr AttachedRecordOps kRunRecordList = {list_release, list_changed, list_edit, nullptr, nullptr,
                                              nullptr,      nullptr,      nullptr,   nullptr, nullptr};

}  // namespace

int runrec_list_create(RunRecordList **out, int32_t capacity) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = static_cast<RunRecordList *>(mem_calloc(1, sizeof(RunRecordList)));
  if (!*out) return ZRVERR_NO_MEMORY;
  // At least one slot is requested, so a null result from the allocation can only mean that memory
  // ran out.
  if (capacity < 1) capacity = 1;
  (*out)->records = static_cast<RunRecord **>(mem_calloc(static_cast<uint64_t>(capacity), sizeof(RunRecord *)));
  if (!(*out)->records) {
    mem_free(out);
    return ZRVERR_NO_MEMORY;
  }
  (*out)->capacity = capacity;
  return 0;
}

RunRecordList *runrec_list_of(const Problem *lp) {
  AttachedRecord *rec = lp_record_find(lp, &kRunRecordList);
  return rec ? static_cast<RunRecordList *>(rec->data) : nullptr;
}

// The list owns the new record. Since it stores pointers, growing the array does not move existing
// records, and a solve record's run_record stays valid across appends.
int runrec_list_append(Environment *env, RunRecordList *list, int32_t ncols, int32_t nrows, RunRecord **out) {
  if (out) *out = nullptr;
  if (!list) return ZRVERR_NULL_POINTER;
  if (list->count >= list->capacity) {
    // Rounds to a multiple of 8 that leaves room for more than one entry: a full list of 1 grows
    // to 2 / 8 * 8 + 8 = 8, a full list of 8 to 9 / 8 * 8 + 8 = 16. The 64-bit arithmetic lets the
    // next line catch a capacity that would not fit the 32-bit field.
    const int64_t grown = (static_cast<int64_t>(list->count) + 1) / 8 * 8 + 8;
    if (grown > INT32_MAX) return ZRVERR_NO_MEMORY;
    auto *records = static_cast<RunRecord **>(
        mem_realloc(list->records, static_cast<uint64_t>(grown) * sizeof(RunRecord *)));
    if (!records) return ZRVERR_NO_MEMORY;
    // Pointer and capacity change only after the reallocation succeeded; on failure the old array
    // is still valid and still owned by the list.
    list->records = records;
    list->capacity = static_cast<int32_t>(grown);
  }
  RunRecord *r = nullptr;
  // A failure here may leave a larger array behind, but count is unchanged, so the list holds the
  // same records as before.
  if (int st = record_create(env, &r)) return st;
  runrec_set_initial_values(r);
  r->ncols = ncols;
  r->nrows = nrows;
  list->records[list->count++] = r;
  if (out) *out = r;
  return 0;
}

namespace {
// The problem's list, created with room for 8 runs and attached when missing.
int attached_list(Problem *lp, RunRecordList **out) {
  *out = runrec_list_of(lp);
  if (*out) return 0;
  if (int st = runrec_list_create(out, 8)) return st;
  // Once attached, the list belongs to the problem; if attaching fails nobody owns it, so it is
  // destroyed here.
  if (lp_record_attach(lp, &kRunRecordList, *out)) return 0;
  runrec_list_destroy(out);
  return ZRVERR_NO_MEMORY;
}
}  // namespace

// Without a solve record the run is still appended, just not linked. The link is switched last, so
// after an error the solve record keeps pointing at its previous run.
int runrec_new_run(Environment *env, Problem *lp, MipSolveRecord *solve, int32_t ncols, int32_t nrows) {
  if (!lp) return ZRVERR_NULL_POINTER;
  RunRecordList *list = nullptr;
  if (int st = attached_list(lp, &list)) return st;
  RunRecord *rec = nullptr;
  if (int st = runrec_list_append(env, list, ncols, nrows, &rec)) return st;
  if (solve) solve->run_record = rec;
  return 0;
}

void runrec_list_free(Problem *lp) {
  AttachedRecord *rec = lp_record_find(lp, &kRunRecordList);
  if (!rec) return;
  // The solve record of the derived problem may point at a record of this list too, so both links
  // are cleared before the records are freed.
  for (Problem *p : {lp, lp_derived_problem(lp)})
    if (p && p->mip && p->mip->solve) p->mip->solve->run_record = nullptr;
  // The list pointer is taken out before the detach, after which rec is no longer used.
  auto *list = static_cast<RunRecordList *>(rec->data);
  lp_record_detach(lp, rec);
  runrec_list_destroy(&list);
}

void runrec_list_move(Problem *to, Problem *from) {
  AttachedRecord *rec = from && to != from ? lp_record_find(from, &kRunRecordList) : nullptr;
  if (!rec || !to) return;
  auto *list = static_cast<RunRecordList *>(rec->data);
  // The records leave this problem, so its solve record must not keep a link to them; the target's
  // solve record is not linked to the moved records here.
  if (from->mip && from->mip->solve) from->mip->solve->run_record = nullptr;
  lp_record_detach(from, rec);
  // The target's own list goes first, so that it never has two attached under the same key. If the
  // attach then fails, the moved records are destroyed, as neither problem owns them any more.
  runrec_list_free(to);
  if (!lp_record_attach(to, &kRunRecordList, list)) runrec_list_destroy(&list);
}

// A null source is no error: the result is 0 with a null copy. The caller owns the copy and frees
// it with runrec_free; it is in no list.
int runrec_clone(Environment *env, RunRecord *source, RunRecord **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!source) return 0;
  RunRecord *copy = nullptr;
  if (int st = record_create(env, &copy)) return st;
  {
    Locked hold(env, source, false);
    copy_statistics(copy, source);
  }
  // Set after the copy, because copy_statistics keeps the destination's parent, which is still
  // null for a fresh record.
  copy->parent = source;
  *out = copy;
  return 0;
}

void runrec_free(RunRecord **rec) {
  if (!rec || !*rec) return;
  lock_rw_destroy(&(*rec)->lock);
  mem_free(rec);
}

void runrec_list_destroy(RunRecordList **list) {
  if (!list || !*list) return;
  for (int32_t i = 0; i < (*list)->count; ++i) runrec_free(&(*list)->records[i]);
  mem_free(&(*list)->records);
  mem_free(list);
}

// ---------------------------------------------------------------------------
// Events.

void runrec_root_round(Environment *env, RunRecord *rec, int64_t value, int32_t count, double bound) {
  Locked hold(env, rec, true);
  if (!hold) return;
  ++rec->root_rounds;
  note_first_bound(rec, value, bound);
  rec->latest_root_bound = bound;
  rec->latest_root_value = value;
  rec->root_added += count;
  rec->latest_value = value;
}

// Any slot other than the two known ones is ignored.
void runrec_set_times(RunRecord *rec, int slot, double seconds, double ticks) {
  if (!rec) return;
  if (slot == kRunTimesRelaxation) {
    rec->root_relax_seconds = seconds;
    rec->root_relax_ticks = ticks;
  } else if (slot == kRunTimesCutLoop) {
    rec->root_cut_seconds = seconds;
    rec->root_cut_ticks = ticks;
  }
}

namespace {

// The two words the growth average is read from without the lock: stored
// atomically (under the lock).
void set_processed(RunRecord *rec, int64_t n) { std::atomic_ref<int64_t>(rec->nodes_processed).store(n, std::memory_order_relaxed); }
// Goes with set_processed: runrec_growth_average reads both words while a writer may be active, so
// plain stores would be a data race. Relaxed order suffices because each word is used only as a
// value and guards no other data.
void set_growth(RunRecord *rec, double g) { std::atomic_ref<double>(rec->growth_avg).store(g, std::memory_order_relaxed); }

// Shared by the waiting and the sampling entry points; the caller holds the write lock. processed
// and open are absolute counts that replace the stored ones, not increments.
void note_node(RunRecord *rec, int64_t value, int64_t processed, int64_t open, int64_t amount, double bound) {
  set_processed(rec, processed);
  note_first_bound(rec, value, bound);
  // Stays set once any node has reported open nodes; runrec_list_summary uses it to choose the run
  // whose latest root values it reports.
  if (open > 0) rec->open_seen = 1;
  rec->max_open = std::max(rec->max_open, open);
  rec->latest_value = value;
  rec->latest_node_bound = bound;
  rec->open_at_latest = open;
  // Amounts of 2100000000 or more leave the average as it is. Otherwise it moves by the share 1 -
  // decay: with decay 0.9 and average 100, an amount of 200 gives 90 + 20 = 110.
  if (amount < 2100000000)
    rec->amount_avg = rec->amount_avg * rec->amount_decay + (1.0 - rec->amount_decay) * static_cast<double>(amount);
}

}  // namespace

void runrec_node_processed(Environment *env, RunRecord *rec, int64_t value, int64_t processed, int64_t open,
                           int64_t amount, double bound) {
  Locked hold(env, rec, true);
  if (hold) note_node(rec, value, processed, open, amount, bound);
}

void runrec_node_sampled(RunRecord *rec, int64_t value, int64_t processed, int64_t open, int64_t amount,
                         double bound) {
  // Locked would wait for the lock, so the try-lock is taken and released by hand. A skipped
  // sample is lost to the amount average, while the absolute counts are corrected by the next one
  // that gets through.
  if (!rec || !lock_rw_try_write(&rec->lock)) return;
  note_node(rec, value, processed, open, amount, bound);
  lock_rw_unlock(&rec->lock);
}

void runrec_incumbent(Environment *env, RunRecord *rec, int64_t value, int64_t, double objective) {
  Locked hold(env, rec, true);
  if (!hold) return;
  // The objective is stored as it comes, without a test that it improves on the previous one.
  rec->latest_incumbent_obj = objective;
  ++rec->incumbents;
  rec->latest_value = value;
  ++rec->incumbent_counter;
}

void runrec_node_added(Environment *env, RunRecord *rec, const BbNode *node, int kind) {
  if (!node) return;
  Locked hold(env, rec, true);
  if (!hold) return;
  ++rec->open_nodes;
  // A decayed average of +1 for each creation and -1 for each completion. With decay 0.9 and
  // average 0.5, a creation gives 0.45 + 0.1 = 0.55 and a completion 0.45 - 0.1 = 0.35, so a
  // positive value means the tree has lately been growing.
  if (kind != 5) set_growth(rec, rec->growth_avg * rec->growth_decay + 1.0 - rec->growth_decay);
}

void mip_stats_node_done(Environment *env, RunRecord *rec, const BbNode *node, int kind) {
  if (!node) return;
  Locked hold(env, rec, true);
  if (!hold) return;
  --rec->open_nodes;
  // The open count above drops for every kind; kinds 3 and 5 only skip the average.
  if (kind != 3 && kind != 5) set_growth(rec, rec->growth_avg * rec->growth_decay - 1.0 + rec->growth_decay);
}

void runrec_nodes_removed(Environment *env, RunRecord *rec, int64_t n) {
  Locked hold(env, rec, true);
  // Bulk removal changes the open count alone; the growth average does not see these nodes as
  // completions.
  if (hold) rec->open_nodes -= n;
}

void runrec_set_decay(Environment *env, RunRecord *rec, int64_t n) {
  Locked hold(env, rec, true);
  if (!hold) return;
  // After n updates a sample's weight has shrunk by 0.2^5 = 0.00032, so the averages remember
  // about one checkpoint interval. For n = 100 the decay is 0.2^0.05, about 0.923; the cap of
  // 0.9999 takes over beyond roughly 80,000 nodes.
  const double d = n > 0 ? std::min(0.9999, std::pow(0.2, 5.0 / static_cast<double>(n))) : 0.9999;
  rec->growth_decay = d;
  rec->amount_decay = d;
}

void mipdata_set_checkpoint(Environment *env, MipSolveRecord *solve, int64_t nodes) {
  if (!solve) return;
  solve_write(solve->checkpoint_nodes, nodes);
  runrec_set_decay(env, solve->run_record, nodes);
}

void runrec_set_mark(Environment *env, RunRecord *rec, int64_t mark) {
  Locked hold(env, rec, true);
  if (hold) rec->node_mark = mark;
}

void mip_runrec_set_restart(Environment *env, RunRecord *rec, int32_t value) {
  Locked hold(env, rec, true);
  // The next runrec_restart_test overwrites this value with its own verdict.
  if (hold) rec->restart_flag = value;
}

// ---------------------------------------------------------------------------
// Queries.

// Read at every node by every worker: without the lock (the two words are
// stored atomically).
double runrec_growth_average(Environment *, RunRecord *rec) {
  if (!rec) return kInf;
  // The two loads are independent, so the count and the average may come from slightly different
  // moments; the count serves only as the threshold of 5 nodes.
  const int64_t n = std::atomic_ref<int64_t>(rec->nodes_processed).load(std::memory_order_relaxed);
  return n >= 5 ? std::atomic_ref<double>(rec->growth_avg).load(std::memory_order_relaxed) : kInf;
}

double runrec_amount_average(Environment *env, RunRecord *rec) {
  Locked hold(env, rec, false);
  return hold && rec->nodes_processed >= 5 ? rec->amount_avg : kInf;
}

void runrec_get_root_summary(Environment *env, RunRecord *rec, int64_t *rounds, int32_t *added, int64_t *value,
                             double *first_bound, double *latest_bound) {
  Locked hold(env, rec, false);
  // hold is tested first, which keeps a null record from being dereferenced. Without a first bound
  // every output gets its default, and null output pointers are skipped.
  const bool have = hold && rec->first_bound != kInf;
  if (rounds) *rounds = have ? rec->root_rounds : 0;
  if (added) *added = have ? rec->root_added : 0;
  if (value) *value = have ? rec->latest_root_value : 0;
  if (first_bound) *first_bound = have ? rec->first_bound : kInf;
  if (latest_bound) *latest_bound = have ? rec->latest_root_bound : kInf;
}

void runrec_get_search_summary(Environment *env, RunRecord *rec, int64_t *value, int64_t *processed, int64_t *open,
                               int64_t *max_open, int32_t *incumbents, double *node_bound, double *incumbent_obj) {
  Locked hold(env, rec, false);
  // Before the first processed node everything is reported as 0, even incumbents already counted.
  const bool have = hold && rec->nodes_processed > 0;
  if (value) *value = have ? rec->latest_value : 0;
  if (processed) *processed = have ? rec->nodes_processed : 0;
  // This is the open count reported with the latest node, not the running open_nodes counter that
  // runrec_open_nodes returns.
  if (open) *open = have ? rec->open_at_latest : 0;
  if (max_open) *max_open = have ? rec->max_open : 0;
  if (incumbents) *incumbents = have ? rec->incumbents : 0;
  if (node_bound) *node_bound = have ? rec->latest_node_bound : 0;
  if (incumbent_obj) *incumbent_obj = have ? rec->latest_incumbent_obj : 0;
}

int64_t runrec_get_mark(Environment *env, RunRecord *rec) {
  Locked hold(env, rec, false);
  return hold ? rec->node_mark : 0;
}

int32_t mip_runrec_restart_request(Environment *env, RunRecord *rec) {
  Locked hold(env, rec, false);
  // Reading does not clear the request.
  return hold ? rec->restart_flag : 0;
}

int64_t runrec_open_nodes(Environment *env, RunRecord *rec) {
  Locked hold(env, rec, false);
  return hold ? rec->open_nodes : -1;
}

int64_t runrec_incumbent_count(Environment *env, RunRecord *rec) {
  Locked hold(env, rec, false);
  return hold ? rec->incumbents : -1;
}

int64_t runrec_list_count(const RunRecordList *list) { return list ? list->count : -1; }

int runrec_restart_test(Environment *env, RunRecord *rec, int32_t count, int64_t incumbent_node, double best_bound,
                        double incumbent_obj) {
  // The write side is needed although this looks like a query: each call stores its inputs as the
  // reference for the next test.
  Locked hold(env, rec, true);
  if (!hold) return 0;
  const double a = count, c = best_bound, d = incumbent_obj;
  const double e = rec->latest_node_bound;
  // Stalled means that, since the previous test, neither count nor incumbent node rose, the
  // objective did not improve by more than 1e-10, and over 80% of the gap remains. With objective
  // 100 and a previous node bound of 90, a bound of 91 leaves 9 / 10 = 0.9 and counts as stalled;
  // 93 leaves 0.7 and does not. The first test of a run has nothing to compare with and never
  // counts.
  const bool stalled = rec->restart_tests > 0 && rec->growth_avg > 0.2 && a <= rec->last_test_count &&
                       incumbent_node <= rec->last_test_incumbent_node && d < kInf &&
                       d - rec->last_test_incumbent_obj >= -1e-10 && d - e > 1e-5 &&
                       (d - e) / (d - rec->last_test_node_bound) > 0.8;
  rec->stall_count = stalled ? rec->stall_count + 1 : 0;
  ++rec->restart_tests;
  // These references may be overwritten only after stalled has been computed from the old ones.
  rec->last_test_count = count;
  rec->last_test_growth = rec->growth_avg;
  rec->last_test_incumbent_obj = d;
  rec->last_test_node_bound = e;
  rec->last_test_incumbent_node = incumbent_node;

  // The node bound must have moved away from the run's first bound by a relative 1e-6, with the
  // scale kept at 1 or more for bounds near zero.
  const double moved = std::fabs(e - rec->first_bound);
  const double scale = std::max({std::fabs(e), std::fabs(rec->first_bound), 1.0});
  // The gap tolerances are raised to at least 1e-4 absolute and 1e-3 relative, so no restart is
  // asked for when the solve is nearly finished. With objective 100 and a relative tolerance of
  // 1e-3 the gap must exceed about 0.1: a best bound of 99.95 gives no restart, 99 can.
  const double agap = std::max(kParamEpagap.get(env), 1e-4) * 1.0000000000001;
  const double rgap = std::max(kParamEpgap.get(env), 1e-3) * (std::fabs(d) + 1e-10);
  const int restart = rec->stall_count > 0 && moved >= 1e-6 * scale && d - c > agap && d - c > rgap ? 1 : 0;
  rec->restart_flag = restart;
  return restart;
}

// ---------------------------------------------------------------------------
// Worker synchronisation.

void runrec_fold_averages(RunRecord *shared, RunRecord *worker) {
  if (!shared) return;
  if (worker && worker != shared) {
    // Turns the worker's totals into what it added since its last synchronisation: 10 rounds
    // copied and 13 now leave 3, which runrec_merge adds to the shared record.
    worker->root_rounds -= worker->sync_root_rounds;
    worker->root_added -= worker->sync_root_added;
    worker->incumbents -= worker->sync_incumbents;
    worker->incumbent_counter -= worker->sync_incumbent_counter;
    // With the bases at zero, the counters now stand for pure differences until runrec_sync_copy
    // sets both again.
    worker->sync_root_rounds = worker->sync_root_added = 0;
    worker->sync_incumbents = worker->sync_incumbent_counter = 0;
    // Averages are summed here and divided in runrec_merge, so all workers must be folded before
    // the first merge. Two workers at 0.2 and 0.6 give 0.8 / 2 = 0.4.
    shared->growth_sum += worker->growth_avg;
    shared->growth_weight += 1.0;
    shared->amount_sum += worker->amount_avg;
    shared->amount_weight += 1.0;
  }
  // Starting value for the logical AND in runrec_merge: it stays 1 only if every merged worker has
  // seen open nodes.
  shared->open_seen = 1;
}

void runrec_merge(RunRecord *shared, RunRecord *worker) {
  if (!shared || !worker || worker == shared) return;
  RunRecord *s = shared;
  const RunRecord *w = worker;
  // Adding is right only for differences, so the worker must have been folded first; unfolded
  // totals would count the shared part twice.
  s->root_rounds += w->root_rounds;
  s->root_added += w->root_added;
  s->incumbents += w->incumbents;
  s->incumbent_counter += w->incumbent_counter;
  // Open nodes are not reduced by the fold; the difference to open_at_sync is taken here instead.
  // It may be negative when the worker closed more nodes than it opened.
  s->open_nodes += w->open_nodes - w->open_at_sync;
  set_processed(s, std::max(s->nodes_processed, w->nodes_processed));
  s->node_mark = std::max(s->node_mark, w->node_mark);
  s->latest_root_value = std::max(s->latest_root_value, w->latest_root_value);
  s->latest_root_bound = std::max(s->latest_root_bound, w->latest_root_bound);
  s->latest_value = std::max(s->latest_value, w->latest_value);
  s->max_open = std::max(s->max_open, w->max_open);
  s->latest_incumbent_obj = std::min(s->latest_incumbent_obj, w->latest_incumbent_obj);
  // A worker without a first bound holds 1e75 and so cannot replace a real one. Bound and value
  // move together, as they describe one event.
  if (w->first_bound < s->first_bound) {
    s->first_bound = w->first_bound;
    s->first_bound_value = w->first_bound_value;
  }
  // The open count follows the bound it was reported with; on a tie the worker merged later wins.
  if (w->latest_node_bound >= s->latest_node_bound) {
    s->latest_node_bound = w->latest_node_bound;
    s->open_at_latest = w->open_at_latest;
  }
  s->open_seen = s->open_seen && w->open_seen ? 1 : 0;
  // The first merge after the folds takes the mean and clears the sums; merges of the remaining
  // workers find weight 0 and leave it alone.
  if (s->growth_weight > 0) {
    set_growth(s, s->growth_sum / s->growth_weight);
    s->growth_sum = s->growth_weight = 0;
  }
  if (s->amount_weight > 0) {
    s->amount_avg = s->amount_sum / s->amount_weight;
    s->amount_sum = s->amount_weight = 0;
  }
}

// Runs after all merges, so that each worker continues from the combined statistics; an earlier
// copy would lack the workers merged after it.
void runrec_sync_copy(RunRecord *shared, RunRecord *worker) {
  if (!shared || !worker || worker == shared) return;
  copy_statistics(worker, shared);
  worker->open_at_sync = shared->open_nodes;
}

void runrec_list_summary(const RunRecordList *list, RunListSummary *out) {
  if (!out) return;
  *out = RunListSummary{};
  out->first_bound = kInf;
  out->latest_root_bound = kInf;
  // Counts every record in the list, also those skipped below for lack of a first bound.
  out->restarts = list ? list->count - 1 : -1;
  if (!list) return;
  bool first = true;
  for (int32_t i = 0; i < list->count; ++i) {
    const RunRecord *r = list->records[i];
    if (!r || r->first_bound == kInf) continue;
    // Sizes, relaxation times and first bound come from the earliest run that has a bound; the
    // cut-loop figures are summed over all such runs.
    if (first) {
      first = false;
      out->first_bound_value = r->first_bound_value;
      out->nrows = r->nrows;
      out->ncols = r->ncols;
      out->root_relax_ticks = r->root_relax_ticks;
      out->root_relax_seconds = r->root_relax_seconds;
      out->first_bound = r->first_bound;
    }
    out->root_rounds += r->root_rounds;
    out->root_cut_ticks += r->root_cut_ticks;
    out->root_cut_seconds += r->root_cut_seconds;
    // Later runs overwrite earlier ones, so the last run that saw open nodes remains.
    if (r->open_seen) {
      out->latest_root_value = r->latest_root_value;
      out->latest_root_bound = r->latest_root_bound;
    }
  }
}

namespace {

// The node cut loop enables its automatic families from the run's decayed
// node-growth average.
double growth_average_hook(Environment *env, MipSolveRecord *solve) {
  return runrec_growth_average(env, solve ? solve->run_record : nullptr);
}

// The constructor of this static object installs the hook during static initialisation, so no
// explicit setup call is needed. The hook passes a null record on when there is no solve record,
// and the answer is then 1e75.
struct InstallNodeCutHooks {
  InstallNodeCutHooks() { mip_node_cut_hooks.growth_average = growth_average_hook; }
} install_node_cut_hooks;

}  // namespace
