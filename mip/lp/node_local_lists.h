// Node-local cut and implication lists.
//
// A node LP's rows that hold only in a subtree are listed so that switching
// nodes can remove them or add them again: LocalCutList pairs the shared-pool
// slot of a cut with its LP row, LocalImplicationList pairs an implication
// table entry and its bound value with its LP row. Entries are in the order
// their rows were added, so rows increase along a list. ImplCandidateList
// gathers the implied bounds proposed at the node in process (not rows yet).
//
// Packed layouts (machine byte order, no padding); a null or empty list is
// the single int 0:
//   cut list          count n, n int rows, the packed index list
//   implication list  count n, n int64 entries, n double values, n int rows
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutIndexList;
struct CutPoolSet;
struct CutPool;
struct MipControl;
struct MipSolveRecord;
struct Problem;

struct LocalCutList {
  CutIndexList *cut_indices;  // shared-pool slots; its count is the list's count
  int32_t *rows;              // LP row of each cut
  int32_t capacity;           // entries rows can hold
};

struct LocalImplicationList {
  int32_t count;
  int32_t capacity;  // a multiple of 4 once allocated
  int64_t *entries;  // implication table entry of each row
  double *values;    // bound value the row was built from
  int32_t *rows;     // LP row of each entry
};

struct ImplCandidateList {
  int32_t count;
  int32_t capacity;  // a multiple of 4 once allocated
  int64_t *entries;
  double *values;
};

// Cut lists over a cut-pool set's shared pool. Allocation failures give 1001
// with the list unchanged (also at 2^30 entries).
int mipdata_local_cut_list_create(int32_t n, CutPoolSet *set, LocalCutList **out);
void mipdata_local_cut_list_free(LocalCutList **list);
void mipdata_local_cut_list_clear(LocalCutList *list);
int mipdata_local_cut_list_contains(const LocalCutList *list, int32_t cut, TickCounter *ticks);
int mipdata_local_cut_list_add(LocalCutList *list, int32_t cut, int32_t row);
int mipdata_local_cut_list_copy(LocalCutList *target, const LocalCutList *source, TickCounter *ticks);
int32_t mipdata_local_cut_count(const LocalCutList *list);
// For the rows from a on of an LP with r rows: some_cut tells whether a local
// cut sits there, fewer_rows whether rows that are not local cuts do.
void mipdata_local_cut_rows_test(const LocalCutList *list, int32_t r, int32_t a, int *fewer_rows, int *some_cut);
// The cuts at rows a and above get rows a, a + 1, ... (where they land once
// the marked rows are deleted) and their row marks cleared.
void mipdata_local_cut_rows_renumber(LocalCutList *list, int32_t *marks, int32_t r, int32_t a, TickCounter *ticks);
int64_t mipdata_local_cut_list_packed_size(const LocalCutList *list);
char *mipdata_local_cut_list_pack(const LocalCutList *list, char *buffer, TickCounter *ticks);
// Reads a packed list and advances *pos; null for count 0 or on failure
// (status 1001). The list must then be attached to the current set.
LocalCutList *mipdata_local_cut_list_unpack(const char **pos, int *status, TickCounter *ticks);
void mipdata_local_cut_list_attach(LocalCutList *list, CutPoolSet *set);

// Moves the cuts of a pending pool into the set (through the thread's pool,
// merged into the shared pool) and adds every cut the control record's
// node_cuts does not hold yet to the node LP as a row, listed in node_cuts
// with its row. The first failing call ends it with its status; rows added
// before stay, each with its list entry.
int mip_add_pool_cuts_to_lp(Environment *env, MipControl *control, Problem *node_lp, CutPool *pending, CutPoolSet *set,
                            int32_t thread);

// Deletes the rows marked 1 in marks (one entry per row of the node LP;
// it receives the map of old rows to new ones, -1 for deleted) and renumbers
// the rows of the control record's current local cuts and implications.
int mip_node_delete_marked_rows(Environment *env, Problem *node_lp, MipControl *control, int32_t *marks,
                                TickCounter *ticks);

// Implication lists. Allocation failures give 1001 with the list unchanged.
int mipdata_local_impl_create(LocalImplicationList **out);
void mipdata_local_impl_free(LocalImplicationList **list);
int32_t mipdata_local_impl_count(const LocalImplicationList *list);
// Room for n entries (rounded up to a multiple of 4, at least 4).
int mipdata_local_impl_reserve(LocalImplicationList *list, int64_t n);
int mipdata_local_impl_append(LocalImplicationList *list, int64_t entry, double value, int32_t row);
int mipdata_local_impl_copy(LocalImplicationList *target, const LocalImplicationList *source, TickCounter *ticks);
int64_t mipdata_local_impl_packed_size(const LocalImplicationList *list);
char *mipdata_local_impl_pack(const LocalImplicationList *list, char *buffer);
// Reads a packed list and advances *pos; null for count 0 (status 0) or on
// failure (status 1001, *pos unchanged).
LocalImplicationList *mipdata_local_impl_unpack(const char **pos, int *status);

