// The records of the parameter tuning: the models of a tuning (TuneSet),
// the candidate settings (TuneCandidateList), one result per candidate and
// model (TuneResultTable of TuneResult) and the per-candidate averages the
// strategies and the final choice read (TuneStats).
//
// Objectives and bounds in a TuneResult are stored times the objective
// sense, so smaller is better for every model. Candidate 0 of a list is the
// reference of every comparison.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/paramset.h"

// Status classes of a test run (solution statuses as the optimizers leave them).
int tune_status_completed(int status);
int tune_status_time_limit(int status);
int tune_status_aborted(int status);

struct TuneProblem {
  Problem *problem;  // the problem to test; null for a model named by a file
  char *file_name;   // owned copy; null for a problem given by handle
  char *file_type;   // owned copy; null when none was given
  int32_t columns, rows, indicators, quadratic_constraints;
  int64_t nonzeros;
  int32_t integers, binaries, semicontinuous, sos;
  int32_t is_mip, is_qcp, is_qp;
};

struct TuneSet {
  int32_t count;
  int32_t capacity;
  int32_t all_mip, all_qcp, all_qp;  // start at 1: ANDs over the models
  int32_t any_non_lp;                // starts at 0: OR of (MIP or QCP or QP)
  TuneProblem *models;
};

TuneSet *tune_set_create(int *status);
// Frees the file names and types, the array and the set; the problems given
// by handle belong to their owners.
void tune_set_free(TuneSet **set);
int tune_set_count(const TuneSet *set);
// 1 when the set is all MIP and all QCP.
int tune_set_all_miqcp(const TuneSet *set);
// Appends an entry (a copy of file name and type when given, the problem
// as given) and returns its index through *index; 1001 without memory.
int tune_set_append(TuneSet *set, Problem *lp, const char *file_name, const char *file_type, int32_t *index);
// Records the statistics of lp in entry k and folds its class flags into
// the set.
void tune_set_take_stats(Environment *env, TuneSet *set, int32_t k, Problem *lp);

constexpr int kTuneNameStorage = 32;  // bytes per candidate name, terminator included

struct TuneCandidateList {
  ParameterSet *base;   // applied after the fixed settings before every candidate
  ParameterSet *fixed;  // the caller's fixed settings
  int32_t count;
  int32_t capacity;
  ParameterSet **settings;  // owned, one per candidate
  char **names;             // into name_storage
  char *name_storage;       // kTuneNameStorage bytes per candidate
};

TuneCandidateList *tune_list_create(int *status);
// Stores a copy of settings under name (cut to 31 characters); the list
// grows to twice its count when full. 1001 without memory, the list
// unchanged.
int tune_list_add(TuneCandidateList *list, const ParameterSet *settings, const char *name);
void tune_list_free(TuneCandidateList **list);
// Replace the list's base or fixed settings by a copy (null clears them).
int tune_list_set_base(TuneCandidateList *list, const ParameterSet *settings);
int tune_list_set_fixed(TuneCandidateList *list, const ParameterSet *settings);

struct TuneResult {
  int32_t valid;
  int32_t status;
  int32_t method;  // solution method; 12 for a MIP solution
  double objective;   // times the sense; 1e75 when none
  double best_bound;  // times the sense; -1e75 when none
  double rel_gap;     // MIP solutions only, else 1e75
  double time;        // ticks or seconds by the tuning's measure
  int64_t iterations;
  int64_t nodes;
  int64_t incumbent_node;  // -1 without incumbent
  int32_t root_records;    // run records minus one; -1 without MIP results
  double root_objective;
  double last_root_objective;
  double root_seconds;
  int64_t root_passes;
  int32_t presolved_columns;
  int32_t presolved_rows;
};

struct TuneResultTable {
  const TuneSet *set;
  const TuneCandidateList *list;
  int32_t models;
  int32_t candidates;
  TuneResult **results;  // [candidate][model]
};

TuneResultTable *tune_table_create(const TuneSet *set, const TuneCandidateList *list, int32_t models,
                                   int32_t candidates, int *status);
// Grows the table (doubling) until it holds candidate k and model j; 1001
// without memory, the table unchanged.
int tune_table_reserve(TuneResultTable *table, int32_t k, int32_t j);
// The record of (k, j); null outside the table.
TuneResult *tune_table_at(const TuneResultTable *table, int32_t k, int32_t j);
void tune_table_free(TuneResultTable **table);
// The settings of candidate k of the table's list (not a copy); null and
// 1003 when the list has no candidate k, null and 0 for a null table.
const ParameterSet *tune_table_settings(const TuneResultTable *table, int32_t k, int *status);

struct TuneStats {
  double unfinished;
  double finished_time;
  double iteration_count;
  double rel_gap;
  double cut_gain;
  double tree_gain;
  double total_gain;
  double root_lp_seconds;
  double node_count;
  double incumbent_node;
  double root_passes;
  double presolved_columns;
  double presolved_rows;
  int32_t run_count;
};

// The averages of candidate k over its recorded runs; all 0 when the table
// has no model or no candidate k.
void tune_stats(const TuneResultTable *table, int32_t k, TuneStats *out);
