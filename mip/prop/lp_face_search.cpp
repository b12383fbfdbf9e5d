// A more integral vertex of the root LP's optimal face (see lp_face_search.h).
//
// Steps:
//  1. settings for the whole search in one run scope: presolve on, advanced
//     start, no objective limits, a deterministic time limit of five times
//     the MIP's node LP work so far plus 5000;
//  2. nothing to do below kMinFractional fractional columns;
//  3. the clone: every nonbasic column with a nonzero reduced cost (and every
//     fixed one) fixed at its bound, every row with a nonzero dual an
//     equality, objective zero; presolve fixings taken over; above
//     0.5 n + 10000 free columns a random share of the nonbasic ones fixed
//     where they stand;
//  4. steering: sweeps give every free integral column a small weight
//     pulling it to the nearer bound, and now and then a strong push (1000)
//     on a fractional one; a column a strong push could not move is fixed;
//     after each step the clone is re-solved and its fractional columns
//     counted; the best basis is kept; five passes without improvement end
//     the search;
//  5. with an improvement, the root LP gets the best basis (fixed columns
//     at their fixed side) and is re-solved from it by the primal simplex
//     within 2000 iterations; when that gives no optimal basis, the root's
//     own basis goes back and the dual simplex re-solves it.
// A failed or non-optimal clone solve ends the search quietly with what was
// found; the root LP is touched only in step 5.
#include "mip/prop/lp_face_search.h"

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "lp/optimizer_entries.h"
#include "mip/prop/clique_table.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/ticks.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr int32_t kMinFractional = 10;
constexpr int32_t kPassesWithoutGain = 5;
constexpr double kZero = 1e-10;
constexpr double kStrong = 1000.0;
constexpr double kInfinite = 1e20;
constexpr int32_t kRootIterationLimit = 2000;

// The search's random draws: a 64-bit linear congruential generator.
struct FaceRandom {
  uint64_t state;
  double draw() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return double((state >> 32) % (1ULL << 31)) * (1.0 / double(1ULL << 31));
  }
};

// Every array of the search in one block, freed on every return, with the
// clone.
struct FaceWork {
  Environment *env = nullptr;
  Problem *clone = nullptr;
  MemSlab slab;
  double *lb, *ub, *x, *dj, *obj, *pi, *newobj;
  int32_t *cstat, *rstat, *state, *best_state, *best_cstat, *best_rstat, *presolve_cstat, *objcols;
  FaceChanges changes{};
  ~FaceWork() {
    if (clone) lp_free(env, &clone);
  }

  bool take(int32_t n, int32_t m) {
    const uint64_t un = uint64_t(std::max(n, 1)), um = uint64_t(std::max(m, 1));
    for (double **a : {&lb, &ub, &x, &dj, &obj, &newobj, &changes.values}) slab.add(a, un);
    slab.add(&pi, um);
    for (int32_t **a : {&cstat, &state, &best_state, &best_cstat, &presolve_cstat, &objcols, &changes.cols})
      slab.add(a, un);
    slab.add(&rstat, um), slab.add(&best_rstat, um);
    slab.add(&changes.senses, un);
    changes.capacity = int32_t(un);
    return slab.allocate();
  }
};

// Applies the collected bound changes to the clone and empties the list.
int apply_changes(Environment *env, Problem *clone, FaceChanges *c) {
  const int32_t count = c->count;
  c->count = 0;
  if (count == 0) return 0;
  return chg_bds(env, clone, count, c->cols, c->senses, c->values);
}

int32_t count_fractional(int32_t n, const char *ctype, const double *lb, const double *ub, const double *x,
                         double tol) {
  int32_t f = 0;
  for (int32_t j = 0; j < n; ++j)
    if (face_is_fractional(ctype[j], lb[j], ub[j], x[j], tol)) ++f;
  return f;
}

