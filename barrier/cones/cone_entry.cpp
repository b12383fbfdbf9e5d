// The conic barrier run on a problem in cone form: the set-up of the work
// object (cone lists, row copy, ordering and symbolic analysis over the
// union patterns of the cones), the main loop, the result written into the
// problem's solution record, and the restoration of the row kinds, the row
// order and the work object on every path. Also installs the cone code's
// entries in barrier_cone_hooks.
#include <cmath>

#include "barrier/cholesky/cholesky.h"
#include "barrier/cholesky/dense_columns.h"
#include "barrier/cholesky/normal_equations.h"
#include "barrier/cones/cone_hooks.h"
#include "barrier/cones/cone_internal.h"
#include "barrier/cones/cone_run.h"
#include "barrier/interior/barrier_records.h"
#include "barrier/interior/main_loop.h"
#include "barrier/interior/matrix_products.h"
#include "barrier/ordering/ordering.h"
#include "model/edit.h"
#include "model/problem.h"
#include "model/qcdata.h"
#include "model/qpdata.h"
#include "runtime/checks.h"
#include "runtime/limits.h"
#include "runtime/params.h"

namespace {

// Takes a problem from the cone-form check to a stored solution. socp_barrier_entry continues a
// kept work object or builds a new one, hands it to socp_barrier_loop, and undoes its changes in a
// common tail steered by flags. The iterate is multiplied by tau for the loop and divided by it
// before storing. A static object enters the cone functions in the hook table during start-up.
constexpr int32_t kBarrierRecordMethod = 4;

// The factor is taken from tau, which itself is left unchanged, so a later call with divide 0
// reverses an earlier divide. With tau = 0.5, x = 3 is stored as 6 and becomes 3 again when the
// work is reused. A tau that is zero, negative or NaN leaves the iterate as it is.
void scale_by_tau(BarrierWork *work, int divide, TickCounter *t) {
  BarrierIterate *it = work->iterate;
  if (!it || !(it->tau > 0.0)) return;
  const double f = divide ? 1.0 / it->tau : it->tau;
  const int32_t n = work->lp->cols, m = work->lp->rows;
  for (int64_t k = 0; k < int64_t(n) + m; ++k) it->x[k] *= f;
  for (int32_t i = 0; i < m; ++i) it->y[i] *= f;
  for (int32_t j = 0; j < n; ++j) it->z[j] *= f;
  tick_add(t, 3 * static_cast<uint64_t>(n + m) + 1);
}

// Expects the iterate in problem row order and already divided by tau. Slacks follow the n columns
// in it->x, so row i is read at n + i.
void store_solution(const BarrierWork *work, SolutionRecord *s, TickCounter *t) {
  const BarrierLp *lp = work->lp;
  const BarrierIterate *it = work->iterate;
  const int32_t n = lp->cols, m = cone_problem_rows(lp);
  for (int32_t j = 0; j < n; ++j) {
    s->x[j] = it->x[j];
    s->dj[j] = it->z[j];
  }
  // Runs after the column copy, which would overwrite anything this call puts into the same
  // entries of x and dj.
  cone_range_solution(lp, it, s->x, s->dj, t);
  for (int32_t i = 0; i < m; ++i) {
    s->slack[i] = it->x[n + i];
    s->pi[i] = it->y[i];
  }
  tick_add(t, 2 * static_cast<uint64_t>(n + m) + 1);
}

void zero_solution(const Problem *lp, SolutionRecord *s) {
  const LpData *d = lp->data;
  for (int32_t j = 0; j < d->ncols_total; ++j) s->x[j] = s->dj[j] = 0.0;
  for (int32_t i = 0; i < d->nrows; ++i) s->slack[i] = s->pi[i] = 0.0;
}


// Product-form slots of the dense columns: two for a cone whose head is
// dense (its rank-one block and the head's own term), one for any other.
int64_t dense_update_slots(BarrierWork *work) {
  const DenseColumnSet *d = work->dense;
  if (!d) return 0;
  // Set as a side effect, and only when a dense set exists.
  work->lp->has_dense = 1;
  const BarrierLp *lp = work->lp;
  // Counts one slot per update column and adds one per dense head: update_cols = 3 with two cones,
  // one of them with a dense head, gives 4. The head is the first entry of a cone's list.
  int64_t slots = d->update_cols;
  for (int32_t k = 0; k < lp->cone_count; ++k)
    if (d->col_mark[lp->cone_cols[lp->cone_beg[k]]]) ++slots;
  return slots;
}

int hook_setup(Problem *lp, BarrierLp *blp, TickCounter *ticks) { return cone_list_build(lp, blp, ticks); }

double hook_complementarity(const BarrierWork *work, TickCounter *ticks) { return socp_complementarity(work, ticks); }

struct InstallConeHooks {
  InstallConeHooks() {
    barrier_cone_hooks.union_patterns = cone_union_patterns_build;
    barrier_cone_hooks.free_union_patterns = cone_union_patterns_release;
    barrier_cone_hooks.normal_column = socp_normal_column;
    barrier_cone_hooks.setup = hook_setup;
    barrier_cone_hooks.free_cones = cone_list_free;
    barrier_cone_hooks.free_state = socp_work_free;
    barrier_cone_hooks.complementarity = hook_complementarity;
    barrier_cone_hooks.barrier_entry = socp_barrier_entry;
  }
};
const InstallConeHooks install_cone_hooks;

}  // namespace

