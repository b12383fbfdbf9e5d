// Parameter tuning: the entries, the model sets they fill and the driver
// that prepares the environment, picks the strategy by the class of the
// models and puts every parameter back.
#include "analysis/tune.h"

#include <cstdio>
#include <cstring>

#include "analysis/tunechoice.h"
#include "analysis/tunelp.h"
#include "analysis/tunemip.h"
#include "model/edit.h"
#include "model/problem.h"
#include "modeling/gc_store.h"
#include "runtime/callbacks.h"
#include "runtime/childenv.h"
#include "runtime/core.h"
#include "runtime/encoding.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/mt/team.h"
#include "runtime/paramfile.h"
#include "runtime/params.h"
#include "runtime/params_api.h"
#include "runtime/ticks.h"

namespace {

// Builds a set of models from a problem and its permuted copies or from files, tests parameter
// settings on it and leaves the chosen one in the environment. The tune_problem functions gather
// the caller's fixed settings, fill the set, call tune_driver and then apply the outcome.
// tune_driver runs drive directly or as the body of a team run. drive saves the parameters,
// prepares the tests, picks a strategy and restores the parameters, so the outcome has to be
// applied after it returns.
constexpr int kFirstSeed = 511;
// The general-constraint kinds that stop the repeat copies (the modeling
// kinds; indicator constraints do not count).
constexpr int kFirstModelingKind = 7;
// Both ends are included when tune_add_repeat_copies adds up the constraints.
constexpr int kLastModelingKind = 26;

// The caller's fixed settings; the value of the processor mask comes in the
// interface's encoding and is converted.
struct FixedSettings {
  ParameterSet *set = nullptr;
  // One slot for each string parameter, null where the caller's own text is used unconverted.
  char **owned = nullptr;
  int count = 0;
  ~FixedSettings() {
    for (int i = 0; i < count; ++i) mem_free(&owned[i]);
    mem_free(&owned);
    param_pset_free(&set);
  }
};

int build_fixed(Environment *env, int nint, const int *int_nums, const int *int_vals, int ndbl, const int *dbl_nums,
                const double *dbl_vals, int nstr, const int *str_nums, const char *const *str_vals,
                FixedSettings *out) {
  // With no settings given, out->set stays null, and drive tests for that before it reads any
  // values.
  if (nint + ndbl + nstr <= 0) return 0;
  MemArray<const char *> values(nstr);
  if (!values.data) return ZRVERR_NO_MEMORY;
  if (nstr > 0) {
    out->owned = static_cast<char **>(mem_calloc(uint64_t(nstr), sizeof(char *)));
    if (!out->owned) return ZRVERR_NO_MEMORY;
    // Set as soon as the zeroed slots exist, so that the destructor frees the texts converted so
    // far when a later conversion fails.
    out->count = nstr;
  }
  for (int i = 0; i < nstr; ++i) {
    values.data[i] = str_vals[i];
    // Other strings are passed on by the caller's pointer, without a conversion.
    if (str_nums[i] == ZRV_PARAM_CPUMASK && str_vals[i]) {
      if (int st = enc_to_utf8(env, str_vals[i], &values.data[i], &out->owned[i])) return st;
    }
  }
  int st = 0;
  out->set = param_pset_from_arrays(env, nint, int_nums, reinterpret_cast<const int32_t *>(int_vals), 0, nullptr,
                                    nullptr, ndbl, dbl_nums, dbl_vals, nstr, str_nums, values.data, &st, nullptr);
  // A missing set without a status is reported as lack of memory.
  return out->set ? 0 : (st ? st : ZRVERR_NO_MEMORY);
}

int check_counts(int nint, const int *int_nums, const int *int_vals, int ndbl, const int *dbl_nums,
                 const double *dbl_vals, int nstr, const int *str_nums, const char *const *str_vals) {
  if (nint < 0 || ndbl < 0 || nstr < 0) return ZRVERR_BAD_ARGUMENT;
  // A null array is accepted when its count is 0.
  if ((nint > 0 && (!int_nums || !int_vals)) || (ndbl > 0 && (!dbl_nums || !dbl_vals)) ||
      (nstr > 0 && (!str_nums || !str_vals)))
    return ZRVERR_NULL_POINTER;
  for (int i = 0; i < nstr; ++i)
    if (!str_vals[i]) return ZRVERR_NULL_POINTER;
  return 0;
}

// Defaults, then the fixed settings, then the tuned setting.
void apply_outcome(Environment *env, const ParameterSet *fixed, const ParameterSet *tuned) {
  // Each step can override the one before, so a parameter that is in both sets ends with its tuned
  // value.
  param_reset_for_tuning(env);
  param_pset_apply(env, fixed);
  param_pset_apply(env, tuned);
}

// Carries the arguments of tune_driver through the single pointer that a team body receives. The
// pointers are borrowed; the job frees none of them.
struct TuneDriverJob {
  TuneSet *set;
  const ParameterSet *fixed;
  ParameterSet **tuned;
  int *tuning_status;
  const TuneRunOps *ops;
};

// Called by drive for the LP and QP strategies; for a set of MIP models the goal is passed on
// without this check.
int check_goal(Environment *env, int goal) {
  if (goal == 0 || goal == 1) return 0;
  msg_printf(env->chan_error, "Illegal tuning goal\n");
  return -1;
}

// The QP strategy: the methods raced once, then the choice.
int tune_qp(const TuneMipArgs *a, ParameterSet **tuned, int *tuning_status) {
  Environment *env = a->run->env;
  int st = 0, method = -1;
  TuneCandidateList *L = tune_qp_method_list(env, a->run->set, a->base, a->fixed, &method, &st);
  if (!L) return st ? st : ZRVERR_NO_MEMORY;
  TuneResultTable *T = nullptr;
  double progress = 0;
  st = tune_run_tests(a->run, L, 1, 0, -1, &progress, &T, tuning_status);
  // The choice is made when the tests end without an error, while the table and the list are freed
  // in either case.
  if (!st)
    st = tune_choose_best(env, T, tune_set_count(a->run->set), a->run->in_ticks, a->run->measure, a->goal, tuned);
  tune_table_free(&T);
  tune_list_free(&L);
  return st;
}

int build_base(Environment *env, int display, ParameterSet **out) {
  int st = 0;
  ParameterSet *b = param_pset_create(10, 8, &st);
  if (!b) return st ? st : ZRVERR_NO_MEMORY;
  st = param_pset_put_int(b, ZRV_PARAM_ADVIND, 0, nullptr);
  if (!st) st = param_pset_put_int(b, ZRV_PARAM_TUNINGDISPLAY, display, nullptr);
  if (!st) st = param_pset_put_int(b, ZRV_PARAM_SOLNPOOLCAPACITY, 0, nullptr);
  // At display level 3 the optimizers keep the display values the environment has at this moment,
  // and below it they are silenced. The caller must therefore build this set before it resets the
  // parameters.
  for (int p : {ZRV_PARAM_SIMDISPLAY, ZRV_PARAM_BARDISPLAY, ZRV_PARAM_MIPDISPLAY, ZRV_PARAM_NETDISPLAY,
                ZRV_PARAM_SIFTDISPLAY})
    if (!st) st = param_pset_put_int(b, p, display == 3 ? param_int(env, p) : 0, nullptr);
  // At level 3 this parameter is left out of the set rather than copied into it.
  if (!st && display < 3) st = param_pset_put_int(b, kParamPresolveDisplay.number, 0, nullptr);
  if (st) param_pset_free(&b);
  *out = b;
  return st;
}

int drive(Environment *env, TuneDriverJob *job) {
  TuneSet *set = job->set;
  *job->tuned = nullptr;
  int st = limit_push(env);
  if (st) return st;
  ParamSnapshot *snapshot = nullptr;
  // The limit record is already pushed, so this early return has to pop it.
  if ((st = env_save_params(env, &snapshot))) {
    limit_pop(env);
    return st;
  }
  ParameterSet *base = nullptr;
  ParameterSet *tuned = nullptr;
  Stopwatch sw;
  // The body runs once. From here on an error must break rather than return, because the restore
  // and the frees below the loop have to run on each way out.
  do {
    // No test writes incumbent files.
    if ((st = param_set_str(env, ZRV_PARAM_INTSOLFILEPREFIX, ""))) break;
    const ParameterSet *fixed = job->fixed;
    // A fixed time or tick limit is taken as the limit of a single test: a fixed TILIM of 60 sets
    // TUNINGTILIM to 60. Values of 1e74 and above are passed over.
    for (int i = 0; fixed && i < fixed->dbls.count && !st; ++i) {
      const int n = fixed->dbls.numbers[i];
      const double v = fixed->dbls.values[i];
      if (n == ZRV_PARAM_TILIM && v < 1e74) st = param_set_dbl(env, ZRV_PARAM_TUNINGTILIM, v);
      if (n == ZRV_PARAM_DETTILIM && v < 1e74) st = param_set_dbl(env, ZRV_PARAM_TUNINGDETTILIM, v);
    }
    if (st) break;
    // The tests are limited by time if a time limit per test is set, even when a tick limit is set
    // too. With a time limit of 1e75 or more they are limited by ticks, and the default tick limit
    // steps in if that one is open as well.
    const bool in_ticks = !(param_dbl(env, ZRV_PARAM_TUNINGTILIM) < 1e75);
    if (in_ticks && param_dbl(env, ZRV_PARAM_TUNINGDETTILIM) >= 1e75 &&
        (st = param_set_dbl(env, ZRV_PARAM_TUNINGDETTILIM, kTuneDefaultTickLimit)))
      break;
    if (env_clear_callbacks_quiet(env)) msg_printf(env->chan_warning, "Warning: callbacks are ignored during tuning.\n");
    // These values are the caller's and must be read before param_reset_for_tuning below can
    // change them.
    const double total_time = param_dbl(env, ZRV_PARAM_TILIM);
    const double total_ticks = param_dbl(env, ZRV_PARAM_DETTILIM);
    const int measure = param_int(env, ZRV_PARAM_TUNINGMEASURE);
    const int goal = kParamTuneGoal.get(env);
    const int display = param_int(env, ZRV_PARAM_TUNINGDISPLAY);
    const double per_test = in_ticks ? param_dbl(env, ZRV_PARAM_TUNINGDETTILIM) : param_dbl(env, ZRV_PARAM_TUNINGTILIM);
    // Has to come before the reset, since build_base reads the current display parameters.
    if ((st = build_base(env, display, &base))) break;
    if ((st = param_reset_for_tuning(env)) || (st = param_pset_apply(env, fixed))) break;
    timer_start(env, &sw);
    const TuneRunEnv run{.env = env,
                         .set = set,
                         .measure = measure,
                         .total_time = total_time,
                         .total_ticks = total_ticks,
                         .per_test = per_test,
                         .stopwatch = &sw,
                         .in_ticks = in_ticks ? 1 : 0,
                         .ops = job->ops};
    const TuneMipArgs args{.run = &run, .base = base, .fixed = fixed, .goal = goal};
    // An empty set ends with status 0 and no tuned setting; the calling function then applies the
    // defaults and the fixed settings.
    if (set->count == 0) break;
    if (set->all_mip) {
      st = tune_mip(&args, &tuned, job->tuning_status);
    } else if (!set->any_non_lp) {
      if (!(st = check_goal(env, goal))) st = tune_lp(&args, &tuned, job->tuning_status);
    } else if (set->all_qp) {
      // When all models are flagged both QP and QCP, nothing is tuned and the status stays 0.
      if (set->all_qcp) break;
      if (!(st = check_goal(env, goal))) st = tune_qp(&args, &tuned, job->tuning_status);
    } else if (!set->all_qcp) {
      // The remaining sets mix model classes. A set flagged all_qcp does not come here; it ends
      // with status 0 and no tuned setting.
      st = ZRVERR_TUNE_MIXED_SET;
    }
  } while (false);
  // The restore also follows a successful run: the tuned setting leaves through job->tuned and is
  // not left active in the environment.
  env_restore_params(env, snapshot);
  env_free_param_snapshot(&snapshot);
  param_pset_free(&base);
  if (st) param_pset_free(&tuned);
  *job->tuned = tuned;
  limit_pop(env);
  return st;
}

int tune_driver_team_body(Environment *env, void *arg) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  return drive(env, static_cast<TuneDriverJob *>(arg));
}

