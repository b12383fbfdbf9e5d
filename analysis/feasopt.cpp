// Feasibility relaxation entries, driver and phases (see feasopt.h).
//
// A run relaxes the problem in place (relaxcols.cpp), solves for the least
// measure (phase 1), in the two-phase modes restricts the problem to the
// least relaxations and optimizes its own objective (phase 2), puts the
// problem back (relaxsnap.cpp) and installs the point found
// (relaxstart.cpp). Every path puts the problem back.
#include "analysis/feasopt.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis/relax.h"
#include "analysis/setaside.h"
#include "lp/optimizer_entries.h"
#include "mip/data/mip_data.h"
#include "mip/data/mip_starts.h"
#include "mip/pool/solution_pool.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "modeling/gc_store.h"
#include "presolve/driver/presolve.h"
#include "runtime/checks.h"
#include "runtime/core.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/mt/team.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr double kNoCutoff = 1e75;
constexpr int kReduceBoth = 3;
constexpr int kParamStrSize = 512;
constexpr int kNoUsableOutcome = -2;
constexpr int kNoProvenMinimum = -1;
constexpr int kStatInfeasible = 3;
constexpr int kStatOptimal = 1;
constexpr int kStatObjLimit = 12;
constexpr int kStatOptimalInfeas = 5;
constexpr int kStatNonOptimal = 6;
constexpr int kMipOptimal = 101, kMipOptimalTol = 102, kMipOptimalInfeas = 115;
constexpr int kMipStoppedWithSolution[] = {104, 105, 107, 109, 111, 113, 116, 131, 203};

bool stopped_with_solution(int s) {
  for (int v : kMipStoppedWithSolution)
    if (v == s) return true;
  return false;
}

bool continuous(const Problem *lp) { return !lp_is_mip(lp); }

// The statuses of the mode's family.
int feasible_status(const Problem *lp, int mode) {
  return (lp_is_mip(lp) ? ZRV_MIP_RELAXED_SUM_FEASIBLE : ZRV_STAT_RELAXED_SUM_FEASIBLE) + 2 * relax_mode_pair(mode);
}
int optimal_status(const Problem *lp, int mode) { return feasible_status(lp, mode) + 1; }

const SetAsideTexts kPlainTexts = {.lazy = "Warning:  Lazy constraints freed during feasopt\n",
                                   .cuts = "Warning:  User cuts freed during feasopt\n",
                                   .callbacks = "Warning:  cut callbacks freed during feasopt\n"};
const SetAsideTexts kGroupedTexts = {.lazy = "Warning:  Lazy constraints freed during feasopt.\n",
                                     .cuts = "Warning:  User cuts freed during feasopt.\n",
                                     .callbacks = "Warning:  cut callbacks freed during feasopt.\n"};

// Writes the problem about to be solved in phase k when hidden parameter
// 1106 names a file: "_k" goes before the name's last '.', or "_k.lp" after
// a name without one. Nothing for an empty name or one whose last '.' is its
// first character.
int write_phase_file(Environment *env, Problem *lp, int k) {
  char pattern[kParamStrSize + 1] = "";
  if (param_get_str(env, kParamFeasoptPhaseFile.number, pattern) || !pattern[0]) return 0;
  const char *dot = std::strrchr(pattern, '.');
  if (dot == pattern) return 0;
  const char *slash = std::strrchr(pattern, '/');
  if (dot && slash && dot < slash) dot = nullptr;  // a dot of a folder name
  char name[kParamStrSize + 16];
  if (dot)
    std::snprintf(name, sizeof name, "%.*s_%d%s", int(dot - pattern), pattern, k, dot);
  else
    std::snprintf(name, sizeof name, "%s_%d.lp", pattern, k);
  if (!api_has_root(env)) return 0;
  auto slots = static_cast<const ApiFn *>(env->dispatch_root->table[API_GROUP_MAIN]);
  auto write = slots ? reinterpret_cast<int (*)(Environment *, Problem *, const char *, const char *)>(
                           slots[API_SLOT_WRITEPROB])
                     : nullptr;
  return write ? write(env, lp, name, nullptr) : 0;
}

