// Bound propagation engine: tightens the column bounds of a problem from its
// constraints and proves infeasibility when the bounds cross.
//
// Every constraint is a handler whose behaviour comes from a table of five
// operations (link, init, two bound-change notifications, propagate). The
// engine owns three sets of column bounds (current; reference, the values of
// the column's last visit, which row activities are consistent with; base,
// what a reset restores), a LIFO list of changed columns, a LIFO queue of
// handlers, and per-column singly linked lists of handler entries. Linear rows
// are special: the engine keeps their activity bounds up to date itself.
//
// Callers: basic presolve (presolve_basic_bounds, behind ZRVbasicpresolve)
// creates, loads, runs and frees an engine once. The conflict refiner keeps
// one across many runs, changing base bounds and switching constraints on and
// off in between; general-constraint kinds add handlers of their own through
// the services at the end of this header.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Infinity, and the outward-rounding factors every activity bound and
// finiteness test of the engine uses.
constexpr double BNDPROP_INF = 1e20;
constexpr double BNDPROP_UP = 1.00000000000003;
constexpr double BNDPROP_DOWN = 0.99999999999997;
inline bool bndprop_lower_infinite(double l) { return l * BNDPROP_UP <= -BNDPROP_INF; }
inline bool bndprop_upper_infinite(double u) { return u * BNDPROP_UP >= BNDPROP_INF; }

// Handler kind words (negated while the handler is inactive).
enum : int32_t { BNDPROP_KIND_ROW = 3, BNDPROP_KIND_QUAD = 4, BNDPROP_KIND_SOS = 5 };

struct BoundPropagator;
struct PropHandler;

// A LIFO set of indices: next[i] holds the member after i (-1 at the end) or
// -2 when i is not a member.
struct PropIndexList {
  int64_t count;
  int64_t head;  // -1 when empty
  int64_t *next;
};

// Every handler entry starts with these two words.
struct PropEntry {
  PropEntry *next;  // next entry of the same column's list
  int64_t handler;
};
struct PropRowEntry {
  PropEntry link;
  double coef;
  int32_t col;
};
// Entry of a quadratic or general handler.
struct PropGenEntry {
  PropEntry link;
  int64_t col;
};

// Operations of a handler kind; each takes the tick counter last.
struct PropHandlerOps {
  void (*link)(PropHandler *h, BoundPropagator *bp, TickCounter *ticks);
  int (*init)(PropHandler *h, BoundPropagator *bp, TickCounter *ticks);
  int (*on_lower_raised)(double now, double before, PropHandler *h, BoundPropagator *bp, PropEntry *e,
                         int32_t col, TickCounter *ticks);
  int (*on_upper_lowered)(double now, double before, PropHandler *h, BoundPropagator *bp, PropEntry *e,
                          int32_t col, TickCounter *ticks);
  int (*propagate)(PropHandler *h, BoundPropagator *bp, int64_t index, TickCounter *ticks);
};

struct PropHandler {
  const PropHandlerOps *ops;
  int32_t kind;    // negative while inactive (retired or switched off)
  int32_t linked;  // 1 while the entries sit in the column lists
};

// Row handler: sides, activity bounds over the reference bounds (finite
// contributions only) with the counts of infinite contributions, and the
// largest term range.
struct PropRow {
  PropHandler head;
  double lhs;  // -1e20 when absent
  double rhs;  // 1e20 when absent
  double min_activity;
  double max_activity;
  double max_term_range;
  int32_t ninf_min;
  int32_t ninf_max;
  int32_t entry_count;
  PropRowEntry *entries;
};

// SOS handler: members and their order are read from the problem's sets.
struct PropSos {
  PropHandler head;
  int32_t recorded;  // a column known to be nonzero, -1 when none
  int32_t set;
  int32_t entry_count;
  PropEntry *entries;
};

// Optional record of the reference bounds of the columns touched.
struct BoundTrail {
  int32_t count;
  int32_t *cols;
  double *lower;  // 1e20: column not recorded
  double *upper;
};

struct PropBlock {
  PropBlock *next;
};

struct BoundPropagator {
  Environment *env;
  Problem *problem;
  int32_t stale;          // 1: reset from the base bounds before the next run
  int32_t check_fixed;    // 1: extra retirement rules (fixed rows, single-row columns)
  int32_t soft_crossing;  // 1: a crossing tightening is cut back and retires the running handler
  int32_t round_limit;
  int32_t finite_count;   // bounds turned finite by a tightening; only grows
  double min_change;
  double feas_tol;
  double int_tol;
  int32_t column_count;
  int64_t handler_count;
  int64_t retired_count;
  int32_t column_capacity;
  int64_t handler_capacity;
  int64_t current;  // handler whose propagate runs, -1 otherwise
  PropIndexList changed_columns;
  PropIndexList queue;
  BoundTrail *trail;
  void *main_block;
  char *types;  // null: every column continuous
  double *lower;
  double *upper;
  double *lower_ref;
  double *upper_ref;
  double *lower_base;
  double *upper_base;
  int64_t *retired;
  int32_t *column_counter;
  PropEntry **column_entries;
  PropHandler **handlers;
  PropBlock *blocks;
  double *quad_workspace;
};

// Construction and lifetime. create answers null with *status 1001 when
// memory runs out; free clears the caller's pointer (null is a no-op).
BoundPropagator *bndprop_create(Environment *env, int32_t column_capacity, int64_t handler_capacity, int *status);
int bndprop_alloc_arrays(BoundPropagator *bp, int32_t column_capacity, int64_t handler_capacity);
// Unscales the problem in place, loads its columns, then its rows, quadratic
// constraints, SOS sets and general constraints as handlers in that order.
int bndprop_load_problem(Environment *env, BoundPropagator *bp, Problem *lp);
void bndprop_free(BoundPropagator **pbp);

