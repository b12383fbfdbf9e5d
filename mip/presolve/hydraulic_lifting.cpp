// Lifting of single rows by sub-MIPs (see hydraulic_lifting.h).
//
// The row is handed to the shared sub-MIP lifting as both the source row and
// the cut, in its oriented form K a x <= K b (K = 1 for 'L', -1 for 'G').
// Every step of that lifting makes the cut imply the one before at 0-1 values
// of the lifted binary, and the cut holds at every integer point of the
// source: the lifted row has exactly the integer points of the row. The row
// entries' places travel with the cut's entries, so the coefficients go back
// into both copies of the working problem by position.
#include "mip/presolve/hydraulic_lifting.h"

#include <cmath>

#include "mip/prop/cut_lifting_submip.h"
#include "presolve/driver/presolve.h"
#include "presolve/working/coefficient_change.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/ticks.h"

namespace {

constexpr double kPointLimit = 1e10;  // integer points the integer columns may span
constexpr double kLiftGain = 0.001;

bool liftable_type(char t) { return t == 'B' || t == 'I' || t == 'C'; }

struct Buffers {
  int32_t *src_ind = nullptr, *cut_ind = nullptr, *pos = nullptr;
  double *src_val = nullptr, *cut_val = nullptr, *value = nullptr;
  bool take(int64_t n) {
    return pre_take(&src_ind, n) && pre_take(&cut_ind, 2 * n) && pre_take(&pos, 2 * n) && pre_take(&src_val, n) &&
           pre_take(&cut_val, 2 * n) && pre_take(&value, n);
  }
  ~Buffers() {
    mem_free(&src_ind), mem_free(&cut_ind), mem_free(&pos);
    mem_free(&src_val), mem_free(&cut_val), mem_free(&value);
  }
};

// The row's oriented active entries into the buffers (pos: the entry's
// place among them, carried through the lifting); false when the row is
// not lifted (a column type the sub-MIP does not model, too few or too many
// integer points).
bool collect_row(const PresolveData *pd, int32_t r, double K, Buffers *b, int32_t *n) {
  double points = 1;
  int32_t k = 0;
  for (int64_t p = pd->row_beg[r]; p < pd->row_end[r]; ++p) {
    const int32_t j = pd->row_ind[p];
    if (pd->col_active[j] <= 0 || pd->row_val[p] == 0.0) continue;
    const char t = pd->col_type[j];
    if (!liftable_type(t)) return false;
    if (t != 'C' && points < kPointLimit) points *= pd->col_ub[j] + 1 - pd->col_lb[j];
    b->src_ind[k] = j;
    b->src_val[k] = K * pd->row_val[p];
    b->cut_ind[k] = j;
    b->cut_val[k] = K * pd->row_val[p];
    b->pos[k] = k;
    ++k;
  }
  *n = k;
  return points > 1 && points < kPointLimit;
}

}  // namespace

int mip_presolve_hydraulic_lifting(Environment *env, PresolveData *pd, const SubmipLiftRules *rules,
                                   HydraulicLiftStats *stats) {
  HydraulicLiftStats local{};
  if (!stats) stats = &local;
  *stats = HydraulicLiftStats{};
  if (!env || !pd) return ZRVERR_NULL_POINTER;
  if (!pd->is_mip || !pd->col_type || !pd->row_int_count) return 0;
  TickCounter *ticks = lp_ticks(env);
  SubmipLiftRules lift_rules;
  if (rules) lift_rules = *rules;
  else lift_rules.gain = kLiftGain;
  lift_rules.shape_test = false;

  int64_t longest = 1;
  for (int32_t r = 0; r < pd->row_count; ++r)
    if (pd->row_end[r] - pd->row_beg[r] > longest) longest = pd->row_end[r] - pd->row_beg[r];
  Buffers b;
  if (!b.take(longest + 1)) return ZRVERR_NO_MEMORY;

  const int32_t m = pd->row_count - pd->qp_tail_count;
  uint64_t work = 0;
  int st = 0;
  for (int32_t r = 0; r < m && !st; ++r) {
    ++work;
    if (pd->row_active[r] <= 0 || pd->row_int_count[r] <= 1) continue;
    const char sense = pd->row_sense[r];
    if (sense != 'L' && sense != 'G') continue;
    const double K = sense == 'G' ? -1.0 : 1.0;
    work += static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]);
    int32_t n = 0;
    if (!collect_row(pd, r, K, &b, &n) || n == 0) continue;
    int32_t cut_n = n;
    double cut_b = K * pd->row_rhs[r];
    SubmipLiftStats ls{0, 0, 0};
    st = mip_lift_cut_submip_rules(env, &lift_rules, pd->col_type, pd->col_lb, pd->col_ub, &cut_n, &cut_b, b.cut_ind,
                                   b.cut_val, b.pos, n, b.src_ind, b.src_val, K * pd->row_rhs[r], &ls);
    stats->solves += ls.solves;
    stats->gap_stops += ls.gap_stops;
    if (st || ls.changes == 0) continue;
    // The lifted row back by position: entries the lifting dropped become 0.
    for (int32_t k = 0; k < n; ++k) b.value[k] = 0.0;
    for (int32_t k = 0; k < cut_n; ++k)
      if (b.pos[k] >= 0 && b.pos[k] < n) b.value[b.pos[k]] = b.cut_val[k];
    work += static_cast<uint64_t>(n + cut_n);
    const int64_t beg = pd->row_beg[r];
    int32_t s = 0;
    for (int64_t p = beg; p < pd->row_end[r]; ++p) {
      const int32_t j = pd->row_ind[p];
      if (pd->col_active[j] <= 0 || pd->row_val[p] == 0.0) continue;
      const double w = K * b.value[s++];
      if (w != pd->row_val[p]) presolve_change_coefficient_at(pd, r, p, ticks, w);
    }
    pd->row_rhs[r] = K * cut_b;
    presolve_compact_changed_row(pd, r, ticks);
    presolve_mark_changed(pd, r, 0, 0, ticks);
    stats->modifications += ls.changes;
    stats->rows_changed++;
  }
  tick_add(ticks, 2 * work + 1);
  if (stats->modifications > 0)
    msg_printf(env->chan_results, "Hydraulic lifting modified %lld coefficients\n",
               static_cast<long long>(stats->modifications));
  pre_debug_check_activity(pd);
  return st;
}
