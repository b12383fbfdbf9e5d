// Operations the master applies to its whole solver set: the transfer of
// the local environment's changed parameters, the cutoff broadcast, the
// presolve steps the remote solvers leave out, the reset of a remote problem
// to the root, the slice limits, and the start of every solve.
#pragma once
#include <cstdint>

#include "distmip/run.h"

// Copies every parameter the user changed locally, except those the run
// manages itself, to every remote solver (numbers through the group, texts
// one solver at a time); without hidden parameter 2174 the remote solvers
// then run without presolve of their own. The first failing status.
int solverset_copy_changed_params(DistMipRun *run, Environment *env);
// The settings of the tree search's node solves, through the group: the
// local random seed; where the local parameter is at its default, probing
// 2, Gomory cuts 2, flow covers and MIR cuts 1, aggregation limit 10,
// hidden 2135 2, 2117 -2, variable selection 2, hidden 2092 and 2141 2,
// coefficient reduction 3, hidden 2147 5.0, 2132 and 2180 2; then hidden
// 2159 1, 2116 -1, and 2158 1024.0 unless set locally. The first failing
// status.
int solverset_tree_search_params(DistMipRun *run, Environment *env);
// The cutoff (the problem's own sense) on every solver; stored as sent.
int solverset_broadcast_cutoff(SolverSet *set, double value);
// Presolve steps the remote solvers skip: range merging, vector grouping
// and the linear reductions; with miqp set also the presolve itself and the
// reductions.
int solverset_disable_presolve_steps(SolverSet *set, int miqp);
// The solver's remote problem back at the shipped rows and the root bounds;
// its node cleared.
int solver_reset_to_root(DistMipSolver *s);
// The six words of limits into every solver.
void solverset_set_limits(SolverSet *set, const SolveLimits *limits);
// Pushes the run's remaining limits not skipped to the group (the solution
// limit only with at most one solution left), then starts every solver's
// solve, each appended to the running list. On a failure the solves started
// are interrupted and collected, the lists emptied, and the status returned.
int solverset_start_all(DistMipRun *run, int skip_flags);
// State of a solver's call: 0 without a call; 1 when the test itself failed.
int solverset_poll_call(DistMipRun *run, DistMipSolver *s, int *state);
