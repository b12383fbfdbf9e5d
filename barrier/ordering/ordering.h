// Fill-reducing ordering and symbolic factorization of the sparse Cholesky
// engine of the interior-point code.
//
// Before a symmetric matrix is factored its rows and columns are renumbered
// so that the factor L stays sparse, then the pattern of L is computed with
// its supernodes. Three matrices are served, each by a graph kind / mode
// character:
//   'b'  the normal-equations matrix A·Θ·Aᵀ of the barrier (pattern of A·Aᵀ,
//        never formed), from its BarrierLp and optional DenseColumnSet;
//   'q'  a principal part of the quadratic objective matrix Q in compressed
//        columns (the generic path: any symmetric pattern);
//   'c'  the explicitly stored matrix of the cone barrier (pattern through the
//        cone code's hooks, barrier/cones/cone_hooks.h).
//
// Callers: the barrier driver (barrier_order, barrier_symbolic in mode 'b',
// then chol_permute_in_place / chol_permute_rows on its data), the Q factor
// (qp_order, chol_symbolic_q), the cone code (socp_order,
// chol_symbolic_explicit), and the indefinite augmented-system solver, which
// calls chol_order directly with elimination stages of its own.
//
// Layers inside: graph (ordering_graph.cpp) -> elimination by approximate
// minimum degree / fill with stages (minimum_degree.cpp) -> nested-dissection
// separators (nested_dissection.cpp) -> chol_order (ordering.cpp) -> tries and automatic choice
// (ordering_choice.cpp); symbolic factorization and statistics (symbolic_factorization.cpp),
// which ends by handing the factor to chol_init.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Stopwatch;
struct BarrierLp;
struct CholeskyFactor;
struct DenseColumnSet;
struct SocpExplicitMatrix;

// Methods of the ordering (the barrier ordering parameter).
enum : int {
  ORDER_AUTOMATIC = 0,
  ORDER_MIN_DEGREE = 1,
  ORDER_MIN_FILL = 2,
  ORDER_NESTED_DISSECTION = 3,
};

// Graph kinds and symbolic modes.
enum : int {
  ORDER_KIND_BARRIER = 'b',
  ORDER_KIND_Q = 'q',
  ORDER_KIND_CONE = 'c',
};

// Try number of the "no try yet" state of the best-so-far record.
constexpr int32_t ORDER_NO_TRY = 2100000000;
// Key of a node whose fill score would overflow.
constexpr int32_t ORDER_HUGE_KEY = 2100000000;

// ---------------------------------------------------------------------------
// Matrix sources.

// Kind 'b': the barrier's matrix, its factor (the permutation goes into the
// factor's perm) and its dense-column set or none.
struct BarrierPatternSource {
  BarrierLp *lp;
  CholeskyFactor *factor;
  DenseColumnSet *dense;
};

// Kind 'q': the part of Q to order or factor. Node (source index) i stands
// for column col_map[i] of Q; an entry with row index r belongs to node
// row_map[r].
struct QPatternSource {
  int32_t n;
  const int32_t *col_map;  // per node: its column of Q
  const int64_t *col_beg;  // per column of Q: first entry
  const int32_t *col_cnt;  // per column of Q: entry count
  const int32_t *row_ind;  // per entry: row index of Q
  const int32_t *row_map;  // per row index of Q: its node
};

// Kind 'c': the cone code's explicitly stored matrix.
struct ExplicitPatternSource {
  int32_t order;
  SocpExplicitMatrix *matrix;
  const int32_t *row_map;
};

// ---------------------------------------------------------------------------
// The adjacency graph of the matrix to order. Each node's list holds every
// neighbour once and never the node itself; it is an array of exactly
// degrees[i] ints of its own (none for degree 0). The ordering consumes the
// lists; order_graph_free releases what is left.
struct OrderGraph {
  int32_t n;
  int32_t *degrees;  // n + 1 entries
  int32_t **lists;   // n entries
  double sum;        // sum of the degrees (twice the off-diagonal count)
};

// Builds the graph of the given kind: 0, 1001 or the cone code's status.
int order_graph_build(Environment *env, int kind, const void *source, OrderGraph *g);
void order_graph_free(OrderGraph *g);
// The node count of a source of the given kind.
int32_t order_graph_nodes(int kind, const void *source);

// ---------------------------------------------------------------------------
// Elimination and the ordering driver.

// Greedy elimination on the quotient graph with approximate external degrees
// (variant 0) or approximate fill (variant 1). Nodes carry elimination stages:
// every node of stage s is eliminated before any node of stage s + 1. Nodes of
// exceptional degree in the last stage become dense rows, ordered last (only
// with dense_flag 0). perm[k] = node eliminated at step k; position[] is
// scratch (n entries). Consumes the lists (all null on return), rewrites the
// degrees and the stages. nnz_out / ops_out (may be null) receive the
// predicted non-zeros and operation count of L, also after a failure.
// Returns 0, 1001 or a termination status.
int chol_amd(Environment *env, int variant, int32_t n, int32_t *degrees, int32_t **lists, int32_t *stages,
             int32_t *perm, int32_t *position, int64_t *nnz_out, int64_t *ops_out, Stopwatch *sw,
             int dense_flag);

