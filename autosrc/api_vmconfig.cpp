// The exported functions of machine configurations and of the distributed
// MIP: each accepts the environment, checks it, converts its text argument
// where it has one and runs its core.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "distmip/entry.h"
#include "distmip/mpi_api.h"
#include "fileio/vmconfig.h"
#include "model/problem.h"
#include "runtime/encoding.h"

namespace {

using TextCore = int (*)(Environment *, const char *);

// Runs a core that takes UTF-8 text. Each step is skipped once st is set, so the first failure is
// the one reported and the core never sees unconverted text.
int with_text(ZRVENVptr h, const char *text, TextCore core) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (!st && !text) st = ZRVERR_NULL_POINTER;
  const char *utf8 = nullptr;
  char *owned = nullptr;
  if (!st) st = enc_to_utf8(env, text, &utf8, &owned);
  if (!st) st = core(env, utf8);
  // The release waits until the core has returned, because utf8 may point into the memory held by
  // owned. After a failed check owned is still null.
  mem_free(&owned);
  return api_report(env, st);
}

}  // namespace

int api_dist_copyvmconfig(ZRVENVptr h, const char *config) { return with_text(h, config, vmconfig_copy); }

int api_dist_readcopyvmconfig(ZRVENVptr h, const char *filename) {
  return with_text(h, filename, vmconfig_readcopy);
}

int api_dist_delvmconfig(ZRVENVptr h) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (!st) st = vmconfig_delete(env);
  return api_report(env, st);
}

int api_extdist_readcopyvmconfig(ZRVENVptr h, void *unused, void *source, ZRVINT64 length) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  // The unused pointer is passed on as an integer and is not dereferenced here; length goes on
  // unchanged, even when negative.
  if (!st) st = vmconfig_readcopy_buffer(env, reinterpret_cast<intptr_t>(unused), source, length);
  return api_report(env, st);
}

int api_nd_finalizeMPIworkers(int numworkers, int *workerranks, int numoptions, char **options, int abort) {
  // No environment handle comes in, so there is no check and no api_report: the result of
  // mpi_finalize_workers is returned directly.
  return mpi_finalize_workers(numworkers, workerranks, numoptions, options, abort);
}

int api_dist_distmipopt(ZRVENVptr h, ZRVLPptr lp) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  // A problem that fails lp_is_valid gives ZRVERR_NO_PROBLEM, and the optimization is not started.
  if (!st && !lp_is_valid(lp)) st = ZRVERR_NO_PROBLEM;
  if (!st) st = distmip_optimize(env, lp);
  return api_report(env, st);
}
