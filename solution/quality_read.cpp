// How the quality measures read a solution. The internal reader calls the
// solution cores; the exported reader calls the exported functions through
// the environment's dispatch table, so that each read makes that function's
// entry checks and prints its own failure, which comes back negated.
#include "model/attached.h"
#include "model/mipparts.h"
#include "runtime/dispatch.h"
#include "solution/quality_local.h"
#include "solution/soln.h"

const QualityReader quality_reader_internal = {0};
const QualityReader quality_reader_exported = {1};

namespace {

// Main-group slots of the exported functions the exported reader calls.
enum : int { SLOT_GETDBLQUALITY = 94, SLOT_SLACKFROMX = 210, SLOT_SOLUTION = 212 };

using SolutionFn = int (*)(Environment *, Problem *, int *, double *, double *, double *, double *, double *);
using SlackFn = int (*)(Environment *, Problem *, double *, double *);
using QualityFn = int (*)(Environment *, Problem *, double *, int);

// The plain-width main slot of an environment's root, null without one.
ApiFn main_slot(Environment *env, int slot) {
  if (!api_has_root(env)) return nullptr;
  auto slots = static_cast<const ApiFn *>(env->dispatch_root->table[API_GROUP_MAIN]);
  return slots ? slots[slot] : nullptr;
}

// A failure of an exported function has been printed: hand it back negated.
// Without the table the core ran: print here, then negate.
int printed(Environment *env, int st, bool through_table) {
  if (st <= 0) return st;
  if (!through_table && env) err_report_env(env, st);
  return -st;
}

bool exported(const QualitySource *src) { return src->reader && src->reader->exported; }

}  // namespace

int quality_read_stored(const QualitySource *src, double *x, double *pi, double *slack, double *dj) {
  Problem *lp = src->lp;
  const LpData *d = lp->data;
  if (exported(src)) {
    int st = 0;
    if (auto fn = reinterpret_cast<SolutionFn>(main_slot(src->env, SLOT_SOLUTION)))
      st = printed(src->env, fn(src->env, lp, nullptr, nullptr, x, pi, slack, dj), true);
    else
      st = printed(src->env, soln_solution(src->env, lp, nullptr, nullptr, x, pi, slack, dj), false);
    // The measures are of the problem as it stands, where a column an
    // elimination took out is fixed at 0: the value a host reads for it
    // (its rule's) is not the problem's own.
    if (st == 0 && x && d->ncols > 0 && lp_records_ask(lp, &kAskRecoverColumns, nullptr))
      st = printed(src->env,
                   soln_extract(src->env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, 0, d->ncols - 1),
                   false);
    return st;
  }
  return soln_extract(src->env, lp, nullptr, nullptr, x, pi, slack, dj, 0, d->nrows - 1, 0, d->ncols - 1);
}

int quality_slacks_of_x(const QualitySource *src, const double *x, double *slack) {
  if (exported(src)) {
    if (auto fn = reinterpret_cast<SlackFn>(main_slot(src->env, SLOT_SLACKFROMX)))
      return printed(src->env, fn(src->env, src->lp, const_cast<double *>(x), slack), true);
  }
  soln_row_slacks_from_x(src->lp, x, slack, lp_ticks(src->env));
  return 0;
}

int quality_x_of(const QualitySource *src, const double *given, QualityWork *work, const double **x) {
  *x = given;
  if (given) return 0;
  if (!work->p) return ZRVERR_NO_MEMORY;
  *x = work->p;
  return quality_read_stored(src, work->p, nullptr, nullptr, nullptr);
}

int quality_read_measure(const QualitySource *src, int code, double *value) {
  if (exported(src)) {
    if (auto fn = reinterpret_cast<QualityFn>(main_slot(src->env, SLOT_GETDBLQUALITY)))
      return printed(src->env, fn(src->env, src->lp, value, code), true);
    return printed(src->env, quality_get_dblquality(src->env, src->lp, value, code, nullptr), false);
  }
  return quality_get_dblquality(src->env, src->lp, value, code, nullptr);
}

double quality_dual_sign(const Problem *lp) {
  return lp_simplex_solution_infeasible(lp) ? 1.0 : double(lp->data->objsense);
}
