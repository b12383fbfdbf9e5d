// Column dominance: detection at the root and fixing on down branches.
#include "mip/prop/column_dominance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "mip/data/bound_change_list.h"
#include "mip/run/control_record.h"
#include "mip/run/reference_point_check.h"
#include "mip/run/row_copy.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "mip/run/working_lp_bounds.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/params.h"
#include "solution/query.h"

#ifdef ZARNO_CHECK_REFPOINT
#include <vector>
#endif

namespace {

constexpr double kCoefTol = 1e-8;       // relative tolerance of a coefficient comparison
constexpr double kCostMargin = 1e-5;    // the dominating column is cheaper by (|c| + 1) times this
constexpr int64_t kMaxPivotWeight = 500;
constexpr int32_t kFilterWhileAbove = 5;
constexpr double kFixLimit = 1e6;       // lower bounds this large are never fixed at
constexpr double kInfBound = 1e20;

// The sense a row's test uses: a ranged row binds on both sides, so a
// dominating column must match its coefficient exactly, as in an equality.
char test_sense(char s) { return s == 'R' ? 'E' : s; }

// Whether coefficient aj (of the dominating column) is no worse than ax in a
// row of sense s: equal within |aj| 1e-8 in 'E', not larger in 'L', not
// smaller in 'G'; rows of other senses impose nothing.
bool no_worse(char s, double aj, double ax) {
  const double tau = std::fabs(aj) * kCoefTol;
  switch (s) {
    case 'E': return std::fabs(aj - ax) < tau;
    case 'L': return aj < ax + tau;
    case 'G': return aj > ax - tau;
    default: return true;
  }
}

// A row that limits the rise of a column with coefficient a.
bool binds_rise(char s, double a) { return s == 'E' || (s == 'L' && a > 0) || (s == 'G' && a < 0); }

void destroy_slot(Environment *env, void *content) {
  auto *lists = static_cast<DominanceLists *>(content);
  dom_lists_free(&lists, env ? env_counter(env) : nullptr);
}

struct InstallDominanceSlot {
  InstallDominanceSlot() {
    static const SlotOps ops = {destroy_slot, nullptr};
    mipdata_slot_install_ops(MIP_SLOT_DOMINANCE, &ops);
  }
} install_dominance_slot;

// The lists under construction: freed unless handed to the record.
struct ListsOwner {
  DominanceLists *lists = nullptr;
  TickCounter *ticks = nullptr;
  ~ListsOwner() { dom_lists_free(&lists, ticks); }
};

// Columns that may dominate or be dominated: integer and binary columns
// outside every special ordered set. 'S' and 'N' columns and continuous
// columns stay out.
void mark_eligible(const LpData *d, char *eligible) {
  const int32_t n = d->ncols;
  for (int32_t j = 0; j < n; ++j) eligible[j] = d->ctype && (d->ctype[j] == 'B' || d->ctype[j] == 'I');
  if (const SosStore *sos = d->sos)
    for (int64_t p = 0; sos->begins && p < sos->begins[sos->count]; ++p) {
      const int32_t j = sos->members[p];
      if (j >= 0 && j < n) eligible[j] = 0;
    }
}

// The structure the exchange argument needs (see the header).
bool model_allows(const Problem *lp, const MipControl *control) {
  if (!lp_is_valid(lp) || !lp->data) return false;
  if (lp_is_qp(lp) || lp_is_qcp(lp) || lp_has_node_qcp(lp)) return false;
  if (lp_has_indicators(lp) || lazy_count(lp) > 0) return false;
  if (mip_control_has_judging_callbacks(control)) return false;
  if (lp_is_scaled(lp)) return false;
  const LpData *d = lp->data;
  return d->ctype && d->matbeg && d->matcnt && d->sense && d->obj;
}

}  // namespace

void dom_lists_free(DominanceLists **lists, TickCounter *ticks) {
  if (!lists || !*lists) return;
  DominanceLists *l = *lists;
  if (l->lists)
    for (int32_t j = 0; j < l->ncols; ++j) mem_free(&l->lists[j]);
  if (ticks) tick_add(ticks, static_cast<uint64_t>(l->ncols > 0 ? l->ncols : 0) + 1);
  mem_free(&l->lists);
  mem_free(&l->lengths);
  mem_free(lists);
}

