// Node tightening through the KKT problem (mip/prop/kkt_tighten.h).
#include "mip/prop/kkt_tighten.h"

#include <cmath>
#include <new>

#include "lp/optimizer_entries.h"
#include "mip/ext/mipquad.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/node_local_lists.h"
#include "mip/run/control_record.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "runtime/errors.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

// Without a type array no column counts as integral, so the pair loop then applies complementarity
// alone.
bool integral_type(const char *ctype, int32_t j) { return ctype && (ctype[j] == 'B' || ctype[j] == 'I'); }

// Puts the KKT problem's saved bounds back when the tightening ends, on
// every path: a later node must not start from this node's bounds.
class SavedBounds {
 public:
  // The constructor changes nothing; restoring is armed only once save has read both bound arrays,
  // so a failed query never writes half-read bounds back.
  SavedBounds(Environment *env, Problem *kkt) : env_(env), kkt_(kkt) {}
  ~SavedBounds() { restore(); }
  SavedBounds(const SavedBounds &) = delete;
  SavedBounds &operator=(const SavedBounds &) = delete;
  // 0 or the query's status.
  int save(int32_t n) {
    lb.assign(static_cast<size_t>(n), 0.0), ub.assign(static_cast<size_t>(n), 0.0);
    index.resize(static_cast<size_t>(n));
    // The identity index and the constant 'L' and 'U' arrays serve bound edits over any leading
    // block of columns, not just all n.
    lower.assign(static_cast<size_t>(n), 'L'), upper.assign(static_cast<size_t>(n), 'U');
    for (int32_t j = 0; j < n; ++j) index[j] = j;
    if (n == 0) return 0;
    int st = query_get_lb(env_, kkt_, lb.data(), 0, n - 1);
    if (!st) st = query_get_ub(env_, kkt_, ub.data(), 0, n - 1);
    if (!st) saved_ = true;
    return st;
  }
  // Sets all n bounds from the arrays.
  int set_all(const double *l, const double *u) {
    const int64_t n = static_cast<int64_t>(index.size());
    if (n == 0) return 0;
    int st = chg_bds(env_, kkt_, n, index.data(), lower.data(), l);
    return st ? st : chg_bds(env_, kkt_, n, index.data(), upper.data(), u);
  }
  std::vector<double> lb, ub;
  std::vector<int32_t> index;
  std::vector<char> lower, upper;

 private:
  void restore() {
    if (!saved_) return;
    // The pending edits are flushed after the old bounds are set, so the problem is not left with
    // the restore still waiting.
    saved_ = false;
    // A failure here leaves the problem as the failing edit did; the
    // caller's status already tells of the first failure.
    (void)set_all(lb.data(), ub.data());
    (void)lp_flush_pending(env_, kkt_);
  }
  Environment *env_;
  Problem *kkt_;
  bool saved_ = false;
};

int set_bound(Environment *env, Problem *kkt, int32_t j, char kind, double v) {
  return chg_bds(env, kkt, 1, &j, &kind, &v);
}

}  // namespace

