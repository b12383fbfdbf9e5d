// Exported functions of presolve whose checks the generator cannot make:
// slacks, objective value and reduced costs of given vectors, presolve-
// and-write, and the protected-column list. Every one checks the handles and
// the problem, refuses a missing array with 1004, and reports a failure once.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/glue.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve_finish.h"
#include "presolve/working/derived_vectors.h"
#include "runtime/checks.h"
#include "runtime/encoding.h"

namespace {

// Environment (an informational callback allowed when accept_info is set),
// a valid problem of a single kind.
int problem_check(Environment *env, Problem *lp, int accept_info) {
  int st = api_env_check(env, lp, accept_info);
  if (!st && !lp_is_valid(lp)) st = ZRVERR_NO_PROBLEM;
  if (!st && !lp_is_single_problem(lp)) st = ZRVERR_NOT_SINGLE_PROBLEM;
  return st;
}

}  // namespace

int api_main_slackfromx(ZRVENVptr h, ZRVLPptr lp, double *x, double *slack) {
  Environment *env = api_accept_handle(h);
  int st = problem_check(env, lp, 1);
  if (!st && (!x || !slack)) st = ZRVERR_NULL_POINTER;
  if (!st) st = presolve_slack_from_x(env, lp, x, slack, 0, lp_ticks(env));
  return api_report(env, st);
}

double api_ext_objfromx(Environment *env, ZRVLPptr lp, double *x) {
  int st = problem_check(env, lp, 0);
  if (!st && !x) st = ZRVERR_NULL_POINTER;
  if (st) {
    api_report(env, st);
    return 0.0;
  }
  return presolve_objfromx(env, lp, x, nullptr);
}

int api_main_djfrompi(ZRVENVptr h, ZRVLPptr lp, double *pi, double *dj) {
  Environment *env = api_accept_handle(h);
  int st = problem_check(env, lp, 0);
  if (!st && lp_is_qp(lp)) st = ZRVERR_NOT_FOR_QP;
  if (!st && (!pi || !dj)) st = ZRVERR_NULL_POINTER;
  if (!st) st = presolve_dj_from_pi(env, lp, pi, dj, lp_ticks(env));
  return api_report(env, st);
}

int api_main_qpdjfrompi(ZRVENVptr h, ZRVLPptr lp, double *pi, double *x, double *dj) {
  Environment *env = api_accept_handle(h);
  int st = problem_check(env, lp, 0);
  if (!st && !lp_is_qp(lp)) st = ZRVERR_NOT_QP;
  if (!st && (!pi || !x || !dj)) st = ZRVERR_NULL_POINTER;
  if (!st) st = presolve_qpdjfrompi(env, lp, pi, x, dj, lp_ticks(env));
  return api_report(env, st);
}

// The protected-column list answers a quiet 1207 when the caller asks for the
// length needed (array size 0).
int api_main_getprotected(ZRVENVptr h, ZRVLPptr lp, int *count, int *indices, int space, int *surplus) {
  if (surplus) *surplus = 0;
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  if (!st) st = presolve_get_protected(env, lp, count, indices, space, surplus);
  if (st == ZRVERR_ARRAY_TOO_SHORT && space == 0) return st;
  return api_report(env, st);
}

// Presolve-and-write: a problem of a fixed type writes its fixed sub-problem;
// the objective constant is refused with 1004 when it has no address.
int api_main_preslvwrite(ZRVENVptr h, ZRVLPptr lp, const char *filename, double *objective_offset) {
  Environment *env = api_accept_handle(h);
  Problem *use = lp;
  int st = api_env_check(env, lp, 0);
  if (!st) st = env_check_lp_query(env, lp, &use);
  if (!st && !objective_offset) st = ZRVERR_NULL_POINTER;
  if (!st && !filename) st = ZRVERR_NULL_POINTER;
  if (!st) st = presolve_preslvwrite(env, use, filename, objective_offset);
  return api_report(env, st);
}

int api_ext_preslvwritedev(ZRVENVptr h, ZRVLPptr lp, const char *file_name, ZRVIODEVICEptr device,
                           double *objective_offset) {
  Environment *env = api_accept_handle(h);
  int st = problem_check(env, lp, 0);
  if (!st && (!device || !objective_offset)) st = ZRVERR_NULL_POINTER;
  const char *name = nullptr;
  char *owned = nullptr;
  if (!st && file_name) st = enc_to_utf8(env, file_name, &name, &owned);
  if (!st) st = presolve_preslvwrite_dev(env, lp, name, device, objective_offset);
  mem_free(&owned);
  return api_report(env, st);
}
