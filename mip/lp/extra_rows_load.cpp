// Loading the user cuts and lazy constraints of a problem into the cut pools
// of its MIP run, and the lazy-constraint check of a point (see
// extra_rows_load.h).
#include "mip/lp/extra_rows_load.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/data/mip_data.h"
#include "mip/ext/cone_data.h"
#include "mip/incumbent/solution_acceptance.h"
#include "mip/lp/cut_pool.h"
#include "mip/run/cut_types.h"
#include "mip/run/solve_record.h"
#include "model/extrarows.h"
#include "model/cache.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {

// Room of a freshly made pool of either set.
constexpr int32_t kPoolCuts = 50;
constexpr int64_t kPoolNonzeros = 500;

bool is_user_cut_type(int32_t type) {
  return type == cut_type_code(CutType::User) || type == cut_type_code(CutType::UserPurge1) ||
         type == cut_type_code(CutType::UserPurge2);
}

// An empty row that holds at every point.
bool empty_row_holds(char sense, double rhs) {
  switch (sense) {
    case 'L': return rhs >= 0;
    case 'G': return rhs <= 0;
    case 'E': return rhs == 0;
    default: return true;
  }
}

// How the rows reach the columns of the problem searched.
enum class RowMap { Same, Crush, None };

RowMap row_map(Problem *orig, Problem *work) {
  if (orig == work) return RowMap::Same;
  if (lp_has_presolve(orig)) {
    const Problem *reduced = presolve_reduced(orig);
    if (reduced && lp_num_cols(work) >= lp_num_cols(reduced)) return RowMap::Crush;
  }
  // Columns appended after the model's own (the binaries of linearised
  // constraints) leave the model's indices in place.
  return lp_num_cols(work) >= lp_num_cols(orig) && !presolve_reduced(orig) ? RowMap::Same : RowMap::None;
}

// The pool's table rows of a user-cut type leave it in one deletion (which
// also renews the pool's duplicate index); its other cuts stay.
int drop_loaded_user_cuts(Environment *env, CutPool *pool) {
  std::vector<int32_t> slots;
  for (int32_t s = 0; s < pool->count; ++s) {
    Cut *cut = nullptr;
    if (cutpool_get_cut(pool, s, &cut) || !cut || cut->tag != kExtraRowsTag || !is_user_cut_type(cut->type))
      continue;
    slots.push_back(s);
  }
  if (slots.empty()) return 0;
  return cutpool_delete_list(env, pool, static_cast<int32_t>(slots.size()), slots.data());
}

int make_pool(Environment *env, CutPool **out) {
  return cutpool_create(env, kPoolCuts, kPoolNonzeros, CUTPOOL_NO_INDEX, 0, nullptr, out);
}

// The extra-constraint check of a candidate (over the columns searched):
// present when the run's lazy-constraint pool holds a live row, feasible
// when the candidate holds every one; the objective stays as it is.
int lazy_pool_check(Environment *env, MipSolveRecord *solve, Problem *, const double *x, double *objective,
                    int32_t *present, int32_t *more_work, int32_t *feasible, int32_t *extra, double *repaired,
                    int32_t *replaced) {
  if (present) *present = 0;
  if (more_work) *more_work = 0;
  if (extra) *extra = 0;
  if (feasible) *feasible = 1;
  if (replaced) *replaced = 0;
  if (!solve) return 0;
  // The cones of a MIQCP searched in cone form: the lazy check cuts a node
  // LP's point that breaks one off. Any other point that reaches this check
  // breaking one by more than the feasibility tolerance is repaired where
  // the caller asks for it and the cones' owner can (its integers kept, the
  // rest from a barrier solve), and refused otherwise.
  if (const MipConeData *cones = mip_cone_data_of(solve); cones && cones->cone_count > 0) {
    if (present) *present = 1;
    if (x && cone_max_violation(cones, x) > kParamEprhs.get(env)) {
      int done = 0;
      double value = 0;
      if (repaired && replaced && cones->repair)
        if (int st = cones->repair->repair(env, x, repaired, &value, &done)) return st;
      if (done && cone_max_violation(cones, repaired) > kParamEprhs.get(env)) done = 0;
      if (!done) {
        if (feasible) *feasible = 0;
        return 0;
      }
      *replaced = 1;
      if (objective) *objective = value;
      x = repaired;
    }
  }
  if (cutpool_live_count(solve->lazy_cut_pool) <= 0) return 0;
  if (present) *present = 1;
  if (feasible) *feasible = lazy_pool_satisfied(env, solve, x);
  return 0;
}

