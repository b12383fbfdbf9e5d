// Parameter tuning: runs one model, or a set of models read from files,
// under candidate parameter settings, measures each test (in ticks unless a
// per-test time limit in seconds is set), and on success leaves the
// environment at the defaults, overlaid with the caller's fixed settings and
// then with the tuned setting. The tuning status (last argument) is 0 when
// the tuning ran to its end, 1 when the user stopped it, 2 and 3 when the
// time or deterministic time limit of the whole tuning did.
//
// Statuses: 0, a positive status to report, or a negative one printed
// already (the exported functions return its absolute value).
#pragma once
#include "analysis/tunerec.h"
#include "analysis/tunerun.h"
#include "runtime/paramset.h"

int tune_problem(Environment *env, Problem *lp, int nint, const int *int_nums, const int *int_vals, int ndbl,
                 const int *dbl_nums, const double *dbl_vals, int nstr, const int *str_nums,
                 const char *const *str_vals, int *tuning_status);
int tune_problem_set(Environment *env, int nfiles, const char *const *files, const char *const *types, int nint,
                     const int *int_nums, const int *int_vals, int ndbl, const int *dbl_nums, const double *dbl_vals,
                     int nstr, const int *str_nums, const char *const *str_vals, int *tuning_status);
// The models named by the lines of a list file under the fixed settings of
// a parameter file (may be null).
int tune_problem_set_from_list(Environment *env, const char *param_file, const char *list_file, int *tuning_status);
int tune_problem_with_param_file(Environment *env, Problem *lp, const char *param_file, int *tuning_status);

int tune_add_problem_file(TuneSet *set, Environment *env, const char *file, const char *type);
// Appends repeat - 1 permuted copies of lp (named "copy1", ...) to the set;
// *copies receives them (owned by the caller; null when none were made).
int tune_add_repeat_copies(Environment *env, Problem *lp, Problem ***copies, int repeat, TuneSet *set);
// Saves every parameter, runs the strategy of the set's class and restores
// every parameter; *tuned is null when no candidate was chosen. ops may be
// null (the library's optimizer and clock).
int tune_driver(Environment *env, TuneSet *set, const ParameterSet *fixed, ParameterSet **tuned, int *tuning_status,
                const TuneRunOps *ops = nullptr);
