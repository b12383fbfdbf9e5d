// Which shared cut each global cut row of a worker's node LP holds.
//
// The extra rows of a node LP past the MIP's own rows are the local rows of
// the node in process (listed in the control record's local cut and
// implication lists) and, between them, the global cut rows. A worker only
// ever appends global rows, so a node packed by a worker finds its global
// rows again as the first ones of the same worker's LP. Workers of a
// parallel search add the shared cuts in different orders and numbers,
// though: a node stored on one worker names its global rows by the slot of
// the cut each holds in the shared pool (the identity its local cuts carry
// too), and the worker that installs it puts every stored row status on the
// row of that cut in its own LP.
//
// CutRowIds is a worker's record (owned by its control record, made on
// first use): the slot of each of its global rows, in row order, found by
// the shared pool's hash of the row (-1 while the pool does not hold the
// cut, for instance a cut of the worker's own that is not merged yet).
// CutRowIdSnapshot is an immutable copy of those slots that the packed
// nodes share (reference-counted: a node may be freed on another thread).
//
// Both only matter with several workers; a one-thread search makes neither.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutPoolSet;
struct LocalCutList;
struct LocalImplicationList;
struct MipControl;
struct Problem;

// A snapshot names the global rows 0..count-1: its own slots those from
// first on, the earlier snapshot it extends (prev, one reference held) those
// before. Snapshots only grow by new segments while the rows they name keep
// their slots, so that nodes stored between two changes share the storage.
struct CutRowIdSnapshot {
  int32_t refs;             // owners: nodes, the worker's record, later segments (atomic)
  int32_t count;            // global rows named
  int32_t first;            // rows named by prev (prev's count; 0 without prev)
  int32_t depth;            // segments down the chain, this one included
  uint64_t lineage;         // the lineage of the CutRowIds it was taken from
  int64_t generation;       // that record's generation then
  CutRowIdSnapshot *prev;
  int32_t slots[1];         // count - first entries: slot per global row from first on, -1 unknown
};

struct CutRowIds {
  int32_t base;             // first extra row of the node LP (-1: not known yet)
  int32_t count;            // global rows recorded
  int32_t capacity;
  int32_t *slots;           // per global row in order: its shared slot, -1 unknown
  int32_t *rows;            // the LP rows of the global rows at the last refresh
  int32_t row_count;        // global rows at the last refresh (entries of rows)
  int32_t row_capacity;
  int32_t merged;           // 1 after a merge into the shared pool: unknown rows are looked up again
  int32_t changed_below;    // the first row whose slot was found since the snapshot (INT32_MAX: none)
  int64_t generation;       // raised whenever the recorded rows stop being a prefix
  // The record's identity for its snapshots, unique in the process: a node
  // stored by a worker of an earlier search may meet a record made at the
  // freed record's address, which the address would take for its own.
  uint64_t lineage;
  CutRowIdSnapshot *snapshot;  // the latest snapshot (the record's reference)
};

// The control record's record, made when absent with the given base (a base
// of -1 leaves an unknown base as it is; a different known base starts the
// record afresh). Null without memory.
CutRowIds *cut_row_ids_of(MipControl *control, int32_t base);

// Brings the record up to the node LP: its global rows are the extra rows
// that neither list names; rows appended since the last refresh are looked
// up in the set's shared pool, and after a merge the unknown ones once more.
// Fewer global rows than recorded (rows were deleted) start the record
// afresh under a new generation. Afterwards rows and row_count list the
// global rows. 0, 1001 or the status of the lookup (the record then keeps
// what it had).
int cut_row_ids_refresh(Environment *env, Problem *node_lp, CutPoolSet *set, const LocalCutList *cuts,
                        const LocalImplicationList *impls, CutRowIds *ids);

// The worker's cuts were merged into the shared pool (its own rows' cuts
// have slots now): the next refresh looks its unknown rows up again.
// Nothing without a record.
void cut_row_ids_note_merge(MipControl *control);

// A snapshot of the record's slots with one reference for the caller: the
// latest one while nothing changed, a segment over it when rows were only
// appended, else a whole copy. Null without memory.
CutRowIdSnapshot *cut_row_ids_share(CutRowIds *ids);
// Drops one reference (the last frees it) and clears the pointer.
void cut_row_ids_release(CutRowIdSnapshot **snapshot);
// Whether a snapshot was taken from the record in its present generation:
// its rows are then the first ones of the record's.
bool cut_row_ids_same_lineage(const CutRowIdSnapshot *snapshot, const CutRowIds *ids);

// Whether the snapshot's slots are the first ones of the record's: the
// node's global rows are then the first global rows here, in their order.
bool cut_row_ids_prefix_of(const CutRowIdSnapshot *snapshot, const CutRowIds *ids);

// The LP rows of the record's global rows that hold the snapshot's rows:
// out[g] for the snapshot's g-th row, -1 where the worker holds no row of
// that cut (or the slot is unknown). out has snapshot->count entries. 0 or
// 1001.
int cut_row_ids_match(const CutRowIdSnapshot *snapshot, const CutRowIds *ids, int32_t *out);

void cut_row_ids_free(CutRowIds **ids);
