// Points carried across a relaxation run (see relax.h): the start handed to
// the relaxed problem, the point saved from it, the test of that point on
// the problem's own data and its installation in the restored problem.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/relax.h"
#include "mip/data/mip_data.h"
#include "mip/data/mip_starts.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/best_bound.h"
#include "mip/data/result_queries.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "modeling/gc_store.h"
#include "presolve/working/derived_vectors.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/params.h"
#include "solution/soln.h"
#include "solution/query.h"
#include "solution/solnutil.h"

namespace {

constexpr int32_t kMethodRelaxation = 11;  // solution method of a relaxation result
constexpr int32_t kNoEffort = -1;
constexpr double kNoBound = -1e75;
constexpr int kSolnNone = 0;

// Statuses of a MIP that hold an integer solution.
constexpr int kMipWithSolution[] = {101, 102, 104, 105, 107, 109, 111, 113, 116, 131, 203};
// Both ends belong to the range. A status in it makes relax_start_build look for a start even when
// advind is 0.
constexpr int kRelaxResultFirst = 120, kRelaxResultLast = 125;

bool holds_solution(int s) {
  for (int v : kMipWithSolution)
    if (v == s) return true;
  return false;
}

}  // namespace

// The count goes back to 0 with the arrays because relax_start_install looks at the count alone: a
// freed start is installed as nothing.
void relax_start_free(RelaxStart *start) {
  mem_free(&start->ind);
  mem_free(&start->val);
  start->count = 0;
}

// A return of 0 with count 0 means that there is no start, which is not an error. A continuous
// problem only gets its feasible flag set. For a MIP the start is the first stored MIP start or
// else the incumbent, always with one entry per column and the entries in column order.
int relax_start_build(Environment *env, Problem *lp, int advind, RelaxStart *start, bool *feasible) {
  std::memset(start, 0, sizeof *start);
  *feasible = false;
  const int32_t n = query_get_numcols(lp);
  if (!lp_is_mip(lp)) {
    int method = 0, type = 0, pfeas = 0, dfeas = 0;
    // A failing soln_info leaves the flag false and is not reported.
    if (soln_info(env, lp, &method, &type, &pfeas, &dfeas) == 0) *feasible = type != kSolnNone && pfeas != 0;
    return 0;
  }
  // The status alone is not enough: the incumbent must exist and carry its values, since they may
  // be read below.
  const int s = lp->solstat;
  *feasible = holds_solution(s) && mipdata_has_incumbent(lp) && mipdata_incumbent_has_values(lp);
  MipStartSet *set = mipstart_set_of(lp);
  const bool have_start = set && mipstart_count_of(set) > 0;
  // There are three separate reasons to build a start, and advind matters only for the first.
  // Status 101 with values needs a nonzero advind, status 121 does not, and a stored MIP start
  // counts whatever the status is.
  const bool want = (advind != 0 && *feasible) || (s >= kRelaxResultFirst && s <= kRelaxResultLast) || have_start;
  if (!want || n == 0) return 0;
  start->ind = static_cast<int32_t *>(mem_alloc((uint64_t(n) + 1) * sizeof(int32_t)));
  start->val = static_cast<double *>(mem_alloc((uint64_t(n) + 1) * sizeof(double)));
  if (!start->ind || !start->val) {
    relax_start_free(start);
    return ZRVERR_NO_MEMORY;
  }
  int st = 0;
  // Stored MIP starts take precedence over the incumbent. When the first one is partial the
  // function ends with an empty start and does not fall back to the incumbent.
  if (have_start) {
    // Only a first start that sets every column becomes the relaxed start.
    if (mipstart_entry_count(set, 0) != n) {
      relax_start_free(start);
      return 0;
    }
    int64_t nz = 0, beg = 0, surplus = 0;
    int32_t level = 0;
    st = mipstart_get(env, lp, &nz, &beg, start->ind, start->val, &level, n, &surplus, 0, 0);
    if (!st) {
      // Sorted by column: the values land at their column's position.
      MemArray<double> x(n);
      if (!x.data) st = ZRVERR_NO_MEMORY;
      // The scatter fills the whole of x because the start has n entries, one for each column. For
      // example, indices 2, 0, 1 with values 5, 7, 9 give x = 7, 9, 5, which is then written back
      // under the indices 0, 1, 2.
      for (int64_t k = 0; !st && k < nz; ++k) x.data[start->ind[k]] = start->val[k];
      for (int32_t j = 0; !st && j < n; ++j) start->ind[j] = j, start->val[j] = x.data[j];
    }
  } else if (*feasible || mipdata_incumbent_has_values(lp)) {
    // The last argument is an inclusive column index. The values arrive in column order, so the
    // indices are simply 0 to n - 1.
    st = soln_get_x(env, lp, start->val, 0, n - 1);
    for (int32_t j = 0; !st && j < n; ++j) start->ind[j] = j;
  } else {
    // Reached when only the status asked for a start but the incumbent has no values. The caller
    // gets success and an empty start.
    relax_start_free(start);
    return 0;
  }
  if (st) {
    relax_start_free(start);
    return st;
  }
  // The count is set last, so a nonzero count goes only with completely filled arrays.
  start->count = n;
  return 0;
}

