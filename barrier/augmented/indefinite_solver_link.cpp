// The link between the augmented-system factor and the IndefSolver: builds the
// solver from the record's supernodes (solver positions are the record's
// elimination positions), lets the solver read K from the problem, refactorizes
// it with an accuracy check that raises the pivot tolerances until the factor
// passes, and solves in the barrier's own index order.
#include <cmath>
#include <cstring>

#include "barrier/augmented/augmented_barrier_steps.h"
#include "barrier/indefinite/indefinite_solver.h"
#include "model/glue.h"
#include "model/problem.h"
#include "runtime/sort.h"
#include "model/qpdata.h"

namespace {

// Copies the barrier diagonal into the solver and invalidates what depends on it.
void load_diag(const AugWork *work, IndefSolver *s) {
  IndefMatrix *m = s->matrix;
  memcpy(m->aug_diag, work->diag, sizeof(double) * static_cast<size_t>(s->n));
  if (indef_get_norm_state(s) == 2) indef_set_norm_state(s, 1);
  indef_clear_diag_ready(s);
}

}  // namespace

int augsys_indef_create(Environment *env, Problem *lp, AugWork *work, AugSystemFactor *f, int with_q) {
  if (!f || !lp || !work) return ZRVERR_NULL_POINTER;
  TickCounter *tc = env_counter(env);
  if (f->solver) augsys_indef_free(f, tc);
  int st = indef_solver_setup(env, &f->solver, f->dim, f->supernode_count, f->sn_cols, f->sn_rows, with_q);
  if (st) return st;
  IndefSolver *s = f->solver;
  indef_set_pivot_tol(s, kParamAugPivotTol.get(env));
  indef_set_perturb_tol(s, kParamAugPerturbTol.get(env));
  for (int32_t k = 0; k < f->supernode_count; ++k) {
    IndefSupernode *sn = s->supernodes[k];
    for (int32_t l = 0; l < sn->nrows - sn->ncols; ++l) sn->rows[l] = f->inv_perm[f->sn_row_index[k][sn->ncols + l]];
    sort_int_asc(sn->nrows - sn->ncols, sn->rows, tc);
    for (int32_t i = 0; i < sn->ncols; ++i) s->perm[sn->start + i] = f->sn_row_index[k][i];
  }
  st = indef_build_depend_sets_solver(s, 0, tc);
  if (!st) st = indef_save_depend_sets(s, tc);
  if (!st) {
    s->matrix->source = lp;
    st = indef_matrix_rowwise(s->matrix, tc);
  }
  if (st) return st;
  s->matrix->position_map = s->perm;
  s->use_q = with_q;
  // What K puts on the diagonal besides the barrier diagonal: -s times Q's
  // diagonal for the structural columns that carry one.
  const QMatrix *q = with_q && lp->qp ? lp->qp->qmat : nullptr;
  const double sense = static_cast<double>(lp->data->objsense);
  for (int32_t p = 0; p < s->n; ++p) {
    int32_t a = s->perm[p];
    double v = 0.0;
    if (q && a < lp->data->ncols_total) {
      if (q->separable) v = -sense * q->diag[a];
      else if (a < lp->data->ncols)
        for (int64_t k = q->qbeg[a]; k < q->qbeg[a] + q->qcnt[a]; ++k)
          if (q->qind[k] == a) v -= sense * q->qval[k];
    }
    s->base_diag[p] = v;
  }
  load_diag(work, s);
  return 0;
}

int augsys_indef_refactor(Environment *env, AugWork *work, AugSystemFactor *f) {
  IndefSolver *s = f ? f->solver : nullptr;
  if (!s || !work) return ZRVERR_NULL_POINTER;
  TickCounter *tc = env_counter(env);
  load_diag(work, s);
  const int32_t n = s->n;
  for (;;) {
    int st = 0;
    indef_matrix_norm(s, &st, tc);
    if (st) return st;
    st = indef_factorize(env, s);
    if (st) return st;
    // Accuracy check: one unrefined solve of K x = (t, ..., t), t = 1/n.
    if (n > 0) {
      double *x = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(n)));
      auto *y = static_cast<long double *>(mem_alloc(sizeof(long double) * static_cast<uint64_t>(n)));
      if (!x || !y) {
        mem_free(&x);
        mem_free(&y);
        return ZRVERR_NO_MEMORY;
      }
      const double t = 1.0 / n;
      double *xs = x;
      for (int32_t i = 0; i < n; ++i) xs[i] = t;
      st = indef_solve_once(s, xs, tc);
      if (!st) st = indef_matrix_multiply_ext(env, s->matrix, xs, y, s->use_q, tc);
      double err = 0.0;
      if (!st)
        for (int32_t i = 0; i < n; ++i) err += std::fabs(static_cast<double>(y[i]) - t);
      mem_free(&x);
      mem_free(&y);
      if (st == ZRVERR_NO_MEMORY) return st;
      if (st || !(err <= 1e-6)) s->retries = 1;
    }
    if (!(s->retries > 0 && s->pivot_tol < 0.1)) break;
  }
  return 0;
}

int augsys_indef_solve(Environment *env, AugSystemFactor *f, double *x) {
  IndefSolver *s = f ? f->solver : nullptr;
  if (!s || !x) return ZRVERR_NULL_POINTER;
  const int32_t n = s->n;
  double *t = static_cast<double *>(mem_alloc(sizeof(double) * 2 * static_cast<uint64_t>(n ? n : 1)));
  if (!t) return ZRVERR_NO_MEMORY;
  double *out = t + n;
  for (int32_t i = 0; i < n; ++i) t[i] = x[s->perm[i]];
  double ri = 0, r1 = 0, rr = 0;
  int st = indef_solve_refined(env, s, t, out, &ri, &r1, &rr);
  if (st == ZRVERR_NO_MEMORY) {
    mem_free(&t);
    return st;
  }
  if (st) s->retries = 1;
  for (int32_t i = 0; i < n; ++i) x[s->perm[i]] = out[i];
  mem_free(&t);
  return st;
}

void augsys_indef_free(AugSystemFactor *f, TickCounter *tc) {
  if (f && f->solver) indef_solver_free(&f->solver, tc);
  if (f) f->solver = nullptr;
}
