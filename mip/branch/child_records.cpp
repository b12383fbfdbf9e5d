// Child records of a branching: their life, the conversion of simple cuts
// into bounds, the two records of a variable branching and the observation a
// pruned child gives the pseudo-costs.
#include "mip/branch/child_records.h"

#include <algorithm>
#include <cmath>

#include "mip/data/bound_change_list.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/lp/cut_pool.h"
#include "mip/run/control_record.h"
#include "model/cache.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/util.h"

namespace {
// One tolerance serves several tests here: the smallest usable cut coefficient, the integrality of
// a right-hand side, the rounding of a branching value, and the smallest distance or gain that
// counts.
constexpr double kTiny = 1e-10;
}

// Value initialization nulls the list and pool pointers without freeing what they held.
// branch_worker_array_grow therefore calls this on the added records alone.
void branch_worker_init(BranchChildRecord *rec) {
  *rec = BranchChildRecord{};
  // These fields have an empty value other than zero. For distance and ind_term the sign matters:
  // branch_child_observation takes 0 or more as real data.
  rec->kind = 'N';
  rec->column = -1;
  rec->set_index = 0;
  rec->seq = -1;
  rec->value = -2.0;
  rec->distance = -1.0;
  rec->ind_term = -2.0;
}

void branch_worker_reset(Environment *env, BranchChildRecord *rec, char kind, int32_t column, int32_t set_index,
                         int64_t seq, double value, double estimate, double est_gain) {
  rec->kind = kind;
  rec->column = column;
  rec->set_index = set_index;
  rec->seq = seq;
  rec->value = value;
  rec->estimate = estimate;
  rec->est_gain = est_gain;
  rec->user_data = nullptr;
  // A distance or indicator term of an earlier branching must not leak into
  // this one's pseudo-cost observations.
  rec->distance = -1.0;
  rec->ind_term = -2.0;
  // The list may still be null here, since branch_worker_cuts_to_bounds creates it when a bound is
  // first stored.
  mipdata_bdlist_clear(rec->changes);
  if (rec->cuts) cutpool_clear(env, rec->cuts);
}

void branch_worker_read(const BranchChildRecord *rec, char *kind, int32_t *column, int32_t *set_index,
                        double *value, int64_t *seq, double *estimate, double *est_gain, double *user_estimate) {
  if (kind) *kind = rec->kind;
  if (column) *column = rec->column;
  if (set_index) *set_index = rec->set_index;
  if (value) *value = rec->value;
  if (seq) *seq = rec->seq;
  if (estimate) *estimate = rec->estimate;
  if (est_gain) *est_gain = rec->est_gain;
  if (user_estimate) *user_estimate = rec->user_estimate;
}

void branch_worker_set_seq(BranchChildRecord *rec, int64_t seq) { rec->seq = seq; }
int64_t branch_worker_get_seq(const BranchChildRecord *rec) { return rec->seq; }
// Writes user_estimate, not the value at which the column is split; branch_worker_reset sets that
// one.
void branch_worker_set_value(BranchChildRecord *rec, double user_estimate) { rec->user_estimate = user_estimate; }
void branch_worker_set_data(BranchChildRecord *rec, void *user_data) { rec->user_data = user_data; }
void branch_worker_set_gain(BranchChildRecord *rec, double est_gain) { rec->est_gain = est_gain; }
void branch_worker_set_distance(BranchChildRecord *rec, double distance) { rec->distance = distance; }
double branch_worker_get_distance(const BranchChildRecord *rec) { return rec->distance; }

int branch_worker_array_grow(BranchChildRecord **array, int32_t *count, int32_t new_count, TickCounter *ticks) {
  if (!array || !count) return ZRVERR_NULL_POINTER;
  // A request at or below the present count succeeds and changes nothing, so the array never
  // shrinks here.
  if (new_count <= *count) return 0;
  const uint64_t bytes = sizeof(BranchChildRecord) * static_cast<uint64_t>(new_count);
  // Records move as raw bytes while the lists and pools they point to stay where they are. A
  // pointer into the old array is stale after a successful growth, so take record addresses
  // afterwards.
  auto *grown = static_cast<BranchChildRecord *>(*array ? mem_realloc(*array, bytes) : mem_alloc(bytes));
  if (!grown) return ZRVERR_NO_MEMORY;
  // Starting at the old count spares the existing records; initializing them again would lose
  // their list pointers.
  for (int32_t k = *count; k < new_count; ++k) branch_worker_init(&grown[k]);
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(new_count - *count) + 1);
  *array = grown;
  *count = new_count;
  return 0;
}

