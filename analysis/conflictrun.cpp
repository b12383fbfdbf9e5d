// Entry points and driver of the conflict refiner (see conflictrun.h).
#include "analysis/conflictrun.h"

#include <cmath>
#include <cstring>

#include "analysis/conflictiis.h"
#include "analysis/conflictsearch.h"
#include "analysis/setaside.h"
#include "mip/data/mip_data.h"
#include "mip/data/mip_starts.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "modeling/gc_store.h"
#include "presolve/driver/presolve.h"
#include "runtime/callbacks.h"
#include "runtime/checks.h"
#include "runtime/core.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/mt/team.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "solution/query.h"

namespace {

constexpr double kInf = 1e20;
// Far beyond any objective value, so cutoffs and objective limits set to it never stop a solve.
constexpr double kNoCutoff = 1e75;
constexpr double kRowPreference = 1.0;
constexpr double kBoundPreference = 2.0;
// Tells a binary column's natural bounds from fixing ones: a lower bound of 0 or an upper bound of
// 1 is skipped, while a lower bound of 1 or an upper bound of 0 becomes a member.
constexpr double kBinaryHalf = 0.5;
constexpr double kSamePreference = 1e-10;
constexpr int kReduceBoth = 3;
constexpr int kQuietDisplays = 1;            // conflict displays up to this silence the optimizers

const SetAsideTexts kConflictTexts = {.lazy = "Warning:  Lazy constraints ignored during conflict refinement.\n",
                                      .cuts = "Warning:  User cuts ignored during conflict refinement.\n",
                                      .callbacks = "Warning:  Cut callbacks ignored during conflict refinement.\n"};

// The groups of the stored result equal the given ones.
bool same_groups(const ConflictResult *r, const ConstraintGroups *cg) {
  // Comparing the counts first keeps the loops below inside both sets of arrays. Groups must match
  // in order as well: the same groups listed differently do not count as equal.
  if (!r || r->ngroups != cg->g || r->nmembers != cg->m) return false;
  for (int64_t g = 0; g < cg->g; ++g)
    if (std::fabs(r->pref[g] - cg->pref[g]) > kSamePreference || r->beg[g] != cg->beg[g]) return false;
  for (int64_t k = 0; k < cg->m; ++k)
    if (r->ind[k] != cg->ind[k] || r->type[k] != cg->type[k]) return false;
  return true;
}

// Continues a refinement from the stored result: proved members are kept
// enforced, excluded groups stay out, the rest is searched again.
int refine_conflict_continue(Environment *env, Problem *lp, const ConstraintGroups *cg, int32_t *gstat, int alg) {
  ConflictResult *old = lp->conflict_result;
  // Detached because refine_conflict_drive frees the result stored in the problem, and the old
  // statuses are still needed after it returns.
  lp->conflict_result = nullptr;
  MemArray<double> pref(cg->g);
  if (!pref.data) {
    lp->conflict_result = old;
    return ZRVERR_NO_MEMORY;
  }
  int64_t proved = 0;
  for (int64_t g = 0; g < cg->g; ++g) {
    const int32_t s = old->stat[g];
    // The old status is carried as a preference: 0 keeps a proved group enforced, -1 relaxes an
    // excluded one, and an undecided group keeps the caller's value. With statuses member,
    // excluded, possible and preferences 2, 2, 2 the new run sees 0, -1, 2 and one proved group.
    if (s >= CONFLICT_MEMBER) {
      pref.data[g] = 0;
      ++proved;
    } else if (s == CONFLICT_EXCLUDED) {
      pref.data[g] = -1.0;
    } else {
      pref.data[g] = cg->pref[g];
    }
  }
  // An automatic choice stays with the full algorithm if that one produced the stored result; an
  // algorithm named by the caller is kept.
  if (alg == CONFLICT_ALG_AUTO && old->algorithm == CONFLICT_ALG_FULL) alg = CONFLICT_ALG_FULL;
  // A shallow copy: only the preferences are replaced, the member arrays remain the caller's.
  ConstraintGroups next = *cg;
  next.pref = pref.data;
  int st = refine_conflict_drive(env, lp, &next, gstat, alg, proved);
  // A conflict that was not reproduced may still come with a result, so it is merged like a
  // success.
  if (!st || st == CONFLICT_ERR_NOT_REPRODUCED) {
    if (ConflictResult *now = lp->conflict_result) {
      // The new result runs with the caller's preferences, and the groups
      // enforced from the old one keep their proved status.
      for (int64_t g = 0; g < cg->g; ++g) {
        // Without the caller's preferences here, same_groups would compare the substituted 0 and
        // -1 next time and fail to recognize the groups.
        now->pref[g] = cg->pref[g];
        const int32_t s = old->stat[g];
        if (s >= CONFLICT_MEMBER || s == CONFLICT_EXCLUDED) now->stat[g] = s;
      }
    } else {
      // The run left no result, so the old one goes back; clearing the pointer keeps the free
      // below from releasing it.
      lp->conflict_result = old;
      old = nullptr;
    }
  }
  conflict_result_free(&old);
  return st;
}

// Reuse of a stored result for the same groups: 1 when it was taken (the
// refinement then ends with *st).
bool reuse_stored(Environment *env, Problem *lp, const ConstraintGroups *cg, int32_t *gstat, int alg, int *st) {
  const ConflictResult *r = lp->conflict_result;
  // A result of the MIP start algorithm answers a question about one start, not about the problem,
  // so it is neither reused nor continued by the others, nor the other way round.
  if (!r || r->algorithm == CONFLICT_ALG_MIPSTART || alg == CONFLICT_ALG_MIPSTART) return false;
  if (!same_groups(r, cg)) return false;
  *st = r->conflict_status == CONFLICT_STAT_MINIMAL ? 0 : refine_conflict_continue(env, lp, cg, gstat, alg);
  return true;
}

// Both counts are 0 when there is no stored result or the problem was found feasible. Either
// output pointer may be null.
void stored_counts(Environment *env, Problem *lp, int *rows, int *cols) {
  int64_t nr = 0, nc = 0;
  if (lp->conflict_result && lp->solstat != CONFLICT_STAT_FEASIBLE) {
    int s = 0;
    nr = refine_conflict_row_count(env, lp, &s);
    nc = refine_conflict_col_count(env, lp, &s);
  }
  if (rows) *rows = int(nr);
  if (cols) *cols = int(nc);
}

// The plain groups: every row, then every finite lower bound, then every
// finite upper bound (a binary column's 0 and 1 are no members).
struct PlainGroups {
  MemArray<double> pref;
  MemArray<int64_t> beg;
  MemArray<int32_t> ind;
  MemArray<unsigned char> type;
  MemArray<int32_t> stat;
  // Points into the arrays above once build_plain_groups has run, so it is valid only while this
  // object lives.
  ConstraintGroups cg{};
  explicit PlainGroups(int64_t cap) : pref(cap), beg(cap), ind(cap), type(cap), stat(cap) {}
};

// The caller sizes the arrays for every row and both bounds of every column; infinite bounds leave
// the tail unused. With 2 rows and one column bounded below only, 3 of the 4 places are filled.
int build_plain_groups(Environment *env, Problem *lp, PlainGroups *p) {
  const int32_t m = query_get_numrows(lp), n = query_get_numcols(lp);
  MemArray<double> lb(n), ub(n);
  // Allocation failures of the PlainGroups constructor are reported here, before anything is
  // written.
  if (!p->pref.data || !p->beg.data || !p->ind.data || !p->type.data || !p->stat.data || !lb.data || !ub.data)
    return ZRVERR_NO_MEMORY;
  if (n > 0) {
    if (int st = query_get_lb(env, lp, lb.data, 0, n - 1)) return st;
    if (int st = query_get_ub(env, lp, ub.data, 0, n - 1)) return st;
  }
  // Null when the problem has no column types; then no column is treated as binary.
  const char *ctype = lp->data->ctype;
  int64_t k = 0;
  // Each group holds exactly one member, so group k starts at member k and the final k serves as
  // both counts.
  auto add = [&](int32_t index, unsigned char t, double pr) {
    p->pref.data[k] = pr;
    p->beg.data[k] = k;
    p->ind.data[k] = index;
    p->type.data[k] = t;
    ++k;
  };
  // Rows get preference 1 and bounds 2, and the order rows, lower bounds, upper bounds is fixed,
  // which lets a later call recognize the same groups.
  for (int32_t i = 0; i < m; ++i) add(i, CONFLICT_ROW, kRowPreference);
  for (int32_t j = 0; j < n; ++j) {
    const bool binary = ctype && ctype[j] == 'B';
    if (lb.data[j] > -kInf && !(binary && lb.data[j] < kBinaryHalf)) add(j, CONFLICT_LOWER, kBoundPreference);
  }
  for (int32_t j = 0; j < n; ++j) {
    const bool binary = ctype && ctype[j] == 'B';
    if (ub.data[j] < kInf && !(binary && ub.data[j] > kBinaryHalf)) add(j, CONFLICT_UPPER, kBoundPreference);
  }
  p->cg = ConstraintGroups{.g = k, .m = k, .pref = p->pref.data, .beg = p->beg.data, .ind = p->ind.data,
                           .type = p->type.data};
  return 0;
}

// Carries the arguments of both entry points through the single pointer of team_run; ext tells
// which set is filled, the other stays null or 0.
struct TeamArgs {
  Problem *lp;
  int *rows;
  int *cols;
  bool ext;
  int64_t g;
  int64_t m;
  const double *pref;
  const int64_t *beg;
  const int32_t *ind;
  const char *type;
};

int refine_conflict_team_body(Environment *env, void *arg) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  TeamArgs *a = static_cast<TeamArgs *>(arg);
  // The previous current problem is put back afterwards, so a call made while another problem is
  // current leaves that unchanged.
  Problem *previous = env->current_lp;
  env->current_lp = a->lp;
  const int st = a->ext ? refine_conflict_ext_run(env, a->lp, a->g, a->m, a->pref, a->beg, a->ind, a->type)
                        : refine_conflict_run(env, a->lp, a->rows, a->cols);
  env->current_lp = previous;
  return st;
}

