// Reduced-cost fixing: the strengths of the columns of an optimal LP, the
// fixing at a node and at the root, and the bounds a node LP gives the root
// bound record.
#include "mip/incumbent/reduced_cost_fixing.h"

#include <algorithm>
#include <cmath>

#include "mip/run/best_bound.h"
#include "mip/data/bound_change_list.h"
#include "mip/incumbent/incumbent.h"
#include "mip/data/mip_data.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/control_record.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/run/scratch_pool.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/param_access.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "solution/soln.h"

RcStructureHooks rc_structure_hooks = {nullptr, nullptr};

namespace {

constexpr double kNoValue = 1e75;
constexpr double kInf = 1e20;

// An LP whose reduced costs may be used: optimal, with duals and a basis.
bool usable(const Problem *lp) {
  return lp_is_valid(lp) && lp->solstat == ZRV_STAT_OPTIMAL && lp_has_solution(lp) && lp_has_dual_values(lp) &&
         lp_has_basis(lp);
}

// Bounds of column j in the user's scale.
double user_lb(const Problem *lp, int32_t j) {
  const double l = lp->data->lb[j];
  return lp_is_scaled(lp) && l > -kInf ? l / lp->data->colscale[j] : l;
}
double user_ub(const Problem *lp, int32_t j) {
  const double u = lp->data->ub[j];
  return lp_is_scaled(lp) && u < kInf ? u / lp->data->colscale[j] : u;
}

// A scratch array of a control record, given back on every path (freed
// when the pool would not take it).
template <class T, T *(*Get)(MipControl *, int64_t), void (*Put)(MipControl *, T **, int64_t)>
struct Scratch {
  MipControl *control;
  int64_t n;
  T *p;
  Scratch(MipControl *c, int64_t size) : control(c), n(size), p(Get(c, size)) {}
  ~Scratch() {
    Put(control, &p, n);
    mem_free(&p);
  }
};
using ScratchDbl = Scratch<double, mip_scratch_get_dbl, mip_scratch_put_dbl>;
using ScratchInt = Scratch<int32_t, mip_scratch_get_int, mip_scratch_put_int>;

// The LP objective in the minimisation sense.
double min_objective(Environment *env, Problem *lp) {
  double z = 0;
  soln_get_objval(env, lp, &z);
  return lp->data->objsense * z;
}

// What the strengthening passes share.
struct Pass {
  const Problem *lp;
  const char *ctype;
  const int32_t *status;
  const double *base;  // strengths before strengthening
  double *strength;
  double *ref;
  int32_t *marker;
  double z;
  TickCounter *ticks;
};

// Cliques: a binary column i off its bound forces every other literal of
// the cliques holding its true literal to 0; those columns inherit its
// strength, and rows whose slack it pushes inherit it too.
void strengthen_by_cliques(Pass &p, const RcStructure *s, double *rows) {
  const RcCliqueView *v = s->cliques;
  const Problem *lp = p.lp;
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  std::fill_n(p.marker, n, -1);
  uint64_t work = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double e = p.base[i];
    if (p.ctype[i] != 'B') continue;
    work += 4;  // its bounds, cost and status
    if (user_lb(lp, i) != 0 || user_ub(lp, i) == 0) continue;
    if (!(e > 1e-10) || e < (std::fabs(p.z) + 1) * 1e-5 || (p.status[i] != 0 && p.status[i] != 2)) continue;
    const int at_upper = p.status[i] == 2;
    const int32_t *ids = nullptr;
    const int32_t nc = v->cliques_of(v->table, i, at_upper, &ids);
    for (int32_t q = 0; q < nc; ++q) {
      const int32_t *members = nullptr;
      const int32_t nm = v->members(v->table, ids[q], &members);
      work += 2 * uint64_t(nm > 0 ? nm : 0);
      for (int32_t k = 0; k < nm; ++k) {
        const bool plain = members[k] > 0;
        const int32_t c = plain ? members[k] - 1 : -members[k] - 1;
        if (c < 0 || c >= n || c == i || p.marker[c] == i) continue;
        if (user_lb(lp, c) != 0 || user_ub(lp, c) == 0) continue;
        const bool not_false = plain ? p.status[c] != 0 : p.status[c] != 2;
        if (not_false) {
          if (p.ref[c] != kNoValue) continue;
          p.ref[c] = plain ? 0 : 1;
        }
        p.strength[c] += e;
        p.marker[c] = i;
      }
    }
    if (!rows) continue;
    for (int64_t k = d->matbeg[i]; k < d->matbeg[i] + d->matcnt[i]; ++k) {
      const int32_t r = d->matind[k];
      if (r >= s->rows || d->sense[r] == 'E' || s->ext_types[n + r] != 'B') continue;
      const double a = d->sense[r] == 'L' ? d->matval[k] : -d->matval[k];
      if ((a > 0 && at_upper) || (a < 0 && !at_upper)) rows[r] += e;
    }
    work += 2 * uint64_t(d->matcnt[i]);
  }
  // The marker cleared and each column's type read.
  tick_add(p.ticks, work + 2 * uint64_t(n) + 1);
}