// The optimizer of the problem's type.
int optimize(Environment *env, Problem *lp, Stopwatch *sw) {
  switch (lp->probtype) {
    case PROBTYPE_QP:
      return entry_qp_optimize(env, lp, sw);
    case PROBTYPE_QCP:
      return entry_barrier(env, lp, sw);
    default:
      return lp_is_mip(lp) ? entry_mip_optimize(env, lp, sw) : entry_lp_optimize(env, lp, sw);
  }
}

bool primal_feasible(Environment *env, Problem *lp) {
  int method = 0, type = 0, pfeas = 0, dfeas = 0;
  return soln_info(env, lp, &method, &type, &pfeas, &dfeas) == 0 && type != 0 && pfeas != 0;
}

// Phase 1: 0 with the least measure, -1 with a usable point that is not
// proved least, -2 without a usable outcome, or a failure.
int phase1(Environment *env, Problem *lp, Stopwatch *sw, int mode, const RelaxStart *start) {
  const double t = kParamEprelax.get(env);
  ParamRunScope scope(env);
  if (start->count > 0 && lp_flush_pending(env, lp) == 0) {
    if (int st = relax_start_install(env, lp, start)) return st;
  }
  if (int st = write_phase_file(env, lp, 1)) return st;
  if (lp_is_mip(lp)) {
    if (t > 0.0)
      if (int st = scope.set(kParamEpagap, t)) return st;
    if (int st = entry_mip_optimize(env, lp, sw)) return st;
    const int s = lp->solstat;
    if (s == kMipOptimal || s == kMipOptimalTol) {
      lp->solstat = feasible_status(lp, mode);
      return 0;
    }
    if (stopped_with_solution(s)) {
      lp->solstat = ZRV_MIP_RELAXATION_ABORTED;
      return kNoProvenMinimum;
    }
    return s == kMipOptimalInfeas ? kNoProvenMinimum : kNoUsableOutcome;
  }
  int st = 0;
  if (lp->probtype == PROBTYPE_QCP) {
    st = entry_barrier(env, lp, sw);
  } else if (lp->probtype == PROBTYPE_QP) {
    st = entry_qp_optimize(env, lp, sw);
    if (!st && (lp->solstat == kStatOptimalInfeas || lp->solstat == kStatNonOptimal))
      st = entry_primal_simplex(env, lp, sw);
  } else {
    if (t > 0.0 && kParamLpmethod.get(env) == 1)
      if ((st = scope.set(kParamObjllim, t))) return st;
    st = entry_lp_optimize(env, lp, sw);
  }
  if (st) return st;
  const int s = lp->solstat;
  if (s == kStatOptimal || s == kStatObjLimit) {
    lp->solstat = feasible_status(lp, mode);
    return 0;
  }
  if ((s == kStatOptimalInfeas || s == kStatNonOptimal) && primal_feasible(env, lp)) {
    lp->solstat = feasible_status(lp, mode);
    return 0;
  }
  // No primal-feasible point of the relaxation: nothing is installed.
  if (s == kStatOptimalInfeas || s == kStatNonOptimal) lp->solstat = kStatInfeasible;
  return kNoUsableOutcome;
}

// Adds sum of measure coefficient * column <= bound.
int add_measure_row(Environment *env, Problem *lp, double bound) {
  const int32_t nc = query_get_numcols(lp);
  MemArray<double> obj(nc), val(nc);
  MemArray<int32_t> ind(nc);
  if (!obj.data || !val.data || !ind.data) return ZRVERR_NO_MEMORY;
  if (int st = query_get_obj(env, lp, obj.data, 0, nc - 1)) return st;
  int64_t nz = 0;
  for (int32_t j = 0; j < nc; ++j)
    if (obj.data[j] != 0.0) ind.data[nz] = j, val.data[nz++] = obj.data[j];
  const int64_t beg = 0;
  const char sense = 'L';
  return chg_add_rows(env, lp, 0, 1, nz, &bound, &sense, &beg, ind.data, val.data, nullptr, nullptr);
}

