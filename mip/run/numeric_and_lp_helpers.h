// Small services shared by the MIP code: divisors and multiples of real
// coefficients with tolerances, the integer-row test, the step of the
// objective over the column lattice, the relative gap, the record in which
// LP solves note their first abnormal outcome, the work record handed to the
// MIP LP solve, the merge of worker statuses, the polishing test, the count
// of nodes left, row slacks of a vector and the bookkeeping of row-slack
// bounds.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipData;
struct MipSolveRecord;
struct SosStore;

// ---------------------------------------------------------------------------
// Numbers.
// Greatest common divisor of the absolute values (0 when there is none):
// integral lists and lists of multiples of 1/300 by Euclid on integers, other
// lists in extended precision with remainders up to tol counted as zero.
double mipdata_coef_gcd(int64_t n, const double *values, TickCounter *ticks, double tol);
double mipdata_gcd2(double a, double b, double tol);
// |a b| / gcd(a, b), 0 when the divisor is 0.
double mipdata_lcm2(double a, double b, double tol);
// x modulo b, 0 within 1e-10 of 0 or of b.
double mipdata_fmod_tol(double x, double b);
// Whether a row of n linear terms and m product terms (first[k] x second[k])
// has integral activity: *is_int 1 when every term is over 'B', 'I' or 'N'
// columns and the divisor of its coefficients is integral (*divisor 0 for a
// row without terms). 1001 without memory.
int mipdata_row_int_gcd(int32_t n, const int32_t *indices, const double *coefs, int32_t m, const int32_t *first,
                        const int32_t *second, const double *qcoefs, const char *ctype, int *is_int, double *divisor,
                        TickCounter *ticks);
// The step of the objective over the column lattice (column j takes the
// values offset[j] + step[j] k): *step the gcd of the collected terms (0 when
// the objective has no step) and *residue the constant modulo it.
int mipdata_objective_step(Environment *env, Problem *lp, const double *lattice_step, const double *lattice_offset,
                           double *step, double *residue);
// s (z - b) / (|z| + 1e-10) for sense s, incumbent z, bound b; 0 when tiny.
double mipdata_rel_gap(int objsense, double best_integer, double best_bound);

// ---------------------------------------------------------------------------
// The first abnormal outcome of the LP solves of a run: a solution status or
// an error code (0 none) and the method of that LP (-1 none or an error).
struct LpStatusRecord {
  int32_t code;
  int32_t method;
};

int lp_stat_is_infeasible(const Problem *lp);
void mip_lpstat_reset(LpStatusRecord *r);
void mip_lpstat_set(LpStatusRecord *r, int code, int method);
void mip_lpstat_copy(LpStatusRecord *to, const LpStatusRecord *from);
int mip_lpstat_is_set(const LpStatusRecord *r);
int mip_lpstat_is_error(const LpStatusRecord *r);
int mip_lpstat_code(const LpStatusRecord *r);
int mip_lpstat_method(const LpStatusRecord *r);
// The solution-status text of the code into buf (510 bytes at least).
char *mip_lpstat_text(Environment *env, const LpStatusRecord *r, char *buf);

// ---------------------------------------------------------------------------
// The work record handed to the MIP LP solve (and to the user's solve
// callback through it).
struct MipLpContext {
  Problem *problem;       // the problem that owns the MIP
  Problem *work_problem;  // a worker's copy, or the problem itself
  MipSolveRecord *solve;
  Environment *env;
  Problem *node_problem;
  MipData *mip_data;
  char *col_types;
  SosStore *sos;  // may be null
  int32_t option_a;
  int32_t option_b;
  void *reserved[4];   // set by the MIP LP solve
  int64_t cb_value;    // filled before the user's solve callback runs
  int32_t cb_count;
  void *buffer;        // freed by mipdata_lpctx_free_buffer
  int64_t counter;     // -1 at set-up
};

void mipdata_lpctx_init(MipLpContext *c, Problem *problem, Problem *work_problem, MipSolveRecord *solve,
                        Environment *env, Problem *node_problem, MipData *mip, char *col_types, SosStore *sos,
                        int32_t option_a, int32_t option_b);
void mipdata_lpctx_free_buffer(MipLpContext *c);

// ---------------------------------------------------------------------------
// Run helpers.
// The status so far merged with a worker's: out of memory (9012) first, then
// errors, then a worker's status in place of 201.
int mip_merge_status(int a, int b);
// Workers report running out of memory as 9012.
int mip_map_nomem_status(int status);
// 1 when any polishing condition is set.
int mipdata_polish_requested(Environment *env);
// The open nodes of the solve record's node log plus the node in process
// (their owner answers through this hook; unset: none).
extern int64_t (*mip_solve_nodes_open_hook)(const MipSolveRecord *solve);
int64_t mipdata_nodes_left_total(const MipSolveRecord *solve, int64_t n);

// Row slacks of x in a new array of one double per row (freed by the caller):
// rhs - a x for 'E', 'G' and 'L' rows, a x - rhs for 'R' rows, a x for
// others. 1001 without memory, 1009 for an invalid problem.
int mipdata_row_slacks(Problem *lp, const double *x, double **out, TickCounter *ticks);
inline int mipdata_row_activity(Problem *lp, const double *x, double **out, TickCounter *ticks) {
  return mipdata_row_slacks(lp, x, out, ticks);
}

// Row-slack bounds kept after the columns (position ncols + row) in the
// bound arrays of a solve record: a rebuilt row's slack is forgotten
// ([0, 1e75]); a right-hand side moved by x shifts it.
void mipdata_slack_forget(double *lower, double *upper, int32_t ncols, int32_t row);
void mipdata_slack_shift(double *lower, double *upper, int32_t ncols, int32_t row, double x);

// ---------------------------------------------------------------------------
// Re-solving a node LP after pivoting its fixed basic columns out of the
// basis: only for an LP (no QP) holding an optimal simplex solution, else
// nothing happens and 0 is returned. Fixed columns are those not of type 'C'
// in col_types_test with bounds closer than 1e-10, and continuous members of
// sets whose bounds are both exactly 0. The re-solve is the node LP solve's
// (installed by its owner; while unset the LP is left as it is), with the
// LP's own method, the node solution written to the control record's node_x
// and the objective to *objective.
struct MipControl;
// The hook solves node_lp with the run's records (ctx may be null when the
// solve calls no user callback) and the column types ctype.
extern int (*mip_resolve_node_lp_hook)(Environment *env, MipSolveRecord *solve, MipData *mip, MipLpContext *ctx,
                                       Problem *node_lp, const char *ctype, int method, double *x,
                                       double *objective);
int mipdata_resolve_without_fixed_basics(Environment *env, MipSolveRecord *solve, Problem *node_lp, MipData *mip,
                                         MipLpContext *ctx, const char *col_types_solve,
                                         const char *col_types_test, const SosStore *sos, double *objective);
