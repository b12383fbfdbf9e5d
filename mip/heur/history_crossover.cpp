// The history crossover (id 31): the integer columns on which the incumbent
// and the two latest earlier incumbents agree are fixed at their common
// value, the rest keeps the node's working bounds, and the neighbourhood is
// solved as a sub-MIP (history kind). It runs once per change of the
// incumbent: the incumbent's update count it worked on is kept in the
// control record, and a call on the same count does nothing.
#include <cmath>
#include <cstring>

#include "mip/data/mip_data.h"
#include "mip/heur/heuristic_runner.h"
#include "mip/heur/heuristic_services.h"
#include "mip/heur/neighbourhood_submip.h"
#include "mip/heur/solution_crossover.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"

namespace {

constexpr double kNone = 1e75;
constexpr int32_t kNoColumnLimit = 2100000000;
constexpr int32_t kSolutions = 3;

int run_history_crossover(const HeurContext *ctx, const HeurMethodRun *, int32_t *found, double *objective) {
  *found = 0;
  *objective = kNone;
  if (int st = heur_check_context(ctx)) return st;
  MipControl *control = heur_control(ctx);
  HeurNestingGuard nesting(control);
  IncumbentState *inc = ctx->solve->incumbent;
  if (!inc) return 0;
  const int32_t known = incumbent_history_count(inc) + (incumbent_has_x(inc) ? 1 : 0);
  const int64_t updates = incumbent_get_update_count(inc);
  if (known < kSolutions || updates == control->history_crossover_mark) return 0;
  control->history_crossover_mark = updates;

  const int32_t n = ctx->mip_problem->data->ncols;
  ScratchArray<double> v0(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  ScratchArray<double> v1(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  ScratchArray<double> v2(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  ScratchArray<double> lo(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  ScratchArray<double> up(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  if (!v0.data || !v1.data || !v2.data || !lo.data || !up.data) return ZRVERR_NO_MEMORY;
  double *const x[kSolutions] = {v0.data, v1.data, v2.data};
  double values[kSolutions];
  int32_t count = 0;
  if (int st = heur_crossover_known_solutions(ctx, x, values, kSolutions, &count)) return st;
  if (count < kSolutions) return 0;  // the history changed meanwhile

  const char *ctype = ctx->search_ctype ? ctx->search_ctype : ctx->mip_problem->data->ctype;
  const double *work_lb = heur_work_lb(ctx), *work_ub = heur_work_ub(ctx);
  std::memcpy(lo.data, work_lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(up.data, work_ub, sizeof(double) * static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    if (ctype[j] == 'C') continue;
    const double w = std::floor(x[0][j] + 0.5);
    if (std::fabs(x[1][j] - w) <= 0.5 && std::fabs(x[2][j] - w) <= 0.5) lo.data[j] = up.data[j] = w;
  }
  tick_add(env_counter(ctx->env), 3 * static_cast<uint64_t>(n));

  if (int st = heur_pack_node(ctx)) return st;
  HeurSubmipRequest req{HEUR_SUBMIP_HISTORY_CROSSOVER, kNoColumnLimit, lo.data, up.data, nullptr, nullptr};
  int32_t submip_status = -1, outcome = 0;
  const int status = heur_submip_solve(ctx, &req, found, objective, &submip_status, &outcome);
  if (!status) control->history_crossover_mark = incumbent_get_update_count(inc);
  if (!*found) *objective = kNone;
  return heur_restore_node_lp(ctx, 0, status);
}

const HeurMethodEntry kHistoryCrossover{MIP_HEUR_HISTORY_CROSSOVER, "history crossover", run_history_crossover};
const HeurMethodRegistration registration{&kHistoryCrossover};

}  // namespace