char *copy_text(const char *s) {
  const size_t n = std::strlen(s);
  auto *c = static_cast<char *>(mem_alloc(n + 1));
  if (c) std::memcpy(c, s, n + 1);
  return c;
}

// Frees the copies made for one problem.
void free_copies(Environment *env, Problem **copies, int n) {
  // The array is null when no repeats were asked for or general constraints ruled them out.
  if (!copies) return;
  // A slot stays null when the run of copies stopped early, and is skipped here.
  for (int i = 0; i < n; ++i)
    if (copies[i]) lp_free(env, &copies[i]);
  mem_free(&copies);
}

// Tunes one problem (and its repeat copies) under the fixed settings; on
// success the environment takes defaults, fixed and tuned settings.
int tune_one_problem(Environment *env, Problem *lp, const ParameterSet *fixed, int repeat, int *tuning_status) {
  int st = 0;
  TuneSet *set = tune_set_create(&st);
  if (!set) return st;
  int32_t k = 0;
  st = tune_set_append(set, lp, nullptr, nullptr, &k);
  if (!st) tune_set_take_stats(env, set, k, lp);
  Problem **copies = nullptr;
  if (!st) st = tune_add_repeat_copies(env, lp, &copies, repeat, set);
  ParameterSet *tuned = nullptr;
  if (!st) st = tune_driver(env, set, fixed, &tuned, tuning_status);
  // After a failure the outcome is not applied, so the environment keeps the parameters it had.
  if (!st) apply_outcome(env, fixed, tuned);
  param_pset_free(&tuned);
  tune_set_free(&set);
  // The caller's problem is itself the first of the repeats, so repeat 3 means two copies to free.
  free_copies(env, copies, repeat - 1);
  return st;
}

}  // namespace

