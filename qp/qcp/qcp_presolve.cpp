// The quadratic constraints' part of presolve: the items of the problem
// gathered, classified and tested for convexity before the working problem
// is sized; then either the reduced problem built in cone form at once, or
// the items turned into rows, columns and cones of the working problem,
// which the linear reductions work on with the cones' columns kept, the
// cones made quadratic constraints of the reduced problem, and the solution
// mapped back through the reductions' records.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "barrier/cones/cone_internal.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/higher_layer_services.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_cones.h"
#include "presolve/driver/presolve_modules.h"
#include "presolve/postsolve/unpresolve.h"
#include "presolve/working/derived_vectors.h"
#include "qp/qcp/qcp_cone_problem.h"
#include "qp/qcp/qcp_presolve.h"
#include "qp/qcp/qcp_set.h"
#include "qp/qcp/socp_convert.h"
#include "qp/qcstore.h"
#include "runtime/errors.h"

namespace {

// Keep words of cone columns: a member may move neither way, a head only
// up (a larger head keeps its cone satisfied).
constexpr int32_t kKeepConeMember = 0x1c0;
constexpr int32_t kKeepConeHead = 0x140;

void release_set(void *owner) {
  auto *set = static_cast<QcPresolveSet *>(owner);
  qcp_presolve_set_free(&set);
}

// The set's items converted into the working problem's room; the cones'
// columns are kept from reductions that would move them.
int load_cones(Environment *env, Problem *, PresolveData *pd, void *owner) {
  auto *set = static_cast<QcPresolveSet *>(owner);
  PresolveCones *pc = nullptr;
  const int32_t m0 = pd->row_count;
  // The way back rebuilds the duals from the cones' rows themselves: the
  // conversion pushes no records of its own.
  const int32_t calc = pd->qcp_duals;
  pd->qcp_duals = 0;
  const int st = socp_presolve_convert(pd, set, lp_ticks(env), &pc);
  pd->qcp_duals = calc;
  if (st) return st;
  presolve_cones_free(&pd->cone_data);
  pd->cone_data = pc;
  // The new rows' entries in the problem's own columns.
  int64_t links = 0;
  for (int32_t j = 0; j < pc->first_new_col; ++j)
    for (int64_t p = pd->col_beg[j]; p < pd->col_end[j]; ++p) links += pd->col_ind[p] >= m0;
  pc->link_row = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(links > 0 ? links : 1)));
  pc->link_col = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(links > 0 ? links : 1)));
  pc->link_val = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(links > 0 ? links : 1)));
  if (!pc->link_row || !pc->link_col || !pc->link_val) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < pc->first_new_col; ++j)
    for (int64_t p = pd->col_beg[j]; p < pd->col_end[j]; ++p)
      if (pd->col_ind[p] >= m0) {
        pc->link_row[pc->link_count] = pd->col_ind[p];
        pc->link_col[pc->link_count] = j;
        pc->link_val[pc->link_count++] = pd->col_val[p];
      }
  pd->obj_offset += set->obj_constant;
  if (set->obj_adjust)
    for (int32_t j = 0; j < set->col_count && j < pd->col_count; ++j) pd->col_obj[j] += set->obj_adjust[j];
  if (pd->col_keep)
    for (int32_t j = 0; j < pc->col_total; ++j)
      for (int64_t p = pc->col_start[j]; p < pc->col_start[j] + pc->col_count[j]; ++p)
        pd->col_keep[j] |= pc->entries[p] < 0 ? kKeepConeHead : kKeepConeMember;
  return 0;
}

