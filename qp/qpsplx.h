// The work record the quadratic simplex keeps on a KKT problem (qp/qpkkt.h)
// between solve passes: phase, tolerances, the complementarity bookkeeping,
// the checkpoint, working bounds and right-hand side, pricing keys with their
// selector, the pending lists of shift removal and the ratio-test record;
// and the driver of a solve.
#pragma once
#include <cstdint>

#include "qp/qpsutil.h"
#include "runtime/core.h"
#include "runtime/minselect.h"
#include "simplex/common/records.h"

struct Problem;
struct Stopwatch;

// Progress of the objective, watched by pricing.
struct StallMonitor {
  double reference;       // sense x objective -/+ 1e-10: the value the next progress must pass
  int64_t start_iter;     // iteration count when set up
  int64_t progress_iter;  // iteration count at the last progress
  int32_t phase_seen;     // phase at the last progress
  int32_t stall_limit;    // iterations without progress before the monitor acts
  int64_t check_interval;  // period of the objective recomputation
  double error_rate;      // estimated drift of the running objective per iteration
};

struct QpSimplexWork {
  int32_t phase;              // 1 or 2, 0 before the first phase decision
  uint64_t tighten_count;     // returns from phase 2 to phase 1 that tightened tol_b
  int32_t rejected_count;     // columns of class 33
  int32_t reset_mark;
  PerturbationRecord perturb;  // restore_correction holds the objective constant after fixed removal
  int32_t force_pair;         // primal variable whose pair has both members basic, -1 when none
  int32_t last_leaving;       // the variable that left at the last pivot, -1 at set-up
  uint64_t singular_restarts;  // restarts from the checkpoint since it was taken
  int32_t drop_candidate;     // the variable that entered at the checkpoint's pivot, -1 when none
  int64_t checkpoint_interval;  // iterations between checkpoints
  int64_t checkpoint_iter;    // iteration count at the last checkpoint
  int32_t *checkpoint_status;  // statuses of the primal variables at the checkpoint
  double feas_tol;            // feasibility tolerance in use
  double tol_b;               // the reference tol_c is reset from
  double tol_c;               // shift tolerance and Harris tolerance
  StallMonitor stall;
  double *lb;                 // working bounds, one per KKT column
  double *ub;
  double *by_row;             // working right-hand side, one per KKT row
  int32_t *basis_pos;         // basis position of each KKT column, -1 nonbasic
  int64_t total;              // sum of the entering columns' non-zero counts
  double price_mode;          // below 1: keys kept in the heap; else full scans
  double *dj;                 // pricing key of each pair (1e37: may not enter)
  int32_t *by_pair_b;         // pairs whose keys changed
  MinSelector heap;           // most negative key over the pairs, weighted by `weights`
  int32_t cand_cap;           // entering candidates a trial round may try
  int32_t *cand_a;            // entering columns tried and rejected in the round
  int32_t *cand_b;            // basis position of the complement of each
  int32_t entering_pos;       // basis position of the complement of the entering variable, -1 at set-up
  RatioWork *ratio_work;
  PricingBias weights;        // the selector's weights, all 1
  int32_t from_pending;       // 1 when pricing took the candidate from the pending list
  int32_t list_b_count;       // pending entries for dual-type pricing
  int32_t list_a_count;       // pending entries for primal-type pricing
  unsigned char *mark_a;      // primal variables left at a shifted bound
  unsigned char *mark_b;      // primal variables whose cost stayed shifted
  int32_t *pending;           // basis positions pricing offers first
};

// Method of a pass: 1 primal, 2 dual.
constexpr int kQpMethodPrimal = 1;
constexpr int kQpMethodDual = 2;

// Entering candidates a trial round may try, by the KKT row count.
int32_t qp_candidate_count(int32_t kkt_rows);
// Iterations without progress before the stall monitor acts, and the period
// of its objective recomputation, by method and the KKT problem's size.
int32_t qp_default_stall_limit(int method, int32_t kkt_rows, int32_t kkt_cols);
int64_t qp_stall_check_interval(int32_t kkt_rows);

// Makes the work record of a KKT problem, or resets the one it holds
// (nothing reallocated). 0, 1009 for a problem that is not a KKT problem, or
// 1001 (nothing of a new record left).
int qp_simplex_work_init(Environment *env, Problem *kkt, int method);
// The work record of a KKT problem, null when none.
QpSimplexWork *qp_simplex_work(const Problem *kkt);
// Releases the work record with all its arrays.
void qp_simplex_work_free(QpSimplexWork **work);

// Fixed primal variables (bounds closer than kQpFixedGap) taken out of a KKT
// problem for a run, on its own data: their bounds become [0, 0], the
// right-hand side takes their columns times their values, and the objective
// constant takes what they contribute to the QP's objective,
// c'v + v'Qv/2 over the fixed values v. Restoring puts bounds, right-hand
// side and constant back bit for bit.
constexpr double kQpFixedGap = 1e-10;
struct QpFixedRemoval {
  Problem *kkt;         // the problem changed, null while nothing is removed
  int32_t count;        // fixed primal variables listed
  int32_t *cols;        // their KKT columns, increasing
  double *lb, *ub;      // their bounds before the removal
  double *saved_rhs;    // the right-hand side before the removal
  double saved_offset;  // the objective constant before the removal
};
// Removes the fixed primal variables of kkt. 0, 1009 for a problem that is
// not a KKT problem, or 1001 (nothing changed).
int qp_remove_fixed(Problem *kkt, QpFixedRemoval *fx);
// Puts back what qp_remove_fixed changed and releases the lists; nothing
// when nothing is removed.
void qp_restore_fixed(QpFixedRemoval *fx);
// Restores on every exit of a run.
struct QpFixedGuard {
  QpFixedRemoval fx{};
  QpFixedGuard() = default;
  ~QpFixedGuard() { qp_restore_fixed(&fx); }
  QpFixedGuard(const QpFixedGuard &) = delete;
  QpFixedGuard &operator=(const QpFixedGuard &) = delete;
};

// The entry of the primal, dual and network optimizers on a QP: checks the
// problem, factors Q and tests its convexity, builds the KKT problem and runs
// the loop. 0 or an error code; the outcome is the problem's solution status.
int qp_simplex_driver(Environment *env, Problem *lp, Stopwatch *sw, int method, int network_start);
