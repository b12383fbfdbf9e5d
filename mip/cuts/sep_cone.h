// Outer-approximation cuts for the second-order cones of a MIQCP solved
// over linear node problems: tangent cuts of sqrt(sum x_j^2) <= x_head at a
// point, and the bound cuts -x_head +- x_j <= 0 of every cone.
#pragma once
#include <cstdint>

#include "mip/ext/cone_data.h"

struct ConeDisaggregation;
struct CutPoolSet;
struct Environment;
struct MipConeData;

// Where cuts go: add() stores the 'L' row sum val[k]*x[ind[k]] <= rhs and
// sets *duplicate when the row was held already. It returns 0 or an error,
// which stops the separator.
struct ConeCutSink {
  void *context;
  int (*add)(void *context, int32_t count, const int32_t *ind, const double *val, double rhs, int *duplicate);
};

// How a separator call chooses the cones it cuts.
constexpr int kConeModeNode = 0;      // violated, and clearly more than at the last call
constexpr int kConeModeRoot = 1;      // violated
constexpr int kConeModeBarrier = 2;   // every cone not satisfied by a huge margin
constexpr int kConeModeAll = 3;       // every cone

// The largest over the smallest coefficient a tangent cut of the node
// LPs may have.
constexpr double kConeMaxDynamism = 1e10;

// Whether a cone with violation v (previous value p, 1e75 for none) is cut
// in mode; *stalled is set for a violated cone the node mode leaves alone.
bool cone_cut_gate(int mode, double v, double p, double eps, bool *stalled);

// Tangent cuts of the cones of data at x. violation: per cone, the last
// violation seen (1e75 for none), updated; may be null. max_dynamism: a cut
// whose largest over smallest coefficient exceeds it is not added. The
// counts are written also after an error. 0, 1001 or the sink's error.
int cone_tangent_cuts(const MipConeData *data, const double *x, int mode, double max_dynamism, double *violation,
                      const ConeCutSink *sink, int32_t *cuts, int64_t *nonzeros, int32_t *stalled);

// The bound cuts -x_h + x_j <= 0 and -x_h - x_j <= 0 for every member j of
// every cone with head h. *cuts counts the new ones.
int cone_initial_cuts(const MipConeData *data, const ConeCutSink *sink, int32_t *cuts);


// Tangent cuts of the rotated cones x_j^2 <= y_j h of dis at x (count
// values; a point without the new columns takes them from its lift, as
// does every head). With u = x_j, y' and h' the lifted values, t = (h' -
// y')/2 and s = sqrt(u^2 + t^2) the cut is 2u x_j - (s + t) y_j + (t - s) h
// <= 0, which holds on the whole rotated cone. A member with u^2 < 1e-6 is
// left alone; in modes 0 and 1 a member is cut only when u^2 - x(y_j) h'
// exceeds data's violation tolerance (divided by max(|u|, 0.01) when
// |u| < 1). A cut whose largest over smallest coefficient exceeds
// max_dynamism is not added. *cuts counts the new ones, also after an
// error. 0, 1001 or the sink's error.
int cone_member_cuts(const MipConeData *data, const ConeDisaggregation *dis, const double *x, int32_t count,
                     int mode, double max_dynamism, const ConeCutSink *sink, int32_t *cuts);

// The largest violation over the rotated cones (x_j^2 - y_j h) and the tie
// rows (sum c_j y_j - h) of dis at x, which holds the new columns.
double cone_disagg_max_violation(const ConeDisaggregation *dis, const double *x);

// Tangent cuts at x (the searched problem's columns) of the cones of data
// that mode chooses, into the thread's new-cut pool of set (cut type 25, tag
// 0; the pool copies them). *cuts counts the new ones. 0, 1001 or 1004.
int cone_cuts_separate(Environment *env, const MipConeData *data, CutPoolSet *set, int32_t thread, const double *x,
                       int mode, int32_t *cuts);
