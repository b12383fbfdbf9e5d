// Filling the propagation work record from the problem, the solve record's
// shared slots and the control record.
#include "mip/run/propagation_view.h"

#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "presolve/working/column_lattice.h"

// Wires the work record in two stages: first the arrays of the problem itself, then the solve
// record's shared slots and scalars. Each stage is skipped when its source is absent, and its
// fields then keep the zeros and nulls of the initial reset. Only pointers and scalars are copied,
// so a filled record is usable just as long as the arrays behind it stay in place.
void mipdata_propagator_init(PropWork *w, const Problem *lp, const MipSolveRecord *rec, const MipControl *control,
                             double *lower, double *upper, const char *senses) {
  if (!w) return;
  *w = PropWork{};
  // Set ahead of the early returns, because a zero here would read as a non-separable quadratic
  // objective.
  w->qobj_separable = 1;
  w->lower = lower;
  w->upper = upper;
  w->row_senses = senses;
  if (!lp_is_valid(lp) || !lp->data) return;
  const LpData *d = lp->data;
  w->row_count = d->nrows;
  w->col_count = d->ncols;
  w->col_begin = d->matbeg;
  w->col_end = d->matend;
  w->col_rows = d->matind;
  w->col_values = d->matval;
  w->row_rhs = d->rhs;
  w->obj = d->obj;
  // Any negative sense becomes -1; zero and positive values both become 1.
  w->obj_sense = d->objsense < 0 ? -1.0 : 1.0;
  w->col_types = d->ctype;
  if (const SosStore *sos = d->sos; sos && sos->count > 0) {
    w->sos_count = sos->count;
    w->sos_begin = sos->begins;
    w->sos_cols = sos->members;
    w->sos_types = sos->types;
  }
  // The indicator table, once prepared for the search (incidence lists by
  // binary and by target over the problem's columns). Entries without a
  // binary column act through the bounds the search applies for them.
  if (const IndicatorData *t = lp_indicator_data(lp);
      t && t->count > 0 && t->by_binary_begin && t->by_binary_list && t->by_target_begin && t->by_target_list) {
    // Reached only when all four incidence arrays exist; otherwise ind_count stays 0 and the table
    // counts as empty.
    w->ind_count = t->count;
    w->ind_col = t->target_col;
    w->ind_binary = t->binary_col;
    w->ind_sense = t->sense;
    w->ind_rhs = t->rhs;
    w->ind_active = t->state;
    w->ind_disabled = t->retired;
    w->col_ind_begin = t->by_binary_begin;
    w->col_ind_list = t->by_binary_list;
    w->col_xind_begin = t->by_target_begin;
    w->col_xind_list = t->by_target_list;
  }
  if (const QMatrix *q = lp->qp ? lp->qp->qmat : nullptr) {
    w->qobj_separable = q->separable ? 1 : 0;
    // The diagonal is passed on only for a separable matrix, while the column list below is filled
    // in either case, so test qobj_separable before reading qobj_diag.
    w->qobj_diag = q->separable ? q->diag : nullptr;
    w->qobj_count = q->qcols;
    w->qobj_cols = q->qpos_col;
  }
  if (!rec) return;

  w->row_begin = mipdata_slot_view<const int64_t>(rec, MIP_SLOT_ROW_BEGINS);
  w->row_end = mipdata_slot_view<const int64_t>(rec, MIP_SLOT_ROW_ENDS);
  w->row_cols = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROW_INDICES);
  w->row_values = mipdata_slot_view<const double>(rec, MIP_SLOT_ROW_VALUES);
  w->rcol_begin = mipdata_slot_view<const int64_t>(rec, MIP_SLOT_NOGOOD_BEGINS);
  w->rcol_rows = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_NOGOOD_INDICES);
  w->rcol_values = mipdata_slot_view<const double>(rec, MIP_SLOT_NOGOOD_VALUES);
  // The begin at position ncols is the total number of entries: with 3 columns, begins 0 0 0 0
  // give 1 and 0 2 2 5 give 0. A missing matrix also gives 0.
  w->no_rows = w->rcol_begin && w->rcol_begin[d->ncols] == 0 ? 1 : 0;
  const void *pool = mipdata_slot_view<const void>(rec, MIP_SLOT_NOGOOD_POOL);
  if (w->rcol_begin && pool && control && control->conflicts_sync) {
    w->conflicts = control->conflicts_sync;
    // Slots are viewed as const, but the record holds the pool through a mutable pointer, hence
    // the cast.
    w->conflict_pool = static_cast<ConflictPool *>(const_cast<void *>(pool));
    w->conflict_rows = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_NOGOOD_INDEX);
  }
  w->gub_links = mipdata_slot_view<const void>(rec, MIP_SLOT_GUBLINKS);
  w->row_class_a = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROWCLASS_A);
  w->row_class_b = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROWCLASS_B);
  w->col_sos_begin = mipdata_slot_view<const int64_t>(rec, MIP_SLOT_ROWWISE_C);
  w->col_sos_list = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROWWISE_D);
  w->cone = mipdata_slot_view<const void>(rec, MIP_SLOT_CONE);
  w->obj_offset = rec->obj_offset;
  w->obj_cols = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_ROWWISE_A);
  w->obj_values = mipdata_slot_view<const double>(rec, MIP_SLOT_ROWWISE_B);
  // The length is tied to the index array, so a loop up to obj_nnz does not run when that slot is
  // empty.
  w->obj_nnz = w->obj_cols ? rec->rw_obj_nnz : 0;
  w->obj_range = rec->obj_range;
  w->branch_types = mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES);
  w->var_types = mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES_EXT);
  w->lattice = mipdata_slot_view<const ColumnLattice>(rec, MIP_SLOT_LATTICE);
  w->row_ranges_plain = mipdata_slot_view<const double>(rec, MIP_SLOT_NOGOOD_DATA);
  const double *marked = mipdata_slot_view<const double>(rec, MIP_SLOT_ROW_DOUBLES);
  // With no marked ranges both fields point at the same array, or are both null.
  w->row_ranges = marked ? marked : w->row_ranges_plain;
  w->incumbent = rec->incumbent;
  w->cliques = rec->cliques;
  w->impls = mipdata_slot_view<const void>(rec, MIP_SLOT_IMPLICATIONS);
}
