// Bounds from the cones of presolve's working problem: a cone whose
// bounds leave it no slack fixes its columns (or, where that fixing would
// move a row or the objective by more than a rounding, tightens their
// bounds to what the cone allows and stays), a cone left with one entry
// becomes bounds of that column, a cone with no entry goes, and a head
// cannot be negative. Cones that go are taken out of their columns' lists,
// so that the linear reductions may move those columns again.
#include "qp/qcp/socp_cone_bounds.h"

#include <cmath>
#include <vector>

#include "model/problem.h"
#include "presolve/driver/higher_layer_services.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_cones.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/errors.h"

namespace {

// Keep words of cone columns, as the conversion sets them: a member may
// move neither way, a head only up.
constexpr int32_t kKeepConeMember = 0x1c0;
constexpr int32_t kKeepConeHead = 0x140;

// Cone marks of one pass.
enum : int32_t {
  kUntouched = 0,
  kRemove = -1,
  kUsed = -2,       // single-entry cone whose bound was taken
  kNoSlack = -3,    // bounds leave the cone no room: its columns are fixed
  kOneEntry = -4,
  kTightKept = -5,  // no room, yet fixing would move its rows: bounds tightened, kept
};

// The largest share of the feasibility tolerance by which fixing the
// columns of a cone without slack may move a row or the objective.
constexpr double kFixShare = 0.1;

// The least absolute value a column can take within [l, u].
double least_abs(double l, double u) { return l >= 0 ? l : u <= 0 ? -u : 0.0; }

bool integer_column(const PresolveData *pd, int32_t j) {
  if (!pd->col_type) return false;
  const char t = pd->col_type[j];
  return t == 'B' || t == 'I' || t == 'N';
}

// Column j's bounds set to [l, u] in both arrays, the rows' activity
// bounds following.
void set_bounds(PresolveData *pd, double *lb, double *ub, int32_t j, double l, double u) {
  const double ol = pd->col_lb[j], ou = pd->col_ub[j];
  if (pd->row_max_act && pd->row_min_act && pd->col_active[j] > 0)
    for (int64_t p = pd->col_beg[j]; p < pd->col_end[j]; ++p) {
      const int32_t r = pd->col_ind[p];
      if (pd->row_active[r] < 0) continue;
      pre_activity_term(pd, r, pd->col_val[p], ol, ou, -1);
      pre_activity_term(pd, r, pd->col_val[p], l, u, 1);
    }
  pd->col_lb[j] = lb[j] = l;
  pd->col_ub[j] = ub[j] = u;
}

bool live(const PresolveCones *pc, int32_t e) {
  const int32_t k = e < 0 ? -e - 1 : e;
  return k >= 0 && k < pc->cone_count && pc->status[k] >= 0;
}

}  // namespace

int socp_push_cone_bound_record(PresolveData *pd, int32_t kind, int32_t cone, int32_t index, double v1, double v2,
                                double v3) {
  PostsolveRecord *r = nullptr;
  const int32_t pairs = kind >= PSR_CONE_PART_POSITIVE ? 1 : 0;
  if (presolve_push_record(pd, pairs, &r, kind, index, pairs, v1, v2, v3)) return ZRVERR_NO_MEMORY;
  if (pairs) {
    r->ind[0] = cone;
    r->val[0] = 0.0;
  }
  return 0;
}