// Restricts the relaxed problem to the relaxations of least measure and
// gives it its own objective back.
int phase2_setup(Environment *env, Problem *lp, int mode, const ProblemSnapshot *snap, double v) {
  const int32_t n = snap->n, nc = query_get_numcols(lp), m = query_get_numrows(lp);
  const double e = kParamEprhs.get(env), t = kParamEprelax.get(env);
  int st = 0;
  if (relax_mode_pair(mode) == relax_mode_pair(RELAX_MODE_SQUARES)) {
    // Each relaxation amount is capped at its phase-1 value.
    if (nc > n) {
      MemArray<double> x(nc - n);
      MemArray<int32_t> ind(nc - n);
      MemArray<char> code(nc - n);
      if (!x.data || !ind.data || !code.data) return ZRVERR_NO_MEMORY;
      if ((st = soln_get_x(env, lp, x.data, n, nc - 1))) return st;
      for (int32_t j = n; j < nc; ++j) ind.data[j - n] = j, code.data[j - n] = 'U', x.data[j - n] = std::fmax(x.data[j - n], 0.0);
      if ((st = chg_bds(env, lp, nc - n, ind.data, code.data, x.data))) return st;
    }
    return snapshot_restore_objective(env, lp, snap);
  }
  if (continuous(lp)) {
    if (kParamReduce.get(env) != kReduceBoth) presolve_free(env, lp);
    if (e >= t && lp->probtype != PROBTYPE_QCP) {
      // The optimal face: columns with a reduced cost fixed at their value,
      // rows with a dual held at their right-hand side. A ranged row with a
      // dual may be held at its far end, which an equality cannot say: the
      // measure row serves then.
      const double d = kParamEpopt.get(env);
      MemArray<double> x(nc), dj(nc), pi(m);
      if (!x.data || !dj.data || !pi.data) return ZRVERR_NO_MEMORY;
      if ((st = soln_get_x(env, lp, x.data, 0, nc - 1)) || (st = soln_get_dj(env, lp, dj.data, 0, nc - 1)) ||
          (m > 0 && (st = soln_get_pi(env, lp, pi.data, 0, m - 1))))
        return st;
      bool ranged_dual = false;
      for (int32_t i = 0; i < m; ++i)
        if (std::fabs(pi.data[i]) > d && lp->data->sense[i] == 'R') ranged_dual = true;
      if (!ranged_dual) {
        const int32_t w = nc > m ? nc : m;
        MemArray<int32_t> ind(w);
        MemArray<char> code(w);
        MemArray<double> val(w);
        if (!ind.data || !code.data || !val.data) return ZRVERR_NO_MEMORY;
        int32_t k = 0;
        for (int32_t j = 0; j < nc; ++j)
          if (std::fabs(dj.data[j]) > d) ind.data[k] = j, code.data[k] = 'B', val.data[k++] = x.data[j];
        if (k > 0 && (st = chg_bds(env, lp, k, ind.data, code.data, val.data))) return st;
        k = 0;
        for (int32_t i = 0; i < m; ++i)
          if (std::fabs(pi.data[i]) > d && lp->data->sense[i] != 'E') ind.data[k] = i, code.data[k++] = 'E';
        if (k > 0 && (st = chg_sense(env, lp, k, ind.data, code.data))) return st;
        // Columns whose reduced cost lies within the tolerance stay free
        // on the face and could still raise the measure by far more than
        // the tolerance: the measure row holds it in any case.
      }
    }
  }
  if ((st = add_measure_row(env, lp, v + 2 * e))) return st;
  return snapshot_restore_objective(env, lp, snap);
}

// Phase 2: 0 with a point (its status set), -1 when it kept none, 3019, or
// a failure. With keep the optimizer's statuses stand.
int phase2(Environment *env, Problem *lp, Stopwatch *sw, int mode, bool keep) {
  ParamRunScope scope(env);
  if (kParamAdvind.get(env) < 1)
    if (int st = scope.set(kParamAdvind, 1)) return st;
  if (int st = write_phase_file(env, lp, 2)) return st;
  if (lp_is_mip(lp)) {
    const int st = entry_mip_optimize(env, lp, sw);
    if (keep || (st != 0 && st != ZRVERR_SUBPROBLEM_FAILED)) return st;
    const int s = lp->solstat;
    if (s == kMipOptimal || s == kMipOptimalTol || s == kMipOptimalInfeas) lp->solstat = optimal_status(lp, mode);
    else if (stopped_with_solution(s)) lp->solstat = feasible_status(lp, mode);
    else return kNoProvenMinimum;
    return st;
  }
  const int st = optimize(env, lp, sw);
  if (keep || st) return st;
  const int s = lp->solstat;
  if (s == kStatOptimal || s == kStatObjLimit) lp->solstat = optimal_status(lp, mode);
  else if ((s == kStatOptimalInfeas || s == kStatNonOptimal) && primal_feasible(env, lp))
    lp->solstat = feasible_status(lp, mode);
  else
    return kNoProvenMinimum;
  return 0;
}