struct InstallLazyPoolCheck {
  InstallLazyPoolCheck() { accept_hooks.extra_check = lazy_pool_check; }
} install_lazy_pool_check;

}  // namespace

int32_t extrarows_user_cut_type(Environment *env) {
  switch (kParamUserCutType.get(env)) {
    case 0: return cut_type_code(CutType::User);
    case 2: return cut_type_code(CutType::UserPurge2);
    default: return cut_type_code(CutType::UserPurge1);
  }
}

namespace {

// Walks the rows of `rows` carried into work's columns (see
// extrarows_crush_into_pool) and hands each to take(count, ind, val,
// sense, rhs); an empty row that does not hold at zero is handed on with no
// non-zero. Rows that cannot be carried are counted in *left_out.
template <class Take>
int walk_carried_rows(Environment *env, Problem *orig, Problem *work, const ExtraRowSet *rows, int64_t *left_out,
                      Take take) {
  const RowMap map = row_map(orig, work);
  int32_t longest = 0;
  for (int32_t i = 0; i < rows->count; ++i)
    longest = std::max(longest, static_cast<int32_t>(rows->row_starts[i + 1] - rows->row_starts[i]));
  const int64_t room = int64_t(std::max({lp_num_cols(orig), lp_num_cols(work), longest})) + 1;
  MemArray<int32_t> ind(room);
  MemArray<double> val(room);
  if (!ind.data || !val.data) return ZRVERR_NO_MEMORY;
  TickCounter *ticks = env_counter(env);
  for (int32_t i = 0; i < rows->count; ++i) {
    const char sense = rows->sense[i];
    const int64_t b = rows->row_starts[i];
    const int32_t nnz = static_cast<int32_t>(rows->row_starts[i + 1] - b);
    tick_add(ticks, uint64_t(nnz) + 1);
    if (sense != 'L' && sense != 'G' && sense != 'E') continue;
    double rhs = rows->rhs[i];
    int32_t count = 0;
    if (nnz == 0) {
      if (empty_row_holds(sense, rhs)) continue;
    } else if (map == RowMap::None) {
      ++*left_out;
      continue;
    } else if (map == RowMap::Crush) {
      double offset = 0.0;
      const int st = crush_form(env, orig, nnz, rows->col_index + b, rows->values + b, &count, &offset, ind.data,
                                val.data, 1);
      if (st == ZRVERR_CANNOT_CRUSH_FORM) {
        ++*left_out;
        continue;
      }
      if (st) return st;
      rhs -= offset;
    } else {
      std::copy(rows->col_index + b, rows->col_index + b + nnz, ind.data);
      std::copy(rows->values + b, rows->values + b + nnz, val.data);
      count = nnz;
    }
    if (int st = take(count, ind.data, val.data, sense, rhs)) return st;
  }
  return 0;
}

}  // namespace

int extrarows_crush_into_pool(Environment *env, Problem *orig, Problem *work, const ExtraRowSet *rows,
                              CutPool *pool, int32_t type, int64_t *unmapped) {
  if (unmapped) *unmapped = 0;
  if (!pool || !rows || rows->count <= 0) return 0;
  int64_t left_out = 0;
  const int status = walk_carried_rows(
      env, orig, work, rows, &left_out,
      [&](int32_t count, const int32_t *ind, const double *val, char sense, double rhs) {
        int32_t duplicate = 0, slot = -1;
        return cutpool_add_cut(env, pool, type, kExtraRowsTag, count, static_cast<CutSense>(sense), rhs,
                               const_cast<int32_t *>(ind), const_cast<double *>(val), &duplicate, &slot);
      });
  if (unmapped) *unmapped = left_out;
  return status;
}