// Returns 1 for cone form, 0 for anything else and -1 when memory runs out, so callers must
// compare with 1 rather than test for nonzero.
int socp_problem_in_cone_form(const Problem *lp) {
  if (!lp || !lp->data || !lp_has_qconstrs(lp) || lp_is_mip(lp)) return 0;
  // A quadratic objective is not part of the conic model.
  if (lp_has_qobj(lp) && qp_entry_count(lp) != 0) return 0;
  const LpData *d = lp->data;
  const QuadConstrData *qc = lp_qc_data(lp);
  const int32_t n = d->ncols_total;
  // 0: in no cone yet, 1: a member, 2: a head.
  MemArray<int8_t> role(n);
  if (!role.data) return -1;
  for (int32_t j = 0; j < n; ++j) role.data[j] = 0;
  for (int32_t k = 0; k < qc->count; ++k) {
    const QuadConstr *c = qc->constraints[k];
    if (c->rhs != 0.0 || c->quad_count < 1) return 0;
    for (int32_t q = 0; q < c->lin_count; ++q)
      if (c->lin_val[q] != 0.0) return 0;
    // Brings both senses to one sign pattern: x1^2 - x0^2 <= 0 and x0^2 - x1^2 >= 0 both give -1
    // for the head x0 and +1 for the member x1.
    const double sign = c->sense == 'L' ? 1.0 : -1.0;
    int heads = 0;
    for (int64_t q = 0; q < c->quad_count; ++q) {
      const int32_t j = c->quad_row[q];
      // Accepts only diagonal terms on structural columns. The role test also rejects a column
      // repeated within a constraint or shared by two, which keeps the cones disjoint.
      if (j != c->quad_col[q] || j < 0 || j >= d->ncols || role.data[j] != 0) return 0;
      const double v = c->quad_val[q] * sign;
      if (v == -1.0) {
        // The increment counts the head and rejects a second one. The lower bound 0 matters
        // because x1^2 <= x0^2 alone would also admit negative x0.
        if (heads++ || d->lb[j] != 0.0 || d->ub[j] < BAR_INF) return 0;
        role.data[j] = 2;
      } else if (v == 1.0) {
        if (d->lb[j] > -BAR_INF || d->ub[j] < BAR_INF) return 0;
        role.data[j] = 1;
      } else {
        return 0;
      }
    }
    // Without a head the constraint is a sum of squares <= 0, which is no cone of this form.
    if (heads != 1) return 0;
  }
  // Columns outside the cones must be nonnegative without an upper bound; a free column is
  // rejected here too.
  for (int32_t j = 0; j < d->ncols; ++j)
    if (role.data[j] == 0 && (d->lb[j] != 0.0 || d->ub[j] < BAR_INF)) return 0;
  // A range column lies between 0 and its range: the run widens its row.
  for (int32_t j = d->ncols; j < n; ++j)
    if (!(d->lb[j] <= d->ub[j]) || (d->lb[j] != 0.0 && d->ub[j] != 0.0)) return 0;
  return 1;
}