// Checks of given groups: the range of every type and index always, NaN,
// magnitudes, order and duplicates with the data check.
int check_groups(Environment *env, Problem *lp, const ConstraintGroups *cg) {
  const int32_t m = query_get_numrows(lp), n = query_get_numcols(lp);
  if (kParamDatacheck.get(env) != 0) {
    if (int st = util_check_dbl_array(env, cg->g, cg->pref)) return st;
    if (int st = util_check_constraint_groups(env, lp, cg->g, cg->m, cg->beg, cg->ind,
                                              reinterpret_cast<const char *>(cg->type)))
      return st;
  }
  // Starts must not decrease and must lie in 0..m, so every group's slice stays inside the member
  // arrays. Equal starts are allowed and make an empty group: with 3 members, starts 0, 2, 2 pass
  // and 0, 2, 1 fail.
  for (int64_t g = 0; g < cg->g; ++g)
    if (cg->beg[g] < 0 || cg->beg[g] > cg->m || (g > 0 && cg->beg[g] < cg->beg[g - 1])) return ZRVERR_INDEX_RANGE;
  for (int64_t k = 0; k < cg->m; ++k) {
    const unsigned char t = cg->type[k];
    const int32_t i = cg->ind[k];
    if (t < CONFLICT_LOWER || t > CONFLICT_LAST_TYPE) return ZRVERR_INDEX_RANGE;
    // The index limit depends on the member's kind; a kind with no constraints has count 0 and
    // refuses every index.
    int64_t count = -1;
    if (t == CONFLICT_LOWER || t == CONFLICT_UPPER) count = n;
    else if (t == CONFLICT_ROW) count = m;
    else if (t == CONFLICT_QC) count = qc_count(lp);
    else count = gc_count_of_type(env, lp, gc_store_of(lp), t);
    if (i < 0 || i >= count) return ZRVERR_INDEX_RANGE;
  }
  return 0;
}

}  // namespace

