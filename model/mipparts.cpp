// The MIP parts of a problem's model data as a whole: the problem type that
// follows them, removing them, copying them into a clone, and the questions
// the model asks of the records the MIP layer and its constraint extensions
// attach to a problem.
#include "model/mipparts.h"

#include <cstdio>

#include "model/attached.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/glue.h"
#include "runtime/checks.h"
#include "runtime/nameset.h"

int (*mip_record_create_hook)(Environment *env, Problem *lp) = nullptr;

const RecordQuestion kAskMipResults{"MIP results"};
const RecordQuestion kAskIncumbent{"incumbent"};
const RecordQuestion kAskIncumbentValues{"incumbent values"};
const RecordQuestion kAskGeneralConstraints{"general constraints"};
const RecordQuestion kAskIndicators{"indicators"};
const RecordQuestion kAskIndicator{"indicator"};
const RecordQuestion kAskIndicatorNames{"indicator names"};
const RecordQuestion kAskIndicatorData{"indicator table"};
const RecordQuestion kAskRecoverColumns{"recover eliminated columns"};

int (*lp_add_indicators_hook)(Environment *env, Problem *lp, const IndicatorBatch *batch) = nullptr;

int lp_mip_record_ensure(Environment *env, Problem *lp) {
  if (lp->mip || !mip_record_create_hook) return 0;
  return mip_record_create_hook(env, lp);
}

namespace {
RecordIncumbent incumbent_of(const Problem *lp, int *present) {
  RecordIncumbent inc{};
  *present = lp_records_ask(lp, &kAskIncumbent, &inc);
  return inc;
}

int32_t indicator_count(const Problem *lp) {
  int32_t count = 0;
  return lp_records_ask(lp, &kAskIndicators, &count) ? count : 0;
}
}  // namespace

int mipdata_has_incumbent(const Problem *lp) { return lp_records_ask(lp, &kAskIncumbent, nullptr); }
int mipdata_incumbent_has_values(const Problem *lp) {
  int present = 0;
  const RecordIncumbent inc = incumbent_of(lp, &present);
  return present && inc.has_values ? 1 : 0;
}
int mipdata_incumbent_valid(const Problem *lp) {
  int present = 0;
  const RecordIncumbent inc = incumbent_of(lp, &present);
  return present && inc.valid ? 1 : 0;
}
int mipdata_optimality_proven(const Problem *lp) {
  int present = 0;
  const RecordIncumbent inc = incumbent_of(lp, &present);
  return present && inc.dual_feasible ? 1 : 0;
}
int mipdata_has_mip_results(const Problem *lp) { return lp_records_ask(lp, &kAskMipResults, nullptr); }

int mipdata_get_incumbent_solution(Environment *, Problem *lp, double *obj, double *x, double *slack, int32_t rbegin,
                                   int32_t rend, int32_t cbegin, int32_t cend) {
  RecordIncumbentValues v{obj, x, slack, rbegin, rend, cbegin, cend, 0};
  return lp_records_ask(lp, &kAskIncumbentValues, &v) ? v.status : ZRVERR_NO_SOLUTION;
}

int64_t lp_general_constraint_count(const Problem *lp, int32_t first_kind, int32_t last_kind) {
  RecordKindCount c{first_kind, last_kind, 0};
  return lp_records_ask(lp, &kAskGeneralConstraints, &c) ? c.count : 0;
}

int lp_has_general_constraints(const Problem *lp) { return lp_general_constraint_count(lp, 0, INT32_MAX) > 0; }

int32_t ind_get_count(Environment *, Problem *lp) { return indicator_count(lp); }
int lp_has_indicators(const Problem *lp) { return indicator_count(lp) > 0; }
int lp_holds_general_constraints(const Problem *lp) {
  return lp_has_indicators(lp) || lp_has_general_constraints(lp);
}
int lp_solve_holds_unread_parts(Problem *lp) {
  Problem *solved = lp;
  if (!lp_is_valid(lp) || !lp_resolve_fixed_for_solve(lp, &solved)) solved = lp;
  if (lp_holds_general_constraints(solved)) return 1;
  // Lazy constraints are rows every solution satisfies: a continuous
  // problem that holds them is not solved without them (a MIP's relaxation
  // may leave them out, which only weakens it).
  return lp_is_valid(solved) && !lp_is_mip(solved) && lazy_count(solved) > 0;
}