void branch_worker_array_free(BranchChildRecord **array, int32_t count, TickCounter *ticks) {
  if (!array || !*array) return;
  // Each record owns its pool and both lists, so these go before the array that holds their
  // pointers.
  for (int32_t k = 0; k < count; ++k) {
    BranchChildRecord *r = &(*array)[k];
    cutpool_free(&r->cuts);
    mipdata_bdlist_free(&r->changes);
    mipdata_bdlist_free(&r->changes2);
  }
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(count > 0 ? count : 0) + 1);
  mem_free(array);
}

int branch_worker_cuts_to_bounds(Environment *env, BranchChildRecord *rec, const char *ctype, int32_t *, double *,
                                 int32_t *remaining) {
  CutPool *pool = rec->cuts;
  if (!pool) return 0;
  TickCounter *ticks = env_counter(env);
  int32_t converted = 0;
  for (int32_t s = 0; s < pool->count; ++s) {
    const Cut *c = pool->slots[s];
    // Slots can be empty. Of the rows, one with a single non-zero is the kind that says the same
    // as a bound on one column.
    if (!c || c->tag < 0 || c->nnz != 1) continue;
    const int32_t j = c->indices[0];
    const double a = c->values[0];
    // Only integer and binary columns: a bound on a continuous or
    // semi-continuous column says something else than its row.
    if (j < 0 || (ctype[j] != 'I' && ctype[j] != 'B') || std::fabs(a) < kTiny) continue;
    char sense = c->sense;
    // Dividing by a negative coefficient turns an inequality round: -2x <= -6 becomes x >= 3, so
    // 'L' becomes 'G'. An equation has no direction to turn.
    if (a < 0 && sense != 'E') sense = sense == 'L' ? 'G' : 'L';
    const double q = c->rhs / a;
    const double k = std::floor(q + kTiny);
    // A quotient of 3 - 1e-11 gives k = 3 and a tiny negative difference, so it passes. A quotient
    // of 3.5 gives k = 3 and a difference of 0.5, and the row stays a cut instead of being
    // rounded.
    if (q - k > kTiny) continue;
    if (!rec->changes) {
      int st = 0;
      rec->changes = mipdata_bdlist_create(&st);
      if (!rec->changes) return ZRVERR_NO_MEMORY;
    }
    // An equation passes this test and the next one, and so fixes the column with an upper and a
    // lower bound at k.
    if (sense == 'L' || sense == 'E')
      if (mipdata_bdlist_add(rec->changes, j, 'U', 'I', ticks, k)) return ZRVERR_NO_MEMORY;
    if (sense == 'G' || sense == 'E')
      if (mipdata_bdlist_add(rec->changes, j, 'L', 'I', ticks, k)) return ZRVERR_NO_MEMORY;
    // The row is deleted after its bounds are stored, so a failed add leaves it in the pool.
    cutpool_delete_cut(env, pool, s);
    ++converted;
    if (remaining) --*remaining;
  }
  // Compaction waits for the end of the scan because s indexes the slots being walked.
  if (converted) cutpool_compact(env, pool);
  return 0;
}