int bndprop_load_columns(BoundPropagator *bp, int32_t count, const double *lower, const double *upper,
                         const char *types);
int bndprop_add_rows(BoundPropagator *bp, Problem *lp, TickCounter *ticks);
int bndprop_add_quad_constraints(BoundPropagator *bp, Problem *lp, TickCounter *ticks);
int bndprop_add_sos(BoundPropagator *bp, Problem *lp, TickCounter *ticks);

// 0, 1117 for a proved infeasibility, or a handler operation's status.
int bndprop_run(BoundPropagator *bp, TickCounter *ticks);
// Offer a bound; callers offer only values tighter than the current one.
void bndprop_tighten_upper(BoundPropagator *bp, int32_t col, double value);
void bndprop_tighten_lower(BoundPropagator *bp, int32_t col, double value);
// Tightens the current bounds from one linear row of sense 'L' (sum <= rhs)
// or 'G' (sum >= rhs, taken with negated coefficients).
void bndprop_apply_row(BoundPropagator *bp, char sense, int32_t n, const int32_t *cols, double rhs,
                       const double *vals, TickCounter *ticks);
// Rounds after which a run may stop (when no bound turned finite in the last).
void bndprop_set_round_limit(BoundPropagator *bp, int32_t limit);

// Between runs.
void bndprop_set_base_lower(BoundPropagator *bp, int32_t count, const int32_t *cols, const double *values);
void bndprop_set_base_upper(BoundPropagator *bp, int32_t count, const int32_t *cols, const double *values);
void bndprop_disable_constraints(BoundPropagator *bp, int64_t count, const int64_t *list);
void bndprop_enable_constraints(BoundPropagator *bp, int64_t count, const int64_t *list, TickCounter *ticks);
void bndprop_reset(BoundPropagator *bp, TickCounter *ticks);
// 1 when the handler was active and is now retired, 0 when already inactive.
int bndprop_retire(BoundPropagator *bp, int64_t index);

// Services for general-constraint kinds.
void *bndprop_alloc_block(BoundPropagator *bp, uint64_t size, int *status);
void bndprop_free_block(BoundPropagator *bp, void *block);
PropGenEntry *bndprop_fill_entry(PropGenEntry *entry, int64_t handler, int64_t col);
void bndprop_link_entry(BoundPropagator *bp, int32_t col, PropEntry *entry);
int bndprop_append_handler(BoundPropagator *bp, PropHandler *h);
double *bndprop_quad_workspace(BoundPropagator *bp, int *status);
// The quadratic-constraint bounds on given data: sum lin_val*x[lin_ind] +
// sum quad_val*x[row]*x[col] <= rhs for sense 'L', >= otherwise, over the
// members (the constraint's distinct columns, read from each entry) and the
// bounds lower/upper. Only a constraint whose quadratic coefficients are all
// nonnegative in <= form derives bounds; a proved infeasibility leaves the
// last member's bounds crossed (the run then reports 1117). The workspace is
// zero again on return.
void bndprop_quad_propagate_data(BoundPropagator *bp, int32_t member_count, const PropGenEntry *members, char sense,
                                 int32_t lin_count, const int32_t *lin_ind, double rhs, const double *lin_val,
                                 int64_t quad_count, const int32_t *quad_row, const int32_t *quad_col,
                                 const double *quad_val, const double *lower, const double *upper,
                                 TickCounter *ticks);

// Queries and spare operations.
double bndprop_row_range(const BoundPropagator *bp, int64_t index);
int32_t bndprop_row_infinite_count(const BoundPropagator *bp, int64_t index);
double bndprop_shift_up_score(const BoundPropagator *bp, int32_t col, double step);
double bndprop_shift_down_score(const BoundPropagator *bp, int32_t col, double step);
void bndprop_disable_all(BoundPropagator *bp);
int bndprop_list_create(PropIndexList *list, int64_t capacity);
void bndprop_list_free(PropIndexList *list);
int bndprop_attach_trail(BoundPropagator *bp);
BoundTrail *bndprop_trail_create(int32_t columns, int *status);
void bndprop_trail_free(BoundTrail **ptrail);
void bndprop_trail_clear(BoundTrail *trail);
void bndprop_empty_hook();

// The handler tables of the engine's own kinds.
extern const PropHandlerOps bndprop_row_ops;
extern const PropHandlerOps bndprop_sos1_ops;
extern const PropHandlerOps bndprop_sos2_ops;

// Basic presolve: one engine run over all constraints of the problem. Each
// output is optional: tightened lower and upper bounds (one per column) and
// row status (one per row: 1 for a row found redundant). 0, 1117 with the
// outputs written, 1001, or another engine status with no output written.
int presolve_basic_bounds(Environment *env, Problem *lp, double *lower_out, double *upper_out,
                          int32_t *row_status_out);
// The outputs of basic presolve from an engine after its run: bounds (crossed
// bounds beyond +-2.1e9 clipped) and the row status of the first m handlers.
void bndprop_report(const BoundPropagator *bp, int32_t m, double *lower_out, double *upper_out,
                    int32_t *row_status_out);
// ZRVbasicpresolve: 1009 for an invalid problem; pending changes are applied
// first.
int presolve_basic_bounds_api(Environment *env, Problem *lp, double *lower_out, double *upper_out,
                              int32_t *row_status_out);