// Installs the discrete part of the start. Columns of type 'C' are left out, and without a type
// array nothing is installed, so the resulting MIP start may be partial even though the RelaxStart
// has every column.
int relax_start_install(Environment *env, Problem *lp, const RelaxStart *start) {
  if (start->count == 0) return 0;
  const char *ct = lp->data->ctype;
  MemArray<int32_t> ind(start->count);
  MemArray<double> val(start->count);
  if (!ind.data || !val.data) return ZRVERR_NO_MEMORY;
  int32_t k = 0;
  for (int32_t q = 0; q < start->count; ++q) {
    const int32_t j = start->ind[q];
    if (!ct || ct[j] == 'C') continue;
    ind.data[k] = j;
    // Rounds to the nearest integer, because a relaxed solve returns integers only within a
    // tolerance: 2.9999997 becomes 3 and -0.0000002 becomes 0. The index k never passes q, so
    // arrays of count entries suffice.
    val.data[k++] = std::floor(start->val[q] + 0.5);
  }
  if (k == 0) return 0;
  return mipstart_copy_single(env, lp, k, ind.data, val.data);
}

// Also used on a record that was only partly filled: relax_save_solution zeroes the record first,
// so arrays it did not reach are null.
void relax_saved_free(SavedSolution *s) {
  mem_free(&s->x);
  mem_free(&s->cstat);
  mem_free(&s->rstat);
}

