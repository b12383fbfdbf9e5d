// Child records: every branching rule describes the children of the node it
// branches as an array of records, which the tree search then turns into
// child nodes (mip_branch, mip/search/tree/child_nodes.h). Records are reused from
// one branching to the next: a reset empties their lists and cut pool but
// keeps the storage, so branching allocates nothing per node once the lists
// have grown.
//
// Kinds:
//   'N'       no child (empty record)
//   'D', 'U'  variable rules: the column's upper bound becomes the value
//             rounded down / its lower bound the value rounded down plus one
//   'd', 'u'  a down / up branch recognised in a pair of one-entry bound
//             lists; applied like 'D'/'U' but never fed to the pseudo-costs
//   'C'       general disjunction: the child is defined by its cuts
//   'L', 'R'  the two sides of a set branching or an ordered partition row
//   'A'       branching at integral nodes: bound changes or a cut
//   'X'       a child a branching callback created
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BoundChangeList;
struct CutPool;
struct MipControl;
struct Problem;
struct PseudoCostTable;

struct BranchChildRecord {
  char kind;               // 'N'
  int32_t column;          // -1: none
  int32_t set_index;       // 0 empty; -1 for variable branches
  int64_t seq;             // sequence number of the child node; -1 none
  double value;            // value at which the column is split; -2.0 empty
  double distance;         // pseudo-cost distance override when >= 0; -1.0
  double ind_term;         // indicator violation added to the distance when >= 0; -2.0
  double estimate;         // estimated objective bound of the child
  double user_estimate;    // a branching callback's estimate
  double est_gain;         // estimated objective increase of the branching
  void *user_data;         // a callback's handle, given to the node-deletion callback
  BoundChangeList *changes;   // bound changes that define the child
  BoundChangeList *changes2;  // changes kept in the node's second list
  CutPool *cuts;              // rows that define the child
};

// One record in the empty state (lists and pool null: call only on fresh
// storage, or after freeing them).
void branch_worker_init(BranchChildRecord *rec);
// Sets kind, column, set index, sequence number, value, estimate and estimate
// gain; clears the user data, the distance override and the indicator term;
// empties the bound-change list (not the second one) and the cut pool.
void branch_worker_reset(Environment *env, BranchChildRecord *rec, char kind, int32_t column, int32_t set_index,
                         int64_t seq, double value, double estimate, double est_gain);
// Copies fields out; every output may be null.
void branch_worker_read(const BranchChildRecord *rec, char *kind, int32_t *column, int32_t *set_index,
                        double *value, int64_t *seq, double *estimate, double *est_gain, double *user_estimate);
void branch_worker_set_seq(BranchChildRecord *rec, int64_t seq);
int64_t branch_worker_get_seq(const BranchChildRecord *rec);
void branch_worker_set_value(BranchChildRecord *rec, double user_estimate);
void branch_worker_set_data(BranchChildRecord *rec, void *user_data);
void branch_worker_set_gain(BranchChildRecord *rec, double est_gain);
void branch_worker_set_distance(BranchChildRecord *rec, double distance);
double branch_worker_get_distance(const BranchChildRecord *rec);

// Grows the array to new_count (> *count) records, the added ones empty. 0,
// or 1001 with the old array and count kept.
int branch_worker_array_grow(BranchChildRecord **array, int32_t *count, int32_t new_count, TickCounter *ticks);
// Frees every record's cut pool and both lists, then the array; the pointer
// becomes null.
void branch_worker_array_free(BranchChildRecord **array, int32_t count, TickCounter *ticks);

// Turns the record's simple cuts (one non-zero on a non-continuous column,
// |coefficient| >= 1e-10, right-hand side over coefficient integral within
// 1e-10) into bound changes of type 'I' on its bound-change list (created
// when missing; an existing entry keeps the tighter bound), deletes them and
// compacts the pool. idx and val are work buffers of one entry per column;
// *remaining (may be null) is lowered by the cuts converted. 0, 1001.
int branch_worker_cuts_to_bounds(Environment *env, BranchChildRecord *rec, const char *ctype, int32_t *idx,
                                 double *val, int32_t *remaining);

// Branching values beyond this magnitude cannot be rounded to a column bound.
constexpr double BRANCH_VALUE_LIMIT = 2100000000.0;

// The two records of a variable branching on column at value: records[0] is
// the child processed first (first 'D' or 'U'), records[1] the other, and
// *count becomes 2. The down child always takes the first sequence number the
// control record hands out (control may be null: no numbers). Estimates
// est_down and est_up, the common estimate gain, set index -1. A value of
// magnitude above 2.1e9 prints error 3018 once (naming the column of lp),
// leaves the records and *count alone and returns -3018.
int branch_variable_children(Environment *env, const Problem *lp, MipControl *control, BranchChildRecord *records,
                             int32_t *count, int32_t column, double value, char first, double est_down,
                             double est_up, double est_gain);

// What a pruned child teaches the pseudo-costs. parent_value is the bound
// the parent was created with, bound the child's bound; infeasible or
// cut_off give the pruning cause. For 'D'/'U' the distance comes from the
// value (f = floor(value + 1e-10) - value, plus the indicator term when not
// negative) or from the override when not negative; for 'L'/'R' it is the
// value (negated for 'L'). Returns 0 when there is nothing to record
// (another kind, no column, a 'L'/'R' value below 1e-10).
struct BranchObservation {
  int32_t column;
  double gain;      // objective change
  double distance;  // signed: negative for down and 'L' sides
  int infeasible;
  int estimated;    // gain estimated from the averages (infeasible, no cutoff yet)
};
int branch_child_observation(const PseudoCostTable *table, double parent_value, double bound, double cutoff,
                             int infeasible, int cut_off, char kind, int32_t column, double value, double ind_term,
                             double distance, BranchObservation *out);