// Common path of all refinements: neutralizes parameters that would distort a feasibility test,
// drops the stored result, picks the finder or the search, and attaches the new result. carried is
// the number of groups proved by an earlier run, 0 for a fresh one.
int refine_conflict_drive(Environment *env, Problem *lp, const ConstraintGroups *cg, int32_t *gstat, int algorithm,
                          int64_t carried) {
  ParamRunScope scope(env);
  // The question is feasibility alone. The search works with an objective of 0, so a caller's
  // upper cutoff of -5 would reject every feasible point and make the problem look infeasible.
  int st = scope.set(kParamCutup, kNoCutoff);
  if (!st) st = scope.set(kParamCutlo, -kNoCutoff);
  if (!st) st = scope.set(kParamObjulim, kNoCutoff);
  if (!st) st = scope.set(kParamObjllim, -kNoCutoff);
  // One integer solution already proves feasibility, so a solve need not go on to improve it.
  if (!st) st = scope.set(kParamIntsollim, int64_t{1});
  if (!st) st = scope.set(kParamIntsolfileprefix, "");
  if (!st && kParamConflictdisplay.get(env) <= kQuietDisplays) {
    st = scope.set(kParamSimdisplay, 0);
    if (!st) st = scope.set(kParamSiftdisplay, 0);
    if (!st) st = scope.set(kParamBardisplay, 0);
    if (!st) st = scope.set(kParamMipdisplay, 0);
    if (!st) st = scope.set(kParamPresolveDisplay, 0);
  }
  if (st) return st;
  if (kParamReduce.get(env) != kReduceBoth) presolve_free_data(env, lp);
  // From here the old result is gone, even if a later step fails. Neither cg nor gstat may point
  // into it, and a caller that still needs it must detach it first, as refine_conflict_continue
  // does.
  lp_free_conflict(lp);
  // The automatic choice takes the finder only if the problem is neither a MIP nor quadratically
  // constrained; otherwise it goes to the search.
  const bool iis_path =
      algorithm == CONFLICT_ALG_IIS || (algorithm == CONFLICT_ALG_AUTO && !lp_is_mip(lp) && !lp_is_qcp(lp));
  ConflictResult *result = nullptr;
  // The finder works on rows and bounds: a group holding another kind of
  // member is refused there rather than dropped from the question.
  for (int64_t k = 0; iis_path && k < cg->m; ++k)
    if (cg->type[k] > CONFLICT_ROW) return ZRVERR_UNSUPPORTED;
  if (iis_path) {
    int cstat = 0;
    st = refine_iis_based(env, lp, 1, cg, gstat, &cstat);
    if (!st) st = conflict_result_build(lp, cstat, CONFLICT_ALG_IIS, 1, cg, gstat, &result);
    // The conflict status becomes the problem's solution status, a feasible verdict included,
    // which a later call can then answer from.
    if (!st) lp->solstat = cstat;
  } else {
    // Cleared so that a feasible status left by an earlier solve is not taken for this run's
    // verdict below.
    lp->solstat = 0;
    st = refine_search_run(env, lp, algorithm, cg, carried, gstat, &result);
  }
  // Attached whatever the status, since a conflict that was not reproduced can still have a
  // result.
  if (result) conflict_result_attach(lp, result);
  // Once the problem is not found feasible, its MIP starts are deleted for good; they survive a
  // feasible verdict and other errors. The range is inclusive, hence k - 1.
  if (lp->solstat != CONFLICT_STAT_FEASIBLE && lp->mip && (!st || st == CONFLICT_ERR_NOT_REPRODUCED)) {
    int cs = 0;
    const int32_t k = mipstart_count(env, lp, &cs);
    if (!cs && k > 0) mipstart_delete_range(env, lp, 0, k - 1);
  }
  return st;
}

