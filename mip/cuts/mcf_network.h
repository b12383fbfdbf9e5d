// The multi-commodity networks that network detection finds in a MIP and
// the multi-commodity-flow separator cuts across.
//
// A network has a nodes, b arcs and v commodities. A node holds at most one
// flow-conservation row per commodity; an arc joins a tail and a head node
// (-1: the outside of the network) and has at most one capacity row, which
// bounds the flow of the commodities over it. The list of a solve state
// holds at most four networks, the largest (by node count) first; an empty
// list says that detection ran and found nothing.
#pragma once
#include <cstdint>

enum : int32_t {
  MCF_ARCS_DIRECTED = 1,
  MCF_ARCS_UNDIRECTED = 2,
};

// One allocation; every array lives in it.
struct McfNetwork {
  // Per node u, per commodity k: the flow row of k at u (-1: none), its
  // multiplier (+-1/|coefficient| of the row's flow column; negative when
  // the row serves through its lower side, negated again when the
  // commodity's orientation is -1) and whether the row is flipped.
  int32_t **node_rows;
  double **node_multipliers;
  uint8_t **node_flipped;
  // Arcs entering and leaving each node; index -1 (valid) counts the arcs
  // that enter or leave the outside of the network.
  int32_t *node_in_arcs;
  int32_t *node_out_arcs;
  // Per arc: capacity row (-1: none), capacity scale (1 without a row), the
  // largest coefficient magnitude of the capacity row, tail and head node
  // (-1: outside).
  int32_t *arc_capacity_row;
  double *arc_capacity_scale;
  double *arc_capacity_max_coef;
  int32_t *arc_tail;
  int32_t *arc_head;
  // Per problem column: its commodity in this network (-1: none).
  int32_t *column_commodity;
  int32_t nodes;        // a
  int32_t arcs;         // b
  int32_t commodities;  // v
  int32_t flow_rows;
  int32_t flow_columns;
  int32_t capacity_rows;
  double average_inconsistency;
  int32_t arc_type;  // MCF_ARCS_DIRECTED or MCF_ARCS_UNDIRECTED
};

struct McfNetworkList {
  McfNetwork **networks;
  int32_t count;
};

// A network of a nodes, b arcs and v commodities over n problem columns,
// every row and commodity entry -1, multipliers 0, flags 0, arc scales 1,
// tails and heads -1, counts 0, arc type directed: 0 or ZRVERR_NO_MEMORY
// (nothing made). Negative sizes: ZRVERR_BAD_ARGUMENT.
int mcf_network_create(int32_t a, int32_t b, int32_t v, int32_t n, McfNetwork **out);
void mcf_network_free(McfNetwork **net);

// An empty list with room for capacity networks: 0 or ZRVERR_NO_MEMORY.
int mcf_network_list_create(int32_t capacity, McfNetworkList **out);
// Frees every network, the pointer array and the list, and clears the
// pointer; a null pointer or list does nothing.
void mcf_network_list_free(McfNetworkList **list);
