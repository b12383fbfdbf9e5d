// Conflict refiner: reduces an infeasible problem to a small infeasible set
// of its rows, bounds and other constraints, taken in groups that are kept
// or dropped together. This header holds the vocabulary shared by the
// refiner's files: member types, group statuses, the stored result and the
// queries that read it.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Member types of a group (the problem's constraint-type codes).
constexpr unsigned char CONFLICT_LOWER = 1;  // lower bound of a column
constexpr unsigned char CONFLICT_UPPER = 2;  // upper bound of a column
constexpr unsigned char CONFLICT_ROW = 3;    // linear row
constexpr unsigned char CONFLICT_QC = 4;     // quadratic constraint
constexpr unsigned char CONFLICT_SOS = 5;    // special ordered set
constexpr unsigned char CONFLICT_IND = 6;    // indicator constraint
constexpr int CONFLICT_LAST_EXT_TYPE = 9;    // the last type a caller may name
constexpr int CONFLICT_LAST_TYPE = 26;       // the last type of the internal tables

// Group statuses.
constexpr int32_t CONFLICT_EXCLUDED = -1;
constexpr int32_t CONFLICT_POSSIBLE = 0;
constexpr int32_t CONFLICT_POSSIBLE_LB = 1;
constexpr int32_t CONFLICT_POSSIBLE_UB = 2;
constexpr int32_t CONFLICT_MEMBER = 3;
constexpr int32_t CONFLICT_MEMBER_LB = 4;
constexpr int32_t CONFLICT_MEMBER_UB = 5;

// Solution statuses of a refinement.
constexpr int CONFLICT_STAT_FEASIBLE = 30;
constexpr int CONFLICT_STAT_MINIMAL = 31;
constexpr int CONFLICT_STAT_NON_MINIMAL = 32;
constexpr int CONFLICT_STAT_TIME_LIMIT = 33;
constexpr int CONFLICT_STAT_ITER_LIMIT = 34;
constexpr int CONFLICT_STAT_NODE_LIMIT = 35;
constexpr int CONFLICT_STAT_OBJ_LIMIT = 36;
constexpr int CONFLICT_STAT_MEM_LIMIT = 37;
constexpr int CONFLICT_STAT_ABORT = 38;
constexpr int CONFLICT_STAT_DETTIME_LIMIT = 39;

// Errors of the refiner.
constexpr int CONFLICT_ERR_NOT_AVAILABLE = 1719;
constexpr int CONFLICT_ERR_NOT_REPRODUCED = 1720;

// Algorithms (ZRV_PARAM_CONFLICTALG; 7 only from the MIP-start refiner).
constexpr int CONFLICT_ALG_AUTO = 0;
constexpr int CONFLICT_ALG_CHAIN = 1;
constexpr int CONFLICT_ALG_PROPAGATE = 2;
constexpr int CONFLICT_ALG_PRESOLVE = 3;
constexpr int CONFLICT_ALG_IIS = 4;
constexpr int CONFLICT_ALG_LIMITED = 5;
constexpr int CONFLICT_ALG_FULL = 6;
constexpr int CONFLICT_ALG_MIPSTART = 7;

// A grouped constraint list: group g holds members beg[g] to beg[g + 1] - 1
// (the last group up to m). The same form feeds the feasibility relaxation.
struct ConstraintGroups {
  int64_t g;
  int64_t m;
  const double *pref;
  const int64_t *beg;
  const int32_t *ind;
  const unsigned char *type;
};

inline int64_t groups_end(const ConstraintGroups *cg, int64_t g) { return g + 1 < cg->g ? cg->beg[g + 1] : cg->m; }

// Builds the stored form of a result (none for status 30) with the statuses
// normalised by the algorithm: only the exact algorithms, and the IIS-based
// one on a continuous problem, report proved members; the others report 0.
int conflict_result_build(Problem *lp, int conflict_status, int algorithm, int64_t iterations,
                          const ConstraintGroups *cg, const int32_t *gstat, ConflictResult **out);
// Frees the result in the slot and clears it; an empty slot is a no-op.
void conflict_result_free(ConflictResult **slot);
// Stores a result on the problem (the old one freed).
void conflict_result_attach(Problem *lp, ConflictResult *r);

// The rows and columns of the stored conflict (see ZRVgetconflict); every
// output may be null. The problem's solution status is written first, also
// without a stored result (then 1719).
int refine_get_conflict(Environment *env, Problem *lp, int *conflict_status, int *rowind, int *rowstat, int *rowcount,
                        int *colind, int *colstat, int *colcount);
// Row members and distinct bound columns not excluded; 1719 without a result.
int64_t refine_conflict_row_count(Environment *env, Problem *lp, int *status);
int64_t refine_conflict_col_count(Environment *env, Problem *lp, int *status);
// Statuses of groups begin to end (1200 after the range message).
int refine_get_conflict_ext(Environment *env, Problem *lp, int *gstat, int64_t begin, int64_t end);

// Whether a refinement of the problem treats this solution status as
// feasible (the shortcut of the entry points).
bool conflict_status_is_feasible(int solstat, int algorithm);
// The conflict status a solution status stands for when a test stops at a
// limit; 0 for any other status.
int conflict_limit_status(int solstat);

// A separate problem "<name>_conflict" holding the stored conflict: the
// rows not excluded, the columns with a kept bound or a coefficient in a
// kept row (objective 0), and, when the kept equality rows share columns,
// a last row "sum_eq" summing them (*sum_row 1). 1719 without a conflict.
int refine_build_conflict_problem(Environment *env, Problem *lp, Problem **out, int *sum_row);