int socp_presolve_cone_bounds(Environment *env, PresolveData *pd, double *lb, double *ub) {
  PresolveCones *pc = pd->cone_data;
  if (!pc || pc->removed_count >= pc->cone_count) return 0;
  TickCounter *ticks = env ? lp_ticks(env) : nullptr;
  const double eps = pd->feas_tol;
  const int32_t n = pc->col_total < pd->col_count ? pc->col_total : pd->col_count;
  const bool records = pd->qcp_duals != 0;
  std::vector<double> slack, L, U;
  std::vector<int32_t> count, mark;
  std::vector<uint8_t> member;
  try {
    slack.assign(static_cast<size_t>(pc->cone_count), 0.0);
    count.assign(static_cast<size_t>(pc->cone_count), 0);
    mark.assign(static_cast<size_t>(pc->cone_count), kUntouched);
    L.resize(static_cast<size_t>(n));
    U.resize(static_cast<size_t>(n));
    member.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  auto alive = [&](int32_t j) { return pd->col_active[j] >= 0 && pc->col_count[j] > 0; };
  uint64_t work = 0;
  for (int32_t pass = 0; pass < pc->active_count; ++pass) {
    // The largest slack head^2 - sum members^2 - f the bounds allow.
    for (int32_t a = 0; a < pc->active_count; ++a) {
      const int32_t k = pc->active[a];
      slack[static_cast<size_t>(k)] = -pc->constants[k];
      count[static_cast<size_t>(k)] = 0;
    }
    for (int32_t j = 0; j < n; ++j) {
      if (!alive(j)) continue;
      for (int64_t p = pc->col_start[j]; p < pc->col_start[j] + pc->col_count[j]; ++p) {
        const int32_t e = pc->entries[p];
        if (!live(pc, e)) continue;
        const size_t k = static_cast<size_t>(e < 0 ? -e - 1 : e);
        if (mark[k] != kUntouched) continue;
        ++count[k];
        ++work;
        if (e >= 0) {
          const double m = lb[j] >= 0 ? lb[j] : ub[j] <= 0 ? ub[j] : 0.0;
          slack[k] -= m * m;
        } else {
          if (ub[j] < -eps) return ZRVERR_PRESOLVE_INFEASIBLE;
          if (ub[j] < 0) set_bounds(pd, lb, ub, j, lb[j], 0.0);
          slack[k] += pre_ub_inf(ub[j]) ? INFINITY : ub[j] * ub[j];
        }
      }
    }
    bool more = false;
    for (int32_t a = 0; a < pc->active_count; ++a) {
      const size_t k = static_cast<size_t>(pc->active[a]);
      if (mark[k] != kUntouched) continue;
      if (slack[k] < -eps) return ZRVERR_PRESOLVE_INFEASIBLE;
      if (count[k] == 0) {
        mark[k] = kRemove;
      } else if (count[k] == 1) {
        mark[k] = kOneEntry;
        more = true;
      } else if (slack[k] < 1e4 * eps * eps) {
        mark[k] = kNoSlack;
        more = true;
      }
    }
    if (!more) break;
    // A cone without slack w holds its head within [sqrt(head^2 - w), head]
    // at the head's upper bound and each member m within
    // [least |m|, sqrt(least |m|^2 + w)], not at one point: for a small
    // head that range is as large as the head itself. Fixing is taken only
    // where the columns' moves over those ranges, times their largest
    // coefficient in a row or the objective, stay below a share of the
    // tolerance; otherwise the cone keeps its place with those ranges as
    // bounds.
    {
      std::vector<double> moved(static_cast<size_t>(pc->cone_count), 0.0);
      bool tight = false;
      for (int32_t a = 0; a < pc->active_count; ++a) tight |= mark[static_cast<size_t>(pc->active[a])] == kNoSlack;
      for (int32_t j = 0; tight && j < n; ++j) {
        if (!alive(j)) continue;
        double scale = -1.0;
        for (int64_t p = pc->col_start[j]; p < pc->col_start[j] + pc->col_count[j]; ++p) {
          const int32_t e = pc->entries[p];
          if (!live(pc, e)) continue;
          const size_t k = static_cast<size_t>(e < 0 ? -e - 1 : e);
          if (mark[k] != kNoSlack) continue;
          if (scale < 0) scale = std::fmax(presolve_col_max_abs(pd, j, ticks), std::fabs(pd->col_obj[j]));
          const double w = std::fmax(0.0, slack[k]);
          double move = 0.0;
          if (e < 0) {
            move = ub[j] - std::fmax(lb[j], std::sqrt(std::fmax(0.0, ub[j] * ub[j] - w)));
          } else {
            const double least = least_abs(lb[j], ub[j]);
            move = std::fmin(std::fmax(std::fabs(lb[j]), std::fabs(ub[j])), std::sqrt(least * least + w)) - least;
          }
          moved[k] += std::fmax(0.0, move) * scale;
        }
      }
      for (int32_t a = 0; tight && a < pc->active_count; ++a) {
        const size_t k = static_cast<size_t>(pc->active[a]);
        if (mark[k] == kNoSlack && moved[k] > kFixShare * eps) mark[k] = kTightKept;
      }
    }
    // The bounds the marked cones give.
    for (int32_t j = 0; j < n; ++j) {
      if (!alive(j)) continue;
      const size_t u = static_cast<size_t>(j);
      double l = lb[j], h = ub[j];
      member[u] = 0;
      bool touched = false;
      for (int64_t p = pc->col_start[j]; p < pc->col_start[j] + pc->col_count[j]; ++p) {
        const int32_t e = pc->entries[p];
        if (!live(pc, e)) continue;
        const int32_t k = e < 0 ? -e - 1 : e;
        const size_t c = static_cast<size_t>(k);
        const double f = pc->constants[k];
        if (e < 0 && mark[c] == kOneEntry) {
          mark[c] = kUsed;
          const double r = std::sqrt(std::fmax(0.0, f));
          if (r > l) {
            if (records)
              if (int st = socp_push_cone_bound_record(pd, PSR_CONE_PART_POSITIVE, k, -j - 1, l, r, 0.0)) return st;
            l = r;
            touched = true;
          }
        } else if (e < 0 && mark[c] == kNoSlack) {
          l = std::fmax(l, h);
          touched = true;
        } else if (e < 0 && mark[c] == kTightKept) {
          // head^2 >= f + sum of the members' least squares = head bound^2 - w.
          const double r = std::sqrt(std::fmax(0.0, h * h - std::fmax(0.0, slack[c])));
          if (r > l) l = r, touched = true;
        } else if (e >= 0 && mark[c] == kOneEntry) {
          mark[c] = kUsed;
          member[u] = 1;
          const double r = std::sqrt(std::fmax(0.0, -f));
          int32_t kind = 0;
          if (h <= r) {
            if (l < -r) kind = PSR_CONE_PART_POSITIVE;
          } else {
            kind = l < -r ? PSR_CONE_PART_WHOLE : PSR_CONE_PART_NEGATIVE;
          }
          if (kind) {
            const double nl = std::fmax(l, -r), nh = std::fmin(h, r);
            if (records) {
              const double v1 = kind == PSR_CONE_PART_POSITIVE ? l : kind == PSR_CONE_PART_NEGATIVE ? h : 0.0;
              const double v2 = kind == PSR_CONE_PART_NEGATIVE ? 0.0 : nl;
              const double v3 = kind == PSR_CONE_PART_POSITIVE ? 0.0 : nh;
              if (int st = socp_push_cone_bound_record(pd, kind, k, j, v1, v2, v3)) return st;
            }
            l = nl;
            h = nh;
            touched = true;
          }
        } else if (e >= 0 && mark[c] == kNoSlack) {
          // At the point of least absolute value.
          if (l >= 0) h = std::fmin(h, l);
          else if (h <= 0) l = std::fmax(l, h);
          else l = std::fmax(l, 0.0), h = std::fmin(h, 0.0);
          touched = true;
        } else if (e >= 0 && mark[c] == kTightKept) {
          // |m| <= sqrt(least |m|^2 + w), the member's room in the cone; the
          // least value is taken from the bounds the slack was measured on.
          member[u] = 1;
          const double least = least_abs(lb[j], ub[j]);
          const double r = std::sqrt(least * least + std::fmax(0.0, slack[c]));
          if (h > r) h = r, touched = true;
          if (l < -r) l = -r, touched = true;
        } else if (e >= 0) {
          member[u] = 1;
        }
      }
      if (!touched) continue;
      if (integer_column(pd, j)) {
        const double delta = std::fmax(pd->int_tol, 1e-5);
        if (!pre_lb_inf(l)) l = std::ceil(l - delta);
        if (!pre_ub_inf(h)) h = std::floor(h + delta);
      }
      if (l > h + eps) return ZRVERR_PRESOLVE_INFEASIBLE;
      L[u] = l;
      U[u] = h;
      const bool lower_moved = l > lb[j] + 1e-10, upper_moved = h < ub[j] - 1e-10;
      if (h - l >= 1e-10) {
        if (!lower_moved && !upper_moved) continue;
        const int32_t index = member[u] ? j : -j - 1;
        if (records && lower_moved)
          if (int st = socp_push_cone_bound_record(pd, PSR_CONE_BOUND_LOWER, -1, index, psr_bound(lb[j]), l, 0.0))
            return st;
        if (records && upper_moved)
          if (int st = socp_push_cone_bound_record(pd, PSR_CONE_BOUND_UPPER, -1, index, psr_bound(ub[j]), h, 0.0))
            return st;
        set_bounds(pd, lb, ub, j, l, h);
        presolve_mark_changed(pd, j, 1, 0, ticks);
      } else {
        // Fixed: the column leaves with its square in its cones' constants.
        set_bounds(pd, lb, ub, j, l, l);
        if (int st = presolve_fix_column_recorded(env, pd, j, PSR_COL_FIXED, 0)) return st;
        lb[j] = ub[j] = l;
      }
    }
    // A kept cone is not measured again in this call: its bounds are the
    // ones its slack allows.
    for (int32_t a = 0; a < pc->active_count; ++a) {
      int32_t &m = mark[static_cast<size_t>(pc->active[a])];
      if (m < 0 && m != kTightKept) m = kRemove;
    }
  }
  // The cones that went leave the active list and their columns' lists.
  int32_t kept = 0, removed = 0;
  for (int32_t a = 0; a < pc->active_count; ++a) {
    const int32_t k = pc->active[a];
    if (mark[static_cast<size_t>(k)] == kRemove) {
      pc->status[k] = -1;
      ++removed;
    } else {
      pc->active[kept++] = k;
    }
  }
  pc->active_count = kept;
  pc->removed_count += removed;
  pd->cone_reductions += removed;
  for (int32_t j = 0; j < n; ++j) {
    if (!alive(j)) continue;
    const int64_t b = pc->col_start[j];
    int32_t c = 0;
    int32_t keep = 0;
    for (int64_t p = b; p < b + pc->col_count[j]; ++p) {
      const int32_t e = pc->entries[p];
      if (!live(pc, e)) continue;
      pc->entries[b + c++] = e;
      keep |= e < 0 ? kKeepConeHead : kKeepConeMember;
    }
    work += static_cast<uint64_t>(pc->col_count[j]);
    pc->col_count[j] = c;
    if (pd->col_keep) pd->col_keep[j] = (pd->col_keep[j] & ~PRE_KEEP_CONE) | keep;
  }
  if (ticks) tick_add(ticks, work + static_cast<uint64_t>(n));
  return 0;
}

namespace {

int cone_bounds_hook(Environment *env, Problem *lp) {
  PresolveData *pd = lp ? lp->presolve : nullptr;
  if (!pd || !pd->cone_data) return 0;
  return socp_presolve_cone_bounds(env, pd, pd->col_lb, pd->col_ub);
}

struct RegisterConeBounds {
  RegisterConeBounds() { presolve_cone_bounds_hook = cone_bounds_hook; }
} register_cone_bounds;

}  // namespace