namespace {

constexpr int32_t kBasic = 1;
constexpr int32_t kAtLower = 0;

// The first member of group g whose status is (basic) or is not (!basic)
// kBasic: a bound member by its column, a row member by its row; other
// members are passed over. Null when there is none.
int32_t *group_member(const ConstraintGroups *cg, int64_t g, int32_t *cstat, int32_t *rstat, bool basic) {
  for (int64_t k = cg->beg[g]; k < groups_end(cg, g); ++k) {
    // Without a type array every member of the group is a row.
    const int t = cg->type ? cg->type[k] : CONFLICT_ROW;
    int32_t *slot = t == CONFLICT_LOWER || t == CONFLICT_UPPER ? &cstat[cg->ind[k]]
                    : t == CONFLICT_ROW                      ? &rstat[cg->ind[k]]
                                                             : nullptr;
    // The slot points into the caller's status arrays, so the caller changes the member's status
    // by writing through it.
    if (slot && (*slot == kBasic) == basic) return slot;
  }
  return nullptr;
}

// The basis of the relaxed problem mapped onto the problem before it: a
// basic relaxation column makes what it stands for basic. Kept only when
// the mapped basis has one basic variable per row.
void map_basis(Environment *env, Problem *lp, int32_t n, const RelaxationMap *map, const ConstraintGroups *cg,
               SavedSolution *out) {
  // Here nc and mr are the sizes of the relaxed problem, while n and m are those of the problem
  // before it. Any failure just returns: the basis pointers in out stay null, which means that no
  // basis was saved, and the point itself is still usable.
  const int32_t nc = query_get_numcols(lp), mr = query_get_numrows(lp), m = map->m;
  MemArray<int32_t> cstat(nc), rstat(mr);
  if (!cstat.data || !rstat.data || query_get_base(env, lp, cstat.data, rstat.data)) return;
  // Only the appended columns are visited. The order can matter for groups, since each step sees
  // the statuses that earlier steps have changed.
  for (int32_t j = nc - 1; j >= n; --j) {
    // Columns behind map->ncols have no entry in kind or origin and must not be looked up there.
    if (cstat.data[j] != kBasic || j >= map->ncols) continue;
    const int32_t o = map->origin[j];
    switch (map->kind[j]) {
      case RELAX_ROW_UP:
      case RELAX_ROW_DOWN:
      case RELAX_RANGE:
        if (o >= 0 && o < m) rstat.data[o] = kBasic;
        break;
      case RELAX_LOWER:
      case RELAX_UPPER:
        cstat.data[o] = kBasic;
        break;
      case RELAX_GROUP:
        if (cg) {
          // The group's first nonbasic bound or row member takes over the basic place of the group
          // column. If all of them are basic already, nothing changes and the count below decides.
          if (int32_t *slot = group_member(cg, o, cstat.data, rstat.data, false)) *slot = kBasic;
        }
        break;
      default:
        break;
    }
  }
  // A group row left nonbasic holds one of its members at its bound.
  if (cg)
    for (int64_t g = 0; g < cg->g; ++g) {
      // A negative entry means that the group has no column of its own. A basic group column was
      // already dealt with in the loop above.
      const int32_t col = map->group_col[g];
      if (col < 0 || col >= nc || cstat.data[col] == kBasic) continue;
      if (int32_t *slot = group_member(cg, g, cstat.data, rstat.data, true)) *slot = kAtLower;
    }
  // Mapping can merge or lose basics, so the result is counted. With m = 3, two basic relaxation
  // columns that stand for the same row make only one row basic; if one structural column is basic
  // too, the count is 2 and the basis is dropped.
  int64_t basics = 0;
  for (int32_t j = 0; j < n; ++j) basics += cstat.data[j] == kBasic;
  for (int32_t i = 0; i < m; ++i) basics += rstat.data[i] == kBasic;
  if (basics != m) return;
  out->cstat = static_cast<int32_t *>(mem_alloc((uint64_t(n) + 1) * sizeof(int32_t)));
  out->rstat = static_cast<int32_t *>(mem_alloc((uint64_t(m) + 1) * sizeof(int32_t)));
  // The two arrays are kept together or not at all, so a reader never finds half a basis.
  if (!out->cstat || !out->rstat) {
    mem_free(&out->cstat);
    mem_free(&out->rstat);
    return;
  }
  std::memcpy(out->cstat, cstat.data, sizeof(int32_t) * uint64_t(n));
  std::memcpy(out->rstat, rstat.data, sizeof(int32_t) * uint64_t(m));
}

}  // namespace