// Runs in three stages: the node's bounds are imposed, propagation and pair fixing repeat until a
// pass changes nothing, and an LP over the resulting bounds looks for a remaining proof of
// infeasibility. *infeasible is set only at the successful end, so an error status leaves it 0.
int prop_kkt_tighten_bounds(Environment *env, Problem *kkt, const double *lb, const double *ub, const char *ctype,
                            int *infeasible, std::vector<KktFixing> *fixings, std::vector<double> *propagated) {
  if (infeasible) *infeasible = 0;
  if (fixings) fixings->clear();
  if (propagated) propagated->clear();
  if (!lp_is_valid(kkt) || !lb || !ub || !infeasible) return ZRVERR_NULL_POINTER;
  const int32_t n_cols = kkt->data->ncols, r_rows = kkt->data->nrows;
  const int32_t f_cols = 2 * n_cols - 3 * r_rows, pairs = n_cols - r_rows;
  // A nonnegative F means 2N >= 3R, which also keeps the pair count nonnegative. The upper limit
  // keeps the edits of the first F columns inside the problem.
  if (f_cols < 0 || f_cols > n_cols) return ZRVERR_BAD_ARGUMENT;
  try {
    // Declared inside the try block, so its destructor restores the bounds on early returns and
    // also when a later allocation throws.
    SavedBounds saved(env, kkt);
    if (int st = saved.save(n_cols)) return st;
    std::vector<double> pl(static_cast<size_t>(n_cols)), pu(static_cast<size_t>(n_cols));
    if (f_cols > 0) {
      if (int st = chg_bds(env, kkt, f_cols, saved.index.data(), saved.lower.data(), lb)) return st;
      if (int st = chg_bds(env, kkt, f_cols, saved.index.data(), saved.upper.data(), ub)) return st;
    }
    bool node_infeasible = false;
    for (;;) {
      // Edits of the previous pass must be flushed before the propagation reads the problem.
      if (int st = lp_flush_pending(env, kkt)) return st;
      const int st = presolve_basic_bounds(env, kkt, pl.data(), pu.data(), nullptr);
      // This status is a result, not an error: it proves the node infeasible, and the LP solve is
      // skipped.
      if (st == ZRVERR_PRESOLVE_INFEASIBLE) {
        node_infeasible = true;
        break;
      }
      if (st) return st;
      bool changed = false;
      for (int32_t i = 0; i < pairs; ++i) {
        const int32_t partner = r_rows + i;
        const double l = pl[i], u = pu[i], lp = pl[partner], up = pu[partner];
        // These are the KKT problem's own bounds, not the node's. A column that branching has
        // moved off its original bound therefore counts as off it, and its multiplier can be
        // fixed.
        const double l0 = saved.lb[i], u0 = saved.ub[i];
        int cst = 0;
        if (i < f_cols && integral_type(ctype, i)) {
          // The 1e-5 margin absorbs numerical noise: a lower bound of 2.3 becomes 3, while
          // 2.000004 gives 2, which is no tightening and is left alone.
          const double cl = std::ceil(l - 1e-5), fu = std::floor(u + 1e-5);
          if (cl > l) cst = set_bound(env, kkt, i, 'L', cl), changed = true;
          if (!cst && fu < u) cst = set_bound(env, kkt, i, 'U', fu), changed = true;
        } else {
          // Example: with l0 = 0, l = 2 and a multiplier in [0, 5], the multiplier's upper bound
          // drops to 0. The second condition of each test asks whether the edit still changes
          // something; without it the same edit would repeat on every pass and the loop would not
          // end.
          if (l > l0 + 1e-10 && up > 1e-10) cst = set_bound(env, kkt, partner, 'U', 0.0), changed = true;
          if (!cst && u < u0 - 1e-10 && lp < -1e-10) cst = set_bound(env, kkt, partner, 'L', 0.0), changed = true;
          // The reverse direction: a strictly positive multiplier holds its column at the lower
          // bound l0, a strictly negative one at the upper bound u0.
          if (!cst && lp > 1e-10 && u > l0 + 1e-10) cst = set_bound(env, kkt, i, 'U', l0), changed = true;
          if (!cst && up < -1e-10 && l < u0 - 1e-10) cst = set_bound(env, kkt, i, 'L', u0), changed = true;
        }
        if (cst) return cst;
      }
      if (!changed) break;
    }
    if (!node_infeasible) {
      // The LP gets the propagated bounds of all N columns, multipliers included.
      if (int st = saved.set_all(pl.data(), pu.data())) return st;
      if (int st = entry_lp_optimize(env, kkt, nullptr)) return -st;
      int type = 0;
      if (int st = soln_info(env, kkt, nullptr, &type, nullptr, nullptr)) return st;
      // No solution at all, or a proof that the conditions have none.
      if (type == SOLN_TYPE_NONE || kkt->solstat == ZRV_STAT_INFEASIBLE) node_infeasible = true;
    }
    if (!node_infeasible && fixings) {
      // A column is pinned when its propagated bound exactly meets the node's opposite bound. With
      // node bounds [0, 1] and a propagated lower bound of 1, the fixing is x >= 1; the node's own
      // x <= 1 completes it.
      for (int32_t i = 0; i < f_cols; ++i) {
        if (pl[i] == ub[i]) fixings->push_back(KktFixing{.col = i, .sense = 'G', .value = pl[i]});
        else if (pu[i] == lb[i]) fixings->push_back(KktFixing{.col = i, .sense = 'L', .value = pu[i]});
      }
    }
    // Filled for an infeasible node too, so the caller must look at *infeasible before using these
    // bounds.
    if (propagated) {
      propagated->assign(pl.begin(), pl.end());
      propagated->insert(propagated->end(), pu.begin(), pu.end());
    }
    *infeasible = node_infeasible ? 1 : 0;
    return 0;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

int prop_kkt_node_tighten(Environment *env, Problem *node, MipSolveRecord *solve, MipControl *control,
                          const char *ctype, int *infeasible, int32_t thread, int32_t *fixed) {
  if (infeasible) *infeasible = 0;
  if (fixed) *fixed = 0;
  // A node without a KKT problem returns success before the other pointers are checked, so they
  // may be null in that case.
  Problem *kkt = mipquad_kkt_problem(node);
  if (!kkt) return 0;
  if (!control || !solve || !infeasible) return ZRVERR_NULL_POINTER;
  // The node's bounds in the user's units, as the KKT problem holds its own.
  const int32_t f_cols = 2 * kkt->data->ncols - 3 * kkt->data->nrows;
  if (f_cols < 0 || f_cols > node->data->ncols) return ZRVERR_BAD_ARGUMENT;
  std::vector<KktFixing> fixings;
  std::vector<double> lb, ub;
  try {
    lb.resize(static_cast<size_t>(f_cols)), ub.resize(static_cast<size_t>(f_cols));
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  if (f_cols > 0) {
    if (int st = query_get_lb(env, node, lb.data(), 0, f_cols - 1)) return st;
    if (int st = query_get_ub(env, node, ub.data(), 0, f_cols - 1)) return st;
  }
  if (int st = prop_kkt_tighten_bounds(env, kkt, lb.data(), ub.data(), ctype, infeasible, &fixings)) return st;
  // An infeasible node needs no cuts, so its fixings are not passed on.
  if (*infeasible || fixings.empty()) return 0;
  if (fixed) *fixed = static_cast<int32_t>(fixings.size());
  // The pending pool is created at the first fixing and then kept in the control record for later
  // nodes.
  if (!control->pending_cuts)
    if (int st = cutpool_create(env, 1, 20, CUTPOOL_NO_INDEX, 0, nullptr, &control->pending_cuts)) return st;
  for (KktFixing &f : fixings) {
    double one = 1.0;
    int32_t col = f.col;
    const CutSense sense = f.sense == 'G' ? CutSense::Greater : CutSense::Less;
    // Each fixing becomes a cut with a single entry of coefficient 1, its side being the pinned
    // value.
    if (int st = cutpool_add_cut(env, control->pending_cuts, cut_type_code(CutType::LocalCut), 0, 1, sense, f.value,
                                 &col, &one, nullptr, nullptr))
      return st;
  }
  const int st = mip_add_pool_cuts_to_lp(env, control, node, control->pending_cuts, solve->cut_pools, thread);
  // Cleared whatever the status of the step before, since these cuts hold only at this node and
  // must not reach the next one through the shared pool.
  cutpool_clear(env, control->pending_cuts);
  return st;
}
