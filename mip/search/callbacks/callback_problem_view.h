// The problem a MIP control callback sees and the moves between its columns
// and those of the problem searched.
//
// With ZRV_PARAM_MIPCBREDLP 1, or when the run searches the user's problem
// itself, the user sees the problem searched and nothing is mapped. With 0
// and a presolved run the user sees the original problem: its kept columns
// stand for columns of the problem searched (presolve's column map), removed
// columns have none and read the value presolve fixed them at, and vectors
// travel through the crush and uncrush of presolve.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipCbFrame;
struct Problem;

struct MipCbView {
  Problem *user;  // the problem the user sees
  Problem *work;  // the problem searched
  bool mapped;    // user != work: indices and values are mapped
  // Only when mapped: per user column its searched column (negative when
  // presolve removed it), per searched column its user column (-1 none),
  // per user column the value presolve fixed it at (>= 5e74 not fixed).
  const int32_t *to_work;
  const int32_t *to_user;
  const double *fixed;
};

// The user sees the original problem rather than the one searched.
bool mip_cb_sees_original(Environment *env, const MipCbFrame *f);

// The view of a call (always: the original problem whatever
// ZRV_PARAM_MIPCBREDLP says, as for an informational callback, which knows
// only the problem it passed). 0, or 1006 when the original problem cannot
// be served (absent, or without its presolve record), 1001.
int mip_cb_view(Environment *env, const MipCbFrame *f, MipCbView *v, bool always = false);

// Columns of the problem the user sees.
int32_t mip_cb_view_cols(const MipCbView *v);

// Searched values of every searched column -> values of every user column.
// The negated status of a failing uncrush.
int mip_cb_view_uncrush(Environment *env, const MipCbView *v, const double *work_x, double *user_x);

// Values of every user column -> values of every searched column; 1121 when
// presolve cannot carry the point into the problem searched.
int mip_cb_view_crush(Environment *env, const MipCbView *v, const double *user_x, double *work_x);

// A bound of a column presolve removed: the value presolve fixed it at,
// else the original problem's own bound (in the caller's units).
double mip_cb_view_removed_bound(const MipCbView *v, int32_t j, bool upper);
