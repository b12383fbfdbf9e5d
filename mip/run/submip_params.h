// The settings every auxiliary MIP of the optimizer (a sub-MIP) runs with,
// on the child environment made for it. The caller opens a run scope on the
// child, sets its own limits there (display, solutions, nodes, cutoff),
// then calls heur_submip_base_params with that scope, which switches off or
// damps what a sub-MIP must not repeat: cut passes, multi-commodity-flow
// cuts, symmetry detection, incumbent files, most auxiliary searches, and
// three quarters of the constant share of the heuristics' effort. A caller
// may override single settings in the scope after the call. Neither the
// child's own parameter values nor the parent's change: the settings end
// with the scope.
#pragma once

struct Environment;
class ParamRunScope;

// Sets the sub-MIP values in scope, an open run scope on child; the
// conditional settings read the values child's readers see. The changes
// are not charged to child's deterministic ticks. Nothing for a null
// environment or scope.
void heur_submip_base_params(Environment *child, ParamRunScope *scope);

// A sub-MIP of at most 2000 nodes (the node limit env's readers see) takes
// no restart checkpoint: set in scope. 0 or the scope's status. Part of
// heur_submip_base_params; apart for a nested search on the calling
// environment, which takes only some of those settings.
int submip_short_search_checkpoint(Environment *env, ParamRunScope *scope);

// No solution pool for the sub-MIP of child: pool capacity -1, which the
// setter's range (and so a run scope) does not admit, written into the
// child's parameter block directly (own and read values). The child is the
// caller's own, freed after the sub-MIP. Nothing for a null environment.
void submip_no_solution_pool(Environment *child);

// The same inside a run scope on an environment that is not the caller's own
// (a nested search on the calling environment): the scope takes a value of
// its own for the pool capacity, then its copy reads -1; the user's value
// stays as it was and comes back when the scope ends. 0 or the scope's
// status.
int submip_scope_no_solution_pool(Environment *env, ParamRunScope *scope);