// Implication candidates; appends give 9012 when the list cannot grow.
int mipdata_impl_cand_create(ImplCandidateList **out);
void mipdata_impl_cand_free(ImplCandidateList **list);
void mipdata_impl_cand_clear(ImplCandidateList *list);
int32_t mipdata_impl_cand_len(const ImplCandidateList *list);
int mipdata_impl_cand_add(ImplCandidateList *list, int64_t entry, double value);

// ---------------------------------------------------------------------------
// Implied-bound rows of the node LP.
//
// The implication table belongs to bound strengthening, a higher part of the
// MIP code, which installs these services. Without them the run has no
// implication table: no candidate arises, no row is built, and none is useful.

// One entry of the implication table: `implying` is a column, or the column
// count plus a row for the slack of that row; `column` is the column whose
// bound is implied; sense 'L' (lower) or 'U' (upper); `value` the entry's own
// bound value.
struct ImplicationEntry {
  int32_t implying;
  int32_t column;
  char sense;
  double value;
};

struct MipImplicationHooks {
  // Number of entries of the record's table.
  int64_t (*count)(const MipSolveRecord *rec);
  // Reads an entry; 0 or a status.
  int (*get_entry)(const MipSolveRecord *rec, int64_t entry, ImplicationEntry *out);
  // The row of an entry at the given bound value (sense 'L'): two non-zeros
  // when the implying variable is a column, otherwise derived from the row
  // whose slack implies. ind and val hold a column count of entries.
  int (*build_row)(Environment *env, Problem *problem, const MipSolveRecord *rec, Problem *node_lp, int64_t entry,
                   double value, int32_t *nnz, int32_t *ind, double *val, double *rhs, TickCounter *ticks);
  // The slack of a row of the problem at the solution.
  double (*row_slack)(const Problem *problem, const MipSolveRecord *rec, int32_t row, const double *x,
                      TickCounter *ticks);
  // The best implied bound of a column in direction 'L' or 'U' under the
  // given bounds, solution and row slacks: its entry (-1 for none) and value.
  int64_t (*best_bound)(const MipSolveRecord *rec, int32_t column, char direction, const double *lb,
                        const double *ub, const double *x, const double *slacks, double *bound, TickCounter *ticks);
};
extern MipImplicationHooks mip_implication_hooks;

// Compares the candidates with the control record's node_impls. Rows to
// remove are marked (1) in row_marks and their entries leave node_impls; the
// positions of the candidates to add are listed in add_positions (room for
// the candidate count). positions, when given, receives per remaining entry
// of node_impls the candidate that kept it. Outside replace mode a row is
// kept only for a candidate with the same value (within 1e-10); in replace
// mode a row is replaced only by a candidate closer to the entry's own bound
// (distance below 0.95 of the old one) and rows no candidate names stay.
// 1001 when the entry map cannot be made; 1811 when candidates must be
// matched and no implication table is installed.
int mipdata_local_impl_reconcile(Environment *env, MipSolveRecord *rec, MipControl *control,
                                 const ImplCandidateList *candidates, int32_t *n_add, int32_t *add_positions,
                                 int32_t *n_removed, int32_t *row_marks, int32_t *positions, int replace);
// Adds the rows of the listed candidates to the node LP (sense 'L') and
// appends (entry, value, row) to node_impls, which must exist. The first
// failure ends it; every row added before has its entry.
int mipdata_local_impl_add_rows(Environment *env, Problem *problem, MipSolveRecord *rec, Problem *node_lp,
                                MipControl *control, const ImplCandidateList *candidates, int32_t n,
                                const int32_t *add_positions, TickCounter *ticks);
// The implied-bound rows after a round of the node cut loop: the control
// record's candidates are reconciled with node_impls in replace mode, the
// rows of new and closer implications are added and the rows they replace
// deleted (the local lists renumbered); the candidates are emptied on every
// way out. *added and *removed count the rows. The caller re-solves the LP.
int mipdata_local_impl_update_rows(Environment *env, Problem *problem, MipSolveRecord *rec, Problem *node_lp,
                                   MipControl *control, int32_t *added, int32_t *removed);
// The number of non-binary columns whose best implied bound at the node is
// violated by the node solution and much tighter than the global bound;
// 0 unless the node in process has its cached bounds.
int mipdata_local_impl_useful_count(Environment *env, Problem *problem, MipSolveRecord *rec, MipControl *control,
                                    int32_t *count);
