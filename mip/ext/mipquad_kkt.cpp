// Root bounds of the columns of quadratic terms (mip/ext/mipquad_kkt.h).
#include "mip/ext/mipquad_kkt.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "lp/optimizer_entries.h"
#include "mip/ext/mipquad.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "qp/qpqrychg.h"
#include "runtime/childenv.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "solution/soln.h"

namespace {

constexpr double kInf = LP_INFBOUND;

// What one bounding solve found.
enum class Found { Optimal, Infeasible, Unbounded };

// Runs the LP solves on the clone while limits are checked against the caller's environment. The
// ray buffer has one entry per column of the node problem and holds a valid direction only after
// solve reports Unbounded.
struct Bounder {
  Environment *env;    // the caller's (limits, EPINT)
  Environment *child;  // where the clone lives
  Problem *clone;
  Problem *companion;
  std::vector<double> ray;

  int feasibility(int *pfeas, int *dfeas) { return soln_info(child, clone, nullptr, nullptr, pfeas, dfeas); }

  // The primal simplex on the clone, with the retries: presolve off when
  // neither primal nor dual feasibility was shown, then presolve and the
  // advanced start off when still no primal feasible point is found.
  // *found and *z on success; a status or a termination code otherwise.
  int solve(int sense, bool infeasible_ends, int *outcome, Found *found, double *z) {
    *found = Found::Optimal;
    // Only the sense changes between calls; the caller of solve has already put the one nonzero
    // objective coefficient on the clone.
    if (int st = chg_objsen(child, clone, sense)) return st;
    if (int st = entry_primal_simplex(child, clone, nullptr)) return st;
    int pfeas = 0, dfeas = 0;
    if (int st = feasibility(&pfeas, &dfeas)) return st;
    if (int st = limit_check_termination(env)) return st;
    if (!pfeas && !dfeas) {
      ParamRunScope off(child);
      if (int st = off.set(kParamPreind, 0)) return st;
      if (int st = entry_primal_simplex(child, clone, nullptr)) return st;
      if (int st = feasibility(&pfeas, &dfeas)) return st;
    }
    if (!pfeas) {
      // Ends the whole bounding when the caller allows it: the outcome is set and 0 returned, so
      // callers must test *outcome as well as the status.
      if (infeasible_ends) {
        *outcome = MIPQUAD_ROOT_INFEASIBLE;
        *found = Found::Infeasible;
        return 0;
      }
      ParamRunScope off(child);
      if (int st = off.set(kParamPreind, 0)) return st;
      if (int st = off.set(kParamAdvind, 0)) return st;
      if (int st = entry_primal_simplex(child, clone, nullptr)) return st;
      if (int st = feasibility(&pfeas, &dfeas)) return st;
      if (!pfeas) {
        *found = Found::Infeasible;
        return 0;
      }
    }
    // A primal feasible point without dual feasibility means the column can move without limit. *z
    // is not written on this path; the ray is fetched instead.
    if (!dfeas) {
      *found = Found::Unbounded;
      return entry_unbounded_ray(child, clone, ray.data());
    }
    return soln_get_objval(child, clone, z);
  }

