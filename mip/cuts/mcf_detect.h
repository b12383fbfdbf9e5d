// Detection of multi-commodity network flow structure in a MIP: which rows
// conserve the flow of one commodity at one place (flow rows), how they
// group into commodities and nodes, which rows bound the joint flow of the
// commodities over an arc (capacity rows), and the connected networks they
// form. The multi-commodity-flow separator runs it once per solve state.
//
// The first stage (mcf_detect_commodities.cpp) scores the rows as flow rows,
// grows commodities from them with a consistent orientation, then scores
// and assigns the capacity rows and decides whether the arcs are directed.
// The second stage (mcf_detect_networks.cpp) forms nodes, drops weak
// commodities, gives every arc a tail and a head, adds arcs without a
// capacity row and splits the graph into networks.
//
// Conventions of a flow row: it serves through its lower side (read as a >=
// row, side 4) or its upper side (a <= row, side 8), and may enter its
// commodity flipped (negated). The sign of a row is +1 for side 8, -1 for
// side 4, negated when flipped and again when its commodity's orientation
// is -1; a column's coefficient times that sign is positive at the column's
// tail and negative at its head.
#pragma once
#include <cstdint>

#include "mip/cuts/mcf_network.h"

struct Environment;
struct Problem;
struct MipSolveRecord;
struct TickCounter;

// Flow flags of a row.
enum : uint8_t {
  MCF_ROW_LOWER = 1,      // finite lower side (not an L row, rhs above -1e20)
  MCF_ROW_UPPER = 2,      // finite upper side (not a G row, rhs below 1e20)
  MCF_ROW_BY_LOWER = 4,   // serves through its lower side
  MCF_ROW_BY_UPPER = 8,   // serves through its upper side
  MCF_ROW_FLIPPED = 0x10, // enters its commodity negated
  MCF_ROW_REJECTED = 0x20,
  MCF_ROW_REPEATS = 0x40, // capacity flags: a commodity occurs more than once
};

// The work record of one detection (one allocation, sized by m and n).
struct McfDetectWork {
  Environment *env;
  Problem *problem;
  MipSolveRecord *solve;
  int32_t m, n;
  // The MIP's row-wise copy (structural entries) and the problem's
  // column-wise matrix, sides and types.
  const int64_t *row_begin;
  const int64_t *row_end;
  const int32_t *row_cols;
  const double *row_values;
  const int64_t *col_begin;
  const int32_t *col_count;
  const int32_t *col_rows;
  const double *col_values;
  const double *rhs;
  const char *sense;
  const char *ctype;
  double *duals;            // m: of the relaxation's LP solution (0 without one)
  uint8_t *flow_flags;      // m
  double *row_scale;        // m: 1/|a| of a flow candidate
  double *flow_score;       // m
  uint8_t *cap_flags;       // m: side bits, 4/8 capacity row, 0x20, 0x40
  double *cap_score;        // m
  int32_t *cap_repeat;      // m: most columns of one commodity in the row
  int32_t *flow_cand;       // m, by score
  int32_t flow_count;
  int32_t *cap_cand;        // m, by score
  int32_t cap_count;
  uint8_t *col_dir;         // n: bit 1 mark A (met positive), bit 2 mark B
  int32_t commodities;      // numbers given out
  int32_t deleted;          // of them deleted
  int32_t *comm_flag;       // m: extraction 1 with an inequality row; later orientation +-1
  int32_t *col_commodity;   // n
  int32_t *row_commodity;   // m
  int32_t *col_arc;         // n: -1 none, -2 not met by the uncapacitated-arc search
  int32_t *row_arc;         // m: the arc of a capacity row
  int32_t *row_node;        // m
  int32_t *arc_tail;        // m + n
  int32_t *arc_head;        // m + n
  int32_t *col_tail;        // n: endpoint cache, -2 not computed
  int32_t *col_head;        // n
  int32_t *node_first_out;  // m
  int32_t *node_first_in;   // m
  int32_t *arc_next_out;    // m + n
  int32_t *arc_next_in;     // m + n
  int32_t *stack;           // n
  int32_t stack_count;
  int32_t arcs;
  int32_t nodes;
  double inconsistency_sum;
  double *arc_inconsistency;  // m + n
  int32_t *arc_capacity_row;  // m + n
  uint8_t *col_mark;          // n
  int32_t *node_work;         // m: zero at creation
  int32_t *node_work2;        // m
  int32_t arc_type;           // 0 undecided, MCF_ARCS_DIRECTED, MCF_ARCS_UNDIRECTED
  int32_t abandon;            // extraction gave up
  // Scratch of the stages.
  int32_t *row_work;          // m
  int32_t *col_work;          // n
  int32_t *comm_work;         // m
  int32_t *comm_work2;        // m
  double *comm_value;         // m
  double *node_value;         // m
  double *node_value2;        // m
  double *arc_value;          // m + n
  int32_t *arc_work;          // m + n
  TickCounter *ticks;
};