int tune_driver(Environment *env, TuneSet *set, const ParameterSet *fixed, ParameterSet **tuned, int *tuning_status,
                const TuneRunOps *ops) {
  TuneDriverJob job{.set = set, .fixed = fixed, .tuned = tuned, .tuning_status = tuning_status, .ops = ops};
  // Inside a running team the work is done directly instead of starting another team.
  if (!env_not_in_team_run(env)) return drive(env, &job);
  int32_t threads = 0;
  param_get_int(env, ZRV_PARAM_THREADS, &threads);
  // The thread parameter is raised just for the question of the team's size and put back before
  // the run, so the snapshot taken in drive holds the caller's value.
  param_set_int(env, ZRV_PARAM_THREADS, team_thread_limit(env));
  const int size = team_max_size(env);
  param_set_int(env, ZRV_PARAM_THREADS, threads);
  return team_run(env, &job, tune_driver_team_body, size, team_needed(env), 0);
}

int tune_add_problem_file(TuneSet *set, Environment *env, const char *file, const char *type) {
  int32_t k = 0;
  // The entry is made without a problem, because the one read below lives just until its
  // statistics are taken. If a later step fails, the entry stays in the set.
  int st = tune_set_append(set, nullptr, file, type, &k);
  if (st) return st;
  char *name = nullptr;
  if ((st = enc_latin1_to_utf8(file, &name))) return st;
  Problem *lp = lp_create_named(env, &st, name);
  if (!lp) {
    mem_free(&name);
    return st ? st : ZRVERR_NO_MEMORY;
  }
  msg_printf(env->chan_results, "\nReading problem '%.255s' for tuning.\n", name);
  mem_free(&name);
  st = tune_read_file(env, lp, file, type);
  if (!st) tune_set_take_stats(env, set, k, lp);
  lp_free(env, &lp);
  return st;
}