  // Negative when the true quadratic objective improves along the last ray. For a maximisation
  // sigma is -1, so a curvature of 3 becomes -3, which counts as improving without end.
  double curvature_sign() {
    const double sigma = companion->data->objsense < 0 ? -1.0 : 1.0;
    return sigma * mipquad_ray_curvature(companion, ray.data(), lp_ticks(env));
  }
};

// Sign classes of a value for the unboundedness test of a product term.
int sign_class(double v) {
  if (v >= kInf) return 2;
  if (v <= -kInf) return -2;
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

}  // namespace

int mipquad_root_bounds(Environment *env, Problem *node, double *lo, double *up, int *outcome, const char *ctype) {
  if (outcome) *outcome = 0;
  const MipQuadRecord *r = mipquad_record(node);
  // A record without a companion is an error here, since rays are judged by the companion's
  // quadratic form.
  if (!r || !r->companion || !lo || !up || !outcome) return ZRVERR_NULL_POINTER;
  const int32_t n = node->data->ncols;
  try {
    int st = 0;
    ClonedEnv child(env, &st);
    if (!child.env) return st ? st : ZRVERR_NO_MEMORY;
    Problem *clone = lp_clone_full(child.env, node, &st);
    if (!clone) return st ? st : ZRVERR_NO_MEMORY;
    // Declared after child, so it is destroyed first and the clone is freed while its environment
    // still exists.
    struct Release {
      Environment *env;
      Problem **p;
      ~Release() { lp_free(env, p); }
    } release{child.env, &clone};
    mipquad_free(child.env, clone);
    if ((st = qp_change_problem_type(child.env, clone, 0))) return st;
    std::vector<int32_t> index(static_cast<size_t>(n));
    std::vector<double> zero(static_cast<size_t>(n), 0.0);
    for (int32_t j = 0; j < n; ++j) index[j] = j;
    // With offset and coefficients at zero, a later objective with a single 1 has exactly the
    // column's value as its optimum. The zero objective also makes any starting basis dual
    // feasible, which suits the dual simplex call below.
    if ((st = chg_objoffset(child.env, clone, 0.0))) return st;
    if (n > 0 && (st = chg_obj(child.env, clone, n, index.data(), zero.data()))) return st;
    // A first basis, then the bounds the rows imply.
    if ((st = entry_dual_simplex(child.env, clone, nullptr))) return st;
    std::vector<double> pl(static_cast<size_t>(n)), pu(static_cast<size_t>(n));
    if ((st = lp_flush_pending(child.env, clone))) return st;
    if ((st = presolve_basic_bounds(child.env, clone, pl.data(), pu.data(), nullptr))) return st;
    // The implied bounds only tighten what the caller passed in, for auxiliary columns too.
    for (int32_t j = 0; j < n; ++j) lo[j] = std::max(lo[j], pl[j]), up[j] = std::min(up[j], pu[j]);

    Bounder b{env, child.env, clone, r->companion, std::vector<double>(static_cast<size_t>(n))};
    auto set_obj = [&](int32_t j, double v) { return chg_obj(child.env, clone, 1, &j, &v); };

    // Squares: both senses of each original column of a square pair.
    for (int32_t k = 0; k < r->square_count; ++k) {
      const int32_t j = r->square_src[k], a = r->square_aux[k];
      if ((st = set_obj(j, 1.0))) return st;
      for (int sense : {1, -1}) {
        Found found;
        double z = 0;
        // The first maximisation alone may declare the problem infeasible. Later solves that find
        // no feasible point leave the column's bounds as they are.
        if ((st = b.solve(sense, k == 0 && sense == -1, outcome, &found, &z)) || *outcome) return st;
        // For a square any unbounded direction ends the bounding, because its auxiliary column
        // would have no finite upper bound; the curvature only selects which outcome is reported.
        if (found == Found::Unbounded) {
          *outcome = b.curvature_sign() < 0 ? MIPQUAD_ROOT_UNBOUNDED : MIPQUAD_ROOT_RELAXATION_UNBOUNDED;
          return 0;
        }
        if (found != Found::Optimal) continue;
        // z is clamped to the opposite bound so that solver tolerance cannot make the bounds
        // cross: with up = 5 and z = 5.0000001, lo becomes 5.
        if (sense == 1) lo[j] = std::max(lo[j], std::min(up[j], z));
        else up[j] = std::min(up[j], std::max(lo[j], z));
      }
      // The coefficient goes back to 0 so that the next column is again alone in the objective.
      if ((st = set_obj(j, 0.0))) return st;
      // A square is largest at an end of the interval: [-3, 2] gives 9. Only the upper bound of
      // the auxiliary column is tightened here.
      up[a] = std::min(up[a], std::min(kInf, std::max(lo[j] * lo[j], up[j] * up[j])));
    }

    // Products: the original columns of Q that are still unbounded.
    bool some_unbounded = false;
    // Without square pairs no maximisation has run yet, so the first one in the product loop takes
    // over the infeasibility verdict.
    bool first_max = r->square_count == 0;
    // A separable record has entry_total 0, so the loop body never touches its absent entry
    // arrays.
    for (int32_t i = 0; i < n - r->aux_count && r->entry_total > 0 && i < r->orig_cols; ++i) {
      if (r->entry_count[i] == 0 || (lo[i] > -kInf && up[i] < kInf)) continue;
      if ((st = set_obj(i, 1.0))) return st;
      for (int sense : {1, -1}) {
        if ((sense == 1 && lo[i] > -kInf) || (sense == -1 && up[i] < kInf)) continue;
        Found found;
        double z = 0;
        const bool ends = sense == -1 && first_max;
        if (sense == -1) first_max = false;
        if ((st = b.solve(sense, ends, outcome, &found, &z)) || *outcome) return st;
        if (found == Found::Unbounded) {
          // Without improving curvature the open side is only noted; whether it matters depends on
          // the partner columns, whose bounds are known after the loop.
          if (b.curvature_sign() < 0) {
            *outcome = MIPQUAD_ROOT_UNBOUNDED;
            return 0;
          }
          some_unbounded = true;
          continue;
        }
        if (found != Found::Optimal) continue;
        if (sense == 1) lo[i] = std::max(lo[i], std::min(up[i], z));
        else up[i] = std::min(up[i], std::max(lo[i], z));
      }
      if ((st = set_obj(i, 0.0))) return st;
      if (lo[i] <= -kInf && up[i] >= kInf) {
        *outcome = MIPQUAD_ROOT_RELAXATION_UNBOUNDED;
        return 0;
      }
    }
    if (some_unbounded) {
      // A term q·x_j·x_k unbounded below over the box leaves the relaxation
      // without a finite bound.
      const double sigma = node->data->objsense == 1 ? 1.0 : -1.0;
      for (int32_t j = 0; j < r->orig_cols; ++j)
        for (int64_t e = r->entry_begin[j]; e < r->entry_begin[j] + r->entry_count[j]; ++e) {
          const int32_t k = r->entry_row[e];
          // Both triangles are stored, so this takes each pair once and passes over the diagonal.
          if (k >= j) continue;
          const int q = sign_class(sigma * r->entry_value[e]);
          const int cj[2] = {sign_class(lo[j]), sign_class(up[j])}, ck[2] = {sign_class(lo[k]), sign_class(up[k])};
          // A product over a box takes its extremes at the corners, so the four combinations of
          // bounds suffice.
          for (int s : cj)
            for (int t : ck)
              if (q * s * t < -1) {
                *outcome = MIPQUAD_ROOT_RELAXATION_UNBOUNDED;
                return 0;
              }
        }
    }
    // Rounding comes last, so the squares' bounds above rest on the unrounded values. eps guards
    // against losing a value: with eps = 1e-5, an upper bound of 2.999999 becomes 3, not 2.
    if (ctype) {
      const double eps = kParamEpint.get(env);
      for (int32_t k = 0; k < n - r->aux_count; ++k)
        if (ctype[k] != 'C') up[k] = std::floor(up[k] + eps), lo[k] = std::ceil(lo[k] - eps);
    }
    return 0;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}