// Must run while lp still holds the relaxed solution. Here n is the column count before the
// relaxation, so the values of the appended columns are not saved. On failure the record is left
// with its arrays released.
int relax_save_solution(Environment *env, Problem *lp, int32_t n, SavedSolution *out, const RelaxationMap *map,
                        const ConstraintGroups *groups) {
  // Zeroing first makes the basis pointers null and has_counters false unless the steps below set
  // them.
  std::memset(out, 0, sizeof *out);
  out->status = lp->solstat;
  out->x = static_cast<double *>(mem_alloc((uint64_t(n) + 1) * sizeof(double)));
  if (!out->x) return ZRVERR_NO_MEMORY;
  int st = soln_get_objval(env, lp, &out->objective);
  if (!st && n > 0) st = soln_get_x(env, lp, out->x, 0, n - 1);
  if (st) {
    relax_saved_free(out);
    return st;
  }
  if (lp_is_mip(lp) && lp->mip && lp->mip->solve) {
    out->has_counters = true;
    out->counters = lp->mip->solve->counters;
    out->node_number = mipdata_incumbent_node_number(env, lp);
  }
  int method = 0, type = 0, pfeas = 0, dfeas = 0;
  // Only a continuous problem with a basic solution has a basis to map. A null map skips this
  // step, and a failure of soln_info does not spoil the saved point.
  if (map && !lp_is_mip(lp) && soln_info(env, lp, &method, &type, &pfeas, &dfeas) == 0 && type == kBasic)
    map_basis(env, lp, n, map, groups, out);
  return 0;
}