// Presolves the clone and takes over the columns presolve fixed. *stop set
// when presolve finds the face infeasible or unbounded. Returns 0 or the
// status of a failing call.
int presolve_fix(Environment *env, const CliqueTable *cliques, const char *ctype, FaceWork *w, int32_t n,
                 int32_t *free_count, bool *stop) {
  *stop = false;
  const int st = presolve_presolve(env, w->clone, 2);
  if (presolve_status_is_proof(st)) {
    *stop = true;
    presolve_free(env, w->clone);
    return 0;
  }
  if (st) {
    // A presolve that cannot run leaves the face as it is.
    presolve_free(env, w->clone);
    return 0;
  }
  int32_t prestat = 0;
  if (presolve_get_prestat(env, w->clone, &prestat, w->presolve_cstat, nullptr, nullptr, nullptr) == 0 &&
      prestat != 0) {
    for (int32_t j = 0; j < n; ++j) {
      const int32_t s = w->presolve_cstat[j];
      if (w->state[j] != FACE_FREE) continue;
      if (s == -2 || s == -7)
        *free_count -= face_fix_column(cliques, w->lb, w->ub, ctype, w->state, &w->changes, j, FACE_FIXED_UPPER);
      else if (s == -1 || s == -6)
        *free_count -= face_fix_column(cliques, w->lb, w->ub, ctype, w->state, &w->changes, j, FACE_FIXED_LOWER);
    }
  }
  presolve_free(env, w->clone);
  return apply_changes(env, w->clone, &w->changes);
}

bool solved_optimal(const Problem *lp) { return lp->solstat == ZRV_STAT_OPTIMAL; }

}  // namespace

int32_t face_fix_column(const CliqueTable *cliques, const double *lb, const double *ub, const char *ctype,
                        int32_t *state, FaceChanges *changes, int32_t j, int32_t wanted) {
  if (state[j] != FACE_FREE || wanted == FACE_FREE || changes->count >= changes->capacity) return 0;
  auto push = [&](int32_t c, char sense, double value, int32_t to) {
    changes->cols[changes->count] = c;
    changes->senses[changes->count] = sense;
    changes->values[changes->count] = value;
    ++changes->count;
    state[c] = to;
  };
  if (wanted == FACE_FIXED_UPPER) push(j, 'L', ub[j], FACE_FIXED_UPPER);
  else push(j, 'U', lb[j], FACE_FIXED_LOWER);
  int32_t fixed = 1;
  if (ctype[j] != 'B' || !cliques || !clique_table_has_lists(cliques)) return fixed;
  const int32_t n = clique_table_column_count(cliques);
  if (j >= n) return fixed;
  // The literal that became true: x_j = 1 (plain) or x_j = 0 (complemented).
  const int32_t plain = wanted == FACE_FIXED_UPPER ? 1 : 0;
  const int32_t literal = clique_literal_of(j, plain);
  const int32_t count = clique_table_incidence_count(cliques, j, plain ? 0 : 1);
  const int32_t *list = clique_table_incidence_list(cliques, j, plain ? 0 : 1);
  for (int32_t k = 0; k < count && list; ++k) {
    const int32_t q = list[k];
    const int32_t size = clique_table_size_of(cliques, q);
    const int32_t *lits = clique_table_literals_of(cliques, q);
    for (int32_t t = 0; t < size && lits; ++t) {
      const int32_t other = lits[t];
      if (other == literal) continue;
      const int32_t c = clique_literal_column(other);
      if (c < 0 || c >= n || state[c] != FACE_FREE || changes->count >= changes->capacity) continue;
      // The other literal becomes false.
      if (clique_literal_plain(other)) push(c, 'U', 0.0, FACE_FIXED_LOWER);
      else push(c, 'L', 1.0, FACE_FIXED_UPPER);
      ++fixed;
    }
  }
  return fixed;
}

