// Outer-approximation cuts for the second-order cones of a MIQCP solved
// over linear node problems: tangent cuts of sqrt(sum x_j^2) <= x_head at a
// point, and the bound cuts -x_head +- x_j <= 0 of every cone.
#pragma once
#include <cstdint>

#include "mip/ext/cone_data.h"

struct ConeDisaggregation;
struct CutPoolSet;
struct ImplicationTable;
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


// The cuts of the disaggregated cones of dis at x (count values; a point
// without the new columns takes them from its lift, as does every kind-1
// head), kind by kind in the order of the cone cut table (see below). *cuts
// counts the new ones, also after an error. 0, 1001 or the sink's error.
//
// Kind 1, "rotated": with u = x_j, y' and h' the lifted values, t = (h' -
// y')/2 and s = sqrt(u^2 + t^2) the cut is 2u x_j - (s + t) y_j + (t - s) h
// <= 0, which holds on the whole rotated cone. A member with u^2 < 1e-6 is
// left alone; in modes 0 and 1 a member is cut only when u^2 - x(y_j) h'
// exceeds data's violation tolerance (divided by max(|u|, 0.01) when
// |u| < 1).
// Kind 3, "perspective": the tangent 2u x_j - e_j <= u^2 of e_j >= x_j^2,
// once per member column in a call; for a member linked to a binary b
// (x_j = 0 when b = 0) the perspective 2u x_j - e_j - u^2 b <= 0 instead,
// which is the tangent where b = 1 and holds where b = 0. Same gate.
// Kind 3, "aggregate": the tangent at x of the cone's quadratic form
// sum c_j x_j^2 + (linear part) <= rhs in the model's own columns, each
// linked member's term in its perspective: sum c_j (2u_j x_j - u_j^2 b_j)
// over linked members, sum c_j (2u_j x_j - u_j^2) over the others, plus
// the linear part, <= rhs. Every term is at most c_j x_j^2 wherever the
// cone holds, so the cut holds there. Added in mode 2 and above, or when
// it is violated by 1e-5 relative to its largest coefficient.
// A cut whose largest over smallest coefficient exceeds max_dynamism is
// not added.
int cone_member_cuts(const MipConeData *data, const ConeDisaggregation *dis, const double *x, int32_t count,
                     int mode, double max_dynamism, const ConeCutSink *sink, int32_t *cuts);

// One call of a disaggregated cone cut kind.
struct ConeCutCall {
  const MipConeData *data;
  const ConeDisaggregation *dis;
  const double *x;       // the point (count values)
  const double *lifted;  // the point lifted onto every new column
  int32_t count;
  int mode;
  double max_dynamism;
  const ConeCutSink *sink;
  // The search's implication table: a second source of the members' binary
  // links (none: the cone data's own links only).
  const ImplicationTable *links = nullptr;
};

// The binary b of the member at place p of call's disaggregation such that
// the member is 0 on every point with b = 0: the cone data's link from the
// problem's rows, else one the implication table knows for the member's
// link column (b = 0 implies it <= 0 and >= 0, each side by an implication
// or by the column's bounds); -1 for none. b is a column of the point.
int32_t cone_member_link(const ConeCutCall &call, int64_t p);

// The cone cut table: one entry per cut kind of the disaggregated cones.
// name: for statistics; kind: the disaggregation kind it cuts; modes: bit
// m set when it runs in mode m (its timing: the root passes before and
// after the barrier step, the nodes, lift-and-project's points); the
// table is walked by priority (higher first); frequency: it runs at every
// frequency-th call of cone_member_cuts on a record (1: every call);
// separate adds its cuts and counts the new ones (also after an error).
struct ConeCutKind {
  const char *name;
  int32_t kind;
  uint32_t modes;
  int32_t priority;
  int32_t frequency;
  int (*separate)(const ConeCutCall &call, int32_t *cuts);
};
constexpr int32_t kConeCutKindCount = 3;
// The table in its order (priority, higher first).
const ConeCutKind *cone_cut_kind_at(int32_t k);

// The counts of each kind over the life of a cone record and its copies
// (calls and new cuts, in table order).
struct ConeCutCounts {
  int64_t calls[kConeCutKindCount];
  int64_t cuts[kConeCutKindCount];
};
void cone_cut_counts(const MipConeData *data, ConeCutCounts *out);

// The kind-3 separators of the table (sep_cone_epigraph.cpp).
int cone_perspective_cuts(const ConeCutCall &call, int32_t *cuts);
int cone_aggregate_cuts(const ConeCutCall &call, int32_t *cuts);

// Adds the 'L' cut val.ind <= rhs (count entries) when its largest over
// smallest absolute coefficient is within max_dynamism and, unless mode
// is 2 or more, its violation at x exceeds 1e-5 relative to its largest
// coefficient (and 1). *added: whether the sink took it as new. 0 or the
// sink's error.
int cone_cut_finish_add(const ConeCutCall &call, int32_t count, const int32_t *ind, const double *val, double rhs,
                        bool *added);

// The rows that cut off a candidate x (count values, the searched
// problem's columns) that breaks a cone of data: the tangent of every
// violated cone whatever the spread of its coefficients, and, when there
// is such a cone, the cuts of the disaggregation data carries (root mode)
// at x. One tangent of a cone
// with many members moves a point only a little towards the cone; the
// members' own cuts bring the next point close to it in one round. *cuts
// counts them. 0, 1001 or the sink's error.
int cone_candidate_cuts(const MipConeData *data, const double *x, int32_t count, const ConeCutSink *sink,
                        int32_t *cuts);

// The largest violation over the rotated cones (x_j^2 - y_j h), the
// epigraphs (x_j^2 - e_j) and the tie rows of dis at x, which holds the new
// columns.
double cone_disagg_max_violation(const ConeDisaggregation *dis, const double *x);

// Tangent cuts at x (the searched problem's columns) of the cones of data
// that mode chooses, and the cuts of its disaggregation (the members'
// binary links also from links, the search's implication table, when
// given), into the thread's new-cut pool of set (cut type 25, tag 0; the
// pool copies them). *cuts counts the new ones. 0, 1001 or 1004.
int cone_cuts_separate(Environment *env, const MipConeData *data, const ImplicationTable *links, CutPoolSet *set,
                       int32_t thread, const double *x, int mode, int32_t *cuts);
