// Reading and deleting the problem pool's solutions: the bodies of the
// exported queries and the internal reads of the solution writers, the
// quality reports and the heuristics. Index -1 stands for the incumbent.
#include <cstring>

#include "mip/pool/solution_pool.h"
#include "solution/soln.h"
#include "mip/data/result_queries.h"
#include "model/attached.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/qcdata.h"
#include "qp/qcstore.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/hashindex.h"
#include "runtime/nameset.h"
#include "runtime/sort.h"
#include "solution/poolops.h"

namespace {

// Reserved name for index -1. Its sizeof is 10, including the terminating null, which the space
// computation below counts on.
constexpr char kIncumbentName[] = "incumbent";

// The type code is tested as well, so a problem with one of these codes passes even when lp_is_mip
// says no.
bool is_mip_type(const Problem *lp) { return lp_is_mip(lp) || lp->probtype == 3 || lp->probtype == 8 || lp->probtype == 13; }

// The problem pool when it exists and is current, else null.
SolutionPool *current_pool(Problem *lp) {
  SolutionPool *p = solnpool_get(lp, nullptr);
  return p && p->outdated == 0 ? p : nullptr;
}

// Entry of the bodies: a valid problem brought up to date.
int entry(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  return lp_flush_pending(env, lp);
}

// True only when the record lookup answers and the incumbent has stored values; a record without
// values does not count.
bool holds_incumbent(Problem *lp) {
  RecordIncumbent ri{};
  return lp_records_ask(lp, &kAskIncumbent, &ri) && ri.has_values;
}

// The checks before reading member index of a current pool.
int member_entry(Environment *env, Problem *lp, SolutionPool **out) {
  *out = nullptr;
  // The order of the checks sets which error is reported: an invalid problem first, then a wrong
  // type, then a missing or outdated pool. A return of 0 guarantees a non-null pool.
  if (int st = entry(env, lp)) return st;
  if (!is_mip_type(lp)) return ZRVERR_NOT_MIP;
  *out = current_pool(lp);
  return *out ? 0 : ZRVERR_NO_POOL;
}

// Deletes from a run pool the solution equal to s (hash lookup).
void delete_from_run_pool(Environment *env, SolutionPool *run, const double *s) {
  if (!run || lock_rw_write(env, &run->lock)) return;
  if (run->ncols >= 0) {
    // The same solution may sit at another index in the run pool, so it is looked up by content.
    const int32_t i = hash_find(run->hash, s);
    if (i >= 0) solnpool_delete_range(run, nullptr, i, i, 0, lp_ticks(env));
  }
  lock_rw_unlock(&run->lock);
}

// Deletes member i from the problem pool and its copies from the run pools, so that a run pool
// does not keep a solution the user removed.
void delete_member(Environment *env, Problem *lp, SolutionPool *p, int32_t i) {
  SolutionPool *runs[2] = {solnpool_get_run_pool(lp, nullptr, 1), solnpool_get_run_pool(lp, nullptr, 0)};
  // Both requests can yield the same pool, which is then handled once.
  if (runs[1] == runs[0]) runs[1] = nullptr;
  // The run pools come first because the member's own vector is the search key, and the deletion
  // below frees it. The column counts must agree for the vectors to be comparable.
  for (SolutionPool *r : runs)
    if (r && r != p && r->ncols == p->ncols) delete_from_run_pool(env, r, p->solutions[i]);
  if (lock_rw_write(env, &p->lock)) return;
  solnpool_delete_range(p, nullptr, i, i, 0, lp_ticks(env));
  lock_rw_unlock(&p->lock);
}

}  // namespace

// A missing or outdated pool is not an error here: the count is 0 and the status is 0. After a
// failed entry the count is also 0, so the status has to be checked to tell the two apart.
int solnpool_num_solns(Environment *env, Problem *lp, int *status) {
  int st = entry(env, lp);
  if (status) *status = st;
  if (st) return 0;
  SolutionPool *p = current_pool(lp);
  return p ? p->count : 0;
}