int refine_conflict(Environment *env, Problem *lp, int *rows, int *cols) {
  // Only a call from outside a team run starts a team; one already inside runs directly, so teams
  // do not nest.
  if (env_not_in_team_run(env)) {
    TeamArgs a{.lp = lp, .rows = rows, .cols = cols, .ext = false, .g = 0, .m = 0, .pref = nullptr, .beg = nullptr,
               .ind = nullptr, .type = nullptr};
    return team_run(env, &a, refine_conflict_team_body, team_max_size(env), team_needed(env), 0);
  }
  return refine_conflict_run(env, lp, rows, cols);
}

// The pointers are passed on as given; null and range checks follow in
// refine_conflict_ext_run_alg, inside the team.
int refine_conflict_ext(Environment *env, Problem *lp, int64_t g, int64_t m, const double *pref, const int64_t *beg,
                        const int32_t *ind, const char *type) {
  if (env_not_in_team_run(env)) {
    TeamArgs a{.lp = lp, .rows = nullptr, .cols = nullptr, .ext = true, .g = g, .m = m, .pref = pref, .beg = beg,
               .ind = ind, .type = type};
    return team_run(env, &a, refine_conflict_team_body, team_max_size(env), team_needed(env), 0);
  }
  return refine_conflict_ext_run(env, lp, g, m, pref, beg, ind, type);
}

