// The network inside an LP, and an LP made of a network.
//
// net_extract finds rows of an LP's constraint matrix that, after
// multiplying rows and columns by factors, form a network: each column has at
// most one +1 and one -1 in the kept rows. It is a greedy pass over the rows
// (shortest first, or in index order) with a union-find over the kept rows in
// which every row carries a factor relative to its component's root. Kept
// rows become nodes, columns with entries in them arcs; inequality rows get
// slack arcs; slacks and columns with a single kept entry end at an extra
// "dummy" node. A NetLpMap ties arcs and nodes to LP columns and rows, so
// bases can cross in both directions.
//
// Callers: ZRVNETextract (net_extract_from_lp), the LP network optimizer
// (lp/network_optimizer.cpp), ZRVcopynettolp and the network file writer for LP
// and MPS types (lp_copynettolp).
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "network/netprob.h"

// Ties a network to an LP.
struct NetLpMap {
  int32_t lp_rows;     // rows of the LP
  int32_t lp_cols;     // columns of the LP, range variables included
  int32_t arc_count;
  int32_t node_count;  // dummy node included
  // Node v < node_count: its LP row, or NETLP_DUMMY; the entries after the
  // nodes list the LP rows outside the network (rejected rows, then empty
  // rows), up to lp_rows entries in all (lp_rows + 1 with a dummy node).
  int32_t *node_map;
  // Arc k: its LP column j (range variables included), or -(i+1) for the
  // slack of row i.
  int32_t *arc_map;
  int32_t order_by_index;  // 1: rows tried in index order; 0: by length
  int32_t coef_mode;       // 0: +-1 with opposite signs; 1: +-1, rows reflected; 2: scaled
};

constexpr int32_t NETLP_DUMMY = -3;


NetLpMap *netlp_map_create(Environment *env, int *status);
void netlp_map_free(NetLpMap **map_p);
// Replace each of the n indices by its map entry; 1004 without a map, 1200
// at the first index out of range (earlier entries already replaced).
int netlp_map_arcs(Environment *env, const NetLpMap *map, int32_t n, int32_t *indices);
int netlp_map_nodes(Environment *env, const NetLpMap *map, int32_t n, int32_t *indices);

// Extracts the network of the LP (as stored, pending changes flushed by the
// caller) into net and fills the map. With names set and an LP with row and
// column names, nodes and arcs are named after their rows and columns. When
// no row qualifies the network is emptied and the map counts are 0.
int net_extract(Environment *env, NetLpMap *map, Problem *lp, NetworkProblem *net, int names);
// The LP's basis as the network's starting basis; arrays not given are
// allocated here. Errors of the exported basis functions come back negated.
int netlp_basis_to_net(Environment *env, const NetLpMap *map, Problem *lp, int32_t *cstat, int32_t *rstat,
                       NetworkProblem *net, int32_t *arcstat, int32_t *nodestat);
// The network's basis as LP statuses: columns outside the network at the
// bound their cost prefers, rows outside it basic. Stored as the LP's start
// only when neither cstat nor rstat is given.
int netlp_basis_to_lp(Environment *env, const NetLpMap *map, NetworkProblem *net, int32_t *arcstat,
                      int32_t *nodestat, Problem *lp, int32_t *cstat, int32_t *rstat);
// Replaces the LP by the network: one 'E' row per node, one column per arc
// (+1 in the tail's row, -1 in the head's); the map becomes the identity.
int netlp_copy_to_lp(Environment *env, NetLpMap *map, NetworkProblem *net, Problem *lp);
// Core of ZRVNETextract: extraction with names, the LP's basis carried over,
// the maps copied out (each optional).
int net_extract_from_lp(Environment *env, NetworkProblem *net, Problem *lp, int *column_map, int *row_map);
// Core of ZRVcopynettolp: the LP form of the network, with the network's
// basis when it holds a solution.
int lp_copynettolp(Environment *env, Problem *lp, NetworkProblem *net);