// Follows the same conventions as solnpool_num_solns. The number also includes candidates turned
// away because the pool was full.
int solnpool_get_num_replaced(Environment *env, Problem *lp, int *status) {
  int st = entry(env, lp);
  if (status) *status = st;
  if (st) return 0;
  SolutionPool *p = current_pool(lp);
  return p ? p->n_replaced : 0;
}

int solnpool_get_mean_objval(Environment *env, Problem *lp, double *mean) {
  if (int st = entry(env, lp)) return st;
  SolutionPool *p = current_pool(lp);
  if (!p) return ZRVERR_NO_POOL;
  if (!mean) return ZRVERR_NULL_POINTER;
  const int32_t n = p->count;
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The lock is taken per member, so writers can get in between two reads; the index is
    // therefore compared with the current count again under each lock.
    if (int st = lock_rw_read(env, &p->lock)) return st;
    if (i < p->count) sum += p->solutions[i][p->ncols];
    lock_rw_unlock(&p->lock);
  }
  *mean = n > 0 ? sum / n : 0;
  return 0;
}

// Index -1 is answered from the incumbent's data and needs no pool; other indices need a MIP with
// a current pool.
int solnpool_get_objval(Environment *env, Problem *lp, int32_t index, double *value) {
  if (index == -1) {
    if (int st = entry(env, lp)) return st;
    if (!value) return ZRVERR_NULL_POINTER;
    return mipdata_read_incumbent_solution(env, lp, value, nullptr, nullptr, 0, -1, 0, -1);
  }
  SolutionPool *p;
  if (int st = member_entry(env, lp, &p)) return st;
  if (!value) return ZRVERR_NULL_POINTER;
  if (int st = lock_rw_read(env, &p->lock)) return st;
  int st = 0;
  // The range test is made under the lock, since the count can change until then.
  if (index < 0 || index >= p->count) st = ZRVERR_INDEX_RANGE;
  else *value = p->solutions[index][p->ncols];
  lock_rw_unlock(&p->lock);
  return st;
}

// Copies columns begin to end, both inclusive, to x starting at x[0]: begin 2 and end 4 write
// three values. An end below begin copies nothing.
int solnpool_get_x(Environment *env, Problem *lp, int32_t index, double *x, int32_t begin, int32_t end) {
  if (index == -1) {
    if (int st = entry(env, lp)) return st;
    if (!util_check_begin_end(env, "ZRVgetsolnpoolx", begin, end, 0, lp->data->ncols)) return ZRVERR_INDEX_RANGE;
    // Without an output array the range is passed as empty, so the call gives just a status.
    return mipdata_read_incumbent_solution(env, lp, nullptr, x, nullptr, 0, -1, begin, x ? end : begin - 1);
  }
  SolutionPool *p;
  if (int st = member_entry(env, lp, &p)) return st;
  if (int st = lock_rw_read(env, &p->lock)) return st;
  int st = 0;
  if (index < 0 || index >= p->count || !util_check_begin_end(env, "ZRVgetsolnpoolx", begin, end, 0, p->ncols))
    st = ZRVERR_INDEX_RANGE;
  else if (x && end >= begin)
    std::memcpy(x, p->solutions[index] + begin, 8 * static_cast<size_t>(end - begin + 1));
  lock_rw_unlock(&p->lock);
  return st;
}

// Reads the range and then hands it to the recovery step, together with a callback that can fetch
// all columns of the same member. The index travels by address, which is valid because it is used
// during this call.
int solnpool_user_x(Environment *env, Problem *lp, int32_t index, double *x, int32_t begin, int32_t end) {
  if (int st = solnpool_get_x(env, lp, index, x, begin, end)) return st;
  auto read_all = [](Environment *e, Problem *p, void *which, double *all) {
    return solnpool_get_x(e, p, *static_cast<int32_t *>(which), all, 0, p->data->ncols - 1);
  };
  return soln_recover_range(env, lp, x, begin, end, read_all, &index);
}

