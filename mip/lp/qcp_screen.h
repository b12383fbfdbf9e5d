// A screening of the solves of problems that keep quadratic constraints
// (the cone nodes of a MIQCP searched at ZRV_PARAM_MIQCPSTRAT 1): before
// the barrier solves such a problem, a cheaper relaxation of it may settle
// it. The search that knows such a relaxation gives the run's record one
// (a component of the record: each worker copy gets a fresh one of the same
// kind, so that a worker's screening is its own); mip_solve_lp asks it.
#pragma once
#include <cstdint>

struct Environment;
struct MipSolveRecord;
struct Problem;

class QcpScreen {
 public:
  virtual ~QcpScreen() = default;
  // The screening of lp under cutoff (minimisation form): *verdict 0
  // leaves lp to the barrier, else the status lp takes without a solve:
  // ZRV_STAT_INFEASIBLE or ZRV_STAT_OBJECTIVE_LIMIT, or ZRV_STAT_OPTIMAL
  // when the screening found a point that solves lp and put it on lp as its
  // solution (values, slacks, objective, status; no duals). 0 or 1001.
  virtual int screen(Environment *env, MipSolveRecord *solve, Problem *lp, double cutoff, int *verdict) = 0;
  // After the barrier solved lp to optimality: what its point teaches the
  // screening. 0 or 1001.
  virtual int learn(Environment *env, MipSolveRecord *solve, Problem *lp) = 0;
  // A new screening of the same kind for a worker copy of the record: it
  // may start from what this one learnt (valid at every node), but holds no
  // problem of this one; null without memory.
  virtual QcpScreen *fresh() const = 0;
  // Frees what it holds (problems made in env) before it is deleted.
  virtual void free_held(Environment *env) = 0;
};

// Gives the record the screening (which it then owns; the one it held is
// freed). 0, or (screen deleted) 1004 for a record without the component,
// 1001.
int mip_qcp_screen_install(Environment *env, MipSolveRecord *solve, QcpScreen *screen);

// The record's screening, or null.
QcpScreen *mip_qcp_screen_of(const MipSolveRecord *solve);