// Implications: a non-binary column i whose move would be implied by a
// binary column c taking a value inherits the cost of that move.
void strengthen_by_implications(Pass &p, const RcImplicationView *v) {
  const Problem *lp = p.lp;
  const int32_t n = lp->data->ncols;
  std::fill_n(p.marker, n, -1);
  uint64_t work = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (p.ctype[i] == 'B' || !(p.base[i] > 1e-10)) continue;
    const double g = p.base[i] - 1e-10;
    if (g < (std::fabs(p.z) + 1) * 1e-10) continue;
    if (p.status[i] != 0 && p.status[i] != 2) continue;
    const int side = p.status[i] == 2;
    RcImplication e{};
    int64_t h = v->first(v->table, i, side, &e);
    // A column asked for costs the call into the view and the head of its
    // list; each entry read costs its link and fields, a live one also the
    // implying column's bounds, marker, status, reference and strength.
    work += 16 + 4 * uint64_t(e.read);
    if (h < 0) continue;
    const double li = user_lb(lp, i), ui = user_ub(lp, i);
    for (; h >= 0; h = v->next(v->table, h, &e), work += 4 * uint64_t(e.read)) {
      work += 7;
      const int32_t c = e.column;
      const double vc = e.value;
      if (c < 0 || c >= n || user_ub(lp, c) == 0 || user_lb(lp, c) != 0 || p.marker[c] == i || vc == 2) continue;
      const bool off = vc == 1 ? p.status[c] != 0 : p.status[c] != 2;
      if (off) {
        if (p.ref[c] != kNoValue) continue;
        p.ref[c] = 1 - vc;
      }
      const double inc = side == 0 ? (e.bound - li) * g : (ui - e.bound) * g;
      if (inc > 1e-10) {
        p.strength[c] += inc;
        p.marker[c] = i;
      }
    }
  }
  // The marker cleared and each column's type and cost read.
  tick_add(p.ticks, work + 3 * uint64_t(n) + 1);
}

// Reference value and strength of a nonbasic column of type other than 'B'
// sitting at lower (status 0) or upper bound.
void reference_of_other(char type, int32_t status, double l, double u, double *strength, double *ref) {
  if (status == 2) {
    if (type == 'I' && u < 2.1e9) *ref = std::ceil(u - 0.5);
    else if (type == 'C' && u < kInf) *ref = u;
    else *strength = 0;
  } else {
    if (type == 'I' && l > -2.1e9) *ref = std::floor(l + 0.5);
    else if (type == 'C' && l > -kInf) *ref = l;
    else *strength = 0;
  }
}

