// The functions a MIP control callback calls while it runs: reading the
// node and the search, creating branches.
//
// Each takes the environment, the callback data the callback received and
// its where-from code. Callback data that is not the context of the call
// running on this thread counts as no callback data (3003), so stale or
// foreign pointers are never read. Checks in order: the environment with
// the problem searched (1002, 1806, 1804), the where-from code (1003), the
// callback data (3003), missing outputs (1004), then the function's own.
// Values indexed by columns are those of the problem searched; with
// ZRV_PARAM_MIPCBREDLP 0 and a presolved problem the mapping to the
// original problem is not available yet (1811).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipCbFrame;

// Node information of node index k (only 0, the node in process, outside
// node selection): items 201-211 and 220-222.
int mip_cb_get_nodeinfo(Environment *env, void *cbdata, int wherefrom, int64_t k, int which, void *result);
// The same for the node with sequence number s.
int mip_cb_get_seqinfo(Environment *env, void *cbdata, int wherefrom, int64_t s, int which, void *result);
// The problem the user sees, and the node LP.
int mip_cb_get_lp(Environment *env, void *cbdata, int wherefrom, Problem **out);
int mip_cb_get_nodelp(Environment *env, void *cbdata, int wherefrom, Problem **out);
// The node LP's objective value and solution values begin..end.
int mip_cb_get_nodeobjval(Environment *env, void *cbdata, int wherefrom, double *out);
int mip_cb_get_nodex(Environment *env, void *cbdata, int wherefrom, double *x, int begin, int end);
// Column types begin..end.
int mip_cb_get_ctype(Environment *env, void *cbdata, int wherefrom, char *types, int begin, int end);

// Rows that define a created branch: row r has the non-zeros begins[r] up
// to begins[r+1] (the last one up to nonzeros), its sense ('L', 'G', 'E', any
// case) and right-hand side. working: the rows are over the columns of the
// problem searched whatever the user sees.
struct BranchRows {
  int32_t count;
  int64_t nonzeros;
  const double *rhs;
  const char *senses;
  const int64_t *begins;
  const int32_t *columns;
  const double *values;
  bool working;
};

// Creates a child of the node in a branch callback from bound changes
// (column, 'L', 'U' or 'B', value; bounds of integer columns are rounded
// inwards, binary bounds that leave no value become an empty child) and
// rows (may be null) with the user's estimate and node handle; *seq (may be
// null) its sequence number. The search carries bound changes only: a row
// must state a bound of one integer or binary column (or hold trivially),
// else 1811. At most two children per call (1006); 1200 for a column out of
// range or a bad row begin, 1622 for a bad letter, -1215 and -1201
// (reported) for a bad row, 1121 for a row that cannot be carried to the
// problem searched; nothing is created on failure.
int mip_callback_create_branch(Environment *env, void *cbdata, int wherefrom, int count, const int *columns,
                               const char *letters, const double *values, const BranchRows *rows, double estimate,
                               void *handle, int64_t *seq);
// Creates a child equal to child i of the solver's own branching (1200
// outside a branch callback or for i out of range).
int mip_cb_branch_as_default(Environment *env, void *cbdata, int wherefrom, int i, void *handle, int64_t *seq);

// The incumbent's values begin..end (1217 without an incumbent, 3023 when it
// holds no vector); built once per call and kept in the context. Also
// answers inside an informational callback.
int mip_cb_get_incumbent(Environment *env, void *cbdata, int wherefrom, double *x, int begin, int end);
// The node's bounds as the node LP holds them, begin..end.
int mip_cb_get_nodelb(Environment *env, void *cbdata, int wherefrom, double *lb, int begin, int end);
int mip_cb_get_nodeub(Environment *env, void *cbdata, int wherefrom, double *ub, int begin, int end);
// Per column 0 when the node LP value is integral (or the column is
// continuous or fixed at an integer by the node), else 1.
int mip_cb_get_nodeintfeas(Environment *env, void *cbdata, int wherefrom, int *feas, int begin, int end);
// The run's branching priorities and directions (zeros without an order);
// either output may be NULL, not both.
int mip_cb_get_order(Environment *env, void *cbdata, int wherefrom, int *priority, int *direction, int begin,
                     int end);
// Sets the node in process's user handle; *old (may be null) the one it had.
int mip_cb_set_userhandle(Environment *env, void *cbdata, int wherefrom, void *handle, void **old);

