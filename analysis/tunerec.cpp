// The records of the parameter tuning: model sets, candidate lists, the
// result table and the per-candidate averages.
#include "analysis/tunerec.h"

#include <cmath>
#include <cstring>

#include "model/mipparts.h"
#include "model/qpdata.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "solution/query.h"

// Sorts solver statuses into classes and keeps the records a parameter tuning works on. A model
// set gathers problems or file names and folds their class flags together, and a candidate list
// owns copies of the settings to try. A result table has one row per candidate and one column per
// model; it borrows the set and the list, so both must stay alive while it uses them. Runs are
// written into the records that tune_table_at returns, after tune_table_reserve has made room.
// tune_stats then condenses a row into averages, using tune_status_completed to tell finished runs
// from unfinished ones.
int tune_status_completed(int status) {
  switch (status) {
    case ZRV_STAT_OPTIMAL:
    case ZRV_STAT_UNBOUNDED:
    case ZRV_STAT_INFEASIBLE:
    case ZRV_STAT_INF_OR_UNBD:
    case ZRV_STAT_OPTIMAL_INFEAS:
    case ZRV_MIP_OPTIMAL:
    case ZRV_MIP_OPTIMAL_TOLERANCE:
    case ZRV_MIP_INFEASIBLE:
    case ZRV_MIP_OPTIMAL_INFEAS:
    case ZRV_MIP_UNBOUNDED:
    case ZRV_MIP_INF_OR_UNBD: return 1;
    default: return 0;
  }
}

// Covers wall-clock and deterministic limits, with or without a solution found. None of these
// statuses is in the completed class, so such a run counts as unfinished in tune_stats.
int tune_status_time_limit(int status) {
  switch (status) {
    case ZRV_STAT_TIME_LIMIT:
    case ZRV_STAT_DETTIME_LIMIT:
    case ZRV_MIP_TIME_LIMIT:
    case ZRV_MIP_TIME_LIMIT_NO_SOLUTION:
    case ZRV_MIP_DETTIME_LIMIT:
    case ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION: return 1;
    default: return 0;
  }
}

int tune_status_aborted(int status) {
  return status == ZRV_STAT_ABORTED || status == ZRV_MIP_ABORTED || status == ZRV_MIP_ABORTED_NO_SOLUTION;
}

// ---------------------------------------------------------------------------
// Model sets.

namespace {

// A null result means either a null input or no memory, so the caller has to look at its own
// argument to tell the two apart, as tune_set_append does.
char *copy_text(const char *s) {
  if (!s) return nullptr;
  const size_t n = std::strlen(s);
  auto *c = static_cast<char *>(mem_alloc(n + 1));
  if (c) std::memcpy(c, s, n + 1);
  return c;
}

}  // namespace

