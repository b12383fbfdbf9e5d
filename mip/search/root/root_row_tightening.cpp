// Root row tightening of a presolved MIP from the root bounds of its solve
// record, and the slack-bound edits it makes.
#include "mip/search/root/root_row_tightening.h"

#include <cmath>
#include <vector>

#include "mip/cuts/row_pairs.h"
#include "mip/data/row_activity.h"
#include "mip/incumbent/root_bound_fixing.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/row_slack_bounds.h"
#include "mip/run/row_copy.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/param_access.h"

namespace {

constexpr double kRedundantTol = 1e-10;
constexpr double kFixedWidth = 1e-10;
constexpr double kNegligible = 1e-13;
// The MIP solution status "integer infeasible".
// Marks a redundant row during the tightening; no row keeps it.
constexpr char kRedundant = 'X';

// Drops the slack entry of every row listed in to_equality from the
// row-wise form held in the record's slots; the later rows move down.
int64_t drop_slack_entries(MipSolveRecord *rec, int32_t m, const std::vector<char> &to_equality) {
  auto *begins = mipdata_slot_view<int64_t>(rec, MIP_SLOT_ROW_BEGINS);
  auto *ends = mipdata_slot_view<int64_t>(rec, MIP_SLOT_ROW_ENDS);
  auto *full = mipdata_slot_view<int64_t>(rec, MIP_SLOT_ROW_FULL_ENDS);
  auto *ind = mipdata_slot_view<int32_t>(rec, MIP_SLOT_ROW_INDICES);
  auto *val = mipdata_slot_view<double>(rec, MIP_SLOT_ROW_VALUES);
  int64_t removed = 0;
  if (!begins || !ends || !full || !ind || !val) {
    for (int32_t i = 0; i < m; ++i) removed += to_equality[i];
    return removed;
  }
  for (int32_t i = 0; i < m; ++i) {
    const int64_t b = begins[i], e = ends[i], f = full[i];
    const int64_t last = to_equality[i] ? e : f;
    for (int64_t k = b; k < last; ++k) {
      ind[k - removed] = ind[k];
      val[k - removed] = val[k];
    }
    begins[i] = b - removed;
    ends[i] = e - removed;
    full[i] = last - removed;
    if (to_equality[i]) removed += f - e;
  }
  begins[m] -= removed;
  return removed;
}

}  // namespace

