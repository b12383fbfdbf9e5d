// IIS-based conflict algorithm (see conflictiis.h).
#include "analysis/conflictiis.h"

#include "analysis/iis.h"
#include "analysis/iisprio.h"
#include "model/edit.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/param_overlay.h"
#include "solution/query.h"

namespace {

// Magnitude that counts as infinite: a bound freed to it or a right-hand side raised to it no
// longer restricts anything.
constexpr double kInf = 1e20;
// Weight of a row outside every group; a group's rows weigh this over
// (preference + 1).
constexpr double kRowWeight = 1e5;
constexpr int kStatInfeasible = 3;
// Record statuses of the priority finder.
constexpr int32_t kCodeBoth = 3, kCodeLower = 4, kCodeUpper = 5;

// Splits the finder's status in two. Verdicts and limit stops go to *cstat with return 0, so the
// caller still reads the record they came with; other failures are returned and leave *cstat
// untouched.
int map_finder_status(int st, const IisRecord *rec, int *cstat) {
  switch (st) {
    case 0: *cstat = rec && rec->iis_status == IIS_COMPLETE ? CONFLICT_STAT_MINIMAL : CONFLICT_STAT_NON_MINIMAL; return 0;
    case IIS_ERR_FEASIBLE:
    case IIS_ERR_MAYBE_FEASIBLE:
    case IIS_ERR_UNSCALED_INFEAS: *cstat = CONFLICT_STAT_FEASIBLE; return 0;
    case IIS_ERR_UNABLE: return CONFLICT_ERR_NOT_AVAILABLE;
    case IIS_ERR_SUB_OBJLIM: *cstat = CONFLICT_STAT_OBJ_LIMIT; return 0;
    case IIS_ERR_SUB_ITLIM: *cstat = CONFLICT_STAT_ITER_LIMIT; return 0;
    case IIS_ERR_SUB_TILIM: *cstat = CONFLICT_STAT_TIME_LIMIT; return 0;
    case IIS_ERR_SUB_ABORT: *cstat = CONFLICT_STAT_ABORT; return 0;
    case IIS_ERR_SUB_DETTILIM: *cstat = CONFLICT_STAT_DETTIME_LIMIT; return 0;
    default: return st;
  }
}

}  // namespace