int lp_face_search(Environment *env, MipSolveRecord *solve, Problem *root_lp, const char *ctype) {
  if (!env || !lp_is_valid(root_lp) || !ctype) return 0;
  if (!solved_optimal(root_lp) || !lp_has_basic_solution(root_lp)) return 0;
  if (lp_is_qp(root_lp) || lp_is_qcp(root_lp)) return 0;
  const int32_t n = root_lp->data->ncols, m = root_lp->data->nrows;
  if (n <= 0) return 0;

  // 1. The settings of the search.
  const double user_dettilim = kParamDettilim.get(env);
  const int64_t user_itlim = kParamItlim.get(env);
  const double node_time = solve ? tick_to_dettime(solve_read(solve->nodelp_ticks)) : 0.0;
  const double dettilim = std::min(user_dettilim, 5.0 * node_time + 5000.0);
  ParamRunScope scope(env);
  scope.set(kParamPreind, 1);
  scope.set(kParamAdvind, 1);
  scope.set(kParamObjulim, 1e75);
  scope.set(kParamObjllim, -1e75);
  scope.set(kParamDettilim, dettilim);

  // 2. The root's fractional columns.
  FaceWork w;
  w.env = env;
  if (!w.take(n, m)) return ZRVERR_NO_MEMORY;
  const double tol = std::max(kParamEpint.get(env), 1e-9);
  TickCounter *ticks = lp_ticks(env);
  int st = 0;
  if ((st = soln_get_x(env, root_lp, w.x, 0, n - 1)) || (st = query_get_lb(env, root_lp, w.lb, 0, n - 1)) ||
      (st = query_get_ub(env, root_lp, w.ub, 0, n - 1)))
    return -err_report_env(env, st);
  const int32_t root_fractional = count_fractional(n, ctype, w.lb, w.ub, w.x, tol);
  tick_add(ticks, uint64_t(n));
  if (root_fractional < kMinFractional) return 0;

  // 3. Duals, reduced costs, the root basis and the clone.
  if (m > 0 && (st = soln_get_pi(env, root_lp, w.pi, 0, m - 1))) return -err_report_env(env, st);
  if ((st = soln_get_dj(env, root_lp, w.dj, 0, n - 1))) return -err_report_env(env, st);
  if ((st = query_get_base(env, root_lp, w.cstat, m > 0 ? w.rstat : nullptr))) return -err_report_env(env, st);
  w.clone = lp_clone_full(env, root_lp, &st);
  if (!w.clone) return st ? -err_report_env(env, st) : ZRVERR_NO_MEMORY;
  const CliqueTable *cliques = solve ? solve->cliques : nullptr;
  if (cliques && clique_table_column_count(cliques) != n) cliques = nullptr;

  // 4. The optimal face.
  int32_t free_count = n;
  for (int32_t j = 0; j < n; ++j) w.state[j] = FACE_FREE;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t s = w.cstat[j];
    if (s == 3 || w.state[j] != FACE_FREE) continue;
    if (std::fabs(w.dj[j]) > kZero) {
      if (s == 0 || s == 2)
        free_count -= face_fix_column(cliques, w.lb, w.ub, ctype, w.state, &w.changes, j,
                                      s == 0 ? FACE_FIXED_LOWER : FACE_FIXED_UPPER);
    } else if (w.ub[j] - w.lb[j] <= kZero) {
      free_count -= face_fix_column(cliques, w.lb, w.ub, ctype, w.state, &w.changes, j,
                                    w.dj[j] >= 0 ? FACE_FIXED_LOWER : FACE_FIXED_UPPER);
    }
  }
  tick_add(ticks, uint64_t(n));
  if ((st = apply_changes(env, w.clone, &w.changes))) return -err_report_env(env, st);
  {
    // The rows that bind with a nonzero dual hold as equalities on the face
    // (ranged rows keep their range).
    for (int32_t i = 0; i < m; ++i) {
      const char s = w.clone->data->sense[i], e = 'E';
      if ((s == 'L' || s == 'G') && std::fabs(w.pi[i]) > kZero)
        if ((st = chg_sense(env, w.clone, 1, &i, &e))) return -err_report_env(env, st);
    }
    tick_add(ticks, uint64_t(m));
  }
  if ((st = chg_objsen(env, w.clone, 1))) return -err_report_env(env, st);
  for (int32_t j = 0; j < n; ++j) {
    w.obj[j] = 0.0;
    w.objcols[j] = j;
  }
  if ((st = chg_obj(env, w.clone, n, w.objcols, w.obj))) return -err_report_env(env, st);
  bool stop = false;
  if ((st = presolve_fix(env, cliques, ctype, &w, n, &free_count, &stop))) return -err_report_env(env, st);
  if (stop) return 0;

  // 5. Thinning: at most 0.5 n + 10000 free columns.
  FaceRandom rng{uint64_t(uint32_t(kParamRandomseed.get(env)))};
  const int64_t cap = int64_t(0.5 * double(n) + 10000.0);
  if (free_count > cap) {
    int64_t to_fix = free_count - cap;
    for (int32_t side : {2, 0}) {
      int64_t left = 0;
      for (int32_t j = 0; j < n; ++j)
        if (w.state[j] == FACE_FREE && w.cstat[j] == side) ++left;
      for (int32_t j = 0; j < n && to_fix > 0 && left > 0; ++j) {
        if (w.state[j] != FACE_FREE || w.cstat[j] != side) continue;
        if (rng.draw() < double(to_fix) / double(left)) {
          const int32_t k = face_fix_column(cliques, w.lb, w.ub, ctype, w.state, &w.changes, j,
                                            side == 2 ? FACE_FIXED_UPPER : FACE_FIXED_LOWER);
          to_fix -= k;
          free_count -= k;
        }
        --left;
      }
    }
    tick_add(ticks, 2 * uint64_t(n));
    if ((st = apply_changes(env, w.clone, &w.changes))) return -err_report_env(env, st);
  }

  // 6. The best so far: the root's own vertex.
  std::memcpy(w.best_state, w.state, sizeof(int32_t) * size_t(n));
  std::memcpy(w.best_cstat, w.cstat, sizeof(int32_t) * size_t(n));
  if (m > 0) std::memcpy(w.best_rstat, w.rstat, sizeof(int32_t) * size_t(m));
  int32_t best = root_fractional;
  bool improved = false;

  // 7. Steering.
  bool solved_once = false;
  int64_t last_iterations = 1;
  int32_t passes = 0;
  int32_t fixes_since_presolve = 0;
  for (;;) {
    if (last_iterations > 0 && ++passes > kPassesWithoutGain) break;
    int32_t fixes = 0, changes = 0, last_fractional = -1;
    bool strong = false;
    const double fix_cap = 0.05 * double(free_count);
    for (int32_t j = 0; j < n; ++j) {
      const double lo = w.lb[j], hi = w.ub[j];
      if (ctype[j] == 'C' || w.state[j] != FACE_FREE || (lo <= -kInfinite && hi >= kInfinite)) continue;
      double c = w.obj[j];
      if (std::fabs(c) >= kStrong && rng.draw() >= 0.5) {
        c = 0.0;
        w.objcols[changes] = j;
        w.newobj[changes++] = 0.0;
      }
      const double v = w.x[j];
      int32_t k = 0;
      if (c >= kStrong) {
        if (v > lo + tol && hi < kInfinite) k = face_fix_column(cliques, w.lb, w.ub, ctype, w.state, &w.changes, j, FACE_FIXED_UPPER);
        else if (v <= lo + tol) k = face_fix_column(cliques, w.lb, w.ub, ctype, w.state, &w.changes, j, FACE_FIXED_LOWER);
      } else if (c <= -kStrong) {
        if (v < hi - tol && lo > -kInfinite) k = face_fix_column(cliques, w.lb, w.ub, ctype, w.state, &w.changes, j, FACE_FIXED_LOWER);
        else if (v >= hi - tol) k = face_fix_column(cliques, w.lb, w.ub, ctype, w.state, &w.changes, j, FACE_FIXED_UPPER);
      } else if (fixes == 0) {
        double weight;
        if (lo <= -kInfinite || v >= hi - tol) {
          weight = -1.0;
        } else if (hi >= kInfinite || v <= lo + tol) {
          weight = 1.0;
        } else {
          const double mid = 0.5 * (lo + hi);
          weight = v >= mid ? -0.8 * (v - mid) / (hi - mid) : 0.8 * (mid - v) / (mid - lo);
        }
        if (face_is_fractional(ctype[j], lo, hi, v, tol)) {
          if (rng.draw() < 0.2) {
            weight = weight > 0 ? kStrong : -kStrong;
            strong = true;
          } else {
            last_fractional = j;
          }
        }
        const double value = (1.0 + 0.01 / double(j + n)) * weight;
        if (std::fabs(value - c) > 0.001) {
          w.objcols[changes] = j;
          w.newobj[changes++] = value;
        }
      }
      if (k > 0) {
        fixes += k;
        free_count -= k;
        if (double(fixes) > fix_cap) break;
      }
    }
    tick_add(ticks, uint64_t(n));
    presolve_free(env, w.clone);
    if (fixes == 0) {
      // The objective moves the clone along the face.
      if (!strong && last_fractional >= 0) {
        const double c = w.obj[last_fractional];
        int32_t at = -1;
        for (int32_t k = 0; k < changes && at < 0; ++k)
          if (w.objcols[k] == last_fractional) at = k;
        const double now = at >= 0 ? w.newobj[at] : c;
        const double pushed = now > 0 ? kStrong : -kStrong;
        if (at >= 0) {
          w.newobj[at] = pushed;
        } else {
          w.objcols[changes] = last_fractional;
          w.newobj[changes++] = pushed;
        }
      } else if (changes == 0) {
        break;
      }
      if (changes > 0) {
        if ((st = chg_obj(env, w.clone, changes, w.objcols, w.newobj))) break;
        for (int32_t k = 0; k < changes; ++k) w.obj[w.objcols[k]] = w.newobj[k];
      }
      st = solved_once ? entry_primal_simplex(env, w.clone, nullptr) : entry_dual_simplex(env, w.clone, nullptr);
    } else {
      // Objective values computed before the first fix are kept as well.
      if (changes > 0) {
        if ((st = chg_obj(env, w.clone, changes, w.objcols, w.newobj))) break;
        for (int32_t k = 0; k < changes; ++k) w.obj[w.objcols[k]] = w.newobj[k];
      }
      if ((st = apply_changes(env, w.clone, &w.changes))) break;
      fixes_since_presolve += fixes;
      if (double(fixes_since_presolve) > 0.01 * double(std::max(free_count, 1))) {
        fixes_since_presolve = 0;
        if ((st = presolve_fix(env, cliques, ctype, &w, n, &free_count, &stop)) || stop) break;
      }
      st = entry_dual_simplex(env, w.clone, nullptr);
    }
    if (st || !solved_optimal(w.clone)) break;
    solved_once = true;
    last_iterations = query_get_itcnt(env, w.clone);
    if ((st = soln_get_x(env, w.clone, w.x, 0, n - 1))) return -err_report_env(env, st);
    const int32_t now = count_fractional(n, ctype, w.lb, w.ub, w.x, tol);
    tick_add(ticks, uint64_t(n));
    if (now < best) {
      if (query_get_base(env, w.clone, w.best_cstat, m > 0 ? w.best_rstat : nullptr) != 0) break;
      std::memcpy(w.best_state, w.state, sizeof(int32_t) * size_t(n));
      best = now;
      improved = true;
      passes = 0;
      if (best == 0) break;
    }
  }
  if (!improved) return 0;

  // 8. The root LP from the best basis: columns fixed on the face and not
  // basic there sit at their fixed side.
  for (int32_t j = 0; j < n; ++j) {
    if (w.best_cstat[j] == 1) continue;
    if (w.best_state[j] == FACE_FIXED_LOWER) w.best_cstat[j] = 0;
    else if (w.best_state[j] == FACE_FIXED_UPPER) w.best_cstat[j] = 2;
  }
  if ((st = lp_copybase(env, root_lp, w.best_cstat, m > 0 ? w.best_rstat : nullptr)))
    return -err_report_env(env, st);
  scope.set(kParamItlim, std::min<int64_t>(user_itlim, kRootIterationLimit));
  st = entry_primal_simplex(env, root_lp, nullptr);
  if (st || !solved_optimal(root_lp) || !lp_has_basic_solution(root_lp)) {
    // Back to the root's own basis.
    scope.set(kParamItlim, user_itlim);
    scope.set(kParamDettilim, user_dettilim);
    const int cst = lp_copybase(env, root_lp, w.cstat, m > 0 ? w.rstat : nullptr);
    const int dst = entry_dual_simplex(env, root_lp, nullptr);
    if (st) return -err_report_env(env, st);
    if (cst) return -err_report_env(env, cst);
    if (dst) return -err_report_env(env, dst);
  }
  return 0;
}