// The problem's MIP starts, kept aside while the relaxed problem holds its
// own start; they come back when no point is installed.
struct StartsAside {
  Problem *lp = nullptr;
  MipStartSet *kept = nullptr;
  bool aside = false;
  void take(Problem *p) {
    lp = p;
    if (p->mip && p->mip->starts) {
      kept = p->mip->starts;
      p->mip->starts = nullptr;
      aside = true;
    }
  }
  // installed: the run's point replaced them.
  void end(bool installed) {
    if (!aside) return;
    if (installed || !lp->mip) {
      mipstart_free_all(&kept);
    } else {
      mipstart_free_all(&lp->mip->starts);
      lp->mip->starts = kept;
    }
    kept = nullptr;
    aside = false;
  }
  ~StartsAside() { end(false); }
};

// The problem after the run: restored, with the point installed.
struct RunState {
  Environment *env;
  Problem *lp;
  ProblemSnapshot snap{};
  bool relaxed = false;
  int restore() {
    if (!relaxed) return 0;
    relaxed = false;
    return problem_snapshot_restore(env, lp, &snap);
  }
};

// Restores the problem and installs the saved point with the status given;
// the objective is the problem's own at the point when own is set.
int finish(RunState *rs, SavedSolution *sv, int status, bool own, StartsAside *starts) {
  int st = rs->restore();
  if (!st) {
    // The point is in the problem's own units: the data too.
    lp_unscale(rs->env, rs->lp);
    sv->status = status;
    if (own) sv->objective = relax_own_objective(rs->env, rs->lp, sv->x);
    st = relax_install(rs->env, rs->lp, sv);
    if (!st) starts->end(true);
  }
  return st;
}

