// The result of an optimizer run kept as the start of the next one, and the
// basis files a simplex run leaves behind. After a run the problem holds its
// result twice: in the solution record (read by the queries) and in the start
// record (from which the next run of any method starts). splx_store_start
// writes the start record from a simplex or barrier result, with the dual
// steepest-edge norms of the final basis; splx_start_to_solution turns a
// start holding primal and dual values into a solution without a basis.
//
// The basis save file (every k iterations) and the recovery file (after a run
// that ran out of memory) are named after the problem: its base name (see
// runtime/filename.h) followed by ".xxx". The reader of the restart file
// forms the same name with splx_basis_save_file_name.
//
// Callers: the dual and primal main loops, sifting, the explicit pivoting
// functions, strong branching and the barrier-with-crossover driver at the
// end of their runs; the iteration loops and the superbasic clean-up for the
// save file.
#pragma once
#include "simplex/common/records.h"

// Stores the result of the last run as the start: a simplex result through
// splx_store_simplex_start, a barrier result as values without a basis.
// dnorms: the dual steepest-edge norm of each basis position, or null.
// 0, 1001, or the status of creating the start record.
int splx_store_start(Environment *env, Problem *lp, const double *dnorms);
// Stores the solution's basis as the start, as splx_store_start without norms,
// but keeps the primal and dual norms the start record holds when the basis
// has the record's basic set (a basis built from the record, or checked
// without a pivot): they belong to it until a pricing object takes them up.
int splx_store_start_keeping_norms(Environment *env, Problem *lp);
// The simplex branch: statuses always; values when the solution has primal
// superbasics or keep_values is set; primal and dual norms when known.
int splx_store_simplex_start(Problem *lp, const double *dnorms, int keep_values, TickCounter *ticks);
// Start values implied by the basis: nonbasic columns at their bound (0 when
// free or superbasic), basic values by position, then the primal
// superbasics. The start's value arrays must exist.
void splx_store_start_values(Problem *lp, TickCounter *ticks);
// Dual norms with the header of their basis (external coding); 1.0 for every
// row without dnorms. 0 or 1001.
int splx_store_dual_norms(Problem *lp, const double *dnorms, TickCounter *ticks);
// Installs a start with primal values, row values, reduced costs and duals as
// a solution without a basis; nothing without all four. 0 or the status of
// preparing the solution record.
int splx_start_to_solution(Problem *lp, TickCounter *ticks);

// The save-file name of a problem name: its base name followed by ".xxx", in
// a new block (mem_free) as long as it needs to be; null without memory.
char *splx_basis_save_file_name(const char *problem_name);
// Writes the recovery file (mode 'X') or the basis save file (any other mode)
// and reports it on the results channel. Failures change nothing of the run.
void splx_write_basis_save_file(Environment *env, Problem *lp, int mode);
