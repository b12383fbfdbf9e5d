// The tuning strategies of LP and QP sets.
#include "analysis/tunelp.h"

#include <cstring>

#include "analysis/tunechoice.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/params.h"

namespace {

// Races the optimizer methods on a set of LPs and then refines the simplex method that did best.
// tune_lp builds and runs the method list, asks tune_lp_simplex_winner which simplex method
// deserves more work, and appends its variants to the same list and table, so that the final
// choice compares methods and variants together. When the fixed settings already name a method
// there is no race: the list is a single "defaults" candidate, and method 1 or 2 goes straight to
// its refinements.
struct Method {
  const char *name;
  int value;  // 0: no settings
};

TuneCandidateList *method_list(Environment *env, const TuneSet *set, const ParameterSet *base,
                               const ParameterSet *fixed, int method_param, const Method *rows, int nrows,
                               bool with_sifting, int *method, int *status) {
  *method = -1;
  int st = 0;
  TuneCandidateList *list = tune_list_create(&st);
  ParameterSet *w = list ? param_pset_create(2, 8, &st) : nullptr;
  if (w && !(st = tune_list_set_base(list, base))) st = tune_list_set_fixed(list, fixed);
  if (!w && !st) st = ZRVERR_NO_MEMORY;
  int32_t fixed_value = 0;
  if (!st && fixed && param_pset_contains(fixed, method_param, nullptr)) {
    param_pset_get_int(fixed, method_param, &fixed_value, nullptr);
    *method = fixed_value;
    st = tune_list_add(list, nullptr, "defaults");
  } else {
    for (int i = 0; i < nrows && !st; ++i) {
      if (rows[i].value == 5 && !with_sifting) continue;
      // The working set is reused, so without this a row would inherit the settings of the row
      // before. A row with value 0 is added with the set empty and therefore runs with the method
      // parameter left alone.
      param_pset_clear(w);
      if (rows[i].value) st = param_pset_put_int(w, method_param, rows[i].value, nullptr);
      if (!st) st = tune_list_add(list, w, rows[i].name);
    }
  }
  param_pset_free(&w);
  if (st) tune_list_free(&list);
  if (status) *status = st;
  return list;
}

bool wants_sifting(const TuneSet *set) {
  if (!set || set->count == 0) return false;
  double ratio = 0, cols = 0;
  for (int32_t j = 0; j < set->count; ++j) {
    // The ratio is averaged per model, not taken from totals, and the added 1 avoids a division by
    // zero for a model without rows. A single model with 300000 columns and 9999 rows gives 30 and
    // passes both tests.
    ratio += double(set->models[j].columns) / (set->models[j].rows + 1.0);
    cols += set->models[j].columns;
  }
  return ratio / set->count > kTuneSiftRatio && cols / set->count > kTuneSiftColumns;
}

int find(const TuneCandidateList *list, const char *name) {
  for (int k = 0; k < list->count; ++k)
    if (std::strcmp(list->names[k], name) == 0) return k;
  return -1;
}

}  // namespace

TuneCandidateList *tune_lp_method_list(Environment *env, const TuneSet *set, const ParameterSet *base,
                                       const ParameterSet *fixed, int *method, int *status) {
  static constexpr Method kRows[] = {{"dual", 0}, {"primal", 1}, {"barrier", 4}, {"sifting", 5}, {"network", 3}};
  return method_list(env, set, base, fixed, ZRV_PARAM_LPMETHOD, kRows, 5, wants_sifting(set), method, status);
}

TuneCandidateList *tune_qp_method_list(Environment *env, const TuneSet *set, const ParameterSet *base,
                                       const ParameterSet *fixed, int *method, int *status) {
  static constexpr Method kRows[] = {{"barrier", 0}, {"dual", 2}, {"primal", 1}};
  return method_list(env, set, base, fixed, ZRV_PARAM_QPMETHOD, kRows, 3, false, method, status);
}