int socp_barrier_entry(Environment *env, Problem *lp) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  Problem *sub = lp;
  if (!lp_resolve_fixed_for_solve(lp, &sub)) return ZRVERR_NO_PROBLEM;
  lp = sub;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (lp_is_mip(lp)) return ZRVERR_NOT_FOR_MIP;
  // Only cones as the loop knows them: anything else (a quadratic objective
  // among them) would be solved with part of the model ignored.
  if (const int form = socp_problem_in_cone_form(lp); form != 1)
    return form < 0 ? ZRVERR_NO_MEMORY : ZRVERR_UNSUPPORTED;
  TickCounter *ticks = lp_ticks(env);
  lp_unscale(env, lp);
  // Must come before barrier_work is read below, so that with this setting at 0 the run starts
  // from a new work object.
  if (kParamAdvind.get(env) == 0) bar_free_work(lp, ticks);
  lp_invalidate_for_change(env, lp, 40);
  if (int st = lp_solution_init(lp, kBarrierRecordMethod, ticks)) return st;
  SolutionRecord *sol = lp->solution;
  sol->objective = 0.0;
  sol->primal_feasible = sol->dual_feasible = 0;
  sol->bar_itcnt = 0;

  BarrierWork *work = static_cast<BarrierWork *>(lp->barrier_work);
  // A work object lacking its state, iterate or factor cannot be continued; it is freed and built
  // anew.
  const bool reused = work != nullptr && work->state && work->iterate && work->factor;
  int status = 0;
  if (reused) {
    barrier_parallel_mode(env, lp, work->lp, 0);
  } else {
    if (work) bar_free_work(lp, ticks);
    work = bar_work_create(env, lp, &status);
    if (!work) return status;
    // Done for new work only, since a reused work->lp was widened when it was built. No row kinds
    // or row order have changed yet, so a failure can free the work and return directly.
    if ((status = cone_widen_ranged_rows(env, lp, work->lp)) != 0) {
      bar_work_free(&work, ticks);
      return status;
    }
  }
  bool switched = false, rows_permuted = false, keep = false, output_done = false, iterate_in_factor = false;
  int64_t iterations = reused ? work->iterate->iteration : 0;
  // A single-pass loop: break skips the remaining steps but still reaches the restoration below.
  do {
    if ((status = limit_check_termination(env)) != 0) break;
    BarrierLp *blp = work->lp;
    blp->kind = 2;
    bar_switch_ranged_rows(work, 'E', ticks);
    switched = true;
    const int32_t m = blp->rows;
    const int32_t threads = blp->threads;
    if (!reused) {
      if ((status = bar_rowcopy_create(work)) != 0) break;
      bar_build_row_copy(blp, ticks);
      if ((status = barrier_dense_columns(env, work)) != 0) break;
      // The slot count reads work->dense, so the dense columns must be found first.
      if ((status = bar_factor_create(env, &work->factor, m, m, dense_update_slots(work), threads)) != 0) break;
      if ((status = barrier_order(env, blp, work->factor, work->dense)) != 0) break;
    }
    if ((status = limit_check_termination(env)) != 0) break;
    if (reused) {
      CholeskyFactor *f = work->factor;
      // A kept factor's engine is tied to a thread count and is set up again when that count
      // differs.
      if (!f->engine || f->engine->threads != threads) {
        if (chol_init(env, blp, f, work->dense, threads) != 0) {
          status = ZRVERR_NO_MEMORY;
          break;
        }
      }
      scale_by_tau(work, 0, ticks);
      bar_permute_iterate_rows(env, work, work->iterate, true, ticks);
      iterate_in_factor = true;
    } else {
      if ((status = bar_symbolic_normal(env, work, 1)) != 0) break;
      if ((status = bar_iterate_create(work, ticks)) != 0) break;
      if ((status = bar_state_create(env, work, 1)) != 0) break;
      BarrierState *st = work->state;
      // Zeroed memory matters: tau_column_ready and refine_tight must start at 0, or the first
      // direction could reuse a tau column never computed.
      st->cone_aux = mem_calloc(1, sizeof(ConeRun));
      if (!st->cone_aux) {
        status = ZRVERR_NO_MEMORY;
        break;
      }
      // Chosen once per work object, so a reused one keeps its mode. When it is off,
      // socp_search_direction sets dtau and dkappa to 0.
      cone_run(st)->homogeneous = kParamBaralg.get(env) != kConeBaralgPlain;
      st->selfdual = cone_run(st)->homogeneous;
      iterate_in_factor = true;
    }
    if (m > 0) {
      CholeskyFactor *f = work->factor;
      if ((status = chol_permute_rows(env, threads, blp, f->perm, f->iperm, ticks)) != 0) break;
      bar_invert_perm(env, f->perm, m, f->iperm, ticks);
      rows_permuted = true;
    }
    // Built again because the rows may just have changed order, which outdates the copy made
    // before the ordering.
    bar_build_row_copy(blp, ticks);
    if ((status = socp_cone_row_lists(env, work)) != 0) break;
    if ((status = limit_check_termination(env)) != 0) break;

    status = socp_barrier_loop(env, work, reused, &sol->objective, &sol->primal_feasible, &sol->dual_feasible,
                               &iterations);
    if (status == BAR_ITERATION_LIMIT || status == BAR_TIME_LIMIT || status == BAR_ABORTED ||
        status == BAR_DETTIME_LIMIT) {
      // A run stopped by a limit or an abort keeps its work for a later call, but only if at least
      // one iteration was made.
      keep = iterations > 0;
    }
    if (status >= 1 && status < 1000) {
      // Row order first, then tau, then the copy: store_solution reads rows by their problem
      // index.
      bar_permute_iterate_rows(env, work, work->iterate, false, ticks);
      iterate_in_factor = false;
      scale_by_tau(work, 1, ticks);
      store_solution(work, sol, ticks);
      output_done = true;
    }
  } while (false);

  if (!output_done && (status == BAR_TIME_LIMIT || status == BAR_ABORTED || status == BAR_DETTIME_LIMIT ||
                       status == BAR_ITERATION_LIMIT)) {
    // A stop before the iterate exists still needs a point to store. If creating it fails, the
    // error replaces the limit status.
    if (!work->iterate) {
      if (int st = bar_iterate_create(work, ticks)) status = st;
    }
    if (work->iterate && status < 1000) {
      if (iterate_in_factor && rows_permuted) bar_permute_iterate_rows(env, work, work->iterate, false, ticks);
      iterate_in_factor = false;
      scale_by_tau(work, 1, ticks);
      store_solution(work, sol, ticks);
      output_done = true;
    }
  }
  // A kept work holds its best iterate in factor row order between runs, as
  // the conversion on a change of the problem's scaling expects.
  if (rows_permuted) bar_unpermute_rows(env, work, ticks);
  // Undoes the switch to 'E' made at the start, after the row order is back and before the work
  // may be freed.
  if (switched) bar_switch_ranged_rows(work, 'R', ticks);
  if (!keep) bar_work_free(&work, ticks);
  sol->bar_itcnt = iterations;
  // Codes from 1 to 999 are solution statuses, so the call returns 0 and the caller finds the
  // outcome in solstat. Other codes are returned directly, without marking the solution present.
  if (status >= 1 && status < 1000) {
    if (!output_done) zero_solution(lp, sol);
    sol->present = 1;
    lp->solstat = status;
    return 0;
  }
  return status;
}
