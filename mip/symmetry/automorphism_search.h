// Automorphism search over individualise-and-refine nodes: the first path
// runs to a first leaf; every later path is refined in comparison mode
// against it and an equivalent leaf, checked on the vertices it moves, gives
// a generator. Orbits found so far prune the candidates on the first path; a
// node budget and a tick deadline bound the work.
#pragma once
#include <cstdint>

#include "mip/symmetry/partition_refinement.h"
#include "mip/symmetry/symmetry_graph.h"
#include "runtime/core.h"

struct SymmSearchSettings {
  int64_t deadline = -1;      // counter units at which the search stops; -1: none
  int64_t node_budget = 0;    // 0: 3n + 10 nodes
  // Generators are recorded on the vertices below column_count (columns
  // only) or below column_count + other_count; with both counts 0 on every
  // vertex. Columns only also limits the branching to column vertices, and
  // in MIP mode to columns whose type is neither 'C' nor 'S'.
  int64_t column_count = 0;
  int64_t other_count = 0;
  int32_t columns_only = 0;
  int32_t mip_mode = 0;
  const char *types = nullptr;  // column types (MIP mode)
  int32_t display = 0;          // progress lines when >= 1 and not quiet
  int32_t quiet = 0;
};

struct SearchLevel {
  int64_t cell_count;  // at entry; also the queue head
  int64_t trail_top;   // at entry
  int64_t target;      // first position of the target cell, n at a leaf
  int64_t *cand;
  int64_t cand_cap;
  int64_t cand_index;  // 0: node not expanded yet
  int64_t cand_count;
  int64_t first_vertex;
};

struct SymmetrySearch {
  Environment *env;
  int64_t n;
  SymmPartition part;
  SearchLevel **levels;  // n + 1, made on first use
  int64_t level;
  int64_t first_path_level;
  int64_t *first_target;  // per level, the first path's target (n: leaf)
  // A leaf with cells left (no vertex the search may branch on) is completed
  // to a discrete partition: the first path's targets of that completion.
  int64_t *complete_target;
  int64_t complete_count;
  const char *types;
  int64_t *base;
  int64_t base_len;
  int64_t *parent;        // orbits: union-find, a root is its orbit's smallest vertex
  int32_t *orbit_size;
  int32_t *level_orbit;   // per level, the orbit size of its base point (0: none recorded)
  int64_t generator_count;
  int64_t **gen;          // cycle lists: x, pi(x), ..., x per cycle
  int64_t *gen_len;
  int64_t *gen_level;
  int64_t *cycle_buf;     // 2n
  int64_t record_limit;
  int64_t progress_lines;
  // Counters.
  int64_t nodes;
  int64_t auto_tests;
  int64_t early_generators;
  int64_t failed_tests;
  int64_t bad_nodes;
  int32_t stopped;        // 1: budget, 2: deadline
};

// Creates the search for a graph and builds its refined initial partition.
// Returns 0 or ZRVERR_NO_MEMORY (nothing left behind, *out null).
int symm_search_create(SymmetrySearch **out, Environment *env, const SymmGraph *g, TickCounter *ticks);

// Runs the search. Returns 0 (finished, or stopped by the node budget or the
// deadline with the generators found so far), -ZRVERR_NO_MEMORY, or the negated
// termination status as a MIP without solution reports it.
int symm_search(SymmetrySearch *s, const SymmSearchSettings *settings);

// Frees the search, its levels and generators, and clears the pointer.
void symm_search_free(SymmetrySearch **s);

// The root of v's orbit (path compression).
int64_t symm_orbit_find(SymmetrySearch *s, int64_t v);

// The group order as the product of the recorded orbit sizes of the base
// points, and its log10 (a lower bound when the search stopped early).
double symm_group_size(const SymmetrySearch *s, double *log10_size);

// The graph-only entry: search, generators and orbits of a coloured graph.
// On success *out holds the finished search (free with symm_search_free).
int symm_graph_automorphisms(SymmetrySearch **out, Environment *env, const SymmGraph *g,
                             const SymmSearchSettings *settings, TickCounter *ticks);
