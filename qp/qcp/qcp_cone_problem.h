// The reduced problem of a continuous problem with convex quadratic items in
// the form the conic barrier solves: every quadratic item turned into linear
// equality rows, new columns and one second-order cone (sum of the squares of
// its members at most the square of its nonnegative head), every other bound
// of a cone column a row, and every column outside the cones nonnegative
// (shifted or reflected onto [0, ...), or a free one in a cone of its own);
// or the same cones with the bounds left on the columns, for a MIP's search.
// The problem's columns keep their indices, so its values (after the shifts)
// are the reduced problem's first ones; and the map back of the solution.
#pragma once
#include <cstdint>

#include <vector>

struct Environment;
struct Problem;
struct QcPresolveSet;
struct SolutionRecord;
struct ConeVector;

// One change of the build, in the columns and rows of the reduced problem:
// - QCP_MOVE_SHIFT: index j, x = value + x'; index -j-1, x = value - x'.
// - QCP_MOVE_BOUND_ROW: index -j-1 for a lower bound, j for an upper one,
//   held by row (entry 1 on j); value the bound; outside 1 when j lies in
//   no cone.
// - QCP_MOVE_HEAD: the cone of item index (-2 the objective's) got the head
//   column col with row (head <= value).
// - QCP_MOVE_MEMBER: the cone of item index got the member column col with
//   row (col >= value, the root of its constant).
enum QcpMoveKind : int32_t { QCP_MOVE_SHIFT, QCP_MOVE_BOUND_ROW, QCP_MOVE_HEAD, QCP_MOVE_MEMBER };
struct QcpConeMove {
  int32_t kind;
  int32_t index;
  int32_t col;
  int32_t row;
  double value;
  int32_t outside = 0;
};

// What becomes of the bounds of the columns.
// - QCP_FORM_KEEP_COLUMNS: no column moves (a companion whose columns must
//   stay those of lp): the bounds of cone columns are rows, a column outside
//   the cones keeps a lower bound 0 with its upper bound a row, and any other
//   gets its bounds as rows and a cone of its own.
// - QCP_FORM_SHIFT: as above, but columns outside the cones are moved onto
//   [0, ...) (x = L + x', or x = U - x' for a column with only an upper
//   bound), which the way back undoes.
// - QCP_FORM_MIP: the form a branch and bound searches: every bound stays on
//   its column, cone columns' too (a head's lower bound is raised to 0), and
//   nothing is shifted or reflected, so an integer column keeps its integral
//   values and the bounds branching changes are the column's own. A free
//   column outside the cones still gets a cone of its own.
enum QcpFormMode : int { QCP_FORM_KEEP_COLUMNS = 0, QCP_FORM_SHIFT = 1, QCP_FORM_MIP = 2 };

// *out receives the reduced problem of lp (its own object, for the caller to
// free) and *map one block (mem_alloc, the caller's) that tells where the
// rows and the cone columns of the reduced problem come from. The range
// columns of ranged rows are columns of the reduced problem like the others.
// 0, 1001, 1811 (an item the convexity rules should have refused) or, when
// primal (primal reductions allowed), 1117 for a quadratic constraint with
// no point (sum of squares at most a negative number). p1100: the cone
// rewrite flags (bit 0 the second row of the rotated form over the linear
// part, bit 1 no scaling of it). mode: a QcpFormMode.
//
// moves, when given, receives what the build changed that the way back must
// undo, for a caller that undoes it through records of its own (presolve):
// the shifts, the bounds moved into rows, and the heads and members given to
// cones without head or with a positive constant. A cone of one entry then
// stays a cone (presolve turned those into bounds already), so no column's
// bound belongs to a constraint.
int qcp_cone_problem_build(Environment *env, Problem *lp, const QcPresolveSet *set, int32_t p1100, int primal,
                           int mode, Problem **out, void **map, std::vector<QcpConeMove> *moves = nullptr);

// The solution of the reduced problem red mapped onto lp's solution record:
// primal values, row slacks, the objective from the values and the
// feasibility flags of red; with duals (and the map of the build), the row
// duals, the reduced costs and the dual vector of every quadratic
// constraint, else none. 0 or 1001.
// by_records: the build's moves are undone by the caller's records, so the
// values stay those of red's columns and the reduced costs hold neither the
// bound rows' duals nor the reflections' signs.
int qcp_cone_problem_uncrush(Environment *env, Problem *lp, Problem *red, const void *map, int duals,
                             int by_records = 0);

// The dual vectors of the quadratic constraints (items of them, mem_alloc
// blocks the record takes over) replace those s held.
void qcp_store_dual_vectors(SolutionRecord *s, ConeVector *vec, int32_t items);
