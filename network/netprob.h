// The network problem object: one minimum-cost flow problem (nodes with
// supplies, arcs with bounds and costs, an objective sense, optional names)
// together with what the primal network simplex leaves in it (basis statuses,
// spanning tree, flows, potentials, counters, objective values).
//
// Callers: the exported ZRVNET functions (autosrc/api_network.cpp) reach the
// cores declared here; the network file readers and writers and the LP
// network optimizer build and read objects through the same cores and may
// read the records directly. The simplex itself (network/netsimplex.cpp)
// works on the records through network/nettree.h and network/netprice.h.
//
// Conventions of the whole object:
// - nodes and arcs are numbered from 0 in the order they were added; node
//   references inside arcs and tree links are node indices (-1 for none), so
//   growth of the arrays re-points nothing;
// - bounds are clamped to +-1e20 (infinite); costs are stored times the
//   objective sense, so the stored problem is always a minimization and
//   every query returning costs multiplies back;
// - a network has either no names or a name for every node and arc;
// - every data change of a solved network drops its state to 1 (basis kept,
//   solution gone).
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/nameset.h"
#include "runtime/ticks.h"

constexpr double NET_INFINITY = 1e20;

// Arc basis statuses.
enum : int32_t {
  NET_AT_LOWER = 0,
  NET_BASIC = 1,
  NET_AT_UPPER = 2,
  NET_FREE = 3,
  NET_FIXED = 4,
};

// Status of a node's artificial arc (its slack).
enum : int32_t { NET_ART_BASIC = 1, NET_ART_NONBASIC = 4 };

// Solve state of the object (what the simplex does in each: netsimplex.cpp;
// the public status each one gives: net_get_stat).
enum : int32_t {
  NET_NO_BASIS = 0,        // a solve starts from the slack basis
  NET_BASIS = 1,           // statuses present, no tree and no solution
  NET_PHASE1 = 2,          // tree built, flows violate bounds
  NET_P1_ITLIM = 3,
  NET_P1_TIMELIM = 4,
  NET_P1_ABORT = 5,
  NET_PHASE2 = 6,          // tree flows feasible
  NET_P2_ITLIM = 7,
  NET_P2_TIMELIM = 8,
  NET_P2_ABORT = 9,
  NET_OPTIMAL = 10,
  NET_INFEASIBLE = 11,
  NET_UNBOUNDED = 12,
  NET_INF_OR_UNBD = 13,    // unbounded cycle met in phase 1 while infeasible
  NET_P1_DETTIMELIM = 14,
  NET_P2_DETTIMELIM = 15,
  NET_NONOPTIMAL = 16,     // ended without a proved answer: values beyond the doubles
};

struct NetArc {
  double cost;     // cost per unit times objsen (divided by cost_scale in a scaled phase)
  double lower;    // not below -1e20
  double upper;    // not above 1e20
  int32_t head;    // node the arc enters ("to")
  int32_t tail;    // node the arc leaves ("from")
  int32_t status;  // NET_AT_LOWER .. NET_FIXED
};

struct NetNode {
  double supply;         // positive: supplies flow; negative: demands it
  double pi;             // potential (dual value)
  double flow;           // flow on the tree arc, counted from the node towards its parent
  int32_t parent;        // tree links (node indices, -1 for none)
  int32_t first_child;
  int32_t next_sibling;
  int32_t prev_sibling;
  int32_t descendants;   // nodes below this one in the tree
  int32_t tree_arc;      // arc to the parent; -(i+1): the artificial arc of node i
  int32_t art_status;    // NET_ART_BASIC or NET_ART_NONBASIC
  int32_t infeasible;    // phase-1 mark: the tree arc violates a bound
};

struct NetPricer;

struct NetworkProblem {
  NetworkProblem *self;  // the object's own address while it lives
  Environment *env;      // root of the creating environment
  char *name;            // problem name, or none
  int32_t state;         // NET_NO_BASIS .. NET_NONOPTIMAL
  int32_t quiet;         // 1: no contradictory-bounds warning
  int32_t objsen;        // 1 minimize, -1 maximize
  int32_t arc_capacity;
  int32_t node_capacity;
  int32_t num_arcs;
  int32_t num_nodes;
  NetArc *arcs;
  NetNode *nodes;
  NameSet *arc_names;    // letter 'a', hashed
  NameSet *node_names;   // letter 'n', hashed
  NetPricer *pricer;     // pricing rule of the running solve
  int32_t root;          // root of the spanning tree, -1 for none
  int32_t display;       // ZRV_PARAM_NETDISPLAY at the solve start
  int64_t log_interval;  // iterations between log lines and callback calls
  int32_t log_lines;     // log lines since the last elapsed-time line
  double cost_scale;     // divisor of the costs in a scaled phase 1, else 1
  double opt_tol;        // ZRV_PARAM_NETEPOPT at the solve start
  double feas_tol;       // ZRV_PARAM_NETEPRHS at the solve start, tightened by the solve
  int64_t phase1_iters;
  int64_t iters;
  int32_t stop;          // stop request of the callback or a limit
  Stopwatch timer;       // time of the last solve
  int32_t num_infeas;    // tree arcs marked infeasible (phase 1)
  double obj_offset;     // constant added to the objective values
  double objval;         // objective with bound violations priced at +-1
  double objval_art;     // objective including artificial flows
  double sum_infeas;     // sum of infeasibilities of the current flows
};

