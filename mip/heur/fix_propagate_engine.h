// The fix-and-propagate engine of the heuristics: working bounds with the
// minimum and maximum activity of every row and of the objective, kept up to
// date bound change by bound change; a queue of row sides, special ordered
// sets and the objective cutoff that carries every change through the
// problem; and a trail of old bounds so that a fixing which makes the
// problem infeasible can be undone and tried the other way.
//
// Rows are read from the solve record's row copy, whose rows list their
// binary columns first, then their general integers, each by decreasing
// |coefficient|, then the rest: a scan stops at the first integer entry whose
// coefficient no longer exceeds the row's slack, and remembers where it
// stopped. Implications and cones have no record in the search yet; the
// engine propagates neither.
#pragma once
#include <cstdint>

#include "mip/prop/propagation_queue.h"
#include "mip/run/propagation_view.h"
#include "runtime/core.h"

struct MipControl;
struct MipSolveRecord;
struct Problem;

// Infeasibility markers of the state.
enum FixPropMarker : int32_t {
  FIXPROP_FEASIBLE = 0,
  FIXPROP_INFEASIBLE = 1,  // a row or a set cannot be satisfied
  FIXPROP_CUTOFF = 2,      // the objective cannot get below the cutoff
};

// Kinds of a candidate of a list (the column number j plus kind x n).
enum FixPropKind : int32_t {
  FIXPROP_NEAREST = 0,  // the nearer value of the reference solution
  FIXPROP_DOWN = 1,
  FIXPROP_UP = 2,
};

// How a list's fixings are counted.
enum FixPropCount : int32_t {
  FIXPROP_COUNT_MOVED = 0,  // integer columns whose value now differs from the reference
  FIXPROP_COUNT_FIXED = 4,  // integer columns whose bounds are now equal
};

struct FixPropState {
  PropWork work;       // the problem's rows, sets and objective; work.lower/upper are the working bounds
  int32_t n;           // columns
  int32_t m;           // rows
  const char *types;   // the search's column types ('C': continuous for the heuristics)
  double *lower;       // working bounds (n)
  double *upper;
  // Activities of the rows and, at index m, of the objective (minimisation
  // form, without its constant): the finite part and the count of infinite
  // contributions of each side.
  double *min_sum;
  double *max_sum;
  int32_t *min_inf;
  int32_t *max_inf;
  // Per row side (upper sides 0 .. m-1, lower sides m .. 2m-1, the
  // objective at 2m): where the next binary and the next general integer to
  // examine sit in the row (-2 not computed, -1 none left) and the cached
  // largest range x |coefficient| of the rest (negative: not computed).
  int64_t *next_bin;
  int64_t *next_int;
  double *rest_range;
  int64_t *rest_begin;  // per row (m: the objective), the first entry past its integers
  double *obj;         // objective per column, minimisation form
  // Change flags (-1: unchanged in the current propagation) and the trail.
  int32_t *lower_flag;
  int32_t *upper_flag;
  int32_t *trail_col;
  double *trail_old;
  char *trail_kind;    // 'L' or 'U'
  int32_t trail_len;
  int32_t trail_cap;
  int32_t flag_start;  // trail entries before it have their change flags cleared
  int32_t out_of_memory;  // the trail could not grow
  int32_t *stamp;      // per column: the last fixing that counted it
  int32_t stamp_id;
  // The queue: row sides, then sets (2m ..), then the objective.
  PropQueue queue;
  int32_t *queue_items;
  int32_t *queue_marks;
  int32_t obj_item;
  double cutoff;       // of the propagation running
  double threshold;    // a set member is nonzero above it
  double feastol;      // ZRV_PARAM_EPRHS
  double epint;
  int64_t fixed;       // the fixing counter
  int32_t marker;      // FixPropMarker
  int32_t flips;       // failed fixings flipped in this call (at most 10)
  Environment *env;
  TickCounter *ticks;
  uint64_t work_units;
};

// Makes the state over the rows and sets of mip_problem and the bounds of
// the node LP node_lp (integer bounds rounded), with the solve record's row
// copy. x (n entries, may be null): receives the node LP's solution; with
// it and a mode other than 1 and 3, every general integer of domain at least
// 2 is narrowed to the two values around floor(x + offset). 0, 1001 when
// memory runs out, ZRVERR_NULL_POINTER / ZRVERR_BAD_ARGUMENT for records
// that do not fit (no row copy, column counts that differ), or the status of
// a query; on failure nothing is left allocated.
int fixprop_init(FixPropState *s, Environment *env, MipSolveRecord *solve, MipControl *control,
                 Problem *mip_problem, Problem *node_lp, const char *search_types, double *x, double offset,
                 int32_t mode);
void fixprop_free(FixPropState *s);
// A state freed when its owner's scope ends.
struct FixPropOwner {
  FixPropState s{};
  FixPropOwner() = default;
  FixPropOwner(const FixPropOwner &) = delete;
  FixPropOwner &operator=(const FixPropOwner &) = delete;
  ~FixPropOwner() { fixprop_free(&s); }
};

// Activities of every row and of the objective from the working bounds.
void fixprop_compute_activities(FixPropState *s);
// The minimum activity of row i (m: the objective) and the maximum;
// -1e20 / 1e20 with an infinite contribution.
double fixprop_min_activity(const FixPropState *s, int32_t i);
double fixprop_max_activity(const FixPropState *s, int32_t i);

// Sets bound kind ('L' or 'U') of column j to v: trails the old value the
// first time in a propagation, moves the activities and queues what the
// change touches.
void fixprop_set_bound(FixPropState *s, int32_t j, char kind, double v);
// Queues every row side the rows' senses allow.
void fixprop_queue_all_rows(FixPropState *s);
// Empties the queue with the cutoff and the threshold: the marker.
int32_t fixprop_propagate(FixPropState *s, double cutoff, double threshold);
// Undoes the trail down to length keep.
void fixprop_undo_to(FixPropState *s, int32_t keep);

// Fixes the candidates (column + kind x n) in order, each propagated, a
// failing one undone and tried the other way (at most 10 times per state),
// until the fixing counter reaches limit, the list ends or the state is
// infeasible. ref: the reference solution (needed for FIXPROP_NEAREST and
// for counting moved columns). 0 or a termination status (mapped for a MIP
// without solution).
int fixprop_fix_list(FixPropState *s, const int32_t *list, int64_t count, int64_t limit, const double *ref,
                     double cutoff, int32_t count_mode);

// The unfixed integer columns that are basic in the node LP (every column
// in order without a basis header), with |ref| below 2.1e9, ordered by
// distance to the nearest integer, ascending, into list (n entries); dist
// (n doubles) is work space. Returns the count.
int64_t fixprop_candidates_by_integrality(FixPropState *s, Problem *node_lp, const double *ref, double tolerance,
                                          int32_t *list, double *dist);

// The minimum objective activity plus the objective's constant.
double fixprop_objective_bound(const FixPropState *s);
