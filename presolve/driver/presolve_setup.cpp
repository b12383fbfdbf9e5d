// Presolve set-up: a fresh presolve record for a problem with the run's
// settings, every working array sized once with room for what later steps
// add, the postsolve pool, and the working problem loaded from the model
// (ranged rows become equality rows with a range column, bounds and types
// copied, the column-major matrix with rows in increasing order, the
// row-wise copy, names, keep marks and the column lattice).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "presolve/crush/copy_columns.h"
#include "presolve/working/column_lattice.h"
#include "presolve/driver/presolve_finish.h"
#include "presolve/driver/presolve_modules.h"
#include "presolve/driver/higher_layer_services.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/working/mip_presolve_utilities.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/childenv.h"
#include "runtime/params.h"

int (*presolve_lp_optimizer_hook)(Environment *env, Problem *lp, Stopwatch *sw) = nullptr;

namespace {

bool has_semicontinuous(const Problem *lp) {
  const LpData *d = lp->data;
  if (!d || !d->ctype || !lp_is_mip(lp)) return false;
  for (int32_t j = 0; j < d->ncols; ++j)
    if (d->ctype[j] == 'S' || d->ctype[j] == 'N') return true;
  return false;
}

// The private linearised copy of set-up, freed on every way out.
struct WorkingCopy {
  Environment *env;
  Problem *orig;
  const PresolveCopyOps *ops = nullptr;
  Problem *work = nullptr;
  ~WorkingCopy() {
    if (ops && work) ops->free_copy(env, orig, &work);
  }
};

// The record's view of the copy's columns against the problem's, and the
// original bounds over the copy's columns: the user's own for the columns
// they have (the copy's linearisation may have tightened them), the copy's
// for its own columns. 0 or 1001.
int load_copy_columns(const Problem *lp, const Problem *work, PresolveData *pd) {
  const LpData *u = lp->data, *d = work->data;
  const int32_t user_ranges = u->ncols_total > u->ncols ? u->ncols_total - u->ncols : 0;
  const int32_t copy_ranges = d->ncols_total > d->ncols ? d->ncols_total - d->ncols : 0;
  // The copy appends columns and rows; it never drops the problem's.
  if (d->ncols < u->ncols || copy_ranges < user_ranges || d->nrows < u->nrows) return ZRVERR_UNSUPPORTED;
  pd->copy_loaded = 1;
  pd->user_struct_cols = u->ncols;
  pd->user_range_cols = user_ranges;
  pd->copy_added_cols = d->ncols - u->ncols;
  const int64_t C = pd->col_capacity;
  pd->copy_orig_bounds = pre_calloc<double>(2 * C);
  if (!pd->copy_orig_bounds) return ZRVERR_NO_MEMORY;
  double *lb = pd->copy_orig_bounds, *ub = lb + C;
  for (int32_t j = 0; j < pd->col_count; ++j) {
    const int32_t k = presolve_user_col_of(pd, j);
    lb[j] = k >= 0 ? u->lb[k] : d->lb[j];
    ub[j] = k >= 0 ? u->ub[k] : d->ub[j];
    // A semi-continuous or semi-integer column is an ordinary one in the
    // copy, over 0 and its range.
    if (k >= 0 && k < u->ncols && u->ctype && (u->ctype[k] == 'S' || u->ctype[k] == 'N')) {
      lb[j] = std::fmin(lb[j], 0.0);
      ub[j] = std::fmax(ub[j], 0.0);
    }
  }
  pd->orig_lb = lb;
  pd->orig_ub = ub;
  return 0;
}

void copy_settings(Environment *env, Problem *lp, PresolveData *pd, bool mip, bool quad) {
  pd->presolve_on = kParamPreind.get(env);
  pd->num_passes = kParamPrepass.get(env);
  pd->reduce = kParamReduce.get(env);
  pd->linear = kParamPrelinear.get(env);
  pd->hydraulic_lifting = kParamPresolveLifting.get(env);
  pd->p1059 = kParamKnapsackLift.get(env);
  pd->p1069 = kParamSingletonPriceBounds.get(env);
  pd->p1060 = kParamBasicBoundsFirst.get(env);
  pd->agg_row_sort = kParamAggRowSort.get(env);
  pd->parallel_pair_mode = kParamParallelPairMode.get(env);
  pd->probing_on = kParamPresolveProbing.get(env);
  pd->clique_reduce = kParamCliqueReduce.get(env);
  pd->substitution_modes = kParamSubstitutionModes.get(env);
  pd->clique_tighten = kParamCliqueTighten.get(env);
  pd->p1100 = kParamConeRewriteFlags.get(env);
  pd->range_merge = pd->linear && !lp_has_qconstrs(lp) ? kParamRangeMerge.get(env) : 0;
  pd->ratio_tol = kParamPresolveRatioTol.get(env);
  pd->p2096 = kParamBigmIndicatorThreshold.get(env);
  pd->p2097 = kParamIndicatorBigmLimit.get(env);
  pd->growth_limit = kParamPresolveGrowthLimit.get(env);
  pd->aggregator = kParamAggind.get(env);
  pd->dependency = kParamDepind.get(env);
  pd->predual = kParamPredual.get(env);
  if (mip || quad) pd->dual_mode = -1;
  else if (pd->predual != 0 || pd->method == 1 || pd->method == 2 || pd->method == 4) pd->dual_mode = pd->predual;
  else pd->dual_mode = -1;
  const int32_t coered = kParamCoeredind.get(env);
  pd->coeff_reduce = mip ? (coered == -1 ? 2 : coered) : 0;
  pd->singleton_mode = kParamSingletonMode.get(env);
  pd->bound_strength = kParamBndstrenind.get(env);
  pd->symmetry = mip ? kParamSymmetry.get(env) : 0;
  pd->agg_fill = kParamAggfill.get(env);
  pd->qp_make_psd = kParamQpmakepsdind.get(env);
  pd->q_to_lin = kParamQtolinind.get(env);
  pd->qcp_cones_inside = kParamQcpConesInPresolve.get(env);
  pd->p3031 = kParamCholPivotShift.get(env);
  pd->opt_target = kParamOptimalitytarget.get(env);
  pd->q_reform_level = kParamQReformLevel.get(env);
  pd->p1125 = kParamRefuseNonconvex.get(env);
  pd->lp_pass_mask = kParamPresolvePassMask.get(env);
  pd->mip_pass_mask = kParamMipPresolvePassMask.get(env);
  pd->feas_tol = kParamEprhs.get(env);
  pd->opt_tol = lp_opt_tol(env, lp);
  pd->int_tol = mip ? std::fmax(1e-10, kParamEpint.get(env)) : 0.0;
  pd->origin = 0;
  if (lp->origin && lp->origin != lp) pd->origin = lp->origin->solstat == 1 ? 2 : 1;
}

// Copies names into a pool with room for extra names of up to 16 characters;
// the pointers go to pd_names. 0, 1001 or 1012.
int copy_names(char **names, int32_t n, int32_t total, char ***out_names, char **out_pool, int64_t *out_size) {
  int64_t bytes = 0;
  for (int32_t i = 0; i < n; ++i) bytes += static_cast<int64_t>(std::strlen(names[i] ? names[i] : "")) + 1;
  const int64_t extra = static_cast<int64_t>(total - n) * 17;
  if (bytes > INT64_MAX - extra) return ZRVERR_SIZE_LIMITS;
  bytes += extra;
  *out_names = pre_calloc<char *>(total);
  *out_pool = pre_calloc<char>(bytes);
  if (!*out_names || !*out_pool) return ZRVERR_NO_MEMORY;
  *out_size = bytes;
  char *p = *out_pool;
  for (int32_t i = 0; i < n; ++i) {
    const char *s = names[i] ? names[i] : "";
    const size_t len = std::strlen(s);
    std::memcpy(p, s, len + 1);
    (*out_names)[i] = p;
    p += len + 1;
  }
  return 0;
}

// Range columns of a reference point: the activity of the column's row
// over the other columns minus the right-hand side.
void reference_range_columns(PresolveData *pd, double *x) {
  for (int32_t j = pd->orig_struct_cols; j < pd->col_count; ++j) {
    const int32_t r = pd->col_end[j] > pd->col_beg[j] ? pd->col_ind[pd->col_beg[j]] : -1;
    double act = 0;
    if (r >= 0)
      for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k)
        if (pd->row_ind[k] != j) act += pd->row_val[k] * x[pd->row_ind[k]];
    x[j] = r >= 0 ? act - pd->row_rhs[r] : 0.0;
  }
}