// Members store no slacks, so they are computed here from the rows and the member's values; for
// the incumbent they are read. A null array is an error for the incumbent, while for a member it
// leaves just the range check.
int solnpool_get_slack(Environment *env, Problem *lp, int32_t index, double *slack, int32_t begin, int32_t end) {
  if (index == -1) {
    if (int st = entry(env, lp)) return st;
    if (!util_check_begin_end(env, "ZRVgetsolnpoolslack", begin, end, 0, lp->data->nrows)) return ZRVERR_INDEX_RANGE;
    if (!slack) return ZRVERR_NULL_POINTER;
    return mipdata_read_incumbent_solution(env, lp, nullptr, nullptr, slack, begin, end, 0, -1);
  }
  SolutionPool *p;
  if (int st = member_entry(env, lp, &p)) return st;
  const LpData *d = lp->data;
  if (int st = lock_rw_read(env, &p->lock)) return st;
  int st = 0;
  if (index < 0 || index >= p->count || !util_check_begin_end(env, "ZRVgetsolnpoolslack", begin, end, 0, d->nrows)) {
    st = ZRVERR_INDEX_RANGE;
  } else if (slack && end >= begin) {
    // The matrix is stored by column, so the activities of all rows are summed even for a short
    // range. The zeroed memory is the start of the sums.
    auto *act = static_cast<double *>(mem_calloc(static_cast<uint64_t>(d->nrows) + 1, sizeof(double)));
    if (!act) {
      st = ZRVERR_NO_MEMORY;
    } else {
      const double *x = p->solutions[index];
      // The member and the problem may differ in width; the smaller count keeps both the vector
      // and the matrix within bounds.
      const int32_t n = p->ncols < d->ncols ? p->ncols : d->ncols;
      for (int32_t j = 0; j < n; ++j)
        for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) act[d->matind[k]] += d->matval[k] * x[j];
      // Ranged rows measure from the right-hand side upwards, the others downwards. An activity of
      // 7 gives a slack of 3 for a right-hand side of 10, and also 3 for an 'R' row whose
      // right-hand side is 4.
      for (int32_t i = begin; i <= end; ++i)
        slack[i - begin] = d->sense[i] == 'R' ? act[i] - d->rhs[i] : d->rhs[i] - act[i];
      mem_free(&act);
    }
  }
  lock_rw_unlock(&p->lock);
  return st;
}

int solnpool_get_qconstr_slack(Environment *env, Problem *lp, int32_t index, double *slack, int32_t begin,
                               int32_t end) {
  // The slack of each quadratic constraint at the member's (or, for -1, the
  // incumbent's) values.
  if (int st = index == -1 ? entry(env, lp) : 0) return st;
  const QuadConstrData *qd = lp_qc_data(lp);
  const int32_t count = qd ? qd->count : 0;
  SolutionPool *p = nullptr;
  if (index != -1)
    if (int st = member_entry(env, lp, &p)) return st;
  if (!util_check_begin_end(env, "ZRVgetsolnpoolqconstrslack", begin, end, 0, count)) return ZRVERR_INDEX_RANGE;
  // An empty range writes nothing but still reports a bad index.
  if (end < begin) return index == -1 || (p && index >= 0 && index < p->count) ? 0 : ZRVERR_INDEX_RANGE;
  if (!slack) return ZRVERR_NULL_POINTER;
  const int32_t n = lp->data->ncols;
  auto *x = static_cast<double *>(mem_calloc(static_cast<uint64_t>(n) + 1, sizeof(double)));
  if (!x) return ZRVERR_NO_MEMORY;
  int st = 0;
  if (index == -1) {
    st = n > 0 ? solnpool_get_x(env, lp, -1, x, 0, n - 1) : 0;
  } else if ((st = lock_rw_read(env, &p->lock)) == 0) {
    if (index < 0 || index >= p->count) {
      st = ZRVERR_INDEX_RANGE;
    } else {
      // Values are copied under the lock and evaluated after its release, so writers do not wait
      // for the quadratic work. Columns the member lacks stay at zero.
      const int32_t m = p->ncols < n ? p->ncols : n;
      for (int32_t j = 0; j < m; ++j) x[j] = p->solutions[index][j];
    }
    lock_rw_unlock(&p->lock);
  }
  if (!st)
    for (int32_t i = begin; i <= end; ++i) qc_slack_at(qd->constraints[i], x, &slack[i - begin], lp_ticks(env));
  mem_free(&x);
  return st;
}