int refine_conflict_run(Environment *env, Problem *lp, int *rows, int *cols) {
  return refine_conflict_run_alg(env, lp, rows, cols, kParamConflictalg.get(env));
}

// Tries the cheap answers first when advanced starts are allowed: a known feasible status, then a
// stored result for the same groups. Only then does it run the driver. On failure *rows and *cols
// are left unwritten.
int refine_conflict_run_alg(Environment *env, Problem *lp, int *rows, int *cols, int alg) {
  LimitScope limits(env);
  // Pending edits must be in the model before its rows are counted and its bounds read.
  if (int st = lp_flush_pending(env, lp)) return st;
  SetAside aside;
  aside.take(env, lp);
  if (kParamAdvind.get(env) != 0 && conflict_status_is_feasible(lp->solstat, alg)) {
    lp->solstat = CONFLICT_STAT_FEASIBLE;
    stored_counts(env, lp, rows, cols);
    return 0;
  }
  // Comes after the feasible shortcut, so a call answered from the status prints no warnings.
  aside.warn(&kConflictTexts);
  ParamRunScope scope(env);
  if (kParamSolnpoolcapacity.get(env) > 0)
    if (int st = scope.set(kParamSolnpoolcapacity, 0)) return st;
  // Widened before the arithmetic, as twice a large column count would overflow 32 bits. With 3
  // rows and 4 columns the capacity is 11.
  const int64_t cap = int64_t(query_get_numrows(lp)) + 2 * int64_t(query_get_numcols(lp));
  PlainGroups p(cap);
  if (int st = build_plain_groups(env, lp, &p)) return st;
  int st = 0;
  if (kParamAdvind.get(env) != 0 && reuse_stored(env, lp, &p.cg, p.stat.data, alg, &st)) {
    if (!st) stored_counts(env, lp, rows, cols);
    return st;
  }
  st = refine_conflict_drive(env, lp, &p.cg, p.stat.data, alg, 0);
  if (!st) stored_counts(env, lp, rows, cols);
  return st;
}

int refine_conflict_ext_run(Environment *env, Problem *lp, int64_t g, int64_t m, const double *pref,
                            const int64_t *beg, const int32_t *ind, const char *type) {
  return refine_conflict_ext_run_alg(env, lp, g, m, pref, beg, ind, type, kParamConflictalg.get(env));
}

// Unlike the plain run it looks for a stored result before the feasible status, and it reports no
// counts: the group statuses stay in the result attached to the problem.
int refine_conflict_ext_run_alg(Environment *env, Problem *lp, int64_t g, int64_t m, const double *pref,
                                const int64_t *beg, const int32_t *ind, const char *type, int alg) {
  LimitScope limits(env);
  if (int st = lp_flush_pending(env, lp)) return st;
  // An empty question succeeds before the pointer check, so null arrays are accepted when a count
  // is below 1.
  if (g < 1 || m < 1) return 0;
  SetAside aside;
  aside.take(env, lp);
  if (!pref || !beg || !ind || !type) return ZRVERR_NULL_POINTER;
  // As unsigned values, type codes above 127 stay positive and fail the upper range check instead
  // of turning negative.
  ConstraintGroups cg{.g = g, .m = m, .pref = pref, .beg = beg, .ind = ind,
                      .type = reinterpret_cast<const unsigned char *>(type)};
  if (int st = check_groups(env, lp, &cg)) return st;
  // Working space for the run only; it is released on return.
  MemArray<int32_t> stat(g);
  if (!stat.data) return ZRVERR_NO_MEMORY;
  int st = 0;
  if (lp->conflict_result && kParamAdvind.get(env) != 0 && reuse_stored(env, lp, &cg, stat.data, alg, &st)) return st;
  if (kParamAdvind.get(env) != 0 && conflict_status_is_feasible(lp->solstat, alg)) {
    lp->solstat = CONFLICT_STAT_FEASIBLE;
    return 0;
  }
  aside.warn(&kConflictTexts);
  ParamRunScope scope(env);
  if (kParamSolnpoolcapacity.get(env) > 0)
    if (int s = scope.set(kParamSolnpoolcapacity, 0)) return s;
  return refine_conflict_drive(env, lp, &cg, stat.data, alg, 0);
}