int screen(Environment *env, Problem *lp, PresolveData *pd, PresolveQcpRoom *room) {
  const QuadConstrData *qd = lp_qc_data(lp);
  const int32_t count = qd ? qd->count : 0;
  const int has_obj = lp_has_qobj(lp) != 0;
  if (count <= 0 && !has_obj) return 0;
  const LpData *d = lp->data;
  const int32_t cols = d->ncols_total > d->ncols ? d->ncols_total : d->ncols;
  const int primal = (pd->reduce & 1) != 0;
  QcPresolveSet *set = nullptr;
  int st = qcp_presolve_collect(env, lp, has_obj, count, cols, &set, primal, nullptr, nullptr, pd);
  if (!st) {
    const int repair = d->ctype && primal && pd->qp_make_psd == 1;
    int obj_left = 0;
    st = qcp_presolve_classify(env, lp, nullptr, nullptr, repair, set, pd, &obj_left);
  }
  // The barrier's presolve of a continuous problem: the reduced problem in
  // cone form. Anything else is not presolved.
  if (!st) {
    // A problem in cone form already goes to the conic barrier as it is,
    // which keeps its duals.
    const int form = socp_problem_in_cone_form(lp);
    if (form < 0) {
      st = ZRVERR_NO_MEMORY;
    } else if (pd->method == -1 && pd->mode == 0 && !lp_is_mip(lp) && form == 0) {
      if (qcp_cones_in_presolve() && !has_obj) {
        // The items go into the working problem, presolve reduces it; the
        // set lives until the set-up has loaded it.
        int64_t nnz = static_cast<int64_t>(set->added_cols) * kSocpNewColumnRoom;
        for (int32_t j = 0; j < set->col_count; ++j) nnz += static_cast<int64_t>(set->col_extra[j]);
        room->rows = set->added_rows;
        room->cols = set->added_cols;
        room->nnz = nnz;
        room->col_extra = set->col_extra;
        room->col_extra_count = set->col_count;
        room->owner = set;
        room->load = load_cones;
        room->release = release_set;
        return 0;
      }
      Problem *red = nullptr;
      void *map = nullptr;
      st = qcp_cone_problem_build(env, lp, set, pd->p1100, primal, 1, &red, &map);
      if (st == ZRVERR_PRESOLVE_INFEASIBLE) pd->qcp_duals_off = 1;
      if (!st) {
        pd->reduced = red;
        mem_free(&pd->cone_work);
        pd->cone_work = map;
        red->origin = lp->origin;
        red->opt_tol_cap = lp->opt_tol_cap;
      }
    } else {
      st = ZRVERR_UNSUPPORTED;
    }
  }
  qcp_presolve_set_free(&set);
  return st;
}

// The name of cone c's quadratic constraint in the reduced problem.
void cone_name(Environment *env, const Problem *lp, const PresolveCones *pc, int32_t c, int32_t n, char *buf,
               size_t size) {
  const QuadConstrData *qd = lp_qc_data(lp);
  const int32_t count = qd ? qd->count : 0;
  if (c == pc->objective_cone) std::snprintf(buf, size, "OBJQPART");
  else if (c < count) std::snprintf(buf, size, "%s", qc_get_name(env, lp, c));
  else std::snprintf(buf, size, "qc%lld", static_cast<long long>(n));
}