// Row strengths from the slacks' reduced costs, in the minimisation sense:
// an 'L' row's slack costs -pi, a 'G' row's pi.
void row_strengths(const Problem *lp, const RcStructure *s, double *rows) {
  const LpData *d = lp->data;
  const int32_t m = std::min(d->nrows, s->rows);
  for (int32_t r = 0; r < d->nrows; ++r) {
    double h = 0;
    if (r < m && s->ext_types && s->ext_types[d->ncols + r] != 'C') {
      const double pi = d->objsense * rows[r];
      h = d->sense[r] == 'L' ? -pi : d->sense[r] == 'G' ? pi : 0.0;
    }
    rows[r] = h > 1e-10 ? h : 0.0;
  }
}

// The structure of a run as the strengths read it; the views live in the
// holder.
struct RunStructure {
  RcCliqueView cliques{};
  RcImplicationView implications{};
  RcStructure s{};
  explicit RunStructure(const MipSolveRecord *solve) {
    if (!solve) return;
    if (solve->slots) s.ext_types = static_cast<const char *>(solve->slots->slot[MIP_SLOT_CTYPES_EXT].view);
    s.rows = s.ext_types && solve->rtbound ? solve->rtbound->nrows : 0;
    if (rc_structure_hooks.cliques && rc_structure_hooks.cliques(solve, &cliques)) s.cliques = &cliques;
    if (rc_structure_hooks.implications && rc_structure_hooks.implications(solve, &implications))
      s.implications = &implications;
  }
};

// The root arguments of a run.
RcRootArgs root_args(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control) {
  RcRootArgs a{};
  a.target = mipdata_rtbound_target(lp, solve);
  a.record = solve->rtbound;
  a.control = control;
  a.z = control ? control->node_obj : -1e75;
  a.cutoff = solve->incumbent ? incumbent_get_reduction_cutoff(env, solve->incumbent) : INCUMBENT_NONE;
  a.symmetry = lp_is_valid(lp) && lp->mip ? lp->mip->symmetry : nullptr;
  a.integral_types = mipdata_slot_view<const char>(solve, MIP_SLOT_CTYPES_EXT);
  return a;
}

}  // namespace

int mipdata_rc_fixing_on(Environment *env) {
  return env && kParamReducedCostFixing.get(env) > 0 && kParamPruneWithIncumbent.get(env) != 0 ? 1 : 0;
}

int mipdata_rc_tighten(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control, const char *ctype,
                       double *strength, double *rows, double *ref, TickCounter *ticks) {
  const RunStructure run(solve);
  return mipdata_rc_tighten_with(env, lp, &run.s, control, ctype, strength, rows, ref, ticks);
}

int mipdata_rc_fixing_node(Environment *env, Problem *node_lp, MipSolveRecord *solve, BoundChangeList *list,
                           const char *ctype, MipData *mip, double g) {
  const RunStructure run(solve);
  return mipdata_rc_fixing_node_with(env, node_lp, &run.s, list, ctype, mip ? mip->control : nullptr, g);
}

int mipdata_rc_fixing_root(Environment *env, Problem *lp, Problem *root_lp, MipSolveRecord *solve,
                           MipControl *control) {
  if (!solve || !solve->rtbound || !solve->glob_lb || !solve->glob_ub || !lp_is_valid(lp)) return 0;
  const RunStructure run(solve);
  const RcRootArgs a = root_args(env, lp, solve, control);
  return mipdata_rc_fixing_root_with(env, root_lp, &run.s, &a);
}

