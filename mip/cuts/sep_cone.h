// Outer-approximation cuts for the second-order cones of a MIQCP solved
// over linear node problems: tangent cuts of sqrt(sum x_j^2) <= x_head at a
// point, and the bound cuts -x_head +- x_j <= 0 of every cone.
#pragma once
#include <cstdint>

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

// The largest cone violation of data at x: sqrt(sum of member squares)
// minus the head, 0 or negative when every cone holds.
double cone_max_violation(const MipConeData *data, const double *x);