// The remaining cones as quadratic constraints of mid (sum members^2 -
// head^2 <= -f), then mid in cone form as the problem the barrier solves.
int finish(Environment *env, Problem *lp, PresolveData *pd, Problem *mid) {
  PresolveCones *pc = pd->cone_data;
  if (!pc) return 0;
  const int32_t n = pc->col_total;
  const int32_t reduced_cols = mid ? mid->data->ncols : 0;
  std::vector<int32_t> map;
  try {
    map.assign(static_cast<size_t>(n), -1);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < n && mid; ++j)
    if (j < pd->col_count && pd->col_active[j] >= 0) map[static_cast<size_t>(j)] = pd->col_status[j];
  // A cone column leaves only when fixed (its square then sits in the
  // constants); any other way out would lose part of a cone.
  for (int32_t j = 0; j < n; ++j)
    if (pc->col_count[j] > 0 && map[static_cast<size_t>(j)] < 0) return ZRVERR_UNSUPPORTED;
  // The problem's own columns presolve fixed inside a cone: the way back
  // gives them their part of the cone's dual vector.
  int32_t fixed = 0;
  for (int32_t j = 0; j < pc->first_new_col && j < n; ++j)
    if (pc->col_count[j] < 0) fixed += -pc->col_count[j];
  mem_free(&pc->fixed_list);
  pc->fixed_count = 0;
  pc->fixed_list = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * 2 * static_cast<uint64_t>(fixed > 0 ? fixed : 1)));
  if (!pc->fixed_list) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < pc->first_new_col && j < n; ++j)
    for (int64_t p = pc->col_start[j]; p < pc->col_start[j] - pc->col_count[j]; ++p) {
      const int32_t e = pc->entries[p];
      pc->fixed_list[2 * pc->fixed_count] = j;
      pc->fixed_list[2 * pc->fixed_count++ + 1] = e < 0 ? -e - 1 : e;
    }
  const int primal = (pd->reduce & 1) != 0;
  int st = socp_presolve_remap_cones(pc, map.data(), reduced_cols, pd->feas_tol, primal, 0, &pd->qcp_duals_off);
  if (st) return st;
  const int32_t kept = pc->reduced_count;
  std::vector<int32_t> origin;  // per new cone number: its item
  std::vector<std::vector<int32_t>> heads, members;
  try {
    origin.assign(static_cast<size_t>(kept > 0 ? kept : 0), -1);
    heads.resize(origin.size());
    members.resize(origin.size());
    for (int32_t c = 0; c < pc->cone_count; ++c)
      if (pc->status[c] >= 0) origin[static_cast<size_t>(pc->status[c])] = c;
    if (kept > 0)
      for (int32_t r = 0; r < reduced_cols; ++r)
        for (int64_t p = pc->col_start[r]; p < pc->col_start[r] + pc->col_count[r]; ++p) {
          const int32_t e = pc->entries[p];
          (e < 0 ? heads : members)[static_cast<size_t>(e < 0 ? -e - 1 : e)].push_back(r);
        }
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  mem_free(&pc->qc_origin);
  pc->qc_origin_count = 0;
  pc->qc_origin = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(kept > 0 ? kept : 1)));
  if (!pc->qc_origin) return ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < kept; ++k) {
    const size_t u = static_cast<size_t>(k);
    const double f = pc->constants[k];
    if (heads[u].empty() && members[u].empty()) {
      // Nothing left but 0 + f <= 0.
      if (f > pd->feas_tol) return ZRVERR_PRESOLVE_INFEASIBLE;
      continue;
    }
    if (!mid) continue;
    std::vector<int32_t> idx;
    std::vector<double> val;
    try {
      for (int32_t h : heads[u]) idx.push_back(h), val.push_back(-1.0);
      for (int32_t m : members[u]) idx.push_back(m), val.push_back(1.0);
    } catch (const std::bad_alloc &) {
      return ZRVERR_NO_MEMORY;
    }
    char name[300];
    cone_name(env, lp, pc, origin[u], k, name, sizeof name);
    const int32_t none = 0;
    const double zero = 0.0;
    st = qc_add(env, mid, 0, static_cast<int64_t>(idx.size()), 'L', &none, std::fabs(f) > 1e-13 ? -f : 0.0, &zero,
                idx.data(), idx.data(), val.data(), name);
    if (st) return st;
    pc->qc_origin[pc->qc_origin_count++] = origin[u];
  }
  if (!mid || !lp_has_qconstrs(mid)) return 0;
  // mid in cone form, through the same build a problem presolve does not
  // reduce gets.
  const QuadConstrData *qd = lp_qc_data(mid);
  const LpData *d = mid->data;
  const int32_t cols = d->ncols_total > d->ncols ? d->ncols_total : d->ncols;
  QcPresolveSet *set = nullptr;
  st = qcp_presolve_collect(env, mid, 0, qd->count, cols, &set, primal, nullptr, nullptr, nullptr);
  int obj_left = 0;
  if (!st) st = qcp_presolve_classify(env, mid, nullptr, nullptr, 0, set, nullptr, &obj_left);
  Problem *red = nullptr;
  void *cone_map = nullptr;
  if (!st) st = qcp_cone_problem_build(env, mid, set, pd->p1100, primal, 1, &red, &cone_map);
  qcp_presolve_set_free(&set);
  if (st) return st;
  // The presolve record hands out the cone form; mid stays for the way back.
  red->origin = mid->origin;
  red->opt_tol_cap = mid->opt_tol_cap;
  pd->cone_middle = mid;
  pd->reduced = red;
  mem_free(&pd->cone_work);
  pd->cone_work = cone_map;
  return 0;
}

// One entry of a quadratic constraint's vector.
struct Entry {
  int32_t item, col;
  double val;
};

// Entries sorted by item and column, equal ones summed; starts[k] is item
// k's first (items + 1 of them).
void merge_entries(std::vector<Entry> &e, int32_t items, std::vector<size_t> &starts) {
  std::sort(e.begin(), e.end(),
            [](const Entry &a, const Entry &b) { return a.item != b.item ? a.item < b.item : a.col < b.col; });
  size_t w = 0;
  for (size_t r = 0; r < e.size(); ++r) {
    if (w > 0 && e[w - 1].item == e[r].item && e[w - 1].col == e[r].col) e[w - 1].val += e[r].val;
    else e[w++] = e[r];
  }
  e.resize(w);
  starts.assign(static_cast<size_t>(items) + 1, 0);
  for (const Entry &x : e) ++starts[static_cast<size_t>(x.item) + 1];
  for (int32_t k = 0; k < items; ++k) starts[static_cast<size_t>(k) + 1] += starts[static_cast<size_t>(k)];
}

