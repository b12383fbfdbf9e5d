// Unpresolve: carries the result an optimizer found for the reduced problem
// back to the problem the user gave. The reduced solution and basis are
// mapped into the original space through the row and column maps of the
// presolve record, then the record walk undoes every reduction from the
// newest postsolve record to the oldest, supplying the values, duals,
// reduced costs and statuses the reductions took away.
//
// Sign conventions of the walk: duals and reduced costs are those of the
// minimisation form (the caller's values times the objective sense factor s),
// slacks are right-hand side minus activity for every row. Basis statuses:
// 0 at lower, 1 basic, 2 at upper, 3 free nonbasic, -1 not known.
//
// Callers: the LP drivers (unpresolve_solution after the reduced solve), the
// uncrush of vectors, the conic and MIP unpresolve.
#pragma once
#include <cstdint>

#include "presolve/postsolve/postsolve_records.h"

struct Problem;
struct PackedSparseVector;

// The cone mode of the walk (problems with quadratic constraints and cones):
// the reduced cost of a column is carried in two arrays, the walk's dj (the
// work array) and second, which collects the part tied to cone and
// quadratic-constraint multipliers; the cone records rebuild the duals of
// cone members and the dual vector of every quadratic constraint. The work
// data at the end are allocated on first use and released by
// postsolve_cone_release.
struct PostsolveConeWalk {
  double *second;                  // per column of the original problem
  const double *cone_duals;        // per cone of the reduced problem
  const double *qc_duals;          // per quadratic constraint (or bound row) of the reduced problem,
                                   // the caller's sign; kind 28 reads it
  PackedSparseVector *gradients;   // per quadratic constraint of the original problem
  int32_t gradient_count;
  int32_t columns;                 // columns of the original problem (size of the set)
  int64_t stage_size;              // positions of the stage and norm arrays
  int status;                      // 1001 once a work array could not be had; the walk stops
  const PostsolveRecord *predecessor;  // the record undone just before the current one
  // The marked sparse set: positions in use, a mark and a value per column.
  int32_t *set_list;
  uint8_t *set_mark;
  double *set_val;
  int32_t set_count;
  int set_pending;
  // Values staged per position (kinds 37, 38) and the norms of fixed
  // members (kind 41; mark 1 a plain, 2 a complemented column).
  double *stage;
  uint8_t *stage_mark;
  double *norm;
  uint8_t *norm_mark;
};

// Everything one walk reads and writes; vectors are in the original space
// (columns with range columns) and any of them may be null when not wanted.
struct PostsolveWalk {
  double *x;
  double *slack;
  double *pi;
  double *dj;
  int32_t *cstat;
  int32_t *rstat;
  int solution_mode;        // 1: no basis is rebuilt; 0: the statuses are the basis
  int dual_feasible;        // the reduced solution was dual feasible
  double sense;             // +1 minimise, -1 maximise
  double epopt;             // optimality tolerance
  int restricted;           // the reduced problem is kept in step with edits
  const int32_t *col_map;   // original column -> reduced column, negative when removed
  const double *orig_lb;    // the original problem's bounds in the caller's units
  const double *orig_ub;
  int inexact_duals;        // set by the walk for records it cannot undo exactly
  uint64_t work;            // work done, charged by the caller
  PostsolveConeWalk *cone;  // the cone mode, null outside it
  // Entries of x and dj, and of pi and slack, for the kinds whose indices
  // may lie past the working problem (0: not told, nothing is checked).
  int64_t col_room;
  int64_t row_room;
};

// Walks the records from head (newest) to the oldest. Records of unknown kind
// are skipped and set inexact_duals.
void postsolve_walk(const PostsolveRecord *head, PostsolveWalk *w);

// The kind's own undo of r as outside the cone mode.
void postsolve_undo_plain(const PostsolveRecord *r, PostsolveWalk *w);
// The kind's own undo of r without its dual and status parts (x and slack
// only).
void postsolve_undo_primal(const PostsolveRecord *r, PostsolveWalk *w);

// The cone mode's undo of r when its kind has one (the conic kinds and the
// dual part of some linear kinds); false leaves r to the plain rules.
bool postsolve_cone_undo(const PostsolveRecord *r, PostsolveWalk *w);