// Fill-reducing permutation of a graph: method 1 minimum degree, 2 minimum
// fill, anything else nested dissection (separators found first, then
// eliminated last by minimum fill). stages: the caller's elimination stages
// (n entries, cleared by nested dissection). try_number seeds the separators'
// random state. perm[k] = node eliminated at step k. nnz_out may be null;
// ops_out receives the predicted operation count. Consumes the lists.
// Returns 0, 1001 (before anything is consumed), or the status of the
// separator, of the elimination or of the termination check.
int chol_order(Environment *env, int32_t n, int32_t *degrees, int32_t **lists, int method, int32_t *stages,
               uint32_t try_number, int32_t *perm, int64_t *nnz_out, int64_t *ops_out, Stopwatch *sw,
               int dense_flag);

// chol_order on a graph it only reads (tries running at once share it): the
// separators are found on it and the elimination runs on copies of its lists
// made after them. Returns as chol_order.
int chol_order_shared(Environment *env, const OrderGraph *g, int method, int32_t *stages, uint32_t try_number,
                      int32_t *perm, int64_t *nnz_out, int64_t *ops_out, Stopwatch *sw, int dense_flag);

// Splits the part of perm at [start, start + size) into its connected
// components (breadth-first, in scan order); with two or more they replace
// the part on the stack: starts/sizes gain entries from index top. marks is
// zero on entry and on return (n + 1 ints); queue holds size ints. Returns the
// number of components.
int32_t chol_split_components(Environment *env, int32_t top, int32_t *starts, int32_t *sizes,
                              const int32_t *degrees, int32_t *const *lists, int32_t *perm, int32_t *marks,
                              int32_t *queue);

// A vertex separator of the part of z nodes (a run of the permutation):
// labels[j] = 0 or 1 (the two sides) or 2 (separator) for the j-th node of
// the part, no edge joining sides 0 and 1. scratch: n + 1 ints, zero on entry
// and on return. rand_state: the 64-bit random state, advanced. 0 or 1001.
int chol_nd_separator(Environment *env, int32_t z, int32_t n, const int32_t *degrees, int32_t *const *lists,
                      const int32_t *weights, const int32_t *part, int32_t *labels, int32_t *scratch,
                      uint64_t *rand_state);

// ---------------------------------------------------------------------------
// Ordering choice: one or several tries, the best permutation kept.

// The fill-reducing order of the barrier's normal equations into
// factor->perm: m entries, or m + d when the dense columns are ordered as
// extra nodes. 0 without writing anything when the matrix has no rows.
int barrier_order(Environment *env, BarrierLp *lp, CholeskyFactor *factor, DenseColumnSet *dense);
// The order of a part of Q (see QPatternSource) into perm (n entries).
int qp_order(Environment *env, int32_t n, const int32_t *col_map, const int64_t *col_beg, const int32_t *col_cnt,
             const int32_t *row_ind, const int32_t *row_map, int32_t *perm);
// The order of the cone code's explicit matrix into its factor's perm.
int socp_order(Environment *env, SocpExplicitMatrix *matrix, const int32_t *row_map);

// ---------------------------------------------------------------------------
// Applying a permutation to the barrier's data.

// Reorders an array of n 8-byte words so that its new entry k is its old entry
// perm[k] (nothing when array is null); work: n ints, ends as the identity.
void chol_permute_in_place(int32_t n, const int32_t *perm, void *array, int32_t *work, TickCounter *tc);
// Renumbers the rows of the matrix so that old row perm[k] becomes row k:
// row indices of every column renumbered and sorted with their values, the
// right-hand sides and senses permuted alike. work: m ints. With env and
// more than one thread, the columns may be shared among up to `threads`
// members of env's team; the result and the ticks are the same either way.
// Returns 0 (1001 for a negative row count). The row-wise copy is not
// touched.
int chol_permute_rows(Environment *env, int threads, BarrierLp *lp, const int32_t *perm, int32_t *work,
                      TickCounter *tc);

// ---------------------------------------------------------------------------
// Symbolic factorization.

// Pattern of L with supernodes, amalgamation and renumbering, statistics,
// memory decision and value array; ends with chol_init. m: rows of the source
// (n outside mode 'b'); n: order of the factor; mode 'b' | 'q' | 'c'; source:
// BarrierPatternSource (mode b), QPatternSource (q; its n is ignored),
// ExplicitPatternSource (c). perm / iperm: max(n, m) entries each, rewritten
// to the final order. Returns 0, 1001 or the status of chol_init.
int barrier_symbolic(Environment *env, CholeskyFactor *factor, DenseColumnSet *dense, int32_t m, int32_t n,
                     int mode, int print, int32_t *perm, int32_t *iperm, const void *source);
int chol_symbolic_q(Environment *env, CholeskyFactor *factor, int32_t n, const int32_t *col_map,
                    const int64_t *col_beg, const int32_t *col_len, const int32_t *row_ind,
                    const int32_t *row_map, int32_t *perm, int32_t *iperm);
int chol_symbolic_explicit(Environment *env, SocpExplicitMatrix *matrix, const int32_t *row_map);
