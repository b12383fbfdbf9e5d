// The settings every auxiliary MIP of the optimizer (a sub-MIP) runs with,
// on the child environment made for it. The caller first sets its own
// limits there (display, solutions, nodes, cutoff), then calls
// heur_submip_base_params, which switches off or damps what a sub-MIP must
// not repeat: cut passes, multi-commodity-flow cuts, symmetry detection,
// incumbent files, most auxiliary searches, and three quarters of the
// constant share of the heuristics' effort. A caller may override single
// settings after the call. The parent environment is never touched.
#pragma once

struct Environment;

// Writes the sub-MIP settings into child's parameters; the parameter
// changes are not charged to child's deterministic ticks. Nothing for a
// null environment.
void heur_submip_base_params(Environment *child);

// No solution pool for the sub-MIP of child: pool capacity -1, which the
// setter's range does not admit, written into the parameter block directly
// (own and read values). Nothing for a null environment.
void submip_no_solution_pool(Environment *child);
