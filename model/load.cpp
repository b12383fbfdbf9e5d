// The problem object: construction around a loaded model, the empty problem,
// registration in the environment, destruction and the sub-problem frees.
#include <cstring>

#include "model/attached.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/nodelink.h"

namespace {

// Frees every model array of the data record and the record itself.
void data_free(LpData **pdata) {
  LpData *d = *pdata;
  if (!d) return;
  // These two are cleared without being freed; the memory is released through the _store pointers.
  d->rowscale = d->colscale = nullptr;
  mem_free(&d->rowscale_store);
  mem_free(&d->colscale_store);
  d->scale_mode = -1;
  mem_free(&d->ineq_coef);
  mem_free(&d->ineq_rows);
  mem_free(&d->matend);
  cache_free(&d->cache);
  mem_free(&d->objname);
  mem_free(&d->name);
  mem_free(&d->obj);
  mem_free(&d->rhs);
  mem_free(&d->sense);
  mem_free(&d->matbeg);
  mem_free(&d->matcnt);
  mem_free(&d->matind);
  mem_free(&d->matval);
  mem_free(&d->lb);
  mem_free(&d->ub);
  mem_free(&d->rngval);
  mem_free(&d->rowname);
  mem_free(&d->rowname_store);
  mem_free(&d->colname);
  mem_free(&d->colname_store);
  mem_free(&d->lb2);
  mem_free(&d->ub2);
}

void destroy_sub(Environment *env, Problem **sub) {
  // lp_free nulls the pointer it is given, so the parent's field no longer refers to the
  // sub-problem.
  if (*sub) lp_free(env, sub);
}

}  // namespace

