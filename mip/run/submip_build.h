// Builds the smaller MIP a neighbourhood, a set branching or a component of
// the model asks for: the caller gives tightened column bounds, the builder
// makes the sub-problem on a child environment. Columns the bounds fix leave
// the problem, their values folded into right-hand sides and the objective
// offset; rows that can no longer bind or hold no remaining column are
// dropped; SOS sets are restricted to the remaining columns. Fixings that
// already make the problem infeasible raise a flag instead of failing, so the
// caller decides (a heuristic skips the solve, a node is pruned).
#pragma once

#include <cstdint>

struct Environment;
struct Problem;
struct SosStore;

// Single-column indicator constraints a caller passes along (read only):
// per constraint sense, rhs, indicator column, constrained column and the
// activity flag (> 0: enforced when the indicator is 1).
struct SubmipIndicators {
  int32_t count;
  const char *sense;
  const double *rhs;
  const int32_t *indicator_col;
  const int32_t *col;
  const int32_t *active;
};

// env: the calling environment (ticks charged, its EPRHS drives the row
// tests); child: where the new problem lives; base: only its row count is
// read, source rows at or beyond it are extra rows (cuts of a node problem);
// src: the problem copied, unscaled in place first. *out gets the new problem
// (the caller frees it on child) or null when none is built. sos may be null;
// a member can be nonzero when its upper bound exceeds member_tol. ctype, lb
// and ub give one entry per source column; obj may be null (zero objective,
// no offset set); sense may be null (the source's senses). list/list_len,
// when list is given, restricts the columns considered (every other column is
// fixed at zero). keep_extra_rows 0 drops the extra rows; always_build 0
// builds nothing for a pure LP. colmap (one per source column: new index or
// -1) is written only when a problem is built; kept, revmap and infeasible
// may be null.
//
// Returns 0, ZRVERR_NO_MEMORY, ZRVERR_NULL_POINTER for missing inputs,
// ZRVERR_INDEX_RANGE for a listed column outside the source,
// ZRVERR_UNSUPPORTED when the source holds parts this builder cannot carry
// (quadratic objective or constraints, general or indicator constraints, an
// indicator record), or the status of the first failing edit; on a non-zero
// result *out is null and nothing is left on child.
int heur_submip_build(Environment *env, Environment *child, const Problem *base, Problem *src, Problem **out,
                      const SosStore *sos, double member_tol, const SubmipIndicators *ind, const char *ctype,
                      const double *obj, const double *lb, const double *ub, const char *sense,
                      const int32_t *list, int32_t list_len, int keep_extra_rows, int always_build,
                      int32_t *colmap, int32_t *kept, int32_t *revmap, int *infeasible);