int ind_get_indconstr(Environment *env, Problem *lp, int32_t *indicator_column, int32_t *complemented, int32_t *nzcnt,
                      double *rhs, char *sense, int32_t *ind, double *val, int32_t space, int32_t *surplus,
                      int32_t which) {
  return ind_get_indicator(env, lp, indicator_column, complemented, nzcnt, rhs, sense, ind, val, space, surplus,
                           nullptr, which);
}

int ind_get_indicator(Environment *env, Problem *lp, int32_t *indicator_column, int32_t *complemented,
                      int32_t *nzcnt, double *rhs, char *sense, int32_t *ind, double *val, int32_t space,
                      int32_t *surplus, int32_t *type, int32_t which) {
  if (surplus) *surplus = 0;
  if (lp_is_valid(lp) && indicator_count(lp) > 0) {
    const int st = lp_flush_pending(env, lp);
    if (st) return st;
  }
  RecordIndicator q{which, indicator_column, complemented, nzcnt, rhs, sense, ind, val, space, surplus, type, 0};
  return lp_records_ask(lp, &kAskIndicator, &q) ? q.status : ZRVERR_UNSUPPORTED;
}

int ind_has_names(const Problem *lp) {
  RecordIndicatorNames q{-1, 0, nullptr};
  return lp_records_ask(lp, &kAskIndicatorNames, &q) && q.named ? 1 : 0;
}

const char *ind_get_name(Environment *env, const Problem *lp, int32_t i) {
  RecordIndicatorNames q{i, 0, nullptr};
  if (lp_records_ask(lp, &kAskIndicatorNames, &q) && q.named && q.name) return q.name;
  thread_local char own[sizeof(env->name_scratch_row)];
  char *text = env_is_valid(env) ? env->name_scratch_row : own;
  snprintf(text, sizeof(own), "i%lld", static_cast<long long>(i) + 1);
  return text;
}

const IndicatorData *lp_indicator_data(const Problem *lp) {
  const IndicatorData *data = nullptr;
  return lp_records_ask(lp, &kAskIndicatorData, &data) ? data : nullptr;
}

int ind_source(const Problem *lp) {
  if (lp_general_constraint_count(lp, 6, 6) > 0) return IND_SOURCE_STORE;
  const IndicatorData *data = lp_indicator_data(lp);
  return data && data->count > 0 ? IND_SOURCE_TABLE : IND_SOURCE_NONE;
}

int ind_check_columns(Environment *env, int32_t ncols, int32_t indicator_column, int64_t count, const int32_t *ind,
                      const double *val) {
  int st = 0;
  if (count > 0 && mdl_datacheck(env)) {
    if ((st = util_check_dbl_array(env, count, val))) return st;
    if ((st = util_check_index_array_unique(env, 'c', ncols, count, ind))) return st;
  } else if (count > 0) {
    // Whatever the data check says: an index outside the columns would be
    // counted and renumbered out of range.
    if ((st = util_check_index_array(env, 'c', ncols, count, ind))) return st;
  }
  if (indicator_column != -1) st = util_check_index_array(env, 'c', ncols, 1, &indicator_column);
  return st;
}

int lp_add_indicators(Environment *env, Problem *lp, const IndicatorBatch *batch) {
  if (!lp_add_indicators_hook) return ZRVERR_UNSUPPORTED;
  return lp_add_indicators_hook(env, lp, batch);
}