int tune_add_repeat_copies(Environment *env, Problem *lp, Problem ***copies, int repeat, TuneSet *set) {
  *copies = nullptr;
  // Kept so that it can be put back at the end; for this reason the errors below break out of the
  // loop instead of returning.
  const int32_t seed = kParamPermuteSeed.get(env);
  kParamPermuteSeed.set(env, kFirstSeed);
  int64_t modeling = 0;
  const GcStore *store = gc_store_of(lp);
  for (int kind = kFirstModelingKind; kind <= kLastModelingKind; ++kind)
    modeling += gc_count_of_type(env, lp, store, kind);
  int st = 0;
  if (repeat >= 2 && modeling > 0) {
    msg_printf(env->chan_warning, "Warning:  no tuning repeats due to general constraints.\n");
  } else if (repeat >= 2) {
    // Zeroed, so that free_copies can tell the slots that were never filled.
    auto **made = static_cast<Problem **>(mem_calloc(uint64_t(repeat - 1), sizeof(Problem *)));
    if (!made) st = ZRVERR_NO_MEMORY;
    for (int k = 1; k < repeat && !st; ++k) {
      Problem *copy = lp_clone_full(env, lp, &st);
      if (!copy) {
        st = st ? st : ZRVERR_NO_MEMORY;
        break;
      }
      // Stored before the next step can fail. The array is handed out on errors too, so the caller
      // frees each copy made.
      made[k - 1] = copy;
      char name[32];
      std::snprintf(name, sizeof name, "copy%d", k);
      if ((st = chg_probname(env, copy, name))) break;
      // Each copy gets its own seed, 512 for copy1 and 513 for copy2, before lp_random_permute is
      // called.
      kParamPermuteSeed.set(env, kFirstSeed + k);
      if ((st = lp_random_permute(env, copy))) break;
      int32_t index = 0;
      if ((st = tune_set_append(set, copy, nullptr, nullptr, &index))) break;
      tune_set_take_stats(env, set, index, copy);
    }
    *copies = made;
  }
  kParamPermuteSeed.set(env, seed);
  return st;
}

