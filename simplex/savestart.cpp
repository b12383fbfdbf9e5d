#include "simplex/savestart.h"

#include <cstring>

#include "model/problem.h"
#include "runtime/filename.h"
#include "runtime/params.h"
#include "simplex/basis/starting_basis.h"
#include "simplex/pricing/primal_pricing.h"
#include "simplex/service_hooks.h"

namespace {

template <class T> T *alloc_n(int32_t n) {
  return static_cast<T *>(mem_alloc(sizeof(T) * (uint64_t(n > 0 ? n : 0) + 1)));
}

// Keeps a pair of arrays when both exist; otherwise frees both and allocates
// them anew (false, with both null, when that fails).
template <class A, class B> bool reuse_pair(A **a, int32_t na, B **b, int32_t nb) {
  if (*a && *b) return true;
  mem_free(a);
  mem_free(b);
  *a = alloc_n<A>(na);
  *b = alloc_n<B>(nb);
  if (*a && *b) return true;
  mem_free(a);
  mem_free(b);
  return false;
}

template <class A, class B> void free_pair(A **a, B **b) {
  mem_free(a);
  mem_free(b);
}

// Barrier result: values (and reduced costs and duals when the solution has
// them) without a basis; a range column's value is its row's value.
int store_barrier_start(Problem *lp) {
  const LpData *d = lp->data;
  const SolutionRecord *sol = lp->solution;
  const int32_t n = d->ncols_total, m = d->nrows;
  if (int st = lp_start_new(lp)) return st;
  StartRecord *s = lp->start;
  s->aux_flag = sol->aux_flag;
  const bool duals = sol->dj && sol->pi;
  s->x = alloc_n<double>(d->colcap);
  s->rowact = alloc_n<double>(d->rowcap);
  if (duals) {
    s->dj = alloc_n<double>(d->colcap);
    s->pi = alloc_n<double>(d->rowcap);
  }
  if (!s->x || !s->rowact || (duals && (!s->dj || !s->pi))) {
    lp_free_start(lp);
    return ZRVERR_NO_MEMORY;
  }
  memcpy(s->x, sol->x, sizeof(double) * size_t(n));
  memcpy(s->rowact, sol->slack, sizeof(double) * size_t(m));
  if (duals) {
    memcpy(s->dj, sol->dj, sizeof(double) * size_t(n));
    memcpy(s->pi, sol->pi, sizeof(double) * size_t(m));
  }
  for (int32_t j = d->ncols; j < n; j++) s->rowact[splx_column_row(d, j)] = s->x[j];
  if (!s->aux_flag) return 0;
  s->aux1 = alloc_n<double>(d->colcap);
  s->aux2 = alloc_n<double>(d->colcap);
  s->aux3 = alloc_n<double>(d->rowcap);
  if (!s->aux1 || !s->aux2 || !s->aux3) {
    // No start rather than one whose flag promises arrays it lacks.
    lp_free_start(lp);
    return ZRVERR_NO_MEMORY;
  }
  memcpy(s->aux1, sol->aux1, sizeof(double) * size_t(n));
  memcpy(s->aux2, sol->aux2, sizeof(double) * size_t(n));
  memcpy(s->aux3, sol->aux3, sizeof(double) * size_t(m));
  for (int32_t j = d->ncols; j < n; j++) s->aux3[splx_column_row(d, j)] = s->aux1[j] + s->aux2[j];
  return 0;
}

// Primal steepest-edge norms: structural columns from the norm array, each
// row from its range or slack column, 1.0 where the array says nothing.
void store_primal_norms(Problem *lp) {
  const LpData *d = lp->data;
  StartRecord *s = lp->start;
  const PrimalSimplexWork *pw = lp->primal_work;
  if (!pw || !pw->steep) {
    free_pair(&s->pnorm_col, &s->pnorm_row);
    return;
  }
  if (!reuse_pair(&s->pnorm_col, d->colcap, &s->pnorm_row, d->rowcap)) return;
  const double *norms = price_steep_norm_array(pw->steep);
  for (int32_t i = 0; i < d->nrows; i++) s->pnorm_row[i] = 1.0;
  if (!norms) {
    for (int32_t j = 0; j < d->ncols; j++) s->pnorm_col[j] = 1.0;
    return;
  }
  for (int32_t j = 0; j < d->ncols; j++) s->pnorm_col[j] = norms[j];
  for (int32_t j = d->ncols; j < d->ncols_slack; j++) s->pnorm_row[splx_column_row(d, j)] = norms[j];
  s->pnorm_count = d->ncols;
}

}  // namespace