// ---------------------------------------------------------------------------
// Object internals (network/netprim.cpp).

// 1 when net is not null and its self word points to it.
int net_is_valid(const NetworkProblem *net);
// 1 for the states 2 to 15: tree, flows and potentials are meaningful.
int net_has_solution(const NetworkProblem *net);
// 1 when the object is valid and either name set holds a name.
int net_has_names(const NetworkProblem *net);
// Empties the content (counts 0, sense 1, state 0, names cleared); the
// capacities, the name and the parameter copies stay.
void net_reset(NetworkProblem *net);
void net_clear_names(NetworkProblem *net);
// Replaces the problem name by a copy of name (none: no name).
int net_set_name(Environment *env, NetworkProblem *net, const char *name);
void net_set_quiet(NetworkProblem *net);
// Makes room for at least the given node and arc capacities.
int net_reserve(Environment *env, NetworkProblem *net, int64_t node_capacity, int64_t arc_capacity);
// Default names for every element of an unnamed, non-empty network (two
// warnings), so that names added next keep the network fully named.
int net_ensure_names(Environment *env, NetworkProblem *net);
// Drops a solution to state 1 (basis kept); leaves states 0 and 1 alone.
void net_drop_solution(NetworkProblem *net);

// ---------------------------------------------------------------------------
// Creation, copy and editing (network/netprim.cpp, network/netchg.cpp).
// Every core checks the object (1009) itself; the array checks of data
// checking are made by the exported functions before the core runs, while the
// cores always refuse node and arc indices outside the arrays.

NetworkProblem *net_create(Environment *env, const char *name, int *status);
// Frees *net_p when it is a valid object, clears the pointer and removes the
// object from env's object list; 0 always.
int net_free(Environment *env, NetworkProblem **net_p);
int net_copy(Environment *env, NetworkProblem *net, int objsen, int nnodes, const double *supply,
             const char *const *node_names, int narcs, const int *fromnode, const int *tonode, const double *low,
             const double *up, const double *obj, const char *const *arc_names);
int net_add_nodes(Environment *env, NetworkProblem *net, int nnodes, const double *supply,
                  const char *const *names);
int net_add_arcs(Environment *env, NetworkProblem *net, int narcs, const int *fromnode, const int *tonode,
                 const double *low, const double *up, const double *obj, const char *const *names);
int net_delete_nodes(Environment *env, NetworkProblem *net, int begin, int end);
int net_delete_arcs(Environment *env, NetworkProblem *net, int begin, int end);
// Deletes the elements marked 1; on return each given entry holds the new
// index or -1. Arcs that lose an endpoint go too.
int net_delete_set(Environment *env, NetworkProblem *net, int *whichnodes, int *whicharcs);
int net_chg_objsen(Environment *env, NetworkProblem *net, int objsen);
int net_chg_obj(Environment *env, NetworkProblem *net, int cnt, const int *indices, const double *obj);
int net_chg_bds(Environment *env, NetworkProblem *net, int cnt, const int *indices, const char *lu,
                const double *bd);
int net_chg_supply(Environment *env, NetworkProblem *net, int cnt, const int *indices, const double *supply);
int net_chg_arc_nodes(Environment *env, NetworkProblem *net, int cnt, const int *indices, const int *fromnode,
                      const int *tonode);
int net_chg_arc_name(Environment *env, NetworkProblem *net, int cnt, const int *indices,
                     const char *const *names);
int net_chg_node_name(Environment *env, NetworkProblem *net, int cnt, const int *indices,
                      const char *const *names);
// key 'a' or 'c': arc, 'n' or 'r': node; any other key does nothing.
int net_chg_name(Environment *env, NetworkProblem *net, int key, int index, const char *name);

// ---------------------------------------------------------------------------
// Queries, names and handles (network/netquery.cpp). Ranges are checked by
// the callers; an end below begin writes nothing. Costs come back times the
// sense (as the caller gave them).