// The rows of the solver's branch i in a branch callback: *rows and
// *nonzeros (may be null) the counts, begins, senses and right-hand sides
// written where given, columns and values while space lasts; *surplus =
// space - non-zeros, 1207 when negative.
int mip_cb_get_branch_constraints(Environment *env, void *cbdata, int wherefrom, int i, int *rows,
                                  int64_t *nonzeros, double *rhs, char *senses, int64_t *begins, int *columns,
                                  double *values, int64_t space, int64_t *surplus);
// The row count of the solver's branch i; the status through *status.
int mip_cb_branch_constraint_count(Environment *env, void *cbdata, int wherefrom, int i, int *status);

// One item of SOS i (member j where the item needs one): 240 type, 241
// member count, 242 satisfied by the node LP solution, 244 member column,
// 246 member weight, 247 number of sets.
int mip_cb_get_sosinfo(Environment *env, void *cbdata, int wherefrom, int i, int j, int which, void *result);
// One item of indicator constraint i: 260 their number (0 for a problem
// without them); the other items 1200, as no index is valid then.
int mip_cb_get_indicatorinfo(Environment *env, void *cbdata, int wherefrom, int i, int which, void *result);
// 2 when the node LP is unbounded with a solution, else 1 (cut callbacks).
int mip_cb_get_nodestat(Environment *env, void *cbdata, int wherefrom, int *stat);
// Up and down pseudo-costs begin..end (zeros without a table); either output
// may be NULL, not both.
int mip_cb_get_pseudocosts(Environment *env, void *cbdata, int wherefrom, double *up, double *down, int begin,
                           int end);
// The run's global bounds begin..end.
int mip_cb_get_globallb(Environment *env, void *cbdata, int wherefrom, double *lb, int begin, int end);
int mip_cb_get_globalub(Environment *env, void *cbdata, int wherefrom, double *ub, int begin, int end);
// Sets the user handle of node k of the numbering in a node-selection call;
// *old (may be null) the one it had.
int mip_cb_set_node_userhandle(Environment *env, void *cbdata, int wherefrom, int64_t k, void *handle, void **old);

// Adds a row (count non-zeros, sense 'L', 'G' or 'E' in any case) that holds
// wherever the search goes, from a cut, lazy-constraint or user-cut callback
// (where-from 106, 114, 115, 116): purge 0 keeps it, 1 and 2 let the search
// drop it (2 not for lazy constraints). It goes to the thread's new-cut
// pool of the run; the caller of the callback puts it on the node LP. 1003
// for a where-from, count or purge type not allowed, 3003, 1004 for missing
// arrays, -1215 and -1201 (reported) for a bad sense or column, 1121 for a
// row that cannot be carried to the problem searched.
int mip_cb_add_cut(Environment *env, void *cbdata, int wherefrom, int count, double rhs, int sense,
                   const int *indices, const double *values, int purge);
// The same for a row valid below the node in process: before the tree
// search (the root) it is added as a global row; below the root it is
// refused (1811).
int mip_cb_add_local_cut(Environment *env, void *cbdata, int wherefrom, int count, double rhs, int sense,
                         const int *indices, const double *values);

// The model's own lazy constraints at x, an integral point of the problem
// searched (columns of f's work problem; heuristic 1 for a heuristic's
// point): *cut_off is set when x breaks a row beyond the feasibility
// tolerance (absolute, on the row over the original columns, carried to
// the columns searched with the constant of the columns presolve removed).
// Each row broken is valid for the whole model: before the tree search, and
// for a heuristic's point, it goes to the thread's new-cut pool of the run;
// for the point of a node LP below the root it waits in the pending pool
// (mip_callback_rows_to_lp shares it into the run's pool and puts it on
// that LP unless the LP holds it already). 0, 1001, 1121 when a row cannot
// be carried to the problem searched (a lazy row is never dropped).
int mip_cb_model_lazy_rows(Environment *env, MipCbFrame *f, const double *x, int32_t heuristic, int32_t *cut_off);
// The cones of the run's record (a MIQCP searched in cone form) as lazy
// rows: the tangent row of every cone x breaks beyond the cone data's
// tolerance is handed on as a model lazy row is (cut type 25), and x is
// then cut off. 0 or 1001; nothing without cone data.
int mip_cb_cone_rows(Environment *env, MipCbFrame *f, const double *x, int32_t heuristic, int32_t *cut_off);
