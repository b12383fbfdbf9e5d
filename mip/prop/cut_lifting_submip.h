// Lifting of a cut against one source row by small sub-MIPs.
//
// A cut sum c_j x_j <= b that every integer point of a source row
// sum a_j x_j <= r (over the given bounds and types) satisfies is made
// stronger by asking a MIP over that one row how large the cut's left side
// can get: first without fixings (the right-hand side drops to that
// maximum), then with each binary column fixed at 1 (its coefficient rises
// by what is left to b) and at 0 (its coefficient and b drop by what is
// left). Every answer is the sub-MIP's best bound, never its incumbent, so
// a solve stopped at its node limit still gives a valid cut. A side whose
// sub-MIP is infeasible or ends without a finite bound changes nothing.
//
// The tightened-row separator lifts its cuts with it, row strengthening in
// its lifting mode lifts a row against itself, and the lifting of presolve
// rows reuses it. Each sub-MIP lives in a child environment of the caller's
// (so it inherits its limits and tick counter) and one problem, both freed
// before the call returns.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// Lifts the cut (*cut_n entries of cut_ind / cut_val, right-hand side
// *cut_b) against the source row (src_n entries, right-hand side src_b).
// Both are <= rows; column data is indexed by column (types 'B', 'I', 'N'
// integer, 'C' and 'S' continuous). The cut must hold at every integer
// point of the source row; its arrays need room for *cut_n + src_n entries,
// since columns of the source row may join it.
//
// Nothing is done (status 0, no change) unless the source row has 1 to 100
// binary columns and coefficients of more than one magnitude. Each sub-MIP
// runs with integrality tolerance 0, at most 1000 nodes, one thread, no
// cutoff and no solution pool, on top of the common sub-MIP settings. A
// coefficient or right-hand side changes only when the gain exceeds 1% of
// max(1, its magnitude); coefficients left at most 1e-10 in magnitude are
// dropped. *changes (may be null) receives the number of changes.
//
// Returns 0, an argument status (ZRVERR_NO_ENVIRONMENT, ZRVERR_NULL_POINTER, ZRVERR_BAD_COUNT,
// ZRVERR_COL_INDEX, ZRVERR_NAN_ENTRY), or the status of a failing sub-MIP
// step (the child, its problem, a solve); on any non-zero status the cut is
// left exactly as it was.
int mip_lift_cut_submip(Environment *env, const char *ctype, const double *lb, const double *ub, int32_t *cut_n,
                        double *cut_b, int32_t *cut_ind, double *cut_val, int32_t src_n, const int32_t *src_ind,
                        const double *src_val, double src_b, int32_t *changes);

// What a lifting accepts and how its sub-MIPs run. The defaults are those of
// mip_lift_cut_submip.
struct SubmipLiftRules {
  // A coefficient or right-hand side changes only when the gain exceeds
  // gain * max(1, its value).
  double gain = 0.01;
  // The source row must have 1 to 100 binary columns and coefficients of
  // more than one magnitude; without the test any source row is lifted (the
  // right-hand side alone when it has no binary column).
  bool shape_test = true;
  // Relative gap of the sub-MIPs; negative: the default gap.
  double mip_gap = -1;
};

// What a lifting did.
struct SubmipLiftStats {
  int32_t changes;    // coefficients and right-hand sides changed
  int32_t solves;     // sub-MIPs solved
  int32_t gap_stops;  // solves that ended within the gap, not proven optimal
};

// mip_lift_cut_submip_extra under the given rules (null: the defaults);
// stats may be null.
int mip_lift_cut_submip_rules(Environment *env, const SubmipLiftRules *rules, const char *ctype, const double *lb,
                              const double *ub, int32_t *cut_n, double *cut_b, int32_t *cut_ind, double *cut_val,
                              int32_t *extra, int32_t src_n, const int32_t *src_ind, const double *src_val,
                              double src_b, SubmipLiftStats *stats);

// The same with a parallel array of 32-bit values that moves with the cut's
// entries when entries are dropped (a column that joins the cut gets -1);
// null for none.
int mip_lift_cut_submip_extra(Environment *env, const char *ctype, const double *lb, const double *ub,
                              int32_t *cut_n, double *cut_b, int32_t *cut_ind, double *cut_val, int32_t *extra,
                              int32_t src_n, const int32_t *src_ind, const double *src_val, double src_b,
                              int32_t *changes);
