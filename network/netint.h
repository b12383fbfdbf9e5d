// Internals of the network optimizer shared by the files of network/: the
// parameter numbers it reads, record initialisation, the spanning-tree basis
// with its ratio test and pivot (nettree.cpp), and the pricing rules of the
// network simplex (netprice.cpp). Nothing outside network/ includes it.
#pragma once
#include <cstdint>

#include "network/netprob.h"


// Bounds beyond +-1e20 are stored as +-1e20.
inline double net_clamp_lower(double v) { return v < -NET_INFINITY ? -NET_INFINITY : v; }
inline double net_clamp_upper(double v) { return v > NET_INFINITY ? NET_INFINITY : v; }

void net_init_node(NetNode *node, double supply);
void net_init_arc(NetArc *arc, int32_t tail, int32_t head, double lower, double upper, double cost);

// Installs the answers of the callback-information query for the network
// point of call (once per process; net_create calls it).
void net_install_callback_info();

// ---------------------------------------------------------------------------
// Spanning-tree basis (nettree.cpp). The tree hangs in the node records:
// parent, a doubly linked child list, descendant counts, the tree arc of each
// node (an arc index, or -(i+1) for node i's artificial arc to the root), the
// flow on it towards the parent, and the potentials.

// The slack basis: every artificial arc basic, every arc at a bound chosen
// from its bounds and cost (thresholds +-1e17), root 0, state 1.
void net_slack_basis(NetworkProblem *net);
// Builds the tree from the statuses (state 1); falls back to the slack basis
// when the basic arcs do not span the network. 0 or 1001.
int net_build_tree(NetworkProblem *net);
// Flows of the tree arcs from the supplies and the nonbasic arcs; clears the
// phase-1 marks. The root's flow is the sum of all supplies.
void net_tree_flows(NetworkProblem *net);
// Potentials that price every tree arc at zero with the true costs.
void net_tree_potentials(NetworkProblem *net);
// Phase-1 potentials and marks from start (-1: the root) over its subtree
// and the subtrees of its later siblings; recounts num_infeas.
void net_phase1_potentials(NetworkProblem *net, int32_t start);
// Flow of arc j on the tree arc of node v (v is one end of j).
inline double net_tree_arc_flow(const NetworkProblem *net, int32_t v, int32_t j) {
  return net->arcs[j].tail == v ? net->nodes[v].flow : -net->nodes[v].flow;
}
// Reduced cost of arc j with the current potentials.
inline double net_reduced_cost(const NetworkProblem *net, int32_t j) {
  const NetArc &a = net->arcs[j];
  return a.cost - net->nodes[a.tail].pi + net->nodes[a.head].pi;
}

// Outcome of the ratio test of an entering arc.
struct NetRatio {
  double theta;     // step
  int32_t leave;    // node whose tree arc leaves, -1 when the entering arc limits the step
  int32_t side;     // +1 the leaving node is on the B side, -1 on the A side
  int32_t join;     // first common ancestor of A and B
  int32_t a, b;     // ends of the entering arc as oriented for the step
  int32_t tie_a;    // marked tree arcs that reach a bound at the same step (or -1)
  int32_t tie_b;
};
void net_ratio_test(NetworkProblem *net, int32_t e, NetRatio *r);
// Applies the pivot of entering arc e with pricing value v.
void net_pivot(NetworkProblem *net, int32_t e, const NetRatio *r, double v);

// ---------------------------------------------------------------------------
// Pricing rules (netprice.cpp): the four operations, then the rule's data.
struct NetPriceEntry {
  int32_t arc;
  double value;
};

struct NetPricer {
  int (*init)(NetPricer *p, NetworkProblem *net, double tolerance);
  int32_t (*price)(NetPricer *p, NetworkProblem *net, double *value, TickCounter *ticks);
  void (*free)(NetPricer *p);
  void (*set_tolerance)(NetPricer *p, double tolerance);
  int32_t *list;           // candidate-list rule: arc indices
  NetPriceEntry *ranked;   // ranked rule: arcs with their values
  int32_t count;
  int32_t capacity;
  int32_t keep;            // ranked rule: entries kept between calls
  int32_t next_segment;
  int32_t stride;
  double tolerance;
};

NetPricer *net_pricer_segment_new(int *status);
NetPricer *net_pricer_list_new(int *status);
NetPricer *net_pricer_ranked_new(int *status);
// Segment size of a network with narcs arcs (15, 25, 50 or 100).
int32_t net_price_segment_size(int32_t narcs);