// Values implied by the final basis: nonbasic columns at their bound (0 when
// free or superbasic), basic values by position, then the superbasics.
void splx_store_start_values(Problem *lp, TickCounter *ticks) {
  const LpData *d = lp->data;
  const SolutionRecord *sol = lp->solution;
  StartRecord *s = lp->start;
  const int32_t *status = sol->status_all;
  for (int32_t j = 0; j < d->ncols; j++)
    s->x[j] = status[j] == SPLX_AT_LOWER ? d->lb[j] : status[j] == SPLX_AT_UPPER ? d->ub[j] : 0.0;
  for (int32_t i = 0; i < d->nrows; i++) s->rowact[i] = 0.0;
  for (int32_t j = d->ncols; j < d->ncols_total; j++) {
    if (status[j] == SPLX_AT_LOWER) s->rowact[splx_column_row(d, j)] = d->lb[j];
    else if (status[j] == SPLX_AT_UPPER) s->rowact[splx_column_row(d, j)] = d->ub[j];
  }
  for (int32_t k = 0; k < d->nrows; k++) {
    const int32_t j = sol->head[k];
    if (j < d->ncols) s->x[j] = sol->basic_x[k];
    else s->rowact[splx_column_row(d, j)] = sol->basic_x[k];
  }
  splx_idxlist_scatter_solution(&sol->superbasic_primal, lp, s->x, s->rowact, ticks);
}


int splx_store_start(Environment *env, Problem *lp, const double *dnorms) {
  TickCounter *ticks = lp_ticks(env);
  if (lp_solution_is_simplex_kind(lp)) {
    int32_t keep = 0;
    if (env) param_get_int(env, kParamReferenceCheck.number, &keep);
    return splx_store_simplex_start(lp, dnorms, keep == 2, ticks);
  }
  const SolutionRecord *sol = lp->solution;
  if (sol && sol->method == SPLX_METHOD_NO_BASIS && sol->present) {
    int st = store_barrier_start(lp);
    tick_add(ticks, uint64_t(lp->data->ncols_total) + uint64_t(lp->data->nrows) + 1);
    return st;
  }
  return 0;
}

int splx_store_simplex_start(Problem *lp, const double *dnorms, int keep_values, TickCounter *ticks) {
  const LpData *d = lp->data;
  const SolutionRecord *sol = lp->solution;
  if (!lp->start)
    if (int st = lp_start_new(lp)) return st;
  StartRecord *s = lp->start;
  s->pnorm_count = 0;
  s->dnorm_count = 0;
  if (!reuse_pair(&s->cstat, d->colcap, &s->rstat, d->rowcap)) {
    lp_free_start(lp);
    return ZRVERR_NO_MEMORY;
  }
  const int32_t *status = sol->status_all;
  memcpy(s->cstat, status, sizeof(int32_t) * size_t(d->ncols));
  for (int32_t i = 0; i < d->nrows; i++) s->rstat[i] = SPLX_START_ROW_NONBASIC;
  for (int32_t k = 0; k < d->nrows; k++)
    if (sol->head[k] >= d->ncols) s->rstat[splx_column_row(d, sol->head[k])] = SPLX_START_ROW_BASIC;
  for (int32_t j = d->ncols; j < d->ncols_total; j++) {
    int32_t *r = &s->rstat[splx_column_row(d, j)];
    if (status[j] == SPLX_AT_UPPER && *r == SPLX_START_ROW_NONBASIC) *r = SPLX_START_ROW_AT_UPPER;
  }
  // Values only when the basis alone does not imply them (superbasics) or
  // they are asked for; a start without room for them simply has none.
  if ((lp_has_primal_superbasics(lp) || keep_values) && reuse_pair(&s->x, d->colcap, &s->rowact, d->rowcap))
    splx_store_start_values(lp, ticks);
  else
    free_pair(&s->x, &s->rowact);
  free_pair(&s->dj, &s->pi);
  store_primal_norms(lp);
  if (!dnorms || splx_store_dual_norms(lp, dnorms, ticks)) {
    free_pair(&s->dnorm, &s->dnorm_head);
    s->dnorm_count = 0;
  }
  tick_add(ticks, 2 * (uint64_t(d->ncols_total) + uint64_t(d->nrows)) + 1);
  return 0;
}

namespace {

// Whether the solution's basis has the basic columns and rows of the start
// record: then the norms the record holds were computed for this basis.
bool start_has_solution_basis(const Problem *lp) {
  const LpData *d = lp->data;
  const StartRecord *s = lp->start;
  const SolutionRecord *sol = lp->solution;
  if (!s->cstat || !s->rstat || !sol->status_all || !sol->head) return false;
  for (int32_t j = 0; j < d->ncols; j++)
    if ((s->cstat[j] == SPLX_BASIC) != (sol->status_all[j] == SPLX_BASIC)) return false;
  int32_t basic_rows = 0, start_basic_rows = 0;
  for (int32_t k = 0; k < d->nrows; k++) {
    const int32_t j = sol->head[k];
    if (j < d->ncols) continue;
    if (s->rstat[splx_column_row(d, j)] != SPLX_START_ROW_BASIC) return false;
    ++basic_rows;
  }
  for (int32_t i = 0; i < d->nrows; i++) start_basic_rows += s->rstat[i] == SPLX_START_ROW_BASIC;
  return basic_rows == start_basic_rows;
}

}  // namespace

