// The exported functions of the parameter tuning.
#include "analysis/tune.h"
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "runtime/checks.h"
#include "runtime/core.h"

// Only the signs of the counts are examined here; the arrays and tuning_status go to tune_problem
// as given.
int api_main_tuneparam(ZRVENVptr h, ZRVLPptr lp, int int_count, int *int_numbers, int *int_values, int double_count,
                       int *double_numbers, double *double_values, int string_count, int *string_numbers,
                       char **str_values, int *tuning_status) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  // A count of 0 passes, so a group of parameters may be empty. One negative count, such as -1,
  // refuses the whole call before tuning starts.
  if (!st && (int_count < 0 || double_count < 0 || string_count < 0)) st = ZRVERR_BAD_ARGUMENT;
  if (!st)
    st = tune_problem(env, lp, int_count, int_numbers, int_values, double_count, double_numbers, double_values,
                      string_count, string_numbers, str_values, tuning_status);
  return api_report(env, st);
}

int api_main_tuneparamprobset(ZRVENVptr h, int filecnt, char **filenames, char **filetypes, int intcnt, int *intnum,
                              int *intval, int dblcnt, int *dblnum, double *dblval, int strcnt, int *strnum,
                              char **strval, int *tunestat) {
  Environment *env = api_accept_handle(h);
  // The problems are given by file names, not by a handle, so the check gets a null problem.
  int st = api_env_check(env, nullptr, 0);
  // An empty file list, filecnt 0, is not refused here and reaches tune_problem_set.
  if (!st && (filecnt < 0 || intcnt < 0 || dblcnt < 0 || strcnt < 0)) st = ZRVERR_BAD_ARGUMENT;
  if (!st)
    st = tune_problem_set(env, filecnt, filenames, filetypes, intcnt, intnum, intval, dblcnt, dblnum, dblval, strcnt,
                          strnum, strval, tunestat);
  return api_report(env, st);
}