// Copies a name and reports in surplus the space left over, negative by the amount missing. Member
// names are given out only while the problem holds an incumbent.
int solnpool_get_soln_name_copy(Environment *env, Problem *lp, char *buf, int64_t space, int64_t *surplus,
                                int32_t index) {
  if (surplus) *surplus = 0;
  if (int st = entry(env, lp)) return st;
  SolutionPool *p = current_pool(lp);
  if (!p) return ZRVERR_NO_POOL;
  if (index < -1 || index >= p->count) return ZRVERR_INDEX_RANGE;
  if (space < 0) return ZRVERR_BAD_ARGUMENT;
  if (index >= 0) {
    if (!holds_incumbent(lp) || !p->names) return ZRVERR_NO_NAMES;
    return nameset_copy_name(p->names, buf, space, surplus, index);
  }
  if (!holds_incumbent(lp)) return ZRVERR_NO_SOLUTION;
  const int64_t need = sizeof kIncumbentName;
  // A space of 0 asks for the size: the incumbent's name gives a surplus of -10 along with the
  // too-short error.
  if (space == 0) {
    if (surplus) *surplus = -need;
    return ZRVERR_ARRAY_TOO_SHORT;
  }
  if (!buf || !surplus) return ZRVERR_NULL_POINTER;
  // A short buffer gets as many bytes as fit, without a terminator. With a space of 4 the surplus
  // is -6 and the call returns the error.
  std::memcpy(buf, kIncumbentName, static_cast<size_t>(space < need ? space : need));
  *surplus = space - need;
  return *surplus < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

int solnpool_get_soln_index(Environment *env, Problem *lp, const char *name, int32_t *index) {
  if (int st = entry(env, lp)) return st;
  if (!name || !index) return ZRVERR_NULL_POINTER;
  SolutionPool *p = current_pool(lp);
  // Member names are searched before the reserved one, so a member that carries the name
  // "incumbent" is found in place of index -1.
  const int32_t i = p && p->names ? nameset_find(p->names, name) : -1;
  if (i >= 0 && i < p->count) {
    *index = i;
    return 0;
  }
  if (std::strcmp(name, kIncumbentName) == 0) {
    *index = -1;
    return 0;
  }
  return ZRVERR_NAME_NOT_FOUND;
}

// Deletes members begin to end inclusive. The whole range is checked first, so a bad bound deletes
// nothing.
int solnpool_del_solns(Environment *env, Problem *lp, int32_t begin, int32_t end) {
  if (int st = entry(env, lp)) return st;
  SolutionPool *p = current_pool(lp);
  if (!p) return ZRVERR_NO_POOL;
  if (begin < 0 || begin > end || end >= p->count) return ZRVERR_INDEX_RANGE;
  // Going from the end down leaves the indices still to be deleted unchanged.
  for (int32_t i = end; i >= begin; --i) delete_member(env, lp, p, i);
  return 0;
}

// Deletes the members whose flag is exactly 1; other values keep the member. The array needs one
// entry per member and is overwritten with the result.
int solnpool_del_soln_set(Environment *env, Problem *lp, int32_t *flags) {
  if (int st = entry(env, lp)) return st;
  SolutionPool *p = current_pool(lp);
  if (!p) return ZRVERR_NO_POOL;
  if (!flags) return ZRVERR_NULL_POINTER;
  // The original count is kept, since the pool's own count falls with each deletion and the
  // renumbering below covers all entries.
  const int32_t n = p->count;
  for (int32_t i = n - 1; i >= 0; --i)
    if (flags[i] == 1) delete_member(env, lp, p, i);
  int32_t k = 0;
  // Deleted members get -1 and the others their new index: flags 0, 1, 0, 1, 0 become 0, -1, 1,
  // -1, 2.
  for (int32_t i = 0; i < n; ++i) flags[i] = flags[i] == 1 ? -1 : k++;
  return 0;
}

// Works on a given pool without going through a problem, so -1 does not mean the incumbent here
// and gives the no-solution error. Either output may be null.
int solnpool_get_soln_x(Environment *env, SolutionPool *pool, int32_t index, double *x, double *objective) {
  if (!pool) return ZRVERR_NO_POOL;
  if (int st = lock_rw_read(env, &pool->lock)) return st;
  int st = 0;
  if (index < 0 || index >= pool->count) {
    st = ZRVERR_NO_SOLUTION;
  } else {
    if (x) std::memcpy(x, pool->solutions[index], 8 * static_cast<size_t>(pool->ncols));
    if (objective) *objective = pool->solutions[index][pool->ncols];
  }
  lock_rw_unlock(&pool->lock);
  return st;
}

// Fills order with the indices of the n best members, best first, and -1 where there are fewer. It
// takes no lock, so the caller must keep the pool from changing meanwhile.
int solnpool_order_by_objective(SolutionPool *pool, int32_t n, int32_t *order, TickCounter *ticks) {
  for (int32_t i = 0; i < n; ++i) order[i] = -1;
  const int32_t c = pool ? pool->count : 0;
  if (c == 0 || n <= 0) return 0;
  auto *key = static_cast<double *>(mem_alloc(8 * static_cast<uint64_t>(c)));
  auto *idx = static_cast<int32_t *>(mem_alloc(4 * static_cast<uint64_t>(c)));
  int st = key && idx ? 0 : ZRVERR_NO_MEMORY;
  if (!st) {
    for (int32_t i = 0; i < c; ++i) {
      // The sense turns the sort into best first: maximizing with objectives 5, 9, 7 gives keys
      // -5, -9, -7 and order 1, 2, 0. For n = 5 two entries of -1 follow.
      key[i] = pool->objsense * pool->solutions[i][pool->ncols];
      idx[i] = i;
    }
    sort_perm_by_dbl_asc(c, key, idx, ticks);
    for (int32_t i = 0; i < n && i < c; ++i) order[i] = idx[i];
  }
  mem_free(&key);
  mem_free(&idx);
  return st;
}

// Returns a name without copying it. Without a stored name, a default counted from 1 is built, so
// index 0 reads p1.
const char *solnpool_get_soln_name(Environment *env, Problem *lp, int32_t index) {
  if (index == -1 && holds_incumbent(lp)) return kIncumbentName;
  SolutionPool *p = current_pool(lp);
  if (!p) return "";
  if (holds_incumbent(lp) && p->names && index >= 0 && index < nameset_count(p->names))
    return nameset_get(p->names, index);
  // The text lives in the environment's scratch buffer, so the next default name overwrites it;
  // callers that need two names at once must copy the first.
  std::snprintf(env->name_scratch_row, sizeof env->name_scratch_row, "p%d", index + 1);
  return env->name_scratch_row;
}

// Uses the same condition under which solnpool_get_soln_name returns stored names instead of
// defaults.
int solnpool_has_soln_names(Problem *lp) {
  SolutionPool *p = current_pool(lp);
  return p && p->names && holds_incumbent(lp);
}

namespace {
// These wrappers give the queries the exact signatures the function table expects.
int pool_objval(Environment *env, Problem *lp, int i, double *obj) { return solnpool_get_objval(env, lp, i, obj); }
int pool_x(Environment *env, Problem *lp, int i, double *x, int32_t b, int32_t e) {
  return solnpool_get_x(env, lp, i, x, b, e);
}
const char *pool_name(Environment *env, Problem *lp, int i) { return solnpool_get_soln_name(env, lp, i); }

const SolnPoolOps kPoolOps = {solnpool_num_solns, pool_objval, pool_x, pool_name};

// Constructing the static object below sets the table pointer during static initialization, so
// code that works through solnpool_ops reaches these queries without an explicit setup call. Other
// static initializers cannot rely on it being set yet.
struct InstallPoolOps {
  InstallPoolOps() { solnpool_ops = &kPoolOps; }
} install_pool_ops;
}  // namespace