const DominanceLists *dom_lists_of(const MipSolveRecord *rec) {
  return rec ? mipdata_slot_view<const DominanceLists>(rec, MIP_SLOT_DOMINANCE) : nullptr;
}

int dom_find_dominated_columns(Environment *env, Problem *lp, MipSolveRecord *rec, const MipControl *control) {
  if (!env || !rec) return ZRVERR_NULL_POINTER;
  if (!lp_is_valid(lp) || !lp->data) {
    mipdata_set_shared_dominance(env, rec, nullptr);
    return 0;
  }
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  // Whatever lists the record held describe an earlier state of the problem.
  mipdata_set_shared_dominance(env, rec, nullptr);
  if (n <= 1 || !model_allows(lp, control)) return 0;
  MipRowCopy rc;
  mip_rowcopy_view(rec, &rc);
  if (!rc.row_begin || !rc.row_end || rc.nrows != m || rc.ncols != n) return 0;
  TickCounter *ticks = env_counter(env);

  ListsOwner own;
  own.ticks = ticks;
  own.lists = static_cast<DominanceLists *>(mem_calloc(1, sizeof(DominanceLists)));
  if (!own.lists) return ZRVERR_NO_MEMORY;
  DominanceLists *L = own.lists;
  L->ncols = n;
  L->lengths = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(n), sizeof(int32_t)));
  L->lists = static_cast<int32_t **>(mem_calloc(static_cast<uint64_t>(n), sizeof(int32_t *)));
  MemArray<int32_t> mark(n), found(n);
  MemArray<char> eligible(n);
  MemArray<double> dense_j(m), dense_x(m);
  if (!L->lengths || !L->lists || !mark.data || !found.data || !eligible.data || !dense_j.data || !dense_x.data)
    return ZRVERR_NO_MEMORY;
  std::memset(mark.data, 0, sizeof(int32_t) * static_cast<size_t>(n));
  if (m > 0) {
    std::memset(dense_j.data, 0, sizeof(double) * static_cast<size_t>(m));
    std::memset(dense_x.data, 0, sizeof(double) * static_cast<size_t>(m));
  }
  mark_eligible(d, eligible.data);

  const int64_t *cbeg = d->matbeg;
  const int32_t *ccnt = d->matcnt;
  auto col_end = [&](int32_t j) { return cbeg[j] + ccnt[j]; };
  int64_t nnz = 0;
  for (int32_t j = 0; j < n; ++j) nnz += ccnt[j];
  const double base = std::max(1000.0, 10.0 * (n * std::log2(static_cast<double>(n)) + static_cast<double>(nnz)));
  auto row_len = [&](int32_t i) { return rc.row_end[i] - rc.row_begin[i]; };
  const double sense = d->objsense == -1 ? -1.0 : 1.0;
  const double *c = d->obj;

  double work = 0.0;
  int64_t total = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!eligible.data[j]) continue;
    if (work > (total > 0 ? 5.0 * base : base)) break;
    // Pivot row: the shortest row that limits j's rise (an equality at half
    // its length), else the shortest row of j.
    int32_t pivot = -1, any = -1;
    int64_t pivot_w = 0, any_w = 0;
    for (int64_t p = cbeg[j]; p < col_end(j); ++p) {
      const int32_t i = d->matind[p];
      const char s = test_sense(d->sense[i]);
      const int64_t len = row_len(i);
      if (any < 0 || len < any_w) any = i, any_w = len;
      if (!binds_rise(s, d->matval[p])) continue;
      const int64_t w = s == 'E' ? len / 2 : len;
      if (pivot < 0 || w < pivot_w) pivot = i, pivot_w = w;
    }
    if (pivot < 0) pivot = any, pivot_w = any_w;
    if (pivot < 0 || pivot_w > kMaxPivotWeight) continue;

    // Candidates: the entries of the pivot row j is no worse than.
    double q = 0.0;
    for (int64_t p = cbeg[j]; p < col_end(j); ++p)
      if (d->matind[p] == pivot) q = d->matval[p];
    const char ps = test_sense(d->sense[pivot]);
    int32_t candidates = 0, passes = 1;
    for (int64_t p = rc.row_begin[pivot]; p < rc.row_end[pivot]; ++p)
      if (no_worse(ps, q, rc.row_values[p]) && (ps == 'E' || ps == 'L' || ps == 'G')) {
        mark.data[rc.row_cols[p]] = 1;
        ++candidates;
      }
    // Filtering by j's other rows that limit its rise, while many remain.
    for (int64_t p = cbeg[j]; p < col_end(j); ++p) {
      if (candidates <= kFilterWhileAbove) break;
      const int32_t i = d->matind[p];
      const char s = test_sense(d->sense[i]);
      const double w = d->matval[p];
      if (i == pivot || !binds_rise(s, w)) continue;
      ++passes;
      candidates = 0;
      for (int64_t e = rc.row_begin[i]; e < rc.row_end[i]; ++e) {
        int32_t &mk = mark.data[rc.row_cols[e]];
        if (mk > 0 && no_worse(s, w, rc.row_values[e])) ++mk, ++candidates;
      }
      work += static_cast<double>(row_len(i));
    }

    for (int64_t p = cbeg[j]; p < col_end(j); ++p) dense_j.data[d->matind[p]] = d->matval[p];
    work += static_cast<double>(ccnt[j]);
    int32_t count = 0;
    for (int64_t e = rc.row_begin[pivot]; e < rc.row_end[pivot]; ++e) {
      const int32_t x = rc.row_cols[e];
      const bool survived = mark.data[x] == passes;
      mark.data[x] = 0;
      if (!survived || x == j || !eligible.data[x]) continue;
      if (!(sense * c[x] - (std::fabs(c[x]) + 1.0) * kCostMargin > sense * c[j])) continue;
      for (int64_t t = cbeg[x]; t < col_end(x); ++t) dense_x.data[d->matind[t]] = d->matval[t];
      work += static_cast<double>(ccnt[x]);
      bool ok = true;
      for (int64_t t = cbeg[x]; ok && t < col_end(x); ++t) {
        const int32_t i = d->matind[t];
        ok = no_worse(test_sense(d->sense[i]), dense_j.data[i], dense_x.data[i]);
      }
      for (int64_t t = cbeg[j]; ok && t < col_end(j); ++t) {
        const int32_t i = d->matind[t];
        ok = no_worse(test_sense(d->sense[i]), dense_j.data[i], dense_x.data[i]);
      }
      for (int64_t t = cbeg[x]; t < col_end(x); ++t) dense_x.data[d->matind[t]] = 0.0;
      if (ok) found.data[count++] = x;
    }
    for (int64_t p = cbeg[j]; p < col_end(j); ++p) dense_j.data[d->matind[p]] = 0.0;
    if (count > 0) {
      auto *list = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<size_t>(count)));
      if (!list) return ZRVERR_NO_MEMORY;
      std::memcpy(list, found.data, sizeof(int32_t) * static_cast<size_t>(count));
      L->lists[j] = list;
      L->lengths[j] = count;
      total += count;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(work) + static_cast<uint64_t>(n));
  if (total == 0) return 0;
  L->pairs = total;
  own.lists = nullptr;
  return mipdata_set_shared_dominance(env, rec, L);
}