// Reference point of the check mode from the problem's primal start: x of
// the structural columns (extended to a copy's columns by its rules), and
// for a range column the start's value of its row. Dropped unless it
// satisfies the working problem.
int reference_from_start(Environment *env, PresolveData *pd, const Problem *lp) {
  const StartRecord *s = lp->start;
  if (!s || !s->x) return 0;
  double *x = pre_calloc<double>(pd->col_capacity);
  if (!x) return 0;
  // A start the rules cannot extend is no reference.
  if (presolve_point_from_user(env, pd, s->x, x)) {
    mem_free(&x);
    return 0;
  }
  reference_range_columns(pd, x);
  pd->ref_solution = x;
  if (!presolve_reference_ok(nullptr, pd)) mem_free(&pd->ref_solution);
  return 0;
}

// Reference point of the check mode from a solve of the problem itself, on a
// child environment with presolve off (a MIP through the MIP's presolve
// module, which runs its optimizer): x of the structural columns, and for a
// range column the slack of its row. Kept only when consistent; a failing
// solve is the status of set-up.
int reference_from_solve(Environment *env, Problem *lp, PresolveData *pd) {
  if (!env) return 0;
  int st = 0;
  Environment *child = env_clone_with_params(env, 0, &st);
  if (!child) return st ? st : ZRVERR_NO_MEMORY;
  param_set_int(child, ZRV_PARAM_PREIND, 0);
  param_set_int(child, kParamReferenceCheck.number, 0);
  // The dual simplex on the calling thread: set-up may itself run inside a
  // concurrent race, and a nested race would wait for a team that is busy
  // running this very call.
  param_set_int(child, ZRV_PARAM_LPMETHOD, 2);
  param_set_int(child, ZRV_PARAM_THREADS, 1);
  Problem *copy = lp_clone(child, lp, &st);
  const LpData *d = lp->data;
  double *x = nullptr, *slack = nullptr, *user_x = nullptr;
  if (copy && !st) {
    Stopwatch sw;
    timer_init(&sw);
    timer_start(child, &sw);
    if (pd->is_mip)
      st = presolve_modules_solve_mip(child, copy);
    else
      st = presolve_lp_optimizer_hook ? presolve_lp_optimizer_hook(child, copy, &sw) : 0;
  }
  // An LP's reference is its optimum; a MIP's its optimal incumbent.
  const bool solved = copy && (pd->is_mip ? copy->solstat == ZRV_MIP_OPTIMAL || copy->solstat == ZRV_MIP_OPTIMAL_TOLERANCE
                                          : copy->solstat == ZRV_STAT_OPTIMAL);
  if (!st && solved) {
    x = pre_calloc<double>(pd->col_capacity);
    user_x = pre_calloc<double>(d->ncols > 0 ? d->ncols : 1);
    slack = pre_calloc<double>(d->nrows);
    if (!x || !slack || !user_x) st = ZRVERR_NO_MEMORY;
    if (!st && (!presolve_soln_x_hook || !presolve_soln_slack_hook)) st = ZRVERR_UNSUPPORTED;
    if (!st && d->ncols > 0) st = presolve_soln_x_hook(child, copy, user_x, 0, d->ncols - 1);
    if (!st && d->nrows > 0) st = presolve_soln_slack_hook(child, copy, slack, 0, d->nrows - 1);
    // The solution of the problem's columns, extended to a copy's by its
    // rules; a range column of the problem's rows takes its slack, one of
    // the copy's own rows its row's activity.
    if (!st) st = presolve_point_from_user(env, pd, user_x, x);
    if (!st && pd->copy_loaded) reference_range_columns(pd, x);
    for (int32_t j = pd->orig_struct_cols; !st && j < pd->col_count; ++j) {
      const int32_t r = pd->col_end[j] > pd->col_beg[j] ? pd->col_ind[pd->col_beg[j]] : -1;
      if (r >= 0 && r < d->nrows) x[j] = slack[r];
      else if (r < 0) x[j] = 0.0;
    }
    if (!st) {
      pd->ref_solution = x;
      x = nullptr;
      if (!presolve_reference_ok(env, pd)) mem_free(&pd->ref_solution);
    }
  }
  mem_free(&x);
  mem_free(&slack);
  mem_free(&user_x);
  if (copy) lp_free(child, &copy);
  env_free_child(env, &child);
  return st == ZRVERR_UNSUPPORTED ? 0 : st;
}

}  // namespace