int splx_store_start_keeping_norms(Environment *env, Problem *lp) {
  StartRecord *s = lp->start;
  if (!s || !lp_solution_is_simplex_kind(lp) || !start_has_solution_basis(lp))
    return splx_store_start(env, lp, nullptr);
  tick_add(lp_ticks(env), 2 * uint64_t(lp->data->ncols) + 2 * uint64_t(lp->data->nrows) + 1);
  // The norms are held by column and row, not by basis position, so they
  // stay right for the same basic set in any order; they are taken out while
  // the statuses are stored and put back after.
  double *dnorm = s->dnorm, *pcol = s->pnorm_col, *prow = s->pnorm_row;
  int32_t *dhead = s->dnorm_head;
  const int32_t dcount = s->dnorm_count, pcount = s->pnorm_count;
  s->dnorm = nullptr, s->dnorm_head = nullptr, s->pnorm_col = nullptr, s->pnorm_row = nullptr;
  const int st = splx_store_start(env, lp, nullptr);
  s = lp->start;
  if (st || !s) {
    free_pair(&dnorm, &dhead);
    free_pair(&pcol, &prow);
    return st;
  }
  if (!s->dnorm && !s->dnorm_head) {
    s->dnorm = dnorm, s->dnorm_head = dhead, s->dnorm_count = dnorm && dhead ? dcount : 0;
  } else {
    free_pair(&dnorm, &dhead);
  }
  // Primal norms of a pricing object the run holds replace the kept ones.
  if (!s->pnorm_col && !s->pnorm_row) {
    s->pnorm_col = pcol, s->pnorm_row = prow, s->pnorm_count = pcol && prow ? pcount : 0;
  } else {
    free_pair(&pcol, &prow);
  }
  return 0;
}

int splx_store_dual_norms(Problem *lp, const double *dnorms, TickCounter *ticks) {
  const LpData *d = lp->data;
  StartRecord *s = lp->start;
  if (!reuse_pair(&s->dnorm, d->rowcap, &s->dnorm_head, d->rowcap)) {
    s->dnorm_count = 0;
    return ZRVERR_NO_MEMORY;
  }
  const int32_t *head = lp->solution->head;
  for (int32_t k = 0; k < d->nrows; k++) {
    const int32_t j = head[k];
    s->dnorm_head[k] = j < d->ncols ? j : -1 - splx_column_row(d, j);
    s->dnorm[k] = dnorms ? dnorms[k] : 1.0;
  }
  s->dnorm_count = d->nrows;
  tick_add(ticks, uint64_t(d->nrows) + 1);
  return 0;
}

int splx_start_to_solution(Problem *lp, TickCounter *ticks) {
  const StartRecord *s = lp->start;
  if (!s || !s->x || !s->rowact || !s->dj || !s->pi) return 0;
  if (int st = lp_solution_replace(lp, SPLX_METHOD_NO_BASIS, ticks)) return st;
  lp_factor_invalidate(lp);
  const LpData *d = lp->data;
  SolutionRecord *sol = lp->solution;
  const int32_t nu = d->ncols, n = d->ncols_total, m = d->nrows;
  memcpy(sol->x, s->x, sizeof(double) * size_t(nu));
  memcpy(sol->dj, s->dj, sizeof(double) * size_t(n));
  memcpy(sol->slack, s->rowact, sizeof(double) * size_t(m));
  memcpy(sol->pi, s->pi, sizeof(double) * size_t(m));
  for (int32_t j = nu; j < n; j++) sol->x[j] = sol->slack[splx_column_row(d, j)];
  for (int32_t j = 0; j < n; j++) {
    if (d->ub[j] - d->lb[j] >= SPLX_FIXED_GAP) continue;
    sol->x[j] = d->lb[j];
    if (j >= nu) sol->slack[splx_column_row(d, j)] = d->lb[j];
  }
  double obj = d->objoffset;
  for (int32_t j = 0; j < nu; j++) obj += d->obj[j] * sol->x[j];
  sol->objective = obj;
  sol->present = 1;
  tick_add(ticks, 3 * uint64_t(n) + 2 * uint64_t(m) + 1);
  return 0;
}

char *splx_basis_save_file_name(const char *problem_name) {
  static const char kSuffix[] = ".xxx";
  const size_t base = util_base_name_length(problem_name);
  char *name = static_cast<char *>(mem_alloc(base + sizeof kSuffix));
  if (!name) return nullptr;
  if (base) memcpy(name, problem_name, base);
  memcpy(name + base, kSuffix, sizeof kSuffix);
  return name;
}

void splx_write_basis_save_file(Environment *env, Problem *lp, int mode) {
  // The name is as long as the problem's name needs; without memory for it
  // the file is not written, and the run goes on as with any failing writer.
  char *name = splx_basis_save_file_name(lp->data->name);
  if (!name) return;
  if (mode == 'X') {
    if (splx_write_start_basis_hook && splx_write_start_basis_hook(env, lp, name) == 0)
      msg_printf(env->chan_results, "Basis recovery file written to '%s'.\n", name);
  } else if (splx_write_solution_basis_hook && splx_write_solution_basis_hook(env, lp, name) == 0) {
    msg_printf(env->chan_results, lp_has_primal_superbasics(lp) ? "Superbasis written to file '%s'.\n"
                                                                : "Basis written to file '%s'.\n",
               name);
  }
  mem_free(&name);
}