int mipdata_rc_node_root_bounds(Environment *env, Problem *node_lp, Problem *solve_lp, MipData *mip,
                                MipLpContext *ctx, MipSolveRecord *solve) {
  Problem *lp = solve_lp ? solve_lp : node_lp;
  if (!solve || !solve->rtbound || !solve->glob_lb || !mip || !lp_is_valid(lp)) return 0;
  if (lp_has_qobj(lp) || lp_has_qconstrs(lp)) return 0;
  MipControl *control = mip->control;
  if (kParamFinalCheck.get(env) > 0 && mip_resolve_node_lp_hook && control) {
    ParamRunScope no_final_check(env);
    if (int st = no_final_check.set(kParamFinalCheck, 0)) return st;
    lp_clear_status(lp);
    double objective = control->node_obj;
    const int st = mip_resolve_node_lp_hook(env, solve, mip, ctx, lp, ctx ? ctx->col_types : nullptr,
                                            control->node_alg, control->node_x, &objective);
    no_final_check.end();
    if (st) return st;
    control->node_obj = objective;
  }
  Problem *owner = ctx && ctx->problem ? ctx->problem : lp;
  RcRootArgs a = root_args(env, owner, solve, control);
  if (!a.target.ctype) a.target.ctype = lp->data->ctype;
  const double best = solve->bestbound ? mipdata_bestbound_get(solve->bestbound) : -1e75;
  return mipdata_rc_node_root_bounds_with(env, lp, a.target.ctype, &a, best);
}

int mipdata_rc_tighten_with(Environment *env, Problem *lp, const RcStructure *structure, MipControl *control,
                       const char *ctype, double *strength, double *rows, double *ref, TickCounter *ticks) {
  if (!usable(lp) || !strength || !ctype) return 0;
  if (rows && !ref) return ZRVERR_BAD_ARGUMENT;
  if (!ticks) ticks = env_counter(env);
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  ScratchDbl base(control, n);
  ScratchInt marker(control, n);
  if (!base.p || !marker.p) return ZRVERR_NO_MEMORY;
  if (int st = soln_extract(env, lp, nullptr, nullptr, nullptr, rows, nullptr, base.p, 0, rows ? d->nrows - 1 : -1,
                            0, n - 1))
    return st;
  const int32_t *status = lp->start->cstat;
  const double sense = d->objsense;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t st = status[j];
    // Signed by status and sense: the cost of moving off the bound.
    double dj = st == 0 ? sense * base.p[j] : st == 2 ? -sense * base.p[j] : 0.0;
    if (!(dj > 0)) dj = 0;
    base.p[j] = dj;
    strength[j] = dj;
    if (!ref) continue;
    ref[j] = kNoValue;
    if (st != 0 && st != 2) continue;
    if (ctype[j] == 'B') {
      if (user_ub(lp, j) == 0 || user_lb(lp, j) != 0) strength[j] = 0;
      else ref[j] = st == 2 ? 1 : 0;
    } else {
      reference_of_other(ctype[j], st, user_lb(lp, j), user_ub(lp, j), &strength[j], &ref[j]);
    }
  }
  // Per column: its status, reduced cost, type and both bounds with their
  // scale read, the cost, strength and reference written.
  tick_add(ticks, 10 * uint64_t(n) + 1);
  if (rows) row_strengths(lp, structure, rows);
  if (!ref || !structure) return 0;
  Pass p{lp, ctype, status, base.p, strength, ref, marker.p, min_objective(env, lp), ticks};
  if (structure->cliques && structure->cliques->cliques_of && structure->cliques->members)
    strengthen_by_cliques(p, structure, rows && structure->ext_types ? rows : nullptr);
  if (structure->implications && structure->implications->first && structure->implications->next)
    strengthen_by_implications(p, structure->implications);
  return 0;
}