int extrarows_carry_lazy_rows(Environment *env, Problem *orig, Problem *work, int64_t *unmapped) {
  *unmapped = 0;
  const ExtraRowSet *rows = lp_is_valid(orig) ? orig->data->lazy_cons : nullptr;
  if (!rows || rows->count <= 0 || !lp_is_valid(work)) return 0;
  try {
    std::vector<double> rhs;
    std::vector<char> sense;
    std::vector<int64_t> starts;
    std::vector<int32_t> ind;
    std::vector<double> val;
    int64_t left_out = 0;
    if (int st = walk_carried_rows(env, orig, work, rows, &left_out,
                                   [&](int32_t count, const int32_t *i, const double *v, char s, double r) {
                                     // A row left without a non-zero that fails at zero has no
                                     // place in a row set: the rows cannot all be carried.
                                     if (count == 0) {
                                       ++left_out;
                                       return 0;
                                     }
                                     starts.push_back(static_cast<int64_t>(ind.size()));
                                     ind.insert(ind.end(), i, i + count);
                                     val.insert(val.end(), v, v + count);
                                     sense.push_back(s);
                                     rhs.push_back(r);
                                     return 0;
                                   }))
      return st;
    *unmapped = left_out;
    if (left_out > 0 || rhs.empty()) return 0;
    return lazy_add_carried(env, work, static_cast<int32_t>(rhs.size()), static_cast<int64_t>(ind.size()),
                            rhs.data(), sense.data(), starts.data(), ind.data(), val.data());
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
}

int extrarows_load_pools(Environment *env, Problem *orig, Problem *work, int32_t with_lazy) {
  if (!lp_is_valid(orig) || !work || !work->mip || !work->mip->solve) return 0;
  MipSolveRecord *solve = work->mip->solve;
  try {
    if (solve->user_cut_pool) {
      if (int st = drop_loaded_user_cuts(env, solve->user_cut_pool)) return st;
    } else if (int st = make_pool(env, &solve->user_cut_pool)) {
      return st;
    }
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  if (with_lazy) {
    cutpool_free(&solve->lazy_cut_pool);
    if (int st = make_pool(env, &solve->lazy_cut_pool)) return st;
  }
  const bool display = kParamMipdisplay.get(env) != 0;
  const ExtraRowSet *cuts = orig->data->user_cuts;
  if (cuts && cuts->count > 0) {
    if (display) msg_printf(env->chan_results, "Problem contains %lld user cuts.\n", (long long)cuts->count);
    int64_t unmapped = 0;
    const int st = extrarows_crush_into_pool(env, orig, work, cuts, solve->user_cut_pool,
                                             extrarows_user_cut_type(env), &unmapped);
    if (unmapped > 0 && display) msg_printf(env->chan_results, "Could not crush %lld user cuts.\n", (long long)unmapped);
    if (st) return st;
  }
  const ExtraRowSet *lazy = orig->data->lazy_cons;
  if (with_lazy && lazy && lazy->count > 0) {
    if (display) msg_printf(env->chan_results, "Problem contains %lld lazy constraints.\n", (long long)lazy->count);
    int64_t unmapped = 0;
    if (int st = extrarows_crush_into_pool(env, orig, work, lazy, solve->lazy_cut_pool,
                                           cut_type_code(CutType::ModelTable), &unmapped))
      return st;
    if (unmapped > 0) return ZRVERR_CANNOT_CRUSH_FORM;
  }
  return 0;
}

int lazy_pool_satisfied(Environment *env, const MipSolveRecord *solve, const double *x) {
  CutPool *pool = solve ? solve->lazy_cut_pool : nullptr;
  if (!pool || cutpool_live_count(pool) <= 0) return 1;
  if (!x) return 0;
  return cutpool_all_satisfied(env, pool, x, kParamEprhs.get(env));
}
