// The quadratic constraints' part of presolve: the items of the problem
// gathered, classified and tested for convexity before the working problem
// is sized; then either the reduced problem built in cone form at once, or
// the items turned into rows, columns and cones of the working problem,
// which the linear reductions work on with the cones' columns kept, the
// cones made quadratic constraints of the reduced problem, and the solution
// mapped back through the reductions' records (qcp_working_uncrush.cpp).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "barrier/cones/cone_internal.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/higher_layer_services.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_cones.h"
#include "presolve/driver/presolve_modules.h"
#include "qp/qcp/qcp_cone_problem.h"
#include "qp/qcp/qcp_presolve.h"
#include "qp/qcp/qcp_set.h"
#include "qp/qcp/socp_cone_constraints.h"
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
  // With duals wanted the conversion pushes the records from which the
  // walk rebuilds each quadratic constraint's dual vector.
  const int st = socp_presolve_convert(pd, set, lp_ticks(env), &pc);
  if (st) return st;
  presolve_cones_free(&pd->cone_data);
  pd->cone_data = pc;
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
      if (pd->qcp_cones_inside) {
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
        // The objective's item holds all of its quadratic part.
        pd->qc_has_q_obj = has_obj;
        return 0;
      }
      Problem *red = nullptr;
      void *map = nullptr;
      st = qcp_cone_problem_build(env, lp, set, pd->p1100, primal, QCP_FORM_SHIFT, &red, &map);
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
// head^2 <= -f), then the cone-constraint step makes mid's cone form the
// problem the barrier solves.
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
  // The columns presolve fixed inside a cone (column, c or -c-1 as head of
  // c): the way back gives them their part of the cone's dual vector.
  int32_t fixed = 0;
  for (int32_t j = 0; j < n; ++j)
    if (pc->col_count[j] < 0) fixed += -pc->col_count[j];
  mem_free(&pc->fixed_list);
  pc->fixed_count = 0;
  pc->fixed_list = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * 2 * static_cast<uint64_t>(fixed > 0 ? fixed : 1)));
  if (!pc->fixed_list) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < n; ++j)
    for (int64_t p = pc->col_start[j]; p < pc->col_start[j] - pc->col_count[j]; ++p) {
      pc->fixed_list[2 * pc->fixed_count] = j;
      pc->fixed_list[2 * pc->fixed_count++ + 1] = pc->entries[p];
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
  return socp_presolve_cone_constraints(env, lp, pd, mid);
}

int uncrush(Environment *env, Problem *lp) {
  PresolveData *pd = lp->presolve;
  if (!pd) return ZRVERR_UNSUPPORTED;
  if (pd->cone_data) return qcp_uncrush_working(env, lp, pd);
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
