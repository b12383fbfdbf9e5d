// Release of a problem's presolve record and of its attached records, and
// presolve-and-write: presolve a problem and write the reduced problem,
// leaving the problem as it was.
#include <cstring>

#include "model/edit.h"
#include "presolve/driver/presolve_finish.h"
#include "presolve/driver/higher_layer_services.h"
#include "presolve/driver/presolve_modules.h"
#include "runtime/env.h"
#include "runtime/mt/team.h"
#include "runtime/params.h"
#include "runtime/limits.h"

namespace {

constexpr int32_t kAnyMethod = 2100000000;

// The arguments of presolve-and-write on their way to the team worker.
struct WriteArgs {
  Problem *lp;
  const char *path;  // file path, or the name given to the device
  void *device;      // null for the file variant
  double *objoff;
};

int write_reduced(Environment *env, const WriteArgs *a) {
  Problem *red = presolve_reduced(a->lp);
  if (!red) return ZRVERR_NO_REDUCED_PROBLEM;
  if (a->device ? !presolve_sav_device_hook : !presolve_sav_file_hook) return ZRVERR_UNSUPPORTED;
  int st = a->device ? presolve_sav_device_hook(env, red, a->path, static_cast<IoDevice *>(a->device))
                      : presolve_sav_file_hook(env, red, a->path);
  if (!st) *a->objoff = red->data->objoffset;
  return st;
}

// The body of presolve-and-write, inside a team run.
int write_worker(Environment *env, void *arg) {
  const auto *a = static_cast<const WriteArgs *>(arg);
  Problem *lp = a->lp;
  Problem *previous = env->current_lp;
  env->current_lp = lp;
  int st = lp_flush_pending(env, lp);
  if (!st) {
    *a->objoff = 0.0;
    if (lp->presolve && lp_presolve_matches_params(env, lp, kAnyMethod)) {
      // The stored presolve serves as it is; both problems stay unscaled.
      if (presolve_reduced(lp)) {
        lp_unscale(env, presolve_reduced(lp));
        lp_unscale(env, lp);
      }
      st = write_reduced(env, a);
    } else {
      presolve_free_data(env, lp);
      const bool scaled = lp_is_scaled(lp);
      if (scaled) lp_unscale(env, lp);
      if (lp_is_mip(lp))
        st = presolve_modules_presolve_mip_entry(env, lp);
      else if (lp_is_qp(lp) || lp_is_qcp(lp))
        st = ZRVERR_UNSUPPORTED;  // the QP presolve is not built
      else
        st = presolve_lp(env, lp, -1);
      if (!st) st = write_reduced(env, a);
      presolve_free_data(env, lp);
      if (scaled) lp_set_scaling(env, lp, lp->data->scale_mode);
    }
  }
  env->current_lp = previous;
  return st;
}

int write_entry(Environment *env, WriteArgs *a) {
  if (!a->objoff) return ZRVERR_NULL_POINTER;
  if (env_not_in_team_run(env)) return team_run(env, a, write_worker, team_max_size(env), team_needed(env), 0);
  return write_worker(env, a);
}

}  // namespace

void presolve_free_data(Environment *env, Problem *lp) {
  if (!lp || !lp->presolve) return;
  PresolveData *pd = lp->presolve;
  if (pd->sync_state == 2) return;
  if (pd->reduced) {
    // The file multipliers the reduced problem grew stay with the original.
    LpData *d = lp->data, *rd = pd->reduced->data;
    if (d && rd) {
      if (rd->row_file_mul > d->row_file_mul) d->row_file_mul = rd->row_file_mul;
      if (rd->col_file_mul > d->col_file_mul) d->col_file_mul = rd->col_file_mul;
    }
    // Out of the host's progress query's reach before it goes.
    Problem *reduced = pd->reduced;
    {
      AsyncReachUnlink unlink;
      pd->reduced = nullptr;
    }
    lp_free(env, &reduced);
  }
  if (pd->cone_middle) lp_free(env, &pd->cone_middle);
  presolve_free_working(pd);
  if (pd->copy_rules)
    if (const PresolveCopyOps *ops = presolve_modules_linearized_copy()) ops->release(&pd->copy_rules, lp_ticks(env));
  mem_free(&pd->copy_orig_bounds);
  presolve_detach(lp);
  {
    AsyncReachUnlink unlink;
    lp->presolve = nullptr;
  }
  mem_free(&pd);
}

int presolve_preslvwrite(Environment *env, Problem *lp, const char *path, double *objoff) {
  WriteArgs a{lp, path, nullptr, objoff};
  return write_entry(env, &a);
}

int presolve_preslvwrite_dev(Environment *env, Problem *lp, const char *name, void *device, double *objoff) {
  if (!device) return ZRVERR_NULL_POINTER;
  WriteArgs a{lp, name, device, objoff};
  return write_entry(env, &a);
}

