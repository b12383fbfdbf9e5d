// Reference-point checking of node presolve: a debugging build
// (-DZARNO_CHECK_REFPOINT=ON) reads a known feasible point of the model being
// solved, typically the optimum of a run without node presolve, from the file
// named by the environment variable ZARNO_REFPOINT (one value per line, in
// column order). At every node whose box holds the point, node presolve must
// keep it: no bound tightened past it and no empty verdict, unless the active
// cutoff already excludes the point's objective value. Each violation is
// written to standard error with the node number, the column and the bound,
// and counted.
//
// In other builds nothing of this is compiled: the functions below exist
// only in the checking build.
#pragma once
#include <cstdint>

#ifdef ZARNO_CHECK_REFPOINT

// The reference point for a model of n columns, or null when none is set, it cannot be read, or it has
// another number of values. Read once per file name.
const double *refpoint_get(int32_t n);

// What one check compares: the node's box before and after propagation, the
// column types, the point's objective in the minimisation form the engine
// uses, and the cutoff the engine used.
struct RefpointCheck {
  int64_t node;
  int32_t n;
  const char *ctype;
  const double *lb_before, *ub_before;
  const double *lb_after, *ub_after;
  int32_t empty;        // the engine called the box empty
  double point_value;   // the point's objective, minimisation form
  double cutoff;        // 1e75 or more: none
};

// Checks one node; returns the violations found (also written to stderr and
// added to the process-wide count).
int64_t refpoint_check(const double *point, const RefpointCheck *check);

// Violations found so far in this process.
int64_t refpoint_violations();

#endif