int branch_variable_children(Environment *env, const Problem *lp, MipControl *control, BranchChildRecord *records,
                             int32_t *count, int32_t column, double value, char first, double est_down,
                             double est_up, double est_gain) {
  // The negated comparison also refuses a NaN value. It comes before the sequence numbers are
  // drawn, so a refused branching uses none.
  if (!(std::fabs(value) <= BRANCH_VALUE_LIMIT)) {
    if (env) {
      const char *name =
          lp && lp->data ? util_col_name(env, lp->data->colname, lp->data->ncols, column) : "";
      msg_printf(env->chan_error, "ZARNO Error  3018: Magnitude of variable %.255s: %g exceeds\ninteger limit %d.\n",
                 name ? name : "", value, static_cast<int>(BRANCH_VALUE_LIMIT));
    }
    return -3018;
  }
  // Two separate statements fix the order of the draws. With first 'U', records[0] is the up child
  // and holds the second number.
  const int64_t down_seq = control ? mip_next_sequence(control) : -1;
  const int64_t up_seq = control ? mip_next_sequence(control) : -1;
  BranchChildRecord *down = first == 'U' ? &records[1] : &records[0];
  BranchChildRecord *up = first == 'U' ? &records[0] : &records[1];
  branch_worker_reset(env, down, 'D', column, -1, down_seq, value, est_down, est_gain);
  branch_worker_reset(env, up, 'U', column, -1, up_seq, value, est_up, est_gain);
  *count = 2;
  return 0;
}

int branch_child_observation(const PseudoCostTable *table, double parent_value, double bound, double cutoff,
                             int infeasible, int cut_off, char kind, int32_t column, double value, double ind_term,
                             double distance, BranchObservation *out) {
  // Only the kinds a rule chose: the recognised pairs 'd'/'u' and the other
  // kinds never teach the pseudo-costs.
  if (kind != 'D' && kind != 'U' && kind != 'L' && kind != 'R') return 0;
  if (column < 0) return 0;
  double d;
  if (kind == 'D' || kind == 'U') {
    if (distance >= 0) {
      // The override carries no sign, so the kind supplies it. The clamp to 1e-10 keeps the
      // distance non-zero and on its own side.
      d = kind == 'U' ? std::max(kTiny, distance) : std::min(-kTiny, -distance);
    } else {
      // A value of 3.3 gives f = -0.3, so without an indicator term the down distance is -0.3 and
      // the up distance 0.7. A term of 0.2 lengthens them to -0.5 and 0.9.
      const double f = std::floor(value + kTiny) - value;
      const double s = ind_term < 0 ? 0.0 : ind_term;
      d = kind == 'U' ? std::max(kTiny, f + 1.0 + s) : std::min(-kTiny, f - s);
    }
  } else {
    if (!(std::fabs(value) > kTiny)) return 0;
    d = kind == 'L' ? -value : value;
  }
  double reached = bound;
  // A child cut off by the cutoff counts as having reached just above it, even if its own bound
  // stopped short. With parent 10, bound 11 and cutoff 15 the gain is about 5, not 1.
  if (!infeasible && cut_off) reached = std::max(bound, cutoff + kTiny + kTiny * std::fabs(cutoff));
  // An infeasible child has no objective to compare, so its gain is 0 unless the estimate below
  // replaces it.
  double gain = infeasible ? 0.0 : std::fabs(reached - parent_value);
  if (gain < kTiny) gain = 0.0;
  int estimated = 0;
  if (infeasible && cutoff >= 1e75) {
    // No incumbent yet: the child's gain is estimated from the direction's
    // average as a multiple of what the branching was expected to cost.
    const double avg = d < 0 ? branch_pseudocost_avg_down(table) : branch_pseudocost_avg_up(table);
    // With an average of 2 and a distance of -0.3 this gives (0.6 + 0.1) * 20 = 14. The 0.1 keeps
    // the gain positive while the average is still 0.
    gain = (avg * std::fabs(d) + 0.1) * 20.0;
    estimated = 1;
  }
  *out = BranchObservation{column, gain, d, infeasible, estimated};
  return 1;
}

namespace {
// The branching callbacks' child records on the node state are this file's:
// they are released here. A worker copy starts without them.
const MipNodeStateOps branch_records_ops = {
    "branching records",
    nullptr,
    nullptr,
    [](MipControl *r) { branch_worker_array_free(&r->branch_workers, r->branch_worker_count, nullptr); },
};

// The constructor of this file-level object attaches the table during static initialization,
// before any node state is released through it.
struct AttachBranchRecords {
  AttachBranchRecords() { mip_node_state_attach(&branch_records_ops); }
} attach_branch_records;
}  // namespace