int tune_lp_simplex_winner(const TuneResultTable *table, const TuneCandidateList *list) {
  const int kd = find(list, "dual"), kp = find(list, "primal");
  TuneStats d{}, p{};
  if (kd >= 0) tune_stats(table, kd, &d);
  if (kp >= 0) tune_stats(table, kp, &p);
  // The zeroed statistics make a candidate missing from the list look like one without runs, so
  // both cases end here.
  if (d.run_count == 0 || p.run_count == 0) return -2;
  // Fewer unfinished runs count first, then less finished time; dual keeps a tie.
  const bool primal = p.unfinished < d.unfinished || (p.unfinished == d.unfinished && p.finished_time < d.finished_time);
  const TuneStats &w = primal ? p : d;
  for (const char *other : {"barrier", "sifting", "network"}) {
    const int k = find(list, other);
    if (k < 0) continue;
    TuneStats o{};
    tune_stats(table, k, &o);
    if (o.run_count == 0) continue;
    // With equal unfinished counts and a simplex time of 30, another method at 19 ends the
    // refinements (1.5 * 19 = 28.5), while one at 20 does not.
    if (o.unfinished < w.unfinished ||
        (o.unfinished == w.unfinished && kTuneSimplexBeaten * o.finished_time < w.finished_time))
      return -1;
  }
  return primal ? 1 : 2;
}

int tune_lp_add_refinements(Environment *env, const ParameterSet *fixed, int m, TuneCandidateList *list) {
  int st = 0;
  ParameterSet *w = param_pset_create(4, 8, &st);
  if (!w) return st ? st : ZRVERR_NO_MEMORY;
  // A parameter number of 0 means none. Parameters the caller fixed are dropped by tune_put_param,
  // and a candidate left empty by that is not added, since it would only repeat the base settings.
  // After a failure the remaining calls do nothing.
  auto add = [&](const char *name, int p1, int v1, int p2, int v2) {
    if (st) return;
    param_pset_clear(w);
    if (p1) st = tune_put_param(env, fixed, w, p1, v1);
    if (!st && p2) st = tune_put_param(env, fixed, w, p2, v2);
    if (!st && param_pset_size(w) > 0) st = tune_list_add(list, w, name);
  };
  if (m == 2) {
    add("dual_steep1", ZRV_PARAM_DPRIIND, 2, 0, 0);
    add("dual_steep2", ZRV_PARAM_DPRIIND, 3, 0, 0);
    add("dual_devex", ZRV_PARAM_DPRIIND, 5, 0, 0);
    add("simplex_perturb", ZRV_PARAM_PERIND, 1, 0, 0);
  } else if (m == 1) {
    // These variants must also select the method, because in the race primal needed an explicit
    // setting. The dual variants above need none, as the "dual" row has value 0.
    add("primal_devex", ZRV_PARAM_LPMETHOD, 1, ZRV_PARAM_PPRIIND, 1);
    add("primal_partial", ZRV_PARAM_LPMETHOD, 1, ZRV_PARAM_PPRIIND, -1);
    add("primal_steep", ZRV_PARAM_LPMETHOD, 1, ZRV_PARAM_PPRIIND, 2);
    add("simplex_perturb", ZRV_PARAM_LPMETHOD, 1, ZRV_PARAM_PERIND, 1);
  }
  param_pset_free(&w);
  return st;
}

int tune_lp(const TuneMipArgs *a, ParameterSet **tuned, int *tuning_status) {
  *tuned = nullptr;
  *tuning_status = 0;
  const TuneRunEnv *re = a->run;
  Environment *env = re->env;
  int st = 0, method = -1;
  TuneCandidateList *L = tune_lp_method_list(env, re->set, a->base, a->fixed, &method, &st);
  if (!L) return st ? st : ZRVERR_NO_MEMORY;
  TuneResultTable *T = nullptr;
  double progress = 0;
  const int methods = L->count;
  st = tune_run_tests(re, L, 1, 0, -2, &progress, &T, tuning_status);
  bool choose = st == 0;
  if (!st) {
    int m = method;
    // A stop during the method runs: the choice among the runs made.
    if (method == -1 && *tuning_status == 0) {
      m = tune_lp_simplex_winner(T, L);
      // Without runs of both simplex methods nothing is chosen: *tuned stays null and the call can
      // still succeed.
      if (m == -2) choose = false;
    }
    if (choose && *tuning_status == 0 && (m == 1 || m == 2)) {
      const int before = L->count;
      st = tune_lp_add_refinements(env, a->fixed, m, L);
      if (!st && L->count > before)
        st = tune_run_tests(re, L, 0, method == -1 ? methods : 0, -1, &progress, &T, tuning_status);
    }
    // This also runs after a stop, so the tests recorded up to then can still yield a winner.
    if (!st && choose) st = tune_choose_best(env, T, tune_set_count(re->set), re->in_ticks, re->measure, a->goal, tuned);
  }
  tune_table_free(&T);
  tune_list_free(&L);
  return st;
}