int mipdata_root_tighten_rows(Environment *env, Problem *lp, MipSolveRecord *rec) {
  if (!lp_is_valid(lp) || !rec || !rec->glob_lb || !rec->glob_ub) return 0;
  if (!lp_origin_holds_presolve(lp)) return 0;
  LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  if (rec->ncols != n) return 0;
  const double t = kParamEprhs.get(env);
  double *lb = rec->glob_lb, *ub = rec->glob_ub;
  const char *types = mipdata_slot_view<char>(rec, MIP_SLOT_CTYPES_EXT);
  TickCounter *ticks = lp_ticks(env);

  // Redundant rows, from the row copy of the problem (built first when the
  // record holds none for it): an 'L' row whose maximum activity (the
  // negated minimum of the negated row) stays below its right-hand side, a
  // 'G' row whose minimum activity stays above it.
  if (rec->rw_rows != m || rec->rw_cols != n || !mipdata_slot_view<int64_t>(rec, MIP_SLOT_ROW_BEGINS)) {
    if (int st = mip_rowcopy_build(lp, rec, ticks)) return st;
  }
  MipRowCopy rc;
  mip_rowcopy_view(rec, &rc);
  int32_t redundant = 0;
  std::vector<char> old_sense(d->sense, d->sense + m);
  for (int32_t i = 0; i < m; ++i) {
    const char s = d->sense[i];
    if (s != 'L' && s != 'G') continue;
    const int64_t b = rc.row_begin[i];
    double minimum = 0.0;
    int32_t infinite = 0;
    prop_row_min_activity(-1, rc.row_end[i] - b, rc.row_cols + b, rc.row_values + b, lb, ub, s == 'L' ? 1 : 0,
                          &minimum, &infinite, ticks);
    if (infinite > 0) continue;
    if ((s == 'L' && -minimum <= d->rhs[i] + kRedundantTol) || (s == 'G' && minimum >= d->rhs[i] - kRedundantTol)) {
      d->sense[i] = kRedundant;
      ++redundant;
    }
  }

  // Slacks fixed at zero and slacks bounded away from zero.
  int64_t sense_changes = 0, tightened = 0;
  std::vector<char> to_equality(static_cast<size_t>(m), 0);
  int status = 0;
  for (int32_t i = 0; i < m && !status; ++i) {
    char &s = d->sense[i];
    if (s == kRedundant || (s != 'L' && s != 'G' && s != 'E')) continue;
    const int64_t k = static_cast<int64_t>(n) + i;
    if (s != 'E' && ub[k] <= kRedundantTol) {
      s = 'E';
      ub[k] = 0.0;
      to_equality[i] = 1;
      ++sense_changes;
    }
    if (lb[k] <= t) continue;
    if (s == 'E') {
      status = ZRV_MIP_INFEASIBLE;
      break;
    }
    double shift = lb[k];
    if (types && types[k] != 'C') shift = std::ceil(lb[k] - t);
    d->rhs[i] += s == 'L' ? -shift : shift;
    mipdata_row_slack_shift(env, rec, i, shift);
    ++tightened;
  }

  // Columns: fixed ones move to the right-hand side; entries of redundant
  // rows go.
  int32_t fixed = 0;
  uint64_t visited = 0;
  if (!status) {
    for (int32_t j = 0; j < n; ++j) {
      const int64_t b = d->matbeg[j];
      const bool is_fixed = ub[j] - lb[j] <= kFixedWidth;
      int64_t kept = b;
      visited += static_cast<uint64_t>(d->matcnt[j]) + 1;
      for (int64_t k = b; k < b + d->matcnt[j]; ++k) {
        const int32_t i = d->matind[k];
        if (d->sense[i] == kRedundant) continue;
        if (is_fixed) {
          if (std::fabs(lb[j]) > kNegligible) d->rhs[i] -= d->matval[k] * lb[j];
          continue;
        }
        d->matind[kept] = i;
        d->matval[kept] = d->matval[k];
        ++kept;
      }
      if (is_fixed) ++fixed;
      d->matcnt[j] = static_cast<int32_t>(kept - b);
      if (d->matend) d->matend[j] = kept;
    }
    tick_add(ticks, visited);
  }

  // Emptied rows. When the tightening stopped before the columns were
  // compacted the redundant rows still hold their entries: they keep their
  // sense, so that no row keeps the mark and the model stays the same.
  for (int32_t i = 0; i < m; ++i) {
    if (d->sense[i] != kRedundant) continue;
    if (status) {
      d->sense[i] = old_sense[i];
      continue;
    }
    d->sense[i] = 'L';
    d->rhs[i] = 0.0;
    mipdata_row_slack_release(env, rec, i);
    // A pair with the emptied row no longer cancels its other columns.
    aggpairs_drop_row(env, mip_solve_row_pairs(rec), i);
  }
  if (status) return status;
  // The implications of the emptied rows leave the lists.
  impl_table_purge(impl_table_owned(rec), ticks);

  // The row-wise form follows the rows.
  if (fixed == 0 && redundant == 0) {
    const int64_t removed = drop_slack_entries(rec, m, to_equality);
    if (rec->rw_entries >= 0) rec->rw_entries -= removed;
  } else {
    // The row-wise form is built again after rows and columns changed.
    status = mip_rowcopy_build(lp, rec, ticks);
    if (status) return status;
    if (rec->slots) {
      for (MipSlotId id : {MIP_SLOT_GUBLINKS, MIP_SLOT_ROW_DOUBLES})
        mipdata_slot_release(env, &rec->slots->slot[id], id);
    }
  }

  for (int32_t j = 0; j < n; ++j) {
    d->lb[j] = lb[j];
    d->ub[j] = ub[j];
  }

  if (kParamMipdisplay.get(env) != 0 && rec->summary.restart_count == 0) {
    if (sense_changes > 0)
      msg_printf(env->chan_results, "Changed sense of %lld constraints.\n", static_cast<long long>(sense_changes));
    if (tightened > 0)
      msg_printf(env->chan_results, "Tightened %lld constraints.\n", static_cast<long long>(tightened));
  }
  tick_add(ticks, 3 * static_cast<uint64_t>(m) + static_cast<uint64_t>(n) + 1);
  return 0;
}
