// Model, matrix, name, basis, norm and status queries of a problem: the cores
// of the exported query functions (ZRVgetnumcols, ZRVgetobj, ZRVgetcols,
// ZRVgetcolname, ZRVgetbase, ZRVgetstatstring, ...) and the sizes nearly every
// other subsystem asks for.
//
// Conventions: rows and columns still waiting in the change cache are
// counted by the size queries without applying them; every query that hands
// out arrays applies them first. A problem of a fixed type is resolved to its
// fixed sub-problem by the callers' checks. Values come back in the caller's
// units when the problem is scaled. Ranges begin..end are inclusive, 0-based,
// empty when end < begin. Variable-length results follow the surplus
// convention: surplus = space given - space needed, 1207 when negative, and
// a space of 0 asks only for the size.
//
// Callers: autosrc/ (exported functions), the MIP, presolve, infeasibility
// analysis, the file writers and the node log (short status texts).
#pragma once
#include <cstdint>

#include "model/problem.h"

// ---------------------------------------------------------------------------
// Problem data.

// Sizes including rows and columns waiting in the change cache; no checks.
int32_t query_get_numcols(const Problem *lp);
int32_t query_get_numrows(const Problem *lp);
// Non-zeros (waiting coefficient triples are applied first); 0 with the
// failure in *status.
int64_t query_get_numnz(Environment *env, Problem *lp, int *status);
// The same for internal callers: checks the environment and the problem and
// prints every failure itself (then 0).
int64_t query_count_nonzeros(Environment *env, Problem *lp);
// Non-zeros lying in the rows whose mark is not 0 (one mark per row); -1 when
// the pending changes cannot be applied.
int64_t query_get_numrownz(Environment *env, Problem *lp, const int32_t *marks);

// Copies of a range. The first five check everything themselves
// (environment, fixed-type problem, pending changes, range under the
// exported name, null array); the range values rely on their caller.
int query_get_obj(Environment *env, Problem *lp, double *obj, int32_t begin, int32_t end);
int query_get_rhs(Environment *env, Problem *lp, double *rhs, int32_t begin, int32_t end);
int query_get_sense(Environment *env, Problem *lp, char *sense, int32_t begin, int32_t end);
int query_get_lb(Environment *env, Problem *lp, double *lb, int32_t begin, int32_t end);
int query_get_ub(Environment *env, Problem *lp, double *ub, int32_t begin, int32_t end);
int query_get_rngval(Environment *env, Problem *lp, double *rngval, int32_t begin, int32_t end);
// One coefficient: row -1 is the objective (column -1 its constant), column
// -1 the right-hand side, column -2 the range value. 1200 for row -1 with
// column -2 (the caller checks the other bounds).
int query_get_coef(Environment *env, Problem *lp, int32_t row, int32_t col, double *value);

// ---------------------------------------------------------------------------
// Matrix and names (64-bit starts, counts and surpluses).
int query_get_cols(Environment *env, Problem *lp, int64_t *nzcnt, int64_t *beg, int32_t *ind, double *val,
                   int64_t space, int64_t *surplus, int32_t begin, int32_t end);
// The rows, transposed from the column-major matrix on the fly (no row-major
// copy): two passes for several rows, one for a single row; nothing written
// but the starts when the space is short.
int query_get_rows(Environment *env, Problem *lp, int64_t *nzcnt, int64_t *beg, int32_t *ind, double *val,
                   int64_t space, int64_t *surplus, int32_t begin, int32_t end);
// Names in UTF-8 into the caller's buffer or store of the given size.
int query_get_probname(Environment *env, Problem *lp, char *buf, int64_t size, int64_t *surplus);
int query_get_objname(Environment *env, Problem *lp, char *buf, int64_t size, int64_t *surplus);
int query_get_colname(Environment *env, Problem *lp, char **names, char *store, int64_t size, int64_t *surplus,
                      int32_t begin, int32_t end);
int query_get_rowname(Environment *env, Problem *lp, char **names, char *store, int64_t size, int64_t *surplus,
                      int32_t begin, int32_t end);
// The first column (row) with the given UTF-8 name; 1210 when none.
int query_get_colindex(Environment *env, Problem *lp, const char *name, int *index);
int query_get_rowindex(Environment *env, Problem *lp, const char *name, int *index);

// ---------------------------------------------------------------------------
// Basis, norms, counts and status texts.
int query_get_base(Environment *env, Problem *lp, int32_t *cstat, int32_t *rstat);
// Statuses and the dual norms ordered as basic columns, then basic rows.
int query_get_basednorms(Environment *env, Problem *lp, int32_t *cstat, int32_t *rstat, double *dnorms);
int query_get_dnorms(Environment *env, Problem *lp, double *norms, int32_t *head, int *count);
int query_get_pnorms(Environment *env, Problem *lp, double *cnorms, double *rnorms, int *count);
// The counters of a solution record.
enum class QueryCounter {
  Iterations,
  Phase1Iterations,
  BarrierIterations,
  SiftIterations,
  SiftPhase1Iterations,
  CrossPrimalPushes,
  CrossPrimalExchanges,
  CrossDualPushes,
  CrossDualExchanges,
};
// A counter of a resolved problem after its precondition: pending changes
// applied (not for the sifting counters) and a solution of a kind the
// counter is kept for (1217 otherwise, then 0 with the status in *status).
int64_t query_get_counter(Environment *env, Problem *lp, QueryCounter which, int *status);
// Simplex and barrier iteration counts; 0 after an error, which they print.
int64_t query_get_itcnt(Environment *env, Problem *lp);
int64_t query_get_baritcnt(Environment *env, Problem *lp);
// B^-1 times column j of [A | logicals] (j < 0: the unit vector of row
// -1 - j) into y, and the basis header into head, each when given.
int query_get_grad(Environment *env, Problem *lp, int32_t j, int32_t *head, double *y);
// Counts of primal and dual superbasic variables; *status 1255 (count 0)
// when there are none.
int query_get_psbcnt(Environment *env, Problem *lp, int *status);
int query_get_dsbcnt(Environment *env, Problem *lp, int *status);
// Row or column along which an unbounded (dual unbounded) run diverged.
int query_get_ijdiv(Environment *env, Problem *lp, int *row, int *col);
// 1 when the problem's start holds a basis; the environment check's status
// goes to *status.
int query_can_get_base(Environment *env, Problem *lp, int *status);

// Longest status text (54 characters) plus its terminator.
constexpr int QUERY_STATSTRING_SIZE = 55;
// The text of a solution status into buf (QUERY_STATSTRING_SIZE bytes) in
// UTF-8; buf, or null for an unknown code (buf then holds "Unknown status
// value").
char *query_get_statstring(Environment *env, int code, char *buf);
// The short text (at most 27 characters) the node log prints; "Unknown stat
// value" and null for an unknown code.
char *query_get_statstring_short(int code, char *buf);
