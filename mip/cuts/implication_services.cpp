// The implication table's services to the node LP's implied-bound rows: the
// node-local lists live below the table, so the table's side installs these
// when the library starts. Each reads the run's table through the solve
// record; without a table there are no entries, no rows and no bounds.
#include <cmath>

#include "mip/cuts/sep_implied_bounds.h"
#include "mip/lp/node_local_lists.h"
#include "mip/prop/implication_table.h"
#include "mip/run/row_copy.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"

namespace {

int64_t entry_count(const MipSolveRecord *rec) { return impl_count(impl_table_of(rec)); }

int read_entry(const MipSolveRecord *rec, int64_t entry, ImplicationEntry *out) {
  const ImplicationTable *t = impl_table_of(rec);
  if (!t) return ZRVERR_UNSUPPORTED;
  if (entry < 0 || entry >= t->entry_count) return ZRVERR_INDEX_RANGE;
  int32_t premise = 0, premise_value = 0, implied = 0;
  char sense = 0;
  double bound = 0.0;
  impl_get_entry(t, entry, &premise, &premise_value, &implied, &sense, &bound, nullptr);
  *out = {premise, implied, sense, bound};
  return 0;
}

// The row of a candidate: the entry's cut with its implied column's bound
// at the candidate's value; a row premise is replaced by its row (merged, so
// at most a column count of entries).
int build_row(Environment *, Problem *problem, const MipSolveRecord *rec, Problem *, int64_t entry, double value,
              int32_t *nnz, int32_t *ind, double *val, double *rhs, TickCounter *ticks) {
  *nnz = 0;
  *rhs = 0.0;
  const ImplicationTable *t = impl_table_of(rec);
  if (!t) return ZRVERR_UNSUPPORTED;
  if (entry < 0 || entry >= t->entry_count) return ZRVERR_INDEX_RANGE;
  int32_t premise = 0, premise_value = 0, implied = 0;
  char sense = 0;
  double f = 0.0;
  impl_get_entry(t, entry, &premise, &premise_value, &implied, &sense, &f, nullptr);
  const int32_t n = t->column_count;
  if (implied < 0 || implied >= n) return ZRVERR_BAD_ARGUMENT;
  int32_t index[2];
  double coef[2];
  impl_bound_cut(premise, premise_value, implied, sense, index, coef, value, f, rhs);
  if (premise < n) {
    ind[0] = index[0];
    ind[1] = index[1];
    val[0] = coef[0];
    val[1] = coef[1];
    *nnz = 2;
    return 0;
  }
  MipRowCopy view;
  mip_rowcopy_view(rec, &view);
  const int32_t q = premise - n;
  if (!problem || !problem->data || !view.row_begin || q >= view.nrows || q >= problem->data->nrows)
    return ZRVERR_BAD_ARGUMENT;
  const int64_t b = view.row_begin[q];
  impl_row_substitute(static_cast<int32_t>(view.row_end[q] - b), view.row_cols + b, view.row_values + b,
                      problem->data->sense[q], implied, coef[0], coef[1], problem->data->rhs[q], nnz, ind, val, rhs,
                      ticks);
  return 0;
}

double row_slack(const Problem *problem, const MipSolveRecord *rec, int32_t row, const double *x,
                 TickCounter *ticks) {
  if (!problem || !problem->data || row < 0 || row >= problem->data->nrows) return 0.0;
  return impl_row_slack(rec, row, problem->data->sense[row], x, ticks, problem->data->rhs[row]);
}

int64_t best_bound(const MipSolveRecord *rec, int32_t column, char direction, const double *lb, const double *ub,
                   const double *x, const double *slacks, double *bound, TickCounter *ticks) {
  int64_t entry = -1;
  impl_strongest_bound(rec, column, direction, lb, ub, x, slacks, &entry, bound, 0, ticks);
  return entry;
}

struct InstallImplicationServices {
  InstallImplicationServices() { mip_implication_hooks = {entry_count, read_entry, build_row, row_slack, best_bound}; }
} install_implication_services;

}  // namespace
