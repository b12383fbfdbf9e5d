// The conflict harness: turns the problem itself into a feasibility problem
// whose rows and bounds are switched off and on by bound changes, and puts it
// back exactly afterwards. The objective (a quadratic one too, the problem
// type going from QP to LP and MIQP to MILP) becomes 0 and each row gets a slack
// column fixed at 0: freeing the slack drops the row.
#pragma once
#include "analysis/conflict.h"

struct MipStartSet;
struct SosStore;

// The constraints of one kind (special ordered sets and the kinds of the
// general-constraint store) as they were at the start: relaxing deletes a
// member from the problem, enforcing adds a copy back at the end of its
// kind, so positions move; the map follows them and the restore rebuilds
// the kind whenever it is not the identity.
struct ConflictKindSlot {
  int32_t saved;    // constraints at the start
  int32_t current;  // constraints in the problem now
  int32_t *pos;     // saved index -> current position, -1 while relaxed
  void **records;   // store kinds: copies of the constraints
  SosStore *sets;   // special ordered sets: a copy of the set record
  char **names;     // the names at the start, null when the kind had none
};

struct ConflictHarness {
  Environment *env;
  Problem *lp;
  int32_t n;  // columns before the slacks
  int32_t m;
  int32_t solstat;  // the solution status at the start
  int64_t node_limit;  // of the limited solve: -1 until measured
  double *lb;   // saved bounds
  double *ub;
  double *obj;  // saved objective
  int32_t *cols;  // 0..n-1
  int32_t *work;  // scratch list
  double *vals;   // scratch values
  char *codes;    // scratch bound codes
  // The one MIP start a test of algorithm 7 evaluates.
  int64_t start_nz;
  int32_t *start_ind;
  double *start_val;
  int32_t start_level;
  bool has_start;
  // The problem's own MIP starts, put aside while the tests' solves add
  // theirs.
  MipStartSet *kept_starts;
  bool starts_aside;
  // The quadratic objective, dropped with the objective: its columns and
  // the problem type it came with.
  int32_t saved_type;
  int64_t *qbeg;
  int32_t *qcnt;
  int32_t *qind;
  double *qval;
  bool q_saved;
  // Quadratic constraints: counts and right-hand sides at the start (a
  // relaxed one reads 0 <= 0).
  int32_t qcs;
  int32_t *qc_lin;
  int64_t *qc_quad;
  double *qc_rhs;
  ConflictKindSlot kinds[CONFLICT_LAST_TYPE + 1];  // 5..26 used
  int32_t *mask;  // deletion flags, as long as the largest kind
  bool active;
};

// Saves the objective and bounds, clears the objective and adds the slack
// columns. A failure restores whatever was changed.
// with_start: keep a copy of the problem's first MIP start for the tests.
int refine_harness_new(Environment *env, Problem *lp, ConflictHarness *h, bool with_start);
// The members of one relax or enforce step: lower and upper bounds by
// column, rows, and the other members by type (4 quadratic constraints, 5
// sets, 6..26 the store's kinds) and index.
struct HarnessMembers {
  const int32_t *lower;
  int64_t nl;
  const int32_t *upper;
  int64_t nu;
  const int32_t *rows;
  int64_t nr;
  const unsigned char *otype;
  const int32_t *oind;
  int64_t no;
};
// Relaxes or enforces the members. 0 or the first failing edit's status.
int refine_harness_relax(ConflictHarness *h, const HarnessMembers *mb);
int refine_harness_enforce(ConflictHarness *h, const HarnessMembers *mb);
// Whether the harness can switch a member of this type and index off and
// on: quadratic constraints, sets, and constraints of the store's kinds
// that have a copy operation (an indicator held outside the store cannot).
bool refine_harness_can_switch(Environment *env, Problem *lp, unsigned char type);
// Puts the problem back; runs every step and answers 1001 when one failed.
int refine_harness_restore(ConflictHarness *h);
// One feasibility test with the algorithm (3 presolve, 5 limited solve, 6
// full solve, 7 a MIP solve from the kept start alone): 0 when it proved the enforced set infeasible, 1 otherwise;
// *err receives a failure (negative when already printed).
int refine_test(ConflictHarness *h, int algorithm, int *err);
