// The slack bookkeeping of a changed row (see the header).
#include "mip/prop/row_slack_bounds.h"

#include <cmath>

#include "mip/incumbent/root_bound_fixing.h"
#include "mip/prop/implication_table.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/env.h"

// A shared table belongs to the record it was shared from: only the
// record's own table follows the slack.
void mipdata_row_slack_shift(Environment *env, MipSolveRecord *rec, int32_t row, double shift) {
  const int64_t s = static_cast<int64_t>(rec->ncols) + row;
  rec->glob_lb[s] = std::fmax(rec->glob_lb[s] - shift, 0.0);
  if (rec->glob_ub[s] < MIP_NO_VALUE) rec->glob_ub[s] -= shift;
  impl_shift_row(impl_table_owned(rec), row, -shift, lp_ticks(env));
  mipdata_rtbound_reset_row(rec, row);
}

void mipdata_row_slack_release(Environment *env, MipSolveRecord *rec, int32_t row) {
  const int64_t s = static_cast<int64_t>(rec->ncols) + row;
  rec->glob_lb[s] = 0.0;
  rec->glob_ub[s] = MIP_NO_VALUE;
  impl_invalidate_row(impl_table_owned(rec), row, lp_ticks(env));
  mipdata_rtbound_reset_row(rec, row);
}