int dom_root_detect(Environment *env, Problem *lp, MipSolveRecord *rec, MipControl *control) {
  if (!env || !rec) return ZRVERR_NULL_POINTER;
  if (kParamPresolveDominance.get(env) != 1 || kParamPruneWithIncumbent.get(env) != 1) return 0;
  const int32_t reduce = kParamReduce.get(env);
  if (reduce != 2 && reduce != 3) return 0;
  if (int st = dom_find_dominated_columns(env, lp, rec, control)) return st;
  const DominanceLists *lists = dom_lists_of(rec);
  if (lists && lists->pairs > 0 && control && control->display >= 2)
    msg_printf(env->chan_results, "Dominated column pairs: %lld.\n", static_cast<long long>(lists->pairs));
  return 0;
}

int dom_fix_on_down_branch(Environment *env, const DominanceLists *lists, Problem *mip_lp, Problem *node_lp,
                           char branch_dir, int32_t branch_col, MipControl *control, int32_t *infeasible) {
  if (infeasible) *infeasible = 0;
  if (!lists || branch_dir != 'D' || branch_col < 0 || branch_col >= lists->ncols) return 0;
  if (lists->lengths[branch_col] <= 0) return 0;
  if (!env || !infeasible) return ZRVERR_NULL_POINTER;
  if (!lp_is_valid(mip_lp) || !lp_is_valid(node_lp) || !mip_lp->data || !node_lp->data) return 0;
  const int32_t n = lists->ncols;
  if (mip_lp->data->ncols != n || node_lp->data->ncols < n) return 0;
  const double eps = control ? control->epint : kParamEpint.get(env);
  const int32_t j = branch_col;
  // The exchange moves one unit onto j: the node must leave j a unit below
  // its global upper bound (a down branch at a fractional value does).
  double node_ub_j = 0.0, glob_ub_j = 0.0;
  if (int st = query_get_ub(env, node_lp, &node_ub_j, j, j)) return st;
  if (int st = query_get_ub(env, mip_lp, &glob_ub_j, j, j)) return st;
  if (!(node_ub_j + 1.0 <= glob_ub_j + eps)) return 0;

  const int32_t nn = node_lp->data->ncols;
  // The node's new bounds, from the control record's scratch pool (own
  // arrays without one).
  MemArray<double> own_lower(control ? 0 : nn), own_upper(control ? 0 : nn);
  double *lower = control ? mip_scratch_get_dbl(control, nn) : own_lower.data;
  double *upper = control ? mip_scratch_get_dbl(control, nn) : own_upper.data;
  auto give_back = [&] {
    if (!control) return;
    if (lower) mip_scratch_put_dbl(control, &lower, nn);
    if (upper) mip_scratch_put_dbl(control, &upper, nn);
  };
  if (!lower || !upper) {
    give_back();
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t k = 0; k < nn; ++k) lower[k] = -kInfBound, upper[k] = kInfBound;

#ifdef ZARNO_CHECK_REFPOINT
  // The node's box before and after the fixings, for the reference point: a
  // column is only fixed where a strictly better point exists, so an optimal
  // reference point in the node's box must survive.
  const double *ref = refpoint_get(n);
  std::vector<double> ref_lb, ref_ub, ref_ub_after;
  if (ref) {
    ref_lb.resize(n), ref_ub.resize(n);
    if (query_get_lb(env, node_lp, ref_lb.data(), 0, n - 1) || query_get_ub(env, node_lp, ref_ub.data(), 0, n - 1))
      ref = nullptr;
    ref_ub_after = ref_ub;
  }
#endif

  int st = 0;
  int64_t fixed = 0;
  const int32_t *list = lists->lists[j];
  for (int32_t t = 0; t < lists->lengths[j]; ++t) {
    const int32_t k = list[t];
    if (k < 0 || k >= n) continue;
    double glob_lb = 0.0, lb = 0.0, ub = 0.0;
    if ((st = query_get_lb(env, mip_lp, &glob_lb, k, k))) break;
    if ((st = query_get_lb(env, node_lp, &lb, k, k))) break;
    if ((st = query_get_ub(env, node_lp, &ub, k, k))) break;
    const double mk = std::floor(glob_lb + eps);
    if (!(std::floor(ub + eps) > mk) || !(std::fabs(mk) < kFixLimit)) continue;
    if (lb > mk + 0.5) {
      *infeasible = 1;
      break;
    }
    upper[k] = mk;
    const char letter = 'U';
    if ((st = mipdata_apply_bound_changes(env, node_lp, 1, &k, &letter, &mk, nullptr))) break;
    ++fixed;
#ifdef ZARNO_CHECK_REFPOINT
    if (ref) ref_ub_after[k] = mk;
#endif
  }
#ifdef ZARNO_CHECK_REFPOINT
  if (ref && !st) {
    double value = mip_lp->data->objoffset;
    for (int32_t k = 0; k < n; ++k) value += mip_lp->data->obj[k] * ref[k];
    if (mip_lp->data->objsense == -1) value = -value;
    const RefpointCheck check{control ? control->node_id : -1, n, mip_lp->data->ctype, ref_lb.data(), ref_ub.data(),
                              ref_lb.data(), ref_ub_after.data(), *infeasible, value, 1e75};
    refpoint_check(ref, &check);
  }
#endif
  if (!st && !*infeasible && fixed > 0 && control && control->node_changes)
    st = mipdata_bdlist_merge_bounds(control->node_changes, lower, upper, mip_lp->data->ctype, n, env_counter(env));
  give_back();
  if (fixed > 0) std::atomic_ref<int64_t>(const_cast<DominanceLists *>(lists)->fixings).fetch_add(fixed);
  return st;
}
