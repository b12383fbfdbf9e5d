// One fixing dive: the candidates are fixed in order at their targets, each
// fixing propagated; a conflict is repaired once by fixing the candidate at
// its other bound, and a candidate that fails both ways, or one conflict
// too many, ends the dive at that candidate.
#include <cmath>

#include "mip/data/mip_data.h"
#include "mip/heur/fixing_dive.h"
#include "mip/incumbent/incumbent.h"
#include "mip/prop/bound_propagation.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/limits.h"

namespace {

constexpr double kTiny = 1e-10;
constexpr double kInfinite = 1e20;
constexpr double kNone = 1e75;

// The frees of the propagation state on every way out.
struct PropGuard {
  FixDiveProp *prop;
  ~PropGuard() { fixdive_prop_free(prop); }
};

// Fixes column j at value v through the trails: a bound other than the
// one at v moves to v. False when v is not a finite value in the range.
bool fix_at(FixDiveProp *p, int32_t j, double v) {
  if (std::fabs(v) >= kInfinite || v < p->lower[j] - kTiny || v > p->upper[j] + kTiny) return false;
  if (p->upper[j] != v) fixdive_set_bound(p, j, 'U', v);
  if (p->lower[j] != v) fixdive_set_bound(p, j, 'L', v);
  return true;
}

// The value a candidate is fixed at first: a target other than the lower
// bound fixes at the upper bound. A target inside the range with the
// bound on its side infinite fixes at the target itself.
double first_value(double lb, double ub, double target) {
  if (std::fabs(target - lb) <= kTiny) return lb;
  return std::fabs(ub) < kInfinite ? ub : target;
}

// The other value after a conflict: the other bound when it is finite and
// differs from the first value (none otherwise: the candidate then fails).
bool other_value(double lb, double ub, double first, double *other) {
  if (first == lb && std::fabs(ub) < kInfinite && ub != lb) *other = ub;
  else if (first == ub && std::fabs(lb) < kInfinite && ub != lb) *other = lb;
  else return false;
  return true;
}

}  // namespace

int heur_fixdive_run(Environment *env, const Problem *mip_problem, MipData *mip, MipSolveRecord *solve,
                     int32_t conflict_limit, int32_t count, const int32_t *order, const double *targets,
                     double *lower, double *upper, int32_t *position) {
  *position = FIXDIVE_ALL_FIXED;
  MipControl *control = mip ? mip->control : nullptr;
  const double cutoff = solve && solve->incumbent ? incumbent_heuristic_cutoff(solve->incumbent) : kNone;
  FixDiveProp prop;
  PropGuard guard{&prop};
  if (int st = fixdive_prop_init(&prop, env, mip_problem, solve, lower, upper, cutoff)) return st;
  // Without the row copy the rows cannot be read in their order.
  if ((prop.m > 0 && !prop.work.row_begin) || !prop.types || !prop.col_count) {
    *position = FIXDIVE_GIVE_UP;
    return 0;
  }
  TickCounter *ticks = env_counter(env);
  int32_t conflicts = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (int st = limit_check_termination(env)) {
      *position = FIXDIVE_GIVE_UP;
      return limit_status_to_mip_nosol(st);
    }
    tick_add(ticks, 8);
    const int32_t j = order[k];
    const double lb = lower[j], ub = upper[j];
    if (ub - lb <= kTiny) continue;
    fixdive_forget(&prop);
    const double v = first_value(lb, ub, targets[k]);
    int answer = fix_at(&prop, j, v) ? fixdive_propagate(&prop) : 1;
    if (answer == 0) continue;
    if (++conflicts > conflict_limit) {
      *position = k;
      break;
    }
    fixdive_undo(&prop);
    double w = 0.0;
    if (!other_value(lb, ub, v, &w) || !fix_at(&prop, j, w)) {
      *position = k;
      break;
    }
    int again = fixdive_propagate(&prop);
    if (again == 0 && answer == 2) {
      // The objective stopped the first value: the other one has to keep
      // the objective below the cutoff too.
      const double s = cutoff - fixdive_min_activity(&prop, prop.m) + prop.tol;
      if (s < 0) {
        again = 1;
      } else {
        fixdive_tighten_objective(&prop, s);
        again = fixdive_propagate(&prop);
      }
    }
    if (again != 0) {
      *position = k;
      break;
    }
  }
  if (*position != FIXDIVE_ALL_FIXED) return 0;

  // Every candidate is fixed: the whole record once more by the search's
  // propagation, which may still find the box empty.
  if (control) {
    PropWork work;
    mipdata_propagator_init(&work, mip_problem, solve, control, lower, upper, mip_problem->data->sense);
    if (prop_propagate(env, solve, control, &work, PROP_ALL_ROWS, 0, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr,
                       nullptr, nullptr, nullptr))
      *position = FIXDIVE_GIVE_UP;
  }
  return 0;
}
