// y = f(x) for a piecewise-linear f: kind 9 of the general-constraint
// store. The caller's breakpoints (values and end slopes, or slopes of all
// pieces and an anchor point) are normalised once at add into one point
// list: both infinite ends explicit (x = -1e20 and 1e20), collinear points
// merged, isolated points of a triple dropped, a repeated x a step. A
// pre-slope of 1e20 bounds the domain to the breakpoints' span. Every later
// operation reads that list only.
#pragma once
#include <cstdint>

#include "model/problem.h"
#include "modeling/gc_buffers.h"
#include "modeling/gc_store.h"

constexpr int32_t GC_KIND_PWL = 9;
constexpr int GC_PWL_ANCHOR_AT_JUMP = 1213;

// Formulations the linearisation chooses (mode).
constexpr int32_t PWL_MODE_NONE = 0;
constexpr int32_t PWL_MODE_SOS = 1;
constexpr int32_t PWL_MODE_TWO_RAYS = 2;
constexpr int32_t PWL_MODE_PIECES = 3;
constexpr int32_t PWL_MODE_UPPER_ENVELOPE = 'L';
constexpr int32_t PWL_MODE_LOWER_ENVELOPE = 'G';

struct PwlFunction {
  GcIndexList result;    // y: one entry
  GcIndexList argument;  // x: one entry
  int32_t slopes_form;   // 1 given as slopes and an anchor
  int32_t point_capacity;
  int32_t point_count;
  double *xs;            // non-decreasing; -1e20 / 1e20 the infinite ends
  double *ys;
  int32_t slope_capacity;
  int32_t slope_count;
  double *slopes;        // slope right of each point; at a step its height
  int32_t piece_count;
  double y_min, y_max;
  int32_t mode;
  int32_t first_aux_column;
  // Set by the ordered-set formulation: how each end is modelled (0 a ray,
  // 1 the end point, 2 cut at the argument's bound) and the cut points.
  int32_t end_left, end_right;
  double cut_left, cut_right;
};

extern const GcHandlerTable kPwlHandlers;

// y = f(x). n breakpoints xbreak (non-decreasing). nvals = n: vals are the
// values at the breakpoints, first the slope left of them, second the slope
// right of them. nvals = n + 1: vals are the slopes of the n + 1 pieces (at
// a repeated breakpoint the jump) and (first, second) a point of the graph.
// n = 0 with one value: the line through (first, second) with slope
// vals[0]. Announces change event 11, then checks: 1003 for negative or
// inconsistent counts, 1004 for missing arrays, 1201 for a column outside
// the problem, 1226 for falling breakpoints, 1225 for NaN under the data
// check, 1213 for a jump at the anchor, 1001. Nothing is stored on failure.
int gc_add_pwl(Environment *env, Problem *lp, int y, int n, const double *xbreak, int nvals, double first,
               double second, const double *vals, int x, const char *name);
// y = |x|.
int gc_add_abs(Environment *env, Problem *lp, int y, int x, const char *name);

// The values of f at v: 1 with [lo, hi] (lo = hi but at a step, where every
// value between the step's two values counts, for v within tol left of it)
// when v lies in f's domain (within tol), 0 when it does not.
int pwl_eval(const PwlFunction *f, double v, double tol, double *lo, double *hi);

// A record with room for n points and slopes, empty lists; null without
// memory. The copy holds exactly the source's points.
PwlFunction *pwl_record_new(int32_t n);
int pwl_record_copy(const PwlFunction *src, PwlFunction **out);
void pwl_free(void **data, TickCounter *ticks);
// The linearisation (gc_pwl_linearize.cpp).
int pwl_linearize(Environment *env, Problem *lp, void *data);
