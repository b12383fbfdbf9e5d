// Separator "flow paths": path inequalities of fixed-charge networks.
//
// Node rows are flow-conservation rows: sense 'L' or 'E', every entry a
// fixed column or an arc (a non-binary column with lower bound >= 0) with
// coefficient +1 (a plus-arc: flow into the node) or -1 (a minus-arc). An
// arc may be switched on by a binary z through a variable upper bound
// x <= u z (the implication table's binary-link map). From every model row
// the separator grows a path of at most 10 node rows, each next node fed by
// a minus-arc of the current one and chosen by the largest gain, and states
// for it
//     sum_{kept inflow arcs j} x_j - sum S_f(j) z_j - sum_{L} x_j <= h,
// S_f the demand left downstream of the arc's node f, L the outflow arcs
// not replaced by their bounds, h the downstream demands of inflow arcs
// without a binary. With its row sides, every summed row limits the flow
// entering the path from node f on to the downstream demand plus what
// leaves; an arc whose binary is 0 carries nothing.
//
// The column classes and node-row flags are computed once per cut kernel
// and kept in its flow-path work slots (family CUT_FAMILY_PATH); the
// kernel's path_cache_valid says they are current. Cuts go to the thread's
// pool as CutType::FlowPaths with tag 1, sense 'L'.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct MipControl;
struct CutKernelWork;
struct CutPoolSet;

// The model the paths are grown in: m rows, n columns with types and root
// bounds, the column-wise and the row-wise matrix (structural entries), the
// row sides, the point x and the binary-link map (one entry per column: the
// binary bounding it from above, or -1).
struct FlowPathModel {
  int32_t n, m;
  const char *ctype;
  const double *lb, *ub;
  const int64_t *col_begin;
  const int32_t *col_count;
  const int32_t *col_row;
  const double *col_value;
  const int64_t *row_begin;
  const int64_t *row_end;
  const int32_t *row_col;
  const double *row_value;
  const double *rhs;
  const char *sense;
  const double *x;
  const int32_t *link;
};

// The inflow candidates of a path: column, ratio (x of its binary, or 1),
// node position, and a note per candidate the gain evaluation uses (all 0
// between calls).
struct FlowPathInflow {
  int32_t *column;
  double *ratio;
  int32_t *position;
  double *note;
  int32_t count;
};

// Column marks: a column's class while it is not on the path, else
// 8 * position + kind.
enum : int32_t {
  FLOWPATH_ARC = -3,
  FLOWPATH_EXCLUDED = -2,
  FLOWPATH_FIXED = -1,
  FLOWPATH_PLUS = 1,   // plus-arc of the node at the position
  FLOWPATH_MINUS = 2,  // minus-arc of the node at the position, an outflow candidate
  FLOWPATH_INNER = 3,  // an arc between two nodes of the path
  FLOWPATH_OUT = 4,    // plus-arc of an earlier node met again as a minus-arc: an outflow candidate
};
constexpr int32_t kFlowPathMaxNodes = 10;

// Whether row can be appended to a path of length k (0) or not (1); its
// gain in *gain. demand: the cumulative demands D(0..k).
int flowpath_node_gain(int32_t row, const FlowPathModel *model, const int32_t *marks, FlowPathInflow *inflow,
                       const double *demand, int32_t k, double *gain, TickCounter *ticks);

// The path inequality of the path grown from start_row (at most max_nodes,
// at least min_nodes nodes) into ind and val (n entries each; binary_pos, n
// entries all -1, is left so), *count 0 when there is no cut. threshold:
// negative t asks a violation above |t| and above |t| per entry, t >= 0 a
// violation above t. 0, ZRVERR_NULL_POINTER without a kernel or a model array, ZRVERR_NO_MEMORY, or
// ZRVERR_BAD_ARGUMENT for a start row outside the model or a kernel smaller
// than it.
int flowpath_build_cut(CutKernelWork *kernel, const FlowPathModel *model, int32_t start_row, double threshold,
                       int32_t max_nodes, int32_t min_nodes, int32_t *binary_pos, int32_t *count, double *rhs,
                       int32_t *ind, double *val, TickCounter *ticks);

// One pass over every model row under the budgets. x: the node point of the
// problem's columns. Nothing (0) without a link map, row copy or root
// bounds, with a budget below 1 or without rows. Outputs are written on
// every return. 0, ZRVERR_NO_MEMORY, ZRVERR_NULL_POINTER (no kernel), or the pool's status.
int flowpath_cuts_separate(Environment *env, Problem *problem, const double *x, MipControl *control,
                           MipSolveRecord *rec, CutKernelWork *kernel, int64_t cut_budget, int64_t nonzero_budget,
                           CutPoolSet *pools, int32_t thread, int32_t *cuts, int64_t *nonzeros);