// Saves the bounds, relaxes the negative groups, calls the finder, turns its record into group
// statuses and restores. From the first edit on nothing returns early: failures collect in st, so
// the restore at the end is always reached.
int refine_iis_based(Environment *env, Problem *lp, int single_row, const ConstraintGroups *cg, int32_t *gstat,
                     int *conflict_status) {
  *conflict_status = 0;
  const int32_t m = query_get_numrows(lp), n = query_get_numcols(lp);
  MemArray<int32_t> weight(m), relax(m), rowmap(m), colmap(n);
  MemArray<double> lb(n), ub(n), saved_rhs(m);
  MemArray<char> saved_sense(m);
  if (!weight.data || !relax.data || !rowmap.data || !colmap.data || !lb.data || !ub.data || !saved_rhs.data ||
      !saved_sense.data)
    return ZRVERR_NO_MEMORY;
  int st = 0;
  if (n > 0) st = query_get_lb(env, lp, lb.data, 0, n - 1);
  if (!st && n > 0) st = query_get_ub(env, lp, ub.data, 0, n - 1);
  if (st) return st;
  // The last solve's verdict helps the finder only while it describes the
  // problem as it stands: read before anything is relaxed.
  const bool known_infeasible = lp->solstat == kStatInfeasible;
  // A basis is offered to the finder only together with a verdict of infeasibility that still
  // stands.
  const int basis = known_infeasible ? lp_has_basis(lp) : 0;
  for (int32_t i = 0; i < m; ++i) weight.data[i] = int32_t(kRowWeight);
  int32_t nrelax = 0;
  bool bounds_changed = false;
  for (int64_t g = 0; g < cg->g && !st; ++g) {
    const double p = cg->pref[g];
    for (int64_t k = cg->beg[g]; k < groups_end(cg, g) && !st; ++k) {
      const int32_t i = cg->ind[k];
      const unsigned char t = cg->type ? cg->type[k] : CONFLICT_ROW;
      if (p < 0) {
        if (t == CONFLICT_ROW) {
          relax.data[nrelax++] = i;
        } else if (t == CONFLICT_LOWER || t == CONFLICT_UPPER) {
          const char code = t == CONFLICT_LOWER ? 'L' : 'U';
          const double v = t == CONFLICT_LOWER ? -kInf : kInf;
          st = chg_bds(env, lp, 1, &i, &code, &v);
          // Set even when the edit failed, so the restore also covers a call that stopped halfway.
          bounds_changed = true;
        }
      } else if (t == CONFLICT_ROW) {
        // A higher preference gives a lower weight: preference 0 keeps 100000, 1 gives 50000, 3
        // gives 25000. The cast truncates, so a preference of 100000 or more ends at weight 0.
        weight.data[i] = int32_t(kRowWeight / (p + 1.0));
      }
    }
  }
  bool rows_relaxed = false;
  if (!st && nrelax > 0) {
    // Sense and right-hand side are saved for all rows before the first edit, because the restore
    // looks them up by row index, not by position in the relax list.
    st = query_get_sense(env, lp, saved_sense.data, 0, m - 1);
    if (!st) st = query_get_rhs(env, lp, saved_rhs.data, 0, m - 1);
    if (!st) {
      // Set before the loop: if an edit fails midway, the restore rewrites the whole list, which
      // does no harm to rows not yet changed.
      rows_relaxed = true;
      for (int32_t q = 0; q < nrelax && !st; ++q) {
        const int32_t i = relax.data[q];
        const char l = 'L';
        const double big = kInf;
        st = chg_sense(env, lp, 1, &i, &l);
        if (!st) st = chg_rhs(env, lp, 1, &i, &big);
      }
    }
  }
  IisRecord *rec = nullptr;
  int rows = 0, cols = 0, fst = 0;
  if (!st) {
    // A verdict of a solve of another problem (before the relaxation, or a
    // stale status) must not decide the finder's answer.
    ParamRunScope scope(env);
    if (!known_infeasible || bounds_changed || rows_relaxed) st = scope.set(kParamAdvind, 0);
    // The finder's status stays apart from st because a nonzero value may be a verdict, such as a
    // feasible problem, and not an error.
    if (!st) fst = iis_find_prioritized(env, lp, &rows, &cols, 1, basis, single_row, weight.data, &rec);
  }
  if (!st) st = map_finder_status(fst, rec, conflict_status);
  if (!st && *conflict_status != CONFLICT_STAT_FEASIBLE) {
    for (int32_t i = 0; i < m; ++i) rowmap.data[i] = 0;
    for (int32_t j = 0; j < n; ++j) colmap.data[j] = 0;
    // A partial record proves no membership, so the factor 0 turns every status taken from it into
    // 0; otherwise the record's codes pass through unchanged.
    const int32_t L = (!rec || rec->iis_status == IIS_PARTIAL) ? 0 : 1;
    if (rec) {
      for (int32_t q = 0; q < rec->nrows; ++q) rowmap.data[rec->row_ind[q]] = rec->row_stat[q];
      for (int32_t q = 0; q < rec->ncols; ++q) colmap.data[rec->col_ind[q]] = rec->col_stat[q];
    }
    for (int64_t g = 0; g < cg->g; ++g) {
      const double p = cg->pref[g];
      gstat[g] = CONFLICT_EXCLUDED;
      if (p == 0) gstat[g] = CONFLICT_POSSIBLE;
      if (p <= 0) continue;
      for (int64_t k = cg->beg[g]; k < groups_end(cg, g); ++k) {
        const int32_t i = cg->ind[k];
        const unsigned char t = cg->type ? cg->type[k] : CONFLICT_ROW;
        // The first row found in the record settles the group and overrides a bound status set by
        // an earlier member. Bounds do not end the loop, so among bounds alone the last match
        // stands.
        if (t == CONFLICT_ROW && rowmap.data[i] != 0) {
          gstat[g] = L * rowmap.data[i];
          break;
        }
        // Code 3 marks both bounds of a column and matches either type. With code 4 a group
        // holding the lower bound gets 4, while one holding only the upper bound stays excluded.
        if (t == CONFLICT_UPPER && (colmap.data[i] == kCodeUpper || colmap.data[i] == kCodeBoth)) gstat[g] = L * colmap.data[i];
        if (t == CONFLICT_LOWER && (colmap.data[i] == kCodeLower || colmap.data[i] == kCodeBoth)) gstat[g] = L * colmap.data[i];
      }
    }
  }
  // Put the problem back: rows first (an edit drops the problem's finder
  // record), then the bounds straight into the model data, then the record.
  int rst = 0;
  // Runs after an error too and tries every row; only the first failure is kept.
  if (rows_relaxed)
    for (int32_t q = 0; q < nrelax; ++q) {
      const int32_t i = relax.data[q];
      int a = chg_sense(env, lp, 1, &i, &saved_sense.data[i]);
      int b = chg_rhs(env, lp, 1, &i, &saved_rhs.data[i]);
      if (!rst) rst = a ? a : b;
    }
  if (bounds_changed) lp_set_bounds_dense(lp, n, lb.data, ub.data, lp_ticks(env));
  if (rec) {
    if (lp->iis_result != rec) iis_attach_record(lp, rec);
  }
  // An earlier error takes precedence over one from the restore.
  if (!st) st = rst;
  if (!st && *conflict_status == CONFLICT_STAT_FEASIBLE) return 0;
  return st;
}