int drive(Environment *env, Problem *lp, const RelaxInput *in) {
  Stopwatch sw;
  timer_start(env, &sw);
  const bool plain = in->groups == nullptr;
  const int mode = in->mode;
  const int pool_level = plain ? solnpool_out_of_date_level(lp) : 0;
  ParamRunScope scope(env);
  int st = scope.set(kParamSolnpoolcapacity, 0);
  if (!st) st = scope.set(kParamCutup, kNoCutoff);
  if (!st) st = scope.set(kParamCutlo, -kNoCutoff);
  if (!st) st = scope.set(kParamObjulim, kNoCutoff);
  if (!st) st = scope.set(kParamObjllim, -kNoCutoff);
  if (st) return st;
  const int advind = kParamAdvind.get(env);
  if (kParamReduce.get(env) != kReduceBoth && (st = presolve_free(env, lp))) return st;
  const int32_t type = lp->probtype;
  if (mode >= RELAX_MODE_COUNT && type != PROBTYPE_LP && type != PROBTYPE_MILP && type != PROBTYPE_QP &&
      type != PROBTYPE_MIQP && type != PROBTYPE_QCP && type != PROBTYPE_MIQCP)
    return RELAX_ERR_PROBLEM_TYPE;
  int64_t nc = 0, nr = 0;
  double wmax = 0.0;
  if ((st = relax_size(env, lp, in, &nc, &nr, &wmax))) return st;
  RelaxationMap map;
  if ((st = relax_map_create(lp, nc, in, &map))) return st;
  RelaxStart start;
  bool feasible = false;
  if ((st = relax_start_build(env, lp, advind, &start, &feasible))) {
    relax_map_free(&map);
    return st;
  }
  int result = 0;
  RunState rs{.env = env, .lp = lp};
  StartsAside starts;
  SavedSolution sv{};
  const int32_t n = map.n;
  if (feasible && advind != 0) {
    // The problem's own point needs no relaxation.
    if (relax_mode_two_phase(mode)) result = optimize(env, lp, &sw);
  } else {
    lp_unscale(env, lp);
    result = problem_snapshot_take(env, lp, &rs.snap);
    if (!result) {
      rs.relaxed = true;
      starts.take(lp);
      result = relax_build(env, lp, in, &map);
    }
    int r1 = 0;
    if (!result) {
      ParamRunScope polish(env);
      if (relax_mode_two_phase(mode)) {
        // No polishing of the measure: phase 2 follows.
        result = polish.set(kParamPolishtime, 0.0);
        if (!result) result = polish.set(kParamPolishafterepagap, 0.0);
        if (!result) result = polish.set(kParamPolishafterepgap, 0.0);
        if (!result) result = polish.set(kParamPolishafternode, kParamPolishafternode.def);
        if (!result) result = polish.set(kParamPolishafterintsol, kParamPolishafterintsol.def);
        if (!result) result = polish.set(kParamPolishaftertime, kParamPolishaftertime.def);
        if (!result) result = polish.set(kParamPolishafterdettime, kParamPolishafterdettime.def);
      }
      if (!result) r1 = phase1(env, lp, &sw, mode, &start);
      if (r1 > 0) result = r1;
    }
    if (!result && r1 != kNoUsableOutcome) {
      const bool proven = r1 == 0;
      const int32_t ncur = query_get_numcols(lp);
      MemArray<double> xfull(ncur);
      double v = 0.0;
      int z = 0;
      if (!xfull.data) result = ZRVERR_NO_MEMORY;
      if (!result) result = soln_get_x(env, lp, xfull.data, 0, ncur - 1);
      if (!result) result = soln_get_objval(env, lp, &v);
      if (!result && proven && v <= n * kParamEprhs.get(env) * wmax)
        z = relax_point_unrelaxed(env, lp, &rs.snap, xfull.data);
      if (!result) result = relax_save_solution(env, lp, n, &sv, &map, in->groups);
      const int unrelaxed_status = rs.snap.type == PROBTYPE_MILP || rs.snap.type == PROBTYPE_MIQP ||
                                           rs.snap.type == PROBTYPE_MIQCP
                                       ? ZRV_MIP_FEASIBLE
                                       : ZRV_STAT_FEASIBLE;
      if (result) {
        // nothing more
      } else if (!relax_mode_two_phase(mode) || !proven) {
        result = finish(&rs, &sv, z ? unrelaxed_status : sv.status, z || relax_mode_two_phase(mode), &starts);
      } else if (z) {
        // The point needs no relaxation: the problem itself is optimized
        // from it.
        result = finish(&rs, &sv, unrelaxed_status, true, &starts);
        if (!result) result = phase2(env, lp, &sw, mode, true);
      } else {
        result = phase2_setup(env, lp, mode, &rs.snap, v);
        int r2 = result ? 0 : phase2(env, lp, &sw, mode, false);
        if (!result && (r2 == kNoProvenMinimum || r2 == ZRVERR_SUBPROBLEM_FAILED)) {
          result = finish(&rs, &sv, sv.status, true, &starts);
          if (!result && r2 == ZRVERR_SUBPROBLEM_FAILED) result = r2;
        } else if (!result && r2 == 0) {
          SavedSolution sv2{};
          result = relax_save_solution(env, lp, n, &sv2, &map, in->groups);
          if (!result) result = finish(&rs, &sv2, sv2.status, true, &starts);
          relax_saved_free(&sv2);
        } else if (!result) {
          result = r2;
        }
      }
    }
  }
  const int rst = rs.restore();
  if (!result) result = rst;
  if (plain) {
    solnpool_mark_changed(env, lp, 0);
    solnpool_mark_changed(env, lp, pool_level);
  }
  relax_saved_free(&sv);
  relax_start_free(&start);
  relax_map_free(&map);
  return result;
}

// Types the relaxation takes and every index within the count of its type; begins
// ascending within the member count.
int check_groups_range(Environment *env, Problem *lp, const ConstraintGroups *cg) {
  if (cg->g < 0 || cg->m < 0) return ZRVERR_INDEX_RANGE;
  for (int64_t g = 0; g < cg->g; ++g) {
    const int64_t b = cg->beg[g], e = groups_end(cg, g);
    if (b < 0 || b > cg->m || e < b || e > cg->m) return ZRVERR_INDEX_RANGE;
  }
  GcStore *store = gc_store_of(lp);
  for (int64_t k = 0; k < cg->m; ++k) {
    const int t = cg->type ? cg->type[k] : CONFLICT_ROW;
    if (t != CONFLICT_LOWER && t != CONFLICT_UPPER && t != CONFLICT_ROW && t != CONFLICT_QC && t != CONFLICT_IND)
      return ZRVERR_CONSTRAINT_TYPE;
    const int64_t count = t <= CONFLICT_UPPER ? query_get_numcols(lp)
                          : t == CONFLICT_ROW ? query_get_numrows(lp)
                                              : gc_count_of_type(env, lp, store, t);
    if (cg->ind[k] < 0 || cg->ind[k] >= count) return ZRVERR_INDEX_RANGE;
  }
  return 0;
}