int lp_add_indicator(Environment *env, Problem *lp, int32_t indicator_column, int32_t complemented, int32_t nzcnt,
                     double rhs, char sense, const int32_t *ind, const double *val, int32_t type, const char *name) {
  if (nzcnt < 0) return ZRVERR_BAD_ARGUMENT;
  const int64_t beg[2] = {0, nzcnt};
  const char *names[1] = {name};
  const IndicatorBatch b{.count = 1,
                         .indicator_columns = &indicator_column,
                         .complemented = &complemented,
                         .types = &type,
                         .rhs = &rhs,
                         .senses = &sense,
                         .beg = beg,
                         .ind = ind,
                         .val = val,
                         .names = name ? names : nullptr};
  return lp_add_indicators(env, lp, &b);
}

void lp_note_cols_appended(Environment *env, Problem *lp) {
  const RecordEdit e{.kind = REC_EDIT_COLS_APPENDED};
  lp_records_edit(env, lp, &e);
}

void lp_solutions_stale(Environment *env, Problem *lp, int degree) {
  const RecordEdit e{.kind = REC_EDIT_SOLUTIONS_STALE, .sense = degree};
  lp_records_edit(env, lp, &e);
}

int (*mip_fixed_problem_hook)(Environment *env, Problem *lp, int type, const double *x) = nullptr;

namespace {
bool fixed_target(int type) { return type == PROBTYPE_FIXEDMILP || type == PROBTYPE_FIXEDMIQP || type == PROBTYPE_FIXEDMIQCP; }

// Semi-continuous and semi-integer columns keep their range in their bounds;
// without their type the bounds must also hold 0: [2, 5] relaxes to [0, 5],
// [-3, 5] stays, [-5, -2] relaxes to [-5, 0].
void reset_semicont_lb(Environment *env, Problem *lp) {
  LpData *d = lp->data;
  if (!d->ctype) return;
  bool moved = false;
  for (int32_t j = 0; j < d->ncols; ++j)
    if (d->ctype[j] == 'S' || d->ctype[j] == 'N') {
      if (d->lb[j] > 0.0) d->lb[j] = 0.0, moved = true;
      if (d->ub[j] < 0.0) d->ub[j] = 0.0, moved = true;
    }
  tick_add(lp_ticks(env), static_cast<uint64_t>(d->ncols));
  if (moved) lp_invalidate_for_change(env, lp, 4);
}


// The quadratic parts a continuous or linear target does without. Their
// owner drops the objective, the owner of the quadratic constraints drops
// them. 1811, with the problem unchanged, when a part stays.
int drop_quadratic_parts(Environment *env, Problem *lp) {
  if (lp_has_qc_data(lp)) {
    RecordEdit cleared{.kind = REC_EDIT_QC_CLEARED};
    if (int st = lp_records_edit(env, lp, &cleared)) return st;
    if (lp_has_qc_data(lp)) return ZRVERR_UNSUPPORTED;
  }
  if (!lp->qp) return 0;
  RecordEdit cleared{.kind = REC_EDIT_OBJ_CLEARED};
  if (int st = lp_records_edit(env, lp, &cleared)) return st;
  return lp->qp ? ZRVERR_UNSUPPORTED : 0;
}
}  // namespace

// The MIP parts of the problem go with everything built from them: the
// fixed and node sub-problems, the MIP's records (they hear the removal) and
// the column types.
void mipdata_drop_mip_parts(Environment *env, Problem *lp) {
  if (!lp->data->ctype) return;
  lp_invalidate_for_change(env, lp, 7);
  lp_free_fixed_lp(env, lp);
  lp_free_node_lp(env, lp);
  reset_semicont_lb(env, lp);
  mipdata_free_lp_mip_parts(env, lp);
}

