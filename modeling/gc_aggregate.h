// The variable aggregator: columns eliminated through equality constraints
// (linear or quadratic) by substitution, in the objective, Q, the rows and
// the quadratic constraints, and the problem rewritten without them. Every
// eliminated column keeps its index, fixed at 0; a rule left on the problem
// (modeling/gc_aux_rules.h) computes its value when a solution is mapped
// back.
//
// The work is done on a graph built once from the problem: one record per
// constraint (0 the objective, 1+i row i, 1+m+k quadratic constraint k),
// one per column, and one node per term, linked into its constraint's list
// (sorted by column) and its column's occurrence lists.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "runtime/core.h"

struct NameSet;
struct IndexedHeap;

struct GcAggLinTerm {
  GcAggLinTerm *next;      // in the constraint
  GcAggLinTerm *next_col;  // in the column's occurrence list
  int32_t con;
  int32_t col;
  double coef;
};

// coef * x_a * x_b with a <= b; in the objective the terms are half of x'Qx.
struct GcAggQuadTerm {
  GcAggQuadTerm *next;     // in the constraint
  GcAggQuadTerm *next_a;   // in the list of terms whose first column is a
  GcAggQuadTerm *next_b;   // in the list of terms whose second column is b
  int32_t con;
  int32_t a;
  int32_t b;
  double coef;
};

// Nodes come from chunks of chunk_size; released ones go to a free list.
template <class Node> struct GcAggPool {
  Node *free_list;
  int64_t chunk_capacity;
  int64_t chunks_used;
  Node **chunks;
  int64_t chunk_size;
  int64_t used_in_last;
};

constexpr unsigned char GCAGG_ACTIVE = 0;
constexpr unsigned char GCAGG_USED = 1;       // eliminated a column; the rewrite drops it
constexpr unsigned char GCAGG_EXCLUDED = 252;  // never eliminates, is kept

struct GcAggConstraint {
  int32_t nlin;
  GcAggLinTerm *lin;
  int64_t nquad;
  GcAggQuadTerm *quad;
  char sense;  // 'O' for the objective
  double rhs;  // objective: minus the constant that substitutions produced
  double range;
  unsigned char flag;
  int32_t qc_index;  // the quadratic constraint a 5002 message names, -1 none
};

// Column statuses.
constexpr int32_t GCAGG_FREE = 0;         // any equality may eliminate it
constexpr int32_t GCAGG_INTEGER = -2;     // only x + y = 1 or x - y = 0 forms
constexpr int32_t GCAGG_SINGLETON = -3;   // one finite bound, one term: p becomes an inequality
constexpr int32_t GCAGG_KEEP = -4;        // never eliminated
constexpr int32_t GCAGG_ELIMINATED = 1;

struct GcAggColumn {
  int32_t nlin;
  GcAggLinTerm *lin;
  int64_t nqa;
  GcAggQuadTerm *qa;
  int64_t nqb;
  GcAggQuadTerm *qb;
  int32_t status;
};

struct GcAggWorkspace {
  GcAggPool<GcAggLinTerm> lin_pool;
  GcAggPool<GcAggQuadTerm> quad_pool;
  int32_t n;
  int32_t m;
  int32_t q;
  int32_t ncons;  // 1 + m + q
  GcAggColumn *cols;
  GcAggConstraint *cons;
  int32_t *con_mark;
  int32_t *col_mark;
  const Problem *lp;  // the problem the graph was built from
  NameSet *names;  // one per record, or null for a problem without names
  MemSlab slab;
};

// The statuses the aggregator answers besides the codes of the library.
constexpr int GCAGG_CANNOT_SUBSTITUTE = -1;

int gcagg_graph_build(GcAggWorkspace *ws, Environment *env, Problem *lp);
int gcagg_lin_node_new(GcAggWorkspace *ws, int32_t con, int32_t col, double coef, GcAggLinTerm **out);
int gcagg_quad_node_new(GcAggPool<GcAggQuadTerm> *pool, int32_t con, int32_t a, int32_t b, double coef,
                        GcAggQuadTerm **out);
void gcagg_lin_pool_free(GcAggPool<GcAggLinTerm> *pool);
void gcagg_quad_pool_free(GcAggPool<GcAggQuadTerm> *pool);
// Frees everything the workspace holds (also after a failed build).
void gcagg_workspace_free(GcAggWorkspace *ws);

// Fill estimate of eliminating column j through constraint p (smaller is better).
double gcagg_key(const GcAggWorkspace *ws, int32_t p, int32_t j);
int32_t gcagg_pick_column(GcAggWorkspace *ws, int32_t p, double *coef);
int32_t gcagg_pick_row(GcAggWorkspace *ws, int32_t b, double *coef);
int gcagg_eliminate(GcAggWorkspace *ws, Environment *env, int32_t p, int32_t k, Problem *lp, IndexedHeap *heap,
                    double v);
// Pass 1 (quadratic equalities) and pass 2 (columns first_col..end_col-1).
// 0; -5002 after the message; GCAGG_CANNOT_SUBSTITUTE; 1001; a rule's status.
int gcagg_eliminate_passes(GcAggWorkspace *ws, Environment *env, Problem *lp, int32_t first_col, int32_t end_col);

// Makes the problem equal to the aggregated model of the workspace.
int gcagg_rewrite(GcAggWorkspace *ws, Environment *env, Problem *lp);

// The run without the environment check and without a report.
int gcagg_run(Environment *env, Problem *lp, int32_t first_col, int32_t end_col, const char *row_excluded);
// The exported entry: handle checks, the run, the report of a failure.
int gcagg_aggregate_vars(Environment *env, Problem *lp, int32_t first_col, int32_t end_col, const char *row_excluded);
// Presolve's use on its private copy: every quadratic equality removed and,
// for the epigraph form, the quadratic constraint moved into the objective.
int gcagg_presolve_needed(Environment *env, Problem *lp);
int gcagg_presolve(Environment *env, Problem *lp, int epigraph);