int net_num_nodes(const NetworkProblem *net);
int net_num_arcs(const NetworkProblem *net);
int net_get_obj(Environment *env, NetworkProblem *net, double *obj, int begin, int end);
int net_get_lb(Environment *env, NetworkProblem *net, double *low, int begin, int end);
int net_get_ub(Environment *env, NetworkProblem *net, double *up, int begin, int end);
int net_get_supply(Environment *env, NetworkProblem *net, double *supply, int begin, int end);
int net_get_arc_nodes(Environment *env, NetworkProblem *net, int *fromnode, int *tonode, int begin, int end);
// The arcs touching nodes begin..end in compressed form; 1207 (surplus
// negative) when arcspace is short; with arcspace 0 it is the size query.
int net_get_node_arcs(Environment *env, NetworkProblem *net, int *arccnt_p, int *arcbeg, int *arc, int arcspace,
                      int *surplus_p, int begin, int end);
// Names in UTF-8 (64-bit space and surplus), as nameset_get_range.
int net_get_arc_names(Environment *env, NetworkProblem *net, char **names, char *store, int64_t space,
                      int64_t *surplus, int begin, int end);
int net_get_node_names(Environment *env, NetworkProblem *net, char **names, char *store, int64_t space,
                       int64_t *surplus, int begin, int end);
// Index of the arc (node) of that name, -1 when none has it; 1219 without names.
int net_get_arc_index(Environment *env, NetworkProblem *net, const char *name, int *index_p);
int net_get_node_index(Environment *env, NetworkProblem *net, const char *name, int *index_p);
// The problem name into buf (UTF-8), surplus = space - length - 1.
int net_get_prob_name(Environment *env, NetworkProblem *net, char *buf, int64_t space, int64_t *surplus);
// Name of arc i for messages: the stored name or the default "a<i+1>".
const char *net_arc_name(NetworkProblem *net, int i);
const char *net_get_name(const NetworkProblem *net);
// The 16-byte handle through a serializer, and its reading back: only a
// valid network object of env's root environment is accepted (1003).
int net_store_handle(Environment *env, void *serializer, NetworkProblem *net);
int net_load_handle(Environment *env, void *deserializer, NetworkProblem **net_p);

// ---------------------------------------------------------------------------
// Solution, basis and status (network/netsoln.cpp). Without a solution
// (states 0 and 1) the solution and basis queries answer 1262.

// Public solution status of the state (0 when there is none).
int net_get_stat(const NetworkProblem *net);
int net_solninfo(Environment *env, NetworkProblem *net, int *pfeas_p, int *dfeas_p);
// objsen times the objective (with artificial flows when NETDISPLAY is 2).
int net_get_objval(Environment *env, NetworkProblem *net, double *objval_p);
int net_get_x(Environment *env, NetworkProblem *net, double *x, int begin, int end);
int net_get_pi(Environment *env, NetworkProblem *net, double *pi, int begin, int end);
int net_get_slack(Environment *env, NetworkProblem *net, double *slack, int begin, int end);
int net_get_dj(Environment *env, NetworkProblem *net, double *dj, int begin, int end);
int net_solution(Environment *env, NetworkProblem *net, int *netstat_p, double *objval_p, double *x, double *pi,
                 double *slack, double *dj);
int net_get_base(Environment *env, NetworkProblem *net, int *astat, int *nstat);
// Stores the statuses unchecked; state 1, root -1.
int net_copy_base(Environment *env, NetworkProblem *net, const int *astat, const int *nstat);
// Iteration counts; 1217 (printed) and 0 in states 0 and 1.
int64_t net_get_itcnt_checked(Environment *env, NetworkProblem *net);
int64_t net_get_phase1cnt_checked(Environment *env, NetworkProblem *net);
// Checks and normalises the statuses: 0 when they count up to a basis,
// else 1262 with state 0.
int net_check_basis(NetworkProblem *net);
// Objective values of the current tree in the stored (minimization) sense.
void net_objective_values(const NetworkProblem *net, double *objval, double *objval_art, double *sum_infeas);
void net_compute_objective(NetworkProblem *net);
int net_get_infeas(Environment *env, NetworkProblem *net, double *infeas_p);
// 1 for the public statuses of a limit or an abort (10, 11, 13, 25).
int net_is_stop_status(int stat);

// ---------------------------------------------------------------------------
// The primal network simplex (network/netsimplex.cpp): records every outcome
// in the state and returns 0; a non-zero status is a failure (1001, 9034).
// The LP drivers (lp/optimizer_entries.cpp) call it through ZRVNETprimopt.
int net_solve(Environment *env, NetworkProblem *net, Stopwatch *sw);