// The gradient of constraint c's left-hand side at x, into the dense g
// (zero on entry); its columns are appended to cols once each (marked).
void gradient(const QuadConstr *c, const std::vector<double> &x, std::vector<double> &g, std::vector<uint8_t> &mark,
              std::vector<int32_t> &cols) {
  auto add = [&](int32_t j, double v) {
    if (!mark[static_cast<size_t>(j)]) {
      mark[static_cast<size_t>(j)] = 1;
      cols.push_back(j);
    }
    g[static_cast<size_t>(j)] += v;
  };
  for (int32_t t = 0; t < c->lin_count; ++t) add(c->lin_ind[t], c->lin_val[t]);
  for (int64_t t = 0; t < c->quad_count; ++t) {
    add(c->quad_row[t], c->quad_val[t] * x[static_cast<size_t>(c->quad_col[t])]);
    add(c->quad_col[t], c->quad_val[t] * x[static_cast<size_t>(c->quad_row[t])]);
  }
}

// The duals of lp from the working problem's after the walk (minimisation
// form: pi_w per working row, dj_w per working column, the cones' part of
// the reduced costs included): each quadratic constraint's dual vector is
// the dual of its cone rows times their entries in the problem's columns,
// plus the cone's own part of the columns that are cone members
// themselves (cone_part, caller's sign, per working column, with the item
// of its cone in cone_item). On return pi and dj hold the caller's duals
// and reduced costs, vec the vectors (sorted by item and column, starts
// per item). The result is kept only when it satisfies stationarity, the
// constraints' gradients and their signs, and reduced costs only at
// bounds; false otherwise (primal values only then).
bool working_duals(Problem *lp, const PresolveCones *pc, const PresolveData *pd, const std::vector<double> &x,
                   const std::vector<double> &pi_w, const std::vector<double> &dj_w,
                   const std::vector<double> &cone_part, const std::vector<int32_t> &cone_item,
                   std::vector<double> &pi, std::vector<double> &dj, std::vector<Entry> &vec,
                   std::vector<size_t> &starts) {
  const LpData *d = lp->data;
  const QuadConstrData *qd = lp_qc_data(lp);
  const int32_t n = d->ncols, m = d->nrows, items = qd ? qd->count : 0;
  const double s = pd->obj_sense < 0 ? -1.0 : 1.0;
  pi.assign(static_cast<size_t>(m > 0 ? m : 1), 0.0);
  dj.assign(static_cast<size_t>(d->ncols_total > 0 ? d->ncols_total : 1), 0.0);
  vec.clear();
  for (int32_t i = 0; i < m; ++i) pi[static_cast<size_t>(i)] = s * pi_w[static_cast<size_t>(i)];
  for (int32_t j = 0; j < d->ncols_total; ++j) {
    const size_t u = static_cast<size_t>(j);
    dj[u] = s * dj_w[u] - cone_part[u];
    const int32_t k = cone_item[u];
    if (k >= 0 && k < items && j < n && cone_part[u] != 0.0) vec.push_back({k, j, cone_part[u]});
  }
  const int32_t *start = pc->item_row_start;
  for (int64_t t = 0; t < pc->link_count; ++t) {
    const int32_t r = pc->link_row[t], j = pc->link_col[t];
    const int32_t *at = std::upper_bound(start, start + pc->cone_count + 1, r);
    const int32_t k = static_cast<int32_t>(at - start) - 1;
    if (k < 0 || k >= items || j >= n) return false;
    vec.push_back({k, j, pc->link_val[t] * s * pi_w[static_cast<size_t>(r)]});
  }
  // Every column presolve fixed inside a cone has an entry of its own.
  for (int32_t t = 0; t < pc->fixed_count; ++t) {
    const int32_t j = pc->fixed_list[2 * t], k = pc->fixed_list[2 * t + 1];
    if (j >= n || k < 0 || k >= items) return false;
    vec.push_back({k, j, 0.0});
  }
  merge_entries(vec, items, starts);
  std::vector<uint8_t> unknown(static_cast<size_t>(n), 0);
  for (int32_t t = 0; t < pc->fixed_count; ++t) unknown[static_cast<size_t>(pc->fixed_list[2 * t])] = 1;
  std::vector<double> g(static_cast<size_t>(n), 0.0), v(static_cast<size_t>(n), 0.0), sum(static_cast<size_t>(n), 0.0);
  std::vector<int32_t> cols;
  std::vector<uint8_t> mark(static_cast<size_t>(n), 0);
  double scale = 1.0;
  for (int32_t j = 0; j < n; ++j) scale = std::max(scale, std::fabs(d->obj[j]));
  const double tol = 1e-6 * scale;
  for (int32_t k = 0; k < items; ++k) {
    const QuadConstr *c = qd->constraints[k];
    cols.clear();
    gradient(c, x, g, mark, cols);
    const size_t b = starts[static_cast<size_t>(k)], e = starts[static_cast<size_t>(k) + 1];
    for (size_t t = b; t < e; ++t) v[static_cast<size_t>(vec[t].col)] = vec[t].val;
    // The multiple of the gradient the known entries give, which the
    // columns presolve fixed inside the cone take as their part.
    double vg = 0.0, gg = 0.0, vmax = 1.0;
    for (int32_t j : cols)
      if (!unknown[static_cast<size_t>(j)]) {
        vg += v[static_cast<size_t>(j)] * g[static_cast<size_t>(j)];
        gg += g[static_cast<size_t>(j)] * g[static_cast<size_t>(j)];
      }
    const double lambda = gg > 0 ? vg / gg : 0.0;
    bool ok = true;
    for (size_t t = b; t < e; ++t) {
      const size_t j = static_cast<size_t>(vec[t].col);
      if (unknown[j]) {
        const double part = lambda * g[j];
        vec[t].val += part;
        v[j] += part;
        dj[j] -= part;
      }
      vmax = std::max(vmax, std::fabs(v[j]));
    }
    // Along the gradient, with the sign of the constraint's sense.
    for (size_t t = b; t < e && ok; ++t) {
      const size_t j = static_cast<size_t>(vec[t].col);
      ok = std::fabs(v[j] - lambda * g[j]) <= 1e-4 * vmax;
    }
    for (int32_t j : cols)
      if (ok && v[static_cast<size_t>(j)] == 0.0) ok = std::fabs(lambda * g[static_cast<size_t>(j)]) <= 1e-4 * vmax;
    if (ok) ok = (c->sense == 'G' ? -s : s) * lambda <= tol;
    for (size_t t = b; t < e; ++t) {
      sum[static_cast<size_t>(vec[t].col)] += vec[t].val;
      v[static_cast<size_t>(vec[t].col)] = 0.0;
    }
    for (int32_t j : cols) g[static_cast<size_t>(j)] = 0.0, mark[static_cast<size_t>(j)] = 0;
    if (!ok) return false;
  }
  // Stationarity (c - dj - A'pi - sum of the vectors = 0) and reduced costs
  // only where a bound holds, with the bound's sign.
  for (int32_t j = 0; j < n; ++j) {
    const double z = s * dj[static_cast<size_t>(j)], xj = x[static_cast<size_t>(j)];
    const double near = 1e-6 * (1.0 + std::fabs(xj));
    if (z > tol && !(xj - d->lb[j] <= near)) return false;
    if (z < -tol && !(d->ub[j] - xj <= near)) return false;
    double r = d->obj[j] - dj[static_cast<size_t>(j)] - sum[static_cast<size_t>(j)];
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p)
      r -= d->matval[p] * pi[static_cast<size_t>(d->matind[p])];
    if (!(std::fabs(r) <= tol)) return false;
  }
  return true;
}

