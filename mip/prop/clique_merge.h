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
// readable), or the status of a termination request or of a progress
// callback (then without the closing compaction).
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
// Contradiction repair of table (the record's) over the record's root
// bounds; compacts when anything changed.
int clique_fix_contradictions(Environment *env, MipSolveRecord *rec, CliqueTable *table);
// Pair probing over table (a view: its base) while its work stays within
// budget; relations go to forest (null: none are made). *changed (when
// given) becomes 1 when a bound was fixed.
int clique_probe_pairs(Environment *env, const CliqueTable *table, AggForest *forest, const char *types,
                       double *lb, double *ub, double budget, int *changed);