// Returns 1 only if the point passes every test. A 0 also covers failed allocations and queries,
// so it means "not shown to be feasible". Bounds and senses come from the snapshot and not from
// lp, whose own may have been changed by the relaxation.
int relax_point_unrelaxed(Environment *env, Problem *lp, const ProblemSnapshot *snap, const double *x) {
  const double e = kParamEprhs.get(env);
  const LpData *d = lp->data;
  const int32_t n = snap->n, m = snap->m;
  for (int32_t j = 0; j < n; ++j) {
    const bool semi = d->ctype && (d->ctype[j] == 'S' || d->ctype[j] == 'N');
    // A semi-continuous or semi-integer column may be 0 whatever its lower bound: with bounds 5
    // and 10, the value 0 passes here while 3 fails the test below.
    if (semi && std::fabs(x[j]) <= e) continue;
    if (x[j] > snap->ub[j] + e || x[j] < snap->lb[j] - e) return 0;
  }
  // Rows through the queries: the data may be scaled since the solve.
  MemArray<double> act(m), rhs(m), rng(m);
  MemArray<int64_t> beg(m);
  if (!act.data || !rhs.data || !rng.data || !beg.data) return 0;
  if (m > 0) {
    // The first query offers no space and is made only for its surplus, which comes back as minus
    // the missing length: 7 entries give -7 and arrays of 7. Its return code is ignored because
    // running out of space is expected.
    int64_t nz = 0, surplus = 0;
    (void)query_get_rows(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, m - 1);
    MemArray<int32_t> ind(-surplus);
    MemArray<double> val(-surplus);
    if (!ind.data || !val.data) return 0;
    if (query_get_rows(env, lp, &nz, beg.data, ind.data, val.data, -surplus, &surplus, 0, m - 1) ||
        query_get_rhs(env, lp, rhs.data, 0, m - 1) || query_get_rngval(env, lp, rng.data, 0, m - 1))
      return 0;
    for (int32_t i = 0; i < m; ++i) {
      double sum = 0.0;
      // The query gives only the row starts, so the last row ends at the total entry count.
      const int64_t end = i + 1 < m ? beg.data[i + 1] : nz;
      // Entries of columns from n on belong to the relaxation. Leaving them out gives the row
      // value that the original columns reach alone.
      for (int64_t p = beg.data[i]; p < end; ++p)
        if (ind.data[p] < n) sum += val.data[p] * x[ind.data[p]];
      act.data[i] = sum;
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    const double a = act.data[i], b = rhs.data[i];
    const double r = snap->sense[i] == 'R' ? rng.data[i] : 0.0;
    switch (snap->sense[i]) {
      case 'L':
        if (a > b + e) return 0;
        break;
      case 'G':
        if (a < b - e) return 0;
        break;
      case 'R':
        // The range value may have either sign: with right-hand side 10, a range of -4 means 6 to
        // 10 and a range of 4 means 10 to 14.
        if (a < std::min(b, b + r) - e || a > std::max(b, b + r) + e) return 0;
        break;
      default:
        if (std::fabs(a - b) > e) return 0;
    }
  }
  return gc_count_violations(env, lp, x) == 0 ? 1 : 0;
}

double relax_own_objective(Environment *env, Problem *lp, const double *x) {
  return presolve_objval_from_x(lp, x, lp_ticks(env));
}

// Expects lp restored to the shape that s was saved for, since s->x is read for all of its
// columns. On both paths the status is written last, after the steps that can fail.
int relax_install(Environment *env, Problem *lp, const SavedSolution *s) {
  const int32_t n = query_get_numcols(lp), m = query_get_numrows(lp);
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (lp_is_mip(lp)) {
    if ((st = lp_mip_record_ensure(env, lp))) return st;
    if ((st = mipdata_solve_state_setup(env, lp, 0, 0, nullptr))) return st;
    MipSolveRecord *solve = lp->mip->solve;
    // An existing incumbent state is reused; it is created only where the solve record has none.
    if (!solve->incumbent && (st = incumbent_state_create(env, lp, &solve->incumbent))) return st;
    // The incumbent works in minimisation form: a maximisation with objsense -1 and objective 42
    // hands over -42.
    int32_t accepted = 0;
    st = incumbent_update(solve->incumbent, env, lp, nullptr, 0, 0, s->objective * lp->data->objsense, 0,
                          s->node_number, 0, 0, s->x, 0, 0, nullptr, 0, nullptr, nullptr, 1, &accepted);
    if (st) return st;
    // The run's counters (nodes, iterations) are those of the solve that
    // found the point; no bound is claimed for the problem's own objective.
    if (s->has_counters) solve->counters = s->counters;
    if (solve->bestbound) mipdata_bestbound_fill(solve->bestbound, kNoBound);
    MemArray<int32_t> ind(n);
    if (!ind.data) return ZRVERR_NO_MEMORY;
    for (int32_t j = 0; j < n; ++j) ind.data[j] = j;
    // This start covers all columns, continuous ones included, unlike the one from
    // relax_start_install.
    if (n > 0 && (st = mipstart_copy_single(env, lp, n, ind.data, s->x))) return st;
    if (MipStartSet *set = mipstart_set_of(lp))
      if (mipstart_count_of(set) > 0) mipstart_set_effort_level(set, 0, kNoEffort);
    lp->solstat = s->status;
    return 0;
  }
  TickCounter *ticks = lp_ticks(env);
  if ((st = lp_solution_init(lp, kMethodRelaxation, ticks))) return st;
  SolutionRecord *sol = lp->solution;
  MemArray<double> slack(m);
  if (!slack.data) return ZRVERR_NO_MEMORY;
  if ((st = presolve_slack_from_x(env, lp, s->x, slack.data, 0, ticks))) return st;
  // The statuses are null when no basis could be mapped; the call then gets the point and its
  // slacks only.
  if ((st = lp_copystart(env, lp, s->cstat, s->rstat, s->x, slack.data, nullptr, nullptr))) return st;
  // Read again because lp_copystart may have changed the record that lp points to.
  sol = lp->solution;
  if (!sol || !sol->x) return ZRVERR_NO_MEMORY;
  const LpData *d = lp->data;
  for (int32_t j = 0; j < n; ++j) sol->x[j] = s->x[j];
  // The columns behind the structural ones belong to ranged rows and take the slack of their row.
  for (int32_t j = d->ncols; j < d->ncols_total; ++j) sol->x[j] = slack.data[soln_range_row(d, j)];
  // The slack of a 'G' row is stored with the opposite sign: a computed 3 is kept as -3.
  if (sol->slack)
    for (int32_t i = 0; i < m; ++i) sol->slack[i] = d->sense[i] == 'G' ? -slack.data[i] : slack.data[i];
  sol->objective = s->objective;
  // The point solved a relaxed problem, so neither kind of feasibility is claimed for this one.
  sol->primal_feasible = 0;
  sol->dual_feasible = 0;
  sol->present = 1;
  lp->solstat = s->status;
  return 0;
}