int presolve_reference_ok(Environment *, PresolveData *pd) {
  const double *x = pd->ref_solution;
  if (!x) return 0;
  const double tol = pd->feas_tol;
  for (int32_t j = 0; j < pd->col_count; ++j) {
    if (pd->col_active[j] < 0) continue;
    if (pd->col_type && pd->col_type[j] != 'C' && std::fabs(x[j] - std::floor(x[j] + 0.5)) > pd->int_tol) return 0;
    if (x[j] < pd->col_lb[j] - tol || x[j] > pd->col_ub[j] + tol) return 0;
  }
  for (int32_t i = 0; i < pd->row_count; ++i) {
    if (pd->row_active[i] < 0) continue;
    double act = 0;
    for (int64_t k = pd->row_beg[i]; k < pd->row_end[i]; ++k)
      if (pd->col_active[pd->row_ind[k]] >= 1) act += pd->row_val[k] * x[pd->row_ind[k]];
    const double d = act - pd->row_rhs[i];
    const char s = pd->row_sense[i];
    const double v = s == 'L' ? d : s == 'G' ? -d : std::fabs(d);
    if (v > tol) return 0;
  }
  return 1;
}

int presolve_setup(Environment *env, Problem *lp, int32_t method, int32_t mode) {
  TickCounter *ticks = lp_ticks(env);
  presolve_free_data(env, lp);
  if (lp->presolve) {
    // A record kept in step with edits is released for a new run.
    lp->presolve->sync_state = 0;
    presolve_free_data(env, lp);
  }
  // Problems presolve cannot load without the quadratic and cone services
  // are solved whole. General constraints and semi-continuous columns are
  // loaded from the linearised copy below.
  const bool general = lp_has_general_constraints(lp) != 0 || has_semicontinuous(lp);
  if (!general && lp_has_genconstr_or_semicont(lp, ticks)) return ZRVERR_UNSUPPORTED;
  // Quadratic equalities (unless this copy was aggregated already) and a
  // MIP minimising one free column bounded by its only quadratic constraint
  // are rewritten on the private copy first: the equalities eliminated, the
  // constraint moved into the objective.
  const bool rewrite = !general && (((lp_has_qobj(lp) || lp_has_qconstrs(lp)) && !(lp->copy_kind & LP_COPY_AGGREGATED) &&
                                     lp_has_qc_equality(lp, ticks)) ||
                                    (lp_is_mip(lp) && lp_is_qc_epigraph(lp, ticks)));
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  // General constraints: presolve works on a private copy that holds them
  // as rows and columns; the copy is freed on every way out, the working
  // problem lives on in the record alone.
  WorkingCopy copy{env, lp};
  if (general || rewrite) {
    copy.ops = presolve_modules_linearized_copy();
    if (!copy.ops) return ZRVERR_UNSUPPORTED;
    st = copy.ops->make(env, lp, mode, &copy.work);
    if (st) return st;
  }
  Problem *work = copy.work ? copy.work : lp;
  // What remains quadratic is the working problem's.
  const bool qcons = lp_has_qconstrs(work) != 0;
  const PresolveQcpOps *qcops = qcons ? presolve_modules_quadratic_constraints() : nullptr;
  if (qcons && (!qcops || general)) return ZRVERR_UNSUPPORTED;
  // A quadratic objective needs its owner's services, and is not yet taken
  // together with general constraints or semi-continuous columns.
  bool quad = lp_has_qobj(work) != 0;
  const PresolveQuadraticOps *qops = quad ? presolve_modules_quadratic() : nullptr;
  if (quad && (!qops || general)) return ZRVERR_UNSUPPORTED;
  const bool private_work = work != lp;
  // The cone form maps its values back onto the problem's columns as they
  // are: the columns an aggregated copy eliminated would stay at 0.
  if (qcons && private_work) return ZRVERR_UNSUPPORTED;
  LpData *d = work->data;
  const bool mip = lp_is_mip(work) != 0;

  auto *pd = static_cast<PresolveData *>(mem_calloc(1, sizeof(PresolveData)));
  if (!pd) return ZRVERR_NO_MEMORY;
  if (presolve_attach(lp, pd)) {
    mem_free(&pd);
    return ZRVERR_NO_MEMORY;
  }
  if (private_work) {
    // The copy's rules go with the record, which outlives the copy.
    st = copy.ops->take_rules(work, &pd->copy_rules);
    if (st) return st;
  }
  timer_init(&pd->timer);
  timer_start(env, &pd->timer);
  pd->method = method;
  pd->mode = mode;
  pd->key = method;
  pd->crush_form_count = pd->uncrush_form_count = -1;
  pd->qcp_duals = qcons && !mip ? kParamCalcqcpduals.get(env) : 0;
  pd->qcp_duals_off = qcons ? 0 : 1;
  copy_settings(env, lp, pd, mip, quad);
  env_presolve_settings(env, pd->remembered);
  // The quadratic constraints are screened (a non-convex one is refused
  // with its name). Either the reduced problem is built in cone form at once
  // (no reduction of the working problem runs on it), or the owner asks for
  // room to turn them into cones inside the working problem.
  PresolveQcpRoom qroom{};
  struct RoomRelease {
    PresolveQcpRoom *r;
    ~RoomRelease() {
      if (r->release) r->release(r->owner);
    }
  } room_release{&qroom};
  if (qcons) {
    st = qcops->screen(env, work, pd, &qroom);
    if (st || !qroom.load) return st;
    pd->dual_mode = -1;
    // A quadratic objective turned into a cone with the constraints leaves
    // the working problem linear in its objective.
    if (pd->qc_has_q_obj) quad = false;
    // The reduced problem goes to the conic barrier through a cone form
    // that makes the bounds of cone columns rows again and shifts the
    // others onto 0: a singleton row made a bound saves nothing there, and
    // substitutions fill the cones' defining rows. With either, the CBLIB
    // natural forms took up to a fifth more barrier iterations (qssp30 25
    // instead of 21, nql90 29 instead of 24).
    pd->lp_pass_mask |= PRE_SKIP_SINGLETON_ROWS | PRE_SKIP_AGGREGATOR;
  }

  // Sizes: the model's rows and matrix columns (structural plus range columns).
  const int32_t rows = d->nrows, cols = d->ncols_total > d->ncols ? d->ncols_total : d->ncols;
  // Edits of the problem cannot be mirrored onto a copy's columns.
  pd->sync_state = pd->range_merge == 0 && pd->presolve_on && !mip && !quad && !qcons && cols == d->ncols && lp->probtype != 4 &&
                           (pd->reduce == 1 || pd->reduce == 2) && pd->predual != 1 && !private_work
                       ? 1
                       : 0;
  pd->pass_limit = PRE_PASS_UNLIMITED;
  pd->private_copy = work->copy_kind;
  pd->obj_offset = d->objoffset;
  pd->obj_sense = d->objsense < 0 ? -1.0 : 1.0;
  pd->row_count = rows;
  pd->orig_struct_cols = d->ncols;
  pd->col_count = cols;
  pd->orig_col_count = cols;
  pd->setup_col_count = cols;
  // The treatment of a quadratic objective and the room it takes.
  int64_t q_rows = 0, q_cols = 0, q_nnz_room = 0;
  if (quad) {
    st = qops->prepare(env, work, pd, &q_rows, &q_cols, &q_nnz_room);
    if (st) return st;
    if (q_rows > INT32_MAX - static_cast<int64_t>(rows) || q_cols > INT32_MAX - static_cast<int64_t>(cols))
      return ZRVERR_SIZE_LIMITS;
  }
  // The cones' rows, columns and entries.
  if (qroom.load) {
    if (qroom.rows < 0 || qroom.cols < 0 || qroom.nnz < 0 || qroom.rows > INT32_MAX - q_rows - rows ||
        qroom.cols > INT32_MAX - q_cols - cols || qroom.nnz > INT64_MAX - q_nnz_room)
      return ZRVERR_SIZE_LIMITS;
    q_rows += qroom.rows;
    q_cols += qroom.cols;
    q_nnz_room += qroom.nnz;
  }
  const int32_t room_rows = rows + static_cast<int32_t>(q_rows), room_cols = cols + static_cast<int32_t>(q_cols);
  pd->row_capacity = room_rows > 0 ? room_rows : 1;
  pd->col_capacity = room_cols > 0 ? room_cols : 1;
  pd->is_mip = mip ? 1 : 0;
  pd->thread_count = 1;
  // The user's own bound arrays: never a private copy's, which would be gone
  // once set-up ends while every fixing still compares against them.
  pd->orig_lb = d->lb;
  pd->orig_ub = d->ub;
  if (private_work) {
    st = load_copy_columns(lp, work, pd);
    if (st) return st;
  }

  const int64_t R = pd->row_capacity, C = pd->col_capacity;
  pd->col_beg = pre_calloc<int64_t>(C + 1);
  pd->col_len = pre_calloc<int32_t>(C);
  pd->row_rhs = pre_calloc<double>(R);
  pd->col_obj = pre_calloc<double>(C);
  pd->row_sense = pre_calloc<char>(R);
  pd->col_status = pre_calloc<int32_t>(C);
  pd->col_lb = pre_calloc<double>(C);
  pd->col_ub = pre_calloc<double>(C);
  pd->row_status = pre_calloc<int32_t>(R);
  pd->col_end = pre_calloc<int64_t>(C);
  pd->row_beg = pre_calloc<int64_t>(R + 1);
  pd->row_end = pre_calloc<int64_t>(R);
  pd->row_active = pre_calloc<int32_t>(R);
  pd->col_active = pre_calloc<int32_t>(C);
  pd->row_max_act = pre_calloc<double>(R);
  pd->row_max_inf = pre_calloc<int32_t>(R);
  pd->row_min_act = pre_calloc<double>(R);
  pd->row_min_inf = pre_calloc<int32_t>(R);
  bool ok = pd->col_beg && pd->col_len && pd->row_rhs && pd->col_obj && pd->row_sense && pd->col_status &&
            pd->col_lb && pd->col_ub && pd->row_status && pd->col_end && pd->row_beg && pd->row_end &&
            pd->row_active && pd->col_active && pd->row_max_act && pd->row_max_inf && pd->row_min_act &&
            pd->row_min_inf;
  if (ok && mip) {
    pd->col_type = pre_calloc<char>(C);
    pd->row_int_count = pre_calloc<int32_t>(R);
    ok = pd->col_type && pd->row_int_count;
  }
  if (ok && d->sos && d->sos->count > 0) {
    pd->sos_count = d->sos->count;
    pd->sos_status = pre_calloc<int32_t>(pd->sos_count);
    ok = pd->sos_status != nullptr;
  }
  const bool keep = (lp->protected_cols && lp->protected_cols->count > 0) || (d->sos && d->sos->count > 0) ||
                    lp_has_indicators(work) || quad || qroom.load;
  if (ok && keep) {
    pd->col_keep = pre_calloc<int32_t>(C);
    ok = pd->col_keep != nullptr;
  }
  if (ok) {
    pd->slot_dense = pre_calloc<double *>(pd->thread_count);
    pd->slot_index = pre_calloc<int32_t *>(pd->thread_count);
    ok = pd->slot_dense && pd->slot_index;
  }
  if (!ok) return ZRVERR_NO_MEMORY;

  // Non-zeros of the model (basic presolve may drop the rows it finds redundant).
  int64_t nnz = 0;
  bool basic_done = false;
  if (pd->p1060 && pre_primal_ok(pd) && !mip && !quad && !qcons) {
    st = presolve_basic_bounds(env, work, pd->col_lb, pd->col_ub, pd->row_status);
    if (st) return st;
    for (int32_t i = 0; i < rows; ++i) pd->row_status[i] = pd->row_status[i] == 1 ? -1 : 0;
    basic_done = true;
  }
  for (int32_t j = 0; j < cols; ++j) {
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    if (!basic_done) {
      nnz += e - b;
      continue;
    }
    for (int64_t k = b; k < e; ++k)
      if (pd->row_status[d->matind[k]] >= 0) ++nnz;
  }
  if (nnz < 0 || q_nnz_room > INT64_MAX - nnz) return ZRVERR_SIZE_LIMITS;
  pd->nnz = nnz;
  pd->nnz_capacity = nnz + q_nnz_room > 0 ? nnz + q_nnz_room : 1;

  // The postsolve pool: a tenth of the model by default, growing by blocks.
  st = presolve_pool_create(pd, rows, cols, nnz, kParamPoolGrowth.get(env));
  if (st) return st;
  pd->row_ind = pre_calloc<int32_t>(pd->nnz_capacity);
  pd->col_ind = pre_calloc<int32_t>(pd->nnz_capacity);
  pd->row_val = pre_calloc<double>(pd->nnz_capacity);
  pd->col_val = pre_calloc<double>(pd->nnz_capacity);
  if (!pd->row_ind || !pd->col_ind || !pd->row_val || !pd->col_val) return ZRVERR_NO_MEMORY;
  // Both matrix copies are written through at once below.
  // (The room of a quadratic reformulation is written later.)
  pre_prefault(pd->row_ind, sizeof(int32_t) * static_cast<uint64_t>(nnz));
  pre_prefault(pd->col_ind, sizeof(int32_t) * static_cast<uint64_t>(nnz));
  pre_prefault(pd->row_val, sizeof(double) * static_cast<uint64_t>(nnz));
  pre_prefault(pd->col_val, sizeof(double) * static_cast<uint64_t>(nnz));

  if (d->colname) {
    st = copy_names(d->colname, d->ncols, room_cols, &pd->col_name, &pd->col_name_pool, &pd->col_name_pool_size);
    if (st) return st;
  }
  if (d->rowname) {
    st = copy_names(d->rowname, rows, room_rows, &pd->row_name, &pd->row_name_pool, &pd->row_name_pool_size);
    if (st) return st;
  }
  st = presolve_fill_working(env, work, pd, d, rows, cols, basic_done, nullptr, nullptr, qroom.load ? &qroom : nullptr);
  if (st) return st;

  const int32_t check = kParamReferenceCheck.get(env);
  // No reference point for a quadratic program presolved for the barrier.
  if (!pd->range_merge && !(pd->p2096 < 1e20) && !(quad && method == 4) && !qcons) {
    if (check == 2) st = reference_from_start(env, pd, lp);
    if (check == 3) st = reference_from_solve(env, lp, pd);
  }
  tick_add(ticks, static_cast<uint64_t>(rows + cols + nnz));
  return st;
}

