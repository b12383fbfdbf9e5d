// Strong branching in the MIP: a candidate is tried before it is chosen. The
// node LP is re-solved with the candidate's down bound and with its up bound
// for a limited number of dual simplex iterations (strong_branch_mip, run on
// the idle threads of the team), and the two child objectives measure it.
//
// The pass estimates every candidate by tableau penalties first and fixes
// the bounds those estimates already prove (the opposite child lies at or
// beyond the cutoff), tries the best ZRV_PARAM_STRONGCANDLIM candidates, then
// prefers a child whose LP is integral, fixes the sides the trials cut off,
// and otherwise takes the best product score of the two gains. The gains
// feed the pseudo-cost table. The trials leave the node LP as they found
// it; the fixings stay in the node LP and in the node's bound-change list.
//
// Outputs of a choice: the column (-1: none), the direction ('U' up first,
// 'D' down first), the down and up estimates (objective increases; 1e75 marks
// a child that must not be created), the score, the column's value and the
// forced flag (1: the caller keeps this direction).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipControl;
struct MipSolveRecord;
struct SosBranchData;
struct IndicatorData;

// The strong-branching rule over the control record's candidates. stamp: the
// MIP's running simplex iteration count, stored as the control record's
// strong-branching stamp after the trials. 0, 1001 (scratch arrays), 114, 108
// or 132 (trials aborted or stopped at a time limit), or the status of a
// bound-change list addition.
int branch_select_strong(Environment *env, MipSolveRecord *solve, Problem *node_lp, MipControl *control,
                         const char *ctype, const SosBranchData *sos, const IndicatorData *ind, int32_t *column,
                         char *direction, double *down_est, double *up_est, double *score, double *value,
                         int32_t *forced, int64_t stamp);

// After the trials: the tried candidate (n of them: columns, values, down and
// up states and objectives in the problem's sense) with an integral child of
// least objective, 'U' before 'D' of one candidate and first in try order on
// ties. z: node objective, minimisation sense. 1 when a choice was made.
int branch_sb_integral_child(double z, Environment *env, const Problem *node_lp, int32_t n, const int32_t *columns,
                             const double *values, const int32_t *down_state, const int32_t *up_state,
                             const double *down_obj, const double *up_obj, int32_t *column, char *direction,
                             double *down_est, double *up_est, double *score, double *value);

// After the trials: every tried candidate with a child at or beyond the
// cutoff (minimisation sense) has the opposite bound fixed in the node LP and
// in the node's bound-change list; the control record's node objective rises
// to the largest surviving child. *fixed_sides is written in every case. 0 or
// the status of a bound-change list addition.
int branch_sb_fix_cutoff(double cutoff, Environment *env, Problem *node_lp, MipControl *control,
                         const IndicatorData *ind, const char *ctype, int32_t n, const int32_t *columns,
                         const double *values, const double *down_obj, const double *up_obj, int32_t *column,
                         char *direction, double *down_est, double *up_est, double *score, double *value,
                         int32_t *fixed_sides);

// Child objectives without trials (strong-branching iteration limit 1): one
// dual ratio test each way per candidate (entries: the candidates' basis
// positions), written with the meaning of strong_branch_mip's values. Adds 2n
// to the run's strong-branching iterations. 0 or 1001.
int branch_estimate_trials(Environment *env, Problem *node_lp, MipSolveRecord *solve, MipControl *control,
                           const IndicatorData *ind, int32_t n, const int32_t *columns, const int32_t *entries,
                           const double *values, double *down_obj, double *up_obj);

// Threads for strong-branching trials of count candidates on lp, given the
// run's thread count: the hidden strong-branching thread count caps it, and
// the trials stay on the calling thread when their work (candidates times
// the size of the problem) is too small to pay for a team start and a copy
// of the problem per thread.
int32_t branch_strong_threads(Environment *env, const Problem *lp, int32_t threads, int32_t count);

// Fills strong_branch_mip_services with the MIP's measures. Runs when the
// library loads, and again wherever the services were cleared.
void branch_strong_install_services();

// The MIP status of a strong-branching trial stopped by the termination
// check (114 aborted, 108 time, 132 deterministic time), else 0.
int branch_strong_limit_status(int st);
