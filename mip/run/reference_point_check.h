// Reference-point checking of node presolve, of the global cuts the cut
// pools take and of the global bounds the cut separators tighten: a
// debugging build (-DZARNO_CHECK_REFPOINT=ON) reads a known feasible point of
// the model being
// solved, typically the optimum of a run without node presolve, from the file
// the run's hidden parameter reference_point_file names (one value per line,
// in column order; the MIP optimizer hands the name over at the start of each
// run, and an empty name checks nothing). At every node whose box holds the point, node presolve must
// keep it: no bound tightened past it and no empty verdict, unless the active
// cutoff already excludes the point's objective value. Each violation is
// written to standard error with the node number, the column and the bound,
// and counted. Every global cut a pool takes must hold at the point, and
// every global bound a separator tightens must keep it, unless a cutoff seen
// by node presolve excludes the point. The fixings by column dominance on
// down branches are checked like node presolve, whatever the cutoff: they
// only remove points a strictly better point outdoes, so an optimal point
// is never removed. The point is meant for runs whose working columns are
// the model's (ZRV_PARAM_PREIND 0). With presolve off the search leaves
// dominance off too, so its fixings are checked only in runs whose presolve
// left the model's columns as they were.
//
// The functions are compiled in every build; only the checking build calls
// them from the engine.
#pragma once
#include <cstdint>

// Names the file of the reference point the checks read from now on (null
// or empty: none). One name holds for the whole process: the checking build
// is meant for one run at a time.
void refpoint_use_file(const char *path);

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

// Checks a global bound a separator tightened on column j of a model of n
// columns: bound 'L' (lower) or 'U' (upper) of the given value must keep
// the point, unless the active cutoff excludes it (refpoint_set_cutoff).
// Returns 1 for a violation (written to stderr and counted).
int64_t refpoint_check_bound(int32_t n, int32_t j, char ctype, double value, char bound);

// Checks a row sum value[k] x[index[k]] (sense 'L', 'G' or 'E') rhs at the
// point x of n columns; a row naming a column outside 0..n-1 is not
// checked. Returns 1 for a violation (written to stderr with `what` and
// counted). A null x checks nothing.
int64_t refpoint_check_row(const double *x, int32_t n, int32_t nnz, const int32_t *index, const double *value,
                           char sense, double rhs, const char *what);

// The reference point as read (its value count in *n), or null; and
// whether a cutoff node presolve compared it with excludes it.
const double *refpoint_current(int32_t *n);
bool refpoint_cutoff_excludes();
