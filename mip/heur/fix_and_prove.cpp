// Fix-and-prove (method id 9). Each round:
//  1. solve the node LP; stop unless optimal;
//  2. an integral solution below the cutoff is offered to the incumbent;
//  3. every integer column is fixed at its nearest integer and the LP solved
//     again; stop unless it is infeasible or stopped at the objective limit;
//  4. the fixed LP's proof, over globally valid rows only, becomes a cut for
//     the unfixed solution (or knapsack covers when it is violated too
//     little), in the thread's new-cut pool, which is merged into the
//     search's shared pool and handed to the thread's LP as rows;
//  5. stop when no row entered the LP, else the node's bounds come back and
//     the next round starts from the strengthened LP.
// The node LP as it was before the first change comes back at the end on
// every path: its bounds, its rows (the cuts live on in the shared pool,
// from which every LP gets them) and its basis.
#include "mip/heur/fix_and_prove.h"

#include <cmath>
#include <cstring>

#include "mip/conflict/proof_cuts.h"
#include "mip/heur/heuristic_services.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "solution/query.h"

namespace {

constexpr double kNone = 1e75;

int solve_lp(const HeurContext *ctx, MipControl *control, double *z, double *x) {
  return mip_solve_lp(ctx->env, ctx->solve, ctx->lp, ctx->mip, ctx->buffer, ctx->mip_problem->data->ctype,
                      control->node_alg, nullptr, nullptr, nullptr, z, x);
}

// Fixes every integer column of the MIP at the integer nearest to x (values
// beyond the heuristics' integer range stay free: the LP stays a
// relaxation of the fixing).
int fix_integers(const HeurContext *ctx, const double *x, int32_t *idx, double *val, char *kinds) {
  const LpData *d = ctx->mip_problem->data;
  int64_t count = 0;
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (!d->ctype || d->ctype[j] == 'C' || !(std::fabs(x[j]) < kHeurIntClamp)) continue;
    idx[count] = j, val[count] = std::floor(x[j] + 0.5), kinds[count++] = 'B';
  }
  return count ? chg_bds(ctx->env, ctx->lp, count, idx, kinds, val) : 0;
}

// The fixed LP's proof cut into the thread's new-cut pool, merged into the
// set and handed to the thread's LP. *entered: rows joined the LP.
int prove_cut(const HeurContext *ctx, MipControl *control, const double *x, bool *entered) {
  *entered = false;
  Environment *env = ctx->env;
  CutPoolSet *pools = ctx->solve->cut_pools;
  const int32_t thread = ctx->cut_thread;
  const int32_t rows = query_get_numrows(ctx->lp);
  if (int st = conflict_proof_cuts(env, ctx->mip_problem, ctx->lp, x, control, ctx->solve,
                                   cutpool_set_get_pool(pools, thread)))
    return st;
  // Only the cuts this merge adds go to the LP: the thread's own position
  // in the shared list is the node's business.
  int32_t position = kCutPositionAtMerge;
  if (int st = cutpool_set_merge_thread(env, pools, thread, &position, nullptr)) return st;
  if (int st = cutpool_set_add_rows_to_lp(env, ctx->lp, pools, thread)) return st;
  *entered = query_get_numrows(ctx->lp) != rows;
  return 0;
}

struct Rounds {
  const HeurContext *ctx;
  MipControl *control;
  double cutoff;
  double *x;      // the round's LP solution
  int32_t *idx;   // the fixing's work arrays
  double *val;
  char *kinds;
  HeurLpSnapshot *snap;
  bool taken = false;  // the snapshot holds the node LP
};

// The rounds; *found and *objective as the method's.
int rounds(Rounds *r, int32_t *found, double *objective) {
  const HeurContext *ctx = r->ctx;
  MipControl *control = r->control;
  Problem *lp = ctx->lp;
  const int32_t n = lp->data->ncols;
  for (int32_t round = 0; round < kFixAndProveRounds; ++round) {
    double z = kNone;
    if (int st = solve_lp(ctx, control, &z, control->node_x)) return st;
    if (!lp_solution_is_optimal(lp)) return 0;
    std::memcpy(r->x, control->node_x, sizeof(double) * static_cast<size_t>(n));
    if (!r->taken) {
      if (int st = heur_lp_snapshot_take(ctx, r->snap)) return st;
      r->taken = true;
    }
    if (z < r->cutoff) {
      int32_t violations = 0;
      if (int st = heur_count_violations(ctx, &violations)) return st;
      if (violations == 0) {
        int32_t got = 0;
        double value = kNone;
        const int st = heur_accept_lp_solution(ctx, 0, 0, &z, &got, nullptr, &value, 1);
        if (got) *found = 1, *objective = value;
        if (st) return st;
      }
    }
    if (int st = fix_integers(ctx, r->x, r->idx, r->val, r->kinds)) return st;
    if (int st = solve_lp(ctx, control, nullptr, nullptr)) return st;
    if (lp->solstat != ZRV_STAT_INFEASIBLE && lp->solstat != ZRV_STAT_OBJECTIVE_LIMIT) return 0;
    bool entered = false;
    if (int st = prove_cut(ctx, control, r->x, &entered)) return st;
    if (!entered) return 0;
    if (int st = heur_lp_snapshot_put_bounds(ctx, r->snap)) return st;
  }
  return 0;
}

int fix_and_prove(const HeurContext *ctx, int32_t *found, double *objective) {
  if (int st = heur_check_context(ctx)) return st;
  MipControl *control = heur_control(ctx);
  MipSolveRecord *solve = ctx->solve;
  CutPoolSet *pools = solve->cut_pools;
  // A cut needs the search's pools; quadratic problems give no proofs.
  if (!pools || lp_is_qp(ctx->mip_problem) || lp_is_qcp(ctx->mip_problem)) return 0;
  if (ctx->cut_thread < 0 || ctx->cut_thread >= pools->threads) return ZRVERR_INDEX_RANGE;
  const int32_t n = ctx->lp->data->ncols;
  if (ctx->mip_problem->data->ncols <= 0) return 0;
  HeurNestingGuard nesting(control);
  ScratchArray<double> x(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  ScratchArray<double> val(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  ScratchArray<int32_t> idx(control, n, mip_scratch_get_int, mip_scratch_put_int);
  MemArray<char> kinds(n);
  if (!x.data || !val.data || !idx.data || !kinds.data) return ZRVERR_NO_MEMORY;
  HeurLpSnapshot snap;
  Rounds r{ctx, control, incumbent_get_cutoff(ctx->env, solve->incumbent), x.data, idx.data, val.data,
           kinds.data, &snap};
  const int status = rounds(&r, found, objective);
  if (!r.taken) return status;
  return heur_lp_snapshot_restore(ctx, &snap, status);
}

}  // namespace

int heur_fix_and_prove(const HeurContext *ctx, const HeurMethodRun *, int32_t *found, double *objective) {
  if (!found || !objective) return ZRVERR_NULL_POINTER;
  *found = 0;
  *objective = kNone;
  return fix_and_prove(ctx, found, objective);
}

const HeurMethodEntry heur_fix_and_prove_entry = {MIP_HEUR_FIX_AND_PROVE, "fix and prove", heur_fix_and_prove};

namespace {

const HeurMethodRegistration registration{&heur_fix_and_prove_entry};

}  // namespace