// Allocates the record for the problem (LP data) and the solve record's row
// copy, every column's arc and every row's arc and node -1, and reads the
// row duals of the relaxation (zeros without a solution). 0 or ZRVERR_NO_MEMORY.
int mcf_detect_work_create(Environment *env, Problem *problem, Problem *relaxation, MipSolveRecord *solve,
                           McfDetectWork **out);
void mcf_detect_work_free(McfDetectWork **work);

// First stage. Scoring lists the candidates (none: no network).
void mcf_score_flow_rows(McfDetectWork *W);
// The orientation option of row for commodity k: 0 none, else side bits 1
// (lower) and/or 2 (upper), with MCF_ROW_FLIPPED when the row enters
// flipped; *needs_flip when the commodity must be flipped to take it.
void mcf_row_orientation(McfDetectWork *W, int32_t row, int32_t k, int32_t *option, int32_t *needs_flip);
// Removes commodity k (its rows, count of them, and their columns).
void mcf_commodity_delete(McfDetectWork *W, int32_t k, const int32_t *rows, int32_t count, int32_t *rows_removed,
                          int32_t *cols_removed);
// Grows the commodities; sets W->abandon when nothing usable is left. 0 or
// ZRVERR_NO_MEMORY.
int mcf_extract_commodities(McfDetectWork *W);
int mcf_score_capacity_rows(McfDetectWork *W);
void mcf_assign_capacity_rows(McfDetectWork *W);

// Second stage: 0 or ZRVERR_NO_MEMORY each.
int mcf_identify_nodes(McfDetectWork *W);
int mcf_prune_commodities(McfDetectWork *W);
// Tail and head of every capacity arc; *average the inconsistency per
// capacity row, or 1e75 when it passed 0.2 on the way.
int mcf_identify_arcs(McfDetectWork *W, double *average);
int mcf_add_uncapacitated_arcs(McfDetectWork *W);
// The tail and head node of column j (-1 when unknown), cached.
int mcf_column_endpoints(McfDetectWork *W, int32_t j, int32_t *tail, int32_t *head);
// The network of a component (its nodes and arcs in list order): 0 or ZRVERR_NO_MEMORY.
int mcf_network_build(McfDetectWork *W, const int32_t *nodes, int32_t node_count, const int32_t *arcs,
                      int32_t arc_count, McfNetwork **out);

// The two inconsistency limits of a ZRV_PARAM_MCFCUTS level: a network's and
// the detection's average.
void mcf_inconsistency_limits(int32_t level, double *network_limit, double *detection_limit);

// Detects the networks of the problem: 0 with *out a list (possibly empty:
// nothing found), ZRVERR_NO_MEMORY, or the mapped status of a termination request; on a
// failure nothing is left allocated and *out is null. The caller frees the
// list with mcf_network_list_free.
int mcf_detect_networks(Environment *env, Problem *problem, Problem *relaxation, MipSolveRecord *solve,
                        McfNetworkList **out);
