// Equivalent binary assignments read off the clique table: when x = 1 forces
// y = 1 and y = 1 forces x = 1 along chains of cliques, y = x; when x = 1
// forces y = 0 and y = 0 forces x = 1, y = 1 - x. The equivalences are the
// strongly connected components of the implication graph the cliques induce
// (node j: column j at 0, node n + j: column j at 1); each component becomes
// relations of its members to its root in the aggregation forest.
#pragma once
#include <cstdint>

struct AggForest;
struct CliqueTable;
struct Environment;

// Finds the components from every binary column ('B' in types; literals of
// other columns add no implication) and applies their relations to forest
// (bounds lb and ub tightened by the forest, either may be null). A column at
// both values in one component gets the relation x = 1 - x, which the forest
// turns into an empty domain. The table needs its incidence lists (a table
// that was never compacted gives nothing). Returns 0, also for a table
// without cliques and when memory ran out (then no relation is made and the
// shortage goes to the environment's warning channel); 1004 for a null
// forest or types, 1200 for a forest with fewer columns than the table.
int clique_equivalences(Environment *env, const CliqueTable *table, AggForest *forest, const char *types,
                        double *lb, double *ub);
