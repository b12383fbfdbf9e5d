// How far an LP solution of a working problem is from integer feasibility:
// fractional integer columns, and the violated sets and indicator
// constraints their owners count.
//
// Integrality: with t = max(tolerance, 2^-51) and v a column's value in user
// units (internal value over the column's scale factor), f = v - floor(v + t);
// v is integral when f <= t, and a general-integer ('I') column also when
// f <= (|v| + 1) 2^-51. Only 'B' and 'I' columns are tested. With the
// within-bounds flag a fractional value below the column's lower or above its
// upper bound is left out. A fractional value contributes min(f, 1 - f) to an
// infeasibility sum.
//
// Values: with a basic solution, the basic variables of the basis positions
// (lists then hold positions, not columns); else the primal values of the
// solution record (lists hold columns); with neither nothing is counted.
#pragma once
#include <cstdint>

#include "model/problem.h"

struct SosBranchData;
struct IndicatorData;
struct MipData;
struct MipControl;

// The column a list entry stands for: the basic variable of the basis
// position when lp holds a basic solution with its basis header and basic
// values (the lists then hold positions), else the entry itself.
int32_t mip_candidate_column(const Problem *lp, int32_t entry);
// The same for an entry that may be out of range: -1 unless it names a basis
// position (lists of positions) or a column (lists of columns, as on a node
// holding the QP simplex's solution).
int32_t mip_candidate_column_checked(const Problem *lp, int32_t entry);

// The integrality test: 1 when v is fractional for a column of type ctype
// (writing its fractional part to *frac), 0 when integral or not an integer
// type.
int mip_value_fractional(double v, char ctype, double tolerance, double *frac);

// Counts the fractional integer columns of lp's solution; *count and *sum (of
// min(f, 1 - f)); positions or columns and their fractional parts go to list
// and fracs when both are given.
void mipdata_count_fractional(Environment *env, const Problem *lp, const char *ctype, int within_bounds,
                              int32_t *count, double *sum, double tolerance, int32_t *list, double *fracs);

// The infeasibility of the node solution in the control record: the
// fractional list (cand_list, cand_frac, when present) under epint, then
// frac_count, frac_count2, infeas_sum and infeas_total; with SOS data the
// violated sets (sos_infeas) and with indicator data the violated indicator
// constraints of node_x (ind_infeas) join the total and the sum;
// qlin_violated says whether a linearised product term is violated (0 while
// no owner checks them). 0, 1004 for a missing problem or record, or
// ZRVERR_UNSUPPORTED when SOS or indicator data is given and its owner has
// not installed its measure (the fractional counts are written).
int mipdata_control_infeasibility(Environment *env, const Problem *lp, MipControl *control, const char *ctype,
                                  const SosBranchData *sos, const IndicatorData *ind, int within_bounds);

// A node's infeasibility count, read-only on the control record: when lp's
// solution is not optimal, the record's infeas_total (0 without a record);
// else the fractional columns under the tolerance, plus the violated sets
// when SOS data is given, plus, only while the count is still 0, the
// violated indicator constraints. 0, or ZRVERR_UNSUPPORTED as above.
int mipdata_node_infeasibility(Environment *env, const Problem *lp, const MipData *mip, const char *ctype,
                               const SosBranchData *sos, const IndicatorData *ind, double tolerance,
                               int within_bounds, int32_t *count);

// The measures of the other owners, installed by them. Each returns 0 or a
// status and writes its count (and, where asked, its violation sum).
// Violated special ordered sets of a solution x (tolerance unclamped).
using SosInfeasibilityFn = int (*)(Environment *env, const Problem *lp, const SosBranchData *sos, const double *x,
                                   double tolerance, int within_bounds, int32_t *count, double *sum);
extern SosInfeasibilityFn branch_sos_infeasibility_hook;
// Violated indicator constraints of x, given the fractional list (count
// entries of list; may be 0 and null); with values given the binary columns
// to branch on are appended to list and values within capacity entries;
// work: integer work array.
using IndInfeasibilityFn = int (*)(Environment *env, const Problem *lp, const IndicatorData *ind, const double *x,
                                   int32_t frac_count, int32_t *list, double *values, int32_t capacity,
                                   int32_t *work, int32_t *count, double *sum);
extern IndInfeasibilityFn ind_infeasibility_hook;
// 1 when x violates a linearised product term of the problem, else 0.
using QlinCheckFn = int (*)(Environment *env, const Problem *lp, const double *x);
extern QlinCheckFn mip_qlin_check_hook;