// The way back over the working problem: the cone form's values onto mid,
// mid's onto the working columns, the records undone; with duals wanted,
// the reduced costs carry the cones' part through the walk and the dual
// vectors of the quadratic constraints are rebuilt from the cone rows.
int uncrush_working(Environment *env, Problem *lp, PresolveData *pd) {
  TickCounter *ticks = lp_ticks(env);
  Problem *mid = pd->cone_middle;
  Problem *red = pd->reduced;
  const PresolveCones *pc = pd->cone_data;
  const bool want = !oldstyle_uncrush() && pd->qcp_duals != 0 && !pd->qcp_duals_off;
  if (mid && mid != red) {
    if (int st = qcp_cone_problem_uncrush(env, mid, red, pd->cone_work, want ? 1 : 0)) return st;
  }
  const Problem *solved = mid ? mid : red;
  const SolutionRecord *ms = solved ? solved->solution : nullptr;
  const LpData *d = lp->data;
  const int32_t nw = pd->col_count > d->ncols_total ? pd->col_count : d->ncols_total;
  const int32_t mw = pd->row_count > d->nrows ? pd->row_count : d->nrows;
  const double s = pd->obj_sense < 0 ? -1.0 : 1.0;
  const QuadConstrData *solved_qc = solved ? lp_qc_data(solved) : nullptr;
  const int32_t solved_items = solved_qc ? solved_qc->count : 0;
  bool duals = want && (!solved || (ms && ms->pi && ms->dj && (solved_items == 0 || ms->qc_items)));
  std::vector<double> x, slack, pi_w, dj_w, cone_part, pi, dj;
  std::vector<int32_t> cone_item;
  std::vector<Entry> entries;
  std::vector<size_t> starts;
  try {
    x.assign(static_cast<size_t>(nw > 0 ? nw : 1), 0.0);
    slack.assign(static_cast<size_t>(mw > 0 ? mw : 1), 0.0);
    if (duals) {
      pi_w.assign(static_cast<size_t>(mw > 0 ? mw : 1), 0.0);
      dj_w.assign(static_cast<size_t>(nw > 0 ? nw : 1), 0.0);
      cone_part.assign(static_cast<size_t>(nw > 0 ? nw : 1), 0.0);
      cone_item.assign(static_cast<size_t>(nw > 0 ? nw : 1), -1);
    }
    if (solved && ms && ms->x) {
      const LpData *rd = solved->data;
      std::vector<double> act(static_cast<size_t>(rd->nrows > 0 ? rd->nrows : 1), 0.0);
      for (int32_t c = 0; c < rd->ncols; ++c)
        for (int64_t p = rd->matbeg[c]; p < rd->matbeg[c] + rd->matcnt[c]; ++p)
          act[static_cast<size_t>(rd->matind[p])] += rd->matval[p] * ms->x[c];
      // The cones' part of each reduced column's reduced cost (caller's
      // sign) and the item of its cone.
      std::vector<double> part;
      std::vector<int32_t> part_item;
      if (duals) {
        part.assign(static_cast<size_t>(rd->ncols > 0 ? rd->ncols : 1), 0.0);
        part_item.assign(part.size(), -1);
        for (int32_t k = 0; k < solved_items && k < ms->qc_item_count; ++k) {
          const ConeVector &v = ms->qc_items[k];
          const int32_t item = pc && k < pc->qc_origin_count ? pc->qc_origin[k] : -1;
          for (int32_t t = 0; t < v.count; ++t)
            if (v.index[t] >= 0 && v.index[t] < rd->ncols) {
              part[static_cast<size_t>(v.index[t])] += v.value[t];
              part_item[static_cast<size_t>(v.index[t])] = item;
            }
        }
      }
      for (int32_t j = 0; j < pd->col_count; ++j) {
        const int32_t c = pd->col_status[j];
        if (c < 0 || c >= rd->ncols) continue;
        const size_t u = static_cast<size_t>(j);
        x[u] = ms->x[c];
        if (duals) {
          cone_part[u] = part[static_cast<size_t>(c)];
          cone_item[u] = part_item[static_cast<size_t>(c)];
          dj_w[u] = ms->dj[c] + s * cone_part[u];
        }
      }
      for (int32_t i = 0; i < pd->row_count; ++i) {
        const int32_t r = pd->row_status[i];
        if (r < 0 || r >= rd->nrows) continue;
        slack[static_cast<size_t>(i)] = rd->rhs[r] - act[static_cast<size_t>(r)];
        if (duals) pi_w[static_cast<size_t>(i)] = ms->pi[r];
      }
      tick_add(ticks, static_cast<uint64_t>(nw) + static_cast<uint64_t>(mw) + static_cast<uint64_t>(rd->ncols));
    }
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  const int dual_feasible = ms ? ms->dual_feasible : 1;
  if (int st = postsolve_undo_records(env, lp, nullptr, nullptr, x.data(), slack.data(), duals ? pi_w.data() : nullptr,
                                      duals ? dj_w.data() : nullptr, 1, 1, dual_feasible))
    return st;
  if (int st = lp_solution_init(lp, 4, ticks)) return st;
  SolutionRecord *so = lp->solution;
  for (int32_t j = 0; j < d->ncols_total; ++j) so->x[j] = x[static_cast<size_t>(j)];
  if (int st = lp_slack_from_x(env, lp, so->x, so->slack, 1, ticks)) return st;
  so->objective = presolve_objval_from_x(lp, so->x, ticks);
  // Without a reduced problem nothing was left to solve: the values are
  // those presolve fixed, feasible both ways.
  so->primal_feasible = ms ? ms->primal_feasible : solved ? 0 : 1;
  so->dual_feasible = ms ? ms->dual_feasible : solved ? 0 : 1;
  if (duals && pd->qcp_duals_off) duals = false;
  try {
    if (duals && so->pi && so->dj && pc)
      duals = working_duals(lp, pc, pd, x, pi_w, dj_w, cone_part, cone_item, pi, dj, entries, starts);
    else duals = false;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  if (!duals) {
    // Primal values only.
    so->pi = nullptr;
    so->dj = nullptr;
    return 0;
  }
  const QuadConstrData *qd = lp_qc_data(lp);
  const int32_t items = qd ? qd->count : 0;
  auto *vec = static_cast<ConeVector *>(mem_calloc(static_cast<uint64_t>(items > 0 ? items : 1), sizeof(ConeVector)));
  if (!vec) return ZRVERR_NO_MEMORY;
  for (int32_t k = 0; k < items; ++k) {
    const size_t b = starts[static_cast<size_t>(k)], e = starts[static_cast<size_t>(k) + 1];
    const size_t len = e - b;
    vec[k].index = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (len ? len : 1)));
    vec[k].value = static_cast<double *>(mem_alloc(sizeof(double) * (len ? len : 1)));
    if (!vec[k].index || !vec[k].value) {
      for (int32_t t = 0; t <= k; ++t) {
        mem_free(&vec[t].index);
        mem_free(&vec[t].value);
      }
      mem_free(&vec);
      return ZRVERR_NO_MEMORY;
    }
    for (size_t t = b; t < e; ++t)
      if (entries[t].val != 0.0) {
        vec[k].index[vec[k].count] = entries[t].col;
        vec[k].value[vec[k].count++] = entries[t].val;
      }
  }
  // The record holds duals and reduced costs of the minimisation form.
  for (int32_t i = 0; i < d->nrows; ++i) so->pi[i] = s * pi[static_cast<size_t>(i)];
  for (int32_t j = 0; j < d->ncols_total; ++j) so->dj[j] = s * dj[static_cast<size_t>(j)];
  qcp_store_dual_vectors(so, vec, items);
  return 0;
}