// Ownership moves once the data record exists: an array taken over is nulled on the caller's side
// and is freed with the problem if a later step fails. The returns before that point leave all
// arrays with the caller. status must not be null.
Problem *lp_new(Environment *env, int *status, char **name, int32_t ncols, int32_t nrows, int32_t objsense,
                double **obj, double **rhs, char **sense, int64_t **matbeg, int32_t **matcnt, int32_t **matind,
                double **matval, double **lb, double **ub, double **rngval, char ***colname, char **colname_store,
                char ***rowname, char **rowname_store, int32_t colcap, int32_t rowcap, int64_t nzcap,
                int64_t colname_store_size, int64_t rowname_store_size, char **ctype) {
  TickCounter *ticks = lp_ticks(env);
  int st = 0;
  Problem *lp = nullptr;
  if (!name || !*name) {
    *status = ZRVERR_NULL_POINTER;
    return nullptr;
  }
  if (rowcap < 1 || colcap < 1 || nzcap < 1 || ncols < 0 || nrows < 0) {
    *status = ZRVERR_INTERNAL_CAPACITY;
    return nullptr;
  }
  // Zeroed, like the data record below, so fields not assigned here start as 0 or null.
  lp = static_cast<Problem *>(mem_calloc(1, sizeof(Problem)));
  if (!lp) {
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  lp->self = lp->origin = lp->self_alias = lp;
  lp->env = mdl_env_root(env);
  lp->solstat = -1;
  lp->probtype = PROBTYPE_LP;

  LpData *d = static_cast<LpData *>(mem_calloc(1, sizeof(LpData)));
  if (!d) {
    mem_free(&lp);
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  lp->data = d;
  auto take = [](auto **from) {
    // A null argument stands for an absent array, which then stays null in the record.
    auto *p = from ? *from : nullptr;
    if (from) *from = nullptr;
    return p;
  };
  d->nrows = nrows;
  d->ncols = ncols;
  d->rowcap = rowcap;
  d->colcap = colcap;
  d->nzcap = nzcap;
  d->objsense = objsense;
  d->colname_store_size = colname_store_size;
  d->rowname_store_size = rowname_store_size;
  d->name = take(name);
  d->obj = take(obj);
  d->rhs = take(rhs);
  d->sense = take(sense);
  d->matbeg = take(matbeg);
  d->matcnt = take(matcnt);
  d->matind = take(matind);
  d->matval = take(matval);
  d->lb = take(lb);
  d->ub = take(ub);
  d->rngval = take(rngval);
  d->colname = take(colname);
  d->colname_store = take(colname_store);
  d->rowname = take(rowname);
  d->rowname_store = take(rowname_store);
  // All three counts begin at the structural count; the range and inequality steps below can raise
  // them.
  d->ncols_total = d->ncols_slack = d->ref_cols = ncols;
  d->unit_equality = d->colname_counter = d->rowname_counter = d->scale_mode = -1;
  d->row_file_mul = kParamRfilemul.get(env);
  d->col_file_mul = kParamCfilemul.get(env);
  d->work_tol_a = d->base_tol_a = kParamPrimalTolCap.get(env);
  d->work_tol_b = d->base_tol_b = kParamDualTolCap.get(env);
  d->update_file_capacity = d->u_update_allowance = 1;
  d->lu_size_flag = 1;
  d->caps_tightening = 1;

  if (ctype && *ctype) {
    st = mipdata_install_ctype(env, lp, *ctype);
    if (st) goto fail;
    *ctype = nullptr;
  }
  // Tested after the arrays were taken, so a missing one releases the others through fail. Names
  // are required only when their store size is positive, and rngval may be absent.
  if (!d->name || !d->obj || !d->rhs || !d->sense || !d->matbeg || !d->matcnt || !d->matind || !d->matval ||
      !d->lb || !d->ub || (rowname_store_size > 0 && (!d->rowname || !d->rowname_store)) ||
      (colname_store_size > 0 && (!d->colname || !d->colname_store))) {
    st = ZRVERR_NULL_POINTER;
    goto fail;
  }
  if (d->rngval) {
    d->pending_range_cols = 0;
    // Range columns come first because later steps depend on ncols_total: the end array covers
    // them and the slack columns are numbered behind them.
    st = lp_materialise_range_cols(lp, ticks);
    if (st) goto fail;
  }
  st = lp_rebuild_matend(lp, ticks);
  if (st) goto fail;
  st = lp_build_ineq_lists(lp, ticks);
  if (st) goto fail;
  st = cache_new(&d->cache, d->ncols, d->nrows);
  if (st) goto fail;
  // Registration comes last, so a problem that fails earlier was never registered, and lp_destroy,
  // which does not unregister, is enough for the cleanup.
  st = mdl_register(env, lp);
  if (st) goto fail;
  *status = 0;
  return lp;

fail:
  lp_destroy(env, &lp, 1);
  *status = st;
  return nullptr;
}

Problem *lp_create_named(Environment *env, int *status, const char *name) {
  int dummy;
  // lp_new writes through status without a test, so a null one is replaced.
  if (!status) status = &dummy;
  size_t len = name ? strlen(name) : 0;
  // The comparison fails only if len + 1 wraps to 0. A null name becomes an empty string.
  char *pname = len + 1 > len ? static_cast<char *>(mem_alloc(len + 1)) : nullptr;
  double *obj = static_cast<double *>(mem_alloc(sizeof(double)));
  double *rhs = static_cast<double *>(mem_alloc(sizeof(double)));
  char *sense = static_cast<char *>(mem_alloc(1));
  int64_t *matbeg = static_cast<int64_t *>(mem_alloc(sizeof(int64_t)));
  int32_t *matcnt = static_cast<int32_t *>(mem_alloc(sizeof(int32_t)));
  int32_t *matind = static_cast<int32_t *>(mem_alloc(sizeof(int32_t)));
  double *matval = static_cast<double *>(mem_alloc(sizeof(double)));
  double *lb = static_cast<double *>(mem_alloc(sizeof(double)));
  double *ub = static_cast<double *>(mem_alloc(sizeof(double)));
  Problem *lp = nullptr;
  if (!pname || !obj || !rhs || !sense || !matbeg || !matcnt || !matind || !matval || !lb || !ub) {
    *status = ZRVERR_NO_MEMORY;
  } else {
    if (len) memcpy(pname, name, len);
    pname[len] = '\0';
    matbeg[0] = 0;
    matcnt[0] = 0;
    // The counts are 0 but the capacities 1, because lp_new rejects capacities below 1.
    lp = lp_new(env, status, &pname, 0, 0, 1, &obj, &rhs, &sense, &matbeg, &matcnt, &matind, &matval, &lb, &ub,
                nullptr, nullptr, nullptr, nullptr, nullptr, 1, 1, 1, 0, 0, nullptr);
  }
  // lp_new has nulled what it took over, so these calls release just the arrays still owned here,
  // after success and failure alike.
  mem_free(&pname);
  mem_free(&obj);
  mem_free(&rhs);
  mem_free(&sense);
  mem_free(&matbeg);
  mem_free(&matcnt);
  mem_free(&matind);
  mem_free(&matval);
  mem_free(&lb);
  mem_free(&ub);
  return lp;
}

void lp_free_node_lp(Environment *env, Problem *lp) {
  if (env_is_valid(env) && lp) destroy_sub(env, &lp->node);
}

void lp_free_fixed_lp(Environment *env, Problem *lp) {
  if (!env_is_valid(env) || !lp || !lp->fixed) return;
  // The fixed sub-problem hands its start back to a problem that has none.
  if (lp_is_valid(lp) && !lp->start && lp->fixed->start && !mipdata_has_mip_results(lp))
    lp_copy_start(env, lp->fixed, lp);
  destroy_sub(env, &lp->fixed);
}

// Does not unregister the problem; lp_free adds that. With free_record 0 the record itself
// survives, stripped of its contents.
void lp_destroy(Environment *env, Problem **plp, int free_record) {
  if (!plp || !*plp) return;
  Problem *lp = *plp;
  TickCounter *ticks = lp_ticks(env);
  // Sub-problems are registered problems; without a usable environment they
  // are released through the problem's own.
  Environment *senv = env_is_valid(env) ? env : lp->env;
  // Sub-problems go first, while the parent still has the data and start that decide whether a
  // start is handed back.
  lp_free_fixed_lp(senv, lp);
  lp_free_node_lp(senv, lp);
  if (lp->heur_record) mipdata_free_heur_record(lp);
  // Destruction drops every attached record, a reduced problem that follows
  // the problem's edits included.
  lp_set_follow_state(lp, 0);
  lp_records_release_all(env, lp, ticks);
  lp_free_iis(lp);
  lp_free_conflict(lp);
  lp_free_solution(lp);
  lp_free_start(lp);
  lp_free_protected(lp);
  if (lp->data) {
    mipdata_free_lp_mip_parts(env, lp);
    data_free(&lp->data);
    // data_free releases the arrays but not the record that held them, which goes here.
    mem_free(&lp->data);
  }
  if (free_record) {
    lp->self = nullptr;
    mem_free(plp);
  }
}

int lp_free(Environment *env, Problem **plp) {
  if (!plp || !*plp) return 0;
  Problem *lp = *plp;
  // Read before lp_destroy, which releases the record holding it.
  Environment *owner = lp->env;
  lp_destroy(env, plp, 1);
  // Unregister from the environment given, or from the problem's own.
  bool found = false;
  // The problem is already destroyed, so the search compares its address without reading it. If
  // the given environment does not list it, the stored owner is used instead.
  if (env)
    for (EnvObjectNode *n = env->objects; n; n = n->next)
      if (n->kind == ENV_OBJ_PROBLEM && n->object == lp) found = true;
  mdl_unregister(found ? env : owner, lp);
  *plp = nullptr;
  return 0;
}

void lp_get_refactor_interval(Environment *env, int32_t *interval, int32_t *automatic) {
  int32_t reinv = kParamReinv.get(env);
  // A nonzero setting is one above the interval: 101 gives 100 and 1 gives 0. A setting of 0 means
  // automatic and yields the parameter's upper limit, or 10000 when that cannot be read.
  if (reinv != 0) {
    *interval = reinv - 1;
    if (automatic) *automatic = 0;
  } else {
    *interval = mdl_param_int_max(env, ZRV_PARAM_REINV, 10000);
    if (automatic) *automatic = 1;
  }
}
