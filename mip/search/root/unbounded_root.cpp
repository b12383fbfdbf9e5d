// The lazy constraints (the model's own and the callback's) on an unbounded
// root LP.
#include "mip/search/root/unbounded_root.h"

#include <cmath>
#include <vector>

#include "lp/optimizer_entries.h"
#include "mip/lp/lp_solve.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/solve_record.h"
#include "mip/search/callbacks/callback_calls.h"
#include "mip/search/callbacks/callback_queries.h"
#include "model/problem.h"
#include "runtime/errors.h"

namespace {

constexpr double kRayScale = 1e20;

// Scales the ray so that its largest entry is kRayScale in absolute value.
void scale_ray(std::vector<double> *ray) {
  double t = 1e75;
  for (double u : *ray)
    if (t * std::fabs(u) > kRayScale) t = kRayScale / std::fabs(u);
  for (double &u : *ray) u *= t;
}

}  // namespace

int mip_lazy_unbounded_root(Environment *env, Problem *user, Problem *work, MipSolveRecord *solve, int32_t *lp_code,
                            double *objective, int64_t *iterations) {
  if (!env || !lp_is_valid(work) || !work->mip || !solve) return ZRVERR_NULL_POINTER;
  MipData *mip = work->mip;
  MipControl *ctl = mip->control;
  Problem *node = work->node ? work->node : work;
  if (!ctl || !mip_lazy_check_wanted(ctl, user ? user : work, work) || !solve->cut_pools) return 0;
  const int32_t n = work->data->ncols;
  std::vector<double> ray;
  MipLpContext ctx;
  mipdata_lpctx_init(&ctx, user ? user : work, work, solve, env, node, mip, work->data->ctype, nullptr, 0, 0);
  int st = 0;
  while (node->solstat == ZRV_STAT_UNBOUNDED) {
    try {
      ray.assign(size_t(node->data->ncols > n ? node->data->ncols : n), 0.0);
    } catch (...) {
      st = ZRVERR_NO_MEMORY;
      break;
    }
    const int rst = entry_unbounded_ray(env, node, ray.data());
    if (rst == ZRVERR_NEED_UNBOUNDED) break;  // no direction to show: the verdict stays the root's
    if (rst) {
      st = rst;
      break;
    }
    ray.resize(size_t(n));
    scale_ray(&ray);

    MipCbFrame f;
    mip_cb_frame_init(&f, env, user ? user : work, work, solve, node, mip, work->data->ctype, 0, ctl,
                      solve->root_node, 116);
    f.point = ray.data();
    f.ctx.counter = 111;  // the solution source: an LP of the search
    // The model's own lazy rows the scaled ray breaks, then the callback's.
    int32_t model_rows = 0;
    st = mip_cb_model_lazy_rows(env, &f, ray.data(), 0, &model_rows);
    int32_t cuts = 0, local = 0, stop = 0;
    int64_t nonzeros = 0;
    if (!st) st = mip_callback_cut(env, &f, &cuts, &local, &nonzeros, &stop);
    mipdata_lpctx_free_buffer(&f.ctx);
    if (st || (cuts <= 0 && !model_rows)) break;  // an error, or no row: the LP stays unbounded

    const int32_t rows = node->data->nrows;
    if ((st = mip_callback_rows_to_lp(env, solve, ctl, node, 0))) break;
    if (node->data->nrows == rows) break;
    int64_t it = 0;
    double obj = -1e37;
    LpStatusRecord lpstat;
    mip_lpstat_reset(&lpstat);
    st = mip_solve_lp(env, solve, node, mip, &ctx, work->data->ctype, ctl->node_alg, &lpstat, &it, nullptr, &obj,
                      nullptr);
    if (iterations) *iterations += it;
    solve->counters.lp_iterations += it;
    if (objective) *objective = obj;
    // A failed solve of an LP that is still unbounded goes on with the next
    // direction; any other failure ends the passes.
    if (st && node->solstat == ZRV_STAT_UNBOUNDED) st = 0;
    if (st) break;
  }
  mipdata_lpctx_free_buffer(&ctx);
  if (lp_code) *lp_code = node->solstat;
  return st;
}