int run(Environment *env, Problem *lp, RelaxInput *in, bool grouped) {
  SetAside aside;
  aside.take(env, lp);
  LimitScope limit(env);
  if (limit.status) return limit.status;
  ParamRunScope scope(env);
  int st = scope.set(kParamIntsolfileprefix, "");
  if (!st) st = lp_flush_pending(env, lp);
  if (st) return st;
  const int32_t n = query_get_numcols(lp), m = query_get_numrows(lp);
  if (kParamDatacheck.get(env) != 0) {
    if (!grouped) {
      if ((in->rhs && (st = util_check_dbl_array(env, m, in->rhs))) ||
          (in->rng && (st = util_check_dbl_array(env, m, in->rng))) ||
          (in->lo && (st = util_check_dbl_array(env, n, in->lo))) ||
          (in->up && (st = util_check_dbl_array(env, n, in->up))))
        return st;
      if (in->qc) {
        const int64_t q = gc_count_of_type(env, lp, gc_store_of(lp), CONFLICT_QC);
        if ((st = util_check_dbl_array(env, q, in->qc))) return st;
      }
    } else {
      const ConstraintGroups *cg = in->groups;
      if ((st = util_check_dbl_array(env, cg->g, cg->pref))) return st;
      if ((st = util_check_constraint_groups(env, lp, cg->g, cg->m, cg->beg, cg->ind,
                                             reinterpret_cast<const char *>(cg->type))))
        return st;
    }
  }
  if (grouped && (st = check_groups_range(env, lp, in->groups))) return st;
  aside.warn(grouped ? &kGroupedTexts : &kPlainTexts);
  in->mode = kParamFeasoptmode.get(env);
  return drive(env, lp, in);
}

// The argument record of the team-run body.
struct FeasoptJob {
  Problem *lp;
  RelaxInput in;
  ConstraintGroups groups;
  bool grouped;
};

// Runs the job on the thread team, with the problem as the environment's
// current problem (the termination check consults its pause callback).
int feasopt_team_body(Environment *env, void *arg) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  auto *job = static_cast<FeasoptJob *>(arg);
  Problem *previous = env->current_lp;
  env->current_lp = job->lp;
  if (job->grouped) job->in.groups = &job->groups;
  const int st = run(env, job->lp, &job->in, job->grouped);
  env->current_lp = previous;
  return st;
}

int start_job(Environment *env, FeasoptJob *job) {
  if (env_not_in_team_run(env)) return team_run(env, job, feasopt_team_body, team_max_size(env), team_needed(env), 0);
  if (job->grouped) job->in.groups = &job->groups;
  return run(env, job->lp, &job->in, job->grouped);
}

}  // namespace

int feasopt_solve(Environment *env, Problem *lp, const double *rhs, const double *rng, const double *lo,
                  const double *up, const double *qc) {
  FeasoptJob job{.lp = lp,
                 .in = {.rhs = rhs, .rng = rng, .lo = lo, .up = up, .qc = qc, .groups = nullptr, .mode = 0},
                 .groups = {},
                 .grouped = false};
  return start_job(env, &job);
}

int feasopt_solve_ext(Environment *env, Problem *lp, int64_t g, int64_t m, const double *pref, const int64_t *beg,
                      const int32_t *ind, const char *type) {
  if (!pref || !beg || !ind) return feasopt_solve(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr);
  FeasoptJob job{.lp = lp,
                 .in = {.rhs = nullptr, .rng = nullptr, .lo = nullptr, .up = nullptr, .qc = nullptr, .groups = nullptr,
                        .mode = 0},
                 .groups = {.g = g,
                            .m = m,
                            .pref = pref,
                            .beg = beg,
                            .ind = ind,
                            .type = reinterpret_cast<const unsigned char *>(type)},
                 .grouped = true};
  return start_job(env, &job);
}