int mipdata_change_problem_type(Environment *env, Problem *lp, int type, const double *x) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (type == lp->probtype && !fixed_target(type)) return 0;
  // Every refusal comes before the first change.
  switch (type) {
    case PROBTYPE_LP:
    case PROBTYPE_MILP: break;
    case PROBTYPE_FIXEDMILP:
      if (!lp_is_milp_or_fixed(lp)) return 1024;
      break;
    case PROBTYPE_FIXEDMIQP:
      if (!lp_is_miqp_or_fixed(lp)) return 1029;
      break;
    case PROBTYPE_FIXEDMIQCP:
      if (!lp_is_miqcp_or_fixed(lp)) return 9019;
      break;
    // The quadratic types need the owner of the quadratic parts, which
    // would create their empty containers.
    case PROBTYPE_QP:
    case PROBTYPE_MIQP:
    case PROBTYPE_QCP:
    case PROBTYPE_MIQCP: return ZRVERR_UNSUPPORTED;
    default: return 1022;
  }
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (fixed_target(type)) return mip_fixed_problem_hook ? mip_fixed_problem_hook(env, lp, type, x) : ZRVERR_UNSUPPORTED;
  const bool quadratic_objective = lp->probtype == PROBTYPE_QP || lp->probtype == PROBTYPE_MIQP ||
                                   lp->probtype == PROBTYPE_FIXEDMIQP;
  if (type == PROBTYPE_MILP && lp_is_milp_or_fixed(lp)) {
    lp_free_fixed_lp(env, lp);
  } else {
    // A missing type array is made before the quadratic parts go, and goes
    // again when they stay, so that a failure leaves the problem as it was.
    const bool made = type == PROBTYPE_MILP && !lp->data->ctype;
    if (made && (st = mipdata_create_ctype(env, lp))) return st;
    if ((st = drop_quadratic_parts(env, lp))) {
      if (made) mem_free(&lp->data->ctype);
      return st;
    }
    if (type == PROBTYPE_LP) mipdata_drop_mip_parts(env, lp);
    if (quadratic_objective) lp_invalidate_for_change(env, lp, 28);
  }
  lp_update_type(lp);
  return 0;
}

void mipdata_free_lp_mip_parts(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return;
  LpData *d = lp->data;
  mipdata_sos_record_free(&d->sos);
  // The search's record and the general constraints and indicators go with
  // their owners' records.
  const RecordEdit removed{.kind = REC_EDIT_MIP_PARTS_REMOVED};
  lp_records_edit(env, lp, &removed);
  usercut_free(env, lp);
  lazy_free(env, lp);
  mem_free(&d->ctype);
  d->nint = 0;
}

int mipdata_clone_mip_parts(Environment *env, Problem *target, Problem *source) {
  if (!lp_is_mip(source)) return 0;
  const LpData *s = source->data;
  int st = 0;
  if (s->ctype) {
    st = mipdata_copy_ctype(env, target, s->ctype);
    if (st) return st;
  }
  const SosStore *sos = s->sos;
  if (sos && sos->count > 0) {
    st = lp_flush_pending(env, target);
    if (!st && !target->data->ctype) st = mipdata_create_ctype(env, target);
    if (!st) {
      lp_invalidate_for_change(env, target, 11);
      st = mipdata_check_sos(env, target->data->ncols, sos->count, sos->begins[sos->count], sos->types,
                             sos->begins, sos->members, sos->weights);
    }
    if (!st)
      st = mipdata_store_sos(env, target, sos->count, sos->begins[sos->count], sos->types, sos->begins,
                             sos->members, sos->weights, sos->names ? nameset_names(sos->names) : nullptr);
    if (st) {
      if (target->mip) mipdata_sos_record_free(&target->data->sos);
      return st;
    }
  }
  // User cuts and lazy constraints, each with its names.
  struct RowSets {
    ExtraRowSet *LpData::*slot;
    int letter;
  } sets[] = {{&LpData::user_cuts, EXTRAROWS_USERCUT_LETTER}, {&LpData::lazy_cons, EXTRAROWS_LAZY_LETTER}};
  for (const RowSets &k : sets) {
    const ExtraRowSet *r = s->*k.slot;
    if (!r || r->count <= 0) continue;
    extrarows_destroy(&(target->data->*k.slot));
    st = extrarows_append(env, &(target->data->*k.slot), k.letter, target->data->ncols, r->count,
                          r->row_starts[r->count], r->rhs, r->sense, r->row_starts, r->col_index, r->values,
                          r->names ? nameset_names(r->names) : nullptr);
    if (st) return st;
  }
  return 0;
}