// ---------------------------------------------------------------------------
// The working problem.
int presolve_fill_working(Environment *env, Problem *work, PresolveData *pd, LpData *d, int32_t rows, int32_t cols,
                          int basic_done, const double *lb, const double *ub, void *cone_room) {
  TickCounter *ticks = lp_ticks(env);
  const auto *qroom = static_cast<const PresolveQcpRoom *>(cone_room);
  for (int32_t i = 0; i < rows; ++i) {
    pd->row_rhs[i] = d->rhs[i];
    pd->row_sense[i] = d->sense[i] == 'R' ? 'E' : d->sense[i];
    pd->row_active[i] = 0;
    if (!basic_done) pd->row_status[i] = 0;
  }
  const bool mip = pd->is_mip != 0;
  const PresolveQuadraticOps *qops = lp_has_qobj(work) && !pd->qc_has_q_obj ? presolve_modules_quadratic() : nullptr;
  for (int32_t j = 0; j < cols; ++j) {
    if (lb && ub && j < d->ncols) {
      pd->col_lb[j] = lb[j];
      pd->col_ub[j] = ub[j];
    } else if (basic_done && mip && j < d->ncols) {
      if (pd->col_lb[j] > d->lb[j] + 1e-10) pd->bound_changes++;
      if (pd->col_ub[j] < d->ub[j] - 1e-10) pd->bound_changes++;
    } else {
      pd->col_lb[j] = d->lb[j];
      pd->col_ub[j] = d->ub[j];
    }
  }
  if (mip) {
    bool rounded = false;
    for (int32_t j = 0; j < cols; ++j) {
      pd->col_type[j] = j < d->ncols && d->ctype ? d->ctype[j] : 'C';
      if (pd->col_type[j] == 'B') {
        pd->col_lb[j] = std::fmax(pd->col_lb[j], 0.0);
        pd->col_ub[j] = std::fmin(pd->col_ub[j], 1.0);
      } else if (pd->col_type[j] == 'I') {
        const double lo = pd->col_lb[j], up = pd->col_ub[j];
        if (!pre_lb_inf(lo)) pd->col_lb[j] = std::ceil(lo - 1e-10);
        if (!pre_ub_inf(up)) pd->col_ub[j] = std::floor(up + 1e-10);
        rounded = rounded || pd->col_lb[j] != lo || pd->col_ub[j] != up;
      }
    }
    Channel *warn = mdl_warning(env);
    if (rounded && warn) msg_printf(warn, "Warning:  Non-integral bounds for integer variables rounded.\n");
  }
  if (pd->col_keep) {
    // Only indices of the column range are marked: a protected list given
    // without data checks may hold anything.
    const ProtectedCols *pc = work->protected_cols;
    if (pc)
      for (int32_t k = 0; k < pc->count; ++k) {
        const int32_t j = pc->cols[k];
        if (j >= 0 && j < cols) pd->col_keep[j] |= PRE_KEEP_PROTECTED;
      }
    const SosStore *sos = d->sos;
    if (sos && pd->is_mip && pd->sos_status) {
      // A MIP's sets are copied into the record, where the MIP presolve
      // reduces them and the build of the reduced problem reads them; each
      // set of the problem maps to its copy at first. Only the members a
      // set's bounds allow to move are marked.
      SosStore *copy = presolve_sos_copy(pd);
      mipdata_sos_record_free(&copy);
      const int st = sos_data_copy(sos, &copy, ticks);
      pd->sos_data = copy;
      if (st) return st;
      const int64_t total = copy ? copy->begins[copy->count] : 0;
      for (int64_t k = 0; k < total; ++k)
        if (copy->members[k] < 0 || copy->members[k] >= cols) return ZRVERR_INDEX_RANGE;
      for (int32_t k = 0; k < pd->sos_count; ++k) pd->sos_status[k] = k;
      presolve_mark_sos_members(pd, pd->col_keep, ticks);
    } else if (sos) {
      const int64_t total = sos->count > 0 ? sos->begins[sos->count] : 0;
      for (int64_t k = 0; k < total; ++k) {
        const int32_t j = sos->members[k];
        if (j >= 0 && j < cols) pd->col_keep[j] |= PRE_KEEP_SOS;
      }
      for (int32_t k = 0; k < pd->sos_count; ++k) pd->sos_status[k] = k;
    }
  }
  // The working copy of the indicator table: its binaries become binaries
  // of the working problem and its columns get their lock bits.
  if (const PresolveIndicatorOps *ind = presolve_modules_indicators())
    if (int st = ind->load(env, work, pd)) return st;
  // Column-major matrix without entries of 1e-13 or less or in dropped rows.
  // `ordered` stays true while every column lists its rows in increasing
  // order (equal rows kept in place), as the rebuild from the rows would.
  int64_t pos = 0;
  bool ordered = true;
  for (int32_t j = 0; j < cols; ++j) {
    pd->col_beg[j] = pos;
    pd->col_obj[j] = d->obj[j];
    pd->col_status[j] = 0;
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    int32_t last = -1;
    for (int64_t k = b; k < e; ++k) {
      const int32_t r = d->matind[k];
      const double a = d->matval[k];
      if (!(std::fabs(a) > 1e-13) || pd->row_status[r] < 0) continue;
      pd->col_ind[pos] = r;
      pd->col_val[pos] = a;
      ++pos;
      pd->row_active[r]++;
      ordered = ordered && r >= last;
      last = r;
    }
    // Room for the entries a reformulation of Q adds to this column.
    if (qops) pos += qops->column_room(work, pd, j);
    // Room for the entries the cones' rows give this column.
    if (qroom && qroom->col_extra && j < qroom->col_extra_count) {
      ordered = false;
      pos += static_cast<int64_t>(qroom->col_extra[j]);
    }
    if (pos - pd->col_beg[j] > 2100000000) return ZRVERR_SIZE_LIMITS;
    pd->col_len[j] = pd->col_active[j] = static_cast<int32_t>(pos - pd->col_beg[j]);
    pd->col_end[j] = pos;
  }
  pd->col_beg[cols] = pos;
  // Range columns are named after the row of their entry.
  if (pd->col_name) {
    char *p = pre_names_end(pd->col_name, d->ncols, pd->col_name_pool);
    for (int32_t j = d->ncols; j < cols; ++j) {
      const long long r = pd->col_end[j] > pd->col_beg[j] ? pd->col_ind[pd->col_beg[j]] : j;
      p = pre_append_name(pd->col_name_pool, pd->col_name_pool_size, &pd->col_name[j], p, "Rg", r);
    }
  }
  // The working Q; a reformulation appends its rows and columns.
  if (qops) {
    if (int st = qops->load(env, work, pd)) return st;
    rows = pd->row_count;
    cols = pd->col_count;
    pos = pd->col_beg[cols];
  }
  // The quadratic constraints become rows, columns and cones.
  if (qroom && qroom->load) {
    if (int st = qroom->load(env, work, pd, qroom->owner)) return st;
    rows = pd->row_count;
    cols = pd->col_count;
    pos = pd->col_beg[cols];
    ordered = false;
  }
  const int threads = presolve_row_copy_threads(env, rows, pos);
  presolve_build_row_copy_team(env, threads, rows, cols, pd->row_active, pd->col_beg, pd->col_end, pd->col_ind, 1e-13,
                               pd->col_val, pd->row_beg, pd->row_end, pd->row_ind, pd->row_val, ticks);
  int64_t substituted = 0;
  int st = presolve_modules_run(env, work, pd, PRESOLVE_AT_SETUP, &substituted);
  if (st) return st;
  // Columns the MIP's relations tie to others are substituted out here.
  int64_t aggregated = 0;
  st = presolve_modules_implied_aggregation(env, work, pd, &aggregated);
  if (st) return st;
  substituted += aggregated;
  // An LP's columns are rebuilt from the rows, which sorts them by row. When
  // they are sorted already and nothing was substituted the rebuild would
  // give them back unchanged: it is skipped, its work still charged so that
  // the deterministic clock reads the same.
  if (!mip && (ordered && substituted == 0))
    tick_add(ticks, 2 * static_cast<uint64_t>(cols + rows + pos));
  else if (!mip)
    presolve_build_row_copy_team(env, presolve_row_copy_threads(env, cols, pos), cols, rows, pd->col_len, pd->row_beg,
                                 pd->row_end, pd->row_ind, -1.0, pd->row_val, pd->col_beg, pd->col_end, pd->col_ind,
                                 pd->col_val, ticks);
  if (basic_done)
    for (int32_t i = 0; i < rows; ++i)
      if (pd->row_status[i] < 0) {
        pd->row_active[i] = -1;
        pd->rows_removed++;
      }
  st = prop_lattice_create(env, pd->col_capacity, nullptr, &pd->col_lattice);
  if (st) return st;
  pd->col_lattice->count = cols;
  if (pd->col_type)
    for (int32_t j = 0; j < cols; ++j) prop_lattice_set_type(pd->col_lattice, j, pd->col_type[j]);
  return 0;
}
