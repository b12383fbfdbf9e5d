// Installing an open node's sub-problem on a thread's node LP.
//
// The node LP's rows are the base rows of the MIP followed by extra rows
// (global cuts, local cuts, rows of local implications). The thread's
// control record names what the node LP differs in from the root: the
// current bound-change list, the implied-change list of the indicators, the
// local cut and implication lists with their rows, and the second
// bound-change list. Installation moves the node LP from that state to the
// node's: changed columns get their root bounds back, the node is unpacked,
// its changes are applied without ever loosening a root bound, and the
// node's stored basis and row values follow the extra rows to their new
// places. Local rows: the current local cuts and implication rows past the
// prefix they share with the node's lists are deleted, the node's past that
// prefix are added, so that the node LP holds the base rows, the global cut
// rows and exactly the local rows of the node (its own and its ancestors').
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BbNode;
struct IndicatorData;
struct MipControl;
struct MipData;
struct MipSolveRecord;
struct Problem;
struct SubproblemLists;

// Installs the node's sub-problem; root bounds unscaled, one per column of
// the node LP. 0, 1001 on memory, or the status of the step that failed
// (the control record's lists then describe what the node LP holds).
int mip_node_subproblem(Environment *env, Problem *mip_problem, MipSolveRecord *solve, Problem *node_lp,
                        MipData *mip, const char *ctype, const IndicatorData *ind, const double *root_lb,
                        const double *root_ub, BbNode *node);


// In a search of several workers, gives a node just packed from the node LP
// the shared cuts of the LP's global rows (lists: the local rows it was
// packed with), so that any worker can place the node's stored row
// statuses. Nothing with one worker, for a node without a stored basis, or
// before the worker's first installation (which tells the worker's record
// the base rows); a failure only leaves the node without them.
void mip_node_keep_row_ids(Environment *env, MipSolveRecord *solve, Problem *node_lp, MipData *mip,
                           const SubproblemLists *lists, BbNode *node);

// How the extra rows of the LP a node was packed from match those of the
// node LP now. Rows are LP row indices; the extra rows start at base_rows.
// The node's cut and implication rows are increasing; implication k of the
// current list is the node's implication at impl_position[k] (k itself
// without a map). row_map: per current extra row, the index of the current
// cut or implication it holds, -1 for any other extra row. other_rows, when
// given, names per old extra row that is neither a cut nor an implication
// of the node (in row order; other_count of them) the LP row that holds the
// same shared cut now, -1 for none; without it those rows go in order into
// the current extra rows the map marks -1 (right on the worker that packed
// the node, whose other extra rows only grow at their end).
struct ExtraRowMatch {
  int32_t base_rows;
  int32_t old_extra;  // extra rows when the node was packed
  int32_t extra;      // extra rows now
  int32_t node_cut_count;
  const int32_t *node_cut_rows;
  int32_t cut_count;
  const int32_t *cut_rows;
  int32_t node_impl_count;
  const int32_t *node_impl_rows;
  int32_t impl_count;
  const int32_t *impl_rows;
  const int32_t *impl_position;
  const int32_t *row_map;
  int32_t other_count;
  const int32_t *other_rows;
};

// Carries row statuses over to the new row order: saved holds the statuses
// of the old extra rows (old_extra entries); every current extra row of
// statuses becomes basic, then takes the saved status of its old row. Base
// rows are not touched; no walk leaves the arrays.
void mip_node_remap_row_statuses(const ExtraRowMatch *m, const int32_t *saved, int32_t *statuses);
// The same for a per-row double array (norms, duals, activities): its old
// extra rows are copied, every current extra row is set to the right-hand
// side (negated for a 'G' row when senses are given) or, without one, to
// default_value, then filled from the copy. 1001 when the copy cannot be
// had (the array is then unchanged).
int mip_node_remap_row_values(const ExtraRowMatch *m, double default_value, const char *senses, const double *rhs,
                              double *values, TickCounter *ticks);