TuneSet *tune_set_create(int *status) {
  auto *set = static_cast<TuneSet *>(mem_calloc(1, sizeof(TuneSet)));
  if (set) set->models = static_cast<TuneProblem *>(mem_calloc(10, sizeof(TuneProblem)));
  // The set may exist while its array does not; mem_free on set then releases the half-built
  // object before the error is reported.
  if (!set || !set->models) {
    mem_free(&set);
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  set->capacity = 10;
  set->all_mip = set->all_qcp = set->all_qp = 1;
  if (status) *status = 0;
  return set;
}

void tune_set_free(TuneSet **set) {
  if (!set || !*set) return;
  for (int32_t k = 0; k < (*set)->count; ++k) {
    mem_free(&(*set)->models[k].file_name);
    mem_free(&(*set)->models[k].file_type);
  }
  mem_free(&(*set)->models);
  mem_free(set);
}

int tune_set_count(const TuneSet *set) { return set ? set->count : 0; }

// The flags start at 1 and are only ever cleared, by tune_set_take_stats. A set whose models have
// not had their statistics taken, or an empty one, therefore answers 1, while a null set answers
// 0.
int tune_set_all_miqcp(const TuneSet *set) { return set && set->all_mip && set->all_qcp ? 1 : 0; }

int tune_set_append(TuneSet *set, Problem *lp, const char *file_name, const char *file_type, int32_t *index) {
  if (set->count == set->capacity) {
    // Keeps the doubling below from overflowing int32_t.
    if (set->capacity > INT32_MAX / 2) return ZRVERR_NO_MEMORY;
    const int32_t cap = 2 * set->capacity;
    auto *grown = static_cast<TuneProblem *>(mem_realloc(set->models, uint64_t(cap) * sizeof(TuneProblem)));
    if (!grown) return ZRVERR_NO_MEMORY;
    // mem_realloc leaves the added half undefined, so it is cleared to match the zeroed entries of
    // a new set.
    std::memset(grown + set->capacity, 0, uint64_t(cap - set->capacity) * sizeof(TuneProblem));
    set->models = grown;
    set->capacity = cap;
  }
  // The entry is completed on the stack and stored only once both copies exist, so a failure
  // leaves count and the visible entries as they were.
  TuneProblem entry{};
  entry.problem = lp;
  entry.file_name = copy_text(file_name);
  entry.file_type = copy_text(file_type);
  if ((file_name && !entry.file_name) || (file_type && !entry.file_type)) {
    mem_free(&entry.file_name);
    mem_free(&entry.file_type);
    return ZRVERR_NO_MEMORY;
  }
  set->models[set->count] = entry;
  if (index) *index = set->count;
  ++set->count;
  return 0;
}

void tune_set_take_stats(Environment *env, TuneSet *set, int32_t k, Problem *lp) {
  TuneProblem *p = &set->models[k];
  p->columns = query_get_numcols(lp);
  p->rows = query_get_numrows(lp);
  p->indicators = ind_get_count(env, lp);
  p->quadratic_constraints = qc_count(lp);
  p->nonzeros = query_count_nonzeros(env, lp);
  p->integers = mipdata_num_int(env, lp);
  p->binaries = mipdata_num_bin(env, lp);
  p->semicontinuous = mipdata_num_semicont(env, lp) + mipdata_num_semiint(env, lp);
  p->sos = mipdata_sos_count_checked(env, lp);
  // One semicontinuous variable, SOS or indicator constraint is enough to make the model a MIP,
  // even when it has no integer or binary column.
  p->is_mip = p->integers + p->binaries + p->semicontinuous + p->sos + p->indicators > 0 ? 1 : 0;
  p->is_qcp = lp_is_qcp(lp) ? 1 : 0;
  p->is_qp = qp_entry_count(lp) > 0 ? 1 : 0;
  // The folding goes one way: an AND flag that has dropped to 0 and an OR flag that has risen to 1
  // stay so. Taking the statistics of entry k again replaces its own fields but cannot withdraw
  // what it contributed to the set before.
  set->all_mip &= p->is_mip;
  set->all_qcp &= p->is_qcp;
  set->all_qp &= p->is_qp;
  set->any_non_lp |= (p->is_mip | p->is_qcp | p->is_qp);
}

// ---------------------------------------------------------------------------
// Candidate lists.

TuneCandidateList *tune_list_create(int *status) {
  auto *list = static_cast<TuneCandidateList *>(mem_calloc(1, sizeof(TuneCandidateList)));
  if (list) {
    list->settings = static_cast<ParameterSet **>(mem_calloc(10, sizeof(ParameterSet *)));
    list->names = static_cast<char **>(mem_calloc(10, sizeof(char *)));
    list->name_storage = static_cast<char *>(mem_calloc(10, kTuneNameStorage));
  }
  // Any of the four allocations may have failed. The members are freed before the list itself
  // because they can be reached only through it.
  if (!list || !list->settings || !list->names || !list->name_storage) {
    if (list) {
      mem_free(&list->settings);
      mem_free(&list->names);
      mem_free(&list->name_storage);
    }
    mem_free(&list);
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  list->capacity = 10;
  if (status) *status = 0;
  return list;
}

// Grows the three parallel arrays first when they are full, then copies the settings, and raises
// count last. If the copy fails after a growth, the capacity is larger but the candidates are the
// same. Growth moves the name storage, so a name pointer taken earlier must not be used after an
// add.
int tune_list_add(TuneCandidateList *list, const ParameterSet *settings, const char *name) {
  if (list->count == list->capacity) {
    if (list->count > INT32_MAX / 2) return ZRVERR_NO_MEMORY;
    const int32_t cap = 2 * list->count;
    auto *s = static_cast<ParameterSet **>(mem_calloc(uint64_t(cap), sizeof(ParameterSet *)));
    auto *n = static_cast<char **>(mem_calloc(uint64_t(cap), sizeof(char *)));
    auto *store = static_cast<char *>(mem_calloc(uint64_t(cap), kTuneNameStorage));
    if (!s || !n || !store) {
      mem_free(&s);
      mem_free(&n);
      mem_free(&store);
      return ZRVERR_NO_MEMORY;
    }
    std::memcpy(s, list->settings, uint64_t(list->count) * sizeof(ParameterSet *));
    std::memcpy(store, list->name_storage, uint64_t(list->count) * kTuneNameStorage);
    // The names point into the storage block, which has just moved. They are recomputed from the
    // new block, since the old pointers would dangle once the old storage is freed.
    for (int32_t k = 0; k < list->count; ++k) n[k] = store + int64_t(k) * kTuneNameStorage;
    mem_free(&list->settings);
    mem_free(&list->names);
    mem_free(&list->name_storage);
    list->settings = s;
    list->names = n;
    list->name_storage = store;
    list->capacity = cap;
  }
  int st = 0;
  ParameterSet *copy = nullptr;
  if (settings) {
    copy = param_pset_copy(settings, &st, nullptr);
    if (!copy) return st ? st : ZRVERR_NO_MEMORY;
  } else {
    copy = param_pset_create(1, 1, &st);
    if (!copy) return st ? st : ZRVERR_NO_MEMORY;
  }
  const int32_t k = list->count;
  char *slot = list->name_storage + int64_t(k) * kTuneNameStorage;
  // The slot is cleared and at most 31 bytes are copied, so the last byte stays 0 and a name that
  // was cut is still terminated.
  std::memset(slot, 0, kTuneNameStorage);
  if (name) std::strncpy(slot, name, kTuneNameStorage - 1);
  list->settings[k] = copy;
  list->names[k] = slot;
  ++list->count;
  return 0;
}

void tune_list_free(TuneCandidateList **list) {
  if (!list || !*list) return;
  TuneCandidateList *l = *list;
  // Only the first count slots hold settings; the base and fixed sets are owned by the list as
  // well and go with it.
  for (int32_t k = 0; k < l->count; ++k) param_pset_free(&l->settings[k]);
  param_pset_free(&l->base);
  param_pset_free(&l->fixed);
  mem_free(&l->settings);
  mem_free(&l->names);
  mem_free(&l->name_storage);
  mem_free(list);
}

namespace {

// The copy is made before the old set is freed. A failure thus keeps the old settings in place,
// and passing the slot's own current set is also fine.
int replace_copy(ParameterSet **slot, const ParameterSet *settings) {
  ParameterSet *copy = nullptr;
  if (settings) {
    int st = 0;
    copy = param_pset_copy(settings, &st, nullptr);
    if (!copy) return st ? st : ZRVERR_NO_MEMORY;
  }
  param_pset_free(slot);
  *slot = copy;
  return 0;
}

}  // namespace

int tune_list_set_base(TuneCandidateList *list, const ParameterSet *settings) {
  return replace_copy(&list->base, settings);
}

int tune_list_set_fixed(TuneCandidateList *list, const ParameterSet *settings) {
  return replace_copy(&list->fixed, settings);
}

// ---------------------------------------------------------------------------
// Result tables.

namespace {

TuneResult *empty_records(int32_t models) {
  // At least one record is requested even for zero models, so a null result can be read as lack of
  // memory.
  return static_cast<TuneResult *>(mem_calloc(uint64_t(models > 0 ? models : 1), sizeof(TuneResult)));
}

}  // namespace

TuneResultTable *tune_table_create(const TuneSet *set, const TuneCandidateList *list, int32_t models,
                                   int32_t candidates, int *status) {
  auto *t = static_cast<TuneResultTable *>(mem_calloc(1, sizeof(TuneResultTable)));
  if (t) t->results = static_cast<TuneResult **>(mem_calloc(uint64_t(candidates > 0 ? candidates : 1),
                                                            sizeof(TuneResult *)));
  bool ok = t && t->results;
  // Stops at the first row that fails. The rows after it are still null from mem_calloc, so the
  // cleanup can run over all candidates.
  for (int32_t k = 0; ok && k < candidates; ++k) ok = (t->results[k] = empty_records(models)) != nullptr;
  if (!ok) {
    if (t && t->results) {
      for (int32_t k = 0; k < candidates; ++k) mem_free(&t->results[k]);
      mem_free(&t->results);
    }
    mem_free(&t);
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  t->set = set;
  t->list = list;
  t->models = models;
  t->candidates = candidates;
  if (status) *status = 0;
  return t;
}

// Each dimension doubles on its own: with 3 models, j = 7 gives 6 and then 12. When the model
// count grows, every row is reallocated, so pointers obtained from tune_table_at before the call
// become invalid.
int tune_table_reserve(TuneResultTable *t, int32_t k, int32_t j) {
  int32_t models = t->models > 0 ? t->models : 1;
  while (j >= models) {
    if (models > INT32_MAX / 2) return ZRVERR_NO_MEMORY;
    models *= 2;
  }
  int32_t cands = t->candidates > 0 ? t->candidates : 1;
  while (k >= cands) {
    if (cands > INT32_MAX / 2) return ZRVERR_NO_MEMORY;
    cands *= 2;
  }
  if (models < t->models) models = t->models;
  if (cands < t->candidates) cands = t->candidates;
  if (models == t->models && cands == t->candidates) return 0;
  // Build the grown arrays aside so that a failure leaves the table as it was.
  auto *rows = static_cast<TuneResult **>(mem_calloc(uint64_t(cands), sizeof(TuneResult *)));
  bool ok = rows != nullptr;
  for (int32_t c = 0; ok && c < cands; ++c) {
    // With an unchanged model count the existing rows are moved over by pointer. They still belong
    // to the old table until the swap, which is why the failure path must not free them.
    if (c < t->candidates && models == t->models) {
      rows[c] = t->results[c];
      continue;
    }
    ok = (rows[c] = empty_records(models)) != nullptr;
    if (ok && c < t->candidates)
      std::memcpy(rows[c], t->results[c], uint64_t(t->models) * sizeof(TuneResult));
  }
  if (!ok) {
    if (rows)
      for (int32_t c = 0; c < cands; ++c)
        if (!(c < t->candidates && models == t->models)) mem_free(&rows[c]);
    mem_free(&rows);
    return ZRVERR_NO_MEMORY;
  }
  // Old rows are freed only if they were copied into longer ones; otherwise the new array now
  // holds those same pointers.
  if (models != t->models)
    for (int32_t c = 0; c < t->candidates; ++c) mem_free(&t->results[c]);
  mem_free(&t->results);
  t->results = rows;
  t->models = models;
  t->candidates = cands;
  return 0;
}

TuneResult *tune_table_at(const TuneResultTable *t, int32_t k, int32_t j) {
  if (!t || k < 0 || j < 0 || k >= t->candidates || j >= t->models) return nullptr;
  return &t->results[k][j];
}

void tune_table_free(TuneResultTable **table) {
  if (!table || !*table) return;
  for (int32_t k = 0; k < (*table)->candidates; ++k) mem_free(&(*table)->results[k]);
  mem_free(&(*table)->results);
  mem_free(table);
}

const ParameterSet *tune_table_settings(const TuneResultTable *table, int32_t k, int *status) {
  if (status) *status = 0;
  if (!table) return nullptr;
  // The index is checked against the list, not the table, so a candidate that was added but has no
  // row yet still yields its settings.
  if (!table->list || k < 0 || k >= table->list->count) {
    if (status) *status = ZRVERR_BAD_ARGUMENT;
    return nullptr;
  }
  return table->list->settings[k];
}

// Sums over the valid records of row k and divides by their number. For two runs of which one
// finished in 6, unfinished becomes 0.5 and finished_time 3, because the unfinished run adds 0 to
// the time but still counts in the divisor.
void tune_stats(const TuneResultTable *t, int32_t k, TuneStats *out) {
  std::memset(out, 0, sizeof(*out));
  if (!t || t->models <= 0 || k < 0 || k >= t->candidates) return;
  int32_t n = 0;
  for (int32_t j = 0; j < t->models; ++j) {
    const TuneResult &r = t->results[k][j];
    if (!r.valid) continue;
    ++n;
    const bool done = tune_status_completed(r.status) != 0;
    out->unfinished += done ? 0.0 : 1.0;
    out->finished_time += done ? r.time : 0.0;
    out->iteration_count += double(r.iterations);
    // Runs without root records add nothing to the gap, gain, root and node fields, yet they stay
    // in n and so pull those averages towards 0.
    if (r.root_records < 0) continue;
    // Gains are relative to the root objective, and the added 1 avoids a division by zero. With a
    // root of -100, a last root bound of -90 and a best bound of -85, the scale is 101, cut_gain
    // is 10/101, tree_gain 5/101 and total_gain their sum, 15/101.
    const double scale = std::fabs(r.root_objective) + 1.0;
    out->rel_gap += r.rel_gap;
    out->cut_gain += (r.last_root_objective - r.root_objective) / scale;
    out->tree_gain += (r.best_bound - r.last_root_objective) / scale;
    out->total_gain += (r.best_bound - r.root_objective) / scale;
    out->root_lp_seconds += r.root_seconds;
    out->node_count += double(r.nodes);
    out->incumbent_node += double(r.incumbent_node);
    out->root_passes += double(r.root_passes);
    out->presolved_columns += r.presolved_columns;
    out->presolved_rows += r.presolved_rows;
  }
  out->run_count = n;
  if (n == 0) return;
  double *fields[] = {&out->unfinished,   &out->finished_time,   &out->iteration_count, &out->rel_gap,
                      &out->cut_gain,     &out->tree_gain,       &out->total_gain,      &out->root_lp_seconds,
                      &out->node_count,   &out->incumbent_node,  &out->root_passes,     &out->presolved_columns,
                      &out->presolved_rows};
  for (double *f : fields) *f /= n;
}
