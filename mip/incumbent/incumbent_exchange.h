// Incumbent exchange and maintenance: the three steps that synchronise a
// worker's incumbent state with the main state (counts, merge, copy, always
// in that order), the transfer of statistics and of every stored solution to
// another state or problem, and the upkeep of a stored incumbent when the
// problem changes (basis entries of deleted rows and columns, pricing norms).
//
// Lock order: the main state before the worker state. The merge takes the
// main state's write lock, the counts and copy steps its read lock (the copy
// writes the worker state under the worker's own write lock). History merges
// move vectors between the two histories by exchange and never allocate.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct IncumbentState;

// The worker's update count becomes max(0, worker count - main count): the
// worker's own updates since its last copy.
void incumbent_sync_counts(Environment *env, IncumbentState *worker, IncumbentState *main);
// The worker's own new history entries and, when better, its incumbent go to
// the main state; the main update count becomes its value at the start plus
// the worker's count. Status of the after-change actions.
int incumbent_sync_merge(IncumbentState *worker, IncumbentState *main, Environment *env);
// The main incumbent, when better, and the main history, when it changed
// since the worker last saw it, go to the worker; the worker takes the main
// update count. Returns 0: without memory for the snapshot copy the
// incumbent goes over without norms.
int incumbent_sync_copy(IncumbentState *worker, IncumbentState *main, Environment *env);

// Summary values of the source after a component or parallel run: objective
// and stored cutoff the smaller of the two, user cutoff, stamps, tag and
// update count the source's. Vector, statuses, snapshot and history stay.
void incumbent_take_stats(Environment *env, IncumbentState *receiving, const IncumbentState *source);

// Offers every stored solution of the source problem's state (history worst
// first, then the incumbent) to the target problem; the target's update
// count is the same afterwards. 0, or the first failing offer's status.
int incumbent_transfer_all(Environment *env, Problem *source, Problem *target);

// Removes rows r1..r2 and columns c1..c2 from the stored incumbent's basis
// statuses and norm snapshot (upper ends clipped to the status counts; a
// negative upper end leaves that part alone). Nothing without an incumbent.
void incumbent_drop_basis_entries(Environment *env, IncumbentState *state, int32_t r1, int32_t r2, int32_t c1,
                                  int32_t c2);
// Installs the stored norm snapshot into the problem; its status.
int incumbent_restore_norms(Environment *env, IncumbentState *state, Problem *lp);
// Empties the shared record's history of a fresh worker copy (no lock).
void incumbent_history_clear(IncumbentState *state);