int mipdata_rc_fixing_node_with(Environment *env, Problem *lp, const RcStructure *structure, BoundChangeList *list,
                                const char *ctype, MipControl *control, double g) {
  if (!usable(lp) || !ctype) return 0;
  const int32_t n = lp->data->ncols;
  TickCounter *ticks = env_counter(env);
  ScratchDbl strength(control, n), ref(control, n), lower(control, n), upper(control, n);
  if (!strength.p || !ref.p || !lower.p || !upper.p) return ZRVERR_NO_MEMORY;
  if (int st = mipdata_rc_tighten_with(env, lp, structure, control, ctype, strength.p, nullptr, ref.p, ticks)) return st;
  std::fill_n(lower.p, n, -kInf);
  std::fill_n(upper.p, n, kInf);
  const double epint = kParamEpint.get(env);
  int32_t changes = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double dj = strength.p[j];
    if (!(dj >= 1e-9)) continue;
    const int32_t status = lp->start->cstat[j];
    const double l = user_lb(lp, j), u = user_ub(lp, j);
    if (ctype[j] == 'B') {
      if (!(dj > g) || l != 0 || u == 0 || ref.p[j] == kNoValue) continue;
      const char letter = ref.p[j] == 1 ? 'L' : 'U';
      const double value = ref.p[j] == 1 ? 1.0 : 0.0;
      if (int st = mipdata_apply_bound_changes(env, lp, 1, &j, &letter, &value, nullptr)) return st;
      (letter == 'L' ? lower.p : upper.p)[j] = value;
      ++changes;
    } else if (ctype[j] == 'I' && u - l >= 1e-10) {
      const double dd = dj - 1e-10;
      if (status == 0) {
        const double w = std::floor(g / dd + epint + l);
        if (!(w < u) || !(w < 2.1e9)) continue;
        const int32_t v = int32_t(w);
        mipdata_set_col_ub(env, lp, j, v);
        upper.p[j] = v;
        ++changes;
      } else if (status == 2) {
        const double w = std::ceil(u - epint - g / dd);
        if (!(w > l) || !(w > -2.1e9)) continue;
        const int32_t v = int32_t(w);
        mipdata_set_col_lb(env, lp, j, v);
        lower.p[j] = v;
        ++changes;
      }
    }
  }
  // The two bound arrays cleared and every column's strength read; a column
  // with a cost also reads its status, type, bounds and reference.
  tick_add(ticks, 8 * uint64_t(n) + 1);
  if (changes == 0) return 0;
  const int st = mipdata_bdlist_merge_bounds(list, lower.p, upper.p, ctype, n, ticks);
  if (st == 0) lp_clear_status(lp);
  return st;
}

int mipdata_rc_fixing_root_with(Environment *env, Problem *lp, const RcStructure *structure, const RcRootArgs *a) {
  if (!usable(lp) || !a || !a->target.ctype) return 0;
  const RtboundTarget &t = a->target;
  const int32_t n = std::min(lp->data->ncols, t.ncols);
  TickCounter *ticks = env_counter(env);
  ScratchDbl strength(a->control, lp->data->ncols), ref(a->control, lp->data->ncols);
  if (!strength.p || !ref.p) return ZRVERR_NO_MEMORY;
  double *rows = nullptr;
  if (!lp_has_qobj(lp)) {
    rows = static_cast<double *>(mem_alloc(8 * (uint64_t(lp->data->nrows) + 1)));
    if (!rows) return ZRVERR_NO_MEMORY;
  }
  int st = mipdata_rc_tighten_with(env, lp, structure, a->control, t.ctype, strength.p, rows, ref.p, ticks);
  if (st) {
    mem_free(&rows);
    return st;
  }
  const double z = a->z, c = a->cutoff, e = kParamEpint.get(env);
  for (int32_t j = 0; j < n; ++j) {
    if (t.ctype[j] == 'C' || !(t.upper[j] - t.lower[j] > 1e-10) || ref.p[j] == kNoValue) continue;
    if (strength.p[j] > 1e-10) mipdata_rtbound_improve(a->record, j, int32_t(ref.p[j]), z + strength.p[j]);
  }
  if (rows) {
    const int32_t m = std::min({lp->data->nrows, structure ? structure->rows : 0, t.nrows});
    for (int32_t r = 0; r < m; ++r)
      if (rows[r] > 1e-10) mipdata_rtbound_improve(a->record, t.ncols + r, 0, z + rows[r]);
    mem_free(&rows);
  }
  if (c < 1e74) {
    for (int32_t j = 0; j < n; ++j) {
      const double dj = strength.p[j];
      if (t.ctype[j] == 'B' || !(dj > 1e-9) || ref.p[j] == kNoValue) continue;
      double w = (c - z) / (dj - 1e-10);
      // A column the cuts take for integral gets an integral bound: a
      // fractional bound on it would let them cut off feasible points.
      const char type = a->integral_types ? a->integral_types[j] : t.ctype[j];
      const bool integral = t.ctype[j] == 'I' || type == 'I' || type == 'B';
      if (lp->start->cstat[j] == 0) {
        w = ref.p[j] + w;
        if (integral) w = std::floor(w + e);
        if (w < t.upper[j] - 1e-10 && w < 1e10) t.upper[j] = w;
      } else if (lp->start->cstat[j] == 2) {
        w = ref.p[j] - w;
        if (integral) w = std::ceil(w - e);
        if (w > t.lower[j] + 1e-10 && w > -1e10) t.lower[j] = w;
      }
    }
  }
  tick_add(ticks, 4 * uint64_t(n) + 1);
  mipdata_rtbound_apply_to(env, a->record, &t, a->symmetry, 0, c);
  return 0;
}