// After a walk in the cone mode: combined (when given) receives the work
// array, then combined and the work array both add second; dj (when given
// and not the work array) receives the work array, and every entry (j, g)
// of a quadratic constraint's gradient (when given) adds g to dj[j].
void postsolve_cone_finish(PostsolveWalk *w, double *combined, double *dj, int32_t columns);

// Allocates, only when *list is still null, a list of size positions and a
// zeroed mark and value per position. 0 or 1001 (nothing left allocated).
int postsolve_cone_work_alloc(int32_t **list, uint8_t **marks, double **values, int64_t size);

// Frees the work data of the cone mode (not the caller's arrays).
void postsolve_cone_release(PostsolveConeWalk *c);

// Undo of the multiple-of-an-equality-row record (PSR_ROW_COMBINATION),
// defined by the sparsification that pushes it; until then such records are
// treated as unknown.
void postsolve_undo_row_combination(const PostsolveRecord *rec, PostsolveWalk *w);

// The walk on the presolve record of lp: the main stack undone on the given
// vectors (any may be null; column statuses need pi and dj). fill_fixed sets
// columns removed at an original bound to that bound (and, with duals, their
// reduced costs), and then recomputes all slacks from x. Returns 0, 1001, or
// the status of the slack recomputation.
int postsolve_undo_records(Environment *env, Problem *lp, int32_t *rstat, int32_t *cstat, double *x, double *slack,
                           double *pi, double *dj, int solution_mode, int fill_fixed, int dual_feasible);
// The same walk in solution mode over vectors longer than the working
// problem: col_room entries of x and dj, row_room of slack and pi (the way
// back of a cone form, whose records name columns and rows past it).
int postsolve_undo_records_sized(Environment *env, Problem *lp, double *x, double *slack, double *pi, double *dj,
                                 int fill_fixed, int dual_feasible, int64_t col_room, int64_t row_room);

// The same walk in the cone mode (solution mode, no statuses). cone gives
// the cone and quadratic-constraint duals of the reduced problem, the
// gradient vectors to fill (one per quadratic constraint of lp) and the
// stage size; the walk sets up its two reduced-cost arrays (with a reduced
// problem in cone form, or none, the mapped reduced costs in dj are the
// cone part), and on return dj holds the whole reduced costs plus the
// gradients, combined (when given) the reduced costs with the cone part.
// The cone's work data are released. col_room and row_room as for the sized
// walk (0: the working problem's). 0, 1001, or the status of the slack
// recomputation.
int postsolve_undo_records_cone(Environment *env, Problem *lp, double *x, double *slack, double *pi, double *dj,
                                PostsolveConeWalk *cone, double *combined, int fill_fixed, int64_t col_room = 0,
                                int64_t row_room = 0);

// Entry of every optimizer that presolved: mode 0 and -1 rebuild a basis and
// install it as the start of lp, 1 rebuilds the solution into lp's solution
// record, 2 and 3 hand over to the MIP and cone unpresolve; other modes act
// as 1 without statuses.
int unpresolve_solution(Environment *env, Problem *lp, int32_t mode);
// The LP work of modes -1, 0 and 1 with the mapped statuses.
int unpresolve_lp(Environment *env, Problem *lp, int32_t mode, int32_t *rstat, int32_t *cstat);
// Reduced vectors into the original space: kept rows and columns take their
// reduced values (duals and reduced costs times s), removed ones 0. Any output
// may be null; an input is read only for a present output.
void unpresolve_scatter_solution(const int32_t *col_map, const int32_t *row_map, int32_t n, int32_t m, double *x,
                                 double *pi, double s, double *slack, double *dj, const double *x_in,
                                 const double *pi_in, const double *slack_in, const double *dj_in,
                                 TickCounter *ticks);
// Rows of ranged rows after a walk: a ranged row that is not basic takes its
// range column's status (basis only); a removed range column takes its row's
// slack into its value.
void unpresolve_finish_range_columns(int solution_mode, Problem *lp, int32_t *rstat, int32_t *cstat, double *x,
                                     double *slack, const int32_t *col_map, int32_t m, TickCounter *ticks);

// The unpresolve of mode 2 (the MIP's), of mode 3 (cone form) and of a QP
// presolved in QP mode go through hooks their owners install
// (presolve/driver/higher_layer_services.h); until then they answer ZRVERR_UNSUPPORTED.