int tune_problem(Environment *env, Problem *lp, int nint, const int *int_nums, const int *int_vals, int ndbl,
                 const int *dbl_nums, const double *dbl_vals, int nstr, const int *str_nums,
                 const char *const *str_vals, int *tuning_status) {
  if (!tuning_status) return ZRVERR_NULL_POINTER;
  *tuning_status = 0;
  const int repeat = param_int(env, ZRV_PARAM_TUNINGREPEAT);
  int st = check_counts(nint, int_nums, int_vals, ndbl, dbl_nums, dbl_vals, nstr, str_nums, str_vals);
  if (st) return st;
  // Its destructor frees the settings on each return below, and it outlives the tuning run that
  // borrows them.
  FixedSettings fixed;
  if ((st = build_fixed(env, nint, int_nums, int_vals, ndbl, dbl_nums, dbl_vals, nstr, str_nums, str_vals, &fixed)))
    return st;
  Problem *use = lp;
  // The problem tuned from here on is the one handed back in use, which may differ from lp.
  if (!lp_resolve_fixed_for_solve(lp, &use) || !use) return ZRVERR_NO_PROBLEM;
  // Pending changes go in before the statistics are taken and the copies are made.
  if ((st = lp_flush_pending(env, use))) return st;
  return tune_one_problem(env, use, fixed.set, repeat, tuning_status);
}