int mipdata_rc_node_root_bounds_with(Environment *env, Problem *lp, const char *ctype, const RcRootArgs *a,
                                     double best_bound) {
  if (!usable(lp) || !a || !ctype || lp_has_qobj(lp) || lp_has_qconstrs(lp)) return 0;
  const RtboundTarget &t = a->target;
  const LpData *d = lp->data;
  const int32_t n = std::min(d->ncols, t.ncols);
  ScratchDbl dj(a->control, d->ncols);
  if (!dj.p) return ZRVERR_NO_MEMORY;
  if (int st = soln_extract(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, dj.p, 0, -1, 0, d->ncols - 1))
    return st;
  const int32_t *status = lp->start->cstat;
  // Costs of moving off the bound, in the minimisation sense.
  for (int32_t j = 0; j < n; ++j)
    dj.p[j] = status[j] == 0 ? d->objsense * dj.p[j] : status[j] == 2 ? -d->objsense * dj.p[j] : 0.0;
  double b = a->z;
  for (int32_t j = 0; j < n; ++j) {
    if (!(dj.p[j] >= 1e-9)) continue;
    const double l = user_lb(lp, j), u = user_ub(lp, j);
    if (status[j] == 0 && t.lower[j] < l - 1e-10) b += (t.lower[j] - l) * dj.p[j];
    if (status[j] == 2 && t.upper[j] > u + 1e-10) b -= (t.upper[j] - u) * dj.p[j];
  }
  for (int32_t j = 0; j < n; ++j) {
    if (ctype[j] == 'C' || !(dj.p[j] >= 1e-9) || (status[j] != 0 && status[j] != 2)) continue;
    if (ctype[j] == 'B' && (user_ub(lp, j) == 0 || user_lb(lp, j) != 0)) continue;
    const double v = b + dj.p[j];
    if (!(best_bound < v)) continue;
    const double at = status[j] == 0 ? t.lower[j] : t.upper[j];
    if (int st = mipdata_rtbound_improve_locked(env, a->record, j, int32_t(at), v)) return st;
  }
  tick_add(env_counter(env), 4 * uint64_t(n) + 1);
  mipdata_rtbound_apply_to(env, a->record, &t, a->symmetry, 1, a->cutoff);
  return 0;
}

void mipdata_rc_row_free(ReducedCostRow **row) {
  if (!row || !*row) return;
  mem_free(&(*row)->columns);
  mem_free(&(*row)->coefficients);
  mem_free(row);
}

namespace {

// The reduced-cost row's slot: freed by its owner, left empty in an
// independent copy.
void destroy_rc_row(Environment *, void *content) {
  auto *row = static_cast<ReducedCostRow *>(content);
  mipdata_rc_row_free(&row);
}

struct InstallRcRowSlot {
  InstallRcRowSlot() {
    static const SlotOps ops = {destroy_rc_row, nullptr};
    mipdata_slot_install_ops(MIP_SLOT_RC_ROW, &ops);
  }
} install_rc_row_slot;

}  // namespace
