// Root-time reductions of the clique table.
//
// Domination removes every clique another clique contains; when the
// contained clique is an equality clique, the container's other literals
// must be false: they are fixed and the container goes instead. Merging
// assumes each literal R true in turn, follows the cliques to every literal
// that must then be true, fixes R to false when that set holds a column at
// both values, and adds R to every clique R makes entirely false, so that
// small cliques merge into larger ones.
//
// Contradiction repair fixes the literals of cliques that hold both literals
// of a column or one literal twice; pair probing compares, per binary
// column, the literals that conflict with x = 1 and with x = 0 and turns
// what both have in common into fixings or into relations x_B = x_i or
// x_B = 1 - x_i of the aggregation forest.
//
// Fixings: ub[j] = 0 makes a plain literal of j false, lb[j] = 1 a
// complemented one; they may leave lb above ub, which the callers detect.
// Statuses: 0, 1001 (scratch, before any change; arena, with the table
// readable), 1004 for a missing record, table or bound array, or the status
// of a termination request or of a progress callback (then without the
// closing compaction). A view is never written: domination leaves it alone,
// merging and contradiction repair only fix bounds through it.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct AggForest;
struct CliqueTable;
struct Environment;
struct MipSolveRecord;
struct Problem;
struct Stopwatch;

// Domination over the record's clique table and root bounds with a budget
// of incidence-list entries scanned. The stopwatch, when given and not
// running, is resumed for the pass and stopped again at its end (it
// accumulates the time of the clique phase, which the probing time limits
// are checked against).
int clique_dominate(Environment *env, MipSolveRecord *rec, Stopwatch *clock, double budget);
// Merging of table (the record's) over the record's root bounds; ends with a
// compaction and a domination pass with the budget left. Progress reports
// go to the progress callback (clique merging's code, phase 2).
int clique_merge(Environment *env, Problem *lp, MipSolveRecord *rec, CliqueTable *table, Stopwatch *clock);

// One pending literal of the merging walk: the literal, the position in its
// incidence list (whose length was taken when the literal was reached) and
// the position in the clique there.
struct CliqueMergeFrame {
  int32_t literal;
  int32_t list_pos;
  int32_t list_count;
  int32_t lit_pos;
};

// The scratch of merging. signs: per column -1 (not reached), 1 (reached as
// the plain literal) or 0 (as the complemented one); visited: the columns
// reached; counters: per clique the literals found false (0 between walks);
// touched: the cliques counted; stack: the walk's pending literals, grown on
// the heap as the walk deepens (its depth can reach the column count).
struct CliqueMergeScratch {
  int32_t *signs;
  int32_t *visited;
  int32_t visited_count;
  int32_t *counters;
  int32_t *touched;
  int32_t touched_count;
  CliqueMergeFrame *stack;
  int64_t stack_capacity;
};
// Makes the scratch for n columns and the given clique count (signs -1,
// counters 0, a small stack); 0 or 1001 (then freed again).
int clique_merge_scratch_make(CliqueMergeScratch *s, int32_t n, int32_t cliques);
void clique_merge_scratch_free(CliqueMergeScratch *s);
// The walk from root literal R: R true makes false every other literal of
// each clique that holds R, so their negations are true, and so on. Visits
// each literal depth first, the cliques of a literal in incidence-list order
// and their literals in clique order; after the cliques of a literal b, every
// clique of -b gets one more false literal, and a clique found entirely
// false takes R as a member (kind grown; only in a table that owns its
// cliques) or, for an equality clique, is a contradiction. *conflict becomes
// 1 when a column is reached at both values or an equality clique is all
// false; the walk then stops. Marks and counters stay set for the caller to
// reset through visited and touched. Work: the sizes of the cliques walked
// and the lengths of the lists counted. 0 or 1001 (arena or stack).
int clique_merge_literal(CliqueTable *table, int32_t root, CliqueMergeScratch *s, int *conflict, double *work,
                         TickCounter *ticks);
// Contradiction repair of table (the record's) over the record's root
// bounds; compacts when anything changed.
int clique_fix_contradictions(Environment *env, MipSolveRecord *rec, CliqueTable *table);
// Pair probing over table (a view: its base) while its work stays within
// budget; relations go to forest (null: none are made). *changed (when
// given) becomes 1 when a bound was fixed.
int clique_probe_pairs(Environment *env, const CliqueTable *table, AggForest *forest, const char *types,
                       double *lb, double *ub, double budget, int *changed);
// One side of pair probing for column j: with its plain literal true
// (complemented 0) or its complemented literal true (1), every other literal
// of the literal's cliques is false. Columns met get the sign of the literal
// that held them (0 plain, 1 complemented) in signs (-1 for none on entry)
// and are appended to touched; the column's own literals say nothing and are
// passed over. A column met with both signs is a conflict: the literal
// cannot be true, and the walk stops. Work: the sizes of the cliques read.
void clique_probe_literal(const CliqueTable *table, int32_t j, int32_t complemented, int32_t *signs,
                          int32_t *touched, int32_t *touched_count, int *conflict, double *work, TickCounter *ticks);
