// The conflict of one MIP start evaluated alone (see mip_starts.h): the
// host's set is put aside for a set holding that start, the refiner runs
// with the MIP-start test, and the host's set comes back whatever happens
// (the refiner frees the one-start set when it finds a conflict).
#include "analysis/conflictrun.h"
#include "mip/data/mip_data.h"
#include "mip/data/mip_starts.h"
#include "runtime/checks.h"
#include "runtime/core.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/mt/team.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

// Both entry points pack their arguments into one StartArgs and meet in start_refine, which starts
// a team run or, inside one, calls the body directly. The body copies the start's entries and
// effort level out, installs a one-start set built from them and runs the plain or grouped
// refiner. From the swap on, errors are carried in the status rather than returned at once, so
// control reaches the restoring step.
constexpr const char *kStartRoutine = "ZRVrefinemipstartconflict";

// The refinement's arguments (plain: rows and cols; grouped: the lists) and
// the start it evaluates.
struct StartArgs {
  Problem *lp;
  int32_t start;
  int *rows;
  int *cols;
  bool ext;
  int64_t g;
  int64_t m;
  const double *pref;
  const int64_t *beg;
  const int32_t *ind;
  const char *type;
};

int start_refine_body(Environment *env, StartArgs *a) {
  Problem *lp = a->lp;
  if (!lp->mip || (!lp_is_mip(lp) && !lp->data->ctype)) return ZRVERR_NOT_MIP;
  int cs = 0;
  const int32_t count = mipstart_count(env, lp, &cs);
  if (cs) return cs;
  if (!util_check_begin_end(env, kStartRoutine, a->start, a->start, 0, count)) return ZRVERR_INDEX_RANGE;
  // Read only after mipstart_count, which applies pending model edits first.
  MipStartSet *kept = lp->mip->starts;
  const int32_t nz = mipstart_entry_count(kept, a->start);
  MemArray<int32_t> ind(nz);
  MemArray<double> val(nz);
  if (!ind.data || !val.data) return ZRVERR_NO_MEMORY;
  int64_t got = 0, beg = 0, surplus = 0;
  int32_t level = 0;
  int st = mipstart_get(env, lp, &got, &beg, ind.data, val.data, &level, nz, &surplus, a->start, a->start);
  if (st) return st;
  // mipstart_get reports an unset level as 0 and writes none for a start without entries, so the
  // stored level is read directly.
  level = mipstart_effort_level(kept, a->start);
  // An automatic level depends on the start's position, which is lost in the one-start set, so it
  // is settled here: start 0 gets REPAIR, start 3 gets SOLVEFIXED.
  if (level <= MIPSTART_LEVEL_AUTO) level = a->start == 0 ? MIPSTART_LEVEL_REPAIR : MIPSTART_LEVEL_SOLVEFIXED;
  else if (level == MIPSTART_LEVEL_CHECKFEAS) level = MIPSTART_LEVEL_SOLVEFIXED;
  // Detached first, because mipstart_install_empty frees the set it finds.
  lp->mip->starts = nullptr;
  st = mipstart_install_empty(env, lp);
  const int64_t zero = 0;
  if (!st) st = mipstart_add(env, lp, 1, got, &zero, ind.data, val.data, &level, nullptr);
  if (!st) {
    ParamRunScope scope(env);
    st = scope.set(kParamAdvind, 1);
    if (!st)
      st = a->ext ? refine_conflict_ext_run_alg(env, lp, a->g, a->m, a->pref, a->beg, a->ind, a->type,
                                                CONFLICT_ALG_MIPSTART)
                  : refine_conflict_run_alg(env, lp, a->rows, a->cols, CONFLICT_ALG_MIPSTART);
  }
  // The MIP record is looked up anew after the run; without one, nothing is left to own the kept
  // set and it is freed.
  if (lp->mip) {
    mipstart_free_all(&lp->mip->starts);
    lp->mip->starts = kept;
  } else {
    mipstart_free_all(&kept);
  }
  return st;
}

int start_refine_task(Environment *env, void *arg) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  StartArgs *a = static_cast<StartArgs *>(arg);
  // The previous current problem is put back on success and failure alike.
  Problem *previous = env->current_lp;
  env->current_lp = a->lp;
  const int st = start_refine_body(env, a);
  env->current_lp = previous;
  return st;
}

int start_refine(Environment *env, StartArgs *a) {
  if (env_not_in_team_run(env)) return team_run(env, a, start_refine_task, team_max_size(env), team_needed(env), 0);
  return start_refine_body(env, a);
}

}  // namespace

int mipstart_refine_conflict(Environment *env, Problem *lp, int32_t start, int *rows, int *cols) {
  StartArgs a{.lp = lp, .start = start, .rows = rows, .cols = cols, .ext = false, .g = 0, .m = 0, .pref = nullptr,
              .beg = nullptr, .ind = nullptr, .type = nullptr};
  return start_refine(env, &a);
}

int mipstart_refine_conflict_ext(Environment *env, Problem *lp, int32_t start, int64_t g, int64_t m,
                                 const double *pref, const int64_t *beg, const int32_t *ind, const char *type) {
  StartArgs a{.lp = lp, .start = start, .rows = nullptr, .cols = nullptr, .ext = true, .g = g, .m = m, .pref = pref,
              .beg = beg, .ind = ind, .type = type};
  return start_refine(env, &a);
}