int uncrush(Environment *env, Problem *lp) {
  PresolveData *pd = lp->presolve;
  if (!pd) return ZRVERR_UNSUPPORTED;
  if (pd->cone_data) return uncrush_working(env, lp, pd);
  // The older way back maps the primal values only.
  const int duals = !oldstyle_uncrush() && pd->qcp_duals != 0 && !pd->qcp_duals_off;
  return qcp_cone_problem_uncrush(env, lp, pd->reduced, pd->cone_work, duals);
}

const PresolveQcpOps kQcpOps = {.screen = screen, .finish = finish};

const PresolveModule kQcpModule = {
    .name = "quadratic constraints",
    .priority = 0,
    .stages = 0,
    .reduce = nullptr,
    .unpresolve = nullptr,
    .copy_sos_order = nullptr,
    .presolve_mip = nullptr,
    .solve_mip = nullptr,
    .has_mip_search = nullptr,
    .restrict_for_lazy = nullptr,
    .column_groups = nullptr,
    .implied_aggregation = nullptr,
    .indicators = nullptr,
    .linearized_copy = nullptr,
    .quadratic = nullptr,
    .quadratic_constraints = &kQcpOps,
};

struct RegisterQcpPresolve {
  RegisterQcpPresolve() {
    presolve_module_register(&kQcpModule);
    socp_uncrush_hook = uncrush;
  }
} register_qcp_presolve;

}  // namespace

bool qcp_cones_in_presolve() {
  const char *v = std::getenv("ZARNO_QCP_PRESOLVE_CONES");
  return v && std::strcmp(v, "yes") == 0;
}