int tune_problem_set(Environment *env, int nfiles, const char *const *files, const char *const *types, int nint,
                     const int *int_nums, const int *int_vals, int ndbl, const int *dbl_nums, const double *dbl_vals,
                     int nstr, const int *str_nums, const char *const *str_vals, int *tuning_status) {
  if (!tuning_status) return ZRVERR_NULL_POINTER;
  *tuning_status = 0;
  if (nfiles < 0) return ZRVERR_BAD_ARGUMENT;
  int st = check_counts(nint, int_nums, int_vals, ndbl, dbl_nums, dbl_vals, nstr, str_nums, str_vals);
  if (st) return st;
  if (nfiles > 0 && !files) return ZRVERR_NULL_POINTER;
  for (int i = 0; i < nfiles; ++i)
    if (!files[i]) return ZRVERR_NULL_POINTER;
  FixedSettings fixed;
  if ((st = build_fixed(env, nint, int_nums, int_vals, ndbl, dbl_nums, dbl_vals, nstr, str_nums, str_vals, &fixed)))
    return st;
  TuneSet *set = tune_set_create(&st);
  if (!set) return st;
  // Without a types array each file is added with a null type. The first file that fails ends the
  // loop, and nothing is tuned.
  for (int i = 0; i < nfiles && !st; ++i) st = tune_add_problem_file(set, env, files[i], types ? types[i] : nullptr);
  ParameterSet *tuned = nullptr;
  if (!st) st = tune_driver(env, set, fixed.set, &tuned, tuning_status);
  if (!st) apply_outcome(env, fixed.set, tuned);
  param_pset_free(&tuned);
  tune_set_free(&set);
  return st;
}

int tune_problem_set_from_list(Environment *env, const char *param_file, const char *list_file, int *tuning_status) {
  if (!tuning_status || !list_file) return ZRVERR_NULL_POINTER;
  *tuning_status = 0;
  FixedSettings fixed;
  int st = 0;
  // The file's settings go straight into the set; owned stays null, as no text is converted here.
  // Without a file there are no fixed settings.
  if (param_file && (st = param_read_set_file(env, param_file, &fixed.set))) return st;
  FILE *f = std::fopen(list_file, "r");
  if (!f) return ZRVERR_FILE_READ;
  TuneSet *set = tune_set_create(&st);
  char line[512];
  while (set && !st && std::fgets(line, sizeof line, f)) {
    // The first blank-separated word names a model; a line without one is skipped.
    char *w = line;
    while (*w == ' ' || *w == '\t') ++w;
    char *e = w;
    while (*e && *e != ' ' && *e != '\t' && *e != '\n' && *e != '\r') ++e;
    if (e == w) continue;
    *e = '\0';
    char *name = copy_text(w);
    if (!name) {
      st = ZRVERR_NO_MEMORY;
      break;
    }
    st = tune_add_problem_file(set, env, name, nullptr);
    mem_free(&name);
  }
  // Reached after a failed model as well, so the list is closed on each path before any tuning
  // starts.
  std::fclose(f);
  ParameterSet *tuned = nullptr;
  if (!st && set) st = tune_driver(env, set, fixed.set, &tuned, tuning_status);
  if (!st) apply_outcome(env, fixed.set, tuned);
  param_pset_free(&tuned);
  tune_set_free(&set);
  return st;
}

int tune_problem_with_param_file(Environment *env, Problem *lp, const char *param_file, int *tuning_status) {
  if (!tuning_status) return ZRVERR_NULL_POINTER;
  *tuning_status = 0;
  if (!lp) return ZRVERR_NO_PROBLEM;
  const int repeat = param_int(env, ZRV_PARAM_TUNINGREPEAT);
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  FixedSettings fixed;
  if (param_file && (st = param_read_set_file(env, param_file, &fixed.set))) return st;
  // Here lp itself is tuned, without the resolving step that tune_problem takes first.
  return tune_one_problem(env, lp, fixed.set, repeat, tuning_status);
}
