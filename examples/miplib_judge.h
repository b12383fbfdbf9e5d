/* The verdict of the MIPLIB sweeps on one answer, against the published
   optimum of the folder's list, and the check of a point on the model as
   read from its file. Header-only; every function is static. */
#ifndef ZARNO_EXAMPLES_MIPLIB_JUDGE_H
#define ZARNO_EXAMPLES_MIPLIB_JUDGE_H

#include <math.h>
#include <stdio.h>

#include "miplib_common.h"

/* The verdicts of the sweeps. */
enum Verdict { RIGHT, WRONG, UNFINISHED, ERROR, ABSENT };
static const char *verdict_names[] = {"right", "wrong", "unfinished", "error", "absent"};

/* What an optimizer answered on a model. */
struct MiplibAnswer {
  int status;  /* the optimizer's (or the reading's) return */
  int solstat; /* ZRVgetstat */
  int has_objective;
  double objective;
  double bound;
};

static int miplib_is_limit_status(int s) {
  /* solution, node, time, memory, abort and tick limits, with and without
     an incumbent */
  return (s >= 104 && s <= 114) || s == 131 || s == 132;
}

/* The verdict on an answer, the published optimum being opt; note holds
   what the point check found (empty when the point holds) and receives
   the reason of a verdict other than right. */
static int miplib_judge(const struct MiplibAnswer *r, double opt, double rounding, int sense, double epgap,
                        double epagap, char *note, size_t room) {
  const double gap = fmax(epagap, epgap * fmax(fabs(opt), r->has_objective ? fabs(r->objective) : 0.0));
  /* Signed distances in the sense of the objective: above 0 means worse
     than the optimum (objective) or cutting it off (bound). */
  const double worse = r->has_objective ? sense * (r->objective - opt) : 0.0;
  const double cut = sense * (r->bound - opt);
  const int has_bound = isfinite(r->bound) && fabs(r->bound) < 1e74;
  if (r->status) return ERROR;
  if (r->solstat == 101 || r->solstat == 102) {
    if (!r->has_objective) {
      snprintf(note, room, "optimal status without an objective");
      return ERROR;
    }
    if (note[0]) return WRONG; /* the point breaks the model */
    if (worse < -rounding - epagap) {
      snprintf(note, room, "objective better than the optimum %.10g", opt);
      return WRONG;
    }
    if (worse > gap + rounding) {
      snprintf(note, room, "objective misses the optimum %.10g", opt);
      return WRONG;
    }
    if (has_bound && cut > gap + rounding) {
      snprintf(note, room, "best bound cuts off the optimum %.10g", opt);
      return WRONG;
    }
    return RIGHT;
  }
  if (r->solstat == 103 || r->solstat == 118 || r->solstat == 119) {
    snprintf(note, room, "a feasible model (optimum %.10g) called %s", opt,
             r->solstat == 103 ? "infeasible" : r->solstat == 118 ? "unbounded" : "infeasible or unbounded");
    return WRONG;
  }
  if (miplib_is_limit_status(r->solstat)) {
    if (note[0]) return WRONG;
    if (r->has_objective && worse < -rounding - epagap) {
      snprintf(note, room, "incumbent better than the optimum %.10g", opt);
      return WRONG;
    }
    if (has_bound && cut > rounding + epagap) {
      snprintf(note, room, "best bound cuts off the optimum %.10g", opt);
      return WRONG;
    }
    return UNFINISHED;
  }
  snprintf(note, room, "unexpected solution status %d", r->solstat);
  return ERROR;
}

/* Checks the incumbent on the model as read: bounds, integrality, rows, and
   the objective recomputed from the point. 0 when it holds, else a note. */
static int miplib_check_point(ZRVENVptr env, ZRVLPptr lp, double reported, char *note, size_t room) {
  struct MiplibData d;
  int bad = miplib_data_read(env, lp, &d, note, room);
  double *x = bad ? NULL : calloc((size_t)d.n + 1, sizeof *x);
  if (!bad && (!x || (d.n > 0 && ZRVgetx(env, lp, x, 0, d.n - 1)))) {
    snprintf(note, room, "the point cannot be read");
    bad = 1;
  }
  if (!bad) bad = miplib_data_check(&d, x, reported, note, room);
  free(x);
  miplib_data_free(&d);
  return bad;
}

#endif
