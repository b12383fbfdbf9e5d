// The records of a feasibility relaxation run: what the relaxed problem's
// added columns stand for, the record that puts the problem back, the
// saved point and the start carried across the change.
#pragma once
#include <cstdint>

#include "analysis/conflict.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"

constexpr double RELAX_INF = 1e20;
// The mode cannot change the problem's type (fixed and node types).
constexpr int RELAX_ERR_PROBLEM_TYPE = 1022;

// Kinds of the columns of the relaxed problem.
constexpr char RELAX_OWN = 'O';      // a column of the problem
constexpr char RELAX_ROW_UP = 'L';   // +1 in a row
constexpr char RELAX_ROW_DOWN = 'R'; // -1 in a row
constexpr char RELAX_RANGE = 'r';    // the far end of a ranged row
constexpr char RELAX_LOWER = 'l';
constexpr char RELAX_UPPER = 'u';
constexpr char RELAX_QC = 'Q';       // a quadratic constraint
constexpr char RELAX_GROUP = 'G';
constexpr char RELAX_COUNT = 'i';    // counting binary of the number modes

// The relaxation modes.
constexpr int RELAX_MODE_SUM = 0;
constexpr int RELAX_MODE_COUNT = 2;
constexpr int RELAX_MODE_SQUARES = 4;
constexpr int RELAX_MODE_LAST = 5;
inline bool relax_mode_two_phase(int mode) { return mode % 2 == 1; }
inline int relax_mode_pair(int mode) { return mode / 2; }

// The input of one run: the plain preferences or the groups.
struct RelaxInput {
  const double *rhs;
  const double *rng;
  const double *lo;
  const double *up;
  const double *qc;
  const ConstraintGroups *groups;  // null for the plain form
  int mode;
};

// What the added columns stand for, and the weight each carries in the
// measure.
struct RelaxationMap {
  int32_t n;        // columns before the relaxation
  int32_t m;        // rows before the relaxation
  int32_t ncols;    // columns of the relaxed problem
  int32_t cap;      // room of the arrays
  char *kind;       // per column
  int32_t *origin;  // per column: the row, column or group it stands for
  double *weight;   // per column
  int32_t *group_col;  // grouped form: per group, its weighted column or -1
  double max_weight;   // the largest reciprocal preference
};

// The problem's own data that the relaxation changes.
struct ProblemSnapshot {
  int32_t n;
  int32_t m;
  int32_t type;
  int32_t objsense;
  double offset;
  int64_t counts[CONFLICT_LAST_TYPE + 1];  // constraint counts of types 4..26
  double *lb;
  double *ub;
  double *obj;
  char *sense;
  int32_t *idx;  // 0 .. max(n, m) - 1, for the restore's editor calls
  char *code;
  int64_t qnz;  // -1 without a quadratic objective
  int64_t *qbeg;
  int32_t *qcnt;
  int32_t *qind;
  double *qval;
};

// A point of the relaxed problem kept across the restore.
struct SavedSolution {
  int32_t status;
  double objective;
  double *x;  // n values
  int32_t *cstat;  // a basis mapped onto the problem's own columns and rows, or null
  int32_t *rstat;
  // MIP: the counters of the solve that found the point and the node it was
  // found at.
  bool has_counters;
  MipRunCounters counters;
  int64_t node_number;
};

// Sizing pass: the column and row totals (an upper bound of what the
// builders add) and the largest reciprocal preference. 1212 for a member
// type the relaxation does not take; 1811 for an item it cannot relax yet.
int relax_size(Environment *env, Problem *lp, const RelaxInput *in, int64_t *nc, int64_t *nr, double *max_weight);
int relax_map_create(Problem *lp, int64_t nc, const RelaxInput *in, RelaxationMap *map);
void relax_map_free(RelaxationMap *map);
// Adds the relaxation columns and rows, the counting binaries and the
// measure of the mode (the objective replaced).
int relax_build(Environment *env, Problem *lp, const RelaxInput *in, RelaxationMap *map);

int problem_snapshot_take(Environment *env, Problem *lp, ProblemSnapshot *snap);
// The problem's own objective, sense, offset, quadratic objective and type.
int snapshot_restore_objective(Environment *env, Problem *lp, const ProblemSnapshot *snap);
// Puts the problem back and frees the snapshot (every step runs; the first
// failure is returned).
int problem_snapshot_restore(Environment *env, Problem *lp, ProblemSnapshot *snap);
void problem_snapshot_free(ProblemSnapshot *snap);

// The solution of the relaxed problem's first n columns; a basic solution
// of a continuous problem also gives the basis mapped onto the problem
// before the relaxation (map and groups given; groups null in the plain
// form).
int relax_save_solution(Environment *env, Problem *lp, int32_t n, SavedSolution *out,
                        const RelaxationMap *map = nullptr, const ConstraintGroups *groups = nullptr);
void relax_saved_free(SavedSolution *s);
// 1 when x (every column of the relaxed problem) satisfies the problem's
// own bounds, rows and general constraints.
int relax_point_unrelaxed(Environment *env, Problem *lp, const ProblemSnapshot *snap, const double *x);
// The problem's own objective at x (restored problem).
double relax_own_objective(Environment *env, Problem *lp, const double *x);
// Installs the point as the restored problem's solution with the status and
// objective value given: solution record and start of a continuous problem,
// incumbent and one MIP start of a MIP.
int relax_install(Environment *env, Problem *lp, const SavedSolution *s);

// The start of the relaxed problem: the problem's first MIP start when it
// sets every column, else the incumbent of a MIP holding one. *feasible: the
// problem's current solution is feasible.
struct RelaxStart {
  int32_t count;
  int32_t *ind;
  double *val;
};
int relax_start_build(Environment *env, Problem *lp, int advind, RelaxStart *start, bool *feasible);
// Installs the start on the relaxed problem (integer columns only, rounded).
int relax_start_install(Environment *env, Problem *lp, const RelaxStart *start);
void relax_start_free(RelaxStart *start);
