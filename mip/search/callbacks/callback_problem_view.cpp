// The problem a MIP control callback sees.
#include "mip/search/callbacks/callback_problem_view.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "mip/search/callbacks/callback_calls.h"
#include "model/cache.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "zarno.h"

bool mip_cb_sees_original(Environment *env, const MipCbFrame *f) {
  return param_int(env, ZRV_PARAM_MIPCBREDLP) == 0 && f->ctx.problem != f->ctx.work_problem;
}

int mip_cb_view(Environment *env, const MipCbFrame *f, MipCbView *v, bool always) {
  *v = MipCbView{f->ctx.work_problem, f->ctx.work_problem, false, nullptr, nullptr, nullptr};
  const bool differ = f->ctx.problem != f->ctx.work_problem;
  if (!(always ? differ : mip_cb_sees_original(env, f))) return 0;
  Problem *user = f->ctx.problem;
  if (!lp_is_valid(user) || !lp_has_presolve(user) || !presolve_reduced(user)) return ZRVERR_CALLBACK;
  PresolveData *pd = user->presolve;
  int32_t *code = nullptr, *reverse = nullptr;
  TickCounter *ticks = env_counter(env);
  // The search builds these caches before its workers start; a call from a
  // single thread may build them here.
  if (int st = crush_get_maps(user, &code, &reverse, ticks)) return st;
  if (!pd->fixed_values)
    if (int st = crush_fixed_column_values(user, nullptr, ticks)) return st;
  if (!code || !reverse || !pd->col_status || !pd->fixed_values || pd->col_count < lp_num_cols(user))
    return ZRVERR_CALLBACK;
  v->user = user;
  v->mapped = true;
  // Presolve's column map: a column that stays (possibly shifted by a
  // substitution of its own) keeps its searched index.
  v->to_work = pd->col_status;
  v->to_user = reverse;
  v->fixed = pd->fixed_values;
  return 0;
}

int32_t mip_cb_view_cols(const MipCbView *v) { return lp_num_cols(v->user); }

int mip_cb_view_uncrush(Environment *env, const MipCbView *v, const double *work_x, double *user_x) {
  if (!v->mapped) {
    const int32_t n = lp_num_cols(v->work);
    for (int32_t j = 0; j < n; ++j) user_x[j] = work_x[j];
    return 0;
  }
  if (int st = uncrush_x(env, v->user, user_x, work_x, lp_num_cols(v->user))) return -std::abs(st);
  return 0;
}

int mip_cb_view_crush(Environment *env, const MipCbView *v, const double *user_x, double *work_x) {
  if (!v->mapped) {
    const int32_t n = lp_num_cols(v->work);
    for (int32_t j = 0; j < n; ++j) work_x[j] = user_x[j];
    return 0;
  }
  // The crush fills the extended columns of the record; the searched
  // columns come first.
  const PresolveData *pd = v->user->presolve;
  std::vector<double> wide(static_cast<size_t>(std::max(pd->col_count, lp_num_cols(v->work))) + 1, 0.0);
  const int st = crush_x(env, v->user, user_x, wide.data());
  if (st == CRUSH_REFUSED) return ZRVERR_CANNOT_CRUSH_FORM;
  if (st) return -std::abs(st);
  const int32_t n = lp_num_cols(v->work);
  for (int32_t j = 0; j < n; ++j) work_x[j] = wide[static_cast<size_t>(j)];
  return 0;
}

double mip_cb_view_removed_bound(const MipCbView *v, int32_t j, bool upper) {
  if (v->fixed && v->fixed[j] < 5e74) return v->fixed[j];
  return crush_user_bound(v->user, j, !upper);
}
